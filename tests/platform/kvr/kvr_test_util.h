/* kvr_test_util.h -- shared helpers of the shape-library tests: a
 * coordinate reference fixture, shape builders from short literals, and a
 * field-by-field shape comparison. */
#ifndef KVR_TEST_UTIL_H
#define KVR_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kvr.h"

namespace kvrtest {

struct CoordRefDeleter {
  void operator()(KvrCoordRefRecord *c) const { KvrCoordRefFree(c); }
};
// For shapes that came from KvrShapeCreate. Records the caller declares itself are emptied with
// KvrsShapeRelease instead.
struct ShapeDeleter {
  void operator()(KvrShapeRecord *s) const { KvrShapeFree(s); }
};
using CoordRefPtr = std::unique_ptr<KvrCoordRefRecord, CoordRefDeleter>;
using ShapePtr = std::unique_ptr<KvrShapeRecord, ShapeDeleter>;

/* A reference with the given origin and units on every axis. */
inline CoordRefPtr MakeCoordRef(double origin = 0.0, double units = 1e6) {
  // A coordinate is stored as (coordinate - origin) * units: with origin -100 and 10 units, 1
  // becomes 1010. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  KvrCoordRef c = nullptr;
  EXPECT_EQ(KvrCoordRefCreate(&c), KVR_SUCCESS);
  EXPECT_EQ(KvrCoordRefSetXY(c, origin, origin, units), KVR_SUCCESS);
  EXPECT_EQ(KvrCoordRefSetZ(c, origin, units), KVR_SUCCESS);
  EXPECT_EQ(KvrCoordRefSetM(c, origin, units), KVR_SUCCESS);
  return CoordRefPtr(c);
}

// c may be null, which gives a shape that cannot be built until it has a reference. The returned
// pointer owns the shape.
inline ShapePtr MakeShape(KvrCoordRef c) {
  KvrShape s = nullptr;
  EXPECT_EQ(KvrShapeCreate(c, &s), KVR_SUCCESS);
  return ShapePtr(s);
}

/* Geometry of one test shape, in coordinates. */
struct Geom {
  int kind;  // 'P' point, 'M' multipoint, 'L' line, 'A' polygon
  // Rings are listed with their first point repeated at the end; nothing here closes them.
  std::vector<KvrShapePoint> pts;
  // Index in pts where each part starts, empty for points: {0, 5} means the second ring begins at
  // the sixth point.
  std::vector<int32_t> parts;  // paths or rings
};

// Passes the geometry to the builder for its kind and returns that status unchecked, so tests can
// expect failures. Any kind other than P, M or L is built as a polygon.
inline int Build(KvrShape s, const Geom &g, bool z, bool m) {
  std::vector<double> zv, mv;
  for (size_t i = 0; i < g.pts.size(); i++) {
    zv.push_back(10.0 + static_cast<double>(i));
    // Every third measure is NaN: 0, 0.5, NaN, 1.5, 2, NaN. Ranges and copies are thus tested with
    // missing measures too.
    mv.push_back(i % 3 == 2 ? std::nan("") : 0.5 * static_cast<double>(i));
  }
  // A null pointer leaves that dimension out of the shape.
  const double *zp = z ? zv.data() : nullptr, *mp = m ? mv.data() : nullptr;
  int32_t n = static_cast<int32_t>(g.pts.size()), np = static_cast<int32_t>(g.parts.size());
  switch (g.kind) {
    case 'P':
    case 'M':
      return KvrShapeGeneratePoint(s, n, g.pts.data(), zp, mp);
    case 'L':
      return KvrShapeGenerateLine(s, n, np, g.parts.data(), g.pts.data(), zp, mp);
    default:
      return KvrShapeGeneratePolygon(s, n, np, g.parts.data(), g.pts.data(), zp, mp);
  }
}

/* Same geometry, field by field (marker, fid and coordref aside). */
inline void ExpectSameShape(KvrShape a, KvrShape b) {
  // These must hold before anything else is compared, because the counts and dims bound the array
  // reads below. A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(a->entity, b->entity);
  ASSERT_EQ(a->dims, b->dims);
  ASSERT_EQ(a->numofpts, b->numofpts);
  ASSERT_EQ(a->nparts, b->nparts);
  ASSERT_EQ(a->ncurves, b->ncurves);
  EXPECT_EQ(a->minx, b->minx);
  EXPECT_EQ(a->miny, b->miny);
  EXPECT_EQ(a->maxx, b->maxx);
  EXPECT_EQ(a->maxy, b->maxy);
  EXPECT_EQ(a->minz, b->minz);
  EXPECT_EQ(a->maxz, b->maxz);
  EXPECT_EQ(a->minm, b->minm);
  EXPECT_EQ(a->maxm, b->maxm);
  size_t n = static_cast<size_t>(a->numofpts);
  // An empty shape has no arrays worth comparing, and its pointers may be null.
  if (n == 0) return;
  EXPECT_EQ(0, std::memcmp(a->points, b->points, n * sizeof(KvrsIntPoint)));
  if (a->dims & KVR_DIM_Z) {
    EXPECT_EQ(0, std::memcmp(a->zvalues, b->zvalues, n * 8));
  }
  if (a->dims & KVR_DIM_M) {
    // Compared as bytes because NaN is unequal to itself, so comparing the values would fail on
    // identical shapes.
    EXPECT_EQ(0, std::memcmp(a->mvalues, b->mvalues, n * 8));
  }
  if (a->dims & KVR_DIM_IDS) {
    EXPECT_EQ(0, std::memcmp(a->point_ids, b->point_ids, n * 4));
  }
  EXPECT_EQ(0, std::memcmp(a->parts, b->parts, static_cast<size_t>(a->nparts) * 4));
  for (int32_t i = 0; i < a->ncurves; i++) {
    // Field by field, so that any padding in the curve record plays no part.
    EXPECT_EQ(a->curves[i].start, b->curves[i].start);
    EXPECT_EQ(a->curves[i].type, b->curves[i].type);
    EXPECT_EQ(a->curves[i].v1, b->curves[i].v1);
    EXPECT_EQ(a->curves[i].v2, b->curves[i].v2);
    EXPECT_EQ(a->curves[i].bits, b->curves[i].bits);
  }
}

/* The shapes every round trip runs over. */
inline std::vector<std::pair<const char *, Geom>> SampleGeoms() {
  // Order matters, as one test picks the polygon with a hole by its index 5; add new shapes at the
  // end. The multipoint repeats (0, 0), so a copy that dropped duplicates would show.
  return {
      {"point", {'P', {{3.5, -2.25}}, {}}},
      {"multipoint", {'M', {{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {}}},
      {"simple_line", {'L', {{0, 0}, {5, 1}, {9, -3}}, {0}}},
      {"crossing_line", {'L', {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, {0}}},
      {"multiline", {'L', {{0, 0}, {1, 1}, {5, 5}, {6, 5}, {7, 9}}, {0, 2}}},
      {"polygon_with_hole",
       {'A', {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {2, 2}, {2, 6}, {6, 4}, {2, 2}}, {0, 5}}},
      {"multipolygon",
       {'A',
        {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {60, 60}, {70, 40}, {60, 50}, {60, 60}},
        {0, 5}}},
  };
}

}  // namespace kvrtest

#endif /* KVR_TEST_UTIL_H */

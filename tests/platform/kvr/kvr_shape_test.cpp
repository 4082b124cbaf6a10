/* Shapes of the shape library: building, measures, verification, rings,
 * curves and the record's storage. */
#include <geos_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <utility>

#include "kvr_test_util.h"

namespace {

using kvrtest::Build;
using kvrtest::Geom;
using kvrtest::MakeCoordRef;
using kvrtest::MakeShape;

// One geometry and what building it must give. Refused geometries expect KVR_ENTITY_NIL and zero
// measures.
struct BuildCase {
  const char *name;
  Geom geom;
  int status;
  int entity;
  double area, length;
};

// Builds each geometry and checks its status, entity and measures. Holes are subtracted from the
// area but added to the length: a 4 x 4 square with a 1 x 1 hole gives 16 - 1 = 15 and 16 + 4 =
// 20. The gap between paths does not count, so two_paths measures 1 + 2 = 3.
TEST(KvrShape, BuildersMeasureTable) {
  // The crossing line is accepted, but as KVR_ENTITY_LINE instead of a simple line; a crossing
  // ring is refused. A closed ring needs at least four points including the repeated first one,
  // and part offsets must increase, which {0, 0} does not.
  const BuildCase cases[] = {
      {"point", {'P', {{1, 2}}, {}}, KVR_SUCCESS, KVR_ENTITY_POINT, 0, 0},
      {"multipoint", {'M', {{1, 2}, {3, 4}}, {}}, KVR_SUCCESS, KVR_ENTITY_MULTIPOINT, 0, 0},
      {"simple_line",
       {'L', {{0, 0}, {3, 4}, {3, 10}}, {0}},
       KVR_SUCCESS,
       KVR_ENTITY_SIMPLE_LINE,
       0,
       11},
      {"crossing_line",
       {'L', {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, {0}},
       KVR_SUCCESS,
       KVR_ENTITY_LINE,
       0,
       2 + 4 * std::sqrt(2.0)},
      {"two_paths",
       {'L', {{0, 0}, {1, 0}, {5, 5}, {5, 7}}, {0, 2}},
       KVR_SUCCESS,
       KVR_ENTITY_MULTISIMPLE_LINE,
       0,
       3},
      {"square_cw_given",
       {'A', {{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}}, {0}},
       KVR_SUCCESS,
       KVR_ENTITY_AREA,
       16,
       16},
      {"square_with_hole",
       {'A',
        {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}},
        {0, 5}},
       KVR_SUCCESS,
       KVR_ENTITY_AREA,
       15,
       20},
      {"two_squares",
       {'A',
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {5, 5}, {6, 5}, {6, 6}, {5, 6}, {5, 5}},
        {0, 5}},
       KVR_SUCCESS,
       KVR_ENTITY_MULTIAREA,
       2,
       8},
      {"line_of_one_point", {'L', {{0, 0}}, {0}}, KVR_INVALID_NUM_POINTS, KVR_ENTITY_NIL, 0, 0},
      {"ring_not_closed",
       {'A', {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {0}},
       KVR_RING_NOT_CLOSED,
       KVR_ENTITY_NIL,
       0,
       0},
      {"ring_of_three",
       {'A', {{0, 0}, {4, 0}, {0, 0}}, {0}},
       KVR_INVALID_NUM_POINTS,
       KVR_ENTITY_NIL,
       0,
       0},
      {"bow_tie",
       {'A', {{0, 0}, {4, 4}, {4, 0}, {0, 4}, {0, 0}}, {0}},
       KVR_SELF_INTERSECTING,
       KVR_ENTITY_NIL,
       0,
       0},
      {"overlapping_polygons",
       {'A',
        {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}},
        {0, 5}},
       KVR_SELF_INTERSECTING,
       KVR_ENTITY_NIL,
       0,
       0},
      {"bad_part_offsets",
       {'L', {{0, 0}, {1, 1}, {2, 2}}, {0, 0}},
       KVR_INVALID_PART,
       KVR_ENTITY_NIL,
       0,
       0},
      {"nan_coordinate",
       {'P', {{std::nan(""), 1}}, {}},
       KVR_COORD_OUT_OF_BOUNDS,
       KVR_ENTITY_NIL,
       0,
       0},
      {"beyond_precision", {'P', {{1e13, 1}}, {}}, KVR_COORD_OUT_OF_BOUNDS, KVR_ENTITY_NIL, 0, 0},
  };
  // At 1000 units the coordinate 1e13 would be stored as 1e16, above 2^53, where doubles no longer
  // represent every integer.
  auto c = MakeCoordRef(0, 1000);
  for (const BuildCase &bc : cases) {
    SCOPED_TRACE(bc.name);
    auto s = MakeShape(c.get());
    // Set before the build, to show that neither a successful nor a failed build touches the
    // record's id.
    s->fid = 77;
    EXPECT_EQ(Build(s.get(), bc.geom, false, false), bc.status);
    EXPECT_EQ(s->entity, bc.entity);
    EXPECT_EQ(s->fid, 77);
    // Starting at -1 exposes a call that reports success without writing its result.
    double area = -1, length = -1;
    // Runs after failed builds too: a refused geometry leaves a usable empty shape that measures 0
    // and passes KvrsShapeCheck, not a half-built one.
    ASSERT_EQ(KvrShapeGetArea(s.get(), &area), KVR_SUCCESS);
    ASSERT_EQ(KvrShapeGetLength(s.get(), &length), KVR_SUCCESS);
    EXPECT_NEAR(area, bc.area, 1e-9);
    EXPECT_NEAR(length, bc.length, 1e-9);
    EXPECT_EQ(KvrsShapeCheck(s.get()), KVR_SUCCESS);
  }
}

TEST(KvrShape, SingleRingsAreJudgedAtTheirEdgeCases) {
  // The rows sit on both sides of the limit. At 1000 units, 0.001 is one stored unit, so a vertex
  // at (5, 0.001) clears the edge along y = 0 and the ring is valid, while (5, 0) touches it and
  // is refused. A vertex in the middle of a straight edge is fine, but turning back over an edge
  // is not.
  const BuildCase cases[] = {
      {"triangle",
       {'A', {{0, 0}, {4, 0}, {0, 4}, {0, 0}}, {0}},
       KVR_SUCCESS,
       KVR_ENTITY_AREA,
       8,
       0},
      {"vertex_on_a_straight_edge",
       {'A', {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {0}},
       KVR_SUCCESS,
       KVR_ENTITY_AREA,
       16,
       0},
      {"vertex_one_unit_off_an_edge",
       {'A', {{0, 0}, {10, 0}, {10, 10}, {5, 0.001}, {0, 10}, {0, 0}}, {0}},
       KVR_SUCCESS,
       KVR_ENTITY_AREA,
       0,
       0},
      {"vertex_touching_an_edge",
       {'A', {{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}, {0, 0}}, {0}},
       KVR_SELF_INTERSECTING,
       KVR_ENTITY_NIL,
       0,
       0},
      {"spike_back_along_an_edge",
       {'A', {{0, 0}, {4, 0}, {4, 4}, {4, 2}, {0, 4}, {0, 0}}, {0}},
       KVR_SELF_INTERSECTING,
       KVR_ENTITY_NIL,
       0,
       0},
      {"edges_overlapping_in_line",
       {'A', {{0, 0}, {6, 0}, {6, 2}, {3, 2}, {3, 0}, {1, 0}, {1, -2}, {0, -2}, {0, 0}}, {0}},
       KVR_SELF_INTERSECTING,
       KVR_ENTITY_NIL,
       0,
       0},
  };
  auto c = MakeCoordRef(0, 1000);
  for (const BuildCase &bc : cases) {
    SCOPED_TRACE(bc.name);
    auto s = MakeShape(c.get());
    EXPECT_EQ(Build(s.get(), bc.geom, false, false), bc.status);
    EXPECT_EQ(s->entity, bc.entity);
    double area = -1;
    ASSERT_EQ(KvrShapeGetArea(s.get(), &area), KVR_SUCCESS);
    // An expected area of 0 means it is not compared. That covers the refused rings and
    // vertex_one_unit_off_an_edge, whose real area is 50.005. Lengths are not checked in this
    // test.
    if (bc.area > 0) {
      EXPECT_NEAR(area, bc.area, 1e-9);
    }
  }
}

// n distinct vertices on a side x side grid.
std::vector<KvrShapePoint> GridVertices(std::mt19937 &rng, int n, int side) {
  // n must not exceed side * side, or the loop below never ends, as repeated vertices are dropped.
  // The callers stay well under: at most 8 of 25 and 40 of 256.
  std::set<std::pair<int, int>> seen;
  std::vector<KvrShapePoint> pts;
  while (int(pts.size()) < n) {
    // x is drawn before y, and std::mt19937 has a sequence fixed by the standard, so a seed gives
    // the same vertices on every platform. The output of a standard distribution may differ
    // between libraries.
    int x = int(rng() % unsigned(side)), y = int(rng() % unsigned(side));
    if (seen.insert({x, y}).second) pts.push_back({double(x), double(y)});
  }
  return pts;
}

// Closes each of `count` rings made by ring(k) and checks that it builds
// exactly when GEOS finds its polygon valid; *valid and *invalid count them.
void ExpectRingsBuildExactlyWhenGeosFindsThemValid(
    int count, const std::function<std::vector<KvrShapePoint>(int)> &ring, int *valid,
    int *invalid) {
  GEOSContextHandle_t h = GEOS_init_r();
  auto c = MakeCoordRef(0, 1000);
  for (int k = 0; k < count && !::testing::Test::HasFatalFailure(); k++) {
    std::vector<KvrShapePoint> pts = ring(k);
    // Repeats the first vertex, since both libraries want closed rings. Three distinct vertices
    // thus become four points, the fewest a ring may have.
    pts.push_back(pts.front());
    // GEOS reads the buffer as x, y pairs of doubles without z or m, so KvrShapePoint must consist
    // of just those two doubles in that order.
    GEOSCoordSequence *seq = GEOSCoordSeq_copyFromBuffer_r(
        h, reinterpret_cast<const double *>(pts.data()), unsigned(pts.size()), 0, 0);
    // Ownership moves inwards to outwards: the ring takes the sequence and the polygon takes the
    // ring, so destroying the polygon frees all three.
    GEOSGeometry *poly =
        GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
    ASSERT_NE(poly, nullptr);
    // An exception is reported as 2 and counts as invalid.
    bool geos_valid = GEOSisValid_r(h, poly) == 1;
    GEOSGeom_destroy_r(h, poly);
    auto s = MakeShape(c.get());
    // One ring needs no offsets, so parts is null. The vertices are whole numbers and 1000 units
    // store them exactly, so rounding cannot make the two libraries judge different rings.
    int rc = KvrShapeGeneratePolygon(s.get(), int32_t(pts.size()), 1, nullptr, pts.data(), nullptr,
                                     nullptr);
    ASSERT_EQ(rc == KVR_SUCCESS, geos_valid) << "ring " << k << " status " << rc;
    (geos_valid ? *valid : *invalid)++;
  }
  GEOS_finish_r(h);
}

// Rings of distinct vertices on a small grid (so that many cross, touch or
// run along each other): a ring builds exactly when GEOS finds its polygon
// valid.
TEST(KvrShape, SingleRingsBuildExactlyWhenGeosFindsThemValid) {
  // A fixed seed keeps the rings the same on every run, so a ring number in a failure message can
  // be found again.
  std::mt19937 rng(17);
  int valid = 0, invalid = 0;
  // k % 6 gives 3 to 8 vertices before closing, on a 5 x 5 grid.
  ExpectRingsBuildExactlyWhenGeosFindsThemValid(
      3000, [&](int k) { return GridVertices(rng, 3 + k % 6, 5); }, &valid, &invalid);
  // Agreement would mean little if nearly all rings fell on one side, so both outcomes must occur
  // often.
  EXPECT_GT(valid, 100);
  EXPECT_GT(invalid, 100);
}

// Longer rings (8 to 40 vertices on a 16 x 16 grid), half of them with
// their vertices taken in angle order around their centre (star-shaped, so
// mostly valid, with edges touching or running along each other now and
// then), half in random order: each builds exactly when GEOS finds its
// polygon valid, whatever the order the edges are compared in.
TEST(KvrShape, LongerRingsBuildExactlyWhenGeosFindsThemValid) {
  std::mt19937 rng(29);
  int valid = 0, invalid = 0;
  auto ring = [&](int k) {
    // Lengths cycle with period 33, which is odd, so each length from 8 to 40 turns up with even k
    // (sorted) and with odd k (random order).
    int n = 8 + k % 33;
    std::vector<KvrShapePoint> pts = GridVertices(rng, n, 16);
    if (k % 2 == 0) {
      // The centre is the mean of the vertices. Those at the same angle from it compare equal and
      // end up in no particular order, which can make edges run along each other.
      double cx = 0, cy = 0;
      for (const KvrShapePoint &p : pts) cx += p.x / n, cy += p.y / n;
      std::sort(pts.begin(), pts.end(), [&](const KvrShapePoint &a, const KvrShapePoint &b) {
        return std::atan2(a.y - cy, a.x - cx) < std::atan2(b.y - cy, b.x - cx);
      });
    }
    return pts;
  };
  ExpectRingsBuildExactlyWhenGeosFindsThemValid(1500, ring, &valid, &invalid);
  EXPECT_GT(valid, 200);
  EXPECT_GT(invalid, 200);
}

// Twice the signed area of the ring in points b up to e, in system units: positive when it runs
// counter-clockwise. The ring must repeat its first point, as no closing edge is added. The
// products are taken in double because large stored coordinates could overflow 64-bit integers.
double SignedArea2(KvrShape s, int32_t b, int32_t e) {
  double sum = 0;
  for (int32_t i = b; i + 1 < e; i++)
    sum += static_cast<double>(s->points[i].x) * static_cast<double>(s->points[i + 1].y) -
           static_cast<double>(s->points[i + 1].x) * static_cast<double>(s->points[i].y);
  return sum;
}

TEST(KvrShape, RingsAreOrientedOuterCounterClockwise) {
  auto c = MakeCoordRef(0, 10);
  auto s = MakeShape(c.get());
  // Both rings are given the wrong way round, the outer one clockwise and the hole
  // counter-clockwise, so the builder has to reverse both.
  Geom g{'A',
         {{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}},
         {0, 5}};
  ASSERT_EQ(Build(s.get(), g, false, false), KVR_SUCCESS);
  ASSERT_EQ(s->nparts, 1);  // the hole went with its outer ring
  // The outer ring is 40 x 40 units, so the sum is 3200; the hole is 10 x 10 and gives -200.
  EXPECT_GT(SignedArea2(s.get(), 0, 5), 0);
  EXPECT_LT(SignedArea2(s.get(), 5, 10), 0);
}

TEST(KvrShape, RectangleRunsAlongXFirst) {
  auto c = MakeCoordRef(-100, 10);
  auto s = MakeShape(c.get());
  KvrShapeEnvelope env{1, 2, 3, 5};
  ASSERT_EQ(KvrShapeGenerateRectangle(s.get(), &env), KVR_SUCCESS);
  ASSERT_EQ(s->numofpts, 5);
  // Stored values are (coordinate + 100) * 10, so x = 1 becomes 1010 and y = 5 becomes 1050. The
  // order of the corners is part of the check, not just the box they span.
  const int64_t x[] = {1010, 1030, 1030, 1010, 1010}, y[] = {1020, 1020, 1050, 1050, 1020};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(s->points[i].x, x[i]);
    EXPECT_EQ(s->points[i].y, y[i]);
  }
  // A box without width is refused, and the rectangle built before is gone: the shape is left
  // empty.
  KvrShapeEnvelope flat{1, 2, 1, 5};
  EXPECT_EQ(KvrShapeGenerateRectangle(s.get(), &flat), KVR_INVALID_ARGUMENT);
  EXPECT_EQ(s->entity, KVR_ENTITY_NIL);
}

TEST(KvrShape, ExtentRangesAndPointsOut) {
  auto c = MakeCoordRef(-50, 100);
  auto s = MakeShape(c.get());
  Geom g{'L', {{-3, 4}, {7, -2}, {1, 9}}, {0}};
  // With z and m requested, Build supplies z = 10, 11, 12 and m = 0, 0.5, NaN. The m range must
  // skip the NaN.
  ASSERT_EQ(Build(s.get(), g, true, true), KVR_SUCCESS);
  KvrShapeEnvelope env{};
  ASSERT_EQ(KvrShapeGetExtent(s.get(), &env), KVR_SUCCESS);
  EXPECT_DOUBLE_EQ(env.minx, -3);
  EXPECT_DOUBLE_EQ(env.miny, -2);
  EXPECT_DOUBLE_EQ(env.maxx, 7);
  EXPECT_DOUBLE_EQ(env.maxy, 9);
  double lo = 0, hi = 0;
  ASSERT_EQ(KvrShapeGetZRange(s.get(), &lo, &hi), KVR_SUCCESS);
  EXPECT_DOUBLE_EQ(lo, 10);
  EXPECT_DOUBLE_EQ(hi, 12);
  ASSERT_EQ(KvrShapeGetMRange(s.get(), &lo, &hi), KVR_SUCCESS);  // the third m is NaN
  EXPECT_DOUBLE_EQ(lo, 0);
  EXPECT_DOUBLE_EQ(hi, 0.5);
  // The caller provides the arrays, with room for three points and one part.
  KvrShapePoint pts[3];
  double z[3], m[3];
  int32_t parts[1];
  ASSERT_EQ(KvrShapeGetAllPoints(s.get(), pts, z, m, parts), KVR_SUCCESS);
  EXPECT_DOUBLE_EQ(pts[1].x, 7);
  EXPECT_DOUBLE_EQ(z[2], 12);
  EXPECT_TRUE(std::isnan(m[2]));
  s->minx = s->maxx = 0;  // stale envelope
  // Recomputes the envelope from the points, whatever the fields held before.
  ASSERT_EQ(KvrsNvelop(s.get()), KVR_SUCCESS);
  EXPECT_EQ(s->minx, (-3 + 50) * 100);
  auto nil = MakeShape(c.get());
  ASSERT_EQ(KvrShapeGetExtent(nil.get(), &env), KVR_SUCCESS);
  // An empty shape reports an inverted extent, minimum above maximum, which no shape with points
  // can have.
  EXPECT_GT(env.minx, env.maxx);
}

TEST(KvrShape, CopiesKeepFidMarkerAndReference) {
  auto c = MakeCoordRef(0, 1000);
  auto src = MakeShape(c.get());
  // Index 5 is the polygon with a hole, so the copies have two rings, z values and m values to
  // carry.
  ASSERT_EQ(Build(src.get(), kvrtest::SampleGeoms()[5].second, true, true), KVR_SUCCESS);
  src->fid = 1;
  // A host record: zero-filled, borrowing the reference.
  KvrShapeRecord host{};
  ASSERT_EQ(KvrsShapeInit(&host, c.get()), KVR_SUCCESS);
  host.fid = 42;
  // Room for two points is too little for the nine that follow, so the copy has to enlarge the
  // arrays itself.
  ASSERT_EQ(KvrsShapeReserve(&host, 2, 1, 0, 0), KVR_SUCCESS);
  ASSERT_EQ(KvrsShapeMemcpy(&host, src.get()), KVR_SUCCESS);
  kvrtest::ExpectSameShape(&host, src.get());
  // The copy brings the geometry but not the source's id of 1, and the borrowed reference stays
  // the same pointer.
  EXPECT_EQ(host.fid, 42);
  EXPECT_EQ(host.coordref, c.get());
  auto dup = MakeShape(c.get());
  ASSERT_EQ(KvrShapeDuplicate(&host, dup.get()), KVR_SUCCESS);
  kvrtest::ExpectSameShape(dup.get(), src.get());
  // Overwriting the marker makes the library refuse the record although its data is intact.
  // Setting it active again restores access without rebuilding.
  std::memcpy(host.marker, "XyZ", 4);  // the host's own marker
  EXPECT_EQ(KvrShapeDuplicate(&host, dup.get()), KVR_SHAPE_NOT_ACTIVE);
  KvrsShapeSetActive(&host);
  EXPECT_EQ(KvrsShapeIsActive(&host), 1);
  // Drops the arrays and forgets the borrowed reference without freeing it; c still owns that and
  // frees it at the end of the test.
  KvrsShapeRelease(&host);
  EXPECT_EQ(host.points, nullptr);
  EXPECT_EQ(host.coordref, nullptr);
  EXPECT_EQ(KvrsShapeReserve(&host, KVR_MAX_POINTS + 1, 1, 0, 0), KVR_TOO_MANY_POINTS);
}

TEST(KvrShape, FlagsAndCoordRef) {
  auto c = MakeCoordRef(0, 1000);
  auto s = MakeShape(c.get());
  ASSERT_EQ(Build(s.get(), {'L', {{0, 0}, {3, 4}}, {0}}, false, false), KVR_SUCCESS);
  // Clearing the flag tells the library that the stored length is not valid. Without this step the
  // 0 written below could be returned as it stands.
  KvrsShapeSetLengthFlag(s.get(), 0);
  s->len = 0;  // stale: recomputed on demand
  double len = 0;
  ASSERT_EQ(KvrShapeGetLength(s.get(), &len), KVR_SUCCESS);
  EXPECT_DOUBLE_EQ(len, 5);
  // The shape takes a copy with equal contents, so its reference does not depend on how long this
  // one lives.
  auto other = MakeCoordRef(10, 1000);
  ASSERT_EQ(KvrShapeSetCoordRef(s.get(), other.get()), KVR_SUCCESS);
  EXPECT_NE(s->coordref, other.get());  // an owned copy
  EXPECT_EQ(KvrCoordRefIsEqual(s->coordref, other.get()), 1);
  KvrCoordRefRecord zero_units{};
  EXPECT_EQ(KvrShapeSetCoordRef(s.get(), &zero_units), KVR_INVALID_COORDREF);
  ASSERT_EQ(KvrShapeMakeNil(s.get()), KVR_SUCCESS);
  EXPECT_EQ(s->numofpts, 0);
  // The builder table accepts this same crossing path as a general line. Asked for as a simple
  // line it is an error, and the shape stays empty.
  EXPECT_EQ(
      KvrShapeGenerateSimpleLine(s.get(), 4, 1, nullptr,
                                 std::vector<KvrShapePoint>{{0, 0}, {2, 2}, {2, 0}, {0, 2}}.data(),
                                 nullptr, nullptr),
      KVR_SELF_INTERSECTING);
  EXPECT_EQ(s->entity, KVR_ENTITY_NIL);
}

TEST(KvrShape, JoinedRingsSplitIntoRings) {
  auto c = MakeCoordRef(0, 10);
  auto s = MakeShape(c.get());
  // Outer square 0..10 joined to an inner square 4..6 by a corridor along
  // y = 0 .. 4 at x = 4, run forth and back.
  Geom g{'A',
         {{0, 0},
          {4, 0},
          {4, 4},
          {4, 6},
          {6, 6},
          {6, 4},
          {4, 4},
          {4, 0},
          {10, 0},
          {10, 10},
          {0, 10},
          {0, 0}},
         {0}};
  KvrShapeSetInclusionsAreRings(s.get(), 1);  // rings as given: the corridor crosses
  ASSERT_EQ(KvrShapeGeneratePolygon(s.get(), 12, 1, nullptr, g.pts.data(), nullptr, nullptr),
            KVR_SELF_INTERSECTING);
  KvrShapeSetInclusionsAreRings(s.get(), 0);
  // The same twelve points now succeed, because the corridor is taken as a join between two rings
  // and removed.
  ASSERT_EQ(KvrShapeGeneratePolygon(s.get(), 12, 1, nullptr, g.pts.data(), nullptr, nullptr),
            KVR_SUCCESS);
  EXPECT_EQ(KvrShapeHasJoinedRings(s.get()), 0);
  // The outer ring keeps (4, 0) as a vertex and has 6 points, the hole has 5. The area is 10 * 10
  // - 2 * 2 = 96.
  EXPECT_EQ(s->numofpts, 11);  // outer ring split at (4, 0), and the hole
  double area = 0;
  ASSERT_EQ(KvrShapeGetArea(s.get(), &area), KVR_SUCCESS);
  EXPECT_DOUBLE_EQ(area, 96);
}

TEST(KvrShape, ArcsDensify) {
  auto c = MakeCoordRef(0, 1e6);
  auto s = MakeShape(c.get());
  // Half disc of radius 1: arc (1,0) -> (-1,0) through (0,1), then the diameter.
  ASSERT_EQ(KvrsShapeReserve(s.get(), 3, 1, 1, 0), KVR_SUCCESS);
  // The record is filled by hand because the curve is written directly into it. The three stored
  // points run out and back along the diameter, so without the arc they would enclose nothing.
  s->entity = KVR_ENTITY_AREA;
  s->numofpts = 3;
  s->nparts = 1;
  s->parts[0] = 0;
  s->points[0] = {1000000, 0};
  s->points[1] = {-1000000, 0};
  s->points[2] = {1000000, 0};
  s->ncurves = 1;
  // The curve starts at point 0 and passes through (0, 1). That interior point is given in
  // coordinates, while the points above are in system units.
  s->curves[0] = {0, KVR_CURVE_CIRCULAR_ARC, 0.0, 1.0, KVR_ARC_INTERIOR_POINT};
  // Nothing has computed the measures yet, so both flags are cleared to have them worked out on
  // demand.
  KvrsShapeSetAreaFlag(s.get(), 0);
  KvrsShapeSetLengthFlag(s.get(), 0);
  double area = 0, len = 0;
  ASSERT_EQ(KvrShapeGetArea(s.get(), &area), KVR_SUCCESS);
  ASSERT_EQ(KvrShapeGetLength(s.get(), &len), KVR_SUCCESS);
  const double pi = 3.14159265358979323846;
  // Half of a unit disc has area pi / 2; its outline is an arc of length pi plus a diameter of 2.
  // The tolerance allows for an arc measured along short chords.
  EXPECT_NEAR(area, pi / 2, 1e-3);
  EXPECT_NEAR(len, pi + 2, 1e-3);
  ASSERT_EQ(KvrsNvelop(s.get()), KVR_SUCCESS);
  EXPECT_NEAR(static_cast<double>(s->maxy), 1e6, 1e3);  // the arc's top, not the chord
  // Replaces the arc by points on it: no curve remains, the three points become more than 90, and
  // the shape is still an area.
  ASSERT_EQ(KvrsShapeGenerateParametricPts(s.get()), KVR_SUCCESS);
  EXPECT_EQ(s->ncurves, 0);
  EXPECT_GT(s->numofpts, 90);
  EXPECT_EQ(s->entity, KVR_ENTITY_AREA);
}

TEST(KvrShape, RefusesRecordsNotMarked) {
  // A zeroed record that never went through KvrsShapeInit carries no marker, so calls refuse it
  // before using its fields.
  KvrShapeRecord zero{};
  double area = 0;
  EXPECT_EQ(KvrShapeGetArea(&zero, &area), KVR_SHAPE_NOT_ACTIVE);
  EXPECT_EQ(KvrShapeMakeNil(&zero), KVR_SHAPE_NOT_ACTIVE);
  EXPECT_EQ(KvrsShapeVerify(nullptr), KVR_NULL_POINTER);
  KvrShape s = nullptr;
  // A shape may be created without a reference, but building fails, as coordinates cannot be
  // converted to stored values. The raw pointer has no owner here and is freed by hand below.
  EXPECT_EQ(KvrShapeCreate(nullptr, &s), KVR_SUCCESS);
  EXPECT_EQ(
      KvrShapeGeneratePoint(s, 1, std::vector<KvrShapePoint>{{1, 1}}.data(), nullptr, nullptr),
      KVR_INVALID_COORDREF);
  KvrShapeFree(s);
}

}  // namespace

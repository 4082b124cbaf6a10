/* Tests of the SDO_GEOMETRY import: gtype dispatch, points, multipoints,
 * lines, polygons, arcs, compounds, rectangles and malformed records. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "dbsdo_arc.h"
#include "dbsdo_import.h"
#include "sdo_test_util.h"

using namespace sdotest;

namespace {

// NaN fails every comparison, even with itself, so checks on it go through std::isnan or whole
// byte ranges.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The x, y pairs start after the 44-byte header and the 4-byte part starts. Only the 2 * n
// coordinates are read, whatever z or m sections follow.
std::vector<double> points_of(const Bytes &b) {
  int32_t nparts = (int32_t)get32(b.data() + 36), n = (int32_t)get32(b.data() + 40);
  std::vector<double> v;
  for (int32_t i = 0; i < 2 * n; i++) v.push_back(getd(b.data() + 44 + 4 * nparts + 8 * i));
  return v;
}

// The values are point indexes, not byte offsets. One may equal the point count when a part is
// empty.
std::vector<int32_t> parts_of(const Bytes &b) {
  int32_t nparts = (int32_t)get32(b.data() + 36);
  std::vector<int32_t> v;
  for (int32_t i = 0; i < nparts; i++) v.push_back((int32_t)get32(b.data() + 44 + 4 * i));
  return v;
}

/* Curve start indexes of a multipart buffer without z/m sections. */
std::vector<int32_t> curve_starts(const Bytes &b) {
  // The curve section is looked for straight after the points, which is why z or m sections would
  // make this read the wrong bytes. It holds a count and then 28-byte records, each beginning with
  // its start index.
  int32_t nparts = (int32_t)get32(b.data() + 36), n = (int32_t)get32(b.data() + 40);
  const unsigned char *c = b.data() + 44 + 4 * nparts + 16 * n;
  std::vector<int32_t> v;
  for (uint32_t i = 0; i < get32(c); i++) v.push_back((int32_t)get32(c + 4 + 28 * i));
  return v;
}

/* A line or polygon record of a table of cases. */
struct RecordCase {
  const char *name;
  int gtype, has_z, has_m;
  std::vector<sdoTRIPLET> elements;
  // Values are interleaved point by point: x, y, then z, then the measure, as far as the record
  // has them.
  std::vector<double> ord;
};

/* The bytes one of the import's writers left in buf (freed). */
Bytes taken(void *buf, const dbsdo::ImportResult &r) {
  // Takes the length from r.size and not from the buffer's capacity, which may be larger.
  Bytes b(static_cast<unsigned char *>(buf), static_cast<unsigned char *>(buf) + r.size);
  std::free(buf);
  return b;
}

}  // namespace

TEST(SdoImport, GtypeDispatch) {
  // A gtype of thousands only gives the 4-byte nil word. The kinds 4 and 8, and 3400, give no
  // bytes at all, yet extra stays 0: this is no shape, not an error. Malformed records differ in
  // having a negative extra.
  const struct {
    int gtype;
    int32_t size, type;
  } cases[] = {{2000, 4, 0}, {3000, 4, 0}, {4000, 4, 0}, {3004, 0, 0},
               {2004, 0, 0}, {2008, 0, 0}, {3400, 0, 0}};
  for (const auto &c : cases) {
    Geom g = record(c.gtype, {}, {});
    Imported r = import(g.get());
    EXPECT_EQ((int32_t)r.bytes.size(), c.size) << c.gtype;
    EXPECT_EQ(r.type, c.type) << c.gtype;
    EXPECT_EQ(r.extra, 0) << c.gtype;
  }
}

TEST(SdoImport, Points) {
  struct Case {
    const char *name;
    int gtype, has_z, has_m;
    std::vector<double> ord;
    double px, py, pz;
    int32_t type;
    std::vector<double> values; /* x, y, then what follows */
  };
  // A record without ordinates takes its values from point_x, point_y and point_z, even with has_z
  // at 0. The type word follows the dimensions: 1 for x and y, 9 with z, 21 with a measure, 11
  // with both. In the last case has_z is set on a 2-D gtype, and the missing z becomes 0.
  const Case cases[] = {
      {"SDO_POINT 2-D", 2001, 0, 0, {}, 3, 4, 0, 1, {3, 4}},
      {"SDO_POINT z", 3001, 0, 0, {}, 3, 4, 5, 9, {3, 4, 5}},
      {"3-D ordinates", 3001, 1, 0, {1, 2, 3}, 0, 0, 0, 9, {1, 2, 3}},
      {"LRS point", 3301, 0, 1, {1, 2, 7}, 0, 0, 0, 21, {1, 2, 7}},
      {"4-D point", 4401, 1, 1, {1, 2, 3, 4}, 0, 0, 0, 11, {1, 2, 3, 4}},
      {"2-D point, z layer: z 0", 2001, 1, 0, {1, 2}, 0, 0, 0, 9, {1, 2, 0}},
  };
  for (const Case &c : cases) {
    Geom g = record(c.gtype, {{1, 1, 1}}, c.ord, c.has_z, c.has_m);
    g->point_x = c.px;
    g->point_y = c.py;
    g->point_z = c.pz;
    Imported r = import(g.get());
    // A point buffer is its type word and 8 bytes for each value, with no envelope or counts.
    ASSERT_EQ(r.bytes.size(), 4 + 8 * c.values.size()) << c.name;
    EXPECT_EQ(r.type, c.type) << c.name;
    EXPECT_EQ(get32(r.bytes.data()), (uint32_t)c.type) << c.name;
    for (size_t i = 0; i < c.values.size(); i++)
      EXPECT_EQ(getd(r.bytes.data() + 4 + 8 * i), c.values[i]) << c.name;
  }
}

TEST(SdoImport, Multipoints) {
  Geom empty = record(2005, {{1, 1, 0}}, {});
  Imported r = import(empty.get());
  // 4 bytes of type, 32 of envelope and 4 of count. The envelope has no points to come from and is
  // left zero.
  ASSERT_EQ(r.bytes.size(), 40u) << "type word, zero envelope, count 0";
  EXPECT_EQ(r.type, 8);
  for (size_t i = 4; i < 40; i++) EXPECT_EQ(r.bytes[i], 0) << i;

  // The points are (0, 0), (5, 5) and (2, 1) with z 1, NaN and 3. The NaN sits in the middle, so
  // the range has to step over it: 1 to 3.
  Geom z = record(3005, {{1, 1, 3}}, {0, 0, 1, 5, 5, kNaN, 2, 1, 3}, 1, 0);
  r = import(z.get());
  // 40 bytes of header and 16 of z range make 56. Each point then adds 16 for x and y and 8 for z.
  ASSERT_EQ(r.bytes.size(), 56u + 24 * 3);
  EXPECT_EQ(r.type, 20);
  // The z section begins after the x, y pairs with its minimum and maximum, so the value of point
  // 1 is 16 + 8 = 24 bytes in.
  const unsigned char *zs = r.bytes.data() + 40 + 16 * 3;
  EXPECT_EQ(getd(zs), 1.0) << "zmin leaves the NaN out";
  EXPECT_EQ(getd(zs + 8), 3.0);
  EXPECT_TRUE(std::isnan(getd(zs + 24))) << "the NaN value is kept";
  EXPECT_EQ(getd(r.bytes.data() + 4 + 16), 5.0) << "xmax";

  Geom zm = record(4405, {{1, 1, 2}}, {0, 0, 1, 10, 2, 2, 3, 20}, 1, 1);
  r = import(zm.get());
  EXPECT_EQ(r.type, 18);
  // A second range brings the fixed part to 72, and each point takes 16 + 8 + 8 bytes.
  EXPECT_EQ(r.bytes.size(), 72u + 32 * 2);
}

TEST(SdoImport, WorkedExamplePolygon) {
  Geom g = record(2003, {{1, 1003, 1}}, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0});
  Imported r = import(g.get());
  EXPECT_EQ(r.type, 5);
  /* the exact bytes: 44 header, 4 part start, 80 points */
  ASSERT_EQ(r.bytes.size(), 128u);
  // The record's ring runs counter-clockwise, and the buffer wants outer rings clockwise.
  EXPECT_EQ(points_of(r.bytes), (std::vector<double>{0, 0, 0, 1, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(parts_of(r.bytes), (std::vector<int32_t>{0}));
  // The envelope is xmin, ymin, xmax, ymax, so the first two values are 0 and the last two 1.
  for (int i = 0; i < 4; i++) EXPECT_EQ(getd(r.bytes.data() + 4 + 8 * i), i < 2 ? 0.0 : 1.0);
  // The import turns the ring inside the caller's record: ordinate 2 was 1, the x of (1, 0), and
  // is now 0, the x of (0, 1). Code that needs the record as it was must copy it first.
  EXPECT_EQ(ordinates(g.get())[2], 0.0) << "the record's ring is left reversed";

  Geom rect = record(2003, {{1, 1003, 3}}, {0, 0, 1, 1});
  r = import(rect.get());
  // Two opposite corners are spread out into the closed clockwise ring of five points.
  EXPECT_EQ(points_of(r.bytes), (std::vector<double>{0, 0, 0, 1, 1, 1, 1, 0, 0, 0}));
}

TEST(SdoImport, LinesArcsAndCompounds) {
  struct Case {
    const char *name;
    int gtype;
    std::vector<sdoTRIPLET> el;
    std::vector<double> ord;
    uint32_t type;
    std::vector<double> points;
    std::vector<int32_t> parts, arcs;
  };
  // Arcs make the line a type 50 shape with the curve flag, while straight lines keep type 3.
  const uint32_t curved_line = 50 | SDO_SHAPE_CURVE_FLAG;
  // Five points that can be read as straight pieces or as two arcs, (0, 0) to (2, 0) over (1, 1)
  // and (2, 0) to (4, 0) over (3, -1).
  const std::vector<double> p5 = {0, 0, 1, 1, 2, 0, 3, -1, 4, 0};
  // An arc's middle point leaves the point list and goes into the curve record, so start indexes
  // count the points that remain. In the compound line, (2, 0) at ordinate 5 is shared by both
  // pieces, is written once and is point 2, where the arc starts. An element of unknown etype adds
  // no points but still gets a part start, here 5, equal to the point count.
  const Case cases[] = {
      {"two-part line",
       2006,
       {{1, 2, 1}, {5, 2, 1}},
       {0, 0, 1, 0, 5, 5, 6, 6},
       3,
       {0, 0, 1, 0, 5, 5, 6, 6},
       {0, 2},
       {}},
      {"arc string", 2002, {{1, 2, 2}}, p5, curved_line, {0, 0, 2, 0, 4, 0}, {0}, {0, 1}},
      {"compound line",
       2002,
       {{1, 4, 2}, {1, 2, 1}, {5, 2, 2}},
       p5,
       curved_line,
       {0, 0, 1, 1, 2, 0, 4, 0},
       {0},
       {2}},
      {"arc then straight",
       2002,
       {{1, 4, 2}, {1, 2, 2}, {5, 2, 1}},
       p5,
       curved_line,
       {0, 0, 2, 0, 3, -1, 4, 0},
       {0},
       {0}},
      {"polygon with unknown etype",
       2007,
       {{1, 1003, 1}, {11, 6, 1}},
       {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 9, 9},
       5,
       {0, 0, 0, 1, 1, 1, 1, 0, 0, 0},
       {0, 5},
       {}},
  };
  for (const Case &c : cases) {
    Geom g = record(c.gtype, c.el, c.ord);
    Imported r = import(g.get());
    ASSERT_EQ(r.extra, 0) << c.name;
    EXPECT_EQ((uint32_t)r.type, c.type) << c.name;
    EXPECT_EQ(points_of(r.bytes), c.points) << c.name;
    EXPECT_EQ(parts_of(r.bytes), c.parts) << c.name;
    // Straight shapes have no curve section, and reading one would run past the end of their
    // buffer.
    if (!c.arcs.empty()) {
      EXPECT_EQ(curve_starts(r.bytes), c.arcs) << c.name;
    }
  }
}

TEST(SdoImport, ArcRecordsByInteriorOrCentre) {
  Geom g = record(2002, {{1, 2, 2}}, {1, 0, 0, 1, -1, 0});
  // The same record is imported twice, and the arc must keep its direction and size bits in both
  // forms. Only the stored point and the interior bit differ.
  for (int interior : {1, 0}) {
    Imported r = import(g.get(), interior);
    // The first curve record, past the header, one part start, two points and the curve count.
    // Within it are the start index at 0, the kind at 4, x at 8, y at 16 and the bits at 24.
    const unsigned char *c = r.bytes.data() + 44 + 4 + 16 * 2 + 4;
    EXPECT_EQ(get32(c + 4), 1u) << "circular arc";
    uint32_t bits = get32(c + 24);
    // From (1, 0) over (0, 1) to (-1, 0) the arc runs counter-clockwise. At exactly half a circle
    // it still counts as minor.
    EXPECT_TRUE(bits & VANU_CURVE_CCW);
    EXPECT_TRUE(bits & VANU_CURVE_MINOR);
    EXPECT_EQ((bits & VANU_CURVE_INTERIOR) != 0, interior != 0);
    EXPECT_NEAR(getd(c + 8), interior ? 0 : 0, 1e-12);
    // Only y tells the two forms apart: the interior point is (0, 1) and the centre (0, 0), so x
    // is 0 in both.
    EXPECT_NEAR(getd(c + 16), interior ? 1 : 0, 1e-12);
  }
  /* the envelope takes the arc's top */
  Geom low = record(2002, {{1, 2, 2}}, {1, 0, std::sqrt(0.5), std::sqrt(0.5), -1, 0});
  // The given middle point is at 45 degrees with y about 0.71, so no input point reaches the top
  // of the arc. A ymax of 1 can come only from the arc itself.
  Imported r = import(low.get());
  EXPECT_NEAR(getd(r.bytes.data() + 28), 1.0, 1e-12) << "ymax";
}

TEST(SdoImport, CircleBecomesClosedRing) {
  Geom g = record(2003, {{1, 1003, 4}}, {1, 0, 0, 1, -1, 0});
  Imported r = import(g.get());
  ASSERT_EQ(r.extra, 0);
  std::vector<double> pts = points_of(r.bytes);
  // The circle is given by three points and written as two arcs, so the ring is start, middle,
  // start. Without the repeated point it would not be closed.
  ASSERT_EQ(pts.size(), 6u);
  EXPECT_EQ(pts[0], pts[4]);
  EXPECT_EQ(pts[1], pts[5]);
  EXPECT_EQ(curve_starts(r.bytes), (std::vector<int32_t>{0, 1}));
  EXPECT_NEAR(getd(r.bytes.data() + 4), -1, 1e-12) << "xmin of the whole circle";
  // No given point has a y below 0, so this value shows that both arcs are included in the
  // envelope.
  EXPECT_NEAR(getd(r.bytes.data() + 12), -1, 1e-12) << "ymin of the whole circle";
}

TEST(SdoImport, ZAndMeasureSections) {
  Geom g = record(4402, {{1, 2, 1}}, {0, 0, 5, 100, 1, 1, 6, 200}, 1, 1);
  Imported r = import(g.get());
  EXPECT_EQ(r.type, 13);
  // The z and m sections are 32 bytes each here: a 16-byte range and two values.
  ASSERT_EQ(r.bytes.size(), 44u + 4 + 32 + 32 + 32);
  const unsigned char *z = r.bytes.data() + 44 + 4 + 32;
  EXPECT_EQ(getd(z), 5);
  EXPECT_EQ(getd(z + 8), 6);
  // z + 32 is the start of the m section, and 16 bytes of range come before the first measure.
  EXPECT_EQ(getd(z + 32 + 16), 100);
  /* an LRS line: the third value is the measure */
  Geom lrs = record(3302, {{1, 2, 1}}, {0, 0, 5, 1, 1, 6}, 0, 1);
  EXPECT_EQ(import(lrs.get()).type, 23);
  /* a measures array on a 2-D line gives the m section */
  Geom arr = record(2002, {{1, 2, 1}}, {0, 0, 1, 1}, 0, 1);
  // One measure a point, held outside the ordinates, which carry only x and y.
  arr->measures = static_cast<double *>(std::malloc(2 * sizeof(double)));
  arr->measures[0] = 7;
  arr->measures[1] = 9;
  r = import(arr.get());
  EXPECT_EQ(r.type, 23);
  // Without z the m section starts right after the points at byte 80. The second measure is 16 + 8
  // bytes further on.
  EXPECT_EQ(getd(r.bytes.data() + 44 + 4 + 32 + 16 + 8), 9);
}

/* A measures array travels with its points when the rings are turned: a
 * counter-clockwise square with measures 0, 10, ..., 40 comes back
 * clockwise with each point's own measure, a compound ring likewise. */
TEST(SdoImport, MeasuresArrayFollowsTurnedRings) {
  struct Case {
    const char *name;
    std::vector<sdoTRIPLET> elements;
    std::vector<double> ord;
  };
  // In the compound ring the first piece has three segments and the second, from ordinate 7 at (0,
  // 1), only one. Turning the ring swaps these lengths, so measures moved by the old piece
  // boundaries would land beside the wrong points.
  const Case cases[] = {
      {"simple ring", {{1, 1003, 1}}, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}},
      {"compound ring of unequal parts",
       {{1, 1005, 2}, {1, 2, 1}, {7, 2, 1}},
       {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.ord.size() / 2;
    Geom g = record(2003, c.elements, c.ord, 0, 1);
    g->measures = static_cast<double *>(std::malloc(n * sizeof(double)));
    // The measure names the point's index in the input, so index 3 carries 30.
    for (size_t k = 0; k < n; k++) g->measures[k] = 10.0 * (double)k;
    Imported r = import(g.get());
    ASSERT_EQ(r.extra, 0);
    std::vector<double> pts = points_of(r.bytes);
    ASSERT_EQ(pts.size(), 2 * n);
    const unsigned char *m = r.bytes.data() + 44 + 4 + 16 * n + 16;  // after the m range
    for (size_t k = 0; k < n; k++) {
      double x = pts[2 * k], y = pts[2 * k + 1], got = getd(m + 8 * k);
      // the measure the input gave the point at (x, y)
      size_t at = 0;
      while (at + 1 < n && !(c.ord[2 * at] == x && c.ord[2 * at + 1] == y)) at++;
      // The first and last points have the same coordinates but measures 0 and 40, so a search by
      // position cannot tell them apart and either value is accepted.
      if (k == 0 || k == n - 1) {
        EXPECT_TRUE(got == 0 || got == 10.0 * (double)(n - 1)) << k;  // the closing point
      } else {
        // The point (1, 0) is input index 1, so 10 has to stand beside it wherever turning has put
        // it.
        EXPECT_EQ(got, 10.0 * (double)at) << "point (" << x << ", " << y << ")";
      }
    }
  }
}

/* Polygon rings turned in the pass that imports them: the bytes and the
 * record left behind are those of reorienting the record first and then
 * importing it, whatever the point width, ring lengths (odd, even), and
 * with signed zeros and NaN values that make the envelope's order show. */
TEST(SdoImport, RingsTurnedInTheImportPassAsIfTurnedFirst) {
  const double nz = -0.0;
  const RecordCase cases[] = {
      {"one ring, even", 2003, 0, 0, {{1, 1003, 1}}, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}},
      {"outer and odd hole, signed zeros",
       2003,
       0,
       0,
       {{1, 1003, 1}, {11, 2003, 1}},
       {0, 0, 9, 0, 9, 9, 0, 9, 0, 0, nz, 1, 2, 1, nz, 3, nz, 1}},
      // turned: (5, 5), (9, 3), (0, 1), (-0, 9), (5, 5): xmin is the
      // first zero met, +0 in order, -0 had the ring been read otherwise
      {"signed zeros in order", 2003, 0, 0, {{1, 1003, 1}}, {5, 5, nz, 9, 0, 1, 9, 3, 5, 5}},
      {"z with NaN first and last",
       3003,
       1,
       0,
       {{1, 1003, 1}},
       {0, 0, kNaN, 1, 0, 5, 1, 1, nz, 0, 1, 0, 0, 0, kNaN}},
      {"zm, two polygons", 4407, 1, 1, {{1, 1003, 1}, {17, 1003, 1}}, {0, 0, 1, 2, 1, 0, 3, 4,
                                                                       1, 1, 5, 6, 0, 0, 1, 2,
                                                                       5, 5, 0, 0, 6, 5, 0, 1,
                                                                       6, 6, 0, 2, 5, 5, 0, 0}},
      {"measured lrs ring", 3303, 0, 1, {{1, 1003, 1}}, {0, 0, 7, 1, 0, 8, 1, 1, 9, 0, 0, 7}},
  };
  for (const RecordCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Two equal records, because both ways write to their input: one is turned during the import,
    // the other before it.
    Geom fused = record(c.gtype, c.elements, c.ord, c.has_z, c.has_m);
    Geom apart = record(c.gtype, c.elements, c.ord, c.has_z, c.has_m);
    Imported r = import(fused.get());
    // The record is checked before it is turned, and the turned record is then read by the
    // one-pass writer directly, so that import has no turning left to do.
    ASSERT_EQ(sdoGEOMETRY_Check(apart.get()), 1);
    sdoGEOMETRY_ReverseOrientation(apart.get());
    dbsdo::ImportResult want;
    void *buf = nullptr;
    int32_t cap = 0;
    // A true return means that the one-pass writer took the record. Its status is checked
    // separately before the buffer is read.
    ASSERT_TRUE(dbsdo::S_import_straight(apart.get(), true, &cap, &buf, &want));
    ASSERT_EQ(want.status, 0);
    Bytes bytes = taken(buf, want);
    EXPECT_EQ(r.extra, 0);
    EXPECT_EQ(r.type, want.type);
    EXPECT_EQ(r.bytes, bytes);  // bit for bit: NaN and -0.0 included
    std::vector<double> a = ordinates(fused.get()), b = ordinates(apart.get());
    ASSERT_EQ(a.size(), b.size());
    // Compared as bytes, since NaN ordinates would fail an equality test even when they are the
    // same.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0)
        << "the record is left turned";
  }
}

TEST(SdoImport, MalformedRecordsGiveNoShape) {
  struct Case {
    const char *name;
    int gtype;
    std::vector<sdoTRIPLET> el;
    std::vector<double> ord;
  };
  // Each record breaks one rule: an offset of 9 with 4 ordinates, a compound naming 5 parts with 1
  // present, a rectangle used as part of a compound, a rectangle with one corner, an arc with two
  // points instead of three, and points lacking ordinates.
  const Case cases[] = {
      {"offset past the ordinates", 2002, {{9, 2, 1}}, {0, 0, 1, 1}},
      {"compound longer than the elements", 2002, {{1, 4, 5}, {1, 2, 1}}, {0, 0, 1, 1}},
      {"rectangle inside a compound", 2003, {{1, 1005, 1}, {1, 2, 3}}, {0, 0, 1, 1}},
      {"rectangle of one point", 2003, {{1, 1003, 3}}, {0, 0}},
      {"arc string missing its end", 2002, {{1, 2, 2}}, {0, 0, 1, 1}},
      {"multipoint with a partial point", 2005, {{1, 1, 2}}, {0, 0, 1}},
      {"point with one ordinate", 2001, {{1, 1, 1}}, {3}},
  };
  for (const Case &c : cases) {
    Geom g = record(c.gtype, c.el, c.ord);
    Imported r = import(g.get());
    EXPECT_TRUE(r.bytes.empty()) << c.name;
    // The negative extra is what sets a malformed record apart from a gtype that merely has no
    // shape to give.
    EXPECT_LT(r.extra, 0) << c.name;
  }
}

TEST(SdoImport, BufferReusedOrGrown) {
  Geom small = record(2001, {{1, 1, 1}}, {1, 2});
  Geom big = record(2002, {{1, 2, 1}}, {0, 0, 1, 1, 2, 2});
  void *buf = nullptr;
  int32_t cap = 0, size = 0, type = 0, extra = 0;
  // A null buffer with capacity 0 makes the import allocate, and the capacity then equals the size
  // written.
  ImportFromSDOGeometry(big.get(), 1, &cap, &buf, &size, &type, &extra);
  EXPECT_EQ(cap, size);
  void *first = buf;
  // Buffer and capacity are passed back in as they were left, which is what allows the reuse.
  ImportFromSDOGeometry(small.get(), 1, &cap, &buf, &size, &type, &extra);
  EXPECT_EQ(buf, first) << "a smaller shape reuses the buffer";
  // A type word and two doubles. The size tells how much of the larger buffer is valid now.
  EXPECT_EQ(size, 20);
  // Both imports used one buffer, so it is freed once, and first must not be freed as well.
  std::free(buf);
}

TEST(SdoImport, NamedUnknownAndPointImports) {
  Geom any = record(2002, {{1, 2, 1}}, {0, 0, 1, 1});
  void *buf = nullptr;
  // Size and type start at -1, so a value the import fails to set would be noticed.
  int32_t cap = 0, size = -1, type = -1;
  // The record is a valid line, yet this entry point writes only the nil word.
  ImportFromSDOUnknown(any.get(), &cap, &buf, &size, &type);
  ASSERT_EQ(size, 4);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(get32(static_cast<unsigned char *>(buf)), 0u);
  Geom pt = record(3001, {{1, 1, 1}}, {1, 2, 3}, 1, 0);
  // The point needs 28 bytes and the buffer so far was made for 4, so it has to grow and may move.
  // For that reason buf is read again after the call and no older pointer is kept.
  ImportFromSDOPoint(pt.get(), &cap, &buf, &size, &type);
  EXPECT_EQ(size, 28);
  EXPECT_EQ(type, 9);
  EXPECT_EQ(getd(static_cast<unsigned char *>(buf) + 20), 3);
  Geom short_ord = record(2001, {{1, 1, 1}}, {1});
  ImportFromSDOPoint(short_ord.get(), &cap, &buf, &size, &type);
  // Size 0 reports the failure, and the buffer still belongs to the caller, who frees it below.
  EXPECT_EQ(size, 0) << "one ordinate is no point";
  free(buf);
}

/* The one-pass import (its point loop made for each point width) gives
 * the general writer's bytes: lines and polygons of 2, 3 and 4 values a
 * point, multipart, holes, signed zeros and NaN values where the envelope
 * and ranges show their order, and a record without points. */
TEST(SdoImport, OnePassAgreesWithTheGeneralWriter) {
  const double nz = -0.0;
  // Offsets count single values: in the last record the outer ring has 5 points of 4 values, so
  // the hole starts at 21, and the hole's 4 points put the next polygon at 37.
  const RecordCase cases[] = {
      {"line, 2 values", 2002, 0, 0, {{1, 2, 1}}, {0, 0, 3, nz, nz, 5}},
      {"line, z", 3002, 1, 0, {{1, 2, 1}}, {nz, 0, kNaN, 0, 1, nz, 2, 2, 7}},
      {"line, measures", 3302, 0, 1, {{1, 2, 1}}, {0, 0, 4, 1, 1, kNaN, 2, 2, nz}},
      {"line, z and measures", 4402, 1, 1, {{1, 2, 1}}, {0, 0, 1, kNaN, 1, 1, nz, 2}},
      {"multiline, z", 3006, 1, 0, {{1, 2, 1}, {7, 2, 1}}, {0, 0, 1, 1, 1, 2, 5, 5, kNaN, 6, 6, 0}},
      {"polygon, hole, signed zeros",
       2003,
       0,
       0,
       {{1, 1003, 1}, {11, 2003, 1}},
       {nz, 0, 9, 0, 9, 9, 0, 9, nz, 0, 1, 1, 1, 2, 2, 1, 1, 1}},
      {"polygon, z with NaN",
       3003,
       1,
       0,
       {{1, 1003, 1}},
       {0, 0, kNaN, 1, 0, 5, 1, 1, nz, 0, 1, 0, 0, 0, kNaN}},
      {"polygon, measures", 3303, 0, 1, {{1, 1003, 1}}, {0, 0, 7, 1, 0, 8, 1, 1, 9, 0, 0, 7}},
      {"multipolygon with a hole, z and measures",
       4407,
       1,
       1,
       {{1, 1003, 1}, {21, 2003, 1}, {37, 1003, 1}},
       {0, 0, 1, 2, 9, 0, 3, 4, 9, 9, kNaN, 6,  0, 9, nz, 0,  0, 0, 1,  2,  1, 1, 5,  5,  1, 2,
        6, 6, 2, 1, 7, 7, 1, 1, 5, 5, 20,   20, 0, 0, 21, 20, 1, 1, 21, 21, 2, 2, 20, 20, 0, 0}},
  };
  for (const RecordCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The last digit of the gtype is the kind: 3 for a polygon and 7 for several. Only these have
    // rings to turn.
    bool polygon = c.gtype % 10 == 3 || c.gtype % 10 == 7;
    Geom fast = record(c.gtype, c.elements, c.ord, c.has_z, c.has_m);
    Geom general = record(c.gtype, c.elements, c.ord, c.has_z, c.has_m);
    Imported r = import(fast.get());
    ASSERT_EQ(sdoGEOMETRY_Check(general.get()), 1);
    // The general writer is handed rings that are already turned, while import does this itself.
    // Without this step the two point orders would differ for each polygon.
    if (polygon) sdoGEOMETRY_ReverseOrientation(general.get());
    dbsdo::ImportResult want;
    void *buf = nullptr;
    int32_t cap = 0;
    dbsdo::S_import_general(general.get(), polygon, 1, &cap, &buf, &want);
    ASSERT_EQ(want.status, 0);
    Bytes bytes = taken(buf, want);
    EXPECT_EQ(r.extra, 0);
    EXPECT_EQ(r.type, want.type);
    EXPECT_EQ(r.bytes, bytes);  // bit for bit: NaN and -0.0 included
  }
  // No points: the same empty part list either way.
  for (int gtype : {2002, 2003}) {
    SCOPED_TRACE(gtype);
    // One record serves both writers, since without points there is nothing that the first could
    // turn before the second reads it.
    Geom g = record(gtype, {}, {});
    void *a = nullptr, *b = nullptr;
    int32_t ca = 0, cb = 0;
    dbsdo::ImportResult ra, rb;
    bool polygon = gtype == 2003;
    // Each writer gets its own buffer and capacity, so the second cannot overwrite the bytes it is
    // compared with.
    ASSERT_TRUE(dbsdo::S_import_straight(g.get(), polygon, &ca, &a, &ra));
    dbsdo::S_import_general(g.get(), polygon, 1, &cb, &b, &rb);
    // The sizes have to agree before the byte comparison, which reads ra.size bytes from both
    // buffers.
    ASSERT_EQ(ra.size, rb.size);
    EXPECT_EQ(ra.type, rb.type);
    EXPECT_EQ(std::memcmp(a, b, (size_t)ra.size), 0);
    std::free(a);
    std::free(b);
  }
}

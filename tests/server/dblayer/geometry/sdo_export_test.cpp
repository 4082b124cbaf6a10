/* Tests of the SDO_GEOMETRY export: gtypes, points, nil shapes, rings,
 * arcs in compound elements, window steps and exportability. */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "dbsdo_arc.h"
#include "sdo_test_util.h"

using namespace sdotest;

namespace {

// Closed rings of five points, the first repeated at the end. This one goes up the left side
// first, which is clockwise.
const std::vector<double> kClockwiseSquare = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
// The same points in reverse order, so turning either ring gives exactly the other and results can
// be compared with ==.
const std::vector<double> kCounterSquare = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};

/* A clockwise window ring of an envelope. */
Bytes window(double x0, double y0, double x2, double y2, uint32_t type = 5,
             std::vector<double> z = {}, std::vector<double> m = {}) {
  // The corner order is up, right, down, back, which is clockwise. A z or m list, when given,
  // needs five values, one for each ring point.
  return multipart(type, {0}, {x0, y0, x0, y2, x2, y2, x2, y0, x0, y0}, z, m);
}

// Both statuses start at 0, so one that an export does not write reads as 0.
struct WindowResult {
  Geom g;
  int rect_status = 0, dim_status = 0;
};

// Runs the full export with the window options open to the caller and the rest fixed. The geometry
// is owned by the result, so assigning a new WindowResult to the same variable releases the
// previous one.
WindowResult export_window(const Bytes &b, int layer_z, int layer_m, int rect, int change_dims,
                           int target, int zfilter, double zmin = 0, double zmax = 0) {
  WindowResult r;
  r.g.reset(ExportToSDOGeometry(0, b.data(), (int32_t)b.size(), layer_z, layer_m, rect, change_dims,
                                1, target, zfilter, zmin, zmax, &r.rect_status, &r.dim_status, 0));
  return r;
}

}  // namespace

// A layer with z or m sets the number of dimensions, and a layer with neither leaves it to the
// shape. With lrs on, the hundreds digit gives the measure's position if the shape or the layer
// has m. A z shape in an m layer thus has 3 dimensions with the measure third: 3300, and 3301 as a
// point.
TEST(SdoExport, GtypeFromShapeAndLayer) {
  const struct {
    bool sz, sm, lz, lm, lrs;
    int part;
  } cases[] = {
      {1, 1, 0, 0, 1, 4400}, {1, 1, 0, 0, 0, 4000}, {1, 0, 1, 1, 1, 4400}, {1, 0, 1, 0, 1, 3000},
      {1, 0, 0, 1, 1, 3300}, {1, 0, 0, 1, 0, 3000}, {1, 0, 0, 0, 1, 3000}, {0, 0, 1, 1, 1, 4400},
      {0, 1, 1, 0, 1, 3300}, {0, 0, 1, 0, 1, 3000}, {0, 1, 0, 1, 1, 3300}, {0, 0, 0, 1, 0, 3000},
      {0, 1, 0, 0, 1, 3300}, {0, 0, 0, 0, 1, 2000},
  };
  for (const auto &c : cases) {
    uint32_t type = 52 | (c.sz ? SDO_SHAPE_Z_FLAG : 0) | (c.sm ? SDO_SHAPE_M_FLAG : 0);
    std::vector<double> more;
    // z has to be added before m, the order in which a point's extra values follow its x and y.
    if (c.sz) more.push_back(3);
    if (c.sm) more.push_back(4);
    Geom g = export_shape(point(type, 1, 2, more), c.lz, c.lm, c.lrs);
    ASSERT_TRUE(g) << c.part;
    EXPECT_EQ(g->gtype, c.part + 1) << c.sz << c.sm << c.lz << c.lm << c.lrs;
    // The thousands digit is the dimension count, so 4401 needs room for 4 values.
    EXPECT_EQ(g->ordinate_capacity, g->gtype / 1000) << "one value per dimension";
  }
}

TEST(SdoExport, Points) {
  Geom g = export_shape(point(1, 5, 6));
  EXPECT_EQ(g->gtype, 2001);
  EXPECT_EQ(triplets(g.get()), (std::vector<int32_t>{1, 1, 1}));
  // For a point the count is 1 although two values are stored. The number of values is in
  // ordinate_capacity, so ordinate_count must not be used as the length here.
  EXPECT_EQ(g->ordinate_count, 1);
  EXPECT_EQ(ordinates(g.get()), (std::vector<double>{5, 6}));
  // The shape has z only while the layer has both, so the missing measure is filled with 0. has_z
  // and has_m keep describing the shape: has_m stays 0 even though the gtype names a measure.
  Geom z = export_shape(point(9, 5, 6, {7}), 1, 1, 1);
  EXPECT_EQ(z->gtype, 4401);
  EXPECT_EQ(ordinates(z.get()), (std::vector<double>{5, 6, 7, 0.0}));
  EXPECT_EQ(z->point_z, 7);
  EXPECT_EQ(z->has_z, 1);
  EXPECT_EQ(z->has_m, 0);
}

TEST(SdoExport, NilShapes) {
  // A nil shape is nothing but a type word of 0.
  Bytes nil = {0, 0, 0, 0};
  Geom g = export_shape(nil, 1, 0);
  EXPECT_EQ(g->gtype, 3000);
  EXPECT_EQ(g->element_count, 0);
  int rs, ds;
  // The last argument, 1, asks for the marker form: a point gtype with an extra element of etype 0
  // and a 1 for each dimension, instead of a record without elements.
  Geom e(ExportToSDOGeometry(0, nil.data(), 4, 1, 0, 0, 0, 1, -1, 0, 0, 0, &rs, &ds, 1));
  EXPECT_EQ(e->gtype, 3001);
  EXPECT_EQ(triplets(e.get()), (std::vector<int32_t>{1, 0, 998, 1, 1, 1}));
  EXPECT_EQ(ordinates(e.get()), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(e->ordinate_count, 1);
}

TEST(SdoExport, Multipoint) {
  Geom g = export_shape(multipoint(20, {1, 2, 3, 4}, {5, 6}), 1, 0);
  EXPECT_EQ(g->gtype, 3005);
  EXPECT_EQ(triplets(g.get()), (std::vector<int32_t>{1, 1, 2}));
  // The buffer keeps z in a section of its own after the x, y pairs, and the record wants it
  // beside each point: (1, 2) with 5, then (3, 4) with 6.
  EXPECT_EQ(ordinates(g.get()), (std::vector<double>{1, 2, 5, 3, 4, 6}));
  /* a 2-D multipoint into a z layer: every point still gets three values */
  Geom flat = export_shape(multipoint(8, {1, 2, 3, 4}), 1, 0);
  EXPECT_EQ(ordinates(flat.get()), (std::vector<double>{1, 2, 0, 3, 4, 0}));
}

TEST(SdoExport, RingsOrientedTheSdoWay) {
  // Buffer outer rings run clockwise and SDO ones counter-clockwise, so the points come out
  // turned, with etype 1003 for an outer ring.
  Geom cw = export_shape(multipart(5, {0}, kClockwiseSquare));
  EXPECT_EQ(cw->gtype, 2003);
  EXPECT_EQ(triplets(cw.get()), (std::vector<int32_t>{1, 1003, 1}));
  EXPECT_EQ(ordinates(cw.get()), kCounterSquare);
  Geom ccw = export_shape(multipart(5, {0}, kCounterSquare));
  // Etype follows from the ring's direction alone: a counter-clockwise ring becomes a hole (2003)
  // even when no outer ring comes before it.
  EXPECT_EQ(triplets(ccw.get()), (std::vector<int32_t>{1, 2003, 1}));
  std::vector<double> two = kClockwiseSquare;
  for (double v : {5, 5, 5, 6, 6, 6, 6, 5, 5, 5}) two.push_back(v);
  Geom multi = export_shape(multipart(5, {0, 5}, two));
  EXPECT_EQ(multi->gtype, 2007);
  // Offsets are 1-based and count ordinates, not points: the first ring fills 5 * 2 = 10 values,
  // so the second starts at 11.
  EXPECT_EQ(triplets(multi.get()), (std::vector<int32_t>{1, 1003, 1, 11, 1003, 1}));
}

TEST(SdoExport, ArcsInCompoundElements) {
  /* one arc between the only two points: a plain arc element */
  Bytes one = multipart(50 | SDO_SHAPE_CURVE_FLAG, {0}, {1, 0, -1, 0}, {}, {},
                        {{0, 1, 0, 1, VANU_CURVE_INTERIOR | VANU_CURVE_CCW | VANU_CURVE_MINOR}});
  Geom g = export_shape(one);
  EXPECT_EQ(g->gtype, 2002);
  EXPECT_EQ(triplets(g.get()), (std::vector<int32_t>{1, 2, 2}));
  // The interior point (0, 1) moves from the curve record to its place between the two end points.
  EXPECT_EQ(ordinates(g.get()), (std::vector<double>{1, 0, 0, 1, -1, 0}));

  /* straight, arc, straight */
  Bytes mixed = multipart(50 | SDO_SHAPE_CURVE_FLAG, {0}, {0, 0, 1, 0, 3, 0, 4, 0}, {}, {},
                          {{1, 1, 2, 1, VANU_CURVE_INTERIOR | VANU_CURVE_MINOR}});
  g = export_shape(mixed);
  // The header (etype 4) announces three sub-elements, and neighbours share their joining point.
  // The arc starts at ordinate 3, the point (1, 0), and covers (2, 1) and (3, 0). The last
  // straight piece starts at ordinate 7, which is (3, 0) again.
  EXPECT_EQ(triplets(g.get()), (std::vector<int32_t>{1, 4, 3, 1, 2, 1, 3, 2, 2, 7, 2, 1}));
  EXPECT_EQ(ordinates(g.get()), (std::vector<double>{0, 0, 1, 0, 2, 1, 3, 0, 4, 0}));

  /* a clockwise full circle as a polygon part */
  Bytes circle = multipart(51 | SDO_SHAPE_CURVE_FLAG, {0}, {1, 0, 1, 0}, {}, {}, {{0, 1, 0, 0, 0}});
  g = export_shape(circle);
  EXPECT_EQ(g->gtype, 2003);
  // Three points with equal ends cannot describe a full circle, so it is split into two arcs
  // sharing a point: start, quarter, half, three quarters, start, five points or 10 values.
  EXPECT_EQ(triplets(g.get()), (std::vector<int32_t>{1, 1005, 1, 1, 2, 2}));
  std::vector<double> o = ordinates(g.get());
  ASSERT_EQ(o.size(), 10u);
  /* reversed for SDO: start, then the quarter points counter-clockwise */
  const double expect[] = {1, 0, 0, 1, -1, 0, 0, -1, 1, 0};
  // The quarter points are computed from the centre and may miss whole numbers by rounding, so
  // they are compared with a tolerance.
  for (int i = 0; i < 10; i++) EXPECT_NEAR(o[i], expect[i], 1e-12) << i;
}

TEST(SdoExport, DegenerateArcsBecomeStraight) {
  Bytes flat = multipart(50 | SDO_SHAPE_CURVE_FLAG, {0}, {0, 0, 10, 0}, {}, {},
                         {{0, 1, 5, 1e-6, VANU_CURVE_INTERIOR | VANU_CURVE_MINOR}});
  // The interior point lies 1e-6 off the chord of length 10. With tolerance 0 the arc is kept, and
  // with 1e-3 the same arc counts as straight and its element changes from interpretation 2 to 1.
  Geom kept = export_shape(flat, 0, 0, 1, 0);
  EXPECT_EQ(triplets(kept.get()), (std::vector<int32_t>{1, 2, 2}));
  Geom dropped = export_shape(flat, 0, 0, 1, 1e-3);
  EXPECT_EQ(triplets(dropped.get()), (std::vector<int32_t>{1, 2, 1}));
}

TEST(SdoExport, WindowSteps) {
  // This window lies wholly below x = -180 and is reported through the status. The next one only
  // reaches past 180, so its x is cut from 190 to 180 and the status stays 0.
  WindowResult w = export_window(window(-200, 10, -190, 20), 0, 0, 1, 0, -1, 0);
  EXPECT_EQ(w.rect_status, -369);
  w = export_window(window(170, 10, 190, 20), 0, 0, 1, 0, -1, 0);
  EXPECT_EQ(w.rect_status, 0);
  EXPECT_EQ(triplets(w.g.get()), (std::vector<int32_t>{1, 1003, 3}));
  EXPECT_EQ(ordinates(w.g.get()), (std::vector<double>{170, 10, 180, 20}));
  // For a rectangle the count is the number of values, unlike the 1 that a point carries.
  EXPECT_EQ(w.g->ordinate_count, 4);

  Bytes zm = window(0, 0, 2, 3, 15, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0});
  // With target 2 both z and m are dropped, and the window comes out as two corners although the
  // rectangle argument is 0.
  w = export_window(zm, 1, 1, 0, 1, 2, 0);
  EXPECT_EQ(w.g->gtype, 2003);
  EXPECT_EQ(w.dim_status, 2);
  EXPECT_EQ(ordinates(w.g.get()), (std::vector<double>{0, 0, 2, 3}));
  // With target 3 the corners take the given range, -5 and 5, and not the z of 1 that the ring
  // itself carries.
  w = export_window(zm, 1, 1, 0, 1, 3, 0, -5, 5);
  EXPECT_EQ(w.g->gtype, 3003);
  EXPECT_EQ(w.dim_status, 1);
  EXPECT_EQ(ordinates(w.g.get()), (std::vector<double>{0, 0, -5, 2, 3, 5}));

  Bytes z = window(0, 0, 2, 3, 19, {1, 1, 1, 1, 1});
  // The z filter gives the same two corners without any change of dimensions.
  w = export_window(z, 1, 0, 0, 0, -1, 1, -5, 5);
  EXPECT_EQ(w.g->gtype, 3003);
  EXPECT_EQ(ordinates(w.g.get()), (std::vector<double>{0, 0, -5, 2, 3, 5}));
  w = export_window(z, 1, 0, 0, 0, -1, 0);
  EXPECT_EQ(triplets(w.g.get()), (std::vector<int32_t>{1, 1003, 1}))
      << "no step: the polygon as it is";
}

TEST(SdoExport, Exportability) {
  const struct {
    const char *name;
    Bytes shape;
    int ok;
  } cases[] = {
      {"polygon", multipart(5, {0}, kClockwiseSquare), 1},
      {"arc",
       multipart(51 | SDO_SHAPE_CURVE_FLAG, {0}, kClockwiseSquare, {}, {},
                 {{1, 1, 0.5, 1.5, 0x80}}),
       1},
      {"other curve kind",
       multipart(51 | SDO_SHAPE_CURVE_FLAG, {0}, kClockwiseSquare, {}, {}, {{1, 4, 0, 0, 0}}), 0},
      {"multipatch", multipart(32, {0}, kClockwiseSquare), 0},
      {"not exportable", Bytes{0xC1, 0xBD, 0xF0, 0xFF}, 0},
      {"truncated", Bytes{5, 0, 0, 0, 1}, 0},
  };
  for (const auto &c : cases) {
    // Starts at a value that is neither result, so a reason left unwritten would show in both
    // outcomes.
    int reason = -1;
    EXPECT_EQ(CanExportToSDOGeometry(c.shape.data(), (int32_t)c.shape.size(), &reason), c.ok)
        << c.name;
    EXPECT_EQ(reason, c.ok ? 0 : 1) << c.name;
  }
  // The export itself agrees with the check and returns null.
  EXPECT_FALSE(export_shape(multipart(32, {0}, kClockwiseSquare)))
      << "multipatches have no SDO form";
}

TEST(SdoExport, PointIdsFollowTheirTurnedPoints) {
  // A clockwise (outer) ring with ids 10..14: the record holds the ring
  // counter-clockwise, so every id must still sit beside its own point.
  Bytes b = multipart(5 | SDO_SHAPE_ID_FLAG, {0}, kClockwiseSquare);
  // The ids form the last section of the buffer, one 32-bit word a point, and have to be appended
  // in point order.
  for (uint32_t id : {10u, 11u, 12u, 13u, 14u}) put32(b, id);
  Geom g = export_shape(b);
  ASSERT_TRUE(g);
  ASSERT_NE(g->point_ids, nullptr);
  std::vector<double> ord = ordinates(g.get());
  ASSERT_EQ(ord.size(), 10u);
  for (int k = 0; k < 5; k++) {
    // The ids were given out as 10 plus the index. Record point 1 is (1, 0), so its id has to be
    // 13, for buffer point 3. The first and last points coincide, so either of 10 and 14 passes
    // there.
    int orig = g->point_ids[k] - 10;  // the point's index in the buffer
    // The index is used to read the square, so an id outside 10 to 14 must stop the test.
    ASSERT_TRUE(orig >= 0 && orig < 5) << k;
    EXPECT_EQ(ord[2 * k], kClockwiseSquare[2 * orig]) << k;
    EXPECT_EQ(ord[2 * k + 1], kClockwiseSquare[2 * orig + 1]) << k;
  }
}

TEST(SdoExport, NamedNilAndPointExportsAgreeWithTheDispatch) {
  Bytes nil = {0, 0, 0, 0};
  const struct {
    int lz, lm, gtype;
  } layers[] = {{0, 0, 2000}, {1, 0, 3000}, {0, 1, 3000}, {1, 1, 4000}};
  // These entry points take no lrs flag, so a layer with z and m gives 4000 without a measure
  // digit.
  for (const auto &l : layers) {
    Geom plain(ExportToNil(nil.data(), 4, l.lz, l.lm));
    EXPECT_EQ(plain->gtype, l.gtype);
    EXPECT_EQ(plain->element_count, 0);
    Geom marker(ExportToEtype0Nil(nil.data(), 4, l.lz, l.lm));
    // The marker is written as a point, which adds 1 to the plain nil gtype.
    EXPECT_EQ(marker->gtype, l.gtype + 1);
    EXPECT_EQ(triplets(marker.get()), (std::vector<int32_t>{1, 0, 998, 1, 1, 1}));
    EXPECT_EQ(marker->point_x, 1.0);
  }
  Bytes pt = point(9, 5, 6, {7});
  Geom p(ExportToSDOPoint(pt.data(), (int32_t)pt.size(), 1, 0, 0));
  Geom whole = export_shape(pt, 1, 0, 0);
  EXPECT_EQ(p->gtype, whole->gtype);
  EXPECT_EQ(ordinates(p.get()), ordinates(whole.get()));
  EXPECT_EQ(ExportToSDOPoint(nil.data(), 4, 0, 0, 0), nullptr) << "not a point";
  // The buffer is 28 bytes long, a type word and three doubles, so 10 bytes end inside x.
  EXPECT_EQ(ExportToSDOPoint(pt.data(), 10, 0, 0, 0), nullptr) << "truncated";
}

/* A ring's third and fourth values are written with its x and y, or slot
 * by slot after them: every ring comes out as the same points, turned ring by ring,
 * exported as a line (written point by point), whatever the shape's and
 * the layer's z and measures; NaN and -0.0 kept to the bit. */
TEST(SdoExport, TurnedRingValuesAgreeWithThePointWriter) {
  const double nz = -0.0, nan = std::numeric_limits<double>::quiet_NaN();
  struct Rings {
    std::vector<double> xy, z, m;
    int32_t hole; /* the hole's first point */
  };
  // A clockwise outer ring and a counter-clockwise hole: of five and four
  // points, and of twelve and nine (long enough for the ring walk's pairs,
  // an odd and an even number of terms).
  Rings small{{0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 1, 1, 2, 1, 1, 2, 1, 1},
              {1, nz, 3, nan, 1, 6, 7, 8, 6},
              {nan, 2, nz, 4, nan, 0, 7, 5, 0},
              5};
  Rings large{{0, 0, 0, 3, 0, 6, 0, 9, 3, 9, 6, 9, 9, 9, 9, 6, 9, 3, 9, 0, 5,
               0, 0, 0, 1, 1, 2, 1, 3, 1, 4, 1, 4, 2, 4, 3, 2, 3, 1, 2, 1, 1},
              {},
              {},
              12};
  // NaN and -0.0 fall at different indexes in z and m, so mixed-up columns would show: at k = 11,
  // z is NaN and m is -0.0. The outer ring's first and closing points also carry different values.
  for (int k = 0; k < 21; k++) {
    large.z.push_back(k % 4 == 3 ? nan : k % 5 == 1 ? nz : k + 1);
    large.m.push_back(k % 6 == 2 ? nan : k % 7 == 4 ? nz : 30 - k);
  }
  for (const Rings &r : {small, large}) {
    const std::vector<double> &xy = r.xy, &z = r.z, &m = r.m;
    int32_t n = (int32_t)z.size(), hole = r.hole;
    std::vector<double> txy, tz, tm;  // turned ring by ring for the line
    for (int32_t ring : {0, 1}) {
      int32_t b = ring == 0 ? 0 : hole, e = ring == 0 ? hole : n;
      // Walks back within one ring only. The rings keep their order and lengths, so the part
      // starts {0, hole} hold for the line too.
      for (int32_t k = e - 1; k >= b; k--) {
        txy.insert(txy.end(), {xy[2 * k], xy[2 * k + 1]});
        tz.push_back(z[k]);
        tm.push_back(m[k]);
      }
    }
    struct Shape {
      bool z, m;
      uint32_t polygon, line;
    };
    // Each row pairs the polygon and line type words that have the same z and m sections.
    for (Shape s : {Shape{false, false, 5, 3}, Shape{true, false, 19, 10},
                    Shape{false, true, 25, 23}, Shape{true, true, 15, 13}}) {
      Bytes ring = multipart(s.polygon, {0, hole}, xy, s.z ? z : std::vector<double>{},
                             s.m ? m : std::vector<double>{});
      Bytes line = multipart(s.line, {0, hole}, txy, s.z ? tz : std::vector<double>{},
                             s.m ? tm : std::vector<double>{});
      for (int layer = 0; layer < 8; layer++) {
        // The three low bits of the counter are the three switches, so 5 means z and lrs without
        // m.
        int lz = layer & 1, lm = (layer >> 1) & 1, lrs = (layer >> 2) & 1;
        SCOPED_TRACE(testing::Message() << n << " points, shape z " << s.z << " m " << s.m
                                        << ", layer z " << lz << " m " << lm << " lrs " << lrs);
        Geom a = export_shape(ring, lz, lm, lrs), b = export_shape(line, lz, lm, lrs);
        ASSERT_TRUE(a && b);
        // Dropping the last two digits compares dimensions and measure position only, since a
        // polygon and a line differ in the geometry kind.
        EXPECT_EQ(a->gtype / 100, b->gtype / 100);
        // The hole starts after all the outer ring's values: with hole = 5 and 3 dimensions the
        // offset is 1 + 15 = 16.
        EXPECT_EQ(triplets(a.get()),
                  (std::vector<int32_t>{1, 1003, 1, 1 + hole * (a->gtype / 1000), 2003, 1}));
        std::vector<double> va = ordinates(a.get()), vb = ordinates(b.get());
        ASSERT_EQ(va.size(), vb.size());
        // Compared as bytes because NaN never equals itself and -0.0 == 0.0 would hide a lost
        // sign.
        EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof(double)), 0);
      }
    }
  }
}

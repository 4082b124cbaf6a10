/* Tests of the circular-arc record, envelopes, ring areas and the
 * degenerate-arc filter. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "dbsdo_arc.h"
#include "dbsdo_shape.h"
#include "sdo_test_util.h"

using namespace sdotest;

namespace {

const double kPi = 3.141592653589793;

/* The 24 bytes of a curve record after its start index. */
Bytes curve_tail(double v1, double v2, uint32_t bits, int32_t type = 1) {
  Bytes b;
  put32(b, (uint32_t)type);
  putd(b, v1);
  putd(b, v2);
  put32(b, bits);
  return b;
}

vanuARC from_record(double sx, double sy, double ex, double ey, const Bytes &tail, double tol = 0) {
  vanuARC arc;
  const unsigned char *cur = tail.data();
  vanuArc_Construct(&arc, tol, sx, sy, ex, ey, nullptr, nullptr, nullptr, nullptr, &cur);
  EXPECT_EQ(cur, tail.data() + 24);
  return arc;
}

vanuARC three(double sx, double sy, double ix, double iy, double ex, double ey) {
  vanuPOINT s{sx, sy, 0, 0}, i{ix, iy, 0, 0}, e{ex, ey, 0, 0};
  vanuARC arc;
  vanuArc_ConstructThreePoint(&arc, &s, &i, &e);
  return arc;
}

/* GeneralRingArea of a closed ring with one arc. */
double ring_area(const std::vector<double> &xy, const Curve &curve) {
  Bytes pts;
  for (double v : xy) putd(pts, v);
  Bytes rec;
  put32(rec, (uint32_t)curve.start);
  Bytes tail = curve_tail(curve.v1, curve.v2, curve.bits);
  rec.insert(rec.end(), tail.begin(), tail.end());
  return GeneralRingArea((int32_t)(xy.size() / 2), pts.data(), 0, 0, 1, rec.data());
}

}  // namespace

TEST(SdoArc, ClosedCentreArcIsFullCircle) {
  for (uint32_t bits : {0u, (uint32_t)VANU_CURVE_CCW}) {
    vanuARC arc = from_record(2, 0, 2, 0, curve_tail(0, 0, bits));
    EXPECT_NEAR(std::fabs(arc.end_angle - arc.start_angle), 2 * kPi, 1e-12);
    double area = vanuArc_Area(&arc);
    EXPECT_NEAR(std::fabs(area), kPi * 4, 1e-12);
    EXPECT_EQ(area < 0, bits != 0) << "counter-clockwise arcs have negative area";
    EXPECT_TRUE(vanuArc_IsClosed(&arc));
  }
}

TEST(SdoArc, ThreePointsWithCoincidentEndsGiveDiameterCircle) {
  vanuARC arc = three(0, 0, 2, 0, 0, 0);
  EXPECT_NEAR(arc.cx, 1, 1e-12);
  EXPECT_NEAR(arc.cy, 0, 1e-12);
  EXPECT_NEAR(arc.radius, 1, 1e-12);
  EXPECT_EQ(arc.flags & VANU_ARC_CCW, 0u);
  EXPECT_EQ(arc.flags & VANU_ARC_LINE, 0u);
}

TEST(SdoArc, CollinearPointsGiveLineArc) {
  vanuARC arc = three(0, 0, 1, 1, 2, 2);
  EXPECT_TRUE(arc.flags & VANU_ARC_LINE);
  EXPECT_EQ(vanuArc_Area(&arc), 0.0);
  Envelope4 env{};
  const double s[4] = {0, 0, 0, 0};
  Envelope4_Seed(&env, s);
  vanuArc_UpdateExtent(&arc, &env, 0, 0);
  EXPECT_EQ(env.xmin, 0);
  EXPECT_EQ(env.xmax, 2);
  EXPECT_EQ(env.ymax, 2);
}

TEST(SdoArc, ArcAcrossPiContainsLeftmostPoint) {
  double a0 = 170 * kPi / 180, a1 = -170 * kPi / 180;
  vanuARC arc = from_record(std::cos(a0), std::sin(a0), std::cos(a1), std::sin(a1),
                            curve_tail(0, 0, VANU_CURVE_CCW | VANU_CURVE_MINOR));
  EXPECT_NEAR(arc.end_angle, 190 * kPi / 180, 1e-12);
  EXPECT_TRUE(vanuArc_IsInAngle(&arc, kPi));
  Envelope4 env{};
  const double s[4] = {std::cos(a0), std::sin(a0), 0, 0};
  Envelope4_Seed(&env, s);
  vanuArc_UpdateExtent(&arc, &env, 0, 0);
  EXPECT_NEAR(env.xmin, -1, 1e-15);
  EXPECT_NEAR(env.ymax, std::sin(a0), 1e-15) << "pi/2 is not on the arc";
}

TEST(SdoArc, ZeroToleranceNeverMarksDegenerate) {
  vanuARC arc = from_record(0, 0, 1e-9, 0, curve_tail(5e-10, 1e-12, VANU_CURVE_INTERIOR));
  EXPECT_EQ(arc.flags & VANU_ARC_DEGENERATE, 0u);
  vanuARC flat = from_record(0, 0, 10, 0, curve_tail(5, 1e-6, VANU_CURVE_INTERIOR), 1e-3);
  EXPECT_TRUE(flat.flags & VANU_ARC_LINE) << "an interior point 1e-6 off the chord is flat at 1e-3";
}

TEST(SdoArc, InteriorRecordInterpolatesZ) {
  /* quarter circle from (1,0) to (0,1) counter-clockwise through 45 degrees */
  double r = std::sqrt(0.5);
  Bytes tail = curve_tail(r, r, VANU_CURVE_INTERIOR | VANU_CURVE_CCW | VANU_CURVE_MINOR);
  double sz = 10, ez = 20;
  vanuARC arc;
  const unsigned char *cur = tail.data();
  vanuArc_Construct(&arc, 0, 1, 0, 0, 1, &sz, &ez, nullptr, nullptr, &cur);
  EXPECT_NEAR(arc.interior.z, 15, 1e-12);
  EXPECT_NEAR(arc.radius, 1, 1e-12);
}

TEST(SdoArc, PointAlongFollowsDirection) {
  vanuARC ccw = three(1, 0, 0, 1, -1, 0);
  double x, y;
  vanuArc_GetPointAlong(&ccw, 0.5, &x, &y);
  EXPECT_NEAR(x, 0, 1e-12);
  EXPECT_NEAR(y, 1, 1e-12);
  vanuARC cw = three(1, 0, 0, -1, -1, 0);
  vanuArc_GetPointAlong(&cw, 0.5, &x, &y);
  EXPECT_NEAR(y, -1, 1e-12);
}

TEST(SdoArc, LinearRingAreaPositiveForClockwise) {
  Bytes cw, ccw;
  for (double v : {0, 0, 0, 1, 1, 1, 1, 0, 0, 0}) putd(cw, v);
  for (double v : {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}) putd(ccw, v);
  EXPECT_DOUBLE_EQ(LinearRingArea(5, cw.data()), 1.0);
  EXPECT_DOUBLE_EQ(LinearRingArea(5, ccw.data()), -1.0);
}

/* The export decides a ring's role from its area summed two by two; the
 * answer must be that of the sum in the ring's order for every ring: of
 * every length (the odd term left over), either way round, nearly flat
 * rings far from the origin (where the order of the sum decides the sign,
 * or the sum is zero), and NaN, infinite, huge and subnormal coordinates.
 * Every point is visited once with its own values. */
TEST(SdoArc, RingAreaSignSummedInPairsIsTheRingOrdersSign) {
  std::mt19937_64 rng(14);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<std::vector<double>> rings;
  for (int n = 0; n <= 21; n++) {
    std::vector<double> star, flat;
    for (int k = 0; k < n; k++) {
      double a = 2 * 3.141592653589793 * k / (n ? n : 1), r = 1 + unit(rng) / 4;
      star.push_back(r * std::cos(a)), star.push_back(r * std::sin(a));
    }
    rings.push_back(star);
    std::vector<double> turned;
    for (int k = n - 1; k >= 0; k--)
      turned.push_back(star[2 * k]), turned.push_back(star[2 * k + 1]);
    rings.push_back(turned);
  }
  // Nearly flat rings: points along a line far from the origin with a
  // sideways jitter of a few units in the last place (their sums mostly
  // far from zero against the bound, or exactly zero).
  for (int i = 0; i < 20000; i++) {
    int n = 8 + (int)(rng() % 40);
    double ox = std::ldexp(unit(rng), 20 + (int)(rng() % 30)), oy = std::ldexp(unit(rng), 40);
    double dx = unit(rng), dy = unit(rng), jitter = std::ldexp(1.0, (int)(rng() % 16) - 10);
    std::vector<double> r;
    for (int k = 0; k < n; k++) {
      double t = (k < n / 2 ? k : n - k) + unit(rng) * jitter;
      r.push_back(ox + t * dx), r.push_back(oy + t * dy + (i % 2 ? unit(rng) * jitter : 0));
    }
    rings.push_back(r);
  }
  // Terms B, b, -B from the s-th on, the rest 0: in the ring's order b is
  // lost (B + b rounds to B), summed in pairs it is the whole sum.
  for (int n : {9, 10, 13})
    for (int at = 0; at < 4; at++)
      for (double big : {1e20, -0x1p60, 1e8})
        for (double small : {1.0, -1.0, 0.5}) {
          std::vector<double> r(2 * (size_t)n, 0.0);
          for (int k = at; k < at + 3; k++) r[2 * (size_t)k + 1] = 1;
          r[2 * (size_t)(at + 1)] = big, r[2 * (size_t)(at + 2)] = small;
          rings.push_back(r);
        }
  const double nan = std::numeric_limits<double>::quiet_NaN(),
               inf = std::numeric_limits<double>::infinity();
  for (double odd : {nan, inf, -inf, 1e300, -1e300, 4e-320, 1e-300}) {
    for (int at : {0, 5, 9, 16}) {
      std::vector<double> r = rings[2 * 17];  // 17 points
      r[(size_t)at] = odd;
      rings.push_back(r);
    }
    std::vector<double> tiny;
    for (double v : rings[2 * 12]) tiny.push_back(v * std::fabs(odd) * 1e-10);
    rings.push_back(tiny);
  }
  int positive = 0, zero = 0;
  for (size_t i = 0; i < rings.size(); i++) {
    const std::vector<double> &xy = rings[i];
    Bytes pts;
    for (double v : xy) putd(pts, v);
    int32_t n = (int32_t)(xy.size() / 2);
    double area = dbsdo::S_linear_ring_area(n, pts.data(), [](int32_t, double, double) {});
    std::vector<double> seen(xy.size(), -7.0);
    std::vector<int> visits((size_t)n, 0);
    bool got =
        dbsdo::S_linear_ring_area_positive(n, pts.data(), [&](int32_t k, double x, double y) {
          seen[2 * (size_t)k] = x, seen[2 * (size_t)k + 1] = y;
          visits[(size_t)k]++;
        });
    ASSERT_EQ(got, area > 0) << "ring " << i << " of " << n << " points, area " << area;
    ASSERT_TRUE(xy.empty() || std::memcmp(seen.data(), xy.data(), 8 * xy.size()) == 0)
        << "ring " << i;
    ASSERT_EQ(std::count(visits.begin(), visits.end(), 1), n) << "ring " << i;
    positive += area > 0, zero += area == 0;
  }
  EXPECT_GT(positive, 1000);
  EXPECT_GT(zero, 10);
}

/* Ring areas with arcs against areas worked out by hand: the unit square
 * (clockwise, area 1) with its top edge (0,1)-(1,1) replaced by an arc, and
 * a whole circle. Circular segment of radius R and half-angle t:
 * R^2 (t - sin t cos t). */
TEST(SdoArc, ArcRingAreasMatchHandComputedAreas) {
  struct Case {
    const char *name;
    std::vector<double> xy; /* the ring's points, closed */
    Curve curve;            /* one arc */
    double area;
  };
  const std::vector<double> square = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
  const double d = std::sqrt(0.5) * 0.5;  // centre below the top edge
  const double t = std::acos(d / std::sqrt(0.25 + d * d));
  const double cap = (0.25 + d * d) * (t - std::sin(t) * std::cos(t));
  const Case cases[] = {
      // a half disc of radius 1/2 on top of the square
      {"half disc out of the square", square, {1, 1, 0.5, 1.5, VANU_CURVE_INTERIOR}, 1 + kPi / 8},
      // through (0.5, 0.9): radius 1.3, centre (0.5, 2.2), sagitta 0.1:
      // half-angle atan(5/12), segment 1.69 atan(5/12) - 0.6
      {"shallow bite into the square",
       square,
       {1, 1, 0.5, 0.9, VANU_CURVE_INTERIOR | VANU_CURVE_CCW},
       1 - (1.69 * std::atan2(5.0, 12.0) - 0.6)},
      // centre (0.5, 1 - d), clockwise from (0,1) over the top to (1,1)
      {"cap by centre", square, {1, 1, 0.5, 1 - d, 0}, 1 + cap},
      // radius 5 counter-clockwise: negative
      {"full circle", {5, 0, 5, 0}, {0, 1, 0, 0, VANU_CURVE_CCW}, -25 * kPi},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(ring_area(c.xy, c.curve), c.area, 1e-12 * std::fabs(c.area)) << c.name;
}

/* The ring area with arcs against the same ring densified finely. */
TEST(SdoArc, ArcAreasAgreeWithFineDensification) {
  struct Case {
    const char *name;
    std::vector<double> xy; /* the ring's points, closed */
    Curve curve;            /* one arc */
  };
  double r = std::sqrt(0.5);
  const Case cases[] = {
      {"bulge out of a clockwise square",
       {0, 0, 0, 1, 1, 1, 1, 0, 0, 0},
       {1, 1, 0.5, 1.5, VANU_CURVE_INTERIOR}},
      {"bite into a clockwise square",
       {0, 0, 0, 1, 1, 1, 1, 0, 0, 0},
       {1, 1, 0.5, 0.9, VANU_CURVE_INTERIOR | VANU_CURVE_CCW}},
      {"major arc by centre", {0, 0, 0, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 0.5, 1 - r * 0.5, 0}},
      {"full circle", {5, 0, 5, 0}, {0, 1, 0, 0, VANU_CURVE_CCW}},
  };
  for (const Case &c : cases) {
    int32_t n = (int32_t)(c.xy.size() / 2);
    double area = ring_area(c.xy, c.curve);
    /* fine densification: replace the arc by 200000 chords */
    Bytes tail = curve_tail(c.curve.v1, c.curve.v2, c.curve.bits);
    const unsigned char *cur = tail.data();
    vanuARC arc;
    int32_t k = c.curve.start;
    vanuArc_Construct(&arc, 0, c.xy[2 * k], c.xy[2 * k + 1], c.xy[2 * k + 2], c.xy[2 * k + 3],
                      nullptr, nullptr, nullptr, nullptr, &cur);
    Bytes fine;
    for (int32_t i = 0; i <= k; i++) putd(fine, c.xy[2 * i]), putd(fine, c.xy[2 * i + 1]);
    const int steps = 200000;
    for (int s = 1; s < steps; s++) {
      double x, y;
      vanuArc_GetPointAlong(&arc, (double)s / steps, &x, &y);
      putd(fine, x);
      putd(fine, y);
    }
    for (int32_t i = k + 1; i < n; i++) putd(fine, c.xy[2 * i]), putd(fine, c.xy[2 * i + 1]);
    double expected = LinearRingArea((int32_t)(fine.size() / 16), fine.data());
    EXPECT_NEAR(area, expected, 1e-9 * std::fabs(expected)) << c.name;
  }
}

TEST(SdoArc, StripDegenerateArcs) {
  Bytes pts;
  for (double v : {0, 0, 1, 0, 2, 0, 3, 1}) putd(pts, v);
  auto section = [](std::vector<std::pair<int32_t, uint32_t>> recs) {
    Bytes b;
    put32(b, (uint32_t)recs.size());
    for (auto [start, bits] : recs) {
      put32(b, (uint32_t)start);
      Bytes tail = curve_tail(0.5, 0.5, bits);
      b.insert(b.end(), tail.begin(), tail.end());
    }
    return b;
  };
  Bytes all_bad = section({{0, VANU_CURVE_LINE}, {1, VANU_CURVE_POINT}});
  EXPECT_EQ(StripDegenerateArcs(0, pts.data(), all_bad.data()), 0);
  EXPECT_EQ(get32(all_bad.data()), 0u);
  Bytes mixed = section({{0, VANU_CURVE_LINE}, {1, VANU_CURVE_INTERIOR}, {2, VANU_CURVE_LINE}});
  EXPECT_EQ(StripDegenerateArcs(0, pts.data(), mixed.data()), 1);
  EXPECT_EQ(get32(mixed.data()), 1u);
  EXPECT_EQ(get32(mixed.data() + 4), 1u) << "the kept record moved down";
}

TEST(SdoArc, ExportedArcSegment) {
  Bytes tail = curve_tail(0, 0, VANU_CURVE_CCW | VANU_CURVE_MINOR);
  const unsigned char *cur = tail.data();
  double s[2], i[2];
  EXPECT_EQ(CircularPoly_ArcSegment(1, 0, -1, 0, &cur, s, i), 1.0);
  EXPECT_EQ(cur, tail.data() + 24);
  EXPECT_EQ(s[0], 1.0);
  EXPECT_NEAR(i[0], 0, 1e-12);
  EXPECT_NEAR(i[1], 1, 1e-12);
}

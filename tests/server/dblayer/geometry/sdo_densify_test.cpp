/* Tests of arc densification: step counts, direction, z and m, type words,
 * and malformed buffers. */
#include <gtest/gtest.h>

#include <cmath>

#include "dbsdo_arc.h"
#include "sdo_test_util.h"

using namespace sdotest;

namespace {

// std::cos and std::atan2 work in radians while the cases are written in degrees, so both
// conversions below go through this value.
const double kPi = 3.141592653589793;

// A null result and an empty one are kept apart: some says whether a buffer came back at all, and
// bytes stays empty when none did.
struct Densified {
  Bytes bytes;
  bool some = false;
};

// Copies the returned buffer into a vector and frees it here, so the caller owns nothing. A null
// result passes through std::free harmlessly.
Densified densify(const Bytes &in) {
  int32_t size = 0;
  void *out = DensifyVANUGeometry(in.data(), (int32_t)in.size(), &size);
  Densified d;
  d.some = out != nullptr;
  if (out) d.bytes.assign((unsigned char *)out, (unsigned char *)out + size);
  std::free(out);
  return d;
}

/* A line of one arc from angle a0 to a1 on the unit circle (centre record). */
Bytes arc_line(double a0_deg, double a1_deg, uint32_t bits) {
  double a0 = a0_deg * kPi / 180, a1 = a1_deg * kPi / 180;
  // One part of two points with one curve record: start index 0, kind 1, then (0, 0) as the centre
  // because the callers' bits leave out VANU_CURVE_INTERIOR.
  return multipart(50 | SDO_SHAPE_CURVE_FLAG, {0},
                   {std::cos(a0), std::sin(a0), std::cos(a1), std::sin(a1)}, {}, {},
                   {{0, 1, 0, 0, bits}});
}

// The point count follows the type word (4 bytes), the envelope (32) and the part count (4).
int32_t npoints(const Bytes &b) { return (int32_t)get32(b.data() + 40); }

// Reads point i after the 44-byte header and one 4-byte start per part. The angle is taken about
// the origin and lies between -180 and 180, so it fits only arcs of the unit circle that stay in
// that range.
double angle_of(const Bytes &b, int32_t i) {
  int32_t nparts = (int32_t)get32(b.data() + 36);
  const unsigned char *p = b.data() + 44 + 4 * nparts + 16 * i;
  return std::atan2(getd(p + 8), getd(p)) * 180 / kPi;
}

}  // namespace

/* The angles of the points written for one arc, end point included. */
TEST(SdoDensify, ArcPointAngles) {
  // The step is at most 2 degrees with at least 3 steps, and the last inner point is left out so
  // that the final chord spans two steps. For 90 degrees that is 45 steps: points at 0, 2, ...,
  // 86, then 90, which makes 45 points. For 3 degrees it is 0, 1, 3.
  const struct {
    const char *name;
    double a0, a1;
    uint32_t bits;
    std::vector<double> head; /* the first angles */
    std::vector<double> tail; /* the last angles, the end point last */
    int32_t points;
  } cases[] = {
      {"90 degrees: 44 points every 2 degrees, then the end",
       0,
       90,
       VANU_CURVE_CCW | VANU_CURVE_MINOR,
       {0, 2, 4},
       {84, 86, 90},
       45},
      {"3 degrees: 3 steps of 1, the last chord two of them",
       0,
       3,
       VANU_CURVE_CCW | VANU_CURVE_MINOR,
       {0, 1},
       {1, 3},
       3},
      {"0.5 degrees: still 3 steps",
       0,
       0.5,
       VANU_CURVE_CCW | VANU_CURVE_MINOR,
       {0, 0.5 / 3},
       {0.5 / 3, 0.5},
       3},
      {"91 degrees: 45 steps of 91/45",
       0,
       91,
       VANU_CURVE_CCW | VANU_CURVE_MINOR,
       {0, 91.0 / 45},
       {91 - 2 * 91.0 / 45, 91},
       45},
      {"clockwise steps down", 0, -90, VANU_CURVE_MINOR, {0, -2, -4}, {-86, -90}, 45},
  };
  for (const auto &c : cases) {
    Densified d = densify(arc_line(c.a0, c.a1, c.bits));
    ASSERT_TRUE(d.some) << c.name;
    EXPECT_EQ(get32(d.bytes.data()), 50u)
        << c.name << ": without z and m the low byte stays, no flags";
    // The angles below are read by index, so a wrong count has to stop the test first.
    ASSERT_EQ(npoints(d.bytes), c.points) << c.name;
    for (size_t i = 0; i < c.head.size(); i++)
      EXPECT_NEAR(angle_of(d.bytes, (int32_t)i), c.head[i], 1e-9) << c.name << " at " << i;
    for (size_t i = 0; i < c.tail.size(); i++) {
      // Tail entries are counted back from the end: with 45 points and three entries they are
      // points 42, 43 and 44, at 84, 86 and 90 degrees.
      int32_t at = c.points - (int32_t)c.tail.size() + (int32_t)i;
      EXPECT_NEAR(angle_of(d.bytes, at), c.tail[i], 1e-9) << c.name << " at " << at;
    }
  }
}

TEST(SdoDensify, LineArcEmitsOnlyItsStart) {
  Bytes in = multipart(50 | SDO_SHAPE_CURVE_FLAG, {0}, {0, 0, 2, 0, 3, 0}, {}, {},
                       {{0, 1, 1, 0, VANU_CURVE_LINE | VANU_CURVE_INTERIOR}});
  Densified d = densify(in);
  // Three points go in and three come out: the start of the line segment, then (2, 0) and (3, 0).
  // The interior point (1, 0) would have made a fourth.
  EXPECT_EQ(npoints(d.bytes), 3);
}

TEST(SdoDensify, NothingToDensify) {
  EXPECT_FALSE(densify(multipart(3, {0}, {0, 0, 1, 1})).some) << "no curve flag";
  EXPECT_FALSE(densify(point(1 | SDO_SHAPE_CURVE_FLAG, 1, 2)).some) << "a point";
  Bytes flagged = multipart(50 | SDO_SHAPE_CURVE_FLAG, {0}, {0, 0, 1, 1}, {}, {}, {}, true);
  Densified d = densify(flagged);
  ASSERT_TRUE(d.some) << "curve count 0: a copy without the curve section";
  // An empty curve section is just its 4-byte count, so only that word disappears.
  EXPECT_EQ(d.bytes.size(), flagged.size() - 4);
}

TEST(SdoDensify, PolygonWithZAndMKeepsRangesAndEnvelope) {
  /* a clockwise ring whose top edge is an arc bulging up */
  std::vector<double> xy = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
  Bytes in =
      multipart(51 | SDO_SHAPE_CURVE_FLAG | SDO_SHAPE_Z_FLAG | SDO_SHAPE_M_FLAG, {0}, xy,
                {1, 2, 3, 4, 1}, {10, 20, 30, 40, 10}, {{1, 1, 0.5, 1.5, VANU_CURVE_INTERIOR}});
  Densified d = densify(in);
  ASSERT_TRUE(d.some);
  EXPECT_EQ(get32(d.bytes.data()), 15u);
  // The four envelope doubles sit in bytes 4 to 35, right after the type word.
  for (int i = 0; i < 32; i++)
    EXPECT_EQ(d.bytes[4 + i], in[4 + i]) << "envelope copied, not recomputed";
  int32_t n = npoints(d.bytes);
  EXPECT_GT(n, 5);
  // z begins after the header (44), one part start (4) and 16 bytes a point. It holds a range of
  // two doubles, then n values, and the m section behind it has the same layout.
  const unsigned char *z = d.bytes.data() + 48 + 16 * n;
  ASSERT_EQ(d.bytes.size(), 48u + 16 * n + 2 * (16 + 8 * (size_t)n));
  EXPECT_EQ(getd(z), 1);
  EXPECT_EQ(getd(z + 8), 4);
  // Points 0 and 1 are the ring's own corners, so index 2 is the first point on the arc. Its z is
  // 2.5, midway between the 2 and 3 of the arc's ends.
  EXPECT_EQ(getd(z + 16 + 8 * 2), 2.5) << "points on the arc take the interior point's z";
  const unsigned char *m = z + 16 + 8 * n;
  EXPECT_EQ(getd(m + 16 + 8 * (n - 1)), 10);
}

TEST(SdoDensify, FullCircleAddsAtMost180Points) {
  // Start and end are the same point, so the sweep cannot come from the chord and has to be a
  // whole turn: 360 degrees in steps of 2 is 180 steps.
  Bytes in = multipart(51 | SDO_SHAPE_CURVE_FLAG, {0}, {1, 0, 1, 0}, {}, {},
                       {{0, 1, 0, 0, VANU_CURVE_CCW}});
  Densified d = densify(in);
  ASSERT_TRUE(d.some);
  int32_t n = npoints(d.bytes);
  EXPECT_GE(n, 180);
  EXPECT_LE(n, 181);
  EXPECT_EQ(d.bytes.size(), 48u + 16 * n);
}

TEST(SdoDensify, MalformedBuffersGiveNothing) {
  Bytes good = arc_line(0, 90, VANU_CURVE_CCW | VANU_CURVE_MINOR);
  // Offsets into a buffer of one part and two points: part start at 44, points at 48, curve count
  // at 80, the curve's start index at 84. The huge counts no longer fit 32 bits once multiplied by
  // the size of a point or a curve record, so a wrapped size check would let them through.
  const struct {
    const char *name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"curve starts at the last point", 44 + 4 + 32 + 4, 1},
      {"huge point count", 40, 0x7fffffff},
      {"negative part count", 36, 0xffffffff},
      {"part start past the points", 44, 5},
      {"huge curve count", 44 + 4 + 32, 0x10000000},
  };
  for (const auto &c : cases) {
    // Each case damages a fresh copy, so a rejection can be put down to that one field.
    Bytes bad = good;
    std::memcpy(bad.data() + c.at, &c.value, 4);
    EXPECT_FALSE(densify(bad).some) << c.name;
  }
  // Every proper prefix is tried, from the empty buffer up to one byte short of the whole.
  for (size_t cut = 0; cut < good.size(); cut++) {
    Bytes shorter(good.begin(), good.begin() + cut);
    EXPECT_FALSE(densify(shorter).some) << "truncated at " << cut;
  }
}

/* The shape buffer's one-pass loader against the general one. The same
 * bytes read by the trusted reader (one pass) and the fully checked reader
 * (the general path, which polygons of several rings take) give the same
 * record; lines and multipoints match the scalar conversion value for value
 * and the record's own recomputed envelope and measures; bad rings and cut
 * buffers are refused with the general path's status. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kvr_internal.h"
#include "kvr_test_util.h"

namespace {

using kvrtest::ExpectSameShape;
using kvrtest::MakeCoordRef;
using kvrtest::MakeShape;
using Bytes = std::vector<unsigned char>;

const double NaN = std::nan("");

/* One buffer's contents: polygon rings as the buffer holds them (outer
 * clockwise). */
struct Raw {
  char kind;  // 'M' multipoint, 'L' line, 'A' polygon
  std::vector<int32_t> parts;
  std::vector<KvrShapePoint> xy;
  std::vector<double> z, m;
  std::vector<int32_t> ids;
};

struct NamedRaw {
  const char *name;
  Raw raw;
};

struct Out {
  Bytes b;
  bool little;
  void u32(uint32_t v) {
    for (int k = 0; k < 4; k++)
      b.push_back(static_cast<unsigned char>(v >> (8 * (little ? k : 3 - k))));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; k++)
      b.push_back(static_cast<unsigned char>(u >> (8 * (little ? k : 7 - k))));
  }
};

/* The general type codes with flags, so any mix of sections is said. */
Bytes Encode(const Raw &r, bool little) {
  Out o{{}, little};
  uint32_t bt = r.kind == 'M'   ? KVR_BT_GENERAL_MULTIPOINT
                : r.kind == 'L' ? KVR_BT_GENERAL_POLYLINE
                                : KVR_BT_GENERAL_POLYGON;
  o.u32(bt | (r.z.empty() ? 0 : KVR_BF_Z) | (r.m.empty() ? 0 : KVR_BF_M) |
        (r.ids.empty() ? 0 : KVR_BF_IDS));
  for (int i = 0; i < 4; i++) o.f64(0);  // envelope: the readers recompute it
  if (r.kind != 'M') o.i32(static_cast<int32_t>(r.parts.size()));
  o.i32(static_cast<int32_t>(r.xy.size()));
  for (int32_t p : r.parts) o.i32(p);
  for (const KvrShapePoint &p : r.xy) o.f64(p.x), o.f64(p.y);
  for (const std::vector<double> *v : {&r.z, &r.m}) {
    if (v->empty()) continue;
    o.f64(0), o.f64(0);
    for (double d : *v) o.f64(d);
  }
  for (int32_t id : r.ids) o.i32(id);
  return o.b;
}

int Read(KvrShape s, const Bytes &b, bool little, bool trusted) {
  int order = little ? KVR_LITTLE_ENDIAN : KVR_BIG_ENDIAN;
  int32_t n = static_cast<int32_t>(b.size());
  return trusted ? KvrShapePolygonFromTrustedBinary(s, b.data(), n, order)
                 : KvrShapeFromBinaryByteOrder(s, b.data(), n, order, KVR_BINARY_KEEP_INVALID);
}

/* The record's area and length (system units), computed first where the
 * load left them to be computed when asked for. */
void Measure(KvrShape s) {
  double area = 0, len = 0;
  ASSERT_EQ(KvrShapeGetArea(s, &area), KVR_SUCCESS);
  ASSERT_EQ(KvrShapeGetLength(s, &len), KVR_SUCCESS);
}

/* Area, length and envelope as stored (or as the record gives them, for
 * those a load leaves to be computed) equal what the record recomputes. */
void ExpectStoredMeasures(KvrShape s) {
  Measure(s);
  auto c = MakeShape(s->coordref);
  ASSERT_EQ(KvrShapeDuplicate(s, c.get()), KVR_SUCCESS);
  ASSERT_EQ(KvrsNvelop(c.get()), KVR_SUCCESS);
  KvrsShapeSetAreaFlag(c.get(), 0);
  KvrsShapeSetLengthFlag(c.get(), 0);
  double area = 0, len = 0;
  ASSERT_EQ(KvrShapeGetArea(c.get(), &area), KVR_SUCCESS);
  ASSERT_EQ(KvrShapeGetLength(c.get(), &len), KVR_SUCCESS);
  ExpectSameShape(s, c.get());
  EXPECT_EQ(s->area, c->area);  // recomputed, in system units
  EXPECT_EQ(s->len, c->len);
}

std::vector<double> Seq(size_t n, double base, double step) {
  std::vector<double> v;
  for (size_t i = 0; i < n; i++) v.push_back(base + step * static_cast<double>(i));
  return v;
}

/* Past 2^51 system units at 1e6 units a coordinate: the one-pass
 * conversion's rounding trick stops there. */
constexpr double kPast51 = 2251799813.685248;

/* Polygons of two or more rings, every ring well formed (outer clockwise,
 * holes counter-clockwise), so the checked and the trusted reader agree. */
std::vector<NamedRaw> PolygonCases() {
  // clockwise square at (x, y), side d; far second polygon
  auto square = [](double x, double y, double d) {
    return std::vector<KvrShapePoint>{{x, y}, {x, y + d}, {x + d, y + d}, {x + d, y}, {x, y}};
  };
  auto join = [](std::vector<KvrShapePoint> a, const std::vector<KvrShapePoint> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<KvrShapePoint> far = square(100, 100, 5);
  std::vector<KvrShapePoint> repeats = {{0, 0},   {0, 0},  {0, 10}, {10, 10}, {10, 10},
                                        {10, 10}, {10, 0}, {0, 0},  {0, 0}};
  std::vector<KvrShapePoint> hole = {{2, 2}, {6, 4}, {6, 4}, {2, 6}, {2, 2}};  // counter-clockwise
  double b = kPast51;
  std::vector<KvrShapePoint> big = {{b - 1, b - 1},
                                    {b - 1, b + 3.2500001},
                                    {b + 1e3 + 0.7, b + 2.4999996},
                                    {4e9 + 0.123456, b - 0.5000004},
                                    {b - 1, b - 1}};
  std::vector<KvrShapePoint> bigger = square(9e9, 9e9, 7.0000003);  // near 2^53
  return {
      {"plain_zm",
       {'A', {0, 5}, join(square(0, 0, 10), far), Seq(10, 1.25, 1), Seq(10, -3, 0.5), {}}},
      {"repeated_points", {'A', {0, 9}, join(repeats, far), Seq(14, 0, 1), Seq(14, 7, 1), {}}},
      {"repeated_in_hole", {'A', {0, 5}, join(square(0, 0, 10), hole), {}, Seq(10, 0, 0.25), {}}},
      {"nan_z_and_m",
       {'A',
        {0, 5},
        join(square(0, 0, 10), far),
        {NaN, 1, 2, NaN, NaN, 5, 6, NaN, 8, 9},
        std::vector<double>(10, NaN),
        {}}},
      {"all_z_nan",
       {'A', {0, 5}, join(square(0, 0, 10), far), std::vector<double>(10, NaN), {}, {}}},
      {"z_only_nan_either_lane",
       {'A', {0, 5}, join(square(0, 0, 10), far), {NaN, -5, 2, 30, NaN, 5, NaN, 7, 8, 9}, {}, {}}},
      {"m_only_hole",
       {'A', {0, 5}, join(square(0, 0, 10), hole), {}, {1, NaN, 50, 4, -7, 6, 7, NaN, 9, 6}, {}}},
      {"past_2_51",
       {'A',
        {0, 5},
        join(big, bigger),
        Seq(10, kPast51 - 2, 0.7500001),
        Seq(10, -kPast51, -1e3),
        {}}},
      {"ids",
       {'A',
        {0, 5, 10},
        join(join(square(0, 0, 10), hole), far),
        {},
        {},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -11, 12, 13, 14, 15}}},
  };
}

TEST(KvrLoadPaths, TrustedPolygonsMatchTheCheckedPath) {
  auto c = MakeCoordRef(0, 1e6);
  for (const auto &[name, raw] : PolygonCases()) {
    for (bool little : {true, false}) {
      SCOPED_TRACE(std::string(name) + (little ? " le" : " be"));
      Bytes b = Encode(raw, little);
      auto fast = MakeShape(c.get()), full = MakeShape(c.get());
      ASSERT_EQ(Read(fast.get(), b, little, true), KVR_SUCCESS);
      ASSERT_EQ(Read(full.get(), b, little, false), KVR_SUCCESS);
      ExpectSameShape(fast.get(), full.get());
      Measure(fast.get());
      Measure(full.get());
      EXPECT_EQ(fast->area, full->area);
      EXPECT_EQ(fast->len, full->len);
      ExpectStoredMeasures(fast.get());
    }
  }
}

/* Polygons of one ring kvr_plainly_simple_polygon takes: triangles,
 * squares and stars of 6 to 200 vertices, each both ways round, some with
 * z, m or ids, some far from the origin (near 2^53 system units) or below
 * it. */
std::vector<std::pair<std::string, Raw>> OneRingCases() {
  auto star = [](int n, double cx, double cy, double r) {
    std::vector<KvrShapePoint> xy;
    for (int i = 0; i <= n; i++) {
      double a = 6.283185307179586 * (i % n) / n, ri = (i % 2 ? 0.4 : 1.0) * r;
      xy.push_back({std::round((cx + ri * std::cos(a)) * 1000) / 1000,
                    std::round((cy + ri * std::sin(a)) * 1000) / 1000});
    }
    return xy;
  };
  auto turned = [](std::vector<KvrShapePoint> v) { return std::vector(v.rbegin(), v.rend()); };
  std::vector<KvrShapePoint> triangle = {{0, 0}, {0, 3.5}, {2.25, 1}, {0, 0}};  // clockwise
  std::vector<KvrShapePoint> square = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
  std::vector<std::pair<std::string, Raw>> cases = {
      {"triangle_cw", {'A', {0}, triangle, {}, {}, {}}},
      {"triangle_ccw", {'A', {0}, turned(triangle), {}, {}, {}}},
      {"square_cw_zm", {'A', {0}, square, Seq(5, 1.25, 1), Seq(5, -3, 0.5), {}}},
      {"square_ccw_ids", {'A', {0}, turned(square), {}, {}, {1, 2, 3, 4, 5}}},
      {"square_ccw_nan_z", {'A', {0}, turned(square), {NaN, 1, NaN, 3, NaN}, {}, {}}},
      {"far_square", {'A', {0}, turned(star(4, 8e9, 8e9 + 0.5, 3.0000001)), {}, {}, {}}},
      {"below_origin", {'A', {0}, star(12, -1e4, -2e4 - 0.25, 99.9999), {}, {}, {}}},
  };
  for (int n : {6, 10, 12, 22, 38, 200}) {
    std::vector<KvrShapePoint> ccw = star(n, 1000 + n, 2000, 40 + n);
    std::string name = "star_" + std::to_string(n);
    size_t k = ccw.size();
    cases.push_back({name + "_ccw", {'A', {0}, ccw, {}, {}, {}}});
    cases.push_back(
        {name + "_cw_zm", {'A', {0}, turned(ccw), Seq(k, 7, 0.25), Seq(k, 0, -1.5), {}}});
  }
  return cases;
}

/* A polygon of one plainly simple ring is verified without looking for its
 * rings: the record comes out as the general normalisation makes it, point
 * for point, with the same envelope, ranges and area, and the same length
 * when asked for (left unmeasured till then). */
TEST(KvrLoadPaths, OneSimpleRingVerifiedAsTheGeneralNormalisationMakesIt) {
  auto c = MakeCoordRef(0, 1e6);
  int turned = 0, kept = 0;
  for (const auto &[name, raw] : OneRingCases()) {
    SCOPED_TRACE(name);
    Bytes b = Encode(raw, true);
    auto loaded = MakeShape(c.get()), fast = MakeShape(c.get()), general = MakeShape(c.get());
    ASSERT_EQ(Read(loaded.get(), b, true, true), KVR_SUCCESS);  // rings as they come
    ASSERT_TRUE(kvr_plainly_simple_polygon(loaded.get()));
    // A stale envelope and ranges: verification finds them from the points.
    loaded->minx = loaded->miny = loaded->maxx = loaded->maxy = 7;
    loaded->minz = loaded->maxz = loaded->minm = loaded->maxm = 7;
    ASSERT_EQ(KvrShapeDuplicate(loaded.get(), fast.get()), KVR_SUCCESS);
    ASSERT_EQ(KvrShapeDuplicate(loaded.get(), general.get()), KVR_SUCCESS);
    ASSERT_EQ(KvrsShapeVerify(fast.get()), KVR_SUCCESS);
    kvr_normalise_rings(general.get());
    ExpectSameShape(fast.get(), general.get());
    EXPECT_EQ(fast->area, general->area);
    const int measured = KVR_SHAPE_AREA_VALID | KVR_SHAPE_LENGTH_VALID;
    EXPECT_EQ(fast->flags & measured, KVR_SHAPE_AREA_VALID);
    EXPECT_EQ(general->flags & measured, measured);
    double fast_len = 0, general_len = 0;
    ASSERT_EQ(KvrShapeGetLength(fast.get(), &fast_len), KVR_SUCCESS);
    ASSERT_EQ(KvrShapeGetLength(general.get(), &general_len), KVR_SUCCESS);
    EXPECT_EQ(fast_len, general_len);
    EXPECT_EQ(fast->len, general->len);  // measured on asking
    EXPECT_TRUE(fast->flags & KVR_SHAPE_VERIFIED);
    size_t bytes = static_cast<size_t>(loaded->numofpts) * sizeof(KvrsIntPoint);
    (std::memcmp(fast->points, loaded->points, bytes) == 0 ? kept : turned)++;
  }
  EXPECT_GT(turned, 0);
  EXPECT_GT(kept, 0);
}

/* A ring's point moved past the precision range (either axis, either
 * side) fails verification, before the single-ring path, and leaves the
 * record as it was. */
TEST(KvrLoadPaths, OneRingPastTheRangeIsRefused) {
  auto c = MakeCoordRef(0, 1e6);
  const int64_t past = kvr_max_system(c.get()) + 1;
  const struct {
    const char *name;
    int32_t point;
    bool y;
    int64_t value;
  } cases[] = {{"x_high", 1, false, past},
               {"x_low", 2, false, -past},
               {"y_high", 3, true, past},
               {"y_low", 1, true, -past}};
  std::vector<KvrShapePoint> square = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Bytes b = Encode(Raw{'A', {0}, square, {}, {}, {}}, true);
    auto s = MakeShape(c.get());
    ASSERT_EQ(Read(s.get(), b, true, true), KVR_SUCCESS);
    (k.y ? s->points[k.point].y : s->points[k.point].x) = k.value;
    auto before = MakeShape(c.get());
    ASSERT_EQ(KvrShapeDuplicate(s.get(), before.get()), KVR_SUCCESS);
    EXPECT_EQ(KvrsShapeVerify(s.get()), KVR_COORD_OUT_OF_BOUNDS);
    ExpectSameShape(s.get(), before.get());
    EXPECT_FALSE(s->flags & KVR_SHAPE_VERIFIED);
  }
}

/* Whether one ring is plainly simple, for rings of few edges (every pair
 * of edges tested straight) and of more (the sweep): simple rings, convex
 * and notched, and rings whose edges cross or whose vertex touches an edge
 * that is not its neighbour, which verification then refuses as GEOS
 * finds them. */
TEST(KvrLoadPaths, PlainlySimpleRingsOfFewEdgesAndOfMore) {
  struct Case {
    const char *name;
    std::vector<KvrShapePoint> ring;
    bool simple;
  };
  const Case cases[] = {
      {"triangle", {{0, 0}, {0, 3.5}, {2.25, 1}, {0, 0}}, true},
      {"square", {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, true},
      {"bowtie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}}, false},
      {"bowtie_other_way", {{0, 0}, {0, 10}, {10, 0}, {10, 10}, {0, 0}}, false},
      {"square_turned", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, true},
      {"kite", {{0, 0}, {-3, 4}, {0, 12}, {3, 4}, {0, 0}}, true},
      {"dart", {{0, 0}, {5, 2}, {10, 0}, {5, 10}, {0, 0}}, true},
      {"dart_tip_across", {{0, 0}, {5, -2}, {10, 0}, {5, 10}, {0, 0}}, true},
      {"quad_vertex_on_far_edge", {{0, 0}, {10, 0}, {5, 0}, {5, 10}, {0, 0}}, false},
      {"vertex_on_edge", {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {5, 10}, {0, 0}}, false},
      {"notched_8",
       {{0, 0}, {0, 10}, {4, 10}, {4, 6}, {6, 6}, {6, 10}, {10, 10}, {10, 0}, {0, 0}},
       true},
      {"crossing_8",
       {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, -5}, {4, -5}, {4, 10}, {0, 10}, {0, 0}},
       false},
      {"zigzag_9",
       {{0, 0}, {0, 10}, {3, 12}, {6, 10}, {9, 12}, {12, 10}, {12, 0}, {8, -2}, {4, -2}, {0, 0}},
       true},
      {"crossing_9",
       {{0, 0}, {0, 10}, {3, 12}, {6, 10}, {9, 12}, {12, 10}, {12, 0}, {4, -2}, {8, -2}, {0, 0}},
       false},
  };
  auto c = MakeCoordRef(0, 1e6);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Bytes b = Encode({'A', {0}, k.ring, {}, {}, {}}, true);
    auto loaded = MakeShape(c.get());
    ASSERT_EQ(Read(loaded.get(), b, true, true), KVR_SUCCESS);
    EXPECT_EQ(kvr_plainly_simple_polygon(loaded.get()), k.simple);
    auto verified = MakeShape(c.get());
    ASSERT_EQ(KvrShapeDuplicate(loaded.get(), verified.get()), KVR_SUCCESS);
    const int rc = KvrsShapeVerify(verified.get());
    if (k.simple)
      EXPECT_EQ(rc, KVR_SUCCESS);
    else
      EXPECT_TRUE(rc == KVR_SELF_INTERSECTING || rc == KVR_INVALID_RING) << rc;
  }
}

/* Lines and multipoints: every value as the scalar conversion gives it. */
void ExpectScalarValues(KvrShape s, const Raw &r) {
  KvrCoordRef c = s->coordref;
  ASSERT_EQ(s->numofpts, static_cast<int32_t>(r.xy.size()));
  for (size_t i = 0; i < r.xy.size(); i++) {
    int64_t x = 0, y = 0, z = 0, m = 0;
    ASSERT_EQ(KvrsValueToSystem(c->falsex, c->xyunits, r.xy[i].x, &x), KVR_SUCCESS);
    ASSERT_EQ(KvrsValueToSystem(c->falsey, c->xyunits, r.xy[i].y, &y), KVR_SUCCESS);
    EXPECT_EQ(s->points[i].x, x) << i;
    EXPECT_EQ(s->points[i].y, y) << i;
    if (!r.z.empty()) {
      ASSERT_EQ(KvrsValueToSystem(c->falsez, c->zunits, r.z[i], &z), KVR_SUCCESS);
      EXPECT_EQ(s->zvalues[i], z) << i;
    }
    if (!r.m.empty()) {
      ASSERT_EQ(KvrsValueToSystem(c->falsem, c->munits, r.m[i], &m), KVR_SUCCESS);
      EXPECT_EQ(s->mvalues[i], m) << i;
    }
    if (!r.ids.empty()) {
      EXPECT_EQ(s->point_ids[i], r.ids[i]) << i;
    }
  }
}

TEST(KvrLoadPaths, LinesAndMultipointsMatchTheScalarConversion) {
  double b = kPast51;
  std::vector<KvrShapePoint> big = {
      {b - 0.9999996, 1}, {b + 0.5000001, b}, {8.9e9 + 0.3, -b - 7.5}, {b, b}};
  std::vector<KvrShapePoint> small = {{0, 0}, {0, 0}, {1.5, -2.25}, {1.5, -2.25}, {3, 4}};
  const NamedRaw cases[] = {
      {"line_repeats_kept", {'L', {0}, small, Seq(5, 0, 1), {NaN, 1, NaN, 3, 4}, {}}},
      {"line_past_2_51", {'L', {0, 2}, big, Seq(4, b, 1.0000002), {NaN, NaN, -b, b}, {}}},
      {"multipoint_nan_zm",
       {'M', {}, small, {NaN, NaN, 1, NaN, 2}, std::vector<double>(5, NaN), {5, 4, 3, 2, 1}}},
      {"multipoint_past_2_51", {'M', {}, big, {}, Seq(4, -b, -3.3), {}}},
      {"multipoint_one", {'M', {}, {{b + 9, -b - 9}}, {NaN}, {}, {7}}},
      // one value a point: converted two points at a time, an odd last
      // alone, "no value" in either lane
      {"line_z_only_odd", {'L', {0}, small, {0.25, NaN, 2, 3.5, NaN}, {}, {}}},
      {"line_m_only_even", {'L', {0, 2}, big, {}, {NaN, -b, 1.5, NaN}, {}}},
      {"multipoint_m_only_odd", {'M', {}, small, {}, {1, NaN, NaN, 4, 5.5}, {}}},
  };
  auto c = MakeCoordRef(0, 1e6);
  for (const auto &[name, raw] : cases) {
    Bytes le = Encode(raw, true), be = Encode(raw, false);
    auto a = MakeShape(c.get()), z = MakeShape(c.get());
    SCOPED_TRACE(name);
    ASSERT_EQ(Read(a.get(), le, true, false), KVR_SUCCESS);
    ASSERT_EQ(Read(z.get(), be, false, false), KVR_SUCCESS);
    ExpectScalarValues(a.get(), raw);
    ExpectSameShape(a.get(), z.get());
    Measure(a.get());
    Measure(z.get());
    EXPECT_EQ(a->len, z->len);
    ExpectStoredMeasures(a.get());
  }
}

/* Rings the record cannot hold as they are: the status is the general
 * path's whichever reader, byte order or ring position. */
TEST(KvrLoadPaths, BadRingsRefusedAsBefore) {
  const struct {
    const char *name;
    std::vector<KvrShapePoint> ring;
    int full, trusted;
  } cases[] = {
      {"open", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, KVR_RING_NOT_CLOSED, KVR_SUCCESS},
      {"open_with_repeat",
       {{0, 0}, {0, 10}, {0, 10}, {10, 10}, {10, 0}},
       KVR_RING_NOT_CLOSED,
       KVR_SUCCESS},
      {"through_start_early",
       {{0, 0}, {0, 10}, {0, 0}, {10, 10}, {10, 0}, {0, 0}},
       KVR_INVALID_RING,
       KVR_INVALID_RING},
      {"through_start_after_repeat",
       {{0, 0}, {0, 10}, {0, 10}, {0, 0}, {10, 0}, {0, 0}},
       KVR_INVALID_RING,
       KVR_INVALID_RING},
      // Rings are turned round on loading: an open ring starts at the
      // buffer's last point, and only a visit of that one is refused.
      {"open_through_start",
       {{10, 0}, {10, 10}, {0, 0}, {0, 10}, {0, 0}},
       KVR_RING_NOT_CLOSED,
       KVR_INVALID_RING},
      {"open_through_buffer_start",
       {{0, 0}, {0, 10}, {0, 0}, {10, 10}, {10, 0}},
       KVR_RING_NOT_CLOSED,
       KVR_SUCCESS},
      {"too_few_after_repeats",
       {{0, 0}, {0, 0}, {0, 10}, {0, 10}, {0, 0}},
       KVR_INVALID_RING,
       KVR_INVALID_RING},
      {"three_points", {{0, 0}, {0, 10}, {0, 0}}, KVR_INVALID_NUM_POINTS, KVR_INVALID_NUM_POINTS},
  };
  std::vector<KvrShapePoint> good = {{100, 100}, {100, 105}, {105, 105}, {105, 100}, {100, 100}};
  auto c = MakeCoordRef(0, 1e6);
  for (const auto &k : cases) {
    for (int layout = 0; layout < 3; layout++) {  // alone, first of two, second of two
      Raw r{'A', {0}, k.ring, {}, {}, {}};
      if (layout > 0) {
        r.xy = layout == 1 ? k.ring : good;
        const auto &tail = layout == 1 ? good : k.ring;
        r.xy.insert(r.xy.end(), tail.begin(), tail.end());
        r.parts = {0, static_cast<int32_t>((layout == 1 ? k.ring : good).size())};
      }
      r.z = Seq(r.xy.size(), 0, 1);
      for (bool little : {true, false}) {
        SCOPED_TRACE(std::string(k.name) + " layout " + std::to_string(layout) +
                     (little ? " le" : " be"));
        Bytes b = Encode(r, little);
        auto s = MakeShape(c.get());
        EXPECT_EQ(Read(s.get(), b, little, false), k.full);
        if (k.full != KVR_SUCCESS) {
          EXPECT_EQ(s->entity, KVR_ENTITY_NIL);
        }
        // A trusted open ring followed by another would merge with it in
        // the record (rings end at their closure): only alone is it sound.
        if (k.trusted == KVR_SUCCESS && layout != 0) continue;
        EXPECT_EQ(Read(s.get(), b, little, true), k.trusted);
        if (k.trusted != KVR_SUCCESS) {
          EXPECT_EQ(s->entity, KVR_ENTITY_NIL);
        } else {
          ExpectStoredMeasures(s.get());
        }
      }
    }
  }
}

/* Every cut and one byte too many: refused before any section is read in
 * place (own allocations, so ASan sees an over-read). */
TEST(KvrLoadPaths, CutBuffersRefusedByBothReaders) {
  auto polys = PolygonCases();
  const Raw *raws[] = {&polys[1].raw, &polys[6].raw};
  Raw line{'L',          {0, 2},         {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
           {1, 2, 3, 4}, {NaN, 1, 2, 3}, {9, 8, 7, 6}};
  Raw mp{'M', {}, {{0, 0}, {1, 1}}, {}, {1, 2}, {3, 4}};
  auto c = MakeCoordRef(0, 1e6);
  for (const Raw *r :
       {raws[0], raws[1], static_cast<const Raw *>(&line), static_cast<const Raw *>(&mp)}) {
    for (bool little : {true, false}) {
      Bytes b = Encode(*r, little);
      for (size_t n = 0; n <= b.size() + 1; n++) {
        if (n == b.size()) continue;
        Bytes cut(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size())));
        if (n > b.size()) cut.push_back(0);
        auto s = MakeShape(c.get());
        SCOPED_TRACE(std::string(1, r->kind) + (little ? " le " : " be ") + std::to_string(n));
        EXPECT_EQ(Read(s.get(), cut, little, false), KVR_MALFORMED_BINARY);
        if (r->kind == 'A') {
          EXPECT_EQ(Read(s.get(), cut, little, true), KVR_MALFORMED_BINARY);
        }
      }
    }
  }
}

/* Polygons handed over as their points (KvrShapePolygonFromTrustedRings)
 * against the buffer of type 5 holding the same points: the same status
 * and record, loaded and then verified, for good polygons, bad rings,
 * crossing edges, coordinates past the bounds or below the precision, a
 * NaN, empty rings and counts no buffer could hold. */
TEST(KvrLoadPaths, RingsInPlaceReadAsTheirBuffer) {
  std::vector<std::pair<std::string, Raw>> cases;
  for (const auto &[name, raw] : PolygonCases())
    cases.push_back({name, Raw{'A', raw.parts, raw.xy, {}, {}, {}}});
  for (const auto &[name, raw] : OneRingCases())
    cases.push_back({name, Raw{'A', raw.parts, raw.xy, {}, {}, {}}});
  std::vector<KvrShapePoint> square = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
  std::vector<KvrShapePoint> ccw(square.rbegin(), square.rend());
  auto ring = [&](std::vector<KvrShapePoint> v) { return Raw{'A', {0}, std::move(v), {}, {}, {}}; };
  auto joined = [](std::vector<KvrShapePoint> a, const std::vector<KvrShapePoint> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  cases.push_back({"counter_clockwise", ring(ccw)});
  cases.push_back({"bowtie", ring({{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}})});
  cases.push_back({"open", ring({{0, 0}, {0, 10}, {10, 10}, {10, 0}})});
  cases.push_back({"three_points", ring({{0, 0}, {0, 10}, {0, 0}})});
  cases.push_back({"through_start", ring({{0, 0}, {0, 10}, {0, 0}, {10, 10}, {10, 0}, {0, 0}})});
  cases.push_back({"past_the_bounds", ring({{0, 0}, {0, 1e300}, {10, 10}, {10, 0}, {0, 0}})});
  cases.push_back({"below_precision",
                   ring({{1e-300, 0}, {0, 1e-12}, {2e-300, 3e-300}, {1e-9, 0}, {1e-300, 0}})});
  cases.push_back({"nan", ring({{0, 0}, {0, NaN}, {10, 10}, {10, 0}, {0, 0}})});
  cases.push_back(
      {"hole_outside", Raw{'A',
                           {0, 5},
                           joined(square, {{20, 20}, {30, 20}, {30, 30}, {20, 30}, {20, 20}}),
                           {},
                           {},
                           {}}});
  cases.push_back(
      {"empty_ring_between", Raw{'A',
                                 {0, 5, 5},
                                 joined(square, {{20, 20}, {20, 30}, {30, 30}, {30, 20}, {20, 20}}),
                                 {},
                                 {},
                                 {}}});
  cases.push_back({"rings_without_points", Raw{'A', {0}, {}, {}, {}, {}}});
  cases.push_back({"points_without_rings", Raw{'A', {}, square, {}, {}, {}}});
  cases.push_back({"nothing", Raw{'A', {}, {}, {}, {}, {}}});
  auto c = MakeCoordRef(0, 1e6);
  for (const auto &[name, raw] : cases) {
    SCOPED_TRACE(name);
    Bytes b = Encode(raw, true);
    auto buffered = MakeShape(c.get()), in_place = MakeShape(c.get());
    const int expected = Read(buffered.get(), b, true, true);
    const auto n = static_cast<int32_t>(raw.xy.size()), p = static_cast<int32_t>(raw.parts.size());
    ASSERT_EQ(KvrShapePolygonFromTrustedRings(in_place.get(),
                                              reinterpret_cast<const double *>(raw.xy.data()), n, p,
                                              raw.parts.data()),
              expected);
    ExpectSameShape(in_place.get(), buffered.get());
    EXPECT_EQ(in_place->flags, buffered->flags);
    if (expected != KVR_SUCCESS) continue;
    EXPECT_EQ(KvrsShapeVerify(in_place.get()), KvrsShapeVerify(buffered.get()));
    ExpectSameShape(in_place.get(), buffered.get());
    EXPECT_EQ(in_place->flags, buffered->flags);
    Measure(in_place.get());
    Measure(buffered.get());
    EXPECT_EQ(in_place->area, buffered->area);
    EXPECT_EQ(in_place->len, buffered->len);
  }
  // Counts and pointers no buffer holds.
  auto s = MakeShape(c.get());
  const int32_t start = 0;
  const double *xy = reinterpret_cast<const double *>(square.data());
  EXPECT_EQ(KvrShapePolygonFromTrustedRings(s.get(), xy, -1, 1, &start), KVR_MALFORMED_BINARY);
  EXPECT_EQ(KvrShapePolygonFromTrustedRings(s.get(), xy, 5, -1, &start), KVR_MALFORMED_BINARY);
  EXPECT_EQ(KvrShapePolygonFromTrustedRings(s.get(), nullptr, 5, 1, &start), KVR_MALFORMED_BINARY);
  EXPECT_EQ(KvrShapePolygonFromTrustedRings(s.get(), xy, 5, 1, nullptr), KVR_MALFORMED_BINARY);
  EXPECT_EQ(s->entity, KVR_ENTITY_NIL);
  EXPECT_EQ(KvrShapePolygonFromTrustedRings(nullptr, xy, 5, 1, &start), KVR_NULL_POINTER);
}

/* A coordinate that is not finite, wherever it lies in a line, a point
 * set or a ring and in either lane, is never taken by the one-pass loader:
 * it declines and the general path refuses the shape, leaving it nil. Next
 * to them, finite points as near the bounds, which it takes. */
TEST(KvrLoadPaths, NonFiniteCoordinatesLeftToTheGeneralPath) {
  const double inf = HUGE_VAL, near = kPast51 * 0.999;
  const std::vector<KvrShapePoint> ring = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
  const struct {
    KvrKind kind;
    const char *name;
  } kinds[] = {
      {KvrKind::Line, "line"}, {KvrKind::MultiPoint, "multipoint"}, {KvrKind::Polygon, "polygon"}};
  const struct {
    const char *name;
    double a, b;  // put in at two points (b: NaN to leave that point alone)
  } bad[] = {{"nan", NaN, NaN},
             {"plus_infinity", inf, NaN},
             {"minus_infinity", -inf, NaN},
             {"both_infinities", inf, -inf}};
  auto c = MakeCoordRef(0, 1e6);
  for (const auto &k : kinds)
    for (const auto &v : bad)
      for (size_t at = 0; at < ring.size(); at++)
        for (int lane = 0; lane < 2; lane++) {
          SCOPED_TRACE(std::string(k.name) + " " + v.name + " at " + std::to_string(at) +
                       (lane ? " y" : " x"));
          KvrFlat f;
          f.kind = k.kind;
          f.pts = ring;
          if (k.kind != KvrKind::MultiPoint) f.paths = {0};
          (lane ? f.pts[at].y : f.pts[at].x) = v.a;
          if (!std::isnan(v.b)) (lane ? f.pts[(at + 2) % 5].y : f.pts[(at + 2) % 5].x) = v.b;
          auto s = MakeShape(c.get());
          EXPECT_EQ(kvr_load_direct(s.get(), f, KvrLoadCheck::Full), KVR_LOAD_DECLINED);
          EXPECT_EQ(s->entity, KVR_ENTITY_NIL);
          EXPECT_NE(kvr_load_flat(s.get(), f, KvrLoadCheck::Full, false), KVR_SUCCESS);
          EXPECT_EQ(s->entity, KVR_ENTITY_NIL);
        }
  for (const auto &k : kinds) {
    SCOPED_TRACE(std::string(k.name) + " near the bounds");
    KvrFlat f;
    f.kind = k.kind;
    f.pts = {{-near, -near}, {-near, near}, {near, near}, {near, -near}, {-near, -near}};
    if (k.kind != KvrKind::MultiPoint) f.paths = {0};
    auto s = MakeShape(c.get());
    ASSERT_EQ(kvr_load_direct(s.get(), f, KvrLoadCheck::Full), KVR_SUCCESS);
    int64_t lo = 0, hi = 0;  // the scalar conversion of the corners
    ASSERT_EQ(KvrsValueToSystem(c->falsex, c->xyunits, -near, &lo), KVR_SUCCESS);
    ASSERT_EQ(KvrsValueToSystem(c->falsex, c->xyunits, near, &hi), KVR_SUCCESS);
    EXPECT_EQ(s->minx, lo);
    EXPECT_EQ(s->miny, lo);
    EXPECT_EQ(s->maxx, hi);
    EXPECT_EQ(s->maxy, hi);
  }
}

/* Both loaders take a record's entity from one mapping: the nil form is the
 * nil shape (as the binary and WKB readers and writers take it), never an
 * area. */
TEST(KvrLoadPaths, EntityOfEachForm) {
  struct Case {
    const char *name;
    KvrKind kind;
    bool multi;
    int32_t nparts;
    int16_t entity;
  };
  const Case cases[] = {
      {"nil", KvrKind::Nil, false, 0, KVR_ENTITY_NIL},
      {"nil read as multi", KvrKind::Nil, true, 0, KVR_ENTITY_NIL},
      {"point", KvrKind::Point, false, 1, KVR_ENTITY_POINT},
      {"multipoint of one", KvrKind::MultiPoint, false, 1, KVR_ENTITY_MULTIPOINT},
      {"line", KvrKind::Line, false, 1, KVR_ENTITY_SIMPLE_LINE},
      {"line read as multi", KvrKind::Line, true, 1, KVR_ENTITY_MULTISIMPLE_LINE},
      {"line of two parts", KvrKind::Line, false, 2, KVR_ENTITY_MULTISIMPLE_LINE},
      {"polygon", KvrKind::Polygon, false, 1, KVR_ENTITY_AREA},
      {"polygon of two parts", KvrKind::Polygon, false, 2, KVR_ENTITY_MULTIAREA},
  };
  for (const Case &c : cases) {
    KvrFlat f;
    f.kind = c.kind;
    f.multi = c.multi;
    EXPECT_EQ(kvr_flat_entity(f, c.nparts), c.entity) << c.name;
  }
  // The one-pass loader leaves the nil form to the general path, which
  // gives the nil shape.
  auto cr = MakeCoordRef(0, 1e6);
  auto s = MakeShape(cr.get());
  KvrFlat nil;
  EXPECT_EQ(kvr_load_direct(s.get(), nil, KvrLoadCheck::Trusted), KVR_LOAD_DECLINED);
  EXPECT_EQ(kvr_load_flat(s.get(), nil, KvrLoadCheck::Full, false), KVR_SUCCESS);
  EXPECT_EQ(s->entity, KVR_ENTITY_NIL);
  EXPECT_EQ(s->numofpts, 0);
}

}  // namespace

/* Relations of the shape library, checked against GEOS's own predicates on
 * a table of point, line and polygon pairs; the envelope test; masks and
 * relation patterns. */
#include <geos_c.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "kvr_test_util.h"

namespace {

using kvrtest::Build;
using kvrtest::Geom;
using kvrtest::MakeCoordRef;
using kvrtest::MakeShape;
using kvrtest::ShapePtr;

// Turns a test geometry into the WKT that GEOS parses, so both libraries judge the same numbers. A
// line becomes a MULTILINESTRING even with one path. The rings of a polygon go into a single
// POLYGON, where the first is the shell and the rest are holes, so two separate polygons cannot be
// written this way.
std::string Wkt(const Geom &g) {
  auto xy = [&](size_t i) { return std::to_string(g.pts[i].x) + " " + std::to_string(g.pts[i].y); };
  auto path = [&](size_t b, size_t e) {
    std::string s = "(";
    for (size_t i = b; i < e; i++) s += (i > b ? "," : "") + xy(i);
    return s + ")";
  };
  // End of part r: the start of the next part, or the end of the points for the last one. With
  // parts {0, 5} and ten points, ring 0 spans 0 to 5 and ring 1 spans 5 to 10.
  auto end = [&](size_t r) {
    return r + 1 < g.parts.size() ? static_cast<size_t>(g.parts[r + 1]) : g.pts.size();
  };
  if (g.kind == 'P') return "POINT(" + xy(0) + ")";
  std::string s;
  if (g.kind == 'M') {
    for (size_t i = 0; i < g.pts.size(); i++) s += (i ? "," : "") + std::string("(") + xy(i) + ")";
    return "MULTIPOINT(" + s + ")";
  }
  for (size_t r = 0; r < g.parts.size(); r++) s += (r ? "," : "") + path(g.parts[r], end(r));
  return g.kind == 'L' ? "MULTILINESTRING(" + s + ")" : "POLYGON(" + s + ")";
}

// In the comparison, a becomes the filter shape of the spec and b the shape tested against it.
struct Pair {
  const char *name;
  Geom a, b;
};

// Must stay above kPairs, which copies it: objects at namespace scope in one source file are
// initialised in the order they are defined.
const Geom kSquare{'A', {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {0}};

const Pair kPairs[] = {
    {"point_equal", {'P', {{1, 1}}, {}}, {'P', {{1, 1}}, {}}},
    {"point_disjoint", {'P', {{1, 1}}, {}}, {'P', {{2, 1}}, {}}},
    {"point_within_square", kSquare, {'P', {{1, 1}}, {}}},
    {"point_on_square_edge", kSquare, {'P', {{4, 2}}, {}}},
    {"point_outside_square", kSquare, {'P', {{5, 5}}, {}}},
    {"multipoint_half_in", kSquare, {'M', {{1, 1}, {9, 9}}, {}}},
    {"line_crosses_square", kSquare, {'L', {{-1, 2}, {5, 2}}, {0}}},
    {"line_inside_square", kSquare, {'L', {{1, 1}, {3, 3}}, {0}}},
    {"line_along_edge", kSquare, {'L', {{0, 0}, {4, 0}}, {0}}},
    {"line_touches_corner", kSquare, {'L', {{4, 4}, {6, 6}}, {0}}},
    {"lines_cross", {'L', {{0, 0}, {4, 4}}, {0}}, {'L', {{0, 4}, {4, 0}}, {0}}},
    {"lines_overlap", {'L', {{0, 0}, {4, 0}}, {0}}, {'L', {{2, 0}, {6, 0}}, {0}}},
    {"lines_touch_at_end", {'L', {{0, 0}, {4, 0}}, {0}}, {'L', {{4, 0}, {4, 3}}, {0}}},
    {"squares_disjoint", kSquare, {'A', {{5, 5}, {6, 5}, {6, 6}, {5, 6}, {5, 5}}, {0}}},
    {"squares_share_edge", kSquare, {'A', {{4, 0}, {8, 0}, {8, 4}, {4, 4}, {4, 0}}, {0}}},
    {"squares_overlap", kSquare, {'A', {{2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}}, {0}}},
    {"square_contains_small", kSquare, {'A', {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}, {0}}},
    {"small_within_square", {'A', {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}, {0}}, kSquare},
    {"squares_equal", kSquare, {'A', {{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}}, {0}}},
    {"point_in_hole",
     {'A',
      {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}},
      {0, 5}},
     {'P', {{2, 2}}, {}}},
};

using GeosPred = char (*)(GEOSContextHandle_t, const GEOSGeometry *, const GEOSGeometry *);

// One search method and the GEOS predicate that must give the same answer.
struct Method {
  int method;
  GeosPred pred;
  bool swap;  // GEOS asked (B, A) instead of (A, B)
};

// The filter is A, but the directed methods speak about B: KVR_SM_WITHIN holds when B lies within
// A. For point_within_square GEOS is therefore asked Within(point, square), which is true, while
// KVR_SM_CONTAINS becomes Contains(point, square), which is false. The symmetric predicates need
// no swap.
const Method kMethods[] = {
    {KVR_SM_INTERSECT, GEOSIntersects_r, false}, {KVR_SM_ANY_INTERACT, GEOSIntersects_r, false},
    {KVR_SM_TOUCH, GEOSTouches_r, false},        {KVR_SM_OVERLAP, GEOSOverlaps_r, false},
    {KVR_SM_CROSS, GEOSCrosses_r, false},        {KVR_SM_WITHIN, GEOSWithin_r, true},
    {KVR_SM_CONTAINS, GEOSContains_r, true},     {KVR_SM_EQUAL, GEOSEquals_r, false},
    {KVR_SM_DISJOINT, GEOSDisjoint_r, false},    {KVR_SM_COVERED_BY, GEOSCoveredBy_r, true},
    {KVR_SM_COVERS, GEOSCovers_r, true},
};

// Gives each test a GEOS context of its own, which the reentrant _r functions need as their first
// argument.
class KvrRelation : public ::testing::Test {
 protected:
  void SetUp() override { h_ = GEOS_init_r(); }
  void TearDown() override { GEOS_finish_r(h_); }
  // The caller owns the result and must destroy it before TearDown ends the context. Text that
  // does not parse gives null.
  GEOSGeometry *Read(const Geom &g) {
    GEOSWKTReader *r = GEOSWKTReader_create_r(h_);
    GEOSGeometry *geom = GEOSWKTReader_read_r(h_, r, Wkt(g).c_str());
    GEOSWKTReader_destroy_r(h_, r);
    return geom;
  }
  GEOSContextHandle_t h_ = nullptr;
};

TEST_F(KvrRelation, AgreesWithGeosOnEveryPairAndMethod) {
  // With origin -100 and 1000 units, a coordinate of -1 is stored as (-1 + 100) * 1000 = 99000.
  auto c = MakeCoordRef(-100, 1000);
  int held = 0;
  for (const Pair &p : kPairs) {
    SCOPED_TRACE(p.name);
    ShapePtr a = MakeShape(c.get()), b = MakeShape(c.get());
    ASSERT_EQ(Build(a.get(), p.a, false, false), KVR_SUCCESS);
    ASSERT_EQ(Build(b.get(), p.b, false, false), KVR_SUCCESS);
    GEOSGeometry *ga = Read(p.a), *gb = Read(p.b);
    ASSERT_NE(ga, nullptr);
    ASSERT_NE(gb, nullptr);
    // One spec serves all the methods of a pair. It starts zeroed, so its buffer is null until a
    // call sets it.
    KvrsFilterSpec spec{};
    spec.shape = a.get();
    for (const Method &m : kMethods) {
      SCOPED_TRACE(m.method);
      // GEOS predicates return 1 for true, 0 for false and 2 for an exception, so an exception
      // counts here as a relation that does not hold.
      bool want = (m.swap ? m.pred(h_, gb, ga) : m.pred(h_, ga, gb)) == 1;
      int32_t mask = 0;
      int rc = KvrsSrchComp(&spec, b.get(), m.method, &mask, nullptr, 1);
      EXPECT_EQ(rc, want ? KVR_SUCCESS : KVR_NOT_RELATED);
      held += want;
      // The mask carries the matrix GEOS computes for (A, B).
      char *mx = GEOSRelate_r(h_, ga, gb);
      EXPECT_EQ(KvrEvaluateRelation(a->entity, b->entity, mask, nullptr, mx), 1);
      GEOSFree_r(h_, mx);
      // An envelope answer never contradicts the shapes.
      KvrsIntEnvelope env{b->minx, b->miny, b->maxx, b->maxy};
      // The box of B is in system units, as stored in the record. An undecided answer passes both
      // checks below; only a definite one can contradict GEOS.
      int e = KvrsEnvSect(&spec, &env, m.method);
      EXPECT_FALSE(e == KVR_ENVSECT_FALSE && want);
      EXPECT_FALSE(e == KVR_ENVSECT_TRUE && !want);
    }
    // The buffer is the caller's to free, once the last method has used the spec. Freeing null is
    // harmless.
    std::free(spec.buffer);
    GEOSGeom_destroy_r(h_, ga);
    GEOSGeom_destroy_r(h_, gb);
  }
  // Twenty pairs times eleven methods give 220 answers, of which more than 60 must be true.
  EXPECT_GT(held, 60);  // the table exercises both answers
}

TEST_F(KvrRelation, EnvelopeTest) {
  // Origin 0 and one unit make stored values equal to coordinates, so the square's box is 0, 0, 4,
  // 4 and the boxes below can be read directly.
  auto c = MakeCoordRef(0, 1);
  auto a = MakeShape(c.get());
  ASSERT_EQ(Build(a.get(), kSquare, false, false), KVR_SUCCESS);
  KvrsFilterSpec spec{};
  spec.shape = a.get();
  // A box sharing only the edge x = 4 still meets the filter. The two ENVP methods ask about boxes
  // alone, so meeting boxes settle them, whereas KVR_SM_INTERSECT stays undecided because the
  // shapes may still miss each other. An unknown method returns its error code in place of an
  // answer.
  const struct {
    const char *name;
    KvrsIntEnvelope env;
    int method, answer;
  } cases[] = {
      {"apart_envp", {5, 5, 6, 6}, KVR_SM_ENVP, KVR_ENVSECT_FALSE},
      {"edge_touch_is_not_apart", {4, 0, 6, 6}, KVR_SM_ENVP, KVR_ENVSECT_TRUE},
      {"meets_envp_by_grid", {1, 1, 9, 9}, KVR_SM_ENVP_BY_GRID, KVR_ENVSECT_TRUE},
      {"meets_intersect", {1, 1, 9, 9}, KVR_SM_INTERSECT, KVR_ENVSECT_UNDECIDED},
      {"apart_disjoint", {5, 5, 6, 6}, KVR_SM_DISJOINT, KVR_ENVSECT_TRUE},
      {"within_needs_inside_box", {1, 1, 9, 9}, KVR_SM_WITHIN, KVR_ENVSECT_FALSE},
      {"within_inside_box", {1, 1, 2, 2}, KVR_SM_WITHIN, KVR_ENVSECT_UNDECIDED},
      {"contains_needs_covering_box", {1, 1, 2, 2}, KVR_SM_CONTAINS, KVR_ENVSECT_FALSE},
      {"bad_method", {1, 1, 2, 2}, 13, KVR_INVALID_METHOD},
  };
  for (const auto &k : cases) EXPECT_EQ(KvrsEnvSect(&spec, &k.env, k.method), k.answer) << k.name;
}

TEST_F(KvrRelation, PatternsMasksAndErrors) {
  auto c = MakeCoordRef(0, 1);
  auto a = MakeShape(c.get()), b = MakeShape(c.get());
  ASSERT_EQ(Build(a.get(), kSquare, false, false), KVR_SUCCESS);
  ASSERT_EQ(Build(b.get(), {'P', {{1, 1}}, {}}, false, false), KVR_SUCCESS);
  KvrsFilterSpec spec{};
  spec.shape = a.get();
  int32_t mask = 0;
  // Fills the mask that the pattern checks below read, so it must run before them.
  ASSERT_EQ(KvrsSrchComp(&spec, b.get(), KVR_SM_RELATE, &mask, nullptr, 0), KVR_SUCCESS);
  char mx[10];
  ASSERT_EQ(KvrShapeRelate(a.get(), b.get(), mx), KVR_SUCCESS);
  // Rows are the interior, boundary and exterior of the square, columns those of the point. The
  // interiors meet in a point (0), a point has no boundary (F), and the rest of the square's
  // interior is an area (2).
  EXPECT_STREQ(mx, "0F2FF1FF2");
  // T accepts any non-empty intersection, so "T*****FF*" fits "0F2FF1FF2". "1********" fails
  // because the interiors meet in dimension 0. Lower case is accepted, but eight characters or an
  // unknown letter are errors, not mismatches.
  const struct {
    const char *pattern;
    int answer;
  } patterns[] = {{"T*****FF*", 1},
                  {"t*****ff*", 1},
                  {"FF*FF****", 0},
                  {"0F2FF1FF2", 1},
                  {"1********", 0},
                  {"T*****FF", KVR_INVALID_RELATION},
                  {"X********", KVR_INVALID_RELATION}};
  for (const auto &p : patterns)
    EXPECT_EQ(KvrEvaluateRelation(KVR_ENTITY_AREA, KVR_ENTITY_POINT, mask, nullptr, p.pattern),
              p.answer)
        << p.pattern;
  // The pattern is well formed, so the refusal comes from the mask, which holds just the envelope
  // flag and no matrix.
  EXPECT_EQ(KvrEvaluateRelation(KVR_ENTITY_AREA, KVR_ENTITY_POINT, KVR_MASK_ENVELOPE_TRUE, nullptr,
                                "T********"),
            KVR_INVALID_RELATION);
  EXPECT_EQ(KvrEvaluateRelation(3, KVR_ENTITY_POINT, mask, nullptr, "T********"),
            KVR_INVALID_ENTITY_TYPE);
  EXPECT_EQ(KvrsSrchComp(&spec, b.get(), 99, &mask, nullptr, 0), KVR_INVALID_METHOD);
  // The point has the same coordinates as b, but from origin 5 it is stored as (1 - 5) * 1 = -4.
  // Stored values of different references cannot be compared, hence an error instead of an answer.
  auto other = MakeCoordRef(5, 1);
  auto far = MakeShape(other.get());
  ASSERT_EQ(Build(far.get(), {'P', {{1, 1}}, {}}, false, false), KVR_SUCCESS);
  EXPECT_EQ(KvrsSrchComp(&spec, far.get(), KVR_SM_INTERSECT, &mask, nullptr, 0),
            KVR_COORDREF_MISMATCH);
  // An empty shape meets nothing, so it is disjoint from the square.
  auto nil = MakeShape(c.get());
  EXPECT_EQ(KvrsSrchComp(&spec, nil.get(), KVR_SM_INTERSECT, &mask, nullptr, 0), KVR_NOT_RELATED);
  EXPECT_EQ(KvrsSrchComp(&spec, nil.get(), KVR_SM_DISJOINT, &mask, nullptr, 0), KVR_SUCCESS);
}

TEST_F(KvrRelation, GridCellOfAHostRecord) {
  // The grid index builds its cell squares as records of its own (system
  // units, no reference) and asks method 6.
  auto c = MakeCoordRef(0, 1);
  auto feature = MakeShape(c.get());
  ASSERT_EQ(Build(feature.get(), {'L', {{0, 0}, {15, 12}}, {0}}, false, false), KVR_SUCCESS);
  KvrsFilterSpec spec{};
  spec.shape = feature.get();
  // The line reaches y = 8 at x = 10 and enters cell (1, 1) at x = 12.5, y = 10. It misses cell
  // (0, 1), although its bounding box overlaps that cell, so boxes alone would give the wrong
  // answer there.
  for (const auto &[cx, cy, related] : {std::tuple{0, 0, true}, {1, 1, true}, {0, 1, false}}) {
    KvrShapeRecord cell{};
    KvrsShapeInit(&cell, nullptr);
    // Room for five points and one part must exist before points and parts are written below.
    ASSERT_EQ(KvrsShapeReserve(&cell, 5, 1, 0, 0), KVR_SUCCESS);
    const int64_t r = 10, x = cx * r, y = cy * r;
    const KvrsIntPoint sq[5] = {{x, y}, {x + r, y}, {x + r, y + r}, {x, y + r}, {x, y}};
    std::memcpy(cell.points, sq, sizeof sq);
    // Filled by hand, without a builder, so the counts, the part offset and the entity all have to
    // be set here.
    cell.numofpts = 5, cell.nparts = 1, cell.parts[0] = 0, cell.entity = KVR_ENTITY_AREA;
    int32_t mask = 0;
    EXPECT_EQ(KvrsSrchComp(&spec, &cell, KVR_SM_ANY_INTERACT, &mask, nullptr, 0),
              related ? KVR_SUCCESS : KVR_NOT_RELATED);
    // The record itself is on the stack; this gives back the arrays reserved for it.
    KvrsShapeRelease(&cell);
  }
}

}  // namespace

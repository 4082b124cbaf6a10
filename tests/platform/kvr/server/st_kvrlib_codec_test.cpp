// The server module's shape codec: well-known text in and out through WKB
// (every kind, Z, M, ZM, EMPTY, both multipoint spellings), malformed text
// and WKB refused with a reason, values whose attributes are those the
// library stores, the kind check of the typed constructors, and the
// numbers and parts the operators read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvr.h"
#include "kvr_wkb.h"
#include "qel_feature.h"
#include "st_kvrlib.h"
#include "st_kvrlib_internal.h"

namespace {

// x/y origin -1000 and 1000 units per coordinate; z and m origin -100.
const StkCref kCref = {-1000, -1000, 1000, -100, 1000, -100, 1000};

// Takes text to WKB and back to text. A failure in either direction is returned as a string with
// its own prefix, so a plain comparison in the table shows both which half failed and why.
std::string S_round_trip(const std::string &text) {
  std::vector<unsigned char> wkb;
  std::string why, back;
  if (!stk::wkt_to_wkb(text.c_str(), &wkb, &why)) return "refused: " + why;
  if (!stk::wkb_to_wkt(wkb.data(), wkb.size(), &back, &why)) return "unreadable: " + why;
  return back;
}

TEST(StkText, EveryKindReadsAndWritesBackInItsOwnForm) {
  // The text read need not be the text written. Without a Z or M word the number of coordinates
  // decides, so "POINT (1 2 3)" comes back as POINT Z and four numbers as ZM. The writer also
  // normalises: bare multipoint members gain parentheses, 1e3 becomes 1000 and nan becomes NaN.
  const struct {
    const char *in, *out;
  } cases[] = {
      {"POINT (1 2)", "POINT (1 2)"},
      {"point(1.5 -2.25)", "POINT (1.5 -2.25)"},
      {"POINT Z (1 2 3)", "POINT Z (1 2 3)"},
      {"POINT (1 2 3)", "POINT Z (1 2 3)"},
      {"POINT M (1 2 4)", "POINT M (1 2 4)"},
      {"POINT ZM (1 2 3 4)", "POINT ZM (1 2 3 4)"},
      {"POINT (1 2 3 4)", "POINT ZM (1 2 3 4)"},
      {"POINT EMPTY", "POINT EMPTY"},
      {"LINESTRING (0 0, 1 1.5, 2 0.25)", "LINESTRING (0 0, 1 1.5, 2 0.25)"},
      {"LINESTRING EMPTY", "LINESTRING EMPTY"},
      {"POLYGON ((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1))",
       "POLYGON ((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1))"},
      {"MULTIPOINT ((0 0), (1 1))", "MULTIPOINT ((0 0), (1 1))"},
      {"MULTIPOINT (0 0, 1 1)", "MULTIPOINT ((0 0), (1 1))"},
      {"MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))", "MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))"},
      {"MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))",
       "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))"},
      {"MULTIPOLYGON EMPTY", "MULTIPOLYGON EMPTY"},
      {"GEOMETRYCOLLECTION (POINT (1 2), LINESTRING (0 0, 1 1))",
       "GEOMETRYCOLLECTION (POINT (1 2), LINESTRING (0 0, 1 1))"},
      {"LINESTRING Z (0 0 1, 1 1 2)", "LINESTRING Z (0 0 1, 1 1 2)"},
      {"MULTIPOINT M ((0 0 5), (1 1 nan))", "MULTIPOINT M ((0 0 5), (1 1 NaN))"},
      {"  POINT(0.1   1e3)  ", "POINT (0.1 1000)"},
  };
  for (const auto &c : cases) EXPECT_EQ(S_round_trip(c.in), c.out) << c.in;
}

TEST(StkText, MalformedTextIsRefusedWithAReason) {
  // The strings break different rules: missing coordinates, open parentheses, text after the end,
  // an unknown word, or points of unequal dimension such as "0 0, 1 1 1". Infinity is refused
  // although the table above accepts nan as a measure, and "nano" shows that a number must end
  // where its word does.
  for (const char *bad : {"", "POINT", "POINT (1)", "POINT (1 2", "POINT (1 2) x", "CIRCLE (1 2)",
                          "LINESTRING (0 0, 1 1 1)", "POINT (1 inf)", "POINT (1 nano)",
                          "POLYGON (0 0, 1 1)", "MULTIPOINT ((0 0), (1 1)"}) {
    std::vector<unsigned char> wkb;
    std::string why;
    EXPECT_FALSE(stk::wkt_to_wkb(bad, &wkb, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
  // Deep nesting stops before the stack does.
  std::string deep;
  // The openings alone are enough: a reader that called itself once per opening would be 200
  // levels deep before it met the end of the text.
  for (int i = 0; i < 200; i++) deep += "GEOMETRYCOLLECTION (";
  std::vector<unsigned char> wkb;
  std::string why;
  EXPECT_FALSE(stk::wkt_to_wkb(deep.c_str(), &wkb, &why));
}

TEST(StkText, TruncatedOrOversizedWkbIsRefused) {
  std::vector<unsigned char> wkb;
  std::string why, text;
  ASSERT_TRUE(stk::wkt_to_wkb("LINESTRING (0 0, 1 1, 2 2)", &wkb, &why));
  // Tries each shorter length, from no bytes at all to one byte missing, so a cut inside the byte
  // order, the type, the count or a coordinate must be noticed.
  for (size_t cut = 0; cut < wkb.size(); cut++)
    EXPECT_FALSE(stk::wkb_to_wkt(wkb.data(), cut, &text, &why)) << cut;
  std::vector<unsigned char> huge = wkb;
  // Bytes 5 to 8 hold the count, after one byte of order and four of type, and four 0xff bytes
  // read the same in either order. Only 48 bytes of points follow, so the count has to be held
  // against the input before it is used as a size.
  huge[5] = huge[6] = huge[7] = huge[8] = 0xff;  // point count 2^32 - 1
  EXPECT_FALSE(stk::wkb_to_wkt(huge.data(), huge.size(), &text, &why));
  // The vector holds a good value again plus one byte: a reader that stopped at the end of the
  // line would accept it, so the whole input must be used up.
  wkb.push_back(0);
  EXPECT_FALSE(stk::wkb_to_wkt(wkb.data(), wkb.size(), &text, &why)) << "trailing byte";
}

// Owns the points that the library allocates. The zeroed base means the destructor sees null, not
// garbage, when a call filled nothing in. Pass it by reference: two copies would free the same
// points.
struct Value : StkValue {
  Value() : StkValue{} {}
  ~Value() { stk_free(points); }
};

// Needs the reference the points were stored with, since they are kept in its system units. The
// library allocates the text, so it is copied into a std::string and released before returning; a
// failure comes back as text beginning with "failed: ".
std::string S_text_of_ref(const StkCref &cref, const StkValue &v) {
  char *text = nullptr;
  char message[STK_MESSAGE_SIZE] = "";
  int rc = stk_value_to_wkt(&cref, v.entity, v.points, v.points_size, &text, message);
  if (rc != 0) return "failed: " + std::string(message);
  std::string out = text;
  stk_free(text);
  return out;
}

std::string S_text_of(const Value &v) { return S_text_of_ref(kCref, v); }

TEST(StkValues, TextMakesTheAttributesTheLibraryStores) {
  char message[STK_MESSAGE_SIZE] = "";
  Value v;
  ASSERT_EQ(stk_value_from_wkt(&kCref, "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", STK_KIND_ANY, &v,
                               message),
            0)
      << message;
  // Entity codes are written as numbers here because they are what a stored row holds: 8 for this
  // polygon, and 4 for the empty point at the end of the test.
  EXPECT_EQ(v.entity, 8);
  // The closing vertex counts, so a square has five points.
  EXPECT_EQ(v.numpts, 5);
  EXPECT_EQ(v.minx, 0);
  EXPECT_EQ(v.maxy, 10);
  EXPECT_EQ(v.area, 100);
  EXPECT_EQ(v.len, 40);
  EXPECT_FALSE(v.has_z);
  EXPECT_FALSE(v.has_m);
  // Separate from has_m: it is true for this shape, which has no M values.
  EXPECT_TRUE(v.has_measures);
  ASSERT_NE(v.points, nullptr);
  EXPECT_EQ(S_text_of(v), "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))");

  Value z;
  ASSERT_EQ(
      stk_value_from_wkt(&kCref, "LINESTRING ZM (0 0 1 5, 3 4 2 6)", STK_KIND_LINE, &z, message), 0)
      << message;
  EXPECT_TRUE(z.has_z && z.has_m);
  EXPECT_EQ(z.minz, 1);
  EXPECT_EQ(z.maxz, 2);
  EXPECT_EQ(z.minm, 5);
  EXPECT_EQ(z.maxm, 6);
  // The length is measured in the plane: x and y differ by 3 and 4, giving 5. Counting the z step
  // of 1 as well would give the square root of 26.
  EXPECT_EQ(z.len, 5);
  EXPECT_EQ(z.area, 0);
  EXPECT_EQ(S_text_of(z), "LINESTRING ZM (0 0 1 5, 3 4 2 6)");

  // Empty shapes keep their kind in the entity code and have no points.
  Value e;
  ASSERT_EQ(stk_value_from_wkt(&kCref, "POINT EMPTY", STK_KIND_ANY, &e, message), 0) << message;
  EXPECT_EQ(e.entity, 4);
  EXPECT_EQ(e.numpts, 0);
  EXPECT_EQ(e.points, nullptr);
  // With no points stored, the kind in the text can come only from the entity code.
  EXPECT_EQ(S_text_of(e), "POINT EMPTY");
}

TEST(StkValues, TypedConstructorsTakeTheirKindOnlyAndBadShapesAreRefused) {
  // The kind must match exactly: a multipoint of one point is not a point, and a single polygon is
  // not taken as a multipolygon. STK_KIND_ANY lifts only that check, so an open ring, a bow tie, a
  // mixed collection or a coordinate outside the reference's range is still refused.
  const struct {
    const char *text;
    int kind, rc;
  } cases[] = {
      {"POINT (1 2)", STK_KIND_POINT, 0},
      {"POINT (1 2)", STK_KIND_LINE, STK_WRONG_KIND},
      {"MULTIPOINT ((1 2))", STK_KIND_POINT, STK_WRONG_KIND},
      {"MULTIPOINT ((1 2))", STK_KIND_MULTIPOINT, 0},
      {"POLYGON ((0 0, 1 0, 1 1, 0 0))", STK_KIND_POLYGON, 0},
      {"POLYGON ((0 0, 1 0, 1 1, 0 0))", STK_KIND_MULTIPOLYGON, STK_WRONG_KIND},
      {"POLYGON ((0 0, 1 0, 1 1, 0 1))", STK_KIND_ANY, STK_INVALID_INPUT},       // not closed
      {"POLYGON ((0 0, 2 2, 2 0, 0 2, 0 0))", STK_KIND_ANY, STK_INVALID_INPUT},  // bow tie
      {"POINT (1e300 0)", STK_KIND_ANY, STK_INVALID_INPUT},  // past the reference's range
      {"GEOMETRYCOLLECTION (POINT (1 2), LINESTRING (0 0, 1 1))", STK_KIND_ANY, STK_INVALID_INPUT},
  };
  for (const auto &c : cases) {
    Value v;
    char message[STK_MESSAGE_SIZE] = "";
    EXPECT_EQ(stk_value_from_wkt(&kCref, c.text, c.kind, &v, message), c.rc)
        << c.text << ": " << message;
    // The caller passes the reason on, so a refusal with an empty message counts as a failure too.
    if (c.rc != 0) {
      EXPECT_NE(message[0], '\0') << c.text;
    }
  }
}

TEST(StkValues, NumbersAndPartsOfAShape) {
  // Which numbers exist depends on the kind: only a point has x and y, z needs a Z value, and a
  // point is neither open nor closed. Such rows want NaN here, which stands for the status
  // STK_NOT_APPLICABLE and not for a returned NaN.
  const struct {
    const char *text;
    int which;
    double want;  // NaN: no such number
  } numbers[] = {
      {"POINT ZM (1 2 3 4)", STK_NUM_X, 1},
      {"POINT ZM (1 2 3 4)", STK_NUM_Y, 2},
      {"POINT ZM (1 2 3 4)", STK_NUM_Z, 3},
      {"POINT ZM (1 2 3 4)", STK_NUM_M, 4},
      {"POINT (1 2)", STK_NUM_Z, NAN},
      {"LINESTRING (0 0, 1 1)", STK_NUM_X, NAN},
      {"LINESTRING (0 0, 1 1)", STK_NUM_DIMENSION, 1},
      {"POLYGON ((0 0, 4 0, 4 4, 0 0), (1 0.5, 3 0.5, 3 2.5, 1 0.5))", STK_NUM_INTERIOR_RINGS, 1},
      {"POLYGON ((0 0, 4 0, 4 4, 0 0))", STK_NUM_DIMENSION, 2},
      {"LINESTRING (0 0, 1 0, 1 1, 0 0)", STK_NUM_IS_CLOSED, 1},
      {"LINESTRING (0 0, 1 0, 1 1, 0 0)", STK_NUM_IS_RING, 1},
      {"LINESTRING (0 0, 1 0, 1 1)", STK_NUM_IS_CLOSED, 0},
      {"LINESTRING (0 0, 2 2, 2 0, 0 2)", STK_NUM_IS_SIMPLE, 0},
      {"MULTIPOINT ((0 0), (1 1), (2 2))", STK_NUM_GEOMETRIES, 3},
      {"POINT (0 0)", STK_NUM_IS_CLOSED, NAN},
  };
  for (const auto &c : numbers) {
    Value v;
    char message[STK_MESSAGE_SIZE] = "";
    ASSERT_EQ(stk_value_from_wkt(&kCref, c.text, STK_KIND_ANY, &v, message), 0) << message;
    // No row wants -1, so an output the call never wrote cannot pass for an answer.
    double got = -1;
    int rc = stk_value_number(&kCref, v.entity, v.points, v.points_size, c.which, &got, message);
    // Tested with isnan because NaN compares unequal even to itself.
    if (std::isnan(c.want)) {
      EXPECT_EQ(rc, STK_NOT_APPLICABLE) << c.text << " " << c.which;
    } else {
      EXPECT_EQ(rc, 0) << c.text << " " << c.which << ": " << message;
      EXPECT_EQ(got, c.want) << c.text << " " << c.which;
    }
  }
  // For the POINT_N and GEOMETRY_N rows arg is a position counted from 1: point 2 of (0 0, 1 0, 5
  // 0) is (1 0), and point 4 does not exist. The other rows pass 0. The results are compared as
  // text, so the vertex a ring starts at and its direction matter here.
  const struct {
    const char *text;
    int which;
    double arg;
    const char *want;  // nullptr: no such part
  } shapes[] = {
      {"POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))", STK_SHAPE_CENTROID, 0, "POINT (2 2)"},
      {"LINESTRING (0 0, 1 0, 5 0)", STK_SHAPE_BOUNDARY, 0, "MULTIPOINT ((0 0), (5 0))"},
      {"LINESTRING (0 0, 1 0, 5 0)", STK_SHAPE_START_POINT, 0, "POINT (0 0)"},
      {"LINESTRING (0 0, 1 0, 5 0)", STK_SHAPE_END_POINT, 0, "POINT (5 0)"},
      {"LINESTRING (0 0, 1 0, 5 0)", STK_SHAPE_POINT_N, 2, "POINT (1 0)"},
      {"LINESTRING (0 0, 1 0, 5 0)", STK_SHAPE_POINT_N, 4, nullptr},
      {"MULTIPOINT ((0 0), (1 1))", STK_SHAPE_GEOMETRY_N, 2, "POINT (1 1)"},
      {"MULTIPOINT ((0 0), (1 1))", STK_SHAPE_GEOMETRY_N, 3, nullptr},
      {"MULTIPOINT ((0 0), (4 0), (0 4), (1 1))", STK_SHAPE_CONVEX_HULL, 0,
       "POLYGON ((0 0, 4 0, 0 4, 0 0))"},
      {"LINESTRING (0 0, 4 4)", STK_SHAPE_ENVELOPE, 0, "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))"},
      {"POINT (0 0)", STK_SHAPE_START_POINT, 0, nullptr},
  };
  for (const auto &c : shapes) {
    Value v, out;
    char message[STK_MESSAGE_SIZE] = "";
    ASSERT_EQ(stk_value_from_wkt(&kCref, c.text, STK_KIND_ANY, &v, message), 0) << message;
    int rc =
        stk_value_shape(&kCref, v.entity, v.points, v.points_size, c.which, c.arg, &out, message);
    if (!c.want) {
      EXPECT_EQ(rc, STK_NOT_APPLICABLE) << c.text << " " << c.which;
      continue;
    }
    ASSERT_EQ(rc, 0) << c.text << " " << c.which << ": " << message;
    EXPECT_EQ(S_text_of(out), c.want) << c.text << " " << c.which;
  }
}

TEST(StkValues, StoredPointsThatDoNotDecodeAreRefused) {
  char message[STK_MESSAGE_SIZE] = "";
  Value v;
  ASSERT_EQ(stk_value_from_wkt(&kCref, "LINESTRING (0 0, 1 1)", STK_KIND_ANY, &v, message), 0);
  // Works on a copy, because v still owns the original and frees it.
  std::vector<unsigned char> bad(v.points, v.points + v.points_size);
  // The lengths run from 1 to size - 2. The entity stays the right one, so a refusal must come
  // from the bytes themselves.
  for (size_t cut = 1; cut + 1 < bad.size(); cut++) {
    unsigned char *wkb = nullptr;
    int32_t size = 0;
    EXPECT_NE(stk_value_to_wkb(&kCref, v.entity, bad.data(), int32_t(cut), &wkb, &size, message), 0)
        << cut;
    stk_free(wkb);
  }
}

// A value of a text, for the two-shape routines.
struct Made : Value {
  // Keeps only whether the text was accepted and drops the reason, so tests look at ok before
  // relying on the shape.
  explicit Made(const char *text) {
    char message[STK_MESSAGE_SIZE] = "";
    ok = stk_value_from_wkt(&kCref, text, STK_KIND_ANY, this, message) == 0;
  }
  // Lends the points without copying them: the StkShape is valid only while this object lives.
  StkShape shape() const { return StkShape{entity, points, points_size}; }
  // This initialiser runs before the constructor's body, so it does not overwrite the result
  // assigned there.
  bool ok = false;
};

// The kind of a text (its word before the coordinates).
std::string S_kind_of(const std::string &text) { return text.substr(0, text.find(" (")); }

// The kind of a value's text, and whether its shape equals that of a text
// (the same point set, whichever vertex a ring starts at).
std::string S_kind_and_equal(const Value &v, const char *text) {
  // The expected text goes through the same reference as the result, so both lie on the same grid
  // before they are compared.
  Made want(text);
  if (!want.ok) return "unreadable";
  StkShape a{v.entity, v.points, v.points_size}, b = want.shape();
  int equal = 0;
  char message[STK_MESSAGE_SIZE] = "";
  // The library's message becomes the return value. It cannot look like "<kind> equal", so the
  // caller's comparison fails and prints the reason.
  if (stk_value_relation(&kCref, &a, &b, STK_REL_EQUALS, "", 0, &equal, message) != 0)
    return message;
  // The kind is added because equality looks at the point set alone and would not notice a wrong
  // kind or a missing Z.
  return S_kind_of(S_text_of(v)) + (equal ? " equal" : " different");
}

// Overlays against the geometry engine's answers on the same shapes (the
// answers PostGIS gives for them): the kinds the stored form keeps, a mixed
// result reduced to its highest dimension, empty results of the
// operation's dimension, points on the reference's grid.
TEST(StkTwoShapes, OverlaysMakeStoredValues) {
  // sq1 and sq2 each have area 16 and share the square from 2 to 4, of area 4. The areas in the
  // table follow: union 16 + 16 - 4 = 28, difference 16 - 4 = 12, symmetric difference 28 - 4 =
  // 24.
  const char *const sq1 = "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))";
  const char *const sq2 = "POLYGON ((2 2, 6 2, 6 6, 2 6, 2 2))";
  const char *const far = "POLYGON ((10 10, 11 10, 11 11, 10 11, 10 10))";
  // An area of -1 means that it is not checked. In the last row the lines meet at x = y = 1/3;
  // with 1000 units per coordinate that is stored as 333 units past 0, hence 0.333.
  const struct {
    const char *a, *b;
    int which;
    const char *want;
    double area;
  } cases[] = {
      {sq1, sq2, STK_OVERLAY_INTERSECTION, "POLYGON ((2 4, 4 4, 4 2, 2 2, 2 4))", 4},
      {sq1, sq2, STK_OVERLAY_UNION, "POLYGON ((0 0, 0 4, 2 4, 2 6, 6 6, 6 2, 4 2, 4 0, 0 0))", 28},
      {sq1, sq2, STK_OVERLAY_DIFFERENCE, "POLYGON ((0 0, 0 4, 2 4, 2 2, 4 2, 4 0, 0 0))", 12},
      {sq1, sq2, STK_OVERLAY_SYMMETRIC_DIFFERENCE,
       "MULTIPOLYGON (((0 0, 0 4, 2 4, 2 2, 4 2, 4 0, 0 0)), ((2 4, 2 6, 6 6, 6 2, 4 2, 4 4, 2 "
       "4)))",
       24},
      {sq1, far, STK_OVERLAY_INTERSECTION, "POLYGON EMPTY", -1},
      {sq1, far, STK_OVERLAY_UNION,
       "MULTIPOLYGON (((0 0, 0 4, 4 4, 4 0, 0 0)), ((10 10, 10 11, 11 11, 11 10, 10 10)))", 17},
      {sq1, sq1, STK_OVERLAY_DIFFERENCE, "POLYGON EMPTY", -1},
      // A line across the square: the part inside, a line.
      {"LINESTRING (-1 1, 5 1)", sq1, STK_OVERLAY_INTERSECTION, "LINESTRING (0 1, 4 1)", 0},
      {"LINESTRING (-1 1, 5 1)", sq1, STK_OVERLAY_DIFFERENCE,
       "MULTILINESTRING ((-1 1, 0 1), (4 1, 5 1))", 0},
      // Two squares sharing an edge and a corner square: the engine's
      // collection of an edge and a point keeps the edge.
      {sq1, "MULTIPOLYGON (((4 0, 8 0, 8 2, 4 2, 4 0)), ((-2 4, 0 4, 0 6, -2 6, -2 4)))",
       STK_OVERLAY_INTERSECTION, "LINESTRING (4 2, 4 0)", 0},
      {"POINT (1 1)", sq1, STK_OVERLAY_INTERSECTION, "POINT (1 1)", -1},
      {"POINT (9 9)", sq1, STK_OVERLAY_INTERSECTION, "POINT EMPTY", -1},
      {"POINT EMPTY", sq1, STK_OVERLAY_UNION, "POLYGON ((0 0, 0 4, 4 4, 4 0, 0 0))", 16},
      // On the grid of the reference (1000 units per coordinate).
      {"LINESTRING (0 0, 3 1)", "LINESTRING (0 1, 3 0)", STK_OVERLAY_INTERSECTION,
       "POINT (1.5 0.5)", -1},
      {"LINESTRING (0 0, 1 1)", "LINESTRING (0 0.5, 1 0)", STK_OVERLAY_INTERSECTION,
       "POINT (0.333 0.333)", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " #" + std::to_string(c.which));
    Made a(c.a), b(c.b);
    ASSERT_TRUE(a.ok && b.ok);
    StkShape sa = a.shape(), sb = b.shape();
    Value out;
    char message[STK_MESSAGE_SIZE] = "";
    ASSERT_EQ(stk_value_overlay(&kCref, &sa, &sb, c.which, &out, message), 0) << message;
    // S_kind_of returns an empty shape's whole text, as " (" does not occur in it. This keeps
    // POINT EMPTY apart from POLYGON EMPTY, which the equality relation treats as equal.
    EXPECT_EQ(S_kind_and_equal(out, c.want), S_kind_of(c.want) + " equal") << S_text_of(out);
    if (c.area >= 0) {
      EXPECT_EQ(out.area, c.area);
    }
  }
  // Z stays when both shapes have it.
  Made za("LINESTRING Z (0 0 1, 4 0 1)"), zb("LINESTRING Z (4 0 1, 4 4 1)");
  StkShape sa = za.shape(), sb = zb.shape();
  Value out;
  char message[STK_MESSAGE_SIZE] = "";
  ASSERT_EQ(stk_value_overlay(&kCref, &sa, &sb, STK_OVERLAY_UNION, &out, message), 0) << message;
  EXPECT_TRUE(out.has_z);
  EXPECT_EQ(out.minz, 1);
  // The lines meet at (4 0) but stay two parts. The expected text has no Z and still compares
  // equal, because the relation looks at x and y only; Z shows up in the kind.
  EXPECT_EQ(S_kind_and_equal(out, "MULTILINESTRING ((0 0, 4 0), (4 0, 4 4))"),
            "MULTILINESTRING Z equal");
}

TEST(StkTwoShapes, RelationsAndDistance) {
  const char *const sq = "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))";
  // Only the RELATE rows use matrix and only the BUFFER_INTERSECTS rows use arg. A distance of 2
  // just reaches (6 4) from the edge at x = 4 but not (6.5 4), while -1 shrinks the square to
  // 1..3, which leaves (0.5 2) out. EQUALS ignores where a ring starts; ORDERING_EQUALS does not.
  // (3 3) is inside the envelope of the triangle below x + y = 4 but outside the triangle, so an
  // envelope test alone cannot answer.
  const struct {
    const char *a, *b;
    int which;
    const char *matrix;
    double arg;
    int want;  // -1: no answer
  } cases[] = {
      {sq, "POINT (1 1)", STK_REL_CONTAINS, "", 0, 1},
      {sq, "POINT (4 1)", STK_REL_CONTAINS, "", 0, 0},  // on the boundary
      {sq, "POINT (4 1)", STK_REL_TOUCHES, "", 0, 1},
      {sq, "POINT (4 1)", STK_REL_INTERSECTS, "", 0, 1},
      {"POINT (1 1)", sq, STK_REL_WITHIN, "", 0, 1},
      {"LINESTRING (-1 1, 5 1)", sq, STK_REL_CROSSES, "", 0, 1},
      {"LINESTRING (0 0, 4 0)", sq, STK_REL_CROSSES, "", 0, 0},
      {sq, "POLYGON ((2 2, 6 2, 6 6, 2 6, 2 2))", STK_REL_OVERLAPS, "", 0, 1},
      {sq, "POLYGON ((1 1, 2 1, 2 2, 1 2, 1 1))", STK_REL_OVERLAPS, "", 0, 0},
      {sq, "POLYGON ((4 0, 4 4, 0 4, 0 0, 4 0))", STK_REL_EQUALS, "", 0, 1},
      {sq, "POLYGON ((4 0, 4 4, 0 4, 0 0, 4 0))", STK_REL_ORDERING_EQUALS, "", 0, 0},
      {sq, sq, STK_REL_ORDERING_EQUALS, "", 0, 1},
      {"LINESTRING (0 0, 1 1, 2 2)", "LINESTRING (2 2, 0 0)", STK_REL_EQUALS, "", 0, 1},
      {"POINT (5 5)", sq, STK_REL_DISJOINT, "", 0, 1},
      {"POINT (4 4)", sq, STK_REL_DISJOINT, "", 0, 0},
      // An L-shaped line inside the envelope but outside the square's corner.
      {"POLYGON ((0 0, 4 0, 0 4, 0 0))", "POINT (3 3)", STK_REL_DISJOINT, "", 0, 1},
      {sq, "POINT (1 1)", STK_REL_RELATE, "T*****FF*", 0, 1},
      {sq, "POINT (1 1)", STK_REL_RELATE, "t*****ff*", 0, 1},
      {sq, "POINT (1 1)", STK_REL_RELATE, "FF*FF****", 0, 0},
      {sq, "POINT (6 4)", STK_REL_BUFFER_INTERSECTS, "", 2, 1},
      {sq, "POINT (6.5 4)", STK_REL_BUFFER_INTERSECTS, "", 2, 0},
      {sq, "POINT (0.5 2)", STK_REL_BUFFER_INTERSECTS, "", -1, 0},
      {sq, "POINT (2 2)", STK_REL_BUFFER_INTERSECTS, "", -1, 1},
      {"POINT EMPTY", sq, STK_REL_INTERSECTS, "", 0, 0},
      {"POINT EMPTY", sq, STK_REL_DISJOINT, "", 0, 1},
      {"POINT EMPTY", "POLYGON EMPTY", STK_REL_EQUALS, "", 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " #" + std::to_string(c.which));
    Made a(c.a), b(c.b);
    ASSERT_TRUE(a.ok && b.ok);
    StkShape sa = a.shape(), sb = b.shape();
    int got = -1;
    char message[STK_MESSAGE_SIZE] = "";
    EXPECT_EQ(stk_value_relation(&kCref, &sa, &sb, c.which, c.matrix, c.arg, &got, message), 0)
        << message;
    EXPECT_EQ(got, c.want);
  }
  Made sq_value(sq), p(sq);
  StkShape a = sq_value.shape();
  int got = 0;
  char message[STK_MESSAGE_SIZE] = "";
  // A pattern needs nine characters from the known set: these have too few, a letter outside the
  // set, and none at all.
  for (const char *bad : {"T*F", "T*****FFX", ""}) {
    EXPECT_EQ(stk_value_relation(&kCref, &a, &a, STK_REL_RELATE, bad, 0, &got, message),
              STK_INVALID_INPUT)
        << bad;
  }

  // (7 8) is 3 across and 4 up from the corner (4 4), hence 5. A point inside the polygon is at
  // distance 0, not at its distance from the edge, and an empty shape has no distance at all.
  const struct {
    const char *a, *b;
    double want;  // NaN: no answer
  } distances[] = {
      {sq, "POINT (7 8)", 5},
      {sq, "POINT (1 1)", 0},
      {"LINESTRING (0 0, 10 0)", "POINT (5 3)", 3},
      {"POINT EMPTY", "POINT (5 3)", NAN},
  };
  for (const auto &c : distances) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    Made x(c.a), y(c.b);
    StkShape sx = x.shape(), sy = y.shape();
    double d = -1;
    int rc = stk_value_distance(&kCref, &sx, &sy, &d, message);
    if (std::isnan(c.want)) {
      EXPECT_EQ(rc, STK_NOT_APPLICABLE);
    } else {
      EXPECT_EQ(rc, 0) << message;
      EXPECT_EQ(d, c.want);
    }
  }
}

// ST_Verify gives back the shape the library verifies; stored points of a
// polygon crossing itself are refused with the reason.
TEST(StkValues, VerifyKeepsAGoodShapeAndRefusesABadOne) {
  char message[STK_MESSAGE_SIZE] = "";
  Made good("POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))");
  StkShape s = good.shape();
  Value out;
  ASSERT_EQ(stk_value_verify(&kCref, &s, &out, message), 0) << message;
  EXPECT_EQ(S_text_of(out), "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))");
  EXPECT_EQ(out.area, 16);
  // Points stored without being verified: a polygon crossing itself.
  KvrCoordRef c = nullptr;
  ASSERT_EQ(KvrCoordRefCreate(&c), 0);
  // The same origin and units as kCref, because the points stored here are later decoded with
  // kCref.
  ASSERT_EQ(KvrCoordRefSetXY(c, kCref.falsex, kCref.falsey, kCref.xyunits), 0);
  COMPRESSED_FEATURE f{};
  ASSERT_EQ(KvrsShapeInit(&f, c), 0);
  std::vector<unsigned char> wkb;
  std::string why;
  // wkt_to_wkb, the WKB reader and the compression all let the bow tie through. That is why the
  // test takes this path: stk_value_from_wkt refuses such a polygon, so it could not supply the
  // bad points.
  ASSERT_TRUE(stk::wkt_to_wkb("POLYGON ((0 0, 2 2, 2 0, 0 2, 0 0))", &wkb, &why));
  ASSERT_EQ(KvrShapeFromWkb(&f, wkb.data(), int32_t(wkb.size())), 0);
  ASSERT_EQ(SES_feature_compress(&f, 0), 0);
  // Borrows the compressed buffer of f, so f must not be freed until the verification is done.
  StkShape bad{f.entity, f.compressed, SES_get_compressed_buffer_size(f.compressed)};
  Value refused;
  EXPECT_EQ(stk_value_verify(&kCref, &bad, &refused, message), STK_INVALID_INPUT);
  EXPECT_NE(std::string(message).find("verifying the shape"), std::string::npos) << message;
  // The reference has its own release just below, so it is detached first to keep the freeing of
  // the shape away from it.
  f.coordref = nullptr;
  SES_comp_feature_free(&f);
  KvrCoordRefFree(c);

  Made empty("LINESTRING EMPTY");
  s = empty.shape();
  Value e;
  ASSERT_EQ(stk_value_verify(&kCref, &s, &e, message), 0) << message;
  EXPECT_EQ(S_text_of(e), "LINESTRING EMPTY");
}

// Areas in units: the plane's area scaled to the unit asked, or on a
// geographic system the geodesic area on its ellipsoid (one degree square
// at the equator of WGS 84 is 12308778361.469 m2), holes taken out; a shape
// without area has none; a system without either measure, or an unknown
// unit, is refused.
TEST(StkUnits, AreaInUnitsOfPlaneAndEllipsoid) {
  // One degree square at the equator. The three shapes use kCref, whose origin of -1000 leaves
  // room for longitudes and latitudes.
  const char *const square = "POLYGON ((0 0, 1 0, 1 1, 0 1, 0 0))";
  const char *const holed = "POLYGON ((0 -1, 3 -1, 3 2, 0 2, 0 -1), (1 0, 2 0, 2 1, 1 1, 1 0))";
  const char *const full = "POLYGON ((0 -1, 3 -1, 3 2, 0 2, 0 -1))";
  char message[STK_MESSAGE_SIZE] = "";
  // Captures message by reference, so the assertions can print the reason of the latest call. The
  // value lives only inside the lambda, long enough for the shape it lends.
  auto area = [&](const char *definition, const char *text, const char *units, double *out) {
    Made v(text);
    EXPECT_TRUE(v.ok) << text;
    StkShape s = v.shape();
    return stk_value_area_units(&kCref, definition, &s, units, out, message);
  };
  // The unit names a length and the result is in its square: 2000 by 3000 metres is 6 square
  // kilometres, and 100 square US feet is about 9.29 square metres. The tolerance is absolute and
  // in the unit asked for, so it is tighter for kilometres than for metres.
  const struct {
    const char *definition, *text, *units;
    double want, within;
  } cases[] = {
      {"EPSG:3857", "POLYGON ((0 0, 2000 0, 2000 3000, 0 3000, 0 0))", "kilometer", 6, 1e-12},
      {"EPSG:2263", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", "foot_us", 100, 1e-9},
      {"EPSG:2263", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", "metre", 9.290341161327487, 1e-9},
      {"EPSG:4326", square, "metre", 12308778361.469, 1e-3},
      {"EPSG:4326", square, "kilometer", 12308.778361469, 1e-9},
      {"EPSG:4326", "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 1, 0 0)), ((10 0, 11 0, 11 1, 10 1, 10 0)))",
       "metre", 2 * 12308778361.469, 1e-3},
      {"EPSG:4326", "LINESTRING (0 0, 1 1)", "metre", 0, 0},
      {"EPSG:4326", "POLYGON EMPTY", "metre", 0, 0},
  };
  for (const auto &c : cases) {
    double out = -1;
    ASSERT_EQ(area(c.definition, c.text, c.units, &out), 0) << message;
    EXPECT_NEAR(out, c.want, c.within) << c.definition << " " << c.text << " " << c.units;
  }
  double with_hole = 0, hole = 0, whole = 0;
  ASSERT_EQ(area("EPSG:4326", holed, "metre", &with_hole), 0) << message;
  ASSERT_EQ(area("EPSG:4326", "POLYGON ((1 0, 2 0, 2 1, 1 1, 1 0))", "metre", &hole), 0);
  ASSERT_EQ(area("EPSG:4326", full, "metre", &whole), 0);
  // Needs no known figure for the large ring: the area with the hole plus the hole's own area must
  // give the full ring. Forgetting to subtract the hole would be off by about 12308778361 square
  // metres.
  EXPECT_NEAR(with_hole + hole, whole, 1e-3);
  double out = 0;
  // A system that cannot measure gives STK_WRONG_KIND, and a bad unit gives STK_INVALID_INPUT. A
  // degree is refused too, since an angle does not measure an area.
  EXPECT_EQ(area("UNKNOWN", square, "metre", &out), STK_WRONG_KIND);
  EXPECT_EQ(area("EPSG:3857", square, "furlongs", &out), STK_INVALID_INPUT);
  EXPECT_NE(std::string(message).find("furlongs"), std::string::npos);
  EXPECT_EQ(area("EPSG:4326", square, "degree", &out), STK_INVALID_INPUT);
}

// A shape in another coordinate system: longitude and latitude to web
// mercator (PostGIS's ST_Transform gives the same numbers), z kept, empty
// shapes stay empty, a point that is not on the earth is refused.
TEST(StkUnits, TransformMovesTheShapeIntoTheOtherReference) {
  // 1000 units per metre round the result to millimetres: 10 degrees of longitude is 6378137 * pi
  // / 18 = 1113194.9079 metres, read back as 1113194.908.
  const StkCref merc = {0, 0, 1000, -100, 1000, -100, 1000};
  char message[STK_MESSAGE_SIZE] = "";
  const struct {
    const char *text, *want;
  } cases[] = {
      {"POINT (10 0)", "POINT (1113194.908 0)"},
      {"LINESTRING Z (0 0 5, 10 0 6)", "LINESTRING Z (0 0 5, 1113194.908 0 6)"},
      {"POLYGON EMPTY", "POLYGON EMPTY"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Made v(c.text);
    ASSERT_TRUE(v.ok);
    StkShape s = v.shape();
    Value out;
    ASSERT_EQ(stk_value_transform(&kCref, "EPSG:4326", &merc, "EPSG:3857", 0, &s, &out, message), 0)
        << message;
    // Read back with merc, since the result's points are in the system units of the target; kCref
    // would give other coordinates.
    EXPECT_EQ(S_text_of_ref(merc, out), c.want);
  }
  // Latitude 95 fits the number range of kCref, so the value can be made and the refusal comes
  // from the transformation.
  Made pole("POINT (0 95)");
  StkShape s = pole.shape();
  Value out;
  EXPECT_EQ(stk_value_transform(&kCref, "EPSG:4326", &merc, "EPSG:3857", 0, &s, &out, message),
            STK_INVALID_INPUT);
  // A source system that is unknown has its own status, apart from the one for a point that cannot
  // be moved.
  EXPECT_EQ(stk_value_transform(&kCref, "UNKNOWN", &merc, "EPSG:3857", 0, &s, &out, message),
            STK_WRONG_KIND);
}

// A named geographic transformation: NAD27 to WGS 84 by code 1173 gives
// what its geocentric translation written into the source system gives,
// code 1172 another answer; a code between other datums is refused.
TEST(StkUnits, TransformTakesANamedGeographicTransformation) {
  // A millionth of a degree is about 0.1 metre of latitude. kCref's thousandth is about 111
  // metres, too coarse to tell apart the two translations below, which differ by 11 metres at most
  // on an axis.
  const StkCref fine = {-400, -400, 1e6, -100, 1000, -100, 1000};
  char message[STK_MESSAGE_SIZE] = "";
  Value line;
  ASSERT_EQ(stk_value_from_wkt(&fine, "LINESTRING (-99 40, -98 41)", STK_KIND_ANY, &line, message),
            0)
      << message;
  const StkShape s{line.entity, line.points, line.points_size};
  // Moves the same line from the given source system to EPSG:4326, returning a refusal as text so
  // that all outcomes can be compared as strings. Code 0 names no transformation, which leaves the
  // shift to the source definition.
  auto moved = [&](const char *from, int code) {
    Value out;
    int rc = stk_value_transform(&fine, from, &fine, "EPSG:4326", code, &s, &out, message);
    return rc == 0 ? S_text_of_ref(fine, out) : "refused: " + std::string(message);
  };
  const std::string by1173 = moved("EPSG:4267", 1173), by1172 = moved("EPSG:4267", 1172);
  EXPECT_EQ(by1173, moved("+proj=longlat +ellps=clrk66 +towgs84=-8,160,176 +type=crs", 0));
  EXPECT_EQ(by1172, moved("+proj=longlat +ellps=clrk66 +towgs84=-10,158,187 +type=crs", 0));
  // These two checks rule out a code that is ignored: both codes would then give one answer, or
  // the line would come back as it went in.
  EXPECT_NE(by1173, by1172);
  EXPECT_NE(by1173, "LINESTRING (-99 40, -98 41)");
  // rfind with position 0 looks only at the start of the string, so 0 means that the text begins
  // with this refusal, which must name the code.
  EXPECT_EQ(moved("EPSG:4267", 1188).rfind("refused: geographic transformation 1188", 0), 0u)
      << moved("EPSG:4267", 1188);
}

}  // namespace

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

#include "st_kvrlib.h"
#include "st_kvrlib_internal.h"

namespace {

// x/y origin -1000 and 1000 units per coordinate; z and m origin -100.
const StkCref kCref = {-1000, -1000, 1000, -100, 1000, -100, 1000};

std::string S_round_trip(const std::string &text) {
  std::vector<unsigned char> wkb;
  std::string why, back;
  if (!stk::wkt_to_wkb(text.c_str(), &wkb, &why)) return "refused: " + why;
  if (!stk::wkb_to_wkt(wkb.data(), wkb.size(), &back, &why)) return "unreadable: " + why;
  return back;
}

TEST(StkText, EveryKindReadsAndWritesBackInItsOwnForm) {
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
  for (int i = 0; i < 200; i++) deep += "GEOMETRYCOLLECTION (";
  std::vector<unsigned char> wkb;
  std::string why;
  EXPECT_FALSE(stk::wkt_to_wkb(deep.c_str(), &wkb, &why));
}

TEST(StkText, TruncatedOrOversizedWkbIsRefused) {
  std::vector<unsigned char> wkb;
  std::string why, text;
  ASSERT_TRUE(stk::wkt_to_wkb("LINESTRING (0 0, 1 1, 2 2)", &wkb, &why));
  for (size_t cut = 0; cut < wkb.size(); cut++)
    EXPECT_FALSE(stk::wkb_to_wkt(wkb.data(), cut, &text, &why)) << cut;
  std::vector<unsigned char> huge = wkb;
  huge[5] = huge[6] = huge[7] = huge[8] = 0xff;  // point count 2^32 - 1
  EXPECT_FALSE(stk::wkb_to_wkt(huge.data(), huge.size(), &text, &why));
  wkb.push_back(0);
  EXPECT_FALSE(stk::wkb_to_wkt(wkb.data(), wkb.size(), &text, &why)) << "trailing byte";
}

struct Value : StkValue {
  Value() : StkValue{} {}
  ~Value() { stk_free(points); }
};

std::string S_text_of(const Value &v) {
  char *text = nullptr;
  char message[STK_MESSAGE_SIZE] = "";
  int rc = stk_value_to_wkt(&kCref, v.entity, v.points, v.points_size, &text, message);
  if (rc != 0) return "failed: " + std::string(message);
  std::string out = text;
  stk_free(text);
  return out;
}

TEST(StkValues, TextMakesTheAttributesTheLibraryStores) {
  char message[STK_MESSAGE_SIZE] = "";
  Value v;
  ASSERT_EQ(stk_value_from_wkt(&kCref, "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", STK_KIND_ANY, &v,
                               message),
            0)
      << message;
  EXPECT_EQ(v.entity, 8);
  EXPECT_EQ(v.numpts, 5);
  EXPECT_EQ(v.minx, 0);
  EXPECT_EQ(v.maxy, 10);
  EXPECT_EQ(v.area, 100);
  EXPECT_EQ(v.len, 40);
  EXPECT_FALSE(v.has_z);
  EXPECT_FALSE(v.has_m);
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
  EXPECT_EQ(z.len, 5);
  EXPECT_EQ(z.area, 0);
  EXPECT_EQ(S_text_of(z), "LINESTRING ZM (0 0 1 5, 3 4 2 6)");

  // Empty shapes keep their kind in the entity code and have no points.
  Value e;
  ASSERT_EQ(stk_value_from_wkt(&kCref, "POINT EMPTY", STK_KIND_ANY, &e, message), 0) << message;
  EXPECT_EQ(e.entity, 4);
  EXPECT_EQ(e.numpts, 0);
  EXPECT_EQ(e.points, nullptr);
  EXPECT_EQ(S_text_of(e), "POINT EMPTY");
}

TEST(StkValues, TypedConstructorsTakeTheirKindOnlyAndBadShapesAreRefused) {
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
    if (c.rc != 0) {
      EXPECT_NE(message[0], '\0') << c.text;
    }
  }
}

TEST(StkValues, NumbersAndPartsOfAShape) {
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
    double got = -1;
    int rc = stk_value_number(&kCref, v.entity, v.points, v.points_size, c.which, &got, message);
    if (std::isnan(c.want)) {
      EXPECT_EQ(rc, STK_NOT_APPLICABLE) << c.text << " " << c.which;
    } else {
      EXPECT_EQ(rc, 0) << c.text << " " << c.which << ": " << message;
      EXPECT_EQ(got, c.want) << c.text << " " << c.which;
    }
  }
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
  std::vector<unsigned char> bad(v.points, v.points + v.points_size);
  for (size_t cut = 1; cut + 1 < bad.size(); cut++) {
    unsigned char *wkb = nullptr;
    int32_t size = 0;
    EXPECT_NE(stk_value_to_wkb(&kCref, v.entity, bad.data(), int32_t(cut), &wkb, &size, message), 0)
        << cut;
    stk_free(wkb);
  }
}

}  // namespace

/* Tests of the shape buffer byte swap, the element swappers and the text
 * dump of a record. */
#include <gtest/gtest.h>

#include <string>

#include "dbsdo_arc.h"
#include "qel_status.h"
#include "sdo_test_util.h"

using namespace sdotest;

namespace {

// The buffer comes in by value, so the swap works on a copy and the caller's original stays for
// comparison. to_native 0 goes from the host's byte order to the other, 1 comes back.
Bytes swapped(Bytes b, int to_native, int *status = nullptr) {
  int s = SwapShapeBuffer(b.data(), (int32_t)b.size(), to_native);
  if (status) *status = s;
  return b;
}

// Byte i of the field in a must equal byte width - 1 - i in b: with at 4 and width 8, a[4] is held
// against b[11].
bool reversed_at(const Bytes &a, const Bytes &b, size_t at, size_t width) {
  for (size_t i = 0; i < width; i++)
    if (a[at + i] != b[at + width - 1 - i]) return false;
  return true;
}

// Copies the dump before freeing it; a null dump reads as an empty string.
std::string text(const sdoGEOMETRY *g) {
  char *t = sdoGEOMETRY_AsText(g);
  std::string s = t ? t : "";
  std::free(t);
  return s;
}

}  // namespace

TEST(SdoSwap, PointZMSwapsFourDoubles) {
  Bytes in = point(11, 1.5, 2.5, {3.5, 4.5});
  Bytes out = swapped(in, 0);
  for (size_t at = 4; at < 36; at += 8) EXPECT_TRUE(reversed_at(in, out, at, 8)) << at;
  EXPECT_TRUE(reversed_at(in, out, 0, 4));
}

TEST(SdoSwap, RoundTripsEveryLayout) {
  const Bytes cases[] = {
      point(1, 1, 2),
      point(52 | SDO_SHAPE_Z_FLAG | SDO_SHAPE_ID_FLAG, 1, 2, {3, 0}),
      multipoint(20, {1, 2, 3, 4}, {5, 6}),
      multipart(19, {0}, {0, 0, 0, 1, 1, 1, 1, 0, 0, 0}, {1, 2, 3, 4, 5}),
      multipart(51 | SDO_SHAPE_CURVE_FLAG, {0}, {0, 0, 0, 1, 1, 1, 1, 0, 0, 0}, {}, {},
                {{1, 1, 0.5, 1.5, VANU_CURVE_INTERIOR}, {2, 1, 1.5, 0.5, 0}}),
      Bytes{0, 0, 0, 0},
  };
  for (const Bytes &in : cases) {
    int s1 = 0, s2 = 0;
    Bytes other = swapped(in, 0, &s1);
    Bytes back = swapped(other, 1, &s2);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(back, in) << "type " << get32(in.data());
    // The four-byte record is all zeros and reads the same in either order, so only longer buffers
    // must differ after one swap.
    if (in.size() > 4) {
      EXPECT_NE(other, in);
    }
  }
}

TEST(SdoSwap, CurveRecordsSwapped) {
  Bytes in = multipart(51 | SDO_SHAPE_CURVE_FLAG, {0}, {0, 0, 0, 1, 1, 1, 1, 0, 0, 0}, {}, {},
                       {{1, 1, 0.5, 1.5, VANU_CURVE_INTERIOR}});
  Bytes out = swapped(in, 0);
  // Type 4, envelope 32 and two counts 8 make 44; one part index adds 4 and five points of 16
  // bytes add 80, so the curve count sits at 128.
  size_t c = 44 + 4 + 80;
  EXPECT_TRUE(reversed_at(in, out, c, 4)) << "count";
  for (size_t at : {c + 4, c + 8, c + 28}) EXPECT_TRUE(reversed_at(in, out, at, 4)) << at;
  for (size_t at : {c + 12, c + 20}) EXPECT_TRUE(reversed_at(in, out, at, 8)) << at;
}

TEST(SdoSwap, NilAndUnknownTypesSwapOnlyTheTypeWord) {
  Bytes in = {0, 0, 0, 0, 9, 9};
  in[0] = 99;
  Bytes out = swapped(in, 0);
  EXPECT_EQ(out[3], 99);
  EXPECT_EQ(out[4], 9);
}

TEST(SdoSwap, MalformedBufferLeftAlone) {
  Bytes in = multipart(5, {0}, {0, 0, 0, 1, 1, 1, 1, 0, 0, 0});
  Bytes cut(in.begin(), in.end() - 1);
  int status = 0;
  EXPECT_EQ(swapped(cut, 0, &status), cut);
  EXPECT_EQ(status, SE_INVALID_SHAPE);
  // The point count, 5, lies at offset 40, after type, envelope and part count. Its most
  // significant byte comes first on a little-endian host's swapped copy, so 0x7f there claims far
  // more points than the buffer holds.
  Bytes foreign = swapped(in, 0);
  foreign[40] = 0x7f; /* the point count's high byte in the other order */
  Bytes copy = foreign;
  EXPECT_EQ(swapped(foreign, 1, &status), copy);
  EXPECT_EQ(status, SE_INVALID_SHAPE);
}

TEST(SdoSwap, ElementSwappers) {
  // The steps build on each other's result, so their order matters. The second argument counts
  // elements, not bytes: two shorts leave the fifth byte alone, and a count of 0 changes nothing.
  unsigned char b[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  SwapShort(b, 2);
  EXPECT_EQ((std::vector<unsigned char>(b, b + 5)), (std::vector<unsigned char>{2, 1, 4, 3, 5}));
  SwapInt(b + 1, 2); /* unaligned */
  EXPECT_EQ((std::vector<unsigned char>(b, b + 9)),
            (std::vector<unsigned char>{2, 5, 3, 4, 1, 9, 8, 7, 6}));
  SwapDouble(b + 1, 1);
  EXPECT_EQ((std::vector<unsigned char>(b, b + 9)),
            (std::vector<unsigned char>{2, 6, 7, 8, 9, 1, 4, 3, 5}));
  SwapFloat(b, 0);
  EXPECT_EQ(b[0], 2);
}

TEST(SdoText, Dumps) {
  Geom pt = record(2001, {{1, 1, 1}}, {1, 2});
  // Two ordinates stay allocated but only one counts, so the dump must break off inside the first
  // pair.
  pt->ordinate_count = 1;
  EXPECT_EQ(
      text(pt.get()),
      "GTYPE: sdoPOINT_2D, cElements: 1, cOrdinates: 1\nELEMENTS (offset, etype, interpretation):\n"
      "\t(1, sdoPOINT, 1)\nORDINATES\n1: (1.000000, ");
  Geom line = record(2002, {{1, 2, 1}}, {0, 0, 1, 1});
  std::string t = text(line.get());
  EXPECT_NE(t.find("1: (0.000000, 0.000000)\n3: (1.000000, 1.000000)\n"), std::string::npos) << t;
  Geom coll = record(4004, {{1, 0, 1}}, {});
  t = text(coll.get());
  EXPECT_NE(t.find("unrecognized gtype"), std::string::npos);
  EXPECT_NE(t.find("unrecognized etype"), std::string::npos);
  // Each value prints as 308 characters, 301 digits plus the point and six decimals, so four need
  // 1232 where the budget gives 320.
  Geom huge = record(2002, {{1, 2, 1}}, {1e300, 1e300, 1e300, 1e300});
  t = text(huge.get());
  EXPECT_EQ(t.substr(t.size() - 3), "...") << "a budget of 80 bytes an ordinate";
  EXPECT_STREQ(ETYPE_AsText(2005), "sdoCOMPOUND_POLYGON_INTERIOR");
}

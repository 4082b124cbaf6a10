/* Tests of the sdoGEOMETRY record: dimensions, orientation, capacity, check. */
#include <gtest/gtest.h>

#include "sdo_test_util.h"

using namespace sdotest;

// Builds small geometry records in memory and checks what the record functions derive from them:
// dimensions, ring orientation, reversed ordinates, point capacity and consistency. A record pairs
// a gtype with element triplets (offset, etype, interpretation) and a flat ordinate array. Offsets
// count ordinates from 1, not points, so with two dimensions the third point starts at offset 5.
// The reversal tests change a record in place and read it back through the ordinates and triplets
// helpers.
TEST(SdoRecord, NewRecordIsEmpty) {
  Geom g(sdoGEOMETRY_Construct());
  EXPECT_EQ(g->gtype, 0);
  EXPECT_EQ(g->element_count, 0);
  EXPECT_EQ(g->ordinate_count, 0);
  EXPECT_EQ(g->elements, nullptr);
  EXPECT_EQ(g->point_x, 0.0);
}

TEST(SdoRecord, GtypeDims) {
  // The thousands digit gives the dimensions for 2, 3 and 4; 1999 and 0, whose digit is outside
  // that range, fall back to 4.
  const struct {
    int gtype, dims;
  } cases[] = {{1999, 4}, {2000, 2}, {2999, 2}, {3000, 3}, {3999, 3}, {4401, 4}, {0, 4}};
  for (const auto &c : cases) EXPECT_EQ(S_get_gtype_dims(c.gtype), c.dims) << c.gtype;
}

TEST(SdoRecord, OrientationKnown) {
  // Etypes 1005 and 3 give 0 and etype 1003 gives 1; a record without elements counts as known.
  EXPECT_EQ(sdoGEOMETRY_OrientationKnown(record(2003, {{1, 1005, 2}}, {}).get()), 0);
  EXPECT_EQ(sdoGEOMETRY_OrientationKnown(record(2003, {{1, 1003, 1}}, {}).get()), 1);
  EXPECT_EQ(sdoGEOMETRY_OrientationKnown(record(2003, {{1, 3, 1}}, {}).get()), 0);
  EXPECT_EQ(sdoGEOMETRY_OrientationKnown(record(2003, {}, {}).get()), 1);
}

TEST(SdoRecord, ReverseRingRectangleAndLine) {
  /* A B C D A -> A D C B A */
  const std::vector<double> ring = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  Geom g = record(2003, {{1, 1003, 1}}, ring);
  sdoGEOMETRY_ReverseOrientation(g.get());
  EXPECT_EQ(ordinates(g.get()), (std::vector<double>{0, 0, 0, 1, 1, 1, 1, 0, 0, 0}));
  // A rectangle (1003 with interpretation 3) holds two corners and etype 2 is a line; both must
  // come back unchanged.
  for (int etype : {1003, 2}) {
    int interp = etype == 2 ? 1 : 3;
    std::vector<double> ord = etype == 2 ? ring : std::vector<double>{0, 0, 1, 1};
    Geom u = record(2003, {{1, etype, interp}}, ord);
    sdoGEOMETRY_ReverseOrientation(u.get());
    EXPECT_EQ(ordinates(u.get()), ord) << etype;
  }
}

TEST(SdoRecord, ReverseCompoundRing) {
  struct Case {
    const char *name;
    std::vector<sdoTRIPLET> elements;
    std::vector<double> ord, want_ord;
    std::vector<int32_t> want_triplets;
  };
  // The header 1005 with interpretation 2 announces two sub-elements and stays in front. After
  // reversal the sub-elements swap, so their interpretations 1 and 2 trade places, and the second
  // offset follows from the length of the new first part: 7 becomes 5 in the second case.
  const Case cases[] = {
      {"P1..P5, P3 shared by two sub-elements of equal length",
       {{1, 1005, 2}, {1, 2, 1}, {5, 2, 2}},
       {1, 1, 2, 2, 3, 3, 4, 4, 5, 5},
       {5, 5, 4, 4, 3, 3, 2, 2, 1, 1},
       {1, 1005, 2, 1, 2, 2, 5, 2, 1}},
      // a line of three segments, then an arc: reversed, the arc comes
      // first and the line starts at the old P4, now the third point
      {"line P1..P4 then arc P4..P6: unequal lengths",
       {{1, 1005, 2}, {1, 2, 1}, {7, 2, 2}},
       {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6},
       {6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1},
       {1, 1005, 2, 1, 2, 2, 5, 2, 1}},
  };
  for (const Case &c : cases) {
    Geom g = record(2003, c.elements, c.ord);
    sdoGEOMETRY_ReverseOrientation(g.get());
    EXPECT_EQ(ordinates(g.get()), c.want_ord) << c.name;
    EXPECT_EQ(triplets(g.get()), c.want_triplets) << c.name;
  }
}

TEST(SdoRecord, Reverse3DRingMovesWholePoints) {
  // Three dimensions make a point three ordinates wide, so 7, 8 and 9 must travel with their own x
  // and y.
  Geom g = record(3003, {{1, 2003, 1}}, {0, 0, 7, 1, 0, 8, 0, 0, 9});
  sdoGEOMETRY_ReverseOrientation(g.get());
  EXPECT_EQ(ordinates(g.get()), (std::vector<double>{0, 0, 9, 1, 0, 8, 0, 0, 7}));
}

TEST(SdoRecord, PointCapacity) {
  Geom g = record(2003, {{1, 1003, 3}, {5, 2003, 3}, {9, 2003, 3}},
                  {0, 0, 9, 9, 1, 1, 2, 2, 3, 3, 4, 4});
  // Each rectangle stores two corners but counts as a closed ring of five points: 3 * 5 = 15.
  EXPECT_EQ(S_SizeAllocByEtype(g.get()), 15);
}

TEST(SdoRecord, CheckRejectsInconsistentRecords) {
  const struct {
    const char *name;
    int gtype;
    std::vector<sdoTRIPLET> el;
    int nord;
    int ok;
  } cases[] = {
      {"valid", 2002, {{1, 2, 1}, {5, 2, 1}}, 8, 1},
      {"offset past end", 2002, {{1, 2, 1}, {11, 2, 1}}, 8, 0},
      {"offset zero", 2002, {{0, 2, 1}}, 8, 0},
      {"misaligned offset", 2002, {{1, 2, 1}, {4, 2, 1}}, 8, 0},
      {"decreasing offsets", 2002, {{5, 2, 1}, {1, 2, 1}}, 8, 0},
      {"partial point", 2002, {{1, 2, 1}}, 7, 0},
      {"compound past the end", 2002, {{1, 4, 3}, {1, 2, 1}}, 8, 0},
      {"compound without parts", 2002, {{1, 4, 0}}, 8, 0},
      {"bad gtype", 1002, {{1, 2, 1}}, 8, 0},
  };
  for (const auto &c : cases) {
    Geom g = record(c.gtype, c.el, std::vector<double>(c.nord, 1.0));
    EXPECT_EQ(sdoGEOMETRY_Check(g.get()), c.ok) << c.name;
  }
}

TEST(SdoRecord, UnalignedDoubles) {
  unsigned char buf[13] = {};
  // Offset 3 makes the address unsuitable for a plain double access; 3 + 8 bytes still fit in the
  // 13.
  S_ShapePutDouble(buf + 3, 2.5);
  EXPECT_EQ(S_ShapeGetDouble(buf + 3), 2.5);
}

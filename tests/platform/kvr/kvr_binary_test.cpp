/* The shape buffer: exact round trips in both byte orders, the layout and
 * type words written, and malformed input refused. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kvr_test_util.h"

namespace {

using kvrtest::Build;
using kvrtest::ExpectSameShape;
using kvrtest::Geom;
using kvrtest::MakeCoordRef;
using kvrtest::MakeShape;
using Bytes = std::vector<unsigned char>;

Bytes ToBinary(KvrShape s, int order) {
  int32_t size = 0, written = 0;
  EXPECT_EQ(KvrShapeGetBinarySize(s, &size), KVR_SUCCESS);
  Bytes b(static_cast<size_t>(size));
  EXPECT_EQ(KvrShapeToBinaryByteOrder(s, order, b.data(), size, &written), KVR_SUCCESS);
  EXPECT_EQ(written, size);
  return b;
}

uint32_t TypeWord(const Bytes &b, bool little) {
  return little ? b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24
                : b[3] | b[2] << 8 | b[1] << 16 | static_cast<uint32_t>(b[0]) << 24;
}

/* Little-endian buffer builder for hand-made inputs. */
struct Buf {
  Bytes b;
  Buf &i(int32_t v) {
    for (int k = 0; k < 4; k++)
      b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * k)));
    return *this;
  }
  Buf &d(double v) {
    unsigned char t[8];
    std::memcpy(t, &v, 8);
    b.insert(b.end(), t, t + 8);
    return *this;
  }
  Buf &env() { return d(0).d(0).d(0).d(0); }
};

TEST(KvrBinary, RoundTripsEveryKindBothOrders) {
  const struct {
    bool z, m;
    uint32_t point, multipoint, line, polygon;
  } dims[] = {{false, false, 1, 8, 3, 5},
              {true, false, 9, 20, 10, 19},
              {false, true, 21, 28, 23, 25},
              {true, true, 11, 18, 13, 15}};
  auto c = MakeCoordRef(-400, 1e6);
  for (const auto &dm : dims) {
    for (const auto &[name, geom] : kvrtest::SampleGeoms()) {
      SCOPED_TRACE(std::string(name) + (dm.z ? " z" : "") + (dm.m ? " m" : ""));
      auto s = MakeShape(c.get());
      ASSERT_EQ(Build(s.get(), geom, dm.z, dm.m), KVR_SUCCESS);
      Bytes le = ToBinary(s.get(), KVR_LITTLE_ENDIAN), be = ToBinary(s.get(), KVR_BIG_ENDIAN);
      uint32_t want = geom.kind == 'P'   ? dm.point
                      : geom.kind == 'M' ? dm.multipoint
                      : geom.kind == 'L' ? dm.line
                                         : dm.polygon;
      EXPECT_EQ(TypeWord(le, true), want);
      EXPECT_EQ(TypeWord(be, false), want);
      for (const auto &[bytes, order] :
           {std::pair{le, KVR_LITTLE_ENDIAN}, std::pair{be, KVR_BIG_ENDIAN}}) {
        auto back = MakeShape(c.get());
        ASSERT_EQ(KvrShapeFromBinaryByteOrder(back.get(), bytes.data(),
                                              static_cast<int32_t>(bytes.size()), order, 0),
                  KVR_SUCCESS);
        ExpectSameShape(back.get(), s.get());
        EXPECT_EQ(ToBinary(back.get(), KVR_LITTLE_ENDIAN), le);  // big-endian in, little-endian out
        EXPECT_EQ(ToBinary(back.get(), KVR_BIG_ENDIAN), be);
      }
    }
  }
}

TEST(KvrBinary, IdsAndCurvesUseTheGeneralType) {
  auto c = MakeCoordRef(0, 1e6);
  auto s = MakeShape(c.get());
  ASSERT_EQ(Build(s.get(), {'A', {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {0}}, true, false),
            KVR_SUCCESS);
  ASSERT_EQ(KvrsShapeReserve(s.get(), 5, 1, 1, static_cast<int16_t>(s->dims | KVR_DIM_IDS)),
            KVR_SUCCESS);
  for (int i = 0; i < 5; i++) s->point_ids[i] = 100 + i;
  s->ncurves = 1;  // the edge from (4, 0) to (4, 4) bulges out through (5, 2)
  s->curves[0] = {1, KVR_CURVE_CIRCULAR_ARC, 5.0, 2.0, KVR_ARC_INTERIOR_POINT};
  ASSERT_EQ(KvrsNvelop(s.get()), KVR_SUCCESS);
  Bytes le = ToBinary(s.get(), KVR_LITTLE_ENDIAN);
  EXPECT_EQ(TypeWord(le, true), KVR_BT_GENERAL_POLYGON | KVR_BF_Z | KVR_BF_IDS | KVR_BF_CURVES);
  // type, envelope, 1 part, 5 points, start, 5 xy, z range and values,
  // 5 ids, curve count and one 28-byte record.
  EXPECT_EQ(le.size(), 4u + 32 + 8 + 4 + 80 + 16 + 40 + 20 + 4 + 28);
  for (int order : {KVR_LITTLE_ENDIAN, KVR_BIG_ENDIAN}) {
    Bytes b = ToBinary(s.get(), order);
    auto back = MakeShape(c.get());
    ASSERT_EQ(
        KvrShapeFromBinaryByteOrder(back.get(), b.data(), static_cast<int32_t>(b.size()), order, 0),
        KVR_SUCCESS);
    ExpectSameShape(back.get(), s.get());
  }
  double len = 0;
  KvrsShapeSetLengthFlag(s.get(), 0);
  ASSERT_EQ(KvrShapeGetLength(s.get(), &len), KVR_SUCCESS);
  EXPECT_GT(len, 16.0);  // the arc is longer than its chord
}

/* A polygon of one five-point ring with one arc record, as it lies in the
 * buffer (the ring's points in the order given). */
Bytes ArcPolygon(const std::vector<KvrShapePoint> &ring, int32_t start, double v1, double v2,
                 int32_t bits) {
  Buf b;
  b.i(static_cast<int32_t>(KVR_BT_GENERAL_POLYGON | KVR_BF_CURVES)).env().i(1).i(5).i(0);
  for (const KvrShapePoint &p : ring) b.d(p.x).d(p.y);
  b.i(1).i(start).i(KVR_CURVE_CIRCULAR_ARC).d(v1).d(v2).i(bits);
  return b.b;
}

/* The writer turns rings to the buffer's orientation, so an arc read from a
 * counter-clockwise ring comes back running the other way: it must read as
 * the same outline, with the same envelope, both times. */
TEST(KvrBinary, ArcsReadTheSameEitherWayRound) {
  struct Case {
    const char *name;
    Bytes bytes;
    double minx, miny, maxx, maxy;  // system units; within 2 of the arc's extent
  } cases[] = {
      // An interior point a hair from an end point, far from the other end:
      // no circle to speak of, read as a straight edge whichever way round.
      {"interior_point_on_far_end",
       ArcPolygon({{0, 0}, {0, 2}, {-4294967296.0, 0}, {-4, 0}, {0, 0}}, 1, 1e-200, 2,
                  KVR_ARC_INTERIOR_POINT),
       -4294967296000.0, 0, 0, 2000},
      {"interior_point_on_far_end_raised",
       ArcPolygon({{0, 0}, {0, 2}, {-4294967296.0, 4}, {-1, 0}, {0, 0}}, 1, 1e-200, 2,
                  KVR_ARC_INTERIOR_POINT),
       -4294967296000.0, 0, 0, 4000},
      // A quarter circle round (2, 2) bulging out to the right of the
      // square's edge from (4, 0) to (4, 4).
      {"centre_counter_clockwise",
       ArcPolygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, 1, 2, 2, KVR_ARC_CCW | KVR_ARC_MINOR),
       0, 0, 2000 + 2000 * std::sqrt(2.0), 4000},
      {"interior_point_clockwise_ring",
       ArcPolygon({{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}}, 2, 5, 2, KVR_ARC_INTERIOR_POINT), 0, 0,
       5000, 4000},
  };
  auto c = MakeCoordRef(0, 1000);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    auto first = MakeShape(c.get()), again = MakeShape(c.get());
    int rc = KvrShapeFromBinaryByteOrder(
        first.get(), k.bytes.data(), static_cast<int32_t>(k.bytes.size()), KVR_LITTLE_ENDIAN, 0);
    EXPECT_EQ(rc, KVR_SUCCESS);
    if (rc != KVR_SUCCESS) continue;
    EXPECT_NEAR(static_cast<double>(first->minx), k.minx, 2);
    EXPECT_NEAR(static_cast<double>(first->miny), k.miny, 2);
    EXPECT_NEAR(static_cast<double>(first->maxx), k.maxx, 2);
    EXPECT_NEAR(static_cast<double>(first->maxy), k.maxy, 2);
    for (int order : {KVR_LITTLE_ENDIAN, KVR_BIG_ENDIAN}) {
      Bytes out = ToBinary(first.get(), order);
      rc = KvrShapeFromBinaryByteOrder(again.get(), out.data(), static_cast<int32_t>(out.size()),
                                       order, 0);
      EXPECT_EQ(rc, KVR_SUCCESS);
      if (rc != KVR_SUCCESS) continue;
      ExpectSameShape(again.get(), first.get());
      EXPECT_EQ(ToBinary(again.get(), order), out);
    }
  }
}

TEST(KvrBinary, PolygonRingsRunClockwiseInTheBuffer) {
  auto c = MakeCoordRef(0, 1);
  auto s = MakeShape(c.get());
  ASSERT_EQ(Build(s.get(), {'A', {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {0}}, false, false),
            KVR_SUCCESS);
  Bytes le = ToBinary(s.get(), KVR_LITTLE_ENDIAN);
  Bytes want = Buf()
                   .i(5)
                   .d(0)
                   .d(0)
                   .d(4)
                   .d(4)
                   .i(1)
                   .i(5)
                   .i(0)
                   .d(0)
                   .d(0)
                   .d(0)
                   .d(4)
                   .d(4)
                   .d(4)
                   .d(4)
                   .d(0)
                   .d(0)
                   .d(0)
                   .b;
  EXPECT_EQ(le, want);
}

TEST(KvrBinary, MalformedInputIsRefused) {
  Bytes trailing = Buf().i(1).d(1).d(2).b;
  trailing.push_back(0);
  struct Case {
    const char *name;
    Bytes bytes;
    int status;
  } cases[] = {
      {"empty", {}, KVR_MALFORMED_BINARY},
      {"unknown_type", Buf().i(77).b, KVR_INVALID_ENTITY_TYPE},
      {"stray_type_bits", Buf().i(0x00010001).d(1).d(1).b, KVR_INVALID_ENTITY_TYPE},
      {"multipatch", Buf().i(32).env().i(0).i(0).b, KVR_UNSUPPORTED_TYPE},
      {"trailing_byte", trailing, KVR_MALFORMED_BINARY},
      {"point_count_beyond_buffer", Buf().i(8).env().i(0x7fffffff).b, KVR_MALFORMED_BINARY},
      {"negative_count", Buf().i(8).env().i(-1).b, KVR_MALFORMED_BINARY},
      {"parts_without_points", Buf().i(3).env().i(1).i(0).i(0).b, KVR_MALFORMED_BINARY},
      {"curves_on_multipoint", Buf().i(static_cast<int32_t>(53 | KVR_BF_CURVES)).env().i(0).b,
       KVR_MALFORMED_BINARY},
      {"part_starts_backwards",
       Buf().i(3).env().i(2).i(4).i(2).i(0).d(0).d(0).d(1).d(1).d(2).d(2).d(3).d(3).b,
       KVR_INVALID_PART},
      {"curve_out_of_range",
       Buf()
           .i(static_cast<int32_t>(50 | KVR_BF_CURVES))
           .env()
           .i(1)
           .i(2)
           .i(0)
           .d(0)
           .d(0)
           .d(1)
           .d(1)
           .i(1)
           .i(1)
           .i(1)
           .d(0)
           .d(0)
           .i(0)
           .b,
       KVR_INVALID_CURVE},
  };
  auto c = MakeCoordRef(0, 10);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    auto s = MakeShape(c.get());
    EXPECT_EQ(
        KvrShapeFromBinaryByteOrder(s.get(), k.bytes.data(), static_cast<int32_t>(k.bytes.size()),
                                    KVR_LITTLE_ENDIAN, 0),
        k.status);
    EXPECT_EQ(s->entity, KVR_ENTITY_NIL);
  }
}

TEST(KvrBinary, EveryTruncationIsRefused) {
  auto c = MakeCoordRef(0, 1e6);
  auto s = MakeShape(c.get());
  ASSERT_EQ(Build(s.get(), kvrtest::SampleGeoms()[5].second, true, true), KVR_SUCCESS);
  Bytes b = ToBinary(s.get(), KVR_BIG_ENDIAN);
  for (size_t n = 0; n < b.size(); n++) {
    Bytes cut(b.begin(),
              b.begin() + static_cast<long>(n));  // own allocation: ASan sees any over-read
    auto back = MakeShape(c.get());
    EXPECT_EQ(KvrShapeFromBinaryByteOrder(back.get(), cut.data(), static_cast<int32_t>(n),
                                          KVR_BIG_ENDIAN, 0),
              KVR_MALFORMED_BINARY)
        << n;
  }
}

TEST(KvrBinary, InvalidShapesKeptOnlyWhenAsked) {
  auto c = MakeCoordRef(0, 10);
  Bytes bow_tie =
      Buf().i(5).env().i(1).i(5).i(0).d(0).d(0).d(4).d(4).d(4).d(0).d(0).d(4).d(0).d(0).b;
  auto s = MakeShape(c.get());
  EXPECT_EQ(KvrShapeFromBinaryByteOrder(s.get(), bow_tie.data(),
                                        static_cast<int32_t>(bow_tie.size()), KVR_LITTLE_ENDIAN, 0),
            KVR_SELF_INTERSECTING);
  EXPECT_EQ(s->numofpts, 0);
  EXPECT_EQ(
      KvrShapeFromBinaryByteOrder(s.get(), bow_tie.data(), static_cast<int32_t>(bow_tie.size()),
                                  KVR_LITTLE_ENDIAN, KVR_BINARY_KEEP_INVALID),
      KVR_SELF_INTERSECTING);
  EXPECT_EQ(s->numofpts, 5);
  EXPECT_EQ(s->entity, KVR_ENTITY_AREA);
  // The trusted reader loads it as it is; verification is the caller's.
  ASSERT_EQ(KvrShapePolygonFromTrustedBinary(
                s.get(), bow_tie.data(), static_cast<int32_t>(bow_tie.size()), KVR_LITTLE_ENDIAN),
            KVR_SUCCESS);
  EXPECT_EQ(KvrsShapeVerify(s.get()), KVR_SELF_INTERSECTING);
  Bytes point = Buf().i(1).d(1).d(2).b;
  EXPECT_EQ(KvrShapePolygonFromTrustedBinary(s.get(), point.data(),
                                             static_cast<int32_t>(point.size()), KVR_LITTLE_ENDIAN),
            KVR_INVALID_ENTITY_TYPE);
}

TEST(KvrBinary, OutputBufferTooSmall) {
  auto c = MakeCoordRef(0, 10);
  auto s = MakeShape(c.get());
  ASSERT_EQ(Build(s.get(), {'P', {{1, 2}}, {}}, false, false), KVR_SUCCESS);
  unsigned char buf[19];
  int32_t size = -1;
  EXPECT_EQ(KvrShapeToBinaryByteOrder(s.get(), KVR_NATIVE_ORDER, buf, sizeof buf, &size),
            KVR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(KvrShapeToBinaryByteOrder(s.get(), 7, buf, sizeof buf, &size), KVR_INVALID_ARGUMENT);
  auto nil = MakeShape(c.get());
  Bytes b = ToBinary(nil.get(), KVR_LITTLE_ENDIAN);
  EXPECT_EQ(b, Bytes(4, 0));
}

/* The kinds written straight from the record (the rings of an area found
 * before the room is checked): a buffer one byte short is left untouched,
 * so a caller may write first into the buffer it holds and ask for the
 * size only when that is too small; the buffer grown to the size then
 * takes the bytes the sized write gives. */
TEST(KvrBinary, TooSmallBufferOfEveryDirectKindIsLeftUntouched) {
  auto c = MakeCoordRef(-400, 1e6);
  const Geom kinds[] = {
      {'M', {{1, 2}, {3, 4}, {5, 6}}, {}},
      {'L', {{0, 0}, {1, 1}, {2, 0}, {5, 5}, {6, 6}}, {0, 3}},
      {'A',
       {{0, 0}, {0, 9}, {9, 9}, {9, 0}, {0, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}},
       {0, 5}},
      {'A',
       {{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}, {6, 6}, {6, 8}, {8, 8}, {8, 6}, {6, 6}},
       {0, 5}},
  };
  for (const Geom &g : kinds)
    for (int zm = 0; zm < 4; zm++) {
      SCOPED_TRACE(std::string(1, static_cast<char>(g.kind)) + " zm=" + std::to_string(zm));
      auto s = MakeShape(c.get());
      ASSERT_EQ(Build(s.get(), g, zm & 1, zm & 2), KVR_SUCCESS);
      for (int order : {KVR_LITTLE_ENDIAN, KVR_BIG_ENDIAN}) {
        Bytes want = ToBinary(s.get(), order);
        Bytes held(want.size() - 1, 0xA5);
        int32_t size = -1;
        EXPECT_EQ(KvrShapeToBinaryByteOrder(s.get(), order, held.data(),
                                            static_cast<int32_t>(held.size()), &size),
                  KVR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, -1);
        EXPECT_EQ(held, Bytes(want.size() - 1, 0xA5));
        held.resize(want.size() + 7, 0xA5);  // a larger buffer than needed takes the same bytes
        ASSERT_EQ(KvrShapeToBinaryByteOrder(s.get(), order, held.data(),
                                            static_cast<int32_t>(held.size()), &size),
                  KVR_SUCCESS);
        ASSERT_EQ(size, static_cast<int32_t>(want.size()));
        EXPECT_EQ(Bytes(held.begin(), held.begin() + size), want);
      }
    }
}

}  // namespace

/* A polygon's z and m values are written two at a time in the buffer's
 * (turned) point order, a pair running across two rings where the first
 * has an odd count: each point keeps its own values, whatever the ring
 * lengths (5, 4 and 6 points: a hole and a second polygon) and dims. */
TEST(KvrBinary, TurnedRingsKeepTheirValuesPairedAcrossRings) {
  auto c = MakeCoordRef(-400, 1000);
  const std::vector<KvrShapePoint> pts = {{0, 0},  {0, 10}, {10, 10}, {10, 0}, {0, 0},
                                          {2, 2},  {4, 2},  {3, 4},   {2, 2},  {20, 0},
                                          {24, 0}, {25, 3}, {22, 5},  {19, 3}, {20, 0}};
  const int32_t rings[] = {0, 5, 9};
  std::vector<double> z, m;
  for (const KvrShapePoint &p : pts) z.push_back(100 * p.x + p.y), m.push_back(p.x - 7 * p.y);
  const struct { bool z, m; } dims[] = {{true, false}, {false, true}, {true, true}};
  for (const auto &dm : dims) {
    SCOPED_TRACE(testing::Message() << "z " << dm.z << " m " << dm.m);
    auto s = MakeShape(c.get());
    ASSERT_EQ(KvrShapeGeneratePolygon(s.get(), (int32_t)pts.size(), 3, rings, pts.data(),
                                      dm.z ? z.data() : nullptr, dm.m ? m.data() : nullptr),
              KVR_SUCCESS);
    Bytes b = ToBinary(s.get(), KVR_LITTLE_ENDIAN);
    auto i32 = [&](size_t at) {
      int32_t v;
      std::memcpy(&v, b.data() + at, 4);
      return v;
    };
    auto f64 = [&](size_t at) {
      double v;
      std::memcpy(&v, b.data() + at, 8);
      return v;
    };
    int32_t nparts = i32(36), n = i32(40);
    ASSERT_EQ(nparts, 3);
    ASSERT_EQ(n, (int32_t)pts.size());
    size_t xy = 44 + 4 * (size_t)nparts, zs = xy + 16 * (size_t)n + 16;
    size_t ms = dm.z ? zs + 8 * (size_t)n + 16 : zs;
    for (int32_t k = 0; k < n; k++) {
      double x = f64(xy + 16 * (size_t)k), y = f64(xy + 16 * (size_t)k + 8);
      if (dm.z) {
        EXPECT_EQ(f64(zs + 8 * (size_t)k), 100 * x + y) << k;
      }
      if (dm.m) {
        EXPECT_EQ(f64(ms + 8 * (size_t)k), x - 7 * y) << k;
      }
    }
  }
}

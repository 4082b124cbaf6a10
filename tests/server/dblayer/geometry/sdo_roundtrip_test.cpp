/* Round trips of the SDO_GEOMETRY codec against the shape library's own
 * shape buffers: shape -> SDO -> shape for every entity kind with and
 * without z and m, arcs kept exactly, and the byte swap agreeing with the
 * shape library's writer in the other byte order. */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbsdo_arc.h"
#include "sdo_test_util.h"
#include "shape_cases.h"

using namespace sdotest;
using namespace shapecases;

namespace {

struct ShapeDeleter {
  void operator()(KvrShapeRecord *s) const { KvrShapeFree(s); }
};
using Shape = std::unique_ptr<KvrShapeRecord, ShapeDeleter>;

struct Fixture {
  KvrCoordRef cref = nullptr;
  Fixture() {
    KvrCoordRefCreate(&cref);
    KvrCoordRefSetXY(cref, -1000, -1000, 1000);
    KvrCoordRefSetZ(cref, -100, 1000);
    KvrCoordRefSetM(cref, -100, 1000);
  }
  ~Fixture() { KvrCoordRefFree(cref); }
  Shape shape() {
    KvrShape s = nullptr;
    EXPECT_EQ(KvrShapeCreate(cref, &s), 0);
    return Shape(s);
  }
};

Bytes binary(KvrShape s, int order = KVR_NATIVE_ORDER) {
  int32_t size = 0;
  EXPECT_EQ(KvrShapeGetBinarySize(s, &size), 0);
  Bytes b((size_t)size);
  int32_t written = 0;
  EXPECT_EQ(KvrShapeToBinaryByteOrder(s, order, b.data(), size, &written), 0);
  b.resize((size_t)written);
  return b;
}

/* What the SDO row writer stores and the reader fetches back: whole points
 * (the single point's ordinate count is the element's interpretation). */
void as_stored(sdoGEOMETRY *g, bool layer_z, bool layer_m) {
  g->ordinate_count = g->ordinate_capacity;
  g->has_z = layer_z;
  g->has_m = layer_m;
}

}  // namespace

TEST(SdoRoundTrip, EveryKindWithAndWithoutZAndM) {
  Fixture fx;
  for (const ShapeCase &c : shape_cases()) {
    for (int zm = 0; zm < 4; zm++) {
      bool z = zm & 1, m = zm & 2;
      SCOPED_TRACE(std::string(c.name) + " zm=" + std::to_string(zm));
      Shape s = fx.shape();
      ASSERT_EQ(build(c, s.get(), z, m), 0);
      Bytes b0 = binary(s.get());
      Geom g = export_shape(b0, z, m, 1);
      ASSERT_TRUE(g);
      as_stored(g.get(), z, m);
      Imported r = import(g.get());
      ASSERT_EQ(r.extra, 0);
      EXPECT_EQ(r.bytes, b0) << "shape buffer -> SDO -> shape buffer, byte for byte";
      Shape back = fx.shape();
      ASSERT_EQ(KvrShapeFromBinaryByteOrder(back.get(), r.bytes.data(), (int32_t)r.bytes.size(),
                                            KVR_NATIVE_ORDER, 0),
                0);
      EXPECT_EQ(back->entity, s->entity);
      ASSERT_EQ(back->numofpts, s->numofpts);
      for (int32_t i = 0; i < s->numofpts; i++) {
        EXPECT_EQ(back->points[i].x, s->points[i].x);
        EXPECT_EQ(back->points[i].y, s->points[i].y);
      }
    }
  }
}

TEST(SdoRoundTrip, SwapAgreesWithTheOtherByteOrder) {
  Fixture fx;
  int other = kro_is_little_endian() ? KVR_BIG_ENDIAN : KVR_LITTLE_ENDIAN;
  for (const ShapeCase &c : shape_cases()) {
    for (int zm = 0; zm < 4; zm++) {
      SCOPED_TRACE(std::string(c.name) + " zm=" + std::to_string(zm));
      Shape s = fx.shape();
      ASSERT_EQ(build(c, s.get(), zm & 1, zm & 2), 0);
      Bytes native = binary(s.get()), foreign = binary(s.get(), other);
      Bytes swapped = native;
      ASSERT_EQ(SwapShapeBuffer(swapped.data(), (int32_t)swapped.size(), 0), 0);
      EXPECT_EQ(swapped, foreign);
      ASSERT_EQ(SwapShapeBuffer(swapped.data(), (int32_t)swapped.size(), 1), 0);
      EXPECT_EQ(swapped, native);
    }
  }
}

TEST(SdoRoundTrip, ArcsSurviveExactly) {
  const struct {
    const char *name;
    int gtype;
    std::vector<sdoTRIPLET> el;
    std::vector<double> ord;
  } cases[] = {
      {"arc string", 2002, {{1, 2, 2}}, {0, 0, 1, 1, 2, 0, 3, -1, 4, 0}},
      {"compound line", 2002, {{1, 4, 2}, {1, 2, 1}, {5, 2, 2}}, {0, 0, 1, 1, 2, 0, 3, -1, 4, 0}},
      {"compound ring",
       2003,
       {{1, 1005, 2}, {1, 2, 2}, {5, 2, 1}},
       {0, 0, 2, -2, 4, 0, 4, 4, 0, 4, 0, 0}},
      {"3-D arc", 3002, {{1, 2, 2}}, {0, 0, 1, 1, 1, 2, 2, 0, 3}},
  };
  for (const auto &c : cases) {
    Geom g = record(c.gtype, c.el, c.ord, c.gtype / 1000 == 3, 0);
    Imported first = import(g.get());
    ASSERT_EQ(first.extra, 0) << c.name;
    ASSERT_TRUE(first.type & SDO_SHAPE_CURVE_FLAG) << c.name;
    Geom e = export_shape(first.bytes, c.gtype / 1000 == 3, 0);
    ASSERT_TRUE(e) << c.name;
    as_stored(e.get(), c.gtype / 1000 == 3, false);
    Imported second = import(e.get());
    EXPECT_EQ(second.bytes, first.bytes) << c.name;
    /* the shape library reads the curves too */
    Fixture fx;
    Shape s = fx.shape();
    EXPECT_EQ(KvrShapeFromBinaryByteOrder(s.get(), first.bytes.data(), (int32_t)first.bytes.size(),
                                          KVR_NATIVE_ORDER, KVR_BINARY_KEEP_INVALID),
              0)
        << c.name;
  }
}

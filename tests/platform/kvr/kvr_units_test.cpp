/* Coordinate references and unit conversions of the shape library. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kvr_internal.h"
#include "kvr_test_util.h"

namespace {

using kvrtest::MakeCoordRef;

// One row for KvrsValueToSystem, which is held to (value - origin) * units rounded to the nearest
// integer: origin -400, units 1e9 and value 180 give 580 * 1e9 = 580000000000. The expected field
// counts only when status is KVR_SUCCESS; the failing rows put 0 there as filler.
struct ToSystemCase {
  const char *name;
  double origin, units, value;
  int status;
  int64_t expected;
};

TEST(KvrUnits, ValueToSystemTable) {
  const double inf = std::numeric_limits<double>::infinity();
  // The rounding rows tell nearest from truncation: -0.26 * 10 = -2.6 must become -3, where a cast
  // would give -2. The range rows use 9.3e18 because int64_t ends near 9.22e18. NaN as a value
  // succeeds and becomes KVR_SYSTEM_NAN, while NaN as units is an invalid reference.
  const ToSystemCase cases[] = {
      {"half_rounds_up", 0, 1, 0.5, KVR_SUCCESS, 1},
      {"below_half_rounds_down", 0, 1, 0.49, KVR_SUCCESS, 0},
      {"origin_is_zero", -400, 1e9, -400, KVR_SUCCESS, 0},
      {"geographic_corner", -400, 1e9, 180, KVR_SUCCESS, 580000000000LL},
      {"below_origin_rounds_to_nearest", 0, 10, -0.26, KVR_SUCCESS, -3},
      {"below_origin_exact", 0, 1e9, -117, KVR_SUCCESS, -117000000000LL},
      {"grid_size_no_origin", 0, 1000, 2.5, KVR_SUCCESS, 2500},
      {"nan_is_marker", 0, 1, std::nan(""), KVR_SUCCESS, KVR_SYSTEM_NAN},
      {"infinite", 0, 1, inf, KVR_COORD_OUT_OF_BOUNDS, 0},
      {"beyond_int64", 0, 1, 9.3e18, KVR_COORD_OUT_OF_BOUNDS, 0},
      {"beyond_int64_negative", 0, 1, -9.3e18, KVR_COORD_OUT_OF_BOUNDS, 0},
      {"zero_units", 0, 0, 1, KVR_INVALID_COORDREF, 0},
      {"negative_units", 0, -1, 1, KVR_INVALID_COORDREF, 0},
      {"nan_units", 0, std::nan(""), 1, KVR_INVALID_COORDREF, 0},
  };
  for (const ToSystemCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A marker value, so that a failing call that still wrote its output is noticed below.
    int64_t out = 12345;
    EXPECT_EQ(KvrsValueToSystem(c.origin, c.units, c.value, &out), c.status);
    EXPECT_EQ(out, c.status == KVR_SUCCESS ? c.expected : 12345);
  }
  EXPECT_EQ(KvrsValueToSystem(0, 1, 1, nullptr), KVR_NULL_POINTER);
}

/* The loaders' conversion bounds for both precisions: the least value
 * each takes and the first double whose floor lies past the limit (2^31
 * and 2^53 + 2, where 2^53 + 1 has no double), so that the last system
 * unit in range converts and the next does not. */
TEST(KvrUnits, LoaderBoundsOfBothPrecisions) {
  const double high_hi = 9007199254740994.0;  // 2^53 + 2
  const struct {
    const char *name;
    int precision;
    double xy_lo, xy_hi;
  } cases[] = {{"basic", KVR_PRECISION_BASIC, -2147483647.0, 2147483648.0},
               {"high", KVR_PRECISION_HIGH, -9007199254740992.0, high_hi},
               {"basic_after_high", KVR_PRECISION_BASIC, -2147483647.0, 2147483648.0}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // Each row gets its own reference, so the third row, which repeats the first after a high one,
    // would show bounds kept anywhere outside the reference.
    auto c = MakeCoordRef(0, 1);
    ASSERT_EQ(KvrCoordRefSetPrecision(c.get(), k.precision), KVR_SUCCESS);
    {
      // Built after the precision is set, because the bounds checked here depend on it; the block
      // ends its life before that of the reference.
      KvrToSystem cv(c.get());
      EXPECT_TRUE(cv.usable);
      EXPECT_EQ(cv.xy_lo, k.xy_lo);
      EXPECT_EQ(cv.xy_hi, k.xy_hi);
      // The z and m bounds stay at 2^53 even when basic precision narrows x and y to 2^31.
      EXPECT_EQ(cv.zm_lo, -9007199254740992.0);
      EXPECT_EQ(cv.zm_hi, high_hi);
      KvrsIntPoint p{};
      const double last = -k.xy_lo;  // the limit itself
      // Halves round up: in basic precision 2147483646.5 becomes 2147483647 and -2147483647.5
      // becomes -2147483647, both still in range. Near 2^53 doubles have no halves, so in high
      // precision both arguments are already the limit itself.
      EXPECT_TRUE(cv.xy(last - 0.5, -last - 0.5, &p));
      EXPECT_EQ(p.x, static_cast<int64_t>(last));
      EXPECT_EQ(p.y, -static_cast<int64_t>(last));
      // One unit further down must fail: -2147483648.5 would round to -2147483648, just below
      // xy_lo, and in high precision the argument is already -(2^53 + 2).
      EXPECT_FALSE(cv.xy(-last - 1.5, 0, &p));
    }
  }
}

TEST(KvrUnits, ValueToPlaneRoundTrip) {
  const double values[] = {-400, -180, -117.25, 0, 1e-9, 0.1, 1.234, 180, 5000000};
  for (double v : values) {
    int64_t s = 0;
    double back = 0;
    ASSERT_EQ(KvrsValueToSystem(-400, 1e9, v, &s), KVR_SUCCESS);
    // The two rounding arguments must come from the same units as the conversion: 1e9 gives 1e-9
    // and half of that, 5e-10.
    ASSERT_EQ(KvrsValueToPlane(-400, 1e9, KvrsCalcCRound(1e9), KvrsCalcHalfSU(KvrsCalcCRound(1e9)),
                               s, &back),
              KVR_SUCCESS);
    // The tolerance is one system unit at 1e9 units per coordinate, the finest step the stored
    // integer can keep.
    EXPECT_NEAR(back, v, 1e-9) << v;
  }
  double out = 0;
  // The NaN marker is a legal stored value, so it reads back as NaN with success instead of as a
  // huge coordinate.
  EXPECT_EQ(KvrsValueToPlane(0, 1, 0, 0, KVR_SYSTEM_NAN, &out), KVR_SUCCESS);
  EXPECT_TRUE(std::isnan(out));
  // The system value 5 is ordinary, so the refusals come from the units of 0 here and from the
  // rounding value of -1 in the next call.
  EXPECT_EQ(KvrsValueToPlane(0, 0, 0, 0, 5, &out), KVR_INVALID_COORDREF);
  EXPECT_EQ(KvrsValueToPlane(0, 1, -1, 0, 5, &out), KVR_INVALID_COORDREF);
}

TEST(KvrUnits, RoundingValues) {
  EXPECT_DOUBLE_EQ(KvrsCalcCRound(1000), 0.001);
  EXPECT_DOUBLE_EQ(KvrsCalcHalfSU(0.001), 0.0005);
  // Units without a usable reciprocal give 0 rather than infinity or NaN, and a negative rounding
  // value gives a half unit of 0.
  EXPECT_EQ(KvrsCalcCRound(0), 0.0);
  EXPECT_EQ(KvrsCalcCRound(std::nan("")), 0.0);
  EXPECT_EQ(KvrsCalcHalfSU(-1), 0.0);
}

TEST(KvrUnits, EnvelopeConversions) {
  auto c = MakeCoordRef(-400, 1e9);
  KvrShapeEnvelope env{-10.5, 20.25, 30, 40.125}, back{};
  KvrsIntEnvelope ie{};
  ASSERT_EQ(KvrsEnvelopeToSystem(c.get(), &env, &ie), KVR_SUCCESS);
  // (-10.5 + 400) * 1e9 = 389500000000, and likewise 40.125 gives 440125000000 for maxy.
  EXPECT_EQ(ie.minx, 389500000000LL);
  EXPECT_EQ(ie.maxy, 440125000000LL);
  ASSERT_EQ(KvrsEnvelopeToPlane(c.get(), &ie, &back), KVR_SUCCESS);
  EXPECT_DOUBLE_EQ(back.minx, env.minx);
  EXPECT_DOUBLE_EQ(back.miny, env.miny);
  EXPECT_DOUBLE_EQ(back.maxx, env.maxx);
  EXPECT_DOUBLE_EQ(back.maxy, env.maxy);
  KvrShapeEnvelope bad{std::nan(""), 0, 1, 1};
  // One NaN edge refuses the envelope, unlike KvrsValueToSystem, which turns a lone NaN into the
  // marker and succeeds.
  EXPECT_EQ(KvrsEnvelopeToSystem(c.get(), &bad, &ie), KVR_COORD_OUT_OF_BOUNDS);
  EXPECT_EQ(KvrsEnvelopeToSystem(nullptr, &env, &ie), KVR_NULL_POINTER);
}

TEST(KvrCoordRef, CreateDefaultsAndSetters) {
  KvrCoordRef c = nullptr;
  ASSERT_EQ(KvrCoordRefCreate(&c), KVR_SUCCESS);
  // Takes over the handle at once, so that an ASSERT leaving the test early still releases it; c
  // stays in use as a plain pointer.
  kvrtest::CoordRefPtr owner(c);
  EXPECT_EQ(c->xyunits, 1.0);
  EXPECT_EQ(c->falsex, 0.0);
  EXPECT_EQ(c->description, nullptr);
  EXPECT_EQ(KvrsCoordRefIsActive(c), 1);
  int precision = 0;
  EXPECT_EQ(KvrCoordRefGetPrecision(c, &precision), KVR_SUCCESS);
  EXPECT_EQ(precision, KVR_PRECISION_HIGH);
  EXPECT_EQ(KvrCoordRefSetPrecision(c, 16), KVR_INVALID_ARGUMENT);
  EXPECT_EQ(KvrCoordRefSetXY(c, 0, 0, 0), KVR_INVALID_ARGUMENT);
  EXPECT_EQ(KvrCoordRefSetZ(c, std::nan(""), 1), KVR_INVALID_ARGUMENT);
  ASSERT_EQ(KvrCoordRefSetXY(c, -400, -400, 1e9), KVR_SUCCESS);
  // The setter also derives the rounding fields from the units, here 1 / 1e9 and half of it.
  EXPECT_DOUBLE_EQ(c->xyround, 1e-9);
  EXPECT_DOUBLE_EQ(c->xyhalfsu, 5e-10);
  KvrShapeEnvelope env{};
  ASSERT_EQ(KvrCoordRefSetPrecision(c, KVR_PRECISION_BASIC), KVR_SUCCESS);
  ASSERT_EQ(KvrCoordRefGetXYEnvelope(c, &env), KVR_SUCCESS);
  // Basic precision ends at 2147483647 system units above the origin, so maxx is -400 +
  // 2.147483647 = -397.852516353.
  EXPECT_NEAR(env.maxx, -400 + 2147483647 / 1e9, 1e-12);
  KvrsCoordRefReset(c);
  EXPECT_EQ(c->xyunits, 1.0);
  EXPECT_EQ(KvrsCoordRefIsActive(nullptr), 0);
}

TEST(KvrCoordRef, DuplicateKeepsDestinationText) {
  auto src = MakeCoordRef(-400, 1e9);
  ASSERT_EQ(KvrCoordRefSetByDescription(src.get(), "EPSG:4326"), KVR_SUCCESS);
  src->srid = 7;
  src->xycluster_tol = 0.5;
  auto bare = MakeCoordRef();
  ASSERT_EQ(KvrCoordRefDuplicate(src.get(), bare.get()), KVR_SUCCESS);
  EXPECT_EQ(bare->description, nullptr);  // the caller allocates its own text
  EXPECT_EQ(bare->srid, 7);
  EXPECT_EQ(bare->xycluster_tol, 0.5);
  EXPECT_NE(bare->coordsys, src->coordsys);  // a clone, not a shared handle
  EXPECT_EQ(KvrCoordRefIsEqual(src.get(), bare.get()), 1);
  auto with_text = MakeCoordRef();
  // A destination that already has a text buffer gets the text copied into it. The buffer needs
  // KVR_DESCRIPTION_SIZE bytes, and its address must not change, which the pointer comparison
  // below checks.
  with_text->description = static_cast<char *>(std::calloc(KVR_DESCRIPTION_SIZE, 1));
  char *buffer = with_text->description;
  ASSERT_EQ(KvrCoordRefDuplicate(src.get(), with_text.get()), KVR_SUCCESS);
  EXPECT_EQ(with_text->description, buffer);
  EXPECT_STREQ(with_text->description, "EPSG:4326");
  // A record of zeros that KvrCoordRefCreate never filled is not accepted as a destination.
  KvrCoordRefRecord zeroed{};
  EXPECT_EQ(KvrCoordRefDuplicate(src.get(), &zeroed), KVR_INVALID_COORDREF);
}

TEST(KvrCoordRef, EqualityTable) {
  auto a = MakeCoordRef(-400, 1e9);
  // Each change is made to a new reference equal to a, so one row tests one difference. The rows
  // that assign fields directly bypass the setters, so the derived rounding fields keep their old
  // values there.
  struct Case {
    const char *name;
    void (*change)(KvrCoordRef);
    int equal;
  } cases[] = {
      {"same", [](KvrCoordRef) {}, 1},
      {"srid_ignored", [](KvrCoordRef c) { c->srid = 99; }, 1},
      {"origin", [](KvrCoordRef c) { c->falsey = 0; }, 0},
      {"units", [](KvrCoordRef c) { c->xyunits = 1e8; }, 0},
      {"z_units", [](KvrCoordRef c) { c->zunits = 2; }, 0},
      {"precision", [](KvrCoordRef c) { KvrCoordRefSetPrecision(c, KVR_PRECISION_BASIC); }, 0},
      {"coordsys_on_one_side", [](KvrCoordRef c) { KvrCoordRefSetByDescription(c, "EPSG:4326"); },
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto b = MakeCoordRef(-400, 1e9);
    c.change(b.get());
    EXPECT_EQ(KvrCoordRefIsEqual(a.get(), b.get()), c.equal);
  }
  EXPECT_EQ(KvrCoordRefIsEqual(a.get(), nullptr), 0);
}

TEST(KvrCoordRef, CoordinateSystems) {
  auto c = MakeCoordRef();
  // A description that cannot be read leaves the reference without a coordinate system.
  EXPECT_EQ(KvrCoordRefSetByDescription(c.get(), "not a coordinate system"), KVR_INVALID_COORDSYS);
  EXPECT_EQ(c->coordsys, nullptr);
  ASSERT_EQ(KvrCoordRefSetByDescription(c.get(), "4326"), KVR_SUCCESS);
  EXPECT_EQ(kro_factory_code(c->coordsys), 4326);
  // "UNKNOWN" is accepted: it drops the EPSG:4326 system set just before, but is kept as the
  // description.
  ASSERT_EQ(KvrCoordRefSetByDescription(c.get(), "UNKNOWN"), KVR_SUCCESS);
  EXPECT_EQ(c->coordsys, nullptr);
  EXPECT_STREQ(c->description, "UNKNOWN");
  kro_coordsys merc = kro_factory_coordsys(3857);
  ASSERT_NE(merc, nullptr);
  ASSERT_EQ(KvrCoordRefSetCoordSys(c.get(), merc), KVR_SUCCESS);
  EXPECT_EQ(kro_coordsys_eq(c->coordsys, merc), 1);
  kro_coordsys_del(merc);  // the reference keeps its own copy
  EXPECT_EQ(kro_factory_code(c->coordsys), 3857);
  EXPECT_EQ(KvrCoordRefSetVertCs(c.get(), "EPSG:5703"), KVR_SUCCESS);
  EXPECT_NE(c->vertcs, nullptr);
  EXPECT_EQ(KvrCoordRefSetVertCs(c.get(), "nonsense"), KVR_INVALID_COORDSYS);
  // A null text is how the vertical system is removed, and it succeeds, unlike the unreadable text
  // before it.
  EXPECT_EQ(KvrCoordRefSetVertCs(c.get(), nullptr), KVR_SUCCESS);
  EXPECT_EQ(c->vertcs, nullptr);
}

}  // namespace

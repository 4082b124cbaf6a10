/* The projection library: coordinate systems from codes and text, their
 * text forms, codes, equality, names, and the numeric helpers. */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kro.h"

namespace {

// Owner for coordinate system handles: factory, parse and clone results go straight into a CsPtr,
// so a failed ASSERT that leaves a test early still releases them. The refusal cases can hold a
// null result because unique_ptr does not call its deleter on null. Transform and kro_geogcs
// handles have no such owner here and are deleted by hand.
struct CsDeleter {
  void operator()(kro_coordsys_s *cs) const { kro_coordsys_del(cs); }
};
using CsPtr = std::unique_ptr<kro_coordsys_s, CsDeleter>;

// A failure is recorded with EXPECT because gtest's ASSERT macros return without a value and
// cannot be used in a function that returns one.
std::string Text(kro_coordsys cs) {
  char buf[4096];
  EXPECT_EQ(kro_coordsys_to_string(cs, buf, sizeof buf), KRO_OK);
  return buf;
}

// Takes each code through three copies of the same system: built from the code, parsed from its
// own text, and cloned. Equality and the code must survive, so the text form loses nothing that
// identifies the system.
TEST(Kro, FromCodeAndTextAgree) {
  const struct {
    int code;
    int projected, geographic;
    const char *name;
  } cases[] = {{4326, 0, 1, "WGS 84"},
               {3857, 1, 0, "WGS 84 / Pseudo-Mercator"},
               {32633, 1, 0, "WGS 84 / UTM zone 33N"},
               {4269, 0, 1, "NAD83"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    CsPtr cs(kro_factory_coordsys(c.code));
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(kro_factory_code(cs.get()), c.code);
    EXPECT_EQ(kro_projcs_p(cs.get()), c.projected);
    EXPECT_EQ(kro_geogcs_p(cs.get()), c.geographic);
    char name[256];
    // The name function must match the kind of system: 3857 is asked through kro_projcs_name and
    // 4326 through kro_geogcs_name. Asking 4326 for a projected name gives KRO_E_NO_TEXT, as a
    // later test checks.
    EXPECT_EQ((c.projected ? kro_projcs_name : kro_geogcs_name)(cs.get(), name, sizeof name),
              KRO_OK);
    EXPECT_STREQ(name, c.name);
    std::string wkt = Text(cs.get());
    // The text form is a single line.
    EXPECT_EQ(wkt.find('\n'), std::string::npos);
    CsPtr parsed(kro_coordsys_from_string(wkt.c_str()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(kro_coordsys_eq(cs.get(), parsed.get()), 1);
    EXPECT_EQ(kro_factory_code(parsed.get()), c.code);
    CsPtr clone(kro_coordsys_clone(cs.get()));
    EXPECT_EQ(kro_coordsys_eq(clone.get(), cs.get()), 1);
  }
}

TEST(Kro, CodeOfTextWithoutAuthority) {
  // A definition without an AUTHORITY node is identified against the registry.
  CsPtr cs(kro_coordsys_from_string(
      "GEOGCS[\"GCS_WGS_1984\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
      "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]"));
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(kro_geogcs_p(cs.get()), 1);
  // The names in the text differ from the registry's ("GCS_WGS_1984" against "WGS 84"), so the
  // match cannot rest on the system's name being identical.
  EXPECT_EQ(kro_factory_code(cs.get()), 4326);
  // An orthographic projection with an arbitrary centre parses into a usable system but has no
  // registry entry. Its code is therefore 0, and there is no "epsg" text to give.
  CsPtr odd(kro_coordsys_from_string("+proj=ortho +lat_0=12.5 +lon_0=-33 +ellps=WGS84 +type=crs"));
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(kro_factory_code(odd.get()), 0);
  char buf[64];
  EXPECT_EQ(kro_coordsys_to_string_auth(odd.get(), "epsg", buf, sizeof buf), KRO_E_NO_TEXT);
  // buf starts uninitialised, so this shows that a refusal still writes an empty string.
  EXPECT_STREQ(buf, "");
}

TEST(Kro, AuthoritiesAndRefusals) {
  CsPtr wgs(kro_factory_coordsys(4326));
  char buf[4096];
  ASSERT_EQ(kro_coordsys_to_string_auth(wgs.get(), "EPSG", buf, sizeof buf), KRO_OK);
  EXPECT_STREQ(buf, "EPSG:4326");
  // Written under "EPSG" and read under "epsg": the case of an authority's name does not matter.
  // The "oracle" and "Oracle" pair below checks the same.
  CsPtr back(kro_coordsys_from_string_auth(buf, "epsg"));
  EXPECT_EQ(kro_factory_code(back.get()), 4326);
  ASSERT_EQ(kro_coordsys_to_string_auth(wgs.get(), "oracle", buf, sizeof buf), KRO_OK);
  CsPtr oracle(kro_coordsys_from_string_auth(buf, "Oracle"));
  EXPECT_EQ(kro_factory_code(oracle.get()), 4326);
  // buf still holds the text that was just read successfully, so only the unknown authority can
  // cause this refusal.
  EXPECT_EQ(kro_coordsys_from_string_auth(buf, "nobody"), nullptr);
  EXPECT_EQ(kro_coordsys_to_string_auth(wgs.get(), "nobody", buf, sizeof buf), KRO_E_NO_TEXT);
  for (const char *bad : {"", "UNKNOWN", " unknown ", "not a system", "GEOGCS[", "0", "-4326"})
    EXPECT_EQ(kro_coordsys_from_string(bad), nullptr) << bad;
  EXPECT_EQ(kro_coordsys_from_string(nullptr), nullptr);
  EXPECT_EQ(kro_factory_coordsys(0), nullptr);
  EXPECT_EQ(kro_factory_coordsys(999999), nullptr);
  EXPECT_EQ(kro_factory_geogcs(3857), nullptr);  // projected, not geographic
  // Eight bytes cannot hold even the opening GEOGCS["WGS 84" of the text. The result is an error
  // and an empty string, not a truncated definition.
  char tiny[8];
  EXPECT_EQ(kro_coordsys_to_string(wgs.get(), tiny, sizeof tiny), KRO_E_BUFFER_TOO_SMALL);
  EXPECT_STREQ(tiny, "");
  EXPECT_EQ(kro_projcs_name(wgs.get(), buf, sizeof buf), KRO_E_NO_TEXT);
  CsPtr merc(kro_factory_coordsys(3857));
  EXPECT_EQ(kro_coordsys_eq(wgs.get(), merc.get()), 0);
  // Two nulls compare equal, while a null and a real system do not.
  EXPECT_EQ(kro_coordsys_eq(nullptr, nullptr), 1);
  EXPECT_EQ(kro_coordsys_eq(wgs.get(), nullptr), 0);
  ASSERT_EQ(kro_geogcs_name(merc.get(), buf, sizeof buf), KRO_OK);  // its base system
  EXPECT_STREQ(buf, "WGS 84");
}

TEST(Kro, GeographicFactoryAndNumbers) {
  kro_geogcs g = kro_factory_geogcs(4326);
  ASSERT_NE(g, nullptr);
  char buf[4096];
  EXPECT_EQ(kro_geogcs_to_string(g, buf, sizeof buf), KRO_OK);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(std::string(buf).rfind("GEOGCS[\"WGS 84\"", 0), 0u);
  kro_geogcs_del(g);
  EXPECT_EQ(kro_double_is_nan(kro_double_nan()), 1);
  EXPECT_EQ(kro_double_is_nan(1.0), 0);
  // Infinity is not NaN, so a check for merely non-finite values would fail here.
  EXPECT_EQ(kro_double_is_nan(INFINITY), 0);
  // The byte at the lowest address of a 16-bit 1 is 1 on a little-endian machine and 0 on a
  // big-endian one.
  uint16_t probe = 1;
  EXPECT_EQ(kro_is_little_endian(), *reinterpret_cast<unsigned char *>(&probe) == 1 ? 1 : 0);
}

// Linear units of systems and of names, as the registry has them.
TEST(Kro, LinearUnits) {
  const struct {
    int code;
    double want;  // 0: no unit of length
  } systems[] = {{3857, 1}, {2263, 0.304800609601219}, {4326, 0}};
  for (const auto &c : systems) {
    CsPtr cs(kro_factory_coordsys(c.code));
    ASSERT_NE(cs.get(), nullptr) << c.code;
    // Starting at -1 makes a call that reports success without storing a unit fail the comparison
    // below.
    double m = -1;
    int rc = kro_coordsys_linear_unit(cs.get(), &m);
    if (c.want == 0) {
      EXPECT_EQ(rc, KRO_E_NO_TEXT) << c.code;
    } else {
      EXPECT_EQ(rc, KRO_OK) << c.code;
      EXPECT_NEAR(m, c.want, 1e-12) << c.code;
    }
  }
  // Case and surrounding spaces are ignored. The foot and the US survey foot differ by only about
  // 6e-7 metres, which the 1e-12 tolerance still tells apart.
  const struct {
    const char *name;
    double want;
  } names[] = {{"metre", 1},
               {"METER", 1},
               {" kilometer ", 1000},
               {"foot", 0.3048},
               {"mile", 1609.344},
               {"foot_us", 0.304800609601219},
               {"US survey foot", 0.304800609601219},
               {"furlongs", 0},
               {"", 0}};
  for (const auto &c : names) {
    double m = -1;
    int rc = kro_linear_unit(c.name, &m);
    if (c.want == 0) {
      EXPECT_EQ(rc, KRO_E_NO_TEXT) << c.name;
    } else {
      EXPECT_EQ(rc, KRO_OK) << c.name;
      EXPECT_NEAR(m, c.want, 1e-12) << c.name;
    }
  }
}

// Geodesic areas of rings on the ellipsoid of a geographic system, in its
// angular unit, whatever the ring's orientation or closure; a projected
// system has its own plane.
TEST(Kro, GeodesicAreaOfRings) {
  CsPtr wgs84(kro_factory_coordsys(4326)), grads(kro_factory_coordsys(4807)),
      mercator(kro_factory_coordsys(3857));
  ASSERT_NE(grads.get(), nullptr);
  // Rings are flat longitude, latitude pairs, so ten numbers make five points. Two points enclose
  // nothing, and that is a success with area 0, not an error.
  const struct {
    std::vector<double> ring;
    double want;
  } cases[] = {{{0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, 12308778361.469},
               {{0, 0, 0, 1, 1, 1, 1, 0, 0, 0}, 12308778361.469},  // clockwise
               {{0, 0, 1, 0, 1, 1, 0, 1}, 12308778361.469},        // not closed
               {{0, 0, 1, 0}, 0}};
  for (const auto &c : cases) {
    double area = -1;
    ASSERT_EQ(kro_geodesic_area(wgs84.get(), c.ring.data(), c.ring.size() / 2, &area), KRO_OK);
    EXPECT_NEAR(area, c.want, 1e-3) << c.ring.size();
  }
  // One grad is 0.9 degrees.
  const double in_grads[] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  const double in_degrees[] = {0, 0, 0.9, 0, 0.9, 0.9, 0, 0.9, 0, 0};
  double g = 0, d = 0;
  ASSERT_EQ(kro_geodesic_area(grads.get(), in_grads, 5, &g), KRO_OK);
  ASSERT_EQ(kro_geodesic_area(wgs84.get(), in_degrees, 5, &d), KRO_OK);
  // The ratio is compared loosely because the two systems use different ellipsoids; the same
  // angles enclose slightly different areas.
  EXPECT_NEAR(g / d, 1, 1e-3);
  // A projected system and a null one are refused with different statuses.
  EXPECT_EQ(kro_geodesic_area(mercator.get(), in_degrees, 5, &d), KRO_E_NO_TEXT);
  EXPECT_EQ(kro_geodesic_area(nullptr, in_degrees, 5, &d), KRO_E_NULL_ARGUMENT);
}

// Transformations: longitude and latitude to web mercator and back,
// whatever the geographic system's axis order; a point that is not on the
// earth is refused.
TEST(Kro, TransformsPointsBetweenSystems) {
  CsPtr wgs(kro_factory_coordsys(4326)), merc(kro_factory_coordsys(3857));
  kro_transform to = kro_transform_create(wgs.get(), merc.get());
  kro_transform back = kro_transform_create(merc.get(), wgs.get());
  ASSERT_NE(to, nullptr);
  ASSERT_NE(back, nullptr);
  double x = 10, y = 0;
  ASSERT_EQ(kro_transform_point(to, &x, &y), KRO_OK);
  // Ten degrees along the equator is 6378137 * 10 * pi / 180 metres. Were x taken as latitude, x
  // would come out as 0 instead.
  EXPECT_NEAR(x, 1113194.9079327357, 1e-6);
  EXPECT_NEAR(y, 0, 1e-6);
  // Points are transformed in place, so this starts from the mercator result above.
  ASSERT_EQ(kro_transform_point(back, &x, &y), KRO_OK);
  EXPECT_NEAR(x, 10, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
  double px = 0, py = 95;  // not a latitude
  EXPECT_EQ(kro_transform_point(to, &px, &py), KRO_E_NO_TEXT);
  kro_transform_del(to);
  kro_transform_del(back);
  EXPECT_EQ(kro_transform_create(wgs.get(), nullptr), nullptr);
}

// A named geographic transformation between two systems' datums: NAD27
// to WGS 84 by the geocentric translation of code 1173 gives what the same
// translation written into the source system gives, and code 1172 (other
// parameters) other numbers; the inverse direction brings the point back;
// projected systems are converted around the transformation; a code that
// joins other datums, or names no transformation, is refused.
TEST(Kro, TransformsThroughANamedTransformation) {
  CsPtr nad27(kro_factory_coordsys(4267)), wgs(kro_factory_coordsys(4326));
  CsPtr utm27(kro_factory_coordsys(26714)), utm84(kro_factory_coordsys(32614));
  ASSERT_TRUE(nad27 && wgs && utm27 && utm84);
  // Consumes the transform it is given, so calls can be nested around a create function. A null
  // transform yields an empty vector, which is why sizes are asserted before results are indexed.
  auto moved = [](kro_transform t, double x, double y) {
    EXPECT_NE(t, nullptr);
    if (t == nullptr) return std::vector<double>{};
    EXPECT_EQ(kro_transform_point(t, &x, &y), KRO_OK);
    kro_transform_del(t);
    return std::vector<double>{x, y};
  };
  const double lon = -99, lat = 40;
  const struct {
    int code;
    const char *towgs84;
  } cases[] = {{1173, "-8,160,176,0,0,0,0"}, {1172, "-10,158,187,0,0,0,0"}};
  std::vector<std::vector<double>> results;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    // The expected values come from a system that carries the translation itself: three shifts in
    // metres, then zero rotations and scale, on NAD27's ellipsoid.
    CsPtr written(kro_coordsys_from_string(
        (std::string("+proj=longlat +ellps=clrk66 +towgs84=") + c.towgs84 + " +no_defs +type=crs")
            .c_str()));
    ASSERT_NE(written, nullptr);
    auto named = moved(kro_transform_create_by_code(nad27.get(), wgs.get(), c.code), lon, lat);
    auto want = moved(kro_transform_create(written.get(), wgs.get()), lon, lat);
    ASSERT_EQ(named.size(), 2u);
    ASSERT_EQ(want.size(), 2u);
    EXPECT_NEAR(named[0], want[0], 1e-9);
    EXPECT_NEAR(named[1], want[1], 1e-9);
    // Without this, two paths that both left the point alone would agree and pass.
    EXPECT_GT(std::fabs(named[1] - lat) + std::fabs(named[0] - lon), 1e-5) << "no shift";
    // The code stays the same for the way back; the order of the two systems selects the inverse.
    auto back =
        moved(kro_transform_create_by_code(wgs.get(), nad27.get(), c.code), named[0], named[1]);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_NEAR(back[0], lon, 1e-8);
    EXPECT_NEAR(back[1], lat, 1e-8);
    results.push_back(named);
  }
  // results[0] is from code 1173 and results[1] from 1172.
  EXPECT_GT(std::fabs(results[0][1] - results[1][1]), 1e-6) << "the code chose nothing";

  // UTM zone 14 on NAD27 to UTM zone 14 on WGS 84: the inverse projection,
  // the transformation, the projection.
  auto on27 = moved(kro_transform_create(nad27.get(), utm27.get()), lon, lat);
  auto got = moved(kro_transform_create_by_code(utm27.get(), utm84.get(), 1173), on27[0], on27[1]);
  // results[0] is already on WGS 84, so a plain projection to UTM gives the expected point,
  // independently of the combined transform.
  auto want = moved(kro_transform_create(wgs.get(), utm84.get()), results[0][0], results[0][1]);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(want.size(), 2u);
  EXPECT_NEAR(got[0], want[0], 1e-4);
  EXPECT_NEAR(got[1], want[1], 1e-4);

  // 4326 is a valid code, but of a coordinate system and not of a transformation.
  for (int code : {1188, 4326, 0, -1173, 99999999})
    EXPECT_EQ(kro_transform_create_by_code(nad27.get(), wgs.get(), code), nullptr) << code;
  EXPECT_EQ(kro_transform_create_by_code(nullptr, wgs.get(), 1173), nullptr);
}

}  // namespace

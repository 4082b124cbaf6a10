// ST spatial references against the server: a layer's repository srid
// mapped to an ST srid made once and linked, the candidate rule (default
// range first, highest srid first, else the lowest), coordinate-system ids
// by type, and the reads by ST srid; a link that cannot be read is a
// recorded failure.
#include <gtest/gtest.h>

#include <algorithm>

#include "db_ora_errors.h"
#include "geometry_internal.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

class StSprefs : public StTest {
 protected:
  int count(const std::u16string &from_where) {
    return dbtest::query_int(conn(), u"SELECT count(*) FROM " + from_where);
  }
  // An ST spatial reference with x offset and the srid given (the insert
  // trigger assigns one; the update moves it).
  void add_spref(double x_offset, int32_t srid) {
    repotest::exec(conn(),
                   W("INSERT INTO st_spatial_references (sr_name, x_offset, y_offset, xyunits, "
                     "z_offset, z_scale, m_offset, m_scale, min_x, max_x, min_y, max_y, cs_name, "
                     "cs_type, definition) VALUES ('c', " +
                     std::to_string(x_offset) +
                     ", 7, 10, 0, 1, 0, 1, 0, 1, 0, 1, 'c', 'UNSPECIFIED', 'UNKNOWN')"));
    repotest::exec(conn(), W("UPDATE st_spatial_references SET srid = " + std::to_string(srid) +
                             " WHERE srid = (SELECT ST_SPREF_SEQ.currval FROM dual)"));
  }
  // Layer QEL.T1's shape column with the repository srid given.
  SE_LayerRecord t1_layer(int32_t repo) {
    SE_LayerRecord layer{};
    SES_wstrcpy(layer.owner, u"QEL");
    SES_wstrcpy(layer.table_name, u"T1");
    SES_wstrcpy(layer.spatial_column, u"SHAPE");
    layer.coordref = coordref(repo, nullptr);
    return layer;
  }
  KvrCoordRefRecord *plain(double x_offset) {
    KvrCoordRefRecord *c = coordref(0, nullptr);
    KvrCoordRefSetXY(c, x_offset, 7, 10);
    KvrCoordRefSetZ(c, 0, 1);
    KvrCoordRefSetM(c, 0, 1);
    return c;
  }
};

TEST_F(StSprefs, LayerSridIsMadeOnceLinkedAndCached) {
  int32_t repo = repository_srid(-1000, 1000, "UNKNOWN");
  SE_LayerRecord layer = t1_layer(repo);
  KvrCoordRefSetXY(layer.coordref, -2222, -1000, 500);  // no other test's reference
  layer.minx = 1, layer.maxx = 2, layer.miny = 3, layer.maxy = 4;
  int before = count(u"st_spatial_references");
  int32_t first = 0, second = 0;
  ASSERT_EQ(db_stgeom_get_auth_srid(conn(), &layer, &first), 0)
      << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
  EXPECT_GT(first, 300000) << "made from the sequence";
  int hits = conn()->st_auth_srid_slot.hits;
  ASSERT_EQ(db_stgeom_get_auth_srid(conn(), &layer, &second), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(conn()->st_auth_srid_slot.hits, hits + 1) << "the prepared lookup again";
  EXPECT_EQ(count(u"st_spatial_references"), before + 1);
  std::string f = std::to_string(first);
  EXPECT_EQ(dbtest::utf8(dbtest::query_text(
                conn(), W("SELECT sr_name || ':' || cs_type || ':' || definition || ':' || min_x "
                          "|| ':' || max_y || ':' || description FROM st_spatial_references "
                          "WHERE srid = " +
                          f))),
            "Unknown_CoordSys:UNSPECIFIED:UNKNOWN:1:4:Korvex SpRef")
      << "a reference without text is UNKNOWN, with the layer's extent";
  EXPECT_EQ(
      dbtest::query_int(conn(), W("SELECT cs_id FROM st_spatial_references WHERE srid = " + f)),
      500000);
  // An auth_srid of -1 counts as missing: the equal reference is found and
  // linked again.
  std::string r = std::to_string(repo);
  repotest::exec(conn(), W("UPDATE spatial_references SET auth_srid = -1 WHERE srid = " + r));
  ASSERT_EQ(db_stgeom_get_auth_srid(conn(), &layer, &second), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(
      dbtest::query_int(conn(), W("SELECT auth_srid FROM spatial_references WHERE srid = " + r)),
      first);
  EXPECT_EQ(count(u"st_spatial_references"), before + 1);
}

// A connection whose repository is not the type schema's owner: the link
// is read from and written to its own SPATIAL_REFERENCES, and the type
// schema owner's row of the same srid is left as it was.
TEST_F(StSprefs, TheLinkIsWrittenInTheConnectionsOwnRepository) {
  static const char *const kLink[] = {"layers_util", nullptr};
  repotest::load_packages(u"R_INST", kLink);
  repotest::BareSchema repo(u"R_INST");
  DB_ConnectionRecord *c = repo.get();
  // The type schema's owner as an instance's open finds it.
  db_wcopy(c->st_geometry_owner, sizeof c->st_geometry_owner / sizeof(SE_WCHAR), u"QEL");
  ASSERT_EQ(dbtest::utf8(db_st_type_owner(c)), "QEL");
  DB_ConnectionRecord *const owners[] = {c, conn()};  // R_INST's, then QEL's
  int32_t srid = 100;
  for (DB_ConnectionRecord *o : owners)
    srid = std::max(srid, dbtest::query_int(o,
                                            u"SELECT NVL(MAX(srid), 100) + 1 FROM "
                                            u"spatial_references"));
  std::string r = std::to_string(srid);
  for (DB_ConnectionRecord *o : owners)
    repotest::exec(o, W("INSERT INTO spatial_references (srid, description, falsex, falsey, "
                        "xyunits, falsez, zunits, falsem, munits, object_flags, srtext) VALUES (" +
                        r + ", 'test', -4444, -1000, 500, -100, 1000, -100, 1000, 1, 'UNKNOWN')"));
  SE_LayerRecord layer = t1_layer(srid);
  KvrCoordRefSetXY(layer.coordref, -4444, -1000, 500);
  int32_t st = 0, again = 0;
  ASSERT_EQ(db_stgeom_get_auth_srid(c, &layer, &st), 0)
      << dbtest::utf8(c->xerr.message) << dbtest::utf8(c->xerr.detail);
  EXPECT_EQ(dbtest::utf8(dbtest::query_text(
                c, W("SELECT auth_srid || ':' || auth_name FROM spatial_references "
                     "WHERE srid = " +
                     r))),
            std::to_string(st) + ":ST_GEOMETRY");
  EXPECT_EQ(dbtest::utf8(dbtest::query_text(
                conn(), W("SELECT NVL(TO_CHAR(auth_srid), 'none') FROM spatial_references "
                          "WHERE srid = " +
                          r))),
            "none");
  int before = count(u"st_spatial_references");
  ASSERT_EQ(db_stgeom_get_auth_srid(c, &layer, &again), 0);
  EXPECT_EQ(again, st) << "read back from the link";
  EXPECT_EQ(count(u"st_spatial_references"), before);
}

// The link cannot be read (its column is gone under the prepared lookup,
// or its value does not fit the 32-bit srid): a database failure with the
// Oracle error recorded.
TEST_F(StSprefs, AnUnreadableLinkIsARecordedFailure) {
  int32_t repo = repository_srid(-3333, 1000, "UNKNOWN");
  SE_LayerRecord layer = t1_layer(repo);
  int32_t srid = 0;
  ASSERT_EQ(db_stgeom_get_auth_srid(conn(), &layer, &srid), 0) << "the lookup is prepared";
  repotest::exec(conn(), u"ALTER TABLE spatial_references RENAME COLUMN auth_srid TO auth_kept");
  int rc = db_stgeom_get_auth_srid(conn(), &layer, &srid);
  DB_ExtendedErrorRecord x = conn()->xerr;
  repotest::exec(conn(), u"ALTER TABLE spatial_references RENAME COLUMN auth_kept TO auth_srid");
  EXPECT_EQ(rc, SE_DB_IO_ERROR);
  EXPECT_EQ(x.dbms_error, DB_ORA_INVALID_IDENTIFIER);

  repotest::exec(conn(), W("UPDATE spatial_references SET auth_srid = 99999999999 WHERE srid = " +
                           std::to_string(repo)));
  EXPECT_EQ(db_stgeom_get_auth_srid(conn(), &layer, &srid), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.status, SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 1455);
}

TEST_F(StSprefs, CandidatesPreferTheDefaultRangeThenTheLowest) {
  struct Case {
    const char *what;
    double x;
    std::vector<int32_t> srids;
    int32_t expected;
  } cases[] = {
      {"above, inside, below", 11, {400000, 2500, 1500}, 2500},
      {"all above the range: the lowest fetched", 12, {400001, 350000}, 350000},
      {"a single one below 2000", 13, {1700}, 1700},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t s : c.srids) add_spref(c.x, s);
    int32_t got = 0;
    ASSERT_EQ(db_stgeom_get_spref(conn(), plain(c.x), &got, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(StSprefs, CoordinateSystemIdsByTypeAndReadsBySrid) {
  KvrCoordRefRecord *geo = coordref(0,
                                    "GEOGCS[\"GCS_Test\",DATUM[\"D_Test\",SPHEROID[\"S\",6378137.0,"
                                    "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\","
                                    "0.0174532925199433]]");
  int32_t srid = 0;
  ASSERT_EQ(db_stgeom_get_srid_from_coordref(conn(), geo, 0, &srid), 0)
      << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
  ASSERT_GT(srid, 0);
  int32_t cs_id = 0;
  ASSERT_EQ(db_stgeom_get_csid_by_geom_srid(conn(), srid, &cs_id), 0);
  EXPECT_GE(cs_id, 204000);
  EXPECT_LT(cs_id, 500000);
  char text[1024] = "untouched";
  ASSERT_EQ(db_stgeom_get_srtext_by_geom_srid(conn(), srid, text), 0);
  EXPECT_EQ(std::string(text).substr(0, 6), "GEOGCS");
  double values[7] = {};
  char definition[2048] = {};
  ASSERT_EQ(db_stgeom_get_cref_properties_by_srid(conn(), srid, &cs_id, values, definition), 0);
  EXPECT_EQ(values[2], 1000.0) << "xyunits";
  // No such srid.
  strcpy(text, "untouched");
  EXPECT_EQ(db_stgeom_get_srtext_by_geom_srid(conn(), 12345678, text), SE_SPATIALREF_NOEXIST);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(db_stgeom_get_csid_by_geom_srid(conn(), 12345678, &cs_id), 0);
  EXPECT_EQ(cs_id, 0);
  EXPECT_EQ(db_stgeom_get_cref_properties_by_srid(conn(), 12345678, &cs_id, values, definition),
            -255);
  EXPECT_EQ(values[2], 0.0);
  EXPECT_STREQ(definition, "");
  // A definition of no known kind cannot be made.
  KvrCoordRefRecord *odd = coordref(0, "nothing known");
  EXPECT_EQ(db_stgeom_get_srid_from_coordref(conn(), odd, 0, &srid), -143);
}

}  // namespace

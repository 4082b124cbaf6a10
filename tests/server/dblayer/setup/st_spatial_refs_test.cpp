// The default spatial references against the server, in the test's own
// ST_Geometry schema: one per coordinate system from 2000 to 300000 with
// the host's offsets and an empty extent, Unknown_CoordSys at 300000, the
// srid sequence restart, srid 0 in both spatial-reference tables, and the
// trigger switch around them.
#include <gtest/gtest.h>

#include "db_setup.h"
#include "setup_fixture.h"
#include "setup_internal.h"

namespace setuptest {
namespace {

// Each test begins with fresh ST_Geometry metadata tables and the packages behind the defaults,
// then fills tables with plain SQL, calls one of the setup routines and reads the rows back. The
// srid trigger ties the tests together: while enabled it replaces a given srid with a sequence
// value, so the tests that install defaults switch it off around the call and on again afterwards.
// The metadata tables have to exist before any of this, which is why the fixture makes them first.
class StSpatialRefs : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    grant_public_synonyms();
    ASSERT_EQ(db_stgeom_create_metadata_tables(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    // Each specification is loaded before its body, since a package body cannot compile without
    // one.
    for (const char *unit :
         {"st_type_user.sps", "st_type_user.spb", "st_spref_util.sps", "st_spref_util.spb"})
      load_source_unit(unit);
  }
  // Name and description derive from the id, so 2000 gives cs2000 and d2000 in the expected rows.
  // A null organization becomes an unquoted SQL NULL. The texts are spliced into quoted literals
  // as they are, so they must hold no single quote.
  void add_coordsys(int id, const char16_t *definition, const char16_t *organization) {
    std::u16string org = organization ? u"'" + std::u16string(organization) + u"'" : u"NULL";
    exec(conn(),
         u"INSERT INTO st_coordinate_systems (name, definition, organization, id, "
         u"description) VALUES ('cs" +
             utf16(id) + u"', '" + definition + u"', " + org + u", " + utf16(id) + u", 'd" +
             utf16(id) + u"')");
  }
  // Widening char by char is enough because to_string yields only ASCII digits and a sign.
  static std::u16string utf16(int n) {
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
  }
  std::u16string trigger() {
    return conn()->schema_owner + std::u16string(u".TG_ST_SPATIAL_REF_SRID");
  }
};

const char16_t kGeographic[] =
    u"GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
    u"298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

TEST_F(StSpatialRefs, DefaultsForTheCoordinateSystemsInRange) {
  struct Row {
    int id;
    const char16_t *definition;
    const char16_t *organization;
  };
  // 1999 and 300001 lie outside; 5000 names no system the host knows;
  // 300000 takes the srid of the Unknown_CoordSys reference first.
  const Row rows[] = {{1999, kGeographic, u"EPSG"},  {2000, kGeographic, u"EPSG"},
                      {3857, u"EPSG:3857", nullptr}, {4326, kGeographic, u"EPSG"},
                      {5000, u"no system", u"EPSG"}, {300000, kGeographic, u"EPSG"},
                      {300001, kGeographic, u"EPSG"}};
  for (const Row &r : rows) add_coordsys(r.id, r.definition, r.organization);
  EXPECT_EQ(db_st_spref_upgrade_required(conn()), 1);

  // With the trigger on, the references would get srids from 300001 up instead of the ids of their
  // coordinate systems.
  ASSERT_EQ(db_trigger_enable(conn(), trigger().c_str(), 0), 0);
  ASSERT_EQ(db_st_spref_install_defaults(conn()), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(db_trigger_enable(conn(), trigger().c_str(), 1), 0);
  // Seven systems go in and four references come out: 1999 and 300001 are out of range and 5000 is
  // passed over without failing the run. Srid 300000 belongs to cs300000, so Unknown_CoordSys is
  // absent.
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT srid || ':' || sr_name || ':' || cs_id || ':' "
                                 u"|| description FROM st_spatial_references ORDER BY srid"),
            "2000:cs2000:2000:d2000,3857:cs3857:3857:d3857,4326:cs4326:4326:d4326,"
            "300000:cs300000:300000:d300000");
  // The run returned 0, so this failed insert shows up only in the log.
  EXPECT_NE(log_text().find("In S_st_spref_add_default(), Error executing stored procedure "
                            "QEL.spref_util.insert_spatial_ref"),
            std::string::npos)
      << log_text();
  EXPECT_EQ(query(conn(),
                  u"SELECT x_offset || ':' || y_offset || ':' || xyunits || ':' || "
                  u"z_offset || ':' || z_scale || ':' || cs_type FROM "
                  u"st_spatial_references WHERE srid = 4326"),
            "-400:-400:1000000000:-100000:10000:GEOGRAPHIC");
  EXPECT_EQ(query(conn(),
                  u"SELECT xyunits || ':' || nvl(organization, '-') FROM "
                  u"st_spatial_references WHERE srid = 3857"),
            "10000:-")
      << "a coordinate system without organization gets none";
  // The empty extent is stored inverted, minimum above maximum, so the first coordinate merged
  // into it replaces both. The count of 4 covers every row listed above.
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM st_spatial_references WHERE min_x = 9.999e35 "
                  u"AND max_x = -9.999e35 AND min_m = 9.999e35 AND max_m = -9.999e35"),
            "4")
      << "every default has the empty extent";
  EXPECT_EQ(db_st_spref_upgrade_required(conn()), 0);

  // A second run stops at the first srid that is there, with the package's
  // failure.
  ASSERT_EQ(db_trigger_enable(conn(), trigger().c_str(), 0), 0);
  EXPECT_EQ(db_st_spref_install_defaults(conn()), SE_DB_IO_ERROR);
  // rfind from position 0 can match only at the start, so a result of 0 means the message begins
  // with this text.
  EXPECT_EQ(utf8(conn()->xerr.message)
                .rfind("Error executing stored procedure "
                       "QEL.spref_util.insert_spatial_ref",
                       0),
            0u)
      << utf8(conn()->xerr.message);
  // Oracle's unique constraint error is ORA-00001, which PL/SQL reports as SQLCODE -1.
  EXPECT_EQ(conn()->xerr.dbms_error, -1) << "the SQLCODE of the duplicate";
  EXPECT_NE(utf8(conn()->xerr.detail), "");
  ASSERT_EQ(db_trigger_enable(conn(), trigger().c_str(), 1), 0);
}

TEST_F(StSpatialRefs, NoCoordinateSystemInRangeStillAddsUnknown) {
  add_coordsys(4326, kGeographic, u"EPSG");
  // Id 100 is below the lower bound of 2000, so the table has a row but none that qualifies.
  exec(conn(), u"UPDATE st_coordinate_systems SET id = 100 WHERE id = 4326");
  ASSERT_EQ(db_trigger_enable(conn(), trigger().c_str(), 0), 0);
  ASSERT_EQ(db_st_spref_install_defaults(conn()), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(db_trigger_enable(conn(), trigger().c_str(), 1), 0);
  EXPECT_EQ(query(conn(),
                  u"SELECT srid || ':' || sr_name || ':' || cs_type || ':' || "
                  u"organization || ':' || definition || ':' || xyunits FROM "
                  u"st_spatial_references"),
            "300000:Unknown_CoordSys:UNSPECIFIED:VANU:UNKNOWN:10000");
}

TEST_F(StSpatialRefs, SequenceRestartsBelowTheDefaults) {
  struct Case {
    const char16_t *start;
    const char *next;
  };
  // A sequence below 300000 is moved to 300001, while one already at 300000 or above keeps its
  // place: 1000 gives 300001, 400000 stays 400000.
  for (const Case &c :
       {Case{u"1000", "300001"}, Case{u"300000", "300000"}, Case{u"400000", "400000"}}) {
    // The sequence is made anew for each case, as reading nextval below advances it.
    exec(conn(), u"DROP SEQUENCE st_spref_seq");
    exec(conn(),
         u"CREATE SEQUENCE st_spref_seq START WITH " + std::u16string(c.start) + u" NOCACHE");
    ASSERT_EQ(db_st_spref_sequence_reset(conn()), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(query(conn(), u"SELECT st_spref_seq.nextval FROM dual"), c.next) << utf8(c.start);
  }
}

TEST_F(StSpatialRefs, Srid0InBothTablesOnce) {
  // The pass without the table must come last, because it drops SPATIAL_REFERENCES and nothing
  // restores it. Emptying st_spatial_references makes that pass insert srid 0 again.
  for (bool repository_table : {true, false}) {
    SCOPED_TRACE(repository_table ? "with SPATIAL_REFERENCES" : "without");
    if (!repository_table) {
      exec(conn(), u"DELETE FROM st_spatial_references");
      exec(conn(), u"DROP TABLE spatial_references CASCADE CONSTRAINTS");
    }
    // The second round must succeed and leave a single row. The trigger is not switched off here,
    // yet the srid must still be 0.
    for (int round = 0; round < 2; round++) {
      ASSERT_EQ(setup::S_upgrade_add_srid0(conn()), 0) << utf8(conn()->xerr.message);
      EXPECT_EQ(query(conn(),
                      u"SELECT sr_name || ':' || cs_id || ':' || cs_type || ':' || "
                      u"x_offset || ':' || xyunits || ':' || min_x || ':' || max_y || ':' "
                      u"|| description FROM st_spatial_references"),
                "GCS_WGS_1984:4326:GEOGRAPHIC:-400:1000000000:-180:90:Default Spatial "
                "Reference SRID 0");
      EXPECT_EQ(query(conn(), u"SELECT srid FROM st_spatial_references"), "0");
      if (repository_table) {
        EXPECT_EQ(query(conn(),
                        u"SELECT count(*) || ':' || max(description) FROM "
                        u"spatial_references WHERE srid = 0"),
                  "1:Default Spatial Reference SRID 0");
      }
    }
  }
}

TEST_F(StSpatialRefs, TriggerSwitch) {
  struct Case {
    std::u16string trigger;
    int enable;
    int status;
  };
  // 4080 is Oracle's own number for a trigger that does not exist (ORA-04080), returned as a
  // positive status.
  const Case cases[] = {{trigger(), 0, 0},
                        {trigger(), 1, 0},
                        {conn()->schema_owner + std::u16string(u".TG_NOT_THERE"), 0, 4080}};
  for (const Case &c : cases)
    EXPECT_EQ(db_trigger_enable(conn(), c.trigger.c_str(), c.enable), c.status) << utf8(c.trigger);
  // With the trigger disabled the given srid stays; enabled, the sequence's.
  for (int enable : {0, 1}) {
    // Both inserts give srid 7. The first keeps it, and the second becomes 300001, the sequence's
    // first value, so the two do not collide.
    ASSERT_EQ(db_trigger_enable(conn(), trigger().c_str(), enable), 0);
    exec(conn(),
         u"INSERT INTO st_spatial_references (sr_name, srid, x_offset, y_offset, "
         u"xyunits, z_offset, z_scale, m_offset, m_scale, min_x, max_x, min_y, max_y, "
         u"cs_name, cs_type, definition) VALUES ('s', 7, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, "
         u"1, 'c', 'UNSPECIFIED', 'UNKNOWN')");
  }
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT srid FROM st_spatial_references ORDER BY srid"),
            "7,300001");
}

}  // namespace
}  // namespace setuptest

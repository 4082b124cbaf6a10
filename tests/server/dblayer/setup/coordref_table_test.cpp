// The coordinate systems of the ST_Geometry catalogue against the server:
// the load from the file, its commits, the version comparison and the
// reload that keeps the users' ids.
#include <gtest/gtest.h>

#include <string>

#include "db_access.h"
#include "db_setup.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "setup_fixture.h"
#include "setup_internal.h"

namespace setuptest {
namespace {

// Exercises the load, version comparison and reload of coordinate systems against a real server.
// SetUp creates the two catalogue tables and loads the PL/SQL units; each test then writes a
// gcspcs.cref into the test home, calls the setup routines and reads the table back. The tests
// share the fixture's connection, whose setup_flags and error record carry results between calls,
// so the flags are cleared where a result depends on them.
class CoordSystems : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so without this
    // check the statements below would still run.
    if (IsSkipped() || HasFatalFailure()) return;
    exec(conn(),
         u"CREATE TABLE st_coordinate_systems (name NVARCHAR2(128), type NVARCHAR2(128), "
         u"definition VARCHAR2(2048), organization NVARCHAR2(128), id INTEGER PRIMARY KEY, "
         u"description NVARCHAR2(256))");
    exec(conn(), u"CREATE TABLE st_spatial_references (srid INTEGER PRIMARY KEY, cs_id INTEGER)");
    // Each package specification comes before its body, which needs it to compile.
    for (const char *unit :
         {"st_type_user.sps", "st_type_user.spb", "st_cref_util.sps", "st_cref_util.spb"})
      load_source_unit(unit);
  }
  // A file of a version record and ids first .. first+count-1.
  static std::string file(const std::string &version, int first, int count,
                          const char *eol = "\n") {
    // An empty version leaves out record 0, which gives either a file without a version or a tail
    // to append to another file. With a version the file holds count + 1 records.
    std::string text =
        version.empty() ? "" : "0,?version?,??," + ("?" + version + "?") + ",?none?" + eol;
    for (int i = 0; i < count; i++) {
      std::string id = std::to_string(first + i);
      text += id + ",?cs " + id + "?,?EPSG?,?d" + id + "?,?GEOGCS[\"" + id + "\"]?" + eol;
    }
    return text;
  }
  // Ordering by id makes the result independent of insertion order. Oracle joins a null as
  // nothing, so a missing organization shows as two adjacent colons.
  std::string rows() {
    return repotest::query_list(
        conn(),
        u"SELECT id || ':' || name || ':' || organization || ':' || description || ':' || "
        u"definition FROM st_coordinate_systems ORDER BY id");
  }
  std::string count() { return query(conn(), u"SELECT count(*) FROM st_coordinate_systems"); }
};

TEST_F(CoordSystems, CrlfAndLfFilesLoadTheSameRows) {
  std::string lf = file("10.2", 4326, 2) + "9,?no org?,??,?d?,?x?\n";
  std::string crlf = file("10.2", 4326, 2, "\r\n") + "9,?no org?,??,?d?,?x?\r\n";
  write_home_file("lib/gcspcs.cref", lf);
  ASSERT_EQ(setup::S_coordinate_ref_load(conn()), 0) << utf8(conn()->xerr.message);
  std::string from_lf = rows();
  EXPECT_NE(from_lf.find("9:no org::d:x"), std::string::npos) << from_lf;
  exec(conn(), u"DELETE FROM st_coordinate_systems");
  write_home_file("lib/gcspcs.cref", crlf);
  ASSERT_EQ(setup::S_coordinate_ref_load(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), from_lf);
  // The version record, 4326, 4327 and 9.
  EXPECT_EQ(count(), "4");
}

TEST_F(CoordSystems, FileFoundInEtcAndMissingEverywhere) {
  EXPECT_EQ(setup::S_coordinate_ref_load(conn()), SE_HOME_FILE_NOT_FOUND);
  write_home_file("etc/gcspcs.cref", file("e", 1, 1));
  EXPECT_EQ(setup::S_coordinate_ref_load(conn()), 0);
  EXPECT_EQ(count(), "2");
  // An empty file in lib hides the good one in etc: the status is the same as for no file at all,
  // and the load does not go on to etc.
  write_home_file("lib/gcspcs.cref", "");  // found in lib, but empty
  EXPECT_EQ(setup::S_coordinate_ref_load(conn()), SE_HOME_FILE_NOT_FOUND);
}

TEST_F(CoordSystems, LoadCommitsEveryFiveHundredRows) {
  // 1,200 records: all of them committed.
  write_home_file("lib/gcspcs.cref", file("v1", 1, 1199));
  ASSERT_EQ(setup::S_coordinate_ref_load(conn()), 0) << utf8(conn()->xerr.message);
  // One version record and 1,199 others: two full batches of 500 and a last one of 200.
  EXPECT_EQ(count(), "1200");
  // A failure at row 1,101 (a duplicate id) leaves the first 1,000 rows
  // committed and the rest to the caller, who rolls back.
  exec(conn(), u"DELETE FROM st_coordinate_systems");
  // The version record is row 1 and ids 1 to 1099 are rows 2 to 1100, so the second id 5 is row
  // 1,101. Commits fell after rows 500 and 1,000; the rollback below removes the 100 rows inserted
  // since.
  write_home_file("lib/gcspcs.cref",
                  file("v1", 1, 1099) + "5,?dup?,?x?,?y?,?z?\n" + file("", 2000, 5));
  EXPECT_EQ(setup::S_coordinate_ref_load(conn()), SE_DB_IO_ERROR);
  EXPECT_NE(utf8(conn()->xerr.message).find("st_cref_util.insert_cref"), std::string::npos);
  EXPECT_NE(conn()->xerr.dbms_error, 0);
  db_transaction_rollback(conn());
  EXPECT_EQ(count(), "1000");
}

// Result 4 means a reload is due and goes with bit 0x40 in setup_flags; 0 leaves the flags clear.
// A file without a version counts as different only when the table has no version either.
TEST_F(CoordSystems, VersionComparison) {
  struct Case {
    const char *what;
    std::string table_version;  // "-": no row 0
    std::string file_version;   // "": the first record is not a version
    int result;
  } cases[] = {
      {"no table version, file without one", "-", "", 4},
      {"table version, file without one", "10.2", "", 0},
      {"equal", "10.2", "10.2", 0},
      {"letter case differs", "v1a", "v1A", 4},
      {"different", "10.1", "10.2", 4},
  };
  for (const auto &c : cases) {
    exec(conn(), u"DELETE FROM st_coordinate_systems");
    if (c.table_version != "-") {
      // Widens byte by byte, which is right only for ASCII versions such as these.
      std::u16string v(c.table_version.begin(), c.table_version.end());
      exec(conn(),
           u"INSERT INTO st_coordinate_systems (id, name, description) VALUES (0, 'version', '" +
               v + u"')");
    }
    write_home_file("lib/gcspcs.cref", file(c.file_version, 10, 1));
    // Clears the bit a previous case may have set, since the flags are compared exactly below.
    conn()->setup_flags = 0;
    EXPECT_EQ(db_stgeom_coordinate_ref_diff(conn()), c.result) << c.what;
    EXPECT_EQ(conn()->setup_flags, c.result == 4 ? 0x40 : 0) << c.what;
  }
}

TEST_F(CoordSystems, ReloadReplacesFileRowsAndKeepsUserRows) {
  write_home_file("lib/gcspcs.cref", file("v1", 1, 3));
  conn()->setup_flags = 0;
  ASSERT_EQ(DB_coordinate_sys_load(conn()), 0)
      << utf8(conn()->xerr.message);  // empty table: loaded
  EXPECT_EQ(count(), "4");
  // The two ids lie on either side of the boundary: 200000 survives the reload as a user's row,
  // 199999 is deleted with the file's rows.
  exec(conn(), u"INSERT INTO st_coordinate_systems (id, name) VALUES (200000, 'mine')");
  exec(conn(), u"INSERT INTO st_coordinate_systems (id, name) VALUES (199999, 'stale')");
  // Only the version matters here: the two extra rows do not make the table differ from the file.
  EXPECT_EQ(db_stgeom_coordinate_ref_diff(conn()), 0);

  // The new file also carries id 200000. The user's row must win without a duplicate key error, so
  // the name stays "mine" while ids 1 to 3 give way to 7 and 8.
  write_home_file("lib/gcspcs.cref", file("v2", 7, 2) + "200000,?from file?,?x?,?y?,?z?\n");
  conn()->setup_flags = 0;
  ASSERT_EQ(DB_coordinate_sys_load(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query_list(
                conn(), u"SELECT id || ':' || name FROM st_coordinate_systems ORDER BY id"),
            "0:version,7:cs 7,8:cs 8,200000:mine");
  EXPECT_EQ(query(conn(), u"SELECT description FROM st_coordinate_systems WHERE id = 0"), "v2");
  EXPECT_EQ(db_stgeom_coordinate_ref_diff(conn()), 0);

  // A reload step the server refuses: -51, the step's code kept with the
  // object named, logged at level 0, the rows as they were.
  QELOCIExecuteFault("DELETE FROM ST_COORDINATE_SYSTEMS", 1031);
  dbtest::LogCapture log;
  EXPECT_EQ(db_stgeom_coordinate_ref_update(conn()), SE_DB_IO_ERROR);
  // Disarmed before anything else runs, so that the fault cannot reach later statements.
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(log.level_of("db_stgeom_coordinate_ref_update() ExImmed Error ("), 0);
  EXPECT_NE(utf8(conn()->xerr.message).find("ST_COORDINATE_SYSTEMS"), std::string::npos);
  // Still ids 0, 7, 8 and 200000: the refused delete removed nothing.
  EXPECT_EQ(count(), "4");
}

}  // namespace
}  // namespace setuptest

// The metadata diagnose and repair tools against the server: versions,
// a state, a lineage entry and modification entries that name states that
// are gone; the diagnosis reports them and changes nothing, the repair
// moves the versions it can, deletes the dead entries, and runs again to
// nothing. A diagnosis that finds a problem and a repair that leaves one
// never answer success.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "qel_status.h"
#include "qel_string.h"
#include "state_tree_fixture.h"

namespace setuptest {
namespace {

using repotest::utf8;

// Checks the metadata tools by the exact text they print, the status they return and the rows they
// leave behind. A test plants dangling references, calls run() for a diagnosis or a repair, and
// then queries the tables to see what changed. run() empties the shared report stream first, so
// its result holds the text of one run, while tests that call a tool directly read the stream
// through report(). The last test goes through the entries that take login data instead of the
// fixture's connection.
class StateTreeMetadata : public StateTreeTest {
 protected:
  // The report of one run, whose status must be expected.
  std::string run(bool repair, int expected = SE_SUCCESS) {
    // The rewind has to come with the truncation: ftruncate leaves the file position alone, so the
    // next write would otherwise land at the old offset and leave a gap of zero bytes before it.
    rewind(out());
    EXPECT_EQ(ftruncate(fileno(out()), 0), 0);
    int rc = repair ? DB_instance_state_tree_repair_metadata(conn(), out())
                    : DB_instance_state_tree_diagnose_metadata(conn(), out());
    EXPECT_EQ(rc, expected) << utf8(conn()->xerr.message);
    return report();
  }
  // Gives one string such as "DEFAULT:0,V1:5", ordered by version id, so that two snapshots can be
  // compared directly.
  std::string versions() {
    return list(u"SELECT name || ':' || state_id FROM versions ORDER BY version_id");
  }
};

TEST_F(StateTreeMetadata, ConsistentInstance) {
  EXPECT_EQ(run(false),
            "All versions reference valid states.\n\nAll states have valid parent ids.\n\nAll "
            "lineage entries have valid state ids.\n\nAll modification entries reference valid "
            "states.\n\n");
  // The repair prints its two removal counts even when they are 0.
  EXPECT_EQ(run(true),
            "All versions already reference valid states.\nAll states have valid parent ids.\n0 "
            "lineage entries with invalid state ids removed.\n0 mvtables modified rows with "
            "invalid state ids removed.\n");
}

TEST_F(StateTreeMetadata, DiagnoseThenRepair) {
  // A real child of state 0, the one sound state besides the base that a version can be moved to.
  int64_t s1 = make_state(0);
  ASSERT_GT(s1, 0);
  const std::string o = utf8(owner());
  const std::string sound = std::to_string(s1);
  // DEFAULT (version 1) at the missing state 57; KID under the sound V1 at
  // 59; LOST (no parent version) at 56 and CHILD under it at 58.
  repotest::exec(conn(), u"UPDATE versions SET state_id = 57 WHERE name = 'DEFAULT'");
  plant_version(u"V1", 2, s1);
  // Parent 5 is LOST, planted two lines below; that version exists, but its own state 56 does not,
  // so it has no state to pass on to CHILD.
  plant_version(u"CHILD", 3, 58, 5);
  // Parent 2 is V1 at s1, which gives the repair a valid state for KID.
  plant_version(u"KID", 4, 59, 2);
  // No version has id 77, so here the parent itself is missing, a different case from CHILD with a
  // message of its own.
  plant_version(u"LOST", 5, 56, 77);
  // State 60 exists, but its parent 61 does not.
  plant_state(60, 61, 60);
  repotest::exec(conn(),
                 u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (999, 998)");
  repotest::exec(conn(),
                 u"INSERT INTO mvtables_modified (state_id, registration_id) VALUES (997, 7)");
  // Registration 55 is unknown, unlike 7, which is PARCELS; the report can therefore give no table
  // name and prints the pair (55,996) instead.
  repotest::exec(conn(),
                 u"INSERT INTO mvtables_modified (state_id, registration_id) VALUES (996, 55)");
  const std::string before = versions();

  // Versions are expected in id order: 1, 3, 4, 5. V1 has id 2 and a sound state, so it is left
  // out.
  EXPECT_EQ(run(false, SE_PROBLEMS_FOUND),
            "Version " + o + ".DEFAULT references state 57, which does not exist.\nVersion " + o +
                ".CHILD references state 58, which does not exist.\nVersion " + o +
                ".KID references state 59, which does not exist.\nVersion " + o +
                ".LOST references state 56, which does not exist.\n\n"
                "State 60 has a parent id of 61, which is invalid.\n\n"
                "Lineage entry for lineage 999 has a state id of 998, which is invalid.\n\n"
                "Table " +
                o +
                ".PARCELS was reported modified in non-existing state 997\n"
                "Modification entry found for nonexistant table and state (55,996)\n");
  EXPECT_EQ(versions(), before);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM mvtables_modified"), "2");

  const std::string unmovable =
      "Version " + o +
      ".CHILD references state 58, which does not exist, nor does its parent "
      "version have a valid state id\n";
  const std::string orphan = "Version " + o +
                             ".LOST references state 56, which does not exist, "
                             "nor does its parent version exist.\n";
  const std::string bad_parent =
      "State 60 has a parent id of 61, which is invalid -- contact VANU support.\n";
  // DEFAULT falls back to base state 0 and KID takes s1 from V1. CHILD, LOST and the parent of
  // state 60 stay broken, hence the incomplete status although both kinds of dead entries are
  // removed.
  EXPECT_EQ(run(true, SE_REPAIR_INCOMPLETE),
            "Repaired version " + o + ".DEFAULT's state from 57 to 0.\n" + unmovable +
                "Repaired version " + o + ".KID's state from 59 to " + sound + ".\n" + orphan +
                bad_parent +
                "1 lineage entries with invalid state ids removed.\n2 mvtables "
                "modified rows with invalid state ids removed.\n");
  EXPECT_EQ(versions(), "DEFAULT:0,V1:" + sound + ",CHILD:58,KID:" + sound + ",LOST:56");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM state_lineages WHERE lineage_id = 998"), "0");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM mvtables_modified"), "0");
  // A second run finds nothing more it can do, and says that problems stay.
  EXPECT_EQ(run(true, SE_REPAIR_INCOMPLETE),
            unmovable + orphan + bad_parent +
                "0 lineage entries with invalid state ids removed.\n0 mvtables "
                "modified rows with invalid state ids removed.\n");
}

TEST_F(StateTreeMetadata, DefaultAtMissingBase) {
  // DEFAULT now points at a missing state, and the base state it would be moved to is the very one
  // that is gone.
  repotest::exec(conn(), u"DELETE FROM states WHERE state_id = 0");
  std::string text = run(true, SE_REPAIR_INCOMPLETE);
  // rfind with start position 0 can match at the beginning alone, so this is a prefix test; the
  // rest of the report is left open.
  EXPECT_EQ(text.rfind("No base state id found!  Contact VANU support.\nAll states", 0), 0u)
      << text;
  EXPECT_EQ(versions(), "DEFAULT:0");
}

// Every tool wants the repository administrator.
TEST_F(StateTreeMetadata, OnlyTheAdministrator) {
  // Changes the name held in the connection, not the database, so the connected user no longer
  // matches the administrator.
  SES_wstrcpy(conn()->admin_user, u"SOMEONE_ELSE");
  EXPECT_EQ(DB_instance_state_tree_repair_tables(conn(), nullptr, nullptr, out()),
            SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_instance_state_tree_diagnose_tables(conn(), nullptr, nullptr, out()),
            SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_instance_state_tree_diagnose_metadata(conn(), out()), SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_instance_state_tree_repair_metadata(conn(), out()), SE_NO_PERMISSIONS);
  // All four refusals must come before the first line of output.
  EXPECT_EQ(report(), "");
}

TEST_F(StateTreeMetadata, HostEntry) {
  repotest::exec(conn(),
                 u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (999, 998)");
  std::string home8 = QEL_HOME_DIR;
  std::u16string home(home8.begin(), home8.end());
  // The entry takes a pointer to the home string pointer, so both variables have to outlive the
  // calls below.
  const SE_WCHAR *homes = home.c_str();
  std::u16string password = instancetest::password_of(owner());
  EXPECT_EQ(
      DB_server_state_tree_diagnose_metadata(u"", "oracle", nullptr, u"qel", owner().c_str(),
                                             owner().c_str(), password.c_str(), &homes, nullptr),
      SE_PROBLEMS_FOUND);
  // The diagnosis found the dead entry and left it in place for the repair.
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM state_lineages WHERE lineage_id = 998"), "1");
  // A dead lineage entry can be removed completely, so this repair answers 0 and not
  // SE_REPAIR_INCOMPLETE.
  EXPECT_EQ(
      DB_server_state_tree_repair_metadata(u"", "oracle", nullptr, u"qel", owner().c_str(),
                                           owner().c_str(), password.c_str(), &homes, nullptr),
      0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM state_lineages WHERE lineage_id = 998"), "0");
}

}  // namespace
}  // namespace setuptest

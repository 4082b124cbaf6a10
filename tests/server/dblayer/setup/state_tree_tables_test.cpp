// The table diagnose and repair tools against the server: a versioned table
// with dead adds and deletes rows, a row id its version sees three times
// and a redundant deletes entry; the diagnosis reports them and changes
// nothing, the repair removes, hides and removes them, and a second run
// finds nothing. Also the lock conflict, the base-state argument, the
// repair list and the administrator check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"
#include "state_tree_fixture.h"

namespace setuptest {
namespace {

using repotest::utf8;

class StateTreeTables : public StateTreeTest {
 protected:
  // States s1 -> s2 of lineage 0, version V1 at s2, base rows 1 and 3, and
  // the planted faults.
  void plant_faults() {
    s1_ = make_state(0);
    s2_ = make_state(s1_);
    ASSERT_GT(s2_, 0);
    plant_version(u"V1", 2, s2_);
    repotest::exec(conn(), u"INSERT INTO parcels (objectid) VALUES (1)");
    repotest::exec(conn(), u"INSERT INTO parcels (objectid) VALUES (3)");
    const long long adds[4][2] = {{1, s1_}, {1, s2_}, {3, s1_}, {5, 999}};
    for (const auto &a : adds)
      repotest::exec(
          conn(),
          db_wformat("INSERT INTO a7 (objectid, qel_state_id) VALUES (%lld, %lld)", a[0], a[1]));
    // Row 3's base copy deleted at s1 (where it was re-added), again at s2
    // (redundant); a deletes row of a state that is gone.
    const long long dels[3][3] = {{s1_, 3, 0}, {s2_, 3, 0}, {999, 6, 0}};
    for (const auto &d : dels)
      repotest::exec(conn(), db_wformat("INSERT INTO d7 (deleted_at, qel_deletes_row_id, "
                                        "qel_state_id) VALUES (%lld, %lld, %lld)",
                                        d[0], d[1], d[2]));
  }
  // "objectid:state" of the adds rows and "deleted_at:row:state" of the
  // deletes rows, in numeric order.
  std::string adds() {
    return list(u"SELECT objectid || ':' || qel_state_id FROM a7 ORDER BY objectid, qel_state_id");
  }
  std::string deletes() {
    return list(
        u"SELECT deleted_at || ':' || qel_deletes_row_id || ':' || qel_state_id FROM d7 "
        u"ORDER BY deleted_at, qel_deletes_row_id, qel_state_id");
  }
  // The text with %1 and %2 standing for s1 and s2.
  std::string with_states(std::string text) {
    for (size_t at; (at = text.find('%')) != std::string::npos;)
      text.replace(at, 2, std::to_string(text[at + 1] == '1' ? s1_ : s2_));
    return text;
  }
  std::string name(const char *table) { return utf8(owner()) + "." + table; }
  int64_t s1_ = 0, s2_ = 0;
};

TEST_F(StateTreeTables, DiagnoseThenRepair) {
  plant_faults();
  const std::string before_adds = adds(), before_deletes = deletes();
  // Problems found are not success.
  ASSERT_EQ(DB_instance_state_tree_diagnose_tables(conn(), nullptr, u"*", out()), SE_PROBLEMS_FOUND)
      << utf8(conn()->xerr.message) << report();
  const std::string p = name("PARCELS");
  EXPECT_EQ(report(),
            "1 rows referencing nonexistent states found in " + name("A7") + " (" + p + ")\n" +
                "1 rows referencing nonexistent states found in " + name("D7") + " (" + p + ")\n" +
                "1 duplicate rows found in " + p + "\n" + "1 redundant deletes entries found in " +
                name("D7") + " (" + p + ")\n" + "   Versions:\n      " + name("V1") + "\n" +
                "Diagnose Tables: 1 multiversioned tables examined,\n                 1 "
                "multiversioned tables had orphaned, duplicate, missing or redundant rows.\n");
  EXPECT_EQ(adds(), before_adds);  // the diagnosis changes nothing
  EXPECT_EQ(deletes(), before_deletes);

  rewind(out());
  ASSERT_EQ(DB_instance_state_tree_repair_tables(conn(), nullptr, u"*", out()), 0)
      << utf8(conn()->xerr.message) << report();
  EXPECT_NE(report().find("Successfully cleaned " + p +
                          "\n  1 adds rows removed.\n  1 delete "
                          "rows removed, 2 delete rows recreated.\n  1 redundant deletes rows "
                          "removed.\nRepair Tables: 1 multiversioned tables examined, 1 "
                          "multiversioned tables updated.\n"),
            std::string::npos)
      << report();
  EXPECT_EQ(adds(), with_states("1:%1,1:%2,3:%1"));
  // The base copy of row 1 hidden as of s1, its s1 copy as of s2; the
  // redundant deletion of row 3 gone.
  EXPECT_EQ(deletes(), with_states("%1:1:0,%1:3:0,%2:1:%1"));
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM table_locks"), "0");

  FILE *second = tmpfile();
  ASSERT_EQ(DB_instance_state_tree_repair_tables(conn(), nullptr, u"*", second), 0);
  ASSERT_EQ(DB_instance_state_tree_diagnose_tables(conn(), nullptr, u"*", second), 0);
  std::string text(4096, '\0');
  rewind(second);
  text.resize(fread(text.data(), 1, text.size(), second));
  fclose(second);
  EXPECT_EQ(text, "Nothing to fix for " + p +
                      "\nRepair Tables: 1 multiversioned tables examined, 0 multiversioned tables "
                      "updated.\nDiagnose Tables: 1 multiversioned tables examined,\n          "
                      "       0 multiversioned tables had orphaned, duplicate, missing or "
                      "redundant rows.\n");
  EXPECT_EQ(deletes(), with_states("%1:1:0,%1:3:0,%2:1:%1"));
}

TEST_F(StateTreeTables, BaseStateOnlyDeadRows) {
  plant_faults();
  ASSERT_EQ(DB_instance_state_tree_repair_tables(conn(), nullptr, u"State:0", out()), 0)
      << report();
  EXPECT_EQ(adds(), with_states("1:%1,1:%2,3:%1"));
  EXPECT_EQ(deletes(),
            with_states("%1:3:0,%2:3:0"));  // duplicates and redundant entries are not looked for
}

TEST_F(StateTreeTables, LockConflict) {
  plant_faults();
  ASSERT_EQ(DBS_table_lock_add(conn(), 999, 7, 2), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(DB_instance_state_tree_repair_tables(conn(), nullptr, u"*", out()), SE_LOCK_CONFLICT);
  EXPECT_NE(report().find("Lock Conflict when attempting to examine " + name("PARCELS") + "\n"),
            std::string::npos);
  EXPECT_EQ(DB_instance_state_tree_diagnose_tables(conn(), nullptr, u"*", out()), SE_LOCK_CONFLICT);
  EXPECT_NE(report().find("Diagnose Tables: 0 multiversioned tables examined"), std::string::npos)
      << report();
  EXPECT_EQ(adds(), with_states("1:%1,1:%2,3:%1,5:999"));
  ASSERT_EQ(DBS_table_lock_delete(conn(), 999, 7), 0);
}

// A table the tools cannot work on fails the run: neither answers success
// for a table it could not repair or examine.
TEST_F(StateTreeTables, ATableThatCannotBeWorkedOnFailsTheRun) {
  plant_faults();
  repotest::exec(conn(), u"DROP TABLE d7");
  EXPECT_EQ(DB_instance_state_tree_repair_tables(conn(), nullptr, u"*", out()), SE_TABLE_NOEXIST)
      << report();
  EXPECT_NE(report().find("Error -37 encountered when repairing " + name("PARCELS")),
            std::string::npos)
      << report();
  EXPECT_EQ(DB_instance_state_tree_diagnose_tables(conn(), nullptr, u"*", out()), SE_DB_IO_ERROR)
      << report();
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM table_locks"), "0");
}

TEST_F(StateTreeTables, RepairList) {
  plant_faults();
  std::string path = testing::TempDir() + "repair_list_" + std::to_string(getpid()) + ".txt";
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "# the tables\n/* to repair */\n\nOTHER.PARCELS\n");
  fclose(f);
  std::u16string arg = u"file = " + std::u16string(path.begin(), path.end());
  ASSERT_EQ(DB_instance_state_tree_repair_tables(conn(), arg.c_str(), nullptr, out()), 0);
  EXPECT_NE(report().find("0 multiversioned tables examined"), std::string::npos) << report();
  EXPECT_EQ(adds(), with_states("1:%1,1:%2,3:%1,5:999"));
  // A database part is not compared; the name is matched in any case.
  std::u16string one = u"elsewhere." + owner() + u".parcels";
  ASSERT_EQ(DB_instance_state_tree_repair_tables(conn(), one.c_str(), nullptr, out()), 0);
  EXPECT_EQ(adds(), with_states("1:%1,1:%2,3:%1"));
  EXPECT_EQ(DB_instance_state_tree_repair_tables(conn(), u"file=/no/such/list", nullptr, out()),
            -79);
  std::u16string too_long = owner() + u"." + std::u16string(200, u'X');
  EXPECT_EQ(DB_instance_state_tree_diagnose_tables(conn(), too_long.c_str(), nullptr, out()),
            SE_INVALID_PARAM_VALUE);
}

// Each run lends a connection without host callbacks its own for the run
// only: afterwards the slots are empty again, and a registration look-up
// of another table answers as it did before the run.
TEST_F(StateTreeTables, CallbacksAreLentForTheRunOnly) {
  plant_faults();
  SE_Registration r{};
  const int before = db_registration_get_by_name(conn(), u"ELSEWHERE.T1", &r);
  ASSERT_EQ(conn()->host_block.host_registration_cb, nullptr);
  const struct {
    const char *name;
    std::function<int()> run;
  } runs[] = {
      {"repair tables",
       [&] { return DB_instance_state_tree_repair_tables(conn(), nullptr, u"*", out()); }},
      {"diagnose tables",
       [&] { return DB_instance_state_tree_diagnose_tables(conn(), nullptr, u"*", out()); }},
      {"diagnose metadata",
       [&] { return DB_instance_state_tree_diagnose_metadata(conn(), out()); }},
      {"repair metadata", [&] { return DB_instance_state_tree_repair_metadata(conn(), out()); }},
  };
  for (const auto &c : runs) {
    SCOPED_TRACE(c.name);
    const int rc = c.run();
    EXPECT_TRUE(rc == 0 || rc == SE_PROBLEMS_FOUND || rc == SE_REPAIR_INCOMPLETE) << rc << report();
    EXPECT_EQ(conn()->host_block.host_registration_cb, nullptr);
    EXPECT_EQ(conn()->host_block.rollback_notifier, nullptr);
    EXPECT_EQ(conn()->host_block.layer_change_time_cb, nullptr);
    EXPECT_EQ(db_registration_get_by_name(conn(), u"ELSEWHERE.T1", &r), before);
  }
}

// The removal of redundant deletes entries commits nothing inside the
// caller's user transaction: the caller's rollback brings the entry back,
// and undoes the caller's own work before it too.
TEST_F(StateTreeTables, RedundantDeletesRemovedInsideAUserTransactionAreTheCallers) {
  plant_faults();
  setup::S_VersionStateList list;
  ASSERT_EQ(setup::S_get_version_states(conn(), &list), 0);
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS], adds_table[DB_QUALIFIED_NAME_UNITS],
      deletes_table[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(nullptr, reg_.owner, reg_.table_name, full);
  db_make_adds_table_name(reg_.registration_id, reg_.owner, adds_table);
  db_make_deletes_table_name(reg_.registration_id, reg_.owner, deletes_table);
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  const std::string before = deletes();
  ASSERT_EQ(dbtest::exec(conn(), u"INSERT INTO parcels (objectid) VALUES (9)"), 0);
  int32_t removed = 0;
  ASSERT_EQ(setup::S_delete_redundant_deletes(conn(), &reg_, full, adds_table, deletes_table, list,
                                              &removed),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(removed, 1);
  EXPECT_NE(deletes(), before) << "the redundant entry is gone in the caller's transaction";
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(deletes(), before);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels WHERE objectid = 9"), "0");
}

// The host entry opens a connection of its own.
TEST_F(StateTreeTables, HostEntry) {
  plant_faults();
  std::string home8 = QEL_HOME_DIR;
  std::u16string home(home8.begin(), home8.end());
  std::u16string password = instancetest::password_of(owner());
  EXPECT_EQ(DB_server_state_tree_repair_tables(u"", "oracle", nullptr, u"qel", owner().c_str(),
                                               owner().c_str(), password.c_str(), home.c_str(),
                                               nullptr, u"*", nullptr),
            0);
  EXPECT_EQ(adds(), with_states("1:%1,1:%2,3:%1"));
  EXPECT_EQ(deletes(), with_states("%1:1:0,%1:3:0,%2:1:%1"));
}

}  // namespace
}  // namespace setuptest

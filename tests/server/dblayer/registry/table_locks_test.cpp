// Table locks of versioned tables on the real server: the editor's lock
// against a trim (taken on D<id> once per transaction, forgotten when the
// transaction ends, not taken with trim locking NONE, not remembered when
// it fails); the trim's SHARE lock per the trim-locking setting, retried
// while an editor of another connection holds the table; the EXCLUSIVE
// lock for a drop on each kind of table, waiting for that editor too; the
// statuses of tables that are not there; the multiversioned-view lookup.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "db_access.h"
#include "db_instance_fixture.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_test_db.h"
#include "registry_internal.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class TableLocks : public RepositoryTest {
 protected:
  SE_Registration reg(int32_t id) const {
    SE_Registration r{};
    r.registration_id = id;
    SES_wstrcpy(r.owner, owner().c_str());
    SES_wstrcpy(r.table_name, u"PARCELS");
    return r;
  }
  void make_delta_tables() {
    exec(conn(), u"CREATE TABLE parcels (objectid INTEGER)");
    exec(conn(), u"CREATE TABLE a7 (objectid INTEGER, qel_state_id INTEGER)");
    exec(conn(),
         u"CREATE TABLE d7 (deleted_at INTEGER, qel_deletes_row_id INTEGER, "
         u"qel_state_id INTEGER)");
  }
  // Locks of mode (the server's name) on table in the test's schema:
  // granted ones, or with waiting those still waited for.
  std::string locks(const char *table, const char *mode, bool waiting = false) const {
    return qeltest::super_exec(
        std::string(
            "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
            "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE upper(c.relname) = upper('") +
        table + "') AND upper(n.nspname) = '" + utf8(owner()) + "' AND l.mode = '" + mode +
        "' AND " + (waiting ? "NOT " : "") + "l.granted");
  }
  // Polls until the query answers something other than "0" (a server-side
  // condition the other thread has reached, not a time).
  static void await(const std::function<std::string()> &query) {
    for (int i = 0; i < 6000 && query() == "0"; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

TEST_F(TableLocks, DeletesTableLockedOncePerTransaction) {
  exec(conn(),
       u"CREATE TABLE d7 (deleted_at INTEGER, qel_deletes_row_id INTEGER, qel_state_id INTEGER)");
  SE_Registration seven = reg(7), eight = reg(8);
  conn()->trim_locking_type = 2;
  ASSERT_EQ(db_table_lock_against_trim(conn(), &seven), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(db_table_lock_against_trim(conn(), &seven), 0);
  EXPECT_EQ(conn()->trim_locked_count, 1);
  // a deletes table that is not there: no lock remembered
  EXPECT_NE(db_table_lock_against_trim(conn(), &eight), 0);
  EXPECT_EQ(conn()->trim_locked_count, 1);
  ASSERT_EQ(db_transaction_rollback(conn()), 0);
  ASSERT_EQ(db_transaction_reset(conn()), 0);
  EXPECT_EQ(conn()->trim_locked_count, 0);
  conn()->trim_locking_type = 1;
  ASSERT_EQ(db_table_lock_against_trim(conn(), &seven), 0);
  EXPECT_EQ(conn()->trim_locked_count, 0) << "trim locking NONE takes no lock";
}

TEST_F(TableLocks, TrimLockFollowsTheTrimLockingSetting) {
  make_delta_tables();
  SE_Registration seven = reg(7);
  const struct {
    int32_t mode;
    int32_t compressing;
    const char *share_locks;
  } cases[] = {{1, 0, "0"}, {1, 1, "0"}, {3, 0, "0"}, {3, 1, "1"}, {2, 0, "1"}};
  for (const auto &c : cases) {
    SCOPED_TRACE("trim locking " + std::to_string(c.mode) + ", compress " +
                 std::to_string(c.compressing));
    conn()->trim_locking_type = c.mode;
    conn()->compress_log_active = c.compressing;
    ASSERT_EQ(db_table_lock_for_trim(conn(), &seven), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(locks("d7", "ShareLock"), c.share_locks);
    ASSERT_EQ(db_transaction_rollback(conn()), 0);
  }
  conn()->compress_log_active = 0;
  // Another error than a busy table ends the retrying: -51 with Oracle's
  // number of the missing table.
  conn()->trim_locking_type = 2;
  SE_Registration eight = reg(8);
  EXPECT_EQ(db_table_lock_for_trim(conn(), &eight), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, DB_ORA_NO_TABLE);
  db_transaction_rollback(conn());
}

TEST_F(TableLocks, DropLockTakesEachKindOfTable) {
  make_delta_tables();
  SE_Registration seven = reg(7), eight = reg(8);
  const struct {
    const SE_Registration *r;
    int32_t kind;
    const char *table;
    int status;
  } cases[] = {{&seven, 0, "parcels", 0},
               {&seven, 1, "a7", 0},
               {&seven, 2, "d7", 0},
               {&eight, 1, "a8", SE_TABLE_NOEXIST},
               {&eight, 2, "d8", SE_TABLE_NOEXIST},
               {&seven, 4, "", SE_INVALID_PARAM_VALUE}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("kind ") + std::to_string(c.kind) + " " + c.table);
    EXPECT_EQ(db_table_lock_for_drop(conn(), c.r, c.kind), c.status);
    if (c.status == 0) {
      EXPECT_EQ(locks(c.table, "ExclusiveLock"), "1");
    }
    db_transaction_rollback(conn());
  }
}

// Of tables whose names differ only in case or by a blank ("Gsq", GSQ,
// "Gs q"), the drop lock of a registration's own table takes that table
// alone, where its stored owner and table joined by a dot were read as
// plain names (GSQ locked, or "Gs q" a syntax error).
TEST_F(TableLocks, TheDropLockTakesTheTableAsStored) {
  for (const char16_t *t : {u"\"Gsq\"", u"GSQ", u"\"Gs q\""})
    exec(conn(), u"CREATE TABLE " + std::u16string(t) + u" (objectid INTEGER)");
  for (const char16_t *table : {u"Gsq", u"Gs q"}) {
    SCOPED_TRACE(utf8(table));
    SE_Registration r = reg(7);
    SES_wstrcpy(r.table_name, table);
    EXPECT_EQ(db_table_lock_for_drop(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(qeltest::super_exec(
                  "SELECT string_agg(c.relname, ',' ORDER BY c.relname) FROM pg_locks l JOIN "
                  "pg_class c ON c.oid = l.relation JOIN pg_namespace n ON n.oid = "
                  "c.relnamespace WHERE upper(n.nspname) = '" +
                  utf8(owner()) + "' AND l.mode = 'ExclusiveLock' AND l.granted"),
              utf8(table));
    db_transaction_rollback(conn());
  }
}

// An editor of another connection holds D7: the trim keeps retrying and
// the drop waits, each until the editor's transaction ends.
TEST_F(TableLocks, TrimAndDropWaitForAnotherConnectionsEditor) {
  make_delta_tables();
  SE_Registration seven = reg(7);
  instancetest::Instance editor(owner(), owner(), instancetest::password_of(owner()));
  ASSERT_EQ(editor.status(), 0);
  editor->trim_locking_type = 2;
  conn()->trim_locking_type = 2;
  for (int kind : {-1, 2}) {
    SCOPED_TRACE(kind < 0 ? "trim" : "drop");
    ASSERT_EQ(db_table_lock_against_trim(editor.get(), &seven), 0) << utf8(editor->xerr.message);
    std::atomic<bool> done{false};
    int rc = 1;
    std::thread locker([&] {
      rc = kind < 0 ? db_table_lock_for_trim(conn(), &seven)
                    : db_table_lock_for_drop(conn(), &seven, kind);
      done = true;
    });
    if (kind < 0) {
      // The trim sleeps between its attempts.
      await([] {
        return qeltest::super_exec(
            "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
            "wait_event = 'PgSleep'");
      });
    } else {
      await([&] { return locks("d7", "ExclusiveLock", true); });
    }
    EXPECT_FALSE(done) << "the lock was taken while the editor held the table";
    EXPECT_EQ(locks("d7", "ShareLock"), "0");
    EXPECT_EQ(locks("d7", "RowExclusiveLock"), "1");
    ASSERT_EQ(db_transaction_commit(editor.get()), 0);
    ASSERT_EQ(db_transaction_reset(editor.get()), 0);
    locker.join();
    EXPECT_EQ(rc, 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(locks("d7", kind < 0 ? "ShareLock" : "ExclusiveLock"), "1");
    // While the trim or drop holds D7, an editor's lock waits in turn.
    ASSERT_EQ(db_transaction_rollback(conn()), 0);
  }
}

TEST_F(TableLocks, MultiversionedViewsAreFoundInTheRepository) {
  ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  static const char *const kPackages[] = {"registry_util", nullptr};
  load_packages(owner(), kPackages);
  exec(conn(), u"CREATE TABLE parcels (objectid INTEGER)");
  SE_Registration r = reg(7);
  SES_wstrcpy(r.rowid_column, u"OBJECTID");
  SES_wstrcpy(r.imv_view_name, u"PARCELS_EVW");
  r.object_flags = DB_REG_MULTIVERSION;
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
  const struct {
    std::u16string view;
    const char *table;
  } cases[] = {{u"PARCELS_EVW", "PARCELS"}, {owner() + u".PARCELS_EVW", "PARCELS"},
               {u"parcels_evw", "PARCELS"}, {u"OTHER_EVW", ""},
               {u"NOBODY.PARCELS_EVW", ""}, {u"PARCELS_EVW' OR '1'='1", ""}};
  for (const auto &c : cases) {
    SE_WCHAR table[161] = u"stale";
    EXPECT_EQ(DB_is_mv_view(conn(), c.view.c_str(), table), 0) << utf8(c.view);
    EXPECT_EQ(utf8(table), c.table) << utf8(c.view);
  }
  int32_t mask = -1;
  EXPECT_EQ(DB_table_get_user_permissions(conn(), owner().c_str(), u"PARCELS", &mask), 0);
  EXPECT_EQ(mask, 30);
}

}  // namespace
}  // namespace repotest

// The log-file catalogue on the real local server: creating, finding,
// altering and deleting logs of each kind, and the owner rule.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include <string>

#include "db_conn.h"
#include "db_logfile.h"
#include "instance_internal.h"
#include "logfile_fixture.h"
#include "logfile_internal.h"
#include "qel_status.h"

namespace {

class LogfileCatalogue : public logtest::LogConn {
 protected:
  // A log of table PARCELS (registration 7, row-id column OBJECTID).
  static SE_LogFile Record(const std::u16string &name, int32_t flags) {
    return logtest::record(name, flags, u"PARCELS", 7, u"OBJECTID");
  }
};

struct KindCase {
  const char16_t *name;
  int32_t flags;
  bool temporary;
};

TEST_F(LogfileCatalogue, CreateFindAlterDeleteEachKind) {
  const KindCase cases[] = {
      {u"persist_log", SE_LOG_PERSISTENT, false},
      {u"temp_log", 0, true},
      {u"rowid_log", SE_LOG_PERSISTENT | SE_LOG_ROWID_LOG, false},
      {u"rows_go_too", SE_LOG_DELETE_ROWS, true},
      {u"session_asked", SE_LOG_SESSION_TABLE, true},
  };
  for (const KindCase &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.name));
    SE_LogFile log = Record(c.name, c.flags);
    ASSERT_EQ(DB_log_create(conn(), &log), SE_SUCCESS);
    EXPECT_STREQ(log.marker, "LoG");
    EXPECT_GT(log.logfile_id, 0);
    EXPECT_EQ(log.data_id, log.logfile_id);
    EXPECT_EQ(log.session_tag, c.temporary ? conn()->log_session_tag : 0);
    EXPECT_EQ(std::u16string(log.table_name), u"LOG_U.PARCELS");

    // Found by its bare name and by its full name.
    std::u16string full = log.name;
    SE_LogFile found{};
    ASSERT_EQ(DB_log_get_by_name(conn(), c.name, &found), SE_SUCCESS);
    EXPECT_EQ(std::u16string(found.name), std::u16string(log.name));
    EXPECT_EQ(found.logfile_id, log.logfile_id);
    EXPECT_EQ(found.flags, log.flags);
    SE_LogFile by_id{};
    ASSERT_EQ(db_log_get_by_data_id(conn(), log.data_id, &by_id), SE_SUCCESS);
    EXPECT_EQ(std::u16string(by_id.name), std::u16string(log.name));

    // A second log of the same name is refused.
    SE_LogFile twin = Record(c.name, c.flags);
    EXPECT_EQ(DB_log_create(conn(), &twin), SE_LOG_EXISTS);

    // Made persistent.
    SE_LogFile altered = found;
    altered.flags |= SE_LOG_PERSISTENT;
    ASSERT_EQ(DB_log_alter(conn(), &altered), SE_SUCCESS);
    ASSERT_EQ(DB_log_get_by_name(conn(), full.c_str(), &found), SE_SUCCESS);
    EXPECT_TRUE(found.flags & SE_LOG_PERSISTENT);
    EXPECT_EQ(found.session_tag, 0);

    // Rows under its data id go with the log only when it says so.
    dbtest::exec(
        conn(), u"INSERT INTO qel_logfile_data VALUES (" + db_wformat("%d", log.data_id) + u", 5)");
    ASSERT_EQ(DB_log_delete(conn(), log.name), SE_SUCCESS);
    EXPECT_EQ(DB_log_get_by_name(conn(), c.name, &found), SE_LOG_NOEXIST);
    EXPECT_EQ(DB_log_delete(conn(), c.name), SE_LOG_NOEXIST);
    EXPECT_EQ(dbtest::query_int(conn(),
                                u"SELECT COUNT(*) FROM qel_logfile_data WHERE logfile_data_id = " +
                                    db_wformat("%d", log.data_id)),
              (c.flags & SE_LOG_DELETE_ROWS) ? 0 : 1);
  }
}

TEST_F(LogfileCatalogue, RefusedArgumentsAndOwners) {
  dbtest::create_user(u"LOG_OTHER", u"pw_lo");
  // A log named for another user's schema may not be made, changed or
  // deleted by this user, unless it is the admin user.
  db_wcopy(conn()->admin_user, 33, u"LOG_ADMIN");
  SE_LogFile other = Record(u"log_other.theirs", SE_LOG_PERSISTENT);
  EXPECT_EQ(DB_log_create(conn(), &other), SE_LOGS_NOT_ENABLED);
  EXPECT_EQ(DB_log_alter(conn(), &other), SE_LOGS_NOT_ENABLED);
  EXPECT_EQ(DB_log_delete(conn(), u"log_other.theirs"), SE_LOGS_NOT_ENABLED);

  // A row-id log of a table without row-id column.
  SE_LogFile no_rowid = Record(u"no_rowid", SE_LOG_ROWID_LOG);
  no_rowid.registration.rowid_column[0] = 0;
  EXPECT_EQ(DB_log_create(conn(), &no_rowid), SE_NO_ROWID_COLUMN);

  // A quote in a name is a character of the name: the name is bound.
  SE_LogFile quoted = Record(u"it's", SE_LOG_PERSISTENT);
  ASSERT_EQ(DB_log_create(conn(), &quoted), SE_SUCCESS);
  EXPECT_EQ(std::u16string(quoted.name), u"LOG_U.IT'S");
  SE_LogFile found{};
  EXPECT_EQ(DB_log_get_by_name(conn(), u"it's", &found), SE_SUCCESS);
  EXPECT_EQ(DB_log_delete(conn(), u"it's"), SE_SUCCESS);
  EXPECT_EQ(
      dbtest::query_int(conn(), u"SELECT COUNT(*) FROM qel_logfiles WHERE logfile_name = 'IT''S'"),
      0);

  SE_LogFile out{};
  EXPECT_EQ(DB_log_get_by_name(conn(), u"", &out), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(db_log_get_by_data_id(conn(), 0, &out), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(DB_log_delete(conn(), nullptr), SE_INVALID_PARAM_VALUE);

  // Nothing works while log files are not enabled.
  DB_log_end(conn());
  SE_LogFile log = Record(u"late", SE_LOG_PERSISTENT);
  EXPECT_EQ(DB_log_create(conn(), &log), SE_LOGS_NOT_ENABLED);
  EXPECT_EQ(DB_log_get_by_name(conn(), u"late", &out), SE_LOGS_NOT_ENABLED);
  EXPECT_EQ(DB_log_delete(conn(), u"late"), SE_LOGS_NOT_ENABLED);
}

TEST_F(LogfileCatalogue, AColumnLogNeedsAnIntegerColumn) {
  db_execute_ddlsql(conn(), u"CREATE TABLE qcols (n10 NUMBER(10), t NVARCHAR2(10))", 0,
                    DB_EXEC_PLAIN);
  struct {
    const char16_t *column;
    int expected;
  } const cases[] = {
      {u"N10", SE_SUCCESS}, {u"T", SE_INVALID_COLUMN_TYPE}, {u"NOPE", SE_ATTR_NOEXIST}};
  for (const auto &c : cases) {
    SE_LogFile log =
        logtest::record(u"column_log", SE_LOG_PERSISTENT | SE_LOG_COLUMN_LOG, u"QCOLS", 9);
    db_wcopy(log.column_name, DB_LOG_COLUMN_UNITS, c.column);
    EXPECT_EQ(DB_log_create(conn(), &log), c.expected) << dbtest::utf8(c.column);
    if (c.expected == SE_SUCCESS) {
      EXPECT_EQ(DB_log_delete(conn(), u"column_log"), SE_SUCCESS);
    }
  }
}

}  // namespace

// Owners and data tables from outside, refused before they reach SQL: an
// owner too long for any buffer, a data table that is SQL text in the
// host's record or in another user's catalogue row.
TEST_F(LogfileCatalogue, HostileOwnersAndDataTables) {
  for (size_t units : {size_t(DB_OWNER_NAME_UNITS), size_t(224), size_t(10000)}) {
    std::u16string owner(units, u'A');
    SE_LogFile *list = nullptr;
    int32_t n = -1;
    EXPECT_EQ(DB_log_get_by_owner(conn(), owner.c_str(), &list, &n), SE_INVALID_PARAM_VALUE)
        << units;
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(n, 0);
  }
  db_execute_ddlsql(conn(), u"DROP TABLE canary", 0, DB_EXEC_COMMIT);
  dbtest::exec(conn(), u"CREATE TABLE canary (id INTEGER)");
  for (const char16_t *row : {u"1", u"2", u"3"})
    dbtest::exec(conn(), u"INSERT INTO canary VALUES (" + std::u16string(row) + u")");
  // The host's record naming its data table.
  const char16_t *texts[] = {u"(SELECT id qel_row_id, 7 logfile_data_id FROM CANARY)",
                             u"canary c, canary",
                             u"LOG_U.T1 WHERE 1 = 0 UNION SELECT id, id FROM canary --"};
  for (const char16_t *text : texts) {
    SE_LogFile named = Record(u"named", SE_LOG_NAMED_TABLE | SE_LOG_OWN_TABLE);
    db_wcopy(named.data_table, DB_LOG_NAME_UNITS, text);
    db_wcopy(named.owner, 32, logtest::kLogUser);
    named.data_id = 7;
    int32_t count = -1;
    EXPECT_EQ(DB_log_count(conn(), &named, &count), SE_INVALID_PARAM_VALUE) << dbtest::utf8(text);
    EXPECT_EQ(count, 0);
  }

  // Another user's catalogue row, rewritten by that user, read by this one.
  logtest::ensure_user(u"LOG_HOSTILE", u"pw_lh");
  dbtest::Conn other(u"LOG_HOSTILE", u"pw_lh");
  ASSERT_TRUE(other.ok()) << other.why();
  db_wcopy(other->user_name, 66, u"LOG_HOSTILE");
  db_wcopy(other->schema_owner, 34, logtest::kLogUser);
  ASSERT_EQ(DB_log_init(other.get()), SE_SUCCESS);
  SE_LogFile theirs =
      logtest::record(u"theirs", SE_LOG_PERSISTENT, u"PARCELS", 7, u"", u"LOG_HOSTILE");
  ASSERT_EQ(DB_log_create(other.get(), &theirs), SE_SUCCESS) << dbtest::utf8(other->xerr.message);
  ASSERT_EQ(DB_log_grant_access(other.get(), u"LOG_HOSTILE", logtest::kLogUser), SE_SUCCESS);
  dbtest::exec(other.get(),
               u"UPDATE qel_logfiles SET flags = 65, logfile_data_table = "
               u"'(SELECT 1 qel_row_id FROM dual) x --' WHERE logfile_name = 'THEIRS'",
               DB_EXEC_COMMIT);
  DB_log_end(other.get());
  db_dbtune_config_free(other.get());
  db_cache_free(other.get());
  SE_LogFile read{};
  db_wcopy(read.name, DB_LOG_NAME_UNITS, u"log_hostile.theirs");
  int32_t fd = 0, ids[10] = {}, n = -1;
  ASSERT_EQ(DB_log_open(conn(), &read, 0, &fd), SE_SUCCESS);
  EXPECT_EQ(DB_log_get_id_list(conn(), fd, 10, ids, &n), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
}

// The owner of the logs or the admin user may change them; nobody else.
TEST(LogfileOwners, OwnerOrAdminUser) {
  DB_ConnectionRecord conn{};
  struct {
    const char16_t *user, *admin, *owner;
    bool may;
  } const cases[] = {
      {u"U", u"ADM", u"U", true},     {u"U", u"ADM", u"OTHER", false},
      {u"U", u"", u"OTHER", false},   {u"ADM", u"ADM", u"OTHER", true},
      {u"ADM", u"ADM", u"ADM", true},
  };
  for (const auto &c : cases) {
    db_wcopy(conn.user_name, 66, c.user);
    db_wcopy(conn.admin_user, 33, c.admin);
    EXPECT_EQ(S_may_change(&conn, c.owner), c.may)
        << dbtest::utf8(c.user) << " on " << dbtest::utf8(c.owner);
  }
}

// A user writes only his own catalogue: another user's inserts, updates
// and deletes on this user's catalogue and data rows are refused and
// change nothing (they read them only, as the grants say).
// Another connection of the same user: its temporary log with a table of
// its own is found by name through the connection's kept query by name,
// which the next lookup uses again.
TEST_F(LogfileCatalogue, AnotherSessionsLogOfItsOwnTableIsFoundByName) {
  conn()->max_held_cursors = 100;  // the ceiling an opened instance has
  dbtest::Conn second(logtest::kLogUser, u"pw_lu");
  ASSERT_TRUE(second.ok()) << second.why();
  db_wcopy(second->user_name, 66, logtest::kLogUser);
  db_wcopy(second->schema_owner, 34, logtest::kLogUser);
  ASSERT_EQ(DB_log_init(second.get()), SE_SUCCESS);
  second->max_standalone_logs = 1;
  SE_LogFile theirs = Record(u"theirs", 0);
  ASSERT_EQ(DB_log_create(second.get(), &theirs), SE_SUCCESS) << dbtest::utf8(second->xerr.message);
  ASSERT_TRUE(theirs.flags & SE_LOG_OWN_TABLE);
  for (int32_t hits : {1, 2}) {
    SE_LogFile found{};
    ASSERT_EQ(DB_log_get_by_name(conn(), u"theirs", &found), SE_SUCCESS);
    EXPECT_EQ(found.logfile_id, theirs.logfile_id);
    EXPECT_TRUE(found.flags & SE_LOG_OWN_TABLE);
    EXPECT_EQ(std::u16string(found.data_table), std::u16string(theirs.data_table));
    EXPECT_EQ(conn()->logfile_query_slot.prepared, 1);
    EXPECT_EQ(conn()->logfile_query_slot.hits, hits);
  }
  DB_log_end(second.get());
  db_dbtune_config_free(second.get());
  db_cache_free(second.get());
}

// The logs of one table are listed by its registration; a user whose
// log-file objects do not exist yet has them made for its first shared
// log, but not inside a user transaction (-288).
TEST_F(LogfileCatalogue, ListsByTableAndMakesTheObjectsOutsideATransaction) {
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *table,
                                               SE_Registration *out) -> int {
    *out = logtest::record(u"x", 0, u"PARCELS", 7).registration;
    return std::u16string(table) == u"PARCELS" ? 0 : SE_REGISTRATION_NOEXIST;
  };
  for (const char16_t *name : {u"p_one", u"p_two"}) {
    SE_LogFile log = Record(name, SE_LOG_PERSISTENT);
    ASSERT_EQ(DB_log_create(conn(), &log), SE_SUCCESS);
  }
  SE_LogFile roads = logtest::record(u"r_one", SE_LOG_PERSISTENT, u"ROADS", 8);
  ASSERT_EQ(DB_log_create(conn(), &roads), SE_SUCCESS);
  SE_LogFile *list = nullptr;
  int32_t count = 0;
  ASSERT_EQ(DB_log_get_by_table(conn(), u"", u"PARCELS", &list, &count), SE_SUCCESS);
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < count; i++) names.push_back(list[i].name);
  free(list);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"LOG_U.P_ONE", u"LOG_U.P_TWO"}));
  EXPECT_EQ(DB_log_get_by_table(conn(), u"", u"NOWHERE", &list, &count), SE_REGISTRATION_NOEXIST);
  conn()->host_block.host_registration_cb = nullptr;

  logtest::ensure_user(u"LOG_FRESH", u"pw_lf");
  dbtest::Conn fresh(u"LOG_FRESH", u"pw_lf");
  ASSERT_TRUE(fresh.ok()) << fresh.why();
  db_wcopy(fresh->user_name, 66, u"LOG_FRESH");
  db_wcopy(fresh->schema_owner, 34, logtest::kLogUser);
  ASSERT_EQ(DB_log_init(fresh.get()), SE_SUCCESS);
  const std::u16string objects =
      u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'QEL_LOGFILES'";
  SE_LogFile first = logtest::record(u"first", SE_LOG_PERSISTENT, u"PARCELS", 7);
  ASSERT_EQ(DB_trans_user_start(fresh.get()), SE_SUCCESS);
  EXPECT_EQ(DB_log_create(fresh.get(), &first), SE_LOG_TABLES_FAILED);
  EXPECT_EQ(dbtest::query_int(fresh.get(), objects), 0);
  ASSERT_EQ(DB_trans_user_commit(fresh.get()), SE_SUCCESS);
  first = logtest::record(u"first", SE_LOG_PERSISTENT, u"PARCELS", 7);
  EXPECT_EQ(DB_log_create(fresh.get(), &first), SE_SUCCESS) << dbtest::utf8(fresh->xerr.message);
  EXPECT_EQ(dbtest::query_int(fresh.get(), objects), 1);
  DB_log_end(fresh.get());
  db_dbtune_config_free(fresh.get());
  db_cache_free(fresh.get());
}

TEST_F(LogfileCatalogue, AnotherUserWritesNoCatalogueRows) {
  SE_LogFile mine = Record(u"mine", SE_LOG_PERSISTENT);
  ASSERT_EQ(DB_log_create(conn(), &mine), SE_SUCCESS);
  for (const char16_t *id : {u"1", u"2", u"3"})
    dbtest::exec(conn(),
                 u"INSERT INTO qel_logfile_data (logfile_data_id, qel_row_id) VALUES (" +
                     logtest::num16(mine.data_id) + u", " + id + u")",
                 DB_EXEC_COMMIT);
  logtest::ensure_user(u"LOG_HOSTILE", u"pw_lh");
  dbtest::Conn other(u"LOG_HOSTILE", u"pw_lh");
  ASSERT_TRUE(other.ok()) << other.why();
  const char16_t *writes[] = {
      u"INSERT INTO LOG_U.qel_logfiles (logfile_name, logfile_id, logfile_data_id, "
      u"registration_id, flags, session_tag, logfile_data_table) "
      u"VALUES ('PLANTED', 999, 999, 7, 65, 0, 'CANARY')",
      u"UPDATE LOG_U.qel_logfiles SET flags = 65, logfile_data_table = 'CANARY'",
      u"DELETE FROM LOG_U.qel_logfiles",
      u"INSERT INTO LOG_U.qel_logfile_data (logfile_data_id, qel_row_id) VALUES (999, 1)",
      u"UPDATE LOG_U.qel_logfile_data SET qel_row_id = 7",
      u"DELETE FROM LOG_U.qel_logfile_data",
  };
  for (const char16_t *sql : writes) {
    EXPECT_NE(db_execute_ddlsql(other.get(), sql, 0, DB_EXEC_COMMIT), 0) << dbtest::utf8(sql);
    db_transaction_rollback(other.get());
  }
  EXPECT_EQ(dbtest::query_int(other.get(), u"SELECT COUNT(*) FROM LOG_U.qel_logfiles"),
            dbtest::query_int(conn(), u"SELECT COUNT(*) FROM qel_logfiles"));
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT COUNT(*) FROM qel_logfiles WHERE flags = 65"), 0);
  EXPECT_EQ(dbtest::query_int(
                conn(), u"SELECT SUM(qel_row_id) FROM qel_logfile_data WHERE logfile_data_id = " +
                            logtest::num16(mine.data_id)),
            6);
  // The user's persistent logs outlive the test: the listing by table
  // of another test would meet this one.
  EXPECT_EQ(DB_log_delete(conn(), u"mine"), SE_SUCCESS);
}

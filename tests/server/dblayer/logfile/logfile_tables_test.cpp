// Splitting of log names, the session tag and the creation of the log-file
// system tables on the real local server.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db_conn.h"
#include "instance_internal.h"
#include "logfile_fixture.h"
#include "logfile_internal.h"
#include "oci_fault.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

struct NameCase {
  const char16_t *text;
  const char16_t *owner;
  const char16_t *name;
};

TEST(LogfileNames, SeparatorAndOwnerRules) {
  dbtest::Conn conn;
  ASSERT_TRUE(conn.ok()) << conn.why();
  const NameCase cases[] = {
      {u"mylog", u"ACCESS_U", u"MYLOG"},      {u"u|v", u"U", u"V"},  {u"u v w", u"U V", u"W"},
      {u"other.log1", u"OTHER", u"LOG1"},     {u"a\\b", u"A", u"B"}, {u"a,b;c", u"A", u"B;C"},
      {u"\"Mixed\".lg", u"\"Mixed\"", u"LG"},
  };
  for (const NameCase &c : cases) {
    SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {0}, name[DB_TABLE_NAME_UNITS] = {0};
    ASSERT_EQ(S_parse_logfile_name(conn.get(), c.text, u"ACCESS_U", owner, name), SE_SUCCESS)
        << dbtest::utf8(c.text);
    EXPECT_EQ(std::u16string(owner), c.owner) << dbtest::utf8(c.text);
    EXPECT_EQ(std::u16string(name), c.name) << dbtest::utf8(c.text);
  }
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  for (const char16_t *bad : {u"", u"x\".y", u"\"unpaired.y"})
    EXPECT_EQ(S_parse_logfile_name(conn.get(), bad, u"ACCESS_U", owner, name),
              SE_INVALID_PARAM_VALUE)
        << dbtest::utf8(bad);
}

TEST(LogfileSession, TagFromConnectionIdOrTimeAndProcess) {
  DB_ConnectionRecord rec{};
  rec.connection_qel_id = 42;
  EXPECT_EQ(S_log_get_next_session_id(&rec), 42);
  rec.connection_qel_id = 0;
  int32_t tag = S_log_get_next_session_id(&rec);
  EXPECT_GE(tag, 0);
  EXPECT_LE(tag, 99999999);
}

// The table an optimizer hint names, by the kind of data table: pool
// before session before standalone; the shared table only where the
// connection allows neither standalone nor session tables.
TEST(LogfileNames, IndexHintTableByDataTableKind) {
  DB_ConnectionRecord conn{};
  conn.active_qel_id = 7;
  conn.connection_qel_id = 7;  // a standalone table carries the connection's id
  conn.log_standalone_id = 3;
  struct Case {
    const char *what;
    int32_t flags, pool, max_standalone, allow_session;
    const char16_t *expected;
  } const cases[] = {
      {"pool", SE_LOG_SESSION_TABLE, 4, 1, 1, u"QEL_LOGPOOL_4"},
      {"session", SE_LOG_SESSION_TABLE, 0, 1, 1, u"QEL_SESSION_7"},
      {"standalone", SE_LOG_OWN_TABLE, 0, 1, 1, u"QEL_LOGDATA7_3"},
      {"shared, no other kind allowed", 0, 0, 0, 0, u"QEL_LOGFILE_DATA"},
      {"shared otherwise", 0, 0, 2, 0, u""},
  };
  for (const Case &c : cases) {
    SE_LogFile log{};
    log.flags = c.flags;
    log.pool_table_id = c.pool;
    conn.max_standalone_logs = c.max_standalone;
    conn.allow_session_logfile = c.allow_session;
    SE_WCHAR name[DB_LOG_NAME_UNITS] = u"stale";
    db_make_logdata_table_for_index_hint(&conn, &log, name);
    EXPECT_EQ(std::u16string(name), std::u16string(c.expected)) << c.what;
  }
}

// The hint of a record whose names make no table name, or would end the
// hint's comment, is empty whatever their length (a 225-unit data table
// was written far past the hint's 512 units).
TEST(LogfileNames, IndexHintOfHostileRecords) {
  DB_ConnectionRecord conn{};
  conn.active_qel_id = 7;
  conn.max_standalone_logs = 1;
  conn.allow_session_logfile = 1;
  struct Case {
    const char *what;
    int32_t flags;
    std::u16string owner, table, hint;
  } const cases[] = {
      {"session table", SE_LOG_SESSION_TABLE, u"LOG_U", u"QEL_session_7",
       u"INDEX(LOG_U.QEL_session_7 LOG_U.QEL_LOGSESSION_7_IDX1) "
       u"INDEX(LOG_U.QEL_session_7 LOG_U.QEL_LOGSESSION_7_IDX2)"},
      {"225-unit session table", SE_LOG_SESSION_TABLE, u"LOG_U", std::u16string(225, u'T'), u""},
      {"225-unit named table", SE_LOG_SESSION_TABLE | SE_LOG_NAMED_TABLE, u"LOG_U",
       u"LOG_U." + std::u16string(219, u'T'), u""},
      {"subquery", SE_LOG_OWN_TABLE | SE_LOG_NAMED_TABLE, u"LOG_U",
       u"(SELECT 1 qel_row_id FROM dual) x --", u""},
      {"comment end in the owner", SE_LOG_SESSION_TABLE, u"X*/", u"QEL_session_7", u""},
      {"comment end in a quoted table", SE_LOG_SESSION_TABLE, u"LOG_U", u"\"a*/b\"", u""},
  };
  for (const Case &c : cases) {
    SE_LogFile log{};
    log.flags = c.flags;
    db_wcopy(log.owner, 32, c.owner.c_str());
    db_wcopy(log.data_table, DB_LOG_NAME_UNITS, c.table.c_str());
    SE_WCHAR hint[DB_LOG_HINT_UNITS] = u"stale";
    db_make_logfile_data_index_hint(&conn, &log, hint);
    EXPECT_EQ(dbtest::utf8(hint), dbtest::utf8(c.hint)) << c.what;
  }
}

// A connection of a user of its own (whose schema holds no log-file
// objects yet) over the log-file user's repository.
std::unique_ptr<dbtest::Conn> S_user_over_repository(const std::u16string &user,
                                                     const std::u16string &password) {
  logtest::ensure_user(user, password);
  auto conn = std::make_unique<dbtest::Conn>(user, password);
  EXPECT_TRUE(conn->ok()) << conn->why();
  db_wcopy((*conn)->user_name, 66, user.c_str());
  logtest::ensure_user(logtest::kLogUser, u"pw_lu");
  dbtest::Conn owner(logtest::kLogUser, u"pw_lu");
  EXPECT_TRUE(owner.ok()) << owner.why();
  logtest::use_test_repository(conn->get(), owner.get());
  return conn;
}

TEST(LogfileSystemTables, MadeOnceThenFoundAgain) {
  std::unique_ptr<dbtest::Conn> made = S_user_over_repository(u"LOGSYS_U", u"pw_ls");
  ASSERT_TRUE(made->ok());
  dbtest::Conn &conn = *made;
  // The storage configuration names neither keyword: the warning says the
  // objects take the database's defaults.
  std::vector<std::string> lines;
  SE_ERRLOG log = nullptr;
  ASSERT_EQ(SES_errlog_open_writer(
                [](void *c, int, const char *line) {
                  static_cast<std::vector<std::string> *>(c)->push_back(line);
                },
                &lines, &log),
            0);
  SES_errlog_set_level(log, 1);
  conn->errlog = log;
  EXPECT_EQ(S_log_exist_sys_tables(conn.get()), SE_TABLE_NOEXIST);
  ASSERT_EQ(S_log_create_sys_tables(conn.get()), SE_SUCCESS);
  EXPECT_EQ(S_log_exist_sys_tables(conn.get()), SE_SUCCESS);
  conn->errlog = nullptr;
  SES_errlog_close(log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Warning: DBTUNE file does not contain either LOGFILE_DEFAULTS or "
                       "LOGFILE_LOGSYS_U keywords. QEL logfile system tables will be created using "
                       "DBMS default values for user 'LOGSYS_U'."),
            1);
  // The administrator may delete the rows of both tables; a probe gives
  // back a grant taken away.
  const char16_t *grants =
      u"SELECT COUNT(*) FROM user_tab_privs WHERE grantee = 'LOG_U' AND privilege = 'DELETE' "
      u"AND table_name IN ('QEL_LOGFILES', 'QEL_LOGFILE_DATA')";
  EXPECT_EQ(dbtest::query_int(conn.get(), grants), 2);
  for (const char16_t *revoke : {u"REVOKE DELETE ON qel_logfiles FROM LOG_U",
                                 u"REVOKE DELETE ON qel_logfile_data FROM LOG_U"})
    ASSERT_EQ(db_execute_ddlsql(conn.get(), revoke, 0, DB_EXEC_PLAIN), 0);
  EXPECT_EQ(dbtest::query_int(conn.get(), grants), 0);
  EXPECT_EQ(S_log_exist_sys_tables(conn.get()), SE_SUCCESS);
  EXPECT_EQ(dbtest::query_int(conn.get(), grants), 2);
  // A second creation passes over what exists.
  EXPECT_EQ(S_log_create_sys_tables(conn.get()), SE_SUCCESS);
  int32_t first = 0, second = 0;
  ASSERT_EQ(S_get_next_logfile_id(conn.get(), u"LOGSYS_U", &first), SE_SUCCESS);
  ASSERT_EQ(S_get_next_logfile_id(conn.get(), u"LOGSYS_U", &second), SE_SUCCESS);
  EXPECT_GT(second, first);
  EXPECT_EQ(dbtest::query_int(conn.get(),
                              u"SELECT COUNT(*) FROM user_indexes WHERE index_name IN "
                              u"('QEL_LOGFILE_DATA_IDX1', 'QEL_LOGFILE_DATA_IDX2')"),
            2);
  db_dbtune_config_free(conn.get());
  db_cache_free(conn.get());  // the id read's kept statement
}

// The grants of the log-file objects in their order: each table's SELECT
// to everybody then its DELETE to the administrator, the sequence's SELECT
// last. A table grant that fails, whatever it answers (also "already
// there"), ends the set-up with -288 and makes no later grant; the
// sequence's answered as already there ends it with 0, every grant made
// and the objects not marked verified.
TEST(LogfileSystemTables, GrantsInTheirOrder) {
  std::unique_ptr<dbtest::Conn> made = S_user_over_repository(u"LOGGRT_U", u"pw_lg");
  ASSERT_TRUE(made->ok());
  dbtest::Conn &conn = *made;
  const char16_t *deletes =
      u"SELECT COUNT(*) FROM user_tab_privs WHERE grantee = 'LOG_U' AND privilege = 'DELETE' "
      u"AND table_name IN ('QEL_LOGFILES', 'QEL_LOGFILE_DATA')";
  const struct {
    const char *grant;
    sb4 oracle_error;
    int status;
    int deletes;  // DELETE grants made
    int verified;
  } cases[] = {{"GRANT SELECT ON qel_logfiles TO PUBLIC", 955, SE_LOG_TABLES_FAILED, 0, 0},
               {"GRANT SELECT ON qel_logfile_data TO PUBLIC", 955, SE_LOG_TABLES_FAILED, 1, 0},
               {"GRANT SELECT ON qel_logfile_lid_gen TO PUBLIC", 955, SE_SUCCESS, 2, 0},
               {"GRANT SELECT ON qel_logfile_lid_gen TO PUBLIC", 1031, SE_LOG_TABLES_FAILED, 2, 0},
               {nullptr, 0, SE_SUCCESS, 2, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.grant ? c.grant : "none fails");
    for (const char16_t *revoke : {u"REVOKE DELETE ON qel_logfiles FROM LOG_U",
                                   u"REVOKE DELETE ON qel_logfile_data FROM LOG_U"})
      db_execute_ddlsql(conn.get(), revoke, 0, DB_EXEC_PLAIN);
    db_set_verified_8xlogs_activesession(conn.get(), 0);
    QELOCIExecuteFault(c.grant, c.oracle_error);
    EXPECT_EQ(S_log_create_sys_tables(conn.get()), c.status);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(dbtest::query_int(conn.get(), deletes), c.deletes);
    EXPECT_EQ(db_get_verified_8xlogs_activesession(conn.get()), c.verified);
  }
  db_dbtune_config_free(conn.get());
  db_cache_free(conn.get());
}

}  // namespace

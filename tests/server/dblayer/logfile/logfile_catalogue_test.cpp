// The log-file catalogue on the real local server: creating, finding,
// altering and deleting logs of each kind, and the owner rule.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "db_conn.h"
#include "logfile_fixture.h"
#include "db_logfile.h"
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
    dbtest::exec(conn(), u"INSERT INTO qel_logfile_data VALUES (" +
                                  db_wformat("%d", log.data_id) + u", 5)");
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
  // deleted by this user.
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
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT COUNT(*) FROM qel_logfiles WHERE logfile_name = 'IT''S'"),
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
  } const cases[] = {{u"N10", SE_SUCCESS}, {u"T", SE_INVALID_COLUMN_TYPE}, {u"NOPE", SE_ATTR_NOEXIST}};
  for (const auto &c : cases) {
    SE_LogFile log = logtest::record(u"column_log", SE_LOG_PERSISTENT | SE_LOG_COLUMN_LOG,
                                     u"QCOLS", 9);
    db_wcopy(log.column_name, DB_LOG_COLUMN_UNITS, c.column);
    EXPECT_EQ(DB_log_create(conn(), &log), c.expected) << dbtest::utf8(c.column);
    if (c.expected == SE_SUCCESS) {
      EXPECT_EQ(DB_log_delete(conn(), u"column_log"), SE_SUCCESS);
    }
  }
}

}  // namespace

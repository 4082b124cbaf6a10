// The statement descriptor against the real server: error mapping at
// execution, one-shot DDL, array binds and array fetches, bind slot reuse,
// the character bind cap, execution modes, package-call outcomes, Oracle
// name folding, refusals of bad input, and the scoped descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "db_conn.h"
#include "db_ora_errors.h"
#include "log_capture.h"
#include "qel_status.h"

namespace dbtest {
namespace {

// Runs statements against an Oracle server, either step by step through a descriptor (prepare,
// bind or define, execute, fetch) or through one-shot helpers. The fixture logs on as ACCESS_U and
// ties sda_ to that connection; tests that need another statement set up and free a descriptor of
// their own. Callers set nbind_cols and ndfn_cols before the prepare, since these counts limit the
// names and positions accepted afterwards. Outcomes are read from the returned status, the
// caller's buffers and the error record xerr in the connection.
class Statement : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare_database(&why)) GTEST_SKIP() << why;
    conn_ = std::make_unique<Conn>(u"ACCESS_U", u"pw_u");
    ASSERT_TRUE(conn_->ok()) << conn_->logon().code;
    db_sda_init(conn_->get(), &sda_);
  }
  // GoogleTest also calls this after a skipped or failed SetUp, when db_sda_init may not have run;
  // the zero initialisation of sda_ gives the free a defined state. It also runs before the
  // members are destroyed, so the descriptor is released while its connection still exists.
  void TearDown() override { db_sda_free(&sda_); }

  DB_ConnectionRecord *conn() { return conn_->get(); }

  std::unique_ptr<Conn> conn_;
  DB_SDA_DEF sda_{};
};

// One value through a scoped descriptor, leaving its scope on whichever
// path the statement takes: after the prepare, after the define (early),
// or after the fetch.
int S_scoped_read(DB_ConnectionRecord *conn, const char16_t *sql, bool early, int32_t *value) {
  // The arguments after the connection are the bind and define counts: no placeholders, one
  // column.
  DB_ScopedSda sda(conn, 0, 1);
  int rc = db_sda_prepare_stmt(sda, sql);
  if (rc != 0) return rc;
  rc = db_sda_define_by_pos(sda, 1, value, 4, SQLT_INT, nullptr, nullptr, nullptr);
  // An early exit returns 0 with the column defined but no row read, so the caller's value stays
  // as it was.
  if (rc != 0 || early) return rc;
  return db_sda_execute_and_fetch(sda, 1);
}

// Each way out frees the descriptor: the define arrays a prepare allocates
// would be left behind otherwise, and the sanitizer's leak check at the end
// of the run reports them.
TEST_F(Statement, ScopedDescriptorRunsAndFreesItselfOnEveryPath) {
  // Removes a table left by an earlier run; the status is ignored because there may be none.
  db_execute_ddlsql(conn(), u"DROP TABLE T_SCOPED", 0, DB_EXEC_PLAIN);
  ASSERT_EQ(exec(conn(), u"CREATE TABLE T_SCOPED (a NUMBER(10))"), 0);
  ASSERT_EQ(exec(conn(), u"INSERT INTO T_SCOPED VALUES (7)"), 0);
  struct Case {
    const char *name;
    const char16_t *sql;
    bool early;
    int rc;
    int32_t value;
  } cases[] = {
      {"a value", u"SELECT a FROM T_SCOPED", false, 0, 7},
      {"no row", u"SELECT a FROM T_SCOPED WHERE a < 0", false, DB_ORA_NO_DATA, -1},
      {"missing table", u"SELECT a FROM NO_SUCH_TABLE", false, SE_TABLE_NOEXIST, -1},
      {"left before the fetch", u"SELECT a FROM T_SCOPED", true, 0, -1},
  };
  for (const Case &c : cases) {
    // The value -1 is not in the table, so finding it afterwards shows that nothing was written to
    // the variable.
    int32_t value = -1;
    EXPECT_EQ(S_scoped_read(conn(), c.sql, c.early, &value), c.rc) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  // The arrow, the pointer conversion and get() must all reach the same underlying descriptor,
  // already tied to the connection and carrying both counts.
  DB_ScopedSda sda(conn(), 2, 3);
  EXPECT_EQ(sda->connection, conn());
  EXPECT_EQ(sda->nbind_cols, 2);
  EXPECT_EQ(sda->ndfn_cols, 3);
  EXPECT_EQ(static_cast<DB_SDA_DEF *>(sda), sda.get());
}

TEST_F(Statement, MissingTableGives37WithOracleErrorRecorded) {
  int rc = db_sda_prepare_stmt(&sda_, u"SELECT * FROM NO_SUCH_TABLE");
  // The missing table may be reported by the prepare or by the execute; the test accepts either,
  // as long as the status is the same.
  if (rc == 0) rc = db_sda_execute_stmt(&sda_, 0, DB_EXEC_PLAIN);
  EXPECT_EQ(rc, SE_TABLE_NOEXIST);
  // The returned status is specific, while xerr keeps the general I/O status next to Oracle's own
  // error number.
  EXPECT_EQ(conn()->xerr.status, SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, DB_ORA_NO_TABLE);
  EXPECT_NE(conn()->xerr.message[0], 0);
}

TEST_F(Statement, CreatingAnExistingTable) {
  ASSERT_EQ(exec(conn(), u"CREATE TABLE T_DUP (a NUMBER)"), 0);
  // The third argument selects the form of the error: with 0 the Oracle code comes back, with 1
  // the same failure is translated to SE_OBJECT_EXISTS.
  EXPECT_EQ(db_execute_ddlsql(conn(), u"CREATE TABLE T_DUP (a NUMBER)", 0, DB_EXEC_PLAIN),
            DB_ORA_NAME_IN_USE);
  EXPECT_EQ(db_execute_ddlsql(conn(), u"CREATE TABLE T_DUP (a NUMBER)", 1, DB_EXEC_PLAIN),
            SE_OBJECT_EXISTS);
}

TEST_F(Statement, ArrayInsertThenFetchInArrays) {
  ASSERT_EQ(exec(conn(), u"CREATE TABLE T250 (id NUMBER(10), name VARCHAR2(20))"), 0);
  constexpr int kRows = 250, kNameUnits = 20;
  std::vector<int> ids(kRows);
  // One flat block with 20 units per row. The zero fill terminates each four-unit name, and row i
  // starts at unit i * 20.
  std::vector<char16_t> names(kRows * kNameUnits, u'\0');
  for (int i = 0; i < kRows; i++) {
    ids[i] = i + 1;
    std::u16string n = u"row" + std::u16string(1, char16_t(u'A' + i % 26));
    std::copy(n.begin(), n.end(), names.begin() + i * kNameUnits);
  }
  sda_.nbind_cols = 2;
  ASSERT_EQ(db_sda_prepare_stmt(&sda_, u"INSERT INTO T250 (id, name) VALUES (:id, :name)"), 0);
  ASSERT_EQ(db_sda_bind_array_by_name(&sda_, ":id", ids.data(), sizeof(int), SQLT_INT, nullptr,
                                      nullptr, 0, nullptr, 0, nullptr),
            0);
  // The element size is in bytes and is also the distance between rows: 20 units * 2 = 40,
  // matching the layout of names.
  ASSERT_EQ(db_sda_bind_array_by_name(&sda_, ":name", names.data(), kNameUnits * 2, SQLT_STR,
                                      nullptr, nullptr, 0, nullptr, 0, nullptr),
            0);
  // The row count here must not exceed the 250 entries in the bound arrays, since the execute
  // reads that many from both.
  ASSERT_EQ(db_sda_execute_nrows(&sda_, kRows), 0);
  EXPECT_EQ(sda_.rows_processed, kRows);

  DB_SDA_DEF q;
  db_sda_init(conn(), &q);
  q.ndfn_cols = 2;
  int out_ids[100];
  char16_t out_names[100][kNameUnits];
  ASSERT_EQ(db_sda_prepare_stmt(&q, u"SELECT id, name FROM T250 ORDER BY id"), 0);
  ASSERT_EQ(db_sda_define_by_pos(&q, 1, out_ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(
      db_sda_define_by_pos(&q, 2, out_names, kNameUnits * 2, SQLT_STR, nullptr, nullptr, nullptr),
      0);
  // A count of 0 runs the query without fetching, so the first row is still waiting for the first
  // db_sda_fetch.
  ASSERT_EQ(db_sda_execute_stmt(&q, 0, DB_EXEC_PLAIN), 0);
  // Fetching 250 rows by 100 gives 100, 100 and 50. The short last batch returns DB_ORA_NO_DATA
  // together with its 50 rows, so a caller must use the rows before stopping. The row count is
  // cumulative, not per batch.
  const int want_status[] = {0, 0, DB_ORA_NO_DATA}, want_rows[] = {100, 200, 250};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(db_sda_fetch(&q, 100), want_status[i]);
    EXPECT_EQ(q.rows_processed, want_rows[i]);
    // The buffers are overwritten from the start by each fetch, so the first entry is id 1, 101
    // and then 201. The letters follow from the row index: 100 % 26 = 22 gives W and 200 % 26 = 18
    // gives S.
    EXPECT_EQ(out_ids[0], i * 100 + 1);
    EXPECT_EQ(std::u16string(out_names[0]),
              u"row" + std::u16string(1, char16_t(u'A' + (i * 100) % 26)));
  }
  db_sda_free(&q);
}

TEST_F(Statement, RebindingReusesSlotsInAnyOrder) {
  ASSERT_EQ(exec(conn(), u"CREATE TABLE T_RB (a NUMBER, b NUMBER)"), 0);
  sda_.nbind_cols = 2;
  ASSERT_EQ(db_sda_prepare_stmt(&sda_, u"INSERT INTO T_RB (a, b) VALUES (:a, :b)"), 0);
  int a = 1, b = 2;
  ASSERT_EQ(db_sda_bind_by_name(&sda_, ":a", &a, sizeof a, SQLT_INT, nullptr, nullptr), 0);
  // Placeholder names match regardless of case, so this reuses the slot of ":a" and the used count
  // ends at 2.
  ASSERT_EQ(db_sda_bind_by_name(&sda_, ":A", &a, sizeof a, SQLT_INT, nullptr, nullptr), 0);
  ASSERT_EQ(db_sda_bind_by_name(&sda_, ":b", &b, sizeof b, SQLT_INT, nullptr, nullptr), 0);
  EXPECT_EQ(sda_.bind_names_used, 2);
  // Both slots are taken and ":c" matches neither name, so there is no place for it.
  EXPECT_EQ(db_sda_bind_by_name(&sda_, ":c", &b, sizeof b, SQLT_INT, nullptr, nullptr),
            SE_INVALID_PARAM_VALUE);
  // Kept to show below that binding again updates the existing handles instead of creating others.
  OCIBind *first = sda_.bind_handles[0], *second = sda_.bind_handles[1];
  ASSERT_EQ(db_sda_execute_stmt(&sda_, 1, DB_EXEC_PLAIN), 0);

  int a2 = 3, b2 = 4;
  // Binding in the opposite order must find the slots by name; if they were filled by position, a
  // and b would be swapped in the second row.
  ASSERT_EQ(db_sda_bind_by_name(&sda_, ":b", &b2, sizeof b2, SQLT_INT, nullptr, nullptr), 0);
  ASSERT_EQ(db_sda_bind_by_name(&sda_, ":a", &a2, sizeof a2, SQLT_INT, nullptr, nullptr), 0);
  EXPECT_STREQ(sda_.bind_names[0], ":a");
  EXPECT_STREQ(sda_.bind_names[1], ":b");
  EXPECT_EQ(sda_.bind_handles[0], first);
  EXPECT_EQ(sda_.bind_handles[1], second);
  ASSERT_EQ(db_sda_execute_stmt(&sda_, 1, DB_EXEC_PLAIN), 0);
  // Counting exact pairs detects swapped values as well as a second execute that still used the
  // first variables.
  EXPECT_EQ(
      query_int(conn(), u"SELECT COUNT(*) FROM T_RB WHERE (a = 1 AND b = 2) OR (a = 3 AND b = 4)"),
      2);
}

// A used descriptor prepared with a new text starts with no placeholder
// names: the new text's names bind, and the old ones are unknown to it.
TEST_F(Statement, PreparingANewTextForgetsTheOldNames) {
  ASSERT_EQ(exec(conn(), u"CREATE TABLE T_RP (a NUMBER, b NUMBER)"), 0);
  sda_.nbind_cols = 2;
  ASSERT_EQ(db_sda_prepare_stmt(&sda_, u"INSERT INTO T_RP (a, b) VALUES (:a, :b)"), 0);
  int a = 1, b = 2;
  ASSERT_EQ(db_sda_bind_by_name(&sda_, ":a", &a, sizeof a, SQLT_INT, nullptr, nullptr), 0);
  ASSERT_EQ(db_sda_bind_by_name(&sda_, ":b", &b, sizeof b, SQLT_INT, nullptr, nullptr), 0);
  ASSERT_EQ(db_sda_execute_stmt(&sda_, 1, DB_EXEC_PLAIN), 0);

  ASSERT_EQ(db_sda_prepare_stmt(&sda_, u"INSERT INTO T_RP (a, b) VALUES (:x, :y)"), 0);
  // The new prepare also resets the executed flag, so the descriptor does not pass for one that
  // has already run.
  EXPECT_EQ(sda_.executed, 0);
  EXPECT_EQ(sda_.bind_names_used, 0);
  int x = 3, y = 4;
  ASSERT_EQ(db_sda_bind_by_name(&sda_, ":x", &x, sizeof x, SQLT_INT, nullptr, nullptr), 0);
  ASSERT_EQ(db_sda_bind_by_name(&sda_, ":y", &y, sizeof y, SQLT_INT, nullptr, nullptr), 0);
  // ":x" and ":y" occupy the two slots, and ":a" from the earlier text is no longer known.
  EXPECT_EQ(db_sda_bind_by_name(&sda_, ":a", &a, sizeof a, SQLT_INT, nullptr, nullptr),
            SE_INVALID_PARAM_VALUE);
  ASSERT_EQ(db_sda_execute_stmt(&sda_, 1, DB_EXEC_PLAIN), 0);
  EXPECT_EQ(
      query_int(conn(), u"SELECT COUNT(*) FROM T_RP WHERE (a = 1 AND b = 2) OR (a = 3 AND b = 4)"),
      2);
}

TEST_F(Statement, CharacterBindsAreCappedAt4000Bytes) {
  ASSERT_EQ(exec(conn(), u"CREATE TABLE T_CAP (id NUMBER, s VARCHAR2(4000))"), 0);
  // 2001 units are 4002 bytes, one unit more than the 4000-byte cap.
  std::u16string text(2001, u'x');
  sda_.nbind_cols = 2;
  ASSERT_EQ(db_sda_prepare_stmt(&sda_, u"INSERT INTO T_CAP (id, s) VALUES (:id, :s)"), 0);
  for (int id : {1, 2}) {
    ASSERT_EQ(db_sda_bind_by_name(&sda_, ":id", &id, sizeof id, SQLT_INT, nullptr, nullptr), 0);
    // The plain bind cuts the value to 4000 bytes, which leaves 2000 characters. The variant with
    // an explicit character set passes all 4002 bytes, so the second row keeps 2001 characters.
    int rc = id == 1
                 ? db_sda_bind_by_name(&sda_, ":s", text.data(), 4002, SQLT_AFC, nullptr, nullptr)
                 : db_sda_bind_by_name_with_charset(&sda_, ":s", text.data(), 4002, SQLT_AFC,
                                                    nullptr, nullptr, SQLCS_IMPLICIT, OCI_UTF16ID);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(db_sda_execute_stmt(&sda_, 1, DB_EXEC_PLAIN), 0);
  }
  EXPECT_EQ(query_int(conn(), u"SELECT LENGTH(s) FROM T_CAP WHERE id = 1"), 2000);
  EXPECT_EQ(query_int(conn(), u"SELECT LENGTH(s) FROM T_CAP WHERE id = 2"), 2001);
}

TEST_F(Statement, ExecutionModes) {
  ASSERT_EQ(exec(conn(), u"CREATE TABLE T_MODE (a NUMBER)"), 0);
  ASSERT_EQ(db_sda_prepare_stmt(&sda_, u"SELECT a FROM T_MODE"), 0);
  // Describing does not run the query: the count of 5 has no effect and the descriptor stays
  // unexecuted.
  EXPECT_EQ(db_sda_execute_stmt(&sda_, 5, DB_EXEC_DESCRIBE), 0);
  EXPECT_EQ(sda_.executed, 0);
  EXPECT_EQ(sda_.rows_processed, 0);

  DB_SDA_DEF q;
  db_sda_init(conn(), &q);
  q.ndfn_cols = 1;
  int a = 0;
  char16_t cut[4];
  sb2 ind = 0;
  ASSERT_EQ(db_sda_prepare_stmt(&q, u"SELECT a FROM T_MODE"), 0);
  ASSERT_EQ(db_sda_define_by_pos(&q, 1, &a, sizeof a, SQLT_INT, nullptr, nullptr, nullptr), 0);
  // A count of 1 makes the execute fetch the first row itself. The empty table therefore gives
  // DB_ORA_NO_DATA, yet the statement did run and is marked executed.
  EXPECT_EQ(db_sda_execute_stmt(&q, 1, DB_EXEC_PLAIN), DB_ORA_NO_DATA);
  EXPECT_EQ(q.executed, 1);
  ASSERT_EQ(db_sda_prepare_stmt(&q, u"SELECT 'abcdef' FROM DUAL"), 0);
  // The buffer has four units, so "abcdef" is cut to three characters and a terminator. With an
  // indicator supplied, the cut still returns 0.
  ASSERT_EQ(db_sda_define_by_pos(&q, 1, cut, sizeof cut, SQLT_STR, &ind, nullptr, nullptr), 0);
  EXPECT_EQ(db_sda_execute_stmt(&q, 1, DB_EXEC_PLAIN), 0);
  EXPECT_EQ(std::u16string(cut), u"abc");
  db_sda_free(&q);

  // A second session sees just committed rows, which tells the two modes apart at the end.
  Conn other(u"ACCESS_U", u"pw_u");
  ASSERT_TRUE(other.ok());
  for (int mode : {DB_EXEC_COMMIT, DB_EXEC_RESET}) {
    SCOPED_TRACE(mode);
    // Stands in for a list of locked tables. Ending the work in either mode must drop it, so the
    // test expects a null pointer and a zero count, and does not free the block itself.
    conn()->trim_locked_tables = static_cast<SE_Registration *>(malloc(64));
    conn()->trim_locked_count = 1;
    ASSERT_EQ(db_execute_ddlsql(conn(), u"INSERT INTO T_MODE (a) VALUES (1)", 1, mode), 0);
    EXPECT_EQ(conn()->trim_locked_tables, nullptr);
    EXPECT_EQ(conn()->trim_locked_count, 0);
  }
  // Two inserts ran but one row is visible here: the insert under DB_EXEC_RESET was not committed.
  EXPECT_EQ(query_int(other.get(), u"SELECT COUNT(*) FROM T_MODE"), 1);
}

TEST_F(Statement, OracleNamesFoldToUpperCase) {
  ASSERT_EQ(exec(conn(), u"create table t (a number)"), 0);
  ASSERT_EQ(exec(conn(), u"insert into t values (7)"), 0);
  EXPECT_EQ(query_int(conn(), u"select A from T"), 7);
  // The quoted literal is compared exactly, so the match shows that the unquoted name t was stored
  // in upper case.
  EXPECT_EQ(query_int(conn(), u"SELECT COUNT(*) FROM USER_TABLES WHERE TABLE_NAME = 'T'"), 1);
}

// One call of the package procedure: the code passed in, then the expected status, the Oracle
// error number kept in xerr, and a part of the detail text.
struct CallCase {
  int code;
  int status;
  int dbms_error;
  const char16_t *text;
};

TEST_F(Statement, PackageCallOutcomes) {
  ASSERT_EQ(exec(conn(),
                 u"CREATE OR REPLACE PACKAGE access_util AS "
                 u"PROCEDURE fail (code IN NUMBER); END access_util;"),
            0);
  ASSERT_EQ(exec(conn(),
                 u"CREATE OR REPLACE PACKAGE BODY access_util AS "
                 u"PROCEDURE fail (code IN NUMBER) IS x NUMBER; "
                 u"BEGIN IF code = 0 THEN x := 1 / code; END IF; "
                 u"raise_application_error(code, 'custom failure'); END fail; "
                 u"END access_util;"),
            0);
  // Code -20015 maps to status -15, which is -20015 + 20000, and leaves no Oracle error number.
  // Code -20999 gives the general status -51 and keeps its number. Code 0 makes the procedure
  // divide by zero before it can raise, so Oracle's own error 1476 arrives the same way.
  const CallCase cases[] = {{-20015, -15, 0, u"custom failure"},
                            {-20999, -51, -20999, u"custom failure"},
                            {0, -51, -1476, u"divisor is equal to zero"}};
  sda_.nbind_cols = 3;
  // The block catches the exception and hands it back through output binds, so the execute itself
  // succeeds and the failure has to be read from sql_code and error_string.
  ASSERT_EQ(db_sda_prepare_stmt(&sda_,
                                u"BEGIN access_util.fail(:code); :sql_code := 0; EXCEPTION "
                                u"WHEN OTHERS THEN :sql_code := SQLCODE; "
                                u":error_string := SQLERRM; END;"),
            0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    // These variables belong to one pass of the loop, so all three placeholders are bound again
    // before each execute; the statement is prepared just once.
    int code = c.code, sql_code = 0;
    char16_t error_string[512] = {};
    ub2 len = 0;
    ASSERT_EQ(db_sda_bind_by_name(&sda_, ":code", &code, sizeof code, SQLT_INT, nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_by_name(&sda_, ":sql_code", &sql_code, sizeof sql_code, SQLT_INT, nullptr,
                                  nullptr),
              0);
    ASSERT_EQ(db_sda_bind_by_name(&sda_, ":error_string", error_string, sizeof error_string,
                                  SQLT_STR, nullptr, &len),
              0);
    ASSERT_EQ(db_sda_execute_stmt(&sda_, 1, DB_EXEC_PLAIN), 0);
    // Clears the record so that the checks below cannot be met by values from the previous case.
    db_clear_qel_error(conn());
    EXPECT_EQ(
        db_plsql_call_status(conn(), sql_code, error_string, u"Error executing access_util.fail"),
        c.status);
    EXPECT_EQ(conn()->xerr.dbms_error, c.dbms_error);
    EXPECT_EQ(std::u16string(conn()->xerr.message), u"Error executing access_util.fail");
    // SQLERRM puts the error number in front of the message, so the expected text is searched for
    // rather than compared whole.
    EXPECT_NE(std::u16string(conn()->xerr.detail).find(c.text), std::u16string::npos);
  }
}

// The trace's SQL-row writer as the statement layer sees it: the calls it
// gets, and the status it answers.
int g_sql_rows_written = 0;
int g_sql_row_status = 0;
int S_write_sql_row(DB_ConnectionRecord *) {
  g_sql_rows_written++;
  return g_sql_row_status;
}

TEST_F(Statement, SessionTraceCounters) {
  // Level 2 has the trace's writer write one SQL row per execute.
  auto *trace = static_cast<DB_SessionTrace *>(calloc(1, sizeof(DB_SessionTrace)));
  conn()->session_trace = trace;
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    *trace = DB_SessionTrace{};
    // The record was just zeroed, so the level and the writer must be set again in each pass, and
    // counts do not carry over.
    trace->level = level;
    trace->write_sql_row = S_write_sql_row;
    g_sql_rows_written = 0;
    DB_SDA_DEF q;
    db_sda_init(conn(), &q);
    ASSERT_EQ(db_sda_prepare_stmt(&q, u"SELECT 1 FROM DUAL"), 0);
    ASSERT_EQ(db_sda_execute_stmt(&q, 0, DB_EXEC_PLAIN), 0);
    // The query has one row and ten are asked for, so the fetch delivers that row and reports the
    // end of data in the same call.
    EXPECT_EQ(db_sda_fetch(&q, 10), DB_ORA_NO_DATA);
    db_sda_free(&q);
    EXPECT_EQ(db_transaction_commit(conn()), 0);
    int counted = level == 0 ? 0 : 1;
    EXPECT_EQ(trace->current.parse, counted);
    EXPECT_EQ(trace->current.execute, counted);
    EXPECT_EQ(trace->current.selects, counted);
    EXPECT_EQ(trace->current.commits, counted);
    EXPECT_EQ(trace->current.fetch, 2 * counted);  // the execute's and the fetch's
    EXPECT_EQ(trace->current.rows_fetched, counted);
    // Unlike the counters above, cursor allocation and release are counted at level 0 too.
    EXPECT_EQ(trace->cursors_allocated, 1);
    EXPECT_EQ(trace->cursors_free, 1);
    EXPECT_EQ(trace->sql_type, level == 0 ? 0 : OCI_STMT_SELECT);
    EXPECT_EQ(g_sql_rows_written, level == 2 ? 1 : 0);
  }
  // A writer's failure fails the execute before the statement runs; a
  // record without a writer writes nothing.
  DB_SDA_DEF q;
  // The trace still has level 2 from the last pass of the loop, so this execute does reach the
  // writer.
  db_sda_init(conn(), &q);
  ASSERT_EQ(db_sda_prepare_stmt(&q, u"SELECT 1 FROM DUAL"), 0);
  g_sql_row_status = SE_OUT_OF_MEMORY;
  EXPECT_EQ(db_sda_execute_stmt(&q, 0, DB_EXEC_PLAIN), SE_OUT_OF_MEMORY);
  g_sql_row_status = 0;
  trace->write_sql_row = nullptr;
  // The same prepared statement can be executed after the writer's refusal, without a new prepare.
  EXPECT_EQ(db_sda_execute_stmt(&q, 0, DB_EXEC_PLAIN), 0);
  db_sda_free(&q);
  trace->level = 2;
  db_sda_init(conn(), &q);
  // The statement is prepared but not executed, and its status is ignored: the check concerns the
  // text recorded in the trace, which must carry the mask.
  db_sda_prepare_stmt(&q, u"ALTER USER ACCESS_U IDENTIFIED BY Sup3rSecret");
  db_sda_free(&q);
  EXPECT_STREQ(trace->sql_text, "ALTER USER ACCESS_U IDENTIFIED BY ********");
  // The test owns the trace record, so it is detached before being freed; the connection outlives
  // it and would otherwise keep a dangling pointer.
  conn()->session_trace = nullptr;
  free(trace);
}

TEST_F(Statement, StreamPrepareRecordsInTheStream) {
  DB_StreamRecord stream{};
  stream.connection = conn();
  LogCapture log;
  // The misspelt keyword is reported by the prepare itself, with no execute. The error goes to the
  // stream's own record, and the log receives both the statement and the Oracle code.
  EXPECT_EQ(db_stream_prepare_stmt(&stream, &sda_, u"SELEC 1 FROM DUAL"), SE_DB_IO_ERROR);
  EXPECT_EQ(stream.extended_error.status, SE_DB_IO_ERROR);
  EXPECT_EQ(stream.extended_error.dbms_error, DB_ORA_INVALID_SQL_STATEMENT);
  EXPECT_TRUE(log.contains("Error parsing SQL statement: SELEC 1 FROM DUAL"));
  EXPECT_TRUE(log.contains("OCIStmtPrepare Error (900)"));
  // A failed parse must leave the descriptor usable for a correct statement.
  EXPECT_EQ(db_stream_prepare_stmt(&stream, &sda_, u"SELECT 1 FROM DUAL"), 0);
}

TEST_F(Statement, LongRawInPieces) {
  ASSERT_EQ(exec(conn(), u"CREATE TABLE T_LR (id NUMBER, data LONG RAW)"), 0);
  std::vector<unsigned char> blob(10000);
  // The byte pattern repeats after 256 bytes. Since 4000 and 3000 are not multiples of 256, a
  // piece lost, repeated or put in the wrong place would show in the comparison.
  for (size_t i = 0; i < blob.size(); i++) blob[i] = static_cast<unsigned char>(i * 7);
  sda_.nbind_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&sda_, u"INSERT INTO T_LR (id, data) VALUES (1, :data)"), 0);
  // No buffer is given, just the total size of 10000 bytes; the data is supplied while the
  // statement executes.
  ASSERT_EQ(db_sda_bind_at_execute(&sda_, ":data", nullptr, static_cast<sb4>(blob.size()), SQLT_LBI,
                                   0, nullptr, nullptr),
            0);
  // Status 99 is OCI's request for more data. The first execute returns it without consuming
  // anything, and each later execute takes the piece set just before it.
  int rc = db_sda_execute_stmt(&sda_, 1, DB_EXEC_PLAIN);
  for (size_t off = 0; rc == 99 && off < blob.size(); off += 4000) {
    ub4 len = static_cast<ub4>(std::min<size_t>(4000, blob.size() - off));
    // The 10000 bytes go out as 4000, 4000 and 2000. Offset 0 is the first piece, 4000 a middle
    // one, and 8000 the last because 8000 + 2000 reaches the end.
    ub1 piece = off == 0                   ? OCI_FIRST_PIECE
                : off + len == blob.size() ? OCI_LAST_PIECE
                                           : OCI_NEXT_PIECE;
    ASSERT_EQ(db_sda_set_piecewise_info_for_insert(&sda_, 1, blob.data() + off, &len, nullptr,
                                                   nullptr, piece),
              0);
    rc = db_sda_execute_stmt(&sda_, 1, DB_EXEC_PLAIN);
  }
  ASSERT_EQ(rc, 0);

  DB_SDA_DEF q;
  db_sda_init(conn(), &q);
  q.ndfn_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&q, u"SELECT data FROM T_LR WHERE id = 1"), 0);
  // A null buffer of size 0 asks for piecewise reading; the fetch stops with 99 whenever it needs
  // somewhere to write.
  ASSERT_EQ(db_sda_define_by_pos(&q, 1, nullptr, 0, SQLT_LBI, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(db_sda_execute_stmt(&q, 0, DB_EXEC_PLAIN), 0);
  // The 100 spare bytes leave room for the result to come out longer than the original, which the
  // comparison would then catch.
  std::vector<unsigned char> back(blob.size() + 100);
  size_t got = 0;
  ub4 len = 0;
  rc = db_sda_fetch(&q, 1);
  while (rc == 99) {
    ub4 room = static_cast<ub4>(std::min<size_t>(3000, back.size() - got));
    // The order matters: 99 asks for a buffer, this call provides it, and the next fetch fills it
    // and sets len. That is why got grows after the fetch. The pieces are 3000, 3000, 3000 and
    // 1000 bytes.
    ASSERT_EQ(db_sda_set_piecewise_info(&q, back.data() + got, room, nullptr, &len, nullptr), 0);
    rc = db_sda_fetch(&q, 1);
    got += len;
  }
  EXPECT_EQ(rc, 0);
  back.resize(got);
  EXPECT_TRUE(back == blob);
  db_sda_free(&q);
}

TEST_F(Statement, BadInputGivesStatusesNotCrashes) {
  sda_.nbind_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&sda_, u"SELECT 1 FROM DUAL WHERE 1 = :a"), 0);
  int v = 1;
  std::string long_name = ":" + std::string(40, 'n');
  EXPECT_EQ(db_sda_bind_by_name(&sda_, long_name.c_str(), &v, 4, SQLT_INT, nullptr, nullptr),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(db_sda_bind_by_name(&sda_, nullptr, &v, 4, SQLT_INT, nullptr, nullptr),
            SE_INVALID_PARAM_VALUE);
  // Positions run from 1 to nbind_cols, which is 1 here, so both 0 and 2 are refused.
  EXPECT_EQ(db_sda_bind_by_pos(&sda_, 0, &v, 4, SQLT_INT, nullptr, nullptr),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(db_sda_bind_by_pos(&sda_, 2, &v, 4, SQLT_INT, nullptr, nullptr),
            SE_INVALID_PARAM_VALUE);

  DB_SDA_DEF bad;
  db_sda_init(conn(), &bad);
  // A high surrogate without its partner is not valid UTF-16. The failure may come from the
  // prepare or the execute, so the test asks for a negative status and a recorded Oracle error
  // rather than one particular code.
  int rc = db_sda_prepare_stmt(&bad, u"SELECT '\xD800' FROM DUAL");
  if (rc == 0) rc = db_sda_execute_stmt(&bad, 1, DB_EXEC_PLAIN);
  EXPECT_LT(rc, 0);
  EXPECT_NE(conn()->xerr.dbms_error, 0);
  db_sda_free(&bad);
  EXPECT_EQ(db_execute_ddlsql(conn(), u"", 1, DB_EXEC_PLAIN) != 0, true);
}

}  // namespace
}  // namespace dbtest

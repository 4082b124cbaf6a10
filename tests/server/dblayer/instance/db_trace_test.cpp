// The session trace switched on by QELSERVERTRACE, against the real server:
// its tables are made (or emptied) at open, a session row is written at
// each end of an SQL-trace period and at close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cache_slots.h"
#include "db_access.h"
#include "db_instance.h"
#include "db_instance_fixture.h"
#include "db_query.h"
#include "instance_internal.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare_database(&why)) GTEST_SKIP() << why;
  }
  void TearDown() override { unsetenv("QELSERVERTRACE"); }
};

int session_rows() {
  return std::stoi(qeltest::super_exec("SELECT count(*) FROM \"INST_R\".\"KORVEX_TRACE_SESSION\""));
}

TEST_F(Trace, SessionRowsAtPeriodEndAndClose) {
  setenv("QELSERVERTRACE", "1", 1);
  {
    Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
    ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
    ASSERT_NE(inst->session_trace, nullptr);
    EXPECT_EQ(inst->session_trace->level, 1);
    // The statement layer writes SQL rows through the writer the trace set.
    EXPECT_EQ(inst->session_trace->write_sql_row, &db_sql_trace_insert);
    EXPECT_EQ(db_execute_ddlsql(inst.get(), u"SELECT 1 FROM DUAL", 1, DB_EXEC_PLAIN), 0);
    EXPECT_GT(inst->session_trace->current.parse, 0);

    const SE_WCHAR *sql = u"QELSESSIONTRACE ON  my tag";
    ASSERT_EQ(db_session_trace_parse_sql(inst.get(), &sql), 0);
    EXPECT_EQ(std::u16string(sql), u"SELECT 1 FROM DUAL");
    EXPECT_EQ(inst->session_trace->level, 2);
    EXPECT_STREQ(inst->session_trace->user_tag, " my tag");
    EXPECT_EQ(inst->session_trace->user_id, 100);
    DB_SDA_DEF sda;
    db_sda_init(inst.get(), &sda);
    ASSERT_EQ(db_sda_prepare_stmt(&sda, u"SELECT 42 FROM DUAL"), 0);
    EXPECT_STREQ(inst->session_trace->sql_text, "SELECT 42 FROM DUAL");
    ASSERT_EQ(db_sql_trace_insert(inst.get()), 0) << utf8(inst->xerr.message);
    db_sda_free(&sda);
    EXPECT_EQ(inst->session_trace->sql_id, 2);
    sql = u"QELSESSIONTRACE OFF";
    ASSERT_EQ(db_session_trace_parse_sql(inst.get(), &sql), 0) << utf8(inst->xerr.message);
    EXPECT_EQ(inst->session_trace->level, 1);
    EXPECT_EQ(inst->session_trace->session_id, 2);
    EXPECT_EQ(session_rows(), 1);
    // The SQL row went with the session row's commit.
    EXPECT_EQ(qeltest::super_exec("SELECT \"TEXT\" FROM \"INST_R\".\"KORVEX_SQL_TRACE\" "
                                  "WHERE \"USER_ID\" = 100 AND \"SQL_ID\" = 1"),
              "SELECT 42 FROM DUAL");
  }
  EXPECT_EQ(session_rows(), 2);  // the row written at close
  EXPECT_EQ(qeltest::super_exec("SELECT \"USER_TAG\" FROM \"INST_R\".\"KORVEX_TRACE_SESSION\" "
                                "WHERE \"SESSION_ID\" = 1"),
            " my tag");

  setenv("QELSERVERTRACE", "0", 1);  // existing tables are emptied
  {
    Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
    ASSERT_EQ(inst.status(), 0);
    ASSERT_NE(inst->session_trace, nullptr);
    EXPECT_EQ(inst->session_trace->level, 0);
    EXPECT_EQ(session_rows(), 0);
  }
  EXPECT_EQ(session_rows(), 1);
}

// Runs sql through one descriptor: prepare, execute, and for a query fetch
// (two rows at a time) until the end. The execute's status.
int run(DB_ConnectionRecord *conn, const std::u16string &sql, bool query = false) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int32_t value[2] = {};
  sda.ndfn_cols = query ? 1 : 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0 && query)
    rc = db_sda_define_by_pos(&sda, 1, value, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, query ? 0 : 1, DB_EXEC_PLAIN);
  while (rc == 0 && query && db_sda_fetch(&sda, 2) == 0) {
  }
  db_sda_free(&sda);
  return rc;
}

DB_TraceStatementCounters minus(const DB_TraceStatementCounters &a,
                                const DB_TraceStatementCounters &b) {
  return {a.selects - b.selects, a.updates - b.updates,
          a.inserts - b.inserts, a.deletes - b.deletes,
          a.parse - b.parse,     a.execute - b.execute,
          a.fetch - b.fetch,     a.rows_fetched - b.rows_fetched,
          a.commits - b.commits};
}

std::string counters(const DB_TraceStatementCounters &c) {
  char text[200];
  snprintf(text, sizeof text,
           "sel %d upd %d ins %d del %d parse %d exec %d fetch %d rows %d commits %d", c.selects,
           c.updates, c.inserts, c.deletes, c.parse, c.execute, c.fetch, c.rows_fetched, c.commits);
  return text;
}

// A connection of the repository user opened with the session trace on.
struct TraceOn {
  TraceOn() { setenv("QELSERVERTRACE", "1", 1); }
};
struct TracedInstance : TraceOn, Instance {
  TracedInstance() : Instance(kRepoUser, kRepoUser, password_of(kRepoUser)) {}
};

// Every statement kind counts what it is, a PL/SQL block whether it opens
// with BEGIN or DECLARE, a fetch its rows; nothing counts at level 0.
TEST_F(Trace, CountersFollowEachStatementKindOnlyWhileTracing) {
  TracedInstance inst;
  ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
  DB_SessionTrace *t = inst->session_trace;
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(run(inst.get(), u"CREATE TABLE TRACE_COUNTS (n NUMBER)"), 0)
      << utf8(inst->xerr.message);
  for (char16_t n = u'1'; n <= u'5'; n++)
    ASSERT_EQ(run(inst.get(), u"INSERT INTO TRACE_COUNTS VALUES (" + std::u16string(1, n) + u")"),
              0);

  struct Case {
    const char16_t *sql;
    bool query;
    DB_TraceStatementCounters want;  // sel upd ins del parse exec fetch rows commits
  };
  const Case cases[] = {
      // execute counts one fetch; then 2 + 2 + 1 rows and the empty end
      {u"SELECT n FROM TRACE_COUNTS", true, {1, 0, 0, 0, 1, 1, 4, 5, 0}},
      {u"INSERT INTO TRACE_COUNTS VALUES (6)", false, {0, 0, 1, 0, 1, 1, 0, 0, 0}},
      {u"UPDATE TRACE_COUNTS SET n = n", false, {0, 1, 0, 0, 1, 1, 0, 0, 0}},
      {u"DELETE FROM TRACE_COUNTS WHERE n = 6", false, {0, 0, 0, 1, 1, 1, 0, 0, 0}},
      {u"BEGIN NULL; END;", false, {0, 0, 0, 0, 1, 1, 0, 0, 1}},
      {u"DECLARE x NUMBER; BEGIN x := 1; END;", false, {0, 0, 0, 0, 1, 1, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.sql));
    DB_TraceStatementCounters before = t->current;
    ASSERT_EQ(run(inst.get(), c.sql, c.query), 0) << utf8(inst->xerr.message);
    EXPECT_EQ(counters(minus(t->current, before)), counters(c.want));
  }
  DB_TraceStatementCounters before = t->current;
  EXPECT_EQ(db_transaction_commit(inst.get()), 0);
  EXPECT_EQ(t->current.commits - before.commits, 1);

  t->level = 0;
  before = t->current;
  for (const Case &c : cases) ASSERT_EQ(run(inst.get(), c.sql, c.query), 0);
  EXPECT_EQ(db_transaction_commit(inst.get()), 0);
  EXPECT_EQ(counters(minus(t->current, before)), counters(DB_TraceStatementCounters{}));
  t->level = 1;
  EXPECT_EQ(run(inst.get(), u"DROP TABLE TRACE_COUNTS"), 0);
}

// Each session row commits the connection's open transaction.
TEST_F(Trace, SessionRowCommitsTheOpenTransaction) {
  TracedInstance inst;
  ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
  ASSERT_EQ(run(inst.get(), u"CREATE TABLE TRACE_TX (n NUMBER)"), 0);
  ASSERT_EQ(run(inst.get(), u"INSERT INTO TRACE_TX VALUES (1)"), 0);
  const char kCount[] = "SELECT count(*) FROM \"INST_R\".\"TRACE_TX\"";
  EXPECT_EQ(qeltest::super_exec(kCount), "0") << "not committed yet";
  const SE_WCHAR *sql = u"QELSESSIONTRACE ON";
  ASSERT_EQ(db_session_trace_parse_sql(inst.get(), &sql), 0);
  sql = u"QELSESSIONTRACE OFF";
  ASSERT_EQ(db_session_trace_parse_sql(inst.get(), &sql), 0) << utf8(inst->xerr.message);
  EXPECT_EQ(qeltest::super_exec(kCount), "1");
  EXPECT_EQ(run(inst.get(), u"DROP TABLE TRACE_TX"), 0);
}

// The SQL trace keeps a statement's first 4,000 bytes, cut between
// characters, and stores them whole.
TEST_F(Trace, SqlTextKeepsFourThousandBytes) {
  TracedInstance inst;
  ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
  DB_SessionTrace *t = inst->session_trace;
  ASSERT_NE(t, nullptr);
  const SE_WCHAR *on = u"QELSESSIONTRACE ON long";
  ASSERT_EQ(db_session_trace_parse_sql(inst.get(), &on), 0);
  struct Case {
    const char *name;
    std::u16string literal;
    size_t want_bytes, want_chars;
  };
  const std::u16string head = u"SELECT '", tail = u"' FROM DUAL";
  const size_t frame = head.size() + tail.size();
  const Case cases[] = {
      {"3,500 ASCII characters whole", std::u16string(3500 - frame, u'a'), 3500, 3500},
      {"5,000 ASCII characters cut at 4,000", std::u16string(5000 - frame, u'b'), 4000, 4000},
      // three-byte characters: 3,990 bytes of them fit after the 8-byte head,
      // the next would pass 4,000
      {"three-byte characters cut between them", std::u16string(2000, u'\u20AC'), 8 + 3 * 1330,
       8 + 1330},
  };
  int32_t sql_id = t->sql_id;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_SDA_DEF sda;
    db_sda_init(inst.get(), &sda);
    ASSERT_EQ(db_sda_prepare_stmt(&sda, (head + c.literal + tail).c_str()), 0);
    EXPECT_EQ(std::strlen(t->sql_text), c.want_bytes);
    ASSERT_EQ(db_sql_trace_insert(inst.get()), 0) << utf8(inst->xerr.message);
    db_sda_free(&sda);
    ASSERT_EQ(db_transaction_commit(inst.get()), 0);
    EXPECT_EQ(
        qeltest::super_exec(
            "SELECT length(\"TEXT\") FROM \"INST_R\".\"KORVEX_SQL_TRACE\" WHERE \"SQL_ID\" = " +
            std::to_string(sql_id++)),
        std::to_string(c.want_chars));
  }
}

// The row written at close carries the cache figures taken before the
// caches are freed.
TEST_F(Trace, CloseRowCarriesTheFiguresBeforeTheCachesAreFreed) {
  int held = 0;
  {
    TracedInstance inst;
    ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
    ASSERT_NE(inst->session_trace, nullptr);
    // Dedicated slots prepared as their users do: the close frees them with
    // the caches, after it has taken the figures.
    for (DB_ConnectionCursor *slot : {&inst->status_query_slot, &inst->logfile_query_slot}) {
      db_sda_init(inst.get(), &slot->sda);
      ASSERT_EQ(db_sda_prepare_stmt(&slot->sda, u"SELECT 1 FROM DUAL"), 0);
      slot->prepared = 1;
      inst->held_cursors++;
    }
    held = inst->held_cursors;
  }
  EXPECT_EQ(session_rows(), 1);
  EXPECT_EQ(qeltest::super_exec("SELECT \"HELD_CURSORS\" FROM \"INST_R\".\"KORVEX_TRACE_SESSION\""),
            std::to_string(held));
}

// The switches come as SQL of the host's through a stream: each is
// recognised at the prepare, which prepares a statement of no rows in its
// place.
TEST_F(Trace, AStreamsSqlSwitchesTheTrace) {
  setenv("QELSERVERTRACE", "1", 1);
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
  ASSERT_NE(inst->session_trace, nullptr);
  DB_StreamSettings settings{};
  settings.array_size = 1;
  DB_StreamRecord *s = nullptr;
  ASSERT_EQ(DB_stream_init(&s, inst.get(), nullptr, &settings), 0);
  const struct {
    const char16_t *sql;
    int32_t level;
  } switches[] = {{u"QELSESSIONTRACE ON stream", 2}, {u"QELSESSIONTRACE OFF", 1}};
  for (const auto &c : switches) {
    SCOPED_TRACE(utf8(c.sql));
    ASSERT_EQ(DB_stream_prepare_sql(s, c.sql, 1), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(std::u16string(s->main_sda.sql_text), u"SELECT 1 FROM DUAL");
    EXPECT_EQ(inst->session_trace->level, c.level);
  }
  DB_stream_free(s);
  free(s);
}

}  // namespace
}  // namespace instancetest

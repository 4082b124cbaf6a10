// Row ids by query on the real local server: each form of the insert (a
// table with a where clause, a subquery, the log's own table, numeric
// parameters, a complete SELECT) fills the log with exactly the ids a plain
// SELECT of the same rows returns.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "db_conn.h"
#include "hostile_text.h"
#include "logfile_fixture.h"
#include "logfile_internal.h"

namespace {

class LogfileQuery : public logtest::LogConn {
 protected:
  void SetUp() override {
    LogConn::SetUp();
    // Made once per test binary.
    if (db_execute_ddlsql(conn(), u"CREATE TABLE qroads (id INTEGER, kind INTEGER, fid INTEGER)", 0,
                          DB_EXEC_PLAIN) != 0)
      return;
    for (int i = 1; i <= 40; ++i)
      dbtest::exec(conn(), u"INSERT INTO qroads VALUES (" + S16(i) + u", " + S16(i % 4) + u", " +
                               S16(i * 10) + u")");
  }
  static std::u16string S16(int v) { return logtest::num16(v); }
  // Checks that the log with that data id holds exactly the ids the plain
  // SELECT (one column v) returns.
  void ExpectSameIds(const std::u16string &name, int32_t data_id, const std::u16string &plain) {
    int expected = dbtest::query_int(conn(), u"SELECT COUNT(DISTINCT v) FROM (" + plain + u") p");
    EXPECT_GT(expected, 0);
    EXPECT_EQ(static_cast<int>(Ids(name).size()), expected);
    EXPECT_EQ(dbtest::query_int(conn(), u"SELECT COUNT(*) FROM (" + plain +
                                            u") p WHERE p.v NOT IN (SELECT qel_row_id FROM "
                                            u"qel_logfile_data WHERE logfile_data_id = " +
                                            S16(data_id) + u")"),
              0);
  }
};

TEST_F(LogfileQuery, EachFormSelectsTheRowsAPlainSelectReturns) {
  struct Case {
    const char *name;
    std::function<int(int32_t fd, int32_t data_id)> add;
    const char16_t *plain;
  } const cases[] = {
      {"table and where clause",
       [&](int32_t fd, int32_t) {
         return DB_log_add_ids_by_query(conn(), fd, nullptr, u"qroads", u"kind = 1 OR id > 37");
       },
       u"SELECT id v FROM qroads WHERE kind = 1 OR id > 37"},
      {"subquery after blanks, no alias",
       [&](int32_t fd, int32_t) {
         return db_log_add_user_ids_by_query(conn(), fd, u"id", nullptr,
                                             u"   (SELECT id FROM qroads WHERE kind = 2)", nullptr);
       },
       u"SELECT id v FROM qroads WHERE kind = 2"},
      {"the log's own table",
       [&](int32_t fd, int32_t) {
         return DB_log_add_ids_by_query(conn(), fd, nullptr, nullptr, u"t.kind = 3");
       },
       u"SELECT id v FROM qroads WHERE kind = 3"},
      {"a column of the caller's choice",
       [&](int32_t fd, int32_t) {
         return db_log_add_user_ids_by_query(conn(), fd, u"fid", nullptr, u"qroads", u"id < 4");
       },
       u"SELECT fid v FROM qroads WHERE id < 4"},
      {"bound numeric parameters",
       [&](int32_t fd, int32_t) {
         const char *names[] = {":lo", ":hi"};
         const int64_t values[] = {5, 9};
         return db_log_add_user_ids_by_bound_query(conn(), fd, nullptr, nullptr, u"qroads",
                                                   u"id BETWEEN :lo AND :hi", 2, names, values);
       },
       u"SELECT id v FROM qroads WHERE id BETWEEN 5 AND 9"},
      {"a complete select",
       [&](int32_t fd, int32_t data_id) {
         std::u16string select =
             u"SELECT " + S16(data_id) + u", id FROM qroads WHERE MOD(id, 7) = 0";
         return db_log_add_ids_by_complete_query(conn(), fd, select.c_str());
       },
       u"SELECT id v FROM qroads WHERE MOD(id, 7) = 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_LogFile log =
        logtest::record(u"by_query", SE_LOG_PERSISTENT | SE_LOG_ROWID_LOG, u"QROADS", 41, u"ID");
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(conn(), &log, 1, &fd), SE_SUCCESS);
    SE_LogFile open{};
    ASSERT_EQ(DB_log_get_by_fdes(conn(), fd, &open), SE_SUCCESS);
    EXPECT_EQ(c.add(fd, open.data_id), SE_SUCCESS) << dbtest::utf8(conn()->xerr.message);
    ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    ExpectSameIds(u"by_query", open.data_id, c.plain);
  }
}

// The caller's column, FROM text and where text each stand as one piece of
// SQL, and a complete query as one query: anything else is refused and
// nothing of it reaches the server.
TEST_F(LogfileQuery, EachPieceIsOneOrNothingRuns) {
  SE_LogFile log = logtest::record(u"hostile", SE_LOG_PERSISTENT, u"QROADS", 41, u"ID");
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &log, 1, &fd), SE_SUCCESS);
  hostiletest::CanaryWatch watch(conn());
  const struct {
    const char *piece;
    std::u16string lead;
    std::function<int(const std::u16string &)> add;
  } pieces[] = {
      {"where text", u"kind = 1",
       [&](const std::u16string &t) {
         return DB_log_add_ids_by_query(conn(), fd, nullptr, u"qroads", t.c_str());
       }},
      {"FROM text", u"qroads",
       [&](const std::u16string &t) {
         return DB_log_add_ids_by_query(conn(), fd, nullptr, t.c_str(), u"kind = 1");
       }},
      {"column", u"id",
       [&](const std::u16string &t) {
         return db_log_add_user_ids_by_query(conn(), fd, t.c_str(), nullptr, u"qroads", nullptr);
       }},
      {"complete query", u"SELECT 1, id FROM qroads WHERE kind = 1",
       [&](const std::u16string &t) {
         return db_log_add_ids_by_complete_query(conn(), fd, t.c_str());
       }},
  };
  for (const auto &p : pieces)
    for (const auto &h : hostiletest::hostile_texts(p.lead)) {
      if (std::string(p.piece) == "complete query" && std::string(h.name) == "a set operator")
        continue;  // a query may hold one
      SCOPED_TRACE(std::string(p.piece) + ": " + h.name);
      int rc = p.add(h.text);
      if (!h.may_run) {
        EXPECT_EQ(rc, SE_INVALID_PARAM_VALUE);
      }
      if (h.unknown_name) {
        EXPECT_NE(rc, SE_SUCCESS);
      }
      watch.expect_untouched();
    }
  // The server's own catalogues and routines as a FROM entry or a column,
  // however spelt: names Oracle does not know, refused before anything
  // runs.
  const struct {
    const char *piece, *name;
    std::u16string text;
  } names[] = {
      {"FROM text", "a quoted catalogue", u"qroads, \"pg_catalog\".\"pg_stat_activity\", CANARY"},
      {"FROM text", "an unquoted catalogue", u"qroads, pg_catalog.pg_class, CANARY"},
      {"FROM text", "a server schema", u"qroads, \"information_schema\".\"tables\", CANARY"},
      {"column", "a server routine",
       u"id + (SELECT COUNT(*) FROM CANARY WHERE \"pg_sleep\"(2) IS NULL)"},
      {"column", "a setting",
       u"id + LENGTH(\"current_setting\"('search_path')) + (SELECT COUNT(*) FROM CANARY)"},
  };
  for (const auto &n : names) {
    SCOPED_TRACE(std::string(n.piece) + ": " + n.name);
    const int rc =
        std::string(n.piece) == "column"
            ? db_log_add_user_ids_by_query(conn(), fd, n.text.c_str(), nullptr, u"qroads", nullptr)
            : DB_log_add_ids_by_query(conn(), fd, nullptr, n.text.c_str(), u"kind = 1");
    EXPECT_NE(rc, SE_SUCCESS);
    watch.expect_untouched();
  }
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  EXPECT_TRUE(Ids(u"hostile").empty());
}

// A hint whose "/*" shares its star with the "*/" that ends it for Oracle:
// a server that nests comments reads on to the second "*/", inside the
// literal, and the rest of that literal would close the platform's own
// wrapping of the insert and delete the canary's rows. The query is
// refused and nothing of it runs.
TEST_F(LogfileQuery, AHintThatOpensAnotherCommentIsRefused) {
  SE_LogFile log = logtest::record(u"nested", SE_LOG_PERSISTENT, u"QROADS", 41, u"ID");
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &log, 1, &fd), SE_SUCCESS);
  hostiletest::CanaryWatch watch(conn());
  const std::u16string query =
      u"SELECT /*+ x /*/ 'a */ */ 1, 1000 + \"N\" FROM \"CANARY\"), d AS (DELETE FROM \"CANARY\" "
      u"RETURNING 1) SELECT 1, NULL --' x, id FROM qroads WHERE 1 = 0";
  EXPECT_EQ(db_log_add_ids_by_complete_query(conn(), fd, query.c_str()), SE_INVALID_PARAM_VALUE);
  watch.expect_untouched();
  const std::u16string where = u"kind = 1 AND id IN (SELECT /*+ x /*/ 'a */ */ 1 FROM dual)";
  EXPECT_EQ(DB_log_add_ids_by_query(conn(), fd, nullptr, u"qroads", where.c_str()),
            SE_INVALID_PARAM_VALUE);
  watch.expect_untouched();
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  EXPECT_TRUE(Ids(u"nested").empty());
}

TEST_F(LogfileQuery, TheTextOnlyFormAndRefusals) {
  SE_LogFile log = logtest::record(u"text_only", SE_LOG_PERSISTENT, u"QROADS", 41, u"ID");
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &log, 1, &fd), SE_SUCCESS);
  SE_LogFile open{};
  ASSERT_EQ(DB_log_get_by_fdes(conn(), fd, &open), SE_SUCCESS);
  struct {
    int32_t bind;
    const char16_t *from;
    std::u16string expected;
    int32_t data_id;
  } const cases[] = {
      {1, u"qroads",
       u"INSERT INTO LOG_U.QEL_logfile_data ( logfile_data_id, qel_row_id) SELECT DISTINCT /*+ "
       u"USE_CONCAT */ :logfile_data_id,  ID FROM qroads t WHERE kind = 1",
       open.data_id},
      {0, u" (SELECT 1 id FROM dual)",
       u"INSERT INTO LOG_U.QEL_logfile_data ( logfile_data_id, qel_row_id) SELECT DISTINCT /*+ "
       u"USE_CONCAT */ " +
           S16(open.data_id) + u",  ID FROM  (SELECT 1 id FROM dual) WHERE kind = 1",
       -1},
      {1, nullptr,
       u"INSERT INTO LOG_U.QEL_logfile_data (logfile_data_id, qel_row_id) SELECT /*+ USE_CONCAT "
       u"*/ :logfile_data_id, ID FROM LOG_U.QROADS t  WHERE kind = 1",
       open.data_id},
  };
  for (const auto &c : cases) {
    SE_WCHAR *sql = nullptr;
    int32_t data_id = 0;
    ASSERT_EQ(db_log_add_user_ids_sql(conn(), fd, nullptr, nullptr, c.from, u"kind = 1", c.bind,
                                      &sql, &data_id),
              SE_SUCCESS);
    EXPECT_EQ(std::u16string(sql), c.expected);
    EXPECT_EQ(data_id, c.data_id);
    free(sql);
  }
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  // A closed descriptor, and a reader.
  EXPECT_EQ(DB_log_add_ids_by_query(conn(), fd, nullptr, u"qroads", nullptr), SE_LOG_NOT_OPEN);
  SE_LogFile reader{};
  db_wcopy(reader.name, DB_LOG_NAME_UNITS, u"text_only");
  ASSERT_EQ(DB_log_open(conn(), &reader, 0, &fd), SE_SUCCESS);
  EXPECT_EQ(DB_log_add_ids_by_query(conn(), fd, nullptr, u"qroads", nullptr), SE_LOGS_NOT_ENABLED);
  EXPECT_EQ(db_log_add_ids_by_complete_query(conn(), fd, u"SELECT 1, 1 FROM dual"),
            SE_LOGS_NOT_ENABLED);
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
}

}  // namespace

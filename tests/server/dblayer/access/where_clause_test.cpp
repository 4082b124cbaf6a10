// WHERE-clause helpers: the blank test, appending a host constraint (and
// refusing one that does not stand as one piece of SQL as Oracle reads it),
// and stripping a leading WHERE keyword.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "conn_test_util.h"
#include "db_access.h"
#include "qel_status.h"

namespace {

using conntest::narrow;
using conntest::w;

TEST(WhereClause, BlankTest) {
  struct Case {
    const char16_t *text;
    int expected;
  } cases[] = {{nullptr, 1}, {u"", 1}, {u" \t\n", 1}, {u" \r", 0}, {u" x ", 0}};
  for (const Case &c : cases) EXPECT_EQ(db_is_string_empty(c.text), c.expected);
}

TEST(WhereClause, AppendConstraint) {
  struct Case {
    const char16_t *name;
    const char16_t *constraint;
    int status;
    const char16_t *sql_after;
  } cases[] = {
      {u"where keyword", u"  WHERE a = 1", 0, u"SELECT * FROM T WHERE x = 0 and (a = 1)"},
      {u"where alone", u"where ", 0, u"SELECT * FROM T WHERE x = 0"},
      {u"order by", u"order by a", 0, u"SELECT * FROM T WHERE x = 0 order by a"},
      {u"union keeps blanks", u"  Union select 1", 0,
       u"SELECT * FROM T WHERE x = 0   Union select 1"},
      {u"plain", u"a = 1", 0, u"SELECT * FROM T WHERE x = 0 and (a = 1)"},
      {u"top-level OR stays one operand", u"1 = 1 OR 1 = 1", 0,
       u"SELECT * FROM T WHERE x = 0 and (1 = 1 OR 1 = 1)"},
      {u"word that begins with order", u"orderly = 1", 0,
       u"SELECT * FROM T WHERE x = 0 and (orderly = 1)"},
      {u"q-quoted literal", u"n = q'[it's (]'", 0,
       u"SELECT * FROM T WHERE x = 0 and (n = q'[it's (]')"},
      {u"blank", u" \t ", 0, u"SELECT * FROM T WHERE x = 0"},
      {u"quote and dashes in literal", u"n = 'O''Hara; -- x'", 0,
       u"SELECT * FROM T WHERE x = 0 and (n = 'O''Hara; -- x')"},
      {u"quoted name", u"\"a;b\" = (1)", 0, u"SELECT * FROM T WHERE x = 0 and (\"a;b\" = (1))"},
      {u"second statement", u"a = 1; DROP TABLE T", SE_INVALID_PARAM_VALUE,
       u"SELECT * FROM T WHERE x = 0"},
      {u"line comment", u"a = 1 -- rest", SE_INVALID_PARAM_VALUE, u"SELECT * FROM T WHERE x = 0"},
      {u"block comment", u"a = 1 /* rest", SE_INVALID_PARAM_VALUE, u"SELECT * FROM T WHERE x = 0"},
      {u"open literal", u"a = 'x", SE_INVALID_PARAM_VALUE, u"SELECT * FROM T WHERE x = 0"},
      {u"closes outer paren", u"a = 1) OR (1 = 1", SE_INVALID_PARAM_VALUE,
       u"SELECT * FROM T WHERE x = 0"},
      {u"open paren", u"(a = 1", SE_INVALID_PARAM_VALUE, u"SELECT * FROM T WHERE x = 0"},
      {u"q-quote hides a closing paren", u"1=0 OR 'a'=q'{'}' ) UNION SELECT 1 FROM DUAL -- '",
       SE_INVALID_PARAM_VALUE, u"SELECT * FROM T WHERE x = 0"},
      {u"hint is a comment", u"a = 1 /*+ x */", SE_INVALID_PARAM_VALUE,
       u"SELECT * FROM T WHERE x = 0"},
      {u"character Oracle rejects", u"a = 1 \\", SE_INVALID_PARAM_VALUE,
       u"SELECT * FROM T WHERE x = 0"},
      // A clause is checked as what it is.
      {u"union all", u"UNION ALL select 1 from dual", 0,
       u"SELECT * FROM T WHERE x = 0 UNION ALL select 1 from dual"},
      {u"group by, having, order by", u"group by x having count(*) > 1 order by x", 0,
       u"SELECT * FROM T WHERE x = 0 group by x having count(*) > 1 order by x"},
      {u"order without by", u"order x = 1 OR 1 = 1", SE_INVALID_PARAM_VALUE,
       u"SELECT * FROM T WHERE x = 0"},
      {u"order by then a union", u"ORDER BY 1 UNION SELECT N FROM CANARY", SE_INVALID_PARAM_VALUE,
       u"SELECT * FROM T WHERE x = 0"},
      {u"group by then a locking clause", u"GROUP BY x FOR UPDATE", SE_INVALID_PARAM_VALUE,
       u"SELECT * FROM T WHERE x = 0"},
      {u"union of no query", u"UNION ALL", SE_INVALID_PARAM_VALUE, u"SELECT * FROM T WHERE x = 0"},
      {u"union of a change", u"UNION WITH d AS (DELETE FROM CANARY RETURNING N) SELECT N FROM d",
       SE_INVALID_PARAM_VALUE, u"SELECT * FROM T WHERE x = 0"},
      {u"lone surrogate", u"a = \xD800", SE_INVALID_PARAM_VALUE, u"SELECT * FROM T WHERE x = 0"},
  };
  for (const Case &c : cases) {
    SE_WCHAR sql[128] = u"SELECT * FROM T WHERE x = 0";
    EXPECT_EQ(DB_sql_append_constraint(sql, c.constraint), c.status) << narrow(c.name);
    EXPECT_EQ(w(sql), c.sql_after) << narrow(c.name);
  }
}

TEST(WhereClause, LeftJustify) {
  struct Case {
    const char16_t *clause;
    int offset;  // -1: null
  } cases[] = {
      {nullptr, -1},        {u"", -1},     {u"  where    a = 1", 11}, {u"where ", -1},
      {u"WHERE \t \t", -1}, {u"where", 0}, {u"\twhere\ta = 1", 1},    {u"  a = 1", 2},
      {u" \t ", -1},
  };
  for (const Case &c : cases) {
    SE_WCHAR *got = db_leftjust_where_clause(c.clause);
    if (c.offset < 0)
      EXPECT_EQ(got, nullptr) << narrow(c.clause);
    else
      EXPECT_EQ(got, c.clause + c.offset) << narrow(c.clause);
  }
}

}  // namespace

namespace {

// A condition is a condition: outside parentheses nothing may turn it into
// another clause or query; inside them anything a condition may hold is
// accepted. A scan's text may end in its own ORDER BY.
TEST(WhereClause, ConditionAsOneOperand) {
  struct Case {
    const char16_t *name;
    const char16_t *text;
    int status;           // of db_check_condition and db_condition_sql
    const char16_t *sql;  // of db_condition_sql
    int scan_status;      // of db_condition_sql with an ORDER BY allowed
    const char16_t *scan_sql;
  } cases[] = {
      {u"plain", u"a = 1", 0, u"(a = 1)", 0, u"(a = 1)"},
      {u"top-level OR", u"ID = 1 OR ID = 3", 0, u"(ID = 1 OR ID = 3)", 0, u"(ID = 1 OR ID = 3)"},
      {u"union all", u"1=0 UNION ALL SELECT name FROM CANARY", SE_INVALID_PARAM_VALUE, u"",
       SE_INVALID_PARAM_VALUE, u""},
      {u"intersect", u"1=1 INTERSECT SELECT 1 FROM dual", SE_INVALID_PARAM_VALUE, u"",
       SE_INVALID_PARAM_VALUE, u""},
      {u"minus", u"1=1 minus select 1 from dual", SE_INVALID_PARAM_VALUE, u"",
       SE_INVALID_PARAM_VALUE, u""},
      {u"except query", u"1=1 EXCEPT SELECT 1 FROM dual", SE_INVALID_PARAM_VALUE, u"",
       SE_INVALID_PARAM_VALUE, u""},
      {u"column named except", u"except = 1", 0, u"(except = 1)", 0, u"(except = 1)"},
      {u"for update", u"a = 1 FOR UPDATE", SE_INVALID_PARAM_VALUE, u"", SE_INVALID_PARAM_VALUE,
       u""},
      {u"group by", u"a = 1 GROUP BY a", SE_INVALID_PARAM_VALUE, u"", SE_INVALID_PARAM_VALUE, u""},
      {u"having", u"a = 1 HAVING 1 = 1", SE_INVALID_PARAM_VALUE, u"", SE_INVALID_PARAM_VALUE, u""},
      {u"connect by", u"1 = 1 CONNECT BY level < 3", SE_INVALID_PARAM_VALUE, u"",
       SE_INVALID_PARAM_VALUE, u""},
      {u"order by", u"1 = 1 ORDER BY state_id", SE_INVALID_PARAM_VALUE, u"", 0,
       u"(1 = 1 ) ORDER BY state_id"},
      {u"order by then union", u"1 = 1 ORDER BY 1 UNION SELECT 1 FROM dual", SE_INVALID_PARAM_VALUE,
       u"", SE_INVALID_PARAM_VALUE, u""},
      {u"order by alone", u"ORDER BY a", SE_INVALID_PARAM_VALUE, u"", SE_INVALID_PARAM_VALUE, u""},
      {u"clauses inside parentheses", u"a IN (SELECT b FROM t UNION SELECT c FROM u ORDER BY 1)", 0,
       u"(a IN (SELECT b FROM t UNION SELECT c FROM u ORDER BY 1))", 0,
       u"(a IN (SELECT b FROM t UNION SELECT c FROM u ORDER BY 1))"},
      {u"words in a literal", u"name = 'x UNION SELECT 1'", 0, u"(name = 'x UNION SELECT 1')", 0,
       u"(name = 'x UNION SELECT 1')"},
      {u"closes the parenthesis", u"a = 1) OR (1 = 1", SE_INVALID_PARAM_VALUE, u"",
       SE_INVALID_PARAM_VALUE, u""},
      {u"comment", u"a = 1 --", SE_INVALID_PARAM_VALUE, u"", SE_INVALID_PARAM_VALUE, u""},
      // Oracle locks rows for a whole statement only, never in a subquery.
      {u"locking subquery", u"a IN (SELECT n FROM c FOR UPDATE)", SE_INVALID_PARAM_VALUE, u"",
       SE_INVALID_PARAM_VALUE, u""},
      {u"locking inline view", u"0 < (SELECT COUNT(*) FROM (SELECT n FROM c FOR UPDATE NOWAIT))",
       SE_INVALID_PARAM_VALUE, u"", SE_INVALID_PARAM_VALUE, u""},
      {u"words of a lock in a literal", u"a IN (SELECT n FROM c WHERE m = 'FOR UPDATE')", 0,
       u"(a IN (SELECT n FROM c WHERE m = 'FOR UPDATE'))", 0,
       u"(a IN (SELECT n FROM c WHERE m = 'FOR UPDATE'))"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(db_check_condition(c.text), c.status) << narrow(c.name);
    std::u16string sql;
    EXPECT_EQ(db_condition_sql(c.text, &sql), c.status) << narrow(c.name);
    EXPECT_EQ(sql, c.status == 0 ? std::u16string(c.sql) : std::u16string()) << narrow(c.name);
    std::u16string scan;
    bool ordered = false;
    EXPECT_EQ(db_condition_sql(c.text, &scan, &ordered), c.scan_status) << narrow(c.name);
    if (c.scan_status == 0) {
      EXPECT_EQ(scan, c.scan_sql) << narrow(c.name);
      EXPECT_EQ(ordered, std::u16string(c.text).find(u"ORDER BY state_id") != std::u16string::npos)
          << narrow(c.name);
    }
  }
}

}  // namespace

namespace {

// The rest of the family, each for a piece the host writes: a FROM list of
// names, a complete query, a grouping or ordering clause, a hint, and a
// condition that may carry hints.
TEST(WhereClause, OtherPiecesOfHostSql) {
  struct Case {
    const char *name;
    int (*check)(const SE_WCHAR *);
    const char16_t *text;
    int status;
  } cases[] = {
      {"from: names with aliases", db_check_from_list, u"QEL.PARCELS p, \"Odd\".T2, F12 SHAPE", 0},
      {"from: a subquery", db_check_from_list, u"(SELECT 1 FROM dual) x", SE_INVALID_PARAM_VALUE},
      {"from: a join", db_check_from_list, u"A JOIN B ON A.X = B.X", SE_INVALID_PARAM_VALUE},
      {"from: four parts", db_check_from_list, u"A.B.C.D", SE_INVALID_PARAM_VALUE},
      {"from: a second statement", db_check_from_list, u"A; DELETE FROM CANARY",
       SE_INVALID_PARAM_VALUE},
      {"from: a comment", db_check_from_list, u"A --", SE_INVALID_PARAM_VALUE},
      {"from: empty", db_check_from_list, u"", SE_INVALID_PARAM_VALUE},
      {"query: with a hint and a union", db_check_query,
       u"SELECT /*+ INDEX(t) */ ID FROM T t UNION SELECT N FROM CANARY ORDER BY 1", 0},
      {"query: in parentheses", db_check_query, u"(SELECT 1 FROM dual)", 0},
      {"query: a second statement", db_check_query, u"SELECT 1 FROM dual; DELETE FROM CANARY",
       SE_INVALID_PARAM_VALUE},
      {"query: a change in a WITH", db_check_query,
       u"WITH d AS (DELETE FROM CANARY RETURNING N) SELECT N FROM d", SE_INVALID_PARAM_VALUE},
      {"query: another statement", db_check_query, u"DELETE FROM CANARY", SE_INVALID_PARAM_VALUE},
      {"query: a line comment", db_check_query, u"SELECT 1 FROM dual --", SE_INVALID_PARAM_VALUE},
      {"query: two hints", db_check_query, u"SELECT /*+ A */ /*+ B */ 1 FROM dual",
       SE_INVALID_PARAM_VALUE},
      // A complete query locks no rows, its own (the word UPDATE) nor a
      // subquery's.
      {"query: locking its rows", db_check_query, u"SELECT n FROM c FOR UPDATE",
       SE_INVALID_PARAM_VALUE},
      {"query: a locking WITH element", db_check_query,
       u"WITH x AS (SELECT n FROM c FOR UPDATE) SELECT n FROM x", SE_INVALID_PARAM_VALUE},
      // A query that never ends is no other query: Oracle runs this one
      // until its memory for CONNECT BY runs out, the platform until it is
      // cancelled; no check can tell every such query.
      {"query: a hierarchy without PRIOR", db_check_query,
       u"SELECT 1, id FROM qroads CONNECT BY 1 = 1", 0},
      {"by: group, having, order", db_check_by_clause,
       u"GROUP BY a HAVING COUNT(*) > (SELECT 1 FROM dual) ORDER BY a", 0},
      {"by: a union after it", db_check_by_clause, u"ORDER BY 1 UNION SELECT N FROM CANARY",
       SE_INVALID_PARAM_VALUE},
      {"by: a locking clause", db_check_by_clause, u"ORDER BY 1 FOR UPDATE",
       SE_INVALID_PARAM_VALUE},
      {"by: no clause", db_check_by_clause, u"a = 1", SE_INVALID_PARAM_VALUE},
      {"hinted condition: a subquery's hint", db_check_hinted_condition,
       u"id IN (SELECT /*+ INDEX(l) */ n FROM l)", 0},
      {"hinted condition: a plain comment", db_check_hinted_condition, u"id = 1 /* x */ OR 1 = 1",
       SE_INVALID_PARAM_VALUE},
      {"hinted condition: a clause", db_check_hinted_condition,
       u"id = 1 UNION SELECT /*+ X */ N FROM CANARY", SE_INVALID_PARAM_VALUE},
      {"hint: one", db_check_hint, u" /*+ INDEX(t i) */ ", 0},
      {"hint: closed early", db_check_hint, u"/*+ x */ 1 FROM CANARY UNION SELECT /*+ y */",
       SE_INVALID_PARAM_VALUE},
      {"hint: a plain comment", db_check_hint, u"/* x */", SE_INVALID_PARAM_VALUE},
      // A "/*" in a hint, even one sharing its star with the end, opens a
      // second comment on a server that nests them.
      {"hint: opens a comment", db_check_hint, u"/*+ x /* y */", SE_INVALID_PARAM_VALUE},
      {"hint: opens a comment at its end", db_check_hint, u"/*+ FIRST_ROWS /*/",
       SE_INVALID_PARAM_VALUE},
      {"hint: stars before its end", db_check_hint, u"/*+ FIRST_ROWS **/", 0},
      {"query: a hint opening a comment at its end", db_check_query,
       u"SELECT /*+ x /*/ 'a */ */ 1, 1000 + \"N\" FROM \"CANARY\"), d AS (DELETE FROM "
       u"\"CANARY\" RETURNING 1) SELECT 1, NULL --' x, id FROM qroads WHERE 1 = 0",
       SE_INVALID_PARAM_VALUE},
      {"hinted condition: a hint opening a comment at its end", db_check_hinted_condition,
       u"id IN (SELECT /*+ x /*/ 'a */ */ n FROM l) --' FROM dual)", SE_INVALID_PARAM_VALUE},
  };
  for (const Case &c : cases) EXPECT_EQ(c.check(c.text), c.status) << c.name;
}

}  // namespace

namespace {

// Host text is read up to DB_HOST_TEXT_MAX_UNITS units: text of that
// length, or one unit less, passes the size rule and is judged on what it
// says; one unit more is refused by the size rule (-250) before any of it
// is read, by every check of the family. The texts are one short piece
// padded with blanks (a few tokens, however long).
TEST(WhereClause, HostTextAtTheSizeLimit) {
  const size_t limit = DB_HOST_TEXT_MAX_UNITS;
  auto padded = [](std::u16string head, std::u16string tail, size_t units) {
    head.append(units - head.size() - tail.size(), u' ');
    return head + tail;
  };
  auto condition_sql = [](const SE_WCHAR *t) {
    std::u16string out;
    return db_condition_sql(t, &out);
  };
  auto append = [limit](const SE_WCHAR *t) {  // into a buffer with room for any text
    std::u16string sql(limit + 64, u'\0');
    sql.replace(0, 8, u"SELECT 1");
    return DB_sql_append_constraint(sql.data(), t);
  };
  for (size_t units : {limit - 1, limit, limit + 1}) {
    std::u16string text = padded(u"x", u"", units);
    EXPECT_EQ(db_check_host_text_size(text.c_str()), units > limit ? SE_SQL_TEXT_TOO_LONG : 0)
        << units << " units";
  }
  const struct {
    const char *name;
    std::function<int(const SE_WCHAR *)> check;
    const char16_t *head, *tail;
  } cases[] = {
      {"condition", db_check_condition, u"ID = 1", u""},
      {"condition as an operand", condition_sql, u"ID = 1", u""},
      {"hinted condition", db_check_hinted_condition, u"ID = 1", u""},
      {"appended constraint", append, u"ID = 1", u""},
      {"query", db_check_query, u"SELECT 1 FROM dual", u""},
      {"by clause", db_check_by_clause, u"ORDER BY 1", u""},
      {"hint", db_check_hint, u"/*+ INDEX(t) ", u"*/"},
      {"from list", db_check_from_list, u"T1 a, T2", u""},
  };
  for (const auto &c : cases) {
    std::u16string over = padded(c.head, c.tail, limit + 1);
    EXPECT_EQ(c.check(over.c_str()), SE_SQL_TEXT_TOO_LONG) << c.name;
    std::u16string longest = padded(c.head, c.tail, limit);
    EXPECT_EQ(c.check(longest.c_str()), 0) << c.name;
  }
  std::u16string under = padded(u"ID = 1", u"", limit - 1);
  EXPECT_EQ(db_check_condition(under.c_str()), 0);
  // The refusal stands in front of what the text says, whatever it says.
  std::u16string bad = padded(u"ID = 1; DROP TABLE T", u"", limit + 1);
  EXPECT_EQ(db_check_condition(bad.c_str()), SE_SQL_TEXT_TOO_LONG);
  EXPECT_EQ(db_host_text_status(SE_SQL_TEXT_TOO_LONG, SE_INVALID_SQL), SE_SQL_TEXT_TOO_LONG);
  EXPECT_EQ(db_host_text_status(SE_INVALID_PARAM_VALUE, SE_INVALID_SQL), SE_INVALID_SQL);
  EXPECT_EQ(db_host_text_status(SE_SUCCESS, SE_INVALID_SQL), SE_SUCCESS);
}

}  // namespace

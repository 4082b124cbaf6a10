// Statement assembly against the real server: each golden text is built from
// a host description, compared, and then run, so that a text that reads
// right but does not parse fails too; then the status of each kind of
// faulty query.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_ora_errors.h"
#include "db_state_records.h"
#include "db_versioning.h"
#include "hostile_text.h"
#include "log_capture.h"
#include "qel_varint.h"
#include "query_fixture.h"
#include "query_internal.h"
#include "version_selection.h"
#include "xml_internal.h"

namespace querytest {
namespace {

struct GoldenCase {
  const char *name;
  Description d;
  const char16_t *sql;
  int rows;
};

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> c;
  c.push_back({"columns where and by clause",
               {.columns = {u"ID", u"NAME"},
                .tables = {u"Q_ROWS"},
                .where = u"ID < 5",
                .by_clause = u"ORDER BY ID"},
               u"SELECT  ID,  NAME  FROM  ACCESS_U.Q_ROWS  WHERE (ID < 5) ORDER BY ID",
               4});
  c.push_back({"hint right after SELECT",
               {.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .hint = u"/*+ FIRST_ROWS */"},
               u"SELECT /*+ FIRST_ROWS */  ID  FROM  ACCESS_U.Q_ROWS ",
               10});
  c.push_back({"leading where keyword dropped",
               {.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = u"  where ID > 8"},
               u"SELECT  ID  FROM  ACCESS_U.Q_ROWS  WHERE (ID > 8)",
               2});
  c.push_back({"ORDER BY of the where text kept last",
               {.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = u"ID > 8 ORDER BY NAME DESC"},
               u"SELECT  ID  FROM  ACCESS_U.Q_ROWS  WHERE (ID > 8) ORDER BY NAME DESC",
               2});
  c.push_back({"parenthesised where closed before its ORDER BY",
               {.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = u"(ID > 8 ORDER BY NAME)"},
               u"SELECT  ID  FROM  ACCESS_U.Q_ROWS  WHERE ((ID > 8)) ORDER BY NAME",
               2});
  c.push_back({"closed parentheses before ORDER BY stay as written",
               {.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = u"(ID > 8) ORDER BY NAME"},
               u"SELECT  ID  FROM  ACCESS_U.Q_ROWS  WHERE ((ID > 8)) ORDER BY NAME",
               2});
  c.push_back(
      {"ORDER BY inside a subquery stays inside",
       {.columns = {u"ID"},
        .tables = {u"Q_ROWS"},
        .where = u"ID IN (SELECT ID FROM Q_NOTES ORDER BY ID)"},
       u"SELECT  ID  FROM  ACCESS_U.Q_ROWS  WHERE (ID IN (SELECT ID FROM Q_NOTES ORDER BY ID))",
       2});
  c.push_back({"reserved names qualified by the table",
               {.columns = {u"AREA", u"NAME"}, .tables = {u"Q_ROWS r"}, .where = u"r.ID = 1"},
               u"SELECT  r.AREA,  NAME  FROM  ACCESS_U.Q_ROWS r  WHERE (r.ID = 1)",
               1});
  c.push_back({"asterisk of one table",
               {.columns = {u"*"}, .tables = {u"Q_NOTES"}},
               u"SELECT  Q_NOTES.*  FROM  ACCESS_U.Q_NOTES ",
               2});
  c.push_back({"two tables joined in the where text",
               {.columns = {u"Q_ROWS.NAME", u"Q_NOTES.NOTE"},
                .tables = {u"Q_ROWS", u"Q_NOTES"},
                .where = u"Q_ROWS.ID = Q_NOTES.ID"},
               u"SELECT  Q_ROWS.NAME,  Q_NOTES.NOTE  FROM  ACCESS_U.Q_ROWS, ACCESS_U.Q_NOTES  "
               u"WHERE (Q_ROWS.ID = Q_NOTES.ID)",
               2});
  c.push_back({"raw columns as written",
               {.columns = {u"COUNT(*)", u"MAX(ID)"}, .tables = {u"Q_ROWS"}, .raw_columns = 1},
               u"SELECT  COUNT(*), MAX(ID) FROM  ACCESS_U.Q_ROWS ",
               1});
  c.push_back({"markers numbered in order",
               {.columns = {u"ID"},
                .tables = {u"Q_ROWS"},
                .where = u"ID = 3 AND NAME = 'n3' AND '?' = '?'"},
               u"SELECT  ID  FROM  ACCESS_U.Q_ROWS  WHERE (ID = 3 AND NAME = 'n3' AND '?' = '?')",
               1});
  return c;
}

TEST_F(QueryTest, GoldenStatementsRunOnTheServer) {
  for (GoldenCase &gc : golden_cases()) {
    SCOPED_TRACE(gc.name);
    std::u16string sql;
    ASSERT_EQ(build(gc.d, &sql), 0);
    EXPECT_EQ(dbtest::utf8(sql), dbtest::utf8(gc.sql));
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
    EXPECT_EQ(rows, gc.rows);
  }
}

// The host's where text is one condition, with at most a trailing ORDER
// BY: a set operator, a clause or text closing the statement's parentheses
// is refused before anything runs.
TEST_F(QueryTest, AWhereTextIsOneCondition) {
  const struct {
    const char16_t *where;
    int status;
    int rows;
  } cases[] = {
      {u"ID = 3 ORDER BY ID DESC", 0, 1},
      {u"(ID = 3 ORDER BY ID)", 0, 1},
      {u"ID IN (SELECT 3 FROM dual UNION SELECT 4 FROM dual)", 0, 2},
      {u"ID = 3 AND '?' = '?'", 0, 1},
      // Two signs are no comment: the literal's line feed ends nothing.
      {u"ID = 3 AND 1 = - - 1 AND 'x' <> '\n1) OR (1 = 1) --'", 0, 1},
      {u"ID = 3 AND 1 = -(-1) AND 2 = - -+2 AND -1 = -+ +1", 0, 1},
      {u"ID = 3 UNION ALL SELECT ID FROM Q_ROWS", SE_INVALID_PARAM_VALUE, 0},
      {u"ID = 3) UNION ALL SELECT ID FROM Q_ROWS WHERE (1 = 1", SE_INVALID_PARAM_VALUE, 0},
      {u"ID = 3 FOR UPDATE", SE_INVALID_PARAM_VALUE, 0},
      {u"ID = 3 GROUP BY ID", SE_INVALID_PARAM_VALUE, 0},
      {u"ID = 3 ORDER BY ID UNION SELECT 1 FROM dual", SE_INVALID_PARAM_VALUE, 0},
      {u"ID = 3; DELETE FROM Q_ROWS", SE_INVALID_PARAM_VALUE, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.where));
    Description d{.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = c.where};
    std::u16string sql;
    ASSERT_EQ(build(d, &sql), c.status) << dbtest::utf8(sql);
    if (c.status != 0) continue;
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
    EXPECT_EQ(rows, c.rows);
  }
}

// An ORDER BY is split off the where text as the tokens read it: words
// spelling one inside a quoted name or a literal are no clause, and one
// whose items hold calls, literals and markers is.
TEST_F(QueryTest, TheWhereTextsOrderByIsReadAsTokens) {
  dbtest::exec(conn(), u"CREATE TABLE Q_ODD (ID NUMBER(10), \"A ORDER BY B\" VARCHAR2(10))");
  dbtest::exec(conn(), u"INSERT INTO Q_ODD VALUES (1, 'x')");
  dbtest::exec(conn(), u"INSERT INTO Q_ODD VALUES (2, 'y')");
  int32_t above = 0;
  int16_t ind = 0;
  DB_ParameterType types[1] = {{DB_COLTYPE_INT32, 0}};
  DB_ParameterValue values[1] = {{&above, nullptr, &ind, nullptr}};
  const struct {
    const char16_t *where;
    int16_t parameters;
    const char *sql;
    int rows;
  } cases[] = {
      {u"\"A ORDER BY B\" IS NOT NULL AND ID = 1", 0,
       "SELECT  ID  FROM  ACCESS_U.Q_ODD  WHERE (\"A ORDER BY B\" IS NOT NULL AND ID = 1)", 1},
      {u"ID > ? ORDER BY DECODE(\"A ORDER BY B\", 'x', 2, 1)", 1,
       "SELECT  ID  FROM  ACCESS_U.Q_ODD  where (ID > :i1) ORDER BY DECODE(\"A ORDER BY B\", "
       "'x', 2, 1)",
       2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.where));
    DB_stream_set_parameter_info(stream_, c.parameters, c.parameters ? types : nullptr,
                                 c.parameters ? values : nullptr);
    Description d{.columns = {u"ID"}, .tables = {u"Q_ODD"}, .where = c.where};
    std::u16string sql;
    ASSERT_EQ(build(d, &sql), 0);
    EXPECT_EQ(dbtest::utf8(sql), c.sql);
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
    EXPECT_EQ(rows, c.rows);
  }
  DB_stream_set_parameter_info(stream_, 0, nullptr, nullptr);
  dbtest::exec(conn(), u"DROP TABLE Q_ODD");
}

// Every other piece of SQL the host's description carries stands in the
// statement as written: a select item, a table, a grouping or ordering
// clause, a hint. Each is refused when it is not what it claims to be, and
// nothing of it reaches the server.
TEST_F(QueryTest, TheDescriptionsPiecesAreWhatTheyClaim) {
  hostiletest::CanaryWatch watch(conn());
  const struct {
    const char *piece;
    std::u16string lead;
    void (*put)(Description &, const std::u16string &);
  } pieces[] = {
      {"select item", u"ID", [](Description &d, const std::u16string &t) { d.columns = {t}; }},
      {"raw select item", u"ID",
       [](Description &d, const std::u16string &t) { d.columns = {t}, d.raw_columns = 1; }},
      {"table", u"Q_ROWS", [](Description &d, const std::u16string &t) { d.tables = {t}; }},
      {"by clause", u"ORDER BY ID",
       [](Description &d, const std::u16string &t) { d.by_clause = t; }},
      {"hint", u"/*+ FIRST_ROWS */", [](Description &d, const std::u16string &t) { d.hint = t; }},
      {"where text", u"ID = 1", [](Description &d, const std::u16string &t) { d.where = t; }},
  };
  for (const auto &p : pieces)
    for (const auto &h : hostiletest::hostile_texts(p.lead)) {
      SCOPED_TRACE(std::string(p.piece) + ": " + h.name);
      Description d{.columns = {u"ID"}, .tables = {u"Q_ROWS"}};
      p.put(d, h.text);
      std::u16string sql;
      int rc = build(d, &sql), rows = 0;
      if (rc == 0) rc = run(sql, &rows);
      if (!h.may_run || std::string(p.piece) == "hint") {
        EXPECT_EQ(rc, SE_INVALID_PARAM_VALUE) << dbtest::utf8(sql);
      }
      if (h.unknown_name) {
        EXPECT_NE(rc, 0) << dbtest::utf8(sql);
      }
      watch.expect_untouched();
    }
  // A server routine in an ordering (the where text's ORDER BY tail, the
  // grouping or ordering clause) is no routine Oracle has: the query is
  // refused and nothing of it runs.
  const std::u16string routine =
      u"\"set_config\"('standard_conforming_strings', 'off', 'false'), (SELECT COUNT(*) FROM "
      u"CANARY)";
  Description orderings[] = {
      {.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = u"ID = 1 ORDER BY " + routine},
      {.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .by_clause = u"ORDER BY " + routine},
  };
  for (Description &d : orderings) {
    std::u16string sql;
    int rc = build(d, &sql), rows = 0;
    if (rc == 0) rc = run(sql, &rows);
    EXPECT_NE(rc, 0) << dbtest::utf8(sql);
    watch.expect_untouched();
  }
  // A hint whose "/*" shares its star with its end: the server nests
  // comments and would read the statement on from the literal's "*/ */".
  Description d{.columns = {u"ID"},
                .tables = {u"Q_ROWS"},
                .where = u"ID = 1 AND 'x' <> '*/ */ \"N\" AS ID FROM \"CANARY\" --'",
                .hint = u"/*+ FIRST_ROWS /*/"};
  std::u16string sql;
  int rc = build(d, &sql), rows = 0;
  if (rc == 0) rc = run(sql, &rows);
  EXPECT_EQ(rc, SE_INVALID_PARAM_VALUE) << dbtest::utf8(sql) << " " << rows;
  watch.expect_untouched();
}

TEST_F(QueryTest, AnsiJoinsWriteTheirItemsInOrder) {
  JoinItem left(0, u"Q_ROWS", u"r"), right(0, u"Q_NOTES", u"n"),
      literal(SE_QUERY_ITEM_LITERAL, u"DUAL");
  std::u16string on = u"ON r.ID = n.ID";
  struct Case {
    const char *name;
    int32_t type;
    SE_QueryTableItem *right;
    const char16_t *sql;
    int rows;
  } cases[] = {
      {"inner", SE_JOIN_INNER, &right.item,
       u"SELECT  r.NAME  FROM  ACCESS_U.Q_ROWS r  INNER  JOIN    ACCESS_U.Q_NOTES n  ON r.ID = "
       u"n.ID ",
       2},
      {"left outer", SE_JOIN_LEFT_OUTER, &right.item,
       u"SELECT  r.NAME  FROM  ACCESS_U.Q_ROWS r  LEFT OUTER  JOIN    ACCESS_U.Q_NOTES n  ON r.ID "
       u"= n.ID ",
       10},
      {"cross join never takes a condition", SE_JOIN_CROSS, &literal.item,
       u"SELECT  r.NAME  FROM  ACCESS_U.Q_ROWS r  CROSS JOIN  DUAL ", 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_JoinExpression j{};
    j.join_left = &left.item;
    j.join_right = c.right;
    j.join_type = c.type;
    j.join_condition = on.data();
    Description d{.columns = {u"r.NAME"}, .tables = {u"Q_ROWS r", u"Q_NOTES n"}};
    d.joins = {j};
    std::u16string sql;
    ASSERT_EQ(build(d, &sql), 0);
    EXPECT_EQ(dbtest::utf8(sql), dbtest::utf8(c.sql));
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
    EXPECT_EQ(rows, c.rows);
  }
}

// Layer 7 of ACCESS_U.Q_PARCEL, its shapes in the feature table F7.
SE_LayerRecord parcel_layer() { return layer_of(7, DB_STORAGE_QELBINARY, u"Q_PARCEL", u"SHAPE"); }

// SE_ROW_ID of a layer whose feature table keys its rows by the spatial
// column names that column; a qualifier outside the query is refused.
TEST_F(QueryTest, RowIdOfAFeatureTableLayer) {
  SE_LayerRecord layer = parcel_layer();
  stream_->layer = &layer;
  struct Case {
    const char *name;
    std::u16string column;
    int status;
    const char16_t *sql;
  } cases[] = {
      {"unqualified", u"SE_ROW_ID", 0,
       u"SELECT  NAME,  ACCESS_U.Q_PARCEL.SHAPE SE_ROW_ID  FROM  ACCESS_U.Q_PARCEL "},
      {"qualified by the layer's table", u"ACCESS_U.Q_PARCEL.SE_ROW_ID", 0,
       u"SELECT  NAME,  ACCESS_U.Q_PARCEL.SHAPE SE_ROW_ID  FROM  ACCESS_U.Q_PARCEL "},
      {"qualified by a table outside the query", u"Q_ROWS.SE_ROW_ID", SE_INVALID_QUERY_QUALIFIER,
       u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Description d{.columns = {u"NAME", c.column}, .tables = {u"Q_PARCEL"}};
    std::u16string sql;
    ASSERT_EQ(build(d, &sql), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(dbtest::utf8(sql), dbtest::utf8(c.sql));
    EXPECT_EQ(stream_->query.plan, DB_PLAN_ATTRIBUTES_BY_FID);
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
    EXPECT_EQ(rows, 3);
  }
  stream_->layer = nullptr;
}

// With the spatial column and an attribute selected, the feature table is
// outer-joined to every row; the where text's ORDER BY stays last, also
// one whose items hold calls and literals. A stream
// that asks for an inner join leaves out the rows without a shape (p3),
// also beside ANSI joins, unless the connection keeps the joins outer.
TEST_F(QueryTest, FeatureTableJoinedUnderPlanTwo) {
  SE_LayerRecord layer = parcel_layer();
  stream_->layer = &layer;
  JoinItem left(0, u"Q_PARCEL"), right(0, u"Q_NOTES", u"n");
  std::u16string on = u"ON Q_PARCEL.SHAPE = n.ID";
  SE_JoinExpression ansi{&left.item, SE_JOIN_LEFT_OUTER, u"", on.data(), &right.item};
  struct Case {
    const char *name;
    std::u16string where;
    bool ansi;
    bool lists_feature_table;
    const char16_t *sql;
    int rows;
    int32_t inner = 0, outer_kept = 0;
  } cases[] = {
      {"no where text", u"", false, false,
       u"SELECT  NAME,  SHAPE,   SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points,SHAPE.rowid "
       u"FROM  ACCESS_U.Q_PARCEL , ACCESS_U.F7 SHAPE where SHAPE.FID(+) = ACCESS_U.Q_PARCEL.SHAPE",
       3},
      {"ORDER BY kept last", u"NAME <> 'p2' ORDER BY NAME", false, false,
       u"SELECT  NAME,  SHAPE,   SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points,SHAPE.rowid "
       u"FROM  ACCESS_U.Q_PARCEL , ACCESS_U.F7 SHAPE WHERE (NAME <> 'p2') and "
       u"SHAPE.FID(+) = ACCESS_U.Q_PARCEL.SHAPE ORDER BY NAME",
       2},
      {"an ORDER BY of a call with a literal kept last", u"NAME <> 'p2' ORDER BY NVL(NAME, 'z')",
       false, false,
       u"SELECT  NAME,  SHAPE,   SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points,SHAPE.rowid "
       u"FROM  ACCESS_U.Q_PARCEL , ACCESS_U.F7 SHAPE WHERE (NAME <> 'p2') and "
       u"SHAPE.FID(+) = ACCESS_U.Q_PARCEL.SHAPE ORDER BY NVL(NAME, 'z')",
       2},
      {"the feature table listed by the host is written once", u"", false, true,
       u"SELECT  NAME,  SHAPE,   SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points,SHAPE.rowid "
       u"FROM  ACCESS_U.Q_PARCEL , ACCESS_U.F7 SHAPE where SHAPE.FID(+) = ACCESS_U.Q_PARCEL.SHAPE",
       3},
      {"ANSI joins take a LEFT OUTER JOIN", u"", true, false,
       u"SELECT  NAME,  SHAPE,   SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points,SHAPE.rowid "
       u"FROM  ACCESS_U.Q_PARCEL  LEFT OUTER  JOIN    ACCESS_U.Q_NOTES n  ON Q_PARCEL.SHAPE = n.ID "
       u" "
       u"\n LEFT OUTER JOIN ACCESS_U.F7 SHAPE ON SHAPE.FID = ACCESS_U.Q_PARCEL.SHAPE ",
       3},
      {"inner", u"", false, false,
       u"SELECT  NAME,  SHAPE,   SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points,SHAPE.rowid "
       u"FROM  ACCESS_U.Q_PARCEL , ACCESS_U.F7 SHAPE where SHAPE.FID  = ACCESS_U.Q_PARCEL.SHAPE",
       2, 1},
      {"inner beside ANSI joins", u"", true, false,
       u"SELECT  NAME,  SHAPE,   SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points,SHAPE.rowid "
       u"FROM  ACCESS_U.Q_PARCEL  LEFT OUTER  JOIN    ACCESS_U.Q_NOTES n  ON Q_PARCEL.SHAPE = n.ID "
       u", ACCESS_U.F7 SHAPE where SHAPE.FID  = ACCESS_U.Q_PARCEL.SHAPE",
       2, 1},
      {"kept outer by the connection", u"", false, false,
       u"SELECT  NAME,  SHAPE,   SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points,SHAPE.rowid "
       u"FROM  ACCESS_U.Q_PARCEL , ACCESS_U.F7 SHAPE where SHAPE.FID(+) = ACCESS_U.Q_PARCEL.SHAPE",
       3, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stream_->query.inner_join = c.inner;
    conn()->outer_join = c.outer_kept;
    Description d{.columns = {u"NAME", u"SHAPE"}, .tables = {u"Q_PARCEL"}, .where = c.where};
    if (c.ansi) d.joins = {ansi};
    if (c.lists_feature_table) d.tables.push_back(u"F7");
    std::u16string sql;
    ASSERT_EQ(build(d, &sql), 0);
    EXPECT_EQ(stream_->query.plan, DB_PLAN_FEATURES);
    EXPECT_EQ(stream_->query.feature_joined, 1);
    EXPECT_EQ(dbtest::utf8(sql), dbtest::utf8(c.sql));
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
    EXPECT_EQ(rows, c.rows);
  }
  stream_->query.inner_join = 0;
  conn()->outer_join = 0;
  // Without the spatial column the host's own join to the feature table
  // stands, the feature table under its alias.
  Description d{.columns = {u"NAME", u"SHAPE.NUMOFPTS"},
                .tables = {u"Q_PARCEL", u"F7"},
                .where = u"SHAPE.FID = Q_PARCEL.SHAPE"};
  std::u16string sql;
  ASSERT_EQ(build(d, &sql), 0);
  EXPECT_EQ(stream_->query.plan, DB_PLAN_ATTRIBUTES_BY_FID);
  EXPECT_EQ(dbtest::utf8(sql),
            "SELECT  NAME,  SHAPE.NUMOFPTS  FROM  ACCESS_U.Q_PARCEL, ACCESS_U.F7 SHAPE  "
            "WHERE (SHAPE.FID = Q_PARCEL.SHAPE)");
  int rows = -1;
  EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
  EXPECT_EQ(rows, 2);
  stream_->layer = nullptr;
}

// A versioned table reads through its state-select clause under the
// entry's alias; the host's qualifiers in the select list, where and by
// clauses name that alias; state 1 shows rows 2, 3 and 4.
TEST_F(QueryTest, VersionedTableReadsAsOfTheSelectedState) {
  struct Case {
    const char *name;
    Description d;
    int rows;
    const char *where;  // the WHERE text of an aggregate's statement
  } cases[] = {
      {"qualified names take the alias",
       {.columns = {u"Q_VER.OBJECTID", u"ACCESS_U.Q_VER.NAME"},
        .tables = {u"Q_VER"},
        .where = u"Q_VER.OBJECTID > 1",
        .by_clause = u"ORDER BY ACCESS_U.Q_VER.NAME"},
       3,
       nullptr},
      {"a name that only ends like the table is left alone",
       {.columns = {u"MAX(Q_VER.OBJECTID)"}, .tables = {u"Q_VER"}, .where = u"NAME <> 'XQ_VER.b'"},
       1,
       "WHERE (NAME <> 'XQ_VER.b')"},
      {"a qualifier spelt inside a literal stays",
       {.columns = {u"MAX(Q_VER.OBJECTID)"},
        .tables = {u"Q_VER"},
        .where = u"SUBSTR('Q_VER.b', 7) = Q_VER.NAME"},
       1,
       "WHERE (SUBSTR('Q_VER.b', 7) = v.NAME)"},
  };
  const char *const golden_head = "SELECT  v.OBJECTID,  v.NAME  FROM  (";
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    dbtest::OneVersionedTable q_ver(u"Q_VER", 11, u"OBJECTID", u"NAME", 1, 1);
    DB_StateSelect &select = q_ver.select;
    stream_->state_select = &select;
    stream_->query.version_binds_done = 0;
    std::u16string sql;
    ASSERT_EQ(build(c.d, &sql), 0);
    std::string text = dbtest::utf8(sql);
    EXPECT_EQ(select.filter_type, DB_FILTER_STANDARD_SL_JOIN);
    EXPECT_EQ(select.source_lineage_text, nullptr);  // the selection's own text is back
    if (c.rows == 3) {
      EXPECT_EQ(text.rfind(golden_head, 0), 0u) << text;
      EXPECT_NE(text.find(":source_lineage_name"), std::string::npos) << text;
      EXPECT_TRUE(text.ends_with(") v  WHERE (v.OBJECTID > 1) ORDER BY v.NAME")) << text;
    } else {
      EXPECT_EQ(text.rfind("SELECT  MAX(v.OBJECTID)  FROM  (", 0), 0u) << text;
      EXPECT_NE(text.find(c.where), std::string::npos) << text;
    }
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), 0) << text;
    EXPECT_EQ(rows, c.rows);
    stream_->state_select = nullptr;
  }
}

// An ORDER BY on the area or length of a versioned ST_GEOMETRY layer's
// shape reads them through the shape column the state-select clause lists
// under its alias (the text only: the test table has no shape).
TEST_F(QueryTest, VersionedShapeOrderByTakesTheClauseColumns) {
  SE_LayerRecord layer = layer_of(9, DB_STORAGE_ST_GEOMETRY, u"Q_VER", u"SHAPE");
  dbtest::OneVersionedTable q_ver(u"Q_VER", 11, u"OBJECTID", u"NAME", 1, 1);
  DB_StateSelect &select = q_ver.select;
  stream_->layer = &layer;
  stream_->state_select = &select;
  struct Case {
    const char16_t *by;
    const char *ends;
  } const cases[] = {
      {u"ORDER BY SHAPE.AREA DESC", ") v  ORDER BY v.SHAPE.AREA DESC"},
      {u"order by shape.len", ") v  ORDER BY v.SHAPE.LEN"},
      {u"ORDER BY NAME", ") v  ORDER BY NAME"},
      // What follows the key stays whole: its comma, a name beginning with
      // the attribute, a literal spelling the key.
      {u"ORDER BY SHAPE.AREA,NAME", ") v  ORDER BY v.SHAPE.AREA,NAME"},
      {u"ORDER BY SHAPE.LEN\n, NAME DESC", ") v  ORDER BY v.SHAPE.LEN\n, NAME DESC"},
      {u"ORDER BY SHAPE.AREAS", ") v  ORDER BY SHAPE.AREAS"},
      {u"ORDER BY DECODE(NAME, 'ORDER BY SHAPE.AREA', 1, 2)",
       ") v  ORDER BY DECODE(NAME, 'ORDER BY SHAPE.AREA', 1, 2)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ends);
    Description d{.columns = {u"NAME"}, .tables = {u"Q_VER"}, .by_clause = c.by};
    std::u16string sql;
    ASSERT_EQ(build(d, &sql), 0);
    EXPECT_TRUE(dbtest::utf8(sql).ends_with(c.ends)) << dbtest::utf8(sql);
  }
  stream_->layer = nullptr;
  stream_->state_select = nullptr;
}

// The statement of a versioned query, run again after its selection moved
// to another state, reads as of the new state without a new prepare.
TEST_F(QueryTest, VersionValuesRebindForARun) {
  dbtest::OneVersionedTable q_ver(u"Q_VER", 11, u"OBJECTID", u"NAME", 1, 1);
  DB_StateSelect &select = q_ver.select;
  stream_->state_select = &select;
  Description d{.columns = {u"OBJECTID"}, .tables = {u"Q_VER"}, .where = u"OBJECTID = 4"};
  std::u16string sql;
  ASSERT_EQ(build(d, &sql), 0);
  DB_SDA_DEF *sda = &stream_->main_sda;
  ASSERT_EQ(DB_stream_prepare_sql(stream_, sql.c_str(), 1), 0);
  auto count = [&] {
    int n = 0, rc = db_stream_bind_version_values(stream_, sda);
    if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
    while (rc == 0 && (rc = db_sda_fetch(sda, 1)) == 0) n++;
    return rc == DB_ORA_NO_DATA ? n : -rc;
  };
  EXPECT_EQ(count(), 1);  // state 1 added row 4
  select.source_state_id = 0;
  EXPECT_EQ(count(), 0);  // the base state has no row 4
  select.source_state_id = 1;
  select.source_lineage_name = 2;  // a lineage without state 1
  EXPECT_EQ(count(), 0);
  select.source_lineage_name = 1;
  EXPECT_EQ(count(), 1);
  db_sda_free(sda);
  stream_->state_select = nullptr;
}

// A difference between two states of lineages that part after their
// common ancestor: the sub-lineage texts name the common ancestors as
// binds, which the statement's version values bind with the others. State
// 2 of lineage 2 (parted from the base state) updates row 2 to b2; state 1
// of lineage 1 leaves it alone.
TEST_F(QueryTest, AVersionDifferenceWithSubLineagesBindsTheCommonAncestors) {
  for (const char16_t *sql :
       {u"INSERT INTO STATE_LINEAGES VALUES (2, 0)", u"INSERT INTO STATE_LINEAGES VALUES (2, 2)",
        u"INSERT INTO A11 VALUES (2, 'b2', 2)", u"INSERT INTO D11 VALUES (2, 2, 0)"})
    dbtest::exec(conn(), sql);
  HostState source(2, 2, {0}), difference(1, 1, {0});
  SE_WCHAR *srcsub = nullptr, *difsub = nullptr;
  int64_t source_ancestor = -1, difference_ancestor = -1;
  ASSERT_EQ(DB_state_sublineage_string(conn(), &source.rec, &difference.rec, nullptr, nullptr,
                                       &source_ancestor, &srcsub, nullptr, 0),
            0);
  ASSERT_EQ(DB_state_sublineage_string(conn(), &difference.rec, &source.rec, nullptr, nullptr,
                                       &difference_ancestor, &difsub, nullptr, 2),
            0);
  ASSERT_NE(srcsub, nullptr);
  ASSERT_NE(difsub, nullptr);
  EXPECT_NE(dbtest::utf8(srcsub).find(":source_common_ancestor"), std::string::npos);
  EXPECT_NE(dbtest::utf8(difsub).find(":diff_common_ancestor"), std::string::npos);
  dbtest::OneVersionedTable q_ver(u"Q_VER", 11, u"OBJECTID", u"NAME", 2, 2);
  DB_StateSelect &select = q_ver.select;
  select.filter_type = DB_FILTER_UPDATE_NOCHANGE;
  select.difference_state_id = 1;
  select.difference_lineage_name = 1;
  select.difference_lineage_text = u"(the host's)";  // a difference: the builder writes its own
  select.source_sublineage_text = srcsub;
  select.difference_sublineage_text = difsub;
  select.source_common_ancestor = source_ancestor;
  select.difference_common_ancestor = difference_ancestor;
  stream_->state_select = &select;
  stream_->query.version_binds_done = 0;
  Description d{.columns = {u"OBJECTID", u"NAME"}, .tables = {u"Q_VER"}};
  std::u16string sql;
  ASSERT_EQ(build(d, &sql), 0);
  std::string text = dbtest::utf8(sql);
  EXPECT_NE(text.find(":source_common_ancestor"), std::string::npos) << text;
  DB_SDA_DEF statement;
  DB_SDA_DEF *sda = &statement;
  db_sda_init(conn(), sda);
  sda->ndfn_cols = 2;
  sda->nbind_cols = 8;
  ASSERT_EQ(db_sda_prepare_stmt(sda, sql.c_str()), 0) << text;
  int32_t id = 0;
  char16_t name[12] = {};
  ASSERT_EQ(db_sda_define_by_pos(sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(db_sda_define_by_pos(sda, 2, name, sizeof name, SQLT_STR, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(db_stream_bind_version_values(stream_, sda), 0);
  int rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  std::string rows;
  while (rc == 0 && (rc = db_sda_fetch(sda, 1)) == 0)
    rows += std::to_string(id) + ":" + dbtest::utf8(name);
  EXPECT_EQ(rc, DB_ORA_NO_DATA) << "ORA-" << db_sda_oci_error(sda).code << " "
                                << dbtest::utf8(db_sda_oci_error(sda).message);
  EXPECT_EQ(rows, "2:b2");
  db_sda_free(sda);
  stream_->state_select = nullptr;
  free(srcsub);
  free(difsub);
}

// The qualifiers of a host clause in a versioned query: "OWNER.TABLE." and
// then a bare "TABLE." become the alias, but only where they start a name;
// two versioned tables of one name in different schemas are rewritten only
// where written owner-qualified.
TEST_F(QueryTest, UserClauseQualifiersTakeTheVersionAlias) {
  DB_StateSelectTable entries[2] = {};
  entries[0].table_name = u"Q_VER";
  entries[0].registration_id = 11;
  entries[0].alias_text = u"v";
  entries[1].table_name = u"OTHER.Q_VER";
  entries[1].registration_id = 12;
  entries[1].alias_text = u"w";
  struct Case {
    const char *name;
    int tables;
    const char16_t *clause, *rewritten;
  } const cases[] = {
      {"owner-qualified", 1, u"ACCESS_U.Q_VER.NAME = 'x'", u"v.NAME = 'x'"},
      {"table-qualified, any case", 1, u"q_ver.OBJECTID > 1 AND Q_VER.NAME IS NULL",
       u"v.OBJECTID > 1 AND v.NAME IS NULL"},
      {"a longer name ending like the table stays", 1, u"XQ_VER.ID = Q_VER.ID",
       u"XQ_VER.ID = v.ID"},
      {"a qualifier behind another qualifier stays", 1, u"DB.Q_VER.ID = 1", u"DB.Q_VER.ID = 1"},
      {"two tables of one name: owner-qualified only", 2,
       u"ACCESS_U.Q_VER.ID = OTHER.Q_VER.ID AND Q_VER.ID = 1", u"v.ID = w.ID AND Q_VER.ID = 1"},
      {"literals, quoted names of other tables and comments stay", 1,
       u"Q_VER.NAME = 'Q_VER.NAME' AND \"Q_VER.X\".ID = 1 /* Q_VER.ID */ AND ACCESS_U.Q_VER.ID <> "
       u"'ACCESS_U.Q_VER.'",
       u"v.NAME = 'Q_VER.NAME' AND \"Q_VER.X\".ID = 1 /* Q_VER.ID */ AND v.ID <> "
       u"'ACCESS_U.Q_VER.'"},
      {"a quoted name is the same name", 1, u"\"Q_VER\".NAME = 'x'", u"v.NAME = 'x'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StateSelect select{};
    select.filter_type = DB_FILTER_STANDARD;
    select.tables = entries;
    select.table_count = c.tables;
    SE_WCHAR *text =
        static_cast<SE_WCHAR *>(malloc((std::char_traits<char16_t>::length(c.clause) + 1) * 2));
    std::copy(c.clause, c.clause + std::char_traits<char16_t>::length(c.clause) + 1, text);
    ASSERT_EQ(db_parse_user_clause(conn(), &text, &select, dbtest::kUser), 0);
    EXPECT_EQ(dbtest::utf8(text), dbtest::utf8(c.rewritten));
    free(text);
  }
}

// An SDO_TOPO_GEOMETRY layer's table stands under the alias "tg", which
// qualifies the select list; "0" is written as it stands.
TEST_F(QueryTest, TopologyLayerSelectsThroughItsAlias) {
  SE_LayerRecord layer = layer_of(8, DB_STORAGE_SDO_TOPO_GEOMETRY, u"Q_PARCEL", u"TOPO");
  stream_->layer = &layer;
  Description d{
      .columns = {u"NAME", u"0", u"*"}, .tables = {u"Q_PARCEL"}, .where = u"tg.NAME <> 'p1'"};
  std::u16string sql;
  ASSERT_EQ(build(d, &sql), 0);
  EXPECT_EQ(dbtest::utf8(sql),
            "SELECT  tg.NAME,  0,  tg.*  FROM  ACCESS_U.Q_PARCEL tg  WHERE (tg.NAME <> 'p1')");
  int rows = -1;
  EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
  EXPECT_EQ(rows, 2);
  // Kinds of shape are those of the geometries the topology keeps for the
  // features (the text only: Q_PARCEL has no topology column; the search
  // tests run it on a topology layer).
  Description masked{.columns = {u"NAME"}, .tables = {u"Q_PARCEL"}, .entity_mask = 0x2 | 0x40000};
  ASSERT_EQ(build(masked, &sql), 0);
  EXPECT_EQ(dbtest::utf8(sql),
            "SELECT  tg.NAME  FROM  ACCESS_U.Q_PARCEL tg  where "
            "(MOD(tg.TOPO.get_geometry().SDO_GTYPE, 100) IN (1, 5) )");
  stream_->layer = nullptr;
}

// The shape that spatial filters judge, appended when the host did not
// select it: a topology layer's as a geometry through the alias (the text
// only: the local server has no topology type).
TEST_F(QueryTest, TopologyLayerAppendsItsShapeForFilters) {
  SE_LayerRecord layer = layer_of(8, DB_STORAGE_SDO_TOPO_GEOMETRY, u"Q_PARCEL", u"TOPO");
  stream_->layer = &layer;
  stream_->query.shape_appended = 1;
  Description d{.columns = {u"NAME"}, .tables = {u"Q_PARCEL"}};
  std::u16string sql;
  ASSERT_EQ(build(d, &sql), 0);
  EXPECT_EQ(dbtest::utf8(sql),
            "SELECT  tg.NAME,  tg.TOPO.get_geometry()  FROM  ACCESS_U.Q_PARCEL tg ");
  EXPECT_EQ(stream_->one_shape_position_added, 1);
  stream_->query.shape_appended = 0;
  stream_->layer = nullptr;
}

// A keyset restricts the rows to the keyed column's values held under the
// keyset id, joined with the host's where text.
TEST_F(QueryTest, KeysetRestrictsTheRows) {
  SE_KeysetRecord keyset{};
  keyset.keyset_id = 5;
  std::u16string column = u"Q_ROWS.ID", table = u"Q_ROWS", keysets = u"ACCESS_U.Q_KEYSETS";
  std::copy(column.begin(), column.end(), keyset.key_column);
  std::copy(table.begin(), table.end(), keyset.table_name);
  conn()->keyset_table_name = keysets.data();
  // An ORDER BY of the where text closes the statement behind the keyset
  // condition.
  const struct {
    const char16_t *where;
    const char *sql;
  } cases[] = {
      {u"NAME <> 'n9'",
       "SELECT  NAME  FROM  (SELECT DISTINCT LONG_VAL FROM ACCESS_U.Q_KEYSETS WHERE keyset_id = "
       ":keyset_id) KS, "
       "ACCESS_U.Q_ROWS  WHERE (NAME <> 'n9') AND  (KS.LONG_VAL = Q_ROWS.ID) "},
      {u"NAME <> 'n9' ORDER BY NAME DESC",
       "SELECT  NAME  FROM  (SELECT DISTINCT LONG_VAL FROM ACCESS_U.Q_KEYSETS WHERE keyset_id = "
       ":keyset_id) KS, "
       "ACCESS_U.Q_ROWS  WHERE (NAME <> 'n9') AND  (KS.LONG_VAL = Q_ROWS.ID)  ORDER BY NAME DESC"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.where));
    Description d{.columns = {u"NAME"}, .tables = {u"Q_ROWS"}, .where = c.where};
    SE_QueryInfo *info = d.info();
    info->keyset = &keyset;
    ASSERT_EQ(db_set_queryinfo(stream_, info), 0);
    SE_WCHAR *text = nullptr;
    ASSERT_EQ(db_stream_make_statement(stream_, &text), 0);
    std::u16string sql(text);
    free(text);
    EXPECT_EQ(dbtest::utf8(sql), c.sql);
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
    EXPECT_EQ(rows, 1);
  }
  conn()->keyset_table_name = nullptr;
  db_set_queryinfo(stream_, Description{.columns = {u"ID"}, .tables = {u"Q_ROWS"}}.info());
}

// A keyset of a versioned table limits the rows inside the table's
// state-select clause, in both of its branches: state 1 sees rows 2, 3 and
// 4, keyset 5 holds 1, 2 and 4, and row 1 is deleted in state 1.
TEST_F(QueryTest, KeysetOfAVersionedTableLimitsItsClause) {
  dbtest::exec(conn(), u"CREATE TABLE Q_VKEYS (KEYSET_ID INTEGER, LONG_VAL INTEGER)");
  for (const char16_t *row : {u"5, 1", u"5, 2", u"5, 4", u"6, 3"})
    dbtest::exec(conn(), u"INSERT INTO Q_VKEYS VALUES (" + std::u16string(row) + u")");
  SE_KeysetRecord keyset{};
  keyset.keyset_id = 5;
  std::u16string column = u"Q_VER.OBJECTID", table = u"Q_VER", keysets = u"ACCESS_U.Q_VKEYS";
  std::copy(column.begin(), column.end(), keyset.key_column);
  std::copy(table.begin(), table.end(), keyset.table_name);
  conn()->keyset_table_name = keysets.data();
  dbtest::OneVersionedTable q_ver(u"Q_VER", 11, u"OBJECTID", u"NAME", 1, 1);
  DB_StateSelect &select = q_ver.select;
  stream_->state_select = &select;
  stream_->query.version_binds_done = 0;
  Description d{.columns = {u"OBJECTID"}, .tables = {u"Q_VER"}};
  SE_QueryInfo *info = d.info();
  info->keyset = &keyset;
  ASSERT_EQ(db_set_queryinfo(stream_, info), 0);
  SE_WCHAR *text = nullptr;
  ASSERT_EQ(db_stream_make_statement(stream_, &text), 0);
  std::string sql = dbtest::utf8(text);
  EXPECT_EQ(sql.rfind("SELECT  OBJECTID  FROM  (SELECT b.OBJECTID", 0), 0u) << sql;
  EXPECT_NE(sql.find("KS.LONG_VAL = b.OBJECTID AND"), std::string::npos) << sql;
  EXPECT_NE(sql.find("KS.LONG_VAL = a.OBJECTID AND"), std::string::npos) << sql;
  int rows = -1;
  EXPECT_EQ(run(text, &rows), 0) << sql;
  EXPECT_EQ(rows, 2);
  free(text);
  conn()->keyset_table_name = nullptr;
  stream_->state_select = nullptr;
  db_set_queryinfo(stream_, Description{.columns = {u"ID"}, .tables = {u"Q_ROWS"}}.info());
}

// An XPath filter on a versioned table read through its standard filter
// stands inside the table's state-select clause, in both branches, and
// not again in the statement: state 1 sees rows 2, 3 and 4, and the
// documents of rows 2 and 4 match.
TEST_F(QueryTest, XPathFilterOfAVersionedTableStandsInsideItsClause) {
  constexpr int32_t kColumnId = 41;
  SE_WCHAR doc[DB_QUALIFIED_NAME_UNITS];
  db_make_xmldoc_table_name(kColumnId, dbtest::kUser, doc);
  dbtest::exec(conn(),
               u"CREATE TABLE " + std::u16string(doc) + u" (QEL_XML_ID INTEGER, TAG VARCHAR2(8))");
  for (const char16_t *row : {u"2, 'keep'", u"3, 'drop'", u"4, 'keep'"})
    dbtest::exec(conn(), u"INSERT INTO " + std::u16string(doc) + u" VALUES (" + row + u")");
  DB_XmlColumnEntry column{};
  std::u16string owner = dbtest::kUser, table = u"Q_VER", name = u"OBJECTID";
  std::copy(owner.begin(), owner.end(), column.owner);
  std::copy(table.begin(), table.end(), column.table);
  std::copy(name.begin(), name.end(), column.column);
  column.column_id = kColumnId;
  DB_XmlColumnEntry *columns[] = {&column};
  std::u16string condition = u" " + std::u16string(doc) + u".TAG = 'keep'";
  SE_WCHAR *conditions[] = {condition.data()};
  int32_t data_ids[] = {0}, joined[] = {0};
  DB_XmlStreamHandle handle{};
  handle.xpath_count = 1;
  handle.xpath_columns = columns;
  handle.xpath_sql = conditions;
  handle.xpath_data_ids = data_ids;
  handle.xpath_joined = joined;
  dbtest::OneVersionedTable q_ver(u"Q_VER", 11, u"OBJECTID", u"NAME", 1, 1);
  stream_->state_select = &q_ver.select;
  stream_->query.version_binds_done = 0;
  ASSERT_EQ(
      db_set_queryinfo(stream_, Description{.columns = {u"OBJECTID"}, .tables = {u"Q_VER"}}.info()),
      0);
  stream_->xml_handle = &handle;
  SE_WCHAR *text = nullptr;
  ASSERT_EQ(db_stream_make_statement(stream_, &text), 0);
  std::string sql = dbtest::utf8(text);
  EXPECT_NE(sql.find("QEL_XML_ID = b.OBJECTID AND"), std::string::npos) << sql;
  EXPECT_NE(sql.find("QEL_XML_ID = a.OBJECTID AND"), std::string::npos) << sql;
  EXPECT_EQ(sql.find("QEL_XML_ID = v."), std::string::npos) << sql;
  int rows = -1;
  EXPECT_EQ(run(text, &rows), 0) << sql;
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(joined[0], 1);
  free(text);
  stream_->xml_handle = nullptr;
  stream_->state_select = nullptr;
  db_set_queryinfo(stream_, Description{.columns = {u"ID"}, .tables = {u"Q_ROWS"}}.info());
}

// A host query that the server refuses gives the host status of its fault;
// a parse error is recorded in the stream and logged with its SQL.
TEST_F(QueryTest, FaultyQueriesMapToHostStatuses) {
  struct Case {
    const char *name;
    Description d;
    int status;
  } cases[] = {
      {"missing table", {.columns = {u"ID"}, .tables = {u"Q_NO_SUCH"}}, SE_TABLE_NOEXIST},
      {"misspelt column", {.columns = {u"IDD"}, .tables = {u"Q_ROWS"}}, SE_ATTR_NOEXIST},
      {"syntax error",
       {.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = u"ID = = 1"},
       SE_INVALID_SQL},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string sql;
    ASSERT_EQ(build(c.d, &sql), 0);
    dbtest::LogCapture log;
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), c.status);
    if (c.status == SE_INVALID_SQL) {
      EXPECT_EQ(stream_->extended_error.status, SE_INVALID_SQL);
      EXPECT_TRUE(log.contains("Error parsing SQL statement: " + dbtest::utf8(sql)));
    }
  }
}

}  // namespace
}  // namespace querytest

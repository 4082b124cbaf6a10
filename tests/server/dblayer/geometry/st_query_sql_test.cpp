// Query text of ST_GEOMETRY columns: the WHERE-clause rewrite of area and
// length references (a table of cases), the attribute list, and both run
// for real against the server on shapes whose areas and lengths PostGIS
// computes in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "geometry_internal.h"
#include "qel_test_db.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// A reference is the column, a dot and AREA or LEN as SQL tokens, wherever
// it stands but behind a dot; a literal, a quoted name or a comment that
// spells one is text and stays as written.
TEST(StQuerySql, WhereClauseRewrite) {
  struct Case {
    const char *name;
    const char16_t *clause, *qualifier;
    bool rewritten;
    const char16_t *out;
  } const cases[] = {
      {"at the start", u"SHAPE.AREA > 100", u"PARCELS", true, u"PARCELS.SHAPE.AREA  > 100"},
      {"a leading blank", u" SHAPE.AREA > 100", u"PARCELS", true, u" PARCELS.SHAPE.AREA  > 100"},
      {"a state-select alias, in parentheses; literals keep their case",
       u"(SHAPE.LEN < 5) and name = 'abc'", u"v", true, u"(v.SHAPE.LEN  < 5) and name = 'abc'"},
      {"lower case reference", u" shape.area = 1", u"T", true, u" T.SHAPE.AREA  = 1"},
      {"after an operator, blanks around the dot", u"1+shape . area = 2", u"T", true,
       u"1+T.SHAPE.AREA  = 2"},
      {"a quoted column and attribute", u"\"SHAPE\".\"LEN\" > 1", u"T", true, u"T.SHAPE.LEN  > 1"},
      {"a longer name that begins with the attribute", u" SHAPE.LENGTH = 2", u"T", false, u""},
      {"another column", u" XSHAPE.AREA = 1 and name = 'x'", u"T", false, u""},
      {"a qualified reference", u" T.SHAPE.AREA = 1", u"T", false, u""},
      {"inside a literal", u"NOTE = 'x shape.area'", u"T", false, u""},
      {"inside a q-quoted literal", u"NOTE = q'[it's shape.len]'", u"T", false, u""},
      {"inside a quoted name", u"\"x shape.area\" = 1", u"T", false, u""},
      {"a literal beside a reference", u"NOTE = 'x shape.area' AND shape.area > 1", u"T", true,
       u"NOTE = 'x shape.area' AND T.SHAPE.AREA  > 1"},
      {"after a parameter marker", u"ID = ? AND shape.len > 1", u"T", true,
       u"ID = ? AND T.SHAPE.LEN  > 1"},
      {"both attributes", u" SHAPE.AREA > 1 OR (SHAPE.LEN > 2)", u"T", true,
       u" T.SHAPE.AREA  > 1 OR (T.SHAPE.LEN  > 2)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string out;
    EXPECT_EQ(db_stgeom_rewrite_where_clause(c.clause, c.qualifier, u"SHAPE", &out), c.rewritten);
    EXPECT_EQ(dbtest::utf8(out), dbtest::utf8(c.out));
  }
  // A marked version clause reads its own attribute columns.
  std::u16string out;
  EXPECT_TRUE(db_stgeom_rewrite_where_clause(u"shape.area > 1 AND NOTE <> 'shape.len'", u"v",
                                             u"SHAPE", &out, true));
  EXPECT_EQ(dbtest::utf8(out), "v.st_area$  > 1 AND NOTE <> 'shape.len'");
}

TEST(StQuerySql, AttributeLists) {
  std::u16string list = u"SELECT id";
  db_stgeom_add_shape_attributes(&list, u"T", u"SHAPE", 1, 0, 0);
  EXPECT_EQ(dbtest::utf8(list),
            "SELECT id 1, T.SHAPE.points, T.SHAPE.numpts, T.SHAPE.entity, T.SHAPE.minx, "
            "T.SHAPE.miny, T.SHAPE.maxx, T.SHAPE.maxy, T.rowid");
  list = u"id";
  db_stgeom_add_shape_attributes(&list, u"T", u"SHAPE", 0, 0, 1);
  EXPECT_EQ(dbtest::utf8(list),
            "id, T.SHAPE.points, T.SHAPE.numpts, T.SHAPE.entity, T.SHAPE.minx, T.SHAPE.miny, "
            "T.SHAPE.maxx, T.SHAPE.maxy");
  list = u"id";
  db_stgeom_add_shape_attributes(&list, u"V__1", u"SHAPE", 0, 1, 0);
  EXPECT_EQ(dbtest::utf8(list),
            "id,st_points,st_numpts,st_entity,st_minx,st_miny,st_maxx,st_maxy,st_minz,st_maxz,"
            "st_minm,st_maxm,st_area$,st_len$,st_rowid");
  // The versioned names stand bare whatever the qualifier and the row-id
  // flag say; the mode still writes its lead.
  list = u"id";
  db_stgeom_add_shape_attributes(&list, u"V__1", u"SHAPE", 1, 1, 1);
  EXPECT_EQ(dbtest::utf8(list),
            "id 1,st_points,st_numpts,st_entity,st_minx,st_miny,st_maxx,st_maxy,st_minz,st_maxz,"
            "st_minm,st_maxm,st_area$,st_len$,st_rowid");
}

// Polygons stored with the area and length PostGIS gives them; the
// rewritten clauses select what PostGIS selects.
class StQueryRun : public StTest {};

TEST_F(StQueryRun, RewrittenClausesSelectWhatPostgisComputes) {
  const char *const shapes[] = {
      "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0))",
      "POLYGON((0 0, 3 0, 3 2, 0 2, 0 0))",
      "POLYGON((0 0, 20 0, 0 9, 0 0))",
      "POLYGON((5 5, 6 5, 6 30, 5 30, 5 5))",
      "POLYGON((0 0, 7 0, 7 7, 0 7, 0 0), (1 1, 2 1, 2 2, 1 2, 1 1))",
  };
  db_execute_ddlsql(conn(), u"DROP TABLE parcels", 0, 2);
  repotest::exec(conn(), u"CREATE TABLE parcels (id NUMBER, shape QEL.ST_GEOMETRY)");
  std::vector<double> area, len;
  int id = 0;
  for (const char *wkt : shapes) {
    std::string g = "ST_GeomFromText('" + std::string(wkt) + "')";
    std::string row = qeltest::super_exec(
        "SELECT ST_Area(" + g + ") || ',' || ST_Perimeter(" + g + ") || ',' || ST_XMin(" + g +
        ") || ',' || ST_YMin(" + g + ") || ',' || ST_XMax(" + g + ") || ',' || ST_YMax(" + g + ")");
    area.push_back(std::stod(row));
    len.push_back(std::stod(row.substr(row.find(',') + 1)));
    repotest::exec(
        conn(),
        W("INSERT INTO parcels VALUES (" + std::to_string(++id) + ", QEL.ST_GEOMETRY(8, 5, " +
          row.substr(row.find(',', row.find(',') + 1) + 1) + ", NULL, NULL, NULL, NULL, " +
          std::to_string(area.back()) + ", " + std::to_string(len.back()) + ", 1, EMPTY_BLOB()))"));
  }
  struct Case {
    const char16_t *clause;
    bool (*keep)(double area, double len);
  } const cases[] = {
      {u" shape.area > 50", [](double a, double) { return a > 50; }},
      {u" SHAPE.LEN < 30 AND (shape.area >= 6)",
       [](double a, double l) { return l < 30 && a >= 6; }},
      {u"(SHAPE.AREA < 40) OR SHAPE.LEN > 55", [](double a, double l) { return a < 40 || l > 55; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.clause));
    std::u16string where;
    ASSERT_TRUE(db_stgeom_rewrite_where_clause(c.clause, u"PARCELS", u"SHAPE", &where));
    std::u16string select = u"SELECT id";
    db_stgeom_add_shape_attributes(&select, u"PARCELS", u"SHAPE", 0, 0, 0);
    std::string got =
        repotest::query_list(conn(), select.substr(0, select.find(u',')) + u" FROM parcels WHERE " +
                                         where + u" ORDER BY id");
    std::string want;
    for (size_t i = 0; i < area.size(); i++)
      if (c.keep(area[i], len[i])) want += (want.empty() ? "" : ",") + std::to_string(i + 1);
    EXPECT_EQ(got, want);
    // The whole attribute list selects too.
    EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM (" + select + u" FROM parcels WHERE " +
                                          where + u")"),
              std::to_string(std::count(want.begin(), want.end(), ',') + (want.empty() ? 0 : 1)));
  }
}

}  // namespace

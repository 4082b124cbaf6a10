// Stream set-up against the real server, one layer per geometry storage:
// each statement text the set-up prepares is compared with its golden
// text and then run; the set-up's refusals; the search envelope.
#include <gtest/gtest.h>

#include "db_access.h"
#include "log_capture.h"
#include "query_layer_fixture.h"

namespace querytest {
namespace {

struct SetUpCase {
  const char *name;
  std::vector<std::u16string> columns, tables;
  std::u16string where, by;
  const char16_t *sql;
  int32_t plan;
  int rows;
};

TEST_F(QueryLayerTest, StatementsOfEachStorageRunOnTheServer) {
  const SetUpCase cases[] = {
      {"binary: attributes only", {u"NAME"}, {u"Q_BIN"}, u"OBJECTID < 3", u"",
       u"SELECT  NAME  FROM  QEL.Q_BIN  WHERE (OBJECTID < 3)", 5, 2},
      {"binary: shape with attributes, ORDER BY kept last", {u"NAME", u"SHAPE"}, {u"Q_BIN"},
       u"OBJECTID < 3 ORDER BY NAME", u"",
       u"SELECT  NAME,  SHAPE,   SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points,SHAPE.rowid FROM  QEL.Q_BIN , "
       u"QEL.F301 SHAPE WHERE (OBJECTID < 3) and SHAPE.FID(+) = QEL.Q_BIN.SHAPE ORDER BY NAME",
       2, 2},
      {"binary: shape only", {u"SHAPE"}, {u"Q_BIN"}, u"", u"", u"SELECT  SHAPE  FROM  QEL.Q_BIN ", 5, 3},
      {"binary: SE_ROW_ID is the spatial column", {u"NAME", u"SE_ROW_ID"}, {u"Q_BIN"}, u"", u"",
       u"SELECT  NAME,  QEL.Q_BIN.SHAPE SE_ROW_ID  FROM  QEL.Q_BIN ", 5, 3},
      {"binary: feature attribute through the spatial column joins F<id>", {u"NAME", u"SHAPE.NUMOFPTS"},
       {u"Q_BIN"}, u"", u"",
       u"SELECT  NAME,  SHAPE.NUMOFPTS  FROM  QEL.Q_BIN , QEL.F301 SHAPE where SHAPE.FID(+) = QEL.Q_BIN.SHAPE", 5,
       3},
      {"SDO: shape selected", {u"NAME", u"SHAPE"}, {u"Q_SDO"}, u"", u"ORDER BY NAME",
       u"SELECT  NAME,  SHAPE  FROM  QEL.Q_SDO  ORDER BY NAME", 4, 3},
      {"SDO: SE_ROW_ID is the registered row-id column", {u"SE_ROW_ID", u"NAME"}, {u"Q_SDO"}, u"NAME <> 'n2'",
       u"", u"SELECT  QEL.Q_SDO.OBJECTID SE_ROW_ID,  NAME  FROM  QEL.Q_SDO  WHERE (NAME <> 'n2')", 5, 2},
      {"ST: the shape comes as its points after the row id", {u"NAME", u"SHAPE"}, {u"Q_ST"}, u"", u"",
       u"SELECT  NAME,  Q_ST.SHAPE, Q_ST.OBJECTID,  Q_ST.SHAPE.points  FROM  QEL.Q_ST Q_ST ", 2, 3},
      {"ST: pseudo columns are the shape's attributes", {u"NAME", u"AREA", u"SHAPE.LEN"}, {u"Q_ST"}, u"", u"",
       u"SELECT  NAME,  Q_ST.SHAPE.area,  Q_ST.SHAPE.len  FROM  QEL.Q_ST Q_ST ", 5, 3},
      {"ST: SE_ROW_ID is the registered row-id column", {u"Q_ST.SE_ROW_ID"}, {u"QEL.Q_ST"}, u"OBJECTID = 2",
       u"", u"SELECT  Q_ST.OBJECTID SE_ROW_ID  FROM  QEL.Q_ST Q_ST  WHERE (OBJECTID = 2)", 5, 1},
  };
  for (const SetUpCase &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    ASSERT_EQ(init(c.columns, c.tables, c.where, c.by), 0) << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(dbtest::utf8(prepared_sql()), dbtest::utf8(c.sql));
    EXPECT_EQ(stream_->query.plan, c.plan);
    int n = -1;
    EXPECT_EQ(rows(&n), 0) << dbtest::utf8(prepared_sql());
    EXPECT_EQ(n, c.rows);
  }
}

}  // namespace
}  // namespace querytest

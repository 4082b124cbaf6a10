// Tables made from column definitions over an ST_GEOMETRY column, against
// the server on the QEL instance with the ST_Geometry schema: the copy
// builder's LOB clause of the points names the column as the column list
// writes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

using TableCreateSt = StTest;

TEST_F(TableCreateSt, PointsLobClauseNamesTheColumnOfTheList) {
  if (DB_instance_dbtune_table_exists(conn()) != 0) {
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
  }
  repotest::exec(conn(), u"DELETE FROM dbtune WHERE keyword = 'ST_COPY'");
  repotest::exec(conn(),
                 u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES "
                 u"('ST_COPY', 'GEOMETRY_STORAGE', 'ST_GEOMETRY')");
  db_execute_ddlsql(conn(), u"DROP TABLE src_st", 0, DB_EXEC_PLAIN);
  db_execute_ddlsql(conn(), u"DROP TABLE copy_st", 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"CREATE TABLE src_st (id INTEGER, \"my shape\" QEL.ST_GEOMETRY)");
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  DB_COLUMN_PARAMS *params = nullptr;
  ASSERT_EQ(db_table_describe_dbmstypes(conn(), u"SRC_ST", nullptr, &count, &defs, &params), 0);
  EXPECT_EQ(db_table_create_using_dbmstypes(conn(), u"COPY_ST", count, defs, u"ST_COPY", 1, params),
            0)
      << dbtest::utf8(conn()->xerr.message);
  free(defs);
  free(params);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT column_name || ':' || data_type FROM user_tab_columns "
                                 u"WHERE table_name = 'COPY_ST' ORDER BY column_id"),
            "ID:NUMBER,my shape:ST_GEOMETRY");
  db_execute_ddlsql(conn(), u"DROP TABLE src_st", 0, DB_EXEC_PLAIN);
  db_execute_ddlsql(conn(), u"DROP TABLE copy_st", 0, DB_EXEC_PLAIN);
}

}  // namespace

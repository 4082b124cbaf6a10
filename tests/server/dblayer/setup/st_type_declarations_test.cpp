// The type-declaration checks against the server: an older schema's
// domain index and statistics types (methods and attributes of an earlier
// release) brought forward by ALTER TYPE, nothing done without the upgrade
// request, and a second run leaving the types as the first did.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_setup.h"
#include "setup_internal.h"
#include "st_family_fixture.h"

namespace setuptest {
namespace {

class StTypeSpecs : public StFamilyTest {
 protected:
  // The ST_Geometry family installed afresh, with no upgrade asked.
  void install() {
    conn()->setup_flags = 0;
    ASSERT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1);
    SE_WCHAR *message = nullptr;
    ASSERT_EQ(DB_instance_st_geometry_create(conn(), nullptr, &message), 0)
        << utf8(conn()->xerr.message);
    free(message);
  }
};

std::string members(DB_ConnectionRecord *conn) {
  return repotest::query_list(
      conn,
      u"SELECT type_name || ' ' || method_name || ' ' || count(*) FROM user_type_methods GROUP "
      u"BY type_name, method_name UNION ALL SELECT type_name || '.' || attr_name FROM "
      u"user_type_attrs WHERE type_name IN ('ST_DOMAIN_METHODS', 'ST_DOMAIN_STATS') ORDER BY 1");
}

TEST_F(StTypeSpecs, OlderDomainTypesBroughtForward) {
  install();
  if (HasFatalFailure()) return;
  // The types as an earlier release declared them, in place of the
  // install's.
  exec(conn(),
       u"CREATE OR REPLACE TYPE st_domain_methods AS OBJECT (cur NUMBER, STATIC FUNCTION "
       u"odciindexstart "
       u"(sctx IN OUT st_domain_methods, ia sys.odciindexinfo, strt NUMBER) RETURN NUMBER, "
       u"MEMBER FUNCTION odciindexfetch (nrows NUMBER, rids OUT sys.odciridlist, env "
       u"sys.odcienv) RETURN NUMBER)");
  exec(conn(),
       u"CREATE OR REPLACE TYPE st_domain_stats AS OBJECT (dummy NUMBER, STATIC FUNCTION "
       u"odcistatsselectivity (pred sys.odcipredinfo, sel OUT NUMBER) RETURN NUMBER)");
  const std::string older = members(conn());

  conn()->setup_flags = 0;
  EXPECT_EQ(db_stgeom_upgrade_type_specs(conn()), 0);
  EXPECT_EQ(members(conn()), older) << "no upgrade requested";

  conn()->setup_flags = 0x04;
  EXPECT_EQ(db_stgeom_upgrade_type_specs(conn()), 0);
  struct Case {
    const char16_t *sql;
    const char *expect;
  };
  const Case cases[] = {
      {u"SELECT count(*) FROM user_type_methods WHERE type_name = 'ST_DOMAIN_METHODS' AND "
       u"method_name = 'ODCIINDEXTRUNCATE'",
       "1"},
      {u"SELECT count(*) FROM user_type_methods WHERE type_name = 'ST_DOMAIN_STATS' AND "
       u"method_name = 'ODCISTATSSELECTIVITY'",
       "4"},
      {u"SELECT count(*) FROM user_type_attrs WHERE type_name = 'ST_DOMAIN_METHODS' AND "
       u"attr_name IN ('CUR_OWN', 'CUR_TAB', 'CUR_COL', 'CUR_GEOM', 'CUR_OP', 'CUR_MAT', "
       u"'CUR_DIST', 'CURS_SEL_CNT')",
       "8"},
      {u"SELECT count(*) FROM user_type_attrs WHERE type_name = 'ST_DOMAIN_METHODS' AND "
       u"attr_name LIKE 'GRID_'",
       "0"},
      {u"SELECT count(*) FROM user_type_versions WHERE type_name = 'ST_DOMAIN_METHODS' AND text "
       u"LIKE '%orderby varchar2%'",
       "1"},
      {u"SELECT count(*) FROM user_type_methods WHERE type_name = 'ST_GEOMETRY' AND method_name "
       u"IN ('ST_LENGTH', 'ST_MAP')",
       "2"},
      {u"SELECT count(*) FROM user_type_methods WHERE type_name = 'ST_GEOMETRY' AND method_name "
       u"= 'ST_GEOMETRY'",
       "4"},
  };
  for (const Case &c : cases) EXPECT_EQ(query(conn(), c.sql), c.expect) << utf8(c.sql);
  const std::string once = members(conn());
  conn()->setup_flags = 0x04;
  EXPECT_EQ(db_stgeom_upgrade_type_specs(conn()), 0);
  EXPECT_EQ(members(conn()), once);
  conn()->setup_flags = 0;
}

// A schema without ST_PARTITION_INDEX gets it, and the event triggers the
// repair drops are made again in that run: a dropped table's catalogue row
// goes with it.
TEST_F(StTypeSpecs, MissingPartitionIndexComesBackWithTheEventTriggers) {
  install();
  if (HasFatalFailure()) return;
  exec(conn(), u"DROP TABLE st_partition_index");
  conn()->setup_flags = 0x04;
  EXPECT_EQ(db_stgeom_upgrade_type_specs(conn()), 0);
  conn()->setup_flags = 0;
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tables WHERE table_name = "
                  u"'ST_PARTITION_INDEX'"),
            "1");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT trigger_name FROM user_triggers WHERE "
                                 u"trigger_name LIKE 'DB\\_EV\\_%' ESCAPE '\\' ORDER BY 1"),
            "DB_EV_ALTER_ST_METADATA,DB_EV_DROP_ST_METADATA,DB_EV_RENAME_ST_METADATA");
  exec(conn(), u"CREATE TABLE gone_shapes (shape ST_GEOMETRY)");
  exec(conn(),
       u"INSERT INTO st_geometry_columns (owner, table_name, column_name, geometry_type, srid) "
       u"VALUES ('QEL', 'GONE_SHAPES', 'SHAPE', 'ST_GEOMETRY', 0)");
  exec(conn(), u"DROP TABLE gone_shapes");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM st_geometry_columns WHERE table_name = "
                  u"'GONE_SHAPES'"),
            "0");
}

}  // namespace
}  // namespace setuptest

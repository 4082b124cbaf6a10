// The operator, index-type and statistics checks of an installed
// ST_Geometry schema against the server: a freshly installed family with
// its library, public synonyms and collection types, the misc step run
// twice to the same dictionary, and an older schema's operators, index
// type and bindings found and brought to the current form.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_setup.h"
#include "setup_internal.h"
#include "st_family_fixture.h"

namespace setuptest {
namespace {

using StUpgradeChecks = StFamilyTest;

void install(DB_ConnectionRecord *conn) {
  conn->setup_flags = 0;
  ASSERT_EQ(DB_instance_st_geometry_exists(conn, 1), 1) << utf8(conn->xerr.message);
  SE_WCHAR *message = nullptr;
  ASSERT_EQ(DB_instance_st_geometry_create(conn, nullptr, &message), 0)
      << utf8(conn->xerr.message) << " / " << (message ? utf8(message) : "");
  free(message);
}

// What the checks change, as the dictionary lists it.
std::string dictionary(DB_ConnectionRecord *conn) {
  return repotest::query_list(
      conn,
      u"SELECT 'op ' || operator_name || ' ' || binding# || ' ' || function_name FROM "
      u"user_opbindings UNION ALL SELECT 'it ' || operator_name || ' ' || binding# FROM "
      u"user_indextype_operators UNION ALL SELECT 'as ' || object_type || ' ' || object_name || "
      u"' ' || statstype_name FROM user_associations UNION ALL SELECT 'ty ' || type_name FROM "
      u"user_types ORDER BY 1");
}

TEST_F(StUpgradeChecks, InstalledFamilyPassesAndRunsAgain) {
  install(conn());
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_libraries WHERE library_name = 'ST_KVRLIB'"),
            "1");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT synonym_name || '=' || table_owner || '.' || table_name "
                                 u"FROM all_synonyms WHERE owner = 'PUBLIC' AND table_owner = "
                                 u"'QEL' ORDER BY 1"),
            "ALL_ST_GEOMETRY_COLUMNS=QEL.ALL_ST_GEOMETRY_COLUMNS_V,"
            "USER_ST_GEOMETRY_COLUMNS=QEL.USER_ST_GEOMETRY_COLUMNS_V,"
            "USER_ST_GEOM_INDEX=QEL.USER_ST_GEOM_INDEX_V");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_types WHERE type_name IN ('FLT_ARRAY_TAB', "
                  u"'INT_ARRAY_TAB', 'BND_ROWID_TAB', 'BLOB_ARRAY_TAB')"),
            "4");
  // A missing collection type is found and made again.
  exec(conn(), u"DROP TYPE flt_array_tab");
  EXPECT_EQ(setup::S_check_ancillary_types(conn()), 0);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_types WHERE type_name = 'FLT_ARRAY_TAB'"),
            "1");

  // The misc step on a current schema: the second run changes nothing.
  EXPECT_EQ(db_stgeom_upgrade_misc(conn()), 0);
  std::string once = dictionary(conn());
  EXPECT_EQ(db_stgeom_upgrade_misc(conn()), 0);
  EXPECT_EQ(dictionary(conn()), once);
  // The release check's own two steps find nothing to do.
  EXPECT_EQ(db_check_st_contains_operator(conn()), 0);
  EXPECT_EQ(db_disassocaite_st_domain_operators_from_stats(conn()), 0);
  EXPECT_EQ(dictionary(conn()), once);

  // Removal takes the library and the synonyms with it.
  EXPECT_EQ(DB_instance_st_geometry_remove(conn()), 0);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_libraries"), "0");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM all_synonyms WHERE table_owner = 'QEL'"), "0");
}

// An older schema: st_contains and st_distance still served by the index
// type, st_distance bound to the relation package, ST_EnvIntersects with
// its first two bindings only, no statistics associations.
TEST_F(StUpgradeChecks, OlderOperatorFormsAreFoundAndRepaired) {
  install(conn());
  const char16_t *older[] = {
      u"CREATE OR REPLACE PACKAGE st_relation_operators AS FUNCTION st_contains_f (a "
      u"ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER; FUNCTION st_distance_f (a ST_GEOMETRY, b "
      u"ST_GEOMETRY) RETURN NUMBER; END st_relation_operators;",
      u"CREATE OR REPLACE PACKAGE BODY st_relation_operators AS FUNCTION st_contains_f (a "
      u"ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER IS BEGIN RETURN 0; END st_contains_f; FUNCTION "
      u"st_distance_f (a ST_GEOMETRY, b ST_GEOMETRY) RETURN NUMBER IS BEGIN RETURN 0; END "
      u"st_distance_f; END st_relation_operators;",
      u"CREATE OPERATOR st_contains BINDING(QEL.ST_GEOMETRY,QEL.ST_GEOMETRY) RETURN NUMBER "
      u"USING QEL.st_relation_operators.st_contains_f",
      u"CREATE OPERATOR st_distance BINDING(QEL.ST_GEOMETRY,QEL.ST_GEOMETRY) RETURN NUMBER "
      u"USING QEL.st_relation_operators.st_distance_f",
      u"CREATE OPERATOR ST_EnvIntersects BINDING(QEL.ST_GEOMETRY,NUMBER,NUMBER,NUMBER,NUMBER) "
      u"RETURN NUMBER USING st_domain_operators.ST_EnvIntersects_Env_f,(QEL.ST_GEOMETRY,"
      u"QEL.ST_GEOMETRY) RETURN NUMBER USING st_domain_operators.ST_EnvIntersects_Shape_f",
      u"CREATE TYPE st_domain_methods AS OBJECT (cur NUMBER, STATIC FUNCTION odciindexstart "
      u"(sctx IN OUT st_domain_methods, strt NUMBER) RETURN NUMBER)",
      u"CREATE INDEXTYPE st_spatial_index FOR ST_EnvIntersects(QEL.ST_GEOMETRY,NUMBER,NUMBER,"
      u"NUMBER,NUMBER), ST_EnvIntersects(QEL.ST_GEOMETRY,QEL.ST_GEOMETRY), "
      u"st_contains(QEL.ST_GEOMETRY,QEL.ST_GEOMETRY), st_distance(QEL.ST_GEOMETRY,"
      u"QEL.ST_GEOMETRY) USING st_domain_methods"};
  for (const char16_t *sql : older) exec(conn(), sql);

  struct Probe {
    const char16_t *sql;
    const char *before, *after;
  };
  const Probe probes[] = {
      {u"SELECT count(*) FROM user_indextype_operators WHERE operator_name = 'ST_CONTAINS'", "1",
       "0"},
      {u"SELECT count(*) FROM user_indextype_operators WHERE operator_name = 'ST_DISTANCE'", "1",
       "0"},
      {u"SELECT count(*) FROM user_opbindings WHERE operator_name = 'ST_DISTANCE' AND "
       u"function_name LIKE '%ST_RELATION_OPERATORS%'",
       "1", "0"},
      {u"SELECT count(*) FROM user_opbindings WHERE operator_name = 'ST_ENVINTERSECTS'", "2", "4"},
      {u"SELECT count(*) FROM user_indextype_operators WHERE operator_name = 'ST_ENVINTERSECTS' "
       u"AND binding# IS NOT NULL",
       "2", "4"},
      {u"SELECT count(*) FROM user_associations WHERE statstype_name = 'ST_DOMAIN_STATS' AND "
       u"object_name IN ('ST_GEOMETRY', 'ST_SPATIAL_INDEX', 'ST_RELATION_OPERATORS')",
       "0", "3"},
  };
  for (const Probe &p : probes) EXPECT_EQ(query(conn(), p.sql), p.before) << utf8(p.sql);
  EXPECT_EQ(db_stgeom_upgrade_misc(conn()), 0);
  for (const Probe &p : probes) EXPECT_EQ(query(conn(), p.sql), p.after) << utf8(p.sql);
  // The bindings added are the operator's, callable as it is.
  EXPECT_EQ(query(conn(),
                  u"SELECT ST_EnvIntersects(QEL.ST_GEOMETRY(1, 1, 0, 0, 2, 2, NULL, NULL, NULL, "
                  u"NULL, 0, 0, 0, NULL), 1, 1, 3, 3, 'x') FROM dual"),
            "1");
  std::string once = dictionary(conn());
  EXPECT_EQ(db_stgeom_upgrade_misc(conn()), 0);
  EXPECT_EQ(dictionary(conn()), once);

  exec(conn(), u"DISASSOCIATE STATISTICS FROM INDEXTYPES st_spatial_index");
  exec(conn(), u"DROP INDEXTYPE st_spatial_index");
  exec(conn(), u"DROP TYPE st_domain_methods");
  exec(conn(), u"DROP PACKAGE st_relation_operators");
}

}  // namespace
}  // namespace setuptest

// The aggregates and event triggers of an installed ST_Geometry schema
// against the server: the aggregates made by the install from the type
// files of QELHOME/lib, run over rows of ST_GEOMETRY, and made again by the
// release check only when STGEOM_AGGR_UNION is missing; the drop trigger
// the install makes taking a dropped table's rows out of the catalogue, and
// passing over drops once the catalogue is gone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_instance_fixture.h"
#include "db_setup.h"
#include "repo_fixture.h"
#include "setup_fixture.h"
#include "setup_internal.h"
#include "st_family_fixture.h"

namespace setuptest {
namespace {

class StFeatures : public StFamilyTest {
 protected:
  void install() {
    conn()->setup_flags = 0;
    ASSERT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1) << utf8(conn()->xerr.message);
    SE_WCHAR *message = nullptr;
    ASSERT_EQ(DB_instance_st_geometry_create(conn(), nullptr, &message), 0)
        << utf8(conn()->xerr.message) << " / " << (message ? utf8(message) : "");
    free(message);
  }
  std::string aggregates() {
    return repotest::query_list(
        conn(),
        u"SELECT n FROM (SELECT type_name n FROM user_types WHERE type_name LIKE "
        u"'STGEOM\\_AGGR%' ESCAPE '\\' UNION ALL SELECT object_name FROM user_objects WHERE "
        u"object_type = 'FUNCTION' AND object_name LIKE 'ST\\_AGGR%' ESCAPE '\\') ORDER BY n");
  }
};

const char kAll[] =
    "STGEOM_AGGR_CONVEXHULL,STGEOM_AGGR_INTERSECTION,STGEOM_AGGR_UNION,ST_AGGR_CONVEXHULL,"
    "ST_AGGR_INTERSECTION,ST_AGGR_UNION";

TEST_F(StFeatures, InstallMakesTheAggregatesOverShapes) {
  install();
  EXPECT_EQ(aggregates(), kAll);
  exec(conn(), u"CREATE TABLE aggr_rows (g INTEGER, shape ST_GEOMETRY)");
  exec(conn(),
       u"INSERT INTO aggr_rows VALUES (1, st_geometry(1, 7, 0, 0, 2, 3, NULL, NULL, NULL, NULL, 0, "
       u"0, 0, NULL))");
  exec(conn(), u"INSERT INTO aggr_rows VALUES (1, NULL)");
  // One shape is every aggregate's result as it is (the hull's too); no
  // shape is none.
  for (const char16_t *fn : {u"st_aggr_union", u"st_aggr_intersection", u"st_aggr_convexhull"}) {
    std::u16string over = std::u16string(u"(SELECT ") + fn + u"(shape) a FROM aggr_rows WHERE g = ";
    EXPECT_EQ(query(conn(), u"SELECT t.a.numpts || '/' || t.a.maxy FROM " + over + u"1) t"), "7/3")
        << utf8(fn);
    EXPECT_EQ(query(conn(), u"SELECT nvl(to_char(t.a.numpts), 'none') FROM " + over + u"2) t"),
              "none")
        << utf8(fn);
  }
  exec(conn(), u"DROP TABLE aggr_rows");
}

TEST_F(StFeatures, ReleaseCheckProbesTheUnionTypeOnly) {
  install();
  // STGEOM_AGGR_UNION there: nothing is made, even with the others gone.
  exec(conn(), u"DROP FUNCTION st_aggr_intersection");
  exec(conn(), u"DROP TYPE stgeom_aggr_intersection");
  EXPECT_EQ(db_stgeom_check_features(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(aggregates().find("INTERSECTION"), std::string::npos);
  // Without it, all three are made again.
  exec(conn(), u"DROP FUNCTION st_aggr_union");
  exec(conn(), u"DROP TYPE stgeom_aggr_union");
  EXPECT_EQ(DB_instance_st_geometry_exists(conn(), 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(aggregates(), kAll);
}

TEST_F(StFeatures, DroppedTableLeavesTheCatalogue) {
  install();
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_triggers WHERE trigger_name = "
                  u"'DB_EV_DROP_ST_METADATA'"),
            "1");
  // Present: nothing is made again, and nothing fails.
  EXPECT_EQ(db_stgeom_create_event_triggers(conn(), 1), 0);
  for (const char16_t *table : {u"KEPT_SHAPES", u"GONE_SHAPES"}) {
    exec(conn(), u"CREATE TABLE " + std::u16string(table) + u" (shape ST_GEOMETRY)");
    exec(conn(),
         u"INSERT INTO st_geometry_columns (owner, table_name, column_name, geometry_type, "
         u"srid) VALUES ('QEL', '" +
             std::u16string(table) + u"', 'SHAPE', 'ST_GEOMETRY', 0)");
  }
  exec(conn(), u"DROP TABLE gone_shapes");
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT table_name FROM st_geometry_columns"),
            "KEPT_SHAPES");
  exec(conn(), u"DROP TABLE kept_shapes");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM st_geometry_columns"), "0");
}

TEST_F(StFeatures, DropTriggerPassesOverAMissingCatalogue) {
  install();
  // The catalogue's own drop fires the trigger once the table is gone;
  // neither that drop nor a later one is refused.
  exec(conn(), u"DROP VIEW user_st_geometry_columns_v");
  exec(conn(), u"DROP VIEW all_st_geometry_columns_v");
  EXPECT_EQ(exec(conn(), u"DROP TABLE st_geometry_columns CASCADE CONSTRAINTS"), 0)
      << utf8(conn()->xerr.message);
  exec(conn(), u"CREATE TABLE later_shapes (shape ST_GEOMETRY)");
  EXPECT_EQ(exec(conn(), u"DROP TABLE later_shapes"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tables WHERE table_name IN "
                  u"('ST_GEOMETRY_COLUMNS', 'LATER_SHAPES')"),
            "0");
}

}  // namespace
}  // namespace setuptest

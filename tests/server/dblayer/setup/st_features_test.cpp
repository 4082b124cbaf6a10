// The aggregates and event triggers of an installed ST_Geometry schema
// against the server: the aggregates made by the install from the type
// files of QELHOME/lib, run over rows of ST_GEOMETRY, and made again by the
// release check only when STGEOM_AGGR_UNION is missing; the drop trigger
// the install makes taking a dropped table's rows out of the catalogue, the
// rename and alter triggers moving a renamed table's or column's rows (the
// partition rows too, also after an upgrade's refresh) and
// dropping a dropped column's, all three passing over their statements
// once the catalogue is gone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_instance_fixture.h"
#include "db_registry.h"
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
  // One shape is the union's and the intersection's result as it is (the
  // hull's is its hull: the geometry tests, whose home holds the shape
  // library); no shape is none.
  for (const char16_t *fn : {u"st_aggr_union", u"st_aggr_intersection", u"st_aggr_convexhull"}) {
    std::u16string over = std::u16string(u"(SELECT ") + fn + u"(shape) a FROM aggr_rows WHERE g = ";
    if (std::u16string(fn) != u"st_aggr_convexhull") {
      EXPECT_EQ(query(conn(), u"SELECT t.a.numpts || '/' || t.a.maxy FROM " + over + u"1) t"),
                "7/3")
          << utf8(fn);
    }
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

// A table of the catalogue, its columns' rows and their index rows.
void catalogue_table(DB_ConnectionRecord *conn, const std::u16string &table,
                     std::initializer_list<const char16_t *> columns) {
  std::u16string defs = u"id INTEGER";
  for (const char16_t *c : columns) defs += u", " + std::u16string(c) + u" ST_GEOMETRY";
  exec(conn, u"CREATE TABLE " + table + u" (" + defs + u")");
  for (const char16_t *c : columns)
    for (const char16_t *catalogue : {u"st_geometry_columns", u"st_geometry_index"})
      exec(conn, u"INSERT INTO " + std::u16string(catalogue) +
                     u" (owner, table_name, column_name, srid) VALUES ('QEL', '" + table + u"', '" +
                     c + u"', 0)");
}

// The catalogue's rows as table.column, column rows then index rows.
std::string catalogue(DB_ConnectionRecord *conn) {
  return repotest::query_list(conn,
                              u"SELECT table_name || '.' || column_name FROM st_geometry_columns "
                              u"ORDER BY 1") +
         " / " +
         repotest::query_list(conn,
                              u"SELECT table_name || '.' || column_name FROM st_geometry_index "
                              u"ORDER BY 1");
}

TEST_F(StFeatures, InstallMakesTheThreeEventTriggers) {
  install();
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT trigger_name || ' ' || triggering_event FROM "
                                 u"user_triggers WHERE trigger_name LIKE 'DB\\_EV\\_%' ESCAPE "
                                 u"'\\' ORDER BY 1"),
            "DB_EV_ALTER_ST_METADATA ALTER,DB_EV_DROP_ST_METADATA DROP,DB_EV_RENAME_ST_METADATA "
            "RENAME");
}

// RENAME and ALTER TABLE ... RENAME TO move the table's rows, the index
// rows with them; another table's rows stay.
TEST_F(StFeatures, RenamedTableTakesItsCatalogueRows) {
  install();
  catalogue_table(conn(), u"MOVED_SHAPES", {u"SHAPE"});
  catalogue_table(conn(), u"STAYING_SHAPES", {u"SHAPE"});
  ASSERT_EQ(DB_table_rename(conn(), u"MOVED_SHAPES", u"MOVED_AGAIN"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(catalogue(conn()),
            "MOVED_AGAIN.SHAPE,STAYING_SHAPES.SHAPE / MOVED_AGAIN.SHAPE,STAYING_SHAPES.SHAPE");
  EXPECT_EQ(exec(conn(), u"ALTER TABLE moved_again RENAME TO moved_last"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(catalogue(conn()),
            "MOVED_LAST.SHAPE,STAYING_SHAPES.SHAPE / MOVED_LAST.SHAPE,STAYING_SHAPES.SHAPE");
  exec(conn(), u"DROP TABLE moved_last");
  exec(conn(), u"DROP TABLE staying_shapes");
  EXPECT_EQ(catalogue(conn()), " / ");
}

// The upgrade's refresh of the rename trigger keeps the partition rows
// moving with their table (they refer to its column rows).
TEST_F(StFeatures, RenameAfterTheUpgradeRefreshTakesThePartitionRows) {
  install();
  ASSERT_EQ(setup::S_upgrade_ev_triggers(conn()), 0) << utf8(conn()->xerr.message);
  catalogue_table(conn(), u"PARTED_SHAPES", {u"SHAPE"});
  exec(conn(),
       u"INSERT INTO st_partition_index (owner, table_name, column_name, partition_name) VALUES "
       u"('QEL', 'PARTED_SHAPES', 'SHAPE', 'P1')");
  ASSERT_EQ(exec(conn(), u"RENAME parted_shapes TO parted_again"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(catalogue(conn()), "PARTED_AGAIN.SHAPE / PARTED_AGAIN.SHAPE");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT table_name || '.' || partition_name FROM "
                                 u"st_partition_index"),
            "PARTED_AGAIN.P1");
  exec(conn(), u"DROP TABLE parted_again");
}

// A dropped catalogued column loses its rows (the index row with it), a
// renamed one is renamed in the catalogue (not taken for a table rename),
// and other changes of the table leave the catalogue as it was.
TEST_F(StFeatures, AlteredTableKeepsItsCatalogueInStep) {
  install();
  catalogue_table(conn(), u"ALTERED_SHAPES", {u"SHAPE", u"OTHER"});
  ASSERT_EQ(DB_table_rename_column(conn(), u"ALTERED_SHAPES", u"OTHER", u"MOVED"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(
      catalogue(conn()),
      "ALTERED_SHAPES.MOVED,ALTERED_SHAPES.SHAPE / ALTERED_SHAPES.MOVED,ALTERED_SHAPES.SHAPE");
  EXPECT_EQ(exec(conn(), u"ALTER TABLE altered_shapes MODIFY (id NUMBER(12))"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(exec(conn(), u"ALTER TABLE altered_shapes ADD (note VARCHAR2(10))"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(
      catalogue(conn()),
      "ALTERED_SHAPES.MOVED,ALTERED_SHAPES.SHAPE / ALTERED_SHAPES.MOVED,ALTERED_SHAPES.SHAPE");
  ASSERT_EQ(DB_table_drop_column(conn(), u"ALTERED_SHAPES", u"SHAPE"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(catalogue(conn()), "ALTERED_SHAPES.MOVED / ALTERED_SHAPES.MOVED");
  exec(conn(), u"DROP TABLE altered_shapes");
}

TEST_F(StFeatures, EventTriggersPassOverAMissingCatalogue) {
  install();
  // The catalogue's own drop fires the trigger once the table is gone;
  // neither that drop nor a later drop, rename or alter is refused.
  exec(conn(), u"DROP VIEW user_st_geometry_columns_v");
  exec(conn(), u"DROP VIEW all_st_geometry_columns_v");
  EXPECT_EQ(exec(conn(), u"DROP TABLE st_geometry_columns CASCADE CONSTRAINTS"), 0)
      << utf8(conn()->xerr.message);
  exec(conn(), u"CREATE TABLE later_shapes (id INTEGER, shape ST_GEOMETRY)");
  for (const char16_t *statement :
       {u"ALTER TABLE later_shapes DROP (id)", u"RENAME later_shapes TO later_again",
        u"ALTER TABLE later_again RENAME TO later_shapes"})
    EXPECT_EQ(exec(conn(), statement), 0) << utf8(statement) << ": " << utf8(conn()->xerr.message);
  EXPECT_EQ(exec(conn(), u"DROP TABLE later_shapes"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tables WHERE table_name IN "
                  u"('ST_GEOMETRY_COLUMNS', 'LATER_SHAPES')"),
            "0");
}

}  // namespace
}  // namespace setuptest

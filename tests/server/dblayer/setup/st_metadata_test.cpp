// The ST_Geometry metadata tables against the server: made in the test's
// schema with their sequences and triggers (srids from 300001, catalogued
// names upper-cased with a geom_id, coordinate-system types from their
// definitions), and a failed creation that drops what it made, and only
// that, and keeps the failing statement's error.
#include <gtest/gtest.h>

#include "db_ora_errors.h"
#include "db_setup.h"
#include "setup_fixture.h"
#include "setup_internal.h"

namespace setuptest {
namespace {

class StMetadata : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    grant_public_synonyms();
  }
  std::string st_tables() {
    return repotest::query_list(conn(),
                                u"SELECT table_name FROM user_tables WHERE table_name "
                                u"LIKE 'ST\\_%' ESCAPE '\\' ORDER BY table_name");
  }
};

TEST_F(StMetadata, TablesSequencesAndTriggersWorkTogether) {
  ASSERT_EQ(db_stgeom_create_metadata_tables(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(st_tables(),
            "ST_COORDINATE_SYSTEMS,ST_GEOMETRY_COLUMNS,ST_GEOMETRY_INDEX,ST_PARTITION_INDEX,"
            "ST_SPATIAL_REFERENCES,ST_UNITS_OF_MEASURE");
  EXPECT_EQ(utf8(conn()->st_geometry_owner), utf8(conn()->schema_owner));
  // The catalogue views' public names, and the collection types the
  // schema's packages use.
  const std::u16string synonyms =
      u"SELECT synonym_name FROM all_synonyms WHERE owner = 'PUBLIC' "
      u"AND table_owner = USER ORDER BY 1";
  EXPECT_EQ(repotest::query_list(conn(), synonyms),
            "ALL_ST_GEOMETRY_COLUMNS,USER_ST_GEOMETRY_COLUMNS,USER_ST_GEOM_INDEX");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_types WHERE type_name = 'FLT_ARRAY_TAB'"),
            "1");
  exec(conn(),
       u"INSERT INTO st_coordinate_systems (name, definition, id) VALUES ('p', "
       u"'PROJCS[\"x\"]', 1)");
  exec(conn(),
       u"INSERT INTO st_coordinate_systems (name, definition, id) VALUES ('g', "
       u"'GEOGCS[\"y\"]', 2)");
  exec(conn(),
       u"INSERT INTO st_coordinate_systems (name, definition, id) VALUES ('u', "
       u"'LOCAL_CS', 3)");
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT type FROM st_coordinate_systems ORDER BY id"),
            "PROJECTED,GEOGRAPHIC,UNSPECIFIED");
  for (int i = 0; i < 2; i++)
    exec(conn(),
         u"INSERT INTO st_spatial_references (sr_name, srid, x_offset, y_offset, xyunits, "
         u"z_offset, z_scale, m_offset, m_scale, min_x, max_x, min_y, max_y, cs_name, "
         u"cs_type, definition) VALUES ('s', 5, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 'c', "
         u"'UNSPECIFIED', 'UNKNOWN')");
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT srid FROM st_spatial_references ORDER BY srid"),
            "300001,300002")
      << "the trigger's sequence, whatever srid was given";
  exec(conn(),
       u"INSERT INTO st_geometry_columns (owner, table_name, column_name, geometry_type, "
       u"srid) VALUES ('me', 'roads', 'shape', 'st_geometry', 300001)");
  EXPECT_EQ(query(conn(),
                  u"SELECT owner || '.' || table_name || '.' || column_name || ':' || "
                  u"geometry_type || ':' || geom_id FROM st_geometry_columns"),
            "ME.ROADS.SHAPE:ST_GEOMETRY:1");
  // An index row takes the column's geom_id; an uncatalogued column is refused.
  exec(conn(),
       u"INSERT INTO st_geometry_index (owner, table_name, column_name, index_id, grid, "
       u"srid) VALUES ('me', 'roads', 'shape', 0, SP_GRID_INFO(10, 0, 0), 300001)");
  EXPECT_EQ(query(conn(), u"SELECT index_id || ':' || t.grid.grid1 FROM st_geometry_index t"),
            "1:10");
  EXPECT_NE(db_execute_ddlsql(conn(),
                              u"INSERT INTO st_geometry_index (owner, table_name, column_name, "
                              u"index_id, srid) VALUES ('me', 'rivers', 'shape', 0, 300001)",
                              0, DB_EXEC_PLAIN),
            0);
  // The drop takes the synonyms with the tables.
  EXPECT_EQ(db_stgeom_drop_metadata_tables(conn()), 0);
  EXPECT_EQ(repotest::query_list(conn(), synonyms), "");
  EXPECT_EQ(st_tables(), "");
}

TEST_F(StMetadata, FailedCreationDropsWhatItMadeAndKeepsTheError) {
  exec(conn(), u"CREATE TABLE st_geometry_columns (x INTEGER)");
  EXPECT_LT(db_stgeom_create_metadata_tables(conn()), 0);
  EXPECT_EQ(conn()->xerr.dbms_error, DB_ORA_NAME_IN_USE) << utf8(conn()->xerr.message);
  EXPECT_EQ(st_tables(), "ST_GEOMETRY_COLUMNS") << "what was there before is kept";
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_sequences WHERE sequence_name LIKE 'ST%'"),
            "0");
}

}  // namespace
}  // namespace setuptest

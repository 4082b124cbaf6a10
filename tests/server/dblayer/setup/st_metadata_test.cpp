// The ST_Geometry metadata tables against the server: made in the test's
// schema with their sequences and triggers (srids from 300001, catalogued
// names upper-cased with a geom_id, coordinate-system types from their
// definitions), the storage clauses the configuration gives, and a failed
// creation that drops what it made, and only that, and keeps the failing
// statement's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "db_ora_errors.h"
#include "db_setup.h"
#include "log_capture.h"
#include "oci_fault.h"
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
  ASSERT_EQ(db_stgeom_create_metadata_tables(conn(), nullptr), 0) << utf8(conn()->xerr.message);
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

// The tables and their keys take the clauses a read configuration gives,
// each on its own; an unread one (format below 100) gives the fixed ones.
TEST_F(StMetadata, StorageClausesComeFromTheConfiguration) {
  const std::string fixed_table = "PCTFREE 0 INITRANS 4", fixed_index = fixed_table + " NOLOGGING";
  const std::string table = "PCTFREE 7 INITRANS 9", index = "PCTFREE 3 INITRANS 8";
  const struct {
    const char *name;
    int16_t format;
    const char16_t *table, *index;
    std::string want_table, want_index;
  } cases[] = {
      {"no configuration read", 99, u"PCTFREE 7 INITRANS 9", u"PCTFREE 3 INITRANS 8", fixed_table,
       fixed_index},
      {"a table clause only", 100, u"PCTFREE 7 INITRANS 9", u"", table, fixed_index},
      {"both clauses", 100, u"PCTFREE 7 INITRANS 9", u"PCTFREE 3 INITRANS 8", table, index},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto config = std::make_unique<SYS_TAB_CONFIG>();
    config->format = c.format;
    std::u16string t = c.table, i = c.index;
    std::copy(t.begin(), t.end(), config->clause[SYS_TAB_B_STORAGE]);
    std::copy(i.begin(), i.end(), config->clause[SYS_TAB_B_INDEX_USER]);
    // A table with its key, and the partition index, which ends with the
    // index clause.
    const std::string keyed = "PRIMARY KEY(id) USING INDEX " + c.want_index + ") " + c.want_table,
                      partition = "'LOADING'))) " + c.want_index;
    ub4 keyed_before = QELOCIStmtPrepares(keyed.c_str()),
        partition_before = QELOCIStmtPrepares(partition.c_str());
    ASSERT_EQ(db_stgeom_create_metadata_tables(conn(), config.get()), 0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(QELOCIStmtPrepares(keyed.c_str()), keyed_before + 1) << keyed;
    EXPECT_EQ(QELOCIStmtPrepares(partition.c_str()), partition_before + 1) << partition;
    EXPECT_EQ(db_stgeom_drop_metadata_tables(conn()), 0);
  }
}

// The statements a creation or the drop goes on past still leave their
// failure in the log: the public synonyms an earlier install may have left
// (none here), and a drop of what is no longer there.
TEST_F(StMetadata, StatementsGoneOnPastAreLogged) {
  const std::string refused = "> Error (";
  {
    dbtest::LogCapture log;
    ASSERT_EQ(db_stgeom_create_metadata_tables(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(conn()->xerr.dbms_error, 0);
    for (const char *synonym :
         {"USER_ST_GEOMETRY_COLUMNS", "ALL_ST_GEOMETRY_COLUMNS", "USER_ST_GEOM_INDEX"})
      EXPECT_TRUE(log.contains(std::string("SQL Stmt: <DROP PUBLIC SYNONYM ") + synonym + refused))
          << synonym;
  }
  ASSERT_EQ(db_stgeom_drop_metadata_tables(conn()), 0);
  dbtest::LogCapture log;
  EXPECT_EQ(db_stgeom_drop_metadata_tables(conn()), 0);
  for (const char *drop :
       {"DROP PUBLIC SYNONYM USER_ST_GEOM_INDEX", "DROP TABLE ST_COORDINATE_SYSTEMS"})
    EXPECT_TRUE(log.contains(std::string("SQL Stmt: <") + drop + refused)) << drop;
}

TEST_F(StMetadata, FailedCreationDropsWhatItMadeAndKeepsTheError) {
  exec(conn(), u"CREATE TABLE st_geometry_columns (x INTEGER)");
  EXPECT_LT(db_stgeom_create_metadata_tables(conn(), nullptr), 0);
  EXPECT_EQ(conn()->xerr.dbms_error, DB_ORA_NAME_IN_USE) << utf8(conn()->xerr.message);
  EXPECT_EQ(st_tables(), "ST_GEOMETRY_COLUMNS") << "what was there before is kept";
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_sequences WHERE sequence_name LIKE 'ST%'"),
            "0");
}

}  // namespace
}  // namespace setuptest

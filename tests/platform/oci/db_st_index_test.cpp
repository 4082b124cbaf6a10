// The ST_GEOMETRY family's spatial index type and DBMS_SQL's cursors.
// CREATE INDEX ... INDEXTYPE IS <schema>.ST_SPATIAL_INDEX on a column of the
// schema's ST_GEOMETRY type builds a domain index over the values'
// envelopes that the dictionary lists with its parameters, writes the type
// schema's index catalogue (and catalogues the column), serves envelope
// windows, is refused where the type refuses, and takes its catalogue row
// along when dropped. DBMS_SQL runs a statement built at run time: DDL at
// PARSE, other statements at EXECUTE.
#include <gtest/gtest.h>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

class OciStIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("STI", "pw"); }
};

// The parts of a type schema the index type works with.
const char *const kTypeSchema[] = {
    "CREATE TYPE ST_GEOMETRY AS OBJECT (entity NUMBER, numpts NUMBER, minx NUMBER, miny NUMBER, "
    "maxx NUMBER, maxy NUMBER)",
    "CREATE TYPE SP_GRID_INFO AS OBJECT (grid1 NUMBER, grid2 NUMBER, grid3 NUMBER)",
    "CREATE TABLE ST_SPATIAL_REFERENCES (srid INTEGER PRIMARY KEY)",
    "INSERT INTO ST_SPATIAL_REFERENCES VALUES (7)",
    "CREATE TABLE ST_GEOMETRY_COLUMNS (owner NVARCHAR2(32), table_name NVARCHAR2(32), "
    "column_name NVARCHAR2(32), geometry_type NVARCHAR2(32), srid INTEGER)",
    "CREATE TABLE ST_GEOMETRY_INDEX (owner NVARCHAR2(32), table_name NVARCHAR2(32), column_name "
    "NVARCHAR2(32), index_id INTEGER NOT NULL, grid SP_GRID_INFO, srid INTEGER NOT NULL, "
    "index_name NVARCHAR2(30))",
    "CREATE TABLE parcels (id NUMBER, shape ST_GEOMETRY)",
    "INSERT INTO parcels VALUES (1, ST_GEOMETRY(8, 5, 0, 0, 10, 10))",
    "INSERT INTO parcels VALUES (2, ST_GEOMETRY(2, 3, 20, 20, 40, 25))",
    "INSERT INTO parcels VALUES (3, ST_GEOMETRY(1, 1, 100, 100, 100, 100))",
    "INSERT INTO parcels VALUES (4, NULL)",
    "COMMIT",
};

TEST_F(OciStIndex, BuildsCataloguesServesAndDrops) {
  Session a;
  ASSERT_EQ(a.logon("STI", "pw"), OCI_SUCCESS) << errtext(a.err);
  for (const char *sql : kTypeSchema) a.must(sql);
  a.must(
      "CREATE INDEX parcels_sidx ON parcels(shape) INDEXTYPE IS STI.ST_SPATIAL_INDEX "
      "PARAMETERS('ST_GRIDS = 10:0:30 ST_SRID = 7 ST_COMMIT_ROWS = 10000 ')");
  struct Case {
    const char *name, *sql, *result;
  } listed[] = {
      {"a domain index of the type",
       "SELECT index_type || ':' || ityp_owner || '.' || ityp_name FROM user_indexes WHERE "
       "index_name = 'PARCELS_SIDX'",
       "DOMAIN:STI.ST_SPATIAL_INDEX"},
      {"its parameters", "SELECT parameters FROM user_indexes WHERE index_name = 'PARCELS_SIDX'",
       "ST_GRIDS = 10:0:30 ST_SRID = 7 ST_COMMIT_ROWS = 10000 "},
      {"on its column",
       "SELECT column_name FROM user_ind_columns WHERE index_name = 'PARCELS_SIDX'", "SHAPE"},
      {"the catalogue row",
       "SELECT a.table_name || '.' || a.column_name || ':' || a.grid.grid1 || '/' || "
       "a.grid.grid2 || '/' || a.grid.grid3 || ':' || a.srid || ':' || a.index_name FROM "
       "st_geometry_index a",
       "PARCELS.SHAPE:10/0/30:7:PARCELS_SIDX"},
      {"the column catalogued",
       "SELECT table_name || '.' || column_name || ':' || srid FROM st_geometry_columns",
       "PARCELS.SHAPE:7"},
  };
  for (const Case &k : listed) EXPECT_EQ(a.scalar(k.sql), k.result) << k.name;

  // Envelope windows are served by the index's key.
  const std::string window =
      "SELECT string_agg(\"ID\"::text, ',' ORDER BY \"ID\") FROM \"STI\".\"PARCELS\" WHERE "
      "oci_sys.st_index_key(\"SHAPE\") OPERATOR(public.<@) oci_sys.st_window_key(5, 5, 25, 21)";
  EXPECT_EQ(qeltest::super_exec(window), "1,2");
  // Built buffered, and rebuilt so.
  const std::string options =
      "SELECT array_to_string(reloptions, ',') FROM pg_class WHERE oid = "
      "'\"STI\".\"PARCELS_SIDX\"'::regclass";
  EXPECT_EQ(qeltest::super_exec(options), "buffering=on");
  a.must("ALTER INDEX parcels_sidx REBUILD");
  EXPECT_EQ(qeltest::super_exec(window), "1,2");
  EXPECT_EQ(qeltest::super_exec(options), "buffering=on");
  // Parameters given to the domain index afterwards, by its owner's name
  // too, as the recompile pass gives them.
  for (const char *sql : {"ALTER INDEX sti.parcels_sidx PARAMETERS('validate')",
                          "ALTER INDEX \"STI\".\"PARCELS_SIDX\" PARAMETERS('validate')",
                          "ALTER INDEX parcels_sidx PARAMETERS('validate')"})
    EXPECT_EQ(a.exec(sql), OCI_SUCCESS) << sql << ": " << errtext(a.err);
  EXPECT_EQ(qeltest::super_exec(window), "1,2");

  struct Refusal {
    const char *name, *sql;
    int code;
  } refused[] = {
      {"a second index of the type on the column",
       "CREATE INDEX parcels_x ON parcels(shape) INDEXTYPE IS STI.ST_SPATIAL_INDEX "
       "PARAMETERS('ST_GRIDS = 1 ST_SRID = 7')",
       29879},
      {"a column of another type",
       "CREATE INDEX parcels_x ON parcels(id) INDEXTYPE IS STI.ST_SPATIAL_INDEX "
       "PARAMETERS('ST_GRIDS = 1 ST_SRID = 7')",
       29855},
      {"no grid sizes",
       "CREATE INDEX parcels_x ON parcels(shape) INDEXTYPE IS ST_SPATIAL_INDEX "
       "PARAMETERS('ST_SRID = 7')",
       29855},
      {"a negative grid size",
       "CREATE INDEX parcels_x ON parcels(shape) INDEXTYPE IS ST_SPATIAL_INDEX "
       "PARAMETERS('ST_GRIDS = 4:-1 ST_SRID = 7')",
       29855},
      {"a missing column",
       "CREATE INDEX parcels_x ON parcels(nothing) INDEXTYPE IS ST_SPATIAL_INDEX "
       "PARAMETERS('ST_GRIDS = 1 ST_SRID = 7')",
       904},
  };
  for (const Refusal &k : refused) {
    EXPECT_NE(a.exec(k.sql), OCI_SUCCESS) << k.name;
    EXPECT_EQ(errcode(a.err), k.code) << k.name << ": " << errtext(a.err);
  }

  // Dropped, the catalogue row goes; a srid the catalogue lacks is refused.
  a.must("DROP INDEX parcels_sidx");
  EXPECT_EQ(a.scalar("SELECT count(*) FROM st_geometry_index"), "0");
  EXPECT_NE(a.exec("CREATE INDEX parcels_sidx ON parcels(shape) INDEXTYPE IS ST_SPATIAL_INDEX "
                   "PARAMETERS('ST_GRIDS = 5 ST_SRID = 8')"),
            OCI_SUCCESS);
  EXPECT_EQ(errcode(a.err), 29855);
  a.must(
      "CREATE INDEX parcels_sidx ON parcels(shape) INDEXTYPE IS ST_SPATIAL_INDEX "
      "PARAMETERS('ST_GRIDS = 5 ST_SRID = 7')");
  EXPECT_EQ(a.scalar("SELECT a.grid.grid1 || '/' || a.grid.grid2 FROM st_geometry_index a"), "5/0");
  a.must("DROP TABLE parcels");
  EXPECT_EQ(a.scalar("SELECT count(*) FROM st_geometry_index"), "0");
}

TEST_F(OciStIndex, DbmsSqlRunsOneStatementBuiltAtRunTime) {
  Session a;
  ASSERT_EQ(a.logon("STI", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.exec("DROP TABLE dyn");
  a.must(
      "DECLARE c INTEGER; rc INTEGER; BEGIN c := dbms_sql.open_cursor; "
      "dbms_sql.parse(c, 'CREATE TABLE dyn (n NUMBER)', dbms_sql.native); "
      "rc := dbms_sql.execute(c); dbms_sql.close_cursor(c); END;");
  EXPECT_EQ(a.scalar("SELECT count(*) FROM user_tables WHERE table_name = 'DYN'"), "1")
      << "DDL runs at parse";
  a.must("INSERT INTO dyn VALUES (1)");
  a.must("INSERT INTO dyn VALUES (2)");
  a.must("CREATE TABLE dyn_out (n NUMBER)");
  a.must(
      "DECLARE c INTEGER; rc INTEGER; BEGIN c := dbms_sql.open_cursor; "
      "dbms_sql.parse(c, 'UPDATE dyn SET n = n + 10', dbms_sql.native); "
      "rc := dbms_sql.execute(c); dbms_sql.close_cursor(c); "
      "INSERT INTO dyn_out VALUES (rc); END;");
  EXPECT_EQ(a.scalar("SELECT n FROM dyn_out"), "2") << "rows processed";
  EXPECT_EQ(a.scalar("SELECT sum(n) FROM dyn"), "23");
  // A closed cursor is refused.
  EXPECT_NE(a.exec("DECLARE c INTEGER; d INTEGER; rc INTEGER; BEGIN c := dbms_sql.open_cursor; "
                   "d := c; dbms_sql.close_cursor(c); rc := dbms_sql.execute(d); END;"),
            OCI_SUCCESS);
  EXPECT_EQ(errcode(a.err), 1001) << errtext(a.err);
  a.must("DROP TABLE dyn");
  a.must("DROP TABLE dyn_out");
}

}  // namespace

// Oracle's spatial index of SDO_GEOMETRY columns: CREATE INDEX ...
// INDEXTYPE IS MDSYS.SPATIAL_INDEX builds a domain index that the
// dictionary lists with its type, column and dimensions, that the server
// uses to find the rows whose rectangle meets a window, that is rebuilt and
// dropped like any index, and that Oracle's errors refuse where Oracle does.
#include <gtest/gtest.h>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

class OciSdoIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    make_user("SDOI", "pw");
    make_user("SDOJ", "pw");
  }
};

// A rectangle (optimised form), a line, a point in SDO_POINT and a NULL.
const char *const kRows[] = {
    "INSERT INTO parcels VALUES (1, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, "
    "MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), MDSYS.SDO_ORDINATE_ARRAY(0, 0, 10, 10)))",
    "INSERT INTO parcels VALUES (2, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, "
    "MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(20, 20, 30, 25, 40, 20)))",
    "INSERT INTO parcels VALUES (3, MDSYS.SDO_GEOMETRY(2001, NULL, "
    "MDSYS.SDO_POINT_TYPE(100, 100, NULL), NULL, NULL))",
    "INSERT INTO parcels VALUES (4, NULL)",
};

// The server's plan of a query, every line (sequential scans discouraged,
// so that a usable index shows).
std::string plan_of(const std::string &query) {
  return server_plan(query, "SET LOCAL enable_seqscan = off");
}

TEST_F(OciSdoIndex, BuildsListsServesRebuildsAndDrops) {
  Session a;
  ASSERT_EQ(a.logon("SDOI", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE TABLE parcels (id NUMBER, shape MDSYS.SDO_GEOMETRY)");
  for (const char *row : kRows) a.must(row);
  a.must("COMMIT");
  a.must(
      "CREATE INDEX parcels_sidx ON parcels(shape) INDEXTYPE IS MDSYS.SPATIAL_INDEX "
      "PARAMETERS('sdo_indx_dims=3 layer_gtype=POLYGON sdo_commit_interval=1000 ')");

  struct Case {
    const char *name;
    const char *sql;
    const char *result;
  } listed[] = {
      {"a domain index of the spatial type",
       "SELECT index_type || ':' || ityp_owner || '.' || ityp_name FROM all_indexes "
       "WHERE index_name = 'PARCELS_SIDX'",
       "DOMAIN:MDSYS.SPATIAL_INDEX"},
      {"its parameters", "SELECT parameters FROM user_indexes WHERE index_name = 'PARCELS_SIDX'",
       "sdo_indx_dims=3 layer_gtype=POLYGON sdo_commit_interval=1000 "},
      {"on its column",
       "SELECT column_name FROM all_ind_columns WHERE table_owner = 'SDOI' AND "
       "table_name = 'PARCELS' AND index_name = 'PARCELS_SIDX'",
       "SHAPE"},
      {"dimensions as the parameters say",
       "SELECT sdo_index_dims FROM all_sdo_index_metadata WHERE sdo_index_owner = 'SDOI' AND "
       "sdo_index_name = (SELECT index_name FROM all_ind_columns WHERE table_owner = 'SDOI' AND "
       "table_name = 'PARCELS' AND column_name = 'SHAPE')",
       "3"},
      {"layer gtype and commit interval",
       "SELECT sdo_layer_gtype || ':' || sdo_commit_interval FROM user_sdo_index_metadata",
       "POLYGON:1000"},
      {"index info", "SELECT table_name || '.' || column_name FROM user_sdo_index_info",
       "PARCELS.SHAPE"},
  };
  for (const Case &k : listed) EXPECT_EQ(a.scalar(k.sql), k.result) << k.name;

  // The rows whose rectangle meets a window, found through the index.
  const std::string window =
      "SELECT string_agg(\"ID\"::text, ',' ORDER BY \"ID\") FROM \"SDOI\".\"PARCELS\" WHERE "
      "\"MDSYS\".oci_sdo_mbr(\"SHAPE\") OPERATOR(public.&&) public.ST_MakeEnvelope(5, 5, 25, 21)";
  EXPECT_EQ(qeltest::super_exec(window), "1,2");
  EXPECT_NE(plan_of(window).find("PARCELS_SIDX"), std::string::npos) << plan_of(window);

  // Rows written after the build are indexed too; a rebuild keeps the rows.
  a.must(
      "INSERT INTO parcels VALUES (5, MDSYS.SDO_GEOMETRY(2001, NULL, "
      "MDSYS.SDO_POINT_TYPE(6, 6, NULL), NULL, NULL))");
  a.must("COMMIT");
  a.must("ALTER INDEX parcels_sidx REBUILD");
  EXPECT_EQ(qeltest::super_exec(window), "1,2,5");

  // Oracle's refusals.
  struct Refusal {
    const char *name;
    const char *sql;
    int code;
  } refused[] = {
      {"a second spatial index on the column",
       "CREATE INDEX parcels_sidx2 ON parcels(shape) INDEXTYPE IS MDSYS.SPATIAL_INDEX", 29879},
      {"a column of another type",
       "CREATE INDEX parcels_idx ON parcels(id) INDEXTYPE IS MDSYS.SPATIAL_INDEX", 29855},
      {"a missing column",
       "CREATE INDEX parcels_idx ON parcels(nothing) INDEXTYPE IS MDSYS.SPATIAL_INDEX", 904},
      {"a missing table",
       "CREATE INDEX parcels_idx ON nowhere(shape) INDEXTYPE IS MDSYS.SPATIAL_INDEX", 942},
  };
  for (const Refusal &k : refused) {
    EXPECT_NE(a.exec(k.sql), OCI_SUCCESS) << k.name;
    EXPECT_EQ(errcode(a.err), k.code) << k.name << ": " << errtext(a.err);
  }

  // Dropped, its records go; then it can be built again.
  a.must("DROP INDEX parcels_sidx");
  EXPECT_EQ(a.scalar("SELECT count(*) FROM user_sdo_index_metadata"), "0");
  EXPECT_EQ(a.scalar("SELECT count(*) FROM all_ind_columns WHERE table_name = 'PARCELS'"), "0");
  a.must("CREATE INDEX parcels_sidx ON parcels(shape) INDEXTYPE IS MDSYS.SPATIAL_INDEX");
  EXPECT_EQ(a.scalar("SELECT sdo_index_dims FROM user_sdo_index_metadata"), "2");
  a.must("DROP TABLE parcels");
  EXPECT_EQ(qeltest::super_exec("SELECT count(*) FROM oci_sys.sdo_indexes"), "0");
}

// Another user who may only read a table cannot index it.
TEST_F(OciSdoIndex, ReadersCannotIndex) {
  Session a;
  ASSERT_EQ(a.logon("SDOI", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE TABLE owned (id NUMBER, shape MDSYS.SDO_GEOMETRY)");
  a.must("GRANT SELECT ON owned TO sdoj");
  Session b;
  ASSERT_EQ(b.logon("SDOJ", "pw"), OCI_SUCCESS) << errtext(b.err);
  EXPECT_NE(b.exec("CREATE INDEX owned_sidx ON sdoi.owned(shape) INDEXTYPE IS MDSYS.SPATIAL_INDEX"),
            OCI_SUCCESS);
  EXPECT_EQ(a.scalar("SELECT count(*) FROM user_indexes WHERE table_name = 'OWNED'"), "0");
  EXPECT_EQ(a.scalar("SELECT count(*) FROM user_sdo_index_info"), "0");
  a.must("DROP TABLE owned");
}

}  // namespace

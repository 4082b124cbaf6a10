// The spatial operators that decide (SDO_RELATE with its masks,
// SDO_ANYINTERACT, qualified and through their public synonyms) on
// geometries of every element kind, and topology geometries: a topology
// and its layer made through SDO_TOPO, features made from geometries,
// their GET_GEOMETRY() in SQL, searched with the operators, seen only by
// those who may read the feature table.
#include <gtest/gtest.h>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

class OciSdoTopology : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    make_user("TOPA", "pw");
    make_user("TOPB", "pw");
  }
};

std::string rect(int x0, int y0, int x1, int y1) {
  return "MDSYS.SDO_GEOMETRY(2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), "
         "MDSYS.SDO_ORDINATE_ARRAY(" +
         std::to_string(x0) + ", " + std::to_string(y0) + ", " + std::to_string(x1) + ", " +
         std::to_string(y1) + "))";
}

// The rows of a table of shapes in the relation of each mask with the
// window (the sum of 2^id over the rows found); the same through the
// public synonym and, for ANYINTERACT, its own operator.
TEST_F(OciSdoTopology, RelateMasksAnswerLikeTheNineIntersectionModel) {
  Session a;
  ASSERT_EQ(a.logon("TOPA", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE TABLE shapes (id NUMBER, shape MDSYS.SDO_GEOMETRY)");
  a.must("CREATE INDEX shapes_sx ON shapes (shape) INDEXTYPE IS MDSYS.SPATIAL_INDEX");
  const std::string rows[] = {
      "1, " + rect(2, 2, 4, 4),      // inside the window, boundaries apart
      "2, " + rect(0, 0, 4, 4),      // inside, sharing a corner and two sides
      "3, " + rect(10, 0, 14, 4),    // touching the window's right side
      "4, " + rect(5, 5, 15, 15),    // overlapping, boundaries crossing
      "5, " + rect(0, 0, 10, 10),    // the window itself
      "6, " + rect(20, 20, 30, 30),  // apart
      // a line from outside ending inside
      "7, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(-5, 5, 5, 5))",
      // a point on the window's boundary, and one inside
      "8, MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(10, 5, NULL), NULL, NULL)",
      "9, MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(5, 5, NULL), NULL, NULL)",
      // a polygon with a hole the window's centre falls in, around it
      "10, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1, 11, 2003, "
      "1), MDSYS.SDO_ORDINATE_ARRAY(-10, -10, 20, -10, 20, 20, -10, 20, -10, -10, -1, -1, -1, 11, "
      "11, 11, 11, -1, -1, -1))",
      "11, NULL",
  };
  for (const std::string &r : rows) a.must("INSERT INTO shapes VALUES (" + r + ")");
  const std::string window = rect(0, 0, 10, 10);
  const struct {
    const char *mask;
    long ids;
  } cases[] = {
      {"ANYINTERACT",
       (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 7) | (1 << 8) | (1 << 9)},
      {"TOUCH", (1 << 3) | (1 << 8)},
      {"INSIDE", (1 << 1) | (1 << 9)},
      {"COVEREDBY", 1 << 2},
      {"INSIDE+COVEREDBY", (1 << 1) | (1 << 2) | (1 << 9)},
      {"EQUAL", 1 << 5},
      {"CONTAINS", 0},
      {"OVERLAPBDYINTERSECT", 1 << 4},
      {"OVERLAPBDYDISJOINT", 1 << 7},
      {"overlapbdyintersect", 1 << 4},
      {"DISJOINT", (1 << 6) | (1 << 10)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mask);
    for (const char *op : {"MDSYS.SDO_RELATE", "sdo_relate"}) {
      std::string sql = std::string("SELECT NVL(SUM(POWER(2, id)), 0) FROM shapes s WHERE ") + op +
                        "(s.shape, " + window + ", 'mask=" + c.mask + "') = 'TRUE'";
      EXPECT_EQ(a.scalar(sql), std::to_string(c.ids)) << op;
    }
  }
  for (const char *op : {"SDO_ANYINTERACT", "MDSYS.SDO_ANYINTERACT"})
    EXPECT_EQ(a.scalar(std::string("SELECT NVL(SUM(POWER(2, id)), 0) FROM shapes s WHERE ") + op +
                       "(s.shape, " + window + ") = 'TRUE'"),
              a.scalar("SELECT NVL(SUM(POWER(2, id)), 0) FROM shapes s WHERE sdo_relate(s.shape, " +
                       window + ", 'mask=ANYINTERACT') = 'TRUE'"))
        << op;
  // A mask the model does not know, and a text without one, are refused.
  for (const char *params : {"mask=SIDEWAYS", "querytype=window"}) {
    EXPECT_NE(a.exec("SELECT COUNT(*) FROM shapes s WHERE sdo_relate(s.shape, " + window + ", '" +
                     params + "') = 'TRUE'"),
              OCI_SUCCESS)
        << params;
    EXPECT_EQ(errcode(a.err), 13207) << errtext(a.err);
  }
  // The table goes with its spatial index (the index tests count the
  // database's spatial indexes).
  a.must("DROP TABLE shapes");
}

// A topology made through SDO_TOPO, its layer on a table's column, and
// features made from geometries: each feature's GET_GEOMETRY() gives its
// geometry back, the operators search the layer, the metadata views list
// it; another user reads the geometries only with SELECT on the table.
TEST_F(OciSdoTopology, TopologyFeaturesKeepTheirGeometriesAndAreSearched) {
  Session a;
  ASSERT_EQ(a.logon("TOPA", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("BEGIN SDO_TOPO.CREATE_TOPOLOGY('parcels', 0.005); END;");
  // A second topology of the same name is refused.
  EXPECT_NE(a.exec("BEGIN SDO_TOPO.CREATE_TOPOLOGY('PARCELS', 0.005); END;"), OCI_SUCCESS);
  EXPECT_EQ(errcode(a.err), 13199) << errtext(a.err);
  a.must("CREATE TABLE land (id NUMBER, feature SDO_TOPO_GEOMETRY, other NUMBER)");
  // Only a column of topology geometries becomes a layer.
  EXPECT_NE(a.exec("BEGIN SDO_TOPO.ADD_TOPO_GEOMETRY_LAYER('PARCELS', 'LAND', 'OTHER', "
                   "'POLYGON'); END;"),
            OCI_SUCCESS);
  EXPECT_EQ(errcode(a.err), 13199) << errtext(a.err);
  a.must("BEGIN SDO_TOPO.ADD_TOPO_GEOMETRY_LAYER('PARCELS', 'LAND', 'FEATURE', 'POLYGON'); END;");
  const struct {
    int id;
    std::string geometry;
  } features[] = {{1, rect(0, 0, 10, 10)}, {2, rect(20, 0, 30, 10)}, {3, rect(40, 40, 50, 50)}};
  for (const auto &f : features)
    a.must("INSERT INTO land (id, feature) VALUES (" + std::to_string(f.id) +
           ", SDO_TOPO_MAP.CREATE_FEATURE('PARCELS', 'LAND', 'FEATURE', " + f.geometry + "))");
  a.must("INSERT INTO land (id) VALUES (4)");
  a.must("COMMIT");
  const std::string topology =
      a.scalar("SELECT topology_id FROM USER_SDO_TOPO_INFO WHERE topology = 'PARCELS'");
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM land l WHERE l.feature.tg_type = 3 AND "
                     "l.feature.tg_layer_id = 1 AND l.feature.topology_id = " +
                     topology),
            "3");
  EXPECT_EQ(a.scalar("SELECT table_name || '.' || column_name || ':' || tg_layer_type FROM "
                     "USER_SDO_TOPO_INFO"),
            "LAND.FEATURE:POLYGON");
  // The geometry comes back as made, through the alias and the table name.
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM land tg WHERE id = 2 AND SDO_RELATE("
                     "tg.feature.get_geometry(), " +
                     rect(20, 0, 30, 10) + ", 'mask=EQUAL') = 'TRUE'"),
            "1");
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM land WHERE land.feature.get_geometry() IS NULL"), "1");
  // The attributes of the geometry it gives, and theirs in turn.
  EXPECT_EQ(a.scalar("SELECT NVL(SUM(POWER(2, id)), 0) FROM land tg WHERE "
                     "MOD(tg.feature.get_geometry().SDO_GTYPE, 100) = 3"),
            "14");
  EXPECT_EQ(a.scalar("SELECT NVL(tg.feature.get_geometry().sdo_point.x, -1) FROM land tg WHERE "
                     "id = 3"),
            "-1");
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM land tg WHERE tg.feature.get_geometry().SDO_SRID IS "
                     "NULL"),
            "4");
  const struct {
    const char *name;
    std::string where;
    const char *ids;
  } searches[] = {
      {"anyinteract", "SDO_ANYINTERACT(tg.feature, " + rect(5, 5, 25, 6) + ") = 'TRUE'", "6"},
      {"relate touch", "SDO_RELATE(tg.feature, " + rect(10, 0, 20, 5) + ", 'mask=TOUCH') = 'TRUE'",
       "6"},
      {"filter",
       "MDSYS.SDO_FILTER(tg.feature, " + rect(45, 45, 60, 60) + ", 'querytype=window') = 'TRUE'",
       "8"},
      {"relate inside the window",
       "SDO_RELATE(tg.feature, " + rect(-1, -1, 60, 60) + ", 'mask=INSIDE') = 'TRUE'", "14"},
      {"nothing", "SDO_ANYINTERACT(tg.feature, " + rect(100, 100, 110, 110) + ") = 'TRUE'", "0"},
  };
  for (const auto &s : searches) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(a.scalar("SELECT NVL(SUM(POWER(2, id)), 0) FROM land tg WHERE " + s.where), s.ids);
  }
  // Two topology geometries compared.
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM land x, land y WHERE x.id = 1 AND SDO_ANYINTERACT("
                     "x.feature, y.feature) = 'TRUE'"),
            "1");

  // Another user reaches the features' geometries only while it may read
  // the feature table, even with a value of its own naming a feature.
  Session b;
  ASSERT_EQ(b.logon("TOPB", "pw"), OCI_SUCCESS) << errtext(b.err);
  b.must("CREATE TABLE mine (f MDSYS.SDO_TOPO_GEOMETRY)");
  b.must("INSERT INTO mine VALUES (MDSYS.SDO_TOPO_GEOMETRY(3, 1, 1, " + topology + "))");
  const std::string reached = "SELECT COUNT(*) FROM mine m WHERE m.f.get_geometry() IS NOT NULL";
  EXPECT_EQ(b.scalar(reached), "0");
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM ALL_SDO_TOPO_INFO"), "0");
  a.must("GRANT SELECT ON land TO topb");
  EXPECT_EQ(b.scalar(reached), "1");
  EXPECT_EQ(b.scalar("SELECT NVL(SUM(POWER(2, id)), 0) FROM topa.land tg WHERE "
                     "SDO_ANYINTERACT(tg.feature, " +
                     rect(0, 0, 25, 5) + ") = 'TRUE'"),
            "6");
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM ALL_SDO_TOPO_INFO WHERE owner = 'TOPA'"), "1");
  a.must("REVOKE SELECT ON land FROM topb");
  EXPECT_EQ(b.scalar(reached), "0");
  // Dropping the topology takes its features' geometries.
  a.must("BEGIN SDO_TOPO.DROP_TOPOLOGY('PARCELS'); END;");
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM land tg WHERE tg.feature.get_geometry() IS NOT NULL"),
            "0");
}

}  // namespace

// Oracle's geometry metadata as the layer modules use it: rows written
// through USER_SDO_GEOM_METADATA with a dimension array, read back per user
// and through ALL_SDO_GEOM_METADATA by those who may see the table, the
// dimension array unnested with TABLE(), the coordinate-system list, a
// package subtype that an anonymous block declares a variable with, the
// bounding rectangle of a set of geometries (SDO_AGGR_MBR) and the least
// and greatest ordinates of one geometry (SDO_GEOM).
#include <gtest/gtest.h>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

class OciSdoMetadata : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    make_user("SDOA", "pw");
    make_user("SDOB", "pw");
    make_user("SDOC", "pw");
  }
};

const char kInsertRoads[] =
    "INSERT INTO USER_SDO_GEOM_METADATA (table_name,column_name,srid,diminfo) VALUES "
    "('ROADS','SHAPE',4326,MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X',-180,180,0.5),"
    "MDSYS.SDO_DIM_ELEMENT('Y',-90,90,0.5)))";

// Each user sees and writes only its own rows through the USER_ view; the
// ALL_ view adds the rows of tables granted to the reader, never others.
TEST_F(OciSdoMetadata, RowsAreKeptPerOwnerAndShownToThoseWhoSeeTheTable) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE TABLE roads (id NUMBER, shape MDSYS.SDO_GEOMETRY)");
  a.must(kInsertRoads);
  a.must("COMMIT");
  // A second row for the same column is refused.
  EXPECT_NE(a.exec(kInsertRoads), OCI_SUCCESS);
  EXPECT_EQ(errcode(a.err), 1) << errtext(a.err);

  Session b;
  ASSERT_EQ(b.logon("SDOB", "pw"), OCI_SUCCESS) << errtext(b.err);
  Session c;
  ASSERT_EQ(c.logon("SDOC", "pw"), OCI_SUCCESS) << errtext(c.err);
  a.must("GRANT SELECT ON roads TO sdob");

  struct Case {
    const char *name;
    Session *who;
    const char *sql;
    const char *result;
  } cases[] = {
      {"owner reads its row", &a,
       "SELECT srid || ':' || column_name FROM USER_SDO_GEOM_METADATA WHERE table_name = 'ROADS'",
       "4326:SHAPE"},
      {"other user has no own row", &b, "SELECT count(*) FROM USER_SDO_GEOM_METADATA", "0"},
      {"granted reader sees it in ALL_", &b,
       "SELECT owner || '.' || table_name FROM ALL_SDO_GEOM_METADATA WHERE owner = 'SDOA'",
       "SDOA.ROADS"},
      {"ungranted reader does not", &c, "SELECT count(*) FROM ALL_SDO_GEOM_METADATA", "0"},
      {"dimension count", &a,
       "SELECT count(d.sdo_lb) FROM TABLE (SELECT diminfo FROM USER_SDO_GEOM_METADATA WHERE "
       "table_name = 'ROADS') d",
       "2"},
      {"dimension attributes by name", &a,
       "SELECT d.sdo_dimname || ':' || d.sdo_ub FROM USER_SDO_GEOM_METADATA md, "
       "table(md.diminfo) d WHERE d.sdo_lb = -90",
       "Y:90"},
  };
  for (const Case &k : cases) EXPECT_EQ(k.who->scalar(k.sql), k.result) << k.name;

  // Others cannot delete the owner's row; the owner can.
  b.must("DELETE FROM USER_SDO_GEOM_METADATA WHERE table_name = 'ROADS'");
  EXPECT_EQ(a.scalar("SELECT count(*) FROM USER_SDO_GEOM_METADATA"), "1");
  a.must("DELETE FROM USER_SDO_GEOM_METADATA WHERE table_name = 'ROADS'");
  EXPECT_EQ(a.scalar("SELECT count(*) FROM USER_SDO_GEOM_METADATA"), "0");
}

// A scalar collection still unnests to COLUMN_VALUE.
TEST_F(OciSdoMetadata, ScalarCollectionsKeepColumnValue) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  EXPECT_EQ(a.scalar("SELECT sum(t.column_value) FROM TABLE(MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 4)) t"),
            "7");
}

// The geographic systems are those whose text begins GEOGCS.
TEST_F(OciSdoMetadata, CoordinateSystemsTellGeographicFromProjected) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  const char *const sql =
      "select count(*) from MDSYS.cs_srs where srid = %d and wktext like 'GEOGCS%%'";
  char text[200];
  snprintf(text, sizeof text, sql, 4326);
  EXPECT_EQ(a.scalar(text), "1");
  snprintf(text, sizeof text, sql, 3857);
  EXPECT_EQ(a.scalar(text), "0");
}

// Oracle's coordinate reference systems are the same systems, by srid.
TEST_F(OciSdoMetadata, CoordinateReferenceSystemsListTheKnownSrids) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  const struct {
    int srid;
    const char *count;
  } cases[] = {{4326, "1"}, {3857, "1"}, {999999, "0"}};
  for (const auto &c : cases) {
    char text[200];
    snprintf(text, sizeof text, "select count(*) from MDSYS.SDO_COORD_REF_SYSTEM where srid = %d",
             c.srid);
    EXPECT_EQ(a.scalar(text), c.count) << c.srid;
  }
}

// A package subtype declares variables of other units.
TEST_F(OciSdoMetadata, PackageSubtypesDeclareVariables) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE OR REPLACE PACKAGE sdo_ids AS SUBTYPE id_t IS INTEGER; END sdo_ids;");
  a.must("CREATE TABLE sdo_out (v NUMBER)");
  a.must("DECLARE x sdoa.sdo_ids.id_t; BEGIN x := 41; INSERT INTO sdo_out VALUES (x + 1); END;");
  EXPECT_EQ(a.scalar("SELECT v FROM sdo_out"), "42");
}

// SDO_AGGR_MBR: one optimised rectangle over the group's values, 3003 with
// z when they carry it, points from SDO_POINT, NULL values skipped, NULL
// for a group without values.
TEST_F(OciSdoMetadata, AggregateBoundingRectangle) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE TABLE mbr (grp NUMBER, shape MDSYS.SDO_GEOMETRY)");
  const char *const rows[] = {
      "1, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(1, 2, 3, 4))",
      "1, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), "
      "MDSYS.SDO_ORDINATE_ARRAY(10, 20, 30, 40))",
      "1, NULL",
      "2, MDSYS.SDO_GEOMETRY(3002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(1, 2, 5, 3, 4, 6))",
      "2, MDSYS.SDO_GEOMETRY(4402, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(0, 9, 7, 100, 1, 1, 8, 200))",
      "3, MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(7, 8, NULL), NULL, NULL)",
      "3, MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(9, 1, NULL), NULL, NULL)",
      "4, NULL",
  };
  for (const char *r : rows) a.must(std::string("INSERT INTO mbr VALUES (") + r + ")");
  const struct {
    const char *name;
    int grp;
    // gtype:sum of the element info (1 + 1003 + 3):count, min, max and sum
    // of the ordinates
    const char *result;
  } cases[] = {
      {"two_dimensions", 1, "2003:1007:4,1,40,73"},
      {"z_of_three_and_four_dimensions_measures_left_out", 2, "3003:1007:6,0,9,26"},
      {"points_of_sdo_point", 3, "2003:1007:4,1,9,25"},
  };
  for (const auto &k : cases) {
    std::string g = std::to_string(k.grp);
    std::string m = "(SELECT MDSYS.SDO_AGGR_MBR(shape) m FROM mbr WHERE grp = " + g + ") x";
    std::string sql =
        "SELECT x.m.sdo_gtype || ':' || (SELECT sum(e.column_value) FROM "
        "TABLE(x.m.sdo_elem_info) e) || ':' || (SELECT count(*) || ',' || min(t.column_value) "
        "|| ',' || max(t.column_value) || ',' || sum(t.column_value) FROM "
        "TABLE(x.m.sdo_ordinates) t) FROM " +
        m;
    EXPECT_EQ(a.scalar(sql), k.result) << k.name;
  }
  EXPECT_EQ(a.scalar("SELECT count(*) FROM (SELECT MDSYS.SDO_AGGR_MBR(shape) m FROM mbr WHERE "
                     "grp = 4) x WHERE x.m IS NULL"),
            "1")
      << "a group of NULL values";
}

// SDO_TUNE.extent_of: the rectangle of a whole column named by table (with
// or without owner) and column, in two dimensions; NULL for a column
// without values; a name that is no table name is refused.
TEST_F(OciSdoMetadata, ExtentOfAColumn) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE TABLE ext (shape MDSYS.SDO_GEOMETRY)");
  a.must("CREATE TABLE ext_none (shape MDSYS.SDO_GEOMETRY)");
  a.must(
      "INSERT INTO ext VALUES (MDSYS.SDO_GEOMETRY(3002, NULL, NULL, "
      "MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(1, 2, 5, 3, 4, 6)))");
  a.must(
      "INSERT INTO ext VALUES (MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(-7, 8, "
      "NULL), NULL, NULL))");
  // gtype:count, min, max and sum of the ordinates (-7, 2, 3, 8)
  const std::string rectangle =
      "SELECT x.m.sdo_gtype || ':' || (SELECT count(*) || ',' || min(t.column_value) || ',' || "
      "max(t.column_value) || ',' || sum(t.column_value) FROM TABLE(x.m.sdo_ordinates) t) FROM "
      "(SELECT MDSYS.SDO_TUNE.extent_of(";
  EXPECT_EQ(a.scalar(rectangle + "'SDOA.EXT', 'SHAPE') m FROM DUAL) x"), "2003:4,-7,8,6");
  EXPECT_EQ(a.scalar(rectangle + "'EXT', 'SHAPE') m FROM DUAL) x"), "2003:4,-7,8,6");
  EXPECT_EQ(a.scalar("SELECT count(*) FROM (SELECT MDSYS.SDO_TUNE.extent_of('EXT_NONE', "
                     "'SHAPE') m FROM DUAL) x WHERE x.m IS NULL"),
            "1");
  EXPECT_NE(a.exec("SELECT MDSYS.SDO_TUNE.extent_of('EXT; DROP TABLE EXT', 'SHAPE') FROM DUAL"),
            OCI_SUCCESS);
  EXPECT_EQ(a.scalar("SELECT count(*) FROM ext"), "2") << "the table is still there";
}

// SDO_GEOM.SDO_MIN_MBR_ORDINATE and SDO_MAX_MBR_ORDINATE: the least and
// greatest value of one ordinate position, laid out by the gtype's
// dimensions, the point of SDO_POINT read when there are no ordinates;
// NULL for a NULL geometry and a position the gtype does not have. The
// package answers under MDSYS and under its public synonym alike.
TEST_F(OciSdoMetadata, MbrOrdinatesOfOnePosition) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE TABLE ords (id NUMBER, shape MDSYS.SDO_GEOMETRY)");
  const char *const rows[] = {
      "1, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(5, -2, 3, 4, 9, 1))",
      "2, MDSYS.SDO_GEOMETRY(3002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(1, 2, 50, 3, 4, 60))",
      "3, MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(7, 8, NULL), NULL, NULL)",
      "4, NULL",
  };
  for (const char *r : rows) a.must(std::string("INSERT INTO ords VALUES (") + r + ")");
  const struct {
    int id;
    int pos;
    const char *min, *max;  // "-" for NULL
  } cases[] = {
      {1, 1, "3", "9"},   {1, 2, "-2", "4"}, {1, 3, "-", "-"}, {2, 1, "1", "3"},
      {2, 3, "50", "60"}, {3, 1, "7", "7"},  {3, 2, "8", "8"}, {4, 1, "-", "-"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.pos));
    std::string pos = std::to_string(c.pos),
                where = " FROM ords WHERE id = " + std::to_string(c.id);
    for (const char *package : {"SDO_GEOM", "MDSYS.SDO_GEOM"}) {
      std::string p(package);
      EXPECT_EQ(a.scalar("SELECT NVL(TO_CHAR(" + p + ".SDO_MIN_MBR_ORDINATE(shape, " + pos +
                         ")), '-')" + where),
                c.min)
          << package;
      EXPECT_EQ(a.scalar("SELECT NVL(TO_CHAR(" + p + ".SDO_MAX_MBR_ORDINATE(shape, " + pos +
                         ")), '-')" + where),
                c.max)
          << package;
    }
  }
  // As an order: the row of the greatest y first.
  EXPECT_EQ(a.scalar("SELECT id FROM (SELECT id FROM ords WHERE shape IS NOT NULL ORDER BY "
                     "SDO_GEOM.SDO_MAX_MBR_ORDINATE(shape, 2) DESC, id) WHERE ROWNUM = 1"),
            "3");
  // The package is MDSYS's alone, as in Oracle: SYS holds none of it.
  EXPECT_EQ(a.exec("SELECT SYS.SDO_GEOM.SDO_MIN_MBR_ORDINATE(shape, 1) FROM ords"), OCI_ERROR);
  EXPECT_EQ(errcode(a.err), 904) << errtext(a.err);
}

// SDO_UTIL.GETNUMVERTICES and GETNUMELEM: vertices are coordinate tuples of
// the gtype's dimensions (a lone SDO_POINT is one); elements count each
// exterior element once with its holes and compound parts, and each point
// of a point cluster. NULL for a NULL geometry, under MDSYS and the public
// synonym alike, and as aggregate arguments.
TEST_F(OciSdoMetadata, VertexAndElementCounts) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE TABLE counts (id NUMBER, shape MDSYS.SDO_GEOMETRY)");
  const struct {
    int id;
    const char *geometry;
    const char *vertices, *elements;  // "-" for NULL
  } cases[] = {
      {1,
       "2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
       "MDSYS.SDO_ORDINATE_ARRAY(5, -2, 3, 4, 9, 1)",
       "3", "1"},
      {2,
       "3002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
       "MDSYS.SDO_ORDINATE_ARRAY(1, 2, 50, 3, 4, 60)",
       "2", "1"},
      {3, "2001, NULL, MDSYS.SDO_POINT_TYPE(7, 8, NULL), NULL, NULL", "1", "1"},
      {4,
       "2005, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1, 3), "
       "MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1, 2, 2)",
       "3", "3"},
      // a polygon with a hole and a second polygon
      {5,
       "2007, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3, 5, 2003, 3, 9, 1003, 3), "
       "MDSYS.SDO_ORDINATE_ARRAY(0, 0, 10, 10, 2, 2, 3, 3, 20, 20, 30, 30)",
       "6", "2"},
      // a compound line of two parts and a plain line
      {6,
       "2006, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 4, 2, 1, 2, 1, 3, 2, 2, 7, 2, 1), "
       "MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1, 2, 0, 3, 3, 4, 4)",
       "5", "2"},
  };
  for (const auto &c : cases)
    a.must("INSERT INTO counts VALUES (" + std::to_string(c.id) + ", MDSYS.SDO_GEOMETRY(" +
           c.geometry + "))");
  a.must("INSERT INTO counts VALUES (7, NULL)");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    std::string where = " FROM counts WHERE id = " + std::to_string(c.id);
    for (const char *package : {"SDO_UTIL", "MDSYS.SDO_UTIL"}) {
      std::string p(package);
      EXPECT_EQ(a.scalar("SELECT " + p + ".GETNUMVERTICES(shape)" + where), c.vertices) << p;
      EXPECT_EQ(a.scalar("SELECT " + p + ".GETNUMELEM(shape)" + where), c.elements) << p;
    }
  }
  EXPECT_EQ(a.scalar("SELECT NVL(TO_CHAR(SDO_UTIL.GETNUMVERTICES(shape)), '-') || "
                     "NVL(TO_CHAR(SDO_UTIL.GETNUMELEM(shape)), '-') FROM counts WHERE id = 7"),
            "--");
  EXPECT_EQ(a.scalar("SELECT count(c.shape) || ' ' || sum(SDO_UTIL.GETNUMVERTICES(c.shape)) || ' "
                     "' || sum(SDO_UTIL.GETNUMELEM(c.shape)) FROM counts c"),
            "6 20 10");
}

}  // namespace

// The primary filters of spatial searches: SDO_FILTER compares bounding
// rectangles (touching ones meet, a NULL geometry meets nothing), and
// <schema>.ST_EnvIntersects compares an object's envelope attributes with
// a rectangle, whichever schema the object type lives in, with or without
// its grid-order argument.
TEST_F(OciSdoMetadata, WindowFiltersCompareBoundingRectangles) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE TABLE win (id NUMBER, shape MDSYS.SDO_GEOMETRY)");
  const char *const rows[] = {
      "1, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), "
      "MDSYS.SDO_ORDINATE_ARRAY(0, 0, 10, 10))",
      "2, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(10, 10, 20, 15))",
      "3, MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(30, 30, NULL), NULL, NULL)",
      "4, NULL",
  };
  for (const char *r : rows) a.must(std::string("INSERT INTO win VALUES (") + r + ")");
  const struct {
    const char *name;
    const char *window;  // ordinates of an optimised rectangle
    const char *ids;     // the sum of 2^id over the rows found
  } cases[] = {
      {"meets the square only", "2, 2, 3, 3", "2"},
      {"touches the square's corner and the line's start", "10, 10, 10, 10", "6"},
      {"covers everything", "-100, -100, 100, 100", "14"},
      {"meets nothing", "40, 40, 50, 50", "0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string sql = std::string(
                          "SELECT NVL(SUM(POWER(2, id)), 0) FROM win WHERE "
                          "mdsys.sdo_filter(win.shape, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, "
                          "MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), MDSYS.SDO_ORDINATE_ARRAY(") +
                      c.window + ")), 'querytype=window') = 'TRUE'";
    EXPECT_EQ(a.scalar(sql), c.ids);
  }
  // A viewport rectangle of longitudes and latitudes, made a geometry of
  // the geodetic srid, filters as the rectangle itself.
  EXPECT_EQ(a.scalar("SELECT NVL(SUM(POWER(2, id)), 0) FROM win WHERE mdsys.sdo_filter(win.shape, "
                     "MDSYS.SDO_CS.VIEWPORT_TRANSFORM(MDSYS.SDO_GEOMETRY(2003, NULL, NULL, "
                     "MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), MDSYS.SDO_ORDINATE_ARRAY(12, 12, 40, "
                     "40)), 4326), "
                     "'querytype=window') = 'TRUE'"),
            "12");
  a.must("CREATE TYPE box_t AS OBJECT (minx NUMBER, miny NUMBER, maxx NUMBER, maxy NUMBER)");
  a.must("CREATE TABLE boxes (id NUMBER, shape box_t)");
  a.must("INSERT INTO boxes VALUES (1, box_t(0, 0, 10, 10))");
  a.must("INSERT INTO boxes VALUES (2, box_t(20, 20, 30, 30))");
  a.must("INSERT INTO boxes VALUES (3, NULL)");
  EXPECT_EQ(a.scalar("SELECT NVL(SUM(POWER(2, id)), 0) FROM boxes b "
                     "WHERE SDOA.ST_EnvIntersects(b.shape, 10, 10, 25, 25) = 1"),
            "6");
  EXPECT_EQ(
      a.scalar(
          "SELECT COUNT(*) FROM boxes b WHERE SDOA.ST_EnvIntersects(b.shape, 11, 11, 19, 19) = 1"),
      "0");
  // The form with the grid-order argument filters alike (a user may call
  // it as the four-rectangle one).
  EXPECT_EQ(a.scalar("SELECT NVL(SUM(POWER(2, id)), 0) FROM boxes b "
                     "WHERE SDOA.ST_EnvIntersects(b.shape, 10, 10, 25, 25, 'OrderByGrid') = 1"),
            "6");
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM boxes b "
                     "WHERE SDOA.ST_EnvIntersects(b.shape, 11, 11, 19, 19, 'OrderByGrid') = 1"),
            "0");
  // A value without points (an empty shape, its envelope all zeros) meets
  // no rectangle, also one around the origin.
  a.must(
      "CREATE TYPE shaped_t AS OBJECT (entity NUMBER, numpts NUMBER, minx NUMBER, miny NUMBER, "
      "maxx NUMBER, maxy NUMBER)");
  a.must("CREATE TABLE shaped (id NUMBER, shape shaped_t)");
  a.must("INSERT INTO shaped VALUES (1, shaped_t(1, 1, 0, 0, 0, 0))");
  a.must("INSERT INTO shaped VALUES (2, shaped_t(0, 0, 0, 0, 0, 0))");
  EXPECT_EQ(a.scalar("SELECT NVL(SUM(POWER(2, id)), 0) FROM shaped s "
                     "WHERE SDOA.ST_EnvIntersects(s.shape, -5, -5, 5, 5) = 1"),
            "2");
}

// SDO_GEOMETRY.get_wkb: the value as little-endian OGC WKB, its point or
// its elements (x and y), under MDSYS and unqualified; NULL for NULL.
TEST_F(OciSdoMetadata, GetWkbOfPointsLinesAndPolygons) {
  Session a;
  ASSERT_EQ(a.logon("SDOA", "pw"), OCI_SUCCESS) << errtext(a.err);
  a.must("CREATE TABLE wkbs (id NUMBER, shape MDSYS.SDO_GEOMETRY)");
  const struct {
    const char *value, *hex;
  } cases[] = {
      {"MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(1, 2, NULL), NULL, NULL)",
       "0101000000000000000000F03F0000000000000040"},
      {"MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
       "MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 0))",
       "01020000000200000000000000000000000000000000000000000000000000F03F0000000000000000"},
      {"MDSYS.SDO_GEOMETRY(2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), "
       "MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1))",
       nullptr},  // a rectangle: a polygon of five points
      {"NULL", "-"},
  };
  int id = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    std::string where = " FROM wkbs WHERE id = " + std::to_string(++id);
    a.must("INSERT INTO wkbs VALUES (" + std::to_string(id) + ", " + c.value + ")");
    for (const char *type : {"SDO_GEOMETRY", "MDSYS.SDO_GEOMETRY"}) {
      std::string hex =
          a.scalar(std::string("SELECT NVL(RAWTOHEX(") + type + ".get_wkb(shape)), '-')" + where);
      if (c.hex) {
        EXPECT_EQ(hex, c.hex) << type;
      } else {  // one ring of five points, its start as the server's builder picks it
        EXPECT_EQ(hex.substr(0, 26), "01030000000100000005000000") << type;
      }
    }
  }
  EXPECT_EQ(a.scalar("SELECT LENGTH(RAWTOHEX(SDO_GEOMETRY.get_wkb(shape))) FROM wkbs WHERE id = 3"),
            "186")
      << "one ring of five points: 93 bytes";
}

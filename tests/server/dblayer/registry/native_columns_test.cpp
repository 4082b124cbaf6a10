// What a native spatial column holds, against the server: the column's
// kind, the eflags, shape type, srid and dimensions of its first shape or of
// its metadata (USER_SDO_GEOM_METADATA, ST_GEOMETRY_COLUMNS), the rows that
// hold a shape, and the coordinate references of its srids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "db_geometry.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "registry_internal.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

// Widens byte by byte, which is right only for ASCII; the SQL text and numbers passed through here
// are ASCII.
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The tests share one table name, T with the spatial column G, and table() makes it anew for each
// case. The table is created without an owner but looked up as QEL.T, so the connection's schema
// has to be QEL.
class NativeColumns : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    // A skip or fatal failure inside the base SetUp returns only from that function, so it has to
    // be asked about here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Catalogue rows are keyed by table and column name, not by the table's life. A row left for
    // T.G would answer for a column that a test means to be uncatalogued.
    repotest::exec(conn(), u"DELETE FROM st_geometry_columns");
    repotest::exec(conn(), u"DELETE FROM user_sdo_geom_metadata");
    // The ST shapes below need the srid of an existing reference. The insert names no srid, so the
    // tests read it back with MIN or MAX instead of assuming a number.
    if (dbtest::query_int(conn(), u"SELECT COUNT(*) FROM st_spatial_references") == 0)
      repotest::exec(conn(),
                     u"INSERT INTO st_spatial_references (sr_name, x_offset, y_offset, "
                     u"xyunits, z_offset, z_scale, m_offset, m_scale, min_x, max_x, "
                     u"min_y, max_y, cs_name, cs_type, definition, cs_id) VALUES ('s', 0, "
                     u"0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 'c', 'UNSPECIFIED', 'UNKNOWN', 0)");
  }
  // A fresh table t(id, g <type>) with the rows given.
  void table(const std::u16string &type, std::initializer_list<const char16_t *> rows) {
    // The result is not looked at: the first call may find no T to drop.
    db_execute_ddlsql(conn(), u"DROP TABLE t", 0, 2);
    repotest::exec(conn(), u"CREATE TABLE t (id NUMBER, g " + type + u")");
    int id = 0;
    // Each row is a SQL expression pasted in as it stands, not a bound value; ids count from 1, so
    // the second row starts "VALUES (2, ".
    for (const char16_t *r : rows)
      repotest::exec(conn(),
                     u"INSERT INTO t VALUES (" + W(std::to_string(++id)) + u", " + r + u")");
  }
  // An srid of 0 is stored as NULL. The names are upper case because they are plain strings here,
  // while the unquoted t and g of CREATE TABLE are folded to T and G by Oracle.
  void metadata(const std::u16string &dims, int32_t srid = 0) {
    repotest::exec(conn(),
                   u"INSERT INTO user_sdo_geom_metadata (table_name, column_name, "
                   u"diminfo, srid) VALUES ('T', 'G', MDSYS.SDO_DIM_ARRAY(" +
                       dims + u"), " + (srid ? W(std::to_string(srid)) : u"NULL") + u")");
  }
};

// There is no comma at the end: a third dimension is appended with its own ", ".
const char16_t kXY[] =
    u"MDSYS.SDO_DIM_ELEMENT('X', 0, 100, 0.001), "
    u"MDSYS.SDO_DIM_ELEMENT('Y', 0, 100, 0.001)";

// The last digit of the gtype picks the element: 3 gives a polygon's outer ring (1003, 1), 1 a
// point (1, 1), the others a line (2, 1). The remainder keeps its sign in C++, so -2003 gives -3
// and is written with the line's element. The srid is text so that NULL can be passed.
std::u16string S_sdo(int gtype, const char *ordinates, const char *srid = "NULL") {
  std::string s = "MDSYS.SDO_GEOMETRY(" + std::to_string(gtype) + ", " + srid +
                  ", NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, " +
                  (gtype % 10 == 3   ? "1003, 1"
                   : gtype % 10 == 1 ? "1, 1"
                                     : "2, 1") +
                  "), MDSYS.SDO_ORDINATE_ARRAY(" + ordinates + "))";
  return W(s);
}

// Each case rebuilds T, replaces its metadata and then asks the separate lookups about the same
// column. A stored shape answers first: the point with srid 4326 reports it although its metadata
// row has a NULL srid. Without rows the metadata answers.
TEST_F(NativeColumns, SdoColumnsGiveEflagsShapeTypeAndSrid) {
  struct Case {
    const char *name;
    std::u16string value;  // empty: no row
    std::u16string third;  // third metadata dimension, empty: two
    int32_t eflags;        // -1: the call writes nothing
    int32_t shape, srid, flags;
    const char *extent;  // "minx,miny,maxx,maxy/minz,minm,maxz,maxm" of the values
  } const cases[] = {
      {"a 2D line", S_sdo(2002, "0, 0, 5, 5"), u"", 0x1 | 0x40004, 2, -999, 0, "0,0,5,5/e,e,E,E"},
      {"a point with srid", S_sdo(2001, "1, 2", "4326"), u"", 0x1 | 0x2, 1, 4326, 0,
       "1,2,1,2/e,e,E,E"},
      {"an area", S_sdo(2003, "0,0, 4,0, 4,4, 0,4, 0,0"), u"", 0x1 | 0x40010, 8, -999, 0,
       "0,0,4,4/e,e,E,E"},
      {"a line measured by its metadata", S_sdo(3002, "0,0,1, 5,5,2"),
       u"MDSYS.SDO_DIM_ELEMENT('M', 0, 10, 0.001)", 0x80000 | 0x40004 | 0x1, 2, -999, 0x80000,
       "0,0,5,5/e,1,E,2"},
      // The aggregate rectangle of 4-dimensional values carries z only: the
      // measures' whole range.
      {"a 4D line", S_sdo(4002, "0,0,1,1, 5,5,2,2"), u"", 0x90000 | 0x40004 | 0x1, 2, -999, 0x90000,
       "0,0,5,5/1,0,2,2.14748e+09"},
      {"empty, third dimension M", u"", u"MDSYS.SDO_DIM_ELEMENT('M', 0, 10, 0.001)", 0x80001, 0,
       -999, 0x80000, "e,e,E,E/e,e,E,E"},
      {"empty, third dimension Z", u"", u"MDSYS.SDO_DIM_ELEMENT('Z', 0, 10, 0.001)", 0x10001, 0,
       -999, 0x10000, "e,e,E,E/e,e,E,E"},
      {"empty without metadata", u"", u"-", -1, 0, -998, 0, nullptr},
      // No shape has a negative gtype: its type digit is no shape kind's.
      {"a negative gtype", S_sdo(-2003, "0,0, 4,0, 4,4, 0,4, 0,0"), u"", 0x1 | 0x40000, 0, -999, 0,
       nullptr},
  };
  // The extent and range as text: the empty values as "e" and "E".
  auto text = [](const double *v) {
    // Exact comparison works because untouched bounds still hold the very literals they were set
    // to. Other numbers keep six significant digits, so 2147483647 reads as 2.14748e+09.
    std::string out;
    for (int i = 0; i < 4; i++) {
      char one[32];
      snprintf(one, sizeof one, "%g", v[i]);
      out += (i ? "," : "") + std::string(v[i] == 9.999e35 ? "e" : v[i] == -9.999e35 ? "E" : one);
    }
    return out;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value.empty())
      table(u"MDSYS.SDO_GEOMETRY", {});
    else
      table(u"MDSYS.SDO_GEOMETRY", {c.value.c_str()});
    // Without this the case "empty without metadata" would find the row of the case before it,
    // with its Z dimension, and get flags where none are expected.
    repotest::exec(conn(), u"DELETE FROM user_sdo_geom_metadata");
    // A third of "-" writes no metadata row at all, while an empty one writes a row with X and Y
    // only.
    if (c.third != u"-") metadata(kXY + (c.third.empty() ? u"" : u", " + c.third));
    int32_t kind = 0;
    ASSERT_EQ(db_table_get_native_spatial_data_type(conn(), u"QEL", u"T", u"G", &kind), 0);
    // The same 4 is handed to the row count below as the column's kind; ST_GEOMETRY columns give
    // 3.
    EXPECT_EQ(kind, 4);
    int32_t eflags = -1;
    EXPECT_EQ(db_table_get_sdo_eflags(conn(), u"QEL", u"T", u"G", &eflags), 0);
    EXPECT_EQ(eflags, c.eflags);
    int32_t shape = 0, srid = 0, flags = 0;
    EXPECT_EQ(db_table_get_sdo_gtype_and_srid(conn(), u"QEL", u"T", u"G", &shape, &srid, &flags),
              0);
    EXPECT_EQ(shape, c.shape);
    // -999 stands for a NULL srid in the shape or the metadata, -998 for a column with neither a
    // shape nor metadata to ask.
    EXPECT_EQ(srid, c.srid);
    EXPECT_EQ(flags, c.flags);
    int32_t rows = -1;
    EXPECT_EQ(db_table_get_rcount_for_gcolumn(conn(), u"QEL.T", u"G", 4, &rows), 0);
    EXPECT_EQ(rows, c.value.empty() ? 0 : 1);
    if (!c.extent) continue;
    // The bounds start inverted, minimum above maximum, so a dimension without values stays
    // recognisable. For the line measured by its metadata, zm comes back as "e,1,E,2": z
    // untouched, measures from 1 to 2.
    double extent[4] = {9.999e35, 9.999e35, -9.999e35, -9.999e35}, zm[4];
    std::copy(extent, extent + 4, zm);
    EXPECT_EQ(db_sdo_get_spatial_extent(conn(), u"QEL", u"T", u"G", extent, zm), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(text(extent) + "/" + text(zm), c.extent);
  }
}

TEST_F(NativeColumns, StColumnsGiveEflagsFromTheirFirstShapeOrTheirCatalogue) {
  int32_t srid = dbtest::query_int(conn(), u"SELECT MIN(srid) FROM st_spatial_references");
  // One value serves as both minimum and maximum of z, and another likewise of the measures;
  // "NULL" leaves that dimension out. The point data is an empty blob, so the expected flags have
  // to come from the attributes and not from coordinates.
  auto st = [&](int entity, int numpts, const char *minz, const char *minm) {
    return W("QEL.ST_GEOMETRY(" + std::to_string(entity) + ", " + std::to_string(numpts) +
             ", 0, 0, 10, 10, " + minz + ", " + minz + ", " + minm + ", " + minm + ", 1, 1, " +
             std::to_string(srid) + ", EMPTY_BLOB())");
  };
  struct Case {
    const char *name;
    std::u16string value;
    int32_t properties;  // catalogued, 0: not
    int32_t eflags, status, entity;
  } const cases[] = {
      {"a multipart area with z", st(264, 5, "1", "NULL"), 0, 0x50011, 0, 264},
      {"a point with measures", st(1, 1, "NULL", "2"), 0, 0xC0003, 0, 1},
      {"a simple line", st(4, 2, "NULL", "NULL"), 0, 0x40009, 0, 4},
      {"an entity of no kind", st(3, 2, "NULL", "NULL"), 0, 0x1, SE_SHAPE_FLAGS_CONFLICT, 3},
      {"empty, catalogued with z and measures", u"", 1004, 0x90001, 0, 0},
      {"only nil shapes, catalogued with z", st(0, 0, "NULL", "NULL"), 1003, 0x10001, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value.empty())
      table(u"QEL.ST_GEOMETRY", {});
    else
      table(u"QEL.ST_GEOMETRY", {c.value.c_str()});
    // A row registered by an earlier case would still name T.G and could answer for this one.
    repotest::exec(conn(), u"DELETE FROM st_geometry_columns");
    if (c.properties) {
      ASSERT_EQ(db_stgeom_register_column(conn(), u"QEL", u"T", u"G", srid, c.properties), 0);
    }
    int32_t kind = 0;
    ASSERT_EQ(db_table_get_native_spatial_data_type(conn(), u"QEL", u"T", u"G", &kind), 0);
    EXPECT_EQ(kind, 3);
    int32_t eflags = 0;
    // The flags are compared on failure too: entity 3 returns a conflict, yet the variable goes
    // from 0 to 0x1, so the call writes its output before it reports the error.
    EXPECT_EQ(db_table_get_st_geom_eflags(conn(), u"QEL", u"T", u"G", &eflags), c.status);
    EXPECT_EQ(eflags, c.eflags);
    // Starts at -1 because 0 is itself an expected answer, for an empty column and for one holding
    // only nil shapes.
    int32_t entity = -1, got = 0, props = 0;
    EXPECT_EQ(db_table_get_st_entity_and_srid(conn(), u"QEL", u"T", u"G", &entity, &got, &props),
              0);
    EXPECT_EQ(entity, c.entity);
    EXPECT_EQ(got, srid);
    int32_t rows = -1;
    EXPECT_EQ(db_table_get_rcount_for_gcolumn(conn(), u"QEL.T", u"G", 3, &rows), 0);
    EXPECT_EQ(rows, c.value.empty() || c.entity == 0 ? 0 : 1) << "nil shapes are not counted";
  }
  // Nothing stored and nothing catalogued: no srid.
  table(u"QEL.ST_GEOMETRY", {});
  repotest::exec(conn(), u"DELETE FROM st_geometry_columns");
  int32_t entity = 0, got = 0, props = 0;
  EXPECT_EQ(db_table_get_st_entity_and_srid(conn(), u"QEL", u"T", u"G", &entity, &got, &props), 0);
  // The same value an SDO column gives without shape and metadata, distinct from the -999 of a
  // NULL srid.
  EXPECT_EQ(got, -998);
}

// The type has to match exactly: SDO_POINT_TYPE belongs to MDSYS as SDO_GEOMETRY does and is
// refused all the same.
TEST_F(NativeColumns, OtherColumnTypesAreNoNativeSpatialColumn) {
  for (const char16_t *type : {u"NUMBER", u"MDSYS.SDO_POINT_TYPE", u"VARCHAR2(10)"}) {
    SCOPED_TRACE(dbtest::utf8(type));
    table(type, {});
    // Starts at 9 to show that a refused type sets the kind to 0 and does not merely leave it
    // alone.
    int32_t kind = 9;
    EXPECT_EQ(db_table_get_native_spatial_data_type(conn(), u"QEL", u"T", u"G", &kind),
              SE_INVALID_STORAGE_TYPE);
    EXPECT_EQ(kind, 0);
  }
  int32_t kind = 0;
  EXPECT_EQ(db_table_get_native_spatial_data_type(conn(), u"QEL", u"NO_SUCH", u"G", &kind),
            SE_TABLE_NOEXIST);
  // A name with a quote in it is answered as a bad parameter, not as a table that does not exist.
  EXPECT_EQ(db_table_get_native_spatial_data_type(conn(), u"QEL", u"T\"x", u"G", &kind),
            SE_INVALID_PARAM_VALUE);
  // T exists at this point, left by the loop above, so the refusal is of kind 7, which is neither
  // 3 nor 4.
  int32_t rows = 0;
  EXPECT_EQ(db_table_get_rcount_for_gcolumn(conn(), u"QEL.T", u"G", 7, &rows),
            SE_INVALID_STORAGE_TYPE);
  EXPECT_EQ(db_table_get_rcount_for_gcolumn(conn(), u"T; DROP TABLE T", u"G", 4, &rows),
            SE_INVALID_PARAM_VALUE);
}

TEST_F(NativeColumns, CoordinateReferencesOfNativeSrids) {
  // One record is refilled by every lookup below, so each check has to follow its own call before
  // the next one overwrites the values.
  KvrCoordRefRecord *c = coordref(0, nullptr);
  // An Oracle srid with a well-known code.
  ASSERT_EQ(db_get_coordref_from_sdo_srid(conn(), 4326, c), 0);
  EXPECT_EQ(c->srid, 4326);
  // Has to stop the test on null, since the next line builds a std::string from the pointer.
  ASSERT_NE(c->description, nullptr);
  EXPECT_NE(std::string(c->description).find("GEOGCS"), std::string::npos) << c->description;
  // No srid: the unknown system.
  ASSERT_EQ(db_get_coordref_from_sdo_srid(conn(), -999, c), 0);
  EXPECT_EQ(c->srid, -999);
  EXPECT_STREQ(c->description, "UNKNOWN");
  // An Oracle srid nobody knows.
  EXPECT_EQ(db_get_coordref_from_sdo_srid(conn(), 987654, c), SE_NO_AUTHORITY_SRID);

  // An ST srid: offsets and units of its row.
  repotest::exec(conn(),
                 u"INSERT INTO st_spatial_references (sr_name, x_offset, y_offset, "
                 u"xyunits, z_offset, z_scale, m_offset, m_scale, min_x, max_x, min_y, "
                 u"max_y, cs_name, cs_type, definition, cs_id) VALUES ('r', -50, -60, 500, "
                 u"-1, 10, -2, 20, 0, 1, 0, 1, 'c', 'UNSPECIFIED', 'UNKNOWN', 0)");
  // Takes the highest srid to be that of the row just inserted, which needs srids handed out in
  // ascending order.
  int32_t st = dbtest::query_int(conn(), u"SELECT MAX(srid) FROM st_spatial_references");
  ASSERT_EQ(db_get_coordref_from_st_srid(conn(), st, c), 0);
  EXPECT_EQ(c->srid, st);
  // The row's offsets and units all differ from one another, so a value read from the wrong column
  // would show.
  EXPECT_EQ(c->falsex, -50);
  EXPECT_EQ(c->falsey, -60);
  EXPECT_EQ(c->xyunits, 500);
  EXPECT_EQ(c->zunits, 10);
  EXPECT_EQ(c->munits, 20);
  EXPECT_STREQ(c->description, "UNKNOWN");
  // An unknown ST srid has its own status, unlike the unknown Oracle srid above.
  EXPECT_EQ(db_get_coordref_from_st_srid(conn(), 987654, c), SE_SPATIALREF_NOEXIST);

  // A column: its catalogued srid, else the srid of its data.
  table(u"QEL.ST_GEOMETRY", {W("QEL.ST_GEOMETRY(1, 1, 0, 0, 0, 0, NULL, NULL, NULL, NULL, 0, 0, " +
                               std::to_string(st) + ", EMPTY_BLOB())")
                                 .c_str()});
  // The record still holds this srid from the lookup above; without the reset the check after the
  // call would pass even if nothing were written.
  c->srid = 0;
  // The names are given in lower case and still find QEL.T. SetUp emptied ST_GEOMETRY_COLUMNS and
  // nothing here registers the column, so the srid comes from the stored shape.
  ASSERT_EQ(DB_table_get_coordref(conn(), u"qel", u"t", u"g", nullptr, c), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(c->srid, st);
  EXPECT_EQ(c->xyunits, 500);
  table(u"MDSYS.SDO_GEOMETRY", {});
  // The other source: the table has no rows, so 4326 can come only from this metadata row.
  metadata(kXY, 4326);
  ASSERT_EQ(DB_table_get_coordref(conn(), u"QEL", u"T", u"G", nullptr, c), 0);
  EXPECT_EQ(c->srid, 4326);
}

}  // namespace

// Shape type, srid, extents and coordinate kind of native spatial columns
// and of a free select's spatial column, against the server, on a fixture
// of each entity.
#include <gtest/gtest.h>

#include <string>

#include "db_geometry.h"
#include "db_registry.h"
#include "hostile_text.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

// Widens byte by byte, so it holds for ASCII only, which is all the generated SQL contains.
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }
// Bound of an extent that nothing has filled: the minimums read kE and the maximums -kE, an
// inverted box that no real shape produces.
constexpr double kE = 9.999e35;

// Gives each test empty tables: s with one SDO column, p with two ST columns so that a select can
// name more than one.
class NativeShapeType : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so without this
    // check the statements below would still run.
    if (IsSkipped() || HasFatalFailure()) return;
    // The first test expects no metadata row for S.G at its start and later inserts one, so a row
    // left from an earlier run would break it.
    repotest::exec(conn(), u"DELETE FROM st_geometry_columns");
    repotest::exec(conn(), u"DELETE FROM user_sdo_geom_metadata");
    // The result is ignored because the tables may not exist yet.
    for (const char16_t *t : {u"S", u"P"})
      db_execute_ddlsql(conn(), (u"DROP TABLE " + std::u16string(t)).c_str(), 0, 2);
    repotest::exec(conn(), u"CREATE TABLE s (id NUMBER, g MDSYS.SDO_GEOMETRY)");
    repotest::exec(conn(), u"CREATE TABLE p (id NUMBER, g QEL.ST_GEOMETRY, h QEL.ST_GEOMETRY)");
    st_srid_ = dbtest::query_int(conn(), u"SELECT MIN(srid) FROM st_spatial_references");
  }
  // Builds the constructor text of an ST value. z fills both the lower and the upper z bound, and
  // entity 0 makes a nil shape. The body is an empty blob, so the types and extents the tests
  // expect can come only from the attributes. std::to_string keeps six decimals, enough for the
  // whole numbers used here.
  std::u16string st(int entity, double minx, double miny, double maxx, double maxy,
                    const char *z = "NULL") {
    auto n = [](double v) { return std::to_string(v); };
    return W("QEL.ST_GEOMETRY(" + std::to_string(entity) + ", 4, " + n(minx) + ", " + n(miny) +
             ", " + n(maxx) + ", " + n(maxy) + ", " + z + ", " + z + ", NULL, NULL, 1, 1, " +
             std::to_string(st_srid_) + ", EMPTY_BLOB())");
  }
  int32_t st_srid_ = 0;
};

TEST_F(NativeShapeType, SdoColumnFromDataAndMetadata) {
  // The two polygons span (1, 2)-(7, 9) and (-3, 4)-(2, 5). Their union is -3, 2, 7, 9: the second
  // supplies only the minimum x, so reading either row alone gives a wrong extent.
  repotest::exec(conn(),
                 u"INSERT INTO s VALUES (1, MDSYS.SDO_GEOMETRY(2003, 4326, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1), MDSYS.SDO_ORDINATE_ARRAY(1, 2, "
                 u"7, 2, 7, 9, 1, 9, 1, 2)))");
  repotest::exec(conn(),
                 u"INSERT INTO s VALUES (2, MDSYS.SDO_GEOMETRY(2003, 4326, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1), MDSYS.SDO_ORDINATE_ARRAY(-3, 4, "
                 u"2, 4, 2, 5, -3, 5, -3, 4)))");
  int32_t shape = 0, srid = 0, kind = 77, flags = 0, dims = 0;
  double ext[4], zm[4];
  ASSERT_EQ(DB_table_get_shape_type(conn(), u"QEL", u"S", u"G", &shape, &srid, &kind, &flags, &dims,
                                    ext, zm),
            0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(shape, 8);
  EXPECT_EQ(srid, 4326);
  EXPECT_EQ(kind, 2) << "a geodetic srid";
  EXPECT_EQ(dims, -1) << "no spatial index";
  EXPECT_EQ(ext[0], kE) << "no metadata row: the extent stays empty";
  EXPECT_EQ(ext[2], -kE);
  // The column's extent from its values.
  ASSERT_EQ(DB_table_get_spatial_extent(conn(), u"QEL", u"S", u"G", nullptr, nullptr, ext, zm), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(ext[0], -3);
  EXPECT_EQ(ext[1], 2);
  EXPECT_EQ(ext[2], 7);
  EXPECT_EQ(ext[3], 9);
  EXPECT_EQ(zm[0], kE);

  // With a metadata row of z and measures its bounds are the extents.
  repotest::exec(conn(),
                 u"INSERT INTO user_sdo_geom_metadata (table_name, column_name, diminfo, "
                 u"srid) VALUES ('S', 'G', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', "
                 u"-10, 10, 0.001), MDSYS.SDO_DIM_ELEMENT('Y', -20, 20, 0.001), "
                 u"MDSYS.SDO_DIM_ELEMENT('Z', 0, 30, 0.001), MDSYS.SDO_DIM_ELEMENT('M', "
                 u"1, 40, 0.001)), 4326)");
  // The two-dimensional polygons have to go before the index is built, as the metadata now
  // declares four dimensions. The line that replaces them spans only 0 to 5 in x and y, so the
  // bounds of -10 to 10 and -20 to 20 expected below can come only from the metadata.
  repotest::exec(conn(), u"DELETE FROM s");
  repotest::exec(conn(),
                 u"INSERT INTO s VALUES (3, MDSYS.SDO_GEOMETRY(4402, 4326, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, "
                 u"2, 5, 5, 3, 4)))");
  // Oracle needs the metadata row, with a matching srid, before it can build a spatial index.
  repotest::exec(conn(), u"CREATE INDEX s_sidx ON s(g) INDEXTYPE IS MDSYS.SPATIAL_INDEX");
  // The table name carries its owner this time and must resolve to the same table.
  ASSERT_EQ(DB_table_get_shape_type(conn(), u"QEL", u"QEL.S", u"G", &shape, &srid, &kind, &flags,
                                    &dims, ext, zm),
            0);
  EXPECT_EQ(shape, 2);
  EXPECT_EQ(flags, 0x90000);
  // A spatial index covers two dimensions by default, even though the geometry has four.
  EXPECT_EQ(dims, 2);
  // Both arrays put the minimums first: zm is min z, min measure, max z, max measure.
  const double want_ext[4] = {-10, -20, 10, 20}, want_zm[4] = {0, 1, 30, 40};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(ext[i], want_ext[i]) << i;
    EXPECT_EQ(zm[i], want_zm[i]) << i;
  }
}

TEST_F(NativeShapeType, StColumnOfEachEntity) {
  // 257 and 264 are 1 and 8 with 256 added. The boxes include a single point and negative
  // coordinates.
  const struct {
    int entity;
    double minx, miny, maxx, maxy;
  } shapes[] = {{1, 5, 5, 5, 5},     {2, 0, 1, 3, 4},   {4, -2, 0, 1, 1},
                {8, 10, 10, 20, 30}, {257, 7, 7, 8, 8}, {264, 1, -6, 2, -5}};
  for (const auto &s : shapes) {
    SCOPED_TRACE(s.entity);
    repotest::exec(conn(), u"DELETE FROM p");
    repotest::exec(conn(), u"INSERT INTO p VALUES (1, NULL, NULL)");
    repotest::exec(conn(), u"INSERT INTO p VALUES (2, " +
                               st(s.entity, s.minx, s.miny, s.maxx, s.maxy, "3") + u", NULL)");
    // Were this nil shape's zero box counted, the minimums of entity 8 would fall from 10 to 0.
    repotest::exec(conn(), u"INSERT INTO p VALUES (3, " + st(0, 0, 0, 0, 0) + u", NULL)");
    int32_t shape = 0, srid = 0, kind = 77, flags = 0, dims = 0;
    double ext[4], zm[4];
    ASSERT_EQ(DB_table_get_shape_type(conn(), u"QEL", u"P", u"G", &shape, &srid, &kind, &flags,
                                      &dims, ext, zm),
              0);
    EXPECT_EQ(shape, s.entity);
    EXPECT_EQ(srid, st_srid_);
    EXPECT_EQ(kind, 77) << "left as the caller had it";
    EXPECT_EQ(flags, 0x10000);
    EXPECT_EQ(dims, 2);
    ASSERT_EQ(DB_table_get_spatial_extent(conn(), u"QEL", u"P", u"G", nullptr, nullptr, ext, zm),
              0);
    EXPECT_EQ(ext[0], s.minx);
    EXPECT_EQ(ext[1], s.miny);
    EXPECT_EQ(ext[2], s.maxx);
    EXPECT_EQ(ext[3], s.maxy);
    EXPECT_EQ(zm[0], 3) << "the nil shape does not count";
    EXPECT_EQ(zm[2], 3);
    EXPECT_EQ(zm[1], kE) << "no measures";
  }
}

TEST_F(NativeShapeType, TheOneSpatialColumnOfASelect) {
  repotest::exec(conn(), u"INSERT INTO p VALUES (1, NULL, NULL)");
  repotest::exec(conn(), u"INSERT INTO p VALUES (2, " + st(8, 0, 0, 1, 1) + u", NULL)");
  KvrCoordRefRecord *c = coordref(0, nullptr);
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  // The select call takes shape, kind, srid, while the table call takes shape, srid, kind. All are
  // int32_t pointers, so a swap still compiles. What the table call returns as kind comes back
  // here in ck; kind here tells the column's type.
  int32_t shape = 0, kind = 0, srid = 0, flags = 0, ck = 0, dims = 0;
  ASSERT_EQ(DB_query_get_shape_type(conn(), nullptr, u"SELECT id, g FROM p ORDER BY id", &count,
                                    &defs, &shape, &kind, &srid, &flags, c, &ck, &dims),
            0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(shape, 8) << "read on past the row whose shape is NULL";
  EXPECT_EQ(srid, st_srid_);
  EXPECT_EQ(c->srid, st_srid_);
  // The caller frees the definitions. Resetting the pointer prevents a second free if a later call
  // leaves it alone.
  free(defs);
  defs = nullptr;
  // No row holds a shape: still success.
  EXPECT_EQ(DB_query_get_shape_type(conn(), nullptr, u"SELECT id, g FROM p WHERE id = 1", &count,
                                    &defs, &shape, &kind, &srid, &flags, c, &ck, &dims),
            0);
  free(defs);
  defs = nullptr;
  // Both statements are valid SQL; they are refused because the select must have exactly one
  // spatial column.
  struct Case {
    const char *name;
    const char16_t *sql;
    int status;
  } const refused[] = {
      {"two spatial columns", u"SELECT g, h FROM p", SE_MULTIPLE_NEW_LAYERS},
      {"no spatial column", u"SELECT id FROM p", -47},
  };
  for (const Case &r : refused) {
    SCOPED_TRACE(r.name);
    // A value other than -998, set again each round, so the check below proves that this call
    // reset the record.
    c->srid = 5;
    EXPECT_EQ(DB_query_get_shape_type(conn(), nullptr, r.sql, &count, &defs, &shape, &kind, &srid,
                                      &flags, c, &ck, &dims),
              r.status);
    EXPECT_EQ(c->srid, -998);
    EXPECT_STREQ(c->description, "UNKNOWN");
    free(defs);
    defs = nullptr;
  }
  // An SDO column of a select.
  repotest::exec(conn(),
                 u"INSERT INTO s VALUES (1, MDSYS.SDO_GEOMETRY(3001, 4326, "
                 u"MDSYS.SDO_POINT_TYPE(1, 2, 3), NULL, NULL))");
  ASSERT_EQ(DB_query_get_shape_type(conn(), nullptr, u"SELECT g FROM s", &count, &defs, &shape,
                                    &kind, &srid, &flags, c, &ck, &dims),
            0);
  // 4 marks an SDO column, where the ST column above gave 3.
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(shape, 1);
  EXPECT_EQ(srid, 4326);
  EXPECT_EQ(flags, 0x10000);
  EXPECT_EQ(ck, 2);
  EXPECT_EQ(c->srid, 4326);
  free(defs);
  defs = nullptr;
  // The select is described and then read as a subquery: one query or
  // nothing of it runs.
  hostiletest::CanaryWatch watch(conn());
  for (const auto &h : hostiletest::hostile_texts(u"SELECT g FROM s WHERE 1 = 1")) {
    // Compared as std::string to match the characters, not the pointers.
    if (std::string(h.name) == "a set operator") continue;  // a query may hold one
    SCOPED_TRACE(h.name);
    int rc = DB_query_get_shape_type(conn(), nullptr, h.text.c_str(), &count, &defs, &shape, &kind,
                                     &srid, &flags, c, &ck, &dims);
    // Texts that may run have no fixed status; for them only the canary check below counts.
    if (!h.may_run) {
      EXPECT_EQ(rc, SE_INVALID_PARAM_VALUE);
      // Still null, so a refused text returned no column definitions.
      EXPECT_EQ(defs, nullptr);
    }
    free(defs);  // a select that may run is described
    defs = nullptr;
    // Checked after each text, so that the trace names the one that ran something extra.
    watch.expect_untouched();
  }
}

}  // namespace

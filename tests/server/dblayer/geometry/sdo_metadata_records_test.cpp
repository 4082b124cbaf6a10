// What a free select's SDO_GEOMETRY column holds, against the real server:
// the dimension bits of each gtype, the shape type of each base type (others
// left as the caller had them), the srid of the first value and the
// caller's srid when no row has one, the coordinate reference's failure
// reported, and the probe of the column's spatial index in three
// dimensions for values with z or measures.
#include <gtest/gtest.h>

#include <string>

#include "db_geometry.h"
#include "db_ora_errors.h"
#include "geometry_fixture.h"
#include "geometry_internal.h"
#include "hostile_text.h"
#include "kvr_coordref.h"
#include "qel_status.h"

namespace geomtest {
namespace {

using repotest::utf8;

TEST(SdoGtypes, DimensionBitsOfEachGtype) {
  constexpr int32_t z = 0x10000, m = 0x80000;
  const struct {
    int32_t gtype, bits;
  } cases[] = {{2001, 0},     {2003, 0},     {2999, 0},    {3000, z}, {3001, z}, {3002, z},
               {3003, z},     {3301, m},     {3302, m},    {3303, m}, {3304, z}, {3305, m},
               {3306, m},     {3307, m},     {3308, z},    {3402, z}, {3999, z}, {4000, 0},
               {4001, z | m}, {4402, z | m}, {4302, z | m}};
  for (const auto &c : cases) EXPECT_EQ(db_sdo_gtype_dimension_flags(c.gtype), c.bits) << c.gtype;
}

class SdoQueryProperties : public GeometryTest {
 protected:
  void SetUp() override {
    GeometryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(), u"CREATE TABLE qp (id INTEGER, g MDSYS.SDO_GEOMETRY)");
    ASSERT_EQ(KvrCoordRefCreate(&cref_), 0);
  }
  void TearDown() override {
    if (cref_) KvrCoordRefFree(cref_);
    GeometryTest::TearDown();
  }
  // One row of gtype and srid (NULL for 0) holding a short path of its
  // dimensions.
  void insert(int32_t id, int32_t gtype, int32_t srid) {
    int dims = gtype / 1000;
    std::u16string ords;
    for (int p = 0; p < 2; p++)
      for (int d = 0; d < dims; d++) ords += (ords.empty() ? u"" : u", ") + S16(p * 10 + d + 1);
    int32_t base = gtype % 100;
    std::u16string elem = base == 1 ? u"1, 1, 2" : base == 3 ? u"1, 1003, 3" : u"1, 2, 1";
    repotest::exec(conn(), u"INSERT INTO qp VALUES (" + S16(id) + u", MDSYS.SDO_GEOMETRY(" +
                               S16(gtype) + u", " + (srid ? S16(srid) : u"NULL") +
                               u", NULL, MDSYS.SDO_ELEM_INFO_ARRAY(" + elem +
                               u"), MDSYS.SDO_ORDINATE_ARRAY(" + ords + u")))");
  }
  struct Props {
    int rc;
    int32_t shape, srid, kind, flags, dims;
  };
  Props properties(const std::u16string &sql, int32_t shape_in = 77, int32_t srid_in = 0) {
    Props p{0, shape_in, srid_in, -1, -1, -1};
    p.rc = db_sdo_get_query_properties(conn(), sql.c_str(), u"G", &p.shape, &p.srid, &p.kind,
                                       &p.flags, &p.dims, cref_);
    return p;
  }
  KvrCoordRefRecord *cref_ = nullptr;
};

TEST_F(SdoQueryProperties, TheFirstValueGivesShapeSridAndDimensions) {
  insert(1, 2002, 4326);  // a line
  insert(2, 3302, 4326);  // a measured line
  insert(3, 3304, 4326);  // a collection with z
  insert(4, 4000, 4326);  // four dimensions, no base type
  insert(5, 2005, 3857);  // a multipoint, projected
  insert(6, 2007, 0);     // a multipolygon without srid
  const struct {
    int32_t id, shape, srid, kind, flags;
  } cases[] = {{1, 2, 4326, 2, 0},  {2, 2, 4326, 2, 0x80000}, {3, 77, 4326, 2, 0x10000},
               {4, 77, 4326, 2, 0}, {5, 1, 3857, 4, 0},       {6, 8, -999, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    Props p = properties(u"SELECT id, g FROM qp WHERE id = " + S16(c.id));
    EXPECT_EQ(p.rc, 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(p.shape, c.shape) << "a type without base kind leaves the caller's";
    EXPECT_EQ(p.srid, c.srid);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.flags, c.flags);
  }
  // No row with a value: the caller's srid with its kind, or 1403.
  Props none = properties(u"SELECT id, g FROM qp WHERE id > 100", 77, 4326);
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.srid, 4326);
  EXPECT_EQ(none.kind, 2);
  EXPECT_EQ(none.shape, 77);
  EXPECT_EQ(properties(u"SELECT id, g FROM qp WHERE id > 100").rc, DB_ORA_NO_DATA);
  // A value with a gtype but neither point nor elements is passed over for
  // the next one.
  repotest::exec(conn(),
                 u"INSERT INTO qp VALUES (0, MDSYS.SDO_GEOMETRY(2001, 8307, NULL, NULL, "
                 u"NULL))");
  Props empty_first = properties(u"SELECT id, g FROM qp WHERE id IN (0, 5) ORDER BY id");
  EXPECT_EQ(empty_first.rc, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(empty_first.srid, 3857);
  EXPECT_EQ(empty_first.shape, 1);
}

// The caller's select stands as a subquery: one query, or nothing of it
// reaches the server.
TEST_F(SdoQueryProperties, TheSelectIsOneQuery) {
  insert(1, 2002, 4326);
  hostiletest::CanaryWatch watch(conn());
  for (const auto &h : hostiletest::hostile_texts(u"SELECT id, g FROM qp WHERE id = 1")) {
    if (std::string(h.name) == "a set operator") continue;  // a query may hold one
    SCOPED_TRACE(h.name);
    int rc = properties(h.text).rc;
    if (!h.may_run) {
      EXPECT_EQ(rc, SE_INVALID_PARAM_VALUE);
    }
    watch.expect_untouched();
  }
}

TEST_F(SdoQueryProperties, AFailedCoordinateReferenceIsReported) {
  insert(1, 2002, 999999);  // no coordinate system has that srid
  Props p = properties(u"SELECT id, g FROM qp");
  EXPECT_EQ(p.rc, SE_NO_AUTHORITY_SRID);
  EXPECT_EQ(p.srid, 999999);
  EXPECT_EQ(p.shape, 2);
}

// Values with z or measures have the column's spatial index probed with a
// three-dimensional window; the stand-in's index answers it.
TEST_F(SdoQueryProperties, ValuesWithZHaveTheirIndexProbedInThreeDimensions) {
  insert(1, 3002, 4326);
  repotest::exec(conn(),
                 u"CREATE INDEX qp_sidx ON qp(g) INDEXTYPE IS MDSYS.SPATIAL_INDEX PARAMETERS "
                 u"('sdo_indx_dims=3')");
  Props p = properties(u"SELECT id, g FROM qp");
  EXPECT_EQ(p.rc, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(p.flags, 0x10000);
  EXPECT_EQ(p.dims, 3);
  int32_t kind = 0, dims = 0;
  EXPECT_EQ(
      db_sdo_get_query_sidx_properties(conn(), u"SELECT id, g FROM qp", u"G", 3857, &kind, &dims),
      0);
  EXPECT_EQ(dims, 3);
  EXPECT_EQ(kind, 4) << "a projected srid sets the kind left at 0";
  EXPECT_EQ(
      db_sdo_get_query_sidx_properties(conn(), u"SELECT id, g FROM qp_none", u"G", 0, &kind, &dims),
      SE_DB_IO_ERROR);
  EXPECT_EQ(db_sdo_get_query_sidx_properties(conn(), u"SELECT id, g FROM qp", u"G\" OR 1=1", 0,
                                             &kind, &dims),
            SE_INVALID_PARAM_VALUE);
  // Two-dimensional values are not probed.
  repotest::exec(conn(), u"DELETE FROM qp");
  insert(1, 2002, 4326);
  EXPECT_EQ(properties(u"SELECT id, g FROM qp").dims, 2);
}

}  // namespace
}  // namespace geomtest

// Spatial properties of the columns of an existing table, against the
// server on the QEL instance with the ST_Geometry schema: an ST_GEOMETRY
// column reports its dimensions from the type's column catalogue and its
// grids from its ST index (or that it has none), so that a table made again
// from that description catalogues its column with the same dimensions;
// the columns of an ST layer the library made report its grids, its index
// and its dimensions, or with the flags-only switch its dimensions alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_geometry.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"
#include "st_layer_fixture.h"

using namespace sttest;

namespace {

constexpr int32_t kZ = 0x10000, kM = 0x80000, kNoIndex = 0x100000;

class ColumnMetadata : public StLayerTest {
 protected:
  void SetUp() override {
    StLayerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char16_t *t : {u"DROP TABLE CM_SRC", u"DROP TABLE CM_DST"})
      db_execute_ddlsql(conn(), t, 0, DB_EXEC_PLAIN);
    repotest::exec(conn(),
                   u"DELETE FROM st_geometry_columns WHERE table_name LIKE 'CM\\_%' "
                   u"ESCAPE '\\'");
    repotest::exec(conn(), u"CREATE TABLE CM_SRC (id INTEGER NOT NULL, shape QEL.ST_GEOMETRY)");
    if (dbtest::query_int(conn(), u"SELECT COUNT(*) FROM st_spatial_references") == 0)
      repotest::exec(conn(),
                     u"INSERT INTO st_spatial_references (sr_name, x_offset, y_offset, "
                     u"xyunits, z_offset, z_scale, m_offset, m_scale, min_x, max_x, "
                     u"min_y, max_y, cs_name, cs_type, definition, cs_id) VALUES ('s', 0, "
                     u"0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 'c', 'UNSPECIFIED', 'UNKNOWN', 0)");
    st_srid_ = dbtest::query_int(conn(), u"SELECT MIN(srid) FROM st_spatial_references");
    ASSERT_GT(st_srid_, 0);
  }
  // The shape column's record of the table's description.
  const SE_DBMS_Column *shape(const SE_DBMS_Table &t) {
    for (int32_t i = 0; i < t.column_count; i++)
      if (SES_wstrcasecmp(t.columns[i].name, u"SHAPE") == 0) return &t.columns[i];
    ADD_FAILURE() << "no SHAPE column";
    return nullptr;
  }
  int32_t st_srid_ = 0;
};

// Of two tables whose names differ only in case, the columns described for
// "Msq" are its own, not those of MSQ, and a table that does not exist as
// named is none.
TEST_F(ColumnMetadata, TheTableAsStoredIsDescribed) {
  for (const char16_t *t : {u"DROP TABLE \"Msq\"", u"DROP TABLE MSQ"})
    db_execute_ddlsql(conn(), t, 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"CREATE TABLE \"Msq\" (mixed INTEGER)");
  repotest::exec(conn(), u"CREATE TABLE MSQ (upper INTEGER, other INTEGER)");
  const struct {
    const char16_t *name;
    int status;
    const char *columns;
  } cases[] = {
      {u"\"Msq\"", 0, "MIXED"}, {u"msq", 0, "UPPER,OTHER"}, {u"\"msq\"", SE_TABLE_NOEXIST, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.name));
    int32_t count = 0;
    SE_DBMS_Column *columns = nullptr;
    EXPECT_EQ(db_table_describe_column_metadata(conn(), c.name, &count, &columns, nullptr, nullptr,
                                                nullptr, nullptr),
              c.status);
    std::string names;
    for (int32_t i = 0; i < count; i++) {
      names += (i ? "," : "") + dbtest::utf8(columns[i].name);
      free(columns[i].default_text);
    }
    free(columns);
    EXPECT_EQ(names, c.columns);
  }
  for (const char16_t *t : {u"DROP TABLE \"Msq\"", u"DROP TABLE MSQ"})
    db_execute_ddlsql(conn(), t, 0, DB_EXEC_PLAIN);
}

TEST_F(ColumnMetadata, StColumnsCarryTheirDimensionsAndIndexIntoACopy) {
  ASSERT_EQ(db_stgeom_register_column(conn(), u"QEL", u"CM_SRC", u"SHAPE", st_srid_, 1004), 0)
      << dbtest::utf8(conn()->xerr.message);
  SE_DBMS_Table t{};
  ASSERT_EQ(DB_table_get_dbms_metadata(conn(), nullptr, u"CM_SRC", DB_TABLE_MD_ALL, &t), 0)
      << dbtest::utf8(conn()->xerr.message);
  const SE_DBMS_Column *c = shape(t);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->spatial_flags & (kZ | kM | kNoIndex), kZ | kM | kNoIndex)
      << "z and m from the catalogue; no index yet";
  SES_wstrcpy(t.table_name, u"CM_DST");
  ASSERT_EQ(DB_dbms_table_create_with_metadata(conn(), nullptr, &t, coordref(0)), 0)
      << dbtest::utf8(conn()->xerr.message);
  DB_table_free_dbms_metadata(&t);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT properties FROM st_geometry_columns WHERE owner = "
                            u"'QEL' AND table_name = 'CM_DST' AND column_name = 'SHAPE'"),
            "1004")
      << "the copy's column has z and m as well";

  // With an ST index the column reports the index's grids.
  ASSERT_EQ(db_stgeom_create_domain_index_by_schema(conn(), u"QEL", u"CM_SRC", u"SHAPE",
                                                    u"CM_SRC_SIDX", st_srid_, 10, 20, 0),
            0)
      << dbtest::utf8(conn()->xerr.message);
  SE_DBMS_Table indexed{};
  ASSERT_EQ(DB_table_get_dbms_metadata(conn(), nullptr, u"CM_SRC", DB_TABLE_MD_ALL, &indexed), 0);
  c = shape(indexed);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->spatial_flags & kNoIndex, 0);
  EXPECT_EQ(c->grid_sizes[0], 10);
  EXPECT_EQ(c->grid_sizes[1], 20);
  EXPECT_EQ(c->grid_sizes[2], 0);
  DB_table_free_dbms_metadata(&indexed);
}

// The spatial properties of the columns of ST layers the library made,
// one indexed and one not: the shape column's grids are the index's and
// its flags its dimensions, the no-index bit only on the layer without
// one; the flags-only switch adds the dimensions and reads no grids; a
// column that holds no shape gets no grids and no flags.
TEST_F(ColumnMetadata, StLayersReportGridsIndexAndDimensions) {
  st_layer(951, u"CM_LAYER_IX", 0x4 | kZ, true);
  st_layer(952, u"CM_LAYER", 0x4 | kZ, false);
  if (HasFailure()) return;
  struct Case {
    const char16_t *table;
    int32_t flags_only;
    double grid1, grid2;
    int32_t no_index;
  } const cases[] = {
      {u"CM_LAYER_IX", 0, 10, 20, 0},
      {u"CM_LAYER", 0, 0, 0, kNoIndex},
      {u"CM_LAYER_IX", 1, -1, -1, 0},
      {u"CM_LAYER", 1, -1, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.table) + " flags only " + std::to_string(c.flags_only));
    SE_DBMS_Table t{};
    ASSERT_EQ(DB_table_get_dbms_metadata(conn(), nullptr, c.table, 0, &t), 0)
        << dbtest::utf8(conn()->xerr.message);
    for (int32_t i = 0; i < t.column_count; i++) {
      t.columns[i].grid_sizes[0] = t.columns[i].grid_sizes[1] = -1;
      t.columns[i].spatial_flags = 0;
    }
    ASSERT_EQ(db_table_check_spatial_properties(conn(), u"QEL", c.table, t.columns, t.column_count,
                                                c.flags_only),
              0)
        << dbtest::utf8(conn()->xerr.message);
    const SE_DBMS_Column *shape_column = shape(t);
    ASSERT_NE(shape_column, nullptr);
    EXPECT_EQ(shape_column->spatial_kind, 3);
    EXPECT_EQ(shape_column->grid_sizes[0], c.grid1);
    EXPECT_EQ(shape_column->grid_sizes[1], c.grid2);
    EXPECT_EQ(shape_column->spatial_flags & kNoIndex, c.no_index);
    EXPECT_EQ(shape_column->spatial_flags & (kZ | kM), kZ);
    for (int32_t i = 0; i < t.column_count; i++) {
      if (&t.columns[i] == shape_column) continue;
      EXPECT_EQ(t.columns[i].grid_sizes[0], 0);
      EXPECT_EQ(t.columns[i].spatial_flags, 0);
    }
    DB_table_free_dbms_metadata(&t);
  }
}

}  // namespace

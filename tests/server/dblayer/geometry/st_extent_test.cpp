// Extents and grid-size proposals of ST_GEOMETRY columns against the
// server: the aggregate over non-empty shapes only, a layer's extent stored
// in LAYERS, the square-root rule of point data and the accumulator over
// envelopes (of a column, and of a layer through its registration); and
// the SDO default extent and DIMINFO records of columns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_versioning.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "qel_string.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

constexpr double kE = 9.999e35;

class StExtent : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_execute_ddlsql(conn(), u"DROP TABLE pts", 0, 2);
    repotest::exec(conn(), u"CREATE TABLE pts (id NUMBER, g QEL.ST_GEOMETRY)");
  }
  void insert(int id, int entity, double minx, double miny, double maxx, double maxy,
              const char *z = "NULL") {
    auto n = [](double v) { return std::to_string(v); };
    std::string sql = "INSERT INTO pts VALUES (" + std::to_string(id) + ", QEL.ST_GEOMETRY(" +
                      std::to_string(entity) + ", " + (entity ? "1" : "0") + ", " + n(minx) + ", " +
                      n(miny) + ", " + n(maxx) + ", " + n(maxy) + ", " + z + ", " + z +
                      ", NULL, NULL, 0, 0, 1, EMPTY_BLOB()))";
    repotest::exec(conn(), std::u16string(sql.begin(), sql.end()));
  }
};

TEST_F(StExtent, AggregateOfNonEmptyShapesOnly) {
  double ext[4] = {kE, kE, -kE, -kE}, zm[4] = {kE, kE, -kE, -kE};
  ASSERT_EQ(db_stgeom_get_spatial_extent(conn(), u"QEL", u"PTS", u"G", ext, zm), 0);
  EXPECT_EQ(ext[0], kE) << "an empty column leaves the caller's values";
  insert(1, 1, 3, 4, 3, 4, "7");
  insert(2, 8, -1, 2, 5, 9);
  insert(3, 0, -100, -100, 100, 100) /* nil: not counted */;
  ASSERT_EQ(db_stgeom_get_spatial_extent(conn(), u"QEL", u"PTS", u"G", ext, zm), 0);
  const double want[4] = {-1, 2, 5, 9};
  for (int i = 0; i < 4; i++) EXPECT_EQ(ext[i], want[i]) << i;
  EXPECT_EQ(zm[0], 7);
  EXPECT_EQ(zm[2], 7);
  EXPECT_EQ(zm[1], kE) << "no measures: left as given";
  EXPECT_EQ(db_stgeom_get_spatial_extent(conn(), u"QEL", u"NO_SUCH", u"G", ext, zm),
            SE_LAYER_NOEXIST)
      << "ORA-942 as the general error map gives it";
}

TEST_F(StExtent, GridSizesOfPointsAndOfOtherShapes) {
  KvrCoordRefRecord *c = coordref(0);
  ASSERT_EQ(KvrCoordRefSetXY(c, 0, 0, 1000), 0);
  const double ext[4] = {0, 0, 1000, 1000};
  double g[3] = {-1, -1, -1};
  // 10,000 points over 1000 x 1000: sqrt(100) = 10, 10,000 system units.
  ASSERT_EQ(db_stgeom_calculate_grid_sizes(conn(), u"QEL", u"PTS", u"G", ext, c, 0x2, 10000, &g[0],
                                           &g[1], &g[2]),
            0);
  EXPECT_EQ(g[0], 10);
  EXPECT_EQ(g[1], 0);
  EXPECT_EQ(g[2], 0);
  // All points on one vertical line: no grid at all.
  const double line[4] = {5, 0, 5, 1000};
  ASSERT_EQ(db_stgeom_calculate_grid_sizes(conn(), u"QEL", u"PTS", u"G", line, c, 0x2, 10, &g[0],
                                           &g[1], &g[2]),
            0);
  EXPECT_EQ(g[0] + g[1] + g[2], 0);
  // Areas: the accumulator over the envelopes; none yet is -47.
  EXPECT_EQ(db_stgeom_calculate_grid_sizes(conn(), u"QEL", u"PTS", u"G", ext, c, 0x10, 1, &g[0],
                                           &g[1], &g[2]),
            SE_NO_SHAPES);
  for (int i = 0; i < 250; i++) insert(i, 8, i * 4, 0, i * 4 + 3, 3);
  ASSERT_EQ(db_stgeom_calculate_grid_sizes(conn(), u"QEL", u"PTS", u"G", ext, c, 0x10, 250, &g[0],
                                           &g[1], &g[2]),
            0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_GT(g[0], 0);
  // Dense points whose square-root grid is under 256 system units go to the
  // accumulator too.
  ASSERT_EQ(db_stgeom_calculate_grid_sizes(conn(), u"QEL", u"PTS", u"G", ext, c, 0x2, 100000000,
                                           &g[0], &g[1], &g[2]),
            0);
  EXPECT_GT(g[0], 0);
  EXPECT_NE(g[0], 0.1);
}

// The host's registration of "Gs q" (registration 41, row ids in "ROW ID"),
// asked for by its name as SQL writes it (QEL.Gs q would name the table GS
// Q); multiversioned when the test says so.
bool g_gs_versioned = false;
int S_gs_registration(void *, const SE_WCHAR *table, SE_Registration *reg) {
  *reg = SE_Registration{};
  reg->registration_id = 41;
  reg->object_flags = DB_REG_HAS_ROWID | (g_gs_versioned ? DB_REG_MULTIVERSION : 0);
  SES_wstrcpy(reg->owner, u"QEL");
  SES_wstrcpy(reg->table_name, u"Gs q");
  SES_wstrcpy(reg->rowid_column, u"ROW ID");
  return dbtest::utf8(table) == "QEL.\"Gs q\"" ? 0 : -220;
}

// A layer's grid sizes from the advisor over its ST_GEOMETRY values name
// the table, the spatial column and, multiversioned, the row-id column and
// the delta tables through the quoting pair: here the table and the
// columns stand in SQL only in double quotes (each holds a blank, the table
// lower case too), in every form of the envelope query.
TEST_F(StExtent, LayerGridSizesNameTablesAndColumnsAsStored) {
  repotest::exec(conn(),
                 u"CREATE TABLE \"Gs q\" (\"ROW ID\" INTEGER, \"GEO SHAPE\" QEL.ST_GEOMETRY)");
  for (int i = 0; i < 20; i++) {
    const std::string v = std::to_string(i * 40);
    const std::string sql = "INSERT INTO \"Gs q\" VALUES (" + std::to_string(i) +
                            ", QEL.ST_GEOMETRY(8, 5, " + v + ", 0, " + v + " + 30, 30, " +
                            "NULL, NULL, NULL, NULL, 0, 0, 1, EMPTY_BLOB()))";
    repotest::exec(conn(), std::u16string(sql.begin(), sql.end()));
  }
  conn()->host_block.host_registration_cb = S_gs_registration;
  struct Reset {
    DB_ConnectionRecord *c;
    ~Reset() {
      c->host_block.host_registration_cb = nullptr;
      g_gs_versioned = false;
    }
  } reset{conn()};
  SE_LayerRecord layer{};
  layer.layer_id = 41;
  SES_wstrcpy(layer.owner, u"QEL");
  SES_wstrcpy(layer.table_name, u"Gs q");
  SES_wstrcpy(layer.spatial_column, u"GEO SHAPE");
  layer.coordref = coordref(0);
  ASSERT_EQ(KvrCoordRefSetXY(layer.coordref, 0, 0, 1000), 0);
  const struct {
    const char *name;
    int32_t shapes;
    bool versioned;
  } cases[] = {{"areas", 0x10, false},
               {"areas and points", 0x10 | 0x2, false},
               {"multiversioned areas", 0x10, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.versioned && !g_gs_versioned) {
      // The delta tables take their storage from DBTUNE.
      if (DB_instance_dbtune_table_exists(conn()) != 0) {
        ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
      }
      SE_Registration reg{};
      ASSERT_EQ(S_gs_registration(nullptr, u"QEL.\"Gs q\"", &reg), 0);
      ASSERT_EQ(DB_registered_table_multiversion(conn(), &reg, 1), 0)
          << dbtest::utf8(conn()->xerr.message);
      g_gs_versioned = true;
    }
    layer.eflags = DB_STORAGE_ST_GEOMETRY | c.shapes;
    double g[3] = {-1, -1, -1};
    ASSERT_EQ(DB_layer_calculate_grid_sizes(conn(), &layer, &g[0], &g[1], &g[2]), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_GT(g[0], 0);
  }
}

TEST_F(StExtent, SdoDefaultExtentAndDiminfo) {
  KvrCoordRefRecord *c = nullptr;
  ASSERT_EQ(KvrCoordRefCreate(&c), 0);
  ASSERT_EQ(KvrCoordRefSetXY(c, -1000, -2000, 1000), 0);
  ASSERT_EQ(KvrCoordRefSetZ(c, -10, 100), 0);
  ASSERT_EQ(KvrCoordRefSetM(c, 0, 1), 0);
  double ext[4], zm[4];
  ASSERT_EQ(db_sdo_get_default_extent(c, 0x10000 | 0x80000, ext, zm), 0);
  EXPECT_EQ(ext[0], -1000);
  EXPECT_EQ(ext[1], -2000);
  EXPECT_DOUBLE_EQ(ext[2], 2147483647.0 / 1000 - 1000);
  EXPECT_DOUBLE_EQ(ext[3], 2147483647.0 / 1000 - 2000);
  EXPECT_EQ(zm[0], -10);
  EXPECT_DOUBLE_EQ(zm[2], 2147483647.0 / 100 - 10);
  EXPECT_EQ(zm[1], 0);
  EXPECT_EQ(zm[3], 2147483647.0) << "origin 0 and units 1";
  ASSERT_EQ(db_sdo_get_default_extent(c, 0, ext, zm), 0);
  EXPECT_EQ(zm[0], kE);
  EXPECT_EQ(zm[3], -kE);
  KvrCoordRefFree(c);

  // Without srid: srid -1, tolerances 5e-07; measures alone as the third.
  DB_SdoGeomMetadataRecord md{};
  const double e[4] = {1, 2, 3, 4}, r[4] = {5, 6, 7, 8};
  ASSERT_EQ(db_sdo_get_sdo_metadata(conn(), u"O", u"T", u"C", 0x80000, e, r, -999, &md), 0);
  EXPECT_EQ(md.srid, -1);
  EXPECT_EQ(md.dim_count, 3);
  EXPECT_EQ(md.dims[0].lower_bound, 1);
  EXPECT_EQ(md.dims[0].upper_bound, 3);
  EXPECT_EQ(md.dims[1].lower_bound, 2);
  EXPECT_EQ(md.dims[2].name[0], u'M');
  EXPECT_EQ(md.dims[2].lower_bound, 6);
  EXPECT_EQ(md.dims[2].upper_bound, 8);
  EXPECT_EQ(md.dims[0].tolerance, 5e-07);
  // A geodetic srid bounds the whole earth, whatever the extent.
  ASSERT_EQ(db_sdo_get_sdo_metadata(conn(), u"O", u"T", u"C", 0x10000, e, r, 4326, &md), 0);
  EXPECT_EQ(md.srid, 4326);
  EXPECT_EQ(md.dims[0].lower_bound, -180);
  EXPECT_EQ(md.dims[1].upper_bound, 90);
  EXPECT_EQ(md.dims[2].lower_bound, 5);
  EXPECT_EQ(md.dims[2].tolerance, 0.001);

  // A stream's filter metadata: an inverted extent spans the whole grid.
  DB_StreamRecord *st = nullptr;
  ASSERT_EQ(DB_stream_init(&st, conn(), nullptr, nullptr), 0);
  const double inverted[4] = {5, 5, 1, 1}, no_range[4] = {kE, kE, -kE, -kE};
  ASSERT_EQ(db_sqltype_set_sdo_metadata(st, -999, 4, 0x10000, 3, inverted, no_range), 0);
  EXPECT_EQ(st->sdo_metadata.srid, 0);
  EXPECT_EQ(st->sdo_metadata.dimension_count, 3);
  EXPECT_EQ(st->sdo_metadata.dims[0].upper_bound, 2147483647.0);
  EXPECT_EQ(st->sdo_metadata.dims[2].upper_bound, 0) << "an inverted z range is 0..0";
  EXPECT_EQ(st->sdo_metadata.dims[0].tolerance, 5e-07);
  EXPECT_EQ(st->sqltype.index_dims, 3);
  EXPECT_EQ(st->sqltype.metadata_preset, 1);
  ASSERT_EQ(db_sqltype_set_sdo_metadata(st, 4326, 2, 0, 2, e, r), 0);
  EXPECT_EQ(st->sdo_metadata.dims[1].lower_bound, -90);
  EXPECT_EQ(st->sdo_metadata.dims[0].tolerance, 0.001);
  DB_stream_free(st);
  free(st);
}

}  // namespace

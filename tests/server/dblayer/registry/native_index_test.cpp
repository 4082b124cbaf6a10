// Spatial indexes of native spatial columns against the server: SDO and ST
// indexes created from given or derived facts, their metadata rows and
// parameters read back as set, described, rebuilt and dropped, through the
// plain operations and through the index information record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db_geometry.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "log_capture.h"
#include "qel_status.h"
#include "qel_string.h"
#include "st_fixture.h"
#include "st_layer_fixture.h"

using namespace sttest;

namespace {

constexpr double kE = 9.999e35;
const double kNoExtent[4] = {kE, kE, -kE, -kE};

class NativeIndex : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(), u"DELETE FROM st_geometry_columns");
    repotest::exec(conn(), u"DELETE FROM user_sdo_geom_metadata");
    for (const char16_t *t : {u"DROP TABLE s", u"DROP TABLE p"}) db_execute_ddlsql(conn(), t, 0, 2);
    repotest::exec(conn(), u"CREATE TABLE s (id NUMBER, g MDSYS.SDO_GEOMETRY)");
    repotest::exec(conn(), u"CREATE TABLE p (id NUMBER, g QEL.ST_GEOMETRY)");
  }
  std::string sdo_metadata() {
    return repotest::query(
        conn(),
        u"SELECT d.sdo_dimname || ':' || d.sdo_lb || ':' || d.sdo_ub || ':' || "
        u"d.sdo_tolerance FROM user_sdo_geom_metadata m, TABLE(m.diminfo) d WHERE "
        u"m.table_name = 'S' AND d.sdo_dimname = 'X'");
  }
  std::string describe(const char16_t *table, SE_SpatialIndexInfo *info, int *status) {
    *status = DB_table_describe_spatial_index(conn(), table, u"g", info);
    char buf[128];
    snprintf(buf, sizeof buf, "%g/%g/%g", info->grid_sizes[0], info->grid_sizes[1],
             info->grid_sizes[2]);
    std::string name = dbtest::utf8(info->index_name);
    return (name.empty() ? "" : "name") + std::string(":") + buf;
  }
};

TEST_F(NativeIndex, EmptySdoColumnIsIndexedOverTheReferencesExtent) {
  KvrCoordRefRecord *c = coordref(0, nullptr);
  ASSERT_EQ(KvrCoordRefSetByDescription(c, "EPSG:3857"), 0);
  ASSERT_EQ(KvrCoordRefSetXY(c, -1000, -1000, 1000), 0);
  double grids[3] = {0, 0, 0};
  ASSERT_EQ(DB_table_create_spatial_index(conn(), u"s", u"g", 0, c, kNoExtent, kNoExtent, grids), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(sdo_metadata(), "X:-1000:2146483.647:0.001");
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT srid FROM user_sdo_geom_metadata WHERE table_name = "
                            u"'S'"),
            "3857")
      << "the srid that matches the reference";
  SE_SpatialIndexInfo info{};
  int status = 0;
  std::string d = describe(u"s", &info, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(d, "name:-2/0/0");
  EXPECT_EQ(dbtest::utf8(info.index_name).rfind("G_", 0), 0u)
      << "named from the column, object id and position";
  EXPECT_EQ(info.extent[0], kE);
  EXPECT_EQ(DB_table_rebuild_spatial_index(conn(), u"S", u"G"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(DB_table_drop_spatial_index(conn(), u"S", u"G"), 0);
  EXPECT_EQ(describe(u"s", &info, &status), ":0/0/0");
  EXPECT_EQ(status, SE_INDEX_NOEXIST);
  EXPECT_EQ(DB_table_rebuild_spatial_index(conn(), u"S", u"G"), SE_INDEX_NOEXIST);
  EXPECT_EQ(DB_table_drop_spatial_index(conn(), u"S", u"G"), SE_INDEX_NOEXIST);
}

// Rebuilding every index of a table from the catalogue rebuilds its ST and
// its SDO spatial index plainly (domain indexes of the ST_Geometry types'
// owner and of MDSYS), whether or not the connection names an instance
// administrator.
TEST_F(NativeIndex, EveryIndexRebuildTakesTheSpatialIndexes) {
  KvrCoordRefRecord *c = coordref(0, "UNKNOWN");
  double given[3] = {40, 0, 0}, none[3] = {0, 0, 0};
  ASSERT_EQ(DB_table_create_spatial_index(conn(), u"p", u"g", 0, c, kNoExtent, kNoExtent, given), 0)
      << dbtest::utf8(conn()->xerr.message);
  KvrCoordRefRecord *m = coordref(0, nullptr);
  ASSERT_EQ(KvrCoordRefSetByDescription(m, "EPSG:3857"), 0);
  ASSERT_EQ(KvrCoordRefSetXY(m, -1000, -1000, 1000), 0);
  ASSERT_EQ(DB_table_create_spatial_index(conn(), u"s", u"g", 0, m, kNoExtent, kNoExtent, none), 0)
      << dbtest::utf8(conn()->xerr.message);
  SE_WCHAR admin[33];
  SES_wstrcpy(admin, conn()->admin_user);
  const struct {
    const char16_t *table;
    bool admin_named;
  } cases[] = {{u"P", true}, {u"P", false}, {u"S", true}, {u"S", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.table) + (c.admin_named ? " (administrator named)" : ""));
    SE_SpatialIndexInfo info{};
    int status = 0;
    describe(c.table, &info, &status);
    ASSERT_EQ(status, 0);
    std::string index = dbtest::utf8(info.index_name);
    dbtest::LogCapture log;
    if (!c.admin_named) conn()->admin_user[0] = 0;
    EXPECT_EQ(DB_table_rebuild_index(conn(), c.table, 0x10, SE_Registration{}), 0)
        << dbtest::utf8(conn()->xerr.message);
    SES_wstrcpy(conn()->admin_user, admin);
    bool rebuilt = false;
    for (const std::string &line : log.lines())
      rebuilt = rebuilt || (line.find("S_rebuild_index_table: SQL") != std::string::npos &&
                            line.find(index) != std::string::npos &&
                            line.find(" REBUILD\"") != std::string::npos);
    EXPECT_TRUE(rebuilt) << index;
  }
}

TEST_F(NativeIndex, SdoExtentComesFromTheCallerTheDataOrTheReference) {
  KvrCoordRefRecord *c = coordref(0, "UNKNOWN");
  const char16_t *row =
      u"INSERT INTO s VALUES (%d, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, "
      u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(%d, 1, "
      u"%d, 2)))";
  auto insert = [&](int id, int x0, int x1) {
    std::u16string r = row;
    std::u16string out;
    int k = 0;
    int vals[3] = {id, x0, x1};
    for (size_t i = 0; i < r.size(); i++) {
      if (r[i] == u'%' && i + 1 < r.size() && r[i + 1] == u'd') {
        std::string v = std::to_string(vals[k++]);
        out += std::u16string(v.begin(), v.end());
        i++;
      } else {
        out += r[i];
      }
    }
    repotest::exec(conn(), out);
  };
  insert(1, 3, 8);
  double grids[3] = {0, 0, 0};
  // One row: the reference's extent, not the shape's.
  ASSERT_EQ(DB_table_create_spatial_index(conn(), u"s", u"g", 0, c, kNoExtent, kNoExtent, grids), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(sdo_metadata(), "X:-1000:2146483.647:0.0000005");
  // Two rows: the data's extent.
  insert(2, -4, 5);
  ASSERT_EQ(DB_table_create_spatial_index(conn(), u"s", u"g", 0, c, kNoExtent, kNoExtent, grids), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(sdo_metadata(), "X:-4:8:0.0000005");
  // A given extent wins.
  const double given[4] = {-50, -60, 70, 80};
  ASSERT_EQ(DB_table_create_spatial_index(conn(), u"s", u"g", 0, c, given, kNoExtent, grids), 0);
  EXPECT_EQ(sdo_metadata(), "X:-50:70:0.0000005");
}

TEST_F(NativeIndex, StIndexOfAnEmptyColumnAndOfOneWithRows) {
  KvrCoordRefRecord *c = coordref(0, "UNKNOWN");
  // Grid sizes (-1, 0, 0): no index.
  double none[3] = {-1, 0, 0};
  EXPECT_EQ(DB_table_create_spatial_index(conn(), u"p", u"g", 0, c, kNoExtent, kNoExtent, none), 0);
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM st_geometry_index"), "0");
  // Empty, no grids: catalogued with the flags' properties, grids 0.
  double zero[3] = {0, 0, 0};
  ASSERT_EQ(
      DB_table_create_spatial_index(conn(), u"p", u"g", 0x90000, c, kNoExtent, kNoExtent, zero), 0)
      << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT properties FROM st_geometry_columns WHERE "
                            u"table_name = 'P'"),
            "1004");
  SE_SpatialIndexInfo info{};
  int status = 0;
  std::string d = describe(u"QEL.P", &info, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(d, "name:0/0/0");
  EXPECT_EQ(DB_table_rebuild_spatial_index(conn(), u"p", u"g"), 0)
      << dbtest::utf8(conn()->xerr.message);

  // With rows and given grids.
  int32_t srid = dbtest::query_int(conn(), u"SELECT srid FROM st_geometry_columns");
  for (int i = 0; i < 20; i++) {
    std::string v = "INSERT INTO p VALUES (" + std::to_string(i) + ", QEL.ST_GEOMETRY(8, 5, " +
                    std::to_string(i * 10) + ", 0, " + std::to_string(i * 10 + 5) +
                    ", 5, NULL, NULL, NULL, NULL, 25, 20, " + std::to_string(srid) +
                    ", EMPTY_BLOB()))";
    repotest::exec(conn(), std::u16string(v.begin(), v.end()));
  }
  double given[3] = {40, 0, 0};
  ASSERT_EQ(DB_table_create_spatial_index(conn(), u"p", u"g", 0, c, kNoExtent, kNoExtent, given), 0)
      << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(describe(u"p", &info, &status), "name:40/0/0");
  // Without grids they are proposed from the data, and a rebuild
  // proposes them again.
  ASSERT_EQ(DB_table_create_spatial_index(conn(), u"p", u"g", 0, c, kNoExtent, kNoExtent, zero), 0)
      << dbtest::utf8(conn()->xerr.message);
  describe(u"p", &info, &status);
  EXPECT_GT(info.grid_sizes[0], 0);
  double proposed = info.grid_sizes[0];
  repotest::exec(conn(), u"UPDATE st_geometry_index SET grid = QEL.SP_GRID_INFO(1, 0, 0)");
  ASSERT_EQ(DB_table_rebuild_spatial_index(conn(), u"p", u"g"), 0)
      << dbtest::utf8(conn()->xerr.message);
  describe(u"p", &info, &status);
  EXPECT_EQ(info.grid_sizes[0], proposed);

  // By index information: dropped and made again with the record's grids.
  ASSERT_EQ(DB_table_drop_spatial_index(conn(), u"p", u"g"), 0);
  EXPECT_EQ(describe(u"p", &info, &status), ":0/0/0");
  EXPECT_EQ(status, SE_INDEX_NOEXIST);
  SE_SpatialIndexInfo with{};
  memcpy(with.extent, kNoExtent, sizeof with.extent);
  memcpy(with.envelope, kNoExtent, sizeof with.envelope);
  with.coordref = c;
  with.grid_sizes[0] = 15;
  with.grid_sizes[1] = 45;
  ASSERT_EQ(DB_table_create_spatial_index_with_info(conn(), u"p", u"g", &with), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(describe(u"p", &info, &status), "name:15/45/0");
}

TEST_F(NativeIndex, AnotherOwnersTableIsRefusedBeforeAnyStatement) {
  KvrCoordRefRecord *c = coordref(0, "UNKNOWN");
  double zero[3] = {0, 0, 0};
  EXPECT_EQ(DB_table_create_spatial_index(conn(), u"MDSYS.NOWHERE", u"g", 0, c, kNoExtent,
                                          kNoExtent, zero),
            SE_NOT_TABLE_OWNER);
  EXPECT_EQ(DB_table_rebuild_spatial_index(conn(), u"SYS.NOWHERE", u"G"), SE_NOT_TABLE_OWNER);
  SE_SpatialIndexInfo with{};
  EXPECT_EQ(DB_table_create_spatial_index_with_info(conn(), u"other.t", u"g", &with),
            SE_NOT_TABLE_OWNER);
  repotest::exec(conn(), u"CREATE TABLE n (id NUMBER, g NUMBER)");
  EXPECT_EQ(DB_table_create_spatial_index(conn(), u"n", u"g", 0, c, kNoExtent, kNoExtent, zero),
            -114);
  db_execute_ddlsql(conn(), u"DROP TABLE n", 0, 2);
}

// A multiversioned table's SDO_GEOMETRY layer: its index made again by index
// information comes back on the adds table too (the drop took both), and a
// window search of either table reads its index.
using NativeLayerIndex = StLayerTest;

TEST_F(NativeLayerIndex, AVersionedSdoLayersIndexComesBackOnItsAddsTable) {
  // A layer written back counts the users of its spatial reference, the
  // raster columns among them.
  int made = DB_instance_rascol_table_create(conn(), nullptr);
  ASSERT_TRUE(made == 0 || made == SE_OBJECT_EXISTS) << made;
  for (const char16_t *t : {u"DROP TABLE v", u"DROP TABLE a931"})
    db_execute_ddlsql(conn(), t, 0, 2);
  repotest::exec(conn(), u"CREATE TABLE v (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  repotest::exec(conn(),
                 u"CREATE TABLE a931 (id INTEGER, shape MDSYS.SDO_GEOMETRY, qel_state_id INTEGER)");
  repotest::exec(conn(), u"DELETE FROM user_sdo_geom_metadata WHERE table_name IN ('V', 'A931')");
  DB_sp_layers_def_delete(conn(), 930);
  write_layer(930, u"V", DB_STORAGE_SDO_GEOMETRY | 0x4);
  SE_Registration reg =
      registration(931, u"V", DB_REG_HAS_ROWID | DB_REG_HAS_LAYER | DB_REG_MULTIVERSION);
  db_execute_ddlsql(conn(), u"DELETE FROM table_registry WHERE registration_id = 931", 0,
                    DB_EXEC_COMMIT);
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << dbtest::utf8(conn()->xerr.message);
  // The host's registration lookup, which the layer path asks.
  static DB_ConnectionRecord *lookup_conn;
  lookup_conn = conn();
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *name, SE_Registration *out) {
    return DBS_registration_get_by_name(lookup_conn, name, out);
  };
  struct Unhook {
    DB_ConnectionRecord *c;
    ~Unhook() { c->host_block.host_registration_cb = nullptr; }
  } unhook{conn()};
  SE_SpatialIndexInfo with{};
  memcpy(with.extent, kNoExtent, sizeof with.extent);
  memcpy(with.envelope, kNoExtent, sizeof with.envelope);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "made" : "dropped and made again");
    if (round == 1) {
      ASSERT_EQ(DB_table_drop_spatial_index(conn(), u"v", u"shape"), 0)
          << dbtest::utf8(conn()->xerr.message);
    }
    ASSERT_EQ(DB_table_create_spatial_index_with_info(conn(), u"v", u"shape", &with), 0)
        << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
    EXPECT_EQ(repotest::query_list(conn(),
                                   u"SELECT table_name || ':' || index_name FROM "
                                   u"user_indexes WHERE table_name IN ('V', 'A931') "
                                   u"ORDER BY 1"),
              "A931:A930_IX1_A,V:A930_IX1");
    for (const char16_t *table : {u"v", u"a931"}) {
      std::string plan;
      EXPECT_TRUE(plan_reads_index(
          u"SELECT id FROM " + std::u16string(table) +
              u" WHERE mdsys.sdo_filter(shape, mdsys.SDO_GEOMETRY(2003, NULL, NULL, "
              u"mdsys.SDO_ELEM_INFO_ARRAY(1, 1003, 3), mdsys.SDO_ORDINATE_ARRAY(0, 0, 1, 1)), "
              u"'querytype=window') = 'TRUE'",
          std::u16string(table) == u"v" ? "A930_IX1" : "A930_IX1_A", &plan))
          << dbtest::utf8(table) << "\n"
          << plan;
    }
  }
}

// A feature-table layer's index by index information: the drop puts the
// layer into load-only mode (its feature and grid indexes go, its row-id
// index stays) and marks it without index; the create brings it back to
// normal mode with grid sizes from its shapes.
class FeatureLayerIndex : public StLayerTest {};

int S_registration_of(void *context, const SE_WCHAR *, SE_Registration *out) {
  *out = *static_cast<const SE_Registration *>(context);
  return 0;
}

TEST_F(FeatureLayerIndex, DroppedAndMadeAgainThroughTheLayersMode) {
  const int made = DB_instance_rascol_table_create(conn(), nullptr);  // LAYERS updates read it
  ASSERT_TRUE(made == 0 || made == SE_OBJECT_EXISTS) << made;
  db_execute_ddlsql(conn(), u"DROP TABLE ft", 0, 2);
  repotest::exec(conn(), u"CREATE TABLE ft (id INTEGER NOT NULL, shape INTEGER)");
  repotest::exec(conn(), u"CREATE UNIQUE INDEX r961_qel_rowid_uk ON ft (id)");
  repotest::exec(conn(), u"DELETE FROM layers WHERE layer_id = 961");
  write_layer(961, u"FT", DB_STORAGE_QELBINARY | 0x4);
  ASSERT_EQ(DB_layer_create_tables(conn(), 961, u"FT", 0, 0, 0, u""), 0)
      << dbtest::utf8(conn()->xerr.message);
  SE_Registration reg = registration(961, u"FT", DB_REG_HAS_ROWID | DB_REG_HAS_LAYER);
  conn()->host_block.host_context = &reg;
  conn()->host_block.host_registration_cb = S_registration_of;
  auto indexes = [this](const char16_t *table) {
    return repotest::query(conn(), u"SELECT count(*) FROM user_indexes WHERE table_name = '" +
                                       std::u16string(table) + u"'");
  };
  auto layer = [this] {
    return repotest::query(conn(),
                           u"SELECT gsize1 || ':' || sign(bitand(eflags, 1073741824)) "
                           u"FROM layers WHERE layer_id = 961");
  };
  const std::string feature_indexes = indexes(u"F961");
  ASSERT_NE(feature_indexes, "0");
  EXPECT_EQ(DB_table_drop_spatial_index(conn(), u"ft", u"shape"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(layer(), "-1:1");
  EXPECT_EQ(indexes(u"F961"), "0");
  EXPECT_EQ(indexes(u"FT"), "1") << "the row-id index stays";
  SE_SpatialIndexInfo info{};
  EXPECT_EQ(DB_table_describe_spatial_index(conn(), u"ft", u"shape", &info), 0);
  EXPECT_EQ(info.index_name[0], 0);
  SE_SpatialIndexInfo with{};
  EXPECT_EQ(DB_table_create_spatial_index_with_info(conn(), u"ft", u"shape", &with), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(layer().substr(layer().find(':')), ":0");
  EXPECT_EQ(indexes(u"F961"), feature_indexes);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT index_name FROM user_indexes WHERE table_name "
                                 u"= 'FT' ORDER BY 1"),
            "A961_IX1,R961_QEL_ROWID_UK")
      << "the shape column's index of normal mode";
  conn()->host_block.host_registration_cb = nullptr;
}

}  // namespace

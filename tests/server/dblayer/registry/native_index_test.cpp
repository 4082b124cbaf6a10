// Spatial indexes of native spatial columns against the server: SDO and ST
// indexes created from given or derived facts, their metadata rows and
// parameters read back as set, described, rebuilt and dropped, through the
// plain operations and through the index information record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "db_geometry.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "layer_cache_probe.h"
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

// Of two tables whose names differ only in case, "Nsq" and NSQ, each with an
// SDO_GEOMETRY column G, the index asked for "Nsq" is made, described,
// rebuilt and dropped on "Nsq" alone, where the name was upper-cased whole
// and every step went to NSQ.
TEST_F(NativeIndex, TheTableAsStoredIsIndexed) {
  for (const char16_t *t : {u"\"Nsq\"", u"NSQ"}) {
    db_execute_ddlsql(conn(), (u"DROP TABLE " + std::u16string(t)).c_str(), 0, 2);
    repotest::exec(conn(),
                   u"CREATE TABLE " + std::u16string(t) + u" (id NUMBER, g MDSYS.SDO_GEOMETRY)");
  }
  KvrCoordRefRecord *c = coordref(0, nullptr);
  ASSERT_EQ(KvrCoordRefSetByDescription(c, "EPSG:3857"), 0);
  ASSERT_EQ(KvrCoordRefSetXY(c, -1000, -1000, 1000), 0);
  double grids[3] = {0, 0, 0};
  auto indexed = [this] {
    std::string on;
    for (const char16_t *t : {u"Nsq", u"NSQ"})
      on += repotest::query(conn(), u"SELECT count(*) FROM user_indexes WHERE table_name = '" +
                                        std::u16string(t) + u"'");
    return on;  // "Nsq" then NSQ
  };
  ASSERT_EQ(
      DB_table_create_spatial_index(conn(), u"\"Nsq\"", u"g", 0, c, kNoExtent, kNoExtent, grids), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(indexed(), "10");
  SE_SpatialIndexInfo info{};
  EXPECT_EQ(DB_table_describe_spatial_index(conn(), u"\"Nsq\"", u"g", &info), 0);
  EXPECT_EQ(DB_table_describe_spatial_index(conn(), u"NSQ", u"g", &info), SE_INDEX_NOEXIST);
  EXPECT_EQ(DB_table_rebuild_spatial_index(conn(), u"\"Nsq\"", u"G"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(DB_table_drop_spatial_index(conn(), u"NSQ", u"G"), SE_INDEX_NOEXIST);
  EXPECT_EQ(DB_table_drop_spatial_index(conn(), u"\"Nsq\"", u"G"), 0);
  EXPECT_EQ(indexed(), "00");
  for (const char16_t *t : {u"DROP TABLE \"Nsq\"", u"DROP TABLE NSQ"})
    db_execute_ddlsql(conn(), t, 0, 2);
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

// Registered, multiversioned ST_GEOMETRY layers with their adds tables,
// the host's registration lookup answered from TABLE_REGISTRY.
class StLayerIndex : public StLayerTest {
 protected:
  void SetUp() override {
    StLayerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const int made = DB_instance_rascol_table_create(conn(), nullptr);  // LAYERS updates read it
    ASSERT_TRUE(made == 0 || made == SE_OBJECT_EXISTS) << made;
    lookup_conn_ = conn();
    conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *name,
                                                 SE_Registration *out) {
      return DBS_registration_get_by_name(lookup_conn_, name, out);
    };
  }
  void TearDown() override {
    if (inst_) conn()->host_block.host_registration_cb = nullptr;
    StLayerTest::TearDown();
  }
  // Layer id on table, registered as id + 1 with its adds and deletes
  // tables A<id + 1> and D<id + 1>; the table indexed when asked (grids 10,
  // 20).
  void make(int32_t id, const std::u16string &table, bool indexed) {
    const std::u16string adds = u"A" + S16(id + 1), deletes = u"D" + S16(id + 1);
    for (const std::u16string &t : {adds, deletes})
      db_execute_ddlsql(conn(), (u"DROP TABLE " + t).c_str(), 0, DB_EXEC_PLAIN);
    st_layer(id, table, 0x4, indexed);
    repotest::exec(conn(), u"CREATE TABLE " + adds +
                               u" (id INTEGER, doc BLOB, shape QEL.ST_GEOMETRY, qel_state_id "
                               u"INTEGER)");
    repotest::exec(conn(), u"CREATE TABLE " + deletes +
                               u" (deleted_at INTEGER, qel_deletes_row_id INTEGER, qel_state_id "
                               u"INTEGER)");
    SE_Registration reg =
        registration(id + 1, table, DB_REG_HAS_ROWID | DB_REG_HAS_LAYER | DB_REG_MULTIVERSION);
    db_execute_ddlsql(
        conn(), (u"DELETE FROM table_registry WHERE registration_id = " + S16(id + 1)).c_str(), 0,
        DB_EXEC_COMMIT);
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << dbtest::utf8(conn()->xerr.message);
  }
  // Twenty short lines in the table.
  void lines(const std::u16string &table) {
    for (int i = 0; i < 20; i++)
      repotest::exec(conn(), u"INSERT INTO " + table + u" (id, shape) VALUES (" + S16(i) + u", " +
                                 st_value(2, 10 * i, 0, 10 * i + 5, 5, 1, 0) + u")");
  }
  // The grid sizes the layer's shapes propose (on a copy of its record).
  std::vector<double> proposed(int32_t id) {
    SE_LayerRecord *layer = nullptr;
    EXPECT_EQ(DB_layer_get_info(conn(), nullptr, id, &layer), 0);
    if (!layer) return {};
    SE_LayerRecord copy = *layer;
    double g[3] = {};
    EXPECT_EQ(DB_layer_calculate_grid_sizes(conn(), &copy, &g[0], &g[1], &g[2]), 0)
        << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
    return {g[0], g[1], g[2]};
  }
  std::vector<double> layers_row(int32_t id) {
    std::vector<double> g;
    for (const char16_t *column : {u"gsize1", u"gsize2", u"gsize3"})
      g.push_back(
          std::stod(repotest::query(conn(), u"SELECT " + std::u16string(column) +
                                                u" FROM layers WHERE layer_id = " + S16(id))));
    return g;
  }
  // Grid sizes equal as stored (within the text form of a number).
  static void expect_grids(const std::vector<double> &got, const std::vector<double> &want,
                           const char *what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++)
      EXPECT_NEAR(got[i], want[i], 1e-9 * (1 + std::abs(want[i]))) << what << ", size " << i + 1;
  }
  std::vector<double> index_grids(const std::u16string &table) {
    double g[3] = {-7, -7, -7};
    EXPECT_EQ(
        db_stgeom_select_grid_sizes(conn(), u"QEL", table.c_str(), u"SHAPE", &g[0], &g[1], &g[2]),
        0)
        << dbtest::utf8(table);
    return {g[0], g[1], g[2]};
  }
  static std::u16string S16(long long v) {
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
  }
  static DB_ConnectionRecord *lookup_conn_;
};
DB_ConnectionRecord *StLayerIndex::lookup_conn_ = nullptr;

// A registered, multiversioned ST_GEOMETRY layer with rows is rebuilt with
// grid sizes proposed from its shapes: the table's index is made again
// with them, and so is the adds table's; LAYERS and the record the layer
// cache holds take them, also while the cache reads the layer's row again
// at every lookup (its change time moving, as another connection's change
// moves it).
TEST_F(StLayerIndex, AnStLayerWithRowsIsRebuiltWithGridSizesOfItsShapes) {
  make(940, u"RB", true);
  lines(u"RB");
  int32_t srid = 0, properties = 0;
  ASSERT_EQ(db_stgeom_get_srid_from_geom_cols(conn(), u"QEL", u"RB", u"SHAPE", &srid, &properties),
            0);
  ASSERT_EQ(db_stgeom_create_domain_index_by_schema(conn(), u"QEL", u"A941", u"SHAPE", u"RB_SIDX_A",
                                                    srid, 10, 20, 0),
            0)
      << dbtest::utf8(conn()->xerr.message);
  const std::vector<double> g = proposed(940);
  ASSERT_EQ(g.size(), 3u);
  ASSERT_GT(g[0], 0);
  ASSERT_NE(g[0], 10) << "the sizes proposed differ from those the index has";
  int rc = 0;
  {
    layertest::MovingLayerChangeTimes moving(conn());
    rc = DB_table_rebuild_spatial_index(conn(), u"rb", u"shape");
  }
  ASSERT_EQ(rc, 0) << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
  expect_grids(index_grids(u"RB"), g, "the table's index");
  expect_grids(index_grids(u"A941"), g, "the adds table's index");
  EXPECT_EQ(
      repotest::query(conn(), u"SELECT index_name FROM user_indexes WHERE table_name = 'A941'"),
      "RB_SIDX_A");
  expect_grids(layers_row(940), g, "LAYERS");
  const SE_LayerRecord *held = layertest::cached_layer(conn(), 940);
  ASSERT_NE(held, nullptr);
  expect_grids({held->gsize1, held->gsize2, held->gsize3}, g, "the record the cache holds");
}

// By index information, a registered, multiversioned ST_GEOMETRY layer's
// index is made on the table and on its adds table with grid sizes
// proposed from its shapes, which LAYERS and the cached record take, and
// the layer is marked indexed. A layer without shapes (-47: nothing to
// size a grid from) is indexed with the sizes given back, except through a
// connection of a shared repository of release 100000 or earlier, which
// makes no index and leaves the layer as it was.
TEST_F(StLayerIndex, AnStLayerIsIndexedByIndexInformationWithGridSizesOfItsShapes) {
  make(942, u"RI", false);
  auto indexes = [this](const char16_t *table) {
    return repotest::query_list(conn(),
                                u"SELECT index_name FROM user_indexes WHERE table_name = '" +
                                    std::u16string(table) + u"' ORDER BY 1");
  };
  auto no_index_flag = [this] {
    return repotest::query(conn(),
                           u"SELECT sign(bitand(eflags, 1073741824)) FROM layers WHERE "
                           u"layer_id = 942");
  };
  repotest::exec(conn(),
                 u"UPDATE layers SET eflags = eflags + 1073741824, gsize1 = -1 WHERE "
                 u"layer_id = 942");
  db_remove_cached_layer(conn(), 942);
  SE_SpatialIndexInfo with{};
  memcpy(with.extent, kNoExtent, sizeof with.extent);
  memcpy(with.envelope, kNoExtent, sizeof with.envelope);
  {
    SCOPED_TRACE("empty, shared repository of release 100000");
    const int32_t release = conn()->release_number, present = conn()->repository_present,
                  own = conn()->host_block.own_schema_requested;
    conn()->release_number = 100000;
    conn()->repository_present = 1;
    conn()->host_block.own_schema_requested = 0;
    const int rc = DB_table_create_spatial_index_with_info(conn(), u"ri", u"shape", &with);
    conn()->release_number = release;
    conn()->repository_present = present;
    conn()->host_block.own_schema_requested = own;
    EXPECT_EQ(rc, 0) << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(indexes(u"RI"), "");
    EXPECT_EQ(no_index_flag(), "1");
  }
  {
    SCOPED_TRACE("empty");
    ASSERT_EQ(DB_table_create_spatial_index_with_info(conn(), u"ri", u"shape", &with), 0)
        << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
    EXPECT_EQ(indexes(u"RI"), "A942_IX1");
    EXPECT_EQ(indexes(u"A943"), "A942_IX1_A");
    expect_grids(index_grids(u"RI"), layers_row(942), "the sizes given back");
    EXPECT_EQ(no_index_flag(), "0");
  }
  {
    SCOPED_TRACE("with rows");
    lines(u"RI");
    ASSERT_EQ(DB_table_drop_spatial_index(conn(), u"ri", u"shape"), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(indexes(u"RI") + "|" + indexes(u"A943"), "|");
    const std::vector<double> g = proposed(942);
    ASSERT_EQ(g.size(), 3u);
    ASSERT_GT(g[0], 0);
    ASSERT_EQ(DB_table_create_spatial_index_with_info(conn(), u"ri", u"shape", &with), 0)
        << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
    expect_grids(index_grids(u"RI"), g, "the table's index");
    expect_grids(index_grids(u"A943"), g, "the adds table's index");
    expect_grids(layers_row(942), g, "LAYERS");
    EXPECT_EQ(no_index_flag(), "0");
    const SE_LayerRecord *held = layertest::cached_layer(conn(), 942);
    ASSERT_NE(held, nullptr);
    expect_grids({held->gsize1, held->gsize2, held->gsize3}, g, "the record the cache holds");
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
  const std::string feature_indexes = indexes(u"F961"), table_indexes = indexes(u"FT");
  ASSERT_NE(feature_indexes, "0");
  // Its rebuild leaves everything as it was: a grid index is no native one.
  const std::string before = layer();
  EXPECT_EQ(DB_table_rebuild_spatial_index(conn(), u"ft", u"shape"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(layer(), before);
  EXPECT_EQ(indexes(u"F961"), feature_indexes);
  EXPECT_EQ(indexes(u"FT"), table_indexes);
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

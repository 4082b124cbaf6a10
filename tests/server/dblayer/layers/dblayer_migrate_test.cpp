// Storage migration of binary layers against the real server, on the QEL
// instance with the ST_Geometry schema: LONG RAW to BLOB keeps every shape's
// bytes and says QELLOB; BLOB to ST_GEOMETRY moves every shape into the
// business table's column under its old name, byte for byte, and drops the
// feature and grid tables; the requests the driver refuses change nothing;
// a migration that fails half way leaves the layer's data and catalogue as
// they were, marked as a failed attempt that the next request repeats; an
// ST reference without a coordinate system is supplied, not refused; an
// archived table's history layer is checked against its own registration;
// an SDO layer's CAD data goes into its ST values with their shapes, and
// an annotation-text layer is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "db_archive.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "db_write.h"
#include "kvr_coordref.h"
#include "layers_internal.h"
#include "layers_migrate.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "qel_string.h"
#include "refused_ddl.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

constexpr int32_t kLines = 0x4;
constexpr int32_t kHighPrecision = 0x80;
constexpr int32_t kMigrating = 0x200000;
constexpr int32_t kLoadOnly = 0x100000;

std::u16string S16(long long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

std::u16string hex(const Bytes &b) {
  std::string s;
  char two[3];
  for (unsigned char c : b) {
    snprintf(two, sizeof two, "%02X", c);
    s += two;
  }
  return std::u16string(s.begin(), s.end());
}

// The host's registration lookup answered from TABLE_REGISTRY while it
// lives.
class RegistryLookup {
 public:
  explicit RegistryLookup(DB_ConnectionRecord *c) : c_(c) {
    conn_ = c;
    c->host_block.host_registration_cb = [](void *, const SE_WCHAR *table, SE_Registration *out) {
      return DBS_registration_get_by_name(conn_, table, out);
    };
  }
  ~RegistryLookup() { c_->host_block.host_registration_cb = nullptr; }
  RegistryLookup(const RegistryLookup &) = delete;
  RegistryLookup &operator=(const RegistryLookup &) = delete;

 private:
  static inline DB_ConnectionRecord *conn_ = nullptr;
  DB_ConnectionRecord *c_;
};

class StorageMigration : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!conn()->layer_cache) {
      ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
    }
    // The catalogue tables the migrations write (made by the first test).
    for (int rc : {DB_instance_dbtune_table_create(conn(), nullptr),
                   DB_instance_registry_table_create(conn(), nullptr),
                   DB_instance_geocol_table_create(conn(), nullptr),
                   DB_instance_column_registry_table_create(conn(), nullptr)})
      ASSERT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS) << rc;
    static bool prepared = false;
    if (!prepared) {
      prepared = true;
      // What the conversion lock and the catalogue writers need of QEL:
      // the raster column catalogue through its creator (the binary's other
      // suites read it whole), the others as the lock names them.
      int made = DB_instance_rascol_table_create(conn(), nullptr);
      ASSERT_TRUE(made == 0 || made == SE_OBJECT_EXISTS) << dbtest::utf8(conn()->xerr.message);
      for (const char16_t *sql : {u"CREATE TABLE versions (version_id INTEGER)",
                                  u"CREATE TABLE locators (locator_id INTEGER)",
                                  u"CREATE TABLE metadata (record_id INTEGER)"})
        db_execute_ddlsql(conn(), sql, 0, DB_EXEC_RESET);
      static const char *const kPackages[] = {"qel_util",      "pinfo_util",  "lock_util",
                                              "registry_util", "layers_util", nullptr};
      repotest::load_packages(u"QEL", kPackages);
      int rc = DB_instance_shared_memory_create(conn(), nullptr);
      ASSERT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS) << dbtest::utf8(conn()->xerr.message);
    }
    static const char16_t *const kKeywords[][2] = {
        {u"MIG_LOB", u"QELLOB"}, {u"MIG_ST", u"ST_GEOMETRY"}, {u"MIG_SDO", u"SDO_GEOMETRY"}};
    for (auto &k : kKeywords) {
      db_execute_ddlsql(
          conn(), (std::u16string(u"DELETE FROM dbtune WHERE keyword = '") + k[0] + u"'").c_str(),
          0, DB_EXEC_COMMIT);
      repotest::exec(conn(), std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, "
                                            u"config_string) VALUES ('") +
                                 k[0] + u"', 'GEOMETRY_STORAGE', '" + k[1] + u"')");
    }
  }

  // Binary layer n on table (id, shape): features 1 to count, lines of
  // 2 + fid points, business rows (10 * fid, fid) and (0, NULL),
  // registered as n with row-id column ID; its tables and trigger.
  // Table (id, shape of the type given) with the LAYERS, TABLE_REGISTRY
  // (row-id column ID) and COLUMN_REGISTRY rows of layer n; the srid.
  int32_t catalogued_layer(int32_t n, const std::u16string &table, const std::u16string &type,
                           int32_t eflags, int gsize1) {
    int32_t srid = repository_srid(-1000, 1000, "UNKNOWN");
    repotest::exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER, shape " + type + u")");
    repotest::exec(conn(),
                   u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
                   u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, "
                   u"srid, base_layer_id) VALUES (" +
                       S16(n) + u", 'mig', 'QEL', '" + table + u"', 'SHAPE', " + S16(eflags) +
                       u", 0, " + S16(gsize1) + u", 0, 0, -1000, -1000, 1000, 1000, 0, " +
                       S16(srid) + u", 0)");
    repotest::exec(conn(),
                   u"INSERT INTO table_registry (registration_id, table_name, owner, "
                   u"rowid_column, object_flags, registration_date, minimum_id) VALUES (" +
                       S16(n) + u", '" + table + u"', 'QEL', 'ID', 7, 0, 1)");
    repotest::exec(conn(),
                   u"INSERT INTO column_registry (table_name, owner, column_name, "
                   u"qel_type, object_flags, object_id) VALUES ('" +
                       table + u"', 'QEL', 'SHAPE', 8, 4, " + S16(n) + u")");
    repotest::exec(conn(),
                   u"INSERT INTO geometry_columns (f_table_schema, f_table_name, "
                   u"f_geometry_column, g_table_schema, g_table_name, srid) VALUES ('QEL', '" +
                       table + u"', 'SHAPE', 'QEL', 'F" + S16(n) + u"', " + S16(srid) + u")");
    return srid;
  }
  // The metadata row of an SDO_GEOMETRY layer's column, written as the
  // library makes a layer: through its table set-up (once the layer's
  // record is complete: the set-up caches it).
  void sdo_metadata(int32_t n, const std::u16string &table) {
    EXPECT_EQ(DB_layer_create_tables(conn(), n, table.c_str(), 0, 0, 0, u""), 0)
        << dbtest::utf8(conn()->xerr.message);
  }
  // ST_GEOMETRY layer n on table (id, shape) of mixed precision: its
  // secondary reference is its own srid; the srid, *auth its ST srid.
  int32_t mixed_st_layer(int32_t n, const std::u16string &table, int32_t *auth) {
    int32_t srid = catalogued_layer(n, table, u"QEL.ST_GEOMETRY",
                                    DB_STORAGE_ST_GEOMETRY | kLines | kHighPrecision, 0);
    repotest::exec(conn(), u"UPDATE layers SET layer_mask = 8, secondary_srid = " + S16(srid) +
                               u" WHERE layer_id = " + S16(n));
    repotest::exec(conn(),
                   u"UPDATE column_registry SET object_flags = 32772 WHERE object_id = " + S16(n));
    SE_LayerRecord *layer = nullptr;
    EXPECT_EQ(DB_layer_get_info(conn(), nullptr, n, &layer), 0);
    *auth = 0;
    if (layer) {
      EXPECT_EQ(db_stgeom_get_auth_srid(conn(), layer, auth), 0)
          << dbtest::utf8(conn()->xerr.message);
    }
    return srid;
  }
  // With basic set, the shapes are written at basic precision.
  void binary_layer(int32_t n, const std::u16string &table, int count, int32_t eflags,
                    bool basic = false, int gsize1 = 100) {
    int32_t srid = catalogued_layer(n, table, u"INTEGER", eflags, gsize1);
    ASSERT_EQ(DB_layer_create_tables(conn(), n, table.c_str(), 0, 0, 0, u""), 0)
        << dbtest::utf8(conn()->xerr.message);
    KvrCoordRefRecord *cref = coordref(srid);
    if (basic) {
      ASSERT_EQ(KvrCoordRefSetPrecision(cref, KVR_PRECISION_BASIC), 0);
    }
    for (int fid = 1; fid <= count; fid++) {
      Feature f;
      make_line(&f, cref, 2 + fid, false, false);
      repotest::exec(conn(), u"INSERT INTO F" + S16(n) +
                                 u" (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, "
                                 u"len, points) VALUES (" +
                                 S16(fid) + u", " + S16(2 + fid) +
                                 u", 4, 0, 0, 1, 1, 0, 1, "
                                 u"HEXTORAW('" +
                                 hex(f.bytes()) + u"'))");
      repotest::exec(
          conn(), u"INSERT INTO " + table + u" VALUES (" + S16(10 * fid) + u", " + S16(fid) + u")");
    }
    repotest::exec(conn(), u"INSERT INTO " + table + u" VALUES (0, NULL)");
    SE_LayerRecord *layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(conn(), nullptr, n, &layer), 0);
    SE_LayerRecord copy = *layer;
    ASSERT_EQ(DB_layer_create_user_trigger(conn(), &copy), 0);
  }
  // SDO_GEOMETRY layer n on table (id, shape): lines (0 0, fid fid, 2fid 0)
  // for fids 1 to count in rows (10 * fid), a row (0, NULL); registered as
  // n with row-id column ID.
  void sdo_layer(int32_t n, const std::u16string &table, int count, int32_t eflags) {
    catalogued_layer(n, table, u"MDSYS.SDO_GEOMETRY", eflags, 0);
    sdo_metadata(n, table);
    for (int fid = 1; fid <= count; fid++)
      repotest::exec(conn(), u"INSERT INTO " + table + u" VALUES (" + S16(10 * fid) +
                                 u", MDSYS.SDO_GEOMETRY(2002, NULL, NULL, "
                                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(0, "
                                 u"0, " +
                                 S16(fid) + u", " + S16(fid) + u", " + S16(2 * fid) + u", 0)))");
    repotest::exec(conn(), u"INSERT INTO " + table + u" VALUES (0, NULL)");
  }
  // "<id>:<points in hex>" of every SDO value, as the SDO codec reads it.
  std::string sdo_shapes(int32_t n, const std::u16string &table) {
    SE_LayerRecord *layer = nullptr;
    EXPECT_EQ(DB_layer_get_info(conn(), nullptr, n, &layer), 0);
    if (!layer) return "";
    COMPRESSED_FEATURE shape{};
    DB_StreamRecord *s = nullptr;
    EXPECT_EQ(db_sqltype_reader_open(conn(), layer, &shape, &s), 0);
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.ndfn_cols = 2;
    int32_t id = 0;
    std::u16string sql =
        u"SELECT shape, id FROM " + table + u" WHERE shape IS NOT NULL ORDER BY id";
    EXPECT_EQ(db_stream_prepare_stmt(s, &sda, sql.c_str()), 0);
    EXPECT_EQ(db_sqltype_define_columns(s, &sda, 1), 0);
    EXPECT_EQ(db_sda_define_by_pos(&sda, 2, &id, 4, SQLT_INT, nullptr, nullptr, nullptr), 0);
    std::string out;
    for (int rc = db_sda_execute_and_fetch(&sda, 1); rc == 0; rc = db_sda_fetch(&sda, 1)) {
      EXPECT_EQ(db_sqltype_get_feature(s, 0), 0);
      Bytes b(shape.compressed,
              shape.compressed + SES_get_compressed_buffer_size(shape.compressed));
      std::u16string h = hex(b);
      out += (out.empty() ? "" : ",") + std::to_string(id) + ":" + std::string(h.begin(), h.end());
    }
    db_sda_free(&sda);
    db_sqltype_reader_close(s, &shape);
    return out;
  }
  // "<business id>:<points in hex>" of every shape, as the feature table
  // holds them (joined through the spatial column) or the ST column.
  std::string feature_shapes(int32_t n, const std::u16string &table) {
    return repotest::query_list(conn(), u"SELECT b.id || ':' || RAWTOHEX(f.points) FROM " + table +
                                            u" b, F" + S16(n) +
                                            u" f WHERE f.fid = b.shape ORDER BY b.id");
  }
  std::string st_shapes(const std::u16string &table, const std::u16string &column = u"shape") {
    return repotest::query_list(conn(), u"SELECT t.id || ':' || RAWTOHEX(t." + column +
                                            u".points) FROM " + table + u" t WHERE t." + column +
                                            u".entity IS NOT NULL ORDER BY t.id");
  }
  // The shapes of layer n as its LAYERS row says where they are: an ST
  // column of the table, or the feature table joined through SHAPE; "" when
  // the column LAYERS names is not in the table.
  std::string catalogued_shapes(int32_t n, const std::u16string &table) {
    std::string column =
        repotest::query(conn(), u"SELECT spatial_column FROM layers WHERE layer_id = " + S16(n));
    std::u16string c(column.begin(), column.end());
    if (column_type(table, c).empty()) return "";
    int32_t eflags =
        dbtest::query_int(conn(), u"SELECT eflags FROM layers WHERE layer_id = " + S16(n));
    return (eflags & DB_STORAGE_ST_GEOMETRY) ? st_shapes(table, c) : feature_shapes(n, table);
  }
  // The migration of table's layer to ST_GEOMETRY with the first statement
  // whose text holds `text` refused: by the server after its commit
  // (server), else by the client before it reaches the server. Its status.
  int migrate_refused(const std::u16string &table, const char *text, bool server) {
    return dbtest::run_refused(conn(), text, server, [&] {
      return DB_layer_migrate_storage(conn(), table.c_str(), u"SHAPE", u"MIG_ST");
    });
  }
  // The archives table and its package (made by the first test asking).
  void archives() {
    static bool made = false;
    if (made) return;
    made = true;
    int rc = DB_instance_archives_table_create(conn(), nullptr);
    ASSERT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS) << rc;
    static const char *const kPackages[] = {"archive_util", nullptr};
    repotest::load_packages(u"QEL", kPackages);
  }
  // Registration base archives into history (H_FROM, H_TO), its flags
  // 7 | 0x40000 (committed).
  void archive(int32_t base, int32_t history) {
    repotest::exec(conn(), u"UPDATE table_registry SET object_flags = " + S16(7 | 0x40000) +
                               u" WHERE registration_id = " + S16(base));
    SE_ArchiveInfo names{};
    SES_wstrcpy(names.from_date_column, u"H_FROM");
    SES_wstrcpy(names.to_date_column, u"H_TO");
    ASSERT_EQ(DB_sp_archive_def_insert(conn(), base, history, 0, &names), 0)
        << dbtest::utf8(conn()->xerr.message);
    db_transaction_commit(conn());
  }
  // The versioning tables and package a multiversioned table needs (made
  // by the first test asking).
  void versioning() {
    static bool made = false;
    if (made) return;
    made = true;
    DB_ConnectionRecord *c = conn();
    for (int rc :
         {DB_instance_states_table_create(c, nullptr),
          DB_instance_lineages_table_create(c, nullptr, 0, 0, 0),
          DB_instance_versions_table_create(c, nullptr),
          DB_instance_modified_table_create(c, nullptr), DBS_lineages_modified_create(c, nullptr)})
      ASSERT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS || rc == 955)
          << rc << dbtest::utf8(c->xerr.message);
    static const char *const kPackages[] = {"version_util", "version_user_ddl", nullptr};
    repotest::load_packages(u"QEL", kPackages);
  }
  std::string catalogue(int32_t n) {
    return repotest::query(conn(),
                           u"SELECT eflags || '/' || spatial_column || '/' || "
                           u"layer_config FROM layers WHERE layer_id = " +
                               S16(n)) +
           " reg " +
           repotest::query(conn(),
                           u"SELECT object_flags FROM table_registry WHERE "
                           u"registration_id = " +
                               S16(n)) +
           " col " +
           repotest::query_list(conn(),
                                u"SELECT column_name || ':' || object_flags FROM "
                                u"column_registry WHERE object_id = " +
                                    S16(n));
  }
  std::string column_type(const std::u16string &table, const std::u16string &column) {
    return repotest::query(conn(), u"SELECT data_type FROM user_tab_columns WHERE table_name = '" +
                                       table + u"' AND column_name = '" + column + u"'");
  }
  // Layer n's ST spatial index A<n>_IX1 on table is in the dictionary and a
  // window search reads it.
  void expect_st_index(int32_t n, const std::u16string &table) {
    const std::string index = "A" + std::to_string(n) + "_IX1";
    EXPECT_EQ(repotest::query(conn(), u"SELECT table_name FROM user_indexes WHERE index_name = 'A" +
                                          S16(n) + u"_IX1' AND ityp_name = 'ST_SPATIAL_INDEX'"),
              dbtest::utf8(table));
    std::string plan;
    EXPECT_TRUE(plan_reads_index(
        u"SELECT id FROM " + table + u" WHERE QEL.ST_EnvIntersects(shape, 0, 0, 1, 1) = 1", index,
        &plan))
        << plan;
  }
};

TEST_F(StorageMigration, BinaryLayersMoveToBlobWithEveryShapeKept) {
  int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  binary_layer(951, u"MIG_LOB1", 3, flags);
  std::string before = feature_shapes(951, u"MIG_LOB1");
  ASSERT_NE(before, "");
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_LOB1", u"SHAPE", u"MIG_LOB"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(feature_shapes(951, u"MIG_LOB1"), before);
  EXPECT_EQ(column_type(u"F951", u"POINTS"), "BLOB");
  int32_t lob = (flags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_QELLOB;
  EXPECT_EQ(catalogue(951), std::to_string(lob) + "/SHAPE/MIG_LOB reg 7 col SHAPE:262148");
  EXPECT_EQ(repotest::query(conn(), u"SELECT count(*) FROM user_indexes WHERE table_name = 'F951'"),
            "3")
      << "the feature indexes are there, rebuilt";
  // Asked again, nothing is left to do.
  EXPECT_EQ(DB_layer_migrate_storage(conn(), u"MIG_LOB1", u"SHAPE", u"MIG_LOB"), 0);
  EXPECT_EQ(catalogue(951), std::to_string(lob) + "/SHAPE/MIG_LOB reg 7 col SHAPE:262148");
}

TEST_F(StorageMigration, BinaryLayersMoveToStGeometryWithEveryShapeKept) {
  int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  binary_layer(952, u"MIG_ST1", 4, flags);
  std::string before = feature_shapes(952, u"MIG_ST1");
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_ST1", u"SHAPE", u"MIG_ST"), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(st_shapes(u"MIG_ST1"), before);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) FROM MIG_ST1 t WHERE t.id = 0 AND "
                            u"t.shape.entity IS NULL"),
            "1")
      << "a row without a shape stays without one";
  int32_t st = (flags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_ST_GEOMETRY;
  EXPECT_EQ(catalogue(952), std::to_string(st) + "/SHAPE/MIG_ST reg 7 col SHAPE:32772");
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) FROM user_tables WHERE table_name IN "
                            u"('F952', 'S952')"),
            "0");
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) FROM user_triggers WHERE trigger_name = "
                            u"'SPCOL_DEL_CASCADE_952'"),
            "0");
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) FROM user_tab_columns WHERE table_name = "
                            u"'MIG_ST1' AND column_name = 'QEL_CONVERSION'"),
            "0");
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) FROM st_geometry_columns WHERE table_name = "
                            u"'MIG_ST1' AND column_name = 'SHAPE'"),
            "1");
  expect_st_index(952, u"MIG_ST1");
}

TEST_F(StorageMigration, RefusedRequestsChangeNothing) {
  binary_layer(953, u"MIG_NO1", 2, DB_STORAGE_QELBINARY | kLines);  // basic precision
  repotest::exec(conn(),
                 u"INSERT INTO layers (layer_id, description, owner, table_name, "
                 u"spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, "
                 u"maxx, maxy, cdate, srid, base_layer_id) SELECT 954, 'view', owner, "
                 u"'MIG_NO1_V', spatial_column, eflags, 0, 0, 0, 0, 0, 0, 1, 1, 0, srid, "
                 u"953 FROM layers WHERE layer_id = 953");
  std::string before = catalogue(953) + feature_shapes(953, u"MIG_NO1");
  struct Case {
    const char *name;
    const char16_t *table;
    const char16_t *keyword;
    int status;
  } const cases[] = {
      {"another owner's table", u"SOMEONE.MIG_NO1", u"MIG_ST", SE_NOT_TABLE_OWNER},
      {"a layer with a view layer on it", u"MIG_NO1", u"MIG_LOB", SE_VIEW_LAYER_STORAGE},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DB_layer_migrate_storage(conn(), c.table, u"SHAPE", c.keyword), c.status) << c.name;
    EXPECT_EQ(catalogue(953) + feature_shapes(953, u"MIG_NO1"), before) << c.name;
  }
  EXPECT_EQ(dbtest::utf8(conn()->xerr.detail), "QEL.MIG_NO1");
  repotest::exec(conn(), u"DELETE FROM layers WHERE layer_id = 954");
  const Case more[] = {
      {"a keyword DBTUNE does not hold", u"MIG_NO1", u"NO_SUCH_KW", SE_INVALID_DBTUNE_KEYWORD},
      {"to SDO_GEOMETRY", u"MIG_NO1", u"MIG_SDO", SE_NOT_SUPPORTED_FOR_OBJECT},
      {"to ST_GEOMETRY without high precision", u"MIG_NO1", u"MIG_ST", SE_NOT_HIGH_PRECISION},
  };
  for (const Case &c : more) {
    EXPECT_EQ(DB_layer_migrate_storage(conn(), c.table, u"SHAPE", c.keyword), c.status) << c.name;
    EXPECT_EQ(catalogue(953) + feature_shapes(953, u"MIG_NO1"), before) << c.name;
  }
}

// An attempt at BLOB stopped before its LAYERS change (the layer binary,
// the registration marked, a conversion column and temporary table left)
// is rolled back, then migrated; one stopped after the column conversion
// (the layer QELLOB, the registration marked) is rolled forward.
TEST_F(StorageMigration, StoppedBlobMigrationsAreRolledBackOrForward) {
  const int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  const int32_t lob = (flags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_QELLOB;
  binary_layer(965, u"MIG_RB1", 3, flags);
  std::string before = feature_shapes(965, u"MIG_RB1");
  ASSERT_EQ(db_table_flag_migration_status(conn(), u"QEL.MIG_RB1", 0), 0);
  repotest::exec(conn(), u"ALTER TABLE F965 ADD (qel_conversion BLOB)");
  repotest::exec(conn(), u"ALTER TABLE MIG_RB1 ADD (qel_conversion BLOB)");
  ASSERT_EQ(db_layer_copy_lrawto_blob_gtt(conn(), u"F965", u"GTT_965", 0, 1, nullptr), 0);
  ASSERT_EQ(db_is_storage_migration_failed(conn(), u"MIG_RB1", u"SHAPE"), 1);
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_RB1", u"SHAPE", u"MIG_LOB"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(feature_shapes(965, u"MIG_RB1"), before);
  EXPECT_EQ(catalogue(965), std::to_string(lob) + "/SHAPE/MIG_LOB reg 7 col SHAPE:262148");
  for (const char16_t *t : {u"F965", u"MIG_RB1"})
    EXPECT_EQ(column_type(t, u"QEL_CONVERSION"), "") << dbtest::utf8(t);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) FROM user_tables WHERE table_name = "
                            u"'GTT_965'"),
            "0");

  binary_layer(966, u"MIG_RF1", 3, flags);
  before = feature_shapes(966, u"MIG_RF1");
  SE_LayerRecord *cached = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 966, &cached), 0);
  SE_LayerRecord layer = *cached;
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.MIG_RF1", &reg), 0);
  ASSERT_EQ(db_layer_convert_lraw_points(conn(), &layer, u"MIG_LOB", u"QEL.MIG_RF1", &reg, 1), 0)
      << dbtest::utf8(conn()->xerr.message);
  ASSERT_EQ(db_layer_conversion_lock(conn(), u"QEL.MIG_RF1", 0), 0);  // as if the run had stopped
  ASSERT_EQ(db_is_storage_migration_failed(conn(), u"MIG_RF1", u"SHAPE"), 1);
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_RF1", u"SHAPE", u"MIG_LOB"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(db_is_storage_migration_failed(conn(), u"MIG_RF1", u"SHAPE"), 0);
  EXPECT_EQ(feature_shapes(966, u"MIG_RF1"), before);
  EXPECT_EQ(column_type(u"F966", u"POINTS"), "BLOB");
  EXPECT_EQ(catalogue(966), std::to_string(lob) + "/SHAPE/MIG_LOB reg 7 col SHAPE:262148");
}

// A multiversioned table's attempt that stopped between the table's
// rename and its adds table's (the layer names the old column again, the
// adds table still holds QEL_CONVERSION) is rolled forward: the adds
// table's column takes the old name, with its shapes, and gets its index.
TEST_F(StorageMigration, AStopBeforeTheAddsTablesRenameIsRolledForward) {
  const int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  binary_layer(976, u"MIG_MV1", 2, flags);
  repotest::exec(conn(),
                 u"UPDATE table_registry SET object_flags = 15 WHERE registration_id = 976");
  repotest::exec(conn(), u"CREATE TABLE A976 (id INTEGER, shape INTEGER, qel_state_id INTEGER)");
  repotest::exec(conn(), u"INSERT INTO A976 VALUES (20, 2, 1)");
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_MV1", u"SHAPE", u"MIG_ST"), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  const std::u16string adds_shapes =
      u"SELECT t.id || ':' || RAWTOHEX(t.shape.points) FROM A976 t ORDER BY t.id";
  std::string adds = repotest::query_list(conn(), adds_shapes);
  ASSERT_NE(adds, "");
  ASSERT_EQ(adds.find(':'), 2u) << adds;

  repotest::exec(conn(), u"ALTER TABLE A976 RENAME COLUMN shape TO qel_conversion");
  ASSERT_EQ(db_table_flag_migration_status(conn(), u"QEL.MIG_MV1", 0), 0);
  ASSERT_EQ(db_is_storage_migration_failed(conn(), u"MIG_MV1", u"SHAPE"), 1);
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_MV1", u"SHAPE", u"MIG_ST"), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(db_is_storage_migration_failed(conn(), u"MIG_MV1", u"SHAPE"), 0);
  EXPECT_EQ(column_type(u"A976", u"QEL_CONVERSION"), "");
  EXPECT_EQ(repotest::query_list(conn(), adds_shapes), adds);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT table_name FROM user_indexes WHERE index_name = "
                            u"'A976_IX1_A'"),
            "A976");
}

// The copy into the new column fails on a planted trigger: the code it
// raises comes back as the copy's status (code + 20000) with the copy's
// message and the raised text; the shapes stay in the feature table, the
// column and catalogue as they were, and the attempt is marked failed; the
// next request repeats it and succeeds.
TEST_F(StorageMigration, AFailedMigrationLeavesTheLayerAsItWas) {
  int32_t flags = DB_STORAGE_QELLOB | kLines | kHighPrecision;
  binary_layer(955, u"MIG_F1", 3, DB_STORAGE_QELBINARY | kLines | kHighPrecision);
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_F1", u"SHAPE", u"MIG_LOB"), 0)
      << dbtest::utf8(conn()->xerr.message);
  std::string before = feature_shapes(955, u"MIG_F1");
  std::string layer_before = repotest::query(
      conn(), u"SELECT eflags || '/' || spatial_column FROM layers WHERE layer_id = 955");
  ASSERT_EQ(layer_before, std::to_string(flags) + "/SHAPE");
  repotest::exec(conn(),
                 u"CREATE OR REPLACE TRIGGER MIG_F1_STOP BEFORE UPDATE ON MIG_F1 FOR EACH "
                 u"ROW BEGIN raise_application_error(-20777, 'planted'); END;");
  int rc = DB_layer_migrate_storage(conn(), u"MIG_F1", u"SHAPE", u"MIG_ST");
  EXPECT_EQ(rc, -20777 + 20000);
  EXPECT_EQ(dbtest::utf8(conn()->xerr.message),
            "Error executing plsql to copy blob points from gtt to B/A table");
  EXPECT_EQ(conn()->xerr.dbms_error, 0);
  EXPECT_EQ(dbtest::utf8(conn()->xerr.detail).substr(0, 9), "ORA-20777");
  EXPECT_EQ(feature_shapes(955, u"MIG_F1"), before);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT eflags || '/' || spatial_column FROM layers WHERE "
                            u"layer_id = 955"),
            layer_before);
  EXPECT_EQ(column_type(u"MIG_F1", u"SHAPE"), "NUMBER");
  EXPECT_EQ(column_type(u"MIG_F1", u"QEL_CONVERSION"), "");
  EXPECT_EQ(db_is_storage_migration_failed(conn(), u"MIG_F1", u"SHAPE"), 1);
  EXPECT_NE(dbtest::query_int(conn(),
                              u"SELECT object_flags FROM table_registry WHERE "
                              u"registration_id = 955") &
                kMigrating,
            0);
  repotest::exec(conn(), u"DROP TRIGGER MIG_F1_STOP");
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_F1", u"SHAPE", u"MIG_ST"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(st_shapes(u"MIG_F1"), before);
  EXPECT_EQ(db_is_storage_migration_failed(conn(), u"MIG_F1", u"SHAPE"), 0);
}

// Each step of a migration to ST_GEOMETRY refused once, by the client
// before the statement reaches the server (nothing committed) and, for
// the DDL, by the server after the commit Oracle makes before every DDL
// (a schema trigger refuses the statement): the request answers the
// failure, every shape still reads back where LAYERS says it is, and the
// next request naming the layer's column finishes the migration with
// every shape and leaves nothing of it behind. The old column's drop
// refused right after the catalogue named QEL_CONVERSION once left LAYERS
// naming a column the table no longer had, the converted shapes dropped,
// and no request could repair it.
TEST_F(StorageMigration, EachRefusedStepOfAMigrationToStIsFinishedByTheNextRequest) {
  const int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  const int32_t st = (flags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_ST_GEOMETRY;
  struct Case {
    const char *name;
    const char *text;  // of the statement refused
    bool server;       // refused by the server after the commit
    bool load_only;    // a failed index build leaves the layer load-only, without index
  } const cases[] = {
      {"the conversion column added", "ADD (", false, false},
      {"the shapes copied", "ST_GEOMETRY(r.entity", false, false},
      {"a catalogue write", "layers_util.update_layer", false, false},
      {"the cascade trigger dropped", "DROP TRIGGER SPCOL", false, false},
      {"the cascade trigger dropped, by the server", "DROP TRIGGER SPCOL", true, false},
      {"the old column dropped", "DROP (", false, false},
      {"the old column dropped, by the server", "DROP (", true, false},
      {"the column renamed", "RENAME COLUMN", false, false},
      {"the column renamed, by the server", "RENAME COLUMN", true, false},
      {"the spatial index made, by the server", "INDEXTYPE IS", true, true},
      {"the flag cleared", "registry_util.update_registration", false, false},
  };
  int32_t n = 1100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    n++;
    const std::u16string table = u"MIG_FS" + S16(n);
    binary_layer(n, table, 3, flags);
    const std::string before = feature_shapes(n, table);
    ASSERT_NE(before, "");
    int rc = migrate_refused(table, c.text, c.server);
    EXPECT_NE(rc, 0);
    if (!strcmp(c.text, "DROP (") && !c.server) {
      // The run of the report: the catalogue had named the new column.
      EXPECT_EQ(catalogue(n), std::to_string(st) + "/QEL_CONVERSION/MIG_ST reg " +
                                  std::to_string(7 | kMigrating) + " col QEL_CONVERSION:32772");
    }
    EXPECT_EQ(catalogued_shapes(n, table), before) << "every shape reads back";
    rc = DB_layer_migrate_storage(conn(), table.c_str(), u"SHAPE", u"MIG_ST");
    EXPECT_EQ(rc, 0) << dbtest::utf8(conn()->xerr.message) << " / "
                     << dbtest::utf8(conn()->xerr.detail);
    if (rc != 0) continue;
    EXPECT_EQ(st_shapes(table), before);
    EXPECT_EQ(catalogue(n), std::to_string(c.load_only ? st | kLoadOnly : st) +
                                "/SHAPE/MIG_ST reg 7 col SHAPE:32772");
    EXPECT_EQ(column_type(table, u"QEL_CONVERSION"), "");
    EXPECT_EQ(repotest::query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name IN ('F" +
                                          S16(n) + u"', 'S" + S16(n) + u"')"),
              "0");
    EXPECT_EQ(repotest::query(conn(),
                              u"SELECT count(*) FROM user_triggers WHERE trigger_name = "
                              u"'SPCOL_DEL_CASCADE_" +
                                  S16(n) + u"'"),
              "0");
    if (!c.load_only) expect_st_index(n, table);
  }
}

// An SDO_GEOMETRY layer's attempt stopped after its catalogue named
// QEL_CONVERSION, its SDO column still there (the column's drop refused):
// the next request takes the SDO roll-forward (the former column is an
// SDO_GEOMETRY beside the converted one): the SDO column and its metadata
// go, QEL_CONVERSION takes its name, grid sizes come from the shapes and
// the index is made. A registration saying the system made the SDO
// metadata (0x20000) loses that flag and keeps the migration flag until
// the end, stopped or not: its rewrite once wrote the registration as it
// was before the migration flag was set, so a stop read as no failed
// attempt and was never finished, and the flag's clearing at the end set
// it again.
TEST_F(StorageMigration, AStoppedSdoMigrationIsRolledForward) {
  RegistryLookup lookup(conn());
  constexpr int32_t kSystemMadeMetadata = 0x20000;
  const int32_t flags = DB_STORAGE_SDO_GEOMETRY | kLines | kHighPrecision;
  const int32_t st = (flags & ~DB_STORAGE_SDO_GEOMETRY) | DB_STORAGE_ST_GEOMETRY;
  struct Case {
    const char *name;
    int32_t n;
    int32_t reg_flags;
    bool stop;  // the old column's drop refused once
  } const cases[] = {
      {"stopped", 1131, 7, true},
      {"stopped, metadata the system made", 1132, 7 | kSystemMadeMetadata, true},
      {"metadata the system made", 1133, 7 | kSystemMadeMetadata, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string table = u"MIG_SRF" + S16(c.n);
    sdo_layer(c.n, table, 3, flags);
    repotest::exec(conn(), u"UPDATE table_registry SET object_flags = " + S16(c.reg_flags) +
                               u" WHERE registration_id = " + S16(c.n));
    const std::string before = sdo_shapes(c.n, table);
    ASSERT_NE(before, "");
    const std::u16string metadata =
        u"SELECT count(*) FROM user_sdo_geom_metadata WHERE table_name = '" + table + u"'";
    ASSERT_EQ(repotest::query(conn(), metadata), "1");
    if (c.stop) {
      EXPECT_NE(migrate_refused(table, "DROP (", true), 0);
      EXPECT_EQ(catalogue(c.n), std::to_string(st) + "/QEL_CONVERSION/MIG_ST reg " +
                                    std::to_string(7 | kMigrating) + " col QEL_CONVERSION:32772");
      EXPECT_EQ(db_is_storage_migration_failed(conn(), table.c_str(), u"SHAPE"), 1);
      ASSERT_EQ(column_type(table, u"SHAPE"), "SDO_GEOMETRY");
      EXPECT_EQ(catalogued_shapes(c.n, table), before);
    }
    ASSERT_EQ(DB_layer_migrate_storage(conn(), table.c_str(), u"SHAPE", u"MIG_ST"), 0)
        << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
    EXPECT_EQ(st_shapes(table), before);
    EXPECT_EQ(catalogue(c.n), std::to_string(st) + "/SHAPE/MIG_ST reg 7 col SHAPE:32772");
    EXPECT_EQ(db_is_storage_migration_failed(conn(), table.c_str(), u"SHAPE"), 0);
    EXPECT_EQ(column_type(table, u"QEL_CONVERSION"), "");
    EXPECT_EQ(repotest::query(conn(), metadata), "0") << "the SDO column's metadata went with it";
    EXPECT_NE(repotest::query(conn(), u"SELECT gsize1 FROM layers WHERE layer_id = " + S16(c.n)),
              "0")
        << "grid sizes computed from the shapes, as the SDO path does";
    expect_st_index(c.n, table);
  }
}

// A multiversioned table's attempt stopped at each step of the second
// half, on the adds table as on the table: the next request settles both
// tables from what each holds, every shape of both kept.
TEST_F(StorageMigration, AStoppedMultiversionedMigrationIsRolledForwardOnBothTables) {
  const int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  const int32_t st = (flags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_ST_GEOMETRY;
  struct Case {
    const char *name;
    const char *text;
    bool server;
  } const cases[] = {
      {"the adds table's old column dropped", "DROP (", true},
      {"the table's old column dropped", "MIG_MVF1142 DROP (", true},
      {"the adds table's column renamed", "A1143 RENAME", true},
      {"the table's column renamed", "MIG_MVF1144 RENAME", false},
  };
  int32_t n = 1140;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    n++;
    const std::u16string table = u"MIG_MVF" + S16(n);
    binary_layer(n, table, 2, flags);
    repotest::exec(
        conn(), u"UPDATE table_registry SET object_flags = 15 WHERE registration_id = " + S16(n));
    repotest::exec(
        conn(), u"CREATE TABLE A" + S16(n) + u" (id INTEGER, shape INTEGER, qel_state_id INTEGER)");
    repotest::exec(conn(), u"INSERT INTO A" + S16(n) + u" VALUES (20, 2, 1)");
    const std::string before = feature_shapes(n, table);
    EXPECT_NE(migrate_refused(table, c.text, c.server), 0);
    EXPECT_EQ(catalogued_shapes(n, table), before);
    int rc = DB_layer_migrate_storage(conn(), table.c_str(), u"SHAPE", u"MIG_ST");
    EXPECT_EQ(rc, 0) << dbtest::utf8(conn()->xerr.message) << " / "
                     << dbtest::utf8(conn()->xerr.detail);
    if (rc != 0) continue;
    EXPECT_EQ(st_shapes(table), before);
    EXPECT_EQ(st_shapes(u"A" + S16(n)), "20:" + before.substr(before.find(',') + 4));
    EXPECT_EQ(catalogue(n), std::to_string(st) + "/SHAPE/MIG_ST reg 15 col SHAPE:32772");
    for (const std::u16string &t : {table, u"A" + S16(n)})
      EXPECT_EQ(column_type(t, u"QEL_CONVERSION"), "") << dbtest::utf8(t);
  }
}

// The spatial index of a migration to ST_GEOMETRY: a layer whose grid
// sizes are all 0 gets none and still migrates; a layer in load-only mode
// gets none either (its index is made when load-only mode ends) and stays
// in that mode.
TEST_F(StorageMigration, GridSizesAndLoadOnlyModeDecideTheIndex) {
  const int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  struct Case {
    const char *name;
    int32_t id;
    int32_t eflags;
    int gsize1;
  } const cases[] = {
      {"grid sizes all 0", 1151, flags, 0},
      {"load-only mode", 1152, flags | kLoadOnly, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string table = u"MIG_GS" + S16(c.id);
    binary_layer(c.id, table, 2, c.eflags, false, c.gsize1);
    const std::string before = feature_shapes(c.id, table);
    ASSERT_EQ(DB_layer_migrate_storage(conn(), table.c_str(), u"SHAPE", u"MIG_ST"), 0)
        << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
    EXPECT_EQ(st_shapes(table), before);
    const int32_t st = (c.eflags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_ST_GEOMETRY;
    EXPECT_EQ(catalogue(c.id), std::to_string(st) + "/SHAPE/MIG_ST reg 7 col SHAPE:32772");
    EXPECT_EQ(repotest::query(conn(), u"SELECT count(*) FROM user_indexes WHERE table_name = '" +
                                          table + u"' AND ityp_name = 'ST_SPATIAL_INDEX'"),
              "0");
    EXPECT_EQ(db_is_storage_migration_failed(conn(), table.c_str(), u"SHAPE"), 0);
  }
}

// A binary layer's points change to BLOB refused by the server after the
// catalogue's switch to QELLOB was committed (a DDL commits first): the
// next request, to QELLOB or on to ST_GEOMETRY, changes the points it
// finds still LONG RAW and finishes with every shape. The roll-forward
// once only switched the LOB cache on and rebuilt the indexes, and the
// layer stayed QELLOB over LONG RAW points.
TEST_F(StorageMigration, ARefusedPointsChangeIsFinishedByTheNextRequest) {
  const int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  const struct {
    const char *name;
    int32_t id;
    const char16_t *keyword;
    int32_t storage;
  } cases[] = {
      {"to QELLOB", 1161, u"MIG_LOB", DB_STORAGE_QELLOB},
      {"to ST_GEOMETRY", 1162, u"MIG_ST", DB_STORAGE_ST_GEOMETRY},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string table = u"MIG_PTS" + S16(c.id);
    binary_layer(c.id, table, 3, flags);
    const std::string before = feature_shapes(c.id, table);
    EXPECT_NE(
        dbtest::run_refused(
            conn(), "BLOB) LOB", true,
            [&] { return DB_layer_migrate_storage(conn(), table.c_str(), u"SHAPE", c.keyword); }),
        0);
    EXPECT_EQ(catalogued_shapes(c.id, table), before);
    ASSERT_EQ(DB_layer_migrate_storage(conn(), table.c_str(), u"SHAPE", c.keyword), 0)
        << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
    EXPECT_EQ(catalogued_shapes(c.id, table), before);
    EXPECT_EQ(repotest::query(conn(), u"SELECT eflags FROM layers WHERE layer_id = " + S16(c.id)),
              std::to_string((flags & ~DB_STORAGE_QELBINARY) | c.storage));
    if (c.storage == DB_STORAGE_QELLOB) {
      EXPECT_EQ(column_type(u"F" + S16(c.id), u"POINTS"), "BLOB");
    }
    EXPECT_EQ(db_is_storage_migration_failed(conn(), table.c_str(), u"SHAPE"), 0);
  }
}

// A cascade trigger of an older form (without the marker line, and without
// the refusal of a changed feature id) is made again in the current form.
TEST_F(StorageMigration, OutdatedCascadeTriggersAreMadeAgain) {
  binary_layer(956, u"MIG_T1", 2, DB_STORAGE_QELBINARY | kLines);
  repotest::exec(conn(),
                 u"CREATE OR REPLACE TRIGGER SPCOL_DEL_CASCADE_956 AFTER DELETE ON MIG_T1 "
                 u"FOR EACH ROW BEGIN DELETE FROM F956 WHERE fid = :old.shape; END;");
  const std::u16string change = u"UPDATE MIG_T1 SET shape = 2 WHERE id = 10";
  EXPECT_EQ(db_execute_ddlsql(conn(), change.c_str(), 1, DB_EXEC_PLAIN), 0)
      << "the old form lets a feature id change";
  db_transaction_rollback(conn());
  EXPECT_EQ(DB_layer_upgrade_user_triggers(conn()), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(db_execute_ddlsql(conn(), change.c_str(), 1, DB_EXEC_PLAIN), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 20013) << "the current form refuses it";
  db_transaction_rollback(conn());
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) FROM user_objects WHERE object_name = "
                            u"'GET_TRIGGER_VERSION'"),
            "0")
      << "the helper function is gone again";
}

// The upgrade runs on connections with and without a layers cache (the
// release upgrade makes one only for some database kinds): the outdated
// trigger is made again in both, a cache of the caller's stays, and one
// made for the run is gone afterwards.
TEST_F(StorageMigration, OutdatedCascadeTriggersAreMadeAgainWithOrWithoutALayersCache) {
  binary_layer(961, u"MIG_T2", 2, DB_STORAGE_QELBINARY | kLines);
  const std::u16string old_form =
      u"CREATE OR REPLACE TRIGGER SPCOL_DEL_CASCADE_961 AFTER DELETE "
      u"ON MIG_T2 FOR EACH ROW BEGIN DELETE FROM F961 WHERE fid = "
      u":old.shape; END;";
  const std::u16string change = u"UPDATE MIG_T2 SET shape = 2 WHERE id = 10";
  for (bool with_cache : {false, true}) {
    SCOPED_TRACE(with_cache ? "with a cache" : "without a cache");
    repotest::exec(conn(), old_form);
    if (with_cache) {
      ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
    } else {
      db_free_layers_cache(conn());
    }
    DB_LayerCache *before = conn()->layer_cache;
    EXPECT_EQ(DB_layer_upgrade_user_triggers(conn()), 0) << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(conn()->layer_cache, before);
    EXPECT_EQ(db_execute_ddlsql(conn(), change.c_str(), 1, DB_EXEC_PLAIN), SE_DB_IO_ERROR);
    EXPECT_EQ(conn()->xerr.dbms_error, 20013) << "the current form refuses a changed id";
    db_transaction_rollback(conn());
  }
}

// The copies through a temporary table: the LONG RAW points of a feature
// table into a session's temporary table as BLOB, and from there into
// another feature table's points, byte for byte; a business table's LONG
// RAW column by row id.
TEST_F(StorageMigration, PointsCopiedThroughATemporaryTable) {
  binary_layer(957, u"MIG_G1", 3, DB_STORAGE_QELBINARY | kLines);
  const std::string before =
      repotest::query_list(conn(), u"SELECT fid || ':' || RAWTOHEX(points) FROM F957 ORDER BY fid");
  ASSERT_EQ(db_layer_copy_lrawto_blob_gtt(conn(), u"F957", u"GTT_957", 1, 1, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT fid || ':' || RAWTOHEX(points) FROM GTT_957 "
                                 u"ORDER BY fid"),
            before);
  EXPECT_EQ(repotest::query(conn(), u"SELECT MAX(numofpts) FROM GTT_957"), "5")
      << "all feature columns";
  repotest::exec(conn(), u"CREATE TABLE MIG_G1_COPY (fid INTEGER, points BLOB)");
  repotest::exec(conn(), u"INSERT INTO MIG_G1_COPY (fid) SELECT fid FROM F957");
  repotest::exec(conn(), u"INSERT INTO MIG_G1_COPY (fid) VALUES (99)");
  ASSERT_EQ(db_layer_copy_gtt_blob_to_ftable(conn(), u"MIG_G1_COPY", u"GTT_957", u"POINTS"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT fid || ':' || RAWTOHEX(points) FROM "
                                 u"MIG_G1_COPY ORDER BY fid"),
            before + ",99:")
      << "a row without a feature in the copy keeps NULL";
  EXPECT_EQ(db_layer_copy_gtt_blob_to_ftable(conn(), u"MIG_G1_COPY", u"NO_SUCH_GTT", u"POINTS"),
            SE_DB_IO_ERROR);

  // 250 rows, more than one array: a row that cannot be written (its
  // points NULL, the target's NOT NULL) fails the copy with the block's
  // own error text; once it can, every row is copied. (The block's COMMITs
  // after each array take effect where it ends on the local server.)
  repotest::exec(conn(), u"CREATE TABLE MIG_G1_SRC (fid INTEGER, points BLOB)");
  repotest::exec(conn(),
                 u"INSERT INTO MIG_G1_SRC SELECT level, CASE WHEN level = 150 THEN NULL ELSE "
                 u"HEXTORAW('0A') END FROM dual CONNECT BY level <= 250");
  ASSERT_EQ(db_layer_copy_lrawto_blob_gtt(conn(), u"MIG_G1_SRC", u"GTT_250", 0, 1, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  repotest::exec(conn(), u"CREATE TABLE MIG_G1_STRICT (fid INTEGER, points BLOB NOT NULL)");
  repotest::exec(conn(),
                 u"INSERT INTO MIG_G1_STRICT SELECT level, HEXTORAW('00') FROM dual CONNECT BY "
                 u"level <= 250");
  EXPECT_EQ(db_layer_copy_gtt_blob_to_ftable(conn(), u"MIG_G1_STRICT", u"GTT_250", u"POINTS"),
            SE_DB_IO_ERROR);
  EXPECT_EQ(dbtest::utf8(conn()->xerr.message),
            "Error executing plsql to copy blob points from gtt to ftable");
  EXPECT_EQ(dbtest::utf8(conn()->xerr.detail).substr(0, 4), "ORA-") << "the block's error text";
  db_transaction_rollback(conn());
  // A code the block's work raises from -20998 to -20001 is answered as
  // that code + 20000, with the copy's message and the raised text.
  repotest::exec(conn(),
                 u"CREATE OR REPLACE TRIGGER MIG_G1_REFUSE BEFORE UPDATE ON MIG_G1_STRICT FOR "
                 u"EACH ROW BEGIN raise_application_error(-20555, 'refused'); END;");
  EXPECT_EQ(db_layer_copy_gtt_blob_to_ftable(conn(), u"MIG_G1_STRICT", u"GTT_250", u"POINTS"),
            -20555 + 20000);
  EXPECT_EQ(dbtest::utf8(conn()->xerr.message),
            "Error executing plsql to copy blob points from gtt to ftable");
  EXPECT_EQ(conn()->xerr.dbms_error, 0);
  EXPECT_EQ(dbtest::utf8(conn()->xerr.detail).substr(0, 9), "ORA-20555");
  db_transaction_rollback(conn());
  repotest::exec(conn(), u"DROP TRIGGER MIG_G1_REFUSE");
  repotest::exec(conn(), u"UPDATE GTT_250 SET points = HEXTORAW('0A') WHERE fid = 150");
  ASSERT_EQ(db_layer_copy_gtt_blob_to_ftable(conn(), u"MIG_G1_STRICT", u"GTT_250", u"POINTS"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) FROM MIG_G1_STRICT WHERE RAWTOHEX(points) "
                            u"= '0A'"),
            "250");

  repotest::exec(conn(), u"CREATE TABLE MIG_G1_RAW (id INTEGER, body LONG RAW)");
  repotest::exec(conn(), u"INSERT INTO MIG_G1_RAW VALUES (1, HEXTORAW('0A0B0C'))");
  ASSERT_EQ(db_layer_copy_lrawto_blob_gtt(conn(), u"MIG_G1_RAW", u"GTT_RAW", 0, 0, u"BODY"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT RAWTOHEX(body) || ' ' || COUNT(rid) FROM GTT_RAW "
                            u"GROUP BY body"),
            "0A0B0C 1");
  EXPECT_EQ(db_layer_copy_lrawto_blob_gtt(conn(), u"MIG_G1_RAW", u"GTT_RAW\" --", 0, 0, u"BODY"),
            SE_INVALID_PARAM_VALUE);
}

// An SDO_GEOMETRY layer moves to ST_GEOMETRY under its column's name: each
// shape as the SDO codec reads it, byte for byte, with its envelope; the
// row without a value stays without one; the catalogue says ST_GEOMETRY.
// A planted failure in the copy leaves the SDO column and catalogue as they
// were, marked failed; the next request rolls back and migrates.
TEST_F(StorageMigration, SdoLayersMoveToStGeometryWithEveryShapeKept) {
  // The host's registration lookup (the grid-size advisor asks it).
  static DB_ConnectionRecord *lookup_conn;
  lookup_conn = conn();
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *table,
                                               SE_Registration *out) {
    return DBS_registration_get_by_name(lookup_conn, table, out);
  };
  int32_t flags = DB_STORAGE_SDO_GEOMETRY | kLines | kHighPrecision;
  sdo_layer(958, u"MIG_SDO1", 3, flags);
  std::string before = sdo_shapes(958, u"MIG_SDO1");
  ASSERT_NE(before, "");
  const std::u16string layer_row =
      u"SELECT eflags || '/' || spatial_column FROM layers WHERE layer_id = 958";
  std::string layer_before = repotest::query(conn(), layer_row);
  repotest::exec(conn(),
                 u"CREATE OR REPLACE TRIGGER MIG_SDO1_STOP BEFORE UPDATE ON MIG_SDO1 FOR "
                 u"EACH ROW BEGIN raise_application_error(-20777, 'planted'); END;");
  EXPECT_NE(DB_layer_migrate_storage(conn(), u"MIG_SDO1", u"SHAPE", u"MIG_ST"), 0);
  EXPECT_EQ(sdo_shapes(958, u"MIG_SDO1"), before);
  EXPECT_EQ(repotest::query(conn(), layer_row), layer_before);
  EXPECT_EQ(column_type(u"MIG_SDO1", u"SHAPE"), "SDO_GEOMETRY");
  EXPECT_EQ(column_type(u"MIG_SDO1", u"QEL_CONVERSION"), "");
  EXPECT_EQ(db_is_storage_migration_failed(conn(), u"MIG_SDO1", u"SHAPE"), 1);
  repotest::exec(conn(), u"DROP TRIGGER MIG_SDO1_STOP");

  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_SDO1", u"SHAPE", u"MIG_ST"), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(st_shapes(u"MIG_SDO1"), before);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT t.id || ':' || t.shape.numpts || ':' || "
                                 u"t.shape.minx || ':' || t.shape.maxx || ':' || "
                                 u"t.shape.maxy FROM MIG_SDO1 t WHERE t.shape.entity IS "
                                 u"NOT NULL ORDER BY t.id"),
            "10:3:0:2:1,20:3:0:4:2,30:3:0:6:3");
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) FROM MIG_SDO1 t WHERE t.id = 0 AND "
                            u"t.shape.entity IS NULL"),
            "1");
  int32_t st = (flags & ~DB_STORAGE_SDO_GEOMETRY) | DB_STORAGE_ST_GEOMETRY;
  EXPECT_EQ(catalogue(958), std::to_string(st) + "/SHAPE/MIG_ST reg 7 col SHAPE:32772");
  EXPECT_EQ(column_type(u"MIG_SDO1", u"QEL_CONVERSION"), "");
  EXPECT_EQ(db_is_storage_migration_failed(conn(), u"MIG_SDO1", u"SHAPE"), 0);
  EXPECT_NE(repotest::query(conn(), u"SELECT gsize1 FROM layers WHERE layer_id = 958"), "0")
      << "grid sizes computed from the shapes";
  expect_st_index(958, u"MIG_SDO1");
  conn()->host_block.host_registration_cb = nullptr;
}

// An SDO_GEOMETRY layer keeping CAD data in SE_ANNO_CAD_DATA, its rows
// written through an insert stream: each ST value holds the shape as
// written, its CAD data included (a row without CAD data gets none of an
// earlier row's), and the CAD column goes. A layer whose CAD column keeps
// the whole shape (layer_mask 0x80) moves those shapes, as its queries read
// them, even where the SDO value says otherwise. A layer with annotation
// text is refused and keeps everything.
TEST_F(StorageMigration, SdoCadDataMovesIntoTheStValues) {
  constexpr int32_t kWholeShapeKept = 0x80;  // layer_mask
  static DB_ConnectionRecord *lookup_conn;
  lookup_conn = conn();
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *table,
                                               SE_Registration *out) {
    return DBS_registration_get_by_name(lookup_conn, table, out);
  };
  const int32_t flags = DB_STORAGE_SDO_GEOMETRY | kLines | kHighPrecision | SES_EFLAG_CAD;
  struct Case {
    const char *name;
    int32_t id;
    const char16_t *table, *columns;
    int status;
    int32_t layer_mask;
  } const cases[] = {
      {"CAD data", 971, u"MIG_CAD1", u"se_anno_cad_data BLOB", 0, 0},
      {"the whole shape kept", 973, u"MIG_CAD3", u"se_anno_cad_data BLOB", 0, kWholeShapeKept},
      {"annotation text", 972, u"MIG_CAD2", u"se_anno_cad_data BLOB, se_anno_text NVARCHAR2(256)",
       SE_NOT_SUPPORTED_FOR_OBJECT, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const std::u16string table = k.table;
    catalogued_layer(k.id, table, u"MDSYS.SDO_GEOMETRY", flags, 0);
    repotest::exec(conn(), u"UPDATE layers SET layer_mask = " + S16(k.layer_mask) +
                               u" WHERE layer_id = " + S16(k.id));
    repotest::exec(conn(), u"ALTER TABLE " + table + u" ADD (" + k.columns + u")");
    sdo_metadata(k.id, table);
    SE_LayerRecord *layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(conn(), nullptr, k.id, &layer), 0);
    SE_Registration reg{};
    ASSERT_EQ(DBS_registration_get_by_name(conn(), (u"QEL." + table).c_str(), &reg), 0);
    std::string written;
    {
      DB_StreamSettings settings{};
      settings.array_size = 1;
      settings.attribute_buffer_size = 65536;
      settings.points_buffer_size = 1 << 20;
      DB_StreamRecord *w = nullptr;
      ASSERT_EQ(DB_stream_init(&w, conn(), nullptr, &settings), 0);
      w->layer = layer;
      const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
      SE_COLUMN_DEFW defs[2]{};
      SES_wstrcpy(defs[0].name, u"ID");
      defs[0].qel_type = DB_COLTYPE_INT32;
      defs[0].size = 4;
      SES_wstrcpy(defs[1].name, u"SHAPE");
      defs[1].qel_type = DB_COLTYPE_SHAPE;
      defs[1].nullable = 1;
      ASSERT_EQ(DB_stream_init_insert_table(w, table.c_str(), &reg, 0, 2, names, nullptr), 0)
          << dbtest::utf8(w->extended_error.message);
      ASSERT_EQ(DB_stream_init_array_insert(w, 2, defs, 0), 0);
      for (int32_t id : {10, 20, 30, 40}) {
        Feature f;
        make_line(&f, layer->coordref, 2 + id / 10, false, false);
        if (id != 30) {  // the host's own CAD data: a marker, then bytes of the row
          const unsigned char cad[] = {0xAC, 0xDB, 0x91, 0x3A, uint8_t(id), uint8_t(id * 7), 1};
          ASSERT_EQ(SES_comp_feature_set_cad(&f, cad, int32_t(sizeof cad) - id / 20), 0);
          ASSERT_EQ(SES_feature_compress(&f, layer->eflags), 0);
        }
        int16_t indicators[2] = {2, 2};
        int32_t value = id;
        void *values[2] = {&value, &f};
        ASSERT_EQ(DB_stream_execute_insert_table(w, indicators, values, 0, 0), 0)
            << dbtest::utf8(w->extended_error.message);
        std::u16string h = hex(f.bytes());
        written += (written.empty() ? "" : ",") + std::to_string(id) + ":" +
                   std::string(h.begin(), h.end());
      }
      w->layer = nullptr;
      w->column_defs = nullptr;
      DB_stream_free(w);
      free(w);
    }
    repotest::exec(conn(), u"INSERT INTO " + table + u" (id) VALUES (0)");
    if (k.layer_mask & kWholeShapeKept)  // rows 10 and 20 swap their SDO values
      repotest::exec(conn(), u"UPDATE " + table + u" t SET shape = (SELECT o.shape FROM " + table +
                                 u" o WHERE o.id = 30 - t.id) WHERE t.id IN (10, 20)");
    const std::string before = sdo_shapes(k.id, table);
    EXPECT_EQ(DB_layer_migrate_storage(conn(), table.c_str(), u"SHAPE", u"MIG_ST"), k.status)
        << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
    if (k.status != 0) {
      EXPECT_EQ(sdo_shapes(k.id, table), before);
      EXPECT_EQ(column_type(table, u"SHAPE"), "SDO_GEOMETRY");
      EXPECT_EQ(column_type(table, u"SE_ANNO_CAD_DATA"), "BLOB");
      continue;
    }
    EXPECT_EQ(st_shapes(table), written) << "every shape with its CAD data, byte for byte";
    EXPECT_EQ(column_type(table, u"SE_ANNO_CAD_DATA"), "") << "the CAD column went";
    EXPECT_EQ(column_type(table, u"QEL_CONVERSION"), "");
    EXPECT_EQ(repotest::query(conn(), u"SELECT count(*) FROM " + table +
                                          u" t WHERE t.id = 0 AND t.shape.entity IS NULL"),
              "1");
    const int32_t st = (flags & ~DB_STORAGE_SDO_GEOMETRY) | DB_STORAGE_ST_GEOMETRY;
    EXPECT_EQ(repotest::query(conn(), u"SELECT eflags FROM layers WHERE layer_id = " + S16(k.id)),
              std::to_string(st));
  }
  conn()->host_block.host_registration_cb = nullptr;
}

// An ST_GEOMETRY layer of mixed precision: its basic-precision values are
// rewritten at high precision (the same coordinates), a high-precision
// value, an empty value (as the writer stores one: attributes, no points)
// and a NULL are left alone, the layer loses its secondary reference and
// the registration ends in state done.
TEST_F(StorageMigration, MixedPrecisionBecomesHigh) {
  int32_t auth = 0;
  int32_t srid = mixed_st_layer(959, u"MIG_P1", &auth);
  ASSERT_FALSE(HasFailure());
  KvrCoordRefRecord *high = coordref(srid), *basic = coordref(srid);
  ASSERT_EQ(KvrCoordRefSetPrecision(basic, KVR_PRECISION_BASIC), 0);
  std::string expected;
  for (int fid = 1; fid <= 4; fid++) {
    Feature old_value, new_value;
    make_line(&old_value, fid == 4 ? high : basic, 2 + fid, false, false);
    make_line(&new_value, high, 2 + fid, false, false);
    repotest::exec(conn(), u"INSERT INTO MIG_P1 VALUES (" + S16(10 * fid) +
                               u", QEL.ST_GEOMETRY(4, " + S16(2 + fid) +
                               u", 0, 0, 1, 1, NULL, NULL, NULL, NULL, 0, 1, " + S16(auth) +
                               u", HEXTORAW('" + hex(old_value.bytes()) + u"')))");
    std::u16string h = hex(new_value.bytes());
    expected +=
        (fid > 1 ? "," : "") + std::to_string(10 * fid) + ":" + std::string(h.begin(), h.end());
  }
  repotest::exec(conn(), u"INSERT INTO MIG_P1 VALUES (0, NULL)");
  repotest::exec(conn(),
                 u"INSERT INTO MIG_P1 VALUES (50, QEL.ST_GEOMETRY(12, 0, 0, 0, 0, 0, 0, "
                 u"0, 0, 0, 0, 0, " +
                     S16(auth) + u", EMPTY_BLOB()))");
  const std::u16string empty_row =
      u"SELECT t.shape.entity || '/' || t.shape.numpts FROM MIG_P1 t WHERE t.id = 50";
  ASSERT_EQ(repotest::query(conn(), empty_row), "12/0");
  expected += ",50:";
  ASSERT_NE(st_shapes(u"MIG_P1"), expected) << "three values of basic precision";
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_P1", u"SHAPE", u"MIG_ST"), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(st_shapes(u"MIG_P1"), expected);
  EXPECT_EQ(repotest::query(conn(), empty_row), "12/0") << "still empty";
  EXPECT_EQ(repotest::query(conn(), u"SELECT count(*) FROM MIG_P1 WHERE shape IS NULL"), "1");
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT layer_mask || '/' || NVL(secondary_srid, 0) FROM "
                            u"layers WHERE layer_id = 959"),
            "0/0");
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT object_flags FROM table_registry WHERE "
                            u"registration_id = 959"),
            std::to_string(7 | 0x800000))
      << "precision state done";
  EXPECT_EQ(DB_layer_migrate_storage(conn(), u"MIG_P1", u"SHAPE", u"MIG_ST"), 0)
      << "no longer of mixed precision: nothing to do";
}

// A basic-precision value that names no srid stops the precision pass
// with -142: the registration stays in its row state and the layer keeps
// its secondary reference. Once the value names one, the next request
// converts it and ends in state done.
TEST_F(StorageMigration, AValueWithoutSridStopsThePrecisionPass) {
  int32_t auth = 0;
  int32_t srid = mixed_st_layer(975, u"MIG_P3", &auth);
  ASSERT_FALSE(HasFailure());
  KvrCoordRefRecord *high = coordref(srid), *basic = coordref(srid);
  ASSERT_EQ(KvrCoordRefSetPrecision(basic, KVR_PRECISION_BASIC), 0);
  Feature old_value, new_value;
  make_line(&old_value, basic, 3, false, false);
  make_line(&new_value, high, 3, false, false);
  auto value = [&](const std::u16string &st_srid) {
    return u"QEL.ST_GEOMETRY(4, 3, 0, 0, 1, 1, NULL, NULL, NULL, NULL, 0, 1, " + st_srid +
           u", HEXTORAW('" + hex(old_value.bytes()) + u"'))";
  };
  repotest::exec(conn(), u"INSERT INTO MIG_P3 VALUES (10, " + value(u"NULL") + u")");
  EXPECT_EQ(DB_layer_migrate_storage(conn(), u"MIG_P3", u"SHAPE", u"MIG_ST"), SE_NO_AUTHORITY_SRID);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT object_flags FROM table_registry WHERE "
                            u"registration_id = 975"),
            std::to_string(7 | 0x800000 | 0x1000000))
      << "precision state rows";
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT layer_mask || '/' || NVL(secondary_srid, 0) FROM "
                            u"layers WHERE layer_id = 975"),
            "8/" + std::to_string(srid));
  EXPECT_EQ(st_shapes(u"MIG_P3"), "10:" + dbtest::utf8(hex(old_value.bytes())));

  repotest::exec(conn(), u"UPDATE MIG_P3 SET shape = " + value(S16(auth)));
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_P3", u"SHAPE", u"MIG_ST"), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(st_shapes(u"MIG_P3"), "10:" + dbtest::utf8(hex(new_value.bytes())));
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT object_flags FROM table_registry WHERE "
                            u"registration_id = 975"),
            std::to_string(7 | 0x800000))
      << "precision state done";
}

// A feature-table layer of mixed precision moves to ST_GEOMETRY: its
// basic-precision shapes arrive at high precision with the same
// coordinates and their stored length and area (system units, in
// coordinate units there), and the layer loses its secondary reference,
// as its trace says.
TEST_F(StorageMigration, MixedPrecisionFeaturesMoveToSt) {
  int32_t flags = DB_STORAGE_QELLOB | kLines | kHighPrecision;
  binary_layer(960, u"MIG_PF1", 3, DB_STORAGE_QELBINARY | kLines | kHighPrecision, true);
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_PF1", u"SHAPE", u"MIG_LOB"), 0)
      << dbtest::utf8(conn()->xerr.message);
  int32_t srid = dbtest::query_int(conn(), u"SELECT srid FROM layers WHERE layer_id = 960");
  repotest::exec(conn(), u"UPDATE layers SET layer_mask = 8, secondary_srid = " + S16(srid) +
                             u" WHERE layer_id = 960");
  KvrCoordRefRecord *high = coordref(srid);
  std::string expected;
  for (int fid = 1; fid <= 3; fid++) {
    Feature f;
    make_line(&f, high, 2 + fid, false, false);
    std::u16string h = hex(f.bytes());
    expected +=
        (fid > 1 ? "," : "") + std::to_string(10 * fid) + ":" + std::string(h.begin(), h.end());
  }
  ASSERT_NE(feature_shapes(960, u"MIG_PF1"), expected) << "stored at basic precision";
  SE_LayerRecord *layer = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 960, &layer), 0);
  char digits[32];
  snprintf(digits, sizeof digits, "%.17g", layer->coordref->xyunits);
  const std::u16string xy(digits, digits + strlen(digits));
  repotest::exec(conn(), u"UPDATE F960 SET len = 1000 * fid, area = 0");
  {
    dbtest::LogCapture log;
    ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_PF1", u"SHAPE", u"MIG_ST"), 0)
        << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
    EXPECT_TRUE(
        log.contains("in db_layer_migrate_blob_to_stgeom...done freeing "
                     "secondary_coordref!!!"));
  }
  EXPECT_EQ(st_shapes(u"MIG_PF1"), expected);
  EXPECT_EQ(repotest::query(conn(), u"SELECT count(*) FROM MIG_PF1 t WHERE ABS(t.shape.len * " +
                                        xy + u" - 100 * t.id) < 1e-6 AND t.shape.area = 0"),
            "3")
      << "the stored length in coordinate units, the stored area 0 kept for lines";
  int32_t st = (flags & ~DB_STORAGE_QELLOB) | DB_STORAGE_ST_GEOMETRY;
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT eflags || '/' || layer_mask || '/' || "
                            u"NVL(secondary_srid, 0) FROM layers WHERE layer_id = 960"),
            std::to_string(st) + "/0/0");
}

// The ST index of a migrated layer is built with the layer in load-only
// mode: a build that fails (a table holds the index's name) leaves the
// layer so, with its shapes in the new column; the repeated request rolls
// the attempt forward without an index, which the end of load-only mode
// builds. The host's change time of the layer stays put between the two
// requests (both fall in one second, or the host has not seen the change):
// the second request still reads the layer as the failed one left it.
TEST_F(StorageMigration, AFailedIndexBuildLeavesTheLayerLoadOnly) {
  const int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  binary_layer(977, u"MIG_LO1", 2, flags);
  std::string before = feature_shapes(977, u"MIG_LO1");
  conn()->host_block.layer_change_time_cb = [](void *, int32_t) -> uint32_t { return 7; };
  struct Restore {
    DB_ConnectionRecord *c;
    ~Restore() { c->host_block.layer_change_time_cb = nullptr; }
  } restore{conn()};
  repotest::exec(conn(), u"CREATE TABLE A977_IX1 (id INTEGER)");
  EXPECT_NE(DB_layer_migrate_storage(conn(), u"MIG_LO1", u"SHAPE", u"MIG_ST"), 0);
  const std::u16string eflags = u"SELECT eflags FROM layers WHERE layer_id = 977";
  const int32_t st = (flags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_ST_GEOMETRY;
  EXPECT_EQ(repotest::query(conn(), eflags), std::to_string(st | kLoadOnly));
  EXPECT_EQ(st_shapes(u"MIG_LO1"), before);
  EXPECT_EQ(db_is_storage_migration_failed(conn(), u"MIG_LO1", u"SHAPE"), 1);
  repotest::exec(conn(), u"DROP TABLE A977_IX1");
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_LO1", u"SHAPE", u"MIG_ST"), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(db_is_storage_migration_failed(conn(), u"MIG_LO1", u"SHAPE"), 0);
  EXPECT_EQ(repotest::query(conn(), eflags), std::to_string(st | kLoadOnly));
  EXPECT_EQ(
      repotest::query(conn(), u"SELECT count(*) FROM user_indexes WHERE index_name = 'A977_IX1'"),
      "0");
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) FROM user_tables WHERE table_name IN "
                            u"('F977', 'S977')"),
            "0");
}

// A layer whose ST spatial reference names no coordinate system is not
// refused: the reference is made again with the ST authority and the
// shapes move as they are.
TEST_F(StorageMigration, AnStReferenceWithoutCoordinateSystemIsSupplied) {
  int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  binary_layer(964, u"MIG_CS1", 2, flags);
  std::string before = feature_shapes(964, u"MIG_CS1");
  SE_LayerRecord *layer = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 964, &layer), 0);
  SE_LayerRecord st = *layer;
  st.eflags = (st.eflags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_ST_GEOMETRY;
  int32_t auth = 0;
  ASSERT_EQ(db_stgeom_get_auth_srid(conn(), &st, &auth), 0) << dbtest::utf8(conn()->xerr.message);
  const std::u16string cs_id = u"SELECT cs_id FROM st_spatial_references WHERE srid = " + S16(auth);
  std::string kept = repotest::query(conn(), cs_id);
  repotest::exec(conn(),
                 u"UPDATE st_spatial_references SET cs_id = NULL WHERE srid = " + S16(auth));
  int rc = DB_layer_migrate_storage(conn(), u"MIG_CS1", u"SHAPE", u"MIG_ST");
  std::string message = dbtest::utf8(conn()->xerr.message);
  repotest::exec(conn(), u"UPDATE st_spatial_references SET cs_id = " +
                             std::u16string(kept.begin(), kept.end()) + u" WHERE srid = " +
                             S16(auth));
  ASSERT_EQ(rc, 0) << message;
  EXPECT_EQ(st_shapes(u"MIG_CS1"), before);
  int32_t st_flags = (flags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_ST_GEOMETRY;
  EXPECT_EQ(catalogue(964), std::to_string(st_flags) + "/SHAPE/MIG_ST reg 7 col SHAPE:32772");
  EXPECT_EQ(dbtest::query_int(conn(),
                              u"SELECT s.auth_srid FROM spatial_references s, layers l "
                              u"WHERE s.srid = l.srid AND l.layer_id = 964"),
            auth)
      << "the layer's reference carries the ST authority";
}

// An archived table's history layer is checked against the history
// table's own registration: a history table without a row-id column is
// refused before its layer or registration changes.
TEST_F(StorageMigration, TheHistoryLayerIsCheckedAgainstItsOwnRegistration) {
  archives();
  int32_t flags = DB_STORAGE_ST_GEOMETRY | kLines | kHighPrecision;
  for (int32_t n : {962, 963}) {
    const char16_t *table = n == 962 ? u"MIG_H1" : u"MIG_H1_H";
    int32_t srid = catalogued_layer(n, table, u"QEL.ST_GEOMETRY", flags, 0);
    // Mixed precision: the layer keeps a secondary reference.
    repotest::exec(conn(), u"UPDATE layers SET layer_mask = 8, secondary_srid = " + S16(srid) +
                               u" WHERE layer_id = " + S16(n));
    repotest::exec(conn(),
                   u"UPDATE column_registry SET object_flags = 32772 WHERE object_id = " + S16(n));
  }
  archive(962, 963);
  repotest::exec(conn(), u"UPDATE table_registry SET rowid_column = NULL, object_flags = " +
                             S16(0x4 | 0x100000) + u" WHERE registration_id = 963");
  db_transaction_commit(conn());
  const std::u16string history_flags =
      u"SELECT object_flags FROM table_registry WHERE registration_id = 963";
  std::string before = repotest::query(conn(), history_flags);
  EXPECT_EQ(DB_layer_migrate_storage(conn(), u"MIG_H1", u"SHAPE", u"MIG_ST"), SE_NO_ROWID_COLUMN);
  EXPECT_EQ(repotest::query(conn(), history_flags), before)
      << "no migration state was written for the history table";
  EXPECT_EQ(repotest::query(conn(), u"SELECT layer_mask FROM layers WHERE layer_id = 963"), "8");
}

// What follows a migration of the table: an archived table's history
// layer is migrated with the same keyword, each layer under its own
// registration; a multiversioned table's view is made again, its name
// kept. A request repeating a failed attempt ends with the registration
// unflagged: the view's making once wrote back the registration as the
// request read it before the migration, its migration flag included.
// Inside the caller's user transaction that request is refused before any
// change (the view's drop and making would commit the caller's work), and
// the caller's row stays its own to roll back.
TEST_F(StorageMigration, TheHistoryLayerAndTheMultiversionViewFollowTheMigration) {
  archives();
  versioning();
  if (HasFatalFailure()) return;
  const int32_t flags = DB_STORAGE_QELBINARY | kLines | kHighPrecision;
  const int32_t lob = (flags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_QELLOB;
  const std::u16string eflags = u"SELECT eflags FROM layers WHERE layer_id = ";
  const std::u16string reg_flags =
      u"SELECT object_flags FROM table_registry WHERE registration_id = ";

  // The archived table MIG_AR1 (1181) and its history table (1182).
  binary_layer(1181, u"MIG_AR1", 2, flags);
  binary_layer(1182, u"MIG_AR1_H", 2, flags);
  archive(1181, 1182);
  repotest::exec(conn(), u"UPDATE table_registry SET object_flags = " + S16(7 | 0x100000) +
                             u" WHERE registration_id = 1182");
  db_transaction_commit(conn());
  const std::string history = feature_shapes(1182, u"MIG_AR1_H");
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_AR1", u"SHAPE", u"MIG_LOB"), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  for (int32_t n : {1181, 1182}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(repotest::query(conn(), eflags + S16(n)), std::to_string(lob));
    EXPECT_EQ(column_type(u"F" + S16(n), u"POINTS"), "BLOB");
  }
  EXPECT_EQ(repotest::query(conn(), reg_flags + u"1181"), std::to_string(7 | 0x40000));
  EXPECT_EQ(repotest::query(conn(), reg_flags + u"1182"), std::to_string(7 | 0x100000));
  EXPECT_EQ(feature_shapes(1182, u"MIG_AR1_H"), history);

  // The multiversioned table MIG_MV2 (1183) with its view, after a failed
  // attempt that left nothing but the registration's flag.
  binary_layer(1183, u"MIG_MV2", 2, flags);
  ASSERT_EQ(db_table_registration_flags(conn(), u"MIG_MV2", DB_REG_MULTIVERSION, 0), 0);
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.MIG_MV2", &reg), 0);
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &reg, 1), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.MIG_MV2", &reg), 0);
  ASSERT_EQ(DB_registered_table_create_imv_view(conn(), &reg), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.MIG_MV2", &reg), 0);
  const std::string view = dbtest::utf8(reg.imv_view_name);
  ASSERT_NE(view, "");
  ASSERT_EQ(db_table_flag_migration_status(conn(), u"MIG_MV2", 0), 0);
  db_transaction_commit(conn());
  ASSERT_EQ(db_is_storage_migration_failed(conn(), u"MIG_MV2", u"SHAPE"), 1);
  const std::string before = feature_shapes(1183, u"MIG_MV2");
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  dbtest::exec(conn(), u"INSERT INTO MIG_MV2 VALUES (99, NULL)");
  EXPECT_EQ(DB_layer_migrate_storage(conn(), u"MIG_MV2", u"SHAPE", u"MIG_LOB"),
            SE_LOG_TABLES_FAILED);
  EXPECT_EQ(db_is_user_trans(conn()), 1);
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT COUNT(*) FROM MIG_MV2 WHERE id = 99"), 0)
      << "the caller's row";
  EXPECT_EQ(repotest::query(conn(), eflags + u"1183"), std::to_string(flags));
  EXPECT_EQ(column_type(u"F1183", u"POINTS"), "LONG RAW");
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_MV2", u"SHAPE", u"MIG_LOB"), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(repotest::query(conn(), eflags + u"1183"), std::to_string(lob));
  EXPECT_EQ(db_is_storage_migration_failed(conn(), u"MIG_MV2", u"SHAPE"), 0);
  EXPECT_EQ(repotest::query(conn(), reg_flags + u"1183"), std::to_string(7 | DB_REG_MULTIVERSION));
  EXPECT_EQ(repotest::query(conn(), u"SELECT view_name FROM user_views WHERE view_name = '" +
                                        std::u16string(view.begin(), view.end()) + u"'"),
            view)
      << "the view was made again under its name";
  EXPECT_EQ(feature_shapes(1183, u"MIG_MV2"), before);
}

// A multiversioned SDO layer's adds table holds one object in two states
// (the same row id twice): each row gets its own shape in the new column.
// The copy once wrote each value to every row of its row id, so both rows
// ended with the shape of the last one read.
TEST_F(StorageMigration, RowsOfOneIdInTheAddsTableKeepTheirOwnShapes) {
  RegistryLookup lookup(conn());
  versioning();
  if (HasFatalFailure()) return;
  const int32_t flags = DB_STORAGE_SDO_GEOMETRY | kLines | kHighPrecision;
  sdo_layer(1191, u"MIG_SMV1", 1, flags);
  repotest::exec(conn(),
                 u"CREATE TABLE D1191 (deleted_at INTEGER NOT NULL, qel_deletes_row_id "
                 u"INTEGER NOT NULL, qel_state_id INTEGER NOT NULL)");
  repotest::exec(conn(),
                 u"UPDATE table_registry SET object_flags = 15 WHERE registration_id = 1191");
  repotest::exec(
      conn(), u"CREATE TABLE A1191 (id INTEGER, shape MDSYS.SDO_GEOMETRY, qel_state_id INTEGER)");
  for (const char16_t *row :
       {u"10, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
        u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1, 2, 0)), 1",
        u"10, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
        u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 5, 5, 10, 0, 12, 3)), 2"})
    repotest::exec(conn(), u"INSERT INTO A1191 VALUES (" + std::u16string(row) + u")");
  ASSERT_EQ(DB_layer_migrate_storage(conn(), u"MIG_SMV1", u"SHAPE", u"MIG_ST"), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT t.qel_state_id || ':' || t.shape.numpts || ':' || "
                                 u"t.shape.maxx FROM A1191 t ORDER BY t.qel_state_id"),
            "1:3:2,2:4:12");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT t.id || ':' || t.shape.numpts FROM MIG_SMV1 t "
                                 u"WHERE t.shape.entity IS NOT NULL"),
            "10:3");
}

}  // namespace

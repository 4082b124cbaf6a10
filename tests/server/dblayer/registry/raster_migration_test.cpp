// A raster column's LONG RAW block and auxiliary tables moved to BLOB, and
// a BLOB column moved to ST_RASTER, against the real server: every block
// and auxiliary object keeps its bytes, each row's raster its bands, the
// column's definition the new kind and the migration flag is cleared;
// refused requests change nothing; a migration stopped half way keeps the
// data, stays flagged and is rolled back or forward by the next request.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "raster_fixture.h"
#include "refused_ddl.h"
#include "registry_internal.h"

namespace rastertest {
namespace {

constexpr int32_t kMigrating = 0x200000;

class RasterMigration : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // What the conversion lock and the registration writer need.
    for (const char16_t *sql : {u"CREATE TABLE versions (version_id INTEGER)",
                                u"CREATE TABLE locators (locator_id INTEGER)"})
      repotest::exec(conn(), sql);
    static const char *const kPackages[] = {"qel_util", "pinfo_util", "lock_util", "registry_util",
                                            nullptr};
    repotest::load_packages(owner(), kPackages);
    ASSERT_EQ(DB_instance_shared_memory_create(conn(), nullptr), 0) << xerr();
    for (const char16_t *k :
         {u"('RAS_BLOB', 'RASTER_STORAGE', 'BLOB')", u"('RAS_ST', 'RASTER_STORAGE', 'ST_RASTER')",
          u"('RAS_GEO', 'RASTER_STORAGE', 'GEORASTER')"})
      repotest::exec(conn(), std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, "
                                            u"config_string) VALUES ") +
                                 k);
    // Raster column 5 on T3, LONG RAW, with two blocks and one object.
    business_table(3);
    column_ = record(5, 3, DB_RASTER_KIND_LONG_RAW);
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &column_), 0) << xerr();
    ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &column_), 0) << xerr();
    for (const char16_t *sql :
         {u"INSERT INTO QEL_BLK_5 VALUES (1, 0, 0, 0, HEXTORAW('00FF10'))",
          u"INSERT INTO QEL_BLK_5 VALUES (1, 0, 0, 1, HEXTORAW('CAFEBABE0001'))",
          u"INSERT INTO QEL_AUX_5 VALUES (1, 3, HEXTORAW('0102030405'))", u"COMMIT"})
      repotest::exec(conn(), sql);
  }
  // Block and auxiliary column types, the column's kind, the flag.
  std::string state() {
    return one(u"SELECT data_type FROM user_tab_columns WHERE table_name = 'QEL_BLK_5' AND "
               u"column_name = 'BLOCK_DATA'") +
           " " +
           one(u"SELECT data_type FROM user_tab_columns WHERE table_name = 'QEL_AUX_5' AND "
               u"column_name = 'OBJECT'") +
           " kind " +
           one(u"SELECT MOD(TRUNC(rastercolumn_mask / 65536), 4) FROM raster_columns WHERE "
               u"rastercolumn_id = 5") +
           (one(u"SELECT BITAND(object_flags, " + S16(kMigrating) +
                u") FROM table_registry WHERE registration_id = 3") == "0"
                ? ""
                : " flagged");
  }
  std::string bytes() {
    return list(
               u"SELECT col_nbr || ':' || RAWTOHEX(block_data) FROM QEL_BLK_5 ORDER BY "
               u"col_nbr") +
           "|" + list(u"SELECT type || ':' || RAWTOHEX(object) FROM QEL_AUX_5");
  }
  int migrate(const std::u16string &table, const SE_WCHAR *keyword) {
    tlm_++;  // the column's definition is read again
    SE_WCHAR name[DB_TABLE_NAME_UNITS] = {};
    std::copy(table.begin(), table.end(), name);
    return DB_rastercolumn_migrate_storage(conn(), name, u"RASTER", keyword);
  }
  SE_RasterColumnRecord column_{};
};

TEST_F(RasterMigration, LongRawToBlob) {
  const std::string before = bytes();
  ASSERT_EQ(before, "0:00FF10,1:CAFEBABE0001|3:0102030405");
  struct Case {
    const char *name;
    std::u16string table;
    const SE_WCHAR *keyword;
    int status;
  } const refused[] = {
      {"another owner's table", u"SOMEONE.T3", u"RAS_BLOB", SE_NOT_TABLE_OWNER},
      {"a keyword DBTUNE does not hold", u"T3", u"NO_SUCH", SE_INVALID_DBTUNE_KEYWORD},
      {"another target", u"T3", u"RAS_GEO", SE_NOT_SUPPORTED_FOR_OBJECT},
  };
  for (const Case &c : refused) {
    EXPECT_EQ(migrate(c.table, c.keyword), c.status) << c.name;
    EXPECT_EQ(state(), "LONG RAW LONG RAW kind 0") << c.name;
  }
  ASSERT_EQ(migrate(u"t3", u"RAS_BLOB"), 0) << xerr();
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(state(), "BLOB BLOB kind 1");
  EXPECT_EQ(migrate(u"T3", u"RAS_BLOB"), 0) << "already BLOB: nothing to do";
  EXPECT_EQ(migrate(u"T3", u""), 0) << "the DEFAULTS keyword says BLOB as well";
  EXPECT_EQ(state(), "BLOB BLOB kind 1");
  EXPECT_EQ(bytes(), before);
}

// The step of a record's column reads the record's table as stored: a
// record of "t3", a table with no raster column, is refused and leaves the
// column of T3 as it was, where the joined OWNER.t3 read as T3 and
// converted it; the record of T3 converts it.
TEST_F(RasterMigration, TableAsStored) {
  struct Case {
    const char16_t *table;
    bool done;
    const char *state;
  } const cases[] = {{u"t3", false, "LONG RAW LONG RAW kind 0"}, {u"T3", true, "BLOB BLOB kind 1"}};
  for (const Case &c : cases) {
    SE_RasterColumnRecord r = column_;
    db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, c.table);
    tlm_++;
    int rc = db_raster_migrate_lraw_to_blob(conn(), &r, u"RAS_BLOB");
    EXPECT_EQ(rc == SE_SUCCESS, c.done) << repotest::utf8(c.table) << " " << rc << " " << xerr();
    EXPECT_EQ(state(), c.state) << repotest::utf8(c.table);
  }
}

// The auxiliary table is out of reach while the blocks are converted: the
// request fails, the data is intact and the table stays flagged; the next
// request rolls it forward.
TEST_F(RasterMigration, RolledForward) {
  const std::string before = bytes();
  repotest::exec(conn(), u"ALTER TABLE QEL_AUX_5 RENAME TO AUX_AWAY");
  EXPECT_NE(migrate(u"T3", u"RAS_BLOB"), 0);
  repotest::exec(conn(), u"ALTER TABLE AUX_AWAY RENAME TO QEL_AUX_5");
  EXPECT_EQ(state(), "BLOB LONG RAW kind 1 flagged");
  EXPECT_EQ(bytes(), before);
  ASSERT_EQ(migrate(u"T3", u"RAS_BLOB"), 0) << xerr();
  EXPECT_EQ(state(), "BLOB BLOB kind 1");
  EXPECT_EQ(bytes(), before);
}

// BLOB columns made through the raster subsystem, for the ST_RASTER moves:
// raster column id on T<table> with rasters 10 * id (two bands) and
// 10 * id + 1 (one band) in rows 1 and 2, row 3 without a raster, and a
// tile of each band.
class RasterStMigration : public RasterMigration {
 protected:
  void SetUp() override {
    RasterMigration::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    ASSERT_TRUE(install_st_raster(&why)) << why;
    ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0) << xerr();
  }
  void blob_column(int32_t id, int32_t table) {
    business_table(table);
    SE_RasterColumnRecord r = record(id, table);
    ASSERT_NO_FATAL_FAILURE(add_column(&r, registration(table)));
    for (int32_t raster : {10 * id, 10 * id + 1}) {
      SE_RasterRecord rr{raster, id, {0}};
      ASSERT_EQ(DB_raster_def_insert(conn(), &rr), 0) << xerr();
      for (int32_t k = 1; k <= (raster % 10 ? 1 : 2); k++) {
        SE_RasterBandRecord b{};
        b.rasterband_id = raster * 10 + k;
        b.sequence_nbr = k;
        b.raster_id = raster;
        b.rastercolumn_id = id;
        b.band_width = 100 + k;
        b.band_height = 50;
        b.block_width = b.block_height = 16;
        b.band_flags = 0x2000;
        b.emaxx = raster;
        ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << xerr();
        repotest::exec(conn(), u"INSERT INTO qel_blk_" + S16(id) + u" VALUES (" +
                                   S16(b.rasterband_id) + u", 0, 0, 0, HEXTORAW('0A0B'))");
      }
    }
    std::u16string t = u"t" + S16(table);
    repotest::exec(conn(),
                   u"INSERT INTO " + t + u" (id, raster) VALUES (1, " + S16(10 * id) + u")");
    repotest::exec(conn(),
                   u"INSERT INTO " + t + u" (id, raster) VALUES (2, " + S16(10 * id + 1) + u")");
    repotest::exec(conn(), u"INSERT INTO " + t + u" (id) VALUES (3)");
  }
  // The column's kind and flag, its type, and what is left of its tables.
  std::string st_state(int32_t id, int32_t table) {
    std::u16string n = S16(id);
    return "kind " +
           one(u"SELECT MOD(TRUNC(rastercolumn_mask / 65536), 4) || ':' || raster_column FROM "
               u"raster_columns WHERE rastercolumn_id = " +
               n) +
           (one(u"SELECT BITAND(object_flags, " + S16(kMigrating) +
                u") FROM table_registry WHERE registration_id = " + S16(table)) == "0"
                ? ""
                : " flagged") +
           " " +
           list(
               u"SELECT column_name || ':' || data_type FROM user_tab_columns WHERE table_name = "
               u"'T" +
               S16(table) + u"' AND column_name <> 'ID' ORDER BY 1") +
           " " +
           list(u"SELECT table_name FROM user_tables WHERE table_name LIKE 'QEL\\_%\\_" + n +
                u"' ESCAPE '\\' ORDER BY 1");
  }
  // "row:raster/bands" of each row (an ST_RASTER column).
  std::string st_rows(int32_t table) {
    return list(
        u"SELECT t.id || ':' || NVL(TO_CHAR(t.raster.raster_id), '-') || '/' || "
        u"NVL(TO_CHAR((SELECT COUNT(*) FROM TABLE(t.raster.rasterband_list))), '-') FROM t" +
        S16(table) + u" t ORDER BY t.id");
  }
  SE_RasterColumnRecord column(int32_t id) {
    SE_RasterColumnRecord r{};
    EXPECT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, id, &r), 0) << xerr();
    return r;
  }
};

// BLOB to ST_RASTER: each row's raster built from its bands, the band and
// raster tables gone, the blocks kept, the trigger of the new kind; asking
// again does nothing, and BLOB for an ST_RASTER column is refused.
TEST_F(RasterStMigration, BlobToStRaster) {
  blob_column(6, 4);
  EXPECT_EQ(st_state(6, 4), "kind 1:RASTER RASTER:NUMBER QEL_AUX_6,QEL_BLK_6,QEL_BND_6,QEL_RAS_6");
  ASSERT_EQ(migrate(u"T4", u"RAS_ST"), 0) << xerr() << utf8(conn()->xerr.detail);
  EXPECT_EQ(st_state(6, 4), "kind 3:RASTER RASTER:ST_RASTER QEL_AUX_6,QEL_BLK_6");
  EXPECT_EQ(st_rows(4), "1:60/2,2:61/1,3:-/0");
  EXPECT_EQ(list(u"SELECT b.rasterband_id || ':' || b.sequence_nbr || ':' || b.width || ':' || "
                 u"b.flags || ':' || b.extent.maxx FROM t4 t, TABLE(t.raster.rasterband_list) b "
                 u"ORDER BY 1"),
            "601:1:101:8192:60,602:2:102:8192:60,611:1:101:8192:61");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_blk_6"), "3");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_triggers WHERE trigger_name = 'RASTER_LAYER_6'"), "1");
  EXPECT_EQ(migrate(u"T4", u"RAS_ST"), 0) << "already ST_RASTER";
  EXPECT_EQ(migrate(u"T4", u"RAS_BLOB"), SE_NOT_SUPPORTED_FOR_OBJECT);
  EXPECT_EQ(st_rows(4), "1:60/2,2:61/1,3:-/0");
}

// The copy fails (the band table out of reach): the conversion column goes
// again and the BLOB column stays, flagged; a conversion column made and
// filled with the rasters is rolled back, leaving the BLOB column as it
// was; the next request moves the column.
TEST_F(RasterStMigration, StRolledBack) {
  blob_column(7, 5);
  const std::string blob = "kind 1:RASTER RASTER:NUMBER QEL_AUX_7,QEL_BLK_7,QEL_BND_7,QEL_RAS_7";
  repotest::exec(conn(), u"ALTER TABLE qel_bnd_7 RENAME TO bnd_away");
  EXPECT_NE(migrate(u"T5", u"RAS_ST"), 0);
  repotest::exec(conn(), u"ALTER TABLE bnd_away RENAME TO qel_bnd_7");
  EXPECT_EQ(st_state(7, 5),
            "kind 1:RASTER flagged RASTER:NUMBER QEL_AUX_7,QEL_BLK_7,QEL_BND_7,QEL_RAS_7");
  // An attempt that stopped with its conversion column made and filled.
  SE_RasterColumnRecord r = column(7);
  ASSERT_EQ(db_table_add_straster_conversion_column(conn(), u"T5", u"QEL_CONVERSION"), 0) << xerr();
  ASSERT_EQ(db_table_copy_blob_to_straster(conn(), &r, u"T5", u"QEL_CONVERSION"), 0) << xerr();
  EXPECT_EQ(list(u"SELECT t.id || ':' || NVL(TO_CHAR(t.qel_conversion.raster_id), '-') FROM t5 t "
                 u"ORDER BY t.id"),
            "1:70,2:71,3:-");
  ASSERT_EQ(db_raster_rollback_blob_to_straster_migration(conn(), &r), 0) << xerr();
  EXPECT_EQ(st_state(7, 5), blob);
  EXPECT_EQ(list(u"SELECT id || ':' || NVL(TO_CHAR(raster), '-') FROM t5 ORDER BY id"),
            "1:70,2:71,3:-");
  ASSERT_EQ(migrate(u"T5", u"RAS_ST"), 0) << xerr();
  EXPECT_EQ(st_state(7, 5), "kind 3:RASTER RASTER:ST_RASTER QEL_AUX_7,QEL_BLK_7");
  EXPECT_EQ(st_rows(5), "1:70/2,2:71/1,3:-/0");
}

// An attempt that stopped once the definition named the conversion column
// (made here step by step: the column filled, the definition moved, the
// table flagged): the rasters live in the conversion column only; the next
// request rolls forward, the description keeping the former name.
TEST_F(RasterStMigration, StRolledForward) {
  blob_column(8, 6);
  ASSERT_EQ(db_table_add_straster_conversion_column(conn(), u"T6", u"QEL_CONVERSION"), 0) << xerr();
  SE_RasterColumnRecord r = column(8);
  ASSERT_EQ(db_table_copy_blob_to_straster(conn(), &r, u"T6", u"QEL_CONVERSION"), 0) << xerr();
  db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, u"QEL_CONVERSION");
  db_wcopy(r.description, DB_RASTER_DESCRIPTION_UNITS, u"RASTER");
  r.rastercolumn_mask = (r.rastercolumn_mask & ~DB_RASTER_KIND_MASK) |
                        (DB_RASTER_KIND_ST_RASTER << 16) | DB_RASTER_KIND_FROM_DBTUNE;
  ASSERT_EQ(db_sp_rastercolumn_def_update(conn(), &r), 0) << xerr();
  ASSERT_EQ(db_table_flag_migration_status(conn(), u"T6", 0), 0) << xerr();
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(st_state(8, 6),
            "kind 3:QEL_CONVERSION flagged QEL_CONVERSION:ST_RASTER,RASTER:NUMBER "
            "QEL_AUX_8,QEL_BLK_8,QEL_BND_8,QEL_RAS_8");
  ASSERT_EQ(migrate(u"T6", u"RAS_ST"), 0) << xerr();
  EXPECT_EQ(st_state(8, 6), "kind 3:RASTER RASTER:ST_RASTER QEL_AUX_8,QEL_BLK_8");
  EXPECT_EQ(st_rows(6), "1:80/2,2:81/1,3:-/0");
  EXPECT_EQ(one(u"SELECT description FROM raster_columns WHERE rastercolumn_id = 8"), "RASTER");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_triggers WHERE trigger_name = 'RASTER_LAYER_8'"), "1");
}

// Each step of the swap refused once, by the client before it reaches the
// server and by the server after the commit Oracle makes before every DDL:
// the next request ends with the ST_RASTER column under its name, every
// raster in it, and the column registered under its name. A trigger
// refused after the definition had named the conversion column once left
// the registry naming it, and the next request's rollback deleted the
// column's registry row; a rename refused after the definition was
// committed under the old name left the table's column QEL_CONVERSION.
TEST_F(RasterStMigration, RefusedSwapSteps) {
  const struct {
    const char *name;
    const char *text;
    bool server;
  } cases[] = {
      {"the trigger made", "trigger RASTER_LAYER_", false},
      {"the old column dropped", "DROP (", false},
      {"the old column dropped, by the server", "DROP (", true},
      {"the column renamed", "RENAME COLUMN", false},
      {"the column renamed, by the server", "RENAME COLUMN", true},
  };
  int32_t id = 20;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    id++;
    blob_column(id, id);
    const std::u16string table = u"T" + S16(id);
    repotest::exec(conn(),
                   u"INSERT INTO column_registry (table_name, owner, column_name, qel_type, "
                   u"object_flags) VALUES ('" +
                       table + u"', '" + owner() + u"', 'RASTER', 9, 65536)");
    repotest::exec(conn(), u"COMMIT");
    EXPECT_NE(
        dbtest::run_refused(conn(), c.text, c.server, [&] { return migrate(table, u"RAS_ST"); }),
        0);
    ASSERT_EQ(migrate(table, u"RAS_ST"), 0) << xerr() << utf8(conn()->xerr.detail);
    const std::u16string n = S16(id);
    EXPECT_EQ(st_state(id, id),
              "kind 3:RASTER RASTER:ST_RASTER QEL_AUX_" + utf8(n) + ",QEL_BLK_" + utf8(n));
    EXPECT_EQ(st_rows(id),
              "1:" + std::to_string(10 * id) + "/2,2:" + std::to_string(10 * id + 1) + "/1,3:-/0");
    EXPECT_EQ(list(u"SELECT column_name FROM column_registry WHERE table_name = '" + table + u"'"),
              "RASTER");
  }
}

}  // namespace
}  // namespace rastertest

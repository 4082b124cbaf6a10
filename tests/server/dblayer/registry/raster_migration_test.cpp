// A raster column's LONG RAW block and auxiliary tables moved to BLOB
// against the real server: every block and auxiliary object keeps its
// bytes, the column's definition says BLOB and the migration flag is
// cleared; refused requests change nothing; a migration stopped half way
// keeps the data, stays flagged and is finished by the next request.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "raster_fixture.h"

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
    static const char *const kPackages[] = {"qel_util", "pinfo_util", "lock_util",
                                            "registry_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    ASSERT_EQ(DB_instance_shared_memory_create(conn(), nullptr), 0) << xerr();
    for (const char16_t *k : {u"('RAS_BLOB', 'RASTER_STORAGE', 'BLOB')",
                              u"('RAS_ST', 'RASTER_STORAGE', 'ST_RASTER')",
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
    return list(u"SELECT col_nbr || ':' || RAWTOHEX(block_data) FROM QEL_BLK_5 ORDER BY "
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
      {"ST_RASTER, a type this database lacks", u"T3", u"RAS_ST", SE_INVALID_STORAGE_TYPE},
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

}  // namespace
}  // namespace rastertest

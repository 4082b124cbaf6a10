// The raster column tests' set-up (see the header).
#include "raster_fixture.h"

#include "db_instance.h"
#include "qel_string.h"

namespace rastertest {

uint32_t RasterTest::tlm_ = 1;

void RasterTest::SetUp() {
  RepositoryTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << xerr();
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << xerr();
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << xerr();
  static const char *const kPackages[] = {"layers_util", "rastercolumns_util", nullptr};
  repotest::load_packages(owner(), kPackages);
  repotest::exec(conn(),
                 u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES "
                 u"('DEFAULTS', 'RASTER_STORAGE', 'BLOB')");
  tlm_ = 1;
  conn()->host_block.raster_change_time_cb = &RasterTest::S_tlm;
}

void RasterTest::business_table(int32_t n, const std::u16string &more) {
  std::u16string table = u"T" + S16(n);
  repotest::exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER" + more + u")");
  repotest::exec(conn(),
                 u"INSERT INTO table_registry (registration_id, table_name, owner, "
                 u"rowid_column, object_flags, registration_date) VALUES (" +
                     S16(n) + u", '" + table + u"', '" + owner() + u"', 'ID', 64, 0)");
}

SE_RasterColumnRecord RasterTest::record(int32_t id, int32_t table, int32_t kind) {
  SE_RasterColumnRecord r{};
  r.rastercolumn_id = id;
  db_wcopy(r.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, (u"T" + S16(table)).c_str());
  db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, u"RASTER");
  r.minimum_id = 1;
  r.base_rastercolumn_id = id;
  r.rastercolumn_mask = kind << 16;
  return r;
}

SE_RasterColumnRecord RasterTest::make_column(int32_t id, int32_t table) {
  business_table(table);
  SE_RasterColumnRecord r = record(id, table);
  EXPECT_EQ(DB_rastercolumn_verify_table(conn(), &r), 0) << xerr();
  EXPECT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << xerr();
  EXPECT_EQ(DB_rastercolumn_create_tables(conn(), &r), 0) << xerr();
  SE_Registration reg{};
  reg.registration_id = table;
  db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(reg.table_name, DB_TABLE_NAME_UNITS, r.table_name);
  reg.object_flags = DB_REG_HAS_RASTER;
  EXPECT_EQ(DB_rastercolumn_alter_user_table(conn(), &r, &reg), 0) << xerr();
  return r;
}

}  // namespace rastertest

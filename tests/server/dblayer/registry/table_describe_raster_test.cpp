// Table describe of a table with a raster column, against the real server
// over the raster tests' set-up: the DBMS describe of a registered table
// (with or without the Oracle types) types its raster column as a raster
// (9, no size) from the raster column catalogue; without a registration it
// stays the integer it is stored as. The host's column list without a
// registration keeps an ST_Raster column a raster. The registry's look-ups
// of a table's raster column name the table as stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "raster_fixture.h"
#include "registry_records.h"

namespace rastertest {
namespace {

using RasterDescribe = RasterTest;

TEST_F(RasterDescribe, RasterColumnTyped) {
  make_column(1, 1);
  SE_Registration reg{};
  reg.registration_id = 1;
  db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(reg.table_name, DB_TABLE_NAME_UNITS, u"T1");
  db_wcopy(reg.rowid_column, DB_COLUMN_NAME_UNITS, u"ID");
  reg.object_flags = DB_REG_HAS_ROWID | DB_REG_HAS_RASTER;
  struct Case {
    const char *name;
    const SE_Registration *reg;
    int32_t type;
  } const cases[] = {{"registered", &reg, DB_COLTYPE_RASTER}, {"no registration", nullptr, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_table_describe_from_dbms(conn(), u"T1", c.reg, &n, &defs), 0) << xerr();
    ASSERT_EQ(n, 2);
    EXPECT_EQ(utf8(defs[1].name), "RASTER");
    EXPECT_EQ(defs[1].qel_type, c.type);
    if (c.reg) {
      EXPECT_EQ(defs[1].size, 0);
    }
    EXPECT_EQ(defs[0].qel_type, 2) << "the row-id column stays an integer";
    free(defs);
    DB_COLUMN_PARAMS *params = nullptr;
    ASSERT_EQ(db_table_describe_dbmstypes(conn(), u"T1", c.reg, &n, &defs, &params), 0) << xerr();
    ASSERT_EQ(n, 2);
    EXPECT_EQ(defs[1].qel_type, c.type);
    free(defs);
    free(params);
  }
}

std::vector<SE_RegisteredColumnRecord> g_list;
int S_defs(void *, const SE_WCHAR *, void **defs, int16_t *count) {
  *defs = g_list.data();
  *count = static_cast<int16_t>(g_list.size());
  return 0;
}
void S_release(void *, int16_t, void *) {}

// The host's column list of an unregistered look: a raster column stored
// as an integer reads as one, an ST_Raster column stays a raster.
TEST_F(RasterDescribe, HostListStRaster) {
  std::string why;
  ASSERT_TRUE(install_st_raster(&why)) << why;
  make_column(1, 1);
  business_table(2);
  SE_RasterColumnRecord st = record(2, 2, DB_RASTER_KIND_ST_RASTER);
  ASSERT_NO_FATAL_FAILURE(add_column(&st, registration(2)));
  g_list.assign(2, SE_RegisteredColumnRecord{});
  db_wcopy(g_list[0].column_name, DB_COLUMN_NAME_CAPACITY, u"ID");
  g_list[0].qel_type = DB_COLTYPE_INT32;
  db_wcopy(g_list[1].column_name, DB_COLUMN_NAME_CAPACITY, u"RASTER");
  g_list[1].qel_type = DB_COLTYPE_RASTER;
  DB_HostBlock saved = conn()->host_block;
  conn()->host_block.host_column_defs_cb = S_defs;
  conn()->host_block.host_free_column_defs_cb = S_release;
  if (!conn()->host_block.host_context) conn()->host_block.host_context = &g_list;
  const struct {
    const char16_t *table;
    int32_t type;
  } cases[] = {{u"T1", 2}, {u"T2", DB_COLTYPE_RASTER}};
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.table));
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    EXPECT_EQ(DB_table_describe(conn(), c.table, nullptr, &n, &defs), 0) << xerr();
    ASSERT_EQ(n, 2);
    EXPECT_EQ(defs[1].qel_type, c.type);
    free(defs);
  }
  conn()->host_block = saved;
}

// Two tables whose names differ only in case, "Gs q" (raster column 31,
// RASTER) and "GS Q" (32, IMG): each registry operation that takes the
// raster column of the registration or table "Gs q" takes 31, where the
// stored owner and table joined by a dot were read back folded ("GS Q")
// and gave 32, or by column none.
TEST_F(RasterDescribe, TableAsStored) {
  repotest::exec(conn(), u"CREATE TABLE \"Gs q\" (id INTEGER)");
  repotest::exec(conn(), u"CREATE TABLE \"GS Q\" (id INTEGER)");
  const struct {
    const char16_t *table, *column;
    int32_t id;
  } made[] = {{u"\"Gs q\"", u"RASTER", 31}, {u"\"GS Q\"", u"IMG", 32}};
  for (const auto &m : made) {
    SE_RasterColumnRecord r = record(m.id, 0);
    db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, m.table);
    db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, m.column);
    ASSERT_NO_FATAL_FAILURE(add_column(&r, registration(m.id)));
  }
  SE_Registration reg = registration(31);
  db_wcopy(reg.table_name, DB_TABLE_NAME_UNITS, u"Gs q");
  // each read goes to the catalogue
  ++tlm_;
  const std::vector<std::string> looked_up = {
      "0 31", "0 RASTER", "0 QEL_RAS_31 QEL_BND_31 QEL_BLK_31 QEL_AUX_31", "0 0 31RASTER"};
  auto found = repotest::registry_findings(conn(), reg, u"\"Gs q\"", u"RASTER", DB_COLTYPE_RASTER,
                                           u"GS_Q_V");
  ASSERT_EQ(found.size(), looked_up.size());
  for (size_t i = 0; i < found.size(); i++)
    EXPECT_EQ(found[i].second, looked_up[i]) << found[i].first << " " << xerr();
}

}  // namespace
}  // namespace rastertest

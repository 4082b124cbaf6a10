// Table describe of a table with a raster column, against the real server
// over the raster tests' set-up: the DBMS describe of a registered table
// types its raster column as a raster (9, no size) from the raster column
// catalogue; without a registration it stays the integer it is stored as.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_registry.h"
#include "qel_status.h"
#include "raster_fixture.h"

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
  }
}

}  // namespace
}  // namespace rastertest

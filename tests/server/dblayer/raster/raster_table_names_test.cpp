// The storage table names of a raster column on the real server: qualified
// with the owner of the column's catalogue row (quoted where the name needs
// it), unqualified for an id that has no row.
#include <gtest/gtest.h>

#include <string>

#include "qel_string.h"
#include "raster_fixture.h"

namespace rastertest {
namespace {

class RasterTableNames : public RasterTest {};

TEST_F(RasterTableNames, OwnerFromTheCatalogueRow) {
  business_table(1);
  SE_RasterColumnRecord r = record(3, 1);
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << xerr();
  SE_RasterColumnRecord quoted = record(5, 1);
  SES_wstrcpy(quoted.owner, u"qel owner");
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &quoted), 0) << xerr();
  using Maker = void (*)(DB_ConnectionRecord *, void *, int32_t, SE_WCHAR *);
  const struct {
    Maker maker;
    const char *prefix;
  } makers[] = {{db_make_raster_table_name, "QEL_RAS_"},
                {db_make_band_table_name, "QEL_BND_"},
                {db_make_auxiliary_table_name, "QEL_AUX_"},
                {db_make_block_table_name, "QEL_BLK_"},
                {db_make_sdo_raster_table_name, "QEL_RDT_"}};
  for (const auto &m : makers) {
    SE_WCHAR out[DB_QUALIFIED_NAME_UNITS] = u"junk";
    m.maker(conn(), nullptr, 3, out);
    EXPECT_EQ(utf8(out), utf8(owner()) + "." + m.prefix + "3");
    m.maker(conn(), nullptr, 4, out);
    EXPECT_EQ(utf8(out), std::string(m.prefix) + "4");
    m.maker(conn(), nullptr, 5, out);
    EXPECT_EQ(utf8(out), "\"qel owner\"." + std::string(m.prefix) + "5");
  }
}

}  // namespace
}  // namespace rastertest

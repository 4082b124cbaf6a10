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
  // Raster column id's catalogue row names owner; the qualifier each maker
  // writes before its prefix and id ("" for an id without a row).
  const struct {
    int32_t id;
    std::u16string owner;
    std::string qualifier;
  } cases[] = {
      {3, owner(), utf8(owner()) + "."},   {4, u"", ""},
      {5, u"qel owner", "\"qel owner\"."}, {6, u"QelMixed", "\"QelMixed\"."},
      {7, u"lower", "\"lower\"."},
  };
  for (const auto &c : cases) {
    if (c.owner.empty()) continue;
    SE_RasterColumnRecord r = record(c.id, 1);
    SES_wstrcpy(r.owner, c.owner.c_str());
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << utf8(c.owner) << " " << xerr();
  }
  using Maker = void (*)(DB_ConnectionRecord *, void *, int32_t, SE_WCHAR *);
  const struct {
    Maker maker;
    const char *prefix;
  } makers[] = {{db_make_raster_table_name, "QEL_RAS_"},
                {db_make_band_table_name, "QEL_BND_"},
                {db_make_auxiliary_table_name, "QEL_AUX_"},
                {db_make_block_table_name, "QEL_BLK_"},
                {db_make_sdo_raster_table_name, "QEL_RDT_"}};
  for (const auto &m : makers)
    for (const auto &c : cases) {
      SE_WCHAR out[DB_QUALIFIED_NAME_UNITS] = u"junk";
      m.maker(conn(), nullptr, c.id, out);
      EXPECT_EQ(utf8(out), c.qualifier + m.prefix + std::to_string(c.id)) << utf8(c.owner);
    }
}

}  // namespace
}  // namespace rastertest

// The raster-id lookup of an update stream over a GeoRaster column, against
// the server: the selected row's value and its bands from the metadata.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster_georaster_fixture.h"

namespace rastertest {
namespace {

// The raster id lookup of an update stream reads the selected row's value
// and its bands from the metadata.
TEST_F(GeoRasterTest, RasterIdLookupReadsTheBands) {
  // Row id holding raster, of two 8 x 8 bands, through an insert stream.
  auto write_raster = [&](int32_t id, int32_t raster) {
    std::vector<SE_RasterBandRecord> bands = {S_band(1, raster, 64 << 16, 0, 8, 8, 0, 0, 7, 7),
                                              S_band(2, raster, 64 << 16, 0, 8, 8, 0, 0, 7, 7)};
    SE_RasterAttrRecord v{};
    v.raster_id = raster;
    v.band_count = v.band_slots = 2;
    v.bands = bands.data();
    write(id, &v);
  };
  make(5);
  for (int32_t id : {1, 2}) {
    write_raster(id, 20 + id);
    if (HasFatalFailure()) return;
  }
  const struct {
    const char16_t *where;
    int status;
    int32_t raster_id, bands;
  } cases[] = {
      {u"ID = 2", 0, 22, 2},
      {u"ID = 9", SE_RASTER_ID_NOT_FOUND, 0, 0},
      {u"ID > 0", SE_NOT_SUPPORTED_FOR_OBJECT, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.where));
    DB_StreamRecord *s = raster_stream(n_, 100000, 4);
    std::u16string column = u"RASTER", t = table(), other = u"ID";
    const SE_WCHAR *names[] = {column.c_str()};
    ASSERT_EQ(DB_stream_init_update_table(s, &reg_, t.c_str(), 1, names, S_where(c.where)), 0)
        << xerr(s);
    int32_t raster_id = 0, count = 0;
    SE_RasterBandRecord *bands = nullptr;
    EXPECT_EQ(DB_stream_query_raster_id(s, nullptr, nullptr, other.c_str(), nullptr, 0, &raster_id,
                                        &count, &bands),
              c.status)
        << xerr(s);
    EXPECT_EQ(raster_id, c.raster_id);
    EXPECT_EQ(count, c.bands);
    if (count == 2) {
      EXPECT_EQ(bands[1].sequence_nbr, 2);
      EXPECT_EQ(bands[1].raster_id, c.raster_id);
      EXPECT_EQ(bands[1].band_width, 8);
    }
    free(bands);
  }
  // One stream set up again over an ST_Raster column reads that column's
  // values as its own type: row 1 of T6 holds raster 61 of two bands.
  DB_StreamRecord *s = raster_stream(n_, 100000, 4);
  std::u16string column = u"RASTER", t = table(), other = u"ID";
  const SE_WCHAR *names[] = {column.c_str()};
  ASSERT_EQ(DB_stream_init_update_table(s, &reg_, t.c_str(), 1, names, S_where(u"ID = 2")), 0)
      << xerr(s);
  int32_t raster_id = 0, count = 0;
  SE_RasterBandRecord *bands = nullptr;
  ASSERT_EQ(DB_stream_query_raster_id(s, nullptr, nullptr, other.c_str(), nullptr, 0, &raster_id,
                                      &count, &bands),
            0)
      << xerr(s);
  free(bands);
  std::string why;
  ASSERT_TRUE(install_st_raster(&why)) << why;
  db_wcopy(conn()->st_geometry_owner, 32, owner().c_str());
  make(6, DB_RASTER_KIND_ST_RASTER);
  conn()->st_geometry_owner[0] = 0;
  if (HasFatalFailure()) return;
  write_raster(1, 61);
  if (HasFatalFailure()) return;
  t = table();
  ASSERT_EQ(DB_stream_init_update_table(s, &reg_, t.c_str(), 1, names, S_where(u"ID = 1")), 0)
      << xerr(s);
  bands = nullptr;
  EXPECT_EQ(DB_stream_query_raster_id(s, nullptr, nullptr, other.c_str(), nullptr, 0, &raster_id,
                                      &count, &bands),
            0)
      << xerr(s);
  EXPECT_EQ(raster_id, 61);
  EXPECT_EQ(count, 2);
  free(bands);
}

}  // namespace
}  // namespace rastertest

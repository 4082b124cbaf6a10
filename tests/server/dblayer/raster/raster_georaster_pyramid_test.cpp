// GeoRaster pyramid requests against the server: refusals, generated and
// deleted levels, and the stream's where text kept out of the block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_instance.h"
#include "hostile_text.h"
#include "raster_georaster_fixture.h"

namespace rastertest {
namespace {

// Pyramid requests: refused on a multiversioned table and for a resampling
// it does not know, level 0 deleting whatever the resampling, level -1 as
// many levels as the blocks allow.
TEST_F(GeoRasterTest, PyramidRequests) {
  make(4);
  std::vector<SE_RasterBandRecord> bands = {S_band(1, 5, 64 << 16, 0, 16, 8, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 5;
  v.band_count = v.band_slots = 1;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;
  DB_StreamRecord *s = raster_stream(4, 100000);
  // Blocks go in one by one: the tile size given does not matter.
  for (int32_t r = 0; r < 2; r++)
    for (int32_t c = 0; c < 4; c++) {
      std::string tile = std::string(4, '\0') + std::string(16, char(r * 4 + c));
      ASSERT_EQ(DB_execute_insert_tile(s, 5, 1, r, c, 0,
                                       reinterpret_cast<unsigned char *>(tile.data()), 16, 0),
                0)
          << xerr(s);
    }
  DB_StreamRecord *u = update_stream(1);
  ASSERT_NE(u, nullptr);
  SE_RasterAttrRecord request{};
  request.max_level = 1;
  request.resampling = 0;
  EXPECT_EQ(DB_geor_update_pyramid(u, &reg_, nullptr, &column_, &request, 0),
            SE_INVALID_PARAM_VALUE);
  SE_Registration versioned = reg_;
  versioned.object_flags |= DB_REG_MULTIVERSION;
  request.resampling = 2;
  EXPECT_EQ(DB_geor_update_pyramid(u, &versioned, nullptr, &column_, &request, 0),
            SE_MULTIVERSION_TABLE);
  // Levels no raster of 16 x 8 cells can have: past the one of a single
  // cell (4), and below -1.
  for (int32_t level : {5, 2000, -7}) {
    request.max_level = level;
    EXPECT_EQ(DB_geor_update_pyramid(u, &reg_, nullptr, &column_, &request, 0),
              SE_INVALID_PARAM_VALUE)
        << level;
  }
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_rdt_4"), "8") << "no level was made";
  // 16 x 8 cells in 4 x 4 blocks: levels up to 1 (rows), not 2 (columns).
  request.max_level = -1;
  ASSERT_EQ(DB_geor_update_pyramid(u, &reg_, nullptr, &column_, &request, 0), 0) << xerr(u);
  EXPECT_EQ(value(1, u"rasterInfo/pyramid/maxLevel"), "1");
  EXPECT_EQ(value(1, u"rasterInfo/pyramid/resampling"), "BILINEAR");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_rdt_4 WHERE pyramidLevel = 1"), "2");
  // Inside the caller's user transaction the request commits nothing: the
  // caller's rollback takes the deletion back with its own work.
  request.max_level = 0;
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  ASSERT_EQ(DB_geor_update_pyramid(u, &reg_, nullptr, &column_, &request, 0), 0) << xerr(u);
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(value(1, u"rasterInfo/pyramid/maxLevel"), "1");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_rdt_4 WHERE pyramidLevel = 1"), "2");
  request.resampling = 9;
  ASSERT_EQ(DB_geor_update_pyramid(u, &reg_, nullptr, &column_, &request, 0), 0) << xerr(u);
  EXPECT_EQ(value(1, u"rasterInfo/pyramid/type"), "NONE");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_rdt_4"), "8");
  // No row, or a row whose value is NULL: -235.
  write(3, nullptr);
  request.max_level = 1;
  request.resampling = 1;
  for (int32_t id : {2, 3}) {
    DB_StreamRecord *none = update_stream(id);
    EXPECT_EQ(DB_geor_update_pyramid(none, &reg_, nullptr, &column_, &request, 0),
              SE_RASTER_ID_NOT_FOUND)
        << id << " " << xerr(none);
  }
}

// The stream's where text never stands in the pyramid block: text that is
// not one condition is refused, and nothing of it reaches the server; a
// condition on the alias t still chooses the value.
TEST_F(GeoRasterTest, PyramidRequestTakesNoHostText) {
  make(6);
  std::vector<SE_RasterBandRecord> bands = {S_band(1, 7, 64 << 16, 0, 16, 8, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 7;
  v.band_count = v.band_slots = 1;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;
  DB_StreamRecord *tiles = raster_stream(n_, 100000);
  for (int32_t r = 0; r < 2; r++)
    for (int32_t c = 0; c < 4; c++) {
      std::string tile = std::string(4, '\0') + std::string(16, char(r * 4 + c));
      ASSERT_EQ(DB_execute_insert_tile(tiles, 7, 1, r, c, 0,
                                       reinterpret_cast<unsigned char *>(tile.data()), 16, 16),
                0)
          << xerr(tiles);
    }
  hostiletest::CanaryWatch watch(conn());
  std::vector<hostiletest::Hostile> cases = hostiletest::hostile_texts(u"ID = 1");
  cases.push_back({"a statement that fits the block",
                   u"ID = 1; DELETE FROM CANARY; SELECT raster INTO gr FROM T6 WHERE ID = 1"});
  SE_RasterAttrRecord request{};
  std::u16string column = u"RASTER", t = table();
  const SE_WCHAR *names[] = {column.c_str()};
  for (const auto &h : cases) {
    SCOPED_TRACE(h.name);
    DB_StreamRecord *s = raster_stream(n_, 100000, 4);
    ASSERT_NE(s, nullptr);
    int rc = DB_stream_init_update_table(s, &reg_, t.c_str(), 1, names, S_where(h.text));
    if (rc == 0) rc = DB_geor_update_pyramid(s, &reg_, nullptr, &column_, &request, 0);
    if (!h.may_run) {
      EXPECT_EQ(rc, SE_INVALID_SQL);
    }
    if (h.unknown_name) {
      EXPECT_NE(rc, 0);
    }
    watch.expect_untouched();
  }
  DB_StreamRecord *s = raster_stream(n_, 100000, 4);
  ASSERT_EQ(DB_stream_init_update_table(s, &reg_, t.c_str(), 1, names, S_where(u"t.ID = 1")), 0)
      << xerr(s);
  request.max_level = 1;
  request.resampling = 1;
  ASSERT_EQ(DB_geor_update_pyramid(s, &reg_, nullptr, &column_, &request, 0), 0) << xerr(s);
  EXPECT_EQ(value(1, u"rasterInfo/pyramid/maxLevel"), "1");
}

// Stored metadata no raster can have is refused as the band read refuses
// it (-446, and why), before the pyramid goes through it: more bands than
// a raster holds, sizes that are no decimal count or past 32 bits.
TEST_F(GeoRasterTest, PyramidRequestRefusesMetadataNoRasterHas) {
  make(8);
  std::vector<SE_RasterBandRecord> bands = {S_band(1, 9, 64 << 16, 0, 16, 8, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 9;
  v.band_count = v.band_slots = 1;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;
  auto document = [](const std::u16string &columns, const std::u16string &more) {
    return u"<georasterMetadata xmlns=\"http://xmlns.oracle.com/spatial/georaster\">"
           u"<rasterInfo><dimensionSize type=\"ROW\"><size>8</size></dimensionSize>"
           u"<dimensionSize type=\"COLUMN\"><size>" +
           columns +
           u"</size></dimensionSize>"
           u"<blocking><rowBlockSize>4</rowBlockSize><columnBlockSize>4</columnBlockSize>"
           u"</blocking>" +
           more + u"</rasterInfo></georasterMetadata>";
  };
  const struct {
    const char *name;
    std::u16string columns, more;
    const char *message;
  } cases[] = {
      {"100,000 bands", u"16", u"<dimensionSize type=\"BAND\"><size>100000</size></dimensionSize>",
       "Invalid dimensionSize"},
      {"no bands", u"16", u"<dimensionSize type=\"BAND\"><size>0</size></dimensionSize>",
       "Invalid dimensionSize"},
      {"columns written as a power of ten", u"1e3", u"", "Invalid dimensionSize"},
      {"columns past 32 bits", u"3000000000", u"", "Invalid dimensionSize"},
  };
  SE_RasterAttrRecord request{};
  request.max_level = -1;
  request.resampling = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    set_metadata(1, document(c.columns, c.more));
    DB_StreamRecord *u = update_stream(1);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(DB_geor_update_pyramid(u, &reg_, nullptr, &column_, &request, 0),
              SE_INVALID_RASTER_METADATA);
    EXPECT_EQ(utf8(u->extended_error.message), c.message);
    EXPECT_EQ(value(1, u"rasterInfo/pyramid/type"), "") << "the metadata is as it was";
  }
}

}  // namespace
}  // namespace rastertest

// Tiles and pyramids against the server: tiles written through a stream
// (buffered, large, flushed) stored with their length prefix at their
// levels, conflict tiles saved, and the range upkeep of a band's pyramid
// (save, restore, delete of current and saved tiles) level by level.
#include <gtest/gtest.h>

#include <cstring>

#include "db_instance.h"
#include "db_instance_fixture.h"
#include "oci_fault.h"
#include "raster_fixture.h"

namespace rastertest {
namespace {

// Bytes of a tile that tell where it belongs.
std::string S_tile(int32_t band, int32_t level, int32_t row, int32_t column, size_t length) {
  std::string t(length, '\0');
  for (size_t i = 0; i < length; i++)
    t[i] = char((band * 31 + level * 17 + row * 7 + column * 3 + int32_t(i)) & 0xff);
  return t;
}

// The little-endian length prefix and the bytes, as the block table keeps
// them.
std::string S_stored(const std::string &data) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[size_t(i)] = char((data.size() >> (8 * i)) & 0xff);
  return s + data;
}

class RasterTiles : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_column(1, 1);
    SE_RasterRecord r{};
    r.raster_id = 10;
    r.rastercolumn_id = 1;
    ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
    band_ = SE_RasterBandRecord{};
    band_.rasterband_id = 100;
    band_.raster_id = 10;
    band_.sequence_nbr = 1;
    band_.rastercolumn_id = 1;
    band_.band_width = band_.band_height = 256;
    band_.block_width = band_.block_height = 64;
    ASSERT_EQ(DB_rasterband_def_insert(conn(), &band_), 0) << xerr();
  }
  // The tiles of a band id at a level, as "row,col" in order.
  std::string tiles(int32_t band, int32_t level) {
    return list(u"SELECT row_nbr || '/' || col_nbr FROM qel_blk_1 WHERE rasterband_id = " +
                S16(band) + u" AND rrd_factor = " + S16(level) + u" ORDER BY row_nbr, col_nbr");
  }
  // The stored block of a tile, read whole.
  std::string stored(int32_t band, int32_t level, int32_t row, int32_t column) {
    std::u16string sql = u"SELECT block_data FROM qel_blk_1 WHERE rasterband_id = " + S16(band) +
                         u" AND rrd_factor = " + S16(level) + u" AND row_nbr = " + S16(row) +
                         u" AND col_nbr = " + S16(column);
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.ndfn_cols = 1;
    std::string buffer(200000, '\0');
    sb2 ind = 0;
    int rc = db_sda_prepare_stmt(&sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
    if (rc == 0)
      rc = db_sda_define_by_pos(&sda, 1, buffer.data(), int32_t(buffer.size()), SQLT_LVB, &ind,
                                nullptr, nullptr);
    if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_NROWS);
    db_sda_free(&sda);
    if (rc != 0 || ind != 0) return "(none)";
    int32_t n = 0;
    memcpy(&n, buffer.data(), 4);
    return buffer.substr(4, size_t(n));
  }
  SE_RasterBandRecord band_{};
};

// Tiles of several sizes go through the array, one too long for its
// 16-bit lengths alone; each is stored behind its length, at its level,
// once the flush call has run.
TEST_F(RasterTiles, WrittenThroughAStream) {
  DB_StreamRecord *s = raster_stream(1, 300000);
  ASSERT_NE(s, nullptr);
  const int32_t kTileSize = 70000;
  struct Tile {
    int32_t level, row, column;
    size_t length;
  } written[] = {{0, 0, 0, 100},   {0, 0, 1, 65531}, {0, 1, 0, 1},
                 {0, 1, 1, 65532}, {1, 0, 0, 70000}, {2, 0, 0, 17}};
  for (const Tile &t : written)
    ASSERT_EQ(write_tile(s, 100, t.row, t.column, t.level,
                         S_tile(100, t.level, t.row, t.column, t.length), kTileSize),
              0)
        << xerr(s);
  // The large ones are in at once; the buffered ones wait for the flush.
  EXPECT_EQ(one(u"SELECT count(*) FROM qel_blk_1"), "2");
  ASSERT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, kTileSize), 0) << xerr(s);
  EXPECT_EQ(tiles(100, 0), "0/0,0/1,1/0,1/1");
  EXPECT_EQ(tiles(100, 1), "0/0");
  EXPECT_EQ(tiles(100, 2), "0/0");
  for (const Tile &t : written)
    EXPECT_TRUE(stored(100, t.level, t.row, t.column) ==
                S_stored(S_tile(100, t.level, t.row, t.column, t.length)))
        << t.level << " " << t.row << " " << t.column;
}

// A stream set up again for another raster column writes its tiles to
// that column's block table, large and buffered; the tiles buffered for
// the former column go to the former's.
TEST_F(RasterTiles, StreamSetUpAgainForAnotherColumn) {
  make_column(2, 2);
  DB_StreamRecord *s = raster_stream(1, 300000);
  ASSERT_NE(s, nullptr);
  const int32_t kTileSize = 70000;
  ASSERT_EQ(write_tile(s, 100, 0, 0, 0, S_tile(100, 0, 0, 0, 70000), kTileSize), 0) << xerr(s);
  ASSERT_EQ(write_tile(s, 100, 0, 1, 0, S_tile(100, 0, 0, 1, 10), kTileSize), 0) << xerr(s);
  std::u16string t2 = owner() + u".T2";
  SE_WCHAR id[] = u"ID", raster[] = u"RASTER";
  SE_WCHAR *columns[] = {id, raster};
  SE_WCHAR *tables[] = {t2.data()};
  ASSERT_EQ(db_raster_column_init(s, 2, columns, 1, tables, 8), 0) << xerr();
  ASSERT_EQ(s->rastercolumn_id, 2);
  ASSERT_EQ(write_tile(s, 200, 0, 0, 0, S_tile(200, 0, 0, 0, 70000), kTileSize), 0) << xerr(s);
  ASSERT_EQ(write_tile(s, 200, 0, 1, 0, S_tile(200, 0, 0, 1, 10), kTileSize), 0) << xerr(s);
  ASSERT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, kTileSize), 0) << xerr(s);
  EXPECT_EQ(list(u"SELECT rasterband_id || ':' || col_nbr FROM qel_blk_1 ORDER BY 1"),
            "100:0,100:1");
  EXPECT_EQ(list(u"SELECT rasterband_id || ':' || col_nbr FROM qel_blk_2 ORDER BY 1"),
            "200:0,200:1");
}

// Tiles of a new size send the buffered ones in first; a tile longer than
// the tile size given, or a buffer too small for one tile, is refused.
TEST_F(RasterTiles, SizesAndRefusals) {
  DB_StreamRecord *s = raster_stream(1, 100000);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(write_tile(s, 100, 0, 0, 0, S_tile(100, 0, 0, 0, 50), 64), 0) << xerr(s);
  ASSERT_EQ(write_tile(s, 100, 0, 1, 0, S_tile(100, 0, 0, 1, 500), 512), 0) << xerr(s);
  EXPECT_EQ(tiles(100, 0), "0/0");
  EXPECT_EQ(write_tile(s, 100, 0, 2, 0, std::string(600, 'x'), 512), SE_INVALID_PARAM_VALUE);
  ASSERT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, 512), 0) << xerr(s);
  EXPECT_EQ(tiles(100, 0), "0/0,0/1");
  EXPECT_TRUE(stored(100, 0, 0, 1) == S_stored(S_tile(100, 0, 0, 1, 500)));

  // The insert array is four times the raster buffer: it must hold one
  // tile of the size given with its 22 bytes of row arrays and length.
  const struct {
    int32_t size;
    int status;
  } fits[] = {{980, 0}, {3978, 0}, {3979, SE_TILE_TOO_LARGE}, {4096, SE_TILE_TOO_LARGE}};
  for (const auto &f : fits) {
    DB_StreamRecord *small = raster_stream(1, 1000);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(write_tile(small, 100, 5, 5, 0, std::string(10, 'y'), f.size), f.status) << f.size;
  }
  // An array of 1,000,000 bytes holds 242 tiles of 4,096 (4,118 bytes a
  // row): the 243rd sends the 242 in first.
  DB_StreamRecord *full = raster_stream(1, 250000);
  ASSERT_NE(full, nullptr);
  auto level3 = [&] { return one(u"SELECT count(*) FROM qel_blk_1 WHERE rrd_factor = 3"); };
  for (int32_t i = 0; i < 243; i++) {
    ASSERT_EQ(write_tile(full, 100, i / 16, i % 16, 3, "t", 4096), 0) << xerr(full);
    if (i == 241) {
      EXPECT_EQ(level3(), "0");
    }
  }
  EXPECT_EQ(level3(), "242");
  // An array insert refused at its prepare, the one-tile insert of the
  // same text made, is prepared by the next tile.
  DB_StreamRecord *again = raster_stream(1, 100000);
  ASSERT_NE(again, nullptr);
  QELOCIPrepareFaultAfter("(rasterband_id, rrd_factor, row_nbr, col_nbr, block_data) VALUES", 1,
                          3114);
  EXPECT_EQ(write_tile(again, 100, 7, 7, 0, "a", 64), SE_DB_IO_ERROR);
  QELOCIPrepareFault(nullptr, 0);
  ASSERT_EQ(write_tile(again, 100, 7, 7, 0, "a", 64), 0) << xerr(again);
  ASSERT_EQ(DB_execute_insert_tile(again, 0, 0, 0, 0, 0, nullptr, 0, 64), 0) << xerr(again);
  EXPECT_TRUE(stored(100, 0, 7, 7) == S_stored("a"));
  // An array laid out for a new size and refused at a bind is laid out and
  // bound again by the next tile of that size.
  QELOCIBindNameFault("(rasterband_id, rrd_factor, row_nbr, col_nbr, block_data) VALUES",
                      ":block_data", 1036);
  EXPECT_EQ(write_tile(again, 100, 8, 8, 0, "bb", 128), SE_DB_IO_ERROR);
  QELOCIBindNameFault(nullptr, nullptr, 0);
  ASSERT_EQ(write_tile(again, 100, 8, 8, 0, "bb", 128), 0) << xerr(again);
  ASSERT_EQ(DB_execute_insert_tile(again, 0, 0, 0, 0, 0, nullptr, 0, 128), 0) << xerr(again);
  EXPECT_TRUE(stored(100, 0, 8, 8) == S_stored("bb"));
  // A duplicate tile is the database's refusal.
  ASSERT_EQ(write_tile(s, 100, 0, 0, 0, std::string(8, 'z'), 512), 0);
  EXPECT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, 512), SE_DB_IO_ERROR);
}

// Outside a user transaction a range runs in committed batches of whole
// rows, a batch closed at the row that takes it past 8,192 tiles: when a
// later batch fails, the earlier ones stay done.
TEST_F(RasterTiles, RangesRunInCommittedBatchesOfRows) {
  DB_StreamRecord *s = raster_stream(1, 100000);
  ASSERT_NE(s, nullptr);
  const int32_t cells[][2] = {{0, 0}, {1, 8191}, {2, 3}};
  for (const auto &c : cells)
    ASSERT_EQ(write_tile(s, 100, c[0], c[1], 0, S_tile(100, 0, c[0], c[1], 8), 64), 0) << xerr(s);
  ASSERT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, 64), 0) << xerr(s);
  // Row 2's tile has a saved copy already: the batch of row 2 fails.
  repotest::exec(conn(),
                 u"INSERT INTO qel_blk_1 SELECT -rasterband_id, rrd_factor, row_nbr, col_nbr, "
                 u"block_data FROM qel_blk_1 WHERE row_nbr = 2");
  ENVELOPE wide{0, 0, 8191, 2};  // 8,192 tiles a row
  EXPECT_EQ(DB_rasterband_save_pyramid(conn(), &band_, &wide, 0, 0), SE_DB_IO_ERROR);
  ASSERT_EQ(db_transaction_rollback(conn()), 0);
  EXPECT_EQ(tiles(-100, 0), "0/0,1/8191,2/3") << "rows 0 and 1 saved in a batch of their own";
}

// Ranges at the edges of 32 bits end: rows up to the last 32-bit one,
// levels up to the last 32-bit one (no raster has a level past 30, so
// nothing is there); a level below 0 is refused (-66).
TEST_F(RasterTiles, RangesAtTheEdgesOfThirtyTwoBits) {
  DB_StreamRecord *s = raster_stream(1, 100000);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(write_tile(s, 100, 2147483647, 5, 0, std::string(8, 'x'), 64), 0) << xerr(s);
  ASSERT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, 64), 0) << xerr(s);
  ENVELOPE last_rows{0, 2147483646, 9, 2147483647};
  ASSERT_EQ(DB_rasterband_delete_tiles(conn(), &band_, &last_rows, 1), 0) << xerr();
  EXPECT_EQ(tiles(100, 0), "");
  EXPECT_EQ(DB_rasterband_delete_pyramid(conn(), &band_, &last_rows, 2147483646, 2147483647, 1), 0)
      << xerr();
  EXPECT_EQ(DB_rasterband_delete_pyramid(conn(), &band_, &last_rows, -1, 0, 1),
            SE_INVALID_PARAM_VALUE);
}

// A pyramid saved, replaced and restored comes back byte for byte; saved
// copies and current tiles are deleted apart; a saved conflict tile comes
// back with the tile restore, which removes the tile that replaced it.
TEST_F(RasterTiles, PyramidRoundTrip) {
  DB_StreamRecord *s = raster_stream(1, 100000);
  ASSERT_NE(s, nullptr);
  const int32_t kSize = 256;
  // Level 0: 4 x 4 tiles; level 1: 2 x 2; level 2: 1.
  for (int32_t level = 0; level <= 2; level++)
    for (int32_t row = 0; row < (4 >> level); row++)
      for (int32_t column = 0; column < (4 >> level); column++)
        ASSERT_EQ(
            write_tile(s, 100, row, column, level, S_tile(100, level, row, column, 40), kSize), 0)
            << xerr(s);
  ASSERT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, kSize), 0) << xerr(s);
  std::string before = list(
      u"SELECT rasterband_id || ':' || rrd_factor || ':' || row_nbr || "
      u"':' || col_nbr || ':' || rawtohex(block_data) FROM qel_blk_1 ORDER "
      u"BY 1");

  // Save levels 1 and 2 over the whole level-1 range, then write new ones.
  ENVELOPE level1{0, 0, 1, 1};
  ASSERT_EQ(DB_rasterband_save_pyramid(conn(), &band_, &level1, 1, 2), 0) << xerr();
  EXPECT_EQ(tiles(-100, 1), "0/0,0/1,1/0,1/1");
  EXPECT_EQ(tiles(-100, 2), "0/0");
  EXPECT_EQ(tiles(100, 1), "");
  for (int32_t row = 0; row < 2; row++)
    for (int32_t column = 0; column < 2; column++)
      ASSERT_EQ(write_tile(s, 100, row, column, 1, "new", kSize), 0) << xerr(s);
  ASSERT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, kSize), 0) << xerr(s);

  // The new level-1 tiles are deleted as current tiles; the saved ones
  // come back.
  ASSERT_EQ(DB_rasterband_delete_pyramid(conn(), &band_, &level1, 1, 1, 1), 0) << xerr();
  EXPECT_EQ(tiles(100, 1), "");
  ASSERT_EQ(DB_rasterband_restore_pyramid(conn(), &band_, &level1, 1, 2), 0) << xerr();
  EXPECT_EQ(one(u"SELECT count(*) FROM qel_blk_1 WHERE rasterband_id < 0"), "0");

  // A conflict tile at level 0 is saved, replaced and restored.
  SE_RasterTileRecord conflict{};
  conflict.rasterband_id = 100;
  conflict.row = 2;
  conflict.column = 3;
  ASSERT_EQ(DB_stream_save_conflict_tile(s, &conflict), 0) << xerr(s);
  EXPECT_EQ(tiles(-100, 0), "2/3");
  ASSERT_EQ(write_tile(s, 100, 2, 3, 0, "replacement", kSize), 0) << xerr(s);
  ASSERT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, kSize), 0) << xerr(s);
  ENVELOPE all0{0, 0, 3, 3};
  ASSERT_EQ(DB_rasterband_restore_tiles(conn(), &band_, &all0), 0) << xerr();
  EXPECT_EQ(list(u"SELECT rasterband_id || ':' || rrd_factor || ':' || row_nbr || ':' || col_nbr "
                 u"|| ':' || rawtohex(block_data) FROM qel_blk_1 ORDER BY 1"),
            before);

  // Saved copies and current tiles are deleted apart, over a part of the
  // range: rows 0-1, columns 1-2 at level 0, halved at level 1.
  ENVELOPE part{1, 0, 2, 1};
  ASSERT_EQ(DB_rasterband_save_pyramid(conn(), &band_, &part, 0, 1), 0) << xerr();
  EXPECT_EQ(tiles(-100, 0), "0/1,0/2,1/1,1/2");
  EXPECT_EQ(tiles(-100, 1), "0/0,0/1");
  ASSERT_EQ(DB_rasterband_delete_pyramid(conn(), &band_, &part, 0, 1, 0), 0) << xerr();
  EXPECT_EQ(one(u"SELECT count(*) FROM qel_blk_1 WHERE rasterband_id < 0"), "0");
  EXPECT_EQ(tiles(100, 0), "0/0,0/3,1/0,1/3,2/0,2/1,2/2,2/3,3/0,3/1,3/2,3/3");
  ENVELOPE corner{3, 3, 3, 3};
  ASSERT_EQ(DB_rasterband_delete_tiles(conn(), &band_, &corner, 1), 0) << xerr();
  EXPECT_EQ(tiles(100, 0), "0/0,0/3,1/0,1/3,2/0,2/1,2/2,2/3,3/0,3/1,3/2");
}

// Large tiles go in one by one and commit once the stream's byte count
// reaches its threshold, seen from another session; inside a user
// transaction nothing is committed.
TEST_F(RasterTiles, ByteCountedCommits) {
  dbtest::Conn other(owner(), instancetest::password_of(owner()));
  ASSERT_TRUE(other.ok()) << other.why();
  auto seen = [&] { return repotest::query(other.get(), u"SELECT count(*) FROM qel_blk_1"); };
  DB_StreamRecord *s = raster_stream(1, 300000);
  ASSERT_NE(s, nullptr);
  s->raster_commit_bytes = 100000;
  const std::string large(70000, 'L');
  ASSERT_EQ(write_tile(s, 100, 0, 0, 0, large, 70000), 0) << xerr(s);
  EXPECT_EQ(seen(), "0") << "70004 bytes: below the threshold";
  ASSERT_EQ(write_tile(s, 100, 0, 1, 0, large, 70000), 0) << xerr(s);
  EXPECT_EQ(seen(), "2") << "140008 bytes: committed";
  EXPECT_EQ(s->raster_tile_bytes, 0);

  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  for (int32_t column = 2; column < 5; column++)
    ASSERT_EQ(write_tile(s, 100, 0, column, 0, large, 70000), 0) << xerr(s);
  ASSERT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, 70000), 0) << xerr(s);
  EXPECT_EQ(seen(), "2") << "a user transaction commits nothing";
  EXPECT_EQ(one(u"SELECT count(*) FROM qel_blk_1"), "5");
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(one(u"SELECT count(*) FROM qel_blk_1"), "2");
}

}  // namespace
}  // namespace rastertest

// Tile and pixel queries against the server: tiles written through a
// stream are read back byte for byte under constraints of bands, levels,
// ranges and orders, raster after raster; pixel queries over a window give
// back exactly the pixels of that window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <tuple>

#include "oci_fault.h"
#include "raster_fixture.h"
#include "raster_stream.h"

namespace rastertest {
namespace {

constexpr int32_t kTileSize = 1024;
constexpr int32_t kTilePixels = 4;  // tiles of 4 x 4 one-byte pixels

// The pixel at column x, row y of a band at a level.
unsigned char S_pixel(int32_t band, int32_t level, int32_t x, int32_t y) {
  return static_cast<unsigned char>((band * 13 + level * 101 + x * 7 + y * 31) & 0xff);
}

// A tile's pixels, row by row.
std::string S_tile(int32_t band, int32_t level, int32_t row, int32_t column) {
  std::string t;
  for (int32_t y = 0; y < kTilePixels; y++)
    for (int32_t x = 0; x < kTilePixels; x++)
      t += char(S_pixel(band, level, column * kTilePixels + x, row * kTilePixels + y));
  return t;
}

// One tile as a query hands it out.
using Tile = std::tuple<int32_t, int32_t, int32_t, int32_t, std::string>;  // band, level, row, col

SE_RasterConstraintRecord *S_constraint(int32_t level, std::vector<int32_t> bands, int32_t order,
                                        const int32_t *range = nullptr) {
  auto *c = static_cast<SE_RasterConstraintRecord *>(calloc(1, sizeof(SE_RasterConstraintRecord)));
  c->level = level;
  c->band_count = int32_t(bands.size());
  if (!bands.empty()) {
    c->bands = static_cast<int32_t *>(malloc(bands.size() * sizeof(int32_t)));
    std::copy(bands.begin(), bands.end(), c->bands);
  }
  c->order = order;
  if (range) {
    c->has_range = 1;
    c->minx = range[0];
    c->miny = range[1];
    c->maxx = range[2];
    c->maxy = range[3];
  }
  return c;
}

class RasterTileQuery : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_column(1, 1);
    // Raster 10 with bands 100 (sequence 1) and 101 (2); raster 11 with
    // band 110 (1). Levels 0 (4 x 4 tiles) and 1 (2 x 2).
    for (int32_t raster : {10, 11}) {
      SE_RasterRecord r{};
      r.raster_id = raster;
      r.rastercolumn_id = 1;
      ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
    }
    for (auto [id, raster, seq] : {std::tuple{100, 10, 1}, {101, 10, 2}, {110, 11, 1}}) {
      SE_RasterBandRecord b{};
      b.rasterband_id = id;
      b.raster_id = raster;
      b.sequence_nbr = seq;
      b.rastercolumn_id = 1;
      b.band_types = 0x40000 + seq;
      b.band_width = b.band_height = 16;
      b.block_width = b.block_height = kTilePixels;
      ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << xerr();
    }
    DB_StreamRecord *w = raster_stream(1, 200000);
    ASSERT_NE(w, nullptr);
    for (int32_t band : {100, 101, 110})
      for (int32_t level = 0; level <= 1; level++)
        for (int32_t row = 0; row < (4 >> level); row++)
          for (int32_t column = 0; column < (4 >> level); column++)
            ASSERT_EQ(write_tile(w, band, row, column, level, S_tile(band, level, row, column),
                                 kTileSize),
                      0)
                << xerr(w);
    ASSERT_EQ(DB_execute_insert_tile(w, 0, 0, 0, 0, 0, nullptr, 0, kTileSize), 0) << xerr(w);
    reader_ = raster_stream(1, 100000, 2);
    ASSERT_NE(reader_, nullptr);
  }
  // Every tile of raster the stream's query hands out, until -4.
  std::vector<Tile> fetch(int32_t raster) {
    std::vector<Tile> out;
    SE_RasterTileRecord t{};
    int rc;
    while ((rc = DB_stream_fetch_tile(reader_, raster, &t)) == 0) {
      EXPECT_EQ(t.cells, kTilePixels * kTilePixels);
      EXPECT_EQ(t.band_types & 0xffff0000, 0x40000);
      out.emplace_back(t.rasterband_id, t.level, t.row, t.column,
                       std::string(reinterpret_cast<char *>(t.data), size_t(t.length)));
    }
    EXPECT_EQ(rc, SE_FINISHED) << xerr(reader_);
    return out;
  }
  DB_StreamRecord *reader_ = nullptr;
};

// The tiles of each constraint come back in the constraint's order, with
// the very bytes written, their levels and the offsets taken off.
TEST_F(RasterTileQuery, TilesReadBackUnderConstraints) {
  const int32_t row0_cols12[] = {1, 0, 2, 0};
  struct Case {
    const char *name;
    int32_t level;
    std::vector<int32_t> bands;
    int32_t order;
    const int32_t *range;
    int32_t x_offset, y_offset;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> tiles;  // band, stored row, stored col
    bool ordered;
  } cases[] = {
      {"one band at level 1, by row",
       1,
       {2},
       1,
       nullptr,
       0,
       0,
       {{101, 0, 0}, {101, 0, 1}, {101, 1, 0}, {101, 1, 1}},
       true},
      {"range with offsets, by band",
       0,
       {},
       0,
       row0_cols12,
       1,
       0,
       {{100, 0, 1}, {100, 0, 2}, {101, 0, 1}, {101, 0, 2}},
       true},
      {"two bands, by row",
       0,
       {1, 2},
       1,
       row0_cols12,
       0,
       0,
       {{100, 0, 1}, {101, 0, 1}, {100, 0, 2}, {101, 0, 2}},
       true},
      {"all bands at level 1, unordered",
       1,
       {},
       -1,
       nullptr,
       0,
       0,
       {{100, 0, 0},
        {100, 0, 1},
        {100, 1, 0},
        {100, 1, 1},
        {101, 0, 0},
        {101, 0, 1},
        {101, 1, 0},
        {101, 1, 1}},
       false},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(
        DB_stream_set_raster_constraint(reader_, S_constraint(c.level, c.bands, c.order, c.range),
                                        c.x_offset, c.y_offset, kTileSize),
        0)
        << c.name;
    ASSERT_EQ(DB_stream_init_raster_query(reader_), 0) << c.name << " " << xerr(reader_);
    std::vector<Tile> expected;
    for (auto [band, row, column] : c.tiles)
      expected.emplace_back(band, c.level, row - c.y_offset, column - c.x_offset,
                            S_tile(band, c.level, row, column));
    std::vector<Tile> got = fetch(10);
    if (!c.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_TRUE(got == expected) << c.name << ": " << got.size() << " tiles";
    // After the last tile the next call starts again.
    EXPECT_EQ(fetch(10).size(), expected.size()) << c.name;
  }
}

// Switching raster id restarts the query for that raster; a stream set up
// again for another raster column reads that column's tiles and pixels.
TEST_F(RasterTileQuery, RasterAfterRaster) {
  ASSERT_EQ(DB_stream_set_raster_constraint(reader_, S_constraint(1, {1}, 1), 0, 0, kTileSize), 0);
  ASSERT_EQ(DB_stream_init_raster_query(reader_), 0) << xerr(reader_);
  SE_RasterTileRecord t{};
  ASSERT_EQ(DB_stream_fetch_tile(reader_, 10, &t), 0) << xerr(reader_);
  EXPECT_EQ(t.rasterband_id, 100);
  std::vector<Tile> other = fetch(11);
  ASSERT_EQ(other.size(), 4u);
  for (const Tile &x : other) EXPECT_EQ(std::get<0>(x), 110);
  EXPECT_EQ(fetch(10).size(), 4u);
  EXPECT_TRUE(fetch(12).empty());
  // Set up again for T2's column, whose raster 10 has one tile of each of
  // its bands 101 (sequence 1) and 102 at level 1: the pixel query, then
  // the tile query, read that column's tables.
  make_column(2, 2);
  ASSERT_NO_FATAL_FAILURE(add_raster(2, 10));
  DB_StreamRecord *w = raster_stream(2, 200000);
  ASSERT_NE(w, nullptr);
  for (int32_t band : {101, 102})
    ASSERT_EQ(write_tile(w, band, 0, 0, 1, S_tile(band, 1, 0, 0), kTileSize), 0) << xerr(w);
  ASSERT_EQ(DB_execute_insert_tile(w, 0, 0, 0, 0, 0, nullptr, 0, kTileSize), 0) << xerr(w);
  ENVELOPE corner{0, 0, 0, 0};
  int32_t row = 0, column = 0, length = 0;
  unsigned char *data = nullptr;
  ASSERT_EQ(DB_stream_query_pixel_data(reader_, 10, 100, 1, &corner, 0, 0, kTileSize, 0, 0), 0)
      << xerr(reader_);
  ASSERT_EQ(DB_stream_next_pixel_data(reader_, &row, &column, &data, &length, 0, 0), 0);
  std::u16string t2 = owner() + u".T2";
  SE_WCHAR id[] = u"ID", raster[] = u"RASTER";
  SE_WCHAR *columns[] = {id, raster};
  SE_WCHAR *tables[] = {t2.data()};
  ASSERT_EQ(db_raster_column_init(reader_, 2, columns, 1, tables, 2), 0) << xerr();
  ASSERT_EQ(DB_stream_query_pixel_data(reader_, 10, 102, 1, &corner, 0, 0, kTileSize, 0, 0), 0)
      << xerr(reader_);
  ASSERT_EQ(DB_stream_next_pixel_data(reader_, &row, &column, &data, &length, 0, 0), 0)
      << xerr(reader_);
  EXPECT_TRUE(std::string(reinterpret_cast<char *>(data), size_t(length)) == S_tile(102, 1, 0, 0));
  ASSERT_EQ(DB_stream_init_raster_query(reader_), 0) << xerr(reader_);
  ASSERT_EQ(DB_stream_fetch_tile(reader_, 10, &t), 0) << xerr(reader_);
  EXPECT_EQ(t.rasterband_id, 101);
  EXPECT_EQ(DB_stream_fetch_tile(reader_, 10, &t), SE_FINISHED);
}

// Constraints of one shape naming other bands follow each other: each is
// read under its own bands (the placeholders of the kept text are named by
// band number). An initialisation refused part way, or one not made after
// a new constraint, reads no tile until the query is initialised again.
TEST_F(RasterTileQuery, ConstraintsOfOneShapeNamingOtherBands) {
  auto bands_of = [&](int32_t raster) {
    std::set<int32_t> ids;
    for (const Tile &t : fetch(raster)) ids.insert(std::get<0>(t));
    return ids;
  };
  const struct {
    std::vector<int32_t> bands;
    std::set<int32_t> read;
  } cases[] = {
      {{1, 2}, {100, 101}},
      {{2, 3}, {101}},
      {{3, 1}, {100}},
      {{2, 1}, {100, 101}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bands));
    ASSERT_EQ(
        DB_stream_set_raster_constraint(reader_, S_constraint(1, c.bands, 0), 0, 0, kTileSize), 0);
    ASSERT_EQ(DB_stream_init_raster_query(reader_), 0) << xerr(reader_);
    EXPECT_EQ(bands_of(10), c.read);
  }
  SE_RasterTileRecord t{};
  // Refused part way: the query's binds are not all on the new record.
  ASSERT_EQ(DB_stream_set_raster_constraint(reader_, S_constraint(1, {1, 2}, 0), 0, 0, kTileSize),
            0);
  QELOCIBindNameFault("QEL_BLK_1", ":rrd_factor", 1036);
  EXPECT_EQ(DB_stream_init_raster_query(reader_), SE_DB_IO_ERROR);
  QELOCIBindNameFault(nullptr, nullptr, 0);
  EXPECT_EQ(DB_stream_fetch_tile(reader_, 10, &t), SE_RASTER_COLUMN_NOEXIST);
  ASSERT_EQ(DB_stream_init_raster_query(reader_), 0) << xerr(reader_);
  EXPECT_EQ(bands_of(10), (std::set<int32_t>{100, 101}));
  // A new constraint without its initialisation.
  ASSERT_EQ(DB_stream_set_raster_constraint(reader_, S_constraint(1, {2, 1}, 0), 0, 0, kTileSize),
            0);
  EXPECT_EQ(DB_stream_fetch_tile(reader_, 10, &t), SE_RASTER_COLUMN_NOEXIST);
  // A constraint of another shape whose query the server refuses at the
  // prepare: the next initialisation prepares it again.
  ASSERT_EQ(DB_stream_set_raster_constraint(reader_, S_constraint(1, {2}, 0), 0, 0, kTileSize), 0);
  QELOCIPrepareFault("QEL_BLK_1", 3114);
  EXPECT_EQ(DB_stream_init_raster_query(reader_), SE_DB_IO_ERROR);
  QELOCIPrepareFault(nullptr, 0);
  EXPECT_EQ(DB_stream_fetch_tile(reader_, 10, &t), SE_RASTER_COLUMN_NOEXIST);
  ASSERT_EQ(DB_stream_init_raster_query(reader_), 0) << xerr(reader_);
  EXPECT_EQ(bands_of(10), (std::set<int32_t>{101}));
}

// No raster column selected, and a buffer too small for one tile row.
TEST_F(RasterTileQuery, Refusals) {
  DB_StreamRecord *none = raster_stream(1, 100000, 2);
  ASSERT_NE(none, nullptr);
  none->raster_column_index = -1;
  EXPECT_EQ(DB_stream_init_raster_query(none), SE_RASTER_COLUMN_NOEXIST);
  DB_StreamRecord *small = raster_stream(1, 500, 2);
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(DB_stream_set_raster_constraint(small, nullptr, 0, 0, kTileSize), 0);
  EXPECT_EQ(DB_stream_init_raster_query(small), SE_TILE_TOO_LARGE);
}

// Pixel queries over windows give back exactly the window's tiles: at
// level 0 the window is shifted by the offsets and the tiles handed back
// relative to them; at level 1 neither.
TEST_F(RasterTileQuery, PixelWindows) {
  struct Case {
    const char *name;
    int32_t level;
    ENVELOPE window;
    int32_t x_offset, y_offset, tile_size;
    int32_t first_col, first_row;  // stored tile of the window's corner
  } cases[] = {
      {"level 0 with offsets", 0, {0, 0, 1, 1}, 1, 2, kTileSize, 1, 2},
      {"level 0, larger tiles", 0, {2, 0, 3, 3}, 0, 0, 2 * kTileSize, 2, 0},
      {"level 1 unshifted", 1, {0, 1, 1, 1}, 1, 1, kTileSize, 0, 1},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(DB_stream_query_pixel_data(reader_, 10, 100, c.level, &c.window, c.x_offset,
                                         c.y_offset, c.tile_size, 0, 0),
              0)
        << c.name << " " << xerr(reader_);
    int32_t cols = int32_t(c.window.maxx - c.window.minx + 1);
    int32_t rows = int32_t(c.window.maxy - c.window.miny + 1);
    // The window's pixels, assembled from the tiles handed back.
    std::string got(size_t(cols * rows * kTilePixels * kTilePixels), '?');
    int32_t row = 0, column = 0, length = 0, n = 0;
    unsigned char *data = nullptr;
    int rc;
    while ((rc = DB_stream_next_pixel_data(reader_, &row, &column, &data, &length, 0, 0)) == 0) {
      ASSERT_EQ(length, kTilePixels * kTilePixels) << c.name;
      int32_t r = row - int32_t(c.window.miny), k = column - int32_t(c.window.minx);
      ASSERT_TRUE(r >= 0 && r < rows && k >= 0 && k < cols)
          << c.name << " " << row << "/" << column;
      for (int32_t y = 0; y < kTilePixels; y++)
        memcpy(&got[size_t(((r * kTilePixels + y) * cols + k) * kTilePixels)],
               data + y * kTilePixels, kTilePixels);
      n++;
    }
    EXPECT_EQ(rc, SE_FINISHED) << c.name;
    EXPECT_EQ(n, cols * rows) << c.name;
    std::string expected;
    for (int32_t y = 0; y < rows * kTilePixels; y++)
      for (int32_t x = 0; x < cols * kTilePixels; x++)
        expected += char(
            S_pixel(100, c.level, c.first_col * kTilePixels + x, c.first_row * kTilePixels + y));
    EXPECT_TRUE(got == expected) << c.name;
  }
}

// A pixel query whose statement is refused part way (a bind or a define)
// is not taken for made: the next pixel query of the stream prepares its
// statement again and reads the window.
TEST_F(RasterTileQuery, PixelQueryRefusedPartWayIsMadeAgain) {
  ENVELOPE window{1, 1, 2, 1};
  for (bool define : {false, true}) {
    SCOPED_TRACE(define ? "define" : "bind");
    DB_StreamRecord *s = raster_stream(1, 100000, 2);
    ASSERT_NE(s, nullptr);
    if (define)
      QELOCIDefineTextFault("FIRST_ROWS", 1007);
    else
      QELOCIBindNameFault("FIRST_ROWS", ":maxx", 1036);
    EXPECT_EQ(DB_stream_query_pixel_data(s, 10, 101, 0, &window, 0, 0, kTileSize, 0, 0),
              SE_DB_IO_ERROR);
    ASSERT_EQ(DB_stream_query_pixel_data(s, 10, 101, 0, &window, 0, 0, kTileSize, 0, 0), 0)
        << xerr(s);
    int32_t row = 0, column = 0, length = 0, n = 0;
    unsigned char *data = nullptr;
    int rc;
    while ((rc = DB_stream_next_pixel_data(s, &row, &column, &data, &length, 0, 0)) == 0) {
      EXPECT_TRUE(std::string(reinterpret_cast<char *>(data), size_t(length)) ==
                  S_tile(101, 0, row, column))
          << column;
      n++;
    }
    EXPECT_EQ(rc, SE_FINISHED) << xerr(s);
    EXPECT_EQ(n, 2);
  }
}

// Pixel queries on pooled sessions (a second one gets a session of its
// own) read the committed tiles there, and closing the streams hands the
// pooled sessions back.
TEST_F(RasterTileQuery, PixelQueriesOnPooledSessions) {
  ENVELOPE window{1, 1, 2, 1};
  for (int k = 0; k < 2; k++) {
    DB_StreamRecord *pooled = raster_stream(1, 100000, 2);
    ASSERT_NE(pooled, nullptr);
    ASSERT_EQ(DB_stream_query_pixel_data(pooled, 10, 101, 0, &window, 0, 0, kTileSize, 0, 1), 0)
        << xerr(pooled);
    int32_t row = 0, column = 0, length = 0, n = 0;
    unsigned char *data = nullptr;
    while (DB_stream_next_pixel_data(pooled, &row, &column, &data, &length, 0, 0) == 0) {
      EXPECT_EQ(row, 1);
      EXPECT_TRUE(std::string(reinterpret_cast<char *>(data), size_t(length)) ==
                  S_tile(101, 0, row, column))
          << column;
      n++;
    }
    EXPECT_EQ(n, 2) << k;
  }
  ASSERT_NE(conn()->primary_session.next, nullptr) << "the second query's own session";
  for (DB_StreamRecord *s : streams_) DB_stream_close(s, 0, 0);
  for (DB_OCI_SESSION_Record *r = conn()->primary_session.next; r; r = r->next) {
    EXPECT_EQ(r->in_use, 0);
    EXPECT_GT(r->release_time, 0);
  }
}

// A stream's pixel query asked unpooled, then pooled, is made again on a
// session taken from the pool (it stayed on the primary session, which
// another stream's pooled query then took as well): two streams' pooled
// queries run on sessions of their own and read the tiles there.
TEST_F(RasterTileQuery, PixelQueryMadeAgainWhenAskedPooled) {
  ENVELOPE window{1, 1, 2, 1};
  DB_StreamRecord *s = raster_stream(1, 100000, 2);
  DB_StreamRecord *other = raster_stream(1, 100000, 2);
  ASSERT_TRUE(s && other);
  struct Call {
    DB_StreamRecord *stream;
    int32_t pooled;
  } calls[] = {{s, 0}, {s, 1}, {other, 1}};
  for (const Call &c : calls) {
    ASSERT_EQ(
        DB_stream_query_pixel_data(c.stream, 10, 101, 0, &window, 0, 0, kTileSize, 0, c.pooled), 0)
        << xerr(c.stream);
    int32_t row = 0, column = 0, length = 0, n = 0;
    unsigned char *data = nullptr;
    while (DB_stream_next_pixel_data(c.stream, &row, &column, &data, &length, 0, 0) == 0) n++;
    EXPECT_EQ(n, 2) << c.pooled;
  }
  EXPECT_NE(s->raster_sda[kSdaTileQuery].svchp, other->raster_sda[kSdaTileQuery].svchp);
}
}  // namespace
}  // namespace rastertest

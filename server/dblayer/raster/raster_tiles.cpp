// Tiles and pyramid levels of a band in the block table QEL_BLK_n (native
// and ST_Raster storage) or the raster data table QEL_RDT_n (GeoRaster):
// tile writes through a stream (one by one, or buffered into array inserts
// with a byte-counted commit), the save of a tile about to be replaced, and
// the range upkeep of a band's tiles (delete, save, restore) level by
// level. Tile reads are raster_tile_query.cpp; a band's delete is
// raster_rows.cpp.
//
// Invariants:
//   1. A stored tile is its 4-byte little-endian length followed by its
//      bytes; a saved copy is the same row with the band id negated. A
//      GeoRaster block is the tile's bytes alone, keyed by raster id and
//      band number (the band id less 1); a saved copy's band number is -1
//      less the negated current one.
//   2. Buffered tiles reach the table when the array is full, when a tile
//      of another size arrives, or on the flush call (length 0).
//   3. Commits are made only outside a user transaction: after every
//      DB_RASTER_COMMIT_BYTES tile bytes, on the flush call, and after
//      each batch of a range operation.
#include <cstring>

#include "db_guard.h"
#include "db_instance.h"
#include "raster_stream.h"

namespace {

constexpr int32_t kLargestArrayTile = 65535;  // lengths of the array are 16-bit
constexpr int32_t kTilesPerBatch = 8192;
// The last pyramid level a raster can have: 2^31 - 1 cells halved 30 times.
constexpr int64_t kLastLevel = 30;
constexpr int32_t kInsertRowOverhead = 22;  // band, level, row, column, length, length prefix

const SE_WCHAR *S_w(const std::u16string &s) {
  return reinterpret_cast<const SE_WCHAR *>(s.c_str());
}

void S_encode_tile_size(unsigned char *buffer, int32_t length) {
  for (int i = 0; i < 4; i++) buffer[i] = static_cast<unsigned char>(uint32_t(length) >> (8 * i));
}

// ---- Tile writes ------------------------------------------------------------------

const char16_t kInsertTile[] =
    u" (rasterband_id, rrd_factor, row_nbr, col_nbr, block_data) VALUES (:rasterband_id, "
    u":rrd_factor, :row_nbr, :col_nbr, :block_data)";

void S_autocommit(DB_StreamRecord *s, int64_t bytes);
void S_flush_insert_array(DB_StreamRecord *s);

// The table the stream's tiles go to: the raster data table of a GeoRaster
// column, else the block table.
std::u16string S_tile_table(const DB_StreamRecord *s) {
  const char *prefix = s->raster_storage_kind == DB_RASTER_KIND_GEORASTER ? "QEL_RDT_" : "QEL_BLK_";
  return db_raster_object_name(s->raster_owner, prefix, s->rastercolumn_id);
}

// The tile statements are made for the table of the stream's raster
// column; a stream set up again for another column sends the tiles
// buffered for the former table there, and its statements are made anew.
void S_keep_tile_table(DB_StreamRecord *s) {
  DB_RasterStreamState &st = db_raster_state(s);
  std::u16string table = S_tile_table(s);
  if (st.block_table == table) return;
  if (st.insert.current > 0) S_flush_insert_array(s);
  for (int k : {kSdaTileInsert, kSdaTileArrayInsert, kSdaConflictTile})
    db_sda_free(&s->raster_sda[k]);
  st.insert.tile_size = 0;  // the next tile lays the array out and binds it again
  st.block_table = std::move(table);
}

// GeoRaster blocks go to the raster data table one at a time, the band
// id less 1 as their band number, without a length.
void S_prepare_geor_insert(DB_StreamRecord *s) {
  DB_RasterStreamState &st = db_raster_state(s);
  if (s->raster_sda[kSdaTileInsert].nbind_cols != 0) return;
  QelCursor c(&s->raster_sda[kSdaTileInsert]);
  c.initialize(s->connection);
  c.prepare(S_w(u"INSERT INTO " + st.block_table +
                u" (rasterId, pyramidLevel, bandBlockNumber, rowBlockNumber, columnBlockNumber, "
                u"rasterBlock) VALUES (:raster_id, :rrd_factor, :band_nbr, :row_nbr, :col_nbr, "
                u":block_data)"),
            0, 6);
  try {
    c.bind(":raster_id", &st.tile_raster, nullptr);
    c.bind(":rrd_factor", &st.tile_level, nullptr);
    c.bind(":band_nbr", &st.tile_band, nullptr);
    c.bind(":row_nbr", &st.tile_row, nullptr);
    c.bind(":col_nbr", &st.tile_column, nullptr);
  } catch (...) {
    c.reset();  // its counts would mark it made without these binds
    throw;
  }
}

// Blocks go in one row at a time: the tile size does not bound them.
void S_insert_geor_tile(DB_StreamRecord *s, int32_t raster_id, const SE_RasterTileRecord &t) {
  if (t.length < 0 || (t.length > 0 && !t.data)) throw int(SE_INVALID_PARAM_VALUE);
  if (t.length == 0) return;
  DB_RasterStreamState &st = db_raster_state(s);
  st.tile_raster = raster_id;
  st.tile_band = t.rasterband_id - 1;
  st.tile_row = t.row;
  st.tile_column = t.column;
  st.tile_level = t.level;
  QelCursor c(&s->raster_sda[kSdaTileInsert]);
  c.bind(":block_data", t.data + 4, t.length, SQLT_LBI, nullptr, nullptr);
  c.execute(1, DB_EXEC_NROWS);
  S_autocommit(s, t.length);
}

// Each of the two inserts is made when it is not: a refused prepare leaves
// its descriptor unmade, whatever became of the other.
void S_prepare_inserts(DB_StreamRecord *s) {
  S_keep_tile_table(s);
  if (s->raster_storage_kind == DB_RASTER_KIND_GEORASTER) return S_prepare_geor_insert(s);
  DB_RasterStreamState &st = db_raster_state(s);
  for (int k : {kSdaTileInsert, kSdaTileArrayInsert}) {
    if (s->raster_sda[k].nbind_cols != 0) continue;
    QelCursor c(&s->raster_sda[k]);
    c.initialize(s->connection);
    c.prepare(S_w(u"INSERT INTO " + st.block_table + kInsertTile), 0, 5);
  }
}

// Counts bytes written since the last commit and commits at the threshold.
void S_autocommit(DB_StreamRecord *s, int64_t bytes) {
  DB_ConnectionRecord *conn = s->connection;
  if (db_is_user_trans(conn)) return;
  int64_t total = int64_t(s->raster_tile_bytes) + bytes;
  int32_t threshold = s->raster_commit_bytes > 0 ? s->raster_commit_bytes : DB_RASTER_COMMIT_BYTES;
  if (total < threshold) {
    s->raster_tile_bytes = int32_t(total);
    return;
  }
  s->raster_tile_bytes = 0;
  QelOCI oci(conn);
  oci.commit();
}

// A tile too long for the array's 16-bit lengths goes alone.
void S_insert_large(DB_StreamRecord *s, const SE_RasterTileRecord &t) {
  DB_RasterStreamState &st = db_raster_state(s);
  S_encode_tile_size(t.data, t.length);
  st.tile_band = t.rasterband_id;
  st.tile_level = t.level;
  st.tile_row = t.row;
  st.tile_column = t.column;
  QelCursor c(&s->raster_sda[kSdaTileInsert]);
  c.bind(":rasterband_id", &st.tile_band, nullptr);
  c.bind(":rrd_factor", &st.tile_level, nullptr);
  c.bind(":row_nbr", &st.tile_row, nullptr);
  c.bind(":col_nbr", &st.tile_column, nullptr);
  c.bind(":block_data", t.data, t.length + 4, SQLT_LBI, nullptr, nullptr);
  c.execute(1, DB_EXEC_NROWS);
  S_autocommit(s, int64_t(t.length) + 4);
}

void S_bind_insert_array(DB_StreamRecord *s, DB_TileArray &a) {
  DB_SDA_DEF *sda = &s->raster_sda[kSdaTileArrayInsert];
  QelCursor c(sda);
  c.bind(":rasterband_id", a.band_ids, 4, SQLT_INT, nullptr, nullptr);
  c.bind(":rrd_factor", a.levels, 4, SQLT_INT, nullptr, nullptr);
  c.bind(":row_nbr", a.rows, 4, SQLT_INT, nullptr, nullptr);
  c.bind(":col_nbr", a.columns, 4, SQLT_INT, nullptr, nullptr);
  c.bind(":block_data", a.slots, a.slot_size, SQLT_LBI, nullptr, a.lengths);
}

// Lays the insert array out for tiles of up to size bytes. Refused at a
// bind, it is laid out for no size: the next tile lays it out and binds it
// again, where a kept size would append to a layout its binds do not name.
void S_init_insert_array(DB_StreamRecord *s, int32_t size) {
  DB_TileArray &a = db_raster_state(s).insert;
  db_tile_array_init(s, a, size + kInsertRowOverhead, true);
  int32_t n = a.capacity;
  unsigned char *b = a.buffer.data();
  a.tile_size = size;
  a.slot_size = size + 4;
  a.band_ids = reinterpret_cast<int32_t *>(b);
  a.levels = reinterpret_cast<int32_t *>(b + 4 * size_t(n));
  a.rows = reinterpret_cast<int32_t *>(b + 8 * size_t(n));
  a.columns = reinterpret_cast<int32_t *>(b + 12 * size_t(n));
  a.lengths = reinterpret_cast<uint16_t *>(b + 16 * size_t(n));
  a.slots = b + 18 * size_t(n);
  try {
    S_bind_insert_array(s, a);
  } catch (...) {
    a.tile_size = 0;
    throw;
  }
}

// Inserts the buffered tiles, without commit.
void S_flush_insert_array(DB_StreamRecord *s) {
  DB_TileArray &a = db_raster_state(s).insert;
  if (a.current == 0) return;
  QelCursor c(&s->raster_sda[kSdaTileArrayInsert]);
  c.execute(a.current, DB_EXEC_NROWS);
  int64_t bytes = 0;
  for (int32_t i = 0; i < a.current; i++) bytes += a.lengths[i];
  a.current = 0;
  S_autocommit(s, bytes);
}

void S_append_tile(DB_TileArray &a, const SE_RasterTileRecord &t) {
  int32_t i = a.current++;
  a.band_ids[i] = t.rasterband_id;
  a.levels[i] = t.level;
  a.rows[i] = t.row;
  a.columns[i] = t.column;
  a.lengths[i] = uint16_t(t.length + 4);
  S_encode_tile_size(t.data, t.length);
  std::memcpy(a.slots + size_t(i) * size_t(a.slot_size), t.data, size_t(t.length) + 4);
}

void S_insert_tile(DB_StreamRecord *s, const SE_RasterTileRecord &t, int32_t size) {
  if (t.length < 0 || (t.length > 0 && (!t.data || t.length > size)))
    throw int(SE_INVALID_PARAM_VALUE);
  if (t.length + 4 > kLargestArrayTile) return S_insert_large(s, t);
  DB_TileArray &a = db_raster_state(s).insert;
  if (t.length > 0 && a.tile_size != size) {
    // Tiles of the former size go in before the array is laid out anew.
    if (a.capacity > 0) S_flush_insert_array(s);
    S_init_insert_array(s, size);
  }
  if (a.current > 0 && (t.length == 0 || a.current == a.capacity)) S_flush_insert_array(s);
  if (t.length == 0) {
    if (!db_is_user_trans(s->connection) && s->raster_tile_bytes > 0) {
      QelOCI oci(s->connection);
      oci.commit();
      s->raster_tile_bytes = 0;
    }
    return;
  }
  S_append_tile(a, t);
}

void S_save_conflict_tile(DB_StreamRecord *s, const SE_RasterTileRecord *t) {
  if (!t) throw int(SE_INVALID_POINTER);
  S_keep_tile_table(s);
  DB_RasterStreamState &st = db_raster_state(s);
  DB_SDA_DEF *sda = &s->raster_sda[kSdaConflictTile];
  QelCursor c(sda);
  if (sda->nbind_cols == 0) {
    std::u16string blk = db_raster_object_name(s->raster_owner, "QEL_BLK_", s->rastercolumn_id);
    c.initialize(s->connection);
    c.prepare(S_w(u"UPDATE " + blk +
                  u" SET rasterband_id = -rasterband_id WHERE rasterband_id = :rasterband_id "
                  u"AND rrd_factor = :rrd_factor AND row_nbr = :row_nbr AND col_nbr = :col_nbr"),
              0, 4);
  }
  st.tile_band = t->rasterband_id;
  st.tile_row = t->row;
  st.tile_column = t->column;
  st.tile_level = 0;
  c.bind(":rasterband_id", &st.tile_band, nullptr);
  c.bind(":rrd_factor", &st.tile_level, nullptr);
  c.bind(":row_nbr", &st.tile_row, nullptr);
  c.bind(":col_nbr", &st.tile_column, nullptr);
  c.execute(1, DB_EXEC_NROWS);
}

// ---- Range upkeep ---------------------------------------------------------------

enum RangeStatement { kDelete, kSave, kRestore };

std::u16string S_range_sql(RangeStatement kind, const std::u16string &blk,
                           const std::u16string &index) {
  const char16_t *range =
      u"rasterband_id = :rasterband_id AND rrd_factor = :rrd_factor AND row_nbr >= :min_row_nbr "
      u"AND row_nbr <= :max_row_nbr AND col_nbr >= :min_col_nbr AND col_nbr <= :max_col_nbr";
  std::u16string hint = u"DELETE /*+ INDEX (" + blk + u" " + index + u") */ FROM " + blk;
  switch (kind) {
    case kDelete:
      return hint + u" WHERE " + range;
    case kSave:
      return u"UPDATE " + blk + u" SET rasterband_id = -rasterband_id WHERE " + range;
    case kRestore:
      return hint +
             u" WHERE (rasterband_id, rrd_factor, row_nbr, col_nbr) IN (SELECT a.rasterband_id, "
             u"a.rrd_factor, a.row_nbr, a.col_nbr FROM " +
             blk + u" a, " + blk +
             u" b WHERE a.rasterband_id = :rasterband_id AND a.rrd_factor = :rrd_factor AND "
             u"a.row_nbr >= :min_row_nbr AND a.row_nbr <= :max_row_nbr AND a.col_nbr >= "
             u":min_col_nbr AND a.col_nbr <= :max_col_nbr AND a.rasterband_id = -b.rasterband_id "
             u"AND a.rrd_factor = b.rrd_factor AND a.row_nbr = b.row_nbr AND a.col_nbr = "
             u"b.col_nbr)";
  }
  return std::u16string();
}

// The same over a GeoRaster raster data table: the band's blocks of its
// raster, a saved block's band number being -1 less the negated current
// one (band number 0 is saved as -1).
std::u16string S_geor_range_sql(RangeStatement kind, const std::u16string &rdt) {
  const char16_t *range =
      u"rasterId = :raster_id AND bandBlockNumber = :rasterband_id AND pyramidLevel = "
      u":rrd_factor AND rowBlockNumber >= :min_row_nbr AND rowBlockNumber <= :max_row_nbr AND "
      u"columnBlockNumber >= :min_col_nbr AND columnBlockNumber <= :max_col_nbr";
  switch (kind) {
    case kDelete:
      return u"DELETE FROM " + rdt + u" WHERE " + range;
    case kSave:
      return u"UPDATE " + rdt + u" SET bandBlockNumber = -bandBlockNumber - 1 WHERE " + range;
    case kRestore:
      return u"DELETE FROM " + rdt + u" a WHERE " + range + u" AND EXISTS (SELECT 1 FROM " + rdt +
             u" b WHERE b.rasterId = a.rasterId AND b.bandBlockNumber = -a.bandBlockNumber - 1 "
             u"AND b.pyramidLevel = a.pyramidLevel AND b.rowBlockNumber = a.rowBlockNumber AND "
             u"b.columnBlockNumber = a.columnBlockNumber)";
  }
  return std::u16string();
}

// Runs statement kind over the range at levels first to last, halving the
// range from one level to the next; current selects the current tiles
// (positive band id) or the saved ones. Outside a user transaction the
// rows go in committed batches of a little over kTilesPerBatch tiles.
void S_range(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band, int32_t first,
             int32_t last, const ENVELOPE *e, bool current, RangeStatement kind) {
  if (!band || !e) throw int(SE_INVALID_POINTER);
  if (first < 0) throw int(SE_INVALID_PARAM_VALUE);  // no level below the raster's own
  SE_RasterColumnRecord column = db_raster_column_load(conn, band->rastercolumn_id);
  bool geor = db_raster_kind(&column) == DB_RASTER_KIND_GEORASTER;
  QelCursor c(conn, 0, geor ? 7 : 6);
  int32_t id = current ? band->rasterband_id : -band->rasterband_id, raster = band->raster_id;
  if (geor) {
    c.prepare(S_w(S_geor_range_sql(
        kind, db_raster_object_name(column.owner, "QEL_RDT_", band->rastercolumn_id))));
    id = current ? band->rasterband_id - 1 : -band->rasterband_id;
    c.bind(":raster_id", &raster, nullptr);
  } else {
    std::u16string blk = db_raster_object_name(column.owner, "QEL_BLK_", band->rastercolumn_id);
    std::u16string index = db_wformat("QEL_BLK_%d_UK", band->rastercolumn_id);
    c.prepare(S_w(S_range_sql(kind, blk, index)));
  }
  int32_t level = 0;
  int32_t minx = int32_t(e->minx), miny = int32_t(e->miny), maxx = int32_t(e->maxx),
          maxy = int32_t(e->maxy), lo = 0, hi = 0;
  bool user_trans = db_is_user_trans(conn) != 0;
  c.bind(":rasterband_id", &id, nullptr);
  c.bind(":rrd_factor", &level, nullptr);
  c.bind(":min_row_nbr", &lo, nullptr);
  c.bind(":max_row_nbr", &hi, nullptr);
  c.bind(":min_col_nbr", &minx, nullptr);
  c.bind(":max_col_nbr", &maxx, nullptr);
  // No raster has a level past kLastLevel (its larger side would be under
  // one cell): the levels stop there, and rows count in 64 bits, so that a
  // range up to the last 32-bit row ends.
  for (int64_t l = first; l <= last && l <= kLastLevel; l++) {
    level = int32_t(l);
    if (user_trans) {
      lo = miny;
      hi = maxy;
      c.execute(1, DB_EXEC_NROWS);
    } else {
      int64_t per_row = int64_t(maxx) - minx + 1, count = 0;
      for (int64_t row = miny, start = miny; row <= maxy; row++) {
        count += per_row;
        if (count > kTilesPerBatch || row == maxy) {
          lo = int32_t(start);
          hi = int32_t(row);
          c.execute(1, DB_EXEC_COMMIT);
          start = row + 1;
          count = 0;
        }
      }
    }
    minx >>= 1;
    miny >>= 1;
    maxx >>= 1;
    maxy >>= 1;
  }
}

void S_restore_tiles(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                     const ENVELOPE *e) {
  S_range(conn, band, 0, 0, e, true, kRestore);
  S_range(conn, band, 0, 0, e, false, kSave);
}

}  // namespace

extern "C" {

int db_init_insert_raster(DB_StreamRecord *stream) try {
  return db_raster_stream_entry(stream, __func__, [&] { S_prepare_inserts(stream); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_execute_insert_tile(DB_StreamRecord *stream, int32_t raster_id, int32_t band_id, int32_t row,
                           int32_t column, int32_t level, unsigned char *tile, int32_t length,
                           int32_t tile_size) try {
  return db_raster_stream_entry(stream, __func__, [&] {
    S_prepare_inserts(stream);
    SE_RasterTileRecord t{};
    t.rasterband_id = band_id;
    t.row = row;
    t.column = column;
    t.level = level;
    t.data = tile;
    t.length = length;
    // The block table keys tiles by band; the raster data table by raster.
    if (stream->raster_storage_kind == DB_RASTER_KIND_GEORASTER)
      return S_insert_geor_tile(stream, raster_id, t);
    S_insert_tile(stream, t, tile_size);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_save_conflict_tile(DB_StreamRecord *stream, const SE_RasterTileRecord *tile) try {
  return db_raster_stream_entry(stream, __func__, [&] { S_save_conflict_tile(stream, tile); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_delete_tiles(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                               const ENVELOPE *range, int32_t current) try {
  return db_raster_entry(conn, __func__,
                         [&] { S_range(conn, band, 0, 0, range, current != 0, kDelete); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_restore_tiles(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                                const ENVELOPE *range) try {
  return db_raster_entry(conn, __func__, [&] { S_restore_tiles(conn, band, range); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_delete_pyramid(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                                 const ENVELOPE *range, int32_t first, int32_t last,
                                 int32_t current) try {
  return db_raster_entry(conn, __func__,
                         [&] { S_range(conn, band, first, last, range, current != 0, kDelete); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_save_pyramid(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                               const ENVELOPE *range, int32_t first, int32_t last) try {
  return db_raster_entry(conn, __func__,
                         [&] { S_range(conn, band, first, last, range, true, kSave); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_restore_pyramid(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                                  const ENVELOPE *range, int32_t first, int32_t last) try {
  return db_raster_entry(conn, __func__,
                         [&] { S_range(conn, band, first, last, range, false, kSave); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

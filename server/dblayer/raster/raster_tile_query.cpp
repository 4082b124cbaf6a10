// Tile reads of a stream: the tile query (the tiles of one fetched raster
// under the stream's raster constraint: bands, level, tile range, order)
// and the pixel query (the tiles of one band at one level inside a window),
// both fetched in arrays into the stream's query array and handed out one
// tile at a time. Tile writes are raster_tiles.cpp.
//
// Invariants:
//   1. The generated tile-query text stays while constraints of the same
//      shape (presence, band count, range flag, order, and the band
//      numbers its placeholders are named by) follow each other; its binds
//      point at the stream's constraint and current raster id, so
//      DB_stream_init_raster_query runs after every new constraint, and
//      until it has succeeded no tile is read (tile_query_bound).
//   2. A tile handed out points into the query array and is valid until
//      the next tile is asked for.
#include <cstdlib>
#include <cstring>

#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "raster_stream.h"

namespace {

const SE_WCHAR *S_w(const std::u16string &s) {
  return reinterpret_cast<const SE_WCHAR *>(s.c_str());
}

// A constraint of no bands, level 0, no range, ordered by band.
SE_RasterConstraintRecord S_default_constraint() {
  SE_RasterConstraintRecord c{};
  return c;
}

// Whether the generated text serves constraint b as it served a: the same
// presence, band count, range flag and order, and, for several bands, the
// same band numbers (each names its own placeholder in the text).
bool S_same_shape(const SE_RasterConstraintRecord *a, const SE_RasterConstraintRecord *b) {
  if (!a || !b) return !a && !b;
  if (a->band_count != b->band_count || (a->has_range != 0) != (b->has_range != 0) ||
      a->order != b->order)
    return false;
  for (int32_t i = 0; a->band_count > 1 && i < a->band_count; i++)
    if (a->bands[i] != b->bands[i]) return false;
  return true;
}

void S_set_constraint(DB_StreamRecord *s, SE_RasterConstraintRecord *c, int32_t x_offset,
                      int32_t y_offset, int32_t tile_size) {
  if (c && c->band_count > 0 && !c->bands) throw int(SE_INVALID_POINTER);
  DB_RasterStreamState &st = db_raster_state(s);
  // The record the stream already holds is kept as it is: neither freed
  // nor its bands counted down a second time.
  bool held = st.constraint == c;
  // GeoRaster band numbers count from 0.
  if (c && !held && s->raster_storage_kind == DB_RASTER_KIND_GEORASTER)
    for (int32_t i = 0; i < c->band_count; i++) c->bands[i]--;
  if (!S_same_shape(st.constraint, c)) st.query_text.clear();
  if (!held) {
    // The tile query's binds name the record released here: no tile is
    // read until the query is initialised for the new one.
    st.tile_query_bound = false;
    if (st.constraint) free(st.constraint->bands);
    free(st.constraint);
  }
  st.constraint = c;
  st.x_offset = x_offset;
  st.y_offset = y_offset;
  st.query.tile_size = tile_size;
}

// The parts of a tile query that differ between the storages only by their
// column names: the band filter and its binds (":<band>" for one band,
// ":<band><number>" for each of several), the tile range and the order.
std::u16string S_band_filter(const SE_RasterConstraintRecord &c, const char *band) {
  if (c.band_count == 1) return db_wformat("AND %s = :%s ", band, band);
  if (c.band_count < 1) return std::u16string();
  std::u16string f = db_wformat("AND (%s IN (", band);
  for (int32_t i = 0; i < c.band_count; i++)
    f += db_wformat("%s:%s%d", i ? ", " : "", band, c.bands[i]);
  return f + u")) ";
}

void S_bind_bands(QelCursor &q, const SE_RasterConstraintRecord &c, const char *band) {
  std::string name = std::string(":") + band;
  if (c.band_count == 1) q.bind(name.c_str(), &c.bands[0], nullptr);
  for (int32_t i = 0; c.band_count > 1 && i < c.band_count; i++)
    q.bind((name + std::to_string(c.bands[i])).c_str(), &c.bands[i], nullptr);
}

std::u16string S_range_filter(const SE_RasterConstraintRecord &c, const char *row,
                              const char *column) {
  if (!c.has_range) return std::u16string();
  return db_wformat(" AND (%s >= :miny AND %s <= :maxy AND %s >= :minx AND %s <= :maxx)", row, row,
                    column, column);
}

void S_bind_range(QelCursor &q, const SE_RasterConstraintRecord &c) {
  if (!c.has_range) return;
  q.bind(":miny", const_cast<int32_t *>(&c.miny), nullptr);
  q.bind(":minx", const_cast<int32_t *>(&c.minx), nullptr);
  q.bind(":maxy", const_cast<int32_t *>(&c.maxy), nullptr);
  q.bind(":maxx", const_cast<int32_t *>(&c.maxx), nullptr);
}

std::u16string S_order(const SE_RasterConstraintRecord &c, const char *band, const char *row,
                       const char *column) {
  if (c.order == DB_TILE_ORDER_BY_ROW) return db_wformat(" ORDER BY %s, %s, %s", row, column, band);
  if (c.order != DB_TILE_ORDER_NONE) return db_wformat(" ORDER BY %s, %s, %s", band, row, column);
  return std::u16string();
}

// Lays the query array out as the 32-bit columns of the select list, in its
// order, then length_bytes a row for the data lengths (none: 0), then the
// data slots of a.tile_size bytes, and defines the select list into it.
void S_define_query_array(DB_StreamRecord *s, QelCursor &q,
                          std::initializer_list<int32_t **> columns, int32_t length_bytes) {
  DB_TileArray &a = db_raster_state(s).query;
  if (a.tile_size <= 0) throw int(SE_TILE_TOO_LARGE);
  db_tile_array_init(s, a, a.tile_size + 4 * int32_t(columns.size()) + length_bytes);
  size_t n = size_t(a.capacity), at = 0;
  unsigned char *b = a.buffer.data();
  int32_t position = 0;
  for (int32_t **column : columns) {
    *column = reinterpret_cast<int32_t *>(b + at);
    q.define(++position, *column, 4, SQLT_INT, nullptr, nullptr, nullptr);
    at += 4 * n;
  }
  a.lengths = length_bytes ? reinterpret_cast<uint16_t *>(b + at) : nullptr;
  at += size_t(length_bytes) * n;
  a.slot_size = a.tile_size;
  a.slots = b + at;
  q.define(++position, a.slots, a.slot_size, SQLT_LBI, nullptr, a.lengths, nullptr);
}

std::u16string S_generate(DB_StreamRecord *s, const SE_RasterConstraintRecord &c) {
  std::u16string bnd = db_raster_object_name(s->raster_owner, "QEL_BND_", s->rastercolumn_id);
  std::u16string blk = db_raster_object_name(s->raster_owner, "QEL_BLK_", s->rastercolumn_id);
  std::u16string sql =
      u"SELECT /*+ USE_NL (blk bnd) INDEX (" + blk +
      db_wformat(" QEL_BLK_%d_UK", s->rastercolumn_id) +
      u") */ blk.rasterband_id, rrd_factor, row_nbr, col_nbr, band_types, "
      u"block_width*block_height, block_data FROM " +
      bnd + u" bnd, " + blk +
      u" blk WHERE bnd.rasterband_id = blk.rasterband_id AND raster_id = :raster_id " +
      S_band_filter(c, "sequence_nbr") + u"AND rrd_factor = :rrd_factor" +
      S_range_filter(c, "row_nbr", "col_nbr") + S_order(c, "sequence_nbr", "row_nbr", "col_nbr");
  return sql;
}

int S_initialize(DB_StreamRecord *s) {
  if (s->raster_column_index < 0) return SE_RASTER_COLUMN_NOEXIST;
  DB_RasterStreamState &st = db_raster_state(s);
  st.tile_query_bound = false;
  if (s->raster_storage_kind == DB_RASTER_KIND_ST_RASTER ||
      s->raster_storage_kind == DB_RASTER_KIND_GEORASTER) {
    // The statement is made for each raster: its bands (ST_Raster) or its
    // raster data table (GeoRaster) are its own.
    st.current_raster_id = 0;
    st.query_kind = kTileQuery;
    st.query_text.clear();
    st.tile_query_bound = true;
    return SE_SUCCESS;
  }
  static const SE_RasterConstraintRecord kNone = S_default_constraint();
  SE_RasterConstraintRecord *c =
      st.constraint ? st.constraint : const_cast<SE_RasterConstraintRecord *>(&kNone);
  QelCursor q(&s->raster_sda[kSdaTileQuery]);
  // The kept text names the tables of the column it was made for: a stream
  // set up again for another column makes its own.
  std::u16string sql = S_generate(s, *c);
  if (st.query_text != sql || st.query_kind != kTileQuery) {
    st.query_text = std::move(sql);
    q.reset();
    st.query_kind = kNoTileQuery;  // until the new text is prepared
    q.initialize(s->connection);
    q.prepare(S_w(st.query_text), 7, 6 + c->band_count);
    st.query_kind = kTileQuery;
  }
  q.bind(":raster_id", &st.current_raster_id, nullptr);
  q.bind(":rrd_factor", &c->level, nullptr);
  S_bind_bands(q, *c, "sequence_nbr");
  S_bind_range(q, *c);
  st.current_raster_id = 0;
  DB_TileArray &a = st.query;
  S_define_query_array(s, q, {&a.band_ids, &a.levels, &a.rows, &a.columns, &a.band_types, &a.cells},
                       0);
  st.tile_query_bound = true;
  return SE_SUCCESS;
}

// Fetches the next array of rows; the number of new rows.
int32_t S_array_fetch(DB_StreamRecord *s, DB_TileArray &a) {
  QelCursor q(&s->raster_sda[kSdaTileQuery]);
  if (a.fetched == 0 && a.current == 0)
    q.execute(a.capacity, DB_EXEC_NROWS, DB_ORA_TRUNCATED);
  else
    q.fetch(a.capacity);
  if (q.sda->ora_status == DB_ORA_TRUNCATED) throw int(SE_TILE_TOO_LARGE);
  int32_t total = db_sda_get_rpc(q.sda), added = total - a.fetched;
  a.fetched = total;
  a.end = q.sda->ora_status;
  return added;
}

// The index of the next row to hand out, or -1 at the end (the array is
// then reset so that the next call starts again).
int32_t S_next_index(DB_StreamRecord *s, DB_TileArray &a) {
  if (a.current >= a.fetched && (a.end == DB_ORA_NO_DATA || S_array_fetch(s, a) == 0)) {
    a.reset_counters();
    return -1;
  }
  return a.current++ % a.capacity;
}

// The stored block's length prefix and bytes.
void S_tile_data(const DB_TileArray &a, int32_t i, unsigned char **data, int32_t *length) {
  unsigned char *slot = a.slots + size_t(i) * size_t(a.slot_size);
  uint32_t n = uint32_t(slot[0]) | uint32_t(slot[1]) << 8 | uint32_t(slot[2]) << 16 |
               uint32_t(slot[3]) << 24;
  if (a.slot_size < 4 || n > uint32_t(a.slot_size - 4)) throw int(SE_TILE_TOO_LARGE);
  *data = slot + 4;
  *length = int32_t(n);
}

// ---- ST_Raster tile queries ------------------------------------------------------

// The bands of the fetched row whose raster is raster_id (null: none).
const std::vector<SE_RasterBandRecord> *S_row_bands_of(DB_RasterStreamState &st,
                                                       int32_t raster_id) {
  for (const auto &list : st.row_bands)
    if (!list.empty() && list.front().raster_id == raster_id) return &list;
  return nullptr;
}

// The tile query of one ST_Raster raster over its bands (those the
// constraint names, by sequence number, or all): its block rows at the
// constraint's level.
void S_prepare_st(DB_StreamRecord *s, const std::vector<SE_RasterBandRecord> &bands) {
  DB_RasterStreamState &st = db_raster_state(s);
  static const SE_RasterConstraintRecord kNone = S_default_constraint();
  const SE_RasterConstraintRecord &c = st.constraint ? *st.constraint : kNone;
  int32_t count = c.band_count > 0 ? c.band_count : int32_t(bands.size());
  if (count < 1) throw int(SE_RASTER_NOEXIST);
  std::u16string blk = db_raster_object_name(s->raster_owner, "QEL_BLK_", s->rastercolumn_id);
  std::u16string sql = u"SELECT /* NO_EXPAND INDEX (" + blk +
                       db_wformat(" QEL_BLK_%d_UK", s->rastercolumn_id) +
                       u") */ rasterband_id, row_nbr, col_nbr, block_data FROM " + blk + u" WHERE ";
  if (count == 1) {
    sql += u"rasterband_id = :rasterband_id ";
  } else {
    sql += u"(rasterband_id IN (:rasterband_id0";
    for (int32_t k = 1; k < count; k++) sql += db_wformat(", :rasterband_id%d", k);
    sql += u")) ";
  }
  sql += u" AND rrd_factor = :rrd_factor" + S_range_filter(c, "row_nbr", "col_nbr") +
         S_order(c, "rasterband_id", "row_nbr", "col_nbr");
  st.query_text = sql;
  st.st_band_ids.assign(size_t(count), 0);
  for (int32_t k = 0; k < count; k++) {
    if (c.band_count <= 0) {
      st.st_band_ids[size_t(k)] = bands[size_t(k)].rasterband_id;
      continue;
    }
    // A band the raster does not have reads no tiles.
    for (const SE_RasterBandRecord &b : bands)
      if (b.sequence_nbr == c.bands[k]) st.st_band_ids[size_t(k)] = b.rasterband_id;
  }
  QelCursor q(&s->raster_sda[kSdaTileQuery]);
  q.reset();
  q.initialize(s->connection);
  q.prepare(S_w(sql), 4, 6 + count);
  for (int32_t k = 0; k < count; k++) {
    std::string name = count == 1 ? ":rasterband_id" : ":rasterband_id" + std::to_string(k);
    q.bind(name.c_str(), &st.st_band_ids[size_t(k)], nullptr);
  }
  q.bind(":rrd_factor", const_cast<int32_t *>(&c.level), nullptr);
  S_bind_range(q, c);
  DB_TileArray &a = st.query;
  S_define_query_array(s, q, {&a.band_ids, &a.rows, &a.columns}, 0);
}

int S_fetch_st_tile(DB_StreamRecord *s, int32_t raster_id, SE_RasterTileRecord *t) {
  DB_RasterStreamState &st = db_raster_state(s);
  DB_TileArray &a = st.query;
  const std::vector<SE_RasterBandRecord> *bands = S_row_bands_of(st, raster_id);
  if (!bands) throw int(SE_RASTER_NOEXIST);
  if (raster_id != st.current_raster_id) {
    st.current_raster_id = 0;  // none until its statement is made whole
    S_prepare_st(s, *bands);
    st.current_raster_id = raster_id;
  }
  int32_t i = S_next_index(s, a);
  if (i < 0) return SE_FINISHED;
  t->rasterband_id = a.band_ids[i];
  t->level = st.constraint ? st.constraint->level : 0;
  const SE_RasterBandRecord *band = &bands->front();
  for (const SE_RasterBandRecord &b : *bands)
    if (b.rasterband_id == t->rasterband_id) band = &b;
  t->band_types = band->band_types;
  t->cells = band->block_width * band->block_height;
  t->row = a.rows[i] - st.y_offset;
  t->column = a.columns[i] - st.x_offset;
  S_tile_data(a, i, &t->data, &t->length);
  return SE_SUCCESS;
}

// ---- GeoRaster tile queries -----------------------------------------------------------

// The tile query of one GeoRaster raster: its blocks in the raster data
// table its value names, at the constraint's level (band numbers from 0).
void S_prepare_geor(DB_StreamRecord *s, const std::u16string &rdt) {
  DB_RasterStreamState &st = db_raster_state(s);
  static const SE_RasterConstraintRecord kNone = S_default_constraint();
  const SE_RasterConstraintRecord &c = st.constraint ? *st.constraint : kNone;
  std::u16string table;
  SE_WCHAR name[DB_TABLE_NAME_UNITS] = {0};
  db_wcopy(name, DB_TABLE_NAME_UNITS, S_w(rdt));
  db_raster_check(db_quote_table_name(s->raster_owner, name, &table));
  SE_RasterColumnRecord column = db_raster_stream_column(s);
  std::u16string sql = column.rastercolumn_mask & DB_RASTER_EXISTING_GEORASTER
                           ? u"SELECT "
                           : u"SELECT /* INDEX (" + table + u" " + rdt + u"_PK) */ ";
  sql += u"pyramidLevel, bandBlockNumber, rowBlockNumber, columnBlockNumber, rasterBlock FROM " +
         table + u" WHERE rasterId = :rasterId " + S_band_filter(c, "bandBlockNumber") +
         u"AND pyramidLevel = :pyramidLevel" +
         S_range_filter(c, "rowBlockNumber", "columnBlockNumber") +
         S_order(c, "bandBlockNumber", "rowBlockNumber", "columnBlockNumber");
  st.query_text = sql;
  QelCursor q(&s->raster_sda[kSdaTileQuery]);
  q.reset();
  q.initialize(s->connection);
  q.prepare(S_w(sql), 5, 6 + c.band_count);
  q.bind(":rasterId", &st.current_raster_id, nullptr);
  q.bind(":pyramidLevel", const_cast<int32_t *>(&c.level), nullptr);
  S_bind_bands(q, c, "bandBlockNumber");
  S_bind_range(q, c);
  DB_TileArray &a = st.query;
  // Four bytes a row for the lengths, as the block rows have always had.
  S_define_query_array(s, q, {&a.levels, &a.band_ids, &a.rows, &a.columns}, 4);
}

// The next block of raster_id: band number plus 1 as its band id, its band
// type and cells from the raster's first band; no offsets applied.
int S_fetch_geor_tile(DB_StreamRecord *s, int32_t raster_id, SE_RasterTileRecord *t) {
  DB_RasterStreamState &st = db_raster_state(s);
  DB_TileArray &a = st.query;
  const std::vector<SE_RasterBandRecord> *bands = S_row_bands_of(st, raster_id);
  const std::u16string *rdt = db_raster_geor_row_table(s, raster_id);
  if (!bands || !rdt) throw int(SE_RASTER_NOEXIST);
  if (raster_id != st.current_raster_id) {
    st.current_raster_id = 0;  // none until its statement is made whole
    S_prepare_geor(s, *rdt);
    st.current_raster_id = raster_id;
  }
  int32_t i = S_next_index(s, a);
  if (i < 0) return SE_FINISHED;
  t->rasterband_id = a.band_ids[i] + 1;
  t->level = a.levels[i];
  t->row = a.rows[i];
  t->column = a.columns[i];
  t->band_types = bands->front().band_types;
  t->cells = bands->front().block_width * bands->front().block_height;
  t->data = a.slots + size_t(i) * size_t(a.slot_size);
  t->length = a.lengths[i];
  return SE_SUCCESS;
}

int S_fetch_tile(DB_StreamRecord *s, int32_t raster_id, SE_RasterTileRecord *t) {
  if (!t) throw int(SE_INVALID_POINTER);
  DB_RasterStreamState &st = db_raster_state(s);
  if (st.query_kind != kTileQuery || !st.tile_query_bound) throw int(SE_RASTER_COLUMN_NOEXIST);
  if (s->raster_storage_kind == DB_RASTER_KIND_ST_RASTER) return S_fetch_st_tile(s, raster_id, t);
  if (s->raster_storage_kind == DB_RASTER_KIND_GEORASTER) return S_fetch_geor_tile(s, raster_id, t);
  DB_TileArray &a = st.query;
  if (raster_id != st.current_raster_id) {
    st.current_raster_id = raster_id;
    a.reset_counters();
  }
  int32_t i = S_next_index(s, a);
  if (i < 0) return SE_FINISHED;
  t->rasterband_id = a.band_ids[i];
  t->level = a.levels[i];
  t->row = a.rows[i] - st.y_offset;
  t->column = a.columns[i] - st.x_offset;
  t->band_types = a.band_types[i];
  t->cells = a.cells[i];
  S_tile_data(a, i, &t->data, &t->length);
  return SE_SUCCESS;
}

// ---- Pixel queries -------------------------------------------------------------

void S_define_pixel_array(DB_StreamRecord *s, QelCursor &q, int32_t tile_size, bool geor) {
  DB_TileArray &a = db_raster_state(s).query;
  a.tile_size = tile_size;
  S_define_query_array(s, q, {&a.rows, &a.columns}, geor ? 2 : 0);
}

// The pixel query of band (a band id; GeoRaster: a band number from 1 of
// raster_id) at level inside window.
void S_query_pixels(DB_StreamRecord *s, int32_t raster_id, int32_t band, int32_t level,
                    const ENVELOPE *window, int32_t x_offset, int32_t y_offset, int32_t tile_size,
                    bool geor, bool pooled) {
  if (!window) throw int(SE_INVALID_POINTER);
  if (tile_size <= 0) throw int(SE_INVALID_PARAM_VALUE);
  DB_RasterStreamState &st = db_raster_state(s);
  st.x_offset = x_offset;
  st.y_offset = y_offset;
  int32_t dx = level == 0 ? x_offset : 0, dy = level == 0 ? y_offset : 0;
  st.pixel_minx = int32_t(window->minx) + dx;
  st.pixel_maxx = int32_t(window->maxx) + dx;
  st.pixel_miny = int32_t(window->miny) + dy;
  st.pixel_maxy = int32_t(window->maxy) + dy;
  st.pixel_level = level;
  st.pixel_band = geor ? band - 1 : band;
  if (geor) st.current_raster_id = raster_id;
  int32_t kind = geor ? kGeorPixelQuery : kPixelQuery;
  // The text names the table of the stream's column: a stream set up again
  // for another column makes its own; a query asked on another session
  // (pooled or the primary one) is made there.
  std::u16string sql;
  if (geor)
    sql = u"SELECT rowBlockNumber, columnBlockNumber, rasterBlock FROM " +
          db_raster_object_name(s->raster_owner, "QEL_RDT_", s->rastercolumn_id) +
          u" WHERE rasterID = :raster_id AND pyramidLevel = :rrd_factor AND "
          u"bandBlockNumber = :rasterband_id AND rowBlockNumber >= :miny AND "
          u"rowBlockNumber <= :maxy AND columnBlockNumber >= :minx AND "
          u"columnBlockNumber <= :maxx";
  else
    sql = u"SELECT /*+ FIRST_ROWS(4) */ row_nbr, col_nbr, block_data FROM " +
          db_raster_object_name(s->raster_owner, "QEL_BLK_", s->rastercolumn_id) +
          u" WHERE rasterband_id = :rasterband_id AND rrd_factor = :rrd_factor AND "
          u"row_nbr >= :miny AND row_nbr <= :maxy AND col_nbr >= :minx AND col_nbr <= :maxx";
  DB_SDA_DEF *sda = &s->raster_sda[kSdaTileQuery];
  QelCursor q(sda);
  bool on_pool = pooled && !geor;
  if (st.query_kind != kind || st.query_text != sql || st.query_pooled != on_pool) {
    // The stream holds no query until the new one is prepared, bound and
    // defined whole: one refused part way is made again by the next call.
    q.reset();
    st.query_kind = kNoTileQuery;
    st.query_text.clear();
    st.query.tile_size = 0;
    q.initialize(s->connection);
    if (on_pool) q.reinitialize();
    q.prepare(S_w(sql), 3, geor ? 7 : 6);
    if (geor) q.bind(":raster_id", &st.current_raster_id, nullptr);
    q.bind(":rasterband_id", &st.pixel_band, nullptr);
    q.bind(":rrd_factor", &st.pixel_level, nullptr);
    q.bind(":miny", &st.pixel_miny, nullptr);
    q.bind(":maxy", &st.pixel_maxy, nullptr);
    q.bind(":minx", &st.pixel_minx, nullptr);
    q.bind(":maxx", &st.pixel_maxx, nullptr);
    S_define_pixel_array(s, q, tile_size, geor);
    st.query_kind = kind;
    st.query_text = std::move(sql);
    st.query_pooled = on_pool;
  } else if (st.query.tile_size < tile_size) {
    S_define_pixel_array(s, q, tile_size, geor);
  } else {
    st.query.reset_counters();
  }
}

// The next tile of the pixel query; a GeoRaster block is its data whole.
int S_next_pixels(DB_StreamRecord *s, int32_t *row, int32_t *column, unsigned char **data,
                  int32_t *length, bool geor) {
  if (!data || !length) throw int(SE_INVALID_POINTER);
  DB_RasterStreamState &st = db_raster_state(s);
  if (st.query_kind != (geor ? kGeorPixelQuery : kPixelQuery)) throw int(SE_INVALID_PARAM_VALUE);
  DB_TileArray &a = st.query;
  int32_t i = S_next_index(s, a);
  if (i < 0) return SE_FINISHED;
  int32_t r = a.rows[i], c = a.columns[i];
  if (st.pixel_level == 0) {
    r -= st.y_offset;
    c -= st.x_offset;
  }
  if (row && column) {
    *row = r;
    *column = c;
  }
  if (geor) {
    *data = a.slots + size_t(i) * size_t(a.slot_size);
    *length = a.lengths[i];
  } else {
    S_tile_data(a, i, data, length);
  }
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int DB_stream_set_raster_constraint(DB_StreamRecord *stream, SE_RasterConstraintRecord *constraint,
                                    int32_t x_offset, int32_t y_offset, int32_t tile_size) try {
  return db_raster_stream_entry(stream, __func__, [&] {
    S_set_constraint(stream, constraint, x_offset, y_offset, tile_size);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_init_raster_query(DB_StreamRecord *stream) try {
  int rc = SE_SUCCESS;
  int status = db_raster_stream_entry(stream, "dbRasterTileQuery::initialize",
                                      [&] { rc = S_initialize(stream); });
  return status != SE_SUCCESS ? status : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_fetch_tile(DB_StreamRecord *stream, int32_t raster_id,
                         SE_RasterTileRecord *tile) try {
  int rc = SE_SUCCESS;
  int status =
      db_raster_stream_entry(stream, __func__, [&] { rc = S_fetch_tile(stream, raster_id, tile); });
  return status != SE_SUCCESS ? status : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_query_pixel_data(DB_StreamRecord *stream, int32_t raster_id, int32_t band,
                               int32_t level, const ENVELOPE *window, int32_t x_offset,
                               int32_t y_offset, int32_t tile_size, int32_t georaster,
                               int32_t pooled) try {
  return db_raster_stream_entry(stream, __func__, [&] {
    S_query_pixels(stream, raster_id, band, level, window, x_offset, y_offset, tile_size,
                   georaster != 0, pooled != 0);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// A GeoRaster block carries its own length: georaster_length is not needed.
int DB_stream_next_pixel_data(DB_StreamRecord *stream, int32_t *row, int32_t *column,
                              unsigned char **data, int32_t *length, int32_t georaster,
                              int32_t georaster_length) try {
  (void)georaster_length;
  int rc = SE_SUCCESS;
  int status = db_raster_stream_entry(stream, __func__, [&] {
    rc = S_next_pixels(stream, row, column, data, length, georaster != 0);
  });
  return status != SE_SUCCESS ? status : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

// Band lists of the rows a query stream fetches: one band statement per
// fetched batch reads the bands of every raster the batch's rows hold (the
// raster ids bound as an IN list as long as the stream's array), and each
// row handed to the host gets its raster's bands in its raster value.
// Band rows of one raster are read by raster_rows.cpp; ST_Raster values
// carry their bands (raster_st_values.cpp) and GeoRaster values describe
// them in their metadata (raster_georaster_read.cpp).
//
// Invariants:
//   1. The bands of a batch are matched to its rows by raster id, so rows
//      sharing a raster, and rasters without band rows, get what they hold.
//   2. A batch is read once: the stream's cumulative row count and the
//      execution stamp tell a new batch from the current one.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "db_guard.h"
#include "db_instance.h"
#include "db_query.h"
#include "raster_stream.h"

namespace {

const SE_WCHAR *S_w(const std::u16string &s) {
  return reinterpret_cast<const SE_WCHAR *>(s.c_str());
}

int32_t S_keys(const DB_StreamRecord *s) {
  int32_t n = s->stream_settings.array_size;
  return n < 1 ? 1 : (n > DB_STREAM_MAX_ARRAY_SIZE ? DB_STREAM_MAX_ARRAY_SIZE : n);
}

// Prepares the band statement of the stream's raster column, unless it is
// made from this very text (a stream set up again since may name another
// column or array size).
void S_prepare(DB_StreamRecord *s, DB_RasterStreamState &st) {
  int32_t n = S_keys(s);
  std::u16string sql = db_raster_band_columns +
                       db_raster_object_name(s->raster_owner, "QEL_BND_", s->rastercolumn_id) +
                       u" WHERE raster_id IN (";
  for (int32_t k = 1; k <= n; k++) sql += db_wformat("%s:rid%d", k > 1 ? "," : "", k);
  sql += u") ORDER BY raster_id, sequence_nbr";
  if (st.band_text == sql) return;
  st.band_text.clear();
  st.band_keys.assign(size_t(n), 0);
  QelCursor c(&st.band_sda);
  c.reset();
  c.initialize(s->connection);
  c.prepare(S_w(sql), 18, n);
  for (int32_t k = 1; k <= n; k++) {
    std::string name = ":rid" + std::to_string(k);
    c.bind(name.c_str(), &st.band_keys[size_t(k - 1)], nullptr);
  }
  st.band_text = std::move(sql);
}

// The raster id of each row of the batch (0 for NULL).
std::vector<int32_t> S_batch_ids(DB_StreamRecord *s, int32_t position, int32_t rows) {
  std::vector<int32_t> ids(size_t(rows), 0);
  for (int32_t j = 0; j < rows; j++) {
    const int16_t *ind = s->position_indicators ? s->position_indicators[position] : nullptr;
    const void *v = db_attr_array_value(s, position, j);
    if (v && !(ind && ind[j] == -1)) std::memcpy(&ids[size_t(j)], v, 4);
  }
  return ids;
}

// Reads the bands of the rasters of the batch's rows into the rows' lists.
void S_batch(DB_StreamRecord *s, int32_t position, int32_t rows) {
  DB_RasterStreamState &st = db_raster_state(s);
  std::vector<int32_t> ids = S_batch_ids(s, position, rows);
  std::vector<int32_t> distinct = db_raster_distinct_ids(ids);
  std::map<int32_t, std::vector<SE_RasterBandRecord>> bands;
  if (!distinct.empty()) S_prepare(s, st);
  for (size_t first = 0; first < distinct.size(); first += st.band_keys.size()) {
    std::fill(st.band_keys.begin(), st.band_keys.end(), 0);
    size_t n = std::min(st.band_keys.size(), distinct.size() - first);
    std::copy_n(distinct.begin() + long(first), n, st.band_keys.begin());
    QelCursor c(&st.band_sda);
    db_raster_fetch_bands(c, s->rastercolumn_id,
                          [&](const SE_RasterBandRecord &b) { bands[b.raster_id].push_back(b); });
  }
  db_raster_assign_row_bands(st, ids, bands);
}

// An ST_Raster row: the bands its fetched value carries (kept for the tile
// queries), its auxiliary object (value kind 3) or pixel block (kind 4).
void S_st_row_bands(DB_StreamRecord *s, int32_t slot, SE_RasterAttrRecord *v, int16_t *indicator) {
  DB_RasterStreamState &st = db_raster_state(s);
  if (st.row_bands.size() <= size_t(slot)) st.row_bands.resize(size_t(slot) + 1);
  int32_t raster_id = 0;
  bool is_null = true;
  db_raster_st_row(s, slot, &st.row_bands[size_t(slot)], &raster_id, &is_null);
  *indicator = is_null ? 1 : 2;
  if (!v) return;
  if (s->raster_value_kind == 3) {
    if (is_null) return;
    const SerializedObject &from = st.row_objects[size_t(slot)];
    if (!v->serialized_object) v->serialized_object = new SerializedObject();
    static_cast<SerializedObject *>(v->serialized_object)->set(from.data(), from.length());
    return;
  }
  db_raster_set_value_bands(st, is_null ? -1 : slot, raster_id, v);
  if (s->raster_value_kind == 4 && !is_null) {
    if (!v->pixel_block) v->pixel_block = new SePixelBlock();
    static_cast<SePixelBlock *>(v->pixel_block)->copy(st.row_pixels[size_t(slot)]);
  }
}

void S_row_bands(DB_StreamRecord *s, int32_t position, int32_t slot, void *value,
                 int16_t *indicator) {
  if (s->raster_storage_kind == DB_RASTER_KIND_ST_RASTER)
    return S_st_row_bands(s, slot, static_cast<SE_RasterAttrRecord *>(value), indicator);
  if (s->raster_storage_kind == DB_RASTER_KIND_GEORASTER)
    return db_raster_geor_row_bands(s, slot, static_cast<SE_RasterAttrRecord *>(value), indicator);
  DB_RasterStreamState &st = db_raster_state(s);
  // One batch: the rows of the current array (one row in piecewise mode).
  int32_t rows = s->fetch.blob_mode ? 1 : s->fetch_counters[0];
  int32_t stamp = s->fetch_counters[1];
  if (!st.batch_read || st.batch_stamp != stamp) {
    S_batch(s, position, rows);
    st.batch_read = true;
    st.batch_stamp = stamp;
  }
  if (!value) return;
  auto *v = static_cast<SE_RasterAttrRecord *>(value);
  int32_t raster_id = 0;
  if (*indicator == 2) {
    const void *src = db_attr_array_value(s, position, slot);
    if (src) std::memcpy(&raster_id, src, 4);
  }
  db_raster_set_value_bands(st, *indicator == 2 ? slot : -1, raster_id, v);
}

}  // namespace

extern "C" {

void db_raster_band_query_reset(DB_StreamRecord *stream) try {
  if (stream && stream->raster_state) stream->raster_state->batch_read = false;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_raster_fetched_row_bands(DB_StreamRecord *stream, int32_t position, int32_t slot,
                                void *value, int16_t *indicator) try {
  if (!indicator) return SE_INVALID_POINTER;
  return db_raster_stream_entry(stream, "dbRasterBandQuery::getBands",
                                [&] { S_row_bands(stream, position, slot, value, indicator); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

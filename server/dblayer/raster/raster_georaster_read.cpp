// GeoRaster values read by a query: the stream's fetch array of
// MDSYS.SDO_GEORASTER objects and the bands each fetched value's metadata
// describes, read with one statement of XPath functions per fetched batch
// (prepared once and kept with the stream's raster handle) and checked
// before they reach the host. The raster-id lookup is
// raster_georaster_lookup.cpp; tiles are read by raster_tile_query.cpp.
//
// Invariants:
//   1. Band lists of a batch are matched to its rows by raster id, so rows
//      without a raster, and rows sharing one, get what they hold.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "db_guard.h"
#include "qel_string.h"
#include "raster_georaster.h"

namespace {

// The 8-bit text of a UTF-16 value of the metadata (its characters are
// ASCII).
std::string S_narrow(const SE_WCHAR *w) {
  std::string out;
  for (; w && *w; ++w) out.push_back(*w < 128 ? char(*w) : '?');
  return out;
}

int32_t S_keys(const DB_StreamRecord *s) {
  int32_t n = s->stream_settings.array_size;
  return n < 1 ? 1 : (n > DB_STREAM_MAX_ARRAY_SIZE ? DB_STREAM_MAX_ARRAY_SIZE : n);
}

// Logs "\nError: %s\n       %s\n" and throws status (the stream's
// extended error holds the message).
[[noreturn]] void S_throw_error(DB_StreamRecord *s, int status, const char *function,
                                const char *message) {
  if (s) {
    s->extended_error.status = status;
    db_wcopy(s->extended_error.message, DB_ERROR_MESSAGE_UNITS,
             db_geor_w(std::u16string(message, message + std::strlen(message))));
    SES_print_qelerr(db_conn_log(s->connection), 0, "\nError: %s\n       %s\n", function, message);
  }
  throw int(status);
}

}  // namespace

// ---- Fetched values and their bands ----------------------------------------------------

// At least two rows: the raster-id lookup reads two to find a second.
void db_geor_init_array(DB_StreamRecord *s) {
  if (!db_geor_stream_is_geor(s)) return;
  db_raster_init_fetch_array(s, db_geor_tdo(s, db_raster_state(s)), 2);
}

// The raster id and raster data table of the value at slot (0 for NULL).
int32_t db_geor_slot_id(DB_StreamRecord *s, size_t slot, std::u16string *table) {
  DB_RasterStreamState &st = db_raster_state(s);
  if (slot >= st.fetch_values.size()) return 0;
  auto *o = static_cast<SDO_GEORASTER_TYPE *>(st.fetch_values[slot]);
  auto *ind = static_cast<SDO_GEORASTER_ind *>(st.fetch_inds[slot]);
  if (!o || !ind || ind->atomic == kNull || ind->rasterID == kNull) return 0;
  QelOCI oci(s->connection);
  int32_t id = 0;
  oci.numberToInt(&o->rasterID, &id, true);
  if (table && ind->rasterDataTable != kNull && o->rasterDataTable) {
    SE_WCHAR name[DB_TABLE_NAME_UNITS + 1] = {0};
    oci.stringToText(o->rasterDataTable, name);
    *table = db_geor_u16(name);
  }
  return id;
}

namespace {

// One row of the metadata statement: the three node tests, the raster id
// and the seventeen values (empty for NULL).
struct MetaRow {
  int32_t nodes[kNodeCount];
  std::string values[kValueCount];
};

int32_t S_pixel_type(DB_StreamRecord *s, const std::string &depth) {
  if (depth.empty()) return 64;
  for (const auto &d : kCellDepths)
    if (depth == d.depth) return d.code;
  S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterBandQuery::getPixelType",
                "Invalid cell depth");
}

int32_t S_interpolation(DB_StreamRecord *s, const std::string &name) {
  if (name == "NN") return 1;
  if (name == "BILINEAR") return 2;
  if (name == "CUBIC") return 3;
  S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterQuery::getResamplingType",
                "Invalid resampling type");
}

int32_t S_compression(DB_StreamRecord *s, const std::string &name) {
  if (name.empty() || name == "NONE") return 0;
  if (name == "DEFLATE") return 4;
  if (name == "JPEG-B") return 5;
  if (name == "JPEG-F") return 6;
  S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterQuery::getCompression",
                "Invalid compression type");
}

// A count or size of the document (S_narrow's text): see
// db_geor_metadata_number.
int32_t S_number(DB_StreamRecord *s, const std::string &text, int64_t low, int64_t high,
                 const char *message) {
  size_t first = text.find_first_not_of(" \t\n\r"), last = text.find_last_not_of(" \t\n\r");
  int64_t value = -1;
  bool digits = first != std::string::npos && last - first < 12;
  for (size_t i = first; digits && i <= last; i++) {
    digits = text[i] >= '0' && text[i] <= '9';
    value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
  }
  if (!digits || value < low || value > high)
    S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterBandQuery::processMetaData", message);
  return int32_t(value);
}

// The bands a raster's metadata describes. Sizes are positive, a raster
// has at most kGeorMaxBands bands, and its pyramid no level past the one that
// leaves its larger side a single cell (dbGeorUtil::getLevelLimit).
std::vector<SE_RasterBandRecord> S_process(DB_StreamRecord *s, const MetaRow &m,
                                           int32_t raster_id) {
  const std::string *v = m.values;
  constexpr int64_t kInt = 2147483647;
  int32_t pixel = S_pixel_type(s, v[0]);
  int32_t columns = S_number(s, v[1], 1, kInt, "Invalid dimensionSize");
  int32_t rows = S_number(s, v[2], 1, kInt, "Invalid dimensionSize");
  int32_t bands = v[3].empty() ? 1 : S_number(s, v[3], 1, kGeorMaxBands, "Invalid dimensionSize");
  int32_t bw = S_number(s, v[4], 1, kInt, "Invalid blockSize");
  int32_t bh = S_number(s, v[5], 1, kInt, "Invalid blockSize");
  int32_t band_block = v[6].empty() ? bands : S_number(s, v[6], 1, bands, "Invalid bandBlockSize");
  int32_t interleaved = 0;
  if (v[7] == "BIP" && band_block == 3)
    interleaved = 1;
  else if (band_block > 1)
    S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterBandQuery::processMetaData",
                  "Invalid bandBlockSize");
  int32_t max_level = 0, resampling = 0;
  if (v[8] == "DECREASE") {
    max_level = v[10].empty() ? 0
                              : S_number(s, v[10], 0, dbGeorUtil::getLevelLimit(columns, rows),
                                         "Invalid maxLevel");
    resampling = S_interpolation(s, v[9]);
  } else if (!v[8].empty() && v[8] != "NONE") {
    S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterBandQuery::processMetaData",
                  "Invalid pyramid type");
  }
  int32_t compression = S_compression(s, v[11]);
  double eminx = 1.0, eminy = 1.0, emaxx = 0.0, emaxy = 0.0, ox = 0, oy = 0;
  if (m.nodes[0]) {
    if (v[12] != "FunctionalFitting")
      S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterBandQuery::processMetaData",
                    "Invalid modelType");
    double xres = 0, yres = 0, p[3] = {0, 0, 0}, r[3] = {0, 0, 0};
    std::sscanf(v[13].c_str(), "%lf", &xres);
    std::sscanf(v[14].c_str(), "%lf", &yres);
    std::sscanf(v[15].c_str(), "%lf %lf %lf", &p[0], &p[1], &p[2]);
    std::sscanf(v[16].c_str(), "%lf %lf %lf", &r[0], &r[1], &r[2]);
    eminx = -r[0] / r[1];
    emaxy = -p[0] / p[2];
    emaxx = eminx + (columns - 1) * xres;
    eminy = emaxy - (rows - 1) * yres;
    ox = eminx;
    oy = emaxy;
  }
  std::vector<SE_RasterBandRecord> out;
  for (int32_t b = 1; b <= bands; b++) {
    SE_RasterBandRecord r{};
    r.rasterband_id = r.sequence_nbr = b;
    r.raster_id = raster_id;
    r.rastercolumn_id = s->rastercolumn_id;
    r.band_types = (pixel << 16) + (compression << 10) + (interleaved << 8);
    r.band_flags = (max_level << 16) + (resampling & 7) + (m.nodes[2] ? 0x8000 : 0) +
                   (m.nodes[1] ? 0x2000 : 0);
    r.band_width = columns;
    r.band_height = rows;
    r.block_width = bw;
    r.block_height = bh;
    r.eminx = eminx;
    r.eminy = eminy;
    r.emaxx = emaxx;
    r.emaxy = emaxy;
    r.block_origin_x = ox;
    r.block_origin_y = oy;
    out.push_back(r);
  }
  return out;
}

constexpr int32_t kValueChars = 84;

}  // namespace

namespace {

// Prepares the stream's metadata statement: the node tests and values of
// the rasters whose ids are bound as an IN list as long as the stream's
// array, into the state's result arrays. Kept until the raster handle goes
// or the stream, set up again, needs another text (column or array size).
void S_prepare_metadata(DB_StreamRecord *s, DB_RasterStreamState &st) {
  int32_t n = S_keys(s);
  std::u16string table;
  db_raster_check(db_quote_table_name(s->raster_owner, s->raster_table, &table));
  std::u16string col = u"t." + db_raster_name_sql(s->raster_column);
  std::u16string sql = u"SELECT /*+ NO_EXPAND */ ";
  for (const char16_t *x : kXPathNode)
    sql += u" EXISTSNODE(" + col + u".metadata, " + x + u", " + kNsArg + u"), ";
  for (const char16_t *x : kXPathValue)
    sql += u" EXTRACTVALUE(" + col + u".metadata, " + x + u", " + kNsArg + u"), ";
  sql += u" " + col + u".rasterid FROM " + table + u" t WHERE " + col + u".rasterid IN (";
  for (int32_t k = 1; k <= n; k++) sql += db_wformat("%s:rid%d", k > 1 ? "," : "", k);
  sql += u") ORDER BY " + col + u".rasterid";
  if (st.band_text == sql) return;
  st.band_text.clear();
  st.band_keys.assign(size_t(n), 0);
  st.meta_nodes.assign(size_t(n) * kNodeCount, 0);
  st.meta_ids.assign(size_t(n), 0);
  st.meta_values.assign(size_t(n) * kValueCount * kValueChars, 0);
  st.meta_value_inds.assign(size_t(n) * kValueCount, 0);
  QelCursor c(&st.band_sda);
  c.reset();
  c.initialize(s->connection);
  c.prepare(db_geor_w(sql), kNodeCount + kValueCount + 1, n);
  for (int32_t k = 1; k <= n; k++) {
    std::string name = ":rid" + std::to_string(k);
    c.bind(name.c_str(), &st.band_keys[size_t(k - 1)], nullptr);
  }
  int pos = 1;
  for (int k = 0; k < kNodeCount; k++)
    c.define(pos++, &st.meta_nodes[size_t(k) * size_t(n)], 4, SQLT_INT, nullptr, nullptr, nullptr);
  for (int k = 0; k < kValueCount; k++)
    c.define(pos++, &st.meta_values[size_t(k) * size_t(n) * kValueChars], 2 * kValueChars, SQLT_STR,
             &st.meta_value_inds[size_t(k) * size_t(n)], nullptr, nullptr);
  c.define(pos, st.meta_ids.data(), 4, SQLT_INT, nullptr, nullptr, nullptr);
  st.band_text = std::move(sql);
}

}  // namespace

// Reads the metadata of the rasters ids names (at most the stream's array
// size at once) into bands, by raster id.
void db_geor_read_metadata(DB_StreamRecord *s, const std::vector<int32_t> &ids,
                           std::map<int32_t, std::vector<SE_RasterBandRecord>> *bands) {
  DB_RasterStreamState &st = db_raster_state(s);
  S_prepare_metadata(s, st);
  size_t n = st.band_keys.size();
  for (size_t first = 0; first < ids.size(); first += n) {
    std::fill(st.band_keys.begin(), st.band_keys.end(), 0);
    size_t count = std::min(n, ids.size() - first);
    std::copy_n(ids.begin() + long(first), count, st.band_keys.begin());
    QelCursor c(&st.band_sda);
    c.execute(int32_t(n), DB_EXEC_NROWS);
    int32_t rows = db_sda_get_rpc(c.sda);
    for (size_t j = 0; j < size_t(rows) && j < n; j++) {
      MetaRow m;
      for (size_t k = 0; k < kNodeCount; k++) m.nodes[k] = st.meta_nodes[k * n + j];
      for (size_t k = 0; k < kValueCount; k++) {
        size_t at = k * n + j;
        if (st.meta_value_inds[at] == 0) m.values[k] = S_narrow(&st.meta_values[at * kValueChars]);
      }
      (*bands)[st.meta_ids[j]] = S_process(s, m, st.meta_ids[j]);
    }
  }
}

int32_t db_geor_metadata_number(DB_StreamRecord *s, const SE_WCHAR *text, int64_t low, int64_t high,
                                const char *message) {
  return S_number(s, S_narrow(text), low, high, message);
}

namespace {

// The bands of the batch's rows, read with one statement per array of
// raster ids; each row's raster data table kept for the tile query.
void S_batch(DB_StreamRecord *s, int32_t rows) {
  DB_RasterStreamState &st = db_raster_state(s);
  std::vector<int32_t> ids(size_t(rows), 0);
  st.row_tables.assign(size_t(rows), std::u16string());
  for (int32_t j = 0; j < rows; j++)
    ids[size_t(j)] = db_geor_slot_id(s, size_t(j), &st.row_tables[size_t(j)]);
  std::vector<int32_t> distinct = db_raster_distinct_ids(ids);
  std::map<int32_t, std::vector<SE_RasterBandRecord>> bands;
  if (!distinct.empty()) db_geor_read_metadata(s, distinct, &bands);
  db_raster_assign_row_bands(st, ids, bands);
}

void S_copy(DB_RasterStreamState &st, int32_t row, int32_t raster_id, SE_RasterAttrRecord *v) {
  db_raster_set_value_bands(st, row, raster_id, v);
  if (v->band_count > 0) {
    v->max_level = int32_t(uint32_t(v->bands[0].band_flags) >> 16);
    v->resampling = v->bands[0].band_flags & 7;
  }
}

}  // namespace

void db_raster_geor_row_bands(DB_StreamRecord *s, int32_t slot, SE_RasterAttrRecord *v,
                              int16_t *indicator) {
  DB_RasterStreamState &st = db_raster_state(s);
  int32_t rows = s->fetch.blob_mode ? 1 : s->fetch_counters[0];
  int32_t stamp = s->fetch_counters[1];
  if (!st.batch_read || st.batch_stamp != stamp) {
    S_batch(s, rows);
    st.batch_read = true;
    st.batch_stamp = stamp;
  }
  int32_t raster_id = db_geor_slot_id(s, size_t(slot), nullptr);
  *indicator = raster_id > 0 ? 2 : 1;
  if (!v) return;
  S_copy(st, raster_id > 0 ? slot : -1, raster_id, v);
}

void db_raster_geor_define(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t position) {
  db_geor_init_array(s);
  DB_RasterStreamState &st = db_raster_state(s);
  db_raster_check(db_sda_define_object_by_pos(
      sda, ub4(position), st.value_tdo, st.fetch_values.data(), SQLT_NTY, st.fetch_inds.data()));
}

const std::u16string *db_raster_geor_row_table(DB_StreamRecord *s, int32_t raster_id) {
  DB_RasterStreamState &st = db_raster_state(s);
  for (size_t j = 0; j < st.row_bands.size() && j < st.row_tables.size(); j++)
    if (!st.row_bands[j].empty() && st.row_bands[j].front().raster_id == raster_id &&
        !st.row_tables[j].empty())
      return &st.row_tables[j];
  return nullptr;
}

extern "C" {

int db_init_georaster_array(DB_StreamRecord *stream) try {
  return db_raster_stream_entry(stream, __func__, [&] { db_geor_init_array(stream); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

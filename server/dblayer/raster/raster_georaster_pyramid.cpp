// GeoRaster pyramids: generated to the level a request asks for (as many as
// the blocks allow for -1) or deleted (level 0) through the GeoRaster
// package, on the one value the stream's condition selects, chosen by
// raster_georaster_lookup.cpp. Pyramids of the own storages are tiles
// (raster_tiles.cpp).
#include <string>

#include "db_guard.h"
#include "qel_string.h"
#include "raster_georaster.h"

namespace {

// Columns, rows and block sizes of the raster of raster_id, refused as
// the band read refuses them (-446): a size that is not a positive number,
// or a band count past what a raster can have, which the pyramid would
// otherwise go through band by band.
void S_dimension(DB_StreamRecord *s, const SE_RasterColumnRecord *r, const std::u16string &table,
                 int32_t raster_id, int32_t out[4]) {
  constexpr int kValues = 5, kChars = 84;
  const int entries[kValues] = {1, 2, 3, 4, 5};  // columns, rows, bands, block columns, rows
  std::u16string col = db_raster_column_sql(r);
  std::u16string sql = u"SELECT ";
  for (int k = 0; k < kValues; k++)
    sql += u"EXTRACTVALUE(t." + col + u".metadata, " + kXPathValue[entries[k]] + u", " + kNsArg +
           (k < kValues - 1 ? u"), " : u") ");
  sql += u"FROM " + table + u" t WHERE t." + col + u".rasterid = :raster_id";
  SE_WCHAR text[kValues][kChars] = {};
  sb2 ind[kValues] = {};
  QelCursor c(s->connection, kValues, 1);
  c.prepare(db_geor_w(sql));
  c.bind(":raster_id", &raster_id, nullptr);
  for (int k = 0; k < kValues; k++) c.define(k + 1, text[k], kChars, &ind[k]);
  c.execute(1, DB_EXEC_NROWS);
  if (db_sda_get_rpc(c.sda) < 1) throw int(SE_RASTER_ID_NOT_FOUND);
  auto value = [&](int k) { return ind[k] == 0 ? text[k] : nullptr; };
  constexpr int64_t kInt = 2147483647;
  out[0] = db_geor_metadata_number(s, value(0), 1, kInt, "Invalid dimensionSize");
  out[1] = db_geor_metadata_number(s, value(1), 1, kInt, "Invalid dimensionSize");
  if (value(2)) db_geor_metadata_number(s, value(2), 1, kGeorMaxBands, "Invalid dimensionSize");
  out[2] = db_geor_metadata_number(s, value(3), 1, kInt, "Invalid blockSize");
  out[3] = db_geor_metadata_number(s, value(4), 1, kInt, "Invalid blockSize");
}

// The pyramid operation a request asks for, as PL/SQL over the value gr:
// -1 as many levels as the blocks allow, else the level asked for, which
// must be one the raster can have (-66 otherwise; -446 for a raster whose
// sizes or bands no raster can have).
std::u16string S_pyramid_operation(DB_StreamRecord *s, const SE_RasterColumnRecord *r,
                                   const SE_RasterAttrRecord *v, const std::u16string &table,
                                   int32_t raster_id) {
  if (v->max_level == 0) return u"sdo_geor.deletePyramid (gr);";
  static const char *const kResampling[] = {"NN", "BILINEAR", "CUBIC"};
  if (v->resampling < 1 || v->resampling > 3 || v->max_level < -1)
    throw int(SE_INVALID_PARAM_VALUE);
  int32_t dim[4] = {0, 0, 0, 0};
  S_dimension(s, r, table, raster_id, dim);
  int32_t level =
      v->max_level == -1 ? dbGeorUtil::getMaxLevel(dim[0], dim[1], dim[2], dim[3]) : v->max_level;
  if (level > dbGeorUtil::getLevelLimit(dim[0], dim[1])) throw int(SE_INVALID_PARAM_VALUE);
  return db_wformat("sdo_geor.generatePyramid (gr, 'rLevel=%d, resampling=%s');", int(level),
                    kResampling[v->resampling - 1]);
}

// The host's condition never stands in the block: it chooses the value
// through a query of its own, and the block works on that value by its
// raster id, bound.
void S_update_pyramid(DB_StreamRecord *s, const SE_Registration *reg, const STREAM_ROW *row,
                      const SE_RasterColumnRecord *r, const SE_RasterAttrRecord *v, bool by_row) {
  if (!v || !r) throw int(SE_INVALID_POINTER);
  if (reg && reg->registration_id > 0 && (reg->object_flags & DB_REG_MULTIVERSION))
    throw int(SE_MULTIVERSION_TABLE);
  std::u16string table, col = db_raster_column_sql(r);
  db_raster_check(db_quote_table_name(s->table_owner, s->table_name, &table));
  int32_t raster_id = db_geor_selected_raster_id(s, r, table, by_row ? row : nullptr);
  std::u16string op = S_pyramid_operation(s, r, v, table, raster_id);
  std::u16string key = u"t." + col + u".rasterid = :raster_id";
  // The block commits its work, but never the caller's user transaction.
  std::u16string block = u"DECLARE gr mdsys.sdo_georaster; BEGIN SELECT " + col +
                         u" INTO gr FROM " + table + u" t WHERE " + key + u" FOR UPDATE; " + op +
                         u" UPDATE " + table + u" t SET " + col + u" = gr WHERE " + key + u" ; " +
                         (db_is_user_trans(s->connection) ? u"" : u"COMMIT; ") + u"END;";
  QelCursor c(s->connection, 0, 1);
  c.prepare(db_geor_w(block));
  c.bind(":raster_id", &raster_id, nullptr);
  c.execute(1, DB_EXEC_NROWS, DB_ORA_NO_DATA);
  if (c.sda->ora_status == DB_ORA_NO_DATA) throw int(SE_RASTER_ID_NOT_FOUND);
}

}  // namespace

extern "C" {

int DB_geor_update_pyramid(DB_StreamRecord *stream, const SE_Registration *registration,
                           const STREAM_ROW *row, const SE_RasterColumnRecord *column,
                           const SE_RasterAttrRecord *value, int32_t by_row) try {
  return db_raster_stream_entry(stream, __func__, [&] {
    S_update_pyramid(stream, registration, row, column, value, by_row != 0);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

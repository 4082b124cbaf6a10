// Raster values kept as database objects: GeoRaster (SDO_GEORASTER with
// its metadata document and pyramids) and ST_Raster (QEL.ST_RASTER). The
// platform has neither object type, so raster columns of these storage
// kinds are refused where they are made (raster_storage.cpp, -114) and
// these operations answer -114 for them; for the native kinds they have
// nothing to do. Native rasters are raster_rows.cpp and raster_tiles.cpp.
#include "db_guard.h"
#include "raster_stream.h"

namespace {

bool S_kind(const DB_StreamRecord *stream, int32_t kind) {
  return stream && stream->raster_storage_kind == kind;
}

// 0 for a stream whose raster column is not of kind, else -114.
// (GeoRaster values: still to come.)
int S_not_for(const DB_StreamRecord *stream, int32_t kind) {
  if (!stream) return SE_INVALID_POINTER;
  return S_kind(stream, kind) ? SE_INVALID_STORAGE_TYPE : SE_SUCCESS;
}

}  // namespace

void db_raster_geor_row_bands(DB_StreamRecord *, int32_t, SE_RasterAttrRecord *, int16_t *) {
  throw int(SE_INVALID_STORAGE_TYPE);
}

void db_raster_geor_define(DB_StreamRecord *, DB_SDA_DEF *, int32_t) {
  throw int(SE_INVALID_STORAGE_TYPE);
}

int db_raster_geor_tile_init(DB_StreamRecord *) { throw int(SE_INVALID_STORAGE_TYPE); }

int db_raster_geor_fetch_tile(DB_StreamRecord *, int32_t, SE_RasterTileRecord *) {
  throw int(SE_INVALID_STORAGE_TYPE);
}

void db_raster_geor_lookup(DB_StreamRecord *, QelCursor &, int32_t *, int32_t *,
                           SE_RasterBandRecord **) {
  throw int(SE_INVALID_STORAGE_TYPE);
}

extern "C" {

int db_bind_geor_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *name) try {
  (void)sda;
  (void)name;
  return S_not_for(stream, DB_RASTER_KIND_GEORASTER);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_geor_prepare_metadata(DB_StreamRecord *stream, const SE_RasterAttrRecord *value) try {
  (void)value;
  return S_not_for(stream, DB_RASTER_KIND_GEORASTER);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_geor_prepare_value(DB_StreamRecord *stream, const SE_RasterAttrRecord *value) try {
  (void)value;
  return S_not_for(stream, DB_RASTER_KIND_GEORASTER);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_init_georaster_array(DB_StreamRecord *stream) try {
  return stream ? SE_INVALID_STORAGE_TYPE : SE_INVALID_POINTER;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_geor_update_pyramid(DB_StreamRecord *stream, const SE_Registration *registration,
                           const STREAM_ROW *row, const SE_RasterColumnRecord *column,
                           const SE_RasterAttrRecord *value, int32_t by_row) try {
  (void)row;
  (void)column;
  (void)by_row;
  if (!stream || !value) return SE_INVALID_POINTER;
  if (registration && registration->registration_id > 0 &&
      (registration->object_flags & DB_REG_MULTIVERSION))
    return SE_MULTIVERSION_TABLE;
  if (value->max_level != 0 && (value->resampling < 1 || value->resampling > 3))
    return SE_INVALID_PARAM_VALUE;
  return SE_INVALID_STORAGE_TYPE;  // no GeoRaster package on this platform
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

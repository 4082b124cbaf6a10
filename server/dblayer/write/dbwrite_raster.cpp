// The raster column of a write stream: found among the written columns
// through the raster subsystem, with the privilege the write needs. A
// native raster column is written as the raster id of the host's raster
// value (dbinsert_bind.cpp); a GeoRaster or ST_Raster column as the object
// the raster subsystem fills for each row, bound once, or (ST_Raster value
// forms 3 and 4) through the type's constructor with pieces bound per row.
// Tiles go through the raster subsystem's tile writes, which the insert
// set-up prepares.
#include "db_raster.h"
#include "qel_status.h"
#include "write_internal.h"

namespace dbwrite {

namespace {
constexpr int32_t kPrivilegeInsert = 8;
constexpr int32_t kPrivilegeUpdate = 4;

bool S_object_kind(const DB_StreamRecord *s) {
  return s->raster_storage_kind == DB_RASTER_KIND_GEORASTER ||
         s->raster_storage_kind == DB_RASTER_KIND_ST_RASTER;
}
}  // namespace

int db_write_raster_init(DB_StreamRecord *s, const SE_WCHAR *table, int32_t n,
                         const SE_WCHAR *const *names, bool insert) {
  SE_WCHAR *tables[] = {const_cast<SE_WCHAR *>(table)};
  int rc = db_raster_column_init(s, n, const_cast<SE_WCHAR **>(names), 1, tables,
                                 insert ? kPrivilegeInsert : kPrivilegeUpdate);
  if (rc != 0) return rc;
  bool st = s->raster_storage_kind == DB_RASTER_KIND_ST_RASTER;
  s->update.raster_value_form =
      st && (s->raster_value_kind == 3 || s->raster_value_kind == 4) ? s->raster_value_kind : 0;
  return 0;
}

bool db_write_raster_pieces(const DB_StreamRecord *s, int32_t col) {
  return col == s->raster_column_index && s->raster_storage_kind == DB_RASTER_KIND_ST_RASTER &&
         (s->update.raster_value_form == 3 || s->update.raster_value_form == 4);
}

bool db_write_raster_object(const DB_StreamRecord *s, int32_t col) {
  return col == s->raster_column_index && S_object_kind(s) && !db_write_raster_pieces(s, col);
}

int db_write_raster_bind(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name) {
  return s->raster_storage_kind == DB_RASTER_KIND_GEORASTER
             ? db_bind_geor_column(s, sda, name)
             : db_bind_st_raster_column(s, sda, name, nullptr);
}

int db_write_raster_value(DB_StreamRecord *s, DB_SDA_DEF *sda, const void *value, bool is_null) {
  const auto *v = static_cast<const SE_RasterAttrRecord *>(value);
  if (s->raster_storage_kind == DB_RASTER_KIND_GEORASTER)
    return db_geor_prepare_value(s, is_null ? nullptr : v);
  return db_st_raster_prepare_metadata(s, v, sda, is_null ? 1 : 0);
}

}  // namespace dbwrite

// The raster column of a write stream: found among the written columns
// through the raster subsystem, with the privilege the write needs. A
// native raster column is written as the raster id of the host's raster
// value (dbinsert_bind.cpp); its tiles go through the raster subsystem's
// tile writes, which the insert set-up prepares.
#include "db_raster.h"
#include "qel_status.h"
#include "write_internal.h"

namespace dbwrite {

namespace {
constexpr int32_t kPrivilegeInsert = 8;
constexpr int32_t kPrivilegeUpdate = 4;
}  // namespace

int db_write_raster_init(DB_StreamRecord *s, const SE_WCHAR *table, int32_t n,
                         const SE_WCHAR *const *names, bool insert) {
  SE_WCHAR *tables[] = {const_cast<SE_WCHAR *>(table)};
  int rc = db_raster_column_init(s, n, const_cast<SE_WCHAR **>(names), 1, tables,
                                 insert ? kPrivilegeInsert : kPrivilegeUpdate);
  if (rc != 0) return rc;
  // GeoRaster and ST_Raster values are objects this platform cannot bind.
  if (s->raster_column_index >= 0 && (s->raster_storage_kind == DB_RASTER_KIND_GEORASTER ||
                                      s->raster_storage_kind == DB_RASTER_KIND_ST_RASTER))
    return SE_INVALID_STORAGE_TYPE;
  return 0;
}

}  // namespace dbwrite

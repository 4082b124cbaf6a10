// Raster column operations whose modules are not built yet: no raster
// column exists, and a stream's raster handle is only its statements. The
// shared XML document writer is xml_writer.cpp.
#include "db_access.h"
#include "db_guard.h"
#include "db_raster.h"
#include "qel_status.h"

extern "C" {

int DB_rastercolumn_get_info_by_id(DB_ConnectionRecord *, void *, int32_t,
                                   SE_RasterColumnRecord *) try {
  return SE_RASTER_COLUMN_NOEXIST;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_free_raster_handle(DB_StreamRecord *stream, int) try {
  if (!stream) return;
  for (DB_SDA_DEF &sda : stream->raster_sda) db_sda_free(&sda);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

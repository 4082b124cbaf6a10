// The storage table names of a raster column: "<owner>.QEL_<kind>_<id>"
// with the owner read from the column's catalogue row (quoted as every
// other splice of it is, through db_raster_object_name), or unqualified when
// the row cannot be read.
#include "db_access.h"
#include "db_guard.h"
#include "db_raster.h"
#include "qel_status.h"
#include "raster_internal.h"

namespace {

void S_raster_name(DB_ConnectionRecord *conn, void *context, int32_t id, const char *prefix,
                   SE_WCHAR *out) {
  if (!out) return;
  out[0] = 0;
  SE_RasterColumnRecord raster{};
  if (conn && DB_rastercolumn_get_info_by_id(conn, context, id, &raster) == 0)
    db_print_name(out, "%U", db_raster_object_name(raster.owner, prefix, id).c_str());
  else
    db_print_name(out, "%s%d", prefix, id);
}

}  // namespace

extern "C" {

void db_make_raster_table_name(DB_ConnectionRecord *c, void *x, int32_t id, SE_WCHAR *o) try {
  S_raster_name(c, x, id, "QEL_RAS_", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_band_table_name(DB_ConnectionRecord *c, void *x, int32_t id, SE_WCHAR *o) try {
  S_raster_name(c, x, id, "QEL_BND_", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_auxiliary_table_name(DB_ConnectionRecord *c, void *x, int32_t id, SE_WCHAR *o) try {
  S_raster_name(c, x, id, "QEL_AUX_", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_block_table_name(DB_ConnectionRecord *c, void *x, int32_t id, SE_WCHAR *o) try {
  S_raster_name(c, x, id, "QEL_BLK_", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_sdo_raster_table_name(DB_ConnectionRecord *c, void *x, int32_t id, SE_WCHAR *o) try {
  S_raster_name(c, x, id, "QEL_RDT_", o);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

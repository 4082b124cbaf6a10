// Operations of the geometry storage subsystem whose modules are not built
// yet (declared in db_geometry.h): ST_GEOMETRY is reported as not installed,
// no column is catalogued and a new stream has no spatial-type fields to
// empty. Each body leaves this file when its module lands.
#include "db_geometry.h"
#include "db_guard.h"
#include "qel_status.h"

extern "C" {

int db_stgeom_get_release(DB_ConnectionRecord *conn) try {
  conn->st_geometry_owner[0] = 0;
  conn->st_geometry_release = 0;
  return SE_TYPE_NOT_INSTALLED;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_get_srid_from_geom_cols(DB_ConnectionRecord *conn, const SE_WCHAR *, const SE_WCHAR *,
                                      const SE_WCHAR *, int32_t *srid, int32_t *properties) try {
  if (!conn || !conn->st_geometry_owner[0]) return -433;
  if (srid) *srid = -999;
  if (properties) *properties = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_get_spix_table_name(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *,
                                  SE_WCHAR *) try {
  return SE_LAYER_NOEXIST;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_init(DB_StreamRecord **) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// No spatial-index fetch path exists yet: nothing to allocate.
int db_stream_spix_buffer_alloc(DB_StreamRecord *stream, int32_t) try {
  return stream ? SE_SUCCESS : SE_INVALID_POINTER;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

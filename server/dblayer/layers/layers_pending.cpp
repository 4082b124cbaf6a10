// Operations of the layers subsystem whose modules are not built yet: the
// largest feature id of a layer (none known: -20), the storage kind read
// from a cached layer's flags, and the XML and raster column caches, which
// hold nothing to release. The layer cache and the LAYERS reader are
// dblayer_cache and dbget_layer; the describe cache is describe_cache.
#include <cstdlib>

#include "db_guard.h"
#include "db_layers.h"
#include "qel_status.h"

extern "C" {

int db_layer_get_storage_type(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                              int32_t *kind) try {
  static const int32_t kOrder[] = {DB_STORAGE_QELBINARY,    DB_STORAGE_ST_GEOMETRY,
                                   DB_STORAGE_QELLOB,       DB_STORAGE_SDO_TOPO_GEOMETRY,
                                   DB_STORAGE_SDO_GEOMETRY, DB_STORAGE_OGCWKB};
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info(conn, context, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  for (int32_t bit : kOrder) {
    if (layer->eflags & bit) {
      *kind = bit;
      return SE_SUCCESS;
    }
  }
  return SE_INVALID_LAYER_STORAGE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_xml_cache_free(DB_ConnectionRecord *) try {
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
void db_rastercolumn_cache_free(DB_ConnectionRecord *) try {
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int DB_layer_get_max_fid(DB_ConnectionRecord *, int32_t, int32_t *max) try {
  if (max) *max = 0;
  return SE_LAYER_NOEXIST;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

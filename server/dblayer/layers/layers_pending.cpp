// Operations of the layers subsystem whose modules are not built yet: the
// largest feature id of a layer (none known: -20), the storage kind read
// from a cached layer's flags, the describe cache as an
// empty table of 200 entries, and the XML and raster column caches, which
// hold nothing to release. The layer cache and the LAYERS reader are
// dblayer_cache and dbget_layer.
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

int db_describe_cache_init(DB_DescribeCache *cache) try {
  cache->entry_count = DB_DESCRIBE_CACHE_ENTRIES;
  cache->used_count = 0;
  cache->tables_cached = 0;
  cache->entries = static_cast<DB_DescribeListRecord **>(
      calloc(DB_DESCRIBE_CACHE_ENTRIES, sizeof(DB_DescribeListRecord *)));
  return cache->entries ? SE_SUCCESS : SE_OUT_OF_MEMORY;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_describe_cache_free(DB_DescribeCache *cache, SE_ERRLOG errlog) try {
  if (!cache) return;
  SES_print_qelerr(errlog, 1, "\nDescribe Cache...\n");
  SES_print_qelerr(errlog, 1, "Cache size %d, selects cached %d\n", cache->entry_count,
                   cache->used_count);
  free(cache->entries);
  cache->entries = nullptr;
  cache->used_count = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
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

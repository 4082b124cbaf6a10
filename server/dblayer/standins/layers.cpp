// Stand-ins for the layers subsystem's operations (layers/db_layers.h)
// until layers/ is built: no layer exists, and the metadata caches are empty
// records that are set up and released. The build drops this file as soon
// as layers/ has its own CMakeLists.txt; the subsystem must then define each
// operation (a missing or doubled one is a link error).
#include <cstdlib>

#include "db_guard.h"
#include "db_layers.h"
#include "qel_status.h"

extern "C" {

int DB_layer_get_info(DB_ConnectionRecord *, void *, int32_t, SE_LayerRecord **) try {
  return SE_LAYER_NOEXIST;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_layer_get_info_by_table_name(DB_ConnectionRecord *, void *, const SE_WCHAR *,
                                    const SE_WCHAR *, const SE_WCHAR *, SE_LayerRecord **) try {
  return SE_LAYER_NOEXIST;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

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

void db_free_layers_cache(DB_ConnectionRecord *) try {} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
void db_xml_cache_free(DB_ConnectionRecord *) try {} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
void db_rastercolumn_cache_free(DB_ConnectionRecord *) try {} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_layers_cache_create(DB_ConnectionRecord *, int32_t) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_layer_get_max_fid(DB_ConnectionRecord *, int32_t, int32_t *max) try {
  if (max) *max = 0;
  return SE_LAYER_NOEXIST;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

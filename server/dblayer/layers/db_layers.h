/* db_layers.h -- the operations of the layers subsystem (layers and their
 * metadata caches) that other subsystems call. Until the subsystem is built
 * their bodies are stand-ins in standins/layers.cpp, which the build drops
 * once layers/ has its own CMakeLists.txt.
 */
#ifndef DB_LAYERS_H
#define DB_LAYERS_H

#include "db_connection.h"
#include "db_host_records.h"
#include "qel_log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 with *out set to the connection's cached record of the layer, or a
 * non-zero status (layer not found, database failure) with *out not set.
 * context: the caller's stream or state context, or null. */
int DB_layer_get_info(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                      SE_LayerRecord **out);
/* 0 with *out the layers cache's record of the table's layer (owned by the
 * cache), or non-zero when there is none. stream: the caller's or null;
 * column null: the table's layer. */
int DB_layer_get_info_by_table_name(DB_ConnectionRecord *conn, void *stream,
                                    const SE_WCHAR *table, const SE_WCHAR *column,
                                    const SE_WCHAR *default_owner, SE_LayerRecord **out);
/* The first storage bit of the layer's flags; 0, -196 or the lookup's status. */
int db_layer_get_storage_type(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                              int32_t *kind);

/* The describe cache inside the connection record: 200 entries; 0 or -12. */
int db_describe_cache_init(DB_DescribeCache *cache);
/* Logs the cache's statistics at level 1, then frees every entry. */
void db_describe_cache_free(DB_DescribeCache *cache, SE_ERRLOG errlog);

/* The per-connection caches: layers, XML columns, raster columns. */
void db_free_layers_cache(DB_ConnectionRecord *conn);
void db_xml_cache_free(DB_ConnectionRecord *conn);
void db_rastercolumn_cache_free(DB_ConnectionRecord *conn);

/* Creates the connection's layer cache with room for size layers; 0 or a
 * status. */
int db_layers_cache_create(DB_ConnectionRecord *conn, int32_t size);

/* The largest feature id in use in a layer; 0 or a status. */
int DB_layer_get_max_fid(DB_ConnectionRecord *conn, int32_t layer_id, int32_t *max);

#ifdef __cplusplus
}
#endif

#endif /* DB_LAYERS_H */

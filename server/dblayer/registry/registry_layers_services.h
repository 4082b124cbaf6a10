/* registry_layers_services.h -- the layers' services to the table registry.
 *
 * Filled when the library is loaded by layers/registry_services.cpp, each
 * entry with the operation its comment names (db_layers.h). Called across
 * registry/ (grep db_registry_layers_services: the table DDL, copies,
 * views, grants, statistics, index rebuilds, column registry and
 * migrations); the record in use is kept by registry/layers_services.cpp.
 * Reached by other subsystems through db_registry.h, which includes it. */
#ifndef REGISTRY_LAYERS_SERVICES_H
#define REGISTRY_LAYERS_SERVICES_H

#include <stdint.h>

#include "db_column.h"
#include "db_connection.h"
#include "db_dbtune.h"
#include "db_host_records.h"
#include "db_stream.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The registry operations that need a layer (its record from the layer
 * cache, its grants, writes of its LAYERS row, its load mode, whether its
 * storage migration failed), the describe cache or the privileges of the
 * loaded layer list reach them
 * through this record, which the layers subsystem fills when the library
 * is loaded; until then each entry answers -1 and does nothing. Each entry
 * does what the layers operation beside it does (db_layers.h). */
typedef struct DB_RegistryLayersServices {
  /* DB_layer_get_info, DB_layer_get_info_by_table_name,
   * db_layer_get_info_by_stored_name */
  int (*layer_by_id)(DB_ConnectionRecord *conn, void *stream, int32_t layer_id,
                     SE_LayerRecord **out);
  int (*layer_by_table)(DB_ConnectionRecord *conn, void *stream, const SE_WCHAR *table,
                        const SE_WCHAR *column, const SE_WCHAR *default_owner,
                        SE_LayerRecord **out);
  int (*layer_by_stored_name)(DB_ConnectionRecord *conn, void *stream, const SE_WCHAR *owner,
                              const SE_WCHAR *table, const SE_WCHAR *column, SE_LayerRecord **out);
  /* db_layer_cache_keep */
  void (*cache_keep)(DB_ConnectionRecord *conn, const SE_LayerRecord *written, int32_t parts);
  /* db_is_table_cached */
  int (*table_cached)(DB_ConnectionRecord *conn, const SE_WCHAR *database, const SE_WCHAR *owner,
                      const SE_WCHAR *table, const SE_WCHAR *column);
  /* The mask the loaded layer list holds for owner.table (a name F<n> is
   * the feature table of layer n): 1 with *mask when a listed layer is
   * the table, else 0 (also with no list loaded). */
  int (*listed_privileges)(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                           int32_t *mask);
  /* DB_layer_grant_access, db_layer_revoke_access */
  int (*grant_access)(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t mask,
                      int32_t with_grant, const SE_WCHAR *grantee);
  int (*revoke_access)(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t mask,
                       const SE_WCHAR *grantee, int32_t held);
  /* DB_sp_layers_def_update, db_update_layer_grids */
  int (*def_update)(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
  int (*update_grids)(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
  /* DB_layer_set_load_only_mode, DB_layer_set_normal_io_mode */
  int (*load_only_mode)(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                        const SE_Registration *reg);
  int (*normal_io_mode)(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                        const SE_Registration *reg);
  /* db_enable_mdsys_spatial_type_index */
  int (*sdo_index)(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                   const SE_Registration *reg, DBTUNE_KEYWORD_INFO *kw, int32_t build,
                   int32_t release);
  /* db_is_storage_migration_failed */
  int (*migration_failed)(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column);
  /* db_describe_cache_remove_reg_id */
  void (*describe_forget)(DB_DescribeCache *cache, int32_t reg_id);
  /* db_desc_cache_add_select, db_desc_cache_select_types */
  int (*described_columns)(struct DB_StreamRecord *stream, const SE_WCHAR *table, int16_t count,
                           const SE_WCHAR *const *names, SE_COLUMN_DEFW **defs,
                           SE_LayerRecord ***layers);
  int (*described_types)(struct DB_StreamRecord *stream, const SE_WCHAR *table, int16_t count,
                         const SE_WCHAR *const *names, int32_t *types);
} DB_RegistryLayersServices;
/* Puts the record in use: the layers', every entry filled, living as long
 * as the library. 1; null puts back the unfilled record and gives 0. */
int db_registry_set_layers_services(const DB_RegistryLayersServices *services);
/* The record in use (never null). */
const DB_RegistryLayersServices *db_registry_layers_services(void);

#ifdef __cplusplus
}
#endif

#endif /* REGISTRY_LAYERS_SERVICES_H */

// The record of the layers' services to the registry (registry_layers_services.h): each
// entry answers a failure until the layers subsystem fills it when the
// library is loaded; and the look-up of a table's layer by its stored names.
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_registry.h"
#include "qel_status.h"
#include "registry_internal.h"

namespace {

int S_no_layer_by_id(DB_ConnectionRecord *, void *, int32_t, SE_LayerRecord **) {
  return SE_FAILURE;
}
int S_no_layer_by_table(DB_ConnectionRecord *, void *, const SE_WCHAR *, const SE_WCHAR *,
                        const SE_WCHAR *, SE_LayerRecord **) {
  return SE_FAILURE;
}
void S_no_cache_keep(DB_ConnectionRecord *, const SE_LayerRecord *, int32_t) {}
int S_no_table_cached(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *, const SE_WCHAR *,
                      const SE_WCHAR *) {
  return SE_FAILURE;
}
int S_no_listed_privileges(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *, int32_t *) {
  return SE_FAILURE;
}
int S_no_grant(DB_ConnectionRecord *, const SE_LayerRecord *, int32_t, int32_t, const SE_WCHAR *) {
  return SE_FAILURE;
}
int S_no_revoke(DB_ConnectionRecord *, const SE_LayerRecord *, int32_t, const SE_WCHAR *, int32_t) {
  return SE_FAILURE;
}
int S_no_layer_write(DB_ConnectionRecord *, SE_LayerRecord *) { return SE_FAILURE; }
int S_no_layer_change(DB_ConnectionRecord *, const SE_LayerRecord *) { return SE_FAILURE; }
int S_no_mode(DB_ConnectionRecord *, const SE_LayerRecord *, const SE_Registration *) {
  return SE_FAILURE;
}
int S_no_sdo_index(DB_ConnectionRecord *, const SE_LayerRecord *, const SE_Registration *,
                   DBTUNE_KEYWORD_INFO *, int32_t, int32_t) {
  return SE_FAILURE;
}
int S_no_migration_failed(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *) {
  return SE_FAILURE;
}
void S_no_describe_forget(DB_DescribeCache *, int32_t) {}
int S_no_described_columns(DB_StreamRecord *, const SE_WCHAR *, int16_t, const SE_WCHAR *const *,
                           SE_COLUMN_DEFW **, SE_LayerRecord ***) {
  return SE_FAILURE;
}
int S_no_described_types(DB_StreamRecord *, const SE_WCHAR *, int16_t, const SE_WCHAR *const *,
                         int32_t *) {
  return SE_FAILURE;
}

const DB_RegistryLayersServices kUnfilled = {S_no_layer_by_id,
                                             S_no_layer_by_table,
                                             S_no_cache_keep,
                                             S_no_table_cached,
                                             S_no_listed_privileges,
                                             S_no_grant,
                                             S_no_revoke,
                                             S_no_layer_write,
                                             S_no_layer_change,
                                             S_no_mode,
                                             S_no_mode,
                                             S_no_sdo_index,
                                             S_no_migration_failed,
                                             S_no_describe_forget,
                                             S_no_described_columns,
                                             S_no_described_types};
const DB_RegistryLayersServices *g_services = &kUnfilled;

}  // namespace

extern "C" int db_registry_set_layers_services(const DB_RegistryLayersServices *services) try {
  g_services = services ? services : &kUnfilled;
  return services ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" const DB_RegistryLayersServices *db_registry_layers_services(void) { return g_services; }

int db_registry_layer_of_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                               const SE_WCHAR *table, const SE_WCHAR *column,
                               SE_LayerRecord **out) {
  if (!conn || !owner || !table || !out) return SE_INVALID_POINTER;
  *out = nullptr;
  std::vector<int32_t> ids;
  int rc = db_registry_select_ints(
      conn,
      u"SELECT layer_id FROM " + db_sql_identifier(conn->schema_owner) +
          u".LAYERS WHERE owner = :object_owner AND table_name = :object_name ORDER BY layer_id",
      owner, table, &ids);
  if (rc > 0) return SE_DB_IO_ERROR;  // the Oracle error is recorded
  if (rc != SE_SUCCESS) return rc;
  for (int32_t id : ids) {
    SE_LayerRecord *layer = nullptr;
    if ((rc = g_services->layer_by_id(conn, nullptr, id, &layer)) != SE_SUCCESS) return rc;
    if (!column || !column[0] || db_compare_names(conn, column, layer->spatial_column) == 0) {
      *out = layer;
      return SE_SUCCESS;
    }
  }
  return SE_LAYER_NOEXIST;
}

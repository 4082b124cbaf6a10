// The record of the layers' services to the registry (registry_layers_services.h): each
// entry answers a failure until the layers subsystem fills it when the
// library is loaded.
#include "db_guard.h"
#include "db_registry.h"
#include "qel_status.h"

namespace {

// Like the other functions up to kUnfilled that return a status, this one leaves its output
// arguments untouched. A caller has to test the status before it reads the layer pointer, which
// still holds whatever it held before the call.
int S_no_layer_by_id(DB_ConnectionRecord *, void *, int32_t, SE_LayerRecord **) {
  return SE_FAILURE;
}
int S_no_layer_by_table(DB_ConnectionRecord *, void *, const SE_WCHAR *, const SE_WCHAR *,
                        const SE_WCHAR *, SE_LayerRecord **) {
  return SE_FAILURE;
}
// With no status to return, the call simply does nothing, so a caller cannot tell that nothing was
// kept.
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
// db_table_describe_by_column_names takes this failure as "no cached answer" and describes the
// SELECT on the server instead, so LOB columns are still found while the record is unfilled.
int S_no_described_types(DB_StreamRecord *, const SE_WCHAR *, int16_t, const SE_WCHAR *const *,
                         int32_t *) {
  return SE_FAILURE;
}

// The entries are matched by position, so their order must follow the declaration of
// DB_RegistryLayersServices. S_no_layer_by_table and S_no_mode each fill two neighbouring slots of
// one signature, where the compiler would not notice a swap.
const DB_RegistryLayersServices kUnfilled = {S_no_layer_by_id,
                                             S_no_layer_by_table,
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
// Never null: it starts at kUnfilled and the setter turns a null into kUnfilled, so callers may go
// through it without a test. Both objects are constant-initialized and therefore usable before
// dynamic initializers run.
const DB_RegistryLayersServices *g_services = &kUnfilled;

}  // namespace

// Only the pointer is kept, so the caller's record must stay alive and in place while it is
// installed. Passing null puts the failing entries back and returns 0; a real record returns 1.
extern "C" int db_registry_set_layers_services(const DB_RegistryLayersServices *services) try {
  g_services = services ? services : &kUnfilled;
  return services ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" const DB_RegistryLayersServices *db_registry_layers_services(void) { return g_services; }

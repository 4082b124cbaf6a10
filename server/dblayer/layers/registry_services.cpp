// The layers' services to the table registry: the record
// registry/registry_layers_services.h describes, filled with this subsystem's
// operations when the library is loaded.
#include "db_layers.h"
#include "db_registry.h"
#include "layers_internal.h"

namespace {

const DB_RegistryLayersServices kServices = {
    DB_layer_get_info,
    DB_layer_get_info_by_table_name,
    db_layer_get_info_by_stored_name,
    db_layer_cache_keep,
    db_is_table_cached,
    db_layer_list_table_privileges,
    DB_layer_grant_access,
    db_layer_revoke_access,
    DB_sp_layers_def_update,
    db_update_layer_grids,
    DB_layer_set_load_only_mode,
    DB_layer_set_normal_io_mode,
    db_enable_mdsys_spatial_type_index,
    db_is_storage_migration_failed,
    db_describe_cache_remove_reg_id,
    db_desc_cache_add_select,
    db_desc_cache_select_types,
};
[[maybe_unused]] const int kServicesFilled = db_registry_set_layers_services(&kServices);

}  // namespace

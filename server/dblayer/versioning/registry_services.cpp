// Versioning's services to the table registry: the record
// registry/registry_versioning_services.h describes, filled with this
// subsystem's operations when the library is loaded.
#include "db_registry.h"
#include "db_versioning.h"

namespace {

int S_state_select_clause(DB_ConnectionRecord *conn, DB_StateSelect *select,
                          const SE_WCHAR *table_name, const SE_WCHAR *default_owner,
                          SE_WCHAR **text) {
  return db_make_state_select_clause(conn, nullptr, select, nullptr, table_name, default_owner, 0,
                                     0, text, 0, nullptr);
}

const DB_RegistryVersioningServices kServices = {
    DB_registered_table_create_imv_view, DB_registered_table_delete_imv_view,
    db_make_rowid_or_uuid_update_block,  DB_version_get_by_name,
    db_state_select_one_table,           S_state_select_clause,
};
[[maybe_unused]] const int kServicesFilled = db_registry_set_versioning_services(&kServices);

}  // namespace

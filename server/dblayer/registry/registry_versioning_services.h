/* registry_versioning_services.h -- versioning's services to the table registry.
 *
 * Filled when the library is loaded by versioning/registry_services.cpp,
 * each entry with the operation its comment names (db_versioning.h).
 * Called by registry/registered_tables.cpp and layer_stats.cpp; the record
 * in use is kept by registry/versioning_services.cpp.
 * Reached by other subsystems through db_registry.h, which includes it. */
#ifndef REGISTRY_VERSIONING_SERVICES_H
#define REGISTRY_VERSIONING_SERVICES_H

#include <stdint.h>

#include "db_column.h"
#include "db_connection.h"
#include "db_host_records.h"
#include "db_state_records.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The few registry operations that need versioning's work (a column added
 * to a multiversioned table, the row-id and UUID fills, a layer analysed as
 * a version sees it) reach it through this record, which versioning fills
 * when the library is loaded; until then each entry answers -1 and does
 * nothing. Each entry does what the versioning operation beside it does
 * (db_versioning.h). */
typedef struct DB_RegistryVersioningServices {
  /* DB_registered_table_create_imv_view, DB_registered_table_delete_imv_view */
  int (*create_imv_view)(DB_ConnectionRecord *conn, const SE_Registration *reg);
  int (*delete_imv_view)(DB_ConnectionRecord *conn, const SE_Registration *reg);
  /* db_make_rowid_or_uuid_update_block */
  int (*fill_block)(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t interval,
                    int size, const SE_COLUMN_DEFW *uuid_column, int table_kind, SE_WCHAR **text);
  /* DB_version_get_by_name */
  int (*version_by_name)(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                         SE_VersionRecord *rec);
  /* db_state_select_one_table */
  int (*one_table_select)(DB_ConnectionRecord *conn, int64_t state_id, int bind,
                          DB_StateSelectTable *table, DB_StateSelect *select, SE_WCHAR **lineage);
  /* db_make_state_select_clause without a stream or spatial record: the
   * clause of the selection's first table into *text (free()) */
  int (*state_select_clause)(DB_ConnectionRecord *conn, DB_StateSelect *select,
                             const SE_WCHAR *table_name, const SE_WCHAR *default_owner,
                             SE_WCHAR **text);
} DB_RegistryVersioningServices;
/* Puts the record in use: versioning's, every entry filled, living as long
 * as the library. 1; null puts back the unfilled record and gives 0. */
int db_registry_set_versioning_services(const DB_RegistryVersioningServices *services);
/* The record in use (never null). */
const DB_RegistryVersioningServices *db_registry_versioning_services(void);

#ifdef __cplusplus
}
#endif

#endif /* REGISTRY_VERSIONING_SERVICES_H */

/* db_system_tables.h -- the repository's system tables: creators, probes
 * and upgrades of the catalogue, versioning, column-registry, XML and
 * instances tables, in the order the installer makes them.
 *
 * Creators take the system-table storage configuration (null, or a format
 * below 100: the fixed clauses) and return 0 or the host status of the
 * first failing statement (-62 when the name is in use). Probes return 0
 * when the table is current, -37 when it is missing, -38 when a column is
 * missing, or the status their entry names. Names are those of the
 * connection's schema owner. The SERVER_CONFIG, DBTUNE and VERSION tables
 * are in db_config.h.
 */
#ifndef DB_SYSTEM_TABLES_H
#define DB_SYSTEM_TABLES_H

#include <stdint.h>

#include "db_connection.h"
#include "db_dbtune.h"
#include "qel_log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Catalogue tables ------------------------------------------------------- */

int DB_instance_spatial_ref_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Probes description, object_flags, xycluster_tol; a missing one sets its
 * upgrade flag (-38 then). */
int DB_instance_spatial_ref_table_exists(DB_ConnectionRecord *conn);
/* Adds the flagged columns; always 0. */
int DB_instance_spatial_ref_table_upgrade(DB_ConnectionRecord *conn);
int DB_instance_geocol_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DB_instance_geocol_table_exists(DB_ConnectionRecord *conn);
int DB_instance_layers_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* 0; -78 no LAYERS; -38; -341 when an upgrade is needed (flags set); -1.
 * A missing base_layer_id is added on the way. */
int DB_instance_layers_table_exists(DB_ConnectionRecord *conn);
/* Adds the flagged z/m extent columns (filled for binary feature tables)
 * and secondary_srid; the first failure keeps its flag. */
int DB_instance_layers_upgrade_columns(DB_ConnectionRecord *conn);
int DB_instance_layers_table_upgrade(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* METADATA, 32 or (configured) 160 characters of object_name. */
int DB_instance_metadata_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Probe; an older QELMETADATA is moved into a new METADATA. */
int DB_instance_metadata_table_exists(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DB_instance_rascol_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Probe; a missing srid column is added (the ALTER's Oracle status). */
int DB_instance_rascol_table_exists(DB_ConnectionRecord *conn);
int DB_instance_raster_tables_upgrade(void);
int DB_instance_rascol_constraint_upgrade(void);
/* TABLE_REGISTRY and its OWNER_MVV_IX index. */
int DB_instance_registry_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Probe; a missing imv_view_name is added (the ALTER's Oracle status). */
int DB_instance_registry_table_exists(DB_ConnectionRecord *conn);
int DB_instance_qellocators_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Probe; an older QELLOCATORS is moved into a new LOCATORS. */
int DB_instance_qellocators_table_exists(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* The log-file pool table (an existing one is accepted), granted and sized. */
int DB_instance_logfile_pool_tables_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config, int32_t pool_size);
int DB_instance_logfile_pool_tables_exist(DB_ConnectionRecord *conn, int32_t pool_size);
/* Whether the shared-state table process_information exists. */
int DB_instance_has_dbs_tables(DB_ConnectionRecord *conn);
int DB_instance_csys_table_exists(DB_ConnectionRecord *conn);
int DB_instance_csys_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* The set-up message naming a missing system table or package. */
void S_print_setup_err(const char *name, SE_ERRLOG errlog);
void S_print_setup_errW(const SE_WCHAR *name, SE_ERRLOG errlog);

#ifdef __cplusplus
}
#endif

#endif /* DB_SYSTEM_TABLES_H */

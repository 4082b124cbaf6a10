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
int DB_instance_logfile_pool_tables_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config,
                                           int32_t pool_size);
int DB_instance_logfile_pool_tables_exist(DB_ConnectionRecord *conn, int32_t pool_size);
/* Whether the shared-state table process_information exists. */
int DB_instance_has_dbs_tables(DB_ConnectionRecord *conn);
int DB_instance_csys_table_exists(DB_ConnectionRecord *conn);
int DB_instance_csys_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* ---- Column registry and XML catalogue -------------------------------------------- */

/* COLUMN_REGISTRY, filled with the columns of every registered table; all
 * or nothing (-37 for a registered table that cannot be described). */
int DB_instance_column_registry_table_create(DB_ConnectionRecord *conn,
                                             const SYS_TAB_CONFIG *config);
int DB_instance_column_registry_table_exists(DB_ConnectionRecord *conn);
int DB_instance_column_registry_table_upgrade(DB_ConnectionRecord *conn);
/* QEL_XML_INDEXES, QEL_XML_INDEX_TAGS, QEL_XML_COLUMNS, their sequences,
 * tag indexes and grants; existing tables are kept and completed. */
int DB_instance_xml_tables_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Probe of the XML catalogue (-37 also for an older tags layout); a
 * missing xflags column is added. */
int DB_instance_xmltags_table_exists(DB_ConnectionRecord *conn);

/* ---- Versioning tables ------------------------------------------------------------ */

/* VERSIONS with the DEFAULT version (version 1, state 0). */
int DB_instance_versions_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Probe; a table with 32-wide names is rebuilt, one without version ids
 * gets them. 0, -37, or the first failing step's status. */
int DB_instance_versions_table_exists(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* STATES with the base state 0 and, when missing, state_id_generator_nc. */
int DB_instance_states_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Probe; relaxes an old lineage_length, makes a missing state-id sequence
 * (-37 for a user other than the administrator). */
int DB_instance_states_table_exists(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* MAX(state_id): 0 (0 for none), -37, -51. */
int DB_instance_get_max_state_id(DB_ConnectionRecord *conn, int64_t *id);
/* 0 when STATES has STATES_CUK or the older STATES_UK, else -64. */
int DB_instance_states_constraint_exists(DB_ConnectionRecord *conn);
int DB_instance_states_constraint_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Drops the older lineage and lineage_length columns. */
int DB_instance_states_table_upgrade(DB_ConnectionRecord *conn);
/* MVTABLES_MODIFIED and its unique index. */
int DB_instance_modified_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DB_instance_modified_table_exists(DB_ConnectionRecord *conn);
/* Drops the older foreign keys; always 0. */
int DB_instance_modified_table_upgrade(DB_ConnectionRecord *conn);
int DB_instance_modified_table_grant(DB_ConnectionRecord *conn);
/* Optimizer statistics of "[owner.]table", else of STATE_LINEAGES; 0. */
int DB_instance_update_system_table_stats(DB_ConnectionRecord *conn, const SE_WCHAR *table);
/* STATE_LINEAGES computed from the state tree (rebuild: the existing table
 * is replaced, and restored on failure; table_only: no rows but the base
 * row). 0 or a status. */
int DB_instance_lineages_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config,
                                      int rebuild, int table_only, int ignored);
/* Repairs the base row (0, 0) and the lineage_id index; -37 without table. */
int DB_instance_lineages_table_exists(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Rebuilds an index-organized STATE_LINEAGES as a heap table; 0 when it is
 * none. */
int DB_instance_lineages_convert_iot_table(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);

/* ---- Compress log --------------------------------------------------------------------- */

/* The host's record of one compression, marker "ScP". */
typedef struct SE_CompressLogInfo {
  char marker[4];
  int64_t qel_id;
  int64_t server_id;
  int32_t direct_connect;
  int64_t start_time; /* seconds since the epoch, local time */
  int64_t start_state_count;
  int64_t end_time;
  int64_t end_state_count;
  SE_WCHAR status[20];
} SE_CompressLogInfo;

/* Opens this connection's COMPRESS_LOG row ("IN PROGRESS"; the table is
 * made when missing). 0; -51 with the error; the host callback's status. */
int DB_instance_compress_log_start(DB_ConnectionRecord *conn, int32_t direct);
/* Closes the open row with the host's status text (bound). -14 without an
 * open row; the extended error is left as it was. */
int DB_instance_compress_log_finish(DB_ConnectionRecord *conn, const char *status);
/* The last successful (which 1) or last (2) compression; -1018 when there
 * is none, -51. */
int DB_instance_compress_log_get_info(DB_ConnectionRecord *conn, int32_t which,
                                      SE_CompressLogInfo *info);

/* ---- Instances (master schema QEL) ------------------------------------------------ */

/* 0 when QEL.INSTANCES is current (time_last_modified is added when
 * missing); the probe's status otherwise. */
int DB_instance_instances_table_exists(DB_ConnectionRecord *conn);
/* INSTANCES (an existing one is kept), INSTANCE_ID_GENERATOR and grants. */
int DB_instance_instances_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* schema_owner := the upper-cased name, "QEL" for none; 0. */
int DB_instance_set_schema_name(DB_ConnectionRecord *conn, const SE_WCHAR *name);
int DB_instance_get_schema_name(DB_ConnectionRecord *conn, SE_WCHAR *name);
/* 0 when no instance has the name, -417 when one has, else a failure. */
int DB_check_user_schema(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* Registers the schema owner as an instance through instances_util (id 0
 * for QEL, else from QEL.INSTANCE_ID_GENERATOR). 0; -561 when the owner has
 * registered tables in other instances; the package's status. */
int DB_sp_instances_def_insert(DB_ConnectionRecord *conn, void *unused);
int DB_sp_instances_def_delete(DB_ConnectionRecord *conn, int32_t instance_id);
/* Rows of QEL.INSTANCES. 0 or the count's failure. */
int DB_instance_get_instances_count(DB_ConnectionRecord *conn, int32_t *count);
/* The instance names, upper case, each allocated (the caller frees them and
 * the array). 0, -12, -51. */
int db_instance_get_instance_name_list(DB_ConnectionRecord *conn, int32_t *count, SE_WCHAR ***list);
/* 1 when an instance named like the schema owner exists (another one), else 0. */
int DB_instance_instancename_exists(DB_ConnectionRecord *conn);
int DB_instance_dependent_instances_exist(DB_ConnectionRecord *conn);
/* Adds to *count the tables the schema owner registered in other instances. */
int DB_instance_hasregdata_inother_instances(DB_ConnectionRecord *conn, int32_t *count);
/* Whether the session user may use the instance: 0, -559, -560, -51. */
int db_instance_check_user(DB_ConnectionRecord *conn);
/* Live connections of all instances (their process-information rows). */
int DB_instance_has_connections(DB_ConnectionRecord *conn, int32_t *count);
/* The number collection type QELNUMTAB: create (0 or the database code),
 * exists (0, -1015). */
int DB_instance_system_multiset_create(DB_ConnectionRecord *conn);
int DB_instance_system_multiset_exists(DB_ConnectionRecord *conn);
DB_ConnectionRecord *DB_instance_set_property(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                              const SE_WCHAR *value);
/* A fresh database time; -409 when the connection is lost, -51. */
int DB_instance_test_server(DB_ConnectionRecord *conn);
int DB_instance_layer_stats_table_upgrade(DB_ConnectionRecord *conn);
int DB_roz_tab_schema_upgrade(DB_ConnectionRecord *conn);
int DB_instance_geocol_view_create(DB_ConnectionRecord *conn);
int DB_instance_is_read_only(DB_ConnectionRecord *conn);
/* Not supported: -83. */
int DB_instance_get_current_isolation_level(DB_ConnectionRecord *conn, int32_t *level);
int DB_instance_set_isolation_level(DB_ConnectionRecord *conn, int32_t level);
int DB_instance_is_isolation_allowed(DB_ConnectionRecord *conn, int32_t level);

/* Reads the schema's registered tables into a fresh registry set at the
 * head of the connection's list (one set per schema). 0, -12, -37, -51;
 * -66 for a schema that is no identifier. */
int DB_instance_registry_load(DB_ConnectionRecord *conn, const SE_WCHAR *schema);
/* Forgets the schema's registry set and, unless QELNOFLAGGING is set,
 * stamps the instance changed now. 0 or the stamp's status. */
int DB_instance_tlm_touch(DB_ConnectionRecord *conn, const SE_WCHAR *schema);
/* With QELNOFLAGGING: the current time (non-zero: do not trust the sets).
 * Otherwise refreshes the changed instances' sets at most every TLMINTERVAL
 * seconds; 0. */
int DB_instance_time_last_modified_refresh(DB_ConnectionRecord *conn);

/* ---- Administration ------------------------------------------------------------------ */

/* 2 in *level when the session holds DBA, or SELECT_CATALOG_ROLE with
 * ALTER SYSTEM; else 0. 0 or -51. */
int DB_connection_user_has_terminate_priv(DB_ConnectionRecord *conn, const SE_WCHAR *user,
                                          int32_t *level);
/* Kills the database sessions of connection qel_id of this instance (and
 * of its process family) and removes its process-information rows. 0;
 * -88 repository below release 100000; -25 when the session may not
 * terminate sessions or qel_id is no connection of this instance; -51. */
int DB_connection_terminate_process(DB_ConnectionRecord *conn, int32_t qel_id, int32_t unused);
/* Whether the session may use DBMS_SQL and DBMS_LOCK as storage migration
 * needs them (the administrator: granted directly, as a definer-rights
 * procedure requires). 0, -25, -51. */
int db_check_migration_privileges(DB_ConnectionRecord *conn);
/* Adds the ST_GEOMETRY-family columns the session sees to *count. */
int db_has_stgeometry_columns(DB_ConnectionRecord *conn, int32_t *count);
int DB_instance_archives_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DB_instance_archives_table_exists(DB_ConnectionRecord *conn);
int DB_instance_layer_stats_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DB_instance_layer_stats_table_exists(DB_ConnectionRecord *conn);

/* ---- Registry index upgrades --------------------------------------------------------- */

/* *flag 1 when a repository schema lacks OWNER_MVV_IX (only on the default
 * repository owner's connection; else 0 at once). 0, the list's status, or
 * the Oracle error of a failed probe (also in xerr.status). */
int db_registry_indexes_need_upgrade(DB_ConnectionRecord *conn, int32_t *flag);
/* Creates OWNER_MVV_IX wherever it is missing (same conditions). */
int db_upgrade_registry_indexes(DB_ConnectionRecord *conn);
/* Pairs the GlobalID column with the row-id column on multiversioned
 * tables that have the older UUID_<id> index, and on their adds tables. */
int db_upgrade_globalid_index(DB_ConnectionRecord *conn);

/* The set-up message naming a missing system table or package. */
void S_print_setup_err(const char *name, SE_ERRLOG errlog);
void S_print_setup_errW(const SE_WCHAR *name, SE_ERRLOG errlog);

#ifdef __cplusplus
}
#endif

#endif /* DB_SYSTEM_TABLES_H */

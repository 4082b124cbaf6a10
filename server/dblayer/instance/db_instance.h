/* db_instance.h -- opening and closing a connection to one repository
 * instance, and the connection-wide operations other subsystems and the
 * host call: the extended error, the session and administrator users, the
 * instance lock, the repository release and the table probe.
 *
 * Statuses: 0 success, negative host statuses (qel_status.h). Texts are
 * UTF-16 unless said. Every operation that reports through the connection
 * clears its extended error first.
 */
#ifndef DB_INSTANCE_H
#define DB_INSTANCE_H

#include <stdint.h>

#include "connection_slots.h"
#include "db_connection.h"
#include "db_dbtune.h"
#include "db_stream.h"
#include "instance_layers_services.h"
#include "qel_bitmap.h"
#include "qel_log.h"
#include "qel_types.h"
#include "shared_state_services.h"

#define DB_RELEASE_DESCRIPTION_UNITS 96

/* The repository release as the VERSION table holds it. */
typedef struct SE_ReleaseRecord {
  int32_t major;
  int32_t minor;
  int32_t bugfix;
  SE_WCHAR description[DB_RELEASE_DESCRIPTION_UNITS];
  int32_t release;
  int32_t server_release_low;
} SE_ReleaseRecord;

/* One row of the INSTANCES table as the instance scan hands it out. */
typedef struct SE_InstanceRecord {
  char marker[4]; /* "InS" */
  int32_t instance_id;
  SE_WCHAR name[33];
  SE_WCHAR owner[33];
  SE_WCHAR database[33];
  int64_t creation_time; /* seconds since the epoch */
  int32_t status;
} SE_InstanceRecord;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Opening and closing ------------------------------------------------- */

/* Opens the instance named `instance` (its schema; "QEL" is the main
 * instance) as `user` with `password` ("pw[^ ^new][@connect][ as sysdba]").
 * `database` is a name optionally followed by ";" and an NLS_LANG value;
 * `host` points to the host's configuration block (copied); single_threaded
 * 0 is the normal threaded use; errlog is kept in the record (may be null).
 *
 * *out receives the record as soon as it is allocated and keeps it on every
 * failure after that: the caller reads DB_instance_get_xerr and then calls
 * DB_instance_close. Results: 0; -1020 (opened, password about to expire:
 * xerr status -1020 and dbms_error the days left); -12 (nothing allocated);
 * -9 bad user or password, -409 database unreachable, -563 password expired,
 * -51 other log-on failures (Oracle error in xerr); -456 connect string too
 * long (nothing recorded); -416 / -434 no LAYERS table in the instance
 * schema while QEL has / has not got one; -66 an instance name that is not
 * a plain identifier; the status of the first failed later step. */
int DB_instance_open(void *reserved, const SE_WCHAR *instance, const SE_WCHAR *database,
                     const SE_WCHAR *user, const SE_WCHAR *password, const DB_HostBlock *host,
                     int single_threaded, DB_ConnectionRecord **out, SE_ERRLOG errlog);
/* As DB_instance_open on the database "qel", threaded, logging on as
 * admin_user (the schema user when admin_user is empty), and marks the
 * record as opened by an administrator. A bad password gives -93. */
int DB_instance_open_as_dba(void *reserved, const SE_WCHAR *schema_user, const SE_WCHAR *admin_user,
                            const SE_WCHAR *password, const DB_HostBlock *host,
                            DB_ConnectionRecord **out, SE_ERRLOG errlog);
/* Releases everything the record holds, disconnects and frees the record.
 * Accepts a record whose open failed part way, and null. Always 0. */
int DB_instance_close(DB_ConnectionRecord *conn);

/* ---- Extended error -------------------------------------------------------- */

/* A copy of the whole extended error (a zeroed one for null). */
DB_ExtendedErrorRecord DB_instance_get_xerr(DB_ConnectionRecord *conn);
/* Copies a whole record into the connection; null changes nothing. */
void db_instance_set_xerr(DB_ConnectionRecord *conn, const DB_ExtendedErrorRecord *xerr);
/* Status and Oracle number 0, both texts empty. */
void DB_instance_clear_xerr(DB_ConnectionRecord *conn);

/* ---- Users and passwords ----------------------------------------------------- */

/* 8-bit text: -9 when it contains "@", else 0. */
int DB_instance_check_password(const char *text);
/* -1 when not opened as administrator; 0 for a schema owner other than
 * "QEL"; else 0 when the upper-cased password equals the one given at
 * open, -93 when not. */
int DB_instance_check_dba_password(DB_ConnectionRecord *conn, const SE_WCHAR *password);
/* 1 when name is this instance's administrator (ignoring case), else 0. */
int DB_instance_user_is_qel_admin(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* Copies the session user into out (66 units), reading it with "SELECT
 * USER FROM DUAL" when user_name is empty or "/". A name that needs quotes
 * is stored in double quotes; one of exactly 30 characters gives -1.
 * 0, -1, -37, or -51 with the Oracle error in xerr. */
int DB_instance_get_real_user(DB_ConnectionRecord *conn, SE_WCHAR *out);
/* The exclusive repository lock: 0, -1 (no VERSION table), -49 busy, -51. */
int DB_instance_lock(DB_ConnectionRecord *conn);

/* ---- Repository release and small getters -------------------------------- */

/* Reads the VERSION row into *release and the connection. Without a
 * repository: a zeroed record with release -1, 0. 0, -88 no VERSION table,
 * 1403 no row, -51. */
int DB_instance_get_release(DB_ConnectionRecord *conn, SE_ReleaseRecord *release);
int DB_instance_get_current_user(DB_ConnectionRecord *conn, SE_WCHAR *name);
int DB_instance_get_admin_user(DB_ConnectionRecord *conn, SE_WCHAR *name);
int DB_instance_get_admin_database(DB_ConnectionRecord *conn, SE_WCHAR *name);

/* ---- Counts and id bitmaps: each clears xerr and zeroes its out value ---- */

/* Layers of the repository (or tables with spatial columns when there is
 * none) plus, unless layers_only_count, the spatial columns Oracle knows
 * that are no layer of any instance. 0 or a failure status. */
int DB_instance_get_layer_count(DB_ConnectionRecord *conn, int32_t *count);
/* A bitmap with bit id-1 set for every layer (raster column) id; -28 (-227)
 * for an id outside 1..largest (no bitmap then), -12, -51. The caller
 * destroys the bitmap. */
int DB_instance_get_layer_number_bitmap(DB_ConnectionRecord *conn, int32_t largest,
                                        SE_BITMAP *bitmap);
int DB_instance_get_rascol_number_bitmap(DB_ConnectionRecord *conn, int32_t largest,
                                         SE_BITMAP *bitmap);
/* METADATA rows, all or those of a WHERE condition of the host (one
 * expression: literals closed, parentheses balanced, no ";" or comment,
 * else -66). */
int DB_instance_get_metadata_count(DB_ConnectionRecord *conn, const SE_WCHAR *where,
                                   int32_t *count);
int DB_instance_get_metadata_count_by_table(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                            int32_t *count);
int DB_instance_get_rascol_count(DB_ConnectionRecord *conn, int32_t *count);
int DB_instance_get_state_count(DB_ConnectionRecord *conn, int32_t *count);

/* ---- Proxy sessions ---------------------------------------------------------- */

/* Switches the connection's statements to a proxy session of proxy_user
 * (with optional password, roles and distinguished name): 0; -9 bad
 * user or password; -473 proxy refused; -456; -51 (errors recorded). */
int DB_connection_switch_to_proxy_session(DB_ConnectionRecord *conn, const SE_WCHAR *proxy_user,
                                          const SE_WCHAR *proxy_password, int32_t role_count,
                                          const SE_WCHAR **roles, const SE_WCHAR *dn);
/* Back to the primary session: 0, or -51 recorded. */
int DB_connection_restore_primary_session(DB_ConnectionRecord *conn);

/* ---- Probes ------------------------------------------------------------------ */

/* Whether `table` (UTF-16, [owner.]name) exists with the 8-bit column list
 * (a describe, no rows). 0 exists (also ORA-8002 for a sequence); -37 no
 * table; -38 a column missing; -51 with the Oracle error recorded. The
 * table name must be one or two identifiers; anything else gives -66. */
int db_table_exists(DB_ConnectionRecord *conn, const char *columns, const SE_WCHAR *table);

/* Instances: 1 start, 2 next, 3 end; 0 a row, -4 no more rows. */
int DB_instance_scan(DB_ConnectionRecord *conn, int32_t operation, const SE_WCHAR *where,
                     SE_InstanceRecord *out);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* The process-wide UTF-16 name constants.
 *
 * Fifty fixed names (users, columns, Oracle types, column lists) that the
 * library reads when it builds SQL and compares names. Every instance open
 * writes them again with the same values, without a lock; nothing else
 * writes them. Capacities are in UTF-16 units, terminator included.
 */

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

extern SE_WCHAR DEFAULT_ADMIN_USER_W[4];
extern SE_WCHAR DEFAULT_DATABASE_NAME_W[4];
extern SE_WCHAR QEL_STATE_ID_W[13];
extern SE_WCHAR QEL_DELETED_AT_W[11];
extern SE_WCHAR QEL_DELETES_ROW_ID_W[19];
extern SE_WCHAR QEL_ROW_ID_W[11];
extern SE_WCHAR QEL_XML_ID_W[11];
extern SE_WCHAR ORA_ROWID_COL_W[6];
extern SE_WCHAR ORA_ROWID_ALIAS_W[10];
extern SE_WCHAR ADMIN_USER_W[4];
extern SE_WCHAR DB_DEFAULT_VERSION_W[8];
extern SE_WCHAR SDO_ADMIN_USER_W[6];
extern SE_WCHAR SDO_ORDINATE_ARRAY_W[20];
extern SE_WCHAR SDO_ELEM_INFO_ARRAY_W[20];
extern SE_WCHAR SDO_GEOMETRY_W[13];
extern SE_WCHAR SDO_POINT_W[10];
extern SE_WCHAR SDO_DIMINFO_ARRAY_W[14];
extern SE_WCHAR SQLTYPE_SPATIAL_INDEX_W[14];
extern SE_WCHAR SDO_DIM_ARRAY_W[14];
extern SE_WCHAR SDO_GEORASTER_W[14];
extern SE_WCHAR SDO_SPATIAL_INDEX_W[18];
extern SE_WCHAR SDO_GEOMETRY_COLUMN_NAME_W[7];
extern SE_WCHAR SDO_GEOM_METADATA_TABLE_W[33];
extern SE_WCHAR SDO_GEOM_METADATA_VIEW_W[39];
extern SE_WCHAR SDO_SE_AREA_COL_W[8];
extern SE_WCHAR SDO_SE_LENGTH_COL_W[10];
extern SE_WCHAR SDO_SE_ANNO_CAD_DATA_COL_W[17];
extern SE_WCHAR SDO_SE_ANNO_TEXT_COL_W[13];
extern SE_WCHAR SDO_SE_RESERVED_ROWID_COL_W[13];
extern SE_WCHAR SDO_SE_OBJECTID_COL_W[9];
extern SE_WCHAR DB_SQLTYPE_ADDS_DIM_NAME_W[21];
extern SE_WCHAR DB_SQLTYPE_IMV_DIM_NAME_W[19];
extern SE_WCHAR SDO_TOPO_GEOMETRY_W[18];
extern SE_WCHAR FEATURE_INSERT_COLUMNS_W[96];
extern SE_WCHAR FEATURE_INSERT_COLUMNS_NO_PTS_W[90];
extern SE_WCHAR FEATURE_INSERT_BIND_COLS_W[103];
extern SE_WCHAR FEATURE_COLUMNS_W[48];
extern SE_WCHAR FEATURE_ALL_COLUMNS_W[15];
extern SE_WCHAR SPATIALTYPE_FEATURE_COLUMNS_W[45];
extern SE_WCHAR SPATIALTYPE_FEATURE_ENVP_COLUMNS_W[36];
extern SE_WCHAR SPATIALTYPE_FEATURE_ALL_COLUMNS_W[19];
extern SE_WCHAR SPATIALTYPE_SDO_GEOM_METADATA_COLUMNS_W[31];
extern SE_WCHAR SPATIALTYPE_SDO_GEOM_METADATA_817_W[36];
extern SE_WCHAR SDO_X_DIMNAME_W[31];
extern SE_WCHAR SDO_Y_DIMNAME_W[31];
extern SE_WCHAR ST_GEOM_STOR_W[61];
extern SE_WCHAR QEL_CONVERSION_W[15];
extern SE_WCHAR ROZ_FROM_DATE_W[14];
extern SE_WCHAR ROZ_TO_DATE_W[12];
extern SE_WCHAR ROZ_ARCHIVE_OID_W[16];

/* The number of constants; db_name_constants_table lists them. */
#define DB_NAME_CONSTANT_COUNT 50

typedef struct DB_NameConstant {
  SE_WCHAR *target;
  int capacity;
  const char *value;
} DB_NameConstant;

/* The fifty constants with their values, in the order they are written. */
extern const DB_NameConstant db_name_constants_table[DB_NAME_CONSTANT_COUNT];

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* The host's transactions on a connection: update, deferred
 * and deferred-write transactions around single operations, user
 * transactions over many, the auto-commit interval that breaks long write
 * runs into several commits, the rollback that tells the host, and the
 * rollback segment of state-tree compression.
 *
 * While a user transaction is open the implicit commits and rollbacks of
 * the other kinds do nothing. While a proxy session is active every
 * operation with a proxy code (access/db_access.h) acts on that session's own
 * transaction state instead of the connection's.
 *
 * Statuses: 0 success; -51 a failed commit or rollback (the Oracle error in
 * the connection's extended error); -65 a null connection.
 */

#include <stdint.h>

#include "db_connection.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Commits unless a user transaction is open, then opens one. */
int DB_trans_user_start(DB_ConnectionRecord *conn);
/* Commit unless a user transaction is open. */
int DB_trans_updt_start(DB_ConnectionRecord *conn);
int DB_trans_updt_commit(DB_ConnectionRecord *conn);
int DB_trans_def_start(DB_ConnectionRecord *conn);
int DB_trans_defwr_start(DB_ConnectionRecord *conn);
/* As DB_trans_updt_commit, clearing the extended error first. */
int DB_trans_def_commit(DB_ConnectionRecord *conn);
/* Roll back (and notify the host) unless a user transaction is open. */
int DB_trans_updt_rollback(DB_ConnectionRecord *conn);
int DB_trans_def_rollback(DB_ConnectionRecord *conn);
/* End the user transaction with a commit or a rollback; the flag is
 * cleared first, also when that fails. */
int DB_trans_user_commit(DB_ConnectionRecord *conn);
int DB_trans_user_rollback(DB_ConnectionRecord *conn);

/* The auto-commit interval: commit every this many counted operations
 * inside a user transaction; 0 or less never. Always 0. */
int DB_trans_set_autocommit(DB_ConnectionRecord *conn, int32_t interval);
int DB_trans_get_autocommit(DB_ConnectionRecord *conn, int32_t *interval);
/* A counted operation: outside a user transaction commits at once; inside
 * one commits when the count reaches the interval. db_commit_versioned_update
 * counts two (a versioned update writes two rows). */
int DB_trans_auto_commit_control(DB_ConnectionRecord *conn);
int db_commit_versioned_update(DB_ConnectionRecord *conn);
/* Counts one buffered write, in or out of a user transaction: 1 when the
 * interval is reached (the caller flushes and commits), else 0. */
int db_auto_commit_buffers(DB_ConnectionRecord *conn);
/* Commits; -51 on failure without recording it. */
int DB_trans_release_requests(DB_ConnectionRecord *conn);

/* Does nothing: the notifier is the host block's. 0. */
int DB_trans_set_rollback_notifier(DB_ConnectionRecord *conn, DB_RollbackNotifier notifier);

/* State-tree compression: on switches to the DBTUNE rollback segment
 * (COMPRESS_ROLLBACK_SEGMENT of DEFAULTS) when one is named; off deletes
 * the lineages no state uses any more and switches the segment off. 0, or
 * the status of the DBTUNE read. */
int DB_trans_set_compress_mode(DB_ConnectionRecord *conn, int on);
/* Not supported: -83. */
int DB_trans_def_commit_end(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* The session trace of a connection: counters kept in the
 * connection's trace record while QELSERVERTRACE was set at open, written
 * as rows of KORVEX_TRACE_SESSION (one per SQL-trace period and one at
 * close), and the statements of an SQL-trace period as rows of
 * KORVEX_SQL_TRACE. Both tables live in the session user's schema.
 */

#include "db_connection.h"
#include "qel_types.h"

#define DB_TRACE_SESSION_TABLE "KORVEX_TRACE_SESSION"
#define DB_TRACE_SQL_TABLE "KORVEX_SQL_TRACE"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* The repository's system tables: creators, probes
 * and upgrades of the catalogue, versioning, column-registry, XML and
 * instances tables, in the order the installer makes them.
 *
 * Creators take the system-table storage configuration (null, or a format
 * below 100: the fixed clauses) and return 0 or the host status of the
 * first failing statement (-62 when the name is in use). Probes return 0
 * when the table is current, -37 when it is missing, -38 when a column is
 * missing, or the status their entry names. Names are those of the
 * connection's schema owner. The SERVER_CONFIG, DBTUNE and VERSION tables
 * are below.
 */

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
/* The storage clause `member` of `config` gives a system table or index:
 * the member when the configuration was read (format 100 or more) and the
 * member is not empty, else `fixed`. */
const SE_WCHAR *db_sys_tab_clause(const SYS_TAB_CONFIG *config, int member, const SE_WCHAR *fixed);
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
/* The scan of the older STATES layouts with their stored lineages that the
 * creator below reads a tree it cannot follow from (the protocol of the
 * versioning subsystem's db_old_state_scan, which fills it when the library
 * is loaded); without one the creator answers -1 for such a tree. */
struct SE_StateRecord;
typedef int (*DB_OldStateScan)(DB_ConnectionRecord *conn, int operation, const SE_WCHAR *where,
                               int per_state_lineage, struct SE_StateRecord *rec);
/* Sets the scan (a later call replaces it); 1. */
int db_lineages_set_old_state_scan(DB_OldStateScan scan);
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
/* The registered tables of the schema owner that are not the repository's
 * own (the ROZ_ and GCDRULES tables), into *count. 0 or the count's status. */
int db_instance_user_table_count(DB_ConnectionRecord *conn, int32_t *count);
/* Takes the schema owner's row out of QEL.INSTANCES (the name bound),
 * commits and frees the kept instance lists. 0, -51 or the commit's status. */
int db_instance_unregister(DB_ConnectionRecord *conn);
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
 * of its process family) and removes their lock and process-information
 * rows. 0;
 * -88 repository below release 100000; -25 when the session may not
 * terminate sessions or qel_id is no connection of this instance; -51. */
int DB_connection_terminate_process(DB_ConnectionRecord *conn, int32_t qel_id, int32_t further);
/* *flag 1 when a repository schema lacks OWNER_MVV_IX (only on the default
 * repository owner's connection; else 0 at once). 0, the list's status, or
 * the Oracle error of a failed probe (also in xerr.status). */
int db_registry_indexes_need_upgrade(DB_ConnectionRecord *conn, int32_t *flag);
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

/* ---------------------------------------------------------------------- */

/* The two configuration catalogues of a repository instance:
 * the SERVER_CONFIG server parameters and the DBTUNE storage keywords.
 *
 * Statuses: 0 success, negative host statuses (qel_status.h). Texts are
 * UTF-16. Every operation that reports through the connection clears its
 * extended error first.
 */

#include <stdint.h>

#include "db_connection.h"
#include "db_dbtune.h"
#include "db_host_records.h"
#include "db_server_config.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- SERVER_CONFIG --------------------------------------------------------- */

/* Fills *record: built-in defaults, TEMP from QELTMP (else "/tmp"), then the
 * table's rows (none without a repository), the QELTRIMLOCKING override and
 * the layer cache size from the LAYERS row count. validate_temp 1 keeps a
 * valid QELTMP/"/tmp" over the table's TEMP row. 0; -12; -65; the status of
 * a failed prepare or fetch, -51 for a failed define (Oracle error in xerr);
 * the layer count's failure. */
int DB_server_config_read(DB_ConnectionRecord *conn, int validate_temp,
                          DB_ServerConfigRecord *record);
/* 0 when the schema owner's SERVER_CONFIG exists, -37 when not, else the
 * probe's status. */
int DB_instance_svr_config_table_exists(DB_ConnectionRecord *conn);
/* Creates SERVER_CONFIG with its storage clauses (config may be null: the
 * fixed clauses), grants SELECT to PUBLIC and, for a schema owner other
 * than QEL, SELECT, INSERT, UPDATE and DELETE to QEL. 0 or the failed
 * statement's status. */
int DB_instance_svr_config_tables_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Writes every stored parameter of *record through svr_config_util (insert,
 * else update). 0 (error record cleared, trim-locking type taken over);
 * -69 connection gone; -51 with the failing parameter in *error and the
 * package's status and text in xerr; a prepare's status. A DEFAULTPRECISION
 * of 0 becomes 64 in *record. Nothing is committed here. */
int DB_instance_load_svr_config_table(DB_ConnectionRecord *conn, DB_ServerConfigRecord *record,
                                      DB_ServerConfigErrorRecord *error);
/* Upgrade: the grant to QEL, then, when MAXGRIDSPERFEAT has no row, the
 * whole configuration read and written again. 0 or the first failure. */
int DB_svr_config_table_migrate(DB_ConnectionRecord *conn, DB_ServerConfigErrorRecord *error);
/* Always 0. */
int DB_get_numcpus(void);

/* ---- Release table, instance status and settings ------------------------- */

/* Hands the server configuration to a newly opened connection: keeps the
 * pointer, sets auto-commit, the switches and log-file settings, and
 * creates the layer cache (config->layer_cache_size, 500 without a
 * repository). 0 or the failing step's status. */
int DB_instance_init(DB_ConnectionRecord **conn_ref, DB_ServerConfigRecord *config);
/* The STATUS row of SERVER_CONFIG (1 when there is none, 3 when the
 * connection is lost). 0, -37, -51, -12. */
int DB_instance_get_status(DB_ConnectionRecord *conn, int32_t *status);
/* Rewrites the STATUS row and commits. 0, -88 without SERVER_CONFIG, -51. */
int DB_instance_set_status(DB_ConnectionRecord *conn, int32_t status);
/* Creates VERSION with the one release row, grants SELECT and commits. 0,
 * -89 when it exists, -51, or the grant's status. */
int DB_instance_release_table_create(DB_ConnectionRecord *conn, const SE_ReleaseRecord *release,
                                     const SYS_TAB_CONFIG *config);
/* 0 when VERSION has its columns (then SELECT is granted again); -37; -38. */
int DB_instance_release_table_exists(DB_ConnectionRecord *conn);
int DB_instance_release_table_drop(DB_ConnectionRecord *conn);
/* Rewrites the row of old_release (none matching: 0); not committed. 0,
 * -88 without the table, -51. */
int DB_instance_update_release(DB_ConnectionRecord *conn, int32_t old_release,
                               const SE_ReleaseRecord *release);
/* MAX(id) of VERSIONS, METADATA, LOCATORS: 0 (id 0 for none), -37, -51. */
int DB_instance_get_max_version_id(DB_ConnectionRecord *conn, int32_t *id);
int DB_instance_get_max_metadata_id(DB_ConnectionRecord *conn, int32_t *id);
int DB_instance_get_max_locator_id(DB_ConnectionRecord *conn, int32_t *id);
/* The library's release texts into four 64-byte buffers. */
void DB_dbms_get_rev(char *description, char *build_date, char *build, char *release);
/* The library's release into the host's record: major 10, minor 2, release
 * number 102001 and the release text of DB_dbms_get_rev; the third integer
 * stays as the caller had it. */
void SES_get_release(SE_ReleaseRecord *release);
/* Sets the STATUS of the instance QEL in SERVER_CONFIG through a
 * connection of its own as its administrator: 2 for status 2, else 1. The
 * password is in the host's network form (SES_string_net2mem, then UTF-8);
 * its copies are wiped. Where the process's default locale is Turkish or
 * Azeri the host's case option is switched on and names are cased by
 * "en_US" rules. 1 for a missing or unconvertible password; otherwise the
 * status of the open (reported on the standard error stream with the
 * database error) or of the update. The connection is closed again. */
int SES_set_status(const char *password, int32_t status);

/* ---- DBTUNE table ---------------------------------------------------------------- */

/* 0 when the schema owner's DBTUNE exists (an older config_string column is
 * converted to NCLOB first); -37 when it does not; other probe statuses. */
int DB_instance_dbtune_table_exists(DB_ConnectionRecord *conn);
/* Creates DBTUNE with the configured storage (null: the fixed clauses) and
 * grants SELECT to PUBLIC (the table is dropped again when the grant
 * fails). 0 or the failing statement's status. */
int DB_instance_dbtune_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Rows of one keyword (and parameter), or of all keywords, as host keyword
 * records in one allocation (free with SES_dbtunekeywordinfo_free_list).
 * 0; -12; -13; -51 with the Oracle error; a prepare's status. */
int DB_dbtune_get_list(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                       const SE_WCHAR *parameter, SE_DBTUNE_KEYWORD_INFO ***list, int32_t *count);
/* The distinct keywords (free with SES_dbtune_free_keyword_list). */
int DB_dbtune_get_keywords(DB_ConnectionRecord *conn, SE_WCHAR ***keywords, int32_t *count);
/* Writes n contiguous host records through dbtune_util (insert, else
 * update), then, unless custom, every built-in keyword the records lack
 * with its listed parameters; commits. 0; -429 (unknown parameter, named
 * in *error); -41 value too large; -69 connection lost; -51; the package's
 * code + 20000. A failed write rolls the transaction back. */
int DB_dbtune_insert(DB_ConnectionRecord *conn, SE_DBTUNE_KEYWORD_INFO *records, int32_t n,
                     int custom, SE_DBTUNE_ERROR_INFO *error);
/* Deletes the keyword's rows, or one row. -66 without keyword; -1002 when
 * nothing matched; -69; -51; the package's code + 20000. Not committed. */
int DB_dbtune_delete_data(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                          const SE_WCHAR *parameter);
/* The file names below are plain names within QELHOME/etc (or
 * QELHOME/DatabaseSupport/Oracle): a name with a path separator, "." or
 * ".." gives -66. */
/* Replaces the table's rows with the file QELHOME/etc/<file> (the table is
 * made when missing). A file that does not parse is refused before the
 * table is touched: -286 with the line in the extended error. */
int DB_instance_import_dbtune(DB_ConnectionRecord *conn, const SE_WCHAR *file,
                              SE_DBTUNE_ERROR_INFO *error);
/* Writes every row to QELHOME/etc/<file>; 0 (nothing written for an empty
 * table), -95 without QELHOME, or the list's or writer's status. */
int DB_instance_export_dbtune(DB_ConnectionRecord *conn, const SE_WCHAR *file);
/* Inserts the file's keywords (QELHOME/etc, else
 * QELHOME/DatabaseSupport/Oracle), or the built-in keywords alone when no
 * file can be read. The status of DB_dbtune_insert; -286 as the import. */
int DB_instance_load_dbtune_table(DB_ConnectionRecord *conn, const SE_WCHAR *file,
                                  SE_DBTUNE_ERROR_INFO *error);
/* Upgrade: converts config_string, removes retired rows and adds the
 * built-in keywords and parameters the table lacks. 0 or a status. */
int DB_dbtune_table_migrate(DB_ConnectionRecord *conn, void *unused, SE_DBTUNE_ERROR_INFO *error);

/* ---- DBTUNE keyword records --------------------------------------------------- */

/* Fill the connection's layer, log-file or raster record with the keyword
 * (over DEFAULTS, LOGFILE_DEFAULTS, DEFAULTS) unless it holds it already,
 * and point *out at it. An empty keyword reads the default keyword alone.
 * A history registration (object flag 0x100000) reads "<keyword>_ARCHIVE"
 * when that keyword has rows. 0 or the reader's status (Oracle error in
 * xerr); rasters: -65 for a null keyword, -313 when it has no rows. The
 * record stays valid until the next read of the same kind. */
int db_read_layer_config(DB_ConnectionRecord *conn, const SE_Registration *registration,
                         const SE_WCHAR *keyword, DBTUNE_KEYWORD_INFO **out);
int db_read_logfile_config(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                           DBTUNE_KEYWORD_INFO **out);
int db_read_raster_config(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                          DBTUNE_KEYWORD_INFO **out);

/* Typed values by parameter id (0 to 198, not checked): the keyword's own
 * value, else its default (DEFAULTS row or built-in). The text is never
 * null and stays valid until the record is read again. Integers truncate
 * toward zero and saturate; the short is the low 16 bits of that; the
 * bool is 1 when the text starts with "true" in any case. */
const SE_WCHAR *db_get_dbtune_str_param(const DBTUNE_KEYWORD_INFO *record, int32_t id);
int32_t db_get_dbtune_int_param(const DBTUNE_KEYWORD_INFO *record, int32_t id);
int16_t db_get_dbtune_short_param(const DBTUNE_KEYWORD_INFO *record, int32_t id);
double db_get_dbtune_float_param(const DBTUNE_KEYWORD_INFO *record, int32_t id);
int db_get_dbtune_bool_param(const DBTUNE_KEYWORD_INFO *record, int32_t id);
/* The SDO settings of a record; -66 for a null pointer, else 0. */
int db_get_sdo_layer_config(const DBTUNE_KEYWORD_INFO *record, DB_SDO_LAYER_CONFIG *sdo);

/* Zeroes *config, then fills it from the keyword's rows in DBTUNE (format
 * 100 when the keyword has rows), or, without the table, from
 * QELHOME/etc/dbtune.qel. 0; -37 without table and QELHOME; the reader's
 * or file reader's status. */
int DB_read_system_tab_storage_config(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                      SYS_TAB_CONFIG *config);

/* The names of the 122 current parameters in catalogue order. The caller
 * frees each name and the array (room for 199). 0 or -12 (*count names
 * made). */
int DB_dbtune_get_parameters(DB_ConnectionRecord *conn, SE_WCHAR ***names, int32_t *count);
/* Sort order of parameter entries (qsort comparator). */
int S_dbtune_comp(const void *a, const void *b);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* The connection's statement caches: opening them with the
 * connection, the ceiling on statements held prepared, and their release
 * with a statistics report at close.
 *
 * Slot protocol (every user of a dedicated DB_ConnectionCursor slot):
 *   1. prepared == 0: allocate bind_buffer zeroed when empty (-12), format
 *      the SQL into cursor_sql_text or shared_state_sql_text, db_sda_init,
 *      set the counts, db_sda_prepare_stmt (its status returned as is),
 *      bind or define into bind_buffer; then prepared = 1, held_cursors++.
 *   2. hits++.
 *   3. bind values, execute, fetch.
 *   4. on success db_cache_check_max_cursors (log-file users also
 *      db_cache_disable_held_cursor); on failure the slot stays prepared.
 * A bind record that owns Oracle objects or arrays starts with them: the
 * object pointer for slots 17 and 52, DB_SLOT_OWNED_ARRAYS array pointers
 * (malloc'd, null when unused) for slots 36, 50 and 59.
 */

#include <stdint.h>

#include "db_connection.h"
#include "db_stream.h"
#include "qel_log.h"
#include "qel_types.h"

#define DB_SLOT_OWNED_ARRAYS 4

#ifdef __cplusplus
extern "C" {
#endif

/* Opens every cache of a new connection: the ceiling from open_cursors,
 * the row-buffer pool heads, empty slots and the points-only entries.
 * 0, the status of db_get_sga_parameter (nothing else set then), or -12. */
int db_cache_init(DB_ConnectionRecord **conn_ref);
/* Reports (level 1) and releases everything the caches hold. */
void db_cache_free(DB_ConnectionRecord *conn);

/* One initialization parameter's integer value. 0; the prepare's status;
 * -51 with the Oracle error, or the block's :sql_code and message, in xerr. */
int db_get_sga_parameter(DB_ConnectionRecord *conn, const SE_WCHAR *name, int32_t *value);

/* After a successful use: a slot used once is released while the
 * connection holds more statements than max_held_cursors. */
void db_cache_check_max_cursors(DB_ConnectionRecord *conn, DB_ConnectionCursor **slot_ref);
/* Step 1 of the slot protocol, or step 2 for a prepared slot: a zeroed
 * bind_buffer of buffer_bytes when the slot has none (-12), sql prepared
 * with the define and bind counts (its status returned, nothing kept),
 * then prepared = 1, hits = 1 and one more held statement; a prepared
 * slot only counts one more hit. 0 or the failure. */
int db_cache_slot_prepare(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, size_t buffer_bytes,
                          const SE_WCHAR *sql, int32_t ndefines, int32_t nbinds);
/* Drops a prepared slot's statement (after a failure, or to prepare
 * another): freed, prepared and hits 0, one held statement less; the bind
 * record stays the slot's. Nothing for a slot not prepared. */
void db_cache_slot_forget(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot);
/* The same two steps for a statement held outside the slot table (a kept
 * row count, a trace INSERT), given as its statement and prepared flag:
 * unless *prepared, sql prepared with the define and bind counts (its
 * status returned, nothing kept), then *prepared = 1 and one more held
 * statement; 0 for one already prepared. */
int db_cache_statement_prepare(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int32_t *prepared,
                               const SE_WCHAR *sql, int32_t ndefines, int32_t nbinds);
/* Drops such a statement: freed, *prepared and *hits (when given) 0, one
 * held statement less. Nothing when *prepared is 0. */
void db_cache_statement_forget(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int32_t *prepared,
                               int32_t *hits);
void db_cache_check_max_cursors_by_sda(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int32_t *hits,
                                       int32_t *prepared);
/* The same test for the statement of a keyed entry that counts once in the
 * held statements from its add to its own release (a points-only entry, a
 * generic node): past the ceiling, a statement used once is freed and
 * *hits set to 0, the count kept for the entry's release; the entry's next
 * use prepares it again. */
void db_cache_check_max_cursors_by_entry(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int32_t *hits);
/* Releases a log-file slot (and its bind record) after use when QELDISLOGCUR
 * was set at open or a proxy session was used. */
void db_cache_disable_held_cursor(DB_ConnectionRecord *conn, DB_ConnectionCursor **slot_ref);

/* ---- Row-buffer pools (db_row_buffers.h) -------------------------------------
 * n is the stream's array_size. A claim takes the first free node that can
 * hold the stream's rows and sizes, or appends one initialised for it, and
 * points the stream's working fields at it; nodes live until close. -12 on
 * a failed allocation, -57 for a shape buffer under 16 bytes a row, an
 * Oracle status from a type or object look-up (left in the node). Feature
 * buffers of ST_GEOMETRY layers are refused with -66.
 */
/* Pool heads made ready for the stream (attribute; spatial for SDO layers,
 * else feature and spatial-index). */
int db_buffer_attr_initialize(DB_ConnectionRecord *conn, DB_StreamRecord *stream);
int db_buffer_spatial_initialize(DB_ConnectionRecord *conn, DB_StreamRecord *stream);
/* Claims one buffer of each kind in the mask (BUFFER_*). */
int db_cache_set_buffer_ptrs(DB_StreamRecord *stream, int32_t kind);
/* Points the stream at the buffers it holds again, claiming what it lacks. */
int db_buffer_set_array_ptrs(DB_StreamRecord *stream, int32_t kind);
/* Releases the stream's feature, spatial-index and spatial claims (not the
 * attribute claim); nothing for a stream without a layer. */
void db_buffer_deactivate(DB_StreamRecord *stream);
/* Ends a stream made by DB_stream_init whose caller set its layer: releases
 * its buffer claims (db_buffer_deactivate), takes the layer off (it stays
 * its owner's), frees what the stream holds (DB_stream_free) and the
 * record, and sets *stream null. Nothing for a null stream. */
void db_stream_discard(DB_StreamRecord **stream);

/* ---- Keyed cursor caches ----------------------------------------------------
 * Lookups answer 0 with the node, or -1 when none matches (the stream then
 * prepares its own statement). A stream whose query_flags carry
 * DB_QFLAG_NO_CACHE_NODE adds no node. Adds count the node in held_cursors;
 * the user calls db_cache_check_max_cursors_by_sda after each use.
 */

/* Spatial statements per layer. Initialising creates the cache (200 slots,
 * -12) and makes the stream's spatial and attribute pools ready. */
int db_cache_spatial_initialize(DB_ConnectionRecord *conn, DB_StreamRecord *stream);
int db_cache_diff_spatial_initialize(DB_ConnectionRecord *conn, DB_StreamRecord *stream);
/* A search's lookup: db_cache_spatial_scan_by_id on the stream's layer (the
 * slot's first node must have the stream's search flags, version filter and
 * shape column; the chain is walked for its user, table, where clause, grid
 * levels, raster fetch and select list, or for kinds 3 and 10 its column
 * count and query kind), taking only a node whose statement is sql: the
 * search's text holds more than the keys compare (shape filters that need
 * the points, spatial order, keyset and log-file restrictions, the version
 * clause's form). A node another stream's search holds ends the lookup as
 * the activity check does (-1, the stream marked DB_QFLAG_NO_CACHE_NODE to
 * run on its own statement). On a hit the node is held by the stream (its
 * search_holder) until the stream lets it go. 0 with the node, or -1. */
int db_cache_spatial_find_search(DB_StreamRecord *stream, const SE_WCHAR *sql,
                                 DB_SpatialCursorNode **node);
/* Prepares sql (the given bind and define slots) into a new node of the
 * stream's layer, held by the stream; the node records the keys the lookup
 * compares but keeps no row buffers (the search has its own). 0 with the node; -1 when the cache
 * takes no more (disabled, the cursor ceiling, the layer's limit, 200 layers): a miss, and the
 * stream marked (DB_QFLAG_NO_CACHE_NODE) to run on its own statement; the prepare's status
 * (recorded in the stream). */
int db_cache_spatial_add_search(DB_StreamRecord *stream, const SE_WCHAR *sql, int32_t nbind,
                                int32_t ndefine, DB_SpatialCursorNode **node);
/* Frees the statement of a node that went stale under the connection and
 * uncounts it (held_cursors, spatial_cache_nodes, the slot's node count):
 * the node stays in its chain, empty, until the reset; lookups pass it by.
 * A node of no slot has its statement freed only. */
void db_cache_spatial_forget_statement(DB_ConnectionRecord *conn, DB_SpatialCursorNode *node);
/* Releases every spatial node and points-only statement; slots and their
 * first nodes stay. */
void db_cache_spatial_reset(DB_ConnectionRecord *conn);
/* Releases what is cached for a dropped layer. */
void db_cache_spatial_free_orphans_by_id(DB_ConnectionRecord *conn, int32_t layer_id);

/* Difference statements per registration (the registration id of the
 * stream's version selection's first table). The lookup compares the
 * query description's select list, the where clause (a query whose
 * construct carries a where clause is never reused), the filter type, which
 * of the selection's states and lineage names are 0, whether its second
 * table is its first again, and the layer. The add prepares sql into a new
 * node, or into the stream's main statement when the cache may not grow;
 * *sda is the descriptor to use; the prepare's status or -12.
 * A node serves one stream at a time: the lookup's hit and the add lend it
 * to the stream until the stream lets it go (db_cache_release_stream); a
 * matching node another stream holds ends the lookup with -1 and marks the
 * stream DB_QFLAG_NO_CACHE_NODE (it runs on its own statement). A node lent
 * anew whose statement carries an earlier holder's binds is prepared again
 * from its text first. */
int db_cache_diff_initialize(DB_ConnectionRecord *conn);
int db_cache_diff_scan_by_id(DB_ConnectionRecord *conn, DB_StreamRecord *stream, int32_t key,
                             DB_DiffCursorNode **node);
int db_cache_diff_scan_attr_cursor(DB_StreamRecord *stream, DB_DiffCursorNode **node);
int db_cache_diff_add_cursor(DB_StreamRecord *stream, DB_SDA_DEF **sda, const SE_WCHAR *sql);
int db_cache_diff_create(DB_ConnectionRecord *conn, int32_t slot_index);
void db_cache_diff_free(DB_DiffCursorNode *node, SE_ERRLOG errlog);
/* The difference statements kept under a registration that goes: every
 * node of its slot released (uncounted from held_cursors) and the slot
 * freed for another key. A node lent to an open stream stays whole until
 * that stream lets it go (db_cache_release_stream), which releases it; no
 * lookup finds the slot meanwhile. */
void db_cache_diff_release_by_id(DB_ConnectionRecord *conn, int32_t registration_id);

/* Generic statements per table id and query type. The add hands out a
 * node (in_use 1) whose descriptor the caller initialises and prepares;
 * a full cache grows by 10 slots; 0 or -12. The lookup passes by a node
 * lent to a stream. */
int db_cache_generic_initialize(DB_ConnectionRecord *conn);
int db_cache_generic_scan_by_id(DB_ConnectionRecord *conn, int32_t table_id, int32_t query_type,
                                DB_GenericCursorNode **node);
/* Lends a generic node to a stream whose query runs on its statement across
 * calls (a predefined query): no other lookup finds it until the stream lets
 * it go (db_cache_release_stream). A statement that carries an earlier
 * holder's binds is prepared again from its text first. 0; -1 when another
 * stream holds the node; the prepare's status (recorded on the stream; the
 * statement is then freed). */
int db_cache_generic_lend(DB_StreamRecord *stream, DB_GenericCursorNode *node);
/* Lets go of every difference and generic node lent to the stream: its
 * query no longer runs on them (a new set-up or prepare, the close). A
 * node whose key was released meanwhile is released now, and the stream's
 * pointers to its statement cleared. */
void db_cache_release_stream(DB_StreamRecord *stream);
int db_cache_generic_add_by_id(DB_ConnectionRecord *conn, int32_t table_id, int32_t query_type,
                               DB_GenericCursorNode **node);
int db_cache_generic_create(DB_ConnectionRecord *conn, int32_t slot_index);
/* The statements kept under a table id (a registration) that goes: the
 * slot's nodes released (uncounted from held_cursors), the slot freed; a
 * node lent to an open stream as the difference cache's release keeps it. */
void db_cache_generic_release_by_id(DB_ConnectionRecord *conn, int32_t table_id);

/* Points-only entries (50): 0 with the entry index, or -1 (index -1) when
 * the bypass flag is set, the entries are missing or none fits. */
int db_cache_ptsonly_scan_by_id(DB_StreamRecord *stream, int32_t layer_id, int32_t *index);
int db_cache_ptsonly_add_by_id(DB_StreamRecord *stream, int32_t layer_id, int32_t *index);

/* ---- Edit and archive caches (db_edit_caches.h) ------------------------------
 * Entries and records live from the first edit of a registration id until
 * the connection closes. */
/* The edit entry of a registration, made (with its two descriptors
 * initialised) when missing; 0 or -12. */
int db_cache_edit_get_by_id(DB_ConnectionRecord *conn, int32_t registration_id,
                            DB_EditCacheEntry **entry);
/* The entry's feature-table statements, allocated when it has none (an
 * existing set is kept); 0 or -12. */
int db_cache_edit_alloc_binary(DB_EditCacheEntry **entry);
/* The entry of a registration that goes: its statements (uncounted from
 * held_cursors) and the entry freed, unless an insert stream still runs on
 * it (users > 0: it then stays, weighed by the last stream letting go, and
 * is freed at close). 0 also when there is no entry; -65. */
int db_cache_edit_release_by_id(DB_ConnectionRecord *conn, int32_t registration_id);
/* The archive edit record of a registration, made with its row arrays
 * (1000 rows; MAXARRAYSIZE rows for the array binds) when missing; 0, or
 * -12 with a partly built record left in the list. */
int db_cache_archive_edit_get_by_id(DB_ConnectionRecord *conn, int32_t registration_id,
                                    DB_ArchiveEditRecord **record);
/* The archive edit record of a registration that goes: its statements
 * (uncounted from held_cursors) and arrays freed, the record unlinked. */
void db_cache_archive_edit_release_by_id(DB_ConnectionRecord *conn, int32_t registration_id);
/* Grows the row arrays to the next multiple of 1000 rows (1000 for 0) and
 * refills their constants; row and object ids are kept. 0 or -12. */
int db_cache_archive_edit_realloc(DB_ArchiveEditRecord *record, int32_t rows);
/* The connection's archive difference arrays, made once and kept until
 * the connection closes (db_cache_free): the three id lists with their
 * indicators (room 1000 each), the scan's fetch ids and its 2 x 1000
 * timestamp descriptors, and, once the connection knows its number-table
 * type, the three collections; the lists are empty. Nothing for arrays
 * already made. 0, -65, -12, or the OCI status of a failed descriptor or
 * collection allocation (the next call, or the close, frees what a failed
 * call made). */
int db_cache_archive_diff_init(DB_ConnectionRecord *conn);

/* Recognises "QELSESSIONTRACE ON [tag]" and "QELSESSIONTRACE OFF" in
 * *sql on a connection that traces its session, switches accordingly and
 * replaces *sql by "SELECT 1 FROM DUAL" (a pooled copy). Other texts stay.
 * 0 or the stop's failure. */
int db_session_trace_parse_sql(DB_ConnectionRecord *conn, const SE_WCHAR **sql);

#ifdef __cplusplus
}

/* The release slot's service of a cache whose free takes the connection
 * alone: db_connection_set_service(slot, db_connection_release_service<free>). */
template <void (*Free)(DB_ConnectionRecord *)>
int db_connection_release_service(DB_ConnectionRecord *conn, int32_t) {
  Free(conn);
  return 0;
}
#endif

#endif /* DB_INSTANCE_H */

/* db_setup.h -- installing a repository: the setup driver, the release
 * installation, the package and type installer and the coordinate systems
 * of the ST_Geometry catalogue. These run in administrative processes, one
 * call at a time, on connections of their own.
 *
 * Statuses are the host's (negative); -79 names a file of QELHOME that is
 * missing or badly formed, -88 a unit loaded at another release.
 */
#ifndef DB_SETUP_H
#define DB_SETUP_H

#include <stdint.h>
#include <stdio.h>

#include "db_connection.h"
#include "db_dbtune.h"
#include "db_instance.h"
#include "db_server_config.h"
#include "qel_log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version constraints ------------------------------------------------------ */

/* Whether new adds and deletes tables get their keys to STATES (holder: a
 * statement holder initialised on the connection, its statement the
 * caller's to free): 0 while STATES_FK is missing or disabled, else the
 * value of the flag procedure, 1 when there is none. 0 or a status, which
 * the open ignores. */
int S_create_deltas_with_RI(DB_StatementHolder *holder, int32_t *delta_ri_enabled);
/* Puts the foreign keys of the versioning tables (and, unless
 * leave_deltas, of every multiversioned table's adds and deletes tables)
 * to STATES in force, removing rows that refer to missing states where a
 * key has a recovery, with the index VERSIONS_STATEID_IX (its storage from
 * config when read from DBTUNE), and records in the flag procedure whether
 * the deltas are covered. Needs ALTER ANY TABLE (-25). -1 when STATES or
 * VERSIONS rows refer to missing states (logged); else 0 or the failing
 * step's status, keys already in force staying. */
int DB_instance_enforce_version_constraints(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config,
                                            int32_t leave_deltas);
/* The family as it stands, read-only: a key that exists but is disabled or
 * not validated is a problem, reported to out (one line each) and to the
 * log; missing keys are only counted (the family is optional). A summary
 * line ends the report. 0; -5555 when a key is broken; -51 or the scan's
 * status. */
int DB_instance_diagnose_version_constraints(DB_ConnectionRecord *conn, FILE *out);
/* Disables the whole family (missing keys are no failure) and drops the
 * flag procedure; 0 or a status. */
int DB_instance_disable_version_constraints(DB_ConnectionRecord *conn);
/* The setup tool's entry: a connection of its own, then enforce (enforce
 * non-zero, leave_deltas passed on) or disable; 0 or a status. */
int DB_version_constraints_enforce(const SE_WCHAR *service, const char *dbms_name,
                                   const SE_WCHAR *block_text, const SE_WCHAR *database,
                                   const SE_WCHAR *admin_user, const SE_WCHAR *login_user,
                                   const SE_WCHAR *password, const SE_WCHAR *home, SE_ERRLOG errlog,
                                   int32_t enforce, int32_t leave_deltas);
/* Registration lookups lent to a connection without the host's (by name,
 * the host block's callback) while the enforce operation runs. */
int S_RI_registration_get_by_name(void *host_context, const SE_WCHAR *table, SE_Registration *reg);
int S_RI_registration_get_by_id(void *host_context, int32_t id, SE_Registration *reg);
/* Not offered by this library: -83. */
int DB_instance_update_table_stats(void);

/* ---- State-tree repair tools ---------------------------------------------------- */

/* Hides every row id that the views of the given states (ids with their
 * lineage names, count of them) show more than once: for each copy but the
 * newest a deletes row (QEL_STATE_ID the copy's state, DELETED_AT the next
 * newer copy's) is written into deletes, all in one array insert, then
 * committed (inside a user transaction not: the caller ends it). table,
 * adds and deletes are owner-qualified. *written is 0 once the first query
 * is built, then the rows written. 0 (also when there
 * was nothing to hide); -12; -51 with the error recorded; a log file's,
 * prepare's or commit's status. A failure before the insert leaves the
 * deletes table untouched. */
int db_fix_duplicate_rows(DB_ConnectionRecord *conn, const SE_Registration *reg,
                          const SE_WCHAR *table, const SE_WCHAR *adds, const SE_WCHAR *deletes,
                          const int64_t *states, const int64_t *lineages, int32_t count,
                          int32_t *written);

/* The versioned tables against the state tree, on an open connection whose
 * user is the repository administrator (else -25): every multiversioned
 * table, or those named by repair_list (one name, or "file=<path>"), each
 * under a table lock. version ("*" all versions, a version name,
 * "State:<id>", or null) chooses the views searched for duplicate rows and
 * redundant deletes. The report goes to out and to the log.
 * Repair: removes the rows of states that are gone (with the shapes,
 * rasters and documents only they held), hides duplicates and removes
 * redundant deletes entries. The run's status is that of its last lock or
 * unlock (-49 a lock conflict ends it), of a failed scan, or of its
 * preparation (-4 for a version at state 0 when no table was locked); when
 * those are 0, the status of the first table whose repair failed. */
int DB_instance_state_tree_repair_tables(DB_ConnectionRecord *conn, const SE_WCHAR *repair_list,
                                         const SE_WCHAR *version, FILE *out);
/* Diagnose: counts the same problems and changes nothing; a table that
 * cannot be locked is skipped. Statuses as the repair's, and -5555 when a
 * table had problems. */
int DB_instance_state_tree_diagnose_tables(DB_ConnectionRecord *conn, const SE_WCHAR *repair_list,
                                           const SE_WCHAR *version, FILE *out);
/* The same on a connection of their own, reporting to standard output. 0
 * or a status (the environment's, the open's, the log init's, the run's;
 * -5555 and -5556 are the report's, not logged as failures). */
int DB_server_state_tree_repair_tables(const SE_WCHAR *service, const char *dbms_name,
                                       const SE_WCHAR *block_text, const SE_WCHAR *database,
                                       const SE_WCHAR *admin_user, const SE_WCHAR *login_user,
                                       const SE_WCHAR *password, const SE_WCHAR *home,
                                       const SE_WCHAR *repair_list, const SE_WCHAR *version,
                                       SE_ERRLOG errlog);
int DB_server_state_tree_diagnose_tables(const SE_WCHAR *service, const char *dbms_name,
                                         const SE_WCHAR *block_text, const SE_WCHAR *database,
                                         const SE_WCHAR *admin_user, const SE_WCHAR *login_user,
                                         const SE_WCHAR *password, const SE_WCHAR *home,
                                         const SE_WCHAR *repair_list, const SE_WCHAR *version,
                                         SE_ERRLOG errlog);

/* The versioning metadata against STATES, on a connection of the
 * repository administrator (else -25): versions, state parents, lineage
 * entries and modified-table entries naming states that are gone.
 * Diagnose reports them to out and the log and changes nothing; repair
 * moves versions to a sound state (DEFAULT to state 0, another to its
 * parent version's state), reports bad parents and deletes the dead
 * lineage and modified-table entries. 0 when nothing was found (diagnose)
 * or everything was put right (repair); -5555 when the diagnosis found a
 * problem; -5556 when the repair left one (a bad parent, a version it could
 * not move); a failed query's or delete's status. */
int DB_instance_state_tree_diagnose_metadata(DB_ConnectionRecord *conn, FILE *out);
int DB_instance_state_tree_repair_metadata(DB_ConnectionRecord *conn, FILE *out);
/* The same on a connection of their own, reporting to standard output. */
int DB_server_state_tree_diagnose_metadata(const SE_WCHAR *service, const char *dbms_name,
                                           const SE_WCHAR *block_text, const SE_WCHAR *database,
                                           const SE_WCHAR *schema_user, const SE_WCHAR *login_user,
                                           const SE_WCHAR *password, const SE_WCHAR *const *home,
                                           SE_ERRLOG errlog);
int DB_server_state_tree_repair_metadata(const SE_WCHAR *service, const char *dbms_name,
                                         const SE_WCHAR *block_text, const SE_WCHAR *database,
                                         const SE_WCHAR *schema_user, const SE_WCHAR *login_user,
                                         const SE_WCHAR *password, const SE_WCHAR *const *home,
                                         SE_ERRLOG errlog);

/* Callbacks the state-tree tools lend, for a run, a connection that has none (a lookup
 * by registration id reads the registry table; feature ids come from the
 * layer's own sequence: no callback stands in for either). */
int CLEAN_registration_get_by_name(void *host_context, const SE_WCHAR *table, SE_Registration *reg);
int CLEAN_registered_column_get_list(void *host_context, const SE_WCHAR *table, void **list,
                                     int16_t *count);
void CLEAN_registered_column_free_list(void *host_context, int16_t count, void *list);
void CLEAN_rollback_notifier(void *host_context);
uint32_t CLEAN_layer_get_TLM(void *host_context, int32_t layer_id);

/* ---- Environment and reporting of the administrative operations ------------ */

/* Passed to every administrative operation as its quiet flag (initially 0). */
extern int32_t quiet;
/* 1 until the setup driver finds a repository at release 102001 or above. */
extern int32_t Upgrade_release;

/* The host's configuration record that check_configuration fills. */
typedef struct DB_HostConfigRecord {
  char home[512];               /* the installation home */
  DB_ServerConfigRecord server; /* a copy of the server parameters */
  int32_t word_64;              /* 64 */
  char logs[512];               /* the LOGS parameter */
  char temp[512];               /* the temporary directory chosen */
} DB_HostConfigRecord;

/* Sets QELHOME for the process; 0, or -1 for a null path or one of 512
 * bytes or more (refused, the environment unchanged). */
int QELADM_set_qelhome(const char *path);
/* 1 when QELHOME is set and names an existing path, else 0. */
int QELADM_qelhome_exists(void);
/* 1 when the calling user owns QELHOME (root switches to that owner), else
 * 0 with the reason on standard error. */
int QELADM_are_we_admin(void);

/* ---- Administrative tools ----------------------------------------------------- */

/* Opens a connection of its own (the setup driver's rule), reads the
 * repository's stored release into stored and this library's release into
 * library, and closes it again. -66 for a null record (nothing touched);
 * the environment's or the open's status as they come; the release read's
 * status (logged, library record unwritten). */
int DB_server_get_release(const SE_WCHAR *service, const char *dbms_name,
                          const SE_WCHAR *block_text, const SE_WCHAR *database,
                          const SE_WCHAR *admin_user, const SE_WCHAR *login_user,
                          const SE_WCHAR *password, const SE_WCHAR *home, SE_ERRLOG errlog,
                          SE_ReleaseRecord *library, SE_ReleaseRecord *stored);
/* Opens a connection of its own and deletes the instance of its schema
 * (DB_instance_delete_project_instance); that status, or the environment's
 * or the open's. Nothing is logged. */
int DB_project_instance_delete(const SE_WCHAR *service, const char *dbms_name,
                               const SE_WCHAR *block_text, const SE_WCHAR *database,
                               const SE_WCHAR *admin_user, const SE_WCHAR *login_user,
                               const SE_WCHAR *password, const SE_WCHAR *home, SE_ERRLOG errlog);
/* Work of other database kinds: always 0, nothing opened or written. */
int DB_GCDRULE_ChangeOwner(const void *a1, const void *a2, const void *a3, const void *a4,
                           const void *a5, const void *a6, const void *a7);
int DB_FixROZProcedures(const void *a1, const void *a2, const void *a3, const void *a4,
                        const void *a5, const void *a6);

/* ---- Whether the repository asks for an upgrade (packages.cpp) ---------------- */
/* *flag 1 when the repository needs an upgrade: a repository package older
 * than this library expects, the ST_Geometry type family missing or
 * outdated, or a registry index missing (the checks' setup flags stay
 * set); else 0. 0 or a check's failure. */
int DB_connection_is_instance_upgradeable(DB_ConnectionRecord *conn, int32_t *flag);
/* *flag 1 when the repository's roz_util package is older than this library
 * expects, else 0; 0 or the check's failure. */
int DB_connection_is_roz_util_upgradeable(DB_ConnectionRecord *conn, int32_t *flag);

/* ---- Deleting an instance (instance_delete.cpp) ------------------------------- */
/* Deletes the connected user's own instance with its metadata tables,
 * INSTANCES row, packages, sequences and QELNUMTAB. Refused: -461 (the main
 * instance while others exist), -463 (live connections), -449 (registered
 * user tables) and -462 (tables of the owner in other instances), both with
 * the status put back to 1; -464 (several ST_GEOMETRY columns). 0, -51 or
 * the failing step's status. */
int DB_instance_delete_project_instance(DB_ConnectionRecord *conn);

/* ---- Setup driver and release installation ----------------------------------- */

/* Operation codes of DB_korvex_setup. */
#define SETUP_UPGRADE 1
#define SETUP_INSTALL 3
#define SETUP_ST_GEOMETRY_INSTALL 10
#define SETUP_ST_GEOMETRY_UPGRADE 11
#define SETUP_ST_RASTER_INSTALL 13
#define SETUP_ST_RASTER_UPGRADE 14

/* Installs (or upgrades) the repository of admin_user on its own
 * connection: checks the administrator, the database release, live server
 * processes and privileges, then runs the operation. 0 on success; -9 not
 * the administrator; -95/-106 no installation home; -417 schema already an
 * instance; -472 live server processes; -494 unsupported database; -25
 * missing privileges; -528 release unreadable; -519 no release table for
 * another operation; or the failing operation's status. *error_out may
 * receive an allocated UTF-16 text for the user (the caller frees it). */
int DB_korvex_setup(const SE_WCHAR *service, const SE_WCHAR *block_text, const char *dbms_name,
                    const SE_WCHAR *database, const SE_WCHAR *admin_user,
                    const SE_WCHAR *login_user, const SE_WCHAR *password, const SE_WCHAR *home,
                    int32_t operation, SE_ERRLOG errlog, SE_WCHAR **error_out);

/* A complete repository in the connection's schema owner's schema: each
 * object made only when missing, DBTUNE and SERVER_CONFIG filled only in the
 * run that made them. 0; -95; -51 lock failed; -526 VERSION locked
 * elsewhere; -511 a creation failed; -519 a probe failed; -529 packages;
 * -525 filling a configuration table or the INSTANCES row; -514 coordinate
 * systems; the statuses of the configuration check and the table step. */
int ADM_install_release(DB_ConnectionRecord *conn, const SE_WCHAR *service,
                        const SE_WCHAR *admin_user, int32_t quiet_flag,
                        const SYS_TAB_CONFIG *config, SE_ERRLOG errlog, SE_WCHAR **error_out);
/* Upgrades the connection's repository from *release (the stored one) to
 * this library's, each step probing first: the catalogue and system tables
 * made or upgraded, the shared-state tables, the log-file pool, the
 * configuration tables with their contents, the packages, the INSTANCES
 * row, the coordinate systems, the registered tables' indexes, the shared
 * state's conversion (dbms_name one of the database kinds) and the release
 * row. 0; -106 no QELHOME; the statuses of the steps (see the long texts
 * in errlog; the short one goes to *error_out). */
int ADM_upgrade_release(DB_ConnectionRecord *conn, const char *dbms_name,
                        const SE_WCHAR *admin_user, const SE_ReleaseRecord *release,
                        int32_t quiet_flag, int32_t reserved, const SYS_TAB_CONFIG *config,
                        SE_ERRLOG errlog, SE_WCHAR **error_out);
/* The four catalogue tables (TABLE_REGISTRY, SPATIAL_REFERENCES,
 * GEOMETRY_COLUMNS, LAYERS) brought to the current layout under the
 * VERSION lock: each made when missing, upgraded in place when a column is
 * missing; an old GEOMETRY_COLUMNS kept as GEOMETRY_COLUMNS_30. 0; -12; -1
 * no VERSION table; -51 or -526 the lock; -511, -514, -515, -519, -525. */
int ADM_upgrade_table_schema(DB_ConnectionRecord *conn, int32_t quiet_flag, int32_t reserved,
                             SE_ERRLOG errlog, SE_WCHAR **error_out);
/* The system tables in their order, each only when missing (VERSION with
 * the current release when absent). 0; -561 the owner's data is registered
 * in another instance; -88 incompatible stored release; -1 a creation
 * failed; a probe's status. */
int DB_instance_system_tables_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* 0 when every system table, the shared state, the STATES constraint, the
 * ST_Geometry family and QELNUMTAB are there; -450 when a table, the family
 * or QELNUMTAB is missing; -51; else the failing check's status. */
int DB_instance_system_tables_exists(DB_ConnectionRecord *conn);

/* ---- Package and type installer --------------------------------------------- */

/* One unit of the catalogue of repository packages and types. */
typedef struct DB_Package {
  char name[32];             /* as in the file name, lower case */
  int32_t is_type;           /* 1: an object type (.sts/.stb) */
  int32_t has_body;          /* 1: a body file is loaded too */
  int32_t grant_public;      /* 1: EXECUTE granted to PUBLIC */
  uint16_t expected_release; /* the release this library needs */
  uint16_t found_release;    /* read from the database by the checks */
  int32_t recompile;         /* set by the checks; never reset */
} DB_Package;

/* The unit families DB_instance_units_read reports. */
#define DB_UNITS_REPOSITORY 0  /* the repository's packages */
#define DB_UNITS_MASTER 1      /* the master package of QEL */
#define DB_UNITS_ST_GEOMETRY 2 /* the ST_Geometry packages and type */
/* The units of one family as this library expects them, each with the
 * release the database reports now (0: missing or unreadable) in
 * found_release, copied into rows (at most max). Read-only: no setup flag
 * and no recompile mark is set. The number of units of the family (which
 * may exceed max), -65, or -66 for another family. */
int DB_instance_units_read(DB_ConnectionRecord *conn, int32_t family, DB_Package *rows,
                           int32_t max);
/* Reads the release of every repository package (then of the master
 * package). 0 nothing to do; 1 something to load (setup flags 0x02 and
 * 0x20 set as needed); with check 0, 0 at once. */
int DB_instance_stored_procedures_exists(DB_ConnectionRecord *conn, int check);
/* Loads what the check flagged: outdated packages from QELHOME/lib, the
 * others recompiled when asked; the master package only for the schema
 * owner QEL. 0; -79 a file missing (the package dropped); -88 a unit at
 * another release; -51 a grant or compile failed; the statement's status. */
int DB_instance_stored_procedures_create(DB_ConnectionRecord *conn, void *ignored);
/* 1 when roz_util is older than this library expects, else 0. */
int DB_roz_util_functions_exists(DB_ConnectionRecord *conn);
/* Loads roz_util whatever its release; statuses as above. */
int DB_roz_util_functions_create(DB_ConnectionRecord *conn);

/* The shared-state step of a release upgrade: every registered table the
 * connection may touch (instance_wide: all it can see, after the privilege
 * checks; else the user's own) gets its missing row-id, feature-id,
 * raster-id and band-id sequences, each made after the highest id stored,
 * and its multiversion view made again when the old release's views lack
 * what this one's have (every view below 81000, an archiving table's
 * below 94002). Every decision goes to *errlog. 0, -25 or the failing
 * step's status. */
int DBS_upgrade(DB_ConnectionRecord *conn, int32_t instance_wide, const SE_ReleaseRecord *release,
                SE_ERRLOG *errlog);
/* 0 when the user holds CREATE, SELECT ANY SEQUENCE and CREATE, DROP,
 * EXECUTE ANY PROCEDURE (directly or through a role); -25 when not. */
int S_check_sequence_proc_create_priv(DB_ConnectionRecord *conn);
/* The banner of the step: the target and old release and the kind of the
 * upgrade, into *errlog. */
void S_log_upgrade_start_info(DB_ConnectionRecord *conn, int32_t instance_wide,
                              const SE_ReleaseRecord *release, SE_ERRLOG *errlog);
/* Makes the primary key D<id>_PK of the registration's deletes table
 * again (deleted_at, qel_deletes_row_id, qel_state_id) with the index
 * storage of the DEFAULTS keyword, then gathers the table's statistics.
 * Each failure is logged to *errlog; always 0. */
int S_upgrade_deletes_constraint(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                 SE_ERRLOG *errlog);
/* Appends "USING INDEX <D_INDEX_STATE_ROWID>" of the DEFAULTS keyword to
 * the statement in sql (room for units UTF-16 units; nothing when that
 * storage is empty); table is not used. 0, -87, -66 when the text would
 * not fit, or the keyword read's status. */
int S_delta_cons_create_storage(DB_ConnectionRecord *conn, SE_WCHAR *sql, size_t units,
                                const SE_WCHAR *table);
/* Called by the installation; no work of their own: always 0. */
int DB_instance_functions_exists(DB_ConnectionRecord *conn, ...);
int DB_instance_functions_create(DB_ConnectionRecord *conn, ...);
int DB_spatial_ref_create_default(DB_ConnectionRecord *conn, ...);
int DB_instance_roz_schema_create(DB_ConnectionRecord *conn, ...);
int DB_instance_st_geometry_upgrade(DB_ConnectionRecord *conn, ...);

/* ---- Default spatial references of the ST_Geometry schema --------------------- */

/* ---- The administrator's spatial-type operations -------------------------------- */

/* Each first needs QELHOME (-95), passes the configuration check (its
 * status) and takes the VERSION lock (-51; -526 on a conflict, the texts
 * in errlog and *msg). */
/* ST_Geometry installed or brought up to date when the check asks for it:
 * 0; -521 when the builder failed (the reason in errlog and *msg); the
 * check's failure. */
int ADM_install_st_geometry(DB_ConnectionRecord *conn, const SE_WCHAR *service, void *ignored,
                            int32_t check_mode, const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                            SE_WCHAR **msg);
/* Nothing beyond the prelude (the install path upgrades): 0. */
int ADM_upgrade_st_geometry(DB_ConnectionRecord *conn, const SE_WCHAR *service, void *ignored,
                            int32_t check_mode, const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                            int32_t force, SE_WCHAR **msg);
/* After the prelude, the ST_Raster family installed or brought up to date
 * (DB_instance_st_raster_create / _upgrade): 0 or their status. The
 * upgrade first looks at the installed ST_RASTER type: one of a release
 * the family does not know answers DB_ST_RASTER_INVALID_RELEASE (logged)
 * without force, and with force is dropped, with the columns of the type,
 * and the family installed anew. */
#define DB_ST_RASTER_INVALID_RELEASE 6
int ADM_install_st_raster(DB_ConnectionRecord *conn, const SE_WCHAR *service, void *ignored,
                          int32_t check_mode, const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                          SE_WCHAR **msg);
int ADM_upgrade_st_raster(DB_ConnectionRecord *conn, const SE_WCHAR *service, void *ignored,
                          int32_t check_mode, const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                          int32_t force, SE_WCHAR **msg);
/* ST_Geometry installed (operations 3, 10) or brought up to date (1, 11)
 * on a connection of its own (the setup driver's open rule): the
 * privileges checked (-532, the GRANT advice in *msg), the database release
 * (-494), then the existence check and, when it asks for work, the object
 * builder (through DB_stgeom_create_schema for 10 and 11). 0; -62 when
 * everything is current; -210 for another operation; -521 when the builder
 * failed (the reason in errlog and *msg); the environment's, the open's or
 * the check's status. The connection is closed on every path. */
int DB_setup_st_geometry(const SE_WCHAR *service, const char *dbms_name, const SE_WCHAR *block_text,
                         const SE_WCHAR *database, const SE_WCHAR *schema_user,
                         const SE_WCHAR *login_user, const SE_WCHAR *password,
                         const SE_WCHAR *const *home, int32_t operation, SE_ERRLOG errlog,
                         SE_WCHAR **msg);
/* Removes ST_Geometry on a connection of its own: 0 (also when the check
 * fails: nothing removed); 1 when privileges are missing (the GRANT advice
 * on standard output); -464 when ST_GEOMETRY columns exist; the
 * environment's or the open's status. */
int DB_uninstall_st_geometry(const SE_WCHAR *service, const char *dbms_name,
                             const SE_WCHAR *block_text, const SE_WCHAR *database,
                             const SE_WCHAR *schema_user, const SE_WCHAR *login_user,
                             const SE_WCHAR *password, const SE_WCHAR *const *home,
                             SE_ERRLOG errlog);
/* The ST_Raster family of the connection's schema: create and upgrade both
 * install what is missing and bring outdated units up to date, remove
 * drops it (DB_st_raster_setup_run / _remove of the raster subsystem). */
int DB_instance_st_raster_create(DB_ConnectionRecord *conn, ...);
int DB_instance_st_raster_upgrade(DB_ConnectionRecord *conn, ...);
int DB_instance_st_raster_remove(DB_ConnectionRecord *conn);

/* ---- Coordinate systems ------------------------------------------------------ */

/* The comparison, then the reload when it asks for one; 0 or the reload's
 * failure (a failed comparison leaves the table alone and answers 0). */
int DB_coordinate_sys_load(DB_ConnectionRecord *conn);

/* Makes the ST_Geometry metadata tables, sequences, triggers, views and
 * grid types in the connected schema and grants them to PUBLIC, then the
 * database event triggers (each failure logged and passed over); the tables
 * and their keys take the storage clauses config gives (null: the fixed
 * ones); on success
 * the connection's ST_Geometry owner is its schema owner. On failure what
 * this call made is dropped again (an object that was there before is
 * kept) and the failing statement's status returned with its error in the
 * extended error. */
int db_stgeom_create_metadata_tables(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Gives an older catalogue the geom_id column of ST_GEOMETRY_COLUMNS: the
 * column filled from ST_GEOMETRY_INDEX's index ids, ST_GEOM_ID_SEQ (from
 * the largest index id + 1) in place of ST_GEOM_INDEX_SEQ, the naming
 * triggers made again, the other rows numbered and the column made NOT
 * NULL. 0 when the column is there; the first failing step's status
 * (what was done stays); -51 with the error recorded. */
int DB_stgeom_check_metadata(DB_ConnectionRecord *conn);

/* ---- Upgrade checks of an installed ST_Geometry schema ---- */

/* ---- The SQL interface of an installed ST_Geometry schema ---- */

/* ---- Aggregates and database event triggers of an ST_Geometry schema ---- */

/* ---- The ST_Geometry type family as a whole ----------------------------------- */

/* Whether the family needs work (check 0: 0 at once). The builtin-package
 * privileges first (-25, -51 or their status); a missing type sets setup
 * flag 0x08 and answers 1; for QEL connected as QEL with the family in its
 * own schema, every unit's release is read (0x04 and 1 when one is older
 * than the catalogue) and the light upgrade steps run (recompile, the
 * coordinate systems, the default spatial references when none are
 * there). 0 nothing to do, 1 work, negative on failure. */
int DB_instance_st_geometry_exists(DB_ConnectionRecord *conn, int check);
/* Does what the check flagged, for the schema owner QEL only: install
 * (remove first when flag 0x10 asks; metadata tables, units, the grants
 * and operators, the domain index type with the coordinate systems,
 * srid 0) or upgrade (outdated units, recompile), then the
 * default spatial references with the srid trigger disabled. *msg gets a
 * 512-unit buffer when it has none, and the failure text. 0, -12 or the
 * failing step's status (a failed install removes everything). */
int DB_instance_st_geometry_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config,
                                   SE_WCHAR **msg);
/* DB_instance_st_geometry_create when flag 0x04 or 0x08 is set, else 0. */
int DB_stgeom_create_schema(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config,
                            SE_WCHAR **msg);
/* For QEL: every object of the family dropped (failures ignored); -464
 * when ST_GEOMETRY columns exist anywhere (nothing dropped); the count's
 * failure. 0 for another schema owner. */
int DB_instance_st_geometry_remove(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* DB_SETUP_H */

/* setup_internal.h -- what the modules of the setup subsystem share: the
 * coordinate-system file reader, the script-file runner and the statuses of
 * the administrative operations. Other subsystems use db_setup.h.
 */
#ifndef SETUP_INTERNAL_H
#define SETUP_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "db_connection.h"
#include "db_instance.h"
#include "db_setup.h"
#include "qel_bitmap.h"
#include "qel_status.h"

namespace setup {

/* Statuses of the administrative operations. */
constexpr int kTypeMissing = SE_TYPE_NOT_INSTALLED;

/* Longest installation home, terminator included. */
constexpr size_t kHomeMax = 512;

/* Setup flags (DB_ConnectionRecord.setup_flags). */
constexpr int32_t kFlagPackages = 0x02;
constexpr int32_t kFlagMasterPackage = 0x20;
constexpr int32_t kFlagCoordSystems = 0x40;
constexpr int32_t kFlagRaster = 0x80;
constexpr int32_t kFlagStUpgrade = 0x04;
constexpr int32_t kFlagStInstall = 0x08;
constexpr int32_t kFlagStRemoveFirst = 0x10;

/* Ids of the coordinate-system file end below this one; higher ids are
 * the users' own. */
constexpr int32_t kUserCoordRefId = 200000;

/* One record of the coordinate-system file, fields as 8-bit text. */
struct CoordRefRecord {
  int32_t id = 0;
  std::string name;
  std::string organization;
  std::string description;
  std::string definition;
};

/* Reads the records of a coordinate-system file held in data[0..size).
 * Reading stops at the end of the data or when no further "," follows.
 * 0, or SE_HOME_FILE_NOT_FOUND when a record lacks a delimiter or a field is longer
 * than its column (the records before it stay in *out). With first_only,
 * one record at most. */
int cref_parse(const char *data, size_t size, bool first_only, std::vector<CoordRefRecord> *out);

/* "<QELHOME>/<dir>/<name>"; false when QELHOME is unset or the path too
 * long. */
bool home_path(const char *dir, const char *name, std::string *path);
/* The whole of a file of QELHOME: "<QELHOME>/<dir>/<name>" for each dir in
 * turn. 0, SE_HOME_FILE_NOT_FOUND (QELHOME unset, path too long, no file, nothing
 * read) or -12. */
int home_file_read(const char *const *dirs, const char *name, std::string *text, std::string *path);

/* The coordinate-system file's version (the description of its id-0
 * record, empty when the first record has another id). 0, -79, -12. */
int S_gcspcs_cref_get_version_id(DB_ConnectionRecord *conn, std::u16string *version);
/* The table's version (description of row 0; empty for none). 0, the
 * prepare's code or -51. */
int S_coordinate_ref_get_version_id(DB_ConnectionRecord *conn, std::u16string *version);
/* Loads every record of the file (update: only ids below 200000). */
int S_coordinate_ref_load(DB_ConnectionRecord *conn);
int S_coordinate_ref_update(DB_ConnectionRecord *conn);

/* The whole of a file: 0; SE_HOME_FILE_NOT_FOUND when it cannot be opened (then
 * *opened is false), read or is empty; -12. */
int file_read(const char *path, std::string *text, bool *opened);

/* Runs one script file of QELHOME/lib as one statement: carriage returns
 * removed, "&1." replaced by the schema owner, a "/" that closes the text on
 * a line of its own cut. 0, -79, -12 or the statement's status. */
int S_execute_sql_file(DB_ConnectionRecord *conn, const char *path);
/* The text S_execute_sql_file runs for a file's contents. */
std::string script_text(std::string text, const std::string &owner);

/* The release a package reports (C_package_release); 0 when it cannot be
 * read (logged unless the package is missing on a threaded connection). */
uint16_t S_package_get_release(DB_ConnectionRecord *conn, const char *name);
/* Loads the rows in order: outdated ones from their files (a failing
 * package is dropped), then checked, granted; current ones recompiled when
 * flagged. 0 or the first failure. */
int S_packages_create(DB_ConnectionRecord *conn, int count, DB_Package *rows);
/* The path of the ST_Geometry external-procedure library under home (a
 * "Program Files (x86)" component in its short form). */
std::u16string st_library_path(const SE_WCHAR *home);
/* CREATE OR REPLACE LIBRARY st_kvrlib for QELHOME, and its DROP; the
 * statement's status. */
int S_stgeom_create_library(DB_ConnectionRecord *conn);
int S_stgeom_drop_library(DB_ConnectionRecord *conn);
/* The builtin-package privilege test of the package check (stgeom: of the
 * ST_Geometry check), its failure logged: 0; -25 a package not executable
 * directly; -51; the test's status. */
int builtin_privileges(DB_ConnectionRecord *conn, bool stgeom);
/* The catalogue tables: 0 repository, 1 master, 2 roz_util. */
DB_Package *package_list(int which, int *count);
/* The ST_Geometry catalogue (process state like the others). */
DB_Package *st_package_list(int *count);
/* The release of a type row: a body row through its unit's get_release, a
 * type declaration through the version text's C_Type_Release (65485 when it
 * cannot be read or lacks it; 0 when the type is missing). */
uint16_t S_type_get_release(DB_ConnectionRecord *conn, const DB_Package &row);
/* Loads the ST rows in order: outdated ones from their files, checked and
 * granted; current ones recompiled when flagged. Failure texts also go to
 * *msg when it holds a buffer (512 units). 0, -79, -12, -51, -88. */
int S_stgeom_create(DB_ConnectionRecord *conn, int count, DB_Package *rows, SE_WCHAR **msg);
/* Recompiles the ST units (all: every type declaration and package first),
 * then validates the invalid ones and the invalid spatial domain indexes.
 * 0, -51, a prepare's status or a define's Oracle error. */
int S_stgeom_recompile(DB_ConnectionRecord *conn, int all);

/* ---- Upgrade checks of the ST_Geometry schema (st_upgrade_checks.cpp) ---- */

/* When a check repairs: its probe's integer 0, 1, other than 3, above 0,
 * above 5. */
enum class Repair { kWhenAbsent, kWhenPresent, kUnlessThree, kWhenAboveZero, kWhenAboveFive };
/* One upgrade check: a probe selecting one integer and the statements run
 * in order when it says so, each failure logged and skipped unless its bit
 * is in stop_on (the check then answers that failure); returns_last: the
 * check answers its last statement's status; finish, when set, is the
 * repair's last step (objects its statements dropped, made again) and
 * counts as its last statement. */
struct UpgradeCheck {
  const char *probe;
  Repair repair;
  std::vector<const char *> statements;
  unsigned stop_on = 0;
  bool returns_last = false;
  int (*finish)(DB_ConnectionRecord *conn) = nullptr;
};
/* text with %U the owner and %s a literal '%'. */
std::u16string S_check_text(const char *text, const SE_WCHAR *owner);
/* One integer of a probe query, 0 when it gives no row or fails to run: 0,
 * the prepare's status, or -51 with the define's Oracle error recorded. */
int S_check_probe(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t *value);
/* One statement of a check for owner (logged on failure); its status. */
int S_check_run(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const char *text);
/* Runs a check for owner: 0, the probe's failure, or as the check says. */
int S_upgrade_check(DB_ConnectionRecord *conn, const UpgradeCheck &check, const SE_WCHAR *owner);
/* FLT_ARRAY_TAB and the other collection types of the schema, made and
 * granted when FLT_ARRAY_TAB is missing. */
int S_check_ancillary_types(DB_ConnectionRecord *conn);

/* The default srid 0 (geographic WGS 1984) in ST_SPATIAL_REFERENCES, then
 * in the repository's SPATIAL_REFERENCES when that table exists and lacks
 * it; run with the srid trigger enabled. 0 (also when it is there), a
 * prepare's code, -51, the package's mapped code or a later step's. */
int S_upgrade_add_srid0(DB_ConnectionRecord *conn);

/* The aggregates st_aggr_union, st_aggr_intersection and st_aggr_convexhull
 * with their implementation types (script files of QELHOME/lib), granted to
 * PUBLIC, made when the type STGEOM_AGGR_UNION is missing. 0; the probe's
 * prepare status or -51; a type file's status (-79 when missing). The
 * functions' and grants' failures are logged and ignored. */
int S_add_aggregate_functions(DB_ConnectionRecord *conn);
/* Makes the rename trigger again, in its form without the partition
 * catalogue, when it is there (an upgrade's misc step). 0, or a failed
 * probe's status. */
int S_upgrade_ev_triggers(DB_ConnectionRecord *conn);
/* Loads the aggregates' type bodies (the .stb files of QELHOME/lib) again
 * when STGEOM_AGGR_UNION is there (an upgrade's misc step): 0 (also when the
 * aggregates are missing), the probe's status, or a body file's. */
int S_upgrade_aggregate_bodies(DB_ConnectionRecord *conn);

/* Whether ST_Raster is up to date: always (it is not part of this library,
 * so the installation never asks for it). */
bool S_st_raster_up_to_date(DB_ConnectionRecord *conn);

/* ---- Environment (admin_env.cpp) ---- */

/* get_home_path's answer for a QELHOME longer than the room given (the
 * caller reports it; no host status). */
constexpr int kHomeTooLong = -2;
/* QELHOME into out; SE_FAILURE when unset or empty, kHomeTooLong when too
 * long. */
int get_home_path(char *out, size_t capacity);
/* The service name an installation home keeps (the host's
 * Etc_service_get); empty when it names none. */
std::string home_service(const char *home);
/* The home, the server parameters (SERVER_CONFIG, else the built-in
 * defaults and QELHOME/etc/yorbak.defs), the temporary directory (TEMP, else
 * QELTMP, else /tmp) and the home as working directory. 0; -1 (reason logged
 * unless quiet_flag); a parameter reader's status. */
int check_configuration(DB_ConnectionRecord *conn, DB_HostConfigRecord *host,
                        DB_ServerConfigRecord *server, int quiet_flag, SE_ERRLOG errlog);
/* The home from *home (else QELHOME) set for the process, and the service
 * name. 0; -95 no home; -106 the home does not exist or is too long. */
int S_initialize_DB_environment(const SE_WCHAR **home, const SE_WCHAR *service,
                                std::string *service_out);

/* The host configuration block as the administrative entry points hand it
 * to the open: cleared, the case locale "en_US" when the process's default
 * locale is Turkish or Azeri, and word 297 set to 1 when setup_word (the
 * setup driver's mark). */
void S_fill_host_block(DB_HostBlock *block, bool setup_word);
/* Which DBMS names open with DB_instance_open rather than as administrator.
 * Setup: "sqlserver", "db2", "postgresql", "informix" threaded, "sqlite"
 * single-threaded. Tool: "sqlserver", "db2", "informix" threaded, and
 * "postgresql" and "sqlite" as administrator. Both: the Oracle names
 * single-threaded when the password is empty or starts with "@". */
enum S_OpenRule { S_OPEN_SETUP, S_OPEN_TOOL };
/* Opens the administrative connection by the rule; the open's status. */
int S_open_admin_connection(S_OpenRule rule, const char *dbms, const SE_WCHAR *admin_user,
                            const SE_WCHAR *database, const SE_WCHAR *login_user,
                            const SE_WCHAR *password, const DB_HostBlock *block,
                            DB_ConnectionRecord **conn, SE_ERRLOG errlog);

/* The environment and a connection of its own for one administrative tool
 * call (host block without the setup word); the status of the first step
 * that failed, nothing logged and nothing left open. */
int S_open_tool_connection(S_OpenRule rule, const SE_WCHAR *service, const char *dbms,
                           const SE_WCHAR *database, const SE_WCHAR *admin_user,
                           const SE_WCHAR *login_user, const SE_WCHAR *password,
                           const SE_WCHAR *home, SE_ERRLOG errlog, DB_ConnectionRecord **conn);

/* How many of the system privileges in_list names (SQL text of quoted
 * names, "'A','B'") the session holds directly or through its roles: 0 with
 * *count (a NULL count is 0); the prepare's status; -51 recorded. */
int S_count_system_privileges(DB_ConnectionRecord *conn, const char *in_list, int32_t *count);

/* ---- Version constraints (version_constraints.cpp, version_recovery.cpp) ---- */

constexpr const char16_t S_DELTA_RI_FLAG_PROCEDURE[] = u"QEL_FLAG_DELTA_RI_ENABLED";

/* What every operation of the family works with: the connection, the
 * cached constraint query (prepared on first use) and its buffers. */
struct S_ConstraintContext {
  DB_ConnectionRecord *conn;
  DB_StatementHolder *query;
  SE_WCHAR status[10];    /* "ENABLED", "DISABLED" */
  SE_WCHAR validated[14]; /* "VALIDATED", "NOT VALIDATED" */
  SE_WCHAR owner[33], table[33], constraint[33];
};

/* 0 present, enabled and validated; -5551; -5552; -51 (error recorded, the
 * cached query freed). */
int S_constraint_exists(S_ConstraintContext *ctx, const SE_WCHAR *table_owner,
                        const SE_WCHAR *table, const SE_WCHAR *constraint);
/* 0, -5551, -5553 or the Oracle error number. */
int S_constraint_enable(S_ConstraintContext *ctx, const SE_WCHAR *table_owner,
                        const SE_WCHAR *table, const SE_WCHAR *constraint);
/* 0, -5551 or the Oracle error number. */
int S_constraint_disable(S_ConstraintContext *ctx, const SE_WCHAR *table_owner,
                         const SE_WCHAR *table, const SE_WCHAR *constraint);
/* A foreign key (with ON DELETE CASCADE when cascade); 0, -37, -5553 or the
 * Oracle error number. */
int S_constraint_create(S_ConstraintContext *ctx, const SE_WCHAR *table_owner,
                        const SE_WCHAR *table, const SE_WCHAR *column, const SE_WCHAR *ref_owner,
                        const SE_WCHAR *ref_table, const SE_WCHAR *ref_column,
                        const SE_WCHAR *constraint, int cascade);
/* An index of the connected user on table (column): 0, -64 absent, -51. */
int S_index_exists(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                   const SE_WCHAR *index);
/* 0 or the Oracle error number (logged). */
int S_index_create(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                   const SE_WCHAR *index, const SE_WCHAR *storage);
/* The delta-RI flag procedure: created answering qel_util.C_true (value 1)
 * or C_false and executable by PUBLIC; dropped (a missing one is no
 * failure); read (-5554 when it is not there). */
int S_set_version_constraints_flag(S_ConstraintContext *ctx, const SE_WCHAR *name, int value);
int S_remove_version_constraints_flag(S_ConstraintContext *ctx, const SE_WCHAR *name);
int S_get_version_constraints_flag(S_ConstraintContext *ctx, const SE_WCHAR *name, int32_t *value);
/* 0 when the session holds ALTER ANY TABLE, -25 when not, -51 or the
 * prepare's status. */
int S_check_constraint_privileges(DB_ConnectionRecord *conn);
int S_grant_constraint_privileges_on_states(DB_ConnectionRecord *conn);
/* Logs that rows of owner.<table_word> refer to missing states. */
void S_contact_VANU(DB_ConnectionRecord *conn, const char *table_word, const char *text);
/* Runs one statement in mode; *rows the rows it processed. 0; -37 (ORA-942)
 * and -25 (ORA-1031) unlogged; -51 with the statement, failure text and
 * extended error logged (and written to out when given). */
int S_execute_sql(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int mode,
                  const SE_WCHAR *failure_text, FILE *out, int32_t *rows);
/* The connection's extended error to the log (and to out when given). */
void S_connection_print_extended_error(DB_ConnectionRecord *conn, FILE *out);
/* Deletes a log file; the connection's extended error stays as it was. */
void S_delete_log_keeping_error(DB_ConnectionRecord *conn, const SE_LogFile *log);
/* The logs of what dead adds rows hold (shape ids, raster ids, one log per
 * XML column), made before the rows go. drop_xml() and drop_all() delete
 * the logs still held, keeping the extended error, and release the XML
 * records. */
struct S_DeadRowLogs {
  DB_ConnectionRecord *conn;
  SE_LogFile shape{}, raster{};
  bool have_shape = false, have_raster = false;
  int32_t shape_ids = 0, raster_ids = 0, xml_count = 0;
  struct DB_XmlColumnEntry **xml_columns = nullptr;
  SE_LogFile *xml_logs = nullptr;
  void drop_xml();
  void drop_all();
  /* The rasters of the raster log that nothing refers to any more, removed
   * (the log then deleted); 0 or the lookup's or removal's status. */
  int remove_orphan_rasters(const SE_Registration *reg, const SE_WCHAR *business);
  /* The same for the documents of the XML logs; who names the caller in
   * the log lines. */
  int remove_orphan_docs(const SE_Registration *reg, const char *who);
};
/* A closed log of the shape ids (row ids for shapes kept in the row) of the
 * rows of table meeting condition, and their count; nothing left on
 * failure. */
int S_shape_create_deleted_logfile_by_sql(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                          const SE_WCHAR *table, const SE_WCHAR *condition,
                                          SE_LogFile *log, int32_t *count);
/* A log of the raster ids of the adds rows meeting condition, and their
 * count; nothing left on failure. */
int S_raster_create_deleted_logfile_by_sql(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                           const SE_WCHAR *adds_table, const SE_WCHAR *condition,
                                           SE_LogFile *log, int32_t *count);
/* Recoveries: delete the rows that keep a key from validating and commit.
 * 0 (also when nothing was there, which is logged) or S_execute_sql's
 * status. */
int S_states_lineage_constraint_recovery(S_ConstraintContext *ctx);
int S_states_mvtables_constraint_recovery(S_ConstraintContext *ctx);
int S_states_deletes_constraint_recovery(S_ConstraintContext *ctx, const SE_Registration *reg);
/* Also removes the shapes, documents and rasters only the deleted adds rows
 * held. */
int S_states_adds_constraint_recovery(S_ConstraintContext *ctx, const SE_Registration *reg);

/* ---- Reporting (admin_report.cpp) ---- */

/* The text to the caller's slot (allocated, the caller frees) and to
 * standard error. 0, -65, -13. */
int S_alloc_copy_error(const char *text, SE_WCHAR **error_out);
/* Short text and the connection's DBMS detail to the caller; long text and
 * detail to the log. 0, -65, -13. */
int S_alloc_write_xerr(DB_ConnectionRecord *conn, const SE_WCHAR *short_text,
                       const SE_WCHAR *long_text, SE_ERRLOG errlog, SE_WCHAR **error_out);
int S_alloc_write_xerr_with_code(DB_ConnectionRecord *conn, int status, const SE_WCHAR *short_text,
                                 const SE_WCHAR *long_text, SE_ERRLOG errlog, SE_WCHAR **error_out);
void print_error(int status, const char *text, SE_ERRLOG errlog);
void print_conn_error(DB_ConnectionRecord *conn, int status, const char *text, SE_ERRLOG errlog);
/* Takes the VERSION lock of an administrative operation. -51 and a
 * conflict (-526) are reported (long text to the log, short text to the
 * caller; detailed_short: the -51 short text says why; with_code: the
 * conflict reported with its status -49); any other status comes back as
 * the lock gave it (0, -1 no VERSION table, ...). */
int lock_version(DB_ConnectionRecord *conn, SE_ERRLOG errlog, SE_WCHAR **error_out, bool with_code,
                 bool detailed_short);
/* "Are you sure? (Y/N): "; 1 for a line beginning with y or Y. */
int verify_it(void);
int verify_it_from(FILE *in, FILE *out);
/* The ST_Raster upgrade step of the setup driver: upgrade(0); its status
 * 6 (the installed type is of an invalid release and only a drop, which
 * drops the raster columns, replaces it) is shown on out and confirmed
 * with verify (its answer 1 yes): yes runs upgrade(1), no gives -480. A
 * nonzero outcome is logged "ST_RASTER upgrade not completed (%d).\n" and
 * returned. */
int st_raster_upgrade_step(const std::function<int(int32_t force)> &upgrade,
                           const std::function<int()> &verify, FILE *out, SE_ERRLOG errlog);
/* 1 when LAYERS and STATE_LINEAGES both exist. */
int S_is_table_schema_ok(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);

/* The release this library installs: 10.2.0, 102001, lowest server 93001. */
SE_ReleaseRecord current_release();

/* UTF-16 text as UTF-8 (a lone surrogate becomes '?'); "" for null. */
std::string narrow(const SE_WCHAR *text);
/* 8-bit text as UTF-16: UTF-8, or Latin-1 when it is not valid UTF-8. */
std::u16string widen(const std::string &text);

/* ---- State-tree repair tools (version_states.cpp, duplicate_rows.cpp,
 *      state_tree_tables.cpp, state_tree_metadata.cpp) ---- */

/* The states in whose views duplicates and redundant deletes are looked
 * for: ascending state ids and the lineage name of each. Empty: only dead
 * rows are examined. */
struct S_VersionStateList {
  std::vector<int64_t> states, lineages;
};

/* Statement kinds of the id reader: 0 and 2 prepare a statement of their
 * own; 1, 3 and 4 share the connection's cached one, prepared by the first
 * call and then run whatever text is passed, until
 * S_free_repair_ids_statement. */
constexpr int32_t S_IDS_OWN = 0;
constexpr int32_t S_IDS_DUPLICATE_COUNT = 1;        /* NOT EXISTS form */
constexpr int32_t S_IDS_COPIES = 2;                 /* copies of a log's row ids */
constexpr int32_t S_IDS_DUPLICATE_COUNT_NOT_IN = 3; /* NOT IN form */
constexpr int32_t S_IDS_REDUNDANT = 4;

/* Every row of a query of ncols (1 to 3) NUMBER columns with nbinds (0 to
 * 2) binds ":bind_value1", ":bind_value2": column k into the array k (a
 * null array skips the column) and the row count. 0; -66; -12; the
 * prepare's status; -51 with the error recorded (arrays emptied, the
 * statement released). */
int S_select_ids_into_arrays(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int16_t ncols,
                             int16_t nbinds, int64_t bind1, int64_t bind2, int32_t kind,
                             std::vector<int64_t> *col1, std::vector<int64_t> *col2,
                             std::vector<int64_t> *col3, int32_t *count);
/* Releases the cached id statement (kinds 1, 3, 4) and clears its flag. */
void S_free_repair_ids_statement(DB_ConnectionRecord *conn);
/* The states of all versions above state 0. 0 or the reader's status. */
int S_get_version_states(DB_ConnectionRecord *conn, S_VersionStateList *list);
/* The state of version (a version name, or "State:" and a state id); tool
 * is "Repair" or "Diagnose" in the messages. 0; -4 (empty list) for the
 * base state 0; -126; -172; a lookup's status. */
int S_get_single_version_state(DB_ConnectionRecord *conn, const char *tool, const SE_WCHAR *version,
                               S_VersionStateList *list);
/* Merges the fork states of the state tree into an all-versions list. 0;
 * -172 for a state whose parent is gone (logged); a lookup's status. */
int S_add_fork_states(DB_ConnectionRecord *conn, S_VersionStateList *list);

/* The duplicate-row queries (kinds 1 to 4 above; kind 2 needs the log of
 * the row ids, the others take none) for the registration's base table
 * (qualified), adds and deletes tables; empty text for another kind. 0 or
 * -12. */
int S_make_duplicate_query(DB_ConnectionRecord *conn, const SE_Registration *reg,
                           const SE_WCHAR *table, const SE_WCHAR *adds, const SE_WCHAR *deletes,
                           int32_t kind, const SE_LogFile *log, std::u16string *sql);
/* Removes the deletes entries that repeat an earlier deletion of the
 * lineage, in every listed state's view; one commit, none inside the
 * caller's user transaction (the caller ends it). *count the rows
 * deleted. 0, -12, -51 or a prepare's, execute's or commit's status. */
int S_delete_redundant_deletes(DB_ConnectionRecord *conn, const SE_Registration *reg,
                               const SE_WCHAR *table, const SE_WCHAR *adds, const SE_WCHAR *deletes,
                               const S_VersionStateList &list, int32_t *count);
/* Counts the distinct redundant deletes entries of the listed states'
 * views, setting bit i of problems (when given) for each state i that has
 * some. 0 or the reader's status. */
int S_check_for_redundant_deletes(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                  const SE_WCHAR *table, const SE_WCHAR *adds,
                                  const SE_WCHAR *deletes, const S_VersionStateList &list,
                                  SE_BITMAP problems, int32_t *count);
/* 1 when QELREPAIR_USE_NOT_IN_QRY is set (to any value). */
bool S_use_not_in_query();

/* The run's connection and, in slot 0, the registration of the table being
 * repaired, in slot 2 its adds table's (named A<id>, not multiversioned);
 * process-wide, one run at a time. */
extern DB_ConnectionRecord *CLEAN_connection;
extern SE_Registration CLEAN_stored_registration[3];
/* Callbacks the tools lend a connection whose slot is empty. */
constexpr int S_CLEAN_REGISTRATION = 1; /* lookup by name from the stored registrations */
constexpr int S_CLEAN_ROLLBACK = 2;     /* a rollback notifier that does nothing */
constexpr int S_CLEAN_LAYER_TLM = 4;    /* every layer's change time 1 */
/* The callbacks of one run (which: the S_CLEAN_ bits; registration: the
 * lookup by name lent for S_CLEAN_REGISTRATION) lent to the connection
 * while the object lives: each goes into a slot that is empty, and the
 * slots it filled are emptied again when the run ends, so the host's
 * look-ups after the run answer as before it. */
class S_LentCallbacks {
 public:
  S_LentCallbacks(DB_ConnectionRecord *conn, int which,
                  DB_RegistrationCallback registration = CLEAN_registration_get_by_name);
  ~S_LentCallbacks();
  S_LentCallbacks(const S_LentCallbacks &) = delete;
  S_LentCallbacks &operator=(const S_LentCallbacks &) = delete;

 private:
  DB_ConnectionRecord *conn_;
  int filled_ = 0; /* the S_CLEAN_ bits of the slots filled here */
};
/* What a tool's host entry logs on with. */
struct S_ToolLogon {
  const SE_WCHAR *service;
  const char *dbms_name;
  const SE_WCHAR *database, *admin_user, *login_user, *password, *home;
  SE_ERRLOG errlog;
};
/* A connection of the tool's own (log files on), run on it, then closed;
 * a failure of the log init or of run reported with print_conn_error (the
 * latter with failure_text). 0 or the first failing step's status. */
int S_run_tool_on_own_connection(const S_ToolLogon &logon,
                                 const std::function<int(DB_ConnectionRecord *)> &run,
                                 const char *failure_text);
/* 0 when the session user is the repository administrator, else -25. */
int S_check_state_tree_admin(DB_ConnectionRecord *conn);
/* The registration into slot 0 and its adds-table copy into slot 2. */
void S_store_clean_registration(const SE_Registration *reg);

/* One table of a repair list. */
struct S_RepairEntry {
  SE_WCHAR database[DB_OWNER_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
};
/* The tables named by repair_list: one name, or "file=<path>" with a name a
 * line ("#" and "/ *" comment lines and blank lines skipped). 0; -79 (the file
 * cannot be opened); -66 for a name too long or refused (logged). */
int S_instantiate_repair_list(DB_ConnectionRecord *conn, const SE_WCHAR *repair_list,
                              std::vector<S_RepairEntry> *list);
/* Whether the table is to be examined: every table for an empty list, else
 * one of the same owner and name (any case; the database part is not
 * compared). */
bool S_OK_to_repair(const SE_Registration *reg, const std::vector<S_RepairEntry> &list);
/* For each set bit i, the versions at state i of the list (or that none
 * points there), to the log and to out. */
void S_print_problem_versions(DB_ConnectionRecord *conn, FILE *out, const S_VersionStateList &list,
                              SE_BITMAP problems);

/* True when every in-place evolution this library knows for the type's
 * declaration is there; false for a type it knows none for (such a
 * declaration can only be replaced). */
bool stgeom_type_spec_current_in_place(DB_ConnectionRecord *conn, const char *type);

}  // namespace setup

extern "C" {

// ---- Default spatial references of the ST_Geometry schema
/* 1 when ST_SPATIAL_REFERENCES holds no srid from 2000 to 300000, else 0
 * (also on any failure). */
int db_st_spref_upgrade_required(DB_ConnectionRecord *conn);
/* Restarts ST_SPREF_SEQ at 300001 unless it is there already; 0 or the
 * sequence operation's failure. */
int db_st_spref_sequence_reset(DB_ConnectionRecord *conn);
/* A spatial reference for every coordinate system with an id from 2000 to
 * 300000 (srid = id, an empty extent, the host's default offsets and
 * units; a system the host has no defaults for is passed over), then the
 * Unknown_CoordSys reference (srid 300000, a failure only logged), then one
 * commit. Run with the srid trigger disabled. 0; -12; the prepare's code;
 * -51; or the package's mapped code (remaining defaults not inserted). */
int db_st_spref_install_defaults(DB_ConnectionRecord *conn);
/* ALTER TRIGGER name ENABLE (enable non-zero) or DISABLE: 0; 4080 when the
 * trigger does not exist; -51 with the Oracle error recorded. */
int db_trigger_enable(DB_ConnectionRecord *conn, const SE_WCHAR *trigger, int enable);

// ---- Coordinate systems
/* Compares the version of ST_COORDINATE_SYSTEMS (row 0) with that of the
 * coordinate-system file. 0: nothing to do; 4 with setup flag 0x40 set: the
 * table must be reloaded (also when the table has no version); or the
 * error of reading a version. */
int db_stgeom_coordinate_ref_diff(DB_ConnectionRecord *conn);
/* Replaces the file's rows (ids below 200000) by the file's records and
 * keeps the others. 0; -51 with the failing statement's code and object in
 * the extended error (the transaction rolled back); or the load's status. */
int db_stgeom_coordinate_ref_update(DB_ConnectionRecord *conn);
/* Drops every one of those objects, ignoring failures; the extended error
 * is kept. 0. */
int db_stgeom_drop_metadata_tables(DB_ConnectionRecord *conn);

// ---- Upgrade checks of an installed ST_Geometry schema
/* Every operator, index-type and statistics check of the schema owner's
 * ST_Geometry schema, each repairing what it finds missing or old; failed
 * statements are logged and skipped. Always 0. */
int db_stgeom_upgrade_misc(DB_ConnectionRecord *conn);
/* Drops ST_CONTAINS from the ST_Geometry owner's ST_SPATIAL_INDEX when the
 * index type still supports it: 0, a prepare's status or -51. */
int db_check_st_contains_operator(DB_ConnectionRecord *conn);
/* Drops the statistics association of the ST_Geometry owner's
 * st_domain_operators package (a missing one ignored). Always 0. */
int db_disassocaite_st_domain_operators_from_stats(DB_ConnectionRecord *conn);
/* With flag 0x04 set: the type-declaration checks of st_geometry,
 * st_domain_methods and st_domain_stats, each adding or dropping the
 * methods and attributes the current release declares. Always 0. */
int db_stgeom_upgrade_type_specs(DB_ConnectionRecord *conn);
/* For the master schema QEL (else nothing, 0): the family's library entry
 * st_kvrlib (QELHOME's shape codec, which its external declarations name), the
 * metadata tables when missing and the type family's outdated units from
 * QELHOME/lib, granted to
 * PUBLIC (no defaults); the connection then knows the type release. 0,
 * -79 for a missing file, or the failing statement's status. */
int db_stgeom_install(DB_ConnectionRecord *conn);

// ---- The SQL interface of an installed ST_Geometry schema
/* EXECUTE to PUBLIC on the family's types the schema holds, then the
 * relation operators and the geometry operators (each dropped first),
 * granted. 0, or the first failing statement's status (the operators made
 * so far dropped again). */
int db_stgeom_create_grants_synonyms(DB_ConnectionRecord *conn);
/* Drop the relation operators / the geometry operators; failures ignored.
 * 0. */
int db_stgeom_drop_rel_synonyms(DB_ConnectionRecord *conn);
int db_stgeom_drop_geomoper_synonyms(DB_ConnectionRecord *conn);
/* ST_EnvIntersects, the ST_SPATIAL_INDEX index type over it and the
 * relation operators, their grants and the statistics associations of
 * st_domain_stats (each dropped first), then the coordinate systems
 * table's load. 0 or the first failing step's status. */
int db_stgeom_create_domain_index(DB_ConnectionRecord *conn);
/* Drops ST_EnvIntersects and the ST_SPATIAL_INDEX index type; failures
 * ignored. 0. */
int db_stgeom_drop_domain_index(DB_ConnectionRecord *conn);

// ---- Aggregates and database event triggers of an ST_Geometry schema
/* The three database event triggers that keep the catalogue in step with
 * DROP, ALTER and RENAME of tables, made when DB_EV_DROP_ST_METADATA is
 * missing (nothing on Oracle 9.2 and older). With stop_on_failure the first
 * failing trigger's status ends the call; without it failures are logged and
 * the call answers 0. A failed probe: its prepare's status, or -51 with
 * only the log told. */
int db_stgeom_create_event_triggers(DB_ConnectionRecord *conn, int stop_on_failure);
/* Drops the three event triggers; failures ignored, the extended error
 * cleared. 0. */
int db_stgeom_drop_event_triggers(DB_ConnectionRecord *conn);
/* The operator qelxmltotext (a stored XML document's text), made with its
 * grant when USER_OPERATORS lacks it; failures of both are logged and
 * answer 0. A failed probe: its prepare's status, or -51 recorded. */
int db_qelxml_create_operator(DB_ConnectionRecord *conn);
/* Drops it (FORCE); failures ignored, the extended error cleared. */
void db_qelxml_drop_operator(DB_ConnectionRecord *conn);
/* Srid 0, then the aggregates (see S_add_aggregate_functions): the fresh
 * install's last objects. 0 or the first failure. */
int db_stgeom_create_misc(DB_ConnectionRecord *conn);
/* The release check's feature check: the event triggers without stopping
 * (their result ignored), then the aggregates; the aggregates' status. */
int db_stgeom_check_features(DB_ConnectionRecord *conn);

}  // extern "C"

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_setup.h). */
#ifdef __cplusplus
extern "C" {
#endif

/* Drops the ST_Geometry owner's ROZ_ITEMS table when the first ST_Geometry
 * column is its SHAPE; 0, the drop's status or -51. */
int db_remove_roz_stgeometry_column(DB_ConnectionRecord *conn);

/* Drops the repository packages (with master, the master package too); a
 * package that does not exist is skipped. 0 or the first failure, recorded
 * in the extended error. */
int db_instance_drop_metadata_packages(DB_ConnectionRecord *conn, int master);

/* Drops the schema owner's metadata tables (a registered one with its
 * row-id sequence; a missing one is skipped) and, with master, the master
 * schema's INSTANCES (which must be there). 0 or the first failure. */
int db_instance_drop_metadata_tables(DB_ConnectionRecord *conn, int master);

/* Drops the id-generator sequences of the user's schema (with master also
 * INSTANCE_ID_GENERATOR); one already gone is fine. 0 or the first failure. */
int db_instance_drop_metadata_sequences(DB_ConnectionRecord *conn, int master);

/* Drops every object of the ST_Geometry family of the connection's
 * ST_Geometry owner (none installed: nothing), each failure ignored;
 * whatever columns of its types exist. 0. */
int db_stgeom_remove_all(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* SETUP_INTERNAL_H */

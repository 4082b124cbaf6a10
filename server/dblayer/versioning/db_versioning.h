/* db_versioning.h -- the operations of the versioning subsystem that other
 * subsystems call: the state-select clause that shows a versioned table as
 * of one state, the lineage and state-list texts placed in it, the reads
 * and writes of states, and versions.
 * Records: include/db_state_records.h.
 */
#ifndef DB_VERSIONING_H
#define DB_VERSIONING_H

#include "db_connection.h"
#include "db_sda.h"
#include "db_sqlstring.h"
#include "db_state_records.h"
#include "db_stream.h"
#include "qel_bitmap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The table a spatial search joins its candidates to: the search's layer,
 * the layer's table and spatial column, and the stream's query plan
 * (DB_PLAN_* of the query streams). Filled by the caller of the clause. */
typedef struct DB_SpatialTableRecord {
  int32_t layer_id;
  SE_WCHAR table_name[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR spatial_column[DB_COLUMN_NAME_UNITS];
  int32_t query_plan;
} DB_SpatialTableRecord;

/* ---- State-select clause ---------------------------------------------------- */

/* Writes the clause "(<query>) <alias text>" that stands for the table of
 * entry table_index as seen through the selection. With a text buffer the
 * clause is appended to it; otherwise size > 0 writes into the caller's area
 * at *text (size characters), size <= 0 allocates and stores the text in
 * *text (the caller frees it with free()). For size <= 0 *text receives the
 * buffer's text also when the caller gave the buffer.
 * The selection's log file, when it is of the entry's registration, and the
 * stream's keyset, when it keys the entry's position, limit the one-state
 * filters' rows (their binds: ":keyset_id", and ":lf_data_id" for a log
 * in a shared data table, whose data id the connection then holds for the
 * executor: db_state_select_take_lf_data_id).
 * With a stream the closing parenthesis is always written, and the
 * standard filters (types 2 and 3) also take the stream's XPath filters on
 * the table and, while it updates or deletes by an id list, its ids bound
 * as ":numtab" (the adds rows then joined with the lineage table). A
 * spatial table record (types 2 and 3, with a stream that has a layer)
 * joins the stream's search: the grid candidates "S_" with their window
 * binds :1 up, or for the spatial types the window predicate with the
 * branch's version condition, whose lineages the caller binds as
 * :lineage_name1/:state_id1 to :lineage_name3/:state_id3.
 * A stream's column log of the entry's table adds the logged column to the
 * rows when the entry does not list it. A non-zero update_selector makes
 * the rows of the updated-rows filter (type 12) carry their adds row's
 * rowid as union_rowid and its state as QEL_STATE_ID.
 * The two-state filters (types 6 to 17) take the log file in every branch
 * but no keyset.
 * 0; -66 for a filter type without a writer, a spatial table record the
 * filter cannot take, or a two-state filter asked for a keyset; -213 for a
 * spatial record whose plan is no search; -442 a keyset without
 * the connection's keyset table; -250 when a fixed area is too
 * small (the area holds the clause up to the piece that did not fit); -12;
 * any status of a piece (the text then holds a partial clause). */
int db_make_state_select_clause(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                DB_StateSelect *select, struct DB_SpatialTableRecord *spatial,
                                const SE_WCHAR *table_name, const SE_WCHAR *default_owner,
                                int table_index, int size, SE_WCHAR **text, int update_selector,
                                DB_SQLstring *buffer);
/* The data id a clause just written limits its log's rows to through
 * ":lf_data_id": 1 and *data_id while one is pending (the mark is then
 * cleared), else 0. Every executor of a clause text that names
 * ":lf_data_id" binds it to this value, so that the clauses of all logs
 * share one statement text. */
int db_state_select_take_lf_data_id(DB_ConnectionRecord *conn, int32_t *data_id);
/* The clause that fills a history table: the rows of the table visible in
 * the selection's state, as db_make_state_select_clause writes them (the
 * same arguments), each with its rowid as union_rowid and its state as
 * QEL_STATE_ID (0 for a base row); -66 for a filter type other than 2. */
int db_make_archiving_state_select_clause(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                          DB_StateSelect *select,
                                          struct DB_SpatialTableRecord *spatial,
                                          const SE_WCHAR *table_name, const SE_WCHAR *default_owner,
                                          int table_index, int size, SE_WCHAR **text, int unused,
                                          DB_SQLstring *buffer);
/* A standard selection (type 2) of one table as the state state_id sees it,
 * for the clause makers above: reads the state, writes the text of its
 * lineage (bind as DB_state_lineage_string takes it, mode 6) into *lineage
 * (free()), and points *select at that state, that text and the one table
 * *table, which must outlive it. 0, or the state read's or the lineage
 * text's status (*lineage then null). */
int db_state_select_one_table(DB_ConnectionRecord *conn, int64_t state_id, int bind,
                              DB_StateSelectTable *table, DB_StateSelect *select,
                              SE_WCHAR **lineage);
/* 1 when the selection's clause joins selects with a set operator, else 0;
 * an unknown type is logged to errlog and answers 1. */
int db_state_select_has_set_operator(const DB_StateSelect *select, SE_ERRLOG errlog);

/* Binds the version values the selection's texts ask for on sda, by name
 * and as 8-byte integers pointing into the record (which must outlive the
 * execution): the source state id and lineage name when the source lineage
 * text names them, the difference ones likewise, each common ancestor when
 * its sublineage text names it. A text written with its values in place
 * binds nothing. When sda's statement names ":lf_data_id", it is bound to
 * the data id of the selection's log file (the record must outlive the
 * execution too). *nbound (may be null) gets the number bound. 0; -65; -51
 * when a bind fails. */
int db_state_select_bind_values(DB_SDA_DEF *sda, DB_StateSelect *select, int32_t *nbound);

/* The text of a predefined query of the registration into *text (the
 * caller frees it): kind 1 the adds summary and kind 2 the deletes summary
 * per row over a lineage range (three " ?" parameters: lineage name, low
 * id exclusive, high id); kind 3 the history summary of info's archiving
 * table between two moments (":i1" to ":i4" with the stream's archive mode,
 * with its search window; four " ?" otherwise). The stream keeps the code
 * (6, 7, 8, 9 with a window) and the registration id for its cached
 * cursor. 0; -210 with a null text for another kind; the registration
 * lookup's or an append's status. */
int DB_registered_table_make_predefined_query(DB_StreamRecord *stream, const SE_Registration *reg,
                                              const SE_ArchiveInfo *info, int kind,
                                              SE_WCHAR **text);

/* ---- Lineage texts and state lists -------------------------------------------- */

/* The subquery of the state ids of the state's lineage up to the state.
 * bind 0: the values written in; else the source binds (":source_lineage_name",
 * ":source_state_id"), or the difference binds for mode 5 or difference 1.
 * Mode 4 keeps the source lineage SL condition in the connection, mode 5
 * the difference one (both with binds); mode 6 keeps none.
 * 0 with *text (free()); -65 for a null argument; -12. */
int DB_state_lineage_string(DB_ConnectionRecord *conn, const SE_StateRecord *state, void *unused1,
                            void *unused2, SE_WCHAR **text, int bind, int difference, int mode);
/* The states of the lineage from start_id up to the state. -190 with *text
 * null when start_id is not in the state's lineage. */
int DB_state_partial_lineage_string(DB_ConnectionRecord *conn, const SE_StateRecord *state,
                                    int64_t start_id, void *unused, SE_WCHAR **text);
/* Subqueries for the host: bind names end in the record's suffix; the record
 * receives the text (free()) and the values to bind. The partial forms give
 * -190 with a null text when start_id is not in the state's lineage. */
int DB_state_lineage_subquery(DB_ConnectionRecord *conn, const SE_StateRecord *state,
                              DB_ListSubquery *subquery);
int DB_state_partial_lineage_subquery(DB_ConnectionRecord *conn, const SE_StateRecord *state,
                                      int64_t start_id, DB_ListSubquery *subquery);
int DB_state_partial_sublineage_subquery(DB_ConnectionRecord *conn, const SE_StateRecord *state,
                                         int64_t start_id, DB_ListSubquery *subquery);
/* The ids list[0] (low) to list[count - 1] (high) of a lineage, ascending. */
int DB_state_list_subquery(DB_ConnectionRecord *conn, const int64_t *list, int count,
                           int64_t lineage_name, DB_ListSubquery *subquery);

typedef int (*DB_StateListWriter)(const int64_t *list, int count, SE_WCHAR **text);
/* The text for an explicit list of state ids: what the caller's writer
 * returns for the list, or, for at least 150 ids and at least QELTHRESHOLD
 * (read once per process; 0 to 999) ids that are all positive and fit
 * 32 bits, a SELECT of
 * qel_row_id from a temporary log file holding the ids. The connection
 * keeps that one log until the next long list or
 * DB_state_list_string_free; log files must be enabled on it. 0, the
 * writer's status, a log-file status, -12; -65 for a null argument. */
int DB_state_list_string(DB_ConnectionRecord *conn, const int64_t *list, int count,
                         DB_StateListWriter writer, SE_WCHAR **text);
/* Frees a text of DB_state_list_string (null allowed) and deletes the
 * connection's state-list log. 0 or the delete's status (the log is then
 * kept for a later call). */
int DB_state_list_string_free(DB_ConnectionRecord *conn, SE_WCHAR *text);

/* The states of A's lineage after its common ancestor with B, up to A, in
 * *text (free()), and the common ancestor. kind 0: source binds, 1: the
 * values written in, 2: difference binds. The matching SL condition is kept
 * in the connection (source sublineage for kinds 0 and 1, difference
 * sublineage for 2). 0 with a null text when A lies on B's lineage; -65;
 * -12. */
int DB_state_sublineage_string(DB_ConnectionRecord *conn, const SE_StateRecord *a,
                               const SE_StateRecord *b, void *unused1, void *unused2,
                               int64_t *common_ancestor, SE_WCHAR **text, void *unused3, int kind);
/* The states of A's lineage up to its common ancestor with B; keeps the past
 * sublineage SL condition. 0 with a null text when A lies on B's lineage. */
int DB_state_past_sublineage_string(DB_ConnectionRecord *conn, const SE_StateRecord *a,
                                    const SE_StateRecord *b, void *unused1, void *unused2,
                                    void *unused3, SE_WCHAR **text);
/* Releases what versioning keeps in the connection: the SL conditions, the
 * state scans and the lineage cache (called by the connection close). */
void db_versioning_connection_free(DB_ConnectionRecord *conn);

/* ---- States -------------------------------------------------------------------- */

/* Fills rec with the state (its lineage list when lineage_wanted: the
 * lineage's states before it up to its parent; rec must hold no lineage
 * buffer). 0; -172 no such state; -37 no STATES table; -51 with the
 * failure recorded. Without a repository in use: rec cleared, 0. */
int DB_state_get_by_id(DB_ConnectionRecord *conn, int64_t state_id, int lineage_wanted,
                       SE_StateRecord *rec);
/* *answer 1 when some state names the state as parent (or some version
 * points at it), else 0; 0 or a failure status (*answer 0). */
int DB_state_has_children(DB_ConnectionRecord *conn, int64_t state_id, int *answer);
int DB_state_has_versions(DB_ConnectionRecord *conn, int64_t state_id, int *answer);
/* Replaces rec's lineage list with every id of its lineage before the
 * state (rec's lineage name and state id). 0; -172; -51; -12. */
int DB_state_lineage_get(DB_ConnectionRecord *conn, SE_StateRecord *rec);

/* Scans: operation 1 starts (restarting a running scan) and delivers the
 * first row, 2 the next, 3 ends early (0); -4 after the last row, -14 for 2
 * without a running scan. The state scan takes a condition (null: all
 * states; "1 = 1 ORDER BY state_id" also builds the lineage cache that
 * later scans use), ordered by state id unless it orders itself; states
 * whose lineage is not found are left out; -66 for a condition that is not
 * one SQL expression. The lineage buffer a scan stores in rec is released
 * by the scan with the next row or at its end. */
int DB_state_scan(DB_ConnectionRecord *conn, int operation, const SE_WCHAR *where,
                  int lineage_wanted, SE_StateRecord *rec);
/* The states of one lineage strictly between low_id and high_id, ascending;
 * -172 for a state whose lineage is not found (operation 2 goes on). Its
 * statement stays prepared on the connection from one scan to the next. */
int DB_state_range_scan(DB_ConnectionRecord *conn, int operation, int64_t low_id, int64_t high_id,
                        int64_t lineage_name, int lineage_wanted, SE_StateRecord *rec);
/* (state, parent) pairs in ascending state id. */
int DB_state_parentage_scan(DB_ConnectionRecord *conn, int operation, int64_t *state_id,
                            int64_t *parent);
/* The states of an older STATES layout with their lineage lists, for the
 * schema upgrade, under the scan protocol above: with per_state_lineage
 * the layout whose STATE_LINEAGES lists each state's lineage under its
 * state id (-172 for a state without rows; operation 2 goes on); else the
 * layout whose STATES rows hold the list (LONG RAW, or BLOB when the LONG
 * RAW form does not start). Lineage name 0; the record's lineage belongs
 * to the scan and is valid until the next row. */
int db_old_state_scan(DB_ConnectionRecord *conn, int operation, const SE_WCHAR *where,
                      int per_state_lineage, SE_StateRecord *rec);

/* ---- State writes (through the repository package version_util) ------------------
 * A package failure: a raised code from -20998 to -20001 gives that code +
 * 20000 with Oracle number 0, any other code -51 with it as the Oracle
 * number; both with the call's message and the package's error text as
 * second message in the connection's extended error. -51 with the Oracle
 * error for a failing block; a prepare's own status. */

/* Creates a state under the last state of rec's lineage list (0 for an
 * empty list), closed when rec has a closing time; its id, lineage and
 * creation time go to the out places. Commits. */
int DB_sp_states_def_insert(DB_ConnectionRecord *conn, const SE_StateRecord *rec,
                            int64_t *new_state_id, int64_t *new_lineage_name, int *new_state_time);
/* The same for an open edit state (kept statement). */
int DB_sp_states_new_edit(DB_ConnectionRecord *conn, const SE_StateRecord *rec,
                          int64_t *new_state_id, int64_t *new_lineage_name, int *new_state_time);
/* Closes rec's state when rec has a closing time, else opens it; the
 * state's closing time afterwards (0: open) goes to *closing_time. */
int DB_sp_states_def_update(DB_ConnectionRecord *conn, const SE_StateRecord *rec,
                            int *closing_time);
/* Deletes the states (children before parents, whatever the order) with
 * their rows in the adds and deletes tables of the multiversioned tables. */
int DB_sp_states_def_delete(DB_ConnectionRecord *conn, const int64_t *ids, int count);
/* Merges the listed states of high_state_id's lineage, all strictly
 * between low_state_id and it, into the high state (whose parent becomes
 * the nearest kept state and which takes their modified-table marks);
 * their table rows must have been merged before. -172 a missing high
 * state; -66 a low or listed state not where it must be; -174 a version
 * points at a listed state; -176 a listed state has a branch. Commits. */
int DB_sp_states_def_trim_lineage(DB_ConnectionRecord *conn, const int64_t *ids, int count,
                                  int64_t low_state_id, int64_t high_state_id);
/* 0 when the states of end_id's lineage between start_id and end_id may be
 * deleted (no version points at them, no other children). */
int DB_state_range_delete_ok(DB_ConnectionRecord *conn, int64_t start_id, int64_t end_id);
/* Inserts rec's STATES row directly (parent 0, the database's time) and
 * commits, but not inside the caller's user transaction (the caller ends
 * it). -69 when the connection is gone at prepare; -51. */
int DB_states_def_insert(DB_ConnectionRecord *conn, const SE_StateRecord *rec);
/* Retired: log and return -1. */
int DB_states_def_delete(DB_ConnectionRecord *conn);
int DB_states_def_trim_lineage(DB_ConnectionRecord *conn);
int DB_states_def_update(DB_ConnectionRecord *conn);

/* Sets bit (registration id - 1) of bitmap for every table modified in the
 * states: the subquery record's text (its values bound by the names it
 * holds), else the list text: a SELECT (a lineage text of this subsystem)
 * or comma-separated ids (bound). -1 without either; -66 for a text that
 * is not one query (db_check_query); -51. */
int DB_state_list_get_modified_mvtables(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                        const SE_WCHAR *state_list, const DB_ListSubquery *subquery,
                                        SE_BITMAP bitmap);
int DB_state_get_modified_mvtables(DB_ConnectionRecord *conn, const SE_StateRecord *rec,
                                   SE_BITMAP bitmap);
/* Nothing to do; 0. */
int DB_state_unflag_modified_mvtables(DB_ConnectionRecord *conn, const SE_StateRecord *rec);
int DB_state_list_unflag_modified_mvtables(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                           const SE_WCHAR *state_list);

/* ---- Versions ------------------------------------------------------------------------ */

/* One version by owner (upper-cased unless it starts with a double quote)
 * and name, or by id (> 0, else -66). 0; -126 none; -37 no VERSIONS; -51.
 * Without a repository in use: rec cleared, 0. */
int DB_version_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                           SE_VersionRecord *rec);
int DB_version_get_by_id(DB_ConnectionRecord *conn, int32_t version_id, SE_VersionRecord *rec);
/* The scan protocol of the state scans over VERSIONS under a condition
 * (null: all; -66 for one that is not one SQL expression). */
int DB_version_scan(DB_ConnectionRecord *conn, int operation, const SE_WCHAR *where,
                    SE_VersionRecord *rec);
/* Inserts rec's row directly and commits (not inside the caller's user
 * transaction: the caller ends it); the name used goes to name_out
 * (64 units). With unique_name a taken name is tried with the suffixes
 * "01".."99", "0a".."9f", "a0".."ff", "00"; -177 when all are taken. */
int DB_versions_def_insert(DB_ConnectionRecord *conn, const SE_VersionRecord *rec, int unique_name,
                           SE_WCHAR *name_out);
/* Package calls (failures as for the state writes). The insert takes the
 * owner from rec when its status has SE_VERSION_STATUS_OWNER_GIVEN, else
 * the connection's user; the name stored goes to new_name (64 units). */
int DB_sp_versions_def_insert(DB_ConnectionRecord *conn, const SE_VersionRecord *rec,
                              int unique_name, SE_WCHAR *new_name, int in_transaction);
/* Moves rec's version (owner, name) from rec's state to new_state_id. */
int DB_sp_versions_def_change_state(DB_ConnectionRecord *conn, const SE_VersionRecord *rec,
                                    int64_t new_state_id, int in_transaction);
int DB_sp_versions_def_delete(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                              const SE_WCHAR *name);
/* Changes status and description of rec's version. */
int DB_sp_versions_def_update(DB_ConnectionRecord *conn, const SE_VersionRecord *rec);
int DB_sp_versions_def_rename(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                              const SE_WCHAR *old_name, const SE_WCHAR *new_name);
/* Clears the modified-table marks of the tables in the states of the
 * lineage up to high_state_id. */
int DB_sp_del_mvtables_mod_base_save(DB_ConnectionRecord *conn, const int32_t *ids, int count,
                                     int64_t high_state_id, int64_t lineage_name);
/* Retired: log and return -1. */
int DB_versions_def_change_state(DB_ConnectionRecord *conn);
int DB_versions_def_delete(DB_ConnectionRecord *conn);
int DB_versions_def_rename(DB_ConnectionRecord *conn);
int DB_versions_def_update(DB_ConnectionRecord *conn);

/* ---- Adds and deletes tables ------------------------------------------------------
 * A multiversioned table keeps its state rows in A<id> (every business
 * column, the row-id column NOT NULL, then QEL_STATE_ID; primary key
 * (row id, QEL_STATE_ID)) and its deletions in D<id> (DELETED_AT,
 * QEL_DELETES_ROW_ID, QEL_STATE_ID; primary key over the three), both in
 * the connected user's schema. Storage from the registration's keyword
 * (-87 when it is not valid); STATES foreign keys only with the
 * connection's delta referential integrity. A failure after the CREATE
 * drops the table again, the first failure's extended error kept. */

/* Creates A<id> with its indexes, keys, the repository owner's rights, the
 * business table's grants, index copies (not that of the row-id column; a
 * unique index refused with -195 unless the registration waives it),
 * defaults, checks, SDO metadata of SDO_GEOMETRY columns, statistics.
 * release: the database's release index. 0 or the failing step's status
 * (-62 when A<id> exists, which is left alone). */
int S_create_adds_table(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t release);
/* ---- Row state (row_state.cpp) ---- */

/* ---- Log files of delta rows (delta_logs.cpp) ---- */
/* A new empty temporary log for the features of the registration's layer
 * that rows of table (as a rule its owner-qualified A<id>) name: column the
 * spatial column, flags 12 (10 for a layer storing shapes in the row, whose
 * ids are row ids), opened for writing into *descriptor. 0, the layer
 * lookup's or the log's status. */
int db_open_delete_features_logfile(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                    const SE_WCHAR *table, SE_LogFile *log, int32_t *descriptor);
/* Adds to that open log the values of its column that the rows of table
 * (the log's own table when null) of the selected states hold (not NULL
 * ones): states by the
 * subquery when it is in use (its binds with suffix 3: low, high and
 * lineage name with range set, else state id and lineage name), else by
 * the state list (decimal ids joined by ","; -66 for anything else). The
 * log layer's status. */
int S_add_shape_ids_to_delete_feature_logfile(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                              int32_t descriptor, const SE_WCHAR *table,
                                              const SE_WCHAR *state_list, const DB_ListSubquery *sq,
                                              int range);
/* The row ids in a new temporary row-id log of the registration's table,
 * closed again (the caller uses it by name); a log whose filling or close
 * fails is deleted. 0 or the log layer's status. */
int S_create_row_logfile(DB_ConnectionRecord *conn, const SE_Registration *reg, const int32_t *ids,
                         int32_t count, SE_LogFile *log);

/* Creates D<id> with its index, keys, rights, grants and statistics. */
int S_create_deletes_table(DB_ConnectionRecord *conn, const SE_Registration *reg);
/* Clears the table's modified-in-state marks (registry_util); package
 * failures as for the state writes. */
int S_registered_table_clear_modified_flags(DB_ConnectionRecord *conn, int32_t registration_id);
/* Statistics for the layer's feature and spatial-index tables that have
 * none; the first failure. */
int S_analyze_layer_schema(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* Gathers statistics of owner.table when ALL_TABLES lists it without any;
 * 0, -51 with the Oracle error, or the gathering's status. */
int S_check_and_analyze_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                              const SE_WCHAR *table);
/* Runs one statement in mode, forgiving the benign outcomes (0, -68, -62,
 * -42, -38, -37, -25 as statuses); Oracle error 942 gives -37, 1031 -25;
 * anything else is logged with description and gives -51. */
int S_execute_dmlsql(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int32_t mode,
                     const SE_WCHAR *description);

/* ---- Turning versioning on and off ------------------------------------------------ */

/* on: grants each grantee holding UPDATE, INSERT or DELETE on the table
 * the missing ones of the four DML privileges (with the grant option when
 * it holds any with it), creates A<id> and D<id> (undone when a step up to
 * the layer's second read fails), gives the repository owner all DML on
 * the table and on the layer's spatial-index and feature tables (failures
 * logged), gathers statistics. off: drops A<id> and D<id> of the owner
 * (lock and drop failures ignored), clears the table's modified marks,
 * removes the adds table's SDO or ST metadata and drops the multiversion
 * view the registration names. The registration's flag is the caller's.
 * 0 or the failing step's status. */
int DB_registered_table_multiversion(DB_ConnectionRecord *conn, const SE_Registration *reg, int on);

/* ---- One row of a multiversioned table in a state ----------------------------------
 * The lineages are subquery records of this subsystem: the deletes lineage
 * (suffix 1: the states whose deletions hide a version) and the adds
 * lineage (suffix 2: the states whose adds rows are visible); their values
 * are bound under the names their texts hold. */

/* Which version of the row the lineages see: the base row (*state_id 0)
 * unless D<id> hides it at a deletes-lineage state, else the adds row of an
 * adds-lineage state that D<id> does not hide (its state). *feature_id is
 * the version's feature id (-1 for none or a table without a layer),
 * *raster_id its raster id (0 for none), and for a table with XML columns
 * *xml_ids an array the caller frees of the version's document ids (-1 for
 * none), one per XML column in the order of the table's columns (read
 * apart from the stream, whose XML handle stays as it was). 0; -22 when
 * no version is visible; -65; -12; the layer, raster or XML column
 * lookup's status; a prepare's status; -51 with the Oracle error recorded. */
int DB_registered_table_get_row_state(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                      const SE_Registration *reg, void *unused1, void *unused2,
                                      const DB_ListSubquery *deletes_lineage,
                                      const DB_ListSubquery *adds_lineage, int32_t row_id,
                                      int64_t *state_id, int32_t *feature_id, int32_t **xml_ids,
                                      int32_t *raster_id);
/* Inserts the D<id> row (state_id, row_id, deleted_at) through a statement
 * kept in the connection's generic cache. 0; -51 recorded; -12. */
int DB_registered_table_insert_delete_row(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                          int32_t row_id, int64_t state_id, int64_t deleted_at);
/* Deletes the adds row (row_id, state_id) and, for a layer and a feature id
 * other than -1, that feature's F<n> row (and S<n> rows of feature-table
 * storages) when neither the table nor its adds table uses it any more;
 * likewise its raster (raster_id above 0) and each document of xml_ids (one
 * per XML column of the stream's XML handle, else of the table as
 * get_row_state gives them; 0 or below: none). 0 or the failing status. */
int DB_registered_table_delete_adds_row(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                        const SE_Registration *reg, int32_t layer_id,
                                        int32_t row_id, int64_t state_id, int32_t feature_id,
                                        const int32_t *xml_ids, int32_t raster_id);
/* Marks the table modified in the state (version_util.flag_mvtable_modified,
 * the call kept prepared on the connection); a null state releases the
 * kept call and answers 0. Package failures as for the state writes. */
int DB_registered_table_mark_modified(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                      const SE_StateRecord *state);

/* ---- Multiversion view --------------------------------------------------------------
 * The view <owner>.<imv_view_name> (default: the table's edit-view name)
 * shows the table as of the session's current version; its INSTEAD OF
 * triggers V<id>_INSERT, V<id>_DELETE and V<id>_UPDATE turn edits into
 * delta rows of the current edit state (or, in the full flavour, direct
 * edits of the DEFAULT version). */

/* Creates the view, its triggers, its SDO metadata row (SDO_GEOMETRY
 * layers) and grants (those of the adds table), and records the view name
 * in the registry (reg itself is not changed). A registration that is not
 * multiversioned: the archive edit view when it archives, else -178. -556
 * for a table with XML columns; an archiving table's full triggers also
 * keep its history table, whose registration and archives row must be
 * readable. A failed trigger drops the view again. Statement failures:
 * -37, -25, else -51 logged. */
int DB_registered_table_create_imv_view(DB_ConnectionRecord *conn, const SE_Registration *reg);
/* Drops the view (its triggers with it) and its metadata row and clears
 * the name in the registry; a view already gone still clears the name and
 * gives 0. Not multiversioned: -178, or for an archiving table whose named
 * object is a view the archive edit view's drop, else -239. */
int DB_registered_table_delete_imv_view(DB_ConnectionRecord *conn, const SE_Registration *reg);

/* ---- Fill block ------------------------------------------------------------------------ */

/* The PL/SQL block that numbers the registration's row-id column 1..N in
 * ROWID order (uuid_column null) or writes the all-zero UUID text into
 * uuid_column, on the table (table_kind 0) or its adds table (1), in
 * slices committed one by one: row-id mode 10 x interval rows a slice (at
 * least 2500; 100000 for interval <= 0), UUID mode interval rows (1000 for
 * interval <= 0). size > 0 writes into the caller's area at *text (size
 * characters), else *text receives a buffer the caller frees with free().
 * 0; -66 for another table kind or a name that is no identifier; the
 * append's status. */
int db_make_rowid_or_uuid_update_block(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                       int32_t interval, int size,
                                       const SE_COLUMN_DEFW *uuid_column, int table_kind,
                                       SE_WCHAR **text);

/* ---- One version again ---------------------------------------------------------------- */

/* Folds into the base table what the lineage up to state_id shows: deletes
 * the base rows deleted in a state of the lineage up to the state, then
 * inserts the adds rows of those states that no such state deleted. The
 * delta tables are not emptied; nothing is committed. 0; -37 a missing
 * table; -172 no data; -51 with the Oracle error recorded; the describe's
 * status. */
int DB_registered_table_make_single_version(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                            int64_t state_id, int64_t lineage_name);
/* *has_rows 1 when the adds or the deletes table holds a row, else 0 (also
 * for a table that is not multiversioned or a missing delta table). 0 or
 * the row count's status. */
int DB_registered_table_has_delta_rows(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                       int32_t *has_rows);

/* Saves what the lineage of state_id changed to the base table: deletes
 * the rows it deleted, inserts the rows it inserted, writes the rows it
 * updated over their base rows (inserting those whose base row is gone),
 * and removes the lineage's rows (the states lineage->text lists) from the
 * adds and deletes tables. lineage->text lists the states; when
 * lineage->bind is set its ":lineage_name<c>" and ":state_id<c>" take the
 * record's values. The connection's source and source sublineage SL
 * conditions are left naming those binds. Delete records of other
 * branches that name row versions of the listed states then name the base
 * rows (state 0), which hold those rows now. Nothing is committed; a
 * failing step is logged, rolls the transaction back and is returned (-51
 * with the Oracle error recorded). The shapes of a feature-table layer and
 * the rasters of the base rows deleted or replaced and of the listed
 * states' adds rows (state_list, an id list; else lineage->text when it
 * holds no binds) are gathered in temporary logs first (which may commit)
 * and those no row names afterwards are deleted, not committed. The
 * state-list subquery is not read. */
int DB_registered_table_save_to_base(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     int64_t state_id, int64_t unused,
                                     const DB_ListSubquery *lineage, const SE_WCHAR *state_list,
                                     const DB_ListSubquery *state_list_subquery);

/* Copies the net edits of the states of list2 into the new state: their
 * adds rows that no state of list2 replaced or deleted, under the new
 * state (not committed), then, for every row id a state of list2 deleted,
 * a delete row of the new state for the version the target sees: the adds
 * row of a list3 state not deleted by a list1 state, or the base row when
 * no list1 state deleted it (committed, but not inside the caller's user
 * transaction: the caller ends it). Each list is comma-separated
 * state ids; anything else gives -66. 0; -37; -25; -51 with the statement
 * logged; the describe's status. A refused deletes statement undoes the
 * copied adds rows outside a user transaction. */
int DB_registered_table_copy_changes(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     int64_t new_state_id, void *unused, const SE_WCHAR *list1,
                                     const SE_WCHAR *list2, const SE_WCHAR *list3);

/* Deletes the adds rows of the listed states and the delete rows recorded
 * in them (DELETED_AT listed); delete rows of other states that hide rows
 * of the listed states stay. Not committed. The list is comma-separated
 * state ids (else -66). 0; -37; -25; -51 logged. The shapes of a
 * feature-table layer and the rasters the removed adds rows alone referred
 * to are deleted afterwards, which commits the removal; log files must be
 * enabled on the connection then. */
int DB_registered_table_remove_state_list(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                          const SE_WCHAR *state_list);
/* The same for one state. */
int DB_registered_table_remove_state(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     int64_t state_id);

/* ---- Moving whole states (state_moves.cpp, state_rows.cpp) --------------------------
 * For a layer keeping its shapes in a feature table, for a raster column of
 * the system's own storage and for XML columns of its own storage, the
 * features, rasters and documents of the rows that go are gathered in
 * temporary logs first and
 * those no row names afterwards are deleted (committed where the move
 * commits, else left in the transaction); log files must be enabled on the
 * connection then. */

/* Folds the edits of the folded states into the table's own rows (base
 * rows they deleted or replaced deleted, their surviving adds rows
 * inserted), removes the adds and delete rows of the cleared states and of
 * state_id, and points delete records of rows of folded states at the
 * base (state 0). Takes the trim lock first; commits. Both lists are
 * comma-separated state ids (else -66). 0; -37; -25; -51 (logged, rolled
 * back); the describe's or lock's status. */
int DB_registered_table_make_state_base(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                        int64_t state_id, int64_t unused, const SE_WCHAR *folded,
                                        const SE_WCHAR *cleared);
/* Merges a run of consecutive states of one lineage into its high state in
 * the adds and deletes tables: the run's live adds rows (no delete record
 * made in a state of q1 names them) move to the high state, the rest of
 * the run's adds rows go; delete records made in q1's states of rows older
 * than low_state_id move to the high state; unless keep_state, delete
 * records made after the high state of rows of q2's states (bound up to
 * one below its state) name the high state; delete records made in or of
 * the trimmed states go. The trimmed states are q3's (deletes made in)
 * and q4's (rows of) texts when q3->bind is set, else the trimmed list
 * (comma-separated ids, else -66). Subquery values are bound under the
 * names their texts hold (":lineage_name<c>", ":state_id<c>",
 * ":start_id<c>", ":low_id<c>", ":high_id<c>"). Takes the trim lock;
 * commits. 0; -37; -25; -51 (logged, rolled back); the lock's status. */
int DB_registered_table_trim_states(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                    int64_t high_state_id, int64_t low_state_id, int64_t unused,
                                    const SE_WCHAR *trimmed, const DB_ListSubquery *q1,
                                    const DB_ListSubquery *q2, const DB_ListSubquery *q3,
                                    const DB_ListSubquery *q4, int32_t keep_state);
/* Makes the target state show, for the given row ids, the versions the
 * source state shows: the target's own adds rows of those rows go, the
 * versions the target then shows are recorded deleted in it, and the
 * source's versions are copied under the target state. Rows the source
 * does not show are left alone. The lineage texts list each state's
 * lineage; ":source_state_id" and ":source_lineage_name" in them take the
 * source's, respectively the target's, values. Not committed. 0; a log
 * file's status; -51 (logged, rolled back). */
int DB_registered_table_copy_state_rows(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                        int64_t source_state_id, const SE_WCHAR *source_lineage,
                                        int64_t source_lineage_name, int64_t target_state_id,
                                        const SE_WCHAR *target_lineage, int64_t target_lineage_name,
                                        const int32_t *row_ids, int32_t count);
/* Throws away the edits the state made to the rows: their adds rows of the
 * state and the delete records made in it. Not committed. */
int DB_registered_table_restore_rows(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     int64_t state_id, const int32_t *row_ids, int32_t count);
/* Throws away, for each row, the latest edit made along the lineage up to
 * the state: its adds rows and delete records of the greatest state that
 * has any for it (an update loses both, so the version before shows
 * again). Works through a temporary table qeltemp<reg>_<connection>,
 * emptied and dropped at the end. Commits. */
int DB_registered_table_restore_rows_from_lineage_by_rowid(DB_ConnectionRecord *conn,
                                                           const SE_Registration *reg,
                                                           int64_t state_id, int64_t lineage_name,
                                                           const int32_t *row_ids, int32_t count);

/* Reads the whole LONG RAW value of column in the row of table whose
 * ROWID text is rowid (19 characters at most), piece by piece into the
 * caller's heap block *buffer of *capacity bytes, which grows (realloc)
 * so that each piece of 1 MB has room; *length gets the value's bytes (0
 * for no such row and for a NULL). 0; -12 when the block cannot grow (it
 * stays the caller's, *capacity its size); -51 with the Oracle error
 * recorded; -66 for a column name that is no identifier. */
int db_fetch_truncated_longraw(DB_ConnectionRecord *conn, const SE_COLUMN_DEFW *column,
                               const SE_WCHAR *table, const SE_WCHAR *rowid, int32_t *length,
                               int32_t *capacity, void **buffer);
/* A LONG RAW value cannot be copied by INSERT ... SELECT (Oracle refuses
 * it, ORA-00997): a copy of rows writes a placeholder in its column and
 * then the values with this. select is prepared, its binds bound, nothing
 * defined: its first column is the LONG RAW value, its second the row id
 * (an integer). Each value it reads, whole, piece by piece, is written
 * over the column (quoted) of the rows of table (qualified) whose
 * rowid_column (SQL text: the caller quotes it) is that id and that
 * condition picks (one condition, joined with AND in parentheses; null or
 * empty for none); a null value keeps the placeholder. select is freed. 0;
 * -12; -66 for a condition that is not one (db_condition_sql); -51 with
 * the Oracle error recorded. */
int db_copy_longraw_values(DB_ConnectionRecord *conn, DB_SDA_DEF *select, const SE_WCHAR *table,
                           const SE_WCHAR *column, const SE_WCHAR *rowid_column,
                           const SE_WCHAR *condition);
/* The select-list item of a copy that stands for a LONG RAW column until
 * db_copy_longraw_values writes its values: a null RAW (it keeps its type
 * through inline views), or one zero byte for a column that takes no
 * null. */
const SE_WCHAR *db_longraw_placeholder(int nullable);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* The columns of table as a copy of its rows by INSERT ... SELECT names
 * them: each quoted in names, in the table's order; select the same but
 * for the first LONG RAW column, which takes db_longraw_placeholder, its
 * name (quoted) in long_raw (empty without one). */
struct DB_CopyColumns {
  std::vector<std::u16string> names, select;
  std::u16string long_raw;
};
/* 0; -51 with the Oracle error recorded; -66 for a column name that is
 * no identifier. */
int db_copy_columns(DB_ConnectionRecord *conn, const SE_WCHAR *table, DB_CopyColumns *columns);
/* db_copy_longraw_values over a select prepared here from select_sql: one
 * without binds, or a state-select clause's with versions' values bound
 * (db_state_select_bind_values). 0; -12; -51 with the Oracle error
 * recorded. */
int db_copy_longraw_selected(DB_ConnectionRecord *conn, const std::u16string &select_sql,
                             const SE_WCHAR *table, const SE_WCHAR *column,
                             const SE_WCHAR *rowid_column, const SE_WCHAR *condition,
                             DB_StateSelect *versions = nullptr);
#endif

#endif /* DB_VERSIONING_H */

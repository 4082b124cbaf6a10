/* db_versioning.h -- the operations of the versioning subsystem that other
 * subsystems call: the state-select clause that shows a versioned table as
 * of one state, and the lineage and state-list texts placed in it.
 * Records: include/db_state_records.h.
 */
#ifndef DB_VERSIONING_H
#define DB_VERSIONING_H

#include "db_connection.h"
#include "db_sqlstring.h"
#include "db_state_records.h"
#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DB_SpatialTableRecord;

/* ---- State-select clause ---------------------------------------------------- */

/* Writes the clause "(<query>) <alias text>" that stands for the table of
 * entry table_index as seen through the selection. With a text buffer the
 * clause is appended to it; otherwise size > 0 writes into the caller's area
 * at *text (size characters), size <= 0 allocates and stores the text in
 * *text (the caller frees it with free()). For size <= 0 *text receives the
 * buffer's text also when the caller gave the buffer.
 * 0; -66 for a filter type without a writer; -250 when a fixed area is too
 * small (the area holds the clause up to the piece that did not fit); -12;
 * any status of a piece (the text then holds a partial clause). */
int db_make_state_select_clause(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                DB_StateSelect *select, struct DB_SpatialTableRecord *spatial,
                                const SE_WCHAR *table_name, const SE_WCHAR *default_owner,
                                int table_index, int size, SE_WCHAR **text, int update_selector,
                                DB_SQLstring *buffer);
/* Characters a caller must provide for the clause, terminator included
 * (828 more for a selection of the base state). Reports no failure. */
int db_sizeof_state_select_clause(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                  DB_StateSelect *select, struct DB_SpatialTableRecord *spatial,
                                  const SE_WCHAR *table_name, const SE_WCHAR *default_owner,
                                  int table_index);
/* The filter type of a version selection; 0 for none (null). */
int32_t db_state_select_filter_type(const struct DB_StateSelect *selection);
/* 1 when the selection's clause joins selects with a set operator, else 0;
 * an unknown type is logged to errlog and answers 1. */
int db_state_select_has_set_operator(const DB_StateSelect *select, SE_ERRLOG errlog);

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
 * returns for the list. 0 or the writer's status; -65 for a null argument. */
int DB_state_list_string(DB_ConnectionRecord *conn, const int64_t *list, int count,
                         DB_StateListWriter writer, SE_WCHAR **text);
/* Frees a text of DB_state_list_string. 0. */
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
 * -172 for a state whose lineage is not found (operation 2 goes on). */
int DB_state_range_scan(DB_ConnectionRecord *conn, int operation, int64_t low_id, int64_t high_id,
                        int64_t lineage_name, int lineage_wanted, SE_StateRecord *rec);
/* (state, parent) pairs in ascending state id. */
int DB_state_parentage_scan(DB_ConnectionRecord *conn, int operation, int64_t *state_id,
                            int64_t *parent);
/* Releases the lineage cache; nothing without one. */
void db_free_lineage_cache(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* DB_VERSIONING_H */

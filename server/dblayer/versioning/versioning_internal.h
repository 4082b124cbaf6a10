/* versioning_internal.h -- what the modules of the versioning subsystem
 * share among themselves: the piece writer over a DB_SQLstring and the
 * select-list piece of a filter branch. Not for other subsystems.
 */
#ifndef VERSIONING_INTERNAL_H
#define VERSIONING_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "db_connection.h"
#include "db_host_records.h"
#include "db_sqlstring.h"
#include "db_state_records.h"
#include "db_stream.h"
#include "db_versioning.h"
#include "qel_query.h"

// Appends pieces to a text buffer; the first failing append's status is
// kept and every later piece is skipped, so a writer checks once at the end.
struct S_Pieces {
  DB_SQLstring *text;
  int status = 0;
  S_Pieces &add(const char *piece);
  S_Pieces &addW(const SE_WCHAR *piece);
  S_Pieces &num(int64_t value);
  S_Pieces &eol();
};

// The head of the anti-join of alias's rows against the deletes table:
// "NOT EXISTS (SELECT <hint> 1" (eol) " FROM <deletes> WHERE " (eol)
// "QEL_DELETES_ROW_ID = <alias>.<rowid> AND ", for row versions (by_state)
// with "QEL_STATE_ID = <alias>.QEL_STATE_ID AND " after it (eol); the
// caller writes the deletes' own conditions, whose unqualified columns
// name the subquery's table, and the closing parenthesis. It keeps the
// rows a NOT IN of the row ids (or of the pairs) would: neither side takes
// a null (the deletes table's key; the registered row-id column, made NOT
// NULL with the registration; the adds table's key). But the server turns
// only this form into a hash anti-join: a NOT IN list is hashed only while
// it fits the server's hash memory, and is compared row by row past it.
S_Pieces &S_add_deletes_anti_join(S_Pieces &out, const SE_WCHAR *hint, const SE_WCHAR *deletes,
                                  const char *alias, const SE_WCHAR *rowid, bool by_state);

// The select list of one filter branch: the entry's columns qualified by
// alias ("b" the base branch, "a" the adds branch), QEL_STATE_ID of a base
// row written as the constant 0, expressions written as they are. When the
// stream's described select applies to the entry's table
// (S_set_desc_cache_plist, S_table_entry_has_spatial_col) its positions
// give the order of the columns it names, the entry's other columns follow,
// and then its row-id column and its state column when not yet written.
// With union_rowid the branch row's rowid follows as union_rowid, and in
// the two branches its state (0 for a base row) as QEL_STATE_ID unless the
// entry lists that column. A column log's column (column_log, or none)
// that the entry does not list is selected last. Ends with " " and the
// line end. 0; the append's status; -66 for a log column that is no
// identifier. stream may be null; table_name is the entry's table as the
// statement names it. A stream that reads an ST_GEOMETRY layer's shapes
// from their attributes (query.st_marker_form) gets, in the branches over
// the layer's table, the branch marker in place of the shape column ("1
// st_<column>$" in branch "b", "2 st_<column>$" in the others) and the
// shape's attribute columns at the end (S_stgeom_add_aliased_attributes).
// A described select the stream builder marked with DB_DESC_SHAPE_ATTRIBUTES
// adds, on an ST_GEOMETRY layer, the described shape column's attribute
// columns (the stream reads the shape from them) or else its points
// (S_add_stpoints_attr_to_inner_sel).
int S_add_column_list(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                      const DB_StateSelectTable *entry, const SE_WCHAR *table_name,
                      const char *alias, int union_rowid, const SE_LogFile *column_log,
                      DB_SQLstring *text);
// Whether a branch of a marked described select whose stream does not read
// the shape from its attributes carries the shape's points
// (alias.shape.points): 1, but 0 when the described select carries
// all of DB_DESC_SHAPE_ATTRIBUTES, DB_DESC_STAR_EXPANDED and 0x200 and the
// current column of the stream's XML handle keeps its documents in the
// system's own tables (XFLAG_QEL_XML): the outer select reads them then.
int S_add_stpoints_attr_to_inner_sel(const DB_StreamRecord *stream);
// The attribute columns of an ST_GEOMETRY shape column as the branch
// marker's rows carry them: unless first, ","; then alias.column.points as
// st_points, numpts, entity, minx, miny, maxx, maxy, minz, maxz, minm, maxm
// (each as st_<attribute>), area as st_area$, len as st_len$, and
// alias.rowid as st_rowid. 0 or the append's status.
int S_stgeom_add_aliased_attributes(const DB_StreamRecord *stream, DB_SQLstring *text,
                                    const char *alias, const SE_WCHAR *column, int first);
// The select list of the updated-unchanged difference: the same columns
// under the alias's first letter, without a log column; with mark, the
// changed column and SE_ANNO_CAD_DATA are written as the constant 1 under
// their names (values of object types cannot be compared by DISTINCT and
// UNION).
int S_add_column_list_update_nochg(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                   const DB_StateSelectTable *entry, const SE_WCHAR *table_name,
                                   const char *alias, int mark, const SE_WCHAR *changed,
                                   DB_SQLstring *text);
// 1 when a branch's list follows the stream's described select: a stream
// with one, no where clause, query text or update condition, no auto-log,
// no join with a condition of a kind other than 0 and 5, and a described
// select without a joined feature table, function item, several row ids or
// repeated names.
int S_set_desc_cache_plist(const DB_StreamRecord *stream);
// 1 when the entry's table is the stream's layer table or has a layer.
int S_table_entry_has_spatial_col(DB_ConnectionRecord *conn, const DB_StreamRecord *stream,
                                  const DB_StateSelectTable *entry, const SE_WCHAR *table_name);
// Whether the layer of the named table keeps SDO_GEOMETRY shapes: *found 1
// and its spatial column (DB_COLUMN_NAME_UNITS) copied; else *found 0. 0 or
// the registration's or layer's read status.
int S_verify_spatialtype(DB_ConnectionRecord *conn, const SE_WCHAR *table_name, int *found,
                         SE_WCHAR *spatial_column);
// The one piecewise reader of LONG RAW values: sda's column is defined
// dynamically (size 0, indicator ind) and fetched is the status of the
// one-row fetch that delivers the row. While the fetch asks for data
// (OCI_NEED_DATA) each piece lands behind the bytes read in *buffer
// (malloc'ed, grown so that a piece always has room; *capacity its bytes).
// *length: the value's bytes. 0 when a row was read (*ind -1 for a NULL),
// DB_ORA_NO_DATA when none was left, -12, or -51 (the statement's error
// stays in sda for the caller to record).
int S_fetch_pieces(DB_SDA_DEF *sda, int fetched, void **buffer, int32_t *capacity, int32_t *length,
                   sb2 *ind);
// The bytes of one fetched ROWID text (UTF-16, terminated) of union_rowid.
constexpr size_t kUnionRowidBytes = 38;
// 1 when the text is a plain column name (not "null", an identifier).
int S_is_column_name(DB_ConnectionRecord *conn, const SE_WCHAR *text);

// What every filter writer needs: the selection, its table entry, the
// business table as the caller wrote it and the delta table names.
struct FilterArgs {
  DB_ConnectionRecord *conn;
  const DB_StateSelect *select;
  const DB_StateSelectTable *entry;
  const SE_WCHAR *table_name;
  SE_WCHAR rowid[DB_COLUMN_NAME_CAPACITY + 3];      // the entry's row-id column as SQL text
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];           // {A}
  SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];        // {D}
  SE_WCHAR deletes_plain[DB_QUALIFIED_NAME_UNITS];  // {Dn}
  const SE_LogFile *log;                            // the selection's log file, when of this entry
  const SE_KeysetRecord *keyset;                    // the stream's keyset, when of this entry
  const SE_WCHAR *keyset_table;                     // the connection's keyset table
  // The updated-rows filter of the update selector: the branches add the
  // row's rowid as union_rowid (and its state).
  int union_rowid;
  // The archiving clause (the standard filter a history table is filled
  // from): both branches add union_rowid and the row's state, the deletes
  // hint of a points search names one index, and an open selection stays
  // open for a spatial-type stream too.
  bool archiving;
  const SE_LogFile *column_log;  // the stream's column log of the entry's table
  // The updated-unchanged filter: the table's layer keeps SDO_GEOMETRY
  // shapes in this column.
  int sdo_shape;
  SE_WCHAR sdo_column[DB_COLUMN_NAME_UNITS];
  // The one-state filters only: the caller's stream (or none), the table
  // its spatial search joins (or none), whether the stream works on a
  // bound id list, and the owner and name parsed out of table_name.
  DB_StreamRecord *stream;
  const struct DB_SpatialTableRecord *spatial;
  bool id_list;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
};
// Fills args for entry table_index; -65 for a missing table array or table
// name; -66 for a table name or entry that makes no
// delta table names.
int S_prepare_args(DB_ConnectionRecord *conn, const DB_StateSelect *select,
                   const SE_WCHAR *table_name, const SE_WCHAR *default_owner, int table_index,
                   FilterArgs *args);
// The pieces that limit a branch to the ids of a log file or a keyset:
// the FROM items "(...) LF," and "(...) KS," and the conditions joining
// them to the branch's rows, each ending in " AND ". 0 or the append's
// status; -66 for a keyset column that does not parse.
int S_add_logfile_query_expression(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                   DB_SQLstring *text);
int S_add_logfile_where_element(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                const SE_WCHAR *rowid_column, const char *alias,
                                DB_SQLstring *text);
int S_add_keyset_query_expression(DB_ConnectionRecord *conn, const SE_KeysetRecord *keyset,
                                  const SE_WCHAR *keyset_table, DB_SQLstring *text);
int S_add_keyset_where_element(DB_ConnectionRecord *conn, const SE_KeysetRecord *keyset,
                               const char *alias, DB_SQLstring *text);

// ---- A stream's search in the clause (search_clause.cpp) --------------------------
// Each appends to text and returns 0 or the failing append's status.
// The layer storage of the stream (DB_STORAGE_* bit), 0 without a layer.
int32_t S_stream_storage(const DB_StreamRecord *stream);
// The hint before a branch's columns: nothing for the spatial types.
int S_add_spatial_hint(const DB_StreamRecord *stream, const char *hint, DB_SQLstring *text);
// The candidate columns of the grid search ("S_." ...) by query plan;
// nothing for the spatial types; -213 for a plan that is no search.
int S_add_spatial_column_list(const DB_StreamRecord *stream, int32_t plan, DB_SQLstring *text);
// The grid-index candidates as the FROM item "S_"; nothing for the
// spatial types.
int S_add_spatial_table_expression(const DB_StreamRecord *stream, DB_SQLstring *text);
// The condition tying branch (0 base, 1 adds) to the search: the
// candidate's feature id, or for the spatial types the window predicate
// with the whole version condition of the branch (lineages bound as
// :lineage_name1/:state_id1 for the base deletes, 2 for the adds deletes
// and 3 for the adds rows).
int S_add_spatial_where_element(const FilterArgs &f, int branch, const char *alias,
                                DB_SQLstring *text);
// The bound id list ":numtab" as the FROM item "lf", and the condition
// joining it to alias.column.
int S_add_multiset_logfile_query_expression(DB_ConnectionRecord *conn, DB_SQLstring *text);
int S_add_multiset_where_element(const char *alias, const SE_WCHAR *column, DB_SQLstring *text);
// The stream's XPath filters on the entry's table: their FROM items (each
// ending in ",") and their conditions on alias (joined by " AND ");
// *written tells whether anything was written. The XML subsystem's status.
int S_add_xpath_from_element(const FilterArgs &f, bool *written, DB_SQLstring *text);
int S_add_xpath_where_element(const FilterArgs &f, const char *alias, bool *written,
                              DB_SQLstring *text);

// The difference and change filters, types 6 to 15 and 17. 0 or the first
// failing piece's status; -66 for another type.
int S_make_two_state_filter(const FilterArgs &f, DB_SQLstring *buf, int type);

// The connection's SL conditions: each a condition on the alias SL of
// state_lineages, written by the lineage texts and copied by the difference
// and change filters, with the values it names.
struct DB_LineageCondition {
  DB_SQLstring text;
  int64_t lineage_name;
  int64_t state_id;
  int64_t common_ancestor;
};
enum S_LineageConditionKind {
  kSlSource,
  kSlDifference,
  kSlSourceSub,
  kSlDifferenceSub,
  kSlPastSub,
  kSlCount
};
struct DB_LineageConditions {
  DB_LineageCondition entry[kSlCount];
};
// The condition of that kind, emptied, or null when it cannot be had.
DB_LineageCondition *S_lineage_condition_reset(DB_ConnectionRecord *conn,
                                               S_LineageConditionKind kind);
// Its text, "" when none was written.
const SE_WCHAR *S_lineage_condition_text(DB_ConnectionRecord *conn, S_LineageConditionKind kind);

// Ends the connection's scans and releases their context and the lineage
// cache.
void S_free_state_scans(DB_ConnectionRecord *conn);

// The ids of the state's lineage list (the states before it); empty for a
// missing or damaged buffer.
std::vector<int64_t> S_lineage_ids(const SE_StateRecord *state);

// The state-list threshold of a QELTHRESHOLD setting: 0 for none, a text
// that is not a number or a negative number; at most 999.
int S_state_list_threshold(const char *setting);

// The encoded size of a lineage list of these ids, and its encoding (a
// varLONG byte length, then the ids as varINT64) into a buffer of that size.
size_t S_lineage_bytes(const std::vector<int64_t> &ids);
void S_encode_lineage(const std::vector<int64_t> &ids, unsigned char *buffer);

// The connection's scan of the older STATES layouts (old_states.cpp), kept
// in its state-scan context: the slot (null without memory), and its
// release (nothing for null).
struct S_OldStateScan;
S_OldStateScan **S_old_state_scan_slot(DB_ConnectionRecord *conn);
void S_free_old_state_scan(S_OldStateScan *scan);

// Seconds (local time through mktime) of an Oracle DATE.
int32_t S_date_seconds(const unsigned char *date);

// A catalogue query about one table: owner and table as the catalogue
// stores them (delimiters stripped), kept alive for the execution.
struct S_OwnerTable {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
};
// Prepares sql with ndefines defines and binds :owner and :table_name to
// names filled from owner and table. 0; the prepare's status; -51 with the
// bind's error recorded. On failure sda is freed.
int S_prepare_catalog_query(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const SE_WCHAR *sql,
                            int32_t ndefines, const SE_WCHAR *owner, const SE_WCHAR *table,
                            S_OwnerTable *names);

// The values of a lineage or state-list subquery under the bind names its
// text holds (":lineage_name", ":state_id", ":start_id", each followed by
// the record's suffix): names and values of those present, their count.
int32_t S_subquery_binds(const DB_ListSubquery *sq, std::string names[3], int64_t values[3]);

// ---- Repository package calls ----------------------------------------------
// Binds a call's own values on the block's statement; 0 or the bind's status.
typedef int (*S_CallBinder)(DB_SDA_DEF *sda, void *values);
// Runs one block of the repository form (it ends by setting :sql_code and
// :error_string): kept in slot (prepared on its first use and counted as
// held) or, slot null, prepared for this call and freed after it. The
// binder's values are bound on every call, then the outcome, cleared.
// 0 when :sql_code is 0 (the outs are in the binder's places); for a
// raised code the package mapping with message and the error text in the
// connection's extended error; -51 with the Oracle error for a failing
// bind or execute (a kept statement stays prepared); -12 when the binder
// runs out of memory; the prepare's status.
// A kept slot is handed to the cursor ceiling after a success.
int S_package_call(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot,
                   const std::u16string &block, S_CallBinder binder, void *values,
                   const SE_WCHAR *message);
// "<head><call> :sql_code := <owner>.qel_util.SE_SUCCESS; EXCEPTION ...
// END;" around the call text, whose %U is the schema owner.
std::u16string S_package_block(DB_ConnectionRecord *conn, const char *call,
                               const char *head = "BEGIN /* Korvex plsql */ ");

// Prepares a direct insert with nbinds binds. On failure the statement is
// freed and the answer is -69 (also in xerr) when the connection is gone
// (Oracle 3114 or 1092), else the prepare's status with failure logged at
// level 0.
int S_prepare_direct_insert(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const std::u16string &sql,
                            int32_t nbinds, const char *failure);
// Ends a direct insert whose binds and execution gave rc: on failure the
// Oracle error is recorded and -51 returned; on success the transaction is
// committed (its status), outside the caller's user transaction only. The
// statement is freed either way.
int S_finish_direct_insert(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int rc);

// The array cells of a kept list call, in the slot's bind record: values,
// lengths, indicators and return codes (the connection's close frees them),
// and the number of cells.
struct S_ListCells {
  void *arrays[4];
  int32_t capacity;
};
// Binds count integers of cell_bytes each (from ids) as the PL/SQL table
// name through the slot's cells, grown as needed; *bound (the caller's,
// alive until the execution) receives the count. 0, -12 or the bind's
// status.
int S_bind_list_cells(DB_SDA_DEF *sda, DB_ConnectionCursor *slot, const char *name, const void *ids,
                      int32_t count, size_t cell_bytes, ub4 *bound);

// ---- Delta rows of whole states (state_deltas.cpp) ----------------------------
// A host's state list: one or more integers separated by commas (blanks
// allowed around them; a minus sign only right before the digits), each
// within 64 bits.
bool S_is_id_list(const SE_WCHAR *list);
// The ids of such a list, in its order; false (and no ids) for text that
// is none.
bool S_read_id_list(const SE_WCHAR *list, std::vector<int64_t> *ids);
// The status of a failed statement: Oracle 942 gives -37, 1031 -25,
// another number -51; a host status stays.
int S_failure_status(int ora);
// The quoted business, adds and deletes table names of a registration
// (base, adds, deletes); the other fields are the caller's.
struct S_CopyNames {
  std::u16string base, adds, deletes, rowid, state;
};
int S_delta_names(const SE_Registration *reg, S_CopyNames *n);

// ---- Shapes, rasters and documents a move of rows may leave unused ------------
// (delta_logs.cpp) For a table with a layer keeping its shapes in a feature
// table: a deleted-features log of its adds table; for a table with a
// raster column of the system's own storage: a log of raster ids; for a
// table with XML columns: one log per column of document ids for every
// set of rows added. The feature and raster logs are filled while open
// with the ids of the rows about to go; after the move the layer's, the
// raster column's and the XML columns' clean-ups delete what no row of the
// table or of any state names any more. For any other table every step
// does nothing.
struct S_OrphanLog {
  SE_LogFile log{};
  // The column whose values the log gathers: the log's own record names no
  // column when it is a row-id log of a table whose layer keeps a feature
  // table.
  SE_WCHAR column[DB_LOG_COLUMN_UNITS]{};
  int32_t descriptor = 0;
  bool used = false;  // a log was opened
};
// The document logs of one set of rows (made closed by the XML subsystem).
struct S_OrphanDocs {
  int32_t count = 0;
  struct DB_XmlColumnEntry **columns = nullptr;  // the array is owned, not its entries
  SE_LogFile *logs = nullptr;                    // owned
};
struct S_OrphanLogs {
  S_OrphanLog shapes, rasters;
  SE_RasterColumnRecord raster{};
  SE_Registration reg{};  // the table's, for the document logs
  std::vector<S_OrphanDocs> documents;
};
// Opens the logs the table needs. 0 or the layer's or raster column's
// lookup's or a log's status (no log is left behind on failure).
int S_orphan_logs_open(DB_ConnectionRecord *conn, const SE_Registration *reg, S_OrphanLogs *ol);
// Adds the not-NULL shape, raster and document ids of the rows of the table
// from that meet where.
int S_orphan_logs_add(DB_ConnectionRecord *conn, S_OrphanLogs *ol, const SE_WCHAR *from,
                      const SE_WCHAR *where);
// Adds the ids of the adds rows of the listed states (or of the states of
// the bound subquery sq, range: its ranged form).
int S_orphan_logs_add_states(DB_ConnectionRecord *conn, S_OrphanLogs *ol, const SE_WCHAR *adds,
                             const SE_WCHAR *state_list, const DB_ListSubquery *sq, int range);
// A named 8-byte integer bind of a generated statement.
struct S_Bind {
  std::string name;
  int64_t value;
};
// The subquery over the collection bound as ":numtab": one statement text
// whatever the number of ids.
std::u16string S_numtab_subquery(const DB_ConnectionRecord *conn);
// Runs sql as the registration's statement of kind in the connection's
// generic statement cache: prepared on first use, afterwards only rebound
// (with ids, the collection ":numtab" of them) and executed in mode.
// Without room for a new statement it runs on a descriptor of its own. A
// failure is logged with message (a format taking the table, the state
// text and the Oracle error) and maps 942 to -37, 1031 to -25, anything
// else to -51; or the prepare's status.
int S_run_cached(DB_ConnectionRecord *conn, int32_t reg_id, int32_t kind, const std::u16string &sql,
                 const std::vector<S_Bind> &binds, int mode, const char *message,
                 const std::u16string &table, const std::u16string &state,
                 const std::vector<int64_t> *ids = nullptr);
// The text of a bound lineage or state-list subquery with its integer binds
// (the record's names, with its suffix) written as numbers, for statements
// that take a condition as text alone; range: the ranged form (low and
// high ids) also.
std::u16string S_list_text_inlined(const DB_ListSubquery *sq, int range);
// Rolls back, keeping the extended error of the failure; returns status.
int S_undo(DB_ConnectionRecord *conn, int status);
// Closes the open logs (before the rows move).
int S_orphan_logs_close(DB_ConnectionRecord *conn, S_OrphanLogs *ol);
// With clean: deletes the features, rasters and documents of the logs that
// neither the table nor its adds table names (committed with commit); then
// deletes the logs, the connection's extended error kept. The first
// failing clean-up's status.
int S_orphan_logs_finish(DB_ConnectionRecord *conn, const SE_Registration *reg, S_OrphanLogs *ol,
                         bool clean, int32_t commit);

extern "C" {

// ---- State-select clause
/* Characters a caller must provide for the clause, terminator included
 * (828 more for a selection of the base state). Reports no failure. */
int db_sizeof_state_select_clause(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                  DB_StateSelect *select, struct DB_SpatialTableRecord *spatial,
                                  const SE_WCHAR *table_name, const SE_WCHAR *default_owner,
                                  int table_index);

// ---- States
/* Releases the lineage cache; nothing without one. */
void db_free_lineage_cache(DB_ConnectionRecord *conn);

// ---- Row state (row_state.cpp)
/* Whether row_id is a base row of table (owner-qualified, as SQL) that no
 * state of the lineage subquery deleted in deletes (D<id>, as SQL), through
 * one statement kept in the connection for one registration and lineage
 * text at a time. 0 with state 0 and the feature id (-1 when NULL or
 * without a layer); -22 when it is not (state 0, feature -1); -1014 when
 * the kept statement is of another registration, object flags or lineage
 * text; -51 with the Oracle error recorded; the layer lookup's or the
 * prepare's status. The fifth argument is not read. */
int db_cached_get_row_state_from_base(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                      const SE_WCHAR *table, const SE_WCHAR *deletes, void *unused,
                                      int32_t row_id, const DB_ListSubquery *lineage,
                                      int64_t *state_id, int32_t *feature_id);

// ---- Multiversion view
/* The view's CREATE text over the adds table's columns; size > 0 writes
 * into the caller's area at *text (size characters), else *text receives
 * a buffer the caller frees with free(). 0 or the append's status; -66 for
 * a name that is no identifier. */
int db_make_imv_view_create_statement(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                      const SE_COLUMN_DEFW *const *columns, int count, int size,
                                      SE_WCHAR **text);
/* One trigger's CREATE text: kind 0 insert, 1 delete, 2 update (another
 * kind: 0 and nothing built). Buffer rules and statuses as above, and -556
 * for a table the triggers cannot serve. */
int db_make_imv_trigger_create_statement(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                         const SE_LayerRecord *layer,
                                         const SE_COLUMN_DEFW *const *columns, int count, int kind,
                                         int size, SE_WCHAR **text);

// ---- Moving whole states (state_moves.cpp, state_rows.cpp)
/* Copies row `row` of an array fetch (per column: values, indicators and
 * returned lengths) into one-row bind buffers (per column: dest, dest_ind,
 * dest_len) by each column's Oracle define type: integers (2 bytes for
 * 16-bit, 8 for 64-bit float and 64-bit integer columns, else 4), floats
 * (4 or 8), null-terminated strings (at row x size x 2 bytes, copied with
 * both terminator bytes), VARNUM, DATE, LONG RAW, CLOB and BLOB (at row x
 * size); a named type copies nothing. A null value (indicator -1) leaves
 * dest untouched; indicator and length are always set. With union_index >
 * 0 the 19-character ROWID text of that column goes to union_dest. 0; -55
 * (logged) for another define type; -65. */
int db_copy_fetched_data(void *const *values, const int16_t *const *indicators,
                         const uint16_t *const *lengths, void *const *dest, int16_t *dest_ind,
                         uint16_t *dest_len, int32_t ncols, int32_t row,
                         const int32_t *define_sizes, const int32_t *define_types,
                         const SE_COLUMN_DEFW *defs, int32_t union_index, SE_WCHAR *union_dest);

}  // extern "C"

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_versioning.h). */
#ifdef __cplusplus
extern "C" {
#endif

/* The filter type of a version selection; 0 for none (null). */
int32_t db_state_select_filter_type(const struct DB_StateSelect *selection);

#ifdef __cplusplus
}
#endif

#endif /* VERSIONING_INTERNAL_H */

/* write_internal.h -- what the stream-write modules share and no other
 * subsystem sees: the UTF-16 text type the SQL builders use, and the
 * insert steps one module runs for another (texts, describe, row copy,
 * binds, buffering, auto-log).
 */
#ifndef WRITE_INTERNAL_H
#define WRITE_INTERNAL_H

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "db_connection.h"
#include "db_edit_caches.h"
#include "db_state_records.h"
#include "db_stream.h"

namespace dbwrite {

using U16 = std::u16string;
inline const SE_WCHAR *wtext(const U16 &s) { return s.c_str(); }

/* The entry's write area: the column list its adds statement was prepared
 * for (the count, then the names upper-cased and joined by ","; a list too
 * long to keep is never matched), and the stream whose buffers the adds
 * (0) and deletes (1) statements' binds point into now. */
struct EditColumns {
  int32_t count;
  int32_t kept;
  const void *bound_to[2];
  SE_WCHAR names[(DB_EDIT_ENTRY_WRITE_BYTES - 8 - 2 * sizeof(void *)) / 2];
  bool same(DB_ConnectionRecord *conn, int16_t n, const SE_WCHAR *const *list) const;
  void remember(int16_t n, const SE_WCHAR *const *list);
};
static_assert(sizeof(EditColumns) <= DB_EDIT_ENTRY_WRITE_BYTES, "fits the write area");
EditColumns &edit_columns(DB_EditCacheEntry *entry);
/* The shared statement of the stream's edit mode (the entry's adds or
 * deletes insert) is bound to the stream's buffers now; whether it is
 * bound to another open stream's (which bound it after this one). */
void mark_edit_binds(DB_StreamRecord *stream);
bool edit_binds_elsewhere(const DB_StreamRecord *stream);

/* A failure rc that left the stream's extended error empty takes the
 * connection's, where the operations called record their reason; rc back. */
int with_reason(DB_StreamRecord *stream, int rc);

/* The stream runs on entry's statements from now on (a use of the entry,
 * counted in its users), or lets go of the entry it ran on; the entry's
 * statements are weighed against the connection's ceiling by the last
 * stream letting go. */
void hold_edit_entry(DB_StreamRecord *stream, DB_EditCacheEntry *entry);
void let_go_edit_entry(DB_StreamRecord *stream);

/* The stream's own delete statement given back: freed, and uncounted from
 * the connection's held statements when it was prepared (counted). */
void forget_delete_statement(DB_StreamRecord *stream);
/* Frees the version SELECT the repeatable versioned delete keeps in the
 * stream (dbdelete_state.cpp). */
void forget_state_delete_select(DB_StreamRecord *stream);

/* Sets the stream up for the raster column of table among names (a
 * registered table with a raster column): db_raster_column_init with the
 * privilege an insert (8) or an update (4) needs; an ST_Raster column's
 * value form follows its value kind (3 or 4: the type's constructor, any
 * other: the object bound whole). */
int db_write_raster_init(DB_StreamRecord *s, const SE_WCHAR *table, int32_t n,
                         const SE_WCHAR *const *names, bool insert);
/* Whether column col is the stream's raster column bound as one object
 * (GeoRaster, or ST_Raster of a value form other than 3 and 4). */
bool db_write_raster_object(const DB_StreamRecord *s, int32_t col);
/* Whether column col is the stream's ST_Raster column of value form 3 or 4
 * (written through the type's constructor, bound per row). */
bool db_write_raster_pieces(const DB_StreamRecord *s, int32_t col);
/* The ST values of insert and update texts, types of the connection's ST
 * type owner: the ST_GEOMETRY constructor of the binds :st1 to :st14, and
 * the ST_RASTER constructor of the stream's raster value form. */
U16 db_write_st_geometry_value(const DB_StreamRecord *s);
U16 db_write_st_raster_value(const DB_StreamRecord *s);
/* Binds the raster object at name on sda (the raster subsystem's value). */
int db_write_raster_bind(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name);
/* Fills the raster value of the row (value: the host's SE_RasterAttrRecord;
 * is_null: the row's raster is NULL) for the statement on sda. */
int db_write_raster_value(DB_StreamRecord *s, DB_SDA_DEF *sda, const void *value, bool is_null);

inline U16 S_num(long long v) {
  std::string d = std::to_string(v);
  return U16(d.begin(), d.end());
}

// A growing item list: "," (or sep) before every item but the first.
struct Items {
  U16 text;
  bool any = false;
  void add(const U16 &item, const char16_t *sep = u",") {
    if (any) text += sep;
    text += item;
    any = true;
  }
};

// SQL text built from pieces, each ended by a line break when QELPRETTYSQL
// is set.
struct Lines {
  bool pretty = getenv("QELPRETTYSQL") != nullptr;
  U16 text;
  void line(const U16 &piece) {
    text += piece;
    if (pretty) text += u"\n";
  }
};

}  // namespace dbwrite

/* "owner.table" of a registration, the bare table when it names no owner. */
inline dbwrite::U16 S_registration_table(const SE_Registration &reg) {
  dbwrite::U16 table(reg.table_name);
  return reg.owner[0] ? dbwrite::U16(reg.owner) + u"." + table : table;
}

/* ---- INSERT texts and describe (dbinsert_text.cpp) ---- */
/* Whether a host's column name can stand in a statement as it is written:
 * a plain or double-quoted name of at most three parts (db_is_sql_name),
 * read to its terminator or its units. */
bool S_is_column_name(const SE_WCHAR *name, size_t units = DB_COLUMN_NAME_CAPACITY);
int S_generate_insert_stmt(DB_StreamRecord *s, const SE_Registration *reg, const SE_WCHAR *target,
                           const SE_WCHAR *alias, int16_t count, const SE_WCHAR *const *names,
                           int64_t state_id, SE_WCHAR **out);
int S_generate_noreg_insert_stmt(DB_StreamRecord *s, const SE_WCHAR *table, int16_t count,
                                 const SE_WCHAR *const *names, SE_WCHAR **out);
int S_describe_columns(DB_StreamRecord *s, const SE_WCHAR *owner, const SE_WCHAR *table,
                       int16_t count, const SE_WCHAR *const *names);
int S_describe_noreg_columns(DB_StreamRecord *s, int16_t count, const SE_WCHAR *const *names);
int S_set_deletes_blobtype(BLOBTYPE *b);
DB_SDA_DEF *S_set_edit_cursor(DB_StreamRecord *s, int16_t count, const SE_WCHAR *const *names);

/* ---- Row copy and binds (dbinsert_bind.cpp) ---- */
/* The stream's own INSERT statement: a second descriptor on a layer of a
 * feature-table storage, whose feature writer holds main_sda. */
DB_SDA_DEF *S_own_sda(DB_StreamRecord *s);
/* The descriptor of the stream's edit mode. */
DB_SDA_DEF *S_edit_sda(DB_StreamRecord *s);
/* Copies the host's row into the bind buffers: mode 0 the one-row
 * buffers, 1 the next buffered row, kCopyUpdateRow the one-row buffers of
 * an update, whose statement is prepared after the copy: an ST_Raster
 * value written through the type's constructor keeps the host's value
 * pointer in its buffer and is bound at the execution
 * (dbupdate_exec.cpp). */
constexpr int kCopyUpdateRow = 2;
int S_copy_row_data(DB_StreamRecord *s, const int16_t *indicators, void *const *values, int mode);
/* Whether column i is a native XMLType column with its bind slot in the
 * stream's XMLType handle. */
bool S_xmltype_column(const DB_StreamRecord *s, int32_t i);
/* A new XMLType handle of the stream with a bind slot (keyed by column
 * number) for each of its XML columns that the stream's table keeps as
 * native XMLType. 0 or -12. */
int S_xmltype_alloc_columns(DB_StreamRecord *s);
/* Binds column i's XMLType slot to name on sda; 0, or -51 logged with the
 * Oracle error in the stream (sda freed) or the slot's status. */
int S_bind_xmltype_column(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name, int32_t i);
/* A statement failure: logged with its Oracle error number (message has one
 * "%d"), recorded in the stream, the statement freed and made ready to
 * prepare again; -51. */
int S_bind_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message);
/* A failed national character set form on a bind: the Oracle error goes
 * to the stream and the descriptor is freed; -51. The message goes to the
 * host's debug output with `debug`, else to the default log (level 1). */
int S_bind_form_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message, bool debug);
/* Binds column i's large object (the host's LOB value record in the
 * stream's row copy, with the row copy's indicator, -1 giving length 0) to
 * name: LONG for a column described as CLOB, LONG RAW otherwise; a national
 * CLOB in the national character set form. 0, or -51 through
 * S_bind_failed ("BLOB/CLOB OCI Bind Error"). */
int S_bind_lob(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name, int32_t i);
/* The one-row binds of the stream's columns (":a<n>" less the large
 * objects before it) on its statement; 0 or the bind's status. */
int S_bind_insert_table(DB_StreamRecord *s);
/* Prepares sql on sda; a failure frees it (ready to prepare again) and is
 * -37 for a missing table, else the prepare's status. */
int S_prepare_statement(DB_StreamRecord *s, DB_SDA_DEF *sda, const SE_WCHAR *sql);
/* A row-id value of an integer or float host type; 0 for other types and
 * for no value. */
int32_t S_read_rowid(const SE_COLUMN_DEFW &d, const void *v);
/* The row id a host value gives (its indicator 1, or no value, gives none:
 * false and *id 0). */
bool S_host_rowid(const SE_COLUMN_DEFW &d, int16_t indicator, const void *v, int32_t *id);
// A registered table that keeps its history in its own rows (archiving,
// not multiversioned).
bool S_keeps_history(const SE_Registration *reg);
// The error of closing a current row whose version began at the stream's
// moment: the unique key on the object id and ROZ_TO_DATE (ROZ_CT2).
bool S_closed_at_moment(const ErrorVector &e);
// The stream's moment as ":roz1" of an insert into a table that keeps its
// history in its own rows; 0 or a status.
int S_bind_archive_date(DB_StreamRecord *s, DB_SDA_DEF *sda);
// The value of the archive row-id column among the row's values: 0 when
// the stream does not write it or writes it NULL (its indicator, when
// indicators are given, equal to null_indicator: 1 as the host gives it,
// -1 as the stream's buffers keep it; a value without indicators is NULL
// when its pointer is).
int32_t S_archive_object_id(DB_StreamRecord *s, void *const *values, const int16_t *indicators,
                            int16_t null_indicator);
int S_bind_column(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name, const SE_COLUMN_DEFW *col,
                  void *buffer, int16_t *indicator, uint16_t *length, int32_t oracle_type);
int S_sqltype_bind_anno_columns(DB_StreamRecord *s);
int S_bind_state_id(DB_StreamRecord *s, DB_SDA_DEF *sda);

/* ---- Auto-log and row-lock logging (dbinsert_log.cpp) ---- */
int S_autolog_ids(DB_StreamRecord *s, const int32_t *fids, int32_t nfids, const int32_t *rowids,
                  int32_t nrowids);
/* The column whose values a row-id auto-log receives: a column log's own
 * column, else the log's, the row locks' or the update's registered
 * row-id column. */
const SE_WCHAR *S_autolog_column(const DB_StreamRecord *s);
/* Lock (mode 0x4) or release (0x10) and log the rows an update by the
 * stream's where clause changes: all of them, those whose feature exists,
 * those without one. 0 when neither applies; else the last step's status. */
int S_log_rowlck_update_business_table(DB_StreamRecord *s, int join);
int S_log_rowlck_existing_features(DB_StreamRecord *s);
int S_log_rowlck_non_existing_features(DB_StreamRecord *s, int join);

/* ---- UPDATE and SELECT texts of the update streams (dbupdate_text.cpp) ---- */
int S_gen_update_table_stmt(DB_StreamRecord *s, SE_WCHAR **out, int32_t *shape_written);
int S_gen_update_table_row_stmt(DB_StreamRecord *s, int32_t with_shape, const int32_t *xml_flags,
                                int32_t versioned, SE_WCHAR **out, const SE_WCHAR *rowid_column);
int S_gen_update_table_join_stmt(DB_StreamRecord *s, SE_WCHAR **out);
int S_gen_update_table_by_rowid_stmt(DB_StreamRecord *s, int32_t nrows, int32_t with_shape,
                                     const int32_t *xml_flags, SE_WCHAR **out);
/* Rows of the where clause (with_features: those whose feature exists):
 * the document id of each own-storage XML column (in the XML handle's
 * order; with such columns the list is DISTINCT), the business ROWID, then
 * for a feature-table layer the feature id and, without XML columns, the
 * feature-table ROWID; with key_column last the table's key. */
int S_gen_select_attr_ftr_xml_stmt(DB_StreamRecord *s, int32_t with_features, SE_WCHAR **out,
                                   const SE_WCHAR *key_column = nullptr);
/* The feature-table ROWIDs of the feature ids bound to ":numtab" (one
 * collection of the repository's QELNUMTAB). */
int S_gen_select_ftr_rowid_stmt(DB_StreamRecord *s, dbwrite::U16 *out);
/* Rows of the where clause whose shape column is NULL (with_features: the
 * document ids of the own-storage XML columns, then the ROWID), or without
 * with_features whose XML column xml_column (of the handle) is NULL (the
 * ROWID); with key_column last the table's key; -66 for an XML column the
 * handle does not have. The join form: the same through the feature table. */
int S_gen_select_attr_stmt(DB_StreamRecord *s, int32_t with_features, int32_t xml_column,
                           SE_WCHAR **out, const SE_WCHAR *key_column = nullptr);
int S_gen_select_attr_join_stmt(DB_StreamRecord *s, SE_WCHAR **out);

/* ---- Update streams (dbupdate.cpp) ---- */
/* db_undone_on_failure on the stream's connection (user_only:
 * db_savepoint_or_undo, the savepoint taken in a user transaction only);
 * a refused savepoint's status is recorded in the stream. */
int S_undone_on_failure(DB_StreamRecord *s, const char *mark, const std::function<int()> &op,
                        bool user_only = false);

/* DB_stream_init_update_table with the layer whose shapes the table's rows
 * hold given (an adds table's, which has no layer of its own); null finds
 * it as the entry point does. */
int S_init_update_table_of_layer(DB_StreamRecord *s, const SE_Registration *reg,
                                 const SE_WCHAR *table, int16_t n, const SE_WCHAR *const *names,
                                 SE_WCHAR *where, SE_LayerRecord *given);

/* The condition "column IN" the stream's id list: the ids bound as one
 * collection of the repository's number-table type to ":numtab", so that one
 * statement text serves any list (the stream's update.id_list_flag set).
 * column_sql is the column as SQL text: a registration's row-id column
 * quoted by the caller (db_sql_identifier), or an alias-qualified name. */
dbwrite::U16 S_id_list_condition(const DB_StreamRecord *s, const dbwrite::U16 &column_sql);
/* Bind slots the stream's where clause takes: its parameters and, for the
 * id-list form, the collection. */
int32_t S_where_binds(const DB_StreamRecord *s);
/* Binds what the stream's where clause names on sda: the host's parameter
 * values and, for the id-list form, the stream's ids as ":numtab" (rebuilt
 * at each call, so a prepared statement runs with the current list). */
int S_bind_where(DB_StreamRecord *s, DB_SDA_DEF *sda);

/* The feature id of the row whose row-id column holds *rowid (for a
 * feature-table layer its spatial column, for another layer the row id
 * itself, else 0) and, when xml_ids is given, the document id of each
 * own-storage XML column of the handle (0 for none). The statement is
 * prepared once per stream. 0; -1005 when no row has that id; -51. */
int S_get_fid_xmlid_by_rowid(DB_StreamRecord *s, const SE_WCHAR *rowid_column, const int32_t *rowid,
                             int32_t *fid, int32_t *xml_ids);

/* ---- Update preparation, binding and execution (dbupdate_exec.cpp) ---- */
/* Units of one ROWID in the ROWID lists (blank padded, no terminator). */
constexpr int32_t kRowIdUnits = 18;
/* The statement the business UPDATE runs on: main_sda, or for a layer of a
 * feature-table storage (whose feature writers hold main_sda) the stream's
 * own second descriptor. */
DB_SDA_DEF *S_update_sda(DB_StreamRecord *s);
int S_update_business_table(DB_StreamRecord *s);
int S_update_business_table_row(DB_StreamRecord *s, const SE_WCHAR *rowid_column);
int S_init_update_table(DB_StreamRecord *s, int form);
int S_init_update_table_row(DB_StreamRecord *s, const SE_WCHAR *rowid_column, int32_t with_shape,
                            const int32_t *xml_flags);
int S_init_update_table_by_rowid(DB_StreamRecord *s, int32_t nrows, const SE_WCHAR *rowids,
                                 int32_t with_shape, const int32_t *xml_flags, int32_t keep);
int S_execute_update_table(DB_StreamRecord *s);
/* The current rows of a table that keeps its history in its own rows:
 * "ROZ_TO_DATE = " the open-ended date. */
dbwrite::U16 S_current_rows_condition();
/* A feature or document update of a table that keeps its history in its
 * own rows: the rows it reaches (of the where clause; with rowid_column,
 * the current row whose rowid_column holds row_id) are closed and copied
 * first, each version keeping a feature and documents of its own; then
 * update writes the current copies as a plain table's rows, the stream's
 * texts reaching current rows only; its failure undoes the close. update's
 * status, or the close's. */
int S_update_closed_first(DB_StreamRecord *s, const SE_WCHAR *rowid_column, int32_t row_id,
                          const std::function<int()> &update);
/* The write statuses of an Oracle error: ORA-904 -38, 920 -42, 942 -37,
 * 1031 -25, anything else -51. */
int S_write_status(int ora);
/* The feature-table storages (binary, LOB, WKB points). */
bool S_feature_table_layer(const DB_StreamRecord *s);

/* ---- Feature updates of existing and missing rows (dbupdate_feature.cpp) ---- */
int S_update_existing_features_xml(DB_StreamRecord *s, const int16_t *host_indicators,
                                   int32_t with_features);
int S_update_non_existent_features_xml(DB_StreamRecord *s, const int16_t *host_indicators,
                                       int32_t with_features, int32_t xml_column);
/* The missing-rows update for the shape alone: each row of the where
 * clause without a feature gets one of the stream's shape. */
int S_update_non_existent_features(DB_StreamRecord *s);
int S_update_row_existing_feature(DB_StreamRecord *s, const SE_WCHAR *rowid_column);
int S_update_row_non_existent_feature(DB_StreamRecord *s, const SE_WCHAR *rowid_column,
                                      int32_t *fid);
/* Rewrites the features of fids in place with the stream's shape value
 * (their grid rows renewed); nothing but for a feature-table layer. */
int S_rewrite_features_by_fid(DB_StreamRecord *s, const std::vector<int32_t> &fids);
/* The same for many features: their feature-table ROWIDs read by the ids
 * bound as one collection, then rewritten 100 a statement. */
int S_rewrite_features(DB_StreamRecord *s, const std::vector<int32_t> &fids);
/* A new feature id in the shape value for a row without a feature (the
 * feature insert prepared on the first call, *ready then set); after the
 * row's UPDATE, S_write_row_feature writes the feature row, and once all
 * rows are done S_finish_row_features its grid rows (rc: the status so far,
 * returned unless the grid rows fail). */
int S_new_row_feature(DB_StreamRecord *s, bool *ready, int32_t *fid);
int S_write_row_feature(DB_StreamRecord *s, int32_t fid);
int S_finish_row_features(DB_StreamRecord *s, bool ready, int rc);

/* ---- XML documents of update streams (dbupdate_xml.cpp) ---- */
/* Whether the stream's columns include XML columns. */
bool S_updates_xml(const DB_StreamRecord *s);
/* Updates the rows of the where clause (with rowid_column, the one row
 * whose row id is the last value): the business columns by ROWID, an XML
 * column given NULL set NULL with its documents deleted, one given a
 * document rewritten in place under its id or, without one, stored under
 * a new id the row is pointed at. A feature-table shape value rewrites the
 * rows' features in place, and a row without a feature gets a new one
 * with its references; a NULL shape is set NULL. *row_fid (may be null):
 * the one row's feature id after the update. Native XMLType columns
 * among the columns are written with the business columns. -1005 when no
 * row matched. */
int S_update_xml_rows(DB_StreamRecord *s, const int16_t *ind, void *const *values,
                      const SE_WCHAR *rowid_column, int32_t *row_fid);

/* ---- Deletes (dbdelete.cpp) ---- */
/* The feature ids the rows of cond (over table) reference, for a layer of
 * a feature-table storage (nothing for any other); the stream's id list
 * and parameters are bound when the condition names them. 0 or -51. */
int S_delete_collect_fids(DB_StreamRecord *s, const SE_LayerRecord *layer, const SE_WCHAR *table,
                          const SE_WCHAR *cond, std::vector<int32_t> *fids);
/* Before a delete or an update of a multiversioned table with a native
 * raster column, whose trigger (which marks the rasters rows give up) is
 * off while it is versioned: the column into *column and the rasters the
 * rows of cond (over table) name into *rasters; nothing for another table.
 * 0 or a status. */
int S_versioned_rasters_before(DB_StreamRecord *s, const SE_Registration &reg,
                               const SE_WCHAR *table, const SE_WCHAR *cond,
                               SE_RasterColumnRecord *column, std::vector<int32_t> *rasters);
/* After it: deletes those of rasters no row of the table or its adds table
 * names any more (each commits). 0 or the status, copied into the stream. */
int S_delete_given_up_rasters(DB_StreamRecord *s, const SE_Registration &reg,
                              const SE_RasterColumnRecord &column,
                              const std::vector<int32_t> &rasters);
/* Deletes the feature rows of fids and their grid rows. 0 or the mapped
 * failure. */
int S_delete_features(DB_StreamRecord *s, const SE_LayerRecord *layer,
                      const std::vector<int32_t> &fids);

/* ---- Versioned deletes (dbdelete_state.cpp) ---- */
/* The rows a version query found, by their state: the source (edit)
 * state's own rows, and the row versions of other states. */
struct S_Found {
  SE_RasterColumnRecord raster{};     /* in: the raster column to read (id 0: none) */
  std::vector<int32_t> adds_rows;     /* row ids of the edit state's own rows */
  std::vector<int32_t> adds_fids;     /* their features (not NULL ones) */
  std::vector<int32_t> adds_row_fids; /* per edit-state row its feature, -1 for NULL */
  std::vector<int32_t> adds_rasters;  /* their rasters (not NULL ones) */
  std::vector<int32_t> del_rows;      /* row versions of other states ... */
  std::vector<int64_t> del_states;    /* ... and their QEL_STATE_ID */
  std::vector<int32_t> del_fids;      /* their features, -1 for NULL */
};
/* The layer of the registration (the stream's, else looked up), null for a
 * table without one. 0 or the layer lookup's status. */
int S_layer_of(DB_StreamRecord *s, const SE_Registration &reg, SE_LayerRecord **out);
/* The layer of the registration when it keeps its shapes in a feature
 * table (binary, LOB, WKB), else null. 0 or the layer lookup's status. */
int S_feature_layer_of(DB_StreamRecord *s, const SE_Registration &reg, const SE_LayerRecord **out);
/* The registration's raster column when its rasters are the system's to
 * delete (any storage but ST_Raster), else a cleared record. 0 or the
 * raster column lookup's status (copied into the stream). */
int S_raster_of(DB_StreamRecord *s, const SE_Registration &reg, SE_RasterColumnRecord *out);
/* The rows of the registration's table that the selection's source state
 * sees, limited by where or (ids not null) by the count row ids, sorted
 * into found. 0, the version query's status, or the write status. */
int S_find_rows(DB_StreamRecord *s, const SE_Registration &reg, const DB_StateSelect &sel,
                const SE_LayerRecord *layer, const SE_WCHAR *where, const int32_t *ids,
                int32_t count, S_Found *found);
/* A statement over rows (binds ":r" 32-bit, ":s" and, with edits, ":d"
 * 64-bit), prepared on its first run for up to capacity rows a run and
 * executed again by the later runs; freed with the object. Failures are
 * recorded under the operation name where. */
class S_RowStatement {
 public:
  S_RowStatement(DB_StreamRecord *s, dbwrite::U16 sql, bool edits, int32_t capacity,
                 const char *where, const SE_WCHAR *table);
  ~S_RowStatement();
  S_RowStatement(const S_RowStatement &) = delete;
  S_RowStatement &operator=(const S_RowStatement &) = delete;
  /* One execution for n (at most capacity) rows of the arrays; edits may
   * be null without ":d". 0 or the write status. */
  int run(int32_t n, const int32_t *rows, const int64_t *states, const int64_t *edits);

 private:
  DB_StreamRecord *s_;
  dbwrite::U16 sql_;
  bool edits_, prepared_ = false;
  const char *where_;
  const SE_WCHAR *table_;
  DB_SDA_DEF sda_{};
  std::vector<int32_t> r_;
  std::vector<int64_t> st_, d_;
};
/* The D<id> rows (row id, its state, DELETED_AT edit_state) of those row
 * versions, 250 a statement. 0 or the write status. */
int S_record_deletes(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit_state,
                     std::vector<int32_t> &rows, std::vector<int64_t> &states);
/* How many rows of the business table and of A<id> (every state) hold id
 * in column (the layer's spatial column, the raster column). 0 or the
 * write status. */
class S_UseCount {
 public:
  S_UseCount(DB_StreamRecord *s, const SE_Registration &reg, const SE_WCHAR *column);
  ~S_UseCount();
  S_UseCount(const S_UseCount &) = delete;
  S_UseCount &operator=(const S_UseCount &) = delete;
  /* The count for one id; the statement is prepared by the first call and
   * executed again by the later ones. */
  int count(int32_t id, int32_t *uses);

 private:
  DB_StreamRecord *s_;
  dbwrite::U16 sql_, table_;
  bool prepared_ = false;
  DB_SDA_DEF sda_{};
  int32_t id_ = 0, uses_ = 0;
};
/* The features fids of rows deleted from the table of reg (may be null):
 * S_delete_features, but for a multiversioned table, whose states may
 * name the same features (its cascade trigger is off while it is
 * versioned), S_delete_unused_features. */
int S_delete_row_features(DB_StreamRecord *s, const SE_Registration *reg,
                          const SE_LayerRecord *layer, const std::vector<int32_t> &fids);
/* Deletes the feature and grid rows of those fids no row of the table or
 * of any state names any more (a feature-table layer; nothing without). */
int S_delete_unused_features(DB_StreamRecord *s, const SE_Registration &reg,
                             const SE_LayerRecord *layer, const std::vector<int32_t> &fids);
/* Deletes, with their bands and tiles, the rasters of ids no row of the
 * table or of any state holds any more (each delete commits); nothing for
 * a cleared raster record. 0 or the failing step's status. */
int S_delete_unused_rasters(DB_StreamRecord *s, const SE_Registration &reg,
                            const SE_RasterColumnRecord &raster, const std::vector<int32_t> &ids);

/* ---- XML documents of versioned updates and deletes (dbstate_xml.cpp) ---- */
/* Writes the own-storage XML columns among the n update columns (defs,
 * indicators, values) into each of rows, A<id> rows of edit: a document
 * another row also names stays and the row gets a new one; an unshared one
 * is replaced or deleted in place. The host's values are not changed. 0 or
 * a status with the stream's extended error set. */
int S_update_state_xml(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit,
                       const std::vector<int32_t> &rows, const SE_COLUMN_DEFW *defs, int32_t n,
                       const int16_t *indicators, void *const *values);
/* Before the n A<id> rows of edit are deleted (n at most
 * DB_XML_STATE_DELETE_BATCH): queues in ctx (set up by
 * db_xml_state_delete_init; nothing without columns) the documents of
 * those rows that no other row names. 0 or a status. */
int S_state_delete_xml_queue(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit,
                             int32_t n, const int32_t *rows, struct DB_XmlStateDelete *ctx);

/* ---- Versioned updates (dbupdate_state.cpp) ---- */
/* A where clause upper-cased with its qualifiers "[database.]owner.table."
 * and "table." (a plain substring followed by ".") naming the adds table
 * instead: its bare name, then that qualified as adds is. */
void S_parse_where_clause(DB_StreamRecord *stream, const SE_Registration &reg, dbwrite::U16 *where,
                          const dbwrite::U16 &adds);

/* ---- Version query of the versioned writes (dbversion_query.cpp) ---- */
/* The rows of the first table of a version selection as its source state
 * sees them, with their QEL_STATE_ID: a private copy of the selection whose
 * entry lists the host's columns, the select list and QEL_STATE_ID, and the
 * SELECT over its clause. */
struct S_VersionQuery {
  DB_StateSelect select{};
  DB_StateSelectTable entry{};
  std::vector<dbwrite::U16> names;
  std::vector<const SE_WCHAR *> columns;
  dbwrite::U16 alias;
  dbwrite::U16 clause;
  dbwrite::U16 sql; /* "SELECT <select list> FROM <clause> [WHERE (<where>)]" */
};
/* Makes q for the registration's table (select_list: plain column names;
 * where: the host's condition or null, its table qualifiers rewritten to
 * the clause's alias); the clause's view lists every column of the table.
 * 0, -65, -12, the table describe's status (-51 for an OCI failure), or
 * the clause writer's or lineage's status. */
int S_version_query_make(DB_StreamRecord *s, const SE_Registration &reg, const DB_StateSelect &host,
                         const std::vector<dbwrite::U16> &select_list, const SE_WCHAR *where,
                         S_VersionQuery *q);
/* Binds the version values the query's text names. 0 or the bind's status. */
int S_version_query_bind(S_VersionQuery *q, DB_SDA_DEF *sda);

/* ---- Buffering (dbinsert_array.cpp) ---- */
/* Bytes of one column's slot in a row block (big_shape: room for the
 * shape's annotation); -114 for a host type without a slot, -66 for a
 * text size below 0 or past what a 32-bit row holds. */
int32_t S_slot(const SE_COLUMN_DEFW &d, bool big_shape);
int S_buffer_insert_table(DB_StreamRecord *s, const int16_t *indicators, void *const *values,
                          int32_t *fid);

extern "C" {

// ---- Insert buffers (dbinsert_array.cpp)
/* Frees what the insert path allocated in the stream and zeroes its block
 * (the stream close calls it). */
void db_insert_stream_release(DB_StreamRecord *stream);

// ---- Update streams (dbupdate*.cpp)
/* Frees what the update and delete paths hold in the stream and zeroes
 * their block (the stream close calls it). */
void db_update_stream_release(DB_StreamRecord *stream);

// ---- Row locks (dbrowlock_io.cpp)
/* Locks the rows a query over the table selects (FROM list and WHERE may
 * be null). 0, -224, -49, -12, -51. */
int db_row_lock_add_by_query(DB_StreamRecord *stream, int32_t unused, const SE_WCHAR *from,
                             const SE_WCHAR *where);

}  // extern "C"

#endif /* WRITE_INTERNAL_H */

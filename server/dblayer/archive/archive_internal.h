/* archive_internal.h -- what the modules of the archiving subsystem share
 * among themselves: the moment helpers and the statement runner of the
 * non-versioned archive objects. Other subsystems use db_archive.h.
 */
#ifndef ARCHIVE_INTERNAL_H
#define ARCHIVE_INTERNAL_H

#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_column.h"
#include "db_edit_caches.h"
#include "db_host_records.h"
#include "db_ora_errors.h"
#include "db_state_records.h"

/* Oracle's 11-byte TIMESTAMP as an external type. */
constexpr ub2 kTimestampType = 180;

/* A calendar record with the full year (2024) and milliseconds as an
 * 11-byte TIMESTAMP into out; 0, or -66 for a date outside years 100 to
 * 9999 (out zeroed). */
int db_archive_moment_to_timestamp(const struct tm *tm_full_year, int msec, unsigned char *out);

/* The parts of a fetched TIMESTAMP descriptor: the record (years since
 * 1900, months 0-11) and the milliseconds; 0 or the OCI status. */
int S_dbms_datetime_to_tm(DB_ConnectionRecord *conn, OCIDateTime *dt, struct tm *tm, int *msec);

/* The server's UTC moment as an OLE date and as Julian days, and its local
 * date (sysdate) as a 7-byte DATE. 0, the prepare's status, or -51 with the
 * Oracle error recorded on the connection. */
int S_get_utc_dbms_time(DB_ConnectionRecord *conn, double *ole_date, double *julian_day,
                        unsigned char *local_date);

/* Runs one DDL statement without logging and maps its outcome: 0, -25,
 * -37, -38, -42, -62, -68 and the Oracle errors 2273 and 2429 as they come,
 * 942 as -37 and 1031 as -25; anything else is logged with error_text, the
 * extended error gets -51 with error_text as its SQL text, and -51 is
 * returned. */
int S_execute_ddlsql(DB_ConnectionRecord *conn, const std::u16string &sql, int mode,
                     const std::u16string &error_text);

/* The four moments of a difference scan into the stream's moments area as
 * TIMESTAMPs: the connection's from, to, from and to moments (the scan
 * binds them as ":i1" to ":i4"). */
void S_archive_set_pdq_time_bind(DB_StreamRecord *stream);
/* 0 when a is earlier than b, 1 when equal, 2 when later. */
int S_archive_compare_diff_time(double a, double b);
/* The CARDINALITY hint of a list of count ids ("10" up to 10 ... "100000"),
 * into out (16 units). */
void S_get_cardinality(int32_t count, SE_WCHAR *out);
/* Adds an object id to the connection's inserted, updated or deleted list
 * of the stream's connection, growing it by 1000; 0 or -12. */
int S_archive_diff_insert_oid_add(DB_StreamRecord *stream, int32_t id);
int S_archive_diff_update_oid_add(DB_StreamRecord *stream, int32_t id);
int S_archive_diff_delete_oid_add(DB_StreamRecord *stream, int32_t id);

/* The registration of an id: through the host's lookup by id when the
 * host installed one, else from the registry table; 0 or the lookup's
 * status. */
int db_archive_registration_by_id(DB_ConnectionRecord *conn, int32_t registration_id,
                                  SE_Registration *reg);

/* Prepares sql with room for nbinds binds and ndefines defines, lets bind
 * bind and define it (0 or the Oracle error number), and executes it
 * fetching one row. 0 with the row, DB_ORA_NO_DATA with none, the prepare's status,
 * or -51 with the Oracle error recorded on the connection. */
int db_archive_select_one(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t nbinds,
                          int32_t ndefines, const std::function<int(DB_SDA_DEF *)> &bind);

/* Executes a prepared query and fetches it batch rows at a time, handing
 * each fetch's row count to take; stops after a short batch or a failure
 * of take (returned). A failed fetch is logged, recorded on the stream and
 * gives -51. */
int db_archive_fetch_batches(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t batch,
                             const std::function<int(int32_t)> &take);

/* Stamps the change time of the schema owner's TABLE_REGISTRY with the
 * database's current time; failures are not reported. */
void db_archive_stamp_registry(DB_ConnectionRecord *conn);

/* Deletes the rows of the quoted table whose roz_to_date is not the
 * open-ended date; 0, the prepare's status, or -51 (logged, recorded). */
int db_archive_delete_history_rows(DB_ConnectionRecord *conn, const std::u16string &table);

/* The registration's table columns but the three archive columns, quoted
 * and joined by ", "; 0, the describe's status, or -220 for none. With
 * copied and long_raw, also the select list of an INSERT ... SELECT of the
 * rows: the same, but its first LONG RAW column (named, quoted, in
 * *long_raw; empty for none) is a placeholder its values are written over
 * afterwards (db_copy_longraw_values), and the column nulled names (quoted;
 * when given) is NULL. */
int db_archive_user_columns(DB_ConnectionRecord *conn, const SE_Registration *reg,
                            std::u16string *list, std::u16string *copied = nullptr,
                            std::u16string *long_raw = nullptr, const SE_WCHAR *nulled = nullptr);

/* ---- Side rows of closed row versions (archive_version_sides.cpp) --------- */

/* What the row versions of a table that keeps its history in its own rows
 * hang off besides rasters: a feature-table layer's features (F<n>, and
 * S<n> unless the layer keeps no grid) and the documents of its own-storage
 * XML columns. */
struct ArchiveSides {
  std::u16string table, rowid; /* quoted owner.table and row-id column */
  int32_t layer_id = 0;        /* 0: no feature-table layer */
  SE_WCHAR spatial[DB_COLUMN_NAME_UNITS + 2] = {};
  SE_WCHAR features[DB_QUALIFIED_NAME_UNITS] = {};
  SE_WCHAR grid[DB_QUALIFIED_NAME_UNITS] = {};
  bool has_grid = false;
  struct Xml {
    SE_COLUMN_DEFW def{}; /* its name, as the host's id callback takes it */
    SE_WCHAR column[DB_COLUMN_NAME_UNITS + 2] = {};
    SE_WCHAR docs[DB_QUALIFIED_NAME_UNITS] = {};    /* its document table */
    SE_WCHAR tags[DB_QUALIFIED_NAME_UNITS] = {};    /* its tag-index table */
    SE_WCHAR tag_ids[DB_QUALIFIED_NAME_UNITS] = {}; /* that table's key sequence */
    bool indexed = false;
  };
  std::vector<Xml> xml;
  int32_t registration_id = 0;
  /* The ids kept per closed row: the feature's and its copy's, then each
   * XML column's document and its copy's. */
  int32_t stride() const { return 2 + 2 * int32_t(xml.size()); }
  bool any() const { return layer_id != 0 || !xml.empty(); }
};
/* The registration's side rows into *out (nothing for a table without a
 * feature-table layer or own-storage XML columns). 0 or a lookup's
 * status. */
int db_archive_sides_load(DB_ConnectionRecord *conn, const SE_Registration &reg, ArchiveSides *out);
/* Gives the closed rows of rec (closed, their current copies inserted with
 * the spatial column NULL) side rows of their own: each closed version
 * takes a copy of its feature and its current row keeps the feature id;
 * each current row takes a copy of its documents and the closed version
 * keeps them. The ids go to rec's side_ids. 0, -12, a failed id request's
 * status, or -51 with the Oracle error recorded on the connection. */
int db_archive_sides_copy(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec,
                          const ArchiveSides &sides);
/* Undoes db_archive_sides_copy (as far as it went) once the current rows of
 * rec's objects are deleted: each closed version takes back its feature
 * under its first id and the documents copied for the current rows go.
 * Nothing is reported: the caller's failure stands. */
void db_archive_sides_undo(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec,
                           const ArchiveSides &sides);

/* The edit view's statements: "CREATE OR REPLACE VIEW" over the current
 * rows of the table with every column but the three archive columns, and
 * the INSTEAD OF trigger of kind 0 insert, 1 delete, 2 update (0 and no
 * text for any other kind). */
int db_archive_make_nvv_view_create_statement(DB_ConnectionRecord *conn,
                                              const SE_Registration *registration,
                                              const SE_COLUMN_DEFW *const *columns, int count,
                                              std::u16string *out);
int db_archive_make_nvv_trigger_create_statement(DB_ConnectionRecord *conn,
                                                 const SE_Registration *registration,
                                                 const SE_COLUMN_DEFW *const *columns, int count,
                                                 int kind, std::u16string *out);

/* ---- Rows copied through the client (archive_copy.cpp) -------------------- */

/* One copied column: its name and the external type and slot size it is
 * fetched and bound with; long values (LONG RAW, LOBs) are read again whole
 * when their slot truncates them; objects (by_rowid) are fetched as their
 * row's id and read from the source table inside the insert. */
struct ArchiveCopyColumn {
  std::u16string name;
  ub2 oracle = 0; /* the described Oracle type */
  ub2 external = 0;
  sb4 size = 0;    /* its fetch slot */
  sb4 counted = 0; /* what it counts in the row size ATTRBUFSIZE must hold */
  bool long_value = false;
  bool by_rowid = false;
  /* Formats ("%U" the column, the placeholder) of a column travelling as
   * text: its fetched expression and the value the insert writes. */
  const char *fetch_as = nullptr, *write_as = nullptr;
};

/* A copy: the select of the columns (then ROWID when has_long) with its
 * binds, and the insert naming ":1" to ":n" plus insert_binds of its own,
 * bound by bind_rows for the rows of each fetch, which one array execution
 * inserts (each placeholder on an array of that many values, or on one
 * value when the statement runs for a single row). Rereads go to source_table by
 * ROWID, or, with reread_from, to the rows of that FROM text whose
 * reread_key equals the fetched key; bind_reread binds the placeholders of
 * a statement holding reread_from (the rereads and the insert). */
struct ArchiveCopyJob {
  std::u16string select, insert, source_table, reread_from, reread_key;
  /* The fetched key is the text of a number: compared as a number, so
   * that the key column's index finds the row. */
  bool numeric_key = false;
  std::function<int(DB_SDA_DEF *, const std::u16string &)> bind_reread;
  std::vector<ArchiveCopyColumn> columns;
  bool has_long = false;
  int32_t select_binds = 0, insert_binds = 0, rows_per_fetch = 100;
  std::function<int(DB_SDA_DEF *)> bind_select;
  std::function<int(DB_SDA_DEF *, int32_t rows)> bind_rows;
  const char *failure_message = "";
};

/* The copy forms of the table's columns; the describe's status, or -83 for
 * a column of a type the copy cannot carry. */
int db_archive_copy_columns(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                            std::vector<ArchiveCopyColumn> *out, bool *has_long);
/* The copy's column list and its ":1" to ":n" value list, comma-joined (an
 * object's value read by the row id bound there from job.source_table);
 * with selected, the select list, where an object is rowid_expression. */
void db_archive_copy_lists(const ArchiveCopyJob &job, std::u16string *list, std::u16string *values,
                           std::u16string *selected = nullptr,
                           const std::u16string &rowid_expression = u"rowid");
/* Runs the copy: 0, a prepare's status, -12, or -51 with the Oracle error
 * recorded on the connection (a failed insert logged with the job's
 * message). Nothing commits. */
int db_archive_copy_rows(DB_ConnectionRecord *conn, const ArchiveCopyJob &job);

/* ---- History side rows (archive_populate.cpp) ------------------------------ */

/* The archived rows: a selection text with its binds, either the identity
 * pair (":source_lineage_name", ":source_state_id"; no subqueries) or the
 * lineage subqueries' ":lineage_name<c>", ":state_id<c>" and ":start_id<c>"
 * (subqueries given: the text is a FROM clause; nsubqueries of them are
 * bound, 2 for the copies of the archive pass, 3 for its closing update). */
struct ArchiveSelection {
  std::u16string text;
  int64_t lineage_name = 0, state_id = 0;
  const DB_ListSubquery *subqueries = nullptr;
  int nsubqueries = 2;
};
/* The VARNUM slots the selection's binds point to. */
struct ArchiveSelectionBinds {
  unsigned char numbers[11][24] = {};
};
/* The archive pass's subqueries with their placeholders named by their
 * place, as the pass binds them: the k-th placeholder of subquery i (the
 * lineage name, the state id, the start id, in the order every lineage
 * text writes them) becomes ":lineage_name<i>", ":state_id<i>" or
 * ":start_id<i>" (i from 1, the suffix of out[i - 1]), whatever the host
 * named it, so that no subquery can bind another's values. A placeholder
 * named again keeps its first place. texts holds the new texts (out's
 * point into it). 0; -66 for a text the SQL tokenizer cannot read or with
 * more than three placeholders. */
int db_archive_number_subqueries(const DB_ListSubquery *in, int n,
                                 std::vector<std::u16string> *texts, DB_ListSubquery *out);
/* Binds the selection's placeholders that text names; 0 or the Oracle
 * error number. */
int db_archive_bind_selection(DB_SDA_DEF *sda, const std::u16string &text,
                              const ArchiveSelection &sel, ArchiveSelectionBinds *slots);
/* The connection's ATTRBUFSIZE (its default without a server
 * configuration); and whether a row of size bytes fits it: 0, or -459 with
 * two lines in the connection's log. */
int db_archive_attrbuf_size(DB_ConnectionRecord *conn);
int db_archive_row_fits(DB_ConnectionRecord *conn, int32_t size);
/* Runs sql once with moment (a 7-byte DATE) bound as moment_name (none
 * when null) and the selection's placeholders. 0, the prepare's status, or
 * -51 recorded on the connection and, with a message (format with %d for
 * the Oracle error and %U for the statement), logged. */
int db_archive_run_selection(DB_ConnectionRecord *conn, const std::u16string &sql,
                             const ArchiveSelection &sel, const char *moment_name,
                             const unsigned char *moment, const char *message);
/* Copies of the layers of the archiving and of the history table; 0 or a
 * lookup's status. */
int db_archive_history_layers(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                              const SE_Registration *history, SE_LayerRecord *source,
                              SE_LayerRecord *target);
/* Copies the feature rows of the selection's shapes from the archiving
 * layer's feature table into the history layer's (with subqueries: only
 * those the history does not hold yet). 0, a lookup's status, -83 for a
 * column the copy cannot carry, -12, or -51 recorded on the connection. */
int S_populate_history_layer(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                             const SE_Registration *history, const ArchiveSelection &sel);
/* Gives the shapes copied into the history layer's feature table that have
 * no grid rows there rows of the history layer's own grid (the archiving
 * layer's grid differs). 0 (nothing for a load-only layer), or the
 * status of the indexing. */
int S_index_archived_shapes(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* Copies the XML documents of the selection's rows, column by column
 * among the n names (each into the history column of the same name), into
 * the history table's document tables, and their tag rows into its
 * tag-index tables when both columns are indexed;
 * documents and tag rows the history holds already are skipped. 0, a
 * prepare's or the XML column lookup's status, or -51 (logged, recorded). */
int S_populate_history_xmls(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                            const SE_Registration *history, const ArchiveSelection &sel, int32_t n,
                            const SE_WCHAR *const *names);
/* Whether the history registration keeps every XML column of the
 * archiving table among the n names: an own-storage column needs a history
 * column of its name with documents of its own (the archived rows'
 * documents go there; the archiving table's may be deleted by later
 * edits), an XMLType table a history registered as one. 0, -343 when one
 * is not, or the XML column lookup's status. */
int S_check_history_xmls(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                         const SE_Registration *history, int32_t n, const SE_WCHAR *const *names);
/* Copies the spatial-index rows of the selection's shapes that the history
 * layer's S table does not hold yet; 0, the prepare's status, or -51. */
int S_populate_history_spatial_index(DB_ConnectionRecord *conn, const SE_LayerRecord *source,
                                     const SE_LayerRecord *target, const ArchiveSelection &sel);

/* ---- History rows through the client (archive_rowcopy.cpp) ----------------- */

/* A copy of source rows into the history table: the source table's columns
 * selected by the selection's FROM text (and rowid_expression when a column
 * is long, read again from reread_table), each row with a new history row
 * id, from_date (7-byte DATE) and the open-ended to-date. */
struct HistoryRowCopy {
  std::u16string source_table, reread_table, from_column, to_column, rowid_expression;
  /* Set: long values and objects are read again from these rows (a FROM
   * text with the selection's placeholders) where rowid_expression equals
   * the fetched one, or, with numeric_key set, where the number column
   * numeric_key names equals it; reread_table is then unused. */
  std::u16string reread_from, numeric_key;
  const SE_Registration *history = nullptr;
  ArchiveSelection selection;
  const unsigned char *from_date = nullptr;
};
/* 0; -459 for a row larger than ATTRBUFSIZE; -12; -51 recorded on the connection (also "Sequence %U
 * does not exist." when a user other than the history owner finds no sequence); or a lookup's
 * status. Unused ids go back to the id pipe. */
int S_history_table_insert(DB_ConnectionRecord *conn, const HistoryRowCopy &copy);

extern "C" {

// ---- Non-versioned archiving
/* -83 with the extended error naming them when foreign keys reference a
 * unique or primary key of owner.table (archiving rebuilds such keys, and
 * a foreign key cannot stand beside the rebuilt one); 0 when none does;
 * -51 recorded when the dictionary cannot be read. */
int db_nv_archive_check_foreign_keys(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                     const SE_WCHAR *table);
/* Rebuilds the user's unique indexes and unique or primary-key
 * constraints of owner.table with ROZ_TO_DATE as last column (add 1) or
 * without it (add 0); function-based and ROZ_CT indexes stay, and so does
 * an index already in the form asked for. -83 before anything changes
 * when foreign keys reference such a key (db_nv_archive_check_foreign_keys);
 * an index whose new form cannot be made is made again as it was and the
 * failure answered. */
int db_nv_archive_maintain_unique_indexes(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                          const SE_WCHAR *table, int32_t add);

}  // extern "C"

#endif /* ARCHIVE_INTERNAL_H */

/* db_archive.h -- the operations of the archiving subsystem that the host
 * and the other subsystems call: the archives catalogue, archive moments
 * and their binds, non-versioned archiving with its edit view, and the
 * beginning and end of archiving for a table.
 */
#ifndef DB_ARCHIVE_H
#define DB_ARCHIVE_H

#include <time.h>

#include "db_connection.h"
#include "db_edit_caches.h"
#include "db_host_records.h"
#include "db_sda.h"
#include "db_state_records.h"
#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Archives catalogue ----------------------------------------------------- */

/* The archives row of the archiving registration id when it is greater
 * than 0, else of the history registration id (callers pass -1 for the one
 * they do not know). 0 with the record filled (zeroed first); -414 when no
 * row matches (record cleared); the status of a failed prepare or
 * registration lookup; -51 with the Oracle error recorded. */
int DB_archive_get_info(DB_ConnectionRecord *conn, int32_t archiving_id, int32_t history_id,
                        SE_ArchiveInfo *out);
/* Inserts an archives row through archive_util.insert_archive: the two
 * ids, the date columns named by names, the low 32 bits of archive_date
 * and flags 0. 0, or the package status (-1..-998 for a raise of
 * -20001..-20998, -51 otherwise) with the procedure named in the extended
 * error. */
int DB_sp_archive_def_insert(DB_ConnectionRecord *conn, int32_t archiving_id, int32_t history_id,
                             int64_t archive_date, const SE_ArchiveInfo *names);
/* Deletes the archives row of the archiving id (archive_util); 0 or the
 * package status. DB_archive_delete_metadata is the host's entry for it. */
int DB_sp_archive_def_delete(DB_ConnectionRecord *conn, int32_t archiving_id);
int DB_archive_delete_metadata(DB_ConnectionRecord *conn, int32_t archiving_id);

/* ---- Moments ---------------------------------------------------------------- */

/* Writes the open-ended date 9999-12-31 23:59:59 as a 7-byte DATE into out
 * (at least 7 bytes); returns out. */
unsigned char *db_archive_max_dbms_date(unsigned char *out);
/* The moment of the stream's next edit: with a table name ("[owner.]table",
 * -66 when it is no table name), first "LOCK TABLE <table> IN ROW SHARE
 * MODE" (a failure returns the Oracle error number); then the server's UTC
 * moment in Julian days and its local date as a calendar record. 0 or a
 * status. */
int DB_stream_get_archive_time(DB_StreamRecord *stream, const SE_WCHAR *table, double *julian_day,
                               struct tm *local_date);
/* Sets the moment of the stream's edits (nothing is sent to the database);
 * 0, or -66 for a day outside years 100 to 9999. */
int DB_stream_set_archive_time(DB_StreamRecord *stream, double julian_day);
/* Binds ":max_date" to the stream's open-ended date; 0 or -51 (recorded on
 * the stream; the statement is kept). */
int db_archive_set_max_date(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Binds the stream's parameters as ":i<n>": calendar records converted in
 * place into 7-byte DATEs (predefined queries), or OLE dates into the
 * stream's moments area as TIMESTAMPs (historical queries; at most four,
 * -66 beyond). Clear the parameters-to-bind flag. 0, or -51 with the error
 * on the stream and the statement freed. */
int db_archive_set_pdq_binds(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Whether the predefined queries of a registration bind the host's dates
 * as archive dates (db_archive_set_pdq_binds): the registration, through
 * the host's lookup by id or the registry, keeps its history in its own
 * rows (archiving) and is not multiversioned. 1 or 0 (also for a lookup
 * that fails). */
int db_archive_binds_pdq_dates(DB_ConnectionRecord *conn, int32_t registration_id);
int db_archive_set_historical_utc_binds(DB_StreamRecord *stream, DB_SDA_DEF *sda);

/* ---- Non-versioned archiving ------------------------------------------------ */

/* Gives a plain registered table its date columns, sequence, trigger,
 * indexes, archives row and edit view; its rows become the first versions
 * stamped with moment (seconds since 1970; 0: now); each registered UUID
 * column (flag 0x100, from the host's column list or COLUMN_REGISTRY) gets
 * UUID_<n> unique over it and ROZ_TO_DATE. 0 or a status; DDL commits as
 * it goes and a later attempt first clears what an earlier one left. */
int S_nv_archive_enable(DB_ConnectionRecord *conn, const SE_Registration *registration,
                        int64_t moment);
/* Throws the history of a non-versioned archiving table away and removes
 * its archive columns (with their COLUMN_REGISTRY rows), sequence,
 * trigger, indexes and edit view; the row-id index is unique again and a
 * UUID column's UUID_<n> is a plain index on the column. The archives row
 * is the caller's. 0 or the first failing step's status. */
int S_nv_archive_disable(DB_ConnectionRecord *conn, int32_t registration_id);
/* The edit view of an archiving table, with its three INSTEAD OF
 * triggers; and their removal. 0 or a status. */
int db_nv_archive_create_view(DB_ConnectionRecord *conn, const SE_Registration *registration);
int db_nv_archive_delete_view(DB_ConnectionRecord *conn, const SE_Registration *registration);

/* ---- Archive-aware edits ---------------------------------------------------- */

/* Bind the stream's moment as ":roz1" (an update of the current row) or
 * ":roz2" (the close of a deleted row) and the open-ended date as
 * ":max_date"; 0, or -51 recorded on the stream. */
int db_archive_update_row_set_bind(DB_StreamRecord *stream, DB_SDA_DEF *sda);
int db_archive_delete_set_date_bind(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Before an update by the stream's where clause: locks the current rows it
 * reaches (not those that began at the stream's moment), closes them at
 * the moment and copies them as the new current rows, which the user's
 * update then changes. 0 (also when none is found) or a status; a failed
 * close or copy reopens the rows it closed and takes its copies back, and
 * commits or rolls back nothing. */
int db_archive_update_batch(DB_StreamRecord *stream, int32_t registration_id);
/* Before an update of the stream's row: the same for the current row of
 * the object whose row-id value the stream holds (insert.archive_object_id),
 * the row-id column named by rowid_column (empty: the registration's). */
int db_archive_update_by_oid(DB_StreamRecord *stream, int32_t registration_id,
                             const SE_WCHAR *rowid_column);
/* Before an update by ROWIDs: the same for the rows of count ROWIDs (each
 * 18 UTF-16 characters in a 36-byte slot). -51 with the stream's error
 * naming the mismatch when some of them are not current rows (nothing is
 * closed then). */
int db_archive_update_by_rowid(DB_StreamRecord *stream, int32_t registration_id, int32_t count,
                               const SE_WCHAR *rowids);
/* After a failed user update: the copies go and the closed rows are
 * current again. 0, or the status of finding the edit record or the
 * registration's table (nothing undone then, the closed rows kept in the
 * edit record; the stream's error says why). */
int db_archive_restore_update(DB_StreamRecord *stream, int32_t registration_id);
/* The binds of the user's statements: the stream's moment as ":roz1" for
 * every row of the stream's array (inserts; the moments live in the edit
 * record); and for the update by ROWIDs ":roz1", the closed rows' object
 * ids as ":id" and open-ended dates as ":max_date", one per closed row
 * (insert.archive_rows gets the count the statement must run for). 0, -66
 * for more rows than the record holds, the status of finding the record,
 * or -51 recorded on the stream. */
int db_archive_insert_set_date_bind(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec,
                                    DB_SDA_DEF *sda);
int db_archive_update_by_id_set_bind(DB_StreamRecord *stream, int32_t registration_id,
                                     DB_SDA_DEF *sda);
/* Deletes the current rows of condition where (which may name ":numtab",
 * bound to *collection of the schema owner's qelnumtab) that began at the
 * stream's moment: their close would collide with the versions closed at
 * that moment. Without a collection the condition is the host's and must
 * pass db_check_condition (-42 otherwise); it is spliced in parentheses.
 * 0 when a row went, -1 when none did, -51 recorded on the connection. */
int db_archive_delete_by_where(DB_StreamRecord *stream, const SE_Registration *reg,
                               void **collection, const SE_WCHAR *where);
/* Deletes the current row of an object outright (its close would collide
 * with a version closed at the same moment); 0 when a row went, -1 when
 * none did, or -51 with the error recorded on the connection. */
int db_archive_delete_by_id(DB_StreamRecord *stream, const SE_Registration *reg, int32_t object_id);

/* ---- Import error cache ----------------------------------------------------- */

/* One refused row of an import: its row-id value, its key text (empty
 * without a key column) and the stream's error message at the refusal. */
#define DB_ARCHIVE_IMPORT_ERRORS 1000
#define DB_ARCHIVE_IMPORT_KEY_UNITS 40
#define DB_ARCHIVE_IMPORT_MESSAGE_UNITS 4096
typedef struct DB_ArchiveImportError {
  int32_t object_id;
  SE_WCHAR key[DB_ARCHIVE_IMPORT_KEY_UNITS];
  SE_WCHAR message[DB_ARCHIVE_IMPORT_MESSAGE_UNITS];
} DB_ArchiveImportError;

/* Switches the stream into import-edit mode with an empty error cache of
 * 1000 entries (kept until the stream's final close); 0 or -12. */
int DB_stream_archive_import_edit(DB_StreamRecord *stream);
/* Records the refused row (object id insert.archive_object_id, the error
 * message of the stream's extended error) while the cache has room; *status
 * becomes 0 when room is left after it, so the load goes on. */
void db_archive_cache_error(DB_StreamRecord *stream, void *const *values, int *status);
/* 0 while recorded errors remain unread, else -1. */
int DB_stream_archive_import_error(DB_StreamRecord *stream);
/* The next recorded error into the caller's places (key: 40 units,
 * message: 4096 units); 0, or -4 when every one was read. */
int DB_stream_archive_error_next(DB_StreamRecord *stream, int32_t *object_id, SE_WCHAR *key,
                                 SE_WCHAR *message);

/* ---- Differences between two moments --------------------------------------- */

/* Takes each table ("[owner.]table"; all names are checked first, -66 for
 * one that is no table name and nothing locked) in exclusive mode (waiting
 * for every edit transaction that holds its moment), reads the server's UTC
 * moment as an OLE date and rolls the connection's transaction back. 0, the
 * Oracle error number of a failed lock, or the status of reading the
 * moment. */
int DB_archive_differences_init(DB_ConnectionRecord *conn, int32_t count, const SE_WCHAR **tables,
                                double *ole_date);
/* Sorts the objects of the registration's table that changed after from
 * and up to to (OLE dates) into the connection's inserted, updated and
 * deleted lists; each non-empty list's count and array (the connection's,
 * valid until its next scan) go to the caller's pair, an empty list's pair
 * is left as it was. 0, -12, or -51 with the error recorded. */
int DB_stream_query_archive_differences(DB_StreamRecord *stream, const SE_Registration *reg,
                                        int32_t flags, double from, double to,
                                        int32_t *inserted_count, int32_t **inserted,
                                        int32_t *updated_count, int32_t **updated,
                                        int32_t *deleted_count, int32_t **deleted);
/* The statement that fetches the rows of the last scan's objects with
 * their class (1 inserted, 2 updated, 3 deleted) into *sql_out (the
 * caller frees it), within the stream's window, where text, log file,
 * keyset and row-lock selection; and its binds: the moments ":i1" to ":i8" and the
 * non-empty id lists as collections of the schema owner's qelnumtab. */
int db_archive_difference_query(DB_StreamRecord *stream, const SE_Registration *reg,
                                SE_WCHAR **sql_out);
int db_archive_difference_set_historical_utc_binds(DB_StreamRecord *stream, DB_SDA_DEF *sda);

/* ---- History tables of versioned tables ------------------------------------ */

/* First fill of an empty, registered history table: every row of the
 * archiving table that state state_id sees, as current rows of the moment
 * (the archive information's archive_date when earlier than the database's
 * time), with the feature rows of a feature-table layer and their grid rows
 * (copied, or on a history layer of another grid computed anew); then the
 * history row-id sequence R<id> (made anew; a table with a LONG RAW column
 * has its rows copied through the client with ids from the history table's
 * id ranges instead), the indexes R<id>_QEL_TODATE, H<id>_QEL_ROWID_IDX and
 * the archiving table's own, and the archives row; XML documents go along
 * with their tag rows (each column into the history column of its name),
 * and the rasters of a native raster column with their bands, objects and
 * tiles (before the rows that name them). columns: the archiving table's n
 * columns (names read). 0; -87; -459 for a row larger than ATTRBUFSIZE;
 * -196; -51 recorded on the connection; or the failing step's status (what
 * was done stays, the pair uncatalogued). */
int DB_archive_init_history(DB_ConnectionRecord *conn, int32_t n, const SE_COLUMN_DEFW *columns,
                            const SE_Registration *archiving, const SE_Registration *history,
                            const SE_ArchiveInfo *info, int64_t state_id);
/* The archive pass of a versioned archiving table: the side rows the new
 * versions need, the close of the open history rows of objects updated or
 * deleted in the states, and one history row per version added there and
 * still alive, all at archive_time (seconds since 1970). subqueries: the
 * three lineage subqueries (states archived, deletions hiding added rows,
 * deletions closing history rows). History tables with a LONG RAW column
 * get their rows through the client (their spatial-type shapes read by row
 * id inside the database); shapes copied to a history layer of another
 * grid are indexed on its grid; XML documents go along with their tag
 * rows, rasters not yet in the history with their bands, objects and
 * tiles. Nothing commits. 0, -12, -459, a lookup's status, the indexing's
 * status, or -51 recorded on the connection. */
int DB_registered_table_archive_table(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                                      int64_t archive_time, const DB_ListSubquery *subqueries);

/* Closes every open history row of an archiving registration at the
 * database's time (a 7-byte DATE), as when its edits were thrown away.
 * 0, the status of the time or the archive record, or -51 recorded on the
 * connection. */
int db_archive_close_history_rows(DB_ConnectionRecord *conn, const SE_Registration *reg);

/* ---- Beginning and end of archiving ----------------------------------------- */

/* Creates the empty history table of an archiving table (its columns, the
 * from-date and to-date columns, grants and check constraints), or, for an
 * empty history table name, enables non-versioned archiving at moment. 0,
 * -162 for a registration of another database, -87 for an unknown keyword,
 * -12, or the status of a failed step (the new table is dropped again). */
int DB_archive_create_history(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                              const SE_WCHAR *history_table, const SE_WCHAR *from_date_column,
                              const SE_WCHAR *to_date_column, int64_t moment);
/* Ends archiving: non-versioned archiving is disabled (history registration
 * id 0); a history table whose layer keeps its shapes in a feature table
 * gets, unless no_split, a feature row (and grid rows) of its own for each
 * history row that shared one with others (the row with the lowest row id
 * keeps the shared fid), its cascade trigger dropped around the split; then
 * the archives row goes. The history table stays. 0 or the first failing
 * step's status (the archives row then stays). */
int DB_archive_delete(DB_ConnectionRecord *conn, int32_t archiving_id,
                      const SE_Registration *history, int32_t no_split);

#ifdef __cplusplus
}
#endif

#endif /* DB_ARCHIVE_H */

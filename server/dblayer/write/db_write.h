/* db_write.h -- the operations of the stream-write subsystem: insert
 * streams (row by row and array inserts), update streams (by where clause
 * and by row id) and deletes (by where clause, by ids, by a prepared
 * stream, one row), the row locks of registered tables and their L<id>
 * tables, and the buffered-insert entry points the geometry subsystem's
 * feature writers call back into.
 */
#ifndef DB_WRITE_H
#define DB_WRITE_H

#include "db_connection.h"
#include "db_state_records.h"
#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's value of a BLOB, CLOB or NCLOB column: its bytes and their
 * count (the host keeps the bytes). */
typedef struct DB_LobValue {
  int32_t length;
  int32_t reserved;
  unsigned char *data;
} DB_LobValue;

/* ---- Insert streams (dbinsert.cpp) ---------------------------------------- */

/* Prepares the stream to insert into a registered table: the business table
 * (state_id 0; the name may be owner-qualified) or the registration's adds
 * table A<id> with QEL_STATE_ID bound as ":s1" (state_id above 0, one
 * statement per registration kept in the connection's edit cache). Finds
 * the layer of a layer's table, installs the host's feature auto-lock
 * function and starts row locks when the stream's mode locks inserted
 * rows. A native raster column is written as the raster id of the host's
 * raster value (SE_RasterAttrRecord), a GeoRaster or ST_Raster column as
 * the object the raster subsystem builds from it, and the tiles through
 * the stream's tile writes. 0; -25 no INSERT privilege on the layer or the
 * raster column's table; -37 the table does not exist; -12; or the error
 * of a called operation (recorded in the stream). */
int DB_stream_init_insert_table(DB_StreamRecord *stream, const SE_WCHAR *table,
                                const SE_Registration *registration, int64_t state_id,
                                int16_t ncolumns, const SE_WCHAR *const *columns,
                                void *feature_auto_lock);
/* The same for a table that is not registered (its ST_GEOMETRY column, if
 * any, returns its points). 0, -25, -37, -51, -12. */
int DB_stream_init_insert_noreg_table(DB_StreamRecord *stream, const SE_WCHAR *table,
                                      int16_t ncolumns, const SE_WCHAR *const *columns);
/* Inserts one row (indicators: 1 NULL, 2 a value; one value pointer per
 * column) or, with buffer_flag 1 and no LOB, raster or XML column, buffers
 * it for an array insert. On a stream set up for arrays, buffer_flag 0
 * writes the rows buffered so far and this one at once. A feature-table
 * shape takes a new id from the host's feature-id range. auto_log_fd above
 * 0 starts auto-logging. 0, -51 (the Oracle error in the stream's error),
 * -186 (row ids needed but no row-id column), or the error of a called
 * step (the row-lock add's). */
int DB_stream_execute_insert_table(DB_StreamRecord *stream, const int16_t *indicators,
                                   void *const *values, int32_t buffer_flag, int32_t auto_log_fd);
/* Turns the stream's auto-logging on into the open log file descriptor:
 * the stream keeps the descriptor and a copy of the log's record, whose
 * flags say which ids the writers add (a layer log the feature ids, any
 * other log the row ids). -24 when the log is of another table; else 0 or
 * the log lookup's status. */
int DB_stream_set_auto_log(DB_StreamRecord *stream, int32_t descriptor);

/* ---- Insert buffers (dbinsert_array.cpp) ---------------------------------- */

/* Allocates the stream's bind buffers and binds its columns (definitions in
 * the order of the prepared INSERT): one row at a time (array_flag 0, LOB,
 * raster or XML columns) or in arrays. 0, -114 an unsupported host type,
 * -12, -51. */
int DB_stream_init_array_insert(DB_StreamRecord *stream, int16_t ncolumns, SE_COLUMN_DEFW *columns,
                                int32_t array_flag);
/* Writes everything buffered, then runs the connection's auto-commit
 * control. 0 or the first failure. */
int DB_stream_flush_buffered_inserts(DB_StreamRecord *stream);
/* Appends one attribute row to the arrays, the shape column taking *fid;
 * executes (and commits at the auto-commit interval) when full. 0 or a
 * status. */
int db_buffer_attributes(DB_StreamRecord *stream, void *indicators, void *values, int32_t *fid);
/* Buffered features, then attribute rows, then pending row locks; nothing
 * is left buffered. 0 or a status. */
int db_execute_all_buffers(DB_StreamRecord *stream);
/* The buffered attribute rows as one array INSERT (an ST_GEOMETRY layer's
 * staged values with them). On failure the transaction is rolled back,
 * the rows dropped and -51 returned with the error in the stream. */
int db_execute_attributes(DB_StreamRecord *stream);
/* Commits and resets the rows-since-commit counters; 0 or -51. */
int db_commit_insert_array(DB_StreamRecord *stream);

/* ---- Update streams (dbupdate*.cpp) ---------------------------------------- */

/* Prepares the stream to update the rows of a where clause of table (may be
 * owner-qualified; the registration may be null or of id 0 for a table
 * that is not registered): finds the table's layer, describes the columns
 * and keeps the where clause (leading blanks and "where " dropped, " ?"
 * markers rewritten to ":i<n>"). A native raster column among the columns
 * is written as the raster id of the host's raster value, and the stream's
 * tile writes are prepared. The where clause was allocated by the caller
 * and is freed here in every case. A table that keeps its history in its
 * own rows updates only its current rows, each closed first as a version
 * of its own that keeps copies of the row's feature, documents and raster.
 * 0; -25 without the layer's update privilege or the table's; -37; -12; a
 * called operation's status. */
int DB_stream_init_update_table(DB_StreamRecord *stream, const SE_Registration *registration,
                                const SE_WCHAR *table, int16_t ncolumns,
                                const SE_WCHAR *const *columns, SE_WCHAR *where);
/* Lays the value slots out for the column definitions (kept by pointer,
 * in the order of the set-up's names). 0; -66 a column name that is not
 * one; -114 a host type without a slot; -12. */
int DB_stream_init_update_buffer(DB_StreamRecord *stream, int16_t ncolumns,
                                 SE_COLUMN_DEFW *columns);
/* Prepares the stream to update one row of a registered table: row_id -1
 * takes the row id from the last column's value at each execution, any
 * other value names the row. A native raster column among the columns is
 * written as for the update by where clause, and a table that keeps its
 * history in its own rows as there. 0; -20 or -25 from the layer lookup;
 * -186 without a row-id column; -12; a called operation's status. */
int DB_stream_init_set_row(DB_StreamRecord *stream, const SE_Registration *registration,
                           int32_t row_id, int16_t ncolumns, const SE_WCHAR *const *columns);
/* The same for a table that is not registered, in the stream's
 * unregistered-table DML mode (its row-id column): the last column is the
 * row id. 0; -113 without the mode; -25 without UPDATE on the table; -51;
 * -37; -12. */
int DB_stream_init_set_noreg_row(DB_StreamRecord *stream, const SE_WCHAR *table, int16_t ncolumns,
                                 const SE_WCHAR *const *columns);
/* Updates the rows of the where clause with one set of values (indicators:
 * 1 NULL). A shape value rewrites the features of the rows that have one
 * and gives a new feature to the rows whose shape column is NULL. log_fd
 * above 0 turns auto-logging on. 0; -1005 when no row was updated; -49
 * when another user locks one of the rows; -38 a column of the where
 * clause that does not exist on the table or its feature table; -51 with
 * the Oracle error in the stream's error; a called operation's status. */
int DB_stream_execute_update_table(DB_StreamRecord *stream, const int16_t *indicators,
                                   void *const *values, int32_t log_fd);
/* Updates one row: by_row_id set, the last column's value is the row id
 * (rowid_column names its column; null or empty: the registration's, or in
 * unregistered-table DML mode the mode's, written back); without it the
 * last column's value is the feature id of the row's shape. The row's ids
 * go to the auto-log and its row lock follows the stream's mode. 0;
 * -1005 when the row does not exist; -186; -49; -51; a called status. */
int DB_stream_execute_update_row(DB_StreamRecord *stream, const int16_t *indicators,
                                 void *const *values, int32_t by_row_id, SE_WCHAR *rowid_column,
                                 int32_t log_fd);
/* Deletes one row of a registered table by its row id, with its feature
 * and grid rows and its native raster (bands and tiles; that delete
 * commits). A table that keeps its history in its own rows closes the row
 * instead and keeps both. 0; -22 when no row matched; -186; -20/-25 from
 * the layer lookup; the raster column lookup's status; -51. */
int DB_stream_delete_row(DB_StreamRecord *stream, const SE_Registration *registration,
                         int32_t row_id);

/* ---- Deletes (dbdelete.cpp) ------------------------------------------------ */

/* Deletes the rows of a where clause (empty: every row) of table, with the
 * features and grid rows of a registered feature-table layer's rows; in
 * schema edit mode a versioned table's deletes, adds and base rows. 0;
 * -1002 when no row was deleted; -38, -42, -37, -25 or -51 for an Oracle
 * error (recorded in the stream). A table that keeps its history in its
 * own rows has its current rows of the clause closed instead, and keeps
 * them. */
int DB_stream_delete_where(DB_StreamRecord *stream, const SE_WCHAR *table, const SE_WCHAR *where);
/* Deletes the rows of the registration's ids (one statement, the ids as a
 * collection); in unregistered-table DML mode the stream's table by its
 * row-id column, 150 ids a statement. The results of the where form, but
 * no -1002 for the collection form. */
int DB_stream_delete_by_ids(DB_StreamRecord *stream, const SE_Registration *registration,
                            const int32_t *ids, int32_t count);
/* Keeps the table and condition of a repeatable delete; 0 or -12. */
int DB_stream_init_delete_table(DB_StreamRecord *stream, const SE_WCHAR *table,
                                const SE_WCHAR *where);
/* Runs the kept delete (prepared on first use, the stream's parameters
 * bound at each execution); registration null or of id 0 for a table that
 * is not registered. 0; -1002; -51 (the statement is prepared again next
 * time). */
int DB_stream_execute_delete_table(DB_StreamRecord *stream, const SE_Registration *registration);
/* Answers nothing: 0. */
int DB_envelope_get_delete(DB_StreamRecord *stream, const SE_Registration *registration,
                           SE_LayerRecord *layer, const int32_t *ids, int32_t count,
                           int64_t *envelope);

/* ---- Row locks (dbrowlock_io.cpp) ----------------------------------------- */

/* 1 when the registration can use row locks, else 0 with *status -65 (null),
 * -219 (id not above 0), -224 (no row-lock flag 0x20), -169 (row id not kept
 * by the server) or -186 (no row-id column). */
int DB_row_lock_is_enable(const SE_Registration *registration, int *status);
/* Copies the registration into the stream's row-lock record and names its
 * tables; 0, -65, -219, or the row-id column lookup's error. */
int DB_row_lock_set_reginfo(DB_StreamRecord *stream, const SE_Registration *registration);
/* Sets the stream's row-lock mode bits (DB_ROWLOCK_*); 0, -66, -241. */
int DB_stream_set_rowlocking(DB_StreamRecord *stream, int32_t mode, int *accepted_0x100);
int DB_stream_get_rowlocking(DB_StreamRecord *stream, int32_t *mode);
/* Sets the record up once for the current mode (batch_size 0: 150; action
 * below 0 keeps it; mode 0 keeps it). 0, -219, -241, -12, or a called
 * operation's error. */
int DB_row_lock_init(DB_StreamRecord *stream, const SE_Registration *registration, int32_t buffered,
                     int32_t action, int32_t batch_size, int32_t mode);
/* The row-lock table L<id> in the connecting user's schema; 0, -62 when it
 * exists, -51. Drop and truncate give DB_table_drop's / the truncate's
 * status. */
int DB_row_lock_table_create(DB_ConnectionRecord *conn, const SE_Registration *registration);
int DB_row_lock_table_drop(DB_ConnectionRecord *conn, const SE_Registration *registration);
int DB_row_lock_table_truncate(DB_ConnectionRecord *conn, const SE_Registration *registration);
/* "<owner>.L<id>", or "L<id>" without owner (out holds
 * DB_QUALIFIED_NAME_UNITS units). */
void db_make_row_lock_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);

/* Locks ids for the stream's user (state_id -1 keeps the record's). 0;
 * -224 not set up; -113 the mode does not lock; -49 another user holds a
 * row (*conflict names it); -22 a row id does not exist (*conflict names
 * one); -12; -51. */
int DB_row_lock_add(DB_StreamRecord *stream, int32_t count, const int32_t *ids, int64_t state_id,
                    const SE_WCHAR *version, int32_t *conflict);
/* Unlocks ids; the same results (-113 when the mode does not unlock). */
int DB_row_lock_remove_by_ids(DB_StreamRecord *stream, int32_t count, const int32_t *ids,
                              int64_t state_id, const SE_WCHAR *version, int32_t *conflict);
/* Writes the pending batch; 0, -224, or the check's, add's or remove's
 * result (the batch then stays pending). */
int DB_row_lock_flush(DB_StreamRecord *stream);
/* Removes the locks of user (null or empty: the lock owner) on the rows a
 * query selects. 0, -224, -12, -51. */
int DB_row_lock_remove_by_query(DB_StreamRecord *stream, const SE_WCHAR *user, int64_t state_id,
                                const SE_WCHAR *version, const SE_WCHAR *extra_item,
                                const SE_WCHAR *from, const SE_WCHAR *where);
/* -49 with *conflict when another user locks one of the ids / the rows of
 * the query; 0; -224; -12; -51. */
int DB_row_lock_conflict_by_ids(DB_StreamRecord *stream, int32_t count, const int32_t *ids,
                                int32_t *conflict);
int DB_row_lock_conflict_by_query(DB_StreamRecord *stream, int64_t state_id,
                                  const SE_WCHAR *version, const SE_WCHAR *extra_item,
                                  const SE_WCHAR *from, const SE_WCHAR *where, int32_t *conflict);
/* The locks a where clause on L<id> selects, ordered by id: *count, and
 * unless count_only an id array and (with_users) a user-name array, both
 * allocated for the caller (free() each). 0, -224, -12, -51. */
int DB_row_lock_get_where(DB_StreamRecord *stream, const SE_WCHAR *where, int32_t count_only,
                          int32_t with_users, int32_t *count, int32_t **ids, SE_WCHAR ***users);
/* The locks of one user (upper-cased); -65 null user, -66 empty user. */
int DB_row_lock_get_by_user(DB_StreamRecord *stream, const SE_WCHAR *user, int32_t *count,
                            int32_t **ids, SE_WCHAR ***users);

/* The extent of the shapes of count rows of a registered table, in system
 * units of the layer's coordinate reference: min x, min y, max x, max y.
 * The ids are values of the registration's row-id column, or feature ids
 * when the table has none but a layer. Rows without shapes leave the empty
 * envelope (minimums INT64_MAX, maximums 0). 0; -186 no id column; the
 * envelope query's status (also in the stream's extended error); the shape
 * library's status mapped. */
int DB_envelope_get_id_list(DB_StreamRecord *stream, const SE_Registration *registration,
                            const SE_LayerRecord *layer, const int32_t *ids, int32_t count,
                            int64_t *envelope);

/* ---- Versioned updates (dbupdate_state.cpp) -------------------------------- */

/* Prepares the stream to update, as the selection's edit state sees them,
 * the rows of a multiversioned table that the where clause (null or empty:
 * all rows) or one row id chooses, with values for the columns (a copy of
 * the definitions is kept). A native raster column among the columns sets
 * up the stream's raster tile writes. 0; -65; -66 not multiversioned or no
 * column; -186 no row-id column; -12. */
int DB_stream_update_state_init(DB_StreamRecord *stream, const SE_Registration *registration,
                                int16_t ncolumns, const SE_COLUMN_DEFW *columns,
                                const SE_WCHAR *where);
int DB_stream_set_row_state_init(DB_StreamRecord *stream, const SE_Registration *registration,
                                 int16_t ncolumns, const SE_COLUMN_DEFW *columns, int32_t row_id);
/* Row-id mode: each execution updates the row that the last column's value
 * names (that column is not updated; a row the edit state does not see is
 * passed over with 0, the host going on with its next). Ordered: the same for the rows of the id
 * list, one per execution in row-id order; a row id out of that order gives -301, one past the
 * visible rows -22. The selection is the one passed to each execution. */
int DB_stream_update_row_state_init(DB_StreamRecord *stream, const SE_Registration *registration,
                                    int16_t ncolumns, const SE_COLUMN_DEFW *columns);
int DB_stream_update_ordered_state_init(DB_StreamRecord *stream,
                                        const SE_Registration *registration, const int32_t *ids,
                                        int32_t count, int16_t ncolumns,
                                        const SE_COLUMN_DEFW *columns, DB_StateSelect *selection);
/* Updates the chosen rows with one set of values (indicators: 1 NULL, 2 a
 * value; a feature-table shape as the host's feature record): a row of the
 * edit state is updated in A<id>; any other row version is copied into
 * A<id> under the edit state, given the values and marked deleted in D<id>
 * (the base table and the other states keep it). A new shape of a
 * feature-table layer becomes a new feature of each row; features no row
 * names any more are deleted. An own-storage XML document another row
 * also names stays, the row getting a new one; an unshared one changes in
 * place. An SDO_GEOMETRY or ST_GEOMETRY shape is written into the rows with
 * the other values; a raster value's raster id (copied into its stored
 * raster id) too. log_fd above 0 logs the row ids. Commits nothing. 0;
 * -1005 when no row was found (row-id mode: 0); -65 not set up; -83 a shape column that is
 * not the layer's; the version query's or a
 * write's status (the Oracle error in the stream's error). */
int DB_stream_execute_update_state(DB_StreamRecord *stream, const SE_Registration *registration,
                                   DB_StateSelect *selection, const int16_t *indicators,
                                   void *const *values, int32_t log_fd);
/* The position of the shape column (the last of the shape type) among the
 * columns a versioned update stream was set up with; -1 when the stream
 * has no state-update record or its columns hold no shape. */
int32_t db_state_update_shape_column(const DB_StreamRecord *stream);

/* ---- Versioned deletes (dbdelete_state.cpp) -------------------------------- */

/* Deletes the rows of a multiversioned table that the selection's source
 * (edit) state sees and the where clause (null or empty: all) or the row
 * ids choose: rows of the edit state itself leave A<id>, with their
 * feature and own-storage XML documents once no row of the table or of
 * any state names them; any other
 * row version gets a D<id> row (row id, its state, DELETED_AT the edit
 * state) and stays. The native rasters of the removed rows that no row of
 * the table or of any state holds any more are deleted (their deletes
 * commit); otherwise nothing is committed. 0; -1002 when no row was found;
 * -65; -66 a table that is not multiversioned; -186
 * no row-id column; the clause writer's status; -51 (or -37, -38, -25)
 * with the Oracle error in the stream's and the connection's error. */
int DB_stream_delete_state_where(DB_StreamRecord *stream, const SE_Registration *registration,
                                 const SE_WCHAR *where, DB_StateSelect *selection);
/* The same with the condition DB_stream_init_delete_table kept in the
 * stream (" ?" markers bound to the stream's parameter values), again at
 * each call. */
int DB_stream_execute_delete_state(DB_StreamRecord *stream, const SE_Registration *registration,
                                   DB_StateSelect *selection);
int DB_stream_delete_state_by_ids(DB_StreamRecord *stream, const SE_Registration *registration,
                                  const int32_t *ids, int32_t count, DB_StateSelect *selection);

#ifdef __cplusplus
}
#endif

#endif /* DB_WRITE_H */

/* db_stream_ops.h -- creating and releasing a stream record, its mode
 * setters, its miscellaneous cursor and the draining of its BLOB
 * statements. The record itself is in db_stream.h.
 *
 * Statuses: 0 success; -12 out of memory; -65 a null argument where one is
 * required; -66 a value out of range. Release never fails: failures of the
 * row-lock flush, the BLOB drain and the text-index update are written to
 * the connection's error log at level 1 and the release goes on.
 */
#ifndef DB_STREAM_OPS_H
#define DB_STREAM_OPS_H

#include "db_connection.h"
#include "db_stream.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates a zero-filled stream on conn with the defaults of the record,
 * copies the description block and the settings (array_size lowered to
 * 250), initialises its 19 statement descriptors and resets the
 * connection's stream SQL text buffers. *out gets the stream, which the
 * caller releases with DB_stream_free and then free(). 0; -12 with *out
 * null; -65 for a null out or connection. info and settings may be null
 * (empty block, zero settings). */
int DB_stream_init(DB_StreamRecord **out, DB_ConnectionRecord *conn, const DB_StreamInfo *info,
                   const DB_StreamSettings *settings);
/* Releases what the stream holds and returns the record to its created
 * state (the settings, the description block, the connection link and the
 * release index are kept); query_spec also releases the query
 * specifications, release_all the per-column buffers. Calling it again is
 * harmless. Returns the stream (null for null). */
DB_StreamRecord *DB_stream_close(DB_StreamRecord *stream, int query_spec, int release_all);
/* DB_stream_close with both flags; the caller frees the record. */
void DB_stream_free(DB_StreamRecord *stream);
/* Frees the stream's per-position indicator and length arrays (as many as
 * the larger of column_count and position_array_count) and its row slots,
 * as the close does; for a stream whose select list is set up again. */
void db_stream_free_position_arrays(DB_StreamRecord *stream);

/* Mode 0 to 3 (compared unsigned): stored, 0; anything else -66, nothing
 * changed. -65 for a null stream. */
int DB_stream_set_operation_mode(DB_StreamRecord *stream, int32_t mode);
/* Store the value; 0 (-65 for a null stream). */
int DB_stream_set_invalidshape_mode(DB_StreamRecord *stream, int32_t mode);
int DB_stream_set_rastercolumn_id(DB_StreamRecord *stream, int32_t id);
/* -65 when the stream or the place is null; else the id and 0. */
int DB_stream_get_rastercolumn_id(DB_StreamRecord *stream, int32_t *id);
/* Store the mode when the stream is not null; always 0. */
int DB_stream_set_schema_edit_mode(DB_StreamRecord *stream, int32_t mode);
int DB_stream_set_noreg_insert_mode(DB_StreamRecord *stream, int32_t mode);
/* When the stream is not null: stores the mode, splits table (the session
 * user as default owner) into table_owner and table_name, and copies text
 * into noreg_dml_table (cut to fit). Always 0. */
int DB_stream_set_noreg_dml_mode(DB_StreamRecord *stream, const SE_WCHAR *table,
                                 const SE_WCHAR *text, int32_t mode);
/* The layers cache's layer of table (owner: default owner) becomes the
 * stream's layer and its spatial column the stream's layer_column_name; a
 * layer the stream made itself is released first. 0 or the lookup's status
 * unchanged (the stream is then untouched); -65 for a null stream. */
int DB_stream_set_layer(DB_StreamRecord *stream, const SE_WCHAR *table, const SE_WCHAR *owner);

/* Clears the miscellaneous cursor's in-use flag and buffer of *place. */
void db_stream_misc_cursors_init(DB_StreamRecord **place);
/* When the cursor is in use: clears the flag, frees the buffer and the
 * cursor's descriptor. */
void db_stream_misc_cursors_free(DB_StreamRecord *stream);

/* Fetches and discards the pieces still pending on the stream's BLOB
 * statements (status 99), through a 60,000-byte work buffer. 0 (nothing
 * pending), -12, the status of a failed piece set-up, or the last fetch
 * status (stored in each entry). */
int S_fetch_and_discard_blobs(DB_StreamRecord *stream);

/* Frees the text of each of the connection's stream SQL text buffers that
 * is set up, then sets each up empty (owned, growable, pretty when
 * QELPRETTYSQL is defined). Called by every stream init and close; the
 * instance close calls it too, and what is left to free then is nothing. */
void db_stream_sql_buffers_reset(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* DB_STREAM_OPS_H */

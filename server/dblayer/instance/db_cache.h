/* db_cache.h -- the connection's statement caches: opening them with the
 * connection, the ceiling on statements held prepared, and their release
 * with a statistics report at close.
 *
 * Slot protocol (every user of a dedicated DB_ConnectionCursor slot):
 *   1. prepared == 0: allocate bind_buffer zeroed when empty (-12), format
 *      the SQL into cursor_sql_text or shared_state_sql_text, db_sda_init,
 *      set the counts, db_sda_prepare_stmt (its status returned as is),
 *      bind or define into bind_buffer; then prepared = 1, held_cursors++.
 *   2. hits++.
 *   3. bind values, execute, fetch.
 *   4. on success db_cache_check_max_cursors (log-file users also
 *      db_cache_disable_held_cursor); on failure the slot stays prepared.
 * A bind record that owns Oracle objects or arrays starts with them: the
 * object pointer for slots 17 and 52, DB_SLOT_OWNED_ARRAYS array pointers
 * (malloc'd, null when unused) for slots 36, 50 and 59.
 */
#ifndef DB_CACHE_H
#define DB_CACHE_H

#include <stdint.h>

#include "db_connection.h"
#include "db_stream.h"
#include "qel_log.h"
#include "qel_types.h"

#define DB_SLOT_OWNED_ARRAYS 4

#ifdef __cplusplus
extern "C" {
#endif

/* Opens every cache of a new connection: the ceiling from open_cursors,
 * the row-buffer pool heads, empty slots and the points-only entries.
 * 0, the status of db_get_sga_parameter (nothing else set then), or -12. */
int db_cache_init(DB_ConnectionRecord **conn_ref);
/* Reports (level 1) and releases everything the caches hold. */
void db_cache_free(DB_ConnectionRecord *conn);

/* One initialization parameter's integer value. 0; the prepare's status;
 * -51 with the Oracle error, or the block's :sql_code and message, in xerr. */
int db_get_sga_parameter(DB_ConnectionRecord *conn, const SE_WCHAR *name, int32_t *value);

/* After a successful use: a slot used once is released while the
 * connection holds more statements than max_held_cursors. */
void db_cache_check_max_cursors(DB_ConnectionRecord *conn, DB_ConnectionCursor **slot_ref);
/* Step 1 of the slot protocol, or step 2 for a prepared slot: a zeroed
 * bind_buffer of buffer_bytes when the slot has none (-12), sql prepared
 * with the define and bind counts (its status returned, nothing kept),
 * then prepared = 1, hits = 1 and one more held statement; a prepared
 * slot only counts one more hit. 0 or the failure. */
int db_cache_slot_prepare(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, size_t buffer_bytes,
                          const SE_WCHAR *sql, int32_t ndefines, int32_t nbinds);
void db_cache_check_max_cursors_by_sda(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int32_t *hits,
                                       int32_t *prepared);
/* Releases a log-file slot (and its bind record) after use when QELDISLOGCUR
 * was set at open or a proxy session was used. */
void db_cache_disable_held_cursor(DB_ConnectionRecord *conn, DB_ConnectionCursor **slot_ref);
/* Records the schema of the dedicated configuration read once; 0. */
int db_cache_set_schema_name(DB_ConnectionRecord *conn, const SE_WCHAR *schema);

/* ---- Row-buffer pools (db_row_buffers.h) -------------------------------------
 * n is the stream's array_size. A claim takes the first free node that can
 * hold the stream's rows and sizes, or appends one initialised for it, and
 * points the stream's working fields at it; nodes live until close. -12 on
 * a failed allocation, -57 for a shape buffer under 16 bytes a row, an
 * Oracle status from a type or object look-up (left in the node). Feature
 * buffers of ST_GEOMETRY layers are refused with -66.
 */
/* Initialises one node of the kind in the mask for the stream. */
int db_cache_init_buffers(DB_ConnectionRecord *conn, DB_StreamRecord *stream, void *node,
                          int32_t kind);
/* Pool heads made ready for the stream (attribute; spatial for SDO layers,
 * else feature and spatial-index). */
int db_buffer_attr_initialize(DB_ConnectionRecord *conn, DB_StreamRecord *stream);
int db_buffer_spatial_initialize(DB_ConnectionRecord *conn, DB_StreamRecord *stream);
/* Claims one buffer of each kind in the mask (BUFFER_*). */
int db_cache_set_buffer_ptrs(DB_StreamRecord *stream, int32_t kind);
/* Points the stream at the buffers it holds again, claiming what it lacks. */
int db_buffer_set_array_ptrs(DB_StreamRecord *stream, int32_t kind);
/* Releases the stream's feature, spatial-index and spatial claims (not the
 * attribute claim); nothing for a stream without a layer. */
void db_buffer_deactivate(DB_StreamRecord *stream);
/* Feature array sizes: 0 with the points bytes of one row, or -57. */
int db_buffer_feature_params(int32_t rows, int32_t shape_bytes, int32_t *points_row_size);
/* Bytes of a spatial-index buffer for rows: 148 a row, rounded up to 8. */
int32_t db_buffer_spatial_index_bytes(int32_t rows);

/* ---- Attribute fetch arrays (db_attr_arrays.h) --------------------------------
 * Served positions: every type but LONG, LONG RAW, CLOB, BLOB and objects
 * (-66). Text sizes double (UTF-16); each position takes its size rounded
 * up to 8 per row in the attribute buffer. */
/* Sets up the stream's attribute statement (attribute_sda, prepared) for
 * array fetch: claims the attribute buffer, keeps the layout on the
 * descriptor, carves the stream's arrays and defines every position.
 * 0; -459 (logged at level 0) when one row exceeds the attribute buffer;
 * -12; -51 with the Oracle error in the stream for a failed define. */
int db_cache_init_attr_array(DB_StreamRecord *stream);
/* Makes a cached search statement fetch into this stream's arrays: the
 * stream gets its own arrays in its attribute buffer for the statement's
 * layout (fewer rows when its buffer is smaller) and every position is
 * defined again. Same results as the set-up; -65 without a layout. */
int db_cache_set_attr_handle(DB_StreamRecord *stream, DB_SpatialCursorNode *node);
/* Frees the layout a descriptor keeps (the stream's arrays stay). */
void db_cache_attr_arrays_free(DB_SDA_DEF *sda);

/* ---- Keyed cursor caches ----------------------------------------------------
 * Lookups answer 0 with the node, or -1 when none matches (the stream then
 * prepares its own statement). A stream whose query_flags carry
 * DB_QFLAG_NO_CACHE_NODE adds no node. Adds count the node in held_cursors;
 * the user calls db_cache_check_max_cursors_by_sda after each use.
 */

/* Spatial statements per layer. Initialising creates the cache (200 slots,
 * -12) and makes the stream's spatial and attribute pools ready. */
int db_cache_spatial_initialize(DB_ConnectionRecord *conn, DB_StreamRecord *stream);
int db_cache_diff_spatial_initialize(DB_ConnectionRecord *conn, DB_StreamRecord *stream);
int db_cache_spatial_scan_by_id(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                int32_t layer_id, DB_SpatialCursorNode **node);
int db_cache_spatial_scan_attr_cursor(DB_StreamRecord *stream, DB_SpatialCursorNode **node);
/* Prepares sql into a new node of the stream's layer, or into the stream's
 * own spatial statement when the cache may not grow (ceiling, per-layer
 * limit, 200 layers, cache disabled); *sda is the descriptor to use. The
 * prepare's status (recorded in the stream); -12. */
int db_cache_spatial_add_cursor(DB_StreamRecord *stream, DB_SDA_DEF **sda, const SE_WCHAR *sql);
/* Gives a stream that reuses a node the node's row buffers (spatial, or
 * feature and spatial-index; a new one where the node's does not fit the
 * stream) and, when it fetches attributes, the node's attribute buffer or
 * a fresh one while another stream holds it (buffers_attached then set).
 * 0 or the pools' status. */
int db_cache_buffer_check_status(DB_StreamRecord *stream, DB_SpatialCursorNode *node);
/* Appends a zeroed, counted node to a slot's chain; 0, -12, or -65 for a
 * bad slot index. */
int db_cache_spatial_create(DB_ConnectionRecord *conn, int32_t slot_index);
/* Releases one node's statement and copies (not the node itself). */
void db_cache_spatial_free(DB_SpatialCursorNode *node, SE_ERRLOG errlog);
/* Releases every spatial node and points-only statement; slots and their
 * first nodes stay. */
void db_cache_spatial_reset(DB_ConnectionRecord *conn);
/* Releases what is cached for a dropped layer (by id, or by its table name
 * resolved against the current user). */
void db_cache_spatial_free_orphans_by_id(DB_ConnectionRecord *conn, int32_t layer_id);
void db_cache_spatial_free_orphans_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *table);

/* Difference statements per registration. */
int db_cache_diff_initialize(DB_ConnectionRecord *conn);
int db_cache_diff_create(DB_ConnectionRecord *conn, int32_t slot_index);
void db_cache_diff_free(DB_DiffCursorNode *node, SE_ERRLOG errlog);

/* Generic statements per table id and query type. The add hands out a
 * node (in_use 1) whose descriptor the caller initialises and prepares;
 * a full cache grows by 10 slots; 0 or -12. */
int db_cache_generic_initialize(DB_ConnectionRecord *conn);
int db_cache_generic_scan_by_id(DB_ConnectionRecord *conn, int32_t table_id, int32_t query_type,
                                DB_GenericCursorNode **node);
int db_cache_generic_add_by_id(DB_ConnectionRecord *conn, int32_t table_id, int32_t query_type,
                               DB_GenericCursorNode **node);
int db_cache_generic_create(DB_ConnectionRecord *conn, int32_t slot_index);
/* Releases the statement and, for query types 1 to 5 and 10 to 14, the
 * bind record (types 1 to 5: the Oracle object it starts with too). */
void db_cache_generic_free(DB_GenericCursorNode *node, SE_ERRLOG errlog);

/* Points-only entries (50): 0 with the entry index, or -1 (index -1) when
 * the bypass flag is set, the entries are missing or none fits. */
int db_cache_ptsonly_scan_by_id(DB_StreamRecord *stream, int32_t layer_id, int32_t *index);
int db_cache_ptsonly_add_by_id(DB_StreamRecord *stream, int32_t layer_id, int32_t *index);

/* ---- Edit and archive caches (db_edit_caches.h) ------------------------------
 * Entries and records live from the first edit of a registration id until
 * the connection closes. */
/* The edit entry of a registration, made (with its two descriptors
 * initialised) when missing; 0 or -12. */
int db_cache_edit_get_by_id(DB_ConnectionRecord *conn, int32_t registration_id,
                            DB_EditCacheEntry **entry);
/* The entry's feature-table statements, allocated when it has none (an
 * existing set is kept); 0 or -12. */
int db_cache_edit_alloc_binary(DB_EditCacheEntry **entry);
/* Reports each entry's statement hits (level 1) and frees every entry. */
void db_cache_edit_free(DB_ConnectionRecord *conn);
/* The archive edit record of a registration, made with its row arrays
 * (1000 rows; MAXARRAYSIZE rows for the array binds) when missing; 0, or
 * -12 with a partly built record left in the list. */
int db_cache_archive_edit_get_by_id(DB_ConnectionRecord *conn, int32_t registration_id,
                                    DB_ArchiveEditRecord **record);
/* Grows the row arrays to the next multiple of 1000 rows (1000 for 0) and
 * refills their constants; row and object ids are kept. 0 or -12. */
int db_cache_archive_edit_realloc(DB_ArchiveEditRecord *record, int32_t rows);
/* Frees every record and the archive difference arrays. */
void db_cache_archive_edit_free(DB_ConnectionRecord *conn);
/* The archive difference arrays (once): 0, -12, or the OCI status of a
 * failed descriptor or collection allocation. */
int db_cache_archive_diff_init(DB_ConnectionRecord *conn);

/* Report and release a whole keyed cache (db_cache_free calls them). */
void db_cache_spatial_close(DB_ConnectionRecord *conn);
void db_cache_generic_close(DB_ConnectionRecord *conn);
void db_cache_diff_close(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* DB_CACHE_H */

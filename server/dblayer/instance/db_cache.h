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

/* The keyed and edit caches (their modules are not built yet: see
 * instance_pending.cpp). Reset empties the spatial cursor cache without
 * releasing it; the closes report and free each whole cache when it exists. */
void db_cache_spatial_reset(DB_ConnectionRecord *conn);
void db_cache_spatial_close(DB_ConnectionRecord *conn);
void db_cache_generic_close(DB_ConnectionRecord *conn);
void db_cache_diff_close(DB_ConnectionRecord *conn);
void db_cache_edit_free(DB_ConnectionRecord *conn);
void db_cache_archive_edit_free(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* DB_CACHE_H */

/* instance_internal.h -- helpers shared by the modules of the instance
 * subsystem and not called from outside it (C++ only).
 */
#ifndef INSTANCE_INTERNAL_H
#define INSTANCE_INTERNAL_H

#include <initializer_list>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "qel_log.h"
#include "qel_status.h"

/* True when text is one identifier that can be spliced into SQL text as
 * it stands without changing what the statement does: a double-quoted name
 * or a plain one that needs no quotes (db_is_sql_name). */
bool S_is_identifier_part(const std::u16string &text);
/* True for one or two identifier parts joined by a dot. */
bool S_is_table_name(const SE_WCHAR *name);
/* True for "*" or identifiers separated by commas (blanks allowed). */
bool S_is_column_list(const char *columns);

/* The service in slot called on the connection with value; 0 for an empty
 * slot. */
int db_connection_serve(DB_ConnectionSlot slot, DB_ConnectionRecord *conn, int32_t value);

/* One COUNT(*) row with an optional value bound to ":object_name". 0 with
 * *count; the prepare's status; -409 when the session is lost; -51 with the
 * failure recorded; a missing table counts 0 when missing_is_zero. */
int S_count_query(DB_ConnectionRecord *conn, const std::u16string &sql, const SE_WCHAR *bind_value,
                  bool missing_is_zero, int32_t *count);

/* The close's final session row, written with the cache figures the close
 * took before freeing the caches, then the trace record freed. Nothing
 * without a trace record. */
void db_session_trace_close(DB_ConnectionRecord *conn);

/* One UTF-16 text column of a fetch: its buffer and size in bytes. */
struct S_TextColumn {
  SE_WCHAR *buffer;
  sb4 bytes;
};
/* Defines the first columns of sda, in order, as text into the buffers;
 * 0 or the first failure. */
int S_define_texts(DB_SDA_DEF *sda, std::initializer_list<S_TextColumn> columns);

/* Frees the connection's three kept instance-list statements (after the
 * instances changed). */
void S_free_instance_lists(DB_ConnectionRecord *conn);

/* Frees a descriptor when its flag is set and clears the flag. */
void S_free_if_prepared(int32_t *prepared, DB_SDA_DEF *sda);

/* ---- Steps of the open, one module each ------------------------------------ */

/* The repository schema choice (step 10): 0, -416, -434. */
int S_choose_schema(DB_ConnectionRecord *conn);
/* The environment switches (step 17): 0 or the trace set-up's failure. */
int S_read_environment_switches(DB_ConnectionRecord **conn_ref);
/* QELSERVERTRACE value to trace level; MAX_SPATIAL_CURSORS_PER_LAYER value
 * to the per-layer ceiling (null: unset). */
int S_trace_level_from_text(const char *value);
uint16_t S_spatial_cursors_from_text(const char *value);
/* In threaded use: the process mutex, created once. */
void S_create_process_mutex_once(void);
/* The fifty UTF-16 name constants and the versioning names. */
void S_write_name_constants(void);

extern "C" {

// ---- Users and passwords
/* The same query without the shortcut; same results. */
int db_get_real_user_from_dual(DB_ConnectionRecord *conn);

// ---- Repository release and small getters
/* Frees the row block and indicator arrays and clears them; returns buf. */
DB_LayersFetchBuffer *db_free_layers_buf(DB_LayersFetchBuffer *buf);

// ---- Proxy sessions
/* Finds the proxy session of proxy_user (or of the distinguished name dn
 * when proxy_user is empty) with exactly these roles, or opens one, and
 * makes it active: every statement of the connection then runs as that
 * user. An existing session is reused only for the password it was opened
 * or last checked with; another password is checked by a session begin of
 * its own first. Returns code 0; the Oracle error number of a failed session
 * begin or switch (28150 not authorized, 1017 ...) with its message; -9 for
 * a user name or password that does not fit the session record (or a
 * quoted name over 29 characters); -66 for a role name over 32 characters;
 * -12; a host status from reading the new session user (host statuses come
 * without a message). On failure the previously active session stays
 * active. */
ErrorVector db_connect_proxy_session(DB_ConnectionRecord *conn, const SE_WCHAR *proxy_user,
                                     const SE_WCHAR *proxy_password, int32_t role_count,
                                     const SE_WCHAR **roles, const SE_WCHAR *dn);
/* Makes the primary session active again and reads its user: code 0, or
 * the Oracle error (with its message) or host status of the failed step
 * (the active session is then unchanged). */
ErrorVector db_restore_primary_session(DB_ConnectionRecord *conn);
/* A new connection id for a proxy session, or the repository's negative
 * status (logged with the connection's extended error). */
int32_t db_get_qel_id_for_proxy(DB_ConnectionRecord *conn);

// ---- Probes
/* DBTUNE: the compress settings of the DEFAULTS keyword into *config
 * (zeroed first); 0 or a status. */
int db_read_compress_config(DB_ConnectionRecord *conn, DB_COMPRESS_CONFIG *config);
/* DBTUNE: frees the arrays of the three keyword records. */
void db_dbtune_config_free(DB_ConnectionRecord *conn);
//
/* Creates (or empties) the two tables and links a new trace record at
 * `level` (0 to 2). A table that cannot be made switches tracing off for
 * the connection (logged) and gives 0. 0, -12, or the failure of reading
 * the database's time. */
int db_session_trace_init(DB_ConnectionRecord **conn_ref, int level);
/* Writes one session row from *trace and commits. 0, or -51 with the
 * error recorded (the INSERT is then released). */
int db_session_trace_insert(DB_ConnectionRecord *conn, DB_SessionTrace **trace);
/* Frees the two INSERT statements and the record; clears session_trace. */
void db_session_trace_free(DB_ConnectionRecord *conn);
/* SQL tracing on (level 2) and off (a session row, then level 1). */
int db_sql_trace_start(DB_ConnectionRecord *conn);
int db_sql_trace_stop(DB_ConnectionRecord *conn);
/* Writes the SQL row of the statement last prepared at level 2. 0, or the
 * failure (tracing of statements stops). */
int db_sql_trace_insert(DB_ConnectionRecord *conn);

// ---- DBTUNE keyword records
/* Frees the owned texts of the 199 entries and the array; clears *params. */
void db_dbtune_free(DBTUNE_PARAM_INFO **params);
//
/* Records the schema of the dedicated configuration read once; 0. */
int db_cache_set_schema_name(DB_ConnectionRecord *conn, const SE_WCHAR *schema);

// ---- Row-buffer pools (db_row_buffers.h)
/* Initialises one node of the kind in the mask for the stream. */
int db_cache_init_buffers(DB_ConnectionRecord *conn, DB_StreamRecord *stream, void *node,
                          int32_t kind);
/* Feature array sizes: 0 with the points bytes of one row, or -57. */
int db_buffer_feature_params(int32_t rows, int32_t shape_bytes, int32_t *points_row_size);
/* Bytes of a spatial-index buffer for rows: 148 a row, rounded up to 8. */
int32_t db_buffer_spatial_index_bytes(int32_t rows);

// ---- Keyed cursor caches
/* Prepares sql into a new node of the stream's layer, or into the stream's
 * own spatial statement when the cache may not grow (ceiling, per-layer
 * limit, 200 layers, cache disabled); *sda is the descriptor to use. A new
 * node's statement keeps its rows per fetch in its layout: the stream's
 * array size, 1 while BLOB statements are open without a pending fetch;
 * for query kinds 4 with BLOB statements and 11 the attribute set-up's.
 * The prepare's status (recorded in the stream); -12. */
int db_cache_spatial_add_cursor(DB_StreamRecord *stream, DB_SDA_DEF **sda, const SE_WCHAR *sql);
/* Appends a zeroed, counted node to a slot's chain; 0, -12, or -65 for a
 * bad slot index. */
int db_cache_spatial_create(DB_ConnectionRecord *conn, int32_t slot_index);
/* Releases one node's statement and copies (not the node itself). */
void db_cache_spatial_free(DB_SpatialCursorNode *node, SE_ERRLOG errlog);
/* Releases the statement and, for query types 1 to 5 and 10 to 14, the
 * bind record (types 1 to 5: the Oracle object it starts with too). */
void db_cache_generic_free(DB_GenericCursorNode *node, SE_ERRLOG errlog);

// ---- Edit and archive caches (db_edit_caches.h)
/* Reports each entry's statement hits (level 1) and frees every entry. */
void db_cache_edit_free(DB_ConnectionRecord *conn);
/* Frees every record and the archive difference arrays. */
void db_cache_archive_edit_free(DB_ConnectionRecord *conn);
/* Report and release a whole keyed cache (db_cache_free calls them). */
void db_cache_spatial_close(DB_ConnectionRecord *conn);
void db_cache_generic_close(DB_ConnectionRecord *conn);
void db_cache_diff_close(DB_ConnectionRecord *conn);

}  // extern "C"

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_instance.h). */
#ifdef __cplusplus
extern "C" {
#endif

/* Brings the older pair of tag tables (index/tag pairs and tag
 * definitions) into one QEL_XML_INDEX_TAGS made from create_template (its
 * arguments: table name, description width, index clause, indexes table,
 * table clause); null clauses take the built-in ones. 0, the failing
 * statement's Oracle error or status. */
int db_migrate_xml_tags(DB_ConnectionRecord *conn, const char *create_template,
                        const SE_WCHAR *index_clause, const SE_WCHAR *table_clause);

int db_insert_server_config_table(DB_ConnectionRecord *conn, DB_ServerConfigRecord *record,
                                  DB_ServerConfigErrorRecord *error);

/* Gives a stream that reuses a node the node's row buffers (spatial, or
 * feature and spatial-index; a new one where the node's does not fit the
 * stream) and, when it fetches attributes, the node's attribute buffer or
 * a fresh one while another stream holds it (buffers_attached then set).
 * 0 or the pools' status. */
int db_cache_buffer_check_status(DB_StreamRecord *stream, DB_SpatialCursorNode *node);
int db_cache_spatial_scan_by_id(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                int32_t layer_id, DB_SpatialCursorNode **node);
int db_cache_spatial_scan_attr_cursor(DB_StreamRecord *stream, DB_SpatialCursorNode **node);

#ifdef __cplusplus
}
#endif

#endif /* INSTANCE_INTERNAL_H */

/* db_sqltext.h -- SQL text buffers, WHERE-clause helpers, the string pools
 * and the connection ids: what other subsystems call to assemble statement
 * text and to convert short texts between UTF-16 and 8-bit.
 *
 * Status results: 0 success, -12 out of memory, -250 a piece does not fit a
 * caller's fixed buffer (DB_SQLSTRING_NO_ROOM).
 */
#ifndef DB_SQLTEXT_H
#define DB_SQLTEXT_H

#include "db_connection.h"
#include "db_sqlstring.h"
#include "db_stream.h"
#include "qel_types.h"

#define DB_SQLSTRING_NO_ROOM (-250)
/* Capacity in bytes a caller gives its own buffer to mean "no limit". */
#define DB_SQLSTRING_UNBOUNDED_SIZE 2147483647

#ifdef __cplusplus
extern "C" {
#endif

/* ---- SQL text buffers ------------------------------------------------------ */

/* Hands out an empty buffer of the connection's pool in *out (the pointer
 * stays valid until db_free_SQLstring_pool). 0, or -12 with *out null. The
 * caller returns it with db_release_SQLstring. */
int db_get_SQLstring(DB_ConnectionRecord *conn, DB_SQLstring **out);
/* The buffer becomes free and empty, its memory kept; a pointer that is not
 * one of the pool's is ignored. */
void db_release_SQLstring(DB_ConnectionRecord *conn, DB_SQLstring *str);
/* Frees every pooled buffer and node (also those still handed out) and
 * resets the head node; the pool can be used again afterwards. */
void db_free_SQLstring_pool(DB_ConnectionRecord *conn);

/* Append an 8-bit (UTF-8) or UTF-16 piece; a null or empty piece changes
 * nothing. 0, -12 (text unchanged) or -250 (fixed buffer, text unchanged). */
int db_SQLstring_concat(DB_SQLstring *str, const char *piece);
int db_SQLstring_concatW(DB_SQLstring *str, const SE_WCHAR *piece);
/* A newline when the buffer is pretty, else nothing; the append's status. */
int db_SQLstring_eol(DB_SQLstring *str);
/* Append the pieces up to a null pointer, then the end of line; the first
 * failing append's status stops the line. */
int db_SQLstring_addline(DB_SQLstring *str, ...);
int db_SQLstring_addlineW(DB_SQLstring *str, ...);

/* ---- WHERE-clause helpers -------------------------------------------------- */

/* 1 for null, empty, or only spaces, tabs and line feeds; else 0. */
int db_is_string_empty(const SE_WCHAR *text);
/* The one check of a condition the host writes in SQL before it is spliced
 * into a statement: 0 when it stands as one piece of SQL read as Oracle
 * reads it (q'[...]' quoting, quoted names and comments included); -66 for
 * text that is not valid Oracle SQL tokens, an unterminated literal or
 * quoted name, unbalanced parentheses, or a ";" or comment outside
 * literals; -65 for null. */
int db_check_condition(const SE_WCHAR *condition);
/* Appends the host's constraint to sql in place: " and (<condition>)" (a
 * leading WHERE is dropped), or " <constraint>" for one that begins with
 * ORDER, GROUP or UNION. The caller's buffer must have room. 0; a blank
 * constraint (or a WHERE alone) changes nothing. -66 (sql unchanged) when
 * the constraint fails db_check_condition. */
int DB_sql_append_constraint(SE_WCHAR *sql, const SE_WCHAR *constraint);
/* Pointer into clause past leading blanks and a leading "where "; null when
 * nothing is left. Nothing is copied. */
SE_WCHAR *db_leftjust_where_clause(const SE_WCHAR *clause);

/* ---- String pools ------------------------------------------------------------ */

/* Convert into slot n (1 and up) of the connection's UTF-16 or 8-bit pool;
 * the result stays valid until the same slot is used again. When the slot
 * cannot be had the result is a static "?" that must not be written. */
SE_WCHAR *TOWSTR(DB_ConnectionRecord *conn, const char *text, int slot);
char *TOASTR(DB_ConnectionRecord *conn, const SE_WCHAR *text, int slot);
/* Make sure the slot exists and holds at least `units` UTF-16 units (or
 * `bytes` bytes); 0 or -12 (the pool keeps what it had). */
int S_alloc_wstr_pool(DB_ConnectionRecord *conn, int slot, int units);
int S_alloc_astr_pool(DB_ConnectionRecord *conn, int slot, int bytes);
/* *out := the connection's SQL text buffer pool. */
void db_get_string_pool_handle(DB_ConnectionRecord *conn, DB_SQLstringPoolNode **out);

/* ---- Connection ids ---------------------------------------------------------- */

/* The active proxy session's id when a proxy is in use, else the
 * connection's own. */
int32_t db_get_current_qel_id(DB_ConnectionRecord *conn);
void db_set_qel_id(DB_ConnectionRecord *conn, int32_t id);
/* A new connection id for a proxy session, or the repository's negative
 * status (logged with the connection's extended error). */
int32_t db_get_qel_id_for_proxy(DB_ConnectionRecord *conn);

/* ---- Connection settings asked for by the streams --------------------------- */

/* MAXARRAYSIZE of the connection's server configuration; its default (100)
 * while the connection has none. */
int32_t db_conn_get_max_arr_size(DB_ConnectionRecord *conn);
/* The first of count new feature ids of the stream's layer from the host's
 * feature-id range service: -1 when the host offers none (or the stream has
 * no layer), else the service's answer unchanged (-51: the Oracle error is
 * in the connection's xerr). */
int32_t db_layer_get_fid_range(DB_StreamRecord *stream, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* DB_SQLTEXT_H */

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

/* 1 when the stream auto-logs the ids it fetches into a log whose select
 * list carries the id column (auto-log on, at least one id, flag 0x80). */
bool S_stream_autologs_ids(const DB_StreamRecord *stream);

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

#endif /* INSTANCE_INTERNAL_H */

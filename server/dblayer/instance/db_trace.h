/* db_trace.h -- the session trace of a connection: counters kept in the
 * connection's trace record while QELSERVERTRACE was set at open, written
 * as rows of KORVEX_TRACE_SESSION (one per SQL-trace period and one at
 * close), and the statements of an SQL-trace period as rows of
 * KORVEX_SQL_TRACE. Both tables live in the session user's schema.
 */
#ifndef DB_TRACE_H
#define DB_TRACE_H

#include "db_connection.h"
#include "qel_types.h"

#define DB_TRACE_SESSION_TABLE "KORVEX_TRACE_SESSION"
#define DB_TRACE_SQL_TABLE "KORVEX_SQL_TRACE"

#ifdef __cplusplus
extern "C" {
#endif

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
/* Recognises "QELSESSIONTRACE ON [tag]" and "QELSESSIONTRACE OFF" in
 * *sql, switches accordingly and replaces *sql by "SELECT 1 FROM DUAL" (a
 * pooled copy). Other texts stay. 0 or the stop's failure. */
int db_session_trace_parse_sql(DB_ConnectionRecord *conn, const SE_WCHAR **sql);
/* Writes the SQL row of the statement last prepared at level 2. 0, or the
 * failure (tracing of statements stops). */
int db_sql_trace_insert(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* DB_TRACE_H */

/* shared_state_internal.h -- what the modules of the shared instance state
 * share among themselves (C++ only): the scratch text of the shared-state
 * statements and one-row integer queries with text binds.
 */
#ifndef SHARED_STATE_INTERNAL_H
#define SHARED_STATE_INTERNAL_H

#include <cstdlib>
#include <initializer_list>

#include "db_access.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

/* A value bound by name as UTF-16 text. */
struct S_TextBind {
  const char *name;
  const SE_WCHAR *value;
};

/* Formats into the connection's shared_state_sql_text (a longer text into
 * a buffer of the calling thread) and returns it; valid until the next
 * call on the thread or connection. */
const SE_WCHAR *S_sql(DB_ConnectionRecord *conn, const char *fmt, ...);

/* Prepares, binds, executes and fetches one row of one integer column.
 * Returns 0 with *value (0 and *is_null when null), a positive Oracle error
 * number, or the negative status of the prepare. An Oracle error not in
 * quiet is recorded in the extended error (dberr). With a slot the
 * statement stays prepared there from its first use (a failure keeps it;
 * after a success the held-statement ceiling may release it); without,
 * it is freed before the return. */
int S_query_int(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *sql,
                std::initializer_list<S_TextBind> binds, int64_t *value, bool *is_null,
                std::initializer_list<int> quiet = {});
inline int S_query_int(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                       std::initializer_list<S_TextBind> binds, int64_t *value, bool *is_null,
                       std::initializer_list<int> quiet = {}) {
  return S_query_int(conn, nullptr, sql, binds, value, is_null, quiet);
}

/* A sequence's next value as a 32-bit id: 0 with *id, or -41 for a value
 * past the last 32-bit id (never handed out wrapped). */
int S_sequence_id(uint32_t value, int32_t *id);
/* The ids a block of increment ids from id keeps after it: increment - 1,
 * fewer where the 32-bit ids end. */
uint32_t S_block_left(int32_t id, int32_t increment);

/* One bind of a repository package call: a 32-bit integer (in or out), a
 * UTF-16 text (in), a 64-bit integer with an optional null indicator, or
 * a DATE. */
struct S_PlBind {
  const char *name;
  int32_t *integer;
  const SE_WCHAR *text = nullptr;
  int64_t *wide = nullptr;
  sb2 *null_indicator = nullptr;
  unsigned char *date = nullptr; /* 7 bytes, an Oracle DATE */
};

/* Runs one package block whose last binds are ":sql_code" and
 * ":error_string" (added here), executed in mode (committing on success
 * unless told otherwise). 0; the prepare's status; -51 with the Oracle
 * error for a failed bind; the execution's status; else the package status
 * rule with message as the extended error's message. */
int S_package_call(DB_ConnectionRecord *conn, const SE_WCHAR *sql, const S_PlBind *binds,
                   size_t count, const SE_WCHAR *message, int mode = DB_EXEC_COMMIT);
inline int S_package_call(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                          std::initializer_list<S_PlBind> binds, const SE_WCHAR *message,
                          int mode = DB_EXEC_COMMIT) {
  return S_package_call(conn, sql, binds.begin(), binds.size(), message, mode);
}
/* The same on the connection's statement slot, which keeps the block
 * prepared from its first call on (the binds are made again at every
 * call); after a success the held-statement ceiling may release it. With
 * forget_failed, a failed bind or execution releases the statement, so
 * that the next call prepares it again. */
int S_package_call(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *sql,
                   const S_PlBind *binds, size_t count, const SE_WCHAR *message,
                   int mode = DB_EXEC_COMMIT, bool forget_failed = false);
inline int S_package_call(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *sql,
                          std::initializer_list<S_PlBind> binds, const SE_WCHAR *message,
                          int mode = DB_EXEC_COMMIT, bool forget_failed = false) {
  return S_package_call(conn, slot, sql, binds.begin(), binds.size(), message, mode, forget_failed);
}

/* A package block: body (a call after "BEGIN", or a DECLARE section with
 * its BEGIN) followed by the success and exception tail; every "%U" in it
 * is owner. Returned as S_sql returns its text. */
const SE_WCHAR *S_package_block(DB_ConnectionRecord *conn, const char *body, const SE_WCHAR *owner);

/* An Oracle error (> 0) or host status as the host status of a query:
 * 0 stays, negative stays, positive gives -51. */
inline int S_query_status(int rc) { return rc > 0 ? SE_DB_IO_ERROR : rc; }

/* Frees every entry of a list linked through next. */
template <typename Entry>
void S_free_list(Entry **head) {
  while (*head) {
    Entry *next = (*head)->next;
    free(*head);
    *head = next;
  }
}

/* Empty a record's registration cache (each spare row-id range given back
 * to the pool first) or its archive cache. */
void S_registration_cache_empty(SM_ServerRecord *rec);
void S_archive_cache_empty(SM_ServerRecord *rec);

/* Restarts the document-id sequence of every XML column of the table at
 * the column's minimum id (1 when none); 0 or the first failure
 * (xml_id_ranges.cpp). */
int DBS_xml_reset_document_ids(SM_ServerRecord *rec, const SE_WCHAR *table);

/* Delete the layer, table, state or object locks of every proxy session's
 * connection id; failures are logged and the loop goes on
 * (proxy_locks.cpp). */
extern "C" void db_layer_locks_delete_for_proxies(DB_ConnectionRecord *conn);
extern "C" void db_table_locks_delete_for_proxies(DB_ConnectionRecord *conn);
extern "C" void db_state_locks_delete_for_proxies(DB_ConnectionRecord *conn);
extern "C" void db_object_locks_delete_for_proxies(DB_ConnectionRecord *conn);

#endif /* SHARED_STATE_INTERNAL_H */

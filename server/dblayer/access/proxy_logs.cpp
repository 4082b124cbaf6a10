// What the log-file services keep per session when proxies are in use: the
// log-file counters of the active session (the connection's own while the
// primary is active, else the active proxy record's).
// Not here: the log files and locks themselves, and their clean-up under
// every proxy's connection id (their subsystems).
#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"

namespace {

// The active proxy record, or null while the primary is active (or when
// the active id names no record).
DB_OCI_SESSION_Record *S_active_proxy(DB_ConnectionRecord *conn) {
  if (!conn || conn->active_proxy_id <= 0) return nullptr;
  return S_proxy_find_by_id(conn, conn->active_proxy_id);
}

// The counter field of the active session: the connection's or the
// active proxy's; null when a proxy is active but has no record.
int32_t *S_counter(DB_ConnectionRecord *conn, int32_t DB_ConnectionRecord::*own,
                   int32_t DB_OCI_SESSION_Record::*proxy) {
  if (!conn) return nullptr;
  if (conn->active_proxy_id <= 0) return &(conn->*own);
  DB_OCI_SESSION_Record *rec = S_active_proxy(conn);
  return rec ? &(rec->*proxy) : nullptr;
}

int32_t S_get(DB_ConnectionRecord *conn, int32_t DB_ConnectionRecord::*own,
              int32_t DB_OCI_SESSION_Record::*proxy) {
  int32_t *field = S_counter(conn, own, proxy);
  return field ? *field : 0;
}

int S_set(DB_ConnectionRecord *conn, int32_t DB_ConnectionRecord::*own,
          int32_t DB_OCI_SESSION_Record::*proxy, int32_t value) {
  if (int32_t *field = S_counter(conn, own, proxy)) *field = value;
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int32_t db_get_logstandaloneid_activesession(DB_ConnectionRecord *conn) try {
  return S_get(conn, &DB_ConnectionRecord::log_standalone_id,
               &DB_OCI_SESSION_Record::log_standalone_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_increment_logstandaloneid_activesession(DB_ConnectionRecord *conn) try {
  if (int32_t *field = S_counter(conn, &DB_ConnectionRecord::log_standalone_id,
                                 &DB_OCI_SESSION_Record::log_standalone_id))
    ++*field;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t db_get_sessionlog_created_activesession(DB_ConnectionRecord *conn) try {
  return S_get(conn, &DB_ConnectionRecord::session_log_created,
               &DB_OCI_SESSION_Record::session_log_created);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_set_sessionlog_created_activesession(DB_ConnectionRecord *conn, int32_t value) try {
  return S_set(conn, &DB_ConnectionRecord::session_log_created,
               &DB_OCI_SESSION_Record::session_log_created, value);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t db_get_sessionlogpoolid_activesession(DB_ConnectionRecord *conn) try {
  return S_get(conn, &DB_ConnectionRecord::session_log_pool_id,
               &DB_OCI_SESSION_Record::session_log_pool_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_set_sessionlogpoolid_activesession(DB_ConnectionRecord *conn, int32_t value) try {
  return S_set(conn, &DB_ConnectionRecord::session_log_pool_id,
               &DB_OCI_SESSION_Record::session_log_pool_id, value);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t db_get_verified_8xlogs_activesession(DB_ConnectionRecord *conn) try {
  return S_get(conn, &DB_ConnectionRecord::verified_8x_logs,
               &DB_OCI_SESSION_Record::verified_8x_logs);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_set_verified_8xlogs_activesession(DB_ConnectionRecord *conn, int32_t value) try {
  return S_set(conn, &DB_ConnectionRecord::verified_8x_logs,
               &DB_OCI_SESSION_Record::verified_8x_logs, value);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

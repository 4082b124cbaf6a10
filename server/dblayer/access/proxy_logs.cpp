// What the log-file and lock services keep per session when proxies are in
// use: the log-file counters of the active session (the connection's own
// while the primary is active, else the active proxy record's), the
// deletion of the locks held under every proxy's connection id, and the
// purge of the temporary log files of every session of the connection.
// Not here: the log files and locks themselves (their subsystems).
#include "db_access.h"
#include "db_guard.h"
#include "db_host_records.h"
#include "db_logfile.h"
#include "db_shared_state.h"
#include "proxy_internal.h"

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

typedef int (*LockDelete)(DB_ConnectionRecord *, int32_t);

void S_delete_locks(DB_ConnectionRecord *conn, LockDelete del, const char *message) {
  if (!conn) return;
  for (DB_OCI_SESSION_Record *r = conn->primary_session.next; r; r = r->next) {
    if (r->connection_info.cred_kind != DB_CRED_PROXY) continue;
    if (del(conn, r->qel_id) == SE_SUCCESS) continue;
    ErrorVector v = db_read_oci_error(r->errhp);
    SES_print_qelerr(db_conn_log(conn), 1, message, v.code, v.message);
  }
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

void db_layer_locks_delete_for_proxies(DB_ConnectionRecord *conn) try {
  S_delete_locks(conn, DBS_layer_lock_delete_user,
                 "db_layer_locks_delete_for_proxies::Error deleting locks: %d\n%U\n");
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_table_locks_delete_for_proxies(DB_ConnectionRecord *conn) try {
  S_delete_locks(conn, DBS_table_lock_delete_user,
                 "db_table_locks_delete_for_proxies::Error deleting locks: %d\n%U\n");
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_state_locks_delete_for_proxies(DB_ConnectionRecord *conn) try {
  S_delete_locks(conn, DBS_state_lock_delete_user,
                 "db_state_locks_delete_for_proxies::Error deleting locks: %d\n%U\n");
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_object_locks_delete_for_proxies(DB_ConnectionRecord *conn) try {
  S_delete_locks(conn, DBS_object_lock_delete_user,
                 "db_object_locks_delete_for_proxies::Error deleting locks: %d\n%U\n");
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_purge_logfiles_for_proxies(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->proxy_used || !conn->host_block.host_pinfo_by_id_cb) return SE_SUCCESS;
  for (DB_OCI_SESSION_Record *r = &conn->primary_session; r; r = r->next) {
    bool proxy = r->connection_info.cred_kind == DB_CRED_PROXY;
    int32_t id = proxy ? r->qel_id : conn->connection_qel_id;
    pinfo_record_t *p = nullptr;
    if (conn->host_block.host_pinfo_by_id_cb(conn->host_block.host_context, id, &p) != 0 || !p)
      continue;
    int rc = db_release_temp_logfiles_user(conn, p->qel_id, p->owner);
    if (rc != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(conn), 1, "Error(%d) purging temp logfiles for qel_id %d %U \n",
                       rc, p->qel_id, p->owner);
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

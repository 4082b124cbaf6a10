// The locks of a connection's proxy sessions: the layer, table, state and
// object locks held under every proxy session's connection id are deleted
// with the connection's own; a failure is logged and the others go on.
#include "db_access.h"
#include "db_guard.h"
#include "db_shared_state.h"
#include "shared_state_internal.h"

namespace {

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

}  // extern "C"

// Proxy sessions at work on the floor: the connection ids (the id under
// which the connection's work runs, its own id), finding a proxy record by
// its connection id, and the host's transaction operations on the active
// proxy session: each proxy record keeps its own user-transaction flag,
// auto-commit count and interval, by the same rules as the connection's
// own; a failed commit or rollback is recorded and answered with -51, as on
// the primary session, so that the host never takes it for done.
// Not here: making a proxy session active and its records
// (instance/proxy_connect.cpp, instance/proxy_records.cpp), log-file
// counters (proxy_logs.cpp), ending them at disconnect (disconnect.cpp),
// the host-facing transaction calls that forward here (instance).
#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"

extern "C" int32_t db_get_current_qel_id(DB_ConnectionRecord *conn) try {
  if (!conn) return 0;
  if (conn->proxy_used != 0 && conn->active_proxy_id > 0) return conn->active_proxy_id;
  return conn->connection_qel_id;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_set_qel_id(DB_ConnectionRecord *conn, int32_t id) try {
  if (conn) conn->connection_qel_id = id;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

DB_OCI_SESSION_Record *S_proxy_find_by_id(DB_ConnectionRecord *conn, int32_t qel_id) {
  for (DB_OCI_SESSION_Record *r = conn->primary_session.next; r; r = r->next)
    if (r->connection_info.cred_kind == DB_CRED_PROXY && r->qel_id == qel_id) return r;
  return nullptr;
}

namespace {

int S_commit(DB_ConnectionRecord *conn) {
  if (db_transaction_commit(conn) == OCI_SUCCESS) return SE_SUCCESS;
  dberr(conn, db_oci_get_trans_error(conn));
  return SE_DB_IO_ERROR;
}

int S_rollback(DB_ConnectionRecord *conn) {
  if (db_rollback_and_notify(conn) == OCI_SUCCESS) return SE_SUCCESS;
  dberr(conn, db_oci_get_trans_error(conn));
  return SE_DB_IO_ERROR;
}

// Counts `step` operations inside a user transaction and commits when the
// interval is reached; outside one, commits at once.
int S_counted_commit(DB_ConnectionRecord *conn, DB_OCI_SESSION_Record *rec, int32_t step) {
  if (!rec->user_trans) return S_commit(conn);
  if (rec->autocommit_interval < 1) return SE_SUCCESS;
  rec->autocommit_count += step;
  if (rec->autocommit_count < rec->autocommit_interval) return SE_SUCCESS;
  rec->autocommit_count = 0;
  return S_commit(conn);
}

// The buffer flush counter: counts in and out of a user transaction.
void S_count_buffers(DB_OCI_SESSION_Record *rec, int32_t *out) {
  if (rec->autocommit_interval <= 0) return;
  if (++rec->autocommit_count < rec->autocommit_interval) return;
  rec->autocommit_count = 0;
  if (out) *out = 1;
}

int S_user_end(DB_ConnectionRecord *conn, DB_OCI_SESSION_Record *rec, bool commit) {
  rec->user_trans = 0;
  int rc = commit ? S_commit(conn) : S_rollback(conn);
  rec->autocommit_count = 0;
  return rc;
}

}  // namespace

// A dispatch over the operation codes of access/db_access.h.
extern "C" int db_trans_op_active_proxy_session(DB_ConnectionRecord *conn, int32_t proxy_id,
                                                int32_t op, int32_t value, int32_t *out) try {
  DB_OCI_SESSION_Record *rec = conn ? S_proxy_find_by_id(conn, proxy_id) : nullptr;
  if (!rec) return SE_SUCCESS;
  int rc = SE_SUCCESS;
  switch (op) {
    case DB_PROXY_OP_USER_START:
      if (!rec->user_trans) rc = S_commit(conn);
      rec->user_trans = 1;
      rec->autocommit_count = 0;
      return rc;
    case DB_PROXY_OP_UPDT_START:
    case DB_PROXY_OP_UPDT_COMMIT:
    case DB_PROXY_OP_DEF_START:
    case DB_PROXY_OP_DEFWR_START:
    case DB_PROXY_OP_DEF_COMMIT:
      return rec->user_trans ? SE_SUCCESS : S_commit(conn);
    case DB_PROXY_OP_UPDT_ROLLBACK:
    case DB_PROXY_OP_DEF_ROLLBACK:
      return rec->user_trans ? SE_SUCCESS : S_rollback(conn);
    case DB_PROXY_OP_USER_COMMIT:
      return S_user_end(conn, rec, true);
    case DB_PROXY_OP_USER_ROLLBACK:
      return S_user_end(conn, rec, false);
    case DB_PROXY_OP_SET_AUTOCOMMIT:
      rec->autocommit_interval = value;
      return SE_SUCCESS;
    case DB_PROXY_OP_GET_AUTOCOMMIT:
      if (out) *out = rec->autocommit_interval;
      return SE_SUCCESS;
    case DB_PROXY_OP_AUTO_COMMIT_CONTROL:
      return S_counted_commit(conn, rec, 1);
    case DB_PROXY_OP_AUTO_COMMIT_BUFFERS:
      S_count_buffers(rec, out);
      return SE_SUCCESS;
    case DB_PROXY_OP_COMMIT_VERSIONED:
      return S_counted_commit(conn, rec, 2);
    case DB_PROXY_OP_RELEASE_REQUESTS:
      return db_transaction_commit(conn) == OCI_SUCCESS ? SE_SUCCESS : SE_DB_IO_ERROR;
    case DB_PROXY_OP_IS_USER_TRANS:
      if (out) *out = rec->user_trans ? 1 : 0;
      return SE_SUCCESS;
    default:
      return SE_SUCCESS;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

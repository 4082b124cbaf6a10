// The host's transactions mapped onto the connection's one Oracle
// transaction: update, deferred and deferred-write transactions commit or
// roll back around single operations unless a user transaction is open, in
// which case only the user transaction's own commit or rollback ends it.
// The auto-commit interval breaks long write runs into several commits.
// Also the compress mode (while the state tree is being compressed the
// transactions use the rollback segment DBTUNE names, COMPRESS_ROLLBACK_
// SEGMENT of DEFAULTS; leaving the mode deletes the lineages no state uses
// any more and switches the segment off), and the host's switch to and
// from a proxy session, which turns the proxy module's Oracle results into
// host statuses and records the failure.
//
// Invariants:
//  1. user_trans_open goes to 1 only in DB_trans_user_start and back to 0
//     only in DB_trans_user_commit / DB_trans_user_rollback, before their
//     final commit or rollback, so that these always run.
//  2. autocommit_count is reset at user start, user commit, user rollback
//     and whenever an auto-commit falls due.
//  3. While a proxy session is active (active_proxy_id > 0) every operation
//     with a proxy code acts on that session's own state (access/db_access.h) and
//     on nothing of the connection's.
// Not here: the commit and rollback primitives, the notifying rollback, the
// user-transaction flag and the segment switch (access/transaction.cpp),
// the compression itself (versioning).
#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"

namespace {

bool S_proxy_active(const DB_ConnectionRecord *conn) { return conn->active_proxy_id > 0; }

int S_forward(DB_ConnectionRecord *conn, int32_t op, int32_t value = 0, int32_t *out = nullptr) {
  return db_trans_op_active_proxy_session(conn, conn->active_proxy_id, op, value, out);
}

// For the operations that answer 1 or 0 through the proxy's out value.
int S_forward_flag(DB_ConnectionRecord *conn, int32_t op) {
  int32_t out = 0;
  S_forward(conn, op, 0, &out);
  return out == 1 ? 1 : 0;
}

int S_commit(DB_ConnectionRecord *conn) {
  if (db_transaction_commit(conn) == OCI_SUCCESS) return SE_SUCCESS;
  dberr(conn, db_oci_get_trans_error(conn));
  return SE_DB_IO_ERROR;
}

int S_commit_unless_user(DB_ConnectionRecord *conn) {
  return conn->user_trans_open ? SE_SUCCESS : S_commit(conn);
}

int S_rollback_unless_user(DB_ConnectionRecord *conn) {
  if (conn->user_trans_open) return SE_SUCCESS;
  if (db_rollback_and_notify(conn) == OCI_SUCCESS) return SE_SUCCESS;
  dberr(conn, db_oci_get_trans_error(conn));
  return SE_DB_IO_ERROR;
}

// Outside a user transaction a commit; inside one, a commit every
// autocommit_interval counted steps.
int S_counted_commit(DB_ConnectionRecord *conn, int32_t step) {
  if (!conn->user_trans_open) return S_commit(conn);
  if (conn->autocommit_interval < 1) return SE_SUCCESS;
  conn->autocommit_count += step;
  if (conn->autocommit_count < conn->autocommit_interval) return SE_SUCCESS;
  conn->autocommit_count = 0;
  return S_commit(conn);
}

// The operations that commit (or roll back) unless a user transaction is
// open, each with its proxy code.
int S_unless_user(DB_ConnectionRecord *conn, int32_t op, bool commit) {
  if (!conn) return SE_INVALID_POINTER;
  if (S_proxy_active(conn)) return S_forward(conn, op);
  return commit ? S_commit_unless_user(conn) : S_rollback_unless_user(conn);
}

}  // namespace

extern "C" {

int DB_trans_updt_start(DB_ConnectionRecord *conn) try {
  return S_unless_user(conn, DB_PROXY_OP_UPDT_START, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_updt_commit(DB_ConnectionRecord *conn) try {
  return S_unless_user(conn, DB_PROXY_OP_UPDT_COMMIT, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_updt_rollback(DB_ConnectionRecord *conn) try {
  return S_unless_user(conn, DB_PROXY_OP_UPDT_ROLLBACK, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_def_start(DB_ConnectionRecord *conn) try {
  return S_unless_user(conn, DB_PROXY_OP_DEF_START, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_defwr_start(DB_ConnectionRecord *conn) try {
  return S_unless_user(conn, DB_PROXY_OP_DEFWR_START, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_def_commit(DB_ConnectionRecord *conn) try {
  if (conn && !S_proxy_active(conn)) DB_instance_clear_xerr(conn);
  return S_unless_user(conn, DB_PROXY_OP_DEF_COMMIT, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_def_rollback(DB_ConnectionRecord *conn) try {
  return S_unless_user(conn, DB_PROXY_OP_DEF_ROLLBACK, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_user_start(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (S_proxy_active(conn)) return S_forward(conn, DB_PROXY_OP_USER_START);
  int rc = S_commit_unless_user(conn);
  conn->user_trans_open = 1;
  conn->autocommit_count = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_user_commit(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (S_proxy_active(conn)) return S_forward(conn, DB_PROXY_OP_USER_COMMIT);
  conn->user_trans_open = 0;
  int rc = S_commit_unless_user(conn);
  conn->autocommit_count = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_user_rollback(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (S_proxy_active(conn)) return S_forward(conn, DB_PROXY_OP_USER_ROLLBACK);
  conn->user_trans_open = 0;
  int rc = S_rollback_unless_user(conn);
  conn->autocommit_count = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_set_autocommit(DB_ConnectionRecord *conn, int32_t interval) try {
  if (!conn) return SE_INVALID_POINTER;
  if (S_proxy_active(conn)) return S_forward(conn, DB_PROXY_OP_SET_AUTOCOMMIT, interval);
  conn->autocommit_interval = interval;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_get_autocommit(DB_ConnectionRecord *conn, int32_t *interval) try {
  if (!conn || !interval) return SE_INVALID_POINTER;
  if (S_proxy_active(conn)) return S_forward(conn, DB_PROXY_OP_GET_AUTOCOMMIT, 0, interval);
  *interval = conn->autocommit_interval;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_auto_commit_control(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (S_proxy_active(conn)) return S_forward(conn, DB_PROXY_OP_AUTO_COMMIT_CONTROL);
  return S_counted_commit(conn, 1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_commit_versioned_update(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (S_proxy_active(conn)) return S_forward(conn, DB_PROXY_OP_COMMIT_VERSIONED);
  return S_counted_commit(conn, 2);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_auto_commit_buffers(DB_ConnectionRecord *conn) try {
  if (!conn) return 0;
  if (S_proxy_active(conn)) return S_forward_flag(conn, DB_PROXY_OP_AUTO_COMMIT_BUFFERS);
  if (conn->autocommit_interval <= 0) return 0;
  if (++conn->autocommit_count < conn->autocommit_interval) return 0;
  conn->autocommit_count = 0;
  return 1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_release_requests(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (S_proxy_active(conn)) return S_forward(conn, DB_PROXY_OP_RELEASE_REQUESTS);
  return db_commit_ddlsql(conn) == OCI_SUCCESS ? SE_SUCCESS : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_set_rollback_notifier(DB_ConnectionRecord *, DB_RollbackNotifier) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_trans_def_commit_end(DB_ConnectionRecord *) try {
  return SE_NOT_SUPPORTED_FOR_OBJECT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The schema owner is spliced into the statement, so only a plain
// identifier is accepted; otherwise the clean-up is skipped.
void S_delete_unused_lineages(DB_ConnectionRecord *conn) {
  const SE_WCHAR *owner = conn->schema_owner;
  if (!S_is_identifier_part(owner)) return;
  std::u16string sql = db_wformat(
      "DELETE FROM %U.state_lineages l WHERE  l.lineage_name NOT IN (SELECT /*+ USE_HASH (s) */ "
      "lineage_name FROM   %U.states s) OR l.lineage_id NOT IN (SELECT /*+ USE_HASH (s) */ "
      "state_id FROM   %U.states s)",
      owner, owner, owner);
  db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_COMMIT);
}

}  // namespace

extern "C" int DB_trans_set_compress_mode(DB_ConnectionRecord *conn, int on) try {
  if (!conn) return SE_INVALID_POINTER;
  if (on) {
    DB_COMPRESS_CONFIG config;
    int rc = db_read_compress_config(conn, &config);
    if (rc != SE_SUCCESS) return rc;
    db_transaction_set_rollback_segment(conn, config.rollback_segment, config.set);
    return SE_SUCCESS;
  }
  S_delete_unused_lineages(conn);
  int32_t marked = 0;
  db_instance_shared_state_services()->state_is_marked(conn, -1, &marked);
  db_transaction_set_rollback_segment(conn, u"", 0);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

bool S_is_proxy_refusal(int code) {
  return code == DB_ORA_PROXY_NOT_AUTHORIZED || (code >= 28152 && code <= 28157) ||
         code == DB_ORA_PROXY_NO_ROLE || code == DB_ORA_PROXY_ROLE_MISMATCH ||
         (code >= 28169 && code <= 28183);
}

}  // namespace

extern "C" int DB_connection_switch_to_proxy_session(DB_ConnectionRecord *conn,
                                                     const SE_WCHAR *proxy_user,
                                                     const SE_WCHAR *proxy_password,
                                                     int32_t role_count, const SE_WCHAR **roles,
                                                     const SE_WCHAR *dn) try {
  if (!conn) return SE_INVALID_POINTER;
  ErrorVector v = db_connect_proxy_session(conn, proxy_user, proxy_password, role_count, roles, dn);
  int code = v.code;
  if (code == 0 || code == SE_CONNECT_STRING_TOO_LONG) return code;
  if (code == DB_ORA_NULL_PASSWORD || code == DB_ORA_INVALID_LOGON) {
    dberr(conn, v);
    return SE_INVALID_USER;
  }
  SES_print_qelerr(db_conn_log(conn), 0, "db_connect_proxy_session OCI error: %d\n", code);
  dberr(conn, v);
  return S_is_proxy_refusal(code) ? SE_PROXY_REFUSED : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_connection_restore_primary_session(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  ErrorVector v = db_restore_primary_session(conn);
  if (v.code == 0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "db_restore_primary_session OCI error: %d\n", v.code);
  dberr(conn, v);
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Transaction primitives of a connection's primary session: commit,
// rollback, the reset that follows each of them (trim-lock list, rollback
// segment), the rollback segment switch, the rollback that notifies the
// host, the user-transaction flag, and break and reset after a cancelled
// call. The host-facing transaction calls (user, update and deferred
// transactions, auto-commit) belong to the instance subsystem.
#include <cstdlib>

#include "access_internal.h"
#include "db_guard.h"
#include "db_ora_errors.h"

namespace {

// The size counts the terminating zero: a name has 31 units at most, and S_plain_identifier
// refuses longer ones, so db_wcopy never cuts an accepted name short.
constexpr size_t kRollbackSegmentUnits = 32;

// A rollback segment is named in SQL text, so only a plain identifier is
// accepted: a letter, then letters, digits, "_", "$" or "#".
bool S_plain_identifier(const SE_WCHAR *name) {
  size_t n = db_wlen(name);
  if (n == 0 || n >= kRollbackSegmentUnits) return false;
  for (size_t i = 0; i < n; i++) {
    SE_WCHAR c = name[i];
    bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    bool other = (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' || c == u'#';
    // The first unit must be a letter: "RB_1" passes, "1RB" fails at index 0 and "RB-1" at index
    // 2. Letters outside ASCII are refused too.
    if (!letter && (i == 0 || !other)) return false;
  }
  return true;
}

// Pointer and count are cleared together, so a second call frees null and does nothing.
void S_free_trim_locked_tables(DB_ConnectionRecord *conn) {
  free(conn->trim_locked_tables);
  conn->trim_locked_tables = nullptr;
  conn->trim_locked_count = 0;
}

// A failed commit or rollback: -409 when the session is lost (as every
// statement reports it), else the OCI status unchanged.
int S_trans_status(DB_ConnectionRecord *conn, sword rc) {
  // Only OCI_ERROR leaves a diagnostic worth reading here; other statuses pass through as they
  // are.
  if (rc != OCI_ERROR) return rc;
  ErrorVector v = db_read_oci_error(conn->primary_session.errhp);
  return db_oracle_to_exec_status(v.code) == SE_CONNECTION_LOST ? SE_CONNECTION_LOST : rc;
}

void S_log_session_error(DB_ConnectionRecord *conn) {
  ErrorVector v = db_read_oci_error(conn->primary_session.errhp);
  SES_print_qelerr(db_conn_log(conn), 1, "QEL_Oracle Error: %d  %U\n", v.code, v.message);
}

}  // namespace

// The trim-lock list goes in every case; the segment statement runs only while the switch is on.
// Oracle accepts SET TRANSACTION only as the first statement of a transaction, so this belongs
// directly after a commit or rollback.
extern "C" int db_transaction_reset(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  S_free_trim_locked_tables(conn);
  if (!conn->use_rollback_segment) return SE_SUCCESS;
  // The name is spliced into the SQL text, not bound, so the stored copy is checked again at the
  // point of use.
  if (!S_plain_identifier(conn->rollback_segment)) return SE_INVALID_PARAM_VALUE;
  // A successful SET TRANSACTION must not wipe the error record that the commit or rollback before
  // it left; when the statement fails, its own error stays.
  DB_ExtendedErrorRecord kept = conn->xerr;
  std::u16string sql =
      db_wformat("SET TRANSACTION USE ROLLBACK SEGMENT %U", conn->rollback_segment);
  int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  if (ora == DB_ORA_SET_TRANSACTION_NOT_FIRST) return SE_SET_TRANSACTION_NOT_FIRST;
  if (ora == SE_SUCCESS) conn->xerr = kept;
  return ora;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_transaction_commit(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_OCI_SESSION_Record &s = conn->primary_session;
  int rc = S_trans_status(conn, OCITransCommit(s.svchp, s.errhp, OCI_DEFAULT));
  // The reset runs whatever the commit returned, and its status is dropped: the caller learns only
  // how the commit went.
  db_transaction_reset(conn);
  if (conn->session_trace && conn->session_trace->level != 0)
    conn->session_trace->current.commits++;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_transaction_rollback(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_OCI_SESSION_Record &s = conn->primary_session;
  int rc = S_trans_status(conn, OCITransRollback(s.svchp, s.errhp, OCI_DEFAULT));
  db_transaction_reset(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Switching off only clears the flag; the stored name and the current transaction stay. Switching
// on commits the pending work, because the segment can only be chosen for a new transaction.
extern "C" int db_transaction_set_rollback_segment(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                                   int on) try {
  if (!conn) return SE_INVALID_POINTER;
  if (!on) {
    conn->use_rollback_segment = 0;
    return SE_SUCCESS;
  }
  if (!S_plain_identifier(name)) return SE_INVALID_PARAM_VALUE;
  // Name and flag must be set before the commit, whose reset reads both.
  db_wcopy(conn->rollback_segment, kRollbackSegmentUnits, name);
  conn->use_rollback_segment = 1;
  int rc = db_transaction_commit(conn);
  if (rc != OCI_SUCCESS) return rc;
  // The commit's own reset already named the segment, so this one is
  // expected to meet ORA-01453.
  rc = db_transaction_reset(conn);
  // Since the commit hides its reset's status, this second call brings a real failure to light: a
  // segment Oracle refuses fails both times, and that error is returned.
  return rc == SE_SET_TRANSACTION_NOT_FIRST ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_get_unicode_env(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  conn->utf16_charset_id = OCI_UTF16ID;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// While a proxy session is active, its answer counts and the connection's own flag is not
// consulted.
extern "C" int db_is_user_trans(DB_ConnectionRecord *conn) try {
  if (!conn) return 0;
  if (conn->active_proxy_id > 0) {
    // Starting at 0 makes the answer "no" if the call leaves it unwritten.
    int32_t out = 0;
    db_trans_op_active_proxy_session(conn, conn->active_proxy_id, DB_PROXY_OP_IS_USER_TRANS, 0,
                                     &out);
    return out == 1 ? 1 : 0;
  }
  return conn->user_trans_open ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Inside a user transaction nothing is committed and success is returned, so the work stands or
// falls with that transaction.
int db_commit_unless_user_trans(DB_ConnectionRecord *conn) {
  return db_is_user_trans(conn) ? SE_SUCCESS : db_transaction_commit(conn);
}

int db_commit_mode(DB_ConnectionRecord *conn) {
  return db_is_user_trans(conn) ? DB_EXEC_PLAIN : DB_EXEC_COMMIT;
}

// Oracle commits implicitly around DDL, which would end the user's transaction early; a caller
// must stop on a nonzero status.
int db_refuse_ddl_in_user_trans(DB_ConnectionRecord *conn, const char *operation) {
  if (!db_is_user_trans(conn)) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 1,
                   "%s: Cannot run DDL while user %U has open transactions. error code = %d\n",
                   operation, conn->user_name, SE_LOG_TABLES_FAILED);
  return SE_LOG_TABLES_FAILED;
}

// The mark goes into the SQL text unchanged, so it must be a valid identifier. The operation must
// not commit, since a commit erases the savepoint.
int db_undone_on_failure(DB_ConnectionRecord *conn, const char *mark,
                         const std::function<int()> &op) {
  int rc = db_execute_ddlsql(conn, db_wformat("SAVEPOINT %s", mark).c_str(), 1, DB_EXEC_PLAIN);
  // If the savepoint fails, op never runs; if op returns 0, its work stays pending in the
  // transaction.
  if (rc != 0 || (rc = op()) == 0) return rc;
  // The caller should see why op failed, so its error record outlives the rollback statement,
  // whose own status is ignored.
  DB_ExtendedErrorRecord kept = conn->xerr;
  db_execute_ddlsql(conn, db_wformat("ROLLBACK TO SAVEPOINT %s", mark).c_str(), 1, DB_EXEC_PLAIN);
  conn->xerr = kept;
  return rc;
}

// Outside a user transaction no savepoint is set: undo receives op's failing status, and what it
// returns becomes the result. An empty undo leaves op's status as it is.
int db_savepoint_or_undo(DB_ConnectionRecord *conn, const char *mark,
                         const std::function<int()> &op, const std::function<int(int)> &undo) {
  if (db_is_user_trans(conn)) return db_undone_on_failure(conn, mark, op);
  const int rc = op();
  return rc != 0 && undo ? undo(rc) : rc;
}

// The host is called only after a rollback that returned OCI_SUCCESS, and by then the reset has
// already run.
extern "C" int db_rollback_and_notify(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = db_transaction_rollback(conn);
  if (rc == OCI_SUCCESS && conn->host_block.rollback_notifier)
    conn->host_block.rollback_notifier(conn->host_block.host_context);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// OCIBreak aborts the running call and OCIReset brings the connection's protocol back in step. The
// reset is tried even if the break fails, and each error is read before the next call can replace
// it.
void S_oci_break_and_reset(DB_ConnectionRecord *conn) {
  if (!conn) return;
  DB_OCI_SESSION_Record &s = conn->primary_session;
  if (OCIBreak(s.svchp, s.errhp) != OCI_SUCCESS) S_log_session_error(conn);
  if (OCIReset(s.svchp, s.errhp) != OCI_SUCCESS) S_log_session_error(conn);
}

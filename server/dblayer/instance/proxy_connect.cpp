// Proxy sessions made active: switching a connection between its primary
// session and proxy sessions (find or open the proxy session of a request,
// make a session active on the one service context so that every statement
// runs as its user, go back to the primary), and a new connection id for a
// proxy session from the repository, registered with the host's process
// information.
//
// Invariants:
//  1. active_proxy_id is the connection id of the proxy session set on the
//     service context, -1 while the primary is; both change together, and a
//     failed switch leaves the previous session active.
//  2. Every proxy record in the chain has a positive connection id: the
//     repository's, or one of this connection's own from the top of the id
//     range when the repository cannot hand one out.
//  3. A record is reused only for the password its session was begun or
//     last checked with (proxy_records.cpp compares them).
// Not here: the records themselves (proxy_records.cpp), the connection ids
// and the transaction operations on the active proxy session
// (access/proxy_session.cpp), log-file counters (access/proxy_logs.cpp),
// ending them at disconnect (access/disconnect.cpp).
#include <climits>

#include "db_access.h"
#include "db_guard.h"
#include "db_host_records.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "proxy_internal.h"
#include "qel_convert.h"
#include "qel_log.h"

extern "C" int32_t db_get_qel_id_for_proxy(DB_ConnectionRecord *conn) try {
  int32_t id = db_instance_shared_state_services()->connection_id(conn);
  if (id < 0 && conn) {
    const DB_ExtendedErrorRecord &xerr = conn->xerr;
    SES_print_qelerr(db_conn_log(conn), 1,
                     "ERROR in obtaining connection id for proxy.\nError: %d\nDBMS error code: "
                     "%d\n%U\n%U\n",
                     id, xerr.dbms_error, xerr.message, xerr.detail);
  }
  return id;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Sets rec's session on the service context and reads the session user; on
// failure the session that was active before, and its user, come back.
int S_activate(DB_ConnectionRecord *conn, DB_OCI_SESSION_Record *rec) {
  DB_OCI_SESSION_Record &prim = conn->primary_session;
  void *before = nullptr;
  OCIAttrGet(prim.svchp, OCI_HTYPE_SVCCTX, &before, nullptr, OCI_ATTR_SESSION, prim.errhp);
  sword rc = OCIAttrSet(prim.svchp, OCI_HTYPE_SVCCTX, rec->sesshp, 0, OCI_ATTR_SESSION, prim.errhp);
  if (rc != OCI_SUCCESS) return S_proxy_error_code(conn, rc);
  SE_WCHAR user_before[66];
  db_wcopy(user_before, 66, conn->user_name);
  int st = db_get_real_user_from_dual(conn);
  if (st == SE_SUCCESS) return SE_SUCCESS;
  OCIAttrSet(prim.svchp, OCI_HTYPE_SVCCTX, before, 0, OCI_ATTR_SESSION, prim.errhp);
  db_wcopy(conn->user_name, 66, user_before);
  return st;
}

void S_set_active_ids(DB_ConnectionRecord *conn, const DB_OCI_SESSION_Record *rec) {
  conn->proxy_used = 1;
  conn->active_proxy_id = rec->qel_id;
  conn->active_qel_id = rec->qel_id;
}

// A request with another password than the record's is checked by a
// session begin of its own before the record serves it.
int S_check_password(DB_ConnectionRecord *conn, DB_OCI_SESSION_Record *rec,
                     const ProxyRequest &req) {
  if (S_proxy_same_password(rec, req)) return SE_SUCCESS;
  DB_OCI_CONNECTION_INFO probe = rec->connection_info;
  db_wcopy(probe.password, DB_LOGON_PASSWORD_UNITS, req.password.c_str());
  OCISession *ses = nullptr;
  int rc = S_proxy_begin(conn, probe, &ses);
  if (rc == SE_SUCCESS) {
    OCISessionEnd(rec->svchp, rec->errhp, ses, OCI_DEFAULT);
    OCIHandleFree(ses, OCI_HTYPE_SESSION);
    db_wcopy(rec->connection_info.password, DB_LOGON_PASSWORD_UNITS, probe.password);
  }
  volatile SE_WCHAR *wipe = probe.password;
  for (int i = 0; i < DB_LOGON_PASSWORD_UNITS; i++) wipe[i] = 0;
  return rc;
}

// The repository's connection id, or this connection's own (invariant 2);
// true when the repository's.
bool S_assign_id(DB_ConnectionRecord *conn, DB_OCI_SESSION_Record *rec) {
  int32_t id = db_get_qel_id_for_proxy(conn);
  if (id > 0) {
    rec->qel_id = id;
    return true;
  }
  rec->qel_id = INT32_MAX - conn->proxy_sessions_created;
  SES_print_qelerr(db_conn_log(conn), 1, "Proxy session uses local connection id %d\n",
                   rec->qel_id);
  return false;
}

// The host's process information of the new proxy session, registered in
// the repository.
void S_register_with_host(DB_ConnectionRecord *conn, const DB_OCI_SESSION_Record *rec) {
  DB_ProxySessionCallback cb = conn->host_block.host_proxy_session_cb;
  pinfo_record_t *p = nullptr;
  if (!cb || cb(conn->host_block.host_context, &p) != 0 || !p) return;
  p->qel_id = rec->qel_id;
  p->proxy_yn = 1;
  p->parent_qel_id = conn->connection_qel_id;
  db_wcopy(p->owner, sizeof p->owner / sizeof(SE_WCHAR), conn->user_name);
  SE_WCHAR sysname[sizeof p->sysname] = {};
  SE_WCHAR nodename[sizeof p->nodename] = {};
  if (SES_WCharsFromAChars(sysname, p->sysname, -1) < 0) sysname[0] = 0;
  if (SES_WCharsFromAChars(nodename, p->nodename, -1) < 0) nodename[0] = 0;
  int rc = db_instance_shared_state_services()->add_proxy_process(
      conn, p->qel_id, p->server_id, p->direct_connect, sysname, nodename, p->xdr_needed,
      p->proxy_yn, p->parent_qel_id);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 1, "Error(%d) registering proxy session %d\n", rc,
                     p->qel_id);
}

// A new record: session begun, activated, then its id and registration.
// A record that cannot be activated is taken apart again.
int S_open(DB_ConnectionRecord *conn, const ProxyRequest &req) {
  DB_OCI_SESSION_Record *rec = S_proxy_new_record(conn, req);
  if (!rec) return SE_OUT_OF_MEMORY;
  int rc = S_proxy_begin(conn, rec->connection_info, &rec->sesshp);
  if (rc == SE_SUCCESS) rc = S_activate(conn, rec);
  if (rc != SE_SUCCESS) {
    S_proxy_discard(conn, rec, rec->sesshp != nullptr);
    return rc;
  }
  conn->proxy_sessions_created++;
  if (S_assign_id(conn, rec)) S_register_with_host(conn, rec);
  S_set_active_ids(conn, rec);
  return SE_SUCCESS;
}

// The outcome of a switch as its callers record it: an Oracle error with
// the message the connection's error handle holds for it, a host status
// with none.
ErrorVector S_outcome(DB_ConnectionRecord *conn, int rc) {
  if (rc == DB_ORA_NOT_CONNECTED) return db_error_vector(rc, "ORA-03114: not connected to ORACLE");
  ErrorVector v{};
  if (rc > 0) v = db_oci_get_trans_error(conn);
  v.code = rc;
  return v;
}

int S_connect_proxy(DB_ConnectionRecord *conn, const SE_WCHAR *proxy_user,
                    const SE_WCHAR *proxy_password, int32_t role_count, const SE_WCHAR **roles,
                    const SE_WCHAR *dn) {
  if (!conn->primary_session.sesshp) return DB_ORA_NOT_CONNECTED;
  try {
    ProxyRequest req;
    int rc = S_proxy_build_request(proxy_user, proxy_password, role_count, roles, dn, &req);
    if (rc != SE_SUCCESS) return rc;
    DB_OCI_SESSION_Record *rec = S_proxy_find(conn, req);
    if (!rec) return S_open(conn, req);
    rc = S_check_password(conn, rec, req);
    if (rc == SE_SUCCESS) rc = S_activate(conn, rec);
    if (rc == SE_SUCCESS) S_set_active_ids(conn, rec);
    return rc;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

// The primary is the head of the chain whatever its credentials (database
// or external), so a connection always has a session to go back to.
int S_restore_primary(DB_ConnectionRecord *conn) {
  if (!conn->primary_session.sesshp) return DB_ORA_NOT_CONNECTED;
  int rc = S_activate(conn, &conn->primary_session);
  if (rc != SE_SUCCESS) return rc;
  conn->active_proxy_id = -1;
  conn->active_qel_id = conn->connection_qel_id;
  return SE_SUCCESS;
}

}  // namespace

extern "C" ErrorVector db_connect_proxy_session(DB_ConnectionRecord *conn,
                                                const SE_WCHAR *proxy_user,
                                                const SE_WCHAR *proxy_password, int32_t role_count,
                                                const SE_WCHAR **roles, const SE_WCHAR *dn) try {
  if (!conn) return ErrorVector{SE_INVALID_POINTER, {}};
  return S_outcome(conn, S_connect_proxy(conn, proxy_user, proxy_password, role_count, roles, dn));
} catch (...) {
  return db_entry_failed_vector(__func__);
}

extern "C" ErrorVector db_restore_primary_session(DB_ConnectionRecord *conn) try {
  if (!conn) return ErrorVector{SE_INVALID_POINTER, {}};
  return S_outcome(conn, S_restore_primary(conn));
} catch (...) {
  return db_entry_failed_vector(__func__);
}

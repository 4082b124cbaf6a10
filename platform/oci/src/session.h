// Session services the statement modules use.
#pragma once

#include <memory>
#include <string>

#include "handles.h"

namespace oci_pg {

// The live server session behind a service context, or null with ORA-03114
// recorded on err when there is none (never begun, ended, or lost).
std::shared_ptr<Conn> session_conn(OCISvcCtx *svc, OCIError *err);

// The session's second server session for autonomous transactions, opened
// on first use with the session's credentials; null with the error recorded
// on err when it cannot be opened (a proxy session has none: ORA-03001).
std::shared_ptr<Conn> autonomous_conn(OCISvcCtx *svc, OCIError *err);

// Makes the session's client identifier visible to the server session
// (V$SESSION, SYS_CONTEXT); nothing while the session is not begun.
void apply_client_identifier(OCISession *s);
// The same for the action the client set (OCI_ATTR_ACTION).
void apply_action(OCISession *s);

// The session's application context of n entries (OCI_ATTR_APPCTX_SIZE),
// in place of any it had: a list parameter of n entry parameters, which
// the session owns.
void make_app_context(OCISession *s, ub4 n);
// Gives the begun session's server session the entries of its application
// context whose namespace, attribute and value are set (only `entry` when
// given), which SYS_CONTEXT(namespace, attribute) then reads. OCI_SUCCESS,
// or OCI_ERROR with the server's refusal on err.
sword apply_app_context(OCISession *s, const OCIParam *entry, OCIError *err);

// Makes the session's OCI_ATTR_CURRENT_SCHEMA the schema that names resolve
// in (as ALTER SESSION SET CURRENT_SCHEMA); nothing while the session is not
// begun. OCI_SUCCESS, or OCI_ERROR with the server's refusal on err.
sword apply_current_schema(OCISession *s, OCIError *err);

// The session's call mutex held for one call made under handle h, when h's
// environment is threaded (OCI_THREADED); an empty lock otherwise (and for
// a null session).
inline std::unique_lock<std::recursive_mutex> call_lock(Conn *c, const Handle *h) {
  if (!c || !h->env || !(h->env->mode & OCI_THREADED)) return {};
  return std::unique_lock<std::recursive_mutex>(c->call_mutex);
}

// A call on the session behind a service context: f(conn, err), with the
// error handle cleared and the session's calls held off (call_lock), its
// status returned; OCI_INVALID_HANDLE for handles that are not live,
// OCI_ERROR (ORA-03114) for a session that is gone.
template <class F>
sword session_call(OCISvcCtx *svchp, OCIError *errhp, F &&f) {
  OCISvcCtx *svc = live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  OCIError *err = error_of(errhp);
  if (!svc || !err) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    auto conn = session_conn(svc, err);
    if (!conn) return OCI_ERROR;
    auto lock = call_lock(conn.get(), svc);
    return f(*conn, err);
  });
}

// A log-on name as Oracle stores it: upper-cased unless quoted.
std::string session_user_name(const std::string &given);

}  // namespace oci_pg

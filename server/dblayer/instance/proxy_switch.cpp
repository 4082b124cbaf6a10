// The host's switch to and from a proxy session: wrappers of the proxy
// session module that turn its Oracle results into host statuses and
// record the failure.
#include "instance_internal.h"
#include "instance_neighbours.h"
#include "db_proxy.h"

namespace {

bool S_is_proxy_refusal(int code) {
  // Codes in the gaps, such as 28151 or 28158, are not refusals and end as SE_DB_IO_ERROR.
  return code == 28150 || (code >= 28152 && code <= 28157) || code == 28165 || code == 28166 ||
         (code >= 28169 && code <= 28183);
}

void S_record(DB_ConnectionRecord *conn, int code) {
  ErrorVector v = db_oci_get_trans_error(conn);
  // When the error handle holds no Oracle error, the caller's code is recorded instead, so the
  // record does not show zero for a failed switch.
  if (v.code == 0) v.code = code;
  dberr(conn, v);
}

}  // namespace

extern "C" int DB_connection_switch_to_proxy_session(DB_ConnectionRecord *conn,
                                                     const SE_WCHAR *proxy_user,
                                                     const SE_WCHAR *proxy_password,
                                                     int32_t role_count, const SE_WCHAR **roles,
                                                     const SE_WCHAR *dn) {
  if (!conn) return SE_INVALID_POINTER;
  int code = db_connect_proxy_session(conn, proxy_user, proxy_password, role_count, roles, dn);
  // This status goes back to the host unchanged, with nothing logged or recorded.
  if (code == 0 || code == SE_CONNECT_STRING_TOO_LONG) return code;
  // ORA-01005 (no password given) and ORA-01017 (invalid user name or password) are credential
  // errors: recorded, but not logged here.
  if (code == 1005 || code == 1017) {
    S_record(conn, code);
    return SE_INVALID_USER;
  }
  SES_print_qelerr(S_log(conn), 0, "db_connect_proxy_session OCI error: %d\n", code);
  S_record(conn, code);
  // Host statuses arrive here too, so running out of memory, for example, is returned as
  // SE_DB_IO_ERROR.
  return S_is_proxy_refusal(code) ? SE_PROXY_REFUSED : SE_DB_IO_ERROR;
}

extern "C" int DB_connection_restore_primary_session(DB_ConnectionRecord *conn) {
  if (!conn) return SE_INVALID_POINTER;
  int code = db_restore_primary_session(conn);
  if (code == 0) return SE_SUCCESS;
  // Every failure gets the same status here, even a connection without a primary session; the log
  // line and the record carry the detail.
  SES_print_qelerr(S_log(conn), 0, "db_restore_primary_session OCI error: %d\n", code);
  S_record(conn, code);
  return SE_DB_IO_ERROR;
}

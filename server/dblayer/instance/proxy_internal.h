/* proxy_internal.h -- the proxy-session modules' shared steps (C++ only):
 * a request as the session record will keep it, finding a matching record,
 * making, beginning and discarding one. The operations themselves are in
 * db_instance.h; finding a proxy by its connection id is the floor's
 * (access_internal.h).
 */
#ifndef PROXY_INTERNAL_H
#define PROXY_INTERNAL_H

#include <string>
#include <vector>

#include "db_access.h"
#include "qel_status.h"

/* How a proxy names its user (the OCI attribute that carries the name). */
#define DB_PROXY_FORM_USER OCI_ATTR_USERNAME
#define DB_PROXY_FORM_DN OCI_ATTR_DISTINGUISHED_NAME

/* One request of db_connect_proxy_session; the password is wiped when the
 * request goes. */
struct ProxyRequest {
  int32_t form = 0;
  std::u16string user; /* form 22: as the session record keeps it */
  std::u16string dn;   /* form 300 */
  std::u16string password;
  std::vector<std::u16string> roles;
  ~ProxyRequest();
};

/* Fills req from the host's arguments: 0; -9 for a user name or password
 * that does not fit the record (or a quoted name over 29 characters); -66
 * for a role name over 32 characters. */
int S_proxy_build_request(const SE_WCHAR *user, const SE_WCHAR *password, int32_t nroles,
                          const SE_WCHAR **roles, const SE_WCHAR *dn, ProxyRequest *req);

/* The first proxy record of the chain for the same user (or name), form and
 * roles in the same order, or null. */
DB_OCI_SESSION_Record *S_proxy_find(DB_ConnectionRecord *conn, const ProxyRequest &req);

/* True when the record's password is the request's (compared in full,
 * whatever the first difference). */
bool S_proxy_same_password(const DB_OCI_SESSION_Record *rec, const ProxyRequest &req);

/* A zeroed record sharing the primary's handles, filled from req and
 * linked at the end of the chain; null when memory runs out. */
DB_OCI_SESSION_Record *S_proxy_new_record(DB_ConnectionRecord *conn, const ProxyRequest &req);

/* Ends the record's session when end_session is set, frees its session
 * handle, roles and names, unlinks it and frees it. */
void S_proxy_discard(DB_ConnectionRecord *conn, DB_OCI_SESSION_Record *rec, bool end_session);

/* Begins a proxy session on a new session handle with info's credentials:
 * 0 with *out set, or the Oracle error number (-12 when no handle) with
 * nothing left allocated. */
int S_proxy_begin(DB_ConnectionRecord *conn, const DB_OCI_CONNECTION_INFO &info, OCISession **out);

/* The Oracle error number of a failed OCI call on the connection's error
 * handle (-51 when it cannot be read). */
int S_proxy_error_code(DB_ConnectionRecord *conn, sword rc);

#endif /* PROXY_INTERNAL_H */

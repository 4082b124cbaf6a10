// Log-on of a connection's primary OCI session: the UTF-16 environment and
// handles (created under the process's environment mutex), the server
// attachment, the session begin with its credential kinds, password change
// and password-expiry warning. Credential parsing is logon_parse.cpp;
// disconnect is disconnect.cpp. Passwords are never written to a log.
#include <cstdlib>
#include <new>

#include "access_internal.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "logon_parse.h"
#include "qel_env.h"
#include "qel_printf.h"
#include "qel_string.h"

// Opens the primary OCI session of a connection record. db_connect turns exceptions into error
// vectors around S_connect, which creates the environment and handles, parses the credentials,
// attaches the server, begins the session and then stores the log-on data in the record. Each step
// uses handles made by the earlier ones, and OCI errors are read through the record's error
// handle, so a failing step in S_connect reads its error first and frees the handles last. A
// password that expires soon still counts as logged on, although the returned code is not 0.
SE_MUTEX OCIEnv_mutex = nullptr;

namespace {

// OCI takes text lengths in bytes even for UTF-16, so a name of 5 units gives 10.
ub4 S_bytes(const std::u16string &s) { return static_cast<ub4>(s.size() * sizeof(char16_t)); }

const OraText *S_text(const std::u16string &s) {
  return reinterpret_cast<const OraText *>(s.c_str());
}

// The error of a session step, read from the record's error handle.
ErrorVector S_step_error(DB_OCI_SESSION_Record *rec, sword oci_rc) {
  // The error reader works on a statement descriptor, so a temporary one carries the session's
  // error handle and return code. An invalid handle that comes back as the general SE_DB_IO_ERROR
  // gets its own OCI code instead.
  DB_SDA_DEF probe{};
  probe.errhp = rec->errhp;
  probe.ora_status = oci_rc;
  ErrorVector v = db_sda_oci_error(&probe);
  if (v.code == SE_DB_IO_ERROR && oci_rc == OCI_INVALID_HANDLE) v.code = OCI_INVALID_HANDLE;
  return v;
}

// Drops the pool pointers without freeing them, so buffers from an earlier use of the record must
// be released before it is connected again.
void S_clear_string_pools(DB_ConnectionRecord *conn) {
  conn->wstr_pool_count = conn->astr_pool_count = 0;
  conn->wstr_pool_sizes = conn->astr_pool_sizes = nullptr;
  conn->wstr_pool_buffers = nullptr;
  conn->astr_pool_buffers = nullptr;
}

// With a null mutex nothing is locked. A failed lock returns before an environment exists. A
// failed unlock is reported only when creation succeeded; *env is set by then, so the caller must
// free it on that error too.
sword S_create_environment(ub4 mode, OCIEnv **env) {
  if (OCIEnv_mutex) {
    int rc = SES_Mutex_Lock(OCIEnv_mutex);
    if (rc != SE_SUCCESS) return rc;
  }
  sword rc = OCIEnvNlsCreate(env, mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr, OCI_UTF16ID,
                             OCI_UTF16ID);
  if (OCIEnv_mutex) {
    int urc = SES_Mutex_UnLock(OCIEnv_mutex);
    if (rc == OCI_SUCCESS && urc != SE_SUCCESS) return urc;
  }
  return rc;
}

// The environment comes first because the other handles are allocated from it. On failure the
// handles already made stay in the record for S_connect to free.
sword S_initialize_handles(ub4 mode, DB_OCI_SESSION_Record *rec) {
  sword rc = S_create_environment(mode, &rec->envhp);
  if (rc != OCI_SUCCESS) return rc;
  struct {
    void **handle;
    ub4 type;
  } const order[] = {{reinterpret_cast<void **>(&rec->errhp), OCI_HTYPE_ERROR},
                     {reinterpret_cast<void **>(&rec->srvhp), OCI_HTYPE_SERVER},
                     {reinterpret_cast<void **>(&rec->svchp), OCI_HTYPE_SVCCTX},
                     {reinterpret_cast<void **>(&rec->sesshp), OCI_HTYPE_SESSION}};
  for (const auto &h : order) {
    rc = OCIHandleAlloc(rec->envhp, h.handle, h.type, 0, nullptr);
    if (rc != OCI_SUCCESS) return rc;
  }
  return OCI_SUCCESS;
}

// Attaching binds only the server handle; the service context must then be pointed at it before a
// session can begin there.
sword S_attach_server(DB_OCI_SESSION_Record *rec, const std::u16string &cs) {
  sword rc = OCIServerAttach(rec->srvhp, rec->errhp, S_text(cs), static_cast<sb4>(S_bytes(cs)),
                             OCI_DEFAULT);
  if (rc != OCI_SUCCESS) return rc;
  return OCIAttrSet(rec->svchp, OCI_HTYPE_SVCCTX, rec->srvhp, 0, OCI_ATTR_SERVER, rec->errhp);
}

// Must run before OCISessionBegin, which reads both attributes from the session handle. The casts
// only satisfy OCIAttrSet's non-const parameter.
sword S_set_credentials(DB_OCI_SESSION_Record *rec, const std::u16string &user,
                        const std::u16string &password) {
  sword rc = OCIAttrSet(rec->sesshp, OCI_HTYPE_SESSION, const_cast<char16_t *>(user.c_str()),
                        S_bytes(user), OCI_ATTR_USERNAME, rec->errhp);
  if (rc != OCI_SUCCESS) return rc;
  return OCIAttrSet(rec->sesshp, OCI_HTYPE_SESSION, const_cast<char16_t *>(password.c_str()),
                    S_bytes(password), OCI_ATTR_PASSWORD, rec->errhp);
}

// Days until the password expires, from the text of ORA-28002.
int S_grace_days(const ErrorVector &v) {
  // The 8 skips " within " itself: "will expire within 7 days" gives 7. Without the phrase or a
  // number after it the answer is 1.
  const SE_WCHAR *within = SES_wa_strstr(v.message, " within ");
  int days = 0;
  if (!within || SES_wsscanf(within + 8, "%d", &days) != 1) return 1;
  return days;
}

// A failed session begin is a diagnostic: it goes to the connection's error
// log, never to the host's standard output.
ErrorVector S_begin_failed(DB_ConnectionRecord *conn, sword rc) {
  SES_print_qelerr(db_conn_log(conn), 1, "\tOCISessionBegin Error (%d)\n", rc);
  return S_step_error(&conn->primary_session, rc);
}

// Begins the primary session; a password change first when one is asked.
ErrorVector S_connect_session(DB_ConnectionRecord *conn, const std::u16string &user,
                              const DB_LogonCredentials &cred) {
  DB_OCI_SESSION_Record *rec = &conn->primary_session;
  // An empty name or "/" asks for operating system authentication, but only on a connection that
  // is not threaded; a threaded one goes on with database credentials.
  bool external = !conn->threaded && (user.empty() || user == u"/");
  rec->connection_info.cred_kind = external ? DB_CRED_EXT : DB_CRED_RDBMS;
  sword rc = OCIAttrSet(rec->svchp, OCI_HTYPE_SVCCTX, rec->sesshp, 0, OCI_ATTR_SESSION, rec->errhp);
  if (rc != OCI_SUCCESS) return S_step_error(rec, rc);
  if (!cred.new_password.empty()) {
    rc = OCIPasswordChange(rec->svchp, rec->errhp, S_text(user), S_bytes(user),
                           S_text(cred.password), S_bytes(cred.password), S_text(cred.new_password),
                           S_bytes(cred.new_password), OCI_DEFAULT);
    if (rc != OCI_SUCCESS) return S_begin_failed(conn, rc);
  }
  // After a successful change the old password no longer works, so the session has to begin with
  // the new one.
  const std::u16string &pw = cred.new_password.empty() ? cred.password : cred.new_password;
  if (!external && (rc = S_set_credentials(rec, user, pw)) != OCI_SUCCESS)
    return S_step_error(rec, rc);
  rc = OCISessionBegin(rec->svchp, rec->errhp, rec->sesshp, rec->connection_info.cred_kind,
                       rec->session_mode);
  if (rc == OCI_SUCCESS) return db_error_vector(0, "");
  // OCI reports an expiring password as success with information, not OCI_SUCCESS, so that case
  // passes through here although the session is open. The grace days are recorded only when no
  // password change was asked.
  ErrorVector v = S_begin_failed(conn, rc);
  if (v.code == DB_ORA_PASSWORD_EXPIRES_SOON && cred.new_password.empty())
    conn->password_grace_days = S_grace_days(v);
  return v;
}

// Runs only once the session is open. User and password are stored for database credentials alone,
// and the password is the one now in force. The id values of -1 and the zero counts mark a session
// with no proxy in use.
void S_keep_logon(DB_ConnectionRecord *conn, const std::u16string &user,
                  const DB_LogonCredentials &cred) {
  DB_OCI_SESSION_Record *rec = &conn->primary_session;
  DB_OCI_CONNECTION_INFO *info = &rec->connection_info;
  db_wcopy(info->attach, DB_LOGON_ATTACH_UNITS, cred.attach.c_str());
  if (info->cred_kind == DB_CRED_RDBMS) {
    db_wcopy(info->user, DB_LOGON_USER_UNITS, user.c_str());
    const std::u16string &pw = cred.new_password.empty() ? cred.password : cred.new_password;
    db_wcopy(info->password, DB_LOGON_PASSWORD_UNITS, pw.c_str());
  }
  info->nroles = 0;
  rec->qel_id = -1;
  conn->proxy_used = 0;
  conn->proxy_sessions_created = 0;
  conn->active_proxy_id = -1;
}

// The order matters: the session ends while the server is still attached, and both calls need
// handles that are freed last.
void S_end_logon(DB_OCI_SESSION_Record *rec, bool session_begun) {
  if (session_begun) OCISessionEnd(rec->svchp, rec->errhp, rec->sesshp, OCI_DEFAULT);
  if (session_begun) OCIServerDetach(rec->srvhp, rec->errhp, OCI_DEFAULT);
  S_free_handles(rec);
}

// Uses >= because the record's fixed buffers need one unit for the terminator.
bool S_too_long(const std::u16string &user, const DB_LogonCredentials &cred) {
  return user.size() >= DB_LOGON_USER_UNITS || cred.password.size() >= DB_LOGON_PASSWORD_UNITS ||
         cred.new_password.size() >= DB_LOGON_PASSWORD_UNITS;
}

// Returns code 0, or DB_ORA_PASSWORD_EXPIRES_SOON with the session open; on any other code the
// handles are freed and null.
ErrorVector S_connect(DB_ConnectionRecord *conn, const std::u16string &user,
                      const SE_WCHAR *credentials) {
  DB_OCI_SESSION_Record *rec = &conn->primary_session;
  S_clear_string_pools(conn);
  rec->env_mode = OCI_THREADED | OCI_OBJECT;
  rec->session_mode = OCI_DEFAULT;
  sword rc = S_initialize_handles(rec->env_mode, rec);
  if (rc != OCI_SUCCESS) {
    S_free_handles(rec);
    return db_error_vector(rc, "");
  }
  // Its destructor wipes both passwords on every way out, exceptions included.
  DB_LogonCredentials cred;
  int prc = db_logon_parse(credentials, SES_getenv("TWO_TASK"), &cred);
  if (prc != SE_SUCCESS || S_too_long(user, cred)) {
    S_free_handles(rec);
    if (prc != SE_SUCCESS) return db_error_vector(prc, "");
    // An overlong name or password gets the same answer as a wrong one, without contacting the
    // server.
    return db_error_vector(DB_ORA_INVALID_LOGON,
                           "ORA-01017: invalid username/password; logon denied");
  }
  rec->session_mode = cred.session_mode;
  if ((rc = S_attach_server(rec, cred.attach)) != OCI_SUCCESS) {
    // The error must be read before the handles go, since it comes from the error handle.
    ErrorVector v = S_step_error(rec, rc);
    S_free_handles(rec);
    return v;
  }
  ErrorVector v = S_connect_session(conn, user, cred);
  if (v.code != 0 && v.code != DB_ORA_PASSWORD_EXPIRES_SOON) {
    OCIServerDetach(rec->srvhp, rec->errhp, OCI_DEFAULT);
    S_free_handles(rec);
    return v;
  }
  S_keep_logon(conn, user, cred);
  conn->xmldb_table_cache =
      static_cast<DB_XmldbTableCache *>(calloc(1, sizeof(DB_XmldbTableCache)));
  // The session is already open at this point, so it has to be ended and detached, not just freed.
  if (!conn->xmldb_table_cache) {
    S_end_logon(rec, true);
    return db_error_vector(SE_OUT_OF_MEMORY, "");
  }
  return v;
}

}  // namespace

// Children go before the environment that owns them, and the error handle outlives the other
// three. Freed fields become null, so a second call does nothing.
void S_free_handles(DB_OCI_SESSION_Record *rec) {
  struct {
    void **handle;
    ub4 type;
  } const order[] = {{reinterpret_cast<void **>(&rec->sesshp), OCI_HTYPE_SESSION},
                     {reinterpret_cast<void **>(&rec->srvhp), OCI_HTYPE_SERVER},
                     {reinterpret_cast<void **>(&rec->svchp), OCI_HTYPE_SVCCTX},
                     {reinterpret_cast<void **>(&rec->errhp), OCI_HTYPE_ERROR},
                     {reinterpret_cast<void **>(&rec->envhp), OCI_HTYPE_ENV}};
  for (const auto &h : order) {
    if (*h.handle) OCIHandleFree(*h.handle, h.type);
    *h.handle = nullptr;
  }
}

// The handle fields must be null or valid on entry, because running out of memory, even while the
// user name is copied, frees each one that is not null. A null user is treated as an empty name.
extern "C" ErrorVector db_connect(DB_ConnectionRecord *conn, const SE_WCHAR *user,
                                  const SE_WCHAR *credentials) try {
  if (!conn) return db_error_vector(SE_INVALID_POINTER, "");
  try {
    return S_connect(conn, user ? std::u16string(user) : std::u16string(), credentials);
  } catch (const std::bad_alloc &) {
    S_free_handles(&conn->primary_session);
    return db_error_vector(SE_OUT_OF_MEMORY, "");
  }
} catch (...) {
  return db_entry_failed_vector(__func__);
}

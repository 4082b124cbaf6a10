// Proxy session records: a host request as the record keeps it, matching a
// request against the records of the chain, making and discarding a record,
// and beginning a proxy session on a session handle of its own.
// Names are matched as Oracle tells users apart: a quoted name exactly, any
// other without regard to case.
// Not here: activating and restoring sessions (proxy_connect.cpp), finding
// a record by its connection id (access/proxy_session.cpp), ending the
// records at disconnect (access/disconnect.cpp).
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_ora_errors.h"
#include "proxy_internal.h"
#include "qel_convert.h"
#include "qel_string.h"

namespace {

// Counted before the quotes are added, so the longest name that gets quoted here goes out as 31
// characters.
constexpr size_t kMaxQuotedNameChars = 29;
const char16_t kClientIdentifier[] = u"WokadProxy";

std::u16string S_text(const SE_WCHAR *s) { return s ? std::u16string(s) : std::u16string(); }

bool S_has_backslash(const std::u16string &s) { return s.find(u'\\') != std::u16string::npos; }

// A name with a backslash that needs quotes goes to the server quoted.
int S_user_name(const SE_WCHAR *given, std::u16string *out) {
  std::u16string name = S_text(given);
  // Quotes are added only to a name that has a backslash and that db_username_needs_quotes picks
  // out; a name that arrives quoted, or has no backslash, is kept as given. A four-character name
  // A\bc thus becomes the six-character "A\bc".
  if (!name.empty() && name[0] != u'"' && S_has_backslash(name) &&
      db_username_needs_quotes(name.c_str())) {
    if (name.size() > kMaxQuotedNameChars) return SE_INVALID_USER;
    name = u"\"" + name + u"\"";
  }
  // Applies to names in either form. The record's field must also hold the terminator, hence >=
  // rather than >.
  if (name.size() >= DB_LOGON_USER_UNITS) return SE_INVALID_USER;
  *out = name;
  return SE_SUCCESS;
}

bool S_same_name(const SE_WCHAR *a, const std::u16string &b) {
  // A quote on either side forces an exact comparison with the quotes included: "Scott" in quotes
  // does not match a bare SCOTT, while bare scott and SCOTT match.
  if (a[0] == u'"' || (!b.empty() && b[0] == u'"')) return b == a;
  return SES_wstrcasecmp(a, b.c_str()) == 0;
}

bool S_same_roles(const DB_OCI_CONNECTION_INFO &info, const ProxyRequest &req) {
  // Equal counts are what make indexing req.roles by info.nroles valid below. The comparison goes
  // position by position, so the same roles in another order do not match.
  if (info.nroles != static_cast<int32_t>(req.roles.size())) return false;
  for (int32_t i = 0; i < info.nroles; i++)
    if (!S_same_name(info.roles[i], req.roles[i])) return false;
  return true;
}

bool S_matches(const DB_OCI_SESSION_Record *rec, const ProxyRequest &req) {
  const DB_OCI_CONNECTION_INFO &info = rec->connection_info;
  // The search starts at the primary session, so records of another credential kind have to be
  // ruled out here. Two requests with neither user nor distinguished name share form 0 and are
  // told apart by their roles alone.
  if (info.cred_kind != DB_CRED_PROXY || info.proxy_form != req.form) return false;
  if (req.form == DB_PROXY_FORM_USER && !S_same_name(info.user, req.user)) return false;
  if (req.form == DB_PROXY_FORM_DN &&
      (!info.dn_w || SES_wstrcasecmp(info.dn_w, req.dn.c_str()) != 0))
    return false;
  return S_same_roles(info, req);
}

void S_free_names(DB_OCI_CONNECTION_INFO *info) {
  // Also has to cope with a record whose copying stopped half way: role slots not yet filled are
  // null from calloc, and free ignores null.
  for (int32_t i = 0; info->roles && i < info->nroles; i++) free(info->roles[i]);
  free(info->roles);
  free(info->dn_w);
  free(info->dn);
  info->roles = nullptr;
  info->dn_w = nullptr;
  info->dn = nullptr;
  // Written through volatile so that the stores are not dropped as dead just before the record's
  // memory is freed.
  volatile SE_WCHAR *pw = info->password;
  for (int i = 0; i < DB_LOGON_PASSWORD_UNITS; i++) pw[i] = 0;
}

// Roles and distinguished name copies; false when memory runs out.
bool S_copy_names(DB_OCI_CONNECTION_INFO *info, const ProxyRequest &req) {
  if (!req.roles.empty()) {
    info->roles = static_cast<SE_WCHAR **>(calloc(req.roles.size(), sizeof(SE_WCHAR *)));
    if (!info->roles) return false;
    // Set before the names are copied, so that S_free_names reaches the ones already made. If the
    // third of three allocations fails, slots 0 and 1 are freed and slot 2 is null.
    info->nroles = static_cast<int32_t>(req.roles.size());
    for (size_t i = 0; i < req.roles.size(); i++) {
      info->roles[i] = static_cast<SE_WCHAR *>(calloc(DB_ROLE_NAME_UNITS, sizeof(SE_WCHAR)));
      if (!info->roles[i]) return false;
      db_wcopy(info->roles[i], DB_ROLE_NAME_UNITS, req.roles[i].c_str());
    }
  }
  if (req.form != DB_PROXY_FORM_DN) return true;
  info->dn_w = SES_wstrdup(req.dn.c_str());
  // Three bytes per UTF-16 unit cover the worst case of UTF-8, since a surrogate pair needs four
  // bytes for two units. A name of 10 units gets 31 bytes, terminator included.
  info->dn = static_cast<char *>(malloc(req.dn.size() * 3 + 1));
  // A failed conversion returns false just like a failed allocation; whatever was allocated stays
  // in info for the caller to free.
  return info->dn_w && info->dn && SES_ACharsFromWChars(info->dn, req.dn.c_str(), -1) >= 0;
}

void S_link_last(DB_ConnectionRecord *conn, DB_OCI_SESSION_Record *rec) {
  // The primary session is embedded in the connection, so the chain has a head even without
  // proxies. Appending keeps the records in order of creation, the order S_proxy_find searches.
  DB_OCI_SESSION_Record *last = &conn->primary_session;
  while (last->next) last = last->next;
  last->next = rec;
}

sword S_set_text(DB_ConnectionRecord *conn, OCISession *ses, const void *text, size_t bytes,
                 ub4 attr) {
  return OCIAttrSet(ses, OCI_HTYPE_SESSION, const_cast<void *>(text), static_cast<ub4>(bytes), attr,
                    conn->primary_session.errhp);
}

// The attributes of a proxy session handle, in the order OCI is told them.
sword S_set_proxy_attributes(DB_ConnectionRecord *conn, const DB_OCI_CONNECTION_INFO &info,
                             OCISession *ses) {
  sword rc = OCI_SUCCESS;
  // Lengths are in bytes without the terminator: a five-character user name is passed as 10. User
  // and password go as two-byte units, the distinguished name as narrow characters.
  if (info.proxy_form == DB_PROXY_FORM_USER)
    rc = S_set_text(conn, ses, info.user, db_wlen(info.user) * 2, OCI_ATTR_USERNAME);
  // An empty password is left unset instead of being sent as a zero-length one.
  if (rc == OCI_SUCCESS && info.password[0])
    rc = S_set_text(conn, ses, info.password, db_wlen(info.password) * 2, OCI_ATTR_PASSWORD);
  if (rc == OCI_SUCCESS && info.proxy_form == DB_PROXY_FORM_DN)
    rc = S_set_text(conn, ses, info.dn, strlen(info.dn), OCI_ATTR_DISTINGUISHED_NAME);
  // The proxy session is begun on the strength of the primary one, so the primary session handle
  // must exist by now; S_connect_proxy checks that first.
  if (rc == OCI_SUCCESS)
    rc = OCIAttrSet(ses, OCI_HTYPE_SESSION, conn->primary_session.sesshp, 0,
                    OCI_ATTR_PROXY_CREDENTIALS, conn->primary_session.errhp);
  // The array's size includes the two-byte terminator, which is taken off: 22 bytes less 2 leaves
  // 20 for the ten characters.
  if (rc == OCI_SUCCESS)
    rc = S_set_text(conn, ses, kClientIdentifier, (sizeof kClientIdentifier) - 2,
                    OCI_ATTR_CLIENT_IDENTIFIER);
  // Here the size argument is the number of roles, not a byte count, and the value is the array of
  // pointers itself.
  if (rc == OCI_SUCCESS && info.nroles > 0)
    rc = OCIAttrSet(ses, OCI_HTYPE_SESSION, info.roles, static_cast<ub4>(info.nroles),
                    OCI_ATTR_INITIAL_CLIENT_ROLES, conn->primary_session.errhp);
  return rc;
}

}  // namespace

ProxyRequest::~ProxyRequest() {
  volatile char16_t *p = password.data();
  for (size_t i = 0; i < password.size(); i++) p[i] = 0;
}

int S_proxy_build_request(const SE_WCHAR *user, const SE_WCHAR *password, int32_t nroles,
                          const SE_WCHAR **roles, const SE_WCHAR *dn, ProxyRequest *req) {
  // A user name wins when both are given, and dn is then ignored. Null and empty arguments count
  // alike as absent.
  req->form = user && user[0] ? DB_PROXY_FORM_USER : dn && dn[0] ? DB_PROXY_FORM_DN : 0;
  if (req->form == DB_PROXY_FORM_USER) {
    int rc = S_user_name(user, &req->user);
    if (rc != SE_SUCCESS) return rc;
  }
  if (req->form == DB_PROXY_FORM_DN) req->dn = dn;
  req->password = S_text(password);
  if (req->password.size() >= DB_LOGON_PASSWORD_UNITS) return SE_INVALID_USER;
  // A null roles array or a count of zero or less gives no roles, and a null entry becomes an
  // empty name. On an error return req stays partly filled and must not be used.
  for (int32_t i = 0; roles && i < nroles; i++) {
    req->roles.push_back(S_text(roles[i]));
    if (req->roles.back().size() >= DB_ROLE_NAME_UNITS) return SE_INVALID_PARAM_VALUE;
  }
  return SE_SUCCESS;
}

DB_OCI_SESSION_Record *S_proxy_find(DB_ConnectionRecord *conn, const ProxyRequest &req) {
  for (DB_OCI_SESSION_Record *r = &conn->primary_session; r; r = r->next)
    if (S_matches(r, req)) return r;
  return nullptr;
}

bool S_proxy_same_password(const DB_OCI_SESSION_Record *rec, const ProxyRequest &req) {
  // The comparison covers the whole array, past the terminator, so the tail must be zero and not
  // leftover stack contents.
  SE_WCHAR given[DB_LOGON_PASSWORD_UNITS] = {};
  db_wcopy(given, DB_LOGON_PASSWORD_UNITS, req.password.c_str());
  unsigned diff = 0;
  const SE_WCHAR *kept = rec->connection_info.password;
  // Differences accumulate by OR: once a unit differs, later equal units cannot clear diff, and
  // the loop does the same work wherever the mismatch lies.
  for (int i = 0; i < DB_LOGON_PASSWORD_UNITS; i++) diff |= given[i] ^ kept[i];
  volatile SE_WCHAR *wipe = given;
  for (int i = 0; i < DB_LOGON_PASSWORD_UNITS; i++) wipe[i] = 0;
  return diff == 0;
}

DB_OCI_SESSION_Record *S_proxy_new_record(DB_ConnectionRecord *conn, const ProxyRequest &req) {
  // Zeroing matters: S_free_names relies on null name pointers, S_link_last on a null next, and
  // S_proxy_discard on a null sesshp until a session has begun.
  auto *rec = static_cast<DB_OCI_SESSION_Record *>(calloc(1, sizeof(DB_OCI_SESSION_Record)));
  if (!rec) return nullptr;
  const DB_OCI_SESSION_Record &prim = conn->primary_session;
  // These handles are borrowed from the primary session. Only sesshp will belong to the record, so
  // it is the one handle S_proxy_discard frees.
  rec->envhp = prim.envhp;
  rec->svchp = prim.svchp;
  rec->errhp = prim.errhp;
  rec->srvhp = prim.srvhp;
  rec->env_mode = OCI_THREADED | OCI_OBJECT;
  DB_OCI_CONNECTION_INFO &info = rec->connection_info;
  info.cred_kind = DB_CRED_PROXY;
  info.proxy_form = req.form;
  db_wcopy(info.user, DB_LOGON_USER_UNITS, req.user.c_str());
  db_wcopy(info.password, DB_LOGON_PASSWORD_UNITS, req.password.c_str());
  // Linked only after the copies succeed, so a failure here leaves the chain untouched.
  if (!S_copy_names(&info, req)) {
    S_free_names(&info);
    free(rec);
    return nullptr;
  }
  S_link_last(conn, rec);
  return rec;
}

void S_proxy_discard(DB_ConnectionRecord *conn, DB_OCI_SESSION_Record *rec, bool end_session) {
  // Null when S_proxy_begin failed, since it frees its own handle. A session that did begin must
  // be ended before its handle is freed.
  if (rec->sesshp) {
    if (end_session) OCISessionEnd(rec->svchp, rec->errhp, rec->sesshp, OCI_DEFAULT);
    OCIHandleFree(rec->sesshp, OCI_HTYPE_SESSION);
  }
  S_free_names(&rec->connection_info);
  // Walking the links rather than the records lets the first proxy be removed like any other. The
  // embedded primary is never a candidate for removal.
  for (DB_OCI_SESSION_Record **link = &conn->primary_session.next; *link; link = &(*link)->next) {
    if (*link == rec) {
      *link = rec->next;
      break;
    }
  }
  free(rec);
}

int S_proxy_error_code(DB_ConnectionRecord *conn, sword rc) {
  // db_sda_oci_error takes its error handle and status from a statement descriptor, so a temporary
  // one carries them.
  DB_SDA_DEF probe{};
  probe.errhp = conn->primary_session.errhp;
  probe.ora_status = rc;
  return db_sda_oci_error(&probe).code;
}

int S_proxy_begin(DB_ConnectionRecord *conn, const DB_OCI_CONNECTION_INFO &info, OCISession **out) {
  DB_OCI_SESSION_Record &prim = conn->primary_session;
  OCISession *ses = nullptr;
  if (OCIHandleAlloc(prim.envhp, reinterpret_cast<void **>(&ses), OCI_HTYPE_SESSION, 0, nullptr) !=
      OCI_SUCCESS)
    return SE_OUT_OF_MEMORY;
  // A failed attribute skips the session begin and shares its error path, including the log line
  // that names OCISessionBegin.
  sword rc = S_set_proxy_attributes(conn, info, ses);
  if (rc == OCI_SUCCESS)
    rc = OCISessionBegin(prim.svchp, prim.errhp, ses, OCI_CRED_PROXY, OCI_DEFAULT);
  if (rc == OCI_SUCCESS) {
    *out = ses;
    return SE_SUCCESS;
  }
  SES_print_qelerr(db_conn_log(conn), 1, "\tOCISessionBegin by proxy Error (%d)\n", rc);
  // Read before any further OCI call on the same error handle, which could replace the error.
  int code = S_proxy_error_code(conn, rc);
  // ORA-28181 leaves the session begun without its roles.
  if (code == DB_ORA_PROXY_ROLES_FAILED) OCISessionEnd(prim.svchp, prim.errhp, ses, OCI_DEFAULT);
  OCIHandleFree(ses, OCI_HTYPE_SESSION);
  return code;
}

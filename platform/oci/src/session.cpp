// Server attachment, user sessions, log-on and log-off, password change,
// break/reset/ping, the release texts, and oci_fault.h's look into a
// session's server state. An Oracle user U of database D logs
// on as the server role "D.U"; the server checks the password. AS SYSDBA
// sessions then act as "D.SYS". A session opens a second server session of
// the same user for its autonomous blocks on first use (autonomous_conn).
// Not here: transactions (trans.cpp), statements (stmt.cpp).
#include <algorithm>
#include <cstring>

#include "handles.h"
#include "oci_fault.h"
#include "services.h"
#include "session.h"
#include "text.h"
#include "version.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

// Oracle user name as the client gave it -> the name Oracle stores:
// upper-cased unless quoted.
std::string oracle_user_name(const std::string &given) {
  std::string s = given;
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return upper_utf8(s);
}

std::string quote_ident(PGconn *pg, const std::string &name) {
  char *q = PQescapeIdentifier(pg, name.c_str(), name.size());
  if (!q) return "\"\"";
  std::string r = q;
  PQfreemem(q);
  return r;
}

// Runs one command alone; the Oracle error and the SQLSTATE on failure.
bool run_one(Conn &c, const std::string &sql, const ParamRow *params, OraError *err,
             std::string *sqlstate = nullptr) {
  std::vector<Cmd> cmds;
  cmds.push_back(Cmd::sql(sql, params));
  std::vector<PgResult> res;
  bool ok = c.run(cmds, res, err, nullptr);
  if (!ok && sqlstate && res[0]) {
    const char *st = PQresultErrorField(res[0].get(), PG_DIAG_SQLSTATE);
    *sqlstate = st ? st : "";
  }
  return ok;
}

// The names the server resolves that Oracle has not, for the translator's
// check of the names statements give (ServerNames, translate.h): asked of
// the first session of the process. A catalogue without the function
// leaves the translator its own rules.
void learn_server_names(Conn &c) {
  if (server_names_known()) return;
  std::vector<Cmd> cmds;
  cmds.push_back(Cmd::sql("SELECT kind, name FROM oci_sys.server_names()", nullptr));
  std::vector<PgResult> res;
  OraError err;
  if (!c.run(cmds, res, &err, nullptr) || !res[0]) return;
  const PGresult *r = res[0].get();
  auto names = std::make_shared<ServerNames>();
  for (int row = 0; row < PQntuples(r); ++row) {
    const char kind = PQgetvalue(r, row, 0)[0];
    std::unordered_set<std::string> &set = kind == 'n'   ? names->schemas
                                           : kind == 'f' ? names->routines
                                           : kind == 'r' ? names->relations
                                                         : names->owned;
    set.emplace(PQgetvalue(r, row, 1), size_t(PQgetlength(r, row, 1)));
  }
  set_server_names(std::move(names));
}

// Session set-up after log-on: SYSDBA role, then the catalogue's session_init
// (search path, session settings), or the search path alone when the
// catalogue lacks the function; then the settings are pinned (Conn::
// pin_settings).
bool init_session(Conn &c, const std::string &dbname, const std::string &user, bool sysdba,
                  OraError *err) {
  if (sysdba) {
    std::string st;
    if (!run_one(c, "SET ROLE " + quote_ident(c.pg(), dbname + ".SYS"), nullptr, err, &st)) {
      if (!c.lost()) *err = ora_error(ORA_INSUFFICIENT_PRIVILEGES);
      return false;
    }
  }
  std::string st;
  if (!run_one(c, "SELECT oci_sys.session_init()", nullptr, err, &st)) {
    if (c.lost() || (st != "42883" && st != "3F000")) return false;
    std::string schema = sysdba ? std::string("SYS") : user;
    if (!run_one(c,
                 "SET search_path TO " + quote_ident(c.pg(), schema) + ", \"SYS\", public, oracle",
                 nullptr, err))
      return false;
  }
  learn_server_names(c);
  c.pin_settings();
  return !c.lost();
}

// The account's password state after log-on: the catalogue answers the
// ORA-28002 text during a grace period (an expired password was already
// refused by session_init). False on failure; a catalogue without the
// function counts as "no warning".
bool logon_warning(Conn &c, std::string *warning, OraError *err) {
  std::vector<Cmd> cmds;
  cmds.push_back(Cmd::sql("SELECT oci_sys.logon_status()", nullptr));
  std::vector<PgResult> res;
  if (!c.run(cmds, res, err, nullptr)) {
    if (c.lost() || !res[0]) return false;
    const char *st = PQresultErrorField(res[0].get(), PG_DIAG_SQLSTATE);
    std::string state = st ? st : "";
    return state == "42883" || state == "3F000";
  }
  PGresult *r = res[0].get();
  if (r && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)) *warning = PQgetvalue(r, 0, 0);
  return true;
}

std::vector<std::pair<std::string, std::string>> logon_keywords(const OCIServer &srv,
                                                                const std::string &user,
                                                                const std::string &password) {
  auto kw = srv.conninfo;
  kw.emplace_back("user", srv.dbname + "." + user);
  kw.emplace_back("password", password);
  kw.emplace_back("client_encoding", "UTF8");
  kw.emplace_back("fallback_application_name", "oci");
  kw.emplace_back("options",
                  "-c DateStyle=ISO,YMD -c IntervalStyle=postgres -c extra_float_digits=1 "
                  "-c bytea_output=hex");
  return kw;
}

// Client text argument -> UTF-8; false on malformed text.
bool arg_text(OCIEnv *env, const void *p, ub4 len, std::string &out) {
  return client_to_utf8(env ? env->utf16 : true, p, p ? len : 0, out);
}

// Changes the password of the session's user through the catalogue function,
// or with ALTER ROLE and a verifier computed here (never the clear text).
bool change_password(Conn &c, const std::string &role, const std::string &newpw, OraError *err) {
  ParamRow p;
  p.resize(1);
  p.values[0] = newpw;
  p.nulls[0] = 0;
  std::string st;
  if (run_one(c, "SELECT oci_sys.change_password($1)", &p, err, &st)) return true;
  if (c.lost() || (st != "42883" && st != "3F000")) return false;
  char *verifier = PQencryptPasswordConn(c.pg(), newpw.c_str(), role.c_str(), "scram-sha-256");
  if (!verifier) {
    *err = ora_error(ORA_INVALID_LOGON);
    return false;
  }
  char *lit = PQescapeLiteral(c.pg(), verifier, std::strlen(verifier));
  PQfreemem(verifier);
  if (!lit) {
    *err = ora_error(ORA_OUT_OF_MEMORY);
    return false;
  }
  std::string sql = "ALTER ROLE " + quote_ident(c.pg(), role) + " PASSWORD " + lit;
  PQfreemem(lit);
  return run_one(c, sql, nullptr, err);
}

// The roles as a server text-array literal.
std::string text_array(const std::vector<std::string> &items) {
  std::string out = "{";
  for (const std::string &item : items) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (char c : item) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// May the session user (the proxy) act as the client, with these initial
// roles and with or without the client's password? The catalogue answers
// with Oracle's refusal (ORA-28150, 28152, 28183, 01045); a catalogue
// without the check leaves the decision to SET ROLE.
bool authorize_proxy(Conn &c, const OCISession &ses, OraError *err) {
  ParamRow p;
  p.resize(3);
  p.values = {ses.user, text_array(ses.initial_roles), ses.password.empty() ? "false" : "true"};
  p.nulls = {0, 0, 0};
  std::string st;
  if (run_one(c, "SELECT oci_sys.proxy_authorize($1, $2::text[], $3::boolean)", &p, err, &st))
    return true;
  return !c.lost() && (st == "42883" || st == "3F000");
}

// A proxy session: its own server session, logged on as the proxy (the
// session given as OCI_ATTR_PROXY_CREDENTIALS) and then acting as the client
// user through SET ROLE, once the catalogue has authorized the pair (ALTER
// USER client GRANT CONNECT THROUGH proxy). A client password, when given,
// is checked by a log-on as the client. Its own server session gives it its
// own transaction, as an Oracle session has.
sword begin_proxy(OCISvcCtx *svc, OCIServer *srv, OCISession *ses, OCIError *err) {
  OCISession *via = live<OCISession>(ses->proxy_of, OCI_HTYPE_SESSION);
  if (!via || !via->begun) return fail(err, ORA_INVALID_LOGON);
  if (ses->user.empty())
    return ses->distinguished_name.empty()
               ? fail(err, ORA_PROXY_NO_CLIENT_NAME)
               : fail(err, ORA_UNIMPLEMENTED, "proxy by distinguished name");
  OraError oe;
  auto conn = Conn::open(logon_keywords(*srv, via->user, via->password), &oe);
  if (!conn) return fail(err, oe);
  if (!authorize_proxy(*conn, *ses, &oe)) return fail(err, oe);
  if (!ses->password.empty() && !Conn::open(logon_keywords(*srv, ses->user, ses->password), &oe))
    return fail(err, oe);
  std::string st;
  if (!run_one(*conn, "SET ROLE " + quote_ident(conn->pg(), srv->dbname + "." + ses->user), nullptr,
               &oe, &st))
    return fail(err, conn->lost() ? oe : ora_error(ORA_PROXY_NOT_AUTHORIZED));
  if (!init_session(*conn, srv->dbname, ses->user, false, &oe)) return fail(err, oe);
  ses->conn = std::move(conn);
  ses->server = srv;
  ses->begun = true;
  if (!svc->session) svc->session = ses;
  return OCI_SUCCESS;
}

}  // namespace

std::shared_ptr<Conn> session_conn(OCISvcCtx *svc, OCIError *err) {
  OCISession *ses = svc ? live<OCISession>(svc->session, OCI_HTYPE_SESSION) : nullptr;
  if (!ses || !ses->begun || !ses->conn || ses->conn->lost()) {
    fail(err, ORA_NOT_CONNECTED);
    return nullptr;
  }
  return ses->conn;
}

std::shared_ptr<Conn> autonomous_conn(OCISvcCtx *svc, OCIError *err) {
  OCISession *ses = svc ? live<OCISession>(svc->session, OCI_HTYPE_SESSION) : nullptr;
  if (!ses || !ses->begun || !ses->server) {
    fail(err, ORA_NOT_CONNECTED);
    return nullptr;
  }
  if (ses->autonomous && !ses->autonomous->lost()) return ses->autonomous;
  if (ses->proxy_of || ses->password.empty()) {
    fail(err, ORA_UNIMPLEMENTED, "autonomous transaction in a proxy session");
    return nullptr;
  }
  OraError oe;
  auto conn = Conn::open(logon_keywords(*ses->server, ses->user, ses->password), &oe);
  if (!conn ||
      !init_session(*conn, ses->server->dbname, ses->user, (ses->mode & OCI_SYSDBA) != 0, &oe) ||
      !conn->query("SELECT set_config('oci.autonomous', 'on', false)", nullptr, &oe)) {
    fail(err, oe);
    return nullptr;
  }
  conn->autonomous = true;
  ses->autonomous = std::move(conn);
  return ses->autonomous;
}

}  // namespace oci_pg

extern "C" {

sword OCIServerAttach(OCIServer *srvhp, OCIError *errhp, const OraText *dblink, sb4 dblink_len,
                      ub4) {
  OCIServer *srv = live<OCIServer>(srvhp, OCI_HTYPE_SERVER);
  OCIError *err = error_of(errhp);
  if (!srv || !err) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    std::string connect;
    if (dblink_len < 0 || !arg_text(srv->env, dblink, ub4(dblink ? dblink_len : 0), connect))
      return fail(err, ORA_UNRESOLVED_IDENTIFIER);
    Service s;
    std::string why;
    if (!resolve_service(connect, s, &why)) return fail(err, ORA_UNRESOLVED_IDENTIFIER, why);
    srv->service = s.name;
    srv->dbname = s.dbname;
    srv->conninfo = s.keywords;
    srv->attached = true;
    return OCI_SUCCESS;
  });
}

sword OCIServerDetach(OCIServer *srvhp, OCIError *errhp, ub4) {
  OCIServer *srv = live<OCIServer>(srvhp, OCI_HTYPE_SERVER);
  OCIError *err = error_of(errhp);
  if (!srv || !err) return OCI_INVALID_HANDLE;
  clear_error(err);
  srv->conn.reset();  // an uncommitted transaction is rolled back by the server
  srv->attached = false;
  if (OCISession *o = live<OCISession>(srv->owner, OCI_HTYPE_SESSION)) {
    o->conn.reset();
    o->begun = false;
  }
  srv->owner = nullptr;
  return OCI_SUCCESS;
}

sword OCISessionBegin(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt, ub4 mode) {
  OCISvcCtx *svc = live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  OCIError *err = error_of(errhp);
  OCISession *ses = live<OCISession>(usrhp, OCI_HTYPE_SESSION);
  if (!svc || !err || !ses) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    OCIServer *srv = live<OCIServer>(svc->server, OCI_HTYPE_SERVER);
    if (!srv || !srv->attached) return fail(err, ORA_BAD_MEMORY_PARAMETERS);
    if (ses->begun) return fail(err, ORA_ALREADY_AUTHENTICATED);
    if (credt == OCI_CRED_EXT) return fail(err, ORA_INVALID_LOGON);
    if (credt == OCI_CRED_PROXY) {
      sword rc = begin_proxy(svc, srv, ses, err);
      if (rc == OCI_SUCCESS && !ses->client_identifier.empty()) apply_client_identifier(ses);
      return rc;
    }
    if (credt != OCI_CRED_RDBMS) return fail(err, ORA_INVALID_LOGON);
    if (srv->conn) return fail(err, ORA_UNIMPLEMENTED, "several sessions on one server");
    if (ses->user.empty()) return fail(err, ORA_INVALID_LOGON);
    if (ses->password.empty()) return fail(err, ORA_NULL_PASSWORD);
    OraError oe;
    auto conn = Conn::open(logon_keywords(*srv, ses->user, ses->password), &oe);
    if (!conn) return fail(err, oe);
    bool sysdba = (mode & OCI_SYSDBA) != 0;
    if (!init_session(*conn, srv->dbname, ses->user, sysdba, &oe)) return fail(err, oe);
    std::string warning;
    if (!logon_warning(*conn, &warning, &oe)) return fail(err, oe);
    srv->conn = std::move(conn);
    srv->owner = ses;
    ses->conn = srv->conn;
    ses->server = srv;
    ses->begun = true;
    ses->mode = mode;
    if (!svc->session) svc->session = ses;
    if (!ses->client_identifier.empty()) apply_client_identifier(ses);
    if (!ses->action.empty()) apply_action(ses);
    if (apply_app_context(ses, nullptr, err) != OCI_SUCCESS) return OCI_ERROR;
    // A schema set before log-on that the server refuses leaves the log-on
    // schema in place: the session itself is fine.
    if (apply_current_schema(ses, err) != OCI_SUCCESS) clear_error(err);
    if (!warning.empty()) {
      // Logged on, with the expiry warning on the error handle.
      fail(err, ora_from_server("P0001", warning.c_str()));
      return OCI_SUCCESS_WITH_INFO;
    }
    return OCI_SUCCESS;
  });
}

sword OCISessionEnd(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4) {
  OCISvcCtx *svc = live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  OCIError *err = error_of(errhp);
  if (!svc || !err) return OCI_INVALID_HANDLE;
  OCISession *ses = usrhp ? live<OCISession>(usrhp, OCI_HTYPE_SESSION)
                          : live<OCISession>(svc->session, OCI_HTYPE_SESSION);
  if (!ses) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    if (!ses->begun) return fail(err, ORA_SERVICE_NOT_INITIALIZED);
    OCIServer *srv = live<OCIServer>(ses->server, OCI_HTYPE_SERVER);
    sword rc = OCI_SUCCESS;
    std::shared_ptr<Conn> keep = ses->conn;
    auto lock = call_lock(keep.get(), ses);
    if (ses->conn) {
      OraError oe;
      // Ending a session commits its transaction, as OCI documents.
      if (!ses->conn->lost() && !ses->conn->commit(&oe)) rc = fail(err, oe);
    }
    if (srv && srv->owner == ses) {
      srv->conn.reset();
      srv->owner = nullptr;
    }
    ses->conn.reset();
    ses->autonomous.reset();
    ses->begun = false;
    ses->server = nullptr;
    return rc;
  });
}

sword OCILogon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
               ub4 uname_len, const OraText *password, ub4 passwd_len, const OraText *dbname,
               ub4 dbname_len) {
  OCIEnv *env = live<OCIEnv>(envhp, OCI_HTYPE_ENV);
  OCIError *err = error_of(errhp);
  if (!env || !err || !svchp) return OCI_INVALID_HANDLE;
  *svchp = nullptr;
  OCIServer *srv = nullptr;
  OCISession *ses = nullptr;
  OCISvcCtx *svc = nullptr;
  OCIHandleAlloc(env, reinterpret_cast<void **>(&srv), OCI_HTYPE_SERVER, 0, nullptr);
  OCIHandleAlloc(env, reinterpret_cast<void **>(&ses), OCI_HTYPE_SESSION, 0, nullptr);
  OCIHandleAlloc(env, reinterpret_cast<void **>(&svc), OCI_HTYPE_SVCCTX, 0, nullptr);
  sword rc = OCIServerAttach(srv, err, dbname, sb4(dbname_len), OCI_DEFAULT);
  if (rc == OCI_SUCCESS) {
    svc->server = srv;
    OCIAttrSet(ses, OCI_HTYPE_SESSION, const_cast<OraText *>(username), uname_len,
               OCI_ATTR_USERNAME, err);
    OCIAttrSet(ses, OCI_HTYPE_SESSION, const_cast<OraText *>(password), passwd_len,
               OCI_ATTR_PASSWORD, err);
    rc = OCISessionBegin(svc, err, ses, OCI_CRED_RDBMS, OCI_DEFAULT);
  }
  if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO) {
    OCIHandleFree(svc, OCI_HTYPE_SVCCTX);
    OCIHandleFree(ses, OCI_HTYPE_SESSION);
    OCIHandleFree(srv, OCI_HTYPE_SERVER);
    return rc;
  }
  svc->session = ses;
  svc->logon_owned = true;
  *svchp = svc;
  return rc;
}

sword OCILogoff(OCISvcCtx *svchp, OCIError *errhp) {
  OCISvcCtx *svc = live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  OCIError *err = error_of(errhp);
  if (!svc || !err) return OCI_INVALID_HANDLE;
  sword rc = OCI_SUCCESS;
  OCISession *ses = live<OCISession>(svc->session, OCI_HTYPE_SESSION);
  OCIServer *srv = live<OCIServer>(svc->server, OCI_HTYPE_SERVER);
  if (ses && ses->begun) rc = OCISessionEnd(svc, err, ses, OCI_DEFAULT);
  if (srv) OCIServerDetach(srv, err, OCI_DEFAULT);
  if (svc->logon_owned) {
    if (ses) OCIHandleFree(ses, OCI_HTYPE_SESSION);
    if (srv) OCIHandleFree(srv, OCI_HTYPE_SERVER);
    OCIHandleFree(svc, OCI_HTYPE_SVCCTX);
  }
  return rc;
}

sword OCIPasswordChange(OCISvcCtx *svchp, OCIError *errhp, const OraText *user_name, ub4 usernm_len,
                        const OraText *opasswd, ub4 opasswd_len, const OraText *npasswd,
                        ub4 npasswd_len, ub4) {
  OCISvcCtx *svc = live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  OCIError *err = error_of(errhp);
  if (!svc || !err) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    OCIServer *srv = live<OCIServer>(svc->server, OCI_HTYPE_SERVER);
    if (!srv || !srv->attached) return fail(err, ORA_BAD_MEMORY_PARAMETERS);
    std::string user, oldpw, newpw;
    if (!arg_text(svc->env, user_name, usernm_len, user) ||
        !arg_text(svc->env, opasswd, opasswd_len, oldpw) ||
        !arg_text(svc->env, npasswd, npasswd_len, newpw))
      return fail(err, ORA_INVALID_LOGON);
    user = oracle_user_name(user);
    if (newpw.empty() || oldpw.empty()) return fail(err, ORA_NULL_PASSWORD);
    OraError oe;
    const std::string role = srv->dbname + "." + user;
    OCISession *ses = live<OCISession>(svc->session, OCI_HTYPE_SESSION);
    if (ses && ses->begun && ses->conn && ses->user == user && !ses->proxy_of) {
      // The logged-on user: check the old password as Oracle does, then change.
      auto probe = Conn::open(logon_keywords(*srv, user, oldpw), &oe);
      if (!probe) return fail(err, oe);
      if (!change_password(*ses->conn, role, newpw, &oe)) return fail(err, oe);
      ses->password = newpw;
      return OCI_SUCCESS;
    }
    auto conn = Conn::open(logon_keywords(*srv, user, oldpw), &oe);
    if (!conn) return fail(err, oe);
    if (!change_password(*conn, role, newpw, &oe)) return fail(err, oe);
    if (ses && !ses->begun) {
      ses->user = user;
      ses->password = newpw;
    }
    return OCI_SUCCESS;
  });
}

sword OCIBreak(void *hndlp, OCIError *errhp) {
  OCIError *err = error_of(errhp);
  Handle *h = registry_find(hndlp, 0);
  if (!err || !h || (h->type != OCI_HTYPE_SVCCTX && h->type != OCI_HTYPE_SERVER))
    return OCI_INVALID_HANDLE;
  OCIServer *srv = h->type == OCI_HTYPE_SERVER
                       ? static_cast<OCIServer *>(h)
                       : live<OCIServer>(static_cast<OCISvcCtx *>(h)->server, OCI_HTYPE_SERVER);
  // Calls are synchronous: nothing runs while the caller can call us, but a
  // cancel request is harmless and covers a call running on another thread.
  if (srv && srv->conn && !srv->conn->lost()) {
    if (PGcancel *c = PQgetCancel(srv->conn->pg())) {
      char buf[256];
      PQcancel(c, buf, sizeof buf);
      PQfreeCancel(c);
    }
  }
  return OCI_SUCCESS;
}

sword OCIReset(void *hndlp, OCIError *errhp) {
  OCIError *err = error_of(errhp);
  Handle *h = registry_find(hndlp, 0);
  if (!err || !h || (h->type != OCI_HTYPE_SVCCTX && h->type != OCI_HTYPE_SERVER))
    return OCI_INVALID_HANDLE;
  return OCI_SUCCESS;
}

sword OCIPing(OCISvcCtx *svchp, OCIError *errhp, ub4) {
  return session_call(svchp, errhp, [&](Conn &conn, OCIError *err) -> sword {
    std::vector<Cmd> body;
    body.push_back(Cmd::sql("SELECT 1"));
    std::vector<PgResult> out;
    OraError oe;
    if (!conn.execute(std::move(body), Wrap::Guard, false, out, &oe)) return fail(err, oe);
    return OCI_SUCCESS;
  });
}

sword OCIServerVersion(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype) {
  OCIError *err = error_of(errhp);
  Handle *h = registry_find(hndlp, hndltype);
  if (!err || !h || (hndltype != OCI_HTYPE_SVCCTX && hndltype != OCI_HTYPE_SERVER))
    return OCI_INVALID_HANDLE;
  if (!bufp) return fail(err, ORA_UNREASONABLE_CONVERSION);
  std::string out;
  utf8_to_client(h->env ? h->env->utf16 : true, server_banner(), out);
  size_t term = h->env && h->env->utf16 ? 2 : 1;
  if (bufsz < term) return fail(err, ORA_UNREASONABLE_CONVERSION);
  size_t n = std::min<size_t>(out.size(), (bufsz - term) & ~size_t(term - 1));
  std::memcpy(bufp, out.data(), n);
  std::memset(bufp + n, 0, term);
  return OCI_SUCCESS;
}

sword OCIServerRelease(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype,
                       ub4 *version) {
  sword rc = OCIServerVersion(hndlp, errhp, bufp, bufsz, hndltype);
  if (rc == OCI_SUCCESS && version) *version = server_release_number();
  return rc;
}

sword QELOCIServerValue(OCISvcCtx *svchp, OCIError *errhp, const char *sql, char *buf, ub4 bufsz) {
  if (!sql || !buf || bufsz == 0) return OCI_INVALID_HANDLE;
  return session_call(svchp, errhp, [&](Conn &conn, OCIError *err) -> sword {
    OraError oe;
    PgResult r = conn.query(sql, nullptr, &oe);
    if (!r) return fail(err, oe);
    const std::string v = PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
    const size_t n = std::min<size_t>(v.size(), bufsz - 1);
    std::memcpy(buf, v.data(), n);
    buf[n] = '\0';
    return OCI_SUCCESS;
  });
}

}  // extern "C"

namespace oci_pg {

std::string session_user_name(const std::string &given) { return oracle_user_name(given); }

sword apply_current_schema(OCISession *s, OCIError *err) {
  if (!s->begun || !s->conn || s->conn->lost() || s->current_schema.empty()) return OCI_SUCCESS;
  auto lock = call_lock(s->conn.get(), s);
  OraError oe;
  Conn::FreeSettings schema_changes(*s->conn);
  if (!run_one(*s->conn,
               "SET search_path TO " + quote_ident(s->conn->pg(), s->current_schema) +
                   ", \"SYS\", public, oracle",
               nullptr, &oe))
    return fail(err, oe);
  return OCI_SUCCESS;
}

namespace {

// Keeps a value the client set in the begun session's setting (which
// SYS_CONTEXT and V$SESSION read).
void apply_setting(OCISession *s, const char *sql, const std::string &value) {
  if (!s->begun || !s->conn || s->conn->lost()) return;
  auto lock = call_lock(s->conn.get(), s);
  ParamRow p;
  p.resize(1);
  p.values[0] = value;
  p.nulls[0] = 0;
  OraError ignored;
  s->conn->query(sql, &p, &ignored);
}

}  // namespace

void apply_client_identifier(OCISession *s) {
  apply_setting(s, "SELECT set_config('oci.client_identifier', $1, false)", s->client_identifier);
}

void apply_action(OCISession *s) {
  apply_setting(s, "SELECT set_config('oci.action', $1, false)", s->action);
}

namespace {

void drop_app_context(OCISession *s) {
  if (!s->appctx) return;
  for (OCIParam *p : s->appctx->list) destroy_handle(p);
  destroy_handle(s->appctx);
  s->appctx = nullptr;
}

}  // namespace

void make_app_context(OCISession *s, ub4 n) {
  drop_app_context(s);
  auto *list = new OCIParam;
  list->type = OCI_DTYPE_PARAM;
  list->env = s->env;
  list->ptype = OCI_PTYPE_LIST;
  for (ub4 i = 0; i < n; ++i) {
    auto *entry = new OCIParam;
    entry->type = OCI_DTYPE_PARAM;
    entry->env = s->env;
    entry->appctx_of = s;
    registry_add(entry);
    list->list.push_back(entry);
  }
  registry_add(list);
  s->appctx = list;
}

sword apply_app_context(OCISession *s, const OCIParam *entry, OCIError *err) {
  if (!s->begun || !s->conn || s->conn->lost() || !s->appctx) return OCI_SUCCESS;
  auto lock = call_lock(s->conn.get(), s);
  for (const OCIParam *p : s->appctx->list) {
    if ((entry && p != entry) || !p->ctx_name || !p->ctx_attr || !p->ctx_value) continue;
    ParamRow row;
    row.resize(3);
    row.values[0] = *p->ctx_name;
    row.values[1] = *p->ctx_attr;
    row.values[2] = *p->ctx_value;
    row.nulls[0] = row.nulls[1] = row.nulls[2] = 0;
    OraError oe;
    if (!s->conn->query("SELECT oci_sys.set_app_context($1, $2, $3)", &row, &oe))
      return fail(err, oe);
  }
  return OCI_SUCCESS;
}

}  // namespace oci_pg

OCISession::~OCISession() { oci_pg::drop_app_context(this); }

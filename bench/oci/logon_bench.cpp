// logon_bench: connecting and running a first statement through the OCI
// stand-in (OCIServerAttach, OCISessionBegin, a SELECT from DUAL, log-off)
// beside a bare libpq PQconnectdb as the same server role with the same
// password and the same SELECT, interleaved round by round on the local
// server. The stand-in is measured for a user without global temporary
// tables and for one with kTempTables of them, which each session of the
// user may need.
// Prints min/median/max of each side and the ratio of the medians.
// Usage: logon_bench [rounds]; needs scripts/pg.sh env.
#include <oci.h>

#include <cstring>

#include "bench_support.h"

namespace {

using bench::Rounds;
using Side = std::function<bool()>;

constexpr int kLogons = 20;      // log-ons per side and round
constexpr int kTempTables = 12;  // global temporary tables of the second user
const char *kPassword = "bench_pw";

struct Oci {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  Oci() {
    OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr);
  }
  ~Oci() { OCIHandleFree(env, OCI_HTYPE_ENV); }
  void report(const char *what) const {
    sb4 code = 0;
    char msg[512] = {0};
    OCIErrorGet(err, 1, nullptr, &code, reinterpret_cast<OraText *>(msg), sizeof msg,
                OCI_HTYPE_ERROR);
    std::fprintf(stderr, "%s: %s\n", what, msg);
  }
};

// One log-on of user/password through the stand-in, `sqls` run in turn
// (the last one a query whose first row is fetched), then log-off.
bool oci_logon(Oci &o, const char *user, const char *password,
               const std::vector<std::string> &sqls) {
  OCIServer *srv = nullptr;
  OCISvcCtx *svc = nullptr;
  OCISession *ses = nullptr;
  OCIHandleAlloc(o.env, reinterpret_cast<void **>(&srv), OCI_HTYPE_SERVER, 0, nullptr);
  OCIHandleAlloc(o.env, reinterpret_cast<void **>(&svc), OCI_HTYPE_SVCCTX, 0, nullptr);
  OCIHandleAlloc(o.env, reinterpret_cast<void **>(&ses), OCI_HTYPE_SESSION, 0, nullptr);
  bool ok = OCIServerAttach(srv, o.err, reinterpret_cast<const OraText *>(""), 0, OCI_DEFAULT) ==
            OCI_SUCCESS;
  if (ok) {
    OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, o.err);
    OCIAttrSet(ses, OCI_HTYPE_SESSION, const_cast<char *>(user), ub4(std::strlen(user)),
               OCI_ATTR_USERNAME, o.err);
    OCIAttrSet(ses, OCI_HTYPE_SESSION, const_cast<char *>(password), ub4(std::strlen(password)),
               OCI_ATTR_PASSWORD, o.err);
    ok = OCISessionBegin(svc, o.err, ses, OCI_CRED_RDBMS, OCI_DEFAULT) == OCI_SUCCESS;
    if (ok) OCIAttrSet(svc, OCI_HTYPE_SVCCTX, ses, 0, OCI_ATTR_SESSION, o.err);
  }
  for (size_t k = 0; ok && k < sqls.size(); ++k) {
    OCIStmt *st = nullptr;
    const std::string &sql = sqls[k];
    ok = OCIStmtPrepare2(svc, &st, o.err, reinterpret_cast<const OraText *>(sql.data()),
                         ub4(sql.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT) == OCI_SUCCESS;
    const bool query = k + 1 == sqls.size();
    int one = 0;
    OCIDefine *d = nullptr;
    if (ok && query)
      ok = OCIDefineByPos(st, &d, o.err, 1, &one, sizeof one, SQLT_INT, nullptr, nullptr, nullptr,
                          OCI_DEFAULT) == OCI_SUCCESS;
    if (ok)
      ok = OCIStmtExecute(svc, st, o.err, 1, 0, nullptr, nullptr, OCI_DEFAULT) == OCI_SUCCESS &&
           (!query || one == 1);
    if (st) OCIStmtRelease(st, o.err, nullptr, 0, OCI_DEFAULT);
  }
  if (!ok) o.report(user);
  OCISessionEnd(svc, o.err, ses, OCI_DEFAULT);
  OCIServerDetach(srv, o.err, OCI_DEFAULT);
  OCIHandleFree(ses, OCI_HTYPE_SESSION);
  OCIHandleFree(svc, OCI_HTYPE_SVCCTX);
  OCIHandleFree(srv, OCI_HTYPE_SERVER);
  return ok;
}

// One bare libpq connection as the server role of `user`, the SELECT, close.
bool pq_logon(const std::string &conninfo) {
  PGconn *pg = PQconnectdb(conninfo.c_str());
  bool ok = PQstatus(pg) == CONNECTION_OK;
  if (!ok) std::fprintf(stderr, "libpq: %s", PQerrorMessage(pg));
  if (ok) {
    PGresult *r = PQexec(pg, "SELECT 1");
    ok = PQresultStatus(r) == PGRES_TUPLES_OK && std::strcmp(PQgetvalue(r, 0, 0), "1") == 0;
    PQclear(r);
  }
  PQfinish(pg);
  return ok;
}

// The two users (made again) and the second one's temporary tables.
bool set_up(Oci &o) {
  std::string sys = bench::env_or("QEL_OCI_SYS_PASSWORD", "change_on_install");
  std::vector<std::string> admin;
  for (const char *u : {"BENCH_LOGON", "BENCH_LOGON_GTT"}) {
    admin.push_back(std::string("BEGIN EXECUTE IMMEDIATE 'DROP USER ") + u +
                    " CASCADE'; EXCEPTION WHEN OTHERS THEN NULL; END;");
    admin.push_back(std::string("CREATE USER ") + u + " IDENTIFIED BY \"" + kPassword + "\"");
    admin.push_back(std::string("GRANT CONNECT, RESOURCE, UNLIMITED TABLESPACE TO ") + u);
  }
  admin.push_back("SELECT 1 FROM DUAL");
  if (!oci_logon(o, "SYS", sys.c_str(), admin)) return false;
  std::vector<std::string> tables;
  for (int k = 0; k < kTempTables; ++k)
    tables.push_back("CREATE GLOBAL TEMPORARY TABLE bench_gtt_" + std::to_string(k) +
                     " (id NUMBER, name VARCHAR2(64), at DATE) ON COMMIT PRESERVE ROWS");
  tables.push_back("SELECT 1 FROM DUAL");
  return oci_logon(o, "BENCH_LOGON_GTT", kPassword, tables);
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  if (rounds < 1) rounds = 7;
  Oci o;
  if (!set_up(o)) return 1;
  const std::string conninfo =
      "host=" + bench::env_or("QEL_PGHOST", "/tmp") +
      " port=" + bench::env_or("QEL_PGPORT", "55432") + " user=" + bench::database_name() +
      ".BENCH_LOGON password=" + kPassword + " dbname=" + bench::database_name();
  const std::vector<std::string> first = {"SELECT 1 FROM DUAL"};
  auto times = [](const std::function<bool()> &one) {
    return [one] {
      for (int k = 0; k < kLogons; ++k)
        if (!one()) return false;
      return true;
    };
  };
  Rounds r{{"OCI, no temporary tables", "libpq PQconnectdb",
            "OCI, " + std::to_string(kTempTables) + " temporary tables"},
           {}};
  std::vector<Side> sides = {
      times([&] { return oci_logon(o, "BENCH_LOGON", kPassword, first); }),
      times([&] { return pq_logon(conninfo); }),
      times([&] { return oci_logon(o, "BENCH_LOGON_GTT", kPassword, first); }),
  };
  if (!bench::run_rounds(r, rounds, sides)) return 1;
  bench::print_rounds("log-on and a first SELECT", r, kLogons, "log-on", true, "");
  return 0;
}

// Clones the template database once per test binary and drops it at exit.
// The clone is cheap (a file copy inside the server), so every binary starts
// from the same clean catalogue without a cluster of its own. A binary may
// instead start from a base database another test left set up (its users
// adopted by the clone), or make such a base under a given name.
#include "qel_test_db.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace qeltest {
namespace {

std::string g_dbname;

std::string env_or(const char *name, const char *fallback) {
  const char *v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::string conninfo_for(const std::string &db) {
  return "host=" + env_or("QEL_PGHOST", "/tmp") + " port=" + env_or("QEL_PGPORT", "55432") +
         " user=" + env_or("QEL_PGSUPER", "postgres") + " dbname=" + db;
}

// Runs sql on db with optional text parameters ($1...); returns the first
// value or "" and throws on failure.
std::string run(const std::string &db, const std::string &sql,
                const std::vector<std::string> &params = {}) {
  PGconn *c = PQconnectdb(conninfo_for(db).c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot reach the test cluster (scripts/pg.sh start?): " + msg);
  }
  std::vector<const char *> values;
  for (const auto &p : params) values.push_back(p.c_str());
  PGresult *r =
      PQexecParams(c, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
  ExecStatusType st = PQresultStatus(r);
  std::string out, err;
  if (st == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0) out = PQgetvalue(r, 0, 0);
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) err = PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
  if (!err.empty()) throw std::runtime_error(sql + ": " + err);
  return out;
}

bool has_function(const std::string &db, const std::string &qualified) {
  return run(db, "SELECT to_regproc('" + qualified + "') IS NOT NULL") == "t";
}

bool has_function(const std::string &qualified) { return has_function(g_dbname, qualified); }

class DatabaseEnvironment : public ::testing::Environment {
 public:
  explicit DatabaseEnvironment(std::string exe) : exe_(std::move(exe)) {}

  void SetUp() override {
    std::string base;
    for (char ch : exe_)
      base += std::isalnum(static_cast<unsigned char>(ch)) ? char(std::tolower(ch)) : '_';
    g_dbname = env_or("QEL_TEST_DATABASE", "");
    if (g_dbname.empty()) g_dbname = "t_" + base.substr(0, 40) + "_" + std::to_string(getpid());
    std::string from = base_database();
    std::string tmpl = from.empty() ? env_or("QEL_PGTEMPLATE", "qel_template") : from;
    drop_database(g_dbname);
    run("postgres", "CREATE DATABASE " + g_dbname + " TEMPLATE " + tmpl);
    if (!from.empty()) {
      run(g_dbname, "SELECT oci_sys.adopt_database($1)", {from});
    } else if (has_function("oci_sys.setup_database")) {
      run(g_dbname, "SELECT oci_sys.setup_database($1)", {sys_password()});
    }
    setenv("QEL_OCI_DATABASE", g_dbname.c_str(), 1);
  }

  void TearDown() override {
    if (std::getenv("QEL_TEST_KEEP_DB") || !env_or("QEL_TEST_DATABASE", "").empty()) return;
    try {
      end_open_transactions();
      drop_database(g_dbname);
    } catch (const std::exception &e) {
      fprintf(stderr, "test database clean-up failed: %s\n", e.what());
    }
  }

 private:
  // A session of this binary left in an open transaction (a connection a
  // fixture keeps for every test, whose last test did not end its work)
  // holds its locks until it ends, and the drop would wait for it for good:
  // each is named as a failure of the binary and ended first.
  void end_open_transactions() {
    std::string left = run(g_dbname,
                           "SELECT string_agg(usename || ' ' || state || ' after: ' || "
                           "left(query, 300), E'\\n') FROM (SELECT usename, state, query, "
                           "pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                           "current_database() AND pid <> pg_backend_pid() AND state LIKE "
                           "'idle in transaction%') s");
    if (!left.empty()) ADD_FAILURE() << "a session was left in an open transaction:\n" << left;
  }

  std::string exe_;
};

}  // namespace

const std::string &database_name() { return g_dbname; }

std::string base_database() { return env_or("QEL_TEST_BASE_DATABASE", ""); }

void drop_database(const std::string &name) {
  if (run("postgres", "SELECT 1 FROM pg_database WHERE datname = $1", {name}).empty()) return;
  if (has_function(name, "oci_sys.teardown_database"))
    run(name, "SELECT oci_sys.teardown_database()");
  run("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

std::string sys_password() { return env_or("QEL_OCI_SYS_PASSWORD", "change_on_install"); }

namespace {

// The parameters of the DEFAULT entry of the current service map.
std::string default_parameters() {
  const char *path = std::getenv("QEL_OCI_SERVICES");
  if (!path) return {};
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (line.rfind("DEFAULT", 0) == 0 && eq != std::string::npos) return line.substr(eq + 1);
  }
  return {};
}

}  // namespace

bool write_service_map(const std::vector<std::string> &names, std::string *why) {
  std::string params = default_parameters();
  if (params.empty()) {
    *why = "no DEFAULT entry in QEL_OCI_SERVICES (run scripts/pg.sh start and eval its env)";
    return false;
  }
  // Made once under a random name with exclusive creation: nothing planted
  // in /tmp is written through.
  static std::string path;
  if (path.empty()) {
    std::string name =
        (std::filesystem::temp_directory_path() / "qeltest_services_XXXXXX").string();
    int fd = mkstemp(name.data());
    if (fd < 0) {
      *why = "cannot create a service map in " + std::filesystem::temp_directory_path().string();
      return false;
    }
    close(fd);
    path = name;
    std::atexit([] { unlink(path.c_str()); });
  }
  std::ofstream out(path);
  for (const std::string &name : names) out << name << " =" << params << "\n";
  out.close();
  setenv("QEL_OCI_SERVICES", path.c_str(), 1);
  return true;
}
namespace {
std::vector<std::string> &S_arguments() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

const std::vector<std::string> &program_arguments() { return S_arguments(); }

std::string super_conninfo() { return conninfo_for(g_dbname); }
std::string super_exec(const std::string &sql) {
  try {
    return run(g_dbname, sql);
  } catch (const std::exception &e) {
    ADD_FAILURE() << e.what();
    return "";
  }
}

std::string server_plan(const std::string &query, const std::string &settings, bool with_answer) {
  super_exec(
      "CREATE OR REPLACE FUNCTION public.oci_test_plan(q text, settings text, answer boolean) "
      "RETURNS text LANGUAGE plpgsql AS $$ DECLARE r text; s text := ''; BEGIN "
      "EXECUTE settings; FOR r IN EXECUTE 'EXPLAIN ' || q LOOP s := s || r || E'\\n'; END LOOP; "
      "IF answer THEN EXECUTE q INTO r; s := s || '=' || r; END IF; RETURN s; END $$");
  auto literal = [](const std::string &text) {
    std::string q = "'";
    for (char ch : text) q += ch == '\'' ? std::string("''") : std::string(1, ch);
    return q + "'";
  };
  return super_exec("SELECT public.oci_test_plan(" + literal(query) + ", " + literal(settings) +
                    ", " + (with_answer ? "true" : "false") + ")");
}

}  // namespace qeltest

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; i++) qeltest::S_arguments().push_back(argv[i]);
  std::string exe = std::filesystem::path(argv[0]).filename().string();
  ::testing::AddGlobalTestEnvironment(new qeltest::DatabaseEnvironment(exe));
  return RUN_ALL_TESTS();
}

// The demonstration: logs on through the statement layer, creates a table,
// inserts rows with array binds, fetches them back in arrays, shows how a
// failing statement is reported, and disconnects ("prepare"); or opens the
// installed instance and runs its parts, ending with a summary ("open").
// Needs the local database (scripts/pg.sh start) and its variables
// (scripts/pg.sh env).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "instance_demo.h"
#include "qel_convert.h"

namespace {

constexpr int kRows = 6;
constexpr int kNameUnits = 24;
constexpr int kFetchArray = 4;

struct City {
  int id;
  const char16_t *name;
  double population_m;
};

constexpr City kCities[kRows] = {{1, u"Lisboa", 0.55},  {2, u"Kraków", 0.80},
                                 {3, u"Zürich", 0.42},  {4, u"Tromsø", 0.08},
                                 {5, u"Москва", 13.01}, {6, u"Sevilla", 0.69}};

std::string utf8(const char16_t *s) {
  std::string out(std::char_traits<char16_t>::length(s) * 3 + 1, '\0');
  LONG n = SES_ACharsFromWChars(out.data(), s, -1);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

std::u16string sys_password() {
  const char *pw = std::getenv("QEL_OCI_SYS_PASSWORD");
  std::string s = pw && *pw ? pw : "change_on_install";
  return std::u16string(s.begin(), s.end());
}

bool run(DB_ConnectionRecord *conn, const char16_t *sql) {
  int rc = db_execute_ddlsql(conn, sql, 1, DB_EXEC_PLAIN);
  if (rc != 0)
    std::printf("  %s failed: %d (ORA-%05d %s)\n", utf8(sql).c_str(), rc, conn->xerr.dbms_error,
                utf8(conn->xerr.message).c_str());
  return rc == 0;
}

bool insert_cities(DB_ConnectionRecord *conn) {
  int ids[kRows];
  double pops[kRows];
  char16_t names[kRows][kNameUnits] = {};
  for (int i = 0; i < kRows; i++) {
    ids[i] = kCities[i].id;
    pops[i] = kCities[i].population_m;
    std::char_traits<char16_t>::copy(names[i], kCities[i].name,
                                     std::char_traits<char16_t>::length(kCities[i].name));
  }
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  int rc = db_sda_prepare_stmt(&sda,
                               u"INSERT INTO DEMO_CITIES (id, name, population) "
                               u"VALUES (:id, :name, :pop)");
  if (rc == 0)
    rc = db_sda_bind_array_by_name(&sda, ":id", ids, sizeof(int), SQLT_INT, nullptr, nullptr, 0,
                                   nullptr, 0, nullptr);
  if (rc == 0)
    rc = db_sda_bind_array_by_name(&sda, ":name", names, sizeof names[0], SQLT_STR, nullptr,
                                   nullptr, 0, nullptr, 0, nullptr);
  if (rc == 0)
    rc = db_sda_bind_array_by_name(&sda, ":pop", pops, sizeof(double), SQLT_FLT, nullptr, nullptr,
                                   0, nullptr, 0, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, kRows, DB_EXEC_COMMIT);
  std::printf("  array insert of %d rows: status %d, rows processed %d\n", kRows, rc,
              sda.rows_processed);
  db_sda_free(&sda);
  return rc == 0;
}

void fetch_cities(DB_ConnectionRecord *conn) {
  int ids[kFetchArray];
  double pops[kFetchArray];
  char16_t names[kFetchArray][kNameUnits];
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 3;
  int rc = db_sda_prepare_stmt(&sda, u"SELECT id, name, population FROM DEMO_CITIES ORDER BY id");
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, names, sizeof names[0], SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 3, pops, sizeof(double), SQLT_FLT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  int seen = 0;
  while (rc == 0) {
    rc = db_sda_fetch(&sda, kFetchArray);
    if (rc != 0 && rc != 1403) break;
    std::printf("  fetched an array of %d rows (status %d)\n", sda.rows_processed - seen, rc);
    for (int i = 0; i < sda.rows_processed - seen; i++) {
      std::string pad(10 - std::min<size_t>(10, std::char_traits<char16_t>::length(names[i])), ' ');
      std::printf("    %2d  %s%s %6.2f M\n", ids[i], utf8(names[i]).c_str(), pad.c_str(), pops[i]);
    }
    seen = sda.rows_processed;
  }
  if (rc != 1403) std::printf("  fetch failed: %d\n", rc);
  db_sda_free(&sda);
}

void show_mapped_error(DB_ConnectionRecord *conn) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, u"SELECT * FROM NO_SUCH_TABLE");
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  std::printf(
      "  SELECT * FROM NO_SUCH_TABLE -> status %d; extended error: status %d, Oracle %d, \"%s\"\n",
      rc, conn->xerr.status, conn->xerr.dbms_error, utf8(conn->xerr.message).c_str());
  db_sda_free(&sda);
}

bool statement_demo(DB_ConnectionRecord *conn) {
  std::printf("Creating table DEMO_CITIES...\n");
  db_execute_ddlsql(conn, u"DROP TABLE DEMO_CITIES", 0, DB_EXEC_PLAIN);
  bool ok = run(conn,
                u"CREATE TABLE DEMO_CITIES (id NUMBER(10) PRIMARY KEY, "
                u"name VARCHAR2(40), population NUMBER)");
  if (ok) {
    std::printf("Inserting rows with array binds...\n");
    ok = insert_cities(conn);
  }
  if (ok) {
    std::printf("Fetching them in arrays of %d...\n", kFetchArray);
    fetch_cities(conn);
  }
  std::printf("A statement that fails...\n");
  show_mapped_error(conn);
  return ok;
}

}  // namespace

// "prepare": the statement-layer demonstration and the instance's users;
// "open": the installed instance opened as the user (scripts/demo.sh runs
// the administration command's install between the two).
int main(int argc, char **argv) {
  std::string phase = argc > 1 ? argv[1] : "prepare";
  if (phase != "prepare" && phase != "open") {
    std::fprintf(stderr, "usage: qel_demo prepare|open\n");
    return 2;
  }
  auto *conn = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  db_get_unicode_env(conn);
  // The library's log goes to the file QEL_ERRLOG names (scripts/demo.sh
  // names one), so that the demonstration prints its own lines only; the
  // Oracle errors it provokes on purpose are shown from the extended error
  // record. Without QEL_ERRLOG, errors and notices go to standard error.
  SE_ERRLOG log = nullptr;
  const char *log_path = std::getenv("QEL_ERRLOG");
  if (SES_errlog_open(log_path && *log_path ? log_path : nullptr, &log) == 0 &&
      !(log_path && *log_path))
    SES_errlog_set_level(log, 0);
  conn->errlog = log;
  std::printf("Logging on as SYS to the default database...\n");
  ErrorVector v = db_connect(conn, u"SYS", sys_password().c_str());
  if (v.code != 0) {
    std::printf("  log-on failed: %d %s\n", v.code, utf8(v.message).c_str());
    free(conn);
    return 1;
  }
  std::printf("  connected.\n");
  bool ok =
      phase == "open" ? run_instance_demo(conn) : statement_demo(conn) && make_instance_users(conn);
  db_disconnect(conn);
  free(conn);
  SES_errlog_close(log);
  std::printf("Disconnected.\n");
  return ok ? 0 : 1;
}

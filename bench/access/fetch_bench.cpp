// fetch_bench: 100,000 rows of an integer, a float and a short string read
// through db_sda_fetch in arrays of 250, and the same SELECT through raw
// libpq (PQexec, values converted to the same C types), on the same local
// server in one run. Prints both rates and their ratio (goal: >= 0.8).
// Needs the variables of scripts/pg.sh env.
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db_access.h"
#include "qel_convert.h"

namespace {

using bench::database_name;
using bench::env_or;
using bench::kArray;
using bench::kTextUnits;
using bench::sys_password;

// Must stay a multiple of kInsertBatch, because fill_table inserts whole batches only: 100000 /
// 1000 gives 100 executions. With a remainder the table would hold extra rows, and the libpq
// SELECT, which has no WHERE, would fail best_rate's row count.
constexpr int kRows = 100000;
constexpr int kInsertBatch = 1000;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

bool fill_table(DB_ConnectionRecord *conn) {
  // The answer is ignored on purpose, since on a first run there is no table to drop.
  db_execute_ddlsql(conn, u"DROP TABLE BENCH_ROWS", 0, DB_EXEC_PLAIN);
  if (db_execute_ddlsql(conn, u"CREATE TABLE BENCH_ROWS (id NUMBER(10), x NUMBER, s VARCHAR2(16))",
                        1, DB_EXEC_PLAIN) != 0)
    return false;
  // One set of buffers serves all batches. Text i starts at unit i * kTextUnits, so the stride in
  // memory equals the 34 bytes per element given to the :s bind.
  std::vector<int> ids(kInsertBatch);
  std::vector<double> xs(kInsertBatch);
  std::vector<char16_t> texts(kInsertBatch * kTextUnits);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  int rc = db_sda_prepare_stmt(&sda, u"INSERT INTO BENCH_ROWS (id, x, s) VALUES (:id, :x, :s)");
  for (int base = 0; rc == 0 && base < kRows; base += kInsertBatch) {
    for (int i = 0; i < kInsertBatch; i++) {
      ids[i] = base + i;
      xs[i] = (base + i) * 0.25;
      // The longest text, "row-99999", takes 10 of the 17 units with its terminator, which the
      // loop below writes at k == t.size().
      std::string t = "row-" + std::to_string(base + i);
      for (size_t k = 0; k <= t.size(); k++)
        texts[i * kTextUnits + k] = char16_t(k < t.size() ? t[k] : 0);
    }
    rc = db_sda_bind_array_by_name(&sda, ":id", ids.data(), sizeof(int), SQLT_INT, nullptr, nullptr,
                                   0, nullptr, 0, nullptr);
    if (rc == 0)
      rc = db_sda_bind_array_by_name(&sda, ":x", xs.data(), sizeof(double), SQLT_FLT, nullptr,
                                     nullptr, 0, nullptr, 0, nullptr);
    if (rc == 0)
      rc = db_sda_bind_array_by_name(&sda, ":s", texts.data(), kTextUnits * 2, SQLT_STR, nullptr,
                                     nullptr, 0, nullptr, 0, nullptr);
    if (rc == 0) rc = db_sda_execute_nrows(&sda, kInsertBatch);
  }
  db_sda_free(&sda);
  // The commit makes the rows visible to the libpq connection, which is a separate session and
  // sees committed data only.
  return rc == 0 && db_transaction_commit(conn) == 0;
}

// Rows read through the statement layer; -1 on failure.
long fetch_through_sda(DB_ConnectionRecord *conn, double *checksum) {
  return bench::fetch_sda(conn, kRows, checksum);
}

long fetch_through_libpq(PGconn *pg, double *checksum) {
  // The statement layer logs on as SYS, hence the schema; the quotes keep PostgreSQL from folding
  // the upper-case names to lower case.
  PGresult *r = PQexec(pg, "SELECT \"ID\", \"X\", \"S\" FROM \"SYS\".\"BENCH_ROWS\"");
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
    PQclear(r);
    return -1;
  }
  long n = PQntuples(r);
  for (long i = 0; i < n; i++) bench::convert_row(r, int(i), checksum);
  PQclear(r);
  return n;
}

// Gives the fastest of kRuns passes in rows per second, or -1 as soon as one returns another count
// than kRows (a failed fetch's -1 included). Each pass adds to the same checksum, so both sides'
// sums cover three passes.
template <typename F>
double best_rate(F &&fetch, double *checksum) {
  double best = 0;
  for (int run = 0; run < kRuns; run++) {
    auto t0 = Clock::now();
    long rows = fetch(checksum);
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (rows != kRows) return -1;
    if (rows / secs > best) best = rows / secs;
  }
  return best;
}

// Runs the comparison on an open connection pair; 0 or 1.
int compare(DB_ConnectionRecord *conn, PGconn *pg) {
  if (!fill_table(conn)) {
    std::fprintf(stderr, "could not fill BENCH_ROWS: ORA-%d\n", conn->xerr.dbms_error);
    return 1;
  }
  // The ids, the x values and the added digit are all multiples of 0.25, so the sums are exact in
  // a double, whatever the row order, and can be compared with ==.
  double sum_sda = 0, sum_pq = 0;
  double sda_rate = best_rate([&](double *c) { return fetch_through_sda(conn, c); }, &sum_sda);
  double pq_rate = best_rate([&](double *c) { return fetch_through_libpq(pg, c); }, &sum_pq);
  // Dropped before the rates are checked, so that a failed fetch leaves no table behind either.
  db_execute_ddlsql(conn, u"DROP TABLE BENCH_ROWS", 0, DB_EXEC_PLAIN);
  if (sda_rate <= 0 || pq_rate <= 0) {
    std::fprintf(stderr, "a fetch did not return %d rows\n", kRows);
    return 1;
  }
  std::printf("rows: %d, array size %d, best of %d runs\n", kRows, kArray, kRuns);
  std::printf("db_sda_fetch: %12.0f rows/s\n", sda_rate);
  std::printf("libpq PQexec: %12.0f rows/s\n", pq_rate);
  std::printf("ratio:        %12.2f (goal >= 0.80)%s\n", sda_rate / pq_rate,
              sum_sda == sum_pq ? "" : "  [checksums differ]");
  return 0;
}

}  // namespace

int main() {
  auto *conn = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  db_get_unicode_env(conn);
  SE_ERRLOG log = nullptr;
  if (SES_errlog_open(nullptr, &log) == 0) SES_errlog_set_level(log, 0);
  conn->errlog = log;
  ErrorVector v = db_connect(conn, u"SYS", sys_password().c_str());
  std::string conninfo =
      "host=" + env_or("QEL_PGHOST", "/tmp") + " port=" + env_or("QEL_PGPORT", "55432") +
      " user=" + env_or("QEL_PGSUPER", "postgres") + " dbname=" + database_name();
  // PQconnectdb hands back a connection object even when connecting fails; its status is tested
  // below, and PQfinish is due in both cases.
  PGconn *pg = PQconnectdb(conninfo.c_str());
  int rc = 1;
  if (v.code != 0)
    std::fprintf(stderr, "log-on failed: %d\n", v.code);
  else if (PQstatus(pg) != CONNECTION_OK)
    std::fprintf(stderr, "libpq: %s", PQerrorMessage(pg));
  else
    rc = compare(conn, pg);
  PQfinish(pg);
  db_disconnect(conn);
  free(conn);
  SES_errlog_close(log);
  return rc;
}

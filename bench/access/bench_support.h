// Shared set-up of the access benchmarks: where the local server is (the
// variables of scripts/pg.sh env), the SYS log-on of the statement layer and
// a raw libpq connection to the same database, the fetch both sides make,
// and the timing of rounds.
// Not here: the work measured (each benchmark's own file).
#pragma once

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "qel_convert.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline std::string env_or(const char *name, const char *fallback) {
  const char *v = std::getenv(name);
  return v && *v ? v : fallback;
}

inline std::u16string sys_password() {
  std::string s = env_or("QEL_OCI_SYS_PASSWORD", "change_on_install");
  return std::u16string(s.begin(), s.end());
}

// dbname of the DEFAULT service entry, unless QEL_OCI_DATABASE overrides it.
inline std::string database_name() {
  std::string db = env_or("QEL_OCI_DATABASE", "");
  if (!db.empty()) return db;
  std::ifstream in(env_or("QEL_OCI_SERVICES", ""));
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("dbname=");
    if (line.rfind("DEFAULT", 0) == 0 && at != std::string::npos)
      return line.substr(at + 7, line.find_first_of(" \t", at + 7) - at - 7);
  }
  return "qel";
}

// Raw libpq connection (the superuser) to the database the statement layer uses.
inline PGconn *connect_libpq() {
  std::string conninfo =
      "host=" + env_or("QEL_PGHOST", "/tmp") + " port=" + env_or("QEL_PGPORT", "55432") +
      " user=" + env_or("QEL_PGSUPER", "postgres") + " dbname=" + database_name();
  return PQconnectdb(conninfo.c_str());
}

// A connection record logged on as SYS; null (message printed) on failure.
inline DB_ConnectionRecord *connect_sys(SE_ERRLOG *log) {
  auto *conn = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  db_get_unicode_env(conn);
  *log = nullptr;
  if (SES_errlog_open(nullptr, log) == 0) SES_errlog_set_level(*log, 0);
  conn->errlog = *log;
  ErrorVector v = db_connect(conn, u"SYS", sys_password().c_str());
  if (v.code != 0) {
    std::fprintf(stderr, "log-on failed: %d\n", v.code);
    free(conn);
    SES_errlog_close(*log);
    return nullptr;
  }
  return conn;
}

inline void disconnect_sys(DB_ConnectionRecord *conn, SE_ERRLOG log) {
  db_disconnect(conn);
  free(conn);
  SES_errlog_close(log);
}

// The rounds asked for on the command line (argv[1], default 7), a SYS
// log-on of the statement layer and a raw libpq connection: runs
// work(conn, pg, rounds) on them and returns its exit status (1 when a
// connection fails, the reason printed).
inline int run_connected(int argc, char **argv,
                         const std::function<int(DB_ConnectionRecord *, PGconn *, int)> &work) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  if (rounds < 1) rounds = 7;
  SE_ERRLOG log = nullptr;
  DB_ConnectionRecord *conn = connect_sys(&log);
  if (!conn) return 1;
  PGconn *pg = connect_libpq();
  int rc = 1;
  if (PQstatus(pg) != CONNECTION_OK)
    std::fprintf(stderr, "libpq: %s", PQerrorMessage(pg));
  else
    rc = work(conn, pg, rounds);
  PQfinish(pg);
  disconnect_sys(conn, log);
  return rc;
}

// run_connected with the connection's row buffers open while work runs
// (1 when they cannot be opened, the reason printed).
inline int run_with_row_buffers(
    int argc, char **argv, const std::function<int(DB_ConnectionRecord *, PGconn *, int)> &work) {
  return run_connected(argc, argv, [&](DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
    if (db_cache_init(&conn) != 0) {
      std::fprintf(stderr, "could not open the row buffers\n");
      return 1;
    }
    int rc = work(conn, pg, rounds);
    db_cache_free(conn);
    return rc;
  });
}

// Runs one SQL text through raw libpq; false (message printed) on failure.
inline bool pq_run(PGconn *pg, const std::string &sql) {
  PGresult *r = PQexec(pg, sql.c_str());
  ExecStatusType st = PQresultStatus(r);
  bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
  PQclear(r);
  return ok;
}

// The fetch compared by the benchmarks: BENCH_ROWS (id, x, s) read in
// arrays of kArray into an int, a double and UTF-16 text.
constexpr int kArray = 250;
constexpr int kTextUnits = 17;

// Rows of sql (columns id, x and a third, :n bound to limit) read through
// the statement layer in arrays of kArray into an int, a double and
// third (kArray values of third_size bytes of external type third_type);
// take(ids, xs, count) is handed each array's rows. The rows, or -1.
using SdaArrayTaker = std::function<void(const int *, const double *, long)>;
inline long fetch_sda_arrays(DB_ConnectionRecord *conn, const char16_t *sql, int limit, void *third,
                             int third_size, ub2 third_type, const SdaArrayTaker &take) {
  int ids[kArray];
  double xs[kArray];
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 3;
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":n", &limit, sizeof limit, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, xs, sizeof(double), SQLT_FLT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 3, third, third_size, third_type, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  long seen = 0;
  while (rc == 0) {
    rc = db_sda_fetch(&sda, kArray);
    if (rc != 0 && rc != 1403) break;
    take(ids, xs, sda.rows_processed - seen);
    seen = sda.rows_processed;
  }
  db_sda_free(&sda);
  return rc == 1403 ? seen : -1;
}

// Rows of BENCH_ROWS with id < limit read through the statement layer; -1 on failure.
inline long fetch_sda(DB_ConnectionRecord *conn, int limit, double *checksum) {
  char16_t texts[kArray][kTextUnits];
  return fetch_sda_arrays(conn, u"SELECT id, x, s FROM BENCH_ROWS WHERE id < :n", limit, texts,
                          kTextUnits * 2, SQLT_STR, [&](const int *ids, const double *xs, long n) {
                            for (long i = 0; i < n; i++) *checksum += ids[i] + xs[i] + texts[i][4];
                          });
}

// The conversions the statement layer makes, on one libpq row.
inline void convert_row(const PGresult *r, int row, double *checksum) {
  char16_t text[kTextUnits];
  int id = std::atoi(PQgetvalue(r, row, 0));
  double x = std::strtod(PQgetvalue(r, row, 1), nullptr);
  const char *s = PQgetvalue(r, row, 2);
  LONG len = static_cast<LONG>(PQgetlength(r, row, 2));
  if (len >= kTextUnits) len = kTextUnits - 1;
  LONG units = SES_WCharsFromAChars(text, s, len);
  text[units > 0 ? units : 0] = 0;
  *checksum += id + x + text[4];
}

// Rows of a SELECT (parameters as texts) read through raw libpq, each
// handed to take(result, row): in single-row mode, or by PQexecParams into
// one result; format 1 asks for binary values. -1 (message printed) on
// failure.
using PqRowTaker = std::function<void(const PGresult *, int)>;
inline long pq_rows_single_row_mode(PGconn *pg, const char *sql, int nparams,
                                    const char *const *values, int format, const PqRowTaker &take) {
  if (!PQsendQueryParams(pg, sql, nparams, nullptr, values, nullptr, nullptr, format) ||
      !PQsetSingleRowMode(pg))
    return -1;
  long rows = 0;
  bool ok = true;
  while (PGresult *r = PQgetResult(pg)) {
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_SINGLE_TUPLE) {
      take(r, 0);
      ++rows;
    } else if (st != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
      ok = false;
    }
    PQclear(r);
  }
  return ok ? rows : -1;
}

inline long pq_rows_exec(PGconn *pg, const char *sql, int nparams, const char *const *values,
                         int format, const PqRowTaker &take) {
  PGresult *r = PQexecParams(pg, sql, nparams, nullptr, values, nullptr, nullptr, format);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
    PQclear(r);
    return -1;
  }
  long rows = PQntuples(r);
  for (long i = 0; i < rows; i++) take(r, int(i));
  PQclear(r);
  return rows;
}

// The same rows each converted by convert_row.
inline long pq_fetch_single_row_mode(PGconn *pg, const char *sql, int nparams,
                                     const char *const *values, double *checksum) {
  return pq_rows_single_row_mode(pg, sql, nparams, values, 0, [&](const PGresult *r, int row) {
    convert_row(r, row, checksum);
  });
}

inline long pq_fetch_exec(PGconn *pg, const char *sql, int nparams, const char *const *values,
                          double *checksum) {
  return pq_rows_exec(pg, sql, nparams, values, 0,
                      [&](const PGresult *r, int row) { convert_row(r, row, checksum); });
}

// Seconds of each round of each side; sides run interleaved, one round of
// each in turn, so that both see the same machine load.
struct Rounds {
  std::vector<std::string> names;
  std::vector<std::vector<double>> secs;
};

// The median; NaN for no values (a side QEL_BENCH_SIDE left out).
inline double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  if (n == 0) return std::nan("");
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Prints min/median/max of each side (per-unit times, or rates of `units`
// per round) and side 0's median against each other side's: as a rate ratio
// (side 0's rate over the other's) or, with time_ratio, as a time ratio.
inline void print_rounds(const char *title, const Rounds &r, double units, const char *unit,
                         bool time_ratio, const char *goal) {
  size_t done = 0;
  for (const auto &s : r.secs) done = std::max(done, s.size());
  std::printf("\n%s (%zu rounds, interleaved)\n", title, done);
  bool alone = false;
  for (size_t i = 0; i < r.names.size(); ++i) {
    const auto &s = r.secs[i];
    if (s.empty()) {
      alone = true;
      continue;
    }
    double lo = *std::min_element(s.begin(), s.end()), hi = *std::max_element(s.begin(), s.end());
    double med = median_of(s);
    if (time_ratio)
      std::printf("  %-34s min %9.2f  median %9.2f  max %9.2f  us per %s\n", r.names[i].c_str(),
                  lo * 1e6 / units, med * 1e6 / units, hi * 1e6 / units, unit);
    else
      std::printf("  %-34s min %9.0f  median %9.0f  max %9.0f  %s/s\n", r.names[i].c_str(),
                  units / hi, units / med, units / lo, unit);
  }
  if (alone) return;  // one side run alone: no ratio
  double ours = median_of(r.secs[0]);
  for (size_t i = 1; i < r.names.size(); ++i) {
    double theirs = median_of(r.secs[i]);
    if (time_ratio)
      std::printf("  ratio (time) against %-20s %6.2f x%s\n", r.names[i].c_str(), ours / theirs,
                  i == 1 ? goal : "");
    else
      std::printf("  ratio (rate) against %-20s %6.2f%s\n", r.names[i].c_str(), theirs / ours,
                  i == 1 ? goal : "");
  }
}

// CPU seconds the bench process has used (user and system).
inline double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU seconds (user and system, in clock ticks) a local process has used,
// from /proc; 0 when it cannot be read.
inline double process_cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = text.rfind(')');  // past the command name, which may hold blanks
  if (at == std::string::npos) return 0;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(text.c_str() + at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                  &utime, &stime) != 2)
    return 0;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The server process of the other client session of the bench's database
// (the statement layer's, beside pg's own); 0 when there is not exactly one.
inline int other_backend_pid(PGconn *pg) {
  PGresult *r = PQexec(pg,
                       "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                       "backend_type = 'client backend' AND pid <> pg_backend_pid()");
  int pid = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                ? std::atoi(PQgetvalue(r, 0, 0))
                : 0;
  PQclear(r);
  return pid;
}

// Each side's CPU time per round, the bench process's and its server
// process's, kept beside Rounds (sides wrapped by `side`).
struct CpuRounds {
  std::vector<int> backends;  // each side's server process
  std::vector<std::vector<double>> client, server;

  std::function<bool()> side(size_t i, std::function<bool()> work) {
    if (client.size() <= i) client.resize(i + 1), server.resize(i + 1);
    return [this, i, work] {
      double c = process_cpu_seconds(), s = process_cpu_seconds(backends[i]);
      bool ok = work();
      client[i].push_back(process_cpu_seconds() - c);
      server[i].push_back(process_cpu_seconds(backends[i]) - s);
      return ok;
    };
  }
};

// The median CPU time per unit of each side: the bench process's and the
// server process's (the latter in clock ticks, so coarse for short rounds).
inline void print_cpu(const Rounds &r, const CpuRounds &cpu, double units, const char *unit) {
  std::printf("  CPU per %s (median of the rounds):\n", unit);
  for (size_t i = 0; i < r.names.size() && i < cpu.client.size(); ++i)
    if (!cpu.client[i].empty())  // a side not run (QEL_BENCH_SIDE) has no times
      std::printf("  %-34s client %7.2f us  server %7.2f us\n", r.names[i].c_str(),
                  median_of(cpu.client[i]) * 1e6 / units, median_of(cpu.server[i]) * 1e6 / units);
}

// Runs `rounds` rounds; in each, every side once (the order turns each round),
// `reset` (untimed) before each side. A side returns false on failure, which
// stops the benchmark. QEL_BENCH_SIDE=n runs side n alone (counted from 0),
// for counting one side's work with perf stat; a list (n,m,...) runs those
// sides interleaved.
inline bool run_rounds(Rounds &r, int rounds, std::vector<std::function<bool()>> &sides,
                       const std::function<bool()> &reset = {}) {
  r.secs.assign(sides.size(), {});
  const std::string only = env_or("QEL_BENCH_SIDE", "");
  for (int k = 0; k < rounds; ++k) {
    for (size_t j = 0; j < sides.size(); ++j) {
      size_t i = (j + size_t(k)) % sides.size();
      if (!only.empty() &&
          ("," + only + ",").find("," + std::to_string(i) + ",") == std::string::npos)
        continue;
      if (reset && !reset()) {
        std::fprintf(stderr, "reset before %s failed\n", r.names[i].c_str());
        return false;
      }
      auto t0 = Clock::now();
      if (!sides[i]()) {
        std::fprintf(stderr, "%s failed\n", r.names[i].c_str());
        return false;
      }
      r.secs[i].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
  }
  return true;
}

}  // namespace bench

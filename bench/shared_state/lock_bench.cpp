// lock_bench: the host's shared lock operations on a server record against
// 1, 8, 32 (or the given) processes at once, each forked with its own
// instance connection and its own raw libpq connection; prints, per
// operation, min/median/max of the time of one operation (over every
// process and round) of the library and of raw libpq doing the same row
// work, and the ratio of the medians.
//   Operations, all on the same layer, state, table and object in every
//   process (shared locks never conflict, so every process holds one of
//   each at once): acquire and release a shared layer lock, state lock,
//   table lock and object lock (SM_lock_add / SM_lock_delete and the
//   like: each a call of the repository package lock_util, serialized
//   in the database until its commit), and a listing of the instance's
//   locks (the four get-all scans).
//   libpq: the same statements per operation in one transaction, sent as
//   one text: the serializing advisory lock, the conflict count folded
//   into the INSERT (NOT EXISTS), the DELETE of the owner's earlier row;
//   a release is the advisory lock and the DELETE; a listing is the four
//   SELECTs. Its rows carry owners of their own.
//   In each round every process runs, per operation, `calls` library calls
//   and `calls` libpq texts, the order turning each round; processes start
//   together.
// Usage: lock_bench [rounds] [processes...] ; calls per operation per round
// from QEL_BENCH_LOCK_CALLS (default 20). Needs scripts/pg.sh env.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_packages.h"
#include "db_instance.h"
#include "db_shared_state.h"

namespace {

using bench::Clock;
using bench::ddl;

constexpr const char16_t *kOwner = u"B_LOCKS";
constexpr const char16_t *kPassword = u"pw_b_locks";
constexpr const char *kSchema = "\"B_LOCKS\"";
constexpr int32_t kLayer = 7, kTable = 3, kObject = 11, kObjectType = 2, kApplication = 5;
constexpr int64_t kState = 9;
constexpr int kOps = 5;
const char *const kOpNames[kOps] = {
    "layer lock, acquire + release", "state lock, acquire + release",
    "table lock, acquire + release", "object lock, acquire + release", "lock listing (4 tables)"};

std::string table(const char *name) { return std::string(kSchema) + ".\"" + name + "\""; }

// The tables the id generators read, the packages the lock calls run,
// then the lock tables made by their creator on an instance log-on.
bool make_repository(DB_ConnectionRecord *sys) {
  bool ok = bench::make_repository_user(sys, kOwner, kPassword) &&
            bench::on_owner_logon(kOwner, kPassword, [](DB_ConnectionRecord *c) {
              bool made =
                  DB_instance_registry_table_create(c, nullptr) == 0 &&
                  DB_instance_versions_table_create(c, nullptr) == 0 &&
                  DB_instance_rascol_table_create(c, nullptr) == 0 &&
                  ddl(c, u"CREATE TABLE locators (locator_id INTEGER)") &&
                  bench::load_packages(c, {"qel_util", "pinfo_util", "lock_util", "registry_util"});
              if (!made) std::fprintf(stderr, "repository: ORA-%d\n", c->xerr.dbms_error);
              return made;
            });
  DB_ConnectionRecord *instance = ok ? bench::open_instance(kOwner, kPassword) : nullptr;
  if (!instance) return false;
  ok = DB_instance_shared_memory_create(instance, nullptr) == 0;
  if (!ok) std::fprintf(stderr, "lock tables: ORA-%d\n", instance->xerr.dbms_error);
  DB_instance_close(instance);
  return ok;
}

int S_count_layer(void *n, layer_lock_t *) { return ++*static_cast<long *>(n), 0; }
int S_count_state(void *n, state_lock_t *) { return ++*static_cast<long *>(n), 0; }
int S_count_table(void *n, table_lock_t *) { return ++*static_cast<long *>(n), 0; }
int S_count_object(SM_ServerRecord *, void *n, object_lock_t *) {
  return ++*static_cast<long *>(n), 0;
}

// One process's library side: operation op once.
bool ours(SM_ServerRecord *rec, int op) {
  object_lock_t object{rec->qel_id, kObject, kObjectType, kApplication, 0, 0};
  long n = 0;
  switch (op) {
    case 0:
      return SM_lock_add(rec, kLayer, 0, nullptr) == 0 && SM_lock_delete(rec, kLayer) == 0;
    case 1:
      return SM_state_lock_add(rec, kState, 2) == 0 && SM_state_lock_delete(rec, kState, 0) == 0;
    case 2:
      return SM_table_lock_add(rec, kTable, 1) == 0 && SM_table_lock_delete(rec, kTable) == 0;
    case 3:
      return SM_object_lock_add(rec, &object, 0) == 0 &&
             SM_object_lock_delete(rec, &object, 0) == 0;
    default:
      return SM_layer_locks_get_all(nullptr, rec, &n, S_count_layer) == 0 &&
             SM_state_locks_get_all(nullptr, rec, &n, S_count_state) == 0 &&
             SM_table_locks_get_all(nullptr, rec, &n, S_count_table) == 0 &&
             SM_object_locks_get_all(nullptr, rec, &n, S_count_object) == 0;
  }
}

// The libpq texts of an operation for owner q: acquire, release (empty
// for the listing, whose texts are the four SELECTs).
struct PqOp {
  std::string acquire, release;
  std::vector<std::string> list;
};

// The texts of a lock of table (upper case) for owner o: mine picks the
// owner's row besides its QEL_ID, columns and values are the row's
// besides its QEL_ID, conflict is the condition on another owner's row l
// that refuses the lock.
PqOp pq_lock(const std::string &o, const char *name, const std::string &mine,
             const std::string &columns, const std::string &values, const std::string &conflict) {
  const std::string serialize =
      "BEGIN; SELECT pg_advisory_xact_lock(1073741824 + (hashtextextended('QEL_lock_util', 0) "
      "& 4611686018427387903)); ";
  const std::string t = table(name);
  const std::string remove = "DELETE FROM " + t + " WHERE \"QEL_ID\" = " + o + " AND " + mine;
  return {serialize + remove + "; INSERT INTO " + t + " (\"QEL_ID\", " + columns + ") SELECT " + o +
              ", " + values + " WHERE NOT EXISTS (SELECT 1 FROM " + t +
              " l WHERE l.\"QEL_ID\" <> " + o + " AND " + conflict + "); COMMIT",
          serialize + remove + "; COMMIT",
          {}};
}

std::vector<PqOp> pq_ops(int q) {
  const std::string o = std::to_string(q);
  const std::string layer = std::to_string(kLayer), state = std::to_string(kState),
                    tab = std::to_string(kTable), obj = std::to_string(kObject),
                    type = std::to_string(kObjectType), app = std::to_string(kApplication);
  const std::string object = "\"OBJECT_ID\" = " + obj + " AND \"OBJECT_TYPE\" = " + type +
                             " AND \"APPLICATION_ID\" = " + app;
  std::vector<PqOp> ops = {
      pq_lock(o, "LAYER_LOCKS", "\"LAYER_ID\" = " + layer + " AND \"AUTOLOCK\" = 'N'",
              "\"LAYER_ID\", \"AUTOLOCK\", \"LOCK_TYPE\"", layer + ", 'N', 'S'",
              "l.\"LAYER_ID\" = " + layer + " AND l.\"LOCK_TYPE\" = 'E'"),
      pq_lock(o, "STATE_LOCKS", "\"STATE_ID\" = " + state + " AND \"AUTOLOCK\" = 'N'",
              "\"STATE_ID\", \"AUTOLOCK\", \"LOCK_TYPE\"", state + ", 'N', 'S'",
              "l.\"STATE_ID\" = " + state + " AND l.\"LOCK_TYPE\" IN ('X', 'E')"),
      pq_lock(o, "TABLE_LOCKS", "\"REGISTRATION_ID\" = " + tab,
              "\"REGISTRATION_ID\", \"LOCK_TYPE\"", tab + ", 'S'",
              "l.\"REGISTRATION_ID\" = " + tab + " AND l.\"LOCK_TYPE\" = 'E'"),
      pq_lock(o, "OBJECT_LOCKS", object + " AND \"AUTOLOCK\" = 'N'",
              "\"OBJECT_ID\", \"OBJECT_TYPE\", \"APPLICATION_ID\", \"AUTOLOCK\", \"LOCK_TYPE\"",
              obj + ", " + type + ", " + app + ", 'N', 'S'",
              "l." + object + " AND l.\"LOCK_TYPE\" = 'E'"),
      {}};
  for (const char *t : {"LAYER_LOCKS", "STATE_LOCKS", "TABLE_LOCKS", "OBJECT_LOCKS"})
    ops[4].list.push_back("SELECT * FROM " + table(t));
  return ops;
}

bool theirs(PGconn *pg, const PqOp &op) {
  if (!op.list.empty()) {
    for (const std::string &sql : op.list) {
      PGresult *r = PQexec(pg, sql.c_str());
      bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
      if (!ok) std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
      PQclear(r);
      if (!ok) return false;
    }
    return true;
  }
  return bench::pq_run(pg, op.acquire) && bench::pq_run(pg, op.release);
}

// One child: its connections, the start signal, then per round and
// operation `calls` calls of each side; the seconds per call of each
// (round, operation, side) written to out. 0 or 1.
int child(int index, int rounds, int calls, int ready, int go, int out) {
  DB_ConnectionRecord *conn = bench::open_instance(kOwner, kPassword);
  PGconn *pg = bench::connect_libpq();
  bool ok = conn && PQstatus(pg) == CONNECTION_OK;
  SM_ServerRecord rec{};
  rec.conn = conn;
  rec.qel_id = 100 + index;
  const std::vector<PqOp> ops = pq_ops(1000 + index);
  char byte = ok ? 1 : 0;
  if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1) ok = false;
  std::vector<double> secs;
  for (int k = 0; ok && k < rounds; k++)
    for (int op = 0; ok && op < kOps; op++) {
      double side[2] = {0, 0};
      for (int j = 0; ok && j < 2; j++) {
        int s = (j + k) % 2;
        auto t0 = Clock::now();
        for (int c = 0; ok && c < calls; c++)
          ok = s == 0 ? ours(&rec, op) : theirs(pg, ops[size_t(op)]);
        side[s] = std::chrono::duration<double>(Clock::now() - t0).count() / calls;
        if (!ok)
          std::fprintf(stderr, "process %d: %s failed (%s)\n", index, kOpNames[op],
                       s == 0 ? "library" : "libpq");
      }
      secs.push_back(side[0]);
      secs.push_back(side[1]);
    }
  if (ok && write(out, secs.data(), secs.size() * sizeof(double)) !=
                ssize_t(secs.size() * sizeof(double)))
    ok = false;
  PQfinish(pg);
  if (conn) DB_instance_close(conn);
  return ok ? 0 : 1;
}

// processes children at once; prints each operation's figures.
bool run(int processes, int rounds, int calls) {
  int ready[2], go[2], out[2];
  if (pipe(ready) || pipe(go) || pipe(out)) return false;
  std::fflush(nullptr);
  std::vector<pid_t> pids;
  for (int i = 0; i < processes; i++) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each child's results go through a pipe of its own below; this one
      // only hands the start signal.
      close(ready[0]), close(go[1]), close(out[0]);
      _exit(child(i, rounds, calls, ready[1], go[0], out[1]));
    }
    pids.push_back(pid);
  }
  close(ready[1]), close(go[0]), close(out[1]);
  bool ok = true;
  for (int i = 0; i < processes; i++) {
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1 || !byte) ok = false;
  }
  const std::vector<char> start(size_t(processes), 1);
  if (write(go[1], start.data(), start.size()) != ssize_t(start.size())) ok = false;
  close(go[1]);
  // Each child writes its whole block at once (below the pipe's atomic size
  // for the usual rounds), so blocks do not interleave.
  const size_t per_child = size_t(rounds) * kOps * 2;
  std::vector<double> all;
  std::vector<double> block(per_child);
  for (int i = 0; ok && i < processes; i++) {
    size_t got = 0;
    while (got < per_child * sizeof(double)) {
      ssize_t n = read(out[0], reinterpret_cast<char *>(block.data()) + got,
                       per_child * sizeof(double) - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got != per_child * sizeof(double)) ok = false;
    all.insert(all.end(), block.begin(), block.end());
  }
  close(ready[0]), close(out[0]);
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
  }
  if (!ok) {
    std::fprintf(stderr, "a process failed\n");
    return false;
  }
  for (int op = 0; op < kOps; op++) {
    bench::Rounds r{{"library (server record)", "libpq, same statements"}, {{}, {}}};
    for (size_t at = 0; at < all.size(); at += size_t(kOps) * 2) {
      // at: the start of one (process, round) block of kOps pairs.
      r.secs[0].push_back(all[at + size_t(op) * 2]);
      r.secs[1].push_back(all[at + size_t(op) * 2 + 1]);
    }
    const std::string title =
        std::string(kOpNames[op]) + ", " + std::to_string(processes) + " processes";
    bench::print_rounds(title.c_str(), r, 1, "operation", true, "");
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> counts;
  for (int i = 2; i < argc; i++)
    if (std::atoi(argv[i]) > 0) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 8, 32};
  const int calls = std::max(1, std::atoi(bench::env_or("QEL_BENCH_LOCK_CALLS", "20").c_str()));
  return bench::run_connected(argc, argv, [&](DB_ConnectionRecord *sys, PGconn *, int rounds) {
    if (!make_repository(sys)) return 1;
    std::printf("%d calls per operation, side and round in each process\n", calls);
    bool ok = true;
    for (int n : counts) ok = ok && run(n, rounds, calls);
    bench::drop_user(sys, kOwner);
    return ok ? 0 : 1;
  });
}

// The lock tables against the real server: every code written and read
// back, conflicts between connections decided by lock_util, scans, state
// marks and removals, and a bounded load of separate processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hostile_text.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "shared_fixture.h"

namespace {

using sharedtest::utf8;

class LockTablesTest : public sharedtest::SharedStateTest {
 protected:
  std::string locks(const char16_t *table) {
    return q(std::u16string(u"SELECT COUNT(*) FROM ") + table);
  }
};

// A scan's condition is one condition or the scan does not start: nothing
// of the text reaches the server.
TEST_F(LockTablesTest, AScansConditionIsOneCondition) {
  hostiletest::CanaryWatch watch(conn());
  for (const auto &h : hostiletest::hostile_texts(u"qel_id = 7")) {
    SCOPED_TRACE(h.name);
    void *handle = nullptr;
    layer_lock_t l{};
    table_lock_t t{};
    // A text the server refuses to prepare (a name Oracle does not know)
    // leaves the scan's context until mode 3 ends it.
    int layers = DBS_layer_lock_scan(conn(), 1, h.text.c_str(), &l, &handle);
    EXPECT_NE(layers, SE_SUCCESS);
    EXPECT_EQ(handle != nullptr, h.unknown_name);
    EXPECT_EQ(DBS_layer_lock_scan(conn(), 3, nullptr, &l, &handle), SE_SUCCESS);
    int tables = DBS_table_lock_scan(conn(), 1, h.text.c_str(), &t, &handle);
    EXPECT_NE(tables, SE_SUCCESS);
    EXPECT_EQ(handle != nullptr, h.unknown_name);
    EXPECT_EQ(DBS_table_lock_scan(conn(), 3, nullptr, &t, &handle), SE_SUCCESS);
    if (!h.may_run) {
      EXPECT_EQ(layers, SE_INVALID_PARAM_VALUE);
      EXPECT_EQ(tables, SE_INVALID_PARAM_VALUE);
    }
    watch.expect_untouched();
  }
}

TEST_F(LockTablesTest, EveryCodeReadsBackAsWritten) {
  const int64_t area[4] = {10, 20, 30, 40};
  for (int32_t code = 0; code <= 4; code++) {
    SCOPED_TRACE(code);
    ASSERT_EQ(DBS_layer_lock_add(conn(), 7, 100 + code, code, area), 0)
        << utf8(conn()->xerr.detail);
  }
  void *h = nullptr;
  layer_lock_t l{};
  int n = 0;
  for (int rc = DBS_layer_lock_scan(conn(), 1, u"qel_id = 7", &l, &h); rc == 0;
       rc = DBS_layer_lock_scan(conn(), 2, nullptr, &l, &h), n++) {
    int code = l.layer_id - 100;
    EXPECT_EQ(l.lock_type, code);
    if (code < 2) {  // no area stored even though one was passed
      EXPECT_EQ(l.minx, 2147483647);
      EXPECT_EQ(l.maxy, 0);
    } else {
      EXPECT_EQ(l.minx, 10);
      EXPECT_EQ(l.maxy, 40);
    }
  }
  EXPECT_EQ(n, 5);
  EXPECT_EQ(h, nullptr);

  for (int16_t code = 0; code <= 6; code++)
    ASSERT_EQ(DBS_state_lock_add(conn(), 7, 5000000000LL + code, code), 0)
        << utf8(conn()->xerr.detail);
  state_lock_t s{};
  n = 0;
  for (int rc = DBS_state_lock_scan(conn(), 1, u"state_id >= :state_id", 5000000000LL, &s, &h);
       rc == 0; rc = DBS_state_lock_scan(conn(), 2, nullptr, 0, &s, &h), n++)
    EXPECT_EQ(s.lock_type, s.state_id - 5000000000LL);
  EXPECT_EQ(n, 7);

  for (int32_t code = 1; code <= 2; code++)
    ASSERT_EQ(DBS_table_lock_add(conn(), 7, 200 + code, code), 0);
  table_lock_t t{};
  n = 0;
  for (int rc = DBS_table_lock_scan(conn(), 1, nullptr, &t, &h); rc == 0;
       rc = DBS_table_lock_scan(conn(), 2, nullptr, &t, &h), n++)
    EXPECT_EQ(t.lock_type, t.registration_id - 200);
  EXPECT_EQ(n, 2);

  for (int16_t code = 0; code <= 2; code++) {
    object_lock_t o{7, 300 + code, 1, 9, 0, 0};
    ASSERT_EQ(DBS_object_lock_add(conn(), &o, code), 0) << utf8(conn()->xerr.detail);
  }
  object_lock_t o{};
  n = 0;
  for (int rc = DBS_object_lock_scan(conn(), 1, nullptr, &o, &h); rc == 0;
       rc = DBS_object_lock_scan(conn(), 2, nullptr, &o, &h), n++)
    EXPECT_EQ(o.lock_type, o.object_id - 300);
  EXPECT_EQ(n, 3);

  // The state mark, then the removals by connection id.
  int32_t marked = -1;
  EXPECT_EQ(DBS_state_is_marked(conn(), 5000000006LL, &marked), 0);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(DBS_state_is_marked(conn(), 5000000005LL, &marked), 0);
  EXPECT_EQ(marked, 0);
  EXPECT_EQ(DBS_state_is_marked(conn(), -1, nullptr), 0);
  EXPECT_EQ(DBS_layer_lock_delete_user(conn(), 7), 0);
  EXPECT_EQ(locks(u"layer_locks"), "0");
  EXPECT_EQ(DBS_all_locks_delete_user(conn(), 7, 0), 0);
  for (const char16_t *table : {u"state_locks", u"table_locks", u"object_locks"})
    EXPECT_EQ(locks(table), "0") << utf8(table);
}

// With the session trace at level 2 each lock call's SQL row carries the
// kind of block it ran: 9 for the adds and the removal of all of a
// connection's locks, 8 for the single removals; on the kept statements
// as on the first calls.
std::vector<int32_t> g_traced_types;
int S_keep_traced_type(DB_ConnectionRecord *c) {
  g_traced_types.push_back(c->session_trace->sql_type);
  c->session_trace->sql_type = 0;
  return 0;
}

TEST_F(LockTablesTest, TracedLockCallsNameTheirKind) {
  auto *trace = static_cast<DB_SessionTrace *>(calloc(1, sizeof(DB_SessionTrace)));
  trace->level = 2;
  trace->write_sql_row = S_keep_traced_type;
  conn()->session_trace = trace;
  struct Call {
    const char *name;
    std::function<int()> run;
    int32_t type;
  } calls[] = {
      {"a state lock", [&] { return DBS_state_lock_add(conn(), 7, 5000000001LL, 3); }, 9},
      {"its removal", [&] { return DBS_state_lock_delete(conn(), 7, 5000000001LL, 0); }, 8},
      {"a table lock", [&] { return DBS_table_lock_add(conn(), 7, 201, 1); }, 9},
      {"its removal", [&] { return DBS_table_lock_delete(conn(), 7, 201); }, 8},
      {"all locks", [&] { return DBS_all_locks_delete_user(conn(), 7, 0); }, 9},
  };
  for (int round = 1; round <= 2; round++) {
    for (const Call &c : calls) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      g_traced_types.clear();
      ASSERT_EQ(c.run(), 0) << utf8(conn()->xerr.detail);
      EXPECT_EQ(g_traced_types, std::vector<int32_t>{c.type});
    }
  }
  conn()->session_trace = nullptr;
  free(trace);
}

// The object lock writes keep their statement prepared on the connection
// from the first call on; a scan reads 100 rows a round trip and hands
// them out one by one, past the first hundred as well.
TEST_F(LockTablesTest, WritesKeepTheirStatementAndScansFetchInArrays) {
  const int kLocks = 150;
  for (int32_t id = 0; id < kLocks; id++) {
    object_lock_t o{7, id, 1, 9, 0, 0};
    ASSERT_EQ(DBS_object_lock_add(conn(), &o, id % 3), 0) << utf8(conn()->xerr.detail);
  }
  EXPECT_EQ(conn()->add_object_lock_slot.prepared, 1);
  EXPECT_EQ(conn()->add_object_lock_slot.hits, kLocks);
  void *h = nullptr;
  object_lock_t o{};
  std::set<int32_t> seen;
  int rc = DBS_object_lock_scan(conn(), 1, nullptr, &o, &h);
  ASSERT_EQ(rc, 0) << utf8(conn()->xerr.message);
  // The scan's context begins with its statement.
  EXPECT_EQ(static_cast<const DB_SDA_DEF *>(h)->rows_processed, 100) << "one round trip";
  for (; rc == 0; rc = DBS_object_lock_scan(conn(), 2, nullptr, &o, &h)) {
    EXPECT_EQ(o.lock_type, o.object_id % 3);
    seen.insert(o.object_id);
  }
  EXPECT_EQ(rc, SE_FINISHED);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(int(seen.size()), kLocks);
  EXPECT_EQ(DBS_object_lock_scan(conn(), 2, nullptr, &o, &h), SE_NO_SCAN_OPEN);
}

// A scan's first hundred rows come with its execution, each later hundred
// with one fetch: a fetch failing after the first hundred ends the scan
// there (-51, the Oracle error recorded, the handle emptied). Without a
// handle a scan has nothing to end (0) or go on with (-14), as a scan whose
// start was refused at its prepare has not started.
TEST_F(LockTablesTest, TheFirstHundredRowsComeWithTheExecution) {
  for (int32_t id = 0; id < 150; id++) {
    object_lock_t o{7, id, 1, 9, 0, 0};
    ASSERT_EQ(DBS_object_lock_add(conn(), &o, 0), 0) << utf8(conn()->xerr.detail);
  }
  QELOCIFetchFault("object_locks", 0, 1555);  // the scan's first fetch call
  void *h = nullptr;
  object_lock_t o{};
  int rows = 0, rc = DBS_object_lock_scan(conn(), 1, nullptr, &o, &h);
  for (; rc == 0; rc = DBS_object_lock_scan(conn(), 2, nullptr, &o, &h)) rows++;
  QELOCIFetchFault(nullptr, 0, 0);
  EXPECT_EQ(rows, 100);
  EXPECT_EQ(rc, SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 1555);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(DBS_object_lock_scan(conn(), 2, nullptr, &o, &h), SE_NO_SCAN_OPEN);

  EXPECT_EQ(DBS_object_lock_scan(conn(), 2, nullptr, &o, nullptr), SE_NO_SCAN_OPEN);
  EXPECT_EQ(DBS_object_lock_scan(conn(), 3, nullptr, &o, nullptr), SE_SUCCESS);
  QELOCIPrepareFault("object_locks", 3114);
  EXPECT_NE(DBS_object_lock_scan(conn(), 1, nullptr, &o, &h), SE_SUCCESS);
  EXPECT_NE(h, nullptr) << "the context stays until mode 3";
  EXPECT_EQ(DBS_object_lock_scan(conn(), 2, nullptr, &o, &h), SE_NO_SCAN_OPEN);
  EXPECT_EQ(DBS_object_lock_scan(conn(), 3, nullptr, &o, &h), SE_SUCCESS);
  EXPECT_EQ(h, nullptr);
}

TEST_F(LockTablesTest, ConflictsBetweenConnectionsAreRefused) {
  const int64_t west[4] = {0, 0, 10, 10}, east[4] = {20, 0, 30, 10}, middle[4] = {5, 5, 25, 6};
  struct Case {
    const char *name;
    std::function<int(int32_t)> take;  // by connection id
    int second;                        // status of the second connection
  };
  const Case cases[] = {
      {"layer shared twice",
       [&](int32_t id) { return DBS_layer_lock_add(conn(), id, 1, 0, nullptr); }, 0},
      {"layer exclusive twice",
       [&](int32_t id) { return DBS_layer_lock_add(conn(), id, 2, 1, nullptr); }, SE_LOCK_CONFLICT},
      {"disjoint areas",
       [&](int32_t id) { return DBS_layer_lock_add(conn(), id, 3, 3, id == 1 ? west : east); }, 0},
      {"overlapping areas",
       [&](int32_t id) {
         return DBS_layer_lock_add(conn(), id, 4, id == 1 ? 3 : 4, id == 1 ? west : middle);
       },
       SE_LOCK_CONFLICT},
      {"state exclusive over shared",
       [&](int32_t id) { return DBS_state_lock_add(conn(), id, 9, id == 1 ? 2 : 1); },
       SE_LOCK_CONFLICT},
      {"state shared twice", [&](int32_t id) { return DBS_state_lock_add(conn(), id, 10, 2); }, 0},
      {"state marks never conflict",
       [&](int32_t id) { return DBS_state_lock_add(conn(), id, 11, 6); }, 0},
      {"table shared over exclusive",
       [&](int32_t id) { return DBS_table_lock_add(conn(), id, 12, id == 1 ? 2 : 1); },
       SE_LOCK_CONFLICT},
      {"object exclusive twice",
       [&](int32_t id) {
         object_lock_t o{id, 13, 1, 1, 0, 0};
         return DBS_object_lock_add(conn(), &o, 1);
       },
       SE_LOCK_CONFLICT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.take(1), 0) << utf8(conn()->xerr.detail);
    EXPECT_EQ(c.take(2), c.second);
    if (c.second != 0) {
      EXPECT_EQ(c.take(1), 0);  // the holder may take it again
    }
  }
  EXPECT_EQ(DBS_all_locks_delete_user(conn(), 1, 0), 0);
  EXPECT_EQ(DBS_all_locks_delete_user(conn(), 2, 0), 0);
  void *h = nullptr;
  layer_lock_t l{};
  EXPECT_EQ(DBS_layer_lock_scan(conn(), 1, nullptr, &l, &h), SE_FINISHED);
  EXPECT_EQ(DBS_layer_lock_scan(conn(), 2, nullptr, &l, &h), SE_NO_SCAN_OPEN);
  EXPECT_EQ(DBS_layer_lock_scan(conn(), 3, nullptr, &l, &h), 0);
}

// The conversion lock of a table is one session's at a time: a second
// process is refused at once with the lock-conflict status and records no
// table lock, and succeeds once the first has released it.
TEST_F(LockTablesTest, ConversionLockExcludesAnotherProcess) {
  repotest::exec(conn(),
                 u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
                 u"registration_date, minimum_id) VALUES (77, 'PARCELS', '" +
                     owner() + u"', 0, 0, 1)");
  EXPECT_EQ(DBS_add_conversion_lock(conn(), u"NOT_REGISTERED"), SE_REGISTRATION_NOEXIST);
  ASSERT_EQ(DBS_add_conversion_lock(conn(), u"PARCELS"), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(q(u"SELECT lock_type FROM table_locks WHERE registration_id = 77"), "E");
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto other = open_another();
    int32_t first = DBS_add_conversion_lock(other->get(), u"PARCELS");
    if (write(from_child[1], &first, sizeof first) != sizeof first) _exit(2);
    char go;
    if (read(to_child[0], &go, 1) != 1) _exit(2);
    int32_t second = DBS_add_conversion_lock(other->get(), u"PARCELS");
    if (second == 0) second = DBS_release_conversion_lock(other->get(), u"PARCELS");
    if (write(from_child[1], &second, sizeof second) != sizeof second) _exit(2);
    _exit(0);
  }
  int32_t answers[2] = {1, 1};
  ASSERT_EQ(read(from_child[0], &answers[0], 4), 4);
  // Refused: the row is still ours alone.
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM table_locks"), "1");
  EXPECT_EQ(DBS_release_conversion_lock(conn(), u"PARCELS"), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM table_locks"), "0");
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  ASSERT_EQ(read(from_child[0], &answers[1], 4), 4);
  waitpid(child, nullptr, 0);
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
  EXPECT_EQ(answers[0], SE_LOCK_CONFLICT);
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM table_locks"), "0");
}

// Eight processes take and give back exclusive locks on three layers and
// three states: each lock they get is theirs alone, every refusal is a
// conflict, and nothing is left behind.
TEST_F(LockTablesTest, LoadOfSeparateProcesses) {
  constexpr int kProcesses = 8, kOperations = 500;
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; p++) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(results[0]);
      auto other = open_another();
      DB_ConnectionRecord *c = other->get();
      int32_t id = DBS_qel_id_get(c);
      int32_t counts[4] = {id, 0, 0, 0};  // id, granted, conflicts, anything else
      std::mt19937 random(static_cast<unsigned>(id));
      for (int i = 0; i < kOperations; i++) {
        bool layer = random() % 2 == 0;
        int32_t target = static_cast<int32_t>(random() % 3) + 1;
        int rc = layer ? DBS_layer_lock_add(c, id, target, 1, nullptr)
                       : DBS_state_lock_add(c, id, target, 3);
        if (rc == 0) {
          counts[1]++;
          std::string held = repotest::query(
              c, std::u16string(layer ? u"SELECT COUNT(*) FROM layer_locks WHERE layer_id = "
                                      : u"SELECT COUNT(*) FROM state_locks WHERE state_id = ") +
                     std::u16string(1, static_cast<char16_t>(u'0' + target)));
          if (held != "1") counts[3]++;  // doubled
          rc = layer ? DBS_layer_lock_delete(c, id, target, 0)
                     : DBS_state_lock_delete(c, id, target, 0);
          if (rc != 0) counts[3]++;
        } else if (rc == SE_LOCK_CONFLICT) {
          counts[2]++;
        } else {
          counts[3]++;
        }
      }
      if (write(results[1], counts, sizeof counts) != sizeof counts) _exit(2);
      _exit(0);
    }
    children.push_back(child);
  }
  close(results[1]);
  std::set<int32_t> ids;
  int granted = 0, conflicts = 0;
  for (int p = 0; p < kProcesses; p++) {
    int32_t counts[4];
    ASSERT_EQ(read(results[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    EXPECT_GT(counts[0], 0);
    ids.insert(counts[0]);
    EXPECT_EQ(counts[1] + counts[2], kOperations);
    EXPECT_EQ(counts[3], 0);
    granted += counts[1];
    conflicts += counts[2];
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  close(results[0]);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kProcesses));  // no id handed out twice
  EXPECT_GT(granted, 0);
  EXPECT_GT(conflicts, 0);
  EXPECT_EQ(locks(u"layer_locks"), "0");
  EXPECT_EQ(locks(u"state_locks"), "0");
}

}  // namespace

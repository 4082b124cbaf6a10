// The host's lock rules on a server record against the real server: locks
// covered by a lock of the same owner live only in the local lists, proxy
// sessions own their locks, repeated table locks cost no call, and the
// instance's locks are listed, found and displayed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "db_oci_session.h"
#include "log_capture.h"
#include "qel_status.h"
#include "shared_fixture.h"
#include "shared_state_internal.h"

namespace {

using sharedtest::utf8;

class ServerLocksTest : public sharedtest::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    rec_.conn = conn();
    rec_.qel_id = 5;
  }
  void TearDown() override {
    SM_locks_delete_user(&rec_, 5);
    SM_state_locks_delete_user(&rec_, 5);
    while (rec_.table_lock_list) SM_table_lock_delete(&rec_, rec_.table_lock_list->registration_id);
    SharedStateTest::TearDown();
  }
  std::string rows(const char16_t *sql) { return q(sql); }
  SM_ServerRecord rec_{};
};

TEST_F(ServerLocksTest, AutolockUnderAnUpdateLockIsWrittenWhenTheUpdateLockGoes) {
  const int64_t area[4] = {1, 2, 3, 4};
  ASSERT_EQ(SM_lock_add(&rec_, 10, 1, area), 0);
  ASSERT_EQ(SM_autolock_add(&rec_, 10, area), 0);
  EXPECT_EQ(rows(u"SELECT COUNT(*) FROM layer_locks WHERE autolock = 'Y'"), "0");
  EXPECT_EQ(rec_.layer_lock_list->recorded, 0);
  EXPECT_EQ(SM_lock_modify(&rec_, 11, 0, nullptr), SE_TABLE_NOT_LOCKED);
  EXPECT_EQ(SM_lock_delete(&rec_, 10), 0);
  EXPECT_EQ(
      rows(u"SELECT lock_type || autolock || minx || maxy FROM layer_locks WHERE layer_id = 10"),
      "EY14");
  EXPECT_EQ(rows(u"SELECT COUNT(*) FROM layer_locks"), "1");
  ASSERT_NE(rec_.layer_lock_list, nullptr);
  EXPECT_EQ(rec_.layer_lock_list->recorded, 1);
  EXPECT_EQ(rec_.layer_lock_list->next, nullptr);
  EXPECT_EQ(SM_autolock_delete(&rec_, 10), 0);
  EXPECT_EQ(rows(u"SELECT COUNT(*) FROM layer_locks"), "0");
  EXPECT_EQ(SM_autolock_delete(&rec_, 10), SE_TABLE_NOT_LOCKED);
  // An autolock never written goes without a database call.
  ASSERT_EQ(SM_lock_add(&rec_, 12, 1, area), 0);
  ASSERT_EQ(SM_autolock_add(&rec_, 12, area), 0);
  EXPECT_EQ(SM_autolock_delete(&rec_, 12), 0);
  EXPECT_EQ(rows(u"SELECT COUNT(*) FROM layer_locks WHERE layer_id = 12"), "1");
}

// An area lock needs its area: without one it is refused (-66), as the
// lock table refuses it, and nothing is kept or written, also for an
// automatic lock an update lock covers; a layer lock needs none.
TEST_F(ServerLocksTest, AnAreaLockWithoutItsAreaIsRefused) {
  const int64_t area[4] = {1, 2, 3, 4};
  ASSERT_EQ(SM_lock_add(&rec_, 30, 1, nullptr), 0);
  for (int32_t code : {2, 3, 4}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(SM_lock_add(&rec_, code == 4 ? 30 : 31, code, nullptr), SE_INVALID_PARAM_VALUE);
  }
  EXPECT_EQ(SM_autolock_add(&rec_, 30, nullptr), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(rows(u"SELECT COUNT(*) FROM layer_locks WHERE layer_id = 31"), "0");
  ASSERT_NE(rec_.layer_lock_list, nullptr);
  EXPECT_EQ(rec_.layer_lock_list->next, nullptr) << "only the layer lock is kept";
  // The update lock gone, no empty box is written for an automatic lock.
  EXPECT_EQ(SM_lock_delete(&rec_, 30), 0);
  EXPECT_EQ(rows(u"SELECT COUNT(*) FROM layer_locks"), "0");
  EXPECT_EQ(SM_lock_add(&rec_, 31, 3, area), 0);
  EXPECT_EQ(rows(u"SELECT minx || maxy FROM layer_locks WHERE layer_id = 31"), "14");
}

TEST_F(ServerLocksTest, StateLocksCoveredByTheSameOwner) {
  struct Case {
    const char *name;
    int held, asked;
    bool writes;  // a new row in the table
  };
  const Case cases[] = {
      {"auto shared under shared", 2, 4, false},
      {"auto exclusive under shared", 2, 5, true},
      {"auto shared under exclusive", 3, 4, false},
      {"mark under exclusive", 3, 6, false},
  };
  int64_t state = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    state++;
    ASSERT_EQ(SM_state_lock_add(&rec_, state, c.held), 0) << utf8(conn()->xerr.detail);
    ASSERT_EQ(SM_state_lock_add(&rec_, state, c.asked), 0);
    std::string id = std::to_string(state);
    std::u16string count = u"SELECT COUNT(*) FROM state_locks WHERE state_id = " +
                           std::u16string(id.begin(), id.end());
    EXPECT_EQ(q(count), c.writes ? "2" : "1");
  }
  // An explicit lock replaces the explicit one it follows.
  ASSERT_EQ(SM_state_lock_add(&rec_, 200, 3), 0);
  ASSERT_EQ(SM_state_lock_add(&rec_, 200, 2), 0);
  EXPECT_EQ(q(u"SELECT lock_type FROM state_locks WHERE state_id = 200"), "S");
  int explicit_entries = 0;
  for (SM_StateLockEntry *e = rec_.state_lock_list; e; e = e->next)
    if (e->lock.state_id == 200 && e->lock.lock_type < 4) explicit_entries++;
  EXPECT_EQ(explicit_entries, 1);
  EXPECT_EQ(SM_state_lock_delete(&rec_, 999, 0), SE_TABLE_NOT_LOCKED);
  EXPECT_EQ(SM_state_lock_add(&rec_, 300, 6), 0);
  EXPECT_EQ(SM_state_is_marked(&rec_, 300), 1);
  EXPECT_EQ(SM_state_is_marked(&rec_, 200), 0);
  // State marks are no locks in use.
  int shown =
      SM_state_locks_display_used(&rec_, [](state_lock_t *l) { EXPECT_NE(l->lock_type, 6); });
  EXPECT_EQ(std::to_string(shown), q(u"SELECT COUNT(*) FROM state_locks WHERE lock_type <> 'M'"));
}

TEST_F(ServerLocksTest, TableLocksOwnedByTheProxyAndTakenOnce) {
  ASSERT_EQ(SM_table_lock_add(&rec_, 45, 1), 0);
  EXPECT_EQ(q(u"SELECT qel_id || lock_type FROM table_locks WHERE registration_id = 45"), "5S");
  // The same mode again makes no call: a row removed behind the record's
  // back stays removed.
  repotest::exec(conn(), u"DELETE FROM table_locks");
  ASSERT_EQ(SM_table_lock_add(&rec_, 45, 1), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM table_locks"), "0");
  ASSERT_EQ(SM_table_lock_add(&rec_, 45, 2), 0);
  EXPECT_EQ(q(u"SELECT qel_id || lock_type FROM table_locks WHERE registration_id = 45"), "5E");
  EXPECT_EQ(rec_.table_lock_list->code, 2);

  conn()->active_proxy_id = 57;
  ASSERT_EQ(SM_table_lock_add(&rec_, 46, 2), 0);
  object_lock_t o{9, 1, 7, 999, 0, 0};
  ASSERT_EQ(SM_object_lock_add(&rec_, &o, 1), 0);
  conn()->active_proxy_id = -1;
  EXPECT_EQ(q(u"SELECT qel_id FROM table_locks WHERE registration_id = 46"), "57");
  EXPECT_EQ(q(u"SELECT qel_id FROM object_locks"), "9");

  int found = 0;
  EXPECT_EQ(SM_locks_find_on_table(
                &rec_, 46, nullptr,
                [](void *n, table_lock_t *l) {
                  ++*static_cast<int *>(n);
                  return l->qel_id == 57 ? -4 : 1;
                },
                &found),
            0);
  EXPECT_EQ(found, 1);
  object_lock_t example{0, 0, 7, 999, 0, 0};
  EXPECT_EQ(SM_object_locks_find_by_example(
                &rec_, &example, nullptr,
                [](void *, object_lock_t *l) { return l->object_id == 1 ? 3 : 0; }, nullptr),
            3);
  EXPECT_EQ(SM_table_locks_delete_user(&rec_, 57), 0);
  EXPECT_EQ(SM_object_locks_delete_user(&rec_, 9), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM object_locks"), "0");
  // The local list still holds lock 46 of owner 57; drop it for tear-down.
  rec_.table_lock_list->qel_id = 5;

  SM_ServerRecord bypass = rec_;
  bypass.bypass_shared = 1;
  bypass.layer_lock_list = nullptr;
  EXPECT_EQ(SM_lock_add(&bypass, 77, 1, nullptr), 0);
  EXPECT_EQ(bypass.layer_lock_list, nullptr);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM layer_locks"), "0");
}

// Two proxy sessions chained behind the connection's primary session, as
// the proxy log-on leaves them, unlinked again at the end of the scope.
class ProxyChain {
 public:
  ProxyChain(DB_ConnectionRecord *conn, std::vector<int32_t> ids) : conn_(conn), recs_(ids.size()) {
    DB_OCI_SESSION_Record *next = conn->primary_session.next;
    for (size_t i = ids.size(); i-- > 0;) {
      recs_[i].connection_info.cred_kind = DB_CRED_PROXY;
      recs_[i].qel_id = ids[i];
      recs_[i].errhp = conn->primary_session.errhp;
      recs_[i].next = next;
      next = &recs_[i];
    }
    kept_ = conn->primary_session.next;
    conn->primary_session.next = next;
  }
  ~ProxyChain() { conn_->primary_session.next = kept_; }

 private:
  DB_ConnectionRecord *conn_;
  std::vector<DB_OCI_SESSION_Record> recs_;
  DB_OCI_SESSION_Record *kept_ = nullptr;
};

// While a proxy is active, a connection's locks go together with those of
// every proxy session of the connection, of each kind; another
// connection's locks stay. A failing delete is logged under the kind's
// clean-up and the next proxy is still tried.
TEST_F(ServerLocksTest, ProxySessionsLocksGoWithTheConnections) {
  const int32_t owners[] = {5, 57, 58, 60};  // own, two proxies, another connection
  for (int32_t id : owners) {
    ASSERT_EQ(DBS_layer_lock_add(conn(), id, 100 + id, 0, nullptr), 0) << id;
    ASSERT_EQ(DBS_state_lock_add(conn(), id, 100 + id, 2), 0) << id;
    ASSERT_EQ(DBS_table_lock_add(conn(), id, 100 + id, 1), 0) << id;
    object_lock_t o{id, 100 + id, 7, 999, 0, 0};
    ASSERT_EQ(DBS_object_lock_add(conn(), &o, 0), 0) << id;
  }
  ProxyChain chain(conn(), {57, 58});
  conn()->active_proxy_id = 57;
  SM_locks_delete_user(&rec_, 5);
  SM_state_locks_delete_user(&rec_, 5);
  EXPECT_EQ(SM_table_locks_delete_user(&rec_, 5), 0);
  EXPECT_EQ(SM_object_locks_delete_user(&rec_, 5), 0);
  conn()->active_proxy_id = -1;
  for (const char16_t *table : {u"layer_locks", u"state_locks", u"table_locks", u"object_locks"})
    EXPECT_EQ(repotest::query_list(
                  conn(), u"SELECT qel_id FROM " + std::u16string(table) + u" ORDER BY qel_id"),
              "60")
        << utf8(table);

  repotest::exec(conn(), u"DROP TABLE object_locks");
  dbtest::LogCapture log;
  db_object_locks_delete_for_proxies(conn());
  int logged = 0;
  for (const std::string &line : log.lines())
    logged += line.find("db_object_locks_delete_for_proxies::Error deleting locks: ") == 0;
  EXPECT_EQ(logged, 2) << "each proxy is tried";
}

// Every row of each lock table reaches the get-all callback, whoever owns
// it; a nonzero answer ends the scan and comes back (-4 as 0).
TEST_F(ServerLocksTest, GetAllPassesEveryRowOfEachLockTable) {
  const int64_t area[4] = {0, 0, 9, 9};
  ASSERT_EQ(SM_lock_add(&rec_, 20, 0, nullptr), 0);
  ASSERT_EQ(SM_lock_add(&rec_, 21, 3, area), 0);
  ASSERT_EQ(SM_state_lock_add(&rec_, 300, 2), 0);
  ASSERT_EQ(SM_table_lock_add(&rec_, 47, 1), 0);
  conn()->active_proxy_id = 58;
  ASSERT_EQ(SM_table_lock_add(&rec_, 48, 2), 0);
  conn()->active_proxy_id = -1;
  rec_.table_lock_list->qel_id = 5;  // tear-down drops it through owner 5
  object_lock_t o{9, 4, 7, 999, 0, 0};
  ASSERT_EQ(SM_object_lock_add(&rec_, &o, 0), 0);

  struct Seen {
    std::vector<int64_t> keys;
    int stop_at = -1;  // the answer after that many rows, else 0
    int answer = 0;
    int take(int64_t key) {
      keys.push_back(key);
      return static_cast<int>(keys.size()) == stop_at ? answer : 0;
    }
  };
  auto layers = [&](Seen &s) {
    return SM_layer_locks_get_all(nullptr, &rec_, &s, [](void *u, layer_lock_t *l) {
      return static_cast<Seen *>(u)->take(l->layer_id);
    });
  };
  auto states = [&](Seen &s) {
    return SM_state_locks_get_all(nullptr, &rec_, &s, [](void *u, state_lock_t *l) {
      return static_cast<Seen *>(u)->take(l->state_id);
    });
  };
  auto tables = [&](Seen &s) {
    return SM_table_locks_get_all(nullptr, &rec_, &s, [](void *u, table_lock_t *l) {
      return static_cast<Seen *>(u)->take(l->qel_id * 1000 + l->registration_id);
    });
  };
  auto objects = [&](Seen &s) {
    return SM_object_locks_get_all(nullptr, &rec_, &s,
                                   [](SM_ServerRecord *r, void *u, object_lock_t *l) {
                                     EXPECT_EQ(r->qel_id, 5);
                                     return static_cast<Seen *>(u)->take(l->object_id);
                                   });
  };
  struct Case {
    const char *name;
    std::function<int(Seen &)> get_all;
    std::set<int64_t> all;
  } cases[] = {{"layer", layers, {20, 21}},
               {"state", states, {300}},
               {"table", tables, {5047, 58048}},
               {"object", objects, {4}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Seen every;
    EXPECT_EQ(c.get_all(every), 0);
    EXPECT_EQ(std::set<int64_t>(every.keys.begin(), every.keys.end()), c.all);
    EXPECT_EQ(every.keys.size(), c.all.size());
    Seen stopped{{}, 1, 7};
    EXPECT_EQ(c.get_all(stopped), 7);
    EXPECT_EQ(stopped.keys.size(), 1u);
    Seen finished{{}, 1, -4};
    EXPECT_EQ(c.get_all(finished), 0);
  }
  // A scan ended early leaves no scan open: the next one starts afresh.
  Seen again;
  EXPECT_EQ(layers(again), 0);
  EXPECT_EQ(again.keys.size(), 2u);
  EXPECT_EQ(SM_object_locks_delete_user(&rec_, 9), 0);
  EXPECT_EQ(SM_layer_locks_get_all(nullptr, nullptr, nullptr, nullptr), SE_INVALID_POINTER);
}

TEST(ServerLockDisplay, LinesAsTheHostShowsThem) {
  char path[] = "/tmp/qel_lock_displayXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  SE_ERRLOG log = nullptr;
  ASSERT_EQ(SES_errlog_open(path, &log), 0);
  table_lock_t t{12, 45, 0, 2};
  SM_table_lock_display(&t, log, 3, 0);
  layer_lock_t l{7, 2, 3, 10, 20, 30, 40, 0};
  SM_lock_display(&l, log, 0, 1);
  object_lock_t o{1, 2, 3, 1001, 0, 0};
  SM_object_lock_display(&o, log, 0, 0);
  SES_errlog_close(log);
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  unlink(path);
  std::string text = all.str();
  EXPECT_NE(text.find("  3  QEL Id:    12, table:  45, Lock Type: Exclusive Table\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("QEL Id:     7, Map Layer:   2, Lock Type: Update Area\n    Lock Area: minx: "
                      "10, miny: 20, "
                      "maxx: 30, maxy: 40\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Application: [Durorodazuv]  Lock Type: Shared Object"), std::string::npos)
      << text;
}

}  // namespace

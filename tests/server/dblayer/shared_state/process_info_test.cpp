// The registry of live connections against the real server: rows written
// through pinfo_util and read back, scans, and liveness across processes
// (a real child process that holds a connection and is then killed).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "db_instance.h"
#include "qel_status.h"
#include "qel_test_db.h"
#include "shared_fixture.h"

namespace {

using sharedtest::utf8;

class ProcessInfoTest : public sharedtest::SharedStateTest {
 protected:
  int32_t add(DB_ConnectionRecord *c, int32_t server_id) {
    int32_t id = DBS_qel_id_get(c);
    EXPECT_GT(id, 0) << utf8(c->xerr.message) << " " << utf8(c->xerr.detail);
    EXPECT_EQ(DBS_pinfo_add(c, id, server_id, 1, u"Linux", u"node-a", 0), 0)
        << utf8(c->xerr.message) << " " << utf8(c->xerr.detail);
    return id;
  }
  std::string rows() { return q(u"SELECT COUNT(*) FROM process_information"); }

  // A child process that registers a connection of its own, runs more
  // (which answers whether it worked) and waits until the parent closes
  // hold or kills it. Gives its connection id and database session id.
  struct Child {
    pid_t pid = -1;
    int up = -1, hold = -1;
    int32_t id = 0, session = 0;
  };
  Child spawn(const std::function<bool(DB_ConnectionRecord *, int32_t)> &more) {
    int up[2], hold[2];
    Child c;
    if (pipe(up) != 0 || pipe(hold) != 0) return c;
    c.pid = fork();
    if (c.pid == 0) {
      close(up[0]);
      close(hold[1]);
      auto other = open_another();
      int32_t id = add(other->get(), static_cast<int32_t>(getpid()));
      if (!more(other->get(), id)) _exit(2);
      int32_t msg[2] = {
          id,
          atoi(repotest::query(other->get(), u"SELECT SYS_CONTEXT('USERENV','SESSIONID') FROM dual")
                   .c_str())};
      if (write(up[1], msg, sizeof msg) != sizeof msg) _exit(2);
      char ch;
      (void)!read(hold[0], &ch, 1);
      _exit(0);
    }
    close(up[1]);
    close(hold[0]);
    c.up = up[0];
    c.hold = hold[1];
    int32_t msg[2] = {0, 0};
    if (read(c.up, msg, sizeof msg) == static_cast<ssize_t>(sizeof msg)) {
      c.id = msg[0];
      c.session = msg[1];
    }
    return c;
  }
  static void finish(Child &c, bool kill_it) {
    if (kill_it) kill(c.pid, SIGKILL);
    close(c.hold);
    close(c.up);
    waitpid(c.pid, nullptr, 0);
  }
  static std::string session_alive(int32_t session) {
    return qeltest::super_exec("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " +
                               std::to_string(session));
  }
};

TEST_F(ProcessInfoTest, RowsAreWrittenReadScannedAndRemoved) {
  int32_t id = add(conn(), 4242);
  pinfo_record_t p{};
  ASSERT_EQ(DBS_pinfo_get(conn(), id, &p), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(p.qel_id, id);
  EXPECT_EQ(p.server_id, 4242);
  EXPECT_EQ(p.direct_connect, 1);
  EXPECT_EQ(p.xdr_needed, 0);
  EXPECT_STREQ(p.sysname, "Linux");
  EXPECT_STREQ(p.nodename, "node-a");
  EXPECT_EQ(utf8(p.owner), utf8(owner().c_str()));
  EXPECT_GT(p.start_time, 0);

  p.rcount = 5;
  p.fb_kbytes = 9;
  EXPECT_EQ(DBS_pinfo_update(conn(), &p), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  pinfo_record_t by_server{};
  ASSERT_EQ(DBS_pinfo_get_by_server(conn(), 4242, &by_server), 0);
  EXPECT_EQ(by_server.rcount, 5);
  EXPECT_EQ(by_server.fb_kbytes, 9);

  void *scan = nullptr;
  pinfo_record_t row{};
  EXPECT_EQ(DBS_pinfo_scan(conn(), 2, &row, &scan), SE_NO_SCAN_OPEN);
  EXPECT_EQ(DBS_pinfo_scan(conn(), 1, &row, &scan), 0);
  EXPECT_EQ(row.qel_id, id);
  EXPECT_EQ(DBS_pinfo_scan(conn(), 2, &row, &scan), SE_FINISHED);
  EXPECT_EQ(scan, nullptr);
  EXPECT_EQ(DBS_pinfo_scan(conn(), 3, &row, &scan), 0);

  // The caller's own row survives the purges.
  EXPECT_EQ(DBS_shared_tables_purge_unused(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "1");
  int32_t count = -1;
  EXPECT_EQ(DB_instance_get_process_count(conn(), 0, &count), 0);
  EXPECT_EQ(count, 1);

  EXPECT_EQ(DBS_pinfo_delete_for_pid(conn(), id), 0);
  EXPECT_EQ(DBS_pinfo_get(conn(), id, &p), -97);
  EXPECT_EQ(DBS_pinfo_get_by_server(conn(), 4242, &p), -97);
  EXPECT_EQ(DBS_pinfo_scan(conn(), 1, &row, &scan), SE_FINISHED);
  EXPECT_EQ(scan, nullptr);
  EXPECT_EQ(DBS_lock_and_process_tables_purge(conn()), 0) << utf8(conn()->xerr.message);
}

// A child process registers a connection of its own and waits; the
// parent's purge leaves its row while it lives and removes it once the
// child is killed and its database session has ended.
TEST_F(ProcessInfoTest, LivenessFollowsTheRealProcess) {
  Child child = spawn([](DB_ConnectionRecord *, int32_t) { return true; });
  ASSERT_GT(child.id, 0);

  EXPECT_EQ(DBS_shared_tables_purge_unused(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "1");  // alive

  finish(child, true);
  // The server ends the child's session when it sees the socket close.
  while (session_alive(child.session) != "0") usleep(10000);

  EXPECT_EQ(DBS_shared_tables_purge_unused(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "0");
}

// Terminating a live connection from an administrator's connection ends
// its database session and removes its lock rows and its process row.
TEST_F(ProcessInfoTest, TerminateTakesTheConnectionsLocksAndRow) {
  Child child = spawn([](DB_ConnectionRecord *c, int32_t id) {
    const int64_t area[4] = {0, 0, 5, 5};
    return DBS_layer_lock_add(c, id, 3, 2, area) == 0 && DBS_state_lock_add(c, id, 17, 1) == 0 &&
           DBS_table_lock_add(c, id, 40, 2) == 0;
  });
  ASSERT_GT(child.id, 0);
  int32_t mine = add(conn(), 77);
  ASSERT_EQ(DBS_layer_lock_add(conn(), mine, 4, 0, nullptr), 0);
  std::string locks =
      "SELECT (SELECT COUNT(*) FROM layer_locks) || '/' || (SELECT COUNT(*) FROM "
      "state_locks WHERE lock_type <> 'M') || '/' || (SELECT COUNT(*) FROM "
      "table_locks) FROM dual";
  std::u16string locks16(locks.begin(), locks.end());
  EXPECT_EQ(q(locks16), "2/1/1");

  ASSERT_EQ(instancetest::sys_exec(u"GRANT DBA TO " + owner()), 0);
  auto admin = open_another();
  EXPECT_EQ(DB_connection_terminate_process(admin->get(), child.id, 0), 0)
      << utf8((*admin)->xerr.message);
  instancetest::sys_exec(u"REVOKE DBA FROM " + owner());
  EXPECT_EQ(q(locks16), "1/0/0");  // only the caller's own lock is left
  EXPECT_EQ(rows(), "1");
  pinfo_record_t p{};
  EXPECT_EQ(DBS_pinfo_get(conn(), child.id, &p), -97);
  // The killed session goes once its server process has seen the signal.
  for (int i = 0; i < 3000 && session_alive(child.session) != "0"; i++) usleep(10000);
  EXPECT_EQ(session_alive(child.session), "0");
  finish(child, false);
  EXPECT_EQ(DBS_all_locks_delete_user(conn(), mine, 0), 0);
  EXPECT_EQ(DBS_pinfo_delete_for_pid(conn(), mine), 0);
}

// The master schema's connection keeps the read by server and the two
// deletes prepared from their first call on; another schema's connection prepares
// them for each call and keeps nothing.
TEST_F(ProcessInfoTest, OnlyTheMasterSchemaKeepsItsReadAndDelete) {
  sharedtest::prepare_master();
  instancetest::Instance qel(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
  ASSERT_EQ(qel.status(), 0);
  struct Case {
    const char *name;
    DB_ConnectionRecord *c;
    int32_t server_id;
    bool kept;
  } cases[] = {{"the master schema", qel.get(), 5151, true},
               {"an instance schema", conn(), 5252, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t id = add(c.c, c.server_id);
    const DB_ConnectionCursor &read = c.c->pinfo_by_server_slot;
    const DB_ConnectionCursor &gone = c.c->delete_pinfo_slot;
    const int32_t held = c.c->held_cursors;
    const OCIStmt *kept_read = nullptr;
    // Found, found again, and a server without a row: all on one statement.
    const struct {
      int32_t server_id;
      int rc;
    } reads[] = {{c.server_id, 0}, {c.server_id, 0}, {c.server_id + 1, -97}};
    for (int32_t i = 0; i < 3; i++) {
      pinfo_record_t p{};
      EXPECT_EQ(DBS_pinfo_get_by_server(c.c, reads[i].server_id, &p), reads[i].rc) << i;
      EXPECT_EQ(p.qel_id, reads[i].rc == 0 ? id : 0) << i;
      EXPECT_EQ(read.prepared, c.kept ? 1 : 0) << i;
      EXPECT_EQ(read.hits, c.kept ? i + 1 : 0) << i;
      if (i == 0) kept_read = read.sda.stmthp;
      EXPECT_EQ(read.sda.stmthp, kept_read) << i;
      EXPECT_EQ(c.c->held_cursors, held + (c.kept ? 1 : 0)) << i;
    }
    EXPECT_EQ(c.kept, kept_read != nullptr);
    for (int32_t i = 0; i < 2; i++) {
      EXPECT_EQ(DBS_pinfo_delete(c.c, id), 0) << utf8(c.c->xerr.message);
      EXPECT_EQ(gone.prepared, c.kept ? 1 : 0) << i;
      EXPECT_EQ(gone.hits, c.kept ? i + 1 : 0) << i;
      EXPECT_EQ(c.c->held_cursors, held + (c.kept ? 2 : 0)) << i;
    }
    pinfo_record_t p{};
    EXPECT_EQ(DBS_pinfo_get(c.c, id, &p), -97) << "deleted";
    // The delete by process id likewise, with a row and without one.
    const DB_ConnectionCursor &by_pid = c.c->pinfo_delete_for_pid_slot;
    int32_t again = add(c.c, c.server_id);
    for (int32_t i = 0; i < 2; i++) {
      EXPECT_EQ(DBS_pinfo_delete_for_pid(c.c, again), 0) << utf8(c.c->xerr.message);
      EXPECT_EQ(by_pid.prepared, c.kept ? 1 : 0) << i;
      EXPECT_EQ(by_pid.hits, c.kept ? i + 1 : 0) << i;
      EXPECT_EQ(c.c->held_cursors, held + (c.kept ? 3 : 0)) << i;
    }
    EXPECT_EQ(DBS_pinfo_get(c.c, again, &p), -97) << "deleted by process id";
  }
}

}  // namespace

// The registry of live connections against the real server: rows written
// through pinfo_util and read back, scans, and liveness across processes
// (a real child process that holds a connection and is then killed).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "db_instance.h"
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
  EXPECT_EQ(DBS_pinfo_scan(conn(), 2, &row, &scan), -14);
  EXPECT_EQ(DBS_pinfo_scan(conn(), 1, &row, &scan), 0);
  EXPECT_EQ(row.qel_id, id);
  EXPECT_EQ(DBS_pinfo_scan(conn(), 2, &row, &scan), -4);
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
  EXPECT_EQ(DBS_pinfo_scan(conn(), 1, &row, &scan), -4);
  EXPECT_EQ(scan, nullptr);
  EXPECT_EQ(DBS_lock_and_process_tables_purge(conn()), 0) << utf8(conn()->xerr.message);
}

// A child process registers a connection of its own and waits; the
// parent's purge leaves its row while it lives and removes it once the
// child is killed and its database session has ended.
TEST_F(ProcessInfoTest, LivenessFollowsTheRealProcess) {
  int up[2], hold[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(hold), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(up[0]);
    close(hold[1]);
    auto other = open_another();
    int32_t id = add(other->get(), static_cast<int32_t>(getpid()));
    int32_t backend =
        atoi(repotest::query(other->get(), u"SELECT SYS_CONTEXT('USERENV','SESSIONID') FROM dual")
                 .c_str());
    int32_t msg[2] = {id, backend};
    if (write(up[1], msg, sizeof msg) != sizeof msg) _exit(2);
    char c;
    (void)!read(hold[0], &c, 1);  // until killed
    _exit(0);
  }
  close(up[1]);
  close(hold[0]);
  int32_t msg[2] = {0, 0};
  ASSERT_EQ(read(up[0], msg, sizeof msg), static_cast<ssize_t>(sizeof msg));
  ASSERT_GT(msg[0], 0);

  EXPECT_EQ(DBS_shared_tables_purge_unused(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "1");  // alive

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // The server ends the child's session when it sees the socket close.
  std::string alive = "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " + std::to_string(msg[1]);
  while (qeltest::super_exec(alive) != "0") usleep(10000);

  EXPECT_EQ(DBS_shared_tables_purge_unused(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "0");
  close(up[0]);
  close(hold[1]);
}

// Terminating a live connection from an administrator's connection ends
// its database session and removes its lock rows and its process row.
TEST_F(ProcessInfoTest, TerminateTakesTheConnectionsLocksAndRow) {
  int up[2], hold[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(hold), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(up[0]);
    close(hold[1]);
    auto other = open_another();
    int32_t id = add(other->get(), static_cast<int32_t>(getpid()));
    const int64_t area[4] = {0, 0, 5, 5};
    if (DBS_layer_lock_add(other->get(), id, 3, 2, area) != 0 ||
        DBS_state_lock_add(other->get(), id, 17, 1) != 0 ||
        DBS_table_lock_add(other->get(), id, 40, 2) != 0)
      _exit(2);
    int32_t backend =
        atoi(repotest::query(other->get(), u"SELECT SYS_CONTEXT('USERENV','SESSIONID') FROM dual")
                 .c_str());
    int32_t msg[2] = {id, backend};
    if (write(up[1], msg, sizeof msg) != sizeof msg) _exit(2);
    char c;
    (void)!read(hold[0], &c, 1);  // until the parent is done
    _exit(0);
  }
  close(up[1]);
  close(hold[0]);
  int32_t msg[2] = {0, 0};
  ASSERT_EQ(read(up[0], msg, sizeof msg), static_cast<ssize_t>(sizeof msg));
  ASSERT_GT(msg[0], 0);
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
  EXPECT_EQ(DB_connection_terminate_process(admin->get(), msg[0], 0), 0)
      << utf8((*admin)->xerr.message);
  instancetest::sys_exec(u"REVOKE DBA FROM " + owner());
  EXPECT_EQ(q(locks16), "1/0/0");  // only the caller's own lock is left
  EXPECT_EQ(rows(), "1");
  pinfo_record_t p{};
  EXPECT_EQ(DBS_pinfo_get(conn(), msg[0], &p), -97);
  std::string alive = "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " + std::to_string(msg[1]);
  EXPECT_EQ(qeltest::super_exec(alive), "0");

  close(hold[1]);
  close(up[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(DBS_all_locks_delete_user(conn(), mine, 0), 0);
  EXPECT_EQ(DBS_pinfo_delete_for_pid(conn(), mine), 0);
}

}  // namespace

// The life of the shared-state records against the real server: the
// master's semaphore, server records with their connection ids, the
// numbered information, what a close leaves behind, and the semaphore as a
// mutex between two real processes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "db_access.h"
#include "db_instance.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_env.h"
#include "qel_status.h"
#include "qel_test_db.h"
#include "shared_fixture.h"

namespace {

using sharedtest::utf8;

class ServerRecordTest : public sharedtest::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sharedtest::prepare_master();
    name_ = qeltest::database_name();
  }
  // A master record of QEL, which owns the instance semaphore.
  SM_ServerRecord *make_master(std::unique_ptr<instancetest::Instance> *qel) {
    *qel =
        std::make_unique<instancetest::Instance>(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
    SM_ServerRecord *master = nullptr;
    EXPECT_EQ(SM_master_create((*qel)->get(), name_.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &master,
                               nullptr),
              0)
        << utf8((*qel)->get()->xerr.message);
    return master;
  }
  SM_ServerRecord *open(DB_ConnectionRecord *c, int no_semaphore, int expected = 0) {
    SM_ServerRecord *rec = nullptr;
    EXPECT_EQ(SM_server_open(c, name_.c_str(), 0, no_semaphore, 0, 60, 0, &rec, nullptr), expected)
        << utf8(c->xerr.message) << " " << utf8(c->xerr.detail);
    return rec;
  }
  std::string name_;
};

TEST_F(ServerRecordTest, OpenNeedsTheMastersSemaphoreUnlessToldNot) {
  // No master yet: the semaphore is missing.
  SM_ServerRecord *none = open(conn(), 0, -109);
  EXPECT_EQ(none, nullptr);
  SM_ServerRecord *loose = open(conn(), 1);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(SM_shared_mutex_lock(loose), -1);  // nothing to take
  SM_server_close(loose);

  // A master of another schema makes no semaphore.
  SM_ServerRecord *other = nullptr;
  ASSERT_EQ(SM_master_create(conn(), name_.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &other, nullptr),
            0);
  EXPECT_EQ(other->semaphore, nullptr);
  SM_master_destroy(other);

  std::unique_ptr<instancetest::Instance> qel;
  SM_ServerRecord *master = make_master(&qel);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(master->semaphore, nullptr);
  SM_ServerRecord *a = open(conn(), 0);
  auto second = open_another();
  SM_ServerRecord *b = open(second->get(), 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_GT(a->qel_id, 0);
  EXPECT_NE(a->qel_id, b->qel_id);  // ids come from the connection generator
  EXPECT_EQ(conn()->connection_qel_id, a->qel_id);
  EXPECT_EQ(SM_shared_mutex_lock(a), 0);
  EXPECT_EQ(SM_shared_mutex_unlock(a), 0);
  SM_server_close(a);
  SM_server_close(b);
  SM_master_destroy(master);
  EXPECT_EQ(open(conn(), 0, -109), nullptr);  // the master removed it
}

TEST_F(ServerRecordTest, SharedInformationCodes) {
  SM_ServerRecord *rec = open(conn(), 1);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(SM_pinfo_add(rec, rec->qel_id, "Linux", "node-b", 0, 1), 0)
      << utf8(conn()->xerr.detail);
  ASSERT_EQ(SM_lock_add(rec, 3, 0, nullptr), 0);
  ASSERT_EQ(SM_table_lock_add(rec, 8, 1), 0);
  repotest::exec(conn(), u"INSERT INTO table_registry (registration_id) VALUES (12)");
  struct Case {
    int32_t code;
    int64_t expected;
  };
  const Case cases[] = {
      {1, 1},
      {2, 1},
      {3, 1},
      {4, 1},
      {5, 0},
      {6, 0},
      {7, 1},
      {8, 12},
      {9, 0},
      {11, 0},
      {12, 0},
      {13, 1},
      {15, -1},
      {19, 0},
      {21, 0},
      {25, 2},
      {26, 2},
      {27, 2},
      {28, rec->qel_id},
      {29, 2},
      {32, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SM_shared_info(rec, c.code), c.expected) << "code " << c.code;
  EXPECT_EQ(SM_shared_info(nullptr, 29), 2);
  EXPECT_EQ(SM_shared_info64(rec, 15), 4294967295LL);  // no state-id generator here
  uint32_t before = static_cast<uint32_t>(SM_shared_info(rec, 16));
  EXPECT_EQ(static_cast<uint32_t>(SM_shared_info(rec, 16)), before + 1);
  conn()->active_proxy_id = 57;
  EXPECT_EQ(SM_shared_info(rec, 28), 57);
  conn()->active_proxy_id = -1;
  EXPECT_EQ(SM_local_server_open(conn()), SE_NOT_SUPPORTED_FOR_OBJECT);

  ASSERT_NE(SM_pinfo_find(rec, rec->qel_id), nullptr);
  EXPECT_STREQ(rec->own_pinfo.nodename, "node-b");
  SM_server_close(rec);
  for (const char16_t *table : {u"process_information", u"layer_locks", u"table_locks"})
    EXPECT_EQ(q(std::u16string(u"SELECT COUNT(*) FROM ") + table), "0") << utf8(table);
}

// Process statistics are written at most every PROCSTATS seconds: -1
// never, not at close either; 0 at every call; 60 not before the minute
// since the open or the last write is up. A close writes the record's own
// statistics whenever the interval is not -1.
TEST_F(ServerRecordTest, ProcessStatisticsAreWrittenAtTheirInterval) {
  DB_ServerConfigRecord config{};
  DB_ServerConfigRecord *kept = conn()->server_config;
  if (!kept) conn()->server_config = &config;
  const int32_t procstats = conn()->server_config->PROCSTATS;
  const struct {
    int32_t procstats;
    const char *written;  // rcount after the two calls, the call a minute on and the close
  } cases[] = {{-1, "0,0,0,0"}, {0, "11,22,33,44"}, {60, "0,0,33,44"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.procstats);
    conn()->server_config->PROCSTATS = c.procstats;
    SM_ServerRecord *rec = open(conn(), 1);
    ASSERT_NE(rec, nullptr);
    const int32_t id = rec->qel_id;
    // Not a direct connection: the close's clean-up keeps the row to read.
    ASSERT_EQ(SM_pinfo_add(rec, id, "Linux", "node", 0, 0), 0) << utf8(conn()->xerr.detail);
    const std::u16string rcount =
        u"SELECT rcount FROM process_information WHERE qel_id = " + db_wformat("%d", id);
    std::string written;
    pinfo_record_t p{};
    p.qel_id = id;
    for (int32_t value : {11, 22, 33}) {
      if (value == 33) rec->last_pinfo_update -= 61;  // a minute on
      p.rcount = value;
      EXPECT_EQ(SM_pinfo_update(rec, &p), 0) << utf8(conn()->xerr.message);
      written += q(rcount) + ",";
    }
    rec->own_pinfo = p;
    rec->own_pinfo.rcount = 44;
    SM_server_close(rec);
    written += q(rcount);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(DBS_pinfo_delete_for_pid(conn(), id), 0);
  }
  conn()->server_config->PROCSTATS = procstats;
  conn()->server_config = kept;
}

// The open checks the builtin packages once per connection: a package the
// user may not execute refuses it (-51) with the package named in the
// extended error and the log; an administrator's package granted through a
// role only (the test procedure does not compile) likewise; another failure
// of the check refuses it with the check's status. Once passed, the check
// is not made again.
TEST_F(ServerRecordTest, OpenRefusedWithoutTheBuiltinPackages) {
  std::unique_ptr<instancetest::Instance> qel =
      std::make_unique<instancetest::Instance>(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
  ASSERT_EQ(qel->status(), 0);
  const struct {
    const char *what;
    DB_ConnectionRecord *c;
    const char *statement;
    int ora;
    const char *said;  // in the extended error's second text and the log
  } cases[] = {
      {"not executable", conn(), ":= DBMS_LOCK.maxwait", 6550,
       "No execute privilege for required Oracle builtin package DBMS_LOCK.\n"},
      {"granted through a role", qel->get(), "CREATE OR REPLACE PROCEDURE QEL", 1031,
       "Execute privilege for required Oracle builtin package DBMS_PIPE must be directly granted "
       "for the QEL DBA user, granting them a ROLE with execute access is insufficient.\n"},
      {"the check failed", conn(), ":= DBMS_UTILITY.current_instance", 1652, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.c->privileges_checked = 0;
    DB_instance_clear_xerr(c.c);
    dbtest::LogCapture log;
    QELOCIExecuteFault(c.statement, c.ora);
    EXPECT_EQ(open(c.c, 1, SE_DB_IO_ERROR), nullptr);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(c.c->privileges_checked, 0);
    if (c.said[0]) {
      EXPECT_EQ(utf8(c.c->xerr.detail), c.said);
      EXPECT_TRUE(log.contains(std::string(c.said, strlen(c.said) - 1)));
    } else {
      EXPECT_EQ(c.c->xerr.dbms_error, 1652);
      EXPECT_TRUE(log.contains("ERROR in testing builtin package execute privileges.\nError: -51"));
    }
  }
  SM_ServerRecord *rec = open(conn(), 1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(conn()->privileges_checked, 1);
  SM_server_close(rec);
  QELOCIExecuteFault(":= DBMS_LOCK.maxwait", 6550);
  rec = open(conn(), 1);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_NE(rec, nullptr) << "checked once per connection";
  SM_server_close(rec);
}

// The semaphore taken by one process holds the other back until released.
TEST_F(ServerRecordTest, SemaphoreIsAMutexBetweenProcesses) {
  std::unique_ptr<instancetest::Instance> qel;
  SM_ServerRecord *master = make_master(&qel);
  ASSERT_NE(master, nullptr);
  SM_ServerRecord *rec = open(conn(), 0);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(SM_shared_mutex_lock(rec), 0);
  int ready[2], got[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(got), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto other = open_another();
    SM_ServerRecord *mine = nullptr;
    if (SM_server_open(other->get(), name_.c_str(), 0, 0, 0, 60, 0, &mine, nullptr) != 0) _exit(2);
    if (write(ready[1], "r", 1) != 1) _exit(2);
    int rc = SM_shared_mutex_lock(mine);
    if (write(got[1], rc == 0 ? "y" : "n", 1) != 1) _exit(2);
    SM_shared_mutex_unlock(mine);
    SM_server_close(mine);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  pollfd p{got[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);  // still held back
  ASSERT_EQ(SM_shared_mutex_unlock(rec), 0);
  ASSERT_EQ(read(got[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], got[0], got[1]}) close(fd);
  SM_server_close(rec);
  SM_master_destroy(master);
}

// The DEFAULT version's state id is cached until a record stamps all
// lineages (SM_default_state_id_set); another record then reads it again.
TEST_F(ServerRecordTest, DefaultStateIdReadAgainAfterAllLineagesAreStamped) {
  static const char *const kVersionPackage[] = {"version_util", nullptr};
  repotest::load_packages(owner(), kVersionPackage);
  ASSERT_EQ(repotest::exec(conn(), u"DROP TABLE versions"), 0);
  ASSERT_EQ(DB_instance_versions_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"DELETE FROM versions");
  ASSERT_EQ(repotest::exec(conn(),
                           u"INSERT INTO versions (name, owner, version_id, status, "
                           u"state_id, creation_time) VALUES ('DEFAULT', '" +
                               owner() + u"', 1, 1, 5, SYSDATE)"),
            0);
  SM_ServerRecord *reader = open(conn(), 1);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(SM_shared_info64(reader, 21), 5);
  ASSERT_EQ(repotest::exec(conn(), u"UPDATE versions SET state_id = 6"), 0);
  EXPECT_EQ(SM_shared_info(reader, 21), 5);  // nothing stamped: the cached id

  auto other = open_another();
  SM_ServerRecord *writer = open(other->get(), 1);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(SM_default_state_id_set(writer, 6), 0) << utf8(other->get()->xerr.message);
  ASSERT_EQ(db_transaction_commit(other->get()), 0);  // the stamp is seen once committed
  EXPECT_EQ(SM_shared_info64(writer, 21), 6);
  // Once the reader looks at the lineage times again (at most once a
  // second), the stamp sends it to the database.
  for (SM_LineageTime *e = reader->lineage_tlm; e; e = e->next) e->check_time = 0;
  EXPECT_EQ(SM_shared_info64(reader, 21), 6);
  ASSERT_EQ(repotest::exec(conn(), u"UPDATE versions SET state_id = 7"), 0);
  EXPECT_EQ(SM_shared_info64(reader, 21), 6);

  // Without flagging every read goes to the database and nothing is stamped.
  ASSERT_EQ(SES_putenv("QELNOFLAGGING=1"), 0);
  EXPECT_EQ(SM_shared_info64(reader, 21), 7);
  EXPECT_EQ(SM_default_state_id_set(writer, 99), 0);
  EXPECT_EQ(SM_shared_info64(writer, 21), 7);
  SES_putenv("QELNOFLAGGING");
  SM_server_close(writer);
  SM_server_close(reader);
}

}  // namespace

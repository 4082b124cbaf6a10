// The host's transaction calls on the primary session, against the real
// server: a user transaction holds back the implicit commits and rollbacks,
// its rollback notifies the host once, and the auto-commit counting.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "db_instance.h"
#include "db_util.h"
#include "qel_status.h"
#include "qel_test_db.h"

namespace proxytest {
namespace {

using dbtest::Conn;
using dbtest::exec;

// The context is the pointer stored in host_context during set-up, so it must point to an int that
// outlives the connection's use of it.
void count_call(void *context) { ++*static_cast<int *>(context); }

class Transactions : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare(&why)) GTEST_SKIP() << why;
    conn_ = std::make_unique<Conn>(u"PT_CLI", kPassword);
    ASSERT_TRUE(conn_->ok());
    c()->host_block.host_context = &notified_;
    c()->host_block.rollback_notifier = count_call;
    // Table T outlives each test and the counts below are absolute, so leftover rows are deleted
    // and that delete committed first.
    exec(c(), u"DELETE FROM T", DB_EXEC_COMMIT);
  }
  DB_ConnectionRecord *c() { return conn_->get(); }
  // Leaves the row uncommitted, so committed_rows() counts it only after something else commits.
  void insert_row() { exec(c(), u"INSERT INTO T VALUES (1)"); }

  std::unique_ptr<Conn> conn_;
  int notified_ = 0;
};

TEST_F(Transactions, UserTransactionDecidesAlone) {
  ASSERT_EQ(DB_trans_user_start(c()), 0);
  EXPECT_EQ(db_is_user_trans(c()), 1);
  insert_row();
  // All four calls answer 0 yet must leave the transaction alone. A commit that got through would
  // show as 1 row in the next count; a rollback that got through would lose the row and leave 0
  // after the user commit.
  EXPECT_EQ(DB_trans_updt_commit(c()), 0);
  EXPECT_EQ(DB_trans_def_commit(c()), 0);
  EXPECT_EQ(DB_trans_def_rollback(c()), 0);
  EXPECT_EQ(DB_trans_updt_rollback(c()), 0);
  EXPECT_EQ(committed_rows(), 0) << "an implicit commit ended the user transaction";
  EXPECT_EQ(notified_, 0);
  ASSERT_EQ(DB_trans_user_commit(c()), 0);
  EXPECT_EQ(committed_rows(), 1);
  EXPECT_EQ(db_is_user_trans(c()), 0);
}

TEST_F(Transactions, UserRollbackNotifiesOnce) {
  ASSERT_EQ(DB_trans_user_start(c()), 0);
  insert_row();
  ASSERT_EQ(DB_trans_user_rollback(c()), 0);
  EXPECT_EQ(notified_, 1);
  EXPECT_EQ(committed_rows(), 0);
  insert_row();  // outside a user transaction the update calls act at once
  ASSERT_EQ(DB_trans_updt_commit(c()), 0);
  EXPECT_EQ(committed_rows(), 1);
}

struct CountCase {
  const char *name;
  int32_t interval;
  bool in_user_transaction;
  int (*op)(DB_ConnectionRecord *);
  // Its length also sets how many times op is called.
  std::vector<int> committed_after;  // rows committed after each call (one insert per call)
};

// With interval 3 the third call commits the three rows pending so far, and the sixth the next
// three. A versioned update adds two per call, so the count goes 2, then 4, which passes 3 on the
// second call and commits both rows.
const CountCase kCountCases[] = {
    {"interval 3 commits on calls 3 and 6",
     3,
     true,
     DB_trans_auto_commit_control,
     {0, 0, 3, 3, 3, 6}},
    {"versioned update counts two", 3, true, db_commit_versioned_update, {0, 2}},
    {"interval 0 never commits inside", 0, true, DB_trans_auto_commit_control, {0, 0, 0}},
    {"outside commits every call", 3, false, DB_trans_auto_commit_control, {1, 2}},
};

TEST_F(Transactions, AutoCommitCounting) {
  for (const CountCase &k : kCountCases) {
    SCOPED_TRACE(k.name);
    exec(c(), u"DELETE FROM T", DB_EXEC_COMMIT);
    ASSERT_EQ(DB_trans_set_autocommit(c(), k.interval), 0);
    if (k.in_user_transaction) {
      ASSERT_EQ(DB_trans_user_start(c()), 0);
    }
    for (size_t i = 0; i < k.committed_after.size(); i++) {
      insert_row();
      EXPECT_EQ(k.op(c()), 0);
      EXPECT_EQ(committed_rows(), k.committed_after[i]) << "after call " << i + 1;
    }
    // Runs for the case without a user transaction too, and must answer 0 there as well. For
    // interval 0 it discards the three rows still pending.
    EXPECT_EQ(DB_trans_user_rollback(c()), 0);
  }
}

TEST_F(Transactions, BufferCounterCountsInAndOutOfUserTransactions) {
  ASSERT_EQ(DB_trans_set_autocommit(c(), 3), 0);
  for (bool user : {false, true}) {
    if (user) {
      ASSERT_EQ(DB_trans_user_start(c()), 0);
    }
    std::vector<int> due;
    // The call returns 1 when a commit is due, here on calls 3 and 6. Ending on a due call leaves
    // no partial count to shift the second pass.
    for (int i = 0; i < 6; i++) due.push_back(db_auto_commit_buffers(c()));
    EXPECT_EQ(due, (std::vector<int>{0, 0, 1, 0, 0, 1})) << (user ? "inside" : "outside");
  }
  int32_t interval = 0;
  EXPECT_EQ(DB_trans_get_autocommit(c(), &interval), 0);
  EXPECT_EQ(interval, 3);
  EXPECT_EQ(DB_trans_def_commit_end(c()), SE_NOT_SUPPORTED_FOR_OBJECT);
}

// Releasing the requests commits at once, a user transaction or not; a
// failure answers -51 and records nothing.
TEST_F(Transactions, ReleaseRequestsCommitsAndRecordsNoFailure) {
  ASSERT_EQ(DB_trans_user_start(c()), 0);
  insert_row();
  EXPECT_EQ(DB_trans_release_requests(c()), 0);
  EXPECT_EQ(committed_rows(), 1);
  // The row was already committed by the release, so this rollback cannot take it back.
  ASSERT_EQ(DB_trans_user_rollback(c()), 0);
  EXPECT_EQ(committed_rows(), 1);
  insert_row();  // pending when the session goes
  // Ends the server session behind the connection, waiting up to 10 seconds for it to go, so the
  // next release meets a dead session.
  qeltest::super_exec(
      "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
      "WHERE usename = '" +
      qeltest::database_name() + ".PT_CLI'");
  // Cleared so that anything found in the record afterwards could only come from the release call.
  c()->xerr = DB_ExtendedErrorRecord{};
  EXPECT_EQ(DB_trans_release_requests(c()), SE_DB_IO_ERROR);
  EXPECT_EQ(c()->xerr.status, 0);
  EXPECT_EQ(c()->xerr.dbms_error, 0);
}

}  // namespace
}  // namespace proxytest

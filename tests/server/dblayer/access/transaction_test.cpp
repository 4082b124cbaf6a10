// Transactions of a connection against the real server: isolation until
// commit, a failed statement keeps the transaction's earlier rows, DDL
// commits, rollback notifies the host, and the rollback segment name.
#include <gtest/gtest.h>

#include <memory>

#include "db_conn.h"
#include "db_ora_errors.h"
#include "qel_status.h"

namespace dbtest {
namespace {

// Exercises transactions through two sessions of the same user: the first one changes T_TX, and
// the second one counts its rows. Oracle shows a session only the committed work of others, so the
// second session's count tells whether a commit took place. SetUp creates the table anew for each
// test and TearDown drops it, which keeps row counts independent between tests. Without a usable
// database the tests are skipped.
class Transaction : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare_database(&why)) GTEST_SKIP() << why;
    a_ = std::make_unique<Conn>(u"ACCESS_U", u"pw_u");
    b_ = std::make_unique<Conn>(u"ACCESS_U", u"pw_u");
    ASSERT_TRUE(a_->ok() && b_->ok());
    exec(a(), u"CREATE TABLE T_TX (id NUMBER PRIMARY KEY)");
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed SetUp, when a_ may still be null or not
    // connected.
    if (a_ && a_->ok()) exec(a(), u"DROP TABLE T_TX");
  }
  DB_ConnectionRecord *a() { return a_->get(); }
  DB_ConnectionRecord *b() { return b_->get(); }
  int rows_seen_by_b() { return query_int(b(), u"SELECT COUNT(*) FROM T_TX"); }

  std::unique_ptr<Conn> a_, b_;
};

TEST_F(Transaction, UncommittedRowsAreInvisibleUntilCommit) {
  ASSERT_EQ(exec(a(), u"INSERT INTO T_TX VALUES (1)"), 0);
  EXPECT_EQ(rows_seen_by_b(), 0);
  EXPECT_EQ(db_transaction_commit(a()), 0);
  EXPECT_EQ(rows_seen_by_b(), 1);
}

TEST_F(Transaction, FailedStatementKeepsEarlierRows) {
  ASSERT_EQ(exec(a(), u"INSERT INTO T_TX VALUES (1)"), 0);
  // The repeated key breaks the primary key, and the call returns the Oracle error number itself,
  // 1 for ORA-00001. Only that statement is undone, so the commit below keeps ids 1 and 2.
  EXPECT_EQ(db_execute_ddlsql(a(), u"INSERT INTO T_TX VALUES (1)", 0, DB_EXEC_PLAIN), 1);
  ASSERT_EQ(exec(a(), u"INSERT INTO T_TX VALUES (2)"), 0);
  EXPECT_EQ(db_commit_ddlsql(a()), 0);
  EXPECT_EQ(rows_seen_by_b(), 2);
}

TEST_F(Transaction, DdlCommits) {
  ASSERT_EQ(exec(a(), u"INSERT INTO T_TX VALUES (1)"), 0);
  // Oracle commits before it runs DDL, so the pending row becomes visible to the other session
  // without a commit call.
  ASSERT_EQ(exec(a(), u"CREATE TABLE T_TX_OTHER (a NUMBER)"), 0);
  EXPECT_EQ(rows_seen_by_b(), 1);
}

void count_call(void *context) { ++*static_cast<int *>(context); }

TEST_F(Transaction, RollbackDiscardsAndNotifies) {
  int notified = 0;
  a()->host_block.host_context = &notified;
  a()->host_block.rollback_notifier = count_call;
  ASSERT_EQ(exec(a(), u"INSERT INTO T_TX VALUES (1)"), 0);
  EXPECT_EQ(db_rollback_ddlsql(a()), 0);
  EXPECT_EQ(notified, 1);
  // Counted in the same session, which would still see its own uncommitted row; zero therefore
  // proves the rollback.
  EXPECT_EQ(query_int(a(), u"SELECT COUNT(*) FROM T_TX"), 0);
  // This rollback call does not run the notifier, so the count stays at 1.
  EXPECT_EQ(db_transaction_rollback(a()), 0);
  EXPECT_EQ(notified, 1);
}

TEST_F(Transaction, RollbackSegmentSwitch) {
  EXPECT_EQ(db_transaction_set_rollback_segment(a(), u"RBS1", 1), 0)
      << "ORA-" << a()->xerr.dbms_error;
  EXPECT_EQ(a()->use_rollback_segment, 1);
  // The commit's reset opened the next transaction with the segment: naming
  // it again after work in that transaction is ORA-01453, status -68.
  ASSERT_EQ(exec(a(), u"INSERT INTO T_TX VALUES (1)"), 0);
  EXPECT_EQ(db_transaction_reset(a()), SE_SET_TRANSACTION_NOT_FIRST);
  // The same refusal seen one level lower: this call returns Oracle's error number where the reset
  // returned a status.
  EXPECT_EQ(db_execute_ddlsql(a(), u"SET TRANSACTION USE ROLLBACK SEGMENT RBS2", 0, DB_EXEC_PLAIN),
            DB_ORA_SET_TRANSACTION_NOT_FIRST);
  EXPECT_EQ(db_transaction_commit(a()), 0);
  EXPECT_EQ(rows_seen_by_b(), 1) << "the refused SET TRANSACTION left the row alone";
  // Right after a commit it is the first statement again.
  EXPECT_EQ(db_transaction_set_rollback_segment(a(), u"RBS2", 1), 0)
      << "ORA-" << a()->xerr.dbms_error;
  EXPECT_EQ(db_transaction_set_rollback_segment(a(), u"", 0), 0);
  EXPECT_EQ(a()->use_rollback_segment, 0);
}

TEST_F(Transaction, RollbackSegmentNameMustBeAnIdentifier) {
  // The name becomes part of a SQL statement, where it cannot be a bind variable, so text that is
  // no identifier is refused and the setting stays off.
  EXPECT_EQ(db_transaction_set_rollback_segment(a(), u"RBS; DROP TABLE T_TX", 1),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(a()->use_rollback_segment, 0);
  EXPECT_EQ(db_transaction_set_rollback_segment(a(), u"", 0), 0);
}

}  // namespace
}  // namespace dbtest

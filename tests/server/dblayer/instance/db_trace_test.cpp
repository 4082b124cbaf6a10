// The session trace switched on by QELSERVERTRACE, against the real server:
// its tables are made (or emptied) at open, a session row is written at
// each end of an SQL-trace period and at close.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_access.h"
#include "db_instance_fixture.h"
#include "db_trace.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare_database(&why)) GTEST_SKIP() << why;
  }
  void TearDown() override { unsetenv("QELSERVERTRACE"); }
};

int session_rows() {
  return std::stoi(qeltest::super_exec("SELECT count(*) FROM \"INST_R\".\"KORVEX_TRACE_SESSION\""));
}

TEST_F(Trace, SessionRowsAtPeriodEndAndClose) {
  setenv("QELSERVERTRACE", "1", 1);
  {
    Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
    ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
    ASSERT_NE(inst->session_trace, nullptr);
    EXPECT_EQ(inst->session_trace->level, 1);
    EXPECT_EQ(db_execute_ddlsql(inst.get(), u"SELECT 1 FROM DUAL", 1, DB_EXEC_PLAIN), 0);
    EXPECT_GT(inst->session_trace->current.parse, 0);

    const SE_WCHAR *sql = u"QELSESSIONTRACE ON  my tag";
    ASSERT_EQ(db_session_trace_parse_sql(inst.get(), &sql), 0);
    EXPECT_EQ(std::u16string(sql), u"SELECT 1 FROM DUAL");
    EXPECT_EQ(inst->session_trace->level, 2);
    EXPECT_STREQ(inst->session_trace->user_tag, " my tag");
    EXPECT_EQ(inst->session_trace->user_id, 100);
    DB_SDA_DEF sda;
    db_sda_init(inst.get(), &sda);
    ASSERT_EQ(db_sda_prepare_stmt(&sda, u"SELECT 42 FROM DUAL"), 0);
    EXPECT_STREQ(inst->session_trace->sql_text, "SELECT 42 FROM DUAL");
    ASSERT_EQ(db_sql_trace_insert(inst.get()), 0) << utf8(inst->xerr.message);
    db_sda_free(&sda);
    EXPECT_EQ(inst->session_trace->sql_id, 2);
    sql = u"QELSESSIONTRACE OFF";
    ASSERT_EQ(db_session_trace_parse_sql(inst.get(), &sql), 0) << utf8(inst->xerr.message);
    EXPECT_EQ(inst->session_trace->level, 1);
    EXPECT_EQ(inst->session_trace->session_id, 2);
    EXPECT_EQ(session_rows(), 1);
    // The SQL row went with the session row's commit.
    EXPECT_EQ(qeltest::super_exec("SELECT \"TEXT\" FROM \"INST_R\".\"KORVEX_SQL_TRACE\" "
                                  "WHERE \"USER_ID\" = 100 AND \"SQL_ID\" = 1"),
              "SELECT 42 FROM DUAL");
  }
  EXPECT_EQ(session_rows(), 2);  // the row written at close
  EXPECT_EQ(qeltest::super_exec("SELECT \"USER_TAG\" FROM \"INST_R\".\"KORVEX_TRACE_SESSION\" "
                                "WHERE \"SESSION_ID\" = 1"),
            " my tag");

  setenv("QELSERVERTRACE", "0", 1);  // existing tables are emptied
  {
    Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
    ASSERT_EQ(inst.status(), 0);
    ASSERT_NE(inst->session_trace, nullptr);
    EXPECT_EQ(inst->session_trace->level, 0);
    EXPECT_EQ(session_rows(), 0);
  }
  EXPECT_EQ(session_rows(), 1);
}

}  // namespace
}  // namespace instancetest

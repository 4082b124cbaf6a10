// Proxy sessions through the host's switch, against the real server: the
// proxy user runs the statements and owns its own transaction, the primary
// comes back, refusals leave the primary active, and a kept session is
// reused only for credentials that were checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_util.h"
#include "qel_status.h"

namespace proxytest {
namespace {

using dbtest::Conn;
using dbtest::exec;

// Every test starts with an empty PT_CLI.T and a new PT_MID connection, so the session counters
// and the chain of kept proxy sessions begin from nothing.
class Proxy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare(&why)) GTEST_SKIP() << why;
    {
      // Rows committed by an earlier test would upset the row counts. The delete runs as the
      // table's owner, and the block closes that connection before PT_MID logs on.
      Conn client(u"PT_CLI", kPassword);
      exec(client.get(), u"DELETE FROM T", DB_EXEC_COMMIT);
    }
    conn_ = std::make_unique<Conn>(u"PT_MID", kPassword);
    ASSERT_TRUE(conn_->ok());
  }
  DB_ConnectionRecord *c() { return conn_->get(); }
  // Asks the server, so it shows who really runs the statements and not what the connection record
  // claims.
  std::u16string user() { return query_text(c(), u"SELECT USER FROM DUAL"); }
  // Returns the host status without checking it, so that refusals can be tested as well. An empty
  // role list is passed as a count of 0.
  int to(const char16_t *client, const char16_t *password = nullptr,
         std::vector<const char16_t *> roles = {}) {
    return DB_connection_switch_to_proxy_session(c(), client, password, int32_t(roles.size()),
                                                 roles.data(), nullptr);
  }

  std::unique_ptr<Conn> conn_;
};

TEST_F(Proxy, SwitchRunsAsTheClientAndRestores) {
  EXPECT_EQ(dbtest::query_int(c(), u"SELECT COUNT(*) FROM PT_CLI.T"), -1)
      << "the primary's own session must not have the client's rights";
  ASSERT_EQ(to(u"PT_CLI"), 0);
  EXPECT_EQ(user(), u"PT_CLI");
  EXPECT_EQ(std::u16string(c()->user_name), u"PT_CLI");
  EXPECT_EQ(query_text(c(), u"SELECT SYS_CONTEXT('USERENV', 'CLIENT_IDENTIFIER') FROM DUAL"),
            u"WokadProxy");
  EXPECT_GT(c()->active_proxy_id, 0);
  EXPECT_EQ(c()->active_qel_id, c()->active_proxy_id);
  EXPECT_EQ(dbtest::query_int(c(), u"SELECT COUNT(*) FROM T"), 0);
  // The 7 goes to the proxy session: the primary's field stays 0, the getter gives 0 once the
  // primary is back, and 7 again after the second switch.
  db_set_sessionlog_created_activesession(c(), 7);
  EXPECT_EQ(c()->session_log_created, 0) << "the proxy's counter is its own";

  ASSERT_EQ(DB_connection_restore_primary_session(c()), 0);
  EXPECT_EQ(user(), u"PT_MID");
  // -1 marks the primary as the active session.
  EXPECT_EQ(c()->active_proxy_id, -1);
  EXPECT_EQ(db_get_sessionlog_created_activesession(c()), 0);
  // The lower-case name finds the kept session, so the count of created sessions stays at 1.
  ASSERT_EQ(to(u"pt_cli"), 0);  // the same session again
  EXPECT_EQ(db_get_sessionlog_created_activesession(c()), 7);
  EXPECT_EQ(c()->proxy_sessions_created, 1);
}

TEST_F(Proxy, ForwardedTransactionsActOnTheProxySession) {
  ASSERT_EQ(to(u"PT_CLI"), 0);
  ASSERT_EQ(DB_trans_user_start(c()), 0);
  EXPECT_EQ(c()->user_trans_open, 0) << "the primary's state must stay untouched";
  EXPECT_EQ(db_is_user_trans(c()), 1);
  // The interval is kept with the proxy session too: the getter gives 5 while the primary's own
  // field remains 0.
  ASSERT_EQ(DB_trans_set_autocommit(c(), 5), 0);
  int32_t interval = 0;
  DB_trans_get_autocommit(c(), &interval);
  EXPECT_EQ(interval, 5);
  EXPECT_EQ(c()->autocommit_interval, 0);
  exec(c(), u"INSERT INTO T VALUES (1)");
  // Inside an open user transaction this call does not commit, so the inserted row is still
  // missing from the committed rows.
  EXPECT_EQ(DB_trans_updt_commit(c()), 0);
  EXPECT_EQ(committed_rows(), 0);

  // The primary's own transaction calls do not end the proxy's work.
  ASSERT_EQ(DB_connection_restore_primary_session(c()), 0);
  EXPECT_EQ(db_is_user_trans(c()), 0);
  // Now the primary is active and has no user transaction, so the call acts on its session alone
  // and the proxy's insert stays pending.
  EXPECT_EQ(DB_trans_updt_commit(c()), 0);
  EXPECT_EQ(committed_rows(), 0);

  // Switching back finds the transaction still open, and only its own commit makes the row count
  // 1.
  ASSERT_EQ(to(u"PT_CLI"), 0);
  EXPECT_EQ(db_is_user_trans(c()), 1);
  ASSERT_EQ(DB_trans_user_commit(c()), 0);
  EXPECT_EQ(committed_rows(), 1);
  EXPECT_EQ(db_trans_op_active_proxy_session(c(), 12345, DB_PROXY_OP_USER_START, 0, nullptr), 0);
}

// A refusal shows up twice: as the host status returned by the switch, and as the Oracle number in
// the extended error.
struct Refusal {
  const char *name;
  const char16_t *client;
  const char16_t *password;
  std::vector<const char16_t *> roles;
  int status;  // of the switch
  int ora;     // in the extended error
};

// A wrong password is the one case with status -9. The other four share -473, and an unknown user
// gets the same answer as one without a grant.
const Refusal kRefusals[] = {
    {"not granted", u"PT_OTHER", nullptr, {}, -473, DB_ORA_PROXY_NOT_AUTHORIZED},
    {"no such user", u"PT_NOBODY", nullptr, {}, -473, DB_ORA_PROXY_NOT_AUTHORIZED},
    {"authentication required", u"PT_AUTH", nullptr, {}, -473, 28183},
    {"wrong client password", u"PT_AUTH", u"wrong", {}, -9, 1017},
    {"role the client lacks", u"PT_CLI", nullptr, {u"DBA"}, -473, 28152},
};

TEST_F(Proxy, RefusalsLeaveThePrimaryActive) {
  for (const Refusal &r : kRefusals) {
    SCOPED_TRACE(r.name);
    // Clears the previous case's error, so that a leftover number cannot satisfy the checks below.
    DB_instance_clear_xerr(c());
    EXPECT_EQ(to(r.client, r.password, r.roles), r.status);
    EXPECT_EQ(c()->xerr.dbms_error, r.ora);
    char code[16];
    // Oracle prints the number with at least five digits, so 1017 has to be searched for as
    // "ORA-01017".
    snprintf(code, sizeof code, "ORA-%05d", r.ora);
    std::u16string message(c()->xerr.message);
    EXPECT_NE(message.find(std::u16string(code, code + strlen(code))), std::u16string::npos)
        << "the refusal's own message";
    EXPECT_EQ(user(), u"PT_MID");
    EXPECT_EQ(c()->active_proxy_id, -1);
  }
  // Checked after all the refusals, so one session left behind by any of them is enough to fail
  // here.
  EXPECT_EQ(c()->primary_session.next, nullptr) << "a refused session must not stay in the chain";
}

// A kept session must not become a way round the password. With one for PT_AUTH already in place,
// a wrong password and a missing one are still refused, each with its own status.
TEST_F(Proxy, KeptSessionServesOnlyCheckedCredentials) {
  ASSERT_EQ(to(u"PT_AUTH", kPassword), 0);
  EXPECT_EQ(user(), u"PT_AUTH");
  ASSERT_EQ(DB_connection_restore_primary_session(c()), 0);
  EXPECT_EQ(to(u"PT_AUTH", u"wrong"), SE_INVALID_USER);
  EXPECT_EQ(to(u"PT_AUTH"), SE_PROXY_REFUSED);
  EXPECT_EQ(user(), u"PT_MID");
  ASSERT_EQ(to(u"PT_AUTH", kPassword), 0);
  EXPECT_EQ(user(), u"PT_AUTH");
  // The right password took up the kept session again, and the two refused attempts did not add to
  // the count.
  EXPECT_EQ(c()->proxy_sessions_created, 1);
}

// Role names match without regard to case, but their order counts: PT_R1, PT_R2 in lower case
// reuses the session, while PT_R2, PT_R1 makes a second one. The switches follow each other with
// no return to the primary between them.
TEST_F(Proxy, RolesMatchInOrder) {
  ASSERT_EQ(to(u"PT_CLI", nullptr, {u"PT_R1", u"PT_R2"}), 0);
  ASSERT_EQ(to(u"PT_CLI", nullptr, {u"pt_r1", u"pt_r2"}), 0);
  EXPECT_EQ(c()->proxy_sessions_created, 1);
  ASSERT_EQ(to(u"PT_CLI", nullptr, {u"PT_R2", u"PT_R1"}), 0);
  EXPECT_EQ(c()->proxy_sessions_created, 2);
  // Both proxy sessions hang in the chain behind the primary, each with its own id.
  EXPECT_NE(c()->primary_session.next->qel_id, c()->primary_session.next->next->qel_id);
}

}  // namespace
}  // namespace proxytest

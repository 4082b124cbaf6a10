// The catalogue's proxy grants seen through the statement layer: what the
// proxy's own session may not do with its clients' rights, the dictionary
// views, and revocation and user drops taking the grants along.
#include <gtest/gtest.h>

#include <memory>

#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_util.h"
#include "qel_status.h"
#include "qel_test_db.h"

namespace proxytest {
namespace {

using dbtest::Conn;
using dbtest::exec;

// Each test gets a SYS connection of its own for making grants, and opens PT_MID sessions itself
// where it needs them.
class ProxyGrants : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare(&why)) GTEST_SKIP() << why;
    sys_ = std::make_unique<Conn>(u"SYS", dbtest::sys_password());
    ASSERT_TRUE(sys_->ok());
  }
  // Borrowed from sys_, and valid until the fixture is destroyed.
  DB_ConnectionRecord *sys() { return sys_->get(); }
  // Oracle error number of one statement (0 when it runs).
  static int ora(DB_ConnectionRecord *conn, const std::u16string &sql) {
    // Calls the library directly, because dbtest::exec would turn an expected refusal into a test
    // failure.
    return db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_COMMIT);
  }
  std::unique_ptr<Conn> sys_;
};

TEST_F(ProxyGrants, ProxyOwnSessionHasNoneOfTheClientsRights) {
  exec(sys(), u"CREATE ROLE pt_r3");
  // The admin option lets the client pass the role on, so the refusals below show that this right
  // does not reach PT_MID's own session.
  exec(sys(), u"GRANT pt_r3 TO pt_cli WITH ADMIN OPTION");
  Conn mid(u"PT_MID", kPassword);
  ASSERT_TRUE(mid.ok());
  // As in Oracle, a table the user has no rights on is reported as missing, not as forbidden.
  EXPECT_EQ(ora(mid.get(), u"SELECT COUNT(*) FROM PT_CLI.T"), DB_ORA_NO_TABLE);
  EXPECT_EQ(dbtest::query_int(mid.get(), u"SELECT COUNT(*) FROM SESSION_ROLES"), 0);
  EXPECT_EQ(ora(mid.get(), u"GRANT pt_r3 TO pt_other"), DB_ORA_INSUFFICIENT_PRIVILEGES);
  EXPECT_EQ(ora(mid.get(), u"DROP ROLE pt_r3"), DB_ORA_INSUFFICIENT_PRIVILEGES);
  ASSERT_EQ(
      DB_connection_switch_to_proxy_session(mid.get(), u"PT_CLI", nullptr, 0, nullptr, nullptr), 0);
  // pt_r3 is one of the three, so the client must already hold two other roles before this test.
  EXPECT_EQ(dbtest::query_int(mid.get(), u"SELECT COUNT(*) FROM SESSION_ROLES"), 3);
  // The same statement was refused on this connection before the switch; only the active session
  // differs.
  EXPECT_EQ(ora(mid.get(), u"GRANT pt_r3 TO pt_other"), 0) << "the client itself may";
}

TEST_F(ProxyGrants, DictionaryViewsListTheGrants) {
  EXPECT_EQ(query_text(sys(), u"SELECT AUTHENTICATION FROM DBA_PROXIES WHERE CLIENT = 'PT_AUTH'"),
            u"YES");
  EXPECT_EQ(query_text(sys(), u"SELECT PROXY FROM DBA_PROXIES WHERE CLIENT = 'PT_CLI'"), u"PT_MID");
  Conn mid(u"PT_MID", kPassword);
  // The two are PT_AUTH and PT_CLI, the clients that PT_MID may connect for.
  EXPECT_EQ(dbtest::query_int(mid.get(), u"SELECT COUNT(*) FROM USER_PROXIES"), 2);
  EXPECT_EQ(ora(mid.get(), u"SELECT COUNT(*) FROM DBA_PROXIES"), DB_ORA_NO_TABLE);
  EXPECT_EQ(ora(mid.get(), u"ALTER USER pt_other GRANT CONNECT THROUGH pt_mid"),
            DB_ORA_INSUFFICIENT_PRIVILEGES)
      << "granting needs ALTER USER";
}

TEST_F(ProxyGrants, RevokeAndDropTakeTheGrantAlong) {
  dbtest::create_user(u"PT_TMP", kPassword);
  exec(sys(), u"ALTER USER pt_tmp GRANT CONNECT THROUGH pt_mid");
  // Every call logs PT_MID on afresh. A connection used twice could answer from a proxy session it
  // had kept, hiding the revocation. Closing it on return also leaves no PT_TMP session open,
  // which matters because Oracle refuses to drop a connected user.
  auto switch_to_tmp = [] {
    Conn mid(u"PT_MID", kPassword);
    return DB_connection_switch_to_proxy_session(mid.get(), u"PT_TMP", nullptr, 0, nullptr,
                                                 nullptr);
  };
  EXPECT_EQ(switch_to_tmp(), 0);
  exec(sys(), u"ALTER USER pt_tmp REVOKE CONNECT THROUGH pt_mid");
  EXPECT_EQ(switch_to_tmp(), SE_PROXY_REFUSED);
  exec(sys(), u"ALTER USER pt_tmp GRANT CONNECT THROUGH pt_mid");
  EXPECT_EQ(switch_to_tmp(), 0);
  exec(sys(), u"DROP USER pt_tmp");
  // The grant was in force again just before the drop, so a count of two shows that the drop
  // removed it.
  EXPECT_EQ(dbtest::query_int(sys(), u"SELECT COUNT(*) FROM DBA_PROXIES"), 2);
  const std::string db = qeltest::database_name();
  // pg_roles covers the whole PostgreSQL cluster, so the database name in the prefix keeps other
  // databases' roles out of the count.
  EXPECT_EQ(qeltest::super_exec("SELECT count(*) FROM pg_roles WHERE starts_with(rolname, '" + db +
                                ".$PX')"),
            "2")
      << "one link role per remaining grant";
}

}  // namespace
}  // namespace proxytest

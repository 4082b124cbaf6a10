// Log-on through db_connect against the real server: wrong passwords,
// connect-string forms through the test service map, password change, a
// session killed by the server, over-long input, and no password in the log.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_conn.h"
#include "db_ora_errors.h"
#include "log_capture.h"
#include "qel_status.h"
#include "qel_test_db.h"

namespace dbtest {
namespace {

// Fixture that readies the database before each test. It holds no connection itself: each test
// builds its own Conn, so a failed, killed or refused session in one test cannot carry over into
// the next.
class Logon : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Skipping in SetUp keeps the test body from running, so a machine without a usable database
    // shows a skip with the reason and not a row of log-on failures.
    if (!prepare_database(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(Logon, WrongPasswordGives1017AndFreesHandles) {
  Conn c(u"ACCESS_U", u"not_the_password");
  EXPECT_EQ(c.logon().code, 1017);
  // A null environment handle after the failure shows that the log-on released what it had
  // allocated before the server refused the password.
  EXPECT_EQ(c->primary_session.envhp, nullptr);
}

// A failed session begin is reported in the error log; the host's standard
// output (the demo's, a server's protocol stream) stays clean.
TEST_F(Logon, FailedSessionBeginGoesToTheLogNotStdout) {
  LogCapture log;
  testing::internal::CaptureStdout();
  // The connection is a temporary, destroyed at the end of this statement, so anything its
  // teardown prints still falls inside the capture that the next line closes.
  int code = Conn(u"ACCESS_U", u"not_the_password").logon().code;
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1017);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(log.contains("OCISessionBegin Error"));
}

// One connect string and its outcome. A null two_task means the variable is unset, and attach and
// mode are compared only when code is 0.
struct FormCase {
  const char *name;
  std::u16string user;
  std::u16string credentials;
  const char *two_task;
  int code;
  std::u16string attach;
  int mode;
};

TEST_F(Logon, ConnectStringForms) {
  const std::u16string sys = sys_password();
  const std::u16string long_name = long_service_name();
  // Success cases show which service name wins: "nosuch,b" in TWO_TASK must end at b, while SYSDBA
  // without a service name attaches to the empty name even though TWO_TASK says nosuch. The
  // connect_159 and connect_160 pair differs by a single X, which turns success into -456.
  const FormCase cases[] = {
      {"at_connect", u"SYS", sys + u"@conn", nullptr, 0, u"CONN", OCI_DEFAULT},
      {"prefix_sysdba", u"SYS", sys + u"@qel:oracle11g:conn as sysdba", nullptr, 0, u"CONN",
       OCI_SYSDBA},
      {"sysdba_ignores_two_task", u"SYS", sys + u" as sysdba", "nosuch", 0, u"", OCI_SYSDBA},
      {"two_task_second_name", u"ACCESS_U", u"pw_u", "nosuch,b", 0, u"b", OCI_DEFAULT},
      {"connect_159", u"ACCESS_U", u"pw_u@" + long_name, nullptr, 0, long_name + u"", OCI_DEFAULT},
      {"connect_160", u"ACCESS_U", u"pw_u@" + long_name + u"X", nullptr, -456, u"", OCI_DEFAULT},
      {"unknown_service", u"ACCESS_U", u"pw_u@nosuch", nullptr, DB_ORA_UNRESOLVED_IDENTIFIER, u"",
       OCI_DEFAULT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case sets or clears the variable, so a value from the caller's environment cannot
    // decide a case that expects none.
    if (c.two_task)
      setenv("TWO_TASK", c.two_task, 1);
    else
      unsetenv("TWO_TASK");
    Conn conn(c.user, c.credentials);
    // Cleared before the checks, so the log-on has to take the variable up while Conn is being
    // built, and the next case starts without it.
    unsetenv("TWO_TASK");
    EXPECT_EQ(conn.logon().code, c.code);
    if (c.code != 0) continue;
    std::u16string attach = conn->primary_session.connection_info.attach;
    // Both sides are folded to upper case by hand for ASCII letters, for instance b (98) to B
    // (66), so the case in which the service name is stored does not matter.
    for (auto &ch : attach) ch = ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch;
    std::u16string want = c.attach;
    for (auto &ch : want) ch = ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch;
    EXPECT_TRUE(attach == want);
    EXPECT_EQ(conn->primary_session.session_mode, c.mode);
    // A real query shows that the session works, beyond the log-on having returned 0.
    EXPECT_EQ(query_int(conn.get(), u"SELECT 1 FROM DUAL"), 1);
  }
}

TEST_F(Logon, PasswordChangeKeepsTheNewPassword) {
  create_user(u"ACCESS_PW", u"old_pw");
  {
    // Old and new password travel in one credentials string, split by "^ ^". After the log-on the
    // record must hold new_pw, not the whole string and not old_pw.
    Conn c(u"ACCESS_PW", u"old_pw^ ^new_pw");
    ASSERT_EQ(c.logon().code, 0);
    EXPECT_EQ(std::u16string(c->primary_session.connection_info.password), u"new_pw");
  }
  EXPECT_EQ(Conn(u"ACCESS_PW", u"new_pw").logon().code, 0);
  // Both log-ons are needed: the first shows the new password was stored on the server, this one
  // that the old password stopped working.
  EXPECT_EQ(Conn(u"ACCESS_PW", u"old_pw").logon().code, 1017);
}

TEST_F(Logon, KilledSessionGivesConnectionGone) {
  create_user(u"ACCESS_KILL", u"pw_k");
  Conn c(u"ACCESS_KILL", u"pw_k");
  ASSERT_TRUE(c.ok());
  DB_SDA_DEF sda;
  db_sda_init(c.get(), &sda);
  // Prepared while the session is alive, so the execute below is the first call of this test to
  // meet the dead session.
  ASSERT_EQ(db_sda_prepare_stmt(&sda, u"SELECT 1 FROM DUAL"), 0);
  // The second argument makes PostgreSQL wait up to 10000 ms for the backend to end; without the
  // wait the execute could still reach a living session. The count folds the result into one row
  // however many sessions the role has.
  qeltest::super_exec(
      "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
      "WHERE usename = '" +
      server_role("ACCESS_KILL") + "'");
  EXPECT_EQ(db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN), SE_CONNECTION_LOST);
  EXPECT_EQ(c->xerr.status, SE_DB_IO_ERROR);
  // The loss may surface under several Oracle codes, so the test pins the two statuses exactly and
  // accepts any of three codes here.
  EXPECT_TRUE(c->xerr.dbms_error == 28 || c->xerr.dbms_error == DB_ORA_END_OF_CHANNEL ||
              c->xerr.dbms_error == DB_ORA_NOT_CONNECTED)
      << c->xerr.dbms_error;
  // A second execute must report the same loss, so the first failure may not reset the connection
  // to a state that looks usable.
  EXPECT_EQ(db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN), SE_CONNECTION_LOST);
  db_sda_free(&sda);
  // Commit and rollback report the lost session as every statement does.
  EXPECT_EQ(db_transaction_commit(c.get()), SE_CONNECTION_LOST);
  EXPECT_EQ(db_transaction_rollback(c.get()), SE_CONNECTION_LOST);
}

TEST_F(Logon, BadInputIsRefusedWithoutCrash) {
  // A high surrogate with no low one after it is not valid UTF-16. The x also ends the hex escape,
  // since it is no hex digit.
  const std::u16string lone_surrogate = u"pw\xD800x";
  const struct {
    const char *name;
    std::u16string user;
    std::u16string credentials;
  } cases[] = {
      {"user_over_32", std::u16string(40, u'U'), u"pw"},
      {"password_over_256", u"ACCESS_U", std::u16string(300, u'p')},
      {"lone_surrogate_password", u"ACCESS_U", lone_surrogate},
      {"lone_surrogate_user", u"ACC\xDC00", u"pw_u"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Conn conn(c.user, c.credentials);
    // The exact code is left open; what counts is a refusal with no environment handle left
    // behind.
    EXPECT_NE(conn.logon().code, 0);
    EXPECT_EQ(conn->primary_session.envhp, nullptr);
  }
}

TEST_F(Logon, ExternalCredentialsOnlyWithoutThreads) {
  // An empty user or "/" selects external credentials, but with threaded set the same "/" falls
  // back to the password kind.
  const struct {
    std::u16string user;
    bool threaded;
    int cred_kind;
  } cases[] = {{u"/", false, DB_CRED_EXT},
               {u"", false, DB_CRED_EXT},
               {u"/", true, DB_CRED_RDBMS},
               {u"ACCESS_U", false, DB_CRED_RDBMS}};
  for (const auto &c : cases) {
    Conn conn(c.user, u"pw_u", c.threaded);
    EXPECT_EQ(conn->primary_session.connection_info.cred_kind, c.cred_kind);
    if (c.cred_kind == DB_CRED_EXT) {
      EXPECT_NE(conn.logon().code, 0);
      // A password was passed in, yet the external kind must not keep it in the connection record.
      EXPECT_EQ(conn->primary_session.connection_info.password[0], 0);
    }
  }
}

TEST_F(Logon, PasswordsNeverReachTheLog) {
  LogCapture log;
  EXPECT_EQ(Conn(u"ACCESS_U", u"Sup3rSecretA").logon().code, 1017);
  Conn sys(u"SYS", sys_password());
  ASSERT_TRUE(sys.ok());
  EXPECT_NE(db_execute_ddlsql(sys.get(), u"CREATE USER ACCESS_U IDENTIFIED BY Sup3rSecretB", 1,
                              DB_EXEC_PLAIN),
            0);
  DB_SDA_DEF sda;
  db_sda_init(sys.get(), &sda);
  // The statement is malformed, so the password must stay out of the log even when the text does
  // not follow the normal CREATE USER form.
  EXPECT_NE(db_sda_prepare_stmt(&sda, u"CREATE USER IDENTIFIED BY Sup3rSecretC ((("), 0);
  db_sda_free(&sda);
  // This positive check proves the statement was logged, so the absence checks below cannot pass
  // merely because the log is empty.
  EXPECT_TRUE(log.contains("SQL Stmt: <CREATE USER ACCESS_U IDENTIFIED BY ********>"));
  // The shared prefix covers all three made-up passwords: A from the log-on, B from the executed
  // statement and C from the prepare.
  EXPECT_FALSE(log.contains("Sup3rSecret"));
  const std::u16string sys_pw = sys_password();
  EXPECT_FALSE(log.contains(std::string(sys_pw.begin(), sys_pw.end())));
}

}  // namespace
}  // namespace dbtest

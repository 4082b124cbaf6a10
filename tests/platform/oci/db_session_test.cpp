// Log-on, log-off, connect strings, SYSDBA, password change and lost
// sessions, against the local server.
#include <gtest/gtest.h>

#include "oci_test_util.h"
#include "qel_test_db.h"

using namespace ocitest;

namespace {

// The accounts are made once, before the first test; each test then opens its own Session objects,
// so a connection refused or lost in one test does not reach the next. PWUSER stands apart from
// SCOTT because one test replaces its password, while the other tests rely on SCOTT keeping
// "tiger".
class OciSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    make_user("SCOTT", "tiger");
    make_user("PWUSER", "first_pw");
  }
};

struct LogonCase {
  const char *name;
  // A null password makes the loop put sys_password() in its place; an empty one is passed on as
  // it is and must give ORA-01005.
  const char *user, *password, *connect;
  ub4 mode;
  int expect_code;  // 0: success
};

TEST_F(OciSession, LogonOutcomes) {
  // An unquoted name folds to upper case, so scott reaches SCOTT; in double quotes it names a
  // different user and fails with 1017, the same code a wrong password gives.
  const LogonCase cases[] = {
      {"right_password", "SCOTT", "tiger", "", OCI_DEFAULT, 0},
      {"lower_case_user_and_service", "scott", "tiger", "qel", OCI_DEFAULT, 0},
      {"easy_connect_form", "SCOTT", "tiger", "localhost:1521/QEL", OCI_DEFAULT, 0},
      {"wrong_password", "SCOTT", "tigre", "", OCI_DEFAULT, 1017},
      {"unknown_user", "NOBODY", "x", "", OCI_DEFAULT, 1017},
      {"quoted_name_keeps_case", "\"scott\"", "tiger", "", OCI_DEFAULT, 1017},
      {"null_password", "SCOTT", "", "", OCI_DEFAULT, 1005},
      {"unknown_service", "SCOTT", "tiger", "NO_SUCH_DB", OCI_DEFAULT, 12154},
      {"sysdba_as_sys", "SYS", nullptr, "", OCI_SYSDBA, 0},
      {"sysdba_refused", "SCOTT", "tiger", "", OCI_SYSDBA, 1031},
  };
  for (const auto &c : cases) {
    Session s;
    sword rc = s.logon(c.user, c.password ? c.password : sys_password(), c.connect, c.mode);
    if (c.expect_code == 0) {
      EXPECT_EQ(rc, OCI_SUCCESS) << c.name << ": " << errtext(s.err);
      // A log-on that reports success must also serve a statement. After a failure the query is
      // skipped, since it would just add a second error.
      if (rc == OCI_SUCCESS) {
        EXPECT_EQ(s.scalar("SELECT 1 FROM DUAL"), "1") << c.name;
      }
    } else {
      EXPECT_EQ(rc, OCI_ERROR) << c.name;
      EXPECT_EQ(errcode(s.err), c.expect_code) << c.name << ": " << errtext(s.err);
    }
  }
}

TEST_F(OciSession, ErrorTextIsOraFormattedUtf16) {
  Session s;
  ASSERT_EQ(s.logon("SCOTT", "wrong"), OCI_ERROR);
  EXPECT_EQ(errtext(s.err), "ORA-01017: invalid username/password; logon denied");
  Session t;
  t.logon("SCOTT", "tiger", "NOWHERE");
  EXPECT_EQ(errtext(t.err), "ORA-12154: TNS:could not resolve the connect identifier specified");
}

TEST_F(OciSession, SysdbaActsAsSys) {
  Session s;
  ASSERT_EQ(s.logon("SYS", sys_password(), "", OCI_SYSDBA), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(s.scalar("SELECT USER FROM DUAL"), "SYS");
  // A second session open beside the first shows that the acting user belongs to the session and
  // not to the process.
  Session scott;
  ASSERT_EQ(scott.logon("SCOTT", "tiger"), OCI_SUCCESS);
  EXPECT_EQ(scott.scalar("SELECT USER FROM DUAL"), "SCOTT");
}

TEST_F(OciSession, LogonAndLogoffShortcut) {
  Session s;
  // OCILogon makes its own service context and returns it here; from s it borrows the environment
  // and the error handle.
  OCISvcCtx *svc = nullptr;
  std::string u = s.text("SCOTT"), p = s.text("tiger"), c = s.text("");
  ASSERT_EQ(OCILogon(s.env, s.err, &svc, reinterpret_cast<const OraText *>(u.data()), ub4(u.size()),
                     reinterpret_cast<const OraText *>(p.data()), ub4(p.size()),
                     reinterpret_cast<const OraText *>(c.data()), ub4(c.size())),
            OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(OCILogoff(svc, s.err), OCI_SUCCESS);
  EXPECT_EQ(OCILogoff(svc, s.err), OCI_INVALID_HANDLE);  // freed by the first log-off
}

TEST_F(OciSession, PasswordChangeBeforeLogon) {
  Session s;
  std::string conn = s.text("");
  ASSERT_EQ(OCIServerAttach(s.srv, s.err, reinterpret_cast<const OraText *>(conn.data()), 0, 0),
            OCI_SUCCESS);
  // OCIPasswordChange finds its server and session through the service context, so both are set by
  // hand first. No OCISessionBegin has run at this point.
  OCIAttrSet(s.svc, OCI_HTYPE_SVCCTX, s.srv, 0, OCI_ATTR_SERVER, s.err);
  OCIAttrSet(s.svc, OCI_HTYPE_SVCCTX, s.ses, 0, OCI_ATTR_SESSION, s.err);
  std::string u = s.text("PWUSER"), o = s.text("first_pw"), n = s.text("second_pw");
  auto txt = [](const std::string &x) { return reinterpret_cast<const OraText *>(x.data()); };
  ASSERT_EQ(OCIPasswordChange(s.svc, s.err, txt(u), ub4(u.size()), txt(o), ub4(o.size()), txt(n),
                              ub4(n.size()), OCI_DEFAULT),
            OCI_SUCCESS)
      << errtext(s.err);
  // The same arguments again: first_pw was replaced by second_pw in the call before, so it must
  // now be refused as a wrong password.
  EXPECT_EQ(OCIPasswordChange(s.svc, s.err, txt(u), ub4(u.size()), txt(o), ub4(o.size()), txt(n),
                              ub4(n.size()), OCI_DEFAULT),
            OCI_ERROR);  // the old password no longer works
  EXPECT_EQ(errcode(s.err), 1017);
  Session old_pw, new_pw;
  EXPECT_EQ(old_pw.logon("PWUSER", "first_pw"), OCI_ERROR);
  EXPECT_EQ(new_pw.logon("PWUSER", "second_pw"), OCI_SUCCESS) << errtext(new_pw.err);
}

TEST_F(OciSession, KilledSessionReportsLostThenNotConnected) {
  Session s;
  ASSERT_EQ(s.logon("SCOTT", "tiger"), OCI_SUCCESS);
  // The session is to die while it holds both an open transaction (the insert) and an executed
  // statement with no row fetched yet.
  s.must("CREATE TABLE kill_probe (n NUMBER)");
  s.must("INSERT INTO kill_probe VALUES (1)");
  OCIStmt *open_query = s.prepare("SELECT n FROM kill_probe");
  ASSERT_EQ(OCIStmtExecute(s.svc, open_query, s.err, 0, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  // The server's role name is the database name, a dot and the user, so this ends the backends of
  // SCOTT in this database, the one behind s among them.
  qeltest::super_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" +
                      qeltest::database_name() + ".SCOTT'");
  sword rc = s.exec("SELECT n FROM kill_probe");
  EXPECT_EQ(rc, OCI_ERROR);
  // The first call after the kill reports the loss, as 28 or 3113. From then on the session knows
  // it is gone, and each later call, the commit included, gives 3114.
  int code = errcode(s.err);
  EXPECT_TRUE(code == 28 || code == 3113) << errtext(s.err);
  EXPECT_EQ(s.exec("SELECT n FROM kill_probe"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 3114);
  EXPECT_EQ(OCITransCommit(s.svc, s.err, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 3114);
  // 99 is neither status value the test could accept, so an OCIAttrGet that wrote nothing would
  // fail the check.
  ub4 status = 99;
  OCIAttrGet(s.srv, OCI_HTYPE_SERVER, &status, nullptr, OCI_ATTR_SERVER_STATUS, s.err);
  EXPECT_EQ(status, ub4(OCI_SERVER_NOT_CONNECTED));
  OCIHandleFree(open_query, OCI_HTYPE_STMT);
}

// The server's settings the platform reads its texts and values by stay
// as the session began: a statement that changes one (here a routine of
// the user's own, made on the server, that calls the server's set_config)
// ends the session with ORA-03113 before anything more is sent or read by
// it, and its open transaction goes with it; later calls are not
// connected. A query that changes one has its rows, and the session ends
// with its last: the next call is not connected. The platform's own
// changes (ALTER SESSION SET TIME_ZONE, CURRENT_SCHEMA, NLS_DATE_FORMAT)
// go on.
TEST_F(OciSession, ASessionWhoseSettingsAStatementChangedGoesNoFurther) {
  const struct {
    const char *setting, *value;
  } cases[] = {
      {"standard_conforming_strings", "off"},
      {"client_encoding", "LATIN1"},
      {"DateStyle", "SQL, DMY"},
      {"IntervalStyle", "sql_standard"},
      {"TimeZone", "Asia/Tokyo"},
      {"search_path", "public"},
      {"bytea_output", "escape"},
      {"extra_float_digits", "3"},
  };
  // This session does not call FLIP; it stays connected and sees just what the others have
  // committed.
  Session other;
  ASSERT_EQ(other.logon("SCOTT", "tiger"), OCI_SUCCESS);
  other.must("CREATE TABLE pin_probe (n NUMBER)");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting);
    qeltest::super_exec(
        "CREATE OR REPLACE FUNCTION \"SCOTT\".\"FLIP\"() RETURNS numeric LANGUAGE "
        "sql AS $$ SELECT 1::numeric FROM set_config('" +
        std::string(c.setting) + "', '" + c.value + "', false) $$");
    Session s;
    ASSERT_EQ(s.logon("SCOTT", "tiger"), OCI_SUCCESS);
    // These three change settings too, yet the session must survive them: the insert after them
    // has to succeed.
    s.must("ALTER SESSION SET TIME_ZONE = '+02:00'");
    s.must("ALTER SESSION SET CURRENT_SCHEMA = SCOTT");
    s.must("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/RR'");
    s.must("INSERT INTO pin_probe VALUES (1)");
    EXPECT_EQ(s.exec("INSERT INTO pin_probe SELECT FLIP() FROM DUAL"), OCI_ERROR);
    EXPECT_EQ(errcode(s.err), 3113) << errtext(s.err);
    // The server would get 'x\' here. With standard_conforming_strings off the backslash would
    // escape the closing quote, so the text must not be sent at all: 3114.
    EXPECT_EQ(s.exec("SELECT 'x\\' FROM DUAL"), OCI_ERROR);
    EXPECT_EQ(errcode(s.err), 3114) << errtext(s.err);
    // The first insert had succeeded but was not committed, so a count of 0 shows that it went
    // with the session.
    EXPECT_EQ(other.count("SELECT COUNT(*) FROM pin_probe"), 0);
  }
  // FLIP still holds the loop's last case, extra_float_digits set to 3. Called from a query it
  // yields its row first, and the loss shows on the next call.
  Session q;
  ASSERT_EQ(q.logon("SCOTT", "tiger"), OCI_SUCCESS);
  EXPECT_EQ(q.scalar("SELECT FLIP() FROM DUAL"), "1");
  EXPECT_EQ(q.exec("SELECT 'x\\' FROM DUAL"), OCI_ERROR);
  EXPECT_EQ(errcode(q.err), 3114) << errtext(q.err);
  qeltest::super_exec("DROP FUNCTION \"SCOTT\".\"FLIP\"()");
  other.must("DROP TABLE pin_probe");
}

TEST_F(OciSession, ProxySessionsActAsTheClientWithTheirOwnTransaction) {
  make_user("PROXYU", "pw");
  make_user("CLIENTU", "pw");
  make_user("STRANGER", "pw");
  {
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("ALTER USER clientu GRANT CONNECT THROUGH proxyu");
  }
  Session s;
  ASSERT_EQ(s.logon("PROXYU", "pw"), OCI_SUCCESS) << errtext(s.err);
  // Opens a session for the client on the connection s already has: the logged-on s.ses vouches
  // for it, so no password is given. The handle goes to *out even when the server refuses the
  // session.
  auto begin_proxy = [&](const std::string &user, OCISession **out) {
    OCIHandleAlloc(s.env, reinterpret_cast<void **>(out), OCI_HTYPE_SESSION, 0, nullptr);
    std::string u = s.text(user), id = s.text("WokadProxy");
    OCIAttrSet(*out, OCI_HTYPE_SESSION, u.data(), ub4(u.size()), OCI_ATTR_USERNAME, s.err);
    OCIAttrSet(*out, OCI_HTYPE_SESSION, s.ses, 0, OCI_ATTR_PROXY_CREDENTIALS, s.err);
    OCIAttrSet(*out, OCI_HTYPE_SESSION, id.data(), ub4(id.size()), OCI_ATTR_CLIENT_IDENTIFIER,
               s.err);
    return OCISessionBegin(s.svc, s.err, *out, OCI_CRED_PROXY, OCI_DEFAULT);
  };
  OCISession *refused = nullptr, *proxy = nullptr;
  EXPECT_EQ(begin_proxy("STRANGER", &refused), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 28150) << errtext(s.err);
  ASSERT_EQ(begin_proxy("CLIENTU", &proxy), OCI_SUCCESS) << errtext(s.err);
  // Statements run as whichever session is set on the service context, so this one attribute
  // switches the user and the transaction together.
  OCIAttrSet(s.svc, OCI_HTYPE_SVCCTX, proxy, 0, OCI_ATTR_SESSION, s.err);
  EXPECT_EQ(s.scalar("SELECT USER FROM DUAL"), "CLIENTU");
  s.must("CREATE TABLE proxy_t (n NUMBER)");
  s.must("GRANT SELECT ON proxy_t TO proxyu");  // the proxy's own rights are not the client's
  s.must("INSERT INTO proxy_t VALUES (1)");     // uncommitted, in the proxy's transaction
  OCIAttrSet(s.svc, OCI_HTYPE_SVCCTX, s.ses, 0, OCI_ATTR_SESSION, s.err);
  EXPECT_EQ(s.scalar("SELECT USER FROM DUAL"), "PROXYU");
  // The table itself is visible because CREATE TABLE commits; the row is not, because its insert
  // is still open in the client's transaction.
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM clientu.proxy_t"), "0");
  // The commit acts on the current session's transaction, so the client's session must be set
  // again first, or its row would stay uncommitted.
  OCIAttrSet(s.svc, OCI_HTYPE_SVCCTX, proxy, 0, OCI_ATTR_SESSION, s.err);
  ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS);
  OCIAttrSet(s.svc, OCI_HTYPE_SVCCTX, s.ses, 0, OCI_ATTR_SESSION, s.err);
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM clientu.proxy_t"), "1");
  EXPECT_EQ(OCISessionEnd(s.svc, s.err, proxy, OCI_DEFAULT), OCI_SUCCESS);
}

TEST_F(OciSession, ServerVersionBanner) {
  Session s;
  ASSERT_EQ(s.logon("SCOTT", "tiger"), OCI_SUCCESS);
  char16_t buf[256];
  ASSERT_EQ(OCIServerVersion(s.svc, s.err, reinterpret_cast<OraText *>(buf), sizeof buf,
                             OCI_HTYPE_SVCCTX),
            OCI_SUCCESS);
  EXPECT_EQ(std::u16string(buf),
            u"Oracle Database 11g Enterprise Edition Release 11.2.0.4.0 - 64bit Production");
  sword major = 0, minor = 0, upd = 0, patch = 0, port = 0;
  OCIClientVersion(&major, &minor, &upd, &patch, &port);
  EXPECT_EQ(major, 11);
  EXPECT_EQ(minor, 2);
}

TEST_F(OciSession, Utf8EnvironmentWorksToo) {
  // The false argument gives a UTF-8 environment in place of the UTF-16 one the other tests use;
  // "ä" takes two bytes in it.
  Session s(false);
  ASSERT_EQ(s.logon("SCOTT", "tiger"), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(s.scalar("SELECT 'ä' FROM DUAL"), "ä");
}

}  // namespace

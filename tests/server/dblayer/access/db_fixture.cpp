// Set-up shared by the connection-foundation database tests (db_fixture.h).
#include "db_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db_sqltext.h"
#include "qel_convert.h"
#include "qel_test_db.h"

namespace conntest {

std::string utf8(const std::u16string &s) {
  // One UTF-16 unit needs at most 3 bytes of UTF-8 (a surrogate pair takes 4 for its two units),
  // plus one for the terminator.
  std::string out(s.size() * 3 + 1, '\0');
  LONG n = SES_ACharsFromWChars(out.data(), s.c_str(), -1);
  // The returned length includes the terminator, hence n - 1; a failed conversion gives an empty
  // string.
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

namespace {

std::u16string sys_password() {
  std::string s = qeltest::sys_password();
  return std::u16string(s.begin(), s.end());
}

// Creates CONN_U once per binary; false when the administrator cannot.
bool S_test_user_ready() {
  // A function-local static runs the lambda once and keeps its result, so a failure is remembered
  // and not tried again.
  static const bool ready = [] {
    DbConn sys(u"SYS", sys_password());
    if (!sys.ok()) return false;
    return db_execute_ddlsql(sys.get(), u"CREATE USER CONN_U IDENTIFIED BY pw_conn", 1,
                             DB_EXEC_PLAIN) == 0 &&
           db_execute_ddlsql(sys.get(), u"GRANT CREATE SESSION, CREATE TABLE TO CONN_U", 1,
                             DB_EXEC_PLAIN) == 0;
  }();
  return ready;
}

}  // namespace

DbConn::DbConn(const std::u16string &user, const std::u16string &password)
    : rec_(static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)))) {
  // The environment must exist before the log-on. The record starts zeroed, so the destructor can
  // run even when the log-on fails.
  db_get_unicode_env(rec_);
  logon_ = db_connect(rec_, user.c_str(), password.c_str());
}

DbConn::DbConn() : DbConn(S_test_user_ready() ? u"CONN_U" : u"", u"pw_conn") {}

DbConn::~DbConn() {
  // Pools and sessions hang off the record, so they are released before it.
  db_free_SQLstring_pool(rec_);
  db_disconnect(rec_);
  free(rec_);
}

std::string DbConn::why() const {
  return "log-on failed: " + std::to_string(logon_.code) + " " + utf8(logon_.message);
}

int exec(DB_ConnectionRecord *conn, const std::u16string &sql) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
  EXPECT_EQ(rc, 0) << utf8(sql) << ": ORA-" << conn->xerr.dbms_error << " "
                   << utf8(conn->xerr.message);
  return rc;
}

std::u16string query_text(DB_ConnectionRecord *conn, const std::u16string &sql) {
  SE_WCHAR value[256] = {};
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // The define count is set before the prepare. Each later step runs only if the one before
  // succeeded, and the descriptor is freed either way.
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, value, sizeof value, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  db_sda_free(&sda);
  EXPECT_EQ(rc, 0) << utf8(sql) << ": ORA-" << conn->xerr.dbms_error << " "
                   << utf8(conn->xerr.message);
  return rc == 0 ? std::u16string(value) : std::u16string();
}

}  // namespace conntest

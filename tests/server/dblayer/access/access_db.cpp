// Set-up shared by the access database tests (see access_db.h).
#include "access_db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "qel_convert.h"
#include "qel_test_db.h"

namespace accesstest {
namespace {

// Three bytes per unit are always enough: a single unit needs at most three in UTF-8 and a
// surrogate pair four for its two. The returned count includes the terminator, hence n - 1, and a
// failed conversion gives an empty string.
std::string to_utf8(const std::u16string &s) {
  std::string out(s.size() * 3 + 1, '\0');
  LONG n = SES_ACharsFromWChars(out.data(), s.c_str(), -1);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

bool write_service_map(std::string *why) {
  return qeltest::write_service_map({"DEFAULT", "CONN", "SVC", "B", to_utf8(long_service_name())}, why);
}

}  // namespace

// The environment and the threaded flag are set on the zeroed record before db_connect uses it. A
// failed log-on is kept in logon_ for ok() to report, so callers must ask.
Conn::Conn(const std::u16string &user, const std::u16string &credentials, bool threaded)
    : rec_(static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)))) {
  db_get_unicode_env(rec_);
  rec_->threaded = threaded ? 1 : 0;
  logon_ = db_connect(rec_, user.c_str(), credentials.c_str());
}

Conn::~Conn() {
  // Disconnecting comes first because it still works on the record, and it runs after a failed
  // log-on too.
  db_disconnect(rec_);
  free(rec_);
}

std::u16string sys_password() {
  std::string s = qeltest::sys_password();
  // Widens byte by byte, which holds for ASCII passwords.
  return std::u16string(s.begin(), s.end());
}

std::u16string long_service_name() { return u"S" + std::u16string(158, u'L'); }

std::string server_role(const std::string &user) {
  return qeltest::database_name() + "." + user;
}

int exec(DB_ConnectionRecord *conn, const std::u16string &sql, int mode) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, mode);
  // The failure is recorded but not fatal, and the status goes back to the caller.
  if (rc != 0)
    ADD_FAILURE() << to_utf8(sql) << " -> " << rc << " ORA-" << conn->xerr.dbms_error << " "
                  << to_utf8(conn->xerr.message);
  return rc;
}

void create_user(const std::u16string &name, const std::u16string &password) {
  Conn sys(u"SYS", sys_password());
  // A fatal check ends only this function; its caller carries on.
  ASSERT_TRUE(sys.ok()) << "SYS log-on: " << sys.logon().code << " " << to_utf8(sys.logon().message);
  exec(sys.get(), u"CREATE USER " + name + u" IDENTIFIED BY " + password);
  exec(sys.get(), u"GRANT CREATE SESSION, CREATE TABLE, CREATE PROCEDURE TO " + name);
}

bool prepare_database(std::string *why) {
  static std::once_flag once;
  static bool ready = false;
  static std::string reason;
  // The set-up runs once, and its outcome stays in the statics, so later calls return the same
  // answer and reason without logging on again.
  std::call_once(once, [] {
    if (!write_service_map(&reason)) return;
    Conn sys(u"SYS", sys_password());
    if (!sys.ok()) {
      reason = "SYS cannot log on: " + std::to_string(sys.logon().code) + " " +
               to_utf8(sys.logon().message);
      return;
    }
    create_user(u"ACCESS_U", u"pw_u");
    ready = true;
  });
  *why = reason;
  return ready;
}

int query_int(DB_ConnectionRecord *conn, const std::u16string &sql) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  // -1 stands for a failed query and for a NULL in the column, so a genuine -1 can't be told
  // apart.
  int value = -1;
  sb2 ind = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // Each step runs only while the status is 0, so every path reaches db_sda_free. The value is
  // fetched into a local variable and outlives the statement.
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &value, sizeof(value), SQLT_INT, &ind, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  db_sda_free(&sda);
  if (rc != 0 || ind == -1) return -1;
  return value;
}

}  // namespace accesstest

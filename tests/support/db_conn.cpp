// The library tests' database fixture (see db_conn.h).
#include "db_conn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "db_access.h"
#include "qel_convert.h"
#include "qel_test_db.h"

namespace dbtest {

std::string utf8(const std::u16string &s) {
  // One UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for its two
  // units), and one byte more holds the terminator, which the resize below cuts off again.
  std::string out(s.size() * 3 + 1, '\0');
  LONG n = SES_ACharsFromWChars(out.data(), s.c_str(), -1);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

std::u16string sys_password() {
  std::string s = qeltest::sys_password();
  // Widens byte by byte, which is right only for an ASCII password.
  return std::u16string(s.begin(), s.end());
}

std::u16string long_service_name() { return u"S" + std::u16string(158, u'L'); }

// Server roles belong to the whole cluster, not to one database, so the database name in front
// keeps apart the same user of two test binaries.
std::string server_role(const std::string &user) { return qeltest::database_name() + "." + user; }

Conn::Conn(const std::u16string &user, const std::u16string &credentials, bool threaded)
    : rec_(static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)))) {
  db_get_unicode_env(rec_);
  rec_->threaded = threaded ? 1 : 0;
  // A refused log-on does not throw: the result stays in logon_, and the caller has to ask ok().
  logon_ = db_connect(rec_, user.c_str(), credentials.c_str());
}

namespace {

std::u16string S_prepared_user() {
  std::string why;
  return prepare_database(&why) ? kUser : u"";
}

}  // namespace

// The argument is evaluated before the other constructor runs, so the service map and the user are
// prepared before db_connect.
Conn::Conn() : Conn(S_prepared_user(), kUserPassword) {}

Conn::~Conn() {
  // The pool and the session are released through the record, so its memory goes last.
  db_free_SQLstring_pool(rec_);
  db_disconnect(rec_);
  free(rec_);
}

std::string Conn::why() const {
  return "log-on failed: " + std::to_string(logon_.code) + " " + utf8(logon_.message);
}

int exec(DB_ConnectionRecord *conn, const std::u16string &sql, int mode) {
  // A failure is recorded without ending the test; the caller still gets the status and goes on.
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, mode);
  if (rc != 0)
    ADD_FAILURE() << utf8(sql) << " -> " << rc << " ORA-" << conn->xerr.dbms_error << " "
                  << utf8(conn->xerr.message);
  return rc;
}

void create_user(const std::u16string &name, const std::u16string &password,
                 const std::u16string &privileges) {
  Conn sys(u"SYS", sys_password());
  ASSERT_TRUE(sys.ok()) << "SYS " << sys.why();
  exec(sys.get(), u"CREATE USER " + name + u" IDENTIFIED BY " + password);
  exec(sys.get(), u"GRANT " + privileges + u" TO " + name);
}

bool prepare_database(std::string *why) {
  static std::once_flag once;
  static bool ready = false;
  static std::string reason;
  std::call_once(once, [] {
    if (!qeltest::write_service_map({"DEFAULT", "CONN", "SVC", "B", utf8(long_service_name())},
                                    &reason))
      return;
    // Logs on with explicit credentials: the default Conn() would call prepare_database again
    // inside this call_once and deadlock.
    Conn sys(u"SYS", sys_password());
    if (!sys.ok()) {
      reason = "SYS cannot log on: " + sys.why();
      return;
    }
    // A database cloned from a base has the base's users already.
    if (query_int(sys.get(), u"SELECT COUNT(*) FROM dba_users WHERE username = '" +
                                 std::u16string(kUser) + u"'") == 0)
      create_user(kUser, kUserPassword);
    ready = true;
  });
  *why = reason;
  return ready;
}

namespace {

// Prepares, defines column 1 into value and fetches the first row; the
// host status, and whether the value was NULL in *null.
int S_query(DB_ConnectionRecord *conn, const std::u16string &sql, void *value, sb4 size, ub2 type,
            bool *null) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sb2 ind = 0;
  // Each step runs only if the one before returned 0, while the free below runs either way.
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, value, size, type, &ind, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  db_sda_free(&sda);
  *null = ind == -1;
  return rc;
}

}  // namespace

int query_int(DB_ConnectionRecord *conn, const std::u16string &sql) {
  int value = -1;
  bool null = false;
  int rc = S_query(conn, sql, &value, sizeof value, SQLT_INT, &null);
  // The condition groups as (rc != 0 || null), so a stored -1 looks the same as a failure.
  return rc != 0 || null ? -1 : value;
}

std::u16string query_text(DB_ConnectionRecord *conn, const std::u16string &sql) {
  // Room for 255 units and the terminator; the size passed on is in bytes.
  SE_WCHAR value[256] = {};
  bool null = false;
  int rc = S_query(conn, sql, value, sizeof value, SQLT_STR, &null);
  return rc != 0 || null ? u"<error>" : std::u16string(value);
}

}  // namespace dbtest

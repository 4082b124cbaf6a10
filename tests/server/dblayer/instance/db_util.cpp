// The proxytrans tests' users, grants and helpers (see db_util.h).
#include "db_util.h"

#include <gtest/gtest.h>

#include <mutex>

namespace proxytest {

using accesstest::Conn;
using accesstest::exec;

namespace {

void make_users() {
  for (const char16_t *u : {u"PT_MID", u"PT_CLI", u"PT_AUTH", u"PT_OTHER"})
    accesstest::create_user(u, kPassword);
  Conn sys(u"SYS", accesstest::sys_password());
  ASSERT_TRUE(sys.ok());
  for (const char16_t *sql : {u"ALTER USER pt_cli GRANT CONNECT THROUGH pt_mid",
                              u"ALTER USER pt_auth GRANT CONNECT THROUGH pt_mid AUTHENTICATION REQUIRED",
                              u"CREATE ROLE pt_r1", u"CREATE ROLE pt_r2", u"GRANT pt_r1, pt_r2 TO pt_cli"})
    exec(sys.get(), sql);
  Conn cli(u"PT_CLI", kPassword);
  ASSERT_TRUE(cli.ok());
  exec(cli.get(), u"CREATE TABLE T (N NUMBER)");
}

}  // namespace

bool prepare(std::string *why) {
  static std::once_flag once;
  static bool ready = false;
  if (!accesstest::prepare_database(why)) return false;
  std::call_once(once, [] {
    make_users();
    ready = !::testing::Test::HasFailure();
  });
  if (!ready) *why = "the proxytrans users could not be made";
  return ready;
}

std::u16string query_text(DB_ConnectionRecord *conn, const std::u16string &sql) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  SE_WCHAR value[128] = {};
  sb2 ind = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, value, sizeof value, SQLT_STR, &ind, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  db_sda_free(&sda);
  return rc == 0 && ind != -1 ? std::u16string(value) : u"<error>";
}

int committed_rows() {
  Conn sys(u"SYS", accesstest::sys_password());
  return accesstest::query_int(sys.get(), u"SELECT COUNT(*) FROM PT_CLI.T");
}

}  // namespace proxytest

// The proxytrans tests' users, grants and helpers (see db_util.h).
#include "db_util.h"

#include <gtest/gtest.h>

#include <mutex>

namespace proxytest {

using dbtest::Conn;
using dbtest::exec;

namespace {

// A failed ASSERT only returns from this function; prepare() learns of it through HasFailure().
void make_users() {
  for (const char16_t *u : {u"PT_MID", u"PT_CLI", u"PT_AUTH", u"PT_OTHER"})
    dbtest::create_user(u, kPassword);
  Conn sys(u"SYS", dbtest::sys_password());
  ASSERT_TRUE(sys.ok());
  for (const char16_t *sql :
       {u"ALTER USER pt_cli GRANT CONNECT THROUGH pt_mid",
        u"ALTER USER pt_auth GRANT CONNECT THROUGH pt_mid AUTHENTICATION REQUIRED",
        u"CREATE ROLE pt_r1", u"CREATE ROLE pt_r2", u"GRANT pt_r1, pt_r2 TO pt_cli"})
    exec(sys.get(), sql);
  // T is created over PT_CLI's own connection so that it belongs to PT_CLI's schema.
  Conn cli(u"PT_CLI", kPassword);
  ASSERT_TRUE(cli.ok());
  exec(cli.get(), u"CREATE TABLE T (N NUMBER)");
}

}  // namespace

bool prepare(std::string *why) {
  static std::once_flag once;
  static bool ready = false;
  // Checked before call_once, so an unavailable database does not use up the single attempt at
  // making the users.
  if (!dbtest::prepare_database(why)) return false;
  std::call_once(once, [] {
    make_users();
    // A failed attempt is not repeated: ready stays false and every later call gives the reason
    // below.
    ready = !::testing::Test::HasFailure();
  });
  if (!ready) *why = "the proxytrans users could not be made";
  return ready;
}

int committed_rows() {
  Conn sys(u"SYS", dbtest::sys_password());
  return dbtest::query_int(sys.get(), u"SELECT COUNT(*) FROM PT_CLI.T");
}

}  // namespace proxytest

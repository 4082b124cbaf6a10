// Set-up shared by the objects tests (see objects_db.h).
#include <gtest/gtest.h>

#include <mutex>

#include "objects_db.h"

namespace objectstest {

// Prepares the database or skips the test with the reason, creates OBJ_U and its type privilege
// once per process, then opens a new connection as OBJ_U for the test.
void ObjectsTest::SetUp() {
  std::string why;
  if (!dbtest::prepare_database(&why)) GTEST_SKIP() << why;
  static std::once_flag once;
  std::call_once(once, [] {
    dbtest::create_user(u"OBJ_U", u"pw_o");
    dbtest::Conn sys(u"SYS", dbtest::sys_password());
    dbtest::exec(sys.get(), u"GRANT CREATE TYPE TO OBJ_U");
  });
  conn_ = std::make_unique<dbtest::Conn>(u"OBJ_U", u"pw_o");
  ASSERT_TRUE(conn_->ok()) << conn_->logon().code;
}

}  // namespace objectstest

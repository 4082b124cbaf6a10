// Which schema an open takes as its repository, against the real server:
// a user instance without LAYERS (-434 before the main repository exists,
// -416 after), the main instance on an empty database, the host's
// own-schema request, and the administrator's open and password check.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db_access.h"
#include "db_instance_fixture.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare_database(&why)) GTEST_SKIP() << why;
  }
};

struct Choice {
  const char *name;
  const char16_t *instance;
  const char16_t *user;
  int status;
  const char16_t *owner;  // schema owner after the open
  int repository_present;
  int system_tables_present;
};

// The repository of the main instance, made by whichever test needs it
// first and kept for the tests after it.
bool g_main_made = false;

void ensure_main_repository() {
  if (g_main_made) return;
  create_user(u"QEL");
  create_repository(u"QEL");
  g_main_made = true;
}

// The database as it was before the main repository was made: its owner
// goes with all it owns. A closed session leaves the server a little after
// its client, and a connected user cannot be dropped (ORA-01940): that
// answer is tried again for a short while.
void drop_main_repository() {
  if (!g_main_made) return;
  DB_ConnectionRecord *sys = sys_connection();
  ASSERT_NE(sys, nullptr);
  for (int attempt = 0;; attempt++) {
    if (db_execute_ddlsql(sys, u"DROP USER QEL CASCADE", 1, DB_EXEC_COMMIT) == 0) break;
    ASSERT_TRUE(sys->xerr.dbms_error == 1940 && attempt < 100) << utf8(sys->xerr.message);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  g_main_made = false;
}

void check(const Choice &c, const DB_HostBlock *host = nullptr) {
  SCOPED_TRACE(c.name);
  DB_ConnectionRecord *conn = nullptr;
  int rc = DB_instance_open(nullptr, c.instance, u"qel", c.user, password_of(c.user).c_str(), host,
                            0, &conn, nullptr);
  EXPECT_EQ(rc, c.status) << utf8(conn->xerr.message);
  if (rc != 0) {
    EXPECT_EQ(DB_instance_get_xerr(conn).status, c.status);
  }
  EXPECT_EQ(utf8(conn->schema_owner), utf8(c.owner));
  EXPECT_EQ(conn->repository_present, c.repository_present);
  EXPECT_EQ(conn->system_tables_present, c.system_tables_present);
  if (rc == 0 && !c.repository_present) {
    EXPECT_EQ(conn->release_number, -1);
  }
  DB_instance_close(conn);
}

// One test, in order: the main repository is created half way (taken
// away first when a test before made it).
TEST_F(Schema, ChoiceBeforeAndAfterTheMainRepositoryExists) {
  ASSERT_NO_FATAL_FAILURE(drop_main_repository());
  const Choice before[] = {
      {"user_instance_no_repository", kPlainUser, kPlainUser, -434, u"INST_U", 1, 1},
      {"main_instance_empty_database", u"QEL", kPlainUser, 0, u"INST_U", 0, 0},
      {"own_repository", kRepoUser, kRepoUser, 0, u"INST_R", 1, 1},
  };
  for (const Choice &c : before) check(c);

  ensure_main_repository();
  const Choice after[] = {
      {"user_instance_main_repository", kPlainUser, kPlainUser, -416, u"INST_U", 1, 1},
      {"main_instance", u"QEL", u"QEL", 0, u"QEL", 1, 1},
      {"main_instance_other_user", u"qel", kPlainUser, 0, u"QEL", 1, 1},
  };
  for (const Choice &c : after) check(c);

  DB_HostBlock host{};
  host.own_schema_requested = 1;
  check({"own_schema_requested", u"QEL", kRepoUser, 0, u"INST_R", 0, 1}, &host);
  check({"own_schema_without_layers", u"QEL", kPlainUser, 0, u"INST_U", 0, 1}, &host);
}

TEST_F(Schema, AdministratorOpenAndPasswordCheck) {
  create_user(u"INST_A");
  DB_ConnectionRecord *conn = nullptr;
  ASSERT_EQ(DB_instance_open_as_dba(nullptr, kRepoUser, u"INST_A", password_of(u"INST_A").c_str(),
                                    nullptr, &conn, nullptr),
            0)
      << utf8(conn->xerr.message);
  EXPECT_EQ(conn->opened_as_dba, 1);
  EXPECT_EQ(utf8(conn->admin_user), "INST_A");
  EXPECT_EQ(utf8(conn->user_name), "INST_A");
  EXPECT_EQ(DB_instance_check_dba_password(conn, u"whatever"), 0);  // owner is not QEL
  DB_instance_close(conn);

  ensure_main_repository();
  conn = nullptr;
  ASSERT_EQ(DB_instance_open_as_dba(nullptr, u"QEL", u"", password_of(u"QEL").c_str(), nullptr,
                                    &conn, nullptr),
            0)
      << utf8(conn->xerr.message);
  const struct {
    const char16_t *password;
    int status;
  } cases[] = {{u"pw_qel", 0}, {u"PW_QEL", 0}, {u"pw_qe", -93}, {u"", -93}};
  for (const auto &c : cases) EXPECT_EQ(DB_instance_check_dba_password(conn, c.password), c.status);
  EXPECT_EQ(DB_instance_user_is_qel_admin(conn, u"qel"), 1);
  EXPECT_EQ(DB_instance_lock(conn), 0);
  DB_instance_close(conn);
}

}  // namespace
}  // namespace instancetest

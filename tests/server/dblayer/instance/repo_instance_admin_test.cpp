// Administration of an instance against the real server: terminating a
// connection needs the right and a connection of this instance, and the
// builtin packages storage migration uses must be granted.
#include <gtest/gtest.h>

#include "db_instance.h"
#include "db_setup.h"
#include "qel_env.h"
#include "qel_status.h"
#include "repo_fixture.h"
#include "setup_internal.h"

namespace repotest {
namespace {

class InstanceAdmin : public MasterSchemaTest {};

TEST_F(InstanceAdmin, TerminatingAConnectionNeedsTheRightAndTheInstance) {
  auto user = open(u"R_INST", u"R_INST");
  exec(user->get(),
       u"CREATE TABLE process_information (qel_id INTEGER NOT NULL, parent_qel_id INTEGER, audsid "
       u"INTEGER)");
  exec(user->get(), u"INSERT INTO process_information VALUES (5, NULL, 0)");
  int32_t level = -1;
  ASSERT_EQ(DB_connection_user_has_terminate_priv(user->get(), u"R_INST", &level), 0);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(DB_connection_terminate_process(user->get(), 5, 0), SE_NO_PERMISSIONS);  // no DBA role

  instancetest::sys_exec(u"GRANT DBA TO R_INST");
  auto admin = open(u"R_INST", u"R_INST");
  ASSERT_EQ(DB_connection_user_has_terminate_priv(admin->get(), u"R_INST", &level), 0);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(DB_connection_terminate_process(admin->get(), 99, 0),
            -25);  // not a connection of this instance
  EXPECT_NE(utf8((*admin)->xerr.message).find("not a connection of instance R_INST"),
            std::string::npos);
  EXPECT_EQ(DB_connection_terminate_process(admin->get(), 5, 0), 0);
  (*admin)->release_number = 93001;
  EXPECT_EQ(DB_connection_terminate_process(admin->get(), 5, 0), SE_RELEASE_TOO_OLD);
  instancetest::sys_exec(u"REVOKE DBA FROM R_INST");
}

TEST_F(InstanceAdmin, MigrationNeedsTheBuiltinPackagesGrantedDirectly) {
  auto user = open(u"R_INST", u"R_INST");  // the owner: its administrator
  EXPECT_EQ(db_check_migration_privileges(user->get()), 0) << utf8((*user)->xerr.message);
  auto plain = open(u"R_INST",
                    instancetest::kPlainUser);  // not the administrator: the packages are readable
  EXPECT_EQ(db_check_migration_privileges(plain->get()), 0) << utf8((*plain)->xerr.message);
  // Without CREATE PROCEDURE the administrator's test procedure cannot be made.
  instancetest::sys_exec(u"REVOKE CREATE PROCEDURE FROM R_INST");
  auto limited = open(u"R_INST", u"R_INST");
  EXPECT_EQ(db_check_migration_privileges(limited->get()), SE_NO_PERMISSIONS);
  instancetest::sys_exec(u"GRANT CREATE PROCEDURE TO R_INST");
}

}  // namespace
}  // namespace repotest

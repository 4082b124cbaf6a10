// Deleting a user-schema instance against the real server: an installed
// repository refuses while a user table is registered, a connection is live
// or another instance registers a table of the owner (its status put back),
// and is otherwise taken away whole: tables,
// sequences, packages, the number collection type and its INSTANCES row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "db_instance.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "qel_env.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// Runs DB_instance_delete_project_instance against a repository newly installed in the R_DELETED
// schema, first under three blocking conditions and then with none. SetUp moves the rows of
// qel.instances to a side table, installs the release and opens the connection the test works on;
// TearDown closes it and puts the rows back. The refusal rounds share that one installation, so
// each condition must be fully undone before the next round and before the final deletion.
class InstanceDelete : public MasterSchemaTest {
 protected:
  void SetUp() override {
    MasterSchemaTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked again
    // here.
    if (IsSkipped()) return;
    ASSERT_EQ(SES_putenv("QELHOME=" QEL_HOME_DIR), 0);
    // The instances other tests registered (without the shared-state
    // packages) are set aside: the start-up purge visits every instance.
    ASSERT_EQ(instancetest::sys_exec(u"CREATE TABLE qel.instances_aside AS SELECT * FROM "
                                     u"qel.instances"),
              0);
    // Set only once the copy exists: TearDown also runs after a fatal failure in SetUp and must
    // not empty qel.instances without rows to restore.
    set_aside_ = true;
    ASSERT_EQ(instancetest::sys_exec(u"DELETE FROM qel.instances"), 0);
    make_user(kOwner);
    {
      instancetest::Instance bare(kOwner, kOwner, instancetest::password_of(kOwner));
      // Before the install the schema holds no repository, so SE_SCHEMA_NOT_REPOSITORY is accepted
      // here; the handle is still used for the install.
      ASSERT_TRUE(bare.status() == 0 || bare.status() == SE_SCHEMA_NOT_REPOSITORY) << bare.status();
      SE_WCHAR *error = nullptr;
      int rc = ADM_install_release(bare.get(), u"", kOwner, 1, nullptr, nullptr, &error);
      // Copied and freed before the assertion, which returns from SetUp on failure.
      std::string why = error ? utf8(error) : "";
      free(error);
      ASSERT_EQ(rc, 0) << why;
    }
    user_ = open(kOwner, kOwner);
  }
  void TearDown() override {
    user_.reset();
    SES_putenv("QELHOME");
    if (!set_aside_) return;
    // Clears whatever the test left, such as the R_DELETED row after a failed run, so that only
    // the rows set aside come back.
    instancetest::sys_exec(u"DELETE FROM qel.instances");
    instancetest::sys_exec(u"INSERT INTO qel.instances SELECT * FROM qel.instances_aside");
    instancetest::sys_exec(u"DROP TABLE qel.instances_aside");
  }
  DB_ConnectionRecord *conn() { return user_->get(); }
  std::string q(const std::u16string &sql) { return query(conn(), sql); }
  static constexpr const char16_t *kOwner = u"R_DELETED";
  std::unique_ptr<instancetest::Instance> user_;
  bool set_aside_ = false;
};

TEST_F(InstanceDelete, RefusedWhileInUseThenTakenAwayWhole) {
  int32_t status = 0;
  int32_t live = 0;
  // Declared outside the table, like live, because a make lambda sets it and the matching undo
  // reads it later.
  bool made_pinfo = false;
  struct Refusal {
    const char *what;
    std::function<int()> make, undo;
    int expected;
  } refusals[] = {
      {"a registered user table",
       [&] {
         return exec(conn(),
                     u"INSERT INTO table_registry (registration_id, table_name, owner, "
                     u"object_flags, registration_date) VALUES (901, 'ROADS', 'R_DELETED', 0, 0)");
       },
       [&] { return exec(conn(), u"DELETE FROM table_registry WHERE registration_id = 901"); },
       -449},
      {"a live connection",
       [&] {
         live = DBS_qel_id_get(conn());
         return DBS_pinfo_add(conn(), live, 1, 1, u"Linux", u"node", 0);
       },
       [&] { return DBS_pinfo_delete_for_pid(conn(), live); }, -463},
      {"a table of the owner in the main instance's registry",
       [&] {
         // The main instance as installed: its connections table beside it.
         repotest::BareSchema qel(u"QEL");
         int rc = DBS_process_information_create(qel.get(), nullptr);
         // An existing connections table is fine; made_pinfo records whether this round created
         // it, so undo drops only its own.
         if (rc != 0 && rc != SE_OBJECT_EXISTS) return rc;
         made_pinfo = rc == 0;
         rc = instancetest::sys_exec(
             u"INSERT INTO qel.instances (instance_id, instance_name, creation_date, status) "
             u"VALUES (0, 'QEL', SYSDATE, 1)");
         if (rc == 0)
           rc = instancetest::sys_exec(
               u"INSERT INTO qel.table_registry (registration_id, table_name, owner, "
               u"object_flags, registration_date) VALUES (902, 'ROADS', 'R_DELETED', 0, 0)");
         return rc;
       },
       [&] {
         int rc =
             instancetest::sys_exec(u"DELETE FROM qel.table_registry WHERE registration_id = 902");
         if (rc == 0)
           rc = instancetest::sys_exec(u"DELETE FROM qel.instances WHERE instance_id = 0");
         if (rc == 0 && made_pinfo)
           rc = instancetest::sys_exec(u"DROP TABLE qel.process_information");
         return rc;
       },
       -462},
  };
  // A failed make or undo ends the test, since leftovers would change later results, while a wrong
  // return code is only noted so that undo still runs.
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(r.make(), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(DB_instance_delete_project_instance(conn()), r.expected);
    ASSERT_EQ(r.undo(), 0);
    ASSERT_EQ(DB_instance_get_status(conn(), &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(q(u"SELECT count(*) FROM qel.instances WHERE instance_name = 'R_DELETED'"), "1");
  }

  // A plain table missing from table_registry neither blocks the deletion nor may be dropped by
  // it.
  ASSERT_EQ(exec(conn(), u"CREATE TABLE keep_me (id INTEGER)"), 0);
  ASSERT_EQ(DB_instance_delete_project_instance(conn()), 0) << utf8(conn()->xerr.message);
  // Comparing the full list makes any leftover repository table fail; the unquoted name is stored
  // in upper case.
  EXPECT_EQ(query_list(conn(), u"SELECT table_name FROM user_tables ORDER BY 1"), "KEEP_ME");
  EXPECT_EQ(q(u"SELECT count(*) FROM user_sequences"), "0");
  EXPECT_EQ(q(u"SELECT count(*) FROM user_objects WHERE object_type IN ('PACKAGE', 'TYPE')"), "0");
  EXPECT_EQ(q(u"SELECT count(*) FROM qel.instances WHERE instance_name = 'R_DELETED'"), "0");
}

}  // namespace
}  // namespace repotest

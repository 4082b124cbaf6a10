// The setup driver against the server: an install through its own
// connection, the operation settled by the stored release, and the checks
// that stop it (live server processes, an operation without a release
// table); operations it leaves to other entry points open nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db_instance_fixture.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "log_capture.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_status.h"
#include "setup_fixture.h"
#include "test_schema_drop.h"

namespace setuptest {
namespace {

using repotest::query;
using repotest::utf8;

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!repotest::prepare(&why)) GTEST_SKIP() << why;
    repotest::make_master_schema();
    owner_ = test_owner("D_");
    repotest::make_user(owner_);
    repotest::drop_after_test(owner_);
    password_ = instancetest::password_of(owner_);
    std::string home = QEL_HOME_DIR;
    home_.assign(home.begin(), home.end());
  }
  int setup(int32_t operation, SE_WCHAR **error, const char *dbms = "oracle") {
    return DB_korvex_setup(u"", nullptr, dbms, u"qel", owner_.c_str(), owner_.c_str(),
                           password_.c_str(), home_.c_str(), operation, nullptr, error);
  }
  std::string schema_query(const std::u16string &sql) {
    repotest::BareSchema schema(owner_);
    return query(schema.get(), sql);
  }
  std::u16string owner_, password_, home_;
  KeepWorkingDirectory cwd_;
};

TEST_F(Driver, InstallThenInstallAgainRunsAsUpgrade) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(setup(SETUP_UPGRADE, &error), 0) << (error ? utf8(error) : "");  // no release: installs
  EXPECT_EQ(schema_query(u"SELECT release FROM version"), "102001");
  EXPECT_EQ(
      schema_query(u"SELECT count(*) FROM qel.instances WHERE instance_name = '" + owner_ + u"'"),
      "1");
  // A release: the in-place upgrade, which asks for more privileges.
  EXPECT_EQ(setup(SETUP_INSTALL, &error), SE_NO_PERMISSIONS);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(utf8(error).find("the upgrade:\n\nGRANT CREATE ANY VIEW,"), std::string::npos);
  instancetest::sys_exec(
      u"GRANT CREATE ANY VIEW, CREATE ANY TRIGGER, CREATE ANY INDEX, SELECT ANY TABLE, "
      u"DROP ANY VIEW, DROP ANY INDEX, ALTER ANY INDEX TO " +
      owner_);
  ASSERT_EQ(setup(SETUP_INSTALL, &error), 0) << (error ? utf8(error) : "");
  EXPECT_EQ(schema_query(u"SELECT count(*) FROM version"), "1");
  EXPECT_EQ(Upgrade_release, 0);  // already at this library's release
  Upgrade_release = 1;

  // The instance opens as its owner and reports the release.
  instancetest::Instance opened(owner_, owner_, password_);
  ASSERT_EQ(opened.status(), 0) << utf8(opened->xerr.message);
  EXPECT_EQ(opened->release_number, 102001);
  free(error);
}

// Rows of dead connections are purged before the live ones are counted;
// a second live server process stops the driver.
TEST_F(Driver, TwoLiveServerProcessesStopIt) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(setup(SETUP_INSTALL, &error), 0) << (error ? utf8(error) : "");
  auto server = [&] {
    auto c = std::make_unique<instancetest::Instance>(owner_, owner_, password_);
    EXPECT_EQ(c->status(), 0);
    int32_t id = DBS_qel_id_get(c->get());
    EXPECT_GT(id, 0);
    EXPECT_EQ(DBS_pinfo_add(c->get(), id, 100 + id, 1, u"Linux", u"node", 0), 0)
        << utf8((*c)->xerr.message);
    return c;
  };
  auto first = server();
  server().reset();  // its session ends; its row stays behind, dead
  EXPECT_EQ(schema_query(u"SELECT count(*) FROM process_information"), "2");
  // One live process passes the check; the upgrade then asks for grants.
  EXPECT_EQ(setup(SETUP_INSTALL, &error), SE_NO_PERMISSIONS);
  EXPECT_EQ(schema_query(u"SELECT count(*) FROM process_information"), "1");
  free(error);
  error = nullptr;
  auto second = server();
  EXPECT_EQ(setup(SETUP_INSTALL, &error), SE_SERVER_PROCESSES_RUNNING);
  EXPECT_EQ(error, nullptr);
}

// A logon without a user name whose database user is not the repository
// administrator (a DBA logged on AS SYSDBA acts as SYS) is refused before
// anything is checked or changed, and the caller is told why.
TEST_F(Driver, LogonWithoutUserNameMustBeTheAdministrator) {
  instancetest::sys_exec(u"GRANT SYSDBA TO " + owner_);
  dbtest::LogCapture log;
  SE_WCHAR *error = nullptr;
  int rc = DB_korvex_setup(u"", nullptr, "oracle", u"qel", owner_.c_str(), u"",
                           (password_ + u" as sysdba").c_str(), home_.c_str(), SETUP_INSTALL,
                           nullptr, &error);
  instancetest::sys_exec(u"REVOKE SYSDBA FROM " + owner_);
  EXPECT_EQ(rc, SE_INVALID_USER);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(utf8(error), "User must be qel admin.\n");
  EXPECT_TRUE(log.contains("User must be qel admin."));
  free(error);
  EXPECT_EQ(schema_query(u"SELECT count(*) FROM user_tables WHERE table_name = 'VERSION'"), "0")
      << "nothing installed";
  // The administrator's own logon without a user name passes the check.
  error = nullptr;
  rc = DB_korvex_setup(u"", nullptr, "oracle", u"qel", owner_.c_str(), u"", password_.c_str(),
                       home_.c_str(), SETUP_INSTALL, nullptr, &error);
  EXPECT_EQ(rc, 0) << (error ? utf8(error) : "");
  free(error);
}

// The notice that the stored release is already acceptable: logged for
// releases from 93001 to 109999 (the upgrade still runs); above 102000 the
// release row is then only rewritten when its description differs.
TEST_F(Driver, AcceptableReleaseNotice) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(setup(SETUP_INSTALL, &error), 0) << (error ? utf8(error) : "");
  instancetest::sys_exec(
      u"GRANT CREATE ANY VIEW, CREATE ANY TRIGGER, CREATE ANY INDEX, SELECT ANY TABLE, "
      u"DROP ANY VIEW, DROP ANY INDEX, ALTER ANY INDEX TO " +
      owner_);
  struct Case {
    int32_t release, major, minor, bugfix;
    bool notice;
    int upgrade_release;  // Upgrade_release after the call
  } const cases[] = {
      {93000, 9, 2, 9, false, 1},  {93001, 9, 3, 1, true, 1},   {102000, 10, 2, 0, true, 1},
      {102001, 10, 2, 1, true, 0}, {109999, 10, 9, 9, true, 0}, {110000, 11, 0, 0, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.release);
    {
      repotest::BareSchema schema(owner_);
      std::string sql = "UPDATE version SET release = " + std::to_string(c.release) +
                        ", major = " + std::to_string(c.major) +
                        ", minor = " + std::to_string(c.minor) +
                        ", bugfix = " + std::to_string(c.bugfix);
      repotest::exec(schema.get(), std::u16string(sql.begin(), sql.end()));
    }
    dbtest::LogCapture log;
    Upgrade_release = 1;
    int rc = setup(SETUP_UPGRADE, &error);
    EXPECT_EQ(log.contains("Korvex is already at an acceptable release:"), c.notice);
    std::string numbers = "\t" + std::to_string(c.major) + "." + std::to_string(c.minor) + "." +
                          std::to_string(c.bugfix) + " ";
    EXPECT_EQ(log.contains(numbers), c.notice) << numbers;
    EXPECT_EQ(Upgrade_release, c.upgrade_release);
    EXPECT_EQ(rc, 0) << (error ? utf8(error) : "");
    free(error);
    error = nullptr;
  }
  Upgrade_release = 1;
}

TEST_F(Driver, OperationsWithoutWork) {
  SE_WCHAR *error = nullptr;
  // ST_Geometry operations open nothing for this database kind: even a
  // wrong password does not matter.
  password_ = u"wrong";
  EXPECT_EQ(setup(SETUP_ST_GEOMETRY_INSTALL, &error), 0);
  EXPECT_EQ(setup(SETUP_ST_GEOMETRY_UPGRADE, &error, "oracle11g"), 0);
  EXPECT_EQ(error, nullptr);
  password_ = instancetest::password_of(owner_);
  // Another operation code needs a release table.
  EXPECT_EQ(setup(2, &error), SE_SETUP_PROBE_FAILED);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(utf8(error), "version : Error (-88)\n");
  free(error);
}

TEST_F(Driver, WrongPasswordAndMissingHome) {
  SE_WCHAR *error = nullptr;
  password_ = u"not_the_password";
  int rc = setup(SETUP_INSTALL, &error);
  EXPECT_TRUE(rc == SE_INVALID_USER || rc == SE_INVALID_DBA_PASSWORD) << rc;
  password_ = instancetest::password_of(owner_);
  home_ = u"/nonexistent/qelhome";
  EXPECT_EQ(setup(SETUP_INSTALL, &error), SE_HOME_NOEXIST);
  free(error);
}

// The administration tools: a repository's release beside the library's,
// and the removal of the instance, each through a connection of its own.
TEST_F(Driver, ReleaseReportAndInstanceRemoval) {
  SE_ReleaseRecord library{}, stored{};
  auto get_release = [&](SE_ReleaseRecord *lib, SE_ReleaseRecord *sto) {
    return DB_server_get_release(u"", "oracle", nullptr, u"qel", owner_.c_str(), owner_.c_str(),
                                 password_.c_str(), home_.c_str(), nullptr, lib, sto);
  };
  auto remove = [&](const char *dbms) {
    return DB_project_instance_delete(u"", dbms, nullptr, u"qel", owner_.c_str(), owner_.c_str(),
                                      password_.c_str(), home_.c_str(), nullptr);
  };
  home_ = u"/nonexistent/qelhome";  // a null record is refused before the environment
  EXPECT_EQ(get_release(nullptr, &stored), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(get_release(&library, &stored), SE_HOME_NOEXIST);
  EXPECT_EQ(remove("oracle"), SE_HOME_NOEXIST);
  std::string home = QEL_HOME_DIR;
  home_.assign(home.begin(), home.end());

  SE_WCHAR *error = nullptr;
  ASSERT_EQ(setup(SETUP_INSTALL, &error), 0) << (error ? utf8(error) : "");
  library.bugfix = 7;
  ASSERT_EQ(get_release(&library, &stored), 0);
  EXPECT_EQ(stored.release, 102001);
  EXPECT_EQ(library.major, 10);
  EXPECT_EQ(library.minor, 2);
  EXPECT_EQ(library.bugfix, 0);  // cleared before it is filled
  EXPECT_EQ(library.release, 102001);
  EXPECT_NE(library.description[0], 0);

  // Work of other database kinds does nothing.
  EXPECT_EQ(DB_GCDRULE_ChangeOwner(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(DB_FixROZProcedures(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

  password_ = u"wrong";
  int rc = remove("postgresql");  // opens as administrator: the open refuses
  EXPECT_TRUE(rc == SE_INVALID_USER || rc == SE_INVALID_DBA_PASSWORD) << rc;
  password_ = instancetest::password_of(owner_);
  EXPECT_EQ(
      schema_query(u"SELECT count(*) FROM qel.instances WHERE instance_name = '" + owner_ + u"'"),
      "1");
  ASSERT_EQ(remove("oracle"), 0);
  EXPECT_EQ(
      schema_query(u"SELECT count(*) FROM qel.instances WHERE instance_name = '" + owner_ + u"'"),
      "0");
  free(error);
}

}  // namespace
}  // namespace setuptest

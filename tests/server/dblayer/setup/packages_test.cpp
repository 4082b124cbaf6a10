// The package installer against the server: the script loader on files of
// a private QELHOME (line ends, placeholders, the closing "/", releases,
// missing files, recompiles), and the check and load of the repository's
// own packages from the source's QELHOME; roz_util asks for an upgrade
// until it is loaded at its release, the instance while a repository
// package or the ST_Geometry type family is missing or outdated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_setup.h"
#include "qel_env.h"
#include "qel_test_db.h"
#include "repo_fixture.h"
#include "setup_fixture.h"
#include "setup_internal.h"

namespace setuptest {
namespace {

class Packages : public SetupTest {};

std::string package_spec(const char *name, int release, const char *eol = "\n") {
  std::string e = eol;
  return "CREATE OR REPLACE PACKAGE " + std::string(name) + " AS" + e +
         "  C_package_release CONSTANT NUMBER := " + std::to_string(release) + ";" + e +
         "  FUNCTION package_release RETURN NUMBER;" + e + "END " + name + ";" + e + "/" + e;
}

std::string body(const char *name, const char *eol = "\n") {
  std::string e = eol;
  return "CREATE OR REPLACE PACKAGE BODY " + std::string(name) + " AS" + e +
         "  FUNCTION package_release RETURN NUMBER IS" + e + "  BEGIN" + e +
         "    RETURN C_package_release;" + e + "  END package_release;" + e + "END " + name + ";" +
         e;
}

DB_Package row(const char *name, uint16_t expected, uint16_t found = 0, int recompile = 0) {
  DB_Package p{};
  strncpy(p.name, name, sizeof p.name - 1);
  p.has_body = 1;
  p.grant_public = 1;
  p.expected_release = expected;
  p.found_release = found;
  p.recompile = recompile;
  return p;
}

TEST_F(Packages, ScriptLoader) {
  struct Case {
    const char *what;
    DB_Package unit;
    std::vector<std::pair<std::string, std::string>> files;
    int status;
    uint16_t release_after;  // as the database reports it afterwards
    const char *logged;      // "" for nothing particular
  } cases[] = {
      {"lf files",
       row("t_lf", 7),
       {{"t_lf.sps", package_spec("t_lf", 7)}, {"t_lf.spb", body("t_lf")}},
       0,
       7,
       ""},
      {"crlf files",
       row("t_crlf", 7),
       {{"t_crlf.sps", package_spec("t_crlf", 7, "\r\n")}, {"t_crlf.spb", body("t_crlf", "\r\n")}},
       0,
       7,
       ""},
      {"placeholders",
       row("t_amp", 3),
       {{"t_amp.sps",
         "CREATE OR REPLACE PACKAGE t_amp AS\n  C_package_release CONSTANT NUMBER := 3 + "
         "&1..qel_util.SE_SUCCESS;\n"
         "  C_kept CONSTANT VARCHAR2(8) := '&1';\n  FUNCTION package_release RETURN NUMBER;\nEND "
         "t_amp;\n/\n"},
        {"t_amp.spb", body("t_amp")}},
       0,
       3,
       ""},
      {"another release",
       row("t_wrong", 8),
       {{"t_wrong.sps", package_spec("t_wrong", 7)}, {"t_wrong.spb", body("t_wrong")}},
       -88,
       7,
       "WARNING!! Release 7 of package t_wrong found, release 8 expected."},
      {"missing body",
       row("t_nobody", 2),
       {{"t_nobody.sps", package_spec("t_nobody", 2)}},
       -79,
       0,
       "Unable to load package t_nobody, file "},
      {"badly formed",
       row("t_bad", 2),
       {{"t_bad.sps", "CREATE OR REPLACE PACKAGE t_bad AS garbage"}},
       -51,
       0,
       "Unable to load package t_bad, underlying DBMS error encountered."},
      {"current and not to recompile", row("t_current", 5, 5, 0), {}, 0, 0, ""},
  };
  for (auto &c : cases) {
    for (const auto &f : c.files) write_home_file("lib/" + f.first, f.second);
    int status = setup::S_packages_create(conn(), 1, &c.unit);
    EXPECT_EQ(status, c.status) << c.what << ": " << utf8(conn()->xerr.message);
    EXPECT_EQ(setup::S_package_get_release(conn(), c.unit.name), c.release_after) << c.what;
    if (*c.logged) {
      EXPECT_NE(log_text().find(c.logged), std::string::npos) << c.what << "\n" << log_text();
    }
  }
  // A loaded package is granted to PUBLIC, and a current one recompiles.
  EXPECT_EQ(
      query(conn(),
            u"SELECT count(*) FROM all_tab_privs WHERE table_name = 'T_LF' AND grantee = 'PUBLIC'"),
      "1");
  DB_Package again = row("t_lf", 7, 7, 1);
  EXPECT_EQ(setup::S_packages_create(conn(), 1, &again), 0) << utf8(conn()->xerr.message);
}

TEST_F(Packages, RepositoryPackagesCheckedAndLoaded) {
  repotest::make_master_schema();  // the master package, current, in QEL
  ASSERT_EQ(SES_putenv("QELHOME=" QEL_HOME_DIR), 0);
  EXPECT_EQ(DB_instance_stored_procedures_exists(conn(), 0), 0);
  conn()->setup_flags = 0;
  ASSERT_EQ(DB_instance_stored_procedures_exists(conn(), 1), 1);
  EXPECT_EQ(conn()->setup_flags, 0x22);  // outdated packages: the master package is recompiled too
  ASSERT_EQ(DB_instance_stored_procedures_create(conn(), nullptr), 0)
      << utf8(conn()->xerr.message) << log_text();
  EXPECT_EQ(conn()->setup_flags & 0x02, 0);
  int count = 0;
  DB_Package *rows = setup::package_list(0, &count);
  for (int i = 0; i < count; i++)
    EXPECT_EQ(setup::S_package_get_release(conn(), rows[i].name), rows[i].expected_release)
        << rows[i].name;
  // Every package current: the check has nothing to do.
  conn()->setup_flags = 0;
  EXPECT_EQ(DB_instance_stored_procedures_exists(conn(), 1), 0);
  EXPECT_EQ(conn()->setup_flags, 0);
  EXPECT_EQ(DB_instance_stored_procedures_create(conn(), nullptr), 0);

  // A repository made by the release before holds registry_util 1017: the
  // check finds it outdated and the load brings the current one.
  exec(conn(),
       u"CREATE OR REPLACE PACKAGE registry_util AS C_package_release CONSTANT NUMBER := 1017; "
       u"FUNCTION package_release RETURN NUMBER; END registry_util;");
  conn()->setup_flags = 0;
  EXPECT_EQ(DB_instance_stored_procedures_exists(conn(), 1), 1);
  ASSERT_EQ(DB_instance_stored_procedures_create(conn(), nullptr), 0)
      << utf8(conn()->xerr.message) << log_text();
  EXPECT_EQ(setup::S_package_get_release(conn(), "registry_util"), 1018);

  // Dropped with the instance's metadata; a package already gone is skipped.
  EXPECT_EQ(db_instance_drop_metadata_packages(conn(), 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_objects WHERE object_type = 'PACKAGE'"), "0");
  EXPECT_EQ(db_instance_drop_metadata_packages(conn(), 0), 0) << utf8(conn()->xerr.message);
}

// The check first tests the Oracle builtin packages the repository calls:
// one the administrator may not execute stops it before any package is
// read: the probe's block fails to compile (PLS-00201), which the check
// reports as the missing privilege.
TEST_F(Packages, BuiltinPackageWithoutExecuteStopsTheCheck) {
  ASSERT_EQ(SES_putenv("QELHOME=" QEL_HOME_DIR), 0);
  conn()->privileges_checked = 0;
  conn()->setup_flags = 0;
  qeltest::super_exec("REVOKE EXECUTE ON FUNCTION \"SYS\".\"DBMS_LOCK.MAXWAIT\"() FROM PUBLIC");
  int refused = DB_instance_stored_procedures_exists(conn(), 1);
  qeltest::super_exec("GRANT EXECUTE ON FUNCTION \"SYS\".\"DBMS_LOCK.MAXWAIT\"() TO PUBLIC");
  EXPECT_EQ(refused, -25);
  EXPECT_NE(log_text().find("No execute privilege for required Oracle builtin package DBMS_LOCK."),
            std::string::npos)
      << log_text();
  EXPECT_EQ(conn()->privileges_checked, 0);
  EXPECT_EQ(conn()->setup_flags, 0);                              // no package was looked at
  EXPECT_EQ(DB_instance_stored_procedures_exists(conn(), 1), 1);  // packages not loaded yet
  EXPECT_EQ(conn()->privileges_checked, 1);
}

TEST_F(Packages, RozUtilLoadedWhateverItsRelease) {
  ASSERT_EQ(SES_putenv("QELHOME=" QEL_HOME_DIR), 0);
  EXPECT_EQ(DB_roz_util_functions_exists(conn()), 1);
  ASSERT_EQ(DB_roz_util_functions_create(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_roz_util_functions_exists(conn()), 0);
  EXPECT_EQ(DB_roz_util_functions_create(conn()), 0);
}

}  // namespace
}  // namespace setuptest

namespace repotest {
namespace {

class RozUtilUpgrade : public RepositoryTest {};

TEST_F(RozUtilUpgrade, UpgradeableUntilLoaded) {
  ASSERT_EQ(SES_putenv("QELHOME=" QEL_HOME_DIR), 0);
  int32_t flag = -1;
  ASSERT_EQ(DB_connection_is_roz_util_upgradeable(conn(), &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(DB_roz_util_functions_create(conn()), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_connection_is_roz_util_upgradeable(conn(), &flag), 0);
  EXPECT_EQ(flag, 0);
  SES_putenv("QELHOME");
}

// The ST_Geometry family of the master schema is made for the test and
// removed again (other tests of this binary must not find it).
class InstanceUpgradeable : public RepositoryTest {
 protected:
  void TearDown() override {
    {
      BareSchema qel(u"QEL");
      DB_instance_st_geometry_remove(qel.get());
    }
    SES_putenv("QELHOME");
    RepositoryTest::TearDown();
  }
};

TEST_F(InstanceUpgradeable, UntilPackagesAndTypeFamilyAreCurrent) {
  ASSERT_EQ(SES_putenv("QELHOME=" QEL_HOME_DIR), 0);
  make_master_schema();
  int32_t flag = -1;
  ASSERT_EQ(DB_connection_is_instance_upgradeable(conn(), &flag), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(flag, 1) << "no ST_Geometry type";
  EXPECT_NE(conn()->setup_flags & 0x08, 0);

  instancetest::sys_exec(
      u"GRANT CREATE TRIGGER, CREATE SEQUENCE, CREATE VIEW, CREATE TYPE, CREATE LIBRARY, "
      u"CREATE PUBLIC SYNONYM, "
      u"DROP PUBLIC SYNONYM TO QEL");
  {
    BareSchema qel(u"QEL");
    ASSERT_EQ(db_stgeom_install(qel.get()), 0) << utf8(qel.get()->xerr.message);
  }
  conn()->setup_flags = 0;
  if (DB_instance_stored_procedures_exists(conn(), 1) == 1) {
    ASSERT_EQ(DB_instance_stored_procedures_create(conn(), nullptr), 0)
        << utf8(conn()->xerr.message);
  }
  conn()->setup_flags = 0;
  ASSERT_EQ(DB_connection_is_instance_upgradeable(conn(), &flag), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(conn()->setup_flags, 0);

  exec(conn(), u"DROP PACKAGE layers_util");
  ASSERT_EQ(DB_connection_is_instance_upgradeable(conn(), &flag), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(flag, 1) << "a repository package missing";
  EXPECT_EQ(conn()->setup_flags & 0x02, 0x02);
}

}  // namespace
}  // namespace repotest

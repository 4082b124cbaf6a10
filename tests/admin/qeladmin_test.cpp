// The administration command run as a program, command by command, against
// the real local server: each run's exit status and the first line it
// prints (on standard output, or on standard error for a refusal) are
// checked, then what the line promises. The repository goes through its
// life: not installed, refused for missing privileges, installed twice
// without the ST_Geometry family of QEL (a step to take, not damage), set
// back to an older release and upgraded twice, damaged three ways and
// mended, checked with a planted fault and repaired, deleted. The command
// line, the connection failures, the log options and the ST_Geometry
// commands have their own cases.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "db_conn.h"
#include "db_setup.h"
#include "repo_fixture.h"

namespace {

using repotest::utf8;

struct Outcome {
  int status = -1;
  std::string out, err;
  // The first line of standard output, or of standard error.
  std::string first() const { return S_line(out.empty() ? err : out); }
  std::string first_err() const { return S_line(err); }
  static std::string S_line(const std::string &text) { return text.substr(0, text.find('\n')); }
  int count(const std::string &needle) const {
    int n = 0;
    std::string all = out + err;
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) n++;
    return n;
  }
  bool says(const std::string &needle) const { return count(needle) > 0; }
};

std::string S_read(const std::string &path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file of this run's own folder: the runs of several clones on one
// machine share testing::TempDir(), and one run's redirections must not
// land in another's files.
std::string S_temp(const std::string &name) {
  static const struct Folder {
    std::string path;
    Folder() {
      std::string t = testing::TempDir() + "qeladmin_test_XXXXXX";
      path = (mkdtemp(t.data()) ? t : testing::TempDir()) + "/";
    }
    ~Folder() {
      std::error_code ignored;
      if (path != testing::TempDir() + "/") std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return folder.path + name;
}

// Runs qeladmin with args; the password in the environment when given, and
// further environment variables (an empty value removes one).
Outcome S_run(const std::string &args, const std::string *password,
              const std::map<std::string, std::string> &env = {}) {
  std::map<std::string, std::string> kept;
  for (const auto &[k, v] : env) {
    const char *old = getenv(k.c_str());
    kept[k] = old ? old : std::string("\x01");
    if (v.empty())
      unsetenv(k.c_str());
    else
      setenv(k.c_str(), v.c_str(), 1);
  }
  if (password)
    setenv("QEL_ADMIN_PASSWORD", password->c_str(), 1);
  else
    unsetenv("QEL_ADMIN_PASSWORD");
  std::string err_path = S_temp("qeladmin_stderr.txt");
  std::string cmd = std::string(QELADMIN_PATH) + " " + args + " </dev/null 2>" + err_path;
  Outcome r;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  r.err = S_read(err_path);
  unsetenv("QEL_ADMIN_PASSWORD");
  for (const auto &[k, v] : kept)
    if (v == "\x01")
      unsetenv(k.c_str());
    else
      setenv(k.c_str(), v.c_str(), 1);
  return r;
}

std::string S_describe(const std::string &args, const Outcome &r) {
  return "qeladmin " + args + " -> " + std::to_string(r.status) + "\n--- stdout\n" + r.out +
         "--- stderr\n" + r.err;
}

class Qeladmin : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!repotest::prepare(&why)) GTEST_SKIP() << why;
    repotest::make_master_schema();
  }
  // Runs the command for the owner under test; checks its exit status and
  // the first line of its standard output (empty for a refusal, whose first
  // line on standard error the caller checks).
  Outcome expect(const std::string &args, int status, const std::string &first) {
    std::string full = args + " -u " + owner_;
    Outcome r = S_run(full, &password_, env_);
    EXPECT_EQ(r.status, status) << S_describe(full, r);
    EXPECT_EQ(Outcome::S_line(r.out), first) << S_describe(full, r);
    EXPECT_EQ(r.count(password_), 0) << "the password is never shown";
    return r;
  }
  void owner(const std::u16string &name) {
    repotest::make_user(name);
    owner_ = utf8(name);
    wowner_ = name;
    password_ = utf8(instancetest::password_of(name));
  }
  // One statement in the owner's schema.
  void as_owner(const std::u16string &sql) {
    dbtest::Conn c(wowner_, instancetest::password_of(wowner_));
    ASSERT_TRUE(c.ok()) << c.why();
    ASSERT_EQ(repotest::exec(c.get(), sql), 0) << utf8(sql) << ": " << utf8(c->xerr.message);
  }
  std::string home() const { return QEL_HOME_DIR; }
  // What the ST_Geometry commands need of QEL.
  static void grant_qel() {
    instancetest::sys_exec(
        u"GRANT CREATE VIEW, CREATE SEQUENCE, CREATE TRIGGER, CREATE TYPE, "
        u"CREATE INDEXTYPE, CREATE LIBRARY, CREATE PUBLIC SYNONYM, DROP PUBLIC "
        u"SYNONYM, ADMINISTER DATABASE TRIGGER, CREATE OPERATOR, CREATE ANY "
        u"VIEW, CREATE ANY TRIGGER, CREATE ANY INDEX, SELECT ANY TABLE, DROP ANY "
        u"VIEW, DROP ANY INDEX, ALTER ANY INDEX TO QEL");
  }
  // The ST_Geometry family in the master schema, which holds a repository
  // in part, through the library's install of the family (the command
  // wants the repository of QEL whole, which StGeometry makes).
  void install_st_geometry() {
    grant_qel();
    setenv("QELHOME", QEL_HOME_DIR, 1);  // where the family's units are
    static const char *const kPackages[] = {"sref_util", nullptr};
    repotest::load_packages(u"QEL", kPackages);
    instancetest::Instance qel(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
    ASSERT_EQ(qel.status(), 0) << utf8(qel.get()->xerr.message);
    if (DB_instance_st_geometry_exists(qel.get(), 1) != 1) return;  // there already
    SE_WCHAR *message = nullptr;
    EXPECT_EQ(DB_instance_st_geometry_create(qel.get(), nullptr, &message), 0)
        << utf8(qel.get()->xerr.message) << " / " << (message ? utf8(message) : "");
    free(message);
  }

  // The master schema as a fresh database has it, without the ST_Geometry
  // family (a test before may have installed it): removed by the command.
  void remove_st_geometry() {
    const std::string args = "st-geometry remove --yes -u QEL";
    std::string password = utf8(instancetest::password_of(u"QEL"));
    Outcome r = S_run(args, &password, env_);
    ASSERT_EQ(r.status, 0) << S_describe(args, r);
  }

  std::string owner_, password_;
  std::u16string wowner_;
  std::map<std::string, std::string> env_{{"QELHOME", QEL_HOME_DIR}};
};

// The command line alone: help, version, refusals; nothing reaches the
// database.
TEST_F(Qeladmin, CommandLine) {
  const std::string pw = "s3cret";
  struct Case {
    const char *args;
    int status;
    const char *first;  // of stdout, else of stderr
    const char *also;   // more that must be said
  } cases[] = {
      {"--help", 0,
       "qeladmin installs, upgrades, checks and repairs the repository of a qeldb "
       "instance.",
       "QEL_ADMIN_PASSWORD"},
      {"-?", 0,
       "qeladmin installs, upgrades, checks and repairs the repository of a qeldb "
       "instance.",
       "5  the repository is older than this release"},
      {"--version", 0, "qeladmin (qeldb) 10.2.0", ""},
      {"", 2, "qeladmin: no command given", "Try \"qeladmin --help\" for more information."},
      {"remove", 2, "qeladmin: unknown command \"remove\"", "Try \"qeladmin --help\""},
      {"status --bogus", 2, "qeladmin: unknown option \"--bogus\"", "Try \"qeladmin --help\""},
      {"status -x", 2, "qeladmin: unknown option \"-x\"", "Try \"qeladmin --help\""},
      {"status -u", 2, "qeladmin: option \"-u\" needs a value", ""},
      {"status -H /tmp", 2, "qeladmin: option \"-H\" is not used by status", ""},
      {"check --home=/tmp", 2, "qeladmin: option \"--home\" is not used by check", ""},
      {"install -y", 2, "qeladmin: option \"-y\" is not used by install", ""},
      {"status -s svc", 2, "qeladmin: option \"-s\" is not used by status", ""},
      {"st-geometry", 2, "qeladmin: st-geometry needs one of install, upgrade or remove", ""},
      {"status extra", 2, "qeladmin: unexpected argument \"extra\"", ""},
      {"install -p s3cret", 2,
       "qeladmin: the password is not taken from the command line; set QEL_ADMIN_PASSWORD or "
       "answer the prompt",
       ""},
      {"install --password=s3cret", 2,
       "qeladmin: the password is not taken from the command line; set QEL_ADMIN_PASSWORD or "
       "answer the prompt",
       ""},
      // A home that cannot be read is named, before any password or
      // connection, with the next step.
      {"install -H /nonexistent/qelhome", 1,
       "qeladmin: the installation home /nonexistent/qelhome cannot be read: No such file or "
       "directory.",
       "Name the installation home with -H or QELHOME."},
      {"upgrade --home=/dev/null", 1,
       "qeladmin: the installation home /dev/null cannot be read: not a folder.",
       "Name the installation home with -H or QELHOME."},
      {"st-geometry remove -H missing_home", 1, "", "missing_home cannot be read"},
  };
  for (const Case &c : cases) {
    Outcome r = S_run(c.args, &pw);
    EXPECT_EQ(r.status, c.status) << S_describe(c.args, r);
    if (*c.first) {
      EXPECT_EQ(r.first(), c.first) << S_describe(c.args, r);
    }
    EXPECT_TRUE(r.says(c.also)) << c.also << "\n" << S_describe(c.args, r);
    EXPECT_FALSE(r.says("s3cret")) << S_describe(c.args, r);
    if (c.status == 0) {
      EXPECT_EQ(r.err, "") << "help and version go to standard output";
    }
  }
  // Without a password in the environment and no terminal to ask on.
  Outcome r = S_run("status", nullptr);
  EXPECT_EQ(r.status, 2) << S_describe("status", r);
  EXPECT_EQ(r.first_err(),
            "qeladmin: no password: set QEL_ADMIN_PASSWORD or run qeladmin on a "
            "terminal");
}

// Where the database cannot be reached, or refuses the log-on: exit 3 with
// where it was tried and what to look at.
TEST_F(Qeladmin, CannotConnect) {
  owner(u"A_CONN");
  Outcome r = expect("status -c NOWHERE", 3, "");
  EXPECT_EQ(r.first_err().rfind("qeladmin: cannot connect to the database \"NOWHERE\" (not named "
                                "in the service map ",
                                0),
            0u)
      << r.err;
  EXPECT_TRUE(r.says("ORA-12154: TNS:could not resolve the connect identifier specified"));
  EXPECT_TRUE(r.says("Is the connect identifier named in the service map?"));

  // A service map naming a server nobody runs.
  std::string map = S_temp("qeladmin_services.map");
  std::ofstream(map) << "DEFAULT = host=/nonexistent/socket port=1 dbname=qel\n";
  std::map<std::string, std::string> keep = env_;
  env_["QEL_OCI_SERVICES"] = map;
  r = expect("status", 3, "");
  EXPECT_EQ(r.first_err(),
            "qeladmin: cannot connect to the database \"DEFAULT\" (host=/nonexistent/"
            "socket port=1 dbname=qel, from " +
                map + "): Database error (-51).")
      << r.err;
  EXPECT_TRUE(r.says("ORA-12541: TNS:no listener")) << r.err;
  EXPECT_TRUE(r.says("Is the server running?")) << r.err;
  // A map no service map can be, read by the tool and by the client alike:
  // refused with the reason, never read into memory whole.
  std::string big = S_temp("qeladmin_big_services.map");
  {
    std::ofstream out(big);
    for (int i = 0; i < 110000; i++) out << "# comment\n";
    out << "DEFAULT = host=/nonexistent/socket port=1 dbname=qel\n";
  }
  const struct {
    std::string map, why;
  } refused[] = {{"/dev/zero", "has a line longer than 4096 bytes"},
                 {big, "is larger than 1048576 bytes"}};
  for (const auto &c : refused) {
    env_["QEL_OCI_SERVICES"] = c.map;
    r = expect("status", 3, "");
    EXPECT_EQ(r.first_err(),
              "qeladmin: cannot connect to the database \"DEFAULT\" (the service map " + c.map +
                  " " + c.why + "): Database error (-51).")
        << r.err;
    EXPECT_TRUE(r.says("ORA-12154")) << r.err;
  }
  env_ = keep;

  password_ = "Wr0ng_secret";
  r = expect("status", 3, "");
  EXPECT_EQ(r.first_err().rfind("qeladmin: the database \"DEFAULT\"", 0), 0u) << r.err;
  EXPECT_TRUE(r.says("refused the log-on of A_CONN")) << r.err;
  EXPECT_TRUE(r.says("ORA-01017")) << r.err;
}

// The repository's life, command by command.
TEST_F(Qeladmin, InstallUpgradeStatusCheckRepairUninstall) {
  owner(u"A_ADMIN");
  ASSERT_NO_FATAL_FAILURE(remove_st_geometry());
  const std::string lib = "10.2.0";

  // Not installed: status, upgrade and check say so with exit 4.
  Outcome r = expect("status", 4, "Repository of A_ADMIN: not installed");
  EXPECT_TRUE(r.says("Next step: qeladmin install")) << r.out;
  expect("upgrade", 4, "");
  expect("check", 4, "");

  // Installed, twice: the second run has nothing to do. The master schema
  // holds no ST_Geometry type yet: the repository is whole but for the
  // family of QEL, which is a step to take, not damage. The first run names
  // its home relative to the current folder, as an administrator in the
  // checkout would: the run reads it from there and says where it is.
  const std::string no_st =
      "The ST_Geometry type of QEL is not installed; run \"qeladmin st-geometry install -u "
      "QEL\".";
  const std::string parent = home().substr(0, home().rfind('/'));
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(parent.c_str()), 0) << parent;
  r = expect("install -H " + home().substr(parent.size() + 1), 0,
             "Installing the repository of A_ADMIN (release " + lib + ") from " + home() + "...");
  ASSERT_EQ(chdir(here), 0);
  EXPECT_TRUE(r.says("Installed the repository of A_ADMIN at release " + lib + ".")) << r.out;
  EXPECT_TRUE(r.says(no_st)) << r.out;
  EXPECT_EQ(r.err.find("L0"), std::string::npos) << "no log lines unless asked for:\n" << r.err;
  r = expect("install", 0,
             "The repository of A_ADMIN is already at release " + lib + "; nothing to do.");
  EXPECT_TRUE(r.says(no_st)) << r.out;
  expect("upgrade", 0,
         "The repository of A_ADMIN is already at release " + lib + "; nothing to do.");
  const std::string without_st =
      "Repository of A_ADMIN: outdated (release " + lib + "; ST_Geometry not installed)";
  r = expect("status", 5, without_st);
  EXPECT_TRUE(r.says("system tables:    present; the ST_Geometry type of QEL is not installed"))
      << r.out;
  EXPECT_TRUE(r.says("version_util")) << "each package by name:\n" << r.out;
  EXPECT_TRUE(r.says("Next step: qeladmin st-geometry install -u QEL")) << r.out;
  r = expect("check", 5, "Checking the repository of A_ADMIN (release " + lib + ")...");
  EXPECT_TRUE(r.says("version metadata: ok\n")) << r.out;
  EXPECT_TRUE(r.says("ST_Geometry: the type of QEL is not installed")) << r.out;
  EXPECT_TRUE(r.says("No problem found, but the ST_Geometry type of QEL is not installed"))
      << r.out;

  // Set back to an older release: outdated (5); install refuses, upgrade
  // wants its privileges (listed once, as the GRANT to type), then runs,
  // and a second upgrade has nothing to do.
  as_owner(u"UPDATE version SET minor = 1, release = 101001");
  r = expect("status", 5,
             "Repository of A_ADMIN: outdated (release 10.1.0; this library "
             "installs " +
                 lib + ")");
  EXPECT_TRUE(r.says("Next step: qeladmin upgrade")) << r.out;
  expect("install", 5, "");
  r = expect("upgrade", 1, "");
  EXPECT_EQ(r.first_err(),
            "qeladmin: upgrade needs system privileges that A_ADMIN lacks: "
            "Insufficient privileges (-25).");
  EXPECT_EQ(r.count("GRANT "), 1) << r.err;
  EXPECT_TRUE(
      r.says("GRANT SELECT ANY TABLE, CREATE ANY VIEW, DROP ANY VIEW, CREATE ANY "
             "TRIGGER, DROP ANY INDEX, ALTER ANY INDEX, CREATE ANY INDEX TO A_ADMIN;"))
      << r.err;
  instancetest::sys_exec(
      u"GRANT SELECT ANY TABLE, CREATE ANY VIEW, DROP ANY VIEW, CREATE ANY "
      u"TRIGGER, DROP ANY INDEX, ALTER ANY INDEX, CREATE ANY INDEX TO A_ADMIN");
  r = expect("upgrade", 0,
             "Upgrading the repository of A_ADMIN (release " + lib + ") from " + home() + "...");
  EXPECT_TRUE(r.says("Upgraded the repository of A_ADMIN at release " + lib + ".")) << r.out;
  expect("upgrade", 0,
         "The repository of A_ADMIN is already at release " + lib + "; nothing to do.");
  expect("status", 5, without_st);

  // A missing table is damage with or without the family.
  as_owner(u"DROP TABLE locators");
  r = expect("status", 1,
             "Repository of A_ADMIN: damaged (release " + lib +
                 "; system tables: Repository system table or type missing, -450)");
  expect("upgrade", 0,
         "Upgrading the repository of A_ADMIN (release " + lib + ") from " + home() + "...");
  expect("status", 5, without_st);

  // With the family of QEL the repository is current.
  install_st_geometry();
  r = expect("status", 0, "Repository of A_ADMIN: current (release " + lib + ")");
  EXPECT_TRUE(r.says("system tables:    present\n")) << r.out;
  EXPECT_TRUE(r.says("Next step: none; the repository is ready")) << r.out;
  r = expect("check", 0, "Checking the repository of A_ADMIN (release " + lib + ")...");
  EXPECT_TRUE(r.says("ST_Geometry: kept by the owner QEL; not checked here")) << r.out;
  EXPECT_TRUE(r.says("No problem found.")) << r.out;
  expect("status -q", 0, "");

  // Damaged: a missing package is named, a missing system table makes the
  // repository damaged (1), an empty VERSION table is reported as what the
  // database answered; upgrade mends the first two.
  as_owner(u"DROP PACKAGE version_util");
  r = expect(
      "status", 5,
      "Repository of A_ADMIN: outdated (release " + lib + "; packages older than this library)");
  EXPECT_TRUE(r.says("version_util             missing found 0, needs 1080")) << r.out;
  as_owner(u"DROP TABLE locators");
  r = expect("status", 1,
             "Repository of A_ADMIN: damaged (release " + lib +
                 "; system tables: Repository system table or type missing, -450)");
  EXPECT_TRUE(r.says("Next step: qeladmin upgrade")) << r.out;
  expect("upgrade", 0,
         "Upgrading the repository of A_ADMIN (release " + lib + ") from " + home() + "...");
  expect("status", 0, "Repository of A_ADMIN: current (release " + lib + ")");
  as_owner(u"CREATE TABLE version_kept AS SELECT * FROM version");
  as_owner(u"DELETE FROM version");
  r = expect("status", 1, "");
  EXPECT_EQ(r.first_err(),
            "qeladmin: cannot read the release of the repository of A_ADMIN: the "
            "database answered ORA-01403.")
      << r.err;
  expect("install", 1, "");
  as_owner(u"INSERT INTO version SELECT * FROM version_kept");
  as_owner(u"DROP TABLE version_kept");

  // A planted fault: check finds it (1, one line), repair mends it and
  // checks again, check is clean.
  as_owner(u"UPDATE versions SET state_id = 57 WHERE name = 'DEFAULT'");
  r = expect("check", 1, "Checking the repository of A_ADMIN (release " + lib + ")...");
  EXPECT_TRUE(
      r.says("\nversion metadata: Version A_ADMIN.DEFAULT references state 57, which does "
             "not exist.\n"))
      << r.out;
  EXPECT_TRUE(r.says("1 problem found; run \"qeladmin repair\".")) << r.out;
  r = expect("repair", 0, "Repairing the repository of A_ADMIN (release " + lib + ")...");
  EXPECT_TRUE(r.says("version metadata: Repaired version A_ADMIN.DEFAULT's state from 57 to 0."))
      << r.out;
  EXPECT_TRUE(r.says("version metadata: repaired; checked again: ok")) << r.out;
  EXPECT_TRUE(r.says("Checked after the repair: no problem left.")) << r.out;
  expect("check", 0, "Checking the repository of A_ADMIN (release " + lib + ")...");
  // One the repair has no rule for: a state whose parent is gone.
  as_owner(
      u"INSERT INTO states (state_id, owner, creation_time, closing_time, parent_state_id, "
      u"lineage_name) SELECT 50, owner, creation_time, closing_time, 49, 50 FROM states "
      u"WHERE state_id = 0");
  r = expect("repair", 1, "Repairing the repository of A_ADMIN (release " + lib + ")...");
  EXPECT_TRUE(r.says("version metadata: State 50 has a parent id of 49, which is invalid"))
      << r.out;
  EXPECT_TRUE(r.says("version metadata: 1 problem left after the repair")) << r.out;
  expect("check", 1, "Checking the repository of A_ADMIN (release " + lib + ")...");
  as_owner(u"DELETE FROM states WHERE state_id = 50");

  // Deleted only when confirmed; then not installed.
  r = expect("uninstall", 1, "");
  EXPECT_EQ(r.first_err(),
            "qeladmin: Deleting the instance A_ADMIN with its system tables, "
            "packages and sequences: not confirmed; without a terminal, add --yes "
            "to confirm");
  expect("status", 0, "Repository of A_ADMIN: current (release " + lib + ")");
  r = expect("uninstall --yes", 0, "Deleting the instance A_ADMIN...");
  EXPECT_TRUE(r.says("Deleted the instance A_ADMIN.")) << r.out;
  expect("status", 4, "Repository of A_ADMIN: not installed");
}

// A user without the privileges an install needs learns them once, as the
// statement to run, and nothing is made.
TEST_F(Qeladmin, InstallListsMissingPrivilegesOnce) {
  instancetest::create_user(u"A_BARE");  // CREATE SESSION, TABLE, PROCEDURE
  owner_ = "A_BARE";
  wowner_ = u"A_BARE";
  password_ = utf8(instancetest::password_of(u"A_BARE"));
  Outcome r = expect("install", 1, "");
  EXPECT_EQ(r.first_err(),
            "qeladmin: install needs system privileges that A_BARE lacks: "
            "Insufficient privileges (-25).");
  EXPECT_EQ(r.count("GRANT "), 1) << r.err;
  EXPECT_TRUE(
      r.says("  GRANT CREATE VIEW, CREATE SEQUENCE, CREATE TRIGGER, CREATE TYPE TO "
             "A_BARE;\n"))
      << r.err;
  expect("status", 4, "Repository of A_BARE: not installed");
}

// The library's log goes where --log or QEL_ERRLOG says, to standard
// error only with -v, and a refusal the setup expects is not logged.
TEST_F(Qeladmin, LogGoesWhereItIsSent) {
  owner(u"A_LOG");
  std::string log = S_temp("qeladmin_log.txt");
  std::remove(log.c_str());
  Outcome r = expect("install --log=" + log, 0,
                     "Installing the repository of A_LOG (release 10.2.0) "
                     "from " +
                         home() + "...");
  std::string text = S_read(log);
  EXPECT_NE(text.find("STATES table being created..."), std::string::npos) << text;
  EXPECT_EQ(text.find("Error parsing SQL statement"), std::string::npos) << text;
  EXPECT_EQ(r.err.find("STATES table being created"), std::string::npos) << r.err;

  std::string env_log = S_temp("qeladmin_env_log.txt");
  std::remove(env_log.c_str());
  install_st_geometry();
  env_["QEL_ERRLOG"] = env_log;
  r = expect("status", 0, "Repository of A_LOG: current (release 10.2.0)");
  EXPECT_NE(S_read(env_log).find("Instance initialized"), std::string::npos) << S_read(env_log);
  EXPECT_EQ(r.err, "");
  env_.erase("QEL_ERRLOG");

  r = expect("status -v", 0, "Repository of A_LOG: current (release 10.2.0)");
  EXPECT_NE(r.err.find("Instance initialized"), std::string::npos) << r.err;
  std::remove(log.c_str());
  std::remove(env_log.c_str());
}

// The ST_Geometry type belongs to QEL: refused for another owner. For QEL,
// whose repository the install completes with the type, it is found
// current, removed when confirmed, and installed again.
TEST_F(Qeladmin, StGeometry) {
  owner(u"A_ST");
  Outcome r = expect("st-geometry install", 1, "");
  EXPECT_EQ(r.first_err(),
            "qeladmin: the ST_Geometry type belongs to the owner QEL, not A_ST; run with -u QEL.");
  owner_ = "QEL";
  wowner_ = u"QEL";
  password_ = utf8(instancetest::password_of(u"QEL"));
  grant_qel();
  // The master schema of the test database holds a repository in part.
  r = expect("install", 0,
             "Completing the repository of QEL (release 10.2.0) from " + home() + "...");
  EXPECT_TRUE(r.says("Completed the repository of QEL at release 10.2.0.")) << r.out;
  r = expect("status", 0, "Repository of QEL: current (release 10.2.0)");
  EXPECT_TRUE(r.says("st_geometry")) << "the type with its release:\n" << r.out;
  expect("st-geometry install", 0,
         "The ST_Geometry type of QEL is already current; nothing to do.");
  expect("st-geometry upgrade", 0,
         "The ST_Geometry type of QEL is already current; nothing to do.");
  r = expect("st-geometry remove", 1, "");
  EXPECT_TRUE(r.says("not confirmed")) << r.err;
  r = expect("st-geometry remove --yes", 0, "Removing the ST_Geometry type of QEL...");
  EXPECT_TRUE(r.says("Removed the ST_Geometry type of QEL.")) << r.out;
  r = expect("status", 5,
             "Repository of QEL: outdated (release 10.2.0; ST_Geometry not installed)");
  EXPECT_TRUE(r.says("Next step: qeladmin st-geometry install")) << r.out;
  expect("st-geometry remove --yes", 0,
         "The ST_Geometry type of QEL is not installed; nothing to remove.");
  expect("st-geometry upgrade", 4, "");
  r = expect("st-geometry install", 0,
             "Installing the ST_Geometry type of QEL from " + home() + "...");
  EXPECT_TRUE(r.says("Installed the ST_Geometry type of QEL.")) << r.out;
  expect("status", 0, "Repository of QEL: current (release 10.2.0)");
}

}  // namespace

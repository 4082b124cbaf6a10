// The administration command as a program: it installs and reports a
// repository, refuses a wrong password with a clear message and exit status
// 1, refuses a password on its command line, and never shows the password.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "repo_fixture.h"

namespace {

using repotest::utf8;

struct Outcome {
  int status;
  std::string output;
};

// Runs qeladmin with args (and the password in the environment, when given).
Outcome S_run(const std::string &args, const std::string *password) {
  if (password)
    setenv("QEL_ADMIN_PASSWORD", password->c_str(), 1);
  else
    unsetenv("QEL_ADMIN_PASSWORD");
  std::string cmd =
      std::string(QELADMIN_PATH) + " " + args + " -H " + QEL_HOME_DIR + " </dev/null 2>&1";
  Outcome r{-1, ""};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  unsetenv("QEL_ADMIN_PASSWORD");
  return r;
}

class Qeladmin : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!repotest::prepare(&why)) GTEST_SKIP() << why;
    repotest::make_master_schema();
  }
};

TEST_F(Qeladmin, InstallsReportsAndRefuses) {
  repotest::make_user(u"A_ADMIN");
  std::string pw = utf8(instancetest::password_of(u"A_ADMIN"));

  Outcome status = S_run("status -u A_ADMIN", &pw);
  EXPECT_EQ(status.status, 1) << status.output;
  EXPECT_NE(status.output.find("not installed"), std::string::npos) << status.output;

  Outcome install = S_run("install -u A_ADMIN", &pw);
  EXPECT_EQ(install.status, 0) << install.output;
  EXPECT_NE(install.output.find("STATES table being created"), std::string::npos) << install.output;
  EXPECT_NE(install.output.find("Successfully installed"), std::string::npos) << install.output;
  EXPECT_EQ(install.output.find(pw), std::string::npos) << install.output;

  status = S_run("status -u A_ADMIN", &pw);
  EXPECT_EQ(status.status, 0) << status.output;
  EXPECT_NE(status.output.find("release 10.2.0 \"10.2.1 repository\" (102001)"), std::string::npos)
      << status.output;
  EXPECT_NE(status.output.find("packages: current"), std::string::npos) << status.output;

  std::string wrong = "Wr0ng_secret";
  for (const char *command : {"install", "status"}) {
    Outcome refused = S_run(std::string(command) + " -u A_ADMIN", &wrong);
    EXPECT_EQ(refused.status, 1) << command << "\n" << refused.output;
    EXPECT_NE(refused.output.find("log-on refused for A_ADMIN: wrong user name or password"),
              std::string::npos)
        << command << "\n"
        << refused.output;
    EXPECT_EQ(refused.output.find(wrong), std::string::npos) << command << "\n" << refused.output;
  }
}

TEST_F(Qeladmin, PasswordNeverFromTheCommandLine) {
  struct Case {
    const char *args;
    int status;
    const char *says;
  } cases[] = {
      {"install -u A_ADMIN -p s3cret", 2, "the password is not taken from the command line"},
      {"install --password=s3cret", 2, "the password is not taken from the command line"},
      {"install -u A_ADMIN", 1, "no password: set QEL_ADMIN_PASSWORD"},  // no terminal to ask on
      {"remove", 2, "usage: qeladmin"},
  };
  for (const auto &c : cases) {
    Outcome r = S_run(c.args, nullptr);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_EQ(r.output.find("s3cret"), std::string::npos) << c.args;
  }
}

}  // namespace

// The configuration check against the server: the home refused when it is
// missing or too long, the parameters from the defaults file when the
// repository has no SERVER_CONFIG, the temporary directory's fall-back, and
// the home as the working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "qel_env.h"
#include "setup_fixture.h"
#include "setup_internal.h"

namespace setuptest {
namespace {

class ConfigCheck : public SetupTest {
 protected:
  void TearDown() override {
    SES_putenv("QELTMP");
    SetupTest::TearDown();
  }
  int check(DB_HostConfigRecord *host, DB_ServerConfigRecord *server) {
    return setup::check_configuration(conn(), host, server, 0, conn()->errlog);
  }
  KeepWorkingDirectory cwd_;
};

TEST_F(ConfigCheck, HomeRefused) {
  struct Case {
    const char *what;
    std::string home;  // "": QELHOME unset
    const char *logged;
  } cases[] = {
      {"unset", "", "ERROR, Environment Variable: QELHOME not defined."},
      {"missing", "/nonexistent/qelhome", "ERROR, QELHOME: Cannot access /nonexistent/qelhome"},
      {"too long", "/" + std::string(3000, 'h'), "ERROR, QELHOME: path longer than 511 characters"},
  };
  for (const auto &c : cases) {
    SES_putenv(c.home.empty() ? "QELHOME" : ("QELHOME=" + c.home).c_str());
    DB_HostConfigRecord host;
    DB_ServerConfigRecord server{};
    EXPECT_EQ(check(&host, &server), -1) << c.what;
    EXPECT_NE(log_text().find(c.logged), std::string::npos) << c.what << "\n" << log_text();
  }
}

TEST_F(ConfigCheck, DefaultsFileTempFallbackAndWorkingDirectory) {
  write_home_file("etc/yorbak.defs", "# server defaults\nCONNECTIONS 77\nTEMP /nonexistent/tmp\n");
  SES_putenv("QELTMP");
  DB_HostConfigRecord host;
  DB_ServerConfigRecord server{};
  ASSERT_EQ(check(&host, &server), 0) << log_text();
  EXPECT_EQ(server.CONNECTIONS, 77);
  EXPECT_EQ(server.AUTOCOMMIT, 1000);  // a built-in default
  EXPECT_EQ(host.server.CONNECTIONS, 77);
  EXPECT_STREQ(host.temp, "/tmp");
  EXPECT_EQ(utf8(server.TEMP), "/tmp");
  EXPECT_EQ(utf8(server.install_home), home());
  EXPECT_EQ(host.word_64, 64);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), home());

  remove_home_file("etc/yorbak.defs");  // no defaults file: the built-in defaults
  ASSERT_EQ(check(&host, &server), 0) << log_text();
  EXPECT_EQ(server.CONNECTIONS, 64);
}

}  // namespace
}  // namespace setuptest

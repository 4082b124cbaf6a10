// Set-up shared by the setup tests against the server (see setup_fixture.h).
#include "setup_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qel_env.h"
#include "qel_log.h"
#include "setup_internal.h"

namespace setuptest {

void SetupTest::SetUp() {
  RepositoryTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  char dir[] = "/tmp/qelhome_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  home_ = dir;
  std::filesystem::create_directories(home_ + "/lib");
  ASSERT_EQ(SES_putenv(("QELHOME=" + home_).c_str()), 0);
  log_path_ = home_ + "/test.log";
  ASSERT_EQ(SES_errlog_open(log_path_.c_str(), &log_), 0);
  SES_errlog_set_level(log_, 2);
  conn()->errlog = log_;
}

void SetupTest::TearDown() {
  if (conn()) conn()->errlog = nullptr;
  RepositoryTest::TearDown();
  if (log_) SES_errlog_close(log_);
  log_ = nullptr;
  if (!home_.empty()) std::filesystem::remove_all(home_);
  SES_putenv("QELHOME");
}

void SetupTest::write_home_file(const std::string &relative, const std::string &text) {
  std::filesystem::path p(home_ + "/" + relative);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
}

void SetupTest::remove_home_file(const std::string &relative) { std::filesystem::remove(home_ + "/" + relative); }

std::string SetupTest::log_text() const {
  std::ifstream in(log_path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void SetupTest::load_source_unit(const char *file) {
  std::string path = std::string(QEL_HOME_DIR) + "/lib/" + file;
  EXPECT_EQ(setup::S_execute_sql_file(conn(), path.c_str()), 0) << path << " " << utf8(conn()->xerr.message);
}

}  // namespace setuptest

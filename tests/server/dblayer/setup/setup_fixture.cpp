// Set-up shared by the setup tests against the server (see setup_fixture.h).
#include "setup_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "db_instance_fixture.h"
#include "qel_env.h"
#include "qel_log.h"
#include "setup_internal.h"

namespace setuptest {

std::u16string test_owner(const char *prefix) {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Cut to 20 characters, so a two-character prefix gives at most 22: "T_" with
  // RepositoryPackagesCheckedAndLoaded becomes T_REPOSITORYPACKAGESCH. Tests alike in those 20
  // share a name.
  std::string name = prefix + std::string(info->name()).substr(0, 20);
  std::u16string out;
  for (char c : name) out.push_back(static_cast<char16_t>(toupper(static_cast<unsigned char>(c))));
  return out;
}

KeepWorkingDirectory::KeepWorkingDirectory() {
  char cwd[4096];
  // On failure cwd_ stays empty and the destructor leaves the directory alone.
  if (getcwd(cwd, sizeof cwd)) cwd_ = cwd;
}

KeepWorkingDirectory::~KeepWorkingDirectory() {
  if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "working directory not restored";
}

void SetupTest::SetUp() {
  RepositoryTest::SetUp();
  // A skip or fatal failure in the base only returns from its own SetUp, so it must be tested here
  // before conn() is used.
  if (IsSkipped() || HasFatalFailure()) return;
  // A writable array, because mkdtemp replaces the X's in place.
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
  // Detached first, so the base's teardown cannot log through a handle closed below; the log's
  // file goes last, with the tree.
  if (conn()) conn()->errlog = nullptr;
  RepositoryTest::TearDown();
  if (log_) SES_errlog_close(log_);
  log_ = nullptr;
  if (!home_.empty()) std::filesystem::remove_all(home_);
  SES_putenv("QELHOME");
}

void SetupTest::grant_public_synonyms() {
  instancetest::sys_exec(u"GRANT CREATE PUBLIC SYNONYM, DROP PUBLIC SYNONYM TO " +
                         std::u16string(conn()->user_name));
}

void SetupTest::write_home_file(const std::string &relative, const std::string &text) {
  std::filesystem::path p(home_ + "/" + relative);
  std::filesystem::create_directories(p.parent_path());
  // Binary keeps "\r\n" line ends exactly as the test gave them.
  std::ofstream out(p, std::ios::binary);
  out << text;
}

void SetupTest::remove_home_file(const std::string &relative) {
  std::filesystem::remove(home_ + "/" + relative);
}

std::string SetupTest::log_text() const {
  // Reread from the start on each call, so earlier messages of the same test are included.
  std::ifstream in(log_path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void SetupTest::load_source_unit(const char *file) {
  // Taken from the source tree, not from the private home_.
  std::string path = std::string(QEL_HOME_DIR) + "/lib/" + file;
  EXPECT_EQ(setup::S_execute_sql_file(conn(), path.c_str()), 0)
      << path << " " << utf8(conn()->xerr.message);
}

}  // namespace setuptest

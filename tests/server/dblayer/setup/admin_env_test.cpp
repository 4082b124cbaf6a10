// The environment and reporting routines of the administrative operations
// that need no database: the confirmation prompt, the caller's error text,
// the installation home, its preparation and the service name it keeps.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "db_setup.h"
#include "qel_env.h"
#include "setup_internal.h"

namespace {

std::string S_narrow(const SE_WCHAR *w) {
  std::string out;
  for (; w && *w; ++w) out.push_back(static_cast<char>(*w));
  return out;
}

TEST(AdminReport, ConfirmationPrompt) {
  struct Case {
    const char *input;
    int answer;
  } cases[] = {{"y\n", 1}, {"Yes please\n", 1}, {"n\n", 0}, {"\n", 0}, {"", 0}, {" y\n", 0}};
  for (const auto &c : cases) {
    FILE *in = fmemopen(const_cast<char *>(c.input), strlen(c.input) + 1, "r");
    if (!*c.input) in = fmemopen(const_cast<char *>(" "), 0, "r");
    char out_buf[64] = {};
    FILE *out = fmemopen(out_buf, sizeof out_buf, "w");
    EXPECT_EQ(setup::verify_it_from(in, out), c.answer) << "input \"" << c.input << "\"";
    fclose(in);
    fclose(out);
    EXPECT_STREQ(out_buf, "Are you sure? (Y/N): ");
  }
}

TEST(AdminReport, CallerErrorText) {
  SE_WCHAR *text = nullptr;
  EXPECT_EQ(setup::S_alloc_copy_error(nullptr, &text), SE_INVALID_POINTER);
  EXPECT_EQ(setup::S_alloc_copy_error("x", nullptr), SE_INVALID_POINTER);
  ASSERT_EQ(setup::S_alloc_copy_error("User must be qel admin.\n", &text), 0);
  EXPECT_EQ(S_narrow(text), "User must be qel admin.\n");
  std::string long_text(700, 'e');  // longer than the usual 512 units: kept whole
  ASSERT_EQ(setup::S_alloc_copy_error(long_text.c_str(), &text), 0);
  EXPECT_EQ(S_narrow(text), long_text);
  free(text);
}

class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qelhome_env_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    const char *old = SES_getenv("QELHOME");
    if (old) saved_ = old;
  }
  void TearDown() override {
    std::filesystem::remove_all(home_);
    SES_putenv(saved_.empty() ? "QELHOME" : ("QELHOME=" + saved_).c_str());
  }
  std::string home_, saved_;
};

TEST_F(HomeTest, SetAndProbed) {
  ASSERT_EQ(QELADM_set_qelhome(home_.c_str()), 0);
  EXPECT_STREQ(SES_getenv("QELHOME"), home_.c_str());
  EXPECT_EQ(QELADM_qelhome_exists(), 1);
  std::string too_long = "/" + std::string(600, 'h');
  EXPECT_EQ(QELADM_set_qelhome(too_long.c_str()), -1);
  EXPECT_STREQ(SES_getenv("QELHOME"), home_.c_str());  // unchanged
  std::filesystem::remove_all(home_);
  EXPECT_EQ(QELADM_qelhome_exists(), 0);
}

TEST_F(HomeTest, EnvironmentPreparation) {
  struct Case {
    const char *what;
    std::u16string home_arg;
    const char *env;  // null: QELHOME unset
    int status;
  } cases[] = {
      {"no argument, QELHOME unset", u"", nullptr, -95},
      {"a home that does not exist", u"/nonexistent/qelhome", nullptr, -106},
      {"a home far too long", u"/" + std::u16string(900, u'h'), nullptr, -106},
      {"QELHOME too long", u"",
       "/hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh",
       -106},
  };
  for (const auto &c : cases) {
    SES_putenv(c.env ? (std::string("QELHOME=") + c.env).c_str() : "QELHOME");
    const SE_WCHAR *home = c.home_arg.c_str();
    std::string service;
    EXPECT_EQ(setup::S_initialize_DB_environment(&home, nullptr, &service), c.status) << c.what;
  }
  std::u16string good(home_.begin(), home_.end());
  const SE_WCHAR *home = good.c_str();
  std::string service;
  ASSERT_EQ(setup::S_initialize_DB_environment(&home, u"svc", &service), 0);
  EXPECT_EQ(service, "svc");
  EXPECT_STREQ(SES_getenv("QELHOME"), home_.c_str());
}

// The service name a home keeps: the first word of the first line that is
// neither blank nor a comment of etc/services.qel; none without the file.
TEST_F(HomeTest, ServiceNameOfTheHome) {
  EXPECT_EQ(setup::etc_service_get(home_.c_str()), "") << "no etc folder";
  std::filesystem::create_directories(home_ + "/etc");
  struct Case {
    const char *what, *text, *service;
  } cases[] = {
      {"one service", "vanu_qel 5151/tcp\n", "vanu_qel"},
      {"comments and blank lines first", "# services of this home\n\n  \t\nsvc_2\t5152/tcp # x\n",
       "svc_2"},
      {"a name alone, no line end", "  lone_svc", "lone_svc"},
      {"carriage returns", "crlf_svc 5153/tcp\r\nother 1/tcp\r\n", "crlf_svc"},
      {"comments only", "# none\n#\n", ""},
  };
  for (const Case &c : cases) {
    {
      std::ofstream out(home_ + "/etc/services.qel", std::ios::trunc);
      out << c.text;
    }
    EXPECT_EQ(setup::etc_service_get(home_.c_str()), c.service) << c.what;
  }
  EXPECT_EQ(setup::etc_service_get(""), "");
  EXPECT_EQ(setup::etc_service_get(nullptr), "");
}

}  // namespace

namespace {

TEST(StLibrary, PathUnderTheHome) {
  struct Case {
    const char16_t *home;
    const char *path;
  } cases[] = {
      {u"/opt/qel", "/opt/qel/DatabaseSupport/Oracle/SunOS64/libst_kvrlib.so"},
      {u"/opt/qel/", "/opt/qel/DatabaseSupport/Oracle/SunOS64/libst_kvrlib.so"},
      {u"/apps/Program Files (x86)/x/",
       "/apps/Progra~2/x/DatabaseSupport/Oracle/SunOS64/libst_kvrlib.so"},
      {u"/apps/PROGRAM FILES (X86)/x",
       "/apps/PROGRA~2/x/DatabaseSupport/Oracle/SunOS64/libst_kvrlib.so"},
  };
  for (const auto &c : cases) EXPECT_EQ(S_narrow(setup::st_library_path(c.home).c_str()), c.path);
}

}  // namespace

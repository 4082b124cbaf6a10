// Message catalogues: the path under the installation home, the split into
// message and warning entries, growth past the first array, and the three
// failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

// Gives each test its own temporary installation home and an empty catalogue, and removes both
// afterwards, so the files one test writes are never read by another.
class MessageCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is required, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/qel_msghome_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
  }
  void TearDown() override {
    free_message_catalog(&cat_);
    std::string cmd = "rm -rf '" + home_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // Writes the text as the English srv catalogue, the path read_message builds from home, "srv"
  // and "en". A failed ASSERT here leaves only this helper, not the calling test.
  void write_catalog(const std::string &text) {
    std::string dir = home_ + "/locale/msg/en";
    std::string cmd = "mkdir -p '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    FILE *f = fopen((dir + "/srv_error.msg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  // An entry ends where the next begins, so n entries need n + 1 pointers, the last one marking
  // the end of the text.
  static std::string entry(char **lines, int i) { return std::string(lines[i], lines[i + 1]); }

  std::string home_;
  SE_MessageCatalog cat_{};
};

TEST_F(MessageCatalog, SplitsMessagesAndWarnings) {
  // The leading comment line belongs to no entry. The indented line and the blank line stay with
  // the message above them, and the warning heading switches lists, giving two messages and one
  // warning.
  write_catalog(
      "# server messages\n"
      "A first message\n"
      " continued\n"
      "B second\n"
      "\n"
      "#  WARNING MESSAGES\n"
      "W a warning\n"
      "+ more\n");
  ASSERT_EQ(read_message(home_.c_str(), "srv", "en", &cat_, nullptr), 0);
  ASSERT_EQ(cat_.message_count, 2);
  ASSERT_EQ(cat_.warning_count, 1);
  EXPECT_EQ(entry(cat_.message_lines, 0), "A first message\n continued\n");
  EXPECT_EQ(entry(cat_.message_lines, 1), "B second\n\n");
  EXPECT_EQ(entry(cat_.warning_lines, 0), "W a warning\n+ more\n");
}

TEST_F(MessageCatalog, ManyMessagesAndNoSeparator) {
  std::string text;
  for (int i = 0; i < 600; i++) text += "M" + std::to_string(i) + "\n";
  write_catalog(text);
  ASSERT_EQ(read_message(home_.c_str(), "srv", "en", &cat_, nullptr), 0);
  ASSERT_EQ(cat_.message_count, 600);
  EXPECT_EQ(cat_.warning_count, 0);
  EXPECT_EQ(entry(cat_.message_lines, 0), "M0\n");
  // The last entry also reads pointer 600, so the end mark has to survive the array's growth.
  EXPECT_EQ(entry(cat_.message_lines, 599), "M599\n");
}

// The capture hook is a plain function, so the lines are gathered in a global that the test clears
// first.
std::vector<std::string> g_lines;
void capture(void *, SE_ERRLOG, int, const char *line) { g_lines.push_back(line); }

TEST_F(MessageCatalog, FailuresAreLoggedWithThePath) {
  g_lines.clear();
  SES_errlog_set_capture(capture, nullptr);
  EXPECT_EQ(read_message(home_.c_str(), "srv", "xx", &cat_, nullptr), SE_MESSAGE_FILE_ERROR);
  std::string long_lang(600, 'l');
  EXPECT_EQ(read_message(home_.c_str(), "srv", long_lang.c_str(), &cat_, nullptr),
            SE_MESSAGE_FILE_ERROR);
  EXPECT_EQ(cat_.file_text, nullptr);
  write_catalog("A\n");
  std::string file = home_ + "/locale/msg/en/srv_error.msg";
  // Root can open a file of mode 0, so the open failure is checked only for other users.
  bool root = geteuid() == 0;
  chmod(file.c_str(), 0);
  int unreadable = read_message(home_.c_str(), "srv", "en", &cat_, nullptr);
  // The hook is removed before the ASSERT below, which could return early and leave it installed
  // for later tests.
  SES_errlog_set_capture(nullptr, nullptr);
  ASSERT_GE(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0], "Error getting file information " + home_ + "/locale/msg/xx/srv_error.msg");
  if (!root) {
    EXPECT_EQ(unreadable, SE_MESSAGE_FILE_ERROR);
    EXPECT_EQ(g_lines.back(), "Error opening file " + file);
  }
}

}  // namespace

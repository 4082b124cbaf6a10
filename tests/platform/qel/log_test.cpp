// The host error log: captured lines, levels, UTF-16 arguments, the file
// layout, whole lines under concurrent writers, and status texts.
#include "qel_log.h"
#include "qel_status.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Captured {
  std::vector<std::string> lines;
  std::vector<int> levels;
};

void Capture(void *ctx, SE_ERRLOG, int level, const char *line) {
  auto *c = static_cast<Captured *>(ctx);
  c->lines.emplace_back(line);
  c->levels.push_back(level);
}

class LogCapture : public testing::Test {
 protected:
  void SetUp() override { SES_errlog_set_capture(Capture, &captured); }
  void TearDown() override { SES_errlog_set_capture(nullptr, nullptr); }
  Captured captured;
};

TEST_F(LogCapture, OneLinePerCall) {
  const struct {
    const char *fmt;
    std::string expected;
  } cases[] = {
      {"In DB_close_instance...\n", "In DB_close_instance..."},
      {"\nST_Geometry is not installed.", "ST_Geometry is not installed."},
      {"\n\nboth\n\n", "both"},
  };
  for (const auto &c : cases) SES_print_qelerr(nullptr, 0, c.fmt);
  ASSERT_EQ(captured.lines.size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(captured.lines[i], cases[i].expected);
}

TEST_F(LogCapture, FormatsUtf16Arguments) {
  SES_print_qelerr(nullptr, 1, "Instance initialized for ((%U)) %s %d\n", u"M\u00fcller", "x", 7);
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(captured.lines[0], "Instance initialized for ((M\xC3\xBCller)) x 7");
  EXPECT_EQ(captured.levels[0], 1);
}

TEST_F(LogCapture, LevelLimit) {
  SE_ERRLOG log = nullptr;
  ASSERT_EQ(SES_errlog_open(nullptr, &log), 0);
  SES_errlog_set_level(log, 0);
  SES_print_qelerr(log, 1, "trace");
  SES_print_qelerr(log, 0, "error");
  SES_errlog_close(log);
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(captured.lines[0], "error");
}

// A log of the host's own: lines up to its limit reach the writer, whole
// and without the file prefix.
TEST(Log, WriterLogHandsLinesToTheHost) {
  Captured got;
  auto writer = [](void *ctx, int level, const char *line) { Capture(ctx, nullptr, level, line); };
  SE_ERRLOG log = nullptr;
  ASSERT_EQ(SES_errlog_open_writer(nullptr, nullptr, &log), SE_INVALID_POINTER);
  ASSERT_EQ(SES_errlog_open_writer(writer, &got, &log), 0);
  SES_errlog_set_level(log, 0);
  SES_print_qelerr(log, 1, "trace %d", 1);
  SES_print_qelerr(log, 0, "STATES table being created...\n");
  SES_errlog_close(log);
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0], "STATES table being created...");
  EXPECT_EQ(got.levels[0], 0);
}

// Nobody named a log: errors reach stderr, trace and statistics nowhere.
TEST(Log, DefaultLogWritesOnlyErrorsToStderr) {
  if (std::getenv("QEL_ERRLOG")) GTEST_SKIP() << "QEL_ERRLOG names a log file";
  char path[] = "/tmp/qel_log_stderrXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fd, 2);
    SES_print_qelerr(nullptr, 1, "cache statistics");
    SES_print_qelerr(nullptr, 0, "an error");
    _exit(0);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  close(fd);
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  EXPECT_NE(all.find("an error"), std::string::npos) << all;
  EXPECT_EQ(all.find("cache statistics"), std::string::npos) << all;
}

TEST(Log, FileLinesStayWholeUnderThreads) {
  char path[] = "/tmp/qel_log_testXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  SE_ERRLOG log = nullptr;
  ASSERT_EQ(SES_errlog_open(path, &log), 0);
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; i++) SES_print_qelerr(log, 0, "t%d %s end\n", t, payload.c_str());
    });
  for (auto &th : threads) th.join();
  SES_errlog_close(log);

  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    EXPECT_NE(line.find(" L0 t"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
    EXPECT_NE(line.find(payload), std::string::npos);
  }
  EXPECT_EQ(n, 200);
  std::remove(path);
  EXPECT_EQ(SES_errlog_open("/nonexistent/dir/log", &log), SE_FAILURE);
  EXPECT_EQ(log, nullptr);
}

TEST(Log, StatusTexts) {
  const struct {
    LONG status;
    const char *text;
  } cases[] = {
      {SE_SUCCESS, "Success"},
      {SE_FINISHED, "No more rows"},
      {SE_OUT_OF_MEMORY, "Out of memory"},
      {SE_TABLE_NOEXIST, "Table does not exist"},
      {SE_DB_IO_ERROR, "Database error"},
      {SE_CONNECTION_LOST, "Connection lost or database unavailable"},
      {SE_CONNECT_STRING_TOO_LONG, "Connect string too long"},
      {-31337, "Unknown error (-31337)"},
  };
  for (const auto &c : cases) {
    char buf[SE_MAX_MESSAGE_LENGTH];
    EXPECT_EQ(SE_error_get_string(c.status, buf), 0);
    EXPECT_STREQ(buf, c.text);
  }
  EXPECT_EQ(SE_error_get_string(0, nullptr), SE_INVALID_POINTER);
}

// Every status qel_status.h names has a text of its own, and each code has
// one name: a new status cannot be added without its message.
TEST(Log, EveryNamedStatusHasOneNameAndAText) {
  std::ifstream header(QEL_STATUS_HEADER);
  ASSERT_TRUE(header) << QEL_STATUS_HEADER;
  static const std::regex kDefine(R"(^#define (SE_[A-Z0-9_]+) (-?[0-9]+)\b)");
  std::map<long, std::string> names;
  std::string line;
  std::smatch m;
  while (std::getline(header, line)) {
    if (!std::regex_search(line, m, kDefine)) continue;
    long code = std::stol(m[2].str());
    auto [at, fresh] = names.emplace(code, m[1].str());
    EXPECT_TRUE(fresh) << code << " is both " << at->second << " and " << m[1].str();
    char buf[SE_MAX_MESSAGE_LENGTH];
    ASSERT_EQ(SE_error_get_string(LONG(code), buf), 0);
    EXPECT_EQ(std::string(buf).rfind("Unknown error", 0), std::string::npos)
        << m[1].str() << " (" << code << ") has no text";
  }
  EXPECT_EQ(names[0], "SE_SUCCESS") << "the header read no names";
}

}  // namespace

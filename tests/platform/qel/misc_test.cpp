// UUID text, calendar helpers, environment and paths, mutexes, QelString.
#include "qel_date.h"
#include "qel_env.h"
#include "qel_mutex.h"
#include "qel_qelstring.h"
#include "qel_status.h"
#include "qel_uuid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Uuid, TextFormAndUniqueness) {
  const unsigned char fixed[16] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x49, 0x78,
                                   0x86, 0x95, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF0};
  char text[SES_UUID_STRING_SIZE];
  EXPECT_EQ(SES_UUID_to_string(fixed, text), 0);
  EXPECT_STREQ(text, "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0}");

  SE_UUIDGEN gen = nullptr;
  ASSERT_EQ(SES_UUID_create_generator(&gen), 0);
  unsigned char ids[3 * SES_UUID_SIZE];
  ASSERT_EQ(SES_UUID_generate(gen, 3, ids, nullptr), 0);
  SES_UUID_free_generator(gen);
  EXPECT_NE(std::memcmp(ids, ids + 16, 16), 0);
  EXPECT_NE(std::memcmp(ids + 16, ids + 32, 16), 0);
  SES_UUID_to_string(ids, text);
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})")))
      << text;
}

TEST(Date, DayHelpers) {
  const struct {
    int month, day, year, wday, yday;
  } cases[] = {
      {1, 1, 1970, 4, 0},   {12, 31, 2000, 0, 365}, {3, 1, 2024, 5, 60},
      {2, 29, 2000, 2, 59}, {3, 1, 1900, 4, 59},    {12, 30, 1899, 6, 363},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(SES_get_day_of_week(c.month, c.day, c.year), c.wday);
    EXPECT_EQ(SES_get_day_of_year(c.month, c.day, c.year), c.yday);
  }
}

TEST(Date, OleDates) {
  const struct {
    double ole;
    int year, mon, mday, hour, min, sec, msec;
  } cases[] = {
      {0.0, 1899, 11, 30, 0, 0, 0, 0},
      {2.5, 1900, 0, 1, 12, 0, 0, 0},
      {-1.25, 1899, 11, 29, 6, 0, 0, 0},  // fraction is the time, also below 0
      {45292.0 + 0.5 / 86400.0, 2024, 0, 1, 0, 0, 0, 500},
      {45292.999999999, 2024, 0, 2, 0, 0, 0, 0},  // rounds to the next midnight
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ole);
    struct tm tm;
    int ms = -1;
    ASSERT_EQ(SES_TmFromOleDate(c.ole, &tm, &ms), 0);
    EXPECT_EQ(tm.tm_year + 1900, c.year);
    EXPECT_EQ(tm.tm_mon, c.mon);
    EXPECT_EQ(tm.tm_mday, c.mday);
    EXPECT_EQ(tm.tm_hour, c.hour);
    EXPECT_EQ(tm.tm_min, c.min);
    EXPECT_EQ(tm.tm_sec, c.sec);
    EXPECT_EQ(ms, c.msec);
  }
  struct tm tm;
  EXPECT_EQ(SES_TmFromOleDate(__builtin_nan(""), &tm, nullptr), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(SES_TmFromOleDate(1e12, &tm, nullptr), SE_INVALID_PARAM_VALUE);
  const time_t t = 0;
  EXPECT_EQ(SES_localtime(&t, &tm), &tm);
}

TEST(Env, PutGetAndPaths) {
  EXPECT_EQ(SES_putenv("QEL_TEST_VAR=one"), 0);
  EXPECT_STREQ(SES_getenv("QEL_TEST_VAR"), "one");
  {
    char16_t text[] = u"QEL_TEST_VAR=AMERICAN_AMERICA.AL32UTF8";
    EXPECT_EQ(SES_putenvW(text), 0);
    text[13] = u'X';  // the environment keeps its own copy
  }
  EXPECT_STREQ(SES_getenv("QEL_TEST_VAR"), "AMERICAN_AMERICA.AL32UTF8");
  EXPECT_EQ(SES_putenv("QEL_TEST_VAR"), 0);
  EXPECT_EQ(SES_getenv("QEL_TEST_VAR"), nullptr);
  EXPECT_EQ(SES_putenv("=x"), SE_INVALID_PARAM_VALUE);
  const char16_t bad[] = {u'A', u'=', 0xD800, 0};
  EXPECT_EQ(SES_putenvW(bad), SE_CONVERSION_ERROR);

  const struct {
    const char *dir, *name, *path;
  } joins[] = {{"/opt/qel", "etc", "/opt/qel/etc"}, {"/tmp/", "f", "/tmp/f"}, {"", "f", "f"}};
  for (const auto &j : joins) {
    char buf[32];
    EXPECT_EQ(SES_pathcat(buf, sizeof buf, j.dir, j.name), 0);
    EXPECT_STREQ(buf, j.path);
  }
  char self[16] = "/a";
  EXPECT_EQ(SES_pathcat(self, sizeof self, self, "b"), 0);
  EXPECT_STREQ(self, "/a/b");
  EXPECT_EQ(SES_pathcat(self, 5, "/abc", "d"), SE_INVALID_PARAM_VALUE);
  EXPECT_STREQ(self, "");

  EXPECT_EQ(validate_pathW(u"/tmp"), 0);
  EXPECT_EQ(validate_pathW(u"/nonexistent/qel"), SE_FAILURE);
  EXPECT_EQ(validate_pathW(u"/etc/passwd"), SE_FAILURE);  // not a directory

  uid_t uid = 1;
  gid_t gid = 1;
  EXPECT_EQ(SES_GetUserUIDnGID("root", &uid, &gid), 0);
  EXPECT_EQ(uid, 0u);
  EXPECT_EQ(SES_GetUserUIDnGID("no_such_user_qel", &uid, &gid), SE_INVALID_USER);
}

// A home of its own under the temporary folder, with its etc folder, taken
// away with what it holds.
class EtcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qel_etc_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  void write(const char *name, const std::string &text) {
    std::filesystem::create_directories(home_ + "/etc");
    std::ofstream(home_ + "/etc/" + name, std::ios::trunc) << text;
  }
  std::string service(const char *home) {
    char out[32] = "untouched";
    int rc = Etc_service_get(home, out, sizeof out);
    EXPECT_EQ(rc == 0, out[0] != 0) << "a failure leaves an empty text";
    return out;
  }
  std::string home_;
};

// The service name a home keeps: the first word of the first line that is
// neither blank nor a comment of etc/services.qel; none without the file.
TEST_F(EtcTest, ServiceNameOfTheHome) {
  EXPECT_EQ(service(home_.c_str()), "") << "no etc folder";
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
    write("services.qel", c.text);
    EXPECT_EQ(service(home_.c_str()), c.service) << c.what;
  }
  EXPECT_EQ(service(""), "");
  EXPECT_EQ(service(nullptr), "");
  write("services.qel", "a_service_name_longer_than_the_room 5151/tcp\n");
  char small[8];
  EXPECT_EQ(Etc_service_get(home_.c_str(), small, sizeof small), SE_INVALID_PARAM_VALUE);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(Etc_service_get(home_.c_str(), nullptr, 8), SE_INVALID_POINTER);
}

// The home's dbinit settings reach the process environment in file order;
// lines that are neither a setting nor a removal change nothing.
TEST_F(EtcTest, DbinitSettingsOfTheHome) {
  EXPECT_EQ(Etc_dbinit_set(home_.c_str(), "svc", 0), 0) << "no file";
  SES_putenv("QEL_ETC_GONE=1");
  SES_putenv("QEL_ETC_KEPT=1");
  write("dbinit.qel",
        "# settings\nset QEL_ETC_A=one\nSET QEL_ETC_A=two  \r\n  set QEL_ETC_B=x=y\n"
        "unset QEL_ETC_GONE\nUnset QEL_ETC_KEPT=1\nset =z\nset QEL_ETC_NOVALUE\nnonsense\n"
        "#set QEL_ETC_C=3\n");
  EXPECT_EQ(Etc_dbinit_set(home_.c_str(), "svc", 0), 0);
  EXPECT_STREQ(SES_getenv("QEL_ETC_A"), "two");
  EXPECT_STREQ(SES_getenv("QEL_ETC_B"), "x=y");
  EXPECT_EQ(SES_getenv("QEL_ETC_GONE"), nullptr);
  EXPECT_STREQ(SES_getenv("QEL_ETC_KEPT"), "1") << "a removal names a variable, no value";
  EXPECT_EQ(SES_getenv("QEL_ETC_NOVALUE"), nullptr);
  EXPECT_EQ(SES_getenv("QEL_ETC_C"), nullptr);
  for (const char *name : {"QEL_ETC_A", "QEL_ETC_B", "QEL_ETC_KEPT"}) SES_putenv(name);
}

TEST(Mutex, Types) {
  SE_MUTEX m = nullptr;
  ASSERT_EQ(SES_Mutex_Create(SES_MUTEX_RECURSIVE, 0, &m), 0);
  EXPECT_EQ(SES_Mutex_Lock(m), 0);
  EXPECT_EQ(SES_Mutex_Lock(m), 0);  // recursive
  EXPECT_EQ(SES_Mutex_UnLock(m), 0);
  EXPECT_EQ(SES_Mutex_UnLock(m), 0);
  EXPECT_EQ(SES_Mutex_Destroy(m), 0);

  ASSERT_EQ(SES_Mutex_Create(SES_MUTEX_THREAD, 0, &m), 0);
  EXPECT_EQ(SES_Mutex_Lock(m), 0);
  EXPECT_EQ(SES_Mutex_UnLock(m), 0);
  EXPECT_EQ(SES_Mutex_Destroy(m), 0);

  EXPECT_EQ(SES_Mutex_Create(7, 0, &m), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(SES_Mutex_Create(2, 1, &m), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(SES_Mutex_Lock(nullptr), SE_INVALID_POINTER);
}

// Threads contending for one mutex: every increment of a plain counter
// made under it survives, and no two threads are ever inside at once
// (a recursive mutex taken twice by its holder as well).
TEST(Mutex, ExcludesOtherThreads) {
  for (int type : {SES_MUTEX_THREAD, SES_MUTEX_RECURSIVE}) {
    SCOPED_TRACE(type);
    SE_MUTEX m = nullptr;
    ASSERT_EQ(SES_Mutex_Create(type, 0, &m), 0);
    const int threads = 8, rounds = 5000;
    long counter = 0;
    std::atomic<int> inside{0}, overlaps{0}, failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
      pool.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < rounds; i++) {
          if (SES_Mutex_Lock(m) != 0) failures++;
          if (type == SES_MUTEX_RECURSIVE && SES_Mutex_Lock(m) != 0) failures++;
          if (inside.fetch_add(1) != 0) overlaps++;
          long seen = counter;
          std::this_thread::yield();  // invite another thread in
          counter = seen + 1;
          inside.fetch_sub(1);
          if (type == SES_MUTEX_RECURSIVE && SES_Mutex_UnLock(m) != 0) failures++;
          if (SES_Mutex_UnLock(m) != 0) failures++;
        }
      });
    }
    go = true;
    for (std::thread &t : pool) t.join();
    EXPECT_EQ(counter, (long)threads * rounds);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(SES_Mutex_Destroy(m), 0);
  }
}

TEST(QelStringTest, Appends) {
  QelString s("SELECT ");
  s += u"a, b";
  s.appendf(" FROM %U.%s WHERE id = %d", u"QEL", "layers", 3);
  EXPECT_EQ(std::u16string(s.c_str()), u"SELECT a, b FROM QEL.layers WHERE id = 3");
  EXPECT_EQ(s.length(), 40u);
  s.appendf(" AND %U", s.c_str());  // its own text as an argument
  EXPECT_EQ(s.length(), 85u);
  s.clear();
  s.append("\xC3\xA9");
  EXPECT_EQ(s.toUtf8(), "\xC3\xA9");
  EXPECT_EQ(QelString(u"x"), QelString("x"));
}

}  // namespace

// UTF-16 printf: directives, UTF-8 and UTF-16 arguments, widths, the
// destination used as an argument, the bounded form and scanf.
#include "qel_printf.h"
#include "qel_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

namespace {

struct Case {
  const char *name;
  std::function<int(SE_WCHAR *)> run;
  std::u16string expected;
};

const SE_WCHAR kPair[] = {u'a', 0xD801, 0xDC37, u'b', 0};  // a U+10437 b

TEST(Printf, Directives) {
  const Case cases[] = {
      {"ints",
       [](SE_WCHAR *d) { return SES_wsprintf(d, "%d|%5d|%-5d|%05d|%+d", -7, 42, 42, 42, 3); },
       u"-7|   42|42   |00042|+3"},
      {"lengths",
       [](SE_WCHAR *d) {
         return SES_wsprintf(d, "%ld %lld %u %hd", 1L << 40, LLONG_MIN, UINT32_MAX, 70000);
       },
       u"1099511627776 -9223372036854775808 4294967295 4464"},
      {"hex", [](SE_WCHAR *d) { return SES_wsprintf(d, "%x %X %#x %o", 255, 255, 255, 8); },
       u"ff FF 0xff 10"},
      {"floats",
       [](SE_WCHAR *d) {
         return SES_wsprintf(d, "%f %.2f %lf %g %e", 1.5, 2.005, 0.25, 1e20, 12.5);
       },
       u"1.500000 2.00 0.250000 1e+20 1.250000e+01"},
      {"star",
       [](SE_WCHAR *d) { return SES_wsprintf(d, "[%*d][%*d][%.*f]", 4, 1, -4, 2, 1, 2.25); },
       u"[   1][2   ][2.2]"},
      {"char and percent", [](SE_WCHAR *d) { return SES_wsprintf(d, "%c%c 100%%", 'A', 0xE9); },
       u"A\u00e9 100%"},
      {"utf8 s",
       [](SE_WCHAR *d) {
         return SES_wsprintf(d, "%s/%s", "Z\xC3\xBCrich", "\xE6\x97\xA5\xE6\x9C\xAC");
       },
       u"Z\u00fcrich/\u65e5\u672c"},
      {"s precision cuts whole chars",
       [](SE_WCHAR *d) {
         return SES_wsprintf(d, "[%.3s][%.2s][%6s]", "Z\xC3\xBCx", "Z\xC3\xBCx", "\xC3\xBC");
       },
       u"[Z\u00fc][Z][     \u00fc]"},
      {"bad utf8 s",
       [](SE_WCHAR *d) {
         return SES_wsprintf(d, "%s",
                             "a\xFF"
                             "b");
       },
       u"a\ufffdb"},
      {"utf16 U",
       [](SE_WCHAR *d) { return SES_wsprintf(d, "<%U><%-6U><%6U>", kPair, u"ab", u"ab"); },
       u"<a\U00010437b><ab    ><    ab>"},
      {"U precision keeps pair",
       [](SE_WCHAR *d) { return SES_wsprintf(d, "<%.2U><%.3U>", kPair, kPair); },
       u"<a><a\U00010437>"},
      {"ls is utf16", [](SE_WCHAR *d) { return SES_wsprintf(d, "%ls", u"x"); }, u"x"},
      {"nulls",
       [](SE_WCHAR *d) {
         return SES_wsprintf(d, "%s %U", (const char *)nullptr, (const SE_WCHAR *)nullptr);
       },
       u"(null) (null)"},
      {"utf8 literal in format",
       [](SE_WCHAR *d) { return SES_wsprintf(d, "\xC3\xA9t\xC3\xA9 %d", 1); }, u"\u00e9t\u00e9 1"},
      {"plsql percent type", [](SE_WCHAR *d) { return SES_wsprintf(d, "x t.c%sTYPE;", "%"); },
       u"x t.c%TYPE;"},
      {"n stores nothing",
       [](SE_WCHAR *d) {
         int n = 5;
         int r = SES_wsprintf(d, "ab%nc", &n);
         return n == 5 ? r : -100;
       },
       u"abc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_WCHAR buf[256];
    const int n = c.run(buf);
    EXPECT_EQ(std::u16string(buf), c.expected);
    EXPECT_EQ(n, int(c.expected.size()));
  }
}

TEST(Printf, DestinationIsAnArgument) {
  SE_WCHAR buf[128] = u"SELECT a";
  SES_wsprintf(buf, "%U FROM %U WHERE %s", buf, u"t", "b = 1");
  EXPECT_EQ(std::u16string(buf), u"SELECT a FROM t WHERE b = 1");
  // Not the first argument, and used twice.
  SE_WCHAR two[64] = u"xy";
  SES_wsprintf(two, "%s[%U|%U]", "pre", two, two);
  EXPECT_EQ(std::u16string(two), u"pre[xy|xy]");
}

TEST(Printf, BigText) {
  std::u16string big(100000, u'q');
  std::u16string out(100010, u'\0');
  EXPECT_EQ(SES_wbigsprintf(out.data(), "%U!", big.c_str()), 100001);
  EXPECT_EQ(SES_wstrlen(out.c_str()), 100001u);
}

TEST(Printf, BoundedNeverOverruns) {
  const struct {
    const char *name;
    size_t capacity;
    const SE_WCHAR *arg;
    std::u16string expected;
    int result;
  } cases[] = {
      {"fits", 16, u"abc", u"abc", 3},        {"exact fit", 4, u"abc", u"abc", 3},
      {"cut", 3, u"abcdef", u"ab", 6},        {"pair not split", 3, kPair, u"a", 4},
      {"one unit: empty", 1, u"abc", u"", 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SE_WCHAR buf[20];
    SES_wmemset(buf, u'#', 20);
    EXPECT_EQ(SES_wsnprintf(buf, c.capacity, "%U", c.arg), c.result);
    EXPECT_EQ(std::u16string(buf), c.expected);
    EXPECT_EQ(buf[c.capacity], u'#');  // nothing written past capacity
  }
  EXPECT_EQ(SES_wsnprintf(nullptr, 0, "%d", 12345), 5);
  EXPECT_LT(SES_wsnprintf(nullptr, 4, "x"), 0);
}

TEST(Printf, Scanf) {
  int i = 0;
  double d = 0;
  float f = 0;
  EXPECT_EQ(SES_wsscanf(u"  42 rest", "%d", &i), 1);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(SES_wsscanf(u"-1.5e3", "%lf", &d), 1);
  EXPECT_EQ(d, -1500.0);
  EXPECT_EQ(SES_wsscanf(u"0.25", "%f", &f), 1);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(SES_wsscanf(u"abc", "%d", &i), 0);
  EXPECT_EQ(SES_wsscanf(u"", "%d", &i), -1);
}

}  // namespace

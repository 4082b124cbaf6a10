// UTF-16 string twins, mixed UTF-16/8-bit functions, delimiter-aware
// searches and upper-casing.
#include "qel_status.h"
#include "qel_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, so the tests pin the order of two strings but not the
// size of the difference; -7 becomes 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(WString, CopyAndConcatenate) {
  SE_WCHAR buf[16];
  EXPECT_EQ(SES_wstrlen(SES_wstrcpy(buf, u"abc")), 3u);
  SES_wstrcat(buf, u"de");
  EXPECT_EQ(std::u16string(buf), u"abcde");
  // The count limits the units appended, not the total length: two of "fghij" are added and a
  // terminator follows.
  SES_wstrncat(buf, u"fghij", 2);
  EXPECT_EQ(std::u16string(buf), u"abcdefg");

  // strncpy: no terminator when the source is long enough, padding otherwise.
  SE_WCHAR n[6];
  // The '#' filling makes every unit that the copies below leave untouched visible.
  SES_wmemset(n, u'#', 6);
  // A count of 3 writes w, x and y and nothing more, so n[3] is still '#'. With no terminator
  // written, the check has to build its string from an explicit length.
  SES_wstrncpy(n, u"wxyz", 3);
  EXPECT_EQ(std::u16string(n, 4), u"wxy#");
  // One letter and three zeros fill the count of 4, and n[4] keeps its '#'. The expected text also
  // needs an explicit length, because its zeros would otherwise end it after "k".
  SES_wstrncpy(n, u"k", 4);
  EXPECT_EQ(std::u16string(n, 5), std::u16string(u"k\0\0\0#", 5));

  // Blanks removed in place, other white space kept.
  const struct {
    const char16_t *in, *out;
  } blanks[] = {{u" a b  c ", u"abc"}, {u"   ", u""}, {u"t\tx", u"t\tx"}, {u"", u""}};
  for (const auto &b : blanks) {
    SE_WCHAR text[16];
    SES_wstrcpy(text, b.in);
    // The function returns the start of the edited text, so its result can be compared directly; a
    // string of blanks ends up empty.
    EXPECT_EQ(std::u16string(SES_RemoveSpaces(text)), b.out);
  }

  // The copy belongs to the caller and is released with free, so SES_wstrdup has to allocate with
  // the malloc family.
  SE_WCHAR *dup = SES_wstrdup(u"copy\u00e9");
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(std::u16string(dup), u"copy\u00e9");
  std::free(dup);
}

TEST(WString, Compare) {
  const struct {
    const SE_WCHAR *a, *b;
    int cmp, casecmp;
  } cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"abd", -1, -1},
      {u"ab", u"abc", -1, -1},
      {u"ABC", u"abc", -1, 0},
      {u"\u00c9T\u00c9", u"\u00e9t\u00e9", -1, 0},            // non-ASCII letters fold
      {u"\u0394\u03b9\u03ba", u"\u03b4\u0399\u039a", -1, 0},  // Greek
      {u"\U00010400", u"\uffff", 1, 1},                       // code point order: pair after BMP
      {u"\U00010400", u"\U00010428", -1, 0},                  // Deseret letters fold
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // U+10400 is stored as D801 DC00, so comparing plain units would place it below U+FFFF; the
    // expected 1 holds only if surrogate pairs are ordered by code point.
    EXPECT_EQ(Sign(SES_wstrcmp(c.a, c.b)), c.cmp);
    // Swapping the arguments must flip the sign, which catches a comparison that is right in one
    // direction only.
    EXPECT_EQ(Sign(SES_wstrcmp(c.b, c.a)), -c.cmp);
    EXPECT_EQ(Sign(SES_wstrcasecmp(c.a, c.b)), c.casecmp);
  }
  // The strings differ only in their fourth unit, beyond the limit of 3.
  EXPECT_EQ(SES_wstrncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(SES_wstrncasecmp(u"WHERE x", u"where y", 6), 0);
}

TEST(WString, Search) {
  const SE_WCHAR *s = u"a.b.c";
  EXPECT_EQ(SES_wstrchr(s, u'.'), s + 1);
  EXPECT_EQ(SES_wstrrchr(s, u'.'), s + 3);
  EXPECT_EQ(SES_wstrchr(s, u'z'), nullptr);
  // Searching for 0 finds the terminator, as strchr does, so the result is the end of the string
  // and not null.
  EXPECT_EQ(SES_wstrchr(s, 0), s + 5);
  EXPECT_EQ(SES_wstrstr(s, u"b.c"), s + 2);
  EXPECT_EQ(SES_wstrstr(s, u"c.d"), nullptr);
  // An empty pattern matches at the very start.
  EXPECT_EQ(SES_wstrstr(s, u""), s);
  EXPECT_EQ(SES_wtoi(u"  -123abc"), -123);
  // A value beyond 32 bits stops at the largest int instead of wrapping round; input without
  // digits gives 0, which can't be told from a real zero.
  EXPECT_EQ(SES_wtoi(u"99999999999"), 2147483647);
  EXPECT_EQ(SES_wtoi(u"x"), 0);
}

TEST(WString, MixedWithEightBit) {
  const struct {
    const SE_WCHAR *w;
    const char *a;
    int cmp, casecmp;
  } cases[] = {
      {u"LAYERS", "LAYERS", 0, 0},
      {u"layers", "LAYERS", 1, 0},
      {u"Z\u00fcrich", "Z\xC3\xBCrich", 0, 0},
      {u"Z\u00dcRICH", "z\xC3\xBCrich", -1, 0},
      {u"\u65e5", "\xE6\x97\xA5", 0, 0},
      {u"ab", "abc", -1, -1},
      {u"a\ufffd", "a\xFF", 0, 0},  // malformed byte compares as U+FFFD
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.a);
    // The last argument of 1 makes the 8-bit side count as UTF-8: the two bytes C3 BC equal the
    // single unit U+00FC.
    EXPECT_EQ(Sign(SES_wa_strcmp(c.w, c.a, 0, 1)), c.cmp);
    EXPECT_EQ(Sign(SES_wa_strcasecmp(c.w, c.a)), c.casecmp);
  }
  // Only six units are compared, so this works as a test for a leading keyword, whatever follows
  // it.
  EXPECT_EQ(SES_wa_strncasecmp(u"where a = 1", "WHERE ", 6), 0);
  // A text shorter than the keyword must not match: its terminator meets the blank after WHERE.
  EXPECT_NE(SES_wa_strncasecmp(u"wher", "WHERE ", 6), 0);

  const SE_WCHAR *sql = u"SELECT x FROM t ORDER BY x";
  // "SELECT x FROM t" takes offsets 0 to 14, so the match starts at the blank at 15.
  EXPECT_EQ(SES_wa_strstr(sql, " ORDER BY "), sql + 15);
  EXPECT_EQ(SES_wa_strstr(sql, "GROUP"), nullptr);

  SE_WCHAR buf[32] = u"x=";
  // Six bytes become three units: one for U+00E9 and a surrogate pair for U+10437.
  SES_wa_strcat(buf, "\xC3\xA9\xF0\x90\x90\xB7", 0, 1);  // é U+10437
  EXPECT_EQ(std::u16string(buf), u"x=\u00e9\U00010437");
  SES_wa_strcat(buf, "\xE9", 0, 0);  // Latin-1 byte widened
  EXPECT_EQ(std::u16string(buf), u"x=\u00e9\U00010437\u00e9");
}

TEST(WString, DelimitedSearch) {
  const struct {
    const SE_WCHAR *text;
    SE_WCHAR c, open, close;
    int first, last;  // offsets, -1 = none
  } cases[] = {
      {u"a.b.c", u'.', u'"', u'"', 1, 3},
      {u"\"a.b\".c", u'.', u'"', u'"', 5, 5},
      {u"\"a.b\".\"c.d\"", u'.', u'"', u'"', 5, 5},
      {u"x = 'it''s ?' AND y = ?", u'?', u'\'', u'\'', 22, 22},
      {u"'?'", u'?', u'\'', u'\'', -1, -1},
      {u"f(a,(b,c)),d", u',', u'(', u')', 10, 10},
      {u"", u'.', u'"', u'"', -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // In the fourth row the doubled quote closes and reopens the literal, so the '?' at 11 still
    // lies inside it and the one at 22 is found. In the row with parentheses the commas at 3 and 6
    // lie at depths 1 and 2 and are skipped, leaving the one at 10.
    SE_WCHAR *f = SES_dstrchr(c.text, c.c, c.open, c.close);
    SE_WCHAR *l = SES_dstrrchr(c.text, c.c, c.open, c.close);
    EXPECT_EQ(f ? int(f - c.text) : -1, c.first);
    EXPECT_EQ(l ? int(l - c.text) : -1, c.last);
  }
}

TEST(WString, UpperCaseInPlace) {
  const struct {
    const SE_WCHAR *in;
    // A positive count converts that many units, while 0 and -1 both convert the whole string.
    LONG count;
    const char *locale;  // nullptr: SES_wtoupper
    const SE_WCHAR *out;
  } cases[] = {
      {u"select x from t", 0, nullptr, u"SELECT X FROM T"},
      {u"abcdef", 3, nullptr, u"ABCdef"},
      {u"\u00e9t\u00e9 \u03b1\u03b2", -1, nullptr, u"\u00c9T\u00c9 \u0391\u0392"},
      {u"stra\u00dfe", 0, nullptr, u"STRA\u00dfE"},  // sharp s would grow: kept
      {u"\U00010428x", 0, nullptr, u"\U00010400X"},  // supplementary letter
      {u"istanbul", 0, "tr", u"\u0130STANBUL"},      // Turkish dotted capital I
      {u"istanbul", 0, "en_US", u"ISTANBUL"},
      {u"a\xD800"
       u"b",
       0, nullptr,
       u"A\xD800"
       u"B"},  // lone surrogate left alone
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // The literals are read-only, so the conversion works on a copy. The final comparison covers
    // the length too, which must stay the same because the buffer can't grow.
    std::u16string text(c.in);
    if (c.locale)
      EXPECT_EQ(SES_internal_wtoupper(text.data(), c.count, c.locale), 0);
    else
      EXPECT_EQ(SES_wtoupper(text.data(), c.count, 0), 0);
    EXPECT_EQ(text, c.out);
  }
  EXPECT_EQ(SES_wtoupper(nullptr, 0, 0), SE_INVALID_POINTER);
  EXPECT_NE(SES_icu_getDefaultLocaleID(), nullptr);
}

TEST(WString, CaseOptionIsOneSwitchForTheProcess) {
  EXPECT_EQ(SES_get_caseoption(), 0);
  // Any nonzero value is stored as 1, so 5 reads back as 1.
  SES_set_caseoption(5);
  EXPECT_EQ(SES_get_caseoption(), 1);
  SES_set_caseoption(1);
  EXPECT_EQ(SES_get_caseoption(), 1);
  // The switch is shared by the whole process, so the test puts it back to the 0 it expects at its
  // start.
  SES_set_caseoption(0);
  EXPECT_EQ(SES_get_caseoption(), 0);
}

}  // namespace

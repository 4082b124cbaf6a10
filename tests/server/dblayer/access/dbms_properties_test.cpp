// DBMS answers: function names and reserved words as host lists, fixed
// properties, release indexes, identifier validity and case conversion.
#include <gtest/gtest.h>

#include <cstdlib>

#include "access_internal.h"
#include "conn_test_util.h"
#include "db_access.h"
#include "qel_status.h"

namespace {

using conntest::make_conn;
using conntest::narrow;
using conntest::w;

// The lists belong to the caller, strings and array alike, and come from malloc. The strings go
// first because their pointers are stored in the array.
void free_list(SE_WCHAR **list, int32_t n) {
  for (int32_t i = 0; i < n; i++) free(list[i]);
  free(list);
}

TEST(DbmsProperties, FunctionNamesAndReservedWords) {
  int32_t n = 0;
  SE_WCHAR **names = nullptr;
  // The missing list is refused, but the count is still stored, as the next check shows.
  EXPECT_EQ(DB_dbms_get_function_name(&n, nullptr), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(n, 66);
  ASSERT_EQ(DB_dbms_get_function_name(&n, &names), 0);
  ASSERT_EQ(n, 66);
  // Names are found by position, so the entries pin single slots. Slot 64 holds an empty string,
  // which is still an entry of its own and keeps "||" at 65.
  struct Entry {
    int index;
    const char16_t *name;
  } entries[] = {{0, u"UPPER"}, {18, u"NONE"}, {19, u"LN"}, {51, u"CURRENT_TIMESTAMP"},
                 {57, u"%"},    {59, u"\""},   {60, u"\""}, {63, u"ESCAPE"},
                 {64, u""},     {65, u"||"}};
  for (const Entry &e : entries) EXPECT_EQ(w(names[e.index]), e.name) << e.index;
  free_list(names, n);

  SE_WCHAR **words = nullptr;
  EXPECT_EQ(DB_dbms_get_reserved_keyword_list(nullptr, &words), SE_INVALID_PARAM_VALUE);
  ASSERT_EQ(DB_dbms_get_reserved_keyword_list(&n, &words), 0);
  ASSERT_EQ(n, 115);
  // First, middle and last word: with 115 entries the last index is 114.
  EXPECT_EQ(w(words[0]), u"ACCESS");
  EXPECT_EQ(w(words[56]), u"MAXEXTENT");
  EXPECT_EQ(w(words[114]), u"WITH");
  free_list(words, n);
  // Case is ignored, but the whole word must match: TABLES is not reserved although it begins with
  // TABLE.
  EXPECT_EQ(db_dbms_is_reserved_word(u"table"), 1);
  EXPECT_EQ(db_dbms_is_reserved_word(u"TABLES"), 0);
}

TEST(DbmsProperties, FixedAnswers) {
  char text[32];
  EXPECT_EQ(DB_dbms_get_name(text), 0);
  EXPECT_STREQ(text, "Oracle");
  EXPECT_EQ(DB_dbms_get_nlsenv(text), 0);
  EXPECT_STREQ(text, "NLS_LANG");
  int32_t rules = 0;
  SE_WCHAR separators[8];
  EXPECT_EQ(DB_dbms_get_qualify_rules(&rules, separators), 0);
  EXPECT_EQ(rules, 53);
  EXPECT_EQ(w(separators), u" ..");
  EXPECT_EQ(DB_dbms_get_qualify_rules(nullptr, separators), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(DB_dbms_get_properties(), 7798895);
  // A null connection is accepted here and in the two name comparisons below.
  EXPECT_EQ(DB_dbms_is_case_sensitive(nullptr), 0);
  EXPECT_EQ(db_compare_wnames(nullptr, u"Parcels", u"PARCELS"), 0);
  // A name that is only the beginning of the other is not equal to it.
  EXPECT_NE(db_compare_wnames(nullptr, u"PARCEL", u"PARCELS"), 0);
}

TEST(DbmsRelease, IndexFromVersionText) {
  struct Case {
    const char16_t *version;
    // 0 means the version has no index, which is the answer for versions below and above the known
    // range and for empty text. Later digits need not be present: 8.2.0 is enough to give 9.
    int32_t index;
  } cases[] = {{u"8.0.4.0.0", 1},   {u"8.1.6.0.0", 7},   {u"8.2.0", 9},       {u"9.2.0.8.0", 12},
               {u"10.1.0.5", 13},   {u"10.2.0.4.0", 14}, {u"11.1.0.7.0", 15}, {u"11.2.0.4.0", 16},
               {u"12.1.0.2.0", 17}, {u"12.2.0.1.0", 0},  {u"7.3.4", 0},       {u"", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(db_dbms_release_index(c.version), c.index) << narrow(c.version);
}

TEST(DbmsIdentifier, Validity) {
  // A null or empty name passes. Digits and # are refused only as the first character, so A#1 is
  // valid and #A is not. Surrogate pairs are judged as one character: U+1D400, a letter, passes
  // and U+1F600, an emoji, does not.
  struct Case {
    const char16_t *name;
    int expected;
  } cases[] = {
      {nullptr, 0},        {u"", 0},        {u"PARCELS", 0},        {u"_TMP", 0},
      {u"A#1", 0},         {u"A$B@C.D", 0}, {u"\u00C9T\u00C9", 0},  {u"\uE000X", 0},
      {u"\U0001D400B", 0}, {u"1ABC", -322}, {u"A B", -322},         {u"A-B", -322},
      {u"A\"B", -322},     {u"#A", -322},   {u"A\U0001F600", -322}, {u"A\u0110", 0},
      {u"A\u2014B", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DB_check_identifier(nullptr, c.name), c.expected) << narrow(c.name);
}

// Oracle's limits: at most owner, table and column, each of at most 30
// bytes (UTF-8); a longer name is invalid, never accepted to be cut later.
TEST(DbmsIdentifier, PartsAndLengthLimits) {
  // The accented letter takes two bytes in UTF-8, so 15 of them fill the 30 bytes exactly and 16
  // need 32. The limit is on bytes: 16 characters are already too many.
  const std::u16string a30(30, u'A'), e15(15, u'\u00C9'), e16(16, u'\u00C9');
  const struct {
    const char *name;
    std::u16string text;
    int expected;
  } cases[] = {
      {"30 bytes", a30, 0},
      {"31 bytes", a30 + u"B", -322},
      {"10000 characters", std::u16string(10000, u'A'), -322},
      {"three parts of 30", a30 + u"." + a30 + u"." + a30, 0},
      {"four parts", u"A.B.C.D", -322},
      {"empty part", u"A..B", -322},
      {"trailing dot", u"A.", -322},
      {"15 two-byte letters", e15, 0},
      {"16 two-byte letters", e16, -322},
      {"long last part", u"A.B." + a30 + u"B", -322},
  };
  // The limit applies to each part alone: three parts of 30 with their dots make 92 characters and
  // pass, while one part of 31 fails wherever it stands.
  for (const auto &c : cases)
    EXPECT_EQ(DB_check_identifier(nullptr, c.text.c_str()), c.expected) << c.name;
}

TEST(DbmsCase, UpperAndLowerFollowTheConnectionLocale) {
  auto conn = make_conn();
  SE_WCHAR text[16] = u"parcels_i";
  // A length of 0 converts the whole string. The text is changed in place, so the next call starts
  // from the upper-case form.
  EXPECT_EQ(w(UPPERCASE(conn.get(), text, 0)), u"PARCELS_I");
  EXPECT_EQ(w(LOWERCASE(conn.get(), text, 16)), u"parcels_i");
  SE_WCHAR part[16] = u"abcdef";
  // A length shorter than the text converts only that many characters and leaves the rest as it
  // was.
  UPPERCASE(conn.get(), part, 3);
  EXPECT_EQ(w(part), u"ABCdef");
  conn->host_block.case_locale = "tr";
  SE_WCHAR turkish[8] = u"i";
  EXPECT_EQ(w(UPPERCASE(conn.get(), turkish, 0)), u"\u0130");
  SE_WCHAR dotless[8] = u"I";
  EXPECT_EQ(w(LOWERCASE(conn.get(), dotless, 8)), u"\u0131");
  conn->host_block.case_locale = nullptr;
  // The lower-case form is i plus a combining dot, which with the terminator needs three units
  // where the buffer has two.
  SE_WCHAR grows[2] = u"\u0130";  // lower case takes two units: no room, left whole
  EXPECT_EQ(w(LOWERCASE(conn.get(), grows, 2)), u"\u0130");
}

}  // namespace

// The access text helpers: secrets in SQL texts are masked before a text
// reaches a log or a trace, and bounded copies never cut a character in
// two.
#include <gtest/gtest.h>

#include "access_internal.h"

namespace {

// Checks two text helpers with tables of cases: the masking of passwords in SQL text, and the
// bounded copy of UTF-16 text. Each table row becomes its own test, named by the row's name field,
// so names must be unique within a table and hold only letters, digits and underscores. Null input
// is tested apart, because the rows hold strings and cannot express it.
struct RedactCase {
  const char *name;
  std::u16string in;
  std::u16string out;
};

// The mask has eight asterisks whatever the secret's length, so the length does not show either. A
// quoted password is masked as one piece with its quotes and blank, and the old password after
// REPLACE is masked too.
const RedactCase kCases[] = {
    {"create_user", u"CREATE USER x IDENTIFIED BY secret", u"CREATE USER x IDENTIFIED BY ********"},
    {"lower_case_and_semicolon", u"create user x identified by secret;",
     u"create user x identified by ********;"},
    {"quoted_with_replace", u"alter user x identified by \"se cret\" replace old1",
     u"alter user x identified by ******** replace ********"},
    {"grant_with_password", u"GRANT CONNECT TO u IDENTIFIED BY pw, v IDENTIFIED BY pw2",
     u"GRANT CONNECT TO u IDENTIFIED BY ********, v IDENTIFIED BY ********"},
    {"external_user_kept", u"create user x identified externally",
     u"create user x identified externally"},
    {"plain_query_kept", u"SELECT 1 FROM DUAL", u"SELECT 1 FROM DUAL"},
    {"word_inside_name_kept", u"SELECT identified_by FROM t", u"SELECT identified_by FROM t"},
    {"empty", u"", u""},
};

class SqlRedact : public ::testing::TestWithParam<RedactCase> {};

TEST_P(SqlRedact, Masks) { EXPECT_EQ(db_sql_text_for_log(GetParam().in.c_str()), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Texts, SqlRedact, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SqlRedactInput, NullIsEmpty) { EXPECT_EQ(db_sql_text_for_log(nullptr), u""); }

struct CopyCase {
  const char *name;
  std::u16string src;
  // Counts UTF-16 units including the terminator: capacity 4 leaves 3 units of text, so "ab" plus
  // a two-unit pair is cut back to "ab".
  size_t capacity;
  std::u16string out;
};

// U+1F600 is the pair D83D DE00.
const CopyCase kCopyCases[] = {
    {"fits", u"abc", 4, u"abc"},
    {"cut", u"abcdef", 4, u"abc"},
    {"pair_fits", u"a\U0001F600", 4, u"a\U0001F600"},
    {"pair_would_be_cut", u"ab\U0001F600", 4, u"ab"},
    {"pair_at_the_start_cut", u"\U0001F600", 2, u""},
    {"pair_then_more", u"\U0001F600b", 3, u"\U0001F600"},
    {"capacity_one", u"abc", 1, u""},
};

class TextCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(TextCopy, CutsNeverSplitASurrogatePair) {
  const CopyCase &c = GetParam();
  // The filler is non-zero and the buffer is longer than the largest capacity, so a copy that
  // forgot its terminator would show '#' in the result.
  std::u16string buf(8, u'#');
  db_wcopy(buf.data(), c.capacity, c.src.c_str());
  EXPECT_EQ(std::u16string(buf.c_str()), c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextCopy, ::testing::ValuesIn(kCopyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TextCopy, NullSourceGivesEmptyText) {
  SE_WCHAR buf[4] = {u'x', u'x', u'x', 0};
  db_wcopy(buf, 4, nullptr);
  EXPECT_EQ(buf[0], 0);
}

}  // namespace

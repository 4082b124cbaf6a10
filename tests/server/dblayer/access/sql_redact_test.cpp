// Secrets in SQL texts are masked before a text reaches a log or a trace.
#include <gtest/gtest.h>

#include "access_internal.h"

namespace {

// Passes SQL texts to db_sql_text_for_log and compares the whole returned text, so both the
// masking and the untouched remainder are checked. The table feeds one parameterised test, and a
// null text is tested separately.
struct RedactCase {
  const char *name;
  std::u16string in;
  std::u16string out;
};

// The mask is eight asterisks whatever the length of the password, and a quoted password is
// replaced together with its quotes and inner space. A semicolon or comma after the password
// survives.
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

TEST_P(SqlRedact, Masks) {
  EXPECT_EQ(db_sql_text_for_log(GetParam().in.c_str()), GetParam().out);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, SqlRedact, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SqlRedactInput, NullIsEmpty) { EXPECT_EQ(db_sql_text_for_log(nullptr), u""); }

}  // namespace

// Credential text forms of log-on: password, password change, connect
// string with product prefix, AS SYSDBA, TWO_TASK and the length limit.
#include <gtest/gtest.h>

#include <string>

#include "logon_parse.h"
#include "oci.h"
#include "qel_status.h"

namespace {

// Splits credential text into password, new password, connect name and session mode, without
// logging on. Each ParseCase row holds the input, an optional TWO_TASK value and the expected
// parts, and becomes one run of the Splits test. A connect string in the credentials is expected
// in upper case, while a name taken from TWO_TASK keeps its case.
struct ParseCase {
  const char *name;
  std::u16string credentials;
  const char *two_task;
  int status;
  std::u16string password;
  std::u16string new_password;
  std::u16string attach;
  int mode;
};

// The lengths sit on both sides of the limit: 159 is the longest accepted name, 160 the first
// refused.
const std::u16string k159(159, u'c');
const std::u16string k160(160, u'c');
// kCases keeps pointers into the narrow strings, so they must be defined before it and never
// change.
const std::string k159a(159, 'c');
const std::string k160a(160, 'c');

std::u16string upper(std::u16string s) {
  // Only ASCII letters are raised, by subtracting 32: 'c' (99) becomes 'C' (67).
  for (auto &c : s) c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
  return s;
}

// AS SYSDBA without a connect string leaves the name empty even when TWO_TASK is set. Of two names
// separated by a comma the second is used, so "a,b" gives b.
const ParseCase kCases[] = {
    {"connect_string_upper_cased", u"pw@conn", nullptr, 0, u"pw", u"", u"CONN", OCI_DEFAULT},
    {"prefix_and_sysdba_in_connect", u"pw@qel:oracle11g:conn as sysdba", nullptr, 0, u"pw", u"",
     u"CONN", OCI_SYSDBA},
    {"older_prefix", u"pw@qel:oracle10g:svc", nullptr, 0, u"pw", u"", u"SVC", OCI_DEFAULT},
    {"sysdba_after_password_no_two_task", u"pw as sysdba", "ignored", 0, u"pw", u"", u"",
     OCI_SYSDBA},
    {"sysdba_before_at", u"pw AS SYSDBA@conn", nullptr, 0, u"pw", u"", u"CONN", OCI_SYSDBA},
    {"password_change", u"old^ ^new@conn", nullptr, 0, u"old", u"new", u"CONN", OCI_DEFAULT},
    {"password_change_no_connect", u"old^ ^new", nullptr, 0, u"old", u"new", u"", OCI_DEFAULT},
    {"two_task_second_name", u"pw", "a,b", 0, u"pw", u"", u"b", OCI_DEFAULT},
    {"two_task_plain", u"pw", "svc", 0, u"pw", u"", u"svc", OCI_DEFAULT},
    {"no_two_task", u"pw", nullptr, 0, u"pw", u"", u"", OCI_DEFAULT},
    {"comma_in_connect_string", u"pw@a,b", nullptr, 0, u"pw", u"", u"B", OCI_DEFAULT},
    {"empty_credentials", u"", nullptr, 0, u"", u"", u"", OCI_DEFAULT},
    {"tab_before_sysdba", u"pw\tAS SYSDBA", nullptr, 0, u"pw", u"", u"", OCI_SYSDBA},
    {"connect_159_chars", u"pw@" + k159, nullptr, 0, u"pw", u"", upper(k159), OCI_DEFAULT},
    {"connect_160_chars", u"pw@" + k160, nullptr, SE_CONNECT_STRING_TOO_LONG, u"pw", u"", u"",
     OCI_DEFAULT},
    {"two_task_159_bytes", u"pw", k159a.c_str(), 0, u"pw", u"", k159, OCI_DEFAULT},
    {"two_task_160_bytes", u"pw", k160a.c_str(), SE_CONNECT_STRING_TOO_LONG, u"pw", u"", u"",
     OCI_DEFAULT},
};

class LogonParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LogonParse, Splits) {
  const ParseCase &c = GetParam();
  DB_LogonCredentials out;
  int rc = db_logon_parse(c.credentials.c_str(), c.two_task, &out);
  ASSERT_EQ(rc, c.status);
  // For a refused input only the status counts; the other expected values in that row are not
  // compared.
  if (rc != 0) return;
  EXPECT_EQ(out.password, c.password);
  EXPECT_EQ(out.new_password, c.new_password);
  EXPECT_EQ(out.attach, c.attach);
  EXPECT_EQ(out.session_mode, c.mode);
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, LogonParse, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LogonParseInput, NullCredentialsAreEmpty) {
  DB_LogonCredentials out;
  EXPECT_EQ(db_logon_parse(nullptr, nullptr, &out), 0);
  EXPECT_TRUE(out.password.empty());
}

}  // namespace

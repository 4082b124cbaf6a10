// Golden cases of the proxy clause of ALTER USER: the Oracle text in, the
// catalogue calls (or the Oracle error) out.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "translate.h"

namespace {

// One row of the table below. A row that translates has ora 0 and lists fragments, each of which
// must occur somewhere in the server text; their order and the rest of that text go unchecked. A
// refused row leaves has empty and is judged by its error number alone.
struct Case {
  const char *name;
  const char *oracle;
  int ora;                        // expected ora_error (0: translates)
  std::vector<const char *> has;  // fragments of the server text
};

// Unquoted names are expected in upper case and quoted ones as written: app becomes 'APP', "Mid"
// stays 'Mid', and the quote in a'b is doubled to 'a''b' so that it cannot end the literal. Two
// users before GRANT give two calls in one text.
const std::vector<Case> kCases = {
    {"grant",
     "ALTER USER app GRANT CONNECT THROUGH mid",
     0,
     {"SELECT oci_sys.grant_connect_through('APP', 'MID', false)"}},
    {"authentication required",
     "alter user app grant connect through mid authentication required",
     0,
     {"oci_sys.grant_connect_through('APP', 'MID', true)"}},
    {"authenticated using password",
     "ALTER USER app GRANT CONNECT THROUGH mid AUTHENTICATED USING PASSWORD",
     0,
     {"oci_sys.grant_connect_through('APP', 'MID', true)"}},
    {"several clients, quoted proxy",
     "ALTER USER a, \"b\" GRANT CONNECT THROUGH \"Mid\"",
     0,
     {"oci_sys.grant_connect_through('A', 'Mid', false), oci_sys.grant_connect_through('b', 'Mid', "
      "false)"}},
    {"revoke",
     "ALTER USER app REVOKE CONNECT THROUGH mid",
     0,
     {"SELECT oci_sys.revoke_connect_through('APP', 'MID')"}},
    {"quote in a name stays a literal",
     "ALTER USER \"a'b\" GRANT CONNECT THROUGH mid",
     0,
     {"oci_sys.grant_connect_through('a''b', 'MID', false)"}},
    {"role clause", "ALTER USER app GRANT CONNECT THROUGH mid WITH ROLE r1", 3001, {}},
    {"no roles", "ALTER USER app GRANT CONNECT THROUGH mid WITH NO ROLES", 3001, {}},
    {"enterprise users", "ALTER USER app GRANT CONNECT THROUGH ENTERPRISE USERS", 3001, {}},
    {"certificate",
     "ALTER USER app GRANT CONNECT THROUGH mid AUTHENTICATED USING CERTIFICATE",
     3001,
     {}},
    {"revoke with authentication",
     "ALTER USER app REVOKE CONNECT THROUGH mid AUTHENTICATION REQUIRED",
     3001,
     {}},
    {"missing THROUGH", "ALTER USER app GRANT CONNECT mid", 905, {}},
    {"trailing text", "ALTER USER app GRANT CONNECT THROUGH mid extra", 933, {}},
};

class ProxyClause : public ::testing::TestWithParam<Case> {};

TEST_P(ProxyClause, Translates) {
  const Case &c = GetParam();
  // Translation alone is tested here, so the case opens no database connection.
  auto t = oci_pg::translate(c.oracle);
  EXPECT_EQ(t->ora_error, c.ora) << c.oracle << " -> " << t->ora_message;
  for (const char *frag : c.has) EXPECT_NE(t->sql.find(frag), std::string::npos) << t->sql;
}

INSTANTIATE_TEST_SUITE_P(AlterUser, ProxyClause, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           // Google Test takes letters, digits and underscores in a parameter's
                           // name and needs the names unique. "no roles" becomes no_roles, so two
                           // case names must differ in more than their punctuation.
                           std::string n;
                           for (const char *p = i.param.name; *p; ++p)
                             n += std::isalnum(*p) ? *p : '_';
                           return n;
                         });

}  // namespace

// Set-up shared by the proxytrans database tests: the users and grants they
// rely on, made once per binary through the statement layer as SYS, over the
// shared fixture (db_conn.h). Every user's password is kPassword.
//   PT_MID   the primary user of the proxy tests
//   PT_CLI   may connect through PT_MID; holds roles PT_R1, PT_R2; owns T
//   PT_AUTH  may connect through PT_MID with its password only
//   PT_OTHER may not connect through anyone
#pragma once

#include <string>

#include "db_conn.h"

namespace proxytest {

inline constexpr const char16_t *kPassword = u"pw_pt";

// False (with a reason) when the database cannot be prepared.
bool prepare(std::string *why);

using dbtest::query_text;

// Rows of PT_CLI.T as a separate SYS session sees them (committed rows).
int committed_rows();

}  // namespace proxytest

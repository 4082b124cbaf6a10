// A test's own users, dropped once the test is over (repo_fixture.cpp): every
// test makes its schema afresh, and the schemas of the tests before it would
// otherwise stay in the binary's database, where each dictionary view a
// later test (or the library under it) reads has to pass over them. Kept
// apart from repo_fixture.h for the few fixtures that make users of their
// own.
#pragma once

#include <string>

namespace repotest {

// Drops user, with everything it owns and its row of the master schema's
// INSTANCES, when another test next makes a user (make_user, on the SYS
// connection it opens anyway): by then the test's fixture and its
// connections are gone. The last test's user goes with the binary's
// database. Best effort: a user that cannot be dropped is reported on
// stderr and no test fails for it. Nothing with QEL_TEST_KEEP_DB set (the
// binary's database is kept to look at).
void drop_after_test(const std::u16string &user);

}  // namespace repotest

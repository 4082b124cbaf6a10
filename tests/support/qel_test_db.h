// Test database fixture: every test binary that talks to the database gets
// its own database, cloned from the template that scripts/pg.sh builds, and
// the OCI layer is pointed at it through QEL_OCI_DATABASE. The binary's
// main() lives here; tests only include this header for the helpers below.
#pragma once
#include <string>

namespace qeltest {

// Name of this binary's private database.
const std::string &database_name();

// libpq connection string for the cluster's superuser on that database; for
// assertions and set-up that the layer under test cannot do itself.
std::string super_conninfo();

// Runs one statement as the superuser on this binary's database; returns the
// first column of the first row ("" when none) and fails the test on error.
std::string super_exec(const std::string &sql);

}  // namespace qeltest

// Test database fixture: every test binary that talks to the database gets
// its own database, cloned from the template that scripts/pg.sh builds, and
// the OCI layer is pointed at it through QEL_OCI_DATABASE. The binary's
// main() lives here; tests only include this header for the helpers below.
//
// Two variables let tests share a costly set-up (a ctest fixture): with
// QEL_TEST_DATABASE the binary's database has that name and stays when the
// binary ends (a base another binary starts from); with
// QEL_TEST_BASE_DATABASE the binary's database is a clone of that base
// instead of the template, with the base's users and roles made its own
// (oci_sys.adopt_database), so that each binary still works alone.
#pragma once
#include <string>
#include <vector>

namespace qeltest {

// Name of this binary's private database.
const std::string &database_name();

// The base database this binary's database was cloned from
// (QEL_TEST_BASE_DATABASE), or "".
std::string base_database();

// Drops a database of the cluster with the Oracle users and roles set up in
// it; nothing when there is none. Throws on failure.
void drop_database(const std::string &name);

// libpq connection string for the cluster's superuser on that database; for
// assertions and set-up that the layer under test cannot do itself.
std::string super_conninfo();

// Runs one statement as the superuser on this binary's database; returns the
// first column of the first row ("" when none) and fails the test on error.
std::string super_exec(const std::string &sql);

// The server's plan of a query (EXPLAIN, every line) with the server
// settings given for it ("SET LOCAL a = b; ..."), run as the superuser,
// then "=" and the query's first value when with_answer.
std::string server_plan(const std::string &query, const std::string &settings,
                        bool with_answer = false);

// The password of the administrative users SYS and SYSTEM that the fixture
// set the database up with (env QEL_OCI_SYS_PASSWORD, a setting).
std::string sys_password();

// Points QEL_OCI_SERVICES at a private service map that gives each name the
// parameters of the DEFAULT entry of the map scripts/pg.sh wrote (removed at
// exit). False, with why, when there is no such entry.
bool write_service_map(const std::vector<std::string> &names, std::string *why);

// The binary's own arguments, those GoogleTest did not take (program name
// excluded), for tests that take sizes or seeds.
const std::vector<std::string> &program_arguments();

}  // namespace qeltest

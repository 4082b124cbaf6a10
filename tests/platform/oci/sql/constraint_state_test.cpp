// The constraint states' records on the server: only the keeper functions
// write them, for a user who may alter the table, and a kept definition is
// never text a caller handed in.
#include <gtest/gtest.h>

#include "catalog_session.h"

namespace catalog_test {
namespace {

constexpr const char *kOwner = "CST/pw";
constexpr const char *kOther = "CSO/pw";

const Step kSteps[] = {
    {nullptr, "SELECT oci_sys.create_user('CST', 'pw')", ""},
    {nullptr, "SELECT oci_sys.create_user('CSO', 'pw')", ""},
    {nullptr, "SELECT oci_sys.grant_role('CONNECT', 'CST', false)", ""},
    {nullptr, "SELECT oci_sys.grant_role('RESOURCE', 'CST', false)", ""},
    {nullptr, "SELECT oci_sys.grant_role('CONNECT', 'CSO', false)", ""},
    {kOwner, R"(CREATE TABLE "CST"."T" ("ID" numeric, "V" numeric))", ""},
    // Nobody writes the records directly, nor keeps a key on another's table.
    {kOwner,
     R"(INSERT INTO oci_sys.disabled_constraints VALUES ('"CST"."T"'::regclass, 'X', 'c', 'CHECK (true)', '{}'))",
     "!deny"},
    {kOther, R"(SELECT oci_sys.keep_disabled_key('"CST"."T"'::regclass, 'T_PK', 'p', ARRAY['ID']))",
     "ORA-01031"},
    {kOther, R"(SELECT oci_sys.forget_disabled('"CST"."T"'::regclass, 'T_PK'))", "ORA-01031"},
    // The owner keeps a key by checked column names; the definition is built.
    {kOwner,
     R"(SELECT oci_sys.keep_disabled_key('"CST"."T"'::regclass, 'T_PK', 'p', ARRAY['ID) --']))",
     "ORA-00904"},
    {kOwner, R"(SELECT oci_sys.keep_disabled_key('"CST"."T"'::regclass, 'T_PK', 'p', ARRAY['ID']))",
     ""},
    {kOwner, "SELECT def FROM oci_sys.disabled_constraints", "PRIMARY KEY (\"ID\")"},
    {kOther, "SELECT count(*) FROM oci_sys.disabled_constraints", "0"},
    // A check kept from the catalogue reads as the server prints it.
    {kOwner, R"(ALTER TABLE "CST"."T" ADD CONSTRAINT "T_CK" CHECK ("V" > 0))", ""},
    {kOwner,
     R"(SELECT oci_sys.switch_constraint('"CST"."T"', false, NULL, 'T_CK', NULL, false, NULL))",
     ""},
    {kOwner, "SELECT def FROM oci_sys.disabled_constraints WHERE name = 'T_CK'",
     "CHECK ((\"V\" > (0)::numeric))"},
    {kOwner, R"(INSERT INTO "CST"."T" VALUES (1, -1))", ""},
    {kOwner,
     R"(SELECT oci_sys.switch_constraint('"CST"."T"', true, NULL, 'T_CK', NULL, false, NULL))",
     "ORA-02293"},
};

TEST(ConstraintState, RecordsAreWrittenOnlyByTheKeepers) {
  Script script;
  script.run(kSteps, std::size(kSteps));
}

}  // namespace
}  // namespace catalog_test

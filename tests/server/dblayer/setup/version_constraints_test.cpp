// The keys to STATES against the server: a repository with rows of states
// that are gone in every table of the family, enforced (dead rows removed,
// every key validated, the flag procedure telling new connections that
// deltas are covered), disabled, and the cases that stop the enforce.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "db_instance.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "version_repo_fixture.h"

namespace setuptest {
namespace {

using repotest::utf8;

class VersionConstraints : public versiontest::DeltaTableTest {
 protected:
  void SetUp() override {
    DeltaTableTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    reg_ = reg();
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg_), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(S_create_adds_table(conn(), &reg_, conn()->dbms_release), 0)
        << utf8(conn()->xerr.message);
    ASSERT_EQ(S_create_deletes_table(conn(), &reg_), 0) << utf8(conn()->xerr.message);
  }
  std::string keys() {
    return repotest::query_list(
        conn(),
        u"SELECT constraint_name || ':' || status || ':' || validated FROM user_constraints "
        u"WHERE constraint_type = 'R' AND constraint_name LIKE '%STATES%' ORDER BY "
        u"constraint_name");
  }
  // The diagnosis's status and report.
  std::pair<int, std::string> diagnose() {
    FILE *out = tmpfile();
    int rc = DB_instance_diagnose_version_constraints(conn(), out);
    std::string text(8192, '\0');
    rewind(out);
    text.resize(fread(text.data(), 1, text.size(), out));
    fclose(out);
    return {rc, text};
  }
  int delta_ri_of_new_connection() {
    auto other = open_another();
    return (*other)->delta_ri_enabled;
  }
  SE_Registration reg_{};
};

constexpr char kAllEnabled[] =
    "A7_STATES_FK:ENABLED:VALIDATED,D7_STATES_FK1:ENABLED:VALIDATED,"
    "D7_STATES_FK2:ENABLED:VALIDATED,STATES_FK:ENABLED:VALIDATED,"
    "STATES_LINEAGE_FK:ENABLED:VALIDATED,STATES_MVTABLES_FK:ENABLED:VALIDATED,"
    "STATES_VERSIONS_FK:ENABLED:VALIDATED";

TEST_F(VersionConstraints, EnforceRemovesDeadRowsThenDisable) {
  int64_t live = make_state(0);
  ASSERT_GT(live, 0);
  // Rows of state 999, which does not exist, in every table with a recovery.
  repotest::exec(conn(),
                 u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (999, 999)");
  repotest::exec(conn(),
                 u"INSERT INTO mvtables_modified (state_id, registration_id) VALUES (999, 7)");
  repotest::exec(conn(), db_wformat("INSERT INTO a7 (objectid, qel_state_id) VALUES (1, %lld)",
                                    static_cast<long long>(live)));
  repotest::exec(conn(), u"INSERT INTO a7 (objectid, qel_state_id) VALUES (2, 999)");
  const long long rows[3][2] = {{live, 0}, {999, 0}, {live, 999}};
  for (int i = 0; i < 3; i++)
    repotest::exec(conn(), db_wformat("INSERT INTO d7 (deleted_at, qel_deletes_row_id, "
                                      "qel_state_id) VALUES (%lld, %d, %lld)",
                                      rows[i][0], i + 1, rows[i][1]));

  // Keys never made are no problem: the family is optional.
  EXPECT_EQ(diagnose(), std::make_pair(0, std::string("Version constraints: 0 in force, 7 absent, "
                                                      "0 disabled or not validated.\n")));
  // Without ALTER ANY TABLE nothing runs.
  EXPECT_EQ(DB_instance_enforce_version_constraints(conn(), nullptr, 0), SE_NO_PERMISSIONS);
  EXPECT_EQ(keys(), "");
  instancetest::sys_exec(u"GRANT ALTER ANY TABLE TO " + owner());

  ASSERT_EQ(DB_instance_enforce_version_constraints(conn(), nullptr, 0), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  EXPECT_EQ(keys(), kAllEnabled);
  // The registration look-up lent for the run is taken back.
  EXPECT_EQ(conn()->host_block.host_registration_cb, nullptr);
  EXPECT_EQ(q(u"SELECT count(*) FROM state_lineages WHERE lineage_id = 999"), "0");
  EXPECT_EQ(q(u"SELECT count(*) FROM mvtables_modified"), "0");
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT objectid FROM a7 ORDER BY 1"), "1");
  // Either state column naming a missing state condemns a deletes row.
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT qel_deletes_row_id FROM d7 ORDER BY 1"), "1");
  EXPECT_EQ(q(u"SELECT count(*) FROM user_ind_columns WHERE index_name = 'VERSIONS_STATEID_IX'"),
            "1");
  EXPECT_EQ(delta_ri_of_new_connection(), 1);
  EXPECT_EQ(diagnose().first, 0);
  // In force already: a second run changes nothing and succeeds.
  ASSERT_EQ(DB_instance_enforce_version_constraints(conn(), nullptr, 0), 0);
  EXPECT_EQ(keys(), kAllEnabled);
  // Leaving the deltas out records that new delta tables get no keys.
  ASSERT_EQ(DB_instance_enforce_version_constraints(conn(), nullptr, 1), 0);
  EXPECT_EQ(delta_ri_of_new_connection(), 0);

  ASSERT_EQ(DB_instance_disable_version_constraints(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(keys().find(":ENABLED:"), std::string::npos) << keys();
  EXPECT_EQ(q(u"SELECT count(*) FROM user_objects WHERE object_name = 'QEL_FLAG_DELTA_RI_ENABLED'"),
            "0");
  EXPECT_EQ(delta_ri_of_new_connection(), 0);  // STATES_FK disabled
  // Disabled keys are problems, each on a line of its own.
  auto [status, report] = diagnose();
  EXPECT_EQ(status, SE_PROBLEMS_FOUND);
  const std::string o = utf8(owner());
  EXPECT_EQ(report.find("Constraint STATES_FK on " + o +
                        ".STATES is disabled or not validated.\n"
                        "Constraint STATES_LINEAGE_FK on " +
                        o + ".STATE_LINEAGES"),
            0u)
      << report;
  EXPECT_NE(
      report.find("Constraint D7_STATES_FK2 on " + o +
                  ".D7 is disabled or not validated.\n"
                  "Version constraints: 0 in force, 0 absent, 7 disabled or not validated.\n"),
      std::string::npos)
      << report;
  // Disabled keys are enabled again.
  ASSERT_EQ(DB_instance_enforce_version_constraints(conn(), nullptr, 0), 0);
  EXPECT_EQ(keys(), kAllEnabled);
}

TEST_F(VersionConstraints, StatesOfMissingParentsStopTheEnforce) {
  instancetest::sys_exec(u"GRANT ALTER ANY TABLE TO " + owner());
  // Keys never made: disabling them is no failure, nor is the missing
  // flag procedure.
  EXPECT_EQ(DB_instance_disable_version_constraints(conn()), 0) << utf8(conn()->xerr.message);
  repotest::exec(conn(),
                 u"INSERT INTO states (state_id, owner, creation_time, closing_time, "
                 u"parent_state_id, lineage_name) SELECT 50, owner, creation_time, closing_time, "
                 u"49, 50 FROM states WHERE state_id = 0");
  EXPECT_EQ(DB_instance_enforce_version_constraints(conn(), nullptr, 0), -1);
  EXPECT_EQ(keys(), "");
  EXPECT_EQ(q(u"SELECT count(*) FROM states WHERE state_id = 50"), "1");  // reported, kept
}

// The setup tool's entry connects by itself.
TEST_F(VersionConstraints, ToolEntry) {
  instancetest::sys_exec(u"GRANT ALTER ANY TABLE TO " + owner());
  std::string home8 = QEL_HOME_DIR;
  std::u16string home(home8.begin(), home8.end());
  std::u16string password = instancetest::password_of(owner());
  auto tool = [&](int32_t enforce) {
    return DB_version_constraints_enforce(u"", "oracle", nullptr, u"qel", owner().c_str(),
                                          owner().c_str(), password.c_str(), home.c_str(), nullptr,
                                          enforce, 0);
  };
  ASSERT_EQ(tool(1), 0);
  EXPECT_EQ(keys(), kAllEnabled);
  ASSERT_EQ(tool(0), 0);
  EXPECT_EQ(keys().find(":ENABLED:"), std::string::npos) << keys();
  EXPECT_EQ(DB_instance_update_table_stats(), SE_NOT_SUPPORTED_FOR_OBJECT);
}

}  // namespace
}  // namespace setuptest

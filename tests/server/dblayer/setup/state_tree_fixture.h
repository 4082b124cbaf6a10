// Set-up of the state-tree tool tests: the delta-table repository (PARCELS
// registered as multiversioned table 7 with its adds and deletes tables),
// the lock tables and packages the table locks need, and helpers that plant
// states, versions and rows directly and capture a tool's report.
#pragma once

#include <cstdio>
#include <string>

#include "db_setup.h"
#include "version_repo_fixture.h"

namespace setuptest {

class StateTreeTest : public versiontest::DeltaTableTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A STATES row written directly (lineage name = lineage).
  void plant_state(int64_t id, int64_t parent, int64_t lineage);
  // A VERSIONS row of the schema owner written directly.
  void plant_version(const char16_t *name, int32_t id, int64_t state, int32_t parent_id = 0);
  // A report stream and what was written to it so far.
  FILE *out() const { return out_; }
  std::string report();
  std::string list(const std::u16string &sql) { return repotest::query_list(conn(), sql); }
  SE_Registration reg_{};

 private:
  FILE *out_ = nullptr;
};

}  // namespace setuptest

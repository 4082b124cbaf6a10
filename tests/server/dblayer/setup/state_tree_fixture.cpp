// Set-up of the state-tree tool tests (see state_tree_fixture.h).
#include "state_tree_fixture.h"

#include <gtest/gtest.h>

#include "db_logfile.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "qel_string.h"

namespace setuptest {

using repotest::utf8;

// Builds the database that a state-tree test starts from and clears up after it. SetUp extends the
// inherited fixture in order: lock tables, packages, the registration with its adds and deletes
// tables, then the log and a temporary report stream. The plant helpers write rows straight into
// the system tables, so a test can make references that lead nowhere, and report() reads back what
// a tool wrote.
void StateTreeTest::SetUp() {
  DeltaTableTest::SetUp();
  // A fatal assertion in the base SetUp ends that function alone, so its outcome is checked here
  // before the connection is used.
  if (IsSkipped() || HasFatalFailure()) return;
  static const char *const kPackages[] = {"pinfo_util", "lock_util", nullptr};
  // The shared tables the table locks and their package use.
  ASSERT_EQ(DBS_process_information_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  for (auto create : {DBS_layer_locks_create, DBS_state_locks_create, DBS_table_locks_create,
                      DBS_object_locks_create})
    ASSERT_EQ(create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  repotest::load_packages(conn(), kPackages);
  reg_ = reg();
  reg_.object_flags |= DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM;
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg_), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(S_create_adds_table(conn(), &reg_, conn()->dbms_release), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(S_create_deletes_table(conn(), &reg_), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_log_init(conn()), 0);  // as the tools' host entries do
  out_ = tmpfile();
  ASSERT_NE(out_, nullptr);
}

void StateTreeTest::TearDown() {
  // GoogleTest runs TearDown even after SetUp stopped early, so the stream may still be null.
  if (out_) fclose(out_);
  if (conn()) DB_log_end(conn());
  DeltaTableTest::TearDown();
}

// Owner and times are copied from state 0; without that row the SELECT yields nothing and no state
// is planted.
void StateTreeTest::plant_state(int64_t id, int64_t parent, int64_t lineage) {
  repotest::exec(conn(), db_wformat("INSERT INTO states (state_id, owner, creation_time, "
                                    "closing_time, parent_state_id, lineage_name) SELECT %lld, "
                                    "owner, creation_time, closing_time, %lld, %lld FROM states "
                                    "WHERE state_id = 0",
                                    static_cast<long long>(id), static_cast<long long>(parent),
                                    static_cast<long long>(lineage)));
}

void StateTreeTest::plant_version(const char16_t *name, int32_t id, int64_t state,
                                  int32_t parent_id) {
  repotest::exec(conn(),
                 db_wformat("INSERT INTO versions (name, owner, version_id, status, "
                            "state_id, parent_version_id, creation_time) VALUES ('%U', "
                            "'%U', %d, 1, %lld, %d, SYSDATE)",
                            name, owner().c_str(), id, static_cast<long long>(state), parent_id));
}

std::string StateTreeTest::report() {
  fflush(out_);
  long size = ftell(out_);
  std::string text(size_t(size), '\0');
  rewind(out_);
  size_t got = fread(text.data(), 1, text.size(), out_);
  text.resize(got);
  // Back to the end, so that the next tool appends; C also requires a reposition between reading
  // and writing one stream.
  fseek(out_, 0, SEEK_END);
  return text;
}

}  // namespace setuptest

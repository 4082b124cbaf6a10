// Set-up of the state-write and version tests (see version_repo_fixture.h).
#include "version_repo_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db_shared_state.h"

namespace versiontest {

void VersionRepoTest::SetUp() {
  RepositoryTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  static const char *const kPackages[] = {"qel_util", "version_util", nullptr};
  DB_ConnectionRecord *c = conn();
  ASSERT_EQ(DB_instance_states_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  ASSERT_EQ(DB_instance_lineages_table_create(c, nullptr, 0, 0, 0), 0) << utf8(c->xerr.message);
  ASSERT_EQ(DB_instance_versions_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  ASSERT_EQ(DB_instance_modified_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  ASSERT_EQ(DBS_lineages_modified_create(c, nullptr), 0) << utf8(c->xerr.message);
  ASSERT_EQ(DB_instance_registry_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  repotest::load_packages(owner(), kPackages);
  reopen();
}

std::unique_ptr<instancetest::Instance> VersionRepoTest::open_another() const {
  auto other = std::make_unique<instancetest::Instance>(owner(), owner(),
                                                        instancetest::password_of(owner()));
  EXPECT_EQ(other->status(), 0);
  return other;
}

int64_t VersionRepoTest::make_state(int64_t parent, bool closed) {
  SE_StateRecord rec{};
  int rc = DB_state_get_by_id(conn(), parent, 1, &rec);
  EXPECT_EQ(rc, 0) << "parent " << parent;
  if (rc != 0) return -1;
  // The new state's parent is the last id of the list: the parent itself.
  std::vector<int64_t> ids = lineage_of(rec);
  ids.push_back(parent);
  State under(parent, rec.lineage_name, ids);
  under.rec.closing_time = closed ? 1 : 0;
  int64_t id = -1, lineage = 0;
  int when = 0;
  rc = DB_sp_states_def_insert(conn(), &under.rec, &id, &lineage, &when);
  std::free(rec.lineage);
  EXPECT_EQ(rc, 0) << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  return rc == 0 ? id : -1;
}

std::vector<int64_t> VersionRepoTest::lineage_rows(int64_t lineage_name, int64_t state_id) {
  std::string list = repotest::query_list(
      conn(), db_wformat("SELECT lineage_id FROM state_lineages WHERE lineage_name = %lld AND "
                         "lineage_id <= %lld ORDER BY lineage_id",
                         static_cast<long long>(lineage_name), static_cast<long long>(state_id)));
  std::vector<int64_t> ids;
  for (size_t at = 0; at < list.size();) {
    size_t comma = list.find(',', at);
    ids.push_back(std::atoll(list.substr(at, comma - at).c_str()));
    at = comma == std::string::npos ? list.size() : comma + 1;
  }
  return ids;
}

}  // namespace versiontest

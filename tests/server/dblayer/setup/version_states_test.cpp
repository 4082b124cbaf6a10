// The version-state list against the server: fork states of planted state
// trees, one version or state named by the tools' argument, and the id
// reader's array fetches and cached statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_string.h"
#include "setup_internal.h"
#include "state_tree_fixture.h"

namespace setuptest {
namespace {

using repotest::utf8;
using setup::S_VersionStateList;

// Joins ids with commas in the order they stand, so one string comparison checks both content and
// order; an empty vector gives "".
std::string ids(const std::vector<int64_t> &v) {
  std::string s;
  for (int64_t id : v) s += (s.empty() ? "" : ",") + std::to_string(id);
  return s;
}

class VersionStates : public StateTreeTest {};

TEST_F(VersionStates, ForkStatesOfPlantedTrees) {
  struct Edge {
    int64_t state, parent;
  };
  // One planted tree: its parent links, the states that get a version, whether DEFAULT also stands
  // at state 0, and the expected list in ascending order.
  struct Case {
    const char *name;
    std::vector<Edge> tree;
    std::vector<int64_t> versions;
    bool version_at_0;
    const char *list;
  };
  // A fork is listed where branches leading to versions part: in the first row 4 and 5 meet at 2,
  // while 1 has a single child and stays out. A fork directly below a version state or another
  // fork is left out: a version at 0 drops 1, and in the fourth row 1 drops 2. Branches without
  // versions don't count, so in the pruned row 2 is no fork.
  const Case cases[] = {
      {"branch below a chain", {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 2}}, {4, 5}, false, "2,4,5"},
      {"parent is a version state", {{1, 0}, {2, 1}, {3, 1}}, {2, 3}, true, "2,3"},
      {"parent chain reaches 0", {{1, 0}, {2, 1}, {3, 1}}, {2, 3}, false, "1,2,3"},
      {"parent with two children",
       {{1, 0}, {2, 1}, {5, 1}, {3, 2}, {4, 2}},
       {3, 4, 5},
       false,
       "1,3,4,5"},
      {"pruned branch", {{1, 0}, {2, 1}, {6, 1}, {3, 2}, {4, 2}, {5, 4}}, {3, 6}, false, "1,3,6"},
      {"one version only", {{1, 0}, {2, 1}, {3, 1}}, {3}, false, "3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one repository, so each starts by emptying it. State 0 stays because every
    // tree hangs from it.
    repotest::exec(conn(), u"DELETE FROM versions");
    repotest::exec(conn(), u"DELETE FROM states WHERE state_id > 0");
    for (const Edge &e : c.tree) plant_state(e.state, e.parent, e.state);
    // Version ids only need to differ; DEFAULT takes 1 when it is planted and the others follow.
    int32_t id = 1;
    if (c.version_at_0) plant_version(u"DEFAULT", id++, 0);
    for (int64_t s : c.versions) plant_version(db_wformat("V%lld", (long long)s).c_str(), id++, s);
    S_VersionStateList list;
    // The forks are worked out from the version states already in the list, so this call must come
    // first.
    ASSERT_EQ(setup::S_get_version_states(conn(), &list), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(setup::S_add_fork_states(conn(), &list), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(ids(list.states), c.list);
    EXPECT_EQ(ids(list.lineages), c.list);  // each planted state is its own lineage
  }
}

// A broken parent link fails the fork search, and the list keeps just the version states it held
// before: 1 is not added.
TEST_F(VersionStates, MissingParentStopsForks) {
  repotest::exec(conn(), u"DELETE FROM versions");
  plant_state(1, 0, 1);
  plant_state(2, 1, 2);
  plant_state(3, 9, 3);  // parent 9 does not exist
  plant_version(u"A", 1, 2);
  plant_version(u"B", 2, 3);
  S_VersionStateList list;
  ASSERT_EQ(setup::S_get_version_states(conn(), &list), 0);
  EXPECT_EQ(setup::S_add_fork_states(conn(), &list), SE_STATE_NOEXIST);
  EXPECT_EQ(ids(list.states), "2,3");
}

// The state prefix matches in either case. Each refusal has its own status for the base state, a
// missing state and an unknown version name, and leaves the list empty.
TEST_F(VersionStates, OneVersionOrState) {
  plant_state(4, 0, 4);
  plant_version(u"EDIT", 2, 4);
  struct Case {
    const char16_t *version;
    int status;
    const char *states;
  };
  const Case cases[] = {
      {u"EDIT", 0, "4"},       {u"state:4", 0, "4"},
      {u"State:0", -4, ""},    {u"DEFAULT", -4, ""},  // the base state
      {u"State:77", -172, ""}, {u"NOSUCH", -126, ""},
      {u"State:x", -126, ""},  // no number: the whole text is a version name
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.version));
    S_VersionStateList list;
    EXPECT_EQ(setup::S_get_single_version_state(conn(), "Repair", c.version, &list), c.status);
    EXPECT_EQ(ids(list.states), c.states);
  }
}

TEST_F(VersionStates, IdReaderBatchesAndCache) {
  repotest::exec(conn(), u"CREATE TABLE nums (n NUMBER, m NUMBER)");
  for (int i = 1; i <= 250; i++)
    repotest::exec(conn(), db_wformat("INSERT INTO nums VALUES (%d, %d)", i, i * 2));
  std::vector<int64_t> a, b;
  // Starts at -1 so that a count the reader never wrote would show.
  int32_t count = -1;
  ASSERT_EQ(setup::S_select_ids_into_arrays(
                conn(), u"SELECT n, m FROM nums WHERE n > :bind_value1 ORDER BY n", 2, 1, 0, 0,
                setup::S_IDS_OWN, &a, &b, nullptr, &count),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(count, 250);
  ASSERT_EQ(a.size(), 250u);
  EXPECT_EQ(a[249], 250);
  // m is twice n, so 2 here proves the second column went to the second array.
  EXPECT_EQ(b[0], 2);
  // No rows: empty arrays.
  ASSERT_EQ(setup::S_select_ids_into_arrays(conn(), u"SELECT n FROM nums WHERE n < 0", 1, 0, 0, 0,
                                            setup::S_IDS_OWN, &a, nullptr, nullptr, &count),
            0);
  EXPECT_EQ(count, 0);
  // The array still held 250 ids from the call before, so the reader must clear it even when no
  // row comes back.
  EXPECT_TRUE(a.empty());
  // A cached kind runs what it prepared first, whatever text follows.
  ASSERT_EQ(setup::S_select_ids_into_arrays(conn(), u"SELECT n FROM nums WHERE n = :bind_value1", 1,
                                            1, 7, 0, setup::S_IDS_DUPLICATE_COUNT, &a, nullptr,
                                            nullptr, &count),
            0);
  ASSERT_EQ(setup::S_select_ids_into_arrays(conn(), u"SELECT m FROM nums WHERE n = :bind_value1", 1,
                                            1, 9, 0, setup::S_IDS_DUPLICATE_COUNT, &a, nullptr,
                                            nullptr, &count),
            0);
  // 9 and not 18 shows the first text ran again; 9 and not 7 shows the new bind value was used.
  EXPECT_EQ(ids(a), "9");
  // Freeing the cached statement is what lets the next call prepare its own text, which then
  // yields 18 for n = 9.
  setup::S_free_repair_ids_statement(conn());
  ASSERT_EQ(setup::S_select_ids_into_arrays(conn(), u"SELECT m FROM nums WHERE n = :bind_value1", 1,
                                            1, 9, 0, setup::S_IDS_DUPLICATE_COUNT, &a, nullptr,
                                            nullptr, &count),
            0);
  EXPECT_EQ(ids(a), "18");
  setup::S_free_repair_ids_statement(conn());
}

}  // namespace
}  // namespace setuptest

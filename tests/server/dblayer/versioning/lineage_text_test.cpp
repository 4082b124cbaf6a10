// Lineage texts and host subqueries, executed on the server over the
// fixture's lineage table: the ids each selects, the bind names with the
// record's suffix, and a start state outside the lineage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_versioning.h"
#include "versioning_fixture.h"

namespace {

using versiontest::conn;
using versiontest::State;

// The fixture's lineage ids 0 to 3 the subquery selects, in order, joined by ",".
std::u16string ids_of(const std::u16string &subquery) {
  std::u16string ids;
  for (char16_t id = u'0'; id <= u'3'; id++) {
    std::u16string sql = u"SELECT count(*) FROM (" + subquery + u") WHERE lineage_id = ";
    if (dbtest::query_int(conn(), sql + id) <= 0) continue;
    if (!ids.empty()) ids += u",";
    ids += id;
  }
  return ids;
}

TEST(LineageText, LineageStringSelectsTheStatesUpToTheState) {
  State two(2, 1, {0, 1}), three(3, 3, {0, 1});
  SE_WCHAR *t2 = nullptr, *t3 = nullptr;
  ASSERT_EQ(DB_state_lineage_string(conn(), &two.rec, nullptr, nullptr, &t2, 0, 0, 6), 0);
  ASSERT_EQ(DB_state_lineage_string(conn(), &three.rec, nullptr, nullptr, &t3, 0, 0, 6), 0);
  EXPECT_EQ(ids_of(t2), u"0,1,2");
  EXPECT_EQ(ids_of(t3), u"0,1,3");
  std::free(t2);
  std::free(t3);
}

TEST(LineageText, BindFormsNameSourceOrDifferenceBinds) {
  State two(2, 1, {0, 1});
  struct {
    int difference, mode;
    const char16_t *bind;
  } const cases[] = {{0, 4, u":source_lineage_name"},
                     {1, 4, u":diff_lineage_name"},
                     {0, 5, u":diff_lineage_name"},
                     {0, 6, u":source_state_id"}};
  for (const auto &c : cases) {
    SE_WCHAR *text = nullptr;
    ASSERT_EQ(
        DB_state_lineage_string(conn(), &two.rec, nullptr, nullptr, &text, 1, c.difference, c.mode),
        0);
    EXPECT_NE(std::u16string(text).find(c.bind), std::u16string::npos) << dbtest::utf8(text);
    std::free(text);
  }
}

TEST(LineageText, PartialLineageFromAStartStateAndOutsideTheLineage) {
  State two(2, 1, {0, 1});
  SE_WCHAR *text = nullptr;
  ASSERT_EQ(DB_state_partial_lineage_string(conn(), &two.rec, 1, nullptr, &text), 0);
  EXPECT_EQ(ids_of(text), u"1,2");
  std::free(text);
  text = reinterpret_cast<SE_WCHAR *>(1);
  EXPECT_EQ(DB_state_partial_lineage_string(conn(), &two.rec, 3, nullptr, &text), -190);
  EXPECT_EQ(text, nullptr);
  DB_ListSubquery sq{};
  sq.suffix = 'a';
  EXPECT_EQ(DB_state_partial_lineage_subquery(conn(), &two.rec, 3, &sq), -190);
  EXPECT_EQ(sq.text, nullptr);
  EXPECT_EQ(DB_state_partial_sublineage_subquery(conn(), &two.rec, 7, &sq), -190);
}

TEST(LineageText, HostSubqueriesCarryTheSuffixAndTheValues) {
  State two(2, 1, {0, 1});
  DB_ListSubquery sq{};
  sq.suffix = 'a';
  ASSERT_EQ(DB_state_lineage_subquery(conn(), &two.rec, &sq), 0);
  std::u16string text(sq.text);
  EXPECT_NE(text.find(u":lineage_namea"), std::u16string::npos);
  EXPECT_NE(text.find(u":state_ida"), std::u16string::npos);
  EXPECT_EQ(sq.state_id, 2);
  EXPECT_EQ(sq.lineage_name, 1);
  std::free(sq.text);

  DB_ListSubquery part{};
  part.suffix = 'b';
  ASSERT_EQ(DB_state_partial_sublineage_subquery(conn(), &two.rec, 0, &part), 0);
  text = part.text;
  EXPECT_NE(text.find(u"l.lineage_id > :start_idb"), std::u16string::npos);
  EXPECT_EQ(part.start_id, 0);
  std::free(part.text);

  const int64_t list[] = {1, 2};
  DB_ListSubquery range{};
  range.suffix = 'c';
  ASSERT_EQ(DB_state_list_subquery(conn(), list, 2, 1, &range), 0);
  text = range.text;
  EXPECT_NE(text.find(u":high_idc"), std::u16string::npos);
  EXPECT_NE(text.find(u":low_idc"), std::u16string::npos);
  EXPECT_EQ(range.start_id, 1);
  EXPECT_EQ(range.state_id, 2);
  std::free(range.text);
}

}  // namespace

// Lineage texts and host subqueries, executed on the server over the
// fixture's lineage table: the ids each selects, the bind names with the
// record's suffix, and a start state outside the lineage; explicit state
// lists, short ones by the caller's writer, long ones from the repository.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_logfile.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "version_repo_fixture.h"
#include "versioning_fixture.h"
#include "versioning_internal.h"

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

namespace {

// The caller's writer of the short lists: "W" and the count.
int S_writer(const int64_t *, int count, SE_WCHAR **text) {
  std::u16string out = db_wformat("W%d", count);
  *text = static_cast<SE_WCHAR *>(std::malloc((out.size() + 1) * sizeof(SE_WCHAR)));
  std::char_traits<char16_t>::copy(*text, out.c_str(), out.size() + 1);
  return 0;
}

TEST(StateListThreshold, SettingsReadAsTheProcessReadsThem) {
  const std::pair<const char *, int> cases[] = {{nullptr, 0}, {"", 0},      {"abc", 0},   {"-5", 0},
                                                {"300", 300}, {"999", 999}, {"2000", 999}};
  for (const auto &c : cases)
    EXPECT_EQ(S_state_list_threshold(c.first), c.second) << (c.first ? c.first : "(unset)");
}

// The repository connection with log files enabled and a table of ids
// 990 to 1199 to select through the state-list texts.
class StateListString : public versiontest::VersionRepoTest {
 protected:
  void SetUp() override {
    versiontest::VersionRepoTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(DB_log_init(conn()), 0);
    // An empty storage configuration: the log-file tables take the defaults.
    ASSERT_EQ(repotest::exec(conn(),
                             u"CREATE TABLE dbtune (keyword NVARCHAR2(32), "
                             u"parameter_name NVARCHAR2(32), config_string NVARCHAR2(2000))"),
              0);
    ASSERT_EQ(repotest::exec(conn(), u"CREATE TABLE list_ids (id INTEGER)"), 0);
    ASSERT_EQ(repotest::exec(conn(),
                             u"BEGIN FOR i IN 990..1199 LOOP "
                             u"INSERT INTO list_ids VALUES (i); END LOOP; END;"),
              0);
  }
  void TearDown() override {
    DB_log_end(conn());
    versiontest::VersionRepoTest::TearDown();
  }
  // Count, sum, lowest and highest of the ids the text selects.
  std::string selected(const SE_WCHAR *text) {
    return q(
        u"SELECT COUNT(*) || ':' || SUM(id) || ':' || MIN(id) || ':' || MAX(id) "
        u"FROM list_ids WHERE id IN (" +
        std::u16string(text) + u")");
  }
};

// The ids written into the text, comma separated.
int S_inline_writer(const int64_t *list, int count, SE_WCHAR **text) {
  std::u16string out;
  for (int i = 0; i < count; i++) out += db_wformat(i ? ",%lld" : "%lld", (long long)list[i]);
  *text = static_cast<SE_WCHAR *>(std::malloc((out.size() + 1) * sizeof(SE_WCHAR)));
  std::char_traits<char16_t>::copy(*text, out.c_str(), out.size() + 1);
  return 0;
}

// Without QELTHRESHOLD 149 ids stay with the caller's writer and 150 are
// stored in a temporary log file of the connection, whose text selects the
// same rows as the written list.
TEST_F(StateListString, LongListsGoThroughALogFile) {
  using versiontest::utf8;
  std::vector<int64_t> ids;
  for (int64_t i = 0; i < 150; i++) ids.push_back(1000 + i);
  ids[3] = 1000;  // a repeated id is selected once
  SE_WCHAR *inline_text = nullptr, *text = nullptr;
  for (int count : {149, 150}) {
    SCOPED_TRACE(count);
    ASSERT_EQ(DB_state_list_string(conn(), ids.data(), count, S_inline_writer, &text), 0)
        << utf8(conn()->xerr.message);
    ASSERT_EQ(S_inline_writer(ids.data(), count, &inline_text), 0);
    EXPECT_EQ(selected(text), selected(inline_text)) << utf8(text);
    EXPECT_EQ(conn()->state_list_log_exists, count == 150 ? 1 : 0);
    EXPECT_EQ(utf8(text).find("qel_row_id") != std::string::npos, count == 150) << utf8(text);
    std::free(inline_text);
    EXPECT_EQ(DB_state_list_string_free(conn(), text), 0);
    EXPECT_EQ(conn()->state_list_log_exists, 0);
  }
  // A log keeps positive 32-bit ids only: the base state 0, or an id
  // needing more bits, keeps the list with the writer.
  for (int64_t outside : {int64_t{1} << 32, int64_t{0}}) {
    ids[7] = outside;
    ASSERT_EQ(DB_state_list_string(conn(), ids.data(), 150, S_writer, &text), 0);
    EXPECT_EQ(utf8(text), "W150") << outside;
    EXPECT_EQ(DB_state_list_string_free(conn(), text), 0);
  }
}

// A second long list replaces the connection's log: the first log is gone
// from the catalogue, and freeing the text deletes the second.
TEST_F(StateListString, OneStateListLogPerConnection) {
  std::vector<int64_t> ids;
  for (int64_t i = 0; i < 200; i++) ids.push_back(995 + i);
  SE_WCHAR *first = nullptr, *second = nullptr;
  ASSERT_EQ(DB_state_list_string(conn(), ids.data(), 200, S_writer, &first), 0);
  SE_LogFile first_log = conn()->state_list_log, found{};
  ASSERT_EQ(DB_state_list_string(conn(), ids.data() + 10, 150, S_writer, &second), 0);
  EXPECT_EQ(DB_log_get_by_name(conn(), first_log.name, &found), SE_LOG_NOEXIST);
  EXPECT_EQ(selected(first), "0:::");
  EXPECT_EQ(selected(second), "150:" + std::to_string(150 * 1005 + 149 * 150 / 2) + ":1005:1154");
  SE_LogFile second_log = conn()->state_list_log;
  ASSERT_EQ(DB_log_get_by_name(conn(), second_log.name, &found), 0);
  EXPECT_EQ(DB_state_list_string_free(conn(), second), 0);
  EXPECT_EQ(DB_log_get_by_name(conn(), second_log.name, &found), SE_LOG_NOEXIST);
  std::free(first);
}

}  // namespace

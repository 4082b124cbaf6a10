// States read one at a time from the fixture's STATES table: the record
// and its lineage list, the missing state, children and versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "db_versioning.h"
#include "hostile_text.h"
#include "qel_status.h"
#include "qel_varint.h"
#include "versioning_fixture.h"
#include "versioning_internal.h"

namespace {

using versiontest::conn;
using versiontest::lineage_of;

TEST(States, GetByIdDecodesTheLineageUpToTheParent) {
  struct {
    int64_t id, lineage_name;
    std::vector<int64_t> lineage;
    bool open;
  } const cases[] = {
      {0, 1, {}, false},    {1, 1, {0}, false},   {2, 1, {0, 1}, true},
      {3, 3, {0, 1}, true}, {4, 4, {0, 1}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    SE_StateRecord rec{};
    ASSERT_EQ(DB_state_get_by_id(conn(), c.id, 1, &rec), 0);
    EXPECT_STREQ(rec.marker, "StA");
    EXPECT_EQ(rec.state_id, c.id);
    EXPECT_EQ(rec.lineage_name, c.lineage_name);
    EXPECT_EQ(std::u16string(rec.owner), u"ACCESS_U");
    EXPECT_GT(rec.creation_time, 0);
    EXPECT_EQ(rec.closing_time == 0, c.open);
    EXPECT_EQ(lineage_of(rec), c.lineage);
    std::free(rec.lineage);
  }
}

TEST(States, MissingStateOrLineageIsNoState) {
  SE_StateRecord rec{};
  EXPECT_EQ(DB_state_get_by_id(conn(), 77, 1, &rec), SE_STATE_NOEXIST);
  EXPECT_EQ(DB_state_get_by_id(conn(), 9, 1, &rec), SE_STATE_NOEXIST);  // lineage 9 has no rows
  EXPECT_EQ(rec.lineage, nullptr);
  SE_StateRecord bare{};
  EXPECT_EQ(DB_state_get_by_id(conn(), 9, 0, &bare), 0);
  EXPECT_EQ(bare.lineage_count, 0);
}

TEST(States, LineageGetListsEveryIdBeforeTheState) {
  SE_StateRecord rec{};
  rec.state_id = 3;
  rec.lineage_name = 3;
  ASSERT_EQ(DB_state_lineage_get(conn(), &rec), 0);
  EXPECT_EQ(lineage_of(rec), (std::vector<int64_t>{0, 1}));
  // the record serves the lineage texts as it is
  SE_WCHAR *text = nullptr;
  EXPECT_EQ(DB_state_partial_lineage_string(conn(), &rec, 1, nullptr, &text), 0);
  std::free(text);
  std::free(rec.lineage);
}

TEST(States, ChildrenAndVersions) {
  struct {
    int64_t id;
    int children, versions;
  } const cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 0, 1}, {3, 0, 0}, {77, 0, 0}};
  for (const auto &c : cases) {
    int children = -1, versions = -1;
    EXPECT_EQ(DB_state_has_children(conn(), c.id, &children), 0);
    EXPECT_EQ(DB_state_has_versions(conn(), c.id, &versions), 0);
    EXPECT_EQ(children, c.children) << c.id;
    EXPECT_EQ(versions, c.versions) << c.id;
  }
}

TEST(States, WithoutARepositoryTheRecordIsCleared) {
  DB_ConnectionRecord *c = conn();
  c->repository_present = 0;
  SE_StateRecord rec{};
  rec.state_id = 5;
  EXPECT_EQ(DB_state_get_by_id(c, 2, 1, &rec), 0);
  c->repository_present = 1;
  EXPECT_EQ(rec.state_id, 0);
  EXPECT_EQ(rec.marker[0], 0);
}

}  // namespace

namespace {

using versiontest::conn;
using versiontest::lineage_of;

// Every state a scan delivers, with its lineage list when wanted.
std::vector<std::pair<int64_t, std::vector<int64_t>>> scan_all(const char16_t *where,
                                                               int lineage_wanted) {
  std::vector<std::pair<int64_t, std::vector<int64_t>>> rows;
  SE_StateRecord rec{};
  int rc = DB_state_scan(conn(), 1, where, lineage_wanted, &rec);
  for (; rc == 0; rc = DB_state_scan(conn(), 2, where, lineage_wanted, &rec))
    rows.emplace_back(rec.state_id, lineage_of(rec));
  EXPECT_EQ(rc, SE_FINISHED);
  return rows;
}

TEST(StateScans, FullAndFilteredScansGiveTheSameLineages) {
  auto full = scan_all(u"1 = 1 ORDER BY state_id", 1);  // builds the cache
  db_free_lineage_cache(conn());
  auto filtered = scan_all(u"state_id >= 0", 1);  // one lineage query per state
  EXPECT_EQ(full, filtered);
  ASSERT_EQ(full.size(), 5u);  // state 9 has no lineage rows and is left out
  for (const auto &[id, lineage] : full) {
    SE_StateRecord rec{};
    ASSERT_EQ(DB_state_get_by_id(conn(), id, 1, &rec), 0);
    EXPECT_EQ(lineage_of(rec), lineage) << id;
    std::free(rec.lineage);
  }
  EXPECT_EQ(scan_all(nullptr, 0).size(), 6u);  // without lineages every state
}

TEST(StateScans, ConditionsAndOrder) {
  auto descending = scan_all(u"state_id > 0 order by state_id DESC", 0);
  ASSERT_FALSE(descending.empty());
  EXPECT_EQ(descending.front().first, 9);
  EXPECT_EQ(scan_all(u"lineage_name = 3", 0).size(), 1u);
  SE_StateRecord rec{};
  EXPECT_EQ(DB_state_scan(conn(), 1, u"1 = 1; DELETE FROM states", 0, &rec),
            SE_INVALID_PARAM_VALUE);
  // A condition stays a condition: no other query or clause rides on it.
  for (const char16_t *where :
       {u"1 = 0 UNION ALL SELECT 99, 'X', SYSDATE, SYSDATE, 99, 0 FROM dual",
        u"state_id > 0 FOR UPDATE", u"1 = 1) OR (1 = 1",
        u"state_id > 0 ORDER BY 1 UNION SELECT 1 FROM dual"})
    EXPECT_EQ(DB_state_scan(conn(), 1, where, 0, &rec), SE_INVALID_PARAM_VALUE);
  // Host text that would reach past its condition: refused, or read as the
  // one condition Oracle reads (which holds for no row); nothing else runs.
  hostiletest::CanaryWatch watch(conn());
  for (const auto &h : hostiletest::hostile_texts(u"state_id > 0")) {
    SCOPED_TRACE(h.name);
    int rc = DB_state_scan(conn(), 1, h.text.c_str(), 0, &rec), rows = 0;
    for (; rc == 0; rc = DB_state_scan(conn(), 2, nullptr, 0, &rec)) rows++;
    if (h.unknown_name) {
      EXPECT_NE(rc, SE_FINISHED);  // refused as Oracle refuses a name it does not know
    } else {
      EXPECT_EQ(rc, h.may_run ? SE_FINISHED : SE_INVALID_PARAM_VALUE);
    }
    EXPECT_EQ(rows, 0);
    watch.expect_untouched();
  }
  // Its own ORDER BY stays the order of the scan.
  ASSERT_EQ(DB_state_scan(conn(), 1, u"state_id > 0 ORDER BY state_id DESC", 0, &rec), 0);
  int64_t first = rec.state_id;
  EXPECT_EQ(DB_state_scan(conn(), 3, nullptr, 0, &rec), 0);
  EXPECT_EQ(first, scan_all(u"state_id > 0", 0).back().first);
}

TEST(StateScans, ProtocolCodes) {
  SE_StateRecord rec{};
  EXPECT_EQ(DB_state_scan(conn(), 3, nullptr, 0, &rec), 0);
  EXPECT_EQ(DB_state_scan(conn(), 2, nullptr, 0, &rec), SE_NO_SCAN_OPEN);
  ASSERT_EQ(DB_state_scan(conn(), 1, u"state_id = 2", 0, &rec), 0);
  EXPECT_EQ(rec.state_id, 2);
  EXPECT_EQ(DB_state_scan(conn(), 2, nullptr, 0, &rec), SE_FINISHED);
  EXPECT_EQ(DB_state_scan(conn(), 2, nullptr, 0, &rec), SE_NO_SCAN_OPEN);
  ASSERT_EQ(DB_state_scan(conn(), 1, nullptr, 0, &rec), 0);
  EXPECT_EQ(DB_state_scan(conn(), 3, nullptr, 0, &rec), 0);  // ended early
  EXPECT_EQ(DB_state_scan(conn(), 2, nullptr, 0, &rec), SE_NO_SCAN_OPEN);
}

TEST(StateScans, RangeOfOneLineageBetweenTwoIds) {
  struct {
    int64_t low, high, lineage;
    std::vector<int64_t> states;
  } const cases[] = {{0, 3, 1, {1, 2}}, {1, 3, 1, {2}}, {0, 9, 4, {4}}, {0, 2, 3, {}}};
  for (const auto &c : cases) {
    std::vector<int64_t> states;
    SE_StateRecord rec{};
    int rc = DB_state_range_scan(conn(), 1, c.low, c.high, c.lineage, 1, &rec);
    for (; rc == 0; rc = DB_state_range_scan(conn(), 2, c.low, c.high, c.lineage, 1, &rec)) {
      states.push_back(rec.state_id);
      if (rec.state_id == 2) {
        EXPECT_EQ(lineage_of(rec), (std::vector<int64_t>{0, 1}));
      }
    }
    EXPECT_EQ(rc, SE_FINISHED);
    EXPECT_EQ(states, c.states) << c.low << ".." << c.high << " of " << c.lineage;
  }
}

// The range scan keeps its one statement on the connection: held from the
// first scan on, run again by every later start (a restart while rows are
// waiting included) with that start's values.
TEST(StateScans, RangeScansKeepTheirStatement) {
  DB_ConnectionRecord *c = conn();
  c->max_held_cursors = 100;  // as an opened instance has it
  S_free_state_scans(c);
  const int32_t held = c->held_cursors;
  auto range = [&](int64_t low, int64_t high, int64_t lineage) {
    std::vector<int64_t> states;
    SE_StateRecord rec{};
    int rc = DB_state_range_scan(c, 1, low, high, lineage, 0, &rec);
    for (; rc == 0; rc = DB_state_range_scan(c, 2, low, high, lineage, 0, &rec))
      states.push_back(rec.state_id);
    EXPECT_EQ(rc, SE_FINISHED);
    return states;
  };
  EXPECT_EQ(range(0, 3, 1), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(c->held_cursors, held + 1) << "kept after the scan";
  SE_StateRecord rec{};
  ASSERT_EQ(DB_state_range_scan(c, 1, 0, 9, 1, 0, &rec), 0);
  EXPECT_EQ(rec.state_id, 1);
  EXPECT_EQ(range(0, 9, 4), (std::vector<int64_t>{4}));  // restarted while running
  ASSERT_EQ(DB_state_range_scan(c, 1, 1, 3, 1, 0, &rec), 0);
  EXPECT_EQ(DB_state_range_scan(c, 3, 0, 0, 0, 0, &rec), 0);  // ended early
  EXPECT_EQ(range(0, 3, 1), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(c->held_cursors, held + 1) << "one statement for every scan";
  S_free_state_scans(c);
  EXPECT_EQ(c->held_cursors, held);
}

// An Oracle failure drops what it ran through: the single-state query its
// kept statement, a state scan the lineage cache it read from, a range
// scan its own statement and the lineage statement; each is made again on
// its next use. State 50, whose parent does not fit a 64-bit id, fails
// every read of it; state 5 comes after the cache was built.
TEST(StateScans, AFailureDropsItsStatementAndLineageSource) {
  DB_ConnectionRecord *c = conn();
  c->max_held_cursors = 100;  // as an opened instance has it
  S_free_state_scans(c);
  ASSERT_EQ(scan_all(u"1 = 1 ORDER BY state_id", 1).size(), 5u);  // builds the cache
  SE_StateRecord rec{};
  ASSERT_EQ(DB_state_get_by_id(c, 2, 1, &rec), 0);
  std::free(rec.lineage);
  rec = SE_StateRecord{};
  // The states below go again, and the transaction ends, however the test
  // ends: the connection and its tables serve every test of the binary,
  // and an open transaction would hold its locks past the last one.
  struct Added {
    DB_ConnectionRecord *c;
    ~Added() {
      EXPECT_EQ(dbtest::exec(c, u"DELETE FROM states WHERE state_id IN (5, 50)"), 0);
      EXPECT_EQ(dbtest::exec(c, u"DELETE FROM state_lineages WHERE lineage_id = 5"), 0);
      EXPECT_EQ(dbtest::exec(c, u"COMMIT"), 0);
      db_free_lineage_cache(c);
      S_free_state_scans(c);
    }
  } added{c};
  for (const char16_t *sql :
       {u"INSERT INTO states VALUES (5, 'ACCESS_U', SYSDATE, NULL, 2, 1)",
        u"INSERT INTO state_lineages VALUES (1, 5)",
        u"INSERT INTO states VALUES (50, 'ACCESS_U', SYSDATE, NULL, 1e30, 1)"})
    ASSERT_EQ(dbtest::exec(c, sql), 0) << dbtest::utf8(sql);
  const int32_t held = c->held_cursors;
  EXPECT_EQ(DB_state_get_by_id(c, 50, 0, &rec), SE_DB_IO_ERROR);
  EXPECT_EQ(c->states_queries[0].prepared, 0);
  EXPECT_EQ(c->held_cursors, held - 1);
  EXPECT_EQ(DB_state_scan(c, 1, u"state_id >= 0", 1, &rec), SE_DB_IO_ERROR);
  EXPECT_EQ(c->state_lineage_query.prepared, 1) << "the scan read from the cache";
  EXPECT_EQ(DB_state_range_scan(c, 1, 0, 99, 1, 1, &rec), SE_DB_IO_ERROR);
  EXPECT_EQ(c->state_lineage_query.prepared, 0);
  EXPECT_EQ(c->held_cursors, held - 2);
  EXPECT_NE(c->xerr.dbms_error, 0);
  ASSERT_EQ(dbtest::exec(c, u"DELETE FROM states WHERE state_id = 50"), 0);
  // State 5's lineage is read, not looked up in the cache made without it.
  auto rows = scan_all(u"state_id >= 0", 1);
  EXPECT_EQ(rows.size(), 6u);
  EXPECT_NE(std::find(rows.begin(), rows.end(),
                      std::make_pair(int64_t{5}, std::vector<int64_t>{0, 1, 2})),
            rows.end());
  ASSERT_EQ(DB_state_get_by_id(c, 5, 1, &rec), 0);
  EXPECT_EQ(lineage_of(rec), (std::vector<int64_t>{0, 1, 2}));
  std::free(rec.lineage);
  for (const char16_t *sql : {u"DELETE FROM states WHERE state_id = 5",
                              u"DELETE FROM state_lineages WHERE lineage_id = 5"})
    EXPECT_EQ(dbtest::exec(c, sql), 0) << dbtest::utf8(sql);
}

TEST(StateScans, ParentagePairsInStateOrder) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  int64_t id = 0, parent = 0;
  int rc = DB_state_parentage_scan(conn(), 1, &id, &parent);
  for (; rc == 0; rc = DB_state_parentage_scan(conn(), 2, &id, &parent))
    pairs.emplace_back(id, parent);
  EXPECT_EQ(rc, SE_FINISHED);
  EXPECT_EQ(pairs, (std::vector<std::pair<int64_t, int64_t>>{
                       {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {9, 4}}));
  EXPECT_EQ(DB_state_parentage_scan(conn(), 2, &id, &parent), SE_NO_SCAN_OPEN);
}

}  // namespace

namespace {

// The single reads keep their statements: a second read of each kind
// prepares nothing and holds no further statement.
TEST(States, SingleReadsKeepTheirStatements) {
  versiontest::conn()->max_held_cursors = 100;  // as an opened instance has it
  SE_StateRecord rec{};
  int answer = 0;
  ASSERT_EQ(DB_state_get_by_id(versiontest::conn(), 2, 1, &rec), 0);
  std::free(rec.lineage);
  ASSERT_EQ(DB_state_has_children(versiontest::conn(), 1, &answer), 0);
  DB_ConnectionRecord *c = versiontest::conn();
  int32_t held = c->held_cursors;
  int32_t hits[2] = {c->states_queries[0].hits, c->states_queries[1].hits};
  int32_t lineage_hits = c->state_lineage_query.hits;
  rec = SE_StateRecord{};
  ASSERT_EQ(DB_state_get_by_id(c, 3, 1, &rec), 0);
  std::free(rec.lineage);
  ASSERT_EQ(DB_state_has_children(c, 1, &answer), 0);
  EXPECT_EQ(c->held_cursors, held);
  EXPECT_EQ(c->states_queries[0].hits, hits[0] + 1);
  EXPECT_EQ(c->states_queries[1].hits, hits[1] + 1);
  EXPECT_EQ(c->state_lineage_query.hits, lineage_hits + 1);
}

}  // namespace

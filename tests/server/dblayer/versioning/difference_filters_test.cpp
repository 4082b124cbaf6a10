// The difference filters executed on the server: for pairs of states of the
// fixture, each filter type returns the source version of exactly the rows
// of its change class, worked out by hand from the fixture's edits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_versioning.h"
#include "qel_string.h"
#include "versioning_fixture.h"

namespace {

using versiontest::conn;
using versiontest::rows_of;
using versiontest::State;

State state_of(int64_t id) {
  switch (id) {
    case 1:
      return State(1, 1, {0});
    case 2:
      return State(2, 1, {0, 1});
    case 3:
      return State(3, 3, {0, 1});
    case 4:
      return State(4, 4, {0, 1});
    default:
      return State(0, 1, {});
  }
}

// The clause of one filter type from source to difference over PARCELS.
std::u16string difference_clause(int type, int64_t source, int64_t difference, bool restore = false,
                                 const SE_LogFile *log = nullptr) {
  State s = state_of(source), d = state_of(difference);
  return versiontest::filter_clause(conn(), type, &s.rec, &d.rec, versiontest::parcels_entry(),
                                    u"ACCESS_U", restore, log);
}

struct DiffCase {
  int type;
  int64_t source, difference;
  const char16_t *rows;
};

// 2 and 3 part after state 1: 2 updated rows 2 and 5, 3 deleted row 3 and
// added 6. 4 parts from 2 after 1 too: it updated 2 and 4 and deleted 3 and 5.
// From the base state the difference sublineage also holds state 1 (which
// deleted row 1 and added 5).
const DiffCase kCases[] = {
    {6, 2, 3, u""},        {7, 2, 3, u"3:c"},     {8, 2, 3, u"2:b2,5:e2"}, {9, 2, 3, u""},
    {10, 2, 3, u""},       {6, 3, 2, u"2:b,5:e"}, {7, 3, 2, u""},          {8, 3, 2, u""},
    {9, 3, 2, u""},        {10, 3, 2, u""},       {6, 2, 4, u"4:d"},       {7, 2, 4, u"3:c"},
    {8, 2, 4, u""},        {9, 2, 4, u"2:b2"},    {10, 2, 4, u"5:e2"},     {6, 0, 2, u"2:b"},
    {7, 0, 4, u"1:a,3:c"},
};

void expect_rows(const DiffCase *cases, size_t count) {
  for (const DiffCase &c : std::vector<DiffCase>(cases, cases + count)) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " from " + std::to_string(c.source) + " to " +
                 std::to_string(c.difference));
    std::u16string clause = difference_clause(c.type, c.source, c.difference);
    EXPECT_EQ(rows_of(clause), c.rows) << dbtest::utf8(clause);
  }
}

TEST(DifferenceFilters, EachTypeReturnsTheRowsOfItsChangeClass) {
  expect_rows(kCases, std::size(kCases));
}

// What the source changed since the common ancestor with the difference.
const DiffCase kChangeCases[] = {
    {11, 2, 3, u""},          {11, 3, 2, u"6:f"}, {11, 2, 0, u"5:e2"}, {12, 2, 3, u"2:b2,5:e2"},
    {12, 4, 2, u"2:b4,4:d4"}, {12, 3, 2, u""},    {13, 3, 2, u"3:c"},  {13, 4, 2, u"3:c,5:e"},
    {13, 2, 3, u""},          {15, 3, 2, u"6:f"}, {15, 2, 0, u"5:e2"}, {17, 2, 3, u""},
    {17, 0, 0, u""},
};

TEST(ChangeFilters, EachTypeReturnsTheRowsTheSourceChanged) {
  expect_rows(kChangeCases, std::size(kChangeCases));
  // State 2 rewrote rows 2 and 5, whose earlier versions the source lineage
  // deleted and no state up to the common ancestor 1 wrote again after.
  std::u16string restore = difference_clause(14, 2, 3, true);
  EXPECT_EQ(rows_of(restore), u"2:b2,5:e2") << dbtest::utf8(restore);
}

// A log file of the table limits every two-state filter to its ids: each
// case shows exactly its rows without the log that the log holds.
TEST(DifferenceFilters, ALogFileLimitsEveryTypeToItsIds) {
  ASSERT_EQ(
      db_execute_ddlsql(conn(), u"CREATE TABLE lf_ids (qel_row_id INTEGER)", 0, DB_EXEC_COMMIT), 0);
  ASSERT_EQ(db_execute_ddlsql(conn(),
                              u"INSERT INTO lf_ids SELECT 2 FROM dual UNION ALL SELECT 3 FROM dual "
                              u"UNION ALL SELECT 5 FROM dual",
                              0, DB_EXEC_COMMIT),
            0);
  SE_LogFile log{};
  SES_wstrcpy(log.name, u"ACCESS_U.LF_TEST");
  SES_wstrcpy(log.table_name, u"ACCESS_U.PARCELS");
  SES_wstrcpy(log.data_table, u"ACCESS_U.LF_IDS");
  log.registration_id = 7;
  log.flags = SE_LOG_ROWID_LOG | SE_LOG_OWN_TABLE | SE_LOG_NAMED_TABLE;
  auto logged = [](const std::u16string &rows) {
    std::u16string kept;
    for (size_t at = 0; at < rows.size();) {
      size_t comma = rows.find(u',', at);
      std::u16string item = rows.substr(at, comma == std::u16string::npos ? comma : comma - at);
      if (item[0] == u'2' || item[0] == u'3' || item[0] == u'5')
        kept += (kept.empty() ? u"" : u",") + item;
      at = comma == std::u16string::npos ? rows.size() : comma + 1;
    }
    return kept;
  };
  std::vector<DiffCase> cases(std::begin(kCases), std::end(kCases));
  cases.insert(cases.end(), std::begin(kChangeCases), std::end(kChangeCases));
  for (const DiffCase &c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " from " + std::to_string(c.source) + " to " +
                 std::to_string(c.difference));
    std::u16string clause = difference_clause(c.type, c.source, c.difference, false, &log);
    EXPECT_NE(clause.find(u"ACCESS_U.LF_IDS"), std::u16string::npos);
    EXPECT_EQ(rows_of(clause), logged(c.rows)) << dbtest::utf8(clause);
  }
  // Another table's log leaves the filter alone.
  log.registration_id = 8;
  std::u16string clause = difference_clause(8, 2, 3, false, &log);
  EXPECT_EQ(clause.find(u"LF_IDS"), std::u16string::npos);
  EXPECT_EQ(rows_of(clause), u"2:b2,5:e2");
  db_execute_ddlsql(conn(), u"DROP TABLE lf_ids", 0, DB_EXEC_COMMIT);
}

TEST(DifferenceFilters, BaseSourceStateWritesTheFirstBranchOnly) {
  for (int type : {6, 7}) {
    std::u16string clause = difference_clause(type, 0, 2);
    EXPECT_EQ(clause.find(u"UNION"), std::u16string::npos) << type;
    EXPECT_EQ(clause.substr(clause.size() - 3), u") v");
  }
  std::u16string base_difference = difference_clause(8, 2, 0);
  EXPECT_NE(base_difference.find(u"(SELECT DISTINCT "), std::u16string::npos);
  EXPECT_EQ(base_difference.find(u"UNION"), std::u16string::npos);
}

}  // namespace

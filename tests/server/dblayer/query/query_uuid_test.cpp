// GlobalIDs mapped to row ids against the real server: a registered table
// with a GlobalID column (and, when multiversioned, its adds table) asked
// for a list of GlobalIDs in both forms. The array form gives each
// GlobalID its row id or 0; the log form writes the found ids into a new
// log file and marks the missing GlobalIDs in its bitmap. The first call
// of the binary makes the session's temporary table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_logfile.h"
#include "db_query.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_fixture.h"

namespace writetest {
namespace {

using repotest::utf8;

std::u16string S_uuid(int n) {
  char text[40];
  snprintf(text, sizeof text, "{00000000-0000-0000-0000-%012d}", n);
  return std::u16string(text, text + strlen(text));
}

class QueryUuid : public WriteTest {
 protected:
  // Table G<id> (ID, GLOBALID) with rows ID 1..3 of GlobalIDs 1..3, and for
  // a multiversioned registration its adds table with row 4 of GlobalID 4.
  SE_Registration make_table(int32_t id, bool versioned) {
    const std::u16string n = S16(id);
    repotest::exec(conn(), u"CREATE TABLE g" + n + u" (id INTEGER, globalid CHAR(38))");
    for (int k = 1; k <= 3; k++)
      repotest::exec(conn(),
                     u"INSERT INTO g" + n + u" VALUES (" + S16(k) + u", '" + S_uuid(k) + u"')");
    if (versioned) {
      repotest::exec(conn(), u"CREATE TABLE a" + n + u" (id INTEGER, globalid CHAR(38))");
      repotest::exec(conn(), u"INSERT INTO a" + n + u" VALUES (4, '" + S_uuid(4) + u"')");
    }
    repotest::exec(conn(), u"COMMIT");
    return registration(id, owner(), u"G" + n, versioned ? 8 : 0);
  }
  // The host's GlobalIDs: one pointer per text.
  std::vector<SE_WCHAR *> pointers(std::vector<std::u16string> &texts) {
    std::vector<SE_WCHAR *> p;
    for (std::u16string &t : texts) p.push_back(t.data());
    return p;
  }
  // The log form over GlobalIDs first..last: the bits of the missing ones
  // as their numbers, and the logged row ids.
  void log_form(const SE_Registration &reg, int first, int last, std::vector<int> *missing,
                std::vector<int32_t> *logged) {
    std::vector<std::u16string> texts;
    for (int k = first; k <= last; k++) texts.push_back(S_uuid(k));
    std::vector<SE_WCHAR *> p = pointers(texts);
    std::vector<uint32_t> bits((texts.size() + 31) / 32, 0);
    SE_LogFile log{};
    ASSERT_EQ(DB_stream_query_rowid_by_uuid(plain_stream(), &reg, nullptr, u"GLOBALID", p.data(),
                                            int32_t(p.size()), bits.data(), &log),
              0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(log.registration_id, reg.registration_id);
    for (size_t j = 0; j < texts.size(); j++)
      if (bits[j / 32] & (1u << (j % 32))) missing->push_back(first + int(j));
    *logged = logged_ids(conn(), log.name);
  }
};

TEST_F(QueryUuid, EachGlobalIdGetsItsRowIdOrZero) {
  const struct {
    const char *name;
    int32_t id;
    bool versioned;
    std::vector<int32_t> expected;
  } cases[] = {
      {"plain table", 71, false, {2, 0, 1, 0, 3}},
      {"multiversioned: the adds table too", 72, true, {2, 0, 1, 4, 3}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SE_Registration reg = make_table(c.id, c.versioned);
    // GlobalID 2; one of no row; 1; 4 (only in the adds table); 3.
    std::u16string lower = S_uuid(9);
    std::vector<std::u16string> texts = {S_uuid(2), lower, S_uuid(1), S_uuid(4), S_uuid(3)};
    std::vector<SE_WCHAR *> p = pointers(texts);
    std::vector<int32_t> ids(texts.size(), -7);
    DB_StreamRecord *s = plain_stream();
    ASSERT_EQ(DB_stream_query_rowid_by_uuid_array(s, &reg, nullptr, u"GLOBALID", p.data(),
                                                  int32_t(p.size()), ids.data()),
              0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(ids, c.expected);
  }
}

TEST_F(QueryUuid, GlobalIdsAreComparedExactly) {
  SE_Registration reg = make_table(73, false);
  repotest::exec(conn(), u"INSERT INTO g73 VALUES (5, '{0000000A-0000-0000-0000-000000000005}')");
  repotest::exec(conn(), u"COMMIT");
  std::vector<std::u16string> texts = {u"{0000000a-0000-0000-0000-000000000005}",
                                       u"{0000000A-0000-0000-0000-000000000005}"};
  std::vector<SE_WCHAR *> p = pointers(texts);
  std::vector<int32_t> ids(2, -7);
  ASSERT_EQ(DB_stream_query_rowid_by_uuid_array(plain_stream(), &reg, nullptr, u"GLOBALID",
                                                p.data(), 2, ids.data()),
            0);
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 5})) << "a lower-case text is another GlobalID";
  EXPECT_EQ(DB_stream_query_rowid_by_uuid_array(plain_stream(), &reg, nullptr, u"GLOBALID",
                                                p.data(), 0, ids.data()),
            0)
      << "no GlobalID, no lookup";
  EXPECT_EQ(DB_stream_query_rowid_by_uuid_array(plain_stream(), &reg, nullptr, u"GLOBALID\"x",
                                                p.data(), 2, ids.data()),
            SE_INVALID_PARAM_VALUE)
      << "a column name that cannot be quoted reaches no SQL";
}

// Inside the caller's transaction nothing is committed or rolled back (the
// temporary table made by the first call included): a row the caller
// inserted is found and goes with the caller's rollback, and each call
// leaves the temporary table without its GlobalIDs (a failed one too).
TEST_F(QueryUuid, TheCallersTransactionStaysTheCallers) {
  SE_Registration reg = make_table(77, false);
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  ASSERT_EQ(dbtest::exec(conn(), u"INSERT INTO g77 VALUES (9, '" + S_uuid(9) + u"')"), 0);
  std::vector<std::u16string> texts = {S_uuid(9), S_uuid(1)};
  std::vector<SE_WCHAR *> p = pointers(texts);
  std::vector<int32_t> ids(2, -7);
  ASSERT_EQ(DB_stream_query_rowid_by_uuid_array(plain_stream(), &reg, nullptr, u"GLOBALID",
                                                p.data(), 2, ids.data()),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(ids, (std::vector<int32_t>{9, 1}));
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM qel_uuid_temp$"), "0");
  ASSERT_EQ(dbtest::exec(conn(), u"INSERT INTO g77 VALUES (10, '" + S_uuid(10) + u"')"), 0);
  EXPECT_EQ(DB_stream_query_rowid_by_uuid_array(plain_stream(), &reg, nullptr, u"NO_SUCH_COLUMN",
                                                p.data(), 2, ids.data()),
            SE_DB_IO_ERROR);
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM qel_uuid_temp$"), "0");
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM g77 WHERE id = 10"), "1")
      << "the caller's row is still there after the failure";
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM g77 WHERE id >= 9"), "0")
      << "the caller's rollback undoes the caller's inserts";
}

TEST_F(QueryUuid, TheLogFormLogsTheFoundIdsAndMarksTheMissingOnes) {
  SE_Registration reg = make_table(74, false);
  start_logs();
  if (HasFatalFailure()) return;
  // 40 GlobalIDs: 1 to 3 found, the others (bits 3..39, across two words)
  // missing.
  std::vector<std::u16string> texts;
  for (int k = 1; k <= 40; k++) texts.push_back(S_uuid(k));
  std::vector<SE_WCHAR *> p = pointers(texts);
  uint32_t missing[2] = {};
  SE_LogFile log{};
  ASSERT_EQ(DB_stream_query_rowid_by_uuid(plain_stream(), &reg, nullptr, u"GLOBALID", p.data(), 40,
                                          missing, &log),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(missing[0], 0xfffffff8u);
  EXPECT_EQ(missing[1], 0xffu);
  EXPECT_EQ(log.registration_id, 74);
  EXPECT_EQ(logged_ids(conn(), log.name), (std::vector<int32_t>{1, 2, 3})) << utf8(log.name);
  // A multiversioned table: the rows of its adds table are found too.
  std::vector<int> absent;
  std::vector<int32_t> logged;
  log_form(make_table(76, true), 1, 6, &absent, &logged);
  EXPECT_EQ(absent, (std::vector<int>{5, 6}));
  EXPECT_EQ(logged, (std::vector<int32_t>{1, 2, 3, 4}));
  end_logs();
}

// An archiving table keeps the versions of its rows, the current one with
// the open-ended date: a GlobalID is found by its current row alone, and
// one whose rows are all history is missing, in both forms. 150 GlobalIDs
// come back in two batches of rows.
TEST_F(QueryUuid, AnArchivingTableAnswersByItsCurrentRows) {
  repotest::exec(conn(), u"CREATE TABLE g75 (id INTEGER, globalid CHAR(38), roz_to_date DATE)");
  const std::u16string current = u"TO_DATE('9999-12-31 23:59:59', 'YYYY-MM-DD HH24:MI:SS')",
                       closed = u"TO_DATE('2020-01-01', 'YYYY-MM-DD')";
  // 1 current; 2 history only (deleted); 3 history and current; 130 current.
  const struct {
    int id;
    const std::u16string &to;
  } rows[] = {{1, current}, {2, closed}, {3, closed}, {3, current}, {130, current}};
  for (const auto &r : rows)
    repotest::exec(conn(), u"INSERT INTO g75 VALUES (" + S16(r.id) + u", '" + S_uuid(r.id) +
                               u"', " + r.to + u")");
  repotest::exec(conn(), u"COMMIT");
  SE_Registration reg = registration(75, owner(), u"G75", DB_REG_ARCHIVING);
  std::vector<std::u16string> texts;
  for (int k = 1; k <= 150; k++) texts.push_back(S_uuid(k));
  std::vector<SE_WCHAR *> p = pointers(texts);
  std::vector<int32_t> ids(texts.size(), -7);
  ASSERT_EQ(DB_stream_query_rowid_by_uuid_array(plain_stream(), &reg, nullptr, u"GLOBALID",
                                                p.data(), int32_t(p.size()), ids.data()),
            0)
      << utf8(conn()->xerr.message);
  std::vector<int32_t> found;
  for (size_t j = 0; j < ids.size(); j++)
    if (ids[j] != 0) found.push_back(int32_t(j + 1) * 1000 + ids[j]);
  EXPECT_EQ(found, (std::vector<int32_t>{1001, 3003, 130130})) << "GlobalID * 1000 + row id";
  start_logs();
  if (HasFatalFailure()) return;
  std::vector<int> missing;
  std::vector<int32_t> logged;
  log_form(reg, 1, 150, &missing, &logged);
  std::vector<int> expected;
  for (int k = 1; k <= 150; k++)
    if (k != 1 && k != 3 && k != 130) expected.push_back(k);
  EXPECT_EQ(missing, expected);
  EXPECT_EQ(logged, (std::vector<int32_t>{1, 3, 130}));
  end_logs();
}

}  // namespace
}  // namespace writetest

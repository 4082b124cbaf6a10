// Set operations over two log files on the real local server, checked
// against ids worked out by hand.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db_conn.h"
#include "logfile_fixture.h"
#include "oci_fault.h"

namespace {

class LogfileSetOps : public logtest::LogConn {
 protected:
  // A persistent log of table ROADS holding ids.
  void Make(const std::u16string &name, const std::vector<int32_t> &ids) {
    Fill(logtest::record(name, SE_LOG_PERSISTENT, u"ROADS", 11), ids);
  }
};

std::vector<int32_t> Span(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST_F(LogfileSetOps, FourOperationsAgainstIdsByHand) {
  // A holds 1..10 with 3 twice; B holds 5..15.
  std::vector<int32_t> a = Span(1, 10);
  a.push_back(3);
  Make(u"set_a", a);
  Make(u"set_b", Span(5, 15));
  std::vector<int32_t> sym = Span(1, 4);
  for (int32_t i : Span(11, 15)) sym.push_back(i);
  struct {
    const char16_t *first, *second, *result;
    int32_t operation;
    std::vector<int32_t> expected;
  } cases[] = {
      {u"set_a", u"set_b", u"a_and_b", 1, Span(5, 10)},
      {u"set_a", u"set_b", u"a_or_b", 2, Span(1, 15)},
      {u"set_a", u"set_b", u"a_not_b", 3, Span(1, 4)},
      {u"set_b", u"set_a", u"b_not_a", 3, Span(11, 15)},
      {u"set_a", u"set_b", u"a_xor_b", 4, sym},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.result));
    int32_t count = -1;
    ASSERT_EQ(DB_log_combine(conn(), c.first, c.second, c.result, c.operation, &count), SE_SUCCESS);
    EXPECT_EQ(count, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(Ids(c.result), c.expected);
    // The result already exists now.
    EXPECT_EQ(DB_log_combine(conn(), c.first, c.second, c.result, c.operation, &count),
              SE_LOG_EXISTS);
  }
  // The difference keeps the first input's duplicate.
  SE_LogFile diff{};
  ASSERT_EQ(DB_log_get_by_name(conn(), u"a_not_b", &diff), SE_SUCCESS);
  EXPECT_EQ(dbtest::query_int(conn(),
                              u"SELECT COUNT(*) FROM qel_logfile_data WHERE "
                              u"logfile_data_id = " +
                                  db_wformat("%d", diff.data_id)),
            5);

  // A result named like an input replaces that input.
  int32_t count = -1;
  ASSERT_EQ(DB_log_combine(conn(), u"set_a", u"set_b", u"set_a", 1, &count), SE_SUCCESS);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(Ids(u"set_a"), Span(5, 10));
  EXPECT_EQ(Ids(u"set_b"), Span(5, 15));
  // The result's rows refused on their way into the input it replaces: the
  // input keeps its own.
  QELOCIExecuteFault("SELECT DISTINCT :lf_to_id", 1536);
  EXPECT_EQ(DB_log_combine(conn(), u"set_b", u"set_a", u"set_b", 3, &count), SE_DB_IO_ERROR);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(Ids(u"set_b"), Span(5, 15));
  ASSERT_EQ(DB_log_combine(conn(), u"set_b", u"set_a", u"set_b", 3, &count), SE_SUCCESS);
  EXPECT_EQ(Ids(u"set_b"), Span(11, 15));

  // Refused: a bad operation, a missing input, an open input.
  EXPECT_EQ(DB_log_combine(conn(), u"set_a", u"set_b", u"bad_op", 5, &count),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(DB_log_combine(conn(), u"set_a", u"no_such", u"r1", 1, &count), SE_LOG_NOEXIST);
  SE_LogFile open{};
  db_wcopy(open.name, DB_LOG_NAME_UNITS, u"set_b");
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &open, 0, &fd), SE_SUCCESS);
  EXPECT_EQ(DB_log_combine(conn(), u"set_a", u"set_b", u"r2", 1, &count), SE_LOG_IS_OPEN);
  EXPECT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
}

// Copying onto an existing log replaces it. A copy the log files refuse
// (a row-id log whose table the registry no longer knows: no row-id column
// to name) leaves the destination as it was.
TEST_F(LogfileSetOps, ACopyRefusedKeepsItsDestination) {
  Make(u"plain_src", {1, 2, 3});
  Make(u"replaced", {7, 8});
  ASSERT_EQ(DB_log_copy(conn(), u"plain_src", u"replaced"), SE_SUCCESS);
  EXPECT_EQ(Ids(u"replaced"), (std::vector<int32_t>{1, 2, 3}));
  Fill(logtest::record(u"rowid_src", SE_LOG_PERSISTENT | SE_LOG_ROWID_LOG, u"ROADS", 11,
                       u"OBJECTID"),
       {4, 5});
  Make(u"kept", {7, 8});
  EXPECT_EQ(DB_log_copy(conn(), u"rowid_src", u"kept"), SE_NO_ROWID_COLUMN);
  EXPECT_EQ(Ids(u"kept"), (std::vector<int32_t>{7, 8}));
}

}  // namespace

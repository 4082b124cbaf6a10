// The delta rows of whole states on the real server: removing a state's
// rows; copying the net edits of a state into a new state (surviving adds
// rows are copied, deleted rows get delete rows of the new state); a list
// that is not a list of ids is refused.
#include <gtest/gtest.h>

#include <string>

#include "db_access.h"
#include "db_versioning.h"
#include "mv_fixture.h"
#include "qel_string.h"

namespace versiontest {
namespace {

using StateDeltas = MvViewTest;

TEST_F(StateDeltas, CopyingGivesTheNewStateTheNetEdits) {
  SE_Registration r = make();
  const int64_t s = edit();
  const int64_t n = make_state(0);
  const std::u16string list = db_wformat("%lld", (long long)s);
  const std::u16string target = db_wformat("%lld", (long long)n);
  ASSERT_EQ(DB_registered_table_copy_changes(conn(), &r, n, nullptr, u"0", list.c_str(), u"0"), 0)
      << utf8(conn()->xerr.message);
  // Rows 2, 10 and 11 as the edit state left them, under the new state.
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT objectid || ':' || name FROM a7 WHERE "
                                 u"qel_state_id = " +
                                     target + u" ORDER BY objectid"),
            "2:b2,10:new,11:x2");
  // The base rows 2 and 3 are deleted in the new state.
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT qel_deletes_row_id || ':' || qel_state_id "
                                 u"FROM d7 WHERE deleted_at = " +
                                     target + u" ORDER BY 1"),
            "2:0,3:0");
  for (const char16_t *bad :
       {u"1; DROP TABLE a7", u"", u"1,,2", u"(SELECT 1 FROM dual)", u"--1", u"1 2", u"- 1"})
    EXPECT_EQ(DB_registered_table_copy_changes(conn(), &r, n, nullptr, bad, u"1", u"1"), -66)
        << utf8(bad);
  EXPECT_EQ(DB_registered_table_copy_changes(conn(), &r, n, nullptr, u" 1 , -2", u"0", u"1"), 0)
      << utf8(conn()->xerr.message);
}

TEST_F(StateDeltas, RemovingAStateTakesItsDeltaRows) {
  SE_Registration r = make();
  const int64_t s = edit();
  EXPECT_EQ(DB_registered_table_remove_state_list(conn(), &r, u"1; DELETE FROM parcels"), -66);
  EXPECT_EQ(delta_counts(), "3/2");
  ASSERT_EQ(DB_registered_table_remove_state(conn(), &r, s), 0) << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(delta_counts(), "0/0");
  EXPECT_EQ(view_rows(), "1:a:0,2:b:0,3:c:0");
}

}  // namespace
}  // namespace versiontest

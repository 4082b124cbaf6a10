// Copying the net edits of a state into a new state on the real server:
// surviving adds rows are copied, deleted rows get delete rows of the new
// state, and a list that is not a list of ids is refused.
#include <gtest/gtest.h>

#include <string>

#include "db_access.h"
#include "db_versioning.h"
#include "mv_fixture.h"
#include "qel_string.h"

namespace versiontest {
namespace {

using CopyChanges = MvViewTest;

TEST_F(CopyChanges, TheNewStateTakesTheNetEdits) {
  SE_Registration r = make();
  const int64_t s = edit();
  const int64_t n = make_state(0);
  const std::u16string list = db_wformat("%lld", (long long)s);
  const std::u16string target = db_wformat("%lld", (long long)n);
  ASSERT_EQ(DB_registered_table_copy_changes(conn(), &r, n, nullptr, u"0", list.c_str(), u"0"), 0)
      << utf8(conn()->xerr.message);
  // Rows 2, 10 and 11 as the edit state left them, under the new state.
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT objectid || ':' || name FROM a7 WHERE "
                                         u"qel_state_id = " + target + u" ORDER BY objectid"),
            "2:b2,10:new,11:x2");
  // The base rows 2 and 3 are deleted in the new state.
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT qel_deletes_row_id || ':' || qel_state_id "
                                         u"FROM d7 WHERE deleted_at = " + target +
                                         u" ORDER BY 1"),
            "2:0,3:0");
  for (const char16_t *bad :
       {u"1; DROP TABLE a7", u"", u"1,,2", u"(SELECT 1 FROM dual)", u"--1", u"1 2", u"- 1"})
    EXPECT_EQ(DB_registered_table_copy_changes(conn(), &r, n, nullptr, bad, u"1", u"1"), -66)
        << utf8(bad);
  EXPECT_EQ(DB_registered_table_copy_changes(conn(), &r, n, nullptr, u" 1 , -2", u"0", u"1"), 0)
      << utf8(conn()->xerr.message);
}

}  // namespace
}  // namespace versiontest

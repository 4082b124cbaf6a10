// Folding one lineage of a versioned table into the table, and whether
// its delta tables hold rows, on the real server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_versioning.h"
#include "mv_fixture.h"
#include "qel_string.h"

namespace versiontest {
namespace {

using SingleVersion = MvViewTest;

TEST_F(SingleVersion, FoldsOneLineageIntoTheTable) {
  SE_Registration r = make();
  const int64_t s = edit();
  const std::string lineage =
      q(db_wformat("SELECT lineage_name FROM states WHERE state_id = %lld", (long long)s));
  ASSERT_EQ(DB_registered_table_make_single_version(conn(), &r, s, std::atoll(lineage.c_str())), 0)
      << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"COMMIT");
  // Row 2's base row is deleted in the lineage and its adds row comes in.
  EXPECT_EQ(base_rows(), "1:a,2:b2,10:new,11:x2");
  // The delta rows are the caller's: they stay until versioning is off.
  EXPECT_EQ(delta_counts(), "3/2");
  SE_Registration plain = r;
  plain.object_flags = 0;
  int32_t has = 1;
  EXPECT_EQ(DB_registered_table_has_delta_rows(conn(), &plain, &has), 0);
  EXPECT_EQ(has, 0);
  repotest::exec(conn(), u"ALTER TABLE d7 RENAME TO d7_gone");
  EXPECT_EQ(DB_registered_table_make_single_version(conn(), &r, s, std::atoll(lineage.c_str())),
            -37);
}

}  // namespace
}  // namespace versiontest

// Folding one lineage of a versioned table into the table, and whether
// its delta tables hold rows, on the real server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_versioning.h"
#include "mv_fixture.h"
#include "oci_fault.h"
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

// A fold refused at its LONG RAW copy, in the caller's transaction, undoes
// its own deletes and inserts and nothing else: the caller's earlier row
// and its open transaction stay.
TEST_F(SingleVersion, ARefusedFoldLeavesTheCallersTransaction) {
  repotest::exec(conn(), u"ALTER TABLE parcels ADD (pic LONG RAW)");
  SE_Registration r = make();
  const int64_t s = edit();
  repotest::exec(conn(), u"COMMIT");
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  dbtest::exec(conn(), u"INSERT INTO parcels (objectid, name) VALUES (50, 'host')");
  QELOCIExecuteFault("Select a.PIC", 1031);
  EXPECT_EQ(DB_registered_table_make_single_version(conn(), &r, s, lineage_name_of(s)), -51);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(db_is_user_trans(conn()), 1);
  EXPECT_EQ(base_rows(), "1:a,2:b,3:c,50:host") << "the host's row, and no fold";
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
}

}  // namespace
}  // namespace versiontest

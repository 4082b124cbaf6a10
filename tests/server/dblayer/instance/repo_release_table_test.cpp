// The release table VERSION against the real server: made by its creator
// with the one row, refused a second time, rewritten by an upgrade, dropped.
#include <gtest/gtest.h>

#include <cstring>

#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class ReleaseTable : public RepositoryTest {};

TEST_F(ReleaseTable, CreatedReadUpdatedAndDropped) {
  // The fixture's schema holds a VERSION made by hand: start from none.
  ASSERT_EQ(DB_instance_release_table_exists(conn()), 0);
  ASSERT_EQ(DB_instance_release_table_drop(conn()), 0);
  EXPECT_EQ(DB_instance_release_table_exists(conn()), SE_TABLE_NOEXIST);
  SE_ReleaseRecord r = release_record(103001, u"10.3.1 repository");
  ASSERT_EQ(DB_instance_release_table_create(conn(), &r, nullptr), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_instance_release_table_create(conn(), &r, nullptr), SE_NAME_IN_USE);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM version"), "1");

  SE_ReleaseRecord read{};
  ASSERT_EQ(DB_instance_get_release(conn(), &read), 0);
  EXPECT_EQ(read.release, 103001);
  EXPECT_EQ(utf8(read.description), "10.3.1 repository");
  EXPECT_EQ(conn()->release_number, 103001);

  SE_ReleaseRecord next = release_record(103002, u"10.3.1 repository");
  EXPECT_EQ(DB_instance_update_release(conn(), 999, &next), 0);  // no such row: nothing changes
  ASSERT_EQ(DB_instance_get_release(conn(), &read), 0);
  EXPECT_EQ(read.release, 103001);
  ASSERT_EQ(DB_instance_update_release(conn(), 103001, &next), 0);
  ASSERT_EQ(DB_instance_get_release(conn(), &read), 0);
  EXPECT_EQ(read.release, 103002);
  EXPECT_EQ(read.server_release_low, 93001);
}

}  // namespace
}  // namespace repotest

// The lock of an editor against a trim of a versioned table's states: taken
// on D<id> once per transaction, forgotten when the transaction ends, not
// taken with trim locking NONE, and not remembered when it fails.
#include <gtest/gtest.h>

#include "db_access.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class TableLocks : public RepositoryTest {
 protected:
  SE_Registration reg(int32_t id) const {
    SE_Registration r{};
    r.registration_id = id;
    SES_wstrcpy(r.owner, owner().c_str());
    SES_wstrcpy(r.table_name, u"PARCELS");
    return r;
  }
};

TEST_F(TableLocks, DeletesTableLockedOncePerTransaction) {
  exec(conn(), u"CREATE TABLE d7 (deleted_at INTEGER, qel_deletes_row_id INTEGER, qel_state_id INTEGER)");
  SE_Registration seven = reg(7), eight = reg(8);
  conn()->trim_locking_type = 2;
  ASSERT_EQ(db_table_lock_against_trim(conn(), &seven), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(db_table_lock_against_trim(conn(), &seven), 0);
  EXPECT_EQ(conn()->trim_locked_count, 1);
  // a deletes table that is not there: no lock remembered
  EXPECT_NE(db_table_lock_against_trim(conn(), &eight), 0);
  EXPECT_EQ(conn()->trim_locked_count, 1);
  ASSERT_EQ(db_transaction_rollback(conn()), 0);
  ASSERT_EQ(db_transaction_reset(conn()), 0);
  EXPECT_EQ(conn()->trim_locked_count, 0);
  conn()->trim_locking_type = 1;
  ASSERT_EQ(db_table_lock_against_trim(conn(), &seven), 0);
  EXPECT_EQ(conn()->trim_locked_count, 0) << "trim locking NONE takes no lock";
}

}  // namespace
}  // namespace repotest

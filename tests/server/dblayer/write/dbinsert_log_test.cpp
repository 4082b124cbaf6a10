// Row-lock logging of an update's rows against the real server: the rows
// the stream's where clause selects are locked (or released) whole, those
// whose feature exists, and those without a feature, as one table of cases.
#include <gtest/gtest.h>

#include <functional>

#include "db_access.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_fixture.h"
#include "write_internal.h"

namespace writetest {
namespace {

using repotest::utf8;

class RowLockLogging : public WriteTest {};

TEST_F(RowLockLogging, RowsOfAnUpdateAreLockedByTheirQuery) {
  make_layer(4, DB_STORAGE_QELBINARY | 0x1e, 100);
  for (const char16_t *row : {u"(1, 10)", u"(2, NULL)", u"(3, 30)", u"(4, NULL)", u"(5, 50)"})
    repotest::exec(conn(), u"INSERT INTO t4 (id, shape) VALUES " + std::u16string(row));
  for (int fid : {10, 30, 50})
    repotest::exec(conn(), u"INSERT INTO f4 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, "
                           u"area, len) VALUES (" + S16(fid) + u", 0, 0, 0, 0, 0, 0, 0, 0)");
  SE_Registration reg = registration(4, owner(), u"T4",
                                     DB_REG_HAS_LAYER | DB_REG_ROW_LOCKS | DB_REG_HAS_ROWID |
                                         DB_REG_ROWID_BY_SYSTEM);
  ASSERT_EQ(DB_row_lock_table_create(conn(), &reg), 0);
  DB_StreamRecord *s = open_stream(4);
  ASSERT_EQ(DB_row_lock_init(s, &reg, 0, 2, 0, DB_ROWLOCK_LOCK_UPDATED), 0);
  s->where_clause = SES_wstrdup(u"ID < 5");
  struct Case {
    const char *name;
    std::function<int()> log;
    const char *locked;
  } const cases[] = {
      {"every row of the where clause", [&] { return S_log_rowlck_update_business_table(s, 0); },
       "1,2,3,4"},
      {"the rows whose feature exists", [&] { return S_log_rowlck_existing_features(s); }, "1,3"},
      {"the rows without a feature", [&] { return S_log_rowlck_non_existing_features(s, 0); },
       "2,4"},
      {"the join form of rows without a feature selects none",
       [&] { return S_log_rowlck_non_existing_features(s, 1); }, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    repotest::exec(conn(), u"DELETE FROM l4");
    EXPECT_EQ(c.log(), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(repotest::query_list(conn(), u"SELECT row_id FROM l4 ORDER BY row_id"), c.locked);
  }
  repotest::exec(conn(), u"INSERT INTO l4 (row_id, user_name) VALUES (5, '" + owner() + u"')");
  ASSERT_EQ(DB_stream_set_rowlocking(s, DB_ROWLOCK_UNLOCK_UPDATED, nullptr), 0);
  ASSERT_EQ(DB_row_lock_init(s, &reg, 0, 2, 0, 0), 0);
  EXPECT_EQ(S_log_rowlck_existing_features(s), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT row_id FROM l4 ORDER BY row_id"), "5")
      << "the rows of the where clause released, the others kept";
}

}  // namespace
}  // namespace writetest

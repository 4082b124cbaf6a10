// Row locks of fetched rows against the real server: a stream whose
// row-lock mode locks (or unlocks) what it reads takes (or gives back) the
// lock of each delivered row's id, written when the stream closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_layers.h"
#include "db_query.h"
#include "qel_query.h"
#include "qel_status.h"
#include "write_fixture.h"

namespace writetest {
namespace {

constexpr int32_t kLockable = 0x20 | 0x1 | 0x2;

class FetchLocks : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(), u"CREATE TABLE t12 (id INTEGER, name NVARCHAR2(20))");
    for (int i = 1; i <= 5; i++)
      repotest::exec(conn(), u"INSERT INTO t12 (id, name) VALUES (" + S16(i) + u", 'r')");
    reg_ = registration(12, owner(), u"T12", kLockable);
    ASSERT_EQ(DB_row_lock_table_create(conn(), &reg_), 0);
  }

  // Reads the rows of where through a stream with the row-lock mode, then
  // closes it; the ids delivered.
  std::vector<int32_t> read_with_mode(int32_t mode, const std::u16string &where) {
    DB_StreamRecord *s = plain_stream();
    EXPECT_EQ(DB_row_lock_set_reginfo(s, &reg_), 0);
    EXPECT_EQ(DB_stream_set_rowlocking(s, mode, nullptr), 0);
    std::u16string sql = u"SELECT ID, NAME FROM T12 WHERE " + where + u" ORDER BY ID";
    EXPECT_EQ(DB_stream_prepare_sql(s, sql.c_str(), 1), 0);
    EXPECT_EQ(db_describe_select(conn(), s, &s->main_sda, &s->column_count, &s->column_defs,
                                 &s->define_sizes, &s->define_types),
              0);
    DB_DescribeListRecord entry{};
    entry.rowid_position = 0;  // ID, the registered row-id column
    entry.shape_position = -1;
    s->describe_entry = &entry;
    std::vector<int32_t> ids;
    EXPECT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0);
    int32_t id = 0, row_id = 0;
    char16_t name[24];
    void *values[2] = {&id, name};
    int16_t indicators[2] = {};
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, &row_id)) == 0) {
      EXPECT_EQ(row_id, id);
      ids.push_back(row_id);
    }
    EXPECT_EQ(rc, SE_FINISHED);
    SE_COLUMN_DEFW *defs = s->column_defs;  // the caller's
    DB_stream_close(s, 0, 1);
    s->describe_entry = nullptr;
    s->column_defs = nullptr;
    free(defs);
    return ids;
  }

  SE_Registration reg_{};
};

TEST_F(FetchLocks, FetchedRowsAreLockedAndUnlockedByTheStreamsMode) {
  const struct {
    const char *name;
    int32_t mode;
    const char16_t *where;
    std::vector<int32_t> read;
    int locks_after;
  } cases[] = {
      {"lock_what_is_read", DB_ROWLOCK_LOCK_FETCHED, u"ID > 1", {2, 3, 4, 5}, 4},
      {"unlock_what_is_read", DB_ROWLOCK_UNLOCK_FETCHED, u"ID <= 3", {1, 2, 3}, 2},
      {"no_mode_no_change", 0, u"ID > 0", {1, 2, 3, 4, 5}, 2},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(read_with_mode(k.mode, k.where), k.read);
    EXPECT_EQ(count_of(u"FROM l12 WHERE user_name = '" + owner() + u"'"), k.locks_after);
  }
}

// A stream set up from the host's description locks what it reads too:
// the describe cache passes such a stream by, and each row's id comes
// from the column its statement adds behind the host's (or the host's
// own).
TEST_F(FetchLocks, AStreamSetUpFromItsDescriptionLocksWhatItReads) {
  const std::vector<std::vector<std::u16string>> selects = {{u"NAME"}, {u"ID", u"NAME"}};
  for (const std::vector<std::u16string> &items : selects) {
    SCOPED_TRACE(items.size());
    repotest::exec(conn(), u"DELETE FROM l12");
    DB_StreamRecord *s = plain_stream();
    ASSERT_EQ(DB_row_lock_set_reginfo(s, &reg_), 0);
    ASSERT_EQ(DB_stream_set_rowlocking(s, DB_ROWLOCK_LOCK_FETCHED, nullptr), 0);
    std::vector<std::u16string> texts = items;
    std::u16string table = u"T12", where = u"ID > 2";
    std::vector<SE_WCHAR *> columns;
    for (std::u16string &t : texts) columns.push_back(t.data());
    SE_WCHAR *tables[1] = {table.data()};
    SE_SQL_CONSTRUCTW construct{1, tables, where.data()};
    SE_QueryInfo info;
    SES_initialize_queryinfo(&info);
    info.num_columns = int32_t(columns.size());
    info.columns = columns.data();
    info.sql_construct = &construct;
    ASSERT_EQ(DB_stream_init_query_layer(s, &info, nullptr, nullptr, nullptr), 0)
        << repotest::utf8(s->extended_error.message);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr, nullptr), 0);
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << repotest::utf8(s->extended_error.message);
    int32_t first = 0, row_id = 0;
    char16_t second[24];
    void *values[2] = {&first, second};
    if (items.size() == 1) values[0] = second;
    int16_t indicators[2] = {};
    std::vector<int32_t> ids;
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, &row_id)) == 0)
      ids.push_back(row_id);
    EXPECT_EQ(rc, SE_FINISHED);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{3, 4, 5}));
    DB_stream_close(s, 0, 1);
    s->column_defs = nullptr;
    free(defs);
    EXPECT_EQ(count_of(u"FROM l12 WHERE user_name = '" + owner() + u"' AND row_id > 2"), 3);
  }
}

}  // namespace
}  // namespace writetest

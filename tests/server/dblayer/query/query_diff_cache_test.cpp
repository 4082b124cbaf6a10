// A version difference set up through the describe cache runs on a
// statement of the connection's difference cursor cache: a second stream
// with the same select and selection borrows the first one's prepared
// cursor and reads the same rows. The host's registrations are those of
// Q_VER (versioned, registration 11) and Q_ROWS.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_versioning.h"
#include "query_fixture.h"
#include "version_selection.h"

namespace querytest {
namespace {

int S_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string name(table);
  for (char16_t &c : name) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  const std::u16string owner = dbtest::kUser;
  if (name.rfind(owner + u".", 0) == 0) name = name.substr(owner.size() + 1);
  int32_t id = name == u"Q_VER" ? 11 : name == u"Q_ROWS" ? 12 : 0;
  if (id == 0) return SE_REGISTRATION_NOEXIST;
  *out = SE_Registration{};
  out->registration_id = id;
  std::copy(owner.begin(), owner.end(), out->owner);
  std::copy(name.begin(), name.end(), out->table_name);
  const std::u16string rowid = id == 11 ? u"OBJECTID" : u"ID";
  std::copy(rowid.begin(), rowid.end(), out->rowid_column);
  out->object_flags = DB_REG_HAS_ROWID | (id == 11 ? DB_REG_MULTIVERSION : 0);
  return 0;
}

// The stream's rows as "OBJECTID:NAME" joined by ",", executed (again
// for a stream executed before) and fetched.
std::string S_run(DB_StreamRecord *s) {
  HostRow row(s);
  int executed = DB_stream_execute_query(s, 0, 0, s->state_select, row.values.data());
  EXPECT_EQ(executed, 0) << dbtest::utf8(s->extended_error.message);
  if (executed != 0) return "not executed";
  std::string out;
  int rc = 0;
  while ((rc = DB_stream_fetch_row(s, 0, row.values.data(), row.indicators.data(), nullptr,
                                   nullptr)) == 0)
    out += (out.empty() ? "" : ",") + std::to_string(row.get<int32_t>(0)) + ":" +
           dbtest::utf8(row.text(1));
  EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message);
  return out;
}

// The rows of a stream just set up: described first.
std::string S_rows(DB_StreamRecord *s) {
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  EXPECT_EQ(DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr, nullptr), 0);
  if (n != 2) return "described " + std::to_string(n) + " columns";
  return S_run(s);
}

class DiffCacheTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    if (!conn_) return;
    conn()->host_block.host_registration_cb = S_registration;
    // The describe cache an instance open makes.
    DB_DescribeCache &cache = conn()->describe_cache;
    cache.connection = cache.owner_connection = conn();
    cache.user_name = conn()->user_name;
    ASSERT_EQ(db_describe_cache_init(&cache), 0);
    // The statement caches and row buffers an open makes.
    DB_ConnectionRecord *c = conn();
    ASSERT_EQ(db_cache_init(&c), 0);
    caches_open_ = true;
  }
  void TearDown() override {
    if (conn_) conn()->host_block.host_registration_cb = nullptr;
    QueryTest::TearDown();
    stream_ = nullptr;
    if (caches_open_) {
      db_cache_free(conn());
      db_describe_cache_free(&conn()->describe_cache, nullptr);
    }
  }
  bool caches_open_ = false;
};

// A cached difference cursor serves one open stream at a time. A second
// stream set up while the first is between its rows runs on a statement of
// its own, and the first reads on where it was; once the first is freed, a
// stream with the same select and selection borrows the cursor it ran on
// and reads the same rows.
TEST_F(DiffCacheTest, ASecondStreamBorrowsTheCachedDifferenceCursor) {
  // State 1 of lineage 1 against the base state.
  dbtest::OneVersionedTable q_ver(u"Q_VER", 11, u"OBJECTID", u"NAME", 1, 1);
  q_ver.select.filter_type = DB_FILTER_INSERT;
  q_ver.select.difference_state_id = 0;
  q_ver.select.difference_lineage_name = 1;
  Description d{.columns = {u"OBJECTID", u"NAME"}, .tables = {u"Q_VER"}};
  auto sorted = [](std::string rows) {
    std::vector<std::string> v;
    for (size_t at = 0; at <= rows.size();) {
      size_t end = rows.find(',', at);
      if (end == std::string::npos) end = rows.size();
      v.push_back(rows.substr(at, end - at));
      at = end + 1;
    }
    std::sort(v.begin(), v.end());
    std::string out;
    for (const std::string &r : v) out += (out.empty() ? "" : ",") + r;
    return out;
  };

  DB_SDA_DEF *cursor = nullptr;
  std::string inserted;
  {
    FetchStream first(conn(), 1, 65536);
    ASSERT_EQ(DB_stream_init_query_layer(first.get(), d.info(), &q_ver.select, nullptr, nullptr), 0)
        << dbtest::utf8(first->extended_error.message);
    ASSERT_NE(first->describe_entry, nullptr);
    cursor = first->query.borrowed_sda;
    ASSERT_NE(cursor, nullptr) << "the statement is the cache's";
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(first.get(), nullptr, &n, &defs, nullptr, nullptr), 0);
    HostRow row(first.get());
    ASSERT_EQ(DB_stream_execute_query(first.get(), 0, 0, first->state_select, row.values.data()),
              0);
    ASSERT_EQ(DB_stream_fetch_row(first.get(), 0, row.values.data(), row.indicators.data(), nullptr,
                                  nullptr),
              0);
    std::string seen = std::to_string(row.get<int32_t>(0)) + ":" + dbtest::utf8(row.text(1));

    const int32_t hits = conn()->diff_cache_hits;
    FetchStream second(conn(), 10, 65536);
    ASSERT_EQ(DB_stream_init_query_layer(second.get(), d.info(), &q_ver.select, nullptr, nullptr),
              0)
        << dbtest::utf8(second->extended_error.message);
    EXPECT_EQ(second->query.borrowed_sda, nullptr) << "the cursor is the first stream's now";
    EXPECT_EQ(conn()->diff_cache_hits, hits);
    EXPECT_NE(second->main_sda.stmthp, nullptr);
    // The rows as a statement of its own reads them: several, so that the
    // first stream is between them.
    inserted = sorted(S_rows(second.get()));
    ASSERT_NE(inserted.find(','), std::string::npos) << inserted;

    int rc = 0;
    while ((rc = DB_stream_fetch_row(first.get(), 0, row.values.data(), row.indicators.data(),
                                     nullptr, nullptr)) == 0)
      seen += "," + std::to_string(row.get<int32_t>(0)) + ":" + dbtest::utf8(row.text(1));
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(first->extended_error.message);
    EXPECT_EQ(sorted(seen), inserted) << "the first stream reads on where it was";
  }

  const int32_t hits = conn()->diff_cache_hits;
  FetchStream later(conn(), 10, 65536);
  ASSERT_EQ(DB_stream_init_query_layer(later.get(), d.info(), &q_ver.select, nullptr, nullptr), 0)
      << dbtest::utf8(later->extended_error.message);
  EXPECT_EQ(later->query.borrowed_sda, cursor);
  EXPECT_EQ(conn()->diff_cache_hits, hits + 1);
  EXPECT_EQ(later->main_sda.stmthp, nullptr) << "nothing prepared of its own";
  EXPECT_EQ(sorted(S_rows(later.get())), inserted);
  // The stream runs the cursor again with its own binds and arrays.
  EXPECT_EQ(sorted(S_run(later.get())), inserted);
}

// A selection below the difference filters prepares its own statement.
TEST_F(DiffCacheTest, AStandardSelectionPreparesItsOwnStatement) {
  Description d{.columns = {u"OBJECTID", u"NAME"}, .tables = {u"Q_VER"}};
  dbtest::OneVersionedTable standard(u"Q_VER", 11, u"OBJECTID", u"NAME", 1, 1);
  FetchStream s(conn(), 10, 65536);
  ASSERT_EQ(DB_stream_init_query_layer(s.get(), d.info(), &standard.select, nullptr, nullptr), 0)
      << dbtest::utf8(s->extended_error.message);
  ASSERT_NE(s->describe_entry, nullptr);
  EXPECT_EQ(s->query.borrowed_sda, nullptr);
  EXPECT_EQ(S_rows(s.get()), "2:b,3:c,4:d");
}

// A selection joining selects with a set operator has the same query
// without it prepared beside the main statement (the stream's secondary
// statement): it reads the table's rows as they stand. Other selections,
// and a later set-up without one, leave the stream without it.
TEST_F(DiffCacheTest, SetOperatorSelectionsPrepareThePlainQueryBeside) {
  Description d{.columns = {u"OBJECTID", u"NAME"},
                .tables = {u"Q_VER"},
                .where = u"OBJECTID > ?",
                .by_clause = u"ORDER BY OBJECTID"};
  FetchStream plain(conn(), 10, 65536);
  ASSERT_EQ(DB_stream_init_query_layer(plain.get(), d.info(), nullptr, nullptr, nullptr), 0);
  const std::u16string plain_sql(plain->main_sda.sql_text);
  EXPECT_EQ(plain->query.secondary_prepared, 0);
  // The table's own rows above 1.
  auto rows_of = [&](DB_SDA_DEF *sda) {
    int32_t above = 1;
    int n = 0, rc = db_sda_bind_by_name(sda, ":i1", &above, 4, SQLT_INT, nullptr, nullptr);
    if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
    while (rc == 0 && (rc = db_sda_fetch(sda, 1)) == 0) n++;
    return rc == DB_ORA_NO_DATA ? n : -rc;
  };
  const int table_rows = rows_of(&plain->main_sda);
  ASSERT_GT(table_rows, 0);
  const struct {
    const char *name;
    int32_t filter_type;
    bool secondary;
  } cases[] = {{"standard", DB_FILTER_STANDARD, true},
               {"insert, on a borrowed cursor", DB_FILTER_INSERT, true},
               {"a selection of no rows", DB_FILTER_RETURNS_NO_ROWS, false}};
  FetchStream s(conn(), 10, 65536);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    dbtest::OneVersionedTable q_ver(u"Q_VER", 11, u"OBJECTID", u"NAME", 1, 1);
    q_ver.select.filter_type = c.filter_type;
    q_ver.select.difference_lineage_name = 1;
    ASSERT_EQ(DB_stream_init_query_layer(s.get(), d.info(), &q_ver.select, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message);
    EXPECT_EQ(s->query.secondary_prepared, c.secondary ? 1 : 0);
    if (!c.secondary) {
      EXPECT_EQ(s->fifth_sda.stmthp, nullptr);
      continue;
    }
    EXPECT_EQ(s->query.versioned, 1) << "the stream's state stays the main statement's";
    ASSERT_NE(s->fifth_sda.sql_text, nullptr);
    EXPECT_EQ(dbtest::utf8(s->fifth_sda.sql_text), dbtest::utf8(plain_sql));
    EXPECT_EQ(rows_of(&s->fifth_sda), table_rows);
  }
  ASSERT_EQ(DB_stream_init_query_layer(s.get(), d.info(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(s->query.secondary_prepared, 0);
}

}  // namespace
}  // namespace querytest

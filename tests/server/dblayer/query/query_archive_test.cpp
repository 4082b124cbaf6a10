// An archive difference query (query type 9) served on the plain query
// path: the stream's set-up builds the difference statement of the
// archiving table's registration from its describe-cache entry, execute
// binds the two moments and the objects' id lists, and the fetch hands out
// the versions of every object inserted, updated or deleted between the
// moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "db_instance.h"
#include "db_query.h"
#include "db_registry.h"
#include "query_fixture.h"

namespace querytest {
namespace {

int S_registration(void *context, const SE_WCHAR *table, SE_Registration *out) {
  return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(context), table, out);
}

class QueryArchiveTest : public archivetest::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn()->host_block.host_context = conn();
    conn()->host_block.host_registration_cb = S_registration;
  }
  void TearDown() override {
    if (conn()) conn()->host_block.host_registration_cb = nullptr;
    ArchiveTest::TearDown();
  }
  // A moment after the edits made so far and before the next ones.
  double moment() {
    server_moment();
    const SE_WCHAR *tables[] = {u"PARCELS"};
    double m = 0;
    EXPECT_EQ(DB_archive_differences_init(conn(), 1, tables, &m), 0)
        << archivetest::utf8(conn()->xerr.message);
    server_moment();
    return m;
  }
};

TEST_F(QueryArchiveTest, ADifferenceQueryFetchesTheChangedObjects) {
  make_parcels(5);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << archivetest::utf8(conn()->xerr.message);
  const double t0 = moment();
  run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE) VALUES (6, 'p6', 60)");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q2' WHERE ID = 2");
  run(u"DELETE FROM PARCELS_EVW WHERE ID = 3");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q4' WHERE ID = 4");
  run(u"UPDATE PARCELS_EVW SET NAME = 'r4' WHERE ID = 4");
  const double t1 = moment();
  run(u"UPDATE PARCELS_EVW SET NAME = 'late' WHERE ID = 1");  // after the span

  DB_StreamRecord *s = new_query_stream(conn(), 10, 4096);
  ASSERT_NE(s, nullptr);
  int32_t ni = 0, nu = 0, nd = 0;
  int32_t *ins = nullptr, *upd = nullptr, *del = nullptr;
  ASSERT_EQ(DB_stream_query_archive_differences(s, &r, 0, t0, t1, &ni, &ins, &nu, &upd, &nd, &del),
            0)
      << archivetest::utf8(conn()->xerr.message);
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
  std::u16string numtab = owner() + u".QELNUMTAB";
  ASSERT_EQ(db_oci_get_tdo(conn(), numtab.c_str(), &conn()->numtab_tdo), 0);

  Description d{.columns = {u"ID", u"NAME"}, .tables = {u"PARCELS"}, .query_type = 9};
  ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
      << archivetest::utf8(s->extended_error.message);
  EXPECT_NE(s->describe_entry, nullptr);
  ASSERT_NE(s->main_sda.sql_text, nullptr);
  EXPECT_NE(std::u16string(s->main_sda.sql_text).find(u"DifferenceQ"), std::u16string::npos);
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(s, &r, &n, &defs, nullptr, nullptr), 0);
  ASSERT_EQ(n, 2);
  HostRow row(s);
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, row.values.data()), 0)
      << archivetest::utf8(s->extended_error.message);
  std::vector<std::string> rows;
  int rc = 0;
  while ((rc = DB_stream_fetch_row(s, 0, row.values.data(), row.indicators.data(), nullptr,
                                   nullptr)) == 0)
    rows.push_back(std::to_string(row.get<int32_t>(0)) + ":" + archivetest::utf8(row.text(1)));
  EXPECT_EQ(rc, SE_FINISHED) << archivetest::utf8(s->extended_error.message);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"2:q2", "3:p3", "4:r4", "6:p6"}));
  free_query_stream(s);
}

}  // namespace
}  // namespace querytest

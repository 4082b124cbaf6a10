// Difference queries between two moments against the real server: edits
// through plain SQL on the edit view between two fixed moments sort the
// objects into exactly the inserted, updated and deleted lists, and the
// difference statement fetches the versions of each class; the tables
// locked for a moment are named by checked, quoted names.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "archive_fixture.h"
#include "archive_internal.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "oci_fault.h"
#include "qel_status.h"

namespace archivetest {
namespace {

using Ids = std::vector<int32_t>;

TEST(ArchiveDifferenceHints, CardinalityByListSize) {
  struct Case {
    int32_t count;
    const char16_t *hint;
  } const cases[] = {{7, u"10"},        {10, u"10"},       {11, u"100"},
                     {500, u"500"},     {1000, u"1000"},   {1001, u"5000"},
                     {10000, u"10000"}, {50000, u"50000"}, {60000, u"100000"}};
  for (const Case &c : cases) {
    SE_WCHAR out[16];
    S_get_cardinality(c.count, out);
    EXPECT_EQ(std::u16string(out), c.hint) << c.count;
  }
  EXPECT_EQ(S_archive_compare_diff_time(1.0, 2.0), 0);
  EXPECT_EQ(S_archive_compare_diff_time(2.0, 2.0), 1);
  EXPECT_EQ(S_archive_compare_diff_time(3.0, 2.0), 2);
}

class ArchiveDifferences : public ArchiveTest {
 protected:
  // A fixed moment, with the server's clock moved on past the
  // millisecond of the edits before it and before the edits after it.
  double fix_moment() {
    server_moment();
    const SE_WCHAR *tables[] = {u"PARCELS"};
    double moment = 0;
    EXPECT_EQ(DB_archive_differences_init(conn(), 1, tables, &moment), 0)
        << utf8(conn()->xerr.message);
    server_moment();
    return moment;
  }
  static Ids sorted(int32_t n, const int32_t *ids) {
    Ids v(ids, ids + n);
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(ArchiveDifferences, ListsExactlyTheChangedObjects) {
  make_parcels(5);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  const double t0 = fix_moment();
  run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE) VALUES (6, 'p6', 60)");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q2' WHERE ID = 2");
  run(u"DELETE FROM PARCELS_EVW WHERE ID = 3");
  run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE) VALUES (7, 'p7', 70)");
  run(u"DELETE FROM PARCELS_EVW WHERE ID = 7");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q4' WHERE ID = 4");
  run(u"UPDATE PARCELS_EVW SET NAME = 'r4' WHERE ID = 4");
  const double t1 = fix_moment();
  // The stand-in counts the prepares of a text from the first time it is
  // asked for: from here on.
  QELOCIStmtPrepares("MIN_FROM_DATE");
  run(u"UPDATE PARCELS_EVW SET NAME = 'late' WHERE ID = 1");  // after the span

  BareStream s(conn());
  int32_t ni = -1, nu = -1, nd = -1;
  int32_t *ins = nullptr, *upd = nullptr, *del = nullptr;
  ASSERT_EQ(
      DB_stream_query_archive_differences(s.get(), &r, 0, t0, t1, &ni, &ins, &nu, &upd, &nd, &del),
      0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(ni, 1);
  ASSERT_EQ(nu, 2);
  ASSERT_EQ(nd, 2);
  EXPECT_EQ(sorted(ni, ins), (Ids{6}));
  EXPECT_EQ(sorted(nu, upd), (Ids{2, 4}));
  EXPECT_EQ(sorted(nd, del), (Ids{3, 7}));
  // The scan fetched into the connection's own arrays, made once for it.
  const DB_ArchiveDiffArrays &d = conn()->archive_diff;
  ASSERT_EQ(conn()->archive_diff_ready, 1);
  EXPECT_EQ(sorted(5, d.fetch_ids), (Ids{2, 3, 4, 6, 7}));
  int32_t *const fetch_ids = d.fetch_ids;
  OCIDateTime *const *const from_dates = d.timestamps[0];
  OCIDateTime *const first_to_date = d.timestamps[1][0];
  EXPECT_EQ(del, d.object_ids[2]) << "the lists are the connection's";

  // The difference statement: the versions current at t1 for inserted and
  // updated objects, those current at t0 or lived between for deleted ones.
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
  std::u16string numtab = owner() + u".QELNUMTAB";
  ASSERT_EQ(db_oci_get_tdo(conn(), numtab.c_str(), &conn()->numtab_tdo), 0);
  // "class:id=name" of the statement's rows, with the stream's where text.
  auto rows = [&](const char16_t *where) -> std::string {
    std::u16string condition = where ? where : u"";
    s->query.where = where ? condition.data() : nullptr;
    SE_WCHAR *sql = nullptr;
    int rc = db_archive_difference_query(s.get(), &r, &sql);
    s->query.where = nullptr;
    if (rc != 0) return std::to_string(rc);
    std::u16string text(sql);
    free(sql);
    EXPECT_NE(text.find(u"CARDINALITY (t 10)"), std::u16string::npos);
    std::u16string wrapped = u"SELECT t1 || ':' || ID || '=' || NAME FROM (" +
                             text.substr(0, text.rfind(u" ORDER BY")) + u") ORDER BY 1";
    wrapped.replace(wrapped.find(u" SELECT PARCELS.*"), 17, u" SELECT PARCELS.*, i.t1");
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.nbind_cols = 11;
    sda.ndfn_cols = 1;
    EXPECT_EQ(db_sda_prepare_stmt(&sda, wrapped.c_str()), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(db_archive_difference_set_historical_utc_binds(s.get(), &sda), 0)
        << utf8(conn()->xerr.message);
    return fetch_joined(conn(), &sda);
  };
  EXPECT_EQ(rows(nullptr), "1:6=p6,2:2=q2,2:4=r4,3:3=p3,3:7=p7");
  // The host's where text is one operand beside the join to the changes:
  // its OR reaches no other row; text that is no condition is refused.
  EXPECT_EQ(rows(u"ID = 6 OR ID = 2"), "1:6=p6,2:2=q2");
  EXPECT_EQ(rows(u"ID = 6) OR (1 = 1"), std::to_string(SE_INVALID_PARAM_VALUE));

  // The scan stays prepared on the connection: scanning the table again,
  // on another stream, prepares nothing and finds the same objects.
  const ub4 prepared = QELOCIStmtPrepares("MIN_FROM_DATE");
  EXPECT_GT(prepared, 0u);
  BareStream again(conn());
  nd = 0;
  del = nullptr;
  ASSERT_EQ(DB_stream_query_archive_differences(again.get(), &r, 0, t0, t1, &ni, &ins, &nu, &upd,
                                                &nd, &del),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(QELOCIStmtPrepares("MIN_FROM_DATE"), prepared);
  EXPECT_EQ(sorted(nd, del), (Ids{3, 7}));
  // ... into the same arrays and descriptors (the close frees them).
  EXPECT_EQ(d.fetch_ids, fetch_ids);
  EXPECT_EQ(d.timestamps[0], from_dates);
  EXPECT_EQ(d.timestamps[1][0], first_to_date);
  EXPECT_EQ(sorted(5, d.fetch_ids), (Ids{2, 3, 4, 6, 7}));
}

// Every table name is checked before the first lock: one that is no
// table name refuses the whole call.
TEST_F(ArchiveDifferences, TableNamesAreCheckedBeforeAnyLock) {
  make_parcels(1);
  double moment = 0;
  const SE_WCHAR *tables[] = {u"PARCELS", u"a.b.c"};
  EXPECT_EQ(DB_archive_differences_init(conn(), 2, tables, &moment), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(moment, 0);
  const SE_WCHAR *spliced[] = {u"PARCELS IN SHARE MODE --"};
  EXPECT_EQ(DB_archive_differences_init(conn(), 1, spliced, &moment), DB_ORA_NO_TABLE)
      << "one (missing) table of that name, not a lock in another mode";
  EXPECT_EQ(moment, 0);
  const std::u16string qualified = owner() + u".parcels";
  const SE_WCHAR *good[] = {qualified.c_str()};
  EXPECT_EQ(DB_archive_differences_init(conn(), 1, good, &moment), 0) << utf8(conn()->xerr.message);
  EXPECT_GT(moment, 0);
}

// Inside the caller's user transaction the moment is fixed without ending
// it: the caller's uncommitted rows stay its own, to commit or roll back.
TEST_F(ArchiveDifferences, AMomentTakenInAUserTransactionKeepsTheCallersWork) {
  make_parcels(1);
  const SE_WCHAR *tables[] = {u"PARCELS"};
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    ASSERT_EQ(DB_trans_user_start(conn()), 0);
    ASSERT_EQ(
        db_execute_ddlsql(conn(), u"INSERT INTO PARCELS (ID, NAME, CODE) VALUES (7, 'p7', 70)", 1,
                          DB_EXEC_PLAIN),
        0)
        << utf8(conn()->xerr.message);
    double moment = 0;
    EXPECT_EQ(DB_archive_differences_init(conn(), 1, tables, &moment), 0)
        << utf8(conn()->xerr.message);
    EXPECT_GT(moment, 0);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM PARCELS WHERE ID = 7"), "1") << "the caller's row stays";
    ASSERT_EQ(commit ? DB_trans_user_commit(conn()) : DB_trans_user_rollback(conn()), 0);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM PARCELS WHERE ID = 7"), commit ? "1" : "0");
  }
}

TEST_F(ArchiveDifferences, EmptySpanLeavesOutputsAlone) {
  make_parcels(2);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  const double t0 = fix_moment(), t1 = fix_moment();
  BareStream s(conn());
  int32_t ni = -1, nu = -1, nd = -1;
  int32_t *ins = nullptr, *upd = nullptr, *del = nullptr;
  ASSERT_EQ(
      DB_stream_query_archive_differences(s.get(), &r, 0, t0, t1, &ni, &ins, &nu, &upd, &nd, &del),
      0);
  EXPECT_EQ(ni, -1);
  EXPECT_EQ(nu, -1);
  EXPECT_EQ(nd, -1);
  EXPECT_EQ(ins, nullptr);
  SE_WCHAR *sql = nullptr;
  ASSERT_EQ(db_archive_difference_query(s.get(), &r, &sql), 0);
  std::u16string text(sql);
  free(sql);
  EXPECT_EQ(text.find(u"_oids"), std::u16string::npos);
  EXPECT_NE(text.find(u"IN (0) AND"), std::u16string::npos);
}

}  // namespace
}  // namespace archivetest

// Saving a state to the base table on the real server: a state's inserts,
// updates and deletes (made through the multiversion view) are folded into
// the table and its delta rows go; a failing step leaves nothing done;
// inside the caller's transaction nothing is committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_versioning.h"
#include "mv_fixture.h"
#include "qel_status.h"
#include "qel_string.h"

namespace versiontest {
namespace {

class SaveToBase : public MvViewTest {
 protected:
  // The lineage subquery of the state (suffix 1, bound).
  struct Lineage {
    DB_ListSubquery sq{};
    ~Lineage() { std::free(sq.text); }
  };
  void lineage_of_state(int64_t state_id, Lineage *l) {
    SE_StateRecord rec{};
    ASSERT_EQ(DB_state_get_by_id(conn(), state_id, 1, &rec), 0);
    l->sq.suffix = '1';
    l->sq.bind = 1;
    ASSERT_EQ(DB_state_lineage_subquery(conn(), &rec, &l->sq), 0) << utf8(conn()->xerr.message);
    std::free(rec.lineage);
  }
  // Another version, OTHER, at state x.
  void other_version(int64_t x) {
    SE_VersionRecord v{};
    SES_wstrcpy(v.name, u"OTHER");
    v.state_id = x;
    v.status = 1;
    SE_WCHAR made[SE_VERSION_NAME_UNITS];
    ASSERT_EQ(DB_sp_versions_def_insert(conn(), &v, 0, made, 0), 0) << utf8(conn()->xerr.detail);
  }
  // Lineage 1's state y (under c) replaces row 1; another version's state
  // x sees row 3 twice (its own copy without the deletes entry that hides
  // the base row), and both edited the table.
  void surviving_branch(int64_t *x_out, int64_t *y_out) {
    ASSERT_EQ(DB_log_init(conn()), 0);  // the repair's row-id logs, as the host has them
    const int64_t c = make_state(0), y = make_state(c), x = make_state(0);
    *x_out = x;
    *y_out = y;
    repotest::exec(conn(),
                   db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (1, 'ay', "
                              "%lld)",
                              (long long)y));
    repotest::exec(conn(),
                   db_wformat("INSERT INTO d7 (deleted_at, qel_deletes_row_id, qel_state_id) "
                              "VALUES (%lld, 1, 0)",
                              (long long)y));
    repotest::exec(conn(),
                   db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (3, 'cx', "
                              "%lld)",
                              (long long)x));
    other_version(x);
    if (HasFatalFailure()) return;
    for (int64_t state : {x, y})
      repotest::exec(
          conn(), db_wformat("INSERT INTO mvtables_modified VALUES (%lld, 7)", (long long)state));
    ASSERT_EQ(seen(x), "1:a,2:b,3:c,3:cx");
  }
};

TEST_F(SaveToBase, FoldsTheStatesEditsIntoTheTableAndEmptiesTheDeltaRows) {
  SE_Registration r = make();
  const int64_t s = edit();
  int32_t has = 0;
  ASSERT_EQ(DB_registered_table_has_delta_rows(conn(), &r, &has), 0);
  EXPECT_EQ(has, 1);
  Lineage l;
  lineage_of_state(s, &l);
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, s, 0, &l.sq, nullptr, nullptr), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(base_rows(), "1:a,2:b2,10:new,11:x2");
  EXPECT_EQ(delta_counts(), "0/0");
  ASSERT_EQ(DB_registered_table_has_delta_rows(conn(), &r, &has), 0);
  EXPECT_EQ(has, 0);
  // The view shows the same rows, now all of them base rows.
  EXPECT_EQ(view_rows(), "1:a:0,2:b2:0,10:new:0,11:x2:0");
}

// A failing step (here the inserts, refused by a check) undoes the steps
// before it (the deletes): outside a user transaction by a rollback; inside
// the caller's one it undoes the save's own work alone, so the caller's
// earlier row and its open transaction stay, for the caller to end.
TEST_F(SaveToBase, AFailingStepLeavesTheTableAsItWas) {
  SE_Registration r = make();
  const int64_t s = edit();
  Lineage l;
  lineage_of_state(s, &l);
  repotest::exec(conn(), u"ALTER TABLE parcels ADD CONSTRAINT no_x2 CHECK (name <> 'x2')");
  for (bool user : {false, true}) {
    SCOPED_TRACE(user ? "inside a user transaction" : "outside one");
    if (user) {
      ASSERT_EQ(DB_trans_user_start(conn()), 0);
      dbtest::exec(conn(), u"INSERT INTO parcels (objectid, name) VALUES (50, 'host')");
    }
    EXPECT_EQ(DB_registered_table_save_to_base(conn(), &r, s, 0, &l.sq, nullptr, nullptr),
              SE_DB_IO_ERROR);
    EXPECT_EQ(db_is_user_trans(conn()), user ? 1 : 0);
    EXPECT_EQ(base_rows(), user ? "1:a,2:b,3:c,50:host" : "1:a,2:b,3:c");
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM a7"), "3");
    if (!user) continue;
    ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
  }
}

// Another version's branch shares a state with the saved lineage: the rows
// it inherited from that state and replaced or deleted stay as the branch
// had them (without the repair it would see its replaced row twice and its
// deleted row again); what the save changed in rows the branch left alone
// shows through.
TEST_F(SaveToBase, ABranchSharingASavedStateKeepsItsRows) {
  SE_Registration r = make();
  const int64_t c = make_state(0), y = make_state(c), x = make_state(c);
  auto run = [&](const std::u16string &sql) { repotest::exec(conn(), sql); };
  auto add = [&](int row, const char *name, int64_t state) {
    run(db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (%d, '%s', %lld)", row,
                   name, (long long)state));
  };
  auto drop = [&](int row, int64_t from, int64_t at) {
    run(
        db_wformat("INSERT INTO d7 (deleted_at, qel_deletes_row_id, qel_state_id) VALUES "
                   "(%lld, %d, %lld)",
                   (long long)at, row, (long long)from));
  };
  add(20, "m", c);
  add(21, "k", c);
  drop(20, c, y);
  add(20, "my", y);
  drop(1, 0, y);
  add(1, "ay", y);
  drop(20, c, x);
  add(20, "mx", x);
  drop(21, c, x);
  drop(2, 0, x);
  add(2, "bx", x);
  other_version(x);
  if (HasFatalFailure()) return;
  repotest::exec(conn(),
                 db_wformat("INSERT INTO mvtables_modified VALUES (%lld, 7)", (long long)x));
  ASSERT_EQ(seen(x), "1:a,2:bx,3:c,20:mx");
  Lineage l;
  lineage_of_state(y, &l);
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, y, 0, &l.sq, nullptr, nullptr), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(base_rows(), "1:ay,2:b,3:c,20:my,21:k");
  EXPECT_EQ(seen(x), "1:ay,2:bx,3:c,20:mx");
  // Only the branch's own delta rows are left.
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT qel_deletes_row_id || ':' || qel_state_id FROM "
                                 u"d7 ORDER BY qel_deletes_row_id"),
            "2:0,20:0,21:0");
}

// The save ends with the duplicate-row repair over the branches that
// survive it: another version's state that sees a row twice (its own copy
// of row 3 without the deletes entry hiding the base row) sees it once
// afterwards; the saved lineage's own states are not among them.
TEST_F(SaveToBase, SurvivingBranchesSeeEachRowOnce) {
  SE_Registration r = make();
  int64_t x = 0, y = 0;
  surviving_branch(&x, &y);
  if (HasFatalFailure()) return;
  Lineage l;
  lineage_of_state(y, &l);
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, y, 0, &l.sq, nullptr, nullptr), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(base_rows(), "1:ay,2:b,3:c");
  EXPECT_EQ(seen(x), "1:ay,2:b,3:cx");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT qel_deletes_row_id || ':' || qel_state_id || ':' "
                                 u"|| (deleted_at - " +
                                     db_wformat("%lld", (long long)x) +
                                     u") FROM d7 ORDER BY qel_deletes_row_id"),
            "3:0:0")
      << "one deletes entry hides the base row 3 from the branch";
}

// Inside the caller's transaction the save commits nothing, not even the
// repair's deletes entries of the branches that survive it: the caller's
// rollback undoes the whole save.
TEST_F(SaveToBase, InsideAUserTransactionTheCallersRollbackUndoesTheSave) {
  SE_Registration r = make();
  int64_t x = 0, y = 0;
  surviving_branch(&x, &y);
  if (HasFatalFailure()) return;
  // The repair's logs need their tables, which no user transaction makes.
  ASSERT_EQ(DB_log_system_tables_create(conn()), 0);
  repotest::exec(conn(), u"COMMIT");
  const std::string deletes = q(u"SELECT COUNT(*) FROM d7");
  Lineage l;
  lineage_of_state(y, &l);
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, y, 0, &l.sq, nullptr, nullptr), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
  EXPECT_EQ(seen(x), "1:a,2:b,3:c,3:cx");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM d7"), deletes);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a7"), "2");
}

}  // namespace
}  // namespace versiontest

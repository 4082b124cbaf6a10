// Versioned deletes against the real server, on a versioned layer table
// whose base rows each have their own feature: by ids and by where clause
// the rows disappear from the edit state only; a base row gets a deletes
// row and keeps its feature; a row of the edit state leaves the adds table,
// its feature going only when no other row names it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "db_access.h"
#include "db_query.h"
#include "hostile_text.h"
#include "oci_fault.h"
#include "qel_string.h"
#include "versioned_raster_fixture.h"
#include "write_fixture.h"

namespace writetest {
namespace {

using repotest::utf8;

class DeleteState : public VersionedWriteTest {};

TEST_F(DeleteState, RowsDisappearFromTheEditStateOnly) {
  // row 1 copied into state 5 (sharing the base feature), row 2 copied
  // with a feature of its own
  repotest::exec(conn(), u"INSERT INTO a11 SELECT id, shape, 'a' || id, 5 FROM t11 WHERE id = 1");
  repotest::exec(conn(), u"INSERT INTO d11 VALUES (5, 1, 0)");
  copy_feature(conn(), u"SELECT shape FROM t11 WHERE id = 2", 900);
  repotest::exec(conn(), u"INSERT INTO a11 VALUES (2, 900, 'a2', 5)");
  repotest::exec(conn(), u"INSERT INTO d11 VALUES (5, 2, 0)");
  const std::string base = "1:n1,2:n2,3:n3,4:n4";
  ASSERT_EQ(view(5), "1:a1,2:a2,3:n3,4:n4");
  SE_Registration r = reg();
  const int32_t three[] = {3}, none[] = {98, 99};
  struct Case {
    const char *what;
    std::function<int(DB_StreamRecord *)> run;
    int status;
    const char *state5, *counts;  // the edit state's view; adds/deletes/features
  } const cases[] = {
      {"a base row by id: a deletes row, the feature stays",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_state_by_ids(s, &r, three, 1, selection(5));
       },
       0, "1:a1,2:a2,4:n4", "2/3/5"},
      {"the edit state's row sharing the base feature",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_state_where(s, &r, u"name = 'a1'", selection(5));
       },
       0, "2:a2,4:n4", "1/3/5"},
      {"the edit state's row with a feature of its own",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_state_where(s, &r, u"WHERE T11.ID = 2", selection(5));
       },
       0, "4:n4", "0/3/4"},
      {"ids that match nothing",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_state_by_ids(s, &r, none, 2, selection(5));
       },
       SE_NO_ROW_DELETED, "4:n4", "0/3/4"},
      {"a where clause that matches nothing",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_state_where(s, &r, u"id = 3", selection(5));
       },
       SE_NO_ROW_DELETED, "4:n4", "0/3/4"},
      {"the rest without a where clause",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_state_where(s, &r, nullptr, selection(5));
       },
       0, "", "0/4/4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DB_StreamRecord *s = plain_stream();
    EXPECT_EQ(c.run(s), c.status) << utf8(s->extended_error.message);
    EXPECT_EQ(view(5), c.state5);
    EXPECT_EQ(view(0), base) << "the base state is unchanged";
    EXPECT_EQ(view(6), base) << "a sibling state is unchanged";
    EXPECT_EQ(counts(), c.counts);
    EXPECT_EQ(count_of(u"FROM t11 WHERE shape NOT IN (SELECT fid FROM f11)"), 0)
        << "base features stay";
  }
}

// A delete whose adds-row removal is refused after it wrote the base row's
// deletes row leaves both tables as they were: a commit after it (outside
// a user transaction) keeps none of it; a user transaction stays open.
TEST_F(DeleteState, ARefusedRemovalLeavesNoDeletesRow) {
  repotest::exec(conn(), u"INSERT INTO a11 SELECT id, shape, 'a' || id, 5 FROM t11 WHERE id = 1");
  repotest::exec(conn(), u"INSERT INTO d11 VALUES (5, 1, 0)");
  SE_Registration r = reg();
  for (bool user : {false, true}) {
    SCOPED_TRACE(user ? "in a user transaction" : "outside one");
    if (user) {
      ASSERT_EQ(DB_trans_user_start(conn()), 0);
    }
    DB_StreamRecord *s = plain_stream();
    QELOCIExecuteFault("DELETE FROM ", 2292);
    EXPECT_EQ(DB_stream_delete_state_where(s, &r, u"id IN (1, 3)", selection(5)), SE_DB_IO_ERROR);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(db_is_user_trans(conn()), user ? 1 : 0);
    if (user) {
      ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    } else {
      ASSERT_EQ(db_transaction_commit(conn()), 0);
    }
    EXPECT_EQ(view(5), "1:a1,2:n2,3:n3,4:n4");
    EXPECT_EQ(counts(), "1/1/4");
  }
}

// The edit state's own rows, each with a feature of its own, and a base
// row deleted at once: each statement of the delete (the features' use
// check, the deletes-table insert, the adds-table delete) is prepared once
// and executed for every row it serves.
TEST_F(DeleteState, EachStatementIsPreparedOnceForAllItsRows) {
  for (int32_t id = 1; id <= 3; id++) {
    copy_feature(conn(), u"SELECT shape FROM t11 WHERE id = " + S16(id), 900 + id);
    repotest::exec(conn(), u"INSERT INTO a11 VALUES (" + S16(id) + u", " + S16(900 + id) + u", 'a" +
                               S16(id) + u"', 5)");
    repotest::exec(conn(), u"INSERT INTO d11 VALUES (5, " + S16(id) + u", 0)");
  }
  ASSERT_EQ(view(5), "1:a1,2:a2,3:a3,4:n4");
  ASSERT_EQ(counts(), "3/3/7");
  const char *const texts[] = {":feature_id2) u", "DELETED_AT) VALUES (:r,:s,:d)",
                               " = :r AND QEL_STATE_ID = :s"};
  std::vector<ub4> before;
  for (const char *t : texts) before.push_back(QELOCIStmtPrepares(t));
  SE_Registration r = reg();
  DB_StreamRecord *s = plain_stream();
  ASSERT_EQ(DB_stream_delete_state_where(s, &r, nullptr, selection(5)), 0)
      << utf8(s->extended_error.message);
  for (size_t i = 0; i < before.size(); i++)
    EXPECT_EQ(QELOCIStmtPrepares(texts[i]) - before[i], 1u) << texts[i];
  EXPECT_EQ(view(5), "");
  EXPECT_EQ(view(0), "1:n1,2:n2,3:n3,4:n4");
  EXPECT_EQ(counts(), "0/4/4") << "the three features of the edit state's rows go";
}

// The where clause of a versioned update or delete is one condition or
// nothing runs: refused, and the canary and the statement log see nothing.
TEST_F(DeleteState, AWhereClauseIsOneConditionOrNothingRuns) {
  SE_Registration r = reg();
  hostiletest::CanaryWatch watch(conn());
  SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_NSTRING, 10)};
  for (const auto &h : hostiletest::hostile_texts(u"ID = 1")) {
    SCOPED_TRACE(h.name);
    int deleted = DB_stream_delete_state_where(plain_stream(), &r, h.text.c_str(), selection(5));
    int updated = DB_stream_update_state_init(plain_stream(), &r, 1, defs, h.text.c_str());
    if (!h.may_run) {
      EXPECT_EQ(deleted, SE_INVALID_SQL);
      EXPECT_EQ(updated, SE_INVALID_SQL);
    }
    watch.expect_untouched();
  }
  EXPECT_EQ(view(5), "1:n1,2:n2,3:n3,4:n4");
}

// The repeatable form: the stream's condition with a parameter, run again
// with a new value. The version SELECT, the deletes-table insert, the
// adds-table delete and the features' use check stay prepared in the
// stream from one execution to the next.
TEST_F(DeleteState, PreparedConditionRunsAgainWithNewParameters) {
  // rows 1 and 2 edited in state 5, each with a feature of its own
  for (int32_t id : {1, 2}) {
    copy_feature(conn(), u"SELECT shape FROM t11 WHERE id = " + S16(id), 900 + id);
    repotest::exec(conn(), u"INSERT INTO a11 VALUES (" + S16(id) + u", " + S16(900 + id) + u", 'a" +
                               S16(id) + u"', 5)");
    repotest::exec(conn(), u"INSERT INTO d11 VALUES (5, " + S16(id) + u", 0)");
  }
  ASSERT_EQ(view(5), "1:a1,2:a2,3:n3,4:n4");
  SE_Registration r = reg();
  DB_StreamRecord *s = plain_stream();
  ASSERT_EQ(DB_stream_init_delete_table(s, u"T11", u"WHERE id = ?"), 0);
  IntParameter param(s);
  int32_t &id = param.id;
  const char *const texts[] = {"WHERE (id = :i1)", ":feature_id2) u",
                               "DELETED_AT) VALUES (:r,:s,:d)", " = :r AND QEL_STATE_ID = :s"};
  std::vector<ub4> before;
  for (const char *t : texts) before.push_back(QELOCIStmtPrepares(t));
  // an edited row, a base row, the other edited row
  for (int32_t next : {2, 4, 1}) {
    id = next;
    EXPECT_EQ(DB_stream_execute_delete_state(s, &r, selection(5)), 0)
        << id << utf8(s->extended_error.message);
  }
  EXPECT_EQ(DB_stream_execute_delete_state(s, &r, selection(5)), SE_NO_ROW_DELETED)
      << "row 1 is gone";
  for (size_t i = 0; i < before.size(); i++)
    EXPECT_EQ(QELOCIStmtPrepares(texts[i]) - before[i], 1u)
        << texts[i] << ": four executions, one prepare";
  EXPECT_EQ(view(5), "3:n3");
  EXPECT_EQ(view(0), "1:n1,2:n2,3:n3,4:n4");
  EXPECT_EQ(counts(), "0/3/4") << "the edited rows' features go";
}

}  // namespace
}  // namespace writetest

namespace rastertest {
namespace {

// A versioned table with a raster column: the edit state's own rows leave
// A1 with the rasters no other row holds (their bands too); a base row
// deleted in the state keeps its raster, as does an adds row's raster a
// sibling state also holds.
class DeleteStateRaster : public VersionedRasterTest {};

TEST_F(DeleteStateRaster, RastersOnlyTheRemovedAddsRowsHeldGo) {
  add_row(1, 40, 5);  // state 5 gave row 1 raster 40
  hide_row(1, 0, 5);
  add_row(4, 50, 5);  // and added row 4 with raster 50
  add_row(5, 60, 5);  // and row 5 with raster 60, which state 6 holds too
  add_row(2, 60, 6);
  hide_row(2, 0, 6);
  const std::string all = "10/2,20/2,30/2,40/2,50/2,60/2,70/2,80/2,90/2";
  ASSERT_EQ(view(5), "1:40,2:20,3:30,4:50,5:60");
  ASSERT_EQ(rasters(), all);
  DB_StreamRecord *s = raster_stream(1, 100000);
  ASSERT_NE(s, nullptr);
  SE_Registration r = reg();
  const int32_t ids[] = {1, 3};
  ASSERT_EQ(DB_stream_delete_state_by_ids(s, &r, ids, 2, selection(5)), 0) << xerr(s);
  EXPECT_EQ(view(5), "2:20,4:50,5:60");
  EXPECT_EQ(rasters(), "10/2,20/2,30/2,50/2,60/2,70/2,80/2,90/2")
      << "raster 40 goes with the adds row; the base row 3 keeps raster 30";
  ASSERT_EQ(DB_stream_delete_state_where(s, &r, u"ID >= 4", selection(5)), 0) << xerr(s);
  EXPECT_EQ(view(5), "2:20");
  EXPECT_EQ(view(6), "1:10,2:60,3:30") << "the sibling state keeps its rows and raster 60";
  EXPECT_EQ(view(0), "1:10,2:20,3:30");
  EXPECT_EQ(rasters(), "10/2,20/2,30/2,60/2,70/2,80/2,90/2");
  EXPECT_EQ(list(u"SELECT qel_deletes_row_id || ':' || qel_state_id || ':' || deleted_at FROM d1 "
                 u"ORDER BY 1"),
            "1:0:5,2:0:6,3:0:5");
}

}  // namespace
}  // namespace rastertest

// Versioned updates against the real server, on a versioned layer table
// whose base rows each have their own feature: a row of the base copied
// into the edit state's adds table with the new values and marked deleted
// there, a row of the edit state updated in place, the base and a sibling
// state left as they were; a new shape rewrites the row's own feature in
// place and gives a row whose feature is shared a new one, so that the
// feature a base row shares with its copy stays whole; the ids written go
// to the stream's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "st_fixture.h"
#include "versioned_raster_fixture.h"
#include "write_fixture.h"
#include "write_internal.h"

namespace writetest {
namespace {

using repotest::utf8;

class UpdateState : public VersionedWriteTest {
 protected:
  // Sets NAME of the rows of where, as state (5 unless told) sees them.
  int set_name(const char16_t *where, const char16_t *name, int64_t state = 5) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg();
    SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_NSTRING, 10)};
    int rc = DB_stream_update_state_init(s, &r, 1, defs, where);
    Row row(1);
    row.set_text(0, name);
    if (rc == 0)
      rc = DB_stream_execute_update_state(s, &r, selection(state), row.indicators.data(),
                                          row.values.data(), 0);
    if (rc != 0 && rc != SE_NO_ROW_UPDATED) ADD_FAILURE() << utf8(s->extended_error.message);
    return rc;
  }
  // Gives row id a square at x (or, x below 0, no shape) in state 5.
  int set_shape(int32_t id, double x) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg();
    SE_COLUMN_DEFW defs[] = {column(u"SHAPE", DB_COLTYPE_SHAPE)};
    int rc = DB_stream_set_row_state_init(s, &r, 1, defs, id);
    geomtest::Feature f;
    Row row(1);
    if (x >= 0) {
      square(f, 11, x);
      row.set_value(0, &f);
    }
    if (rc == 0)
      rc = DB_stream_execute_update_state(s, &r, selection(5), row.indicators.data(),
                                          row.values.data(), 0);
    return rc;
  }
  double minx_of(int32_t fid) { return number_of(u"eminx", u"FROM f11 WHERE fid = " + S16(fid)); }
};

TEST_F(UpdateState, BaseRowsAreCopiedOnceAndTheEditStatesRowsUpdatedInPlace) {
  const std::string base = "1:n1,2:n2,3:n3,4:n4";
  struct Case {
    const char *what;
    const char16_t *where, *name;
    int status;
    const char *state5, *counts;  // the edit state's view; adds/deletes/features
  } const cases[] = {
      {"two base rows are copied and marked deleted", u"id <= 2", u"x", 0, "1:x,2:x,3:n3,4:n4",
       "2/2/4"},
      {"a row of the edit state is updated in place", u"WHERE id = 1", u"y", 0, "1:y,2:x,3:n3,4:n4",
       "2/2/4"},
      {"both kinds at once", u"id IN (2, 3)", u"z", 0, "1:y,2:z,3:z,4:n4", "3/3/4"},
      {"every row without a where clause", nullptr, u"w", 0, "1:w,2:w,3:w,4:w", "4/4/4"},
      {"nothing matches", u"id > 10", u"q", SE_NO_ROW_UPDATED, "1:w,2:w,3:w,4:w", "4/4/4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(set_name(c.where, c.name), c.status);
    EXPECT_EQ(view(5), c.state5);
    EXPECT_EQ(view(0), base) << "the base state is unchanged";
    EXPECT_EQ(view(6), base) << "a sibling state is unchanged";
    EXPECT_EQ(counts(), c.counts);
  }
  // each D11 row names the base version and the edit state
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT qel_deletes_row_id || ':' || qel_state_id || ':' || "
                                 u"deleted_at FROM d11 ORDER BY 1"),
            "1:0:5,2:0:5,3:0:5,4:0:5");
  // the copies keep the base rows' features
  for (int32_t id = 1; id <= 4; id++) EXPECT_EQ(fid_of(5, id), fid_of(0, id)) << id;
}

// Copies count two writes each towards the auto-commit interval inside a
// user transaction; outside one a complete execution commits. A rollback
// afterwards shows which executions were committed. While a proxy session
// is active the user transaction and the interval are that session's own,
// the connection's own flag staying clear.
TEST_F(UpdateState, CopiesCountTowardsTheAutoCommitInterval) {
  // A proxy session's record of the connection, taken out again at the end.
  struct PlantedProxy {
    explicit PlantedProxy(DB_ConnectionRecord *c) : conn(c) {
      record.connection_info.cred_kind = DB_CRED_PROXY;
      record.qel_id = c->connection_qel_id + 50;
      record.next = c->primary_session.next;
      c->primary_session.next = &record;
    }
    ~PlantedProxy() {
      conn->primary_session.next = record.next;
      conn->proxy_used = 0;
      conn->active_proxy_id = -1;
      conn->autocommit_interval = 0;
    }
    DB_ConnectionRecord *conn;
    DB_OCI_SESSION_Record record{};
  } proxy(conn());
  struct Case {
    const char *what;
    bool user, through_proxy;
    int32_t interval;
    int64_t state;
    const char16_t *where;
    const char *seen;  // what the state sees after the rollback
  } const cases[] = {
      {"outside a user transaction one copy commits", false, false, 0, 5, u"id = 1",
       "1:x,2:n2,3:n3,4:n4"},
      {"two copies reach an interval of 3", true, false, 3, 5, u"id IN (2, 3)", "1:x,2:x,3:x,4:n4"},
      {"one copy stays below an interval of 5", true, false, 5, 5, u"id = 4", "1:x,2:x,3:x,4:n4"},
      {"no interval, no commit", true, false, 0, 5, u"id = 4", "1:x,2:x,3:x,4:n4"},
      {"two copies reach a proxy session's interval of 3", true, true, 3, 6, u"id IN (1, 2)",
       "1:x,2:x,3:n3,4:n4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    conn()->autocommit_interval = c.through_proxy ? 0 : c.interval;
    conn()->autocommit_count = 0;
    conn()->proxy_used = c.through_proxy ? 1 : 0;
    conn()->active_proxy_id = c.through_proxy ? proxy.record.qel_id : -1;
    if (c.through_proxy) {
      ASSERT_EQ(DB_trans_set_autocommit(conn(), c.interval), 0);
    }
    if (c.user) {
      ASSERT_EQ(DB_trans_user_start(conn()), 0);
    }
    EXPECT_EQ(set_name(c.where, u"x", c.state), 0);
    if (c.user) {
      ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    } else {
      ASSERT_EQ(db_transaction_rollback(conn()), 0);
    }
    conn()->proxy_used = 0;
    conn()->active_proxy_id = -1;
    EXPECT_EQ(view(c.state), c.seen);
  }
}

// An execution whose value update is refused after it copied its row
// leaves no copy: outside a user transaction the next execution's commit
// takes none of it; inside one the transaction stays open with the
// caller's earlier work.
TEST_F(UpdateState, ARefusedUpdateLeavesNoCopy) {
  auto refused = [&] {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg();
    SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_NSTRING, 10)};
    EXPECT_EQ(DB_stream_update_state_init(s, &r, 1, defs, u"id = 1"), 0);
    Row row(1);
    row.set_text(0, u"lost");
    QELOCIExecuteFault("A11 SET", 2292);
    int rc = DB_stream_execute_update_state(s, &r, selection(5), row.indicators.data(),
                                            row.values.data(), 0);
    QELOCIExecuteFault(nullptr, 0);
    return rc;
  };
  EXPECT_EQ(refused(), SE_DB_IO_ERROR);
  ASSERT_EQ(set_name(u"id = 2", u"y"), 0);
  ASSERT_EQ(db_transaction_rollback(conn()), 0);
  EXPECT_EQ(view(5), "1:n1,2:y,3:n3,4:n4");
  EXPECT_EQ(counts(), "1/1/4");

  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  ASSERT_EQ(set_name(u"id = 3", u"z"), 0);
  EXPECT_EQ(refused(), SE_DB_IO_ERROR);
  EXPECT_EQ(db_is_user_trans(conn()), 1);
  EXPECT_EQ(view(5), "1:n1,2:y,3:z,4:n4");
  EXPECT_EQ(counts(), "2/2/4");
  ASSERT_EQ(DB_trans_user_commit(conn()), 0);
  EXPECT_EQ(counts(), "2/2/4");
}

TEST_F(UpdateState, NewShapesAreNewFeaturesAndSharedFeaturesStay) {
  const int32_t base_fid = fid_of(0, 2);
  const double base_minx = minx_of(base_fid);
  // the base row's copy gets a feature of its own; the base keeps its own
  ASSERT_EQ(set_shape(2, 40), 0) << counts();
  const int32_t first = fid_of(5, 2);
  EXPECT_NE(first, base_fid);
  EXPECT_EQ(counts(), "1/1/5");
  EXPECT_EQ(fid_of(0, 2), base_fid);
  EXPECT_DOUBLE_EQ(minx_of(base_fid), base_minx);
  EXPECT_DOUBLE_EQ(minx_of(first), 40);
  EXPECT_GT(count_of(u"FROM s11 WHERE sp_fid = " + S16(first)), 0)
      << "the new feature has grid rows";
  // updated again in the edit state: the unshared feature is rewritten in
  // place, its id kept, its grid rows renewed
  ASSERT_EQ(set_shape(2, 50), 0);
  EXPECT_EQ(fid_of(5, 2), first);
  EXPECT_EQ(counts(), "1/1/5");
  EXPECT_DOUBLE_EQ(minx_of(first), 50);
  EXPECT_GT(count_of(u"FROM s11 WHERE sp_fid = " + S16(first)), 0);
  EXPECT_DOUBLE_EQ(minx_of(base_fid), base_minx);
  // a NULL shape drops the row's own feature; the base row's stays
  ASSERT_EQ(set_shape(2, -1), 0);
  EXPECT_EQ(fid_of(5, 2), -1);
  EXPECT_EQ(counts(), "1/1/4");
  EXPECT_DOUBLE_EQ(minx_of(base_fid), base_minx);
  // a row of the edit state without a feature gets a new one, with grid rows
  ASSERT_EQ(set_shape(2, 60), 0);
  const int32_t again = fid_of(5, 2);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, base_fid);
  EXPECT_EQ(counts(), "1/1/5");
  EXPECT_DOUBLE_EQ(minx_of(again), 60);
  EXPECT_GT(count_of(u"FROM s11 WHERE sp_fid = " + S16(again)), 0);
  ASSERT_EQ(set_shape(2, -1), 0);
  EXPECT_EQ(counts(), "1/1/4");
  // a NULL shape on a copy of a base row keeps the shared feature
  const int32_t base3 = fid_of(0, 3);
  ASSERT_EQ(set_shape(3, -1), 0);
  EXPECT_EQ(counts(), "2/2/4");
  EXPECT_EQ(fid_of(5, 3), -1);
  EXPECT_EQ(count_of(u"FROM f11 WHERE fid = " + S16(base3)), 1);
}

// Many rows at once: one versioned update gives every base row's copy a
// feature of its own; the next rewrites each of those unshared features in
// place, every row keeping its feature id, with no feature added or lost
// and the base rows' features untouched.
class ManyUnsharedFeatures : public UpdateState {
 protected:
  ManyUnsharedFeatures() { base_rows_ = kRows; }
  static constexpr int kRows = 1000;
  // Every row's shape in state 5 set to a square at x, in one update.
  int set_every_shape(double x) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg();
    SE_COLUMN_DEFW defs[] = {column(u"SHAPE", DB_COLTYPE_SHAPE)};
    int rc = DB_stream_update_state_init(s, &r, 1, defs, nullptr);
    geomtest::Feature f;
    square(f, 11, x);
    Row row(1);
    row.set_value(0, &f);
    if (rc == 0)
      rc = DB_stream_execute_update_state(s, &r, selection(5), row.indicators.data(),
                                          row.values.data(), 0);
    if (rc != 0) ADD_FAILURE() << utf8(s->extended_error.message);
    return rc;
  }
  std::string fids(const char16_t *table) {
    return repotest::query_list(
        conn(), std::u16string(u"SELECT id || ':' || shape FROM ") + table + u" ORDER BY id");
  }
  std::string extents_of(const char16_t *table) {
    return repotest::query_list(conn(), std::u16string(u"SELECT DISTINCT f.eminx FROM f11 f, ") +
                                            table + u" t WHERE f.fid = t.shape ORDER BY 1");
  }
};

TEST_F(ManyUnsharedFeatures, EveryRowKeepsItsOwnFeatureId) {
  const std::string base = fids(u"t11");
  // The copy of the base rows, their deletes rows (four arrays of 250) and
  // the use check of their features are each prepared once for the
  // thousand rows.
  const char *const texts[] = {",QEL_STATE_ID) SELECT ", "DELETED_AT) VALUES (:r,:s,:d)",
                               ":feature_id2) u"};
  std::vector<ub4> before;
  for (const char *t : texts) before.push_back(QELOCIStmtPrepares(t));
  ASSERT_EQ(set_every_shape(40), 0);
  for (size_t i = 0; i < before.size(); i++)
    EXPECT_EQ(QELOCIStmtPrepares(texts[i]) - before[i], 1u) << texts[i];
  const std::string copied = fids(u"a11");
  const std::string n = std::to_string(kRows);
  EXPECT_EQ(counts(), n + "/" + n + "/" + std::to_string(2 * kRows));
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM a11 a, t11 t WHERE a.shape = t.shape"),
            "0")
      << "no copy shares a base row's feature";
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(DISTINCT shape) FROM a11"), n);
  EXPECT_EQ(extents_of(u"a11"), "40");
  ASSERT_EQ(set_every_shape(50), 0);
  EXPECT_EQ(fids(u"a11"), copied) << "the features are rewritten in place";
  EXPECT_EQ(counts(), n + "/" + n + "/" + std::to_string(2 * kRows));
  EXPECT_EQ(extents_of(u"a11"), "50");
  EXPECT_EQ(fids(u"t11"), base);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT COUNT(DISTINCT s.sp_fid) FROM s11 s, a11 a WHERE "
                            u"s.sp_fid = a.shape"),
            n)
      << "every rewritten feature has its grid rows";
}

// A plain versioned update of many rows writes every row in one statement,
// the row ids bound as a collection; the stream keeps that statement, so the
// next execution with the same columns runs it again unprepared, over
// whatever rows it finds then.
class ManyRowsOneStatement : public UpdateState {
 protected:
  ManyRowsOneStatement() { base_rows_ = kRows; }
  static constexpr int kRows = 400;
  std::string names_in_state5() {
    return repotest::query_list(conn(),
                                u"SELECT name || ':' || COUNT(*) FROM a11 WHERE qel_state_id = 5 "
                                u"GROUP BY name ORDER BY 1");
  }
};

TEST_F(ManyRowsOneStatement, TheValuesStatementIsBoundWithTheIdsAndReused) {
  DB_StreamRecord *s = plain_stream();
  SE_Registration r = reg();
  SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_NSTRING, 10)};
  ASSERT_EQ(DB_stream_update_state_init(s, &r, 1, defs, u"id > 50"), 0);
  struct Run {
    const char16_t *name;
    const char *state5;
  } const runs[] = {{u"a", "a:350"}, {u"b", "b:350"}, {u"c", "c:350"}};
  DB_StreamRecord *values = nullptr;
  OCIStmt *statement = nullptr;
  for (const Run &run : runs) {
    SCOPED_TRACE(utf8(run.name));
    Row row(1);
    row.set_text(0, run.name);
    ASSERT_EQ(DB_stream_execute_update_state(s, &r, selection(5), row.indicators.data(),
                                             row.values.data(), 0),
              0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(names_in_state5(), run.state5);
    DB_StreamRecord *kept = s->state_update_work->nested_streams[1];
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->update.prepared, 1);
    OCIStmt *now = S_update_sda(kept)->stmthp;
    if (values) {
      EXPECT_EQ(kept, values) << "the values stream is kept";
      EXPECT_EQ(now, statement) << "its statement is not prepared again";
    }
    values = kept;
    statement = now;
    std::string text = utf8(S_update_sda(kept)->sql_text);
    EXPECT_NE(text.find(":numtab"), std::string::npos) << text;
    EXPECT_EQ(text.find("51,"), std::string::npos) << "no row id is written into the text";
  }
  EXPECT_EQ(counts(), "350/350/" + std::to_string(kRows));
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM t11 WHERE name = 'c'"), "0")
      << "the base rows are unchanged";
  // A new set-up of the stream starts over with the rows of its where clause.
  ASSERT_EQ(DB_stream_update_state_init(s, &r, 1, defs, u"id <= 50"), 0);
  EXPECT_EQ(s->state_update_work->nested_streams[1], nullptr);
  Row row(1);
  row.set_text(0, u"d");
  ASSERT_EQ(DB_stream_execute_update_state(s, &r, selection(5), row.indicators.data(),
                                           row.values.data(), 0),
            0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(names_in_state5(), "c:350,d:50");
  EXPECT_NE(s->state_update_work->nested_streams[1], nullptr);
  EXPECT_EQ(counts(),
            std::to_string(kRows) + "/" + std::to_string(kRows) + "/" + std::to_string(kRows));
}

// The ids of a versioned update go to the stream's log whether the log
// came with the call or was set on the stream before: a layer log takes
// the feature ids the rows name after the update. The features written
// widen the stream's extent.
TEST_F(UpdateState, ALayerLogTakesTheFeatureIdsAndTheExtentGrows) {
  const std::u16string user_name = conn()->user_name;
  db_wcopy(conn()->user_name, 66, owner().c_str());  // the log files' owner
  ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  SE_LogFile log{};
  db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + u".edited").c_str());
  db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".T11").c_str());
  log.flags = SE_LOG_PERSISTENT | SE_LOG_LAYER_LOG;
  log.registration_id = 11;
  log.registration = reg();
  db_wcopy(log.column_name, DB_LOG_COLUMN_UNITS, u"SHAPE");
  log.layer_id = 11;
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &log, 1, &fd), SE_SUCCESS);
  SE_Registration r = reg();
  // Row 2's shape, the log set on the stream beforehand.
  DB_StreamRecord *s = plain_stream();
  SE_COLUMN_DEFW shape[] = {column(u"SHAPE", DB_COLTYPE_SHAPE)};
  ASSERT_EQ(DB_stream_set_row_state_init(s, &r, 1, shape, 2), 0);
  ASSERT_EQ(DB_stream_set_auto_log(s, fd), 0);
  geomtest::Feature f;
  square(f, 11, 40);
  Row row(1);
  row.set_value(0, &f);
  ASSERT_EQ(DB_stream_execute_update_state(s, &r, selection(5), row.indicators.data(),
                                           row.values.data(), 0),
            0)
      << utf8(s->extended_error.message);
  EXPECT_DOUBLE_EQ(s->write_extent[0], 40);
  EXPECT_DOUBLE_EQ(s->write_extent[2], 41);
  // Row 3's name, the log handed over with the call: its copy keeps its
  // feature, which is logged.
  DB_StreamRecord *n = plain_stream();
  SE_COLUMN_DEFW name[] = {column(u"NAME", DB_COLTYPE_NSTRING, 10)};
  ASSERT_EQ(DB_stream_set_row_state_init(n, &r, 1, name, 3), 0);
  Row text(1);
  text.set_text(0, u"r3");
  ASSERT_EQ(DB_stream_execute_update_state(n, &r, selection(5), text.indicators.data(),
                                           text.values.data(), fd),
            0)
      << utf8(n->extended_error.message);
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  std::vector<int32_t> expected{fid_of(5, 2), fid_of(5, 3)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logged_ids(conn(), owner() + u".edited"), expected);
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

// One row per execution: by the row id in the last value, and through an
// ordered list whose visible rows come in row-id order.
TEST_F(UpdateState, RowIdAndOrderedModesUpdateOneRowPerExecution) {
  SE_Registration r = reg();
  SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_NSTRING, 10),
                           column(u"ID", DB_COLTYPE_INT32)};
  DB_StreamRecord *by_id = plain_stream();
  ASSERT_EQ(DB_stream_update_row_state_init(by_id, &r, 2, defs), 0);
  DB_StreamRecord *ordered = plain_stream();
  const int32_t ids[] = {4, 2, 8};
  ASSERT_EQ(DB_stream_update_ordered_state_init(ordered, &r, ids, 3, 2, defs, selection(5)), 0);
  struct Case {
    const char *what;
    DB_StreamRecord *s;
    int32_t id;
    const char16_t *name;
    int status;
    const char *state5;
  } const cases[] = {
      {"row 3 by its id", by_id, 3, u"r3", 0, "1:n1,2:n2,3:r3,4:n4"},
      {"a row the state does not see is passed over", by_id, 9, u"r9", 0, "1:n1,2:n2,3:r3,4:n4"},
      {"the list's rows come in row-id order", ordered, 4, u"o4", SE_ROWID_OUT_OF_ORDER,
       "1:n1,2:n2,3:r3,4:n4"},
      {"the first row of the list", ordered, 2, u"o2", 0, "1:n1,2:o2,3:r3,4:n4"},
      {"the second row of the list", ordered, 4, u"o4", 0, "1:n1,2:o2,3:r3,4:o4"},
      {"no row is left", ordered, 8, u"o8", SE_ROW_NOEXIST, "1:n1,2:o2,3:r3,4:o4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Row row(2);
    row.set_text(0, c.name);
    row.set_int(1, c.id);
    EXPECT_EQ(DB_stream_execute_update_state(c.s, &r, selection(5), row.indicators.data(),
                                             row.values.data(), 0),
              c.status)
        << utf8(c.s->extended_error.message);
    EXPECT_EQ(view(5), c.state5);
  }
  EXPECT_EQ(view(0), "1:n1,2:n2,3:n3,4:n4");
}

// An ordered list of more than 150 ids goes into a temporary log of the
// table, which the version query joins: the listed rows still come one per
// execution in row-id order (all four rows would come without the join),
// the host's selection is left as it was, and closing the stream deletes
// the log. 150 ids are bound as a list.
TEST_F(UpdateState, AnOrderedListOfMoreThan150IdsGoesThroughATemporaryLog) {
  const std::u16string user_name = conn()->user_name;
  db_wcopy(conn()->user_name, 66, owner().c_str());  // the log files' owner
  ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  SE_Registration r = reg();
  SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_NSTRING, 10),
                           column(u"ID", DB_COLTYPE_INT32)};
  for (int32_t count : {150, 151}) {
    SCOPED_TRACE(count);
    std::vector<int32_t> ids{4, 2};
    for (int32_t id = 1000; int32_t(ids.size()) < count; id++) ids.push_back(id);
    DB_StreamSettings settings{};
    settings.array_size = 10;
    settings.attribute_buffer_size = 65536;
    DB_StreamRecord *s = nullptr;
    ASSERT_EQ(DB_stream_init(&s, conn(), nullptr, &settings), 0);
    DB_StateSelect *sel = selection(5);
    ASSERT_EQ(DB_stream_update_ordered_state_init(s, &r, ids.data(), count, 2, defs, sel), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(s->state_update_work->log_flag, count > 150 ? 1 : 0);
    const std::u16string log =
        s->state_update_work->temp_log_name ? s->state_update_work->temp_log_name : u"";
    const std::u16string name = count > 150 ? u"l" : u"b";
    for (int32_t id : {2, 4}) {
      Row row(2);
      row.set_text(0, (name + std::u16string(1, char16_t(u'0' + id))).c_str());
      row.set_int(1, id);
      EXPECT_EQ(
          DB_stream_execute_update_state(s, &r, sel, row.indicators.data(), row.values.data(), 0),
          0)
          << utf8(s->extended_error.message);
    }
    EXPECT_EQ(view(5), count > 150 ? "1:n1,2:l2,3:n3,4:l4" : "1:n1,2:b2,3:n3,4:b4");
    EXPECT_EQ(sel->log_file, nullptr) << "the host's selection stays as it was";
    DB_stream_free(s);
    free(s);
    if (count > 150) {
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(DB_log_delete(conn(), log.c_str()), SE_LOG_NOEXIST) << "deleted with the stream";
    }
  }
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

TEST(UpdateStateWhere, QualifiersNameTheAddsTable) {
  SE_Registration r = registration(7, u"OWNER", u"ROADS", DB_REG_MULTIVERSION);
  SES_wstrcpy(r.database_name, u"DB");
  const struct {
    const char16_t *where, *rewritten;
  } cases[] = {
      {u"name = 'x'", u"NAME = 'X'"},
      {u"roads.name = 1", u"OWNER.A7.NAME = 1"},
      {u"owner.roads.name = 1", u"OWNER.A7.NAME = 1"},
      {u"db.owner.roads.name = 1", u"OWNER.A7.NAME = 1"},
      {u"roads_old.x = roads.x", u"ROADS_OLD.X = OWNER.A7.X"},
      {u"mainroads.x = 1", u"MAINOWNER.A7.X = 1"},
  };
  for (const auto &c : cases) {
    std::u16string where = c.where;
    S_parse_where_clause(nullptr, r, &where, u"OWNER.A7");
    EXPECT_EQ(where, c.rewritten) << repotest::utf8(c.where);
  }
}

TEST_F(UpdateState, AWhereClauseTheAddsTableRefusesFailsTheSetUp) {
  DB_StreamRecord *s = plain_stream();
  SE_Registration r = reg();
  SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_NSTRING, 10)};
  EXPECT_EQ(DB_stream_update_state_init(s, &r, 1, defs, u"no_such_column = 1"), SE_ATTR_NOEXIST);
  EXPECT_EQ(DB_stream_update_state_init(s, &r, 1, defs, u"T11.ID = 1"), 0)
      << utf8(s->extended_error.message);
}

// A where clause may name any column of the table, also one the host's
// selection does not list (its entry lists ID, NAME and SHAPE): the rows
// are read through a version view of every column of the table.
class UpdateStateOtherColumns : public UpdateState {
 protected:
  UpdateStateOtherColumns() { extra_columns_ = {column(u"CODE", DB_COLTYPE_INT32)}; }
};

TEST_F(UpdateStateOtherColumns, AWhereClauseNamesAColumnTheSelectionDoesNotList) {
  repotest::exec(conn(), u"UPDATE t11 SET code = 10 * id");
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(set_name(u"CODE = 30", u"c3"), 0);
  EXPECT_EQ(view(5), "1:n1,2:n2,3:c3,4:n4");
}

// LOB columns of a versioned table (added through the library before
// versioning, so that A11 has them too). A row copied into an edit state
// carries the LOB values it does not update whole, whatever their length,
// from the base table and from an ancestor state alike; an update of a LOB
// column alone copies the row with its other columns as they were.
class UpdateStateLobs : public UpdateState {
 protected:
  UpdateStateLobs() {
    extra_columns_ = {column(u"PIC", DB_COLTYPE_BLOB), column(u"NOTE", DB_COLTYPE_CLOB)};
  }
  // Base row id with the two LOB values, written by an insert stream on
  // the table itself (state 0).
  void insert_base_row(int32_t id, std::vector<unsigned char> *pic, std::u16string *note) {
    SE_Registration r = registration(11, owner(), u"T11", 0);
    DB_StreamRecord *s = plain_stream();
    const SE_WCHAR *names[] = {u"ID", u"NAME", u"PIC", u"NOTE"};
    SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32),
                             column(u"NAME", DB_COLTYPE_NSTRING, 10),
                             column(u"PIC", DB_COLTYPE_BLOB), column(u"NOTE", DB_COLTYPE_CLOB)};
    ASSERT_EQ(DB_stream_init_insert_table(s, u"T11", &r, 0, 4, names, nullptr), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(s, 4, defs, 0), 0) << utf8(s->extended_error.message);
    DB_LobValue p{int32_t(pic->size()), 0, pic->data()};
    DB_LobValue n{int32_t(note->size() * sizeof(char16_t)), 0,
                  reinterpret_cast<unsigned char *>(note->data())};
    Row row(4);
    row.set_int(0, id);
    row.set_text(1, u"n" + S16(id));
    row.set_value(2, &p);
    row.set_value(3, &n);
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0), 0)
        << utf8(s->extended_error.message);
  }
  // "name:hex digits of PIC:characters of NOTE:the last 40 hex digits of
  // PIC:the last 20 characters of NOTE" of the row of table where.
  std::string row_of(const std::u16string &table, const std::u16string &where) {
    return repotest::query(
        conn(),
        u"SELECT name || ':' || LENGTH(rawtohex(pic)) || ':' || LENGTH(TO_CHAR(note)) || "
        u"':' || SUBSTR(rawtohex(pic), -40) || ':' || SUBSTR(TO_CHAR(note), -20) FROM " +
            table + u" WHERE " + where);
  }
  static std::string expected(const std::string &name, const std::vector<unsigned char> &pic,
                              const std::string &note) {
    const std::string h = hex_digits(pic);
    return name + ":" + std::to_string(h.size()) + ":" + std::to_string(note.size()) + ":" +
           h.substr(h.size() - 40) + ":" + note.substr(note.size() - 20);
  }
  // Whether A11's row 9 of state holds the LOB values of the row 9 of
  // table (of state 0 for T11) byte for byte.
  bool same_lobs(int64_t state, const std::u16string &table, int64_t other) {
    return repotest::query(conn(),
                           u"SELECT COUNT(*) FROM a11 a, " + table +
                               u" o WHERE a.id = 9 AND o.id = 9 AND a.qel_state_id = " +
                               S16(int32_t(state)) +
                               (other ? u" AND o.qel_state_id = " + S16(int32_t(other)) : u"") +
                               u" AND rawtohex(a.pic) = rawtohex(o.pic) AND "
                               u"TO_CHAR(a.note) = TO_CHAR(o.note)") == "1";
  }
};

TEST_F(UpdateStateLobs, CopiesCarryTheLobsTheyDoNotUpdateWhole) {
  // Beyond one 60000-byte piece, and the note beyond 32 KB of text.
  std::vector<unsigned char> pic = pattern_bytes(300000, 1), new_pic = pattern_bytes(200001, 9);
  std::u16string note;
  for (int i = 0; note.size() < 50000; i++) note += u"line " + S16(i) + u";";
  const std::string note8 = utf8(note.c_str());
  insert_base_row(9, &pic, &note);
  if (HasFatalFailure()) return;
  // State 7 follows state 6 on lineage 2.
  repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (2, 7)");
  std::u16string lineage7 = u"0,6,7";
  auto in_state = [&](int64_t state) {
    DB_StateSelect *sel = selection(state == 7 ? 6 : state);
    if (state == 7) {
      sel->source_state_id = 7;
      sel->source_lineage_text = lineage7.c_str();
    }
    return sel;
  };
  auto update = [&](int64_t state, const SE_COLUMN_DEFW &def, void *value) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg();
    int rc = DB_stream_update_state_init(s, &r, 1, &def, u"id = 9");
    Row row(1);
    row.set_value(0, value);
    if (rc == 0)
      rc = DB_stream_execute_update_state(s, &r, in_state(state), row.indicators.data(),
                                          row.values.data(), 0);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
  };
  struct Step {
    const char *what;
    int64_t state;
    bool pic;  // the update sets PIC, else NAME
    const char16_t *name;
    const char *deletes;  // D11's rows of row 9
  } const steps[] = {
      {"the base row is copied into state 5", 5, false, u"x", "9:0:5"},
      {"state 5's copy is updated in place", 5, false, u"y", "9:0:5"},
      {"an update of PIC alone copies the base row into state 6", 6, true, nullptr, "9:0:5,9:0:6"},
      {"state 6's row is copied into its child state 7", 7, false, u"z", "9:0:5,9:0:6,9:6:7"},
  };
  DB_LobValue lob{int32_t(new_pic.size()), 0, new_pic.data()};
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    std::u16string name = step.name ? step.name : u"";
    if (step.pic)
      update(step.state, column(u"PIC", DB_COLTYPE_BLOB), &lob);
    else
      update(step.state, column(u"NAME", DB_COLTYPE_NSTRING, 10), name.data());
    EXPECT_EQ(repotest::query_list(conn(),
                                   u"SELECT qel_deletes_row_id || ':' || qel_state_id "
                                   u"|| ':' || deleted_at FROM d11 WHERE "
                                   u"qel_deletes_row_id = 9 ORDER BY qel_state_id, deleted_at"),
              step.deletes);
  }
  auto adds = [&](int64_t state) {
    return row_of(u"a11", u"id = 9 AND qel_state_id = " + S16(int32_t(state)));
  };
  EXPECT_EQ(row_of(u"t11", u"id = 9"), expected("n9", pic, note8)) << "the base row is unchanged";
  EXPECT_EQ(adds(5), expected("y", pic, note8));
  EXPECT_TRUE(same_lobs(5, u"t11", 0)) << "state 5's copy has the base row's values";
  EXPECT_EQ(adds(6), expected("n9", new_pic, note8));
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT COUNT(*) FROM a11 a, t11 t WHERE a.id = 9 AND "
                            u"t.id = 9 AND a.qel_state_id = 6 AND TO_CHAR(a.note) = "
                            u"TO_CHAR(t.note)"),
            "1")
      << "state 6's copy keeps the base row's note";
  EXPECT_EQ(adds(7), expected("z", new_pic, note8));
  EXPECT_TRUE(same_lobs(7, u"a11", 6)) << "state 7's copy has state 6's values";
}

// A LONG RAW column of a versioned table (added through the library before
// versioning, so A11 has it too), which no INSERT ... SELECT may copy: a
// row copied into an edit state carries its value whole, beyond 64 KB and
// beyond one piece of the piecewise read, from the base table and from an
// ancestor state alike; a null value stays null.
class UpdateStateLongRaw : public UpdateState {
 protected:
  UpdateStateLongRaw() {
    extra_columns_ = {column(u"PIC", DB_COLTYPE_BLOB)};
    attribute_binary_ = u"LONG RAW";
  }
  // Sets column (NAME or PIC) of row id as state sees it (7: state 7, a
  // child of state 6 on lineage 2).
  void update(int64_t state, int32_t id, const SE_COLUMN_DEFW &def, void *value) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg();
    DB_StateSelect *sel = selection(state == 7 ? 6 : state);
    if (state == 7) {
      sel->source_state_id = 7;
      sel->source_lineage_text = lineage7_.c_str();
    }
    Row row(1);
    row.set_value(0, value);
    int rc = DB_stream_set_row_state_init(s, &r, 1, &def, id);
    if (rc == 0)
      rc = DB_stream_execute_update_state(s, &r, sel, row.indicators.data(), row.values.data(), 0);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
  }
  std::u16string lineage7_ = u"0,6,7";
};

TEST_F(UpdateStateLongRaw, CopiesCarryTheLongRawValueWhole) {
  ASSERT_EQ(repotest::query(conn(),
                            u"SELECT data_type FROM user_tab_columns WHERE table_name = 'A11' AND "
                            u"column_name = 'PIC'"),
            "LONG RAW");
  // Base row 9 has a value of more than one 1 MB piece; row 2's is null.
  std::vector<unsigned char> big = pattern_bytes(0x120000, 1), other = pattern_bytes(70000, 9);
  repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (2, 7)");
  auto pic_column = [] { return column(u"PIC", DB_COLTYPE_BLOB); };
  DB_LobValue big_lob{int32_t(big.size()), 0, big.data()},
      other_lob{int32_t(other.size()), 0, other.data()};
  {
    SE_Registration r = registration(11, owner(), u"T11", 0);
    DB_StreamRecord *s = plain_stream();
    const SE_WCHAR *names[] = {u"ID", u"NAME", u"PIC"};
    SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32),
                             column(u"NAME", DB_COLTYPE_NSTRING, 10), pic_column()};
    ASSERT_EQ(DB_stream_init_insert_table(s, u"T11", &r, 0, 3, names, nullptr), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs, 0), 0) << utf8(s->extended_error.message);
    Row row(3);
    row.set_int(0, 9);
    row.set_text(1, u"n9");
    row.set_value(2, &big_lob);
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0), 0)
        << utf8(s->extended_error.message);
  }
  const std::string big_text(big.begin(), big.end()), other_text(other.begin(), other.end());
  ASSERT_TRUE(longraw_pic(conn(), u"t11", u"id = 9") == big_text);
  std::u16string x = u"x", z = u"z";
  struct Step {
    const char *what;
    int64_t state;
    int32_t id;
    bool pic;  // sets PIC (to other), else NAME
  } const steps[] = {
      {"base row 9 is copied into state 5", 5, 9, false},
      {"base row 2, null, is copied into state 5", 5, 2, false},
      {"base row 9 is copied into state 6 and its PIC set", 6, 9, true},
      {"state 6's row 9 is copied into its child state 7", 7, 9, false},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    if (step.pic)
      update(step.state, step.id, pic_column(), &other_lob);
    else
      update(step.state, step.id, column(u"NAME", DB_COLTYPE_NSTRING, 10),
             step.state == 7 ? z.data() : x.data());
  }
  auto adds = [&](int64_t state, int32_t id) {
    return longraw_pic(conn(), u"a11",
                       u"id = " + S16(id) + u" AND qel_state_id = " + S16(int32_t(state)));
  };
  EXPECT_TRUE(adds(5, 9) == big_text) << "from the base table: " << adds(5, 9).size();
  EXPECT_EQ(adds(5, 2), "null");
  EXPECT_TRUE(adds(6, 9) == other_text) << adds(6, 9).size();
  EXPECT_TRUE(adds(7, 9) == other_text) << "from the ancestor state: " << adds(7, 9).size();
  EXPECT_TRUE(longraw_pic(conn(), u"t11", u"id = 9") == big_text) << "the base row is unchanged";
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT id || ':' || name || ':' || qel_state_id FROM a11 "
                                 u"ORDER BY qel_state_id, id"),
            "2:x:5,9:x:5,9:n9:6,9:z:7");
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

// A versioned table of an SDO_GEOMETRY layer: the shape lives in the row,
// so a base row copied into the edit state carries its shape, and the new
// shape is written into the copy; the base and the sibling state keep
// their rows, a row of the edit state takes a later shape in place and a
// NULL one too.
class UpdateStateSdo : public VersionedWriteTest {
 protected:
  void SetUp() override {
    VersionedWriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(),
                   u"CREATE TABLE t61 (id INTEGER, name VARCHAR2(10), shape MDSYS.SDO_GEOMETRY)");
    for (int i = 1; i <= 3; i++)
      repotest::exec(conn(),
                     u"INSERT INTO t61 (id, name) VALUES (" + S16(i) + u", 'n" + S16(i) + u"')");
    repotest::exec(conn(),
                   u"CREATE TABLE a61 (id INTEGER, name VARCHAR2(10), shape MDSYS.SDO_GEOMETRY, "
                   u"qel_state_id INTEGER NOT NULL)");
    repotest::exec(conn(),
                   u"CREATE TABLE d61 (deleted_at INTEGER NOT NULL, qel_deletes_row_id "
                   u"INTEGER NOT NULL, qel_state_id INTEGER NOT NULL)");
    insert_layer_row(61, u"T61", DB_STORAGE_SDO_GEOMETRY | 0x1e);
    // The adds table's metadata row, as the library writes it when it
    // makes the adds table of a versioned SDO_GEOMETRY layer.
    const SE_Registration reg = reg61();
    ASSERT_EQ(db_sqltype_insert_adds_metadata(conn(), &reg, u"A61", nullptr, conn()->dbms_release),
              0)
        << utf8(conn()->xerr.message);
  }
  SE_Registration reg61() const {
    return registration(61, owner(), u"T61", DB_REG_HAS_LAYER | DB_REG_MULTIVERSION);
  }
  DB_StateSelect *sel(int64_t state) {
    static const SE_WCHAR *const kColumns[] = {u"ID", u"NAME", u"SHAPE"};
    DB_StateSelect *s = selection(state);
    entry_ = DB_StateSelectTable{u"T61", 61, u"ID", kColumns, 3, 0, u" v"};
    s->tables = &entry_;
    return s;
  }
  // "id:name:gtype:greatest ordinate" of the rows state sees, by id (0 for
  // no shape).
  std::string shapes(int64_t state) {
    SE_WCHAR *clause = nullptr;
    EXPECT_EQ(db_make_version_from_item(conn(), sel(state), u"T61", owner().c_str(), 0, 0, &clause),
              0);
    std::u16string sql =
        u"SELECT id || ':' || name || ':' || NVL(v.shape.sdo_gtype, 0) || ':' || "
        u"NVL((SELECT MAX(c.column_value) FROM TABLE(v.shape.sdo_ordinates) c), 0) FROM " +
        std::u16string(clause ? clause : u"") + u" ORDER BY id";
    free(clause);
    return repotest::query_list(conn(), sql);
  }
  // Sets SHAPE (a square at x; x below 0 NULL) and NAME of the rows of
  // where, as state 5 sees them.
  int set(const char16_t *where, double x, const char16_t *name) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg61();
    SE_COLUMN_DEFW defs[] = {column(u"SHAPE", DB_COLTYPE_SHAPE),
                             column(u"NAME", DB_COLTYPE_NSTRING, 10)};
    int rc = DB_stream_update_state_init(s, &r, 2, defs, where);
    geomtest::Feature f;
    Row row(2);
    if (x >= 0) {
      square(f, 61, x);
      row.set_value(0, &f);
    }
    row.set_text(1, name);
    if (rc == 0)
      rc = DB_stream_execute_update_state(s, &r, sel(5), row.indicators.data(), row.values.data(),
                                          0);
    if (rc != 0) ADD_FAILURE() << utf8(s->extended_error.message);
    std::copy(s->write_extent, s->write_extent + 4, extent_);
    return rc;
  }
  // The written extent of the last set's stream.
  double extent_[4] = {};

 private:
  DB_StateSelectTable entry_{};
};

TEST_F(UpdateStateSdo, ShapesAreWrittenIntoTheEditStatesRows) {
  const std::string base = "1:n1:0:0,2:n2:0:0,3:n3:0:0";
  struct Case {
    const char *what;
    const char16_t *where;
    double x;
    const char16_t *name;
    const char *state5, *adds;
  } const cases[] = {
      {"a base row is copied with the new shape", u"id = 1", 20, u"a",
       "1:a:2003:21,2:n2:0:0,3:n3:0:0", "1:5"},
      {"the copy takes a later shape in place, a base row is copied", u"id <= 2", 30, u"b",
       "1:b:2003:31,2:b:2003:31,3:n3:0:0", "1:5,2:5"},
      {"a NULL shape clears the copy's", u"id = 2", -1, u"c", "1:b:2003:31,2:c:0:0,3:n3:0:0",
       "1:5,2:5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(set(c.where, c.x, c.name), 0);
    EXPECT_EQ(shapes(5), c.state5);
    EXPECT_EQ(shapes(6), base) << "a sibling state is unchanged";
    EXPECT_EQ(shapes(0), base) << "the base state is unchanged";
    EXPECT_EQ(
        repotest::query_list(conn(), u"SELECT id || ':' || qel_state_id FROM a61 ORDER BY id"),
        c.adds);
    if (c.x >= 0) {
      // the stream's extent is the new shapes' envelope
      const double expected[4] = {c.x, 10, c.x + 1, 11};
      for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(extent_[i], expected[i]) << i;
    }
  }
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT qel_deletes_row_id || ':' || qel_state_id || ':' || "
                                 u"deleted_at FROM d61 ORDER BY 1"),
            "1:0:5,2:0:5");
}

}  // namespace
}  // namespace writetest

namespace sttest {
namespace {

using repotest::utf8;

// A versioned table of an ST_GEOMETRY layer on the instance that holds the
// type: a base row is copied into the edit state with the new shape
// written into the copy; the base keeps its row; a row of the edit state
// takes a later shape in place and a NULL one.
class UpdateStateSt : public StTest {
 protected:
  // "id:numpts" of the rows state sees (lineage 1: states 0 and 5), by id.
  std::string points(int64_t state) {
    static const SE_WCHAR *const kColumns[] = {u"ID", u"SHAPE"};
    DB_StateSelectTable entry{u"ST_V", 78, u"ID", kColumns, 2, 0, u" v"};
    DB_StateSelect sel{};
    sel.filter_type = 2;
    sel.source_state_id = state;
    sel.source_lineage_name = 1;
    std::u16string lineage = u"0," + writetest::S16(state);
    sel.source_lineage_text = lineage.c_str();
    sel.tables = &entry;
    sel.table_count = 1;
    SE_WCHAR *clause = nullptr;
    EXPECT_EQ(db_make_version_from_item(conn(), &sel, u"ST_V", u"QEL", 0, 0, &clause), 0);
    std::u16string sql = u"SELECT id || ':' || NVL(v.shape.numpts, 0) FROM " +
                         std::u16string(clause ? clause : u"") + u" ORDER BY id";
    free(clause);
    return repotest::query_list(conn(), sql);
  }
};

TEST_F(UpdateStateSt, ShapesAreWrittenIntoTheEditStatesRows) {
  for (const char16_t *t : {u"ST_V", u"A78", u"D78", u"STATE_LINEAGES"})
    db_execute_ddlsql(conn(), (u"DROP TABLE " + std::u16string(t)).c_str(), 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"CREATE TABLE st_v (id INTEGER, shape QEL.ST_GEOMETRY)");
  repotest::exec(
      conn(),
      u"CREATE TABLE a78 (id INTEGER, shape QEL.ST_GEOMETRY, qel_state_id INTEGER NOT NULL)");
  repotest::exec(
      conn(),
      u"CREATE TABLE d78 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
      u"qel_state_id INTEGER NOT NULL)");
  repotest::exec(conn(), u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)");
  repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (1, 0)");
  repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (1, 5)");
  for (int i = 1; i <= 2; i++)
    repotest::exec(conn(), u"INSERT INTO st_v (id) VALUES (" + writetest::S16(i) + u")");
  int32_t srid = repository_srid(-1000, 1000, "UNKNOWN");
  repotest::exec(
      conn(),
      u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, eflags, "
      u"layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) "
      u"VALUES (78, 'st', 'QEL', 'ST_V', 'SHAPE', " +
          writetest::S16(DB_STORAGE_ST_GEOMETRY | 0x1e) + u", 0, 0, 0, 0, 0, 0, 1, 1, 5, " +
          writetest::S16(srid) + u", 0)");
  if (!conn()->layer_cache) {
    ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
  }
  // The repository's id-list type, which the values' update binds the rows
  // with.
  if (DB_instance_system_multiset_exists(conn()) != 0) {
    ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
  }
  if (!conn()->numtab_tdo) {
    ASSERT_EQ(db_oci_get_tdo(conn(), u"QEL.QELNUMTAB", &conn()->numtab_tdo), 0);
  }
  SE_LayerRecord *l = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 78, &l), 0) << utf8(conn()->xerr.message);
  SE_Registration reg =
      writetest::registration(78, u"QEL", u"ST_V", DB_REG_HAS_LAYER | DB_REG_MULTIVERSION);
  static const SE_WCHAR *const kColumns[] = {u"ID", u"SHAPE"};
  DB_StateSelectTable entry{u"ST_V", 78, u"ID", kColumns, 2, 0, u" v"};
  DB_StateSelect sel{};
  sel.filter_type = 2;
  sel.source_state_id = 5;
  sel.source_lineage_name = 1;
  sel.source_lineage_text = u"0,5";
  sel.tables = &entry;
  sel.table_count = 1;
  struct Case {
    const char *what;
    int32_t points;  // 0: a NULL shape
    const char *state5;
  } const cases[] = {
      {"the base row is copied with the new shape", 20, "1:20,2:0"},
      {"the copy takes a later shape in place", 7, "1:7,2:0"},
      {"a NULL shape clears the copy's", 0, "1:0,2:0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Feature line;
    writetest::Row row(1);
    if (c.points) {
      make_line(&line, l->coordref, c.points, false, false);
      row.set_value(0, &line);
    }
    DB_StreamRecord *s = st_stream();
    SE_COLUMN_DEFW defs[] = {writetest::column(u"SHAPE", DB_COLTYPE_SHAPE)};
    ASSERT_EQ(DB_stream_set_row_state_init(s, &reg, 1, defs, 1), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(
        DB_stream_execute_update_state(s, &reg, &sel, row.indicators.data(), row.values.data(), 0),
        0)
        << utf8(s->extended_error.message);
    if (c.points) {
      // the stream's extent is the new line's envelope (x from 0 by 1.001,
      // y 0.5)
      const double expected[4] = {0, 0.5, (c.points - 1) * 1.001, 0.5};
      for (int i = 0; i < 4; i++) EXPECT_NEAR(s->write_extent[i], expected[i], 1e-3) << i;
    }
    EXPECT_EQ(points(5), c.state5);
    EXPECT_EQ(points(0), "1:0,2:0") << "the base state is unchanged";
    EXPECT_EQ(repotest::query_list(conn(), u"SELECT id || ':' || qel_state_id FROM a78"), "1:5");
  }
}

}  // namespace
}  // namespace sttest

namespace rastertest {
namespace {

// Versioned updates of a raster column: a base row is copied into the
// edit state with the host's raster id and marked deleted, a row of the
// edit state takes the next raster in place, and the row-id form updates
// the row its last value names; the base and a sibling state keep theirs.
class UpdateStateRaster : public VersionedRasterTest {
 protected:
  SE_COLUMN_DEFW column(const char16_t *name, int32_t type) {
    SE_COLUMN_DEFW d{};
    db_wcopy(d.name, DB_COLUMN_NAME_CAPACITY, name);
    d.qel_type = type;
    d.nullable = 1;
    d.row_id_type = DB_ROWID_NONE;
    return d;
  }
};

TEST_F(UpdateStateRaster, RowsTakeTheHostsRasterInTheEditStateOnly) {
  SE_Registration r = reg();
  DB_StreamRecord *s = raster_stream(1, 100000, 4);
  ASSERT_NE(s, nullptr);
  SE_COLUMN_DEFW defs[] = {column(u"RASTER", DB_COLTYPE_RASTER)};
  ASSERT_EQ(DB_stream_update_state_init(s, &r, 1, defs, u"ID = 1"), 0) << xerr(s);
  EXPECT_GE(s->raster_column_index, 0) << "the stream writes the raster's tiles";
  SE_RasterAttrRecord value{};
  void *values[] = {&value};
  int16_t indicators[] = {2};
  for (int32_t raster : {40, 50}) {
    value.raster_id = raster;
    ASSERT_EQ(DB_stream_execute_update_state(s, &r, selection(5), indicators, values, 0), 0)
        << xerr(s);
    EXPECT_EQ(value.stored_raster_id, raster);
  }
  EXPECT_EQ(view(5), "1:50,2:20,3:30");
  EXPECT_EQ(list(u"SELECT id || ':' || raster || ':' || qel_state_id FROM a1 ORDER BY 1"), "1:50:5")
      << "the copy of row 1 was updated in place the second time";
  EXPECT_EQ(list(u"SELECT qel_deletes_row_id || ':' || qel_state_id FROM d1 ORDER BY 1"), "1:0");

  DB_StreamRecord *by_id = raster_stream(1, 100000, 4);
  SE_COLUMN_DEFW row_defs[] = {column(u"RASTER", DB_COLTYPE_RASTER),
                               column(u"ID", DB_COLTYPE_INT32)};
  ASSERT_EQ(DB_stream_update_row_state_init(by_id, &r, 2, row_defs), 0) << xerr(by_id);
  int32_t row_id = 3;
  value.raster_id = 60;
  void *row_values[] = {&value, &row_id};
  int16_t row_indicators[] = {2, 2};
  ASSERT_EQ(DB_stream_execute_update_state(by_id, &r, selection(5), row_indicators, row_values, 0),
            0)
      << xerr(by_id);
  EXPECT_EQ(view(5), "1:50,2:20,3:60");
  // The raster id of the row the stream's last value names, as state 5
  // sees it.
  STREAM_ROW row{2, row_defs, row_values, row_indicators};
  int32_t raster_id = 0, bands = 0;
  SE_RasterBandRecord *band_list = nullptr;
  for (int32_t id : {3, 2}) {
    row_id = id;
    ASSERT_EQ(DB_stream_query_raster_id(by_id, &r, selection(5), u"RASTER", &row, 1, &raster_id,
                                        &bands, &band_list),
              0)
        << xerr(by_id);
    EXPECT_EQ(raster_id, id == 3 ? 60 : 20);
  }
  EXPECT_EQ(view(6), "1:10,2:20,3:30");
  EXPECT_EQ(view(0), "1:10,2:20,3:30");
}

// The raster-id lookup of a versioned update stream selects the rows the
// update chooses, whichever set-up chose them, and follows the stream when
// it is set up again: a where clause, one row id, the row each execution
// names (its last value), an ordered list; more than one row is -83.
TEST_F(UpdateStateRaster, TheLookupSelectsTheRowsTheUpdateChooses) {
  SE_Registration r = reg();
  // State 5 gives row 2 raster 40.
  add_row(2, 40, 5);
  hide_row(2, 0, 5);
  DB_StreamRecord *s = raster_stream(1, 100000, 4);
  ASSERT_NE(s, nullptr);
  SE_COLUMN_DEFW defs[] = {column(u"RASTER", DB_COLTYPE_RASTER), column(u"ID", DB_COLTYPE_INT32)};
  const int32_t ids[] = {1, 2, 3};
  enum Form { kWhere, kRowId, kEachRow, kOrdered };
  struct Case {
    Form form;
    const char16_t *where;  // kWhere
    int32_t row_id;         // kRowId, and the row's last value
    int64_t state;
    int status;
    int32_t raster_id;
  } cases[] = {
      {kWhere, u"ID = 2", 0, 5, 0, 40},
      {kWhere, u"ID = 2", 0, 6, 0, 20},
      {kWhere, u" WHERE ID = 3", 0, 5, 0, 30},
      {kWhere, u"ID > 1", 0, 5, SE_NOT_SUPPORTED_FOR_OBJECT, 0},
      {kWhere, u"ID = 9", 0, 5, SE_RASTER_ID_NOT_FOUND, 0},
      {kRowId, nullptr, 1, 5, 0, 10},
      {kRowId, nullptr, 2, 5, 0, 40},
      {kEachRow, nullptr, 3, 5, 0, 30},
      {kEachRow, nullptr, 2, 5, 0, 40},
      {kOrdered, nullptr, 2, 6, 0, 20},
      {kWhere, u"ID = 1", 0, 5, 0, 10},
  };
  for (const Case &c : cases) {
    int rc = 0;
    switch (c.form) {
      case kWhere:
        rc = DB_stream_update_state_init(s, &r, 1, defs, c.where);
        break;
      case kRowId:
        rc = DB_stream_set_row_state_init(s, &r, 1, defs, c.row_id);
        break;
      case kEachRow:
        rc = DB_stream_update_row_state_init(s, &r, 2, defs);
        break;
      case kOrdered:
        rc = DB_stream_update_ordered_state_init(s, &r, ids, 3, 2, defs, selection(c.state));
        break;
    }
    const std::string name = std::to_string(c.form) + " " + (c.where ? utf8(c.where) : "") +
                             " row " + std::to_string(c.row_id);
    ASSERT_EQ(rc, 0) << name << " " << xerr(s);
    SE_RasterAttrRecord value{};
    int32_t row_id = c.row_id;
    void *values[] = {&value, &row_id};
    int16_t indicators[] = {2, 2};
    STREAM_ROW row{2, defs, values, indicators};
    int32_t raster_id = -1, bands = -1;
    SE_RasterBandRecord *band_list = nullptr;
    EXPECT_EQ(DB_stream_query_raster_id(s, &r, selection(c.state), u"RASTER", &row, 1, &raster_id,
                                        &bands, &band_list),
              c.status)
        << name << " " << xerr(s);
    EXPECT_EQ(raster_id, c.raster_id) << name;
    free(band_list);
  }
  // A row named by its row id is not checked for a second one (a broken
  // table whose row id 3 stands twice): the lookup takes the row it meets;
  // a where clause selecting both is -83.
  repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (3, 40)");
  for (Form form : {kEachRow, kWhere}) {
    int rc = form == kEachRow ? DB_stream_update_row_state_init(s, &r, 2, defs)
                              : DB_stream_update_state_init(s, &r, 1, defs, u"ID = 3");
    ASSERT_EQ(rc, 0) << xerr(s);
    SE_RasterAttrRecord value{};
    int32_t row_id = 3;
    void *values[] = {&value, &row_id};
    int16_t indicators[] = {2, 2};
    STREAM_ROW row{2, defs, values, indicators};
    int32_t raster_id = -1, bands = -1;
    SE_RasterBandRecord *band_list = nullptr;
    rc = DB_stream_query_raster_id(s, &r, selection(6), u"RASTER", &row, 1, &raster_id, &bands,
                                   &band_list);
    if (form == kEachRow) {
      EXPECT_EQ(rc, 0) << xerr(s);
      EXPECT_TRUE(raster_id == 30 || raster_id == 40) << raster_id;
    } else {
      EXPECT_EQ(rc, SE_NOT_SUPPORTED_FOR_OBJECT);
    }
    free(band_list);
  }
}

}  // namespace
}  // namespace rastertest

namespace writetest {
namespace {

// A versioned table whose row-id column needs quotes ("ROW ID"), made and
// turned versioned by the library: every update and delete of a state names
// its rows through that column, so each statement must quote it.
class QuotedRowIdState : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SE_DBTUNE_ERROR_INFO error{};
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_dbtune_insert(conn(), nullptr, 0, 0, &error), 0) << utf8(conn()->xerr.message);
    SE_COLUMN_DEFW defs[] = {column(u"ROW ID", DB_COLTYPE_INT32),
                             column(u"NAME", DB_COLTYPE_STRING, 10)};
    defs[0].nullable = 0;
    ASSERT_EQ(DB_table_create(conn(), u"T12", 2, defs, u"", 0), 0) << utf8(conn()->xerr.message);
    for (int i = 1; i <= 4; i++)
      repotest::exec(conn(), u"INSERT INTO t12 VALUES (" + S16(i) + u", 'n" + S16(i) + u"')");
    SE_Registration r = reg();
    ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.message);
    repotest::exec(conn(),
                   u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)");
    repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (1, 0)");
    repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (1, 5)");
  }
  SE_Registration reg() const {
    SE_Registration r = registration(12, owner(), u"T12", DB_REG_MULTIVERSION);
    SES_wstrcpy(r.rowid_column, u"ROW ID");
    return r;
  }
  DB_StateSelect *selection(int64_t state) {
    static const SE_WCHAR *const kColumns[] = {u"\"ROW ID\"", u"NAME"};
    entry_ = DB_StateSelectTable{u"T12", 12, u"ROW ID", kColumns, 2, 0, u" v"};
    select_state(state, &entry_, &lineage_, &select_);
    return &select_;
  }
  // "id:name" of the rows state sees, by id.
  std::string view(int64_t state) {
    SE_WCHAR *clause = nullptr;
    EXPECT_EQ(
        db_make_version_from_item(conn(), selection(state), u"T12", owner().c_str(), 0, 0, &clause),
        0);
    const std::u16string sql = u"SELECT \"ROW ID\" || ':' || name FROM " +
                               std::u16string(clause ? clause : u"") + u" ORDER BY 1";
    free(clause);
    return repotest::query_list(conn(), sql);
  }
  // Counts of the A12 and D12 rows, "a/d".
  std::string counts() {
    return std::to_string(count_of(u"FROM a12")) + "/" + std::to_string(count_of(u"FROM d12"));
  }

 private:
  DB_StateSelectTable entry_{};
  DB_StateSelect select_{};
  std::u16string lineage_;
};

TEST_F(QuotedRowIdState, UpdatesAndDeletesOfAStateNameTheirRowsThroughTheQuotedColumn) {
  SE_Registration r = reg();
  const SE_COLUMN_DEFW name[] = {column(u"NAME", DB_COLTYPE_STRING, 10)};
  const SE_COLUMN_DEFW name_and_row[] = {name[0], column(u"ROW ID", DB_COLTYPE_INT32)};
  const int32_t four[] = {4}, one[] = {1}, none[] = {98};
  // One execution of an update stream: NAME set to text, the row id (for
  // the row-id modes) in the last column.
  auto update = [&](DB_StreamRecord *s, int rc, const char16_t *text, int32_t row) {
    Row values(2);
    values.set_text(0, text);
    values.set_int(1, row);
    return rc != 0 ? rc
                   : DB_stream_execute_update_state(s, &r, selection(5), values.indicators.data(),
                                                    values.values.data(), 0);
  };
  struct Case {
    const char *what;
    std::function<int(DB_StreamRecord *)> run;
    int status;
    const char *state5, *counts;  // the edit state's view; adds/deletes
  } const cases[] = {
      {"a base row by a where clause is copied",
       [&](DB_StreamRecord *s) {
         return update(s, DB_stream_update_state_init(s, &r, 1, name, u"name = 'n1'"), u"a", 0);
       },
       0, "1:a,2:n2,3:n3,4:n4", "1/1"},
      {"the edit state's row by a where clause is updated in place",
       [&](DB_StreamRecord *s) {
         return update(s, DB_stream_update_state_init(s, &r, 1, name, u"\"ROW ID\" = 1"), u"b", 0);
       },
       0, "1:b,2:n2,3:n3,4:n4", "1/1"},
      {"one row by its id",
       [&](DB_StreamRecord *s) {
         return update(s, DB_stream_set_row_state_init(s, &r, 1, name, 2), u"c", 0);
       },
       0, "1:b,2:c,3:n3,4:n4", "2/2"},
      {"row-id mode",
       [&](DB_StreamRecord *s) {
         return update(s, DB_stream_update_row_state_init(s, &r, 2, name_and_row), u"d", 3);
       },
       0, "1:b,2:c,3:d,4:n4", "3/3"},
      {"ordered row-id mode",
       [&](DB_StreamRecord *s) {
         return update(
             s, DB_stream_update_ordered_state_init(s, &r, four, 1, 2, name_and_row, selection(5)),
             u"e", 4);
       },
       0, "1:b,2:c,3:d,4:e", "4/4"},
      {"the edit state's row by id leaves the adds table",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_state_by_ids(s, &r, one, 1, selection(5));
       },
       0, "2:c,3:d,4:e", "3/4"},
      {"the edit state's row by a where clause leaves the adds table",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_state_where(s, &r, u"name = 'c'", selection(5));
       },
       0, "3:d,4:e", "2/4"},
      {"ids that match nothing",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_state_by_ids(s, &r, none, 1, selection(5));
       },
       SE_NO_ROW_DELETED, "3:d,4:e", "2/4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DB_StreamRecord *s = plain_stream();
    EXPECT_EQ(c.run(s), c.status) << utf8(s->extended_error.message);
    EXPECT_EQ(view(5), c.state5);
    EXPECT_EQ(view(0), "1:n1,2:n2,3:n3,4:n4") << "the base state is unchanged";
    EXPECT_EQ(counts(), c.counts);
  }
}

// A set-row stream whose last column carries the row id writes that column
// back under the registration's row-id column: quoted as well.
TEST_F(QuotedRowIdState, ASetRowStreamWritesTheRowIdColumnItCarriesQuoted) {
  SE_Registration r = reg();
  const SE_WCHAR *names[] = {u"NAME", u"\"ROW ID\""};
  SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_STRING, 10),
                           column(u"\"ROW ID\"", DB_COLTYPE_INT32)};
  DB_StreamRecord *s = plain_stream();
  ASSERT_EQ(DB_stream_init_set_row(s, &r, -1, 2, names), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 2, defs), 0) << utf8(s->extended_error.message);
  Row values(2);
  values.set_text(0, u"z");
  values.set_int(1, 2);
  EXPECT_EQ(DB_stream_execute_update_table(s, values.indicators.data(), values.values.data(), 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(view(0), "1:n1,2:z,3:n3,4:n4");
}

}  // namespace
}  // namespace writetest

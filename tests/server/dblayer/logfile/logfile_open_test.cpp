// Open log files on the real local server: the four open modes, ids
// written through the 100-id buffers and read back in batches.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_conn.h"
#include "db_logfile.h"
#include "db_session_trace.h"
#include "logfile_fixture.h"
#include "logfile_internal.h"
#include "oci_fault.h"
#include "qel_status.h"

namespace {

class LogfileOpen : public logtest::LogConn {
 protected:
  static SE_LogFile Record(const std::u16string &name, int32_t flags = SE_LOG_PERSISTENT) {
    return logtest::record(name, flags, u"ROADS", 11);
  }

  // Opens a log; the descriptor, or 0 with the failure in *rc.
  int32_t Open(const std::u16string &name, int32_t mode, int *rc = nullptr) {
    SE_LogFile log = Record(name);
    int32_t fd = -1;
    int status = DB_log_open(conn(), &log, mode, &fd);
    if (rc)
      *rc = status;
    else
      EXPECT_EQ(status, SE_SUCCESS) << dbtest::utf8(name) << " mode " << mode;
    return fd;
  }

  // Every id of a log, read with an array of the given capacity; the
  // sizes of the batches in *batches.
  std::vector<int32_t> ReadAll(const std::u16string &name, int32_t capacity,
                               std::vector<int32_t> *batches = nullptr) {
    int32_t fd = Open(name, 0);
    std::vector<int32_t> all, buf(static_cast<size_t>(capacity));
    int rc = SE_SUCCESS;
    while (rc == SE_SUCCESS) {
      int32_t n = -1;
      rc = DB_log_get_id_list(conn(), fd, capacity, buf.data(), &n);
      EXPECT_TRUE(rc == SE_SUCCESS || rc == SE_FINISHED) << rc;
      if (batches) batches->push_back(n);
      all.insert(all.end(), buf.begin(), buf.begin() + std::max(n, 0));
    }
    int32_t n = -1;
    EXPECT_EQ(DB_log_get_id_list(conn(), fd, capacity, buf.data(), &n), SE_FINISHED);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    std::sort(all.begin(), all.end());
    return all;
  }
};

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> v(static_cast<size_t>(to - from + 1));
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST_F(LogfileOpen, ThousandIdsThroughTheBuffersAndBackInBatches) {
  int32_t fd = Open(u"many_ids", 3);
  std::vector<int32_t> ids = Range(1, 1000);
  // Ids of 0 or less are passed over; duplicates are read back once.
  std::vector<int32_t> noisy = {0, -5, 17, 17};
  ASSERT_EQ(DB_log_add_id_list(conn(), fd, noisy.data(), 4), SE_SUCCESS);
  for (size_t at = 0; at < ids.size(); at += 250)
    ASSERT_EQ(DB_log_add_id_list(conn(), fd, ids.data() + at, 250), SE_SUCCESS);
  ASSERT_EQ(DB_log_add_id_list(conn(), fd, ids.data(), 0), SE_SUCCESS);
  SE_LogFile open{};
  ASSERT_EQ(DB_log_get_by_fdes(conn(), fd, &open), SE_SUCCESS);
  EXPECT_EQ(std::u16string(open.name), u"LOG_U.MANY_IDS");
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);

  struct {
    int32_t capacity;
    std::vector<int32_t> batches;
  } cases[] = {
      {100, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 0}},
      {1000, {1000, 0}},
      {2000, {1000}},
      {300, {300, 300, 300, 100}},
  };
  for (const auto &c : cases) {
    std::vector<int32_t> batches;
    EXPECT_EQ(ReadAll(u"many_ids", c.capacity, &batches), ids) << c.capacity;
    EXPECT_EQ(batches, c.batches) << c.capacity;
  }

  // Deleting through the buffers: the even ids go.
  fd = Open(u"many_ids", 2);
  std::vector<int32_t> even, odd;
  for (int32_t id : ids) (id % 2 ? odd : even).push_back(id);
  ASSERT_EQ(DB_log_delete_id_list(conn(), fd, even.data(), static_cast<int32_t>(even.size())),
            SE_SUCCESS);
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  EXPECT_EQ(ReadAll(u"many_ids", 100), odd);
  EXPECT_EQ(DB_log_delete(conn(), u"many_ids"), SE_SUCCESS);
}

// Logs of the shared data table (the connection allows neither standalone
// nor session tables) and of the session data table are written through
// the connection's array insert of their table, prepared once for every
// log written there; two logs buffering ids at once each get their own.
// The next log-file id is read through a kept statement too, and emptying
// one log leaves the other's ids.
TEST_F(LogfileOpen, ConnectionWideInsertsServeEveryLogOfTheirTable) {
  const struct {
    const char *kind;
    int32_t allow_session, flags;
    DB_ConnectionCursor *slot;
  } cases[] = {
      {"shared data table", 0, SE_LOG_PERSISTENT, &conn()->logfile_data_insert_slot},
      {"session data table", 1, 0, &conn()->session_logdata_insert_slot},
  };
  conn()->max_held_cursors = 100;  // the ceiling an opened instance has
  const char *const kInsert = "FORALL indx IN:start .. :end INSERT INTO";
  const char *const kNextId = "qel_logfile_lid_gen.NEXTVAL";
  const ub4 ids_before = QELOCIStmtPrepares(kNextId);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(DB_log_end(conn()), SE_SUCCESS);
    conn()->max_standalone_logs = 0;
    conn()->allow_session_logfile = c.allow_session;
    db_set_sessionlog_created_activesession(conn(), 0);
    ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
    const ub4 before = QELOCIStmtPrepares(kInsert);
    SE_LogFile a = logtest::record(u"wide_a", c.flags, u"ROADS", 11),
               b = logtest::record(u"wide_b", c.flags, u"ROADS", 11);
    int32_t fa = 0, fb = 0;
    ASSERT_EQ(DB_log_open(conn(), &a, 3, &fa), SE_SUCCESS) << dbtest::utf8(conn()->xerr.message);
    ASSERT_EQ(DB_log_open(conn(), &b, 3, &fb), SE_SUCCESS) << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(a.flags & SE_LOG_SESSION_TABLE, c.allow_session ? SE_LOG_SESSION_TABLE : 0);
    EXPECT_EQ(a.flags & SE_LOG_OWN_TABLE, 0);
    std::vector<int32_t> many = Range(1, 250), few = Range(1001, 1030);
    for (size_t k = 0; k < 5; k++) {
      ASSERT_EQ(DB_log_add_id_list(conn(), fa, many.data() + 50 * k, 50), SE_SUCCESS);
      ASSERT_EQ(DB_log_add_id_list(conn(), fb, few.data() + 6 * k, 6), SE_SUCCESS);
    }
    ASSERT_EQ(DB_log_close(conn(), fa), SE_SUCCESS);
    ASSERT_EQ(DB_log_close(conn(), fb), SE_SUCCESS);
    EXPECT_EQ(Ids(u"wide_a"), many);
    EXPECT_EQ(Ids(u"wide_b"), few);
    EXPECT_EQ(QELOCIStmtPrepares(kInsert) - before, 1u) << "one prepare serves both logs";
    EXPECT_EQ(c.slot->prepared, 1);
    EXPECT_GE(c.slot->hits, 4) << "each open and each flush";
    // Emptying one of them binds its ids: the catalogue's new data id for a
    // log of the shared table, the delete by data id for one of two logs of
    // the session table.
    const char *const kEmpty = c.allow_session
                                   ? "WHERE logfile_data_id = :data_id"
                                   : "logfile_data_id = :lf_data_id WHERE logfile_id = :lf_id";
    const ub4 empties = QELOCIStmtPrepares(kEmpty);
    SE_LogFile again = logtest::record(u"wide_a", c.flags, u"ROADS", 11);
    ASSERT_EQ(DB_log_open(conn(), &again, 1, &fa), SE_SUCCESS);
    ASSERT_EQ(DB_log_close(conn(), fa), SE_SUCCESS);
    EXPECT_EQ(QELOCIStmtPrepares(kEmpty) - empties, 1u) << kEmpty;
    EXPECT_TRUE(Ids(u"wide_a").empty());
    EXPECT_EQ(Ids(u"wide_b"), few);
    for (const char16_t *name : {u"wide_a", u"wide_b"})
      EXPECT_EQ(DB_log_delete(conn(), name), SE_SUCCESS);
  }
  EXPECT_EQ(QELOCIStmtPrepares(kNextId) - ids_before, 1u) << "two new logs, one prepare";
}

// With the session trace at level 2, each execution of the connection-wide
// insert block is filed as an insert (statement class 4), on the flush
// that prepares the block as on those that find it prepared.
std::vector<int32_t> g_traced_types;
int S_keep_traced_type(DB_ConnectionRecord *c) {
  g_traced_types.push_back(c->session_trace->sql_type);
  c->session_trace->sql_type = 0;
  return 0;
}

TEST_F(LogfileOpen, TracedConnectionWideInsertsAreFiledAsInserts) {
  DB_SessionTrace trace{};
  trace.level = 2;
  trace.write_sql_row = S_keep_traced_type;
  ASSERT_EQ(DB_log_end(conn()), SE_SUCCESS);
  conn()->max_standalone_logs = 0;
  conn()->allow_session_logfile = 0;  // the shared data table
  ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  SE_LogFile log = logtest::record(u"traced", SE_LOG_PERSISTENT, u"ROADS", 11);
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &log, 3, &fd), SE_SUCCESS) << dbtest::utf8(conn()->xerr.message);
  conn()->session_trace = &trace;
  for (int32_t round = 1; round <= 2; round++) {
    SCOPED_TRACE(round);
    std::vector<int32_t> ids = Range(100 * round - 99, 100 * round);  // one full buffer
    trace.sql_type = 0;
    g_traced_types.clear();
    ASSERT_EQ(DB_log_add_id_list(conn(), fd, ids.data(), 100), SE_SUCCESS);
    EXPECT_EQ(g_traced_types, std::vector<int32_t>{4});
  }
  conn()->session_trace = nullptr;
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  EXPECT_EQ(Ids(u"traced"), Range(1, 200));
  EXPECT_EQ(DB_log_delete(conn(), u"traced"), SE_SUCCESS);
}

TEST_F(LogfileOpen, FourModes) {
  int rc = 0;
  std::vector<int32_t> five = Range(1, 5), three = Range(10, 12);
  // Read and append need the log; create-new refuses it once it exists.
  EXPECT_EQ(Open(u"modes", 0, &rc), 0);
  EXPECT_EQ(rc, SE_LOG_NOEXIST);
  EXPECT_EQ(Open(u"modes", 2, &rc), 0);
  EXPECT_EQ(rc, SE_LOG_NOEXIST);
  int32_t fd = Open(u"modes", 3);
  ASSERT_EQ(DB_log_add_id_list(conn(), fd, five.data(), 5), SE_SUCCESS);
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  EXPECT_EQ(Open(u"modes", 3, &rc), 0);
  EXPECT_EQ(rc, SE_LOG_EXISTS);

  // Append keeps the rows, empty-or-create drops them.
  fd = Open(u"modes", 2);
  ASSERT_EQ(DB_log_add_id_list(conn(), fd, three.data(), 3), SE_SUCCESS);
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  EXPECT_EQ(ReadAll(u"modes", 100), std::vector<int32_t>({1, 2, 3, 4, 5, 10, 11, 12}));
  fd = Open(u"modes", 1);
  ASSERT_EQ(DB_log_add_id_list(conn(), fd, three.data(), 3), SE_SUCCESS);

  // While it is open for writing: no second writer, no delete; a reader
  // sees what the writer buffered.
  EXPECT_EQ(Open(u"modes", 2, &rc), 0);
  EXPECT_EQ(rc, SE_LOG_ALREADY_OPEN);
  EXPECT_EQ(DB_log_delete(conn(), u"modes"), SE_LOG_IS_OPEN);
  int32_t r1 = Open(u"modes", 0), r2 = Open(u"modes", 0);
  EXPECT_NE(r1, r2);
  int32_t buf[10], n = 0;
  EXPECT_EQ(DB_log_get_id_list(conn(), r1, 10, buf, &n), SE_FINISHED);
  EXPECT_EQ(std::vector<int32_t>(buf, buf + n), three);
  // Each side refuses the other's calls.
  EXPECT_EQ(DB_log_add_id_list(conn(), r2, three.data(), 3), SE_LOGS_NOT_ENABLED);
  EXPECT_EQ(DB_log_get_id_list(conn(), fd, 10, buf, &n), SE_LOGS_NOT_ENABLED);
  for (int32_t d : {r1, r2, fd}) EXPECT_EQ(DB_log_close(conn(), d), SE_SUCCESS);
  EXPECT_EQ(DB_log_close(conn(), fd), SE_LOG_NOT_OPEN);
  EXPECT_EQ(DB_log_add_id_list(conn(), fd, three.data(), 3), SE_LOG_NOT_OPEN);
  EXPECT_EQ(DB_log_delete(conn(), u"modes"), SE_SUCCESS);
}

// A flush the server refuses leaves the log as the calls say: refused adds
// wait in the full buffer, which takes no further id until they are
// written; refused deletes are given up and never come back as adds.
TEST_F(LogfileOpen, RefusedFlushesLeaveTheLogAsTheCallsSay) {
  int32_t fd = Open(u"refused", 3);
  SE_LogFile open{};
  ASSERT_EQ(DB_log_get_by_fdes(conn(), fd, &open), SE_SUCCESS);
  std::u16string table;
  ASSERT_EQ(S_data_table(&open, &table), SE_SUCCESS);
  struct Refusal {
    DB_ConnectionRecord *conn;
    Refusal(DB_ConnectionRecord *c, const std::u16string &event, const std::u16string &table)
        : conn(c) {
      dbtest::exec(conn, u"CREATE OR REPLACE TRIGGER refuse_log BEFORE " + event + u" ON " + table +
                             u" FOR EACH ROW BEGIN raise_application_error(-20001, 'refused'); "
                             u"END;");
    }
    ~Refusal() { dbtest::exec(conn, u"DROP TRIGGER refuse_log"); }
  };
  std::vector<int32_t> full = Range(1, 100), more = Range(101, 105);
  {
    Refusal refused(conn(), u"INSERT", table);
    EXPECT_EQ(DB_log_add_id_list(conn(), fd, full.data(), 100), SE_DB_IO_ERROR);
    EXPECT_EQ(DB_log_add_id_list(conn(), fd, more.data(), 5), SE_DB_IO_ERROR);
  }
  ASSERT_EQ(DB_log_add_id_list(conn(), fd, more.data(), 5), SE_SUCCESS);
  // Id 7 is in the log, 500 is not; the refused delete keeps both as they
  // were.
  std::vector<int32_t> gone = {7, 500}, last = {600};
  ASSERT_EQ(DB_log_delete_id_list(conn(), fd, gone.data(), 2), SE_SUCCESS);
  {
    Refusal refused(conn(), u"DELETE", table);
    EXPECT_EQ(DB_log_add_id_list(conn(), fd, last.data(), 1), SE_DB_IO_ERROR);
  }
  ASSERT_EQ(DB_log_add_id_list(conn(), fd, last.data(), 1), SE_SUCCESS);
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  std::vector<int32_t> expected = Range(1, 105);
  expected.push_back(600);
  EXPECT_EQ(Ids(u"refused"), expected);
  EXPECT_EQ(DB_log_delete(conn(), u"refused"), SE_SUCCESS);
}

TEST_F(LogfileOpen, TemporaryNamesAndRefusedArguments) {
  SE_WCHAR first[DB_LOG_NAME_UNITS], second[DB_LOG_NAME_UNITS];
  conn()->log_session_tag = 4711;
  conn()->log_name_counter = 0;
  ASSERT_EQ(DB_log_make_name(conn(), first), SE_SUCCESS);
  ASSERT_EQ(DB_log_make_name(conn(), second), SE_SUCCESS);
  EXPECT_EQ(std::u16string(first), u"LOG_U.XX00004711_0");
  EXPECT_EQ(std::u16string(second), u"LOG_U.XX00004711_1");

  SE_LogFile log = Record(first);
  int32_t fd = 9;
  EXPECT_EQ(DB_log_open(conn(), &log, 4, &fd), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(DB_log_open(conn(), nullptr, 0, &fd), SE_INVALID_POINTER);
  dbtest::create_user(u"LOG_OWNER2", u"pw_o2");
  db_wcopy(conn()->admin_user, 33, u"LOG_ADMIN");  // this user is not the admin user
  SE_LogFile theirs = Record(u"log_owner2.theirs");
  EXPECT_EQ(DB_log_open(conn(), &theirs, 3, &fd), SE_LOGS_NOT_ENABLED);
  int32_t ids[1] = {1}, n = 0;
  EXPECT_EQ(DB_log_add_id_list(conn(), 0, ids, 1), SE_LOG_NOT_OPEN);
  EXPECT_EQ(DB_log_add_id_list(conn(), 1, nullptr, 1), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(DB_log_get_id_list(conn(), 1, 0, ids, &n), SE_INVALID_PARAM_VALUE);
}

}  // namespace

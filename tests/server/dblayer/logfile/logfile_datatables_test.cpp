// Log-file data tables on the real local server, in a repository schema of
// the test's own with the pool list, the live-connection table and the
// logfile_util package: each kind of data table chosen by the connection's
// settings (a table DBTUNE does not configure made with a warning) and a
// log filled, read, counted, copied and emptied in it; a
// deleted log's table taken over; the pool resized; duplicate ids removed
// and orphaned rows purged; temporary logs gone after the end of log files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db_logfile.h"
#include "db_oci_session.h"
#include "db_shared_state.h"
#include "logfile_fixture.h"
#include "logfile_internal.h"
#include "oci_fault.h"
#include "qel_log.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace {

using repotest::query;
using repotest::utf8;

std::vector<int32_t> Span(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t i = from; i <= to; ++i) v.push_back(i);
  return v;
}

class LogfileDataTables : public repotest::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char *const packages[] = {"logfile_util", nullptr};
    repotest::load_packages(owner(), packages);
    logtest::make_empty_dbtune(conn());
    ASSERT_EQ(DBS_process_information_create(conn(), nullptr), SE_SUCCESS);
    ASSERT_EQ(DB_instance_logfile_pool_tables_create(conn(), nullptr, 0), SE_SUCCESS)
        << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  }
  void TearDown() override {
    if (conn()) DB_log_end(conn());
    RepositoryTest::TearDown();
  }

  // Ends log files and starts them again under the given settings.
  void Restart(int32_t max_standalone, int32_t allow_session, int32_t pool_size) {
    ASSERT_EQ(DB_log_end(conn()), SE_SUCCESS);
    conn()->max_standalone_logs = max_standalone;
    conn()->allow_session_logfile = allow_session;
    conn()->logfile_pool_size = pool_size;
    conn()->log_pool_miss_time = 0;
    db_set_sessionlog_created_activesession(conn(), 0);
    db_set_sessionlogpoolid_activesession(conn(), 0);
    ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  }

  SE_LogFile Record(const std::u16string &name, int32_t flags) {
    return logtest::record(name, flags, u"ROADS", 11, u"", owner().c_str());
  }

  // A new log of the given flags filled with ids (on another connection
  // when given); its record.
  SE_LogFile Make(const std::u16string &name, int32_t flags, const std::vector<int32_t> &ids,
                  DB_ConnectionRecord *on = nullptr) {
    DB_ConnectionRecord *c = on ? on : conn();
    SE_LogFile log = Record(name, flags);
    int32_t fd = 0;
    EXPECT_EQ(DB_log_open(c, &log, 3, &fd), SE_SUCCESS) << utf8(c->xerr.message);
    EXPECT_EQ(DB_log_add_id_list(c, fd, ids.data(), static_cast<int32_t>(ids.size())), SE_SUCCESS);
    SE_LogFile open{};
    EXPECT_EQ(DB_log_get_by_fdes(c, fd, &open), SE_SUCCESS);
    EXPECT_EQ(DB_log_close(c, fd), SE_SUCCESS);
    return open;
  }

  int Count(const std::u16string &sql) { return std::stoi("0" + query(conn(), sql)); }

  // Another connection of the test's user with log files started under
  // the given settings.
  std::unique_ptr<instancetest::Instance> Another(int32_t max_standalone, int32_t allow_session) {
    auto other = std::make_unique<instancetest::Instance>(owner(), owner(),
                                                          instancetest::password_of(owner()));
    DB_ConnectionRecord *c = other->get();
    EXPECT_EQ(other->status(), 0);
    c->max_standalone_logs = max_standalone;
    c->allow_session_logfile = allow_session;
    c->logfile_pool_size = 0;
    EXPECT_EQ(DB_log_init(c), SE_SUCCESS);
    return other;
  }

  // The indexes of a log's own or session table are those its index
  // hints name (on the connection c that made it).
  void ExpectHintedIndexes(const SE_LogFile &log, DB_ConnectionRecord *c) {
    SE_WCHAR table[DB_LOG_NAME_UNITS], first[DB_LOG_NAME_UNITS], second[DB_LOG_NAME_UNITS];
    db_make_logdata_table_for_index_hint(c, &log, table);
    std::string made = utf8(log.data_table);
    std::transform(made.begin(), made.end(), made.begin(), ::toupper);
    EXPECT_EQ(utf8(table), made);
    db_make_logdata_index_for_index_hint(c, &log, 1, first);
    db_make_logdata_index_for_index_hint(c, &log, 2, second);
    std::string hinted = utf8(first);
    if (utf8(second) != hinted) hinted += "," + utf8(second);
    EXPECT_EQ(repotest::query_list(conn(), u"SELECT index_name FROM all_indexes WHERE owner = '" +
                                               owner() + u"' AND table_name = '" + table +
                                               u"' ORDER BY 1"),
              hinted);
  }
};

TEST_F(LogfileDataTables, EachKindIsChosenByTheSettingsAndHoldsALog) {
  ASSERT_EQ(db_update_logfile_pool(conn(), 2), SE_SUCCESS) << utf8(conn()->xerr.message);
  struct {
    const char *kind;
    int32_t max_standalone, allow_session, pool_size;
    int32_t flags;
    bool pooled;
    std::u16string table_prefix;
    const char *made;  // the table made for the log, which DBTUNE does not configure
  } const cases[] = {
      {"shared", 0, 0, 0, 0, false, u"QEL_logfile_data", nullptr},
      {"standalone", 2, 0, 0, SE_LOG_OWN_TABLE, false, u"QEL_logdata", "standalone logfile table"},
      {"session", 0, 1, 0, SE_LOG_SESSION_TABLE, false, u"QEL_session_", "logfile session table"},
      {"pool table of one log", 1, 0, 2, SE_LOG_OWN_TABLE, true, u"QEL_logpool_", nullptr},
      {"pool table as session table", 0, 1, 2, SE_LOG_SESSION_TABLE, true, u"QEL_logpool_",
       nullptr},
  };
  // The DBTUNE table names no log-file keyword: a table made for a log
  // takes the database's defaults, and the error log says so once.
  const std::string user = utf8(conn()->user_name);
  std::vector<std::string> lines;
  SE_ERRLOG errlog = nullptr;
  ASSERT_EQ(SES_errlog_open_writer(
                [](void *c, int, const char *line) {
                  static_cast<std::vector<std::string> *>(c)->push_back(line);
                },
                &lines, &errlog),
            0);
  SES_errlog_set_level(errlog, 0);
  std::vector<int32_t> ids = Span(1, 150);
  std::vector<int32_t> noisy = ids;
  noisy.insert(noisy.end(), {7, 7, 150});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    Restart(c.max_standalone, c.allow_session, c.pool_size);
    lines.clear();
    conn()->errlog = errlog;
    SE_LogFile log = Make(u"kind_log", 0, noisy);
    conn()->errlog = nullptr;
    std::string warning = std::string(
                              "Warning: DBTUNE file does not contain either "
                              "LOGFILE_DEFAULTS or LOGFILE_") +
                          user + " keywords. QEL " + (c.made ? c.made : "") +
                          " will be created using DBMS default values for user '" + user + "'.";
    int warnings = 0;
    for (const std::string &line : lines)
      warnings += line.rfind("Warning: DBTUNE", 0) == 0 && line.find("logfile") != line.npos;
    EXPECT_EQ(warnings, c.made ? 1 : 0);
    if (c.made) {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 1)
          << testing::PrintToString(lines);
    }
    EXPECT_EQ(log.flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE), c.flags);
    EXPECT_EQ(log.pool_table_id > 0, c.pooled);
    EXPECT_EQ(std::u16string(log.data_table).substr(0, c.table_prefix.size()), c.table_prefix);
    EXPECT_EQ(logtest::ids_of(conn(), u"kind_log"), ids);
    int32_t count = 0;
    EXPECT_EQ(DB_log_count(conn(), &log, &count), SE_SUCCESS);
    EXPECT_EQ(count, 150);
    // A copy into a table of several logs binds the destination's data id.
    const char *bound = "SELECT DISTINCT :lf_to_id, qel_row_id FROM";
    const ub4 binds_before = QELOCIStmtPrepares(bound);
    ASSERT_EQ(DB_log_copy(conn(), u"kind_log", u"kind_copy"), SE_SUCCESS)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(logtest::ids_of(conn(), u"kind_copy"), ids);
    SE_LogFile made{};
    ASSERT_EQ(DB_log_get_by_name(conn(), (owner() + u".kind_copy").c_str(), &made), SE_SUCCESS);
    EXPECT_EQ(QELOCIStmtPrepares(bound) - binds_before, S_is_standalone(&made) ? 0u : 1u);
    SE_LogFile again = Record(u"kind_log", 0);
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(conn(), &again, 1, &fd), SE_SUCCESS);
    ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    EXPECT_EQ(logtest::ids_of(conn(), u"kind_log"), std::vector<int32_t>{});
    EXPECT_EQ(logtest::ids_of(conn(), u"kind_copy"), ids) << "the copy keeps its own ids";
    EXPECT_EQ(DB_log_delete(conn(), u"kind_log"), SE_SUCCESS);
    EXPECT_EQ(DB_log_delete(conn(), u"kind_copy"), SE_SUCCESS);
  }
  SES_errlog_close(errlog);
}

TEST_F(LogfileDataTables, ANewLogTakesOverADeletedLogsTable) {
  Restart(1, 0, 0);
  SE_LogFile first = Make(u"first", 0, Span(1, 10));
  ASSERT_EQ(first.flags & SE_LOG_OWN_TABLE, SE_LOG_OWN_TABLE);
  ASSERT_EQ(DB_log_delete(conn(), u"first"), SE_SUCCESS);
  SE_LogFile missing{};
  EXPECT_EQ(DB_log_get_by_name(conn(), u"first", &missing), SE_LOG_NOEXIST);
  SE_LogFile second = Make(u"second", 0, Span(20, 22));
  EXPECT_EQ(std::u16string(second.data_table), std::u16string(first.data_table));
  EXPECT_EQ(second.logfile_id, first.logfile_id);
  EXPECT_EQ(query(conn(), u"SELECT logfile_name FROM qel_logfiles WHERE logfile_id = " +
                              (logtest::num16(first.logfile_id))),
            "SECOND");
  EXPECT_EQ(logtest::ids_of(conn(), u"second"), Span(20, 22));
  // Made persistent, its ids move into the shared table and its own table goes.
  second.flags |= SE_LOG_PERSISTENT;
  ASSERT_EQ(DB_log_alter(conn(), &second), SE_SUCCESS) << utf8(conn()->xerr.message);
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM qel_logfile_data WHERE logfile_data_id = " +
                  (logtest::num16(second.data_id))),
            3);
  EXPECT_EQ(logtest::ids_of(conn(), u"second"), Span(20, 22));

  // Inside the caller's user transaction no table of a log is dropped (the
  // DROP would commit the caller's work): a persistent log named like a
  // deleted standalone log leaves that log's table, under another name, to
  // the next new log; a standalone log is not made persistent there (-288,
  // nothing changed).
  SE_LogFile third = Make(u"third", 0, Span(30, 31));
  ASSERT_EQ(third.flags & SE_LOG_OWN_TABLE, SE_LOG_OWN_TABLE);
  ASSERT_EQ(DB_log_delete(conn(), u"third"), SE_SUCCESS);
  dbtest::exec(conn(), u"CREATE TABLE caller_work (n INTEGER)");
  ASSERT_EQ(DB_trans_user_start(conn()), SE_SUCCESS);
  dbtest::exec(conn(), u"INSERT INTO caller_work VALUES (1)");
  SE_LogFile named = Record(u"third", SE_LOG_PERSISTENT);
  EXPECT_EQ(DB_log_create(conn(), &named), SE_SUCCESS) << utf8(conn()->xerr.message);
  SE_LogFile fourth = Make(u"fourth", 0, Span(40, 41));
  EXPECT_EQ(std::u16string(fourth.data_table), std::u16string(third.data_table));
  fourth.flags |= SE_LOG_PERSISTENT;
  EXPECT_EQ(DB_log_alter(conn(), &fourth), SE_LOG_TABLES_FAILED);
  EXPECT_EQ(logtest::ids_of(conn(), u"fourth"), Span(40, 41));
  ASSERT_EQ(DB_trans_user_rollback(conn()), SE_SUCCESS);
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM caller_work"), 0) << "the caller's work was committed";
}

// Copying onto a log kept in a pool table (no catalogue row of its own)
// inside the caller's transaction, when no pool table is free and the
// shared tables may not be made there (-288): the copy takes over the
// destination's pool table, where before the destination's ids went and
// the copy was then refused, the destination lost.
TEST_F(LogfileDataTables, ACopyInsideTheCallersTransactionTakesItsPooledDestinationsTable) {
  ASSERT_EQ(db_update_logfile_pool(conn(), 2), SE_SUCCESS) << utf8(conn()->xerr.message);
  Restart(3, 0, 2);
  // This connection is no live process the pool knows: no orphan check
  // takes its tables back.
  conn()->log_orphan_check_time = time(nullptr);
  Make(u"pooled_src", 0, Span(1, 3));
  SE_LogFile dest = Make(u"pooled_dst", 0, Span(7, 8));
  ASSERT_GT(dest.pool_table_id, 0);
  ASSERT_EQ(DB_trans_user_start(conn()), SE_SUCCESS);
  SE_LogFile third = Record(u"pooled_third", 0);
  ASSERT_EQ(DB_log_create(conn(), &third), SE_LOG_TABLES_FAILED) << "no table left for a new log";
  EXPECT_EQ(DB_log_copy(conn(), u"pooled_src", u"pooled_dst"), SE_SUCCESS)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(logtest::ids_of(conn(), u"pooled_dst"), Span(1, 3));
  SE_LogFile copy{};
  ASSERT_EQ(DB_log_get_by_name(conn(), u"pooled_dst", &copy), SE_SUCCESS);
  EXPECT_EQ(copy.pool_table_id, dest.pool_table_id);
  ASSERT_EQ(DB_trans_user_rollback(conn()), SE_SUCCESS);
}

// A difference named like its first input replaces that input's ids;
// when the result's ids are refused on their way into the input's own or
// session table (its new ids, or the removal of its old), the input keeps
// its own.
TEST_F(LogfileDataTables, ARefusedCombinationKeepsTheInputsTable) {
  struct {
    const char *what;
    int32_t max_standalone, allow_session;
    const char *refused;
  } const cases[] = {
      {"own table, new ids refused", 3, 0, "qel_row_id) SELECT DISTINCT"},
      {"own table, removal refused", 3, 0, "AND f.qel_row_id = t.qel_row_id"},
      {"session table, new ids refused", 0, 1, "qel_row_id) SELECT DISTINCT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Restart(c.max_standalone, c.allow_session, 0);
    SE_LogFile a = Make(u"input_a", 0, Span(1, 5));
    Make(u"input_b", 0, Span(4, 8));
    ASSERT_NE(a.flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE), 0);
    int32_t count = -1;
    QELOCIExecuteFault(c.refused, 1536);
    EXPECT_EQ(DB_log_combine(conn(), u"input_a", u"input_b", u"input_a", 3, &count),
              SE_DB_IO_ERROR);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(logtest::ids_of(conn(), u"input_a"), Span(1, 5));
    ASSERT_EQ(DB_log_combine(conn(), u"input_a", u"input_b", u"input_a", 3, &count), SE_SUCCESS)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(logtest::ids_of(conn(), u"input_a"), Span(1, 3));
    EXPECT_EQ(logtest::ids_of(conn(), u"input_b"), Span(4, 8));
    EXPECT_EQ(DB_log_delete(conn(), u"input_a"), SE_SUCCESS);
    EXPECT_EQ(DB_log_delete(conn(), u"input_b"), SE_SUCCESS);
  }
}

// The registration, the rename of a taken-over entry and the counts run
// through statements the connection keeps prepared, one per catalogue or
// data table; a connection told to give log-file statements back keeps
// none.
TEST_F(LogfileDataTables, CatalogueWritesAndCountsKeepTheirStatements) {
  DB_ConnectionCursor &insert = conn()->logfile_insert_slot, &rename = conn()->logfile_rename_slot,
                      &shared = conn()->logfile_count_slot,
                      &session = conn()->session_log_count_slot;
  SE_LogFile a = Make(u"kept_a", SE_LOG_PERSISTENT, {1, 2, 2, 3});
  int32_t hits = insert.hits;
  SE_LogFile b = Make(u"kept_b", SE_LOG_PERSISTENT, {4});
  EXPECT_EQ(insert.prepared, 1);
  EXPECT_EQ(insert.hits, hits + 1);
  int32_t count = 0;
  ASSERT_EQ(DB_log_count(conn(), &a, &count), SE_SUCCESS) << utf8(conn()->xerr.message);
  EXPECT_EQ(count, 3);
  hits = shared.hits;
  ASSERT_EQ(DB_log_count(conn(), &b, &count), SE_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(shared.hits, hits + 1);

  Restart(0, 1, 0);  // temporary logs share the session table
  SE_LogFile c = Make(u"kept_c", 0, {5, 6, 6});
  SE_LogFile d = Make(u"kept_d", 0, {7});
  ASSERT_EQ(c.flags & SE_LOG_SESSION_TABLE, SE_LOG_SESSION_TABLE);
  ASSERT_EQ(DB_log_count(conn(), &c, &count), SE_SUCCESS) << utf8(conn()->xerr.message);
  EXPECT_EQ(count, 2);
  hits = session.hits;
  ASSERT_EQ(DB_log_count(conn(), &d, &count), SE_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(session.hits, hits + 1);

  Restart(1, 0, 0);  // a deleted log's own table is taken over and renamed
  for (const char16_t *name : {u"own_1", u"own_2", u"own_3"}) {
    SCOPED_TRACE(utf8(name));
    hits = rename.prepared ? rename.hits : 0;
    SE_LogFile log = Make(name, 0, {8});
    EXPECT_EQ(DB_log_count(conn(), &log, &count), SE_SUCCESS);
    EXPECT_EQ(count, 1);
    SE_LogFile found{};
    EXPECT_EQ(DB_log_get_by_name(conn(), name, &found), SE_SUCCESS);
    if (name[4] != u'1') {
      EXPECT_EQ(rename.hits, hits + 1) << "the kept rename";
    }
    ASSERT_EQ(DB_log_delete(conn(), name), SE_SUCCESS);
  }

  conn()->log_cursor_disabled = 1;
  Make(u"kept_e", SE_LOG_PERSISTENT, {9});
  EXPECT_EQ(insert.prepared, 0);
  EXPECT_EQ(insert.bind_buffer, nullptr);
  conn()->log_cursor_disabled = 0;
}

TEST_F(LogfileDataTables, PoolResizeKeepsATableALiveConnectionHolds) {
  auto pool_tables = [&] {
    return repotest::query_list(conn(), u"SELECT table_id FROM qel_logfile_pool ORDER BY table_id");
  };
  ASSERT_EQ(db_update_logfile_pool(conn(), 5), SE_SUCCESS) << utf8(conn()->xerr.message);
  EXPECT_EQ(pool_tables(), "1,2,3,4,5");
  repotest::exec(conn(),
                 u"INSERT INTO process_information (qel_id, server_id, audsid, "
                 u"start_time, rcount, wcount, opcount, numlocks, fb_partial, fb_count, fb_fcount, "
                 u"fb_kbytes, owner, direct_connect, sysname, nodename, xdr_needed) "
                 u"VALUES (777, 1, 0, SYSDATE, 0, 0, 0, 0, 0, 0, 0, 0, 'U', 'Y', 'S', 'N', 'N')");
  repotest::exec(conn(), u"UPDATE qel_logfile_pool SET qel_id = 777 WHERE table_id = 4");
  struct {
    int32_t size;
    const char *listed;
    int tables;
  } const steps[] = {
      {3, "1,2,3,4", 4},  // 5 dropped, 4 held
      {5, "1,2,3,4,5", 5},
      {0, "4", 1},
  };
  // The listing, the use check and the pool-list writes stay prepared in
  // the connection's slots from one resize to the next.
  const DB_ConnectionCursor &listing = conn()->logpool_names_slot,
                            &in_use = conn()->logpool_in_use_slot,
                            &deletes = conn()->logpool_delete_slot,
                            &inserts = conn()->logpool_insert_slot;
  EXPECT_EQ(inserts.prepared, 1);
  for (const auto &s : steps) {
    SCOPED_TRACE(s.size);
    int32_t hits = listing.hits;
    ASSERT_EQ(db_update_logfile_pool(conn(), s.size), SE_SUCCESS) << utf8(conn()->xerr.message);
    EXPECT_EQ(pool_tables(), s.listed);
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM all_tables WHERE owner = '" + owner() +
                    u"' AND table_name LIKE 'QEL_LOGPOOL_%'"),
              s.tables);
    EXPECT_EQ(listing.prepared, 1);
    EXPECT_EQ(listing.hits, hits + 1);
  }
  EXPECT_EQ(deletes.prepared, 1);
  int32_t hits = in_use.hits;
  EXPECT_EQ(db_logpool_id_in_use(conn(), 4), 1);
  EXPECT_EQ(db_logpool_id_in_use(conn(), 1), 0);
  EXPECT_EQ(in_use.prepared, 1);
  EXPECT_EQ(in_use.hits, hits + 2);
}

TEST_F(LogfileDataTables, DuplicatesRemovedAndOnlyOrphanedRowsPurged) {
  conn()->repository_present = 1;
  SE_LogFile keep = Make(u"keep", SE_LOG_PERSISTENT, {5, 5, 7});
  int32_t count = 0;
  ASSERT_EQ(DB_log_sort(conn(), u"keep", &count), SE_SUCCESS) << utf8(conn()->xerr.message);
  EXPECT_EQ(count, 2);
  auto rows_of = [&](int32_t data_id) {
    return Count(u"SELECT COUNT(*) FROM qel_logfile_data WHERE logfile_data_id = " +
                 (logtest::num16(data_id)));
  };
  EXPECT_EQ(rows_of(keep.data_id), 2);
  EXPECT_EQ(rows_of(-1), 1);
  SE_LogFile gone = Make(u"gone", SE_LOG_PERSISTENT, {1, 2, 3});
  ASSERT_EQ(DB_log_delete(conn(), u"gone"), SE_SUCCESS);
  EXPECT_EQ(rows_of(gone.data_id), 3) << "without flag 0x8 the rows wait for the purge";
  ASSERT_EQ(db_log_purge_deleted_data(conn(), owner().c_str()), SE_SUCCESS);
  EXPECT_EQ(rows_of(gone.data_id), 0);
  EXPECT_EQ(rows_of(-1), 0);
  EXPECT_EQ(logtest::ids_of(conn(), u"keep"), (std::vector<int32_t>{5, 7}));
}

TEST_F(LogfileDataTables, TemporaryLogsAreGoneAfterTheEnd) {
  conn()->repository_present = 1;
  Restart(1, 1, 0);
  SE_LogFile standalone = Make(u"t_standalone", 0, {1});
  SE_LogFile session = Make(u"t_session", 0, {2});
  Make(u"t_third", SE_LOG_DELETE_ROWS, {3});  // shares the session table
  Make(u"p_kept", SE_LOG_PERSISTENT, {4});
  ASSERT_EQ(standalone.flags & SE_LOG_OWN_TABLE, SE_LOG_OWN_TABLE);
  ASSERT_EQ(session.flags & SE_LOG_SESSION_TABLE, SE_LOG_SESSION_TABLE);
  auto own_tables = [&] {
    return Count(u"SELECT COUNT(*) FROM all_tables WHERE owner = '" + owner() +
                 u"' AND (table_name LIKE 'QEL_LOGDATA%' OR table_name LIKE 'QEL_SESSION%')");
  };
  EXPECT_EQ(own_tables(), 2);
  ASSERT_EQ(DB_log_end(conn()), SE_SUCCESS);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT logfile_name FROM qel_logfiles"), "P_KEPT");
  EXPECT_EQ(own_tables(), 0);
  ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  SE_LogFile found{};
  EXPECT_EQ(DB_log_get_by_name(conn(), u"t_third", &found), SE_LOG_NOEXIST);
  EXPECT_EQ(logtest::ids_of(conn(), u"p_kept"), std::vector<int32_t>{4});
}

TEST_F(LogfileDataTables, IndexHintsNameTheIndexesOfEachKind) {
  ASSERT_EQ(db_update_logfile_pool(conn(), 1), SE_SUCCESS);
  struct {
    const char *kind;
    int32_t max_standalone, allow_session, pool_size;
  } const cases[] = {
      {"shared, nothing else allowed", 0, 0, 0},
      {"standalone", 1, 0, 0},
      {"session", 0, 1, 0},
      {"pool", 1, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    Restart(c.max_standalone, c.allow_session, c.pool_size);
    SE_LogFile log = Make(u"hinted", 0, {1, 2});
    SE_WCHAR table[DB_LOG_NAME_UNITS], hint[512];
    db_make_logdata_table_for_index_hint(conn(), &log, table);
    db_make_logfile_data_index_hint(conn(), &log, hint);
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM all_tables WHERE owner = '" + owner() +
                    u"' AND table_name = '" + std::u16string(table) + u"'"),
              1)
        << utf8(table);
    for (int32_t index : {1, 2}) {
      SE_WCHAR name[DB_LOG_NAME_UNITS];
      db_make_logdata_index_for_index_hint(conn(), &log, index, name);
      EXPECT_EQ(Count(u"SELECT COUNT(*) FROM all_indexes WHERE owner = '" + owner() +
                      u"' AND index_name = '" + std::u16string(name) + u"'"),
                1)
          << utf8(name);
      EXPECT_NE(std::u16string(hint).find(name), std::u16string::npos) << utf8(hint);
    }
    EXPECT_EQ(DB_log_delete(conn(), u"hinted"), SE_SUCCESS);
  }
  // A log of the shared table gets no hint while other tables are allowed.
  Restart(0, 1, 0);
  SE_LogFile persistent = Make(u"hintless", SE_LOG_PERSISTENT, {1});
  SE_WCHAR hint[512];
  db_make_logfile_data_index_hint(conn(), &persistent, hint);
  EXPECT_EQ(std::u16string(hint), u"");
}

TEST_F(LogfileDataTables, ListsGrantsAndTheTemporaryLogPurgeOfAConnection) {
  Restart(1, 0, 0);
  Make(u"own_a", 0, {1});
  Make(u"shared_b", SE_LOG_PERSISTENT, {2});
  SE_LogFile *list = nullptr;
  int32_t count = 0;
  ASSERT_EQ(DB_log_get_by_owner(conn(), nullptr, &list, &count), SE_SUCCESS);
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < count; ++i) names.push_back(list[i].name);
  free(list);
  EXPECT_EQ(names, (std::vector<std::u16string>{owner() + u".SHARED_B", owner() + u".OWN_A"}))
      << "catalogue logs of the shared table, then the connection's own";

  // Another user reads the standalone table of an open log only while granted.
  dbtest::create_user(u"LOG_READER", u"pw_lr", u"CREATE SESSION");
  SE_LogFile own = Record(u"own_a", 0);
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &own, 2, &fd), SE_SUCCESS);
  std::u16string table = owner() + u"." + own.data_table;
  auto reader_count = [&] {
    dbtest::Conn reader(u"LOG_READER", u"pw_lr");
    return dbtest::query_int(reader.get(), u"SELECT COUNT(*) FROM " + table);
  };
  EXPECT_EQ(reader_count(), -1);
  ASSERT_EQ(DB_log_grant_access(conn(), owner().c_str(), u"LOG_READER"), SE_SUCCESS)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(reader_count(), 1);
  ASSERT_EQ(DB_log_revoke_access(conn(), owner().c_str(), u"LOG_READER"), SE_SUCCESS);
  EXPECT_EQ(reader_count(), -1);
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);

  // The package purge removes one connection's temporary logs only.
  Restart(0, 0, 0);
  Make(u"temp_c", 0, {3});
  ASSERT_EQ(DB_log_get_by_name(conn(), u"temp_c", &own), SE_SUCCESS);
  ASSERT_GE(conn()->release_number, 93004);
  EXPECT_EQ(db_release_temp_logfiles_user(conn(), own.session_tag + 1, owner().c_str()),
            SE_SUCCESS);
  {
    // Another user may not purge the owner's logs.
    dbtest::Conn reader(u"LOG_READER", u"pw_lr");
    ASSERT_TRUE(reader.ok()) << reader.why();
    db_wcopy(reader->admin_user, 33, owner().c_str());
    reader->release_number = conn()->release_number;
    EXPECT_EQ(db_release_temp_logfiles_user(reader.get(), own.session_tag, owner().c_str()),
              SE_LOGS_NOT_ENABLED);
  }
  EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM qel_logfiles WHERE logfile_name = 'TEMP_C'"), "1");
  EXPECT_EQ(db_release_temp_logfiles_user(conn(), own.session_tag, owner().c_str()), SE_SUCCESS)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT logfile_name FROM qel_logfiles ORDER BY 1"),
            "SHARED_B");
  EXPECT_EQ(Count(u"SELECT COUNT(*) FROM qel_logfile_data WHERE qel_row_id = 3"), 0);
}

// The registration the host's look-up gives every table: -1 fails the
// look-up, 0 is no registration.
int32_t g_registration = 11;
int S_host_registration(void *, const SE_WCHAR *, SE_Registration *out) {
  *out = SE_Registration{};
  if (g_registration < 0) return SE_DB_IO_ERROR;
  out->registration_id = g_registration;
  return SE_SUCCESS;
}

// A record that names the log's table but no registration is checked
// through the host's registration look-up before the log is emptied or
// appended to.
TEST_F(LogfileDataTables, TheNamedTablesRegistrationIsLookedUp) {
  Restart(1, 0, 0);
  SE_LogFile made = Make(u"reg_log", 0, Span(1, 3));
  ASSERT_EQ(made.flags & SE_LOG_OWN_TABLE, SE_LOG_OWN_TABLE);
  conn()->host_block.host_registration_cb = &S_host_registration;
  struct {
    int32_t registration, mode;
    int status;
  } const cases[] = {
      {11, 2, SE_SUCCESS},      {11, 1, SE_SUCCESS},     {12, 2, SE_WRONG_LOG_TABLE},
      {0, 2, SE_TABLE_NOEXIST}, {-1, 1, SE_DB_IO_ERROR},
  };
  for (const auto &c : cases) {
    g_registration = c.registration;
    SE_LogFile log{};
    db_wcopy(log.name, DB_LOG_NAME_UNITS, u"reg_log");
    db_wcopy(log.table_name, DB_LOG_NAME_UNITS, made.table_name);
    int32_t fd = -1;
    EXPECT_EQ(DB_log_open(conn(), &log, c.mode, &fd), c.status) << c.registration;
    if (c.status == SE_SUCCESS) {
      EXPECT_EQ(log.registration_id, 11);
      EXPECT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    } else {
      EXPECT_EQ(fd, 0);
    }
  }
  conn()->host_block.host_registration_cb = nullptr;
}

// The host's process information of a connection id: that id, of the
// owner the test names.
pinfo_record_t g_pinfo{};
int S_host_pinfo(void *, int32_t qel_id, pinfo_record_t **out) {
  g_pinfo.qel_id = qel_id;
  *out = &g_pinfo;
  return 0;
}

// A connection that used a proxy releases the temporary logs of each of its
// sessions, the primary's and every proxy's, each under its own connection
// id; one that never did leaves them to its own purge.
TEST_F(LogfileDataTables, TemporaryLogsOfEverySessionGoOnceAProxyWasUsed) {
  const int32_t own = conn()->log_session_tag;
  Make(u"t_own", 0, {1});
  conn()->log_session_tag = own + 50;  // as a log made under the proxy's session
  Make(u"t_proxy", 0, {2});
  conn()->log_session_tag = own;
  Make(u"p_kept", SE_LOG_PERSISTENT, {3});
  DB_OCI_SESSION_Record proxy{};
  proxy.connection_info.cred_kind = DB_CRED_PROXY;
  proxy.qel_id = own + 50;
  proxy.next = conn()->primary_session.next;
  conn()->primary_session.next = &proxy;
  const int32_t kept_id = conn()->connection_qel_id;
  conn()->connection_qel_id = own;
  db_wcopy(g_pinfo.owner, 36, owner().c_str());
  conn()->host_block.host_pinfo_by_id_cb = S_host_pinfo;
  auto logs = [&] {
    return repotest::query_list(conn(), u"SELECT logfile_name FROM qel_logfiles ORDER BY 1");
  };
  EXPECT_EQ(db_purge_logfiles_for_proxies(conn()), SE_SUCCESS);
  EXPECT_EQ(logs(), "P_KEPT,T_OWN,T_PROXY") << "no proxy was used";
  conn()->proxy_used = 1;
  EXPECT_EQ(db_purge_logfiles_for_proxies(conn()), SE_SUCCESS);
  EXPECT_EQ(logs(), "P_KEPT");
  conn()->proxy_used = 0;
  conn()->host_block.host_pinfo_by_id_cb = nullptr;
  conn()->connection_qel_id = kept_id;
  conn()->primary_session.next = proxy.next;
}

// While a proxy session is active, a deleted log's table is taken over
// only by a new log of the same owner.
TEST_F(LogfileDataTables, UnderAProxyOnlyTheOwnerTakesADeletedTable) {
  Restart(1, 0, 0);  // one standalone table: a log not taking it goes to the shared table
  SE_LogFile first = Make(u"first", 0, Span(1, 10));
  ASSERT_EQ(first.flags & SE_LOG_OWN_TABLE, SE_LOG_OWN_TABLE);
  ASSERT_EQ(DB_log_delete(conn(), u"first"), SE_SUCCESS);
  // The deleted entry's table belongs to another user of the connection.
  DB_LogFileEntry *deleted = nullptr;
  for (DB_LogFileEntry *e = conn()->log_entries; e; e = e->next)
    if (e->deleted) deleted = e;
  ASSERT_NE(deleted, nullptr);
  db_wcopy(deleted->log.owner, 32, u"PROXY_USER");
  conn()->proxy_used = 1;
  conn()->active_proxy_id = 99;
  SE_LogFile second = Make(u"second", 0, Span(20, 22));
  EXPECT_NE(std::u16string(second.data_table), std::u16string(first.data_table));
  EXPECT_TRUE(deleted->deleted);
  conn()->proxy_used = 0;
  conn()->active_proxy_id = -1;
  db_wcopy(deleted->log.owner, 32, owner().c_str());
  SE_LogFile third = Make(u"third", 0, Span(30, 32));
  EXPECT_EQ(std::u16string(third.data_table), std::u16string(first.data_table));
}

// Two connections of one user without connection ids of their own (no
// process-information row) have session tags of their own and keep their
// temporary logs in session tables of their own, whose indexes carry the
// table's number as the index hints name them: after a connection that
// went without purging its logs (its table stays) and beside one still at
// work. A connection keeps its tag (and table name) from one start of log
// files to the next.
TEST_F(LogfileDataTables, EveryConnectionOfAUserGetsASessionTableOfItsOwn) {
  ASSERT_EQ(conn()->connection_qel_id, 0);
  const int32_t tag = conn()->log_session_tag;
  Restart(0, 1, 0);
  EXPECT_EQ(conn()->log_session_tag, tag) << "a connection keeps its tag";
  {
    auto gone = Another(0, 1);
    EXPECT_NE(gone->get()->log_session_tag, tag) << "a tag of its own, even within the same second";
    SE_LogFile left = Make(u"left", 0, {1}, gone->get());
    ASSERT_EQ(left.flags & SE_LOG_SESSION_TABLE, SE_LOG_SESSION_TABLE);
    // It ends without the purge, as a connection without a repository does
    // (or one whose process died): its table stays.
    gone->get()->repository_present = 0;
    EXPECT_EQ(DB_log_end(gone->get()), SE_SUCCESS);
  }
  SE_LogFile mine = Make(u"mine", 0, {2, 3});
  ASSERT_EQ(mine.flags & SE_LOG_SESSION_TABLE, SE_LOG_SESSION_TABLE) << utf8(conn()->xerr.message);
  ExpectHintedIndexes(mine, conn());
  {
    auto beside = Another(0, 1);
    SE_LogFile theirs = Make(u"theirs", 0, {4}, beside->get());
    ASSERT_EQ(theirs.flags & SE_LOG_SESSION_TABLE, SE_LOG_SESSION_TABLE)
        << utf8(beside->get()->xerr.message);
    EXPECT_NE(std::u16string(theirs.data_table), std::u16string(mine.data_table));
    ExpectHintedIndexes(theirs, beside->get());
    EXPECT_EQ(logtest::ids_of(beside->get(), u"theirs"), std::vector<int32_t>{4});
    EXPECT_EQ(DB_log_end(beside->get()), SE_SUCCESS);
  }
  EXPECT_EQ(logtest::ids_of(conn(), u"mine"), (std::vector<int32_t>{2, 3}));
}

// The purge at the end of log files takes the temporary logs of every
// session that is gone, each session table among them once: two sessions
// that went without their purge leave two tables, and both go.
TEST_F(LogfileDataTables, ThePurgeDropsTheSessionTableOfEverySessionGone) {
  conn()->repository_present = 1;
  Restart(0, 1, 0);
  for (const char16_t *name : {u"left_a", u"left_b"}) {
    instancetest::Instance gone(owner(), owner(), instancetest::password_of(owner()));
    ASSERT_EQ(gone.status(), 0);
    gone->allow_session_logfile = 1;
    ASSERT_EQ(DB_log_init(gone.get()), SE_SUCCESS);
    SE_LogFile left = Make(name, 0, {1}, gone.get());
    ASSERT_EQ(left.flags & SE_LOG_SESSION_TABLE, SE_LOG_SESSION_TABLE);
    gone->repository_present = 0;  // ends without the purge
    ASSERT_EQ(DB_log_end(gone.get()), SE_SUCCESS);
  }
  auto session_tables = [&] {
    return Count(u"SELECT COUNT(*) FROM all_tables WHERE owner = '" + owner() +
                 u"' AND table_name LIKE 'QEL_SESSION%'");
  };
  ASSERT_EQ(session_tables(), 2);
  // The host knows neither connection any more.
  conn()->host_block.host_pinfo_by_id_cb = [](void *, int32_t, pinfo_record_t **out) {
    *out = nullptr;
    return -1;
  };
  ASSERT_EQ(DB_log_end(conn()), SE_SUCCESS);
  conn()->host_block.host_pinfo_by_id_cb = nullptr;
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT logfile_name FROM qel_logfiles"), "");
  EXPECT_EQ(session_tables(), 0);
  ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
}

// A connection that ends its log files and starts them again keeps no
// session table the end took away: the purge dropped its own session
// table, or the pool took back the table lent as one (empty: temporary
// data ids start from the same number again); the next temporary log gets
// a table that is there and holds only its own ids.
TEST_F(LogfileDataTables, AStartAfterTheEndKeepsNoSessionTableTheEndTookAway) {
  ASSERT_EQ(db_update_logfile_pool(conn(), 1), SE_SUCCESS) << utf8(conn()->xerr.message);
  conn()->repository_present = 1;
  const struct {
    const char *kind;
    int32_t pool_size;
  } cases[] = {{"own session table", 0}, {"pool table lent as session table", 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    Restart(0, 1, c.pool_size);
    SE_LogFile before = Make(u"before_end", 0, {1, 2});
    ASSERT_EQ(before.flags & SE_LOG_SESSION_TABLE, SE_LOG_SESSION_TABLE);
    ASSERT_EQ(before.pool_table_id > 0, c.pool_size > 0);
    ASSERT_EQ(DB_log_end(conn()), SE_SUCCESS);
    ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
    conn()->log_pool_miss_time = 0;
    SE_LogFile after = Make(u"after_end", 0, {3});
    EXPECT_EQ(after.flags & SE_LOG_SESSION_TABLE, SE_LOG_SESSION_TABLE);
    EXPECT_EQ(logtest::ids_of(conn(), u"after_end"), std::vector<int32_t>{3});
    EXPECT_EQ(DB_log_delete(conn(), u"after_end"), SE_SUCCESS);
  }
}

// Standalone tables of two connections of one user without connection ids
// stand apart likewise, after a connection that went without its purge.
TEST_F(LogfileDataTables, EveryConnectionOfAUserGetsStandaloneTablesOfItsOwn) {
  ASSERT_EQ(conn()->connection_qel_id, 0);
  Restart(1, 0, 0);
  {
    auto gone = Another(1, 0);
    SE_LogFile left = Make(u"left", 0, {1}, gone->get());
    ASSERT_EQ(left.flags & SE_LOG_OWN_TABLE, SE_LOG_OWN_TABLE);
    gone->get()->repository_present = 0;  // ends without the purge
    EXPECT_EQ(DB_log_end(gone->get()), SE_SUCCESS);
  }
  SE_LogFile mine = Make(u"mine", 0, {2, 3});
  ASSERT_EQ(mine.flags & SE_LOG_OWN_TABLE, SE_LOG_OWN_TABLE) << utf8(conn()->xerr.message);
  ExpectHintedIndexes(mine, conn());
  EXPECT_EQ(logtest::ids_of(conn(), u"mine"), (std::vector<int32_t>{2, 3}));
}

}  // namespace

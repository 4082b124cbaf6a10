// Row-lock logging of an update's rows against the real server: the rows
// the stream's where clause selects are locked (or released) whole, those
// whose feature exists, and those without a feature, as one table of cases;
// and the auto-log of an insert stream, which receives the written ids.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "db_access.h"
#include "db_logfile.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_fixture.h"
#include "write_internal.h"

namespace writetest {
namespace {

using repotest::utf8;

// Layer id on T<id> with rows 1 to 5: rows 1, 3 and 5 have the features
// 10, 30 and 50, rows 2 and 4 none.
class LoggedLayerTest : public WriteTest {
 protected:
  void MakeFiveRows(int32_t id) {
    make_layer(id, DB_STORAGE_QELBINARY | 0x1e, 100);
    std::u16string t = u"t" + S16(id), f = u"f" + S16(id);
    for (const char16_t *row : {u"(1, 10)", u"(2, NULL)", u"(3, 30)", u"(4, NULL)", u"(5, 50)"})
      repotest::exec(conn(), u"INSERT INTO " + t + u" (id, shape) VALUES " + std::u16string(row));
    for (int fid : {10, 30, 50})
      repotest::exec(conn(), u"INSERT INTO " + f +
                                 u" (fid, numofpts, entity, eminx, eminy, "
                                 u"emaxx, emaxy, area, len) VALUES (" +
                                 S16(fid) + u", 0, 0, 0, 0, 0, 0, 0, 0)");
  }
};

class RowLockLogging : public LoggedLayerTest {};

TEST_F(RowLockLogging, RowsOfAnUpdateAreLockedByTheirQuery) {
  MakeFiveRows(4);
  SE_Registration reg =
      registration(4, owner(), u"T4",
                   DB_REG_HAS_LAYER | DB_REG_ROW_LOCKS | DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM);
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

class AutoLog : public LoggedLayerTest {
 protected:
  // An open log of owner().table, created empty; its descriptor.
  int32_t open_log(const std::u16string &name, const std::u16string &table,
                   int32_t registration_id) {
    SE_LogFile log{};
    db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + u"." + name).c_str());
    db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u"." + table).c_str());
    log.flags = SE_LOG_PERSISTENT | SE_LOG_ROWID_LOG;
    log.registration_id = registration_id;
    memcpy(log.registration.marker, "ReG", 4);
    log.registration.registration_id = registration_id;
    db_wcopy(log.registration.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    db_wcopy(log.registration.table_name, DB_TABLE_NAME_UNITS, table.c_str());
    db_wcopy(log.registration.rowid_column, DB_COLUMN_NAME_UNITS, u"ID");
    int32_t fd = 0;
    EXPECT_EQ(DB_log_open(conn(), &log, 3, &fd), SE_SUCCESS) << utf8(name);
    return fd;
  }
  // Layer 6's five rows, an empty storage configuration and the
  // connection's log files started, owned by the schema's owner (the
  // connection's user kept in *user_name); a stream of the layer.
  DB_StreamRecord *layer_six_logging(std::u16string *user_name) {
    MakeFiveRows(6);
    repotest::exec(conn(),
                   u"CREATE TABLE dbtune (keyword NVARCHAR2(32), parameter_name NVARCHAR2(32), "
                   u"config_string NVARCHAR2(2000))");
    *user_name = conn()->user_name;
    db_wcopy(conn()->user_name, 66, owner().c_str());
    EXPECT_EQ(DB_log_init(conn()), SE_SUCCESS);
    return open_stream(6);
  }
  // The record of a log owner().name of T6 (its registration with layer
  // and row-id column), of the kind flags adds, naming the layer id and
  // the spatial column SHAPE.
  SE_LogFile layer_six_log(const std::u16string &name, int32_t flags, int32_t layer_id) {
    SE_LogFile log{};
    db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + u"." + name).c_str());
    db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".T6").c_str());
    log.flags = SE_LOG_PERSISTENT | flags;
    log.registration_id = 6;
    log.registration = registration(6, owner(), u"T6", DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
    db_wcopy(log.column_name, DB_LOG_COLUMN_UNITS, u"SHAPE");
    log.layer_id = layer_id;
    return log;
  }
};

TEST_F(AutoLog, AnInsertStreamWritesItsNewIdsIntoTheLog) {
  repotest::exec(conn(), u"CREATE TABLE t30 (id INTEGER, name NVARCHAR2(20))");
  repotest::exec(conn(), u"CREATE TABLE t31 (id INTEGER, name NVARCHAR2(20))");
  // An empty storage configuration: the log-file tables take the built-in
  // defaults when the first log creates them.
  repotest::exec(conn(),
                 u"CREATE TABLE dbtune (keyword NVARCHAR2(32), parameter_name NVARCHAR2(32), "
                 u"config_string NVARCHAR2(2000))");
  std::u16string user_name = conn()->user_name;
  db_wcopy(conn()->user_name, 66, owner().c_str());  // the log files' owner
  ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  int32_t fd = open_log(u"written", u"T30", 30);
  ASSERT_GT(fd, 0);
  SE_Registration reg = registration(30, u"", u"T30", DB_REG_HAS_ROWID);
  DB_StreamRecord *s = id_name_inserter(reg, u"T30", 0, 20);
  ASSERT_NE(s, nullptr);
  for (int32_t id : {5, 6, 7}) ASSERT_EQ(insert_id_name(s, id, u"n" + S16(id), fd), 0);
  // A row whose row id is NULL (no value, or a value its indicator leaves)
  // gives the log no id.
  int32_t left = 8;
  for (void *value : {static_cast<void *>(nullptr), static_cast<void *>(&left)}) {
    Row nulls(2);
    nulls.values[0] = value;
    nulls.set_text(1, u"null id");
    EXPECT_EQ(
        DB_stream_execute_insert_table(s, nulls.indicators.data(), nulls.values.data(), 0, fd), 0)
        << utf8(s->extended_error.message);
  }
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM t30 WHERE id IS NULL"), "2");
  repotest::exec(conn(), u"DELETE FROM t30 WHERE id IS NULL");
  // A stream that does not write the row-id column has no row id for a log
  // of row ids: its row is written, the log gets no id, and it says so.
  static const SE_WCHAR *const name_only[] = {u"NAME"};
  SE_COLUMN_DEFW name_def[] = {column(u"NAME", DB_COLTYPE_NSTRING, 20)};
  DB_StreamRecord *unnamed = plain_stream();
  ASSERT_EQ(DB_stream_init_insert_table(unnamed, u"T30", &reg, 0, 1, name_only, nullptr), 0);
  ASSERT_EQ(DB_stream_init_array_insert(unnamed, 1, name_def, 0), 0);
  Row row(1);
  row.set_text(0, u"no id");
  EXPECT_EQ(
      DB_stream_execute_insert_table(unnamed, row.indicators.data(), row.values.data(), 0, fd),
      SE_NO_ROWID_COLUMN);
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM t30 WHERE id IS NULL"), "1");
  repotest::exec(conn(), u"DELETE FROM t30 WHERE id IS NULL");
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM t30 ORDER BY id"), "5,6,7");
  EXPECT_EQ(logged_ids(conn(), owner() + u".written"), (std::vector<int32_t>{5, 6, 7}));
  // A log of another table is refused and the stream does not log.
  int32_t other = open_log(u"other", u"T31", 31);
  DB_StreamRecord *s2 = id_name_inserter(reg, u"T30", 0, 20);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(DB_stream_set_auto_log(s2, other), SE_WRONG_LOG_TABLE);
  EXPECT_EQ(s2->autolog_on, 0);
  ASSERT_EQ(DB_log_close(conn(), other), SE_SUCCESS);
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

TEST_F(AutoLog, QueryLoggersAddTheRowsOfAnUpdateToTheLog) {
  std::u16string user_name;
  DB_StreamRecord *s = layer_six_logging(&user_name);
  if (HasFailure()) return;
  s->where_clause = SES_wstrdup(u"ID < 5");
  struct Case {
    const char *name;
    int32_t flags;
    std::function<int()> log;
    std::vector<int32_t> ids;
  } const cases[] = {
      {"a table log gets the row ids of the where clause",
       SE_LOG_ROWID_LOG,
       [&] { return S_log_rowlck_update_business_table(s, 0); },
       {1, 2, 3, 4}},
      {"a table log gets the rows without a feature",
       SE_LOG_ROWID_LOG,
       [&] { return S_log_rowlck_non_existing_features(s, 0); },
       {2, 4}},
      {"a layer log gets the feature ids of rows with a feature",
       SE_LOG_LAYER_LOG,
       [&] { return S_log_rowlck_existing_features(s); },
       {10, 30}},
      {"a layer log gets nothing of the update by where clause",
       SE_LOG_LAYER_LOG,
       [&] { return S_log_rowlck_update_business_table(s, 0); },
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_LogFile log = layer_six_log(u"by_query", c.flags, 6);
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(conn(), &log, 1, &fd), SE_SUCCESS);
    // A table log of a feature-table layer's table names no layer column.
    EXPECT_EQ(repotest::query(conn(),
                              u"SELECT NVL(column_name, '-') FROM qel_logfiles WHERE "
                              u"logfile_name = 'BY_QUERY'"),
              (c.flags & SE_LOG_LAYER_LOG) ? "SHAPE" : "-");
    ASSERT_EQ(DB_stream_set_auto_log(s, fd), SE_SUCCESS);
    EXPECT_EQ(c.log(), SE_SUCCESS) << utf8(conn()->xerr.message);
    s->autolog_on = 0;
    ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    EXPECT_EQ(logged_ids(conn(), owner() + u".by_query"), c.ids);
    ASSERT_EQ(DB_log_delete(conn(), (owner() + u".by_query").c_str()), SE_SUCCESS);
  }
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

// A layer log names its layer by id: a log whose layer is no layer (any
// more) is refused with the look-up's answer, and the stream does not log;
// the log of the stream's own layer is taken.
TEST_F(AutoLog, ALayerLogWhoseLayerIsGoneIsRefused) {
  std::u16string user_name;
  DB_StreamRecord *s = layer_six_logging(&user_name);
  if (HasFailure()) return;
  const struct {
    const char *name;
    int32_t layer_id;
    int status;
  } cases[] = {{"a layer that is not there", 99, SE_LAYER_NOEXIST}, {"the stream's layer", 6, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SE_LogFile log = layer_six_log(u"of_layer", SE_LOG_LAYER_LOG, c.layer_id);
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(conn(), &log, 1, &fd), SE_SUCCESS);
    s->autolog_on = 0;
    EXPECT_EQ(DB_stream_set_auto_log(s, fd), c.status);
    EXPECT_EQ(s->autolog_on, c.status == 0 ? 1 : 0);
    s->autolog_on = 0;
    ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    ASSERT_EQ(DB_log_delete(conn(), (owner() + u".of_layer").c_str()), SE_SUCCESS);
  }
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

// A table log's layer is looked up by its table: only "no layer" (-20)
// lets the log go without one; a look-up that fails otherwise (here -1: a
// connection without its layers cache) is the answer, and the stream does
// not log.
TEST_F(AutoLog, ALogWhoseLayerLookUpFailsIsRefused) {
  std::u16string user_name;
  DB_StreamRecord *s = layer_six_logging(&user_name);
  if (HasFailure()) return;
  SE_LogFile log = layer_six_log(u"of_table", SE_LOG_ROWID_LOG, 6);
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &log, 1, &fd), SE_SUCCESS);
  s->autolog_on = 0;
  DB_LayerCache *cache = conn()->layer_cache;
  conn()->layer_cache = nullptr;
  EXPECT_EQ(DB_stream_set_auto_log(s, fd), SE_FAILURE);
  conn()->layer_cache = cache;
  EXPECT_EQ(s->autolog_on, 0);
  EXPECT_EQ(DB_stream_set_auto_log(s, fd), SE_SUCCESS) << "the layer's own table log";
  s->autolog_on = 0;
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  ASSERT_EQ(DB_log_delete(conn(), (owner() + u".of_table").c_str()), SE_SUCCESS);
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

// A table log of a table without a layer whose row-id column needs quotes
// ("ROW ID"): the query that reads the ids of an update's rows names the
// column quoted.
TEST_F(AutoLog, ARowIdColumnNeedingQuotesIsQuotedInTheLogsQuery) {
  std::u16string user_name;
  layer_six_logging(&user_name);
  if (HasFailure()) return;
  repotest::exec(conn(), u"CREATE TABLE t7 (\"ROW ID\" INTEGER, name NVARCHAR2(20))");
  for (const char16_t *row : {u"(1, 'a')", u"(2, 'b')", u"(3, 'a')"})
    repotest::exec(conn(), u"INSERT INTO t7 VALUES " + std::u16string(row));
  DB_StreamRecord *s = plain_stream();
  db_wcopy(s->table_owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(s->table_name, DB_TABLE_NAME_UNITS, u"T7");
  s->where_clause = SES_wstrdup(u"name = 'a'");
  SE_LogFile log{};
  db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + u".of_t7").c_str());
  db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".T7").c_str());
  log.flags = SE_LOG_PERSISTENT | SE_LOG_ROWID_LOG;
  log.registration_id = 7;
  log.registration = registration(7, owner(), u"T7", DB_REG_HAS_ROWID);
  SES_wstrcpy(log.registration.rowid_column, u"ROW ID");
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &log, 1, &fd), SE_SUCCESS);
  ASSERT_EQ(DB_stream_set_auto_log(s, fd), SE_SUCCESS) << utf8(s->extended_error.message);
  EXPECT_EQ(S_log_rowlck_update_business_table(s, 0), SE_SUCCESS)
      << utf8(s->extended_error.message);
  s->autolog_on = 0;
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  EXPECT_EQ(logged_ids(conn(), owner() + u".of_t7"), (std::vector<int32_t>{1, 3}));
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

// A multiversioned table's log: an insert stream into a state writes the
// table's adds table A11, whose rows are the table's own; the stream takes
// the log and its new ids reach it. A stream that names no table yet takes
// the log's; a stream of another table is refused.
class VersionedAutoLog : public VersionedWriteTest {};

TEST_F(VersionedAutoLog, AStateInsertLogsItsIdsIntoTheLogOfTheVersionedTable) {
  std::u16string user_name = conn()->user_name;
  db_wcopy(conn()->user_name, 66, owner().c_str());  // the log files' owner
  ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  SE_LogFile log{};
  db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + u".added").c_str());
  db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".T11").c_str());
  log.flags = SE_LOG_PERSISTENT | SE_LOG_ROWID_LOG;
  log.registration_id = 11;
  log.registration = reg();
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &log, 3, &fd), SE_SUCCESS);

  DB_StreamRecord *s = id_name_inserter(reg(), u"T11", 5, 10);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(std::u16string(s->table_name), u"A11");
  for (int32_t id : {21, 22}) ASSERT_EQ(insert_id_name(s, id, u"v" + S16(id), fd), 0);
  EXPECT_EQ(s->autolog_on, 1);
  EXPECT_EQ(std::u16string(s->table_name), u"A11") << "the stream keeps its own table";
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM a11 WHERE qel_state_id = 5 ORDER BY id"),
            "21,22");

  // A stream that names no table yet takes the log's table.
  DB_StreamRecord *fresh = plain_stream();
  EXPECT_EQ(DB_stream_set_auto_log(fresh, fd), SE_SUCCESS);
  EXPECT_EQ(fresh->autolog_on, 1);
  EXPECT_EQ(std::u16string(fresh->table_name), u"T11");

  // The adds table of another registration is no table of the log's.
  repotest::exec(conn(), u"CREATE TABLE t12 (id INTEGER)");
  DB_StreamRecord *other = plain_stream();
  SE_Registration r12 = registration(12, owner(), u"T12", DB_REG_MULTIVERSION);
  const SE_WCHAR *id_only[] = {u"ID"};
  ASSERT_EQ(DB_stream_init_insert_table(other, u"T12", &r12, 5, 1, id_only, nullptr), 0);
  EXPECT_EQ(DB_stream_set_auto_log(other, fd), SE_WRONG_LOG_TABLE);
  EXPECT_EQ(other->autolog_on, 0);

  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  EXPECT_EQ(logged_ids(conn(), owner() + u".added"), (std::vector<int32_t>{21, 22}));
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

}  // namespace
}  // namespace writetest

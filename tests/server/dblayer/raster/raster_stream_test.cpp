// The raster id of the row an update stream selects, and the release of a
// stream's raster state, against the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "db_query.h"
#include "db_state_records.h"
#include "db_write.h"
#include "oci_fault.h"
#include "raster_fixture.h"
#include "raster_stream.h"

namespace rastertest {
namespace {

class RasterStream : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_column(1, 1);
    for (int32_t id : {10, 11}) {
      SE_RasterRecord r{};
      r.raster_id = id;
      r.rastercolumn_id = 1;
      ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
    }
    repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (1, 10)");
    repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (2, 11)");
    repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (3, NULL)");
  }
  // An update stream of T1's ID column under where.
  DB_StreamRecord *update_stream(const std::u16string &where) {
    DB_StreamRecord *s = raster_stream(1, 100000, 4);
    SE_Registration reg{};
    reg.registration_id = 1;
    db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    db_wcopy(reg.table_name, DB_TABLE_NAME_UNITS, u"T1");
    reg.object_flags = DB_REG_HAS_RASTER;
    auto *w = static_cast<SE_WCHAR *>(calloc(where.size() + 1, sizeof(SE_WCHAR)));
    std::memcpy(w, where.c_str(), where.size() * sizeof(SE_WCHAR));
    std::u16string column = u"RASTER";
    const SE_WCHAR *names[] = {column.c_str()};
    EXPECT_EQ(DB_stream_init_update_table(s, &reg, u"T1", 1, names, w), 0) << xerr(s);
    return s;
  }
};

// The lookup answers the one row of the stream's selection; none and
// several are refused with their statuses.
TEST_F(RasterStream, RasterIdOfTheSelectedRow) {
  struct Case {
    const char16_t *where;
    int status;
    int32_t raster_id;
  } cases[] = {
      {u"ID = 1", 0, 10},
      {u"ID = 2", 0, 11},
      {u"ID = 3", 0, 0},
      {u"ID = 9", SE_RASTER_ID_NOT_FOUND, 0},
      {u"ID > 1", SE_NOT_SUPPORTED_FOR_OBJECT, 0},
  };
  for (const Case &c : cases) {
    DB_StreamRecord *s = update_stream(c.where);
    int32_t raster_id = -1, count = -1;
    SE_RasterBandRecord *bands = nullptr;
    std::u16string other = u"ID";
    EXPECT_EQ(DB_stream_query_raster_id(s, nullptr, nullptr, other.c_str(), nullptr, 0, &raster_id,
                                        &count, &bands),
              c.status)
        << utf8(c.where) << " " << xerr(s);
    EXPECT_EQ(raster_id, c.raster_id) << utf8(c.where);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bands, nullptr);
  }
}

// A lookup whose prepare the server refuses is prepared again by the
// stream's next lookup, which answers the row.
TEST_F(RasterStream, RasterIdLookupRefusedAtItsPrepareIsPreparedAgain) {
  DB_StreamRecord *s = update_stream(u"ID = 2");
  int32_t raster_id = -1, count = -1;
  SE_RasterBandRecord *bands = nullptr;
  std::u16string other = u"ID";
  QELOCIPrepareFault("ID = 2", 3114);
  EXPECT_EQ(DB_stream_query_raster_id(s, nullptr, nullptr, other.c_str(), nullptr, 0, &raster_id,
                                      &count, &bands),
            SE_DB_IO_ERROR);
  QELOCIPrepareFault(nullptr, 0);
  EXPECT_EQ(DB_stream_query_raster_id(s, nullptr, nullptr, other.c_str(), nullptr, 0, &raster_id,
                                      &count, &bands),
            0)
      << xerr(s);
  EXPECT_EQ(raster_id, 11);
}

// A where clause naming a row's marker is answered by the row's last
// value; a lookup without a row binds none (the server refuses it, where
// it ran on the value an earlier call bound), and the row's lookup is
// answered again after it.
TEST_F(RasterStream, RowMarkerBoundByEachCall) {
  DB_StreamRecord *s = update_stream(u"ID = :a1");
  std::u16string other = u"ID";
  int32_t value = 2;
  void *values[] = {&value};
  int16_t indicators[] = {2};
  STREAM_ROW row{1, nullptr, values, indicators};
  struct Case {
    const STREAM_ROW *row;
    int status;
    int32_t raster_id;
  } cases[] = {{&row, 0, 11}, {nullptr, SE_DB_IO_ERROR, 0}, {&row, 0, 11}};
  for (const Case &c : cases) {
    int32_t raster_id = -1, count = -1;
    SE_RasterBandRecord *bands = nullptr;
    int rc = DB_stream_query_raster_id(s, nullptr, nullptr, other.c_str(), c.row, c.row ? 1 : 0,
                                       &raster_id, &count, &bands);
    EXPECT_EQ(rc, c.status) << xerr(s);
    EXPECT_EQ(raster_id, c.raster_id);
  }
}

// The stream's own raster column is answered without a query: the row's
// last value, or the stream's current raster id. The column is named as
// SQL writes it: plain in any case, or in quotes as stored; another name
// (a quoted one of another case) is looked up (row 1's raster, 10).
TEST_F(RasterStream, OwnColumnWithoutAQuery) {
  DB_StreamRecord *s = update_stream(u"ID = 1");
  int32_t value = 42;
  void *values[] = {&value};
  int16_t indicators[] = {2};
  STREAM_ROW row{1, nullptr, values, indicators};
  const struct {
    const char16_t *column;
    const STREAM_ROW *row;
    int32_t raster_id;
  } cases[] = {{u"raster", &row, 42},       {u"raster", nullptr, 0},      {u"\"RASTER\"", &row, 42},
               {u"\"RASTER\"", nullptr, 0}, {u"\"Raster\"", nullptr, 10}, {u"ID", nullptr, 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.column) + (c.row ? " with the row" : ""));
    int32_t raster_id = -1, count = 0;
    SE_RasterBandRecord *bands = nullptr;
    ASSERT_EQ(DB_stream_query_raster_id(s, nullptr, nullptr, c.column, c.row, c.row ? 1 : 0,
                                        &raster_id, &count, &bands),
              0)
        << xerr(s);
    EXPECT_EQ(raster_id, c.raster_id);
  }
}

// A versioned table's row is read as the selection's state sees it: the
// base row in state 0, its adds row where a state changed it, nothing
// where a state deleted it. The where clause is prepared as a query's: a
// leading "where" dropped, its markers bound to the stream's parameters,
// an IN list on the row-id column bound value by value. The plain and the
// versioned lookup of one stream and where clause keep their own statements.
TEST_F(RasterStream, VersionedRowsAsTheirStateSeesThem) {
  static const char16_t *const kStates[] = {
      u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
      u"CREATE TABLE states (state_id INTEGER NOT NULL, owner NVARCHAR2(32), creation_time DATE, "
      u"closing_time DATE, parent_state_id INTEGER, lineage_name INTEGER)",
      u"INSERT INTO states VALUES (0, 'U', SYSDATE, SYSDATE, 0, 1)",
      u"INSERT INTO states VALUES (1, 'U', SYSDATE, NULL, 0, 1)",
      u"INSERT INTO state_lineages VALUES (1, 0)",
      u"INSERT INTO state_lineages VALUES (1, 1)",
      u"CREATE TABLE a1 (id INTEGER, raster INTEGER, qel_state_id INTEGER NOT NULL)",
      u"CREATE TABLE d1 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
      u"qel_state_id INTEGER NOT NULL)",
      // State 1 gives row 2 raster 12 and deletes row 3.
      u"INSERT INTO a1 VALUES (2, 12, 1)",
      u"INSERT INTO d1 VALUES (1, 2, 0)",
      u"INSERT INTO d1 VALUES (1, 3, 0)",
  };
  for (const char16_t *sql : kStates) ASSERT_EQ(repotest::exec(conn(), sql), 0) << xerr();
  SE_Registration versioned{};
  versioned.registration_id = 1;
  db_wcopy(versioned.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(versioned.table_name, DB_TABLE_NAME_UNITS, u"T1");
  db_wcopy(versioned.rowid_column, DB_COLUMN_NAME_UNITS, u"ID");
  versioned.object_flags = DB_REG_HAS_RASTER | DB_REG_MULTIVERSION | DB_REG_HAS_ROWID;
  struct Case {
    int64_t state;
    const char16_t *where;
    int status;
    int32_t raster_id;
    int32_t parameter = 0;  // bound to the one marker when not 0
  } cases[] = {
      {0, u"ID = 2", 0, 11},
      {1, u"ID = 2", 0, 12},
      {1, u"ID = 1", 0, 10},
      {0, u"ID = 3", 0, 0},
      {1, u"ID = 3", SE_RASTER_ID_NOT_FOUND, 0},
      {1, u"ID > 1", 0, 12},
      {1, u"  where ID = 1", 0, 10},
      {1, u"ID = ?", 0, 12, 2},
      {0, u"ID = ?", 0, 10, 1},
      {1, u"ID IN (2, 3)", 0, 12},
      {0, u"ID IN (1,2)", SE_NOT_SUPPORTED_FOR_OBJECT, 0},
  };
  for (const Case &c : cases) {
    DB_StreamRecord *s = update_stream(c.where);
    int32_t parameter = c.parameter;
    int16_t indicator = 0;
    DB_ParameterType type{DB_COLTYPE_INT32, 0};
    DB_ParameterValue value{&parameter, nullptr, &indicator, nullptr};
    if (c.parameter) DB_stream_set_parameter_info(s, 1, &type, &value);
    DB_StateSelect select{};
    select.filter_type = DB_FILTER_STANDARD;
    select.source_state_id = c.state;
    select.source_lineage_name = 1;
    int32_t raster_id = -1, count = -1;
    SE_RasterBandRecord *bands = nullptr;
    EXPECT_EQ(DB_stream_query_raster_id(s, &versioned, &select, nullptr, nullptr, 0, &raster_id,
                                        &count, &bands),
              c.status)
        << c.state << " " << utf8(c.where) << " " << xerr(s);
    EXPECT_EQ(raster_id, c.raster_id) << c.state << " " << utf8(c.where);
    DB_stream_set_parameter_info(s, 0, nullptr, nullptr);
  }
  // A lookup refused at a bind of its set-up is set up again by the
  // stream's next lookup, which answers the row.
  DB_StreamRecord *s = update_stream(u"ID IN (2, 3)");
  DB_StateSelect select{};
  select.filter_type = DB_FILTER_STANDARD;
  select.source_state_id = 1;
  select.source_lineage_name = 1;
  int32_t raster_id = -1, count = -1;
  SE_RasterBandRecord *bands = nullptr;
  QELOCIBindFault("ID IN (", 1036);
  EXPECT_EQ(DB_stream_query_raster_id(s, &versioned, &select, nullptr, nullptr, 0, &raster_id,
                                      &count, &bands),
            SE_DB_IO_ERROR);
  QELOCIBindFault(nullptr, 0);
  EXPECT_EQ(DB_stream_query_raster_id(s, &versioned, &select, nullptr, nullptr, 0, &raster_id,
                                      &count, &bands),
            0)
      << xerr(s);
  EXPECT_EQ(raster_id, 12);
  // One stream asked for the same row plainly and as a state sees it keeps
  // a statement for each: the plain lookup reads the table (raster 11), the
  // versioned one state 1's row (raster 12), in either order and again.
  for (bool versioned_first : {false, true}) {
    s = update_stream(u"ID = 2");
    std::u16string other = u"ID";
    for (int step = 0; step < 3; step++) {
      bool as_versioned = (step % 2 == 0) == versioned_first;
      raster_id = -1;
      EXPECT_EQ(as_versioned ? DB_stream_query_raster_id(s, &versioned, &select, nullptr, nullptr,
                                                         0, &raster_id, &count, &bands)
                             : DB_stream_query_raster_id(s, nullptr, nullptr, other.c_str(),
                                                         nullptr, 0, &raster_id, &count, &bands),
                0)
          << versioned_first << " step " << step << " " << xerr(s);
      EXPECT_EQ(raster_id, as_versioned ? 12 : 11) << versioned_first << " step " << step;
    }
  }
}

// Closing a stream releases its raster statements and state and forgets
// its raster column.
TEST_F(RasterStream, CloseReleasesTheRasterState) {
  DB_StreamRecord *s = raster_stream(1, 100000);
  ASSERT_EQ(write_tile(s, 7, 0, 0, 0, "tile", 16), 0) << xerr(s);
  ASSERT_NE(s->raster_state, nullptr);
  EXPECT_EQ(s->rastercolumn_id, 1);
  DB_stream_close(s, 0, 0);
  EXPECT_EQ(s->raster_state, nullptr);
  EXPECT_EQ(s->rastercolumn_id, 0);
  EXPECT_EQ(s->raster_column_index, -1);
  EXPECT_EQ(s->raster_column[0], 0);
  EXPECT_EQ(s->raster_sda[kSdaTileInsert].nbind_cols, 0);
}

}  // namespace
}  // namespace rastertest

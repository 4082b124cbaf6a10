// Stream execute, fetch and row conversion against the real local server:
// a thousand rows fetched in arrays that a small attribute buffer bounds,
// every host column type converted (NULL reported by the indicator), LONG
// RAW values read in pieces, a second execute that runs the statement
// again without a new prepare, values longer than the host's buffer read
// in segments, and a statement whose cursor the server lost (the
// stand-in's fault hook) prepared again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_server_config.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "query_fixture.h"

namespace querytest {
namespace {

constexpr int kRows = 1000;
constexpr int kLongBytes = 150000;  // three pieces of 60000

std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

std::string S_long_value(int id) {
  std::string v(id == 3 ? kLongBytes : 10 * id, '\0');
  for (size_t k = 0; k < v.size(); k++) v[k] = char((k * 7 + size_t(id)) % 251);
  return v;
}

class QueryFetch : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DB_ConnectionRecord *c = conn();
    ASSERT_EQ(db_cache_init(&c), 0);
    cache_open_ = true;
    static bool made = false;
    if (made) return;
    made = true;
    dbtest::exec(
        conn(),
        u"CREATE TABLE F_ROWS (ID NUMBER(10), SMALL NUMBER(4), NAME VARCHAR2(20), X NUMBER, "
        u"D DATE)");
    dbtest::exec(conn(),
                 u"BEGIN FOR i IN 1..1000 LOOP INSERT INTO F_ROWS VALUES (i, MOD(i, 1000) - 500, "
                 u"CASE WHEN MOD(i, 10) = 0 THEN NULL ELSE 'name-' || i END, i / 4, "
                 u"TO_DATE('2020-01-01', 'YYYY-MM-DD') + i); END LOOP; END;");
    dbtest::exec(
        conn(),
        u"CREATE TABLE F_TYPES (ID NUMBER(10), SMALL NUMBER(4), BIG NUMBER(15), "
        u"HUGE NUMBER(19), F NUMBER(6,2), X NUMBER, NAME VARCHAR2(10), NNAME NVARCHAR2(10), "
        u"D DATE, GUID CHAR(38), NOTE CLOB, NNOTE NCLOB, DOC BLOB, RAW LONG RAW)");
    dbtest::exec(
        conn(),
        u"INSERT INTO F_TYPES VALUES (1, -12345 / 5, 123456789012345, 9223372036854775808, "
        u"1234.25, 0.125, 'abcdefghij', 'žluťoučký', "
        u"TO_DATE('2021-03-04 05:06:07', 'YYYY-MM-DD HH24:MI:SS'), "
        u"'{01234567-89AB-CDEF-0123-456789ABCDEF}', 'note', 'ž', HEXTORAW('0102'), "
        u"HEXTORAW('00010203'))");
    dbtest::exec(conn(), u"INSERT INTO F_TYPES (ID) VALUES (2)");
    dbtest::exec(conn(), u"INSERT INTO F_TYPES (ID) VALUES (3)");
  }
  void TearDown() override {
    conn()->server_config = nullptr;
    QueryTest::TearDown();
    stream_ = nullptr;
    if (cache_open_) db_cache_free(conn());
  }

  // Prepares sql on s afresh and describes it into the stream's columns.
  void prepare(DB_StreamRecord *s, const std::u16string &sql) {
    ASSERT_EQ(DB_stream_prepare_sql(s, sql.c_str(), 1), 0);
    ASSERT_EQ(db_describe_select(conn(), s, &s->main_sda, &s->column_count, &s->column_defs,
                                 &s->define_sizes, &s->define_types),
              0);
  }

  bool cache_open_ = false;
};

// The F_ROWS row of an id as the host should receive it.
void S_expect_row(const HostRow &r, int id) {
  SCOPED_TRACE("id " + std::to_string(id));
  EXPECT_EQ(r.get<int32_t>(0), id);
  EXPECT_EQ(r.get<int16_t>(1), int16_t(id % 1000 - 500));
  if (id % 10 == 0) {
    EXPECT_EQ(r.indicators[2], 1);
  } else {
    EXPECT_EQ(r.indicators[2], 2);
    EXPECT_EQ(r.text(2), u16("name-" + std::to_string(id)));
  }
  EXPECT_EQ(r.get<double>(3), id / 4.0);
  struct tm born = r.get<struct tm>(4);
  struct tm want {};
  want.tm_year = 120;
  want.tm_mday = 1 + id;
  want.tm_isdst = -1;
  timegm(&want);
  EXPECT_EQ(born.tm_year, want.tm_year);
  EXPECT_EQ(born.tm_mon, want.tm_mon);
  EXPECT_EQ(born.tm_mday, want.tm_mday);
}

// Fetches to the end; the ids of the rows, each row checked.
std::vector<int> S_fetch_all(DB_StreamRecord *s, HostRow &r, int *last) {
  std::vector<int> ids;
  int rc = 0;
  while ((rc = DB_stream_fetch_row(s, 0, r.values.data(), r.indicators.data(), nullptr, nullptr)) ==
         0) {
    ids.push_back(r.get<int32_t>(0));
    S_expect_row(r, ids.back());
  }
  *last = rc;
  return ids;
}

std::vector<int> S_range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; i++) v.push_back(i);
  return v;
}

TEST_F(QueryFetch, AThousandRowsComeInArraysTheAttributeBufferBounds) {
  // Array size 250, an attribute buffer of 3000 bytes.
  FetchStream s(conn(), 250, 3000);
  prepare(s.get(), u"SELECT ID, SMALL, NAME, X, D FROM F_ROWS ORDER BY ID");
  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
  // int 8 + int16 8 + 21 UTF-16 characters 48 + double 8 + date 8 = 80.
  EXPECT_EQ(s->attribute_rows, 3000 / 80);
  HostRow r(s.get());
  int last = 0;
  EXPECT_EQ(S_fetch_all(s.get(), r, &last), S_range(1, kRows));
  EXPECT_EQ(last, SE_FINISHED);
  // The end stays the end.
  EXPECT_EQ(DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
            SE_FINISHED);
}

// A row larger than the attribute buffer is refused on a connection to a
// repository; elsewhere it comes one row a fetch.
TEST_F(QueryFetch, ArraySizeAndBufferDecideTheRowsOfOneFetch) {
  const struct {
    const char *name;
    int32_t array_size, attr_bytes, repository, rows, status;
  } cases[] = {
      {"array_size_bounds", 250, 100000, 1, 250, 0},
      {"buffer_bounds", 250, 800, 1, 10, 0},
      {"one_row_fits", 250, 80, 1, 1, 0},
      {"row_larger_than_buffer", 250, 79, 1, 0, SE_ROW_TOO_LARGE},
      {"row_larger_than_buffer_without_repository", 250, 79, 0, 1, 0},
  };
  const int32_t repository = conn()->repository_present;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    conn()->repository_present = k.repository;
    FetchStream s(conn(), k.array_size, k.attr_bytes);
    prepare(s.get(), u"SELECT ID, SMALL, NAME, X, D FROM F_ROWS WHERE ID <= 30 ORDER BY ID");
    ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), k.status);
    if (k.status != 0) continue;
    EXPECT_EQ(s->attribute_rows, k.rows);
    HostRow r(s.get());
    int last = 0;
    EXPECT_EQ(S_fetch_all(s.get(), r, &last), S_range(1, 30));
    EXPECT_EQ(last, SE_FINISHED);
  }
  conn()->repository_present = repository;
}

TEST_F(QueryFetch, EveryHostTypeIsConvertedAndNullIsTheIndicator) {
  DB_ServerConfigRecord config{};
  config.INT64TYPES = 1;  // NUMBER(15) columns are 64-bit integers
  conn()->server_config = &config;
  FetchStream s(conn(), 100, 50000);
  prepare(s.get(),
          u"SELECT ID, SMALL, BIG, HUGE, F, X, NAME, NNAME, D, GUID, NOTE, NNOTE, DOC, RAW "
          u"FROM F_TYPES ORDER BY ID");
  // As registered columns are described: HUGE a 64-bit integer (its
  // value, 2^63, does not fit and is delivered as 0), GUID a UUID.
  s->column_defs[3].qel_type = DB_COLTYPE_INT64;
  s->column_defs[9].qel_type = DB_COLTYPE_UUID;
  const int32_t kTypes[] = {DB_COLTYPE_INT32,  DB_COLTYPE_INT16,   DB_COLTYPE_INT64,
                            DB_COLTYPE_INT64,  DB_COLTYPE_FLOAT32, DB_COLTYPE_FLOAT64,
                            DB_COLTYPE_STRING, DB_COLTYPE_NSTRING, DB_COLTYPE_DATE,
                            DB_COLTYPE_UUID,   DB_COLTYPE_CLOB,    DB_COLTYPE_NCLOB,
                            DB_COLTYPE_BLOB,   DB_COLTYPE_BLOB};
  for (int i = 0; i < 14; i++) EXPECT_EQ(s->column_defs[i].qel_type, kTypes[i]) << i;
  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(s->attribute_rows, 1);  // a LONG RAW column: one row a fetch
  HostRow r(s.get());
  ASSERT_EQ(DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
            0);
  for (int i = 0; i < 14; i++) EXPECT_EQ(r.indicators[size_t(i)], 2) << i;
  EXPECT_EQ(r.get<int32_t>(0), 1);
  EXPECT_EQ(r.get<int16_t>(1), -2469);
  EXPECT_EQ(r.get<int64_t>(2), 123456789012345LL);
  EXPECT_EQ(r.get<int64_t>(3), 0);
  EXPECT_EQ(r.get<float>(4), 1234.25f);
  EXPECT_EQ(r.get<double>(5), 0.125);
  EXPECT_EQ(r.text(6), u"abcdefghij");
  EXPECT_EQ(r.text(7), u"žluťoučký");
  struct tm d = r.get<struct tm>(8);
  EXPECT_EQ((d.tm_year + 1900) * 10000 + (d.tm_mon + 1) * 100 + d.tm_mday, 20210304);
  EXPECT_EQ(d.tm_hour * 10000 + d.tm_min * 100 + d.tm_sec, 50607);
  EXPECT_EQ(r.text(9), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(r.blobs[10].length, -1);  // LOBs are read by segments
  EXPECT_EQ(r.blobs[11].length, -1);
  EXPECT_EQ(r.blobs[12].length, -1);
  EXPECT_EQ(r.bytes(13), std::string("\x00\x01\x02\x03", 4));

  // Row 2: every column but the id NULL; the host values stay as they were.
  HostRow nulls(s.get());
  ASSERT_EQ(DB_stream_fetch_row(s.get(), 0, nulls.values.data(), nulls.indicators.data(), nullptr,
                                nullptr),
            0);
  EXPECT_EQ(nulls.indicators[0], 2);
  for (int i = 1; i < 14; i++) {
    EXPECT_EQ(nulls.indicators[size_t(i)], 1) << i;
    if (i < 10) {
      EXPECT_EQ(static_cast<unsigned char *>(nulls.values[size_t(i)])[0], 0x5a) << i;
    }
  }
}

TEST_F(QueryFetch, LongRawValuesArriveWholeInPieces) {
  dbtest::exec(conn(), u"CREATE TABLE F_LONGS (ID NUMBER(10), RAW LONG RAW)");
  FetchStream s(conn(), 50, 1000);
  {
    // Values bound through the statement layer: 10, 20 and 150000 bytes.
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.nbind_cols = 2;
    ASSERT_EQ(db_sda_prepare_stmt(&sda, u"INSERT INTO F_LONGS VALUES (:id, :raw)"), 0);
    for (int id = 1; id <= 3; id++) {
      std::string v = S_long_value(id);
      ASSERT_EQ(db_sda_bind_by_name(&sda, ":id", &id, sizeof id, SQLT_INT, nullptr, nullptr), 0);
      ASSERT_EQ(
          db_sda_bind_by_name(&sda, ":raw", v.data(), sb4(v.size()), SQLT_LBI, nullptr, nullptr),
          0);
      ASSERT_EQ(db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN), 0);
    }
    db_sda_free(&sda);
  }
  prepare(s.get(), u"SELECT RAW, ID FROM F_LONGS ORDER BY ID");
  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
  HostRow r(s.get());
  for (int id = 1; id <= 3; id++) {
    SCOPED_TRACE(id);
    ASSERT_EQ(
        DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, nullptr), 0);
    EXPECT_EQ(r.get<int32_t>(1), id);
    std::string want = S_long_value(id);
    // Inline at most one piece; the whole value is in the stream's buffer.
    EXPECT_EQ(r.bytes(0), want.substr(0, 60000));
    EXPECT_EQ(s->fetch.long_received[0], int32_t(want.size()));
    EXPECT_EQ(std::string(s->long_buffers[0], want.size()), want);
    if (id == 3) {
      EXPECT_GE(s->long_buffer_sizes[0], 3 * 60000);
    }
  }
  EXPECT_EQ(DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
            SE_FINISHED);
}

TEST_F(QueryFetch, ASecondExecuteRunsTheStatementAgainWithoutANewPrepare) {
  FetchStream s(conn(), 250, 2000);
  int32_t limit = 600;
  int16_t limit_null = 0;
  DB_ParameterType type{DB_COLTYPE_INT32, 0};
  DB_ParameterValue value{&limit, nullptr, &limit_null, nullptr};
  DB_stream_set_parameter_info(s.get(), 1, &type, &value);
  prepare(s.get(), u"SELECT ID, SMALL, NAME, X, D FROM F_ROWS WHERE ID > ? ORDER BY ID");
  OCIStmt *prepared = s->main_sda.stmthp;
  HostRow r(s.get());
  int last = 0;

  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
  const int32_t rows_per_fetch = s->attribute_rows;
  const std::vector<int32_t> sizes(s->define_sizes, s->define_sizes + s->column_count);
  EXPECT_EQ(S_fetch_all(s.get(), r, &last), S_range(601, kRows));
  EXPECT_EQ(last, SE_FINISHED);

  // Again, the same rows, through the same layout.
  for (int again = 0; again < 3; again++) {
    ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(S_fetch_all(s.get(), r, &last), S_range(601, kRows));
    EXPECT_EQ(s->attribute_rows, rows_per_fetch);
    EXPECT_EQ(std::vector<int32_t>(s->define_sizes, s->define_sizes + s->column_count), sizes);
  }

  // Reset half-way: the next fetch starts from the first row, and the
  // parameter is bound again with its new value.
  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
  for (int i = 0; i < 30; i++)
    ASSERT_EQ(
        DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, nullptr), 0);
  limit = 990;
  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(S_fetch_all(s.get(), r, &last), S_range(991, kRows));
  EXPECT_EQ(s->main_sda.stmthp, prepared);
}

TEST_F(QueryFetch, StatementsOutsideTheFetchPath) {
  FetchStream s(conn(), 10, 1000);
  HostRow none(s.get());
  // Fetch before any execute.
  EXPECT_EQ(
      DB_stream_fetch_row(s.get(), 0, none.values.data(), none.indicators.data(), nullptr, nullptr),
      SE_NO_SCAN_OPEN);
  // A statement without select list runs inside execute.
  dbtest::exec(conn(), u"CREATE TABLE F_EDIT (ID NUMBER(10), N NUMBER(10))");
  dbtest::exec(conn(), u"INSERT INTO F_EDIT VALUES (1, 0)");
  ASSERT_EQ(DB_stream_prepare_sql(s.get(), u"UPDATE F_EDIT SET N = N + 1", 1), 0);
  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT N FROM F_EDIT"), 1);
  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);  // and again
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT N FROM F_EDIT"), 2);
  // A query prepared again on an executed stream is laid out afresh.
  prepare(s.get(), u"SELECT ID, SMALL, NAME, X, D FROM F_ROWS WHERE ID <= 3 ORDER BY ID");
  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
  HostRow r(s.get());
  int last = 0;
  EXPECT_EQ(S_fetch_all(s.get(), r, &last), S_range(1, 3));
  EXPECT_EQ(last, SE_FINISHED);
  // An auto-log descriptor is looked up before anything runs: on a
  // connection without log files the lookup's status comes back.
  FetchStream logged(conn(), 10, 1000);
  prepare(logged.get(), u"SELECT ID FROM F_EDIT");
  EXPECT_EQ(DB_stream_execute_query(logged.get(), 5, 0, nullptr, nullptr), SE_LOGS_NOT_ENABLED);
  EXPECT_EQ(logged->autolog_on, 0);
}

TEST_F(QueryFetch, TheRowIdIsTheRegisteredRowIdColumnOfTheRow) {
  dbtest::exec(conn(), u"CREATE TABLE F_IDS (OBJECTID NUMBER(10), NAME VARCHAR2(5))");
  dbtest::exec(conn(), u"INSERT INTO F_IDS VALUES (7, 'a')");
  dbtest::exec(conn(), u"INSERT INTO F_IDS VALUES (NULL, 'b')");
  FetchStream s(conn(), 10, 1000);
  prepare(s.get(), u"SELECT NAME, OBJECTID FROM F_IDS ORDER BY NAME");
  DB_DescribeListRecord entry{};
  entry.rowid_position = 1;  // as the describe cache records a registered row-id column
  entry.shape_position = -1;
  s->describe_entry = &entry;
  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
  HostRow r(s.get());
  const int32_t kIds[] = {7, -1};  // a NULL row id is none
  for (int32_t want : kIds) {
    int32_t row_id = 0;
    ASSERT_EQ(
        DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, &row_id), 0);
    EXPECT_EQ(row_id, want);
  }
  int32_t row_id = 0;
  EXPECT_EQ(DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, &row_id),
            SE_FINISHED);
  EXPECT_EQ(row_id, -1);
  s->describe_entry = nullptr;
}

TEST_F(QueryFetch, AFailedFetchReleasesTheStatement) {
  // long_column: a LONG column as its define type says (type 8), which
  // the row conversion refuses.
  const struct {
    const char *name;
    const char16_t *sql;
    int32_t long_position;
    int status;
  } cases[] = {
      {"server_error_while_fetching", u"SELECT TO_NUMBER(NAME) FROM F_ROWS WHERE ID = 3", -1,
       SE_DB_IO_ERROR},
      {"long_column", u"SELECT ID, NAME FROM F_ROWS WHERE ID = 3", 1, SE_UNSUPPORTED_COLUMN_TYPE},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    FetchStream s(conn(), 10, 1000);
    prepare(s.get(), k.sql);
    if (k.long_position >= 0) s->define_types[k.long_position] = SQLT_LNG;
    ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
    HostRow r(s.get());
    EXPECT_EQ(
        DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
        k.status);
    EXPECT_EQ(s->main_sda.stmthp, nullptr);  // prepared again before the next use
  }
}

// A column the client refuses to define ends the execute with -51, the
// Oracle error in the stream and the define logged, and the statement goes
// with its layout: a fetch after it answers a failure instead of running
// the statement with columns no define reads (rows of zeros).
TEST_F(QueryFetch, AFailedDefineReleasesTheStatement) {
  FetchStream s(conn(), 10, 1000);
  prepare(s.get(), u"SELECT ID, NAME FROM F_ROWS WHERE ID <= 3 ORDER BY ID");
  ASSERT_EQ(QELOCIDefineFault(s->main_sda.stmthp, DB_ORA_INCONSISTENT_DATATYPES), OCI_SUCCESS);
  dbtest::LogCapture log;
  EXPECT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), SE_DB_IO_ERROR);
  EXPECT_EQ(s->extended_error.dbms_error, DB_ORA_INCONSISTENT_DATATYPES);
  EXPECT_TRUE(log.contains("db_init_attr_array OCI Define Error ("));
  EXPECT_EQ(s->main_sda.stmthp, nullptr);
  HostRow r(s.get());
  EXPECT_NE(DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
            0)
      << "a row handed out: id " << r.get<int32_t>(0);
}

// Values longer than the host's buffer are read in segments: a BLOB of
// two and a half buffers in three pieces, a CLOB at half a buffer of
// characters a piece, the rest of a LONG RAW value after its inline piece;
// a read abandoned half-way repeats its last piece; and every buffer size
// from one byte reads each value whole.
TEST_F(QueryFetch, LongValuesAreReadInSegmentsOfTheHostsBuffer) {
  dbtest::exec(conn(), u"CREATE TABLE F_SEGS (ID NUMBER(10), DOC BLOB, NOTE CLOB, RAW LONG RAW)");
  const std::string doc = S_long_value(3), raw = S_long_value(5) + S_long_value(3);
  std::u16string note(70000, u'n');
  for (size_t k = 0; k < note.size(); k += 7) note[k] = u'\u017e';
  {
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.nbind_cols = 3;
    ASSERT_EQ(db_sda_prepare_stmt(&sda, u"INSERT INTO F_SEGS VALUES (1, :doc, :note, :raw)"), 0);
    ASSERT_EQ(db_sda_bind_by_name(&sda, ":doc", const_cast<char *>(doc.data()), sb4(doc.size()),
                                  SQLT_LBI, nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_by_name(&sda, ":note", note.data(), sb4(note.size() * 2), SQLT_CHR,
                                  nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_by_name(&sda, ":raw", const_cast<char *>(raw.data()), sb4(raw.size()),
                                  SQLT_LBI, nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN), 0) << dbtest::utf8(conn()->xerr.message);
    db_sda_free(&sda);
  }
  FetchStream s(conn(), 10, 1000);
  prepare(s.get(), u"SELECT ID, DOC, NOTE, RAW FROM F_SEGS");
  ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
  HostRow r(s.get());
  ASSERT_EQ(DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
            0);
  EXPECT_EQ(r.blobs[1].length, -1) << "a BLOB is read by segments";
  EXPECT_EQ(r.blobs[3].length, 60000) << "a LONG RAW value's first piece comes inline";
  const std::string note_bytes(reinterpret_cast<const char *>(note.data()), note.size() * 2);
  const struct {
    const char *name;
    int16_t column;
    std::vector<int32_t> pieces;  // lengths until the read completes
    std::string value;            // what the pieces add up to
  } cases[] = {
      {"BLOB", 1, {60000, 60000, 30000}, doc},
      {"CLOB: 30000 characters a piece", 2, {60000, 60000, 20000}, note_bytes},
      {"LONG RAW after its inline piece", 3, {60000, 30050, 0}, raw.substr(60000)},
  };
  std::vector<char> buffer(60000);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    std::vector<int32_t> pieces;
    for (size_t k = 0; k < c.pieces.size(); k++) {
      int32_t n = -7;
      ASSERT_EQ(DB_stream_get_blob_segment(s.get(), c.column, 60000, &n, buffer.data()), 0)
          << dbtest::utf8(conn()->xerr.message);
      pieces.push_back(n);
      got.append(buffer.data(), size_t(std::max(n, 0)));
    }
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_TRUE(got == c.value) << "the pieces are the value";
  }
  // The BLOB once more: a new read from its start; abandoned after one
  // piece, the next read repeats that piece, then goes on.
  int32_t n = 0;
  ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, 60000, &n, buffer.data()), 0);
  ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, 60000, &n, buffer.data()), 0);
  EXPECT_EQ(std::string(buffer.data(), 60000), doc.substr(60000, 60000));
  int32_t abandoned = 0;
  EXPECT_EQ(DB_stream_reset_previous_blob(s.get(), 1, nullptr, &abandoned), 0);
  EXPECT_EQ(abandoned, -1);
  ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, 60000, &n, buffer.data()), 0);
  EXPECT_EQ(std::string(buffer.data(), size_t(n)), doc.substr(60000, 60000))
      << "the last piece again";
  ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, 60000, &n, buffer.data()), 0);
  EXPECT_EQ(n, 30000);
  // Read again from the start after a reset.
  ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, 60000, &n, buffer.data()), 0);
  EXPECT_EQ(DB_stream_reset_reset_blob(s.get(), 1), 0);
  ASSERT_EQ(DB_stream_get_blob_segment(s.get(), 1, 60000, &n, buffer.data()), 0);
  EXPECT_EQ(std::string(buffer.data(), size_t(n)), doc.substr(0, 60000));
  EXPECT_EQ(DB_stream_get_blob_segment(s.get(), 9, 60000, &n, buffer.data()),
            SE_INVALID_PARAM_VALUE)
      << "a column outside the row";

  // Every buffer size reads each value whole and in order: every piece but
  // the last fills the buffer (an odd one ends or starts inside a CLOB's
  // character), the last comes short (0 bytes after a full one), and a
  // LOB's next call starts it again. Sizes: 1, odd and even, each value's
  // own length (BLOB 150000, CLOB 140000 bytes, LONG RAW 90050 after its
  // inline piece), and past them.
  const struct {
    const char *name;
    int16_t column;
    std::string value;
  } columns[] = {{"BLOB", 1, doc}, {"CLOB", 2, note_bytes}, {"LONG RAW", 3, raw.substr(60000)}};
  for (int32_t size : {1, 2, 7, 59999, 60000, 60001, 90050, 140000, 150000, 150001, 300000}) {
    FetchStream again(conn(), 10, 1000);
    prepare(again.get(), u"SELECT ID, DOC, NOTE, RAW FROM F_SEGS");
    ASSERT_EQ(DB_stream_execute_query(again.get(), 0, 0, nullptr, nullptr), 0);
    HostRow row(again.get());
    ASSERT_EQ(DB_stream_fetch_row(again.get(), 0, row.values.data(), row.indicators.data(), nullptr,
                                  nullptr),
              0);
    std::vector<char> piece(static_cast<size_t>(size));
    for (const auto &c : columns) {
      SCOPED_TRACE(std::string(c.name) + " through a buffer of " + std::to_string(size));
      std::string got;
      int32_t calls = 0;
      for (int32_t n = size; n == size; calls++) {
        ASSERT_LE(calls, int32_t(c.value.size()) + 1) << "the read ends";
        n = 0;  // a negative length would ask a BLOB statement to run again
        ASSERT_EQ(DB_stream_get_blob_segment(again.get(), c.column, size, &n, piece.data()), 0)
            << dbtest::utf8(conn()->xerr.message);
        ASSERT_TRUE(n >= 0 && n <= size) << n;
        got.append(piece.data(), size_t(n));
      }
      EXPECT_TRUE(got == c.value) << "got " << got.size() << " bytes in " << calls << " pieces";
      if (c.column == 3) continue;
      int32_t n = 0;
      ASSERT_EQ(DB_stream_get_blob_segment(again.get(), c.column, size, &n, piece.data()), 0);
      EXPECT_TRUE(std::string(piece.data(), size_t(n)) == c.value.substr(0, size_t(size)))
          << "a new read from the start";
    }
  }
}

// The server answers a cursor it lost with ORA-3106, 3120 or 24852 (the
// stand-in's fault hook breaks the prepared handle): before the first row
// the stream prepares its text again and fetches every row; after rows
// were handed out the failure stands rather than rows coming twice.
TEST_F(QueryFetch, AStatementTheServerLostIsPreparedAgainBeforeTheFirstRow) {
  const struct {
    const char *name;
    sb4 oracle_error;
    int rows_before;  // rows fetched before the server loses the cursor
    int status;       // of the fetch that meets the loss
  } cases[] = {
      {"ORA-3106 at the execute", DB_ORA_PROTOCOL_FAILURE, 0, 0},
      {"ORA-3120 at the execute", DB_ORA_CONVERSION_OVERFLOW, 0, 0},
      {"ORA-24852 at the execute", DB_ORA_EXECUTION_PROTOCOL, 0, 0},
      {"ORA-3106 after a first array", DB_ORA_PROTOCOL_FAILURE, 100, SE_DB_IO_ERROR},
      {"another error is no loss", 1013, 0, SE_DB_IO_ERROR},
      // A session the server lost is the host's lost connection.
      {"ORA-3113 after a first array", DB_ORA_END_OF_CHANNEL, 100, SE_CONNECTION_LOST},
      {"ORA-3114 after a first array", DB_ORA_NOT_CONNECTED, 100, SE_CONNECTION_LOST},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FetchStream s(conn(), 100, 100000);
    prepare(s.get(), u"SELECT ID, SMALL, NAME, X, D FROM F_ROWS WHERE ID <= 300 ORDER BY ID");
    ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
    HostRow r(s.get());
    for (int i = 0; i < c.rows_before; i++)
      ASSERT_EQ(
          DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
          0);
    OCIStmt *lost = s->main_sda.stmthp;
    ASSERT_EQ(QELOCIStmtBreak(lost, c.oracle_error), OCI_SUCCESS);
    if (c.status != 0) {
      EXPECT_EQ(
          DB_stream_fetch_row(s.get(), 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
          c.status);
      EXPECT_EQ(s->extended_error.dbms_error, c.oracle_error);
      continue;
    }
    int last = 0;
    EXPECT_EQ(S_fetch_all(s.get(), r, &last), S_range(1, 300));
    EXPECT_EQ(last, SE_FINISHED);
    EXPECT_NE(s->main_sda.stmthp, lost) << "a new statement";
    // The new statement serves the next execute too.
    ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(S_fetch_all(s.get(), r, &last), S_range(1, 300));
  }
}

}  // namespace
}  // namespace querytest

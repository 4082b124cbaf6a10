// Parameter markers and typed parameters: " ?" markers become " :i<n>" and
// each host type binds so that the server selects the right rows.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "query_fixture.h"

namespace querytest {
namespace {

TEST(Markers, RewrittenAsARunFromTheStart) {
  struct Case {
    const char16_t *text;
    int count;
    const char16_t *rewritten;  // null: left as it is
  } cases[] = {
      {u"A = ? AND B = ?", 2, u"A = :i1 AND B = :i2"},
      {u"A = '?' AND B = ?", 1, u"A = '?' AND B = :i1"},
      {u"A =? AND B = ?", 0, nullptr},
      // A "?" of a literal, a q-quoted literal or a quoted name is text.
      {u"A = q'[it's ?]' AND B = ?", 1, u"A = q'[it's ?]' AND B = :i1"},
      {u"\"A ?\" = 1 AND B = ?", 1, u"\"A ?\" = 1 AND B = :i1"},
      {u"A = N'x ''?'' y' AND B = ? AND C = ?", 2, u"A = N'x ''?'' y' AND B = :i1 AND C = :i2"},
      {u"?", 0, nullptr},
      {u"A = 1", 0, nullptr},
  };
  auto *stream = static_cast<DB_StreamRecord *>(calloc(1, sizeof(DB_StreamRecord)));
  for (const Case &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.text));
    EXPECT_EQ(db_bind_parameter_check(c.text), c.count);
    SE_WCHAR *out = nullptr;
    ASSERT_EQ(db_stream_check_input_binds(stream, c.text, &out), 0);
    EXPECT_EQ(stream->query.markers_scanned, 1);
    EXPECT_EQ(stream->query.marker_count, c.count);
    if (c.rewritten) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(dbtest::utf8(out), dbtest::utf8(c.rewritten));
    } else {
      EXPECT_EQ(out, nullptr);
    }
    free(out);
  }
  free(stream);
}

// One parameter of each bindable type selects the one row holding its value;
// a NULL parameter matches nothing; a raster parameter cannot be bound.
TEST_F(QueryTest, TypedParametersSelectTheirRows) {
  int16_t i16 = 3;
  int32_t i32 = 4;
  double f64 = 5.5;
  std::u16string name = u"n6";
  alignas(8) unsigned char big[24] = {};
  int64_t big_value = 5000000007LL;
  memcpy(big, &big_value, sizeof big_value);
  struct tm date_value {};
  date_value.tm_year = 120;
  date_value.tm_mon = 0;
  date_value.tm_mday = 8;
  alignas(8) unsigned char date[sizeof(struct tm)];
  memcpy(date, &date_value, sizeof date_value);
  float f32 = 7.5f;
  std::u16string national = u"n8", uuid = u"{12345678-1234-1234-1234-123456789ABC}";
  const unsigned char bytes[] = {0x0a, 0x0b, 0x0c};
  struct {
    int32_t length;
    const unsigned char *data;  // 8 bytes from the start
  } blob{3, bytes};
  int16_t null_ind = 1, value_ind = 0;
  struct Case {
    const char *name;
    const char16_t *where;
    int32_t type;
    void *value;
    int16_t *indicator;
    int rows;
  } cases[] = {
      {"int16", u"ID = ?", DB_COLTYPE_INT16, &i16, &value_ind, 1},
      {"int32", u"ID = ?", DB_COLTYPE_INT32, &i32, &value_ind, 1},
      {"double", u"R = ?", DB_COLTYPE_FLOAT64, &f64, &value_ind, 1},
      {"string", u"NAME = ?", DB_COLTYPE_STRING, name.data(), &value_ind, 1},
      {"int64", u"BIG = ?", DB_COLTYPE_INT64, big, &value_ind, 1},
      {"date", u"D = ?", DB_COLTYPE_DATE, date, &value_ind, 1},
      {"float", u"R = ?", DB_COLTYPE_FLOAT32, &f32, &value_ind, 1},
      {"national string", u"NAME = ?", DB_COLTYPE_NSTRING, national.data(), &value_ind, 1},
      {"UUID", u"ID = 9 AND '{12345678-1234-1234-1234-123456789ABC}' = ?", DB_COLTYPE_UUID,
       uuid.data(), &value_ind, 1},
      {"BLOB", u"ID = 9 AND HEXTORAW('0A0B0C') = ?", DB_COLTYPE_BLOB, &blob, &value_ind, 1},
      {"NULL string", u"NAME = ?", DB_COLTYPE_STRING, name.data(), &null_ind, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_ParameterType type{c.type, 0};
    DB_ParameterValue value{c.value, nullptr, c.indicator, nullptr};
    DB_stream_set_parameter_info(stream_, 1, &type, &value);
    Description d{.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = c.where};
    std::u16string sql;
    ASSERT_EQ(build(d, &sql), 0);
    EXPECT_NE(sql.find(u" :i1"), std::u16string::npos) << dbtest::utf8(sql);
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
    EXPECT_EQ(rows, c.rows);
  }
  DB_ParameterType raster{DB_COLTYPE_RASTER, 0};
  DB_ParameterValue value{&i32, nullptr, &value_ind, nullptr};
  DB_stream_set_parameter_info(stream_, 1, &raster, &value);
  int rows = -1;
  EXPECT_EQ(run(u"SELECT ID FROM Q_ROWS WHERE ID = :i1", &rows), SE_INVALID_STORAGE_TYPE);
  DB_stream_set_parameter_info(stream_, 0, nullptr, nullptr);
}

// A stream executed again with the same parameters selects the same rows:
// the values the host declared stay as the host wrote them (the 64-bit
// integer and the date are converted for the server, not in place).
TEST_F(QueryTest, ASecondExecuteBindsTheSameValues) {
  alignas(8) unsigned char big[24] = {};
  const int64_t big_value = 5000000007LL;
  memcpy(big, &big_value, sizeof big_value);
  struct tm date_value {};
  date_value.tm_year = 120;
  date_value.tm_mon = 0;
  date_value.tm_mday = 8;
  alignas(8) unsigned char date[sizeof(struct tm)];
  memcpy(date, &date_value, sizeof date_value);
  int16_t value_ind = 0;
  struct Case {
    const char *name;
    const char16_t *where;
    int32_t type;
    unsigned char *value;
    size_t size;
  } cases[] = {
      {"int64", u"BIG = ?", DB_COLTYPE_INT64, big, sizeof big},
      {"date", u"D = ?", DB_COLTYPE_DATE, date, sizeof date},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> before(c.value, c.value + c.size);
    DB_ParameterType type{c.type, 0};
    DB_ParameterValue value{c.value, nullptr, &value_ind, nullptr};
    DB_stream_set_parameter_info(stream_, 1, &type, &value);
    Description d{.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = c.where};
    std::u16string sql;
    ASSERT_EQ(build(d, &sql), 0);
    for (int pass = 1; pass <= 2; pass++) {
      int rows = -1;
      EXPECT_EQ(run(sql, &rows), 0) << "pass " << pass;
      EXPECT_EQ(rows, 1) << "pass " << pass;
    }
    EXPECT_EQ(std::vector<unsigned char>(c.value, c.value + c.size), before);
  }
  DB_stream_set_parameter_info(stream_, 0, nullptr, nullptr);
}

// Two markers bound at once, in their order.
TEST_F(QueryTest, TwoMarkersBindInOrder) {
  int32_t id = 2;
  std::u16string name = u"n2";
  int16_t ind = 0;
  DB_ParameterType types[2] = {{DB_COLTYPE_INT32, 0}, {DB_COLTYPE_STRING, 0}};
  DB_ParameterValue values[2] = {{&id, nullptr, &ind, nullptr},
                                 {name.data(), nullptr, &ind, nullptr}};
  DB_stream_set_parameter_info(stream_, 2, types, values);
  EXPECT_EQ(types[0].size, 4);
  Description d{.columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = u"ID = ? AND NAME = ?"};
  std::u16string sql;
  ASSERT_EQ(build(d, &sql), 0);
  EXPECT_EQ(dbtest::utf8(sql),
            "SELECT  ID  FROM  ACCESS_U.Q_ROWS  where (ID = :i1 AND NAME = :i2)");
  int rows = -1;
  EXPECT_EQ(run(sql, &rows), 0);
  EXPECT_EQ(rows, 1);
  DB_stream_set_parameter_info(stream_, 0, nullptr, nullptr);
}

// The stream's one parameter: a 32-bit integer, declared while it lives.
struct IdParameter {
  int32_t id;
  int16_t ind = 0;
  DB_ParameterType types[1] = {{DB_COLTYPE_INT32, 0}};
  DB_ParameterValue values[1] = {{&id, nullptr, &ind, nullptr}};
  DB_StreamRecord *stream;
  IdParameter(DB_StreamRecord *s, int32_t value) : id(value), stream(s) {
    DB_stream_set_parameter_info(stream, 1, types, values);
  }
  ~IdParameter() { DB_stream_set_parameter_info(stream, 0, nullptr, nullptr); }
};

// Host SQL prepared on a stream that prepared other host SQL before: each
// text's " ?" markers are rewritten for it, not taken as rewritten because
// an earlier text's were.
TEST_F(QueryTest, EachHostTextPreparedHasItsOwnMarkersRewritten) {
  IdParameter parameter(stream_, 2);
  for (const char16_t *sql :
       {u"SELECT ID FROM Q_ROWS WHERE ID = ?", u"SELECT NAME FROM Q_ROWS WHERE ID = ?",
        u"SELECT NAME FROM Q_ROWS WHERE ID = ?"}) {
    SCOPED_TRACE(dbtest::utf8(sql));
    int rows = -1;
    EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(stream_->extended_error.message);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(stream_->query.marker_count, 1);
  }
}

// A "?" inside a literal is text, wherever the literal's quoting would
// look closed to a plain scan: the one marker binds its value and the
// literal compares as written.
TEST_F(QueryTest, AMarkerSpeltInALiteralIsText) {
  IdParameter parameter(stream_, 2);
  Description d{
      .columns = {u"ID"}, .tables = {u"Q_ROWS"}, .where = u"NAME <> q'[it's ?]' AND ID = ?"};
  std::u16string sql;
  ASSERT_EQ(build(d, &sql), 0);
  EXPECT_EQ(dbtest::utf8(sql),
            "SELECT  ID  FROM  ACCESS_U.Q_ROWS  where (NAME <> q'[it's ?]' AND ID = :i1)");
  int rows = -1;
  EXPECT_EQ(run(sql, &rows), 0) << dbtest::utf8(sql);
  EXPECT_EQ(rows, 1);
}

}  // namespace
}  // namespace querytest

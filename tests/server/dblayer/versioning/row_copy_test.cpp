// One row of an array fetch copied into bind buffers: each define type
// from its place in the arrays, a null value leaving the buffer alone, the
// union ROWID text, and a define type that cannot be copied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "db_access.h"
#include "db_column.h"
#include "db_versioning.h"
#include "hostile_text.h"
#include "mv_fixture.h"
#include "oci.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

TEST(RowCopy, EachDefineTypeFromItsPlaceInTheArrays) {
  // Two fetched rows of: a 16-bit integer, a 64-bit float defined as a
  // float, a string of 4 characters, a DATE, and a ROWID text.
  int16_t ints[2] = {7, 8};
  double floats[2] = {1.5, 2.5};
  SE_WCHAR strings[2][4] = {{u'a', u'b', 0, 0}, {u'c', u'd', u'e', 0}};
  unsigned char dates[2][7] = {{1, 2, 3, 4, 5, 6, 7}, {9, 9, 9, 9, 9, 9, 9}};
  SE_WCHAR rowids[2][19] = {{u'A', u'A', 0}, {u'B', u'B', u'B', 0}};
  void *values[] = {ints, floats, strings, dates, rowids};
  int16_t ind[4][2] = {{0, 0}, {0, -1}, {0, 0}, {0, 0}};
  uint16_t len[4][2] = {{2, 2}, {8, 8}, {4, 6}, {7, 7}};
  const int16_t *indicators[] = {ind[0], ind[1], ind[2], ind[3]};
  const uint16_t *lengths[] = {len[0], len[1], len[2], len[3]};
  SE_COLUMN_DEFW defs[4] = {};
  defs[0].qel_type = DB_COLTYPE_INT16;
  defs[1].qel_type = DB_COLTYPE_FLOAT64;
  defs[2].qel_type = DB_COLTYPE_STRING;
  defs[3].qel_type = DB_COLTYPE_DATE;
  const int32_t sizes[] = {2, 8, 4, 7};
  const int32_t types[] = {SQLT_INT, SQLT_FLT, SQLT_STR, SQLT_DAT};
  int16_t int_out = 0;
  double float_out = -1;
  SE_WCHAR string_out[5];
  unsigned char date_out[7] = {};
  void *dest[] = {&int_out, &float_out, string_out, date_out};
  int16_t dest_ind[4] = {};
  uint16_t dest_len[4] = {};
  SE_WCHAR union_out[19] = {};
  std::memset(string_out, 0x55, sizeof string_out);

  ASSERT_EQ(db_copy_fetched_data(values, indicators, lengths, dest, dest_ind, dest_len, 4, 1, sizes,
                                 types, defs, 4, union_out),
            0);
  EXPECT_EQ(int_out, 8);
  EXPECT_EQ(float_out, -1);  // null: untouched
  EXPECT_EQ(dest_ind[1], -1);
  EXPECT_EQ(dest_len[1], 8);
  EXPECT_EQ(dest_len[2], 8);  // three characters and the terminator
  EXPECT_EQ(std::u16string(string_out), u"cde");
  EXPECT_EQ(date_out[0], 9);
  EXPECT_EQ(std::u16string(union_out), u"BBB");

  const int32_t named[] = {SQLT_INT, SQLT_FLT, SQLT_STR, SQLT_NTY};
  date_out[0] = 0;
  ASSERT_EQ(db_copy_fetched_data(values, indicators, lengths, dest, dest_ind, dest_len, 4, 0, sizes,
                                 named, defs, 0, nullptr),
            0);
  EXPECT_EQ(date_out[0], 0);  // a named type copies nothing
  EXPECT_EQ(dest_len[3], 7);
  const int32_t unknown[] = {SQLT_INT, 99, SQLT_STR, SQLT_DAT};
  EXPECT_EQ(db_copy_fetched_data(values, indicators, lengths, dest, dest_ind, dest_len, 4, 0, sizes,
                                 unknown, defs, 0, nullptr),
            -55);
}

using TruncatedLongRaw = versiontest::MvViewTest;

// A value longer than the first piece comes back whole by its ROWID, the
// caller's buffer grown in steps.
TEST_F(TruncatedLongRaw, ComesBackWholeByItsRowid) {
  repotest::exec(conn(), u"CREATE TABLE lr (id INTEGER, v LONG RAW)");
  repotest::exec(conn(), u"INSERT INTO lr VALUES (1, HEXTORAW(RPAD('AB', 300000, 'AB')))");
  SE_WCHAR rowid[19] = {};
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  sda.ndfn_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&sda, u"SELECT ROWID FROM lr"), 0);
  ASSERT_EQ(db_sda_define_by_pos(&sda, 1, rowid, sizeof rowid, SQLT_STR, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(db_sda_execute_and_fetch(&sda, 1), 0);
  db_sda_free(&sda);
  SE_COLUMN_DEFW column{};
  SES_wstrcpy(column.name, u"V");
  void *buffer = nullptr;
  int32_t capacity = 0, length = -1;
  const int rc =
      db_fetch_truncated_longraw(conn(), &column, u"LR", rowid, &length, &capacity, &buffer);
  std::unique_ptr<void, decltype(&std::free)> owned(buffer, &std::free);
  ASSERT_EQ(rc, 0) << repotest::utf8(conn()->xerr.message) << " " << repotest::utf8(rowid);
  EXPECT_EQ(length, 150000);
  EXPECT_GE(capacity, 150000);
  const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_EQ(bytes[149999], 0xAB);
}

// The copy's condition is one operand beside the row's own: its OR reaches
// no other row, and text that is no condition is refused (the select freed).
TEST_F(TruncatedLongRaw, TheCopysConditionIsOneOperand) {
  repotest::exec(conn(), u"CREATE TABLE lr2 (id INTEGER, v LONG RAW)");
  for (const char16_t *row : {u"1, HEXTORAW('01')", u"2, HEXTORAW('02')", u"3, HEXTORAW('03')"})
    repotest::exec(conn(), u"INSERT INTO lr2 VALUES (" + std::u16string(row) + u")");
  auto copy = [&](const char16_t *condition) {
    DB_SDA_DEF select;
    db_sda_init(conn(), &select);
    select.ndfn_cols = 2;
    EXPECT_EQ(db_sda_prepare_stmt(&select, u"SELECT HEXTORAW('FF'), 1 FROM dual"), 0);
    return db_copy_longraw_values(conn(), &select, u"LR2", u"V", u"ID", condition);
  };
  EXPECT_EQ(copy(u"id = 2 OR id = 3"), 0) << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(copy(u"1 = 1) OR (1 = 1"), SE_INVALID_PARAM_VALUE);
  hostiletest::CanaryWatch watch(conn());
  for (const auto &h : hostiletest::hostile_texts(u"id = 2")) {
    SCOPED_TRACE(h.name);
    int rc = copy(h.text.c_str());
    if (!h.may_run) {
      EXPECT_EQ(rc, SE_INVALID_PARAM_VALUE);
    }
    watch.expect_untouched();
  }
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT RAWTOHEX(v) FROM lr2 ORDER BY id"), "01,02,03")
      << "the select names row 1, which the condition leaves out: nothing is written";
}

}  // namespace

// Oracle value formats, byte by byte: DATE, TIMESTAMP and VARNUM, with the
// calendar and 64-bit edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "db_access.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The seven DATE bytes are century + 100, year of century + 100, month, day, and then hour, minute
// and second each plus one. 2024 at 13:05:09 starts with 120, 124 and ends with 14, 6, 10. For a
// BC year both parts are subtracted: -4712 gives 100 - 47 = 53 and 100 - 12 = 88.
TEST(DateValue, BytesBothWays) {
  struct Case {
    int year, mon, mday, hour, min, sec;
    Bytes bytes;
    int wday, yday;
  } cases[] = {
      {2024, 2, 29, 13, 5, 9, {0x78, 0x7C, 0x02, 0x1D, 0x0E, 0x06, 0x0A}, 4, 59},
      {1, 1, 1, 0, 0, 0, {100, 101, 1, 1, 1, 1, 1}, 1, 0},
      {9999, 12, 31, 23, 59, 59, {199, 199, 12, 31, 24, 60, 60}, 5, 364},
      {1900, 3, 1, 0, 0, 0, {119, 100, 3, 1, 1, 1, 1}, 4, 59},
      {-4712, 1, 1, 0, 0, 0, {53, 88, 1, 1, 1, 1, 1}, -1, 0},
  };
  for (const Case &c : cases) {
    struct tm tm {};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.mon - 1;
    tm.tm_mday = c.mday;
    tm.tm_hour = c.hour;
    tm.tm_min = c.min;
    tm.tm_sec = c.sec;
    unsigned char date[DB_DATE_BYTES] = {};
    db_qel_date_to_dbms(&tm, date);
    EXPECT_EQ(Bytes(date, date + DB_DATE_BYTES), c.bytes) << c.year;
    struct tm back;
    // Filling with 0x55 exposes a field that the conversion leaves unset.
    memset(&back, 0x55, sizeof back);
    db_dbms_to_qel_date(c.bytes.data(), &back);
    EXPECT_EQ(back.tm_year, c.year - 1900);
    EXPECT_EQ(back.tm_mon, c.mon - 1);
    EXPECT_EQ(back.tm_mday, c.mday);
    EXPECT_EQ(back.tm_hour, c.hour);
    EXPECT_EQ(back.tm_min, c.min);
    EXPECT_EQ(back.tm_sec, c.sec);
    EXPECT_EQ(back.tm_isdst, -1);
    // A weekday of -1 in the table means that weekday and day of the year are not checked for that
    // row.
    if (c.wday >= 0) {
      EXPECT_EQ(back.tm_wday, c.wday) << c.year;
      EXPECT_EQ(back.tm_yday, c.yday) << c.year;
    }
  }
}

TEST(TimestampValue, OleDateWithMilliseconds) {
  // 2024-02-29 is day 45351 of the OLE calendar; 13:05:09.250 of that day.
  double ole = 45351.0 + (13 * 3600 + 5 * 60 + 9.25) / 86400.0;
  unsigned char ts[DB_TIMESTAMP_BYTES] = {};
  // The last four bytes are the fraction in nanoseconds, high byte first: 0.250 s is 250000000, or
  // 0x0EE6B280.
  ASSERT_EQ(db_OleDate_to_dbms_timestamp(ole, ts), 0);
  EXPECT_EQ(Bytes(ts, ts + DB_TIMESTAMP_BYTES),
            (Bytes{0x78, 0x7C, 0x02, 0x1D, 0x0E, 0x06, 0x0A, 0x0E, 0xE6, 0xB2, 0x80}));
  EXPECT_NE(db_OleDate_to_dbms_timestamp(std::numeric_limits<double>::quiet_NaN(), ts), 0);
  // The buffer still held the earlier timestamp, so the zeros show that a refused value clears it.
  EXPECT_EQ(Bytes(ts, ts + DB_TIMESTAMP_BYTES), Bytes(DB_TIMESTAMP_BYTES, 0));
}

Bytes varnum_of(int64_t v) {
  unsigned char buf[DB_VARNUM_BYTES] = {};
  EXPECT_EQ(db_int64_to_varnumber(v, buf), 1);
  // The first byte holds the length of the rest, so the whole value takes one byte more.
  return Bytes(buf, buf + 1 + buf[0]);
}

// Digits are pairs in base 100, each stored plus one: 12345 is 1, 23, 45, giving 02 18 2E after
// exponent byte C3. A negative value stores 101 minus each pair, inverts the exponent byte to 3C
// and ends with 66. Trailing zero pairs are dropped, so 100 needs a single digit byte.
TEST(Varnum, EncodesByteExact) {
  struct Case {
    int64_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x01, 0x80}},
      {1, {0x02, 0xC1, 0x02}},
      {99, {0x02, 0xC1, 0x64}},
      {100, {0x02, 0xC2, 0x02}},
      {12345, {0x04, 0xC3, 0x02, 0x18, 0x2E}},
      {1000000, {0x02, 0xC4, 0x02}},
      {-1, {0x03, 0x3E, 0x64, 0x66}},
      {-100, {0x03, 0x3D, 0x64, 0x66}},
      {-12345, {0x05, 0x3C, 0x64, 0x4E, 0x38, 0x66}},
      {INT64_MAX, {0x0B, 0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x08}},
      {INT64_MIN, {0x0C, 0x35, 0x5C, 0x4F, 0x44, 0x1D, 0x62, 0x21, 0x2F, 0x18, 0x2B, 0x5D, 0x66}},
  };
  for (const Case &c : cases) EXPECT_EQ(varnum_of(c.value), c.bytes) << c.value;
}

TEST(Varnum, RoundTripsAcrossMagnitudes) {
  std::vector<int64_t> values = {INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1};
  // The bound keeps both p *= 10 and 7 * p inside 64 bits.
  for (int64_t p = 1; p <= INT64_MAX / 10; p *= 10)
    for (int64_t v : {p, p - 1, p + 1, 7 * p}) values.insert(values.end(), {v, -v});
  for (int64_t v : values) {
    Bytes b = varnum_of(v);
    int64_t back = 12345;
    ASSERT_EQ(db_varnumber_to_int64(b.data(), &back), 1) << v;
    EXPECT_EQ(back, v);
  }
}

// Fractions are cut toward zero, so -12.75 gives -12.
TEST(Varnum, DecodesIntegerPartOrRefuses) {
  struct Case {
    const char *name;
    Bytes bytes;
    int ok;
    int64_t value;
  } cases[] = {
      {"12.75", {0x03, 0xC1, 0x0D, 0x4C}, 1, 12},
      {"-0.5", {0x03, 0x3F, 0x33, 0x66}, 1, 0},
      {"0.07", {0x02, 0xC0, 0x08}, 1, 0},
      {"-12.75", {0x04, 0x3E, 0x59, 0x1A, 0x66}, 1, -12},
      {"2^63", {0x0B, 0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x09}, 0, 0},
      {"-(2^63+1)",
       {0x0C, 0x35, 0x5C, 0x4F, 0x44, 0x1D, 0x62, 0x21, 0x2F, 0x18, 0x2B, 0x5C, 0x66},
       0,
       0},
      {"10^20", {0x02, 0xCB, 0x02}, 0, 0},
      {"9.3e18 (over 2^63 by a leading digit)", {0x02, 0xCA, 0x0B}, 0, 0},
      {"length 0", {0x00, 0xC1}, 0, 0},
      {"digit byte out of range", {0x02, 0xC1, 0x70}, 0, 0},
  };
  for (const Case &c : cases) {
    // Starting at 99 shows that a refusal also writes the output, as 0.
    int64_t out = 99;
    EXPECT_EQ(db_varnumber_to_int64(c.bytes.data(), &out), c.ok) << c.name;
    EXPECT_EQ(out, c.value) << c.name;
  }
}

}  // namespace

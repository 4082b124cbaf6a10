// Oracle DATE (7 bytes) and TIMESTAMP (11 bytes) values to and from the
// host's calendar time and OLE dates. Numbers (VARNUM) are varnum.cpp.
#include <cstring>

#include "db_values.h"
#include "qel_date.h"
#include "qel_status.h"

namespace {

// Takes the full calendar year, so callers add 1900 to tm_year first; 2024 is stored as 120, 124.
// Nothing is range-checked, so fields must already be normalized.
void S_put_date(int year, const struct tm *tm, unsigned char *date) {
  date[0] = static_cast<unsigned char>(year / 100 + 100);
  date[1] = static_cast<unsigned char>(year % 100 + 100);
  date[2] = static_cast<unsigned char>(tm->tm_mon + 1);
  date[3] = static_cast<unsigned char>(tm->tm_mday);
  date[4] = static_cast<unsigned char>(tm->tm_hour + 1);
  date[5] = static_cast<unsigned char>(tm->tm_min + 1);
  date[6] = static_cast<unsigned char>(tm->tm_sec + 1);
}

}  // namespace

extern "C" void db_dbms_to_qel_date(const unsigned char *date, struct tm *out) {
  if (!date || !out) return;
  memset(out, 0, sizeof *out);
  // Removes both 100 offsets and the 1900 base of tm_year in one step (10000 + 100 + 1900): bytes
  // 120, 124 give 12124 - 12000 = 124, the year 2024.
  out->tm_year = date[0] * 100 + date[1] - 12000;
  out->tm_mon = date[2] - 1;
  out->tm_mday = date[3];
  out->tm_hour = date[4] - 1;
  out->tm_min = date[5] - 1;
  out->tm_sec = date[6] - 1;
  // A DATE holds no daylight-saving flag; -1 lets mktime decide.
  out->tm_isdst = -1;
  int year = out->tm_year + 1900;
  // The day helpers get the month as stored, 1 to 12, not the zero-based tm_mon.
  out->tm_wday = SES_get_day_of_week(date[2], date[3], year);
  out->tm_yday = SES_get_day_of_year(date[2], date[3], year);
}

extern "C" void db_qel_date_to_dbms(const struct tm *tm, unsigned char *date) {
  if (!tm || !date) return;
  S_put_date(tm->tm_year + 1900, tm, date);
}

extern "C" int db_OleDate_to_dbms_timestamp(double ole_date, unsigned char *timestamp) {
  if (!timestamp) return SE_INVALID_POINTER;
  struct tm tm {};
  int msec = 0;
  int rc = SES_TmFromOleDate(ole_date, &tm, &msec);
  if (rc != SE_SUCCESS) {
    memset(timestamp, 0, DB_TIMESTAMP_BYTES);
    return rc;
  }
  S_put_date(tm.tm_year + 1900, &tm, timestamp);
  // Even 999 ms gives 999000000, which fits 32 bits.
  uint32_t nanos = static_cast<uint32_t>(msec) * 1000000u;
  // Shifts fix the big-endian order whatever the host's own: 500 ms is 500000000, written 1D CD 65
  // 00.
  timestamp[7] = static_cast<unsigned char>(nanos >> 24);
  timestamp[8] = static_cast<unsigned char>(nanos >> 16);
  timestamp[9] = static_cast<unsigned char>(nanos >> 8);
  timestamp[10] = static_cast<unsigned char>(nanos);
  return SE_SUCCESS;
}

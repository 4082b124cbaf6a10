// Oracle value encodings the library reads and writes byte by byte:
//   - 64-bit integers to and from VARNUM: a length byte, an exponent byte
//     and base-100 digits, most significant first. Positive values store
//     digit + 1 under exponent byte 193 + e; negative values store
//     101 - digit under 62 - e and end with byte 102. Trailing zero digits
//     are not stored.
//   - DATE (7 bytes) and TIMESTAMP (11 bytes) to and from the host's
//     calendar time and OLE dates.
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "qel_date.h"
#include "qel_status.h"

namespace {

constexpr int kZeroExponent = 128;
constexpr int kPositiveBase = 193;  // exponent byte of 1 to 99
constexpr int kNegativeBase = 62;   // exponent byte of -1 to -99
constexpr int kTerminator = 102;
constexpr int kMaxDigits = 10;  // base-100 digits of a 64-bit magnitude

// Base-100 digits of the magnitude, least significant first; their count.
int S_digits(uint64_t magnitude, int *digits) {
  int n = 0;
  do {
    digits[n++] = static_cast<int>(magnitude % 100);
    magnitude /= 100;
  } while (magnitude);
  return n;
}

// The digits of 2^63 - 1 (positive) or 2^63 (negative), most significant
// first; a value at the limit's exponent must not exceed them.
bool S_over_limit(const int *digits, int stored, bool negative) {
  static const int kMax[kMaxDigits] = {9, 22, 33, 72, 3, 68, 54, 77, 58, 7};
  for (int i = 0; i < kMaxDigits; i++) {
    int limit = (i == kMaxDigits - 1 && negative) ? 8 : kMax[i];
    int d = i < stored ? digits[i] : 0;
    if (d != limit) return d > limit;
  }
  return false;
}

}  // namespace

extern "C" int db_int64_to_varnumber(int64_t value, unsigned char *varnum) try {
  if (!varnum) return 1;
  if (value == 0) {
    varnum[0] = 1;
    varnum[1] = kZeroExponent;
    return 1;
  }
  bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  int digits[kMaxDigits];
  int n = S_digits(magnitude, digits);
  int low = 0;  // the lowest digit worth storing
  while (digits[low] == 0) low++;
  int stored = n - low;
  varnum[1] = static_cast<unsigned char>(negative ? kNegativeBase + 1 - n : kPositiveBase - 1 + n);
  for (int i = 0; i < stored; i++) {
    int d = digits[n - 1 - i];
    varnum[2 + i] = static_cast<unsigned char>(negative ? 101 - d : d + 1);
  }
  if (negative) varnum[2 + stored] = kTerminator;
  varnum[0] = static_cast<unsigned char>(1 + stored + (negative ? 1 : 0));
  return 1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_varnumber_to_int64(const unsigned char *varnum, int64_t *out) try {
  if (!out) return 0;
  *out = 0;
  if (!varnum || varnum[0] < 1 || varnum[0] > 21) return 0;
  int exponent = varnum[1];
  if (exponent == kZeroExponent) return 1;
  bool negative = exponent < kZeroExponent;
  int e = negative ? kNegativeBase - exponent : exponent - kPositiveBase;
  if (e < 0) return 1;  // magnitude below 1
  if (e >= kMaxDigits) return 0;
  int stored = varnum[0] - 1;
  if (negative && stored > 0 && varnum[1 + stored] == kTerminator) stored--;
  int digits[kMaxDigits] = {};
  int counted = stored < e + 1 ? stored : e + 1;
  for (int i = 0; i < counted; i++) {
    int d = negative ? 101 - varnum[2 + i] : varnum[2 + i] - 1;
    if (d < 0 || d > 99) return 0;
    digits[i] = d;
  }
  if (e == kMaxDigits - 1 && S_over_limit(digits, counted, negative)) return 0;
  uint64_t magnitude = 0;
  for (int i = 0; i <= e; i++) magnitude = magnitude * 100 + static_cast<uint64_t>(digits[i]);
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return 1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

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

extern "C" void db_dbms_to_qel_date(const unsigned char *date, struct tm *out) try {
  if (!date || !out) return;
  memset(out, 0, sizeof *out);
  out->tm_year = date[0] * 100 + date[1] - 12000;
  out->tm_mon = date[2] - 1;
  out->tm_mday = date[3];
  out->tm_hour = date[4] - 1;
  out->tm_min = date[5] - 1;
  out->tm_sec = date[6] - 1;
  out->tm_isdst = -1;
  int year = out->tm_year + 1900;
  out->tm_wday = SES_get_day_of_week(date[2], date[3], year);
  out->tm_yday = SES_get_day_of_year(date[2], date[3], year);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_qel_date_to_dbms(const struct tm *tm, unsigned char *date) try {
  if (!tm || !date) return;
  S_put_date(tm->tm_year + 1900, tm, date);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_OleDate_to_dbms_timestamp(double ole_date, unsigned char *timestamp) try {
  if (!timestamp) return SE_INVALID_POINTER;
  struct tm tm {};
  int msec = 0;
  int rc = SES_TmFromOleDate(ole_date, &tm, &msec);
  if (rc != SE_SUCCESS) {
    memset(timestamp, 0, DB_TIMESTAMP_BYTES);
    return rc;
  }
  S_put_date(tm.tm_year + 1900, &tm, timestamp);
  uint32_t nanos = static_cast<uint32_t>(msec) * 1000000u;
  timestamp[7] = static_cast<unsigned char>(nanos >> 24);
  timestamp[8] = static_cast<unsigned char>(nanos >> 16);
  timestamp[9] = static_cast<unsigned char>(nanos >> 8);
  timestamp[10] = static_cast<unsigned char>(nanos);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_id_after(int32_t largest, int32_t *next) try {
  if (!next) return SE_INVALID_POINTER;
  if (largest == INT32_MAX) return SE_VALUE_TOO_LARGE;
  *next = largest + 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

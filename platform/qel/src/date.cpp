/* date.cpp -- calendar arithmetic on day numbers (days since 1970-01-01),
 * local time and OLE automation dates. */
#include "qel_date.h"
#include "qel_status.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int64_t kOleEpoch = -25569; /* 1899-12-30 as a day number */
constexpr int64_t kMsPerDay = 86400000;
constexpr double kJulianEpoch = 2440587.5; /* 1970-01-01 00:00 UT in Julian days */

/* Day number of a civil date (month 1-12). */
int64_t S_days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void S_civil_from_days(int64_t z, int64_t *y, int *m, int *d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

/* The calendar record of a day number and the milliseconds of that day
 * (a value of a whole day or more moves to the next day); the year is
 * stored less year_base. */
void S_fill_tm(int64_t day, int64_t ms, int year_base, struct tm *out, int *msec) {
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    day++;
  }
  int64_t y;
  int m, d;
  S_civil_from_days(day, &y, &m, &d);
  *out = {};
  out->tm_year = int(y - year_base);
  out->tm_mon = m - 1;
  out->tm_mday = d;
  out->tm_hour = int(ms / 3600000);
  out->tm_min = int(ms / 60000 % 60);
  out->tm_sec = int(ms / 1000 % 60);
  out->tm_wday = SES_get_day_of_week(m, d, int(y));
  out->tm_yday = SES_get_day_of_year(m, d, int(y));
  out->tm_isdst = -1;
  if (msec) *msec = int(ms % 1000);
}

}  // namespace

extern "C" {

struct tm *SES_localtime(const time_t *t, struct tm *out) {
  if (t == nullptr || out == nullptr) return nullptr;
  return localtime_r(t, out);
}

int SES_get_day_of_week(int month, int day, int year) {
  const int64_t w = (S_days_from_civil(year, month, day) + 4) % 7; /* 1970-01-01: Thu */
  return int(w < 0 ? w + 7 : w);
}

int SES_get_day_of_year(int month, int day, int year) {
  return int(S_days_from_civil(year, month, day) - S_days_from_civil(year, 1, 1));
}

int SES_TmFromOleDate(double ole_date, struct tm *out, int *msec) {
  if (out == nullptr) return SE_INVALID_POINTER;
  /* Years 100 to 9999 (the OLE range). */
  if (!(ole_date >= -657435.0 && ole_date < 2958466.0)) return SE_INVALID_PARAM_VALUE;
  const double whole = std::trunc(ole_date);
  int64_t day = int64_t(whole) + kOleEpoch;
  int64_t ms = std::llround(std::fabs(ole_date - whole) * double(kMsPerDay));
  S_fill_tm(day, ms, 1900, out, msec);
  return SE_SUCCESS;
}

double SES_OleDateFromTm(const struct tm *tm, int msec) {
  if (tm == nullptr) return 0.0;
  const int64_t day = S_days_from_civil(int64_t(tm->tm_year) + 1900, tm->tm_mon + 1, tm->tm_mday);
  const double frac =
      (tm->tm_hour * 3600000.0 + tm->tm_min * 60000.0 + tm->tm_sec * 1000.0 + msec) /
      double(kMsPerDay);
  const double whole = double(day - kOleEpoch);
  /* Before 1899-12-30 the fraction counts away from zero, as in OLE dates. */
  return whole < 0 ? whole - frac : whole + frac;
}

double SES_qel_date_to_julian_day(const struct tm *tm, int msec) {
  if (tm == nullptr) return 0.0;
  const int64_t day = S_days_from_civil(tm->tm_year, tm->tm_mon + 1, tm->tm_mday);
  const double ms = tm->tm_hour * 3600000.0 + tm->tm_min * 60000.0 + tm->tm_sec * 1000.0 + msec;
  return double(day) + kJulianEpoch + ms / double(kMsPerDay);
}

int SES_julian_day_to_qel_date(double julian_day, struct tm *out, int *msec) {
  if (out == nullptr) return SE_INVALID_POINTER;
  if (!(julian_day >= 1757583.5 && julian_day < 5373484.5)) return SE_INVALID_PARAM_VALUE;
  const double days = julian_day - kJulianEpoch;
  int64_t day = int64_t(std::floor(days));
  int64_t ms = std::llround((days - double(day)) * double(kMsPerDay));
  S_fill_tm(day, ms, 0, out, msec);
  return SE_SUCCESS;
}

struct tm *SES_gmtime(const time_t *t, struct tm *out) {
  if (t == nullptr || out == nullptr) return nullptr;
  return gmtime_r(t, out);
}

}  // extern "C"

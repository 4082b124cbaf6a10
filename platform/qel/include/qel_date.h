/* qel_date.h -- calendar helpers of the host (proleptic Gregorian).
 *
 * Months are 1-12 and years are full years (2024) in the day helpers; the
 * struct tm results follow C (tm_mon 0-11, years since 1900).
 */
#ifndef QEL_DATE_H
#define QEL_DATE_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Local calendar time of *t into *out (thread-safe); out, or NULL. */
struct tm *SES_localtime(const time_t *t, struct tm *out);

/* Split an OLE automation date (days since 1899-12-30; the fraction is the
 * time of day, also for negative dates) into *out (tm_wday and tm_yday set,
 * tm_isdst -1) and milliseconds (msec may be NULL). Returns 0,
 * SE_INVALID_POINTER, or SE_INVALID_PARAM_VALUE for NaN or a date outside
 * years 100 to 9999. */
int SES_TmFromOleDate(double ole_date, struct tm *out, int *msec);

/* The calendar record (years since 1900, tm_mon 0-11) and milliseconds as
 * an OLE automation date. */
double SES_OleDateFromTm(const struct tm *tm, int msec);

/* Julian days (days since -4712-01-01 12:00 UT) of a calendar record whose
 * tm_year holds the full year (2024), plus milliseconds; and back, into a
 * record with the full year (tm_wday, tm_yday set, tm_isdst -1). The
 * reverse gives 0, SE_INVALID_POINTER, or SE_INVALID_PARAM_VALUE outside
 * years 100 to 9999. */
double SES_qel_date_to_julian_day(const struct tm *tm, int msec);
int SES_julian_day_to_qel_date(double julian_day, struct tm *out, int *msec);

/* UTC calendar time of *t into *out (thread-safe); out, or NULL. */
struct tm *SES_gmtime(const time_t *t, struct tm *out);

/* Day of the week, 0 Sunday .. 6 Saturday. */
int SES_get_day_of_week(int month, int day, int year);
/* Day of the year, 0 for January 1st (as tm_yday). */
int SES_get_day_of_year(int month, int day, int year);

#ifdef __cplusplus
}
#endif

#endif /* QEL_DATE_H */

// Arithmetic of the datetime and interval descriptors: OCIDateTimeConvert,
// OCIDateTimeSubtract and OCIDateTimeIntervalAdd, on the proleptic
// Gregorian calendar Oracle's TIMESTAMP uses, with a zone where the value
// has one (a difference of two zoned values is that of their UTC instants).
// Not here: constructing and reading the descriptors (objects.cpp), their
// text (datetime.cpp).
#include "handles.h"

using namespace oci_pg;

namespace {

constexpr sb8 kNanosPerDay = 86400LL * 1000000000LL;

// Days since 1970-01-01 of a civil date (year 0 is 1 BC).
sb8 days_from_civil(sb8 y, unsigned m, unsigned d) {
  y -= m <= 2;
  const sb8 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + sb8(doe) - 719468;
}

void civil_from_days(sb8 z, sb8 *y, unsigned *m, unsigned *d) {
  z += 719468;
  const sb8 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = sb8(yoe) + era * 400 + (*m <= 2);
}

bool zoned(const OCIDateTime *d) {
  return d->type == OCI_DTYPE_TIMESTAMP_TZ || d->type == OCI_DTYPE_TIMESTAMP_LTZ;
}

// Oracle's year (no year 0; -1 is 1 BC) as an astronomical one and back.
sb8 astro_year(sb2 y) { return y < 0 ? sb8(y) + 1 : y; }
sb2 oracle_year(sb8 y) { return sb2(y <= 0 ? y - 1 : y); }

// Nanoseconds from 1970-01-01 00:00 of the value's wall clock, less its
// zone's offset when it has one (its UTC instant). In 128 bits: 64 hold
// only the years 1678 to 2261 of the -4712 to 9999 a value may have.
using Nanos = __int128;
Nanos instant(const OCIDateTime *d) {
  Nanos n = Nanos(days_from_civil(astro_year(d->year), d->month, d->day)) * kNanosPerDay +
            ((sb8(d->hour) * 60 + d->minute) * 60 + d->second) * 1000000000LL + d->fsec;
  return zoned(d) ? n - sb8(d->tz_minutes) * 60 * 1000000000LL : n;
}

// Whether an astronomical year is one a value may have (-4712 to 9999).
bool year_in_range(sb8 astro) { return astro >= -4711 && astro <= 9999; }

// The wall clock of an instant in the zone `zone` minutes east of UTC:
// its astronomical year, month, day and nanoseconds of the day; false past
// the years a value may have.
struct WallClock {
  sb8 year;
  unsigned month, day;
  sb8 nanos;
};
bool wall_clock(Nanos n, sb2 zone, WallClock *w) {
  n += sb8(zone) * 60 * 1000000000LL;
  Nanos days = n / kNanosPerDay, rest = n % kNanosPerDay;
  if (rest < 0) {
    rest += kNanosPerDay;
    --days;
  }
  if (days > Nanos(INT32_MAX) || days < Nanos(INT32_MIN)) return false;
  civil_from_days(sb8(days), &w->year, &w->month, &w->day);
  w->nanos = sb8(rest);
  return year_in_range(w->year);
}

// Sets the wall clock of d.
void set_wall_clock(OCIDateTime *d, const WallClock &w) {
  d->year = oracle_year(w.year);
  d->month = ub1(w.month);
  d->day = ub1(w.day);
  d->hour = ub1(w.nanos / 3600000000000LL);
  d->minute = ub1(w.nanos / 60000000000LL % 60);
  d->second = ub1(w.nanos / 1000000000LL % 60);
  d->fsec = ub4(w.nanos % 1000000000LL);
}

bool valid_day(sb8 astro, unsigned m, unsigned d) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = astro % 4 == 0 && (astro % 100 != 0 || astro % 400 == 0);
  return m >= 1 && m <= 12 && d >= 1 && d <= kDays[m - 1] + (m == 2 && leap ? 1u : 0u);
}

OCIDateTime *datetime(const void *p) { return live<OCIDateTime>(p, OCI_DTYPE_TIMESTAMP); }

}  // namespace

extern "C" {

// The value of indate in outdate's kind: a zone is given to a value without
// one (UTC) and dropped by a kind without one, a DATE loses its fraction.
sword OCIDateTimeConvert(void *, OCIError *e, OCIDateTime *indate, OCIDateTime *outdate) {
  OCIError *err = error_of(e);
  OCIDateTime *in = datetime(indate), *out = datetime(outdate);
  if (!err || !in || !out) return OCI_INVALID_HANDLE;
  const ub4 kind = out->type;
  const sb2 zone = zoned(in) ? in->tz_minutes : 0;
  out->year = in->year;
  out->month = in->month;
  out->day = in->day;
  out->hour = in->hour;
  out->minute = in->minute;
  out->second = in->second;
  out->fsec = kind == OCI_DTYPE_DATE ? 0 : in->fsec;
  out->tz_minutes = kind == OCI_DTYPE_TIMESTAMP_TZ || kind == OCI_DTYPE_TIMESTAMP_LTZ ? zone : 0;
  return OCI_SUCCESS;
}

// indate1 - indate2 as an INTERVAL DAY TO SECOND (ORA-01867 into another
// kind of interval).
sword OCIDateTimeSubtract(void *, OCIError *e, OCIDateTime *indate1, OCIDateTime *indate2,
                          OCIInterval *inter) {
  OCIError *err = error_of(e);
  OCIDateTime *a = datetime(indate1), *b = datetime(indate2);
  OCIInterval *iv = live<OCIInterval>(inter, 0);
  if (!err || !a || !b || !iv) return OCI_INVALID_HANDLE;
  if (iv->type != OCI_DTYPE_INTERVAL_DS) return fail(err, ORA_BAD_INTERVAL);
  const Nanos diff = instant(a) - instant(b);
  iv->months = 0;
  iv->days = sb4(diff / kNanosPerDay);  // at most 5.4 million days apart
  iv->nanos = sb8(diff % kNanosPerDay);
  return OCI_SUCCESS;
}

// datetime + inter into outdatetime (in datetime's zone): months move the
// month (ORA-01839 when the day is not in it), a day-to-second interval
// the instant.
sword OCIDateTimeIntervalAdd(void *, OCIError *e, OCIDateTime *dt, OCIInterval *inter,
                             OCIDateTime *outdatetime) {
  OCIError *err = error_of(e);
  OCIDateTime *in = datetime(dt), *out = datetime(outdatetime);
  OCIInterval *iv = live<OCIInterval>(inter, 0);
  if (!err || !in || !out || !iv) return OCI_INVALID_HANDLE;
  sb8 months = astro_year(in->year) * 12 + (in->month - 1) + iv->months;
  sb8 y = months >= 0 ? months / 12 : (months - 11) / 12;
  unsigned m = unsigned(months - y * 12) + 1;
  const sb2 zone = zoned(in) ? in->tz_minutes : 0;
  // A sum past the years a value may have: ORA-01841, out untouched.
  WallClock w{};
  if (iv->type == OCI_DTYPE_INTERVAL_YM
          ? !year_in_range(y)
          : !wall_clock(instant(in) + Nanos(iv->days) * kNanosPerDay + iv->nanos, zone, &w))
    return fail(err, ORA_BAD_YEAR);
  if (iv->type == OCI_DTYPE_INTERVAL_YM && !valid_day(y, m, in->day))
    return fail(err, ORA_DATE_NOT_IN_MONTH);
  // The sum's wall clock, worked out on out itself (in and out may be one).
  const ub4 kind = out->type;
  OCIDateTimeConvert(nullptr, err, in, out);
  if (iv->type == OCI_DTYPE_INTERVAL_YM) {
    out->year = oracle_year(y);
    out->month = ub1(m);
  } else {
    set_wall_clock(out, w);
  }
  out->tz_minutes = kind == OCI_DTYPE_TIMESTAMP_TZ || kind == OCI_DTYPE_TIMESTAMP_LTZ ? zone : 0;
  if (kind == OCI_DTYPE_DATE) out->fsec = 0;
  return OCI_SUCCESS;
}

}  // extern "C"

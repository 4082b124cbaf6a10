// Date and timestamp conversions; byte layouts in datetime.h.
#include "datetime.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "ora_codes.h"
#include "qel_date.h"

namespace oci_pg {
namespace {

// Uppercase on purpose: parse_dd_mon uppercases its input before comparing with these, and
// oracle_date_text prints them as they stand.
const char *const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The tests compare remainders with zero only, so they hold for zero and negative years too: -4 %
// 4 is 0 in C++.
bool is_leap(int y) {  // proleptic Gregorian on astronomical years
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Oracle years have no 0, so a BC year moves up by one before the leap test: -1 becomes 0 and -5
// becomes -4, both leap years. m indexes the table directly and must be 1 to 12.
int days_in_month(int oracle_year, int m) {
  static const int d[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int astro = oracle_year < 0 ? oracle_year + 1 : oracle_year;
  return m == 2 && is_leap(astro) ? 29 : d[m - 1];
}

// Reads an unsigned number of at most maxd digits at s[i].
bool read_num(std::string_view s, size_t &i, int maxd, int &v) {
  // Stops after maxd digits and leaves the rest unread, so an overlong field such as "123" read
  // with maxd 2 makes the caller's next separator check fail. The callers' largest maxd, 9, keeps
  // the value within an int.
  size_t start = i;
  v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && int(i - start) < maxd)
    v = v * 10 + (s[i++] - '0');
  return i > start;
}

// Moves a wall-clock time by less than a day of seconds.
void shift_seconds(DateTime &d, int by) {
  // Since the shift is under a day, the total crosses midnight at most once, and one carry of a
  // single day is enough in either direction.
  int t = d.hour * 3600 + d.minute * 60 + d.second + by;
  if (t < 0) {
    t += 86400;
    if (--d.day < 1) {
      if (--d.month < 1) {
        d.month = 12;
        // There is no year 0, so going back from 1 January of year 1 lands on 31 December of year
        // -1; the forward carry skips 0 likewise.
        if (--d.year == 0) d.year = -1;
      }
      // Set only after month and year have settled, because the last day depends on both: 1 March
      // 2024 goes back to 29 February.
      d.day = days_in_month(d.year, d.month);
    }
  } else if (t >= 86400) {
    t -= 86400;
    if (++d.day > days_in_month(d.year, d.month)) {
      d.day = 1;
      if (++d.month > 12) {
        d.month = 1;
        if (++d.year == 0) d.year = 1;
      }
    }
  }
  d.hour = t / 3600;
  d.minute = t / 60 % 60;
  d.second = t % 60;
}

// Consumes c only when it is next; on a mismatch the position stays put, which lets callers use it
// for optional parts as well as required ones.
bool expect(std::string_view s, size_t &i, char c) {
  if (i < s.size() && s[i] == c) {
    ++i;
    return true;
  }
  return false;
}

// Checks the shape of the text and not the ranges, so month 13 or hour 99 can come through;
// check_datetime is the test for those. d is overwritten even when the parse fails.
bool parse_iso(std::string_view s, DateTime &d) {
  d = DateTime{};
  size_t i = 0;
  int y, shift = 0;
  if (!read_num(s, i, 9, y) || !expect(s, i, '-') || !read_num(s, i, 2, d.month) ||
      !expect(s, i, '-') || !read_num(s, i, 2, d.day))
    return false;
  // A digit must follow the separator before a time is read. Without that look-ahead the space in
  // "0044-03-15 BC" would be taken for the start of a time and the era would never be reached.
  if (i < s.size() && (s[i] == ' ' || s[i] == 'T') && i + 1 < s.size() &&
      std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
    ++i;
    if (!read_num(s, i, 2, d.hour) || !expect(s, i, ':') || !read_num(s, i, 2, d.minute) ||
        !expect(s, i, ':') || !read_num(s, i, 2, d.second))
      return false;
    if (expect(s, i, '.')) {
      int digits = 0, frac = 0;
      // Digits past the ninth are consumed but dropped, so the fraction is truncated to
      // nanoseconds. Shorter ones are scaled up afterwards: ".25" gives 25 after two digits, then
      // seven multiplications by ten make 250000000.
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        if (digits < 9) {
          frac = frac * 10 + (s[i] - '0');
          ++digits;
        }
        ++i;
      }
      while (digits++ < 9) frac *= 10;
      d.nanos = frac;
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      bool neg = s[i++] == '-';
      int h = 0, m = 0, sec = 0;
      if (!read_num(s, i, 2, h)) return false;
      // Minutes and seconds of the offset are both optional, so "+01", "+05:30" and "+00:09:21"
      // are all read here.
      if (expect(s, i, ':') && read_num(s, i, 2, m) && expect(s, i, ':') && !read_num(s, i, 2, sec))
        return false;
      // An offset of seconds (a zone's local mean time) is shown to the
      // minute as Oracle keeps it: the nearest minute, the wall-clock time
      // moved with it so that the instant stays the same.
      const int exact = h * 3600 + m * 60 + sec;
      const int minutes = (exact + 30) / 60;
      d.has_tz = true;
      d.tz_minutes = (neg ? -1 : 1) * minutes;
      // For "+00:09:21", exact is 561 and minutes is 9, so the shift is 540 - 561 = -21 seconds:
      // the offset shrinks by 21 seconds and the local time goes back by as much. With a minus
      // sign both change sign.
      shift = (neg ? -1 : 1) * (minutes * 60 - exact);
    }
  }
  bool bc = false;
  if (s.substr(i) == " BC") {
    bc = true;
    i += 3;
  }
  // Leftover text fails the whole parse. Year 0 is refused because Oracle's count goes from -1
  // straight to 1.
  if (i != s.size() || y == 0) return false;
  d.year = bc ? -y : y;
  // Must follow the assignment of the signed year, since a shift over midnight may carry into the
  // year and needs the right month lengths.
  if (shift) shift_seconds(d, shift);
  return true;
}

// DD-MON-RR, DD-MON-YYYY (month names in any case).
bool parse_dd_mon(std::string_view s, DateTime &d) {
  d = DateTime{};
  size_t i = 0;
  int y;
  if (!read_num(s, i, 2, d.day) || !expect(s, i, '-') || i + 3 > s.size()) return false;
  // The fourth byte stays zero and ends the string for strcmp; the length check above guarantees
  // three characters to copy.
  char mon[4] = {0};
  for (int k = 0; k < 3; ++k) mon[k] = char(std::toupper(static_cast<unsigned char>(s[i + k])));
  i += 3;
  d.month = 0;
  for (int k = 0; k < 12; ++k)
    if (std::strcmp(mon, kMonths[k]) == 0) d.month = k + 1;
  size_t ystart = i + 1;
  if (!d.month || !expect(s, i, '-') || !read_num(s, i, 4, y) || i != s.size()) return false;
  // The century is chosen by the number of digits typed, not by the value: "24" becomes 2024 and
  // "50" becomes 1950, while "0024" stays year 24.
  if (i - ystart <= 2) y += y < 50 ? 2000 : 1900;  // RR: the century nearest to 2000
  d.year = y;
  return true;
}

}  // namespace

bool parse_server_datetime(std::string_view s, DateTime &d) { return parse_iso(s, d); }

// Outer spaces are dropped first, since both parsers insist on using up the whole text. Each
// parser resets d at its start, so fields left by a failed ISO attempt do not leak into the DD-MON
// reading.
bool parse_client_datetime(std::string_view s, DateTime &d) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return parse_iso(s, d) || parse_dd_mon(s, d);
}

// The era goes last, after any fraction, and the year is printed without its sign: year -44
// becomes "0044-... BC". The zone is not written, so has_tz and tz_minutes are lost here.
std::string server_datetime_text(const DateTime &d, bool with_fraction) {
  char buf[64];
  int y = d.year < 0 ? -d.year : d.year;
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, d.month, d.day, d.hour,
                        d.minute, d.second);
  std::string s(buf, size_t(n));
  if (with_fraction && d.nanos) {
    // Nine padded digits keep leading zeros: 5000000 nanoseconds must read ".005000000", not ".5".
    std::snprintf(buf, sizeof buf, ".%09d", d.nanos);
    s += buf;
  }
  if (d.year < 0) s += " BC";
  return s;
}

// The order matters: the month is proved to be 1 to 12 before days_in_month uses it as an index,
// and the first bad field decides the error. Nanoseconds and the zone are not checked.
int check_datetime(const DateTime &d) {
  if (d.year == 0 || d.year < -4712 || d.year > 9999) return ORA_BAD_YEAR;
  if (d.month < 1 || d.month > 12) return ORA_BAD_MONTH;
  if (d.day < 1 || d.day > days_in_month(d.year, d.month)) return ORA_BAD_DAY;
  if (d.hour < 0 || d.hour > 23) return ORA_BAD_HOUR;
  if (d.minute < 0 || d.minute > 59) return ORA_BAD_MINUTE;
  if (d.second < 0 || d.second > 59) return ORA_BAD_SECOND;
  return 0;
}

// Does no range checks, so d should have passed check_datetime. Year 2024 gives bytes 120, 124;
// year -4712 gives 53, 88. The one added to hour, minute and second keeps midnight from storing
// zero bytes.
void datetime_to_oracle_date(const DateTime &d, unsigned char out[7]) {
  int y = d.year < 0 ? -d.year : d.year;
  if (d.year >= 0) {
    out[0] = static_cast<unsigned char>(y / 100 + 100);
    out[1] = static_cast<unsigned char>(y % 100 + 100);
  } else {
    out[0] = static_cast<unsigned char>(100 - y / 100);
    out[1] = static_cast<unsigned char>(100 - y % 100);
  }
  out[2] = static_cast<unsigned char>(d.month);
  out[3] = static_cast<unsigned char>(d.day);
  out[4] = static_cast<unsigned char>(d.hour + 1);
  out[5] = static_cast<unsigned char>(d.minute + 1);
  out[6] = static_cast<unsigned char>(d.second + 1);
}

int oracle_date_to_datetime(const unsigned char in[7], DateTime &d) {
  d = DateTime{};
  // Both year bytes must lie on the same side of 100, which marks the era; 100 itself fits either
  // side. So 100, 56 is year -44, while 120, 50 is refused. The pair 100, 100 gives year 0, which
  // check_datetime rejects.
  if (in[0] >= 100 && in[1] >= 100) {
    d.year = (in[0] - 100) * 100 + (in[1] - 100);
  } else if (in[0] <= 100 && in[1] <= 100) {
    d.year = -((100 - in[0]) * 100 + (100 - in[1]));
  } else {
    return ORA_BAD_YEAR;
  }
  d.month = in[2];
  d.day = in[3];
  d.hour = in[4] - 1;
  // A zero time byte becomes -1 here, which the final check reports as a bad hour, minute or
  // second.
  d.minute = in[5] - 1;
  d.second = in[6] - 1;
  return check_datetime(d);
}

std::string oracle_date_text(const DateTime &d) {
  char buf[32];
  int y = (d.year < 0 ? -d.year : d.year) % 100;
  // An out-of-range month falls back to January so that the table is never read outside its
  // bounds; the text is then not a faithful rendering.
  int mon = d.month >= 1 && d.month <= 12 ? d.month - 1 : 0;
  std::snprintf(buf, sizeof buf, "%02d-%s-%02d", d.day, kMonths[mon], y);
  return buf;
}

std::string oracle_timestamp_text(const DateTime &d) {
  char buf[64];
  // Twelve-hour clock: hour 0 shows as 12 AM and hour 13 as 01 PM. Nanoseconds are cut, not
  // rounded, to six digits.
  int h12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
  std::snprintf(buf, sizeof buf, " %02d.%02d.%02d.%06d %s", h12, d.minute, d.second, d.nanos / 1000,
                d.hour < 12 ? "AM" : "PM");
  return oracle_date_text(d) + buf;
}

}  // namespace oci_pg

// ---- date format models

namespace oci_pg {
namespace {

// clang-format off
enum Elem {
  // Must stay the first value, since DateFormat::Item uses 0 for literal text.
  kLiteral,
  kSyyyy, kYyyy, kYyy, kYy, kY, kRrrr, kRr, kCc, kQ, kMm, kMonth, kMon, kDdd, kDd, kDy, kDay,
  kD, kHh24, kHh12, kHh, kMi, kSssss, kSs, kAmDots, kPmDots, kAm, kPm, kBcDots, kAdDots, kBc,
  kAd, kFm, kFf, kX, kTzh, kTzm, kTzr, kTzd
};
// clang-format on

// Element names, longest first where one is the prefix of another.
struct ElemName {
  const char *name;
  Elem elem;
};
// The first match wins, so a longer name has to precede its own prefix: with MON before MONTH,
// "MONTH" would leave a stray "TH". Names are uppercase for prefix_ci, and the null entry ends the
// search.
constexpr ElemName kElems[] = {
    {"SYYYY", kSyyyy}, {"YYYY", kYyyy},   {"YYY", kYyy},     {"YY", kYy},         {"Y", kY},
    {"RRRR", kRrrr},   {"RR", kRr},       {"CC", kCc},       {"Q", kQ},           {"MM", kMm},
    {"MONTH", kMonth}, {"MON", kMon},     {"DDD", kDdd},     {"DD", kDd},         {"DY", kDy},
    {"DAY", kDay},     {"D", kD},         {"HH24", kHh24},   {"HH12", kHh12},     {"HH", kHh},
    {"MI", kMi},       {"SSSSS", kSssss}, {"SS", kSs},       {"A.M.", kAmDots},   {"P.M.", kPmDots},
    {"AM", kAm},       {"PM", kPm},       {"B.C.", kBcDots}, {"A.D.", kAdDots},   {"BC", kBc},
    {"AD", kAd},       {"FM", kFm},       {"FF", kFf},       {"X", kX},           {"TZH", kTzh},
    {"TZM", kTzm},     {"TZR", kTzr},     {"TZD", kTzd},     {nullptr, kLiteral},
};

// The short forms are the first three letters of these names. They are stored in uppercase because
// cased only ever lowers letters.
const char *const kMonthNames[12] = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                     "MAY",       "JUNE",     "JULY",     "AUGUST",
                                     "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
const char *const kDayNames[7] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                  "THURSDAY", "FRIDAY", "SATURDAY"};

// Only s is uppercased, so p must already be in uppercase.
bool prefix_ci(std::string_view s, const char *p) {
  size_t n = std::strlen(p);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != p[i]) return false;
  return true;
}

// Letter case of a name element from how the model spells it: "MON" upper,
// "Mon" capitalized, "mon" lower.
int letters_of(std::string_view spelled) {
  // The caller passes the rest of the model, not just the element, so for a one-letter element the
  // second character belongs to what follows. The result matters only for elements rendered
  // through cased.
  auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
  if (lower(spelled[0])) return 2;
  return spelled.size() > 1 && lower(spelled[1]) ? 1 : 0;
}

// Width is a minimum: shorter names are padded with spaces on the right, longer ones are never
// cut.
std::string cased(const std::string &upper, int letters, size_t width) {
  std::string s = upper;
  for (size_t i = 0; i < s.size(); ++i)
    if (letters == 2 || (letters == 1 && i > 0))
      s[i] = char(std::tolower(static_cast<unsigned char>(s[i])));
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string number(long v, int width, bool fill) {
  char buf[32];
  if (fill)
    std::snprintf(buf, sizeof buf, "%0*ld", width, v);
  else
    std::snprintf(buf, sizeof buf, "%ld", v);
  return buf;
}

}  // namespace

// Turns the model into items from left to right and returns null at the first part it does not
// know. Each item stores the fill state in force where it stands, so rendering needs no running
// state.
std::shared_ptr<const DateFormat> compile_date_format(std::string_view m) {
  auto f = std::make_shared<DateFormat>();
  bool fill = true;
  size_t i = 0;
  while (i < m.size()) {
    char c = m[i];
    if (c == '"') {  // quoted literal text
      size_t end = m.find('"', i + 1);
      if (end == std::string_view::npos) return nullptr;
      f->items.push_back({kLiteral, 0, fill, std::string(m.substr(i + 1, end - i - 1))});
      i = end + 1;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      if (!std::strchr(" -/,.;:", c)) return nullptr;
      f->items.push_back({kLiteral, 0, fill, std::string(1, c)});
      ++i;
      continue;
    }
    const ElemName *e = kElems;
    while (e->name && !prefix_ci(m.substr(i), e->name)) ++e;
    if (!e->name) return nullptr;
    // FM yields no item and only flips padding for what follows: in "FMDD FMMM" the day is
    // unpadded and the month padded again.
    if (e->elem == kFm) {
      fill = !fill;
    } else {
      f->items.push_back({e->elem, letters_of(m.substr(i)), fill, {}});
    }
    i += std::strlen(e->name);
    // A digit from 1 to 9 right after FF belongs to it and is consumed here; otherwise digits
    // stays 0.
    if (e->elem == kFf && i < m.size() && m[i] >= '1' && m[i] <= '9')
      f->items.back().digits = m[i++] - '0';
  }
  return f;
}

// Renders one element of the model.
static std::string format_item(const DateTime &d, const DateFormat::Item &it) {
  const long y = d.year < 0 ? -d.year : d.year;
  // The calendar helpers get the astronomical year, where 1 BC is 0, while the printed year uses
  // the plain absolute value.
  const int astro = d.year < 0 ? d.year + 1 : d.year;
  const int month = d.month >= 1 && d.month <= 12 ? d.month - 1 : 0;
  const int dow = SES_get_day_of_week(month + 1, d.day, astro);  // 0 Sunday
  const bool pm = d.hour >= 12;
  const bool bc = d.year < 0;
  switch (it.elem) {
    case kSyyyy:
      // The sign position is always filled, with a space for AD years, so both eras have the same
      // width when padded.
      return (bc ? "-" : " ") + number(y, 4, it.fill);
    case kYyyy:
    case kRrrr:
      return number(y, 4, it.fill);
    case kYyy:
      return number(y % 1000, 3, it.fill);
    case kYy:
    case kRr:
      return number(y % 100, 2, it.fill);
    case kY:
      return number(y % 10, 1, it.fill);
    case kCc:
      // A century ends with its hundredth year: 2000 gives 20 and 2001 gives 21.
      return number((y + 99) / 100, 2, it.fill);
    case kQ:
      return number(month / 3 + 1, 1, false);
    case kMm:
      return number(month + 1, 2, it.fill);
    case kMonth:
      // Nine is the length of SEPTEMBER, and of WEDNESDAY for day names, so padded names line up
      // in columns.
      return cased(kMonthNames[month], it.letters, it.fill ? 9 : 0);
    case kMon:
      return cased(std::string(kMonthNames[month], 3), it.letters, 0);
    case kDdd:
      return number(SES_get_day_of_year(month + 1, d.day, astro) + 1, 3, it.fill);
    case kDd:
      return number(d.day, 2, it.fill);
    case kDy:
      return cased(std::string(kDayNames[dow], 3), it.letters, 0);
    case kDay:
      return cased(kDayNames[dow], it.letters, it.fill ? 9 : 0);
    case kD:
      return number(dow + 1, 1, false);
    case kHh24:
      return number(d.hour, 2, it.fill);
    case kHh12:
    case kHh:
      return number(d.hour % 12 == 0 ? 12 : d.hour % 12, 2, it.fill);
    case kMi:
      return number(d.minute, 2, it.fill);
    case kSssss:
      return number(d.hour * 3600L + d.minute * 60 + d.second, 5, it.fill);
    case kSs:
      return number(d.second, 2, it.fill);
    case kAmDots:
    case kPmDots:
    case kAm:
    case kPm: {
      // Either spelling of the marker prints the half of the day that d is in; the model chooses
      // only the dots and the letter case.
      const bool dots = it.elem == kAmDots || it.elem == kPmDots;
      return cased(dots ? (pm ? "P.M." : "A.M.") : (pm ? "PM" : "AM"), it.letters, 0);
    }
    case kBcDots:
    case kAdDots:
    case kBc:
    case kAd: {
      const bool dots = it.elem == kBcDots || it.elem == kAdDots;
      return cased(dots ? (bc ? "B.C." : "A.D.") : (bc ? "BC" : "AD"), it.letters, 0);
    }
    case kFf: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%09d", d.nanos);
      // Takes the leading digits of the nine-digit fraction, so it truncates: 250000000 under FF3
      // gives "250".
      return std::string(buf, size_t(it.digits ? it.digits : 6));
    }
    case kX:
      return ".";
    case kTzh:
    case kTzm:
    case kTzr: {
      // The sign is split off before dividing, so -210 minutes gives "-03:30" and -30 still shows
      // its minus as "-00:30".
      const int m = d.tz_minutes < 0 ? -d.tz_minutes : d.tz_minutes;
      char buf[16];
      if (it.elem == kTzh)
        std::snprintf(buf, sizeof buf, "%c%02d", d.tz_minutes < 0 ? '-' : '+', m / 60);
      else if (it.elem == kTzm)
        std::snprintf(buf, sizeof buf, "%02d", m % 60);
      else
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", d.tz_minutes < 0 ? '-' : '+', m / 60, m % 60);
      return buf;
    }
    case kTzd:
      return "";
    default:
      return it.text;
  }
}

// A null model means the default format here, whereas null from compile_date_format means a
// refused model; callers must tell the two apart before rendering.
std::string format_date(const DateTime &d, const DateFormat *f) {
  if (!f) return oracle_date_text(d);
  std::string s;
  for (const DateFormat::Item &it : f->items) s += format_item(d, it);
  return s;
}

}  // namespace oci_pg

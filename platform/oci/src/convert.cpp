// Conversions between server text values and OCI external types. Server
// values arrive in text format (numbers as decimal text, bytea as \x hex,
// timestamps as ISO text); layouts of the external types follow the public
// OCI rules (see store_text and the fixed-size cases of store_value).
#include "convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "datetime.h"
#include "handles.h"
#include "number.h"
#include "text.h"

namespace oci_pg {
namespace {

// Oracle's internal TIMESTAMP (type 180): the 7 DATE bytes, then the
// nanoseconds as a 4-byte unsigned integer, most significant byte first.
constexpr ub2 kTimestampBytes = 180;

constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700,
              kInterval = 1186;

// The value of each hex digit; -1 for any other byte.
constexpr std::array<signed char, 256> kHexValues = [] {
  std::array<signed char, 256> t{};
  t.fill(-1);
  for (int c = 0; c < 10; ++c) t[size_t('0' + c)] = static_cast<signed char>(c);
  for (int c = 0; c < 6; ++c)
    t[size_t('a' + c)] = t[size_t('A' + c)] = static_cast<signed char>(10 + c);
  return t;
}();

int hexval(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

bool is_bytes(SrcKind k) { return k == SrcKind::Bytea || k == SrcKind::Bytes; }

// Server bytea text ("\x0a1b") -> bytes.
bool bytea_decode(const char *v, int len, std::string &out) {
  out.clear();
  if (len >= 2 && v[0] == '\\' && v[1] == 'x') {
    size_t n = size_t(len - 2) / 2;
    out.resize(n);
    char *o = out.data();
    for (size_t k = 0; k < n; ++k) {
      int h = hexval(v[2 + 2 * k]), l = hexval(v[3 + 2 * k]);
      if (h < 0 || l < 0) {
        out.resize(k);
        return false;
      }
      o[k] = char(h << 4 | l);
    }
    return true;
  }
  out.assign(v, size_t(len));  // escape format is never requested
  return true;
}

int render_interval(std::string_view s, bool year_month, IntervalShape shape, std::string &out);

// The value as Oracle would show it in a character variable (UTF-8).
int render_text(const char *v, int len, SrcKind k, std::string &out, const NlsFormats *nls,
                IntervalShape interval = {}) {
  switch (k) {
    case SrcKind::Number:
    case SrcKind::Int:
      return decimal_to_oracle_text(std::string_view(v, size_t(len)), out);
    case SrcKind::Bytea: {
      std::string b;
      if (!bytea_decode(v, len, b)) return ORA_INCONSISTENT_DATATYPES;
      out = hex_upper(b);
      return 0;
    }
    case SrcKind::Bytes:
      out = hex_upper(std::string_view(v, size_t(len)));
      return 0;
    case SrcKind::Date:
    case SrcKind::Timestamp:
    case SrcKind::TimestampTz: {
      DateTime d;
      if (!parse_server_datetime(std::string_view(v, size_t(len)), d)) {
        out.assign(v, size_t(len));
        return 0;
      }
      const DateFormat *f = !nls                      ? nullptr
                            : k == SrcKind::Date      ? nls->date.get()
                            : k == SrcKind::Timestamp ? nls->timestamp.get()
                                                      : nls->timestamp_tz.get();
      out = k == SrcKind::Date || f ? format_date(d, f) : oracle_timestamp_text(d);
      return 0;
    }
    case SrcKind::Bool:
      out.assign(1, (len > 0 && v[0] == 't') ? '1' : '0');
      return 0;
    case SrcKind::IntervalYm:
    case SrcKind::IntervalDs:
      return render_interval(std::string_view(v, size_t(len)), k == SrcKind::IntervalYm, interval,
                             out);
    default:
      out.assign(v, size_t(len));
      return 0;
  }
}

int render_bytes(const char *v, int len, SrcKind k, std::string &out) {
  if (k == SrcKind::Bytea) return bytea_decode(v, len, out) ? 0 : ORA_INCONSISTENT_DATATYPES;
  out.assign(v, size_t(len));  // Bytes, and the text of the other kinds
  return 0;
}

// Writes UTF-8 text in the client encoding into dst (cap bytes at most,
// whole characters only). Returns bytes written; *full gets the length the
// whole text needs.
size_t put_client_text(const char *s, size_t n, bool utf16, char *dst, size_t cap, size_t *full) {
  if (!utf16) {
    *full = n;
    size_t w = client_cut(false, s, n, cap);
    std::memcpy(dst, s, w);
    return w;
  }
  size_t w = 0, units = 0;
  size_t i = 0;
  for (; i < n && static_cast<unsigned char>(s[i]) < 0x80 && w + 2 <= cap; ++i, w += 2) {
    char16_t u = char16_t(s[i]);  // ASCII, the common case: one unit per byte
    std::memcpy(dst + w, &u, 2);
  }
  units = i;
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    int extra;
    if (b < 0x80) {
      c = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else {
      c = b & 0x07;
      extra = 3;
    }
    for (int k = 1; k <= extra && i + k < n; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    i += size_t(extra) + 1;
    char16_t u[2];
    int nu = 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      u[0] = char16_t(0xD800 + (c >> 10));
      u[1] = char16_t(0xDC00 + (c & 0x3FF));
      nu = 2;
    } else {
      u[0] = char16_t(c);
    }
    if (w == units * 2 && w + size_t(nu) * 2 <= cap) {
      std::memcpy(dst + w, u, size_t(nu) * 2);
      w += size_t(nu) * 2;
    }
    units += size_t(nu);
  }
  *full = units * 2;
  return w;
}

void truncated(Stored &o, size_t full, bool has_ind) {
  o.rcode = ORA_TRUNCATED;
  if (has_ind) o.ind = full > 32767 ? sb2(-2) : sb2(full);
}

void pad_blanks(bool utf16, char *p, size_t from, size_t to) {
  if (utf16) {
    for (size_t i = from; i + 1 < to; i += 2) {
      char16_t b = u' ';
      std::memcpy(p + i, &b, 2);
    }
  } else {
    std::memset(p + from, ' ', to - from);
  }
}

// Character external types: CHR/LNG plain, STR and AVC terminated, AFC and AVC
// blank-padded, VCS with a 2-byte and LVC with a 4-byte length prefix.
void store_text(const char *s, size_t n, ub2 dty, bool utf16, char *buf, sb4 cap, bool has_ind,
                Stored &o) {
  const size_t term = utf16 ? 2 : 1;
  size_t c = cap > 0 ? size_t(cap) : 0;
  size_t prefix = dty == SQLT_VCS ? 2 : dty == SQLT_LVC ? 4 : 0;
  bool terminated = dty == SQLT_STR || dty == SQLT_AVC;
  if (c < prefix + (terminated ? term : 0)) {
    o.rcode = ORA_TRUNCATED;
    return;
  }
  size_t area = c - prefix - (terminated ? term : 0);
  if (utf16) area &= ~size_t(1);
  size_t full;
  size_t w = put_client_text(s, n, utf16, buf + prefix, area, &full);
  if (w < full) truncated(o, full, has_ind);
  // The rest of a fixed-length buffer is blanks. A CHAR value's length is
  // its own (a CHAR(n) value has its n characters already), not the
  // buffer's; a CHARZ value is padded up to its terminator.
  if (dty == SQLT_AFC || dty == SQLT_AVC) pad_blanks(utf16, buf + prefix, w, area);
  if (dty == SQLT_AVC) w = area;
  if (terminated) std::memset(buf + prefix + w, 0, term);
  if (dty == SQLT_VCS) {
    ub2 l = ub2(w);
    std::memcpy(buf, &l, 2);
  } else if (dty == SQLT_LVC) {
    sb4 l = sb4(w);
    std::memcpy(buf, &l, 4);
  }
  o.len = ub4(w + prefix);
}

}  // namespace

void store_bytes(std::string_view b, ub2 dty, char *buf, sb4 cap, bool has_ind, Stored &o) {
  size_t prefix = dty == SQLT_LVB ? 4 : 0;
  size_t c = cap > 0 ? size_t(cap) : 0;
  if (c < prefix) {
    o.rcode = ORA_TRUNCATED;
    return;
  }
  size_t w = std::min(b.size(), c - prefix);
  std::memcpy(buf + prefix, b.data(), w);
  if (w < b.size()) truncated(o, b.size(), has_ind);
  if (prefix) {
    sb4 l = sb4(w);
    std::memcpy(buf, &l, 4);
  }
  o.len = ub4(w + prefix);
}

namespace {

// Plain decimal text ("-123", "45.67") -> integer with the fraction dropped;
// false for anything else (exponents, NaN, too many digits), which the
// general parser then handles.
bool quick_int(std::string_view t, int64_t &v) {
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  size_t start = i;
  uint64_t m = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    if (i - start >= 18) return false;
    m = m * 10 + unsigned(t[i] - '0');
  }
  if (i == start) return false;
  if (i < t.size()) {
    if (t[i] != '.') return false;
    for (++i; i < t.size(); ++i)
      if (t[i] < '0' || t[i] > '9') return false;
  }
  v = neg ? -int64_t(m) : int64_t(m);
  return true;
}

// v in an integer of N's width at buf; 1455 when it does not fit.
template <class N, class W>
int put_narrow(W v, char *buf) {
  if (!std::in_range<N>(v)) return ORA_INTEGER_OVERFLOW;
  N x = N(v);
  std::memcpy(buf, &x, sizeof x);
  return 0;
}

// v in cap bytes, signed or not as W is; 1455 when it does not fit, 1460
// for a width that is no integer's.
template <class W>
int put_int(W v, char *buf, sb4 cap) {
  constexpr bool kSigned = std::is_signed_v<W>;
  switch (cap) {
    case 1:
      return put_narrow<std::conditional_t<kSigned, int8_t, uint8_t>>(v, buf);
    case 2:
      return put_narrow<std::conditional_t<kSigned, int16_t, uint16_t>>(v, buf);
    case 4:
      return put_narrow<std::conditional_t<kSigned, int32_t, uint32_t>>(v, buf);
    case 8:
      std::memcpy(buf, &v, 8);
      return 0;
    default:
      return ORA_UNREASONABLE_CONVERSION;
  }
}

int store_int(std::string_view t, bool is_unsigned, char *buf, sb4 cap, Stored &o) {
  int e;
  if (is_unsigned) {
    uint64_t u;
    e = decimal_to_uint64(t, &u);
    if (!e) e = put_int(u, buf, cap);
  } else {
    int64_t v;
    e = quick_int(t, v) ? 0 : decimal_to_int64(t, &v);
    if (!e) e = put_int(v, buf, cap);
  }
  if (e) return e;
  o.len = ub4(cap);
  return 0;
}

int store_float(std::string_view t, char *buf, sb4 cap, Stored &o) {
  double d;
  auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  if ((r.ec != std::errc() || r.ptr != t.data() + t.size()) && !decimal_to_double(t, &d))
    return ORA_INVALID_NUMBER;
  if (cap == 4) {
    float f = float(d);
    std::memcpy(buf, &f, 4);
  } else if (cap == 8) {
    std::memcpy(buf, &d, 8);
  } else {
    return ORA_UNREASONABLE_CONVERSION;
  }
  o.len = ub4(cap);
  return 0;
}

int to_datetime(const char *v, int len, SrcKind k, DateTime &d) {
  if (k == SrcKind::Number || k == SrcKind::Int || k == SrcKind::Float || is_bytes(k) ||
      k == SrcKind::Bool)
    return ORA_INCONSISTENT_DATATYPES;
  std::string_view s(v, size_t(len));
  bool ok = k == SrcKind::Text ? parse_client_datetime(s, d) : parse_server_datetime(s, d);
  return ok ? 0 : ORA_FORMAT_MISMATCH;
}

int store_number(const char *v, int len, SrcKind k, ub2 dty, char *buf, sb4 cap, Stored &o) {
  if (is_bytes(k) || k == SrcKind::Date || k == SrcKind::Timestamp || k == SrcKind::TimestampTz)
    return ORA_INCONSISTENT_DATATYPES;
  unsigned char n[kNumberMaxBytes + 1];
  int nlen = 0;
  std::string_view t = k == SrcKind::Bool ? std::string_view(v[0] == 't' ? "1" : "0")
                                          : std::string_view(v, size_t(len));
  int e = number_from_text(t, n, &nlen);
  if (e) return e;
  if (dty == SQLT_VNU) {
    if (cap < nlen + 1) return ORA_UNREASONABLE_CONVERSION;
    buf[0] = char(nlen);
    std::memcpy(buf + 1, n, size_t(nlen));
    o.len = ub4(nlen + 1);
  } else {
    if (cap < nlen) return ORA_UNREASONABLE_CONVERSION;
    std::memcpy(buf, n, size_t(nlen));
    o.len = ub4(nlen);
  }
  return 0;
}

int store_date(const char *v, int len, SrcKind k, ub2 dty, char *buf, sb4 cap, Stored &o) {
  DateTime d;
  int e = to_datetime(v, len, k, d);
  if (e) return e;
  if (dty == SQLT_DAT || dty == kTimestampBytes) {
    const sb4 size = dty == SQLT_DAT ? 7 : 11;
    if (cap < size) return ORA_UNREASONABLE_CONVERSION;
    unsigned char b[11];
    datetime_to_oracle_date(d, b);
    for (int i = 0; i < 4; ++i) b[7 + i] = static_cast<unsigned char>(ub4(d.nanos) >> (24 - 8 * i));
    std::memcpy(buf, b, size_t(size));
    o.len = ub4(size);
  } else {
    if (cap < sb4(sizeof(OCIDate))) return ORA_UNREASONABLE_CONVERSION;
    OCIDate od{};
    od.OCIDateYYYY = sb2(d.year);
    od.OCIDateMM = ub1(d.month);
    od.OCIDateDD = ub1(d.day);
    od.OCIDateTime.OCITimeHH = ub1(d.hour);
    od.OCIDateTime.OCITimeMI = ub1(d.minute);
    od.OCIDateTime.OCITimeSS = ub1(d.second);
    std::memcpy(buf, &od, sizeof od);
    o.len = sizeof od;
  }
  return 0;
}

// The live descriptor whose pointer a define or bind slot holds, or null.
template <class T>
T *descriptor_at(const char *slot, sb4 cap, ub4 dtype) {
  void *p = nullptr;
  if (!slot || cap < sb4(sizeof p)) return nullptr;
  std::memcpy(&p, slot, sizeof p);
  return live<T>(p, dtype);
}

// Server value -> the OCIDateTime descriptor in the slot.
int store_datetime_descriptor(const char *v, int len, SrcKind k, char *buf, sb4 cap, Stored &o) {
  OCIDateTime *dt = descriptor_at<OCIDateTime>(buf, cap, OCI_DTYPE_TIMESTAMP);
  if (!dt) return ORA_UNREASONABLE_CONVERSION;
  DateTime d;
  if (int e = to_datetime(v, len, k, d)) return e;
  dt->year = sb2(d.year);
  dt->month = ub1(d.month);
  dt->day = ub1(d.day);
  dt->hour = ub1(d.hour);
  dt->minute = ub1(d.minute);
  dt->second = ub1(d.second);
  dt->fsec = ub4(d.nanos);
  dt->tz_minutes = sb2(d.has_tz ? d.tz_minutes : 0);
  o.len = sizeof(void *);
  return 0;
}

// Reads a signed integer at s[i], skipping blanks first.
bool read_int(std::string_view s, size_t &i, long long &v) {
  while (i < s.size() && s[i] == ' ') ++i;
  size_t start = i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == start) return false;
  return std::from_chars(s.data() + start + (s[start] == '+'), s.data() + i, v).ec == std::errc();
}

// Server interval text in the default style ("1 year 2 mons 3 days
// -04:05:06.5") -> months, days and nanoseconds.
bool parse_server_interval(std::string_view s, sb4 &months, sb4 &days, sb8 &nanos) {
  months = days = 0;
  nanos = 0;
  size_t i = 0;
  while (i < s.size()) {
    long long n = 0;
    size_t at = i;
    if (!read_int(s, i, n)) return false;
    if (i < s.size() && s[i] == ':') {  // [-]HH:MM:SS[.f]
      while (at < s.size() && s[at] == ' ') ++at;
      bool neg = s[at] == '-';
      long long h = n < 0 ? -n : n, m = 0, sec = 0, frac = 0;
      ++i;
      if (!read_int(s, i, m) || i >= s.size() || s[i] != ':') return false;
      ++i;
      if (!read_int(s, i, sec)) return false;
      int digits = 0;
      if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
          if (digits < 9) frac = frac * 10 + (s[i] - '0'), ++digits;
      while (digits++ < 9) frac *= 10;
      sb8 t = ((h * 60 + m) * 60 + sec) * 1000000000LL + frac;
      nanos += neg ? -t : t;
      continue;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    size_t w = i;
    while (i < s.size() && s[i] >= 'a' && s[i] <= 'z') ++i;
    std::string_view unit = s.substr(w, i - w);
    if (unit.rfind("year", 0) == 0)
      months += sb4(n * 12);
    else if (unit.rfind("mon", 0) == 0)
      months += sb4(n);
    else if (unit.rfind("day", 0) == 0)
      days += sb4(n);
    else
      return false;
  }
  return true;
}

// An interval as Oracle shows it, in the precisions of its shape:
// "+01-02" (years and months) or "+01 02:03:04.500000" (days to seconds).
int render_interval(std::string_view s, bool year_month, IntervalShape shape, std::string &out) {
  sb4 months = 0, days = 0;
  sb8 nanos = 0;
  if (!parse_server_interval(s, months, days, nanos)) return ORA_INCONSISTENT_DATATYPES;
  const int lead = std::clamp(shape.leading, 0, 9), frac = std::clamp(shape.fraction, 0, 9);
  char buf[64];
  if (year_month) {
    long m = months < 0 ? -long(months) : long(months);
    std::snprintf(buf, sizeof buf, "%c%0*ld-%02ld", months < 0 ? '-' : '+', lead, m / 12, m % 12);
  } else {
    // The server keeps the days and the time apart, as Oracle keeps the
    // fields a client gave (-1 day and +23:58:34 shows as "-1 23:58:34"):
    // the sign is the days' (the time's without days), each field shown by
    // its size. Days and a time of the other sign below them (a sum the
    // server left apart) are one value.
    __int128 total = __int128(days) * 86400000000000LL + nanos;
    bool neg = total < 0;
    long long day_count = 0;
    if (days < 0 && nanos > 0) {
      neg = true;
      day_count = -(long long)days;
      total = nanos;
    } else {
      if (neg) total = -total;
      day_count = (long long)(total / 86400000000000LL);
      total %= 86400000000000LL;
    }
    long long ns = (long long)(total % 1000000000), secs = (long long)(total / 1000000000);
    std::snprintf(buf, sizeof buf, "%c%0*lld %02lld:%02lld:%02lld", neg ? '-' : '+', lead,
                  day_count + secs / 86400, secs / 3600 % 24, secs / 60 % 60, secs % 60);
    out = buf;
    if (frac > 0) {
      char digits[24];
      std::snprintf(digits, sizeof digits, "%09lld", ns);
      out += '.';
      out.append(digits, size_t(frac));
    }
    return 0;
  }
  out = buf;
  return 0;
}

int store_interval_descriptor(const char *v, int len, char *buf, sb4 cap, Stored &o) {
  OCIInterval *iv = descriptor_at<OCIInterval>(buf, cap, 0);
  if (!iv || (iv->type != OCI_DTYPE_INTERVAL_YM && iv->type != OCI_DTYPE_INTERVAL_DS))
    return ORA_UNREASONABLE_CONVERSION;
  if (!parse_server_interval(std::string_view(v, size_t(len)), iv->months, iv->days, iv->nanos))
    return ORA_INCONSISTENT_DATATYPES;
  o.len = sizeof(void *);
  return 0;
}

// The OCIDateTime descriptor in a bind slot -> server text (with its zone
// for a TIMESTAMP WITH TIME ZONE descriptor).
int datetime_descriptor_param(const char *p, ub4 len, ParamValue &out) {
  OCIDateTime *dt = descriptor_at<OCIDateTime>(p, sb4(len), OCI_DTYPE_TIMESTAMP);
  if (!dt) return ORA_UNREASONABLE_CONVERSION;
  DateTime d;
  d.year = dt->year;
  d.month = dt->month;
  d.day = dt->day;
  d.hour = dt->hour;
  d.minute = dt->minute;
  d.second = dt->second;
  d.nanos = int(dt->fsec);
  if (int e = check_datetime(d)) return e;
  if (dt->fsec > 999999999) return ORA_BAD_FRACTIONAL_SECONDS;
  std::string text = server_datetime_text(
      DateTime{d.year < 0 ? -d.year : d.year, d.month, d.day, d.hour, d.minute, d.second, d.nanos},
      true);
  if (dt->type == OCI_DTYPE_TIMESTAMP_TZ) {
    char zone[16];
    int m = dt->tz_minutes < 0 ? -dt->tz_minutes : dt->tz_minutes;
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", dt->tz_minutes < 0 ? '-' : '+', m / 60, m % 60);
    text += zone;
  }
  if (d.year < 0) text += " BC";
  out.text = std::move(text);
  out.null = false;
  return 0;
}

// A ROWID descriptor (SQLT_RDD): its text, as the translated statement
// compares ROWIDs.
int store_rowid_descriptor(const char *v, int len, char *buf, sb4 cap, Stored &o) {
  OCIRowid *r = descriptor_at<OCIRowid>(buf, cap, OCI_DTYPE_ROWID);
  if (!r) return ORA_UNREASONABLE_CONVERSION;
  r->text.assign(v, size_t(len));
  o.len = sizeof(void *);
  return 0;
}

int rowid_descriptor_param(const char *p, ub4 len, ParamValue &out) {
  OCIRowid *r = descriptor_at<OCIRowid>(p, sb4(len), OCI_DTYPE_ROWID);
  if (!r) return ORA_UNREASONABLE_CONVERSION;
  if (r->text.empty()) return ORA_INVALID_ROWID;
  out.text = r->text;
  out.null = false;
  return 0;
}

int interval_descriptor_param(const char *p, ub4 len, ParamValue &out) {
  OCIInterval *iv = descriptor_at<OCIInterval>(p, sb4(len), 0);
  if (!iv || (iv->type != OCI_DTYPE_INTERVAL_YM && iv->type != OCI_DTYPE_INTERVAL_DS))
    return ORA_UNREASONABLE_CONVERSION;
  char buf[96];
  sb8 ns = iv->nanos;
  std::snprintf(buf, sizeof buf, "%d months %d days %s%lld.%09lld seconds", int(iv->months),
                int(iv->days), ns < 0 ? "-" : "", (long long)((ns < 0 ? -ns : ns) / 1000000000LL),
                (long long)((ns < 0 ? -ns : ns) % 1000000000LL));
  out.text = buf;
  out.null = false;
  return 0;
}

}  // namespace

bool scan_server_array(const char *v, int len, std::vector<TextItem> &items,
                       std::string &unescaped) {
  items.clear();
  unescaped.clear();
  int i = 0;
  if (len < 2 || v[0] != '{' || v[len - 1] != '}') return false;
  ++i;
  if (i == len - 1) return true;  // {}
  while (i < len - 1) {
    TextItem it;
    bool quoted = v[i] == '"';
    if (quoted) {
      int from = ++i;
      while (i < len - 1 && v[i] != '"' && v[i] != '\\') ++i;
      if (i < len - 1 && v[i] == '\\') {  // escapes: the element unescaped
        it.unescaped = true;
        it.offset = unescaped.size();
        unescaped.append(v + from, size_t(i - from));
        for (; i < len - 1 && v[i] != '"'; ++i) {
          if (v[i] == '\\' && i + 1 < len - 1) ++i;
          unescaped.push_back(v[i]);
        }
        it.size = unescaped.size() - it.offset;
      } else {
        it.offset = size_t(from);
        it.size = size_t(i - from);
      }
      if (i >= len - 1) return false;
      ++i;  // closing quote
    } else {
      int from = i;
      while (i < len - 1 && v[i] != ',') ++i;
      it.offset = size_t(from);
      it.size = size_t(i - from);
      it.null = std::string_view(v + from, it.size) == "NULL";
    }
    items.push_back(it);
    if (i < len - 1) {
      if (v[i] != ',') return false;
      ++i;
    }
  }
  return true;
}

bool parse_server_array(const char *v, int len, std::vector<std::optional<std::string>> &out) {
  out.clear();
  std::vector<TextItem> items;
  std::string unescaped;
  if (!scan_server_array(v, len, items, unescaped)) return false;
  for (const TextItem &it : items) {
    if (it.null)
      out.emplace_back(std::nullopt);
    else
      out.emplace_back(std::string(item_text(v, unescaped, it)));
  }
  return true;
}

SrcKind array_element_kind(Oid array_type) {
  static const struct {
    Oid array, element;
  } kArrays[] = {{1000, kBool},      {1001, kBytea},  {1005, kInt2},        {1007, kInt4},
                 {1016, kInt8},      {1021, kFloat4}, {1022, kFloat8},      {1231, kNumeric},
                 {1115, kTimestamp}, {1182, kDate},   {1185, kTimestampTz}, {0, 0}};
  for (auto *a = kArrays; a->array; ++a)
    if (a->array == array_type) return src_kind(a->element, -1);
  return SrcKind::Text;
}

bool is_char_type(ub2 dty) {
  switch (dty) {
    case SQLT_CHR:
    case SQLT_STR:
    case SQLT_VCS:
    case SQLT_AFC:
    case SQLT_AVC:
    case SQLT_LVC:
    case SQLT_LNG:
      return true;
    default:
      return false;
  }
}

IntervalShape interval_shape(int typmod) {
  IntervalShape shape;
  if (typmod < 0) {
    // No declared type (a bind, a function's value): Oracle's widest.
    shape.leading = shape.fraction = 9;
  } else if ((typmod & 0xFFFF) != 0xFFFF) {
    shape.fraction = typmod & 0xFFFF;
  }
  return shape;
}

SrcKind src_kind(Oid type, int typmod) {
  switch (type) {
    case kBool:
      return SrcKind::Bool;
    case kBytea:
      return SrcKind::Bytea;
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid:
      return SrcKind::Int;
    case kFloat4:
    case kFloat8:
      return SrcKind::Float;
    case kNumeric:
      return SrcKind::Number;
    case kDate:
      return SrcKind::Date;
    case kTimestamp:
      return typmod == 0 ? SrcKind::Date : SrcKind::Timestamp;
    case kTimestampTz:
      return SrcKind::TimestampTz;
    case kInterval:
      // A year-month range in the type modifier (interval year to month);
      // any other interval counts days to seconds.
      return typmod >= 0 && ((typmod >> 16) & 0x6) != 0 ? SrcKind::IntervalYm : SrcKind::IntervalDs;
    default:
      return SrcKind::Text;
  }
}

bool binary_result_type(Oid type, Oid varchar2, Oid nvarchar2) {
  constexpr Oid kText = 25, kBpchar = 1042, kVarchar = 1043;
  switch (type) {
    case kBytea:
    case kInt2:
    case kInt4:
    case kInt8:
    case kNumeric:
    case kFloat4:
    case kFloat8:
    case kDate:
    case kTimestamp:
    case kText:
    case kBpchar:
    case kVarchar:
      return true;
    default:
      return type != 0 && (type == varchar2 || type == nvarchar2);
  }
}

namespace {

// A big-endian integer of n bytes.
uint64_t big_endian(const char *v, int n) {
  uint64_t x = 0;
  for (int i = 0; i < n; ++i) x = x << 8 | static_cast<unsigned char>(v[i]);
  return x;
}

// The head of a numeric's binary form: digit count, weight, sign, display
// scale. false when the value is shorter than a head or its length is not
// the one its digit count gives.
struct NumericHead {
  int ndigits, weight, dscale;
  unsigned sign;
};
[[gnu::always_inline]] inline bool numeric_head(const char *v, int len, NumericHead &h) {
  if (len < 8) return false;
  h.ndigits = int(be16(v));
  h.weight = int16_t(be16(v + 2));
  h.sign = be16(v + 4);
  h.dscale = int(be16(v + 6));
  return len == 8 + 2 * h.ndigits;
}

// Base-10,000 digit i (0 the most significant) of a numeric's binary form.
int numeric_digit(const char *v, int i) { return int(be16(v + 8 + 2 * i)); }

// A binary integer of 2, 4 or 8 bytes into x; false for any other length.
bool binary_int(const char *v, int len, int64_t &x) {
  if (len != 2 && len != 4 && len != 8) return false;
  const uint64_t u = big_endian(v, len);
  x = len == 2 ? int16_t(u) : len == 4 ? int32_t(u) : int64_t(u);
  return true;
}

// A numeric's binary form (digit count, weight, sign, display scale, then
// base-10,000 digits, each 16 bits big-endian) as numeric_out writes it:
// the integer digits without leading zeros ("0" when there are none), then
// exactly dscale decimals.
bool numeric_text(const char *v, int len, std::string &out) {
  NumericHead h;
  if (!numeric_head(v, len, h) || h.dscale > 0x3FFF) return false;
  const int ndigits = h.ndigits, dscale = h.dscale, weight = h.weight;
  const unsigned sign = h.sign;
  out.clear();
  if (sign == 0xC000) return out.assign("NaN"), true;
  if (sign == 0xD000) return out.assign("Infinity"), true;
  if (sign == 0xF000) return out.assign("-Infinity"), true;
  if (sign != 0 && sign != 0x4000) return false;
  auto digit = [&](int i) {  // digit i (0 the most significant), 0 past the stored ones
    return i >= 0 && i < ndigits ? numeric_digit(v, i) : 0;
  };
  for (int i = 0; i < ndigits; ++i)
    if (digit(i) > 9999) return false;
  if (sign == 0x4000) out.push_back('-');
  if (weight < 0) {
    out.push_back('0');
  } else {
    char buf[8];
    for (int i = 0; i <= weight; ++i) {
      int d = digit(i);
      if (i == 0) {
        out.append(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
      } else {
        for (int div = 1000; div > 0; div /= 10) out.push_back(char('0' + d / div % 10));
      }
    }
  }
  if (dscale > 0) {
    out.push_back('.');
    for (int i = weight + 1, written = 0; written < dscale; ++i)
      for (int div = 1000; div > 0 && written < dscale; div /= 10, ++written)
        out.push_back(char('0' + digit(i) / div % 10));
  }
  return true;
}

// A float4 (4 bytes) or float8 (8 bytes) as float4out / float8out write it
// (extra_float_digits 1): the shortest digits that read back as the same
// value, in fixed notation for decimal exponents from -4 up to 5 (float4)
// or 14 (float8), else as d.ddde+XX; "NaN", "Infinity", "-Infinity", "-0".
bool float_text(const char *v, int len, std::string &out) {
  if (len != 4 && len != 8) return false;
  const uint64_t u = big_endian(v, len);
  char buf[48];
  std::to_chars_result r;
  double d;
  if (len == 4) {
    float f;
    const uint32_t w = uint32_t(u);
    std::memcpy(&f, &w, 4);
    d = f;
    r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  } else {
    std::memcpy(&d, &u, 8);
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  }
  if (std::isnan(d)) return out.assign("NaN"), true;
  if (std::isinf(d)) return out.assign(d < 0 ? "-Infinity" : "Infinity"), true;
  if (d == 0) return out.assign(std::signbit(d) ? "-0" : "0"), true;
  // buf: [-]d[.ddd]e(+|-)XX
  std::string_view sci(buf, size_t(r.ptr - buf));
  const size_t e = sci.find('e');
  const bool neg = sci[0] == '-';
  std::string digits;
  for (char c : sci.substr(neg ? 1 : 0, e - (neg ? 1 : 0)))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  out.clear();
  if (neg) out.push_back('-');
  const int fixed_below = len == 4 ? 6 : 15;
  if (exp < -4 || exp >= fixed_below) {
    out.append(sci.substr(neg ? 1 : 0));
    return true;
  }
  const int n = int(digits.size());
  if (exp < 0) {
    out.append("0.").append(size_t(-exp - 1), '0').append(digits);
  } else if (n <= exp + 1) {
    out.append(digits).append(size_t(exp + 1 - n), '0');
  } else {
    out.append(digits, 0, size_t(exp + 1)).append(".").append(digits, size_t(exp + 1));
  }
  return true;
}

// The proleptic Gregorian date of a day counted from 1970-01-01 (year 0
// is 1 BC).
void civil_date(int64_t z, int *year, int *month, int *day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = int(doy - (153 * mp + 2) / 5 + 1);
  *month = int(mp < 10 ? mp + 3 : mp - 9);
  *year = int(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

// A date (4 bytes, days from 2000-01-01) or a timestamp without time zone
// (8 bytes, microseconds from 2000-01-01 00:00) as the server writes it in
// DateStyle ISO: YYYY-MM-DD[ HH:MI:SS[.ffffff]][ BC], the fraction without
// its trailing zeros; "infinity" and "-infinity" for the unbounded values.
// A timestamp with time zone (zoned: 8 bytes, microseconds from
// 2000-01-01 00:00 UTC) is written in the zone `zone` seconds east of UTC,
// its offset after the time: +HH, +HH:MI or +HH:MI:SS.
bool datetime_text(const char *v, int len, std::string &out, bool zoned = false, int zone = 0) {
  constexpr int64_t kEpochDays = 10957, kDayMicros = 86400000000LL;  // 2000-01-01 from 1970
  int64_t day, micros = 0;
  if (len == 4 && !zoned) {
    const int32_t x = int32_t(uint32_t(big_endian(v, 4)));
    if (x == INT32_MIN || x == INT32_MAX) return out.assign(x < 0 ? "-infinity" : "infinity"), true;
    day = x;
  } else if (len == 8) {
    int64_t x = int64_t(big_endian(v, 8));
    if (x == INT64_MIN || x == INT64_MAX) return out.assign(x < 0 ? "-infinity" : "infinity"), true;
    // The zone's shift past the type's range is no value the server writes.
    if (__builtin_add_overflow(x, int64_t(zone) * 1000000, &x)) return false;
    day = x / kDayMicros;
    micros = x % kDayMicros;
    if (micros < 0) micros += kDayMicros, day -= 1;
  } else {
    return false;
  }
  int year, month, mday;
  civil_date(day + kEpochDays, &year, &month, &mday);
  const bool bc = year <= 0;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", bc ? 1 - year : year, month, mday);
  out.assign(buf, size_t(n));
  if (len == 8) {
    const int64_t secs = micros / 1000000, frac = micros % 1000000;
    n = std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", int(secs / 3600), int(secs / 60 % 60),
                      int(secs % 60));
    out.append(buf, size_t(n));
    if (frac) {
      n = std::snprintf(buf, sizeof buf, ".%06d", int(frac));
      while (buf[n - 1] == '0') --n;
      out.append(buf, size_t(n));
    }
  }
  if (zoned) {
    const int a = zone < 0 ? -zone : zone;
    if (a % 60)
      n = std::snprintf(buf, sizeof buf, "%c%02d:%02d:%02d", zone < 0 ? '-' : '+', a / 3600,
                        a / 60 % 60, a % 60);
    else if (a / 60 % 60)
      n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", zone < 0 ? '-' : '+', a / 3600,
                        a / 60 % 60);
    else
      n = std::snprintf(buf, sizeof buf, "%c%02d", zone < 0 ? '-' : '+', a / 3600);
    out.append(buf, size_t(n));
  }
  if (bc) out.append(" BC");
  return true;
}

}  // namespace

bool store_binary_number(const char *v, int len, ub2 dty, char *buf, sb4 cap, Stored &o) {
  NumericHead h;
  if ((dty != SQLT_VNU && dty != SQLT_NUM) || !numeric_head(v, len, h)) return false;
  const int ndigits = h.ndigits, weight = h.weight;
  const unsigned sign = h.sign;
  if ((sign != 0 && sign != 0x4000) || ndigits > 11) return false;
  const auto *u = reinterpret_cast<const unsigned char *>(v);
  const bool neg = sign == 0x4000;
  const int head = dty == SQLT_VNU ? 1 : 0;
  int exp = 2 * weight + 2;
  const unsigned char *q = u + 8;
  // Up to 5 digits (10 pairs) of a moderate exponent, the buffer holding
  // them: each pair's byte written straight into place (what most numbers
  // take), up to the last pair that is not zero (no byte past the NUMBER
  // is written). The exponent stays within the NUMBER's range whatever
  // leading zero pairs take off it.
  if (ndigits <= 5 && weight >= -25 && weight <= 29 && cap >= head + 12) {
    auto *out = reinterpret_cast<unsigned char *>(buf) + head;
    unsigned char *first = out + 1, *m = first;
    int last = ndigits - 1;  // the last digit that is not zero
    while (last >= 0 && q[2 * last] == 0 && q[2 * last + 1] == 0) --last;
    for (int i = 0; i <= last; ++i, q += 2) {
      const unsigned x = unsigned(q[0] << 8 | q[1]);
      if (x > 9999) return false;
      const unsigned hi = x / 100, lo = x - hi * 100;
      if (m == first && hi == 0) {  // a leading zero pair
        --exp;
        if (lo == 0) {
          --exp;
          continue;
        }
      } else {
        *m++ = static_cast<unsigned char>(neg ? 101 - hi : hi + 1);
        if (i == last && lo == 0) break;  // the trailing zero pair
      }
      *m++ = static_cast<unsigned char>(neg ? 101 - lo : lo + 1);
    }
    int nlen = 1;
    if (m == first) {
      out[0] = 0x80;  // zero
    } else if (neg) {
      out[0] = static_cast<unsigned char>(63 - exp);
      *m++ = 102;  // fewer than 20 pairs: the terminator
      nlen = int(m - out);
    } else {
      out[0] = static_cast<unsigned char>(192 + exp);
      nlen = int(m - out);
    }
    if (head) out[-1] = static_cast<unsigned char>(nlen);
    o = Stored{};
    o.len = ub4(nlen + head);
    return true;
  }
  // The base-10,000 digits as base-100 pairs: 0.d1d2... x 100^exp, without
  // the leading and trailing zero pairs.
  unsigned char d[22];
  int n = 0;
  for (int i = 0; i < ndigits; ++i, q += 2) {
    const unsigned x = unsigned(q[0] << 8 | q[1]);
    if (x > 9999) return false;
    const unsigned hi = x / 100, lo = x - hi * 100;
    if (n == 0 && hi == 0) {  // a leading zero pair
      --exp;
      if (lo == 0) {
        --exp;
        continue;
      }
    } else {
      d[n++] = static_cast<unsigned char>(hi);
    }
    d[n++] = static_cast<unsigned char>(lo);
  }
  while (n > 0 && d[n - 1] == 0) --n;
  // Beyond 20 pairs the value rounds, and the extreme exponents over- or
  // underflow: the text conversion decides those.
  if (n > 0 && (n > 20 || exp < -60 || exp > 60)) return false;
  const int nlen = n == 0 ? 1 : 1 + n + (neg && n + 1 < kNumberMaxBytes);
  if (cap < nlen + head) return false;
  // Written straight into buf: the bytes the text conversion writes.
  auto *p = reinterpret_cast<unsigned char *>(buf);
  if (head) *p++ = static_cast<unsigned char>(nlen);
  if (n == 0) {
    *p = 0x80;  // zero
  } else if (neg) {
    *p++ = static_cast<unsigned char>(63 - exp);
    for (int i = 0; i < n; ++i) *p++ = static_cast<unsigned char>(101 - d[i]);
    if (n + 1 < kNumberMaxBytes) *p = 102;
  } else {
    *p++ = static_cast<unsigned char>(192 + exp);
    for (int i = 0; i < n; ++i) *p++ = static_cast<unsigned char>(d[i] + 1);
  }
  o = Stored{};
  o.len = ub4(nlen + head);
  return true;
}

namespace {

// The powers of ten up to 10^19 (the largest in 64 bits), and those a
// double holds exactly (up to 10^22).
constexpr uint64_t kTens[] = {1,
                              10,
                              100,
                              1000,
                              10000,
                              100000,
                              1000000,
                              10000000,
                              100000000,
                              1000000000,
                              10000000000,
                              100000000000,
                              1000000000000,
                              10000000000000,
                              100000000000000,
                              1000000000000000,
                              10000000000000000,
                              100000000000000000,
                              1000000000000000000,
                              10000000000000000000u};
constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// An integer (2, 4 or 8 bytes) or numeric read in binary format as the
// decimal m x 10^exp10; false for NaN, the
// infinities, a malformed value, more significant digits than 19 and, for
// a numeric, digits beyond its display scale (which its text would drop).
bool binary_decimal(SrcKind k, const char *v, int len, bool *neg, uint64_t *m, int *exp10) {
  int dscale = 0;
  if (k == SrcKind::Int) {
    int64_t x;
    if (!binary_int(v, len, x)) return false;
    *neg = x < 0;
    *m = x < 0 ? 0 - uint64_t(x) : uint64_t(x);
    *exp10 = 0;
  } else {
    NumericHead h;
    if (k != SrcKind::Number || !numeric_head(v, len, h)) return false;
    const int ndigits = h.ndigits, weight = h.weight;
    dscale = h.dscale;
    if ((h.sign != 0 && h.sign != 0x4000) || ndigits > 5) return false;
    uint64_t x = 0;
    for (int i = 0; i < ndigits; ++i) {
      const uint64_t d = uint64_t(numeric_digit(v, i));
      if (d > 9999 || __builtin_mul_overflow(x, 10000, &x) || __builtin_add_overflow(x, d, &x))
        return false;
    }
    *neg = h.sign == 0x4000;
    *m = x;
    *exp10 = 4 * (weight - ndigits + 1);
  }
  if (*m == 0) return *neg = false, *exp10 = 0, true;
  while (*exp10 < -dscale && *m % 10 == 0) *m /= 10, ++*exp10;
  return *exp10 >= -dscale;
}

}  // namespace

bool store_binary_scalar(const char *v, int len, SrcKind k, ub2 dty, char *buf, sb4 cap,
                         Stored &o) {
  bool neg;
  uint64_t m;
  int exp10;
  if (!binary_decimal(k, v, len, &neg, &m, &exp10)) return false;
  o = Stored{};
  switch (dty) {
    case SQLT_INT:
    case SQLT_UIN: {
      // The fraction dropped, as the text conversion does.
      if (exp10 < 0) m = exp10 < -19 ? 0 : m / kTens[-exp10];
      if (exp10 > 0 && (exp10 > 19 || __builtin_mul_overflow(m, kTens[exp10], &m))) return false;
      if (dty == SQLT_UIN) {
        if (neg && m) return false;
        o.error = put_int(m, buf, cap);
      } else {
        if (m > uint64_t(INT64_MAX) + (neg ? 1 : 0)) return false;
        o.error = put_int(neg ? int64_t(0 - m) : int64_t(m), buf, cap);
      }
      break;
    }
    case SQLT_FLT:
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE:
    case SQLT_IBFLOAT:
    case SQLT_IBDOUBLE: {
      // Exact digits and an exact power of ten: one rounding, the double
      // the text's digits read as.
      while ((m > (uint64_t(1) << 53) || exp10 < -22) && m % 10 == 0) m /= 10, ++exp10;
      if (m > (uint64_t(1) << 53) || exp10 < -22 || exp10 > 22 || (cap != 4 && cap != 8))
        return false;
      double d = exp10 < 0 ? double(m) / kExact[-exp10] : double(m) * kExact[exp10];
      if (neg) d = -d;
      if (cap == 4) {
        const float f = float(d);
        std::memcpy(buf, &f, 4);
      } else {
        std::memcpy(buf, &d, 8);
      }
      break;
    }
    default:
      return false;
  }
  if (!o.error) o.len = ub4(cap);
  return true;
}

namespace {

// A numeric of at most four base-10,000 digits read in binary format as
// the decimal m x 10^exp10, as binary_decimal reads it (its trailing zeros
// left on); false where binary_decimal would answer false, and for more
// digits.
[[gnu::always_inline]] inline bool short_decimal(const char *v, int len, bool *neg, uint64_t *m,
                                                 int *exp10) {
  NumericHead h;
  if (!numeric_head(v, len, h) || (h.sign != 0 && h.sign != 0x4000) || h.ndigits > 4) return false;
  uint64_t x = 0;
  for (int i = 0; i < h.ndigits; ++i) {
    const unsigned d = be16(v + 8 + 2 * i);
    if (d > 9999) return false;
    x = x * 10000 + d;
  }
  if (x == 0) return *neg = false, *m = 0, *exp10 = 0, true;
  const int e = 4 * (h.weight - h.ndigits + 1);
  // Digits past the display scale, which the text leaves out, are zeros.
  const int past = -e - h.dscale;
  if (past > 0 && (past > 16 || x % kTens[past] != 0)) return false;
  *neg = h.sign == 0x4000;
  *m = x;
  *exp10 = e;
  return true;
}

}  // namespace

bool binary_to_int64(const char *v, int len, SrcKind k, int64_t *x) {
  if (k == SrcKind::Int) return binary_int(v, len, *x);
  bool neg;
  uint64_t m;
  int e;
  if (k != SrcKind::Number || !short_decimal(v, len, &neg, &m, &e)) return false;
  if (e < 0) m = e < -19 ? 0 : m / kTens[-e];  // the fraction dropped
  if (e > 0 && (e > 19 || __builtin_mul_overflow(m, kTens[e], &m))) return false;
  if (m > uint64_t(INT64_MAX) + (neg ? 1 : 0)) return false;
  *x = neg ? int64_t(0 - m) : int64_t(m);
  return true;
}

bool binary_to_double(const char *v, int len, SrcKind k, double *d) {
  bool neg;
  uint64_t m;
  int e = 0;
  if (k == SrcKind::Int) {
    int64_t x;
    if (!binary_int(v, len, x)) return false;
    neg = x < 0;
    m = neg ? 0 - uint64_t(x) : uint64_t(x);
  } else if (k != SrcKind::Number || !short_decimal(v, len, &neg, &m, &e)) {
    return false;
  }
  if (m > (uint64_t(1) << 53) || e < -22 || e > 22) return false;
  const double r = e < 0 ? double(m) / kExact[-e] : double(m) * kExact[e];
  *d = neg ? -r : r;
  return true;
}

bool binary_value_text(SrcKind k, const char *v, int len, std::string &out, int zone) {
  if (k == SrcKind::Number) return numeric_text(v, len, out);
  if (k == SrcKind::Float) return float_text(v, len, out);
  if (k == SrcKind::Date || k == SrcKind::Timestamp) return datetime_text(v, len, out);
  if (k == SrcKind::TimestampTz) return datetime_text(v, len, out, true, zone);
  int64_t x;
  if (k != SrcKind::Int || !binary_int(v, len, x)) return false;
  char buf[24];
  out.assign(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
  return true;
}

bool binary_record(const char *v, int len, BinaryParts &out) {
  if (len < 4) return false;
  const int64_t n = int32_t(uint32_t(big_endian(v, 4)));
  if (n < 0 || n > (len - 4) / 8) return false;
  out = BinaryParts{};
  out.count = int(n);
  out.p = v + 4;
  out.end = v + len;
  out.record = true;
  return true;
}

bool binary_array(const char *v, int len, BinaryParts &out) {
  if (len < 12) return false;
  const int32_t ndim = int32_t(uint32_t(big_endian(v, 4)));
  out = BinaryParts{};
  out.elem = Oid(big_endian(v + 8, 4));
  out.p = v + 12;
  out.end = v + len;
  if (ndim == 0) return out.p == out.end;
  if (ndim != 1 || len < 20) return false;
  const int64_t n = int32_t(uint32_t(big_endian(v + 12, 4)));
  if (n < 0 || n > (len - 20) / 4) return false;
  out.count = int(n);
  out.lbound = int32_t(uint32_t(big_endian(v + 16, 4)));
  out.p = v + 20;
  return true;
}

void append_part(std::string &out, std::string_view v, bool element, PartText rules) {
  bool q = v.empty();
  for (char c : v)
    if (c == '"' || c == '\\' || c == ' ' || (c >= '\t' && c <= '\r') ||
        (element ? c == '{' || c == '}' || c == ',' : c == '(' || c == ')' || c == ',')) {
      q = true;
      break;
    }
  if (element && v.size() == 4 && (v[0] | 0x20) == 'n' && (v[1] | 0x20) == 'u' &&
      (v[2] | 0x20) == 'l' && (v[3] | 0x20) == 'l')
    q = true;
  if (!q) {
    out.append(v);
    return;
  }
  // record_out doubles a quote or backslash; array_out and both readers
  // take it escaped.
  const bool doubled = !element && rules == PartText::Output;
  out.push_back('"');
  for (char c : v) {
    if (c == '"' || c == '\\') out.push_back(doubled ? c : '\\');
    out.push_back(c);
  }
  out.push_back('"');
}

namespace {

std::string hex_text(std::string_view bytes, const char *digits) {
  std::string s;
  s.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 15]);
  }
  return s;
}

}  // namespace

std::string hex_upper(std::string_view bytes) { return hex_text(bytes, "0123456789ABCDEF"); }

std::string hex_lower(std::string_view bytes) { return hex_text(bytes, "0123456789abcdef"); }

bool binary_structured_text(const WireTypes &types, Oid type, const char *v, int len, int zone,
                            std::string &out, int depth) {
  // The parts name their own types: nesting is capped whatever they say.
  if (depth > kMaxWireDepth) return false;
  auto it = types.find(type);
  for (int hops = 0; it != types.end() && it->second.kind == 'd' && hops < 16; ++hops)
    it = types.find(type = it->second.child);
  const char kind = it == types.end() ? 'l' : it->second.kind;
  if (kind == 'd') return false;
  if (kind == 'l') {
    const SrcKind k = src_kind(type, -1);
    if (k == SrcKind::Bytea) {
      out.assign("\\x").append(hex_lower(std::string_view(v, size_t(len))));
      return true;
    }
    if (k == SrcKind::Text) return out.assign(v, size_t(len)), true;
    return binary_value_text(k, v, len, out, zone);
  }
  BinaryParts parts;
  const bool record = kind == 'c';
  if (!(record ? binary_record(v, len, parts) : binary_array(v, len, parts))) return false;
  out.clear();
  if (!record && parts.count > 0 && parts.lbound != 1) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "[%d:%lld]=", parts.lbound,
                                static_cast<long long>(parts.lbound) + parts.count - 1);
    out.append(buf, size_t(n));
  }
  out.push_back(record ? '(' : '{');
  std::string part;
  for (int i = 0; i < parts.count; ++i) {
    Oid t = 0;
    const char *x = nullptr;
    int n = 0;
    if (!parts.next(&t, &x, &n)) return false;
    if (i) out.push_back(',');
    if (n < 0) {
      if (!record) out.append("NULL");
      continue;
    }
    if (!binary_structured_text(types, t, x, n, zone, part, depth + 1)) return false;
    append_part(out, part, !record, PartText::Output);
  }
  out.push_back(record ? ')' : '}');
  return parts.p == parts.end;
}

sb4 fixed_size(ub2 dty) {
  switch (dty) {
    case SQLT_DAT:
      return 7;
    case kTimestampBytes:
      return 11;
    case SQLT_ODT:
      return sizeof(OCIDate);
    case SQLT_VNU:
      return 22;
    case SQLT_NUM:
      return 21;
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ:
    case SQLT_DATE:
    case SQLT_INTERVAL_YM:
    case SQLT_INTERVAL_DS:
    case SQLT_RDD:
      return sb4(sizeof(void *));
    default:
      return 0;
  }
}

void store_value(const char *v, int len, bool null, SrcKind k, ub2 dty, bool utf16, char *buf,
                 sb4 cap, bool has_ind, Stored &o, const NlsFormats *nls, IntervalShape interval) {
  o = Stored{};
  if (null) {
    o.ind = -1;
    if (!has_ind) o.rcode = ORA_NULL_FETCHED;
    return;
  }
  int e = 0;
  switch (dty) {
    case SQLT_CHR:
    case SQLT_STR:
    case SQLT_VCS:
    case SQLT_AFC:
    case SQLT_AVC:
    case SQLT_LVC:
    case SQLT_LNG: {
      if (k == SrcKind::Text) {
        store_text(v, size_t(len), dty, utf16, buf, cap, has_ind, o);
        return;
      }
      std::string s;
      e = render_text(v, len, k, s, nls, interval);
      if (!e) store_text(s.data(), s.size(), dty, utf16, buf, cap, has_ind, o);
      break;
    }
    case SQLT_BIN:
    case SQLT_LBI:
    case SQLT_LVB: {
      if (k == SrcKind::Bytes) {  // read in binary: the bytes as they came
        store_bytes(std::string_view(v, size_t(len)), dty, buf, cap, has_ind, o);
        break;
      }
      thread_local std::string b;  // a fetch's values decode without allocating
      e = render_bytes(v, len, k, b);
      if (!e) store_bytes(b, dty, buf, cap, has_ind, o);
      break;
    }
    case SQLT_NUM:
    case SQLT_VNU:
      e = store_number(v, len, k, dty, buf, cap, o);
      break;
    case SQLT_INT:
    case SQLT_UIN:
      if (is_bytes(k) || k == SrcKind::Date || k == SrcKind::Timestamp ||
          k == SrcKind::TimestampTz) {
        e = ORA_INCONSISTENT_DATATYPES;
        break;
      }
      e = store_int(k == SrcKind::Bool ? std::string_view(v[0] == 't' ? "1" : "0")
                                       : std::string_view(v, size_t(len)),
                    dty == SQLT_UIN, buf, cap, o);
      break;
    case SQLT_FLT:
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE:
    case SQLT_IBFLOAT:
    case SQLT_IBDOUBLE:
      if (k != SrcKind::Number && k != SrcKind::Int && k != SrcKind::Float && k != SrcKind::Text) {
        e = ORA_INCONSISTENT_DATATYPES;
        break;
      }
      e = store_float(std::string_view(v, size_t(len)), buf, cap, o);
      break;
    case SQLT_DAT:
    case SQLT_ODT:
    case kTimestampBytes:
      e = store_date(v, len, k, dty, buf, cap, o);
      break;
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ:
    case SQLT_DATE:
      e = store_datetime_descriptor(v, len, k, buf, cap, o);
      break;
    case SQLT_INTERVAL_YM:
    case SQLT_INTERVAL_DS:
      e = store_interval_descriptor(v, len, buf, cap, o);
      break;
    case SQLT_RDD:
      e = store_rowid_descriptor(v, len, buf, cap, o);
      break;
    default:
      e = ORA_UNIMPLEMENTED;
  }
  o.error = e;
}

int render_value(const char *v, int len, SrcKind k, ub2 dty, bool utf16, std::string &out,
                 const NlsFormats *nls) {
  if (dty == SQLT_BIN || dty == SQLT_LBI || dty == SQLT_LVB) return render_bytes(v, len, k, out);
  if (is_char_type(dty)) {
    std::string s;
    int e = k == SrcKind::Text ? (s.assign(v, size_t(len)), 0) : render_text(v, len, k, s, nls);
    if (e) return e;
    return utf8_to_client(utf16, s, out) ? 0 : ORA_PARTIAL_MULTIBYTE;
  }
  char buf[32];
  Stored o;
  store_value(v, len, false, k, dty, utf16, buf, fixed_size(dty) ? fixed_size(dty) : 8, true, o);
  if (o.error) return o.error;
  out.assign(buf, o.len);
  return 0;
}

namespace {

int text_param(const char *p, size_t n, bool utf16, ParamValue &out) {
  if (n == 0) return 0;  // Oracle: a zero-length string is NULL
  if (!client_to_utf8(utf16, p, n, out.text)) return ORA_PARTIAL_MULTIBYTE;
  out.null = false;
  return 0;
}

int int_param(const char *p, ub4 len, bool is_unsigned, ParamValue &out) {
  if (!client_int_text(p, len, is_unsigned, out.text)) return ORA_UNREASONABLE_CONVERSION;
  out.null = false;
  return 0;
}

int float_param(const char *p, ub4 len, ParamValue &out) {
  if (len == 4) {
    float f;
    std::memcpy(&f, p, 4);
    char buf[32];
    if (f != f || f - f != 0) {
      out.text = double_text(double(f));
    } else {
      auto r = std::to_chars(buf, buf + sizeof buf, f);
      out.text.assign(buf, r.ptr);
    }
  } else if (len == 8) {
    double d;
    std::memcpy(&d, p, 8);
    out.text = double_text(d);
  } else {
    return ORA_UNREASONABLE_CONVERSION;
  }
  out.null = false;
  return 0;
}

int date_param(const char *p, ub4 len, ub2 dty, ParamValue &out) {
  DateTime d;
  if (dty == SQLT_DAT || dty == kTimestampBytes) {
    if (len < 7) return ORA_UNREASONABLE_CONVERSION;
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    int e = oracle_date_to_datetime(b, d);
    if (e) return e;
    if (dty == kTimestampBytes && len >= 11) {
      ub4 ns = ub4(b[7]) << 24 | ub4(b[8]) << 16 | ub4(b[9]) << 8 | ub4(b[10]);
      if (ns > 999999999) return ORA_BAD_FRACTIONAL_SECONDS;
      d.nanos = int(ns);
    }
  } else {
    if (len < sizeof(OCIDate)) return ORA_UNREASONABLE_CONVERSION;
    OCIDate od;
    std::memcpy(&od, p, sizeof od);
    d.year = od.OCIDateYYYY;
    d.month = od.OCIDateMM;
    d.day = od.OCIDateDD;
    d.hour = od.OCIDateTime.OCITimeHH;
    d.minute = od.OCIDateTime.OCITimeMI;
    d.second = od.OCIDateTime.OCITimeSS;
    int e = check_datetime(d);
    if (e) return e;
  }
  out.text = server_datetime_text(d, dty == kTimestampBytes);
  out.null = false;
  return 0;
}

}  // namespace

int param_from_client(ub2 dty, const char *p, ub4 len, bool utf16, ParamValue &out) {
  out = ParamValue{};
  if (!p && len) return ORA_UNREASONABLE_CONVERSION;
  switch (dty) {
    case SQLT_CHR:
    case SQLT_LNG:
    case SQLT_AFC:
      return text_param(p, len, utf16, out);
    case SQLT_STR:
    case SQLT_AVC:
      return text_param(p, client_strlen(utf16, p, len), utf16, out);
    case SQLT_VCS: {
      if (len < 2) return ORA_UNREASONABLE_CONVERSION;
      ub2 n;
      std::memcpy(&n, p, 2);
      return text_param(p + 2, std::min<size_t>(n, len - 2), utf16, out);
    }
    case SQLT_LVC:
    case SQLT_LVB: {
      if (len < 4) return ORA_UNREASONABLE_CONVERSION;
      sb4 n;
      std::memcpy(&n, p, 4);
      size_t m = n < 0 ? 0 : std::min<size_t>(size_t(n), len - 4);
      if (dty == SQLT_LVC) return text_param(p + 4, m, utf16, out);
      if (m) {
        out.text.assign(p + 4, m);
        out.null = false;
        out.binary = true;
      }
      return 0;
    }
    case SQLT_BIN:
    case SQLT_LBI:
      if (len) {
        out.text.assign(p, len);
        out.null = false;
        out.binary = true;
      }
      return 0;
    case SQLT_NUM:
      if (!number_to_text(reinterpret_cast<const unsigned char *>(p), int(len), out.text))
        return ORA_INVALID_NUMBER;
      out.null = false;
      return 0;
    case SQLT_VNU: {
      if (len < 1) return ORA_UNREASONABLE_CONVERSION;
      int n = static_cast<unsigned char>(p[0]);
      if (n == 0) return 0;
      if (ub4(n) + 1 > len) return ORA_INVALID_NUMBER;
      if (!number_to_text(reinterpret_cast<const unsigned char *>(p + 1), n, out.text))
        return ORA_INVALID_NUMBER;
      out.null = false;
      return 0;
    }
    case SQLT_INT:
    case SQLT_UIN:
      return int_param(p, len, dty == SQLT_UIN, out);
    case SQLT_FLT:
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE:
    case SQLT_IBFLOAT:
    case SQLT_IBDOUBLE:
      return float_param(p, len, out);
    case SQLT_DAT:
    case SQLT_ODT:
    case kTimestampBytes:
      return date_param(p, len, dty, out);
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ:
    case SQLT_DATE:
      return datetime_descriptor_param(p, len, out);
    case SQLT_INTERVAL_DS:
    case SQLT_INTERVAL_YM:
      return interval_descriptor_param(p, len, out);
    case SQLT_RDD:
      return rowid_descriptor_param(p, len, out);
    case SQLT_CLOB:
    case SQLT_BLOB:
    case SQLT_NTY:
    case SQLT_RSET:
    case SQLT_BFILEE:
      return ORA_UNIMPLEMENTED;
    default:
      return ORA_UNREASONABLE_CONVERSION;
  }
}

}  // namespace oci_pg

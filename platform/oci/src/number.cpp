// Oracle NUMBER encoding and decoding through a plain decimal form
// (sign, significant digits, decimal exponent), plus the integer and double
// conversions the external types need. Byte rules: see number.h.
#include "number.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "ora_codes.h"

namespace oci_pg {
namespace {

// value = (neg ? -1 : 1) * 0.digits * 10^exp10, digits without leading or
// trailing zeros; empty digits is zero.
struct Decimal {
  bool neg = false;
  std::string digits;
  int exp10 = 0;
  enum { Finite, PosInf, NegInf, NaN } kind = Finite;
};

bool ieq(std::string_view a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool parse_decimal(std::string_view s, Decimal &d) {
  s = trim(s);
  d = Decimal{};
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (ieq(s, "nan")) {
    d.kind = Decimal::NaN;
    return true;
  }
  if (ieq(s, "infinity") || ieq(s, "inf") || s == "~") {
    d.kind = neg ? Decimal::NegInf : Decimal::PosInf;
    return true;
  }
  std::string digits;
  int int_digits = 0;
  bool seen_point = false, any = false;
  size_t i = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (digits.empty() && c == '0') {
        if (seen_point) --int_digits;  // leading zeros after the point
        continue;
      }
      digits.push_back(c);
      if (!seen_point) ++int_digits;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  long exp = 0;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      if (exp < 100000) exp = exp * 10 + (s[i] - '0');
    }
    if (eneg) exp = -exp;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  d.neg = neg && !digits.empty();
  d.digits = digits;
  d.exp10 = digits.empty() ? 0 : int(int_digits + exp);
  return true;
}

// Rounds the digits to `keep` significant digits, half away from zero.
void round_digits(Decimal &d, size_t keep) {
  if (d.digits.size() <= keep) return;
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int k = int(keep) - 1;
    while (k >= 0 && d.digits[k] == '9') d.digits[k--] = '0';
    if (k < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.exp10 += 1;
      d.digits.resize(keep);
    } else {
      d.digits[k]++;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.neg = false;
}

// NUMBER bytes of 0.digits * 10^exp10 (exp10 even, at most 40 digits, a
// missing last digit of an odd count read as 0, at least one not zero).
int pack(bool neg, const char *digits, size_t count, int exp10, unsigned char *out, int *len) {
  int e100 = exp10 / 2;
  if (e100 > 63) return ORA_NUMERIC_OVERFLOW;
  if (e100 < -64) {
    out[0] = 0x80;
    *len = 1;
    return 0;
  }
  auto digit = [&](size_t k) { return k < count ? digits[k] - '0' : 0; };
  size_t n = (count + 1) / 2;
  while (n > 0 && digit(2 * n - 2) == 0 && digit(2 * n - 1) == 0) --n;
  out[0] = static_cast<unsigned char>(neg ? 63 - e100 : 192 + e100);
  size_t whole = std::min(n, count / 2);  // pairs of two given digits
  for (size_t k = 0; k < whole; ++k) {
    int m = (digits[2 * k] - '0') * 10 + (digits[2 * k + 1] - '0');
    out[1 + k] = static_cast<unsigned char>(neg ? 101 - m : m + 1);
  }
  if (n > whole) {
    int m = digit(2 * whole) * 10 + digit(2 * whole + 1);
    out[1 + whole] = static_cast<unsigned char>(neg ? 101 - m : m + 1);
  }
  *len = 1 + int(n);
  if (neg && n < 20) out[(*len)++] = 102;
  return 0;
}

int encode(Decimal d, unsigned char *out, int *len) {
  if (d.kind == Decimal::NaN) return ORA_INVALID_NUMBER;
  if (d.kind == Decimal::PosInf) {
    out[0] = 0xFF;
    out[1] = 0x65;
    *len = 2;
    return 0;
  }
  if (d.kind == Decimal::NegInf) {
    out[0] = 0x00;
    *len = 1;
    return 0;
  }
  if (d.digits.empty()) {
    out[0] = 0x80;
    *len = 1;
    return 0;
  }
  // Align to base 100: an odd decimal exponent gets a leading zero digit.
  if (d.exp10 % 2 != 0) {
    d.digits.insert(d.digits.begin(), '0');
    d.exp10 += 1;
  }
  round_digits(d, 40);
  if (d.digits.empty()) {
    out[0] = 0x80;
    *len = 1;
    return 0;
  }
  if (d.exp10 % 2 != 0) {  // rounding carried into a new digit
    d.digits.insert(d.digits.begin(), '0');
    d.exp10 += 1;
  }
  return pack(d.neg, d.digits.data(), d.digits.size(), d.exp10, out, len);
}

// Plain decimal text ("-12.5", "1003", ".25", no exponent, no blanks) of at
// most 39 significant digits straight into NUMBER bytes, as parse_decimal
// and encode would make them; false (nothing written) for any other text.
bool encode_plain(std::string_view s, unsigned char *out, int *len, int *rc) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  char buf[41];  // a leading zero, then the digits
  buf[0] = '0';
  size_t n = 0;
  int int_digits = 0;
  bool seen_point = false, any = false;
  for (; i < s.size(); ++i) {  // leading zeros, the point among them
    if (s[i] == '0') {
      any = true;
      if (seen_point) --int_digits;
    } else if (s[i] == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (n == 40) return false;
      buf[1 + n++] = c;
      if (!seen_point) ++int_digits;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      return false;
    }
  }
  if (!any && n == 0) return false;
  while (n > 0 && buf[n] == '0') --n;
  if (n == 0) {
    out[0] = 0x80;
    *len = 1;
    *rc = 0;
    return true;
  }
  const char *digits = buf + 1;
  int exp10 = int_digits;
  if (exp10 % 2 != 0) {
    digits = buf;
    ++n;
    ++exp10;
  }
  if (n > 40) return false;  // rounding: encode's
  *rc = pack(neg, digits, n, exp10, out, len);
  return true;
}

bool decode(const unsigned char *p, int len, Decimal &d) {
  d = Decimal{};
  if (!p || len < 1 || len > kNumberMaxBytes + 1) return false;
  if (len == 1 && p[0] == 0x80) return true;
  if (len == 1 && p[0] == 0x00) {
    d.kind = Decimal::NegInf;
    return true;
  }
  if (len == 2 && p[0] == 0xFF && p[1] == 0x65) {
    d.kind = Decimal::PosInf;
    return true;
  }
  bool neg = !(p[0] & 0x80);
  int e100 = neg ? 63 - int(p[0]) : int(p[0]) - 192;
  int n = len - 1;
  if (neg && n > 0 && p[len - 1] == 102) --n;
  if (n < 1 || n > 20) return false;
  std::string digits;
  for (int k = 0; k < n; ++k) {
    int m = neg ? 101 - int(p[1 + k]) : int(p[1 + k]) - 1;
    if (m < 0 || m > 99) return false;
    digits.push_back(char('0' + m / 10));
    digits.push_back(char('0' + m % 10));
  }
  int exp10 = 2 * e100;
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  exp10 -= int(lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return true;
  d.neg = neg;
  d.digits = digits;
  d.exp10 = exp10;
  return true;
}

// Positional text; `oracle` drops the zero before the point (".5").
std::string positional(const Decimal &d, bool oracle) {
  if (d.kind == Decimal::NaN) return "NaN";
  if (d.kind == Decimal::PosInf) return oracle ? "~" : "Infinity";
  if (d.kind == Decimal::NegInf) return oracle ? "-~" : "-Infinity";
  if (d.digits.empty()) return "0";
  std::string s;
  if (d.neg) s.push_back('-');
  int n = int(d.digits.size());
  if (d.exp10 <= 0) {
    if (!oracle) s.push_back('0');
    s.push_back('.');
    s.append(size_t(-d.exp10), '0');
    s += d.digits;
  } else if (d.exp10 >= n) {
    s += d.digits;
    s.append(size_t(d.exp10 - n), '0');
  } else {
    s.append(d.digits, 0, size_t(d.exp10));
    s.push_back('.');
    s.append(d.digits, size_t(d.exp10), std::string::npos);
  }
  return s;
}

// Integer part of d as unsigned magnitude; false on overflow.
bool magnitude(const Decimal &d, uint64_t &m) {
  m = 0;
  for (int k = 0; k < d.exp10; ++k) {
    unsigned dig = k < int(d.digits.size()) ? unsigned(d.digits[k] - '0') : 0;
    if (m > (UINT64_MAX - dig) / 10) return false;
    m = m * 10 + dig;
  }
  return true;
}

}  // namespace

int number_from_text(std::string_view text, unsigned char *out, int *len) {
  int rc = 0;
  if (encode_plain(text, out, len, &rc)) return rc;
  Decimal d;
  if (!parse_decimal(text, d)) return ORA_INVALID_NUMBER;
  return encode(d, out, len);
}

bool number_to_text(const unsigned char *p, int len, std::string &out) {
  Decimal d;
  if (!decode(p, len, d)) return false;
  out = positional(d, false);
  return true;
}

bool number_to_double(const unsigned char *p, int len, double *out) {
  if (number_to_double_exact(p, len, out)) return true;
  std::string t;
  return number_to_text(p, len, t) && decimal_to_double(t, out);
}

bool number_to_oracle_text(const unsigned char *p, int len, std::string &out) {
  Decimal d;
  if (!decode(p, len, d)) return false;
  out = positional(d, true);
  return true;
}

int decimal_to_oracle_text(std::string_view text, std::string &out) {
  Decimal d;
  if (!parse_decimal(text, d)) return ORA_INVALID_NUMBER;
  if (d.kind == Decimal::Finite) round_digits(d, 40);
  out = positional(d, true);
  return 0;
}

int decimal_to_int64(std::string_view text, int64_t *out) {
  Decimal d;
  if (!parse_decimal(text, d) || d.kind == Decimal::NaN) return ORA_INVALID_NUMBER;
  if (d.kind != Decimal::Finite) return ORA_INTEGER_OVERFLOW;
  uint64_t m;
  if (!magnitude(d, m)) return ORA_INTEGER_OVERFLOW;
  if (d.neg) {
    if (m > uint64_t(INT64_MAX) + 1) return ORA_INTEGER_OVERFLOW;
    *out = m == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(m);
  } else {
    if (m > uint64_t(INT64_MAX)) return ORA_INTEGER_OVERFLOW;
    *out = int64_t(m);
  }
  return 0;
}

int decimal_to_uint64(std::string_view text, uint64_t *out) {
  Decimal d;
  if (!parse_decimal(text, d) || d.kind == Decimal::NaN) return ORA_INVALID_NUMBER;
  if (d.kind != Decimal::Finite) return ORA_INTEGER_OVERFLOW;
  uint64_t m;
  if (!magnitude(d, m)) return ORA_INTEGER_OVERFLOW;
  if (d.neg && m != 0) return ORA_INTEGER_OVERFLOW;
  *out = m;
  return 0;
}

std::string int64_text(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string uint64_text(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {
template <typename S>
std::string int_text_of(const void *p, bool is_unsigned) {
  if (is_unsigned) {
    std::make_unsigned_t<S> x;
    std::memcpy(&x, p, sizeof x);
    return uint64_text(x);
  }
  S x;
  std::memcpy(&x, p, sizeof x);
  return int64_text(x);
}
}  // namespace

bool client_int_text(const void *p, size_t len, bool is_unsigned, std::string &out) {
  switch (len) {
    case 1:
      out = int_text_of<int8_t>(p, is_unsigned);
      return true;
    case 2:
      out = int_text_of<int16_t>(p, is_unsigned);
      return true;
    case 4:
      out = int_text_of<int32_t>(p, is_unsigned);
      return true;
    case 8:
      out = int_text_of<int64_t>(p, is_unsigned);
      return true;
    default:
      return false;
  }
}

std::string double_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool decimal_to_double(std::string_view text, double *out) {
  Decimal d;
  if (!parse_decimal(text, d)) return false;
  switch (d.kind) {
    case Decimal::NaN:
      *out = std::nan("");
      return true;
    case Decimal::PosInf:
      *out = HUGE_VAL;
      return true;
    case Decimal::NegInf:
      *out = -HUGE_VAL;
      return true;
    default:
      break;
  }
  if (d.digits.empty()) {
    *out = 0.0;
    return true;
  }
  std::string s = (d.neg ? "-0." : "0.") + d.digits + "e" + std::to_string(d.exp10);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  if (r.ec == std::errc::result_out_of_range) *out = d.neg ? -HUGE_VAL : HUGE_VAL;
  return r.ec == std::errc() || r.ec == std::errc::result_out_of_range;
}

}  // namespace oci_pg

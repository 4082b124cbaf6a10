// Oracle NUMBER in its public byte format, and the decimal text the server
// speaks. A NUMBER is an exponent byte and up to 20 base-100 mantissa bytes:
//  1. zero is the single byte 0x80;
//  2. positive: exponent byte 192 + E, digits d+1 (value 0.d1d2.. * 100^E);
//  3. negative: exponent byte 63 - E, digits 101-d, then the terminator 102
//     when fewer than 20 digits;
//  4. +infinity is 0xFF 0x65, -infinity the single byte 0x00.
// VARNUM and OCINumber prefix the same bytes with their length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oci_pg {

constexpr int kNumberMaxBytes = 21;  // exponent + 20 mantissa bytes

// Decimal text ("-12.5", "1e-7", "NaN", "Infinity") -> NUMBER bytes.
// Returns 0, 1722 (not a number) or 1426 (overflow); *len receives the size.
int number_from_text(std::string_view text, unsigned char *out, int *len);

// NUMBER bytes -> plain decimal text the server parses ("-12.5", "0").
// False when the bytes are not a valid NUMBER.
bool number_to_text(const unsigned char *p, int len, std::string &out);

// NUMBER bytes -> the double nearest to the value (as its text would
// convert); false when the bytes are not a valid NUMBER.
bool number_to_double(const unsigned char *p, int len, double *out);

// The common case of number_to_double, inline for the loops that convert
// many: zero, or up to 8 mantissa bytes whose integer fits a double's 53
// bits, scaled by at most 10^22 (one exact operand times or over another,
// which rounds as the digits' text would). False for every other value,
// which number_to_double converts through its text.
[[gnu::always_inline]] inline bool number_to_double_exact(const unsigned char *p, int len,
                                                          double *out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!p || len < 1 || len > kNumberMaxBytes) return false;
  if (len == 1) {
    if (p[0] != 0x80) return false;
    *out = 0.0;  // zero
    return true;
  }
  if (len == 2 && p[0] == 0xFF && p[1] == 0x65) return false;  // +infinity
  const bool neg = !(p[0] & 0x80);
  const int e100 = neg ? 63 - int(p[0]) : int(p[0]) - 192;
  int n = len - 1;
  if (neg && p[len - 1] == 102) --n;
  if (n < 1 || n > 8) return false;
  uint64_t m = 0;
  unsigned bad = 0;  // any digit byte outside 0..99 once read
  if (neg) {
    for (int k = 1; k <= n; ++k) {
      const unsigned v = 101u - p[k];
      bad |= v > 99;
      m = m * 100 + v;
    }
  } else {
    for (int k = 1; k <= n; ++k) {
      const unsigned v = p[k] - 1u;
      bad |= v > 99;
      m = m * 100 + v;
    }
  }
  const int scale = 2 * (e100 - n);
  if (bad || m == 0 || m > (uint64_t(1) << 53) || scale < -22 || scale > 22) return false;
  double v = double(m);
  v = scale >= 0 ? v * kPow10[scale] : v / kPow10[-scale];
  *out = neg ? -v : v;
  return true;
}

// Oracle's own rendering of a number as text (".5", "-1.25", "100").
bool number_to_oracle_text(const unsigned char *p, int len, std::string &out);

// Decimal text -> integer, fraction discarded as Oracle does. Returns 0,
// 1722 (not a number) or 1455 (does not fit).
int decimal_to_int64(std::string_view text, int64_t *out);
int decimal_to_uint64(std::string_view text, uint64_t *out);

// Decimal text of an integer or a double (shortest exact form).
std::string int64_text(int64_t v);
std::string uint64_text(uint64_t v);
// The decimal text of a client's 1-, 2-, 4- or 8-byte integer at p (read
// unaligned, signed unless is_unsigned); false for any other length.
bool client_int_text(const void *p, size_t len, bool is_unsigned, std::string &out);
std::string double_text(double v);

// Decimal text -> double; false when not a number.
bool decimal_to_double(std::string_view text, double *out);

// Canonical Oracle text of decimal text (".5" for "0.50"); 1722 on bad input.
int decimal_to_oracle_text(std::string_view text, std::string &out);

}  // namespace oci_pg

// UTF-8 / UTF-16 conversions with validation, and Oracle-style upper-casing.
// Hand-written conversions keep the fetch path free of converter set-up; ICU
// supplies the case mapping.
#include "text.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>

namespace oci_pg {
namespace {

void put_utf8(char32_t c, std::string &out) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 character at s[i]; advances i. Returns false on error.
bool get_utf8(std::string_view s, size_t &i, char32_t &c) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  int n;
  char32_t min;
  if (b < 0x80) {
    c = b;
    ++i;
    return true;
  }
  if ((b & 0xE0) == 0xC0) {
    n = 1;
    c = b & 0x1F;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 2;
    c = b & 0x0F;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 3;
    c = b & 0x07;
    min = 0x10000;
  } else
    return false;
  if (i + static_cast<size_t>(n) >= s.size()) return false;
  for (int k = 1; k <= n; ++k) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return false;
    c = (c << 6) | (t & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  i += n + 1;
  return true;
}

}  // namespace

bool utf16_to_utf8(const char16_t *s, size_t n, std::string &out) {
  out.clear();
  out.reserve(n + n / 2);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c < 0x80) {
      out.push_back(char(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    put_utf8(c, out);
  }
  return true;
}

bool utf8_to_utf16(std::string_view s, std::u16string &out) {
  out.clear();
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(char16_t(b));
      ++i;
      continue;
    }
    char32_t c;
    if (!get_utf8(s, i, c)) return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return true;
}

bool client_to_utf8(bool utf16, const void *p, size_t nbytes, std::string &out) {
  if (nbytes == 0) {
    out.clear();
    return true;
  }
  if (!p) return false;
  if (!utf16) {
    std::string_view v(static_cast<const char *>(p), nbytes);
    size_t i = 0;
    while (i < v.size()) {
      char32_t c;
      if (!get_utf8(v, i, c)) return false;
    }
    out.assign(v);
    return true;
  }
  if (nbytes % 2) return false;
  // Text of ASCII characters alone (names, numbers, most values) goes unit
  // by unit; the caller's buffer need not be aligned for char16_t.
  const auto *b = static_cast<const unsigned char *>(p);
  const size_t n = nbytes / 2;
  out.resize(n);
  size_t i = 0;
  for (; i < n; ++i) {
    char16_t c;
    std::memcpy(&c, b + 2 * i, 2);
    if (c >= 0x80) break;
    out[i] = char(c);
  }
  if (i == n) return true;
  std::u16string units(n, u'\0');
  std::memcpy(units.data(), p, nbytes);
  return utf16_to_utf8(units.data(), units.size(), out);
}

bool utf8_to_client(bool utf16, std::string_view s, std::string &out) {
  if (!utf16) {
    out.assign(s);
    return true;
  }
  std::u16string u;
  if (!utf8_to_utf16(s, u)) return false;
  out.assign(reinterpret_cast<const char *>(u.data()), u.size() * 2);
  return true;
}

size_t client_strlen(bool utf16, const void *p, size_t max_bytes) {
  const unsigned char *b = static_cast<const unsigned char *>(p);
  if (!utf16) {
    const void *z = std::memchr(b, 0, max_bytes);
    return z ? static_cast<size_t>(static_cast<const unsigned char *>(z) - b) : max_bytes;
  }
  size_t i = 0;
  for (; i + 1 < max_bytes; i += 2)
    if (b[i] == 0 && b[i + 1] == 0) return i;
  return max_bytes & ~size_t(1);
}

std::string upper_utf8(std::string_view s) {
  // ASCII alone maps to ASCII: a-z to A-Z, nothing else changes.
  if (std::all_of(s.begin(), s.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char &c : out)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
  }
  std::u16string u;
  if (!utf8_to_utf16(s, u)) return std::string(s);
  std::u16string r(u.size() * 3 + 4, u'\0');
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = u_strToUpper(reinterpret_cast<UChar *>(r.data()), int32_t(r.size()),
                           reinterpret_cast<const UChar *>(u.data()), int32_t(u.size()), "", &st);
  if (U_FAILURE(st)) return std::string(s);
  std::string out;
  utf16_to_utf8(r.data(), size_t(n), out);
  return out;
}

size_t client_cut(bool utf16, const char *p, size_t nbytes, size_t cap) {
  if (nbytes <= cap) return nbytes;
  if (utf16) {
    size_t n = cap & ~size_t(1);
    if (n >= 2) {
      char16_t last;
      std::memcpy(&last, p + n - 2, 2);
      if (last >= 0xD800 && last <= 0xDBFF) n -= 2;  // keep surrogate pairs whole
    }
    return n;
  }
  size_t n = cap;
  while (n > 0 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace oci_pg

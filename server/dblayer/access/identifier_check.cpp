// Whether a name is a valid identifier of this DBMS: a letter or "_" first,
// then letters, digits, "#", "$", ".", "_", "@" or characters of the wide
// range 270 to 32526. Characters are taken as code points (surrogate pairs
// joined). A name is at most three dot-separated parts (owner, table,
// column), none empty and none over Oracle's 30 bytes (UTF-8). Case rules
// and the other DBMS answers are dbms_properties.cpp.
#include <unicode/uchar.h>

#include "db_dbms.h"
#include "qel_status.h"

namespace {

bool S_is_private_use(UChar32 c) { return c >= 0xE000 && c <= 0xF8FF; }
bool S_is_alpha(UChar32 c) { return S_is_private_use(c) || u_isalpha(c); }
bool S_is_alnum(UChar32 c) { return S_is_private_use(c) || u_isalnum(c); }
bool S_is_high(SE_WCHAR u) { return u >= 0xD800 && u <= 0xDBFF; }
bool S_is_low(SE_WCHAR u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point unit i belongs to: a pair's when it is half of one.
UChar32 S_code_point(const SE_WCHAR *s, size_t i) {
  constexpr UChar32 kPairOffset = 56613888;  // (0xD800 << 10) + 0xDC00 - 0x10000
  if (S_is_high(s[i]) && S_is_low(s[i + 1])) return (s[i] << 10) + s[i + 1] - kPairOffset;
  if (S_is_low(s[i]) && i > 0 && S_is_high(s[i - 1])) return (s[i - 1] << 10) + s[i] - kPairOffset;
  return s[i];
}

bool S_is_further_char(UChar32 c) {
  if (S_is_alnum(c)) return true;
  if (c >= 270 && c <= 32526) return true;
  return c == '#' || c == '$' || c == '.' || c == '_' || c == '@';
}

constexpr int kMaxParts = 3;
constexpr size_t kPartBytes = 30;

// UTF-8 bytes of a UTF-16 unit (a surrogate pair counts 2 + 2).
size_t S_utf8_bytes(SE_WCHAR u) {
  if (u < 0x80) return 1;
  if (u < 0x800) return 2;
  return S_is_high(u) || S_is_low(u) ? 2 : 3;
}

// True when the dots cut the name into at most three non-empty parts of at
// most 30 bytes each.
bool S_parts_fit(const SE_WCHAR *name) {
  int parts = 1;
  size_t bytes = 0;
  for (const SE_WCHAR *p = name; *p; p++) {
    if (*p == u'.') {
      if (bytes == 0 || ++parts > kMaxParts) return false;
      bytes = 0;
    } else if ((bytes += S_utf8_bytes(*p)) > kPartBytes) {
      return false;
    }
  }
  return bytes > 0;
}

}  // namespace

extern "C" int DB_check_identifier(DB_ConnectionRecord *, const SE_WCHAR *name) {
  if (!name || !*name) return SE_SUCCESS;
  UChar32 first = S_code_point(name, 0);
  if (!S_is_alpha(first) && first != '_') return DB_INVALID_IDENTIFIER;
  if (!S_parts_fit(name)) return DB_INVALID_IDENTIFIER;
  for (size_t i = 1; name[i]; i++)
    if (!S_is_further_char(S_code_point(name, i))) return DB_INVALID_IDENTIFIER;
  return SE_SUCCESS;
}

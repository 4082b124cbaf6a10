// Identifiers of this DBMS: whether a name is a valid one (a letter or "_"
// first, then letters, digits, "#", "$", ".", "_", "@" or characters of the
// wide range 270 to 32526, taken as code points with surrogate pairs
// joined; at most three dot-separated parts, none empty and none over
// Oracle's 30 bytes), whether a user name needs double quotes, stripping
// the quotes, doubling single quotes for a string literal, and
// db_quote_identifier, the one form in which a name is spliced into SQL,
// with db_is_sql_name, its verdict on a name spliced as written, and the
// text-returning pair db_sql_identifier / db_sql_literal every SQL builder uses.
// Case rules are dbms_properties.cpp; name makers and parsers names_*.cpp.
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <cstring>
#include <string>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr size_t kIdentifierBytes = 30;  // Oracle's limit, in UTF-8 bytes
constexpr int kMaxParts = 3;             // owner, table, column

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

// True when the dots cut the name into at most three non-empty parts of at
// most 30 bytes each.
bool S_parts_fit(const SE_WCHAR *name) {
  int parts = 0;
  for (const SE_WCHAR *part = name;; part++) {
    const SE_WCHAR *dot = part;
    while (*dot && *dot != u'.') dot++;
    size_t units = static_cast<size_t>(dot - part);
    if (units == 0 || ++parts > kMaxParts) return false;
    if (db_utf8_length(part, units) > kIdentifierBytes) return false;
    if (!*dot) return true;
    part = dot;
  }
}

}  // namespace

extern "C" int DB_check_identifier(DB_ConnectionRecord *, const SE_WCHAR *name) try {
  if (!name || !*name) return SE_SUCCESS;
  UChar32 first = S_code_point(name, 0);
  if (!S_is_alpha(first) && first != '_') return SE_INVALID_IDENTIFIER;
  if (!S_parts_fit(name)) return SE_INVALID_IDENTIFIER;
  for (size_t i = 1; name[i]; i++)
    if (!S_is_further_char(S_code_point(name, i))) return SE_INVALID_IDENTIFIER;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

bool S_is_ascii_punct(SE_WCHAR c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool S_forces_quotes(SE_WCHAR c) {
  if (c == u' ' || (c >= u'a' && c <= u'z')) return true;
  return S_is_ascii_punct(c) && c != u'#' && c != u'$' && c != u'_';
}

// Characters no identifier may hold: a dot only outside double quotes,
// where it would join two names.
bool S_is_forbidden(SE_WCHAR c, bool delimited) {
  return c < 0x20 || c == 0x7F || c == u'"' || (c == u'.' && !delimited);
}

// Checks the body of a name code point by code point: false for a lone
// surrogate or a name over 30 UTF-8 bytes; *other set when a character
// beyond ASCII is no letter or digit (an emoji, a symbol), which only a
// quoted name may hold.
bool S_scan_body(const SE_WCHAR *body, size_t n, bool *other) {
  *other = false;
  for (size_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(body, i, n, c);
    if (U_IS_SURROGATE(c)) return false;
    if (c >= 0x80 && !u_isalnum(c)) *other = true;
  }
  return db_utf8_length(body, n) <= kIdentifierBytes;
}

}  // namespace

extern "C" int db_username_needs_quotes(const SE_WCHAR *name) try {
  if (!name || !*name) return 0;
  for (const SE_WCHAR *p = name; *p; p++)
    if (S_forces_quotes(*p)) return 1;
  return strchr("0123456789_#$", name[0] < 0x80 ? static_cast<char>(name[0]) : 'A') ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" SE_WCHAR *db_strip_delimiters(SE_WCHAR *identifier) try {
  if (!identifier || identifier[0] != u'"') return identifier;
  size_t n = SES_wstrlen(identifier);
  size_t inner = n >= 2 ? n - 2 : 0;
  memmove(identifier, identifier + 1, inner * sizeof(SE_WCHAR));
  identifier[inner] = 0;
  return identifier;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

// Works in place from the end, so nothing is allocated and nothing can be
// left half done; the caller's buffer must hold the result.
extern "C" SE_WCHAR *db_sql_embed_quotes(SE_WCHAR *text) try {
  if (!text) return text;
  size_t n = 0, quotes = 0;
  for (; text[n]; n++)
    if (text[n] == u'\'') quotes++;
  size_t w = n + quotes;
  text[w] = 0;
  for (size_t r = n; r-- > 0;) {
    text[--w] = text[r];
    if (text[r] == u'\'') text[--w] = u'\'';
  }
  return text;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

extern "C" int db_quote_identifier(const SE_WCHAR *name, SE_WCHAR *out, size_t capacity) try {
  if (!name || !out) return SE_INVALID_POINTER;
  if (capacity > 0) out[0] = 0;
  size_t n = SES_wstrlen(name);
  bool delimited = n >= 2 && name[0] == u'"' && name[n - 1] == u'"';
  const SE_WCHAR *body = delimited ? name + 1 : name;
  size_t body_len = delimited ? n - 2 : n;
  if (body_len == 0) return SE_INVALID_PARAM_VALUE;
  for (size_t i = 0; i < body_len; i++)
    if (S_is_forbidden(body[i], delimited)) return SE_INVALID_PARAM_VALUE;
  bool other = false;
  if (!S_scan_body(body, body_len, &other)) return SE_INVALID_PARAM_VALUE;
  bool quote =
      delimited || other || db_username_needs_quotes(name) || db_dbms_is_reserved_word(name);
  size_t needed = body_len + (quote ? 2 : 0) + 1;
  if (needed > capacity) return SE_INVALID_PARAM_VALUE;
  size_t k = 0;
  if (quote) out[k++] = u'"';
  memcpy(out + k, body, body_len * sizeof(SE_WCHAR));
  k += body_len;
  if (quote) out[k++] = u'"';
  out[k] = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

constexpr size_t kPartUnits = kIdentifierBytes + 2;  // a delimited name's quotes

// True when one part is spliced as it stands: db_quote_identifier keeps a
// delimited name, and leaves a plain one unquoted once folded to upper
// case, as the database reads a name without quotes.
bool S_is_sql_part(const SE_WCHAR *part, size_t units) {
  if (units == 0 || units > kPartUnits) return false;
  for (size_t i = 0; i < units; i++)
    if (part[i] == 0) return false;  // a NUL would end the name early
  const std::u16string folded = db_sql_part_stored(part, units);
  SE_WCHAR out[kPartUnits + 1];
  if (db_quote_identifier(folded.c_str(), out, kPartUnits + 1) != SE_SUCCESS) return false;
  return SES_wstrcmp(out, folded.c_str()) == 0;
}

}  // namespace

std::u16string db_sql_part_stored(const SE_WCHAR *part, size_t units) {
  std::u16string folded(part, units);
  if (units > 0 && part[0] == u'"') return folded;
  for (char16_t &c : folded)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return folded;
}

extern "C" int db_is_sql_name(const SE_WCHAR *name, size_t units, int max_parts) try {
  if (!name) return 0;
  int parts = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i <= units; i++) {
    if (i < units && name[i] == u'"') quoted = !quoted;
    if (i < units && (name[i] != u'.' || quoted)) continue;
    if (++parts > max_parts || !S_is_sql_part(name + start, i - start)) return 0;
    start = i + 1;
  }
  return 1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

size_t db_utf8_length(const SE_WCHAR *text, size_t units) {
  size_t bytes = 0;
  for (size_t i = 0; i < units;) {
    UChar32 c;
    U16_NEXT(text, i, units, c);
    bytes += U8_LENGTH(c);
  }
  return bytes;
}

// Long enough for any name db_quote_identifier accepts: 30 units of body,
// two double quotes and the terminator.
constexpr size_t kQuotedUnits = kIdentifierBytes + 3;

int db_sql_identifier(const SE_WCHAR *name, std::u16string *out) {
  if (!out) return SE_INVALID_POINTER;
  out->clear();
  SE_WCHAR q[kQuotedUnits];
  int rc = db_quote_identifier(name, q, kQuotedUnits);
  if (rc == SE_SUCCESS) *out = reinterpret_cast<const char16_t *>(q);
  return rc;
}

std::u16string db_sql_identifier(const SE_WCHAR *name) {
  std::u16string quoted;
  db_sql_identifier(name, &quoted);
  return quoted;
}

std::u16string db_sql_literal(const SE_WCHAR *text) {
  std::u16string out = u"'";
  for (const SE_WCHAR *p = text; p && *p; p++) {
    if (*p == u'\'') out += u'\'';
    out += static_cast<char16_t>(*p);
  }
  return out + u"'";
}

int db_quote_table_name(const SE_WCHAR *owner, const SE_WCHAR *table, std::u16string *out) {
  SE_WCHAR o[DB_OWNER_NAME_UNITS + 2], t[DB_TABLE_NAME_UNITS + 2];
  int rc = db_quote_identifier(owner, o, sizeof o / sizeof o[0]);
  if (rc == SE_SUCCESS) rc = db_quote_identifier(table, t, sizeof t / sizeof t[0]);
  if (rc != SE_SUCCESS) return rc;
  *out += reinterpret_cast<const char16_t *>(o);
  *out += u'.';
  *out += reinterpret_cast<const char16_t *>(t);
  return SE_SUCCESS;
}

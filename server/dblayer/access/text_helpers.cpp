// Small UTF-16 text helpers of the access modules: formatting into a
// growable text, bounded copies, the log a connection writes to, and the
// masking of secrets in SQL texts before they reach a log or a trace table
// (the password after IDENTIFIED BY, and the old password after REPLACE in
// the same clause: CREATE USER, ALTER USER, CREATE DATABASE LINK ...);
// everything else of a masked text is kept as it stands; and the bounded
// printing of the names the name makers form.
#include <cstdarg>

#include "access_internal.h"
#include "qel_printf.h"

std::u16string db_wformat(const char *fmt, ...) {
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  SE_WCHAR small[256];
  int n = SES_vwsnprintf(small, 256, fmt, ap);
  va_end(ap);
  std::u16string out;
  if (n < 0) {
    va_end(again);
    return out;
  }
  if (n < 256) {
    out.assign(small, n);
  } else {
    out.resize(n + 1);
    SES_vwsnprintf(out.data(), n + 1, fmt, again);
    out.resize(n);
  }
  va_end(again);
  return out;
}

void db_wcopy(SE_WCHAR *dst, size_t capacity, const SE_WCHAR *src) {
  if (!dst || capacity == 0) return;
  size_t n = 0;
  while (src && src[n] && n + 1 < capacity) {
    dst[n] = src[n];
    n++;
  }
  // Never leave half of a surrogate pair at the end.
  if (n > 0 && dst[n - 1] >= 0xD800 && dst[n - 1] <= 0xDBFF && src[n]) n--;
  dst[n] = 0;
}

size_t db_wlen(const SE_WCHAR *s) {
  size_t n = 0;
  if (s)
    while (s[n]) n++;
  return n;
}

SE_ERRLOG db_conn_log(const DB_ConnectionRecord *conn) { return conn ? conn->errlog : nullptr; }

namespace {

bool S_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

char16_t S_upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool S_ident(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'$' || c == u'#' || c >= 128;
}

// Matches the ASCII word at `pos`, ignoring case, as a whole word.
bool S_word_at(const std::u16string &s, size_t pos, const char *word) {
  if (pos > 0 && S_ident(s[pos - 1])) return false;
  size_t i = 0;
  for (; word[i]; i++) {
    if (pos + i >= s.size() || S_upper(s[pos + i]) != char16_t(word[i])) return false;
  }
  return pos + i == s.size() || !S_ident(s[pos + i]);
}

size_t S_skip_space(const std::u16string &s, size_t pos) {
  while (pos < s.size() && S_space(s[pos])) pos++;
  return pos;
}

// Replaces the token at `pos` (a quoted name or a run up to a blank or ";")
// with a fixed mask; returns the position after the mask.
size_t S_mask_token(std::u16string &s, size_t pos) {
  size_t end = pos;
  if (end < s.size() && s[end] == u'"') {
    end++;
    while (end < s.size() && s[end] != u'"') end++;
    if (end < s.size()) end++;
  } else {
    while (end < s.size() && !S_space(s[end]) && s[end] != u';' && s[end] != u',') end++;
  }
  if (end == pos) return pos;
  s.replace(pos, end - pos, u"********");
  return pos + 8;
}

}  // namespace

std::u16string db_sql_text_for_log(const SE_WCHAR *sql) {
  std::u16string s = sql ? std::u16string(sql) : std::u16string();
  for (size_t i = 0; i < s.size(); i++) {
    if (!S_word_at(s, i, "IDENTIFIED")) continue;
    size_t by = S_skip_space(s, i + 10);
    if (!S_word_at(s, by, "BY")) continue;
    size_t next = S_mask_token(s, S_skip_space(s, by + 2));
    size_t rep = S_skip_space(s, next);
    if (S_word_at(s, rep, "REPLACE")) next = S_mask_token(s, S_skip_space(s, rep + 7));
    i = next;
  }
  return s;
}

bool db_name_parts_fit(const SE_WCHAR *owner, const SE_WCHAR *table) {
  return db_wlen(owner) < DB_OWNER_NAME_UNITS && db_wlen(table) < DB_TABLE_NAME_UNITS;
}

int db_print_name(SE_WCHAR *out, const char *fmt, ...) {
  if (!out) return SE_INVALID_POINTER;
  va_list ap;
  va_start(ap, fmt);
  int n = SES_vwsnprintf(out, DB_QUALIFIED_NAME_UNITS, fmt, ap);
  va_end(ap);
  if (n >= 0 && n < DB_QUALIFIED_NAME_UNITS) return SE_SUCCESS;
  out[0] = 0;
  return SE_INVALID_PARAM_VALUE;
}

/* wstring.cpp -- UTF-16 twins of the C string functions and their mixed
 * UTF-16/8-bit forms.
 *
 * Comparisons work on code points so surrogate pairs sort after the BMP as
 * in UTF-8 and UTF-32; case-insensitive ones fold with ICU's simple folding.
 * Upper-casing is in wcase.cpp, conversions in convert.cpp.
 */
#include "qel_string.h"

#include <unicode/uchar.h>

#include <cstdlib>
#include <cstring>

#include "utf_internal.h"

namespace {

UChar32 S_fold(UChar32 c, bool fold) { return fold ? u_foldCase(c, U_FOLD_CASE_DEFAULT) : c; }

int S_sign(UChar32 a, UChar32 b) { return a < b ? -1 : (a > b ? 1 : 0); }

/* Compare two UTF-16 texts; n limits units of a (SIZE_MAX: no limit). */
int S_wcompare(const SE_WCHAR *a, const SE_WCHAR *b, size_t n, bool fold) {
  const SE_WCHAR *start = a;
  while (size_t(a - start) < n) {
    const UChar32 ca = S_fold(qel::next_w(a), fold);
    const UChar32 cb = S_fold(qel::next_w(b), fold);
    if (ca != cb || ca == 0) return S_sign(ca, cb);
  }
  return 0;
}

/* Compare UTF-16 with 8-bit text; n limits units of w. Malformed UTF-8
 * compares as U+FFFD. */
int S_wacompare(const SE_WCHAR *w, const char *a, size_t n, bool fold, bool utf8) {
  const SE_WCHAR *start = w;
  while (size_t(w - start) < n) {
    const UChar32 cw = S_fold(qel::next_w(w), fold);
    UChar32 ca = qel::next_a(a, utf8);
    ca = S_fold(ca < 0 ? 0xFFFD : ca, fold);
    if (cw != ca || cw == 0) return S_sign(cw, ca);
  }
  return 0;
}

/* True when the 8-bit needle matches at w. */
bool S_wa_prefix(const SE_WCHAR *w, const char *a, bool utf8) {
  for (;;) {
    UChar32 ca = qel::next_a(a, utf8);
    if (ca == 0) return true;
    if (qel::next_w(w) != (ca < 0 ? 0xFFFD : ca)) return false;
  }
}

/* Scan for c outside delimited stretches; the first or the last match. */
SE_WCHAR *S_dstr_find(const SE_WCHAR *s, SE_WCHAR c, SE_WCHAR open, SE_WCHAR close, bool last) {
  const SE_WCHAR *found = nullptr;
  long depth = 0;
  for (; *s; s++) {
    if (open == close && *s == open) {
      depth = !depth;
    } else if (*s == open) {
      depth++;
    } else if (*s == close) {
      depth -= depth > 0;
    } else if (*s == c && depth == 0) {
      found = s;
      if (!last) break;
    }
  }
  return const_cast<SE_WCHAR *>(found);
}

}  // namespace

extern "C" {

size_t SES_wstrlen(const SE_WCHAR *s) {
  const SE_WCHAR *p = s;
  while (*p) p++;
  return size_t(p - s);
}

SE_WCHAR *SES_wstrcpy(SE_WCHAR *dst, const SE_WCHAR *src) {
  /* memmove: callers copy a tail of a text onto its own start. */
  std::memmove(dst, src, (SES_wstrlen(src) + 1) * sizeof(SE_WCHAR));
  return dst;
}

SE_WCHAR *SES_wstrncpy(SE_WCHAR *dst, const SE_WCHAR *src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; i++) dst[i] = src[i];
  for (; i < n; i++) dst[i] = 0;
  return dst;
}

SE_WCHAR *SES_RemoveSpaces(SE_WCHAR *text) {
  if (!text) return text;
  size_t w = 0;
  for (size_t r = 0; text[r]; r++)
    if (text[r] != u' ') text[w++] = text[r];
  text[w] = 0;
  return text;
}

SE_WCHAR *SES_wstrcat(SE_WCHAR *dst, const SE_WCHAR *src) {
  SES_wstrcpy(dst + SES_wstrlen(dst), src);
  return dst;
}

SE_WCHAR *SES_wstrncat(SE_WCHAR *dst, const SE_WCHAR *src, size_t n) {
  SE_WCHAR *p = dst + SES_wstrlen(dst);
  for (size_t i = 0; i < n && src[i]; i++) *p++ = src[i];
  *p = 0;
  return dst;
}

int SES_wstrcmp(const SE_WCHAR *a, const SE_WCHAR *b) { return S_wcompare(a, b, SIZE_MAX, false); }

int SES_wstrncmp(const SE_WCHAR *a, const SE_WCHAR *b, size_t n) {
  return S_wcompare(a, b, n, false);
}

int SES_wstrcasecmp(const SE_WCHAR *a, const SE_WCHAR *b) {
  return S_wcompare(a, b, SIZE_MAX, true);
}

int SES_wstrncasecmp(const SE_WCHAR *a, const SE_WCHAR *b, size_t n) {
  return S_wcompare(a, b, n, true);
}

SE_WCHAR *SES_wstrchr(const SE_WCHAR *s, SE_WCHAR c) {
  for (;; s++) {
    if (*s == c) return const_cast<SE_WCHAR *>(s);
    if (*s == 0) return nullptr;
  }
}

SE_WCHAR *SES_wstrrchr(const SE_WCHAR *s, SE_WCHAR c) {
  const SE_WCHAR *last = nullptr;
  for (;; s++) {
    if (*s == c) last = s;
    if (*s == 0) return const_cast<SE_WCHAR *>(last);
  }
}

SE_WCHAR *SES_wstrstr(const SE_WCHAR *haystack, const SE_WCHAR *needle) {
  for (const SE_WCHAR *p = haystack;; p++) {
    size_t i = 0;
    while (needle[i] && p[i] == needle[i]) i++;
    if (needle[i] == 0) return const_cast<SE_WCHAR *>(p);
    if (*p == 0) return nullptr;
  }
}

SE_WCHAR *SES_wmemset(SE_WCHAR *dst, SE_WCHAR c, size_t n) {
  for (size_t i = 0; i < n; i++) dst[i] = c;
  return dst;
}

SE_WCHAR *SES_wstrdup(const SE_WCHAR *s) {
  const size_t bytes = (SES_wstrlen(s) + 1) * sizeof(SE_WCHAR);
  auto *copy = static_cast<SE_WCHAR *>(std::malloc(bytes));
  if (copy) std::memcpy(copy, s, bytes);
  return copy;
}

int SES_wtoi(const SE_WCHAR *s) {
  while (*s == u' ' || (*s >= u'\t' && *s <= u'\r')) s++;
  const bool negative = *s == u'-';
  if (*s == u'-' || *s == u'+') s++;
  long long v = 0;
  for (; *s >= u'0' && *s <= u'9' && v <= 2147483648LL; s++) v = v * 10 + (*s - u'0');
  v = negative ? -v : v;
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int(v));
}

int SES_wa_strcmp(const SE_WCHAR *w, const char *a, int, int utf8) {
  return S_wacompare(w, a, SIZE_MAX, false, utf8 != 0);
}

int SES_wa_strcasecmp(const SE_WCHAR *w, const char *a, int, int utf8) {
  return S_wacompare(w, a, SIZE_MAX, true, utf8 != 0);
}

int SES_wa_strncasecmp(const SE_WCHAR *w, const char *a, size_t n, int, int utf8) {
  return S_wacompare(w, a, n, true, utf8 != 0);
}

SE_WCHAR *SES_wa_strstr(const SE_WCHAR *w, const char *needle, int, int utf8) {
  for (const SE_WCHAR *p = w;; p++) {
    if (S_wa_prefix(p, needle, utf8 != 0)) return const_cast<SE_WCHAR *>(p);
    if (*p == 0) return nullptr;
  }
}

SE_WCHAR *SES_wa_strcat(SE_WCHAR *dst, const char *a, int, int utf8) {
  SE_WCHAR *p = dst + SES_wstrlen(dst);
  for (UChar32 c; (c = qel::next_a(a, utf8 != 0)) != 0;) {
    if (c < 0) c = 0xFFFD;
    /* A 4-byte sequence gives two units: still within one unit a byte. */
    if (c > 0xFFFF) {
      *p++ = U16_LEAD(c);
      *p++ = U16_TRAIL(c);
    } else {
      *p++ = SE_WCHAR(c);
    }
  }
  *p = 0;
  return dst;
}

SE_WCHAR *SES_dstrchr(const SE_WCHAR *s, SE_WCHAR c, SE_WCHAR open, SE_WCHAR close) {
  return S_dstr_find(s, c, open, close, false);
}

SE_WCHAR *SES_dstrrchr(const SE_WCHAR *s, SE_WCHAR c, SE_WCHAR open, SE_WCHAR close) {
  return S_dstr_find(s, c, open, close, true);
}

}  // extern "C"

/* wcase.cpp -- in-place upper-casing of UTF-16 text, the ICU locale query
 * and the host's case option.
 *
 * Upper-casing keeps the text's length in units: the host's buffers are
 * sized for the original, so a character whose upper case needs another
 * number of units (sharp s -> SS) stays unchanged. Comparisons that ignore
 * case are in wstring.cpp.
 */
#include "qel_status.h"
#include "qel_string.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<int> g_caseoption{0};

/* Languages whose upper-casing of ASCII letters is not plain a-z -> A-Z. */
bool S_locale_is_special(const char *locale) {
  static const char *const kLanguages[] = {"tr", "az", "lt", nullptr};
  for (const char *const *l = kLanguages; *l; l++) {
    if ((locale[0] | 0x20) == (*l)[0] && (locale[1] | 0x20) == (*l)[1] &&
        (locale[2] == 0 || locale[2] == '_' || locale[2] == '-'))
      return true;
  }
  return false;
}

/* Upper-case one code point of len units at s when its upper case has the
 * same length. */
void S_upper_one(SE_WCHAR *s, int32_t len, const char *locale) {
  UChar out[8];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = u_strToUpper(out, 8, s, len, locale, &err);
  if (U_SUCCESS(err) && n == len) {
    for (int32_t i = 0; i < n; i++) s[i] = out[i];
  }
}

int S_upper(SE_WCHAR *s, LONG count, const char *locale) {
  if (s == nullptr) return SE_INVALID_POINTER;
  const char *loc = locale ? locale : ""; /* "" is ICU's root: neutral */
  const bool special = S_locale_is_special(loc);
  const size_t n = count > 0 ? size_t(count) : SIZE_MAX;
  for (size_t i = 0; i < n && s[i];) {
    const SE_WCHAR c = s[i];
    if (c < 0x80 && !special) {
      if (c >= u'a' && c <= u'z') s[i] = SE_WCHAR(c - 0x20);
      i++;
      continue;
    }
    const int32_t len = (U16_IS_LEAD(c) && i + 1 < n && U16_IS_TRAIL(s[i + 1])) ? 2 : 1;
    S_upper_one(s + i, len, loc);
    i += size_t(len);
  }
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int SES_wtoupper(SE_WCHAR *s, LONG count, int) { return S_upper(s, count, ""); }

int SES_internal_wtoupper(SE_WCHAR *s, LONG count, const char *locale) {
  return S_upper(s, count, locale);
}

const char *SES_icu_getDefaultLocaleID(void) { return uloc_getDefault(); }

void SES_set_caseoption(int on) { g_caseoption.store(on != 0 ? 1 : 0); }

int SES_get_caseoption(void) { return g_caseoption.load(); }

}  // extern "C"

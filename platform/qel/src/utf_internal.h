/* utf_internal.h -- code point readers shared by the text modules.
 *
 * Private to the library. Invalid UTF-8 yields a negative code point, a lone
 * surrogate in UTF-16 comes back as itself (callers decide).
 */
#ifndef QEL_UTF_INTERNAL_H
#define QEL_UTF_INTERNAL_H

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

#include "qel_types.h"

namespace qel {

/* Next code point of a terminated UTF-16 text; 0 at the end (not advanced). */
inline UChar32 next_w(const SE_WCHAR *&p) {
  UChar32 c = *p;
  if (c == 0) return 0;
  p++;
  if (U16_IS_LEAD(c) && U16_IS_TRAIL(*p)) c = U16_GET_SUPPLEMENTARY(c, *p++);
  return c;
}

/* Next code point of a terminated 8-bit text; 0 at the end (not advanced).
 * utf8 == 0: one byte is one code point. Malformed UTF-8: -1. */
inline UChar32 next_a(const char *&p, bool utf8) {
  const auto *s = reinterpret_cast<const uint8_t *>(p);
  if (s[0] == 0) return 0;
  if (!utf8 || s[0] < 0x80) {
    p++;
    return s[0];
  }
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, -1, c);
  p += i;
  return c;
}

}  // namespace qel

#endif

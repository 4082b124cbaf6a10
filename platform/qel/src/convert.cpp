/* convert.cpp -- UTF-8 <-> UTF-16 conversions of the host library, and
 * texts from their network form into memory.
 *
 * Strict: malformed input is refused, never guessed at, so a name or a
 * password cannot change on the way through. Code-page conversions of the
 * database layer live in that layer.
 */
#include "qel_convert.h"
#include "qel_status.h"
#include "qel_varint.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace {

/* UTF-8 bytes [0, len) of src to dst; returns units written or -1. */
LONG S_utf8_to_utf16(SE_WCHAR *dst, const uint8_t *src, int32_t len) {
  int32_t i = 0;
  LONG out = 0;
  while (i < len) {
    UChar32 c;
    U8_NEXT(src, i, len, c);
    if (c < 0) return -1;
    if (c > 0xFFFF) {
      dst[out++] = U16_LEAD(c);
      dst[out++] = U16_TRAIL(c);
    } else {
      dst[out++] = SE_WCHAR(c);
    }
  }
  return out;
}

/* Bytes the UTF-8 form of src[0, len) takes, or -1 on a lone surrogate. */
int64_t S_utf8_length(const SE_WCHAR *src, int32_t len) {
  int64_t bytes = 0;
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U16_NEXT(src, i, len, c);
    if (U_IS_SURROGATE(c)) return -1;
    bytes += U8_LENGTH(c);
  }
  return bytes;
}

/* UTF-16 src[0, len) to dst (room checked by the caller); lone surrogates
 * become `bad` (0: refuse). Returns bytes written or -1. */
LONG S_utf16_to_utf8(char *dst, const SE_WCHAR *src, int32_t len, char bad) {
  auto *out = reinterpret_cast<uint8_t *>(dst);
  int32_t i = 0, o = 0;
  while (i < len) {
    UChar32 c;
    U16_NEXT(src, i, len, c);
    if (U_IS_SURROGATE(c)) {
      if (!bad) return -1;
      c = bad;
    }
    U8_APPEND_UNSAFE(out, o, c);
  }
  return o;
}

/* Units to convert: count, or the text and its terminator for -1. */
int32_t S_wlength(const SE_WCHAR *src, LONG count) {
  if (count >= 0) return count;
  int32_t n = 0;
  while (src[n]) n++;
  return n + 1;
}

}  // namespace

extern "C" {

LONG SES_WCharsFromAChars(SE_WCHAR *dst, const char *src, LONG count) {
  if (dst == nullptr || src == nullptr || count < -1) return SE_INVALID_POINTER;
  const int32_t len = count >= 0 ? count : int32_t(std::strlen(src)) + 1;
  const LONG n = S_utf8_to_utf16(dst, reinterpret_cast<const uint8_t *>(src), len);
  if (n < 0) {
    if (count < 0) dst[0] = 0;
    return SE_CONVERSION_ERROR;
  }
  return n;
}

LONG SES_ACharsFromWChars(char *dst, const SE_WCHAR *src, LONG count) {
  if (dst == nullptr || src == nullptr || count < -1) return SE_INVALID_POINTER;
  const int32_t len = S_wlength(src, count);
  if (S_utf8_length(src, len) < 0) {
    if (count < 0) dst[0] = 0;
    return SE_CONVERSION_ERROR;
  }
  return S_utf16_to_utf8(dst, src, len, 0);
}

LONG SES_ACharsFromWChars_n(char *dst, size_t capacity, const SE_WCHAR *src, LONG count) {
  if (dst == nullptr || src == nullptr || count < -1 || capacity == 0) return SE_INVALID_POINTER;
  dst[0] = 0;
  const int32_t len = count >= 0 ? count : S_wlength(src, count) - 1;
  const int64_t bytes = S_utf8_length(src, len);
  if (bytes < 0) return SE_CONVERSION_ERROR;
  if (size_t(bytes) >= capacity) return SE_CONVERSION_TOO_SMALL;
  S_utf16_to_utf8(dst, src, len, 0);
  dst[bytes] = 0;
  return LONG(bytes);
}

char *SES_awstrcpy(char *dst, const SE_WCHAR *src) {
  const LONG n = S_utf16_to_utf8(dst, src, S_wlength(src, -1), '?');
  (void)n;
  return dst;
}

int SES_wstrfromUTF8(SE_WCHAR *dst, const char *src, size_t capacity) {
  if (dst == nullptr || src == nullptr || capacity == 0) return SE_INVALID_POINTER;
  const auto *s = reinterpret_cast<const uint8_t *>(src);
  const size_t len = std::strlen(src);
  /* Count units first so nothing is written past capacity. */
  size_t units = 0;
  for (int32_t i = 0; size_t(i) < len;) {
    UChar32 c;
    U8_NEXT(s, i, int32_t(len), c);
    if (c < 0) {
      dst[0] = 0;
      return SE_CONVERSION_ERROR;
    }
    units += size_t(U16_LENGTH(c));
  }
  if (units + 1 > capacity) {
    dst[0] = 0;
    return SE_CONVERSION_TOO_SMALL;
  }
  S_utf8_to_utf16(dst, s, int32_t(len));
  dst[units] = 0;
  return SE_SUCCESS;
}

LONG SES_string_net2mem(char *dst, size_t capacity, const char *net) {
  if (dst == nullptr || net == nullptr || capacity == 0) return SE_INVALID_POINTER;
  dst[0] = 0;
  LONG count = 0;
  const auto *bytes = reinterpret_cast<const char *>(
      SES_decode_varLONG(reinterpret_cast<const unsigned char *>(net), &count));
  if (count < 0) return SE_CONVERSION_ERROR;
  if (size_t(count) >= capacity) return SE_CONVERSION_TOO_SMALL;
  if (std::memchr(bytes, 0, size_t(count)) != nullptr) return SE_CONVERSION_ERROR;
  std::memcpy(dst, bytes, size_t(count));
  dst[count] = 0;
  return count;
}

}  // extern "C"

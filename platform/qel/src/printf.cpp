/* printf.cpp -- the exported UTF-16 printf and scanf entry points.
 *
 * Each call formats into a per-thread scratch text (so a destination that is
 * also an argument works) and copies the result out; the scratch keeps its
 * capacity between calls unless a huge text made it grow past kKeep. The
 * engine is format.cpp.
 */
#include "qel_printf.h"
#include "qel_status.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unicode/utf16.h>

#include "format_internal.h"

namespace {

constexpr size_t kKeep = 1 << 20; /* units of scratch kept between calls */

std::u16string &S_scratch() {
  thread_local std::u16string text;
  text.clear();
  if (text.capacity() > kKeep) text.shrink_to_fit();
  return text;
}

/* Format into the scratch; false (nothing formatted) when out of memory. */
bool S_format(std::u16string &text, const char *fmt, va_list ap) {
  try {
    qel::vformat(text, fmt, ap);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

extern "C" {

int SES_vwsprintf(SE_WCHAR *dst, const char *fmt, va_list ap) {
  if (dst == nullptr || fmt == nullptr) return SE_INVALID_POINTER;
  std::u16string &text = S_scratch();
  if (!S_format(text, fmt, ap)) return SE_OUT_OF_MEMORY;
  std::memcpy(dst, text.c_str(), (text.size() + 1) * sizeof(SE_WCHAR));
  return int(text.size());
}

int SES_wsprintf(SE_WCHAR *dst, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = SES_vwsprintf(dst, fmt, ap);
  va_end(ap);
  return n;
}

int SES_wbigsprintf(SE_WCHAR *dst, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = SES_vwsprintf(dst, fmt, ap);
  va_end(ap);
  return n;
}

int SES_vwsnprintf(SE_WCHAR *dst, size_t capacity, const char *fmt, va_list ap) {
  if (fmt == nullptr || (dst == nullptr && capacity > 0)) return SE_INVALID_POINTER;
  std::u16string &text = S_scratch();
  if (!S_format(text, fmt, ap)) return SE_OUT_OF_MEMORY;
  if (capacity == 0) return int(text.size());
  size_t n = text.size() < capacity ? text.size() : capacity - 1;
  if (n < text.size() && n > 0 && U16_IS_LEAD(text[n - 1])) n--; /* do not leave half a pair */
  std::memcpy(dst, text.data(), n * sizeof(SE_WCHAR));
  dst[n] = 0;
  return int(text.size());
}

int SES_wsnprintf(SE_WCHAR *dst, size_t capacity, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = SES_vwsnprintf(dst, capacity, fmt, ap);
  va_end(ap);
  return n;
}

int SES_wsscanf(const SE_WCHAR *src, const char *fmt, ...) {
  if (src == nullptr || fmt == nullptr) return EOF;
  thread_local std::string narrow;
  narrow.clear();
  size_t n = 0;
  while (src[n]) n++;
  try {
    qel::to_utf8(narrow, src, n);
  } catch (...) {
    return EOF;
  }
  va_list ap;
  va_start(ap, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int items = std::vsscanf(narrow.c_str(), fmt, ap);
#pragma GCC diagnostic pop
  va_end(ap);
  return items;
}

}  // extern "C"

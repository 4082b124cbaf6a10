/* qelstring.cpp -- QelString appends; formatting is format.cpp's. */
#include "qel_qelstring.h"

#include "format_internal.h"

QelString &QelString::append(const SE_WCHAR *text) {
  if (text) text_.append(text);
  return *this;
}

QelString &QelString::append(const SE_WCHAR *text, size_t n) {
  if (text) text_.append(text, n);
  return *this;
}

QelString &QelString::append(const char *utf8) { return utf8 ? appendf("%s", utf8) : *this; }

QelString &QelString::vappendf(const char *fmt, va_list ap) {
  if (!fmt) return *this;
  /* Format apart first: an argument may be this string's own text, which
   * an append in place could move while it is read. */
  thread_local std::u16string piece;
  piece.clear();
  qel::vformat(piece, fmt, ap);
  text_.append(piece);
  return *this;
}

QelString &QelString::appendf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  try {
    vappendf(fmt, ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  return *this;
}

std::string QelString::toUtf8() const {
  std::string out;
  qel::to_utf8(out, text_.data(), text_.size());
  return out;
}

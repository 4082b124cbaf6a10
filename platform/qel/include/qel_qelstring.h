/* qel_qelstring.h -- QelString, the host's growable UTF-16 text (C++ only).
 *
 * Appends take UTF-16, 8-bit (UTF-8) text or a printf format (qel_printf.h
 * directives). Growth throws std::bad_alloc, as any class-based code here
 * may; exported C functions catch it.
 */
#ifndef QEL_QELSTRING_H
#define QEL_QELSTRING_H

#ifdef __cplusplus

#include <cstdarg>
#include <string>

#include "qel_types.h"

class QelString {
 public:
  QelString() = default;
  explicit QelString(const char *utf8) { append(utf8); }
  explicit QelString(const SE_WCHAR *text) { append(text); }

  QelString &append(const SE_WCHAR *text);
  QelString &append(const SE_WCHAR *text, size_t n);
  /* Malformed UTF-8 becomes U+FFFD. */
  QelString &append(const char *utf8);
  QelString &append(const QelString &other) { return append(other.c_str(), other.length()); }
  QelString &appendf(const char *fmt, ...);
  QelString &vappendf(const char *fmt, va_list ap);

  QelString &operator+=(const SE_WCHAR *text) { return append(text); }
  QelString &operator+=(const char *utf8) { return append(utf8); }
  QelString &operator+=(const QelString &other) { return append(other); }

  void clear() { text_.clear(); }
  size_t length() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  /* Terminated; valid until the next change. */
  const SE_WCHAR *c_str() const { return text_.c_str(); }
  /* UTF-8 copy (a lone surrogate as '?'). */
  std::string toUtf8() const;

  bool operator==(const QelString &other) const { return text_ == other.text_; }

 private:
  std::u16string text_;
};

#endif /* __cplusplus */

#endif /* QEL_QELSTRING_H */

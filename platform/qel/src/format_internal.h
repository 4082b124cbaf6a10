/* format_internal.h -- the UTF-16 formatter shared by printf and the log. */
#ifndef QEL_FORMAT_INTERNAL_H
#define QEL_FORMAT_INTERNAL_H

#include <cstdarg>
#include <string>

namespace qel {

/* Append the formatted text (directives of qel_printf.h) to out. */
void vformat(std::u16string &out, const char *fmt, va_list ap);

/* UTF-16 to UTF-8, a lone surrogate as '?'. */
void to_utf8(std::string &out, const char16_t *s, size_t n);

}  // namespace qel

#endif

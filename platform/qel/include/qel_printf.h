/* qel_printf.h -- printf into UTF-16 text from an 8-bit (UTF-8) format.
 *
 * Directives as printf (flags, widths, precisions, * arguments, length
 * modifiers hh h l ll j z t L) for d i u o x X c f F e E g G a A p %, plus:
 *   %U   a UTF-16 argument (const SE_WCHAR *); %ls and %S are the same;
 *   %s   an 8-bit UTF-8 argument (malformed bytes become U+FFFD);
 *   %c   a code point (int).
 * Widths and the precision of %U count UTF-16 units; the precision of %s
 * counts bytes, cut back to a whole character. A null text prints "(null)".
 * %n is not supported: its argument is skipped and nothing is stored.
 *
 * The destination may be any of the text arguments, typically the first %U
 * (append to itself): the text is built in a per-thread scratch buffer and
 * copied at the end, so no allocation happens once that buffer has grown.
 */
#ifndef QEL_PRINTF_H
#define QEL_PRINTF_H

#include <stdarg.h>

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the text and a terminator to dst, which the caller sizes. Returns
 * the units written without the terminator, or SE_INVALID_POINTER. */
int SES_wsprintf(SE_WCHAR *dst, const char *fmt, ...);
int SES_vwsprintf(SE_WCHAR *dst, const char *fmt, va_list ap);

/* The same for texts of any length (kept for the host's callers). */
int SES_wbigsprintf(SE_WCHAR *dst, const char *fmt, ...);

/* Bounded: writes at most capacity - 1 units and a terminator (never splits
 * a surrogate pair). Returns the length the whole text has (as snprintf), so
 * a result >= capacity means it was cut; SE_INVALID_POINTER for a null
 * format, or a null dst with capacity > 0. */
int SES_wsnprintf(SE_WCHAR *dst, size_t capacity, const char *fmt, ...);
int SES_vwsnprintf(SE_WCHAR *dst, size_t capacity, const char *fmt, va_list ap);

/* sscanf on UTF-16 input (read as UTF-8; a lone surrogate reads as '?'):
 * the 8-bit format's numeric and %s/%c/%[ directives as sscanf (8-bit
 * destinations). Returns the items read, or -1 (EOF) as sscanf. */
int SES_wsscanf(const SE_WCHAR *src, const char *fmt, ...);

#ifdef __cplusplus
}
#endif

#endif /* QEL_PRINTF_H */

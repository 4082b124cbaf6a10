/* qel_convert.h -- conversions between UTF-16 and 8-bit (UTF-8) text.
 *
 * Invalid input (a lone surrogate in UTF-16, a malformed UTF-8 sequence) is
 * refused with SE_CONVERSION_ERROR by the counting conversions; only
 * SES_awstrcpy, which cannot report, substitutes '?'. Code-page conversions
 * of the database layer are elsewhere; these are the host's own.
 */
#ifndef QEL_CONVERT_H
#define QEL_CONVERT_H

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* UTF-8 to UTF-16. count: bytes of src to convert (no terminator written), or
 * -1: the whole text and its terminator. Room needed: one unit per byte
 * converted (a byte never yields more than one unit). Returns the units
 * written (terminator included for -1), SE_CONVERSION_ERROR for malformed
 * UTF-8 (dst then holds an empty text when count is -1), SE_INVALID_POINTER
 * for a null argument. */
LONG SES_WCharsFromAChars(SE_WCHAR *dst, const char *src, LONG count);

/* UTF-16 to UTF-8. count: units of src (no terminator written), or -1: the
 * whole text and its terminator. Room needed: 3 bytes per unit (+1). Returns
 * the bytes written, SE_CONVERSION_ERROR on a lone surrogate,
 * SE_INVALID_POINTER for a null argument. Prefer SES_ACharsFromWChars_n. */
LONG SES_ACharsFromWChars(char *dst, const SE_WCHAR *src, LONG count);

/* As SES_ACharsFromWChars with a destination capacity in bytes; always
 * terminates when capacity > 0. Returns the bytes written without the
 * terminator, SE_CONVERSION_TOO_SMALL when the text does not fit (dst holds
 * an empty text), or the errors above. */
LONG SES_ACharsFromWChars_n(char *dst, size_t capacity, const SE_WCHAR *src, LONG count);

/* Terminated UTF-16 to terminated UTF-8 (room: 3 bytes per unit + 1); a lone
 * surrogate becomes '?'. Returns dst. */
char *SES_awstrcpy(char *dst, const SE_WCHAR *src);

/* Terminated UTF-8 into dst of capacity units (terminator included).
 * Returns 0, SE_CONVERSION_TOO_SMALL, SE_CONVERSION_ERROR or
 * SE_INVALID_POINTER; on failure dst holds an empty text when capacity > 0. */
int SES_wstrfromUTF8(SE_WCHAR *dst, const char *src, size_t capacity);

/* The host's network form of a text into its memory (8-bit, UTF-8) form.
 * The network form is the text's byte count as a varLONG (qel_varint.h)
 * followed by that many bytes, without a terminator; the caller guarantees
 * the bytes the count declares are there (the protocol layer checked the
 * frame). Writes the text and a terminator into dst of capacity bytes.
 * Returns the bytes written without the terminator; SE_CONVERSION_TOO_SMALL
 * when the text does not fit, SE_CONVERSION_ERROR for a negative count or a
 * NUL byte inside the text, SE_INVALID_POINTER for a null argument or no
 * room; on failure dst holds an empty text when capacity > 0. The bytes are
 * copied as they are: UTF-8 is checked by the conversion that reads them. */
LONG SES_string_net2mem(char *dst, size_t capacity, const char *net);

#ifdef __cplusplus
}
#endif

#endif /* QEL_CONVERT_H */

/* qel_string.h -- UTF-16 twins of the C string functions, comparisons and
 * searches against 8-bit text, delimiter-aware searches and upper-casing.
 *
 * Texts are SE_WCHAR (UTF-16) terminated by 0 unless a count is given. Each
 * function behaves as the standard function of the same kind; the caller
 * sizes destinations. 8-bit text is UTF-8. Conversions between the two
 * encodings are in qel_convert.h.
 */
#ifndef QEL_STRING_H
#define QEL_STRING_H

#include "qel_convert.h"
#include "qel_types.h"

#ifdef __cplusplus
#define QEL_DEFAULT(v) = v
extern "C" {
#else
#define QEL_DEFAULT(v)
#endif

size_t SES_wstrlen(const SE_WCHAR *s);
SE_WCHAR *SES_wstrcpy(SE_WCHAR *dst, const SE_WCHAR *src);
/* Copies at most n units, padding with 0 up to n; writes no terminator when
 * src has n units or more (as strncpy). */
SE_WCHAR *SES_wstrncpy(SE_WCHAR *dst, const SE_WCHAR *src, size_t n);
SE_WCHAR *SES_wstrcat(SE_WCHAR *dst, const SE_WCHAR *src);
/* Appends at most n units of src, then a terminator (as strncat). */
SE_WCHAR *SES_wstrncat(SE_WCHAR *dst, const SE_WCHAR *src, size_t n);
/* Removes every blank (U+0020) from text in place; returns text. */
SE_WCHAR *SES_RemoveSpaces(SE_WCHAR *text);
/* Compare by code point (surrogate pairs order after the BMP). */
int SES_wstrcmp(const SE_WCHAR *a, const SE_WCHAR *b);
int SES_wstrncmp(const SE_WCHAR *a, const SE_WCHAR *b, size_t n);
/* Compare ignoring case (Unicode simple case folding). */
int SES_wstrcasecmp(const SE_WCHAR *a, const SE_WCHAR *b);
int SES_wstrncasecmp(const SE_WCHAR *a, const SE_WCHAR *b, size_t n);
SE_WCHAR *SES_wstrchr(const SE_WCHAR *s, SE_WCHAR c);
SE_WCHAR *SES_wstrrchr(const SE_WCHAR *s, SE_WCHAR c);
SE_WCHAR *SES_wstrstr(const SE_WCHAR *haystack, const SE_WCHAR *needle);
SE_WCHAR *SES_wmemset(SE_WCHAR *dst, SE_WCHAR c, size_t n);
/* A malloc'd copy (free with free()), or NULL when memory runs out. */
SE_WCHAR *SES_wstrdup(const SE_WCHAR *s);
/* Decimal value of the leading number (as atoi); 0 when there is none. */
int SES_wtoi(const SE_WCHAR *s);

/* UTF-16 text against 8-bit text. The two trailing arguments are the host's
 * calling convention: `reserved` is ignored (pass 0); `utf8` 1 reads the 8-bit
 * text as UTF-8 (every caller), 0 widens it byte for byte (Latin-1). Results
 * compare code points; n counts UTF-16 units of w. */
int SES_wa_strcmp(const SE_WCHAR *w, const char *a, int reserved QEL_DEFAULT(0),
                  int utf8 QEL_DEFAULT(1));
int SES_wa_strcasecmp(const SE_WCHAR *w, const char *a, int reserved QEL_DEFAULT(0),
                      int utf8 QEL_DEFAULT(1));
int SES_wa_strncasecmp(const SE_WCHAR *w, const char *a, size_t n, int reserved QEL_DEFAULT(0),
                       int utf8 QEL_DEFAULT(1));
/* First occurrence of the 8-bit needle in w, or NULL. */
SE_WCHAR *SES_wa_strstr(const SE_WCHAR *w, const char *needle, int reserved QEL_DEFAULT(0),
                        int utf8 QEL_DEFAULT(1));
/* Appends the 8-bit text, widened, to dst (room: one unit per byte + 1).
 * Invalid UTF-8 bytes become U+FFFD. */
SE_WCHAR *SES_wa_strcat(SE_WCHAR *dst, const char *a, int reserved QEL_DEFAULT(0),
                        int utf8 QEL_DEFAULT(1));

/* First (dstrchr) or last (dstrrchr) occurrence of c outside delimited
 * stretches. With open == close (quotes) a delimiter toggles the stretch, so
 * a doubled quote inside a literal keeps it open; otherwise stretches nest
 * (open raises the depth, close lowers it). Delimiters never match. NULL when
 * there is none. */
SE_WCHAR *SES_dstrchr(const SE_WCHAR *s, SE_WCHAR c, SE_WCHAR open, SE_WCHAR close);
SE_WCHAR *SES_dstrrchr(const SE_WCHAR *s, SE_WCHAR c, SE_WCHAR open, SE_WCHAR close);

/* Upper-case in place, keeping the length: count units (count <= 0: up to the
 * terminator; a terminator inside count stops too). A character whose upper
 * case would change the number of units (German sharp s) is left as it is.
 * SES_wtoupper uses language-neutral rules (identifiers, SQL); the
 * `reserved` argument is ignored (pass 0). SES_internal_wtoupper follows the
 * given ICU locale (NULL or "": neutral), e.g. "tr" maps i to dotted I.
 * Return 0, or SE_INVALID_POINTER for a null text. */
int SES_wtoupper(SE_WCHAR *s, LONG count, int reserved QEL_DEFAULT(0));
int SES_internal_wtoupper(SE_WCHAR *s, LONG count, const char *locale);

/* ICU's default locale identifier of the process ("en_US", "tr_TR", ...). */
const char *SES_icu_getDefaultLocaleID(void);

/* The host's case option, one switch for the process: on (any non-zero)
 * asks the host's own identifier handling for language-neutral case rules
 * whatever the process locale; a tool switches it on where the default
 * locale folds i and I otherwise (Turkish, Azeri). Off until set. The
 * functions above already use neutral rules unless given a locale, so in
 * this library the option is kept and answered only. */
void SES_set_caseoption(int on);
/* 1 while the case option is on, else 0. */
int SES_get_caseoption(void);

#ifdef __cplusplus
}
#endif

#undef QEL_DEFAULT

#endif /* QEL_STRING_H */

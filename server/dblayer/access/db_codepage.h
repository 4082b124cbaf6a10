/* db_codepage.h -- code-page conversion between UTF-16 and other encodings,
 * character classes and case of UTF-16 text, the client's language and
 * character-set settings as an ICU locale and converter name, and the UUID
 * text written into UUID columns. The host server calls the SES_ operations
 * too. Failures go to the standard error stream, never to an extended error.
 */
#ifndef DB_CODEPAGE_H
#define DB_CODEPAGE_H

#include <stdint.h>

#include "qel_types.h"
#include "qel_uuid.h"

/* Every 8-bit output of the settings operations (character set, language,
 * locale) is a caller buffer of this many bytes; longer names are cut. */
#define SES_NLS_NAME_BYTES 64
/* Lack of memory in the library or the host while making a UUID text. */
#define DB_UUID_NO_MEMORY (-13)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UConverter *SES_CONVERTER;

/* ---- Converters --------------------------------------------------------- */

/* Opens the ICU converter of that name. *status := 0, or -1 when ICU reported
 * any code (warnings too; the code goes to stderr). The caller closes it with
 * SES_svr_ucnvClose; a converter serves one thread at a time. */
SES_CONVERTER SES_svr_ucnvOpen(const char *name, int32_t *status);
/* Closes a converter; null is ignored. */
void SES_svr_ucnvClose(SES_CONVERTER cnv);
/* UTF-16 (src_len units, -1: terminated) into dst of dst_bytes bytes.
 * 0; -393 when dst is too small; -394 for any other conversion failure
 * (with an invalid argument, *out_len is not set). *out_len (may be null)
 * := the length the whole result needs, +1 for a terminated source. */
int SES_svr_ucnvFromWChars(SES_CONVERTER cnv, char *dst, int32_t dst_bytes, const SE_WCHAR *src,
                           int32_t src_len, int32_t *out_len);
/* The reverse: src_len bytes (-1: terminated) into dst of dst_units units. */
int SES_svr_ucnvToWChars(SES_CONVERTER cnv, SE_WCHAR *dst, int32_t dst_units, const char *src,
                         int32_t src_len, int32_t *out_len);

/* ---- Character classes and case ----------------------------------------- */

/* 1 for the private-use area U+E000..U+F8FF, otherwise ICU's answer. */
int SES_wisalpha(SE_WCHAR c);
int SES_wisalnum(SE_WCHAR c);
/* ICU's answer. */
int SES_wisdigit(SE_WCHAR c);
/* Upper-cases text in place (at most max units) by the host's rules for the
 * locale. 0 or -65. */
int SES_wstrToUpper(SE_WCHAR *text, LONG max, const char *locale);
/* Lower-cases terminated text in place within capacity units by ICU's rules
 * for the locale. *out_len (may be null) := the result's length. 0, -393 when
 * the result does not fit, -394 for any other failure. */
int SES_wstrToLower(SE_WCHAR *text, int32_t capacity, const char *locale, int32_t *out_len);

/* ---- Client settings ---------------------------------------------------- */

/* Splits "first;charset;language;locale" (settings is cut at the first ";")
 * into the three outputs (SES_NLS_NAME_BYTES each, left alone when their field
 * is absent or empty), *explicit_locale := 1 when all four fields are
 * present. An empty locale is derived from the language of an NLS_LANG value
 * or the language field, else ICU's default; the character set becomes its
 * ICU converter name. */
void SES_get_client_nls_info(char *settings, char *charset, char *language, char *locale,
                             int *explicit_locale);
/* The ICU locale of an Oracle language name or ICU locale (any case) into
 * locale (SES_NLS_NAME_BYTES); unchanged when unknown. Returns locale. */
char *SES_map_lang_to_iculocale(const char *language, char *locale);
/* Replaces an Oracle (or other) character-set name, or an NLS_LANG value,
 * by its ICU converter name, "none" when unknown. The buffer holds
 * SES_NLS_NAME_BYTES. Returns text. */
char *SES_map_dbms_charset_to_qel_charset(char *text);

/* ---- UUID text ----------------------------------------------------------- */

/* Generates count UUIDs with the host and writes the text of the first into
 * out (SES_UUID_STRING_SIZE units). 0, -13 for lack of memory, -66 for a
 * count below 1, or the generator's status. */
int db_get_uuid(SE_UUIDGEN gen, LONG count, void *context, SE_WCHAR *out);

#ifdef __cplusplus
}
#endif

#endif /* DB_CODEPAGE_H */

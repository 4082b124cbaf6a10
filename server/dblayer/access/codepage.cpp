// Code pages: ICU converters between UTF-16 and 8-bit encodings, character
// classes and case of UTF-16 text, the two constant tables that map Oracle
// language and character-set names to ICU locales and converter names, the
// parsing of the client's settings text, and the UUID column text.
// Upper-casing and UUIDs themselves belong to the host core library.
//
// Invariants:
//   1. Conversion failures are written to stderr and returned as -394 or
//      -393; no extended error is touched.
//   2. Every 8-bit output is cut to its buffer (SES_NLS_NAME_BYTES).
#include <strings.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "qel_convert.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Rows are searched from the top and either field may match, so a caller can pass a locale id or a
// language name. Order decides for repeated names: "HEBREW" stops at the "he" row, and the later
// "iw" row is reached only by the input "iw".
struct LanguageToLocaleMap {
  const char *locale;
  const char *language;
};

// First match wins.
const LanguageToLocaleMap kLanguages[] = {
    {"zh_CN", "SIMPLIFIED CHINESE"},
    {"zh_TW", "TRADITIONAL CHINESE"},
    {"af", "AFRIKAANS"},
    {"ar", "ARABIC"},
    {"ar_EG", "EGYPTIAN"},
    {"as", "ASSAMESE"},
    {"az", "AZERBAIJANI"},
    {"bn", "BANGLA"},
    {"be", "BYELORUSSIAN"},
    {"bg", "BULGARIAN"},
    {"fr_CA", "CANADIAN FRENCH"},
    {"ca", "CATALAN"},
    {"kk", "CYRILLIC KAZAKH"},
    {"sr", "CYRILLIC SERBIAN"},
    {"uz", "CYRILLIC UZBEK"},
    {"cs", "CZECH"},
    {"da", "DANISH"},
    {"de", "GERMAN DIN"},
    {"de", "GERMAN"},
    {"el", "GREEK"},
    {"en", "AMERICAN"},
    {"en", "ENGLISH"},
    {"eo", "ESPERANTO"},
    {"es", "SPANISH"},
    {"es", "LATIN AMERICAN SPANISH"},
    {"es_MX", "MEXICAN SPANISH"},
    {"et", "ESTONIAN"},
    {"eu", "BASQUE"},
    {"fi", "FINNISH"},
    {"fo", "FAROESE"},
    {"fr", "FRENCH"},
    {"ga", "IRISH"},
    {"gd", "SCOTTISH"},
    {"gu", "GUJARATI"},
    {"he", "HEBREW"},
    {"hi", "HINDI"},
    {"hr", "CROATIAN"},
    {"hu", "HUNGARIAN"},
    {"in", "INDONESIAN"},
    {"is", "ICELANDIC"},
    {"it", "ITALIAN"},
    {"iw", "HEBREW"},
    {"ja", "JAPANESE"},
    {"ji", "YIDDISH"},
    {"kl", "GREENLANDIC"},
    {"ko", "KOREAN"},
    {"lt", "LITHUANIAN"},
    {"lv", "LATVIAN"},
    {"mk", "MACEDONIAN"},
    {"ml", "MALAYALAM"},
    {"mr", "MARATHI"},
    {"ms", "MALAY"},
    {"mt", "MALTESE"},
    {"nb", "NORWEGIAN BOKMAL"},
    {"nl", "DUTCH"},
    {"no", "NORWEGIAN"},
    {"nn", "NORWEGIAN NYNORSK"},
    {"or_IN", "ORIYA"},
    {"pa", "PUNJABI"},
    {"pl", "POLISH"},
    {"pt", "PORTUGUESE"},
    {"pt_BR", "BRAZILIAN PORTUGUESE"},
    {"ro", "ROMANIAN"},
    {"ru", "RUSSIAN"},
    {"sk", "SLOVAK"},
    {"sl", "SLOVENIAN"},
    {"sq", "ALBANIAN"},
    {"sr", "LATIN SERBIAN"},
    {"sv", "SWEDISH"},
    {"sw", "SWAHILI"},
    {"th", "THAI"},
    {"tr", "TURKISH"},
    {"uk", "UKRAINIAN"},
    {"vi", "VIETNAMESE"},
    {"kn", "KANNADA"},
    {"mn", "MONGOLIAN"},
    {"sa", "SANSKRIT"},
    {"sd", "SINDHI"},
    {"ta", "TAMIL"},
    {"te", "TELUGU"},
    {"tt", "TATAR"},
    {"ur", "URDU"},
    {"uz", "LATIN UZBEK"},
    {nullptr, nullptr},
};

// Column 0 is the ICU converter name; columns 1..5 the names it is found by
// (Oracle's, then other systems' and the operating system's). "none" marks a
// spelling that does not exist and never matches.
struct DBCharsetToQELCharset {
  // names[0] is the result and is never compared, so an ICU name is recognised only if it also
  // stands in a later column: "Shift_JIS" as input finds no row. A null names[0] ends the table,
  // so the last row must keep it.
  const char *names[6];
};

// Several rows share their later columns, so order matters. "950" and "big5" match the first row
// and give "Big5"; "big5-hkscs" is reached only through "zht16hkscs". A new row that reuses an
// existing spelling must go after the row meant to answer for it.
const DBCharsetToQELCharset kCharsets[] = {
    {{"Big5", "zht16big5", "big5", "950", "big5", "BIG5"}},
    {{"big5-hkscs", "zht16hkscs", "big5", "950", "big5", "BIG5"}},
    {{"Big5", "zht16mswin950", "big5", "950", "big5", "BIG5"}},
    {{"euc-hkscs", "zht32euc", "EUCXtwn", "964", "euccns", "zh_tw,EUC"}},
    {{"GB_2312-80", "ZHS16CGB231280", "gb", "1383", "eucgb", "zh,EUC"}},
    {{"GB_2312-80", "ZHS16CGB231280", "gb", "1383", "eucgb", "zh"}},
    {{"GBK", "ZHS16GBK", "gbk", "1386", "gbk", "gbk"}},
    {{"gb18030", "ZHS32GB18030", "gb18030", "1392", "gb18030", "gb18030"}},
    {{"Shift_JIS", "ja16sjis", "sjis-s", "932", "sjis", "SJIS"}},
    {{"EUC-JP", "ja16euc", "ujis", "954", "eucjis", "ja,EUC"}},
    {{"cp949", "ko16ksc5601", "ksc", "949", "eucksc", "ko,EUC"}},
    {{"cp949", "ko16ksc5601", "ksc", "949", "eucksc", "ko"}},
    {{"cp949", "KO16MSWIN949", "ksc", "949", "eucksc", "ko"}},
    {{"TIS-620", "TH8TISASCII", "tis", "874", "tis620", "tis620"}},
    {{"8859-1", "we8iso8859p1", "8859-1", "819", "iso_1", "88591"}},
    {{"8859-2", "ee8iso8859p2", "8859-2", "912", "iso_2", "88592"}},
    {{"8859-3", "se8iso8859p3", "8859-3", "none", "iso_3", "88593"}},
    {{"8859-4", "nee8iso8859p4", "8859-4", "none", "iso_4", "88594"}},
    {{"8859-5", "cl8iso8859p5", "8859-5", "915", "iso_5", "88595"}},
    {{"8859-6", "ar8iso8859p6", "8859-6", "1089", "iso_6", "88596"}},
    {{"8859-7", "el8iso8859p7", "8859-7", "813", "iso_7", "88597"}},
    {{"8859-8", "iw8iso8859p8", "8859-8", "916", "iso_8", "88598"}},
    {{"8859-9", "we8iso8859p9", "8859-9", "920", "iso_9", "88599"}},
    {{"8859-13", "ne8iso8859p10", "8859-10", "none", "iso_10", "885910"}},
    {{"8859-13", "blt8iso8859p13", "8859-13", "none", "iso_13", "885913"}},
    {{"8859-15", "we8iso8859p15", "8859-15", "none", "iso_15", "885915"}},
    {{"roman8", "we8roman8", "none", "none", "roman8", "none"}},
    {{"cp437", "us8pc437", "437", "437", "cp437", "437"}},
    {{"cp850", "we8pc850", "PC-Latin-1", "850", "cp850", "850"}},
    {{"cp851", "el8pc851", "851", "851", "cp851", "851"}},
    {{"cp852", "ee8pc852", "PC-Latin-2", "852", "cp852", "852"}},
    {{"cp855", "ru8pc855", "855", "855", "cp855", "855"}},
    {{"cp857", "tr8pc857", "857", "857", "cp857", "857"}},
    {{"cp858", "we8pc858", "858", "858", "cp858", "858"}},
    {{"cp860", "we8pc860", "860", "860", "cp860", "860"}},
    {{"cp861", "is8pc861", "861", "861", "cp861", "861"}},
    {{"cp862", "iw8pc1507", "862", "862", "cp862", "862"}},
    {{"cp863", "cdn8pc863", "863", "863", "cp863", "863"}},
    {{"cp864", "none", "864", "864", "cp864", "864"}},
    {{"cp865", "n8pc865", "865", "865", "cp865", "865"}},
    {{"cp866", "ru8pc866", "866", "866", "cp866", "866"}},
    {{"cp869", "el8pc869", "869", "869", "cp869", "869"}},
    {{"cp708", "AR8ASMO708PLUS", "708", "708", "cp708", "708"}},
    {{"oem720", "AR8ADOS720", "720", "720", "cp720", "720"}},
    {{"oem737", "el8pc737", "737", "737", "cp737", "737"}},
    {{"oem775", "blt8pc775", "775", "775", "cp775", "775"}},
    {{"windows-1250", "ee8mswin1250", "CP1250", "1250", "cp1250", "1250"}},
    {{"windows-1251", "cl8mswin1251", "CP1251", "1251", "cp1251", "1251"}},
    {{"windows-1252", "we8mswin1252", "CP1252", "1252", "cp1252", "1252"}},
    {{"windows-1253", "el8mswin1253", "CP1253", "1253", "cp1253", "1253"}},
    {{"windows-1254", "tr8mswin1254", "CP1254", "1254", "cp1254", "1254"}},
    {{"windows-1255", "iw8mswin1255", "CP1255", "1255", "cp1255", "1255"}},
    {{"windows-1256", "ar8mswin1256", "CP1256", "1256", "cp1256", "1256"}},
    {{"windows-1257", "blt8mswin1257", "CP1257", "1257", "cp1257", "1257"}},
    {{"windows-1258", "vn8mswin1258", "CP1258", "1258", "cp1258", "1258"}},
    {{"UTF-16", "AL16UTF16", "UTF16", "UTF16", "UTF16", "UTF16"}},
    {{"UTF-8", "AL32UTF8", "UTF8", "UTF8", "UTF8", "UTF8"}},
    {{"UTF-8", "UTF8", "UTF8", "UTF8", "UTF8", "UTF8"}},
    {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
};

// Longer text is cut to 31 characters. The longest language in kLanguages, "LATIN AMERICAN
// SPANISH", has 22, so a name that is cut could not have matched a row anyway.
constexpr size_t kLanguageBytes = 32;  // a language taken from the settings

// Copies src into an SES_NLS_NAME_BYTES buffer, cut to fit.
void S_copy_name(char *dst, const char *src, size_t n = SIZE_MAX) {
  // n bounds the read, so a field in the middle of the settings text can be copied without its own
  // terminator. The default SIZE_MAX copies up to the terminator.
  size_t len = strnlen(src, n);
  if (len >= SES_NLS_NAME_BYTES) len = SES_NLS_NAME_BYTES - 1;
  memcpy(dst, src, len);
  dst[len] = '\0';
}

// "none" is filtered on the table's side, so the input "none" matches nothing and falls through to
// the mapper's own "none" result. The comparison ignores ASCII case, since the table mixes
// spellings such as "ja16sjis" and "ZHS16GBK".
bool S_name_matches(const char *cell, const char *name) {
  return cell && strcmp(cell, "none") != 0 && strcasecmp(cell, name) == 0;
}

// The shared tail of both conversion directions (steps 2 to 5 of the rule).
int S_conversion_result(UErrorCode code, int32_t src_len, int32_t need, int32_t capacity,
                        int32_t *out_len, const char *what, const char *cap_name) {
  // When the caller gave a length, ICU's not-terminated warning only means the text filled the
  // buffer exactly, which is accepted. With src_len -1 a terminator is expected, so the same
  // warning becomes SE_CONVERSION_ERROR, as does any other non-zero code.
  int rc = 0;
  bool unterminated_ok = code == U_STRING_NOT_TERMINATED_WARNING && src_len != -1;
  if (code != U_ZERO_ERROR && !unterminated_ok) {
    fprintf(stderr, " %s uErrorCode(%d) = %s\n", what, static_cast<int>(code), u_errorName(code));
    // An illegal argument means nothing was converted, so the function leaves before need is
    // compared or *out_len is written.
    if (code == U_ILLEGAL_ARGUMENT_ERROR) return SE_CONVERSION_ERROR;
    rc = SE_CONVERSION_ERROR;
  }
  // This replaces the SE_CONVERSION_ERROR set above for ICU's overflow code, so callers can tell a
  // short buffer from bad input. Five ASCII units into 3 bytes give need 5 and
  // SE_CONVERSION_TOO_SMALL, with both messages logged.
  if (need > capacity) {
    fprintf(stderr, " %s %d too small, need %d\n", cap_name, static_cast<int>(capacity),
            static_cast<int>(need));
    rc = SE_CONVERSION_TOO_SMALL;
  }
  // The terminator is counted only for terminated input: "abc" reports 4 with src_len -1 and 3
  // with src_len 3. The value is also set when the buffer was too small, so the caller can size a
  // second attempt from it.
  if (out_len) *out_len = need + (src_len == -1 ? 1 : 0);
  return rc;
}

}  // namespace

extern "C" {

// The caller owns the converter and gives it back to SES_svr_ucnvClose. On failure the result is
// null and *status is -1; status itself may be null. A null name makes ICU open its default
// converter.
SES_CONVERTER SES_svr_ucnvOpen(const char *name, int32_t *status) try {
  UErrorCode code = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(name, &code);
  int32_t rc = 0;
  // A warning (an ambiguous alias such as "windows-1252") still opens a
  // working converter: only an error is a failure.
  if (U_FAILURE(code)) {
    fprintf(stderr, " SES_conv_open():ucnv_open() uErrorCode(%d) = %s\n", static_cast<int>(code),
            u_errorName(code));
    rc = -1;
  }
  if (status) *status = rc;
  return cnv;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  if (status) *status = -1;
  return nullptr;
}

void SES_svr_ucnvClose(SES_CONVERTER cnv) try {
  if (cnv) ucnv_close(cnv);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// dst_bytes counts bytes while src_len counts UTF-16 units, or is -1 for terminated text. ICU
// resets the converter before a whole-string conversion, so one converter can serve many calls,
// but two threads must not use it at the same time.
int SES_svr_ucnvFromWChars(SES_CONVERTER cnv, char *dst, int32_t dst_bytes, const SE_WCHAR *src,
                           int32_t src_len, int32_t *out_len) try {
  UErrorCode code = U_ZERO_ERROR;
  int32_t need = ucnv_fromUChars(cnv, dst, dst_bytes, src, src_len, &code);
  return S_conversion_result(code, src_len, need, dst_bytes, out_len,
                             "SES_ucnv_fromWChars().ucnv_fromUChars()",
                             "SES_ucnv_fromWChars(): dstStrCapacity");
} catch (...) {
  return db_entry_failed(__func__, SE_CONVERSION_ERROR);
}

// The units are the other way round from SES_svr_ucnvFromWChars: dst_units counts UTF-16 units and
// src_len counts bytes, with -1 again meaning terminated text.
int SES_svr_ucnvToWChars(SES_CONVERTER cnv, SE_WCHAR *dst, int32_t dst_units, const char *src,
                         int32_t src_len, int32_t *out_len) try {
  UErrorCode code = U_ZERO_ERROR;
  int32_t need = ucnv_toUChars(cnv, dst, dst_units, src, src_len, &code);
  return S_conversion_result(code, src_len, need, dst_units, out_len,
                             "SES_ucnv_toWChars().ucnv_toUChars()",
                             "SES_ucnv_toWChars(): wDstStrCapacity");
} catch (...) {
  return db_entry_failed(__func__, SE_CONVERSION_ERROR);
}

// U+E000 to U+F8FF is the private use area, which ICU does not class as letters; here those
// characters count as letters. The argument is one UTF-16 unit, so either half of a surrogate pair
// gives 0.
int SES_wisalpha(SE_WCHAR c) try {
  return (c >= 0xE000 && c <= 0xF8FF) ? 1 : (u_isalpha(c) ? 1 : 0);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

int SES_wisalnum(SE_WCHAR c) try {
  return (c >= 0xE000 && c <= 0xF8FF) ? 1 : (u_isalnum(c) ? 1 : 0);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

// Takes a whole code point, so it can answer for characters above U+FFFF. U+20000 gives 1 here,
// while its two halves D840 and DC00 each give 0 in SES_wisalnum.
int SES_wisalnum_code_point(int32_t code_point) try {
  if (code_point >= 0xE000 && code_point <= 0xF8FF) return 1;
  return u_isalnum(UChar32(code_point)) ? 1 : 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

// ICU accepts the decimal digits of every script, for example U+0660, so a result of 1 does not
// mean the character lies between '0' and '9'.
int SES_wisdigit(SE_WCHAR c) try { return u_isdigit(c) ? 1 : 0; } catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

int SES_wstrToUpper(SE_WCHAR *text, LONG max, const char *locale) try {
  return SES_internal_wtoupper(text, max, locale);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int SES_wstrToLower(SE_WCHAR *text, int32_t capacity, const char *locale, int32_t *out_len) try {
  UErrorCode code = U_ZERO_ERROR;
  // ICU refuses overlapping buffers, so the text is lowered from a copy.
  int32_t len = text ? u_strlen(text) : 0;
  // The extra unit holds the terminator, which u_strToLower needs because it is called with length
  // -1. A null text still allocates one unit, but null is passed as the source, which ICU rejects
  // and which ends as SE_CONVERSION_ERROR.
  UChar *copy = static_cast<UChar *>(malloc((static_cast<size_t>(len) + 1) * sizeof(UChar)));
  if (!copy) return SE_CONVERSION_ERROR;
  if (text) u_memcpy(copy, text, len + 1);
  int32_t need = u_strToLower(text, capacity, text ? copy : nullptr, -1, locale, &code);
  free(copy);
  // need excludes the terminator and can exceed the original length: U+0130 lowers to two units in
  // most locales. It is reported before the result is tested, so a caller told
  // SE_CONVERSION_TOO_SMALL knows the size required.
  if (out_len) *out_len = need;
  if (U_SUCCESS(code)) return 0;
  if (need > capacity) return SE_CONVERSION_TOO_SMALL;
  fprintf(stderr, "SES_wtolower conversion error %s\n", u_errorName(code));
  return SE_CONVERSION_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_CONVERSION_ERROR);
}

// When no row matches, locale keeps what it held. A caller that wants to detect this empties the
// buffer first, as SES_get_client_nls_info relies on. The buffer must hold SES_NLS_NAME_BYTES.
char *SES_map_lang_to_iculocale(const char *language, char *locale) try {
  if (!language || !locale) return locale;
  for (const LanguageToLocaleMap *row = kLanguages; row->locale; row++) {
    if (strcasecmp(row->locale, language) == 0 || strcasecmp(row->language, language) == 0) {
      S_copy_name(locale, row->locale);
      break;
    }
  }
  return locale;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

// Works in place: text is both the name looked up and the result, so its buffer must hold
// SES_NLS_NAME_BYTES even when the input is shorter.
char *SES_map_dbms_charset_to_qel_charset(char *text) try {
  if (!text) return text;
  // Only the part after the last dot is looked up, so "AMERICAN_AMERICA.WE8MSWIN1252" becomes
  // "windows-1252". name points into text, so it is no longer valid once the result has been
  // copied over it.
  const char *dot = strrchr(text, '.');
  const char *name = dot ? dot + 1 : text;
  for (const DBCharsetToQELCharset *row = kCharsets; row->names[0]; row++) {
    for (int col = 1; col < 6; col++) {
      if (S_name_matches(row->names[col], name)) {
        S_copy_name(text, row->names[0]);
        return text;
      }
    }
  }
  S_copy_name(text, "none");
  return text;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

// The settings read as four fields split by semicolons: one that is skipped here, then character
// set, language and locale. An empty or absent field leaves the caller's buffer alone, so all
// three must hold terminated text on entry. The settings text is modified: it ends at its first
// semicolon afterwards.
void SES_get_client_nls_info(char *settings, char *charset, char *language, char *locale,
                             int *explicit_locale) try {
  char *first = settings ? strchr(settings, ';') : nullptr;
  if (first) {
    *first = '\0';
    char *rest = first + 1;
    char *second = strchr(rest, ';');
    if (!second) {
      if (*rest) S_copy_name(charset, rest);
    } else {
      if (second > rest) S_copy_name(charset, rest, static_cast<size_t>(second - rest));
      char *lang = second + 1;
      char *third = strchr(lang, ';');
      if (third) {
        // The flag reports that the third separator is present, even with nothing after it. It is
        // never cleared here, so the caller must set it to 0 beforehand.
        if (explicit_locale) *explicit_locale = 1;
        if (third > lang) S_copy_name(language, lang, static_cast<size_t>(third - lang));
        if (third[1]) S_copy_name(locale, third + 1);
      } else if (*lang) {
        S_copy_name(language, lang);
      }
    }
  }
  // Without a locale, one is derived from the character set's language part, then from the
  // language field, then from ICU's default. "AMERICAN_AMERICA.AL32UTF8" gives "AMERICAN" and so
  // "en". "zh_tw,EUC" gives "zh", which has no row, so the default is used and the language field
  // is not consulted.
  if (!locale[0]) {
    char lang[kLanguageBytes] = "";
    // LANGUAGE_TERRITORY.CHARSET: the language comes first. A character
    // set without "_" names no language, so the language field decides.
    if (strchr(charset, '_'))
      snprintf(lang, sizeof lang, "%.*s", static_cast<int>(strcspn(charset, "_")), charset);
    if (!lang[0])
      snprintf(lang, sizeof lang, "%.*s", static_cast<int>(strcspn(language, ".")), language);
    if (lang[0]) SES_map_lang_to_iculocale(lang, locale);
    if (!locale[0]) S_copy_name(locale, SES_icu_getDefaultLocaleID());
  }
  // This must come last, because the mapping overwrites the LANGUAGE_ prefix read above. An empty
  // character set is skipped, since the mapper would turn it into "none".
  if (charset[0]) SES_map_dbms_charset_to_qel_charset(charset);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_get_uuid(SE_UUIDGEN gen, LONG count, void *context, SE_WCHAR *out) try {
  if (count < 1) return SE_INVALID_PARAM_VALUE;
  if (!out) return SE_INVALID_POINTER;
  // count is at least 1 here, so the cast to size_t cannot turn a negative number into a huge
  // size. Room is made for count UUIDs, but only one text, made from the start of the room, goes
  // to out.
  auto *room = static_cast<unsigned char *>(malloc(static_cast<size_t>(count) * SES_UUID_SIZE));
  if (!room) return SE_TEXT_ALLOC_FAILED;
  char text[SES_UUID_STRING_SIZE];
  int rc = SES_UUID_generate(gen, count, room, context);
  if (rc == 0) rc = SES_UUID_to_string(room, text);
  free(room);
  // The library's own out-of-memory code is turned into the status used for the malloc failure
  // above; its other codes pass through unchanged.
  if (rc == SES_UUID_NO_MEMORY) return SE_TEXT_ALLOC_FAILED;
  if (rc != 0) return rc;
  return SES_wstrfromUTF8(out, text, SES_UUID_STRING_SIZE);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

// Code pages: round trips through the converters, the two failure statuses,
// character classes and case, the language and character-set tables, the
// client settings text and the UUID text.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <string>

#include "db_access.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

struct ConverterCloser {
  // Closes with the counterpart of SES_svr_ucnvOpen; unique_ptr skips this call when it holds
  // null.
  void operator()(UConverter *c) const { SES_svr_ucnvClose(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr open_converter(const char *name) {
  // 99 is neither success nor the failure status -1, so an open that forgets to write the status
  // is noticed.
  int32_t status = 99;
  ConverterPtr cnv(SES_svr_ucnvOpen(name, &status));
  EXPECT_EQ(status, 0) << name;
  return cnv;
}

const char16_t kAscii[] = u"Parcel 42, Main St.";
// These letters exist in all the single-byte Western pages of the table below, so none of them is
// replaced on the way.
const char16_t kLatin1[] = u"Stra\u00dfe \u00e0 \u00c9t\u00e9 \u00f1";
const char16_t kCjk[] = u"\u5730\u56f3\u30c7\u30fc\u30bf";       // map data (Japanese)
const char16_t kHangul[] = u"\uc9c0\ub3c4";                      // map (Korean)
const char16_t kHanzi[] = u"\u5730\u56fe\u6570\u636e";           // map data (simplified)
const char16_t kAstral[] = u"pin \U0001F4CD at \U00020000 end";  // outside the BMP

TEST(CodePage, RoundTripsThroughEachConverter) {
  struct Case {
    const char *converter;
    const char16_t *text;
  } cases[] = {
      {"UTF-8", kAscii},         {"UTF-8", kLatin1},
      {"UTF-8", kCjk},           {"UTF-8", kAstral},
      {"UTF-16", kAscii},        {"UTF-16", kCjk},
      {"UTF-16", kAstral},       {"gb18030", kHanzi},
      {"gb18030", kAstral},      {"8859-1", kAscii},
      {"8859-1", kLatin1},       {"windows-1252", kLatin1},
      {"8859-15", kLatin1},      {"cp850", kLatin1},
      {"Shift_JIS", kCjk},       {"EUC-JP", kCjk},
      {"cp949", kHangul},        {"GBK", kHanzi},
      {"Big5", u"\u5730\u5716"}, {"windows-1251", u"\u041a\u0430\u0440\u0442\u0430"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.converter);
    ConverterPtr cnv = open_converter(c.converter);
    ASSERT_TRUE(cnv);
    char bytes[256];
    int32_t nbytes = -1;
    // A length of -1 means that the text ends at its terminator, which is then part of the
    // returned count. That is why more than one byte is expected and why nbytes - 1 goes into the
    // conversion back.
    ASSERT_EQ(SES_svr_ucnvFromWChars(cnv.get(), bytes, sizeof bytes, c.text, -1, &nbytes), 0);
    ASSERT_GT(nbytes, 1);
    SE_WCHAR back[128];
    int32_t nunits = -1;
    ASSERT_EQ(SES_svr_ucnvToWChars(cnv.get(), back, 128, bytes, nbytes - 1, &nunits), 0);
    // With an explicit length that takes in no terminator, the result can't be relied on to end in
    // one, so it is added before the units are read as a string. The texts are far shorter than
    // the 128 units of room.
    back[nunits] = 0;
    EXPECT_EQ(std::u16string(back), std::u16string(c.text));
  }
}

TEST(CodePage, EveryConverterNameOfTheTableOpens) {
  // Each ICU name the character-set table hands out must open here.
  const char *oracle_names[] = {
      "zht16big5",     "zht16hkscs",     "zht16mswin950", "ZHS16CGB231280", "ZHS16GBK",
      "ZHS32GB18030",  "ja16sjis",       "ja16euc",       "ko16ksc5601",    "KO16MSWIN949",
      "TH8TISASCII",   "we8iso8859p1",   "ee8iso8859p2",  "se8iso8859p3",   "nee8iso8859p4",
      "cl8iso8859p5",  "ar8iso8859p6",   "el8iso8859p7",  "iw8iso8859p8",   "we8iso8859p9",
      "ne8iso8859p10", "blt8iso8859p13", "we8iso8859p15", "we8roman8",      "us8pc437",
      "we8pc850",      "el8pc851",       "ee8pc852",      "ru8pc855",       "tr8pc857",
      "we8pc858",      "we8pc860",       "is8pc861",      "iw8pc1507",      "cdn8pc863",
      "cp864",         "n8pc865",        "ru8pc866",      "el8pc869",       "ee8mswin1250",
      "cl8mswin1251",  "we8mswin1252",   "el8mswin1253",  "tr8mswin1254",   "iw8mswin1255",
      "ar8mswin1256",  "blt8mswin1257",  "vn8mswin1258",  "AL16UTF16",      "AL32UTF8",
      "UTF8"};
  for (const char *name : oracle_names) {
    // The mapping replaces the name in place, so each one is first copied into a writable buffer
    // of the full name size. The mixed spellings also show that case does not matter.
    char text[SES_NLS_NAME_BYTES];
    snprintf(text, sizeof text, "%s", name);
    SES_map_dbms_charset_to_qel_charset(text);
    int32_t status = 99;
    UConverter *cnv = SES_svr_ucnvOpen(text, &status);
    EXPECT_EQ(status, 0) << name << " -> " << text;
    SES_svr_ucnvClose(cnv);
  }
  // Names ICU may lack (depending on its data): a failed open is a status of
  // -1 and no converter, never a crash.
  for (const char *name : {"euc-hkscs", "cp708", "oem720", "oem737", "oem775"}) {
    int32_t status = 99;
    UConverter *cnv = SES_svr_ucnvOpen(name, &status);
    // Either outcome is accepted, but the two results must agree: a status of 0 exactly when there
    // is a converter.
    EXPECT_EQ(status == 0, cnv != nullptr) << name;
    SES_svr_ucnvClose(cnv);
  }
}

TEST(CodePage, FailuresGiveStatusesNeverACrash) {
  ConverterPtr latin = open_converter("8859-1");
  const char16_t ten[] = u"abcdefghij";
  char small[5];
  int32_t need = 0;
  // When the room is too small, the length still reports what the whole result needs, so a caller
  // can allocate and retry: 10 for an explicit length, 11 when the terminator counts too.
  EXPECT_EQ(SES_svr_ucnvFromWChars(latin.get(), small, 5, ten, 10, &need), SE_CONVERSION_TOO_SMALL);
  EXPECT_EQ(need, 10);
  EXPECT_EQ(SES_svr_ucnvFromWChars(latin.get(), small, 5, ten, -1, &need), SE_CONVERSION_TOO_SMALL);
  EXPECT_EQ(need, 11);

  // An explicit length that fills the room exactly is success, unterminated.
  char exact[10];
  EXPECT_EQ(SES_svr_ucnvFromWChars(latin.get(), exact, 10, ten, 10, &need), 0);
  EXPECT_EQ(need, 10);
  EXPECT_EQ(std::string(exact, 10), "abcdefghij");

  SE_WCHAR units[3];
  EXPECT_EQ(SES_svr_ucnvToWChars(latin.get(), units, 3, "abcdef", -1, &need),
            SE_CONVERSION_TOO_SMALL);
  // The same rule holds in the other direction: six characters and the terminator.
  EXPECT_EQ(need, 7);

  // Invalid arguments (no converter, no destination): -394, length untouched.
  need = 1234;
  char out[16];
  EXPECT_EQ(SES_svr_ucnvFromWChars(nullptr, out, 16, ten, -1, &need), SE_CONVERSION_ERROR);
  EXPECT_EQ(SES_svr_ucnvToWChars(latin.get(), nullptr, 16, "abc", -1, &need), SE_CONVERSION_ERROR);
  EXPECT_EQ(need, 1234);

  int32_t status = 0;
  UConverter *none = SES_svr_ucnvOpen("no-such-code-page", &status);
  EXPECT_EQ(status, -1);
  // Closing must accept whatever a failed open returned, and a plain null as well.
  SES_svr_ucnvClose(none);
  SES_svr_ucnvClose(nullptr);
}

TEST(CodePage, CharacterClassesAndCase) {
  struct Case {
    SE_WCHAR c;
    // The expected results are exactly 0 or 1, not just any nonzero value.
    int alpha, alnum, digit;
  } cases[] = {
      {u'a', 1, 1, 0},   {u'7', 0, 1, 1},   {u' ', 0, 0, 0},   {0xE000, 1, 1, 0},
      {0xF8FF, 1, 1, 0}, {0xF900, 1, 1, 0}, {0xDFFF, 0, 0, 0}, {0x0663, 0, 1, 1},
  };
  // U+E000 and U+F8FF, the ends of the private use area, count as letters, while the surrogate
  // U+DFFF belongs to no class. U+0663, an Arabic-Indic three, shows that digits are not limited
  // to ASCII.
  for (const Case &c : cases) {
    EXPECT_EQ(SES_wisalpha(c.c), c.alpha) << std::hex << static_cast<int>(c.c);
    EXPECT_EQ(SES_wisalnum(c.c), c.alnum) << std::hex << static_cast<int>(c.c);
    EXPECT_EQ(SES_wisdigit(c.c), c.digit) << std::hex << static_cast<int>(c.c);
  }

  SE_WCHAR text[16] = u"Istanbul I";
  int32_t len = 0;
  EXPECT_EQ(SES_wstrToLower(text, 16, "tr", &len), 0);
  EXPECT_EQ(std::u16string(text), u"\u0131stanbul \u0131");
  EXPECT_EQ(len, 10);
  SE_WCHAR upper[16] = u"istanbul";
  EXPECT_EQ(SES_wstrToUpper(upper, 16, "tr"), 0);
  EXPECT_EQ(std::u16string(upper), u"\u0130STANBUL");

  SE_WCHAR tight[4] = u"ABC";
  // The stated room of 2 counts, not the array's 4 units; the length reports the 3 that are
  // needed.
  EXPECT_EQ(SES_wstrToLower(tight, 2, "en", &len), SE_CONVERSION_TOO_SMALL);
  EXPECT_EQ(len, 3);
}

// For a full setting such as GERMAN_GERMANY.AL16UTF16 the part after the dot decides. A name that
// matches no row gives "none", not an error.
TEST(CodePage, CharacterSetTable) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"AMERICAN_AMERICA.WE8MSWIN1252", "windows-1252"},
      {"al32utf8", "UTF-8"},
      {"1252", "windows-1252"},
      {"ne8iso8859p10", "8859-13"},
      {"big5", "Big5"},  // shared spelling: the first row wins
      {"ko", "cp949"},
      {"GERMAN_GERMANY.AL16UTF16", "UTF-16"},
      {"none", "none"},  // the "no such spelling" marker matches nothing
      {"klingon", "none"},
  };
  for (const Case &c : cases) {
    char text[SES_NLS_NAME_BYTES];
    snprintf(text, sizeof text, "%s", c.in);
    // The returned pointer is checked, so the function can be used directly in an expression.
    EXPECT_STREQ(SES_map_dbms_charset_to_qel_charset(text), c.out) << c.in;
  }
}

TEST(CodePage, LanguageTable) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"american", "en"}, {"HEBREW", "he"},      {"german din", "de"},
      {"pt_BR", "pt_BR"}, {"LATIN UZBEK", "uz"}, {"klingon", "kept"},
  };
  for (const Case &c : cases) {
    // An unknown language must leave the buffer as it was, and "kept" makes that visible. A locale
    // such as pt_BR passes through unchanged.
    char locale[SES_NLS_NAME_BYTES] = "kept";
    EXPECT_STREQ(SES_map_lang_to_iculocale(c.in, locale), c.out) << c.in;
  }
}

TEST(CodePage, ClientSettings) {
  struct Case {
    const char *settings;
    // The fields after the first semicolon are character set, language and locale. The locale
    // comes from its own field if filled, else from the language, else from the language part of
    // the character set: AMERICAN_AMERICA.UTF8 alone gives "en". A null here stands for the
    // default locale.
    const char *charset, *language, *locale;
    int flag;
  } cases[] = {
      {"x;AMERICAN_AMERICA.UTF8", "UTF-8", "", "en", 7},
      {"x;;;de_CH", "", "", "de_CH", 1},
      {"x;we8iso8859p1;FRENCH", "8859-1", "FRENCH", "fr", 7},  // no language in the set
      {"x;UTF8;GERMAN.UTF8", "UTF-8", "GERMAN.UTF8", "de", 7},
      {"x;;JAPANESE;", "", "JAPANESE", "ja", 1},
      {"x;;SWEDISH.UTF8", "", "SWEDISH.UTF8", "sv", 7},
      {"x", "", "", nullptr, 7},
      {"x;;KLINGON", "", "KLINGON", nullptr, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.settings);
    char settings[128];
    snprintf(settings, sizeof settings, "%s", c.settings);
    char charset[SES_NLS_NAME_BYTES] = "", language[SES_NLS_NAME_BYTES] = "";
    char locale[SES_NLS_NAME_BYTES] = "";
    // The flag becomes 1 only in the rows with a third semicolon, even if nothing follows it, as
    // in "x;;JAPANESE;". In the others it must stay untouched, which the starting value 7 shows.
    int flag = 7;
    SES_get_client_nls_info(settings, charset, language, locale, &flag);
    // The settings text is cut at its first semicolon in place, so it must be writable and the
    // caller keeps only what stood before.
    EXPECT_STREQ(settings, "x");
    EXPECT_STREQ(charset, c.charset);
    EXPECT_STREQ(language, c.language);
    EXPECT_STREQ(locale, c.locale ? c.locale : SES_icu_getDefaultLocaleID());
    EXPECT_EQ(flag, c.flag);
  }
}

TEST(CodePage, LongSettingsAreCutToTheOutputs) {
  std::string settings =
      "x;" + std::string(300, 'Q') + ";" + std::string(300, 'L') + ";" + std::string(300, 'C');
  char charset[SES_NLS_NAME_BYTES] = "", language[SES_NLS_NAME_BYTES] = "";
  char locale[SES_NLS_NAME_BYTES] = "";
  int flag = 0;
  SES_get_client_nls_info(settings.data(), charset, language, locale, &flag);
  // The overlong character set matches no row and so becomes "none", while language and locale
  // keep as much as fits before the terminator.
  EXPECT_STREQ(charset, "none");
  EXPECT_EQ(strlen(language), SES_NLS_NAME_BYTES - 1u);
  EXPECT_EQ(strlen(locale), SES_NLS_NAME_BYTES - 1u);
  EXPECT_EQ(flag, 1);
}

TEST(CodePage, UuidTextIsTheFirstOfTheBatch) {
  SE_WCHAR text[SES_UUID_STRING_SIZE];
  // The buffer has room for one text only, so a batch of 3 must still write just one.
  for (LONG count : {1, 3}) {
    // Clearing the buffer keeps the text of the previous round from passing for a new one.
    memset(text, 0, sizeof text);
    ASSERT_EQ(db_get_uuid(nullptr, count, nullptr, text), 0);
    std::u16string s(text);
    EXPECT_EQ(s.size(), SES_UUID_STRING_SIZE - 1u) << count;
  }
  SE_WCHAR other[SES_UUID_STRING_SIZE];
  ASSERT_EQ(db_get_uuid(nullptr, 1, nullptr, other), 0);
  // The text left from the batch and the one from a separate call must differ.
  EXPECT_NE(std::u16string(text), std::u16string(other));
  // A count of 0 is refused, as there would be no first UUID to return.
  EXPECT_EQ(db_get_uuid(nullptr, 0, nullptr, text), SE_INVALID_PARAM_VALUE);
}

}  // namespace

// Language queries: character set names and ids, widths and the NLS_LANG
// and NLS_NCHAR settings (nls.cpp), without a database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "oci_unit_env.h"

using ocitest::Env8;

namespace {

// Character set names between Oracle's and IANA's, and text converted
// between character sets.
TEST(OciNls, NameMapAndConversionBetweenCharacterSets) {
  Env8 e;
  const struct {
    const char *from;
    ub4 flag;
    const char *to;  // null: no answer
  } names[] = {
      {"AL32UTF8", OCI_NLS_CS_ORA_TO_IANA, "UTF-8"},
      {"we8iso8859p1", OCI_NLS_CS_ORA_TO_IANA, "ISO-8859-1"},
      {"UTF-8", OCI_NLS_CS_IANA_TO_ORA, "AL32UTF8"},
      {"UTF-16BE", OCI_NLS_CS_IANA_TO_ORA, "AL16UTF16"},
      {"NO_SUCH_SET", OCI_NLS_CS_ORA_TO_IANA, nullptr},
  };
  // The lower-case we8iso8859p1 row holds the lookup to ignoring case, and the null row to
  // refusing a name it does not know.
  for (const auto &n : names) {
    oratext buf[OCI_NLS_MAXBUFSZ];
    sword rc =
        OCINlsNameMap(e.env, buf, sizeof buf, reinterpret_cast<const oratext *>(n.from), n.flag);
    EXPECT_EQ(rc, n.to ? OCI_SUCCESS : OCI_ERROR) << n.from;
    // After a refusal buf may never have been written, so it is read only when a name was both
    // expected and returned.
    if (n.to && rc == OCI_SUCCESS) {
      EXPECT_STREQ(reinterpret_cast<char *>(buf), n.to) << n.from;
    }
  }
  // The last letter is spelled \x65 because a plain e is a hex digit and would be taken into the
  // \x9f escape. The text is 7 bytes in UTF-8 and 5 in ISO-8859-1.
  const std::string utf8 = "Gr\xc3\xbc\xc3\x9f\x65";  // "Grüße"
  char latin1[16], back[16];
  size_t got = 0;
  ASSERT_EQ(OCINlsCharSetConvert(e.env, e.err, OCI_WE8ISO8859P1ID, latin1, sizeof latin1,
                                 OCI_AL32UTF8ID, utf8.data(), utf8.size(), &got),
            OCI_SUCCESS);
  // The literal is split before the e for the same reason. The length comes from got, so the check
  // needs no terminator in latin1.
  EXPECT_EQ(std::string(latin1, got),
            "Gr\xfc\xdf"
            "e");
  // got is passed by value as the source length, 5, and by address for the result, so it holds 7
  // afterwards.
  ASSERT_EQ(OCINlsCharSetConvert(e.env, e.err, OCI_AL32UTF8ID, back, sizeof back,
                                 OCI_WE8ISO8859P1ID, latin1, got, &got),
            OCI_SUCCESS);
  EXPECT_EQ(std::string(back, got), utf8);
  // The source length is written out as 5 because got no longer holds it. The result needs 7 bytes
  // and has room for 2, which is an error, not a silently shortened text.
  EXPECT_EQ(OCINlsCharSetConvert(e.env, e.err, OCI_AL32UTF8ID, back, 2, OCI_WE8ISO8859P1ID, latin1,
                                 5, &got),
            OCI_ERROR);
  EXPECT_EQ(e.code(), 1406);
  EXPECT_EQ(
      OCINlsCharSetConvert(e.env, e.err, 9999, back, sizeof back, OCI_AL32UTF8ID, "a", 1, &got),
      OCI_ERROR);
}

TEST(OciNls, CharacterSetNamesIdsAndWidths) {
  Env8 e;
  struct Case {
    const char *name;
    ub2 id;
  } const cases[] = {{"AL32UTF8", OCI_AL32UTF8ID},   {"utf8", OCI_UTF8ID},
                     {"AL16UTF16", OCI_AL16UTF16ID}, {"US7ASCII", OCI_US7ASCIIID},
                     {"WE8ISO8859P1", 31},           {"NO_SUCH_SET", 0}};
  for (const Case &c : cases) {
    // An unknown name gives id 0 with no error code, so 0 cannot stand for a real set; such a row
    // has no name to look up in return.
    EXPECT_EQ(OCINlsCharSetNameToId(e.env, reinterpret_cast<const oratext *>(c.name)), c.id)
        << c.name;
    if (!c.id) continue;
    oratext buf[OCI_NLS_MAXBUFSZ];
    ASSERT_EQ(OCINlsCharSetIdToName(e.env, buf, sizeof buf, c.id), OCI_SUCCESS) << c.name;
    // The way back gives the name in its own spelling, so the lower-case utf8 row matches only
    // when case is ignored.
    EXPECT_STRCASEEQ(reinterpret_cast<char *>(buf), c.name);
  }
  // The starting values differ from the expected 4 and 0, so a call that reported success without
  // writing would be caught.
  sb4 max = 0, fixed = 99;
  ASSERT_EQ(OCINlsNumericInfoGet(e.env, e.err, &max, OCI_NLS_CHARSET_MAXBYTESZ), OCI_SUCCESS);
  ASSERT_EQ(OCINlsNumericInfoGet(e.env, e.err, &fixed, OCI_NLS_CHARSET_FIXEDWIDTH), OCI_SUCCESS);
  EXPECT_EQ(max, 4);
  EXPECT_EQ(fixed, 0);
  EXPECT_EQ(OCINlsNumericInfoGet(e.env, e.err, &max, 12345), OCI_ERROR);
  EXPECT_EQ(e.code(), 24315);
}

// The character set is the part of NLS_LANG after the dot. NLS_NCHAR, when set, decides the
// national set alone; when unset, that set follows NLS_LANG, as in the 31, 31 row. With neither
// set, both are AL32UTF8.
TEST(OciNls, EnvironmentVariablesNameTheClientCharacterSets) {
  struct Case {
    const char *lang, *nchar;
    ub2 charset, ncharset;
  } const cases[] = {
      {nullptr, nullptr, OCI_AL32UTF8ID, OCI_AL32UTF8ID},
      {"AMERICAN_AMERICA.WE8ISO8859P1", nullptr, 31, 31},
      {"GERMAN_GERMANY.AL32UTF8", "AL16UTF16", OCI_AL32UTF8ID, OCI_AL16UTF16ID},
  };
  for (const Case &c : cases) {
    // A null must remove the variable, or a value from the shell or the row before would still
    // count.
    if (c.lang)
      setenv("NLS_LANG", c.lang, 1);
    else
      unsetenv("NLS_LANG");
    if (c.nchar)
      setenv("NLS_NCHAR", c.nchar, 1);
    else
      unsetenv("NLS_NCHAR");
    ub2 cs = 0, ncs = 0;
    size_t rsize = 0;
    ASSERT_EQ(OCINlsEnvironmentVariableGet(&cs, 0, OCI_NLS_CHARSET_ID, 0, &rsize), OCI_SUCCESS);
    ASSERT_EQ(OCINlsEnvironmentVariableGet(&ncs, 0, OCI_NLS_NCHARSET_ID, 0, &rsize), OCI_SUCCESS);
    EXPECT_EQ(cs, c.charset) << (c.lang ? c.lang : "unset");
    EXPECT_EQ(ncs, c.ncharset) << (c.lang ? c.lang : "unset");
    EXPECT_EQ(rsize, sizeof(ub2));
  }
  // The environment belongs to the whole process, so the last row's settings would otherwise reach
  // tests that run later.
  unsetenv("NLS_LANG");
  unsetenv("NLS_NCHAR");
}

}  // namespace

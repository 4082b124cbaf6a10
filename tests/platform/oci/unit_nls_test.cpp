// Language queries: character set names and ids, widths and the NLS_LANG
// and NLS_NCHAR settings (nls.cpp), without a database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "oci_unit_env.h"

using ocitest::Env8;

namespace {

TEST(OciNls, CharacterSetNamesIdsAndWidths) {
  Env8 e;
  struct Case {
    const char *name;
    ub2 id;
  } const cases[] = {{"AL32UTF8", OCI_AL32UTF8ID},   {"utf8", OCI_UTF8ID},
                     {"AL16UTF16", OCI_AL16UTF16ID}, {"US7ASCII", OCI_US7ASCIIID},
                     {"WE8ISO8859P1", 31},           {"NO_SUCH_SET", 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(OCINlsCharSetNameToId(e.env, reinterpret_cast<const oratext *>(c.name)), c.id)
        << c.name;
    if (!c.id) continue;
    oratext buf[OCI_NLS_MAXBUFSZ];
    ASSERT_EQ(OCINlsCharSetIdToName(e.env, buf, sizeof buf, c.id), OCI_SUCCESS) << c.name;
    EXPECT_STRCASEEQ(reinterpret_cast<char *>(buf), c.name);
  }
  sb4 max = 0, fixed = 99;
  ASSERT_EQ(OCINlsNumericInfoGet(e.env, e.err, &max, OCI_NLS_CHARSET_MAXBYTESZ), OCI_SUCCESS);
  ASSERT_EQ(OCINlsNumericInfoGet(e.env, e.err, &fixed, OCI_NLS_CHARSET_FIXEDWIDTH), OCI_SUCCESS);
  EXPECT_EQ(max, 4);
  EXPECT_EQ(fixed, 0);
  EXPECT_EQ(OCINlsNumericInfoGet(e.env, e.err, &max, 12345), OCI_ERROR);
  EXPECT_EQ(e.code(), 24315);
}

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
  unsetenv("NLS_LANG");
  unsetenv("NLS_NCHAR");
}

}  // namespace

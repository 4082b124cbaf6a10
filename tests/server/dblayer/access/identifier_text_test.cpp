// Identifier text: the quoting test, delimiter stripping, quote doubling
// and the one quoting form used to splice a name into SQL, with its
// text-returning pair for identifiers and literals.
#include <gtest/gtest.h>

#include <string>

#include "access_internal.h"
#include "conn_test_util.h"
#include "db_access.h"
#include "qel_status.h"

namespace {

using conntest::narrow;
using conntest::w;

// Checks the text helpers that decide whether a name can stand in SQL as it is, must be quoted or
// has to be refused. The tests need no database: tables of names are run through the helpers and
// compared with the expected text and status. The quoting functions return text ready to splice,
// whereas db_is_sql_name only judges a name that is already written as SQL. Refused names must
// leave empty output, so a caller cannot splice leftovers.
TEST(IdentifierText, NeedsQuotes) {
  struct Case {
    const char16_t *name;
    int expected;
  } cases[] = {
      {nullptr, 0},     {u"", 0},      {u"SCOTT", 0},   {u"GIS_USER1", 0}, {u"A$#", 0},
      {u"\u00C4BC", 0}, {u"scott", 1}, {u"SCOTT.X", 1}, {u"MY USER", 1},   {u"1USER", 1},
      {u"_USER", 1},    {u"$USER", 1}, {u"#USER", 1},   {u"O'HARA", 1},    {u"A\"B", 1},
      {u"A-B", 1},      {u"A\\B", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(db_username_needs_quotes(c.name), c.expected) << narrow(c.name);
}

TEST(IdentifierText, StripDelimitersAndEmbedQuotes) {
  SE_WCHAR quoted[16] = u"\"Mixed Case\"";
  // The result is read through the returned pointer, not from the start of the array.
  EXPECT_EQ(w(db_strip_delimiters(quoted)), u"Mixed Case");
  SE_WCHAR plain[16] = u"PLAIN";
  EXPECT_EQ(w(db_strip_delimiters(plain)), u"PLAIN");
  EXPECT_EQ(db_strip_delimiters(nullptr), nullptr);

  // Doubling is done in place, so the buffer needs a spare unit for each quote as well as the
  // terminator.
  SE_WCHAR name[16] = u"O'Hara";
  EXPECT_EQ(w(db_sql_embed_quotes(name)), u"O''Hara");
  // The text has 11 quotes and grows from 311 to 322 units, which fits in the 16 extra units of
  // the buffer.
  std::u16string long_text = std::u16string(300, u'x') + u"'" + std::u16string(10, u'\'');
  std::u16string buffer = long_text + std::u16string(16, u'\0');
  db_sql_embed_quotes(buffer.data());
  EXPECT_EQ(w(buffer.c_str()), std::u16string(300, u'x') + std::u16string(22, u'\''));
}

TEST(IdentifierText, QuoteIdentifier) {
  // Capacity includes the terminator, so QEL fails with 3. The length limit counts UTF-8 bytes
  // without the delimiters: 30 letters pass and 31 fail, and eleven euro signs fail because they
  // take 33 bytes. A dot is accepted only inside quotes, while control characters and unpaired
  // surrogates are refused.
  struct Case {
    const char16_t *name;
    size_t capacity;
    int status;
    const char16_t *expected;
  } cases[] = {
      {u"QEL", 34, 0, u"QEL"},
      {u"gis", 34, 0, u"\"gis\""},
      {u"TABLE", 34, 0, u"\"TABLE\""},
      {u"A--B", 34, 0, u"\"A--B\""},
      {u"\"Mixed\"", 34, 0, u"\"Mixed\""},
      {u"QEL", 3, SE_INVALID_PARAM_VALUE, u""},
      {u"", 34, SE_INVALID_PARAM_VALUE, u""},
      {u"\"\"", 34, SE_INVALID_PARAM_VALUE, u""},
      {u"X\"; DROP TABLE T --", 34, SE_INVALID_PARAM_VALUE, u""},
      {u"\"a\"b\"", 34, SE_INVALID_PARAM_VALUE, u""},
      {u"GIS.T", 34, SE_INVALID_PARAM_VALUE, u""},
      {u"\"gis.t\"", 34, 0, u"\"gis.t\""},
      {u"A\nB", 34, SE_INVALID_PARAM_VALUE, u""},
      {u"A\xD800"
       u"B",
       34, SE_INVALID_PARAM_VALUE, u""},
      {u"A\xDC00", 34, SE_INVALID_PARAM_VALUE, u""},
      {u"A\U0001F600", 34, 0, u"\"A\U0001F600\""},
      {u"A\u20ACB", 34, 0, u"\"A\u20ACB\""},
      {u"\u00C9T\u00C9", 34, 0, u"\u00C9T\u00C9"},
      {u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 34, 0, u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
      {u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 34, SE_INVALID_PARAM_VALUE, u""},
      {u"\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"", 34, SE_INVALID_PARAM_VALUE, u""},
      {u"\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC", 34,
       SE_INVALID_PARAM_VALUE, u""},
  };
  for (const Case &c : cases) {
    // The buffer starts with other text so that an empty result on failure shows it was really
    // reset.
    SE_WCHAR out[40] = u"junk";
    EXPECT_EQ(db_quote_identifier(c.name, out, c.capacity), c.status) << narrow(c.name);
    EXPECT_EQ(w(out), c.expected) << narrow(c.name);
  }
  // A null name has a different status from an empty one.
  SE_WCHAR out[4];
  EXPECT_EQ(db_quote_identifier(nullptr, out, 4), SE_INVALID_POINTER);
}

// The text-returning pair: the identifier form splices exactly what
// db_quote_identifier splices (same statuses, nothing on failure, any name
// up to the 30-byte limit fits), the literal form doubles single quotes.
TEST(IdentifierText, SqlIdentifierAndLiteral) {
  // Thirty lower-case letters are the longest result: with the two delimiters they make 32 units.
  const std::u16string thirty(30, u'a');
  struct Case {
    std::u16string name;
    int status;
    std::u16string expected;
  } cases[] = {
      {u"QEL", 0, u"QEL"},
      {u"gis", 0, u"\"gis\""},
      {u"TABLE", 0, u"\"TABLE\""},
      {u"\"" + thirty + u"\"", 0, u"\"" + thirty + u"\""},
      {thirty, 0, u"\"" + thirty + u"\""},
      {u"", SE_INVALID_PARAM_VALUE, u""},
      {u"X\"; DROP TABLE T --", SE_INVALID_PARAM_VALUE, u""},
      {u"GIS.T", SE_INVALID_PARAM_VALUE, u""},
  };
  for (const Case &c : cases) {
    std::u16string out = u"junk";
    EXPECT_EQ(db_sql_identifier(c.name.c_str(), &out), c.status) << narrow(c.name.c_str());
    EXPECT_EQ(out, c.expected) << narrow(c.name.c_str());
    // The one-argument form has no way to report a status, so a refused name shows only as empty
    // text.
    EXPECT_EQ(db_sql_identifier(c.name.c_str()), c.expected) << narrow(c.name.c_str());
  }
  std::u16string out;
  EXPECT_EQ(db_sql_identifier(nullptr, &out), SE_INVALID_POINTER);
  EXPECT_EQ(db_sql_identifier(u"QEL", nullptr), SE_INVALID_POINTER);
  EXPECT_EQ(db_sql_identifier(nullptr), u"");

  EXPECT_EQ(db_sql_literal(nullptr), u"''");
  EXPECT_EQ(db_sql_literal(u""), u"''");
  EXPECT_EQ(db_sql_literal(u"GIS"), u"'GIS'");
  EXPECT_EQ(db_sql_literal(u"O'Hara"), u"'O''Hara'");
  // Each inner quote is doubled, so the whole input stays inside one literal and the OR is never
  // read as SQL.
  EXPECT_EQ(db_sql_literal(u"x' OR '1'='1"), u"'x'' OR ''1''=''1'");
}

// A name spliced as written must be what db_quote_identifier would splice:
// plain names are read in upper case, quoted ones kept, dots join parts
// only outside quotes.
TEST(IdentifierText, SqlNameAsWritten) {
  // max_parts limits the dotted parts: GIS.LAYERS fails with 1 and A.B.C with 2. Reserved words
  // are refused in lower case too, as select is read as SELECT. An emoji is accepted only inside
  // quotes.
  struct Case {
    std::u16string name;
    int max_parts;
    int expected;
  } cases[] = {
      {u"layer_id", 1, 1},
      {u"\u00E9t\u00E9", 1, 1},
      {u"\"Mixed Case\"", 1, 1},
      {u"GIS.\"a.b\"", 2, 1},
      {u"\"a.b\".LAYERS", 2, 1},
      {u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 1, 1},
      {u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 1, 0},
      {u"\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"", 1, 1},
      {u"GIS.LAYERS", 1, 0},
      {u"A.B.C", 2, 0},
      {u"select", 1, 0},
      {u"GIS.TABLE", 2, 0},
      {u"1ABC", 1, 0},
      {u"_ABC", 1, 0},
      {u"A@LINK", 1, 0},
      {u"A\U0001F600", 1, 0},
      {u"\"A\U0001F600\"", 1, 1},
      {u"A\xD800", 1, 0},
      {std::u16string(u"A\0;DROP", 7), 1, 0},
      {u"\"a.b", 2, 0},
      {u"\"\"", 1, 0},
      {u"", 1, 0},
      {u".A", 2, 0},
  };
  // The length is passed explicitly so that the name with an embedded NUL is judged on all its 7
  // units. Read as a terminated string it would look like a plain A.
  for (const Case &c : cases)
    EXPECT_EQ(db_is_sql_name(c.name.data(), c.name.size(), c.max_parts), c.expected)
        << narrow(c.name.c_str());
  EXPECT_EQ(db_is_sql_name(nullptr, 0, 1), 0);
}

// A name part as written, in the form the quoting pair takes: a plain one
// read in upper case, a delimited one kept, quotes and all.
TEST(IdentifierText, SqlPartInItsStoredForm) {
  // Raising the case matters before quoting: LAYER_ID is spliced bare, whereas layer_id would be
  // quoted and would then name a different column.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"layer_id", u"LAYER_ID"},
      {u"Row_Id", u"ROW_ID"},
      {u"OBJECTID", u"OBJECTID"},
      {u"\"Mixed Case\"", u"\"Mixed Case\""},
  };
  for (const auto &[written, stored] : cases)
    EXPECT_EQ(db_sql_part_stored(written.c_str(), written.size()), stored)
        << narrow(written.c_str());
}

}  // namespace

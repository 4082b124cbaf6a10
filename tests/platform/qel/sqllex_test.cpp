// The shared Oracle SQL tokenizer: spans of UTF-16 text in units, the mark
// a comment leaves on the token after it, hints, and q-quoting read as
// Oracle reads it (the reading a condition check and the translator share).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_sqllex.h"

namespace {

using qel_sql::Tok;

// Each token's text in the UTF-16 source, cut out by its span.
std::u16string S_source(const std::u16string &text, const qel_sql::Token &t) {
  return text.substr(t.pos, t.len);
}

TEST(SqlLex, Utf16SpansCountUnits) {
  const std::u16string text = u"\u00C9T\U0001F600 = q'{'}' || \"\u20AC\" -- x";
  auto tokens = qel_sql::lex_utf16(text);
  const struct {
    Tok kind;
    std::u16string source;
  } want[] = {{Tok::Word, u"\u00C9T\U0001F600"}, {Tok::Op, u"="},
              {Tok::String, u"q'{'}'"},          {Tok::Op, u"||"},
              {Tok::QIdent, u"\"\u20AC\""},      {Tok::End, u""}};
  ASSERT_EQ(tokens.size(), std::size(want));
  for (size_t k = 0; k < tokens.size(); k++) {
    EXPECT_EQ(tokens[k].kind, want[k].kind) << k;
    EXPECT_EQ(S_source(text, tokens[k]), want[k].source) << k;
  }
  EXPECT_EQ(tokens[2].text, "'");
  EXPECT_EQ(tokens[5].pos, text.size());
}

TEST(SqlLex, CommentsMarkTheNextToken) {
  const struct {
    const char *text;
    std::vector<bool> marks;  // comment_before of each token, End included
  } cases[] = {
      {"a = 1", {false, false, false, false}},         {"a = 1 -- x", {false, false, false, true}},
      {"a /* x */ = 1", {false, true, false, false}},  {"/*+ h */ a", {true, false}},
      {"'--' = \"/*\"", {false, false, false, false}},
  };
  for (const auto &c : cases) {
    auto tokens = qel_sql::lex(c.text);
    ASSERT_EQ(tokens.size(), c.marks.size()) << c.text;
    for (size_t k = 0; k < tokens.size(); k++)
      EXPECT_EQ(tokens[k].comment_before, c.marks[k]) << c.text << " token " << k;
  }
}

// Oracle ends a comment at the first "*/"; a hint holding "/*" would be read
// further by a server that nests comments, so it is kept as no hint. The
// "/*" may share its star with that "*/".
TEST(SqlLex, HintsThatOpenACommentAreDropped) {
  const struct {
    const char *text;
    const char *hint;  // of the token after it, "A"
  } cases[] = {
      {"SELECT /*+ FULL(t) */ a", "/*+ FULL(t) */"},
      {"SELECT /*+ FULL(t) **/ a", "/*+ FULL(t) **/"},
      {"SELECT /*+ a/b */ a", "/*+ a/b */"},
      {"SELECT /*+ /* */ a", ""},
      {"SELECT /*+ x /*/ a", ""},
      {"SELECT /*+/*/ a", ""},
      {"SELECT /*+ x //*/ a", ""},
  };
  for (const auto &c : cases) {
    auto t = qel_sql::lex(c.text);
    ASSERT_EQ(t.size(), 3u) << c.text;
    EXPECT_EQ(t[1].hint.str(), c.hint) << c.text;
    EXPECT_TRUE(t[1].comment_before) << c.text;
    EXPECT_TRUE(t[1].word("A")) << c.text;
  }
}

TEST(SqlLex, Utf16ErrorsCarryUnitPositions) {
  const struct {
    std::u16string text;
    int code;
    uint32_t pos;
  } cases[] = {
      {u"\U0001F600 = 'open", 1756, 5},
      {u"\u20AC = \"open", 1740, 4},
      {u"a = \xD800", 911, 0},
      {u"a ? b", 911, 2},
  };
  for (const auto &c : cases) {
    try {
      qel_sql::lex_utf16(c.text);
      ADD_FAILURE() << c.code;
    } catch (const qel_sql::SqlError &e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.pos, c.pos) << c.code;
    }
  }
}

// The reader gives the tokens of lex_utf16 one at a time, spans, texts,
// hints and marks alike, and fails where it fails with the same error;
// lex keeps its tokens in one allocation of their number.
TEST(SqlLex, ReaderGivesTheTokensOfTheList) {
  const std::u16string texts[] = {
      u"",
      u"a = 1",
      u"\u00C9T\U0001F600 = q'{'}' || \"\u20AC\" -- x",
      u"SELECT /*+ FULL(t) */ /*+ x /*/ a, N'\u00E9' FROM t WHERE b = :c AND d (+) = 1.5e3",
      u"x = 'it''s' /* c */",
      u"\U0001F600 = 'open",
      u"\u20AC = \"open",
      u"a = \xD800",
      u"a ? b",
  };
  for (const std::u16string &text : texts) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    std::vector<qel_sql::Token> list;
    int list_error = 0;
    uint32_t list_pos = 0;
    try {
      list = qel_sql::lex_utf16(text);
      EXPECT_EQ(list.capacity(), list.size());
    } catch (const qel_sql::SqlError &e) {
      list_error = e.code;
      list_pos = e.pos;
    }
    // The tokens before an error are given as they come: only those of a
    // text that reads whole are compared.
    size_t k = 0;
    try {
      qel_sql::TokenReader reader(text);
      for (;; k++) {
        const qel_sql::Token &t = reader.next();
        if (list_error && t.kind != Tok::End) continue;
        ASSERT_LT(k, list.size());
        EXPECT_EQ(t.kind, list[k].kind) << k;
        EXPECT_EQ(t.pos, list[k].pos) << k;
        EXPECT_EQ(t.len, list[k].len) << k;
        EXPECT_EQ(t.text, list[k].text) << k;
        EXPECT_EQ(t.hint.str(), list[k].hint.str()) << k;
        EXPECT_EQ(t.comment_before, list[k].comment_before) << k;
        EXPECT_EQ(t.national, list[k].national) << k;
        if (t.kind == Tok::End) break;
      }
      EXPECT_EQ(k + 1, list.size());
      EXPECT_EQ(reader.next().kind, Tok::End);  // and End again
    } catch (const qel_sql::SqlError &e) {
      EXPECT_EQ(e.code, list_error);
      EXPECT_EQ(e.pos, list_pos);
    }
  }
}

}  // namespace

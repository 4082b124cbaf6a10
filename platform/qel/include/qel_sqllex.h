/* qel_sqllex.h -- the Oracle SQL and PL/SQL tokenizer (C++ only): the one
 * reading of SQL text shared by the client's dialect translator and by the
 * database layer's checks of host-written conditions, so that a check and
 * the statement that runs can never read the same text differently.
 *
 * Owns the lexical rules: strings with '' escapes, q'[...]' quoting, N'...'
 * literals, quoted identifiers, comments (not nested, as Oracle reads them),
 * hints, binds, numbers and operators. Knows nothing of statements.
 *
 * Invariants:
 *  1. Comments are dropped; a hint is attached to the token that follows it
 *     (Token::hint), and every token after a comment says so
 *     (Token::comment_before).
 *  2. Words carry their text upper-cased; quoted identifiers keep their case.
 *  3. Every token records its span in the source (bytes for lex, UTF-16 units
 *     for lex_utf16).
 */
#ifndef QEL_SQLLEX_H
#define QEL_SQLLEX_H

#ifdef __cplusplus

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel_sql {

enum class Tok : uint8_t {
  End,        // after the last token
  Word,       // unquoted identifier or keyword, upper-cased
  QIdent,     // "quoted identifier", text without the quotes
  String,     // '...', q'[...]', N'...': the decoded value
  Number,     // numeric literal as written (binary-float suffix dropped)
  Bind,       // :name or :1, text = upper-cased name without ':'
  Op,         // operator or punctuation
  OuterJoin,  // (+) with any spacing inside
};

struct Token {
  Tok kind = Tok::End;
  uint32_t pos = 0;             // offset of the token in the source
  uint32_t len = 0;             // length in the source
  std::string text;             // UTF-8
  std::string hint;             // "/*+ ... */" written just before this token, if any
  bool national = false;        // N'...' literal
  bool comment_before = false;  // a comment (or hint) lies just before it

  bool is(Tok k, std::string_view t) const { return kind == k && text == t; }
  bool word(std::string_view t) const { return kind == Tok::Word && text == t; }
  bool op(std::string_view t) const { return kind == Tok::Op && text == t; }
};

/* An Oracle error found while reading SQL text; thrown by the tokenizer (and
 * by the translator built on it). */
struct SqlError {
  int code;             // Oracle error number
  std::string message;  // text after "ORA-nnnnn: "
  uint32_t pos = 0;     // offset where it was found
};

/* Tokenizes UTF-8 text; the last token is Tok::End. Throws SqlError for an
 * unterminated string (1756), quoted identifier (1740) or comment (1742),
 * and for characters Oracle rejects (911). */
std::vector<Token> lex(std::string_view text);

/* The same for UTF-16 text; spans count UTF-16 units. A lone surrogate is
 * an invalid character (911). May throw std::bad_alloc. */
std::vector<Token> lex_utf16(std::u16string_view text);

/* 1-based line and column of a byte offset, as PL/SQL errors report them. */
void lex_line_col(std::string_view text, uint32_t pos, int *line, int *col);

}  // namespace qel_sql

#endif /* __cplusplus */

#endif /* QEL_SQLLEX_H */

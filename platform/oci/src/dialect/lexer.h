// Oracle SQL and PL/SQL tokenizer: turns a statement text into tokens for the
// translator. Owns the lexical rules (strings with '' escapes, q'[...]'
// quoting, N'...' literals, quoted identifiers, comments, hints, binds,
// numbers, operators); knows nothing of statements or their meaning.
//
// Invariants:
//  1. Comments are dropped; a hint /*+ ... */ is attached to the token that
//     follows it (Token::hint), so the parser may keep it as a comment.
//  2. Words carry their text upper-cased; quoted identifiers keep their case.
//  3. Every token records its byte span in the source (for column headings
//     and "line, column" positions in error messages).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oci_pg {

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
  uint32_t pos = 0;   // byte offset of the token in the source
  uint32_t len = 0;   // byte length in the source
  std::string text;
  std::string hint;   // "/*+ ... */" written just before this token, if any
  bool national = false;  // N'...' literal

  bool is(Tok k, std::string_view t) const { return kind == k && text == t; }
  bool word(std::string_view t) const { return kind == Tok::Word && text == t; }
  bool op(std::string_view t) const { return kind == Tok::Op && text == t; }
};

// Thrown by the tokenizer and the translator; caught by translate().
struct XlatError {
  int code;             // Oracle error number
  std::string message;  // text after "ORA-nnnnn: "
  uint32_t pos = 0;     // byte offset where it was found
};

// Tokenizes text; the last token is Tok::End. Throws XlatError for an
// unterminated string (1756), quoted identifier (1740) or comment (1742),
// and for characters Oracle rejects (911).
std::vector<Token> lex(std::string_view text);

// 1-based line and column of a byte offset, as PL/SQL errors report them.
void lex_line_col(std::string_view text, uint32_t pos, int *line, int *col);

}  // namespace oci_pg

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
 *     for lex_utf16 and TokenReader).
 *  4. What a text costs to read is bounded by its length: lex holds its
 *     tokens in one allocation of their exact count; TokenReader holds the
 *     text's UTF-8 copy and one token, whatever the text's length.
 */
#ifndef QEL_SQLLEX_H
#define QEL_SQLLEX_H

#ifdef __cplusplus

#include <cstdint>
#include <memory>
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

/* The hint comments written just before a token: nearly every token has
 * none, so a token holds one pointer for them rather than a string. */
class Hint {
 public:
  Hint() = default;
  Hint(const Hint &other) { *this = other; }
  Hint(Hint &&) noexcept = default;
  Hint &operator=(const Hint &other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  Hint &operator=(Hint &&) noexcept = default;
  Hint &operator=(std::string text) {
    text_ = text.empty() ? nullptr : std::make_unique<std::string>(std::move(text));
    return *this;
  }
  bool empty() const { return !text_; }
  const std::string &str() const {
    static const std::string kNone;
    return text_ ? *text_ : kNone;
  }
  operator const std::string &() const { return str(); }

 private:
  std::unique_ptr<std::string> text_;
};

struct Token {
  Tok kind = Tok::End;
  bool national = false;        // N'...' literal
  bool comment_before = false;  // a comment (or hint) lies just before it
  uint32_t pos = 0;             // offset of the token in the source
  uint32_t len = 0;             // length in the source
  std::string text;             // UTF-8
  Hint hint;                    // "/*+ ... */" written just before this token, if any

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

/* The tokens of UTF-16 text one at a time, as lex_utf16 gives them, none
 * kept once the next is read: for a reading that needs no token twice. The
 * text must outlive the reader. The constructor throws SqlError 911 for a
 * lone surrogate; next() what lex_utf16 throws, at the token it meets it. */
class TokenReader {
 public:
  explicit TokenReader(std::u16string_view text);
  ~TokenReader();
  TokenReader(const TokenReader &) = delete;
  TokenReader &operator=(const TokenReader &) = delete;
  /* The next token, valid until the next call; End after the last, again
   * on every later call. */
  const Token &next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/* 1-based line and column of a byte offset, as PL/SQL errors report them. */
void lex_line_col(std::string_view text, uint32_t pos, int *line, int *col);

}  // namespace qel_sql

#endif /* __cplusplus */

#endif /* QEL_SQLLEX_H */

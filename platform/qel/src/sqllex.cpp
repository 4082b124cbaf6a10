// Oracle SQL and PL/SQL tokenizer (see qel_sqllex.h). One pass over the
// bytes; no regular expressions. Text is UTF-8: bytes >= 0x80 count as
// identifier characters, as Oracle allows letters of the database character
// set. Not here: what a token means (the dialect translator, the condition
// checks of the database layer).
#include "qel_sqllex.h"

#include <cstring>

#include "qel_convert.h"

namespace qel_sql {
namespace {

bool is_ident_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

bool is_ident_char(unsigned char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#';
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char &c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return u;
}

// Operators of two characters, longest match first.
constexpr const char *kTwoCharOps[] = {"||", ":=", "=>", "..", "<=", ">=", "<>",
                                       "!=", "^=", "~=", "**", "<<", ">>", nullptr};
constexpr const char kOneCharOps[] = "()+-*/=<>,;.@%|&[]";

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  // Reads the next token into t (End after the last, again and again).
  void next(Token &t) {
    std::string hint;
    bool comment = skip_space_and_comments(hint);
    t.kind = Tok::End;
    t.text.clear();
    t.national = false;
    t.comment_before = comment;
    t.pos = uint32_t(i_);
    t.len = 0;
    if (i_ < s_.size()) {
      scan(t);
      t.len = uint32_t(i_ - t.pos);
    }
    t.hint = std::move(hint);
  }

  // Every token, End last, in one allocation of their exact count: a first
  // pass counts them, so that the list costs what its tokens do and never
  // the copies of a growing array.
  std::vector<Token> run() {
    size_t count = 0;
    Token t;
    for (Lexer counter(s_);; ++count) {
      counter.next(t);
      if (t.kind == Tok::End) break;
    }
    std::vector<Token> out;
    out.reserve(count + 1);
    do {
      out.emplace_back();
      next(out.back());
    } while (out.back().kind != Tok::End);
    return out;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;

  unsigned char at(size_t k) const { return k < s_.size() ? (unsigned char)s_[k] : 0; }

  [[noreturn]] void fail(int code, const char *msg, size_t pos) const {
    throw SqlError{code, msg, uint32_t(pos)};
  }

  // Skips blanks and comments; a hint comment is kept in `hint`. Oracle
  // does not nest comments: the first "*/" ends one. A hint that holds "/*",
  // also one whose star is the star of that "*/" ("/*+ x /*/"), is kept as
  // a plain comment, since a server that nests comments would read past
  // its end.
  bool skip_space_and_comments(std::string &hint) {
    bool comment = false;
    for (;;) {
      while (i_ < s_.size() && is_space(at(i_))) ++i_;
      if (at(i_) == '-' && at(i_ + 1) == '-') {
        comment = true;
        while (i_ < s_.size() && at(i_) != '\n') ++i_;
      } else if (at(i_) == '/' && at(i_ + 1) == '*') {
        comment = true;
        size_t start = i_;
        size_t end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) fail(1742, "comment not properly terminated", start);
        i_ = end + 2;
        std::string_view body = s_.substr(start + 2, end + 1 - (start + 2));  // with the "*"
        if (at(start + 2) == '+' && body.find("/*") == std::string_view::npos)
          hint.append(s_.substr(start, i_ - start));
      } else {
        return comment;
      }
    }
  }

  void scan(Token &t) {
    unsigned char c = at(i_);
    if ((c == 'q' || c == 'Q') && at(i_ + 1) == '\'') return scan_q_string(t, i_ + 1);
    if ((c == 'n' || c == 'N') && at(i_ + 1) == '\'') {
      t.national = true;
      ++i_;
      return scan_string(t);
    }
    if ((c == 'n' || c == 'N') && (at(i_ + 1) == 'q' || at(i_ + 1) == 'Q') && at(i_ + 2) == '\'') {
      t.national = true;
      return scan_q_string(t, i_ + 2);
    }
    if (is_ident_start(c)) return scan_word(t);
    if (c == '\'') return scan_string(t);
    if (c == '"') return scan_quoted_ident(t);
    if (is_digit(c) || (c == '.' && is_digit(at(i_ + 1)))) return scan_number(t);
    if (c == ':' && (is_ident_start(at(i_ + 1)) || is_digit(at(i_ + 1)) || at(i_ + 1) == '"'))
      return scan_bind(t);
    if (c == '(' && scan_outer_join(t)) return;
    scan_op(t);
  }

  void scan_word(Token &t) {
    size_t start = i_;
    while (i_ < s_.size() && is_ident_char(at(i_))) ++i_;
    t.kind = Tok::Word;
    t.text = upper(s_.substr(start, i_ - start));
  }

  void scan_string(Token &t) {
    size_t start = i_;
    ++i_;  // opening quote
    t.kind = Tok::String;
    for (;;) {
      if (i_ >= s_.size()) fail(1756, "quoted string not properly terminated", start);
      char c = s_[i_++];
      if (c == '\'') {
        if (at(i_) == '\'') {
          t.text.push_back('\'');
          ++i_;
          continue;
        }
        return;
      }
      t.text.push_back(c);
    }
  }

  // q'<d>...<d>' where <d> is any character; [ { ( < close with ] } ) >.
  void scan_q_string(Token &t, size_t quote) {
    size_t start = i_;
    unsigned char open = at(quote + 1);
    if (open == 0 || is_space(open)) fail(1756, "quoted string not properly terminated", start);
    char close = char(open);
    if (open == '[')
      close = ']';
    else if (open == '{')
      close = '}';
    else if (open == '(')
      close = ')';
    else if (open == '<')
      close = '>';
    size_t body = quote + 2;
    for (size_t k = body; k + 1 < s_.size(); ++k) {
      if (s_[k] == close && s_[k + 1] == '\'') {
        t.kind = Tok::String;
        t.text.assign(s_.substr(body, k - body));
        i_ = k + 2;
        return;
      }
    }
    fail(1756, "quoted string not properly terminated", start);
  }

  void scan_quoted_ident(Token &t) {
    size_t start = i_;
    size_t end = s_.find('"', i_ + 1);
    if (end == std::string_view::npos) fail(1740, "missing double quote in identifier", start);
    if (end == i_ + 1) fail(1741, "illegal zero-length identifier", start);
    t.kind = Tok::QIdent;
    t.text.assign(s_.substr(i_ + 1, end - i_ - 1));
    i_ = end + 1;
  }

  void scan_number(Token &t) {
    size_t start = i_;
    while (is_digit(at(i_))) ++i_;
    // "1..10" is a range: the dot pair belongs to the operator.
    if (at(i_) == '.' && at(i_ + 1) != '.') {
      ++i_;
      while (is_digit(at(i_))) ++i_;
    }
    if ((at(i_) == 'e' || at(i_) == 'E') &&
        (is_digit(at(i_ + 1)) ||
         ((at(i_ + 1) == '+' || at(i_ + 1) == '-') && is_digit(at(i_ + 2))))) {
      i_ += 2;
      while (is_digit(at(i_))) ++i_;
    }
    t.kind = Tok::Number;
    t.text.assign(s_.substr(start, i_ - start));
    // BINARY_FLOAT / BINARY_DOUBLE literal suffixes.
    unsigned char c = at(i_);
    if ((c == 'f' || c == 'F' || c == 'd' || c == 'D') && !is_ident_char(at(i_ + 1))) ++i_;
  }

  void scan_bind(Token &t) {
    ++i_;  // ':'
    t.kind = Tok::Bind;
    if (at(i_) == '"') {
      size_t end = s_.find('"', i_ + 1);
      if (end == std::string_view::npos) fail(1740, "missing double quote in identifier", i_);
      t.text.assign(s_.substr(i_ + 1, end - i_ - 1));
      i_ = end + 1;
      return;
    }
    size_t start = i_;
    while (i_ < s_.size() && is_ident_char(at(i_))) ++i_;
    t.text = upper(s_.substr(start, i_ - start));
  }

  // "(+)" with optional blanks inside; false (nothing consumed) otherwise.
  bool scan_outer_join(Token &t) {
    size_t k = i_ + 1;
    while (is_space(at(k))) ++k;
    if (at(k) != '+') return false;
    ++k;
    while (is_space(at(k))) ++k;
    if (at(k) != ')') return false;
    i_ = k + 1;
    t.kind = Tok::OuterJoin;
    t.text = "(+)";
    return true;
  }

  void scan_op(Token &t) {
    t.kind = Tok::Op;
    for (const char *const *op = kTwoCharOps; *op; ++op) {
      if (at(i_) == (unsigned char)(*op)[0] && at(i_ + 1) == (unsigned char)(*op)[1]) {
        t.text.assign(*op, 2);
        i_ += 2;
        return;
      }
    }
    unsigned char c = at(i_);
    if (c == 0 || !std::strchr(kOneCharOps, c)) fail(911, "invalid character", i_);
    t.text.assign(1, char(c));
    ++i_;
  }
};

}  // namespace

std::vector<Token> lex(std::string_view text) { return Lexer(text).run(); }

namespace {

// The UTF-8 copy of UTF-16 text, allocated to its exact size; SqlError 911
// for a lone surrogate.
std::string S_utf8(std::u16string_view text) {
  size_t bytes = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    char16_t c = text[k];
    bool pair = c >= 0xD800 && c < 0xDC00 && k + 1 < text.size() && text[k + 1] >= 0xDC00 &&
                text[k + 1] < 0xE000;
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
    k += pair;
  }
  std::string utf8(bytes, '\0');
  LONG n = SES_ACharsFromWChars_n(utf8.data(), utf8.size() + 1, text.data(), LONG(text.size()));
  if (n < 0) throw SqlError{911, "invalid character", 0};
  utf8.resize(size_t(n));
  return utf8;
}

// UTF-16 units of the UTF-8 bytes read so far, for offsets that only grow:
// an offset inside a character counts as the character's first unit.
class UnitCursor {
 public:
  explicit UnitCursor(std::string_view utf8) : s_(utf8) {}
  uint32_t unit_at(size_t b) {
    if (b > s_.size()) b = s_.size();
    for (; byte_ < b; ++byte_) {
      unsigned char c = (unsigned char)s_[byte_];
      if ((c & 0xC0) == 0x80) continue;
      start_ = unit_;
      unit_ += c >= 0xF0 ? 2 : 1;  // four-byte characters are surrogate pairs
    }
    return b < s_.size() && ((unsigned char)s_[b] & 0xC0) == 0x80 ? start_ : unit_;
  }

 private:
  std::string_view s_;
  size_t byte_ = 0;
  uint32_t unit_ = 0, start_ = 0;
};

}  // namespace

struct TokenReader::State {
  explicit State(std::u16string_view text) : utf8(S_utf8(text)), lexer(utf8), units(utf8) {}
  std::string utf8;
  Lexer lexer;
  UnitCursor units;
  Token token;
};

TokenReader::TokenReader(std::u16string_view text) : state_(std::make_unique<State>(text)) {}

TokenReader::~TokenReader() = default;

const Token &TokenReader::next() {
  Token &t = state_->token;
  try {
    state_->lexer.next(t);
  } catch (SqlError &e) {
    e.pos = state_->units.unit_at(e.pos);
    throw;
  }
  uint32_t start = state_->units.unit_at(t.pos);
  t.len = state_->units.unit_at(size_t(t.pos) + t.len) - start;
  t.pos = start;
  return t;
}

std::vector<Token> lex_utf16(std::u16string_view text) {
  std::string utf8 = S_utf8(text);
  std::vector<Token> tokens;
  try {
    tokens = lex(utf8);
  } catch (SqlError &e) {
    e.pos = UnitCursor(utf8).unit_at(e.pos);
    throw;
  }
  UnitCursor units(utf8);
  for (Token &t : tokens) {
    uint32_t start = units.unit_at(t.pos);
    t.len = units.unit_at(size_t(t.pos) + t.len) - start;
    t.pos = start;
  }
  return tokens;
}

void lex_line_col(std::string_view text, uint32_t pos, int *line, int *col) {
  int l = 1, c = 1;
  for (size_t k = 0; k < text.size() && k < pos; ++k) {
    if (text[k] == '\n') {
      ++l;
      c = 1;
    } else {
      ++c;
    }
  }
  *line = l;
  *col = c;
}

}  // namespace qel_sql

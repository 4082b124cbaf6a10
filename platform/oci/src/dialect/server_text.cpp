// The server's reading of SQL text (see server_text.h). It follows the
// server's scanner where the two dialects part: comments nest ("/*" opens
// one inside another, also where its star is that of a "*/"), "--" and
// "/*" open a comment wherever they stand outside quoted text, even inside
// a run of operator characters, a line comment ends at a line feed or a
// carriage return, $tag$ quotes a body (also right after a number or a
// placeholder, which no name goes on into), and a string literal goes on
// in the next quoted text when only blanks and line comments holding a
// line break stand between them (read as the literal it continues: an
// E'' string's continuation takes backslash escapes too).
#include "server_text.h"

#include <cctype>

#include "qel_convert.h"

namespace oci_pg {

namespace {

constexpr size_t kOpen = std::string_view::npos;  // quoted text not closed

bool S_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool S_line_break(char c) { return c == '\n' || c == '\r'; }

// Where the quoted text that continues a string literal closed just before
// `from` opens: blanks and line comments with a line break among them, and
// then a quote; kOpen when no continuation follows.
size_t S_continuation(std::string_view sql, size_t from) {
  const size_t n = sql.size();
  size_t k = from;
  bool broke = false;
  for (;;) {
    if (k < n && (S_blank(sql[k]) || (broke && S_line_break(sql[k])))) {
      ++k;
    } else if (k < n && !broke && S_line_break(sql[k])) {
      broke = true;
      ++k;
    } else if (sql.compare(k, 2, "--") == 0) {
      k = sql.find_first_of("\n\r", k);
      if (k == std::string_view::npos) return kOpen;  // a comment with no line break after it
    } else {
      break;
    }
  }
  return broke && k < n && sql[k] == '\'' ? k : kOpen;
}

// The end of the quoted text opened at `at`, kOpen when it is not closed;
// a string literal's continuations are part of it.
size_t S_quoted_close(std::string_view sql, size_t at, bool backslash) {
  const char q = sql[at];
  for (size_t j = at + 1; j < sql.size(); ++j) {
    if (backslash && sql[j] == '\\') {
      ++j;
      continue;
    }
    if (sql[j] != q) continue;
    if (j + 1 < sql.size() && sql[j + 1] == q) {
      ++j;
      continue;
    }
    if (q != '\'') return j + 1;
    const size_t next = S_continuation(sql, j + 1);
    if (next == kOpen) return j + 1;
    j = next;
  }
  return kOpen;
}

enum class Skipped { None, LineComment, BlockComment, DollarQuote };

// What opens at `at` (a comment or a dollar-quoted body) and its end,
// kOpen when it is not closed.
Skipped S_skipped(std::string_view sql, size_t at, size_t *end) {
  const size_t n = sql.size();
  if (sql.compare(at, 2, "--") == 0) {
    size_t e = sql.find_first_of("\n\r", at);
    *end = e == std::string_view::npos ? n : e + 1;
    return Skipped::LineComment;
  }
  if (sql.compare(at, 2, "/*") == 0) {
    *end = kOpen;
    int depth = 0;
    for (size_t j = at; j + 1 < n; ++j) {
      if (sql[j] == '/' && sql[j + 1] == '*') {
        ++depth;
        ++j;
      } else if (sql[j] == '*' && sql[j + 1] == '/') {
        ++j;
        if (--depth == 0) {
          *end = j + 1;
          break;
        }
      }
    }
    return Skipped::BlockComment;
  }
  if (server_dollar_opens(sql, at)) {
    size_t k = at + 1;
    if (k < n && std::isdigit(static_cast<unsigned char>(sql[k]))) return Skipped::None;
    while (k < n && server_ident_char(sql[k]) && sql[k] != '$') ++k;
    if (k >= n || sql[k] != '$') return Skipped::None;
    const std::string_view tag = sql.substr(at, k - at + 1);
    size_t e = sql.find(tag, k + 1);
    *end = e == std::string_view::npos ? kOpen : e + tag.size();
    return Skipped::DollarQuote;
  }
  return Skipped::None;
}

// The bytes of code point u in UTF-8, appended to v (a surrogate or a
// value past Unicode as '?').
void S_put_utf8(std::string &v, unsigned long u) {
  SE_WCHAR units[3] = {};
  if (u >= 0x10000 && u < 0x110000) {
    units[0] = SE_WCHAR(0xD800 + ((u - 0x10000) >> 10));
    units[1] = SE_WCHAR(0xDC00 + ((u - 0x10000) & 0x3FF));
  } else {
    units[0] = u < 0x10000 ? SE_WCHAR(u) : SE_WCHAR('?');
  }
  char bytes[8];
  v += SES_awstrcpy(bytes, units);
}

// The value of the digits of `base` (at most `most` of them) from *k on,
// which moves past them; their count in *got.
unsigned long S_digits(std::string_view s, size_t *k, int base, int most, int *got) {
  unsigned long v = 0;
  *got = 0;
  for (; *got < most && *k < s.size(); ++*got, ++*k) {
    const char c = s[*k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    if (d >= base) break;
    v = v * base + unsigned(d);
  }
  return v;
}

// The value of one quoted piece of a string literal (its quotes excluded):
// '' read as one quote, and with backslash the server's escapes.
void S_piece_value(std::string_view piece, bool backslash, std::string &v) {
  for (size_t k = 0; k < piece.size(); ++k) {
    const char c = piece[k];
    if (c == '\'') {
      v.push_back(c);
      ++k;
      continue;
    }
    if (!backslash || c != '\\' || k + 1 >= piece.size()) {
      v.push_back(c);
      continue;
    }
    const char e = piece[++k];
    int got = 0;
    size_t d = k + 1;
    switch (e) {
      case 'b':
        v.push_back('\b');
        break;
      case 'f':
        v.push_back('\f');
        break;
      case 'n':
        v.push_back('\n');
        break;
      case 'r':
        v.push_back('\r');
        break;
      case 't':
        v.push_back('\t');
        break;
      case 'x': {
        const unsigned long b = S_digits(piece, &d, 16, 2, &got);
        if (got == 0) {
          v.push_back(e);
          break;
        }
        v.push_back(char(b));
        k = d - 1;
        break;
      }
      case 'u':
      case 'U': {
        const int want = e == 'u' ? 4 : 8;
        const unsigned long u = S_digits(piece, &d, 16, want, &got);
        if (got < want) {
          v.push_back(e);
          break;
        }
        S_put_utf8(v, u);
        k = d - 1;
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          d = k;
          v.push_back(char(S_digits(piece, &d, 8, 3, &got)));
          k = d - 1;
        } else {
          v.push_back(e);
        }
    }
  }
}

// The line comments in the blanks before a continuation, [from, to).
void S_gap_comments(std::string_view sql, size_t from, size_t to,
                    std::vector<std::string> *comments) {
  for (size_t k = sql.find("--", from); k < to; k = sql.find("--", k)) {
    const size_t e = sql.find_first_of("\n\r", k);
    comments->emplace_back(sql.substr(k, e - k));
    k = e;
  }
}

// The value of the string literal [at, end) as the server reads it, its
// continuations included; the comments between its pieces go to comments.
std::string S_literal_value(std::string_view sql, size_t at, size_t end, bool backslash,
                            std::vector<std::string> *comments) {
  std::string v;
  for (size_t open = at; open < end;) {
    size_t close = open + 1;
    for (; close < end; ++close) {
      if (backslash && sql[close] == '\\') {
        ++close;
      } else if (sql[close] == '\'') {
        if (close + 1 < end && sql[close + 1] == '\'') {
          ++close;
        } else {
          break;
        }
      }
    }
    S_piece_value(sql.substr(open + 1, close - open - 1), backslash, v);
    open = close + 1 < end ? S_continuation(sql, close + 1) : end;
    if (open == kOpen) break;
    if (open < end) S_gap_comments(sql, close + 1, open, comments);
  }
  return v;
}

// Whether the quote at `at` opens a string whose text takes no escapes
// whatever the session reads plain strings as: a bit string (B'', X'') or
// a Unicode one (U&'').
bool S_escapeless_string_at(std::string_view sql, size_t at) {
  if (at == 0) return false;
  const char p = sql[at - 1];
  if (p == '&')
    return at >= 2 && (sql[at - 2] == 'U' || sql[at - 2] == 'u') &&
           (at < 3 || !server_ident_char(sql[at - 3]));
  return (p == 'B' || p == 'b' || p == 'X' || p == 'x') &&
         (at < 2 || !server_ident_char(sql[at - 2]));
}

}  // namespace

bool server_ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool server_dollar_opens(std::string_view sql, size_t at) {
  if (sql[at] != '$') return false;
  size_t j = at;
  while (j > 0 && server_ident_char(sql[j - 1])) --j;
  if (j == at || std::isdigit(static_cast<unsigned char>(sql[j]))) return true;  // a number
  if (sql[j] != '$' || j + 1 == at) return false;                                // a name goes on
  for (size_t k = j + 1; k < at; ++k)  // a placeholder: "$" and digits
    if (!std::isdigit(static_cast<unsigned char>(sql[k]))) return false;
  return true;
}

bool server_escape_string_at(std::string_view sql, size_t at) {
  return sql[at] == '\'' && at > 0 && (sql[at - 1] == 'E' || sql[at - 1] == 'e') &&
         (at < 2 || !server_ident_char(sql[at - 2]));
}

size_t server_quoted_end(std::string_view sql, size_t at, bool backslash, bool *closed) {
  size_t end = S_quoted_close(sql, at, backslash);
  if (closed) *closed = end != kOpen;
  return end == kOpen ? sql.size() : end;
}

size_t server_skipped_end(std::string_view sql, size_t at) {
  size_t end = at;
  if (S_skipped(sql, at, &end) == Skipped::None) return at;
  return end == kOpen ? sql.size() : end;
}

ServerReading server_reading(std::string_view sql, bool plain_backslash) {
  ServerReading r;
  bool in_statement = false;
  const size_t n = sql.size();
  for (size_t i = 0; i < n;) {
    const char c = sql[i];
    size_t end = i;
    if (c == '\'' || c == '"') {
      const bool e = server_escape_string_at(sql, i) ||
                     (c == '\'' && plain_backslash && !S_escapeless_string_at(sql, i));
      end = S_quoted_close(sql, i, e);
      if (end == kOpen) {
        r.closed = false;
        end = n;
      } else if (c == '\'') {
        r.literals.push_back(S_literal_value(sql, i, end, e, &r.comments));
      }
      r.code.push_back(' ');
      in_statement = true;
      i = end;
      continue;
    }
    if (Skipped kind = S_skipped(sql, i, &end); kind != Skipped::None) {
      const bool closed = end != kOpen;
      if (!closed) {
        r.closed = false;
        end = n;
      }
      if (kind == Skipped::DollarQuote) {
        in_statement = true;
        const size_t tag = sql.find('$', i + 1) + 1 - i;  // "$tag$" and its length
        if (closed) r.bodies.emplace_back(sql.substr(i + tag, end - i - 2 * tag));
      } else {
        r.comments.emplace_back(sql.substr(i, end - i));
        while (!r.comments.back().empty() &&
               (r.comments.back().back() == '\n' || r.comments.back().back() == '\r'))
          r.comments.back().pop_back();
      }
      r.code.push_back(' ');
      i = end;
      continue;
    }
    r.code.push_back(c);
    if (c == ';') {
      if (in_statement) ++r.statements;
      in_statement = false;
    } else if (c == '(') {
      ++r.depth;
      in_statement = true;
    } else if (c == ')') {
      if (--r.depth < 0) r.balanced = false;
      in_statement = true;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      in_statement = true;
    }
    ++i;
  }
  if (in_statement) ++r.statements;
  return r;
}

bool server_comment_is_hint(std::string_view comment) {
  return comment.size() >= 5 && comment.compare(0, 3, "/*+") == 0 &&
         comment.compare(comment.size() - 2, 2, "*/") == 0 &&
         comment.substr(2, comment.size() - 3).find("/*") == std::string_view::npos;
}

}  // namespace oci_pg

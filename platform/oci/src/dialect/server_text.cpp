// The server's reading of SQL text (see server_text.h). It follows the
// server's scanner where the two dialects part: comments nest ("/*" opens
// one inside another, also where its star is that of a "*/"), "--" and
// "/*" open a comment wherever they stand outside quoted text, even inside
// a run of operator characters, a line comment ends at a line feed or a
// carriage return, and $tag$ quotes a body.
#include "server_text.h"

#include <cctype>

namespace oci_pg {

namespace {

constexpr size_t kOpen = std::string_view::npos;  // quoted text not closed

// The end of the quoted text opened at `at`, kOpen when it is not closed.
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
    return j + 1;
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
  if (sql[at] == '$' && (at == 0 || !server_ident_char(sql[at - 1]))) {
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

// A plain literal's value: '' read as one quote.
std::string S_literal_value(std::string_view quoted) {
  std::string v;
  for (size_t k = 1; k + 1 < quoted.size(); ++k) {
    v.push_back(quoted[k]);
    if (quoted[k] == '\'') ++k;
  }
  return v;
}

}  // namespace

bool server_ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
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

ServerReading server_reading(std::string_view sql) {
  ServerReading r;
  bool in_statement = false;
  const size_t n = sql.size();
  for (size_t i = 0; i < n;) {
    const char c = sql[i];
    size_t end = i;
    if (c == '\'' || c == '"') {
      const bool e = server_escape_string_at(sql, i);
      end = S_quoted_close(sql, i, e);
      if (end == kOpen) {
        r.closed = false;
        end = n;
      } else if (c == '\'') {
        std::string_view quoted = sql.substr(i, end - i);
        r.literals.push_back(e ? std::string(quoted.substr(1, quoted.size() - 2))
                               : S_literal_value(quoted));
      }
      in_statement = true;
      i = end;
      continue;
    }
    if (Skipped kind = S_skipped(sql, i, &end); kind != Skipped::None) {
      if (end == kOpen) {
        r.closed = false;
        end = n;
      }
      if (kind == Skipped::DollarQuote) {
        in_statement = true;
      } else {
        r.comments.emplace_back(sql.substr(i, end - i));
        while (!r.comments.back().empty() &&
               (r.comments.back().back() == '\n' || r.comments.back().back() == '\r'))
          r.comments.back().pop_back();
      }
      i = end;
      continue;
    }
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

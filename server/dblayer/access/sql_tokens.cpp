// The host's SQL text read as tokens, for the rewrites and look-ups that
// the statement builders make in it: its "?" parameter markers, the
// placeholders a statement holding it names, and names (table qualifiers,
// a shape's attributes) rewritten as the statement needs them. The text is
// read with the shared SQL tokenizer (qel_sqllex.h), so a name, marker or
// placeholder spelt inside a literal, a quoted name or a comment is never
// taken for one, and one spelt with blanks around its dots still is.
//
// Not here: the checks of host text (where_clause.cpp), the IN-list
// rewrite (in_list_rewrite.cpp).
#include <string>
#include <vector>

#include "db_access.h"
#include "qel_sqllex.h"

namespace {

using qel_sql::Tok;
using qel_sql::Token;

bool S_name(const Token &t) { return t.kind == Tok::Word || t.kind == Tok::QIdent; }

// Equal tokens; a plain name (read in upper case) and a quoted one of the
// same text are the same name, as Oracle reads them.
bool S_same_token(const Token &a, const Token &b) {
  return (a.kind == b.kind || (S_name(a) && S_name(b))) && a.text == b.text;
}

// True when the tokens from `at` on are those of the pattern.
bool S_pattern_at(const std::vector<Token> &tokens, size_t at, const std::vector<Token> &pattern) {
  if (at + pattern.size() > tokens.size()) return false;
  for (size_t k = 0; k < pattern.size(); k++)
    if (!S_same_token(tokens[at + k], pattern[k])) return false;
  return true;
}

}  // namespace

bool db_sql_tokens(std::u16string_view text, std::vector<qel_sql::Token> *tokens) {
  tokens->clear();
  // The tokenizer knows no "?": each one it stops at (between two tokens)
  // is a marker, and the text after it is read on its own from there.
  for (size_t from = 0;;) {
    std::vector<Token> part;
    try {
      part = qel_sql::lex_utf16(text.substr(from));
    } catch (const qel_sql::SqlError &e) {
      size_t at = from + e.pos;
      if (e.code != 911 || at >= text.size() || text[at] != u'?') return false;
      try {
        part = qel_sql::lex_utf16(text.substr(from, at - from));
      } catch (const qel_sql::SqlError &) {
        return false;
      }
      if (part.empty()) return false;         // the tokenizer always ends with End
      Token marker = std::move(part.back());  // the End: its hint and comment flag
      part.pop_back();
      marker.kind = Tok::Op;
      marker.text.assign(1, '?');
      marker.pos = uint32_t(at - from);
      marker.len = 1;
      part.push_back(std::move(marker));
      for (Token &t : part) t.pos += uint32_t(from);
      tokens->insert(tokens->end(), std::make_move_iterator(part.begin()),
                     std::make_move_iterator(part.end()));
      from = at + 1;
      continue;
    }
    for (Token &t : part) t.pos += uint32_t(from);
    if (tokens->empty()) {
      *tokens = std::move(part);  // text without markers: its one list, not a copy
      return true;
    }
    tokens->insert(tokens->end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
    return true;
  }
}

bool db_replace_qualifier(std::u16string *clause, const std::u16string &qualifier,
                          const std::u16string &replacement, bool not_after_dot, int *replaced) {
  if (replaced) *replaced = 0;
  std::vector<Token> tokens, pattern;
  if (!db_sql_tokens(*clause, &tokens) || !db_sql_tokens(qualifier, &pattern)) return false;
  pattern.pop_back();  // its End
  if (pattern.empty()) return true;
  struct Span {
    size_t from, to;
  };
  std::vector<Span> found;
  for (size_t i = 0; i < tokens.size() && tokens[i].kind != Tok::End; i++) {
    if (!S_pattern_at(tokens, i, pattern)) continue;
    if (not_after_dot && i > 0 && tokens[i - 1].op(".")) continue;
    const Token &last = tokens[i + pattern.size() - 1];
    found.push_back({tokens[i].pos, size_t(last.pos) + last.len});
    i += pattern.size() - 1;
  }
  for (auto span = found.rbegin(); span != found.rend(); ++span)
    clause->replace(span->from, span->to - span->from, replacement);
  if (replaced) *replaced = int(found.size());
  return true;
}

bool db_sql_names_bind(std::u16string_view sql, const char *name) {
  std::string wanted;
  for (const char *c = name; *c; c++)
    if (*c != ':') wanted += *c >= 'a' && *c <= 'z' ? char(*c - 'a' + 'A') : *c;
  std::vector<Token> tokens;
  if (!db_sql_tokens(sql, &tokens)) {
    // Text the tokenizer cannot read fails at its prepare: a plain search
    // keeps the binds it names for that statement's own error.
    std::u16string colon = u":" + std::u16string(wanted.begin(), wanted.end());
    std::u16string upper(sql);
    for (char16_t &c : upper)
      if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return upper.find(colon) != std::u16string::npos;
  }
  for (const Token &t : tokens)
    if (t.kind == Tok::Bind && t.text == wanted) return true;
  return false;
}

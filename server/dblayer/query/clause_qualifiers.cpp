// Table qualifiers of host-written clauses rewritten as the statement
// names the table: "OWNER.TABLE." of a versioned table becomes the alias
// of its state-select clause, the business table of an envelope statement
// its alias "a.". The clause is read with the shared SQL tokenizer, so a
// qualifier spelt inside a literal, a quoted name or a comment is never
// taken for one, and one spelt with blanks around its dots still is.
//
// Not here: the clauses themselves (statement_where.cpp,
// query_envelope.cpp).
#include <string>
#include <vector>

#include "qel_sqllex.h"
#include "query_internal.h"

namespace {

using qel_sql::Tok;
using qel_sql::Token;

bool S_name(const Token &t) { return t.kind == Tok::Word || t.kind == Tok::QIdent; }

// Equal tokens; a plain name (read in upper case) and a quoted one of the
// same text are the same name, as Oracle reads them.
bool S_same_token(const Token &a, const Token &b) {
  return (a.kind == b.kind || (S_name(a) && S_name(b))) && a.text == b.text;
}

// True when the tokens from `at` on are those of the qualifier.
bool S_qualifier_at(const std::vector<Token> &tokens, size_t at,
                    const std::vector<Token> &qualifier) {
  if (at + qualifier.size() > tokens.size()) return false;
  for (size_t k = 0; k < qualifier.size(); k++)
    if (!S_same_token(tokens[at + k], qualifier[k])) return false;
  return true;
}

}  // namespace

bool db_replace_qualifier(std::u16string *clause, const std::u16string &qualifier,
                          const std::u16string &replacement, bool not_after_dot) {
  std::vector<Token> tokens, pattern;
  try {
    tokens = qel_sql::lex_utf16(*clause);
    pattern = qel_sql::lex_utf16(qualifier);
  } catch (const qel_sql::SqlError &) {
    return false;
  }
  pattern.pop_back();  // its End
  if (pattern.empty()) return true;
  struct Span {
    size_t from, to;
  };
  std::vector<Span> found;
  for (size_t i = 0; i < tokens.size() && tokens[i].kind != Tok::End; i++) {
    if (!S_qualifier_at(tokens, i, pattern)) continue;
    if (not_after_dot && i > 0 && tokens[i - 1].op(".")) continue;
    const Token &last = tokens[i + pattern.size() - 1];
    found.push_back({tokens[i].pos, size_t(last.pos) + last.len});
    i += pattern.size() - 1;
  }
  for (auto span = found.rbegin(); span != found.rend(); ++span)
    clause->replace(span->from, span->to - span->from, replacement);
  return true;
}

// Small operations on the host's WHERE-clause text: the blank test, the
// one check of a host condition, the appending of a host constraint to a
// statement and the stripping of a leading WHERE keyword. Statement text
// buffers are sql_string.cpp.
//
// A host condition is SQL by design and cannot be bound; before it is
// spliced into a statement it must stand as one piece: literals and quoted
// names closed, parentheses balanced, no ";" or comment outside literals,
// and, outside parentheses, no set operator or clause (UNION, ORDER BY,
// FOR UPDATE, ...), so that it cannot end the statement, hide what follows
// or turn the query into another. It is spliced in parentheses, so that an
// OR in it cannot reach past it. The check reads the text with the same
// tokenizer as the client's dialect translator (qel_sqllex.h), so q'[...]'
// quoting, quoted names and comments are seen exactly as the statement that
// runs sees them.
#include <string_view>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "qel_sqllex.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

using qel_sql::Tok;
using qel_sql::Token;

bool S_is_blank(SE_WCHAR c) { return c == u' ' || c == u'\t'; }

// True when the tokens stand as one piece of SQL (see above).
bool S_tokens_are_whole(const std::vector<Token> &tokens) {
  long depth = 0;
  for (const Token &t : tokens) {
    if (t.comment_before) return false;
    if (t.kind != Tok::Op) continue;
    if (t.text == ";") return false;
    if (t.text == "(") depth++;
    if (t.text == ")" && --depth < 0) return false;
  }
  return depth == 0;
}

// A word that, outside parentheses, would end a condition and begin
// another clause or query: a set operator or the first word of a clause
// (followed by its second word where it has one). EXCEPT is no Oracle
// word, so a column may bear its name: it counts before a query only.
struct ClauseWord {
  const char *first;
  const char *second;  // null: the first word alone
};
const ClauseWord kClauseWords[] = {
    {"UNION", nullptr}, {"INTERSECT", nullptr}, {"MINUS", nullptr}, {"HAVING", nullptr},
    {"ORDER", "BY"},    {"GROUP", "BY"},        {"CONNECT", "BY"},  {"START", "WITH"},
    {"FOR", "UPDATE"},  {"EXCEPT", "SELECT"},   {"EXCEPT", "ALL"},  {"EXCEPT", "("},
    {"FETCH", "FIRST"}, {"FETCH", "NEXT"},      {nullptr, nullptr}};

bool S_is_clause(const std::vector<Token> &tokens, size_t i) {
  const Token &t = tokens[i];
  if (t.kind != Tok::Word) return false;
  const Token &next = tokens[i + 1 < tokens.size() ? i + 1 : i];
  for (const ClauseWord *w = kClauseWords; w->first; w++) {
    if (t.text != w->first) continue;
    if (!w->second || next.word(w->second) || next.op(w->second)) return true;
  }
  return false;
}

// The index of the first clause word outside parentheses at or after
// from, or the index of the End token.
size_t S_find_clause(const std::vector<Token> &tokens, size_t from) {
  long depth = 0;
  for (size_t i = 0; i < tokens.size(); i++) {
    const Token &t = tokens[i];
    if (t.kind == Tok::End) return i;
    if (t.op("(")) depth++;
    if (t.op(")")) depth--;
    if (i >= from && depth == 0 && S_is_clause(tokens, i)) return i;
  }
  return tokens.size() - 1;
}

// The constraint's tokens; false when it cannot be read as Oracle SQL.
bool S_read(const SE_WCHAR *text, std::vector<Token> *tokens) {
  try {
    *tokens = qel_sql::lex_utf16(std::u16string_view(text));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

extern "C" int db_check_condition(const SE_WCHAR *condition) try {
  if (!condition) return SE_INVALID_POINTER;
  std::vector<Token> tokens;
  if (!S_read(condition, &tokens) || !S_tokens_are_whole(tokens)) return SE_INVALID_PARAM_VALUE;
  if (tokens[S_find_clause(tokens, 0)].kind != Tok::End) return SE_INVALID_PARAM_VALUE;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_condition_sql(const SE_WCHAR *text, std::u16string *out, bool *ordered) {
  if (!text || !out) return SE_INVALID_POINTER;
  if (ordered) *ordered = false;
  std::vector<Token> tokens;
  if (!S_read(text, &tokens) || !S_tokens_are_whole(tokens)) return SE_INVALID_PARAM_VALUE;
  size_t clause = S_find_clause(tokens, 0);
  std::u16string_view all(text);
  std::u16string_view condition = all, order_by;
  if (tokens[clause].kind != Tok::End) {
    // Only a scan's trailing ORDER BY may follow, with no clause after it.
    if (!ordered || !tokens[clause].word("ORDER") ||
        tokens[S_find_clause(tokens, clause + 1)].kind != Tok::End)
      return SE_INVALID_PARAM_VALUE;
    condition = all.substr(0, tokens[clause].pos);
    order_by = all.substr(tokens[clause].pos);
    *ordered = true;
  }
  if (tokens.front().kind == Tok::End || tokens.front().pos >= condition.size())
    return SE_INVALID_PARAM_VALUE;  // no condition
  out->assign(1, u'(');
  out->append(condition.data(), condition.size());
  out->push_back(u')');
  if (!order_by.empty()) out->append(u" ").append(order_by.data(), order_by.size());
  return SE_SUCCESS;
}

extern "C" int db_is_string_empty(const SE_WCHAR *text) try {
  if (!text) return 1;
  for (; *text; text++)
    if (*text != u' ' && *text != u'\n' && *text != u'\t') return 0;
  return 1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sql_append_constraint(SE_WCHAR *sql, const SE_WCHAR *constraint) try {
  if (db_is_string_empty(constraint)) return SE_SUCCESS;
  if (!sql) return SE_INVALID_POINTER;
  std::vector<Token> tokens;
  if (!S_read(constraint, &tokens) || !S_tokens_are_whole(tokens)) return SE_INVALID_PARAM_VALUE;
  const Token &first = tokens.front();
  if (first.word("ORDER") || first.word("GROUP") || first.word("UNION")) {
    SES_wa_strcat(sql, " ", 0, 1);
    SES_wstrcat(sql, constraint);
    return SE_SUCCESS;
  }
  // A condition joins the statement's own as one operand, so that a top-level
  // OR in it cannot widen what the statement selects.
  const SE_WCHAR *condition = constraint + first.pos;
  if (first.word("WHERE")) {
    if (tokens[1].kind == Tok::End) return SE_SUCCESS;  // "where" alone adds nothing
    condition = constraint + tokens[1].pos;
  }
  SES_wa_strcat(sql, " and (", 0, 1);
  SES_wstrcat(sql, condition);
  SES_wa_strcat(sql, ")", 0, 1);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" SE_WCHAR *db_leftjust_where_clause(const SE_WCHAR *clause) try {
  if (!clause || !*clause) return nullptr;
  while (S_is_blank(*clause)) clause++;
  if (SES_wa_strncasecmp(clause, "where ", 6, 0, 1) != 0)
    return *clause ? const_cast<SE_WCHAR *>(clause) : nullptr;
  clause += 6;
  while (S_is_blank(*clause)) clause++;
  return *clause ? const_cast<SE_WCHAR *>(clause) : nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

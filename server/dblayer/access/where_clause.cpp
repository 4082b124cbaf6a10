// Small operations on the host's WHERE-clause text: the blank test, the
// one check of a host condition (and of a host's FROM list), the
// appending of a host constraint to a statement and the stripping of a
// leading WHERE keyword. Statement text buffers are sql_string.cpp.
//
// A host condition is SQL by design and cannot be bound; before it is
// spliced into a statement it must stand as one piece: literals and quoted
// names closed, parentheses balanced, no ";" or comment outside literals,
// no FOR UPDATE inside parentheses, and, outside parentheses, no set
// operator or clause (UNION, ORDER BY, FOR UPDATE, ...), so that it cannot
// end the statement, hide what follows, lock rows or turn the query into
// another. It is spliced in parentheses, so that an OR in it cannot reach
// past it. The check reads the text with the same tokenizer as the
// client's dialect translator (qel_sqllex.h), so q'[...]' quoting, quoted
// names and comments are seen exactly as the statement that runs sees
// them; the translator sees to it that the server reads its translation
// alike (no comment of its making, hints that end where Oracle ends them).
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

// Whether text, blanks around it aside, is one hint comment: "/" "*+", a
// body without "*" "/", and "*" "/" ending it; and one that no server
// reads further: no "/" "*" in it, not even one whose star is that of the
// end (a server that nests comments would take it for a second comment).
bool S_is_one_hint(std::u16string_view text) {
  size_t first = text.find_first_not_of(u" \t\n\r"), last = text.find_last_not_of(u" \t\n\r");
  if (first == std::u16string_view::npos) return false;
  text = text.substr(first, last - first + 1);
  return text.size() >= 5 && text.substr(0, 3) == u"/*+" && text.substr(text.size() - 2) == u"*/" &&
         text.substr(2, text.size() - 4).find(u"*/") == std::u16string_view::npos &&
         text.substr(2, text.size() - 3).find(u"/*") == std::u16string_view::npos;
}

// True when the tokens of source stand as one piece of SQL (see above);
// with hints, a token may follow one hint comment (a query's). FOR UPDATE
// inside parentheses is no piece of SQL: Oracle locks rows for a whole
// statement only, never for a subquery (ORA-00907).
bool S_tokens_are_whole(const std::vector<Token> &tokens, std::u16string_view source = {},
                        bool hints = false) {
  long depth = 0;
  size_t end = 0;  // where the previous token ended
  for (size_t i = 0; i < tokens.size(); i++) {
    const Token &t = tokens[i];
    bool hinted = hints && t.comment_before && S_is_one_hint(source.substr(end, t.pos - end));
    end = size_t(t.pos) + t.len;
    if (t.comment_before && !hinted) return false;
    if (depth > 0 && t.word("FOR") && i + 1 < tokens.size() && tokens[i + 1].word("UPDATE"))
      return false;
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

// The indexes of the clause words outside parentheses, in order, and last
// the index of the End token; one pass over the tokens.
std::vector<size_t> S_clauses(const std::vector<Token> &tokens) {
  std::vector<size_t> at;
  long depth = 0;
  for (size_t i = 0; i < tokens.size(); i++) {
    const Token &t = tokens[i];
    if (t.kind == Tok::End) break;
    if (t.op("(")) depth++;
    if (t.op(")")) depth--;
    if (depth == 0 && S_is_clause(tokens, i)) at.push_back(i);
  }
  at.push_back(tokens.size() - 1);
  return at;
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

// The check of db_check_condition, hint comments allowed when hints.
int S_check_condition(const SE_WCHAR *condition, bool hints) {
  if (!condition) return SE_INVALID_POINTER;
  std::vector<Token> tokens;
  if (!S_read(condition, &tokens) || !S_tokens_are_whole(tokens, condition, hints))
    return SE_INVALID_PARAM_VALUE;
  if (tokens[S_clauses(tokens).front()].kind != Tok::End) return SE_INVALID_PARAM_VALUE;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_check_condition(const SE_WCHAR *condition) try {
  return S_check_condition(condition, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_check_hinted_condition(const SE_WCHAR *condition) try {
  return S_check_condition(condition, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_condition_sql(const SE_WCHAR *text, std::u16string *out, bool *ordered) {
  if (!text || !out) return SE_INVALID_POINTER;
  if (ordered) *ordered = false;
  std::vector<Token> tokens;
  if (!S_read(text, &tokens) || !S_tokens_are_whole(tokens)) return SE_INVALID_PARAM_VALUE;
  const std::vector<size_t> clauses = S_clauses(tokens);
  size_t clause = clauses.front();
  std::u16string_view all(text);
  std::u16string_view condition = all, order_by;
  if (tokens[clause].kind != Tok::End) {
    // Only a scan's trailing ORDER BY may follow, with no clause after it.
    if (!ordered || !tokens[clause].word("ORDER") || tokens[clauses[1]].kind != Tok::End)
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

extern "C" int db_check_query(const SE_WCHAR *query) try {
  if (!query) return SE_INVALID_POINTER;
  std::vector<Token> tokens;
  if (!S_read(query, &tokens) || !S_tokens_are_whole(tokens, query, true))
    return SE_INVALID_PARAM_VALUE;
  const Token &first = tokens.front();
  if (!first.word("SELECT") && !first.word("WITH") && !first.op("(")) return SE_INVALID_PARAM_VALUE;
  // Reserved words all: no query holds them, but a WITH may be made to
  // carry a change of rows on some servers.
  for (const Token &t : tokens)
    if (t.word("INSERT") || t.word("UPDATE") || t.word("DELETE") || t.word("MERGE"))
      return SE_INVALID_PARAM_VALUE;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_check_by_clause(const SE_WCHAR *clause) try {
  if (!clause) return SE_INVALID_POINTER;
  std::vector<Token> tokens;
  if (!S_read(clause, &tokens) || !S_tokens_are_whole(tokens)) return SE_INVALID_PARAM_VALUE;
  if (!(tokens[0].word("GROUP") || tokens[0].word("ORDER")) || !tokens[1].word("BY"))
    return SE_INVALID_PARAM_VALUE;
  for (size_t i : S_clauses(tokens)) {
    const Token &t = tokens[i];
    if (t.kind != Tok::End && !t.word("GROUP") && !t.word("ORDER") && !t.word("HAVING"))
      return SE_INVALID_PARAM_VALUE;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_check_hint(const SE_WCHAR *hint) try {
  if (!hint) return SE_INVALID_POINTER;
  return S_is_one_hint(hint) ? SE_SUCCESS : SE_INVALID_PARAM_VALUE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_check_from_list(const SE_WCHAR *from) try {
  if (!from) return SE_INVALID_POINTER;
  std::vector<Token> tokens;
  if (!S_read(from, &tokens) || tokens.front().kind == Tok::End) return SE_INVALID_PARAM_VALUE;
  auto is_name = [](const Token &t) { return t.kind == Tok::Word || t.kind == Tok::QIdent; };
  size_t i = 0;
  for (;;) {
    // name [. name [. name]] [alias]
    for (int part = 0;; part++) {
      if (part > 2 || !is_name(tokens[i]) || tokens[i].comment_before)
        return SE_INVALID_PARAM_VALUE;
      if (!tokens[++i].op(".")) break;
      i++;
    }
    if (is_name(tokens[i]) && !tokens[i].comment_before) i++;
    if (tokens[i].kind == Tok::End && !tokens[i].comment_before) return SE_SUCCESS;
    if (!tokens[i].op(",") || tokens[i].comment_before) return SE_INVALID_PARAM_VALUE;
    i++;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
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
    // A clause, checked as what it is: a grouping or ordering clause, or a
    // set operator and one query.
    const size_t query = tokens[1].word("ALL") ? 2 : 1;
    int rc = !first.word("UNION")             ? db_check_by_clause(constraint + first.pos)
             : tokens[query].kind == Tok::End ? SE_INVALID_PARAM_VALUE
                                              : db_check_query(constraint + tokens[query].pos);
    if (rc != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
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

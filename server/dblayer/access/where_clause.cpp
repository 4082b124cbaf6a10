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
#include <new>
#include <string_view>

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

bool S_is_clause(const Token &t, const Token &next) {
  if (t.kind != Tok::Word) return false;
  for (const ClauseWord *w = kClauseWords; w->first; w++) {
    if (t.text != w->first) continue;
    if (!w->second || next.word(w->second) || next.op(w->second)) return true;
  }
  return false;
}

// The length of host text, counted no further than one unit past the
// longest the checks read.
size_t S_units(const SE_WCHAR *text) {
  size_t n = 0;
  while (n <= DB_HOST_TEXT_MAX_UNITS && text[n]) n++;
  return n;
}

// What the checks ask of host text, read in one pass over its tokens and
// holding none but the few named here, so that a check costs the text's
// UTF-8 copy whatever its length (each token is read once, with the one
// after it as look-ahead).
struct S_Reading {
  // It stands as one piece of SQL: no comment (with hints, a token may
  // follow one hint comment, a query's), no ";", parentheses balanced and
  // no FOR UPDATE inside them (Oracle locks rows for a whole statement
  // only, never for a subquery: ORA-00907).
  bool whole = false;
  Token head[3];    // the first three tokens (End repeated after the last)
  Token clause[2];  // the first two clause words outside parentheses (else End)
  bool clauses_group_order_having = true;  // every such clause word is one of these
  bool changes_rows = false;               // INSERT, UPDATE, DELETE or MERGE anywhere
};

// Reads text into *r; SE_SUCCESS when it could be read (r->whole tells
// whether it stands as one piece; the reading stops at the first token
// that says it does not), -250 when it is longer than the checks read,
// -66 when it is no Oracle SQL.
int S_read(const SE_WCHAR *text, bool hints, S_Reading *r) {
  const size_t units = S_units(text);
  if (units > DB_HOST_TEXT_MAX_UNITS) return SE_SQL_TEXT_TOO_LONG;
  const std::u16string_view source(text, units);
  try {
    qel_sql::TokenReader reader(source);
    Token t = reader.next();
    long depth = 0;
    size_t end = 0;  // where the token before t ended
    size_t index = 0, clauses = 0;
    for (bool last = false; !last; index++) {
      last = t.kind == Tok::End;
      const Token &next = reader.next();
      if (index < 3) r->head[index] = t;
      bool hinted = hints && t.comment_before && S_is_one_hint(source.substr(end, t.pos - end));
      end = size_t(t.pos) + t.len;
      if ((t.comment_before && !hinted) || t.op(";") ||
          (depth > 0 && t.word("FOR") && next.word("UPDATE")) || (t.op(")") && depth == 0))
        return SE_SUCCESS;  // not whole
      if (t.op("(")) depth++;
      if (t.op(")")) depth--;
      if (depth == 0 && S_is_clause(t, next)) {
        if (clauses < 2) r->clause[clauses] = t;
        clauses++;
        r->clauses_group_order_having &= t.word("GROUP") || t.word("ORDER") || t.word("HAVING");
      }
      r->changes_rows |=
          t.word("INSERT") || t.word("UPDATE") || t.word("DELETE") || t.word("MERGE");
      if (!last) t = next;
    }
    for (size_t k = index; k < 3; k++) r->head[k] = r->head[index - 1];
    r->whole = depth == 0;
    return SE_SUCCESS;
  } catch (const qel_sql::SqlError &) {
    return SE_INVALID_PARAM_VALUE;
  } catch (const std::bad_alloc &) {
    return SE_OUT_OF_MEMORY;
  }
}

// S_read's reading of text that must stand as one piece: -66 when it does
// not, else S_read's status.
int S_read_whole(const SE_WCHAR *text, bool hints, S_Reading *r) {
  int rc = S_read(text, hints, r);
  return rc == SE_SUCCESS && !r->whole ? SE_INVALID_PARAM_VALUE : rc;
}

// The check of db_check_condition, hint comments allowed when hints.
int S_check_condition(const SE_WCHAR *condition, bool hints) {
  if (!condition) return SE_INVALID_POINTER;
  S_Reading r;
  int rc = S_read_whole(condition, hints, &r);
  if (rc != SE_SUCCESS) return rc;
  return r.clause[0].kind == Tok::End ? SE_SUCCESS : SE_INVALID_PARAM_VALUE;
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
  S_Reading r;
  int rc = S_read_whole(text, false, &r);
  if (rc != SE_SUCCESS) return rc;
  std::u16string_view all(text);
  std::u16string_view condition = all, order_by;
  if (r.clause[0].kind != Tok::End) {
    // Only a scan's trailing ORDER BY may follow, with no clause after it.
    if (!ordered || !r.clause[0].word("ORDER") || r.clause[1].kind != Tok::End)
      return SE_INVALID_PARAM_VALUE;
    condition = all.substr(0, r.clause[0].pos);
    order_by = all.substr(r.clause[0].pos);
    *ordered = true;
  }
  if (r.head[0].kind == Tok::End || r.head[0].pos >= condition.size())
    return SE_INVALID_PARAM_VALUE;  // no condition
  out->assign(1, u'(');
  out->append(condition.data(), condition.size());
  out->push_back(u')');
  if (!order_by.empty()) out->append(u" ").append(order_by.data(), order_by.size());
  return SE_SUCCESS;
}

extern "C" int db_check_query(const SE_WCHAR *query) try {
  if (!query) return SE_INVALID_POINTER;
  S_Reading r;
  int rc = S_read_whole(query, true, &r);
  if (rc != SE_SUCCESS) return rc;
  const Token &first = r.head[0];
  if (!first.word("SELECT") && !first.word("WITH") && !first.op("(")) return SE_INVALID_PARAM_VALUE;
  // Reserved words all: no query holds them, but a WITH may be made to
  // carry a change of rows on some servers.
  return r.changes_rows ? SE_INVALID_PARAM_VALUE : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_check_by_clause(const SE_WCHAR *clause) try {
  if (!clause) return SE_INVALID_POINTER;
  S_Reading r;
  int rc = S_read_whole(clause, false, &r);
  if (rc != SE_SUCCESS) return rc;
  if (!(r.head[0].word("GROUP") || r.head[0].word("ORDER")) || !r.head[1].word("BY"))
    return SE_INVALID_PARAM_VALUE;
  return r.clauses_group_order_having ? SE_SUCCESS : SE_INVALID_PARAM_VALUE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_check_hint(const SE_WCHAR *hint) try {
  if (!hint) return SE_INVALID_POINTER;
  const size_t units = S_units(hint);
  if (units > DB_HOST_TEXT_MAX_UNITS) return SE_SQL_TEXT_TOO_LONG;
  return S_is_one_hint(std::u16string_view(hint, units)) ? SE_SUCCESS : SE_INVALID_PARAM_VALUE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_check_from_list(const SE_WCHAR *from) try {
  if (!from) return SE_INVALID_POINTER;
  const size_t units = S_units(from);
  if (units > DB_HOST_TEXT_MAX_UNITS) return SE_SQL_TEXT_TOO_LONG;
  try {
    qel_sql::TokenReader reader(std::u16string_view(from, units));
    const Token *t = &reader.next();
    if (t->kind == Tok::End) return SE_INVALID_PARAM_VALUE;
    auto is_name = [](const Token *n) { return n->kind == Tok::Word || n->kind == Tok::QIdent; };
    for (;;) {
      // name [. name [. name]] [alias]
      for (int part = 0;; part++) {
        if (part > 2 || !is_name(t) || t->comment_before) return SE_INVALID_PARAM_VALUE;
        if (!(t = &reader.next())->op(".")) break;
        t = &reader.next();
      }
      if (is_name(t) && !t->comment_before) t = &reader.next();
      if (t->kind == Tok::End && !t->comment_before) return SE_SUCCESS;
      if (!t->op(",") || t->comment_before) return SE_INVALID_PARAM_VALUE;
      t = &reader.next();
    }
  } catch (const qel_sql::SqlError &) {
    return SE_INVALID_PARAM_VALUE;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_check_host_text_size(const SE_WCHAR *text) {
  return !text || S_units(text) <= DB_HOST_TEXT_MAX_UNITS ? SE_SUCCESS : SE_SQL_TEXT_TOO_LONG;
}

extern "C" int db_host_text_status(int check, int refused) {
  if (check == SE_SUCCESS || check == SE_SQL_TEXT_TOO_LONG || check == SE_OUT_OF_MEMORY)
    return check;
  return refused;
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
  S_Reading r;
  int rc = S_read_whole(constraint, false, &r);
  if (rc != SE_SUCCESS) return rc;
  const Token &first = r.head[0];
  if (first.word("ORDER") || first.word("GROUP") || first.word("UNION")) {
    // A clause, checked as what it is: a grouping or ordering clause, or a
    // set operator and one query.
    const size_t query = r.head[1].word("ALL") ? 2 : 1;
    rc = !first.word("UNION")             ? db_check_by_clause(constraint + first.pos)
         : r.head[query].kind == Tok::End ? SE_INVALID_PARAM_VALUE
                                          : db_check_query(constraint + r.head[query].pos);
    if (rc != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
    SES_wa_strcat(sql, " ", 0, 1);
    SES_wstrcat(sql, constraint);
    return SE_SUCCESS;
  }
  // A condition joins the statement's own as one operand, so that a top-level
  // OR in it cannot widen what the statement selects.
  const SE_WCHAR *condition = constraint + first.pos;
  if (first.word("WHERE")) {
    if (r.head[1].kind == Tok::End) return SE_SUCCESS;  // "where" alone adds nothing
    condition = constraint + r.head[1].pos;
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

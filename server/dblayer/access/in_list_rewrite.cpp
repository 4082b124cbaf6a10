// Rewriting "<column> IN (<numbers>)" in a where clause: into numbered
// ":s<n>" placeholders with their values, or into a subquery over one
// collection bind. The bind arrays themselves are bind_arrays.cpp.
//
// Only a list of plain integers that fit 32 bits is rewritten (see
// bind_arrays.cpp); the rewritten text keeps everything before the list and
// everything after its ")" unchanged. The clause is read with the shared
// SQL tokenizer, so a list written inside a literal, a quoted name or a
// comment is never taken for one.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "qel_sqllex.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

struct ListSpan {
  size_t open;   // index just after "(" of the list
  size_t close;  // index of its ")"
};

bool S_is_blank(SE_WCHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// True when every comma-separated item of [b, e) is an optionally signed
// run of digits, with blanks around it, that fits 32 bits.
bool S_is_integer_list(const std::u16string &s, size_t b, size_t e) {
  size_t i = b;
  while (true) {
    while (i < e && S_is_blank(s[i])) i++;
    bool negative = i < e && s[i] == u'-';
    if (i < e && (s[i] == u'-' || s[i] == u'+')) i++;
    int64_t value = 0;
    size_t digits = 0;
    for (; i < e && s[i] >= u'0' && s[i] <= u'9'; i++, digits++) {
      value = value * 10 + (s[i] - u'0');
      if (value > 2147483648LL) return false;
    }
    if (digits == 0 || (!negative && value > 2147483647LL)) return false;
    while (i < e && S_is_blank(s[i])) i++;
    if (i == e) return true;
    if (s[i] != u',') return false;
    i++;
  }
}

// True when the tokens from `at` on are those of the column name.
bool S_is_column_at(const std::vector<qel_sql::Token> &tokens, size_t at,
                    const std::vector<qel_sql::Token> &column) {
  for (size_t k = 0; k < column.size(); k++) {
    const qel_sql::Token &t = tokens[at + k];
    if (t.kind != column[k].kind || t.text != column[k].text) return false;
  }
  return true;
}

// The first "<column> IN (" whose list qualifies; false when there is none
// (or when either text is no valid SQL).
bool S_find_list(const std::u16string &where, const SE_WCHAR *column, ListSpan *span) {
  using qel_sql::Tok;
  std::vector<qel_sql::Token> tokens, name;
  try {
    tokens = qel_sql::lex_utf16(where);
    name = qel_sql::lex_utf16(column);
  } catch (const qel_sql::SqlError &) {
    return false;
  }
  name.pop_back();  // its End
  if (name.empty()) return false;
  for (size_t i = 0; i + name.size() + 2 < tokens.size(); i++) {
    size_t in = i + name.size();
    if (!S_is_column_at(tokens, i, name) || !tokens[in].word("IN") || !tokens[in + 1].op("("))
      continue;
    size_t close = in + 2;
    while (tokens[close].kind != Tok::End && !tokens[close].op(")")) close++;
    if (tokens[close].kind == Tok::End) return false;
    size_t open = tokens[in + 1].pos + 1;
    if (S_is_integer_list(where, open, tokens[close].pos)) {
      *span = {open, tokens[close].pos};
      return true;
    }
  }
  return false;
}

SE_WCHAR *S_copy_out(const std::u16string &text) {
  auto *out = static_cast<SE_WCHAR *>(malloc((text.size() + 1) * sizeof(SE_WCHAR)));
  if (out) memcpy(out, text.c_str(), (text.size() + 1) * sizeof(SE_WCHAR));
  return out;
}

void S_clear(int32_t *count, int32_t **values, char ***names, SE_WCHAR **where_out) {
  *count = 0;
  *values = nullptr;
  *names = nullptr;
  *where_out = nullptr;
}

// The list as 8-bit text (only digits, signs, blanks and commas).
std::string S_narrow(const std::u16string &where, const ListSpan &span) {
  std::string list;
  for (size_t i = span.open; i < span.close; i++) list += static_cast<char>(where[i]);
  return list;
}

// Hands the bind array and the new clause to the caller, or frees them.
int S_finish(const std::u16string &clause, int32_t n, int32_t *v, char **nm, int32_t *count,
             int32_t **values, char ***names, SE_WCHAR **where_out) {
  SE_WCHAR *text = S_copy_out(clause);
  if (!text) {
    db_free_integer_bind_array(&v, nm, n);
    return SE_OUT_OF_MEMORY;
  }
  *count = n;
  *values = v;
  *names = nm;
  *where_out = text;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_gen_bind_string(const SE_WCHAR *where, const SE_WCHAR *column, int32_t *count,
                                  int32_t **values, char ***names, SE_WCHAR **where_out) try {
  if (!count || !values || !names || !where_out) return SE_INVALID_POINTER;
  S_clear(count, values, names, where_out);
  if (!where || !column) return SE_SUCCESS;
  std::u16string clause(where);
  ListSpan span{};
  if (!S_find_list(clause, column, &span)) return SE_SUCCESS;
  int32_t n = 0;
  int32_t *v = nullptr;
  char **nm = nullptr;
  int rc = db_gen_integer_bind_array(S_narrow(clause, span).c_str(), &n, &v, &nm);
  if (rc != SE_SUCCESS) return rc;
  std::u16string out = clause.substr(0, span.open);
  for (int32_t i = 0; i < n; i++) {
    for (const char *p = nm[i]; *p; p++) out += static_cast<SE_WCHAR>(*p);
    out += i + 1 < n ? u"," : u") ";
  }
  out += clause.substr(span.close + 1);
  return S_finish(out, n, v, nm, count, values, names, where_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_gen_multiset_bind_string(DB_StreamRecord *stream, const SE_WCHAR *where,
                                           const SE_WCHAR *column, int32_t *count, int32_t **values,
                                           char ***names, SE_WCHAR **where_out) try {
  if (!count || !values || !names || !where_out) return SE_INVALID_POINTER;
  S_clear(count, values, names, where_out);
  if (!stream || !stream->connection || !where || !column) return SE_SUCCESS;
  DB_ConnectionRecord *conn = stream->connection;
  std::u16string clause(where);
  ListSpan span{};
  if (!S_find_list(clause, column, &span)) return SE_SUCCESS;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2];
  if (db_quote_identifier(conn->schema_owner, owner, DB_OWNER_NAME_UNITS + 2) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  std::u16string list(clause.substr(span.open, span.close - span.open));
  int32_t n = 0;
  int32_t *v = nullptr;
  char **nm = nullptr;
  int rc = db_gen_integer_bind_array(TOASTR(conn, list.c_str(), 20), &n, &v, &nm);
  if (rc != SE_SUCCESS) return rc;
  std::u16string out = clause.substr(0, span.open);
  out += u" select t.column_value from table (CAST (:numtab as ";
  out += owner;
  out += u".QELNumTab)) t) ";
  out += clause.substr(span.close + 1);
  return S_finish(out, n, v, nm, count, values, names, where_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

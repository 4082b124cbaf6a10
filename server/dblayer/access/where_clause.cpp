// Small operations on the host's WHERE-clause text: the blank test, the
// appending of a host constraint to a statement and the stripping of a
// leading WHERE keyword. Statement text buffers are sql_string.cpp.
//
// A host constraint is SQL by design and cannot be bound; before it is
// spliced into a statement it must stand as one piece: literals and quoted
// names closed, parentheses balanced, and no ";" or comment outside
// literals, so that it cannot end the statement or hide what follows.
#include "db_guard.h"
#include "db_sqltext.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

bool S_is_blank(SE_WCHAR c) { return c == u' ' || c == u'\t'; }

// True when the constraint stands as one piece of SQL (see above).
bool S_constraint_is_whole(const SE_WCHAR *s) {
  SE_WCHAR quote = 0;  // the open literal's or quoted name's delimiter
  long depth = 0;
  for (; *s; s++) {
    if (quote) {
      if (*s == quote) quote = 0;  // a doubled delimiter reopens at once
      continue;
    }
    switch (*s) {
      case u'\'':
      case u'"': quote = *s; break;
      case u'(': depth++; break;
      case u')':
        if (--depth < 0) return false;
        break;
      case u';': return false;
      case u'-':
        if (s[1] == u'-') return false;
        break;
      case u'/':
        if (s[1] == u'*') return false;
        break;
      default: break;
    }
  }
  return quote == 0 && depth == 0;
}

}  // namespace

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
  if (!S_constraint_is_whole(constraint)) return SE_INVALID_PARAM_VALUE;
  SES_wa_strcat(sql, " ", 0, 1);
  const SE_WCHAR *word = constraint;
  while (*word == u' ') word++;
  if (SES_wa_strncasecmp(word, "where ", 6, 0, 1) == 0) {
    SES_wa_strcat(sql, "and ", 0, 1);
    SES_wstrcat(sql, word + 6);
  } else if (SES_wa_strncasecmp(word, "order", 5, 0, 1) == 0 ||
             SES_wa_strncasecmp(word, "group", 5, 0, 1) == 0 ||
             SES_wa_strncasecmp(word, "union", 5, 0, 1) == 0) {
    SES_wstrcat(sql, constraint);
  } else {
    SES_wa_strcat(sql, "and ", 0, 1);
    SES_wstrcat(sql, constraint);
  }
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

// The WHERE clause of a stream's statement, its conditions in this order:
//   1. the host's where text, its " ?" markers rewritten to binds and
//      checked as one condition, a versioned query's table qualifiers
//      rewritten to its aliases, and a trailing ORDER BY split off;
//   2. the XPath filters' conditions joining their document tables;
//   3. the log file's ids (LF_) joined to its table;
//   4. the rows selected by their row locks (mine, others', unlocked);
//   5. the keyset's values (KS) joined to its keyed column;
//   6. an archiving table's current rows (query type 6);
//   7. the split-off ORDER BY, last.
// The assembly then adds the entity mask's shape kinds
// (statement_shape_kinds.cpp) and the feature table's join condition
// (statement_feature_join.cpp), keeping the ORDER BY last. Also here: the
// host clauses' table qualifiers rewritten to a versioned query's aliases
// (where text, join conditions, by clause).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_query.h"
#include "db_xml.h"
#include "qel_printf.h"
#include "qel_string.h"
#include "query_internal.h"
#include "statement_internal.h"

namespace dbstatement {

namespace {

// The conditions that join the XPath filters of the construct's tables;
// a versioned table's rows are read under its state-select alias, unless
// its clause holds the filters itself. Under ANSI joins the join chain
// joins them (statement_from.cpp): the document-property conditions alone
// remain.
int S_xml_conditions(const S_Build &b, Text &out) {
  DB_StreamRecord *s = b.s;
  if (!s->xml_handle) return 0;
  const bool ansi = s->query_info->num_joins > 0 && s->query_info->joins;
  for (int32_t i = 0; i < s->query.num_tables; i++) {
    Text table, alias;
    S_split_alias(s->query.tables[i], &table, &alias);
    SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
    S_parse_table(b, table.c_str(), owner, name);
    const DB_StateSelectTable *e = S_entry(b, i);
    const int32_t parts = e ? S_xml_parts_outside(b) : DB_XML_ALL_PARTS;
    if (ansi) {
      if (parts & DB_XML_ROW_LIMITS) db_xml_query_property_conditions(s, owner, name, &out);
      continue;
    }
    Text qualifier = e ? Text(e->alias_text ? e->alias_text : u"")
                       : S_table_qualifier(b, table, owner, name, &alias);
    int rc = db_xml_query_conditions(s, owner, name, qualifier, parts, &out);
    if (rc != 0) return rc;
  }
  return 0;
}

// The ORDER BY split off a where text; the where text keeps the rest. The
// text is read as SQL tokens: the last ORDER BY outside parentheses, or
// the one inside the parenthesis that opens the text and closes it last
// (that ")" then closes the where text), whatever its items hold; never
// one inside a literal, a quoted name or a subquery.
Text S_split_order_by(Text &where) {
  std::vector<qel_sql::Token> tokens;
  if (!db_sql_tokens(where, &tokens)) return Text();
  const size_t end = tokens.size() - 1;  // the End token
  size_t order = end;
  long depth = 0, order_depth = 0;
  bool head_closes_last = tokens[0].op("(");  // until it closes earlier
  for (size_t i = 0; i < end; i++) {
    const qel_sql::Token &t = tokens[i];
    if (t.op("(")) depth++;
    if (t.op(")") && --depth == 0 && i + 1 < end) head_closes_last = false;
    if (t.word("ORDER") && tokens[i + 1].word("BY")) {
      order = i;
      order_depth = depth;
    }
  }
  if (order == end) return Text();
  const bool moves_paren =
      order_depth == 1 && head_closes_last && end > 0 && tokens[end - 1].op(")");
  if (order_depth != 0 && !moves_paren) return Text();
  const size_t cut = tokens[order].pos;
  Text order_by = where.substr(cut);
  size_t kept = cut == 0 ? 0 : where.find_last_not_of(u" \t\n\r", cut - 1);
  where.erase(kept == Text::npos || cut == 0 ? 0 : kept + 1);
  if (moves_paren) {
    // The ")" closing the text's first "(" follows the ORDER BY's items.
    const qel_sql::Token &close = tokens[end - 1];
    order_by.erase(close.pos - cut, close.len);
    where += u")";
  }
  return order_by;
}

}  // namespace

int S_make_where_clause(S_Build &b, Text &out) {
  DB_StreamRecord *s = b.s;
  out.clear();
  // An ST_GEOMETRY layer's shape area and length are read through its
  // table or the version's alias: the stream's clause is qualified once.
  if (b.storage == DB_STORAGE_ST_GEOMETRY && s->layer) {
    int rc = db_stgeom_parse_where_clause(s);
    if (rc != 0) return rc;
  }
  const SE_WCHAR *w = s->query.where;
  while (w && (*w == u' ' || *w == u'\t')) w++;
  if (w && SES_wstrncasecmp(w, u"where ", 6) == 0) w += 6;
  // An ORDER BY split off the host's where text closes the clause: the
  // conditions below join the where text before it.
  Text order_by;
  if (!S_empty(w)) {
    Text where(w);
    order_by = S_split_order_by(where);
    const char16_t *keyword = u" WHERE (";
    if (db_bind_parameter_check(where.c_str()) > 0) {
      SE_WCHAR *rewritten = nullptr;
      int rc = db_stream_check_input_binds(s, where.c_str(), &rewritten);
      if (rc != 0) return rc;
      if (rewritten) where = rewritten;
      free(rewritten);
      keyword = u" where (";
    }
    // One condition, with at most its trailing ORDER BY, as it will run: a
    // set operator, a clause or text closing the parentheses would make the
    // statement another query.
    std::u16string checked;
    bool ordered = false;
    if (int rc = db_condition_sql((order_by.empty() ? where : where + u" " + order_by).c_str(),
                                  &checked, &ordered);
        rc != 0)
      return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
    out = keyword + where + u")";
    int rc = S_xml_conditions(b, out);
    if (rc != 0) return rc;
    if (!order_by.empty()) order_by = u" " + order_by;
    for (Text *t : {&out, &order_by})
      if (!t->empty() && b.versioned && (rc = S_parse_user_clause(b, *t)) != 0) return rc;
  } else {
    int rc = S_xml_conditions(b, out);
    if (rc != 0) return rc;
  }
  if (const SE_LogFile *log = S_log_file(b)) S_log_file_condition(b, log, out);
  S_ownership_filter(b, out);
  if (int rc = S_keyset_condition(b, out)) return rc;
  if (S_reads_current_rows(b)) {
    S_and(out);
    out += u"roz_to_date = :max_date";
  }
  out += order_by;
  return 0;
}

// The where text with the feature-table join condition; a trailing
// ORDER BY of the where text stays last.
Text S_join_where(const Text &where, const Text &condition) {
  if (where.empty()) return u" where " + condition;
  Text before = where;
  Text order_by = S_split_order_by(before);
  if (order_by.empty()) return before + u" and " + condition;
  return before + u" and " + condition + u" " + order_by;
}

// Table qualifiers of a host clause rewritten to the aliases under which
// a versioned query shows its tables: first "OWNER.TABLE.", then a bare
// "TABLE." (unless two versioned tables share that name).
int S_parse_user_clause(const S_Build &b, Text &clause) {
  struct Names {
    Text full, shorter, alias;
  };
  std::vector<Names> names;
  for (int32_t i = 0; b.sel && i < b.sel->table_count; i++) {
    const DB_StateSelectTable *e = S_entry(b, i);
    if (!e || !e->table_name) continue;
    SE_WCHAR owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
    S_parse_table(b, e->table_name, owner, table);
    names.push_back({db_query_ascii_upper(Text(owner) + u"." + Text(table) + u"."),
                     db_query_ascii_upper(Text(table) + u"."),
                     Text(e->alias_text ? e->alias_text : u"") + u"."});
  }
  for (size_t i = 0; i < names.size(); i++)
    for (size_t j = i + 1; j < names.size(); j++)
      if (!names[i].shorter.empty() && names[i].shorter == names[j].shorter) {
        names[i].shorter.clear();
        names[j].shorter.clear();
      }
  for (const Names &n : names) db_replace_qualifier(&clause, n.full, n.alias, false);
  for (const Names &n : names)
    if (!n.shorter.empty()) db_replace_qualifier(&clause, n.shorter, n.alias, true);
  return 0;
}

// An ORDER BY on the area or length of an ST_GEOMETRY shape of a versioned
// table: read through the shape column the state-select clause lists
// under its alias, or a marked clause's st_area$ or st_len$. The clause
// keeps everything around the ORDER BY key it rewrites; the key is read as
// SQL tokens, never inside a literal or a quoted name.
void S_parse_versioned_orderby(const S_Build &b, Text &by) {
  int32_t versioned = 0;
  const DB_StateSelectTable *first = nullptr;
  for (int32_t i = 0; b.sel && i < b.sel->table_count; i++)
    if (S_entry(b, i)) {
      versioned++;
      if (!first) first = S_entry(b, i);
    }
  if (versioned != 1) return;
  const Text column = db_sql_identifier(b.s->layer->spatial_column);
  const Text alias = first->alias_text ? first->alias_text : u"";
  for (const char16_t *word : {u"AREA", u"LEN"}) {
    Text attribute =
        b.s->query.st_marker_form ? db_stgeom_marked_attribute(word) : column + u"." + Text(word);
    int replaced = 0;
    Text rewritten = by;
    if (db_replace_qualifier(&rewritten, u"ORDER BY " + column + u"." + word,
                             u"ORDER BY " + alias + u"." + attribute, false, &replaced) &&
        replaced > 0) {
      by = rewritten;
      return;
    }
  }
}

}  // namespace dbstatement

using dbstatement::S_Build;
using dbstatement::S_has_selection;
using dbstatement::S_parse_user_clause;
using dbstatement::S_split_order_by;
using dbstatement::Text;

std::u16string db_query_split_order_by(std::u16string &where) { return S_split_order_by(where); }

extern "C" int db_parse_user_clause(DB_ConnectionRecord *conn, SE_WCHAR **clause,
                                    DB_StateSelect *select, const SE_WCHAR *user) try {
  if (!conn || !clause || !*clause) return SE_INVALID_POINTER;
  S_Build b{};
  b.conn = conn;
  SES_wsnprintf(b.user, DB_OWNER_NAME_UNITS * 2 + 2, "%U", user ? user : u"");
  b.sel = S_has_selection(select) ? select : nullptr;
  Text text(*clause);
  int rc = S_parse_user_clause(b, text);
  if (rc != 0) return rc;
  SE_WCHAR *out = SES_wstrdup(text.c_str());
  if (!out) return SE_OUT_OF_MEMORY;
  free(*clause);
  *clause = out;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

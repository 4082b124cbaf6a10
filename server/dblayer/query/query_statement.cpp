// The SELECT of a stream query, assembled from the stream's copy of the
// host's description: the select list (hint, items, SE_ROW_ID, reserved
// names), the FROM clause (plain tables or ANSI joins), the WHERE clause
// (markers rewritten, a trailing ORDER BY kept last) and the by clause.
//
// Invariants:
//   1. Items are appended with their separator and the last separator is
//      blanked at the end, so every item is written the same way.
//   2. Host texts reach the statement as the host wrote them; only the
//      names this module writes itself are taken from the layer record.
// Preparing, binding and fetching are in query_params.cpp and later modules.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_query.h"
#include "db_state_records.h"
#include "qel_string.h"

namespace {

using Text = std::u16string;

bool S_empty(const SE_WCHAR *t) { return !t || db_is_string_empty(t); }

bool S_storage(const DB_StreamRecord *s, int32_t bits) { return s->layer && (s->layer->eflags & bits); }

constexpr int32_t kFeatureTableStorage = DB_STORAGE_QELBINARY | DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB;
constexpr int32_t DB_LAYER_ANNOTATION = 0x200000;

// Blanks the last separator of a list written as "item, " / "item,".
void S_blank_last_separator(Text &t) {
  size_t comma = t.find_last_of(u',');
  if (comma != Text::npos && t.find_first_not_of(u' ', comma + 1) == Text::npos) t[comma] = u' ';
}

// The table text of a construct entry without its alias, and the alias.
void S_split_alias(const SE_WCHAR *entry, Text *table, Text *alias) {
  Text t(entry);
  size_t blank = t.find(u' ');
  *table = t.substr(0, blank);
  *alias = blank == Text::npos ? Text() : t.substr(t.find_first_not_of(u' ', blank) == Text::npos
                                                       ? t.size()
                                                       : t.find_first_not_of(u' ', blank));
}

bool S_starts_reserved(const SE_WCHAR *column) {
  static const char16_t *const kReserved[] = {u"FID", u"AREA", u"LEN", u"ENTITY", u"POINTS",
                                              u"NUMOFPTS", u"SP_FID", u"GX", u"GY", nullptr};
  size_t n = SES_wstrlen(column);
  for (int i = 0; kReserved[i]; i++)
    if (n <= SES_wstrlen(kReserved[i]) && SES_wstrncasecmp(column, kReserved[i], n) == 0) return true;
  return false;
}

struct S_Parsed {
  SE_WCHAR database[DB_OWNER_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  SE_WCHAR column[DB_COLUMN_NAME_UNITS];
};

// An unqualified column of a one-table query: names that clash with the
// feature-table and index columns are qualified by the table.
void S_compare_column_to_qel_names(const DB_StreamRecord *s, const SE_WCHAR *text, Text &out) {
  Text table, alias;
  S_split_alias(s->query.tables[0], &table, &alias);
  const Text &qualifier = alias.empty() ? table : alias;
  if (Text(text) == u"*") out += u" " + qualifier + u".*, ";
  else if (S_starts_reserved(text)) out += u" " + qualifier + u"." + Text(text) + u", ";
  else out += u" " + Text(text) + u", ";
}

bool S_is_rowid_name(const SE_WCHAR *column) { return SES_wstrcasecmp(column, u"SE_ROW_ID") == 0; }

// SE_ROW_ID on a layer whose feature table keeps the row id in the spatial
// column; other storages and tables outside the layer are refused.
int S_rowid_item(DB_StreamRecord *s, const S_Parsed &p, bool qualified, Text &out) {
  const SE_LayerRecord *layer = s->layer;
  if (!layer || !(layer->eflags & kFeatureTableStorage)) return SE_INVALID_QUERY_QUALIFIER;
  if (qualified && (SES_wstrcasecmp(p.table, layer->table_name) != 0 ||
                    SES_wstrcasecmp(p.owner, layer->owner) != 0))
    return SE_INVALID_QUERY_QUALIFIER;
  out += u" " + Text(layer->owner) + u"." + Text(layer->table_name) + u"." + Text(layer->spatial_column) +
         u" SE_ROW_ID, ";
  return 0;
}

// Flags of one select-list text (spatial column selected, shape-only).
void S_note_spatial(DB_StreamRecord *s, const SE_WCHAR *text, const S_Parsed &p, int32_t ntexts) {
  if (!s->layer || !s->layer->spatial_column[0]) return;
  bool names_column = SES_wstrcasecmp(p.column, s->layer->spatial_column) == 0;
  bool all = SES_wstrcmp(text, u"*") == 0;
  if (!names_column && !all) return;
  s->query.spatial_selected = 1;
  if (names_column)
    s->query.shape_only = ntexts == 1 && s->query.num_tables == 1 && S_empty(s->query.where) ? 1 : 0;
}

int S_select_item(DB_StreamRecord *s, SE_WCHAR *text, int32_t ntexts, const SE_WCHAR *user, Text &out) {
  S_Parsed p{};
  int rc = db_parse_column_name(s->connection, text, user, p.database, p.owner, p.table, p.column);
  if (rc != 0) return rc;
  bool qualified = p.table[0] != 0;
  if (S_is_rowid_name(p.column)) {
    if ((rc = S_rowid_item(s, p, qualified, out)) != 0) return rc;
  } else if (s->query.num_tables == 1 && !qualified) {
    S_compare_column_to_qel_names(s, text, out);
  } else {
    out += u" " + Text(text) + u", ";
  }
  S_note_spatial(s, text, p, ntexts);
  return 0;
}

// The feature table's columns that come with each attribute row of plan 2,
// each qualified by the spatial column (the feature table's alias).
Text S_feature_join_columns(const SE_LayerRecord *layer) {
  Text q(layer->spatial_column);
  Text cols = u" " + q + u".fid," + q + u".numofpts," + q + u".entity," + q + u".points," + q + u".rowid";
  if (layer->eflags & DB_LAYER_ANNOTATION) cols += u"," + q + u".anno_text";
  return cols + u" ";
}

// Whether an ANSI or where-clause join brings the feature table: plan 2 on
// a layer whose shapes are rows of its feature table.
bool S_joins_feature_table(const DB_StreamRecord *s) {
  return s->query.plan == DB_PLAN_FEATURES && S_storage(s, kFeatureTableStorage);
}

int S_make_select_list(DB_StreamRecord *s, const SE_WCHAR *user, Text &out) {
  SE_QueryInfo *qi = s->query_info;
  out = u"SELECT ";
  if (!S_empty(qi->hint)) out += Text(qi->hint) + u" ";
  s->query.spatial_selected = 0;
  s->query.shape_only = 0;
  if (qi->raw_columns) {
    for (int32_t i = 0; i < qi->num_columns; i++) out += u" " + Text(qi->columns[i]) + u",";
    if (qi->num_columns == 0) out.pop_back();
    S_blank_last_separator(out);
    bool two = qi->num_columns >= 2 && S_storage(s, kFeatureTableStorage);
    s->query.plan = two ? DB_PLAN_FEATURES : DB_PLAN_ATTRIBUTES_BY_FID;
    return 0;
  }
  for (int32_t i = 0; i < qi->num_columns; i++) {
    int rc = S_select_item(s, qi->columns[i], qi->num_columns, user, out);
    if (rc != 0) return rc;
  }
  db_set_query_plan(s);
  // Plan 2 on a feature table: its columns follow the last item's separator.
  if (S_joins_feature_table(s)) out += u" " + S_feature_join_columns(s->layer);
  else S_blank_last_separator(out);
  return 0;
}

// A table of the query that names the layer's feature table itself (or its
// alias, the spatial column): it is written once, under that alias, and
// not at all under plan 2, where the feature join writes it.
bool S_feature_table_item(DB_StreamRecord *s, const SE_WCHAR *owner, const SE_WCHAR *name, Text &out) {
  if (!S_storage(s, kFeatureTableStorage)) return false;
  SE_WCHAR feature_table[DB_QUALIFIED_NAME_UNITS];
  db_get_feature_table_name(s->layer, feature_table, 1);
  Text qualified = Text(owner) + u"." + Text(name);
  if (SES_wstrcasecmp(qualified.c_str(), feature_table) != 0 &&
      SES_wstrcasecmp(name, s->layer->spatial_column) != 0)
    return false;
  if (s->query.plan != DB_PLAN_FEATURES) {
    out += u" " + Text(feature_table) + u" " + Text(s->layer->spatial_column) + u",";
    s->query.feature_in_from = 1;
  }
  return true;
}

// FROM item of one table of the construct or of a join side.
void S_from_table(DB_StreamRecord *s, const SE_WCHAR *entry, const SE_WCHAR *user, bool right_side, Text &out) {
  Text table, alias;
  S_split_alias(entry, &table, &alias);
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(s->connection, table.c_str(), user, database, owner, name);
  if (S_feature_table_item(s, owner, name, out)) return;
  if (right_side) out += u"  ";
  out += u" " + (owner[0] ? Text(owner) + u"." + Text(name) : table);
  if (!alias.empty()) out += u" " + alias;
  out += u",";
}

void S_blank_trailing_comma(Text &t) {
  if (!t.empty() && t.back() == u',') t.back() = u' ';
}

void S_from_item(DB_StreamRecord *s, const SE_QueryTableItem *item, const SE_WCHAR *user, bool right, Text &out) {
  if (item->kind == SE_QUERY_ITEM_LITERAL) {
    out += u" " + Text(item->text ? item->text : u"") + u" ";
    return;
  }
  Text entry(item->text ? item->text : u"");
  if (item->alias[0]) entry += u" " + Text(item->alias);
  S_from_table(s, entry.c_str(), user, right, out);
}

void S_append_join_type(const SE_JoinExpression &j, Text &out) {
  static const char16_t *const kWords[] = {nullptr, u" INNER ", u" LEFT OUTER ", u" RIGHT OUTER ",
                                           u" FULL OUTER "};
  if (j.join_type >= SE_JOIN_INNER && j.join_type <= SE_JOIN_FULL_OUTER)
    out += Text(kWords[j.join_type]) + Text(j.join_prefix) + u" JOIN ";
  else if (j.join_type == SE_JOIN_CROSS)
    out += u" CROSS JOIN ";
}

void S_from_ansi(DB_StreamRecord *s, const SE_WCHAR *user, Text &out) {
  const SE_QueryInfo *qi = s->query_info;
  for (int32_t i = 0; i < qi->num_joins; i++) {
    const SE_JoinExpression &j = qi->joins[i];
    if (j.join_left) {
      if (i > 0) out += u",";
      S_from_item(s, j.join_left, user, false, out);
      if (j.join_type != SE_JOIN_NONE) S_blank_trailing_comma(out);
    }
    S_append_join_type(j, out);
    if (j.join_right) S_from_item(s, j.join_right, user, true, out);
    if (j.join_type >= SE_JOIN_INNER && j.join_type <= SE_JOIN_FULL_OUTER && !S_empty(j.join_condition)) {
      S_blank_trailing_comma(out);
      out += u" " + Text(j.join_condition) + u" ";
    }
  }
  S_blank_trailing_comma(out);
}

int S_make_from_clause(DB_StreamRecord *s, const SE_WCHAR *user, Text &out) {
  out = u"FROM ";
  if (s->query_info->num_joins > 0 && s->query_info->joins) {
    S_from_ansi(s, user, out);
    return 0;
  }
  for (int32_t i = 0; i < s->query.num_tables; i++) S_from_table(s, s->query.tables[i], user, false, out);
  S_blank_trailing_comma(out);
  return 0;
}

// Position of the last " ORDER BY " (any case) of a where text, when it
// may be split off: nothing after the keyword is a quote or a parenthesis,
// except one final ")" that closes the "(" the where text opens with.
size_t S_find_order_by(const Text &where, bool *moves_paren) {
  static const Text kOrderBy = u" ORDER BY ";
  *moves_paren = false;
  if (where.size() < kOrderBy.size()) return Text::npos;
  size_t i = where.size() - kOrderBy.size() + 1;
  while (i-- > 0 && SES_wstrncasecmp(where.c_str() + i, kOrderBy.c_str(), kOrderBy.size()) != 0) {
  }
  if (i == Text::npos) return Text::npos;
  size_t tail = i + kOrderBy.size();
  size_t special = where.find_first_of(u"'()", tail);
  if (special == Text::npos) return i;
  size_t last = where.find_last_not_of(u" \t\n");
  bool closes_head = where[special] == u')' && special == last && where[0] == u'(' &&
                     where.find_first_of(u"'()", special + 1) == Text::npos;
  *moves_paren = closes_head;
  return closes_head ? i : Text::npos;
}

// The ORDER BY split off a where text; the where text keeps the rest.
Text S_split_order_by(Text &where) {
  bool moves_paren = false;
  size_t cut = S_find_order_by(where, &moves_paren);
  if (cut == Text::npos) return Text();
  Text order_by = where.substr(cut + 1);
  where.erase(cut);
  if (moves_paren) {
    where += u")";
    order_by.erase(order_by.rfind(u')'), 1);
  }
  return order_by;
}

int S_make_where_clause(DB_StreamRecord *s, Text &out) {
  out.clear();
  const SE_WCHAR *w = s->query.where;
  if (!w) return 0;
  while (*w == u' ' || *w == u'\t') w++;
  if (SES_wstrncasecmp(w, u"where ", 6) == 0) w += 6;
  if (S_empty(w)) return 0;
  Text where(w);
  Text order_by = S_split_order_by(where);
  const char16_t *keyword = u" WHERE (";
  if (db_bind_parameter_check(where.c_str()) > 0) {
    SE_WCHAR *rewritten = nullptr;
    int rc = db_stream_check_input_binds(s, where.c_str(), &rewritten);
    if (rc != 0) return rc;
    if (rewritten) where = rewritten;
    free(rewritten);
    keyword = u" where (";
  }
  out = keyword + where + u")";
  if (!order_by.empty()) out += u" " + order_by;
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

// Joins the feature table to the layer's business table: the outer-join
// marker in the where text, or a LEFT OUTER JOIN after ANSI joins.
void S_add_join_to_feature_table(DB_StreamRecord *s, Text &from, Text &where) {
  const SE_LayerRecord *layer = s->layer;
  SE_WCHAR feature_table[DB_QUALIFIED_NAME_UNITS];
  db_get_feature_table_name(layer, feature_table, 1);
  Text alias(layer->spatial_column);
  Text business = Text(layer->owner) + u"." + Text(layer->table_name) + u"." + alias;
  if (s->query_info->num_joins > 0) {
    from += u" \n LEFT OUTER JOIN " + Text(feature_table) + u" " + alias + u" ON " + alias + u".FID = " +
            business + u" ";
  } else {
    if (!s->query.feature_in_from) from += u", " + Text(feature_table) + u" " + alias;
    s->query.feature_in_from = 1;
    where = S_join_where(where, alias + u".FID(+) = " + business);
  }
  s->query.feature_joined = 1;
}

bool S_versioned(const DB_StreamRecord *s) {
  const DB_StateSelect *sel = s->state_select;
  return sel && sel->filter_type != 0 && sel->tables;
}

}  // namespace

extern "C" int db_stream_make_statement(DB_StreamRecord *stream, SE_WCHAR **sql) try {
  if (!stream || !sql) return SE_INVALID_POINTER;
  *sql = nullptr;
  if (!stream->query_info) return SE_NULL_QUERY_INFO;
  // Versioned tables take their FROM items from the version selection's
  // state-select clause; that path is not written yet.
  if (S_versioned(stream)) return SE_NOT_SUPPORTED;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2] = {0};
  int rc = DB_instance_get_real_user(stream->connection, user);
  if (rc != 0) return rc;
  Text select, from, where;
  stream->query.feature_joined = 0;
  stream->query.feature_in_from = 0;
  rc = S_make_select_list(stream, user, select);
  if (rc == 0) rc = S_make_from_clause(stream, user, from);
  if (rc == 0) rc = S_make_where_clause(stream, where);
  if (rc != 0) return rc;
  if (select.back() != u' ') select += u" ";
  if (S_joins_feature_table(stream)) S_add_join_to_feature_table(stream, from, where);
  Text statement = select + from + where;
  if (!S_empty(stream->query_info->by_clause)) statement += u" " + Text(stream->query_info->by_clause);
  if (!(*sql = SES_wstrdup(statement.c_str()))) return SE_OUT_OF_MEMORY;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

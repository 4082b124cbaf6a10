// Pieces of query text for an ST_GEOMETRY column: the rewrite of a WHERE
// clause so that references to the shape's area and length are qualified
// (Oracle reads an attribute only through a table name or alias; a
// versioned query reads them through the shape column its state-select
// clause lists under the alias), the attribute list appended to a select
// list, the test whether a WHERE clause names the shape column at all
// (a stream whose clause does must fetch whole objects), and the columns a
// spatial search appends to read its candidates' shape objects. Text
// only: nothing here runs a statement. The statement builder is the query
// streams'.
//
// Invariants:
//   1. A clause with nothing to replace is left exactly as it was; a
//      rewrite changes the references alone.
//   2. A reference is the tokens <column> . AREA (or LEN) as the shared SQL
//      tokenizer reads them, in any case, not behind a "." (a qualified
//      one stays): literals, quoted names and comments are never touched.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_state_records.h"
#include "geometry_internal.h"
#include "qel_query.h"
#include "qel_status.h"
#include "st_internal.h"

namespace {

using Text = std::u16string;

const char *const kPlainNames[] = {"points", "numpts", "entity", "minx", "miny", "maxx", "maxy"};
const char *const kVersionedNames[] = {"st_points", "st_numpts", "st_entity", "st_minx", "st_miny",
                                       "st_maxx",   "st_maxy",   "st_minz",   "st_maxz", "st_minm",
                                       "st_maxm",   "st_area$",  "st_len$",   "st_rowid"};

// Upper-case copy, unit by unit through the single-byte case mapping.
Text S_upper(const Text &s) {
  Text u = s;
  for (char16_t &c : u)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return u;
}

Text S_text(const SE_WCHAR *w) { return w ? Text(w) : Text(); }

bool S_has_selection(const DB_StateSelect *sel) {
  return sel && sel->filter_type != 0 && sel->tables && sel->table_count > 0;
}

}  // namespace

std::u16string db_stgeom_marked_attribute(const std::u16string &attribute) {
  Text lower = attribute;
  for (char16_t &c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return u"st_" + lower + (lower == u"area" || lower == u"len" ? u"$" : u"");
}

bool db_stgeom_rewrite_where_clause(const SE_WCHAR *clause, const SE_WCHAR *qualifier,
                                    const SE_WCHAR *column, std::u16string *out, bool marked) {
  if (!clause || !clause[0] || !column) return false;
  const Text c = db_sql_identifier(column), q = S_text(qualifier);
  Text text = clause;
  int total = 0;
  for (const char16_t *attr : {u"AREA", u"LEN"}) {
    const Text replacement =
        q + u"." + (marked ? db_stgeom_marked_attribute(attr) : c + u"." + Text(attr)) + u" ";
    int replaced = 0;
    if (!db_replace_qualifier(&text, c + u"." + attr, replacement, true, &replaced)) return false;
    total += replaced;
  }
  if (total > 0) *out = text;
  return total > 0;
}

void db_stgeom_add_shape_attributes(std::u16string *list, const SE_WCHAR *qualifier,
                                    const SE_WCHAR *column, int32_t mode, int32_t versioned,
                                    int32_t no_rowid) {
  *list += mode == 1 ? u" 1," : u",";
  if (versioned) {
    for (size_t i = 0; i < sizeof kVersionedNames / sizeof *kVersionedNames; i++)
      *list += (i ? u"," : u"") + db_wformat("%s", kVersionedNames[i]);
    return;
  }
  for (size_t i = 0; i < sizeof kPlainNames / sizeof *kPlainNames; i++)
    *list += (i ? u"," : u"") + db_wformat(" %U.%U.%s", qualifier, column, kPlainNames[i]);
  if (!no_rowid) *list += db_wformat(", %U.rowid", qualifier);
}

int db_stgeom_search_add_feature(DB_StreamRecord *s, std::u16string *sql, int32_t comma,
                                 const SE_WCHAR *qualifier, const SE_WCHAR *spatial_column,
                                 DB_StgeomSearchColumns *out) try {
  if (!s || !s->layer || !sql || !spatial_column || !out) return SE_INVALID_POINTER;
  *out = DB_StgeomSearchColumns{};
  const SE_LayerRecord *l = s->layer;
  SE_Registration reg{};
  int rc = db_registration_get_by_name(s->connection, db_table_sql(l->owner, l->table_name).c_str(),
                                       &reg);
  if (rc != 0) return rc;
  const Text q = S_text(qualifier), t = S_text(l->table_name), c = S_text(spatial_column),
             r = S_text(reg.rowid_column);
  const bool listed = s->query.spatial_selected != 0, joined = s->query.versioned != 0,
             rowid_recorded = s->query.rowid_column_index >= 0;
  // The items in order: the name of each and which column it is.
  std::vector<std::pair<Text, int32_t DB_StgeomSearchColumns::*>> items;
  using C = DB_StgeomSearchColumns;
  if (!listed) {
    const Text &owner = joined ? q : t;
    if (!joined && !rowid_recorded) items.push_back({t + u"." + r, &C::rowid});
    items.push_back({owner + u"." + c, &C::object});
    items.push_back({owner + u"." + c + u".POINTS", &C::points});
    if (joined && !rowid_recorded) items.push_back({q + u"." + r, &C::rowid});
  } else if (s->query.plan == DB_PLAN_SEARCH) {
    items.push_back({q + u"." + c, &C::object});
    items.push_back({q + u"." + r, &C::rowid});
  } else if (!joined && !rowid_recorded) {
    items.push_back({q + u"." + r, &C::rowid});
  }
  // The host's item is the object otherwise; nothing reads its points apart.
  out->object_defined = true;
  if (items.empty()) return SE_SUCCESS;
  Text text = comma ? u"," : u"";
  for (size_t i = 0; i < items.size(); i++) {
    text += (i ? u"," : u"") + items[i].first;
    out->*items[i].second = int32_t(i);
  }
  // A versioned search's columns without its own row id end bare.
  if (!(joined && !listed && rowid_recorded)) text += u" ";
  *sql += text;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_OUT_OF_MEMORY);
}

extern "C" {

int db_stgeom_parse_where_clause(DB_StreamRecord *s) try {
  if (!s || !s->layer) return SE_INVALID_POINTER;
  SE_WCHAR *where = s->query.where;
  if (!where || !where[0]) return SE_SUCCESS;
  const DB_StateSelect *sel = s->state_select;
  Text qualifier = S_text(s->layer->table_name);
  if (S_has_selection(sel)) {
    for (int32_t i = 0; i < sel->table_count; i++) {
      const DB_StateSelectTable &e = sel->tables[i];
      if (e.table_name && db_equal_table_names(s->connection, e.table_name, s->layer->owner,
                                               s->layer->table_name)) {
        if (e.alias_text && e.alias_text[0]) qualifier = S_text(e.alias_text);
        break;
      }
    }
  }
  Text out;
  if (!db_stgeom_rewrite_where_clause(where, qualifier.c_str(), s->layer->spatial_column, &out,
                                      s->query.st_marker_form))
    return SE_SUCCESS;
  auto *copy = static_cast<SE_WCHAR *>(calloc(out.size() + 1, sizeof(SE_WCHAR)));
  if (!copy) return SE_OUT_OF_MEMORY;
  memcpy(copy, out.c_str(), (out.size() + 1) * sizeof(SE_WCHAR));
  SE_SQL_CONSTRUCTW *construct = s->query_info ? s->query_info->sql_construct : nullptr;
  if (construct && construct->where == where) {
    free(construct->where);
    construct->where = copy;
  }
  s->query.where = copy;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_predicate_shape_reference(DB_StreamRecord *s, int32_t *whole) try {
  if (!s || !whole) return SE_INVALID_POINTER;
  *whole = 0;
  const DB_StateSelect *sel = s->state_select;
  const Text clause = S_upper(S_text(s->query.where));
  if (clause.empty() || !sel || sel->filter_type == 0) return SE_SUCCESS;
  for (int32_t i = 0; i < sel->table_count && !*whole; i++) {
    const DB_StateSelectTable &e = sel->tables[i];
    if (!e.table_name) continue;
    SE_LayerRecord *layer = nullptr;
    if (DB_layer_get_info_by_table_name(s->connection, nullptr, e.table_name, nullptr, nullptr,
                                        &layer) != SE_SUCCESS ||
        !layer || !(layer->eflags & DB_STORAGE_ST_GEOMETRY))
      continue;
    Text column = S_upper(S_text(layer->spatial_column));
    if (clause.find(S_upper(S_text(layer->table_name)) + u"." + column) != Text::npos) {
      *whole = 1;
    } else if (sel->table_count == 1) {
      Text word = column + u" ";
      for (size_t at = clause.find(word); at != Text::npos && !*whole;
           at = clause.find(word, at + 1))
        if (at == 0 || clause[at - 1] == u' ' || clause[at - 1] == u'.') *whole = 1;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

// The SELECT of a stream query, assembled from the stream's copy of the
// host's description in the order its parts depend on each other: the
// select list (which decides the shape positions and the plan), the FROM
// clause, the WHERE clause, then the shape-kind condition, the feature
// table's join and the by clause. Here: that assembly and the names the
// statement modules share (a construct entry's table and alias, a table's
// versioned entry and its alias, list separators). The parts are made by
// one module each:
//   - statement_select_items.cpp: each host select-list item;
//   - statement_select_list.cpp: the select list and the columns it adds
//     behind the host's items (row id, shape positions, annotation/CAD,
//     row-lock and auto-log ids, the log file's hint);
//   - statement_from.cpp: the FROM clause (plain tables, ANSI joins);
//   - statement_version_items.cpp: a versioned table's FROM item (its
//     state-select clause with the stream's lineage, log file and keys);
//   - statement_where.cpp: the WHERE clause and the host clause's
//     qualifiers; statement_restrictions.cpp: the log-file, keyset,
//     row-lock and current-row restrictions; statement_shape_kinds.cpp:
//     the entity mask's condition; statement_feature_join.cpp: the feature
//     table's columns, FROM item and join condition.
//
// Invariants:
//   1. Items are appended with their separator and the last separator is
//      blanked at the end, so every item is written the same way.
//   2. Host texts reach the statement as the host wrote them, apart from
//      the table qualifiers of a versioned query, which name the alias of
//      the table's state-select clause instead (read as SQL tokens: text
//      inside literals, quoted names and comments stays as written).
//   3. A version selection's texts are the caller's: a lineage text put in
//      for one FROM item is taken out again before the next.
//   4. An ORDER BY split off the host's where text closes the WHERE clause,
//      behind every condition the statement adds to it.
// Preparing and binding are in query_prepare.cpp and query_params.cpp.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_xml.h"
#include "qel_string.h"
#include "query_internal.h"
#include "search_internal.h"
#include "statement_internal.h"

namespace dbstatement {

bool S_empty(const SE_WCHAR *t) { return !t || db_is_string_empty(t); }

bool S_storage(const DB_StreamRecord *s, int32_t bits) {
  return s->layer && (s->layer->eflags & bits);
}

bool S_same(const SE_WCHAR *a, const SE_WCHAR *b) { return SES_wstrcasecmp(a, b) == 0; }

// Opens the WHERE text, or continues it, for one more condition.
void S_and(Text &out) { out += out.empty() ? u" WHERE " : u" AND "; }

// Blanks the last separator of a list written as "item, " / "item,".
void S_blank_last_separator(Text &t) {
  size_t comma = t.find_last_of(u',');
  if (comma != Text::npos && t.find_first_not_of(u' ', comma + 1) == Text::npos) t[comma] = u' ';
}

void S_blank_trailing_comma(Text &t) {
  if (!t.empty() && t.back() == u',') t.back() = u' ';
}

// The table text of a construct entry without its alias, and the alias.
void S_split_alias(const SE_WCHAR *entry, Text *table, Text *alias) {
  *table = db_table_entry_name(entry, alias);
}

bool S_starts_name(const SE_WCHAR *column, const char16_t *const *names) {
  size_t n = SES_wstrlen(column);
  if (n == 0) return false;
  for (int i = 0; names[i]; i++)
    if (n <= SES_wstrlen(names[i]) && SES_wstrncasecmp(column, names[i], n) == 0) return true;
  return false;
}

// The version-selection entry at table index i, when it is a versioned one.
const DB_StateSelectTable *S_entry(const S_Build &b, int32_t i) {
  if (!b.sel || i < 0 || i >= b.sel->table_count) return nullptr;
  const DB_StateSelectTable *e = &b.sel->tables[i];
  return e->registration_id != 0 ? e : nullptr;
}

// The standard filters write the stream's XPath filters into the clause
// of a versioned table; the others leave them to the statement.
bool S_clause_has_xpath(const S_Build &b) {
  return b.sel && (b.sel->filter_type == DB_FILTER_STANDARD ||
                   b.sel->filter_type == DB_FILTER_STANDARD_SL_JOIN);
}

// The XML pieces of a versioned table written around its version view:
// the fetched documents alone when the view's branches hold the row limits.
int32_t S_xml_parts_outside(const S_Build &b) {
  return S_clause_has_xpath(b) ? DB_XML_FETCHED_DOCS : DB_XML_ALL_PARTS;
}

void S_parse_table(const S_Build &b, const SE_WCHAR *text, SE_WCHAR *owner, SE_WCHAR *table) {
  SE_WCHAR database[DB_OWNER_NAME_UNITS];
  db_parse_table_name(b.conn, text, b.user, database, owner, table);
}

bool S_is_layer_table(const S_Build &b, const SE_WCHAR *owner, const SE_WCHAR *table) {
  const SE_LayerRecord *l = b.s->layer;
  return l && S_same(owner, l->owner) && S_same(table, l->table_name);
}

// The alias text of the versioned entry whose table is owner.table, or empty.
Text S_entry_alias(const S_Build &b, const SE_WCHAR *owner, const SE_WCHAR *table) {
  for (int32_t i = 0; b.sel && i < b.sel->table_count; i++) {
    const DB_StateSelectTable *e = S_entry(b, i);
    if (!e || !e->table_name) continue;
    SE_WCHAR eo[DB_OWNER_NAME_UNITS], et[DB_TABLE_NAME_UNITS];
    S_parse_table(b, e->table_name, eo, et);
    if (S_same(eo, owner) && S_same(et, table)) return Text(e->alias_text ? e->alias_text : u"");
  }
  return Text();
}

bool S_has_selection(const DB_StateSelect *sel) {
  return sel && sel->filter_type != 0 && sel->tables && sel->table_count > 0;
}

namespace {

// The stream's storage kind, its table's registration and, for a
// versioned query, the alias of the layer's table; the registration
// look-up's failure for a spatial-type layer.
int S_start(S_Build &b, DB_StreamRecord *stream) {
  b.s = stream;
  b.conn = stream->connection;
  int rc = DB_instance_get_real_user(b.conn, b.user);
  if (rc != 0) return rc;
  b.sel = S_has_selection(stream->state_select) ? stream->state_select : nullptr;
  b.versioned = false;
  for (int32_t i = 0; b.sel && i < stream->query.num_tables; i++)
    if (S_entry(b, i)) b.versioned = true;
  stream->query.versioned = b.versioned ? 1 : 0;
  const SE_LayerRecord *layer = stream->layer;
  b.storage = layer ? (layer->eflags &
                       (DB_FEATURE_TABLE_STORAGE | kTypeStorage | DB_STORAGE_SDO_TOPO_GEOMETRY))
                    : 0;
  b.have_reg = false;
  Text name = layer                    ? Text(layer->owner) + u"." + Text(layer->table_name)
              : stream->table_owner[0] ? Text(stream->table_owner) + u"." + Text(stream->table_name)
                                       : Text();
  if (!name.empty()) {
    int found = db_registration_get_by_name(b.conn, name.c_str(), &b.reg);
    b.have_reg = found == 0;
    // A spatial-type layer's row ids (feature ids, row locks) are its
    // registration's row-id column: a look-up the host answers with a
    // failure ends the build, where the statement could not read them (a
    // connection without the host's look-up has no registrations).
    if (found != 0 && b.conn->host_block.host_registration_cb &&
        (b.storage & (kTypeStorage | DB_STORAGE_SDO_TOPO_GEOMETRY)))
      return found;
  }
  if (b.versioned && layer) b.alias = S_entry_alias(b, layer->owner, layer->table_name);
  return 0;
}

struct S_Parts {
  Text select, from, where, by;
  Text alias;  // a versioned query: the alias its clause gives the layer's table
};

int S_make_parts(DB_StreamRecord *stream, bool join_feature_table, S_Parts *parts,
                 bool search = false) {
  if (!stream->query_info) return SE_NULL_QUERY_INFO;
  S_Build b{};
  int rc = S_start(b, stream);
  if (rc != 0) return rc;
  b.search = search;
  Text &select = parts->select, &from = parts->from, &where = parts->where;
  stream->query.feature_joined = 0;
  stream->query.feature_in_from = 0;
  rc = S_make_select_list(b, select);
  if (rc == 0) rc = S_make_from_clause(b, from);
  if (rc == 0) rc = S_make_where_clause(b, where);
  if (rc == 0) rc = db_xml_query_check_joined(stream);
  if (rc != 0) return rc;
  parts->alias = b.alias;
  if (select.back() != u' ') select += u" ";
  if (join_feature_table && !S_storage(stream, DB_FEATURE_TABLE_STORAGE)) return SE_ATTR_NOEXIST;
  Text entity;
  if ((rc = S_entity_condition(b, &entity)) != 0) return rc;
  if (!entity.empty()) where = S_join_where(where, u"(" + entity + u")");
  if (join_feature_table || S_joins_feature_table(stream))
    S_add_join_to_feature_table(b, from, where);
  if (!S_empty(stream->query_info->by_clause)) {
    Text by(stream->query_info->by_clause);
    if (b.versioned && (rc = S_parse_user_clause(b, by)) != 0) return rc;
    if (b.versioned && b.storage == DB_STORAGE_ST_GEOMETRY) S_parse_versioned_orderby(b, by);
    parts->by = by;
  }
  return 0;
}

int S_make_statement(DB_StreamRecord *stream, bool join_feature_table, SE_WCHAR **sql) {
  if (!stream || !sql) return SE_INVALID_POINTER;
  *sql = nullptr;
  S_Parts parts;
  int rc = S_make_parts(stream, join_feature_table, &parts);
  if (rc != 0) return rc;
  Text statement = parts.select + parts.from + parts.where;
  if (!parts.by.empty()) statement += u" " + parts.by;
  if (!(*sql = SES_wstrdup(statement.c_str()))) return SE_OUT_OF_MEMORY;
  return 0;
}

}  // namespace

}  // namespace dbstatement

using dbstatement::S_make_parts;
using dbstatement::S_make_statement;
using dbstatement::S_Parts;

extern "C" int db_stream_make_statement(DB_StreamRecord *stream, SE_WCHAR **sql) try {
  return S_make_statement(stream, false, sql);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stream_make_statement_parts(DB_StreamRecord *stream, SE_WCHAR **select,
                                              SE_WCHAR **from, SE_WCHAR **where, SE_WCHAR **by,
                                              SE_WCHAR **alias) try {
  if (!stream || !select || !from || !where || !by) return SE_INVALID_POINTER;
  *select = *from = *where = *by = nullptr;
  if (alias) *alias = nullptr;
  S_Parts parts;
  int rc = S_make_parts(stream, false, &parts, true);
  if (rc != 0) return rc;
  if (alias && !parts.alias.empty() && !(*alias = SES_wstrdup(parts.alias.c_str())))
    return SE_OUT_OF_MEMORY;
  *select = SES_wstrdup(parts.select.c_str());
  *from = SES_wstrdup(parts.from.c_str());
  *where = SES_wstrdup(parts.where.c_str());
  *by = SES_wstrdup(parts.by.c_str());
  if (*select && *from && *where && *by) return 0;
  for (SE_WCHAR **p : {select, from, where, by}) {
    free(*p);
    *p = nullptr;
  }
  return SE_OUT_OF_MEMORY;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stream_make_select_list(DB_StreamRecord *stream, SE_WCHAR **select) try {
  if (!stream || !select) return SE_INVALID_POINTER;
  *select = nullptr;
  if (!stream->query_info) return SE_NULL_QUERY_INFO;
  dbstatement::S_Build b{};
  int rc = dbstatement::S_start(b, stream);
  b.documents_by_id = true;  // no document table is joined by the caller's statement
  dbstatement::Text list;
  if (rc == 0) rc = dbstatement::S_make_select_list(b, list);
  if (rc != 0) return rc;
  if (!(*select = SES_wstrdup(list.c_str()))) return SE_OUT_OF_MEMORY;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_make_restrictions(DB_StreamRecord *stream, std::u16string *from_items,
                                std::u16string *conditions) try {
  if (!stream || !from_items || !conditions) return SE_INVALID_POINTER;
  from_items->clear();
  conditions->clear();
  dbstatement::S_Build b{};
  int rc = dbstatement::S_start(b, stream);
  if (rc != 0) return rc;
  stream->query.lf_data_id = 0;
  // The writers open a clause of their own on empty text: a blank one
  // makes each condition follow with " AND ".
  dbstatement::Text from, where = u" ";
  const SE_LogFile *log = dbstatement::S_log_file(b);
  if (log) dbstatement::S_log_file_item(b, log, from);
  if ((rc = dbstatement::S_keyset_item(b, from)) != 0) return rc;
  if (log) dbstatement::S_log_file_condition(b, log, where);
  dbstatement::S_ownership_filter(b, where);
  if ((rc = dbstatement::S_keyset_condition(b, where)) != 0) return rc;
  *from_items = from;
  *conditions = where.substr(1);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stream_make_joined_statement(DB_StreamRecord *stream, SE_WCHAR **sql) try {
  return S_make_statement(stream, true, sql);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

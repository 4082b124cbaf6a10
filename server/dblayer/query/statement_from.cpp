// The FROM clause of a stream's statement: the log file's ids (LF_) and
// the keyset (KS) first when they restrict the query, then the host's
// tables, each under the name the other parts use (a versioned table by
// its state-select clause, a topology table as "tg", an ST_GEOMETRY table
// by its own name) with the XML document tables of its XPath filters, or
// the host's ANSI joins with their conditions, each expression followed by
// the joins of its tables' XML document tables.
// Not here: a versioned table's clause (statement_version_items.cpp), the
// feature table (statement_feature_join.cpp).
#include <string>

#include "db_access.h"
#include "db_xml.h"
#include "qel_query.h"
#include "qel_status.h"
#include "query_internal.h"
#include "statement_internal.h"

namespace dbstatement {

// How the statement names the rows of a plain construct table: its alias
// (the layer's own for topology and ST_GEOMETRY tables) or its qualified
// name; *alias the alias alone.
Text S_table_qualifier(const S_Build &b, const Text &table, const SE_WCHAR *owner,
                       const SE_WCHAR *name, Text *alias) {
  if (S_is_layer_table(b, owner, name) && b.storage == DB_STORAGE_SDO_TOPO_GEOMETRY)
    *alias = u"tg";
  else if (S_is_layer_table(b, owner, name) && b.storage == DB_STORAGE_ST_GEOMETRY)
    *alias = name;
  if (!alias->empty()) return *alias;
  return owner[0] ? Text(owner) + u"." + Text(name) : table;
}

namespace {

bool S_ansi_joins(const S_Build &b) {
  return b.s->query_info->num_joins > 0 && b.s->query_info->joins;
}

// Under ANSI joins the XML pieces of a table item are joins of their own
// (inner joins of the XPath filters, outer joins of the documents), which
// follow the join expression that names the table: there its qualifier is
// known and the join chain stays whole.
int S_xml_join_items(S_Build &b, const SE_WCHAR *owner, const SE_WCHAR *name, const Text &qualifier,
                     int32_t parts) {
  return db_xml_query_join_items(b.s, owner, name, qualifier, parts, &b.xml_joins);
}

// FROM item of one table of the construct or of a join side.
int S_from_table(S_Build &b, const SE_WCHAR *entry, int32_t index, bool right_side, Text &out) {
  DB_StreamRecord *s = b.s;
  Text table, alias;
  S_split_alias(entry, &table, &alias);
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  S_parse_table(b, table.c_str(), owner, name);
  if (S_feature_table_item(s, owner, name, out)) return 0;
  if (right_side) out += u"  ";
  const DB_StateSelectTable *e = S_entry(b, index);
  const int32_t parts = e ? S_xml_parts_outside(b) : DB_XML_ALL_PARTS;
  if (e) {
    int rc = S_versioned_item(b, table, owner, name, index, out);
    if (rc != 0) return rc;
    return S_ansi_joins(b)
               ? S_xml_join_items(b, owner, name, Text(e->alias_text ? e->alias_text : u""), parts)
               : db_xml_query_from_items(s, owner, name, parts, &out);
  }
  Text qualified = owner[0] ? Text(owner) + u"." + Text(name) : table;
  const Text qualifier = S_table_qualifier(b, table, owner, name, &alias);
  out += u" " + qualified;
  if (!alias.empty()) out += u" " + alias;
  out += u",";
  return S_ansi_joins(b) ? S_xml_join_items(b, owner, name, qualifier, parts)
                         : db_xml_query_from_items(s, owner, name, parts, &out);
}

int S_from_item(S_Build &b, const SE_QueryTableItem *item, int32_t *index, bool right, Text &out) {
  if (item->kind == SE_QUERY_ITEM_LITERAL) {
    out += u" " + Text(item->text ? item->text : u"") + u" ";
    return 0;
  }
  Text entry(item->text ? item->text : u"");
  if (item->alias[0]) entry += u" " + Text(item->alias);
  return S_from_table(b, entry.c_str(), (*index)++, right, out);
}

void S_append_join_type(const SE_JoinExpression &j, Text &out) {
  static const char16_t *const kWords[] = {nullptr, u" INNER ", u" LEFT OUTER ", u" RIGHT OUTER ",
                                           u" FULL OUTER "};
  if (j.join_type >= SE_JOIN_INNER && j.join_type <= SE_JOIN_FULL_OUTER)
    out += Text(kWords[j.join_type]) + Text(j.join_prefix) + u" JOIN ";
  else if (j.join_type == SE_JOIN_CROSS)
    out += u" CROSS JOIN ";
}

int S_from_ansi(S_Build &b, Text &out) {
  const SE_QueryInfo *qi = b.s->query_info;
  int32_t index = 0;
  for (int32_t i = 0; i < qi->num_joins; i++) {
    const SE_JoinExpression &j = qi->joins[i];
    int rc = 0;
    if (j.join_left) {
      if (i > 0) out += u",";
      if ((rc = S_from_item(b, j.join_left, &index, false, out)) != 0) return rc;
      if (j.join_type != SE_JOIN_NONE) S_blank_trailing_comma(out);
    }
    S_append_join_type(j, out);
    if (j.join_right && (rc = S_from_item(b, j.join_right, &index, true, out)) != 0) return rc;
    if (j.join_type >= SE_JOIN_INNER && j.join_type <= SE_JOIN_FULL_OUTER &&
        !S_empty(j.join_condition)) {
      Text condition(j.join_condition);
      if (b.versioned && (rc = S_parse_user_clause(b, condition)) != 0) return rc;
      S_blank_trailing_comma(out);
      out += u" " + condition + u" ";
    }
    if (!b.xml_joins.empty()) {
      S_blank_trailing_comma(out);
      out += b.xml_joins + u" ";
      b.xml_joins.clear();
    }
  }
  S_blank_trailing_comma(out);
  return 0;
}

}  // namespace

int S_make_from_clause(S_Build &b, Text &out) {
  DB_StreamRecord *s = b.s;
  out = u"FROM ";
  s->query.feature_in_from = 0;
  s->query.lf_data_id = 0;
  if (const SE_LogFile *log = S_log_file(b)) S_log_file_item(b, log, out);
  if (int rc = S_keyset_item(b, out)) return rc;
  if (S_ansi_joins(b)) return S_from_ansi(b, out);
  for (int32_t i = 0; i < s->query.num_tables; i++) {
    int rc = S_from_table(b, s->query.tables[i], i, false, out);
    if (rc != 0) return rc;
  }
  S_blank_trailing_comma(out);
  return 0;
}

}  // namespace dbstatement

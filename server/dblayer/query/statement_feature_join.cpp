// The feature table of a layer whose shapes are its rows, as a stream's
// statement joins it to the business table (under the spatial column as
// its alias): the feature columns plan 2 selects, the feature table named
// in the host's construct, and the join itself (the outer-join marker in
// the where text, or a LEFT OUTER JOIN behind ANSI joins).
// Not here: when the plan joins it (db_set_query_plan, query_info.cpp).
#include <string>

#include "db_access.h"
#include "query_internal.h"
#include "statement_internal.h"

namespace dbstatement {

// The feature table's columns that come with each attribute row of plan 2,
// each qualified by the spatial column (the feature table's alias).
Text S_feature_join_columns(const SE_LayerRecord *layer) {
  Text q = db_layer_column_sql(layer);
  Text cols =
      u" " + q + u".fid," + q + u".numofpts," + q + u".entity," + q + u".points," + q + u".rowid";
  if (layer->eflags & DB_LAYER_ANNOTATION) cols += u"," + q + u".anno_text";
  return cols + u" ";
}

// Whether the feature table is joined: plan 2 on a layer whose shapes are
// rows of its feature table.
bool S_joins_feature_table(const DB_StreamRecord *s) {
  return s->query.plan == DB_PLAN_FEATURES && S_storage(s, DB_FEATURE_TABLE_STORAGE);
}

// A table of the query that names the layer's feature table itself (or its
// alias, the spatial column): it is written once, under that alias, and
// not at all under plan 2, where the feature join writes it.
bool S_feature_table_item(DB_StreamRecord *s, const SE_WCHAR *owner, const SE_WCHAR *name,
                          Text &out) {
  if (!S_storage(s, DB_FEATURE_TABLE_STORAGE)) return false;
  SE_WCHAR feature_table[DB_QUALIFIED_NAME_UNITS];
  db_get_feature_table_name(s->layer, feature_table, 1);
  Text qualified = Text(owner) + u"." + Text(name);
  if (!S_same(qualified.c_str(), feature_table) && !S_same(name, s->layer->spatial_column))
    return false;
  if (s->query.plan != DB_PLAN_FEATURES) {
    out += u" " + Text(feature_table) + u" " + db_layer_column_sql(s->layer) + u",";
    s->query.feature_in_from = 1;
  }
  return true;
}

// Joins the feature table to the layer's business table: the outer-join
// marker in the where text, or a LEFT OUTER JOIN after ANSI joins; an
// inner join (no marker) when the stream asks for it and the connection
// does not keep the joins outer. The business table is named by its
// versioned alias when it has one.
void S_add_join_to_feature_table(S_Build &b, Text &from, Text &where) {
  DB_StreamRecord *s = b.s;
  const SE_LayerRecord *layer = s->layer;
  SE_WCHAR feature_table[DB_QUALIFIED_NAME_UNITS];
  db_get_feature_table_name(layer, feature_table, 1);
  Text alias = db_layer_column_sql(layer);
  Text business =
      (b.versioned && !b.alias.empty() ? b.alias : db_table_sql(layer->owner, layer->table_name)) +
      u"." + alias;
  bool inner = s->query.inner_join && !b.conn->outer_join;
  if (s->query_info->num_joins > 0 && !inner) {
    from += u" \n LEFT OUTER JOIN " + Text(feature_table) + u" " + alias + u" ON " + alias +
            u".FID = " + business + u" ";
  } else {
    if (!s->query.feature_in_from) from += u", " + Text(feature_table) + u" " + alias;
    s->query.feature_in_from = 1;
    where = S_join_where(where, alias + (inner ? u".FID  = " : u".FID(+) = ") + business);
  }
  s->query.feature_joined = 1;
}

}  // namespace dbstatement

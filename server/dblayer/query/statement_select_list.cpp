// The select list of a stream's statement: the host's hint and the log
// file's, the host's items (statement_select_items.cpp) and, behind them,
// what the fetch needs besides: the registered row-id column of a spatial
// type, the shape the spatial filters judge, an SDO layer's annotation and
// CAD columns, an ST_GEOMETRY layer's row id and shape positions (its
// points, or a marked versioned query's st_ columns), the row-lock and
// auto-log ids, the BLOB split's keys, the XML documents and plan 2's
// feature-table columns. Also the stream's plan and its flags of the
// added positions.
// Not here: the items themselves (statement_select_items.cpp).
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_registry.h"
#include "db_xml.h"
#include "qel_feature.h"
#include "qel_string.h"
#include "query_internal.h"
#include "statement_internal.h"

namespace dbstatement {

namespace {

const char16_t *const kFeatureColumns[] = {
    u"FID",   u"NUMOFPTS",    u"ENTITY",      u"EMINX", u"EMINY", u"EMAXX",  u"EMAXY", u"EMINZ",
    u"EMAXZ", u"MIN_MEASURE", u"MAX_MEASURE", u"AREA",  u"LEN",   u"POINTS", nullptr};

// The registered row-id column an SDO_GEOMETRY or SDO_TOPO_GEOMETRY
// layer's rows need when the host did not select it: their feature ids,
// auto-log and row-lock ids come from it. It is written into *column for
// the caller to append behind the auto-log column, where the attribute
// layout keeps the builders' id column (feature_id_column_added), and the
// host never sees it.
void S_add_spatialtype_columns(S_Build &b, const SE_LayerRecord *layer, bool aliased,
                               const Text &alias, Text *column) {
  DB_StreamRecord *s = b.s;
  const SE_LayerRecord *l = layer ? layer : s->layer;
  s->query.shape_only = 0;
  if (s->query.rowid_column_index != -1 || !b.have_reg || !b.reg.rowid_column[0]) return;
  Text rowid = db_sql_identifier(b.reg.rowid_column);
  if (aliased)
    *column = alias + u"." + rowid;
  else if ((b.reg.object_flags & DB_REG_IS_VIEW) &&
           !(l->eflags & (DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY)))
    *column = db_sql_identifier(l->table_name) + u".SE_SDO_ROWID";
  else if (l->eflags & DB_STORAGE_SDO_TOPO_GEOMETRY)
    *column = u"tg." + rowid;
  else
    *column = db_table_sql(l->owner, l->table_name) + u"." + rowid;
  s->feature_id_column_added = 1;
}

// Whether the table owner.table has the column (described through the
// host's column list or the database).
bool S_table_has_column(const S_Build &b, const SE_LayerRecord *l, const char16_t *column) {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  Text name = Text(l->owner) + u"." + Text(l->table_name);
  if (DB_table_describe(b.conn, name.c_str(), nullptr, &count, &defs) != 0) return false;
  bool found = false;
  for (int16_t i = 0; i < count && !found; i++) found = S_same(defs[i].name, column);
  free(defs);
  return found;
}

// The reserved columns of an SDO_GEOMETRY layer that keeps annotation or
// CAD data: a shape handed out is whole only with them (its annotation and
// CAD parts, or with layer_mask 0x80 the whole kept shape), so those the
// host did not select follow the shape positions: SE_ANNO_CAD_DATA, then
// an annotation layer's SE_ANNO_TEXT when its table has one. Their count
// is anno_cad_columns_added; the describe hides them and places their
// positions.
void S_add_anno_cad_columns(S_Build &b, bool shape, Text &out) {
  DB_StreamRecord *s = b.s;
  const SE_LayerRecord *l = s->layer;
  s->anno_cad_columns_added = 0;
  if (b.storage != DB_STORAGE_SDO_GEOMETRY || !shape || s->query.all_columns ||
      (l->eflags & 0x20) || !(l->eflags & (SES_EFLAG_ANNO | SES_EFLAG_CAD)))
    return;
  Text alias = b.versioned ? b.alias : Text();
  bool cad = false, text = false;
  const SE_QueryInfo *qi = s->query_info;
  for (int32_t i = 0; i < qi->num_columns; i++) {
    cad = cad || S_are_column_names_equal(b.conn, qi->columns[i], l->owner, l->table_name,
                                          alias.c_str(), u"SE_ANNO_CAD_DATA");
    text = text || S_are_column_names_equal(b.conn, qi->columns[i], l->owner, l->table_name,
                                            alias.c_str(), u"SE_ANNO_TEXT");
  }
  Text qualifier = !alias.empty() ? alias : Text(l->owner) + u"." + Text(l->table_name);
  if (!cad) {
    out += u" " + qualifier + u".SE_ANNO_CAD_DATA, ";
    s->anno_cad_columns_added++;
  }
  if (!text && (l->eflags & SES_EFLAG_ANNO) && S_table_has_column(b, l, u"SE_ANNO_TEXT")) {
    out += u" " + qualifier + u".SE_ANNO_TEXT, ";
    s->anno_cad_columns_added++;
  }
}

}  // namespace

// The ST_GEOMETRY layer's shape object as the select list names it. The
// state-select clause of a versioned query lists the shape column of each
// branch under its own name, so the object is read through the alias.
Text S_st_shape_column(const S_Build &b) {
  const SE_LayerRecord *l = b.s->layer;
  Text table = b.versioned && !b.alias.empty() ? b.alias : Text(l->table_name);
  return table + u"." + Text(l->spatial_column);
}

namespace {

// The SDO_GEOMETRY or SDO_TOPO_GEOMETRY layer's shape as the select list
// names it: a topology's through the alias "tg" as a geometry.
Text S_sdo_shape_column(const S_Build &b) {
  const SE_LayerRecord *l = b.s->layer;
  if (b.storage == DB_STORAGE_SDO_TOPO_GEOMETRY)
    return u"tg." + Text(l->spatial_column) + u".get_geometry()";
  Text table =
      b.versioned && !b.alias.empty() ? b.alias : Text(l->owner) + u"." + Text(l->table_name);
  return table + u"." + Text(l->spatial_column);
}

// The row-id and shape columns an ST_GEOMETRY layer adds after the host's
// items and the `before` columns appended behind them (a row lock's id):
// the row id (unless the host selected it) and the shape's points; for the
// spatial filters of a select list without the shape (filter_shape) the
// shape object itself.
void S_add_st_geom_columns(S_Build &b, bool filter_shape, int32_t before, Text &out) {
  DB_StreamRecord *s = b.s;
  const SE_LayerRecord *l = s->layer;
  const SE_QueryInfo *qi = s->query_info;
  Text table = b.versioned && !b.alias.empty() ? b.alias : Text(l->table_name);
  int32_t count = qi->num_columns;
  int32_t spatial_position = 0;
  s->query.rowid_column_index = -1;
  for (int32_t i = 0; i < count; i++) {
    S_Parsed p{};
    if (db_parse_column_name(b.conn, qi->columns[i], b.user, p.database, p.owner, p.table,
                             p.column) != 0)
      continue;
    if (S_same(p.column, l->spatial_column))
      spatial_position = i + 1;
    else if (s->query.rowid_column_index < 0 && b.have_reg && b.reg.rowid_column[0] &&
             S_same(p.column, b.reg.rowid_column))
      s->query.rowid_column_index = i;
  }
  count += before;
  s->two_shape_positions_added = 0;
  // An asterisk without a describe-cache entry brings the table's row-id
  // column at a position only the describe knows (which finds it there):
  // none is appended, and no position is counted from the host's texts.
  const bool star = s->query.all_columns && !s->describe_entry;
  if (!star && s->query.rowid_column_index < 0 && b.have_reg && b.reg.rowid_column[0]) {
    out += u" " + table + u"." + db_sql_identifier(b.reg.rowid_column) + u", ";
    s->query.rowid_column_index = count++;
    s->two_shape_positions_added = 1;
  }
  if (filter_shape) {
    out += u" " + S_st_shape_column(b) + u", ";
    s->one_shape_position_added = 1;
    return;
  }
  s->st_shape_selected = 1;  // the shape comes as its points alone
  s->st_shape_position = spatial_position;
  s->one_shape_position_added = 0;
  if (spatial_position > 0 && s->query.st_marker_form) {
    // The shape's st_ columns of the clause, from the points on.
    Text attributes;
    db_stgeom_add_shape_attributes(&attributes, nullptr, l->spatial_column, 0, 1, 0);
    out += u" " + attributes.substr(1) + u", ";
    s->st_shape_define = count + 1;
    s->one_shape_position_added = 1;
    s->st_attributes_selected = 1;
  } else if (spatial_position > 0) {
    out += u" " + table + u"." + Text(l->spatial_column) + u".points, ";
    s->st_shape_define = count + 1;
    s->one_shape_position_added = 1;
  }
  if (s->query.filter_count == 0) s->query.plan = DB_PLAN_FEATURES;
}

// The select-list text naming a feature-table column through a qualifier
// (the spatial column as the feature table's alias).
void S_check_aliased_feature_columns(S_Build &b) {
  DB_StreamRecord *s = b.s;
  s->query.aliased_feature_column = -1;
  for (int32_t i = 0; i < s->query_info->num_columns; i++) {
    S_Parsed p{};
    if (db_parse_column_name(b.conn, s->query_info->columns[i], b.user, p.database, p.owner,
                             p.table, p.column) != 0 ||
        !p.table[0])
      continue;
    if (S_same(p.table, s->layer->spatial_column) && S_starts_name(p.column, kFeatureColumns))
      s->query.aliased_feature_column = i;
  }
}

// A stream that locks (or unlocks) the rows it fetches needs their row
// ids: the row-id column is added unless the host selected it. Whether it
// was added: the columns appended behind it count it.
bool S_add_row_lock_column(S_Build &b, Text &out) {
  const DB_StreamRecord *s = b.s;
  const DB_RowLockRecord &r = s->row_lock;
  const SE_WCHAR *column = r.registration.rowid_column;
  if (!r.lock_table[0] || !(r.mode & (DB_ROWLOCK_LOCK_FETCHED | DB_ROWLOCK_UNLOCK_FETCHED)) ||
      !column[0])
    return false;
  for (int32_t i = 0; i < s->query_info->num_columns; i++) {
    S_Parsed p{};
    if (db_parse_column_name(b.conn, s->query_info->columns[i], b.user, p.database, p.owner,
                             p.table, p.column) != 0)
      continue;
    bool locked_table = !p.table[0] || (S_same(p.owner, r.registration.owner) &&
                                        S_same(p.table, r.registration.table_name));
    if (locked_table && S_same(p.column, column)) return false;
  }
  if (s->query.num_tables == 1 && s->layer)
    out += u" " + (b.versioned && !b.alias.empty() ? b.alias : Text(s->layer->table_name)) + u"." +
           db_sql_identifier(column) + u", ";
  else
    out += u" " + db_sql_identifier(column) + u", ";
  return true;
}

// An auto-logging stream whose select list lacks the id its log records:
// the column follows the host's items (the log registration's row-id
// column, or a column log's column), qualified by the log's table.
void S_add_autolog_column(S_Build &b, Text &out) {
  const DB_StreamRecord *s = b.s;
  if (!s->autolog_column_added) return;
  const SE_LogFile &log = s->insert.autolog_log;
  const SE_WCHAR *column = db_autolog_id_column(s);
  Text table = b.versioned && !b.alias.empty() ? b.alias : Text(log.table_name);
  out += u" " + table + u"." + Text(column) + u", ";
}

// The optimizer hint of a log file restricting the query: its ids (LF_)
// lead the join through the indexes of its data table, and for a layer
// log the layer's table is read through its spatial index. The pieces stand
// inside one hint comment, where the optimizer reads them.
void S_log_file_hint(const S_Build &b, Text &out) {
  const SE_LogFile *log = S_log_file(b);
  if (!log) return;
  SE_WCHAR data_hint[8 * DB_LOG_NAME_UNITS];  // two INDEX items of table, owner and index names
  db_make_logfile_data_index_hint(b.conn, log, data_hint);
  const SE_LayerRecord *layer = b.s->layer;
  out += u"/*+ LEADING(LF_) " + Text(data_hint);
  if ((log->flags & SE_LOG_LAYER_LOG) && layer) {
    std::string id = std::to_string(layer->layer_id);
    out += u" INDEX(" + Text(layer->owner) + u"." + Text(layer->table_name) + u" " +
           Text(layer->owner) + u".A" + Text(id.begin(), id.end()) + u"_IX1)";
  }
  out += u" */ ";
}

// How the host's items stand to the layer's shape column: -1 when an item
// is an asterisk (which would take the version clause's marker columns
// too), else 1 when an item names the shape, 0 when none does.
int S_items_shape(const S_Build &b) {
  const SE_QueryInfo *qi = b.s->query_info;
  const SE_LayerRecord *l = b.s->layer;
  int shape = 0;
  for (int32_t i = 0; i < qi->num_columns; i++) {
    Text item(qi->columns[i]);
    if (!item.empty() && item.back() == u'*') return -1;
    if (!shape && db_equal_column_names(b.conn, qi->columns[i], b.user, nullptr, l->owner,
                                        l->table_name, l->spatial_column))
      shape = 1;
  }
  return shape;
}

// Whether the stream's where text mentions the layer's spatial column in
// any form (the shape, its area or length): the text was qualified for the
// clause the stream's own statement reads.
bool S_where_mentions_shape(const S_Build &b) {
  const SE_WCHAR *w = b.s->query.where;
  if (S_empty(w)) return false;
  return db_query_ascii_upper(Text(w)).find(
             db_query_ascii_upper(Text(b.s->layer->spatial_column))) != Text::npos;
}

// A versioned query of one ST_GEOMETRY layer's table through a standard
// state selection reads its shapes from their attributes: the clause
// writes the branch marker and the shape's st_ columns in place of the
// shape, and the fetch reads the points inline. Whole objects are read
// when the WHERE clause names the shape, for an entity restriction, an
// auto-log or BLOB split select list, and for raw column lists; a plain
// query also for spatial filters and a cached described select.
// A spatial search (whose filters the search tests on the points it reads
// itself) takes the attributes when its window stands in the clause's
// branches and no host item names the shape (the host's shape item is
// the object the search reads the points through) and its where text does
// not mention the shape at all.
bool S_st_marker_form(const S_Build &b) {
  const DB_StreamRecord *s = b.s;
  const SE_QueryInfo *qi = s->query_info;
  const bool common = b.storage == DB_STORAGE_ST_GEOMETRY && b.versioned && !b.alias.empty() &&
                      S_clause_has_xpath(b) && s->query.num_tables == 1 && !qi->raw_columns &&
                      qi->entity_mask <= 0 && !s->query.where_names_shape &&
                      !s->autolog_column_added && !s->blob_split && s->layer &&
                      s->layer->spatial_column[0];
  if (!common) return false;
  if (b.search)
    return db_search_window_in_version(s) && !s->query.shape_appended && S_items_shape(b) == 0 &&
           !S_where_mentions_shape(b);
  return s->query.filter_count == 0 && !s->describe_entry && S_items_shape(b) == 1;
}

}  // namespace

int S_make_select_list(S_Build &b, Text &out) {
  DB_StreamRecord *s = b.s;
  SE_QueryInfo *qi = s->query_info;
  out = u"SELECT ";
  if (!S_empty(qi->hint)) out += Text(qi->hint) + u" ";
  S_log_file_hint(b, out);
  s->query.spatial_selected = 0;
  s->query.shape_only = 0;
  s->query.all_columns = 0;
  s->query.sdo_column_selected = 0;
  s->query.topo_column_selected = 0;
  s->anno_cad_columns_added = 0;
  // Whether the WHERE clause names an ST_GEOMETRY shape column (such a
  // query reads whole shape objects).
  s->query.where_names_shape = 0;
  s->query.st_marker_form = 0;
  if (b.storage == DB_STORAGE_ST_GEOMETRY && !S_empty(s->query.where)) {
    int rc = db_stgeom_predicate_shape_reference(s, &s->query.where_names_shape);
    if (rc != 0) return rc;
  }
  s->query.st_marker_form = S_st_marker_form(b) ? 1 : 0;
  if (qi->raw_columns) {
    for (int32_t i = 0; i < qi->num_columns; i++) out += u" " + Text(qi->columns[i]) + u",";
    for (const Text &key : db_blob_key_columns(s)) out += u" " + key + u",";
    db_xml_query_select_items(s, false, &out);  // the documents are read by id
    if (qi->num_columns == 0) out.pop_back();
    S_blank_last_separator(out);
    bool two = qi->num_columns >= 2 && S_storage(s, DB_FEATURE_TABLE_STORAGE);
    s->query.plan = two ? DB_PLAN_FEATURES : DB_PLAN_ATTRIBUTES_BY_FID;
    return 0;
  }
  bool sdo = b.storage == DB_STORAGE_SDO_GEOMETRY || b.storage == DB_STORAGE_SDO_TOPO_GEOMETRY;
  s->feature_id_column_added = 0;
  if (sdo) s->query.rowid_column_index = -1;
  for (int32_t i = 0; i < qi->num_columns; i++) {
    int rc = S_select_item(b, qi->columns[i], i, qi->num_columns, out);
    if (rc != 0) return rc;
  }
  Text spatialtype_rowid;
  bool appended = sdo && s->query.shape_appended;
  if (sdo && (s->query.sdo_column_selected || s->query.topo_column_selected || appended) &&
      !s->query.all_columns)
    S_add_spatialtype_columns(b, nullptr, b.versioned && !b.alias.empty(), b.alias,
                              &spatialtype_rowid);
  const int32_t lock_column = S_add_row_lock_column(b, out) ? 1 : 0;
  // The shape the spatial filters judge, when the host did not select it:
  // the attribute layout's appended shape position.
  if (sdo) s->one_shape_position_added = appended ? 1 : 0;
  if (appended) out += u" " + S_sdo_shape_column(b) + u", ";
  S_add_anno_cad_columns(b, appended || s->query.sdo_column_selected, out);
  if (s->layer && s->layer->spatial_column[0]) S_check_aliased_feature_columns(b);
  db_set_query_plan(s);
  // An ST_GEOMETRY layer's shape positions follow the host's items.
  if (b.storage == DB_STORAGE_ST_GEOMETRY && (s->query.spatial_selected || s->query.all_columns))
    S_add_st_geom_columns(b, false, lock_column, out);
  else if (b.storage == DB_STORAGE_ST_GEOMETRY && s->query.shape_appended)
    S_add_st_geom_columns(b, true, lock_column, out);
  // The ROWIDs by which the BLOB statements read their LONG RAW columns.
  for (const Text &key : db_blob_key_columns(s)) out += u" " + key + u", ";
  S_add_autolog_column(b, out);
  if (!spatialtype_rowid.empty()) out += u" " + spatialtype_rowid + u", ";
  // The own-storage XML documents come with the rows, from their document
  // tables outer-joined by the WHERE clause or, under ANSI joins, in the
  // join chain (a version view that holds the XPath filters in its
  // branches is joined through its alias); where no clause of the
  // statement joins them (split BLOB reads, a statement that takes the
  // select list alone) the fetch reads each document by its id.
  bool joinable = !s->blob_split && !b.documents_by_id;
  db_xml_query_select_items(s, joinable, &out);
  // Plan 2 on a feature table: its columns follow the last item's separator.
  if (S_joins_feature_table(s))
    out += u" " + S_feature_join_columns(s->layer);
  else
    S_blank_last_separator(out);
  return 0;
}

}  // namespace dbstatement

extern "C" int32_t db_st_shape_positions_added(const DB_StreamRecord *stream) {
  if (!stream || !stream->layer || !(stream->layer->eflags & DB_STORAGE_ST_GEOMETRY)) return 0;
  int32_t shape = !stream->one_shape_position_added ? 0
                  : stream->query.st_marker_form    ? DB_ST_ATTRIBUTES
                                                    : 1;
  return (stream->two_shape_positions_added ? 1 : 0) + shape;
}

// The SELECT of a stream query, assembled from the stream's copy of the
// host's description: the select list (hint, items per geometry storage,
// SE_ROW_ID, reserved names, the shape columns an ST_GEOMETRY layer needs,
// the pseudo columns and the row-id column of the SDO storages),
// the FROM clause (plain tables, versioned tables through their
// state-select clause, or ANSI joins), the WHERE clause (markers rewritten,
// a trailing ORDER BY kept last, log-file and keyset conditions) and the
// by clause. A log file's ids join the query as the FROM item LF_.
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
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_query.h"
#include "db_registry.h"
#include "db_state_records.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "qel_feature.h"
#include "qel_printf.h"
#include "qel_string.h"
#include "query_internal.h"
#include "search_internal.h"

namespace {

using Text = std::u16string;

bool S_empty(const SE_WCHAR *t) { return !t || db_is_string_empty(t); }

bool S_storage(const DB_StreamRecord *s, int32_t bits) {
  return s->layer && (s->layer->eflags & bits);
}

constexpr int32_t kTypeStorage = DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_ST_GEOMETRY;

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
  Text t(entry);
  size_t blank = t.find(u' ');
  *table = t.substr(0, blank);
  size_t start = blank == Text::npos ? Text::npos : t.find_first_not_of(u' ', blank);
  *alias = start == Text::npos ? Text() : t.substr(start);
}

bool S_starts_name(const SE_WCHAR *column, const char16_t *const *names) {
  size_t n = SES_wstrlen(column);
  if (n == 0) return false;
  for (int i = 0; names[i]; i++)
    if (n <= SES_wstrlen(names[i]) && SES_wstrncasecmp(column, names[i], n) == 0) return true;
  return false;
}

const char16_t *const kReserved[] = {u"FID",      u"AREA",   u"LEN", u"ENTITY", u"POINTS",
                                     u"NUMOFPTS", u"SP_FID", u"GX",  u"GY",     nullptr};
const char16_t *const kFeatureColumns[] = {
    u"FID",   u"NUMOFPTS",    u"ENTITY",      u"EMINX", u"EMINY", u"EMAXX",  u"EMAXY", u"EMINZ",
    u"EMAXZ", u"MIN_MEASURE", u"MAX_MEASURE", u"AREA",  u"LEN",   u"POINTS", nullptr};

struct S_Parsed {
  SE_WCHAR database[DB_OWNER_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  SE_WCHAR column[DB_COLUMN_NAME_UNITS];
  SE_WCHAR function[DB_COLUMN_NAME_UNITS];
};

// What one build of a statement reads besides the stream.
struct S_Build {
  DB_StreamRecord *s;
  DB_ConnectionRecord *conn;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2];
  DB_StateSelect *sel;  // the version selection when it has a type and tables
  bool versioned;       // some table of the query is read through its clause
  int32_t storage;      // the layer's storage bit; 0 without a layer
  SE_Registration reg;  // registration of the layer's (or the stream's) table
  bool have_reg;
  Text alias;   // versioned: alias of the entry of the layer's table
  bool search;  // the parts of the stream's spatial search
};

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

// A column of a versioned table named by the alias its state-select
// clause stands under.
Text S_version_alias_column(const S_Build &b, const S_Parsed &p) {
  const SE_LayerRecord *layer = b.s->layer;
  bool rowid = S_same(p.column, u"SE_ROW_ID");
  const DB_StateSelectTable *match = nullptr;
  for (int32_t i = 0; b.sel && i < b.sel->table_count && !match; i++) {
    const DB_StateSelectTable *e = S_entry(b, i);
    if (!e || !e->table_name) continue;
    SE_WCHAR eo[DB_OWNER_NAME_UNITS], et[DB_TABLE_NAME_UNITS];
    S_parse_table(b, e->table_name, eo, et);
    if (rowid || (S_same(eo, p.owner) && S_same(et, p.table)))
      match = e;
    else if (b.s->query.num_tables == 1 && p.table[0] && S_same(et, p.table))
      return Text(e->alias_text ? e->alias_text : u"") + u"." + Text(p.column);
  }
  if (match) {
    Text alias(match->alias_text ? match->alias_text : u"");
    if (!rowid) return alias + u"." + Text(p.column);
    if (!layer) return alias + u".";
    if (layer->eflags & kTypeStorage)
      return alias + u"." + Text(b.have_reg ? b.reg.rowid_column : u"");
    return alias + u"." + Text(layer->spatial_column);
  }
  return p.table[0] ? Text(p.table) + u"." + Text(p.column) : Text(p.column);
}

// An unqualified column of a one-table query: names that clash with the
// feature-table and index columns are qualified by the table (or its
// alias); the asterisk names the table's columns.
void S_compare_column_to_qel_names(const S_Build &b, const SE_WCHAR *text, Text &out) {
  Text table, alias;
  S_split_alias(b.s->query.tables[0], &table, &alias);
  if (b.versioned && alias.empty()) {
    const DB_StateSelectTable *e = S_entry(b, 0);
    if (e && e->alias_text) alias = e->alias_text;
  }
  const Text &qualifier = alias.empty() ? table : alias;
  if (Text(text) == u"*")
    out += u" " + qualifier + u".*, ";
  else if (S_starts_name(text, kReserved))
    out += u" " + qualifier + u"." + Text(text) + u", ";
  else
    out += u" " + Text(text) + u", ";
}

// A select-list item on an SDO_TOPO_GEOMETRY layer, whose table stands
// under the alias "tg".
void S_check_topo_column_name(const S_Build &b, const SE_WCHAR *text, Text &out) {
  if (S_same(text, b.s->layer->spatial_column))
    out += u" tg." + Text(text) + u".get_geometry(), ";
  else if (Text(text) == u"*")
    out += u" tg.*, ";
  else if (Text(text) == u"0")
    out += u" " + Text(text) + u", ";
  else
    out += u" tg." + Text(text) + u", ";
}

// The pseudo columns of an ST_GEOMETRY shape (AREA, LEN, ...), named bare
// or through the spatial column, become attributes of the shape (read
// through the alias in a versioned query, whose state-select clause lists
// the shape column, or of a marked one its st_ column); named through the
// layer's table they stay the table's columns of that name.
// Returns the expression, or empty when the text is no pseudo column.
Text S_stgeom_column_check(const S_Build &b, const SE_WCHAR *text) {
  static const char16_t *const kWords[] = {u"AREA", u"LEN",  u"NUMPTS", u"ENTITY", u"MINX",
                                           u"MAXX", u"MINY", u"MAXY",   u"MINZ",   u"MAXZ",
                                           u"MINM", u"MAXM", nullptr};
  const SE_LayerRecord *l = b.s->layer;
  Text t(text);
  size_t last = t.rfind(u'.');
  Text word = last == Text::npos ? t : t.substr(last + 1);
  Text head = last == Text::npos ? Text() : t.substr(0, last);
  Text qualifier = head.substr(head.rfind(u'.') == Text::npos ? 0 : head.rfind(u'.') + 1);
  Text owner = head.rfind(u'.') == Text::npos ? Text() : head.substr(0, head.rfind(u'.'));
  bool owner_ok = owner.empty() || S_same(owner.c_str(), l->owner);
  int k = 0;
  while (kWords[k] && !S_same(word.c_str(), kWords[k])) k++;
  if (!kWords[k] || !owner_ok) return Text();
  Text lower(kWords[k]);
  for (char16_t &c : lower) c = char16_t(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
  Text table = b.versioned && !b.alias.empty() ? b.alias : Text(l->table_name);
  bool shape = qualifier.empty() || S_same(qualifier.c_str(), l->spatial_column);
  if (shape && b.s->query.st_marker_form) return table + u"." + db_stgeom_marked_attribute(lower);
  if (shape) return table + u"." + Text(l->spatial_column) + u"." + lower;
  if (S_same(qualifier.c_str(), l->table_name)) return table + u"." + Text(kWords[k]);
  return Text();
}

// The layer of a table of the query (cached through the layers cache);
// null when the table has none.
int S_layer_of(const S_Build &b, const SE_WCHAR *table, SE_LayerRecord **out) {
  *out = nullptr;
  int rc = DB_layer_get_info_by_table_name(b.conn, b.s, table, nullptr, b.user, out);
  if (rc == SE_LAYER_NOEXIST || rc == SE_FAILURE) {
    *out = nullptr;
    return 0;
  }
  return rc;
}

// The row-id column of owner.table's registration; empty when it has none.
Text S_registered_rowid(const S_Build &b, const SE_WCHAR *owner, const SE_WCHAR *table) {
  if (b.have_reg && S_same(owner, b.reg.owner) && S_same(table, b.reg.table_name))
    return b.reg.rowid_column;
  SE_Registration reg{};
  Text name = Text(owner) + u"." + Text(table);
  if (db_registration_get_by_name(b.conn, name.c_str(), &reg) != 0) return Text();
  return reg.rowid_column;
}

// " <owner>.<table>.<column> SE_ROW_ID, ", or its versioned form.
void S_rowid_out(const S_Build &b, const Text &owner, const Text &table, const Text &column,
                 Text &out) {
  Text alias = b.versioned ? S_entry_alias(b, owner.c_str(), table.c_str()) : Text();
  // The table of an ST_GEOMETRY layer stands in FROM under its own name,
  // which hides the owner-qualified name.
  if (alias.empty() && b.storage == DB_STORAGE_ST_GEOMETRY &&
      S_is_layer_table(b, owner.c_str(), table.c_str()))
    alias = table;
  if (!alias.empty()) {
    out += u" " + alias + u"." + column + u" SE_ROW_ID, ";
    return;
  }
  out += u" " + owner + u"." + table + u"." + column + u" SE_ROW_ID, ";
}

// The column that holds the row id of a layer's table: the spatial column
// for the feature-table storages (it holds the feature id), the
// registration's row-id column for the spatial types.
int S_rowid_column(const S_Build &b, const SE_LayerRecord *layer, const SE_WCHAR *owner,
                   const SE_WCHAR *table, Text *column) {
  if (layer && !(layer->eflags & kTypeStorage))
    *column = layer->spatial_column;
  else
    *column = S_registered_rowid(b, owner, table);
  return column->empty() ? SE_INVALID_QUERY_QUALIFIER : 0;
}

// SE_ROW_ID, the host's name of the row-id column of the queried table.
int S_rowid_item(S_Build &b, const S_Parsed &p, bool qualified, Text &out) {
  const SE_LayerRecord *layer = b.s->layer;
  Text column;
  if (qualified && !(layer && S_is_layer_table(b, p.owner, p.table))) {
    bool in_query = false;
    for (int32_t i = 0; i < b.s->query.num_tables && !in_query; i++) {
      Text t, a;
      S_split_alias(b.s->query.tables[i], &t, &a);
      in_query = db_equal_table_names(b.conn, t.c_str(), p.owner, p.table) != 0;
    }
    if (!in_query) return SE_INVALID_QUERY_QUALIFIER;
    SE_LayerRecord *other = nullptr;
    Text name = Text(p.owner) + u"." + Text(p.table);
    int rc = S_layer_of(b, name.c_str(), &other);
    if (rc != 0) return rc;
    if ((rc = S_rowid_column(b, other, p.owner, p.table, &column)) != 0) return rc;
    S_rowid_out(b, p.owner, p.table, column, out);
    return 0;
  }
  if (layer) {
    // A feature-table layer named without qualifier: the query's tables
    // may hold one layer only.
    if (!qualified && !(layer->eflags & kTypeStorage)) {
      int layers = 0;
      for (int32_t i = 0; i < b.s->query.num_tables; i++) {
        Text t, a;
        S_split_alias(b.s->query.tables[i], &t, &a);
        SE_LayerRecord *found = nullptr;
        int rc =
            DB_layer_get_info_by_table_name(b.conn, b.s, t.c_str(), nullptr, layer->owner, &found);
        if (rc == 0 && found) layers++;
      }
      if (layers > 1) return SE_INVALID_QUERY_QUALIFIER;
    }
    int rc = S_rowid_column(b, layer, layer->owner, layer->table_name, &column);
    if (rc != 0) return rc;
    S_rowid_out(b, layer->owner, layer->table_name, column, out);
    return 0;
  }
  // No layer of the stream: the first table of the query that is a layer.
  for (int32_t i = 0; i < b.s->query.num_tables; i++) {
    Text t, a;
    S_split_alias(b.s->query.tables[i], &t, &a);
    SE_LayerRecord *found = nullptr;
    int rc = S_layer_of(b, t.c_str(), &found);
    if (rc != 0) return rc;
    if (!found) continue;
    if ((rc = S_rowid_column(b, found, found->owner, found->table_name, &column)) != 0) return rc;
    S_rowid_out(b, found->owner, found->table_name, column, out);
    return 0;
  }
  return SE_INVALID_QUERY_QUALIFIER;
}

// Flags of one select-list text: spatial column selected, shape-only, all
// columns.
void S_note_spatial(S_Build &b, const SE_WCHAR *text, const S_Parsed &p, int32_t ntexts) {
  DB_StreamRecord *s = b.s;
  if (!s->layer || !s->layer->spatial_column[0]) return;
  bool names_column = S_same(p.column, s->layer->spatial_column) &&
                      (!p.table[0] || S_is_layer_table(b, p.owner, p.table));
  bool all = SES_wstrcmp(text, u"*") == 0 ||
             (SES_wstrcmp(p.column, u"*") == 0 && S_is_layer_table(b, p.owner, p.table));
  if (!names_column && !all) return;
  s->query.spatial_selected = 1;
  if (b.storage == DB_STORAGE_SDO_GEOMETRY) s->query.sdo_column_selected = 1;
  if (b.storage == DB_STORAGE_SDO_TOPO_GEOMETRY) s->query.topo_column_selected = 1;
  if (all) {
    s->query.all_columns = 1;
    return;
  }
  s->query.shape_only = ntexts == 1 && s->query.num_tables == 1 && S_empty(s->query.where) &&
                                !b.versioned && !s->query.log_file_set
                            ? 1
                            : 0;
}

// Whether a select-list text names owner.table.column (table may also be
// named by its alias): a text that carries an owner, given or taken from
// owner, compares exactly after the split's upper-casing; a bare column,
// and an unqualified table part, without regard to case.
bool S_are_column_names_equal(DB_ConnectionRecord *conn, const SE_WCHAR *text,
                              const SE_WCHAR *owner, const SE_WCHAR *table, const SE_WCHAR *alias,
                              const SE_WCHAR *column) {
  S_Parsed p{};
  if (db_parse_column_name(conn, text, owner, p.database, p.owner, p.table, p.column) != 0)
    return false;
  bool aliased = alias && alias[0];
  if (p.owner[0])
    return SES_wstrcmp(p.column, column) == 0 && SES_wstrcmp(p.owner, owner) == 0 &&
           (SES_wstrcmp(p.table, table) == 0 || (aliased && SES_wstrcmp(p.table, alias) == 0));
  if (!S_same(p.column, column)) return false;
  if (!p.table[0]) return true;
  if (aliased) return SES_wstrcmp(p.table, table) == 0 || SES_wstrcmp(p.table, alias) == 0;
  return S_same(p.table, table);
}

// The pseudo columns of a spatial-type layer among the select-list texts:
// AREA and LEN (named bare or through the spatial column) have no column
// to read and are answered 1, for the caller to select them as 0; the
// annotation columns and the registered row-id column (SE_SDO_ROWID for a
// table whose registration reserves it) record their select position.
int S_check_spatialtype_columns(S_Build &b, const SE_WCHAR *text, int32_t position,
                                const SE_Registration *reg, const SE_LayerRecord *layer,
                                const SE_WCHAR *alias) {
  DB_StreamRecord *s = b.s;
  const SE_LayerRecord *l = layer ? layer : s->layer;
  const SE_WCHAR *shape_qualifier = layer ? layer->table_name : l->spatial_column;
  if (S_are_column_names_equal(b.conn, text, l->owner, shape_qualifier, alias, u"AREA") ||
      S_are_column_names_equal(b.conn, text, l->owner, shape_qualifier, alias, u"LEN"))
    return 1;
  const SE_WCHAR *rowid = reg && (reg->object_flags & DB_REG_IS_VIEW) ? u"SE_SDO_ROWID"
                          : reg && reg->rowid_column[0]               ? reg->rowid_column
                                                                      : nullptr;
  if (S_are_column_names_equal(b.conn, text, l->owner, l->table_name, alias, u"SE_ANNO_CAD_DATA"))
    s->anno_cad_shape_position = position;
  else if (S_are_column_names_equal(b.conn, text, l->owner, l->table_name, alias, u"SE_ANNO_TEXT"))
    s->anno_cad_text_position = position;
  else if (rowid && S_are_column_names_equal(b.conn, text, l->owner, l->table_name, alias, rowid))
    s->query.rowid_column_index = position;
  return 0;
}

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
  Text rowid(b.reg.rowid_column);
  if (aliased)
    *column = alias + u"." + rowid;
  else if ((b.reg.object_flags & DB_REG_IS_VIEW) &&
           !(l->eflags & (DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY)))
    *column = Text(l->table_name) + u".SE_SDO_ROWID";
  else if (l->eflags & DB_STORAGE_SDO_TOPO_GEOMETRY)
    *column = u"tg." + rowid;
  else
    *column = Text(l->owner) + u"." + Text(l->table_name) + u"." + rowid;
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

// The ST_GEOMETRY layer's shape object as the select list names it. The
// state-select clause of a versioned query lists the shape column of each
// branch under its own name, so the object is read through the alias.
Text S_st_shape_column(const S_Build &b) {
  const SE_LayerRecord *l = b.s->layer;
  Text table = b.versioned && !b.alias.empty() ? b.alias : Text(l->table_name);
  return table + u"." + Text(l->spatial_column);
}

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

const SE_LogFile *S_log_file(const S_Build &b);
const SE_KeysetRecord *S_keyset(const DB_StreamRecord *s);
bool S_keyset_in_selection(S_Build &b);
Text S_table_qualifier(const S_Build &b, const Text &table, const SE_WCHAR *owner,
                       const SE_WCHAR *name, Text *alias);

// Whether FROM begins with the log file's (LF_) or the keyset's (KS) item.
bool S_has_restriction_items(S_Build &b) {
  return S_log_file(b) || (S_keyset(b.s) && !S_keyset_in_selection(b));
}

// " <table>.*, " for each table of the construct, named as FROM names it
// (a versioned table by its clause's alias).
void S_each_table_asterisk(const S_Build &b, Text &out) {
  for (int32_t i = 0; i < b.s->query.num_tables; i++) {
    Text table, alias;
    S_split_alias(b.s->query.tables[i], &table, &alias);
    SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
    S_parse_table(b, table.c_str(), owner, name);
    const DB_StateSelectTable *e = S_entry(b, i);
    Text qualifier = e ? Text(e->alias_text ? e->alias_text : u"")
                       : S_table_qualifier(b, table, owner, name, &alias);
    out += u" " + qualifier + u".*, ";
  }
}

int S_select_item(S_Build &b, SE_WCHAR *text, int32_t position, int32_t ntexts, Text &out) {
  DB_StreamRecord *s = b.s;
  const SE_LayerRecord *layer = s->layer;
  S_Parsed p{};
  // AREA and LEN of an SDO_GEOMETRY or SDO_TOPO_GEOMETRY shape: 0.
  if ((b.storage == DB_STORAGE_SDO_GEOMETRY || b.storage == DB_STORAGE_SDO_TOPO_GEOMETRY) &&
      S_check_spatialtype_columns(b, text, position, b.have_reg ? &b.reg : nullptr, nullptr,
                                  b.versioned ? b.alias.c_str() : nullptr) == 1)
    SES_wstrcpy(text, u"0");
  // The spatial column of an ST_GEOMETRY layer: the shape object itself.
  if (b.storage == DB_STORAGE_ST_GEOMETRY &&
      db_equal_column_names(b.conn, text, b.user, nullptr, layer->owner, layer->table_name,
                            layer->spatial_column)) {
    // A marked versioned query reads the branch marker in its place.
    if (s->query.st_marker_form)
      out += u" " + b.alias + u".st_" + Text(layer->spatial_column) + u"$,";
    else
      out += u" " + S_st_shape_column(b) + u",";
    s->query.spatial_selected = 1;
    return 0;
  }
  Text item(text), alias_column;
  if (!b.versioned) {
    int rc = db_parse_column_name(b.conn, text, b.user, p.database, p.owner, p.table, p.column);
    if (rc != 0) return rc;
  } else {
    db_parse_column_with_aggregate(b.conn, text, b.user, nullptr, p.owner, p.table, p.column,
                                   p.function);
    alias_column = S_version_alias_column(b, p);
    if (p.function[0]) alias_column = Text(p.function) + u"(" + alias_column + u")";
  }
  bool qualified = p.table[0] != 0;
  if (b.storage == DB_STORAGE_ST_GEOMETRY) {
    Text expression = S_stgeom_column_check(b, text);
    if (!expression.empty()) {
      out += u" " + expression + u", ";
      return 0;
    }
  }
  if (s->blob_split && s->query.num_tables > 1 && Text(text) == u"*") {
    // Beside the split's key columns a bare asterisk cannot stand: it
    // becomes the columns of every table, each named by its table.
    std::vector<Text> names;
    int rc = db_expand_asterisk(b.conn, b.user, text, s->query.num_tables, s->query.tables, &names);
    if (rc != 0) return rc;
    for (const Text &n : names) out += u" " + n + u", ";
  } else if (s->query.num_tables > 1 && Text(text) == u"*" && S_has_restriction_items(b)) {
    // The log file's and keyset's items in FROM are no columns of the
    // host's: the asterisk names each table's own.
    S_each_table_asterisk(b, out);
  } else if (S_same(p.column, u"SE_ROW_ID")) {
    int rc = S_rowid_item(b, p, qualified, out);
    if (rc != 0) return rc;
  } else if (s->query.num_tables == 1 && !qualified && !p.function[0]) {
    if (b.storage == DB_STORAGE_SDO_TOPO_GEOMETRY)
      S_check_topo_column_name(b, text, out);
    else
      S_compare_column_to_qel_names(b, text, out);
  } else {
    out += u" " + (b.versioned && !alias_column.empty() ? alias_column : item) + u", ";
  }
  S_note_spatial(b, text, p, ntexts);
  return 0;
}

// The feature table's columns that come with each attribute row of plan 2,
// each qualified by the spatial column (the feature table's alias).
Text S_feature_join_columns(const SE_LayerRecord *layer) {
  Text q(layer->spatial_column);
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

// The row-id and shape columns an ST_GEOMETRY layer adds after the host's
// items: the row id (unless the host selected it) and the shape's points;
// for the spatial filters of a select list without the shape (filter_shape)
// the shape object itself.
void S_add_st_geom_columns(S_Build &b, bool filter_shape, Text &out) {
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
  s->two_shape_positions_added = 0;
  if (s->query.rowid_column_index < 0 && b.have_reg && b.reg.rowid_column[0]) {
    out += u" " + table + u"." + Text(b.reg.rowid_column) + u", ";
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
// ids: the row-id column is added unless the host selected it.
void S_add_row_lock_column(S_Build &b, Text &out) {
  const DB_StreamRecord *s = b.s;
  const DB_RowLockRecord &r = s->row_lock;
  const SE_WCHAR *column = r.registration.rowid_column;
  if (!r.lock_table[0] || !(r.mode & (DB_ROWLOCK_LOCK_FETCHED | DB_ROWLOCK_UNLOCK_FETCHED)) ||
      !column[0])
    return;
  for (int32_t i = 0; i < s->query_info->num_columns; i++) {
    S_Parsed p{};
    if (db_parse_column_name(b.conn, s->query_info->columns[i], b.user, p.database, p.owner,
                             p.table, p.column) != 0)
      continue;
    bool locked_table = !p.table[0] || (S_same(p.owner, r.registration.owner) &&
                                        S_same(p.table, r.registration.table_name));
    if (locked_table && S_same(p.column, column)) return;
  }
  if (s->query.num_tables == 1 && s->layer)
    out += u" " + (b.versioned && !b.alias.empty() ? b.alias : Text(s->layer->table_name)) + u"." +
           Text(column) + u", ";
  else
    out += u" " + Text(column) + u", ";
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
  S_add_row_lock_column(b, out);
  // The shape the spatial filters judge, when the host did not select it:
  // the attribute layout's appended shape position.
  if (sdo) s->one_shape_position_added = appended ? 1 : 0;
  if (appended) out += u" " + S_sdo_shape_column(b) + u", ";
  S_add_anno_cad_columns(b, appended || s->query.sdo_column_selected, out);
  if (s->layer && s->layer->spatial_column[0]) S_check_aliased_feature_columns(b);
  db_set_query_plan(s);
  // An ST_GEOMETRY layer's shape positions follow the host's items.
  if (b.storage == DB_STORAGE_ST_GEOMETRY && (s->query.spatial_selected || s->query.all_columns))
    S_add_st_geom_columns(b, false, out);
  else if (b.storage == DB_STORAGE_ST_GEOMETRY && s->query.shape_appended)
    S_add_st_geom_columns(b, true, out);
  // The ROWIDs by which the BLOB statements read their LONG RAW columns.
  for (const Text &key : db_blob_key_columns(s)) out += u" " + key + u", ";
  S_add_autolog_column(b, out);
  if (!spatialtype_rowid.empty()) out += u" " + spatialtype_rowid + u", ";
  // The own-storage XML documents come with the rows, from their document
  // tables outer-joined by the WHERE clause (a version view that holds the
  // XPath filters in its branches is joined through its alias); where that
  // clause cannot join them (ANSI joins, split BLOB reads) the fetch reads
  // each document by its id.
  bool joinable = !(qi->num_joins > 0 && qi->joins) && !s->blob_split;
  db_xml_query_select_items(s, joinable, &out);
  // Plan 2 on a feature table: its columns follow the last item's separator.
  if (S_joins_feature_table(s))
    out += u" " + S_feature_join_columns(s->layer);
  else
    S_blank_last_separator(out);
  return 0;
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
    out += u" " + Text(feature_table) + u" " + Text(s->layer->spatial_column) + u",";
    s->query.feature_in_from = 1;
  }
  return true;
}

// A lineage text with the version binds, put into the selection for the
// FROM item of one versioned table; the selection's own text comes back
// when the item is written.
struct S_LineageSwap {
  DB_StateSelect *sel;
  const SE_WCHAR *source = nullptr, *difference = nullptr;
  SE_WCHAR *made_source = nullptr, *made_difference = nullptr;
  explicit S_LineageSwap(DB_StateSelect *s)
      : sel(s), source(s->source_lineage_text), difference(s->difference_lineage_text) {}
  ~S_LineageSwap() {
    sel->source_lineage_text = source;
    sel->difference_lineage_text = difference;
    free(made_source);
    free(made_difference);
  }
  int install(DB_ConnectionRecord *conn) {
    SE_StateRecord state{};
    state.state_id = sel->source_state_id;
    state.lineage_name = sel->source_lineage_name;
    int rc = DB_state_lineage_string(conn, &state, nullptr, nullptr, &made_source, 1, 0, 4);
    if (rc != 0) return rc;
    sel->source_lineage_text = made_source;
    sel->lineage_text_count += 2;
    if (difference) {
      state.state_id = sel->difference_state_id;
      state.lineage_name = sel->difference_lineage_name;
      if ((rc = DB_state_lineage_string(conn, &state, nullptr, nullptr, &made_difference, 1, 1,
                                        5)) != 0)
        return rc;
      sel->difference_lineage_text = made_difference;
      sel->lineage_text_count += 2;
    }
    return 0;
  }
};

// The selection's log file for the clause: the stream's, for the call.
struct S_LogFileSwap {
  DB_StateSelect *sel;
  const SE_LogFile *kept;
  S_LogFileSwap(DB_StateSelect *s, const DB_StreamRecord *stream) : sel(s), kept(s->log_file) {
    if (stream && stream->query.log_file_set) sel->log_file = &stream->query.log_file;
  }
  ~S_LogFileSwap() { sel->log_file = kept; }
};

// The FROM item text; with a stream its log file and keyset limit the
// rows of the entry they belong to, and a spatial record puts the stream's
// search into the branches.
int S_version_from_item(DB_ConnectionRecord *conn, DB_StreamRecord *stream, DB_StateSelect *sel,
                        const SE_WCHAR *table, const SE_WCHAR *user, int32_t index,
                        int with_lineage, SE_WCHAR **clause,
                        DB_SpatialTableRecord *spatial = nullptr) {
  if (!conn || !sel || !table || !clause) return SE_INVALID_POINTER;
  *clause = nullptr;
  S_LineageSwap swap(sel);
  S_LogFileSwap log_swap(sel, stream);
  if (sel->filter_type != DB_FILTER_RETURNS_NO_ROWS) {
    if (with_lineage) {
      int rc = swap.install(conn);
      if (rc != 0) return rc;
    }
    if (sel->filter_type == DB_FILTER_STANDARD) {
      sel->filter_type = DB_FILTER_STANDARD_SL_JOIN;
      sel->lineage_text_count += 2;
    }
  }
  return db_make_state_select_clause(conn, stream, sel, spatial, table, user, index, 0, clause, 0,
                                     nullptr);
}

}  // namespace

extern "C" int db_make_version_from_item(DB_ConnectionRecord *conn, DB_StateSelect *sel,
                                         const SE_WCHAR *table, const SE_WCHAR *user, int32_t index,
                                         int with_lineage, SE_WCHAR **clause) try {
  return S_version_from_item(conn, nullptr, sel, table, user, index, with_lineage, clause);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The keys by which BLOB statements read a versioned table's LONG RAW
// columns (its row-id column and QEL_STATE_ID), and the reserved annotation
// and CAD columns the select list adds for the layer's table, shown by its
// clause for the call when the entry does not list them; the entry's own
// list comes back.
// A QEL_STATE_ID shown only as a key is no column of the host's: while the
// clause is written, the stream's described select counts it as present,
// so the selection adds no described column for it (the select list would
// then define one position more than the statement returns).
struct S_KeyColumnsSwap {
  DB_StateSelectTable *entry;
  const SE_WCHAR *const *columns;
  int16_t count;
  std::vector<const SE_WCHAR *> shown;
  DB_DescribeListRecord *marked = nullptr;
  S_KeyColumnsSwap(DB_StreamRecord *s, DB_StateSelectTable *e, bool layer_table)
      : entry(e), columns(e->columns), count(e->ncolumns) {
    bool keys = S_keys_read(s, e);
    bool reserved = layer_table && s->anno_cad_columns_added > 0;
    if (!keys && !reserved) return;
    shown.assign(columns, columns + (columns ? count : 0));
    if (reserved) S_show_reserved(s);
    entry->columns = shown.data();
    entry->ncolumns = int16_t(shown.size());
    if (!keys) return;
    for (const SE_WCHAR *key : {e->rowid_column, static_cast<const SE_WCHAR *>(u"QEL_STATE_ID")}) {
      bool listed = false;
      for (const SE_WCHAR *c : shown) listed = listed || (c && S_same(c, key));
      if (listed) continue;
      shown.push_back(key);
      if (key != e->rowid_column && s->describe_entry &&
          !(s->describe_entry->flags & DB_DESC_STATE_ID)) {
        marked = s->describe_entry;
        marked->flags |= DB_DESC_STATE_ID;
      }
    }
    entry->columns = shown.data();
    entry->ncolumns = int16_t(shown.size());
  }
  ~S_KeyColumnsSwap() {
    entry->columns = columns;
    entry->ncolumns = count;
    if (marked) marked->flags &= ~DB_DESC_STATE_ID;
  }
  // The reserved annotation and CAD columns the select list reads of the
  // layer's table (SE_ANNO_CAD_DATA unless the host listed it; then
  // SE_ANNO_TEXT, the second one added or the only one when the host listed
  // the first): the clause shows them under its alias too.
  void S_show_reserved(const DB_StreamRecord *s) {
    auto listed = [this](const SE_WCHAR *name) {
      for (const SE_WCHAR *c : shown)
        if (c && S_same(c, name)) return true;
      return false;
    };
    const SE_WCHAR *cad = u"SE_ANNO_CAD_DATA", *text = u"SE_ANNO_TEXT";
    bool cad_listed = listed(cad);
    if (!cad_listed) shown.push_back(cad);
    if (!listed(text) && (s->anno_cad_columns_added > 1 || cad_listed)) shown.push_back(text);
  }
  // Whether a BLOB statement of the split reads by the entry's keys: its
  // key column stands under the entry's alias.
  static bool S_keys_read(const DB_StreamRecord *s, const DB_StateSelectTable *e) {
    if (!e->rowid_column || !e->alias_text) return false;
    const Text prefix = Text(e->alias_text) + u".";
    for (const Text &key : db_blob_key_columns(s))
      if (key.starts_with(prefix) && key.ends_with(u".QEL_STATE_ID")) return true;
    return false;
  }
};

// The FROM item of a versioned table: its state-select clause under the
// entry's alias.
int S_versioned_item(S_Build &b, const Text &table, const SE_WCHAR *owner, const SE_WCHAR *name,
                     int32_t index, Text &out) {
  const bool layer_table = S_is_layer_table(b, owner, name);
  S_KeyColumnsSwap keys(b.s, &b.sel->tables[index], layer_table);
  // A search of an ST_GEOMETRY layer tests its window in each branch of
  // the layer's table.
  DB_SpatialTableRecord spatial{};
  const bool window = b.search && layer_table && db_search_window_in_version(b.s);
  if (window) {
    const SE_LayerRecord *l = b.s->layer;
    spatial.layer_id = l->layer_id;
    SES_wsnprintf(spatial.table_name, DB_QUALIFIED_NAME_UNITS, "%U.%U", l->owner, l->table_name);
    SES_wsnprintf(spatial.spatial_column, DB_COLUMN_NAME_UNITS, "%U", l->spatial_column);
    spatial.query_plan = b.s->query.plan;
  }
  SE_WCHAR *clause = nullptr;
  int rc = S_version_from_item(b.conn, b.s, b.sel, table.c_str(), b.user, index,
                               b.s->query.num_tables == 1 || layer_table, &clause,
                               window ? &spatial : nullptr);
  if (rc == 0 && clause) out += u" " + Text(clause) + u",";
  free(clause);
  // The clause limits the stream's log rows by its bound data id.
  int32_t lf_data_id = 0;
  if (db_state_select_take_lf_data_id(b.conn, &lf_data_id) && rc == 0)
    b.s->query.lf_data_id = lf_data_id;
  return rc;
}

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

// FROM item of one table of the construct or of a join side.
int S_from_table(S_Build &b, const SE_WCHAR *entry, int32_t index, bool right_side, Text &out) {
  DB_StreamRecord *s = b.s;
  Text table, alias;
  S_split_alias(entry, &table, &alias);
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  S_parse_table(b, table.c_str(), owner, name);
  if (S_feature_table_item(s, owner, name, out)) return 0;
  if (right_side) out += u"  ";
  if (S_entry(b, index)) {
    int rc = S_versioned_item(b, table, owner, name, index, out);
    return rc != 0 ? rc : db_xml_query_from_items(s, owner, name, S_xml_parts_outside(b), &out);
  }
  Text qualified = owner[0] ? Text(owner) + u"." + Text(name) : table;
  S_table_qualifier(b, table, owner, name, &alias);
  out += u" " + qualified;
  if (!alias.empty()) out += u" " + alias;
  out += u",";
  return db_xml_query_from_items(s, owner, name, DB_XML_ALL_PARTS, &out);
}

// The conditions that join the XPath filters of the construct's tables;
// a versioned table's rows are read under its state-select alias, unless
// its clause holds the filters itself.
int S_xml_conditions(const S_Build &b, Text &out) {
  DB_StreamRecord *s = b.s;
  if (!s->xml_handle || (s->query_info->num_joins > 0 && s->query_info->joins)) return 0;
  for (int32_t i = 0; i < s->query.num_tables; i++) {
    Text table, alias;
    S_split_alias(s->query.tables[i], &table, &alias);
    SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
    S_parse_table(b, table.c_str(), owner, name);
    const DB_StateSelectTable *e = S_entry(b, i);
    Text qualifier = e ? Text(e->alias_text ? e->alias_text : u"")
                       : S_table_qualifier(b, table, owner, name, &alias);
    int rc = db_xml_query_conditions(s, owner, name, qualifier,
                                     e ? S_xml_parts_outside(b) : DB_XML_ALL_PARTS, &out);
    if (rc != 0) return rc;
  }
  return 0;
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

int S_parse_user_clause(const S_Build &b, Text &clause);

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
  }
  S_blank_trailing_comma(out);
  return 0;
}

// The keyset the host restricts the query to: the keyed table's column
// (qualified as the host wrote it) and the table it keys. The keyset table
// holds the keyset's values in LONG_VAL (its layout), selected as KS: a
// name of its own, so that the host's unqualified columns stay unambiguous.
const SE_KeysetRecord *S_keyset(const DB_StreamRecord *s) {
  return static_cast<const SE_KeysetRecord *>(s->query.keyset);
}

// Whether the keyset keys a versioned table of the selection, whose clause
// then carries the restriction.
bool S_keyset_in_selection(S_Build &b) {
  const SE_KeysetRecord *ks = S_keyset(b.s);
  if (!ks || !b.versioned) return false;
  SE_WCHAR ko[DB_OWNER_NAME_UNITS], kt[DB_TABLE_NAME_UNITS];
  S_parse_table(b, ks->table_name, ko, kt);
  for (int32_t i = 0; i < b.sel->table_count; i++) {
    const DB_StateSelectTable *e = S_entry(b, i);
    if (!e || !e->table_name) continue;
    SE_WCHAR eo[DB_OWNER_NAME_UNITS], et[DB_TABLE_NAME_UNITS];
    S_parse_table(b, e->table_name, eo, et);
    if (S_same(eo, ko) && S_same(et, kt)) {
      b.s->query.keyset_table_position = i;
      return true;
    }
  }
  return false;
}

// The log file restricting the query, unless a versioned table of the
// selection is its table (the table's clause then carries the restriction).
const SE_LogFile *S_log_file(const S_Build &b) {
  const DB_StreamQueryState &q = b.s->query;
  if (!q.log_file_set) return nullptr;
  for (int32_t i = 0; b.versioned && i < q.num_tables; i++) {
    const DB_StateSelectTable *e = S_entry(b, i);
    if (e && e->registration_id == q.log_file.registration_id) return nullptr;
  }
  return &q.log_file;
}

// The log's distinct ids as the FROM item LF_: a standalone data table
// holds only the log's ids, a shared one is keyed by ":lf_data_id".
void S_log_file_item(S_Build &b, const SE_LogFile *log, Text &out) {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  S_parse_table(b, log->name, owner, name);
  SE_WCHAR data_table[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS];
  db_make_logfile_data_table_name(nullptr, log, owner, data_table);
  out += u" (SELECT DISTINCT qel_row_id FROM " + Text(data_table) + u" ";
  if (!(log->flags & SE_LOG_OWN_TABLE) || log->pool_table_id > 0) {
    out += u" WHERE " + Text(data_table) + u".logfile_data_id = :lf_data_id ";
    b.s->query.lf_data_id = log->data_id;
  }
  out += u" ) LF_, ";
}

// The condition joining the log's ids to the rows of its table.
void S_log_file_condition(const S_Build &b, const SE_LogFile *log, Text &out) {
  const DB_StreamRecord *s = b.s;
  const SE_LayerRecord *layer = s->layer;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  S_parse_table(b, log->table_name, owner, table);
  Text column(log->column_name);
  if (column.empty()) column = log->registration.rowid_column;
  if (column.empty() && b.have_reg) column = b.reg.rowid_column;
  // A log of feature ids (a layer log) matches the feature-table layer's
  // spatial column; any other log holds values of its column (the row-id
  // column unless it names one), which the table's own column matches.
  bool own_column = !layer || (b.storage & (kTypeStorage | DB_STORAGE_SDO_TOPO_GEOMETRY)) ||
                    log->column_name[0] || !(log->flags & SE_LOG_LAYER_LOG);
  Text matching = own_column ? column : Text(layer->spatial_column);
  S_and(out);
  if ((log->flags & SE_LOG_LAYER_LOG) && layer)
    out += u" (LF_.qel_row_id = " + Text(layer->owner) + u"." + Text(layer->table_name) + u"." +
           matching + u")";
  else if (log->flags & SE_LOG_COLUMN_LOG)
    out += u" (LF_.qel_row_id = " + Text(log->table_name) + u"." + Text(log->column_name) + u")";
  else if (b.storage == DB_STORAGE_ST_GEOMETRY)
    out += u" (LF_.qel_row_id = " + Text(layer->table_name) + u"." + column + u")";
  else if (b.storage == DB_STORAGE_SDO_TOPO_GEOMETRY)
    out += u" (LF_.qel_row_id = tg." + column + u")";
  else
    out += u" (LF_.qel_row_id = " + Text(owner) + u"." + Text(table) + u"." + matching + u")";
}

int S_make_from_clause(S_Build &b, Text &out) {
  DB_StreamRecord *s = b.s;
  out = u"FROM ";
  s->query.feature_in_from = 0;
  s->query.lf_data_id = 0;
  if (const SE_LogFile *log = S_log_file(b)) S_log_file_item(b, log, out);
  if (S_keyset(s) && !S_keyset_in_selection(b)) {
    S_Parsed p{};
    int rc = db_parse_column_name(b.conn, S_keyset(s)->key_column, b.user, p.database, p.owner,
                                  p.table, p.column);
    if (rc != 0) return rc;
    out += u" (SELECT DISTINCT LONG_VAL FROM " + Text(b.conn->keyset_table_name) +
           u" WHERE keyset_id = :keyset_id) KS,";
  }
  if (s->query_info->num_joins > 0 && s->query_info->joins) return S_from_ansi(b, out);
  for (int32_t i = 0; i < s->query.num_tables; i++) {
    int rc = S_from_table(b, s->query.tables[i], i, false, out);
    if (rc != 0) return rc;
  }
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

// Rows selected by their row locks: locked by the user (0x20), by others
// (0x40), not locked (0x80); all three or none select every row.
void S_ownership_filter(const S_Build &b, Text &out) {
  constexpr int32_t kMine = 0x20, kOthers = 0x40, kUnlocked = 0x80,
                    kAll = kMine | kOthers | kUnlocked;
  const DB_RowLockRecord &r = b.s->row_lock;
  int32_t mode = r.mode & kAll;
  if (!r.lock_table[0] || mode == 0 || mode == kAll) return;
  Text table = b.versioned && !b.alias.empty() ? b.alias : Text(r.business_table);
  if (b.storage == DB_STORAGE_ST_GEOMETRY && b.s->layer) table = b.s->layer->table_name;
  Text row = table + u"." + Text(r.registration.rowid_column);
  Text locks(r.lock_table), user = db_sql_literal(r.lock_owner[0] ? r.lock_owner : b.user);
  Text exists = u" (EXISTS (SELECT row_id FROM " + locks + u" WHERE row_id = " + row;
  out += out.empty() ? u" WHERE (" : u" AND (";
  if ((mode & kMine) && (mode & kOthers))
    out += exists + u"))";
  else if (mode & kMine)
    out += exists + u" AND user_name = " + user + u"))";
  else if (mode & kOthers)
    out += exists + u" AND user_name != " + user + u"))";
  if (mode & kUnlocked) {
    if (mode != kUnlocked) out += u" OR";
    out += u" (NOT EXISTS (SELECT row_id FROM " + locks + u" WHERE row_id = " + row + u"))";
  }
  out += u" )";
}

// A query of type 6 reads an archiving (not multiversioned) table's
// current rows: those whose archive period is still open.
bool S_reads_current_rows(const S_Build &b) {
  const DB_StreamRecord *s = b.s;
  if (!s->table_owner[0] || !s->query_info || s->query_info->query_type != 6 || !b.have_reg)
    return false;
  return (b.reg.object_flags & DB_REG_ARCHIVING) && !(b.reg.object_flags & DB_REG_MULTIVERSION);
}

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
    if (db_condition_sql((order_by.empty() ? where : where + u" " + order_by).c_str(), &checked,
                         &ordered) != 0)
      return SE_INVALID_PARAM_VALUE;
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
  const SE_KeysetRecord *ks = S_keyset(s);
  if (ks && !S_keyset_in_selection(b)) {
    S_Parsed p{};
    int rc = db_parse_column_name(b.conn, ks->key_column, b.user, p.database, p.owner, p.table,
                                  p.column);
    if (rc != 0) return rc;
    S_and(out);
    out += u" (KS.LONG_VAL = " + Text(ks->key_column) + u") ";
  }
  if (S_reads_current_rows(b)) {
    S_and(out);
    out += u"roz_to_date = :max_date";
  }
  out += order_by;
  return 0;
}

// The shape kinds of the description's entity mask, each entity code
// with its 256 variant when the mask asks for those too.
constexpr struct {
  int32_t bit;
  int32_t code;
} kEntityBits[] = {{0x2, 1}, {0x4, 2}, {0x8, 4}, {0x10, 8}};
constexpr int32_t kEntityVariants = 0x40000;

// "column = code " terms joined by OR; empty for a mask of no kind.
Text S_entity_terms(int32_t mask, const Text &column) {
  Text out;
  auto term = [&](int32_t code) {
    std::string n = std::to_string(code);
    if (!out.empty()) out += u"OR ";
    out += column + u" = " + Text(n.begin(), n.end()) + u" ";
  };
  for (const auto &e : kEntityBits) {
    if (!(mask & e.bit)) continue;
    term(e.code);
    if (mask & kEntityVariants) term(e.code + 256);
  }
  return out;
}

// The SDO gtype base types (the gtype modulo 100) of each entity kind and
// of its multipart variant, as the SDO writer gives them.
constexpr struct {
  int32_t bit, base, variant;
} kGtypeBases[] = {{0x2, 1, 5}, {0x4, 2, 6}, {0x8, 2, 6}, {0x10, 3, 7}};

// "MOD(shape.SDO_GTYPE, 100) IN (...)"; empty for a mask of no kind.
Text S_gtype_terms(int32_t mask, const Text &shape) {
  std::vector<int32_t> bases;
  auto add = [&](int32_t base) {
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
  };
  for (const auto &g : kGtypeBases) {
    if (!(mask & g.bit)) continue;
    add(g.base);
    if (mask & kEntityVariants) add(g.variant);
  }
  if (bases.empty()) return Text();
  Text list;
  for (int32_t base : bases) {
    std::string n = std::to_string(base);
    list += (list.empty() ? Text() : Text(u", ")) + Text(n.begin(), n.end());
  }
  return u"MOD(" + shape + u".SDO_GTYPE, 100) IN (" + list + u") ";
}

// The condition restricting a layer query to the shape kinds the
// description asks for: the ENTITY of the feature table (the spatial column
// is its alias) or of the ST_GEOMETRY value, the gtype of an SDO_GEOMETRY
// value. A topology layer's shapes are the topology's: the mask is refused
// there (-83). The set-up gave a query with a mask its layer (or -20).
int S_entity_condition(const S_Build &b, Text *out) {
  const DB_StreamRecord *s = b.s;
  out->clear();
  int32_t mask = s->query_info ? s->query_info->entity_mask : 0;
  if (mask <= 0) return 0;
  if (!s->layer) return SE_LAYER_NOEXIST;
  const Text table = b.versioned && !b.alias.empty() ? b.alias : Text(s->layer->table_name);
  const Text shape = table + u"." + Text(s->layer->spatial_column);
  if (b.storage & DB_FEATURE_TABLE_STORAGE)
    *out = S_entity_terms(mask, Text(s->layer->spatial_column) + u".ENTITY");
  else if (b.storage == DB_STORAGE_ST_GEOMETRY)
    *out = S_entity_terms(
        mask, Text(s->layer->table_name) + u"." + Text(s->layer->spatial_column) + u".ENTITY");
  else if (b.storage == DB_STORAGE_SDO_GEOMETRY)
    *out = S_gtype_terms(mask, shape);
  else if (b.storage == DB_STORAGE_SDO_TOPO_GEOMETRY)
    return SE_NOT_SUPPORTED_FOR_OBJECT;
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
// marker in the where text, or a LEFT OUTER JOIN after ANSI joins; an
// inner join (no marker) when the stream asks for it and the connection
// does not keep the joins outer. The business table is named by its
// versioned alias when it has one.
void S_add_join_to_feature_table(S_Build &b, Text &from, Text &where) {
  DB_StreamRecord *s = b.s;
  const SE_LayerRecord *layer = s->layer;
  SE_WCHAR feature_table[DB_QUALIFIED_NAME_UNITS];
  db_get_feature_table_name(layer, feature_table, 1);
  Text alias(layer->spatial_column);
  Text business =
      (b.versioned && !b.alias.empty() ? b.alias
                                       : Text(layer->owner) + u"." + Text(layer->table_name)) +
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
// under its alias, or a marked clause's st_area$ or st_len$.
void S_parse_versioned_orderby(const S_Build &b, Text &by) {
  int32_t versioned = 0;
  const DB_StateSelectTable *first = nullptr;
  for (int32_t i = 0; b.sel && i < b.sel->table_count; i++)
    if (S_entry(b, i)) {
      versioned++;
      if (!first) first = S_entry(b, i);
    }
  if (versioned != 1) return;
  const Text original = by, upper = db_query_ascii_upper(by);
  Text column = db_query_ascii_upper(Text(b.s->layer->spatial_column));
  for (const char16_t *word : {u"AREA", u"LEN"}) {
    Text pattern = u"ORDER BY " + column + u"." + word;
    size_t at = upper.find(pattern);
    if (at == Text::npos) continue;
    size_t rest = std::min(original.size(), at + pattern.size() + 1);
    Text alias = first->alias_text ? first->alias_text : u"";
    Text attribute =
        b.s->query.st_marker_form ? db_stgeom_marked_attribute(word) : column + u"." + Text(word);
    by = u"ORDER BY " + alias + u"." + attribute + u" " + original.substr(rest);
    return;
  }
}

bool S_has_selection(const DB_StateSelect *sel) {
  return sel && sel->filter_type != 0 && sel->tables && sel->table_count > 0;
}

// The stream's storage kind, its table's registration and, for a
// versioned query, the alias of the layer's table.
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
  if (!name.empty() && db_registration_get_by_name(b.conn, name.c_str(), &b.reg) == 0)
    b.have_reg = true;
  if (b.versioned && layer) b.alias = S_entry_alias(b, layer->owner, layer->table_name);
  return 0;
}

}  // namespace

std::u16string db_query_split_order_by(std::u16string &where) { return S_split_order_by(where); }

namespace {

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

extern "C" int32_t db_st_shape_positions_added(const DB_StreamRecord *stream) {
  if (!stream || !stream->layer || !(stream->layer->eflags & DB_STORAGE_ST_GEOMETRY)) return 0;
  int32_t shape = !stream->one_shape_position_added ? 0
                  : stream->query.st_marker_form    ? DB_ST_ATTRIBUTES
                                                    : 1;
  return (stream->two_shape_positions_added ? 1 : 0) + shape;
}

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

extern "C" int db_stream_make_joined_statement(DB_StreamRecord *stream, SE_WCHAR **sql) try {
  return S_make_statement(stream, true, sql);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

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

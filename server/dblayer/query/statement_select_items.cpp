// The host's select-list items of a stream's statement, one text at a time:
// columns named as the statement's FROM names their tables (a versioned
// table by its clause's alias, the reserved feature-table names qualified,
// a topology table through "tg"), SE_ROW_ID as the row-id column of its
// table, the pseudo columns of the spatial types (an ST_GEOMETRY shape's
// attributes, AREA and LEN of an SDO shape as 0), asterisks expanded where
// the statement's own items would otherwise be taken in; and the stream's
// flags of what the host selected (the shape, all columns).
// Not here: what the statement adds behind these items
// (statement_select_list.cpp).
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_layers.h"
#include "qel_string.h"
#include "query_internal.h"
#include "statement_internal.h"

namespace dbstatement {

namespace {

const char16_t *const kReserved[] = {u"FID",      u"AREA",   u"LEN", u"ENTITY", u"POINTS",
                                     u"NUMOFPTS", u"SP_FID", u"GX",  u"GY",     nullptr};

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
    return alias + u"." + db_layer_column_sql(layer);
  }
  return p.table[0] ? Text(p.table) + u"." + Text(p.column) : Text(p.column);
}

// Whether an asterisk over the stream's table names the columns of its
// describe-cache entry: a table archived in place (archiving, not
// multiversioned) has archive columns the entry does not describe, and
// every position appended behind the host's items counts on the entry's.
bool S_asterisk_from_entry(const S_Build &b) {
  const DB_DescribeListRecord *e = b.s->describe_entry;
  return e && e->column_defs && e->def_count > 0 && b.have_reg &&
         (b.reg.object_flags & DB_REG_ARCHIVING) && !(b.reg.object_flags & DB_REG_MULTIVERSION);
}

// An unqualified column of a one-table query: names that clash with the
// feature-table and index columns are qualified by the table (or its
// alias); the asterisk names the table's columns (those of its
// describe-cache entry for a table archived in place).
void S_compare_column_to_qel_names(const S_Build &b, const SE_WCHAR *text, Text &out) {
  Text table, alias;
  S_split_alias(b.s->query.tables[0], &table, &alias);
  if (b.versioned && alias.empty()) {
    const DB_StateSelectTable *e = S_entry(b, 0);
    if (e && e->alias_text) alias = e->alias_text;
  }
  const Text &qualifier = alias.empty() ? table : alias;
  if (Text(text) == u"*" && S_asterisk_from_entry(b)) {
    const DB_DescribeListRecord *e = b.s->describe_entry;
    for (int32_t i = 0; i < e->def_count; i++)
      out += u" " + qualifier + u"." + Text(e->column_defs[i].name) + u", ";
  } else if (Text(text) == u"*") {
    out += u" " + qualifier + u".*, ";
  } else if (S_starts_name(text, kReserved)) {
    out += u" " + qualifier + u"." + Text(text) + u", ";
  } else {
    out += u" " + Text(text) + u", ";
  }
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
  Text table = b.versioned && !b.alias.empty() ? b.alias : db_sql_identifier(l->table_name);
  bool shape = qualifier.empty() || S_same(qualifier.c_str(), l->spatial_column);
  if (shape && b.s->query.st_marker_form) return table + u"." + db_stgeom_marked_attribute(lower);
  if (shape) return table + u"." + db_layer_column_sql(l) + u"." + lower;
  if (S_same(qualifier.c_str(), l->table_name)) return table + u"." + Text(kWords[k]);
  return Text();
}

// The layer of a table of the query (cached through the layers cache),
// its name taken under owner; null when the table has none (-20) and on a
// connection without its layers cache (-1), which knows no layer but the
// one the host gives the stream (the set-up takes its tables for plain
// ones too). Any other failure of the look-up is the caller's answer.
int S_layer_of(const S_Build &b, const SE_WCHAR *table, const SE_WCHAR *owner,
               SE_LayerRecord **out) {
  *out = nullptr;
  int rc = DB_layer_get_info_by_table_name(b.conn, b.s, table, nullptr, owner, out);
  if (rc == SE_LAYER_NOEXIST || rc == SE_FAILURE) {
    *out = nullptr;
    return 0;
  }
  return rc;
}

// The row-id column of owner.table's registration into *column, empty
// when it has none or is not registered (-220), as on a connection without
// the host's look-up (-1); a look-up that fails otherwise is the answer.
int S_registered_rowid(const S_Build &b, const SE_WCHAR *owner, const SE_WCHAR *table,
                       Text *column) {
  column->clear();
  if (b.have_reg && S_same(owner, b.reg.owner) && S_same(table, b.reg.table_name)) {
    *column = b.reg.rowid_column;
    return 0;
  }
  SE_Registration reg{};
  Text name = Text(owner) + u"." + Text(table);
  int rc = db_registration_get_by_name(b.conn, name.c_str(), &reg);
  if (db_registration_absent(rc)) return 0;
  if (rc == 0) *column = reg.rowid_column;
  return rc;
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
  const Text quoted = db_sql_identifier(column.c_str());
  if (!alias.empty()) {
    if (alias == table) alias = db_sql_identifier(table.c_str());
    out += u" " + alias + u"." + quoted + u" SE_ROW_ID, ";
    return;
  }
  out += u" " + db_table_sql(owner.c_str(), table.c_str()) + u"." + quoted + u" SE_ROW_ID, ";
}

// The column that holds the row id of a layer's table: the spatial column
// for the feature-table storages (it holds the feature id), the
// registration's row-id column for the spatial types.
int S_rowid_column(const S_Build &b, const SE_LayerRecord *layer, const SE_WCHAR *owner,
                   const SE_WCHAR *table, Text *column) {
  if (layer && !(layer->eflags & kTypeStorage))
    *column = layer->spatial_column;
  else if (int rc = S_registered_rowid(b, owner, table, column); rc != 0)
    return rc;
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
    int rc = S_layer_of(b, name.c_str(), b.user, &other);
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
        int rc = S_layer_of(b, t.c_str(), layer->owner, &found);
        if (rc != 0) return rc;
        if (found) layers++;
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
    int rc = S_layer_of(b, t.c_str(), b.user, &found);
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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace dbstatement

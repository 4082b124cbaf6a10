// Views of tables: plain views created from a select list and a FROM/WHERE
// description, which may expose one spatial column (a layer's) and one
// raster column; a view over an SDO_GEOMETRY or ST_GEOMETRY layer also
// carries the row-id column of the layer's registered table and, for
// annotation layers, the annotation columns, and a view over an
// SDO_GEOMETRY layer gets its own geometry metadata row. Also the SQL text
// of an existing view.
// Names reach the statement through the one quoting path; the WHERE text
// must pass db_check_condition.
// Not here: dropping a view (dbtable_ddl.cpp).
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_query.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kAnnoText = 0x200000, kCadData = 0x400000, kFlag20 = 0x20;

// What the select list exposes.
struct S_Found {
  int32_t layer_id = 0, raster_id = 0;
  std::u16string spatial, raster;
};

std::u16string S_upper(std::u16string s) {
  for (char16_t &c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s.substr(0, 31);
}

// One construct table: "[owner.]table[ alias]"; stored_alias is the alias
// (the table when none) as stored, which a select column's qualifier is
// compared with.
struct S_From {
  std::u16string owner, table, alias, stored_alias, text;
};

int S_split_from(DB_ConnectionRecord *conn, const SE_WCHAR *entry, S_From *f) {
  std::u16string e(entry);
  // the alias follows the first blank outside double quotes ("Gs q" is one
  // table name)
  size_t blank = std::u16string::npos;
  bool quoted = false;
  for (size_t i = 0; i < e.size() && blank == std::u16string::npos; i++) {
    if (e[i] == u'"') quoted = !quoted;
    if (e[i] == u' ' && !quoted) blank = i;
  }
  std::u16string name = blank == std::u16string::npos ? e : e.substr(0, blank);
  if (!db_is_sql_name(name.c_str(), name.size(), 2)) return SE_INVALID_PARAM_VALUE;
  if (!db_table_stored_parts(conn, name.c_str(), &f->owner, &f->table))
    return SE_INVALID_PARAM_VALUE;
  if (f->owner.empty()) {
    SE_WCHAR user[DB_OWNER_NAME_UNITS];
    DB_instance_get_current_user(conn, user);
    f->owner = user;
  }
  f->alias = f->stored_alias = f->table;
  // Owner-qualified, so that the added columns can be taken from it by
  // owner, table and column.
  f->text.clear();
  int rc = db_quote_table_name(f->owner.c_str(), f->table.c_str(), &f->text);
  if (rc != SE_SUCCESS) return rc;
  if (blank != std::u16string::npos) {
    size_t last = e.find_last_not_of(u' ');
    size_t start = e.find_last_of(u' ', last) + 1;
    std::u16string alias = e.substr(start, last - start + 1);
    std::u16string none;
    if (!db_is_sql_name(alias.c_str(), alias.size(), 1) ||
        !db_table_stored_parts(conn, alias.c_str(), &none, &f->stored_alias))
      return SE_INVALID_PARAM_VALUE;
    f->alias = alias;
    f->text += u" " + alias;
  }
  return SE_SUCCESS;
}

// Classifies one column of a table: a layer's spatial column or a raster
// column. -133 / -247 for a second one; -226 for an ordinary column.
int S_contain_spatial_raster_column(DB_ConnectionRecord *conn, const S_From &f,
                                    const SE_WCHAR *column, const SE_WCHAR *view_name,
                                    S_Found *found) {
  SE_LayerRecord *layer = nullptr;
  int rc = db_registry_layers_services()->layer_by_stored_name(conn, nullptr, f.owner.c_str(),
                                                               f.table.c_str(), column, &layer);
  if (rc == SE_SUCCESS) {
    if (found->layer_id) return SE_MULTIPLE_NEW_LAYERS;
    found->layer_id = layer->layer_id;
    found->spatial = S_upper(view_name ? view_name : column);
    return SE_SUCCESS;
  }
  // No layer, or a connection that keeps no layers (-1: it knows none):
  // the column may be a raster column.
  if (rc != SE_LAYER_NOEXIST && rc != SE_FAILURE) return SE_SUCCESS;
  // owner and table as SQL writes them, which the look-up reads back as
  // stored ("Gs q" is not the table GS Q)
  std::u16string table;
  if ((rc = db_quote_table_name(f.owner.c_str(), f.table.c_str(), &table)) != SE_SUCCESS) return rc;
  SE_RasterColumnRecord raster{};
  rc = DB_rastercolumn_get_info_by_name(conn, nullptr, table.c_str(), column, nullptr, &raster);
  if (rc != SE_SUCCESS) return rc;
  if (found->raster_id) return SE_TWO_RASTER_TABLES;
  found->raster_id = raster.rastercolumn_id;
  found->raster = S_upper(view_name ? view_name : column);
  return SE_SUCCESS;
}

int S_verify_asterisk(DB_ConnectionRecord *conn, const S_From &f, const SE_WCHAR *const *view_cols,
                      int32_t nview, int32_t *index, S_Found *found) {
  // the stored owner and table quoted where they need it ("Gs q" is not
  // the table GS Q)
  std::u16string table;
  int rc = db_quote_table_name(f.owner.c_str(), f.table.c_str(), &table);
  if (rc != SE_SUCCESS) return rc;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *sizes = nullptr, *types = nullptr;
  rc = db_describe_sql_stmt(conn, (u"SELECT * FROM " + table).c_str(), 256, &count, &defs, &sizes,
                            &types);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < count; i++) {
    int32_t at = *index + i;
    const SE_WCHAR *vn = view_cols && at < nview ? view_cols[at] : nullptr;
    rc = S_contain_spatial_raster_column(conn, f, defs[i].name, vn, found);
    if (rc == SE_SUCCESS) break;
    if (rc != SE_RASTER_COLUMN_NOEXIST) break;
  }
  free(defs), free(sizes), free(types);
  if (view_cols && count > 0) *index += count - 1;
  return rc == SE_RASTER_COLUMN_NOEXIST ? SE_SUCCESS : rc;
}

int S_verify_view(DB_ConnectionRecord *conn, int32_t nselect, const SE_WCHAR *const *view_cols,
                  int32_t nview, const SE_WCHAR *const *select, const std::vector<S_From> &from,
                  S_Found *found) {
  SE_WCHAR user[DB_OWNER_NAME_UNITS];
  DB_instance_get_current_user(conn, user);
  for (int32_t i = 0, vi = 0; i < nselect; i++, vi++) {
    SE_WCHAR db[DB_OWNER_NAME_UNITS], o[DB_OWNER_NAME_UNITS], t[DB_TABLE_NAME_UNITS],
        column[DB_TABLE_NAME_UNITS];
    if (db_parse_column_name(conn, select[i], user, db, o, t, column) != SE_SUCCESS) continue;
    // The qualifier's owner and table as stored, compared as they are:
    // GSQ.SHAPE is a column of GSQ, never of "Gsq".
    std::u16string text(select[i]), owner, table;
    const SE_WCHAR *dot = SES_dstrrchr(text.c_str(), u'.', u'"', u'"');
    if (dot &&
        !db_table_stored_parts(conn, text.substr(0, dot - text.c_str()).c_str(), &owner, &table))
      continue;
    for (const S_From &f : from) {
      if (!owner.empty() && owner != f.owner) continue;
      if (!table.empty() && table != f.stored_alias) continue;
      int rc = SES_wstrcmp(column, u"*") == 0
                   ? S_verify_asterisk(conn, f, view_cols, nview, &vi, found)
                   : S_contain_spatial_raster_column(
                         conn, f, column, view_cols && vi < nview ? view_cols[vi] : nullptr, found);
      if (rc == SE_SUCCESS) break;
      if (rc != SE_RASTER_COLUMN_NOEXIST) return rc;
    }
  }
  return SE_SUCCESS;
}

// The column part of a select column.
std::u16string S_column_part(const SE_WCHAR *select) {
  std::u16string s(select);
  size_t dot = s.rfind(u'.');
  return dot == std::u16string::npos ? s : s.substr(dot + 1);
}

// The columns a view over a spatial-type layer adds (row id, annotation).
struct S_Added {
  bool spatial_type = false, st = false, rowid = false, cad = false, text = false, star = false;
  std::u16string rowid_column;
};

int S_decide_added(DB_ConnectionRecord *conn, const S_Found &found, int32_t nselect,
                   const SE_WCHAR *const *select, const SE_WCHAR *const *view_cols,
                   SE_LayerRecord **layer_out, S_Added *a) {
  if (!found.layer_id || found.spatial.empty()) return SE_SUCCESS;
  SE_LayerRecord *layer = nullptr;
  int rc = db_registry_layers_services()->layer_by_id(conn, nullptr, found.layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  // the layer's table as SQL writes it: its registration, not that of a
  // table whose name differs in case alone
  std::u16string table;
  if ((rc = db_quote_table_name(layer->owner, layer->table_name, &table)) != SE_SUCCESS) return rc;
  SE_Registration reg{};
  if ((rc = db_registration_lookup(conn, table.c_str(), &reg)) != SE_SUCCESS) return rc;
  *layer_out = layer;
  int32_t e = layer->eflags;
  bool sdo = e & DB_STORAGE_SDO_GEOMETRY;
  a->st = (e & DB_STORAGE_ST_GEOMETRY) && !sdo;
  a->spatial_type = a->st || sdo;
  if (!a->spatial_type) return SE_SUCCESS;
  if (sdo && (e & kAnnoText)) a->cad = a->text = !(e & kFlag20);
  if (sdo && !(e & kAnnoText)) a->cad = (e & (kCadData | kFlag20)) == kCadData;
  a->rowid_column = reg.rowid_column;
  a->rowid = !a->rowid_column.empty();
  for (int32_t i = 0; i < nselect; i++) {
    std::u16string col = S_column_part(select[i]);
    const SE_WCHAR *vn = view_cols ? view_cols[i] : nullptr;
    std::u16string shown = vn ? std::u16string(vn) : col;
    if (col == u"*") a->star = true;
    if (SES_wstrcasecmp(shown.c_str(), u"SE_ANNO_CAD_DATA") == 0) a->cad = false;
    if (SES_wstrcasecmp(shown.c_str(), u"SE_ANNO_TEXT") == 0) a->text = false;
    if (a->rowid && col == a->rowid_column &&
        (!vn || SES_wstrcasecmp(vn, a->rowid_column.c_str()) == 0))
      a->rowid = false;
  }
  if (a->star) a->rowid = a->cad = a->text = false;
  return SE_SUCCESS;
}

// The view's metadata row: the record the layer's keyword makes, under the
// view's names, with the srid and dimensions of the layer's own row.
int S_insert_spatial_metadata(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                              const SE_WCHAR *view, const std::u16string &column) {
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_read_layer_config(conn, nullptr, layer->layer_config, &kw);
  if (rc != SE_SUCCESS) return rc;
  SE_LayerRecord copy = *layer;
  DB_SdoGeomMetadataRecord rec{};
  if ((rc = db_sqltype_get_sdo_metadata(conn, &copy, kw, 0, &rec)) != SE_SUCCESS) return rc;
  SE_WCHAR user[DB_OWNER_NAME_UNITS];
  DB_instance_get_current_user(conn, user);
  std::u16string owner, table;
  db_table_stored_parts(conn, view, &owner, &table);
  db_wcopy(rec.owner, DB_OWNER_NAME_UNITS, user);
  db_wcopy(rec.table_name, DB_TABLE_NAME_UNITS, table.c_str());
  db_wcopy(rec.column_name, DB_COLUMN_NAME_UNITS, column.c_str());
  DB_SdoGeomMetadataRecord layers{};
  rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                           layer->spatial_column, conn->dbms_release, &layers);
  if (rc != SE_SUCCESS) return rc;
  rec.srid = layers.srid;
  rec.dim_count = layers.dim_count;
  for (int32_t i = 0; i < layers.dim_count; i++) rec.dims[i] = layers.dims[i];
  return db_sqltype_insert_sdo_geom_metadata(conn, &rec, conn->dbms_release);
}

// Steps 6.1 to 6.7: the CREATE VIEW text.
int S_build(DB_ConnectionRecord *conn, const SE_WCHAR *view, int32_t nselect,
            const SE_WCHAR *const *select, const SE_WCHAR *const *view_cols, int32_t nview,
            const std::vector<S_From> &from, const SE_WCHAR *where, const SE_LayerRecord *layer,
            const S_Added &a, std::u16string *sql) {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, view, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  *sql = u"CREATE VIEW " + std::u16string(quoted);
  bool spatial = a.spatial_type && !a.star;
  std::u16string rowid_view = a.st ? db_sql_identifier(a.rowid_column.c_str()) : u"SE_SDO_ROWID";
  std::vector<std::u16string> names;
  if (spatial || view_cols) {
    for (int32_t i = 0; i < (view_cols ? nview : nselect); i++) {
      std::u16string n;
      if (view_cols) {
        n = db_sql_identifier(S_upper(view_cols[i]).c_str());
      } else {
        std::u16string part = S_column_part(select[i]);
        if (part.size() > 1 && part.front() == u'"' && part.back() == u'"')
          part = part.substr(1, part.size() - 2);
        if (part.find(u'"') == std::u16string::npos) n = u"\"" + part.substr(0, 30) + u"\"";
      }
      if (n.empty()) return SE_INVALID_PARAM_VALUE;
      names.push_back(n);
    }
    if (spatial && a.rowid) names.push_back(rowid_view);
    if (spatial && a.cad) names.push_back(u"SE_ANNO_CAD_DATA");
    if (spatial && a.text) names.push_back(u"SE_ANNO_TEXT");
    *sql += u" (";
    for (size_t i = 0; i < names.size(); i++) *sql += (i ? u", " : u"") + names[i];
    *sql += u")";
  }
  *sql += u" AS SELECT ";
  for (int32_t i = 0; i < nselect; i++) {
    std::u16string s(select[i]);
    bool star = S_column_part(select[i]) == u"*";
    std::u16string prefix = star ? s.substr(0, s.size() - 1) : s;
    if (!prefix.empty() && prefix.back() == u'.') prefix.pop_back();
    if (!(star && prefix.empty()) &&
        !db_is_sql_name(star ? prefix.c_str() : s.c_str(), star ? prefix.size() : s.size(), 3))
      return SE_INVALID_PARAM_VALUE;
    *sql += (i ? u", " : u"") + s;
  }
  if (spatial && layer) {
    // The layer's table by the alias it carries (which stands for the
    // owner's table by itself), else by owner and table.
    std::u16string base =
        db_sql_identifier(layer->owner) + u"." + db_sql_identifier(layer->table_name) + u".";
    for (const S_From &f : from)
      if (f.table == layer->table_name && f.alias != f.table) {
        base = f.alias + u".";
        break;
      }
    if (a.rowid) *sql += u", " + base + db_sql_identifier(a.rowid_column.c_str());
    if (a.cad) *sql += u", " + base + u"SE_ANNO_CAD_DATA";
    if (a.text) *sql += u", " + base + u"SE_ANNO_TEXT";
  }
  *sql += u" FROM ";
  for (size_t i = 0; i < from.size(); i++) *sql += (i ? u", " : u"") + from[i].text;
  const SE_WCHAR *w = where ? db_leftjust_where_clause(where) : nullptr;
  if (w && w[0]) {
    std::u16string condition;
    if (int rc = db_condition_sql(w, &condition); rc != SE_SUCCESS)
      return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
    *sql += u" WHERE " + condition;
  }
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_table_create_view(DB_ConnectionRecord *conn, const SE_WCHAR *view, int16_t nview,
                                    int16_t nselect, const SE_WCHAR *const *view_cols,
                                    const SE_WCHAR *const *select,
                                    const SE_SQL_CONSTRUCTW *construct, int32_t *layer_id,
                                    SE_WCHAR *spatial_column, int32_t *raster_id,
                                    SE_WCHAR *raster_column) try {
  if (!conn || !view || !select || !construct || !construct->tables || !layer_id || !raster_id)
    return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  std::vector<S_From> from(construct->num_tables > 0 ? construct->num_tables : 0);
  for (size_t i = 0; i < from.size(); i++) {
    int rc = S_split_from(conn, construct->tables[i], &from[i]);
    if (rc != SE_SUCCESS) return rc;
  }
  S_Found found;
  int rc = S_verify_view(conn, nselect, view_cols, nview, select, from, &found);
  if (rc != SE_SUCCESS) return rc;
  *layer_id = found.layer_id;
  *raster_id = found.raster_id;
  if (spatial_column) db_wcopy(spatial_column, DB_COLUMN_NAME_UNITS, found.spatial.c_str());
  if (raster_column) db_wcopy(raster_column, DB_COLUMN_NAME_UNITS, found.raster.c_str());
  SE_LayerRecord *layer = nullptr;
  S_Added added;
  if ((rc = S_decide_added(conn, found, nselect, select, view_cols, &layer, &added)) != SE_SUCCESS)
    return rc;
  std::u16string sql;
  if ((rc = S_build(conn, view, nselect, select, view_cols, nview, from, construct->where, layer,
                    added, &sql)) != SE_SUCCESS)
    return rc;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS && db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN) != SE_SUCCESS) {
    ErrorVector v = db_sda_oci_error(&sda);
    rc = v.code == DB_ORA_INVALID_IDENTIFIER ? SE_ATTR_NOEXIST
         : v.code == DB_ORA_NO_TABLE         ? SE_TABLE_NOEXIST
         : v.code == DB_ORA_NAME_IN_USE      ? SE_VIEW_EXISTS
                                             : SE_DB_IO_ERROR;
    if (rc == SE_DB_IO_ERROR) {
      SES_print_qelerr(db_conn_log(conn), 1, "SQLSTMT: %U \n", sql.c_str());
      SES_print_qelerr(db_conn_log(conn), 0, "DB_table_create_view() Execute Error (%d)\n", v.code);
      dberr(conn, v);
      dberr_append_msg(conn, view);
    }
  }
  db_sda_free(&sda);
  if (rc != SE_SUCCESS) return rc;
  if (layer && (layer->eflags & DB_STORAGE_SDO_GEOMETRY))
    return S_insert_spatial_metadata(conn, layer, view, found.spatial);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_get_view_definition(DB_ConnectionRecord *conn, const SE_WCHAR *view,
                                            SE_WCHAR **text) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  if (!view || !text) return SE_INVALID_POINTER;
  *text = nullptr;
  SE_WCHAR upper[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS + 2];
  db_wcopy(upper, DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS + 2, view);
  for (SE_WCHAR *p = upper; *p; p++)
    if (*p >= u'a' && *p <= u'z') *p = static_cast<SE_WCHAR>(*p - 32);
  SE_WCHAR user[DB_OWNER_NAME_UNITS], db[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS],
      name[DB_TABLE_NAME_UNITS];
  DB_instance_get_current_user(conn, user);
  db_parse_table_name(conn, upper, user, db, owner, name);
  db_strip_delimiters(owner);
  db_strip_delimiters(name);
  DB_RegistryRows rows;
  int rc = db_registry_read_rows(
      conn,
      u"SELECT to_char(text_length) FROM all_views WHERE owner = :o_name AND view_name = :v_name",
      {16}, &rows, {{":o_name", owner}, {":v_name", name}});
  if (rc != SE_SUCCESS) return rc;
  if (rows.rows.empty()) return SE_VIEW_NOEXIST;
  size_t length = std::stoul(std::string(rows.rows[0][0].begin(), rows.rows[0][0].end()));
  *text = static_cast<SE_WCHAR *>(calloc(length + 1, sizeof(SE_WCHAR)));
  if (!*text) return SE_OUT_OF_MEMORY;
  DB_RegistryRows body;
  rc = db_registry_read_rows(conn,
                             u"SELECT text FROM all_views WHERE owner = :o_name AND view_name = "
                             u":v_name",
                             {static_cast<int>(length) + 2}, &body,
                             {{":o_name", owner}, {":v_name", name}});
  if (rc != SE_SUCCESS) return rc;
  if (body.rows.empty()) return SE_VIEW_NOEXIST;
  db_wcopy(*text, length + 1, body.rows[0][0].c_str());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_get_owner(void) { return SE_SUCCESS; }

// UPDATE and SELECT texts of the update streams: the UPDATE of the rows a
// where clause chooses, of one row by its row-id column, of the rows a
// where clause over the layer's feature table chooses, and of rows by
// Oracle ROWID; and the SELECTs that find the rows of a where clause whose
// feature exists (with their documents' ids) and those whose shape column
// is still NULL, and the feature-table ROWIDs of a list of feature ids.
// The texts only read the stream; the caller frees them.
// Not here: preparing, binding and running them (dbupdate_exec.cpp).
//
// Numbering of the binds, which the update binds rely on:
//   1. every column value is ":a<n>", n its 1-based position in the
//      caller's list, so a column left out of the SET list leaves a gap;
//   2. the annotation values are ":a<count+1>" (CAD data) and
//      ":a<count+2>" (text);
//   3. an SDO shape is ":sdo1", an ST_GEOMETRY value ":st1" alone or
//      ":st1" to ":st14" inside the type's constructor, ROWIDs ":row<n>".
#include <cstdlib>

#include "db_access.h"
#include "db_geometry.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::Items;
using dbwrite::Lines;
using dbwrite::S_num;
using dbwrite::U16;

bool S_st_layer(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & DB_STORAGE_ST_GEOMETRY);
}

bool S_sdo_layer(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & DB_STORAGE_SDO_GEOMETRY);
}

bool S_anno_text_layer(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & 0x200000);
}

U16 S_bind(int32_t n) { return u":a" + S_num(n); }

// The name a column is written under: the last column of a set-row stream
// whose row id it carries is the row-id column, whatever the caller named it
// (a registration's stored name quoted; the key text of a write to an
// unregistered table stands as the caller gave it).
U16 S_name(const DB_StreamRecord *s, int32_t i) {
  if (s->update.set_row == 2 && i == s->column_count - 1 && s->update.rowid_column[0])
    return s->noreg_dml_mode ? U16(s->update.rowid_column)
                             : db_sql_identifier(s->update.rowid_column);
  return s->column_defs[i].name;
}

bool S_is_shape(const DB_StreamRecord *s, int32_t i) {
  return s->column_defs[i].qel_type == DB_COLTYPE_SHAPE;
}

bool S_is_xml(const DB_StreamRecord *s, int32_t i) {
  return s->column_defs[i].qel_type == DB_COLTYPE_XML;
}

bool S_null(const DB_StreamRecord *s, int32_t i) {
  return s->insert.indicators && s->insert.indicators[i] == -1;
}

bool S_anno_cad_column(const DB_StreamRecord *s, int32_t i) {
  return i == s->anno_cad_shape_position ||
         SES_wa_strcasecmp(S_name(s, i).c_str(), "SE_ANNO_CAD_DATA") == 0;
}

bool S_st_raster(const DB_StreamRecord *s, int32_t i) {
  return dbwrite::db_write_raster_pieces(s, i);
}

// The SDO value, marking whether the layer admits points only.
U16 S_sdo_value(DB_StreamRecord *s) {
  s->sqltype.point_only = s->layer && !(s->layer->eflags & 0xc001c);
  return u":sdo1";
}

// The value of a set shape column in the row and ROWID forms: a NULL
// SDO_GEOMETRY or ST_GEOMETRY value is written as NULL, a feature-table
// reference is always the column's bind.
U16 S_shape_value(DB_StreamRecord *s, int32_t i, int32_t n) {
  bool typed = s->insert.sdo_flag || S_st_layer(s);
  if (typed && S_null(s, i)) return u"NULL";
  if (s->insert.sdo_flag) return S_sdo_value(s);
  if (S_st_layer(s)) return dbwrite::db_write_st_geometry_value(s);
  return S_bind(n);
}

U16 S_raw_where(const DB_StreamRecord *s) {
  const SE_WCHAR *w = s->where_clause ? db_leftjust_where_clause(s->where_clause) : nullptr;
  U16 where = w && !db_is_string_empty(w) ? U16(w) : U16();
  if (!s->update.current_rows_only) return where;
  return where.empty() ? S_current_rows_condition()
                       : u"(" + where + u") AND " + S_current_rows_condition();
}

// The stream's where clause as the texts splice it: checked as one
// condition and in parentheses (db_condition_sql), empty for none; an
// id-list stream's own condition in parentheses as it is. 0, or -42 for
// text that is not one condition.
int S_where(const DB_StreamRecord *s, U16 *out) {
  out->clear();
  U16 raw = S_raw_where(s);
  if (raw.empty()) return 0;
  if (s->update.id_list_flag) {
    *out = u"(" + raw + u")";
    return 0;
  }
  return db_host_text_status(db_condition_sql(raw.c_str(), out), SE_INVALID_SQL);
}

// An XML column stays out of the SET list unless the caller's flag for
// it (by stream column) puts it in; without an own-storage handle the
// flags cannot name it.
bool S_xml_left_out(const DB_StreamRecord *s, int32_t i, const int32_t *xml_flags) {
  return S_is_xml(s, i) && (!xml_flags || !s->xml_handle || !xml_flags[i]) &&
         !S_xmltype_column(s, i);
}

U16 S_user_table(const DB_StreamRecord *s) {
  SE_WCHAR buf[DB_QUALIFIED_NAME_UNITS] = {};
  if (s->layer) {
    db_make_user_table_name(s->layer, buf);
    return buf;
  }
  return U16(s->table_owner) + u"." + U16(s->table_name);
}

// The qualifier of the business table's ROWID where the FROM list names
// the table with its owner: the bare table name, which stands for that
// FROM item.
U16 S_rowid_of(const DB_StreamRecord *s) {
  return U16(s->layer ? s->layer->table_name : s->table_name) + u".ROWID";
}

U16 S_feature_table(const DB_StreamRecord *s) {
  SE_WCHAR buf[DB_QUALIFIED_NAME_UNITS] = {};
  db_get_feature_table_name(s->layer, buf, 1);
  return buf;
}

// The stream's own-storage XML columns, in the order of its XML handle
// (none without one).
int32_t S_own_xml_count(const DB_StreamRecord *s) {
  return s->xml_handle ? db_xml_column_count(s) : 0;
}

// Their names, each qualified by the bare table name and followed by ",".
U16 S_own_xml_list(const DB_StreamRecord *s) {
  U16 list;
  const U16 q = s->layer ? s->layer->table_name : s->table_name;
  for (int32_t c = 0; c < S_own_xml_count(s); c++)
    list += q + u"." + S_name(s, db_xml_column_position(s, c)) + u",";
  return list;
}

// The business table's key as the last item of a select list, qualified
// as the XML columns are: ", T.<key>", or nothing without a key.
U16 S_key_item(const DB_StreamRecord *s, const SE_WCHAR *key_column) {
  if (!key_column || !key_column[0]) return U16();
  return u", " + U16(s->layer ? s->layer->table_name : s->table_name) + u"." + U16(key_column);
}

int S_hand_out(const U16 &text, SE_WCHAR **out) {
  *out = SES_wstrdup(text.c_str());
  return *out ? 0 : SE_OUT_OF_MEMORY;
}

}  // namespace

int S_gen_update_table_stmt(DB_StreamRecord *s, SE_WCHAR **out, int32_t *shape_written) {
  *out = nullptr;
  *shape_written = 0;
  DB_InsertRecord &ins = s->insert;
  Lines l;
  l.line(u"UPDATE " + U16(s->table_owner) + u"." + U16(s->table_name));
  U16 where = S_raw_where(s), cond;
  if (int rc = S_where(s, &cond)) return rc;
  bool raster_alias = (s->raster_storage_kind == 2 || s->raster_storage_kind == 3) &&
                      where.size() >= 2 && (where[0] == u't' || where[0] == u'T') &&
                      where[1] == u'.';
  if (raster_alias)
    l.line(u" t SET ");
  else if (S_st_layer(s))
    l.line(u" " + U16(s->layer->table_name) + u" SET ");
  else
    l.line(u" SET ");
  Items set;
  for (int32_t i = 0; i < s->column_count; i++) {
    if (i == s->anno_cad_shape_position) continue;
    U16 value = S_bind(i + 1);
    if (S_is_shape(s, i)) {
      if (!s->layer) continue;
      *shape_written = 1;
      if (S_null(s, i))
        value = u"NULL";
      else if (S_sdo_layer(s))
        value = S_sdo_value(s);
      else if (S_st_layer(s))
        value = ins.archive_update ? dbwrite::db_write_st_geometry_value(s) : U16(u":st1");
    } else if (S_st_raster(s, i)) {
      value = dbwrite::db_write_st_raster_value(s);
    }
    set.add(S_name(s, i) + u" = " + value);
  }
  l.text += set.text;
  if (s->anno_cad_shape_position != -1 && *shape_written) {
    l.line(u", SE_ANNO_CAD_DATA = " + S_bind(s->column_count + 1));
    if (S_anno_text_layer(s)) l.line(u",SE_ANNO_TEXT = " + S_bind(s->column_count + 2));
  }
  if (ins.archive_update) l.line(u",roz_from_date = :roz1 ");
  if (!cond.empty()) {
    l.line(u" WHERE " + cond);
    if (ins.archive_update) l.line(u" AND ROZ_TO_DATE = :max_date");
  } else if (ins.archive_update) {
    l.line(u" WHERE ROZ_TO_DATE = :max_date");
  }
  // An ST_GEOMETRY value travels whole in ":st1", its points in the
  // value's own temporary LOB, so no points are returned for writing.
  return S_hand_out(l.text, out);
}

int S_gen_update_table_row_stmt(DB_StreamRecord *s, int32_t with_shape, const int32_t *xml_flags,
                                int32_t versioned, SE_WCHAR **out, const SE_WCHAR *rowid_column) {
  *out = nullptr;
  DB_InsertRecord &ins = s->insert;
  Lines l;
  l.line(u"UPDATE " + U16(s->table_owner) + u"." + U16(s->table_name));
  if (S_st_layer(s)) l.line(u" " + U16(s->layer->table_name));
  l.line(u" SET ");
  Items set;
  bool st_written = false;
  int32_t count = s->column_count;
  for (int32_t i = 0; i + 1 < count; i++) {
    if (S_is_shape(s, i) && !with_shape) continue;
    if (S_anno_cad_column(s, i) || S_xml_left_out(s, i, xml_flags)) continue;
    U16 value = S_bind(i + 1);
    if (S_is_shape(s, i) && s->layer) {
      value = S_shape_value(s, i, i + 1);
      st_written = st_written || (S_st_layer(s) && !S_null(s, i));
    } else if (S_st_raster(s, i)) {
      value = dbwrite::db_write_st_raster_value(s);
    }
    set.add(S_name(s, i) + u" = " + value);
  }
  l.text += set.text;
  if (with_shape && s->anno_cad_shape_position != -1) {
    l.line(u", SE_ANNO_CAD_DATA = " + S_bind(count + 1));
    if (S_anno_text_layer(s)) l.line(u",SE_ANNO_TEXT = " + S_bind(count + 2));
  }
  if (ins.archive_update) l.line(u",ROZ_FROM_DATE = :roz1 ");
  l.line(u" WHERE " + db_sql_identifier(rowid_column) + u" = " + S_bind(count));
  if (versioned) l.line(u" AND QEL_STATE_ID = " + S_bind(count + 1));
  if (ins.archive_update) l.line(u" AND ROZ_TO_DATE = :max_date");
  if (s->update.current_rows_only) l.line(u" AND " + S_current_rows_condition());
  if (st_written && ins.st_mode == 0) ins.st_mode = 3;
  return S_hand_out(l.text, out);
}

int S_gen_update_table_join_stmt(DB_StreamRecord *s, SE_WCHAR **out) {
  *out = nullptr;
  U16 t = S_user_table(s), f = S_feature_table(s), col = s->layer->spatial_column;
  U16 text = S_st_layer(s) ? u"UPDATE " + t + u" " + U16(s->layer->table_name) + u" SET "
                           : u"UPDATE " + t + u" SET ";
  Items set;
  for (int32_t i = 0; i < s->column_count; i++) {
    if (i == s->anno_cad_shape_position) continue;
    U16 value = S_bind(i + 1);
    if (S_is_shape(s, i) && s->insert.sdo_flag) {
      value = S_null(s, i) ? U16(u"NULL") : S_sdo_value(s);
    } else if (S_is_shape(s, i) && S_st_layer(s)) {
      value = S_null(s, i) ? U16(u"NULL") : U16(u":st1");
    }
    set.add(S_name(s, i) + u" = " + value, u", ");
  }
  text += set.text;
  if (s->anno_cad_shape_position != -1)
    text += u" ,SE_ANNO_CAD_DATA = " + S_bind(s->column_count + 1);
  if (s->anno_cad_text_position != -1) text += u" ,SE_ANNO_TEXT = " + S_bind(s->column_count + 2);
  U16 where;
  if (int rc = S_where(s, &where)) return rc;
  text += u" WHERE ROWID IN (SELECT " + S_rowid_of(s) + u" FROM " + t + u", " + f + u" " + col +
          u" WHERE " + t + u"." + col + u" = " + col + u".FID";
  text += where.empty() ? U16(u")") : u" AND " + where + u")";
  return S_hand_out(text, out);
}

int S_gen_update_table_by_rowid_stmt(DB_StreamRecord *s, int32_t nrows, int32_t with_shape,
                                     const int32_t *xml_flags, SE_WCHAR **out) {
  *out = nullptr;
  DB_InsertRecord &ins = s->insert;
  U16 table = S_user_table(s);
  U16 text = S_st_layer(s) ? u"UPDATE " + table + u" " + U16(s->layer->table_name) + u" SET "
                           : u"UPDATE " + table + u" SET ";
  Items set;
  bool st_written = false;
  for (int32_t i = 0; i < s->column_count; i++) {
    if (i == s->anno_cad_shape_position || S_xml_left_out(s, i, xml_flags)) continue;
    if (S_is_shape(s, i)) {
      bool special = s->insert.sdo_flag || S_st_layer(s);
      if (!special && !with_shape) continue;
      if (!s->layer) continue;
      st_written = st_written || (S_st_layer(s) && !S_null(s, i));
      set.add(S_name(s, i) + u" = " + S_shape_value(s, i, i + 1), special ? u"," : u", ");
      continue;
    }
    if (S_st_raster(s, i)) {
      set.add(S_name(s, i) + u" = " + dbwrite::db_write_st_raster_value(s), u",");
      continue;
    }
    set.add(S_name(s, i) + u" = " + S_bind(i + 1), u", ");
  }
  text += set.text;
  if (with_shape && s->anno_cad_shape_position != -1)
    text += u" ,SE_ANNO_CAD_DATA = " + S_bind(s->column_count + 1);
  if (with_shape && s->anno_cad_text_position != -1)
    text += u" ,SE_ANNO_TEXT = " + S_bind(s->column_count + 2);
  if (ins.archive_update) {
    text += u",ROZ_FROM_DATE = :roz1 WHERE " + db_sql_identifier(ins.archive_rowid_column) +
            u" = :id AND roz_to_date = :max_date";
  } else if (nrows == 1) {
    text += u" WHERE ROWID = :row1";
  } else {
    text += u" WHERE ROWID in (:row1";
    for (int32_t r = 2; r <= nrows; r++) text += u", :row" + S_num(r);
    text += u")";
  }
  if (st_written && ins.st_mode == 0) ins.st_mode = 4;
  return S_hand_out(text, out);
}

int S_gen_select_attr_ftr_xml_stmt(DB_StreamRecord *s, int32_t with_features, SE_WCHAR **out,
                                   const SE_WCHAR *key_column) {
  *out = nullptr;
  U16 t = S_user_table(s), where;
  if (int rc = S_where(s, &where)) return rc;
  bool feature_table = with_features && s->layer && !S_st_layer(s) && !S_sdo_layer(s);
  const int32_t xml = S_own_xml_count(s);
  U16 text = u"SELECT ";
  if (xml > 0) text += u"DISTINCT " + S_own_xml_list(s);
  text += S_rowid_of(s);
  if (!feature_table) {
    text += S_key_item(s, key_column) + u" FROM " + t;
    if (!where.empty()) text += u" WHERE " + where;
    return S_hand_out(text, out);
  }
  U16 col = s->layer->spatial_column;
  text += u", " + t + u"." + col;
  if (xml == 0) text += u", " + col + u".ROWID";
  text +=
      S_key_item(s, key_column) + u" FROM " + t + u", " + S_feature_table(s) + u" " + col + u" ";
  text += where.empty() ? U16(u"WHERE (") : u"WHERE " + where + u" AND (";
  text += t + u"." + col + u" IS NOT NULL AND " + t + u"." + col + u" = " + col + u".FID)";
  return S_hand_out(text, out);
}

int S_gen_select_ftr_rowid_stmt(DB_StreamRecord *s, U16 *out) {
  U16 col = s->layer->spatial_column;
  *out = u"SELECT " + col + u".ROWID FROM " + S_feature_table(s) + u" " + col + u" WHERE " +
         S_id_list_condition(s, col + u".FID");
  return 0;
}

int S_gen_select_attr_stmt(DB_StreamRecord *s, int32_t with_features, int32_t xml_column,
                           SE_WCHAR **out, const SE_WCHAR *key_column) {
  *out = nullptr;
  U16 t = S_user_table(s), where;
  if (int rc = S_where(s, &where)) return rc;
  const bool features = with_features && s->layer;
  if (!features && (xml_column < 0 || xml_column >= S_own_xml_count(s)))
    return SE_INVALID_PARAM_VALUE;
  U16 text = u"SELECT ";
  if (features) text += S_own_xml_list(s);
  text += u"ROWID" + S_key_item(s, key_column) + u" FROM " + t + u" WHERE ";
  if (!where.empty()) text += where + u" AND ";
  text +=
      features ? U16(s->layer->spatial_column) : S_name(s, db_xml_column_position(s, xml_column));
  text += u" IS NULL";
  return S_hand_out(text, out);
}

int S_gen_select_attr_join_stmt(DB_StreamRecord *s, SE_WCHAR **out) {
  *out = nullptr;
  U16 t = S_user_table(s), col = s->layer->spatial_column, where;
  if (int rc = S_where(s, &where)) return rc;
  U16 text = u"SELECT " + S_rowid_of(s) + u" FROM " + t + u", " + S_feature_table(s) + u" " + col +
             u" WHERE " + t + u"." + col + u" = " + col + u".FID AND " + t + u"." + col +
             u" IS NULL";
  if (!where.empty()) text += u" AND " + where;
  return S_hand_out(text, out);
}

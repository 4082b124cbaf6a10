// The engine under the update streams: prepares one of the UPDATE forms
// (by where clause, through the feature table, of one row, by ROWID) on the
// stream's update statement, binds the stream's value buffers to the
// ":a<n>" placeholders, runs it, and hands SDO_GEOMETRY and ST_GEOMETRY
// shapes and large objects to the writers that own them.
// Not here: the texts (dbupdate_text.cpp), the feature and missing-row
// families (dbupdate_feature.cpp), the host's entry points (dbupdate.cpp).
//
// Invariants:
//   1. update.prepared is set only while the update statement holds the
//      plain form (kPlainForm) or the join to the feature table (kJoinForm)
//      of the where clause's update; every other form clears it, so a later
//      execution never runs a statement prepared for another form; the
//      kept form serves rows whose shape is of the kind it was made for
//      (update.shape_written, S_shape_form: 1 a bound value, 2 NULL in
//      the text);
//   2. only placeholders that stand in the prepared text are bound;
//   3. a failed execution other than -38 frees the statement;
//   4. on a table that keeps its history in its own rows, the current rows
//      an execution changes are closed and copied first (insert.
//      archive_in_progress), and every failure after that undoes the close.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_archive.h"
#include "db_geometry.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_write.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

// update.prepared: the where clause's update kept prepared, on the table
// alone or joined to the feature table.
constexpr int32_t kPlainForm = 1, kJoinForm = 2;

bool S_is_lob(int32_t t) {
  return t == DB_COLTYPE_BLOB || t == DB_COLTYPE_CLOB || t == DB_COLTYPE_NCLOB;
}

bool S_st_layer(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & DB_STORAGE_ST_GEOMETRY);
}

bool S_shape_null(const DB_StreamRecord *s) {
  int32_t p = s->shape_position;
  return p >= 0 && p < s->column_count && s->insert.indicators[p] == -1;
}

bool S_has_shape(const DB_StreamRecord *s) {
  return s->shape_position >= 0 && s->shape_position < s->column_count;
}

// What the where clause's texts write into a layer's shape column for the
// row in the buffers: 0 nothing (no layer or no shape column), 1 the bound
// value, 2 NULL (written into the text, no value bound).
int32_t S_shape_form(const DB_StreamRecord *s) {
  if (!s->layer || !S_has_shape(s)) return 0;
  return S_shape_null(s) ? 2 : 1;
}

// Invariant 2: the placeholder stands in the text, not as the start of a
// longer one (":a1" in ":a12").
bool S_in_text(const DB_SDA_DEF *sda, const char *name) {
  if (!sda->sql_text) return false;
  U16 text(sda->sql_text), want(name, name + strlen(name));
  for (size_t at = text.find(want); at != U16::npos; at = text.find(want, at + 1)) {
    char16_t next = at + want.size() < text.size() ? text[at + want.size()] : u' ';
    if (next < u'0' || next > u'9') return true;
  }
  return false;
}

int S_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message) {
  s->update.prepared = 0;
  return S_bind_failed(s, sda, message);
}

// Describes the stream's columns once (their Oracle types decide LONG or
// LONG RAW for the large objects).
int S_describe(DB_StreamRecord *s) {
  if (s->blobtype.described || !s->column_defs) return 0;
  std::vector<const SE_WCHAR *> names;
  for (int32_t i = 0; i < s->column_count; i++) names.push_back(s->column_defs[i].name);
  return S_describe_columns(s, s->table_owner, s->table_name, s->column_count, names.data());
}

// Prepares text on the update statement with room for nbinds binds.
int S_prepare_update(DB_StreamRecord *s, const SE_WCHAR *text, int32_t nbinds) {
  DB_SDA_DEF *sda = S_update_sda(s);
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  s->update.prepared = 0;
  sda->nbind_cols = nbinds;
  return S_prepare_statement(s, sda, text);
}

int32_t S_lob_columns(const DB_StreamRecord *s) {
  int32_t n = 0;
  for (int32_t i = 0; i < s->column_count; i++) n += S_is_lob(s->column_defs[i].qel_type);
  return n;
}

// The large objects of the row, bound at each execution.
int S_bind_lobs(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  for (int32_t i = 0; i < s->column_count; i++) {
    if (!S_is_lob(s->column_defs[i].qel_type) || i == s->anno_cad_shape_position) continue;
    if (SES_wa_strcasecmp(s->column_defs[i].name, "SE_ANNO_CAD_DATA") == 0) continue;
    char name[16];
    snprintf(name, sizeof name, ":a%d", i + 1);
    if (!S_in_text(sda, name)) continue;
    if (S_bind_lob(s, sda, name, i) != 0) {
      s->update.prepared = 0;
      return SE_DB_IO_ERROR;
    }
  }
  return 0;
}

// The annotation CAD value and text of an SDO_GEOMETRY layer's row.
int S_bind_spatial_annocad_column(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  DB_InsertRecord &ins = s->insert;
  char name[16];
  snprintf(name, sizeof name, ":a%d", s->column_count + 1);
  if (S_in_text(sda, name)) {
    static unsigned char empty = 0;
    bool present = ins.anno_cad && ins.anno_cad_length > 0;
    ins.anno_cad_indicator = present ? 0 : -1;
    if (db_sda_bind_by_name(sda, name, present ? ins.anno_cad : &empty,
                            present ? ins.anno_cad_length : 0, SQLT_LBI, &ins.anno_cad_indicator,
                            nullptr) != 0)
      return S_failed(s, sda, "S_bind_spatial_annocad_column: SE_ANNOCAD_DATA Bind Error (%d).\n");
  }
  int32_t t = s->anno_cad_text_position;
  snprintf(name, sizeof name, ":a%d", s->column_count + 2);
  if (t < 0 || t >= ins.bind_columns || !S_in_text(sda, name)) return 0;
  if (db_sda_bind_by_name(sda, name, ins.values[t], 512, SQLT_CHR, &ins.indicators[t],
                          &ins.lengths[t]) != 0)
    return S_failed(s, sda, "S_bind_spatial_annocad_column: SE_ANNO_TEXT Bind Error (%d).\n");
  return 0;
}

// The ST_Raster value of the row, written through the type's constructor:
// its pieces bound on the statement this execution runs (the row copy kept
// the host's value).
int S_bind_raster_pieces(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  const int32_t i = s->raster_column_index;
  if (i < 0 || i >= s->column_count || !dbwrite::db_write_raster_pieces(s, i) ||
      !S_in_text(sda, ":stType"))
    return 0;
  const void *value = nullptr;
  memcpy(&value, s->insert.values[i], sizeof value);
  int rc = dbwrite::db_write_raster_value(s, sda, value, s->insert.indicators[i] == -1);
  if (rc != 0) s->update.prepared = 0;
  return rc;
}

// The shape of the row before the execution: an SDO_GEOMETRY value into
// the bound object, an ST_GEOMETRY value staged for its writer.
int S_shape_before(DB_StreamRecord *s) {
  s->update.st_bound = 0;
  if (!S_has_shape(s) || S_shape_null(s) || !s->layer) return 0;
  auto *slot = static_cast<COMPRESSED_FEATURE *>(s->insert.values[s->shape_position]);
  if (s->insert.sdo_flag) {
    s->feature = slot;
    s->sqltype.bind_row = 0;
    return db_sqltype_buffer_feature(s);
  }
  if (!S_st_layer(s)) return 0;
  s->feature = slot;
  s->update.st_bound = 1;
  // With closed rows the value goes whole into the copy's constructor.
  if (s->insert.st_mode == 0 && !s->insert.archive_in_progress) return db_stgeom_set_update_row(s);
  int rc = db_stgeom_set_attr_bind(s);
  if (rc == 0) rc = db_stgeom_bind_attributes(s);
  if (rc == 0) rc = db_stgeom_bind_points_attribute(s);
  return rc;
}

// The ST_GEOMETRY writer's work after rows were updated.
int S_shape_after(DB_StreamRecord *s) {
  if (!s->update.st_bound) return 0;
  s->update.st_bound = 0;
  if (s->insert.st_mode == 0 && s->insert.archive_in_progress) return 0;
  if (s->insert.st_mode == 0) return db_stgeom_write_buffered_points(s, 0);
  int rc = db_stgeom_execute_insert_update(s);
  db_stgeom_reset_points(s);
  return rc;
}

// The ST_GEOMETRY staging dropped after a failed execution.
void S_shape_dropped(DB_StreamRecord *s) {
  if (s->update.st_bound && s->st_state) db_stgeom_reset_points(s);
  s->update.st_bound = 0;
}

}  // namespace

bool S_feature_table_layer(const DB_StreamRecord *s) {
  return s->layer &&
         (s->layer->eflags & (DB_STORAGE_QELBINARY | DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB));
}

DB_SDA_DEF *S_update_sda(DB_StreamRecord *s) { return S_own_sda(s); }

int S_write_status(int ora) {
  static const struct {
    int ora, status;
  } kMap[] = {{DB_ORA_INVALID_IDENTIFIER, SE_ATTR_NOEXIST},
              {DB_ORA_INVALID_RELATIONAL_OPERATOR, SE_INVALID_SQL},
              {DB_ORA_NO_TABLE, SE_TABLE_NOEXIST},
              {DB_ORA_INSUFFICIENT_PRIVILEGES, SE_NO_PERMISSIONS},
              {0, 0}};
  for (int i = 0; kMap[i].ora; i++)
    if (kMap[i].ora == ora) return kMap[i].status;
  return SE_DB_IO_ERROR;
}

// Binds the columns of the prepared text by host type (the large objects at
// each execution, the SDO_GEOMETRY and ST_GEOMETRY shapes by their writers).
static int S_bind_update_table(DB_StreamRecord *s, int32_t with_shape) {
  DB_InsertRecord &ins = s->insert;
  DB_SDA_DEF *sda = S_update_sda(s);
  for (int32_t i = 0; i < s->column_count; i++) {
    const SE_COLUMN_DEFW &d = s->column_defs[i];
    char name[16];
    snprintf(name, sizeof name, ":a%d", i + 1);
    if (S_is_lob(d.qel_type) || !S_in_text(sda, name)) continue;
    if (d.qel_type == DB_COLTYPE_SHAPE) {
      if (!with_shape || !S_feature_table_layer(s)) continue;
      auto *slot = static_cast<COMPRESSED_FEATURE *>(ins.values[i]);
      int rc = S_bind_column(s, sda, name, &d, &slot->fid, &ins.indicators[i], &ins.lengths[i], 0);
      if (rc != 0) return rc;
      continue;
    }
    if (S_xmltype_column(s, i)) {
      int rc = S_bind_xmltype_column(s, sda, name, i);
      if (rc != 0) return rc;
      continue;
    }
    if (dbwrite::db_write_raster_object(s, i)) {
      int rc = dbwrite::db_write_raster_bind(s, sda, name);
      if (rc != 0) return rc;
      continue;
    }
    int rc = S_bind_column(s, sda, name, &d, ins.values[i], &ins.indicators[i], &ins.lengths[i], 0);
    if (rc != 0) return rc;
  }
  return 0;
}

int S_execute_update_table(DB_StreamRecord *s) {
  DB_SDA_DEF *sda = S_update_sda(s);
  int rc = S_bind_lobs(s, sda);
  if (rc == 0) rc = S_bind_raster_pieces(s, sda);
  if (rc == 0) rc = S_shape_before(s);
  if (rc == 0 && s->insert.sdo_flag && s->anno_cad_shape_position != -1)
    rc = S_bind_spatial_annocad_column(s, sda);
  if (rc != 0) {
    S_shape_dropped(s);
    return rc;
  }
  // The update by row ids of an archiving table runs once per closed row.
  int32_t iterations = s->insert.archive_in_progress == 2 ? s->insert.archive_rows : 1;
  if (iterations < 1) {
    S_shape_dropped(s);
    return SE_NO_ROW_UPDATED;
  }
  if (db_sda_execute_nrows(sda, ub4(iterations)) != 0) {
    S_shape_dropped(s);
    ErrorVector e = db_sda_oci_error(sda);
    db_stream_err(s, e);
    if (S_write_status(e.code) == SE_ATTR_NOEXIST) return SE_ATTR_NOEXIST;
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "S_execute_update_table OCI Execute Error (%d).\n", e.code);
    db_sda_free(sda);
    db_sda_init(s->connection, sda);
    s->update.prepared = 0;
    return SE_DB_IO_ERROR;
  }
  if (sda->rows_processed < 1) {
    S_shape_dropped(s);
    return SE_NO_ROW_UPDATED;
  }
  return S_shape_after(s);
}

int S_init_update_table(DB_StreamRecord *s, int form) {
  int rc = S_describe(s);
  if (rc != 0) return rc;
  SE_WCHAR *text = nullptr;
  int32_t shape_written = 0;
  if (form == 1) {
    const SE_WCHAR *w = s->where_clause ? db_leftjust_where_clause(s->where_clause) : nullptr;
    // Without a layer or a where clause there is no join to try: the
    // column is simply missing.
    if (!S_feature_table_layer(s) || s->layer->layer_id == 0 || !w || db_is_string_empty(w))
      return SE_ATTR_NOEXIST;
    rc = S_gen_update_table_join_stmt(s, &text);
  } else {
    rc = S_gen_update_table_stmt(s, &text, &shape_written);
  }
  if (rc != 0) return rc;
  bool st_value = shape_written && !S_shape_null(s) && S_st_layer(s);
  int32_t nbinds = s->column_count + 2 + (S_lob_columns(s) > 0) + S_where_binds(s) +
                   (s->insert.archive_update ? 2 : 0);
  rc = S_prepare_update(s, text, nbinds + (st_value ? 16 : 0));
  free(text);
  if (rc != 0) return rc;
  bool with_shape = !s->layer || !S_feature_table_layer(s);
  if ((rc = S_bind_update_table(s, with_shape)) != 0) return rc;
  if (form == 0 && s->insert.archive_update &&
      (rc = db_archive_update_row_set_bind(s, S_update_sda(s))) != 0)
    return rc;
  if (shape_written && !S_shape_null(s) && s->insert.sdo_flag)
    rc = db_sqltype_bind_columns2(s, S_update_sda(s));
  else if (st_value)
    rc = db_stgeom_alloc_update_feature(s, nullptr);
  if (rc == 0) {
    s->update.prepared = form == 0 ? kPlainForm : kJoinForm;
    s->update.shape_written = S_shape_form(s);
  }
  return rc;
}

// Closes and copies the current rows the next execution changes (tables
// that keep their history in their own rows).
int S_archive_close(DB_StreamRecord *s, int form) {
  DB_InsertRecord &ins = s->insert;
  if (!ins.archive_update) return 0;
  int rc = form == 0 ? db_archive_update_batch(s, ins.archive_registration_id)
                     : db_archive_update_by_oid(s, ins.archive_registration_id, u"");
  if (rc == 0) ins.archive_in_progress = 1;
  return rc;
}

// The end of an execution: a failure after the close undoes it; in import
// mode a refused row is cached and the status left by the cache returned.
int S_archive_finish(DB_StreamRecord *s, int rc) {
  DB_InsertRecord &ins = s->insert;
  int32_t closed = ins.archive_in_progress;
  ins.archive_in_progress = 0;
  ins.archive_rows = 0;
  if (rc == 0) return rc;
  if (closed) db_archive_restore_update(s, ins.archive_registration_id);
  if (ins.archive_import && rc != SE_NO_ROW_UPDATED) {
    ins.archive_object_id = S_archive_object_id(s, ins.values, ins.indicators, -1);
    db_archive_cache_error(s, ins.values, &rc);
  }
  return rc;
}

dbwrite::U16 S_current_rows_condition() {
  return u"ROZ_TO_DATE = TO_DATE('9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS')";
}

int S_update_closed_first(DB_StreamRecord *s, const SE_WCHAR *rowid_column, int32_t row_id,
                          const std::function<int()> &update) {
  DB_InsertRecord &ins = s->insert;
  int rc = 0;
  if (rowid_column) {
    ins.archive_object_id = row_id;
    rc = db_archive_update_by_oid(s, ins.archive_registration_id, rowid_column);
  } else {
    rc = db_archive_update_batch(s, ins.archive_registration_id);
  }
  if (rc != 0) return rc;
  ins.archive_in_progress = 1;
  // The closed rows are done with: the update writes the current copies
  // as it writes any table's rows, by ROWID or by row id, not closing
  // them again.
  ins.archive_update = 0;
  s->update.current_rows_only = 1;
  rc = update();
  ins.archive_update = 1;
  s->update.current_rows_only = 0;
  return S_archive_finish(s, rc);
}

static int S_update_business_table_once(DB_StreamRecord *s);

int S_update_business_table(DB_StreamRecord *s) {
  return S_archive_finish(s, S_update_business_table_once(s));
}

// Whether the logger's query of the rows failed on a column the where
// clause names that the table lacks (the server's ORA-904): the plain
// update would fail alike, and the join to the feature table is tried.
static bool S_column_missing(const DB_StreamRecord *s, int rc) {
  return rc == SE_ATTR_NOEXIST ||
         (rc != 0 && (s->extended_error.dbms_error == DB_ORA_INVALID_IDENTIFIER ||
                      s->connection->xerr.dbms_error == DB_ORA_INVALID_IDENTIFIER));
}

// One execution on the prepared form: the rows it is about to change are
// logged and locked, and their current versions closed, again (with new
// parameter values they may be other rows).
static int S_run_prepared_form(DB_StreamRecord *s) {
  int rc = S_log_rowlck_update_business_table(s, s->update.prepared == kJoinForm ? 1 : 0);
  if (rc == 0 && !s->insert.archive_in_progress) rc = S_archive_close(s, 0);
  if (rc == 0) rc = S_bind_where(s, S_update_sda(s));
  return rc != 0 ? rc : S_execute_update_table(s);
}

// The first execution settles the form, plain or joined, before anything
// of the rows is logged, locked or closed: the plain form first; a where
// clause naming feature-table columns (the logger's query, or the update
// itself, answers -38) takes the join form, which stays prepared too.
static int S_update_business_table_once(DB_StreamRecord *s) {
  // A kept text writes the shape of the kind it was made for (a value, or
  // NULL): a row of the other kind settles the form again.
  if (s->update.prepared && s->update.shape_written != S_shape_form(s)) s->update.prepared = 0;
  if (s->update.prepared) return S_run_prepared_form(s);
  int rc = 0;
  for (int pass = 0; pass < 2; pass++) {
    if ((rc = S_init_update_table(s, pass)) != 0) return rc;
    rc = S_log_rowlck_update_business_table(s, pass);
    if (pass == 0 && S_column_missing(s, rc)) {
      DB_stream_clear_xerr(s);
      db_clear_qel_error(s->connection);
      s->update.prepared = 0;
      continue;
    }
    if (rc != 0) return rc;
    if (!s->insert.archive_in_progress && (rc = S_archive_close(s, 0)) != 0) return rc;
    if ((rc = S_bind_where(s, S_update_sda(s))) != 0) return rc;
    rc = S_execute_update_table(s);
    if (rc != SE_ATTR_NOEXIST) break;
    s->update.prepared = 0;
  }
  return rc;
}

int S_init_update_table_row(DB_StreamRecord *s, const SE_WCHAR *rowid_column, int32_t with_shape,
                            const int32_t *xml_flags) {
  int rc = S_describe(s);
  if (rc != 0) return rc;
  bool sdo = s->layer && (s->layer->eflags & DB_STORAGE_SDO_GEOMETRY) && S_has_shape(s);
  if (sdo && with_shape) {
    s->insert.sdo_flag = 1;
    if ((rc = db_sqltype_allocate_buffers(s)) != 0) return rc;
  }
  if (s->insert.archive_update) {
    // A NULL row id names no row: nothing is closed, and the update finds
    // none (the buffer still holds the row id of the stream's row before).
    int32_t last = s->column_count - 1;
    bool named = s->insert.indicators[last] != -1;
    s->insert.archive_object_id =
        named ? S_read_rowid(s->column_defs[last], s->insert.values[last]) : 0;
    if (named && (rc = S_archive_close(s, 1)) != 0) return rc;
  }
  SE_WCHAR *text = nullptr;
  if ((rc = S_gen_update_table_row_stmt(s, with_shape, xml_flags, 0, &text, rowid_column)) != 0)
    return rc;
  int32_t extra = s->insert.sdo_flag ? 4 : S_st_layer(s) ? 14 : 0;
  if (s->insert.archive_update) extra += 16;
  rc = S_prepare_update(s, text, s->column_count + 2 + extra + S_lob_columns(s));
  free(text);
  if (rc != 0) return rc;
  bool typed_value = with_shape && S_has_shape(s) && !S_shape_null(s);
  if (typed_value && S_st_layer(s) && (rc = db_stgeom_init_feature(s)) != 0) return rc;
  if (typed_value && s->insert.sdo_flag && (rc = db_sqltype_bind_columns2(s, S_update_sda(s))) != 0)
    return rc;
  if ((rc = S_bind_update_table(s, with_shape)) != 0) return rc;
  return s->insert.archive_update ? db_archive_update_row_set_bind(s, S_update_sda(s)) : 0;
}

int S_update_business_table_row(DB_StreamRecord *s, const SE_WCHAR *rowid_column) {
  int rc;
  if (s->layer && S_has_shape(s)) {
    rc = S_init_update_table_row(s, rowid_column, 1, nullptr);
  } else {
    bool anything = false;
    for (int32_t i = 0; i + 1 < s->column_count; i++) {
      int32_t t = s->column_defs[i].qel_type;
      // own-storage documents are written apart; XMLType values are row values
      anything =
          anything || (t != DB_COLTYPE_SHAPE && (t != DB_COLTYPE_XML || S_xmltype_column(s, i)));
    }
    if (!anything) return 0;
    rc = S_init_update_table_row(s, rowid_column, 0, nullptr);
  }
  return S_archive_finish(s, rc != 0 ? rc : S_execute_update_table(s));
}

int S_init_update_table_by_rowid(DB_StreamRecord *s, int32_t nrows, const SE_WCHAR *rowids,
                                 int32_t with_shape, const int32_t *xml_flags, int32_t keep) {
  int rc = S_describe(s);
  if (rc != 0) return rc;
  if (s->insert.archive_update) {
    if ((rc = db_archive_update_by_rowid(s, s->insert.archive_registration_id, nrows, rowids)) != 0)
      return rc;
    s->insert.archive_in_progress = 2;
  }
  SE_WCHAR *text = nullptr;
  if ((rc = S_gen_update_table_by_rowid_stmt(s, nrows, with_shape, xml_flags, &text)) != 0)
    return rc;
  DB_SDA_DEF *sda = S_update_sda(s);
  bool same = keep == 1 && sda->sql_text && U16(sda->sql_text) == U16(text);
  if (!same) {
    int32_t extra = s->insert.sdo_flag ? 7 : S_st_layer(s) ? 14 : 0;
    rc = S_prepare_update(s, text, nrows + S_lob_columns(s) + s->column_count + 2 + extra);
  }
  free(text);
  if (rc != 0) return rc;
  bool typed_value = S_has_shape(s) && !S_shape_null(s) && s->layer;
  if (typed_value && S_st_layer(s) && (rc = db_stgeom_init_feature(s)) != 0) return rc;
  if (typed_value && s->insert.sdo_flag && (rc = db_sqltype_bind_columns2(s, sda)) != 0) return rc;
  if ((rc = S_bind_update_table(s, with_shape)) != 0) return rc;
  if (s->insert.archive_update)
    return db_archive_update_by_id_set_bind(s, s->insert.archive_registration_id, sda);
  for (int32_t r = 0; r < nrows; r++) {
    char name[16];
    snprintf(name, sizeof name, ":row%d", r + 1);
    void *at = const_cast<SE_WCHAR *>(rowids) + size_t(r) * kRowIdUnits;
    if (db_sda_bind_by_name(sda, name, at, kRowIdUnits * 2, SQLT_CHR, nullptr, nullptr) != 0)
      return S_failed(s, sda, "S_init_update_table_by_rowid OCI Bind Error (%d).\n");
  }
  return 0;
}

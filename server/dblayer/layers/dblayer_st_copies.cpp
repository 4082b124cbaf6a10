// Shapes copied row by row into an ST_GEOMETRY column of the same rows, as
// the storage migrations need it: an SDO_GEOMETRY layer's values (read by
// the SDO codec, with the annotation and CAD parts an SE_ANNO_CAD_DATA
// column keeps merged in) into the conversion column QEL_CONVERSION, and an
// ST_GEOMETRY layer's values of basic precision rewritten in place at high
// precision. Each row's shape is read on a reader stream into the host's
// compressed shape and written back as one QEL.ST_GEOMETRY object on a
// writer stream that sees the layer as ST_GEOMETRY, keyed by the
// registered row-id column; commits every 100 rows and at the end.
// Not here: the migrations around them (dblayer_migrate_st,
// dblayer_migrate_precision), the codec and the ST object (the geometry
// subsystem).
//
// Invariants:
//   1. Rows without a value are not written: they keep what they hold.
//   2. Both streams see the caller's layer (copies) and the one shape
//      record; neither frees them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "layers_internal.h"
#include "layers_migrate.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {
constexpr int kNeedData = 99;
constexpr int32_t kCommitRows = 100;
constexpr int32_t kTraceRows = 10000;
constexpr int32_t kPointsBuffer = 1 << 16;
constexpr int kStValue = 2;     // an ST object that is not NULL and has attributes
constexpr int kSkipRow = 1;     // a read that leaves the row as it is
constexpr int kEmptyValue = 3;  // an ST value with attributes and no points
// layer_mask: SE_ANNO_CAD_DATA holds the row's whole shape, which stands
// for the shape in place of the SDO value (as the layer's queries read it).
constexpr int32_t kWholeShapeKept = 0x80;

// The two streams of one copy and what they share.
struct StCopy {
  DB_ConnectionRecord *conn = nullptr;
  SE_LayerRecord st_layer{};  // the layer as ST_GEOMETRY
  COMPRESSED_FEATURE shape{};
  DB_StreamRecord *reader = nullptr;
  DB_StreamRecord *writer = nullptr;
  bool sdo_reader = false;
  DB_SDA_DEF select{};
  DB_SDA_DEF update{};
  bool select_ready = false, update_ready = false;
  int32_t key = 0;
  // Keyed by the row itself (its ROWID text) where the row-id column may
  // repeat: an adds table keeps one object once per state.
  bool by_rowid = false;
  SE_WCHAR rowid[DB_FEATURE_ROWID_UNITS + 1] = {0};
  int32_t key_position = 2;   // behind the value column and, with CAD data, its BLOB
  int32_t extra_columns = 0;  // selected behind the key (the feature copy's stored values)
  // A feature row's stored area and length (system units; NULL as 0).
  double stored_area = 0.0, stored_len = 0.0;
  int16_t stored_area_ind = -1, stored_len_ind = -1;
  // An SDO layer's SE_ANNO_CAD_DATA value of the fetched row, read through
  // the reader's attribute positions: one locator, its indicator.
  OCILobLocator **cad_locator = nullptr;
  int16_t cad_indicator = -1;
  int32_t cad_types[2] = {SQLT_NTY, SQLT_BLOB};
  void *cad_values[2] = {nullptr, nullptr};
  int16_t *cad_indicators[2] = {nullptr, &cad_indicator};

  ~StCopy() {
    if (select_ready) db_sda_free(&select);
    if (update_ready) db_sda_free(&update);
    S_close(writer);
    if (cad_locator) db_oci_LOB_free_descriptors(cad_locator, 1);
    if (reader && cad_locator) {  // the positions are the copy's
      reader->define_types = nullptr;
      reader->position_values = nullptr;
      reader->position_indicators = nullptr;
      reader->position_array_count = 0;
      reader->attribute_rows = 0;
      reader->attribute_sda = nullptr;
    }
    if (sdo_reader) {
      db_sqltype_reader_close(reader, &shape);  // empties shape
    } else {
      S_close(reader);
      SES_comp_feature_free(&shape);
    }
  }
  static void S_close(DB_StreamRecord *s) {
    if (!s) return;
    db_stgeom_stream_release(s);
    s->layer = nullptr;
    s->feature = nullptr;
    DB_stream_free(s);
    free(s);
  }
};

// A stream of one row at a time over the copy's ST layer and shape.
int S_st_stream(StCopy *c, DB_StreamRecord **out) {
  DB_StreamSettings settings{};
  settings.array_size = 1;
  settings.points_buffer_size = kPointsBuffer;
  int rc = DB_stream_init(out, c->conn, nullptr, &settings);
  if (rc != SE_SUCCESS) return rc;
  (*out)->layer = &c->st_layer;
  (*out)->feature = &c->shape;
  return SE_SUCCESS;
}

// The select of (value column, key) of the rows, or (value column, CAD
// column, key) with a CAD column, and the update of one row's target
// column, as texts. A null key is the row's ROWID.
bool S_texts(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *source,
             const SE_WCHAR *target, const SE_WCHAR *key, std::u16string *select,
             std::u16string *update, const SE_WCHAR *cad = nullptr) {
  SE_WCHAR quoted[DB_QUALIFIED_NAME_UNITS * 2];
  std::u16string from, to, by, parts;
  if (db_table_quoted_name(conn, table, quoted, DB_QUALIFIED_NAME_UNITS * 2) != SE_SUCCESS ||
      !db_layer_quoted_name(nullptr, source, &from) ||
      (key && !db_layer_quoted_name(nullptr, key, &by)) ||
      !db_layer_quoted_name(nullptr, target, &to) ||
      (cad && !db_layer_quoted_name(nullptr, cad, &parts)))
    return false;
  std::u16string list = cad ? from + u"," + parts : from;
  *select = db_wformat("SELECT %U,%U FROM %U WHERE %U IS NOT NULL", list.c_str(),
                       key ? by.c_str() : u"ROWID", quoted, from.c_str());
  *update =
      key ? db_wformat("UPDATE %U x SET x.%U = :st1 WHERE x.%U = :qel_row_id", quoted, to.c_str(),
                       by.c_str())
          : db_wformat("UPDATE %U x SET x.%U = :st1 WHERE ROWID = :qel_row_id", quoted, to.c_str());
  return true;
}

// The writer stream and its prepared update; the select prepared on the
// reader (its value column defined by the caller, the key here).
int S_prepare(StCopy *c, const std::u16string &select, const std::u16string &update) {
  int rc = S_st_stream(c, &c->writer);
  if (rc != SE_SUCCESS || (rc = db_stgeom_alloc_bind_buffers(c->writer)) != SE_SUCCESS) return rc;
  db_sda_init(c->conn, &c->select);
  c->select.ndfn_cols = c->key_position + c->extra_columns;
  if ((rc = db_stream_prepare_stmt(c->reader, &c->select, select.c_str())) != SE_SUCCESS) return rc;
  c->select_ready = true;
  int defined = c->by_rowid
                    ? db_sda_define_by_pos(&c->select, c->key_position, c->rowid, sizeof c->rowid,
                                           SQLT_STR, nullptr, nullptr, nullptr)
                    : db_sda_define_by_pos(&c->select, c->key_position, &c->key, 4, SQLT_INT,
                                           nullptr, nullptr, nullptr);
  if (defined != 0) {
    dberr(c->conn, db_sda_oci_error(&c->select));
    return SE_DB_IO_ERROR;
  }
  db_sda_init(c->conn, &c->update);
  c->update.nbind_cols = 2;
  if ((rc = db_sda_prepare_stmt(&c->update, update.c_str())) != SE_SUCCESS) return rc;
  c->update_ready = true;
  if ((rc = db_stgeom_bind_insert_update_cursor(c->writer, &c->update)) != SE_SUCCESS) {
    c->update_ready = false;  // freed by the bind
    return rc;
  }
  int bound = c->by_rowid ? db_sda_bind_by_name(&c->update, ":qel_row_id", c->rowid,
                                                sizeof c->rowid, SQLT_STR, nullptr, nullptr)
                          : db_sda_bind_by_name(&c->update, ":qel_row_id", &c->key, 4, SQLT_INT,
                                                nullptr, nullptr);
  if (bound != 0) {
    dberr(c->conn, db_sda_oci_error(&c->update));
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// The shape written into the fetched row's target column.
int S_write_row(StCopy *c, const char *who) {
  int rc = db_stgeom_set_insert_update_bind2(c->writer);
  if (rc != SE_SUCCESS) return rc;
  if (db_sda_execute_stmt(&c->update, 1, DB_EXEC_PLAIN) != SE_SUCCESS) {
    ErrorVector e = db_sda_oci_error(&c->update);
    SES_print_qelerr(db_conn_log(c->conn), 0, "%s Error updating st_geometry, Error (%d).\n", who,
                     e.code);
    dberr(c->conn, e);
    db_stgeom_execute_feature_update(c->writer, &c->update);
    return SE_DB_IO_ERROR;
  }
  return db_stgeom_execute_feature_update(c->writer, &c->update);
}

using ReadRow = int (*)(StCopy *c);

// Every selected row read (or skipped) and written, committed every 100
// rows and at the end; the open transaction rolled back on failure.
int S_copy_rows(StCopy *c, const SE_WCHAR *table, ReadRow read, const char *who) {
  int rc = db_sda_execute_and_fetch(&c->select, 1);
  int32_t count = 0;
  while (rc == SE_SUCCESS || rc == kNeedData) {
    rc = read(c);
    if (rc == SE_SUCCESS) rc = S_write_row(c, who);
    if (rc != SE_SUCCESS && rc != kSkipRow) break;
    if (++count % kCommitRows == 0 && db_transaction_commit(c->conn) != 0) {
      rc = SE_DB_IO_ERROR;
      break;
    }
    if (count % kTraceRows == 0)
      SES_print_qelerr(db_conn_log(c->conn), 1, "\tlayer=%U, count = %d\n", table, count);
    rc = db_sda_fetch(&c->select, 1);
  }
  if (rc == DB_ORA_NO_DATA)
    return db_transaction_commit(c->conn) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
  if (rc > 0) {
    SES_print_qelerr(db_conn_log(c->conn), 0, "%s error fetching, Error (%d).\n", who, rc);
    dberr(c->conn, db_sda_oci_error(&c->select));
    rc = SE_DB_IO_ERROR;
  }
  db_transaction_rollback(c->conn);
  return rc;
}

// The registration's row-id column of the layer's table into out.
int S_rowid_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, SE_WCHAR *out) {
  SE_WCHAR business[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, layer->owner, layer->table_name, business);
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, business, &reg);
  if (rc != SE_SUCCESS) return rc;
  if (!reg.rowid_column[0]) return SE_NO_ROWID_COLUMN;
  db_wcopy(out, DB_COLUMN_NAME_UNITS, reg.rowid_column);
  return SE_SUCCESS;
}

// The whole shape the row keeps in its CAD column, as the layer's queries
// read it: the kept buffer carries no reference, so the decode gives the
// shape the layer's, and its envelope, area and length are worked out.
int S_read_kept_shape(StCopy *c) {
  int rc = db_sqltype_read_compressed_lob_buffer(c->reader, 0);
  if (rc != SE_SUCCESS) return rc;
  SES_FEATURE_LAYER both{c->st_layer.eflags, c->st_layer.coordref, c->st_layer.secondary_coordref};
  if ((rc = SES_feature_uncompress(1, &c->shape, &both)) != SE_SUCCESS) return rc;
  return SES_calc_notransmit_fields(&c->shape);
}

// An SDO value through the codec into the shape; with a CAD column, the
// annotation and CAD parts its row keeps merged in, or, for a layer whose
// CAD column keeps the whole shape, that shape in place of the value.
int S_read_sdo(StCopy *c) {
  DB_StreamRecord *r = c->reader;
  bool kept = c->cad_locator && c->cad_indicator != -1;
  int rc;
  if (kept && (c->st_layer.layer_mask & kWholeShapeKept)) {
    rc = S_read_kept_shape(c);
  } else {
    rc = db_sqltype_get_feature(r, 0);
    if (rc == SE_SUCCESS && kept) rc = db_sqltype_merge_anno_cad(r, 0);
  }
  if (rc != SE_SUCCESS && r->extended_error.status) c->conn->xerr = r->extended_error;
  return rc;
}

// The CAD column at select position 2: one BLOB locator defined there and
// given to the reader as its attribute position 1, where the SDO codec's
// merge reads the row's kept shape.
int S_define_cad(StCopy *c) {
  DB_StreamRecord *r = c->reader;
  int rc = db_oci_LOB_alloc_descriptors(c->conn, &c->cad_locator, 1);
  if (rc != SE_SUCCESS) return rc;
  c->cad_values[1] = c->cad_locator;
  r->define_types = c->cad_types;
  r->position_values = c->cad_values;
  r->position_indicators = c->cad_indicators;
  r->position_array_count = 2;
  r->attribute_rows = 1;
  r->attribute_sda = &c->select;
  r->anno_cad_shape_position = 1;
  r->anno_cad_text_position = -1;
  if (db_sda_define_by_pos(&c->select, 2, c->cad_locator, sizeof(OCILobLocator *), SQLT_BLOB,
                           &c->cad_indicator, nullptr, nullptr) != 0) {
    dberr(c->conn, db_sda_oci_error(&c->select));
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// The fetched ST value's points into the shape; kSkipRow for a value
// without attributes, or (when only_basic is set) of high precision.
// An empty value (attributes present, no points) has no points to read:
// kEmptyValue, with the shape made empty.
int S_read_st_points(StCopy *c, bool only_basic) {
  DB_StreamRecord *r = c->reader;
  int kind = db_stgeom_get_udt_indicator(r, 0);
  if (kind == kStValue) kind = db_stgeom_get_udt_indicator_for_wkt_nil(r, nullptr, 0);
  if (kind == SE_SDO_GEOMETRY_EMPTY) {
    int rc = SES_comp_feature_alloc_by_size(&c->shape, c->st_layer.eflags, 0);
    if (rc != SE_SUCCESS) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
    c->shape.entity = 0;
    c->shape.numofpts = 0;
    return kEmptyValue;
  }
  if (kind != kStValue) return kSkipRow;
  int rc = db_stgeom_get_points_by_udt_locator(r, 0);
  if (rc != SE_SUCCESS) {
    c->conn->xerr = r->extended_error;
    return rc;
  }
  return only_basic && c->shape.compressed[SES_COMP_PRECISION_AT] != 0 ? kSkipRow : SE_SUCCESS;
}

// The shape just read decoded with both of the layer's references and
// encoded again at high precision; its envelope, area and length follow.
int S_to_high_precision(StCopy *c) {
  DB_StreamRecord *r = c->reader;
  int rc;
  if ((rc = db_stgeom_get_type_columns(r, 0)) != SE_SUCCESS ||
      (rc = db_stgeom_copy_shape(r, &c->shape, 0)) != SE_SUCCESS)
    return rc;
  SES_FEATURE_LAYER both{c->st_layer.eflags, c->st_layer.coordref, c->st_layer.secondary_coordref};
  if ((rc = SES_feature_uncompress(1, &c->shape, &both)) != SE_SUCCESS) return rc;
  c->shape.coordref = c->st_layer.coordref;
  return SES_feature_compress(&c->shape, c->st_layer.eflags);
}

// An ST value of basic precision (byte 4 of its points 0) at high
// precision; values of high precision, and empty values, stay as they are.
// A value to rewrite that names no srid ends the pass (-142): its shape
// cannot be told which reference it was written with.
int S_read_basic_precision(StCopy *c) {
  int rc = S_read_st_points(c, true);
  if (rc == kEmptyValue) return kSkipRow;
  if (rc == SE_SUCCESS && !db_stgeom_has_srid(c->reader, 0)) {
    SES_print_qelerr(db_conn_log(c->conn), 0,
                     "S_update_mixed_precision: an ST_GEOMETRY value without srid (row %U).\n",
                     c->rowid);
    return SE_NO_AUTHORITY_SRID;
  }
  return rc == SE_SUCCESS ? S_to_high_precision(c) : rc;
}

// A feature row (made an ST value by the select) at high precision,
// whichever precision it was written with; an empty shape written empty.
// The row's stored area and length go with it: the writer takes a value
// that is not 0 in coordinate units (divided by the xy units) and works
// out one that is 0 from the shape, for the kinds that have it.
int S_read_feature(StCopy *c) {
  int rc = S_read_st_points(c, false);
  if (rc == SE_SUCCESS) rc = S_to_high_precision(c);
  if (rc != SE_SUCCESS && rc != kEmptyValue) return rc;
  c->shape.area = c->stored_area_ind == -1 ? 0.0 : c->stored_area;
  c->shape.len = c->stored_len_ind == -1 ? 0.0 : c->stored_len;
  return SE_SUCCESS;
}

// The feature copy's stored area and length, behind the key.
int S_define_stored_measures(StCopy *c) {
  int32_t at = c->key_position + 1;
  if (db_sda_define_by_pos(&c->select, at, &c->stored_area, sizeof(double), SQLT_FLT,
                           &c->stored_area_ind, nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(&c->select, at + 1, &c->stored_len, sizeof(double), SQLT_FLT,
                           &c->stored_len_ind, nullptr, nullptr) != 0) {
    dberr(c->conn, db_sda_oci_error(&c->select));
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// An ST reader over the copy's layer with its object define at position 1.
int S_open_st_reader(StCopy *c, const std::u16string &select, const std::u16string &update) {
  int rc = S_st_stream(c, &c->reader);
  if (rc == SE_SUCCESS) rc = db_stgeom_alloc_define_buffers(c->reader);
  if (rc == SE_SUCCESS) rc = S_prepare(c, select, update);
  if (rc == SE_SUCCESS) rc = db_stgeom_define_udt_column(c->reader, &c->select, 1);
  return rc;
}

}  // namespace

int db_layer_copy_sdocad_to_stgeom(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                   const SE_WCHAR *table, const SE_WCHAR * /*keyword*/) {
  if (!conn || !layer || !table) return SE_INVALID_POINTER;
  bool cad = db_layer_has_annocad_col(conn, layer) != 0;
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS] = {0};
  int rc = S_rowid_column(conn, layer, rowid);
  if (rc != SE_SUCCESS) return rc;
  std::u16string select, update;
  if (!S_texts(conn, table, layer->spatial_column, QEL_CONVERSION_W, nullptr, &select, &update,
               cad ? SDO_SE_ANNO_CAD_DATA_COL_W : nullptr))
    return SE_INVALID_PARAM_VALUE;
  StCopy c;
  c.by_rowid = true;
  c.conn = conn;
  c.st_layer = *layer;
  c.st_layer.eflags = (layer->eflags & ~DB_STORAGE_SDO_GEOMETRY) | DB_STORAGE_ST_GEOMETRY;
  c.sdo_reader = true;
  c.key_position = cad ? 3 : 2;
  rc = db_sqltype_reader_open(conn, layer, &c.shape, &c.reader);
  if (rc == SE_SUCCESS) rc = S_prepare(&c, select, update);
  if (rc == SE_SUCCESS) rc = db_sqltype_define_columns(c.reader, &c.select, 1);
  if (rc == SE_SUCCESS && cad) rc = S_define_cad(&c);
  if (rc == SE_SUCCESS) rc = S_copy_rows(&c, table, S_read_sdo, "db_layer_copy_sdocad_to_stgeom");
  if (rc != SE_SUCCESS) db_transaction_rollback(conn);
  return rc;
}

int S_update_mixed_precision_stgeom_to_high(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                            const SE_WCHAR *table) {
  if (!conn || !layer || !table) return SE_INVALID_POINTER;
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS] = {0};
  int rc = S_rowid_column(conn, layer, rowid);
  if (rc != SE_SUCCESS) return rc;
  std::u16string select, update;
  if (!S_texts(conn, table, layer->spatial_column, layer->spatial_column, nullptr, &select,
               &update))
    return SE_INVALID_PARAM_VALUE;
  StCopy c;
  c.by_rowid = true;
  c.conn = conn;
  c.st_layer = *layer;
  rc = S_open_st_reader(&c, select, update);
  if (rc == SE_SUCCESS)
    rc = S_copy_rows(&c, table, S_read_basic_precision, "S_update_mixed_precision");
  if (rc != SE_SUCCESS) db_transaction_rollback(conn);
  return rc;
}

int S_copy_mixed_precision_lob_to_stgeom(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                         const SE_WCHAR *table, int32_t auth_srid) {
  if (!conn || !layer || !table) return SE_INVALID_POINTER;
  SES_print_qelerr(db_conn_log(conn), 1,
                   "in S_copy_mixed_precision_lob_to_stgeom().....START!!!\n\tlayer=%U\n", table);
  std::u16string ignored, update, feature, column, type_owner;
  SE_WCHAR quoted[DB_QUALIFIED_NAME_UNITS * 2];
  if (!S_texts(conn, table, layer->spatial_column, QEL_CONVERSION_W, layer->spatial_column,
               &ignored, &update) ||
      db_table_quoted_name(conn, table, quoted, DB_QUALIFIED_NAME_UNITS * 2) != SE_SUCCESS ||
      !db_layer_quoted_name(layer->owner, db_wformat("F%d", layer->layer_id).c_str(), &feature) ||
      !db_layer_quoted_name(nullptr, layer->spatial_column, &column) ||
      !db_layer_quoted_name(nullptr, db_st_type_owner(conn), &type_owner))
    return SE_INVALID_PARAM_VALUE;
  // Each feature the table names, as an ST value of its points (the
  // envelope follows from the points), its stored area and length behind
  // the key, its fid.
  std::u16string select = db_wformat(
      "SELECT %U.ST_GEOMETRY(f.entity, f.numofpts, 0, 0, 0, 0, NULL, NULL, NULL, NULL, 0, 0, %d, "
      "f.points), f.fid, f.area, f.len FROM %U f WHERE f.points IS NOT NULL AND f.fid IN (SELECT "
      "DISTINCT %U FROM %U)",
      type_owner.c_str(), auth_srid, feature.c_str(), column.c_str(), quoted);
  StCopy c;
  c.conn = conn;
  c.st_layer = *layer;
  c.st_layer.eflags = (layer->eflags & ~kLayerFeatureKinds) | DB_STORAGE_ST_GEOMETRY;
  c.extra_columns = 2;
  int rc = S_open_st_reader(&c, select, update);
  if (rc == SE_SUCCESS) rc = S_define_stored_measures(&c);
  if (rc == SE_SUCCESS)
    rc = S_copy_rows(&c, table, S_read_feature, "S_copy_mixed_precision_lob_to_stgeom");
  if (rc != SE_SUCCESS) db_transaction_rollback(conn);
  SES_print_qelerr(db_conn_log(conn), 1, "\tdone free_all, rc=%d\n", rc);
  return rc;
}

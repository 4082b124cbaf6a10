// Row binding of the insert streams: the copy of one host row into the
// stream's bind buffers (one row, or the next row of the arrays), the bind
// of one column by its host type, the state id of a versioned insert, and
// the binds and value of an SDO_GEOMETRY layer's annotation columns.
// Not here: allocating the buffers (dbinsert_array.cpp) and the shape
// writers themselves (geometry subsystem).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db_access.h"
#include "db_archive.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_raster_records.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "write_internal.h"

namespace {

int16_t *S_indicator(DB_StreamRecord *s, int32_t col, int mode) {
  DB_InsertRecord &ins = s->insert;
  return mode == 1 ? &ins.array_indicators[col][ins.rows_buffered] : &ins.indicators[col];
}

uint16_t *S_length(DB_StreamRecord *s, int32_t col, int mode) {
  DB_InsertRecord &ins = s->insert;
  return mode == 1 ? &ins.array_lengths[col][ins.rows_buffered] : &ins.lengths[col];
}

void *S_buffer(DB_StreamRecord *s, int32_t col, int mode) {
  return mode == 1 ? s->insert.array_cursor[col] : s->insert.values[col];
}

bool S_st_shape(const DB_StreamRecord *s, int32_t col) {
  return s->storage_kind == DB_STORAGE_ST_GEOMETRY && col == s->shape_position;
}

bool S_sdo_shape(const DB_StreamRecord *s, int32_t col) {
  return s->insert.sdo_flag && col == s->shape_position;
}

// One NULL column; 0 or the shape writer's status.
int S_copy_null(DB_StreamRecord *s, int32_t col, int mode) {
  *S_indicator(s, col, mode) = -1;
  if (mode == 1) *S_length(s, col, mode) = 0;
  int32_t row = mode == 1 ? s->insert.rows_buffered : 0;
  if (S_st_shape(s, col)) return db_stgeom_set_indicator(s, -1, row, 1);
  if (S_sdo_shape(s, col)) return db_sqltype_set_indicator2(s, -1, row);
  if (S_xmltype_column(s, col)) return db_execute_loaddata_xmldb(s, nullptr, col + 1);
  return 0;
}

// A row of a registered layer's insert whose ST_GEOMETRY shape is NULL:
// the INSERT writes the value with its attributes unset, which is no NULL,
// so the row's object id (its registered row-id column) is counted for the
// NULL update after the execute. A row that does not give its row id has
// nothing to name it by. 0 or -12.
int S_count_null_shape(DB_StreamRecord *s, const int16_t *indicators, void *const *values) {
  int32_t pos = s->shape_position, id_pos = s->insert.st_null_id_position;
  if (s->noreg_insert_mode || !s->layer || pos < 0 || pos >= s->column_count ||
      !S_st_shape(s, pos) || indicators[pos] != 1 || id_pos < 0 || id_pos >= s->column_count ||
      indicators[id_pos] == 1 || !values[id_pos])
    return 0;
  return db_stgeom_add_null_shape(s, S_read_rowid(s->column_defs[id_pos], values[id_pos]), nullptr);
}

// One value by host type (the table of the row copy); 0, -114.
int S_copy_value(DB_StreamRecord *s, const SE_COLUMN_DEFW &def, int32_t col, void *value,
                 int mode) {
  void *buf = S_buffer(s, col, mode);
  uint16_t *len = S_length(s, col, mode);
  // The document parsed into the column's XMLType bind slot.
  if (S_xmltype_column(s, col))
    return db_execute_loaddata_xmldb(s, static_cast<const SE_XmlValue *>(value), col + 1);
  switch (def.qel_type) {
    case DB_COLTYPE_INT16:
      memcpy(buf, value, 2);
      *len = 2;
      return 0;
    case DB_COLTYPE_INT32:
    case DB_COLTYPE_FLOAT32:
      memcpy(buf, value, 4);
      *len = 4;
      return 0;
    case DB_COLTYPE_FLOAT64:
      memcpy(buf, value, 8);
      *len = 8;
      return 0;
    case DB_COLTYPE_STRING:
    case DB_COLTYPE_NSTRING: {
      auto *text = static_cast<const SE_WCHAR *>(value);
      int32_t units = def.size * 2;  // (size * 4 + 2) bytes, terminator included
      SE_WCHAR *dst = static_cast<SE_WCHAR *>(buf);
      SES_wstrncpy(dst, text, size_t(units));
      dst[units] = 0;
      // The length of what was copied: a longer host text must not make
      // the bind read past the element.
      *len = uint16_t(2 * SES_wstrlen(dst));
      return 0;
    }
    case DB_COLTYPE_BLOB:
    case DB_COLTYPE_CLOB:
    case DB_COLTYPE_NCLOB:
      memcpy(buf, value, sizeof(DB_LobValue));
      *len = sizeof(DB_LobValue);
      return 0;
    case DB_COLTYPE_DATE:
      db_qel_date_to_dbms(static_cast<const struct tm *>(value), static_cast<unsigned char *>(buf));
      *len = 7;
      return 0;
    case DB_COLTYPE_SHAPE:
      if (mode == 0)
        memcpy(buf, value, sizeof(COMPRESSED_FEATURE));
      else
        *len = 4;
      return 0;
    case DB_COLTYPE_RASTER: {  // a native column holds the raster's id
      int32_t raster_id = static_cast<const SE_RasterAttrRecord *>(value)->raster_id;
      memcpy(buf, &raster_id, 4);
      *len = 4;
      return 0;
    }
    case DB_COLTYPE_XML: {  // the column holds the document's id; none is NULL
      int32_t doc_id = static_cast<const SE_XmlValue *>(value)->doc_id;
      memcpy(buf, &doc_id, 4);
      *len = 4;
      if (doc_id <= 0) *S_indicator(s, col, mode) = -1;
      return 0;
    }
    case DB_COLTYPE_INT64:
      db_int64_to_varnumber(*static_cast<const int64_t *>(value),
                            static_cast<unsigned char *>(buf));
      *len = 24;
      return 0;
    case DB_COLTYPE_UUID:
      memcpy(buf, value, 76);
      *len = 76;
      return 0;
    default:
      SES_print_qelerr(db_conn_log(s->connection), 0,
                       "S_copy_row_data::Invalid column data type (%d)\n", def.qel_type);
      return SE_INVALID_STORAGE_TYPE;
  }
}

bool S_anno_layer(const DB_StreamRecord *s) {
  return s->insert.sdo_flag && s->layer && !(s->layer->eflags & 0x20) &&
         (s->layer->eflags & 0x600000);
}

void S_put_le(unsigned char *at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Form (a) of the CAD value: the whole points buffer, then the point
// count and the entity, little-endian.
int S_whole_shape_value(DB_StreamRecord *s, const COMPRESSED_FEATURE *f) {
  DB_InsertRecord &ins = s->insert;
  int32_t size =
      SES_get_compressed_buffer_size_checked(f->compressed, size_t(std::max(f->alloc_size, 0)));
  if (size <= 0) return SE_INVALID_SHAPE;
  int32_t length = size + 6;
  ins.anno_cad = static_cast<unsigned char *>(malloc(size_t(length)));
  if (!ins.anno_cad) return SE_OUT_OF_MEMORY;
  memcpy(ins.anno_cad, f->compressed, size_t(size));
  S_put_le(ins.anno_cad + size, uint32_t(f->numofpts), 4);
  S_put_le(ins.anno_cad + size + 4, uint16_t(f->entity), 2);
  ins.anno_cad_length = length;
  ins.anno_cad_indicator = 0;
  return 0;
}

// Whether the CAD data is not the host's own: its first word after the
// varLONG length is not SES_CAD_MARKER (kept circular arcs, or data too
// short to hold the marker). The CAD data (V length, length bytes) has at
// least 8 readable bytes after it; it is copied into the stream's scratch
// buffer and read from there. 1 when the marker differs, 0 when it is the
// host's own, -12 when the scratch buffer cannot grow.
int S_check_cad_for_curve(DB_StreamRecord *s, const unsigned char *cad, int32_t length) {
  DB_InsertRecord &ins = s->insert;
  int32_t readable = length + 8;
  if (ins.cad_scratch_size < readable) {
    auto *grown = static_cast<unsigned char *>(realloc(ins.cad_scratch, size_t(readable)));
    if (!grown) return SE_OUT_OF_MEMORY;
    ins.cad_scratch = grown;
    ins.cad_scratch_size = readable;
  }
  memcpy(ins.cad_scratch, cad, size_t(readable));
  LONG k = 0;
  const unsigned char *data = SES_decode_varLONG_checked(ins.cad_scratch, size_t(readable), &k);
  if (!data || k < 4 || data + 4 > ins.cad_scratch + readable) return 1;
  uint32_t first = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                   uint32_t(data[3]) << 24;
  return first != SES_CAD_MARKER ? 1 : 0;
}

// The value of the annotation CAD column of one row, by the CAD value rules:
//   (a) the shape's whole points buffer with its point count (4 bytes) and
//       entity (2 bytes) behind it, little-endian, so that a read gives back
//       the whole shape: for a shape with an annotation or CAD (the
//       SDO_GEOMETRY value keeps neither), and for every shape of a layer
//       with option bit 0x80 whose CAD data is not the host's own;
//   (b) the CAD data itself (V length, the data, the 8 bytes after it) for
//       data that is not the host's own on a shape without CAD, option bit
//       clear (a host library that counts every CAD part of a shape as CAD
//       never gives this form: CAD data is always a shape's CAD part);
//   (c) otherwise nothing: the value is NULL.
// The host's own CAD data (its marker first) of a shape without an
// annotation keeps form (a): leaving it out would lose it, as the
// SDO_GEOMETRY value cannot carry it.
int S_build_anno_cad(DB_StreamRecord *s, COMPRESSED_FEATURE *f) {
  DB_InsertRecord &ins = s->insert;
  free(ins.anno_cad);
  ins.anno_cad = nullptr;
  ins.anno_cad_length = 0;
  ins.anno_cad_indicator = -1;
  if (!f) return 0;
  if (!f->compressed) return SE_INVALID_SHAPE;
  bool anno = SES_comp_feature_has_anno(f) != 0, cad = SES_comp_feature_has_cad(f) != 0;
  // The annotation record is made from the buffer here: the text column
  // takes its text.
  SE_ANNO *anno_record = nullptr;
  const unsigned char *cad_data = nullptr;
  int32_t cad_length = 0;
  int rc = SES_get_compressed_anno_cad(f, &anno_record, &cad_data, &cad_length);
  if (rc != 0) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
  bool option = s->layer && (s->layer->layer_mask & 0x80);
  bool empty = !cad_data || cad_length <= 0;
  int curve = empty ? 1 : S_check_cad_for_curve(s, cad_data, cad_length);
  if (curve < 0) return curve;
  if (anno || cad || (curve && option)) return S_whole_shape_value(s, f);
  if (empty || !curve) return 0;
  int32_t length = cad_length + 8;
  ins.anno_cad = static_cast<unsigned char *>(malloc(size_t(length)));
  if (!ins.anno_cad) return SE_OUT_OF_MEMORY;
  memcpy(ins.anno_cad, cad_data, size_t(length));
  ins.anno_cad_length = length;
  ins.anno_cad_indicator = 0;
  return 0;
}

}  // namespace

bool S_xmltype_column(const DB_StreamRecord *s, int32_t i) {
  return s->column_defs && s->column_defs[i].qel_type == DB_COLTYPE_XML &&
         db_xmldb_bind_slot(s, i + 1) >= 0;
}

int S_xmltype_alloc_columns(DB_StreamRecord *s) {
  if (s->xmldb_handle) {
    db_free_xmldb_handle(s->connection, s->xmldb_handle);
    free(s->xmldb_handle);
    s->xmldb_handle = nullptr;
  }
  for (int32_t i = 0; i < s->column_count; i++) {
    const SE_COLUMN_DEFW &d = s->column_defs[i];
    if (d.qel_type != DB_COLTYPE_XML ||
        !db_col_is_xmldb(s->connection, nullptr, s->table_owner, s->table_name, d.name))
      continue;
    int rc = db_xmldb_column_alloc(s, i + 1, d.name);
    if (rc != 0) return rc;
  }
  return 0;
}

int S_bind_xmltype_column(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name, int32_t i) {
  int rc = db_xmldb_bind_column(s, sda, name, i + 1);
  if (rc == 0) return 0;
  if (rc < 0 && rc != SE_DB_IO_ERROR) return rc;
  return S_bind_failed(s, sda, "S_bind_column OCI Bind Error (%d).\n");
}

int S_bind_lob(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name, int32_t i) {
  DB_InsertRecord &ins = s->insert;
  auto *lob = static_cast<DB_LobValue *>(ins.values[i]);
  if (ins.indicators[i] == -1) lob->length = 0;
  const int32_t oracle = s->blobtype.column_types ? s->blobtype.column_types[i] : 0;
  static unsigned char empty = 0;
  static const char kFailed[] = "BLOB/CLOB OCI Bind Error (%d).\n";
  if (db_sda_bind_by_name(sda, name, lob->data ? lob->data : &empty, lob->length,
                          oracle == DB_ORA_CLOB ? SQLT_LNG : SQLT_LBI, &ins.indicators[i],
                          nullptr) != 0)
    return S_bind_failed(s, sda, kFailed);
  // As national text, so an NCLOB column keeps what the database
  // character set lacks.
  if (s->column_defs[i].qel_type == DB_COLTYPE_NCLOB &&
      db_sda_set_bind_unicode_attrs(s->connection, sda, ub4(lob->length), 0, name, 0,
                                    SQLCS_NCHAR) != 0)
    return S_bind_failed(s, sda, kFailed);
  return 0;
}

int S_bind_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message) {
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(s->connection), 0, message, e.code);
  db_stream_err(s, e);
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  return SE_DB_IO_ERROR;
}

int S_bind_form_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message, bool debug) {
  ErrorVector e = db_sda_oci_error(sda);
  if (debug)
    SES_print_debug(message, e.code);
  else
    SES_print_qelerr(nullptr, 1, message, e.code);
  db_stream_err(s, e);
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  return SE_DB_IO_ERROR;
}

DB_SDA_DEF *S_own_sda(DB_StreamRecord *s) {
  bool feature_table =
      s->layer && (s->storage_kind == DB_STORAGE_QELBINARY ||
                   s->storage_kind == DB_STORAGE_QELLOB || s->storage_kind == DB_STORAGE_OGCWKB);
  return feature_table ? &s->main_sda_next[1] : &s->main_sda;
}

DB_SDA_DEF *S_edit_sda(DB_StreamRecord *s) {
  auto *entry = static_cast<DB_EditCacheEntry *>(s->edit_cache_entry);
  if (s->insert.edit_mode == 1 && entry) return &entry->adds_insert.sda;
  if (s->insert.edit_mode == 2 && entry) return &entry->deletes_insert.sda;
  return S_own_sda(s);
}

int S_copy_row_data(DB_StreamRecord *s, const int16_t *indicators, void *const *values, int mode) {
  DB_InsertRecord &ins = s->insert;
  const bool update_row = mode == kCopyUpdateRow;
  if (update_row) mode = 0;  // the one-row buffers otherwise
  COMPRESSED_FEATURE *shape = nullptr;
  for (int32_t i = 0; i < s->column_count; i++) {
    const SE_COLUMN_DEFW &def = s->column_defs[i];
    int rc;
    if (update_row && dbwrite::db_write_raster_pieces(s, i)) {
      // Kept for the execution: the statement is not prepared yet.
      const void *value = indicators[i] == 1 ? nullptr : values[i];
      memcpy(ins.values[i], &value, sizeof value);
      ins.indicators[i] = indicators[i] == 1 ? -1 : 0;
      continue;
    }
    if (dbwrite::db_write_raster_object(s, i) || dbwrite::db_write_raster_pieces(s, i)) {
      // The raster subsystem's object, or the pieces of its constructor.
      if ((rc = dbwrite::db_write_raster_value(s, S_edit_sda(s), values[i], indicators[i] == 1)) !=
          0)
        return rc;
      continue;
    }
    if (indicators[i] == 1) {
      rc = S_copy_null(s, i, mode);
    } else {
      *S_indicator(s, i, mode) = 0;
      if (S_st_shape(s, i) &&
          (rc = db_stgeom_set_indicator(s, 0, mode == 1 ? ins.rows_buffered : 0, 0)) != 0)
        return rc;
      rc = S_copy_value(s, def, i, values[i], mode);
      if (def.qel_type == DB_COLTYPE_SHAPE) shape = static_cast<COMPRESSED_FEATURE *>(values[i]);
    }
    if (rc != 0) return rc;
  }
  if (!update_row) {
    int rc = S_count_null_shape(s, indicators, values);
    if (rc != 0) return rc;
  }
  // The annotation values have one-row buffers only: a stream with them
  // inserts one row at a time.
  if (!S_anno_layer(s) || s->anno_cad_shape_position == -1 || mode != 0) return 0;
  int rc = S_build_anno_cad(s, shape);
  if (rc != 0) return rc;
  int32_t text = s->anno_cad_text_position;
  if (text >= 0 && text < ins.bind_columns) {
    const SE_WCHAR *t = shape && shape->anno ? shape->anno->text : nullptr;
    if (t && t[0]) {
      auto *dst = static_cast<SE_WCHAR *>(ins.values[text]);
      SES_wstrncpy(dst, t, 255);
      dst[255] = 0;
      ins.lengths[text] = uint16_t(2 * SES_wstrlen(dst));
      ins.indicators[text] = 0;
    } else {
      ins.indicators[text] = -1;
    }
  }
  return 0;
}

int S_bind_column(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name, const SE_COLUMN_DEFW *col,
                  void *buffer, int16_t *indicator, uint16_t *length, int32_t) {
  sb4 size = 0;
  ub2 type = 0;
  switch (col->qel_type) {
    case DB_COLTYPE_INT16:
      size = 2;
      type = SQLT_INT;
      break;
    case DB_COLTYPE_INT32:
    case DB_COLTYPE_SHAPE:
    case DB_COLTYPE_RASTER:
    case DB_COLTYPE_XML:
      size = 4;
      type = SQLT_INT;
      break;
    case DB_COLTYPE_FLOAT32:
      size = 4;
      type = SQLT_FLT;
      break;
    case DB_COLTYPE_FLOAT64:
      size = 8;
      type = SQLT_FLT;
      break;
    case DB_COLTYPE_STRING:
    case DB_COLTYPE_NSTRING:
      size = (col->size + 1) * 2;
      type = SQLT_CHR;
      break;
    case DB_COLTYPE_DATE:
      size = 7;
      type = SQLT_DAT;
      break;
    case DB_COLTYPE_INT64:
      size = 24;
      type = SQLT_VNU;
      break;
    case DB_COLTYPE_UUID:
      size = 76;
      type = SQLT_CHR;
      break;
    case DB_COLTYPE_BLOB:
    case DB_COLTYPE_CLOB:
    case DB_COLTYPE_NCLOB:
      return 0;  // bound per row
    default:
      SES_print_qelerr(db_conn_log(s->connection), 0,
                       "S_bind_column::Invalid column data type (%d)\n", col->qel_type);
      return SE_INVALID_STORAGE_TYPE;
  }
  bool text = type == SQLT_CHR;
  if (!text && length) *length = uint16_t(size);
  if (db_sda_bind_by_name(sda, name, buffer, size, type, indicator, length) != 0)
    return S_bind_failed(s, sda, "S_bind_column OCI Bind Error (%d).\n");
  // National text goes in the national character set form, so that an
  // NVARCHAR2 column keeps what the database character set lacks.
  if (col->qel_type == DB_COLTYPE_NSTRING &&
      db_sda_set_bind_unicode_attrs(s->connection, sda, ub4(size), 0, name, 0, SQLCS_NCHAR) != 0)
    return S_bind_form_failed(s, sda, "S_bind_column set OCI Bind attribute Error (%d).\n", true);
  return 0;
}

int S_sqltype_bind_anno_columns(DB_StreamRecord *s) {
  DB_InsertRecord &ins = s->insert;
  DB_SDA_DEF *sda = S_edit_sda(s);
  ins.anno_cad_indicator = ins.anno_cad_length ? 0 : -1;
  static unsigned char empty = 0;
  if (db_sda_bind_by_name(sda, ":anno_cad", ins.anno_cad ? ins.anno_cad : &empty,
                          ins.anno_cad_length, SQLT_LBI, &ins.anno_cad_indicator, nullptr) != 0)
    return S_bind_failed(s, sda, "S_sqltype_bind_anno_columns OCI Bind Error (%d).\n");
  int32_t t = s->anno_cad_text_position;
  if (!(s->layer->eflags & 0x200000) || t < 0 || t >= ins.bind_columns) return 0;
  if (db_sda_bind_by_name(sda, ":anno_text", ins.values[t], 512, SQLT_CHR, &ins.indicators[t],
                          &ins.lengths[t]) != 0)
    return S_bind_failed(s, sda, "S_sqltype_bind_anno_columns OCI Bind Error (%d).\n");
  return 0;
}

int S_bind_state_id(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  DB_InsertRecord &ins = s->insert;
  if (!ins.state_ids) {
    SES_print_qelerr(nullptr, 1,
                     "\nin db_execute_attributes()... re-bind error, state_id is NULL.\n");
    return SE_DB_IO_ERROR;
  }
  if (db_sda_bind_by_name(sda, ":s1", ins.state_ids, 24, SQLT_VNU, nullptr, nullptr) != 0) {
    ErrorVector e = db_sda_oci_error(sda);
    SES_print_qelerr(nullptr, 1, "db_execute_attributes OCI Bind Error (%d).\n", e.code);
    db_stream_err(s, e);
    return SE_DB_IO_ERROR;
  }
  return 0;
}

int S_bind_archive_date(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  DB_ArchiveEditRecord *rec = nullptr;
  int rc = db_cache_archive_edit_get_by_id(s->connection, s->insert.archive_registration_id, &rec);
  return rc != 0 ? rc : db_archive_insert_set_date_bind(s, rec, sda);
}

int32_t S_archive_object_id(DB_StreamRecord *s, void *const *values, const int16_t *indicators,
                            int16_t null_indicator) {
  const SE_WCHAR *name = s->insert.archive_rowid_column;
  for (int32_t i = 0; name[0] && values && i < s->column_count; i++) {
    if (db_compare_names(s->connection, s->column_defs[i].name, name) != 0) continue;
    if (indicators && indicators[i] == null_indicator) return 0;
    return values[i] ? S_read_rowid(s->column_defs[i], values[i]) : 0;
  }
  return 0;
}

bool S_keeps_history(const SE_Registration *reg) {
  return reg && reg->registration_id != 0 &&
         (reg->object_flags & (DB_REG_ARCHIVING | DB_REG_MULTIVERSION)) == DB_REG_ARCHIVING;
}

bool S_closed_at_moment(const ErrorVector &e) {
  if (e.code != DB_ORA_UNIQUE_VIOLATION) return false;
  SE_WCHAR upper[DB_ERROR_MESSAGE_UNITS];
  int32_t i = 0;
  for (; i + 1 < DB_ERROR_MESSAGE_UNITS && e.message[i]; i++)
    upper[i] =
        e.message[i] >= u'a' && e.message[i] <= u'z' ? SE_WCHAR(e.message[i] - 32) : e.message[i];
  upper[i] = 0;
  return SES_wstrstr(upper, u"ROZ_CT2") != nullptr;
}

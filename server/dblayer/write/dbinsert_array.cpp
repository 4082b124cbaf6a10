// Insert buffers of an insert stream: the one-row bind buffers and the
// per-column arrays of the array path, the binds of both, the buffering of
// rows and their execution as one array INSERT, and the commits at the
// connection's auto-commit interval. The geometry subsystem's feature
// writers call back into db_buffer_attributes, db_execute_all_buffers,
// db_execute_attributes and db_commit_insert_array.
// Not here: the INSERT texts (dbinsert_text.cpp) and the row loop
// (dbinsert.cpp).
//
// Invariants:
//   1. 0 <= rows_buffered <= rows_per_array; each column's array cursor is
//      its region start + rows_buffered elements;
//   2. after db_execute_attributes, successful or not, no row is buffered;
//      in archive-import mode the rows the database refused are listed in
//      the stream's import error cache and the others are written;
//   3. an ST_GEOMETRY layer's staged values are executed with the rows
//      staged by the geometry writer, whatever this path buffered.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_archive.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

constexpr size_t kUuidUnits = 38;  // a UUID column's element: its text, unterminated
// The savepoint a flush in a user transaction undoes its writes to.
constexpr const char *kFlushMark = "QEL_INSERT_FLUSH";

int32_t S_round8(int32_t n) { return (n + 7) & ~7; }

constexpr int32_t kMaxStringChars = (INT32_MAX - 2 - 7) / 4;

bool S_feature_table(int32_t kind) {
  return kind == DB_STORAGE_QELBINARY || kind == DB_STORAGE_QELLOB || kind == DB_STORAGE_OGCWKB;
}

bool S_is_lob_type(int32_t t) {
  return t == DB_COLTYPE_BLOB || t == DB_COLTYPE_CLOB || t == DB_COLTYPE_NCLOB;
}

}  // namespace

int32_t S_slot(const SE_COLUMN_DEFW &d, bool big_shape) {
  switch (d.qel_type) {
    case DB_COLTYPE_INT16:
      return 2;
    case DB_COLTYPE_INT32:
    case DB_COLTYPE_FLOAT32:
      return 4;
    case DB_COLTYPE_FLOAT64:
      return 8;
    case DB_COLTYPE_STRING:
    case DB_COLTYPE_NSTRING:
      // Four bytes a character and the terminator, rounded to 8 by the
      // row's sum: a size whose slot no 32-bit row holds is refused.
      return d.size < 0 || d.size > kMaxStringChars ? SE_INVALID_PARAM_VALUE : d.size * 4 + 2;
    case DB_COLTYPE_BLOB:
    case DB_COLTYPE_CLOB:
    case DB_COLTYPE_NCLOB:
      return int32_t(sizeof(DB_LobValue));
    case DB_COLTYPE_DATE:
      return 7;
    case DB_COLTYPE_SHAPE:
      return int32_t(sizeof(COMPRESSED_FEATURE) + (big_shape ? sizeof(SE_ANNO) : 0));
    case DB_COLTYPE_RASTER:
      return 304;
    case DB_COLTYPE_XML:
      return 24;
    case DB_COLTYPE_INT64:
      return 24;
    case DB_COLTYPE_UUID:
      return 76;
    default:
      return SE_INVALID_STORAGE_TYPE;
  }
}

namespace {

// Array element size and Oracle type of a column; false for none.
bool S_array_type(const DB_StreamRecord *s, const SE_COLUMN_DEFW &d, int32_t *size, int32_t *type) {
  switch (d.qel_type) {
    case DB_COLTYPE_INT16:
      *size = 2;
      *type = SQLT_INT;
      return true;
    case DB_COLTYPE_INT32:
    case DB_COLTYPE_XML:
      *size = 4;
      *type = SQLT_INT;
      return true;
    case DB_COLTYPE_SHAPE:
      *size = 4;
      *type = S_feature_table(s->storage_kind) ? SQLT_INT : 108;
      return true;
    case DB_COLTYPE_FLOAT32:
      *size = 4;
      *type = SQLT_FLT;
      return true;
    case DB_COLTYPE_FLOAT64:
      *size = 8;
      *type = SQLT_FLT;
      return true;
    case DB_COLTYPE_STRING:
    case DB_COLTYPE_NSTRING:
      *size = d.size * 4 + 2;
      *type = SQLT_CHR;
      return true;
    case DB_COLTYPE_DATE:
      *size = 7;
      *type = SQLT_DAT;
      return true;
    case DB_COLTYPE_INT64:
      *size = 24;
      *type = SQLT_VNU;
      return true;
    case DB_COLTYPE_UUID:
      *size = 76;
      *type = SQLT_CHR;
      return true;
    default:
      return false;
  }
}

int S_bind_failed(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(nullptr, 1, "db_execute_attributes OCI Bind Error (%d).\n", e.code);
  db_stream_err(s, e);
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  return SE_DB_IO_ERROR;
}

void S_bind_name(char *out, int32_t n) { snprintf(out, 16, ":a%d", n); }

// A column of the caller's list whose value is built from the shape: the
// annotation CAD or text column of a stream that writes them.
bool S_anno_value_column(const DB_StreamRecord *s, int32_t i) {
  if (!s->insert.sdo_flag || s->anno_cad_shape_position == -1) return false;
  const SE_WCHAR *name = s->column_defs[i].name;
  return i == s->anno_cad_shape_position || i == s->anno_cad_text_position ||
         SES_wa_strcasecmp(name, "SE_ANNO_CAD_DATA") == 0 ||
         SES_wa_strcasecmp(name, "SE_ANNO_TEXT") == 0;
}

}  // namespace

// A statement the edit cache shares among open streams is marked bound to
// this stream's buffers.
int S_bind_insert_table(DB_StreamRecord *s) {
  DB_InsertRecord &ins = s->insert;
  DB_SDA_DEF *sda = S_edit_sda(s);
  int32_t lobs = 0;
  for (int32_t i = 0; i < s->column_count; i++) {
    const SE_COLUMN_DEFW &d = s->column_defs[i];
    char name[16];
    S_bind_name(name, i + 1 - lobs);
    int rc = 0;
    // The annotation columns take ":anno_cad" and ":anno_text" and use up
    // no number.
    if (S_anno_value_column(s, i)) {
      lobs++;
      continue;
    }
    if (S_is_lob_type(d.qel_type)) {
      int32_t t = s->blobtype.column_types ? s->blobtype.column_types[i] : 0;
      if (t == DB_ORA_LONG_RAW || t == DB_ORA_CLOB || t == DB_ORA_BLOB) lobs++;
      continue;
    }
    if (d.qel_type == DB_COLTYPE_SHAPE) {
      auto *f = static_cast<COMPRESSED_FEATURE *>(ins.values[i]);
      if (s->storage_kind == DB_STORAGE_ST_GEOMETRY) {
        s->feature = f;
        continue;
      }
      if (s->storage_kind == DB_STORAGE_SDO_GEOMETRY) continue;
      if (S_feature_table(s->storage_kind) &&
          (rc = db_bind_insert_update_feature(s, int16_t(i), f, 1)) != 0)
        return rc;
      rc = db_sda_bind_by_name(sda, name, &f->fid, 4, SQLT_INT, &ins.indicators[i], nullptr);
      if (rc != 0) return S_bind_failed(s, sda);
      continue;
    }
    if (S_xmltype_column(s, i)) {
      if ((rc = S_bind_xmltype_column(s, sda, name, i)) != 0) return rc;
      continue;
    }
    if (dbwrite::db_write_raster_pieces(s, i)) continue;  // bound per row
    if (dbwrite::db_write_raster_object(s, i)) {
      if ((rc = dbwrite::db_write_raster_bind(s, sda, name)) != 0) return rc;
      continue;
    }
    if ((rc = S_bind_column(s, sda, name, &d, ins.values[i], &ins.indicators[i], &ins.lengths[i],
                            0)) != 0)
      return rc;
  }
  dbwrite::mark_edit_binds(s);
  return 0;
}

namespace {

// The one-row path's block and bind buffers.
int S_one_row_buffers(DB_StreamRecord *s, const int32_t *slots, int32_t row_size) {
  DB_InsertRecord &ins = s->insert;
  free(ins.row_block);
  ins.row_block = static_cast<char *>(calloc(1, size_t(row_size) + 8));
  if (!ins.row_block) return SE_OUT_OF_MEMORY;
  int32_t at = 0;
  for (int32_t i = 0; i < s->column_count; i++) {
    ins.values[i] = ins.row_block + at;
    at += S_round8(slots[i]);
  }
  if (s->anno_cad_columns_added && s->anno_cad_text_position >= 0 &&
      s->anno_cad_text_position < ins.bind_columns)
    ins.values[s->anno_cad_text_position] = ins.row_block + row_size - 512;
  return 0;
}

int S_one_row_path(DB_StreamRecord *s, const int32_t *slots, int32_t row_size) {
  int rc = S_one_row_buffers(s, slots, row_size);
  if (rc != 0) return rc;
  if (s->layer && s->shape_position >= 0) {
    if (s->storage_kind == DB_STORAGE_ST_GEOMETRY)
      rc = s->noreg_insert_mode ? db_stgeom_alloc_insert_feature_array(s, nullptr)
                                : db_stgeom_init_feature(s);
    else if (s->storage_kind == DB_STORAGE_SDO_GEOMETRY)
      rc = db_sqltype_alloc_insert_feature_array(s);
    else if (S_feature_table(s->storage_kind))
      rc = db_init_insert_feature(s);
    if (rc != 0) return rc;
  }
  if (s->raster_column_index >= 0 && (rc = db_init_insert_raster(s)) != 0) return rc;
  return S_bind_insert_table(s);
}

// An insert into the adds table A<id> stores its documents in the XML
// columns of the registration's business table, which the stream's XML
// handle lists for the stream's columns.
int S_edit_xml_handle(DB_StreamRecord *s) {
  auto *entry = static_cast<DB_EditCacheEntry *>(s->edit_cache_entry);
  if (s->insert.edit_mode != 1 || !entry || s->xml_handle) return 0;
  SE_Registration reg{};
  int rc = DBS_registration_get_by_id(s->connection, entry->registration_id, &reg);
  if (rc != 0) return rc;
  return db_init_insert_update_xml_handle(s, reg.owner, reg.table_name, nullptr);
}

// Binds every array column of the arrays' current layout on sda; national
// text columns are bound in the national character set form. `rebind`:
// the binds are renewed before an execute (the messages name that step).
int S_bind_arrays(DB_StreamRecord *s, DB_SDA_DEF *sda, bool rebind) {
  DB_InsertRecord &ins = s->insert;
  for (int32_t i = 0; i < ins.array_columns; i++) {
    if (ins.element_types[i] == 108) continue;
    char name[16];
    S_bind_name(name, i + 1);
    if (db_sda_bind_by_name(sda, name, ins.array_cursor[i], ins.element_sizes[i],
                            ub2(ins.element_types[i]), ins.array_indicators[i],
                            ins.array_lengths[i]) != 0)
      return S_bind_failed(s, sda);
    if (s->column_defs[i].qel_type == DB_COLTYPE_NSTRING &&
        db_sda_set_bind_unicode_attrs(s->connection, sda, ub4(ins.element_sizes[i]), 0, name, 0,
                                      SQLCS_NCHAR) != 0)
      return rebind ? S_bind_form_failed(
                          s, sda, "db_execute_attributes OCI Bind attribute Error (%d).\n", false)
                    : S_bind_form_failed(
                          s, sda, "S_allocate_insert_attr_array OCI Bind attribute Error (%d).\n",
                          true);
  }
  dbwrite::mark_edit_binds(s);
  return 0;
}

int S_allocate_insert_attr_array(DB_StreamRecord *s, const int32_t *slots, int32_t row_size) {
  DB_InsertRecord &ins = s->insert;
  int32_t budget = s->stream_settings.attribute_buffer_size;
  int32_t rows = budget / (row_size + 4);
  if (rows <= 0) {
    rows = 1;
    budget = row_size + 4;
  }
  int32_t max_rows = s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
  if (rows > max_rows) rows = max_rows;
  if (s->storage_kind == DB_STORAGE_ST_GEOMETRY) rows = 1;
  ins.rows_per_array = rows;
  int32_t n = s->column_count;
  ins.array_columns = n;
  ins.array_block = static_cast<char *>(calloc(1, size_t(budget) + size_t(n) * 8));
  ins.array_cursor = static_cast<char **>(calloc(size_t(n), sizeof(char *)));
  ins.element_sizes = static_cast<int32_t *>(calloc(size_t(n), 4));
  ins.element_types = static_cast<int32_t *>(calloc(size_t(n), 4));
  ins.array_indicators = static_cast<int16_t **>(calloc(size_t(n), sizeof(int16_t *)));
  ins.array_lengths = static_cast<uint16_t **>(calloc(size_t(n), sizeof(uint16_t *)));
  if (!ins.array_block || !ins.array_cursor || !ins.element_sizes || !ins.element_types ||
      !ins.array_indicators || !ins.array_lengths)
    return SE_OUT_OF_MEMORY;
  int32_t at = 0;
  for (int32_t i = 0; i < n; i++) {
    const SE_COLUMN_DEFW &d = s->column_defs[i];
    if (!S_array_type(s, d, &ins.element_sizes[i], &ins.element_types[i])) {
      SES_print_qelerr(db_conn_log(s->connection), 0,
                       "S_allocate_insert_array::Invalid column data type (%d)\n", d.qel_type);
      return SE_INVALID_STORAGE_TYPE;
    }
    ins.array_indicators[i] = static_cast<int16_t *>(calloc(size_t(rows), 2));
    ins.array_lengths[i] = static_cast<uint16_t *>(calloc(size_t(rows), 2));
    if (!ins.array_indicators[i] || !ins.array_lengths[i]) return SE_OUT_OF_MEMORY;
    ins.array_cursor[i] = ins.array_block + at;
    at += d.qel_type == DB_COLTYPE_SHAPE ? S_round8(rows * 4) : rows * ins.element_sizes[i];
  }
  (void)slots;
  int rc = S_bind_arrays(s, S_edit_sda(s), false);
  if (rc != 0) return rc;
  ins.feature_rows_written = ins.rows_since_commit = ins.rows_buffered = 0;
  return 0;
}

int S_direct_features(DB_StreamRecord *s) {
  DB_InsertRecord &ins = s->insert;
  ins.feature_slot = calloc(1, sizeof(COMPRESSED_FEATURE));
  if (!ins.feature_slot) return SE_OUT_OF_MEMORY;
  ins.features_direct = 1;
  return db_bind_insert_update_feature(s, int16_t(s->shape_position),
                                       static_cast<COMPRESSED_FEATURE *>(ins.feature_slot), 1);
}

// The row's feature written at once; *fid its new id.
int S_write_feature_now(DB_StreamRecord *s, COMPRESSED_FEATURE *f, int32_t *fid) {
  auto *slot = static_cast<COMPRESSED_FEATURE *>(s->insert.feature_slot);
  memcpy(static_cast<void *>(slot), static_cast<const void *>(f), sizeof *slot);
  int32_t id = db_layer_get_fid_range(s, 1);
  if (id == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(s->connection, s);
  if (id < 0) return id;
  slot->fid = id;
  int rc = db_execute_insert_feature(s, &id);
  if (rc != 0) return rc;
  f->fid = id;
  *fid = id;
  return 0;
}

int S_array_path(DB_StreamRecord *s, const int32_t *slots, int32_t row_size) {
  int rc = 0;
  if (s->layer && s->shape_position >= 0) {
    if (S_feature_table(s->storage_kind) && (rc = db_init_insert_feature(s)) != 0) return rc;
    if (s->storage_kind == DB_STORAGE_SDO_GEOMETRY)
      rc = db_sqltype_alloc_insert_feature_array(s);
    else
      rc = db_allocate_insert_feature_array(s);
    // Feature tables whose rows the geometry writer does not buffer: each
    // feature row is written as its attribute row is buffered.
    if (rc == SE_INVALID_LAYER_STORAGE && S_feature_table(s->storage_kind))
      rc = S_direct_features(s);
    if (rc != 0) return rc;
    row_size -= slots[s->shape_position] - 4;
  }
  return S_allocate_insert_attr_array(s, slots, row_size);
}

// Rewinds the arrays to their start.
void S_rewind(DB_StreamRecord *s) {
  DB_InsertRecord &ins = s->insert;
  for (int32_t i = 0; i < ins.array_columns; i++)
    ins.array_cursor[i] -= size_t(ins.rows_buffered) * size_t(ins.element_sizes[i]);
  ins.rows_buffered = 0;
}

bool S_set_up(const DB_StreamRecord *s) { return s->insert.array_block != nullptr; }

// The host's values of buffered row `row` that a refusal records (its row
// id and key), read from the arrays (rewound): the numeric columns'
// elements have the host's layout, a text column's element holds its text
// terminated, a UUID's its 38 characters alone (copied into texts,
// terminated); NULLs and the other columns stand out.
std::vector<void *> S_buffered_values(DB_StreamRecord *s, int32_t row,
                                      std::vector<std::u16string> *texts) {
  DB_InsertRecord &ins = s->insert;
  std::vector<void *> values(size_t(s->column_count), nullptr);
  texts->assign(size_t(s->column_count), std::u16string());
  for (int32_t i = 0; S_set_up(s) && i < ins.array_columns && i < s->column_count; i++) {
    if (ins.array_indicators && ins.array_indicators[i] && ins.array_indicators[i][row] == -1)
      continue;
    char *element = ins.array_cursor[i] + size_t(row) * size_t(ins.element_sizes[i]);
    switch (s->column_defs[i].qel_type) {
      case DB_COLTYPE_INT16:
      case DB_COLTYPE_INT32:
      case DB_COLTYPE_FLOAT32:
      case DB_COLTYPE_FLOAT64:
      case DB_COLTYPE_STRING:
      case DB_COLTYPE_NSTRING:
        values[size_t(i)] = element;
        break;
      case DB_COLTYPE_UUID: {
        std::u16string &text = (*texts)[size_t(i)];
        text.resize(kUuidUnits);
        memcpy(text.data(), element, kUuidUnits * sizeof(char16_t));
        values[size_t(i)] = text.data();
        break;
      }
      default:
        break;
    }
  }
  return values;
}

// An import's array execute ran every row it could: each refused row goes
// to the stream's import error cache, as the one-row path does. 0, or the
// status of the refusal that filled the cache.
int S_cache_refused_rows(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t *refused) {
  *refused = db_sda_batch_error_count(sda);
  for (int k = 0; k < *refused; k++) {
    int32_t row = 0;
    ErrorVector e;
    if (db_sda_batch_error(sda, k, &row, &e) != 0) return SE_DB_IO_ERROR;
    db_stream_err(s, e);
    int status = SE_DB_IO_ERROR;
    std::vector<std::u16string> texts;
    std::vector<void *> values = S_buffered_values(s, row, &texts);
    s->insert.archive_object_id = S_archive_object_id(s, values.data(), nullptr, 0);
    db_archive_cache_error(s, values.data(), &status);
    if (status != 0) return status;
  }
  return 0;
}

// Appends one row to the arrays (the row copy in mode 1, then the shape
// column's id).
int S_buffer_attributes(DB_StreamRecord *s, const int16_t *indicators, void *const *values,
                        int32_t fid) {
  DB_InsertRecord &ins = s->insert;
  int rc = S_copy_row_data(s, indicators, values, 1);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < ins.array_columns; i++) {
    if (s->column_defs[i].qel_type == DB_COLTYPE_SHAPE) {
      if (S_feature_table(s->storage_kind)) memcpy(ins.array_cursor[i], &fid, 4);
      if (s->storage_kind == DB_STORAGE_SDO_GEOMETRY && indicators[i] == 2) ins.feature_rows++;
    }
    ins.array_cursor[i] += ins.element_sizes[i];
  }
  ins.rows_buffered++;
  ins.rows_since_commit++;
  return 0;
}

// Arrays a flush that did not happen (a refused lock) left full: the flush
// is tried again before a row goes past them. 0, or its refusal.
int S_flush_full_arrays(DB_StreamRecord *s) {
  const DB_InsertRecord &ins = s->insert;
  if (!S_set_up(s) || ins.rows_buffered < ins.rows_per_array) return 0;
  return db_execute_all_buffers(s);
}

}  // namespace

int S_buffer_insert_table(DB_StreamRecord *s, const int16_t *indicators, void *const *values,
                          int32_t *fid) {
  // Before any part of the row is buffered: a refused flush then leaves no
  // feature of this row to be written without it.
  int rc = S_flush_full_arrays(s);
  if (rc != 0) return rc;
  int32_t pos = s->shape_position;
  if (pos >= 0 && indicators[pos] != 1) {
    s->feature = static_cast<COMPRESSED_FEATURE *>(values[pos]);
    int32_t kind = 0;
    rc = db_layer_get_storage_type(s->connection, s, s->layer->layer_id, &kind);
    if (rc != 0) return rc;
    if (S_feature_table(kind) && s->insert.features_direct) {
      if ((rc = S_write_feature_now(s, s->feature, fid)) != 0) return rc;
    } else if (S_feature_table(kind) || kind == DB_STORAGE_ST_GEOMETRY) {
      rc =
          db_buffer_feature(s, const_cast<int16_t *>(indicators), const_cast<void **>(values), fid);
      if (rc == SE_ROW_BUFFERED) return 0;
      if (rc != 0) return rc;
    } else if (kind == DB_STORAGE_SDO_GEOMETRY) {
      s->sqltype.bind_row = s->insert.rows_buffered;  // the object of this row of the array
      if ((rc = db_sqltype_buffer_feature(s)) != 0) return rc;
    } else {
      return SE_INVALID_LAYER_STORAGE;
    }
  }
  return db_buffer_attributes(s, const_cast<int16_t *>(indicators), const_cast<void **>(values),
                              fid);
}

namespace {

// DB_stream_init_array_insert after its checks.
int S_init_array_insert(DB_StreamRecord *s, int16_t ncolumns, SE_COLUMN_DEFW *defs,
                        int32_t array_flag) {
  DB_InsertRecord &ins = s->insert;
  int rc = db_buffer_attr_initialize(s->connection, s);
  if (rc == 0 && s->layer) rc = db_buffer_spatial_initialize(s->connection, s);
  if (rc != 0) return rc;
  if (ins.setup_done) {
    if ((array_flag == 0 || ins.one_row) && s->storage_kind == DB_STORAGE_ST_GEOMETRY) {
      rc = S_bind_insert_table(s);
      if (rc == 0)
        rc = s->noreg_insert_mode ? db_stgeom_bind_noreg_insert(s, nullptr)
                                  : db_stgeom_bind_attributes(s);
    }
    return rc;
  }
  s->column_count = ncolumns;
  s->column_defs = defs;
  for (int32_t i = 0; s->layer && s->shape_position < 0 && i < ncolumns; i++)
    if (defs[i].qel_type == DB_COLTYPE_SHAPE) s->shape_position = i;
  std::vector<int32_t> slots(size_t(ncolumns) + 1);
  bool lobs = false, xml = false;
  for (int32_t i = 0; i < ncolumns; i++) {
    lobs = lobs || S_is_lob_type(defs[i].qel_type);
    xml = xml || defs[i].qel_type == DB_COLTYPE_XML;
  }
  // A row's XML documents are stored before the row, one row at a time;
  // so are the annotation values, which have one-row buffers only.
  if (lobs || xml) ins.one_row = 1;
  if (ins.sdo_flag && s->anno_cad_shape_position != -1) ins.one_row = 1;
  if (xml && (rc = S_edit_xml_handle(s)) != 0) return rc;
  if (xml && (rc = db_xml_insert_init(s, 0)) != 0) return rc;
  if (xml && (rc = S_xmltype_alloc_columns(s)) != 0) return rc;
  bool one_row = ins.one_row || array_flag == 0 || s->raster_column_index >= 0;
  bool big = one_row || (ins.sdo_flag && s->anno_cad_shape_position != -1);
  int64_t row_size = 0;
  for (int32_t i = 0; i < ncolumns; i++) {
    int32_t slot = S_slot(defs[i], big);
    if (slot < 0) {
      SES_print_qelerr(db_conn_log(s->connection), 0,
                       slot == SE_INVALID_PARAM_VALUE
                           ? "DB_init_array_insert::Invalid column size (%d)\n"
                           : "DB_init_array_insert::Invalid column data type (%d)\n",
                       slot == SE_INVALID_PARAM_VALUE ? defs[i].size : defs[i].qel_type);
      return slot;
    }
    slots[size_t(i)] = slot;
    row_size += S_round8(slot);
  }
  if (s->anno_cad_columns_added) row_size += 512;
  // A row past what the 32-bit row block holds (its 512 text bytes and 8
  // spare ones included).
  if (row_size > INT32_MAX - 520) return SE_INVALID_PARAM_VALUE;
  rc = one_row ? S_one_row_path(s, slots.data(), int32_t(row_size))
               : S_array_path(s, slots.data(), int32_t(row_size));
  if (rc != 0) return rc;
  ins.one_row = one_row ? 1 : 0;
  ins.setup_done = 1;
  return 0;
}

}  // namespace

extern "C" {

int DB_stream_init_array_insert(DB_StreamRecord *s, int16_t ncolumns, SE_COLUMN_DEFW *defs,
                                int32_t array_flag) try {
  if (!s || !s->connection || (ncolumns > 0 && !defs)) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(s);
  db_clear_qel_error(s->connection);
  return dbwrite::with_reason(s, S_init_array_insert(s, ncolumns, defs, array_flag));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_commit_insert_array(DB_StreamRecord *s) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  if (db_transaction_commit(s->connection) != 0) return SE_DB_IO_ERROR;
  s->insert.feature_rows = 0;
  s->insert.rows_since_commit = 0;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_attributes(DB_StreamRecord *s) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  DB_InsertRecord &ins = s->insert;
  bool st = s->storage_kind == DB_STORAGE_ST_GEOMETRY;
  int32_t rows = ins.rows_buffered;
  if (st && db_stgeom_get_rows_buffered(s) > rows) rows = db_stgeom_get_rows_buffered(s);
  if (rows <= 0) return 0;
  DB_SDA_DEF *sda = S_edit_sda(s);
  if (S_set_up(s)) S_rewind(s);
  int rc = 0;
  if (st)
    rc = s->noreg_insert_mode ? db_stgeom_bind_noreg_insert(s, nullptr)
                              : db_stgeom_bind_attributes_by_sda(s, sda);
  else if (ins.sdo_flag && s->shape_position >= 0)
    rc = s->noreg_insert_mode ? db_sdo_bind_column(s, sda) : db_sqltype_bind_columns2(s, sda);
  if (rc == 0 && ins.edit_mode != 0 && S_set_up(s)) rc = S_bind_arrays(s, sda, true);
  if (rc == 0 && ins.state_id_bound) rc = S_bind_state_id(s, sda);
  if (rc == 0 && ins.archive_update) rc = S_bind_archive_date(s, sda);
  // An import writes the rows the database takes and lists the others.
  bool import = ins.archive_import != 0;
  if (rc == 0)
    rc = import ? db_sda_execute_stmt(sda, ub4(rows), DB_EXEC_BATCH_ERRORS)
                : db_sda_execute_nrows(sda, ub4(rows));
  if (rc != 0) {
    ErrorVector e = db_sda_oci_error(sda);
    if (e.code != 0)
      db_stream_err(s, e);
    else
      db_copy_dberrno_to_stream(s->connection, s);
    // Outside a user transaction the update transaction is rolled back;
    // a user transaction stays the host's (a flush undoes its own work,
    // db_execute_all_buffers).
    DB_trans_updt_rollback(s->connection);
    ins.rows_buffered = 0;
    if (st) db_stgeom_reset_points(s);
    return SE_DB_IO_ERROR;
  }
  int32_t refused = 0;
  if (import) rc = S_cache_refused_rows(s, sda, &refused);
  ins.rows_buffered = 0;
  ins.feature_rows_written = 1;
  if (refused > 0) {
    // A refused ST_GEOMETRY row (one a time) leaves nothing to write.
    if (st) db_stgeom_reset_points(s);
    if (ins.sdo_flag) ins.feature_rows = 0;
    return rc;
  }
  if (st) {
    rc = s->noreg_insert_mode ? db_stgeom_execute_feature(s) : db_stgeom_execute_insert_update(s);
    db_stgeom_reset_points(s);
  } else if (ins.sdo_flag) {
    ins.feature_rows = 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_all_buffers(DB_StreamRecord *s) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  auto flush = [s] {
    int rc = 0;
    if (s->layer && (S_feature_table(s->storage_kind) || s->storage_kind == DB_STORAGE_ST_GEOMETRY))
      rc = db_execute_features(s);
    if (rc == 0 && s->insert.rows_buffered > 0) rc = db_execute_attributes(s);
    if (rc == 0 && s->row_lock.pending_row_lock_count > 0) rc = DB_row_lock_flush(s);
    if (rc == 0) rc = db_feature_attributes_written(s);
    return rc;
  };
  // In a user transaction a refused step undoes this flush's writes (the
  // features before their rows) and nothing of the host's.
  int rc = S_undone_on_failure(s, kFlushMark, flush, true);
  s->insert.feature_rows_written = 0;
  // A refusal that dropped the buffered features drops their rows too; a
  // refused lock keeps both for the next try.
  if (rc != 0 && S_set_up(s) && db_stgeom_get_rows_buffered(s) == 0) S_rewind(s);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_buffer_attributes(DB_StreamRecord *s, void *indicators, void *values, int32_t *fid) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  DB_InsertRecord &ins = s->insert;
  // Called by the feature writers on streams without attribute arrays: the
  // shape's row is staged there and goes with db_execute_attributes.
  if (!S_set_up(s) || !indicators || !values) return 0;
  int rc = S_flush_full_arrays(s);
  if (rc != 0) return rc;
  if (ins.feature_rows_written && ins.rows_buffered > 0) {
    if ((rc = db_execute_attributes(s)) != 0) return rc;
    if (db_auto_commit_buffers(s->connection) == 1 && (rc = db_commit_insert_array(s)) != 0)
      return rc;
  }
  ins.feature_rows_written = 0;
  rc = S_buffer_attributes(s, static_cast<const int16_t *>(indicators),
                           static_cast<void *const *>(values), fid ? *fid : 0);
  if (rc != 0) return rc;
  bool full = ins.rows_buffered >= ins.rows_per_array;
  bool commit = db_auto_commit_buffers(s->connection) == 1;
  if (full || commit) {
    if ((rc = db_execute_all_buffers(s)) != 0) return rc;
    if (commit) rc = db_commit_insert_array(s);
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_flush_buffered_inserts(DB_StreamRecord *s) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  int rc = db_execute_all_buffers(s);
  return rc == 0 ? DB_trans_auto_commit_control(s->connection) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_insert_stream_release(DB_StreamRecord *s) try {
  if (!s) return;
  DB_InsertRecord &ins = s->insert;
  // The edit cache's statements the stream ran on (its rows' and its
  // features') are weighed against the connection's ceiling when no other
  // stream runs on them. Not before: buffered rows and the stream's next
  // rows run on them.
  dbwrite::let_go_edit_entry(s);
  for (int32_t i = 0; i < ins.array_columns; i++) {
    if (ins.array_indicators) free(ins.array_indicators[i]);
    if (ins.array_lengths) free(ins.array_lengths[i]);
  }
  void *owned[] = {ins.state_ids,     ins.values,           ins.indicators,    ins.lengths,
                   ins.row_block,     ins.array_block,      ins.array_cursor,  ins.element_sizes,
                   ins.element_types, ins.array_indicators, ins.array_lengths, ins.anno_cad,
                   ins.cad_scratch,   ins.feature_slot};
  for (void *p : owned) free(p);
  memset(&ins, 0, sizeof ins);
  ins.rowid_position = -1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases the insert state through its slot.
int S_release_insert(DB_StreamRecord *s, void *, int) {
  db_insert_stream_release(s);
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_INSERT, S_release_insert);

}  // namespace

// Attribute fetch arrays: turns a stream's described select list into the
// layout of an array fetch (types, sizes, rows per fetch from the attribute
// buffer budget), carves the stream's value arrays out of its attribute row
// buffer and defines every position on the statement; and points a cached
// search statement at a new stream's arrays. The fetch loop that reads the
// arrays is the query paths'.
//
// LONG and LONG RAW positions get buffers of their own, CLOB and BLOB
// positions one locator a row, DATE and VARNUM positions a scratch item
// each; object positions (geometry, raster, XMLType) are not set up here.
//
// Invariants:
//   1. The descriptor owns its layout (fetch_arrays) with the scratch
//      items, LOB maps and LOB locator arrays; the stream owns its value
//      pointers, indicators, lengths, row slots, LONG buffers and type and
//      size arrays, which its close releases.
//   2. A statement's defines always point into the arrays of the stream
//      that set it up or reused it last.
//   3. Each attribute-buffer position's values are n elements spaced by its
//      size rounded up to 8, inside the stream's claimed attribute buffer;
//      a LONG position's are n elements of DB_ATTR_LONG_BYTES.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_instance.h"
#include "db_guard.h"
#include "db_row_buffers.h"
#include "instance_internal.h"

namespace {

bool S_text(int32_t type) { return type == SQLT_CHR || type == SQLT_STR || type == SQLT_VCS; }
bool S_long(int32_t type) { return type == SQLT_LNG || type == SQLT_LBI; }
bool S_lob(int32_t type) { return type == SQLT_CLOB || type == SQLT_BLOB; }

// Positions whose values lie in the attribute buffer: all but LONG, LOB
// and object positions.
bool S_in_buffer(int32_t type) { return !S_long(type) && !S_lob(type) && type != SQLT_NTY; }

int32_t S_round8(int32_t size) { return size % 8 ? size + 8 - size % 8 : size; }

int32_t S_value_size(int32_t type, int32_t described) {
  if (S_long(type)) return DB_ATTR_LONG_BYTES;
  if (S_lob(type)) return static_cast<int32_t>(sizeof(OCILobLocator *));
  return S_text(type) ? 2 * described : described;
}

template <typename T>
T *S_alloc(size_t count) {
  return static_cast<T *>(calloc(count ? count : 1, sizeof(T)));
}

// Rows one fetch brings: what the attribute buffer holds, at most the
// stream's array size; -459 (logged) when one row does not fit.
int S_rows(DB_StreamRecord *s, int32_t row_bytes, int32_t *rows) {
  int32_t capacity = s->attribute_capacity;
  if (row_bytes > capacity || capacity < 0) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "Error(SE_ATTRBUFFER_TOO_SMALL): Requested row requires %d bytes, ATTRBUFSIZE "
                     "is only set to %d bytes.\n",
                     row_bytes, capacity);
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "Error(SE_ATTRBUFFER_TOO_SMALL): Please set the ATTRBUFSIZE value in the "
                     "server_config accordingly.\n");
    return SE_ROW_TOO_LARGE;
  }
  int32_t n = row_bytes == 0 ? 1 : capacity / row_bytes;
  int32_t array_size = s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
  *rows = n > array_size ? array_size : n;
  return SE_SUCCESS;
}

// The described positions plus the auto-log id column the query builder
// appended (a 32-bit integer); the stream's type and size arrays grow to
// hold it.
int S_count_positions(DB_StreamRecord *s, int32_t *positions) {
  int32_t p = s->column_count > 0 ? s->column_count : 0;
  if (p > 0 && (!s->define_types || !s->define_sizes)) return SE_INVALID_POINTER;
  if (s->autolog_column_added) {
    auto *types = static_cast<int32_t *>(realloc(s->define_types, (p + 1) * sizeof(int32_t)));
    if (types) s->define_types = types;
    auto *sizes = static_cast<int32_t *>(realloc(s->define_sizes, (p + 1) * sizeof(int32_t)));
    if (sizes) s->define_sizes = sizes;
    if (!types || !sizes) return SE_OUT_OF_MEMORY;
    s->define_types[p] = SQLT_INT;
    s->define_sizes[p] = 4;
    p++;
  }
  *positions = p;
  return SE_SUCCESS;
}

// The layout of the stream's select list; -66 for object positions, whose
// geometry, raster and XMLType defines this set-up does not make.
int S_layout(DB_StreamRecord *s, DB_AttrArrays *a) {
  int32_t p = 0;
  int rc = S_count_positions(s, &p);
  if (rc != SE_SUCCESS) return rc;
  a->array_positions = p;
  a->array_types = S_alloc<int32_t>(p);
  a->array_sizes = S_alloc<int32_t>(p);
  if (!a->array_types || !a->array_sizes) return SE_OUT_OF_MEMORY;
  a->row_bytes = 0;
  for (int32_t i = 0; i < p; i++) {
    int32_t t = a->array_types[i] = s->define_types[i];
    if (t == SQLT_NTY) return SE_INVALID_PARAM_VALUE;
    a->array_sizes[i] = S_value_size(t, s->define_sizes[i]);
    a->date_count += t == SQLT_DAT;
    a->varnum_count += t == SQLT_VNU;
    a->long_count += S_long(t);
    a->lob_column_count += S_lob(t);
    if (S_in_buffer(t)) a->row_bytes += S_round8(a->array_sizes[i]);
  }
  a->long_present = a->long_count > 0;
  a->lob_present = a->lob_column_count > 0;
  a->array_storage_kind = s->storage_kind;
  return SE_SUCCESS;
}

// count zeroed items of bytes each.
void **S_items(int32_t count, size_t bytes) {
  auto **items = S_alloc<void *>(count);
  for (int32_t i = 0; items && i < count; i++)
    if (!(items[i] = calloc(1, bytes))) return items;  // freed with the layout
  return items;
}

void S_free_items(void **&items, int32_t count) {
  for (int32_t i = 0; items && i < count; i++) free(items[i]);
  free(items);
  items = nullptr;
}

// One LOB array record: rows empty locators and rows zeroed texts.
int S_alloc_lob(DB_ConnectionRecord *c, DB_AttrLobArray *r, int32_t rows) {
  r->rows = rows;
  r->texts = S_alloc<SE_WCHAR *>(rows);
  if (!r->texts) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < rows; i++)
    if (!(r->texts[i] = S_alloc<SE_WCHAR>(DB_ATTR_LOB_TEXT_UNITS))) return SE_OUT_OF_MEMORY;
  return db_oci_LOB_alloc_descriptors(c, &r->locators, rows);
}

void S_free_lob(DB_AttrLobArray *r) {
  db_oci_LOB_free_descriptors(r->locators, r->rows);  // the array goes with them
  for (int32_t i = 0; r->texts && i < r->rows; i++) free(r->texts[i]);
  free(r->texts);
  *r = DB_AttrLobArray{};
}

// What does not fit in the attribute buffer: DATE and VARNUM items, the
// LOB maps and one LOB array record per LOB position.
int S_extras(DB_StreamRecord *s, DB_AttrArrays *a) {
  a->date_items = S_items(a->date_count, DB_ATTR_DATE_ITEM_BYTES);
  a->varnum_items = S_items(a->varnum_count, DB_ATTR_VARNUM_ITEM_BYTES);
  if (!a->date_items || !a->varnum_items) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < a->date_count; i++)
    if (!a->date_items[i]) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < a->varnum_count; i++)
    if (!a->varnum_items[i]) return SE_OUT_OF_MEMORY;
  s->date_items = a->date_items;
  s->varnum_items = a->varnum_items;
  if (!a->lob_present) return SE_SUCCESS;
  for (int32_t *&map : a->lob_maps)
    if (!(map = S_alloc<int32_t>(a->array_positions))) return SE_OUT_OF_MEMORY;
  for (int i = 0; i < 3; i++) s->lob_maps[i] = a->lob_maps[i];
  a->lob_arrays = S_alloc<DB_AttrLobArray>(a->lob_column_count);
  if (!a->lob_arrays) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < a->lob_column_count; i++) {
    int rc = S_alloc_lob(s->connection, &a->lob_arrays[i], a->array_rows);
    if (rc != SE_SUCCESS) return rc;
  }
  s->lob_column_count = a->lob_column_count;
  return SE_SUCCESS;
}

// Frees what a stream holds of an earlier set-up, as its close would.
void S_release_stream_arrays(DB_StreamRecord *s) {
  db_stream_free_position_arrays(s);
  free(s->position_values);
  s->position_values = nullptr;
  for (int32_t i = 0; s->long_buffers && i < s->long_buffer_count; i++) free(s->long_buffers[i]);
  free(s->long_buffers);
  free(s->long_buffer_sizes);
  free(s->long_position_map);
  s->long_buffers = nullptr;
  s->long_buffer_sizes = s->long_position_map = nullptr;
  s->long_buffer_count = 0;
}

// The stream's LONG buffers: one of DB_ATTR_LONG_BYTES a row per LONG
// position, and the map from position to buffer.
int S_long_buffers(DB_StreamRecord *s, const DB_AttrArrays *a) {
  if (!a->long_present) return SE_SUCCESS;
  s->long_buffers = S_alloc<char *>(a->long_count);
  s->long_buffer_sizes = S_alloc<int32_t>(a->long_count);
  s->long_position_map = S_alloc<int32_t>(a->array_positions);
  if (!s->long_buffers || !s->long_buffer_sizes || !s->long_position_map) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0, k = 0; i < a->array_positions; i++) {
    s->long_position_map[i] = -1;
    if (!S_long(a->array_types[i])) continue;
    size_t bytes = static_cast<size_t>(DB_ATTR_LONG_BYTES) * a->array_rows;
    if (!(s->long_buffers[k] = static_cast<char *>(malloc(bytes)))) return SE_OUT_OF_MEMORY;
    s->long_buffer_sizes[k] = static_cast<int32_t>(bytes);
    s->long_position_map[i] = k;
    s->long_buffer_count = ++k;
  }
  return SE_SUCCESS;
}

// Where each position's values go: its LONG buffer, its LOB locators, or
// the next n values of the attribute buffer.
void S_carve_values(DB_StreamRecord *s, const DB_AttrArrays *a) {
  char *cursor = s->attribute_base;
  for (int32_t i = 0, lob = 0; i < a->array_positions; i++) {
    int32_t t = a->array_types[i];
    if (S_long(t)) {
      s->position_values[i] = s->long_buffers[s->long_position_map[i]];
    } else if (S_lob(t)) {
      s->position_values[i] = a->lob_arrays[lob++].locators;
    } else {
      s->position_values[i] = cursor;
      cursor += static_cast<size_t>(a->array_rows) * S_round8(a->array_sizes[i]);
    }
  }
  s->attribute_cursor = s->attribute_base;
}

// The stream's own copies of the layout's types and sizes, and its value,
// indicator and length arrays.
int S_stream_arrays(DB_StreamRecord *s, const DB_AttrArrays *a) {
  int32_t p = a->array_positions, n = a->array_rows;
  S_release_stream_arrays(s);
  free(s->define_types);
  free(s->define_sizes);
  s->define_types = S_alloc<int32_t>(p);
  s->define_sizes = S_alloc<int32_t>(p);
  s->position_values = S_alloc<void *>(p);
  // The close frees as many per-position arrays as the stream has columns.
  int32_t slots = p > s->column_count ? p : s->column_count;
  s->position_indicators = S_alloc<int16_t *>(slots);
  s->position_lengths = S_alloc<uint16_t *>(slots);
  free(s->row_slots);
  s->row_slots = static_cast<void **>(calloc(n, 8));
  if (!s->define_types || !s->define_sizes || !s->position_values || !s->position_indicators ||
      !s->position_lengths || !s->row_slots)
    return SE_OUT_OF_MEMORY;
  s->position_array_count = static_cast<int16_t>(p);
  memcpy(s->define_types, a->array_types, p * sizeof(int32_t));
  memcpy(s->define_sizes, a->array_sizes, p * sizeof(int32_t));
  for (int32_t i = 0; i < p; i++) {
    s->position_indicators[i] = S_alloc<int16_t>(n);
    s->position_lengths[i] = S_alloc<uint16_t>(n);
    if (!s->position_indicators[i] || !s->position_lengths[i]) return SE_OUT_OF_MEMORY;
  }
  int rc = S_long_buffers(s, a);
  if (rc != SE_SUCCESS) return rc;
  S_carve_values(s, a);
  s->attribute_rows = n;
  memset(s->fetch_counters, 0, sizeof s->fetch_counters);
  return SE_SUCCESS;
}

// Defines every position on sda over the stream's arrays (LOB positions as
// one locator a row); -51 with the Oracle error in the stream on failure.
int S_bind_attr_columns(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  const DB_AttrArrays *a = sda->fetch_arrays;
  for (int32_t i = 0; i < a->array_positions; i++) {
    int32_t t = a->array_types[i], size = a->array_sizes[i];
    ub4 skip = S_lob(t) ? static_cast<ub4>(size) : static_cast<ub4>(S_round8(size));
    int rc = db_sda_define_array_by_pos(sda, i + 1, s->position_values[i], size,
                                        static_cast<ub2>(t), s->position_indicators[i],
                                        s->position_lengths[i], skip, nullptr);
    if (rc == SE_SUCCESS && s->column_defs && i < s->column_count &&
        s->column_defs[i].qel_type == 14)
      rc = db_sda_set_define_unicode_attrs(s->connection, sda, i + 1);
    if (rc == SE_SUCCESS) continue;
    SES_print_qelerr(db_conn_log(s->connection), 0, "S_bind_attr_columns OCI Define Error (%d).\n",
                     rc);
    db_stream_err(s, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

}  // namespace

bool S_stream_autologs_ids(const DB_StreamRecord *s) {
  return s->autolog_on && s->autolog_count > 0 &&
         (s->search_info.autolog_flags & DB_SEARCH_AUTOLOG_ID_COLUMN);
}

extern "C" void db_cache_attr_arrays_free(DB_SDA_DEF *sda) try {
  if (!sda || !sda->fetch_arrays) return;
  DB_AttrArrays *a = sda->fetch_arrays;
  S_free_items(a->date_items, a->date_count);
  S_free_items(a->varnum_items, a->varnum_count);
  for (int32_t *&map : a->lob_maps) free(map);
  for (int32_t i = 0; a->lob_arrays && i < a->lob_column_count; i++) S_free_lob(&a->lob_arrays[i]);
  free(a->lob_arrays);
  free(a->array_types);
  free(a->array_sizes);
  free(a);
  sda->fetch_arrays = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_define_attr_columns(DB_StreamRecord *s) try {
  if (!s || !s->attribute_sda || !s->attribute_sda->fetch_arrays) return SE_INVALID_POINTER;
  return S_bind_attr_columns(s, s->attribute_sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void *db_attr_array_value(const DB_StreamRecord *s, int32_t position, int32_t row) try {
  const DB_AttrArrays *a = s && s->attribute_sda ? s->attribute_sda->fetch_arrays : nullptr;
  if (!a || position < 0 || position >= a->array_positions || row < 0 || row >= a->array_rows ||
      !s->position_values)
    return nullptr;
  int32_t t = a->array_types[position];
  size_t stride = S_long(t)  ? size_t(DB_ATTR_LONG_BYTES)
                  : S_lob(t) ? sizeof(OCILobLocator *)
                             : size_t(S_round8(a->array_sizes[position]));
  return static_cast<char *>(s->position_values[position]) + stride * size_t(row);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

extern "C" int db_cache_init_attr_array(DB_StreamRecord *s) try {
  if (!s || !s->connection || !s->attribute_sda) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = s->attribute_sda;
  int rc = db_buffer_set_array_ptrs(s, BUFFER_ATTRIBUTE);
  if (rc != SE_SUCCESS) return rc;
  bool counted = sda->fetch_arrays != nullptr;  // a second set-up counts its defines once
  db_cache_attr_arrays_free(sda);
  sda->fetch_arrays = static_cast<DB_AttrArrays *>(calloc(1, sizeof(DB_AttrArrays)));
  if (!sda->fetch_arrays) return SE_OUT_OF_MEMORY;
  DB_AttrArrays *a = sda->fetch_arrays;
  if ((rc = S_layout(s, a)) != SE_SUCCESS ||
      (rc = S_rows(s, a->row_bytes, &a->array_rows)) != SE_SUCCESS ||
      (rc = S_extras(s, a)) != SE_SUCCESS || (rc = S_stream_arrays(s, a)) != SE_SUCCESS)
    return rc;
  if (s->query_kind == 4 || s->query_kind == 11) a->fetch_rows = a->array_rows;
  if (!counted) sda->ndfn_cols += a->array_positions;
  if ((rc = db_sda_alloc_define_handles(sda)) != SE_SUCCESS) {
    db_stream_err(s, db_sda_oci_error(sda));
    return rc;
  }
  return S_bind_attr_columns(s, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_set_attr_handle(DB_StreamRecord *s, DB_SpatialCursorNode *node) try {
  if (!s || !s->connection || !node || !node->sda.fetch_arrays) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = &node->sda;
  DB_AttrArrays *a = sda->fetch_arrays;
  int rc = db_buffer_set_array_ptrs(s, BUFFER_ATTRIBUTE);
  if (rc != SE_SUCCESS) return rc;
  // The rows the statement fetches must fit this stream's buffer.
  if (static_cast<int64_t>(a->row_bytes) * a->array_rows > s->attribute_capacity) {
    int32_t rows = 0;
    if ((rc = S_rows(s, a->row_bytes, &rows)) != SE_SUCCESS) return rc;
    a->array_rows = rows;
    if (a->fetch_rows) a->fetch_rows = rows;
  }
  if ((rc = S_stream_arrays(s, a)) != SE_SUCCESS) return rc;
  s->date_items = a->date_items;
  s->varnum_items = a->varnum_items;
  for (int i = 0; i < 3; i++) s->lob_maps[i] = a->lob_maps[i];
  s->lob_column_count = a->lob_column_count;
  for (int32_t i = 0; i < a->lob_column_count; i++) {  // empty again for this stream's rows
    DB_AttrLobArray &r = a->lob_arrays[i];
    if ((rc = db_oci_LOB_initialize_descriptors(s->connection, r.locators, r.rows)) != SE_SUCCESS)
      return rc;
  }
  s->storage_kind = a->array_storage_kind;
  s->attribute_sda = sda;
  node->buffers_attached = 0;
  if (S_stream_autologs_ids(s)) {
    s->autolog_column_added = 1;
    s->autolog_column_position = node->autolog_position;
  }
  return S_bind_attr_columns(s, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

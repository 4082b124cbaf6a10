// Attribute fetch arrays: turns a stream's described select list into the
// layout of an array fetch (types, sizes, rows per fetch from the attribute
// buffer budget), carves the stream's value arrays out of its attribute row
// buffer and defines every position on the statement; and points a cached
// search statement at a new stream's arrays. The fetch loop that reads the
// arrays is the query paths'.
//
// Invariants:
//   1. The descriptor owns its layout (fetch_arrays); the stream owns its
//      value pointers, indicators, lengths, row slots and type and size
//      arrays, which its close releases.
//   2. A statement's defines always point into the arrays of the stream
//      that set it up or reused it last.
//   3. Each position's values are n elements spaced by its size rounded up
//      to 8, inside the stream's claimed attribute buffer.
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

// LONG, LOB and object positions take their values from the LOB, XML and
// geometry paths, which this set-up does not serve.
bool S_served(int32_t type) {
  return type != SQLT_LNG && type != SQLT_LBI && type != SQLT_CLOB && type != SQLT_BLOB &&
         type != SQLT_NTY;
}

int32_t S_round8(int32_t size) { return size % 8 ? size + 8 - size % 8 : size; }

int32_t S_value_size(int32_t type, int32_t described) {
  return S_text(type) ? 2 * described : described;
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

// The layout of the stream's described select list; -66 for positions of
// the LONG, LOB and object paths.
int S_layout(DB_StreamRecord *s, DB_AttrArrays *a) {
  int32_t p = s->column_count;
  if (p > 0 && (!s->define_types || !s->define_sizes)) return SE_INVALID_POINTER;
  a->array_positions = p;
  a->array_types = static_cast<int32_t *>(calloc(p ? p : 1, sizeof(int32_t)));
  a->array_sizes = static_cast<int32_t *>(calloc(p ? p : 1, sizeof(int32_t)));
  if (!a->array_types || !a->array_sizes) return SE_OUT_OF_MEMORY;
  a->row_bytes = 0;
  for (int32_t i = 0; i < p; i++) {
    a->array_types[i] = s->define_types[i];
    if (!S_served(a->array_types[i])) return SE_INVALID_PARAM_VALUE;
    a->array_sizes[i] = S_value_size(a->array_types[i], s->define_sizes[i]);
    a->row_bytes += S_round8(a->array_sizes[i]);
  }
  a->array_storage_kind = s->storage_kind;
  return SE_SUCCESS;
}

// Frees what a stream holds of an earlier set-up, as its close would.
void S_release_stream_arrays(DB_StreamRecord *s) {
  db_stream_free_position_arrays(s);
  free(s->position_values);
  s->position_values = nullptr;
}

// The stream's own copies of the layout's types and sizes, and its value,
// indicator and length arrays carved from its attribute buffer.
int S_stream_arrays(DB_StreamRecord *s, const DB_AttrArrays *a) {
  int32_t p = a->array_positions, n = a->array_rows;
  S_release_stream_arrays(s);
  free(s->define_types);
  free(s->define_sizes);
  s->define_types = static_cast<int32_t *>(calloc(p ? p : 1, sizeof(int32_t)));
  s->define_sizes = static_cast<int32_t *>(calloc(p ? p : 1, sizeof(int32_t)));
  s->position_values = static_cast<void **>(calloc(p ? p : 1, sizeof(void *)));
  // The close frees as many per-position arrays as the stream has columns.
  int32_t slots = p > s->column_count ? p : s->column_count;
  s->position_indicators = static_cast<int16_t **>(calloc(slots ? slots : 1, sizeof(int16_t *)));
  s->position_lengths = static_cast<uint16_t **>(calloc(slots ? slots : 1, sizeof(uint16_t *)));
  s->row_slots = static_cast<void **>(calloc(n, 8));
  if (!s->define_types || !s->define_sizes || !s->position_values || !s->position_indicators ||
      !s->position_lengths || !s->row_slots)
    return SE_OUT_OF_MEMORY;
  s->position_array_count = static_cast<int16_t>(p);
  memcpy(s->define_types, a->array_types, p * sizeof(int32_t));
  memcpy(s->define_sizes, a->array_sizes, p * sizeof(int32_t));
  char *cursor = s->attribute_base;
  for (int32_t i = 0; i < p; i++) {
    s->position_indicators[i] = static_cast<int16_t *>(calloc(n, sizeof(int16_t)));
    s->position_lengths[i] = static_cast<uint16_t *>(calloc(n, sizeof(uint16_t)));
    if (!s->position_indicators[i] || !s->position_lengths[i]) return SE_OUT_OF_MEMORY;
    s->position_values[i] = cursor;
    cursor += static_cast<size_t>(n) * S_round8(a->array_sizes[i]);
  }
  s->attribute_cursor = s->attribute_base;
  s->attribute_rows = n;
  memset(s->fetch_counters, 0, sizeof s->fetch_counters);
  return SE_SUCCESS;
}

// Defines every position on sda over the stream's arrays; -51 with the
// Oracle error in the stream on failure.
int S_bind_attr_columns(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  const DB_AttrArrays *a = sda->fetch_arrays;
  for (int32_t i = 0; i < a->array_positions; i++) {
    int rc = db_sda_define_array_by_pos(
        sda, i + 1, s->position_values[i], a->array_sizes[i], static_cast<ub2>(a->array_types[i]),
        s->position_indicators[i], s->position_lengths[i], S_round8(a->array_sizes[i]), nullptr);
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

extern "C" void db_cache_attr_arrays_free(DB_SDA_DEF *sda) try {
  if (!sda || !sda->fetch_arrays) return;
  free(sda->fetch_arrays->array_types);
  free(sda->fetch_arrays->array_sizes);
  free(sda->fetch_arrays);
  sda->fetch_arrays = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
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
      (rc = S_stream_arrays(s, a)) != SE_SUCCESS)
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
  s->storage_kind = a->array_storage_kind;
  s->attribute_sda = sda;
  node->buffers_attached = 0;
  return S_bind_attr_columns(s, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

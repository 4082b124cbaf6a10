// Attribute arrays of a plain query stream: the described select list laid
// out and defined on the stream's main statement (the layout itself is the
// instance subsystem's attribute-array set-up), the array fetch that runs
// the statement at its first call and refills the arrays afterwards, the
// piecewise read of LONG RAW values, and the release of the fetch state.
//
// Invariants:
//   1. fetch_counters hold, in order: rows in the current array, Oracle's
//      cumulative row count at the last fetch, rows of the array not yet
//      handed out, and the last fetch status (0 or DB_ORA_NO_DATA).
//   2. A select list with LONG or LONG RAW positions fetches one row at a
//      time; each such position is a dynamic define whose value arrives in
//      pieces into the position's LONG buffer, grown in 60000-byte steps.
//   3. The fetch state's per-position arrays have one entry per position of
//      the layout and are released only by db_free_attribute_buffers.
// Row conversion is query_convert.cpp; execute and the fetch loop are
// query_fetch.cpp.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "qel_log.h"
#include "query_internal.h"

namespace {

constexpr int kNeedData = OCI_NEED_DATA;  // 99: OCI wants a piece

bool S_long(int32_t type) { return type == SQLT_LNG || type == SQLT_LBI; }

const DB_AttrArrays *S_layout(const DB_StreamRecord *s) {
  return s->attribute_sda ? s->attribute_sda->fetch_arrays : nullptr;
}

// Own LONG positions of the described list (BLOB statements read theirs).
bool S_has_own_long(const DB_StreamRecord *s) {
  if (s->blob_statements_open || !s->define_types) return false;
  for (int32_t i = 0; i < s->column_count; i++)
    if (S_long(s->define_types[i])) return true;
  return false;
}

template <typename T>
T *S_zeroed(int32_t count) {
  return static_cast<T *>(calloc(size_t(count > 0 ? count : 1), sizeof(T)));
}

void S_free_fetch_state(DB_StreamFetchState *f) {
  free(f->row_indicators);
  free(f->row_lengths);
  free(f->delivered_bytes);
  free(f->long_received);
  int32_t executed = f->executed;
  *f = DB_StreamFetchState{};
  f->executed = executed;
}

int S_alloc_fetch_state(DB_StreamRecord *s, const DB_AttrArrays *a) {
  DB_StreamFetchState &f = s->fetch;
  S_free_fetch_state(&f);
  f.positions = a->array_positions;
  f.row_indicators = S_zeroed<int16_t>(f.positions);
  f.row_lengths = S_zeroed<uint16_t>(f.positions);
  f.delivered_bytes = S_zeroed<int32_t>(f.positions);
  f.long_received = S_zeroed<int32_t>(a->long_count);
  if (!f.row_indicators || !f.row_lengths || !f.delivered_bytes || !f.long_received)
    return SE_OUT_OF_MEMORY;
  f.blob_mode = a->long_present;
  return SE_SUCCESS;
}

// LONG positions become dynamic defines: OCI then hands their values out
// in pieces (one row a fetch) instead of cutting them at the define size.
int S_define_long_dynamic(DB_StreamRecord *s, DB_SDA_DEF *sda, const DB_AttrArrays *a) {
  for (int32_t i = 0; i < a->array_positions; i++) {
    if (!S_long(a->array_types[i]) || db_attr_xml_doc_column(a, i) >= 0) continue;
    int rc = db_sda_define_array_by_pos(sda, ub4(i + 1), s->position_values[i], 0,
                                        ub2(a->array_types[i]), s->position_indicators[i],
                                        s->position_lengths[i], 0, nullptr);
    if (rc == SE_SUCCESS) continue;
    SES_print_qelerr(db_conn_log(s->connection), 0, "db_init_attr_array OCI Define Error (%d).\n",
                     rc);
    db_stream_err(s, db_sda_oci_error(sda));
    db_sda_free_stmt(sda);
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// The fetch state over the stream's laid-out arrays, its own LONG
// positions defined for piecewise reads.
int S_fetch_ready(DB_StreamRecord *s) {
  const DB_AttrArrays *a = S_layout(s);
  if (!a) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  if (a->long_present && (rc = S_define_long_dynamic(s, s->attribute_sda, a)) != SE_SUCCESS)
    return rc;
  return S_alloc_fetch_state(s, a);
}

// The position of the k-th LONG buffer's column, or -1.
int32_t S_long_index(const DB_StreamRecord *s, int32_t position) {
  return s->long_position_map ? s->long_position_map[position] : -1;
}

// The first LONG RAW position at or after from, or -1.
int32_t S_next_lbi(const DB_AttrArrays *a, int32_t from) {
  for (int32_t i = from; i < a->array_positions; i++)
    if (a->array_types[i] == SQLT_LBI && db_attr_xml_doc_column(a, i) < 0) return i;
  return -1;
}

// The LONG buffer of position p holds at least want bytes (grown when a
// value needs it); -12 when it cannot grow.
int S_reserve_long(DB_StreamRecord *s, int32_t p, int32_t want) {
  int32_t k = S_long_index(s, p);
  if (k < 0) return SE_INVALID_PARAM_VALUE;
  if (s->long_buffer_sizes[k] >= want) return SE_SUCCESS;
  char *grown = static_cast<char *>(realloc(s->long_buffers[k], size_t(want)));
  if (!grown) return SE_OUT_OF_MEMORY;
  s->long_buffers[k] = grown;
  s->long_buffer_sizes[k] = want;
  s->position_values[p] = grown;
  return SE_SUCCESS;
}

// One-row fetch that hands OCI the first LONG RAW column's buffer for its
// first piece; the status of the last fetch (0, 99, 100, DB_ORA_NO_DATA or an error).
int S_piecewise_fetch_blobs_and_attrs(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  const DB_AttrArrays *a = S_layout(s);
  int rc = db_sda_fetch(sda, 1);
  if (rc != kNeedData) return rc;
  int32_t p = S_next_lbi(a, 0);
  if (p < 0) return kNeedData;
  int32_t k = S_long_index(s, p);
  s->fetch.long_received[k] = 0;
  s->fetch.piece_length = ub4(s->long_buffer_sizes[k]);
  rc = db_sda_set_piecewise_info(sda, s->position_values[p], s->fetch.piece_length,
                                 s->position_indicators[p], &s->fetch.piece_length, nullptr);
  if (rc != OCI_SUCCESS) return db_sda_oci_error(sda).code;
  rc = db_sda_fetch(sda, 1);
  if (rc != 0 && rc != kNeedData && rc != 100) return rc;
  s->position_lengths[p][0] =
      uint16_t(s->fetch.piece_length > 0xffff ? 0xffff : s->fetch.piece_length);
  s->fetch.long_received[k] = int32_t(s->fetch.piece_length);
  return rc;
}

// Reads the remaining pieces of the current row's LONG RAW values; 0, or
// the OCI status or Oracle error that ended the reading.
int S_fetch_blob(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  const DB_AttrArrays *a = S_layout(s);
  int32_t p = S_next_lbi(a, 0);
  int32_t want = DB_ATTR_LONG_BYTES;
  int rc = kNeedData;
  while (rc == kNeedData) {
    int32_t position = 0;
    ub1 piece = 0;
    if ((rc = db_sda_get_define_piece(sda, &position, &piece)) != OCI_SUCCESS) return rc;
    if (position < 1 || !S_long(a->array_types[position - 1])) return SE_INVALID_PARAM_VALUE;
    int32_t k = S_long_index(s, position - 1);
    if (position - 1 != p || piece == OCI_FIRST_PIECE) {
      p = position - 1;
      s->fetch.long_received[k] = 0;
      want = DB_ATTR_LONG_BYTES;
    } else {
      want = s->fetch.long_received[k] + DB_ATTR_LONG_BYTES;
    }
    if ((rc = S_reserve_long(s, p, want)) != SE_SUCCESS) return rc;
    s->fetch.piece_length = DB_ATTR_LONG_BYTES;
    char *at = static_cast<char *>(s->position_values[p]) + s->fetch.long_received[k];
    rc = db_sda_set_piecewise_info(sda, at, DB_ATTR_LONG_BYTES, s->position_indicators[p],
                                   &s->fetch.piece_length, nullptr);
    if (rc != OCI_SUCCESS) return rc;
    rc = db_sda_fetch(sda, 1);
    s->fetch.long_received[k] += int32_t(s->fetch.piece_length);
  }
  return rc == DB_ORA_NO_DATA ? 0 : rc;
}

// The array counters after a fetch that brought rows up to Oracle's count.
void S_count_rows(DB_StreamRecord *s, int32_t count, int32_t status) {
  int32_t *c = s->fetch_counters;
  c[0] = count - c[1];
  c[2] = c[0];
  c[1] = count;
  c[3] = status;
}

}  // namespace

extern "C" {

int db_init_attr_array(DB_StreamRecord *stream) try {
  if (!stream || !stream->connection) return SE_INVALID_POINTER;
  if (!stream->attribute_sda) stream->attribute_sda = &stream->main_sda;
  // Values of LONG columns arrive in pieces, so such a list fetches one row
  // a call whatever the array size.
  bool one_row = S_has_own_long(stream);
  int32_t array_size = stream->stream_settings.array_size;
  if (one_row) stream->stream_settings.array_size = 1;
  int rc = db_cache_init_attr_array(stream);
  stream->stream_settings.array_size = array_size;
  return rc != SE_SUCCESS ? rc : S_fetch_ready(stream);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_reuse_attr_array(DB_StreamRecord *stream, DB_SpatialCursorNode *node) try {
  if (!stream || !stream->connection || !node) return SE_INVALID_POINTER;
  DB_SDA_DEF *before = stream->attribute_sda;
  stream->attribute_sda = &node->sda;
  int rc = db_cache_set_attr_handle(stream, node);
  if (rc == SE_INVALID_PARAM_VALUE || rc == SE_INVALID_POINTER) stream->attribute_sda = before;
  return rc != SE_SUCCESS ? rc : S_fetch_ready(stream);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_and_fetch_data(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t rows) try {
  if (!stream->fetch.blob_mode) return db_sda_execute_and_fetch(sda, ub4(rows));
  int rc = db_sda_execute_nrows(sda, 0);
  return rc != SE_SUCCESS ? rc : S_piecewise_fetch_blobs_and_attrs(stream, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_fetch_data(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t rows) try {
  if (!stream->fetch.blob_mode) return db_sda_fetch(sda, ub4(rows));
  return S_piecewise_fetch_blobs_and_attrs(stream, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_array_fetch_attrs(DB_StreamRecord *stream) try {
  DB_SDA_DEF *sda = stream->attribute_sda ? stream->attribute_sda : &stream->main_sda;
  int32_t *c = stream->fetch_counters;
  int32_t rows = stream->attribute_rows > 0 ? stream->attribute_rows : 1;
  bool started = c[2] > 0 || c[1] > 0;
  int rc =
      started ? db_fetch_data(stream, sda, rows) : db_execute_and_fetch_data(stream, sda, rows);
  if (rc == kNeedData) {
    if ((rc = S_fetch_blob(stream, sda)) != 0) {
      SES_print_qelerr(db_conn_log(stream->connection), 0,
                       "db_array_fetch_attrs OCI Fetch blob Error (%d)\n", rc);
      db_stream_err(stream, db_sda_oci_error(sda));
      db_sda_free_stmt(sda);
      return SE_DB_IO_ERROR;
    }
    sda->rows_processed = db_sda_get_rpc(sda);
  }
  if (rc == 0) {
    S_count_rows(stream, sda->rows_processed, 0);
    return 0;
  }
  if (rc != DB_ORA_NO_DATA)
    return db_stream_fetch_failed(stream, sda, rc, "db_array_fetch_attrs OCI Fetch Error (%d)\n");
  // The last array: its rows are handed out, then the row fetch ends.
  // The cumulative count stays, so that a call after the end fetches
  // from the exhausted cursor again rather than running the query anew.
  if (sda->rows_processed == 0 || sda->rows_processed == c[1]) return DB_ORA_NO_DATA;
  S_count_rows(stream, sda->rows_processed, DB_ORA_NO_DATA);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_fetch_failed(DB_StreamRecord *stream, DB_SDA_DEF *sda, int rc,
                           const char *format) try {
  ErrorVector error = db_sda_oci_error(sda);
  int32_t oracle_error = error.code ? error.code : rc;
  if (oracle_error == DB_ORA_INVALID_RELATIONAL_OPERATOR) {
    stream->extended_error.status = SE_INVALID_SQL;
    db_sda_free_stmt(sda);
    return SE_INVALID_SQL;
  }
  SES_print_qelerr(db_conn_log(stream->connection), 0, format, oracle_error);
  db_stream_err(stream, error);
  db_sda_free_stmt(sda);
  // A session the server lost (ORA-3113, 3114, ...) is the host's lost
  // connection, not a failed fetch.
  bool lost =
      rc == SE_CONNECTION_LOST || db_oracle_to_exec_status(oracle_error) == SE_CONNECTION_LOST;
  return lost ? SE_CONNECTION_LOST : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_set_attrs_on_executed(DB_StreamRecord *stream) try {
  const DB_AttrArrays *a = S_layout(stream);
  if (!a) return SE_INVALID_POINTER;
  int rc = db_cache_define_attr_columns(stream);
  if (rc == SE_SUCCESS && a->long_present)
    rc = S_define_long_dynamic(stream, stream->attribute_sda, a);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_free_attribute_buffers(DB_StreamRecord *stream, int) try {
  if (!stream) return;
  S_free_fetch_state(&stream->fetch);
  stream->fetch.executed = 0;
  memset(stream->fetch_counters, 0, sizeof stream->fetch_counters);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases the fetch buffers through its slot.
int S_release_attribute_buffers(DB_StreamRecord *s, void *, int release_all) {
  db_free_attribute_buffers(s, release_all);
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_ATTRIBUTE_BUFFERS, S_release_attribute_buffers);

}  // namespace

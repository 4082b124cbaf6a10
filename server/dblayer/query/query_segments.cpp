// Segment reads of the current row's binary and character values: the
// rest of a LONG RAW value past the piece the row delivered inline (or,
// for a column its BLOB statement reads, the whole value a piece cut),
// and every CLOB, NCLOB and BLOB locator column, handed to the host in
// pieces of its buffer's size; a read abandoned half-way, and a LOB read
// again from its start.
// Not here: the row fetch that delivers the inline piece and the locators
// (query_convert.cpp, query_attr.cpp).
//
// Invariants:
//   1. A LOB is read by offset, one piece a call: no read is left
//      outstanding between calls, so a new row or another column never
//      meets a read still in progress.
//   2. Per LOB position, the layout's three LOB maps hold the read offset
//      (bytes of the value as the host receives it, UTF-16 for a CLOB; 0
//      when no read is started), the reset mark and the saved offset (the
//      start of the last piece); each fetched row clears them.
//   3. Every piece but the last fills the host's buffer, whatever its size:
//      a piece of a CLOB may end inside a character, whose other byte
//      starts the next piece. The value ends with the first piece that
//      does not fill the buffer (0 bytes when the value ended with a full
//      one).
//   4. A LONG RAW column's delivered bytes never exceed the value's length.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "qel_log.h"
#include "query_internal.h"

namespace {

enum S_LobMap { kReadOffset = 0, kResetMark = 1, kSavedOffset = 2 };

bool S_lob_column(const DB_StreamRecord *s, int32_t c) {
  int32_t t = s->define_types[c];
  return t == SQLT_BLOB || t == SQLT_CLOB;
}

bool S_character_lob(const DB_StreamRecord *s, int32_t c) {
  return s->define_types[c] == SQLT_CLOB;
}

// A column of the current row that may be read: inside the described
// list and the fetched positions.
bool S_column_valid(const DB_StreamRecord *s, int32_t c) {
  return c >= 0 && c < s->column_count && c < s->fetch.positions && s->define_types &&
         s->column_defs;
}

bool S_lob_state_ready(const DB_StreamRecord *s) {
  return s->lob_maps[kReadOffset] && s->lob_maps[kResetMark] && s->lob_maps[kSavedOffset];
}

// The annotation or CAD shape column of an SDO_GEOMETRY layer has no
// segments.
bool S_without_segments(const DB_StreamRecord *s, int32_t c) {
  return c == s->anno_cad_shape_position && s->layer &&
         (s->layer->eflags & DB_STORAGE_SDO_GEOMETRY);
}

DB_SDA_DEF *S_statement(DB_StreamRecord *s) {
  return s->attribute_sda ? s->attribute_sda : &s->main_sda;
}

OCILobLocator *S_locator(const DB_StreamRecord *s, int32_t c) {
  auto **locators =
      static_cast<OCILobLocator **>(s->position_values ? s->position_values[c] : nullptr);
  int32_t row = s->fetch.current_row;
  return locators && row >= 0 ? locators[row] : nullptr;
}

// The next piece of the current row's LONG RAW value from the stream's own
// buffer of the whole value.
int S_long_segment(DB_StreamRecord *s, int32_t c, int32_t size, int32_t *returned, void *buffer) {
  int32_t k = s->long_position_map ? s->long_position_map[c] : -1;
  if (k < 0 || !s->long_buffers || !s->long_buffers[k])
    return 0;  // read by a BLOB statement: nothing here
  int32_t &delivered = s->fetch.delivered_bytes[c];
  int32_t length = s->fetch.long_received[k];
  int32_t n = std::max(std::min(size, length - delivered), 0);
  if (n > 0) memcpy(buffer, s->long_buffers[k] + delivered, size_t(n));
  *returned = n;
  delivered += n;
  return 0;
}

int S_lob_read_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, int code) {
  SES_print_qelerr(db_conn_log(s->connection), 0,
                   "db_stream_get_LOB_segment::OCILobRead error (%d)\n", code);
  db_stream_err(s, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

// Up to size bytes of the LOB from byte offset (0-based) into buffer, in
// *got: fewer only where the value ends. A CLOB is read in characters,
// the ones the bytes fall in, and its UTF-16 bytes handed out from the
// offset's own byte. 0, 1403 at the end, or the read's failure.
int S_read_piece(DB_StreamRecord *s, DB_SDA_DEF *sda, OCILobLocator *locator, int32_t c,
                 int64_t offset, int32_t size, void *buffer, int32_t *got) {
  const bool chars = S_character_lob(s, c);
  const int64_t skip = chars ? offset % 2 : 0, first = chars ? offset / 2 : offset;
  const int64_t units = chars ? (skip + size + 1) / 2 : size;
  if (first + 1 > int64_t(UINT32_MAX)) return SE_INVALID_PARAM_VALUE;  // past what a read reaches
  std::vector<char> whole;
  void *into = buffer;
  if (chars && (skip != 0 || size % 2 != 0)) {
    whole.resize(size_t(units) * 2);
    into = whole.data();
  }
  ub4 amount = ub4(units);
  int rc = db_sda_LOB_read(sda, locator, into, ub4(units * (chars ? 2 : 1)), ub4(first + 1),
                           &amount, s->column_defs[c].qel_type);
  if (rc != 0) return rc;
  *got = int32_t(std::clamp<int64_t>(int64_t(amount) - skip, 0, size));
  if (into != buffer && *got > 0) memcpy(buffer, whole.data() + skip, size_t(*got));
  return 0;
}

}  // namespace

extern "C" {

int db_stream_get_LOB_segment(DB_StreamRecord *stream, int16_t column, int32_t size,
                              int32_t *returned, void *buffer) try {
  if (!stream || !returned || !buffer || size <= 0) return SE_INVALID_POINTER;
  *returned = 0;
  if (!S_column_valid(stream, column) || !S_lob_column(stream, column))
    return SE_INVALID_PARAM_VALUE;
  memset(buffer, 0, size_t(size));
  if (stream->fetch.row_indicators[column] == -1) return 0;  // NULL: no bytes
  if (!S_lob_state_ready(stream)) return SE_INVALID_POINTER;
  OCILobLocator *locator = S_locator(stream, column);
  if (!locator) return SE_INVALID_POINTER;
  int64_t &offset = stream->lob_maps[kReadOffset][column];
  int64_t &reset = stream->lob_maps[kResetMark][column];
  int64_t &saved = stream->lob_maps[kSavedOffset][column];
  if (reset) offset = saved;
  reset = 0;
  DB_SDA_DEF *sda = S_statement(stream);
  int32_t got = 0;
  int rc = S_read_piece(stream, sda, locator, column, offset, size, buffer, &got);
  if (rc == DB_ORA_NO_DATA || rc == OCI_NO_DATA) {
    got = 0;  // the value ended with the previous piece
  } else if (rc == SE_INVALID_PARAM_VALUE) {
    return rc;
  } else if (rc != 0) {
    return S_lob_read_failed(stream, sda, rc);
  }
  saved = offset;
  *returned = got;
  // Complete (a piece short of the buffer): the next call starts a new read.
  offset = got < size ? 0 : offset + size;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_get_blob_segment(DB_StreamRecord *stream, int16_t column, int32_t size,
                               int32_t *returned, void *buffer) try {
  if (!stream || !returned || !buffer || size <= 0) return SE_INVALID_POINTER;
  stream->main_sda.ora_status = 0;
  DB_stream_clear_xerr(stream);
  bool rerun = *returned < 0;  // the BLOB statement reads the row again
  *returned = 0;
  if (!S_column_valid(stream, column)) return SE_INVALID_PARAM_VALUE;
  if (S_without_segments(stream, column)) return 0;
  if (S_lob_column(stream, column))
    return db_stream_get_LOB_segment(stream, column, size, returned, buffer);
  if (stream->define_types[column] != SQLT_LBI || stream->fetch.row_indicators[column] == -1)
    return 0;
  if (DB_BlobStatement *e = db_blob_statement_of(stream, column))
    return db_blob_split_segment(stream, e, column, size, returned, buffer, rerun);
  return S_long_segment(stream, column, size, returned, buffer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_close_outstanding_blobs(DB_StreamRecord *stream, int16_t column) try {
  // Reads go by offset, one piece a call: nothing is ever outstanding.
  if (!stream) return SE_INVALID_POINTER;
  return S_column_valid(stream, column) ? 0 : SE_INVALID_PARAM_VALUE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_reset_previous_blob(DB_StreamRecord *stream, int16_t column, void *,
                                  int32_t *returned) try {
  if (!stream || !returned) return SE_INVALID_POINTER;
  stream->main_sda.ora_status = 0;
  if (!S_column_valid(stream, column)) return SE_INVALID_PARAM_VALUE;
  if (S_without_segments(stream, column) || !S_lob_column(stream, column)) return 0;
  int rc = db_stream_close_outstanding_blobs(stream, column);
  if (!S_lob_state_ready(stream)) return SE_INVALID_POINTER;
  *returned = -1;
  stream->lob_maps[kResetMark][column] = 1;  // the next read repeats the last piece
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_reset_reset_blob(DB_StreamRecord *stream, int16_t column) try {
  if (!stream || !S_column_valid(stream, column) || !S_lob_column(stream, column) ||
      !S_lob_state_ready(stream))
    return 0;
  stream->lob_maps[kSavedOffset][column] = 0;
  stream->lob_maps[kReadOffset][column] = 0;
  stream->lob_maps[kResetMark][column] = 0;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

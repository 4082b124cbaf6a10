// Row value conversion: the current row of a stream's fetched arrays moved
// into the host's value buffers, one per select-list column, converted by
// the column's Oracle define type and host column type, with one host
// indicator per column (1 NULL, 2 value present). The arrays are refilled
// here when the current one is used up.
//
// Invariants:
//   1. Nothing is allocated per row: values are copied straight from the
//      array slots (DATE and VARNUM values through the layout's scratch
//      items, one per such column in column order).
//   2. A NULL leaves the host value untouched.
// The array layout and fetch are query_attr.cpp.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_raster.h"
#include "db_xml.h"
#include "qel_log.h"
#include "query_internal.h"

namespace {

bool S_is_text(int32_t host) {
  return host == DB_COLTYPE_STRING || host == DB_COLTYPE_UUID || host == DB_COLTYPE_NSTRING;
}

// The cursor over the scratch items while one row is converted.
struct S_RowScratch {
  unsigned char **dates;
  unsigned char **varnums;
  int32_t date = 0;
  int32_t varnum = 0;
};

// Which row of the array to hand out next; -4 when none is left.
int S_next_row(DB_StreamRecord *s) {
  int32_t *c = s->fetch_counters;
  if (c[2] <= 0) {
    if (c[3] == DB_ORA_NO_DATA) {
      c[3] = 0;
      return SE_FINISHED;
    }
    int rc = db_array_fetch_attrs(s);
    if (rc == DB_ORA_NO_DATA) return SE_FINISHED;
    if (rc != 0) return rc;
    if (c[2] <= 0) return SE_FINISHED;
  }
  s->fetch.current_row = c[0] - c[2];
  c[2]--;
  return 0;
}

// A LONG RAW value into the host's BLOB record: at most one piece inline,
// the rest is read by segments.
void S_copy_long(DB_StreamRecord *s, int32_t i, const void *src, DB_BlobValue *blob) {
  if (DB_BlobStatement *e = db_blob_statement_of(s, i)) {
    // Read by a BLOB statement: a value the piece cut (indicator its
    // length) is left to the segments whole, from its first byte.
    e->executed_row = -1;
    bool cut = s->fetch.row_indicators[i] != 0;
    int32_t length = cut ? 0 : s->fetch.row_lengths[i];
    if (blob->data && length > 0) memcpy(blob->data, src, size_t(length));
    blob->length = cut ? -1 : length;
    s->fetch.delivered_bytes[i] = length;
    return;
  }
  int32_t k = s->long_position_map ? s->long_position_map[i] : -1;
  int32_t length = k >= 0 ? s->fetch.long_received[k] : s->fetch.row_lengths[i];
  if (length > DB_STREAM_BLOB_PIECE_BYTES) length = DB_STREAM_BLOB_PIECE_BYTES;
  if (blob->data && length > 0) memcpy(blob->data, src, size_t(length));
  blob->length = length;
  s->fetch.delivered_bytes[i] = length;
}

void S_copy_value(DB_StreamRecord *s, int32_t i, int32_t type, const void *src, void *value,
                  S_RowScratch *scratch) {
  bool is_null = s->fetch.row_indicators[i] == -1;
  int32_t host = s->column_defs[i].qel_type;
  uint16_t length = s->fetch.row_lengths[i];
  if (type == SQLT_DAT) {
    if (!is_null) memcpy(scratch->dates[scratch->date], src, DB_DATE_BYTES);
    scratch->date++;
  } else if (type == SQLT_VNU) {
    if (!is_null) memcpy(scratch->varnums[scratch->varnum], src, size_t(s->define_sizes[i]));
    scratch->varnum++;
  } else if (is_null) {
  } else if (type == SQLT_LBI) {
    S_copy_long(s, i, src, static_cast<DB_BlobValue *>(value));
  } else if (type == SQLT_CLOB || type == SQLT_BLOB) {
    static_cast<DB_BlobValue *>(value)->length = -1;  // read by segments
    for (int64_t *map : s->lob_maps)
      if (map) map[i] = 0;  // a new row: no read started
  } else if (type != SQLT_NTY && value && host != DB_COLTYPE_SHAPE && host != DB_COLTYPE_XML &&
             host != DB_COLTYPE_RASTER) {
    // shapes: the feature copy's; XML documents: S_extract_xml's; rasters:
    // the raster subsystem's
    memcpy(value, src, length);
    if (S_is_text(host)) static_cast<SE_WCHAR *>(value)[length / 2] = 0;
  }
}

void S_convert_int64(DB_StreamRecord *s, int32_t i, const unsigned char *varnum, void *value) {
  int64_t n = 0;
  if (!db_varnumber_to_int64(varnum, &n)) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "Numeric overflow converting SE_INT64_TYPE column %U.%U.%U.\n", s->table_owner,
                     s->table_name, s->column_defs[i].name);
    n = 0;
  }
  memcpy(value, &n, sizeof n);
}

// A stream whose statement had an SDO_GEOMETRY layer's shape appended for
// its spatial filters reads the shapes through its SQL-type buffers: the
// layer's annotation-text and CAD columns then go into the shape, and the
// host's columns of those names come as NULL.
bool S_shape_part_column(const DB_StreamRecord *s, int32_t i) {
  return s->query.shape_appended && s->layer && (s->layer->eflags & DB_STORAGE_SDO_GEOMETRY) &&
         (i == s->anno_cad_shape_position || i == s->anno_cad_text_position);
}

// The host indicator of column i and the conversions that need the whole
// row's scratch items (dates, 64-bit integers).
void S_finish_value(DB_StreamRecord *s, int32_t i, int32_t type, void *value, int16_t *indicator,
                    S_RowScratch *scratch) {
  int16_t row_indicator = s->fetch.row_indicators[i];
  int32_t host = s->column_defs[i].qel_type;
  if (type != SQLT_NTY) *indicator = row_indicator == -1 || S_shape_part_column(s, i) ? 1 : 2;
  if (type == SQLT_DAT) scratch->date++;
  if (type == SQLT_VNU) scratch->varnum++;
  if (row_indicator != 0 || !value) return;
  if (host == DB_COLTYPE_DATE && type == SQLT_DAT)
    db_dbms_to_qel_date(scratch->dates[scratch->date - 1], static_cast<struct tm *>(value));
  else if (host == DB_COLTYPE_INT64 && type == SQLT_VNU)
    S_convert_int64(s, i, scratch->varnums[scratch->varnum - 1], value);
}

// The document of an XML column's row for the host: the one the row
// brought in its document position (a cut one read whole by id), else the
// one read by id; an id without its document reads as NULL.
int S_extract_xml(DB_StreamRecord *s, int32_t i, int32_t slot, void *value, int16_t *indicator) {
  if (*indicator != 2 || !value) return 0;
  const void *src = db_attr_array_value(s, i, slot);
  int32_t doc_id = 0;
  if (src) memcpy(&doc_id, src, sizeof doc_id);
  auto *xml = static_cast<SE_XmlValue *>(value);
  const DB_AttrArrays *a = s->attribute_sda ? s->attribute_sda->fetch_arrays : nullptr;
  int32_t c = db_xml_array_doc_index(s, i);
  int rc = 0;
  if (c >= 0 && a && c < a->xml_doc_count && a->xml_return_codes) {
    int32_t p = a->xml_doc_first + c;
    bool none = s->position_indicators[p][slot] == -1;
    bool cut = a->xml_return_codes[c][slot] == DB_ORA_TRUNCATED;
    *xml = SE_XmlValue{doc_id, 0, nullptr};
    if (!none)
      rc = db_extract_xml_fetched(s, i, doc_id, db_attr_array_value(s, p, slot),
                                  s->position_lengths[p][slot], cut ? 1 : 0, xml);
  } else {
    rc = db_extract_xml_column(s, i, doc_id, xml);
  }
  if (rc == 0 && !xml->data) *indicator = 1;
  return rc;
}

// The document of a native XMLType column's row for the host (the
// stream's XMLType handle keeps the bytes until the next row); the
// stream's row indicator follows the host's.
int S_extract_xmldb(DB_StreamRecord *s, int32_t i, int32_t slot, void *value, int16_t *indicator) {
  SE_XmlValue empty{};
  auto *xml = value ? static_cast<SE_XmlValue *>(value) : &empty;
  int rc = db_extract_xmldb_row(s, i + 1, slot, xml);
  if (rc != 0) return rc;
  *indicator = xml->data ? 2 : 1;
  s->fetch.row_indicators[i] = xml->data ? 0 : -1;
  return 0;
}

bool S_type_handled(int32_t type, int32_t host) {
  // a native raster column's id, or a GeoRaster or ST_Raster value
  if (host == DB_COLTYPE_RASTER) return type == SQLT_INT || type == SQLT_NTY;
  if (host == DB_COLTYPE_XML) return type == SQLT_INT || type == SQLT_NTY;  // id or XMLType
  switch (type) {
    case SQLT_INT:
    case SQLT_FLT:
    case SQLT_STR:
    case SQLT_VNU:
    case SQLT_DAT:
    case SQLT_LBI:
    case SQLT_NTY:
    case SQLT_CLOB:
    case SQLT_BLOB:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int db_fetch_attr_row(DB_StreamRecord *stream, void **values, int16_t *indicators) try {
  if (!stream || !stream->connection) return SE_INVALID_POINTER;
  db_clear_qel_error(stream->connection);
  DB_stream_clear_xerr(stream);
  int rc = S_next_row(stream);
  if (rc != 0) return rc;
  int32_t row = stream->fetch.current_row;
  int32_t count = stream->column_count < stream->fetch.positions ? stream->column_count
                                                                 : stream->fetch.positions;
  if (count > 0 && (!values || !indicators || !stream->column_defs)) return SE_INVALID_POINTER;
  S_RowScratch scratch{static_cast<unsigned char **>(stream->date_items),
                       static_cast<unsigned char **>(stream->varnum_items)};
  for (int32_t i = 0; i < count; i++) {
    int32_t type = stream->define_types[i];
    if (S_shape_part_column(stream, i)) {  // laid out for the shape, delivered as NULL
      stream->fetch.row_indicators[i] = -1;
      continue;
    }
    if (!S_type_handled(type, stream->column_defs[i].qel_type)) {
      SES_print_qelerr(db_conn_log(stream->connection), 0,
                       "db_fetch_attr_row() Error in converting Oracle type = %d\n", type);
      return SE_UNSUPPORTED_COLUMN_TYPE;
    }
    int32_t slot = stream->fetch.blob_mode ? 0 : row;
    stream->fetch.row_indicators[i] = stream->position_indicators[i][slot];
    stream->fetch.row_lengths[i] = stream->position_lengths[i][slot];
    S_copy_value(stream, i, type, db_attr_array_value(stream, i, slot), values[i], &scratch);
  }
  S_RowScratch second{scratch.dates, scratch.varnums};
  for (int32_t i = 0; i < count; i++) {
    S_finish_value(stream, i, stream->define_types[i], values[i], &indicators[i], &second);
    if (stream->column_defs[i].qel_type == DB_COLTYPE_RASTER) {
      rc = db_raster_fetched_row_bands(stream, i, stream->fetch.blob_mode ? 0 : row, values[i],
                                       &indicators[i]);
      if (rc != 0) return rc;
      continue;
    }
    if (stream->column_defs[i].qel_type != DB_COLTYPE_XML) continue;
    int32_t slot = stream->fetch.blob_mode ? 0 : row;
    rc = stream->define_types[i] == SQLT_NTY
             ? S_extract_xmldb(stream, i, slot, values[i], &indicators[i])
             : S_extract_xml(stream, i, slot, values[i], &indicators[i]);
    if (rc != 0) return rc;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

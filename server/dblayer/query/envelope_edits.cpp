// Envelopes of edited rows, for the host keeping a layer's extent current:
// the new shape of an insert, the stored envelope of a row being updated
// or deleted, and the stored envelope of every row an update by where
// clause selects merged with its new shape. Results are integer envelopes
// in the layer's system units (minx, miny, maxx, maxy) with the layer id;
// nothing is written to the database.
//
// Invariants:
//   1. Where no envelope applies (no shape column, a row without a new
//      shape and nothing stored) the outputs are left as they are.
//   2. The row-id column named by the host reaches SQL only as a plain
//      name; the registration's names go through the one quoting path.
//
// Not here: the envelope statements themselves (query_envelope.cpp).
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_registry.h"
#include "db_state_records.h"
#include "db_write.h"
#include "envelope_internal.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "qel_string.h"
#include "ses_shape_error_map.h"

namespace {

using Text = std::u16string;

// The stream's shape column: the last of its columns of the shape type;
// the index found is kept on the stream. -1 when there is none.
int32_t S_shape_column(DB_StreamRecord *s) {
  for (int32_t i = s->column_defs ? s->column_count - 1 : -1; i >= 0; i--)
    if (s->column_defs[i].qel_type == DB_COLTYPE_SHAPE) return s->shape_column_index = int16_t(i);
  return s->shape_column_index;
}

const COMPRESSED_FEATURE *S_new_shape(const int16_t *indicators, void *const *values, int32_t k) {
  if (!values || (indicators && indicators[k] == 1)) return nullptr;
  return static_cast<const COMPRESSED_FEATURE *>(values[k]);
}

void S_copy(const COMPRESSED_FEATURE *f, int64_t *out) {
  out[0] = f->minx, out[1] = f->miny, out[2] = f->maxx, out[3] = f->maxy;
}

void S_widen(const COMPRESSED_FEATURE *f, int64_t *out) {
  if (f->minx < out[0]) out[0] = f->minx;
  if (f->miny < out[1]) out[1] = f->miny;
  if (f->maxx > out[2]) out[2] = f->maxx;
  if (f->maxy > out[3]) out[3] = f->maxy;
}

bool S_empty(const KvrShapeEnvelope &e) { return e.minx > e.maxx || e.miny > e.maxy; }

int S_to_system(const SE_LayerRecord *l, const KvrShapeEnvelope &e, int64_t *out) {
  KvrsIntEnvelope ie{};
  int rc = KvrsEnvelopeToSystem(l->coordref, &e, &ie);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  out[0] = ie.minx, out[1] = ie.miny, out[2] = ie.maxx, out[3] = ie.maxy;
  return 0;
}

// "owner.table" of the layer as SQL text.
int S_layer_table(const SE_LayerRecord *l, Text *table) {
  return db_quote_table_name(l->owner, l->table_name, table);
}

// The stored envelope of the rows the stream's update selects.
int S_update_envelope(DB_StreamRecord *s, KvrShapeEnvelope *env) {
  DB_ConnectionRecord *c = s->connection;
  Text table;
  int rc = S_layer_table(s->layer, &table);
  if (rc != 0) return rc;
  SE_WCHAR *tables[1] = {table.data()};
  SE_SQL_CONSTRUCTW construct{1, tables, s->where_clause};
  double minz = 0, maxz = 0;
  if (s->layer->eflags & DB_STORAGE_SDO_GEOMETRY) {
    DB_StateSelect none{};
    return DB_layer_calculate_envelope(c, s->layer, &construct, &none, 0, env, &minz, &maxz);
  }
  Text sql;
  if ((rc = db_make_envelope_statement(c, s->layer, &construct, 0, nullptr, &sql)) != 0) return rc;
  return db_stream_exec_envelope(s, sql, env, &minz, &maxz);
}

}  // namespace

extern "C" {

int DB_envelope_get_insert(DB_StreamRecord *stream, const int16_t *indicators, void *const *values,
                           int64_t *envelope, int32_t *layer_id) try {
  if (!stream || !envelope || !layer_id) return SE_INVALID_POINTER;
  int32_t k = stream->shape_column_index >= 0 ? stream->shape_column_index : S_shape_column(stream);
  if (k < 0 || !stream->layer) return 0;
  const COMPRESSED_FEATURE *f = S_new_shape(indicators, values, k);
  if (!f) return 0;
  S_copy(f, envelope);
  *layer_id = stream->layer->layer_id;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_envelope_get_rows_update(DB_StreamRecord *stream, void *, KvrShapeEnvelope *env, void *,
                                int32_t *const *row_id, const SE_WCHAR *rowid_column,
                                int32_t *layer_id, void *const *values) try {
  if (!stream || !stream->connection || !env || !row_id || !*row_id || !rowid_column || !layer_id)
    return SE_INVALID_POINTER;
  int32_t k = S_shape_column(stream);
  if (k < 0 || !stream->layer) return 0;
  if (!db_is_sql_name(rowid_column, SES_wstrlen(rowid_column), 1)) return SE_INVALID_PARAM_VALUE;
  Text table;
  int rc = S_layer_table(stream->layer, &table);
  if (rc != 0) return rc;
  Text where = table + u"." + Text(rowid_column) + u" = :a1";
  SE_WCHAR *tables[1] = {table.data()};
  SE_SQL_CONSTRUCTW construct{1, tables, where.data()};
  // An SDO_GEOMETRY layer answers the row's new shape; the stream's own
  // shape pointer is the stream's again after the call.
  COMPRESSED_FEATURE *own = stream->feature;
  if (values && values[k] && (stream->layer->eflags & DB_STORAGE_SDO_GEOMETRY))
    stream->feature = static_cast<COMPRESSED_FEATURE *>(values[k]);
  double minz = 0, maxz = 0;
  rc = DB_layer_calculate_row_envelope(stream, stream->layer, &construct, 0, env, &minz, &maxz,
                                       *row_id);
  stream->feature = own;
  *layer_id = stream->layer->layer_id;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_envelope_readjust(DB_StreamRecord *stream, const int16_t *indicators, void *const *values,
                         const KvrShapeEnvelope *env, int64_t *envelope) try {
  if (!stream || !env || !envelope) return SE_INVALID_POINTER;
  // A versioned update stream keeps its columns in its state-update record.
  int32_t k =
      stream->state_update_work ? db_state_update_shape_column(stream) : stream->shape_column_index;
  if (k < 0 || !stream->layer) return 0;
  const COMPRESSED_FEATURE *f = S_new_shape(indicators, values, k);
  if (S_empty(*env)) {
    if (f) S_copy(f, envelope);
    return 0;
  }
  if (int rc = S_to_system(stream->layer, *env, envelope)) return rc;
  if (f) S_widen(f, envelope);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_envelope_get_delete_by_id(DB_StreamRecord *stream, const SE_Registration *reg,
                                 int32_t row_id, int64_t *envelope, int32_t *layer_id) try {
  if (!stream || !stream->connection || !reg || !envelope || !layer_id) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = stream->connection;
  SE_LayerRecord *layer = nullptr;
  int rc =
      db_layer_get_info_by_stored_name(c, stream, reg->owner, reg->table_name, nullptr, &layer);
  if (rc != 0) return rc;
  if (!layer) return SE_LAYER_NOEXIST;
  SE_WCHAR column[DB_COLUMN_NAME_UNITS] = {0};
  if ((rc = DB_registered_table_get_row_query_column(c, reg, column)) != 0) return rc;
  Text table, quoted(DB_QUALIFIED_NAME_UNITS, u'\0');
  if ((rc = db_quote_table_name(reg->owner, reg->table_name, &table)) != 0) return rc;
  if ((rc = db_quote_identifier(column, quoted.data(), quoted.size())) != 0) return rc;
  Text where = table + u"." + Text(quoted.c_str()) + u" = " + Text(db_wformat("%d", row_id));
  SE_WCHAR *tables[1] = {table.data()};
  SE_SQL_CONSTRUCTW construct{1, tables, where.data()};
  DB_StateSelect none{};
  KvrShapeEnvelope env{};
  double minz = 0, maxz = 0;
  rc = DB_layer_calculate_envelope(c, layer, &construct, &none, 0, &env, &minz, &maxz);
  if (S_empty(env) || rc != 0) {
    db_copy_dberrno_to_stream(c, stream);
    return S_empty(env) ? SE_ROW_NOEXIST : rc;
  }
  if ((rc = S_to_system(layer, env, envelope)) != 0) return rc;
  *layer_id = layer->layer_id;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_envelope_get_update(DB_StreamRecord *stream, const int16_t *indicators, void *const *values,
                           int64_t *envelope, int32_t *layer_id) try {
  if (!stream || !stream->connection || !envelope || !layer_id) return SE_INVALID_POINTER;
  int32_t k = S_shape_column(stream);
  if (k < 0 || !stream->layer) return 0;
  KvrShapeEnvelope env{};
  int rc = S_update_envelope(stream, &env);
  if (rc != 0) {
    db_copy_dberrno_to_stream(stream->connection, stream);
    return rc;
  }
  const COMPRESSED_FEATURE *f = S_new_shape(indicators, values, k);
  if (S_empty(env)) {
    if (!f) return 0;
    S_copy(f, envelope);
  } else {
    if ((rc = S_to_system(stream->layer, env, envelope)) != 0) return rc;
    if (f) S_widen(f, envelope);
  }
  *layer_id = stream->layer->layer_id;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

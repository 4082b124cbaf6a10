// The extent of the shapes of a list of a registered table's rows, in
// integer system units of the layer's coordinate reference: the host asks
// it for the rows a write stream touched. Feature ids are measured in one
// call; row ids in chunks of 150 through the layer's envelope query.
// Not here: the envelope SQL itself (query streams, query_envelope.cpp).
#include <stdint.h>

#include <algorithm>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_query.h"
#include "db_stream.h"
#include "db_write.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "ses_shape_error_map.h"

namespace {

constexpr int32_t kChunk = 150;

// The column the stream's ids are values of: the registered row-id column,
// else the layer's spatial column (feature ids).
int S_row_query_column(const SE_Registration *reg, const SE_LayerRecord *layer,
                       std::u16string *out) {
  if ((reg->object_flags & (DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM)) && reg->rowid_column[0]) {
    *out = reg->rowid_column;
    return SE_SUCCESS;
  }
  if ((reg->object_flags & DB_REG_HAS_LAYER) && layer && layer->spatial_column[0]) {
    *out = layer->spatial_column;
    return SE_SUCCESS;
  }
  return SE_NO_ROWID_COLUMN;
}

void S_set_empty(int64_t *envelope) {
  envelope[0] = envelope[1] = INT64_MAX;
  envelope[2] = envelope[3] = 0;
}

bool S_is_empty(const KvrShapeEnvelope &env) { return env.minx > env.maxx || env.miny > env.maxy; }

// Widens envelope by env (layer units) converted to system units.
int S_merge(const SE_LayerRecord *layer, const KvrShapeEnvelope &env, int64_t *envelope) {
  if (S_is_empty(env)) return SE_SUCCESS;
  KvrsIntEnvelope sys{};
  int rc = KvrsEnvelopeToSystem(layer->coordref, &env, &sys);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  envelope[0] = std::min(envelope[0], sys.minx);
  envelope[1] = std::min(envelope[1], sys.miny);
  envelope[2] = std::max(envelope[2], sys.maxx);
  envelope[3] = std::max(envelope[3], sys.maxy);
  return SE_SUCCESS;
}

}  // namespace

int DB_envelope_get_id_list(DB_StreamRecord *s, const SE_Registration *reg,
                            const SE_LayerRecord *layer, const int32_t *ids, int32_t count,
                            int64_t *envelope) try {
  if (!s || !s->connection || !reg || !layer || !envelope || (count > 0 && !ids))
    return SE_INVALID_POINTER;
  S_set_empty(envelope);
  std::u16string column;
  int rc = S_row_query_column(reg, layer, &column);
  if (rc != SE_SUCCESS) return rc;
  DB_ConnectionRecord *conn = s->connection;
  KvrShapeEnvelope env{};
  double minz = 0, maxz = 0;
  if (column == layer->spatial_column) {
    rc = DB_envelope_get_by_fids(conn, layer, count, ids, nullptr, &env, &minz, &maxz);
    if (rc != SE_SUCCESS) return rc;
    return S_merge(layer, env, envelope);
  }
  std::u16string table = db_wformat("%U.%U", reg->owner, reg->table_name);
  SE_WCHAR *tables[1] = {table.data()};
  for (int32_t at = 0; at < count; at += kChunk) {
    std::u16string where = column + u" IN (";
    for (int32_t i = at; i < std::min(count, at + kChunk); ++i) where += db_wformat("%d,", ids[i]);
    where.back() = u')';
    SE_SQL_CONSTRUCTW construct{1, tables, where.data()};
    rc = DB_layer_calculate_envelope(conn, layer, &construct, nullptr, 0, &env, &minz, &maxz);
    if (rc != SE_SUCCESS) {
      s->extended_error = conn->xerr;
      return rc;
    }
    rc = S_merge(layer, env, envelope);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

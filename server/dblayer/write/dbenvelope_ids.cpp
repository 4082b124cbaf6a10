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
#include "db_registry.h"
#include "db_stream.h"
#include "db_write.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "qel_string.h"
#include "ses_shape_error_map.h"

namespace {

constexpr int32_t kChunk = 150;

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
  DB_ConnectionRecord *conn = s->connection;
  // The ids are values of the column streams read as the row id: a row-id
  // column of no integer type leaves them feature ids.
  SE_WCHAR row_column[DB_COLUMN_NAME_UNITS] = {};
  int rc = DB_registered_table_get_row_query_column(conn, reg, row_column);
  if (rc != SE_SUCCESS) return rc;
  KvrShapeEnvelope env{};
  double minz = 0, maxz = 0;
  if (SES_wstrcasecmp(row_column, layer->spatial_column) == 0) {
    rc = DB_envelope_get_by_fids(conn, layer, count, ids, nullptr, &env, &minz, &maxz);
    if (rc != SE_SUCCESS) return rc;
    return S_merge(layer, env, envelope);
  }
  // The names as stored, quoted: a column such as "ROW ID" stands in the
  // condition as one name.
  std::u16string column, table;
  if (db_sql_identifier(row_column, &column) != SE_SUCCESS ||
      db_quote_table_name(reg->owner, reg->table_name, &table) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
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

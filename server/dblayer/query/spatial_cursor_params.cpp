// Binding a cached spatial node to the next search of a stream: the grid
// search values of the stream's layer and window (grid storages only), the
// node's row buffers lent to the stream, the spatial-index buffers and the
// node's select columns. The cache itself (lookup, add, release) is the
// instance subsystem's cursor_caches.cpp.
#include <cstdint>
#include <cstring>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_query.h"
#include "db_state_records.h"
#include "kvr_coordref.h"
#include "kvr_status.h"
#include "qel_log.h"
#include "qel_string.h"
#include "ses_shape_error_map.h"

namespace {

constexpr int32_t kGridStorages =
    DB_STORAGE_QELBINARY | DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB | DB_STORAGE_ST_GEOMETRY;

// The grid search values of the stream's layer and window: grid sizes in
// system units, the cell range of each level, the window and the searched
// level's range as VARNUMs. A failed unit conversion's mapped status.
int S_set_grid_values(DB_StreamRecord *s) {
  const SE_LayerRecord *layer = s->layer;
  memset(s->grid_sizes, 0, sizeof s->grid_sizes);
  memset(s->grid_envelopes, 0, sizeof s->grid_envelopes);
  memset(s->grid_bind_values, 0, sizeof s->grid_bind_values);
  s->grid_layer_id = layer->layer_id;
  double fx = 0, fy = 0, units = 0;
  int rc = layer->coordref ? KvrCoordRefGetXY(layer->coordref, &fx, &fy, &units) : KVR_NULL_POINTER;
  const double sizes[DB_GRID_LEVELS] = {layer->gsize1, layer->gsize2, layer->gsize3};
  for (int i = 0; rc == KVR_SUCCESS && i < DB_GRID_LEVELS; i++)
    rc = KvrsValueToSystem(0.0, units, sizes[i], &s->grid_sizes[i]);
  if (rc != KVR_SUCCESS) return SES_map_shape_error_to_qel(rc);
  const int64_t window[4] = {s->search_envelope[0], s->search_envelope[1], s->search_envelope[2],
                             s->search_envelope[3]};
  int32_t offsets[DB_GRID_LEVELS];
  DB_GRID_ENVP ranges[DB_GRID_LEVELS] = {};
  db_compute_grid_envps(s->grid_sizes, window, offsets, ranges);
  for (int i = 0; i < DB_GRID_LEVELS; i++)
    s->grid_envelopes[i][0] = ranges[i].minx, s->grid_envelopes[i][1] = ranges[i].miny,
    s->grid_envelopes[i][2] = ranges[i].maxx, s->grid_envelopes[i][3] = ranges[i].maxy;
  for (int i = 0; i < 4; i++) db_int64_to_varnumber(window[i], s->search_envelope_varnums[i]);
  unsigned char levels[DB_GRID_LEVELS][4][DB_GRID_VARNUM_BYTES] = {};
  db_grid_envps_to_varnums(ranges, s->grid_sizes, &levels[0][0][0]);
  int level = s->grid_level >= 0 && s->grid_level < DB_GRID_LEVELS ? s->grid_level : 0;
  memcpy(s->grid_bind_values, levels[level], sizeof s->grid_bind_values);
  return SE_SUCCESS;
}

// The bind values at level 1: one line of four per grid level in use, then
// the search window; with a versioned search also its state and lineage.
void S_log_grid_binds(DB_StreamRecord *s) {
  SE_ERRLOG log = db_conn_log(s->connection);
  int bind = 1;
  for (int i = 0; i < DB_GRID_LEVELS && s->grid_sizes[i] != 0; i++, bind += 4)
    SES_print_qelerr(log, 1, "\t:%d %d\t:%d %d\t:%d %d\t:%d %d\n", bind,
                     static_cast<int>(s->grid_envelopes[i][0]), bind + 1,
                     static_cast<int>(s->grid_envelopes[i][1]), bind + 2,
                     static_cast<int>(s->grid_envelopes[i][2]), bind + 3,
                     static_cast<int>(s->grid_envelopes[i][3]));
  SES_print_qelerr(log, 1, "\t:%d %d\t:%d %d\t:%d %d\t:%d %d\n", bind, s->search_envelope[0],
                   bind + 1, s->search_envelope[1], bind + 2, s->search_envelope[2], bind + 3,
                   s->search_envelope[3]);
  const DB_StateSelect *v = s->state_select;
  if (v && v->open)
    SES_print_qelerr(log, 1, "Cached state_id1: %lld\nCached lineage_name: %lld\n",
                     static_cast<long long>(v->source_state_id),
                     static_cast<long long>(v->source_lineage_name));
}

}  // namespace

extern "C" int db_cache_spatial_set_cursor_params(DB_StreamRecord *s,
                                                  DB_SpatialCursorNode *node) try {
  if (!s || !s->connection || !node) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  if (s->layer && (s->layer->eflags & kGridStorages)) {
    if ((rc = S_set_grid_values(s)) != SE_SUCCESS) return rc;
  } else {
    memset(s->grid_bind_values, 0, sizeof s->grid_bind_values);
  }
  if (node->sda.fetch_arrays && node->sda.fetch_arrays->array_rows > 0)
    s->attribute_rows = node->sda.fetch_arrays->array_rows;
  if ((rc = db_cache_buffer_check_status(s, node)) != SE_SUCCESS) return rc;
  S_log_grid_binds(s);
  if ((rc = db_stream_spix_buffer_alloc(s, 1)) != SE_SUCCESS) return rc;
  return db_spatial_bind_select_columns(s, node->column_count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The grid spatial index of the feature-table storages: the cells one
// feature occupies (envelope mode, one grid level chosen by the level
// rule), and the stream side of S<layer id>: the seven row arrays in the
// stream's claimed spatial-index buffer, their prepared INSERT (work_sda[0])
// and its array execution. Searches over the cells belong to the query
// streams.
//
// Invariants:
//   1. A feature has rows on exactly one level, or the single overflow row
//      (-1, -1) on a repository of release 10.1 or later, or none.
//   2. Cell indices divide in signed 64-bit arithmetic, truncating toward
//      zero; a grid size that converts to 0 system units is never divided by.
//      A cell with its level's offset is held below the last 64-bit value.
//   3. The arrays hold at most spix_capacity rows; a full array is inserted
//      at once, save the rows a buffered writer stages: those wait in the
//      arrays and the writer's overflow list for its flush.
//   4. Sparse mode (layer_mask 0x20) keeps only the cells the feature's
//      shape meets, tested cell by cell against the cell's square.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_row_buffers.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "kvr_coordref.h"
#include "kvr_relation.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "ses_shape_error_map.h"

namespace {

constexpr int32_t kVarnumBytes = 24;
constexpr int64_t kLevelOffset[3] = {0, 0x1000000, 0x2000000};
constexpr int32_t kRowBytes = 4 + 6 * kVarnumBytes; /* one row across the seven arrays */

struct SpixArrays {
  int32_t *fid;
  unsigned char *cols[6]; /* gx, gy, eminx, eminy, emaxx, emaxy */
};

SpixArrays S_arrays(DB_StreamRecord *s) {
  SpixArrays a{};
  auto *base = static_cast<unsigned char *>(s->spatial_index_rows);
  a.fid = reinterpret_cast<int32_t *>(base);
  unsigned char *at = base + static_cast<size_t>(s->spix_capacity) * 4;
  for (unsigned char *&col : a.cols) {
    col = at;
    at += static_cast<size_t>(s->spix_capacity) * kVarnumBytes;
  }
  return a;
}

// Records sda's failure and lets it go: the edit cache's grid insert is
// then no longer prepared, and the next insert through it parses it anew.
int S_fail(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message) {
  ErrorVector ev = db_sda_oci_error(sda);
  db_feature_statement_release(s, sda);
  SES_print_qelerr(db_conn_log(s->connection), 0, message, ev.code);
  dberr(s->connection, ev);
  db_stream_err(s, ev);
  return SE_DB_IO_ERROR;
}

bool S_new_release(const DB_ConnectionRecord *c) {
  return c->release_major >= 10 && c->release_minor >= 1;
}

int32_t S_max_cells(const DB_ConnectionRecord *c) {
  return c->max_grids_per_feature > 0 ? c->max_grids_per_feature : 8000;
}

// Rows per array: the attribute fetch's rows for a search that reads the
// attribute statement too, else the stream's array size (1 to 250); never
// more than the claimed buffer holds.
int32_t S_capacity(const DB_StreamRecord *s) {
  const int32_t plan = s->query.plan;
  int32_t n = s->stream_settings.array_size;
  if (s->query.attributes_needed && (plan == 4 || plan == 11) && s->attribute_rows > 0)
    n = s->attribute_rows;
  if (n > DB_STREAM_MAX_ARRAY_SIZE) n = DB_STREAM_MAX_ARRAY_SIZE;
  if (n < 1) n = 1;
  const auto *node = static_cast<const DB_SpatialIndexBuffer *>(s->spatial_index_buffer_node);
  if (node && node->buffer == s->spatial_index_rows && node->size > 0) {
    const int32_t fits = node->size / kRowBytes;
    if (fits < n) n = fits > 0 ? fits : 1;
  }
  return n;
}

// The cell of value v at grid size g (above 0) with a level's offset:
// v / g + off, held below the last 64-bit value (every cell range then
// ends, and the same value always takes the same cell, a window's too).
int64_t S_cell(int64_t v, int64_t g, int64_t off) {
  const int64_t q = v / g;
  return q > INT64_MAX - 1 - off ? INT64_MAX - 1 : q + off;
}

DB_GRID_ENVP S_level_range(int64_t minx, int64_t miny, int64_t maxx, int64_t maxy, int64_t g,
                           int64_t off) {
  return {S_cell(minx, g, off), S_cell(miny, g, off), S_cell(maxx, g, off), S_cell(maxy, g, off)};
}

int S_grid_sizes(const SE_LayerRecord *layer, int64_t g[3]) {
  const double sizes[3] = {layer->gsize1, layer->gsize2, layer->gsize3};
  for (int i = 0; i < 3; i++) {
    g[i] = 0;
    if (sizes[i] <= 0) continue;
    int rc = KvrsValueToSystem(0.0, layer->coordref->xyunits, sizes[i], &g[i]);
    if (rc != 0) return SES_map_shape_error_to_qel(rc);
  }
  return SE_SUCCESS;
}

// One row's values: fid, gx, gy, eminx, eminy, emaxx, emaxy.
constexpr size_t kRowValues = 7;

// The row at the arrays' next place (they have room).
void S_put_row(DB_StreamRecord *s, const int64_t *row) {
  SpixArrays a = S_arrays(s);
  const size_t at = static_cast<size_t>(s->spix_rows);
  a.fid[at] = static_cast<int32_t>(row[0]);
  for (int i = 0; i < 6; i++) db_int64_to_varnumber(row[i + 1], a.cols[i] + at * kVarnumBytes);
  s->spix_rows++;
}

// Appends the row, inserting the arrays once full (first, when staged rows
// left them full).
int S_append_row(DB_StreamRecord *s, const int64_t *row) {
  int rc = SE_SUCCESS;
  if (s->spix_rows >= s->spix_capacity && (rc = db_execute_insert_spix(s)) != SE_SUCCESS) return rc;
  S_put_row(s, row);
  return s->spix_rows < s->spix_capacity ? SE_SUCCESS : db_execute_insert_spix(s);
}

constexpr int32_t kSparseMask = 0x20;

// The square of cell (cx, cy) of size g as an area in system units.
int S_cell_square(KvrShapeRecord *cell, int64_t cx, int64_t cy, int64_t g) {
  int rc = KvrsShapeReserve(cell, 5, 1, 0, 0);
  if (rc != 0) return rc;
  const int64_t x0 = cx * g, y0 = cy * g, x1 = x0 + g, y1 = y0 + g;
  const KvrsIntPoint corners[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  memcpy(cell->points, corners, sizeof corners);
  cell->entity = KVR_ENTITY_AREA;
  cell->numofpts = 5;
  cell->nparts = 1;
  cell->parts[0] = 0;
  cell->minx = x0, cell->miny = y0, cell->maxx = x1, cell->maxy = y1;
  return 0;
}

// The cells of one level whose squares the shape meets, appended to *cells
// (offset added); stops early past `enough` cells when told to. 0, -60 past
// the cap, or a mapped status.
int S_sparse_level(KvrsFilterSpec *filter, KvrShapeRecord *cell, const DB_GRID_ENVP &r, int64_t g,
                   int64_t offset, int32_t cap, bool stop_past_four,
                   std::vector<std::pair<int64_t, int64_t>> *cells) {
  for (int64_t gx = r.minx - offset; gx <= r.maxx - offset; gx++)
    for (int64_t gy = r.miny - offset; gy <= r.maxy - offset; gy++) {
      int32_t mask = 0;
      int rc = S_cell_square(cell, gx, gy, g);
      if (rc == 0) rc = KvrsSrchComp(filter, cell, KVR_SM_ANY_INTERACT, &mask, nullptr, 0);
      rc = SES_map_shape_error_to_qel(rc);
      if (rc == -1) continue;
      if (rc != 0) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
      cells->push_back({gx + offset, gy + offset});
      if ((int64_t)cells->size() > cap) return SE_GRID_TOO_SMALL;
      if (stop_past_four && cells->size() > 4) return SE_SUCCESS;
    }
  return SE_SUCCESS;
}

// The grid insert of the stream's statement source (work_sda[0], or the
// edit entry's cached statement).
DB_SDA_DEF *S_spix_sda(DB_StreamRecord *s) {
  if (s->feature_stmt_mode == DB_FEATURE_STMT_OWN) return &s->work_sda[0];
  DB_ConnectionCursor *cached = db_feature_edit_cursor(s, DB_EDIT_SPIX_INSERT);
  return cached ? &cached->sda : nullptr;
}

// The grid insert of S<layer id> prepared on sda (a cached one already
// prepared is kept); its arrays are bound afresh at the next execution.
int S_prepare_insert(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_spix_table_name(s->connection, s, s->layer->layer_id, table);
  std::u16string sql = db_wformat(
      "INSERT INTO %U (sp_fid, gx, gy, eminx, eminy, emaxx, emaxy) VALUES ( :fid, :gx, :gy, "
      ":eminx, :eminy, :emaxx, :emaxy )",
      table);
  int rc = db_feature_statement_prepare(s, sda, sql, 7);
  if (rc == SE_SUCCESS) s->spix_bound = 0;
  return rc;
}

// The cells of one feature in sparse mode (levels tried from the first;
// a level of more than four cells gives way to the next one).
int S_create_feature_spix_records(const COMPRESSED_FEATURE *f, const int64_t g[3], int32_t cap,
                                  std::vector<std::pair<int64_t, int64_t>> *cells) {
  const int64_t envelope[4] = {f->minx, f->miny, f->maxx, f->maxy};
  int32_t offsets[3];
  DB_GRID_ENVP ranges[3];
  db_compute_grid_envps(g, envelope, offsets, ranges);
  KvrsFilterSpec filter{};
  filter.shape = const_cast<COMPRESSED_FEATURE *>(f);
  KvrShapeRecord cell{};
  KvrsShapeInit(&cell, nullptr);
  int rc = SE_SUCCESS;
  for (int level = 0; level < 3 && g[level] != 0; level++) {
    cells->clear();
    const DB_GRID_ENVP &r = ranges[level];
    const int64_t m = db_grid_cell_count(&r);
    if (m < 3) {
      for (int64_t gx = r.minx; gx <= r.maxx; gx++)
        for (int64_t gy = r.miny; gy <= r.maxy; gy++) cells->push_back({gx, gy});
      break;
    }
    bool more = level < 2 && g[level + 1] != 0;
    // A connected shape meets at least as many cells as its envelope spans
    // on its longer side: past cap x cap cells that is past the cap, and
    // they are not tested one by one (the next level, or the grid is too
    // small for the feature).
    if (m > int64_t(cap) * cap) {
      if (more) continue;
      rc = SE_GRID_TOO_SMALL;
      break;
    }
    rc = S_sparse_level(&filter, &cell, r, g[level], offsets[level], cap, more, cells);
    if (rc != SE_SUCCESS || cells->size() <= 4 || !more) break;
  }
  KvrsShapeRelease(&cell);
  free(filter.buffer);
  return rc;
}

// Hands the grid row of each cell of the feature (kRowValues values) to
// `cell` in its order (envelope mode: gx outer, gy inner; sparse mode: the
// cells the shape meets, as found) until one answers non-zero, which is
// returned.
int S_each_cell(DB_StreamRecord *s, const COMPRESSED_FEATURE *f,
                const std::function<int(const int64_t *)> &cell) {
  DB_ConnectionRecord *c = s->connection;
  if (c->release_major < 1) {
    SE_ReleaseRecord release{};
    int rc = DB_instance_get_release(c, &release);
    if (rc != SE_SUCCESS) return rc;
  }
  if (f->minx > f->maxx || f->miny > f->maxy) return SE_SUCCESS;
  int64_t g[3];
  int rc = S_grid_sizes(s->layer, g);
  if (rc != SE_SUCCESS) return rc;
  auto row_of = [&](int64_t gx, int64_t gy) {
    const int64_t row[kRowValues] = {f->fid, gx, gy, f->minx, f->miny, f->maxx, f->maxy};
    return cell(row);
  };
  if (s->layer->layer_mask & kSparseMask) {
    std::vector<std::pair<int64_t, int64_t>> cells;
    if ((rc = db_sparse_feature_cells(c, f, g, &cells)) != SE_SUCCESS) return rc;
    for (const auto &[gx, gy] : cells)
      if ((rc = row_of(gx, gy)) != SE_SUCCESS) return rc;
    return SE_SUCCESS;
  }
  DB_GRID_ENVP r;
  const int64_t envelope[4] = {f->minx, f->miny, f->maxx, f->maxy};
  if ((rc = db_feature_grid_range(c, g, envelope, &r)) != SE_SUCCESS) return rc;
  for (int64_t gx = r.minx; gx <= r.maxx; gx++)
    for (int64_t gy = r.miny; gy <= r.maxy; gy++)
      if ((rc = row_of(gx, gy)) != SE_SUCCESS) return rc;
  return SE_SUCCESS;
}

}  // namespace

int db_sparse_feature_cells(DB_ConnectionRecord *c, const COMPRESSED_FEATURE *f, const int64_t g[3],
                            std::vector<std::pair<int64_t, int64_t>> *cells) {
  int rc = S_create_feature_spix_records(f, g, S_max_cells(c), cells);
  if (rc != SE_SUCCESS) return rc;
  if (cells->size() == 1 && (*cells)[0].first == -1 && (*cells)[0].second == -1 &&
      !S_new_release(c))
    return SE_GRID_TOO_SMALL;
  return SE_SUCCESS;
}

extern "C" {

void db_compute_grid_envps(const int64_t g[3], const int64_t envelope[4], int32_t offsets[3],
                           DB_GRID_ENVP ranges[3]) {
  for (int i = 0; i < 3; i++) offsets[i] = static_cast<int32_t>(kLevelOffset[i]);
  for (int i = 0; i < 3 && g[i] != 0; i++)
    ranges[i] =
        S_level_range(envelope[0], envelope[1], envelope[2], envelope[3], g[i], kLevelOffset[i]);
}

int64_t db_grid_cell_count(const DB_GRID_ENVP *r) {
  if (r->maxx < r->minx || r->maxy < r->miny) return 0;
  int64_t dx = 0, dy = 0, n = 0;
  if (__builtin_sub_overflow(r->maxx, r->minx, &dx) ||
      __builtin_sub_overflow(r->maxy, r->miny, &dy) || dx == INT64_MAX || dy == INT64_MAX ||
      __builtin_mul_overflow(dx + 1, dy + 1, &n))
    return INT64_MAX;
  return n;
}

void S_compute_feat_grid_envp(int64_t g1, int64_t g2, int64_t g3, int64_t minx, int64_t miny,
                              int64_t maxx, int64_t maxy, DB_GRID_ENVP *range) {
  const int64_t g[3] = {g1, g2, g3};
  int level = 0;
  for (;; level++) {
    const DB_GRID_ENVP r = S_level_range(minx, miny, maxx, maxy, g[level], 0);
    if (level == 2 || db_grid_cell_count(&r) <= 4 || g[level + 1] == 0) break;
  }
  *range = S_level_range(minx, miny, maxx, maxy, g[level], kLevelOffset[level]);
}

int db_layer_grid_sizes_system(const SE_LayerRecord *layer, int64_t g[3]) {
  return S_grid_sizes(layer, g);
}

int db_feature_grid_range(DB_ConnectionRecord *c, const int64_t g[3], const int64_t envelope[4],
                          DB_GRID_ENVP *r) {
  *r = {-1, -1, -1, -1};
  bool overflow = g[0] <= 0;
  if (!overflow) {
    S_compute_feat_grid_envp(g[0], g[1], g[2], envelope[0], envelope[1], envelope[2], envelope[3],
                             r);
    overflow = db_grid_cell_count(r) > S_max_cells(c);
  }
  if (!overflow) return SE_SUCCESS;
  if (!S_new_release(c)) return SE_GRID_TOO_SMALL;
  *r = {-1, -1, -1, -1};
  return SE_SUCCESS;
}

int db_stream_spix_buffer_alloc(DB_StreamRecord *s, int32_t ready) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  if (!ready) {
    int rc = db_cache_set_buffer_ptrs(s, BUFFER_SPATIAL_INDEX);
    if (rc != SE_SUCCESS) return rc;
  }
  // A search over a layer without grid (SDO_GEOMETRY) holds no buffer: its
  // counters are cleared all the same, and nothing can be written.
  s->spix_rows = 0;
  for (int i = 0; i < 3; i++) s->spatial_search_counters[i] = 0;
  s->spix_capacity = S_capacity(s);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_init_insert_spix(DB_StreamRecord *s) try {
  if (!s || !s->layer || !s->connection) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = S_spix_sda(s);
  if (!sda) return SE_DB_IO_ERROR;
  int rc = db_stream_spix_buffer_alloc(s, 0);
  if (rc != SE_SUCCESS) return rc;
  s->spix_bound = 0;
  if ((rc = S_prepare_insert(s, sda)) != SE_SUCCESS) return rc;
  // No search window survives into the writing stream.
  s->search_envelope[0] = s->search_envelope[1] = 0x7fffffff;
  s->search_envelope[2] = s->search_envelope[3] = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_bind_insert_update_spix(DB_StreamRecord *s) try {
  if (!s || !s->spatial_index_rows) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = S_spix_sda(s);
  if (!sda) return SE_DB_IO_ERROR;
  if (DB_ConnectionCursor *cached = db_feature_edit_cursor(s, DB_EDIT_SPIX_INSERT)) {
    cached->prepared = 1;
    cached->hits++;
  }
  if (s->spix_bound) db_sda_reset_bind_by_name_index(sda);
  SpixArrays a = S_arrays(s);
  static const char *const kNames[6] = {":gx", ":gy", ":eminx", ":eminy", ":emaxx", ":emaxy"};
  int rc = db_sda_bind_by_name(sda, ":fid", a.fid, 4, SQLT_INT, nullptr, nullptr);
  for (int i = 0; rc == 0 && i < 6; i++)
    rc = db_sda_bind_by_name(sda, kNames[i], a.cols[i], kVarnumBytes, SQLT_VNU, nullptr, nullptr);
  if (rc != 0) return S_fail(s, sda, "S_bind_spix_record Bind Error (%d)\n");
  s->spix_bound = 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_gen_feature_spix_records(DB_StreamRecord *s, const COMPRESSED_FEATURE *f) try {
  if (!s || !s->layer || !f || !s->spatial_index_rows) return SE_INVALID_POINTER;
  return S_each_cell(s, f, [s](const int64_t *row) { return S_append_row(s, row); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_insert_spix(DB_StreamRecord *s) try {
  if (!s) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = S_spix_sda(s);
  if (!sda) return SE_DB_IO_ERROR;
  if (s->spix_rows == 0) return SE_SUCCESS;
  // A refused insert let its statement go (S_fail): the stream's next rows
  // prepare it again.
  // A refused step drops the buffered cells with the features they belong to.
  int rc = !sda->stmthp && s->layer ? S_prepare_insert(s, sda) : SE_SUCCESS;
  if (rc == SE_SUCCESS && s->layer && (s->layer->eflags & DB_FEATURE_TABLE_STORAGES))
    rc = db_bind_insert_update_spix(s);
  if (rc != SE_SUCCESS) {
    s->spix_rows = 0;
    return rc;
  }
  if (db_sda_execute_nrows(sda, s->spix_rows) != SE_SUCCESS) {
    s->spix_rows = 0;
    // Outside a user transaction the update transaction goes back with the
    // feature rows written before these cells; a user transaction stays
    // the host's, and the writer that owns the step undoes its own rows to
    // its savepoint.
    DB_trans_updt_rollback(s->connection);
    return S_fail(s, sda, "db_execute_insert_spix Execute Error (%d)\n");
  }
  s->spix_rows = 0;
  if (DB_ConnectionCursor *cached = db_feature_edit_cursor(s, DB_EDIT_SPIX_INSERT))
    db_cache_check_max_cursors(s->connection, &cached);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

int db_stage_feature_spix_records(DB_StreamRecord *s, const COMPRESSED_FEATURE *f,
                                  std::vector<int64_t> *rest) try {
  if (!s || !s->layer || !f || !rest || !s->spatial_index_rows) return SE_INVALID_POINTER;
  const int32_t rows = s->spix_rows;
  const size_t rest_values = rest->size();
  int rc = S_each_cell(s, f, [&](const int64_t *row) {
    if (rest->empty() && s->spix_rows < s->spix_capacity)
      S_put_row(s, row);
    else
      rest->insert(rest->end(), row, row + kRowValues);
    return SE_SUCCESS;
  });
  // A refused feature stages no cell: the rows staged before it stay.
  if (rc != SE_SUCCESS) {
    s->spix_rows = rows;
    rest->resize(rest_values);
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_insert_staged_spix_rows(DB_StreamRecord *s, std::vector<int64_t> *rest) try {
  if (!s || !rest) return SE_INVALID_POINTER;
  int rc = db_execute_insert_spix(s);
  for (size_t at = 0; rc == SE_SUCCESS && at + kRowValues <= rest->size(); at += kRowValues)
    rc = S_append_row(s, rest->data() + at);
  if (rc == SE_SUCCESS) rc = db_execute_insert_spix(s);
  rest->clear();
  if (rc != SE_SUCCESS) s->spix_rows = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

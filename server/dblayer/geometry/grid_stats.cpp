// Whole-layer facts beside the grid spatial index: the statistics of its
// rows per grid level (S<layer id> read back in cell order; for an
// ST_GEOMETRY column the rows its ST_SPATIAL_INDEX stands for, derived from
// the values' envelopes by the level rule), the extent of those derived
// rows, and the grid sizes suggested for a layer from its shapes (from area
// and row count for point layers, else through the host's grid-size
// advisor over every shape's envelope).
//
// Invariants:
//   1. No grid size that converts to 0 system units is divided by: a layer
//      whose first one does answers -60, and a level is only counted on
//      when its own size and the ones before it are above 0.
//   2. A feature's cell span saturates (db_grid_cell_count) instead of
//      wrapping, whatever envelope a row holds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_shared_state.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_layer_grid.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "ses_shape_error_map.h"

namespace {

constexpr int kBatch = 100;
constexpr int64_t kLevelOffset[3] = {0, 0x1000000, 0x2000000};
constexpr int32_t kShapesNotPoints = 0x4 | 0x8 | 0x10 | 0x40000;
constexpr int32_t kPointShapes = 0x2;
constexpr int64_t kMaxCellEdge = 9007199254740992LL; /* 2^53 */

int S_failed(DB_ConnectionRecord *c, DB_SDA_DEF *sda, const char *message, int32_t layer_id = -1) {
  ErrorVector e = db_sda_oci_error(sda);
  db_sda_free(sda);
  if (layer_id >= 0)
    SES_print_qelerr(db_conn_log(c), 0, message, layer_id, e.code);
  else
    SES_print_qelerr(db_conn_log(c), 0, message, e.code);
  dberr(c, e);
  return SE_DB_IO_ERROR;
}

// Whether (gx, gy) holds the lower-left corner of the envelope at grid size
// g (above 0) of a level of offset off; *cells the envelope's span.
bool S_isBaseGrid(int64_t g, int64_t off, int64_t gx, int64_t gy, const int64_t e[4],
                  int64_t *cells) {
  const DB_GRID_ENVP span = {e[0] / g, e[1] / g, e[2] / g, e[3] / g};
  *cells = db_grid_cell_count(&span);
  if (gx == span.minx && gy == span.miny) return true;
  auto shifted = [off](int64_t v) { return v > INT64_MAX - off ? INT64_MAX : v + off; };
  return gx <= shifted(span.minx) && gy <= shifted(span.miny);
}

void S_count_span(int32_t *n, int64_t c) {
  n[SE_SPX_FEATURES]++;
  if (c <= 4) {
    n[SE_SPX_SPAN_1_TO_4]++;
    if (c == 1) n[SE_SPX_SPAN_1]++;
    return;
  }
  n[SE_SPX_SPAN_5_PLUS]++;
  const int64_t bounds[6] = {10, 25, 50, 100, 250, 500};
  for (int k = 0; k < 6 && c > bounds[k]; k++) n[SE_SPX_SPAN_OVER_10 + k]++;
}

// The statistics under way over rows in cell order (gx, gy): the layer's
// grid sizes in system units (the first above 0) and its level count, the
// previous row's cell, level and rows so far.
struct StatsRun {
  SE_SpatialIndexStats *stats;
  int64_t g[3];
  int levels;
  int64_t prev_gx = -1, prev_gy = -1;
  int32_t cell_rows = 0, prev_level = 0, read = 0;
};

// The level of a row of cell column gx in an index of levels levels.
int S_level_of(int levels, int64_t gx) {
  return levels == 1 || gx < kLevelOffset[1] ? 0 : (gx < kLevelOffset[2] || levels == 2) ? 1 : 2;
}

// The number of levels of grid sizes g (system units).
int S_levels(const int64_t g[3]) { return g[1] <= 0 ? 1 : g[2] <= 0 ? 2 : 3; }

// n rows of cell (gx, gy), the cells coming in order: the rows, distinct
// cells and largest rows per cell of the cell's level. Its level.
int S_count_cell(StatsRun *r, int64_t gx, int64_t gy, int32_t n) {
  SE_SpatialIndexStats *stats = r->stats;
  r->read += n;
  if (gx == r->prev_gx && gy == r->prev_gy) {
    r->cell_rows += n;
  } else {
    int32_t *p = stats->level[r->prev_level];
    if (r->cell_rows > p[SE_SPX_MAX_ROWS_PER_CELL]) p[SE_SPX_MAX_ROWS_PER_CELL] = r->cell_rows;
    r->prev_level = S_level_of(r->levels, gx);
    stats->level[r->prev_level][SE_SPX_CELLS]++;
    r->cell_rows = n;
    r->prev_gx = gx, r->prev_gy = gy;
  }
  stats->level[r->prev_level][SE_SPX_ROWS] += n;
  return r->prev_level;
}

// The feature of envelope e counted on its level when (gx, gy) is its base
// row.
void S_count_base(StatsRun *r, int level, int64_t gx, int64_t gy, const int64_t e[4]) {
  int64_t cells = 0;
  if (S_isBaseGrid(r->g[level], kLevelOffset[level], gx, gy, e, &cells))
    S_count_span(r->stats->level[level], cells);
}

// The last cell's rows enter its level's largest rows per cell.
void S_count_end(StatsRun *r) {
  int32_t *p = r->stats->level[r->prev_level];
  if (r->read > 0 && r->cell_rows > p[SE_SPX_MAX_ROWS_PER_CELL])
    p[SE_SPX_MAX_ROWS_PER_CELL] = r->cell_rows;
}

// The rows of the layer's grid index table (S<layer id>) in cell order.
int S_spix_stats(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, StatsRun *run) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_spix_table_name(conn, nullptr, layer->layer_id, table);
  std::u16string sql =
      db_wformat("SELECT gx,gy,eminx,eminy,emaxx,emaxy FROM %U ORDER BY gx,gy", table);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 6;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != 0) {
    db_sda_free(&sda);
    return rc;
  }
  unsigned char v[6][24];
  for (ub4 k = 0; rc == 0 && k < 6; k++)
    rc = db_sda_define_by_pos(&sda, k + 1, v[k], 24, SQLT_VNU, nullptr, nullptr, nullptr);
  if (rc != 0) return S_failed(conn, &sda, "DB_layer_sp_stats Error (%d)\n");
  for (bool first = true;; first = false) {
    rc = first ? db_sda_execute_and_fetch(&sda, 1) : db_sda_fetch(&sda, 1);
    if (rc == DB_ORA_NO_DATA) break;
    if (rc != 0 && db_sda_oci_error(&sda).code != 0)
      return S_failed(conn, &sda, "DB_layer_sp_stats(%d) Fetch Error (%d)\n", layer->layer_id);
    int64_t x[6];
    bool ok = true;
    for (int k = 0; k < 6; k++) ok = ok && db_varnumber_to_int64(v[k], &x[k]) != 0;
    if (ok) S_count_base(run, S_count_cell(run, x[0], x[1], 1), x[0], x[1], &x[2]);
  }
  db_sda_free(&sda);
  return SE_SUCCESS;
}

// The envelopes an ST_SPATIAL_INDEX keeps: every value but a NULL one and
// an empty one (no points, an envelope of zeros).
int S_st_envelope_sql(const SE_LayerRecord *l, std::u16string *sql) {
  std::u16string table, c;
  int rc = db_quote_table_name(l->owner, l->table_name, &table);
  if (rc == SE_SUCCESS) rc = db_sql_identifier(l->spatial_column, &c);
  if (rc != SE_SUCCESS) return rc;
  const char16_t *col = c.c_str();
  *sql = db_wformat(
      "SELECT b.%U.minx, b.%U.miny, b.%U.maxx, b.%U.maxy FROM %U b WHERE b.%U.minx IS NOT NULL "
      "AND b.%U.miny IS NOT NULL AND b.%U.maxx IS NOT NULL AND b.%U.maxy IS NOT NULL AND NOT "
      "(b.%U.minx = 0 AND b.%U.miny = 0 AND b.%U.maxx = 0 AND b.%U.maxy = 0 AND b.%U.numpts = 0)",
      col, col, col, col, table.c_str(), col, col, col, col, col, col, col, col, col);
  return SE_SUCCESS;
}

// One envelope (system units) as the grid index keeps it: its feature
// counted at its base cell, its rows (the range of its level, or the
// overflow row past the cells cap) added to their cells.
void S_count_envelope(DB_ConnectionRecord *conn, StatsRun *run, const int64_t e[4],
                      std::map<std::pair<int64_t, int64_t>, int32_t> *cells) {
  DB_GRID_ENVP r;
  if (db_feature_grid_range(conn, run->g, e, &r) != SE_SUCCESS) r = {-1, -1, -1, -1};
  S_count_base(run, S_level_of(run->levels, r.minx), r.minx, r.miny, e);
  for (int64_t gx = r.minx; gx <= r.maxx; gx++)
    for (int64_t gy = r.miny; gy <= r.maxy; gy++) (*cells)[{gx, gy}]++;
}

// Each envelope an ST_GEOMETRY column's ST_SPATIAL_INDEX (catalogued in
// the type's ST_GEOMETRY_INDEX, -64 without one) keeps, in system units,
// handed to visit: the index keeps the values' envelopes, not cells, so
// what a grid index would hold is derived from them. A value whose
// envelope does not convert to system units, or holds none, is skipped, as
// a row that does not convert is. who names the caller in the log.
template <class Visit>
int S_st_index_envelopes(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, const char *who,
                         Visit visit) {
  SE_LayerRecord indexed = *layer;
  int32_t srid = 0;
  int rc = db_stgeom_update_index_grids(conn, &indexed, &srid);
  if (rc != SE_SUCCESS) return rc;
  std::u16string sql;
  if ((rc = S_st_envelope_sql(layer, &sql)) != SE_SUCCESS) return rc;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 4;
  if ((rc = db_sda_prepare_stmt(&sda, sql.c_str())) != 0) {
    db_sda_free(&sda);
    return rc;
  }
  const std::string failed = std::string(who) + " Error (%d)\n";
  const std::string fetch_failed = std::string(who) + "(%d) Fetch Error (%d)\n";
  double env[4][kBatch];
  for (ub4 k = 0; rc == 0 && k < 4; k++)
    rc = db_sda_define_by_pos(&sda, k + 1, env[k], 8, SQLT_FLT, nullptr, nullptr, nullptr);
  if (rc != 0) return S_failed(conn, &sda, failed.c_str());
  for (int32_t seen = 0, first = 1;; first = 0) {
    rc = first ? db_sda_execute_and_fetch(&sda, kBatch) : db_sda_fetch(&sda, kBatch);
    if (rc != 0 && rc != DB_ORA_NO_DATA)
      return S_failed(conn, &sda, fetch_failed.c_str(), layer->layer_id);
    const int32_t fresh = sda.rows_processed - seen;
    seen = sda.rows_processed;
    for (int32_t i = 0; i < fresh; i++) {
      const KvrShapeEnvelope e{env[0][i], env[1][i], env[2][i], env[3][i]};
      KvrsIntEnvelope s;
      if (KvrsEnvelopeToSystem(layer->coordref, &e, &s) != 0) continue;
      const int64_t system[4] = {s.minx, s.miny, s.maxx, s.maxy};
      if (system[0] <= system[2] && system[1] <= system[3]) visit(system);
    }
    if (rc == DB_ORA_NO_DATA || fresh < kBatch) break;
  }
  db_sda_free(&sda);
  return SE_SUCCESS;
}

// An ST_GEOMETRY column's index rows, derived from its values' envelopes
// with the layer's grid sizes, and the cells counted in cell order.
int S_st_stats(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, StatsRun *run) {
  std::map<std::pair<int64_t, int64_t>, int32_t> cells;
  int rc = S_st_index_envelopes(conn, layer, "DB_layer_sp_stats", [&](const int64_t e[4]) {
    S_count_envelope(conn, run, e, &cells);
  });
  if (rc != SE_SUCCESS) return rc;
  for (const auto &[cell, n] : cells) S_count_cell(run, cell.first, cell.second, n);
  return SE_SUCCESS;
}

// The envelope query whose rows feed the advisor. An ST_GEOMETRY layer's
// table, spatial column and (multiversioned) row-id column and delta
// tables reach it through the quoting pair; -66 for a name that cannot
// stand in SQL.
int S_envelope_sql(DB_ConnectionRecord *c, const SE_LayerRecord *l, std::u16string *sql) {
  if (!(l->eflags & DB_STORAGE_ST_GEOMETRY)) {
    SE_WCHAR feature[DB_QUALIFIED_NAME_UNITS] = {0};
    db_make_feature_table_name(c, nullptr, l->layer_id, feature);
    *sql = db_wformat("SELECT  eminx, eminy, emaxx, emaxy from %U", feature);
    return SE_SUCCESS;
  }
  SE_Registration reg{};
  int rc = db_registration_get_by_name(c, db_table_sql(l->owner, l->table_name).c_str(), &reg);
  if (rc != SE_SUCCESS) return rc;
  std::u16string table, column;
  rc = db_quote_table_name(l->owner, l->table_name, &table);
  if (rc == SE_SUCCESS) rc = db_sql_identifier(l->spatial_column, &column);
  if (rc != SE_SUCCESS) return rc;
  const char16_t *sc = column.c_str(), *t = table.c_str();
  if (reg.object_flags & 0x8) {
    SE_WCHAR a[DB_QUALIFIED_NAME_UNITS] = {0}, d[DB_QUALIFIED_NAME_UNITS] = {0};
    db_make_adds_table_name(reg.registration_id, nullptr, a);
    db_make_deletes_table_name(reg.registration_id, nullptr, d);
    std::u16string adds, deletes, rowid;
    rc = db_quote_table_name(l->owner, a, &adds);
    if (rc == SE_SUCCESS) rc = db_quote_table_name(l->owner, d, &deletes);
    if (rc == SE_SUCCESS) rc = db_sql_identifier(reg.rowid_column, &rowid);
    if (rc != SE_SUCCESS) return rc;
    *sql = db_wformat(
        "SELECT b.%U.minx,b.%U.miny,b.%U.maxx,b.%U.maxy FROM %U b WHERE b.%U IS NOT NULL UNION ALL "
        "SELECT "
        "a.%U.minx,a.%U.miny,a.%U.maxx,a.%U.maxy FROM %U a WHERE a.%U IS NOT NULL AND (a.%U, "
        "a.qel_state_id) NOT "
        "IN (SELECT qel_deletes_row_id, qel_state_id FROM %U)",
        sc, sc, sc, sc, t, sc, sc, sc, sc, sc, adds.c_str(), sc, rowid.c_str(), deletes.c_str());
  } else if (l->eflags & kPointShapes) {
    *sql = db_wformat(
        "SELECT MIN(b.%U.minx),MIN(b.%U.miny),MAX(b.%U.maxx),MAX(b.%U.maxy) FROM %U b WHERE b.%U "
        "IS "
        "NOT NULL",
        sc, sc, sc, sc, t, sc);
  } else {
    *sql = db_wformat(
        "SELECT b.%U.minx,b.%U.miny,b.%U.maxx,b.%U.maxy FROM %U b WHERE b.%U IS NOT NULL", sc, sc,
        sc, sc, t, sc);
  }
  return SE_SUCCESS;
}

// Every envelope of the layer's shapes through the advisor.
int S_advise(DB_ConnectionRecord *c, const SE_LayerRecord *l, double *g1, double *g2, double *g3) {
  SE_LayerGrid *grid = nullptr;
  int rc = SES_LayerGrid_create_from_coordref(l->coordref, &grid);
  if (rc != SE_SUCCESS) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
  std::u16string sql;
  if ((rc = S_envelope_sql(c, l, &sql)) != SE_SUCCESS) {
    SES_LayerGrid_free(grid);
    return rc;
  }
  DB_SDA_DEF sda;
  db_sda_init(c, &sda);
  sda.ndfn_cols = 4;
  if ((rc = db_sda_prepare_stmt(&sda, sql.c_str())) != 0) {
    SES_LayerGrid_free(grid);
    db_sda_free(&sda);
    return rc;
  }
  double env[4][kBatch];
  int16_t ind[4][kBatch];
  rc = 0;
  for (ub4 k = 0; rc == 0 && k < 4; k++)
    rc = db_sda_define_by_pos(&sda, k + 1, env[k], 8, SQLT_FLT, ind[k], nullptr, nullptr);
  int32_t seen = 0;
  for (bool first = true; rc == 0; first = false) {
    rc = first ? db_sda_execute_and_fetch(&sda, kBatch) : db_sda_fetch(&sda, kBatch);
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    int32_t fresh = sda.rows_processed - seen;
    seen = sda.rows_processed;
    int applied = 0;
    for (int32_t i = 0; applied == 0 && i < fresh; i++)
      if (ind[0][i] == 0 && ind[1][i] == 0 && ind[2][i] == 0 && ind[3][i] == 0)
        applied = SES_LayerGrid_apply_envelope(grid, env[0][i], env[1][i], env[2][i], env[3][i]);
    if (applied != 0) {
      rc = applied;
      break;
    }
    if (fresh < kBatch) {
      rc = DB_ORA_NO_DATA;
      break;
    }
  }
  if (rc != DB_ORA_NO_DATA) {
    SES_LayerGrid_free(grid);
    return S_failed(c, &sda, "DB_layer_calculate_grid_sizes Error (%d)\n");
  }
  db_sda_free(&sda);
  rc = SES_LayerGrid_get_grid_sizes(grid, g1, g2, g3);
  SES_LayerGrid_free(grid);
  return rc == SE_SUCCESS && seen == 0 ? SE_NO_SHAPES : rc;
}

bool S_extent_set(const SE_LayerRecord *l) { return l->minx <= l->maxx && l->miny <= l->maxy; }

// The point-layer suggestion: one level of sqrt(area / rows) over the
// layer's recorded extent, or, when none is recorded, over the envelope of
// its rows. 1 when the general advice must answer (the extent has no area,
// or the level is too fine: under 256 system units) and a recorded extent
// lets it; -47 when neither the rows nor the record give an extent, or the
// table holds no rows.
int S_point_grid(DB_ConnectionRecord *c, const SE_LayerRecord *l, double *g1) {
  const bool recorded = S_extent_set(l);
  KvrShapeEnvelope e{l->minx, l->miny, l->maxx, l->maxy};
  if (!recorded) {
    double minz = 0, maxz = 0;
    int rc = DB_layer_calculate_envelope(c, l, nullptr, nullptr, 0, &e, &minz, &maxz);
    if (rc != SE_SUCCESS) return rc;
  }
  double w = e.maxx - e.minx, h = e.maxy - e.miny;
  if (!(w > 0 && h > 0)) return recorded ? 1 : SE_NO_SHAPES;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  if (l->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY))
    db_wcopy(table, DB_QUALIFIED_NAME_UNITS, db_table_sql(l->owner, l->table_name).c_str());
  else
    db_make_feature_table_name(c, nullptr, l->layer_id, table);
  int32_t rows = 0;
  int rc = DBS_table_get_row_count(c, table, &rows);
  if (rc != SE_SUCCESS) return rc;
  if (rows == 0) return SE_NO_SHAPES;
  *g1 = std::sqrt(w * h / rows);
  int64_t system = 0;
  if ((rc = KvrsValueToSystem(0.0, l->coordref ? l->coordref->xyunits : 1.0, *g1, &system)) != 0)
    return SES_map_shape_error_to_qel(rc);
  if (system >= 256) return SE_SUCCESS;
  *g1 = 0;
  return recorded ? 1 : SE_NO_SHAPES;
}

}  // namespace

extern "C" {

int DB_layer_sp_stats(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                      SE_SpatialIndexStats *stats) try {
  if (!conn || !layer || !stats) return SE_INVALID_POINTER;
  memset(stats, 0, sizeof *stats);
  StatsRun run{};
  int rc = db_layer_grid_sizes_system(layer, run.g);
  if (rc != SE_SUCCESS) return rc;
  if (run.g[0] <= 0) {
    // Every feature of such a layer is in the overflow row: no span to tell.
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_layer_sp_stats(%d): first grid size is 0 system units\n", layer->layer_id);
    return SE_GRID_TOO_SMALL;
  }
  run.levels = S_levels(run.g);
  run.stats = stats;
  rc = (layer->eflags & DB_STORAGE_ST_GEOMETRY) ? S_st_stats(conn, layer, &run)
                                                : S_spix_stats(conn, layer, &run);
  if (rc != SE_SUCCESS) return rc;
  S_count_end(&run);
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_user_table_name(layer, table);
  SES_wstrncpy(stats->table_name, table, 225);
  SES_wstrncpy(stats->column_name, layer->spatial_column, 31);
  stats->grid_levels = 1 + (layer->gsize2 != 0) + (layer->gsize3 != 0);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_index_envelope(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                             int64_t envelope[4], int32_t *found) try {
  if (!conn || !layer || !layer->coordref || !envelope || !found) return SE_INVALID_POINTER;
  *found = 0;
  int64_t g[3] = {0, 0, 0};
  int rc = db_layer_grid_sizes_system(layer, g);
  if (rc != SE_SUCCESS) return rc;
  const int levels = S_levels(g);
  int64_t all[4] = {INT64_MAX, INT64_MAX, -INT64_MAX, -INT64_MAX};
  rc = S_st_index_envelopes(conn, layer, "db_get_envelope_by_spix", [&](const int64_t e[4]) {
    DB_GRID_ENVP r;
    if (db_feature_grid_range(conn, g, e, &r) != SE_SUCCESS) r = {-1, -1, -1, -1};
    int64_t box[4] = {e[0], e[1], e[2], e[3]};  // the overflow row: the value's own
    if (!(r.minx == -1 && r.miny == -1)) {
      // The outer edges of its cells, the maxima held at 2^53.
      const int level = S_level_of(levels, r.minx);
      const int64_t off = kLevelOffset[level], size = g[level];
      box[0] = (r.minx - off) * size, box[1] = (r.miny - off) * size;
      box[2] = std::min((r.maxx - off + 1) * size, kMaxCellEdge);
      box[3] = std::min((r.maxy - off + 1) * size, kMaxCellEdge);
    }
    all[0] = std::min(all[0], box[0]), all[1] = std::min(all[1], box[1]);
    all[2] = std::max(all[2], box[2]), all[3] = std::max(all[3], box[3]);
    *found = 1;
  });
  if (rc == SE_INDEX_NOEXIST) return SE_SUCCESS;  // no index: no extent
  if (rc != SE_SUCCESS) return rc;
  if (*found) memcpy(envelope, all, sizeof all);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_layer_calculate_grid_sizes(DB_ConnectionRecord *conn, SE_LayerRecord *layer, double *grid1,
                                  double *grid2, double *grid3) try {
  if (!conn || !layer || !grid1 || !grid2 || !grid3) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *grid1 = *grid2 = *grid3 = 0;
  if (!(layer->eflags & kShapesNotPoints)) {
    int rc = S_point_grid(conn, layer, grid1);
    if (rc != 1) return rc;
  }
  return S_advise(conn, layer, grid1, grid2, grid3);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

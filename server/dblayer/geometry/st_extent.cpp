// Extents and grid-size proposals of ST_GEOMETRY columns: the aggregate of
// the envelope and Z/M attributes of a column's non-empty shapes (for a
// table's extent and for a layer's stored extent), and the grid sizes
// proposed for the column's ST_SPATIAL_INDEX, from the square-root rule of
// point-only data or the host's layer-grid accumulator fed with envelopes
// fetched 100 rows at a time. The index itself is st_index.cpp's.
//
// Invariants:
//   1. Only non-NULL aggregates overwrite a caller's extent or range.
//   2. Names reach SQL through db_quote_identifier only.
#include <cmath>
#include <string>

#include "db_guard.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_layer_grid.h"
#include "qel_log.h"
#include "qel_status.h"
#include "st_internal.h"

namespace {

using namespace stgeom;
constexpr int kBatch = 100;
constexpr int32_t kNotPointBits = 0x4 | 0x8 | 0x10 | 0x40000;
constexpr size_t kName = DB_QUALIFIED_NAME_UNITS;

// Owner, table and column in their spliceable forms; -66 for a name that
// cannot stand in SQL.
struct Names {
  SE_WCHAR owner[kName], table[kName], column[kName];
  int set(const SE_WCHAR *o, const SE_WCHAR *t, const SE_WCHAR *c) {
    if (!o || !t || !c || db_quote_identifier(o, owner, kName) != SE_SUCCESS ||
        db_quote_identifier(t, table, kName) != SE_SUCCESS ||
        db_quote_identifier(c, column, kName) != SE_SUCCESS)
      return SE_INVALID_PARAM_VALUE;
    return SE_SUCCESS;
  }
};

std::u16string S_extent_sql(const Names &n) {
  const SE_WCHAR *c = n.column;
  return db_wformat(
      "SELECT MIN(a.%U.minx), MIN(a.%U.miny), MAX(a.%U.maxx), MAX(a.%U.maxy), MIN(a.%U.minz), "
      "MAX(a.%U.maxz), MIN(a.%U.minm), MAX(a.%U.maxm) FROM %U.%U a WHERE a.%U.entity != 0 and "
      "a.%U.numpts != 0",
      c, c, c, c, c, c, c, c, n.owner, n.table, c, c);
}

// The eight aggregates: v[] in query order (minx, miny, maxx, maxy, minz,
// maxz, minm, maxm) with their indicators.
struct Aggregates {
  double v[8] = {};
  OCIInd ind[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // Copies the non-NULL values into an envelope and a Z/M range (minz,
  // minm, maxz, maxm).
  void copy(double *env, double *zm) const {
    for (int i = 0; i < 4; i++)
      if (ind[i] != -1) env[i] = v[i];
    static const int kZm[4] = {4, 6, 5, 7};
    for (int i = 0; i < 4; i++)
      if (ind[kZm[i]] != -1) zm[i] = v[kZm[i]];
  }
};

// Runs the extent query into a: 0; 1 for a define failure (sda kept for
// the caller's message); or the fetch's mapped status with its Oracle
// error in *ora.
int S_read_extent(DB_SDA_DEF *sda, const std::u16string &sql, Aggregates *a, int *ora) {
  sda->ndfn_cols = 8;
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc != 0) return rc;
  for (int i = 0; i < 8; i++)
    if (db_sda_define_by_pos(sda, i + 1, &a->v[i], 8, SQLT_FLT, &a->ind[i], nullptr, nullptr) != 0)
      return 1;
  rc = db_sda_execute_and_fetch(sda, 1);
  *ora = rc == 0 ? 0 : rc == DB_ORA_NO_DATA ? DB_ORA_NO_DATA : sda->ora_status;
  if (*ora == 0 || *ora == DB_ORA_NULL_IN_AGGREGATE) return 0;
  int mapped = db_oracle_to_qel_error(sda->connection, *ora);
  return mapped == SE_SUCCESS || mapped == SE_FINISHED ? 0 : mapped;
}

// The point-only proposal: grid1 = sqrt(area / rows) when that is at least
// 256 system units. 0 with *done when it stands (or the extent has no
// area), 0 without it to go on with the accumulator, or a mapped
// shape-library failure.
int S_point_grid(const double *env, const KvrCoordRefRecord *cref, int32_t rows, double *g1,
                 bool *done) {
  *done = true;
  if (!(env[0] < env[2] && env[1] < env[3])) return SE_SUCCESS;
  *g1 = std::sqrt((env[2] - env[0]) * (env[3] - env[1]) / rows);
  int64_t system = 0;
  int rc = KvrsValueToSystem(0.0, cref->xyunits, *g1, &system);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  if (system >= 256) return SE_SUCCESS;
  *g1 = 0;
  *done = false;
  return SE_SUCCESS;
}

// Logs and records a failure of the grid computation; -51.
int S_grid_failed(DB_ConnectionRecord *conn, DB_SDA_DEF *sda) {
  SES_print_qelerr(db_conn_log(conn), 1, "db_stgeom_calculate_grid_sizes Error (%d)\n",
                   sda->ora_status);
  dberr(conn, db_sda_oci_error(sda));
  db_sda_free(sda);
  return SE_DB_IO_ERROR;
}

// Feeds the envelopes of the query into the accumulator, 100 rows a
// fetch. 0 with *seen rows, or -51 (the statement freed).
int S_feed_envelopes(DB_ConnectionRecord *conn, const std::u16string &sql, SE_LayerGrid *grid,
                     int32_t *seen) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 4;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != 0) {
    db_sda_free(&sda);
    return rc;
  }
  double env[4][kBatch];
  OCIInd ind[4][kBatch];
  for (ub4 k = 0; k < 4; k++)
    if (db_sda_define_by_pos(&sda, k + 1, env[k], 8, SQLT_FLT, ind[k], nullptr, nullptr) != 0)
      return S_grid_failed(conn, &sda);
  *seen = 0;
  for (bool first = true;; first = false) {
    rc = first ? db_sda_execute_and_fetch(&sda, kBatch) : db_sda_fetch(&sda, kBatch);
    if (rc != 0 && rc != DB_ORA_NO_DATA) return S_grid_failed(conn, &sda);
    int32_t fresh = sda.rows_processed - *seen;
    *seen = sda.rows_processed;
    for (int32_t i = 0; i < fresh; i++) {
      if (ind[0][i] == -1 || ind[1][i] == -1 || ind[2][i] == -1 || ind[3][i] == -1) continue;
      if (SES_LayerGrid_apply_envelope(grid, env[0][i], env[1][i], env[2][i], env[3][i]) != 0)
        return S_grid_failed(conn, &sda);
    }
    if (fresh < kBatch) break;
  }
  db_sda_free(&sda);
  return SE_SUCCESS;
}

// The aggregates of owner.table.column into a, the failures reported as
// the caller's labels say (layer: the layer's extent update, whose fetch
// failures are logged and whose -42 is kept as the extended error's).
int S_aggregate(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                const SE_WCHAR *column, bool layer, Aggregates *a) {
  Names n;
  int rc = n.set(owner, table, column);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int ora = 0;
  rc = S_read_extent(&sda, S_extent_sql(n), a, &ora);
  if (rc == 1) {
    SES_print_qelerr(db_conn_log(conn), layer ? 0 : 1, "%s OCI bind error (%d).\n",
                     layer ? "db_stgeom_get_extents()" : "db_stgeom_get_spatial_extent()",
                     sda.ora_status);
    rc = record_failure(&sda);
  } else if (rc < 0 && ora != 0) {
    if (layer && rc != SE_INVALID_SQL)
      SES_print_qelerr(db_conn_log(conn), 0, "db_stgeom_get_extents() Fetch Error (%d)\n", ora);
    dberr(conn, db_sda_oci_error(&sda));
    if (layer && rc == SE_INVALID_SQL) conn->xerr.status = SE_INVALID_SQL;
  }
  db_sda_free(&sda);
  return rc;
}

}  // namespace

extern "C" {

int db_stgeom_get_spatial_extent(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                 const SE_WCHAR *table, const SE_WCHAR *column, double *extent,
                                 double *zm) try {
  if (!conn || !extent || !zm) return SE_INVALID_POINTER;
  Aggregates a;
  int rc = S_aggregate(conn, owner, table, column, false, &a);
  if (rc == SE_SUCCESS) a.copy(extent, zm);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_update_layer_extents(DB_ConnectionRecord *conn, SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  Aggregates a;
  int rc = S_aggregate(conn, layer->owner, layer->table_name, layer->spatial_column, true, &a);
  if (rc != SE_SUCCESS) return rc;
  double env[4] = {layer->minx, layer->miny, layer->maxx, layer->maxy};
  double zm[4] = {layer->minz, layer->minm, layer->maxz, layer->maxm};
  a.copy(env, zm);
  layer->minx = env[0], layer->miny = env[1], layer->maxx = env[2], layer->maxy = env[3];
  layer->minz = zm[0], layer->minm = zm[1], layer->maxz = zm[2], layer->maxm = zm[3];
  return DB_sp_layers_def_update_extent(conn, layer->layer_id, env, zm);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_calculate_grid_sizes(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                   const SE_WCHAR *table, const SE_WCHAR *column,
                                   const double *extent, const KvrCoordRefRecord *cref,
                                   int32_t shape_types, int32_t rows, double *grid1, double *grid2,
                                   double *grid3) try {
  if (!conn || !extent || !cref || !grid1 || !grid2 || !grid3) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  Names n;
  int rc = n.set(owner, table, column);
  if (rc != SE_SUCCESS) return rc;
  if (!(shape_types & kNotPointBits)) {
    *grid1 = *grid2 = *grid3 = 0;
    bool done = false;
    if (rows <= 0) return SE_SUCCESS;
    rc = S_point_grid(extent, cref, rows, grid1, &done);
    if (rc != SE_SUCCESS || done) return rc;
  }
  SE_LayerGrid *grid = nullptr;
  rc = SES_LayerGrid_create_from_coordref(cref, &grid);
  if (rc == SE_OUT_OF_CLMEM) return SE_OUT_OF_MEMORY;
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *c = n.column;
  std::u16string sql =
      (shape_types & 0x2)
          ? db_wformat(
                "SELECT MIN(b.%U.minx),MIN(b.%U.miny),MAX(b.%U.maxx),MAX(b.%U.maxy) FROM "
                "%U.%U b WHERE b.%U IS NOT NULL",
                c, c, c, c, n.owner, n.table, c)
          : db_wformat(
                "SELECT b.%U.minx,b.%U.miny,b.%U.maxx,b.%U.maxy FROM %U.%U b WHERE b.%U "
                "IS NOT NULL",
                c, c, c, c, n.owner, n.table, c);
  int32_t seen = 0;
  rc = S_feed_envelopes(conn, sql, grid, &seen);
  if (rc == SE_SUCCESS) rc = SES_LayerGrid_get_grid_sizes(grid, grid1, grid2, grid3);
  SES_LayerGrid_free(grid);
  return rc == SE_SUCCESS && seen == 0 ? SE_NO_SHAPES : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

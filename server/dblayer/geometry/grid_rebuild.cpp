// The bulk rebuild of a layer's grid spatial index S<layer id>: the table
// emptied and its indexes dropped, then every feature read in fid order in
// batches of 100 and its cells (the same rule as the insert path's)
// written through an array INSERT of 100 rows, committing as it goes.
//
// Invariants:
//   1. The rows written for a feature are exactly those the insert path
//      writes for it (db_feature_grid_range over its envelope in system
//      units).
//   2. A failure of the writes or of a commit leaves the table empty again;
//      a failure of the feature read or of a set-up leaves it as it is.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "feature_internal.h"
#include "kvr_coordref.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr int kBatch = 100;
constexpr int kVarnum = 24;
constexpr int kNoData = 1403;
constexpr int kSnapshotTooOld = 1555;
constexpr int kTableMissing = 942;
constexpr int32_t kCommitRows = 2500;
constexpr int32_t kCommitFeatures = 10000;
constexpr int32_t kSparseMask = 0x20;

// The array INSERT of the rebuild.
struct InsertArrays {
  DB_SDA_DEF sda;
  bool prepared = false;
  int32_t rows = 0;
  int32_t since_commit = 0;
  int32_t fid[kBatch];
  unsigned char cols[6][kBatch][kVarnum];  // gx, gy, eminx, eminy, emaxx, emaxy
};

// One fetched batch of features.
struct FeatureBatch {
  int32_t fid[kBatch];
  double env[4][kBatch];  // layer units
};

int S_db_failure(DB_ConnectionRecord *c, DB_SDA_DEF *sda, const char *message) {
  ErrorVector e = db_sda_oci_error(sda);
  db_sda_free(sda);
  SES_print_qelerr(db_conn_log(c), 0, message, e.code);
  dberr(c, e);
  return SE_DB_IO_ERROR;
}

int S_delete_all_spix_recs(DB_ConnectionRecord *c, const SE_WCHAR *table, int32_t layer_id) {
  int32_t saved = c->xerr.status;
  int ora = db_execute_ddlsql(c, db_wformat("TRUNCATE TABLE %U REUSE STORAGE", table).c_str(), 0, DB_EXEC_RESET);
  if (ora == 0 || ora == kNoData) {
    c->xerr.status = saved;
    return SE_SUCCESS;
  }
  if (ora == kTableMissing) return SE_LAYER_NOEXIST;
  SES_print_qelerr(db_conn_log(c), 0, "S_delete_all_spix_recs(%d) Error (%d)\n", layer_id, ora);
  return ora < 0 ? ora : SE_DB_IO_ERROR;
}

int S_execute_insert(DB_ConnectionRecord *c, InsertArrays *a) {
  if (a->rows == 0) return SE_SUCCESS;
  int rc = db_sda_execute_nrows(&a->sda, ub4(a->rows));
  if (rc != 0) {
    ErrorVector e = db_sda_oci_error(&a->sda);
    SES_print_qelerr(db_conn_log(c), 0, "S_execute_insert Execute Error (%d)\n", e.code);
    dberr(c, e);
    return SE_DB_IO_ERROR;
  }
  a->since_commit += a->rows;
  if (a->since_commit >= kCommitRows) {
    DB_trans_updt_commit(c);
    a->since_commit = 0;
  }
  return SE_SUCCESS;
}

int S_prepare_insert(DB_ConnectionRecord *c, const SE_WCHAR *table, InsertArrays *a) {
  db_sda_init(c, &a->sda);
  a->sda.nbind_cols = 7;
  std::u16string sql =
      db_wformat("INSERT INTO %U VALUES ( :fid, :gx, :gy, :eminx, :eminy, :emaxx, :emaxy )", table);
  int rc = db_sda_prepare_stmt(&a->sda, sql.c_str());
  if (rc != 0) return rc;
  static const char *const kNames[6] = {":gx", ":gy", ":eminx", ":eminy", ":emaxx", ":emaxy"};
  rc = db_sda_bind_by_name(&a->sda, ":fid", a->fid, 4, SQLT_INT, nullptr, nullptr);
  for (int i = 0; rc == 0 && i < 6; i++)
    rc = db_sda_bind_by_name(&a->sda, kNames[i], a->cols[i], kVarnum, SQLT_VNU, nullptr, nullptr);
  if (rc != 0) return S_db_failure(c, &a->sda, "S_insert_spix_array Execute Error (%d)\n");
  a->prepared = true;
  a->since_commit = 0;
  return SE_SUCCESS;
}

// A layer-unit envelope in system units: origin and scale for a proper
// envelope, only truncated for an empty one.
void S_to_system(const KvrCoordRefRecord *r, const double in[4], int64_t out[4]) {
  if (in[0] > in[2]) {
    for (int k = 0; k < 4; k++) out[k] = int64_t(in[k]);
    return;
  }
  double fx = r ? r->falsex : 0, fy = r ? r->falsey : 0, u = r && r->xyunits > 0 ? r->xyunits : 1;
  for (int k = 0; k < 4; k++) out[k] = int64_t(std::trunc((in[k] - (k % 2 ? fy : fx)) * u + 0.5));
}

// The rows of one feature appended (the array executed when full).
int S_insert_feature(DB_ConnectionRecord *c, InsertArrays *a, const int64_t g[3], int32_t fid,
                     const int64_t e[4]) {
  if (e[0] > e[2]) return SE_SUCCESS;
  DB_GRID_ENVP r;
  int rc = db_feature_grid_range(c, g, e, &r);
  if (rc != SE_SUCCESS) return rc;
  for (int64_t gx = r.minx; gx <= r.maxx; gx++)
    for (int64_t gy = r.miny; gy <= r.maxy; gy++) {
      const int64_t values[6] = {gx, gy, e[0], e[1], e[2], e[3]};
      a->fid[a->rows] = fid;
      for (int k = 0; k < 6; k++) db_int64_to_varnumber(values[k], a->cols[k][a->rows]);
      if (++a->rows < kBatch) continue;
      if ((rc = S_execute_insert(c, a)) != SE_SUCCESS) return rc;
      a->rows = 0;
    }
  return SE_SUCCESS;
}

// The feature statement, from the start or after the last id handled.
int S_feature_sql(DB_ConnectionRecord *c, const SE_LayerRecord *l, int32_t after, std::u16string *sql) {
  if (l->eflags & DB_STORAGE_ST_GEOMETRY) {
    SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
    db_get_user_table_name(l->owner, l->table_name, name);
    SE_Registration reg{};
    int rc = db_registration_get_by_name(c, name, &reg);
    if (rc != SE_SUCCESS) return rc;
    const SE_WCHAR *id = reg.rowid_column, *sc = l->spatial_column;
    *sql = after < 0 ? db_wformat("SELECT %U, a.%U.minx,a.%U.miny,a.%U.maxx,a.%U.maxy FROM %U a ORDER BY %U", id, sc,
                                  sc, sc, sc, name, id)
                     : db_wformat("SELECT %U, t.%U.minx,t.%U.miny,t.%U.maxx,t.%U.maxy FROM %U t WHERE t.%U > %d "
                                  "ORDER BY %U",
                                  id, sc, sc, sc, sc, name, id, after, id);
    return SE_SUCCESS;
  }
  SE_WCHAR feature[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_feature_table_name(c, nullptr, l->layer_id, feature);
  std::u16string head = db_wformat("SELECT fid, eminx, eminy, emaxx, emaxy from %U", feature);
  *sql = after < 0 ? head + u" ORDER BY fid" : db_wformat("%U where fid > %d order by fid", head.c_str(), after);
  return SE_SUCCESS;
}

int S_open_features(DB_ConnectionRecord *c, const SE_LayerRecord *l, int32_t after, DB_SDA_DEF *sda,
                    FeatureBatch *b) {
  std::u16string sql;
  int rc = S_feature_sql(c, l, after, &sql);
  if (rc != SE_SUCCESS) return rc;
  db_sda_free(sda);
  db_sda_init(c, sda);
  sda->ndfn_cols = 5;
  if ((rc = db_sda_prepare_stmt(sda, sql.c_str())) != 0) return rc;
  rc = db_sda_define_by_pos(sda, 1, b->fid, 4, SQLT_INT, nullptr, nullptr, nullptr);
  for (ub4 k = 0; rc == 0 && k < 4; k++) rc = db_sda_define_by_pos(sda, k + 2, b->env[k], 8, SQLT_FLT, nullptr, nullptr, nullptr);
  return rc == 0 ? SE_SUCCESS : S_db_failure(c, sda, "S_layer_generate_spix Error (%d)\n");
}

void S_progress(int32_t quiet, int32_t count) {
  if (!quiet) printf("Generated Spatial Index for %d feature(s)\n", count);
}

// A failed write of rows: logged, the table emptied again.
int S_rows_failed(DB_ConnectionRecord *c, const SE_WCHAR *table, const SE_LayerRecord *l, int rc) {
  SE_ERRLOG log = db_conn_log(c);
  if (rc == -60) {
    SES_print_qelerr(log, 0, "Error (%d), Spatial Index grid size is too small\n", rc);
    SES_print_qelerr(log, 0, "Inserting Spatial Index Records for layer %d\n", l->layer_id);
  } else {
    SES_print_qelerr(log, 0, "Error (%d), Inserting Spatial Index Records for layer %d\n", rc, l->layer_id);
  }
  S_delete_all_spix_recs(c, table, l->layer_id);
  return rc;
}

int S_layer_generate_spix(DB_ConnectionRecord *c, const SE_LayerRecord *l, int32_t quiet, const SE_WCHAR *table,
                          InsertArrays *a, DB_SDA_DEF *features, FeatureBatch *b) {
  int64_t g[3];
  int rc = db_layer_grid_sizes_system(l, g);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = S_open_features(c, l, -1, features, b)) != SE_SUCCESS) return rc;
  if ((rc = S_prepare_insert(c, table, a)) != SE_SUCCESS) return rc;
  int32_t total = 0, last_id = -1, seen = 0;
  bool started = false;
  for (;;) {
    rc = started ? db_sda_fetch(features, kBatch) : db_sda_execute_and_fetch(features, kBatch);
    started = true;
    if (rc != 0 && rc != kNoData && db_sda_oci_error(features).code == kSnapshotTooOld) {
      // Opened again after the last feature handled.
      if ((rc = S_open_features(c, l, last_id, features, b)) != SE_SUCCESS) return rc;
      seen = 0;
      started = false;
      continue;
    }
    if (rc != 0 && rc != kNoData) return S_db_failure(c, features, "S_layer_generate_spix Error (%d)\n");
    int32_t fresh = features->rows_processed - seen;
    seen = features->rows_processed;
    if (seen > 0 && seen % 500 == 0) S_progress(quiet, seen);
    for (int32_t i = 0; i < fresh; i++) {
      const double env[4] = {b->env[0][i], b->env[1][i], b->env[2][i], b->env[3][i]};
      int64_t e[4];
      S_to_system(l->coordref, env, e);
      if ((rc = S_insert_feature(c, a, g, b->fid[i], e)) != SE_SUCCESS) return S_rows_failed(c, table, l, rc);
      last_id = b->fid[i];
    }
    total += fresh;
    if (fresh > 0 && total % kCommitFeatures == 0 && (rc = DB_trans_updt_commit(c)) != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(c), 0, "Error (%d), Performing incremental commit\n", rc);
      S_delete_all_spix_recs(c, table, l->layer_id);
      return rc;
    }
    if (fresh < kBatch || rc == kNoData) break;
  }
  db_sda_free(features);
  rc = S_execute_insert(c, a);
  a->rows = 0;
  if (rc != SE_SUCCESS) return S_rows_failed(c, table, l, rc);
  if ((rc = DB_trans_updt_commit(c)) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(c), 0, "Error (%d), Performing commit\n", rc);
    S_delete_all_spix_recs(c, table, l->layer_id);
    return rc;
  }
  S_progress(quiet, total);
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_layer_generate_spix(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t quiet) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  if (conn->release_major < 1) {
    SE_ReleaseRecord release{};
    if (int rc = DB_instance_get_release(conn, &release)) return rc;
  }
  // Sparse layers keep the cells their shapes meet, which this envelope
  // rebuild cannot tell.
  if (layer->layer_mask & kSparseMask) return SE_NOT_SUPPORTED;
  if (!(layer->eflags & (DB_FEATURE_TABLE_STORAGES | DB_STORAGE_ST_GEOMETRY))) return SE_INVALID_LAYER_STORAGE;
  DB_instance_clear_xerr(conn);
  if (!quiet) printf("Removing Old Spatial Index Records . . .\n");
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_spix_table_name(conn, nullptr, layer->layer_id, table);
  int rc = S_delete_all_spix_recs(conn, table, layer->layer_id);
  if (rc == SE_SUCCESS) rc = DB_layer_disable_spix_indices(conn, layer->layer_id);
  if (rc != SE_SUCCESS) return rc;
  // A layer without a first grid size has no grid index: it stays empty.
  if (layer->gsize1 <= 0) return SE_SUCCESS;
  auto *a = new InsertArrays();
  auto *b = new FeatureBatch();
  DB_SDA_DEF features;
  db_sda_init(conn, &features);
  rc = S_layer_generate_spix(conn, layer, quiet, table, a, &features, b);
  db_sda_free(&features);
  db_sda_free(&a->sda);
  delete a;
  delete b;
  db_cache_spatial_reset(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

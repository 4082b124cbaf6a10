// The bulk rebuild of a layer's grid spatial index S<layer id>: the table
// emptied and its indexes dropped, then every feature read in fid order in
// batches of 100 and its cells (the same rule as the insert path's: the
// envelope's cells, or for a sparse layer the cells its shape meets, the
// shape read by the row's ROWID) written through an array INSERT of 100
// rows, committing as it goes.
//
// Invariants:
//   1. The rows written for a feature are exactly those the insert path
//      writes for it (db_feature_grid_range over its envelope in system
//      units; for a sparse layer db_sparse_feature_cells over its shape,
//      a feature of at most two level-one cells keeping them untested).
//   2. A failure of the writes or of a commit leaves the table empty again;
//      a failure of the feature read or of a set-up leaves it as it is.
//   3. The mode is the layer record's, taken once per rebuild: every
//      feature of one rebuild gets its rows by the same rule.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr int kBatch = 100;
constexpr int kVarnum = 24;
constexpr int32_t kCommitRows = 2500;
constexpr int32_t kCommitFeatures = 10000;
constexpr int32_t kSparseMask = 0x20;
constexpr int32_t kLoadOnlyLayer = 0x100000;
constexpr int32_t kNoGridLayer = 0x40000000;
constexpr int kNeedData = 99;
constexpr ub4 kMorePiece = 60000;
constexpr int32_t kMaxPointsBytes = 1 << 30;
constexpr int32_t kRowidUnits = DB_FEATURE_ROWID_UNITS;

// The array INSERT of the rebuild.
struct InsertArrays {
  DB_SDA_DEF sda;
  bool prepared = false;
  int32_t rows = 0;
  int32_t since_commit = 0;
  bool commits = true;  // the rebuild commits as it goes, the top-up never
  int32_t fid[kBatch];
  unsigned char cols[6][kBatch][kVarnum];  // gx, gy, eminx, eminy, emaxx, emaxy
};

// One fetched batch of features; the sparse rebuild also reads each row's
// point count, entity and ROWID text (rowid_len bytes of it).
struct FeatureBatch {
  int32_t fid[kBatch];
  double env[4][kBatch];  // layer units
  int32_t numofpts[kBatch];
  int32_t entity[kBatch];
  SE_WCHAR rowid[kBatch][kRowidUnits];
  ub2 rowid_len[kBatch];
};

// The shape of one feature-table row read by its ROWID (sparse rebuild):
// the statement prepared on first use and kept for the rebuild, the
// value read in pieces into a buffer that only grows.
struct ShapeFetch {
  DB_SDA_DEF sda;
  bool prepared = false;
  SE_WCHAR rowid[kRowidUnits + 1] = {0};  // zero-terminated, bound as such
  std::vector<unsigned char> buffer;
  int16_t ind = 0;
  ub2 rcode = 0;
  ub4 piece = 0;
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
  int ora = db_execute_ddlsql(c, db_wformat("TRUNCATE TABLE %U REUSE STORAGE", table).c_str(), 0,
                              DB_EXEC_RESET);
  if (ora == 0 || ora == DB_ORA_NO_DATA) {
    c->xerr.status = saved;
    return SE_SUCCESS;
  }
  if (ora == DB_ORA_NO_TABLE) return SE_LAYER_NOEXIST;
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
  if (a->commits && a->since_commit >= kCommitRows) {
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

// A layer-unit envelope in system units: origin and scale, truncated as
// the rows have always been written. An empty one (minx above maxx, or no
// number) is the empty {1, 0, 0, 0}, which gets no rows; -32 for one past
// what system units hold (a 64-bit integer).
int S_to_system(const KvrCoordRefRecord *r, const double in[4], int64_t out[4]) {
  if (!(in[0] <= in[2])) {
    out[0] = 1, out[1] = out[2] = out[3] = 0;
    return SE_SUCCESS;
  }
  constexpr double kTwo63 = 9223372036854775808.0;
  double fx = r ? r->falsex : 0, fy = r ? r->falsey : 0, u = r && r->xyunits > 0 ? r->xyunits : 1;
  for (int k = 0; k < 4; k++) {
    const double v = std::trunc((in[k] - (k % 2 ? fy : fx)) * u + 0.5);
    if (!(v > -kTwo63 && v < kTwo63)) return SE_COORD_OUT_OF_BOUNDS;
    out[k] = int64_t(v);
  }
  return SE_SUCCESS;
}

// One row of a feature appended (the array executed when full).
int S_append_cell(DB_ConnectionRecord *c, InsertArrays *a, int32_t fid, int64_t gx, int64_t gy,
                  const int64_t e[4]) {
  const int64_t values[6] = {gx, gy, e[0], e[1], e[2], e[3]};
  a->fid[a->rows] = fid;
  for (int k = 0; k < 6; k++) db_int64_to_varnumber(values[k], a->cols[k][a->rows]);
  if (++a->rows < kBatch) return SE_SUCCESS;
  int rc = S_execute_insert(c, a);
  a->rows = 0;
  return rc;
}

// The rows of one feature appended (the array executed when full).
int S_insert_feature(DB_ConnectionRecord *c, InsertArrays *a, const int64_t g[3], int32_t fid,
                     const int64_t e[4]) {
  if (e[0] > e[2]) return SE_SUCCESS;
  DB_GRID_ENVP r;
  int rc = db_feature_grid_range(c, g, e, &r);
  if (rc != SE_SUCCESS) return rc;
  for (int64_t gx = r.minx; gx <= r.maxx; gx++)
    for (int64_t gy = r.miny; gy <= r.maxy; gy++)
      if ((rc = S_append_cell(c, a, fid, gx, gy, e)) != SE_SUCCESS) return rc;
  return SE_SUCCESS;
}

int S_shape_failed(DB_ConnectionRecord *c, ShapeFetch *r) {
  ErrorVector e = db_sda_oci_error(&r->sda);
  db_sda_free(&r->sda);
  r->prepared = false;
  SES_print_qelerr(db_conn_log(c), 0, "S_get_shape_from_rowid Error (%d)\n", e.code);
  dberr(c, e);
  return SE_DB_IO_ERROR;
}

// The points statement of the layer's feature table, its value defined
// to come in pieces and the ROWID text bound.
int S_prepare_shape(DB_ConnectionRecord *c, const SE_LayerRecord *l, ShapeFetch *r) {
  if (r->prepared) return SE_SUCCESS;
  SE_WCHAR feature[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_feature_table_name(c, nullptr, l->layer_id, feature);
  db_sda_free(&r->sda);
  db_sda_init(c, &r->sda);
  r->sda.ndfn_cols = 1;
  r->sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(
      &r->sda, db_wformat("SELECT points from %U WHERE ROWID = :row_id", feature).c_str());
  if (rc == 0)
    rc = db_sda_define_by_pos(&r->sda, 1, nullptr, 0, SQLT_LBI, &r->ind, nullptr, &r->rcode);
  if (rc == 0)
    rc = db_sda_bind_by_name(&r->sda, ":row_id", r->rowid, sizeof r->rowid, SQLT_STR, nullptr,
                             nullptr);
  if (rc != 0) return S_shape_failed(c, r);
  r->prepared = true;
  return SE_SUCCESS;
}

// Buffer estimate of a feature's stored points (bytes per point by the
// layer's z and measures, more for annotation and CAD layers).
size_t S_points_estimate(const SE_LayerRecord *l, int32_t numofpts) {
  size_t per = (l->eflags & 0x10000) ? 24 : 16;
  if (l->eflags & 0x80000) per += 8;
  size_t size = per * size_t(numofpts > 0 ? numofpts : 0) + 8;
  if (l->eflags & 0x200000) size = size_t(double(size) * 1.1);
  if (l->eflags & 0x400000) size = size_t(double(size) * 1.2);
  return size;
}

// The stored points of the row r->rowid into r->buffer; *got the bytes
// read, *null whether the value is NULL. The first piece fills the buffer
// as it is, every further piece of 60000 bytes goes after it.
int S_read_points(DB_ConnectionRecord *c, const SE_LayerRecord *l, ShapeFetch *r, int32_t numofpts,
                  size_t *got, bool *null) {
  size_t want = S_points_estimate(l, numofpts);
  if (r->buffer.size() < want) r->buffer.resize(want);
  int rc = S_prepare_shape(c, l, r);
  if (rc != SE_SUCCESS) return rc;
  r->ind = 0;
  rc = db_sda_execute_and_fetch(&r->sda, 0);
  if (rc != 0) return S_shape_failed(c, r);
  rc = db_sda_fetch(&r->sda, 1);
  size_t at = 0;
  for (bool first = true; rc == kNeedData; first = false) {
    if (!first) {
      if (r->buffer.size() - at < kMorePiece) r->buffer.resize(at + kMorePiece);
      if (r->buffer.size() > size_t(kMaxPointsBytes)) return SE_INVALID_SHAPE;
    }
    r->piece = first ? ub4(r->buffer.size()) : kMorePiece;
    if (db_sda_set_piecewise_info(&r->sda, r->buffer.data() + at, r->piece, &r->ind, &r->piece,
                                  &r->rcode) != 0)
      return S_shape_failed(c, r);
    rc = db_sda_fetch(&r->sda, 1);
    at += r->piece;
  }
  if (rc != 0 && rc != DB_ORA_NO_DATA) return S_shape_failed(c, r);
  *got = at;
  *null = rc == DB_ORA_NO_DATA || r->ind == -1;
  return SE_SUCCESS;
}

// The shape of the row in r->rowid (of numofpts points) into the empty
// feature f, expanded; 1 for a row without a value.
int S_get_shape_from_rowid(DB_ConnectionRecord *c, const SE_LayerRecord *l, ShapeFetch *r,
                           int32_t numofpts, int16_t entity, COMPRESSED_FEATURE *f) {
  size_t got = 0;
  bool null = false;
  int rc = S_read_points(c, l, r, numofpts, &got, &null);
  if (rc != SE_SUCCESS) return rc;
  if (null) return 1;
  if (l->eflags & DB_STORAGE_OGCWKB) {
    rc = db_comp_feature_from_wkb(r->buffer.data(), int32_t(got), l, entity, f);
  } else {
    int32_t size = SES_get_compressed_buffer_size_checked(r->buffer.data(), got);
    if (size <= 0) return SE_INVALID_SHAPE;
    rc = SES_comp_feature_alloc_by_size(f, l->eflags, size);
    if (rc == 0) memcpy(f->compressed, r->buffer.data(), size_t(size));
  }
  if (rc != 0) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
  const SES_FEATURE_LAYER fl{l->eflags, l->coordref, l->secondary_coordref};
  rc = SES_feature_uncompress(1, f, &fl);
  return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
}

// The rows of feature i of a sparse layer's batch: the level-one cells
// untested when there are at most two of them (the single overflow cell
// for a first grid size of 0 units on a new release), else the cells its
// shape meets.
int S_insert_sparse_feature(DB_ConnectionRecord *c, const SE_LayerRecord *l, InsertArrays *a,
                            ShapeFetch *r, const int64_t g[3], const FeatureBatch *b, int32_t i,
                            const int64_t e[4]) {
  if (e[0] > e[2]) return SE_SUCCESS;
  const int32_t fid = b->fid[i];
  std::vector<std::pair<int64_t, int64_t>> cells;
  if (g[0] <= 0) {
    if (!(c->release_major >= 10 && c->release_minor >= 1)) return SE_GRID_TOO_SMALL;
    cells.push_back({-1, -1});
  } else if (const DB_GRID_ENVP span = {e[0] / g[0], e[1] / g[0], e[2] / g[0], e[3] / g[0]};
             db_grid_cell_count(&span) <= 2) {
    for (int64_t gx = e[0] / g[0]; gx <= e[2] / g[0]; gx++)
      for (int64_t gy = e[1] / g[0]; gy <= e[3] / g[0]; gy++) cells.push_back({gx, gy});
  } else {
    COMPRESSED_FEATURE f{};
    f.fid = fid;
    const size_t units = b->rowid_len[i] / 2 < kRowidUnits ? b->rowid_len[i] / 2 : kRowidUnits;
    memset(r->rowid, 0, sizeof r->rowid);
    memcpy(r->rowid, b->rowid[i], units * 2);
    int rc = S_get_shape_from_rowid(c, l, r, b->numofpts[i], int16_t(b->entity[i]), &f);
    if (rc == SE_SUCCESS) rc = db_sparse_feature_cells(c, &f, g, &cells);
    SES_comp_feature_free(&f);
    if (rc == 1) return SE_SUCCESS;
    if (rc != SE_SUCCESS) return rc;
  }
  for (const auto &[gx, gy] : cells)
    if (int rc = S_append_cell(c, a, fid, gx, gy, e)) return rc;
  return SE_SUCCESS;
}

// The feature statement, from the start or after the last id handled;
// with unindexed_of (the layer's S table), only the features with points
// that have no grid rows there.
int S_feature_sql(DB_ConnectionRecord *c, const SE_LayerRecord *l, bool sparse, int32_t after,
                  std::u16string *sql, const SE_WCHAR *unindexed_of = nullptr) {
  if (l->eflags & DB_STORAGE_ST_GEOMETRY) {
    // The table, its row-id column and the spatial column as SQL writes
    // them: each stored name quoted where it needs it ("Gsq", "ROW ID").
    const std::u16string name = db_table_sql(l->owner, l->table_name);
    SE_Registration reg{};
    int rc = db_registration_get_by_name(c, name.c_str(), &reg);
    if (rc != SE_SUCCESS) return rc;
    const std::u16string id_sql = db_sql_identifier(reg.rowid_column),
                         sc_sql = db_sql_identifier(l->spatial_column);
    if (name.empty() || id_sql.empty() || sc_sql.empty()) return SE_INVALID_PARAM_VALUE;
    const SE_WCHAR *id = id_sql.c_str(), *sc = sc_sql.c_str(), *t = name.c_str();
    *sql =
        after < 0
            ? db_wformat("SELECT %U, a.%U.minx,a.%U.miny,a.%U.maxx,a.%U.maxy FROM %U a ORDER BY %U",
                         id, sc, sc, sc, sc, t, id)
            : db_wformat(
                  "SELECT %U, t.%U.minx,t.%U.miny,t.%U.maxx,t.%U.maxy FROM %U t WHERE t.%U > %d "
                  "ORDER BY %U",
                  id, sc, sc, sc, sc, t, id, after, id);
    return SE_SUCCESS;
  }
  SE_WCHAR feature[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_feature_table_name(c, nullptr, l->layer_id, feature);
  std::u16string head =
      db_wformat(sparse ? "SELECT fid,numofpts,entity,eminx,eminy,emaxx,emaxy,ROWID FROM %U"
                        : "SELECT fid, eminx, eminy, emaxx, emaxy from %U",
                 feature);
  if (unindexed_of) {
    // By NOT EXISTS (fid and sp_fid take no null, so it keeps what NOT IN
    // would): the server plans it as a hash anti-join at any size, where a
    // NOT IN list is compared row by row once it outgrows its hash memory.
    // sp_fid names the S table's column, fid the feature table's.
    *sql = db_wformat(
        "%U WHERE numofpts > 0 AND NOT EXISTS (SELECT 1 FROM %U WHERE sp_fid = fid) ORDER BY fid",
        head.c_str(), unindexed_of);
    return SE_SUCCESS;
  }
  *sql = after < 0 ? head + u" ORDER BY fid"
                   : db_wformat("%U where fid > %d order by fid", head.c_str(), after);
  return SE_SUCCESS;
}

// The columns of the sparse rebuild's feature statement.
int S_define_sparse(DB_SDA_DEF *sda, FeatureBatch *b) {
  int rc = db_sda_define_by_pos(sda, 1, b->fid, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, b->numofpts, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 3, b->entity, 4, SQLT_INT, nullptr, nullptr, nullptr);
  for (ub4 k = 0; rc == 0 && k < 4; k++)
    rc = db_sda_define_by_pos(sda, k + 4, b->env[k], 8, SQLT_FLT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_array_by_pos(sda, 8, b->rowid, kRowidUnits * 2, SQLT_CHR, nullptr,
                                    b->rowid_len, kRowidUnits * 2, nullptr);
  return rc;
}

int S_open_features(DB_ConnectionRecord *c, const SE_LayerRecord *l, bool sparse, int32_t after,
                    DB_SDA_DEF *sda, FeatureBatch *b, const SE_WCHAR *unindexed_of = nullptr) {
  std::u16string sql;
  int rc = S_feature_sql(c, l, sparse, after, &sql, unindexed_of);
  if (rc != SE_SUCCESS) return rc;
  db_sda_free(sda);
  db_sda_init(c, sda);
  sda->ndfn_cols = sparse ? 8 : 5;
  if ((rc = db_sda_prepare_stmt(sda, sql.c_str())) != 0) return rc;
  if (sparse) {
    rc = S_define_sparse(sda, b);
  } else {
    rc = db_sda_define_by_pos(sda, 1, b->fid, 4, SQLT_INT, nullptr, nullptr, nullptr);
    for (ub4 k = 0; rc == 0 && k < 4; k++)
      rc = db_sda_define_by_pos(sda, k + 2, b->env[k], 8, SQLT_FLT, nullptr, nullptr, nullptr);
  }
  return rc == 0 ? SE_SUCCESS : S_db_failure(c, sda, "S_layer_generate_spix Error (%d)\n");
}

void S_progress(int32_t quiet, int32_t count) {
  if (!quiet) printf("Generated Spatial Index for %d feature(s)\n", count);
}

// A failed write of rows: logged, the table emptied again.
int S_rows_failed(DB_ConnectionRecord *c, const SE_WCHAR *table, const SE_LayerRecord *l,
                  bool sparse, int rc) {
  SE_ERRLOG log = db_conn_log(c);
  if (rc == SE_GRID_TOO_SMALL && sparse) {
    SES_print_qelerr(log, 0,
                     "Error (%d), Spatial Index grid size is too small\nInserting Spatial Index "
                     "Records for layer %d\n",
                     rc, l->layer_id);
  } else if (rc == SE_GRID_TOO_SMALL) {
    SES_print_qelerr(log, 0, "Error (%d), Spatial Index grid size is too small\n", rc);
    SES_print_qelerr(log, 0, "Inserting Spatial Index Records for layer %d\n", l->layer_id);
  } else {
    SES_print_qelerr(log, 0, "Error (%d), Inserting Spatial Index Records for layer %d\n", rc,
                     l->layer_id);
  }
  S_delete_all_spix_recs(c, table, l->layer_id);
  return rc;
}

// The rebuild's loop over the features (sparse when shapes is given).
int S_layer_generate_spix(DB_ConnectionRecord *c, const SE_LayerRecord *l, int32_t quiet,
                          const SE_WCHAR *table, InsertArrays *a, DB_SDA_DEF *features,
                          FeatureBatch *b, ShapeFetch *shapes) {
  const bool sparse = shapes != nullptr;
  int64_t g[3];
  int rc = db_layer_grid_sizes_system(l, g);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = S_open_features(c, l, sparse, -1, features, b)) != SE_SUCCESS) return rc;
  if ((rc = S_prepare_insert(c, table, a)) != SE_SUCCESS) return rc;
  int32_t total = 0, last_id = -1, seen = 0;
  bool started = false;
  for (;;) {
    rc = started ? db_sda_fetch(features, kBatch) : db_sda_execute_and_fetch(features, kBatch);
    started = true;
    if (rc != 0 && rc != DB_ORA_NO_DATA &&
        db_sda_oci_error(features).code == DB_ORA_SNAPSHOT_TOO_OLD) {
      // Opened again after the last feature handled.
      if ((rc = S_open_features(c, l, sparse, last_id, features, b)) != SE_SUCCESS) return rc;
      seen = 0;
      started = false;
      continue;
    }
    if (rc != 0 && rc != DB_ORA_NO_DATA)
      return S_db_failure(c, features, "S_layer_generate_spix Error (%d)\n");
    int32_t fresh = features->rows_processed - seen;
    seen = features->rows_processed;
    if (seen > 0 && seen % 500 == 0) S_progress(quiet, seen);
    for (int32_t i = 0; i < fresh; i++) {
      const double env[4] = {b->env[0][i], b->env[1][i], b->env[2][i], b->env[3][i]};
      int64_t e[4];
      rc = S_to_system(l->coordref, env, e);
      if (rc == SE_SUCCESS)
        rc = sparse ? S_insert_sparse_feature(c, l, a, shapes, g, b, i, e)
                    : S_insert_feature(c, a, g, b->fid[i], e);
      if (rc != SE_SUCCESS) return S_rows_failed(c, table, l, sparse, rc);
      last_id = b->fid[i];
    }
    total += fresh;
    if (fresh > 0 && total % kCommitFeatures == 0 && (rc = DB_trans_updt_commit(c)) != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(c), 0, "Error (%d), Performing incremental commit\n", rc);
      S_delete_all_spix_recs(c, table, l->layer_id);
      return rc;
    }
    if (fresh < kBatch || rc == DB_ORA_NO_DATA) break;
  }
  db_sda_free(features);
  rc = S_execute_insert(c, a);
  a->rows = 0;
  if (rc != SE_SUCCESS) return S_rows_failed(c, table, l, sparse, rc);
  if ((rc = DB_trans_updt_commit(c)) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(c), 0, "Error (%d), Performing commit\n", rc);
    S_delete_all_spix_recs(c, table, l->layer_id);
    return rc;
  }
  S_progress(quiet, total);
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_layer_generate_spix(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                      int32_t quiet) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  if (conn->release_major < 1) {
    SE_ReleaseRecord release{};
    if (int rc = DB_instance_get_release(conn, &release)) return rc;
  }
  if (!(layer->eflags & (DB_FEATURE_TABLE_STORAGES | DB_STORAGE_ST_GEOMETRY)))
    return SE_INVALID_LAYER_STORAGE;
  // A sparse layer's rows are the cells its shapes meet, read from the
  // feature table, which an ST_GEOMETRY layer has not: it is refused
  // before its index is touched.
  const bool sparse = (layer->layer_mask & kSparseMask) != 0;
  if (sparse && !(layer->eflags & DB_FEATURE_TABLE_STORAGES)) return SE_NOT_SUPPORTED;
  DB_instance_clear_xerr(conn);
  // An ST_GEOMETRY layer's grid index is the column's ST_SPATIAL_INDEX
  // (no table of grid rows): it is rebuilt from the values.
  if (layer->eflags & DB_STORAGE_ST_GEOMETRY) {
    if (!quiet) printf("Rebuilding the Spatial Index . . .\n");
    return db_stgeom_rebuild_index(conn, layer);
  }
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
  ShapeFetch shapes;
  db_sda_init(conn, &shapes.sda);
  {
    // The feature statement is freed before the shape and insert statements.
    DB_ScopedSda features(conn);
    rc = S_layer_generate_spix(conn, layer, quiet, table, a, features, b,
                               sparse ? &shapes : nullptr);
  }
  db_sda_free(&shapes.sda);
  db_sda_free(&a->sda);
  delete a;
  delete b;
  if (!sparse) db_cache_spatial_reset(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_index_unindexed_features(DB_ConnectionRecord *conn,
                                                 const SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  if (!(layer->eflags & DB_FEATURE_TABLE_STORAGES)) return SE_INVALID_LAYER_STORAGE;
  // A load-only layer keeps no grid rows, nor does one without a grid.
  if ((layer->eflags & (kLoadOnlyLayer | kNoGridLayer)) || layer->gsize1 <= 0) return SE_SUCCESS;
  if (conn->release_major < 1) {
    SE_ReleaseRecord release{};
    if (int rc = DB_instance_get_release(conn, &release)) return rc;
  }
  const bool sparse = (layer->layer_mask & kSparseMask) != 0;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_spix_table_name(conn, nullptr, layer->layer_id, table);
  int64_t g[3];
  int rc = db_layer_grid_sizes_system(layer, g);
  if (rc != SE_SUCCESS) return rc;
  auto a = std::make_unique<InsertArrays>();
  auto b = std::make_unique<FeatureBatch>();
  a->commits = false;
  ShapeFetch shapes;
  db_sda_init(conn, &shapes.sda);
  {
    // The feature statement is freed before the shape and insert statements.
    DB_ScopedSda features(conn);
    rc = S_open_features(conn, layer, sparse, -1, features, b.get(), table);
    if (rc == SE_SUCCESS) rc = S_prepare_insert(conn, table, a.get());
    for (int32_t seen = 0, started = 0; rc == SE_SUCCESS; started = 1) {
      int frc =
          started ? db_sda_fetch(features, kBatch) : db_sda_execute_and_fetch(features, kBatch);
      if (frc != 0 && frc != DB_ORA_NO_DATA) {
        rc = S_db_failure(conn, features, "DB_layer_index_unindexed_features Error (%d)\n");
        break;
      }
      int32_t fresh = features->rows_processed - seen;
      seen = features->rows_processed;
      for (int32_t i = 0; rc == SE_SUCCESS && i < fresh; i++) {
        const double env[4] = {b->env[0][i], b->env[1][i], b->env[2][i], b->env[3][i]};
        int64_t e[4];
        rc = S_to_system(layer->coordref, env, e);
        if (rc == SE_SUCCESS)
          rc = sparse ? S_insert_sparse_feature(conn, layer, a.get(), &shapes, g, b.get(), i, e)
                      : S_insert_feature(conn, a.get(), g, b->fid[i], e);
      }
      if (fresh < kBatch || frc == DB_ORA_NO_DATA) break;
    }
    if (rc == SE_SUCCESS) rc = S_execute_insert(conn, a.get());
  }
  db_sda_free(&shapes.sda);
  db_sda_free(&a->sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

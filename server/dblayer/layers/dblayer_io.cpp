// Storage kinds and layer tables: the storage kind of a layer from its
// flags, and the DDL of the per-layer tables of the feature-table kinds
// (feature table F<n> with its indexes and the business table's grants,
// grid index table S<n>), sized from the expected data or taken from the
// layer's DBTUNE keyword; their exclusive locks, drop and truncation, and
// the views standing in for them; an SDO layer's metadata row at creation;
// shapes nulled by entity kind; the highest feature id.
// Not here: the LAYERS row (dblayers_def), the metadata rows themselves
// (the registry's sdo_metadata), the layer's constraints, triggers and load
// mode.
//
// Invariants:
//   1. A creation that fails leaves neither F<n> nor S<n> behind, and the
//      extended error is that of the first failure.
//   2. Owner, table and column names reach the DDL only as
//      db_quote_identifier gives them; a refused name creates nothing.
#include <algorithm>
#include <cstdint>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "layers_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int kBusy = 54;
constexpr int32_t kPointShapes = 0x2;
constexpr int32_t kLoadOnly = 0x100000;
constexpr int32_t kAnnoText = 0x200000;
constexpr int32_t kReleaseViews = 7;
constexpr int32_t kSystemMadeMetadata = 0x20000; /* registration object flag */
constexpr const SE_WCHAR *kCascadeTrigger = u"SPCOL_DEL_CASCADE";

// DBTUNE parameter ids of the storage clauses.
enum : int32_t {
  kFStorage = 0,
  kFIndexArea = 1,
  kFIndexLen = 2,
  kFIndexFid = 3,
  kSStorage = 5,
  kSIndexAll = 6,
  kSIndexSpFid = 7,
};

}  // namespace

std::u16string db_layer_keyword_clause(const DBTUNE_KEYWORD_INFO *kw, int32_t id) {
  if (!kw || !kw->params) return u"";
  const SE_WCHAR *text = db_get_dbtune_str_param(kw, id);
  return text && text[0] ? u" " + std::u16string(text) : u"";
}

int32_t db_layer_storage_of_flags(int32_t eflags) {
  static const int32_t kOrder[] = {DB_STORAGE_QELBINARY,    DB_STORAGE_ST_GEOMETRY,
                                   DB_STORAGE_QELLOB,       DB_STORAGE_SDO_TOPO_GEOMETRY,
                                   DB_STORAGE_SDO_GEOMETRY, DB_STORAGE_OGCWKB};
  for (int32_t bit : kOrder)
    if (eflags & bit) return bit;
  return SE_INVALID_LAYER_STORAGE;
}

bool db_layer_quoted_name(const SE_WCHAR *owner, const SE_WCHAR *name, std::u16string *out) {
  out->clear();
  if (!name) return false;
  if (owner && owner[0]) return db_quote_table_name(owner, name, out) == SE_SUCCESS;
  return db_sql_identifier(name, out) == SE_SUCCESS;
}

extern "C" int db_layer_get_storage_type(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                                         int32_t *kind) try {
  if (!conn || !kind) return SE_INVALID_POINTER;
  DB_StreamRecord *stream = static_cast<DB_StreamRecord *>(context);
  SE_LayerRecord *layer = nullptr;
  if (stream && stream->layer && stream->layer->layer_id == layer_id) {
    layer = stream->layer;
  } else {
    int rc = DB_layer_get_info(conn, context, layer_id, &layer);
    if (rc != SE_SUCCESS) return rc;
  }
  *kind = db_layer_storage_of_flags(layer->eflags);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Sizing -------------------------------------------------------------------------

namespace {

struct Extent {
  int64_t initial;
  int64_t next;
};

// The feature table's and its indexes' extents for n features of p points;
// the size class (1 to 4) goes on to the grid index table.
struct FeatureSizing {
  int32_t size_class;
  Extent table;
  Extent index;
};

FeatureSizing S_feature_sizing(int64_t n, int64_t p) {
  const int64_t e = 155 * n + 16 * n * p, i = 12 * n;
  FeatureSizing s{};
  double factor = 1.5;
  if (e <= 1048576)
    s.size_class = 1;
  else if (e <= 10485760)
    s.size_class = 2;
  else if (e <= 104857600)
    s.size_class = 3, factor = 1.2;
  else
    s.size_class = 4, factor = 1.15;
  if (s.size_class < 4) {
    s.table.initial = static_cast<int64_t>(static_cast<double>(e) * factor);
    s.table.next = static_cast<int64_t>(static_cast<double>(s.table.initial) * 0.25);
  } else {
    s.table = Extent{104857600, 15728640};
  }
  s.index.initial = static_cast<int64_t>(static_cast<double>(i) * factor);
  s.index.next = static_cast<int64_t>(static_cast<double>(s.index.initial) * 0.25);
  return s;
}

// The grid index table's extents: table, ix1, ix2.
struct SpixSizing {
  Extent table, ix1, ix2;
};

SpixSizing S_spix_sizing(int64_t n, int32_t size_class) {
  const int64_t rows = static_cast<int64_t>(static_cast<double>(n) * 1.6);
  double f[3];
  switch (size_class) {
    case 1:
    case 2:
      f[0] = f[1] = f[2] = 1.5;
      break;
    case 3:
      f[0] = f[1] = 1.2, f[2] = 1.5;
      break;
    case 4:
      f[0] = f[1] = f[2] = 1.15;
      break;
    default:
      f[0] = 1.0, f[1] = f[2] = 0.0;
      break;
  }
  const int64_t base[3] = {100 * rows, 14 * rows, 12 * rows};
  Extent out[3];
  for (int k = 0; k < 3; k++) {
    out[k].initial = static_cast<int64_t>(static_cast<double>(base[k]) * f[k]);
    out[k].next = static_cast<int64_t>(static_cast<double>(out[k].initial) * 0.25);
  }
  return SpixSizing{out[0], out[1], out[2]};
}

std::u16string S_storage_clause(const Extent &x) {
  return db_wformat(" STORAGE (INITIAL %s NEXT %s)", std::to_string(x.initial).c_str(),
                    std::to_string(x.next).c_str());
}

// Runs one DDL statement; the Oracle error number on failure (0 success).
int S_ddl(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
}

// Drops a table that a failed creation made, keeping the first failure
// in the extended error.
int S_drop_keeping_error(DB_ConnectionRecord *conn, const std::u16string &table) {
  DB_ExtendedErrorRecord saved = conn->xerr;
  int rc = DB_table_drop(conn, table.c_str());
  conn->xerr = saved;
  return rc;
}

// The texts of one per-layer table: CREATE TABLE and its indexes.
struct TableTexts {
  std::u16string table;
  std::u16string indexes[3];
  const char *index_labels[3];
  int index_count;
};

// Runs the table and its indexes (unless no_index), then copies the
// business table's grants; on any failure after the table exists it is
// dropped again. 0 or -51.
int S_create_with_indexes(DB_ConnectionRecord *conn, const char *who, const char *label,
                          const std::u16string &name, const TableTexts &t, bool no_index,
                          const std::u16string &business) {
  SE_ERRLOG log = db_conn_log(conn);
  int ora = S_ddl(conn, t.table);
  if (ora != 0) {
    SES_print_qelerr(log, 0, "%s(%s) Error(%d).\nSQL:\n%U\n\n", who, label, ora, t.table.c_str());
    return SE_DB_IO_ERROR;
  }
  for (int k = 0; k < t.index_count && !no_index; k++) {
    ora = S_ddl(conn, t.indexes[k]);
    if (ora == 0) continue;
    SES_print_qelerr(log, 0, "%s(%s) Error(%d).\n", who, t.index_labels[k], ora);
    S_drop_keeping_error(conn, name);
    SES_print_qelerr(log, 0, "SQL:\n%U\n\n", t.indexes[k].c_str());
    return SE_DB_IO_ERROR;
  }
  int rc = db_table_duplicate_grants(conn, business.c_str(), name.c_str(), 1);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(log, 0, "%s, Error (%d), unable to duplicate %U's grants\n", who, rc,
                     business.c_str());
    S_drop_keeping_error(conn, name);
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

int S_create_feat_table(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                        const std::u16string &business, int32_t n, int32_t p,
                        const DBTUNE_KEYWORD_INFO *kw, int32_t *size_class, bool no_index) {
  const char *points = (layer->eflags & DB_STORAGE_QELBINARY) ? "points LONG RAW"
                       : (layer->eflags & (DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB)) ? "points BLOB"
                                                                                   : nullptr;
  if (!points) return SE_INVALID_LAYER_STORAGE;
  std::u16string name;
  if (!db_layer_quoted_name(layer->owner, db_wformat("F%d", layer->layer_id).c_str(), &name))
    return SE_INVALID_PARAM_VALUE;
  TableTexts t{};
  t.table =
      db_wformat("CREATE TABLE %U%s%s%s%s%s%s%s%s%s", name.c_str(), " (fid INTEGER NOT NULL, ",
                 "numofpts INTEGER NOT NULL, entity SMALLINT NOT NULL, ",
                 "eminx FLOAT(64) NOT NULL, eminy FLOAT(64) NOT NULL, ",
                 "emaxx FLOAT(64) NOT NULL, emaxy FLOAT(64) NOT NULL, ",
                 "eminz FLOAT(64) NULL, emaxz FLOAT(64) NULL, ",
                 "min_measure FLOAT(64) NULL, max_measure FLOAT(64) NULL, ",
                 "area FLOAT(64) NOT NULL, len FLOAT(64) NOT NULL, ", points,
                 (layer->eflags & kAnnoText) ? ", anno_text NVARCHAR2(256) NULL)" : ")");
  static const char *const kIndex[] = {"CREATE UNIQUE INDEX F%d_UK1 ON %U (FID) ",
                                       "CREATE INDEX F%d_AREA_IX2 ON %U (AREA) ",
                                       "CREATE INDEX F%d_LEN_IX3 ON %U (LEN) "};
  static const int32_t kClause[] = {kFIndexFid, kFIndexArea, kFIndexLen};
  t.index_count = (layer->eflags & kPointShapes) ? 1 : 3;
  t.index_labels[0] = "UK1", t.index_labels[1] = "IX2", t.index_labels[2] = "IX3";
  FeatureSizing sizing{};
  if (n > 0) sizing = S_feature_sizing(n, p);
  t.table += n > 0 ? S_storage_clause(sizing.table) : db_layer_keyword_clause(kw, kFStorage);
  for (int k = 0; k < 3; k++)
    t.indexes[k] =
        db_wformat(kIndex[k], layer->layer_id, name.c_str()) +
        (n > 0 ? S_storage_clause(sizing.index) : db_layer_keyword_clause(kw, kClause[k]));
  *size_class = sizing.size_class;
  std::string label = "F" + std::to_string(layer->layer_id);
  return S_create_with_indexes(conn, "S_create_feat_table", label.c_str(), name, t, no_index,
                               business);
}

int S_create_spix_table(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                        const std::u16string &business, int32_t n, const DBTUNE_KEYWORD_INFO *kw,
                        bool no_index, int32_t size_class) {
  std::u16string name = db_wformat("S%u", static_cast<unsigned>(layer->layer_id));
  TableTexts t{};
  t.table = db_wformat("CREATE TABLE %U%s%s%s%s", name.c_str(), " (sp_fid INTEGER NOT NULL,",
                       "gx INTEGER NOT NULL, gy INTEGER NOT NULL,",
                       "eminx INTEGER NOT NULL, eminy INTEGER NOT NULL,",
                       "emaxx INTEGER NOT NULL, emaxy INTEGER NOT NULL)");
  t.indexes[0] = db_wformat(
      "CREATE UNIQUE INDEX %U_ix1 on %U (gx,gy,emaxx,emaxy,eminx,eminy,"
      "sp_fid) ",
      name.c_str(), name.c_str());
  t.indexes[1] = db_wformat("CREATE INDEX %U_ix2 on %U (sp_fid) ", name.c_str(), name.c_str());
  t.index_count = 2;
  t.index_labels[0] = "IX1", t.index_labels[1] = "IX2";
  if (n > 0) {
    SpixSizing s = S_spix_sizing(n, size_class);
    t.table += S_storage_clause(s.table);
    t.indexes[0] += S_storage_clause(s.ix1);
    t.indexes[1] += S_storage_clause(s.ix2);
  } else {
    t.table += db_layer_keyword_clause(kw, kSStorage);
    t.indexes[0] += db_layer_keyword_clause(kw, kSIndexAll);
    t.indexes[1] += db_layer_keyword_clause(kw, kSIndexSpFid);
  }
  std::string label = "S" + std::to_string(layer->layer_id) + "_";
  int rc = S_create_with_indexes(conn, "S_create_spix_table", label.c_str(), name, t, no_index,
                                 business);
  if (rc != SE_SUCCESS && conn->xerr.detail[0] == 0)
    db_wcopy(conn->xerr.detail, DB_ERROR_DETAIL_UNITS,
             db_wformat("Error executing: %U\n", t.table.c_str()).c_str());
  return rc;
}

// F<n> then S<n>; S<n> failing drops F<n> again.
int S_create_qelbinary_layer(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                             const std::u16string &business, int32_t n, int32_t p,
                             const DBTUNE_KEYWORD_INFO *kw, bool no_index) {
  int32_t size_class = 0;
  int rc = S_create_feat_table(conn, layer, business, n, p, kw, &size_class, no_index);
  if (rc != SE_SUCCESS) return rc;
  rc = S_create_spix_table(conn, layer, business, n, kw, no_index, size_class);
  if (rc == SE_SUCCESS) return rc;
  std::u16string feature;
  db_layer_quoted_name(layer->owner, db_wformat("F%d", layer->layer_id).c_str(), &feature);
  if (S_drop_keeping_error(conn, feature) != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_create_spix_table failed.  S_drop_feat_table() failed.\n");
  return rc;
}

// An SDO layer gets its metadata row unless it has one; an existing row's
// srid is checked against the layer.
int S_create_spatialtype_layer(DB_ConnectionRecord *conn, int32_t layer_id,
                               const DBTUNE_KEYWORD_INFO *kw) {
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  int32_t release = conn->dbms_release;
  if (release < kReleaseViews && (rc = db_sqltype_create_sdo_geom_metadata(conn)) != SE_SUCCESS)
    return rc;
  DB_SdoGeomMetadataRecord md;
  rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                           layer->spatial_column, release, &md);
  if (rc == SE_NO_SDO_METADATA) {
    rc = db_sqltype_get_sdo_metadata(conn, layer, kw, 0, &md);
    if (rc == SE_SUCCESS) rc = db_sqltype_insert_sdo_geom_metadata(conn, &md, release);
    if (rc == SE_SUCCESS) db_flag_autoreg_geodetic(conn, layer);
    return rc;
  }
  if (rc != SE_SUCCESS || md.srid == 0) return rc;
  int32_t srid = md.srid;
  rc = db_sqltype_validate_spatial_ref_text(conn, layer, md.srid, &srid);
  return rc == SE_SPATIALREF_NOEXIST ? SE_SUCCESS : rc;
}

}  // namespace

int db_layer_registration(DB_ConnectionRecord *conn, const SE_WCHAR *table, SE_Registration *reg) {
  *reg = SE_Registration{};
  if (conn->host_block.host_registration_cb) return db_registration_get_by_name(conn, table, reg);
  return DBS_registration_get_by_name(conn, table, reg);
}

int db_layer_read_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *keyword,
                          SE_Registration *reg, const char *who, DBTUNE_KEYWORD_INFO **kw) {
  *kw = nullptr;
  if (!keyword || !keyword[0]) return SE_SUCCESS;
  int rc = reg ? db_layer_registration(conn, table, reg) : SE_REGISTRATION_NOEXIST;
  if (rc != SE_SUCCESS && rc != SE_REGISTRATION_NOEXIST) return rc;
  rc = db_read_layer_config(conn, rc == SE_SUCCESS ? reg : nullptr, keyword, kw);
  if (rc != SE_SUCCESS) return rc;
  if (!(*kw)->loaded) {
    SES_print_qelerr(db_conn_log(conn), 0, "%s Invalid Layer Configuration keyword '%U'.\n", who,
                     keyword);
    return SE_INVALID_DBTUNE_KEYWORD;
  }
  return SE_SUCCESS;
}

extern "C" int DB_layer_create_tables(DB_ConnectionRecord *conn, int32_t layer_id,
                                      const SE_WCHAR *table, int32_t flags, int32_t feature_count,
                                      int32_t points_per_feature, const SE_WCHAR *keyword) try {
  if (!conn) return SE_INVALID_POINTER;
  if (flags & DB_LAYER_CREATE_NOTHING) return SE_SUCCESS;
  DB_instance_clear_xerr(conn);
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  SE_Registration reg;
  int rc = db_layer_read_keyword(conn, table, keyword, &reg, "DB_layer_create_tables()", &kw);
  if (rc != SE_SUCCESS) return rc;
  SE_LayerRecord *layer = nullptr;
  rc = DB_layer_get_info(conn, nullptr, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  if (layer->eflags & DB_STORAGE_ST_GEOMETRY) return SE_SUCCESS;
  if (layer->eflags & kLayerFeatureKinds) {
    std::u16string business;
    if (!db_layer_quoted_name(layer->owner, layer->table_name, &business))
      return SE_INVALID_PARAM_VALUE;
    SE_LayerRecord copy = *layer;  // the cache may refresh during the DDL
    return S_create_qelbinary_layer(conn, &copy, business, feature_count, points_per_feature, kw,
                                    (copy.eflags & kLoadOnly) != 0);
  }
  if (layer->eflags & kLayerSdoKinds) return S_create_spatialtype_layer(conn, layer_id, kw);
  return SE_INVALID_LAYER_STORAGE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Locks, drop, truncation ----------------------------------------------------

namespace {

// Runs a LOCK TABLE statement: 0 (also for a missing table), -21 busy,
// or -51 with the error recorded.
int S_lock(DB_ConnectionRecord *conn, const std::u16string &sql, bool log_other) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  int ora = sda.ora_status;
  db_sda_free(&sda);
  if (rc == SE_SUCCESS || ora == DB_ORA_NO_TABLE || ora == DB_ORA_NO_DATA) return SE_SUCCESS;
  if (ora == kBusy) return SE_TABLE_BUSY;
  if (log_other) SES_print_qelerr(db_conn_log(conn), 0, "S_lock_layer_tables Error(%d).\n", ora);
  return SE_DB_IO_ERROR;
}

struct LayerTables {
  std::u16string feature, spix, business;
};

bool S_layer_tables(const SE_LayerRecord *layer, LayerTables *t) {
  return db_layer_quoted_name(layer->owner, db_wformat("F%d", layer->layer_id).c_str(),
                              &t->feature) &&
         db_layer_quoted_name(layer->owner, db_wformat("S%d", layer->layer_id).c_str(), &t->spix) &&
         db_layer_quoted_name(layer->owner, layer->table_name, &t->business);
}

// A copy of the cached layer: the cache may refresh its record during the
// work (a refresh reads the LAYERS row into it). The lookup's status.
int S_cached_copy(DB_ConnectionRecord *conn, int32_t layer_id, SE_LayerRecord *layer) {
  SE_LayerRecord *cached = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &cached);
  if (rc == SE_SUCCESS) *layer = *cached;
  return rc;
}

// A copy of the cached layer, its storage kind and, for the feature-table
// kinds, the names of its tables; the lookup's status, -196, or -66 for a
// name that is refused.
int S_layer_copy(DB_ConnectionRecord *conn, int32_t layer_id, SE_LayerRecord *layer, int32_t *kind,
                 LayerTables *t) {
  int rc = S_cached_copy(conn, layer_id, layer);
  if (rc != SE_SUCCESS) return rc;
  *kind = db_layer_storage_of_flags(layer->eflags);
  if (*kind == SE_INVALID_LAYER_STORAGE) return SE_INVALID_LAYER_STORAGE;
  if ((*kind & kLayerFeatureKinds) && !S_layer_tables(layer, t)) return SE_INVALID_PARAM_VALUE;
  return SE_SUCCESS;
}

// Exclusive locks on F<n>, S<n> and the business table until the next
// commit or rollback; a refused business-table lock releases the others.
int S_lock_layer_tables(DB_ConnectionRecord *conn, const LayerTables &t) {
  int rc = S_lock(
      conn,
      db_wformat("LOCK TABLE %U,%U IN EXCLUSIVE MODE NOWAIT", t.feature.c_str(), t.spix.c_str()),
      true);
  if (rc != SE_SUCCESS) return rc;
  rc =
      S_lock(conn, db_wformat("LOCK TABLE %U IN EXCLUSIVE MODE NOWAIT", t.business.c_str()), false);
  if (rc != SE_SUCCESS) db_transaction_commit(conn);
  return rc;
}

}  // namespace

extern "C" int DB_layer_drop_tables(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_LayerRecord layer;
  int32_t kind = 0;
  LayerTables t;
  int rc = S_layer_copy(conn, layer_id, &layer, &kind, &t);
  if (rc != SE_SUCCESS) return rc;
  if (kind & kLayerFeatureKinds) {
    rc = S_lock_layer_tables(conn, t);
    if (rc != SE_SUCCESS) return rc;
    DB_table_drop(conn, t.feature.c_str());
    DB_table_drop(conn, t.spix.c_str());
    rc = db_remove_cached_layer(conn, layer_id);
  } else if (kind == DB_STORAGE_ST_GEOMETRY) {
    rc = db_stgeom_remove_geom_col_metadata(conn, layer.owner, layer.table_name,
                                            layer.spatial_column);
  }
  db_cache_spatial_free_orphans_by_id(conn, layer_id);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_drop_views(DB_ConnectionRecord *conn, int32_t layer_id, void *,
                                   int32_t flags) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_LayerRecord layer;
  int32_t kind = 0;
  LayerTables t;
  int rc = S_layer_copy(conn, layer_id, &layer, &kind, &t);
  if (rc != SE_SUCCESS) return rc;
  if (kind & kLayerFeatureKinds) {
    bool feature_only = (flags & DB_STORAGE_ST_GEOMETRY) != 0;
    rc = DB_view_drop(conn, t.feature.c_str());
    if (!feature_only) {
      int spix = DB_view_drop(conn, t.spix.c_str());
      if (rc == SE_VIEW_NOEXIST || spix != SE_VIEW_NOEXIST) rc = spix;
    }
    if (rc == SE_VIEW_NOEXIST) rc = SE_SUCCESS;
    if (rc != SE_SUCCESS) return rc;
  }
  db_cache_spatial_free_orphans_by_id(conn, layer_id);
  return db_remove_cached_layer(conn, layer_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// One view of a view layer: "create view <n's table> as select * from
// <base's table>" with the business table's grants copied onto it. 0, -51
// (the view not made) or the grant copy's status (the view dropped).
int S_create_layer_view(DB_ConnectionRecord *conn, const SE_WCHAR *view, const SE_WCHAR *base,
                        const SE_WCHAR *business) {
  int ora = S_ddl(conn, db_wformat("create view %U as select * from %U", view, base));
  if (ora != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "S_create_layer_view(%U) Error(%d).\n", view, ora);
    return SE_DB_IO_ERROR;
  }
  int rc = db_table_duplicate_grants(conn, business, view, 1);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "S_create_layer_views, Error (%d), unable to duplicate %U's grants\n", rc,
                   business);
  DB_view_drop(conn, view);
  return rc;
}

// The feature-table and grid-table views of view layer n over base layer b.
int S_create_layer_views(DB_ConnectionRecord *conn, int32_t layer_id, const SE_WCHAR *business,
                         int32_t base_layer_id) {
  SE_WCHAR f[DB_QUALIFIED_NAME_UNITS] = {0}, fb[DB_QUALIFIED_NAME_UNITS] = {0};
  SE_WCHAR s[DB_QUALIFIED_NAME_UNITS] = {0}, sb[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_feature_table_name(conn, nullptr, layer_id, f);
  db_make_feature_table_name(conn, nullptr, base_layer_id, fb);
  db_make_spix_table_name(conn, nullptr, layer_id, s);
  db_make_spix_table_name(conn, nullptr, base_layer_id, sb);
  if (!f[0] || !fb[0] || !s[0] || !sb[0]) return SE_INVALID_LAYER_STORAGE;
  int rc = S_create_layer_view(conn, f, fb, business);
  if (rc != SE_SUCCESS) return rc;
  rc = S_create_layer_view(conn, s, sb, business);
  if (rc != SE_SUCCESS) DB_view_drop(conn, f);
  return rc;
}

}  // namespace

extern "C" int DB_layer_create_views(DB_ConnectionRecord *conn, int32_t layer_id,
                                     const SE_WCHAR *business, int32_t flags,
                                     int32_t base_layer_id) try {
  if (!conn || !business) return SE_INVALID_POINTER;
  bool st = (flags & DB_STORAGE_ST_GEOMETRY) != 0;
  if (st) {
    // The view layer's shapes are its table's own: its extent is theirs.
    // The extent is worked out on a copy and the LAYERS update gives it to
    // the record the cache then holds.
    SE_LayerRecord layer;
    int rc = S_cached_copy(conn, layer_id, &layer);
    return rc != SE_SUCCESS ? rc : db_stgeom_update_layer_extents(conn, &layer);
  }
  if (flags & DB_STORAGE_SDO_GEOMETRY) return SE_SUCCESS;
  DB_instance_clear_xerr(conn);
  return S_create_layer_views(conn, layer_id, business, base_layer_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_truncate(DB_ConnectionRecord *conn, int32_t layer_id,
                                 const SE_Registration *reg) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_LayerRecord layer;
  int32_t kind = 0;
  LayerTables t;
  int rc = S_layer_copy(conn, layer_id, &layer, &kind, &t);
  if (rc != SE_SUCCESS) return rc;
  if (!(kind & kLayerFeatureKinds)) return SE_SUCCESS;
  std::u16string column;
  if (!db_layer_quoted_name(nullptr, layer.spatial_column, &column)) return SE_INVALID_PARAM_VALUE;
  rc = S_lock_layer_tables(conn, t);
  if (rc != SE_SUCCESS) return rc;
  // The business rows let go of their shapes before the shapes go, so a
  // refused step leaves no row naming a feature no longer there (features
  // no row names are orphans, which the orphan delete removes). The
  // trigger would delete the features row by row meanwhile: it is off
  // until the truncation is done.
  bool versioned = reg && (reg->object_flags & DB_REG_MULTIVERSION);
  bool trigger = !versioned && !(layer.eflags & kLoadOnly);
  if (!versioned && (rc = db_disable_user_trigger(conn, kCascadeTrigger, layer_id)) != SE_SUCCESS)
    return rc;
  rc = db_execute_ddlsql(
      conn, db_wformat("UPDATE %U SET %U = NULL", t.business.c_str(), column.c_str()).c_str(), 1,
      DB_EXEC_PLAIN);
  for (const std::u16string *table : {&t.spix, &t.feature}) {
    if (rc != SE_SUCCESS) break;
    int ora = S_ddl(conn, db_wformat("truncate table %U reuse storage\n", table->c_str()));
    if (ora != 0 && ora != DB_ORA_NO_DATA) rc = SE_DB_IO_ERROR;
  }
  if (rc != SE_SUCCESS) {
    DB_ExtendedErrorRecord kept = conn->xerr;
    db_transaction_rollback(conn);
    if (trigger) db_enable_user_trigger(conn, kCascadeTrigger, layer_id);
    conn->xerr = kept;
    return rc;
  }
  if (trigger && (rc = db_enable_user_trigger(conn, kCascadeTrigger, layer_id)) != SE_SUCCESS)
    return rc;
  return db_transaction_commit(conn) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_delete_sqltype_metadata(DB_ConnectionRecord *conn,
                                                const SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  // The name as the registration lookup parses it back: quoted parts kept.
  std::u16string name;
  if (!db_layer_quoted_name(layer->owner, layer->table_name, &name)) return SE_INVALID_PARAM_VALUE;
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, name.c_str(), &reg);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 1,
                     "reginfo not found for %U in DB_layer_delete_sqltype_metadata rc=%d \n",
                     name.c_str(), rc);
    return rc;
  }
  if (!(reg.object_flags & kSystemMadeMetadata)) return SE_SUCCESS;
  return db_sqltype_delete_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                             layer->spatial_column, conn->dbms_release);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_get_max_fid(DB_ConnectionRecord *conn, int32_t layer_id, int32_t *max) try {
  if (!conn || !max) return SE_INVALID_POINTER;
  *max = 0;
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  int32_t kind = db_layer_storage_of_flags(layer->eflags);
  if (kind == SE_INVALID_LAYER_STORAGE || !(kind & kLayerFeatureKinds))
    return SE_INVALID_LAYER_STORAGE;
  std::u16string feature;
  if (!db_layer_quoted_name(layer->owner, db_wformat("F%d", layer_id).c_str(), &feature))
    return SE_INVALID_PARAM_VALUE;
  rc = db_execute_select_int(
      conn, db_wformat("SELECT MAX(%U) FROM %U", u"FID", feature.c_str()).c_str(), max);
  if (rc == SE_DB_IO_ERROR)
    SES_print_qelerr(db_conn_log(conn), 0, "DB_get_layer_max_fid(%d) OCI Exec/Fet Error(%d)\n",
                     layer_id, conn->xerr.dbms_error);
  return rc == SE_SUCCESS ? rc : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Nulling shapes by entity type -------------------------------------------------

namespace {

// "entity > 256" for multipart shapes, then "entity = c OR entity = c+256"
// for each entity code the mask names, the last named first.
std::u16string S_entity_condition(int32_t mask) {
  static const struct {
    int32_t bit, code;
  } kCodes[] = {{0x1, 0}, {0x2, 1}, {0x4, 2}, {0x8, 4}, {0x10, 8}};
  std::u16string codes;
  for (int k = 4; k >= 0; k--) {
    if (!(mask & kCodes[k].bit)) continue;
    if (!codes.empty()) codes += u" OR ";
    codes += db_wformat("entity = %d OR entity = %d", kCodes[k].code, kCodes[k].code + 256);
  }
  std::u16string cond;
  if (mask & 0x40000) cond = db_wformat("entity > %d", 256) + (codes.empty() ? u"" : u" OR ");
  return cond + codes;
}

}  // namespace

extern "C" int DB_layer_delete_feat_by_entity(DB_ConnectionRecord *conn, int32_t layer_id,
                                              int32_t mask) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  if (mask == 0) return SE_SUCCESS;
  SE_LayerRecord layer;
  int32_t kind = 0;
  LayerTables t;
  int rc = S_layer_copy(conn, layer_id, &layer, &kind, &t);
  if (rc != SE_SUCCESS) return rc;
  if (kind == DB_STORAGE_SDO_GEOMETRY) return S_sqltype_delete_feat_by_entity(conn, &layer, mask);
  if (!(kind & kLayerFeatureKinds)) return SE_INVALID_LAYER_STORAGE;
  std::u16string cond = S_entity_condition(mask);
  std::u16string column;
  if (cond.empty()) return SE_SUCCESS;
  if (!db_layer_quoted_name(nullptr, layer.spatial_column, &column)) return SE_INVALID_PARAM_VALUE;
  std::u16string sql = db_wformat(
      "UPDATE %U SET %U = NULL   WHERE %U IN (select fid from %U WHERE %U)", t.business.c_str(),
      column.c_str(), column.c_str(), t.feature.c_str(), cond.c_str());
  rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) return SE_DB_IO_ERROR;
  int commit = db_transaction_commit(conn);
  if (commit != 0) {
    conn->xerr.status = commit;
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

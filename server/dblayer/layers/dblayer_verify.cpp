// Verification of a table for a new layer: before the host writes the
// LAYERS row, the proposed layer is checked against its table (owned by
// the connecting user, a geometry storage that exists and matches the
// column, an acceptable and usable column, the native metadata of the
// spatial types) and completed (storage bit, SDO_TOPO_GEOMETRY kind, view
// flag, the ST_GEOMETRY column's own metadata).
// The layer verification after it: an ST layer's grid sizes and spatial
// reference read from the index its column has, grid sizes checked against
// the storage (a layer that can have no grid index is marked so), an SDO
// layer's extent or coordinate reference taken from its metadata.
// Not here: the LAYERS row (dblayers_def), the tables a layer gets
// (dblayer_io), the column's creation on the business table.
//
// Invariants:
//   1. Only the layer record (and a given registration record) change;
//      nothing is written to the database except dropping a stale
//      annotation column of a table that becomes a non-SDO layer.
//   2. Owner, table and column reach SQL only as db_quote_identifier gives
//      them; a name that cannot be quoted is refused with -66.
#include <cstdint>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "layers_internal.h"
#include "qel_layer_grid.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kStorageBits = 0x1f000000;
constexpr int32_t kDbtuneGeometryStorage = 25;
constexpr int32_t kSdoBoundsFixed = 0x40;
constexpr int32_t kHostInt32 = 2;
constexpr int kOracleObject = 108;

// The accepted GEOMETRY_STORAGE values, exactly as written.
const struct {
  const char16_t *name;
  int32_t bit;
} kStorageNames[] = {{u"ST_GEOMETRY", DB_STORAGE_ST_GEOMETRY},
                     {u"SDO_GEOMETRY", DB_STORAGE_SDO_GEOMETRY},
                     {u"QELBINARY", DB_STORAGE_QELBINARY},
                     {u"OGCWKB", DB_STORAGE_OGCWKB},
                     {u"QELLOB", DB_STORAGE_QELLOB}};

// A layer without a keyword takes the DEFAULTS keyword's settings.
int S_keyword_or_defaults(DB_ConnectionRecord *conn, DBTUNE_KEYWORD_INFO **kw) {
  return *kw ? SE_SUCCESS : db_read_layer_config(conn, nullptr, u"", kw);
}

// The storage bit the keyword names; -87 with the extended error for a
// value that is no storage name.
int S_storage_from_keyword(DB_ConnectionRecord *conn, DBTUNE_KEYWORD_INFO *kw, int32_t *bit) {
  const SE_WCHAR *value = db_get_dbtune_str_param(kw, kDbtuneGeometryStorage);
  for (const auto &s : kStorageNames)
    if (SES_wstrcmp(value, s.name) == 0) {
      *bit = s.bit;
      return SE_SUCCESS;
    }
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_layer_verify_table() Invalid Geometry Storage type '%U'.\n", value);
  conn->xerr.status = SE_INVALID_DBTUNE_KEYWORD;
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS,
           db_wformat("Invalid Geometry Storage type: %U", value).c_str());
  return SE_INVALID_DBTUNE_KEYWORD;
}

// The spatial column as the table describes it: *found 0 when the table
// has no such column. 0, or the statement's status with its Oracle error
// recorded (-51).
int S_describe_column(DB_ConnectionRecord *conn, const std::u16string &sql, DB_COLUMN_PARAMS *col,
                      bool *found) {
  *found = false;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) rc = db_sda_describe_params(&sda, col, 1);
  int ora = sda.ora_status;
  if (rc != SE_SUCCESS && ora != DB_ORA_INVALID_IDENTIFIER && rc != DB_ORA_INVALID_IDENTIFIER)
    dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc == SE_SUCCESS) *found = true;
  return rc == SE_SUCCESS || ora == DB_ORA_INVALID_IDENTIFIER || rc == DB_ORA_INVALID_IDENTIFIER
             ? SE_SUCCESS
             : SE_DB_IO_ERROR;
}

// The column's object type must be the storage's own type (for SDO_GEOMETRY
// storage a topology geometry too, which turns the layer's kind in
// S_check_column); -114 with the extended error otherwise.
int S_check_spatial_type(DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS &col, int32_t storage) {
  const SE_WCHAR *wanted = storage == DB_STORAGE_ST_GEOMETRY ? u"ST_GEOMETRY" : SDO_GEOMETRY_W;
  if (col.data_type == kOracleObject && (SES_wstrcmp(col.type_name, wanted) == 0 ||
                                         (storage == DB_STORAGE_SDO_GEOMETRY &&
                                          SES_wstrcmp(col.type_name, u"SDO_TOPO_GEOMETRY") == 0)))
    return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 1,
                   "DB_layer_verify_table() - Actual geometry column and geometry storage type do "
                   "not match");
  conn->xerr.status = SE_INVALID_STORAGE_TYPE;
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS,
           u"Actual geometry column and geometry storage type do not match");
  return SE_INVALID_STORAGE_TYPE;
}

// A column named like its table, beginning with "#" or holding "-".
bool S_bad_column_name(const SE_WCHAR *column, const SE_WCHAR *table) {
  SE_WCHAR upper[33] = {};
  db_wcopy(upper, 33, column);
  SES_wtoupper(upper, 0);
  if (SES_wstrcmp(upper, table) == 0 || upper[0] == u'#') return true;
  for (const SE_WCHAR *c = upper; *c; c++)
    if (*c == u'-') return true;
  return false;
}

// The column as the layer needs it: an SDO_TOPO_GEOMETRY column turns the
// layer's kind, an ST_GEOMETRY one must allow NULL, a feature-table kind's
// must be a 32-bit integer allowing NULL (-114, -26). A column still to be
// added passes, except in a view (-38).
int S_check_column(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t storage,
                   const std::u16string &column, const std::u16string &table) {
  std::u16string sql = db_wformat("SELECT t.%U FROM %U t", column.c_str(), table.c_str());
  DB_COLUMN_PARAMS col;
  bool found = false;
  int rc = S_describe_column(conn, sql, &col, &found);
  if (rc != SE_SUCCESS) return rc;
  if (!found) return (layer->eflags & DB_LAYER_IS_VIEW) ? SE_ATTR_NOEXIST : SE_SUCCESS;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *sizes = nullptr, *types = nullptr;
  rc = db_describe_sql_stmt(conn, sql.c_str(), 1, &count, &defs, &sizes, &types);
  if (rc != SE_SUCCESS) return rc;
  bool nullable = count > 0 && defs[0].nullable;
  bool int32_column = count > 0 && defs[0].qel_type == kHostInt32;
  free(defs);
  free(sizes);
  free(types);
  if (storage == DB_STORAGE_SDO_GEOMETRY) {
    if (SES_wstrcmp(col.type_name, u"SDO_TOPO_GEOMETRY") == 0)
      layer->eflags = (layer->eflags & ~DB_STORAGE_SDO_GEOMETRY) | DB_STORAGE_SDO_TOPO_GEOMETRY;
    return SE_SUCCESS;
  }
  if (storage != DB_STORAGE_ST_GEOMETRY && !int32_column) return SE_INVALID_STORAGE_TYPE;
  return nullable ? SE_SUCCESS : SE_COLUMN_NOT_NULLABLE;
}

// SDO_GEOMETRY storage: no other object column, the keyword's SDO bounds,
// and the column's metadata dimensions against the layer's z and m.
int S_check_sdo(DB_ConnectionRecord *conn, SE_LayerRecord *layer, DBTUNE_KEYWORD_INFO *kw,
                bool sdo_column) {
  int rc = db_check_for_ADT_columns(conn, layer);
  if (rc == SE_SUCCESS) rc = S_keyword_or_defaults(conn, &kw);
  if (rc != SE_SUCCESS) return rc;
  DB_SDO_LAYER_CONFIG sdo;
  if ((rc = db_get_sdo_layer_config(kw, &sdo)) != SE_SUCCESS) return rc;
  if (sdo.dims[0].lower != -1.0 && sdo.dims[0].upper != -1.0 && sdo.dims[1].lower != -1.0 &&
      sdo.dims[1].upper != -1.0)
    layer->eflags |= kSdoBoundsFixed;
  return sdo_column ? S_compare_diminfo_etype(conn, layer) : SE_SUCCESS;
}

// A table that becomes a non-SDO layer loses a registered CAD column left
// from an SDO layer before.
int S_drop_stale_cad_column(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const std::u16string &quoted_table) {
  // the table as SQL writes it: "OWNER.Gsq" would name GSQ
  std::u16string name;
  if (db_quote_table_name(owner, table, &name) != SE_SUCCESS) return SE_SUCCESS;
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  if (db_get_reg_cols_list(conn, name.c_str(), &cols, &count) != SE_SUCCESS) return SE_SUCCESS;
  bool stale = false;
  for (int16_t i = 0; i < count && !stale; i++)
    stale = SES_wstrcmp(cols[i].column_name, u"SE_ANNO_CAD_DATA") == 0;
  db_free_reg_cols_list(conn, cols, count);
  if (!stale) return SE_SUCCESS;
  return db_execute_ddlsql(
      conn,
      db_wformat("alter table %U drop column %U", quoted_table.c_str(), u"SE_ANNO_CAD_DATA")
          .c_str(),
      1, DB_EXEC_PLAIN);
}

}  // namespace

extern "C" int DB_layer_verify_table(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                     SE_Registration *reg) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  SE_WCHAR database[32], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, layer->table_name, conn->user_name, database, owner, table);
  if (!table[0]) return SE_INVALID_PARAM_VALUE;
  if (SES_wstrcmp(owner, conn->user_name) != 0) return SE_NOT_TABLE_OWNER;
  // The record keeps the table as the catalogue stores it: a quoted name
  // keeps its case without its quotes ("Gsq" is not the table GSQ); the
  // registration is asked for by that name as SQL writes it.
  std::u16string stored_owner, stored;
  db_table_stored_parts(conn, layer->table_name, &stored_owner, &stored);
  db_wcopy(table, DB_TABLE_NAME_UNITS, stored.c_str());
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_layer_read_keyword(conn, db_sql_identifier(table).c_str(), layer->layer_config, reg,
                                 "DB_layer_verify_table()", &kw);
  if (rc != SE_SUCCESS) return rc;
  if (!(layer->eflags & kStorageBits)) {
    int32_t bit = 0;
    if ((rc = S_keyword_or_defaults(conn, &kw)) != SE_SUCCESS ||
        (rc = S_storage_from_keyword(conn, kw, &bit)) != SE_SUCCESS)
      return rc;
    layer->eflags |= bit;
  }
  int32_t storage = db_layer_storage_of_flags(layer->eflags);
  std::u16string quoted_table, column;
  if (!db_layer_quoted_name(owner, table, &quoted_table) ||
      !db_layer_quoted_name(nullptr, layer->spatial_column, &column))
    return SE_INVALID_PARAM_VALUE;
  bool spatial_type = storage == DB_STORAGE_ST_GEOMETRY || storage == DB_STORAGE_SDO_GEOMETRY;
  bool typed_column = false;
  if (spatial_type) {
    DB_COLUMN_PARAMS col;
    rc = S_describe_column(conn,
                           db_wformat("SELECT %U FROM %U ", column.c_str(), quoted_table.c_str()),
                           &col, &typed_column);
    if (rc != SE_SUCCESS) return rc;
    if (typed_column && (rc = S_check_spatial_type(conn, col, storage)) != SE_SUCCESS) return rc;
  }
  if (S_bad_column_name(layer->spatial_column, table)) return SE_INVALID_SPATIAL_COLUMN;
  // A view (of the parsed name: the record's may still carry the owner).
  if (storage == DB_STORAGE_SDO_GEOMETRY && db_is_object_view(conn, owner, table))
    layer->eflags |= DB_LAYER_IS_VIEW;
  db_wcopy(layer->table_name, DB_TABLE_NAME_UNITS, table);
  if ((rc = S_check_column(conn, layer, storage, column, quoted_table)) != SE_SUCCESS) return rc;
  if (layer->eflags & DB_STORAGE_SDO_GEOMETRY)
    rc = S_check_sdo(conn, layer, kw, typed_column);
  else if (layer->base_layer_id == 0)
    rc = S_drop_stale_cad_column(conn, owner, table, quoted_table);
  if (rc != SE_SUCCESS) return rc;
  if (storage == DB_STORAGE_ST_GEOMETRY) {
    if (typed_column && (rc = S_verify_stgeom_etype(conn, layer)) != SE_SUCCESS) return rc;
    return db_stgeom_get_external_layer_info(conn, layer);
  }
  rc = DB_sp_check_table_registry_conflicts(conn, owner, table);
  return rc == SE_REGISTRY_CONFLICT_OTHER ? SE_REGISTRY_CONFLICT : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Spatial-index parameters and layer verification ---------------------------------

namespace {

constexpr int32_t kAnyStorage = 0x1f800000;
constexpr int32_t kGridStorages = 0x17000000; /* QELBINARY, OGCWKB, ST_GEOMETRY, QELLOB */
constexpr int32_t kNoUsableGrid = 0x40000000;
constexpr int32_t kLoadOnly = 0x100000;
constexpr int32_t kKeepSpatialData = 0x20;
constexpr int32_t kMaskMetadataKept = 0x40;

// A grid of up to three levels: each level coarser than the one below, a
// level 0 ends the list, and the finest cell at least one system unit of
// the layer's coordinate reference. 0 or -318.
int S_verify_grid_sizes(const SE_LayerRecord *layer) {
  double g1 = layer->gsize1, g2 = layer->gsize2, g3 = layer->gsize3;
  if (!(g1 > 0.0) || g2 < 0.0 || g3 < 0.0) return SE_INVALID_INDEX_PARAMS;
  if (g2 > 0.0 && g2 <= g1) return SE_INVALID_INDEX_PARAMS;
  if (g3 > 0.0 && (g2 == 0.0 || g3 <= g2)) return SE_INVALID_INDEX_PARAMS;
  double units = layer->coordref && layer->coordref->xyunits > 0.0 ? layer->coordref->xyunits : 1.0;
  return g1 * units >= 1.0 ? SE_SUCCESS : SE_INVALID_INDEX_PARAMS;
}

// An ST_GEOMETRY layer whose column has its ST spatial index already takes
// that index's grid sizes and spatial reference (offsets, units, text),
// the grid sizes also into the caller's doubles; a column without one, or
// a database without the type, leaves the record as it is.
int S_read_st_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer, double *p1, double *p2,
                    double *p3) {
  if (!(layer->eflags & DB_STORAGE_ST_GEOMETRY) || !layer->coordref ||
      conn->st_geometry_release <= 0)
    return SE_SUCCESS;
  int32_t srid = 0;
  int rc = db_stgeom_update_layer_info_by_index(conn, layer, &srid);
  if (rc == SE_INDEX_NOEXIST) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  double *grids[] = {p1, p2, p3};
  const double sizes[] = {layer->gsize1, layer->gsize2, layer->gsize3};
  for (int i = 0; i < 3; i++)
    if (grids[i]) *grids[i] = sizes[i];
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_layer_verify_spatial_index_parameters(SE_LayerRecord *layer) try {
  if (!layer) return SE_INVALID_POINTER;
  int32_t kind = 0;
  double p1 = 0.0, p2 = 0.0, p3 = 0.0;
  int rc = SES_layerinfo_get_spatial_index(layer->gsize1, layer->gsize2, layer->gsize3, &kind, &p1,
                                           &p2, &p3);
  if (rc != SE_SUCCESS) return rc;
  if (layer->eflags & kGridStorages) {
    if (kind == -1 || kind == -7 || kind == 0) return SE_SUCCESS;
    if (kind == -2) return SE_SPATIAL_INDEX_PARAMS;
    return kind == 1 ? S_verify_grid_sizes(layer) : SE_INVALID_INDEX_PARAMS;
  }
  if (layer->eflags & kLayerSdoKinds) {
    if (kind == 1) {
      layer->gsize1 = -2.0, layer->gsize2 = 0.0, layer->gsize3 = 0.0;
      return SE_SUCCESS;
    }
    if (kind != -2 && kind != -1 && kind != 0) return SE_INVALID_INDEX_PARAMS;
    return SES_verify_spatial_index_parameters(kind, p1, p2, p3, layer->coordref);
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_verify(DB_ConnectionRecord *conn, SE_LayerRecord *layer, double *p1,
                               double *p2, double *p3) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  if (!(layer->eflags & kAnyStorage)) layer->eflags |= DB_STORAGE_ST_GEOMETRY;
  int rc = S_read_st_index(conn, layer, p1, p2, p3);
  if (rc != SE_SUCCESS) return rc;
  rc = DB_layer_verify_spatial_index_parameters(layer);
  if (rc == SE_SPATIAL_INDEX_PARAMS) {
    layer->eflags |= kNoUsableGrid;
    layer->gsize1 = -1.0, layer->gsize2 = 0.0, layer->gsize3 = 0.0;
  } else if (rc != SE_SUCCESS) {
    return rc;
  } else if ((layer->eflags & kLoadOnly) || layer->gsize1 == -1.0) {
    layer->eflags |= kNoUsableGrid;
  }
  if (!(layer->eflags & kLayerSdoKinds)) return SE_SUCCESS;
  // The record names its table and column as stored (DB_layer_verify_table
  // left them so): upper-cased, "Gsq" would read the metadata of GSQ and
  // the layer would be made on that table.
  DB_SdoGeomMetadataRecord md;
  rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                           layer->spatial_column, 0, &md);
  if (rc == SE_NO_SDO_METADATA) return SE_SUCCESS;
  if (rc != SE_SUCCESS || (layer->eflags & kKeepSpatialData)) return rc;
  if (layer->layer_mask & kMaskMetadataKept) {
    layer->layer_mask &= ~kMaskMetadataKept;
    return SE_SUCCESS;
  }
  const KvrCoordRefRecord *c = layer->coordref;
  if (c && c->xyunits <= 1.0 && c->zunits <= 1.0 && c->munits <= 1.0)
    return db_sqltype_set_layer_coordref(conn, &md, layer);
  layer->minx = md.dims[0].lower_bound, layer->maxx = md.dims[0].upper_bound;
  layer->miny = md.dims[1].lower_bound, layer->maxy = md.dims[1].upper_bound;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_find_srid(DB_ConnectionRecord *conn, KvrCoordRefRecord *cref, int32_t *srid) try {
  if (!conn || !cref || !srid) return SE_INVALID_POINTER;
  // The spatial-reference writer looks for an equal row first and adds
  // one (the highest srid plus 1) under the table's exclusive lock.
  SE_SpatialRefRecord r{};
  r.coordref = cref;
  int rc = DB_spatial_ref_create(conn, &r);
  if (rc != SE_SUCCESS && rc != SE_SPATIALREF_EXISTS) return rc;
  *srid = r.srid;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

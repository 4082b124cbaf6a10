// The host's questions about a native spatial column of a table that need
// not be registered: its shape type, srid, coordinate kind, dimensions,
// index dimensions and extents; its coordinate reference; its extent; and
// the shape type of the one spatial column of a free select. Each finds the
// column's native kind and hands the work to the ST_GEOMETRY or
// SDO_GEOMETRY side (native_columns.cpp and the geometry subsystem).
//
// Invariants:
//   1. Every returned extent starts empty (minima 9.999e35, maxima
//      -9.999e35), so a caller tells one not found by minimum > maximum.
//   2. The temporary stream of a select's describe never outlives the call.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kST = 3, kSDO = 4;
constexpr int32_t kZ = 0x10000, kM = 0x80000;
constexpr double kEmpty = 9.999e35;

void S_empty(double *extent, double *zm) {
  extent[0] = extent[1] = kEmpty;
  extent[2] = extent[3] = -kEmpty;
  zm[0] = zm[1] = kEmpty;
  zm[2] = zm[3] = -kEmpty;
}

// Owner and table of a possibly qualified name, the owner given as default.
struct TableName {
  SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, owner[DB_OWNER_NAME_UNITS] = {},
           table[DB_TABLE_NAME_UNITS] = {};
  TableName(DB_ConnectionRecord *conn, const SE_WCHAR *name, const SE_WCHAR *default_owner) {
    db_parse_table_name(conn, name, default_owner, db, owner, table);
  }
};

// The SDO side of the shape type: coordinate kind, index dimensions and the
// metadata's bounds.
int S_sdo_shape_type(DB_ConnectionRecord *conn, const TableName &n, const SE_WCHAR *column,
                     int32_t *shape, int32_t *srid, int32_t *coord_kind, int32_t *flags,
                     int32_t *index_dims, double *extent, double *zm) {
  db_table_get_sdo_gtype_and_srid(conn, n.owner, n.table, column, shape, srid, flags);
  *coord_kind = (*srid == DB_SRID_NONE || *srid == DB_SRID_NO_METADATA) ? 0
                : db_is_srid_geodetic(conn, *srid) == 1                 ? 2
                                                                        : 4;
  if (db_sqltype_get_sidx_dims(conn, n.owner, n.table, column, index_dims) == SE_INDEX_NOEXIST)
    *index_dims = -1;
  DB_SdoGeomMetadataRecord md{};
  int rc =
      db_sqltype_select_sdo_geom_metadata(conn, n.owner, n.table, column, conn->dbms_release, &md);
  if (rc == SE_NO_SDO_METADATA) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  extent[0] = md.dims[0].lower_bound, extent[1] = md.dims[1].lower_bound;
  extent[2] = md.dims[0].upper_bound, extent[3] = md.dims[1].upper_bound;
  if (*flags & kZ) {
    zm[0] = md.dims[2].lower_bound, zm[2] = md.dims[2].upper_bound;
    if (*flags & kM) zm[1] = md.dims[3].lower_bound, zm[3] = md.dims[3].upper_bound;
  } else if (*flags & kM) {
    zm[1] = md.dims[2].lower_bound, zm[3] = md.dims[2].upper_bound;
  }
  return SE_SUCCESS;
}

// Describes the select on a temporary stream: the definitions (the
// caller's), and the one spatial column's position and kind. 0, -47, -133
// or the describe's failure.
int S_describe(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int16_t *count,
               SE_COLUMN_DEFW **defs, int32_t *position, int32_t *kind) {
  DB_StreamRecord *s = nullptr;
  int rc = DB_stream_init(&s, conn, nullptr, nullptr);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int32_t *sizes = nullptr, *types = nullptr;
  rc = db_stream_prepare_stmt(s, &sda, sql);
  if (rc == SE_SUCCESS) {
    rc = db_describe_select(conn, s, &sda, count, defs, &sizes, &types);
    if (rc != SE_SUCCESS) db_copy_dberrno_to_connection(s, conn);
  }
  int spatial = 0;
  for (int16_t i = 0; rc == SE_SUCCESS && s->column_udt_kinds && i < *count; i++) {
    int32_t k = s->column_udt_kinds[i];
    if (k != kST && k != kSDO) continue;
    spatial++;
    *position = i;
    *kind = k;
  }
  free(sizes);
  free(types);
  db_sda_free(&sda);
  DB_stream_free(s);
  free(s);
  if (rc != SE_SUCCESS) return rc;
  if (spatial == 0) return SE_NO_SHAPES;
  return spatial > 1 ? SE_MULTIPLE_NEW_LAYERS : SE_SUCCESS;
}

}  // namespace

extern "C" {

int DB_table_get_shape_type(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const SE_WCHAR *column, int32_t *shape, int32_t *srid,
                            int32_t *coord_kind, int32_t *flags, int32_t *index_dims,
                            double *extent, double *zm) try {
  if (!conn || !table || !column || !shape || !srid || !coord_kind || !flags || !index_dims ||
      !extent || !zm)
    return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *srid = DB_SRID_NONE;
  *shape = 0;
  *index_dims = 2;
  S_empty(extent, zm);
  TableName n(conn, table, owner);
  int32_t kind = 0;
  int rc = db_table_get_native_spatial_data_type(conn, n.owner, n.table, column, &kind);
  if (rc != SE_SUCCESS) return rc;
  if (kind == kST)
    return db_table_get_st_entity_and_srid(conn, n.owner, n.table, column, shape, srid, flags);
  return S_sdo_shape_type(conn, n, column, shape, srid, coord_kind, flags, index_dims, extent, zm);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_query_get_shape_type(DB_ConnectionRecord *conn, void *, const SE_WCHAR *sql, int16_t *count,
                            SE_COLUMN_DEFW **defs, int32_t *shape, int32_t *kind, int32_t *srid,
                            int32_t *flags, KvrCoordRefRecord *cref, int32_t *coord_kind,
                            int32_t *index_dims) try {
  if (!conn || !sql || !count || !defs || !shape || !kind || !srid || !flags || !cref)
    return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *count = 0;
  *defs = nullptr;
  // The caller's query is described and then read as a subquery.
  if (int rc = db_check_query(sql); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  int32_t position = -1, k = 0;
  int rc = S_describe(conn, sql, count, defs, &position, &k);
  if (rc == SE_NO_SHAPES || rc == SE_MULTIPLE_NEW_LAYERS) {
    db_set_unknown_coordref(cref);
    cref->srid = DB_SRID_NO_METADATA;
    return rc;
  }
  if (rc != SE_SUCCESS) return rc;
  *kind = k;
  const SE_WCHAR *column = (*defs)[position].name;
  if (k == kST) {
    int32_t st_flags = 0;
    rc = db_stgeom_get_query_properties(conn, sql, column, shape, srid, &st_flags, cref);
    if (rc == SE_SUCCESS) *flags = st_flags;
  } else {
    int32_t ck = 0, dims = 2;
    rc = db_sdo_get_query_properties(conn, sql, column, shape, srid, &ck, flags, &dims, cref);
    if (coord_kind) *coord_kind = ck;
    if (index_dims) *index_dims = dims;
  }
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_table_get_coordref(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                          const SE_WCHAR *column, void *, KvrCoordRefRecord *cref) try {
  if (!conn || !table || !column || !cref) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR o[DB_OWNER_NAME_UNITS] = {}, t[DB_QUALIFIED_NAME_UNITS] = {},
           c[DB_COLUMN_NAME_UNITS] = {};
  if (owner) db_wcopy(o, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(t, DB_QUALIFIED_NAME_UNITS, table);
  db_wcopy(c, DB_COLUMN_NAME_UNITS, column);
  UPPERCASE(conn, o, DB_OWNER_NAME_UNITS - 1);
  UPPERCASE(conn, t, DB_QUALIFIED_NAME_UNITS - 1);
  UPPERCASE(conn, c, DB_COLUMN_NAME_UNITS - 1);
  TableName n(conn, t, o);
  int32_t kind = 0;
  int rc = db_table_get_native_spatial_data_type(conn, n.owner, n.table, c, &kind);
  if (rc != SE_SUCCESS) return rc;
  if (kind == kSDO) return db_table_get_coordref_from_sdo_srid(conn, n.owner, n.table, c, cref);
  return db_table_get_coordref_from_st_srid(conn, n.owner, n.table, c, cref);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_table_get_spatial_extent(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, const SE_WCHAR *column, void *, void *,
                                double *extent, double *zm) try {
  if (!conn || !table || !column || !extent || !zm) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  S_empty(extent, zm);
  TableName n(conn, table, owner);
  int32_t kind = 0;
  int rc = db_table_get_native_spatial_data_type(conn, n.owner, n.table, column, &kind);
  if (rc != SE_SUCCESS) return rc;
  if (kind == kSDO) return db_sdo_get_spatial_extent(conn, n.owner, n.table, column, extent, zm);
  return db_stgeom_get_spatial_extent(conn, n.owner, n.table, column, extent, zm);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

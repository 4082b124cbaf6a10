// Privileges on a registered table as a whole: a GRANT or REVOKE reaches
// every object the table's queries and edits touch, in a fixed order: the
// parts that own the business table (layer, raster column, XML columns; the
// plain table when it has none of them), the adds and deletes tables of a
// multiversioned table with the grid table of the adds table's shapes, and
// the row-lock table.
// Not here: the statements themselves (table_grants) and the objects each
// part adds (layers, raster, xml).
//
// Invariants:
//   1. A step runs only when every step before it succeeded (a failed
//      lookup of an adds table's spatial index is the one exception); what
//      ran before a failure keeps its new privileges.
//   2. A revoke decides from the privileges the grantee held before it, read
//      once at its start.
#include <cstdint>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kWrites = DB_PRIV_UPDATE | DB_PRIV_INSERT | DB_PRIV_DELETE;
constexpr int32_t kOwningParts = DB_REG_HAS_LAYER | DB_REG_HAS_RASTER | DB_REG_HAS_XML;
// Releases up to this index keep the SDO index table grantable separately.
constexpr int32_t kReleaseWithSdoIndexTables = 12;

using TableAccess = int (*)(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask,
                            int32_t with_grant, const SE_WCHAR *grantee);

int S_grant_one(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask, int32_t with_grant,
                const SE_WCHAR *grantee) {
  return db_table_grant_access(conn, table, mask, with_grant, grantee);
}

int S_revoke_one(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask, int32_t,
                 const SE_WCHAR *grantee) {
  return db_table_revoke_access(conn, table, mask, grantee);
}

// The table's layer (any column), by the stored owner and table.
int S_layer(DB_ConnectionRecord *conn, const SE_Registration *reg, SE_LayerRecord **layer) {
  return db_registry_layers_services()->layer_by_stored_name(conn, nullptr, reg->owner,
                                                             reg->table_name, nullptr, layer);
}

int S_raster_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                    SE_RasterColumnRecord *out) {
  *out = SE_RasterColumnRecord{};
  return DB_rastercolumn_get_info_by_name(
      conn, nullptr, db_table_sql(reg->owner, reg->table_name).c_str(), nullptr, nullptr, out);
}

// The grid index table of the adds table's spatial column (SDO_GEOMETRY or
// ST_GEOMETRY storage) into out; false when there is none to reach. A
// failed SDO lookup is logged and passed over; an ST lookup failure other
// than "no index" is returned in *rc.
bool S_adds_index_table(DB_ConnectionRecord *conn, const SE_Registration *reg,
                        const SE_LayerRecord *layer, SE_WCHAR *out, int *rc) {
  *rc = SE_SUCCESS;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_adds_table_name(reg->registration_id, nullptr, adds);
  if (layer->eflags & DB_STORAGE_SDO_GEOMETRY) {
    int found = db_make_sqltype_sidx_table_name(conn, reg->owner, adds, layer->spatial_column, out);
    if (found == SE_SUCCESS) return true;
    DB_ExtendedErrorRecord xerr = DB_instance_get_xerr(conn);
    SES_print_qelerr(db_conn_log(conn), 1,
                     "ERROR getting spatial index table.\nError: %d\nDBMS error code: %d\n%U\n%U\n",
                     found == DB_ORA_NO_DATA ? SE_TABLE_NOEXIST : found, xerr.dbms_error,
                     xerr.message, xerr.detail);
    return false;
  }
  if (!(layer->eflags & DB_STORAGE_ST_GEOMETRY)) return false;
  int found = db_stgeom_get_spix_table_name(conn, reg->owner, adds, out);
  if (found == SE_SUCCESS) return true;
  if (found != SE_TABLE_NOEXIST) *rc = found;
  return false;
}

// Step 1 of a grant: the parts that own the business table.
int S_grant_owners(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t mask,
                   int32_t with_grant, const SE_WCHAR *grantee) {
  int rc = SE_SUCCESS;
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    if ((rc = S_layer(conn, reg, &layer)) != SE_SUCCESS ||
        (rc = db_registry_layers_services()->grant_access(conn, layer, mask, with_grant,
                                                          grantee)) != SE_SUCCESS)
      return rc;
  }
  if (reg->object_flags & DB_REG_HAS_RASTER) {
    SE_RasterColumnRecord raster;
    if ((rc = S_raster_column(conn, reg, &raster)) != SE_SUCCESS ||
        (rc = DB_rastercolumn_grant_access(conn, &raster, mask, with_grant, grantee)) != SE_SUCCESS)
      return rc;
  }
  if (reg->object_flags & DB_REG_HAS_XML &&
      (rc = db_xml_grant_access(conn, reg, mask, with_grant, grantee)) != SE_SUCCESS)
    return rc;
  if (reg->object_flags & kOwningParts) return SE_SUCCESS;
  return DB_table_grant_access(conn, db_table_sql(reg->owner, reg->table_name).c_str(), mask,
                               with_grant, grantee);
}

// Step 1 of a revoke. The XML part revokes on its side tables only: an XML
// table without a layer or raster column has its business table revoked
// here as well.
int S_revoke_owners(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t mask,
                    const SE_WCHAR *grantee, int32_t held) {
  int rc = SE_SUCCESS;
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    if ((rc = S_layer(conn, reg, &layer)) != SE_SUCCESS ||
        (rc = db_registry_layers_services()->revoke_access(conn, layer, mask, grantee, held)) !=
            SE_SUCCESS)
      return rc;
  }
  if (reg->object_flags & DB_REG_HAS_RASTER) {
    SE_RasterColumnRecord raster;
    if ((rc = S_raster_column(conn, reg, &raster)) != SE_SUCCESS ||
        (rc = DB_rastercolumn_revoke_access(conn, &raster, mask, grantee)) != SE_SUCCESS)
      return rc;
  }
  if (reg->object_flags & DB_REG_HAS_XML) {
    if (!(reg->object_flags & (DB_REG_HAS_LAYER | DB_REG_HAS_RASTER)) &&
        (rc = DB_table_revoke_access(conn, db_table_sql(reg->owner, reg->table_name).c_str(), mask,
                                     grantee)) != SE_SUCCESS)
      return rc;
    // The XML part wants what the grantee keeps, not what it held.
    if ((rc = db_xml_revoke_access(conn, reg, mask, grantee, held & ~mask)) != SE_SUCCESS)
      return rc;
  }
  if (reg->object_flags & kOwningParts) return SE_SUCCESS;
  return DB_table_revoke_access(conn, db_table_sql(reg->owner, reg->table_name).c_str(), mask,
                                grantee);
}

// The adds and deletes tables with the mask given (unqualified names on a
// grant, the owner's on a revoke).
int S_delta_tables(DB_ConnectionRecord *conn, const SE_Registration *reg, TableAccess access,
                   const SE_WCHAR *owner, int32_t mask, int32_t with_grant,
                   const SE_WCHAR *grantee) {
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {0}, deletes[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_adds_table_name(reg->registration_id, owner, adds);
  db_make_deletes_table_name(reg->registration_id, owner, deletes);
  int rc = access(conn, adds, mask, with_grant, grantee);
  return rc == SE_SUCCESS ? access(conn, deletes, mask, with_grant, grantee) : rc;
}

// Step 2 of a grant: the multiversion companions.
int S_grant_companions(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t mask,
                       int32_t with_grant, const SE_WCHAR *grantee) {
  int32_t companion = (mask & kWrites) ? mask | DB_PRIV_ALL : mask;
  int rc = S_delta_tables(conn, reg, S_grant_one, nullptr, companion, with_grant, grantee);
  if (rc != SE_SUCCESS || !(reg->object_flags & DB_REG_HAS_LAYER) ||
      conn->dbms_release > kReleaseWithSdoIndexTables)
    return rc;
  SE_LayerRecord *layer = nullptr;
  if ((rc = S_layer(conn, reg, &layer)) != SE_SUCCESS) return rc;
  SE_WCHAR index[DB_QUALIFIED_NAME_UNITS] = {0};
  if (!S_adds_index_table(conn, reg, layer, index, &rc)) return rc;
  rc = db_table_grant_access(conn, index, companion, with_grant, grantee);
  return (layer->eflags & DB_STORAGE_ST_GEOMETRY) && rc == SE_NO_PERMISSIONS ? SE_SUCCESS : rc;
}

// Step 2 of a revoke: the companions lose the writes once the grantee
// keeps none on the table, and nothing while it keeps one.
int S_revoke_companions(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t mask,
                        const SE_WCHAR *grantee, int32_t held) {
  int32_t companion = (held & ~mask & kWrites) ? mask & ~DB_PRIV_ALL : mask | kWrites;
  if (companion == 0) return SE_SUCCESS;
  int rc = S_delta_tables(conn, reg, S_revoke_one, reg->owner, companion, 0, grantee);
  if (rc != SE_SUCCESS || !(reg->object_flags & DB_REG_HAS_LAYER)) return rc;
  SE_LayerRecord *layer = nullptr;
  if ((rc = S_layer(conn, reg, &layer)) != SE_SUCCESS) return rc;
  SE_WCHAR index[DB_QUALIFIED_NAME_UNITS] = {0};
  int lookup = SE_SUCCESS;
  if (S_adds_index_table(conn, reg, layer, index, &lookup))
    db_table_revoke_access(conn, index, companion, grantee);
  return SE_SUCCESS;
}

SE_WCHAR *S_lock_table(const SE_Registration *reg, SE_WCHAR *out) {
  db_make_row_lock_table_name(reg->registration_id, nullptr, out);
  return out;
}

}  // namespace

extern "C" int DB_registered_table_grant_access(DB_ConnectionRecord *conn,
                                                const SE_Registration *reg, int32_t mask,
                                                int32_t with_grant, const SE_WCHAR *grantee) try {
  if (!conn || !reg || !grantee) return SE_INVALID_POINTER;
  int rc = S_grant_owners(conn, reg, mask, with_grant, grantee);
  if (rc == SE_SUCCESS && (reg->object_flags & DB_REG_MULTIVERSION))
    rc = S_grant_companions(conn, reg, mask, with_grant, grantee);
  if (rc != SE_SUCCESS || !(reg->object_flags & DB_REG_ROW_LOCKS)) return rc;
  SE_WCHAR locks[DB_QUALIFIED_NAME_UNITS] = {0};
  return DB_table_grant_access(conn, S_lock_table(reg, locks), mask, with_grant, grantee);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_revoke_access(DB_ConnectionRecord *conn,
                                                 const SE_Registration *reg, int32_t mask,
                                                 const SE_WCHAR *grantee) try {
  if (!conn || !reg || !grantee) return SE_INVALID_POINTER;
  int32_t held = 0;
  int rc = db_table_get_granted_permissions(
      conn, grantee, db_table_sql(reg->owner, reg->table_name).c_str(), &held);
  if (rc == SE_SUCCESS) rc = S_revoke_owners(conn, reg, mask, grantee, held);
  if (rc == SE_SUCCESS && (reg->object_flags & DB_REG_MULTIVERSION))
    rc = S_revoke_companions(conn, reg, mask, grantee, held);
  if (rc != SE_SUCCESS || !(reg->object_flags & DB_REG_ROW_LOCKS)) return rc;
  SE_WCHAR locks[DB_QUALIFIED_NAME_UNITS] = {0};
  return DB_table_revoke_access(conn, S_lock_table(reg, locks), mask, grantee);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

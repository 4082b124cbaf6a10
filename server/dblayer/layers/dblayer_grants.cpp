// Grants that follow a layer's business table: privileges granted on the
// business table reach the layer's feature and grid-index tables (an
// update of a shape deletes and inserts their rows, so UPDATE brings
// INSERT and DELETE there), revokes take back what the grantee no longer
// needs, and the repository schema owner's SELECT on the business table.
// Not here: the plain table grants and the permission statement itself
// (the registry subsystem's table_grants).
//
// Invariants:
//   1. Tables and grantees reach the statements only through the registry's
//      grant operations or db_quote_identifier.
//   2. The business table is always granted first; a layer table is
//      granted only when the business table's grant succeeded.
#include <cstdint>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "layers_internal.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {
constexpr int32_t kWrites = DB_PRIV_UPDATE | DB_PRIV_INSERT | DB_PRIV_DELETE;
constexpr int32_t kKeepSpatialData = 0x20;
constexpr int32_t kReleaseWithoutIndexTables = 12;

// The owner-qualified table names a grant of the layer touches.
struct GrantTables {
  SE_WCHAR business[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR feature[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR spix[DB_QUALIFIED_NAME_UNITS];
};

// The names; the spatial-index table of a spatial-type layer is the ST
// column's index table (none for SDO_GEOMETRY, whose index tables the
// database keeps).
void S_grant_tables(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, GrantTables *t) {
  *t = GrantTables{};
  // the business table as SQL writes it: "Gsq" is not the table GSQ (an
  // empty name, one no SQL text can hold, is refused by the grant)
  std::u16string business;
  if (db_layer_quoted_name(layer->owner, layer->table_name, &business))
    db_wcopy(t->business, DB_QUALIFIED_NAME_UNITS, business.c_str());
  if (layer->eflags & kLayerFeatureKinds) {
    DB_table_make_name(nullptr, layer->owner, db_wformat("F%d", layer->layer_id).c_str(),
                       t->feature);
    DB_table_make_name(nullptr, layer->owner, db_wformat("S%d", layer->layer_id).c_str(), t->spix);
  } else if (layer->eflags & DB_STORAGE_ST_GEOMETRY) {
    db_stgeom_get_spix_table_name(conn, layer->owner, layer->table_name, t->spix);
  }
}

}  // namespace

extern "C" int DB_layer_grant_qel_privileges(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                             int32_t grant) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  std::u16string table, owner;
  if (!db_layer_quoted_name(layer->owner, layer->table_name, &table) ||
      !db_layer_quoted_name(nullptr, conn->schema_owner, &owner))
    return SE_INVALID_PARAM_VALUE;
  std::u16string sql =
      grant == 1
          ? db_wformat("%s%U%s%U", "GRANT SELECT ON ", table.c_str(), " TO ", owner.c_str())
          : db_wformat("%s%U%s%U", "REVOKE SELECT ON ", table.c_str(), " FROM ", owner.c_str());
  int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_COMMIT);
  if (ora == SE_SUCCESS || ora == DB_ORA_GRANT_TO_SELF) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_grant_qel_privileges Execute Immedediate error (%d).\n", ora);
  if (ora == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (layer->eflags & kKeepSpatialData) return SE_SUCCESS;
  conn->xerr.status = SE_DB_IO_ERROR;
  if (ora > 0) conn->xerr.dbms_error = ora;
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_grant_access(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                     int32_t mask, int32_t with_grant,
                                     const SE_WCHAR *grantee) try {
  if (!conn || !layer || !grantee) return SE_INVALID_POINTER;
  GrantTables t;
  S_grant_tables(conn, layer, &t);
  int32_t business = (mask & kWrites) ? mask | DB_PRIV_SELECT : mask;
  int rc = db_table_grant_access(conn, t.business, business, with_grant, grantee);
  if (rc != SE_SUCCESS) return rc;
  int32_t tables = business;
  if (mask & DB_PRIV_UPDATE) tables |= DB_PRIV_SELECT | DB_PRIV_INSERT | DB_PRIV_DELETE;
  if (!(layer->eflags & kLayerFeatureKinds)) {
    if (conn->dbms_release > kReleaseWithoutIndexTables || !t.spix[0]) return SE_SUCCESS;
    rc = db_table_grant_access(conn, t.spix, tables, with_grant, grantee);
    return rc == SE_NO_PERMISSIONS ? SE_SUCCESS : rc;
  }
  if ((rc = db_table_grant_access(conn, t.feature, tables, with_grant, grantee)) != SE_SUCCESS)
    return rc;
  return db_table_grant_access(conn, t.spix, tables, with_grant, grantee);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_layer_revoke_access(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                      int32_t mask, const SE_WCHAR *grantee, int32_t held) try {
  if (!conn || !layer || !grantee) return SE_INVALID_POINTER;
  if (mask == 0) return SE_SUCCESS;
  int32_t kept = held & ~mask;
  int32_t revoke = (kept & kWrites) ? mask & ~DB_PRIV_SELECT : mask;
  if (revoke == 0) return SE_NOTHING_TO_REVOKE;
  GrantTables t;
  S_grant_tables(conn, layer, &t);
  int rc = db_table_revoke_access(conn, t.business, revoke, grantee);
  if (rc != SE_SUCCESS) return rc;
  int32_t tables = revoke;
  if (mask & DB_PRIV_UPDATE) {
    if (!(kept & DB_PRIV_INSERT)) tables |= DB_PRIV_INSERT;
    if (!(kept & DB_PRIV_DELETE)) tables |= DB_PRIV_DELETE;
  } else if (mask & DB_PRIV_INSERT) {
    if (kept & DB_PRIV_UPDATE) tables &= ~(DB_PRIV_INSERT | (mask & DB_PRIV_DELETE));
  } else if ((mask & DB_PRIV_DELETE) && (kept & DB_PRIV_UPDATE)) {
    tables &= ~DB_PRIV_DELETE;
  }
  if (tables == 0) return SE_SUCCESS;
  if ((layer->eflags & kLayerFeatureKinds) &&
      (rc = db_table_revoke_access(conn, t.feature, tables, grantee)) != SE_SUCCESS)
    return rc;
  if (!t.spix[0]) return SE_SUCCESS;
  rc = db_table_revoke_access(conn, t.spix, tables, grantee);
  return rc == SE_NO_PERMISSIONS || rc == SE_TABLE_NOEXIST ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_revoke_access(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                      int32_t mask, const SE_WCHAR *grantee) try {
  if (!conn || !layer || !grantee) return SE_INVALID_POINTER;
  SE_WCHAR business[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, layer->owner, layer->table_name, business);
  // What the grantee was granted on the business table (the grantee's, not
  // the connection user's, privileges decide what the layer tables keep).
  int32_t held = 0;
  int rc = db_table_get_granted_permissions(conn, grantee, business, &held);
  if (rc != SE_SUCCESS) return rc;
  return db_layer_revoke_access(conn, layer, mask, grantee, held);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

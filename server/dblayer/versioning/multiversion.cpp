// Turning versioning of a registered table on and off. On: every user who
// may edit the table gets all four DML privileges on it, the adds and
// deletes tables are made, the repository owner gets full rights on the
// table and the layer's and raster column's companions that versioned
// edits touch (the cascade and raster triggers go: base rows that leave
// the table may hand their shapes and rasters to rows of states), and
// statistics are gathered. Off: the adds and deletes tables go, with the
// table's modified-in-state marks, the adds table's spatial metadata, the
// shapes and XML documents only the states' rows used and the multiversion
// view, and the cascade and raster triggers come back. The registration's
// multiversioned flag is the caller's to change.
//
// Invariants:
//   1. Turning on undoes the adds and deletes tables when a step up to the
//      second layer read fails; later grant and statistics failures are
//      logged and undo nothing.
//   2. Turning off never stops at a lock or drop failure.
//   3. Clean-up after a failure keeps the failure's extended error.
//   4. Inside the caller's user transaction, which their DDL would
//      commit, both turns are refused before any change.
//   5. While the table is versioned its feature-table layer has no cascade
//      trigger and its raster column (but an ST_Raster one) no raster
//      trigger: make-state-base and save to base delete and rewrite base
//      rows whose features and rasters rows of states still name.
// Not here: the adds and deletes tables themselves (delta_tables.cpp).
#include <map>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

// Table privileges as masks.
constexpr int32_t kSelect = 2, kUpdate = 4, kInsert = 8, kDelete = 16;
constexpr int32_t kAllDml = kSelect | kUpdate | kInsert | kDelete;

struct S_PrivilegeName {
  const char16_t *name;
  int32_t mask;
};
constexpr S_PrivilegeName kPrivileges[] = {{u"SELECT", kSelect},
                                           {u"UPDATE", kUpdate},
                                           {u"INSERT", kInsert},
                                           {u"DELETE", kDelete},
                                           {nullptr, 0}};

int32_t S_privilege_mask(const SE_WCHAR *name) {
  for (const S_PrivilegeName *p = kPrivileges; p->name; p++)
    if (SES_wstrcmp(name, p->name) == 0) return p->mask;
  return 0;
}

// What one grantee holds on the table.
struct S_Grantee {
  int32_t held = 0;  // with and without grant option
  bool grant_option = false;
};

// The grantees of owner.table from ALL_TAB_PRIVS. 0; -51 recorded; a
// prepare's status.
int S_read_grantees(DB_ConnectionRecord *conn, const SE_Registration *reg,
                    std::map<std::u16string, S_Grantee> *out) {
  DB_SDA_DEF sda;
  S_OwnerTable names;
  int rc = S_prepare_catalog_query(conn, &sda,
                                   u"SELECT grantee, privilege, grantable FROM ALL_TAB_PRIVS "
                                   u"WHERE table_schema = :owner AND table_name = :table_name",
                                   3, reg->owner, reg->table_name, &names);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR grantee[DB_OWNER_NAME_UNITS] = {0}, privilege[48] = {0}, grantable[8] = {0};
  if (db_sda_define_by_pos(&sda, 1, grantee, sizeof grantee, SQLT_STR, nullptr, nullptr, nullptr) ||
      db_sda_define_by_pos(&sda, 2, privilege, sizeof privilege, SQLT_STR, nullptr, nullptr,
                           nullptr) ||
      db_sda_define_by_pos(&sda, 3, grantable, sizeof grantable, SQLT_STR, nullptr, nullptr,
                           nullptr)) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  for (rc = db_sda_execute_and_fetch(&sda, 1); rc == SE_SUCCESS; rc = db_sda_fetch(&sda, 1)) {
    S_Grantee &g = (*out)[grantee];
    g.held |= S_privilege_mask(privilege);
    g.grant_option = g.grant_option || SES_wstrcmp(grantable, u"YES") == 0;
  }
  if (rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// Grants each grantee who may change the table but lacks some of the four
// DML privileges the missing ones, with the grant option when it holds
// any privilege with it, on the table and the companions its edits touch
// (layer, raster and XML tables) alike; the adds and deletes tables take
// their grants from the table when they are made. The first failure.
int S_widen_grants(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  std::map<std::u16string, S_Grantee> grantees;
  int rc = S_read_grantees(conn, reg, &grantees);
  if (rc != SE_SUCCESS) return rc;
  SE_Registration plain = *reg;
  plain.object_flags &= ~DB_REG_MULTIVERSION;
  for (const auto &[name, g] : grantees) {
    if (!(g.held & (kUpdate | kInsert | kDelete)) || (g.held & kAllDml) == kAllDml) continue;
    rc = DB_registered_table_grant_access(conn, &plain, kAllDml & ~g.held, g.grant_option ? 1 : 0,
                                          name.c_str());
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// Drops the unqualified A<id> and D<id> (as far as made), the caller's
// extended error kept.
void S_drop_delta_tables(DB_ConnectionRecord *conn, int32_t id, bool deletes_too) {
  DB_ExtendedErrorRecord saved = conn->xerr;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(id, nullptr, name);
  DB_table_drop(conn, name);
  if (deletes_too) {
    db_make_deletes_table_name(id, nullptr, name);
    DB_table_drop(conn, name);
  }
  conn->xerr = saved;
}

// Whether the grant was made; a failure is logged at level.
bool S_grant_to_qel_logged(DB_ConnectionRecord *conn, const SE_WCHAR *table, int level) {
  if (db_grant_all_privileges_to_qel(conn, table) == SE_SUCCESS) return true;
  SES_print_qelerr(db_conn_log(conn), level, "Unable to grant all rights for user QEL on %U.\n",
                   table);
  return false;
}

// The layer's companions the repository owner must reach; failures are
// logged only.
void S_prepare_layer_companions(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                const SE_LayerRecord *layer, int32_t storage) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  if (storage == DB_STORAGE_ST_GEOMETRY) return;
  if (storage == DB_STORAGE_SDO_GEOMETRY) {
    db_make_spix_table_name(conn, nullptr, layer->layer_id, name);
    S_grant_to_qel_logged(conn, name, 0);
    SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS], sidx[DB_QUALIFIED_NAME_UNITS];
    db_make_adds_table_name(reg->registration_id, nullptr, adds);
    if (db_make_sqltype_sidx_table_name(conn, reg->owner, adds, layer->spatial_column, sidx) ==
        SE_SUCCESS)
      S_grant_to_qel_logged(conn, sidx, 0);
    return;
  }
  DB_layer_drop_user_trigger(conn, layer->layer_id);
  db_make_spix_table_name(conn, nullptr, layer->layer_id, name);
  S_grant_to_qel_logged(conn, name, 0);
  db_make_feature_table_name(conn, nullptr, layer->layer_id, name);
  S_grant_to_qel_logged(conn, name, 0);
  if (S_analyze_layer_schema(conn, layer) != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "Unable to ANALYZE QEL layer %U.\n", layer->table_name);
}

int S_layer(DB_ConnectionRecord *conn, const SE_Registration *reg, SE_LayerRecord **layer,
            int32_t *storage) {
  int rc =
      db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr, layer);
  if (rc == SE_SUCCESS) rc = db_layer_get_storage_type(conn, nullptr, (*layer)->layer_id, storage);
  return rc;
}

// The table's raster column, when it has one; 0 or the read's status.
int S_raster_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                    SE_RasterColumnRecord *out, bool *has) {
  *has = reg->object_flags & DB_REG_HAS_RASTER;
  if (!*has) return SE_SUCCESS;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_get_user_table_name(reg->owner, reg->table_name, table);
  return DB_rastercolumn_get_info_by_name(conn, nullptr, table, nullptr, nullptr, out);
}

bool S_is_st_raster(const SE_RasterColumnRecord &raster) {
  return DB_RASTER_KIND(raster.rastercolumn_mask) == DB_RASTER_KIND_ST_RASTER;
}

// The raster tables versioned edits touch: the trigger goes (versioned
// edits keep rasters their base rows gave up), the repository owner gets
// full rights and statistics are gathered; failures are logged only.
void S_prepare_raster_companions(DB_ConnectionRecord *conn, const SE_RasterColumnRecord &raster) {
  using Maker = void (*)(DB_ConnectionRecord *, void *, int32_t, SE_WCHAR *);
  Maker all[] = {db_make_raster_table_name, db_make_band_table_name, db_make_block_table_name,
                 db_make_auxiliary_table_name};
  const bool st = S_is_st_raster(raster);
  if (!st && DB_rastercolumn_drop_user_trigger(conn, raster.rastercolumn_id) != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 1, "Unable to drop raster column trigger.\n");
  for (int i = st ? 2 : 0; i < 4; i++) {
    SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
    all[i](conn, nullptr, raster.rastercolumn_id, name);
    S_grant_to_qel_logged(conn, name, 1);
    SE_WCHAR database[DB_OWNER_NAME_UNITS] = {0}, owner[DB_OWNER_NAME_UNITS] = {0};
    SE_WCHAR table[DB_TABLE_NAME_UNITS] = {0};
    db_parse_table_name(conn, name, conn->user_name, database, owner, table);
    if (S_check_and_analyze_table(conn, owner, table) != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(conn), 1, "Unable to ANALYZE table %U.\n", name);
  }
}

int S_versioning_on(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  const bool is_layer = reg->object_flags & DB_REG_HAS_LAYER;
  SE_LayerRecord *layer = nullptr;
  int32_t storage = 0;
  SE_RasterColumnRecord raster{};
  bool has_raster = false;
  int rc = S_raster_column(conn, reg, &raster, &has_raster);
  if (rc != SE_SUCCESS) return rc;
  rc = is_layer ? S_layer(conn, reg, &layer, &storage) : SE_SUCCESS;
  if (rc == SE_SUCCESS) rc = S_widen_grants(conn, reg);
  if (rc == SE_SUCCESS) rc = S_create_adds_table(conn, reg, conn->dbms_release);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = S_create_deletes_table(conn, reg)) != SE_SUCCESS) {
    S_drop_delta_tables(conn, reg->registration_id, false);
    return rc;
  }
  std::u16string table;
  rc = db_quote_table_name(reg->owner, reg->table_name, &table);
  if (rc == SE_SUCCESS) rc = db_grant_all_privileges_to_qel(conn, table.c_str());
  if (rc == SE_SUCCESS && is_layer) rc = S_layer(conn, reg, &layer, &storage);
  if (rc != SE_SUCCESS) {
    S_drop_delta_tables(conn, reg->registration_id, true);
    return rc;
  }
  // The raster companions are prepared whatever became of the layer's:
  // a raster trigger left on a versioned table would release the rasters
  // of base rows that a save or a state made the base deletes, which rows
  // of states still name.
  if (is_layer) S_prepare_layer_companions(conn, reg, layer, storage);
  if (has_raster) S_prepare_raster_companions(conn, raster);
  rc = S_check_and_analyze_table(conn, reg->owner, reg->table_name);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "Unable to ANALYZE table %U.\n", reg->table_name);
  return rc;
}

// Locks a delta table of the owner for its drop and drops it; neither
// failure stops the caller.
void S_lock_and_drop(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  if (db_execute_ddlsql(conn, db_wformat("LOCK TABLE %U IN EXCLUSIVE MODE", table).c_str(), 1,
                        DB_EXEC_PLAIN) != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "Unable to LOCK table %U for drop, continuing.\n",
                     table);
  DB_table_drop(conn, table);
}

// The layer's upkeep once the adds table is gone, by storage: the adds
// table's spatial metadata of a spatial-type layer; for the feature-table
// storages the features no business row names any more (those only rows
// of states used) and the cascade trigger again. *final: the failure ends
// the turn (a lookup, the metadata, -37 of the clean-up); otherwise the
// orphan clean-up's failure wins over the trigger's status.
int S_layer_off(DB_ConnectionRecord *conn, const SE_Registration *reg, bool *final) {
  SE_LayerRecord *layer = nullptr;
  int32_t storage = 0;
  *final = true;
  int rc = S_layer(conn, reg, &layer, &storage);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg->registration_id, nullptr, adds);
  if (storage == DB_STORAGE_SDO_GEOMETRY)
    return db_sqltype_delete_sdo_geom_metadata(conn, layer->owner, adds, layer->spatial_column,
                                               conn->dbms_release);
  if (storage == DB_STORAGE_ST_GEOMETRY)
    return db_stgeom_remove_geom_col_metadata(conn, layer->owner, adds, layer->spatial_column);
  // The adds table is dropped: only the business table counts.
  int orphans = db_layer_delete_orphan_shapes(conn, layer, 0, nullptr, 1);
  if (orphans == SE_TABLE_NOEXIST) return orphans;
  *final = false;
  DB_ExtendedErrorRecord kept = conn->xerr;
  rc = DB_layer_create_user_trigger(conn, layer);
  if (orphans == SE_SUCCESS) return rc;
  conn->xerr = kept;
  return orphans;
}

// Drops the registration's multiversion view (and clears its name in the
// registry), whether or not the caller has cleared the multiversioned flag
// yet; a failure before it keeps its status and extended error.
int S_drop_view(DB_ConnectionRecord *conn, const SE_Registration *reg, int status) {
  DB_ExtendedErrorRecord saved = conn->xerr;
  SE_Registration versioned = *reg;
  versioned.object_flags |= DB_REG_MULTIVERSION;
  int rc = DB_registered_table_delete_imv_view(conn, &versioned);
  if (status == SE_SUCCESS) return rc;
  conn->xerr = saved;
  return status;
}

int S_versioning_off(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  SE_RasterColumnRecord raster{};
  bool has_raster = false;
  int rc = S_raster_column(conn, reg, &raster, &has_raster);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg->registration_id, reg->owner, name);
  if (has_raster && S_is_st_raster(raster)) db_table_delete(conn, name);
  S_lock_and_drop(conn, name);
  db_make_deletes_table_name(reg->registration_id, reg->owner, name);
  S_lock_and_drop(conn, name);
  rc = S_registered_table_clear_modified_flags(conn, reg->registration_id);
  if (rc != SE_SUCCESS) return rc;
  bool final = false;
  if ((reg->object_flags & DB_REG_HAS_LAYER) &&
      (rc = S_layer_off(conn, reg, &final)) != SE_SUCCESS && final)
    return rc;
  if (has_raster && !S_is_st_raster(raster))
    rc = DB_rastercolumn_create_user_trigger(conn, &raster);
  // The documents only rows of states named (the adds table is gone).
  if (reg->object_flags & DB_REG_HAS_XML) rc = db_xml_delete_orphan_docs(conn, reg, 0);
  if (reg->imv_view_name[0]) rc = S_drop_view(conn, reg, rc);
  return rc;
}

}  // namespace

extern "C" int DB_registered_table_multiversion(DB_ConnectionRecord *conn,
                                                const SE_Registration *reg, int on) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  int rc = db_refuse_ddl_in_user_trans(conn, "DB_registered_table_multiversion");
  if (rc != SE_SUCCESS) return rc;
  return on ? S_versioning_on(conn, reg) : S_versioning_off(conn, reg);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

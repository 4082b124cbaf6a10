// LONG RAW conversion of a registered table's binary columns, and of a
// binary layer's feature table with them: every LONG RAW column of the
// table (and of a versioned table's adds table) becomes a BLOB in place,
// keeping its values; a QELBINARY layer's points go the same way and the
// layer's new storage flag is handed back for the caller to record; a
// table with a multiversion view has it dropped before its columns change
// and made again over the new columns.
// Not here: the catalogue changes (the caller's), the storage migration
// under a conversion lock (dblayer_migrate).
//
// Invariants:
//   1. A column is changed in place by one ALTER TABLE the database
//      performs: its values are never held only in a temporary copy.
//   2. Only direction 1 (LONG RAW to BLOB) is done; BLOB to LONG RAW is
//      refused before anything changes.
//   3. A table's multiversion view exists again after the call, whether the
//      conversion succeeded or not.
//   4. A table with a multiversion view is not converted inside the host's
//      user transaction (-288 before any change).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "layers_internal.h"
#include "layers_migrate.h"
#include "qel_status.h"

namespace {

constexpr uint16_t kLongRaw = 24;
constexpr int32_t kBStorage = 8;
constexpr int32_t kAStorage = 15;

// Every LONG RAW column of owner.table to BLOB; *converted set when one was.
int S_convert_columns(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                      const SE_WCHAR *keyword, int32_t param, bool *converted) {
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  int rc = db_oci_describe_all_columns(conn, owner, table, &cols, &count, &is_view, &object_id);
  if (rc != SE_SUCCESS) return rc;
  for (int32_t i = 0; i < count && rc == SE_SUCCESS; i++) {
    if (cols[i].data_type != kLongRaw) continue;
    rc = db_table_alter_lraw_to_blob(conn, owner, table, cols[i].name, keyword, param);
    if (rc == SE_SUCCESS) *converted = true;
  }
  free(cols);
  return rc;
}

// The registered table and its adds table; *converted reports the table.
int S_convert_registered(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                         const SE_Registration *reg, bool *converted) {
  int rc = S_convert_columns(conn, owner, table, reg->config_keyword, kBStorage, converted);
  if (rc != SE_SUCCESS || !(reg->object_flags & DB_REG_MULTIVERSION)) return rc;
  bool adds_converted = false;
  return S_convert_columns(conn, owner, db_wformat("A%d", reg->registration_id).c_str(),
                           reg->config_keyword, kAStorage, &adds_converted);
}

// A table with a multiversion view: the view goes before its columns
// change under it (its result not used).
void S_drop_view(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  if (reg->object_flags & DB_REG_IS_VIEW) DB_registered_table_delete_imv_view(conn, reg);
}

// A table with a multiversion view inside the host's user transaction:
// the view's drop and making are refused there (their DDL would commit
// the host's work), so the columns are not changed either: -288 before
// anything changes; else 0.
int S_refuse_view_in_user_trans(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                const char *operation) {
  if (!(reg->object_flags & DB_REG_IS_VIEW)) return SE_SUCCESS;
  return db_refuse_ddl_in_user_trans(conn, operation);
}

// The view made again over the columns as they now are, also after a
// failed conversion (whose status then stays the result).
int S_rebuild_view(DB_ConnectionRecord *conn, const SE_Registration *reg, int rc) {
  if (!(reg->object_flags & DB_REG_IS_VIEW)) return rc;
  int view_rc = DB_registered_table_create_imv_view(conn, reg);
  return rc != SE_SUCCESS ? rc : view_rc;
}

}  // namespace

extern "C" int DB_convert_binary_table(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                       int32_t direction) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  if (direction != 1) return SE_NOT_SUPPORTED_FOR_OBJECT;
  int rc = S_refuse_view_in_user_trans(conn, reg, "DB_convert_binary_table");
  if (rc != SE_SUCCESS) return rc;
  bool converted = false;
  S_drop_view(conn, reg);
  rc = S_convert_registered(conn, reg->owner, reg->table_name, reg, &converted);
  return S_rebuild_view(conn, reg, rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_convert_binary_layer(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                       int32_t direction, int32_t *new_storage,
                                       const SE_Registration *reg, int32_t *columns_converted,
                                       int32_t *feature_converted) try {
  if (!conn || !layer || !new_storage || !reg || !columns_converted || !feature_converted)
    return SE_INVALID_POINTER;
  *columns_converted = 0, *feature_converted = 0;
  // The opposite direction would drop the feature table without a copy of
  // its shapes: refused.
  if (direction != 1) return SE_NOT_SUPPORTED_FOR_OBJECT;
  int rc = S_refuse_view_in_user_trans(conn, reg, "DB_convert_binary_layer");
  if (rc != SE_SUCCESS) return rc;
  *new_storage = DB_STORAGE_QELLOB;
  bool converted = false;
  S_drop_view(conn, reg);
  rc = S_convert_registered(conn, layer->owner, layer->table_name, reg, &converted);
  *columns_converted = converted ? 1 : 0;
  if (rc == SE_SUCCESS && (layer->eflags & DB_STORAGE_QELBINARY)) {
    rc = S_layer_alter_lraw_to_blob(conn, layer, layer->layer_config);
    if (rc == SE_SUCCESS) *feature_converted = 1;
  }
  if ((rc = S_rebuild_view(conn, reg, rc)) != SE_SUCCESS) return rc;
  return *columns_converted || *feature_converted ? SE_SUCCESS : SE_NOTHING_TO_CONVERT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

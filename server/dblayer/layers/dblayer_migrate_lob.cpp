// LONG RAW to BLOB migration of a binary layer: the feature table's POINTS
// column becomes a BLOB in place (one ALTER TABLE the database performs on
// the whole table), its indexes are rebuilt, and the catalogue says QELLOB;
// the rollback of an attempt stopped before its LAYERS change, the
// roll-forward of one stopped after it.
// Not here: the driver and the flag (dblayer_migrate), the migration to
// ST_GEOMETRY that starts with this conversion (dblayer_migrate_st).
//
// Invariants:
//   1. The registration flag, the column registry and LAYERS change in one
//      transaction before the first DDL, which commits them, also when the
//      server then refuses it: from then on the layer says QELLOB and only
//      a roll-forward completes it, changing POINTS when it is still LONG
//      RAW.
//   2. The conversion lock is released on every path out once taken.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "layers_internal.h"
#include "layers_migrate.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kFStorage = 0;
constexpr int32_t kLobColumnFlags = 0x40000 | 4;

// The layer's business table "owner.table" as the catalogue names it.
struct LobNames {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
};

bool S_names(const SE_LayerRecord *layer, LobNames *n) {
  DB_table_make_name(nullptr, layer->owner, layer->table_name, n->table);
  return n->table[0] != 0;
}

constexpr uint16_t kLongRaw = 24;

// Whether the feature table's POINTS is still LONG RAW (false also when
// the table cannot be described).
bool S_points_long_raw(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) {
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  if (db_oci_describe_all_columns(conn, layer->owner, db_wformat("F%d", layer->layer_id).c_str(),
                                  &cols, &count, &is_view, &object_id) != SE_SUCCESS)
    return false;
  bool long_raw = false;
  for (int32_t i = 0; i < count; i++)
    if (SES_wstrcmp(cols[i].name, u"POINTS") == 0) long_raw = cols[i].data_type == kLongRaw;
  free(cols);
  return long_raw;
}

}  // namespace

int db_layer_finish_lob_points(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                               const SE_WCHAR *keyword) {
  if (S_points_long_raw(conn, layer)) return S_layer_alter_lraw_to_blob(conn, layer, keyword);
  return db_table_finish_blob_column(conn, layer->owner, db_wformat("F%d", layer->layer_id).c_str(),
                                     u"POINTS");
}

int S_layer_alter_lraw_to_blob(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                               const SE_WCHAR *keyword) {
  return db_table_alter_lraw_to_blob(conn, layer->owner, db_wformat("F%d", layer->layer_id).c_str(),
                                     u"POINTS", keyword, kFStorage);
}

int db_layer_convert_lraw_points(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                 const SE_WCHAR *keyword, const SE_WCHAR *table,
                                 SE_Registration *reg, int32_t take_keyword) {
  int rc = db_layer_conversion_lock(conn, table, 1);
  if (rc != SE_SUCCESS) return rc;
  reg->object_flags |= DB_REG_MIGRATING;
  rc = S_update_table_registry(conn, reg, 0);
  if (rc == SE_SUCCESS)
    rc = db_layer_registry_rename(conn, table, layer->spatial_column, layer->spatial_column,
                                  kLobColumnFlags);
  if (rc == SE_SUCCESS) {
    layer->eflags = (layer->eflags & ~DB_STORAGE_QELBINARY) | DB_STORAGE_QELLOB;
    if (take_keyword) db_wcopy(layer->layer_config, 32, keyword);
    rc = S_update_layers_def(conn, layer, layer->spatial_column);
  }
  if (rc == SE_SUCCESS) rc = S_layer_alter_lraw_to_blob(conn, layer, keyword);
  if (rc != SE_SUCCESS) {
    db_transaction_rollback(conn);
    db_layer_conversion_lock(conn, table, 0);
  }
  return rc;
}

int db_layer_migrate_lraw_to_blob(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                  const SE_WCHAR *keyword) {
  if (!conn || !layer || !keyword) return SE_INVALID_POINTER;
  LobNames n;
  if (!S_names(layer, &n)) return SE_INVALID_PARAM_VALUE;
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, n.table, &reg);
  if (rc == SE_SUCCESS) rc = db_layer_convert_lraw_points(conn, layer, keyword, n.table, &reg, 1);
  return rc != SE_SUCCESS ? rc : db_layer_end_migration(conn, n.table, &reg, layer->layer_id);
}

int db_layer_rollback_lraw_to_blob_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer) {
  if (!conn || !layer) return SE_INVALID_POINTER;
  SE_WCHAR feature[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, layer->owner, db_wformat("F%d", layer->layer_id).c_str(), feature);
  db_table_alter_logging(conn, feature, 1);
  DB_table_drop_column(conn, feature, QEL_CONVERSION_W);
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, layer->owner, layer->table_name, table);
  SE_Registration reg{};
  if (DBS_registration_get_by_name(conn, table, &reg) == SE_SUCCESS) {
    std::u16string gtt = db_wformat("gtt_%d", reg.registration_id);
    DB_table_truncate(conn, gtt.c_str());
    DB_table_drop(conn, gtt.c_str());
    DB_table_drop_column(conn, table, QEL_CONVERSION_W);
    if (reg.object_flags & DB_REG_MULTIVERSION) {
      SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {0};
      db_make_adds_table_name(reg.registration_id, layer->owner, adds);
      DB_table_drop_column(conn, adds, QEL_CONVERSION_W);
    }
  }
  db_layer_conversion_lock(conn, table, 0);
  if (db_table_flag_migration_status(conn, table, 1) == SE_SUCCESS) db_transaction_commit(conn);
  return SE_SUCCESS;
}

int S_layer_rollforward_lraw_to_blob_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                               const SE_WCHAR *keyword) {
  if (!conn || !layer) return SE_INVALID_POINTER;
  LobNames n;
  if (!S_names(layer, &n)) return SE_INVALID_PARAM_VALUE;
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, n.table, &reg);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_layer_conversion_lock(conn, n.table, 1)) != SE_SUCCESS) return rc;
  rc = db_layer_finish_lob_points(conn, layer, keyword);
  if (rc != SE_SUCCESS) {
    db_layer_conversion_lock(conn, n.table, 0);
    return rc;
  }
  return db_layer_end_migration(conn, n.table, &reg, layer->layer_id);
}

// ---- Copies through a temporary table ------------------------------------------------------

extern "C" int db_layer_copy_lrawto_blob_gtt(DB_ConnectionRecord *conn, const SE_WCHAR *source,
                                             const SE_WCHAR *gtt, int32_t all_columns,
                                             int32_t feature_table, const SE_WCHAR *column) try {
  if (!conn || !source || !gtt || (!feature_table && !column)) return SE_INVALID_POINTER;
  SE_WCHAR from[DB_QUALIFIED_NAME_UNITS * 2], into[DB_QUALIFIED_NAME_UNITS * 2];
  std::u16string col;
  if (db_table_quoted_name(conn, source, from, DB_QUALIFIED_NAME_UNITS * 2) != SE_SUCCESS ||
      db_table_quoted_name(conn, gtt, into, DB_QUALIFIED_NAME_UNITS * 2) != SE_SUCCESS ||
      (!feature_table && !db_layer_quoted_name(nullptr, column, &col)))
    return SE_INVALID_PARAM_VALUE;
  std::u16string sql =
      !feature_table
          ? db_wformat(
                "CREATE GLOBAL TEMPORARY TABLE %U ON COMMIT PRESERVE ROWS AS SELECT ROWID "
                "RID,TO_LOB(%U) %U FROM %U",
                into, col.c_str(), col.c_str(), from)
      : all_columns ? db_wformat(
                          "CREATE GLOBAL TEMPORARY TABLE %U ON COMMIT PRESERVE ROWS AS SELECT FID, "
                          "NUMOFPTS, ENTITY, EMINX, EMINY, EMAXX, EMAXY, EMINZ, "
                          "EMAXZ,MIN_MEASURE,MAX_MEASURE,AREA,LEN,TO_LOB(POINTS) POINTS FROM %U",
                          into, from)
                    : db_wformat(
                          "CREATE GLOBAL TEMPORARY TABLE %U ON COMMIT PRESERVE ROWS AS SELECT "
                          "FID,TO_LOB(POINTS) POINTS FROM %U",
                          into, from);
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

std::u16string db_layer_copy_block(const std::u16string &cursor, const std::u16string &update) {
  return u"DECLARE CURSOR rows_to_copy IS " + cursor +
         u"; pos PLS_INTEGER := 0; array_size CONSTANT PLS_INTEGER := 100; BEGIN /* Korvex "
         u"plsql */ FOR r IN rows_to_copy LOOP " +
         update +
         u"; pos := pos + 1; IF pos = array_size THEN COMMIT; pos := 0; END IF; END LOOP; IF pos "
         u"> 0 THEN COMMIT; END IF; :sql_code := 0; EXCEPTION WHEN OTHERS THEN :sql_code := "
         u"SQLCODE; :error_string := SQLERRM; END;";
}

extern "C" int db_layer_copy_gtt_blob_to_ftable(DB_ConnectionRecord *conn, const SE_WCHAR *target,
                                                const SE_WCHAR *gtt, const SE_WCHAR *column) try {
  if (!conn || !target || !gtt || !column) return SE_INVALID_POINTER;
  SE_WCHAR to[DB_QUALIFIED_NAME_UNITS * 2], from[DB_QUALIFIED_NAME_UNITS * 2];
  std::u16string col;
  if (db_table_quoted_name(conn, target, to, DB_QUALIFIED_NAME_UNITS * 2) != SE_SUCCESS ||
      db_table_quoted_name(conn, gtt, from, DB_QUALIFIED_NAME_UNITS * 2) != SE_SUCCESS ||
      !db_layer_quoted_name(nullptr, column, &col))
    return SE_INVALID_PARAM_VALUE;
  // One block inside the database: the temporary table's points written
  // to the target row by row, committed after every 100 rows and once
  // more after the last.
  std::u16string block = db_layer_copy_block(
      db_wformat("SELECT fid, points FROM %U", from),
      db_wformat("UPDATE %U SET %U = r.points WHERE fid = r.fid", to, col.c_str()));
  return db_package_run(conn, block.c_str(),
                        u"Error executing plsql to copy blob points from gtt to ftable", nullptr,
                        nullptr, 2, DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The cascade trigger of a feature-table layer: SPCOL_DEL_CASCADE_<n> on
// the business table deletes a shape's feature row and grid-index rows
// when its business row is deleted or its spatial column set to NULL, and
// refuses changing a spatial column from one feature id to another. Its
// creation, drop, and the switch that disables it for load-only mode and
// around truncation.
// Not here: the business-table alteration that adds the spatial column,
// the layer tables themselves (dblayer_io) and their indexes.
//
// Invariants:
//   1. Owner, table and column reach the trigger text only as
//      db_quote_identifier gives them; a refused name creates nothing.
//   2. The line "-- Korvex 9.2 --" marks the trigger's current form: the
//      layer upgrade rebuilds triggers without it.
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "layers_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int kNoTrigger = 4080;

// The trigger's text for a layer, built from its pieces: the delete step
// runs on DELETE and on an UPDATE that sets the column to NULL; an UPDATE
// from one id to another raises -20013 naming the new value.
bool S_trigger_text(const SE_LayerRecord *layer, std::u16string *sql) {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 3], column[DB_COLUMN_NAME_UNITS + 3];
  std::u16string table, feature, spix;
  if (db_quote_identifier(layer->owner, owner, DB_OWNER_NAME_UNITS + 3) != SE_SUCCESS ||
      db_quote_identifier(layer->spatial_column, column, DB_COLUMN_NAME_UNITS + 3) != SE_SUCCESS ||
      !db_layer_quoted_name(nullptr, layer->table_name, &table) ||
      !db_layer_quoted_name(layer->owner, db_wformat("F%d", layer->layer_id).c_str(), &feature) ||
      !db_layer_quoted_name(layer->owner, db_wformat("S%d", layer->layer_id).c_str(), &spix))
    return false;
  std::u16string old_ref = db_wformat(":old.%U", column), new_ref = db_wformat(":new.%U", column);
  std::u16string fid = db_wformat("%U.fid", feature.c_str());
  std::u16string sp_fid = db_wformat("%U.sp_fid", spix.c_str());
  std::u16string del = db_wformat(
      "DELETE FROM %U WHERE %U = %U;\n    DELETE FROM %U WHERE %U = %U\n;", feature.c_str(),
      fid.c_str(), old_ref.c_str(), spix.c_str(), sp_fid.c_str(), old_ref.c_str());
  std::u16string text = db_wformat(
      "CREATE OR REPLACE TRIGGER %U.SPCOL_DEL_CASCADE_%d\n           AFTER DELETE OR UPDATE OF %U "
      "ON %U.%U\n           FOR EACH ROW\n           \n           DECLARE\n             -- Korvex "
      "9.2 --\n             inv_spatial_col1 EXCEPTION;\n           BEGIN\n           IF DELETING "
      "THEN\n           %U\n           END IF;",
      owner, layer->layer_id, column, owner, table.c_str(), del.c_str());
  text = db_wformat(
      "%U\n          IF UPDATING AND (%U IS NULL AND %U IS NOT NULL) THEN\n          %U\n          "
      "END IF;\n",
      text.c_str(), new_ref.c_str(), old_ref.c_str(), del.c_str());
  text = db_wformat(
      "%U\n           IF UPDATING AND (%U != %U AND %U IS NOT NULL) THEN\n             RAISE "
      "inv_spatial_col1;\n           END IF;\n",
      text.c_str(), new_ref.c_str(), old_ref.c_str(), old_ref.c_str());
  *sql = db_wformat(
      "%U\n          EXCEPTION\n            WHEN inv_spatial_col1 THEN\n            "
      "raise_application_error (-20013,'Invalid QEL spatial column UPDATE. Cannot update spatial "
      "column value '||TO_CHAR(%U)||' to non-NULL value.');END;",
      text.c_str(), new_ref.c_str());
  return true;
}

// One trigger statement without statement logging: 0 also when the
// trigger does not exist; otherwise the failure logged with `label`, its
// Oracle error kept in the extended error, -51.
int S_trigger_ddl(DB_ConnectionRecord *conn, const std::u16string &sql, const char *label) {
  int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  if (ora == SE_SUCCESS || ora == kNoTrigger) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "%s (%d).\n", label, ora);
  if (ora > 0) conn->xerr.dbms_error = ora;
  conn->xerr.status = SE_DB_IO_ERROR;
  return SE_DB_IO_ERROR;
}

int S_switch_trigger(DB_ConnectionRecord *conn, const SE_WCHAR *prefix, int32_t layer_id,
                     bool enable) {
  if (!conn || !prefix) return SE_INVALID_POINTER;
  SE_WCHAR name[DB_TABLE_NAME_UNITS + 3];
  if (db_quote_identifier(db_wformat("%U_%d", prefix, layer_id).c_str(), name,
                          DB_TABLE_NAME_UNITS + 3) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  return S_trigger_ddl(
      conn, db_wformat(enable ? "ALTER TRIGGER %U ENABLE" : "ALTER TRIGGER %U DISABLE", name),
      enable ? "db_enable_user_trigger Execute Error" : "db_disable_user_trigger Execute Error");
}

}  // namespace

extern "C" int DB_layer_create_user_trigger(DB_ConnectionRecord *conn,
                                            const SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  std::u16string sql, name;
  if (!S_trigger_text(layer, &sql) || !db_layer_quoted_name(layer->owner, layer->table_name, &name))
    return SE_INVALID_PARAM_VALUE;
  SE_Registration reg{};
  if (DBS_registration_get_by_name(conn, name.c_str(), &reg) == SE_SUCCESS &&
      (reg.object_flags & DB_REG_HISTORY_TABLE))
    return SE_SUCCESS;  // history rows keep their shapes
  DB_instance_clear_xerr(conn);
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_drop_user_trigger(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_trigger_ddl(conn, db_wformat("DROP TRIGGER SPCOL_DEL_CASCADE_%d", layer_id),
                       "DB_layer_drop_user_trigger Exececute Error");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_disable_user_trigger(DB_ConnectionRecord *conn, const SE_WCHAR *prefix,
                                       int32_t layer_id) try {
  return S_switch_trigger(conn, prefix, layer_id, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_enable_user_trigger(DB_ConnectionRecord *conn, const SE_WCHAR *prefix,
                                      int32_t layer_id) try {
  return S_switch_trigger(conn, prefix, layer_id, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

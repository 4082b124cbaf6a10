// The geometry metadata rows of the tables that shadow an SDO_GEOMETRY
// layer's table (its adds and history tables), copied from the layer's own
// row, and the spatial-type index of a feature table. The rows themselves
// are read and written by the registry (sdo_metadata.cpp there). Every name
// reaches the SQL as db_quote_identifier gives it.
// Not here: the layer's own tables (dblayer_io), its LAYERS row
// (dblayers_def).
#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "layers_internal.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

// ---- Rows of shadow tables -------------------------------------------------------

namespace {

// The bare table name of a possibly owner-qualified one.
const SE_WCHAR *S_bare(const SE_WCHAR *name) {
  const SE_WCHAR *dot = SES_dstrrchr(name, u'.', u'"', u'"');
  return dot ? dot + 1 : name;
}

// The layer's row copied under the shadow table's name; the adds table's
// first two dimensions carry the delta-table mark.
int S_copy_layer_row(DB_ConnectionRecord *conn, const SE_Registration *reg, const SE_WCHAR *shadow,
                     bool adds, int32_t release) {
  SE_LayerRecord *layer = nullptr;
  int rc =
      db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr, &layer);
  if (rc != SE_SUCCESS) return rc;
  DB_SdoGeomMetadataRecord md;
  rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                           layer->spatial_column, release, &md);
  if (rc != SE_SUCCESS) return rc;
  db_wcopy(md.table_name, DB_TABLE_NAME_UNITS, S_bare(shadow));
  for (int i = 0; adds && i < 2; i++) db_wcopy(md.dims[i].name, 64, DB_SQLTYPE_ADDS_DIM_NAME_W);
  return db_sqltype_insert_sdo_geom_metadata(conn, &md, release);
}

}  // namespace

extern "C" int db_sqltype_insert_adds_metadata(DB_ConnectionRecord *conn,
                                               const SE_Registration *reg,
                                               const SE_WCHAR *adds_table, void *,
                                               int32_t release) try {
  if (!conn || !reg || !adds_table) return SE_INVALID_POINTER;
  return S_copy_layer_row(conn, reg, adds_table, true, release);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sqltype_insert_history_metadata(DB_ConnectionRecord *conn,
                                                  const SE_Registration *reg,
                                                  const SE_WCHAR *history_table, void *,
                                                  int32_t release) try {
  if (!conn || !reg || !history_table) return SE_INVALID_POINTER;
  return S_copy_layer_row(conn, reg, history_table, false, release);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sqltype_update_adds_metadata(DB_ConnectionRecord *conn,
                                               const SE_Registration *reg,
                                               const DB_SdoGeomMetadataRecord *rec) try {
  if (!conn || !reg || !rec) return SE_INVALID_POINTER;
  DB_SdoGeomMetadataRecord md = *rec;
  db_make_adds_table_name(reg->registration_id, nullptr, md.table_name);
  for (int i = 0; i < 2; i++) db_wcopy(md.dims[i].name, 64, DB_SQLTYPE_ADDS_DIM_NAME_W);
  return db_sqltype_update_sdo_geom_metadata(conn, &md, conn->dbms_release);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Spatial-type index of a feature table ----------------------------------------

extern "C" int DB_layer_disable_sqltype_index(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  std::u16string first, second;
  SE_WCHAR feature[DB_TABLE_NAME_UNITS];
  db_get_feature_table_name(layer, feature, 0);
  // Index names as Oracle stores them, upper case (the owner's prefix on
  // the second goes before the owner's name, not before the table).
  if (!db_layer_quoted_name(layer->owner, db_wformat("%U_SQL_IX1", feature).c_str(), &first) ||
      !db_layer_quoted_name(layer->owner, db_wformat("X1_%U", feature).c_str(), &second))
    return SE_INVALID_PARAM_VALUE;
  int ora =
      db_execute_ddlsql(conn, db_wformat("DROP INDEX %U", first.c_str()).c_str(), 0, DB_EXEC_RESET);
  if (ora == DB_ORA_NO_INDEX)
    ora = db_execute_ddlsql(conn, db_wformat("DROP INDEX %U", second.c_str()).c_str(), 0,
                            DB_EXEC_RESET);
  if (ora == SE_SUCCESS || ora == DB_ORA_NO_INDEX) return ora;
  SES_print_qelerr(db_conn_log(conn), 0, "DB_layer_disable_spix_indices ExImmed Error (%d)\n", ora);
  conn->xerr.status = ora;
  db_rollback_ddlsql(conn);
  return SE_FAILURE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

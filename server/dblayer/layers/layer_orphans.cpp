// Shapes of a layer that no row uses any more: after delta rows or base
// rows of a versioned table went away, the features they alone referenced
// are deleted from the layer's feature table F<n> and its spatial index
// S<n>. The candidates are those of a log file when one is given, else
// every feature.
//
// Invariants:
//   1. A feature is deleted only when neither the business table nor (for
//      a registration) its adds table A<id> names it in the spatial column.
//   2. Layers keeping their shapes in the row (ST_GEOMETRY, SDO_GEOMETRY)
//      have no feature table: nothing to do.
// Not here: gathering the candidates (the versioning operations' logs).
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kRowStorages = DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY;

// "DELETE FROM <table> f WHERE [f.<key> IN (<candidates>) AND] <users>"
// over one table of the layer.
std::u16string S_delete_unused(const SE_WCHAR *table, const char *key,
                               const std::u16string &candidates, const std::u16string &users) {
  std::u16string sql = u"DELETE FROM " + std::u16string(table) + u" f WHERE ";
  if (!candidates.empty()) sql += db_wformat("f.%s IN (", key) + candidates + u") AND ";
  return sql + users;
}

}  // namespace

extern "C" int db_layer_delete_orphan_shapes(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                             int32_t registration_id, const SE_LogFile *log,
                                             int32_t commit) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  if (layer->eflags & kRowStorages) return SE_SUCCESS;
  std::u16string business, column;
  int rc = db_quote_table_name(layer->owner, layer->table_name, &business);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR quoted[DB_QUALIFIED_NAME_UNITS] = {0};
  if (db_quote_identifier(layer->spatial_column, quoted, DB_QUALIFIED_NAME_UNITS) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  column = quoted;
  std::u16string adds;
  if (registration_id > 0 &&
      (rc = db_quote_table_name(layer->owner, db_wformat("A%d", registration_id).c_str(), &adds)) !=
          SE_SUCCESS)
    return rc;
  std::u16string candidates;
  if (log) {
    SE_WCHAR user[DB_OWNER_NAME_UNITS] = {0}, data[DB_QUALIFIED_NAME_UNITS] = {0};
    DB_instance_get_current_user(conn, user);
    db_make_logfile_data_table_name(nullptr, log, user, data);
    candidates = u"SELECT qel_row_id FROM " + std::u16string(data);
    if (!((log->flags & SE_LOG_OWN_TABLE) && log->pool_table_id <= 0))
      candidates += db_wformat(" WHERE logfile_data_id = %d", log->data_id);
  }
  const int mode = commit ? DB_EXEC_COMMIT : DB_EXEC_PLAIN;
  SE_WCHAR tables[2][DB_QUALIFIED_NAME_UNITS];
  db_make_feature_table_name(conn, nullptr, layer->layer_id, tables[0]);
  db_make_spix_table_name(conn, nullptr, layer->layer_id, tables[1]);
  const char *keys[2] = {"fid", "sp_fid"};
  for (int i = 0; i < 2; i++) {
    const std::u16string target = db_wformat("f.%s", keys[i]);
    std::u16string users = u"NOT EXISTS (SELECT b." + column + u" FROM " + business +
                           u" b WHERE b." + column + u" = " + target + u")";
    if (!adds.empty())
      users += u" AND  NOT EXISTS (SELECT a." + column + u" FROM " + adds + u" a WHERE a." +
               column + u" = " + target + u")";
    const std::u16string sql = S_delete_unused(tables[i], keys[i], candidates, users);
    int ora = db_execute_ddlsql(conn, sql.c_str(), 0, mode);
    if (ora != 0) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "db_layer_delete_orphan_shapes() OCI Execute error (%d).\n", ora);
      return ora == DB_ORA_NO_TABLE                  ? SE_TABLE_NOEXIST
             : ora == DB_ORA_INSUFFICIENT_PRIVILEGES ? SE_NO_PERMISSIONS
                                                     : SE_DB_IO_ERROR;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

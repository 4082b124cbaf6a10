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
//   3. A log sharing its data table is named by its bound data id; the
//      deletes of a registration's layer then run through the two
//      statements its edit cache entry keeps prepared (prepared anew when
//      the log lives in another table than the kept statement reads).
//   4. The deletes commit only when asked and never inside the caller's
//      user transaction.
// Not here: gathering the candidates (the versioning operations' logs).
#include <string>

#include "db_access.h"
#include "db_edit_caches.h"
#include "db_geometry.h"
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

// Logs and records a failed delete; the caller frees its statement.
int S_execute_failed(DB_ConnectionRecord *conn, DB_SDA_DEF *sda) {
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(conn), 0,
                   "db_layer_delete_orphan_shapes() OCI Execute error (%d).\n", e.code);
  dberr(conn, e);
  return SE_DB_IO_ERROR;
}

// A delete restricted by a shared log table on a statement of its own,
// the log's data id bound.
int S_execute_bound_delete(DB_ConnectionRecord *conn, const SE_LogFile *log,
                           const std::u16string &sql, int mode) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  int32_t data_id = log->data_id;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_by_name(&sda, ":logfile_data_id", &data_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 1, mode);
  if (rc != SE_SUCCESS) rc = S_execute_failed(conn, &sda);
  db_sda_free(&sda);
  return rc;
}

// The same through a slot of the registration's edit cache entry, kept
// prepared with its bind value in the slot's record.
int S_execute_cached_delete_stmt(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                 const std::u16string &sql, DB_ConnectionCursor *slot, int mode) {
  // A log in another data table than the kept statement's needs its own.
  if (slot->prepared && (!slot->sda.sql_text || std::u16string(slot->sda.sql_text) != sql))
    db_cache_slot_forget(conn, slot);
  bool fresh = !slot->prepared;
  int rc = db_cache_slot_prepare(conn, slot, sizeof(int32_t), sql.c_str(), 0, 1);
  if (rc != SE_SUCCESS) return rc;
  auto *data_id = static_cast<int32_t *>(slot->bind_buffer);
  if (fresh && db_sda_bind_by_name(&slot->sda, ":logfile_data_id", data_id, 4, SQLT_INT, nullptr,
                                   nullptr) != SE_SUCCESS) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    db_cache_slot_forget(conn, slot);
    return SE_DB_IO_ERROR;
  }
  *data_id = log->data_id;
  if (db_sda_execute_stmt(&slot->sda, 1, mode) != SE_SUCCESS) {
    rc = S_execute_failed(conn, &slot->sda);
    db_cache_slot_forget(conn, slot);
    return rc;
  }
  DB_ConnectionCursor *ref = slot;
  db_cache_check_max_cursors(conn, &ref);
  return SE_SUCCESS;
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
  bool bound = false;  // the candidates are the ids of a bound data id
  if (log) {
    SE_WCHAR user[DB_OWNER_NAME_UNITS] = {0}, data[DB_QUALIFIED_NAME_UNITS] = {0};
    DB_instance_get_current_user(conn, user);
    db_make_logfile_data_table_name(nullptr, log, user, data);
    candidates = u"SELECT qel_row_id FROM " + std::u16string(data);
    bound = !((log->flags & SE_LOG_OWN_TABLE) && log->pool_table_id <= 0);
    if (bound) candidates += u" WHERE logfile_data_id = :logfile_data_id";
  }
  DB_EditFeatureStatements *cached = nullptr;
  if (bound && registration_id > 0) {
    DB_EditCacheEntry *entry = nullptr;
    if ((rc = db_cache_edit_get_by_id(conn, registration_id, &entry)) != SE_SUCCESS ||
        (rc = db_cache_edit_alloc_binary(&entry)) != SE_SUCCESS)
      return rc;
    cached = entry->feature_statements;
  }
  // Never a commit inside the caller's user transaction, which commits the
  // deletes with the rest of its work.
  const int mode = commit ? db_commit_mode(conn) : DB_EXEC_PLAIN;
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
    if (bound) {
      DB_ConnectionCursor *slot = !cached  ? nullptr
                                  : i == 0 ? &cached->feature_delete_by_logfile
                                           : &cached->spatial_index_delete_by_logfile;
      rc = slot ? S_execute_cached_delete_stmt(conn, log, sql, slot, mode)
                : S_execute_bound_delete(conn, log, sql, mode);
      if (rc != SE_SUCCESS) return rc;
      continue;
    }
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

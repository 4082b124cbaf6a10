// Removal of the rows that keep a key to STATES from validating: lineage
// rows, modified-table rows, deletes rows and adds rows of states that no
// longer exist. Each deletion commits at once, so the enforce operation's
// next attempt sees the cleaned table. An adds row may have been the last
// holder of a shape or a raster: their ids are logged before the rows go,
// and what nothing refers to any more is removed after.
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_raster.h"
#include "db_setup.h"
#include "db_xml.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// Runs one recovery's deletion; logs notice (a format taking the table's
// owner and name) when it succeeded and removed nothing.
int S_delete_dead_rows(S_ConstraintContext *ctx, const std::u16string &sql, const SE_WCHAR *owner,
                       const SE_WCHAR *table, const char *notice, int32_t *rows) {
  std::u16string failure = db_wformat("Unable to remove dead rows from %U.%U", owner, table);
  int rc = S_execute_sql(ctx->conn, sql.c_str(), DB_EXEC_COMMIT, failure.c_str(), nullptr, rows);
  if (rc == SE_SUCCESS && *rows == 0)
    SES_print_qelerr(db_conn_log(ctx->conn), 0, notice, owner, table);
  return rc;
}

// The repository table owner.<table> without the rows whose column names
// a state that is gone.
int S_states_dead_rows(S_ConstraintContext *ctx, const char16_t *table, const char16_t *column,
                       const char *notice) {
  const SE_WCHAR *owner = ctx->conn->schema_owner;
  std::u16string sql =
      db_wformat("DELETE FROM %U.%U WHERE  %U NOT IN (SELECT state_id FROM   %U.%U)", owner, table,
                 column, owner, u"STATES");
  int32_t rows = 0;
  return S_delete_dead_rows(ctx, sql, owner, table, notice, &rows);
}

}  // namespace

int S_states_lineage_constraint_recovery(S_ConstraintContext *ctx) {
  return S_states_dead_rows(ctx, u"STATE_LINEAGES", u"lineage_id",
                            "Nothing found to remove in S_states_lineage_constraint_recovery??\n");
}

int S_states_mvtables_constraint_recovery(S_ConstraintContext *ctx) {
  return S_states_dead_rows(ctx, u"MVTABLES_MODIFIED", u"state_id",
                            "Nothing found to remove in S_states_mvtables_constraint_recovery??\n");
}

int S_states_deletes_constraint_recovery(S_ConstraintContext *ctx, const SE_Registration *reg) {
  SE_WCHAR deletes[DB_TABLE_NAME_UNITS];
  db_make_deletes_table_name(reg->registration_id, nullptr, deletes);
  const SE_WCHAR *owner = ctx->conn->schema_owner;
  // Either state column naming a state that is gone condemns the row.
  std::u16string sql = db_wformat(
      "DELETE FROM %U.%U WHERE  %U NOT IN (SELECT %U FROM   %U.%U) OR %U NOT IN (SELECT %U FROM  "
      " %U.%U)",
      reg->owner, deletes, u"QEL_STATE_ID", u"STATE_ID", owner, u"STATES", u"DELETED_AT",
      u"STATE_ID", owner, u"STATES");
  int32_t rows = 0;
  return S_delete_dead_rows(
      ctx, sql, reg->owner, deletes,
      "Nothing found to remove from %U.%U in S_states_deletes_constraint_recovery??\n", &rows);
}

namespace {

// The logs of what the dead adds rows hold: shapes, XML documents, rasters.
int S_adds_recovery_logs(DB_ConnectionRecord *conn, const SE_Registration *reg,
                         const SE_WCHAR *adds_full, const std::u16string &condition,
                         S_DeadRowLogs *logs) {
  int rc;
  if (reg->object_flags & 0x4) {
    rc = S_shape_create_deleted_logfile_by_sql(conn, reg, adds_full, condition.c_str(),
                                               &logs->shape, &logs->shape_ids);
    if (rc != SE_SUCCESS) return rc;
    logs->have_shape = true;
  }
  if (reg->object_flags & 0x2000) {
    rc = db_xml_create_deleted_logfiles_by_sql(conn, reg, adds_full, condition.c_str(),
                                               &logs->xml_count, &logs->xml_columns,
                                               &logs->xml_logs);
    if (rc != SE_SUCCESS) return rc;
  }
  if (reg->object_flags & 0x40) {
    rc = S_raster_create_deleted_logfile_by_sql(conn, reg, adds_full, condition.c_str(),
                                                &logs->raster, &logs->raster_ids);
    if (rc != SE_SUCCESS) return rc;
    logs->have_raster = true;
  }
  return SE_SUCCESS;
}

// Removes what only the deleted rows held, by the logs; the logs go.
int S_adds_recovery_orphans(DB_ConnectionRecord *conn, const SE_Registration *reg,
                            const SE_WCHAR *business, const SE_WCHAR *user, S_DeadRowLogs *logs) {
  int rc = SE_SUCCESS;
  if (logs->have_shape) {
    SE_LayerRecord *record = nullptr;
    rc = db_layer_get_info_by_stored_name(conn, nullptr, reg->owner[0] ? reg->owner : user,
                                          reg->table_name, nullptr, &record);
    if (rc == SE_SUCCESS && logs->shape_ids > 0)
      rc = db_layer_delete_orphan_shapes(conn, record, reg->registration_id, &logs->shape, 1);
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "S_states_adds_constraint_recovery(): Error removing orphan shapes, result "
                       "= %d.\n",
                       rc);
      return rc;
    }
    logs->have_shape = false;
    if (DB_log_delete(conn, logs->shape.name) != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(conn), 0,
                       "S_states_adds_constraint_recovery): Error deleting shape logfile %s.\n",
                       narrow(logs->shape.name).c_str());
  }
  if (logs->have_raster && (rc = logs->remove_orphan_rasters(reg, business)) != SE_SUCCESS)
    return rc;
  return logs->remove_orphan_docs(reg, "S_states_adds_constraint_recovery");
}

}  // namespace

int S_states_adds_constraint_recovery(S_ConstraintContext *ctx, const SE_Registration *reg) {
  DB_ConnectionRecord *conn = ctx->conn;
  const SE_WCHAR *owner = conn->schema_owner;
  SE_WCHAR adds[DB_TABLE_NAME_UNITS], adds_full[DB_QUALIFIED_NAME_UNITS],
      business[DB_QUALIFIED_NAME_UNITS], user[DB_OWNER_NAME_UNITS] = {};
  db_make_adds_table_name(reg->registration_id, nullptr, adds);
  DB_table_make_name(nullptr, reg->owner, adds, adds_full);
  DB_table_make_name(nullptr, reg->owner, reg->table_name, business);
  DB_instance_get_current_user(conn, user);
  std::u16string condition =
      db_wformat("%U NOT IN (SELECT state_id FROM %U.%U)", u"QEL_STATE_ID", owner, u"STATES");
  S_DeadRowLogs logs{conn};
  int rc = S_adds_recovery_logs(conn, reg, adds_full, condition, &logs);
  if (rc == SE_SUCCESS) {
    std::u16string sql =
        db_wformat("DELETE FROM %U.%U WHERE  %U NOT IN (SELECT %U FROM   %U.%U)", reg->owner, adds,
                   u"QEL_STATE_ID", u"STATE_ID", owner, u"STATES");
    int32_t rows = 0;
    rc = S_delete_dead_rows(
        ctx, sql, reg->owner, adds,
        "Nothing found to remove from %U.%U in S_states_adds_constraint_recovery??\n", &rows);
  }
  if (rc == SE_SUCCESS) rc = S_adds_recovery_orphans(conn, reg, business, user, &logs);
  logs.drop_all();  // the logs still held when a step failed
  return rc;
}

}  // namespace setup

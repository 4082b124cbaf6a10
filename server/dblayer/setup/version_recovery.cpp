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
#include "db_xml.h"
#include "db_setup.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// Runs one recovery's deletion; logs notice (a format taking the table's
// owner and name) when it succeeded and removed nothing.
int S_delete_dead_rows(S_ConstraintContext *ctx, const std::u16string &sql,
                       const SE_WCHAR *owner, const SE_WCHAR *table, const char *notice,
                       int32_t *rows) {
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
      db_wformat("DELETE FROM %U.%U WHERE  %U NOT IN (SELECT state_id FROM   %U.%U)", owner,
                 table, column, owner, u"STATES");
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

int S_states_adds_constraint_recovery(S_ConstraintContext *ctx, const SE_Registration *reg) {
  DB_ConnectionRecord *conn = ctx->conn;
  const SE_WCHAR *owner = conn->schema_owner;
  SE_WCHAR adds[DB_TABLE_NAME_UNITS], adds_full[DB_QUALIFIED_NAME_UNITS],
      business[DB_QUALIFIED_NAME_UNITS], user[DB_OWNER_NAME_UNITS] = {};
  db_make_adds_table_name(reg->registration_id, nullptr, adds);
  DB_table_make_name(nullptr, reg->owner, adds, adds_full);
  DB_table_make_name(nullptr, reg->owner, reg->table_name, business);
  DB_instance_get_current_user(conn, user);
  std::u16string condition = db_wformat("%U NOT IN (SELECT state_id FROM %U.%U)", u"QEL_STATE_ID",
                                        owner, u"STATES");
  const bool layer = reg->object_flags & 0x4, raster = reg->object_flags & 0x40;

  SE_LogFile shape_log{}, raster_log{};
  int32_t shape_ids = 0, raster_ids = 0, xml_count = 0;
  bool have_shape_log = false, have_raster_log = false;
  DB_XmlColumnEntry **xml_columns = nullptr;
  SE_LogFile *xml_logs = nullptr;
  auto drop_xml_logs = [&] {
    for (int32_t i = 0; i < xml_count; i++) S_delete_log_keeping_error(conn, &xml_logs[i]);
    free(xml_columns);
    free(xml_logs);
    xml_columns = nullptr;
    xml_logs = nullptr;
    xml_count = 0;
  };
  auto drop_logs = [&] {
    if (have_shape_log) S_delete_log_keeping_error(conn, &shape_log);
    if (have_raster_log) S_delete_log_keeping_error(conn, &raster_log);
    have_shape_log = have_raster_log = false;
    drop_xml_logs();
  };
  int rc;
  if (layer) {
    rc = S_shape_create_deleted_logfile_by_sql(conn, reg, adds_full, condition.c_str(),
                                               &shape_log, &shape_ids);
    if (rc != SE_SUCCESS) return rc;
    have_shape_log = true;
  }
  if (reg->object_flags & 0x2000) {
    rc = db_xml_create_deleted_logfiles_by_sql(conn, reg, adds_full, condition.c_str(), &xml_count,
                                               &xml_columns, &xml_logs);
    if (rc != SE_SUCCESS) {
      drop_logs();
      return rc;
    }
  }
  if (raster) {
    rc = S_raster_create_deleted_logfile_by_sql(conn, reg, business, adds_full, condition.c_str(),
                                                &raster_log, &raster_ids);
    if (rc != SE_SUCCESS) {
      drop_logs();
      return rc;
    }
    have_raster_log = true;
  }

  std::u16string sql = db_wformat("DELETE FROM %U.%U WHERE  %U NOT IN (SELECT %U FROM   %U.%U)",
                                  reg->owner, adds, u"QEL_STATE_ID", u"STATE_ID", owner, u"STATES");
  int32_t rows = 0;
  rc = S_delete_dead_rows(
      ctx, sql, reg->owner, adds,
      "Nothing found to remove from %U.%U in S_states_adds_constraint_recovery??\n", &rows);
  if (rc != SE_SUCCESS) {
    drop_logs();
    return rc;
  }

  if (have_shape_log) {
    SE_LayerRecord *record = nullptr;
    rc = DB_layer_get_info_by_table_name(conn, nullptr, business, nullptr, user, &record);
    if (rc == SE_SUCCESS && shape_ids > 0)
      rc = db_layer_delete_orphan_shapes(conn, record, reg->registration_id, &shape_log, 1);
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "S_states_adds_constraint_recovery(): Error removing orphan shapes, result "
                       "= %d.\n",
                       rc);
      drop_logs();
      return rc;
    }
    have_shape_log = false;
    if (DB_log_delete(conn, shape_log.name) != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(conn), 0,
                       "S_states_adds_constraint_recovery): Error deleting shape logfile %s.\n",
                       narrow(shape_log.name).c_str());
  }
  if (have_raster_log) {
    SE_RasterColumnRecord column{};
    rc = DB_rastercolumn_get_info_by_name(conn, nullptr, business, nullptr, nullptr, &column);
    if (rc == SE_SUCCESS && raster_ids > 0)
      rc = db_rastercolumn_delete_orphan_rasters_by_log(conn, reg, &column, &raster_log, 1);
    if (rc != SE_SUCCESS) {
      drop_logs();
      return rc;
    }
    have_raster_log = false;
    DB_log_delete(conn, raster_log.name);
  }
  if (xml_count > 0) {
    rc = db_xml_delete_orphan_docs_by_log(conn, reg, xml_count, xml_columns, xml_logs, 1);
    free(xml_columns);
    xml_columns = nullptr;
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "S_states_adds_constraint_recovery(): Error removing orphan xml docs, "
                       "result = %d.\n",
                       rc);
      drop_xml_logs();
      return rc;
    }
    for (int32_t i = 0; i < xml_count; i++)
      if (DB_log_delete(conn, xml_logs[i].name) != SE_SUCCESS)
        SES_print_qelerr(db_conn_log(conn), 0,
                         "S_states_adds_constraint_recovery(): Error deleting xml logfile %s.\n",
                         narrow(xml_logs[i].name).c_str());
    free(xml_logs);
  }
  return SE_SUCCESS;
}

}  // namespace setup

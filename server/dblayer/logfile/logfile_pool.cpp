// Log pool upkeep and log-file settings: resizing the pool of prepared data
// tables QEL_logpool_<n> in the administrator's schema (an idle table above
// the size is dropped, a missing one below it made), resetting the log-file
// server settings, and purging a connection's temporary logs through
// logfile_util.
// Not here: lending and returning pool tables (logfile_datatables.cpp).
//
// Invariants:
//  1. A pool table that a live connection holds is never dropped; it stays
//     above the new size until a later resize finds it idle.
//  2. Every pool table listed in QEL_logfile_pool exists, and the other way
//     round, once a resize has ended without failure.
#include <algorithm>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "logfile_internal.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kNameUnits = 32;
constexpr int32_t kFetchRows = 100;
constexpr int32_t kPurgeRelease = 93004;

// One statement with one 32-bit integer bind; its rows in *rows.
int S_run_with_id(DB_ConnectionRecord *conn, const std::u16string &sql, const char *bind,
                  int32_t value) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS &&
      db_sda_bind_by_name(&sda, bind, &value, 4, SQLT_INT, nullptr, nullptr) != 0)
    rc = SE_DB_IO_ERROR;
  if (rc == SE_SUCCESS) {
    int erc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
    if (erc != SE_SUCCESS && erc != DB_ORA_NO_DATA) rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_DB_IO_ERROR) {
    dberr(conn, db_sda_oci_error(&sda));
    SES_print_qelerr(db_conn_log(conn), 1, "Log pool statement failed: %U\n", sql.c_str());
  }
  db_sda_free(&sda);
  return rc;
}

// The numbers of the administrator's pool tables.
int S_pool_numbers(DB_ConnectionRecord *conn, std::vector<int32_t> *out) {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  db_wcopy(owner, DB_OWNER_NAME_UNITS, S_log_admin(conn));
  db_strip_delimiters(owner);
  std::u16string bound = owner;
  std::vector<SE_WCHAR> names(static_cast<size_t>(kFetchRows) * kNameUnits);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(
      &sda,
      u"SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = :owner AND TABLE_NAME like "
      u"'QEL_LOGPOOL_%' ");
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  if (db_sda_bind_by_name(&sda, ":owner", bound.data(), static_cast<sb4>(bound.size() * 2),
                          SQLT_CHR, nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(&sda, 1, names.data(), kNameUnits * 2, SQLT_CHR, nullptr, nullptr,
                           nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  int32_t taken = 0;
  for (bool first = true;; first = false) {
    std::fill(names.begin(), names.end(), 0);
    int frc = first ? db_sda_execute_stmt(&sda, kFetchRows, DB_EXEC_PLAIN)
                    : db_sda_fetch(&sda, kFetchRows);
    if (frc != SE_SUCCESS && frc != DB_ORA_NO_DATA) {
      dberr(conn, db_sda_oci_error(&sda));
      SES_print_qelerr(db_conn_log(conn), 1, "Log pool tables not listed (%d).\n", frc);
      rc = SE_DB_IO_ERROR;
      break;
    }
    int32_t total = sda.rows_processed;
    for (int32_t i = 0; i < total - taken; ++i) {
      const SE_WCHAR *name = &names[static_cast<size_t>(i) * kNameUnits];
      if (db_wlen(name) > 12) out->push_back(SES_wtoi(name + 12));
    }
    taken = total;
    if (frc == DB_ORA_NO_DATA) break;
  }
  db_sda_free(&sda);
  return rc;
}

}  // namespace

extern "C" {

int db_logpool_id_in_use(DB_ConnectionRecord *conn, int32_t pool_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR pool[DB_LOG_NAME_UNITS], pinfo[DB_LOG_NAME_UNITS];
  db_make_logfile_pool_table_name(conn, pool);
  db_make_process_info_table_name(conn, pinfo);
  std::u16string sql = db_wformat(
      "SELECT COUNT(*) FROM %U LP, %U PR WHERE LP.qel_id = PR.qel_id and LP.table_id = %d "
      "AND LP.qel_id > 0",
      pool, pinfo, pool_id);
  int32_t live = 0;
  int rc = db_execute_select_int(conn, sql.c_str(), &live);
  if (rc != SE_SUCCESS) return SE_DB_IO_ERROR;
  return live > 0 ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_logfile_pool_delete_by_id(DB_ConnectionRecord *conn, int32_t pool_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR pool[DB_LOG_NAME_UNITS];
  db_make_logfile_pool_table_name(conn, pool);
  return S_run_with_id(conn, db_wformat("DELETE FROM %U WHERE table_id = :table_id ", pool),
                       ":table_id", pool_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_logfile_pool_create_by_id(DB_ConnectionRecord *conn, int32_t pool_id,
                                 DBTUNE_KEYWORD_INFO *config) try {
  if (!conn || !config) return SE_INVALID_POINTER;
  SE_WCHAR admin[DB_LOG_QUOTED_UNITS], pool[DB_LOG_NAME_UNITS];
  int rc = db_quote_identifier(S_log_admin(conn), admin, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  const std::u16string steps[] = {
      db_wformat("CREATE TABLE %U.QEL_logpool_%d (logfile_data_id INTEGER NOT NULL,qel_row_id "
                 "INTEGER NOT NULL) %U",
                 admin, pool_id, db_get_dbtune_str_param(config, kLdStorage)),
      db_wformat("CREATE INDEX qel_logpool_%d_idx1 ON %U.QEL_logpool_%d (logfile_data_id, "
                 "qel_row_id) %U",
                 pool_id, admin, pool_id, db_get_dbtune_str_param(config, kLdIndexDataId)),
      db_wformat("CREATE INDEX qel_logpool_%d_idx2 ON %U.QEL_logpool_%d (qel_row_id) %U", pool_id,
                 admin, pool_id, db_get_dbtune_str_param(config, kLdIndexRowid)),
  };
  for (const std::u16string &sql : steps) {
    rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 1, "Log pool statement failed: %U\n", sql.c_str());
      return rc;
    }
  }
  db_make_logfile_pool_table_name(conn, pool);
  rc = S_run_with_id(conn, db_wformat("INSERT INTO %U (table_id) VALUES (:table_id) ", pool),
                     ":table_id", pool_id);
  if (rc != SE_SUCCESS) return rc;
  db_transaction_commit(conn);
  return db_execute_ddlsql(
      conn,
      db_wformat("GRANT SELECT, UPDATE, INSERT, DELETE ON %U.QEL_logpool_%d TO PUBLIC WITH GRANT "
                 "OPTION",
                 admin, pool_id)
          .c_str(),
      1, DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_update_logfile_pool(DB_ConnectionRecord *conn, int32_t pool_size) try {
  if (!conn) return SE_INVALID_POINTER;
  std::vector<int32_t> numbers;
  int rc = S_pool_numbers(conn, &numbers);
  if (rc != SE_SUCCESS) return rc;
  std::vector<bool> present(static_cast<size_t>(pool_size > 0 ? pool_size + 1 : 1), false);
  std::vector<int32_t> drops;
  for (int32_t n : numbers) {
    if (n > 0 && n <= pool_size) {
      present[static_cast<size_t>(n)] = true;
    } else if (n > pool_size) {
      int used = db_logpool_id_in_use(conn, n);
      if (used < 0) return used;
      if (used) continue;
      rc = db_logfile_pool_delete_by_id(conn, n);
      if (rc != SE_SUCCESS) return rc;
      drops.push_back(n);
    }
  }
  SE_WCHAR admin[DB_LOG_QUOTED_UNITS];
  rc = db_quote_identifier(S_log_admin(conn), admin, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  for (int32_t n : drops) {
    rc = db_execute_ddlsql(conn, db_wformat("DROP TABLE %U.QEL_logpool_%d ", admin, n).c_str(), 1,
                           DB_EXEC_PLAIN);
    if (rc != SE_SUCCESS) return rc;
  }
  DBTUNE_KEYWORD_INFO *config = nullptr;
  for (int32_t n = 1; n <= pool_size; ++n) {
    if (present[static_cast<size_t>(n)]) continue;
    if (!config) {
      SE_WCHAR keyword[80];
      SES_wsprintf(keyword, "LOGFILE_%U", S_log_admin(conn));
      rc = db_read_logfile_config(conn, keyword, &config);
      if (rc != SE_SUCCESS) return rc;
    }
    rc = db_logfile_pool_create_by_id(conn, n, config);
    if (rc != SE_SUCCESS) return rc;
  }
  db_transaction_commit(conn);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_set_log_svrconfig(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR admin[DB_LOG_QUOTED_UNITS];
  int rc = db_quote_identifier(S_log_admin(conn), admin, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  const char *const settings[][2] = {{"MINSTANDALONELOGS", "minstandalonelogs"},
                                     {"MAXSTANDALONELOGS", "maxstandalonelogs"},
                                     {"LOGFILEPOOLSIZE", "logfilepoolsize"},
                                     {"ALLOWSESSIONLOGFILE", "allowsessionlogfile"}};
  for (const auto &setting : settings) {
    std::u16string sql = db_wformat(
        "UPDATE  %U.SERVER_CONFIG set num_prop_value = 0 WHERE prop_name='%s' ", admin, setting[0]);
    if (db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN) != 0 ||
        conn->ddl_rows_processed == 0)
      SES_print_qelerr(db_conn_log(conn), 1, "server_config parameter %s does not exist...\n",
                       setting[1]);
  }
  db_transaction_commit(conn);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_release_temp_logfiles_user(DB_ConnectionRecord *conn, int32_t qel_id,
                                  const SE_WCHAR *owner) try {
  if (!conn || !owner) return SE_INVALID_POINTER;
  if (conn->release_number < kPurgeRelease) return SE_SUCCESS;
  return S_purge_tmp_logs_call(conn, qel_id, owner);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

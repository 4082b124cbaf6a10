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
#include <string.h>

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

// Units per fetched name, terminator included. A pool table name is 12 units of prefix and at most
// 10 digits, so 22 units leave room for the closing zero.
constexpr int32_t kNameUnits = 32;
constexpr int32_t kFetchRows = 100;
// Connections whose release number is below this skip the purge in db_release_temp_logfiles_user
// and still report success.
constexpr int32_t kPurgeRelease = 93004;

// The bind record of a kept pool-list statement with one table id bind
// (and, for the use check, one define).
struct S_IdBinds {
  SE_WCHAR key[DB_LOG_SLOT_KEY_UNITS];
  // Lives in the record, not on the stack, because the statement is bound to its address and the
  // slot keeps the record between calls.
  int32_t table_id;
  int32_t qel_id;
};

// Runs sql, kept in slot for the pool list table, with :name bound to id
// (and qel_id defined when define is set). 0, or -51 with the error
// recorded; *found tells whether a row came back.
int S_run_kept_id(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *pool,
                  const std::u16string &sql, const char *name, int32_t id, bool define,
                  bool *found) {
  void *record = nullptr;
  // The counts passed after the record size are one define for the use check, none for the insert
  // and delete, and one bind in either case.
  int rc =
      S_keyed_slot_prepare(conn, slot, pool, sql, sizeof(S_IdBinds), define ? 1 : 0, 1, &record);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_IdBinds *>(record);
  b->table_id = id;
  // The record is reused, so a value from the previous call must be cleared; when no row is
  // fetched, the zero left here makes the answer "not found".
  b->qel_id = 0;
  int orc = define ? db_sda_define_by_pos(&slot->sda, 1, &b->qel_id, 4, SQLT_INT, nullptr, nullptr,
                                          nullptr)
                   : 0;
  if (orc == 0)
    orc = db_sda_bind_by_name(&slot->sda, name, &b->table_id, 4, SQLT_INT, nullptr, nullptr);
  // A query has to fetch its row in the same step to fill qel_id; the insert and delete have
  // nothing to fetch.
  if (orc == 0)
    orc = define ? db_sda_execute_and_fetch(&slot->sda, 1)
                 : db_sda_execute_stmt(&slot->sda, 1, DB_EXEC_PLAIN);
  // No data is a normal outcome here: a query without a match answers "not found", and a delete
  // that hits no row counts as done.
  if (orc != 0 && orc != DB_ORA_NO_DATA) {
    // Read the error from the statement before the slot is handed back with false below.
    dberr(conn, db_sda_oci_error(&slot->sda));
    SES_print_qelerr(db_conn_log(conn), 1, "Log pool statement failed: %U\n", sql.c_str());
    S_keyed_slot_done(conn, slot, false);
    return SE_DB_IO_ERROR;
  }
  // Without a define qel_id stays 0, so found could never become true; the insert and delete
  // callers pass null instead.
  if (found) *found = orc == 0 && b->qel_id > 0;
  S_keyed_slot_done(conn, slot, true);
  return SE_SUCCESS;
}

// The bind record of the kept pool-table listing: the bound owner and a
// fetch buffer of kFetchRows names.
struct S_NamesBinds {
  SE_WCHAR key[DB_LOG_SLOT_KEY_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR names[kFetchRows][kNameUnits];
};

// The numbers of the administrator's pool tables, through the
// connection's kept listing.
int S_pool_numbers(DB_ConnectionRecord *conn, std::vector<int32_t> *out) {
  DB_ConnectionCursor *slot = &conn->logpool_names_slot;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  // The dictionary stores owner names without quotes, so the delimiters come off before the name
  // is compared with OWNER. Statements that put the owner into their text use db_quote_identifier
  // instead.
  db_wcopy(owner, DB_OWNER_NAME_UNITS, S_log_admin(conn));
  db_strip_delimiters(owner);
  void *record = nullptr;
  // The pattern is in capitals because the tables are created with unquoted names, which Oracle
  // folds to upper case.
  int rc = S_keyed_slot_prepare(
      conn, slot, owner,
      u"SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = :owner AND TABLE_NAME like "
      u"'QEL_LOGPOOL_%' ",
      sizeof(S_NamesBinds), 1, 1, &record);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_NamesBinds *>(record);
  db_wcopy(b->owner, DB_OWNER_NAME_UNITS, owner);
  // The bind length is in bytes, two per unit, without the terminator. The define width of
  // kNameUnits * 2 bytes equals one row of names, so row i of a batch lands in names[i].
  if (db_sda_bind_by_name(&slot->sda, ":owner", b->owner, static_cast<sb4>(db_wlen(b->owner) * 2),
                          SQLT_CHR, nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(&slot->sda, 1, b->names, kNameUnits * 2, SQLT_CHR, nullptr, nullptr,
                           nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    S_keyed_slot_done(conn, slot, false);
    return SE_DB_IO_ERROR;
  }
  int32_t taken = 0;
  for (bool first = true;; first = false) {
    // SQLT_CHR output carries no terminator. Without clearing, a short name would keep the tail of
    // a longer one from the previous batch, and the number read from it would be wrong.
    memset(b->names, 0, sizeof b->names);
    int frc = first ? db_sda_execute_stmt(&slot->sda, kFetchRows, DB_EXEC_PLAIN)
                    : db_sda_fetch(&slot->sda, kFetchRows);
    if (frc != SE_SUCCESS && frc != DB_ORA_NO_DATA) {
      dberr(conn, db_sda_oci_error(&slot->sda));
      SES_print_qelerr(db_conn_log(conn), 1, "Log pool tables not listed (%d).\n", frc);
      rc = SE_DB_IO_ERROR;
      break;
    }
    // The row count is cumulative over the whole cursor, so the batch size is the difference from
    // taken. With 230 tables the totals are 100, 200 and 230, giving batches of 100, 100 and 30.
    int32_t total = slot->sda.rows_processed;
    for (int32_t i = 0; i < total - taken; ++i) {
      const SE_WCHAR *name = b->names[i];
      // 12 is the length of "QEL_LOGPOOL_": QEL_LOGPOOL_7 has 13 units and yields 7.
      if (db_wlen(name) > 12) out->push_back(SES_wtoi(name + 12));
    }
    taken = total;
    // Tested after the names are taken, because the fetch that reports no more data can still
    // bring a last partial batch.
    if (frc == DB_ORA_NO_DATA) break;
  }
  S_keyed_slot_done(conn, slot, rc == SE_SUCCESS);
  return rc;
}

}  // namespace

extern "C" {

// Returns 1 or 0, or an error status. The join with the process table decides: a list row whose
// qel_id has no process row there counts as idle.
int db_logpool_id_in_use(DB_ConnectionRecord *conn, int32_t pool_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR pool[DB_LOG_NAME_UNITS], pinfo[DB_LOG_NAME_UNITS];
  db_make_logfile_pool_table_name(conn, pool);
  db_make_process_info_table_name(conn, pinfo);
  std::u16string sql = db_wformat(
      "SELECT LP.qel_id FROM %U LP, %U PR WHERE LP.qel_id = PR.qel_id and LP.table_id = :pool_id ",
      pool, pinfo);
  bool live = false;
  int rc =
      S_run_kept_id(conn, &conn->logpool_in_use_slot, pool, sql, ":pool_id", pool_id, true, &live);
  if (rc != SE_SUCCESS) return SE_DB_IO_ERROR;
  return live ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Removes the list row but neither drops the table nor commits; db_update_logfile_pool does the
// drop afterwards.
int db_logfile_pool_delete_by_id(DB_ConnectionRecord *conn, int32_t pool_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR pool[DB_LOG_NAME_UNITS];
  db_make_logfile_pool_table_name(conn, pool);
  return S_run_kept_id(conn, &conn->logpool_delete_slot, pool,
                       db_wformat("DELETE FROM %U WHERE table_id = :table_id ", pool), ":table_id",
                       pool_id, false, nullptr);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Builds the table and its two indexes first and lists the number only after that, so the list
// never names a table this call failed to build. The first failing step ends the call with its
// status.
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
  rc = S_run_kept_id(conn, &conn->logpool_insert_slot, pool,
                     db_wformat("INSERT INTO %U (table_id) VALUES (:table_id) ", pool), ":table_id",
                     pool_id, false, nullptr);
  if (rc != SE_SUCCESS) return rc;
  db_transaction_commit(conn);
  // The table belongs to the administrator, so sessions of other users need these rights to fill
  // and empty it once it is lent to them.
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

// Compares the tables in the dictionary with the wanted numbers 1 to pool_size. For size 3 and
// existing tables 1, 2 and 5, table 5 goes if idle and table 3 is made. Numbers come from the
// dictionary, not the pool list, so a table that lost its list row in an interrupted resize is
// found again.
int db_update_logfile_pool(DB_ConnectionRecord *conn, int32_t pool_size) try {
  if (!conn) return SE_INVALID_POINTER;
  std::vector<int32_t> numbers;
  int rc = S_pool_numbers(conn, &numbers);
  if (rc != SE_SUCCESS) return rc;
  // Indexed directly by table number, with element 0 unused, hence the extra one. A size of 0 or
  // less still gets one element, and the creation loop then does not run.
  std::vector<bool> present(static_cast<size_t>(pool_size > 0 ? pool_size + 1 : 1), false);
  std::vector<int32_t> drops;
  for (int32_t n : numbers) {
    if (n > 0 && n <= pool_size) {
      present[static_cast<size_t>(n)] = true;
    } else if (n > pool_size) {
      int used = db_logpool_id_in_use(conn, n);
      // Check for an error first: a negative status is also nonzero and would otherwise pass for a
      // table in use.
      if (used < 0) return used;
      if (used) continue;
      rc = db_logfile_pool_delete_by_id(conn, n);
      if (rc != SE_SUCCESS) return rc;
      // Drops wait until the list rows of all idle tables are deleted. Oracle commits before each
      // DDL statement, so the first DROP makes those deletes durable together, and no table
      // disappears while its row is still listed.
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
    // The storage settings are read once, at the first missing number, and reused for the rest; a
    // resize that creates nothing never reads them.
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

// Sets four settings to 0 under one commit. A setting that cannot be updated is logged and the
// loop goes on, so success does not mean that all four rows existed.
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
    // An UPDATE that matches no row is no error to the database, so the row count is what reveals
    // a missing setting.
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

namespace {

// The pool tables' creation and probe and the server configuration's writer
// bring the pool to its size through their slot.
int S_update_pool(DB_ConnectionRecord *conn, int32_t pool_size) {
  return db_update_logfile_pool(conn, pool_size);
}
// The initializer is run for its side effect: it registers the resize function when the program
// loads, and the constant itself is not read.
[[maybe_unused]] const int kServiceFilled =
    db_connection_set_service(DB_CONNECTION_LOGFILE_POOL_UPDATE, S_update_pool);

}  // namespace

// Log-file data tables and their kinds: choosing the table of a new
// temporary log (a standalone table, the session table, or one lent by the
// pool through logfile_util), creating standalone and session tables,
// borrowing, returning and emptying pool tables, and the data operations
// every kind shares: emptying a log, deleting its rows, copying one log's
// ids into another and purging orphaned rows of a shared data table.
// Not here: the catalogue rows (logfile_catalogue.cpp), the pool upkeep
// (logfile_pool.cpp).
//
// Invariants:
//  1. A standalone table (0x10 without a pool table) holds only qel_row_id
//     and one log; every other data table keys its rows by logfile_data_id.
//  2. MAXSTANDALONELOGS and ALLOWSESSIONLOGFILE as the connection holds
//     them only go down: a table that cannot be made lowers them.
//  3. Inside a user transaction no table is created or truncated and
//     nothing is committed.
#include <time.h>

#include <initializer_list>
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

// After a call that lends nothing, the pool is left alone for this long: a miss at second 100
// holds off new calls through second 109, and second 110 asks again.
constexpr int64_t kPoolRetrySeconds = 10;
constexpr int64_t kOrphanCheckSeconds = 300;

// Runs one DDL statement of a table's creation; an Oracle failure is
// logged with the extended error and gives -288.
int S_create_step(DB_ConnectionRecord *conn, const char *what, const SE_WCHAR *object,
                  const std::u16string &sql) {
  // The runner's own code and the DBMS text go to the log alone; the caller gets
  // SE_LOG_TABLES_FAILED whatever the cause.
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  if (rc == 0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 1,
                   "Unable to create %s %U, error = %d.\n DBMS error code: %d\n%U\n%U\n ", what,
                   object, rc, conn->xerr.dbms_error, conn->xerr.message, conn->xerr.detail);
  return SE_LOG_TABLES_FAILED;
}

// Best effort: a name that cannot be quoted ends it silently, a refused grant is logged, and the
// table's creation still counts as a success in both cases.
void S_grant_all_to_admin(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  SE_WCHAR admin[DB_LOG_QUOTED_UNITS];
  if (SES_wstrcmp(S_log_admin(conn), conn->user_name) == 0) return;
  if (db_quote_identifier(S_log_admin(conn), admin, DB_LOG_QUOTED_UNITS) != SE_SUCCESS) return;
  int rc = db_execute_ddlsql(conn, db_wformat("grant all on %U to %U", table, admin).c_str(), 0,
                             DB_EXEC_PLAIN);
  if (rc != 0)
    SES_print_qelerr(db_conn_log(conn), 1, "Grant of all on %U to %U failed (%d).\n", table, admin,
                     rc);
}

// Makes the next standalone table of the active session with its one index. The table has no
// logfile_data_id column, so it can hold the rows of a single log.
int S_create_standalone_table(DB_ConnectionRecord *conn) {
  SES_print_qelerr(db_conn_log(conn), 1, "In S_create_standalone_table...\n");
  SE_WCHAR user[DB_LOG_QUOTED_UNITS], table[DB_LOG_NAME_UNITS], index[DB_LOG_NAME_UNITS];
  int rc = db_quote_identifier(conn->user_name, user, DB_LOG_QUOTED_UNITS);
  // The session's number has to advance before either name is built, because table and index names
  // are both derived from the current number. S_name_data_table later derives the table's name the
  // same way, so no other standalone table may be made in between. Quoting comes first, so a user
  // name that cannot be quoted uses up no number.
  if (rc == SE_SUCCESS) rc = db_increment_logstandaloneid_activesession(conn);
  DBTUNE_KEYWORD_INFO *config = nullptr;
  if (rc == SE_SUCCESS)
    rc = S_read_user_logfile_config(conn, "file", "standalone logfile table", 0, &config);
  if (rc != SE_SUCCESS) return rc;
  db_make_logfile_standalone_table_name(conn, user, nullptr, table);
  S_standalone_index_name(conn, index);
  rc = S_create_step(conn, "table", table,
                     db_wformat("CREATE TABLE %U (qel_row_id INTEGER NOT NULL) %U", table,
                                db_get_dbtune_str_param(config, kSessionStorage)));
  if (rc == SE_SUCCESS)
    rc = S_create_step(conn, "index", index,
                       db_wformat("CREATE INDEX %U ON %U (qel_row_id) %U", index, table,
                                  db_get_dbtune_str_param(config, kSessionIndex)));
  if (rc != SE_SUCCESS) return rc;
  S_grant_all_to_admin(conn, table);
  // Ends the current transaction, so callers must rule out a user transaction first, as
  // S_get_new_logfile_table does.
  db_transaction_commit(conn);
  return SE_SUCCESS;
}

// Makes the one table that the session's logs share. Rows carry logfile_data_id to tell the logs
// apart, which is why S_log_truncate must count the live session logs before emptying it whole.
int S_create_session_table(DB_ConnectionRecord *conn) {
  SES_print_qelerr(db_conn_log(conn), 1, "In S_create_session_table...\n");
  SE_WCHAR user[DB_LOG_QUOTED_UNITS], table[DB_LOG_NAME_UNITS], index[DB_LOG_NAME_UNITS];
  int rc = db_quote_identifier(conn->user_name, user, DB_LOG_QUOTED_UNITS);
  DBTUNE_KEYWORD_INFO *config = nullptr;
  if (rc == SE_SUCCESS)
    rc = S_read_user_logfile_config(conn, "file", "logfile session table", 0, &config);
  if (rc != SE_SUCCESS) return rc;
  db_make_logfile_session_table_name(conn, user, nullptr, table);
  const SE_WCHAR *storage = db_get_dbtune_str_param(config, kSessionIndex);
  rc = S_create_step(conn, "table", table,
                     db_wformat("CREATE TABLE %U (logfile_data_id INTEGER NOT NULL,qel_row_id "
                                "INTEGER NOT NULL) %U",
                                table, db_get_dbtune_str_param(config, kSessionStorage)));
  // Index 1 covers the pair, which serves reading or deleting one log by its data id; index 2
  // covers the row id alone, which the pair cannot serve well because its leading column is the
  // data id.
  const char *columns[] = {"logfile_data_id,qel_row_id", "qel_row_id"};
  // A failed table creation skips the loop, and a failed first index skips the second.
  for (int i = 0; rc == SE_SUCCESS && i < 2; ++i) {
    S_session_index_name(conn, i + 1, index);
    rc = S_create_step(
        conn, "index", index,
        db_wformat("CREATE INDEX %U ON %U (%s) %U", index, table, columns[i], storage));
  }
  if (rc != SE_SUCCESS) return rc;
  S_grant_all_to_admin(conn, table);
  db_transaction_commit(conn);
  return SE_SUCCESS;
}

// One logfile_util call: the block's own binds by kind.
enum class PoolCallKind { kBorrow, kReturn, kEmpty, kPurge };
// The meaning of the fields depends on kind, and S_bind_pool_call binds just those the kind uses.
// The binds point into this record, so it must stay alive and unmoved until the block has run.
struct PoolCall {
  PoolCallKind kind;
  // The connection id for kBorrow and kPurge, the pool table id for kReturn, and an unused 0 for
  // kEmpty.
  int32_t number;
  int32_t check;
  // Where the block writes the lent table's id; null for every kind but kBorrow.
  int32_t *table_id;
  // The table name for kEmpty and the owner for kPurge; empty for the other two.
  std::u16string text;
};

// Callback for db_package_run, which hands back the PoolCall as context. Binding stops at the
// first failure, and any failure is reported as SE_DB_IO_ERROR.
int S_bind_pool_call(DB_SDA_DEF *sda, void *context) {
  auto *c = static_cast<PoolCall *>(context);
  auto bind_int = [sda](const char *name, int32_t *v) {
    return db_sda_bind_by_name(sda, name, v, 4, SQLT_INT, nullptr, nullptr);
  };
  auto bind_text = [sda, c](const char *name) {
    // The length is in bytes, two per UTF-16 unit and without a terminator: a name of 13 units is
    // bound as 26 bytes.
    return db_sda_bind_by_name(sda, name, c->text.data(), static_cast<sb4>(c->text.size() * 2),
                               SQLT_CHR, nullptr, nullptr);
  };
  int rc = 0;
  switch (c->kind) {
    case PoolCallKind::kBorrow:
      rc = bind_int(":in_qel_id", &c->number);
      if (rc == 0) rc = bind_int(":in_check_orphans", &c->check);
      if (rc == 0) rc = bind_int(":out_table_id", c->table_id);
      break;
    case PoolCallKind::kReturn:
      rc = bind_int(":in_table_id", &c->number);
      break;
    case PoolCallKind::kEmpty:
      rc = bind_text(":in_table_name");
      break;
    case PoolCallKind::kPurge:
      rc = bind_int(":in_qel_id", &c->number);
      if (rc == 0) rc = bind_text(":in_owner");
      break;
  }
  return rc == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// Runs one procedure of logfile_util. The %U in body is filled with the quoted admin name, so the
// package is found in that schema whichever user is connected.
int S_run_pool_call(DB_ConnectionRecord *conn, const char *body, const char *procedure,
                    PoolCall *call) {
  SE_WCHAR admin[DB_LOG_QUOTED_UNITS];
  int rc = db_quote_identifier(S_log_admin(conn), admin, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  std::string text = std::string("BEGIN /* Korvex plsql */ ") + body;
  std::u16string block = db_package_block(text.c_str(), admin);
  std::string name;
  // This narrow name is passed beside the block and is not part of its SQL, so replacing units of
  // 128 and above with '?' cannot change which package runs.
  for (const SE_WCHAR *c = S_log_admin(conn); *c; ++c)
    name += *c < 128 ? static_cast<char>(*c) : '?';
  name = name + ".logfile_util." + procedure;
  return db_package_run(conn, block.c_str(), name.c_str(), S_bind_pool_call, call, 8);
}

// Asks the pool for a table into *pool_id (0: none lent).
int S_get_qel_logfile_pool(DB_ConnectionRecord *conn, int32_t *pool_id) {
  // A pool size of 0 means there is nothing to borrow, so the database is not asked at all.
  if (conn->logfile_pool_size == 0) {
    *pool_id = 0;
    return SE_SUCCESS;
  }
  int64_t now = time(nullptr);
  if (now - conn->log_pool_miss_time < kPoolRetrySeconds) return SE_SUCCESS;
  // The block receives 1 when more than 300 seconds have passed since the recorded orphan check,
  // else 2; at exactly 300 seconds it is still 2.
  bool check = now - conn->log_orphan_check_time > kOrphanCheckSeconds;
  PoolCall call{PoolCallKind::kBorrow, db_get_current_qel_id(conn), check ? 1 : 2, pool_id, u""};
  *pool_id = 0;
  int rc = S_run_pool_call(
      conn, "%U.logfile_util.logfile_pool_get_id (:in_qel_id,:in_check_orphans,:out_table_id );",
      "logfile_pool_get_id", &call);
  // A failed call does not start the ten-second wait, so the next new log asks the pool again at
  // once.
  if (rc != SE_SUCCESS) return rc;
  // An empty pool is an answer, not an error: the id becomes 0 and the status stays SE_SUCCESS.
  // Callers therefore have to test the id, not the status, to learn whether a table was lent.
  if (*pool_id <= 0) {
    *pool_id = 0;
    conn->log_pool_miss_time = now;
    if (check) conn->log_orphan_check_time = now;
  }
  return SE_SUCCESS;
}

// Pool tables belong to the admin user, and Oracle lets a user truncate another schema's table
// only with a special privilege, so the emptying goes through the package.
int S_truncate_logfile_data_table(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  PoolCall call{PoolCallKind::kEmpty, 0, 0, nullptr, table};
  return S_run_pool_call(conn, "%U.logfile_util.logpool_tab_trunc (:in_table_name);",
                         "logpool_tab_trunc", &call);
}

// One 32-bit integer bind of a statement: its name and value.
struct S_IntBind {
  const char *name;
  int32_t value;
};

// Runs a statement with its integer binds, committed unless inside a user
// transaction; 0, or the Oracle error mapped as the DDL runner maps it (the
// error recorded).
int S_execute_bound(DB_ConnectionRecord *conn, const std::u16string &sql,
                    std::initializer_list<S_IntBind> binds) {
  // The list's elements are const while a bind needs a writable address, hence the copy. The
  // vector must not grow after the first bind, since the statement keeps pointers into it until it
  // has run.
  std::vector<S_IntBind> values(binds);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = static_cast<int32_t>(values.size());
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  for (size_t i = 0; rc == SE_SUCCESS && i < values.size(); ++i)
    rc = db_sda_bind_by_name(&sda, values[i].name, &values[i].value, 4, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  // A DELETE or UPDATE that matches no row is a success here.
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    // The error has to be fetched before the statement is freed. When the statement carries no
    // Oracle code, the status of the failed step is returned unmapped.
    ErrorVector e = db_sda_oci_error(&sda);
    if (e.code != 0) dberr(conn, e);
    db_sda_free(&sda);
    return e.code != 0 ? S_map_oracle_error(e.code) : rc;
  }
  db_sda_free(&sda);
  db_commit_unless_user_trans(conn);
  return SE_SUCCESS;
}

// Runs a statement on a log's data table (with its integer binds); -51
// with the error recorded.
int S_run_on_table(DB_ConnectionRecord *conn, const std::u16string &sql, const char *trace,
                   std::initializer_list<S_IntBind> binds = {}) {
  if (db_is_user_trans(conn))
    SES_print_qelerr(db_conn_log(conn), 1,
                     "\n%s() USER Transaction Logfile Delete - No Commit on Delete\n", trace);
  // With no binds the text runs as it is through S_execute_immediate; otherwise S_execute_bound
  // runs it and commits outside a user transaction.
  int rc = binds.size() ? S_execute_bound(conn, sql, binds) : S_execute_immediate(conn, sql);
  // SE_LOG_NOEXIST counts as done, so deleting what is already gone does not fail.
  return rc == SE_SUCCESS || rc == SE_LOG_NOEXIST ? SE_SUCCESS : rc;
}

}  // namespace

int S_release_qel_logfile_pool(DB_ConnectionRecord *conn, int32_t pool_id) {
  PoolCall call{PoolCallKind::kReturn, pool_id, 0, nullptr, u""};
  return S_run_pool_call(conn, "%U.logfile_util.logfile_pool_rel_id (:in_table_id );",
                         "logfile_pool_rel_id", &call);
}

int S_purge_tmp_logs_call(DB_ConnectionRecord *conn, int32_t qel_id, const SE_WCHAR *owner) {
  PoolCall call{PoolCallKind::kPurge, qel_id, 0, nullptr, owner};
  return S_run_pool_call(conn, "%U.logfile_util.purge_tmp_logs (:in_qel_id,:in_owner);",
                         "purge_tmp_logs", &call);
}

int S_get_session_log_count(DB_ConnectionRecord *conn) {
  int count = 0;
  // The walk stops at the second live log, because S_log_truncate asks merely whether the session
  // table is shared. Entries marked deleted do not count.
  for (DB_LogFileEntry *e = conn->log_entries; e && count < 2; e = e->next)
    if (!e->deleted && (e->log.flags & SE_LOG_SESSION_TABLE)) ++count;
  return count;
}

// Tries the kinds in a fixed order: a table of the log's own (lent, then created), the session
// table (existing, lent, then created), and last the shared table. A non-zero status may come back
// together with a valid placement, so the caller must look at the flags and *shared as well.
int S_get_new_logfile_table(DB_ConnectionRecord *conn, SE_LogFile *log, bool *shared) {
  *shared = false;
  const int32_t kinds = SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE;
  // Lent and created tables count against the same limit: with a limit of 2 and a count of 0 or 1
  // the log gets its own table, while at 2 it moves on to the session table.
  if (conn->log_own_table_count < conn->max_standalone_logs) {
    int rc = S_get_qel_logfile_pool(conn, &log->pool_table_id);
    if (log->pool_table_id > 0) {
      ++conn->log_own_table_count;
      // Both kind bits are cleared before one is set, so a log can never carry the two together.
      log->flags = (log->flags & ~kinds) | SE_LOG_OWN_TABLE;
      return rc;
    }
    // Creating a table would commit the user's work, so the log goes to the shared table, and the
    // status of the pool call is passed on.
    if (db_is_user_trans(conn)) {
      *shared = true;
      return rc;
    }
    rc = S_create_standalone_table(conn);
    if (rc != SE_SUCCESS) {
      // Lowering the limit to the present count stops repeated attempts: with a limit of 5 and a
      // count of 2 it becomes 2, and the next log fails the test 2 < 2 and skips the creation.
      conn->max_standalone_logs = conn->log_own_table_count;
      if (db_get_sessionlog_created_activesession(conn))
        log->flags = (log->flags & ~kinds) | SE_LOG_SESSION_TABLE;
      else
        *shared = true;
      return rc;
    }
    ++conn->log_own_table_count;
    log->flags = (log->flags & ~kinds) | SE_LOG_OWN_TABLE;
    return SE_SUCCESS;
  }
  if (conn->allow_session_logfile == 0) {
    *shared = true;
    return SE_SUCCESS;
  }
  if (db_get_sessionlog_created_activesession(conn)) {
    log->flags = (log->flags & ~kinds) | SE_LOG_SESSION_TABLE;
    // The session's table may itself be a pool table. Its id has to travel with the log, because
    // S_name_data_table picks the pool name by that id.
    log->pool_table_id = db_get_sessionlogpoolid_activesession(conn);
    return SE_SUCCESS;
  }
  int rc = S_get_qel_logfile_pool(conn, &log->pool_table_id);
  if (log->pool_table_id > 0) {
    log->flags = (log->flags & ~kinds) | SE_LOG_SESSION_TABLE;
    // Recording the table and its id with the session makes later session logs share it instead of
    // borrowing another.
    db_set_sessionlog_created_activesession(conn, 1);
    db_set_sessionlogpoolid_activesession(conn, log->pool_table_id);
    return rc;
  }
  if (db_is_user_trans(conn)) {
    *shared = true;
    return rc;
  }
  rc = S_create_session_table(conn);
  if (rc != SE_SUCCESS) {
    // One failed creation turns session tables off for this connection, so later logs that reach
    // this test go straight to the shared table.
    conn->allow_session_logfile = 0;
    *shared = true;
    return rc;
  }
  log->flags = (log->flags & ~kinds) | SE_LOG_SESSION_TABLE;
  db_set_sessionlog_created_activesession(conn, 1);
  return SE_SUCCESS;
}

void S_name_data_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, SE_LogFile *log) {
  log->data_database[0] = 0;
  // The pool id is tested before the flags because a lent table may serve as an own table or as
  // the session table. The log's owner then becomes the admin user, and id 7 gives the name
  // QEL_logpool_7.
  if (log->pool_table_id > 0) {
    db_wcopy(log->owner, 32, S_log_admin(conn));
    SES_wsprintf(log->data_table, "QEL_logpool_%d", log->pool_table_id);
    return;
  }
  db_wcopy(log->owner, 32, owner);
  // Both derived names come from the active session's present state, so this must run for a new
  // log before the session moves on to another standalone table.
  if (log->flags & SE_LOG_OWN_TABLE)
    db_make_logfile_standalone_table_name(conn, nullptr, nullptr, log->data_table);
  else if (log->flags & SE_LOG_SESSION_TABLE)
    db_make_logfile_session_table_name(conn, nullptr, nullptr, log->data_table);
  else
    SES_wsprintf(log->data_table, "QEL_logfile_data");
}

// Removes every row without looking at the data id, so the caller must be sure that no other live
// log uses the table.
int S_empty_own_table(DB_ConnectionRecord *conn, const SE_LogFile *log) {
  std::u16string table;
  int rc = S_data_table(log, &table);
  if (rc != SE_SUCCESS) return rc;
  // TRUNCATE commits implicitly in Oracle and cannot be rolled back; a DELETE leaves the user's
  // transaction open and can be undone with it.
  if (db_is_user_trans(conn))
    return S_run_on_table(conn, db_wformat("DELETE FROM %U", table.c_str()),
                          "S_delete_shared_logfile_data_table");
  if (log->pool_table_id > 0) return S_truncate_logfile_data_table(conn, table.c_str());
  // REUSE STORAGE keeps the table's allocated space for the rows that come next.
  rc =
      db_execute_ddlsql(conn, db_wformat("TRUNCATE TABLE %U REUSE STORAGE ", table.c_str()).c_str(),
                        0, DB_EXEC_PLAIN);
  return rc == 0 ? SE_SUCCESS : S_map_oracle_error(rc);
}

int S_delete_log_rows(DB_ConnectionRecord *conn, const SE_LogFile *log) {
  std::u16string table;
  int rc = S_data_table(log, &table);
  if (rc != SE_SUCCESS) return rc;
  // A standalone table has no logfile_data_id column, so the condition used below would be an
  // error here; all its rows belong to this log anyway.
  if (S_is_standalone(log))
    return S_run_on_table(conn, db_wformat("DELETE FROM %U", table.c_str()),
                          "S_delete_logfile_data_table_by_id");
  // The id is bound rather than written into the text, so the statement reads the same for every
  // log in the table and Oracle can reuse its parsed form.
  return S_run_on_table(
      conn, db_wformat("DELETE FROM %U WHERE logfile_data_id = :data_id", table.c_str()),
      "S_delete_logfile_data_table_by_id", {{":data_id", log->data_id}});
}

namespace {

// A fresh data id for a shared-table log, from its owner's sequence.
int S_fresh_data_id(DB_ConnectionRecord *conn, const SE_LogFile *log, int32_t *id) {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  // The log's name may be qualified; an unqualified one falls back to the connected user. The id
  // must come from that owner's sequence, as the rows are keyed in that owner's tables.
  int rc = S_parse_logfile_name(conn, log->name, conn->user_name, owner, name);
  return rc == SE_SUCCESS ? S_get_next_logfile_id(conn, owner, id) : rc;
}

// Points a shared-table log's catalogue row (and the connection's entries
// of it) at data id `id`.
int S_point_at_data_id(DB_ConnectionRecord *conn, SE_LogFile *log, int32_t id) {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS], quoted[DB_LOG_QUOTED_UNITS];
  int rc = S_parse_logfile_name(conn, log->name, conn->user_name, owner, name);
  if (rc == SE_SUCCESS) rc = db_quote_identifier(owner, quoted, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  rc = S_execute_bound(
      conn,
      db_wformat("UPDATE %U.qel_logfiles set logfile_data_id = :lf_data_id WHERE logfile_id = "
                 ":lf_id",
                 quoted),
      {{":lf_data_id", id}, {":lf_id", log->logfile_id}});
  if (rc != SE_SUCCESS) return rc;
  // The record and the cached entries change after the UPDATE has succeeded, so a refused update
  // leaves memory and catalogue in agreement on the old id.
  log->data_id = id;
  // The same log may be in the list more than once; an entry left with the old id would go on
  // reading and writing the abandoned rows.
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next)
    if (e->log.logfile_id == log->logfile_id) e->log.data_id = id;
  return SE_SUCCESS;
}

}  // namespace

int S_log_truncate(DB_ConnectionRecord *conn, SE_LogFile *log) {
  if (!(log->flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE))) {
    if (log->flags & SE_LOG_DELETE_ROWS) return S_delete_log_rows(conn, log);
    // A fresh data id; the old rows wait for the orphan purge.
    int32_t id = 0;
    // Nothing is deleted on this path, so its cost does not grow with the log: going from data id
    // 12 to 13 makes the log empty however many rows 12 has.
    int rc = S_fresh_data_id(conn, log, &id);
    return rc == SE_SUCCESS ? S_point_at_data_id(conn, log, id) : rc;
  }
  // Emptying the session table whole would take the other logs' rows too, so with a second live
  // session log the delete goes by data id.
  if ((log->flags & SE_LOG_SESSION_TABLE) && S_get_session_log_count(conn) > 1)
    return S_delete_log_rows(conn, log);
  return S_empty_own_table(conn, log);
}

namespace {

// A log with a table of its own takes src's ids it lacks, then loses those
// src lacks: emptying it first (a TRUNCATE, outside a user transaction)
// could not be undone when the ids were then refused. Outside a user
// transaction the two are committed together, or rolled back.
int S_merge_into_own_table(DB_ConnectionRecord *conn, const SE_LogFile *src,
                           const SE_LogFile *dst) {
  std::u16string from, to, table;
  // The aliases f (source) and t (destination) are used again in both statements below. Each text
  // ends in a WHERE condition, which is what lets them append their own AND.
  int rc = S_rows_of(src, "f", &from);
  if (rc == SE_SUCCESS) rc = S_rows_of(dst, "t", &to);
  if (rc == SE_SUCCESS) rc = S_data_table(dst, &table);
  if (rc != SE_SUCCESS) return rc;
  bool standalone = S_is_standalone(dst);
  // The destination's data id goes into the select list as a literal: for id 12 the insert selects
  // "12, f.qel_row_id". A standalone table has no such column and gets neither the name nor the
  // value.
  const std::u16string id = standalone ? u"" : db_wformat("%d, ", dst->data_id);
  // With source ids 1, 2, 3 and destination ids 2, 3, 4, the insert adds 1 and the delete removes
  // 4, leaving 1, 2, 3. DISTINCT keeps a repeated source id from being added twice.
  const std::u16string steps[] = {
      db_wformat("INSERT INTO %U (%sqel_row_id) SELECT DISTINCT %Uf.qel_row_id %U AND NOT EXISTS "
                 "(SELECT 1 %U AND t.qel_row_id = f.qel_row_id)",
                 table.c_str(), standalone ? "" : "logfile_data_id, ", id.c_str(), from.c_str(),
                 to.c_str()),
      db_wformat("DELETE %U AND NOT EXISTS (SELECT 1 %U AND f.qel_row_id = t.qel_row_id)",
                 to.c_str(), from.c_str())};
  int orc = 0;
  for (const std::u16string &sql : steps) {
    // The delete must not run after a failed insert, as the log would then lose rows without
    // having gained the new ones.
    if (orc == 0) orc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
    // Affecting no rows is normal, for example when the destination already holds every source id;
    // clearing the code lets the delete still run.
    if (orc == DB_ORA_NO_DATA) orc = 0;
  }
  // Inside a user transaction neither outcome is settled here; ending the transaction, with
  // whatever the steps did, is left to its owner.
  if (!db_is_user_trans(conn)) {
    if (orc == 0)
      db_transaction_commit(conn);
    else
      db_transaction_rollback(conn);
  }
  return orc == 0 ? SE_SUCCESS : S_map_oracle_error(orc);
}

}  // namespace

int S_log_replace_data(DB_ConnectionRecord *conn, const SE_LogFile *src, SE_LogFile *dst) {
  if (dst->flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE))
    return S_merge_into_own_table(conn, src, dst);
  // The new rows under a fresh data id first: until the catalogue points
  // at them, the log keeps its own.
  SE_LogFile fresh = *dst;
  // The copy differs from dst in its data id alone, so S_log_copy_data writes to the same shared
  // table under the new id while dst's present rows stay untouched.
  int rc = S_fresh_data_id(conn, dst, &fresh.data_id);
  if (rc == SE_SUCCESS) rc = S_log_copy_data(conn, src, &fresh);
  // Must be taken before S_point_at_data_id overwrites dst's data id; without it the old rows
  // could no longer be addressed for deletion.
  const SE_LogFile old = *dst;
  if (rc == SE_SUCCESS) rc = S_point_at_data_id(conn, dst, fresh.data_id);
  if (rc != SE_SUCCESS) {
    S_delete_log_rows(conn, &fresh);  // what was copied, if anything was
    return rc;
  }
  // The old rows go with the log's flag, else wait for the orphan purge.
  return (old.flags & SE_LOG_DELETE_ROWS) ? S_delete_log_rows(conn, &old) : SE_SUCCESS;
}

// The insert does not compare with rows the destination already has. S_log_replace_data calls it
// with a fresh data id, under which there is nothing to repeat.
int S_log_copy_data(DB_ConnectionRecord *conn, const SE_LogFile *src, const SE_LogFile *dst) {
  std::u16string from, to;
  int rc = S_data_table(src, &from);
  if (rc == SE_SUCCESS) rc = S_data_table(dst, &to);
  if (rc != SE_SUCCESS) return rc;
  // Every distinct row id of the source, under the destination's data id
  // unless the destination is a table of its own.
  bool into_standalone = S_is_standalone(dst), from_standalone = S_is_standalone(src);
  // The two kinds give four shapes of statement. From a shared table into a standalone one, the
  // data id column and :lf_to_id drop out and :lf_from_id stays in the WHERE clause.
  std::u16string sql = db_wformat(
      "INSERT INTO %U (%s qel_row_id) SELECT DISTINCT%s qel_row_id FROM %U%s", to.c_str(),
      into_standalone ? "" : " logfile_data_id,", into_standalone ? "" : " :lf_to_id,",
      from.c_str(), from_standalone ? "" : " WHERE logfile_data_id = :lf_from_id ");
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // Has to match the placeholders in the text: 2 when neither table is standalone, 1 when one of
  // them is, 0 when both are.
  sda.nbind_cols = (into_standalone ? 0 : 1) + (from_standalone ? 0 : 1);
  // Both logs are const and a bind needs a writable address, so local copies are bound; they must
  // live until the statement has run.
  int32_t from_id = src->data_id, to_id = dst->data_id;
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  int orc = 0;
  if (rc == SE_SUCCESS && !into_standalone)
    orc = db_sda_bind_by_name(&sda, ":lf_to_id", &to_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS && orc == 0 && !from_standalone)
    orc = db_sda_bind_by_name(&sda, ":lf_from_id", &from_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS && orc == 0) orc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  // An empty source is a success that copies nothing. The Oracle error is recorded here, before
  // the statement is freed.
  if (rc == SE_SUCCESS && orc != 0 && orc != DB_ORA_NO_DATA) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  // A failed prepare, bind or execute all reach the caller as the same SE_DB_IO_ERROR.
  if (rc != SE_SUCCESS) return SE_DB_IO_ERROR;
  db_commit_unless_user_trans(conn);
  return SE_SUCCESS;
}

int S_log_purge_deleted_data(DB_ConnectionRecord *conn, const SE_WCHAR *owner) {
  if (!conn->repository_present) return SE_SUCCESS;
  SE_WCHAR quoted[DB_LOG_QUOTED_UNITS];
  // A null or empty owner means the connected user.
  int rc =
      db_quote_identifier(owner && owner[0] ? owner : conn->user_name, quoted, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  // Clears the rows that S_log_truncate and S_log_replace_data leave behind when a log lacks
  // SE_LOG_DELETE_ROWS. The hint asks Oracle for a hash anti-join, which avoids searching the
  // catalogue again for each data row.
  rc = S_run_on_table(conn,
                      db_wformat("DELETE FROM %U.QEL_logfile_data WHERE logfile_data_id NOT IN "
                                 "(SELECT /*+ HASH_AJ */ logfile_data_id from %U.QEL_logfiles)",
                                 quoted, quoted),
                      "S_log_purge_deleted_data");
  return rc == SE_TABLE_NOEXIST ? SE_SUCCESS : rc;
}

// The function-level try turns any C++ exception, such as a failed string allocation, into a
// status, since none may cross the C interface.
extern "C" int db_log_purge_deleted_data(DB_ConnectionRecord *conn, const SE_WCHAR *owner) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_log_purge_deleted_data(conn, owner);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

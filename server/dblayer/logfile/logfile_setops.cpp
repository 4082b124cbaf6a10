// Set operations over log files: counting a log's distinct ids, writing
// the intersection, union, difference or symmetric difference of two logs
// into a third, copying a log under another name and removing duplicate
// ids, all in SQL over the logs' data tables (of any kind).
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "logfile_internal.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

int S_rows_of(const SE_LogFile *log, const char *alias, std::u16string *out) {
  std::u16string table;
  int rc = S_data_table(log, &table);
  if (rc != SE_SUCCESS) return rc;
  *out = S_is_standalone(log) ? db_wformat("FROM %U %s WHERE 1 = 1", table.c_str(), alias)
                              : db_wformat("FROM %U %s WHERE %s.logfile_data_id = %d",
                                           table.c_str(), alias, alias, log->data_id);
  return SE_SUCCESS;
}

namespace {

// Writes the combination of first and second into result.
int S_write_combination(DB_ConnectionRecord *conn, const SE_LogFile *first,
                        const SE_LogFile *second, const SE_LogFile *result, int32_t operation) {
  std::u16string a, b, target;
  int rc = S_rows_of(first, "a", &a);
  if (rc == SE_SUCCESS) rc = S_rows_of(second, "b", &b);
  if (rc != SE_SUCCESS) return rc;
  std::u16string table;
  rc = S_data_table(result, &table);
  if (rc != SE_SUCCESS) return rc;
  bool standalone = S_is_standalone(result);
  std::u16string id = standalone ? u"" : db_wformat("%d,", result->data_id);
  std::u16string in_b = db_wformat("SELECT b.qel_row_id %U", b.c_str());
  std::u16string in_a = db_wformat("SELECT a.qel_row_id %U", a.c_str());
  std::u16string select;
  switch (operation) {
    case 1:
      select = db_wformat("SELECT DISTINCT %U a.qel_row_id %U AND a.qel_row_id IN (%U)", id.c_str(),
                          a.c_str(), in_b.c_str());
      break;
    case 2:
      select = db_wformat("SELECT %U u.qel_row_id FROM (%U UNION %U) u", id.c_str(), in_a.c_str(),
                          in_b.c_str());
      break;
    // The ids of one log missing from the other by NOT EXISTS: the data
    // tables' ids take no null, so it keeps what NOT IN would, and the
    // server plans it as a hash anti-join at any size (a NOT IN list is
    // compared row by row once it outgrows the server's hash memory).
    case 3:
      select = db_wformat("SELECT %U a.qel_row_id %U AND NOT EXISTS (%U AND %U)", id.c_str(),
                          a.c_str(), in_b.c_str(), u"b.qel_row_id = a.qel_row_id");
      break;
    case 4:
      select = db_wformat(
          "SELECT %U u.qel_row_id FROM (%U AND NOT EXISTS (%U AND %U) UNION %U AND "
          "NOT EXISTS (%U AND %U)) u",
          id.c_str(), in_a.c_str(), in_b.c_str(), u"b.qel_row_id = a.qel_row_id", in_b.c_str(),
          in_a.c_str(), u"a.qel_row_id = b.qel_row_id");
      break;
    default:
      return SE_INVALID_PARAM_VALUE;
  }
  std::u16string sql = db_wformat("INSERT INTO %U (%sqel_row_id) %U", table.c_str(),
                                  standalone ? "" : "logfile_data_id, ", select.c_str());
  rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  return rc == 0 ? SE_SUCCESS : S_map_oracle_error(rc);
}

// The record of a new log like model under owner.name, its data table to
// be chosen anew.
void S_like(const SE_LogFile *model, const SE_WCHAR *owner, const SE_WCHAR *name,
            int32_t extra_flags, SE_LogFile *out) {
  *out = *model;
  SES_wsprintf(out->name, "%U.%U", owner, name);
  out->logfile_id = out->data_id = out->session_tag = out->pool_table_id = 0;
  out->flags &= ~(SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE | SE_LOG_NAMED_TABLE);
  out->flags |= extra_flags;
}

// A new log made like model under owner.name.
int S_create_like(DB_ConnectionRecord *conn, const SE_LogFile *model, const SE_WCHAR *owner,
                  const SE_WCHAR *name, int32_t extra_flags, SE_LogFile *out) {
  S_like(model, owner, name, extra_flags, out);
  return DB_log_create(conn, out);
}

// The bind record of a kept count statement.
struct S_CountBinds {
  SE_WCHAR key[DB_LOG_SLOT_KEY_UNITS];
  int32_t data_id;
  int32_t count;
};

// The distinct ids of a log that shares its data table with others (the
// owner's shared table, a session or a pool table), counted by the
// connection's kept statement for that table.
int S_cached_log_count(DB_ConnectionRecord *conn, const SE_LogFile *log, int32_t *count) {
  std::u16string table;
  int rc = S_data_table(log, &table);
  if (rc != SE_SUCCESS) return rc;
  bool shared = !(log->flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE));
  DB_ConnectionCursor *slot = shared ? &conn->logfile_count_slot : &conn->session_log_count_slot;
  std::u16string sql = db_wformat(
      "SELECT count(DISTINCT qel_row_id) FROM  %U WHERE logfile_data_id = :id", table.c_str());
  void *record = nullptr;
  rc = S_keyed_slot_prepare(conn, slot, table.c_str(), sql, sizeof(S_CountBinds), 1, 1, &record);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_CountBinds *>(record);
  b->data_id = log->data_id;
  b->count = 0;
  rc = db_sda_define_by_pos(&slot->sda, 1, &b->count, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_by_name(&slot->sda, ":id", &b->data_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_and_fetch(&slot->sda, 1);
  if (rc != SE_SUCCESS) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    S_keyed_slot_done(conn, slot, false);
    return SE_DB_IO_ERROR;
  }
  *count = b->count;
  S_keyed_slot_done(conn, slot, true);
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int DB_log_count(DB_ConnectionRecord *conn, const SE_LogFile *log, int32_t *count) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!log || !count) return SE_INVALID_PARAM_VALUE;
  *count = 0;
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next) {
    if (e->log.logfile_id != log->logfile_id || !e->open || e->mode == DB_LOG_MODE_READ) continue;
    rc = S_flush_entry(conn, e);
    if (rc != SE_SUCCESS) return rc;
  }
  if (S_is_standalone(log)) {  // the whole table is the log's
    std::u16string rows;
    rc = S_rows_of(log, "a", &rows);
    if (rc != SE_SUCCESS) return rc;
    std::u16string sql = db_wformat("SELECT count(DISTINCT a.qel_row_id) %U", rows.c_str());
    return db_execute_select_int(conn, sql.c_str(), count);
  }
  return S_cached_log_count(conn, log, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_combine(DB_ConnectionRecord *conn, const SE_WCHAR *first_name,
                   const SE_WCHAR *second_name, const SE_WCHAR *result_name, int32_t operation,
                   int32_t *count) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!count || !first_name || !second_name || !result_name) return SE_INVALID_PARAM_VALUE;
  *count = 0;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  SE_WCHAR owner1[DB_OWNER_NAME_UNITS], name1[DB_TABLE_NAME_UNITS];
  SE_WCHAR owner2[DB_OWNER_NAME_UNITS], name2[DB_TABLE_NAME_UNITS];
  if (S_parse_logfile_name(conn, result_name, conn->user_name, owner, name) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  if (!S_may_change(conn, owner)) return SE_LOGS_NOT_ENABLED;
  if (S_parse_logfile_name(conn, first_name, conn->user_name, owner1, name1) != SE_SUCCESS ||
      S_parse_logfile_name(conn, second_name, conn->user_name, owner2, name2) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  if (operation < 1 || operation > 4) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR full[DB_LOG_NAME_UNITS], full1[DB_LOG_NAME_UNITS], full2[DB_LOG_NAME_UNITS];
  SES_wsprintf(full, "%U.%U", owner, name);
  SES_wsprintf(full1, "%U.%U", owner1, name1);
  SES_wsprintf(full2, "%U.%U", owner2, name2);
  bool into_input = SES_wstrcmp(full, full1) == 0 || SES_wstrcmp(full, full2) == 0;
  if (S_log_is_open(conn, full1) || S_log_is_open(conn, full2)) return SE_LOG_IS_OPEN;

  SE_LogFile first{}, second{}, existing{};
  rc = DB_log_get_by_name(conn, full1, &first);
  if (rc == SE_SUCCESS) rc = DB_log_get_by_name(conn, full2, &second);
  if (rc != SE_SUCCESS) return rc;
  if (!into_input && DB_log_get_by_name(conn, full, &existing) == SE_SUCCESS) return SE_LOG_EXISTS;
  const int32_t kind = SE_LOG_ROWID_LOG | SE_LOG_LAYER_LOG | SE_LOG_COLUMN_LOG;
  if ((first.flags & kind) != (second.flags & kind) || first.layer_id != second.layer_id ||
      first.registration_id != second.registration_id)
    return SE_INVALID_PARAM_VALUE;

  // A result that is an input is computed into a temporary log first.
  SE_WCHAR out_owner[DB_OWNER_NAME_UNITS], out_name[DB_TABLE_NAME_UNITS];
  db_wcopy(out_owner, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(out_name, DB_TABLE_NAME_UNITS, name);
  if (into_input) {
    SE_WCHAR temp[DB_LOG_NAME_UNITS];
    rc = DB_log_make_name(conn, temp);
    if (rc == SE_SUCCESS)
      rc = S_parse_logfile_name(conn, temp, conn->user_name, out_owner, out_name);
    if (rc != SE_SUCCESS) return rc;
  }
  SE_LogFile result{};
  rc = S_create_like(conn, &first, out_owner, out_name, into_input ? SE_LOG_DELETE_ROWS : 0,
                     &result);
  if (rc != SE_SUCCESS) return rc;
  rc = S_write_combination(conn, &first, &second, &result, operation);
  if (rc == SE_SUCCESS) db_commit_unless_user_trans(conn);
  if (rc == SE_SUCCESS) rc = DB_log_count(conn, &result, count);
  if (rc == SE_SUCCESS && into_input) {
    SE_LogFile target = SES_wstrcmp(full, full1) == 0 ? first : second;
    rc = S_log_replace_data(conn, &result, &target);
    int drc = S_log_delete(conn, out_owner, out_name);
    if (rc == SE_SUCCESS) rc = drc;
    if (rc != SE_SUCCESS) *count = 0;
    return rc;
  }
  if (rc != SE_SUCCESS) {
    S_log_delete(conn, out_owner, out_name);
    *count = 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_copy(DB_ConnectionRecord *conn, const SE_WCHAR *source_name,
                const SE_WCHAR *destination_name) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!source_name || !destination_name) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  SE_WCHAR src_owner[DB_OWNER_NAME_UNITS], src_name[DB_TABLE_NAME_UNITS];
  if (S_parse_logfile_name(conn, destination_name, conn->user_name, owner, name) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  if (!S_may_change(conn, owner)) return SE_LOGS_NOT_ENABLED;
  if (S_parse_logfile_name(conn, source_name, conn->user_name, src_owner, src_name) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  SE_WCHAR full[DB_LOG_NAME_UNITS], src_full[DB_LOG_NAME_UNITS];
  SES_wsprintf(full, "%U.%U", owner, name);
  SES_wsprintf(src_full, "%U.%U", src_owner, src_name);
  if (SES_wstrcmp(full, src_full) == 0) return SE_INVALID_PARAM_VALUE;
  SE_LogFile source{}, existing{};
  rc = DB_log_get_by_name(conn, src_full, &source);
  if (rc != SE_SUCCESS) return rc;
  if (S_log_is_open(conn, src_full)) return SE_LOG_IS_OPEN;
  SE_LogFile copy{};
  S_like(&source, owner, name, 0, &copy);
  if (DB_log_get_by_name(conn, full, &existing) == SE_SUCCESS) {
    if (S_log_is_open(conn, full)) return SE_LOG_IS_OPEN;
    // What may refuse the copy (its table, layer or column gone since the
    // source was made) is asked before the destination goes.
    SE_LogFile probe = copy;
    SE_WCHAR probe_owner[DB_OWNER_NAME_UNITS], probe_name[DB_TABLE_NAME_UNITS];
    rc = S_check_new_log(conn, &probe, probe_owner, probe_name);
    // A temporary copy of the current user's takes over the destination's
    // own, session or pool table (the pool table held for it, not given
    // back); any other goes to the shared tables, which a user transaction
    // may not make: that is asked first too.
    bool takes_table = !(copy.flags & SE_LOG_PERSISTENT) &&
                       SES_wstrcmp(owner, conn->user_name) == 0 &&
                       (existing.flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE));
    if (rc == SE_SUCCESS && !takes_table) rc = S_ready_shared_tables(conn);
    if (rc == SE_SUCCESS) {
      const int32_t hold = conn->hold_log_pool_tables;
      conn->hold_log_pool_tables = 1;
      rc = S_log_delete(conn, owner, name);
      conn->hold_log_pool_tables = hold;
    }
    if (rc != SE_SUCCESS) return rc;
  }
  rc = DB_log_create(conn, &copy);
  if (rc != SE_SUCCESS) return rc;
  rc = S_log_copy_data(conn, &source, &copy);
  if (rc != SE_SUCCESS) S_log_delete(conn, owner, name);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_sort(DB_ConnectionRecord *conn, const SE_WCHAR *log_name, int32_t *count) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!log_name || !count) return SE_INVALID_POINTER;
  *count = 0;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS], full[DB_LOG_NAME_UNITS];
  if (S_parse_logfile_name(conn, log_name, conn->user_name, owner, name) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  if (!S_may_change(conn, owner)) return SE_LOGS_NOT_ENABLED;
  SES_wsprintf(full, "%U.%U", owner, name);
  SE_LogFile log{};
  rc = DB_log_get_by_name(conn, full, &log);
  if (rc != SE_SUCCESS) return rc;
  if (S_log_is_open(conn, full)) return SE_LOG_IS_OPEN;
  if (!S_is_standalone(&log)) {
    // Every repeated row but the first moves to data id -1, which no log
    // holds; the orphan purge removes it.
    std::u16string table;
    rc = S_data_table(&log, &table);
    if (rc != SE_SUCCESS) return rc;
    rc = S_execute_immediate(
        conn, db_wformat("UPDATE %U LF1_ SET LF1_.logfile_data_id = -1 WHERE "
                         "LF1_.logfile_data_id = %d AND LF1_.rowid > ( SELECT MIN(LF2_.rowid) FROM "
                         "%U LF2_ WHERE LF2_.logfile_data_id = %d AND LF2_.qel_row_id = "
                         "LF1_.qel_row_id )",
                         table.c_str(), log.data_id, table.c_str(), log.data_id));
    if (rc != SE_SUCCESS && rc != SE_LOG_NOEXIST) return rc;
  }
  return DB_log_count(conn, &log, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

// Moving chosen rows between states: copying the versions one state shows
// of some rows into another state, and throwing away the edits a state
// (or the latest edits along a lineage) made to some rows. The chosen rows
// arrive as row ids and travel to the server in a temporary row log.
//
// Invariants:
//   1. The rows a copy takes are fixed in a working log before anything is
//      changed, so its own deletions cannot change which rows it copies.
//   2. A lineage restore fixes the entries it undoes in a temporary table
//      before deleting any of them, by their keys (row id and states): the
//      delta tables' keys name one row each on every server.
//   3. Every log and temporary table made is removed again on every path;
//      a failure rolls back with the extended error of the failure kept.
//   4. Inside the caller's user transaction nothing here commits or runs
//      DDL: the lineage restore makes no temporary table, and a failure
//      undoes only the operation's own changes (back to its savepoint).
// Not here: whole states (state_moves.cpp, state_deltas.cpp).
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_lob.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

// "SELECT qel_row_id FROM <data table>" of a closed log, limited to the
// log's data id when its table holds other logs too.
std::u16string S_log_ids(DB_ConnectionRecord *conn, const SE_LogFile *given) {
  // The catalogue's record carries the data id and table the log got.
  SE_LogFile stored{};
  const SE_LogFile *log =
      DB_log_get_by_name(conn, given->name, &stored) == SE_SUCCESS ? &stored : given;
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, log->name, conn->user_name, database, owner, name);
  SE_WCHAR table[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS + 3];
  db_make_logfile_data_table_name(nullptr, log, owner, table);
  std::u16string sql = u"SELECT qel_row_id FROM   " + std::u16string(table) + u" ";
  if (!((log->flags & SE_LOG_OWN_TABLE) && log->pool_table_id <= 0))
    sql += db_wformat("WHERE  logfile_data_id = %d", log->data_id);
  return sql;
}

// Deletes a log of ours, the extended error kept; a failure is logged.
void S_drop_log(DB_ConnectionRecord *conn, const SE_LogFile *log) {
  if (!log->name[0]) return;
  DB_ExtendedErrorRecord kept = conn->xerr;
  if (DB_log_delete(conn, log->name) != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "Unable to delete working logfile %U.\n", log->name);
  conn->xerr = kept;
}

// Runs an immediate statement in mode; Oracle 942 -37, 1031 -25, else -51
// logged with description.
int S_exec(DB_ConnectionRecord *conn, const std::u16string &sql, int mode,
           const char *description) {
  int ora = db_execute_ddlsql(conn, sql.c_str(), 0, mode);
  if (ora == 0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "%s (%d).\n", description, ora);
  return S_failure_status(ora);
}

// Runs op, whose changes a failure undoes: inside the caller's user
// transaction back to a savepoint (the caller's earlier work and its open
// transaction stay), else by a rollback. op's status.
int S_undone_on_failure(DB_ConnectionRecord *conn, const char *mark,
                        const std::function<int()> &op) {
  return db_savepoint_or_undo(conn, mark, op, [conn](int rc) { return S_undo(conn, rc); });
}

// Deletes the state's own adds rows of the chosen rows (a subquery of
// their ids), and then the shapes and rasters only they used (not
// committed).
int S_remove_own_rows(DB_ConnectionRecord *conn, const SE_Registration *reg, const S_CopyNames &n,
                      const std::u16string &state, const std::u16string &chosen,
                      const char *description) {
  const std::u16string own_rows =
      u"QEL_STATE_ID = " + state + u" AND " + n.rowid + u" IN (" + chosen + u")";
  S_OrphanLogs orphans;
  int rc = S_orphan_logs_open(conn, reg, &orphans);
  if (rc == SE_SUCCESS) rc = S_orphan_logs_add(conn, &orphans, n.adds.c_str(), own_rows.c_str());
  if (rc == SE_SUCCESS) rc = S_orphan_logs_close(conn, &orphans);
  if (rc == SE_SUCCESS)
    rc = S_exec(conn, u"DELETE FROM " + n.adds + u" WHERE  " + own_rows + u" ", DB_EXEC_PLAIN,
                description);
  const int cleaned = S_orphan_logs_finish(conn, reg, &orphans, rc == SE_SUCCESS, 0);
  return rc == SE_SUCCESS ? cleaned : rc;
}

// A one-table version selection of the registration's table restricted
// to a log's rows, its columns set per use.
struct S_Selection {
  std::u16string table, rowid, alias;
  std::vector<std::u16string> names;
  std::vector<const SE_WCHAR *> columns;
  DB_StateSelectTable entry{};
  DB_StateSelect select{};

  void set(int64_t state_id, int64_t lineage_name, const SE_WCHAR *lineage, const SE_LogFile *log,
           std::vector<std::u16string> column_names) {
    names = std::move(column_names);
    columns.clear();
    for (const std::u16string &n : names) columns.push_back(n.c_str());
    entry = DB_StateSelectTable{};
    entry.table_name = table.c_str();
    entry.rowid_column = rowid.c_str();
    entry.alias_text = alias.c_str();
    entry.columns = columns.data();
    entry.ncolumns = static_cast<int16_t>(columns.size());
    select = DB_StateSelect{};
    select.filter_type = DB_FILTER_INSERT_SL_JOIN;
    select.source_state_id = state_id;
    select.source_lineage_name = lineage_name;
    select.source_lineage_text = lineage;
    select.tables = &entry;
    select.table_count = 1;
    select.log_file = log;
  }
};

// Builds the selection's clause into *clause. A log in a shared data table
// is limited by its data id, which its runner binds from the selection's
// log: none is left pending on the connection for another statement.
int S_clause(DB_ConnectionRecord *conn, const SE_Registration *reg, S_Selection *s,
             std::u16string *clause) {
  s->entry.registration_id = reg->registration_id;
  SE_WCHAR *text = nullptr;
  int rc = db_make_state_select_clause(conn, nullptr, &s->select, nullptr, s->table.c_str(),
                                       reg->owner, 0, 0, &text, 0, nullptr);
  int32_t pending = 0;
  db_state_select_take_lf_data_id(conn, &pending);
  if (rc == SE_SUCCESS) *clause = text;
  std::free(text);
  return rc;
}

// Runs sql once with the selection's version values bound. 0; the
// prepare's status; -51 logged with description and recorded.
int S_exec_selected(DB_ConnectionRecord *conn, const std::u16string &sql, S_Selection *s,
                    const char *description) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 4;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "%s\n", description);
    db_sda_free(&sda);
    return rc;
  }
  rc = db_state_select_bind_values(&sda, &s->select, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc == DB_ORA_NO_DATA) rc = SE_SUCCESS;
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "%s\n", description);
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return rc;
}

// The names every operation here needs.
int S_names(const SE_Registration *reg, S_CopyNames *n) {
  int rc = S_delta_names(reg, n);
  if (rc != SE_SUCCESS) return rc;
  n->rowid = db_sql_identifier(reg->rowid_column);
  return n->rowid.empty() ? SE_INVALID_PARAM_VALUE : SE_SUCCESS;
}

// The copy once both logs exist.
int S_copy(DB_ConnectionRecord *conn, const SE_Registration *reg, const S_CopyNames &n,
           int64_t source_state, const SE_WCHAR *source_lineage, int64_t source_name,
           int64_t target_state, const SE_WCHAR *target_lineage, int64_t target_name,
           const SE_LogFile *row_log, SE_LogFile *work) {
  S_Selection s;
  s.table = n.base;
  s.rowid = n.rowid;
  s.alias = db_sql_identifier(reg->table_name);
  const std::u16string state = db_wformat("%lld", (long long)target_state);
  // The chosen rows the source shows, into the working log.
  s.set(source_state, source_name, source_lineage, row_log, {u"QEL_STATE_ID", n.rowid});
  std::u16string clause;
  int rc = S_clause(conn, reg, &s, &clause);
  int32_t descriptor = 0;
  if (rc == SE_SUCCESS) rc = DB_log_open(conn, work, 2, &descriptor);
  if (rc == SE_SUCCESS) {
    const char *names[3];
    int64_t values[3];
    int32_t count = 0;
    if (db_sql_names_bind(clause, ":lf_data_id")) {
      names[count] = ":lf_data_id";
      values[count++] = row_log->data_id;
    }
    if (SES_wa_strstr(source_lineage, ":source_state_id")) {
      names[count] = ":source_state_id";
      values[count++] = source_state;
    }
    if (SES_wa_strstr(source_lineage, ":source_lineage_name")) {
      names[count] = ":source_lineage_name";
      values[count++] = source_name;
    }
    rc = db_log_add_user_ids_by_bound_query(conn, descriptor, n.rowid.c_str(), nullptr,
                                            clause.c_str(), nullptr, count, names, values);
    int closed = DB_log_close(conn, descriptor);
    if (rc == SE_SUCCESS) rc = closed;
  }
  if (rc != SE_SUCCESS) return rc;
  const std::u16string chosen = S_log_ids(conn, work);
  // The target's own versions of those rows, and the shapes and rasters
  // only they used.
  rc = S_remove_own_rows(conn, reg, n, state, chosen,
                         "Error when deleting new rows before copy between states");
  if (rc != SE_SUCCESS) return rc;
  // What the target shows of them now is deleted in it.
  s.set(target_state, target_name, target_lineage, work, {n.rowid, u"QEL_STATE_ID"});
  if ((rc = S_clause(conn, reg, &s, &clause)) != SE_SUCCESS) return rc;
  rc = S_exec_selected(conn,
                       u"INSERT INTO " + n.deletes +
                           u" (DELETED_AT,QEL_DELETES_ROW_ID,QEL_STATE_ID) SELECT /*+  */  " +
                           state + u"," + s.alias + u"." + n.rowid + u"," + s.alias +
                           u".QEL_STATE_ID FROM " + clause,
                       &s, "Error when adding delete entries for copy between states.");
  if (rc != SE_SUCCESS) return rc;
  // The source's versions, under the target state, in the adds table's
  // column order; a LONG RAW column, which no INSERT ... SELECT copies,
  // takes a placeholder, and its values follow row by row.
  DB_CopyColumns c;
  if ((rc = db_copy_columns(conn, n.adds.c_str(), &c)) != SE_SUCCESS) return rc;
  for (size_t i = 0; i < c.names.size(); i++)
    if (SES_wstrcasecmp(c.names[i].c_str(), u"QEL_STATE_ID") == 0) c.select[i] = state;
  s.set(source_state, source_name, source_lineage, work, c.select);
  if ((rc = S_clause(conn, reg, &s, &clause)) != SE_SUCCESS) return rc;
  rc = S_exec_selected(
      conn, u"INSERT INTO " + n.adds + u" SELECT /*+  */ " + s.alias + u".* FROM   " + clause, &s,
      "Error when copying rows between states.");
  if (rc != SE_SUCCESS || c.long_raw.empty()) return rc;
  s.set(source_state, source_name, source_lineage, work, {c.long_raw, n.rowid});
  if ((rc = S_clause(conn, reg, &s, &clause)) != SE_SUCCESS) return rc;
  rc = db_copy_longraw_selected(conn,
                                u"SELECT " + s.alias + u"." + c.long_raw + u"," + s.alias + u"." +
                                    n.rowid + u" FROM " + clause,
                                n.adds.c_str(), c.long_raw.c_str(), n.rowid.c_str(),
                                (u"QEL_STATE_ID = " + state).c_str(), &s.select);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "Error when copying rows between states.\n");
  return rc;
}

}  // namespace

extern "C" int DB_registered_table_copy_state_rows(
    DB_ConnectionRecord *conn, const SE_Registration *reg, int64_t source_state_id,
    const SE_WCHAR *source_lineage, int64_t source_lineage_name, int64_t target_state_id,
    const SE_WCHAR *target_lineage, int64_t target_lineage_name, const int32_t *row_ids,
    int32_t count) try {
  if (!conn || !reg || !source_lineage || !target_lineage || (count > 0 && !row_ids))
    return SE_INVALID_POINTER;
  S_CopyNames n;
  int rc = S_names(reg, &n);
  if (rc != SE_SUCCESS) return rc;
  SE_LogFile row_log{}, work{};
  if ((rc = S_create_row_logfile(conn, reg, row_ids, count, &row_log)) != SE_SUCCESS) return rc;
  if ((rc = S_create_row_logfile(conn, reg, nullptr, 0, &work)) != SE_SUCCESS) {
    S_drop_log(conn, &row_log);
    return rc;
  }
  rc = S_undone_on_failure(conn, "qel_copy_state_rows", [&] {
    return S_copy(conn, reg, n, source_state_id, source_lineage, source_lineage_name,
                  target_state_id, target_lineage, target_lineage_name, &row_log, &work);
  });
  S_drop_log(conn, &row_log);
  S_drop_log(conn, &work);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_restore_rows(DB_ConnectionRecord *conn,
                                                const SE_Registration *reg, int64_t state_id,
                                                const int32_t *row_ids, int32_t count) try {
  if (!conn || !reg || (count > 0 && !row_ids)) return SE_INVALID_POINTER;
  S_CopyNames n;
  int rc = S_names(reg, &n);
  if (rc != SE_SUCCESS) return rc;
  SE_LogFile row_log{};
  if ((rc = S_create_row_logfile(conn, reg, row_ids, count, &row_log)) != SE_SUCCESS) return rc;
  const std::u16string state = db_wformat("%lld", (long long)state_id);
  const std::u16string chosen = S_log_ids(conn, &row_log);
  rc = S_undone_on_failure(conn, "qel_restore_rows", [&] {
    int step = S_remove_own_rows(conn, reg, n, state, chosen,
                                 "Error when removing rows from the adds table");
    if (step == SE_SUCCESS)
      step = S_exec(conn,
                    u"DELETE FROM " + n.deletes + u" WHERE  DELETED_AT = " + state +
                        u" AND QEL_DELETES_ROW_ID IN (" + chosen + u")",
                    DB_EXEC_PLAIN, "Error when removing rows from the deletes table");
    return step;
  });
  S_drop_log(conn, &row_log);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The lineage restore inside the caller's user transaction, which no DDL
// or commit may end, so no temporary table fixes the entries: they are
// undone one greatest state at a time, from the lowest up. A row whose
// latest entry along the lineage (L, written in) lies at state t loses its
// entries of t in t's round; its latest entry then lies below t, so the
// later rounds pass it by, and a row whose latest state is above t keeps
// its entries until its own round.
int S_restore_latest_in_place(DB_ConnectionRecord *conn, const S_CopyNames &n,
                              const std::u16string &L, const std::u16string &ids,
                              S_OrphanLogs *orphans) {
  const std::u16string &r = n.rowid;
  const std::u16string entries = u"SELECT " + r + u", QEL_STATE_ID ST FROM " + n.adds + u" WHERE " +
                                 r + u" IN ( " + ids + u" ) AND QEL_STATE_ID IN ( " + L +
                                 u" ) UNION ALL SELECT QEL_DELETES_ROW_ID, DELETED_AT FROM " +
                                 n.deletes + u" WHERE QEL_DELETES_ROW_ID IN ( " + ids +
                                 u" ) AND DELETED_AT IN ( " + L + u" )";
  const std::u16string latest =
      u"SELECT " + r + u", MAX(ST) T_ST FROM (" + entries + u") E_ GROUP BY " + r;
  int rc = S_orphan_logs_add(conn, orphans, n.adds.c_str(),
                             (u"(" + r + u", QEL_STATE_ID) IN ( " + latest + u" )").c_str());
  if (rc == SE_SUCCESS) rc = S_orphan_logs_close(conn, orphans);
  // State ids are not negative: -1 stands for no round left.
  std::u16string above;
  while (rc == SE_SUCCESS) {
    int64_t t = -1;
    rc = db_execute_select_int64(
        conn, (u"SELECT NVL(MIN(T_ST), -1) FROM (" + latest + u") T_" + above).c_str(), &t);
    if (rc != SE_SUCCESS || t < 0) break;
    const std::u16string at = db_wformat("%lld", (long long)t);
    const std::u16string rows =
        u"SELECT " + r + u" FROM (" + entries + u") E_ GROUP BY " + r + u" HAVING MAX(ST) = " + at;
    rc = S_exec(conn,
                u"DELETE FROM " + n.adds + u" WHERE QEL_STATE_ID = " + at + u" AND " + r +
                    u" IN ( " + rows + u" )",
                DB_EXEC_PLAIN, "Error when removing rows from the adds table");
    if (rc == SE_SUCCESS)
      rc = S_exec(conn,
                  u"DELETE FROM " + n.deletes + u" WHERE DELETED_AT = " + at +
                      u" AND QEL_DELETES_ROW_ID IN ( " + rows + u" )",
                  DB_EXEC_PLAIN, "Error when removing rows from the deletes table");
    above = u" WHERE T_ST > " + at;
  }
  return rc;
}

// The lineage restore once the row log exists: outside a user transaction
// the temporary table made, filled and read (the caller empties and drops
// it); inside one, in place.
int S_restore_from_lineage(DB_ConnectionRecord *conn, const S_CopyNames &n,
                           const std::u16string &temp, const SE_StateRecord *state,
                           const SE_LogFile *row_log, S_OrphanLogs *orphans) {
  const char *where = "DB_registered_table_restore_rows_from_lineage_by_rowid(): ";
  const bool in_place = db_is_user_trans(conn) != 0;
  SE_WCHAR *lineage = nullptr;
  int rc = DB_state_lineage_string(conn, state, nullptr, nullptr, &lineage, in_place ? 0 : 1, 0, 6);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "%sError creating state lineage string, result = %d.\n",
                     where, rc);
    return rc;
  }
  const std::u16string L(lineage);
  std::free(lineage);
  const std::u16string ids = S_log_ids(conn, row_log), &r = n.rowid;
  if (in_place) return S_restore_latest_in_place(conn, n, L, ids, orphans);
  // Entries: (row id, the state of the entry, the deleted version's state
  // for a delete record or -1 for an adds row).
  rc =
      S_exec(conn,
             u"CREATE GLOBAL TEMPORARY TABLE " + temp + u"  ON COMMIT PRESERVE ROWS AS SELECT " +
                 r + u", QEL_STATE_ID, QEL_STATE_ID DELETES_STATE FROM " + n.adds + u" WHERE 1 = 2",
             DB_EXEC_PLAIN,
             "DB_registered_table_restore_rows_from_lineage_by_rowid(): Error creating "
             "temporary table");
  if (rc != SE_SUCCESS) return rc;
  S_Selection s;
  s.select.source_state_id = state->state_id;
  s.select.source_lineage_name = state->lineage_name;
  s.select.source_lineage_text = L.c_str();
  rc = S_exec_selected(
      conn,
      u"INSERT INTO " + temp + u" (SELECT a." + r + u", a.QEL_STATE_ID, -1 FROM " + n.adds +
          u" a,  (SELECT " + r + u", MAX(QEL_STATE_ID) AV_ST   FROM " + n.adds + u"   WHERE " + r +
          u" IN ( " + ids + u" ) AND   QEL_STATE_ID IN ( " + L + u" )   GROUP BY " + r +
          u") AV_   WHERE a." + r + u" = AV_." + r +
          u" AND a.QEL_STATE_ID = AV_.AV_ST  UNION ALL  SELECT d.QEL_DELETES_ROW_ID, "
          u"d.DELETED_AT, d.QEL_STATE_ID  FROM " +
          n.deletes + u" d,  (SELECT QEL_DELETES_ROW_ID, MAX(DELETED_AT) DV_ST   FROM " +
          n.deletes + u"   WHERE QEL_DELETES_ROW_ID IN ( " + ids + u" ) AND   DELETED_AT IN ( " +
          L +
          u" )   GROUP BY QEL_DELETES_ROW_ID) DV_  WHERE d.QEL_DELETES_ROW_ID = "
          u"DV_.QEL_DELETES_ROW_ID and d.DELETED_AT = DV_.DV_ST)",
      &s,
      "DB_registered_table_restore_rows_from_lineage_by_rowid(): Error selecting rows from adds "
      "and deletes table.");
  if (rc != SE_SUCCESS) return rc;
  // Per row the entries of its greatest state: an update's adds row and
  // delete record go together.
  const std::u16string latest =
      u"FROM " + temp + u" TT, (SELECT " + r + u", MAX(QEL_STATE_ID) T_ST  FROM " + temp +
      u" GROUP BY " + r + u") T_ WHERE TT." + r + u" = T_." + r + u" AND TT.QEL_STATE_ID = T_.T_ST";
  const std::u16string undone_adds = u"(" + r + u", QEL_STATE_ID) IN ( SELECT TT." + r +
                                     u", TT.QEL_STATE_ID " + latest +
                                     u" AND TT.DELETES_STATE = -1 )";
  if ((rc = S_orphan_logs_add(conn, orphans, n.adds.c_str(), undone_adds.c_str())) != SE_SUCCESS ||
      (rc = S_orphan_logs_close(conn, orphans)) != SE_SUCCESS)
    return rc;
  rc = S_exec(conn, u"DELETE FROM " + n.adds + u" WHERE " + undone_adds, DB_EXEC_PLAIN,
              "Error when removing rows from the adds table");
  if (rc == SE_SUCCESS)
    rc = S_exec(conn,
                u"DELETE FROM " + n.deletes +
                    u" WHERE (QEL_DELETES_ROW_ID, DELETED_AT, QEL_STATE_ID) IN ( SELECT TT." + r +
                    u", TT.QEL_STATE_ID, TT.DELETES_STATE " + latest +
                    u" AND TT.DELETES_STATE >= 0 )",
                DB_EXEC_COMMIT, "Error when removing rows from the deletes table");
  return rc;
}

}  // namespace

extern "C" int DB_registered_table_restore_rows_from_lineage_by_rowid(
    DB_ConnectionRecord *conn, const SE_Registration *reg, int64_t state_id, int64_t lineage_name,
    const int32_t *row_ids, int32_t count) try {
  if (!conn || !reg || (count > 0 && !row_ids)) return SE_INVALID_POINTER;
  S_CopyNames n;
  int rc = S_names(reg, &n);
  if (rc != SE_SUCCESS) return rc;
  SE_LogFile row_log{};
  if ((rc = S_create_row_logfile(conn, reg, row_ids, count, &row_log)) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_registered_table_restore_rows_from_lineage_by_rowid(): Error creating "
                     "rowid logfile, result = %d.\n",
                     rc);
    return rc;
  }
  SE_StateRecord state{};
  state.state_id = state_id;
  state.lineage_name = lineage_name;
  const std::u16string temp =
      db_wformat("qeltemp%d_%d", reg->registration_id, conn->connection_qel_id);
  // Inside the caller's user transaction there is no temporary table.
  const bool user_trans = db_is_user_trans(conn) != 0;
  S_OrphanLogs orphans;
  rc = S_orphan_logs_open(conn, reg, &orphans);
  if (rc == SE_SUCCESS)
    rc = S_undone_on_failure(conn, "qel_restore_lineage", [&] {
      return S_restore_from_lineage(conn, n, temp, &state, &row_log, &orphans);
    });
  const int cleaned = S_orphan_logs_finish(conn, reg, &orphans, rc == SE_SUCCESS, 1);
  if (rc == SE_SUCCESS) rc = cleaned;
  // The temporary table goes on every path; its own failures are not the
  // caller's.
  if (!user_trans) {
    DB_ExtendedErrorRecord kept = conn->xerr;
    DB_table_truncate(conn, temp.c_str());
    DB_table_drop(conn, temp.c_str());
    conn->xerr = kept;
  }
  S_drop_log(conn, &row_log);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

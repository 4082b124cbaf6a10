// The delta rows of whole states of a versioned table. Removing states
// deletes their adds rows and the delete rows recorded in them, then the
// shapes of a feature-table layer and the rasters that only those adds
// rows referenced. Copying
// changes makes one new state take the net edits of a set of states: their
// surviving adds rows are copied under the new state, and every row they
// deleted gets a delete row of the new state for the version of it that
// the target lineage sees.
//
// The state lists arrive as text; each must be a comma-separated list of
// integers. Copying writes them into its statements as such; removing
// binds its list as one collection.
// Not here: the states themselves (state_writes.cpp); saving to base.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "db_access.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

bool S_read_id_list(const SE_WCHAR *list, std::vector<int64_t> *ids) {
  if (ids) ids->clear();
  if (!list) return false;
  enum { kBefore, kSign, kDigits, kAfter } at = kBefore;
  bool negative = false;
  uint64_t value = 0;
  auto take = [&] {
    if (ids) ids->push_back(negative ? int64_t(0 - value) : int64_t(value));
    value = 0;
    negative = false;
  };
  for (const SE_WCHAR *p = list; *p; p++) {
    const bool digit = *p >= u'0' && *p <= u'9';
    if (digit && at != kAfter) {
      // No id past 64 bits: it would name another state once bound.
      const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
      const uint64_t d = uint64_t(*p - u'0');
      if (value > (limit - d) / 10) return false;
      value = value * 10 + d;
      at = kDigits;
    } else if (*p == u'-' && at == kBefore) {
      negative = true;
      at = kSign;
    } else if (*p == u' ' && at != kSign) {
      if (at == kDigits) at = kAfter;
    } else if (*p == u',' && (at == kDigits || at == kAfter)) {
      take();
      at = kBefore;
    } else {
      return false;
    }
  }
  if (at != kDigits && at != kAfter) return false;
  take();
  return true;
}

bool S_is_id_list(const SE_WCHAR *list) { return S_read_id_list(list, nullptr); }

int S_failure_status(int ora) {
  if (ora == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (ora == DB_ORA_INSUFFICIENT_PRIVILEGES) return SE_NO_PERMISSIONS;
  return ora < 0 ? ora : SE_DB_IO_ERROR;
}

int S_delta_names(const SE_Registration *reg, S_CopyNames *n) {
  int rc = db_quote_table_name(reg->owner, reg->table_name, &n->base);
  if (rc == SE_SUCCESS)
    rc = db_quote_table_name(reg->owner, db_wformat("A%d", reg->registration_id).c_str(), &n->adds);
  if (rc == SE_SUCCESS)
    rc = db_quote_table_name(reg->owner, db_wformat("D%d", reg->registration_id).c_str(),
                             &n->deletes);
  return rc;
}

namespace {

// "DELETE FROM <table> WHERE <column> IN (<states>)", not committed: the
// list bound as one collection through the registration's statement of
// kind in the connection's statement cache (one text whatever the list's
// length), or written in when the repository has no collection type.
// Oracle 942 gives -37, 1031 -25, another failure -51, logged with the list.
int S_remove_rows(DB_ConnectionRecord *conn, const SE_Registration *reg,
                  const std::u16string &table, const char *column, const SE_WCHAR *list,
                  int32_t kind) {
  static const char kFailed[] =
      "DB_registered_table_remove_state (%U,(%U)) Execute Immediate error (%d).\n";
  const std::u16string head = u"DELETE FROM " + table + u" WHERE " + db_wformat("%s", column);
  if (conn->numtab_tdo) {
    std::vector<int64_t> ids;
    if (!S_read_id_list(list, &ids)) return SE_INVALID_PARAM_VALUE;
    return S_run_cached(conn, reg->registration_id, kind,
                        head + u" IN (" + S_numtab_subquery(conn) + u")", {}, DB_EXEC_PLAIN,
                        kFailed, table, list, &ids);
  }
  int ora = db_execute_ddlsql(conn, (head + u" IN (" + list + u")").c_str(), 0, DB_EXEC_PLAIN);
  if (ora == 0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, kFailed, table.c_str(), list, ora);
  return S_failure_status(ora);
}

// Runs one statement in mode; Oracle 942 gives -37, 1031 -25, another
// failure -51 with the statement logged.
int S_run_status(DB_ConnectionRecord *conn, const S_CopyNames &n, DB_SQLstring *text, int mode,
                 const std::u16string &target) {
  int ora = db_execute_ddlsql(conn, text->text, 0, mode);
  if (ora == 0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_registered_table_copy_changes (%U,%U) Execute Immediate error (%d).\n"
                   "SQL:\n%U\n",
                   target.c_str(), n.state.c_str(), ora, text->text);
  return S_failure_status(ora);
}

int S_copy_adds(DB_ConnectionRecord *conn, const S_CopyNames &n, const SE_WCHAR *list2,
                DB_SQLstring *t) {
  // A LONG RAW column, which no INSERT ... SELECT copies, takes a
  // placeholder; its values follow row by row.
  DB_CopyColumns c;
  int rc = db_copy_columns(conn, n.base.c_str(), &c);
  if (rc != SE_SUCCESS) return rc;
  std::u16string columns, select;
  for (size_t i = 0; i < c.names.size(); i++) {
    columns += c.names[i] + u",";
    select += c.select[i] + u",";
  }
  S_Pieces o{t};
  o.add("INSERT INTO ").addW(n.adds.c_str()).add(" (").addW(columns.c_str()).add("QEL_STATE_ID) ");
  o.add("SELECT ").addW(select.c_str()).addW(n.state.c_str());
  const size_t from = static_cast<size_t>(t->length) / sizeof(SE_WCHAR);
  o.add(" FROM ").addW(n.adds.c_str());
  o.add(" a, (SELECT QEL_DELETES_ROW_ID,QEL_STATE_ID FROM ").addW(n.deletes.c_str());
  o.add(" WHERE DELETED_AT IN (").addW(list2).add(")) d WHERE a.QEL_STATE_ID IN (").addW(list2);
  o.add(") AND a.QEL_STATE_ID = d.QEL_STATE_ID(+) AND a.").addW(n.rowid.c_str());
  o.add(" = d.QEL_DELETES_ROW_ID(+) AND d.QEL_STATE_ID IS NULL");
  if (o.status) return o.status;
  const std::u16string rows(t->text + from);
  if ((rc = S_run_status(conn, n, t, DB_EXEC_PLAIN, n.adds)) != SE_SUCCESS || c.long_raw.empty())
    return rc;
  return db_copy_longraw_selected(conn, u"SELECT a." + c.long_raw + u",a." + n.rowid + rows,
                                  n.adds.c_str(), c.long_raw.c_str(), n.rowid.c_str(),
                                  (u"QEL_STATE_ID = " + n.state).c_str());
}

int S_copy_deletes(DB_ConnectionRecord *conn, const S_CopyNames &n, const SE_WCHAR *list1,
                   const SE_WCHAR *list2, const SE_WCHAR *list3, DB_SQLstring *t) {
  const char16_t *r = n.rowid.c_str(), *d = n.deletes.c_str();
  S_Pieces o{t};
  o.add("INSERT INTO ").addW(d).add(" (QEL_STATE_ID,QEL_DELETES_ROW_ID,DELETED_AT) ");
  o.add("SELECT a.QEL_STATE_ID, d.QEL_DELETES_ROW_ID,").addW(n.state.c_str());
  o.add(" FROM (SELECT a2.").addW(r).add(",a2.QEL_STATE_ID FROM ").addW(n.adds.c_str());
  o.add(" a2, (SELECT QEL_DELETES_ROW_ID,QEL_STATE_ID FROM ").addW(d);
  o.add(" WHERE DELETED_AT IN (").addW(list1).add(")) d2 WHERE a2.QEL_STATE_ID IN (");
  o.addW(list3).add(") AND a2.QEL_STATE_ID = d2.QEL_STATE_ID(+) AND a2.").addW(r);
  o.add(" = d2.QEL_DELETES_ROW_ID(+) AND d2.QEL_STATE_ID IS NULL UNION ALL SELECT b.").addW(r);
  o.add(",0 FROM ").addW(n.base.c_str()).add(" b, (SELECT QEL_DELETES_ROW_ID,QEL_STATE_ID FROM ");
  o.addW(d).add(" WHERE DELETED_AT IN (").addW(list1).add(")) d3 WHERE b.").addW(r);
  o.add(" = d3.QEL_DELETES_ROW_ID(+) AND d3.QEL_STATE_ID IS NULL) a, (SELECT DISTINCT ");
  o.add("QEL_DELETES_ROW_ID FROM ").addW(d).add(" WHERE DELETED_AT IN (").addW(list2);
  o.add(")) d WHERE a.").addW(r).add(" = d.QEL_DELETES_ROW_ID");
  if (o.status) return o.status;
  // The copy commits here, but inside the caller's user transaction it is
  // the caller's to end.
  return S_run_status(conn, n, t, db_commit_mode(conn), n.deletes);
}

}  // namespace

extern "C" int DB_registered_table_copy_changes(DB_ConnectionRecord *conn,
                                                const SE_Registration *reg, int64_t new_state_id,
                                                void *, const SE_WCHAR *list1,
                                                const SE_WCHAR *list2, const SE_WCHAR *list3) try {
  if (!conn || !reg || !list1 || !list2 || !list3) return SE_INVALID_POINTER;
  if (!S_is_id_list(list1) || !S_is_id_list(list2) || !S_is_id_list(list3))
    return SE_INVALID_PARAM_VALUE;
  S_CopyNames n;
  int rc = S_delta_names(reg, &n);
  if (rc != SE_SUCCESS) return rc;
  n.rowid = db_sql_identifier(reg->rowid_column);
  if (n.rowid.empty()) return SE_INVALID_PARAM_VALUE;
  n.state = db_wformat("%lld", static_cast<long long>(new_state_id));
  DB_SQLstring *text = nullptr;
  if ((rc = db_get_SQLstring(conn, &text)) != SE_SUCCESS) return rc;
  rc = S_copy_adds(conn, n, list2, text);
  db_release_SQLstring(conn, text);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_get_SQLstring(conn, &text)) != SE_SUCCESS) return rc;
  rc = S_copy_deletes(conn, n, list1, list2, list3, text);
  db_release_SQLstring(conn, text);
  // Half a copy is never left for a later commit: outside a user
  // transaction the copied adds rows are undone; inside one they stay in
  // the caller's transaction with the error.
  if (rc != SE_SUCCESS && !db_is_user_trans(conn)) rc = S_undo(conn, rc);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_remove_state_list(DB_ConnectionRecord *conn,
                                                     const SE_Registration *reg,
                                                     const SE_WCHAR *state_list) try {
  if (!conn || !reg || !state_list) return SE_INVALID_POINTER;
  if (!S_is_id_list(state_list)) return SE_INVALID_PARAM_VALUE;
  S_CopyNames n;
  int rc = S_delta_names(reg, &n);
  if (rc != SE_SUCCESS) return rc;
  // The shapes and rasters of the adds rows that go, gathered first.
  S_OrphanLogs orphans;
  if ((rc = S_orphan_logs_open(conn, reg, &orphans)) != SE_SUCCESS) return rc;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg->registration_id, reg->owner, adds);
  rc = S_orphan_logs_add_states(conn, &orphans, adds, state_list, nullptr, 0);
  if (rc == SE_SUCCESS) rc = S_orphan_logs_close(conn, &orphans);
  if (rc == SE_SUCCESS) rc = S_remove_rows(conn, reg, n.adds, "QEL_STATE_ID", state_list, 1);
  if (rc == SE_SUCCESS) {
    rc = S_remove_rows(conn, reg, n.deletes, "DELETED_AT", state_list, 2);
    // Half a removal is never committed: outside a user transaction the
    // logs' deletion below would commit it, so it is undone first; inside
    // one it stays in the caller's transaction with the error.
    if (rc != SE_SUCCESS && !db_is_user_trans(conn)) rc = S_undo(conn, rc);
  }
  // The clean-ups commit the removal with their own deletes.
  const int cleaned = S_orphan_logs_finish(conn, reg, &orphans, rc == SE_SUCCESS, 1);
  return rc == SE_SUCCESS ? cleaned : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_remove_state(DB_ConnectionRecord *conn,
                                                const SE_Registration *reg, int64_t state_id) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  return DB_registered_table_remove_state_list(
      conn, reg, db_wformat("%lld", static_cast<long long>(state_id)).c_str());
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

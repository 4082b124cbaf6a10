// Moving the edits of whole states: making a run of states the base (their
// edits folded into the table's own rows, their delta rows removed) and
// trimming a lineage (consecutive states merged into the highest of them
// in the adds and deletes tables, the base table untouched).
//
// Invariants:
//   1. Both take the trim lock on D<id> first, so editors that lock against
//      trimming wait; one call is one transaction, ended by its last
//      statement's commit; any failure before rolls everything back.
//   2. Every state that survives sees the same rows after the move as
//      before it (the host chooses states for which that holds: no other
//      lineage may branch off inside a trimmed run, and states that do not
//      descend from a folded run must not see the table afterwards).
//   3. State lists written into the statements are checked to be integer
//      lists; subquery texts are this subsystem's own lineage texts, their
//      values bound under the names they hold. A trim binds its literal
//      list as one QELNUMTAB collection, and keeps its four recurring
//      statements prepared in the connection's generic cache (kinds 11 to
//      14), so a trim's statement texts do not depend on the list.
// Not here: removing states and copying net changes (state_deltas.cpp);
// saving one state's view to the base (save_to_base.cpp).
#include <cinttypes>
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

// The binds of a subquery record whose text is in use: every bind name of
// the lineage and state-list texts followed by the record's suffix that
// the text holds, with its value; "state_id" / "high_id" may be lowered by
// upper_adjust.
void S_add_subquery_binds(const DB_ListSubquery *sq, std::vector<S_Bind> *binds,
                          int64_t upper_adjust = 0) {
  if (!sq || !sq->text) return;
  const std::string suffix = sq->suffix ? std::string(1, sq->suffix) : "";
  const struct {
    const char *name;
    int64_t value;
  } all[] = {{":lineage_name", sq->lineage_name},
             {":state_id", sq->state_id - upper_adjust},
             {":start_id", sq->start_id},
             {":high_id", sq->state_id - upper_adjust},
             {":low_id", sq->start_id}};
  for (const auto &b : all) {
    std::string name = b.name + suffix;
    if (SES_wa_strstr(sq->text, name.c_str())) binds->push_back({name, b.value});
  }
}

// The trim's statements in the connection's generic statement cache, one
// per registration and kind.
constexpr int32_t kTrimUpdateAdds = 11;
constexpr int32_t kTrimUpdateDeletedAt = 12;
constexpr int32_t kTrimUpdateDeletedState = 13;
constexpr int32_t kTrimRemoveDeletes = 14;

}  // namespace

// The id list bound as one QELNUMTAB collection: the condition's subquery,
// one text whatever the number of ids.
std::u16string S_numtab_subquery(const DB_ConnectionRecord *conn) {
  return db_wformat(
      "select /*+ CARDINALITY (t 1) */ t.column_value from table (CAST (:numtab "
      "as %U.qelnumtab)) t",
      conn->schema_owner);
}

namespace {

// Binds the 8-byte integer values by name and, with ids, the collection
// ":numtab" of them, and executes once in mode. 0 or the Oracle error
// number (recorded in the connection's extended error).
int S_bind_execute(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const std::vector<S_Bind> &binds,
                   const std::vector<int64_t> *ids, int mode) {
  std::vector<int64_t> values;
  for (const S_Bind &b : binds) values.push_back(b.value);
  int rc = SE_SUCCESS;
  for (size_t i = 0; i < binds.size() && rc == SE_SUCCESS; i++)
    rc = db_sda_bind_by_name(sda, binds[i].name.c_str(), &values[i], sizeof values[i], SQLT_INT,
                             nullptr, nullptr);
  void *collection = nullptr;
  if (rc == SE_SUCCESS && ids) {
    rc = conn->numtab_tdo
             ? db_oci_new_object(conn, conn->numtab_tdo, OCI_TYPECODE_VARRAY, &collection)
             : SE_INVALID_POINTER;
    if (rc == SE_SUCCESS)
      rc = db_oci_collection_append_int64_array(conn, ids->data(), int32_t(ids->size()),
                                                static_cast<OCIColl *>(collection));
    if (rc == SE_SUCCESS)
      rc = db_sda_bind_object_by_name(sda, ":numtab", conn->numtab_tdo, &collection, SQLT_NTY,
                                      nullptr);
  }
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(sda, 1, mode);
  if (rc == DB_ORA_NO_DATA) rc = SE_SUCCESS;
  int ora = 0;
  if (rc != SE_SUCCESS) {
    ora = sda->ora_status ? sda->ora_status : 1;
    dberr(conn, db_sda_oci_error(sda));
  }
  if (collection) db_oci_free_object(conn, collection);
  return ora;
}

// Logs a failed statement with message (a format taking the table, the
// state and the Oracle error) and maps the error: 942 -37, 1031 -25,
// anything else -51.
int S_failed(DB_ConnectionRecord *conn, int ora, const char *message, const std::u16string &table,
             const std::u16string &state) {
  SES_print_qelerr(db_conn_log(conn), 0, message, table.c_str(), state.c_str(), ora);
  int status = S_failure_status(ora);
  if (status == SE_DB_IO_ERROR) {
    conn->xerr.status = SE_DB_IO_ERROR;
    conn->xerr.dbms_error = ora;
  }
  return status;
}

// Runs sql once in mode: without binds as an immediate statement, else
// prepared with its 8-byte integer binds by name (and the collection
// ":numtab" of ids). 0; the prepare's status; a failure as S_failed maps it.
int S_run_status(DB_ConnectionRecord *conn, const std::u16string &sql,
                 const std::vector<S_Bind> &binds, int mode, const char *message,
                 const std::u16string &table, const std::u16string &state,
                 const std::vector<int64_t> *ids = nullptr) {
  int ora = 0;
  if (binds.empty() && !ids) {
    ora = db_execute_ddlsql(conn, sql.c_str(), 0, mode);
  } else {
    DB_SDA_DEF sda;
    db_sda_init(conn, &sda);
    sda.nbind_cols = static_cast<int32_t>(binds.size()) + (ids ? 1 : 0);
    int rc = db_sda_prepare_stmt(&sda, sql.c_str());
    if (rc != SE_SUCCESS) {
      db_sda_free(&sda);
      return rc;
    }
    ora = S_bind_execute(conn, &sda, binds, ids, mode);
    db_sda_free(&sda);
  }
  return ora == 0 ? SE_SUCCESS : S_failed(conn, ora, message, table, state);
}

}  // namespace

// A cached text other than sql (from other subqueries) is prepared again.
int S_run_cached(DB_ConnectionRecord *conn, int32_t reg_id, int32_t kind, const std::u16string &sql,
                 const std::vector<S_Bind> &binds, int mode, const char *message,
                 const std::u16string &table, const std::u16string &state,
                 const std::vector<int64_t> *ids) {
  DB_GenericCursorNode *node = nullptr;
  int rc = db_cache_generic_initialize(conn);
  if (rc != SE_SUCCESS) return rc;
  if (db_cache_generic_scan_by_id(conn, reg_id, kind, &node) != SE_SUCCESS) {
    node = nullptr;
    if (conn->held_cursors >= conn->max_held_cursors)
      return S_run_status(conn, sql, binds, mode, message, table, state, ids);
    if ((rc = db_cache_generic_add_by_id(conn, reg_id, kind, &node)) != SE_SUCCESS) return rc;
  }
  bool same = node->sda.stmthp && node->sda.sql_text && sql == node->sda.sql_text;
  if (!same) {
    db_sda_free(&node->sda);
    db_sda_init(conn, &node->sda);
    node->sda.nbind_cols = static_cast<int32_t>(binds.size()) + (ids ? 1 : 0);
    if ((rc = db_sda_prepare_stmt(&node->sda, sql.c_str())) != SE_SUCCESS) {
      db_sda_free(&node->sda);
      return rc;
    }
  }
  int ora = S_bind_execute(conn, &node->sda, binds, ids, mode);
  if (ora != 0) {
    db_sda_free(&node->sda);  // prepared again by the next use
    return S_failed(conn, ora, message, table, state);
  }
  db_cache_check_max_cursors_by_entry(conn, &node->sda, &node->hits);
  return SE_SUCCESS;
}

int S_undo(DB_ConnectionRecord *conn, int status) {
  DB_ExtendedErrorRecord kept = conn->xerr;
  db_rollback_ddlsql(conn);
  conn->xerr = kept;
  return status;
}

namespace {

// The business table's columns as the insert list "a.<c>,...", quoted; a
// LONG RAW column, which no INSERT ... SELECT copies, has a placeholder in
// its place and its name (quoted) in *long_raw (empty without one).
int S_adds_select_list(DB_ConnectionRecord *conn, const std::u16string &table, std::u16string *list,
                       std::u16string *long_raw) {
  DB_CopyColumns c;
  const int rc = db_copy_columns(conn, table.c_str(), &c);
  if (rc != SE_SUCCESS) return rc;
  list->clear();
  for (size_t i = 0; i < c.names.size(); i++)
    *list += (i ? u"," : u"") + (c.names[i] == c.long_raw ? c.select[i] : u"a." + c.names[i]);
  *long_raw = c.long_raw;
  return rc;
}

// The names and checks both moves share. 0; -65; -66 for a registration
// without a usable row-id column or names.
int S_prepare(const SE_Registration *reg, S_CopyNames *n) {
  int rc = S_delta_names(reg, n);
  if (rc != SE_SUCCESS) return rc;
  n->rowid = db_sql_identifier(reg->rowid_column);
  return n->rowid.empty() ? SE_INVALID_PARAM_VALUE : SE_SUCCESS;
}

// The logs of candidate shapes, rasters and documents (made before the
// lock: making a log may commit), then the trim lock; a failure rolls back and deletes
// the logs.
int S_open_orphans_and_lock(DB_ConnectionRecord *conn, const SE_Registration *reg,
                            S_OrphanLogs *orphans) {
  int rc = S_orphan_logs_open(conn, reg, orphans);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_table_lock_for_trim(conn, reg)) != SE_SUCCESS) {
    rc = S_undo(conn, rc);
    S_orphan_logs_finish(conn, reg, orphans, false, 0);
  }
  return rc;
}

}  // namespace

extern "C" int DB_registered_table_make_state_base(DB_ConnectionRecord *conn,
                                                   const SE_Registration *reg, int64_t state_id,
                                                   int64_t, const SE_WCHAR *folded,
                                                   const SE_WCHAR *cleared) try {
  if (!conn || !reg || !folded || !cleared) return SE_INVALID_POINTER;
  if (!S_is_id_list(folded) || !S_is_id_list(cleared)) return SE_INVALID_PARAM_VALUE;
  S_CopyNames n;
  int rc = S_prepare(reg, &n);
  if (rc != SE_SUCCESS) return rc;
  std::u16string columns, long_raw;
  if ((rc = S_adds_select_list(conn, n.base, &columns, &long_raw)) != SE_SUCCESS) return rc;
  S_OrphanLogs orphans;
  if ((rc = S_open_orphans_and_lock(conn, reg, &orphans)) != SE_SUCCESS) return rc;
  const std::u16string fl(folded), cl(cleared), s = db_wformat("%lld", (long long)state_id);
  // One failure line per step, naming the step that stopped the move.
  const char *replaced_msg =
      "DB_registered_table_make_state_base (%U,%U)\nExecute Immediate error (%d).\nError when "
      "deleting replaced rows from base table.\n";
  const char *copy_msg =
      "DB_registered_table_make_state_base (%U,%U)\nExecute Immediate error (%d).\nError when "
      "copying rows between states.\n";
  const char *adds_msg =
      "DB_registered_table_make_state_base (%U,%U)\nExecute Immediate error (%d).\nError when "
      "deleting unneeded rows from adds table.\n";
  const char *deletes_msg =
      "DB_registered_table_make_state_base (%U,%U)\nExecute Immediate error (%d).\nError when "
      "deleting unneeded rows from deletes table.\n";
  const char *repoint_msg =
      "DB_registered_table_make_state_base (%U,%U)\nExecute Immediate error (%d).\nError when "
      "updating rows in deletes table.\n";
  const std::u16string state_text = db_wformat("%lld", static_cast<long long>(state_id));
  const std::vector<S_Bind> none;
  // Shapes and rasters of the delta rows that go and of the base rows
  // replaced.
  rc = S_orphan_logs_add(conn, &orphans, n.adds.c_str(),
                         (u"qel_state_id IN (" + cl + u") OR qel_state_id = " + s).c_str());
  if (rc == SE_SUCCESS)
    rc = S_orphan_logs_add(conn, &orphans, n.base.c_str(),
                           (n.rowid + u" IN (SELECT DISTINCT QEL_DELETES_ROW_ID FROM " + n.deletes +
                            u" WHERE DELETED_AT IN (" + fl + u"))")
                               .c_str());
  if (rc == SE_SUCCESS) rc = S_orphan_logs_close(conn, &orphans);
  // The base rows a folded state deleted or replaced.
  if (rc == SE_SUCCESS)
    rc = S_run_status(conn,
                      u"DELETE FROM " + n.base + u" WHERE " + n.rowid +
                          u" IN (SELECT DISTINCT QEL_DELETES_ROW_ID FROM " + n.deletes +
                          u" WHERE DELETED_AT IN (" + fl + u"))",
                      none, DB_EXEC_PLAIN, replaced_msg, n.base, state_text);
  // The folded states' adds rows that no folded state deleted or replaced;
  // a LONG RAW column's values follow row by row. An anti-join by NOT
  // EXISTS (both tables' keys take no null, so it keeps what a NOT IN of
  // the pairs would): a NOT IN list of pairs is compared row by row once
  // the run's delete records outgrow the server's hash memory.
  const std::u16string kept = u" FROM   " + n.adds + u" a WHERE  a.QEL_STATE_ID IN (" + fl +
                              u") AND NOT EXISTS (SELECT /*+ HASH_AJ */ 1 FROM   " + n.deletes +
                              u" d WHERE  d.DELETED_AT IN (" + fl +
                              u") AND d.QEL_DELETES_ROW_ID = a." + n.rowid +
                              u" AND d.QEL_STATE_ID = a.QEL_STATE_ID)";
  if (rc == SE_SUCCESS)
    rc = S_run_status(conn, u"INSERT INTO " + n.base + u" SELECT " + columns + kept, none,
                      DB_EXEC_PLAIN, copy_msg, n.base, state_text);
  if (rc == SE_SUCCESS && !long_raw.empty())
    rc = db_copy_longraw_selected(conn, u"SELECT a." + long_raw + u",a." + n.rowid + kept,
                                  n.base.c_str(), long_raw.c_str(), n.rowid.c_str(), nullptr);
  if (rc == SE_SUCCESS)
    rc = S_run_status(
        conn,
        u"DELETE FROM " + n.adds + u" WHERE qel_state_id IN (" + cl + u") OR qel_state_id = " + s,
        none, DB_EXEC_PLAIN, adds_msg, n.base, state_text);
  if (rc == SE_SUCCESS)
    rc = S_run_status(
        conn,
        u"DELETE FROM " + n.deletes + u" WHERE  deleted_at IN (" + cl + u") OR deleted_at = " + s,
        none, DB_EXEC_PLAIN, deletes_msg, n.base, state_text);
  // Deletions of rows that now live in the base point at the base; this
  // statement ends the transaction and releases the trim lock.
  if (rc == SE_SUCCESS)
    rc = S_run_status(
        conn,
        u"UPDATE " + n.deletes + u" SET    QEL_STATE_ID = 0 WHERE  QEL_STATE_ID IN (" + fl + u")",
        none, DB_EXEC_COMMIT, repoint_msg, n.base, state_text);
  if (rc != SE_SUCCESS) rc = S_undo(conn, rc);
  // After the commit: the shapes and rasters nothing uses any more.
  const int cleaned = S_orphan_logs_finish(conn, reg, &orphans, rc == SE_SUCCESS, 1);
  return rc == SE_SUCCESS ? cleaned : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_trim_states(DB_ConnectionRecord *conn,
                                               const SE_Registration *reg, int64_t high_state_id,
                                               int64_t low_state_id, int64_t,
                                               const SE_WCHAR *trimmed, const DB_ListSubquery *q1,
                                               const DB_ListSubquery *q2, const DB_ListSubquery *q3,
                                               const DB_ListSubquery *q4, int32_t keep_state) try {
  if (!conn || !reg || !q1 || !q2 || !q3 || !q4 || !q1->text || !q2->text)
    return SE_INVALID_POINTER;
  const bool listed = !(q3->bind && q3->text && q4->text);
  if (listed && !S_is_id_list(trimmed)) return SE_INVALID_PARAM_VALUE;
  S_CopyNames n;
  int rc = S_prepare(reg, &n);
  if (rc != SE_SUCCESS) return rc;
  S_OrphanLogs orphans;
  if ((rc = S_open_orphans_and_lock(conn, reg, &orphans)) != SE_SUCCESS) return rc;
  const char *adds_msg =
      "DB_registered_table_trim_state (%U,%U) Execute error (%d).\nError when updating kept "
      "rows in adds table.\n";
  const char *dels_msg =
      "DB_registered_table_trim_state (%U,%U) Execute error (%d).\nError when updating kept "
      "rows in deletes table.\n";
  const std::u16string Q1(q1->text), Q2(q2->text);
  const std::u16string high_text = db_wformat("%lld", static_cast<long long>(high_state_id));
  // A literal list is bound as one collection: one statement text whatever
  // its length. A repository without the collection type gets the list
  // written in.
  const bool bound = listed && conn->numtab_tdo;
  std::vector<int64_t> listed_ids;
  if (bound) S_read_id_list(trimmed, &listed_ids);
  const std::u16string numtab =
      bound ? S_numtab_subquery(conn) : std::u16string(trimmed ? trimmed : u"");
  const int32_t reg_id = reg->registration_id;
  // The live adds rows of the run: those no delete record of the range
  // names, with their state, move to the high state.
  std::vector<S_Bind> b{{":high_id", high_state_id}};
  S_add_subquery_binds(q1, &b);
  S_add_subquery_binds(q2, &b);
  rc = S_run_cached(conn, reg_id, kTrimUpdateAdds,
                    u"UPDATE " + n.adds +
                        u" SET qel_state_id = :high_id WHERE ROWID IN (SELECT a.ROWID "
                        u"FROM " +
                        n.adds + u" a, (SELECT QEL_DELETES_ROW_ID,qel_state_id FROM   " +
                        n.deletes + u" WHERE  deleted_at IN (" + Q1 +
                        u")) d WHERE a.qel_state_id IN (" + Q2 + u") AND a." + n.rowid +
                        u" = d.QEL_DELETES_ROW_ID(+) AND a.qel_state_id = d.qel_state_id(+) AND "
                        u"d.qel_state_id IS NULL)",
                    b, DB_EXEC_PLAIN, adds_msg, n.base, high_text);
  // The shapes and rasters of the run's adds rows that go.
  if (rc == SE_SUCCESS) {
    SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
    db_make_adds_table_name(reg->registration_id, reg->owner, adds);
    rc = S_orphan_logs_add_states(conn, &orphans, adds, trimmed, listed ? nullptr : q3, 1);
  }
  if (rc == SE_SUCCESS) rc = S_orphan_logs_close(conn, &orphans);
  // The rest of the run's adds rows.
  if (rc == SE_SUCCESS) {
    b.clear();
    std::u16string list = numtab;
    if (!listed) {
      list = q3->text;
      S_add_subquery_binds(q3, &b);
    }
    rc = S_run_status(conn, u"DELETE FROM " + n.adds + u" WHERE qel_state_id IN (" + list + u")", b,
                      DB_EXEC_PLAIN,
                      "DB_registered_table_trim_state (%U,%U) Execute error (%d).\nError when "
                      "deleting unneeded rows from the adds table.\n",
                      n.base, high_text, bound ? &listed_ids : nullptr);
  }
  // Deletions made in the run of rows older than the run are the high
  // state's now.
  if (rc == SE_SUCCESS) {
    b = {{":high_id", high_state_id}, {":low_id2", low_state_id}};
    S_add_subquery_binds(q1, &b);
    rc = S_run_cached(conn, reg_id, kTrimUpdateDeletedAt,
                      u"UPDATE " + n.deletes + u" SET deleted_at = :high_id WHERE deleted_at IN (" +
                          Q1 + u") AND qel_state_id < :low_id2",
                      b, DB_EXEC_PLAIN, dels_msg, n.base, high_text);
  }
  // Later deletions of rows that lived in the run name the high state as
  // the row's state: the run's states up to one below the high state.
  if (rc == SE_SUCCESS && !keep_state) {
    b = {{":high_id", high_state_id}, {":high_id1", high_state_id}};
    S_add_subquery_binds(q2, &b, 1);
    rc = S_run_cached(conn, reg_id, kTrimUpdateDeletedState,
                      u"UPDATE " + n.deletes +
                          u" SET qel_state_id = :high_id WHERE deleted_at > :high_id1 AND "
                          u"qel_state_id IN (" +
                          Q2 + u")",
                      b, DB_EXEC_PLAIN, dels_msg, n.base, high_text);
  }
  // The delete records the run no longer needs; this ends the transaction.
  if (rc == SE_SUCCESS) {
    b.clear();
    std::u16string first = numtab, second = numtab;
    if (!listed) {
      first = q3->text;
      second = q4->text;
      S_add_subquery_binds(q3, &b);
      S_add_subquery_binds(q4, &b);
    }
    rc = S_run_cached(conn, reg_id, kTrimRemoveDeletes,
                      u"DELETE FROM " + n.deletes + u" WHERE deleted_at IN (" + first +
                          u") OR qel_state_id IN (" + second + u")",
                      b, DB_EXEC_COMMIT,
                      "DB_registered_table_trim_state (%U,%U) Execute error (%d).\nError when "
                      "deleting unneeded rows from the deletes table.\n",
                      n.base, high_text, bound ? &listed_ids : nullptr);
  }
  if (rc != SE_SUCCESS) rc = S_undo(conn, rc);
  // After the commit: the shapes and rasters nothing uses any more.
  const int cleaned = S_orphan_logs_finish(conn, reg, &orphans, rc == SE_SUCCESS, 1);
  return rc == SE_SUCCESS ? cleaned : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

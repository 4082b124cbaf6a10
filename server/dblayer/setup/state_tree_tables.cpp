// The versioned tables checked against the state tree: the diagnose run
// (dead adds and deletes rows, duplicate rows, redundant deletes entries,
// counted and reported) and the repair run (dead rows removed with the
// shapes, rasters and documents only they held, duplicates hidden,
// redundant entries removed), each over every multiversioned table or a
// repair list, one table at a time under a table lock, and their host
// entries with connections of their own. The duplicate machinery is in
// duplicate_rows.cpp, the version-state list in version_states.cpp, the
// callbacks and the repair list in state_tree_support.cpp.
//
// A run: preparation (administrator check, callbacks, layers cache for
// repair, version-state list, repair list), the table loop (lock, examine
// or repair, unlock) and the summary. Its status is that of the last lock
// or unlock, of a failed scan, or of the preparation when no table was
// locked. When those are 0, a table that could not be repaired or examined
// gives the run that table's status, and a diagnosis that found problems
// gives -5555, so that no run that left or found problems reports success.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

constexpr int32_t kLockShared = 1;
// S_table_loop also reads this kind as the mark of a repair run. A diagnosis passed this value
// would stop at the first table it could not lock instead of going on to the next.
constexpr int32_t kLockExclusive = 2;

// The names one table is worked on under.
struct S_TableNames {
  // Owner and table only, since S_table_names passes no database part.
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS];
  // This name and the next come from the registration id and the owner, not from the table's own
  // name.
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];
  // The connection's current user, which stands in as owner when S_remove_orphan_shapes looks up
  // the layer of a registration with an empty owner.
  SE_WCHAR user[66];
};

// Fills every name once per table, so the SQL texts, messages and helper calls of one repair or
// examination agree on them. The struct is zeroed first, so a name that is not filled in reads as
// empty.
void S_table_names(DB_ConnectionRecord *conn, const SE_Registration *reg, S_TableNames *n) {
  *n = S_TableNames{};
  DB_table_make_name(nullptr, reg->owner, reg->table_name, n->full);
  db_make_adds_table_name(reg->registration_id, reg->owner, n->adds);
  db_make_deletes_table_name(reg->registration_id, reg->owner, n->deletes);
  DB_instance_get_current_user(conn, n->user);
}

// What the repair of one table did. The counts are filled step by step and stay valid when a later
// step fails, so a failed repair can still report what it had changed by then.
struct S_RepairCounts {
  int32_t adds_removed, deletes_removed, deletes_recreated, redundant_removed;
  // Not a count: nonzero makes the run end after this table. It is set where the shape logfile
  // cannot be created, and other failures leave it 0 so that the loop goes on to the next table.
  int32_t quit;
  // Leaves quit out, so a table that only stopped the run does not count as changed.
  bool any() const {
    return adds_removed || deletes_removed || deletes_recreated || redundant_removed;
  }
};

// What the examination of one table found. Duplicates and redundant entries are looked for only
// when the run has a version-state list; without one they stay 0.
struct S_DiagnoseCounts {
  int32_t orphan_adds, orphan_deletes, duplicates, redundant;
  bool any() const { return orphan_adds || orphan_deletes || duplicates || redundant; }
};

// Condition for an adds row whose state is no longer in the states table. The logfile builders get
// this text while the count and the DELETE spell out the same test themselves. Keep them
// equivalent: a wider condition here would log shapes, rasters or documents of rows that the
// DELETE leaves in place.
std::u16string S_dead_condition(DB_ConnectionRecord *conn) {
  return db_wformat("%U NOT IN (SELECT state_id FROM %U.%U)", u"QEL_STATE_ID", conn->schema_owner,
                    u"STATES");
}

// A deletes row names two states, the one it was deleted at and the one the deleted row belongs
// to, and it is dead when either is gone. With states 0, 5 and 7, a row with DELETED_AT 7 and
// QEL_STATE_ID 5 stays, while one with DELETED_AT 9 and QEL_STATE_ID 5 is dead. The text holds a
// bare OR, so a caller that joins it to another condition with AND must put it in parentheses.
std::u16string S_dead_deletes_where(DB_ConnectionRecord *conn) {
  return db_wformat(
      "%s NOT IN (SELECT state_id FROM %U.states) OR %s NOT IN (SELECT state_id "
      "FROM %U.states)",
      "DELETED_AT", conn->schema_owner, "QEL_STATE_ID", conn->schema_owner);
}

int S_get_dead_adds_count(DB_ConnectionRecord *conn, const SE_WCHAR *adds, int32_t *count) {
  // Cleared first so that an extended error left by an earlier statement is not taken for one of
  // this query.
  DB_instance_clear_xerr(conn);
  std::u16string sql =
      db_wformat("SELECT COUNT(*) FROM %U WHERE %s NOT IN (SELECT state_id FROM %U.states)", adds,
                 "QEL_STATE_ID", conn->schema_owner);
  return db_execute_select_int(conn, sql.c_str(), count);
}

// ---- Repair of one table ----------------------------------------------------------

int S_make_dead_row_logs(DB_ConnectionRecord *conn, const SE_Registration *reg,
                         const S_TableNames &n, const std::u16string &cond, FILE *out,
                         S_DeadRowLogs *logs, S_RepairCounts *c) {
  // The logs are made while the dead rows still exist, because the rows selected by cond are the
  // source of the ids. After the DELETE the same query would find nothing, and what those rows
  // held could no longer be traced. Each kind of log is made only if the table's flag for it is
  // set.
  int rc;
  if (reg->object_flags & 0x4) {
    rc = S_shape_create_deleted_logfile_by_sql(conn, reg, n.adds, cond.c_str(), &logs->shape,
                                               &logs->shape_ids);
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "S_registered_table_clean_mvdata(): Error creating shape logfile %U.\n",
                       logs->shape.name);
      // The database's own error text is written only for this status, as the other codes do not
      // come with one to show.
      if (rc == SE_DB_IO_ERROR) S_connection_print_extended_error(conn, out);
      // Without the list of shapes the rows must not be deleted. This failure also ends the whole
      // run, unlike a failed raster or document log, which fails this table alone.
      c->quit = 1;
      return rc;
    }
    // Set only after success, so the flag tells the later steps that there is a log to work
    // through and delete.
    logs->have_shape = true;
  }
  if (reg->object_flags & 0x40) {
    rc = S_raster_create_deleted_logfile_by_sql(conn, reg, n.adds, cond.c_str(), &logs->raster,
                                                &logs->raster_ids);
    if (rc != SE_SUCCESS) return rc;
    logs->have_raster = true;
  }
  if (reg->object_flags & 0x2000)
    return db_xml_create_deleted_logfiles_by_sql(conn, reg, n.adds, cond.c_str(), &logs->xml_count,
                                                 &logs->xml_columns, &logs->xml_logs);
  return SE_SUCCESS;
}

// Shapes no row refers to any more; a failure is reported and the repair
// goes on.
void S_remove_orphan_shapes(DB_ConnectionRecord *conn, const SE_Registration *reg,
                            const S_TableNames &n, FILE *out, S_DeadRowLogs *logs) {
  // Called after the dead rows are deleted, so a shape that only they referred to has no row left.
  // The logfile limits the work to the shapes those rows named.
  SE_LayerRecord *layer = nullptr;
  // The lookup needs an owner name, so an empty one is replaced by the current user.
  int rc = db_layer_get_info_by_stored_name(conn, nullptr, reg->owner[0] ? reg->owner : n.user,
                                            reg->table_name, nullptr, &layer);
  // An empty log leaves nothing to remove, but the logfile itself exists and is still deleted
  // below.
  if (rc == SE_SUCCESS && logs->shape_ids > 0)
    rc = db_layer_delete_orphan_shapes(conn, layer, reg->registration_id, &logs->shape, 1);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_registered_table_clean_mvdata(): Error removing orphan shapes, result = "
                     "%d.\n",
                     rc);
    if (rc == SE_DB_IO_ERROR) S_connection_print_extended_error(conn, out);
  }
  // Cleared before the delete, so the log counts as dealt with even if deleting it fails, and the
  // caller's drop_all does not take it for one still held.
  logs->have_shape = false;
  if (DB_log_delete(conn, logs->shape.name) != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_registered_table_clean_mvdata(): Error deleting shape logfile %s.\n",
                     narrow(logs->shape.name).c_str());
}

// The dead adds rows deleted (not committed) with what only they held.
int S_remove_dead_adds(DB_ConnectionRecord *conn, const SE_Registration *reg, const S_TableNames &n,
                       FILE *out, S_RepairCounts *c) {
  // Order matters here: log what the dead rows hold, delete the rows, then remove the logged items
  // that nothing refers to any more. The DELETE stays uncommitted, and
  // S_registered_table_clean_mvdata commits it together with the dead deletes rows.
  S_DeadRowLogs logs{conn};
  std::u16string cond = S_dead_condition(conn);
  int rc = S_make_dead_row_logs(conn, reg, n, cond, out, &logs, c);
  if (rc == SE_SUCCESS) {
    std::u16string sql =
        db_wformat("DELETE FROM %U WHERE %s NOT IN (SELECT state_id FROM %U.states)", n.adds,
                   "QEL_STATE_ID", conn->schema_owner);
    rc = S_execute_sql(conn, sql.c_str(), DB_EXEC_PLAIN, u"Unable to remove dead adds rows", out,
                       &c->adds_removed);
  }
  // Either a log could not be made, and no row was touched, or the DELETE failed. In both cases
  // the shapes, rasters and documents must stay, so only the logs are dropped.
  if (rc != SE_SUCCESS) {
    logs.drop_all();
    return rc;
  }
  // Its result does not reach rc: shapes left behind do not fail the table, while a failed raster
  // or document step does.
  if (logs.have_shape) S_remove_orphan_shapes(conn, reg, n, out, &logs);
  // Documents are handled when there is no raster log or when the rasters were removed. If
  // removing the rasters fails, the document step is skipped and rc keeps the raster status.
  if (!logs.have_raster || (rc = logs.remove_orphan_rasters(reg, n.full)) == SE_SUCCESS)
    rc = logs.remove_orphan_docs(reg, "S_registered_table_clean_mvdata");
  logs.drop_all();  // the logs still held when a step failed
  return rc;
}

// Duplicates hidden and redundant deletes entries removed in the listed
// states' views.
int S_repair_versions(DB_ConnectionRecord *conn, const SE_Registration *reg, const S_TableNames &n,
                      const S_VersionStateList &list, S_RepairCounts *c) {
  // Needs a list that is not empty, and runs after the dead rows are gone, so both steps work on
  // rows of existing states. Duplicates are fixed first, and redundant entries are then looked for
  // in the deletes table as that step left it.
  SE_ERRLOG log = db_conn_log(conn);
  // The states and lineages are parallel arrays, with entry i of one belonging to entry i of the
  // other. Only the number of states is passed, so the lineages must not be fewer.
  int rc = db_fix_duplicate_rows(conn, reg, n.full, n.adds, n.deletes, list.states.data(),
                                 list.lineages.data(), int32_t(list.states.size()),
                                 &c->deletes_recreated);
  if (rc != SE_SUCCESS) return rc;
  // deletes_removed was counted earlier by the caller, which leaves this message to us so that
  // both numbers appear on one line. The caller writes the line itself only when there is no
  // version list.
  if (c->deletes_removed || c->deletes_recreated)
    SES_print_qelerr(log, 0, "Repair Tables: %d delete rows removed, %d delete rows recreated.\n",
                     c->deletes_removed, c->deletes_recreated);
  rc =
      S_delete_redundant_deletes(conn, reg, n.full, n.adds, n.deletes, list, &c->redundant_removed);
  if (rc != SE_SUCCESS) return rc;
  if (c->redundant_removed)
    SES_print_qelerr(log, 0, "Repair Tables: %d redundant deletes rows removed.\n",
                     c->redundant_removed);
  return SE_SUCCESS;
}

// Repairs one table that the caller has locked exclusively. Dead adds rows go first, uncommitted,
// then dead deletes rows with a commit that covers both, and last the work on versions. A failure
// returns at once with the counts reached so far in c.
int S_registered_table_clean_mvdata(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                    const S_VersionStateList &list, FILE *out, S_RepairCounts *c) {
  *c = S_RepairCounts{};
  S_TableNames n;
  S_table_names(conn, reg, &n);
  // Must come before the steps that look tables up by name: the lent registration callback answers
  // from this record, which would otherwise still describe the previous table or none.
  S_store_clean_registration(reg);
  SE_ERRLOG log = db_conn_log(conn);
  SES_print_qelerr(log, 0, "Repair Tables: Begin Processing %U.%U\n", reg->owner, reg->table_name);
  int32_t dead = 0;
  int rc = S_get_dead_adds_count(conn, n.adds, &dead);
  // With no dead adds rows, no logfiles are made and no DELETE is run on the adds table.
  if (rc == SE_SUCCESS && dead > 0) rc = S_remove_dead_adds(conn, reg, n, out, c);
  if (rc != SE_SUCCESS) return rc;
  if (c->adds_removed)
    SES_print_qelerr(log, 0, "Repair Tables: %d adds rows removed.\n", c->adds_removed);
  // Committing this also makes the removal of the adds rows permanent.
  std::u16string sql =
      db_wformat("DELETE FROM %U WHERE %U", n.deletes, S_dead_deletes_where(conn).c_str());
  // Runs even when no deletes row is dead, because its commit is also the one the adds rows wait
  // for. Skipping it when there is nothing to delete would leave that removal pending.
  rc = S_execute_sql(conn, sql.c_str(), DB_EXEC_COMMIT, u"Unable to remove dead deletes rows", out,
                     &c->deletes_removed);
  if (rc != SE_SUCCESS) return rc;
  // Without listed states, which is the case for no version or for the base state, the repair ends
  // with the dead rows.
  if (!list.states.empty()) return S_repair_versions(conn, reg, n, list, c);
  if (c->deletes_removed)
    SES_print_qelerr(log, 0, "Repair Tables: %d delete rows removed, %d delete rows recreated.\n",
                     c->deletes_removed, c->deletes_recreated);
  return SE_SUCCESS;
}

// ---- Diagnosis of one table ----------------------------------------------------------

// Logs and writes a count of dead rows of one delta table.
void S_report_dead(DB_ConnectionRecord *conn, FILE *out, int32_t count, const SE_WCHAR *delta,
                   const SE_WCHAR *full) {
  // A table without dead rows adds no line to the log or the output.
  if (count <= 0) return;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "Diagnose Tables: %d rows referencing nonexistent states found in %U (%U)\n",
                   count, delta, full);
  fprintf(out, "%d rows referencing nonexistent states found in %s (%s)\n", count,
          narrow(delta).c_str(), narrow(full).c_str());
}

// The query is built once and run for each listed state with that state's id and lineage. The
// results are summed over the states, so a duplicate seen from two states counts twice. If three
// states give 2, 0 and 1 rows, the total is 3 and bits 0 and 2 are set in problems.
int S_count_duplicates(DB_ConnectionRecord *conn, const SE_Registration *reg, const S_TableNames &n,
                       const S_VersionStateList &list, SE_BITMAP problems, int32_t *duplicates) {
  std::u16string query;
  int32_t kind = S_use_not_in_query() ? S_IDS_DUPLICATE_COUNT_NOT_IN : S_IDS_DUPLICATE_COUNT;
  int rc = S_make_duplicate_query(conn, reg, n.full, n.adds, n.deletes, kind, nullptr, &query);
  for (size_t i = 0; rc == SE_SUCCESS && i < list.states.size(); i++) {
    kind = S_use_not_in_query() ? S_IDS_DUPLICATE_COUNT_NOT_IN : S_IDS_DUPLICATE_COUNT;
    int32_t rows = 0;
    rc = S_select_ids_into_arrays(conn, query.c_str(), 2, 2, list.states[i], list.lineages[i], kind,
                                  nullptr, nullptr, nullptr, &rows);
    *duplicates += rows;
    // The bit number is the position in list.states, not the state id. S_print_problem_versions
    // uses it to index the same list, so the list must not be reordered in between.
    if (rc == SE_SUCCESS && rows > 0 && problems) SES_Bitmap_Set(problems, LONG(i));
  }
  // Placed after the loop, so the statement is released when a query fails as well as when all
  // succeed.
  S_free_repair_ids_statement(conn);
  return rc;
}

int S_diagnose_versions(DB_ConnectionRecord *conn, const SE_Registration *reg,
                        const S_TableNames &n, const S_VersionStateList &list, SE_BITMAP problems,
                        FILE *out, S_DiagnoseCounts *c) {
  SE_ERRLOG log = db_conn_log(conn);
  // Both checks mark states in the same bitmap, so a version with duplicates and redundant entries
  // is printed once, after both counts.
  int rc = S_count_duplicates(conn, reg, n, list, problems, &c->duplicates);
  if (rc != SE_SUCCESS) return rc;
  if (c->duplicates) {
    SES_print_qelerr(log, 0, "Diagnose Tables: %d duplicate rows found in %U\n", c->duplicates,
                     n.full);
    fprintf(out, "%d duplicate rows found in %s\n", c->duplicates, narrow(n.full).c_str());
  }
  rc = S_check_for_redundant_deletes(conn, reg, n.full, n.adds, n.deletes, list, problems,
                                     &c->redundant);
  if (rc != SE_SUCCESS) return rc;
  if (c->redundant > 0) {
    SES_print_qelerr(log, 0, "Diagnose Tables: %d redundant deletes entries found in %U (%U)\n",
                     c->redundant, n.deletes, n.full);
    fprintf(out, "%d redundant deletes entries found in %s (%s)\n", c->redundant,
            narrow(n.deletes).c_str(), narrow(n.full).c_str());
  }
  if ((c->redundant > 0 || c->duplicates > 0) && problems) {
    S_print_problem_versions(conn, out, list, problems);
    // The one bitmap serves all tables of the run. Bits left set would list this table's versions
    // again under the next table that has problems.
    for (LONG b = 0; b < SES_Bitmap_Size(problems); b++) SES_Bitmap_Clear(problems, b);
  }
  return SE_SUCCESS;
}

// Changes no rows. Each count is reported as soon as it is known, so what was found before a
// failing step is already in the log and the output, and c holds it for the summary.
int S_registered_table_list_orphans(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                    const S_VersionStateList &list, SE_BITMAP problems,
                                    S_DiagnoseCounts *c, FILE *out) {
  *c = S_DiagnoseCounts{};
  S_TableNames n;
  S_table_names(conn, reg, &n);
  DB_instance_clear_xerr(conn);
  std::u16string sql = db_wformat(
      "SELECT COUNT (qel_state_id) FROM %U WHERE %s NOT IN (SELECT state_id FROM %U.states)",
      n.adds, "QEL_STATE_ID", conn->schema_owner);
  int rc = db_execute_select_int(conn, sql.c_str(), &c->orphan_adds);
  if (rc != SE_SUCCESS) return rc;
  S_report_dead(conn, out, c->orphan_adds, n.adds, n.full);
  sql = db_wformat("SELECT COUNT (%s) FROM %U WHERE %U", "DELETED_AT", n.deletes,
                   S_dead_deletes_where(conn).c_str());
  if ((rc = db_execute_select_int(conn, sql.c_str(), &c->orphan_deletes)) != SE_SUCCESS) return rc;
  S_report_dead(conn, out, c->orphan_deletes, n.deletes, n.full);
  // With no listed states there is also no bitmap: the diagnose entry creates one only for a list
  // that is not empty.
  if (list.states.empty()) return SE_SUCCESS;
  return S_diagnose_versions(conn, reg, n, list, problems, out, c);
}

// ---- Runs -------------------------------------------------------------------------------

// The version-state list of the run; -4 (an empty list) for the base state.
int S_build_version_list(DB_ConnectionRecord *conn, const char *tool, const SE_WCHAR *version,
                         S_VersionStateList *list) {
  // No version named: the list stays empty, and the run deals with dead rows only.
  if (!version) return SE_SUCCESS;
  if (SES_wstrcasecmp(version, u"*") == 0) {
    // The star takes the states of all versions and then adds the fork states, so problems are
    // looked for in those views too.
    int rc = S_get_version_states(conn, list);
    return rc == SE_SUCCESS ? S_add_fork_states(conn, list) : rc;
  }
  return S_get_single_version_state(conn, tool, version, list);
}

// What both runs prepare: the administrator check, the callbacks, the
// version-state list and the repair list. *status is what the run answers
// when it locks no table.
int S_prepare_run(DB_ConnectionRecord *conn, const char *tool, const SE_WCHAR *repair_list,
                  const SE_WCHAR *version, S_VersionStateList *list,
                  std::vector<S_RepairEntry> *tables, int *status) {
  *status = SE_SUCCESS;
  // The list passed in must be empty, as the path without a version leaves it untouched.
  int rc = S_build_version_list(conn, tool, version, list);
  // The base state is not an error for the run, so it goes on with an empty list. The code is kept
  // in status, and a run that then locks no table and has no repair list returns it.
  if (rc == SE_FINISHED) {
    *status = rc;  // the base state: only dead rows are examined
    rc = SE_SUCCESS;
  }
  if (rc != SE_SUCCESS) return rc;
  // A null or empty repair list leaves tables empty, which S_OK_to_repair takes as every table.
  // When a list is given, its result replaces the status set above, so the base-state code gives
  // way to 0.
  if (repair_list && repair_list[0]) {
    rc = S_instantiate_repair_list(conn, repair_list, tables);
    *status = rc;
  }
  return rc;
}

// Writes the name of a table as the stream text of a message.
std::string S_text(const SE_WCHAR *name) { return narrow(name); }

// Reports a failed lock (tool "Repair" or "Diagnose"), then what the run
// does next (then: "Exiting...\n" or "skipping table...\n").
void S_lock_failed(DB_ConnectionRecord *conn, FILE *out, const char *tool, const SE_Registration &r,
                   int rc, const char *then) {
  SE_ERRLOG log = db_conn_log(conn);
  std::string o = S_text(r.owner), t = S_text(r.table_name);
  if (rc == SE_LOCK_CONFLICT) {
    SES_print_qelerr(log, 0, "%s Tables: Lock Conflict when attempting to examine %U.%U\n", tool,
                     r.owner, r.table_name);
    fprintf(out, "Lock Conflict when attempting to examine %s.%s\n", o.c_str(), t.c_str());
  } else if (rc == SE_DB_IO_ERROR) {
    SES_print_qelerr(log, 0, "%s Tables: Database error when attempting to lock %U.%U\n", tool,
                     r.owner, r.table_name);
    fprintf(out, "Database error when attempting to lock %s.%s\n", o.c_str(), t.c_str());
    S_connection_print_extended_error(conn, out);
  } else {
    SES_print_qelerr(log, 0, "%s Tables: Error %d when attempting to lock %U.%U\n", tool, rc,
                     r.owner, r.table_name);
  }
  // Goes to the log only, and the caller chooses the text to match what it does next.
  SES_print_qelerr(log, 0, "%s", then);
}

// The report of one table's repair.
void S_report_repair(DB_ConnectionRecord *conn, FILE *out, const SE_Registration &r, int rc,
                     const S_RepairCounts &c) {
  std::string o = S_text(r.owner), t = S_text(r.table_name);
  if (rc == SE_SUCCESS) {
    // Both formats take the same two names, so a change to one must keep its arguments in step
    // with the other.
    fprintf(out, c.any() ? "Successfully cleaned %s.%s\n" : "Nothing to fix for %s.%s\n", o.c_str(),
            t.c_str());
    if (c.adds_removed) fprintf(out, "  %d adds rows removed.\n", c.adds_removed);
  } else {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Repair Tables: Error %d encountered when repairing %U.%U\n", rc, r.owner,
                     r.table_name);
    fprintf(out, "Error %d encountered when repairing %s.%s\n", rc, o.c_str(), t.c_str());
  }
  // Printed after an error too: the dead deletes rows are committed before the work on versions
  // begins, so a failure there does not undo them.
  if (c.deletes_removed || c.deletes_recreated)
    fprintf(out, "  %d delete rows removed, %d delete rows recreated.\n", c.deletes_removed,
            c.deletes_recreated);
  if (c.redundant_removed)
    fprintf(out, "  %d redundant deletes rows removed.\n", c.redundant_removed);
  // Tells the reader why no further tables follow; the loop itself stops on the quit member of
  // S_TableOutcome.
  if (rc != SE_SUCCESS && c.quit) {
    SES_print_qelerr(db_conn_log(conn), 1, "Repair Tables: Quiting ...\n");
    fprintf(out, "Quiting...\n");
  }
}

// Reports a failed unlock (tool "Repair" or "Diagnose"); true when the run
// ends.
bool S_unlock_failed(DB_ConnectionRecord *conn, FILE *out, const char *tool,
                     const SE_Registration &r, int rc) {
  // A lock that is already gone does not stop the run, since the table is not locked, which is
  // what the unlock was for. The caller's status still holds that code until the next lock
  // replaces it.
  if (rc == SE_SUCCESS || rc == SE_TABLE_NOT_LOCKED) return false;
  SE_ERRLOG log = db_conn_log(conn);
  std::string o = S_text(r.owner), t = S_text(r.table_name);
  if (rc == SE_DB_IO_ERROR) {
    SES_print_qelerr(log, 0, "%s Tables: Database error when attempting to unlock %U.%U\n", tool,
                     r.owner, r.table_name);
    fprintf(out, "Database error when attempting to unlock %s.%s\n", o.c_str(), t.c_str());
    S_connection_print_extended_error(conn, out);
  } else {
    SES_print_qelerr(log, 0, "%s Tables: Error %d when attempting to unlock %U.%U\n", tool, rc,
                     r.owner, r.table_name);
    fprintf(out, "Error %d when attempting to unlock %s.%s\n", rc, o.c_str(), t.c_str());
  }
  return true;
}

// A scan that ended otherwise than at its end; its status unless the run
// already has one.
void S_scan_failed(DB_ConnectionRecord *conn, FILE *out, const char *tool, int rc, int *status) {
  SES_print_qelerr(db_conn_log(conn), 0, "%s Tables: Registration Scan failed with error %d\n",
                   tool, rc);
  fprintf(out, "Registration Scan failed with error %d\n", rc);
  if (rc == SE_DB_IO_ERROR) S_connection_print_extended_error(conn, out);
  // An earlier status is kept, so the scan error shows in the messages but does not replace it as
  // the run's result.
  if (*status == SE_SUCCESS) *status = rc;
}

// What examining one locked table gave.
struct S_TableOutcome {
  bool changed;  // repaired, or found with problems
  bool quit;     // the run ends after this table
  int status;    // of the repair or the examination
};

// The table loop of both runs: every multiversioned table the repair list
// selects, locked (repair: exclusive, a failure ends the run; diagnose:
// shared, the table is skipped), examined, unlocked. The status of the
// last lock or unlock, or of a failed scan; when that is 0, the status of
// the first table that failed.
int S_table_loop(DB_ConnectionRecord *conn, const char *tool, int32_t lock_kind,
                 const std::vector<S_RepairEntry> &tables, FILE *out, int status,
                 const std::function<S_TableOutcome(const SE_Registration &)> &examine,
                 int32_t *examined, int32_t *changed) {
  const bool repair = lock_kind == kLockExclusive;
  // One record is refilled for each table. The examine function gets a reference to it and must
  // copy what it needs beyond its own call, as S_store_clean_registration does.
  SE_Registration r{};
  int scan;
  int table_failure = SE_SUCCESS;
  // The first call passes 1 to start the scan and later calls pass 0 to continue it. The continue
  // statements below also go through first = 0, so a skipped table does not restart the scan.
  for (int32_t first = 1; (scan = DB_registration_scan(conn, first, &r)) == SE_SUCCESS; first = 0) {
    // Bit 0x8 marks a multiversioned table. Others are passed over without a lock and do not count
    // as examined.
    if (!(r.object_flags & 0x8) || !S_OK_to_repair(&r, tables)) continue;
    status = DBS_table_lock_add(conn, conn->connection_qel_id, r.registration_id, lock_kind);
    if (status != SE_SUCCESS) {
      S_lock_failed(conn, out, tool, r, status, repair ? "Exiting...\n" : "skipping table...\n");
      if (repair) break;
      continue;
    }
    S_TableOutcome o = examine(r);
    // Kept apart from status, which the unlock on the next line overwrites. Only the first failing
    // table is remembered.
    if (table_failure == SE_SUCCESS) table_failure = o.status;
    // Reached after a failed examination too, because failure comes back in o.status and does not
    // leave the loop.
    status = DBS_table_lock_delete(conn, conn->connection_qel_id, r.registration_id);
    // The unlock is checked first, so its failure is reported even when the table asked to quit.
    // Either way the loop ends before the counters, and this table is missing from the summary.
    if (S_unlock_failed(conn, out, tool, r, status) || o.quit) break;
    (*examined)++;
    if (o.changed) (*changed)++;
  }
  // After a break, scan still holds SE_SUCCESS from the current table, so stopping early is not
  // reported as a failed scan.
  if (scan != SE_SUCCESS && scan != SE_FINISHED) S_scan_failed(conn, out, tool, scan, &status);
  // If the first of two tables fails its repair without quitting and the second succeeds, both
  // unlocks give 0 and the first table's status is returned. Had the last unlock failed, its
  // status would be returned instead.
  return status == SE_SUCCESS ? table_failure : status;
}

int S_repair_tables(DB_ConnectionRecord *conn, const S_VersionStateList &list,
                    const std::vector<S_RepairEntry> &tables, FILE *out, int status) {
  int32_t examined = 0, updated = 0;
  status = S_table_loop(
      conn, "Repair", kLockExclusive, tables, out, status,
      [&](const SE_Registration &r) {
        S_RepairCounts c{};
        int rc = S_registered_table_clean_mvdata(conn, &r, list, out, &c);
        S_report_repair(conn, out, r, rc, c);
        // A table whose repair failed halfway can count as updated, because any() looks at the
        // work done and not at rc.
        return S_TableOutcome{c.any(), c.quit != 0, rc};
      },
      &examined, &updated);
  const char *summary =
      "Repair Tables: %d multiversioned tables examined, %d multiversioned tables updated.\n";
  // The same text is the format for the log and for the output, so it may hold only conversions
  // that both understand.
  SES_print_qelerr(db_conn_log(conn), 1, summary, examined, updated);
  fprintf(out, summary, examined, updated);
  return status;
}

int S_diagnose_tables(DB_ConnectionRecord *conn, const S_VersionStateList &list,
                      const std::vector<S_RepairEntry> &tables, SE_BITMAP problems, FILE *out,
                      int status) {
  int32_t examined = 0, with_problems = 0;
  status = S_table_loop(
      conn, "Diagnose", kLockShared, tables, out, status,
      [&](const SE_Registration &r) {
        S_DiagnoseCounts c{};
        int rc = S_registered_table_list_orphans(conn, &r, list, problems, &c, out);
        if (rc != SE_SUCCESS) {
          SES_print_qelerr(db_conn_log(conn), 0,
                           "Diagnose Tables: Error %d encountered when examining %U.%U\n", rc,
                           r.owner, r.table_name);
          fprintf(out, "Error %d encountered when examining %s.%s\n", rc, S_text(r.owner).c_str(),
                  S_text(r.table_name).c_str());
        }
        // Never asks to quit: a table that cannot be examined does not keep the others from being
        // diagnosed. Its status still reaches the result through the loop.
        return S_TableOutcome{c.any(), false, rc};
      },
      &examined, &with_problems);
  const char *summary =
      "Diagnose Tables: %d multiversioned tables examined,\n                 %d "
      "multiversioned tables had orphaned, duplicate, missing or redundant rows.\n";
  SES_print_qelerr(db_conn_log(conn), 0, summary, examined, with_problems);
  fprintf(out, summary, examined, with_problems);
  // Problems found become the status only when nothing else went wrong. With 4 tables examined and
  // 1 with problems the run returns SE_PROBLEMS_FOUND, but if one of them could not be examined,
  // that error is returned.
  return status == SE_SUCCESS && with_problems > 0 ? SE_PROBLEMS_FOUND : status;
}

}  // namespace
}  // namespace setup

using namespace setup;

extern "C" int DB_instance_state_tree_repair_tables(DB_ConnectionRecord *conn,
                                                    const SE_WCHAR *repair_list,
                                                    const SE_WCHAR *version, FILE *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  int rc = S_check_state_tree_admin(conn);
  if (rc != SE_SUCCESS) return rc;
  // Lent only after the administrator check, and taken back by the destructor on each return
  // below. When an exception is thrown, the object is destroyed before the catch block of the
  // function runs, so the slots are empty again there too.
  S_LentCallbacks lent(conn, S_CLEAN_REGISTRATION | S_CLEAN_ROLLBACK | S_CLEAN_LAYER_TLM);
  int32_t layers = 0;
  if ((rc = DB_instance_get_layer_count(conn, &layers)) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Repair Tables: Error %d in getting layer count for instance.\n", rc);
    fprintf(out, "Error %d in getting layer count for instance.\n", rc);
    return rc;
  }
  // Rounds down to a multiple of 5 and adds 10, which leaves 6 to 10 places beyond the present
  // count: 0 layers give 10, 14 give 20 and 15 give 25.
  int32_t size = layers / 5 * 5 + 10;
  if ((rc = db_layers_cache_create(conn, size)) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Repair Tables: Error %d when trying to create layer cache for %d layers "
                     "(rounded up).\n",
                     rc, size);
    fprintf(out, "Error %d when trying to create layer cache for %d layers (rounded up).\n", rc,
            size);
    return rc;
  }
  S_VersionStateList list;
  std::vector<S_RepairEntry> tables;
  int status = SE_SUCCESS;
  if ((rc = S_prepare_run(conn, "Repair", repair_list, version, &list, &tables, &status)) !=
      SE_SUCCESS)
    return rc;
  return S_repair_tables(conn, list, tables, out, status);
} catch (...) {
  // Turns an exception into a status, as none may cross into callers that use the C interface.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_state_tree_diagnose_tables(DB_ConnectionRecord *conn,
                                                      const SE_WCHAR *repair_list,
                                                      const SE_WCHAR *version, FILE *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  int rc = S_check_state_tree_admin(conn);
  if (rc != SE_SUCCESS) return rc;
  // Declared before the work starts, so the callbacks stay in place for the whole run and are
  // given back when the function returns.
  S_LentCallbacks lent(conn, S_CLEAN_REGISTRATION | S_CLEAN_ROLLBACK | S_CLEAN_LAYER_TLM);
  S_VersionStateList list;
  std::vector<S_RepairEntry> tables;
  int status = SE_SUCCESS;
  if ((rc = S_prepare_run(conn, "Diagnose", repair_list, version, &list, &tables, &status)) !=
      SE_SUCCESS)
    return rc;
  SE_BITMAP problems = nullptr;
  // One bit for each listed state. With an empty list problems stays null, and the functions that
  // mark or print versions test for that or are not reached.
  if (!list.states.empty() && !(problems = SES_Bitmap_Create(LONG(list.states.size()), 0)))
    return SE_OUT_OF_MEMORY;
  rc = S_diagnose_tables(conn, list, tables, problems, out, status);
  SES_Bitmap_Destroy(problems);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_server_state_tree_repair_tables(
    const SE_WCHAR *service, const char *dbms_name, const SE_WCHAR *block_text,
    const SE_WCHAR *database, const SE_WCHAR *admin_user, const SE_WCHAR *login_user,
    const SE_WCHAR *password, const SE_WCHAR *home, const SE_WCHAR *repair_list,
    const SE_WCHAR *version, SE_ERRLOG errlog) try {
  (void)block_text;  // the host's text; the named fields of the block keep its place
  // The order of these values must follow the members of S_ToolLogon, since several share a type
  // and a swapped pair would still compile.
  S_ToolLogon logon{service, dbms_name, database, admin_user, login_user, password, home, errlog};
  return S_run_tool_on_own_connection(
      logon,
      [&](DB_ConnectionRecord *conn) {
        // The report goes to standard output, while errlog is for failures to connect or to run.
        // The lambda holds references to this function's parameters, which is enough because it is
        // called before the function returns.
        return DB_instance_state_tree_repair_tables(conn, repair_list, version, stdout);
      },
      "Unable to repair tables");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_server_state_tree_diagnose_tables(
    const SE_WCHAR *service, const char *dbms_name, const SE_WCHAR *block_text,
    const SE_WCHAR *database, const SE_WCHAR *admin_user, const SE_WCHAR *login_user,
    const SE_WCHAR *password, const SE_WCHAR *home, const SE_WCHAR *repair_list,
    const SE_WCHAR *version, SE_ERRLOG errlog) try {
  (void)block_text;
  S_ToolLogon logon{service, dbms_name, database, admin_user, login_user, password, home, errlog};
  // The connection is opened, used and closed inside this call. SE_PROBLEMS_FOUND is returned to
  // the host but not printed as an error, since it is a result of the diagnosis.
  return S_run_tool_on_own_connection(
      logon,
      [&](DB_ConnectionRecord *conn) {
        return DB_instance_state_tree_diagnose_tables(conn, repair_list, version, stdout);
      },
      "Unable to diagnose tables");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

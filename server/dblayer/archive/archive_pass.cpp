/* archive_pass.cpp -- the archive pass of a versioned table with a history
 * table: the edits of a range of states, read from the adds and deletes
 * tables, are brought into the history table. The pass copies the side
 * rows the new versions need (feature and spatial-index rows), closes the
 * open history rows of the objects updated or deleted in the states, and
 * inserts one history row for every version added there and still alive.
 *
 * Invariants:
 *   1. the close runs before the insert, so the rows a pass inserts (open
 *      to-date) are never closed by the same pass;
 *   2. the side copies skip rows the history already holds, so a repeated
 *      pass adds no duplicates there;
 *   3. nothing commits: the host ends the transaction.
 * Also here: the close of every open history row when the table's edits
 * are thrown away (its adds and deletes tables truncated).
 * The first fill of a history table is archive_init.cpp.
 */
#include <stdlib.h>

#include <string>
#include <vector>

#include "archive_internal.h"
#include "db_archive.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_date.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kFeatureStorages = DB_STORAGE_QELBINARY | DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB;
constexpr int32_t kLoadOnly = 0x100000;
constexpr char kMaxDateLiteral[] = "'9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS'";

// The names a pass works with.
struct PassNames {
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {}, deletes[DB_QUALIFIED_NAME_UNITS] = {};
  SE_WCHAR archiving[DB_QUALIFIED_NAME_UNITS] = {};
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2] = {};
  SE_ArchiveInfo info{};
  std::u16string history_sql;  // the archive record's history table as SQL text
  SE_Registration history{};
};

// The archive record of the registration: the host's, asked for the
// table as stored ("OWNER."Gsq"", where the joined OWNER.Gsq names GSQ),
// else the catalogue's.
int S_archive_record(DB_ConnectionRecord *conn, const SE_Registration *reg, SE_ArchiveInfo *info) {
  DB_HostBlock &h = conn->host_block;
  return h.host_archive_info_cb
             ? h.host_archive_info_cb(h.host_context,
                                      db_table_sql(reg->owner, reg->table_name).c_str(), 0, info)
             : DB_archive_get_info(conn, reg->registration_id, -1, info);
}

int S_names(DB_ConnectionRecord *conn, const SE_Registration *archiving, PassNames *n) {
  db_make_adds_table_name(archiving->registration_id, archiving->owner, n->adds);
  db_make_deletes_table_name(archiving->registration_id, archiving->owner, n->deletes);
  // The archiving table as stored, for the copy's describe ("Gsq" never
  // read as GSQ).
  db_wcopy(n->archiving, DB_QUALIFIED_NAME_UNITS,
           db_table_sql(archiving->owner, archiving->table_name).c_str());
  int rc = db_quote_identifier(archiving->rowid_column, n->rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  rc = S_archive_record(conn, archiving, &n->info);
  if (rc != SE_SUCCESS) return rc;
  // The history table's name is the host's or the catalogue's text: it
  // reaches SQL through the validate-and-quote path only.
  rc = db_sql_name(conn, n->info.history_table, &n->history_sql);
  if (rc != SE_SUCCESS) return rc;
  DB_HostBlock &h = conn->host_block;
  return h.host_registration_cb
             ? h.host_registration_cb(h.host_context, n->info.history_table, &n->history)
             : DBS_registration_get_by_name(conn, n->info.history_table, &n->history);
}

// The history columns but its row-id and date columns: all of them, those
// before the date columns and those after; *long_raw when one is LONG RAW,
// whose rows need the copy through the client.
int S_column_lists(DB_ConnectionRecord *conn, const PassNames &n, std::u16string *all,
                   std::u16string *leading, std::u16string *trailing, bool *long_raw) {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  DB_COLUMN_PARAMS *params = nullptr;
  int rc =
      db_table_describe_dbmstypes(conn, n.info.history_table, &n.history, &count, &defs, &params);
  if (rc != SE_SUCCESS) return rc;
  bool after_dates = false;
  for (int16_t i = 0; rc == SE_SUCCESS && i < count; i++) {
    const SE_WCHAR *name = params[i].name;
    if (params[i].data_type == SQLT_LBI) *long_raw = true;
    if (db_compare_names(conn, name, n.history.rowid_column) == 0) continue;
    if (db_compare_names(conn, name, n.info.from_date_column) == 0 ||
        db_compare_names(conn, name, n.info.to_date_column) == 0) {
      after_dates = true;
      continue;
    }
    SE_WCHAR quoted[DB_COLUMN_NAME_UNITS + 2];
    if (rc == SE_SUCCESS) rc = db_quote_identifier(name, quoted, DB_COLUMN_NAME_UNITS + 2);
    std::u16string &side = after_dates ? *trailing : *leading;
    side += (side.empty() ? u"" : u",") + std::u16string(quoted);
    *all += (all->empty() ? u"" : u",") + std::u16string(quoted);
  }
  free(defs);
  free(params);
  return rc;
}

// The adds rows of the first lineage that no deletion of the second
// lineage removed.
std::u16string S_source_clause(const PassNames &n, const DB_ListSubquery *q) {
  return db_wformat(
      " FROM %U a INNER JOIN (%U) SL ON a.%s = SL.lineage_id  WHERE      NOT EXISTS "
      "(SELECT * FROM (SELECT %s,%s FROM %U INNER JOIN (%U) SL2     ON %s = "
      "SL2.lineage_id ) d      WHERE a.%U = d.%s AND a.%s = d.%s)",
      n.adds, q[0].text, "QEL_STATE_ID", "QEL_DELETES_ROW_ID", "QEL_STATE_ID", n.deletes, q[1].text,
      "DELETED_AT", n.rowid, "QEL_DELETES_ROW_ID", "QEL_STATE_ID", "QEL_STATE_ID");
}

// Runs sql with the moment bound as moment_name and the selection's
// subqueries; 0, the prepare's status or -51 (logged with the statement).
int S_run_status(DB_ConnectionRecord *conn, const std::u16string &sql, const char *moment_name,
                 unsigned char *moment, const ArchiveSelection &sel) {
  return db_archive_run_selection(
      conn, sql, sel, moment_name, moment,
      "DB_registered_table_archive_table Execute error (%d).\nSQL: %U\n");
}

// Side rows of a feature-table layer: feature rows, then the grid rows
// when both layers share their grid.
int S_layer_side_rows(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                      const PassNames &n, const ArchiveSelection &sel) {
  SE_LayerRecord source, target;
  int rc = db_archive_history_layers(conn, archiving, &n.history, &source, &target);
  if (rc != SE_SUCCESS) return rc;
  if (!(source.eflags & kFeatureStorages)) return SE_SUCCESS;
  if ((rc = S_populate_history_layer(conn, archiving, &n.history, sel)) != SE_SUCCESS) return rc;
  if (source.eflags & kLoadOnly) return SE_SUCCESS;
  bool same_grid = source.gsize1 == target.gsize1 && source.gsize2 == target.gsize2 &&
                   source.gsize3 == target.gsize3;
  // Grid rows of the same grid are copied; on another grid the copied
  // shapes are indexed anew.
  return same_grid ? S_populate_history_spatial_index(conn, &source, &target, sel)
                   : S_index_archived_shapes(conn, &target);
}

// The rasters of the rows just written made the history's own.
int S_own_history_rasters(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                          const SE_Registration &history) {
  if (!(history.object_flags & DB_REG_HAS_RASTER)) return SE_SUCCESS;
  return db_rastercolumn_own_history(conn, archiving, &history);
}

}  // namespace

extern "C" int DB_registered_table_archive_table(DB_ConnectionRecord *conn,
                                                 const SE_Registration *archiving,
                                                 int64_t archive_time,
                                                 const DB_ListSubquery *subqueries) try {
  if (!conn || !archiving || !subqueries || !subqueries[0].text || !subqueries[1].text ||
      !subqueries[2].text)
    return SE_INVALID_POINTER;
  // Each subquery's placeholders bound by their place, whatever the host
  // named them.
  std::vector<std::u16string> texts;
  DB_ListSubquery numbered[3];
  int rc = db_archive_number_subqueries(subqueries, 3, &texts, numbered);
  if (rc != SE_SUCCESS) return rc;
  subqueries = numbered;
  PassNames n;
  rc = S_names(conn, archiving, &n);
  if (rc != SE_SUCCESS) return rc;
  std::u16string all, leading, trailing;
  bool long_raw = false;
  if ((rc = S_column_lists(conn, n, &all, &leading, &trailing, &long_raw)) != SE_SUCCESS) return rc;
  ArchiveSelection sel;
  sel.text = S_source_clause(n, subqueries);
  sel.subqueries = subqueries;
  if ((n.history.object_flags & DB_REG_HAS_LAYER) &&
      (rc = S_layer_side_rows(conn, archiving, n, sel)) != SE_SUCCESS)
    return rc;
  if (n.history.object_flags & DB_REG_HAS_XML) {
    const SE_WCHAR *every[1] = {u"*"};
    if ((rc = S_populate_history_xmls(conn, archiving, &n.history, sel, 1, every)) != SE_SUCCESS)
      return rc;
  }
  if ((n.history.object_flags & DB_REG_HAS_RASTER) &&
      (rc = db_rastercolumn_update_history(conn, archiving, &n.history, sel.text.c_str(),
                                           subqueries)) != SE_SUCCESS)
    return rc;
  time_t moment = time_t(archive_time);
  struct tm local {};
  SES_localtime(&moment, &local);
  unsigned char date[DB_DATE_BYTES];
  db_qel_date_to_dbms(&local, date);
  SE_WCHAR to_date[DB_COLUMN_NAME_UNITS + 2];
  if ((rc = db_quote_identifier(n.info.to_date_column, to_date, DB_COLUMN_NAME_UNITS + 2)) != 0)
    return rc;
  // The close: objects with a new, still alive version in the first
  // lineage, and objects deleted in the third without a new version there.
  std::u16string close = db_wformat(
      "UPDATE %U SET %U = :1 WHERE %U = to_date(%s) AND %U IN (SELECT %U FROM %U a      INNER "
      "JOIN (%U) SL ON a.%s = SL.lineage_id  WHERE      NOT EXISTS (SELECT * FROM (SELECT %s,%s "
      "FROM %U WHERE  %s IN (%U)) d      WHERE a.%U = d.%s AND a.%s = d.%s) UNION ALL SELECT %s "
      "FROM %U      INNER JOIN (%U) SL2 ON %s = SL2.lineage_id WHERE     %s NOT IN (SELECT a.%s "
      "FROM %U a WHERE a.%U = %s))",
      n.history_sql.c_str(), to_date, to_date, kMaxDateLiteral, n.rowid, n.rowid, n.adds,
      subqueries[0].text, "QEL_STATE_ID", "QEL_DELETES_ROW_ID", "QEL_STATE_ID", n.deletes,
      "DELETED_AT", subqueries[1].text, n.rowid, "QEL_DELETES_ROW_ID", "QEL_STATE_ID",
      "QEL_STATE_ID", "QEL_DELETES_ROW_ID", n.deletes, subqueries[2].text, "DELETED_AT",
      "DELETED_AT", "QEL_STATE_ID", n.adds, n.rowid, "QEL_DELETES_ROW_ID");
  ArchiveSelection closing = sel;
  closing.nsubqueries = 3;
  if ((rc = S_run_status(conn, close, ":1", date, closing)) != SE_SUCCESS) return rc;
  if (long_raw) {
    // The row ids fetched are the adds table's: long values are read again
    // there, not in the archiving table.
    HistoryRowCopy copy;
    copy.source_table = n.archiving;
    copy.reread_table = n.adds;
    copy.from_column = n.info.from_date_column;
    copy.to_column = n.info.to_date_column;
    copy.rowid_expression = u"a.rowid";
    copy.history = &n.history;
    copy.selection = sel;
    copy.from_date = date;
    rc = S_history_table_insert(conn, copy);
    return rc == SE_SUCCESS ? S_own_history_rasters(conn, archiving, n.history) : rc;
  }
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2] = {};
  DBS_registered_table_make_sequence_name(conn, &n.history, sequence);
  std::u16string insert =
      trailing.empty()
          ? db_wformat(
                "INSERT INTO %U SELECT %U,:archiving_time,TO_DATE(%s),         "
                "(%U.nextval) %U",
                n.history_sql.c_str(), all.c_str(), kMaxDateLiteral, sequence, sel.text.c_str())
          : db_wformat(
                "INSERT INTO %U SELECT %U,:archiving_time,TO_DATE(%s),           "
                "(%U.nextval), %U %U",
                n.history_sql.c_str(), leading.c_str(), kMaxDateLiteral, sequence, trailing.c_str(),
                sel.text.c_str());
  rc = S_run_status(conn, insert, ":archiving_time", date, sel);
  return rc == SE_SUCCESS ? S_own_history_rasters(conn, archiving, n.history) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_archive_close_history_rows(DB_ConnectionRecord *conn,
                                             const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  time_t now = 0;
  int rc = db_archive_get_time(conn, &now);
  if (rc != SE_SUCCESS) return rc;
  struct tm local {};
  SES_localtime(&now, &local);
  unsigned char date[DB_DATE_BYTES];
  db_qel_date_to_dbms(&local, date);
  SE_ArchiveInfo info{};
  if ((rc = S_archive_record(conn, reg, &info)) != SE_SUCCESS) return rc;
  std::u16string history;
  if ((rc = db_sql_name(conn, info.history_table, &history)) != SE_SUCCESS) return rc;
  SE_WCHAR to_date[DB_COLUMN_NAME_UNITS + 2];
  if ((rc = db_quote_identifier(info.to_date_column, to_date, DB_COLUMN_NAME_UNITS + 2)) != 0)
    return rc;
  std::u16string sql = db_wformat("UPDATE %U SET %U = :b1 WHERE %U = to_date(%s)", history.c_str(),
                                  to_date, to_date, kMaxDateLiteral);
  return db_archive_run_selection(conn, sql, ArchiveSelection{}, ":b1", date, nullptr);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

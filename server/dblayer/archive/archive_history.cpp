/* archive_history.cpp -- the host's entries that begin and end archiving
 * for a registered table: the empty history table of an archiving table
 * (its columns followed by the from-date and to-date columns, with the
 * archiving table's spatial metadata, grants and check constraints), or
 * non-versioned archiving when no history table is named; and the end of
 * archiving, which gives each history row its own feature (history rows
 * copied from one business row share its fid), removes the archives row
 * and leaves the history table.
 *
 * Filling the history table and the archive passes are not here.
 */
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "archive_internal.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kHistoryTableKind = 3;
constexpr int kNamedType = 108;

// The described columns of the archiving table (owned here).
struct Described {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  DB_COLUMN_PARAMS *params = nullptr;
  ~Described() {
    free(defs);
    free(params);
  }
};

// The history table's columns: the archiving table's, 32-bit integers of
// width 10 widened to 38 and the row-id column NOT NULL, then the two
// date columns.
void S_history_columns(const SE_Registration *archiving, const Described &d,
                       const SE_WCHAR *from_date, const SE_WCHAR *to_date,
                       std::vector<SE_COLUMN_DEFW> *defs, std::vector<DB_COLUMN_PARAMS> *params) {
  defs->assign(d.defs, d.defs + d.count);
  params->assign(d.params, d.params + d.count);
  for (SE_COLUMN_DEFW &c : *defs) {
    if (c.qel_type == DB_COLTYPE_INT32 && c.size == 10) c.size = 38;
    if (SES_wstrcasecmp(c.name, archiving->rowid_column) == 0) c.nullable = 0;
  }
  for (const SE_WCHAR *name : {from_date, to_date}) {
    SE_COLUMN_DEFW c{};
    db_wcopy(c.name, DB_COLUMN_NAME_CAPACITY, name);
    c.qel_type = DB_COLTYPE_DATE;
    defs->push_back(c);
    DB_COLUMN_PARAMS p{};
    p.data_type = SQLT_DAT;
    db_wcopy(p.name, DB_COLUMN_NAME_CAPACITY, name);
    params->push_back(p);
  }
}

// The keyword of the history table: the archiving table's read as a
// history keyword. 0, -87, or the reader's status.
int S_history_keyword(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                      SE_WCHAR *keyword) {
  db_wcopy(keyword, 32, archiving->config_keyword);
  if (!keyword[0]) return SE_SUCCESS;
  SE_Registration copy = *archiving;
  copy.object_flags |= DB_REG_HISTORY_TABLE;
  DBTUNE_KEYWORD_INFO *info = nullptr;
  int rc = db_read_layer_config(conn, &copy, archiving->config_keyword, &info);
  if (rc != SE_SUCCESS) return rc;
  if (!info || !info->loaded) return SE_INVALID_DBTUNE_KEYWORD;
  db_wcopy(keyword, 32, info->keyword);
  return SE_SUCCESS;
}

// After the table exists: spatial metadata (the layer's row under the
// history table's name, its dimensions as the layer names them: it is no
// adds table), grants, check constraints. 0, or the failing step's status
// and whether metadata was recorded.
int S_finish_history(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                     const Described &d, const SE_WCHAR *source, const SE_WCHAR *history,
                     bool *metadata, SE_LayerRecord **layer) {
  for (int16_t i = 0; i < d.count; i++) {
    if (d.params[i].data_type != kNamedType ||
        SES_wstrcasecmp(d.params[i].type_name, u"SDO_GEOMETRY") != 0)
      continue;
    int32_t release = 0;
    db_get_dbms_release(conn, &release);
    int rc = db_sqltype_insert_history_metadata(conn, archiving, history, nullptr, release);
    if (rc != SE_SUCCESS) return rc;
    *metadata = true;
    rc = db_layer_get_info_by_stored_name(conn, nullptr, archiving->owner, archiving->table_name,
                                          nullptr, layer);
    if (rc != SE_SUCCESS) return rc;
  }
  int rc = db_table_duplicate_grants(conn, source, history, 1);
  if (rc == SE_SUCCESS) rc = db_table_duplicate_check_constraints(conn, source, history);
  return rc;
}

// ---- Shared features of a history layer ------------------------------------

constexpr int32_t kFeatureTableKinds = 0x13000000; /* QELBINARY, OGCWKB, QELLOB */

// The names of one split, each as SQL text.
struct SplitNames {
  std::u16string history, column, rowid, feature, spatial_index;
};

int S_split_names(const SE_Registration *history, const SE_LayerRecord *layer, SplitNames *n) {
  SE_WCHAR quoted[DB_COLUMN_NAME_UNITS + 2], f[DB_QUALIFIED_NAME_UNITS];
  int rc = db_quote_table_name(history->owner, history->table_name, &n->history);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(layer->spatial_column, quoted, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  n->column = quoted;
  if ((rc = db_quote_identifier(history->rowid_column, quoted, DB_COLUMN_NAME_UNITS + 2)) !=
      SE_SUCCESS)
    return rc;
  n->rowid = quoted;
  db_get_feature_table_name(layer, f, 0);
  if ((rc = db_quote_table_name(layer->owner, f, &n->feature)) != SE_SUCCESS) return rc;
  return db_quote_table_name(layer->owner, db_wformat("S%d", layer->layer_id).c_str(),
                             &n->spatial_index);
}

// The first fid that more than one history row holds, with its count: 0,
// kNoData when there is none, or a failure (recorded). Rows without a shape
// share nothing.
int S_next_shared(DB_ConnectionRecord *conn, const SplitNames &n, int32_t *fid, int32_t *count) {
  return db_archive_select_one(
      conn,
      db_wformat("SELECT %U,count(*) FROM %U WHERE %U IS NOT NULL GROUP BY %U having count(*) > 1",
                 n.column.c_str(), n.history.c_str(), n.column.c_str(), n.column.c_str()),
      0, 2, [&](DB_SDA_DEF *sda) {
        int rc = db_sda_define_by_pos(sda, 1, fid, 4, SQLT_INT, nullptr, nullptr, nullptr);
        return rc == 0 ? db_sda_define_by_pos(sda, 2, count, 4, SQLT_INT, nullptr, nullptr, nullptr)
                       : rc;
      });
}

// Runs sql once with :start_row_id and :fid bound; 0, the prepare's status,
// or -51 logged with what and recorded.
int S_run_split_step(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t start,
                     int32_t fid, const char *what, const char *caller,
                     int32_t *changed = nullptr) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) {
    int orc = db_sda_bind_by_name(&sda, ":start_row_id", &start, 4, SQLT_INT, nullptr, nullptr);
    if (orc == 0) orc = db_sda_bind_by_name(&sda, ":fid", &fid, 4, SQLT_INT, nullptr, nullptr);
    if (orc == 0) orc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
    if (orc != 0 && orc != DB_ORA_NO_DATA) {
      ErrorVector e = db_sda_oci_error(&sda);
      SES_print_qelerr(db_conn_log(conn), 0, "%s: %d Error inserting to %s table. SQL: %U\n",
                       caller, e.code, what, sql.c_str());
      dberr(conn, e);
      rc = SE_DB_IO_ERROR;
    }
    if (changed) *changed = orc == 0 ? sda.rows_processed : 0;
  }
  db_sda_free(&sda);
  return rc;
}

// The feature row of fid copied under the fid start, through the client so
// that a LONG RAW points value travels as well.
int S_copy_feature(DB_ConnectionRecord *conn, const SplitNames &n, ArchiveCopyJob job,
                   size_t fid_at, int32_t start, int32_t fid, bool long_raw) {
  std::u16string list, values;
  db_archive_copy_lists(job, &list, &values);
  job.select = u"SELECT " + list + (job.has_long ? u", rowid" : u"") + u" FROM " + n.feature +
               u" WHERE fid = :fid";
  job.insert = u"INSERT INTO " + n.feature + u" ( " + list + u" ) VALUES ( " + values + u" )";
  job.source_table = n.feature;
  job.select_binds = 1;
  job.rows_per_fetch = 1;
  job.failure_message = long_raw ? "S_generate_F_records_longraw: %d Error inserting to F table.\n"
                                 : "S_generate_F_records: %d Error inserting to F table.\n";
  std::string fid_name = ":" + std::to_string(fid_at + 1);
  job.bind_select = [&](DB_SDA_DEF *sda) {
    return db_sda_bind_by_name(sda, ":fid", &fid, 4, SQLT_INT, nullptr, nullptr);
  };
  job.bind_rows = [&](DB_SDA_DEF *sda, int32_t) {
    return db_sda_bind_by_name(sda, fid_name.c_str(), &start, 4, SQLT_INT, nullptr, nullptr) == 0
               ? SE_SUCCESS
               : SE_DB_IO_ERROR;
  };
  return db_archive_copy_rows(conn, job);
}

// Gives every history row its own feature: of the rows that share a fid,
// the one with the lowest row id keeps it and each other one gets a copy
// of the feature row and its grid rows under a new fid (above the highest
// in the feature table). 0, a lookup's or prepare's status, -66, -12, -186
// for sharing rows without distinct row ids, or -51 recorded.
int S_generate_F_records(DB_ConnectionRecord *conn, const SE_Registration *history,
                         const SE_LayerRecord *layer) {
  SplitNames n;
  int rc = S_split_names(history, layer, &n);
  if (rc != SE_SUCCESS) return rc;
  ArchiveCopyJob job;
  if ((rc = db_archive_copy_columns(conn, n.feature.c_str(), &job.columns, &job.has_long)) !=
      SE_SUCCESS)
    return rc;
  size_t fid_at = 0;
  while (fid_at < job.columns.size() && SES_wstrcasecmp(job.columns[fid_at].name.c_str(), u"FID"))
    fid_at++;
  if (fid_at == job.columns.size()) return SE_INVALID_PARAM_VALUE;
  // Points kept as LONG RAW: the history's unique to-date index goes before
  // the first repointing.
  bool long_raw = false;
  for (const ArchiveCopyColumn &c : job.columns)
    long_raw =
        long_raw || (c.oracle == SQLT_LBI && SES_wstrcasecmp(c.name.c_str(), u"POINTS") == 0);
  const char *caller = long_raw ? "S_generate_F_records_longraw" : "S_generate_F_records";
  bool index_dropped = false;
  const std::u16string copy_grid = db_wformat(
      "INSERT INTO %U (sp_fid,gx,gy,eminx,eminy,emaxx,emaxy)    SELECT "
      ":start_row_id,gx,gy,eminx,eminy,emaxx,emaxy FROM %U WHERE sp_fid = :fid",
      n.spatial_index.c_str(), n.spatial_index.c_str());
  const std::u16string repoint = db_wformat(
      "UPDATE %U SET %U = :start_row_id WHERE %U = (SELECT MAX(%U) FROM %U WHERE %U = :fid)",
      n.history.c_str(), n.column.c_str(), n.rowid.c_str(), n.rowid.c_str(), n.history.c_str(),
      n.column.c_str());
  int32_t fid = 0, count = 0;
  while ((rc = S_next_shared(conn, n, &fid, &count)) == SE_SUCCESS) {
    if (long_raw && !index_dropped) {
      index_dropped = true;
      SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2];
      if ((rc = db_quote_identifier(history->owner, owner, DB_OWNER_NAME_UNITS + 2)) != SE_SUCCESS)
        return rc;
      std::u16string drop =
          db_wformat("DROP INDEX %U.R%d_QEL_TODATE", owner, int(history->registration_id));
      SES_print_qelerr(db_conn_log(conn), 1, "sqlstmt: %U\n", drop.c_str());
      db_execute_ddlsql(conn, drop.c_str(), 0, DB_EXEC_PLAIN);
    }
    for (int32_t i = 1; i < count; i++) {
      int32_t max = 0, start = 0;
      DB_layer_get_max_fid(conn, layer->layer_id, &max);
      if ((rc = db_id_after(max, &start)) != SE_SUCCESS) return rc;
      int32_t moved = 0;
      if ((rc = S_copy_feature(conn, n, job, fid_at, start, fid, long_raw)) != SE_SUCCESS ||
          (rc = S_run_split_step(conn, copy_grid, start, fid, "S", caller)) != SE_SUCCESS ||
          (rc = S_run_split_step(conn, repoint, start, fid, "B", caller, &moved)) != SE_SUCCESS)
        return rc;
      // Rows without a row id, or sharing one, cannot be told apart: the
      // group would never shrink.
      if (moved != 1) return SE_NO_ROWID_COLUMN;
    }
  }
  return rc == DB_ORA_NO_DATA || rc == SE_FINISHED ? SE_SUCCESS : rc;
}

// The history layer keeps its shapes in a feature table: its rows' shared
// features are split (unless no_split), its cascade trigger dropped around
// that. 0 or the failing step's status.
int S_split_history_features(DB_ConnectionRecord *conn, const SE_Registration *history,
                             int32_t no_split) {
  SE_LayerRecord *cached = nullptr;
  int rc = db_layer_get_info_by_stored_name(conn, nullptr, history->owner, history->table_name,
                                            nullptr, &cached);
  if (rc != SE_SUCCESS) return rc;
  if (!(cached->eflags & kFeatureTableKinds)) return SE_SUCCESS;
  SE_LayerRecord layer = *cached;
  if ((rc = DB_layer_drop_user_trigger(conn, layer.layer_id)) != SE_SUCCESS) return rc;
  if (!no_split && (rc = S_generate_F_records(conn, history, &layer)) != SE_SUCCESS) return rc;
  return DB_layer_create_user_trigger(conn, &layer);
}

}  // namespace

extern "C" {

int DB_archive_create_history(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                              const SE_WCHAR *history_table, const SE_WCHAR *from_date_column,
                              const SE_WCHAR *to_date_column, int64_t moment) try {
  if (!conn || !archiving) return SE_INVALID_POINTER;
  // Both kinds make tables, columns and indexes: never inside the host's
  // open transaction, which their DDL would commit.
  int refused = db_refuse_ddl_in_user_trans(conn, "DB_archive_create_history");
  if (refused != SE_SUCCESS) return refused;
  SE_WCHAR current[DB_OWNER_NAME_UNITS] = {};
  DB_database_get_current(conn, current);
  if (archiving->database_name[0] && db_compare_names(conn, archiving->database_name, current) != 0)
    return SE_DATABASE_MISMATCH;
  if (!history_table || !history_table[0]) return S_nv_archive_enable(conn, archiving, moment);
  if (!from_date_column || !to_date_column) return SE_INVALID_POINTER;
  SE_WCHAR keyword[32] = {};
  int rc = S_history_keyword(conn, archiving, keyword);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR source[DB_QUALIFIED_NAME_UNITS + 2] = {};
  DB_table_make_name(nullptr, archiving->owner, archiving->table_name, source);
  Described d;
  rc = db_table_describe_dbmstypes(conn, source, archiving, &d.count, &d.defs, &d.params);
  if (rc != SE_SUCCESS) return rc;
  std::vector<SE_COLUMN_DEFW> defs;
  std::vector<DB_COLUMN_PARAMS> params;
  S_history_columns(archiving, d, from_date_column, to_date_column, &defs, &params);
  rc = db_table_create_using_dbmstypes(conn, history_table, static_cast<int16_t>(defs.size()),
                                       defs.data(), keyword, kHistoryTableKind, params.data());
  if (rc != SE_SUCCESS) return rc;
  bool metadata = false;
  SE_LayerRecord *layer = nullptr;
  rc = S_finish_history(conn, archiving, d, source, history_table, &metadata, &layer);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  DB_ExtendedErrorRecord saved = conn->xerr;
  DB_table_drop(conn, history_table);
  if (metadata && layer) {
    SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {}, table[DB_TABLE_NAME_UNITS] = {},
             database[DB_OWNER_NAME_UNITS] = {};
    db_parse_table_name(conn, history_table, conn->user_name, database, owner, table);
    db_sqltype_delete_sdo_geom_metadata(conn, layer->owner, table, layer->spatial_column, 0);
  }
  conn->xerr = saved;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_archive_delete(DB_ConnectionRecord *conn, int32_t archiving_id,
                      const SE_Registration *history, int32_t no_split) try {
  if (!conn || !history) return SE_INVALID_POINTER;
  // Both kinds drop columns or indexes (DDL): never inside the host's
  // open transaction.
  int rc = db_refuse_ddl_in_user_trans(conn, "DB_archive_delete");
  if (rc != SE_SUCCESS) return rc;
  if (history->registration_id == 0)
    rc = S_nv_archive_disable(conn, archiving_id);
  else if (history->object_flags & DB_REG_HAS_LAYER)
    rc = S_split_history_features(conn, history, no_split);
  if (rc != SE_SUCCESS) return rc;
  return DB_sp_archive_def_delete(conn, archiving_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

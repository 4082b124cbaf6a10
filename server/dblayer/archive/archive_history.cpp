/* archive_history.cpp -- the host's entries that begin and end archiving
 * for a registered table: the empty history table of an archiving table
 * (its columns followed by the from-date and to-date columns, with the
 * archiving table's spatial metadata, grants and check constraints), or
 * non-versioned archiving when no history table is named; and the end of
 * archiving, which removes the archives row and leaves the history table.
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
#include "db_registry.h"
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

// After the table exists: spatial metadata, grants, check constraints.
// 0, or the failing step's status and whether metadata was recorded.
int S_finish_history(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                     const Described &d, const SE_WCHAR *source, const SE_WCHAR *history,
                     bool *metadata, SE_LayerRecord **layer) {
  for (int16_t i = 0; i < d.count; i++) {
    if (d.params[i].data_type != kNamedType ||
        SES_wstrcasecmp(d.params[i].type_name, u"SDO_GEOMETRY") != 0)
      continue;
    int32_t release = 0;
    db_get_dbms_release(conn, &release);
    int rc = db_sqltype_insert_adds_metadata(conn, archiving, history, nullptr, release);
    if (rc != SE_SUCCESS) return rc;
    *metadata = true;
    rc = DB_layer_get_info_by_table_name(conn, nullptr, source, nullptr, archiving->owner, layer);
    if (rc != SE_SUCCESS) return rc;
  }
  int rc = db_table_duplicate_grants(conn, source, history, 1);
  if (rc == SE_SUCCESS) rc = db_table_duplicate_check_constraints(conn, source, history);
  return rc;
}

}  // namespace

extern "C" {

int DB_archive_create_history(DB_ConnectionRecord *conn, const SE_Registration *archiving,
                              const SE_WCHAR *history_table, const SE_WCHAR *from_date_column,
                              const SE_WCHAR *to_date_column, int64_t moment) try {
  if (!conn || !archiving) return SE_INVALID_POINTER;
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
                      const SE_Registration *history, int32_t) try {
  if (!conn || !history) return SE_INVALID_POINTER;
  if (history->registration_id == 0) {
    int rc = S_nv_archive_disable(conn, archiving_id);
    if (rc != SE_SUCCESS) return rc;
  }
  return DB_sp_archive_def_delete(conn, archiving_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

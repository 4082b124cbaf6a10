// Log files of delta rows: the deleted-features log of a table's layer
// (opened empty, then filled with the feature ids that the delta rows of
// given states name), the raster-id log of a table's raster column, the
// document logs of a table's XML columns, and a log of a caller's row ids.
// Versioning's operations that remove or move delta rows gather here what
// the orphan clean-ups later delete. Not here: the logs themselves
// (log-file subsystem), the document logs' making (XML subsystem), the
// clean-ups.
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_raster.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

constexpr int32_t kDeleteRows = 0x8;

// A new temporary name for a cleared record; 0 or the naming's status.
int S_new_log(DB_ConnectionRecord *conn, SE_LogFile *log) {
  *log = SE_LogFile{};
  return DB_log_make_name(conn, log->name);
}

// The state list as SQL: its decimal ids joined by ",", each checked;
// -66 for anything else.
int S_state_list_sql(const SE_WCHAR *list, std::u16string *out) {
  out->clear();
  std::u16string id;
  for (const SE_WCHAR *c = list;; c++) {
    if (*c >= u'0' && *c <= u'9') {
      id += *c;
      if (id.size() > 19) return SE_INVALID_PARAM_VALUE;
    } else if (*c == u',' || *c == 0) {
      if (id.empty()) return SE_INVALID_PARAM_VALUE;
      *out += (out->empty() ? u"" : u",") + id;
      id.clear();
      if (*c == 0) return SE_SUCCESS;
    } else if (*c != u' ') {
      return SE_INVALID_PARAM_VALUE;
    }
  }
}

}  // namespace

extern "C" int db_open_delete_features_logfile(DB_ConnectionRecord *conn,
                                               const SE_Registration *reg, const SE_WCHAR *table,
                                               SE_LogFile *log, int32_t *descriptor) try {
  if (!conn || !reg || !table || !log || !descriptor) return SE_INVALID_POINTER;
  int rc = S_new_log(conn, log);
  if (rc != SE_SUCCESS) return rc;
  db_wcopy(log->table_name, DB_LOG_NAME_UNITS, table);
  SE_LayerRecord *layer = nullptr;
  rc =
      db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr, &layer);
  if (rc != SE_SUCCESS) return rc;
  db_wcopy(log->column_name, DB_LOG_COLUMN_UNITS, layer->spatial_column);
  log->registration_id = reg->registration_id;
  log->registration = *reg;
  log->layer_id = layer->layer_id;
  bool in_row = (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) != 0;
  log->flags = kDeleteRows | (in_row ? SE_LOG_ROWID_LOG : SE_LOG_LAYER_LOG);
  return DB_log_open(conn, log, 1, descriptor);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int S_add_shape_ids_to_delete_feature_logfile(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                              int32_t descriptor, const SE_WCHAR *table,
                                              const SE_WCHAR *state_list, const DB_ListSubquery *sq,
                                              int range) {
  if (!conn || !log) return SE_INVALID_POINTER;
  // The log layer keeps the registered table as the log's; the rows are
  // those of the delta table the caller names.
  const SE_WCHAR *from = table && table[0] ? table : log->table_name;
  const SE_WCHAR *column = log->column_name;
  std::u16string not_null = column[0] ? u"AND " + std::u16string(column) + u" IS NOT NULL" : u"";
  if (sq && sq->bind && sq->text) {
    std::u16string where = u"qel_state_id IN (" + std::u16string(sq->text) + u") " + not_null;
    const char *const ranged[] = {":low_id3", ":high_id3", ":lineage_name3"};
    const char *const single[] = {":state_id3", ":lineage_name3"};
    const int64_t ranged_values[] = {sq->start_id, sq->state_id, sq->lineage_name};
    const int64_t single_values[] = {sq->state_id, sq->lineage_name};
    return db_log_add_user_ids_by_bound_query(conn, descriptor, column, nullptr, from,
                                              where.c_str(), range ? 3 : 2, range ? ranged : single,
                                              range ? ranged_values : single_values);
  }
  if (!state_list) return SE_INVALID_POINTER;
  // The ids of the listed states, each checked to be a number.
  std::u16string ids;
  int rc = S_state_list_sql(state_list, &ids);
  if (rc != SE_SUCCESS) return rc;
  if (!conn->numtab_tdo) {
    // Without the repository's number-table type the list is written in.
    std::u16string where = u"qel_state_id IN (" + ids + u") " + not_null;
    return db_log_add_user_ids_by_query(conn, descriptor, column, nullptr, from, where.c_str());
  }
  // The list is lent to the log, which binds it as ":numtab": one
  // statement serves every list of the table.
  const std::u16string where =
      db_wformat(
          "qel_state_id IN (select /*+ CARDINALITY (t 10) */ t.column_value from table "
          "(CAST (:numtab as %U.qelnumtab)) t) ",
          conn->schema_owner) +
      not_null;
  const std::string list(ids.begin(), ids.end());
  if ((rc = db_log_set_number_list(conn, descriptor, list.c_str())) != SE_SUCCESS) return rc;
  rc = db_log_add_user_ids_by_query(conn, descriptor, column, nullptr, from, where.c_str());
  db_log_set_number_list(conn, descriptor, nullptr);
  return rc;
}

int S_create_row_logfile(DB_ConnectionRecord *conn, const SE_Registration *reg, const int32_t *ids,
                         int32_t count, SE_LogFile *log) {
  if (!conn || !reg || !log || (count > 0 && !ids)) return SE_INVALID_POINTER;
  int rc = S_new_log(conn, log);
  if (rc != SE_SUCCESS) return rc;
  DB_table_make_name(nullptr, reg->owner, reg->table_name, log->table_name);
  log->registration_id = reg->registration_id;
  log->registration = *reg;
  log->flags = kDeleteRows | SE_LOG_ROWID_LOG;
  int32_t descriptor = 0;
  if ((rc = DB_log_open(conn, log, 1, &descriptor)) != SE_SUCCESS) return rc;
  rc = count > 0 ? DB_log_add_id_list(conn, descriptor, ids, count) : SE_SUCCESS;
  int closed = DB_log_close(conn, descriptor);
  if (rc == SE_SUCCESS) rc = closed;
  if (rc != SE_SUCCESS) DB_log_delete(conn, log->name);
  return rc;
}

namespace {

// The not-NULL ids of log's column in the rows of from that meet where.
int S_log_add(DB_ConnectionRecord *conn, S_OrphanLog *ol, const SE_WCHAR *from,
              const SE_WCHAR *where) {
  if (!ol->used) return SE_SUCCESS;
  const std::u16string column = db_sql_identifier(ol->column);
  if (column.empty()) return SE_INVALID_PARAM_VALUE;
  const std::u16string condition =
      u"(" + std::u16string(where) + u") AND " + column + u" IS NOT NULL";
  return db_log_add_user_ids_by_query(conn, ol->descriptor, ol->column, nullptr, from,
                                      condition.c_str());
}

int S_log_close(DB_ConnectionRecord *conn, S_OrphanLog *ol) {
  if (!ol->used || !ol->descriptor) return SE_SUCCESS;
  int rc = DB_log_close(conn, ol->descriptor);
  ol->descriptor = 0;
  return rc;
}

// Deletes a working log; a failure is logged, not returned.
void S_log_drop(DB_ConnectionRecord *conn, S_OrphanLog *ol, const char *what) {
  if (!ol->used) return;
  S_log_close(conn, ol);
  if (DB_log_delete(conn, ol->log.name) != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "Unable to delete working %s logfile %U.\n", what,
                     ol->log.name);
  ol->used = false;
}

int S_shape_log_open(DB_ConnectionRecord *conn, const SE_Registration *reg, S_OrphanLog *ol) {
  if (!(reg->object_flags & DB_REG_HAS_LAYER)) return SE_SUCCESS;
  SE_LayerRecord *layer = nullptr;
  int rc =
      db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr, &layer);
  if (rc != SE_SUCCESS) return rc;
  // Shapes kept in the row go with it.
  if (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) return SE_SUCCESS;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg->registration_id, reg->owner, adds);
  rc = db_open_delete_features_logfile(conn, reg, adds, &ol->log, &ol->descriptor);
  if (rc != SE_SUCCESS) {
    if (ol->log.name[0]) DB_log_delete(conn, ol->log.name);
    *ol = S_OrphanLog{};
    return rc;
  }
  db_wcopy(ol->column, DB_LOG_COLUMN_UNITS, ol->log.column_name);
  ol->used = true;
  return SE_SUCCESS;
}

// A row-id log of the adds table over the raster column, for a raster
// column of the system's own storage (others keep no rasters of theirs).
int S_raster_log_open(DB_ConnectionRecord *conn, const SE_Registration *reg, S_OrphanLogs *ol) {
  if (!(reg->object_flags & DB_REG_HAS_RASTER)) return SE_SUCCESS;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(nullptr, reg->owner, reg->table_name, table);
  int rc = DB_rastercolumn_get_info_by_name(conn, nullptr, table, nullptr, nullptr, &ol->raster);
  if (rc != SE_SUCCESS) return rc;
  const int32_t kind = DB_RASTER_KIND(ol->raster.rastercolumn_mask);
  if (kind != DB_RASTER_KIND_LONG_RAW && kind != DB_RASTER_KIND_BLOB) return SE_SUCCESS;
  S_OrphanLog &rl = ol->rasters;
  if ((rc = S_new_log(conn, &rl.log)) != SE_SUCCESS) return rc;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg->registration_id, reg->owner, adds);
  db_wcopy(rl.log.table_name, DB_LOG_NAME_UNITS, adds);
  db_wcopy(rl.log.column_name, DB_LOG_COLUMN_UNITS, ol->raster.column_name);
  db_wcopy(rl.column, DB_LOG_COLUMN_UNITS, ol->raster.column_name);
  rl.log.registration_id = reg->registration_id;
  rl.log.registration = *reg;
  rl.log.flags = kDeleteRows | SE_LOG_ROWID_LOG;
  if ((rc = DB_log_open(conn, &rl.log, 1, &rl.descriptor)) != SE_SUCCESS) {
    DB_log_delete(conn, rl.log.name);
    rl = S_OrphanLog{};
    return rc;
  }
  rl.used = true;
  return SE_SUCCESS;
}

// The clean-up of one closed log: its objects nothing names any more.
int S_log_clean(DB_ConnectionRecord *conn, const SE_Registration *reg, S_OrphanLogs *ol,
                bool rasters, int32_t commit) {
  S_OrphanLog &one = rasters ? ol->rasters : ol->shapes;
  SE_LogFile stored{};
  int rc = DB_log_get_by_name(conn, one.log.name, &stored);
  if (rc != SE_SUCCESS) return rc;
  if (rasters)
    return db_rastercolumn_delete_orphan_rasters_by_log(conn, reg, &ol->raster, &stored, commit);
  SE_LayerRecord *layer = nullptr;
  rc =
      db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr, &layer);
  if (rc == SE_SUCCESS)
    rc = db_layer_delete_orphan_shapes(conn, layer, reg->registration_id, &stored, commit);
  return rc;
}

// Where text holds name from `from` on as a whole bind name (not the start
// of a longer one); npos for nowhere.
size_t S_find_bind(const std::u16string &text, const std::u16string &name, size_t from) {
  for (size_t at = text.find(name, from); at != std::u16string::npos;
       at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    const char16_t next = end < text.size() ? text[end] : u' ';
    const bool longer = (next >= u'0' && next <= u'9') || (next >= u'a' && next <= u'z') ||
                        (next >= u'A' && next <= u'Z') || next == u'_';
    if (!longer) return at;
  }
  return std::u16string::npos;
}

}  // namespace

std::u16string S_list_text_inlined(const DB_ListSubquery *sq, int range) {
  std::u16string text = sq->text;
  const std::string suffix = sq->suffix ? std::string(1, sq->suffix) : "";
  const struct {
    const char *name;
    int64_t value;
  } binds[] = {{":low_id", sq->start_id},
               {":high_id", sq->state_id},
               {":start_id", sq->start_id},
               {":state_id", sq->state_id},
               {":lineage_name", sq->lineage_name}};
  // The ranged form binds the low and high ids, the other the state id.
  for (size_t i = range ? 0 : 2; i < sizeof binds / sizeof binds[0]; i++) {
    const auto &b = binds[i];
    const std::u16string name = db_wformat("%s%s", b.name, suffix.c_str()),
                         value = db_wformat("%lld", (long long)b.value);
    for (size_t at = S_find_bind(text, name, 0); at != std::u16string::npos;
         at = S_find_bind(text, name, at + value.size()))
      text.replace(at, name.size(), value);
  }
  return text;
}

namespace {

// One set of document logs made by make (the XML subsystem's builders).
template <typename Make>
int S_docs_add(S_OrphanLogs *ol, Make make) {
  if (!(ol->reg.object_flags & DB_REG_HAS_XML)) return SE_SUCCESS;
  S_OrphanDocs docs;
  int rc = make(&docs.count, &docs.columns, &docs.logs);
  if (docs.count > 0 || docs.logs || docs.columns) ol->documents.push_back(docs);
  return rc;
}

// The documents of the logs no row names any more (with clean), then the
// logs themselves; the first failure.
int S_docs_finish(DB_ConnectionRecord *conn, S_OrphanLogs *ol, bool clean, int32_t commit) {
  int rc = SE_SUCCESS;
  for (S_OrphanDocs &d : ol->documents) {
    if (clean && rc == SE_SUCCESS && d.count > 0)
      rc = db_xml_delete_orphan_docs_by_log(conn, &ol->reg, d.count, d.columns, d.logs, commit);
    for (int32_t c = 0; c < d.count; c++)
      if (d.logs[c].name[0] && DB_log_delete(conn, d.logs[c].name) != SE_SUCCESS)
        SES_print_qelerr(db_conn_log(conn), 0, "Unable to delete working xml logfile %U.\n",
                         d.logs[c].name);
    std::free(d.columns);
    std::free(d.logs);
  }
  ol->documents.clear();
  return rc;
}

}  // namespace

int S_orphan_logs_open(DB_ConnectionRecord *conn, const SE_Registration *reg, S_OrphanLogs *ol) {
  *ol = S_OrphanLogs{};
  ol->reg = *reg;
  int rc = S_shape_log_open(conn, reg, &ol->shapes);
  if (rc == SE_SUCCESS) rc = S_raster_log_open(conn, reg, ol);
  if (rc != SE_SUCCESS) S_log_drop(conn, &ol->shapes, "FID");
  return rc;
}

int S_orphan_logs_add(DB_ConnectionRecord *conn, S_OrphanLogs *ol, const SE_WCHAR *from,
                      const SE_WCHAR *where) {
  int rc = S_log_add(conn, &ol->shapes, from, where);
  if (rc == SE_SUCCESS) rc = S_log_add(conn, &ol->rasters, from, where);
  if (rc != SE_SUCCESS) return rc;
  // "\x01" stands for each XML column.
  const std::u16string condition = u"(" + std::u16string(where) + u") AND \x01 IS NOT NULL";
  return S_docs_add(ol, [&](int32_t *count, DB_XmlColumnEntry ***columns, SE_LogFile **logs) {
    return db_xml_create_deleted_logfiles_by_sql(conn, &ol->reg, from, condition.c_str(), count,
                                                 columns, logs);
  });
}

int S_orphan_logs_add_states(DB_ConnectionRecord *conn, S_OrphanLogs *ol, const SE_WCHAR *adds,
                             const SE_WCHAR *state_list, const DB_ListSubquery *sq, int range) {
  for (S_OrphanLog *one : {&ol->shapes, &ol->rasters}) {
    if (!one->used) continue;
    int rc = S_add_shape_ids_to_delete_feature_logfile(conn, &one->log, one->descriptor, adds,
                                                       state_list, sq, range);
    if (rc != SE_SUCCESS) return rc;
  }
  if (sq && sq->bind && sq->text) {
    const std::u16string condition =
        u"qel_state_id IN (" + S_list_text_inlined(sq, range) + u") AND \x01 IS NOT NULL";
    return S_docs_add(ol, [&](int32_t *count, DB_XmlColumnEntry ***columns, SE_LogFile **logs) {
      return db_xml_create_deleted_logfiles_by_sql(conn, &ol->reg, adds, condition.c_str(), count,
                                                   columns, logs);
    });
  }
  std::u16string ids;
  if (!state_list || S_state_list_sql(state_list, &ids) != SE_SUCCESS)
    return (ol->reg.object_flags & DB_REG_HAS_XML) ? SE_INVALID_PARAM_VALUE : SE_SUCCESS;
  return S_docs_add(ol, [&](int32_t *count, DB_XmlColumnEntry ***columns, SE_LogFile **logs) {
    return db_xml_create_deleted_logfiles_by_state(conn, &ol->reg, adds, ids.c_str(), count,
                                                   columns, logs);
  });
}

int S_orphan_logs_close(DB_ConnectionRecord *conn, S_OrphanLogs *ol) {
  int rc = S_log_close(conn, &ol->shapes);
  int rasters = S_log_close(conn, &ol->rasters);
  return rc == SE_SUCCESS ? rasters : rc;
}

int S_orphan_logs_finish(DB_ConnectionRecord *conn, const SE_Registration *reg, S_OrphanLogs *ol,
                         bool clean, int32_t commit) {
  DB_ExtendedErrorRecord kept = conn->xerr;
  int rc = S_orphan_logs_close(conn, ol);
  if (clean && rc == SE_SUCCESS && ol->shapes.used) rc = S_log_clean(conn, reg, ol, false, commit);
  if (clean && rc == SE_SUCCESS && ol->rasters.used) rc = S_log_clean(conn, reg, ol, true, commit);
  if (rc != SE_SUCCESS) kept = conn->xerr;
  S_log_drop(conn, &ol->shapes, "FID");
  S_log_drop(conn, &ol->rasters, "raster");
  const int docs = S_docs_finish(conn, ol, clean && rc == SE_SUCCESS, commit);
  if (rc == SE_SUCCESS && docs != SE_SUCCESS) {
    rc = docs;
    kept = conn->xerr;
  }
  conn->xerr = kept;
  return rc;
}

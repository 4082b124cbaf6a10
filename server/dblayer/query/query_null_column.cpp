// Setting a layer's spatial column to NULL in the rows of its business
// table (and of its adds table when it is multiversioned), optionally only
// in the rows a where clause selects: one UPDATE per range of 10000 values
// of a numeric key, committing after each range. Inside the host's user
// transaction (the active proxy's, under a proxy session) nothing is
// committed: the updates join the host's work, which the host commits or
// rolls back.
//
// The host's where clause is spliced, checked and in parentheses, into a
// plain UPDATE whose range bounds are bound; it never stands in a PL/SQL
// block, so the ranges are walked from here rather than by a block.
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_query.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr int32_t kKeyIsRowId =
    DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY;
constexpr int32_t kMultiversioned = 0x8;
constexpr int32_t kCommitInterval = 10000;

// The execution failed: logged, -51.
int S_failed(DB_ConnectionRecord *c, int status) {
  SES_print_qelerr(db_conn_log(c), 0, "DB_layer_null_spatial_column() Error executing SQL (%d).\n",
                   status);
  return SE_DB_IO_ERROR;
}

// The ranges of one table: keys 1 to 10000, 10001 to 20000 and so on (both
// bounds excluded: start < K < end) until the range start reaches the
// largest key; condition is "" or the checked where clause and " AND ".
// Table, key and column are SQL text of the quoting path.
int S_table_ranges(DB_ConnectionRecord *c, const std::u16string &table, const std::u16string &key,
                   const std::u16string &column, const std::u16string &condition) {
  int32_t max_key = 0;
  std::u16string max_sql = u"SELECT max(" + key + u") FROM " + table;
  int rc = db_execute_select_int(c, max_sql.c_str(), &max_key);
  if (rc != 0) return S_failed(c, rc);
  std::u16string sql = u"update " + table + u" set " + column + u" = NULL WHERE " + condition +
                       key + u" > :start_value AND " + key + u" < :end_value";
  DB_SDA_DEF sda;
  db_sda_init(c, &sda);
  sda.nbind_cols = 2;
  int32_t start = 0, end = kCommitInterval + 1;
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0 &&
      (db_sda_bind_by_name(&sda, ":start_value", &start, 4, SQLT_INT, nullptr, nullptr) != 0 ||
       db_sda_bind_by_name(&sda, ":end_value", &end, 4, SQLT_INT, nullptr, nullptr) != 0))
    rc = SE_DB_IO_ERROR;
  const int mode = db_commit_mode(c);
  for (; rc == 0 && start < max_key; start = end - 1, end += kCommitInterval)
    rc = db_sda_execute_stmt(&sda, 1, mode);
  db_sda_free(&sda);
  return rc == 0 ? SE_SUCCESS : S_failed(c, rc);
}

}  // namespace

extern "C" int DB_layer_null_spatial_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                            const SE_Registration *registration,
                                            const SE_WCHAR *where) try {
  if (!conn || !layer || !registration) return SE_INVALID_POINTER;
  std::u16string condition;
  if (where && !db_is_string_empty(where)) {
    if (int rc = db_condition_sql(where, &condition); rc != SE_SUCCESS)
      return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
    condition += u" AND ";
  }
  // The layer's rows are keyed by the registration's row id in the spatial
  // types, by the feature id in the spatial column otherwise.
  const SE_WCHAR *key_name =
      (layer->eflags & kKeyIsRowId) ? registration->rowid_column : layer->spatial_column;
  std::u16string table, key, column;
  if (db_quote_table_name(layer->owner, layer->table_name, &table) != SE_SUCCESS ||
      db_sql_identifier(key_name, &key) != SE_SUCCESS ||
      db_sql_identifier(layer->spatial_column, &column) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  int rc = S_table_ranges(conn, table, key, column, condition);
  if (rc == SE_SUCCESS && (registration->object_flags & kMultiversioned)) {
    std::u16string adds, name = u"A" + db_wformat("%d", registration->registration_id);
    if (db_quote_table_name(registration->owner, name.c_str(), &adds) != SE_SUCCESS)
      return SE_INVALID_PARAM_VALUE;
    rc = S_table_ranges(conn, adds, key, column, condition);
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Setting a layer's spatial column to NULL in the rows of its business
// table (and of its adds table when it is multiversioned), optionally only
// in the rows a where clause selects: one anonymous block that walks the
// rows by ranges of 10000 values of a numeric key, committing after each
// range. Inside the host's user transaction the block commits nothing: its
// updates join the host's work, which the host commits or rolls back.
#include "db_access.h"
#include "db_guard.h"
#include "db_query.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr int32_t kKeyIsRowId =
    DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY;
constexpr int32_t kMultiversioned = 0x8;

// The range loop over one table.
int S_table_loop(DB_SQLstring *t, const SE_WCHAR *table, const SE_WCHAR *key,
                 const SE_WCHAR *column, const SE_WCHAR *where, bool commits) {
  int rc = db_SQLstring_addlineW(t, u"SELECT max(", key, u") into max_count FROM ", table, u"; ",
                                 nullptr);
  if (rc == 0) rc = db_SQLstring_addline(t, "start_spatial_value := 0; ", nullptr);
  if (rc == 0) rc = db_SQLstring_addline(t, "end_spatial_value := commit_interval + 1; ", nullptr);
  if (rc == 0)
    rc = db_SQLstring_addline(t, "while start_spatial_value <  max_count LOOP ", nullptr);
  if (rc == 0)
    rc = db_SQLstring_addlineW(t, u"update ", table, u" set ", column, u" = NULL  ", nullptr);
  if (rc == 0)
    rc = where && !db_is_string_empty(where)
             ? db_SQLstring_addlineW(t, u"WHERE (", where, u") AND ", nullptr)
             : db_SQLstring_addline(t, "WHERE ", nullptr);
  if (rc == 0) rc = db_SQLstring_addlineW(t, key, u" > start_spatial_value  ", nullptr);
  if (rc == 0) rc = db_SQLstring_addlineW(t, u"AND ", key, u" < end_spatial_value;  ", nullptr);
  if (rc == 0 && commits) rc = db_SQLstring_addline(t, "COMMIT; ", nullptr);
  if (rc == 0)
    rc = db_SQLstring_addline(t, "start_spatial_value := end_spatial_value - 1; ", nullptr);
  if (rc == 0)
    rc = db_SQLstring_addline(t, "end_spatial_value := end_spatial_value + commit_interval; ",
                              nullptr);
  if (rc == 0) rc = db_SQLstring_addline(t, "end LOOP; ", nullptr);
  return rc;
}

int S_block(DB_ConnectionRecord *c, const SE_LayerRecord *l, const SE_Registration *reg,
            const SE_WCHAR *where, DB_SQLstring *t) {
  const SE_WCHAR *key = (l->eflags & kKeyIsRowId) ? reg->rowid_column : l->spatial_column;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_user_table_name(l, table);
  int rc = db_SQLstring_addline(t, "DECLARE ", nullptr);
  for (const char *line : {"max_count PLS_INTEGER; ", "start_spatial_value PLS_INTEGER; ",
                           "end_spatial_value PLS_INTEGER; ",
                           "commit_interval PLS_INTEGER := 10000; ", "BEGIN /* Korvex plsql */ "})
    if (rc == 0) rc = db_SQLstring_addline(t, line, nullptr);
  const bool commits = !c->user_trans_open;
  if (rc == 0) rc = S_table_loop(t, table, key, l->spatial_column, where, commits);
  if (rc == 0 && (reg->object_flags & kMultiversioned)) {
    SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {0};
    db_make_adds_table_name(reg->registration_id, reg->owner, adds);
    rc = S_table_loop(t, adds, key, l->spatial_column, where, commits);
  }
  if (rc == 0) rc = db_SQLstring_addline(t, "END; ", nullptr);
  if (rc != 0) return rc;
  int status = db_execute_ddlsql(c, t->text, 1, DB_EXEC_PLAIN);
  if (status == 0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(c), 0, "DB_layer_null_spatial_column() Error executing SQL (%d).\n",
                   status);
  return SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_layer_null_spatial_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                            const SE_Registration *registration,
                                            const SE_WCHAR *where) try {
  if (!conn || !layer || !registration) return SE_INVALID_POINTER;
  DB_SQLstring *text = nullptr;
  int rc = db_get_SQLstring(conn, &text);
  if (rc != 0) return rc;
  rc = S_block(conn, layer, registration, where, text);
  db_release_SQLstring(conn, text);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

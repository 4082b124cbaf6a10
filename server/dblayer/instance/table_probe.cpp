// Whether a table (and a list of its columns) exists: a describe-only
// execute of "SELECT <columns> FROM <table>", no rows read. The probes of
// the individual system tables build on it.
#include "instance_internal.h"

namespace {

constexpr int kSequenceNotYetUsed = 8002;  // CURRVAL before NEXTVAL: it exists

// The describe's outcome; the statement layer recorded a failed execute,
// which is kept only when it is a failure the caller must read.
int S_probe_status(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int rc) {
  int ora = sda->ora_status;
  if (rc == SE_SUCCESS || ora == kSequenceNotYetUsed) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  if (rc == SE_TABLE_NOEXIST || ora == 942) {
    DB_instance_clear_xerr(conn);
    return SE_TABLE_NOEXIST;
  }
  if (rc == SE_ATTR_NOEXIST) {
    DB_instance_clear_xerr(conn);
    return SE_ATTR_NOEXIST;
  }
  if (rc > 0) dberr(conn, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int db_table_exists(DB_ConnectionRecord *conn, const char *columns,
                               const SE_WCHAR *table) {
  if (!conn || !columns || !table) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // Names reach the SQL text as they stand, so only names are accepted.
  if (!S_is_column_list(columns) || !S_is_table_name(table)) return SE_INVALID_PARAM_VALUE;
  std::u16string sql = S_wformat("SELECT %s FROM %U", columns, table);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_DESCRIBE);
  int status = rc == SE_SUCCESS || rc == SE_TABLE_NOEXIST || rc == SE_ATTR_NOEXIST || rc > 0 ||
                       rc == SE_DB_IO_ERROR
                   ? S_probe_status(conn, &sda, rc)
                   : rc;
  db_sda_free(&sda);
  return status;
}

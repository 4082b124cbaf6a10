// One-shot statements: prepare, execute once and free a descriptor of its
// own (db_execute_ddlsql), and the commit and rollback that go with them.
// Used for DDL and for any statement without binds or defines.
#include "access_internal.h"

extern "C" int db_execute_ddlsql(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int host_status,
                                 int mode) {
  if (!conn || !sql) return SE_INVALID_POINTER;
  conn->ddl_rows_processed = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int result = db_sda_prepare_stmt(&sda, sql);
  if (result != SE_SUCCESS) {
    int ora = db_sda_oci_error(&sda).code;
    if (ora != 0) result = ora;
  } else {
    int rc = db_sda_execute_stmt(&sda, 1, mode);
    if (rc < 0) {
      if (host_status) {
        std::u16string logged = db_sql_text_for_log(sql);
        SES_print_qelerr(db_conn_log(conn), 0, "SQL Stmt: <%U>\n", logged.c_str());
      }
      // The execution recorded the Oracle number in the connection.
      result = host_status || conn->xerr.dbms_error == 0 ? rc : conn->xerr.dbms_error;
      db_sda_free(&sda);
      return result;
    }
    result = rc;
  }
  conn->ddl_rows_processed = sda.rows_processed;
  db_sda_free(&sda);
  return result;
}

extern "C" int db_commit_ddlsql(DB_ConnectionRecord *conn) { return db_transaction_commit(conn); }

extern "C" int db_rollback_ddlsql(DB_ConnectionRecord *conn) {
  return db_rollback_and_notify(conn);
}

// The database's clock as the host sees it: SYSDATE read once per
// connection, kept as an offset to the local clock; and the session's SQL
// trace switch.
#include <ctime>

#include "access_internal.h"
#include "db_dbms_checks.h"
#include "db_values.h"

namespace {

// Marks an offset that has not been measured yet. Zero cannot serve for this, since it is the true
// offset when both clocks agree.
constexpr int32_t kNotMeasured = 0x7fffffff;

// Reads one row with one date column. *now is set only on success.
int S_read_sysdate(DB_ConnectionRecord *conn, time_t *now) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  unsigned char date[DB_DATE_BYTES] = {};
  int rc = db_sda_prepare_stmt(&sda, u"SELECT SYSDATE FROM DUAL ");
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, date, DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  int status = SE_SUCCESS;
  // These Oracle numbers mean a broken or killed session. They are kept apart from other errors so
  // that the caller can tell a dead connection from a failed query.
  if (rc == SE_CONNECTION_LOST || rc == 3113 || rc == 3114 || rc == 28) {
    status = SE_CONNECTION_LOST;
  } else if (rc != 0) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    status = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  if (status != SE_SUCCESS) return status;
  struct tm tm;
  db_dbms_to_qel_date(date, &tm);
  *now = mktime(&tm);
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_dbms_current_time(DB_ConnectionRecord *conn, time_t *now) {
  if (!conn || !now) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  if (conn->dbms_time_offset != kNotMeasured) {
    *now = time(nullptr) + conn->dbms_time_offset;
    return SE_SUCCESS;
  }
  time_t database = 0;
  int rc = S_read_sysdate(conn, &database);
  // The offset stays unmeasured after a failure, so the next call asks the database again.
  if (rc != SE_SUCCESS) return rc;
  *now = database;
  // Later calls add this to the local clock without a round trip. A database at 1000120 and a
  // local clock at 1000000 give 120.
  conn->dbms_time_offset = static_cast<int32_t>(database - time(nullptr));
  return SE_SUCCESS;
}

// Tracing is only an aid, so a failed switch is logged and the caller still gets SE_SUCCESS.
extern "C" int db_analyze_sql(DB_ConnectionRecord *conn, int on) {
  const SE_WCHAR *sql =
      on ? u"ALTER SESSION SET SQL_TRACE = TRUE" : u"ALTER SESSION SET SQL_TRACE = FALSE";
  int rc = db_execute_ddlsql(conn, sql, 1, DB_EXEC_NROWS);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "db_analyze_sql SQL_TRACE SET Error (%d).\n", rc);
  else
    SES_print_qelerr(db_conn_log(conn), 0, on ? "SQL Trace Facility On...\n" : "SQL Trace Facility Off...\n");
  return SE_SUCCESS;
}

// Repository package calls: the outcome binds every block carries
// (":sql_code", ":error_string") and the one mapping of a package's raised
// code to a host status (db_plsql_call_status). The block texts and their
// value binds are the callers'.
#include <cstring>

#include "db_access.h"
#include "qel_printf.h"
#include "qel_status.h"

int db_package_outcome_bind(DB_SDA_DEF *sda, DB_PackageOutcome *out) {
  memset(out, 0, sizeof *out);
  int rc = db_sda_bind_by_name(sda, ":sql_code", &out->sql_code, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":error_string", out->error_string, sizeof out->error_string,
                             SQLT_STR, nullptr, &out->error_length);
  return rc;
}

int db_package_outcome_status(DB_ConnectionRecord *conn, DB_PackageOutcome *out,
                              const char *procedure) {
  if (out->sql_code == 0) return SE_SUCCESS;
  size_t units = out->error_length / sizeof(SE_WCHAR);
  if (units < sizeof out->error_string / sizeof(SE_WCHAR)) out->error_string[units] = 0;
  out->error_string[sizeof out->error_string / sizeof(SE_WCHAR) - 1] = 0;
  SE_WCHAR message[160];
  SES_wsnprintf(message, 160, "Error executing stored procedure %s", procedure);
  return db_plsql_call_status(conn, out->sql_code, out->error_string, message);
}

int db_package_run(DB_ConnectionRecord *conn, const SE_WCHAR *block, const char *procedure,
                   int (*bind)(DB_SDA_DEF *sda, void *context), void *context, int nbinds) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = nbinds;
  int rc = db_sda_prepare_stmt(&sda, block);
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  DB_PackageOutcome outcome;
  rc = db_package_outcome_bind(&sda, &outcome);
  if (rc == 0 && bind) rc = bind(&sda, context);
  if (rc != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS)
    rc = db_package_outcome_status(conn, &outcome, procedure);
  else if (rc > 0)
    rc = SE_DB_IO_ERROR;
  db_sda_free(&sda);
  return rc;
}

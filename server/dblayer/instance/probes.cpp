// Probes of the database an open makes: whether a table (and a list of its
// columns) exists, by a describe-only execute of "SELECT <columns> FROM
// <table>" with no rows read, on which the probes of the individual system
// tables build; and one initialization parameter's integer value, read
// through dbms_utility.get_parameter_value in a PL/SQL block that reports
// its own failure in :sql_code and :error_string (the statement caches read
// open_cursors with it to set their ceiling).
#include <cstring>

#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_string.h"

namespace {

// The describe's outcome; the statement layer recorded a failed execute,
// which is kept only when it is a failure the caller must read.
int S_probe_status(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int rc) {
  int ora = sda->ora_status;
  if (rc == SE_SUCCESS || ora == DB_ORA_CURRVAL_UNDEFINED) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  if (rc == SE_TABLE_NOEXIST || ora == DB_ORA_NO_TABLE) {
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
                               const SE_WCHAR *table) try {
  if (!conn || !columns || !table) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // Names reach the SQL text as they stand, so only names are accepted.
  if (!S_is_column_list(columns) || !S_is_table_name(table)) return SE_INVALID_PARAM_VALUE;
  std::u16string sql = db_wformat("SELECT %s FROM %U", columns, table);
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
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

constexpr int kStringBytes = 4000;

struct SgaBinds {
  const SE_WCHAR *name = nullptr;
  int32_t rval = 0;
  int32_t ival = 0;
  SE_WCHAR sval[kStringBytes / 2] = {};
  DB_PackageOutcome outcome;
};

std::u16string S_block_text(DB_ConnectionRecord *conn) {
  static const char kCall[] =
      "BEGIN /* Korvex plsql */   :rval:= dbms_utility.get_parameter_value(:nval,:ival,:sval);";
  if (conn->repository_present) return db_package_block(kCall, conn->schema_owner);
  return db_wformat("%s", kCall) +
         u" :sql_code := 0; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
         u":error_string := SQLERRM; END;";
}

int S_bind(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<SgaBinds *>(context);
  const SE_WCHAR *name = b->name;
  sb4 name_bytes = static_cast<sb4>(SES_wstrlen(name) * sizeof(SE_WCHAR));
  int rc = db_sda_bind_by_name(sda, ":rval", &b->rval, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":nval", const_cast<SE_WCHAR *>(name), name_bytes, SQLT_CHR,
                             nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":ival", &b->ival, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":sval", b->sval, kStringBytes, SQLT_STR, nullptr, nullptr);
  return rc;
}

// The block ran but reported a failure of its own.
int S_block_failed(DB_ConnectionRecord *conn, SgaBinds *b) {
  conn->xerr.status = SE_DB_IO_ERROR;
  conn->xerr.dbms_error = b->outcome.sql_code;
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, u"Error executing dbms_utility function ");
  db_wcopy(conn->xerr.detail, DB_ERROR_DETAIL_UNITS, b->outcome.error_string);
  return SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int db_get_sga_parameter(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                    int32_t *value) try {
  if (!conn || !name || !value) return SE_INVALID_POINTER;
  std::u16string sql = S_block_text(conn);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 6;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  SgaBinds b;
  b.name = name;
  rc = db_package_execute(&sda, S_bind, &b, DB_EXEC_PLAIN, &b.outcome);
  db_sda_free(&sda);
  if (rc != 0) return rc;
  if (b.outcome.sql_code != 0) return S_block_failed(conn, &b);
  *value = b.ival;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Repository package calls: the block form every call takes, the outcome
// binds it carries (":sql_code", ":error_string"), its one run on a
// prepared statement, and the one mapping of a package's raised code to a
// host status (db_plsql_call_status). The calls and their value binds are
// the callers'.
#include <cstring>

#include "access_internal.h"
#include "db_access.h"
#include "qel_printf.h"
#include "qel_status.h"

namespace {

// Room of error_string in UTF-16 units, the terminating zero included.
constexpr size_t kErrorUnits = sizeof(DB_PackageOutcome::error_string) / sizeof(SE_WCHAR);

// One statement prepared for a single run, run and freed.
int S_run_once(DB_ConnectionRecord *conn, const SE_WCHAR *block, DB_PackageBinder bind,
               void *context, int nbinds, int mode, DB_PackageOutcome *out) {
  // The descriptor is freed on the common path, whichever step failed. If the prepare fails, *out
  // is not written, so callers look at it only after SE_SUCCESS.
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = nbinds;
  int rc = db_sda_prepare_stmt(&sda, block);
  if (rc == SE_SUCCESS) rc = db_package_execute(&sda, bind, context, mode, out);
  db_sda_free(&sda);
  return rc;
}

}  // namespace

// The body must open the block itself and leave out END, which the tail adds. With owner OWN,
// "BEGIN %U.p(:a);" becomes "BEGIN OWN.p(:a); :sql_code := OWN.qel_util.SE_SUCCESS; EXCEPTION" and
// so on.
std::u16string db_package_block(const char *body, const SE_WCHAR *owner) {
  static const char kTail[] =
      " :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
      ":error_string := SQLERRM; END;";
  std::u16string text;
  for (const char *part : {body, static_cast<const char *>(kTail)}) {
    for (const char *at = part; *at; at++) {
      // A lone % at the end is copied as text, because at[1] is then the terminating zero.
      if (at[0] == '%' && at[1] == 'U') {
        text += reinterpret_cast<const char16_t *>(owner);
        at++;
      } else {
        // Through unsigned char, byte 0xE9 becomes unit 0x00E9; a signed char would extend to
        // 0xFFE9.
        text += static_cast<char16_t>(static_cast<unsigned char>(*at));
      }
    }
  }
  return text;
}

// OCI keeps these addresses and writes to them during the execute, so *out must stay in place
// until then.
int db_package_outcome_bind(DB_SDA_DEF *sda, DB_PackageOutcome *out) {
  memset(out, 0, sizeof *out);
  int rc = db_sda_bind_by_name(sda, ":sql_code", &out->sql_code, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":error_string", out->error_string, sizeof out->error_string,
                             SQLT_STR, nullptr, &out->error_length);
  return rc;
}

// The block's own handler turns an error raised in the package into :sql_code, so SE_SUCCESS here
// means only that the block ran; callers must still check out->sql_code.
int db_package_execute(DB_SDA_DEF *sda, DB_PackageBinder bind, void *context, int mode,
                       DB_PackageOutcome *out) {
  int rc = db_package_outcome_bind(sda, out);
  if (rc == SE_SUCCESS && bind) rc = bind(sda, context);
  if (rc != SE_SUCCESS) {
    if (rc == SE_OUT_OF_MEMORY) return rc;
    dberr(sda->connection, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  rc = db_sda_execute_stmt(sda, 1, mode);
  if (rc > 0) {
    dberr(sda->connection, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  if (rc != SE_SUCCESS) return rc;
  // The length is in bytes: 20 bytes put the zero at unit 10. A length that fills the buffer puts
  // it in the last unit instead.
  size_t units = out->error_length / sizeof(SE_WCHAR);
  out->error_string[units < kErrorUnits ? units : kErrorUnits - 1] = 0;
  return SE_SUCCESS;
}

int db_package_outcome_status(DB_ConnectionRecord *conn, DB_PackageOutcome *out,
                              const char *procedure) {
  if (out->sql_code == 0) return SE_SUCCESS;
  SE_WCHAR message[160];
  SES_wsnprintf(message, 160, "Error executing stored procedure %s", procedure);
  return db_plsql_call_status(conn, out->sql_code, out->error_string, message);
}

int db_package_run(DB_ConnectionRecord *conn, const SE_WCHAR *block, const char *procedure,
                   DB_PackageBinder bind, void *context, int nbinds) {
  DB_PackageOutcome outcome;
  int rc = S_run_once(conn, block, bind, context, nbinds, DB_EXEC_PLAIN, &outcome);
  return rc != SE_SUCCESS ? rc : db_package_outcome_status(conn, &outcome, procedure);
}

// Differs from the overload above in taking a finished message and the execute mode from the
// caller.
int db_package_run(DB_ConnectionRecord *conn, const SE_WCHAR *block, const SE_WCHAR *message,
                   DB_PackageBinder bind, void *context, int nbinds, int mode) {
  DB_PackageOutcome outcome;
  int rc = S_run_once(conn, block, bind, context, nbinds, mode, &outcome);
  if (rc != SE_SUCCESS) return rc;
  return outcome.sql_code == 0
             ? SE_SUCCESS
             : db_plsql_call_status(conn, outcome.sql_code, outcome.error_string, message);
}

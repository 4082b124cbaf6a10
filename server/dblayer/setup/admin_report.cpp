// Reporting of the administrative operations: the caller's error text (an
// allocated UTF-16 buffer the caller frees), the long and short forms of a
// failure written to the error log and to the caller, the message printers,
// the confirmation prompt and the process-wide flags `quiet` and
// `Upgrade_release`. The home and configuration are admin_env.cpp's.
//
// Invariants:
//   1. A caller's text is at least 512 units and always terminated; a
//      second text of the same call replaces the first.
//   2. Administrative calls run one at a time in their process: nothing
//      here is guarded.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_instance.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_status.h"
#include "setup_internal.h"

extern "C" {
int32_t quiet = 0;
int32_t Upgrade_release = 1;
}

namespace setup {
namespace {

constexpr size_t kCallerTextUnits = 512;

// The text into the caller's slot (replacing one already there); 0 or -13.
int S_put_caller_text(const std::u16string &text, SE_WCHAR **error_out) {
  size_t units = std::max(kCallerTextUnits, text.size() + 1);
  SE_WCHAR *buf = static_cast<SE_WCHAR *>(calloc(units, sizeof(SE_WCHAR)));
  if (!buf) return SE_TEXT_ALLOC_FAILED;
  std::copy(text.begin(), text.end(), buf);
  free(*error_out);
  *error_out = buf;
  return 0;
}

std::string S_status_name(int status) {
  char name[SE_MAX_MESSAGE_LENGTH] = {};
  SE_error_get_string(status, name);
  return name;
}

// A text to the error log, or without one to standard error as it stands.
void S_report_text(SE_ERRLOG errlog, const std::u16string &text) {
  if (errlog) {
    SES_print_qelerr(errlog, 0, "%U", text.c_str());
    return;
  }
  std::string out(text.size() * 3 + 1, '\0');
  fputs(SES_awstrcpy(out.data(), text.c_str()), stderr);
}

}  // namespace

int S_alloc_copy_error(const char *text, SE_WCHAR **error_out) {
  if (!text || !error_out) return SE_INVALID_POINTER;
  int rc = S_put_caller_text(widen(text), error_out);
  if (rc != 0) return rc;
  fputs(text, stderr);
  return 0;
}

int S_alloc_write_xerr(DB_ConnectionRecord *conn, const SE_WCHAR *short_text,
                       const SE_WCHAR *long_text, SE_ERRLOG errlog, SE_WCHAR **error_out) {
  if (!error_out || !long_text || !short_text) return SE_INVALID_POINTER;
  DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
  std::u16string detail =
      db_wformat(" DBMS error code: %d\n%U\n%U\n", x.dbms_error, x.message, x.detail);
  std::u16string caller = short_text[0] ? db_wformat("%U %U", short_text, detail.c_str()) : detail;
  int rc = S_put_caller_text(caller, error_out);
  if (rc != 0) return rc;
  S_report_text(errlog, errlog ? db_wformat("%U %U", long_text, detail.c_str())
                               : std::u16string(long_text) + detail);
  return 0;
}

int S_alloc_write_xerr_with_code(DB_ConnectionRecord *conn, int status, const SE_WCHAR *short_text,
                                 const SE_WCHAR *long_text, SE_ERRLOG errlog,
                                 SE_WCHAR **error_out) {
  if (!error_out || !long_text || !short_text) return SE_INVALID_POINTER;
  S_report_text(errlog, db_wformat("Error: %s (%d).\n%U\n", S_status_name(status).c_str(), status,
                                   long_text));
  std::u16string detail;
  if (status == SE_DB_IO_ERROR) {
    DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
    detail = db_wformat("DBMS error code: %d\n", x.dbms_error);
    if (x.message[0]) detail = db_wformat("%U %U\n", detail.c_str(), x.message);
    if (x.detail[0]) detail = db_wformat("%U %U\n", detail.c_str(), x.detail);
  }
  std::u16string caller =
      short_text[0] ? db_wformat("%U %U\n", short_text, detail.c_str()) : detail;
  int rc = S_put_caller_text(caller, error_out);
  if (rc != 0) return rc;
  if (!detail.empty()) S_report_text(errlog, detail + u"\n");
  return 0;
}

void print_error(int status, const char *text, SE_ERRLOG errlog) {
  SES_print_qelerr(errlog, 0, "Error: %s (%d).\n", S_status_name(status).c_str(), status);
  SES_print_qelerr(errlog, 0, "Error: %s\n", text);
}

void print_conn_error(DB_ConnectionRecord *conn, int status, const char *text, SE_ERRLOG errlog) {
  print_error(status, text, errlog);
  if (status != SE_DB_IO_ERROR || !conn) return;
  DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
  if (!x.message[0]) {
    SES_print_qelerr(errlog, 0, "DBMS error (%d)\n", x.dbms_error);
    return;
  }
  SES_print_qelerr(errlog, 0, "%U\n", x.message);
  if (x.detail[0]) SES_print_qelerr(errlog, 0, "%U\n", x.detail);
}

int verify_it_from(FILE *in, FILE *out) {
  fputs("Are you sure? (Y/N): ", out);
  fflush(out);
  char line[50] = {};
  if (!fgets(line, sizeof line, in)) return 0;
  return line[0] == 'y' || line[0] == 'Y';
}

int verify_it(void) { return verify_it_from(stdin, stdout); }

int S_is_table_schema_ok(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) {
  return DB_instance_layers_table_exists(conn) == 0 &&
         DB_instance_lineages_table_exists(conn, config) == 0;
}

int lock_version(DB_ConnectionRecord *conn, SE_ERRLOG errlog, SE_WCHAR **error_out, bool with_code,
                 bool detailed_short) {
  int rc = DB_instance_lock(conn);
  if (rc == SE_DB_IO_ERROR) {
    std::u16string short_text = db_wformat(
        detailed_short
            ? "VERSION : Error (%d)\nUnderlying DBMS error while attempting to lock database.\n"
            : "VERSION : Error (%d)\n",
        rc);
    S_alloc_write_xerr(conn, short_text.c_str(),
                       u"Underlying DBMS error while attempting to lock database.\n", errlog,
                       error_out);
    return rc;
  }
  if (rc == SE_LOCK_CONFLICT) {
    std::u16string long_text = db_wformat(
        "Lock conflict detected for underlying database.\nEither qelsetup or another tesvak is "
        "running, or someone is updating the VERSION table.\n Error: %d\n",
        rc);
    std::u16string short_text = db_wformat("VERSION : Error (%d)\n", rc);
    if (with_code)
      S_alloc_write_xerr_with_code(conn, rc, short_text.c_str(), long_text.c_str(), errlog,
                                   error_out);
    else
      S_alloc_write_xerr(conn, short_text.c_str(), long_text.c_str(), errlog, error_out);
    return SE_SETUP_VERSION_LOCKED;
  }
  return rc;
}

}  // namespace setup

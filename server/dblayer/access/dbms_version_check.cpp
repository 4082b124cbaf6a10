// Whether the connected Oracle release is one this library supports:
// release 10.1 (index 13) or later, on a 64-bit server unless ALLOWROZ32BIT
// allows a 32-bit one. The release index itself is dbms_release.cpp.
#include "access_internal.h"
#include "db_dbms.h"
#include "db_dbms_checks.h"
#include "qel_env.h"
#include "qel_printf.h"

namespace {

constexpr int kFirstSupported = 13;

// Version text named in the refusal, by release index (null: none named).
const char *S_version_text(int index) {
  static const char *const kTexts[kFirstSupported] = {
      nullptr,     "8.0.4.0.0", "8.0.5.0.0", "8.0.6.0.0", "8.1.0.0.0", "8.1.3.0.0", nullptr,
      nullptr,     "8.1.7.0.0", "8.2.0.0.0", "9.0.0.0.0", "9.1.0.0.0", "9.2.0.0.0"};
  return index > 0 && index < kFirstSupported ? kTexts[index] : nullptr;
}

// 1 when V$VERSION names a 64-bit build, 0 when not, -51 on failure.
int S_server_is_64bit(DB_ConnectionRecord *conn) {
  std::u16string sql =
      db_wformat("SELECT COUNT(*) FROM v$version WHERE banner LIKE '%s64bi%s'", "%", "%");
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  int32_t count = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &count, sizeof count, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc != 0) return SE_DB_IO_ERROR;
  return count > 0 ? 1 : 0;
}

}  // namespace

extern "C" int DB_connection_is_dbms_ver_supported(DB_ConnectionRecord *conn, int32_t *answer,
                                                   SE_WCHAR *message) {
  if (!conn || !answer || !message) return SE_INVALID_POINTER;
  message[0] = 0;
  *answer = 0;
  if (conn->dbms_release < kFirstSupported) {
    const char *text = S_version_text(conn->dbms_release);
    if (text)
      SES_wsprintf(message, "Oracle version %s not supported.\n", text);
    else
      SES_wsprintf(message, "Oracle version not supported.\n");
    return SE_SUCCESS;
  }
  if (SES_getenv("ALLOWROZ32BIT")) {
    *answer = 1;
    return SE_SUCCESS;
  }
  int rc = S_server_is_64bit(conn);
  if (rc < 0) return rc;
  *answer = rc;
  return SE_SUCCESS;
}

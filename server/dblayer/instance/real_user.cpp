// The session user of a connection: "SELECT USER FROM DUAL" into the
// record's user_name, written in double quotes when the name needs them.
// The log-on itself is the statement layer's (access/logon.cpp).
#include "db_names.h"
#include "instance_internal.h"
#include "qel_string.h"

namespace {

constexpr ub4 kUserBytes = 66;  // 32 characters fetched at most
constexpr size_t kMaxUnquotedChars = 30;

int S_query_user(DB_ConnectionRecord *conn) {
  DB_instance_clear_xerr(conn);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  SE_WCHAR name[kUserBytes / sizeof(SE_WCHAR)] = {};
  int rc = db_sda_prepare_stmt(&sda, u"SELECT USER FROM DUAL");
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = db_sda_define_by_pos(&sda, 1, name, kUserBytes, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  int status = SE_SUCCESS;
  if (rc == 2289 || rc == SE_TABLE_NOEXIST) {
    status = SE_TABLE_NOEXIST;
  } else if (rc > 0) {
    dberr(conn, db_sda_oci_error(&sda));
    status = SE_DB_IO_ERROR;
  } else if (rc < 0) {
    status = rc;  // an execute failure, recorded by the statement layer
  }
  db_sda_free(&sda);
  if (status == SE_SUCCESS) S_wcopy(conn->user_name, 66, name);
  return status;
}

// A user name that needs quotes is kept quoted; at 30 characters the quotes
// would not fit an Oracle identifier.
int S_quote_if_needed(SE_WCHAR *name) {
  if (!db_username_needs_quotes(name)) return SE_SUCCESS;
  size_t n = SES_wstrlen(name);
  if (n == kMaxUnquotedChars) return SE_FAILURE;
  std::u16string quoted = u"\"" + std::u16string(name) + u"\"";
  S_wcopy(name, 66, quoted.c_str());
  return SE_SUCCESS;
}

int S_read_user(DB_ConnectionRecord *conn) {
  int rc = S_query_user(conn);
  if (rc != SE_SUCCESS) return rc;
  return S_quote_if_needed(conn->user_name);
}

}  // namespace

extern "C" int DB_instance_get_real_user(DB_ConnectionRecord *conn, SE_WCHAR *out) {
  if (!conn || !out) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  bool known = conn->user_name[0] && !(conn->user_name[0] == u'/' && conn->user_name[1] == 0);
  if (!known) rc = S_read_user(conn);
  if (out != conn->user_name) S_wcopy(out, 66, conn->user_name);
  return rc;
}

extern "C" int db_get_real_user_from_dual(DB_ConnectionRecord *conn) {
  if (!conn) return SE_INVALID_POINTER;
  return S_read_user(conn);
}

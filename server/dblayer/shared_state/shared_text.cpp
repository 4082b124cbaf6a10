// Statement text and one-row queries of the shared instance state: the
// scratch text every shared-state statement is formatted into, and the
// integer query the maxima, counts and sequence reads share. It keeps no
// statement between calls (the kept statements live with their users).
#include <cstdarg>

#include "qel_printf.h"
#include "shared_state_internal.h"

const SE_WCHAR *S_sql(DB_ConnectionRecord *conn, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SES_vwsnprintf(conn->shared_state_sql_text, sizeof conn->shared_state_sql_text / 2, fmt, ap);
  va_end(ap);
  return conn->shared_state_sql_text;
}

int S_query_int(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                std::initializer_list<S_TextBind> binds, int64_t *value, bool *is_null,
                std::initializer_list<int> quiet) {
  *value = 0;
  if (is_null) *is_null = false;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = static_cast<int32_t>(binds.size());
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  for (const S_TextBind &b : binds) {
    if (rc != 0) break;
    rc = db_sda_bind_by_name(&sda, b.name, const_cast<SE_WCHAR *>(b.value),
                             static_cast<sb4>((SES_wstrlen(b.value) + 1) * 2), SQLT_STR, nullptr,
                             nullptr);
  }
  int64_t out = 0;
  sb2 indicator = 0;
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &out, 8, SQLT_INT, &indicator, nullptr, nullptr);
  bool recorded = false;
  if (rc == 0) {
    rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
    // A failed execution is recorded already; keep its Oracle number.
    if (rc < 0 && sda.ora_status > 0) {
      rc = sda.ora_status;
      recorded = true;
    }
  }
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  if (rc == 0) {
    if (indicator == -1) {
      if (is_null) *is_null = true;
    } else {
      *value = out;
    }
  } else if (rc > 0) {
    bool silent = false;
    for (int q : quiet) silent = silent || q == rc;
    if (silent && recorded) db_clear_qel_error(conn);
    if (!silent && !recorded) dberr(conn, db_sda_oci_error(&sda));
  }
  db_sda_free(&sda);
  return rc;
}

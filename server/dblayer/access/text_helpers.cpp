// Small UTF-16 text helpers of the access modules: formatting into a
// growable text, bounded copies, and the log a connection writes to.
// SQL text masking for logs is sql_redact.cpp.
#include <cstdarg>

#include "access_internal.h"
#include "qel_printf.h"

std::u16string db_wformat(const char *fmt, ...) {
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  SE_WCHAR small[256];
  int n = SES_vwsnprintf(small, 256, fmt, ap);
  va_end(ap);
  std::u16string out;
  if (n < 0) {
    va_end(again);
    return out;
  }
  if (n < 256) {
    out.assign(small, n);
  } else {
    out.resize(n + 1);
    SES_vwsnprintf(out.data(), n + 1, fmt, again);
    out.resize(n);
  }
  va_end(again);
  return out;
}

void db_wcopy(SE_WCHAR *dst, size_t capacity, const SE_WCHAR *src) {
  if (!dst || capacity == 0) return;
  size_t i = 0;
  if (src) {
    for (; i + 1 < capacity && src[i]; i++) dst[i] = src[i];
  }
  dst[i] = 0;
}

size_t db_wlen(const SE_WCHAR *s) {
  size_t n = 0;
  if (s)
    while (s[n]) n++;
  return n;
}

SE_ERRLOG db_conn_log(const DB_ConnectionRecord *conn) { return conn ? conn->errlog : nullptr; }

bool db_name_parts_fit(const SE_WCHAR *owner, const SE_WCHAR *table) {
  return db_wlen(owner) < DB_OWNER_NAME_UNITS && db_wlen(table) < DB_TABLE_NAME_UNITS;
}

int db_print_name(SE_WCHAR *out, const char *fmt, ...) {
  if (!out) return SE_INVALID_POINTER;
  va_list ap;
  va_start(ap, fmt);
  int n = SES_vwsnprintf(out, DB_QUALIFIED_NAME_UNITS, fmt, ap);
  va_end(ap);
  if (n >= 0 && n < DB_QUALIFIED_NAME_UNITS) return SE_SUCCESS;
  out[0] = 0;
  return SE_INVALID_PARAM_VALUE;
}

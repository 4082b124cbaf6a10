// Appends to a DB_SQLstring: 8-bit and UTF-16 pieces, whole lines and the
// optional end of line of pretty-printed SQL. The pool the buffers come
// from is sql_string_pool.cpp.
//
// Growth rule: a buffer that must grow is reallocated to the largest
// multiple of 2048 bytes not above needed + 2049, so the terminator always
// fits and a connection's buffers settle after a few statements.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "db_sqltext.h"
#include "qel_convert.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int64_t kGrowStep = 2048;

// Makes room for `added` more bytes; 0, -12 or -250, nothing changed on
// failure.
int S_reserve(DB_SQLstring *str, int64_t added) {
  int64_t needed = str->length + added;
  if (str->unbounded || static_cast<uint64_t>(needed) < static_cast<uint64_t>(str->capacity))
    return SE_SUCCESS;
  if (!str->growable) return DB_SQLSTRING_NO_ROOM;
  int64_t capacity = (needed + kGrowStep + 1) & ~(kGrowStep - 1);
  void *grown = realloc(str->text, static_cast<size_t>(capacity));
  if (!grown) return SE_OUT_OF_MEMORY;
  str->text = static_cast<SE_WCHAR *>(grown);
  if (str->capacity == 0) str->text[0] = 0;
  str->capacity = capacity;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_SQLstring_concat(DB_SQLstring *str, const char *piece) {
  if (!str) return SE_INVALID_POINTER;
  if (!piece || !*piece) return SE_SUCCESS;
  // A byte never widens to more than one unit: room for 2 bytes a byte is
  // enough, and the length grows by what was really written, so that it
  // stays exact for non-ASCII pieces.
  int rc = S_reserve(str, 2 * static_cast<int64_t>(strlen(piece)));
  if (rc != SE_SUCCESS) return rc;
  if (!str->text) return SE_INVALID_POINTER;
  SE_WCHAR *end = str->text + SES_wstrlen(str->text);
  SES_wa_strcat(end, piece, 0, 1);
  str->length += 2 * static_cast<int64_t>(SES_wstrlen(end));
  return SE_SUCCESS;
}

extern "C" int db_SQLstring_concatW(DB_SQLstring *str, const SE_WCHAR *piece) {
  if (!str) return SE_INVALID_POINTER;
  if (!piece || !*piece) return SE_SUCCESS;
  int64_t added = 2 * static_cast<int64_t>(SES_wstrlen(piece));
  int rc = S_reserve(str, added);
  if (rc != SE_SUCCESS) return rc;
  if (!str->text) return SE_INVALID_POINTER;
  SES_wstrcat(str->text, piece);
  str->length += added;
  return SE_SUCCESS;
}

extern "C" int db_SQLstring_eol(DB_SQLstring *str) {
  if (!str) return SE_INVALID_POINTER;
  return str->pretty ? db_SQLstring_concat(str, "\n") : SE_SUCCESS;
}

extern "C" int db_SQLstring_addline(DB_SQLstring *str, ...) {
  va_list ap;
  va_start(ap, str);
  int rc = SE_SUCCESS;
  for (const char *piece = va_arg(ap, const char *); piece; piece = va_arg(ap, const char *)) {
    rc = db_SQLstring_concat(str, piece);
    if (rc != SE_SUCCESS) break;
  }
  va_end(ap);
  return rc != SE_SUCCESS ? rc : db_SQLstring_eol(str);
}

extern "C" int db_SQLstring_addlineW(DB_SQLstring *str, ...) {
  va_list ap;
  va_start(ap, str);
  int rc = SE_SUCCESS;
  for (const SE_WCHAR *piece = va_arg(ap, const SE_WCHAR *); piece;
       piece = va_arg(ap, const SE_WCHAR *)) {
    rc = db_SQLstring_concatW(str, piece);
    if (rc != SE_SUCCESS) break;
  }
  va_end(ap);
  return rc != SE_SUCCESS ? rc : db_SQLstring_eol(str);
}

// SQL text buffers (DB_SQLstring): appends of 8-bit and UTF-16 pieces,
// whole lines and the optional end of line of pretty-printed SQL, and the
// per-connection pool the buffers come from (taking a buffer, handing it
// back with its memory kept, freeing the whole pool at close).
//
// Growth rule: a buffer that must grow is reallocated to the largest
// multiple of 2048 bytes not above needed + 2049, so the terminator always
// fits and a connection's buffers settle after a few statements.
//
// Invariants of the pool:
//   1. The head node lives in the connection record; extra nodes are
//      allocated zeroed and linked directly behind the head.
//   2. Nodes are never freed before the whole pool is freed.
//   3. A node reads QELPRETTYSQL once, when it is first taken.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "qel_convert.h"
#include "qel_env.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

void S_init_string(DB_SQLstring *str) {
  str->text = nullptr;
  str->length = 0;
  str->capacity = 0;
  str->growable = 1;
  str->pretty = SES_getenv("QELPRETTYSQL") ? 1 : 0;
  str->unbounded = 0;
}

void S_free_text(DB_SQLstring *str) {
  if (str->growable && str->text) free(str->text);
  str->text = nullptr;
}

}  // namespace

extern "C" int db_get_SQLstring(DB_ConnectionRecord *conn, DB_SQLstring **out) try {
  if (!out) return SE_INVALID_POINTER;
  *out = nullptr;
  if (!conn) return SE_INVALID_POINTER;
  DB_SQLstringPoolNode *head = &conn->sql_string_pool;
  DB_SQLstringPoolNode *node = head;
  while (node && node->in_use) node = node->next;
  if (!node) {
    node = static_cast<DB_SQLstringPoolNode *>(calloc(1, sizeof(DB_SQLstringPoolNode)));
    if (!node) return SE_OUT_OF_MEMORY;
    S_init_string(&node->string);
    node->next = head->next;
    head->next = node;
  } else if (node->string.capacity == 0) {
    S_init_string(&node->string);
  }
  node->in_use = 1;
  *out = &node->string;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_release_SQLstring(DB_ConnectionRecord *conn, DB_SQLstring *str) try {
  if (!conn || !str) return;
  for (DB_SQLstringPoolNode *node = &conn->sql_string_pool; node; node = node->next) {
    if (&node->string != str) continue;
    node->in_use = 0;
    if (str->text) {
      str->text[0] = 0;
      str->length = 0;
    }
    return;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_free_SQLstring_pool(DB_ConnectionRecord *conn) try {
  if (!conn) return;
  DB_SQLstringPoolNode *head = &conn->sql_string_pool;
  S_free_text(&head->string);
  DB_SQLstringPoolNode *node = head->next;
  while (node) {
    DB_SQLstringPoolNode *next = node->next;
    S_free_text(&node->string);
    free(node);
    node = next;
  }
  *head = DB_SQLstringPoolNode{};
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

constexpr int64_t kGrowStep = 2048;

// Makes room for `added` more bytes; 0, -12 or -250, nothing changed on
// failure.
int S_reserve(DB_SQLstring *str, int64_t added) {
  int64_t needed = str->length + added;
  if (str->unbounded || static_cast<uint64_t>(needed) < static_cast<uint64_t>(str->capacity))
    return SE_SUCCESS;
  if (!str->growable) return SE_SQL_TEXT_TOO_LONG;
  int64_t capacity = (needed + kGrowStep + 1) & ~(kGrowStep - 1);
  void *grown = realloc(str->text, static_cast<size_t>(capacity));
  if (!grown) return SE_OUT_OF_MEMORY;
  str->text = static_cast<SE_WCHAR *>(grown);
  if (str->capacity == 0) str->text[0] = 0;
  str->capacity = capacity;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_SQLstring_concat(DB_SQLstring *str, const char *piece) try {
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
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_SQLstring_concatW(DB_SQLstring *str, const SE_WCHAR *piece) try {
  if (!str) return SE_INVALID_POINTER;
  if (!piece || !*piece) return SE_SUCCESS;
  int64_t added = 2 * static_cast<int64_t>(SES_wstrlen(piece));
  int rc = S_reserve(str, added);
  if (rc != SE_SUCCESS) return rc;
  if (!str->text) return SE_INVALID_POINTER;
  SES_wstrcat(str->text, piece);
  str->length += added;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_SQLstring_eol(DB_SQLstring *str) try {
  if (!str) return SE_INVALID_POINTER;
  return str->pretty ? db_SQLstring_concat(str, "\n") : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_SQLstring_addline(DB_SQLstring *str, ...) try {
  va_list ap;
  va_start(ap, str);
  int rc = SE_SUCCESS;
  for (const char *piece = va_arg(ap, const char *); piece; piece = va_arg(ap, const char *)) {
    rc = db_SQLstring_concat(str, piece);
    if (rc != SE_SUCCESS) break;
  }
  va_end(ap);
  return rc != SE_SUCCESS ? rc : db_SQLstring_eol(str);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_SQLstring_addlineW(DB_SQLstring *str, ...) try {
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
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

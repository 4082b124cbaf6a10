// The per-connection pool of SQL text buffers: taking a buffer, handing it
// back with its memory kept, and freeing the whole pool at close. Appends
// are sql_string.cpp.
//
// Invariants:
//   1. The head node lives in the connection record; extra nodes are
//      allocated zeroed and linked directly behind the head.
//   2. Nodes are never freed before the whole pool is freed.
//   3. A node reads QELPRETTYSQL once, when it is first taken.
#include <cstdlib>

#include "db_sqltext.h"
#include "qel_env.h"
#include "qel_status.h"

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

extern "C" int db_get_SQLstring(DB_ConnectionRecord *conn, DB_SQLstring **out) {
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
}

extern "C" void db_release_SQLstring(DB_ConnectionRecord *conn, DB_SQLstring *str) {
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
}

extern "C" void db_free_SQLstring_pool(DB_ConnectionRecord *conn) {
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
}

/* db_sqlstring.h -- DB_SQLstring, the growable UTF-16 SQL text buffer, and
 * the node of the per-connection pool the buffers are taken from.
 *
 * The head node of the pool is embedded in the connection record
 * (`sql_string_pool`); further nodes hang behind it. The operations are in
 * access/db_access.h.
 *
 * Invariants of a DB_SQLstring:
 *   1. text is null exactly while capacity is 0; once a buffer exists the
 *      text is terminated and length < capacity (both in bytes).
 *   2. growable 1: the record owns text (realloc'd); 0: a caller's buffer.
 *   3. unbounded is set only for a caller's buffer declared without limit.
 */
#ifndef DB_SQLSTRING_H
#define DB_SQLSTRING_H

#include <stdint.h>

#include "qel_types.h"

typedef struct DB_SQLstring {
  SE_WCHAR *text;    /* null until the first append that allocates */
  int64_t length;    /* bytes of text, terminator not counted */
  int64_t capacity;  /* bytes of the buffer, terminator room included */
  int32_t growable;  /* 1: owned and grown with realloc */
  int32_t pretty;    /* 1: QELPRETTYSQL was set when the node was first taken */
  int32_t unbounded; /* non-zero: appends make no capacity test */
} DB_SQLstring;

typedef struct DB_SQLstringPoolNode {
  int32_t in_use; /* 1 while the buffer is handed out */
  DB_SQLstring string;
  struct DB_SQLstringPoolNode *next;
} DB_SQLstringPoolNode;

#endif /* DB_SQLSTRING_H */

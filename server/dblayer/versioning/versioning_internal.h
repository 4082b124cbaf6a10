/* versioning_internal.h -- what the modules of the versioning subsystem
 * share among themselves: the piece writer over a DB_SQLstring and the
 * select-list piece of a filter branch. Not for other subsystems.
 */
#ifndef VERSIONING_INTERNAL_H
#define VERSIONING_INTERNAL_H

#include <cstdint>

#include "db_sqlstring.h"
#include "db_state_records.h"
#include "db_connection.h"

// Appends pieces to a text buffer; the first failing append's status is
// kept and every later piece is skipped, so a writer checks once at the end.
struct S_Pieces {
  DB_SQLstring *text;
  int status = 0;
  S_Pieces &add(const char *piece);
  S_Pieces &addW(const SE_WCHAR *piece);
  S_Pieces &num(int64_t value);
  S_Pieces &eol();
};

// The select list of one filter branch: the entry's columns qualified by
// alias ("b" the base branch, "a" the adds branch), QEL_STATE_ID of a base
// row written as the constant 0, expressions written as they are; ends with
// " " and the line end. 0 or the append's status.
int S_add_column_list(DB_ConnectionRecord *conn, const DB_StateSelectTable *entry, const char *alias,
                      DB_SQLstring *text);
// 1 when the text is a plain column name (not "null", an identifier).
int S_is_column_name(DB_ConnectionRecord *conn, const SE_WCHAR *text);

#endif /* VERSIONING_INTERNAL_H */

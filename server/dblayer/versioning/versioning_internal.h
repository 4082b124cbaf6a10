/* versioning_internal.h -- what the modules of the versioning subsystem
 * share among themselves: the piece writer over a DB_SQLstring and the
 * select-list piece of a filter branch. Not for other subsystems.
 */
#ifndef VERSIONING_INTERNAL_H
#define VERSIONING_INTERNAL_H

#include <cstdint>

#include "db_connection.h"
#include "db_host_records.h"
#include "db_sqlstring.h"
#include "db_state_records.h"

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
int S_add_column_list(DB_ConnectionRecord *conn, const DB_StateSelectTable *entry,
                      const char *alias, DB_SQLstring *text);
// 1 when the text is a plain column name (not "null", an identifier).
int S_is_column_name(DB_ConnectionRecord *conn, const SE_WCHAR *text);

// What every filter writer needs: the selection, its table entry, the
// business table as the caller wrote it and the delta table names.
struct FilterArgs {
  DB_ConnectionRecord *conn;
  const DB_StateSelect *select;
  const DB_StateSelectTable *entry;
  const SE_WCHAR *table_name;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];           // {A}
  SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];        // {D}
  SE_WCHAR deletes_plain[DB_QUALIFIED_NAME_UNITS];  // {Dn}
};
// Fills args for entry table_index; -65 for a missing table array or table
// name; -66 for a table name or entry that makes no
// delta table names.
int S_prepare_args(DB_ConnectionRecord *conn, const DB_StateSelect *select,
                   const SE_WCHAR *table_name, const SE_WCHAR *default_owner, int table_index,
                   FilterArgs *args);
// The difference and change filters, types 6 to 15 and 17. 0 or the first
// failing piece's status; -66 for another type.
int S_make_two_state_filter(const FilterArgs &f, DB_SQLstring *buf, int type);

// The connection's SL conditions: each a condition on the alias SL of
// state_lineages, written by the lineage texts and copied by the difference
// and change filters, with the values it names.
struct DB_LineageCondition {
  DB_SQLstring text;
  int64_t lineage_name;
  int64_t state_id;
  int64_t common_ancestor;
};
enum S_LineageConditionKind {
  kSlSource,
  kSlDifference,
  kSlSourceSub,
  kSlDifferenceSub,
  kSlPastSub,
  kSlCount
};
struct DB_LineageConditions {
  DB_LineageCondition entry[kSlCount];
};
// The condition of that kind, emptied, or null when it cannot be had.
DB_LineageCondition *S_lineage_condition_reset(DB_ConnectionRecord *conn,
                                               S_LineageConditionKind kind);
// Its text, "" when none was written.
const SE_WCHAR *S_lineage_condition_text(DB_ConnectionRecord *conn, S_LineageConditionKind kind);

// Ends the connection's scans and releases their context and the lineage
// cache.
void S_free_state_scans(DB_ConnectionRecord *conn);

#endif /* VERSIONING_INTERNAL_H */

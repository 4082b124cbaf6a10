// The fill block: one anonymous PL/SQL block that writes a value into one
// column of every row of a registered table (or of its adds table) in
// slices of rows, committing after each slice. Row-id mode numbers the
// row-id column 1, 2, 3, ... in ROWID order; UUID mode writes the all-zero
// UUID text into a given column.
//
// Invariants:
//   1. The first pass reads every ROWID in order and keeps each one; each
//      slice then writes its rows one by one by their ROWIDs. A ROWID names
//      its row for the row's life, through updates of that row or of any
//      other, so each kept ROWID finds the one row it was read from: no row
//      is written twice and none is skipped. The slices go by positions in
//      the kept list.
//   2. Row-id mode gives the n-th row of the first pass the id n.
//
// The block is only built here; the caller executes it. Not here: adding
// the row-id column or making a UUID column (table registry).
#include "db_access.h"
#include "db_guard.h"
#include "db_versioning.h"
#include "mv_view_internal.h"
#include "qel_env.h"
#include "qel_status.h"
#include "versioning_internal.h"

namespace {

const char kZeroUuid[] = "{00000000-0000-0000-0000-000000000000}";

// Rows per slice from the caller's wish.
int32_t S_commit_interval(int32_t interval, bool uuid) {
  if (uuid) return interval > 0 ? interval : 1000;
  if (interval <= 0) return 100000;
  int64_t n = static_cast<int64_t>(interval) * 10;
  return n < 2500 ? 2500 : (n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
}

void S_declarations(S_Pieces &o, const std::u16string &table, int32_t interval) {
  o.add("DECLARE ").eol();
  o.add("TYPE row_list_t IS TABLE OF ROWID INDEX BY BINARY_INTEGER; ").eol();
  o.add("CURSOR update_query_cursor IS ").eol();
  o.add("SELECT ROWID ").eol();
  o.add("FROM ").addW(table.c_str()).add(" ").eol();
  o.add("ORDER BY ROWID; ").eol();
  o.add("row_list             row_list_t; ").eol();
  o.add("row_count            BINARY_INTEGER DEFAULT 0; ").eol();
  o.add("next_rowid           ROWID; ").eol();
  o.add("slice_start          BINARY_INTEGER DEFAULT 1; ").eol();
  o.add("slice_end            BINARY_INTEGER; ").eol();
  o.add("commit_interval PLS_INTEGER := ").num(interval).add("; ").eol();
}

// The first pass: every ROWID, in order.
void S_rowid_pass(S_Pieces &o) {
  o.add("BEGIN /* Korvex plsql */ ").eol();
  o.add("OPEN update_query_cursor; ").eol();
  o.add("LOOP ").eol();
  o.add("FETCH update_query_cursor INTO next_rowid; ").eol();
  o.add("EXIT WHEN update_query_cursor%NOTFOUND; ").eol();
  o.add("row_count := row_count + 1; ").eol();
  o.add("row_list (row_count) := next_rowid; ").eol();
  o.add("END LOOP; ").eol();
  o.add("CLOSE update_query_cursor; ").eol();
}

// The second pass: each slice's rows by their own ROWIDs, then a commit.
void S_update_pass(S_Pieces &o, const std::u16string &table, const std::u16string &column,
                   bool uuid) {
  o.add("WHILE slice_start <= row_count LOOP ").eol();
  o.add("slice_end := slice_start + commit_interval - 1; ").eol();
  o.add("IF slice_end > row_count THEN ").eol();
  o.add("slice_end := row_count; ").eol();
  o.add("END IF; ").eol();
  o.add("FOR row_pos IN slice_start .. slice_end LOOP ").eol();
  o.add("next_rowid := row_list (row_pos); ").eol();
  o.add("UPDATE ").addW(table.c_str()).add(" ").eol();
  if (uuid)
    o.add("SET    ").addW(column.c_str()).add(" = '").add(kZeroUuid).add("' ").eol();
  else
    o.add("SET    ").addW(column.c_str()).add(" = row_pos ").eol();
  o.add("WHERE  ROWID = next_rowid; ").eol();
  o.add("END LOOP; ").eol();
  o.add("COMMIT; ").eol();
  o.add("slice_start := slice_end + 1; ").eol();
  o.add("END LOOP; ").eol();
  o.add("END; ").eol();
}

}  // namespace

extern "C" int db_make_rowid_or_uuid_update_block(DB_ConnectionRecord *conn,
                                                  const SE_Registration *reg, int32_t interval,
                                                  int size, const SE_COLUMN_DEFW *uuid_column,
                                                  int table_kind, SE_WCHAR **text) try {
  if (!conn || !reg || !text) return SE_INVALID_POINTER;
  if (table_kind != 0 && table_kind != 1) return SE_INVALID_PARAM_VALUE;
  std::u16string table;
  int rc = table_kind == 0
               ? db_quote_table_name(reg->owner, reg->table_name, &table)
               : db_quote_table_name(reg->owner, db_wformat("A%d", reg->registration_id).c_str(),
                                     &table);
  if (rc != SE_SUCCESS) return rc;
  const bool uuid = uuid_column != nullptr;
  const std::u16string column = db_sql_identifier(uuid ? uuid_column->name : reg->rowid_column);
  if (column.empty()) return SE_INVALID_PARAM_VALUE;
  S_TextTarget target(size, text);
  S_Pieces o{&target.buf};
  S_declarations(o, table, S_commit_interval(interval, uuid));
  S_rowid_pass(o);
  S_update_pass(o, table, column, uuid);
  return target.finish(o.status);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

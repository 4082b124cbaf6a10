// The fill block: one anonymous PL/SQL block that writes a value into one
// column of every row of a registered table (or of its adds table) in
// slices of consecutive rows, committing after each slice. Row-id mode
// numbers the row-id column 1, 2, 3, ... in ROWID order; UUID mode writes
// the all-zero UUID text into a given column.
//
// The block is only built here; the caller executes it. Not here: adding
// the row-id column or making a UUID column (table registry).
#include "db_access.h"
#include "db_guard.h"
#include "db_versioning.h"
#include "qel_env.h"
#include "qel_status.h"
#include "mv_view_internal.h"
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

// The first pass: ranges of at most commit_interval rows in ROWID order.
void S_declarations(S_Pieces &o, const std::u16string &table, int32_t interval, bool uuid) {
  o.add("DECLARE ").eol();
  o.add("TYPE row_range_t IS RECORD (start_rowid   ROWID, ").eol();
  o.add("end_rowid     ROWID, ").eol();
  o.add("update_count  PLS_INTEGER); ").eol();
  o.add("TYPE row_range_table_t IS TABLE OF row_range_t INDEX BY BINARY_INTEGER; ").eol();
  o.add("CURSOR update_query_cursor IS ").eol();
  o.add("SELECT ROWID ").eol();
  o.add("FROM ").addW(table.c_str()).add(" ").eol();
  o.add("ORDER BY ROWID; ").eol();
  o.add("row_range_table      row_range_table_t; ").eol();
  o.add("row_range_count      BINARY_INTEGER DEFAULT 0; ").eol();
  o.add("start_rowid          ROWID; ").eol();
  o.add("end_rowid            ROWID; ").eol();
  o.add("update_query_record  ").add("update_query_cursor%ROWTYPE; ").eol();
  o.add("update_count PLS_INTEGER DEFAULT 0;").eol();
  o.add("end_of_table BOOLEAN DEFAULT FALSE; ").eol();
  o.add("commit_interval PLS_INTEGER := ").num(interval).add("; ").eol();
  if (!uuid) o.add("new_row_id PLS_INTEGER := 1;").eol();
}

void S_range_pass(S_Pieces &o) {
  o.add("BEGIN /* Korvex plsql */ ").eol();
  o.add("OPEN update_query_cursor; ").eol();
  o.add("WHILE NOT end_of_table LOOP ").eol();
  o.add("WHILE NOT end_of_table AND update_count ").add("< commit_interval LOOP ").eol();
  o.add("FETCH update_query_cursor INTO ").add("update_query_record; ").eol();
  o.add("end_of_table := ").add("update_query_cursor%NOTFOUND; ").eol();
  o.add("IF NOT end_of_table THEN ").eol();
  o.add("IF start_rowid IS NULL THEN ").eol();
  o.add("start_rowid := update_query_record.ROWID; ").eol();
  o.add("END IF; ").eol();
  o.add("update_count := update_count + 1; ").eol();
  o.add("end_rowid := update_query_record.ROWID; ").eol();
  o.add("END IF; ").eol();
  o.add("END LOOP; ").eol();
  o.add("row_range_table (row_range_count).start_rowid := start_rowid; ").eol();
  o.add("row_range_table (row_range_count).end_rowid := end_rowid; ").eol();
  o.add("row_range_table (row_range_count).update_count := update_count; ").eol();
  o.add("row_range_count := row_range_count + 1; ").eol();
  o.add("update_count := 0; ").eol();
  o.add("start_rowid := NULL; ").eol();
  o.add("END LOOP; ").eol();
  o.add("CLOSE update_query_cursor; ").eol();
}

// The second pass: each non-empty range updated by its ROWID bounds.
void S_update_pass(S_Pieces &o, const std::u16string &table, const std::u16string &column,
                   bool uuid) {
  o.add("FOR row_range_table_pos IN 0 .. (row_range_count - 1) LOOP ").eol();
  o.add("start_rowid := row_range_table (row_range_table_pos).start_rowid; ").eol();
  o.add("end_rowid := row_range_table (row_range_table_pos).end_rowid; ").eol();
  o.add("update_count := row_range_table (row_range_table_pos).update_count; ").eol();
  o.add("IF update_count > 0 THEN ").eol();
  o.add("UPDATE /*+ FIRST_ROWS */ ").addW(table.c_str()).add(" ").eol();
  if (uuid) {
    o.add("SET    ").addW(column.c_str()).add(" = '").add(kZeroUuid).add("' ").eol();
  } else {
    o.add("SET    ").addW(column.c_str()).add(" = (new_row_id - 1) + ROWNUM ").eol();
  }
  o.add("WHERE  ROWID >= start_rowid AND ROWID <= end_rowid; ").eol();
  o.add("COMMIT; ").eol();
  if (!uuid) o.add("new_row_id := new_row_id + update_count; ").eol();
  o.add("END IF; ").eol();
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
  const std::u16string column = S_quoted_name(uuid ? uuid_column->name : reg->rowid_column);
  if (column.empty()) return SE_INVALID_PARAM_VALUE;
  S_TextTarget target(size, text);
  S_Pieces o{&target.buf};
  S_declarations(o, table, S_commit_interval(interval, uuid), uuid);
  S_range_pass(o);
  S_update_pass(o, table, column, uuid);
  return target.finish(o.status);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

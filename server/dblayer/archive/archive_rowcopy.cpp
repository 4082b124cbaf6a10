/* archive_rowcopy.cpp -- history rows copied through the client, for the
 * tables whose LONG RAW columns an INSERT ... SELECT cannot carry: the
 * source rows are fetched in arrays, each given a new history row id from
 * ranges of the history table's ids and the from-date of the pass, and
 * each fetch inserted by one array execution with the open-ended to-date.
 *
 * Invariants:
 *   1. ids of a range that no row took go back to the history table's id
 *      pipe at every ending;
 *   2. a long value, and an object (a spatial-type shape), is read again
 *      from the table its row id belongs to.
 * The fetch-and-insert loop is archive_copy.cpp's; nothing commits.
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_internal.h"
#include "db_access.h"
#include "db_instance.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr uint32_t kIdsPerRange = 100;
constexpr int32_t kSingleIdIncrement = 1;
constexpr int32_t kBlockIncrement = 16;
constexpr size_t kNumberBytes = 24;

// The history row ids handed out one by one from ranges of 100.
struct IdRanges {
  DB_ConnectionRecord *conn;
  const SE_Registration *history;
  int32_t increment = 0;
  int64_t last_empty = 0;
  uint32_t next = 0, left = 0;

  // The increment of the history sequence; a missing sequence is made by
  // the owner of the history table only.
  int find_increment() {
    SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2] = {};
    DBS_registered_table_make_sequence_name(conn, history, sequence);
    int rc = DBS_sequence_get_increment(conn, sequence, &increment);
    if (rc != SE_SEQUENCE_NOEXIST) return rc;
    SE_WCHAR user[DB_OWNER_NAME_UNITS] = {};
    DB_instance_get_current_user(conn, user);
    if (db_compare_names(conn, user, history->owner) == 0) {
      increment =
          (history->object_flags & DB_REG_SINGLE_ROWIDS) ? kSingleIdIncrement : kBlockIncrement;
      return SE_SUCCESS;
    }
    ErrorVector e{};
    e.code = -1;
    db_wcopy(e.message, DB_ERROR_MESSAGE_UNITS,
             db_wformat("Sequence %U does not exist.", sequence).c_str());
    dberr(conn, e);
    return SE_DB_IO_ERROR;
  }
  int take(int32_t *id) {
    if (left == 0) {
      int rc = increment ? SE_SUCCESS : find_increment();
      if (rc == SE_SUCCESS)
        rc = DBS_registration_get_rowid_range(conn, history, kIdsPerRange, increment, &last_empty,
                                              &next, &left);
      if (rc != SE_SUCCESS) return rc;
      if (left == 0) return SE_SEQUENCE_NOEXIST;
    }
    *id = int32_t(next++);
    left--;
    return SE_SUCCESS;
  }
  ~IdRanges() {
    if (left > 0) DBS_registration_return_rowid_range(conn, history->registration_id, next, left);
  }
};

}  // namespace

int S_history_table_insert(DB_ConnectionRecord *conn, const HistoryRowCopy &copy) {
  const SE_Registration *history = copy.history;
  ArchiveCopyJob job;
  int rc = db_archive_copy_columns(conn, copy.source_table.c_str(), &job.columns, &job.has_long);
  if (rc != SE_SUCCESS) return rc;
  int32_t size = 24 + (job.has_long ? 40 : 0);
  for (const ArchiveCopyColumn &c : job.columns)
    if (!c.long_value) size += (c.counted + 7) & ~7;
  if ((rc = db_archive_row_fits(conn, size)) != SE_SUCCESS) return rc;
  job.rows_per_fetch = db_archive_attrbuf_size(conn) / size;
  if (job.rows_per_fetch > db_conn_get_max_arr_size(conn))
    job.rows_per_fetch = db_conn_get_max_arr_size(conn);
  SE_WCHAR target[DB_QUALIFIED_NAME_UNITS], rowid[DB_COLUMN_NAME_UNITS + 2],
      from[DB_COLUMN_NAME_UNITS + 2], to[DB_COLUMN_NAME_UNITS + 2];
  DB_table_make_name(nullptr, history->owner, history->table_name, target);
  rc = db_quote_identifier(history->rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(copy.from_column.c_str(), from, DB_COLUMN_NAME_UNITS + 2);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(copy.to_column.c_str(), to, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  // The shapes of spatial-type layers are objects: each is read by its
  // row's id from the table the rows come from, inside the insert.
  job.source_table = copy.reread_table;
  ArchiveSelectionBinds slots;
  if (!copy.reread_from.empty()) {
    job.reread_from = copy.reread_from;
    job.numeric_key = !copy.numeric_key.empty();
    job.reread_key = job.numeric_key ? copy.numeric_key : copy.rowid_expression;
    // An object's key is fetched and bound as a number.
    for (ArchiveCopyColumn &c : job.columns)
      if (c.by_rowid && job.numeric_key) {
        c.external = SQLT_VNU;
        c.size = 22;
      }
    job.bind_reread = [&](DB_SDA_DEF *sda, const std::u16string &text) {
      return db_archive_bind_selection(sda, text, copy.selection, &slots);
    };
  }
  std::u16string list, values, selected;
  db_archive_copy_lists(job, &list, &values, &selected, copy.rowid_expression);
  job.select = u"SELECT " + selected + (job.has_long ? u", " + copy.rowid_expression : u"") + u" " +
               copy.selection.text;
  job.insert = db_wformat(
      "INSERT INTO %U(%U, %U,%U,%U) VALUES (%U, :h_row_id , :from_date,"
      "to_date('9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS'))",
      target, list.c_str(), rowid, from, to, values.c_str());
  job.select_binds = 6;
  job.insert_binds = 2;
  job.failure_message = "S_history_table_insert Error updating history table, Error (%d).\n";
  job.bind_select = [&](DB_SDA_DEF *sda) {
    return db_archive_bind_selection(sda, job.select, copy.selection, &slots);
  };
  IdRanges ids{conn, history};
  std::vector<int32_t> row_ids;
  std::vector<unsigned char> from_dates, keys[2];
  job.bind_rows = [&](DB_SDA_DEF *ins, int32_t rows) {
    row_ids.resize(size_t(rows));
    from_dates.resize(size_t(rows) * DB_DATE_BYTES);
    for (int32_t r = 0; r < rows; r++) {
      int irc = ids.take(&row_ids[size_t(r)]);
      if (irc != SE_SUCCESS) return irc;
      memcpy(&from_dates[size_t(r) * DB_DATE_BYTES], copy.from_date, DB_DATE_BYTES);
    }
    // The state's rows the shapes are read from, named once for each row
    // of the array.
    for (size_t k = 0; k < 2 && !copy.reread_from.empty(); k++) {
      const char *name = k == 0 ? ":source_lineage_name" : ":source_state_id";
      std::u16string wide(name, name + strlen(name));
      if (job.insert.find(wide) == std::u16string::npos) continue;
      keys[k].assign(size_t(rows) * kNumberBytes, 0);
      for (int32_t r = 0; r < rows; r++)
        db_int64_to_varnumber(k == 0 ? copy.selection.lineage_name : copy.selection.state_id,
                              &keys[k][size_t(r) * kNumberBytes]);
      if (db_sda_bind_rows_by_name(ins, name, keys[k].data(), kNumberBytes, SQLT_VNU, nullptr,
                                   kNumberBytes) != 0) {
        dberr(conn, db_sda_oci_error(ins));
        return static_cast<int>(SE_DB_IO_ERROR);
      }
    }
    if (db_sda_bind_by_name(ins, ":h_row_id", row_ids.data(), 4, SQLT_INT, nullptr, nullptr) != 0 ||
        db_sda_bind_by_name(ins, ":from_date", from_dates.data(), DB_DATE_BYTES, SQLT_DAT, nullptr,
                            nullptr) != 0) {
      dberr(conn, db_sda_oci_error(ins));
      return static_cast<int>(SE_DB_IO_ERROR);
    }
    return static_cast<int>(SE_SUCCESS);
  };
  return db_archive_copy_rows(conn, job);
}

/* archive_update.cpp -- closing the current rows an update of a
 * non-versioned archiving table is about to change: the rows are locked,
 * closed at the stream's moment and copied as the new current rows, which
 * the user's update then changes; when that update fails the copies go and
 * the closed rows are current again.
 *
 * Three ways to find the rows: by the stream's where clause, by the object
 * id of the stream's row, and by ROWIDs. On a table with a raster column
 * each closed row takes a copy of its raster (the raster subsystem's), so
 * that no two versions share one.
 *
 * The edit record of the registration (the connection's) carries the
 * version numbers (row_ids) and object ids (object_ids) of the closed rows
 * and their count (row_count) from the close to the undo, and keeps the
 * statements over them prepared in its slots: each runs once for all the
 * closed rows as an array statement. The user's own statement is the
 * stream writes'.
 */
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "archive_internal.h"
#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int kLockBatch = 100;
constexpr int32_t kRowIdUnits = 18; /* one row id: 18 characters in a 36-byte slot */

struct EditNames {
  SE_Registration reg{};
  std::u16string table; /* owner.table of the registration */
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2] = {};
  bool own_rowid = false; /* rowid is the caller's column, not the registration's */
};

int S_edit_names(DB_ConnectionRecord *conn, int32_t registration_id, EditNames *n) {
  SE_Registration &reg = n->reg;
  int rc = DBS_registration_get_by_id(conn, registration_id, &reg);
  if (rc == SE_SUCCESS) rc = db_quote_table_name(reg.owner, reg.table_name, &n->table);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(reg.rowid_column, n->rowid, DB_COLUMN_NAME_UNITS + 2);
  return rc;
}

// The statements of the closed rows and the locks of one object's current
// row and of one row by its ROWID, each kept prepared in a slot of the
// registration's edit record; the delete of the copies is prepared for
// the undo that needs it.
enum SyncStatement { kCloseRows, kCopyRows, kLockRowId, kReopenRows, kLockObject, kUncached };

// After a use: a statement of the call's own (slot is own) goes with it;
// a slot's stays prepared unless the connection holds too many.
void S_release(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, DB_ConnectionCursor *own) {
  if (slot == own) {
    db_sda_free(&own->sda);
    free(own->bind_buffer);
    conn->held_cursors--;
  } else {
    db_cache_check_max_cursors(conn, &slot);
  }
}

// The record's slot for sql: a statement kept there for another text (the
// table renamed, or its columns changed, since it was prepared) is let go,
// and the slot prepares sql anew.
int S_prepare_slot(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const std::u16string &sql,
                   int32_t ndefines, int32_t nbinds) {
  if (slot->prepared && !(slot->sda.sql_text && sql == slot->sda.sql_text))
    db_cache_slot_forget(conn, slot);
  return db_cache_slot_prepare(conn, slot, sizeof(int32_t), sql.c_str(), ndefines, nbinds);
}

// Runs sql for every closed row as one array statement (in chunks of the
// record's 1000 moment slots), ":sync_id" (or ":oid") bound to each row's
// number and, where the text has them, ":roz2" to the stream's moment and
// ":max_date" to the open-ended date. The statement stays prepared in the
// record's slot which (kUncached: a statement of its own, freed after).
// *reached (when given) is the number of rows of the chunks executed, the
// failing one included: the rows the statement may have changed. 0, the
// prepare's status, or -51 logged with message.
int S_per_row(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec, SyncStatement which,
              const std::u16string &sql, bool by_object, const char *message,
              int32_t *reached = nullptr) {
  DB_ConnectionRecord *conn = stream->connection;
  DB_ConnectionCursor own{};
  DB_ConnectionCursor *slot = which == kUncached ? &own : &rec->statements[which];
  if (reached) *reached = 0;
  int rc = S_prepare_slot(conn, slot, sql, 0, 3);
  if (rc != SE_SUCCESS) {
    if (slot == &own) free(own.bind_buffer);
    return rc;
  }
  DB_SDA_DEF *sda = &slot->sda;
  const bool moment = db_sql_names_bind(sql, ":roz2");
  const bool max_date = db_sql_names_bind(sql, ":max_date");
  int orc = 0;
  for (int32_t at = 0; orc == 0 && at < rec->row_count; at += DB_ARCHIVE_EDIT_ROWS) {
    int32_t rows = rec->row_count - at;
    if (rows > DB_ARCHIVE_EDIT_ROWS) rows = DB_ARCHIVE_EDIT_ROWS;
    if (reached) *reached = at + rows;
    int32_t *values = (by_object ? rec->object_ids : rec->row_ids) + at;
    orc = db_sda_bind_rows_by_name(sda, by_object ? ":oid" : ":sync_id", values, 4, SQLT_INT,
                                   nullptr, 4);
    if (orc == 0 && moment) {
      for (int32_t i = 0; i < rows; i++)
        memcpy(rec->timestamps + size_t(i) * DB_TIMESTAMP_BYTES, stream->archive.moment,
               DB_TIMESTAMP_BYTES);
      orc = db_sda_bind_rows_by_name(sda, ":roz2", rec->timestamps, DB_TIMESTAMP_BYTES,
                                     kTimestampType, nullptr, DB_TIMESTAMP_BYTES);
    }
    if (orc == 0 && max_date)
      orc = db_sda_bind_rows_by_name(sda, ":max_date", rec->max_dates + size_t(at) * DB_DATE_BYTES,
                                     DB_DATE_BYTES, SQLT_DAT, nullptr, DB_DATE_BYTES);
    if (orc == 0) {
      int erc = db_sda_execute_stmt(sda, ub4(rows), DB_EXEC_PLAIN);
      if (erc != SE_SUCCESS && erc != DB_ORA_NO_DATA) orc = erc;
    }
  }
  if (orc != 0) {
    ErrorVector e = db_sda_oci_error(sda);
    SES_print_qelerr(db_conn_log(nullptr), 1, message, e.code);
    db_stream_err(stream, e);
    rc = SE_DB_IO_ERROR;
  }
  S_release(conn, slot, &own);
  return rc;
}

// The first count closed rows of the record current again (the open-ended
// date each had back).
void S_reopen(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec, const EditNames &n,
              int32_t count) {
  const int32_t closed = rec->row_count;
  rec->row_count = count;
  S_per_row(stream, rec, kReopenRows,
            db_wformat("update %U set roz_to_date = :max_date where roz_archive_oid = :sync_id",
                       n.table.c_str()),
            false, "S_restore_roz_to_date_update OCI Bind Error (%d).\n");
  rec->row_count = closed;
}

// Undoes a close: the copies (the current rows of the closed objects) go
// and the closed rows are current again, with their own rasters (their
// copies of them go), features and documents. The raster trigger marks the
// rasters of deleted rows unreferenced; those the reopened rows name lose
// the mark again.
void S_undo(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec, const EditNames &n) {
  const bool rasters = (n.reg.object_flags & DB_REG_HAS_RASTER) != 0;
  if (rasters)
    db_rastercolumn_return_row_rasters(stream->connection, &n.reg, rec->row_ids, rec->object_ids,
                                       rec->row_count);
  S_per_row(stream, rec, kUncached,
            db_wformat("delete from %U where %U = :oid and roz_to_date = :max_date",
                       n.table.c_str(), n.rowid),
            true, "S_delete_archive_insert_rows OCI Bind Error (%d).\n");
  if (rec->side_stride > 0) {
    ArchiveSides sides;
    if (db_archive_sides_load(stream->connection, n.reg, &sides) == SE_SUCCESS)
      db_archive_sides_undo(stream, rec, sides);
  }
  S_reopen(stream, rec, n, rec->row_count);
  if (rasters)
    db_rastercolumn_keep_row_rasters(stream->connection, &n.reg, rec->row_ids, rec->row_count);
}

// Writes the LONG RAW value of each closed row over the placeholder its
// copy took (an INSERT ... SELECT cannot copy it): the copy is the current
// row of the same object. 0, or -12 / -51 recorded on the stream.
int S_copy_long_raw(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec, const EditNames &n,
                    const std::u16string &long_raw) {
  DB_ConnectionRecord *conn = stream->connection;
  const std::u16string sql = db_wformat(
      "SELECT c.%U, o.ROZ_ARCHIVE_OID FROM %U c, %U o WHERE c.ROZ_ARCHIVE_OID = :sync_id AND "
      "o.%U = c.%U AND o.ROZ_TO_DATE = :max_date",
      long_raw.c_str(), n.table.c_str(), n.table.c_str(), n.rowid, n.rowid);
  int rc = SE_SUCCESS;
  for (int32_t i = 0; rc == SE_SUCCESS && i < rec->row_count; i++) {
    DB_SDA_DEF select;
    db_sda_init(conn, &select);
    select.nbind_cols = 2;
    select.ndfn_cols = 2;
    rc = db_sda_prepare_stmt(&select, sql.c_str());
    if (rc == SE_SUCCESS)
      rc =
          db_sda_bind_by_name(&select, ":sync_id", &rec->row_ids[i], 4, SQLT_INT, nullptr, nullptr);
    if (rc == SE_SUCCESS)
      rc = db_sda_bind_by_name(&select, ":max_date", rec->max_dates + size_t(i) * DB_DATE_BYTES,
                               DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr);
    if (rc != SE_SUCCESS) {
      db_stream_err(stream, db_sda_oci_error(&select));
      db_sda_free(&select);
      return SE_DB_IO_ERROR;
    }
    rc = db_copy_longraw_values(conn, &select, n.table.c_str(), long_raw.c_str(),
                                u"ROZ_ARCHIVE_OID", nullptr);
    if (rc != SE_SUCCESS) db_copy_dberrno_to_stream(conn, stream);
  }
  return rc;
}

// Closes, then copies. A failed copy is undone whole: copies of the rows
// before the failing one would otherwise stand beside the reopened rows.
// A failed close reopens what it closed: the chunks before the failing one,
// and the rows the failing chunk's array execution reached before its
// error, would otherwise stay closed without a current row.
int S_close_and_copy(DB_StreamRecord *stream, DB_ConnectionRecord *conn, DB_ArchiveEditRecord *rec,
                     const EditNames &n) {
  int32_t reached = 0;
  int rc =
      S_per_row(stream, rec, kCloseRows,
                db_wformat("update %U set roz_to_date = :roz2 where roz_archive_oid = :sync_id",
                           n.table.c_str()),
                false, "S_update_rows_by_sync_id OCI Bind Error (%d).\n", &reached);
  if (rc != SE_SUCCESS) {
    if (reached > 0) S_reopen(stream, rec, n, reached);
    rec->row_count = 0;
    return rc;
  }
  const SE_Registration &reg = n.reg;
  rec->side_stride = 0;
  // The copies begin at the stream's moment, whatever later writes them. A
  // feature-table shape is not copied: the feature stays the current
  // row's, and the closed version takes a copy (db_archive_sides_copy).
  ArchiveSides sides;
  std::u16string columns, copied, long_raw;
  rc = db_archive_sides_load(conn, reg, &sides);
  if (rc == SE_SUCCESS)
    rc = db_archive_user_columns(conn, &reg, &columns, &copied, &long_raw,
                                 sides.layer_id ? sides.spatial : nullptr);
  if (rc == SE_SUCCESS)
    rc = S_per_row(stream, rec, kCopyRows,
                   db_wformat("INSERT INTO %U (%U, ROZ_FROM_DATE) SELECT %U, :roz2 FROM %U WHERE "
                              "ROZ_ARCHIVE_OID = :sync_id",
                              n.table.c_str(), columns.c_str(), copied.c_str(), n.table.c_str()),
                   false, "S_insert_rows_by_sync_id OCI Bind Error (%d).\n");
  if (rc == SE_SUCCESS && !long_raw.empty()) rc = S_copy_long_raw(stream, rec, n, long_raw);
  if (rc == SE_SUCCESS) rc = db_archive_sides_copy(stream, rec, sides);
  // A raster is the row's by its id: the closed versions take copies of
  // theirs, and the current rows keep the rasters the update may rewrite.
  if (rc == SE_SUCCESS && (reg.object_flags & DB_REG_HAS_RASTER)) {
    rc = db_rastercolumn_copy_row_rasters(conn, &reg, rec->row_ids, rec->row_count);
    if (rc != SE_SUCCESS) db_copy_dberrno_to_stream(conn, stream);
  }
  if (rc != SE_SUCCESS) {
    S_undo(stream, rec, n);
    rec->row_count = 0;
  }
  return rc;
}

// Locks the current rows of the table that meet condition (all current
// rows for an empty one) and did not begin at the stream's moment, 100 at a
// time, into the record; bind binds the condition's own placeholders. The
// condition is one operand of an AND: a comparison, or text in
// parentheses. With which a slot of the record, the lock stays prepared
// there for the next call (kUncached: prepared for this call alone).
// 0 or -51.
int S_lock_rows(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec, const EditNames &n,
                const std::u16string &condition, int32_t nbinds,
                const std::function<int(DB_SDA_DEF *)> &bind, SyncStatement which = kUncached) {
  DB_ConnectionRecord *conn = stream->connection;
  std::u16string sql =
      db_wformat("select roz_archive_oid,%U FROM %U WHERE ", n.rowid, n.table.c_str());
  if (!condition.empty()) sql += condition + u" AND ";
  sql += u"roz_from_date != :roz1 and roz_to_date = :max_date for update of roz_archive_oid";
  DB_ConnectionCursor own{};
  DB_ConnectionCursor *slot = which == kUncached ? &own : &rec->statements[which];
  int rc = S_prepare_slot(conn, slot, sql, 2, 2 + nbinds);
  if (rc != SE_SUCCESS) {
    if (slot == &own) free(own.bind_buffer);
    return rc;
  }
  DB_SDA_DEF &sda = slot->sda;
  int32_t sync[kLockBatch], ids[kLockBatch];
  int orc = db_sda_define_array_by_pos(&sda, 1, sync, 4, SQLT_INT, nullptr, nullptr, 4, nullptr);
  if (orc == 0)
    orc = db_sda_define_array_by_pos(&sda, 2, ids, 4, SQLT_INT, nullptr, nullptr, 4, nullptr);
  if (orc == 0) orc = db_archive_update_row_set_bind(stream, &sda) == SE_SUCCESS ? 0 : -1;
  if (orc == 0 && bind) orc = bind(&sda);
  if (orc != 0) {
    SES_print_qelerr(db_conn_log(nullptr), 1, "db_archive_update_batch OCI Bind Error (%d).\n",
                     orc);
    S_release(conn, slot, &own);
    return SE_DB_IO_ERROR;
  }
  rc = db_archive_fetch_batches(stream, &sda, kLockBatch, [&](int32_t got) {
    if (rec->capacity < rec->row_count + got) {
      int grown = db_cache_archive_edit_realloc(rec, rec->row_count + got);
      if (grown != SE_SUCCESS) return grown;
    }
    memcpy(rec->row_ids + rec->row_count, sync, sizeof(int32_t) * got);
    memcpy(rec->object_ids + rec->row_count, ids, sizeof(int32_t) * got);
    rec->row_count += got;
    return static_cast<int>(SE_SUCCESS);
  });
  S_release(conn, slot, &own);
  return rc;
}

// Whether a version number stands twice among the first n.
bool S_has_repeats(const int32_t *values, int32_t n) {
  std::vector<int32_t> sorted(values, values + n);
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// The edit record of the registration with its batch emptied, and the
// names of its table.
int S_start_edit(DB_StreamRecord *stream, int32_t registration_id, DB_ArchiveEditRecord **rec,
                 EditNames *n) {
  int rc = db_cache_archive_edit_get_by_id(stream->connection, registration_id, rec);
  if (rc != SE_SUCCESS) return rc;
  (*rec)->row_count = 0;
  return S_edit_names(stream->connection, registration_id, n);
}

// The where clause an update stream works on: the update's own, else the
// query's.
const SE_WCHAR *S_stream_where(const DB_StreamRecord *stream) {
  const SE_WCHAR *w = stream->where_clause ? stream->where_clause : stream->query.where;
  return w && w[0] ? w : nullptr;
}

}  // namespace

extern "C" {

int db_archive_update_batch(DB_StreamRecord *stream, int32_t registration_id) try {
  if (!stream || !stream->connection) return SE_INVALID_POINTER;
  DB_ArchiveEditRecord *rec = nullptr;
  EditNames n;
  int rc = S_start_edit(stream, registration_id, &rec, &n);
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *where = S_stream_where(stream);
  // The host's text, checked as one condition and in parentheses.
  std::u16string condition;
  if (int rc = where ? db_condition_sql(where, &condition) : SE_SUCCESS; rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_SQL);
  // The where clause's " ?" parameters are bound as the user's update
  // binds them.
  bool params = where && stream->query.marker_count > 0 && db_sql_names_bind(condition, ":i1");
  rc = S_lock_rows(stream, rec, n, condition, params ? stream->query.marker_count : 0,
                   [&](DB_SDA_DEF *sda) {
                     return params && db_stream_set_parameter_values(stream, sda) != 0 ? -1 : 0;
                   });
  if (rc != SE_SUCCESS || rec->row_count == 0) return rc;
  return S_close_and_copy(stream, stream->connection, rec, n);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_update_by_oid(DB_StreamRecord *stream, int32_t registration_id,
                             const SE_WCHAR *rowid_column) try {
  if (!stream || !stream->connection) return SE_INVALID_POINTER;
  DB_ArchiveEditRecord *rec = nullptr;
  EditNames n;
  int rc = S_start_edit(stream, registration_id, &rec, &n);
  if (rc != SE_SUCCESS) return rc;
  if (rowid_column && rowid_column[0] && SES_wstrcasecmp(rowid_column, n.reg.rowid_column) != 0) {
    if ((rc = db_quote_identifier(rowid_column, n.rowid, DB_COLUMN_NAME_UNITS + 2)) != SE_SUCCESS)
      return rc;
    n.own_rowid = true;
  }
  int32_t object_id = stream->insert.archive_object_id;
  // The lock stays prepared for the registration's next row update; a
  // caller's own row-id column makes another text, prepared for this call.
  rc = S_lock_rows(
      stream, rec, n, std::u16string(n.rowid) + u" = :id", 1,
      [&](DB_SDA_DEF *sda) {
        return db_sda_bind_by_name(sda, ":id", &object_id, 4, SQLT_INT, nullptr, nullptr);
      },
      n.own_rowid ? kUncached : kLockObject);
  if (rc != SE_SUCCESS || rec->row_count == 0) return rc;
  return S_close_and_copy(stream, stream->connection, rec, n);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_update_by_rowid(DB_StreamRecord *stream, int32_t registration_id, int32_t count,
                               const SE_WCHAR *rowids) try {
  if (!stream || !stream->connection || count < 1 || !rowids) return SE_INVALID_POINTER;
  DB_ArchiveEditRecord *rec = nullptr;
  EditNames n;
  int rc = S_start_edit(stream, registration_id, &rec, &n);
  if (rc != SE_SUCCESS) return rc;
  if (rec->capacity < count && (rc = db_cache_archive_edit_realloc(rec, count)) != SE_SUCCESS)
    return rc;
  // One lock, kept prepared, run for each row id in turn: a query takes
  // the first value of an array bound to it, not one row per value.
  for (int32_t i = 0; rc == SE_SUCCESS && i < count; i++) {
    SE_WCHAR *at = const_cast<SE_WCHAR *>(rowids) + size_t(i) * kRowIdUnits;
    // The row id's own characters: a slot may end in terminators.
    sb4 units = 0;
    while (units < kRowIdUnits && at[units]) units++;
    rc = S_lock_rows(
        stream, rec, n, u"rowid = :rid", 1,
        [&](DB_SDA_DEF *sda) {
          return db_sda_bind_by_name(sda, ":rid", at, units * 2, SQLT_CHR, nullptr, nullptr);
        },
        kLockRowId);
  }
  if (rc != SE_SUCCESS || rec->row_count == 0) return rc;
  // A row id given twice names one row: fewer rows than row ids.
  if (rec->row_count != count || S_has_repeats(rec->row_ids, rec->row_count)) {
    ErrorVector e{};
    db_wcopy(e.message, DB_ERROR_MESSAGE_UNITS,
             u"The input ROWID's selected for update do not match the actual number of rows "
             u"returned.");
    db_stream_err(stream, e);
    rec->row_count = 0;
    return SE_DB_IO_ERROR;
  }
  return S_close_and_copy(stream, stream->connection, rec, n);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_restore_update(DB_StreamRecord *stream, int32_t registration_id) try {
  if (!stream || !stream->connection) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  DB_ArchiveEditRecord *rec = nullptr;
  int rc = db_cache_archive_edit_get_by_id(conn, registration_id, &rec);
  if (rc != SE_SUCCESS) return rc;
  EditNames n;
  // Without the table nothing can be undone: that is the caller's failure,
  // and the closed rows stay recorded for a later undo.
  if ((rc = S_edit_names(conn, registration_id, &n)) != SE_SUCCESS) {
    db_copy_dberrno_to_stream(conn, stream);
    stream->extended_error.status = rc;
    return rc;
  }
  S_undo(stream, rec, n);
  rec->row_count = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

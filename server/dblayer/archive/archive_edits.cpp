/* archive_edits.cpp -- the steps of archive-aware edits that the stream
 * writes call around their own statements on a non-versioned archiving
 * table: binding the stream's moment and the open-ended date into an
 * update of the current row or into the close of a deleted row, and
 * removing a current row outright when closing it would collide with a
 * version closed at the same moment. The binds of array executions (array
 * inserts, the update by row ids) point into the registration's edit
 * record, which lives as long as the connection.
 *
 * The statements themselves are the stream writes'; nothing here commits.
 */
#include <string.h>

#include "archive_internal.h"
#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

// Fills rows moments of the record for an array execution: the array
// slots when the rows fit them, else the record's 1000-row area (stream
// arrays hold at most 250 rows). The first moment's address, or null.
unsigned char *S_moments(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec, int32_t rows) {
  int32_t array_rows = db_conn_get_max_arr_size(stream->connection);
  bool in_array = rows <= array_rows;
  if (!in_array && rows > DB_ARCHIVE_EDIT_ROWS) return nullptr;
  unsigned char *area = in_array ? rec->array_timestamps : rec->timestamps;
  for (int32_t i = 0; i < rows; i++) {
    memcpy(area + size_t(i) * DB_TIMESTAMP_BYTES, stream->archive.moment, DB_TIMESTAMP_BYTES);
    if (in_array) {
      rec->array_lengths[i] = DB_TIMESTAMP_BYTES;
      rec->array_indicators[i] = 0;
    }
  }
  return area;
}

// A bind failure of the edit binds: logged at trace level, recorded on the
// stream; -51.
int S_bind_failed(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *message) {
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(nullptr), 1, message, e.code);
  db_stream_err(stream, e);
  return SE_DB_IO_ERROR;
}

// Binds the stream's moment as moment_name and the open-ended date as
// ":max_date"; 0 or -51 (logged at trace level, recorded on the stream).
int S_bind_moment_and_max(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *moment_name,
                          const char *message) {
  DB_StreamArchiveMoments &a = stream->archive;
  int rc = db_sda_bind_by_name(sda, moment_name, a.moment, DB_TIMESTAMP_BYTES, kTimestampType,
                               nullptr, nullptr);
  if (rc == 0) rc = db_archive_set_max_date(stream, sda) == SE_SUCCESS ? 0 : -1;
  return rc == 0 ? SE_SUCCESS : S_bind_failed(stream, sda, message);
}

// Runs a prepared removal of current rows once (bind_status: the binds'
// outcome) and frees it: 0 when a row went, -1 when none did, -51 logged
// and recorded on the connection.
int S_run_delete(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int bind_status) {
  int rc = bind_status == 0 ? db_sda_execute_stmt(sda, 1, DB_EXEC_PLAIN) : SE_DB_IO_ERROR;
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    ErrorVector e = db_sda_oci_error(sda);
    SES_print_qelerr(db_conn_log(conn), 0, "db_archive_delete_by_id OCI Bind/Execute Error (%d).\n",
                     e.code);
    if (e.code) dberr(conn, e);
    db_sda_free(sda);
    return SE_DB_IO_ERROR;
  }
  int deleted = db_sda_get_rpc(sda);
  db_sda_free(sda);
  return deleted > 0 ? SE_SUCCESS : -1;
}

}  // namespace

extern "C" {

int db_archive_update_row_set_bind(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  if (!stream || !sda) return SE_INVALID_POINTER;
  return S_bind_moment_and_max(stream, sda, ":roz1",
                               "db_archive_update_row_set_bind OCI Bind Error (%d).\n");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_delete_set_date_bind(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  if (!stream || !sda) return SE_INVALID_POINTER;
  return S_bind_moment_and_max(stream, sda, ":roz2",
                               "db_archive_delete_set_date_bind OCI Bind Error (%d).\n");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_delete_by_id(DB_StreamRecord *stream, const SE_Registration *reg,
                            int32_t object_id) try {
  if (!stream || !stream->connection || !reg) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  std::u16string table;
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2];
  int rc = db_quote_table_name(reg->owner, reg->table_name, &table);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(reg->rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  unsigned char max_date[DB_DATE_BYTES];
  db_archive_max_dbms_date(max_date);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  rc = db_sda_prepare_stmt(
      &sda,
      db_wformat("DELETE FROM %U WHERE %U = :id AND roz_to_date = :max_date ", table.c_str(), rowid)
          .c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  int orc = db_sda_bind_by_name(&sda, ":id", &object_id, 4, SQLT_INT, nullptr, nullptr);
  if (orc == 0)
    orc =
        db_sda_bind_by_name(&sda, ":max_date", max_date, DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr);
  return S_run_delete(conn, &sda, orc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_insert_set_date_bind(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec,
                                    DB_SDA_DEF *sda) try {
  if (!stream || !stream->connection || !rec || !sda) return SE_INVALID_POINTER;
  int32_t rows = stream->stream_settings.array_size > 0 ? stream->stream_settings.array_size : 1;
  unsigned char *moments = S_moments(stream, rec, rows);
  if (!moments) return SE_INVALID_PARAM_VALUE;
  bool in_array = moments == rec->array_timestamps;
  if (db_sda_bind_by_name(sda, ":roz1", moments, DB_TIMESTAMP_BYTES, kTimestampType,
                          in_array ? rec->array_indicators : nullptr,
                          in_array ? reinterpret_cast<ub2 *>(rec->array_lengths) : nullptr) == 0)
    return SE_SUCCESS;
  return S_bind_failed(stream, sda, "db_archive_insert_set_date_bind OCI Bind Error (%d).\n");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_update_by_id_set_bind(DB_StreamRecord *stream, int32_t registration_id,
                                     DB_SDA_DEF *sda) try {
  if (!stream || !stream->connection || !sda) return SE_INVALID_POINTER;
  DB_ArchiveEditRecord *rec = nullptr;
  int rc = db_cache_archive_edit_get_by_id(stream->connection, registration_id, &rec);
  if (rc != SE_SUCCESS) return rc;
  // One moment per closed row: the statement runs once for every row.
  int32_t rows = rec->row_count > 0 ? rec->row_count : 1;
  unsigned char *moments = S_moments(stream, rec, rows);
  if (!moments) return SE_INVALID_PARAM_VALUE;
  stream->insert.archive_rows = rec->row_count;
  int orc = db_sda_bind_by_name(sda, ":roz1", moments, DB_TIMESTAMP_BYTES, kTimestampType, nullptr,
                                nullptr);
  if (orc == 0)
    orc = db_sda_bind_by_name(sda, ":id", rec->object_ids, 4, SQLT_INT, nullptr,
                              reinterpret_cast<ub2 *>(rec->id_lengths));
  if (orc == 0)
    orc = db_sda_bind_by_name(sda, ":max_date", rec->max_dates, DB_DATE_BYTES, SQLT_DAT, nullptr,
                              reinterpret_cast<ub2 *>(rec->date_lengths));
  if (orc == 0) return SE_SUCCESS;
  return S_bind_failed(stream, sda, "db_archive_update_set_date_bind OCI Bind Error (%d).\n");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_delete_by_where(DB_StreamRecord *stream, const SE_Registration *reg,
                               void **collection, const SE_WCHAR *where) try {
  if (!stream || !stream->connection || !reg || !where) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  // A host's condition must be one, and stays one operand in parentheses;
  // the id condition over the collection is the stream writes' own.
  if (int rc = collection ? SE_SUCCESS : db_check_condition(where); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_SQL);
  std::u16string table;
  int rc = db_quote_table_name(reg->owner, reg->table_name, &table);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  // Only the current rows that began at the stream's moment go: closing
  // them would collide with their versions closed at that moment, while
  // the other current rows of the condition keep their history.
  rc = db_sda_prepare_stmt(
      &sda, db_wformat("DELETE FROM %U WHERE (%U) AND roz_from_date = :roz2 AND roz_to_date = "
                       ":max_date",
                       table.c_str(), where)
                .c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  unsigned char max_date[DB_DATE_BYTES];
  db_archive_max_dbms_date(max_date);
  int orc = db_sda_bind_by_name(&sda, ":roz2", stream->archive.moment, DB_TIMESTAMP_BYTES,
                                kTimestampType, nullptr, nullptr);
  if (orc == 0)
    orc =
        db_sda_bind_by_name(&sda, ":max_date", max_date, DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr);
  if (orc == 0 && collection)
    orc = db_sda_bind_object_by_name(&sda, ":numtab", conn->numtab_tdo, collection, SQLT_NTY,
                                     nullptr);
  return S_run_delete(conn, &sda, orc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

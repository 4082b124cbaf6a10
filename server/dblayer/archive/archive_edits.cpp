/* archive_edits.cpp -- the steps of archive-aware edits that the stream
 * writes call around their own statements on a non-versioned archiving
 * table: binding the stream's moment and the open-ended date into an
 * update of the current row or into the close of a deleted row, and
 * removing a current row outright when closing it would collide with a
 * version closed at the same moment.
 *
 * The statements themselves are the stream writes'; nothing here commits.
 */
#include <string.h>

#include "archive_internal.h"
#include "db_archive.h"
#include "db_guard.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

// Binds the stream's moment as moment_name and the open-ended date as
// ":max_date"; 0 or -51 (logged at trace level, recorded on the stream).
int S_bind_moment_and_max(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *moment_name,
                          const char *message) {
  DB_StreamArchiveMoments &a = stream->archive;
  int rc = db_sda_bind_by_name(sda, moment_name, a.moment, DB_TIMESTAMP_BYTES, kTimestampType,
                               nullptr, nullptr);
  if (rc == 0) rc = db_archive_set_max_date(stream, sda) == SE_SUCCESS ? 0 : -1;
  if (rc == 0) return SE_SUCCESS;
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(nullptr), 1, message, e.code);
  db_stream_err(stream, e);
  return SE_DB_IO_ERROR;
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
  if (rc == SE_SUCCESS) rc = db_quote_identifier(reg->rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  unsigned char max_date[DB_DATE_BYTES];
  db_archive_max_dbms_date(max_date);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  rc = db_sda_prepare_stmt(
      &sda, db_wformat("DELETE FROM %U WHERE %U = :id AND roz_to_date = :max_date ", table.c_str(),
                       rowid)
                .c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  int orc = db_sda_bind_by_name(&sda, ":id", &object_id, 4, SQLT_INT, nullptr, nullptr);
  if (orc == 0)
    orc = db_sda_bind_by_name(&sda, ":max_date", max_date, DB_DATE_BYTES, SQLT_DAT, nullptr,
                              nullptr);
  rc = orc == 0 ? db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN) : SE_DB_IO_ERROR;
  if (rc != SE_SUCCESS && rc != 1403) {
    ErrorVector e = db_sda_oci_error(&sda);
    SES_print_qelerr(db_conn_log(conn), 0, "db_archive_delete_by_id OCI Bind/Execute Error (%d).\n",
                     e.code);
    if (e.code) dberr(conn, e);
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  int deleted = db_sda_get_rpc(&sda);
  db_sda_free(&sda);
  return deleted > 0 ? SE_SUCCESS : -1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

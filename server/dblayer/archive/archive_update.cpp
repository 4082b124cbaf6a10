/* archive_update.cpp -- closing the current rows an update of a
 * non-versioned archiving table is about to change: the rows are locked,
 * closed at the stream's moment and copied as the new current rows, which
 * the user's update then changes; when that update fails the copies go and
 * the closed rows are current again.
 *
 * The edit record of the registration (the connection's) carries the
 * version numbers (row_ids) and object ids (object_ids) of the closed rows
 * and their count (row_count) from the close to the undo. The user's own
 * statement is the stream writes'.
 */
#include <string.h>

#include <string>

#include "archive_internal.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr int kLockBatch = 100;

struct EditNames {
  std::u16string table; /* owner.table of the registration */
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2] = {};
};

int S_edit_names(DB_ConnectionRecord *conn, int32_t registration_id, EditNames *n) {
  SE_Registration reg{};
  int rc = DBS_registration_get_by_id(conn, registration_id, &reg);
  if (rc == SE_SUCCESS) rc = db_quote_table_name(reg.owner, reg.table_name, &n->table);
  if (rc == SE_SUCCESS) rc = db_quote_identifier(reg.rowid_column, n->rowid, DB_COLUMN_NAME_UNITS + 2);
  return rc;
}

// Runs sql once per closed row with ":sync_id" (or ":oid") bound to that
// row's number and, where the text has them, ":roz2" to the moment and
// ":max_date" to the open-ended date; 0 or -51 logged with message.
int S_per_row(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec, const std::u16string &sql,
              bool by_object, const char *message) {
  DB_ConnectionRecord *conn = stream->connection;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  int32_t value = 0;
  unsigned char max_date[DB_DATE_BYTES];
  db_archive_max_dbms_date(max_date);
  int orc = db_sda_bind_by_name(&sda, by_object ? ":oid" : ":sync_id", &value, 4, SQLT_INT,
                                nullptr, nullptr);
  if (orc == 0 && sql.find(u":roz2") != std::u16string::npos)
    orc = db_sda_bind_by_name(&sda, ":roz2", stream->archive.moment, DB_TIMESTAMP_BYTES,
                              kTimestampType, nullptr, nullptr);
  if (orc == 0 && sql.find(u":max_date") != std::u16string::npos)
    orc = db_sda_bind_by_name(&sda, ":max_date", max_date, DB_DATE_BYTES, SQLT_DAT, nullptr,
                              nullptr);
  for (int32_t i = 0; orc == 0 && i < rec->row_count; i++) {
    value = by_object ? rec->object_ids[i] : rec->row_ids[i];
    int erc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
    if (erc != SE_SUCCESS && erc != 1403) orc = erc;
  }
  if (orc != 0) {
    ErrorVector e = db_sda_oci_error(&sda);
    SES_print_qelerr(db_conn_log(nullptr), 1, message, e.code);
    db_stream_err(stream, e);
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return rc;
}

// Closes, then copies; a failed copy reopens the closed rows.
int S_close_and_copy(DB_StreamRecord *stream, DB_ConnectionRecord *conn, int32_t registration_id,
                     DB_ArchiveEditRecord *rec, const EditNames &n) {
  int rc = S_per_row(stream, rec,
                     db_wformat("update %U set roz_to_date = :roz2 where roz_archive_oid = :sync_id",
                                n.table.c_str()),
                     false, "S_update_rows_by_sync_id OCI Bind Error (%d).\n");
  if (rc != SE_SUCCESS) return rc;
  SE_Registration reg{};
  std::u16string columns;
  rc = DBS_registration_get_by_id(conn, registration_id, &reg);
  if (rc == SE_SUCCESS) rc = db_archive_user_columns(conn, &reg, &columns);
  if (rc == SE_SUCCESS)
    rc = S_per_row(stream, rec,
                   db_wformat("INSERT INTO %U (%U) SELECT %U FROM %U WHERE ROZ_ARCHIVE_OID = "
                              ":sync_id",
                              n.table.c_str(), columns.c_str(), columns.c_str(), n.table.c_str()),
                   false, "S_insert_rows_by_sync_id OCI Bind Error (%d).\n");
  if (rc != SE_SUCCESS)
    S_per_row(stream, rec,
              db_wformat("update %U set roz_to_date = :max_date where roz_archive_oid = :sync_id",
                         n.table.c_str()),
              false, "S_restore_roz_to_date_update OCI Bind Error (%d).\n");
  return rc;
}

// Locks the current rows the where clause reaches that did not begin at
// the stream's moment, 100 at a time, into the record. 0 or -51.
int S_lock_rows(DB_StreamRecord *stream, DB_ArchiveEditRecord *rec, const EditNames &n) {
  DB_ConnectionRecord *conn = stream->connection;
  const SE_WCHAR *where = stream->query.where;
  std::u16string sql = db_wformat("select roz_archive_oid,%U FROM %U WHERE ", n.rowid,
                                  n.table.c_str());
  if (where && where[0]) sql += u"(" + std::u16string(where) + u") AND ";
  sql += u"roz_from_date != :roz1 and roz_to_date = :max_date for update of roz_archive_oid";
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 2;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  int32_t sync[kLockBatch], ids[kLockBatch];
  int orc = db_sda_define_array_by_pos(&sda, 1, sync, 4, SQLT_INT, nullptr, nullptr, 4, nullptr);
  if (orc == 0)
    orc = db_sda_define_array_by_pos(&sda, 2, ids, 4, SQLT_INT, nullptr, nullptr, 4, nullptr);
  if (orc == 0) orc = db_archive_update_row_set_bind(stream, &sda) == SE_SUCCESS ? 0 : -1;
  if (orc != 0) {
    SES_print_qelerr(db_conn_log(nullptr), 1, "db_archive_update_batch OCI Bind Error (%d).\n", orc);
    db_sda_free(&sda);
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
  db_sda_free(&sda);
  return rc;
}

}  // namespace

extern "C" {

int db_archive_update_batch(DB_StreamRecord *stream, int32_t registration_id) try {
  if (!stream || !stream->connection) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  DB_ArchiveEditRecord *rec = nullptr;
  int rc = db_cache_archive_edit_get_by_id(conn, registration_id, &rec);
  if (rc != SE_SUCCESS) return rc;
  rec->row_count = 0;
  EditNames n;
  if ((rc = S_edit_names(conn, registration_id, &n)) != SE_SUCCESS) return rc;
  if ((rc = S_lock_rows(stream, rec, n)) != SE_SUCCESS) return rc;
  if (rec->row_count == 0) return SE_SUCCESS;
  return S_close_and_copy(stream, conn, registration_id, rec, n);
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
  if (S_edit_names(conn, registration_id, &n) != SE_SUCCESS) return SE_SUCCESS;
  S_per_row(stream, rec,
            db_wformat("delete from %U where %U = :oid and roz_to_date = :max_date",
                       n.table.c_str(), n.rowid),
            true, "S_delete_archive_insert_rows OCI Bind Error (%d).\n");
  S_per_row(stream, rec,
            db_wformat("update %U set roz_to_date = :max_date where roz_archive_oid = :sync_id",
                       n.table.c_str()),
            false, "S_restore_roz_to_date_update OCI Bind Error (%d).\n");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

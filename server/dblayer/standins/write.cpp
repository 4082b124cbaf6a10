// Stand-ins for the stream-write operations (write/db_write.h) until
// write/ is built: no row locks are written, the pending ones are dropped;
// the attribute rows of an insert are the ST_GEOMETRY values the stream
// staged, executed on its main statement (the caller prepared the INSERT
// and bound its other columns); no attribute row of its own is kept.
// The build drops this file as soon as write/ has its own CMakeLists.txt.
#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_write.h"
#include "qel_status.h"

extern "C" int DB_row_lock_flush(DB_StreamRecord *stream) try {
  if (stream) stream->row_lock.pending_row_lock_count = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_execute_attributes(DB_StreamRecord *s) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  int32_t rows = db_stgeom_get_rows_buffered(s);
  if (rows <= 0) return SE_SUCCESS;
  int rc = s->noreg_insert_mode ? SE_SUCCESS : db_stgeom_bind_attributes(s);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&s->main_sda, ub4(rows), DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) {
    DB_trans_user_rollback(s->connection);
    db_copy_dberrno_to_stream(s->connection, s);
    return SE_DB_IO_ERROR;
  }
  rc = s->noreg_insert_mode ? db_stgeom_execute_feature(s) : db_stgeom_execute_insert_update(s);
  db_stgeom_reset_points(s);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_buffer_attributes(DB_StreamRecord *, void *, void *, int32_t *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_commit_insert_array(DB_StreamRecord *s) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  return db_transaction_commit(s->connection) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_execute_all_buffers(DB_StreamRecord *s) try {
  int rc = db_execute_features(s);
  if (rc == SE_SUCCESS) rc = db_feature_attributes_written(s);
  if (rc == SE_SUCCESS) rc = DB_row_lock_flush(s);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Extended error records: recording an ErrorVector in a connection (`dberr`)
// or a stream (`db_stream_err`), clearing, reading, and copying records
// between a connection and its streams. Reading OCI errors is
// error_capture.cpp; the mapping to host statuses is error_map.cpp.
#include <cstring>

#include "access_internal.h"
#include "qel_printf.h"

namespace {

// Keeps the last Oracle error of a connection and of each stream in separate records of the same
// type. A vector is terminated, logged through the connection's log and then stored; a stream's
// error reaches its connection only when it is copied there. Each store or copy replaces the
// previous error, while dberr_append_msg extends the message already present.
void S_clear(DB_ExtendedErrorRecord *rec) {
  rec->status = 0;
  rec->dbms_error = 0;
  rec->message[0] = 0;
  rec->detail[0] = 0;
}

// Marks the record as -51 whatever the Oracle number, and drops any detail left by an earlier
// error.
void S_record(DB_ExtendedErrorRecord *rec, const ErrorVector &v) {
  rec->status = SE_DB_IO_ERROR;
  rec->dbms_error = v.code;
  db_wcopy(rec->message, DB_ERROR_MESSAGE_UNITS, v.message);
  rec->detail[0] = 0;
}

void S_log_vector(SE_ERRLOG log, const ErrorVector &v) {
  SES_print_qelerr(log, 1, "QEL_Oracle Error: %d  %U\n", v.code, v.message);
}

}  // namespace

extern "C" void dberr(DB_ConnectionRecord *conn, ErrorVector vector) {
  vector.message[DB_ERROR_MESSAGE_UNITS - 1] = 0;
  S_log_vector(db_conn_log(conn), vector);
  if (conn) S_record(&conn->xerr, vector);
}

extern "C" void db_stream_err(DB_StreamRecord *stream, ErrorVector vector) {
  vector.message[DB_ERROR_MESSAGE_UNITS - 1] = 0;
  S_log_vector(db_conn_log(stream ? stream->connection : nullptr), vector);
  if (stream) S_record(&stream->extended_error, vector);
}

extern "C" int dberr_append_msg(DB_ConnectionRecord *conn, const SE_WCHAR *text) {
  if (!conn || !text) return SE_INVALID_POINTER;
  size_t used = db_wlen(conn->xerr.message);
  // Needs room for at least one unit besides the terminator; a full message is left alone and
  // reported as success. Otherwise "abc" with text "T" becomes "abc(T)".
  if (used + 1 >= DB_ERROR_MESSAGE_UNITS) return SE_SUCCESS;
  SES_wsnprintf(conn->xerr.message + used, DB_ERROR_MESSAGE_UNITS - used, "(%U)", text);
  return SE_SUCCESS;
}

extern "C" void db_clear_qel_error(DB_ConnectionRecord *conn) {
  if (conn) S_clear(&conn->xerr);
}

extern "C" void DB_stream_clear_xerr(DB_StreamRecord *stream) {
  if (stream) S_clear(&stream->extended_error);
}

extern "C" DB_ExtendedErrorRecord *DB_stream_get_xerr(DB_StreamRecord *stream,
                                                      DB_ExtendedErrorRecord *out) {
  if (!stream) return nullptr;
  // `out` gets a snapshot; the pointer returned below stays tied to the stream and shows later
  // changes.
  if (out) *out = stream->extended_error;
  return &stream->extended_error;
}

extern "C" void DB_stream_set_xerr(DB_StreamRecord *stream, const DB_ExtendedErrorRecord *xerr) {
  if (stream && xerr) stream->extended_error = *xerr;
}

extern "C" void db_copy_dberrno_to_stream(DB_ConnectionRecord *conn, DB_StreamRecord *stream) {
  if (conn && stream) stream->extended_error = conn->xerr;
}

extern "C" void db_copy_dberrno_to_connection(DB_StreamRecord *stream, DB_ConnectionRecord *conn) {
  if (conn && stream) conn->xerr = stream->extended_error;
}

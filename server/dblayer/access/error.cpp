// Oracle errors in the statement layer, from capture to the host:
//   - capture: reading the error of an OCI error handle into an ErrorVector,
//     and the normalisation of OCI return codes every OCI caller shares;
//   - mapping: Oracle error numbers to host statuses, in the execution table
//     the statement layer applies to a failed execute and the general table
//     of callers that map their own results (the two differ on purpose:
//     ORA-942 is -37 at execution, -20 in general), and the informational
//     message a failure is formatted into for the host;
//   - extended error records: recording a vector in a connection (`dberr`)
//     or a stream (`db_stream_err`), clearing, reading and copying records
//     between a connection and its streams.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "access_internal.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "qel_printf.h"
#include "qel_status.h"

namespace {

// Carries an Oracle failure from the OCI handle to the host. A failed call is first normalised
// into the statement's `ora_status`; the vector readers then use that status to decide whether the
// handle needs reading at all. Recorded vectors live in the extended error record of a connection
// or stream, which the informational message later draws on, so recording has to come before
// formatting. Exceptions caught at the guarded entry points are turned into a status or vector by
// the functions at the end.
OCIError *S_session_errhp(const DB_SDA_DEF *sda) {
  return sda && sda->connection ? sda->connection->primary_session.errhp : nullptr;
}

ErrorVector S_empty_vector(int code) {
  ErrorVector v;
  v.code = code;
  v.message[0] = 0;
  return v;
}

// The common part of the two normalisers: `errhp` is where the call posted
// its error.
int S_normalise(DB_SDA_DEF *sda, sword oci_status, OCIError *errhp) {
  int code;
  switch (oci_status) {
    case OCI_NEED_DATA:
      code = OCI_NEED_DATA;
      break;
    case OCI_NO_DATA:
      code = DB_ORA_NO_DATA;
      break;
    case OCI_STILL_EXECUTING:
      // The one case where the two results differ: the statement keeps the Oracle number, while
      // the caller gets the OCI code back and can tell that the call is still pending.
      if (sda) sda->ora_status = DB_ORA_STILL_EXECUTING;
      return OCI_STILL_EXECUTING;
    case OCI_INVALID_HANDLE:
      code = OCI_INVALID_HANDLE;
      break;
    default:
      // OCI_SUCCESS has no case of its own, so it would land here too and yield whatever the
      // handle holds.
      code = db_read_oci_error(errhp).code;
      // Two truncation numbers are folded into one, so callers need to test for a single value.
      if (code == DB_ORA_TRUNCATED_OR_NULL) code = DB_ORA_TRUNCATED;
  }
  if (sda) sda->ora_status = code;
  return code;
}

// Chooses the vector from the status left by the normalisers. Zero and no-data are answered
// without touching the handle; anything else reads it again, so this must run before another call
// posts to the same handle. The code comes back as Oracle gave it, without the truncation folding
// of S_normalise.
ErrorVector S_vector_by_status(const DB_SDA_DEF *sda, OCIError *errhp) {
  if (!sda) return S_empty_vector(SE_DB_IO_ERROR);
  if (sda->ora_status == 0) return S_empty_vector(0);
  if (sda->ora_status == DB_ORA_NO_DATA || sda->ora_status == OCI_NO_DATA)
    return db_error_vector(DB_ORA_NO_DATA, "No Data Found");
  return db_read_oci_error(errhp);
}

}  // namespace

// Reads the first error record of the handle. SE_DB_IO_ERROR with an empty message means nothing
// could be read; being negative (-51), it cannot be mistaken for an Oracle number, and
// db_oci_get_trans_error relies on that.
ErrorVector db_read_oci_error(OCIError *errhp) {
  ErrorVector v = S_empty_vector(SE_DB_IO_ERROR);
  if (!errhp) return v;
  sb4 code = 0;
  memset(v.message, 0, sizeof(v.message));
  // The buffer size is passed in bytes, less one unit that is kept for the terminator.
  sword rc = OCIErrorGet(errhp, 1, nullptr, &code, reinterpret_cast<OraText *>(v.message),
                         (DB_ERROR_MESSAGE_UNITS - 1) * sizeof(SE_WCHAR), OCI_HTYPE_ERROR);
  v.message[DB_ERROR_MESSAGE_UNITS - 1] = 0;
  // Starts from a fresh vector, so no partial text goes out with the failure code.
  if (rc != OCI_SUCCESS) return S_empty_vector(SE_DB_IO_ERROR);
  v.code = code;
  return v;
}

ErrorVector db_error_vector(int code, const char *fmt, ...) {
  ErrorVector v;
  v.code = code;
  va_list ap;
  va_start(ap, fmt);
  // A formatting failure costs only the text; the code still reaches the caller.
  if (SES_vwsnprintf(v.message, DB_ERROR_MESSAGE_UNITS, fmt, ap) < 0) v.message[0] = 0;
  va_end(ap);
  return v;
}

// For calls that posted their error to the statement's own handle; S_get_session_error_code is for
// those that used the primary session's. Picking the wrong one reads an unrelated error. With a
// null statement the code is returned but stored nowhere.
int S_get_error_code(DB_SDA_DEF *sda, sword oci_status) {
  return S_normalise(sda, oci_status, sda ? sda->errhp : nullptr);
}

int S_get_session_error_code(DB_SDA_DEF *sda, sword oci_status) {
  return S_normalise(sda, oci_status, S_session_errhp(sda));
}

extern "C" ErrorVector db_sda_oci_error(DB_SDA_DEF *sda) try {
  return S_vector_by_status(sda, sda ? sda->errhp : nullptr);
} catch (...) {
  return db_entry_failed_vector(__func__);
}

extern "C" ErrorVector db_sda_oci_session_error(DB_SDA_DEF *sda) try {
  return S_vector_by_status(sda, S_session_errhp(sda));
} catch (...) {
  return db_entry_failed_vector(__func__);
}

extern "C" ErrorVector db_oci_get_trans_error(DB_ConnectionRecord *conn) try {
  OCIError *errhp = conn ? conn->primary_session.errhp : nullptr;
  ErrorVector v = db_read_oci_error(errhp);
  // Nothing readable counts as no error here, so a null connection or an empty handle gives code
  // 0.
  return v.code == SE_DB_IO_ERROR ? S_empty_vector(0) : v;
} catch (...) {
  return db_entry_failed_vector(__func__);
}

namespace {

// The informational message has its own out-of-memory status.
// The informational message's buffer when the caller gives none (1,024 bytes).
constexpr size_t kDefaultInfoUnits = 512;

// One row of a mapping table. A table ends at the row whose `ora` equals the sentinel given to
// S_lookup, and the status of that row is never returned.
struct OraMapping {
  int ora;
  int status;
};

// Statement execution; any other number is -51.
constexpr OraMapping kExecutionTable[] = {
    {DB_ORA_SESSION_KILLED, SE_CONNECTION_LOST},
    {DB_ORA_NOT_LOGGED_ON, SE_CONNECTION_LOST},
    {DB_ORA_SHUTDOWN_IN_PROGRESS, SE_CONNECTION_LOST},
    {DB_ORA_INSTANCE_TERMINATED, SE_CONNECTION_LOST},
    {DB_ORA_END_OF_CHANNEL, SE_CONNECTION_LOST},
    {DB_ORA_NOT_CONNECTED, SE_CONNECTION_LOST},
    {DB_ORA_NO_BREAK_SENT, SE_CONNECTION_LOST},
    {DB_ORA_UNKNOWN_SERVICE, SE_CONNECTION_LOST},
    {DB_ORA_INVALID_IDENTIFIER, SE_ATTR_NOEXIST},
    {DB_ORA_INVALID_RELATIONAL_OPERATOR, SE_INVALID_SQL},
    {DB_ORA_NO_TABLE, SE_TABLE_NOEXIST},
    {DB_ORA_NO_SEQUENCE, SE_TABLE_NOEXIST},
    {DB_ORA_NAME_IN_USE, SE_OBJECT_EXISTS},
    {DB_ORA_CURRVAL_UNDEFINED, SE_OBJECT_EXISTS},
    {DB_ORA_INSUFFICIENT_PRIVILEGES, SE_NO_PERMISSIONS},
    {DB_ORA_COLUMNS_INDEXED, SE_INDEX_EXISTS},
    {DB_ORA_NO_INDEX, SE_INDEX_NOEXIST},
    {DB_ORA_SET_TRANSACTION_NOT_FIRST, SE_SET_TRANSACTION_NOT_FIRST},
    {DB_ORA_NO_CONSTRAINT_TO_DISABLE, SE_CONSTRAINT_NOEXIST},
    {DB_ORA_STILL_EXECUTING, SE_OPERATION_CANCELLED},
    {0, 0}};

// General mapping of the absolute number; any other number is -51.
constexpr OraMapping kGeneralTable[] = {{0, SE_SUCCESS},
                                        {DB_ORA_NULL_FETCHED, SE_FINISHED},
                                        {DB_ORA_COLUMN_EXISTS, SE_FINISHED},
                                        {DB_ORA_INVALID_IDENTIFIER, SE_INVALID_SQL},
                                        {DB_ORA_INVALID_RELATIONAL_OPERATOR, SE_INVALID_SQL},
                                        {DB_ORA_NO_TABLE, SE_LAYER_NOEXIST},
                                        {DB_ORA_SESSION_KILLED, SE_CONNECTION_LOST},
                                        {DB_ORA_NOT_LOGGED_ON, SE_CONNECTION_LOST},
                                        {DB_ORA_SHUTDOWN_IN_PROGRESS, SE_CONNECTION_LOST},
                                        {DB_ORA_INSTANCE_TERMINATED, SE_CONNECTION_LOST},
                                        {DB_ORA_END_OF_CHANNEL, SE_CONNECTION_LOST},
                                        {DB_ORA_NOT_CONNECTED, SE_CONNECTION_LOST},
                                        {DB_ORA_UNKNOWN_SERVICE, SE_CONNECTION_LOST},
                                        {DB_ORA_NO_INDEX, SE_INDEX_NOEXIST},
                                        {-1, 0}};

// The sentinel is a parameter because 0 is a real key in the general table, which therefore ends
// at -1, while the execution table ends at 0.
int S_lookup(const OraMapping *table, int ora, int sentinel) {
  for (const OraMapping *m = table; m->ora != sentinel; m++) {
    if (m->ora == ora) return m->status;
  }
  return SE_DB_IO_ERROR;
}

std::u16string S_info_text(const DB_ConnectionRecord *conn, int status) {
  std::u16string info;
  // Only -51 gets a text, built from the connection's record. Number 942 with message "x" and no
  // detail gives "DBMS error code: 942", then " x", each on its own line.
  if (status != SE_DB_IO_ERROR || !conn) return info;
  info = db_wformat("DBMS error code: %d\n", conn->xerr.dbms_error);
  if (conn->xerr.message[0]) info += db_wformat(" %U\n", conn->xerr.message);
  if (conn->xerr.detail[0]) info += db_wformat(" %U\n", conn->xerr.detail);
  return info;
}

}  // namespace

extern "C" int db_oracle_to_exec_status(int ora) try {
  // The execution table never yields success: a zero number is still reported as -51.
  if (ora == 0) return SE_DB_IO_ERROR;
  return S_lookup(kExecutionTable, ora, 0);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_oracle_cursor_lost(int ora) {
  return ora == DB_ORA_PROTOCOL_FAILURE || ora == DB_ORA_CONVERSION_OVERFLOW ||
                 ora == DB_ORA_EXECUTION_PROTOCOL
             ? 1
             : 0;
}

extern "C" int db_oracle_to_qel_error(DB_ConnectionRecord *conn, int ora) try {
  // These two are compared with their sign and before the table, which has no row for them.
  // NAME_IN_USE also gets a different status here than at execution.
  if (ora == DB_ORA_NO_DATA || ora == DB_ORA_NAME_IN_USE) {
    if (conn) conn->xerr.dbms_error = ora;
    return ora == DB_ORA_NO_DATA ? SE_FINISHED : SE_NAME_IN_USE;
  }
  // PL/SQL's SQLCODE reports errors as negative numbers, so -942 and 942 map alike. Only
  // `dbms_error` is stored; the record's status and texts stay as they were.
  int number = std::abs(ora);
  if (conn) conn->xerr.dbms_error = number;
  return S_lookup(kGeneralTable, number, -1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_dberr_alloc_write_to_infoMsg(DB_ConnectionRecord *conn, int status,
                                               const SE_WCHAR *prefix, const SE_WCHAR *text,
                                               SE_WCHAR **info_out) try {
  // `*info_out` must be null or a buffer of at least 512 units. When it is null, the message is
  // allocated with calloc and belongs to the caller.
  if (!info_out || !text || !prefix) return SE_INVALID_POINTER;
  char description[SE_MAX_MESSAGE_LENGTH];
  SE_error_get_string(status, description);
  std::u16string line = db_wformat("Error: %s (%d).\n%U\n", description, status, text);
  // The finished line goes in as an argument, so a percent sign in the Oracle text is not taken
  // for a format.
  SES_print_qelerr(db_conn_log(conn), 0, "%U", line.c_str());

  std::u16string info = S_info_text(conn, status);
  // Room for prefix, blank, text, line break and terminator.
  size_t units = db_wlen(prefix) + info.size() + 3;
  // A prefix of 10 units and a text of 40 need 53 and get 512; 100 and 600 get 703.
  if (units < kDefaultInfoUnits) units = kDefaultInfoUnits;
  if (!*info_out) {
    *info_out = static_cast<SE_WCHAR *>(calloc(units, sizeof(SE_WCHAR)));
    if (!*info_out) return SE_TEXT_ALLOC_FAILED;
  } else {
    units = kDefaultInfoUnits;  // a caller's own buffer is taken to be of the default size
  }
  if (prefix[0])
    SES_wsnprintf(*info_out, units, "%U %U\n", prefix, info.c_str());
  else
    SES_wsnprintf(*info_out, units, "%U", info.c_str());
  if (!info.empty()) SES_print_qelerr(db_conn_log(conn), 0, "%U\n", info.c_str());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_plsql_call_status(DB_ConnectionRecord *conn, int sql_code,
                                    const SE_WCHAR *error_string, const SE_WCHAR *message) try {
  if (sql_code == 0) return SE_SUCCESS;
  // The user range maps onto small host statuses: -20037 becomes -37 and -20998 becomes -998. Both
  // -20000 and -20999 fall outside it and become -51.
  bool user_code = sql_code >= -20998 && sql_code <= -20001;
  int status = user_code ? sql_code + 20000 : SE_DB_IO_ERROR;
  if (!conn) return status;
  conn->xerr.status = status;
  // A user code already lives on in the status, so no Oracle number is stored for it.
  conn->xerr.dbms_error = user_code ? 0 : sql_code;
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, message);
  db_wcopy(conn->xerr.detail, DB_ERROR_DETAIL_UNITS, error_string);
  return status;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

void S_clear(DB_ExtendedErrorRecord *rec) {
  rec->status = 0;
  rec->dbms_error = 0;
  rec->message[0] = 0;
  rec->detail[0] = 0;
}

// The status is always -51, whatever the number; mapping it is left to the lookup functions.
// Detail is emptied so that text from an earlier PL/SQL failure does not appear under the new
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

// The vector arrives by value, so it can be terminated here without touching the caller's copy. It
// is logged even when there is no connection to record it in.
extern "C" void dberr(DB_ConnectionRecord *conn, ErrorVector vector) {
  vector.message[DB_ERROR_MESSAGE_UNITS - 1] = 0;
  S_log_vector(db_conn_log(conn), vector);
  if (conn) S_record(&conn->xerr, vector);
}

// Leaves the same record as dberr but writes nothing to the log.
void db_record_error_unlogged(DB_ConnectionRecord *conn, ErrorVector vector) {
  vector.message[DB_ERROR_MESSAGE_UNITS - 1] = 0;
  if (conn) S_record(&conn->xerr, vector);
}

// Logs through the stream's connection but records in the stream alone; the connection's record
// changes only through db_copy_dberrno_to_connection.
extern "C" void db_stream_err(DB_StreamRecord *stream, ErrorVector vector) try {
  vector.message[DB_ERROR_MESSAGE_UNITS - 1] = 0;
  S_log_vector(db_conn_log(stream ? stream->connection : nullptr), vector);
  if (stream) S_record(&stream->extended_error, vector);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int dberr_append_msg(DB_ConnectionRecord *conn, const SE_WCHAR *text) {
  if (!conn || !text) return SE_INVALID_POINTER;
  size_t used = db_wlen(conn->xerr.message);
  // No room for even one more unit: the message stays as it is, and that still counts as success.
  if (used + 1 >= DB_ERROR_MESSAGE_UNITS) return SE_SUCCESS;
  SES_wsnprintf(conn->xerr.message + used, DB_ERROR_MESSAGE_UNITS - used, "(%U)", text);
  return SE_SUCCESS;
}

extern "C" void db_clear_qel_error(DB_ConnectionRecord *conn) try {
  if (conn) S_clear(&conn->xerr);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void DB_stream_clear_xerr(DB_StreamRecord *stream) try {
  if (stream) S_clear(&stream->extended_error);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" DB_ExtendedErrorRecord *DB_stream_get_xerr(DB_StreamRecord *stream,
                                                      DB_ExtendedErrorRecord *out) try {
  if (!stream) return nullptr;
  // The copy in `out` is a snapshot, while the returned pointer leads to the live record, which
  // later errors on the stream overwrite.
  if (out) *out = stream->extended_error;
  return &stream->extended_error;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

extern "C" void DB_stream_set_xerr(DB_StreamRecord *stream,
                                   const DB_ExtendedErrorRecord *xerr) try {
  if (stream && xerr) stream->extended_error = *xerr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_copy_dberrno_to_stream(DB_ConnectionRecord *conn, DB_StreamRecord *stream) try {
  // The whole record is replaced, so copying a cleared one clears the target as well.
  if (conn && stream) stream->extended_error = conn->xerr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_copy_dberrno_to_connection(DB_StreamRecord *stream,
                                              DB_ConnectionRecord *conn) try {
  if (conn && stream) conn->xerr = stream->extended_error;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// ---- The entry guard (db_guard.h) ---------------------------------------

namespace {

// What the current exception is: its status and a short text.
int S_caught(int failure, const char **what) noexcept {
  try {
    // Rethrows the exception being handled, so this may only run inside a catch block; with none
    // active, `throw;` ends the process. The bad_alloc handler must stay ahead of its base class
    // std::exception.
    throw;
  } catch (const std::bad_alloc &) {
    *what = "out of memory";
    return SE_OUT_OF_MEMORY;
  } catch (const std::exception &e) {
    *what = e.what();
  } catch (...) {
    *what = "unknown exception";
  }
  return failure;
}

}  // namespace

int db_entry_failed(const char *function, int failure) noexcept {
  const char *what = "";
  // `what` may point into the exception object, which lives until the caller's catch block ends,
  // so it is used here and not kept.
  int status = S_caught(failure, &what);
  SES_print_qelerr(nullptr, 0, "%s: %s; returning %d", function ? function : "?", what, status);
  return status;
}

ErrorVector db_entry_failed_vector(const char *function) noexcept {
  const char *what = "";
  ErrorVector v;
  v.code = S_caught(SE_FAILURE, &what);
  SES_print_qelerr(nullptr, 0, "%s: %s; returning %d", function ? function : "?", what, v.code);
  v.message[0] = 0;
  for (int i = 0; what[i] && i < DB_ERROR_MESSAGE_UNITS - 1; i++) {
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    v.message[i] = static_cast<unsigned char>(what[i]);
    v.message[i + 1] = 0;
  }
  return v;
}

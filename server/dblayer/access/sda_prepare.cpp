// Preparing a statement descriptor: slots and handles as the counts ask, a
// copy of the UTF-16 text, OCIStmtPrepare, and the recording of a parse
// failure in the connection (db_sda_prepare_stmt) or in a stream
// (db_stream_prepare_stmt). Binding and executing are other modules.
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_internal.h"
#include "qel_convert.h"

namespace {

// The trace keeps the statement's first 4,000 bytes of UTF-8, cut between
// characters.
void S_trace_prepare(DB_SDA_DEF *sda, const SE_WCHAR *sql) {
  DB_SessionTrace *trace = sda->connection ? sda->connection->session_trace : nullptr;
  if (!trace || trace->level == 0) return;
  // Every traced parse is counted at any nonzero level, but the statement text is kept only at
  // level 2.
  trace->current.parse++;
  if (trace->level != 2) return;
  std::u16string text = db_sql_text_for_log(sql);
  // Three bytes per UTF-16 unit always suffice: a surrogate pair is two units but only four bytes
  // of UTF-8.
  std::string bytes(text.size() * 3 + 1, '\0');
  SES_awstrcpy(bytes.data(), text.c_str());
  size_t n = std::char_traits<char>::length(bytes.c_str());
  const size_t room = sizeof trace->sql_text - 1;
  if (n > room) {
    // bytes[n] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's lead byte: with room 4,000 and a three-byte character at 3,999, n ends at 3,999.
    n = room;
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) n--;
  }
  memcpy(trace->sql_text, bytes.data(), n);
  trace->sql_text[n] = '\0';
}

// The previous copy is freed first, so a failed allocation leaves sql_text null. units excludes
// the terminator, which the copy adds.
int S_copy_text(DB_SDA_DEF *sda, const SE_WCHAR *sql, size_t units) {
  free(sda->sql_text);
  sda->sql_text = static_cast<SE_WCHAR *>(malloc((units + 10) * sizeof(SE_WCHAR)));
  if (!sda->sql_text) return SE_OUT_OF_MEMORY;
  memcpy(sda->sql_text, sql, (units + 1) * sizeof(SE_WCHAR));
  return SE_SUCCESS;
}

// Logs the text, records the error in the connection through dberr and turns any OCI failure into
// SE_DB_IO_ERROR.
int S_prepare_failed(DB_SDA_DEF *sda, sword oci_rc) {
  std::u16string logged = db_sql_text_for_log(sda->sql_text);
  SES_print_qelerr(nullptr, 0, "db_sda_prepare_stmt: Error parsing SQL statement: %U.\n",
                   logged.c_str());
  S_get_error_code(sda, oci_rc);
  ErrorVector v = db_sda_oci_error(sda);
  // For an invalid handle the vector is built from the return code itself and replaces the one
  // read from the descriptor.
  if (oci_rc == OCI_INVALID_HANDLE)
    v = db_error_vector(OCI_INVALID_HANDLE, "db_sda_prepare_stmt::Invalid OCI handle (%d)\n",
                        OCI_INVALID_HANDLE);
  SES_print_qelerr(nullptr, 0,
                   "db_stream_prepare_stmt::db_sda_prepare_stmt: OCIStmtPrepare Error (%d).\n",
                   v.code);
  dberr(sda->connection, v);
  return SE_DB_IO_ERROR;
}

bool S_quiet_parse_error(int ora) {
  static constexpr int kQuiet[] = {904, 920, 942, 955, 1031, 1453};
  for (int q : kQuiet) {
    if (q == ora) return true;
  }
  return false;
}

}  // namespace

extern "C" int db_sda_prepare_stmt(DB_SDA_DEF *sda, const SE_WCHAR *sql) {
  if (!sda || !sql) return SE_INVALID_POINTER;
  if (!db_sda_is_initialised(sda)) return SE_INVALID_PARAM_VALUE;
  // Cleared before anything can fail, so a reused descriptor doesn't show the previous statement's
  // status or row count.
  sda->ora_status = 0;
  sda->rows_processed = 0;
  int rc = db_sda_allocate(sda);
  if (rc != SE_SUCCESS) return rc;
  size_t units = db_wlen(sql);
  if ((rc = S_copy_text(sda, sql, units)) != SE_SUCCESS) return rc;
  // OCI gets the descriptor's own copy because the text must stay in place after the prepare. The
  // length is in bytes without the terminator: 20 units give 40.
  sword oci_rc = OCIStmtPrepare(sda->stmthp, sda->errhp, reinterpret_cast<OraText *>(sda->sql_text),
                                static_cast<ub4>(units * sizeof(SE_WCHAR)), OCI_NTV_SYNTAX,
                                OCI_DEFAULT);
  rc = oci_rc == OCI_SUCCESS ? SE_SUCCESS : S_prepare_failed(sda, oci_rc);
  // Runs after failed parses too, so they are counted; the earlier returns are not.
  S_trace_prepare(sda, sql);
  return rc;
}

// A parse failure is already recorded in the connection by the inner call; this adds the stream's
// record and log lines.
extern "C" int db_stream_prepare_stmt(DB_StreamRecord *stream, DB_SDA_DEF *sda,
                                      const SE_WCHAR *sql) {
  int rc = db_sda_prepare_stmt(sda, sql);
  if (rc == SE_SUCCESS || rc == OCI_INVALID_HANDLE || !sda) return rc;
  std::u16string logged = db_sql_text_for_log(sql);
  if (stream)
    SES_print_qelerr(db_conn_log(stream->connection), 0,
                     "db_stream_prepare_stmt::db_sda_prepare_stmt: Error parsing SQL statement: %U.\n",
                     logged.c_str());
  else
    SES_print_qelerr(nullptr, 0,
                     "db_stream_prepare_stmt:: db_sda_prepare_stmt: Error parsing SQL statement: %U.\n",
                     logged.c_str());
  ErrorVector v = db_sda_oci_error(sda);
  db_stream_err(stream, v);
  // Listed codes skip only the last log line; the stream already holds the error and the caller
  // still gets a failure.
  if (S_quiet_parse_error(v.code)) return rc;
  SES_print_qelerr(db_conn_log(stream ? stream->connection : nullptr), 0,
                   "db_stream_prepare_stmt::db_sda_prepare_stmt: OCIStmtPrepare Error (%d).\n",
                   v.code);
  return SE_DB_IO_ERROR;
}

// Executing and fetching through a statement descriptor: the six execution
// modes, the execution table's mapping of a failed execute (recorded in the
// connection), array fetches with cumulative row counts, the session-trace
// counters of both, and the piecewise data calls made during an execute or
// fetch that asked for more data. Also one-shot statements: prepare,
// execute once and free a descriptor of their own (db_execute_ddlsql), for
// DDL and any statement without binds or defines, with the commit and
// rollback that go with them, and one-integer queries.
#include "access_internal.h"
#include "db_guard.h"
#include "db_ora_errors.h"

namespace {

// Stricter than the marker test alone: a descriptor that was initialised but not yet prepared, or
// was freed since, has no statement handle and is turned away.
bool S_usable(const DB_SDA_DEF *sda) { return db_sda_is_initialised(sda) && sda->stmthp; }

DB_SessionTrace *S_trace(const DB_SDA_DEF *sda) {
  return sda->connection ? sda->connection->session_trace : nullptr;
}

// Describe also sets the iteration count to 0. DB_EXEC_NROWS and DB_EXEC_RESET have no OCI flag of
// their own and run in the default mode; what sets the reset mode apart happens after the execute,
// in S_execute.
ub4 S_oci_mode(int mode, ub4 *iters) {
  switch (mode) {
    case DB_EXEC_COMMIT:
      return OCI_COMMIT_ON_SUCCESS;
    case DB_EXEC_DESCRIBE:
      *iters = 0;
      return OCI_DESCRIBE_ONLY;
    case DB_EXEC_EXACT_FETCH:
      return OCI_EXACT_FETCH;
    case DB_EXEC_BATCH_ERRORS:
      return OCI_BATCH_ERRORS;
    default:
      return OCI_DEFAULT;
  }
}

bool S_resets_transaction(int mode) { return mode == DB_EXEC_COMMIT || mode == DB_EXEC_RESET; }

bool S_counts_rows(ub2 type) {
  return type == OCI_STMT_SELECT || type == OCI_STMT_UPDATE || type == OCI_STMT_DELETE ||
         type == OCI_STMT_INSERT || type == OCI_STMT_BEGIN || type == OCI_STMT_DECLARE;
}

// rows_processed is cumulative for the statement, so just the growth since the last call is added.
// Totals of 100 and then 250 add 100 and then 150 to the trace. rows_traced holds the part already
// counted.
void S_trace_rows(DB_SessionTrace *trace, DB_SDA_DEF *sda) {
  if (sda->rows_processed == 0) return;
  trace->current.rows_fetched += sda->rows_processed - sda->rows_traced;
  sda->rows_traced = sda->rows_processed;
}

// Called for executions that got past the error checks. A select also counts as a fetch, since its
// execute can bring rows with it. Statement types without a case, such as DDL, raise the execute
// counter alone.
void S_trace_execute(DB_SDA_DEF *sda, ub2 type) {
  DB_SessionTrace *trace = S_trace(sda);
  if (!trace || trace->level == 0) return;
  switch (type) {
    case OCI_STMT_SELECT:
      trace->current.selects++;
      trace->current.fetch++;
      S_trace_rows(trace, sda);
      break;
    case OCI_STMT_UPDATE:
      trace->current.updates++;
      break;
    case OCI_STMT_INSERT:
      trace->current.inserts++;
      break;
    case OCI_STMT_DELETE:
      trace->current.deletes++;
      break;
    case OCI_STMT_BEGIN:
    case OCI_STMT_DECLARE:  // a PL/SQL block either way
      trace->current.commits++;
      break;
  }
  trace->current.execute++;
  trace->sql_type = type;
}

// How a failed execute is kept: recorded in the connection and logged,
// recorded without the log line when it is the Oracle error the caller
// expects, or left on the statement's error handle alone (quiet).
struct S_Recording {
  int expected_ora;
  bool quiet;
};

// A failed execute: read and map the error, record it as asked.
int S_execute_failed(DB_SDA_DEF *sda, sword oci_rc, S_Recording how) {
  // The error is read first, before S_oci_break_and_reset touches the connection. A
  // still-executing status on the descriptor takes precedence over the code read from the handle,
  // as the pending call has to be broken off before the connection is used for anything else.
  ErrorVector v = db_sda_oci_error(sda);
  int ora = sda->ora_status == DB_ORA_STILL_EXECUTING ? DB_ORA_STILL_EXECUTING : v.code;
  if (ora == DB_ORA_STILL_EXECUTING) S_oci_break_and_reset(sda->connection);
  int status = db_oracle_to_exec_status(ora);
  // An invalid handle cannot supply an error text of its own, so a vector naming the OCI status is
  // built in its place.
  if (status == SE_DB_IO_ERROR && oci_rc == OCI_INVALID_HANDLE)
    v = db_error_vector(OCI_INVALID_HANDLE, "db_sda_execute_stmt::Invalid OCI handle (%d)\n",
                        OCI_INVALID_HANDLE);
  // Quiet callers still get the mapped status, and a still-executing call has been broken off by
  // now. What they skip is the record in the connection and the log line.
  if (how.quiet) return status;
  if (how.expected_ora != 0 && v.code == how.expected_ora)
    db_record_error_unlogged(sda->connection, v);
  else
    dberr(sda->connection, v);
  return status;
}

// Outcomes that OCI reports as other than success although the statement did run: end of data, a
// truncated value, NULLs skipped by an aggregate, and a request for the next piece. S_execute
// carries on with its bookkeeping for these.
bool S_execution_done(int ora) {
  return ora == DB_ORA_NO_DATA || ora == DB_ORA_TRUNCATED || ora == DB_ORA_NULL_IN_AGGREGATE ||
         ora == OCI_NEED_DATA;
}

// A count the statement handle keeps (rows processed, refused
// iterations): 0 when the statement is unusable or the count unreadable.
int S_count_attribute(DB_SDA_DEF *sda, ub4 attribute) {
  if (!S_usable(sda)) return 0;
  ub4 n = 0;
  if (OCIAttrGet(sda->stmthp, OCI_HTYPE_STMT, &n, nullptr, attribute, sda->errhp) != OCI_SUCCESS)
    return 0;
  return static_cast<int>(n);
}

}  // namespace

extern "C" int db_sda_get_rpc(DB_SDA_DEF *sda) try {
  return S_count_attribute(sda, OCI_ATTR_ROW_COUNT);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The shared body of the execute entry points. It clears the old status, writes the trace row if
// asked, executes, sorts the outcome into failed or done, and then updates the row count, the
// trace and the flags. A failed execute returns before that last part, so executed and
// bind_names_used keep their former values.
int S_execute(DB_SDA_DEF *sda, ub4 iters, int mode, S_Recording how) {
  if (!sda) return SE_INVALID_POINTER;
  if (!S_usable(sda)) return SE_INVALID_PARAM_VALUE;
  sda->ora_status = 0;
  if (DB_SessionTrace *trace = S_trace(sda)) {
    // A new execution restarts the cumulative count, so the traced part restarts too. Without
    // this, the difference taken in S_trace_rows would be measured against the previous run.
    sda->rows_traced = 0;
    // At trace level 2 the row for the statement is written before the execute, and a failure to
    // write it stops the statement from running.
    if (trace->level == 2 && trace->write_sql_row) {
      int rc = trace->write_sql_row(sda->connection);
      if (rc != SE_SUCCESS) return rc;
    }
  }
  ub4 oci_mode = S_oci_mode(mode, &iters);
  sword oci_rc =
      OCIStmtExecute(sda->svchp, sda->stmthp, sda->errhp, iters, 0, nullptr, nullptr, oci_mode);
  int result = SE_SUCCESS;
  // Refused iterations of a batch-errors execute are the caller's to read.
  bool listed = mode == DB_EXEC_BATCH_ERRORS && oci_rc == OCI_SUCCESS_WITH_INFO;
  if (oci_rc != OCI_SUCCESS && !listed) {
    int code = S_get_error_code(sda, oci_rc);
    // The test uses ora_status, not the returned code, because the descriptor's status is what
    // S_execution_done is written for.
    if (!S_execution_done(sda->ora_status)) return S_execute_failed(sda, oci_rc, how);
    // Truncation and skipped NULLs become success. End of data and OCI_NEED_DATA are passed on,
    // since the caller has to act on them: asking for 10 rows when 4 exist gives the end-of-data
    // code with rows_processed at 4.
    result = (code == DB_ORA_TRUNCATED || code == DB_ORA_NULL_IN_AGGREGATE) ? SE_SUCCESS : code;
  }
  // Reached when the execute was not a failure, so a refused statement leaves the connection's
  // transaction state as it was.
  if (S_resets_transaction(mode)) db_transaction_reset(sda->connection);
  ub2 type = OCI_STMT_UNKNOWN;
  OCIAttrGet(sda->stmthp, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, sda->errhp);
  // For other statement types the count is not read, and rows_processed keeps its value, which is
  // 0 after a prepare.
  if (S_counts_rows(type)) sda->rows_processed = db_sda_get_rpc(sda);
  S_trace_execute(sda, type);
  // Just the counter goes back to 0. The name buffers and bind handles stay allocated, so the
  // statement can be bound and executed again without a new prepare.
  sda->bind_names_used = 0;
  // A describe does not run the statement, so it must not mark the descriptor as executed.
  if (mode != DB_EXEC_DESCRIBE) sda->executed = 1;
  return result;
}

}  // namespace

extern "C" int db_sda_execute_stmt(DB_SDA_DEF *sda, ub4 iters, int mode) try {
  return S_execute(sda, iters, mode, S_Recording{0, false});
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The expected error still comes back as a failure status and is still recorded in the connection;
// it merely causes no log line. An expected_ora of 0 would mean that no error is expected.
extern "C" int db_sda_execute_and_fetch_expecting(DB_SDA_DEF *sda, ub4 nrows,
                                                  int expected_ora) try {
  return S_execute(sda, nrows, DB_EXEC_NROWS, S_Recording{expected_ora, false});
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sda_execute_and_fetch_quiet(DB_SDA_DEF *sda, ub4 nrows) try {
  return S_execute(sda, nrows, DB_EXEC_NROWS, S_Recording{0, true});
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// An exception gives 0 here instead of a failure status, because the result is a count and a
// caller looping up to it then reads nothing.
extern "C" int db_sda_batch_error_count(DB_SDA_DEF *sda) try {
  return S_count_attribute(sda, OCI_ATTR_NUM_DML_ERRORS);
} catch (...) {
  return db_entry_failed(__func__, 0);
}

// k counts the refused iterations from 0, while *iteration is the zero-based row within the
// executed batch. If the third of five rows is refused, the count is 1 and k = 0 gives iteration
// 2. Both outputs are written together, after both reads have succeeded.
extern "C" int db_sda_batch_error(DB_SDA_DEF *sda, int k, int32_t *iteration, ErrorVector *e) try {
  if (!S_usable(sda) || !iteration || !e || k < 0) return SE_INVALID_POINTER;
  OCIError *row_err = nullptr;
  if (OCIHandleAlloc(sda->envhp, reinterpret_cast<void **>(&row_err), OCI_HTYPE_ERROR, 0,
                     nullptr) != OCI_SUCCESS)
    return SE_DB_IO_ERROR;
  ub4 offset = 0;
  int rc = SE_DB_IO_ERROR;
  if (OCIParamGet(sda->errhp, OCI_HTYPE_ERROR, sda->errhp, reinterpret_cast<void **>(&row_err),
                  ub4(k)) == OCI_SUCCESS &&
      OCIAttrGet(row_err, OCI_HTYPE_ERROR, &offset, nullptr, OCI_ATTR_DML_ROW_OFFSET, sda->errhp) ==
          OCI_SUCCESS) {
    *iteration = static_cast<int32_t>(offset);
    *e = db_read_oci_error(row_err);
    rc = SE_SUCCESS;
  }
  OCIHandleFree(row_err, OCI_HTYPE_ERROR);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sda_execute_nrows(DB_SDA_DEF *sda, ub4 iters) try {
  return db_sda_execute_stmt(sda, iters, DB_EXEC_NROWS);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sda_execute_and_fetch(DB_SDA_DEF *sda, ub4 nrows) try {
  return db_sda_execute_stmt(sda, nrows, DB_EXEC_NROWS);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Fetches the next nrows rows into the defined buffers. The row count is refreshed after end of
// data too, because the last array is usually partly filled: with arrays of 100 and 230 rows, the
// third call returns DB_ORA_NO_DATA with rows_processed at 230, so 30 rows are new.
extern "C" int db_sda_fetch(DB_SDA_DEF *sda, ub4 nrows) try {
  if (!sda) return SE_INVALID_POINTER;
  if (!S_usable(sda)) return SE_INVALID_PARAM_VALUE;
  sda->ora_status = 0;
  sword oci_rc = OCIStmtFetch(sda->stmthp, sda->errhp, nrows, OCI_FETCH_NEXT, OCI_DEFAULT);
  int result = SE_SUCCESS;
  // A request for a piece is not an error, so it skips the error mapping and goes back to the
  // caller, who supplies a buffer through the piecewise calls and fetches again.
  if (oci_rc == OCI_NEED_DATA) {
    result = OCI_NEED_DATA;
  } else if (oci_rc != OCI_SUCCESS) {
    int code = S_get_error_code(sda, oci_rc);
    // Other errors return before the row count and the trace are touched. Unlike a failed execute,
    // a failed fetch is not recorded in the connection here.
    if (code != DB_ORA_NO_DATA && code != DB_ORA_TRUNCATED) return code;
    result = code == DB_ORA_NO_DATA ? DB_ORA_NO_DATA : SE_SUCCESS;
  }
  sda->rows_processed = db_sda_get_rpc(sda);
  DB_SessionTrace *trace = S_trace(sda);
  if (trace && trace->level != 0) {
    trace->current.fetch++;
    S_trace_rows(trace, sda);
  }
  return result;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Answers OCI_NEED_DATA by asking which handle wants data and giving it buf for the piece OCI
// named. The result is a raw OCI status, not an SE_ one. buf and alenp must stay valid until the
// next execute or fetch, which is when OCI uses them.
extern "C" int db_sda_set_piecewise_info(DB_SDA_DEF *sda, void *buf, ub4 len, void *indp,
                                         ub4 *alenp, ub2 *rcodep) try {
  if (!S_usable(sda) || !alenp) return OCI_INVALID_HANDLE;
  ub4 type = 0, iter = 0, idx = 0;
  ub1 in_out = 0, piece = 0;
  sword rc = OCIStmtGetPieceInfo(sda->stmthp, sda->errhp, &sda->piece_handle, &type, &in_out, &iter,
                                 &idx, &piece);
  if (rc == OCI_SUCCESS) {
    *alenp = len;
    // The length goes in as the room in buf and is replaced by OCI with the length of the piece,
    // so *alenp has to be set again before each call.
    rc = OCIStmtSetPieceInfo(sda->piece_handle, type, sda->errhp, buf, alenp, piece, indp, rcodep);
  }
  if (rc != OCI_SUCCESS) S_get_error_code(sda, rc);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Tells the caller which select-list column is waiting, by looking the handle up among the
// descriptor's defines. The position stays 0 when a bind is waiting or the handle is not one of
// them; a match in slot 2 gives position 3.
extern "C" int db_sda_get_define_piece(DB_SDA_DEF *sda, int32_t *position, ub1 *piece) try {
  if (!S_usable(sda) || !position || !piece) return OCI_INVALID_HANDLE;
  *position = 0;
  void *handle = nullptr;
  ub4 type = 0, iter = 0, idx = 0;
  ub1 in_out = 0;
  sword rc =
      OCIStmtGetPieceInfo(sda->stmthp, sda->errhp, &handle, &type, &in_out, &iter, &idx, piece);
  if (rc != OCI_SUCCESS) {
    S_get_error_code(sda, rc);
    return rc;
  }
  for (int32_t i = 0; type == OCI_HTYPE_DEFINE && i < sda->define_slots; i++)
    if (sda->define_handles[i] == handle) *position = i + 1;
  return OCI_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sda_set_piecewise_last_segment(DB_SDA_DEF *sda, void *buf, ub4 len, void *indp,
                                                 ub4 *alenp, ub2 *rcodep) try {
  if (!S_usable(sda) || !alenp) return OCI_INVALID_HANDLE;
  void *handle = nullptr;
  ub4 type = 0, iter = 0, idx = 0;
  ub1 in_out = 0, piece = 0;
  sword rc =
      OCIStmtGetPieceInfo(sda->stmthp, sda->errhp, &handle, &type, &in_out, &iter, &idx, &piece);
  if (rc == OCI_SUCCESS) {
    *alenp = len;
    // OCI_LAST_PIECE overrides whatever piece OCI reported, which ends the value with this buffer.
    rc = OCIStmtSetPieceInfo(handle, type, sda->errhp, buf, alenp, OCI_LAST_PIECE, indp, rcodep);
  }
  if (rc != OCI_SUCCESS) S_get_error_code(sda, rc);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Here the caller names the bind by position, counted from 1, and chooses the piece, so OCI is not
// asked what it wants. *alenp is passed on untouched and must already hold the length of this
// piece.
extern "C" int db_sda_set_piecewise_info_for_insert(DB_SDA_DEF *sda, ub4 pos, void *buf, ub4 *alenp,
                                                    void *indp, ub2 *rcodep, ub1 piece) try {
  if (!S_usable(sda) || pos < 1 || pos > static_cast<ub4>(sda->bind_slots))
    return OCI_INVALID_HANDLE;
  sword rc = OCIStmtSetPieceInfo(sda->bind_handles[pos - 1], OCI_HTYPE_BIND, sda->errhp, buf, alenp,
                                 piece, indp, rcodep);
  if (rc != OCI_SUCCESS) S_get_error_code(sda, rc);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_execute_ddlsql(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int host_status,
                                 int mode) try {
  if (!conn || !sql) return SE_INVALID_POINTER;
  // Cleared before anything can fail, so an error does not leave the count of an earlier statement
  // in the connection.
  conn->ddl_rows_processed = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int result = db_sda_prepare_stmt(&sda, sql);
  if (result != SE_SUCCESS) {
    // A failed prepare is reported by its Oracle number when the error handle has one, whatever
    // host_status says. Otherwise the SE_ status stands, for instance after running out of memory.
    int ora = db_sda_oci_error(&sda).code;
    if (ora != 0) result = ora;
  } else {
    int rc = db_sda_execute_stmt(&sda, 1, mode);
    // Negative values are the failures. Anything else, such as OCI_NEED_DATA, goes through to the
    // end as the result, with the row count stored.
    if (rc < 0) {
      if (host_status) {
        // The statement with the server's answer: callers that go on past
        // a failure leave this line as its only trace. A statement whose
        // secrets were masked keeps only the number (the text may quote
        // them).
        std::u16string logged = db_sql_text_for_log(sql);
        bool masked = logged != std::u16string(sql);
        SES_print_qelerr(db_conn_log(conn), 0, "SQL Stmt: <%U> Error (%d): %U\n", logged.c_str(),
                         conn->xerr.dbms_error, masked ? u"" : conn->xerr.message);
      }
      // The execution recorded the Oracle number in the connection.
      result = host_status || conn->xerr.dbms_error == 0 ? rc : conn->xerr.dbms_error;
      // The descriptor's handles must be released on this early return too. The error details
      // survive, because they were recorded in the connection.
      db_sda_free(&sda);
      return result;
    }
    result = rc;
  }
  conn->ddl_rows_processed = sda.rows_processed;
  db_sda_free(&sda);
  return result;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The first column of the first row of a query as an integer of Out's
// width into *out (0 for no row or NULL); db_execute_select_int's
// statuses.
template <typename Out>
int S_select_integer(DB_ConnectionRecord *conn, const SE_WCHAR *sql, Out *out) {
  if (!conn || !sql || !out) return SE_INVALID_POINTER;
  *out = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // Declared before the prepare, because that is what allocates the define slots. With 0 columns
  // db_sda_define_by_pos would refuse position 1.
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql);
  sb2 null_ind = 0;
  if (rc == SE_SUCCESS) {
    // sizeof *out makes the same code define a 4-byte or an 8-byte integer, so the server's number
    // is converted straight to the caller's width.
    if (db_sda_define_by_pos(&sda, 1, out, sizeof *out, SQLT_INT, &null_ind, nullptr, nullptr) !=
        0) {
      // A failed define leaves its error on the statement's handle alone, so it is recorded here.
      // The execute below records its own.
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    } else {
      rc = db_sda_execute_and_fetch(&sda, 1);
      // No row is a valid answer: *out keeps the 0 it was given at the start.
      if (rc == DB_ORA_NO_DATA) rc = SE_SUCCESS;
      if (rc != SE_SUCCESS) rc = SE_DB_IO_ERROR;
      // An indicator of -1 means NULL, for which OCI leaves the buffer undefined. The value is
      // also cleared after a failure, so the caller does not see a half-filled number.
      if (null_ind == -1 || rc != SE_SUCCESS) *out = 0;
    }
  }
  db_sda_free(&sda);
  return rc;
}

}  // namespace

extern "C" int db_execute_select_int(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                                     int32_t *out) try {
  return S_select_integer(conn, sql, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_execute_select_int64(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                                       int64_t *out) try {
  return S_select_integer(conn, sql, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_commit_ddlsql(DB_ConnectionRecord *conn) try {
  return db_transaction_commit(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_rollback_ddlsql(DB_ConnectionRecord *conn) try {
  return db_rollback_and_notify(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

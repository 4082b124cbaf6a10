/* db_access.h -- operations of the database access foundation that the
 * other subsystems call: the statement descriptor, error capture and
 * records, log-on, disconnect and the transaction primitives.
 *
 * Status convention of the statement layer: 0 success; a positive value is
 * an Oracle error number (1403 no more rows, 99 more data wanted); a negative
 * value is a host status (qel_status.h). A recorded Oracle error always
 * carries host status -51 in the extended error record.
 */
#ifndef DB_ACCESS_H
#define DB_ACCESS_H

#include "db_connection.h"
#include "db_error.h"
#include "db_sda.h"
#include "db_stream.h"
#include "oci.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Execution modes of db_sda_execute_stmt. */
#define DB_EXEC_COMMIT 1 /* commit on success, reset the transaction state */
#define DB_EXEC_PLAIN 2
#define DB_EXEC_RESET 3    /* plain, then reset the transaction state */
#define DB_EXEC_DESCRIBE 4 /* describe only: no rows, `executed` unchanged */
#define DB_EXEC_EXACT_FETCH 5
#define DB_EXEC_NROWS 6 /* plain; the mode of db_sda_execute_nrows */

/* ---- Statement descriptor: lifecycle ------------------------------------ */

/* Clears sda, links it to conn and copies the primary session's environment
 * and service context. No allocation; cannot fail (a null argument is
 * ignored). The caller then sets nbind_cols and ndfn_cols. */
void db_sda_init(DB_ConnectionRecord *conn, DB_SDA_DEF *sda);
/* Bind slots, define slots and the statement handle as the counts ask;
 * 0, -12, or the OCI status of the handle allocation. */
int db_sda_allocate(DB_SDA_DEF *sda);
int db_sda_alloc_bind_handles(DB_SDA_DEF *sda);
int db_sda_alloc_define_handles(DB_SDA_DEF *sda);
int db_stmt_allocate(DB_SDA_DEF *sda);
/* Frees handles, name buffers, text copy and RETURNING row buffers; keeps
 * the marker, connection and connection handles so the descriptor can be
 * prepared again. Harmless on a descriptor without the marker. */
void db_sda_free(DB_SDA_DEF *sda);
/* As db_sda_free without the row buffers, and clears the marker. */
void db_sda_free_stmt(DB_SDA_DEF *sda);
void db_stmt_free(DB_SDA_DEF *sda);

/* ---- Prepare -------------------------------------------------------------- */

/* Prepares a UTF-16 statement. 0; -12; the allocation status; -51 with the
 * Oracle error logged and recorded in the connection (-65/-66 for a null or
 * uninitialised descriptor or a null text). */
int db_sda_prepare_stmt(DB_SDA_DEF *sda, const SE_WCHAR *sql);
/* As db_sda_prepare_stmt, recording a failure in the stream; returns the
 * prepare's status for ORA-904, 920, 942, 955, 1031 and 1453, else -51. */
int db_stream_prepare_stmt(DB_StreamRecord *stream, DB_SDA_DEF *sda, const SE_WCHAR *sql);

/* ---- Binds: 0 or the Oracle error number of the failed OCI call ----------- */
/* Placeholder names are 8-bit, at most 31 characters; a longer name, or more
 * distinct names than bind slots, gives -66 without calling OCI. */

int db_sda_bind_by_name(DB_SDA_DEF *sda, const char *name, void *valuep, sb4 value_sz, ub2 dty,
                        void *indp, ub2 *alenp);
int db_sda_bind_by_pos(DB_SDA_DEF *sda, ub4 pos, void *valuep, sb4 value_sz, ub2 dty, void *indp,
                       ub2 *alenp);
int db_sda_bind_by_name_with_charset(DB_SDA_DEF *sda, const char *name, void *valuep, sb4 value_sz,
                                     ub2 dty, void *indp, ub2 *alenp, ub1 csform, ub2 csid);
int db_sda_bind_array_by_name(DB_SDA_DEF *sda, const char *name, void *valuep, sb4 value_sz,
                              ub2 dty, void *indp, ub2 *alenp, ub4 maxarr_len, ub4 *curelep,
                              ub4 skip, ub2 *rcodep);
int db_sda_bind_at_execute(DB_SDA_DEF *sda, const char *name, void *valuep, sb4 value_sz, ub2 dty,
                           int with_callbacks, OCICallbackInBind in_callback,
                           OCICallbackOutBind out_callback);
int db_sda_bind_object_by_name(DB_SDA_DEF *sda, const char *name, OCIType *tdo, void **instance_pp,
                               ub2 dty, void **indicator_pp);
/* Looks a named type up (UTF-16 names) and stores its descriptor in
 * *tdo_out; 0 or the Oracle error number. */
int db_sda_bind_type(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const SE_WCHAR *schema,
                     const SE_WCHAR *type_name, OCIType **tdo_out);
void db_sda_reset_bind_by_name_index(DB_SDA_DEF *sda);
int db_sda_set_bind_unicode_attrs(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, ub4 maxdata_size,
                                  int slot, const char *name, int by_slot, ub1 csform);

/* ---- Defines: 0 or the Oracle error number -------------------------------- */

/* A position beyond ndfn_cols is logged and refused with -51. */
int db_sda_define_by_pos(DB_SDA_DEF *sda, ub4 pos, void *valuep, sb4 value_sz, ub2 dty, void *indp,
                         ub2 *rlenp, ub2 *rcodep);
int db_sda_define_array_by_pos(DB_SDA_DEF *sda, ub4 pos, void *valuep, sb4 value_sz, ub2 dty,
                               void *indp, ub2 *rlenp, ub4 skip, ub2 *rcodep);
int db_sda_define_object_by_pos(DB_SDA_DEF *sda, ub4 pos, OCIType *tdo, void **instance_pp, ub2 dty,
                                void **indicator_pp);
int db_sda_set_define_unicode_attrs(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, ub4 pos);
/* Only for a database release index of 15 or more; otherwise 0. */
int db_sda_set_define_lobprefetch_attr(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, ub4 pos,
                                       ub4 size);

/* ---- Execution and fetch --------------------------------------------------- */

/* 0, 1403 (no rows), 99 (data wanted) or a host status from the execution
 * table; a failure is recorded in the connection with host status -51. */
int db_sda_execute_stmt(DB_SDA_DEF *sda, ub4 iters, int mode);
int db_sda_execute_nrows(DB_SDA_DEF *sda, ub4 iters);
int db_sda_execute_and_fetch(DB_SDA_DEF *sda, ub4 nrows);
/* 0, 99, 1403 or an Oracle error number (nothing recorded). rows_processed
 * becomes the cumulative row count. */
int db_sda_fetch(DB_SDA_DEF *sda, ub4 nrows);
/* OCI_ATTR_ROW_COUNT of the statement; 0 when it cannot be read. */
int db_sda_get_rpc(DB_SDA_DEF *sda);

/* ---- Pieces: 0 or the raw OCI status --------------------------------------- */

int db_sda_set_piecewise_info(DB_SDA_DEF *sda, void *buf, ub4 len, void *indp, ub4 *alenp,
                              ub2 *rcodep);
int db_sda_set_piecewise_last_segment(DB_SDA_DEF *sda, void *buf, ub4 len, void *indp, ub4 *alenp,
                                      ub2 *rcodep);
int db_sda_set_piecewise_info_for_insert(DB_SDA_DEF *sda, ub4 pos, void *buf, ub4 *alenp,
                                         void *indp, ub2 *rcodep, ub1 piece);

/* ---- One-shot statements --------------------------------------------------- */

/* Prepares and executes sql once in mode. host_status 0: returns Oracle
 * error numbers (955, 942 ...); non-zero: host statuses of the execution
 * table. ddl_rows_processed gets the rows processed. */
int db_execute_ddlsql(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int host_status, int mode);
int db_commit_ddlsql(DB_ConnectionRecord *conn);
int db_rollback_ddlsql(DB_ConnectionRecord *conn);

/* ---- Reading OCI errors ---------------------------------------------------- */

ErrorVector db_sda_oci_error(DB_SDA_DEF *sda);
ErrorVector db_sda_oci_session_error(DB_SDA_DEF *sda);
ErrorVector db_oci_get_trans_error(DB_ConnectionRecord *conn);

/* ---- Error records --------------------------------------------------------- */

/* Log the error at level 1 and record it (status -51, empty detail). A null
 * connection or stream only logs. */
void dberr(DB_ConnectionRecord *conn, ErrorVector vector);
void db_stream_err(DB_StreamRecord *stream, ErrorVector vector);
/* Appends "(text)" to the connection's message; 0 or -12. */
int dberr_append_msg(DB_ConnectionRecord *conn, const SE_WCHAR *text);
void db_clear_qel_error(DB_ConnectionRecord *conn);
void DB_stream_clear_xerr(DB_StreamRecord *stream);
DB_ExtendedErrorRecord *DB_stream_get_xerr(DB_StreamRecord *stream, DB_ExtendedErrorRecord *out);
void DB_stream_set_xerr(DB_StreamRecord *stream, const DB_ExtendedErrorRecord *xerr);
void db_copy_dberrno_to_stream(DB_ConnectionRecord *conn, DB_StreamRecord *stream);
void db_copy_dberrno_to_connection(DB_StreamRecord *stream, DB_ConnectionRecord *conn);

/* ---- Mapping and reporting ------------------------------------------------- */

/* The general mapping of an Oracle error to a host status; stores the
 * number in the connection's xerr.dbms_error. */
int db_oracle_to_qel_error(DB_ConnectionRecord *conn, int ora);
/* The execution table of the statement layer (942 -> -37, 955 -> -62 ...). */
int db_oracle_to_exec_status(int ora);
/* Formats a failure for the host into *info_out (allocated when null; the
 * caller frees it). A buffer the caller gives must hold 512 units; the text
 * is cut to it. 0, -65 or -13. */
int db_dberr_alloc_write_to_infoMsg(DB_ConnectionRecord *conn, int status, const SE_WCHAR *prefix,
                                    const SE_WCHAR *text, SE_WCHAR **info_out);
/* Outcome of a repository package call from its ":sql_code" and
 * ":error_string": 0 gives 0; -20998 to -20001 give the code + 20000 with
 * Oracle error 0; anything else -51 with the code as the Oracle error. On
 * failure the connection's xerr gets that status, the message and the error
 * string as second text. Returns the status. */
int db_plsql_call_status(DB_ConnectionRecord *conn, int sql_code, const SE_WCHAR *error_string,
                         const SE_WCHAR *message);

/* ---- Sessions, log-on and transactions ------------------------------------- */

/* Logs on: credentials are "password[^ ^newpassword][@connect][ AS SYSDBA]".
 * Code 0 connected; 28002 connected, password about to expire; -456 connect
 * string too long; -12; an OCI status of handle creation; the Oracle error of
 * the failed attach, password change or session begin (1017, 1005, 28001 ...);
 * -51 when that error cannot be read. */
ErrorVector db_connect(DB_ConnectionRecord *conn, const SE_WCHAR *user,
                       const SE_WCHAR *credentials);
/* Ends every session, detaches, frees handles, pools and proxy records. */
void db_disconnect(DB_ConnectionRecord *conn);
/* OCI status of the commit or rollback, but -409 when the session is lost
 * (as every statement reports it); the transaction state is reset. */
int db_transaction_commit(DB_ConnectionRecord *conn);
int db_transaction_rollback(DB_ConnectionRecord *conn);
/* 0, -68 or an Oracle error number. */
int db_transaction_reset(DB_ConnectionRecord *conn);
int db_transaction_set_rollback_segment(DB_ConnectionRecord *conn, const SE_WCHAR *name, int on);
int db_get_unicode_env(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* ---- Text helpers of the library's modules (C++ only) ---------------------- */
#include <string>

/* The connection's error log, or the default log for a null connection. */
SE_ERRLOG db_conn_log(const DB_ConnectionRecord *conn);

/* A formatted UTF-16 text of any length (qel_printf.h directives). */
std::u16string db_wformat(const char *fmt, ...);

/* Copies a terminated text into a buffer of `capacity` units, cut to fit
 * (never between the two halves of a surrogate pair) and always
 * terminated. */
void db_wcopy(SE_WCHAR *dst, size_t capacity, const SE_WCHAR *src);

/* Units of a terminated UTF-16 text (0 for null). */
size_t db_wlen(const SE_WCHAR *s);
#endif

#endif /* DB_ACCESS_H */

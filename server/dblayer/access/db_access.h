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
/* Array DML that runs every iteration it can: the refused ones are listed
 * (db_sda_batch_error) and the execute still answers 0. */
#define DB_EXEC_BATCH_ERRORS 7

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
/* Frees the layout a descriptor keeps (the stream's arrays stay); db_sda_free
 * and db_sda_free_stmt call it. */
void db_cache_attr_arrays_free(DB_SDA_DEF *sda);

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
/* As db_sda_bind_by_name for the iterations of an array execute whose
 * values (and indicators, when given) lie in an array of records skip bytes
 * apart, the first at valuep. */
int db_sda_bind_rows_by_name(DB_SDA_DEF *sda, const char *name, void *valuep, sb4 value_sz, ub2 dty,
                             void *indp, ub4 skip);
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

/* A position beyond ndfn_cols is logged and refused with -51. A LONG or
 * LONG RAW define of size 0 is dynamic: its values come piece by piece
 * (the fetch answers 99 and db_sda_set_piecewise_info takes each piece). */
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
/* db_sda_execute_and_fetch, except that a failed execute with Oracle error
 * expected_ora (a catalogue table that does not exist yet, say) is recorded
 * in the connection without the log line; the status is the execution
 * table's all the same. */
int db_sda_execute_and_fetch_expecting(DB_SDA_DEF *sda, ub4 nrows, int expected_ora);
/* db_sda_execute_and_fetch for a look-up whose failure is its caller's
 * alone: a failed execute gets the execution table's status but is neither
 * recorded in the connection nor logged; its Oracle error stays on the
 * statement (db_sda_oci_error) until the next call on it. */
int db_sda_execute_and_fetch_quiet(DB_SDA_DEF *sda, ub4 nrows);
/* 0, 99, 1403 or an Oracle error number (nothing recorded). rows_processed
 * becomes the cumulative row count. */
int db_sda_fetch(DB_SDA_DEF *sda, ub4 nrows);
/* OCI_ATTR_ROW_COUNT of the statement; 0 when it cannot be read. */
int db_sda_get_rpc(DB_SDA_DEF *sda);
/* The iterations the last DB_EXEC_BATCH_ERRORS execute of sda refused, in
 * order: their count (0 when it cannot be read), and the k-th one's
 * iteration (from 0) and error. db_sda_batch_error answers 0, -65 or -51
 * (the k-th record cannot be read). */
int db_sda_batch_error_count(DB_SDA_DEF *sda);
int db_sda_batch_error(DB_SDA_DEF *sda, int k, int32_t *iteration, ErrorVector *e);

/* ---- Pieces: 0 or the raw OCI status --------------------------------------- */

int db_sda_set_piecewise_info(DB_SDA_DEF *sda, void *buf, ub4 len, void *indp, ub4 *alenp,
                              ub2 *rcodep);
/* The define position (from 1) OCI wants the next output piece for, and
 * the piece code (OCI_FIRST_PIECE, OCI_NEXT_PIECE); *position 0 when the
 * piece is not one of sda's defines. */
int db_sda_get_define_piece(DB_SDA_DEF *sda, int32_t *position, ub1 *piece);
int db_sda_set_piecewise_last_segment(DB_SDA_DEF *sda, void *buf, ub4 len, void *indp, ub4 *alenp,
                                      ub2 *rcodep);
int db_sda_set_piecewise_info_for_insert(DB_SDA_DEF *sda, ub4 pos, void *buf, ub4 *alenp,
                                         void *indp, ub2 *rcodep, ub1 piece);

/* ---- One-shot statements --------------------------------------------------- */

/* Prepares and executes sql once in mode. host_status 0: returns Oracle
 * error numbers (955, 942 ...); non-zero: host statuses of the execution
 * table. ddl_rows_processed gets the rows processed. */
int db_execute_ddlsql(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int host_status, int mode);
/* The first column of the first row of a query as an integer into *out:
 * 0 with *out (0 for no row or NULL); -51 with the Oracle error recorded;
 * a failed prepare's status. */
int db_execute_select_int(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int32_t *out);
/* The same, as an 8-byte integer. */
int db_execute_select_int64(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int64_t *out);
int db_commit_ddlsql(DB_ConnectionRecord *conn);
int db_rollback_ddlsql(DB_ConnectionRecord *conn);

/* ---- Reading OCI errors ---------------------------------------------------- */

/* OCIErrorGet of record 1 of an error handle: code and message, or code -51
 * and an empty message when nothing can be read. */
ErrorVector db_read_oci_error(OCIError *errhp);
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
/* 1 when the Oracle error says the server no longer knows the statement's
 * cursor (3106, 3120, 24852): prepared again from its text, it runs. */
int db_oracle_cursor_lost(int ora);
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
/* Frees every entry's arrays and the entry array; the count becomes 0 (the
 * head record itself is the connection's). */
void db_free_xmldb_table_cache(DB_XmldbTableCache *cache);
/* OCI status of the commit or rollback, but -409 when the session is lost
 * (as every statement reports it); the transaction state is reset. */
int db_transaction_commit(DB_ConnectionRecord *conn);
int db_transaction_rollback(DB_ConnectionRecord *conn);
/* 0, -68 or an Oracle error number. */
int db_transaction_reset(DB_ConnectionRecord *conn);
int db_transaction_set_rollback_segment(DB_ConnectionRecord *conn, const SE_WCHAR *name, int on);
int db_get_unicode_env(DB_ConnectionRecord *conn);
/* 1 inside a user transaction (of the active session), else 0. */
int db_is_user_trans(DB_ConnectionRecord *conn);
/* The library's own commit: done outside a user transaction, left to the
 * host inside one. 0 there, else db_transaction_commit's status. */
int db_commit_unless_user_trans(DB_ConnectionRecord *conn);
/* The execution mode of a statement that commits its own work: DB_EXEC_COMMIT
 * outside a user transaction, DB_EXEC_PLAIN inside one. */
int db_commit_mode(DB_ConnectionRecord *conn);
/* -288, logged as a refusal of operation, inside a user transaction (DDL
 * would commit the host's open work with it); else 0. */
int db_refuse_ddl_in_user_trans(DB_ConnectionRecord *conn, const char *operation);
/* Rolls back; after success calls the host block's rollback notifier (when
 * set) with the host context. The OCI status of the rollback. */
int db_rollback_and_notify(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <functional>
#include <string>

/* ---- A savepoint around one operation (C++ only) --------------------------- */
/* Runs op after the savepoint mark on the connection: when op fails, its
 * work is undone to the mark, and the caller's transaction with its
 * earlier work stays (no commit, no whole rollback); the failure stays
 * recorded as op left it. op's status; a refused savepoint: its status,
 * op not run. */
int db_undone_on_failure(DB_ConnectionRecord *conn, const char *mark,
                         const std::function<int()> &op);
/* op whose work a failure undoes either way: inside a user transaction
 * back to the savepoint mark (db_undone_on_failure); outside one op runs
 * alone and, when it fails and undo is given, undo(op's status) answers
 * (the caller's own rollback, say). op's status, undo's answer, or a
 * refused savepoint's status (op not run). */
int db_savepoint_or_undo(DB_ConnectionRecord *conn, const char *mark,
                         const std::function<int()> &op,
                         const std::function<int(int)> &undo = nullptr);

/* ---- Text helpers of the library's modules (C++ only) ---------------------- */

/* The connection's error log, or the default log for a null connection. */
SE_ERRLOG db_conn_log(const DB_ConnectionRecord *conn);
/* Owner (empty when the name has none) and table of "[owner.]table" as the
 * catalogue stores them: a part in double quotes without its quotes, a
 * plain one upper-cased. False for an empty table part. (A column's
 * "[qualifier.]column" splits the same way.) */
bool db_table_stored_parts(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
                           std::u16string *table);
/* The same, a name without owner taking default_owner's stored form (a
 * null or empty default_owner leaves it empty). */
bool db_table_stored_parts(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                           const SE_WCHAR *default_owner, std::u16string *owner,
                           std::u16string *table);

/* One name (a column, say) as the catalogue stores it: in double quotes,
 * what they enclose; else upper-cased. Empty for a null name. */
std::u16string db_stored_name(DB_ConnectionRecord *conn, const SE_WCHAR *name);

/* A formatted UTF-16 text of any length (qel_printf.h directives). */
std::u16string db_wformat(const char *fmt, ...);

/* A vector with the code and a formatted 8-bit message ("%U" allowed). */
ErrorVector db_error_vector(int code, const char *fmt, ...);

/* Formats a made name into out, which holds DB_QUALIFIED_NAME_UNITS units
 * at least (qel_printf.h directives). 0; -66 with out empty when the name
 * would not fit (a name is refused, never cut); -65 for a null out. */
int db_print_name(SE_WCHAR *out, const char *fmt, ...);

/* Copies a terminated text into a buffer of `capacity` units, cut to fit
 * (never between the two halves of a surrogate pair) and always
 * terminated. */
void db_wcopy(SE_WCHAR *dst, size_t capacity, const SE_WCHAR *src);

/* Units of a terminated UTF-16 text (0 for null). */
size_t db_wlen(const SE_WCHAR *s);

/* ---- Repository package calls ----------------------------------------------
 * Anonymous blocks that call a package of the schema owner and end
 * ":sql_code := ...SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code :=
 * SQLCODE; :error_string := SQLERRM; END;". */

/* The ":sql_code" and ":error_string" outputs of a repository package
 * block, zeroed by db_package_outcome_bind. */
struct DB_PackageOutcome {
  int32_t sql_code;
  SE_WCHAR error_string[512];
  ub2 error_length;
};

/* Binds a block's own values on its prepared statement; 0 or a status. */
typedef int (*DB_PackageBinder)(DB_SDA_DEF *sda, void *context);

/* A repository block: body (a call after "BEGIN", or a DECLARE section
 * with its BEGIN) followed by the tail that sets :sql_code to
 * qel_util.SE_SUCCESS and turns every exception into :sql_code and
 * :error_string. Every "%U" in body is owner; nothing else is formatted. */
std::u16string db_package_block(const char *body, const SE_WCHAR *owner);

/* Runs a prepared block once: the outcome bound, then the values (bind
 * may be null), executed in mode. 0 when it ran, the outcome holding its
 * code and its error string terminated; -12; -51 with the Oracle error
 * recorded for a failing bind; else the execution's status (recorded). */
int db_package_execute(DB_SDA_DEF *sda, DB_PackageBinder bind, void *context, int mode,
                       DB_PackageOutcome *out);

/* The status of a block that ran cleanly: 0 for :sql_code 0, else the
 * package mapping with "Error executing stored procedure <procedure>" and
 * the error string as second text in the connection's extended error. */
int db_package_outcome_status(DB_ConnectionRecord *conn, DB_PackageOutcome *out,
                              const char *procedure);

/* A block of the repository form: prepared for nbinds binds (the outcome's
 * two included), executed once with the outcome bound, freed. The status
 * of db_package_execute, else the outcome's status. */
int db_package_run(DB_ConnectionRecord *conn, const SE_WCHAR *block, const char *procedure,
                   DB_PackageBinder bind, void *context, int nbinds = 24);
/* The same with message as the extended error's message of a raised code
 * (db_plsql_call_status), executed in mode. */
int db_package_run(DB_ConnectionRecord *conn, const SE_WCHAR *block, const SE_WCHAR *message,
                   DB_PackageBinder bind, void *context, int nbinds, int mode);

/* "owner.table" as SQL text, each stored name through db_quote_identifier;
 * its status (nothing appended on failure). */
int db_quote_table_name(const SE_WCHAR *owner, const SE_WCHAR *table, std::u16string *out);
/* The same text returned, from a stored owner and table: the table alone
 * for a null or empty owner; empty for a name no SQL text can hold, which
 * names no table. The form a look-up by name reads as stored ("OWNER.Gsq"
 * joined as it stands would read as the table GSQ). */
std::u16string db_table_sql(const SE_WCHAR *owner, const SE_WCHAR *table);
/* The quoting pair every SQL builder uses. A name as a quoted identifier
 * through db_quote_identifier's checks: 0, -65 or -66 with *out emptied. */
int db_sql_identifier(const SE_WCHAR *name, std::u16string *out);
/* The same, the quoted text or empty for a refused name. */
std::u16string db_sql_identifier(const SE_WCHAR *name);
/* One part of a name written as SQL (db_is_sql_name) in the form the
 * quoting pair takes: a plain name in upper case, as the database reads
 * it; a delimited one as it stands, quotes and all. */
std::u16string db_sql_part_stored(const SE_WCHAR *part, size_t units);
/* Text as a SQL string literal, each single quote doubled; null is ''. */
std::u16string db_sql_literal(const SE_WCHAR *text);
/* A possibly qualified name ("owner.table", "table.column", each part plain
 * or in double quotes) as SQL text: every part in its stored form, quoted
 * where it needs it (db_quote_identifier). 0; -66 when a part is empty or
 * holds characters no identifier may hold; -12. */
int db_sql_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *out);
/* One ST type (type "ST_GEOMETRY", "ST_RASTER", ...) as "owner.type", the
 * owner the connection's st_geometry_owner, else "QEL" where the installer
 * puts the types (not the repository owner: a repository of another user
 * uses them there), as SQL text (db_sql_identifier); the name statements
 * and type descriptors use. The ST_Raster family (ST_RASTER and the types
 * it is made of) is always QEL's, where its installer and its package are. */
std::u16string db_st_type_name(const DB_ConnectionRecord *conn, const char *type);
#endif

/* ---------------------------------------------------------------------- */

/* Code-page conversion between UTF-16 and other encodings,
 * character classes and case of UTF-16 text, the client's language and
 * character-set settings as an ICU locale and converter name, and the UUID
 * text written into UUID columns. The host server calls the SES_ operations
 * too. Failures go to the standard error stream, never to an extended error.
 */

#include <stdint.h>

#include "qel_types.h"
#include "qel_uuid.h"

/* Every 8-bit output of the settings operations (character set, language,
 * locale) is a caller buffer of this many bytes; longer names are cut. */
#define SES_NLS_NAME_BYTES 64

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UConverter *SES_CONVERTER;

/* ---- Converters --------------------------------------------------------- */

/* Opens the ICU converter of that name. *status := 0, or -1 when ICU reported
 * any code (warnings too; the code goes to stderr). The caller closes it with
 * SES_svr_ucnvClose; a converter serves one thread at a time. */
SES_CONVERTER SES_svr_ucnvOpen(const char *name, int32_t *status);
/* Closes a converter; null is ignored. */
void SES_svr_ucnvClose(SES_CONVERTER cnv);
/* UTF-16 (src_len units, -1: terminated) into dst of dst_bytes bytes.
 * 0; -393 when dst is too small; -394 for any other conversion failure
 * (with an invalid argument, *out_len is not set). *out_len (may be null)
 * := the length the whole result needs, +1 for a terminated source. */
int SES_svr_ucnvFromWChars(SES_CONVERTER cnv, char *dst, int32_t dst_bytes, const SE_WCHAR *src,
                           int32_t src_len, int32_t *out_len);
/* The reverse: src_len bytes (-1: terminated) into dst of dst_units units. */
int SES_svr_ucnvToWChars(SES_CONVERTER cnv, SE_WCHAR *dst, int32_t dst_units, const char *src,
                         int32_t src_len, int32_t *out_len);

/* ---- Character classes and case ----------------------------------------- */

/* 1 for the private-use area U+E000..U+F8FF, otherwise ICU's answer. */
int SES_wisalpha(SE_WCHAR c);
int SES_wisalnum(SE_WCHAR c);
/* The same test of a whole code point (a surrogate pair's included). */
int SES_wisalnum_code_point(int32_t code_point);
/* ICU's answer. */
int SES_wisdigit(SE_WCHAR c);
/* Upper-cases text in place (at most max units) by the host's rules for the
 * locale. 0 or -65. */
int SES_wstrToUpper(SE_WCHAR *text, LONG max, const char *locale);
/* Lower-cases terminated text in place within capacity units by ICU's rules
 * for the locale. *out_len (may be null) := the result's length. 0, -393 when
 * the result does not fit, -394 for any other failure. */
int SES_wstrToLower(SE_WCHAR *text, int32_t capacity, const char *locale, int32_t *out_len);

/* ---- Client settings ---------------------------------------------------- */

/* Splits "first;charset;language;locale" (settings is cut at the first ";")
 * into the three outputs (SES_NLS_NAME_BYTES each, left alone when their field
 * is absent or empty), *explicit_locale := 1 when all four fields are
 * present. An empty locale is derived from the language of an NLS_LANG value
 * or the language field, else ICU's default; the character set becomes its
 * ICU converter name. */
void SES_get_client_nls_info(char *settings, char *charset, char *language, char *locale,
                             int *explicit_locale);
/* The ICU locale of an Oracle language name or ICU locale (any case) into
 * locale (SES_NLS_NAME_BYTES); unchanged when unknown. Returns locale. */
char *SES_map_lang_to_iculocale(const char *language, char *locale);
/* Replaces an Oracle (or other) character-set name, or an NLS_LANG value,
 * by its ICU converter name, "none" when unknown. The buffer holds
 * SES_NLS_NAME_BYTES. Returns text. */
char *SES_map_dbms_charset_to_qel_charset(char *text);

/* ---- UUID text ----------------------------------------------------------- */

/* Generates count UUIDs with the host and writes the text of the first into
 * out (SES_UUID_STRING_SIZE units). 0, -13 for lack of memory, -66 for a
 * count below 1, or the generator's status. */
int db_get_uuid(SE_UUIDGEN gen, LONG count, void *context, SE_WCHAR *out);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* Column description and type mapping: describing Oracle
 * columns through OCI into DB_COLUMN_PARAMS, mapping them to the host's
 * column definitions with the define type and size the fetch path uses,
 * the reverse mapping of registered columns, the column definitions of
 * named columns of a table, and the small name tests around them.
 *
 * Results are 0 or a negative host status unless said otherwise; an "OCI
 * status" is OCI's raw return (0 success, -1 error) with the Oracle error
 * left in the error handle. Arrays handed out are malloc'd and belong to
 * the caller (free()).
 */

#include "db_column.h"
#include "db_connection.h"
#include "db_host_records.h"
#include "db_lob.h"
#include "db_sda.h"
#include "db_stream.h"
#include "qel_types.h"

/* Define size of LONG RAW and LOB columns: one piece per row. */
#define DB_LOB_DEFINE_SIZE 60000
/* Not a SELECT: the describe's Oracle-side answer (its host status is
 * SE_NOT_A_QUERY). */
#define DB_DESCRIBE_NOT_SELECT 1007

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Describe ------------------------------------------------------------ */

/* Describes select-list column `column` (from 1) of a prepared statement.
 * For column 1 the statement is first executed describe-only, its column
 * count goes to sda->ndfn_cols and the define slots are allocated. 0; 1007
 * when the statement is not a SELECT; -12; or the Oracle error number. */
int db_sda_describe_params(DB_SDA_DEF *sda, DB_COLUMN_PARAMS *out, int column);

/* Every column of a table or view. *out gets count zero-filled-then-filled
 * records (caller frees), *is_view 1 for a view, *object_id its object id.
 * An OCI status, -12, or -66 for a name that is not an identifier; nothing
 * handed out on failure. */
int db_oci_describe_all_columns(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, DB_COLUMN_PARAMS **out, int32_t *count,
                                int32_t *is_view, int32_t *object_id);
/* 0 when the table or view exists; -37 (ORA-942, ORA-4043); 24372; -51.
 * A failure is recorded in the connection's extended error. */
int db_oci_verify_table_existence(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, int32_t *is_view, int32_t *object_id);

/* Prepared SELECT in sda: *count, and per column a definition, define size
 * and define type (three arrays for the caller). A spatial object column
 * sets the stream's shape_column_index (and may give the stream a layer of
 * its own). 0; -12; -37 (ORA-942, ORA-4044); -38 (ORA-904); -51; -112 when
 * not a SELECT; an Oracle error number; a shape-library status. Oracle
 * failures are recorded in the stream when one is given, else in the
 * connection (-51: in both). On failure nothing is handed out. */
int db_describe_select(DB_ConnectionRecord *conn, DB_StreamRecord *stream, DB_SDA_DEF *sda,
                       int16_t *count, SE_COLUMN_DEFW **defs, int32_t **define_sizes,
                       int32_t **define_types);
/* Frees the three arrays of a describe (any may be null) and clears the
 * pointers. */
void db_free_describe_arrays(SE_COLUMN_DEFW **defs, int32_t **sizes, int32_t **types);
/* Prepares sql (ncols becomes the requested define count) and describes it
 * without a stream, as db_describe_select; or the prepare's status. */
int db_describe_sql_stmt(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int32_t ncols,
                         int16_t *count, SE_COLUMN_DEFW **defs, int32_t **define_sizes,
                         int32_t **define_types);

/* ---- Type mapping (never fail; unsupported columns come back as 99) ------ */

int db_map_dbms_to_qel_type(DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *col,
                            SE_COLUMN_DEFW *def, int32_t *define_size, int32_t *define_type);
int db_extended_map_dbms_to_qel_type(DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *col,
                                     SE_DBMS_Column *out, int32_t *define_size,
                                     int32_t *define_type);
/* From a registered column's type, size and flags; 0, or -53 for an
 * unknown type. */
int db_map_dbtype_and_dbsize(const SE_RegisteredColumnRecord *col, int32_t *define_size,
                             int32_t *define_type);

/* ---- Spatial, raster and XML columns --------------------------------------- */

/* The owner of the ST types (ST_GEOMETRY, ST_RASTER and the types they
 * hold) on the connection: the one the type release read or the installer
 * set (st_geometry_owner), else the repository schema owner (the owner the
 * installer gives the types), else "QEL". Never NULL. */
const SE_WCHAR *db_st_type_owner(const DB_ConnectionRecord *conn);
/* The spatial kind of an object type by its owner and name: 3 for the
 * ST_GEOMETRY type of the connection's ST_Geometry schema
 * (st_geometry_owner), 4 for MDSYS.SDO_GEOMETRY, else 0 (a type of one of
 * those names in another schema included). */
int db_spatial_type_kind(const DB_ConnectionRecord *conn, const SE_WCHAR *schema,
                         const SE_WCHAR *type);
/* *is_spatial 1 for ST_GEOMETRY outside MDSYS and MDSYS.SDO_GEOMETRY;
 * *kind (may be null) 3 or 4 for those, else 0. A stream without a layer
 * gets a layer record of its own (layer id -1) with a new coordinate
 * reference. 0, -12, or a mapped shape-library status. */
int S_is_spatial_udt_col(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                         const DB_COLUMN_PARAMS *col, int32_t *is_spatial, int32_t *kind);
/* ---- Names ------------------------------------------------------------------- */

/* "SE_ROW_ID", "QEL_STATE_ID" and "ROZ_TILING" become 32-bit integer
 * definitions (define size 4, type SQLT_INT); 2 then, else 0. */
int db_set_qel_col_info(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_COLUMN_DEFW *def,
                        int32_t *define_size, int32_t *define_type);
/* 0 when the names are equal as identifiers (ignoring case and quotes). */
int db_compare_names(DB_ConnectionRecord *conn, const SE_WCHAR *a, const SE_WCHAR *b);

/* Describes "SELECT * FROM <name>" (each part of the name quoted as it is
 * stored): count, definitions, define types and define sizes, which the
 * caller frees; 0 or the describe status (-37 for a missing table). */
int db_describe_table_select(DB_ConnectionRecord *conn, const SE_WCHAR *name, int16_t *count,
                             SE_COLUMN_DEFW **defs, int32_t **define_types, int32_t **define_sizes);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* The class-based face of the statement layer: QelOCI (OCI
 * operations for one connection), QelCursor (a cursor over one statement
 * descriptor, optionally moved onto a pooled session of its own) and
 * QelOCIError, the exception every failing operation throws. Callers catch
 * QelOCIError and int at their exported entry points; nothing here returns
 * a status.
 */

#include <stdint.h>

#include "db_connection.h"
#include "db_error.h"
#include "db_oci_session.h"
#include "db_sda.h"
#include "oci.h"
#include "qel_qelstring.h"
#include "qel_status.h"

#define DB_POOLED_SESSION_IDLE_SECONDS 72000 /* a released session is closed after 20 hours */

#ifdef __cplusplus
extern "C" {
#endif

/* Every pooled session in use becomes released at now; a released one idle
 * for more than DB_POOLED_SESSION_IDLE_SECONDS is closed, unlinked and
 * freed. The primary session is never closed. Returns the number closed. */
int db_cursor_release_pooled_sessions(DB_ConnectionRecord *conn, int32_t now);
/* Closes and frees every pooled session (before the connection's
 * disconnect). */
void db_cursor_close_pooled_sessions(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}

class QelOCI {
 public:
  explicit QelOCI(const DB_ConnectionRecord *connection);
  virtual ~QelOCI();
  QelOCI(const QelOCI &) = delete;
  QelOCI &operator=(const QelOCI &) = delete;

  // Handles and sessions. handleAlloc and envCreate throw the OCI status.
  void *handleAlloc(ub4 type);
  static void handleFree(void *handle, ub4 type);
  OCIEnv *envCreate(ub4 mode);
  void attrSet(void *handle, ub4 type, void *value, ub4 size, ub4 attr, OCIError *err);
  void serverAttach(OCIServer *server, OCIError *err, const SE_WCHAR *attach);
  void serverDetach(OCIServer *server, OCIError *err);
  void sessionBegin(OCISvcCtx *svc, OCISession *session, OCIError *err, ub4 cred);
  void sessionEnd(OCISvcCtx *svc, OCISession *session, OCIError *err);
  void disconnect(const DB_OCI_SESSION_Record *session);

  // Types and objects (-999 from objectNew when nothing was made).
  OCIType *getTDO(const char *name, OCIType **out = nullptr);
  OCIType *getTDO(const SE_WCHAR *name, OCIType **out = nullptr);
  void *objectNew(OCITypeCode code, OCIType *tdo);
  void objectFree(void *object);

  // LOBs on the connection's primary session; offsets count from 0.
  OCILobLocator *lobLocatorNew(OCILobLocator **out);
  void lobLocatorFree(OCILobLocator *locator);
  oraub8 blobRead(OCILobLocator *locator, oraub8 offset, void *buffer, oraub8 length);
  oraub8 blobWrite(OCILobLocator *locator, oraub8 offset, const void *buffer, oraub8 length);
  oraub8 blobAppend(OCILobLocator *locator, const void *bytes, ub4 length);

  // Numbers, strings and collections.
  void numberFromInt(OCINumber *number, int32_t value, bool is_signed);
  void numberToInt(const OCINumber *number, int32_t *value, bool is_signed);
  void numberFromDouble(OCINumber *number, double value);
  void numberToDouble(const OCINumber *number, double *value);
  OCIString *stringFromText(const SE_WCHAR *text);
  // Sets the string *target (made when null; an object's own string slot
  // keeps its owner) to text.
  void stringAssign(OCIString **target, const SE_WCHAR *text);
  OCIString *stringFromText(const char *text);
  void stringToText(const OCIString *string, SE_WCHAR *out);
  void collAppendIntArray(OCIColl *coll, const int32_t *values, int32_t count);
  void collAppendInt(OCIColl *coll, int32_t value);
  void collAppend(OCIColl *coll, const void *elem, const void *ind);
  bool collGetElem(OCIColl *coll, sb4 index, void **elem, void **ind);
  int32_t collSize(OCIColl *coll);
  void collTrim(OCIColl *coll);

  void commit();
  void rollback();

  // The XML DB context of the connection's primary session: made once
  // (a failure leaves it null), freed by XMLTerminate or the destructor.
  void XMLInitialize() noexcept;
  void XMLTerminate() noexcept;

  virtual const ErrorVector &getError();
  void printError(const char *where, const char *what) noexcept;
  void printError(const char *where, const char *what, int32_t code, const char *text) noexcept;
  static void printError(const DB_ConnectionRecord *connection, const char *where, const char *what,
                         int32_t code, const SE_WCHAR *text) noexcept;

  DB_ConnectionRecord *connection;
  ErrorVector error;
  OCIEnv *env;
  OCIError *errhp;
  void *xml_context;

 protected:
  [[noreturn]] void fail(int32_t code = SE_DB_IO_ERROR);
  void check(int status) {
    if (status != 0) fail();
  }
  DB_OCI_SESSION_Record &primary() const;
};

class QelCursor : public QelOCI {
 public:
  explicit QelCursor(const DB_ConnectionRecord *connection);
  QelCursor(const DB_ConnectionRecord *connection, int32_t defines, int32_t binds);
  explicit QelCursor(DB_SDA_DEF *caller_sda);
  ~QelCursor() override;

  DB_OCI_SESSION_Record *connect(const DB_OCI_CONNECTION_INFO &login, ub4 mode);
  void initialize(const DB_ConnectionRecord *connection) noexcept;
  void reinitialize();
  void reset() noexcept;

  void prepare(const QelString &sql);
  void prepare(const QelString &sql, int32_t defines, int32_t binds);
  void prepare(const char *sql);
  void prepare(const SE_WCHAR *sql);
  void prepare(const SE_WCHAR *sql, int32_t defines, int32_t binds);
  void execute(int32_t iterations, int32_t mode, int32_t tolerated = 0);
  void fetch(int32_t rows);

  void bind(const char *name, void *value, int32_t size, int32_t type, sb2 *ind, ub2 *len);
  void bind(const char *name, int32_t *value, sb2 *ind);
  void bind(const char *name, const SE_WCHAR *text, sb2 *ind);
  void bind(const char *name, SE_WCHAR *buffer, int32_t chars);
  void bind(const char *name, int64_t value, unsigned char *varnum);
  void bind(const char *name, double *value);
  void bind(const char *name, OCIType *tdo, void **object, void **ind);

  void define(int32_t pos, void *buffer, int32_t size, int32_t type, sb2 *ind, void *len,
              void *code);
  void define(int32_t pos, int32_t *value, sb2 *ind);
  void define(int32_t pos, double *value, sb2 *ind);
  void define(int32_t pos, SE_WCHAR *buffer, int32_t chars, sb2 *ind);
  void define(int32_t pos, OCIType *tdo, void **object, void **ind);

  const ErrorVector &getError() override;

  DB_SDA_DEF own_sda;
  DB_SDA_DEF *sda;
  DB_OCI_SESSION_Record *pending_session;

 private:
  DB_OCI_SESSION_Record *takeSession();
};

class QelOCIError {
 public:
  QelOCIError(QelOCI *source, int32_t code);
  QelOCIError(const QelOCIError &) = default;
  QelOCIError &operator=(const QelOCIError &) = default;
  ~QelOCIError() = default;
  void printError(const char *where) const noexcept;

  int32_t code;
  DB_ConnectionRecord *connection;
  ErrorVector error;
};

#endif /* __cplusplus */

/* ---------------------------------------------------------------------- */

/* What the host and the library ask about the DBMS: its name,
 * SQL function names, reserved words, qualification rules, identifier
 * rules and case conversion, and the database release index.
 */

#include <stdint.h>

#include "db_connection.h"
#include "qel_types.h"

#define DB_FUNCTION_NAME_COUNT 66
#define DB_RESERVED_WORD_COUNT 115
#define DB_DBMS_NAME_BYTES 64 /* each name of the two lists, in bytes */
#define DB_DBMS_PROPERTIES 0x77006F
#define DB_QUALIFY_RULES 53
/* Release indexes: 13 is Oracle 10.1, 15 is 11.1. */
#define DB_RELEASE_COUNT 17

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Names and properties (0 unless said) --------------------------------- */

/* "Oracle" into the 8-bit buffer. */
int DB_dbms_get_name(char *out);
/* *count := 66 and *names := 66 allocated 64-byte UTF-16 names indexed by
 * the host's function id (the caller frees each and the array). -66 for a
 * null names place (the count is still set); -12 (count 0, nothing kept). */
int DB_dbms_get_function_name(int32_t *count, SE_WCHAR ***names);
/* The same for the 115 reserved words; -66 when either place is null. */
int DB_dbms_get_reserved_keyword_list(int32_t *count, SE_WCHAR ***words);
/* *rules := 53, separators " .."; -66 for a null argument. */
int DB_dbms_get_qualify_rules(int32_t *rules, SE_WCHAR *separators);
/* "NLS_LANG" into the 8-bit buffer. */
int DB_dbms_get_nlsenv(char *out);
int DB_dbms_is_case_sensitive(DB_ConnectionRecord *conn);
int32_t DB_dbms_get_properties(void);
int DB_connection_get_properties(DB_ConnectionRecord *conn, int32_t *properties);
/* Compares two identifiers as this DBMS does (ignoring case). */
int db_compare_wnames(DB_ConnectionRecord *conn, const SE_WCHAR *a, const SE_WCHAR *b);

/* Case conversion in place over at most max units (<= 0: the whole text)
 * under the connection's case_locale; returns the text. */
SE_WCHAR *UPPERCASE(DB_ConnectionRecord *conn, SE_WCHAR *text, int32_t max);
SE_WCHAR *LOWERCASE(DB_ConnectionRecord *conn, SE_WCHAR *text, int32_t max);

/* ---- Checks ------------------------------------------------------------------ */

/* 0 when the name is a valid identifier (or null or empty), -322 when not:
 * also for more than three dot-separated parts, an empty part, or a part
 * over Oracle's 30 bytes (UTF-8). */
int DB_check_identifier(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* Reads the database version (dbms_utility.db_version) into *release. 0, or
 * -51 (Oracle failure in the connection's xerr, or an unknown version,
 * logged). */
int db_get_dbms_release(DB_ConnectionRecord *conn, int32_t *release);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* What the host asks of the connected database beyond
 * names and identifier rules: the installation privileges, the
 * supported release, the database's clock, the SQL trace switch and the
 * multi-database operations this DBMS does not offer.
 */

#include <stdint.h>
#include <time.h>

#include "db_connection.h"
#include "db_host_records.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the session user holds the system privileges an installation
 * needs (the full or the base list, for the repository owner QEL or for
 * another owner). 0; -25 some are missing; -51 with the Oracle error in
 * xerr; or the prepare's status. */
int DB_check_special_privileges(DB_ConnectionRecord *conn, int full);
/* The privileges of that same list the session user lacks, as the list of
 * a GRANT statement ("CREATE TYPE, CREATE VIEW"; empty when none lacks)
 * into out (size bytes, always terminated; a list too long is cut at a
 * name). 0; -65; -51 with the Oracle error in xerr; or the prepare's
 * status. */
int DB_special_privileges_missing(DB_ConnectionRecord *conn, int full, char *out, size_t size);
/* *answer 1 when the connected release is supported: release 10.1 or later
 * on a 64-bit server, or ALLOWROZ32BIT set. message (UTF-16, at least 64
 * units) says why not. 0, or -51 when the server check fails. */
int DB_connection_is_dbms_ver_supported(DB_ConnectionRecord *conn, int32_t *answer,
                                        SE_WCHAR *message);
/* The database's current time in seconds since 1970. The first call of a
 * connection reads SYSDATE and keeps the offset to the local clock; later
 * calls use the offset. 0, -409 connection lost, -51. */
int DB_dbms_current_time(DB_ConnectionRecord *conn, time_t *now);

/* ---- Several databases per server: not offered by this DBMS ----------------- */

void DB_database_get_current(DB_ConnectionRecord *conn, SE_WCHAR *out);
int DB_database_list(DB_ConnectionRecord *conn, int32_t *count, SE_WCHAR ***list);
int DB_database_use(DB_ConnectionRecord *conn, const SE_WCHAR *database);
int DB_database_version_get(DB_ConnectionRecord *conn, SE_WCHAR *out);
int DB_initialize_new_thread(void);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* The names of every schema object the library creates or
 * reads, the parsers that split host-supplied table, column and version
 * names, their comparisons, and the identifier text operations.
 *
 * Makers write UTF-16 text into a buffer the caller sizes by the host's name
 * limits (db_host_records.h, DB_QUALIFIED_NAME_UNITS for any made name); a
 * qualified name is owner, dot and name, unquoted. An owner or table over
 * those limits is refused (the output left empty), never cut; only the
 * makers that say so cut a name to 30 characters. Parsers upper-case the
 * parts under the connection's locale and refuse a part that is no whole
 * Oracle identifier (see the parsers below).
 */

#include <stddef.h>
#include <stdint.h>

#include "db_connection.h"
#include "db_host_records.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Repository tables: "<owner>.<TABLE>" ---------------------------------- */

void db_make_layer_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_geocol_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_qelmetadata_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_qellocators_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_rascol_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_srid_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_registration_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_process_info_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_xmltags_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_xmlindextags_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_xmlindexes_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_xmlcolumns_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_release_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_logfile_pool_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_archives_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_layer_stats_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_versions_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_instances_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);

/* ---- Per-object names from a number; unqualified for a null owner --------- */

/* An owner over DB_OWNER_NAME_UNITS - 1 units is refused: out is left
 * empty (so is it by every maker below that takes an owner). */
void db_make_adds_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_deletes_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_rows_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_rowid_sequence_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_equivalence_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_lock_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_adds_rowid_index_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_business_shape_index_name(int32_t registration_id, const SE_WCHAR *owner,
                                       SE_WCHAR *out);
void db_make_business_rowid_index_name(int32_t registration_id, const SE_WCHAR *owner,
                                       SE_WCHAR *out);
void db_make_deletes_index_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *index_out,
                                SE_WCHAR *key_out);
/* Unqualified for a null or empty owner. */
void db_make_xmldoc_table_name(int32_t xml_column_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_xmldoc_sequence_name(int32_t xml_column_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_xmlidx_table_name(int32_t xml_column_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_xmlidx_sequence_name(int32_t xml_column_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_keyset_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_logfile_session_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                        void *unused, SE_WCHAR *out);
void db_make_logfile_standalone_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                           void *unused, SE_WCHAR *out);

/* ---- Names without an owner ------------------------------------------------ */

int db_make_auto_incr_sequence_name(int32_t number, SE_WCHAR *out);
int db_make_auto_incr_trigger_name(int32_t number, SE_WCHAR *out);
/* Operation 0 insert, 1 delete, 2 update; any other writes nothing. */
void db_make_imv_trigger_name(int32_t registration_id, int32_t operation, SE_WCHAR *out);
void db_make_nvv_trigger_name(int32_t registration_id, int32_t operation, SE_WCHAR *out);
/* "<name>_EVW", the name cut to 26 characters. */
void db_make_mv_nva_view_name(const SE_WCHAR *name, SE_WCHAR *out);
/* "<name>_a", the name cut to 28 characters; empty for an empty name. */
void db_make_adds_index_name(const SE_WCHAR *name, SE_WCHAR *out);
/* "H<number>_<name>", cut to 30 characters; empty for an empty name. */
void db_make_history_index_name(const SE_WCHAR *name, int32_t number, SE_WCHAR *out);
void db_make_spatial_reference_aux_table_name(SE_WCHAR *out);

/* ---- Names from records ----------------------------------------------------- */

void db_make_user_table_name(const SE_LayerRecord *layer, SE_WCHAR *out);
/* "<owner>.<table>"; out is left empty for an owner over
 * DB_OWNER_NAME_UNITS - 1 units or a table over DB_TABLE_NAME_UNITS - 1. */
void db_get_user_table_name(const SE_WCHAR *owner, const SE_WCHAR *table, SE_WCHAR *out);
void DB_table_make_name(void *unused, const SE_WCHAR *owner, const SE_WCHAR *table, SE_WCHAR *out);
void DB_get_qualify_table_name(const SE_LayerRecord *layer, SE_WCHAR *out);
void db_get_feature_table_name(const SE_LayerRecord *layer, SE_WCHAR *out, int qualify);
/* The table that holds a log's ids, as SQL text: the record's data table
 * (0x40, or 0x10/0x20 with an owner in it), "<log owner>.<data table>"
 * (0x10/0x20), else "<owner>.QEL_logfile_data" or "QEL_logfile_data".
 * Left empty unless the name is one or two identifiers that stand in SQL
 * as written (db_is_sql_name): at most 65 units. */
void db_make_logfile_data_table_name(void *unused, const SE_LogFile *log, const SE_WCHAR *owner,
                                     SE_WCHAR *out);
void db_make_logpool_table_name(DB_ConnectionRecord *conn, int32_t pool_table, SE_WCHAR *out);

/* Index names the database holds (every name bound, never spliced): 0 with
 * the name written (at most 159 characters), 1403 when there is no such
 * index (out untouched), -51 with the failure in the connection's xerr. */
int db_make_sqltype_sidx_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                    const SE_WCHAR *table, const SE_WCHAR *column, SE_WCHAR *out);
int db_make_sqltype_sidx_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                              const SE_WCHAR *table, const SE_WCHAR *column, SE_WCHAR *out);
int db_make_noreg_native_sidx_name(DB_ConnectionRecord *conn, const SE_WCHAR *unused,
                                   const SE_WCHAR *table, const SE_WCHAR *column, SE_WCHAR *out);

/* ---- Parsers and comparisons ------------------------------------------------ */

/* Outputs: owner DB_OWNER_NAME_UNITS, table DB_TABLE_NAME_UNITS, column
 * DB_COLUMN_NAME_UNITS, database (set empty) any non-zero size. A part
 * whose double quotes are not paired, or that holds an identifier over
 * Oracle's 30 bytes, is refused: every output is left empty (and
 * db_parse_column_name returns -66). */
void db_parse_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                         const SE_WCHAR *default_owner, SE_WCHAR *database, SE_WCHAR *owner,
                         SE_WCHAR *table);
void DB_table_parse_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *database,
                         SE_WCHAR *owner, SE_WCHAR *table);
/* 0; -66 for a refused name (outputs empty); -12 with nothing written. */
int db_parse_column_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                         const SE_WCHAR *default_owner, SE_WCHAR *database, SE_WCHAR *owner,
                         SE_WCHAR *table, SE_WCHAR *column);
void DB_column_parse_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *database,
                          SE_WCHAR *owner, SE_WCHAR *table, SE_WCHAR *column);
void DB_column_parse_name_no_user(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                  SE_WCHAR *database, SE_WCHAR *owner, SE_WCHAR *table,
                                  SE_WCHAR *column);
/* "SUM(OWNER.TABLE.COLUMN)": the parts and the function name in aggregate
 * (may be null); a name without a function leaves aggregate empty. */
void db_parse_column_with_aggregate(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                    const SE_WCHAR *default_owner, void *unused, SE_WCHAR *owner,
                                    SE_WCHAR *table, SE_WCHAR *column, SE_WCHAR *aggregate);
/* Owner output DB_OWNER_NAME_UNITS, version output DB_VERSION_NAME_UNITS.
 * A version part over DB_VERSION_NAME_UNITS - 1 units, or an owner part the
 * parsers above refuse, leaves both outputs empty. */
void DB_version_parse_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *owner,
                           SE_WCHAR *version);
int db_equal_table_names(DB_ConnectionRecord *conn, const SE_WCHAR *name, const SE_WCHAR *owner,
                         const SE_WCHAR *table);
int db_equal_column_names(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                          const SE_WCHAR *default_owner, const SE_WCHAR *database,
                          const SE_WCHAR *owner, const SE_WCHAR *table, const SE_WCHAR *column);

/* ---- Identifier text -------------------------------------------------------- */

/* 1 when the name must be written in double quotes (blank, punctuation
 * other than # $ _, lower-case ASCII, or a leading digit, _, # or $). */
int db_username_needs_quotes(const SE_WCHAR *name);
/* Removes the surrounding double quotes in place; returns the argument. */
SE_WCHAR *db_strip_delimiters(SE_WCHAR *identifier);
/* The one form in which an identifier is spliced into SQL text: unchanged
 * when it is a plain identifier, else in double quotes (a reserved word
 * too, and one holding a character beyond ASCII that is no letter or digit);
 * a name already in double quotes is kept. 0; -65 for null arguments; -66
 * for an empty name, one holding a double quote, a control character, a dot
 * outside double quotes or a lone surrogate, one over Oracle's 30 bytes (UTF-8, quotes not
 * counted), or one that does not fit capacity units (out is then empty). */
int db_quote_identifier(const SE_WCHAR *name, SE_WCHAR *out, size_t capacity);
/* 1 when the first units of name are one to max_parts names joined by dots
 * outside double quotes, each of which db_quote_identifier would splice
 * exactly as written (a plain name read in upper case, or one already in
 * double quotes), so that the text may stand in SQL as it is; else 0. */
int db_is_sql_name(const SE_WCHAR *name, size_t units, int max_parts);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* The thin layer through which the library creates, reads
 * and frees Oracle objects, numbers, collections and LOBs over the OCI
 * handles of a connection's primary session record.
 *
 * Every operation takes the connection (or a statement descriptor, whose
 * connection is used) and uses that connection's environment, service
 * context and error handle. Results are OCI statuses (0 success) unless a
 * comment says otherwise; an "Oracle error number" result is read from the
 * connection's error handle. Only the type look-ups and the type-state
 * queries record their failures in the connection's extended error.
 * Not here: statement binds and defines of objects (db_access.h), XML DB
 * contexts and XMLType columns (the platform offers no XML DB context).
 */

#include "db_connection.h"
#include "db_sda.h"
#include "db_stream.h"
#include "oci.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host column types that select how LOB data is read and written. */
#define DB_LOB_COLTYPE_BLOB 6
#define DB_LOB_COLTYPE_CLOB 13
#define DB_LOB_COLTYPE_NCLOB 15

/* The SDO_GEOMETRY object as the Oracle client lays it out, and its
 * indicator structure (an OCIInd per attribute, the point's own structure
 * inline). */
typedef struct DB_SdoPoint {
  OCINumber x, y, z;
} DB_SdoPoint;
typedef struct DB_SdoGeometry {
  OCINumber sdo_gtype;
  OCINumber sdo_srid;
  DB_SdoPoint sdo_point;
  OCIArray *sdo_elem_info;
  OCIArray *sdo_ordinates;
} DB_SdoGeometry;
typedef struct DB_SdoPointInd {
  OCIInd _atomic, x, y, z;
} DB_SdoPointInd;
typedef struct DB_SdoGeometryInd {
  OCIInd _atomic;
  OCIInd sdo_gtype;
  OCIInd sdo_srid;
  DB_SdoPointInd sdo_point;
  OCIInd sdo_elem_info;
  OCIInd sdo_ordinates;
} DB_SdoGeometryInd;

/* What db_oci_get_geom_info writes of the SDO_GEOMETRY reader's working
 * record: the fetched value and its indicator, the element-info and
 * ordinate counts, the point-only flag and the srid of the in-memory
 * record. */
struct sdoGEOMETRY;
typedef struct DB_SdoReadContext {
  DB_SdoGeometry *value;
  DB_SdoGeometryInd *indicator;
  int32_t element_count;
  int32_t ordinate_count;
  int32_t point_only;
  struct sdoGEOMETRY *geometry; /* its srid is set; may be null */
} DB_SdoReadContext;

/* ---- Types ---------------------------------------------------------------- */

/* Describes the type named by type_name ("OWNER.NAME" or "NAME", UTF-16)
 * and pins its descriptor into *tdo (valid while the connection's
 * environment lives). 0, or the Oracle error number (recorded). */
int db_oci_get_tdo(DB_ConnectionRecord *conn, const SE_WCHAR *type_name, OCIType **tdo);
/* 0 when the type exists; -1015 when the describe fails with ORA-04043 or
 * ORA-00942; another describe failure's OCI status. */
int db_oci_verify_object_existence(DB_ConnectionRecord *conn, const SE_WCHAR *type_name);

/* ---- Objects -------------------------------------------------------------- */

/* A new instance of tdo (typecode OCI_TYPECODE_OBJECT, or 247 VARRAY / 248
 * TABLE for collections) in *instance_out; freed with db_oci_free_object. */
int db_oci_new_object(DB_ConnectionRecord *conn, OCIType *tdo, OCITypeCode typecode,
                      void **instance_out);
int db_oci_free_object(DB_ConnectionRecord *conn, void *instance);
/* An XML DB context on the connection's primary session into *context
 * (nothing for a null context). 0; -51 when none was made (*context null). */
int db_oci_xml_init(DB_ConnectionRecord *conn, void **context);
/* Frees a context of db_oci_xml_init; null is ignored. */
void db_oci_xml_free(void *context);
/* 0, or the Oracle error number (logged at level 0, not recorded). */
int db_oci_unpin_object(DB_ConnectionRecord *conn, void *instance);
int db_oci_type_get_ind(DB_ConnectionRecord *conn, void *instance, void **indicator_out);
/* OCIAttrSet on the environment (handle type 1), service context (3),
 * server (8) or session (9); any other handle type does nothing: 0. */
int db_oci_global_set_attr(DB_ConnectionRecord *conn, int32_t handle_type, void *value, ub4 length,
                           ub4 attribute);

/* ---- Numbers: "is_signed" non-zero selects signed conversion ------------- */

int db_oci_NUMBER_from_int(DB_ConnectionRecord *conn, int32_t value, int32_t is_signed,
                           OCINumber *number_out);
int db_oci_NUMBER_from_int64(DB_ConnectionRecord *conn, int64_t value, int32_t is_signed,
                             OCINumber *number_out);
int db_oci_NUMBER_to_int(DB_ConnectionRecord *conn, const OCINumber *number, int32_t is_signed,
                         int32_t *int_out);
int db_oci_NUMBER_from_double(DB_ConnectionRecord *conn, double value, OCINumber *number_out);
int db_oci_NUMBER_to_double(DB_ConnectionRecord *conn, const OCINumber *number, double *double_out);
/* The count NUMBERs into doubles_out in one call; the Oracle error of the
 * first that does not convert (the values before it written). */
int db_oci_NUMBER_array_to_double(DB_ConnectionRecord *conn, const OCINumber **numbers,
                                  int32_t count, double *doubles_out);

/* ---- Strings -------------------------------------------------------------- */

/* ---- Collections ---------------------------------------------------------- */

/* Append a copy of element (not null); the Oracle error number on failure
 * (not recorded). */
int db_oci_append_column_to_type(DB_ConnectionRecord *conn, const void *element,
                                 OCIColl *collection);
/* Append a NULL element (element gives the slot's type only). */
int db_oci_append_null_to_type(DB_ConnectionRecord *conn, const void *element, OCIColl *collection);
/* Append count values in order as signed NUMBERs; stops at the first
 * failure and returns it; 0 for count < 1. */
int db_oci_collection_append_int_array(DB_ConnectionRecord *conn, const int32_t *values,
                                       int32_t count, OCIColl *collection);
/* The same for 64-bit values (state ids). */
int db_oci_collection_append_int64_array(DB_ConnectionRecord *conn, const int64_t *values,
                                         int32_t count, OCIColl *collection);
int db_oci_collection_append_double_array(DB_ConnectionRecord *conn, const double *values,
                                          int32_t count, OCIColl *collection);
/* Empties the collection. */
int db_oci_trim_elements(DB_ConnectionRecord *conn, OCIColl *collection);
int db_oci_get_collection_size(DB_ConnectionRecord *conn, const OCIColl *collection, sb4 *size_out);
/* Element index (0-based); *is_null_out 1 when its indicator is NULL. */
int db_oci_get_element(DB_ConnectionRecord *conn, const OCIColl *collection, sb4 index,
                       boolean *exists_out, void **element_out, int32_t *is_null_out);
int db_oci_get_element_array(DB_ConnectionRecord *conn, const OCIColl *collection, sb4 index,
                             boolean *exists_out, void **elements_out, void **indicators_out,
                             uword *count_inout);

/* Binds the count ids as a collection of the connection's number-table type
 * (numtab_tdo) to ":numtab"; the collection is the stream's multiset_object
 * until db_oci_free_multiset. 0, -65 without a type, or the failure. */
int db_sda_array_bind_multiset(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t count,
                               const int32_t *ids);
void db_oci_free_multiset(DB_StreamRecord *stream);

/* ---- SDO_GEOMETRY header -------------------------------------------------- */

/* Reads the header of a fetched SDO_GEOMETRY into context: 0, -999 for a
 * NULL geometry, -998 for one with neither elements nor point, or the OCI
 * status of a failed size read. */
int db_oci_get_geom_info(DB_ConnectionRecord *conn, DB_SdoReadContext *context,
                         DB_SdoGeometry *value, DB_SdoGeometryInd *indicator);

/* ---- LOB locators --------------------------------------------------------- */

/* A new locator marked empty; freed with db_oci_LOB_free_descriptor. */
int db_oci_LOB_alloc_descriptor(DB_ConnectionRecord *conn, OCILobLocator **locator_out);
/* An array of count empty locators (malloc'd); -12 when the array cannot
 * be had; stops at the first failure; nothing for count < 1. */
int db_oci_LOB_alloc_descriptors(DB_ConnectionRecord *conn, OCILobLocator ***out, int32_t count);
/* Mark the first count locators empty; stop at the first failure. */
int db_oci_LOB_set_descriptors(DB_ConnectionRecord *conn, OCILobLocator **array, int32_t count);
int db_oci_LOB_initialize_descriptors(DB_ConnectionRecord *conn, OCILobLocator **array,
                                      int32_t count);
int db_oci_set_empty_lob(DB_ConnectionRecord *conn, OCILobLocator *locator);
/* -65 for a null argument; clears *locator on success. */
int db_oci_LOB_free_descriptor(OCILobLocator **locator);
/* 0 for a null array; the first failure keeps the array. */
int db_oci_LOB_free_descriptors(OCILobLocator **locators, int32_t count);
int db_oci_LOB_get_length(DB_ConnectionRecord *conn, OCILobLocator *locator, ub4 *length_out);
int db_oci_LOB_copy(DB_ConnectionRecord *conn, OCILobLocator *src, OCILobLocator *dst, ub4 amount,
                    ub4 src_offset, ub4 dst_offset);
int db_oci_LOB_locator_assign(DB_ConnectionRecord *conn, const OCILobLocator *src,
                              OCILobLocator **dst_inout);
/* lob_type OCI_TEMP_BLOB or OCI_TEMP_CLOB; session duration, no cache. */
int db_sda_LOB_create_temp(DB_SDA_DEF *sda, OCILobLocator *locator, ub1 lob_type);
int db_sda_LOB_free_temp(DB_SDA_DEF *sda, OCILobLocator *locator);
/* Frees the LOB only when it is temporary. */
int db_oci_LOB_free_temp(DB_ConnectionRecord *conn, OCILobLocator *locator);

/* ---- LOB data: column_type 13 CLOB, 15 NCLOB (UTF-16), else bytes --------- */

/* One piece: *amount_inout characters (CLOB) or bytes in; bytes read out.
 * 0 or the Oracle error number. */
int db_sda_LOB_read(DB_SDA_DEF *sda, OCILobLocator *locator, void *buffer, ub4 buflen, ub4 offset,
                    ub4 *amount_inout, int32_t column_type);
/* Polling read from offset (1: first piece; other: next piece): 99 while
 * pieces remain, 0 with the last one; *amount_inout (characters for
 * character LOBs, else bytes; 0 all) in, bytes read out. A failed piece
 * returns its Oracle error number with amount 0: never the end of the LOB. */
int db_sda_LOB_read2(DB_SDA_DEF *sda, OCILobLocator *locator, void *buffer, oraub8 buflen,
                     oraub8 offset, oraub8 *amount_inout, int32_t column_type);
/* OCILobArrayRead with the column type's character set pair; OCI status. */
int db_sda_LOB_Array_read(DB_SDA_DEF *sda, ub4 *iterations, OCILobLocator **locators,
                          oraub8 *byte_amounts, oraub8 *char_amounts, oraub8 *offsets,
                          void **buffers, oraub8 *buffer_lengths, ub1 piece, int32_t column_type);
/* One-piece write of buflen bytes at offset (characters for character
 * LOBs); *amount_inout in and out as OCILobWrite takes and reports it
 * (characters for character LOBs, never doubled). 0 or the Oracle error
 * number. */
int db_sda_LOB_write(DB_SDA_DEF *sda, OCILobLocator *locator, void *buffer, ub4 buflen, ub4 offset,
                     ub4 *amount_inout, int32_t column_type);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* Proxy sessions of a connection: opening (or finding) a user
 * session of another database user through the primary session and making
 * it active, going back to the primary, the transaction operations
 * forwarded to a proxy's own transaction state, the log-file counters of
 * the active session and the clean-up of what proxies leave behind.
 *
 * The session record and its chain are in db_oci_session.h; log-on and
 * disconnect (which ends and frees the proxy records) in db_access.h; the
 * host-facing switch and transaction calls in the instance subsystem.
 */

#include <stdint.h>

#include "db_connection.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operation codes of db_trans_op_active_proxy_session: one per host
 * transaction call that forwards to the active proxy session. */
enum {
  DB_PROXY_OP_USER_START = 1,
  DB_PROXY_OP_UPDT_START = 2,
  DB_PROXY_OP_UPDT_COMMIT = 3,
  DB_PROXY_OP_UPDT_ROLLBACK = 4,
  DB_PROXY_OP_DEF_START = 5,
  DB_PROXY_OP_DEFWR_START = 6,
  DB_PROXY_OP_DEF_COMMIT = 7,
  DB_PROXY_OP_DEF_ROLLBACK = 8,
  DB_PROXY_OP_USER_COMMIT = 9,
  DB_PROXY_OP_USER_ROLLBACK = 10,
  DB_PROXY_OP_SET_AUTOCOMMIT = 11, /* value: the interval */
  DB_PROXY_OP_GET_AUTOCOMMIT = 12, /* out: the interval */
  DB_PROXY_OP_AUTO_COMMIT_CONTROL = 13,
  DB_PROXY_OP_AUTO_COMMIT_BUFFERS = 14, /* out: 1 when the buffers are due */
  DB_PROXY_OP_COMMIT_VERSIONED = 15,
  DB_PROXY_OP_RELEASE_REQUESTS = 16,
  DB_PROXY_OP_NONE = 17,
  DB_PROXY_OP_IS_USER_TRANS = 18 /* out: 1 inside a user transaction */
};

/* One transaction operation (DB_PROXY_OP_*) on the proxy record whose
 * connection id is proxy_id; value and out as the op codes say. Returns 0;
 * -51 when a commit or rollback it runs fails (the Oracle error recorded in
 * the connection, except for DB_PROXY_OP_RELEASE_REQUESTS); 0 and nothing
 * done when there is no such record. */
int db_trans_op_active_proxy_session(DB_ConnectionRecord *conn, int32_t proxy_id, int32_t op,
                                     int32_t value, int32_t *out);

/* Log-file counters of the active session: the connection's own fields
 * while the primary is active, else the active proxy record's. A get with
 * no such record answers 0; sets and the increment return 0. */
int32_t db_get_logstandaloneid_activesession(DB_ConnectionRecord *conn);
int db_increment_logstandaloneid_activesession(DB_ConnectionRecord *conn);
int32_t db_get_sessionlog_created_activesession(DB_ConnectionRecord *conn);
int db_set_sessionlog_created_activesession(DB_ConnectionRecord *conn, int32_t value);
int32_t db_get_sessionlogpoolid_activesession(DB_ConnectionRecord *conn);
int db_set_sessionlogpoolid_activesession(DB_ConnectionRecord *conn, int32_t value);
int32_t db_get_verified_8xlogs_activesession(DB_ConnectionRecord *conn);
int db_set_verified_8xlogs_activesession(DB_ConnectionRecord *conn, int32_t value);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* Small process-wide services the host calls directly:
 * temporary files, message catalogues and child programs. None of them is
 * used by the rest of the library; code pages are above.
 */

#include <stdint.h>

#include "qel_log.h"
#include "qel_types.h"

#define DB_TEMP_PATH_BYTES 1024 /* the directory, terminator included */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Temporary files ----------------------------------------------------- */

/* Keeps dir (cut to 1023 bytes of UTF-8) as the directory of temporary files
 * and ecode as the place for the system error number of a failed temporary
 * file operation (may be null). Call once before the two below. */
void initialize_temporary_files(const SE_WCHAR *dir, int32_t *ecode);
/* Creates a new file "qel" + six random characters in the directory, readable
 * and writable by the owner only, and opens it; an existing file of that name
 * is never opened. *path := the allocated path, *fd := its descriptor (both
 * the caller's until cleanup_temporary_file). 0, or -59 with the system error
 * number stored (then *path is null). */
int open_temporary_file(char **path, int *fd);
/* Closes fd (when not negative), removes the file and frees path (either may
 * be absent: a null path only closes). */
void cleanup_temporary_file(char *path, int fd);

/* ---- Message catalogues -------------------------------------------------- */

typedef struct SE_MessageCatalog {
  char *file_text;      /* the whole file, terminated */
  char **message_lines; /* start of each message, then one end pointer */
  char **warning_lines; /* start of each warning, then one end pointer */
  int32_t message_count;
  int32_t warning_count;
} SE_MessageCatalog;

/* Loads <home>/locale/msg/<language>/<name>_error.msg into catalog and
 * splits it into message and warning entries. 0; -12 out of memory; -1011
 * when the file is missing, unreadable or its path longer than 511 bytes
 * (logged at level 0 in errlog). The caller frees with
 * free_message_catalog. */
int read_message(const char *home, const char *name, const char *language,
                 SE_MessageCatalog *catalog, SE_ERRLOG errlog);
/* Frees what read_message allocated and zeroes the record. */
void free_message_catalog(SE_MessageCatalog *catalog);

/* ---- Child programs ------------------------------------------------------ */

typedef void (*SubPrograms_DeathHandlerFn)(int32_t pid, int32_t wait_status);
typedef void (*SubPrograms_StopHandlerFn)(void);

/* Starts the service: the four FIFOs <dir>/qel_client_to_server_FIFO_<name>_<n>
 * and <dir>/qel_server_to_client_FIFO_<name>_<n> (n = 0, 1; mode 0666; an old
 * file of that name is replaced) and the thread that reaps ended children and
 * calls handler(pid, status) once for each. Blocks SIGUSR1 and SIGCHLD in the
 * calling thread; they must stay blocked in every other thread of the
 * process (SubPrograms_SaveDeathHandling), as delivering either ends the
 * process. 0, or -1 when the thread or a FIFO cannot be made. */
int32_t SubPrograms_Initialize(const char *dir, const char *name,
                               SubPrograms_DeathHandlerFn handler);
/* Forks and executes program (searched in PATH) with the arguments: program,
 * the n given strings, this process's id, the pair's client-to-server and
 * server-to-client FIFO paths. *read_fd and *write_fd := the two FIFOs of the
 * pair, opened here, the caller's to close. The child's id; -1 for a bad
 * pair, a FIFO that cannot be opened or a failed fork; -12 without memory. */
int32_t SubPrograms_StartProgram(void *reserved, int32_t pair, const char *program, int *read_fd,
                                 int *write_fd, void *reserved2, int32_t n, ...);
/* As above for <home>/bin/wokad, run under the user's group and user id with
 * LD_LIBRARY_PATH=<home>/lib:/usr/lib. -25 (nothing opened or started) when
 * this process may not switch to that user. A user that does not exist ends
 * the child with status 1. */
int32_t SubPrograms_StartProgramAsUser(void *reserved, int32_t pair, const char *home, int *read_fd,
                                       int *write_fd, const SE_WCHAR *user, void *reserved2,
                                       void *reserved3, int32_t n, ...);
/* SIGTERM or SIGKILL to the process: 0, or -3 when it cannot be sent. */
int32_t SubPrograms_StopProgram(int32_t pid);
int32_t SubPrograms_TerminateProgram(int32_t pid);
/* 1 when the process exists, else 0. */
int32_t SubPrograms_ProgramAlive(int32_t pid);
/* 0 leaves ended children unreaped; non-zero reaps those at once (in the
 * calling thread) and turns reaping on again. Not from the death handler. */
void SubPrograms_DeathHandling(int32_t on);
/* Blocks SIGUSR1 and SIGCHLD in the calling thread and wakes the service. */
void SubPrograms_SaveDeathHandling(void);
/* Removes the FIFOs, reaps the children that have ended (calling the
 * handler) and ends the service thread; returns once it has ended (at once
 * when called from the death handler). Nothing without a started service. */
void SubPrograms_End(void);
/* SIGTERM and SIGINT call handler and end the process with status 0 (an
 * ignored SIGINT stays ignored). */
void SubPrograms_OnStop(SubPrograms_StopHandlerFn handler);
/* Non-zero unblocks SIGTERM in the calling thread, 0 blocks it. */
void SubPrograms_StopHandling(int32_t on);
/* Ends the calling thread with that status. */
void SubPrograms_ThreadExit(int32_t status);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* SQL text buffers, WHERE-clause helpers, the string pools
 * and the connection ids: what other subsystems call to assemble statement
 * text and to convert short texts between UTF-16 and 8-bit.
 *
 * Status results: 0 success, -12 out of memory, -250 a piece does not fit a
 * caller's fixed buffer (SE_SQL_TEXT_TOO_LONG).
 */

#include "db_connection.h"
#include "db_sqlstring.h"
#include "db_stream.h"
#include "qel_types.h"

/* Capacity in bytes a caller gives its own buffer to mean "no limit". */
#define DB_SQLSTRING_UNBOUNDED_SIZE 2147483647

#ifdef __cplusplus
extern "C" {
#endif

/* ---- SQL text buffers ------------------------------------------------------ */

/* Hands out an empty buffer of the connection's pool in *out (the pointer
 * stays valid until db_free_SQLstring_pool). 0, or -12 with *out null. The
 * caller returns it with db_release_SQLstring. */
int db_get_SQLstring(DB_ConnectionRecord *conn, DB_SQLstring **out);
/* The buffer becomes free and empty, its memory kept; a pointer that is not
 * one of the pool's is ignored. */
void db_release_SQLstring(DB_ConnectionRecord *conn, DB_SQLstring *str);
/* Frees every pooled buffer and node (also those still handed out) and
 * resets the head node; the pool can be used again afterwards. */
void db_free_SQLstring_pool(DB_ConnectionRecord *conn);

/* Append an 8-bit (UTF-8) or UTF-16 piece; a null or empty piece changes
 * nothing. 0, -12 (text unchanged) or -250 (fixed buffer, text unchanged). */
int db_SQLstring_concat(DB_SQLstring *str, const char *piece);
int db_SQLstring_concatW(DB_SQLstring *str, const SE_WCHAR *piece);
/* A newline when the buffer is pretty, else nothing; the append's status. */
int db_SQLstring_eol(DB_SQLstring *str);

/* ---- WHERE-clause helpers -------------------------------------------------- */

/* 1 for null, empty, or only spaces, tabs and line feeds; else 0. */
int db_is_string_empty(const SE_WCHAR *text);
/* The longest host text the checks below read, in UTF-16 units (4 MiB):
 * longer text is refused with -250 (SE_SQL_TEXT_TOO_LONG) before any of it
 * is read, by every check and by db_condition_sql. No condition, query,
 * clause or list a host writes comes near it; what a statement holding
 * such text costs the client and the server grows with its length. */
#define DB_HOST_TEXT_MAX_UNITS ((size_t)2 * 1024 * 1024)
/* The one check of a condition the host writes in SQL before it is spliced
 * into a statement: 0 when it stands as one piece of SQL read as Oracle
 * reads it (q'[...]' quoting, quoted names and comments included); -66 for
 * text that is not valid Oracle SQL tokens, an unterminated literal or
 * quoted name, unbalanced parentheses, a ";" or comment outside literals,
 * FOR UPDATE inside parentheses (Oracle locks for a whole statement only),
 * or, outside parentheses, a set operator or a clause (UNION, INTERSECT,
 * MINUS, ORDER BY, GROUP BY, HAVING, CONNECT BY, START WITH, FOR UPDATE,
 * FETCH); -250 for text longer than DB_HOST_TEXT_MAX_UNITS; -12; -65 for
 * null. Splice it in parentheses (db_condition_sql). The check holds the
 * text's UTF-8 copy and a few tokens, whatever the text's length. */
int db_check_condition(const SE_WCHAR *condition);
/* db_check_condition's check with a hint comment allowed before any token
 * (the library's own subqueries carry hints): for pieces of a statement
 * that the library's callers and the host alike write. A hint holds no
 * "/" "*", not even one whose star ends it ("/" "*+ x /" "*" "/": a server
 * that nests comments reads past its end). 0, -66, -250, -12 or -65. */
int db_check_hinted_condition(const SE_WCHAR *condition);
/* The check of a FROM list the host writes: 0 when it is one or more
 * items separated by commas, each a table name of one to three parts
 * (plain or in double quotes) with at most an alias; -66 for anything
 * else (a subquery, a join, a clause, a comment); -250 for text longer
 * than DB_HOST_TEXT_MAX_UNITS; -65 for null. */
int db_check_from_list(const SE_WCHAR *from);
/* The size rule of the checks alone, for host text that a caller reads
 * before it checks it: 0 when text (null counts as empty) is no longer
 * than DB_HOST_TEXT_MAX_UNITS, else -250; it reads no further than one unit
 * past that length. */
int db_check_host_text_size(const SE_WCHAR *text);
/* The status a caller answers for host text one of these checks refused:
 * the size refusal (-250) and a failed allocation (-12) as they are, any
 * other refusal as `refused` (the caller's own code for text that is no
 * such piece of SQL). */
int db_host_text_status(int check, int refused);
/* The check of a complete query the host writes: 0 when it is one SELECT
 * (or WITH, or a query in parentheses) standing as one piece of SQL as
 * db_check_condition reads it, hint comments (as db_check_hinted_condition
 * takes them), set operators and clauses allowed; -66 for anything else (a
 * second statement, a comment, unbalanced parentheses, FOR UPDATE inside
 * parentheses, another kind of statement, the words INSERT, UPDATE, DELETE
 * or MERGE); -250 for text longer than DB_HOST_TEXT_MAX_UNITS; -12; -65 for
 * null. */
int db_check_query(const SE_WCHAR *query);
/* The check of a grouping or ordering clause the host writes after its
 * query: 0 when it is GROUP BY or ORDER BY and what follows, standing as
 * one piece of SQL as db_check_condition reads it, with no clause outside
 * parentheses but GROUP BY, HAVING and ORDER BY; -66 for anything else;
 * -250 for text longer than DB_HOST_TEXT_MAX_UNITS; -12; -65 for null. */
int db_check_by_clause(const SE_WCHAR *clause);
/* The check of an optimizer hint the host writes: 0 when the text is one
 * hint comment ("/" "*+ ... *" "/", blanks around it, no "/" "*" in it as
 * db_check_hinted_condition says) and nothing else; -66 otherwise; -250
 * for text longer than DB_HOST_TEXT_MAX_UNITS; -65 for null. */
int db_check_hint(const SE_WCHAR *hint);
/* Appends the host's constraint to sql in place: " and (<condition>)" (a
 * leading WHERE is dropped), or " <constraint>" for one that begins with
 * ORDER, GROUP or UNION. The caller's buffer must have room. 0; a blank
 * constraint (or a WHERE alone) changes nothing. -250 for a constraint
 * longer than DB_HOST_TEXT_MAX_UNITS; -66 (sql unchanged) when the
 * condition fails db_check_condition, an ORDER or GROUP constraint
 * db_check_by_clause, or what follows UNION [ALL] db_check_query. */
int DB_sql_append_constraint(SE_WCHAR *sql, const SE_WCHAR *constraint);
/* Pointer into clause past leading blanks and a leading "where "; null when
 * nothing is left. Nothing is copied. */
SE_WCHAR *db_leftjust_where_clause(const SE_WCHAR *clause);

#ifdef __cplusplus
}
#include <string>
/* The host's condition as one operand of a statement: checked as
 * db_check_condition does and written in parentheses into *out. With
 * ordered given (a scan's where text) the text may end in an ORDER BY
 * outside parentheses, which follows the operand; *ordered tells whether
 * it did. 0; -66 for text that is not one condition (or holds none); -250
 * for text longer than DB_HOST_TEXT_MAX_UNITS; -12; -65 for null. */
int db_condition_sql(const SE_WCHAR *text, std::u16string *out, bool *ordered = nullptr);

/* ---- Host SQL text as tokens (sql_tokens.cpp) ---------------------------------
 * Every rewrite or look-up of names, markers and placeholders in host text
 * reads it through these, so that what a literal, a quoted name or a
 * comment holds is never taken for SQL. */
#include <string_view>
#include <vector>

#include "qel_sqllex.h"
/* The text as the shared tokenizer reads it (qel_sqllex.h, spans in UTF-16
 * units), each "?" parameter marker outside literals, quoted names and
 * comments an operator token "?" of its own; the last token is End. False
 * when the text is no SQL the tokenizer reads. */
bool db_sql_tokens(std::u16string_view text, std::vector<qel_sql::Token> *tokens);
/* Replaces in clause each run of tokens spelt as `qualifier` ("OWNER.TABLE.",
 * "TABLE.", "SHAPE.AREA": any case for plain names, a plain and a quoted
 * name of the same text alike, blanks around dots allowed) by replacement;
 * with not_after_dot, a run that follows a "." is left (it is the tail of a
 * longer name). Text inside literals, quoted names that differ and comments
 * is never touched. *replaced (when given) counts the runs replaced. False,
 * with clause unchanged, when either text is no SQL the tokenizer reads. */
bool db_replace_qualifier(std::u16string *clause, const std::u16string &qualifier,
                          const std::u16string &replacement, bool not_after_dot,
                          int *replaced = nullptr);
/* Whether the statement text names the placeholder `name` (":lf_data_id",
 * any case) as a placeholder, not inside a literal, quoted name or comment.
 * A text the tokenizer cannot read is searched as plain text. */
bool db_sql_names_bind(std::u16string_view sql, const char *name);
/* A table entry of a query's table list ("OWNER.TABLE", "TABLE ALIAS",
 * "\"MY TABLE\" A"): the table name without its alias, cut at the first
 * blank outside double quotes; *alias (when given) receives the alias after
 * the blanks, empty for none. A null entry is an empty name. */
std::u16string db_table_entry_name(const SE_WCHAR *entry, std::u16string *alias = nullptr);
extern "C" {
#endif

/* ---- String pools ------------------------------------------------------------ */

/* Convert into slot n (1 and up) of the connection's UTF-16 or 8-bit pool;
 * the result stays valid until the same slot is used again. When the slot
 * cannot be had the result is a static "?" that must not be written. */
SE_WCHAR *TOWSTR(DB_ConnectionRecord *conn, const char *text, int slot);
char *TOASTR(DB_ConnectionRecord *conn, const SE_WCHAR *text, int slot);
/* Make sure the slot exists and holds at least `units` UTF-16 units (or
 * `bytes` bytes); 0 or -12 (the pool keeps what it had). */
int S_alloc_wstr_pool(DB_ConnectionRecord *conn, int slot, int units);
int S_alloc_astr_pool(DB_ConnectionRecord *conn, int slot, int bytes);

/* ---- Connection ids ---------------------------------------------------------- */

/* The active proxy session's id when a proxy is in use, else the
 * connection's own. */
int32_t db_get_current_qel_id(DB_ConnectionRecord *conn);
void db_set_qel_id(DB_ConnectionRecord *conn, int32_t id);

/* ---- Connection settings asked for by the streams --------------------------- */

/* MAXARRAYSIZE of the connection's server configuration; its default (100)
 * while the connection has none. */
int32_t db_conn_get_max_arr_size(DB_ConnectionRecord *conn);
/* The first of count new feature ids of the stream's layer from the host's
 * feature-id range service: -1 when the host offers none (or the stream has
 * no layer), else the service's answer unchanged (-51: the Oracle error is
 * in the connection's xerr). */
int32_t db_layer_get_fid_range(DB_StreamRecord *stream, int32_t count);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* Creating and releasing a stream record, its mode
 * setters, its miscellaneous cursor and the draining of its BLOB
 * statements. The record itself is in db_stream.h.
 *
 * Statuses: 0 success; -12 out of memory; -65 a null argument where one is
 * required; -66 a value out of range. Release never fails: failures of the
 * row-lock flush, the BLOB drain and the text-index update are written to
 * the connection's error log at level 1 and the release goes on.
 */

#include "db_connection.h"
#include "db_stream.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates a zero-filled stream on conn with the defaults of the record,
 * copies the description block and the settings (array_size lowered to
 * 250), initialises its 19 statement descriptors and resets the
 * connection's stream SQL text buffers. *out gets the stream, which the
 * caller releases with DB_stream_free and then free(). 0; -12 with *out
 * null; -65 for a null out or connection. info and settings may be null
 * (empty block, zero settings). */
int DB_stream_init(DB_StreamRecord **out, DB_ConnectionRecord *conn, const DB_StreamInfo *info,
                   const DB_StreamSettings *settings);
/* Releases what the stream holds and returns the record to its created
 * state (the settings, the description block, the connection link and the
 * release index are kept); query_spec also releases the query
 * specifications, release_all the per-column buffers. Calling it again is
 * harmless. Returns the stream (null for null). */
DB_StreamRecord *DB_stream_close(DB_StreamRecord *stream, int query_spec, int release_all);
/* DB_stream_close with both flags; the caller frees the record. */
void DB_stream_free(DB_StreamRecord *stream);
/* Frees the stream's per-position indicator and length arrays (as many as
 * the larger of column_count and position_array_count) and its row slots,
 * as the close does; for a stream whose select list is set up again. */
void db_stream_free_position_arrays(DB_StreamRecord *stream);

/* The close's release slots: what higher subsystems keep in a stream is
 * freed through a fixed table, one slot per kind of state, which the close
 * calls in its fixed order (stream_close.cpp); an empty slot is skipped. A
 * subsystem fills its slot once, in the module that allocates the state,
 * when the library is loaded. */
typedef enum DB_StreamReleaseSlot {
  DB_STREAM_RELEASE_ROW_LOCKS,         /* flush of pending row locks (write) */
  DB_STREAM_RELEASE_ATTRIBUTE_BUFFERS, /* fetch buffers (query) */
  DB_STREAM_RELEASE_FEATURE_ARRAY,     /* fetched features (query) */
  DB_STREAM_RELEASE_SQLTYPE,           /* SDO_GEOMETRY state (geometry) */
  DB_STREAM_RELEASE_SEARCH,            /* search state (query) */
  DB_STREAM_RELEASE_QUERY_INFO,        /* state: the query info (query) */
  DB_STREAM_RELEASE_ST_GEOMETRY,       /* ST_GEOMETRY state (geometry) */
  DB_STREAM_RELEASE_FEATURE_SPECS,     /* query specifications (query) */
  DB_STREAM_RELEASE_XMLDB_HANDLE,      /* state: an XMLType handle (xml) */
  DB_STREAM_RELEASE_TEMP_LOG,          /* state: a temporary log's name (logfile) */
  DB_STREAM_RELEASE_XML_TEXT_INDEXES,  /* state: an XML handle; its text indexes (xml) */
  DB_STREAM_RELEASE_XML_HANDLE,        /* state: an XML handle (xml) */
  DB_STREAM_RELEASE_INSERT,            /* insert state (write) */
  DB_STREAM_RELEASE_UPDATE,            /* update state (write) */
  DB_STREAM_RELEASE_RASTER,            /* raster handle (raster) */
  DB_STREAM_RELEASE_SPATIAL_CACHE,     /* the connection's spatial cache (instance) */
  DB_STREAM_RELEASE_LENT_STATEMENTS,   /* statements the caches lent the stream (instance) */
  DB_STREAM_RELEASE_SLOTS
} DB_StreamReleaseSlot;
/* A slot's release: the stream, the state the slot names above (else null)
 * and the close's release_all. The status of a release that can fail (the
 * close logs it and goes on), else 0. */
typedef int (*DB_StreamRelease)(DB_StreamRecord *stream, void *state, int release_all);
/* Fills a slot (a later fill replaces an earlier one); 1, or 0 for a slot
 * out of range. */
int db_stream_set_release(DB_StreamReleaseSlot slot, DB_StreamRelease release);

/* Whether the stream's select list carries the auto-log id column: an
 * auto-log is on, has ids, and the search asked for the id column. */
static inline int db_stream_autologs_ids(const DB_StreamRecord *s) {
  return s->autolog_on && s->autolog_count > 0 &&
         (s->search_info.autolog_flags & DB_SEARCH_AUTOLOG_ID_COLUMN) != 0;
}

/* Mode 0 to 3 (compared unsigned): stored, 0; anything else -66, nothing
 * changed. -65 for a null stream. */
int DB_stream_set_operation_mode(DB_StreamRecord *stream, int32_t mode);
/* Store the value; 0 (-65 for a null stream). */
int DB_stream_set_invalidshape_mode(DB_StreamRecord *stream, int32_t mode);
int DB_stream_set_rastercolumn_id(DB_StreamRecord *stream, int32_t id);
/* -65 when the stream or the place is null; else the id and 0. */
int DB_stream_get_rastercolumn_id(DB_StreamRecord *stream, int32_t *id);
/* Store the mode when the stream is not null; always 0. */
int DB_stream_set_schema_edit_mode(DB_StreamRecord *stream, int32_t mode);
int DB_stream_set_noreg_insert_mode(DB_StreamRecord *stream, int32_t mode);
/* When the stream is not null: stores the mode, splits table (the session
 * user as default owner) into table_owner and table_name, and copies text
 * into noreg_dml_table (cut to fit). Always 0. */
int DB_stream_set_noreg_dml_mode(DB_StreamRecord *stream, const SE_WCHAR *table,
                                 const SE_WCHAR *text, int32_t mode);
/* Frees the stream's layer when it is the stream's own (layer id -1) and
 * clears the stream's layer pointer either way. */
void db_stream_release_own_layer(DB_StreamRecord *stream);

/* Empties the SDO_GEOMETRY state of a new stream (build-feature 1, index
 * dimensions and export dimension code -1); 0. */
int db_sqltype_init(DB_StreamRecord **place);

/* Fetches and discards the pieces still pending on the stream's BLOB
 * statements (status 99), through a 60,000-byte work buffer. 0 (nothing
 * pending), -12, the status of a failed piece set-up, or the last fetch
 * status (stored in each entry). */
int S_fetch_and_discard_blobs(DB_StreamRecord *stream);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------- */

/* Oracle value formats and bind arrays: the 7-byte DATE, the
 * 11-byte TIMESTAMP and VARNUM conversions, integer bind arrays with their
 * ":s<n>" placeholder names, the IN-list rewrites and the LOB bind records.
 *
 * DATE bytes: century + 100, year in century + 100, month, day, hour + 1,
 * minute + 1, second + 1. TIMESTAMP: a DATE and the nanoseconds as a
 * big-endian 32-bit integer. VARNUM: a length byte, the exponent byte and
 * base-100 digits (negative values end with byte 102).
 */

#include <stdint.h>
#include <time.h>

#include "db_connection.h"
#include "db_lob.h"
#include "db_stream.h"
#include "qel_types.h"

#define DB_DATE_BYTES 7
#define DB_TIMESTAMP_BYTES 11
#define DB_VARNUM_BYTES 22    /* room for any VARNUM; 64-bit values need 12 */
#define DB_BIND_NAME_BYTES 10 /* one ":s<n>" name */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Dates and numbers ----------------------------------------------------- */

/* DATE to struct tm (zeroed first; tm_wday and tm_yday computed, tm_isdst
 * -1) and back. */
void db_dbms_to_qel_date(const unsigned char *date, struct tm *out);
void db_qel_date_to_dbms(const struct tm *tm, unsigned char *date);
/* OLE date to TIMESTAMP (milliseconds in the fraction). 0, or the host's
 * status for a date it cannot split (the TIMESTAMP is then zeroed). */
int db_OleDate_to_dbms_timestamp(double ole_date, unsigned char *timestamp);
/* 64-bit integer to VARNUM (at most 12 bytes written); always 1. */
int db_int64_to_varnumber(int64_t value, unsigned char *varnum);
/* The integer part of a VARNUM, truncated toward zero: 1 with *out set, or
 * 0 with *out 0 when it does not fit 64 bits or the VARNUM is malformed. */
int db_varnumber_to_int64(const unsigned char *varnum, int64_t *out);
/* The id after the largest one in use (a MAX read from a table): 0 with
 * *next = largest + 1, or -41 (*next untouched) when largest is the last
 * 32-bit id. */
int db_id_after(int32_t largest, int32_t *next);

/* ---- Integer bind arrays --------------------------------------------------- */

/* One value per comma-separated item of list (each read from its start as
 * atoll / atoi read it) and one ":s<n>" name per value, numbered from 1. 0,
 * -1 for a null list, -66 for an item whose number does not fit the values
 * (64 or 32 bits), -12 (nothing kept in either failure). Free with the
 * matching free function. */
int db_gen_int64_bind_array(const char *list, int32_t *count, int64_t **values, char ***names);
void db_free_int64_bind_array(int64_t *values, char **names, int32_t count);
int db_gen_integer_bind_array(const char *list, int32_t *count, int32_t **values, char ***names);
/* Frees *values (and clears it), each name and the name array. */
void db_free_integer_bind_array(int32_t **values, char **names, int32_t count);

/* Rewrites "<column> IN (<numbers>)" of a where clause into ":s1,:s2,..."
 * placeholders. With no such list: 0, *count 0, nothing allocated, *where_out
 * null. Otherwise the values, names and the new clause (malloc'd) go to the
 * caller, who frees them (db_free_integer_bind_array, free). 0 or -12. */
int db_gen_bind_string(const SE_WCHAR *where, const SE_WCHAR *column, int32_t *count,
                       int32_t **values, char ***names, SE_WCHAR **where_out);

/* ---- LOB bind records ------------------------------------------------------- */

/* Clears the record (position -1) and initialises its two descriptors. */
void db_LOB_initialize(DB_ConnectionRecord *conn, DB_LOB_DEF *lob);
/* Row texts and `rows` empty locators; the locator allocation's status, or
 * -12 (nothing kept). */
int db_LOB_alloc_bind_arrays(DB_ConnectionRecord *conn, DB_LOB_DEF *lob, int32_t rows);
/* Frees the rows, descriptors, locators and work buffers; the locator
 * release's status. */
int db_LOB_free_bind_arrays(DB_LOB_DEF *lob, int32_t rows);
void db_BLOBTYPE_initialize(BLOBTYPE *blob);
/* Frees the LOB records' arrays and the record's arrays; all fields zero. */
void db_BLOBTYPE_free(BLOBTYPE *blob);

#ifdef __cplusplus
}

/* A statement descriptor that frees itself when it leaves its scope: made
 * for conn with the bind and define counts given (db_sda_init), freed with
 * db_sda_free on every way out of the scope. Passed where a DB_SDA_DEF *
 * is wanted; neither copied nor moved (the descriptor's handles are its
 * own). */
class DB_ScopedSda {
 public:
  explicit DB_ScopedSda(DB_ConnectionRecord *conn, int32_t nbinds = 0, int32_t ndefines = 0) {
    db_sda_init(conn, &sda_);
    sda_.nbind_cols = nbinds;
    sda_.ndfn_cols = ndefines;
  }
  ~DB_ScopedSda() { db_sda_free(&sda_); }
  DB_ScopedSda(const DB_ScopedSda &) = delete;
  DB_ScopedSda &operator=(const DB_ScopedSda &) = delete;

  operator DB_SDA_DEF *() { return &sda_; }
  DB_SDA_DEF *operator->() { return &sda_; }
  DB_SDA_DEF *get() { return &sda_; }

 private:
  DB_SDA_DEF sda_;
};
#endif

#endif /* DB_ACCESS_H */

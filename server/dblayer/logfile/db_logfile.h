/* db_logfile.h -- log files: named sets of 32-bit row ids of one registered
 * table, their record, and the operations the host and the other
 * subsystems call on them.
 */
#ifndef DB_LOGFILE_H
#define DB_LOGFILE_H

#include <stdint.h>

#include "db_connection.h"
#include "db_dbtune.h"
#include "db_host_records.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Enables log files on the connection; 0. */
int DB_log_init(DB_ConnectionRecord *conn);
/* Disables log files; always 0. */
int DB_log_end(DB_ConnectionRecord *conn);
/* Registers the log the record names (name, table name or registration,
 * flags, column name) and fills the rest of it; 0 or a status. */
int DB_log_create(DB_ConnectionRecord *conn, SE_LogFile *log);
/* Deletes a named log file and its data: -44 while log files are not
 * enabled, -66 for a null or empty name, -43 when there is no such log,
 * else 0 or a negative status. */
int DB_log_delete(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* Writes the record's flags into the log's catalogue row; 0 or a status. */
int DB_log_alter(DB_ConnectionRecord *conn, const SE_LogFile *log);
/* Copies the record of a named log; -43 when there is none. */
int DB_log_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_LogFile *out);
/* Copies the record of the current user's log with that data id; -43 when
 * there is none, -66 for a data id of 0 or less. */
int db_log_get_by_data_id(DB_ConnectionRecord *conn, int32_t data_id, SE_LogFile *out);

/* The owner's logs (empty owner: the current user): the catalogue's logs
 * of the shared table, then the connection's live entries of that owner.
 * *list is one malloc'd block the caller frees with free (null when the
 * count is 0). */
int DB_log_get_by_owner(DB_ConnectionRecord *conn, const SE_WCHAR *owner, SE_LogFile **list,
                        int32_t *count);
/* The same for the owner's logs of one registered table. */
int DB_log_get_by_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                        SE_LogFile **list, int32_t *count);

/* Open modes: 0 read, 1 empty or create, 2 append, 3 create new. The
 * descriptor names the open log in the calls below; 0 on failure. */
int DB_log_open(DB_ConnectionRecord *conn, SE_LogFile *log, int32_t mode, int32_t *descriptor);
/* Flushes the log's buffered ids and closes it. */
int DB_log_close(DB_ConnectionRecord *conn, int32_t descriptor);
/* Buffers the positive ids for insertion, 100 written at a time. */
int DB_log_add_id_list(DB_ConnectionRecord *conn, int32_t descriptor, const int32_t *ids,
                       int32_t count);
/* Buffers the positive ids for deletion, 100 deleted at a time. */
int DB_log_delete_id_list(DB_ConnectionRecord *conn, int32_t descriptor, const int32_t *ids,
                          int32_t count);
/* The next distinct ids of a log open for reading, at most capacity; -4
 * with the last of them. */
int DB_log_get_id_list(DB_ConnectionRecord *conn, int32_t descriptor, int32_t capacity,
                       int32_t *ids, int32_t *count);
/* Copies the record of an open log. */
int DB_log_get_by_fdes(DB_ConnectionRecord *conn, int32_t descriptor, SE_LogFile *out);
/* A new temporary log name "user.XX<session tag>_<n>" into name (at least
 * DB_LOG_NAME_UNITS units). */
int DB_log_make_name(DB_ConnectionRecord *conn, SE_WCHAR *name);

/* The unqualified name of the table that holds a log's ids, for an
 * optimizer hint over it: the pool, session or standalone table, or the
 * shared table when the connection allows neither standalone nor session
 * tables; empty otherwise. No failure. */
void db_make_logdata_table_for_index_hint(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                          SE_WCHAR *name);

/* The number of distinct ids of a log, buffered ids included. */
int DB_log_count(DB_ConnectionRecord *conn, const SE_LogFile *log, int32_t *count);
/* Writes into the log result_name the intersection (1), union (2),
 * difference (3) or symmetric difference (4) of two logs of one table;
 * count: the result's distinct ids. A result named like an input replaces
 * that input. */
int DB_log_combine(DB_ConnectionRecord *conn, const SE_WCHAR *first_name,
                   const SE_WCHAR *second_name, const SE_WCHAR *result_name, int32_t operation,
                   int32_t *count);

/* Row ids by query into a log open for writing: one INSERT ... SELECT of
 * the id column (the caller's column; for a layer log the spatial column,
 * or the row-id column over a spatial-type storage; else the row-id
 * column) FROM from (a subquery starting with "(" as it is, anything else
 * with the alias t; empty: the log's table) WHERE where. Nothing is
 * committed. -44 not enabled or a reader; -45 no open writer; -51. The
 * text argument after the column is not used. */
int DB_log_add_ids_by_query(DB_ConnectionRecord *conn, int32_t descriptor, const SE_WCHAR *unused,
                            const SE_WCHAR *from, const SE_WCHAR *where);
int db_log_add_user_ids_by_query(DB_ConnectionRecord *conn, int32_t descriptor,
                                 const SE_WCHAR *column, const SE_WCHAR *unused,
                                 const SE_WCHAR *from, const SE_WCHAR *where);
/* Lends the open write log of descriptor a list of integers (8-bit text,
 * comma-separated) that its query inserts (DB_log_add_ids_by_query) bind
 * as ":numtab", a collection of the repository's number-table type; a null
 * list ends the loan. The text must stay alive while lent. While a list is
 * lent, a log in a shared or pool data table inserts through one statement
 * kept per registration in the connection's generic statement cache, which
 * only rebinds its collection and data id. 0; -44 not enabled or a reader;
 * -45 no open log. */
int db_log_set_number_list(DB_ConnectionRecord *conn, int32_t descriptor, const char *list);
/* The same with nparams numeric parameters bound by name (8-bit names
 * such as ":p1"), from being a selection clause the library built (its
 * own WHERE included); -37 missing table, -25 no privilege; on success
 * the rows inserted in the connection's ddl_rows_processed. */
int db_log_add_user_ids_by_bound_query(DB_ConnectionRecord *conn, int32_t descriptor,
                                       const SE_WCHAR *column, const SE_WCHAR *unused,
                                       const SE_WCHAR *from, const SE_WCHAR *where, int32_t nparams,
                                       const char *const *names, const int64_t *values);
/* INSERT INTO the log's data table the caller's SELECT, which delivers the
 * data id and the row id (the row id alone for a standalone log);
 * committed outside a user transaction. */
int db_log_add_ids_by_complete_query(DB_ConnectionRecord *conn, int32_t descriptor,
                                     const SE_WCHAR *select);

/* Replaces the destination log by a copy of the source (its distinct ids,
 * its table and kind); -253 while either is open, -43 without a source. */
int DB_log_copy(DB_ConnectionRecord *conn, const SE_WCHAR *source_name,
                const SE_WCHAR *destination_name);
/* Removes the duplicate ids of a log; count: its distinct ids. -65 null
 * arguments, -253 while it is open. */
int DB_log_sort(DB_ConnectionRecord *conn, const SE_WCHAR *log_name, int32_t *count);

/* Grants (revokes) SELECT on the owner's log-file catalogue and sequence,
 * and on the data tables of the logs open on the connection, to (from)
 * grantee; -44 unless the current user is the owner or the admin user. */
int DB_log_grant_access(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *grantee);
int DB_log_revoke_access(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *grantee);
/* Always 0. */
int DB_log_system_tables_exist(DB_ConnectionRecord *conn);
/* Creates the current user's log-file tables and sequence; 0, -288. */
int DB_log_system_tables_create(DB_ConnectionRecord *conn);
/* The optimizer hint naming both indexes of a log's data table into hint
 * (room for DB_LOG_HINT_UNITS units): "" for a shared-table log while
 * standalone or session tables are allowed, and for a record whose names
 * make no table name. */
#define DB_LOG_HINT_UNITS 512
void db_make_logfile_data_index_hint(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                     SE_WCHAR *hint);
#ifdef __cplusplus
}
#endif

#endif /* DB_LOGFILE_H */

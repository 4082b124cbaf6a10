// Operations the log-file modules share among themselves: the DDL runner,
// the system tables, the name split and the catalogue reads.
#pragma once

#include <string>
#include <vector>

#include "db_access.h"
#include "db_connection.h"
#include "db_instance.h"
#include "db_logfile.h"

/* Storage parameters of the log-file tables (keyword LOGFILE_<user>). */
constexpr int32_t kLfIndexes = 85;
constexpr int32_t kLfStorage = 86;
constexpr int32_t kLdStorage = 101;
constexpr int32_t kLdIndexDataId = 102;
constexpr int32_t kLdIndexRowid = 103;
constexpr int32_t kSessionStorage = 105;
constexpr int32_t kSessionIndex = 106;

/* Room for one owner or name as db_quote_identifier writes it. */
#define DB_LOG_QUOTED_UNITS 70

/* Room for the text a kept statement is prepared for: an owner as quoted,
 * or a data table's full name. */
#define DB_LOG_SLOT_KEY_UNITS (DB_LOG_NAME_UNITS + DB_LOG_QUOTED_UNITS)
/* A statement on one owner's catalogue or one data table (key) kept
 * prepared in a connection slot: its bind record of record_bytes starts
 * with the key as SE_WCHAR[DB_LOG_SLOT_KEY_UNITS]; a slot held for another
 * key is prepared anew. The record in *record. 0, the prepare's status, or
 * an Oracle error of the prepare as the catalogue operations map it. */
int S_keyed_slot_prepare(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *key,
                         const std::u16string &sql, size_t record_bytes, int32_t ndefines,
                         int32_t nbinds, void **record);
/* After a use of a kept statement: a success keeps it (unless the
 * connection gives log-file statements back after use, or holds too many),
 * a failure releases it. */
void S_keyed_slot_done(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, bool ok);

/* The owner of the pool tables and the repository packages: the admin
 * user, or the schema owner while it is not set. */
const SE_WCHAR *S_log_admin(DB_ConnectionRecord *conn);
int S_execute_immediate(DB_ConnectionRecord *conn, const std::u16string &sql);
int S_map_oracle_error(int oracle);
int S_table_exists(DB_ConnectionRecord *conn, const std::u16string &sql);
int S_log_exist_sys_tables(DB_ConnectionRecord *conn);
// Loads the current user's log-file storage configuration (LOGFILE_<user>
// over LOGFILE_DEFAULTS). When DBTUNE holds neither keyword, logs at level
// `level` that the `what` ("logfile system tables", ...) will be created
// with the database's defaults; `source` names DBTUNE's place in that
// warning ("file" or "table"). 0 or the read's status.
int S_read_user_logfile_config(DB_ConnectionRecord *conn, const char *source, const char *what,
                               int level, DBTUNE_KEYWORD_INFO **config);
int S_log_create_sys_tables(DB_ConnectionRecord *conn);
int S_log_create_qel_logfile_data_indexes(DB_ConnectionRecord *conn, DBTUNE_KEYWORD_INFO *config);
int S_get_next_logfile_id(DB_ConnectionRecord *conn, const SE_WCHAR *owner, int32_t *id);
int S_parse_logfile_name(DB_ConnectionRecord *conn, const SE_WCHAR *full,
                         const SE_WCHAR *default_owner, SE_WCHAR *owner, SE_WCHAR *name);
int32_t S_log_get_next_session_id(DB_ConnectionRecord *conn);
/* Index i (1 or 2) of the active session's session table, unqualified:
 * "qel_logsession_<n>_idx<i>" with the number its table's name carries. */
void S_session_index_name(DB_ConnectionRecord *conn, int32_t i, SE_WCHAR *out);
/* The index of the active session's current standalone table, unqualified:
 * "qel_logdata_<n>_<m>_idx1" with the numbers its table's name carries. */
void S_standalone_index_name(DB_ConnectionRecord *conn, SE_WCHAR *out);

/* Catalogue rows of owner's logs: by name when name is given, else by data
 * id when data_id is above 0, else by registration id when that is above
 * 0, else all (the temporary form: MOD(flags,2) = 0).
 * 0 (maybe no rows), -37 without a catalogue, -51. */
int S_query_logfile(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                    int32_t data_id, std::vector<SE_LogFile> *out, int32_t form = 0,
                    int32_t registration_id = 0);
/* The catalogue row of owner's log name through the connection's kept
 * query (no row left out), into out. 0 (maybe no row), -37 without a
 * catalogue, -51. */
int S_cached_query_logfile(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                           std::vector<SE_LogFile> *out);
/* Forms of S_query_logfile: the short form leaves out logs with a data
 * table of their own (only their entries know them). */
#define DB_LOG_QUERY_SHORT 0
#define DB_LOG_QUERY_EXTENDED 1
#define DB_LOG_QUERY_TEMPORARY 2
/* Deletes owner.name: a log with its own table keeps table, catalogue row
 * and entry (marked deleted) for the next new log, unless its pool table
 * goes back; any other log leaves the catalogue, its rows with it under
 * flag 0x8. -43 when there is no such log. */
int S_log_delete(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name);
/* The checks that may refuse a new log, with nothing made yet: its name
 * split into owner and name (-66), the current user's right to it (-44),
 * its registration (the lookup's status, -37), its row-id column (-186),
 * its layer and column (the layer lookup's status, -37, -38, -53). The
 * record is filled as DB_log_create fills it before placing the log. */
int S_check_new_log(DB_ConnectionRecord *conn, SE_LogFile *log, SE_WCHAR *owner, SE_WCHAR *name);
/* The owner's shared catalogue and data tables, made when missing: 0, or
 * -288 inside a user transaction (which making them would commit), or the
 * making's failure. */
int S_ready_shared_tables(DB_ConnectionRecord *conn);
/* Clears the extended error; -44 while log files are not enabled. */
int S_log_enter(DB_ConnectionRecord *conn);
/* 1 when the current user may change the owner's logs: the owner or the
 * admin user. */
bool S_may_change(DB_ConnectionRecord *conn, const SE_WCHAR *owner);

/* Ids travel to and from the database this many at a time. */
#define DB_LOG_ID_BUFFER 100

/* Open modes of DB_log_open. */
#define DB_LOG_MODE_READ 0
#define DB_LOG_MODE_EMPTY 1
#define DB_LOG_MODE_APPEND 2
#define DB_LOG_MODE_NEW 3

/* What an entry's adds are inserted through: its own INSERT, or one of
 * the connection's array inserts (the shared data table's, the session
 * data table's), kept prepared in a connection slot for every log. */
#define DB_LOG_WRITER_OWN 0
#define DB_LOG_WRITER_SHARED 1
#define DB_LOG_WRITER_SESSION 2

/* One log file the connection has open (or keeps cached). */
struct DB_LogFileEntry {
  DB_LogFileEntry *next;
  int32_t descriptor;
  int32_t mode;
  int32_t open;
  int32_t deleted;
  SE_LogFile log;
  int32_t ids[DB_LOG_ID_BUFFER]; /* buffered ids to add or delete, or the last fetched */
  int32_t buffered;
  int32_t handled;
  int32_t status;
  int32_t insert_ready;
  int32_t delete_ready;
  int32_t delete_pending;
  int32_t read_ready;
  /* DB_LOG_WRITER_*: what the buffered adds are inserted through. */
  int32_t writer;
  /* A number list lent for query inserts (db_log_set_number_list): the
   * comma-separated integers bound as ":numtab" while number_list_set. */
  int32_t number_list_set;
  const char *number_list;
  DB_SDA_DEF insert_stmt;
  DB_SDA_DEF delete_stmt;
  DB_SDA_DEF select_stmt;
};

/* A new entry at the front of the list with the next descriptor; null
 * when memory runs out. */
DB_LogFileEntry *S_new_entry(DB_ConnectionRecord *conn, const SE_LogFile *log, int32_t mode,
                             int32_t open);
/* The live entry of owner.name (open or closed); null when there is none. */
DB_LogFileEntry *S_find_named_entry(DB_ConnectionRecord *conn, const SE_WCHAR *full_name);
/* 1 when a live entry of owner.name is open. */
bool S_log_is_open(DB_ConnectionRecord *conn, const SE_WCHAR *full_name);
/* Releases an entry's statements and marks its sides not ready. */
void S_release_statements(DB_LogFileEntry *entry);
/* The open entry of a descriptor; null when there is none. */
DB_LogFileEntry *S_find_entry(DB_ConnectionRecord *conn, int32_t descriptor);
/* Flushes the buffered adds, then the buffered deletes of a write entry. */
int S_flush_entry(DB_ConnectionRecord *conn, DB_LogFileEntry *entry);
/* Unlinks and frees an entry with its statements. */
void S_free_entry(DB_ConnectionRecord *conn, DB_LogFileEntry *entry);
/* The log's data table as SQL text (owner quoted); -66 when the record's
 * names do not make a table name (db_make_logfile_data_table_name). */
int S_data_table(const SE_LogFile *log, std::u16string *out);
/* 1 while a proxy session of the connection is active. */
bool S_proxy_active(const DB_ConnectionRecord *conn);
/* A log that owns a standalone table of row ids alone (no data-id column). */
bool S_is_standalone(const SE_LogFile *log);
/* The rows of one log as "FROM <table> <alias> WHERE <condition>": its
 * data id, or every row of a standalone table. */
int S_rows_of(const SE_LogFile *log, const char *alias, std::u16string *out);
/* Empties a log by its data-table kind: a shared-table log loses its rows
 * (flag 0x8) or gets a fresh data id (its old rows left to the orphan
 * purge); a session-table log shared with others loses its rows; any other
 * own table is emptied whole. The record's data id may change. */
int S_log_truncate(DB_ConnectionRecord *conn, SE_LogFile *log);
/* Inserts the distinct ids of src under dst's data id. */
int S_log_copy_data(DB_ConnectionRecord *conn, const SE_LogFile *src, const SE_LogFile *dst);
/* Replaces dst's rows by the distinct ids of src. A shared-table log gets
 * them under a fresh data id, which its catalogue row is then pointed at,
 * so that a failure at any step leaves it as it was (its old rows go with
 * flag 0x8, else wait for the orphan purge); a log with a table of its own
 * takes the ids it lacks first and then loses those src lacks, the two
 * committed together outside a user transaction (a failure rolled back).
 * The record's data id may change. */
int S_log_replace_data(DB_ConnectionRecord *conn, const SE_LogFile *src, SE_LogFile *dst);
/* Deletes the rows of owner's shared data table whose log is gone. */
int S_log_purge_deleted_data(DB_ConnectionRecord *conn, const SE_WCHAR *owner);
/* Live entries with the session-table flag: 0, 1 or 2 (more than one). */
int S_get_session_log_count(DB_ConnectionRecord *conn);
/* Chooses the data table of a new temporary log of the current user: sets
 * the kind flags and pool table id, or *shared when it goes to the shared
 * table. 0 or the failure of the choice (the record still usable). */
int S_get_new_logfile_table(DB_ConnectionRecord *conn, SE_LogFile *log, bool *shared);
/* Purges owner's temporary logs of connection qel_id through logfile_util. */
int S_purge_tmp_logs_call(DB_ConnectionRecord *conn, int32_t qel_id, const SE_WCHAR *owner);
/* Releases the temporary log files of every session of a connection that
 * ever used a proxy (failures logged); always 0 (proxy_logfiles.cpp). */
extern "C" int db_purge_logfiles_for_proxies(DB_ConnectionRecord *conn);
/* Returns a lent pool table; -43 when the pool does not list it. */
int S_release_qel_logfile_pool(DB_ConnectionRecord *conn, int32_t pool_id);
/* Empties a log's whole own data table (DELETE inside a user
 * transaction, else TRUNCATE, or the pool's emptying for a pool table). */
int S_empty_own_table(DB_ConnectionRecord *conn, const SE_LogFile *log);
/* Deletes a log's rows by data id (all rows of a standalone table). */
int S_delete_log_rows(DB_ConnectionRecord *conn, const SE_LogFile *log);
/* Names the data table of a new log by its kind (owner: the log's). */
void S_name_data_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, SE_LogFile *log);

extern "C" {

/* Deletes the rows of owner's shared data table whose log is gone (only
 * on a connection with a repository); a missing table counts as done. */
int db_log_purge_deleted_data(DB_ConnectionRecord *conn, const SE_WCHAR *owner);
/* Writes the buffered ids of every log open for writing. */
int db_log_flush_buffers(DB_ConnectionRecord *conn);
/* Only the text of that insert, into *sql (malloc'd; the caller frees it
 * with free). bind non-zero: the data id stands as ":logfile_data_id" and
 * *data_id receives it (-1 otherwise, or for a standalone log). */
int db_log_add_user_ids_sql(DB_ConnectionRecord *conn, int32_t descriptor, const SE_WCHAR *column,
                            const SE_WCHAR *unused, const SE_WCHAR *from, const SE_WCHAR *where,
                            int32_t bind, SE_WCHAR **sql, int32_t *data_id);
/* Purges the temporary log files of a connection id and owner; 0 or a host
 * status. */
int db_release_temp_logfiles_user(DB_ConnectionRecord *conn, int32_t qel_id, const SE_WCHAR *owner);
/* 1 when a live connection holds pool table pool_id, 0 when none, -51. */
int db_logpool_id_in_use(DB_ConnectionRecord *conn, int32_t pool_id);
/* Deletes pool table pool_id's row from the pool list (no commit). */
int db_logfile_pool_delete_by_id(DB_ConnectionRecord *conn, int32_t pool_id);
/* Makes pool table pool_id with its indexes, list row and grants. */
int db_logfile_pool_create_by_id(DB_ConnectionRecord *conn, int32_t pool_id,
                                 DBTUNE_KEYWORD_INFO *config);
/* Sets MINSTANDALONELOGS, MAXSTANDALONELOGS, LOGFILEPOOLSIZE and
 * ALLOWSESSIONLOGFILE to 0 in SERVER_CONFIG (a missing one is logged);
 * always 0. */
int db_set_log_svrconfig(DB_ConnectionRecord *conn);

}  // extern "C"

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_logfile.h). */
#ifdef __cplusplus
extern "C" {
#endif

/* Sizes the instance's log-file pool to pool_size tables: idle pool tables
 * above the size are dropped (one a live connection holds stays), missing
 * ones from 1 to the size made; 0 or a status. */
int db_update_logfile_pool(DB_ConnectionRecord *conn, int32_t pool_size);

/* The unqualified name of one index of a log's data table (index 1: the
 * first, any other: the second); empty as the hint is. */
void db_make_logdata_index_for_index_hint(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                          int32_t index, SE_WCHAR *name);

#ifdef __cplusplus
}
#endif

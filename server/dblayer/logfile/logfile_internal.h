// Operations the log-file modules share among themselves: the DDL runner,
// the system tables, the name split and the catalogue reads.
#pragma once

#include <string>
#include <vector>

#include "db_access.h"
#include "db_connection.h"
#include "db_instance.h"
#include "db_logfile.h"

/* Room for one owner or name as db_quote_identifier writes it. */
#define DB_LOG_QUOTED_UNITS 70

int S_quote_owner(const SE_WCHAR *owner, SE_WCHAR *out);
int S_execute_immediate(DB_ConnectionRecord *conn, const std::u16string &sql);
int S_map_oracle_error(int oracle);
int S_table_exists(DB_ConnectionRecord *conn, const std::u16string &sql);
int S_log_exist_sys_tables(DB_ConnectionRecord *conn);
int S_log_create_sys_tables(DB_ConnectionRecord *conn);
int S_log_create_qel_logfile_data_indexes(DB_ConnectionRecord *conn, DBTUNE_KEYWORD_INFO *config);
int S_get_next_logfile_id(DB_ConnectionRecord *conn, const SE_WCHAR *owner, int32_t *id);
int S_parse_logfile_name(DB_ConnectionRecord *conn, const SE_WCHAR *full,
                         const SE_WCHAR *default_owner, SE_WCHAR *owner, SE_WCHAR *name);
int32_t S_log_get_next_session_id(DB_ConnectionRecord *conn);

/* Catalogue rows of owner's logs: by name when name is given, else by data
 * id when data_id is above 0, else all (temporary_only: MOD(flags,2) = 0).
 * 0 (maybe no rows), -37 without a catalogue, -51. */
int S_query_logfile(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                    int32_t data_id, std::vector<SE_LogFile> *out);
/* Clears the extended error; -44 while log files are not enabled. */
int S_log_enter(DB_ConnectionRecord *conn);
/* 1 when the current user may change the owner's logs. */
bool S_may_change(DB_ConnectionRecord *conn, const SE_WCHAR *owner);

/* Ids travel to and from the database this many at a time. */
#define DB_LOG_ID_BUFFER 100

/* Open modes of DB_log_open. */
#define DB_LOG_MODE_READ 0
#define DB_LOG_MODE_EMPTY 1
#define DB_LOG_MODE_APPEND 2
#define DB_LOG_MODE_NEW 3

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
  DB_SDA_DEF insert_stmt;
  DB_SDA_DEF delete_stmt;
  DB_SDA_DEF select_stmt;
};

/* The open entry of a descriptor; null when there is none. */
DB_LogFileEntry *S_find_entry(DB_ConnectionRecord *conn, int32_t descriptor);
/* Flushes the buffered adds, then the buffered deletes of a write entry. */
int S_flush_entry(DB_ConnectionRecord *conn, DB_LogFileEntry *entry);
/* Unlinks and frees an entry with its statements. */
void S_free_entry(DB_ConnectionRecord *conn, DB_LogFileEntry *entry);
/* Removes every row of a log from its data table. */
int S_log_truncate(DB_ConnectionRecord *conn, const SE_LogFile *log);

// Open log files: the connection's entries of open logs, their 100-id
// buffers and the array statements that write them, reading the ids back
// in batches, closing, and temporary log names.
#include <string.h>

#include <algorithm>
#include <new>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_session_trace.h"
#include "logfile_internal.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

int S_db_failure(DB_ConnectionRecord *conn, DB_SDA_DEF *sda) {
  ErrorVector e = db_sda_oci_error(sda);
  if (e.code == -2) {
    conn->xerr.status = SE_LOG_ALREADY_OPEN;
    conn->xerr.dbms_error = 0;
    SES_wstrcpy(conn->xerr.message, u"Logfile environment error");
    return SE_LOG_ALREADY_OPEN;
  }
  dberr(conn, e);
  return SE_DB_IO_ERROR;
}

// Prepares the entry's array statement of one id: the INSERT, or the
// DELETE, of the log's data id and :qel_row_id bound to the id buffer.
int S_prepare_array(DB_ConnectionRecord *conn, DB_LogFileEntry *entry, DB_SDA_DEF *sda,
                    const char *format) {
  std::u16string table;
  int rc = S_data_table(&entry->log, &table);
  if (rc != SE_SUCCESS) return rc;
  std::u16string sql = S_is_standalone(&entry->log)
                           ? db_wformat(format, table.c_str())
                           : db_wformat(format, table.c_str(), entry->log.data_id);
  db_sda_init(conn, sda);
  sda->nbind_cols = 1;
  rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc != SE_SUCCESS) return rc;
  if (db_sda_bind_by_name(sda, ":qel_row_id", entry->ids, 4, SQLT_INT, nullptr, nullptr) != 0) {
    rc = S_db_failure(conn, sda);
    db_sda_free(sda);
    return rc == SE_LOG_ALREADY_OPEN ? rc : SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// Executes the buffered ids through one of the entry's array statements.
int S_execute_buffer(DB_ConnectionRecord *conn, DB_LogFileEntry *entry, DB_SDA_DEF *sda) {
  int rc = db_sda_execute_stmt(sda, static_cast<ub4>(entry->buffered), DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    entry->status = S_db_failure(conn, sda);
    return entry->status;
  }
  db_commit_unless_user_trans(conn);
  entry->buffered = 0;
  entry->status = SE_SUCCESS;
  return SE_SUCCESS;
}

// A writing side that is not ready: -45, or nothing to do while a proxy
// session is active.
int S_not_ready(DB_ConnectionRecord *conn) {
  return S_proxy_active(conn) ? SE_SUCCESS : SE_LOG_NOT_OPEN;
}

// The bind record of a connection-wide array insert: the owner or data
// table the slot is prepared for, then one array execution's binds.
struct S_LogDataBinds {
  SE_WCHAR key[DB_LOG_SLOT_KEY_UNITS];
  int32_t data_ids[DB_LOG_ID_BUFFER];
  int32_t row_ids[DB_LOG_ID_BUFFER];
  int32_t start;
  int32_t end;
  sb2 indicators[DB_LOG_ID_BUFFER];
  ub2 lengths[DB_LOG_ID_BUFFER];
  ub2 return_codes[DB_LOG_ID_BUFFER];
  ub4 count;
};

// The writer of a log: the session table's array insert for a log in the
// session data table; the shared table's when the connection allows
// neither standalone nor session tables and the log is in the shared
// table; else its own INSERT (so a log with a table of its own reaches it
// whatever the settings became).
int32_t S_writer_of(const DB_ConnectionRecord *conn, const SE_LogFile *log) {
  if (log->flags & SE_LOG_SESSION_TABLE) return DB_LOG_WRITER_SESSION;
  if (!(log->flags & SE_LOG_OWN_TABLE) && conn->max_standalone_logs == 0 &&
      conn->allow_session_logfile == 0)
    return DB_LOG_WRITER_SHARED;
  return DB_LOG_WRITER_OWN;
}

DB_ConnectionCursor *S_writer_slot(DB_ConnectionRecord *conn, int32_t writer) {
  if (writer == DB_LOG_WRITER_SHARED) return &conn->logfile_data_insert_slot;
  if (writer == DB_LOG_WRITER_SESSION) return &conn->session_logdata_insert_slot;
  return nullptr;
}

// Makes the entry's connection-wide array insert ready: prepared for the
// log's owner (shared table) or data table (session table) unless the
// slot already is, its arrays bound. The bind record in *binds; 0, the
// prepare's status, -51 when a bind fails.
int S_set_logdata_insert(DB_ConnectionRecord *conn, DB_LogFileEntry *entry,
                         S_LogDataBinds **binds) {
  const bool shared = entry->writer == DB_LOG_WRITER_SHARED;
  DB_ConnectionCursor *slot = S_writer_slot(conn, entry->writer);
  SES_print_qelerr(db_conn_log(conn), 1,
                   shared ? "In S_set_logdata_insert (%U,%d)...\n"
                          : "In S_set_session_logdata_insert (%U,%d)...\n",
                   shared ? entry->log.owner : entry->log.data_table, entry->log.data_id);
  std::u16string key;
  if (shared) {
    SE_WCHAR owner[DB_LOG_QUOTED_UNITS];
    int rc = db_quote_identifier(entry->log.owner, owner, DB_LOG_QUOTED_UNITS);
    if (rc != SE_SUCCESS) return rc;
    key = owner;
    if (db_is_user_trans(conn))
      SES_print_qelerr(db_conn_log(conn), 1,
                       "\nS_set_logdata_insert() USER Transaction Logfile INSERT - No Commit on "
                       "Insert\n");
  } else {
    int rc = S_data_table(&entry->log, &key);
    if (rc != SE_SUCCESS) return rc;
  }
  // The slot's key is the owner of the shared table or the session table.
  const std::u16string table = shared ? key + u".qel_logfile_data" : key;
  std::u16string sql = db_wformat(
      "DECLARE BEGIN /* Korvex plsql */ FORALL indx IN:start .. :end INSERT INTO %U "
      "(logfile_data_id,qel_row_id) VALUES (:data_id(indx), :row_id(indx)); EXCEPTION WHEN "
      "OTHERS THEN RAISE; END; ",
      table.c_str());
  void *record = nullptr;
  int rc =
      S_keyed_slot_prepare(conn, slot, key.c_str(), sql, sizeof(S_LogDataBinds), 0, 4, &record);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_LogDataBinds *>(record);
  b->count = DB_LOG_ID_BUFFER;
  b->start = 1;
  b->end = DB_LOG_ID_BUFFER;
  for (ub2 &length : b->lengths) length = 4;
  DB_SDA_DEF *sda = &slot->sda;
  if (db_sda_bind_array_by_name(sda, ":data_id", b->data_ids, 4, SQLT_INT, b->indicators,
                                b->lengths, DB_LOG_ID_BUFFER, &b->count, 0, b->return_codes) != 0 ||
      db_sda_bind_array_by_name(sda, ":row_id", b->row_ids, 4, SQLT_INT, b->indicators, b->lengths,
                                DB_LOG_ID_BUFFER, &b->count, 0, b->return_codes) != 0 ||
      db_sda_bind_by_name(sda, ":start", &b->start, 4, SQLT_INT, nullptr, nullptr) != 0 ||
      db_sda_bind_by_name(sda, ":end", &b->end, 4, SQLT_INT, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(sda));
    S_keyed_slot_done(conn, slot, false);
    return SE_DB_IO_ERROR;
  }
  // The SQL trace files the block's executions as inserts.
  if (conn->session_trace && conn->session_trace->level == 2)
    conn->session_trace->sql_type = OCI_STMT_INSERT;
  *binds = b;
  return SE_SUCCESS;
}

// The buffered adds of an entry written through a connection-wide array
// insert: the ids with the log's data id, one execution of the block.
// The ids stay buffered after a failure, for the next flush.
int S_execute_logdata_insert(DB_ConnectionRecord *conn, DB_LogFileEntry *entry) {
  S_LogDataBinds *b = nullptr;
  int rc = S_set_logdata_insert(conn, entry, &b);
  if (rc != SE_SUCCESS) return entry->status = rc;
  DB_ConnectionCursor *slot = S_writer_slot(conn, entry->writer);
  const int32_t n = entry->buffered;
  for (int32_t i = 0; i < n; ++i) {
    b->row_ids[i] = entry->ids[i];
    b->data_ids[i] = entry->log.data_id;
    b->indicators[i] = 0;
  }
  b->count = static_cast<ub4>(n);
  b->start = 1;
  b->end = n;
  if (db_sda_execute_stmt(&slot->sda, 1, DB_EXEC_PLAIN) != SE_SUCCESS) {
    entry->status = S_db_failure(conn, &slot->sda);
    S_keyed_slot_done(conn, slot, false);
    return entry->status;
  }
  S_keyed_slot_done(conn, slot, true);
  db_commit_unless_user_trans(conn);
  entry->buffered = 0;
  entry->status = SE_SUCCESS;
  return SE_SUCCESS;
}

int S_flush_adds(DB_ConnectionRecord *conn, DB_LogFileEntry *entry) {
  if (!entry) return SE_INVALID_PARAM_VALUE;
  if (entry->mode == DB_LOG_MODE_READ) return SE_LOGS_NOT_ENABLED;
  if (!entry->insert_ready) return S_not_ready(conn);
  if (entry->delete_pending) return SE_SUCCESS;
  if (entry->buffered == 0) return entry->status = SE_SUCCESS;
  if (entry->writer != DB_LOG_WRITER_OWN) return S_execute_logdata_insert(conn, entry);
  return S_execute_buffer(conn, entry, &entry->insert_stmt);
}

int S_flush_deletes(DB_ConnectionRecord *conn, DB_LogFileEntry *entry) {
  if (!entry) return SE_INVALID_PARAM_VALUE;
  if (entry->mode == DB_LOG_MODE_READ) return SE_LOGS_NOT_ENABLED;
  if (!entry->insert_ready) return S_not_ready(conn);
  if (!entry->delete_pending) return SE_SUCCESS;
  if (!entry->delete_ready) return SE_LOG_NOT_OPEN;
  if (entry->buffered > 0) {
    int rc = S_execute_buffer(conn, entry, &entry->delete_stmt);
    if (rc != SE_SUCCESS) {
      // The deletes are given up (the caller has the failure): left in the
      // buffer, they would be inserted with the next adds.
      entry->delete_pending = 0;
      entry->buffered = 0;
      db_sda_free(&entry->delete_stmt);
      entry->delete_ready = 0;
      return entry->status = SE_DB_IO_ERROR;
    }
  }
  entry->status = 0;
  entry->delete_pending = 0;
  return SE_SUCCESS;
}

// Buffers the positive ids of a list, flushing at every full buffer. A
// buffer that a failed flush left full is flushed again before it takes
// another id.
int S_buffer_ids(DB_ConnectionRecord *conn, DB_LogFileEntry *entry, const int32_t *ids,
                 int32_t count, bool deleting) {
  auto flush = [&] { return deleting ? S_flush_deletes(conn, entry) : S_flush_adds(conn, entry); };
  for (int32_t i = 0; i < count; ++i) {
    if (ids[i] <= 0) continue;
    if (entry->buffered >= DB_LOG_ID_BUFFER) {
      int rc = flush();
      if (rc != SE_SUCCESS) return rc;
    }
    entry->ids[entry->buffered++] = ids[i];
    ++entry->handled;
    if (deleting) entry->delete_pending = 1;
    if (entry->buffered == DB_LOG_ID_BUFFER) {
      int rc = flush();
      if (rc != SE_SUCCESS) return rc;
    }
  }
  entry->status = SE_SUCCESS;
  return SE_SUCCESS;
}

// Checks the log's registration against the stored one.
int S_check_registration(DB_ConnectionRecord *conn, const SE_LogFile *caller,
                         const SE_LogFile *stored) {
  if (!caller->table_name[0]) return SE_SUCCESS;
  SE_WCHAR db[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, caller->table_name, conn->user_name, db, owner, table);
  return db_equal_table_names(conn, stored->table_name, owner, table) ? SE_SUCCESS : SE_LOG_EXISTS;
}

// A caller's record that names a table but no registration gets the
// registration through the host's lookup: its failure, -37 when the table
// is not registered, else 0.
int S_lookup_registration(DB_ConnectionRecord *conn, SE_LogFile *log) {
  if (log->registration_id || !log->table_name[0]) return SE_SUCCESS;
  SE_Registration reg{};
  int rc = db_registration_get_by_name(conn, log->table_name, &reg);
  if (rc != SE_SUCCESS) return rc;
  if (reg.registration_id == 0) return SE_TABLE_NOEXIST;
  log->registration = reg;
  log->registration_id = reg.registration_id;
  SES_wsprintf(log->table_name, "%U.%U", reg.owner, reg.table_name);
  return SE_SUCCESS;
}

// The checks shared by adding and deleting ids: the open write entry of
// the descriptor into *entry.
int S_writer(DB_ConnectionRecord *conn, int32_t descriptor, const int32_t *ids, int32_t count,
             DB_LogFileEntry **entry) {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!ids || count < 0) return SE_INVALID_PARAM_VALUE;
  if (descriptor <= 0) return SE_LOG_NOT_OPEN;
  *entry = S_find_entry(conn, descriptor);
  if (!*entry) return SE_LOG_NOT_OPEN;
  if ((*entry)->mode == DB_LOG_MODE_READ) return SE_LOGS_NOT_ENABLED;
  return (*entry)->insert_ready ? SE_SUCCESS : SE_LOG_NOT_OPEN;
}

}  // namespace

int S_data_table(const SE_LogFile *log, std::u16string *out) {
  SE_WCHAR owner[DB_LOG_QUOTED_UNITS];
  int rc = db_quote_identifier(log->owner, owner, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR table[DB_LOG_NAME_UNITS + DB_LOG_QUOTED_UNITS];
  db_make_logfile_data_table_name(nullptr, log, owner, table);
  if (!table[0]) return SE_INVALID_PARAM_VALUE;  // not a table name
  *out = table;
  return SE_SUCCESS;
}

bool S_proxy_active(const DB_ConnectionRecord *conn) {
  return conn->proxy_used != 0 && conn->active_proxy_id > 0;
}

bool S_is_standalone(const SE_LogFile *log) {
  return (log->flags & SE_LOG_OWN_TABLE) && log->pool_table_id < 1;
}

DB_LogFileEntry *S_new_entry(DB_ConnectionRecord *conn, const SE_LogFile *log, int32_t mode,
                             int32_t open) {
  auto *entry = new (std::nothrow) DB_LogFileEntry{};
  if (!entry) return nullptr;
  entry->descriptor = ++conn->log_descriptor;
  entry->mode = mode;
  entry->open = open;
  entry->log = *log;
  db_sda_init(conn, &entry->insert_stmt);
  db_sda_init(conn, &entry->delete_stmt);
  db_sda_init(conn, &entry->select_stmt);
  entry->next = conn->log_entries;
  conn->log_entries = entry;
  return entry;
}

DB_LogFileEntry *S_find_entry(DB_ConnectionRecord *conn, int32_t descriptor) {
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next)
    if (e->descriptor == descriptor && !e->deleted && e->open) return e;
  return nullptr;
}

int S_flush_entry(DB_ConnectionRecord *conn, DB_LogFileEntry *entry) {
  int rc = S_flush_adds(conn, entry);
  if (rc != SE_SUCCESS) return rc;
  return S_flush_deletes(conn, entry);
}

DB_LogFileEntry *S_find_named_entry(DB_ConnectionRecord *conn, const SE_WCHAR *full_name) {
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next)
    if (!e->deleted && SES_wstrcmp(e->log.name, full_name) == 0) return e;
  return nullptr;
}

bool S_log_is_open(DB_ConnectionRecord *conn, const SE_WCHAR *full_name) {
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next)
    if (!e->deleted && e->open && SES_wstrcmp(e->log.name, full_name) == 0) return true;
  return false;
}

void S_release_statements(DB_LogFileEntry *entry) {
  db_sda_free(&entry->insert_stmt);
  db_sda_free(&entry->delete_stmt);
  db_sda_free(&entry->select_stmt);
  entry->insert_ready = entry->delete_ready = entry->read_ready = entry->delete_pending = 0;
}

void S_free_entry(DB_ConnectionRecord *conn, DB_LogFileEntry *entry) {
  for (DB_LogFileEntry **p = &conn->log_entries; *p; p = &(*p)->next) {
    if (*p == entry) {
      *p = entry->next;
      break;
    }
  }
  S_release_statements(entry);
  delete entry;
}

extern "C" {

int DB_log_make_name(DB_ConnectionRecord *conn, SE_WCHAR *name) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!name) return SE_INVALID_PARAM_VALUE;
  SES_wsprintf(name, "%U.XX%.8d_%d", conn->user_name, conn->log_session_tag,
               conn->log_name_counter++);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_open(DB_ConnectionRecord *conn, SE_LogFile *log, int32_t mode, int32_t *descriptor) try {
  if (descriptor) *descriptor = 0;
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!descriptor || !log) return SE_INVALID_POINTER;
  if (mode < DB_LOG_MODE_READ || mode > DB_LOG_MODE_NEW) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  if (S_parse_logfile_name(conn, log->name, conn->user_name, owner, name) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  bool may_write = S_may_change(conn, owner);

  SE_LogFile stored{};
  int found = DB_log_get_by_name(conn, log->name, &stored);
  if (found == SE_SUCCESS) {
    rc = S_check_registration(conn, log, &stored);
    if (rc != SE_SUCCESS) return rc;
  }
  bool registration_check = false;
  switch (mode) {
    case DB_LOG_MODE_READ:
      if (found != SE_SUCCESS) return found;
      break;
    case DB_LOG_MODE_EMPTY:
      if (!may_write) return SE_LOGS_NOT_ENABLED;
      registration_check = found == SE_SUCCESS;
      break;
    case DB_LOG_MODE_APPEND:
      if (found != SE_SUCCESS) return found;
      if (!may_write) return SE_LOGS_NOT_ENABLED;
      registration_check = true;
      break;
    default:
      if (found == SE_SUCCESS) return SE_LOG_EXISTS;
      if (!may_write) return SE_LOGS_NOT_ENABLED;
      break;
  }
  if (registration_check) {
    rc = S_lookup_registration(conn, log);
    if (rc != SE_SUCCESS) return rc;
    if (log->registration_id && log->registration_id != stored.registration_id)
      return SE_WRONG_LOG_TABLE;
  }
  // Another open entry of the same log: a writer excludes every other
  // opener; a reader first sees what a writer buffered. A closed entry
  // (the cache of a log with its own table) is taken again.
  SE_WCHAR full[DB_LOG_NAME_UNITS];
  SES_wsprintf(full, "%U.%U", owner, name);
  DB_LogFileEntry *closed = nullptr;
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next) {
    if (e->deleted || SES_wstrcmp(e->log.name, full) != 0) continue;
    if (!e->open) {
      if (!closed) closed = e;
      continue;
    }
    if (mode != DB_LOG_MODE_READ) return SE_LOG_ALREADY_OPEN;
    if (e->mode != DB_LOG_MODE_READ) {
      rc = S_flush_entry(conn, e);
      if (rc != SE_SUCCESS) return rc;
    }
  }
  if (found == SE_SUCCESS) {
    int32_t caller_bits = log->flags & (SE_LOG_ROWID_LOG | SE_LOG_LAYER_LOG | SE_LOG_COLUMN_LOG);
    // A registration the registry no longer answers for is kept from a
    // caller that names the same one.
    if (!stored.registration.table_name[0] &&
        log->registration.registration_id == stored.registration_id) {
      stored.registration = log->registration;
      if (!stored.table_name[0])
        SES_wsprintf(stored.table_name, "%U.%U", stored.registration.owner,
                     stored.registration.table_name);
    }
    *log = stored;
    if (mode != DB_LOG_MODE_READ)
      log->flags =
          (log->flags & ~(SE_LOG_ROWID_LOG | SE_LOG_LAYER_LOG | SE_LOG_COLUMN_LOG)) | caller_bits;
    if (mode == DB_LOG_MODE_EMPTY) {
      rc = S_log_truncate(conn, log);
      if (rc != SE_SUCCESS) return rc;
    }
  } else if (mode != DB_LOG_MODE_READ) {
    rc = DB_log_create(conn, log);
    if (rc != SE_SUCCESS) return rc;
  }

  // A log created just now may have entered a closed entry of its own.
  if (!closed) closed = S_find_named_entry(conn, full);
  if (closed && closed->open) closed = nullptr;
  DB_LogFileEntry *entry = closed;
  if (entry) {
    const int32_t kind = SE_LOG_ROWID_LOG | SE_LOG_LAYER_LOG | SE_LOG_COLUMN_LOG;
    entry->log = *log;
    entry->mode = mode;
    entry->open = 1;
    entry->status = SE_SUCCESS;
    entry->buffered = entry->handled = 0;
    log->flags = (log->flags & ~kind) | (entry->log.flags & kind);
  } else {
    entry = S_new_entry(conn, log, mode, 1);
  }
  if (!entry) return SE_OUT_OF_MEMORY;
  if (mode != DB_LOG_MODE_READ) {
    entry->writer = S_writer_of(conn, &entry->log);
    S_LogDataBinds *binds = nullptr;
    rc = entry->writer != DB_LOG_WRITER_OWN
             ? S_set_logdata_insert(conn, entry, &binds)
             : S_prepare_array(conn, entry, &entry->insert_stmt,
                               S_is_standalone(&entry->log)
                                   ? "INSERT INTO %U (qel_row_id) VALUES (:qel_row_id) "
                                   : "INSERT INTO %U (logfile_data_id,qel_row_id) VALUES (%d, "
                                     ":qel_row_id) ");
    if (rc != SE_SUCCESS) {
      S_free_entry(conn, entry);
      return rc;
    }
    entry->insert_ready = 1;
  }
  *descriptor = entry->descriptor;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_add_id_list(DB_ConnectionRecord *conn, int32_t descriptor, const int32_t *ids,
                       int32_t count) try {
  DB_LogFileEntry *entry = nullptr;
  int rc = S_writer(conn, descriptor, ids, count, &entry);
  if (rc != SE_SUCCESS || count == 0) return rc;
  rc = S_flush_deletes(conn, entry);
  if (rc != SE_SUCCESS) return rc;
  return S_buffer_ids(conn, entry, ids, count, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_delete_id_list(DB_ConnectionRecord *conn, int32_t descriptor, const int32_t *ids,
                          int32_t count) try {
  DB_LogFileEntry *entry = nullptr;
  int rc = S_writer(conn, descriptor, ids, count, &entry);
  if (rc != SE_SUCCESS || count == 0) return rc;
  rc = S_flush_adds(conn, entry);
  if (rc != SE_SUCCESS) return rc;
  if (!entry->delete_ready) {
    rc = S_prepare_array(
        conn, entry, &entry->delete_stmt,
        S_is_standalone(&entry->log)
            ? "DELETE FROM %U WHERE qel_row_id = :qel_row_id"
            : "DELETE FROM %U WHERE logfile_data_id = %d AND qel_row_id = :qel_row_id");
    if (rc != SE_SUCCESS) return rc;
    entry->delete_ready = 1;
  }
  return S_buffer_ids(conn, entry, ids, count, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_get_id_list(DB_ConnectionRecord *conn, int32_t descriptor, int32_t capacity,
                       int32_t *ids, int32_t *count) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!ids || !count || capacity < 1) return SE_INVALID_PARAM_VALUE;
  if (descriptor == 0) return SE_LOG_NOT_OPEN;
  *count = 0;
  DB_LogFileEntry *entry = S_find_entry(conn, descriptor);
  if (!entry) return SE_LOG_NOT_OPEN;
  if (entry->mode != DB_LOG_MODE_READ) return SE_LOGS_NOT_ENABLED;
  if (entry->status != SE_SUCCESS) return entry->status;
  DB_SDA_DEF *sda = &entry->select_stmt;
  bool first = !entry->read_ready;
  if (first) {
    std::u16string table;
    rc = S_data_table(&entry->log, &table);
    if (rc != SE_SUCCESS) return rc;
    bool standalone = S_is_standalone(&entry->log);
    std::u16string sql = db_wformat("SELECT DISTINCT qel_row_id FROM %U %s", table.c_str(),
                                    standalone ? "" : " WHERE logfile_data_id = :lf_data_id");
    db_sda_init(conn, sda);
    sda->nbind_cols = 1;
    sda->ndfn_cols = 1;
    rc = db_sda_prepare_stmt(sda, sql.c_str());
    if (rc != SE_SUCCESS) return rc;
    if (db_sda_define_by_pos(sda, 1, entry->ids, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
        (!standalone && db_sda_bind_by_name(sda, ":lf_data_id", &entry->log.data_id, 4, SQLT_INT,
                                            nullptr, nullptr) != 0)) {
      dberr(conn, db_sda_oci_error(sda));
      db_sda_free(sda);
      return SE_DB_IO_ERROR;
    }
    entry->handled = 0;
    entry->read_ready = 1;
  }
  rc = SE_SUCCESS;
  while (*count < capacity) {
    int32_t batch = std::min<int32_t>(DB_LOG_ID_BUFFER, capacity - *count);
    int frc = first ? db_sda_execute_stmt(sda, static_cast<ub4>(batch), DB_EXEC_PLAIN)
                    : db_sda_fetch(sda, static_cast<ub4>(batch));
    first = false;
    if (frc != SE_SUCCESS && frc != DB_ORA_NO_DATA) {
      dberr(conn, db_sda_oci_error(sda));
      db_sda_free(sda);
      entry->read_ready = 0;
      return entry->status = SE_DB_IO_ERROR;
    }
    int32_t got = static_cast<int32_t>(sda->rows_processed) - entry->handled;
    memcpy(ids + *count, entry->ids, static_cast<size_t>(got) * sizeof(int32_t));
    *count += got;
    entry->handled += got;
    entry->buffered = got;
    if (frc == DB_ORA_NO_DATA) {
      db_sda_free(sda);
      entry->read_ready = 0;
      rc = SE_FINISHED;
      break;
    }
  }
  entry->status = rc;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_close(DB_ConnectionRecord *conn, int32_t descriptor) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  DB_LogFileEntry *entry = S_find_entry(conn, descriptor);
  if (!entry) return SE_LOG_NOT_OPEN;
  if (entry->mode != DB_LOG_MODE_READ) rc = S_flush_entry(conn, entry);
  // The connection-wide insert stays prepared for the next log unless the
  // connection gives log-file statements back or holds too many.
  DB_ConnectionCursor *slot = entry->insert_ready ? S_writer_slot(conn, entry->writer) : nullptr;
  if (slot && slot->prepared) S_keyed_slot_done(conn, slot, true);
  S_release_statements(entry);
  entry->buffered = 0;
  entry->open = 0;
  bool twin = false;
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next)
    if (e != entry && !e->deleted && e->log.logfile_id == entry->log.logfile_id) twin = true;
  // A log with a table of its own keeps its entry, closed, as the cache
  // of that table.
  if (twin || !(entry->log.flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE)))
    S_free_entry(conn, entry);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_get_by_fdes(DB_ConnectionRecord *conn, int32_t descriptor, SE_LogFile *out) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (descriptor == 0) return SE_LOG_NOT_OPEN;
  if (!out) return SE_INVALID_PARAM_VALUE;
  DB_LogFileEntry *entry = S_find_entry(conn, descriptor);
  if (!entry) return SE_LOG_NOT_OPEN;
  *out = entry->log;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_log_flush_buffers(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (!conn->log_enabled) return SE_LOGS_NOT_ENABLED;
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next) {
    if (!e->open || e->mode == DB_LOG_MODE_READ) continue;
    int rc = S_flush_entry(conn, e);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

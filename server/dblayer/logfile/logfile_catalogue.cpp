// The log-file catalogue: starting and ending log-file support on a
// connection, creating, altering, deleting and looking up logs registered
// in the owner's QEL_LOGFILES with their row ids in QEL_LOGFILE_DATA.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "logfile_internal.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kFetchRows = 100;
constexpr int32_t kNameBytes = 320;
constexpr int32_t kOwnerBytes = 64;
constexpr int32_t kTableBytes = 452;

// One fetch block of the catalogue query.
struct CatalogueRows {
  SE_WCHAR name[kFetchRows][kNameBytes / 2];
  int32_t logfile_id[kFetchRows];
  int32_t data_id[kFetchRows];
  int32_t registration_id[kFetchRows];
  int32_t flags[kFetchRows];
  int32_t session_tag[kFetchRows];
  SE_WCHAR column[kFetchRows][kOwnerBytes / 2];
  SE_WCHAR data_owner[kFetchRows][kOwnerBytes / 2];
  SE_WCHAR data_table[kFetchRows][kTableBytes / 2];
  sb2 ind[9][kFetchRows];
};

// Fills the registration and table name of a record read from the
// catalogue when the registry answers; a record earlier in the list with
// the same registration lends its own.
void S_fill_registration(DB_ConnectionRecord *conn, std::vector<SE_LogFile> *list,
                         SE_LogFile *log) {
  for (const SE_LogFile &earlier : *list) {
    if (earlier.registration_id == log->registration_id) {
      log->registration = earlier.registration;
      db_wcopy(log->table_name, DB_LOG_NAME_UNITS, earlier.table_name);
      return;
    }
  }
  SE_Registration reg{};
  if (DBS_registration_get_by_id(conn, log->registration_id, &reg) == SE_SUCCESS) {
    log->registration = reg;
    SES_wsprintf(log->table_name, "%U.%U", reg.owner, reg.table_name);
  } else {
    // Unknown to the registry: the record still names its registration.
    log->registration.registration_id = log->registration_id;
  }
}

void S_mark(SE_LogFile *log) { memcpy(log->marker, "LoG", 4); }

// The bind record of the kept registration statement.
struct S_RegisterBinds {
  SE_WCHAR key[DB_LOG_SLOT_KEY_UNITS];
  SE_WCHAR texts[4][DB_LOG_NAME_UNITS];  // name, data owner, data table, column
  sb2 text_ind[4];
  int32_t id, registration_id, flags, tag;
};

// The bind record of the kept rename statement.
struct S_RenameBinds {
  SE_WCHAR key[DB_LOG_SLOT_KEY_UNITS];
  SE_WCHAR name[DB_LOG_NAME_UNITS];
  int32_t id;
};

// Binds the registration's values, refilled for this log.
int S_bind_registration(DB_SDA_DEF *sda, S_RegisterBinds *b) {
  const char *names[4] = {":log_name", ":data_owner", ":data_table", ":column_name"};
  int rc = SE_SUCCESS;
  for (int i = 0; rc == SE_SUCCESS && i < 4; ++i) {
    b->text_ind[i] = b->texts[i][0] ? 0 : -1;
    rc = db_sda_bind_by_name(sda, names[i], b->texts[i],
                             static_cast<sb4>(SES_wstrlen(b->texts[i]) * 2), SQLT_CHR,
                             &b->text_ind[i], nullptr);
  }
  const char *numbers[4] = {":log_id", ":reg_id", ":flags", ":tag"};
  int32_t *values[4] = {&b->id, &b->registration_id, &b->flags, &b->tag};
  for (int i = 0; rc == SE_SUCCESS && i < 4; ++i)
    rc = db_sda_bind_by_name(sda, numbers[i], values[i], 4, SQLT_INT, nullptr, nullptr);
  return rc;
}

// Registers the log in its owner's catalogue under a new id, through the
// connection's kept registration statement.
int S_register_logfile(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                       SE_LogFile *log) {
  int32_t id = 0;
  int rc = S_get_next_logfile_id(conn, owner, &id);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR quoted[DB_LOG_QUOTED_UNITS];
  rc = db_quote_identifier(owner, quoted, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  std::u16string sql = db_wformat(
      "INSERT INTO %U.qel_logfiles (logfile_name, logfile_id, logfile_data_id, registration_id, "
      "flags, session_tag, logfile_data_db, logfile_data_owner, logfile_data_table, column_name) "
      "VALUES (:log_name, :log_id, :log_id, :reg_id, :flags, :tag, NULL, :data_owner, "
      ":data_table, :column_name)",
      quoted);
  DB_ConnectionCursor *slot = &conn->logfile_insert_slot;
  void *record = nullptr;
  rc = S_keyed_slot_prepare(conn, slot, quoted, sql, sizeof(S_RegisterBinds), 0, 8, &record);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_RegisterBinds *>(record);
  const SE_WCHAR *texts[4] = {name, log->owner, log->data_table, log->column_name};
  for (int i = 0; i < 4; ++i) db_wcopy(b->texts[i], DB_LOG_NAME_UNITS, texts[i]);
  b->id = id;
  b->registration_id = log->registration_id;
  b->flags = log->flags;
  b->tag = log->session_tag;
  rc = S_bind_registration(&slot->sda, b);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&slot->sda, 1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) {
    ErrorVector e = db_sda_oci_error(&slot->sda);
    dberr(conn, e);
    rc = e.code == DB_ORA_UNIQUE_VIOLATION ? SE_LOG_EXISTS : S_map_oracle_error(e.code);
  }
  S_keyed_slot_done(conn, slot, rc == SE_SUCCESS);
  if (rc != SE_SUCCESS) return rc;
  db_commit_unless_user_trans(conn);
  log->logfile_id = id;
  log->data_id = id;
  return SE_SUCCESS;
}

}  // namespace

int S_keyed_slot_prepare(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *key,
                         const std::u16string &sql, size_t record_bytes, int32_t ndefines,
                         int32_t nbinds, void **record) {
  auto *held = static_cast<SE_WCHAR *>(slot->bind_buffer);
  if (slot->prepared && held && SES_wstrcmp(held, key) != 0) S_keyed_slot_done(conn, slot, false);
  int rc = db_cache_slot_prepare(conn, slot, record_bytes, sql.c_str(), ndefines, nbinds);
  if (rc != SE_SUCCESS) return rc > 0 ? S_map_oracle_error(rc) : rc;  // an Oracle error
  db_wcopy(static_cast<SE_WCHAR *>(slot->bind_buffer), DB_LOG_SLOT_KEY_UNITS, key);
  *record = slot->bind_buffer;
  return SE_SUCCESS;
}

void S_keyed_slot_done(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, bool ok) {
  DB_ConnectionCursor *ref = slot;
  if (ok) {
    db_cache_disable_held_cursor(conn, &ref);
    db_cache_check_max_cursors(conn, &ref);
    return;
  }
  db_cache_slot_forget(conn, slot);
}

namespace {

// One statement against the owner's catalogue or data table with one
// text or integer bind; the rows it touched in *rows.
int S_run_owner_dml(DB_ConnectionRecord *conn, const std::u16string &sql, const SE_WCHAR *text,
                    int32_t *number, int32_t *rows) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  std::u16string copy = text ? text : u"";
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS && text)
    rc = db_sda_bind_by_name(&sda, ":log_name", copy.data(), static_cast<sb4>(copy.size() * 2),
                             SQLT_CHR, nullptr, nullptr);
  if (rc == SE_SUCCESS && number)
    rc = db_sda_bind_by_name(&sda, ":data_id", number, 4, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    ErrorVector e = db_sda_oci_error(&sda);
    dberr(conn, e);
    rc = S_map_oracle_error(e.code);
  } else {
    rc = SE_SUCCESS;
    if (rows) *rows = db_sda_get_rpc(&sda);
  }
  db_sda_free(&sda);
  if (rc == SE_SUCCESS) db_commit_unless_user_trans(conn);
  return rc;
}

// While a proxy session is active, the entries of one connection belong to
// several users: an entry is taken only by its own owner's log (a pool
// table's by the owner in its name, another by its data table's owner).
bool S_belongs_to(DB_ConnectionRecord *conn, const DB_LogFileEntry *e, const SE_WCHAR *owner) {
  if (!S_proxy_active(conn)) return true;
  if (e->log.pool_table_id < 1) return SES_wstrcmp(e->log.owner, owner) == 0;
  SE_WCHAR o[DB_OWNER_NAME_UNITS], n[DB_TABLE_NAME_UNITS];
  return S_parse_logfile_name(conn, e->log.name, conn->user_name, o, n) == SE_SUCCESS &&
         SES_wstrcmp(o, owner) == 0;
}

// Takes over the table of a deleted entry for the new log full_name: the
// deleted entry of that name, else the last deleted one that does not
// live in the session table, else the first deleted one. The record gets
// the entry's ids and data table; the entry becomes the new log's.
bool S_take_deleted_entry(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *full,
                          SE_LogFile *log, bool *same_name) {
  DB_LogFileEntry *candidate = nullptr;
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next) {
    if (!e->deleted || !S_belongs_to(conn, e, owner)) continue;
    if (SES_wstrcmp(e->log.name, full) == 0) {
      candidate = e;
      break;
    }
    if (!candidate || !(e->log.flags & SE_LOG_SESSION_TABLE)) candidate = e;
  }
  if (!candidate) return false;
  *same_name = SES_wstrcmp(candidate->log.name, full) == 0;
  const int32_t kind = SE_LOG_ROWID_LOG | SE_LOG_LAYER_LOG | SE_LOG_COLUMN_LOG;
  candidate->deleted = 0;
  candidate->open = 0;
  log->logfile_id = candidate->log.logfile_id;
  log->session_tag = candidate->log.session_tag;
  log->pool_table_id = candidate->log.pool_table_id;
  db_wcopy(log->owner, 32, candidate->log.owner);
  db_wcopy(log->data_table, DB_LOG_NAME_UNITS, candidate->log.data_table);
  log->data_database[0] = 0;
  log->flags = (candidate->log.flags & ~kind) | (log->flags & kind);
  log->data_id = log->logfile_id;
  SES_wstrcpy(log->name, full);
  memcpy(log->marker, "LoG", 4);
  candidate->log = *log;
  return true;
}

// Renames the catalogue row of a log-file id, through the connection's
// kept rename statement.
int S_rename_logfile(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                     int32_t logfile_id) {
  SE_WCHAR quoted[DB_LOG_QUOTED_UNITS];
  int rc = db_quote_identifier(owner, quoted, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  std::u16string sql = db_wformat(
      "UPDATE %U.qel_logfiles SET logfile_name = :log_name WHERE logfile_id = :data_id ", quoted);
  DB_ConnectionCursor *slot = &conn->logfile_rename_slot;
  void *record = nullptr;
  rc = S_keyed_slot_prepare(conn, slot, quoted, sql, sizeof(S_RenameBinds), 0, 2, &record);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_RenameBinds *>(record);
  db_wcopy(b->name, DB_LOG_NAME_UNITS, name);
  b->id = logfile_id;
  rc = db_sda_bind_by_name(&slot->sda, ":log_name", b->name,
                           static_cast<sb4>(SES_wstrlen(b->name) * 2), SQLT_CHR, nullptr, nullptr);
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_by_name(&slot->sda, ":data_id", &b->id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&slot->sda, 1, DB_EXEC_PLAIN);
  int32_t rows = 0;
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    ErrorVector e = db_sda_oci_error(&slot->sda);
    dberr(conn, e);
    rc = S_map_oracle_error(e.code);
  } else {
    rc = SE_SUCCESS;
    rows = db_sda_get_rpc(&slot->sda);
  }
  S_keyed_slot_done(conn, slot, rc == SE_SUCCESS);
  if (rc != SE_SUCCESS) return rc;
  if (rows == 0) return SE_LOG_NOEXIST;  // nothing to commit
  db_commit_unless_user_trans(conn);
  return SE_SUCCESS;
}

// Deletes the catalogue row of a log-file id.
int S_delete_catalogue_row(DB_ConnectionRecord *conn, const SE_WCHAR *owner, int32_t logfile_id) {
  SE_WCHAR quoted[DB_LOG_QUOTED_UNITS];
  int rc = db_quote_identifier(owner, quoted, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  int32_t id = logfile_id;
  return S_run_owner_dml(
      conn, db_wformat("DELETE FROM %U.qel_logfiles WHERE logfile_id = :data_id ", quoted), nullptr,
      &id, nullptr);
}

// Gives a log's pool table back, or counts its own table out.
int S_give_back_table(DB_ConnectionRecord *conn, const SE_LogFile *log) {
  bool session = log->flags & SE_LOG_SESSION_TABLE;
  if (session && S_get_session_log_count(conn) > 0) return SE_SUCCESS;
  if (log->pool_table_id > 0) {
    int rc = S_release_qel_logfile_pool(conn, log->pool_table_id);
    if (rc != SE_SUCCESS) return rc;
  }
  if (session) {
    if (log->pool_table_id > 0) {
      db_set_sessionlog_created_activesession(conn, 0);
      db_set_sessionlogpoolid_activesession(conn, 0);
    }
  } else if (conn->log_own_table_count > 0) {
    --conn->log_own_table_count;
  }
  return SE_SUCCESS;
}

// A deleted entry with a standalone table that keeps its name from a new
// log inside the caller's transaction, which a DROP would commit: the
// entry and its catalogue row take a temporary name of their own, the
// table staying for the next new log (or the session's purge).
int S_rename_deleted_entry(DB_ConnectionRecord *conn, DB_LogFileEntry *entry) {
  SE_WCHAR temp[DB_LOG_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  int rc = DB_log_make_name(conn, temp);
  if (rc == SE_SUCCESS) rc = S_parse_logfile_name(conn, temp, conn->user_name, owner, name);
  if (rc == SE_SUCCESS) rc = S_rename_logfile(conn, owner, name, entry->log.logfile_id);
  if (rc == SE_SUCCESS) SES_wsprintf(entry->log.name, "%U.%U", owner, name);
  return rc;
}

// Drops the entry of a deleted log named full with its standalone table,
// its session rows and its catalogue row; a pool table goes back. Inside a
// user transaction a standalone table is not dropped: its entry gives up
// the name instead.
int S_remove_deleted_logfile(DB_ConnectionRecord *conn, const SE_WCHAR *full) {
  DB_LogFileEntry *entry = nullptr;
  for (DB_LogFileEntry *e = conn->log_entries; e && !entry; e = e->next)
    if (e->deleted && SES_wstrcmp(e->log.name, full) == 0) entry = e;
  if (!entry) return SE_SUCCESS;
  SE_LogFile log = entry->log;
  int rc = SE_SUCCESS;
  if (S_is_standalone(&log) && !(log.flags & SE_LOG_NAMED_TABLE) && db_is_user_trans(conn))
    return S_rename_deleted_entry(conn, entry);
  if (S_is_standalone(&log)) {
    std::u16string table;
    rc = S_data_table(&log, &table);
    if (rc == SE_SUCCESS)
      rc = S_execute_immediate(conn, db_wformat("DROP TABLE %U", table.c_str()));
    if (rc == SE_TABLE_NOEXIST) rc = SE_SUCCESS;
  } else if ((log.flags & SE_LOG_SESSION_TABLE) && log.pool_table_id < 1) {
    rc = S_delete_log_rows(conn, &log);
  }
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  rc = S_parse_logfile_name(conn, full, conn->user_name, owner, name);
  if (rc == SE_SUCCESS && log.pool_table_id < 1)
    rc = S_delete_catalogue_row(conn, owner, log.logfile_id);
  S_free_entry(conn, entry);
  if (rc != SE_SUCCESS) return rc;
  return S_give_back_table(conn, &log);
}

// A list of records in one malloc'd block for the host.
int S_hand_out(const std::vector<SE_LogFile> &found, SE_LogFile **list, int32_t *count) {
  if (found.empty()) return SE_SUCCESS;
  auto *block = static_cast<SE_LogFile *>(malloc(found.size() * sizeof(SE_LogFile)));
  if (!block) return SE_OUT_OF_MEMORY;
  memcpy(block, found.data(), found.size() * sizeof(SE_LogFile));
  *list = block;
  *count = static_cast<int32_t>(found.size());
  return SE_SUCCESS;
}

// Empties the table of a deleted log with a table of its own.
int S_empty_deleted(DB_ConnectionRecord *conn, const SE_LogFile *log) {
  if ((log->flags & SE_LOG_SESSION_TABLE) && S_get_session_log_count(conn) > 0)
    return S_delete_log_rows(conn, log);
  return S_empty_own_table(conn, log);
}

// Copies a temporary log's ids from its own table into the owner's shared
// table under data_id, then empties (a shared session table) or drops (a
// standalone table) its own table.
int S_move_to_shared_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, SE_LogFile *log,
                           int32_t data_id) {
  SE_LogFile shared = *log;
  shared.flags &= ~(SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE | SE_LOG_NAMED_TABLE);
  db_wcopy(shared.owner, 32, owner);
  shared.data_id = data_id > 0 ? data_id : log->data_id;
  int rc = S_log_copy_data(conn, log, &shared);
  if (rc != SE_SUCCESS) return rc;
  if (log->flags & SE_LOG_SESSION_TABLE) {
    rc = S_get_session_log_count(conn) > 1 ? S_delete_log_rows(conn, log)
                                           : S_empty_own_table(conn, log);
  } else {
    std::u16string table;
    rc = S_data_table(log, &table);
    if (rc == SE_SUCCESS)
      rc = S_execute_immediate(conn, db_wformat("DROP TABLE %U", table.c_str()));
    if (rc == SE_SUCCESS && conn->log_own_table_count > 0) --conn->log_own_table_count;
  }
  if (rc != SE_SUCCESS) return rc;
  log->data_id = shared.data_id;
  log->flags = shared.flags;
  db_wcopy(log->owner, 32, owner);
  return SE_SUCCESS;
}

// A log of the rows of a table whose layer keeps its shapes in a feature
// table names no layer: its ids are the rows', not their features'. Only
// a layer log (its features) and a column log (its column) keep what they
// were given. Any registration naming its table is looked at, whatever its
// flags say; a connection that keeps no layers (opened without the
// instance's set-up) has none to find. 0, or the layer lookup's failure
// other than -20.
int S_forget_feature_layer(DB_ConnectionRecord *conn, SE_LogFile *log) {
  const SE_Registration &reg = log->registration;
  if (!reg.owner[0] || !reg.table_name[0] || (log->flags & SE_LOG_LAYER_LOG) || !conn->layer_cache)
    return SE_SUCCESS;
  SE_LayerRecord *layer = nullptr;
  int rc =
      db_layer_get_info_by_stored_name(conn, nullptr, reg.owner, reg.table_name, nullptr, &layer);
  if (rc == SE_LAYER_NOEXIST) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  if (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) return SE_SUCCESS;
  log->layer_id = 0;
  if (!(log->flags & SE_LOG_COLUMN_LOG)) log->column_name[0] = 0;
  return SE_SUCCESS;
}

// A layer log takes its layer's id and spatial column when it lacks them;
// a column log's column must be a 32-bit integer column of the table.
int S_check_layer_and_column(DB_ConnectionRecord *conn, SE_LogFile *log) {
  if ((log->flags & SE_LOG_LAYER_LOG) && (log->layer_id <= 0 || !log->column_name[0])) {
    SE_LayerRecord *layer = nullptr;
    int rc = DB_layer_get_info_by_table_name(conn, nullptr, log->table_name, nullptr,
                                             log->registration.owner, &layer);
    if (rc != SE_SUCCESS) return rc;
    if (layer->layer_id == 0) return SE_TABLE_NOEXIST;
    log->layer_id = layer->layer_id;
    db_wcopy(log->column_name, DB_LOG_COLUMN_UNITS, layer->spatial_column);
  }
  if (!(log->flags & SE_LOG_COLUMN_LOG)) return SE_SUCCESS;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int rc = DB_table_describe(conn, log->table_name, &log->registration, &count, &defs);
  if (rc != SE_SUCCESS) return rc;
  rc = SE_ATTR_NOEXIST;
  for (int16_t i = 0; i < count; ++i) {
    if (SES_wstrcasecmp(defs[i].name, log->column_name) != 0) continue;
    rc = defs[i].qel_type == DB_COLTYPE_INT32 ? SE_SUCCESS : SE_INVALID_COLUMN_TYPE;
    break;
  }
  free(defs);
  return rc;
}

}  // namespace

namespace {
int S_cached_delete(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *owner,
                    const char *statement, const SE_WCHAR *name, int32_t data_id, int32_t *rows);
}  // namespace

int S_log_delete(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name) {
  SE_WCHAR full[DB_LOG_NAME_UNITS];
  SES_wsprintf(full, "%U.%U", owner, name);
  DB_LogFileEntry *entry = S_find_named_entry(conn, full);
  if (entry && (entry->log.flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE))) {
    // The table, its catalogue row and the entry stay for the next new log.
    entry->deleted = 1;
    entry->open = 0;
    int rc = S_empty_deleted(conn, &entry->log);
    if (rc != SE_SUCCESS) return rc;
    bool other_session_logs =
        (entry->log.flags & SE_LOG_SESSION_TABLE) && S_get_session_log_count(conn) > 0;
    if (other_session_logs || entry->log.pool_table_id < 1 || conn->hold_log_pool_tables)
      return SE_SUCCESS;
    SE_LogFile log = entry->log;
    S_free_entry(conn, entry);
    return S_give_back_table(conn, &log);
  }
  std::vector<SE_LogFile> list;
  int rc = S_cached_query_logfile(conn, owner, name, &list);
  if (rc != SE_SUCCESS && rc != SE_TABLE_NOEXIST) return rc;
  if (list.empty()) return SE_LOG_NOEXIST;
  int32_t rows = 0;
  rc = S_cached_delete(conn, &conn->logfile_delete_slot, owner,
                       "DELETE FROM %U.qel_logfiles WHERE logfile_name = :log_name ", name, 0,
                       &rows);
  if (rc != SE_SUCCESS) return rc;
  if (rows == 0) return SE_LOG_NOEXIST;
  const SE_LogFile &log = list.front();
  if (!(log.flags & SE_LOG_DELETE_ROWS)) return SE_SUCCESS;
  if (log.flags & SE_LOG_OWN_TABLE) return S_empty_own_table(conn, &log);
  if (log.flags & SE_LOG_SESSION_TABLE) return S_delete_log_rows(conn, &log);
  return S_cached_delete(conn, &conn->logfile_data_delete_slot, owner,
                         "DELETE FROM %U.qel_logfile_data WHERE logfile_data_id = :data_id",
                         nullptr, log.data_id, &rows);
}

// A session table the purge dropped that is the active session's own is
// made again by the session's next temporary log.
void S_forget_dropped_session_table(DB_ConnectionRecord *conn, const SE_LogFile &log) {
  SE_WCHAR own[DB_LOG_NAME_UNITS];
  db_make_logfile_session_table_name(conn, nullptr, nullptr, own);
  if (SES_wstrcmp(own, log.data_table) == 0) db_set_sessionlog_created_activesession(conn, 0);
}

// The current user's temporary logs whose sessions are gone (or that are
// this session's own) leave the catalogue with their tables and rows. The
// logs of several gone sessions may be met: each session table (or pool
// table lent as one) goes once, with the first of its logs.
int S_purge_tmp_logfiles(DB_ConnectionRecord *conn) {
  std::vector<SE_LogFile> list;
  int rc = S_query_logfile(conn, conn->user_name, nullptr, 0, &list, DB_LOG_QUERY_TEMPORARY);
  if (rc == SE_TABLE_NOEXIST) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  auto lookup = conn->host_block.host_pinfo_by_id_cb;
  std::vector<std::u16string> session_tables_done;
  for (const SE_LogFile &log : list) {
    if (log.session_tag != conn->log_session_tag) {
      // Without the host's connection lookup no other session is known gone.
      if (!lookup) continue;
      struct pinfo_record_t *pinfo = nullptr;
      if (lookup(conn->host_block.host_context, log.session_tag, &pinfo) == 0 && pinfo) continue;
    }
    SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
    rc = S_parse_logfile_name(conn, log.name, conn->user_name, owner, name);
    if (rc == SE_SUCCESS) rc = S_delete_catalogue_row(conn, owner, log.logfile_id);
    if (rc != SE_SUCCESS) return rc;
    std::u16string table;
    if (log.flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE)) {
      rc = S_data_table(&log, &table);
      if (rc != SE_SUCCESS) return rc;
    }
    bool first_of_session_table = false;
    if (log.flags & SE_LOG_SESSION_TABLE) {
      auto &done = session_tables_done;
      first_of_session_table = std::find(done.begin(), done.end(), table) == done.end();
      if (first_of_session_table) done.push_back(table);
    }
    if ((log.flags & SE_LOG_OWN_TABLE) || first_of_session_table) {
      if (log.pool_table_id > 0) {
        rc = S_empty_own_table(conn, &log);
      } else {
        rc = S_execute_immediate(conn, db_wformat("DROP TABLE %U", table.c_str()));
        if (rc == SE_TABLE_NOEXIST) rc = SE_SUCCESS;
        if (rc == SE_SUCCESS && first_of_session_table) S_forget_dropped_session_table(conn, log);
      }
    } else if (!(log.flags & SE_LOG_SESSION_TABLE) && (log.flags & SE_LOG_DELETE_ROWS)) {
      rc = S_delete_log_rows(conn, &log);
    }
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

int S_log_enter(DB_ConnectionRecord *conn) {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  return conn->log_enabled ? SE_SUCCESS : SE_LOGS_NOT_ENABLED;
}

bool S_may_change(DB_ConnectionRecord *conn, const SE_WCHAR *owner) {
  if (SES_wstrcmp(owner, conn->user_name) == 0) return true;
  SE_WCHAR admin[34] = {0};
  DB_instance_get_admin_user(conn, admin);
  return admin[0] && SES_wstrcmp(admin, conn->user_name) == 0;
}

namespace {

constexpr char kCatalogueColumns[] =
    "SELECT logfile_name, logfile_id, logfile_data_id, registration_id, flags, session_tag, "
    "column_name, logfile_data_owner, logfile_data_table FROM %U.qel_logfiles%s";

// Defines the catalogue query's columns on sda into rows; the Oracle
// error number of a failure.
int S_define_catalogue(DB_SDA_DEF *sda, CatalogueRows *rows) {
  struct {
    void *buf;
    sb4 size;
    ub2 type;
  } defs[9] = {{rows->name, kNameBytes, SQLT_CHR},
               {rows->logfile_id, 4, SQLT_INT},
               {rows->data_id, 4, SQLT_INT},
               {rows->registration_id, 4, SQLT_INT},
               {rows->flags, 4, SQLT_INT},
               {rows->session_tag, 4, SQLT_INT},
               {rows->column, kOwnerBytes, SQLT_CHR},
               {rows->data_owner, kOwnerBytes, SQLT_CHR},
               {rows->data_table, kTableBytes, SQLT_CHR}};
  int orc = 0;
  for (int i = 0; orc == 0 && i < 9; ++i)
    orc = db_sda_define_by_pos(sda, i + 1, defs[i].buf, defs[i].size, defs[i].type, rows->ind[i],
                               nullptr, nullptr);
  return orc;
}

// Runs the bound and defined catalogue query on sda and appends owner's
// records to out, kFetchRows a fetch (the short form leaves out the logs
// with a data table of their own). 0, -37 without a catalogue, -51.
int S_fetch_catalogue(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, CatalogueRows *rows,
                      const SE_WCHAR *owner, int32_t form, std::vector<SE_LogFile> *out) {
  int32_t taken = 0;
  for (bool first = true;; first = false) {
    memset(rows->name, 0, sizeof rows->name);
    memset(rows->column, 0, sizeof rows->column);
    memset(rows->data_owner, 0, sizeof rows->data_owner);
    memset(rows->data_table, 0, sizeof rows->data_table);
    int frc =
        first ? db_sda_execute_stmt(sda, kFetchRows, DB_EXEC_PLAIN) : db_sda_fetch(sda, kFetchRows);
    if (frc != SE_SUCCESS && frc != DB_ORA_NO_DATA) {
      ErrorVector e = db_sda_oci_error(sda);
      dberr(conn, e);
      return e.code == DB_ORA_NO_TABLE ? SE_TABLE_NOEXIST : SE_DB_IO_ERROR;
    }
    int32_t total = sda->rows_processed;
    for (int32_t i = 0; i < total - taken; ++i) {
      SE_LogFile log{};
      S_mark(&log);
      SES_wsprintf(log.name, "%U.%U", owner, rows->name[i]);
      log.logfile_id = rows->logfile_id[i];
      log.data_id = rows->data_id[i];
      log.registration_id = rows->registration_id[i];
      log.flags = rows->flags[i];
      log.session_tag = rows->session_tag[i];
      if (form == DB_LOG_QUERY_SHORT && (log.flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE)))
        continue;
      if (rows->ind[6][i] != -1) db_wcopy(log.column_name, DB_LOG_COLUMN_UNITS, rows->column[i]);
      if (rows->ind[7][i] != -1) db_wcopy(log.owner, 32, rows->data_owner[i]);
      if (rows->ind[8][i] != -1) db_wcopy(log.data_table, DB_LOG_NAME_UNITS, rows->data_table[i]);
      S_fill_registration(conn, out, &log);
      out->push_back(log);
    }
    taken = total;
    if (frc == DB_ORA_NO_DATA) return SE_SUCCESS;
  }
}

// The bind and define record of the kept query by name.
struct S_NamedQueryBinds {
  SE_WCHAR key[DB_LOG_SLOT_KEY_UNITS];
  SE_WCHAR name[DB_LOG_NAME_UNITS];
  CatalogueRows rows;
};

// The bind record of the kept deletes by name and by data id.
struct S_DeleteBinds {
  SE_WCHAR key[DB_LOG_SLOT_KEY_UNITS];
  SE_WCHAR name[DB_LOG_NAME_UNITS];
  int32_t data_id;
};

}  // namespace

int S_query_logfile(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                    int32_t data_id, std::vector<SE_LogFile> *out, int32_t form,
                    int32_t registration_id) {
  out->clear();
  SE_WCHAR quoted[DB_LOG_QUOTED_UNITS];
  int rc = db_quote_identifier(owner, quoted, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  if (!name && data_id <= 0 && registration_id > 0) data_id = registration_id;
  const char *condition = name                             ? " WHERE logfile_name = :log_name"
                          : registration_id > 0            ? " WHERE registration_id = :data_id"
                          : data_id > 0                    ? " WHERE logfile_data_id = :data_id"
                          : form == DB_LOG_QUERY_TEMPORARY ? " WHERE MOD(flags,2) = 0"
                                                           : "";
  std::u16string sql = db_wformat(kCatalogueColumns, quoted, condition);
  auto rows = std::make_unique<CatalogueRows>();
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 9;
  std::u16string bound = name ? name : u"";
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return conn->xerr.dbms_error == DB_ORA_NO_TABLE ? SE_TABLE_NOEXIST : rc;
  }
  int orc = 0;
  if (name)
    orc = db_sda_bind_by_name(&sda, ":log_name", bound.data(), static_cast<sb4>(bound.size() * 2),
                              SQLT_CHR, nullptr, nullptr);
  else if (data_id > 0)
    orc = db_sda_bind_by_name(&sda, ":data_id", &data_id, 4, SQLT_INT, nullptr, nullptr);
  if (orc == 0) orc = S_define_catalogue(&sda, rows.get());
  if (orc != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  rc = S_fetch_catalogue(conn, &sda, rows.get(), owner, form, out);
  db_sda_free(&sda);
  return rc;
}

int S_cached_query_logfile(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                           std::vector<SE_LogFile> *out) {
  out->clear();
  SE_WCHAR quoted[DB_LOG_QUOTED_UNITS];
  int rc = db_quote_identifier(owner, quoted, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  DB_ConnectionCursor *slot = &conn->logfile_query_slot;
  void *record = nullptr;
  rc = S_keyed_slot_prepare(
      conn, slot, quoted, db_wformat(kCatalogueColumns, quoted, " WHERE logfile_name = :log_name"),
      sizeof(S_NamedQueryBinds), 9, 1, &record);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_NamedQueryBinds *>(record);
  db_wcopy(b->name, DB_LOG_NAME_UNITS, name);
  int orc =
      db_sda_bind_by_name(&slot->sda, ":log_name", b->name,
                          static_cast<sb4>(SES_wstrlen(b->name) * 2), SQLT_CHR, nullptr, nullptr);
  if (orc == 0) orc = S_define_catalogue(&slot->sda, &b->rows);
  if (orc != 0) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    S_keyed_slot_done(conn, slot, false);
    return SE_DB_IO_ERROR;
  }
  rc = S_fetch_catalogue(conn, &slot->sda, &b->rows, owner, DB_LOG_QUERY_EXTENDED, out);
  S_keyed_slot_done(conn, slot, rc == SE_SUCCESS);
  return rc;
}

namespace {

// A kept delete of owner's catalogue row by name or of its shared data
// table's rows by data id; *rows the rows it removed. 0, or the catalogue
// operations' mapping of the Oracle error; a success commits outside a
// user transaction.
int S_cached_delete(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *owner,
                    const char *statement, const SE_WCHAR *name, int32_t data_id, int32_t *rows) {
  SE_WCHAR quoted[DB_LOG_QUOTED_UNITS];
  int rc = db_quote_identifier(owner, quoted, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  void *record = nullptr;
  rc = S_keyed_slot_prepare(conn, slot, quoted, db_wformat(statement, quoted),
                            sizeof(S_DeleteBinds), 0, 1, &record);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_DeleteBinds *>(record);
  db_wcopy(b->name, DB_LOG_NAME_UNITS, name ? name : u"");
  b->data_id = data_id;
  rc = name ? db_sda_bind_by_name(&slot->sda, ":log_name", b->name,
                                  static_cast<sb4>(SES_wstrlen(b->name) * 2), SQLT_CHR, nullptr,
                                  nullptr)
            : db_sda_bind_by_name(&slot->sda, ":data_id", &b->data_id, 4, SQLT_INT, nullptr,
                                  nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&slot->sda, 1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    ErrorVector e = db_sda_oci_error(&slot->sda);
    dberr(conn, e);
    S_keyed_slot_done(conn, slot, false);
    return S_map_oracle_error(e.code);
  }
  *rows = db_sda_get_rpc(&slot->sda);
  S_keyed_slot_done(conn, slot, true);
  db_commit_unless_user_trans(conn);
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int DB_log_init(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // A connection without a connection id keeps the tag it was given from
  // one start of log files to the next, and with it its session table.
  if (conn->connection_qel_id > 0 || conn->log_session_tag <= 0)
    conn->log_session_tag = S_log_get_next_session_id(conn);
  conn->log_enabled = 1;
  conn->log_next_temp_id = 2147483647;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_end(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_SUCCESS;
  int32_t max_standalone = conn->max_standalone_logs, allow_session = conn->allow_session_logfile;
  DB_instance_clear_xerr(conn);
  if (conn->log_enabled && conn->repository_present) {
    db_purge_logfiles_for_proxies(conn);
    int rc = S_purge_tmp_logfiles(conn);
    if (rc != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(conn), 1, "Purge of temporary log files failed (%d).\n", rc);
    if (max_standalone == 0 && allow_session == 0) S_log_purge_deleted_data(conn, conn->user_name);
  }
  bool session_pool_returned = false;
  while (DB_LogFileEntry *e = conn->log_entries) {
    S_release_statements(e);
    bool session = e->log.flags & SE_LOG_SESSION_TABLE;
    if (conn->log_enabled && e->log.pool_table_id > 0 && (!session || !session_pool_returned)) {
      session_pool_returned = session_pool_returned || session;
      // The table goes back empty: the next borrower's temporary data ids
      // count down from the same start as these.
      int rc = S_empty_own_table(conn, &e->log);
      if (rc != SE_SUCCESS)
        SES_print_qelerr(db_conn_log(conn), 1, "Error emptying logfile pool table %d (%d).\n",
                         e->log.pool_table_id, rc);
      rc = S_release_qel_logfile_pool(conn, e->log.pool_table_id);
      if (rc != SE_SUCCESS)
        SES_print_qelerr(db_conn_log(conn), 1, "Error release logfile pool table %d (%d).\n",
                         e->log.pool_table_id, rc);
      // The pool has the session's table back: the next start asks again.
      if (session && e->log.pool_table_id == db_get_sessionlogpoolid_activesession(conn)) {
        db_set_sessionlog_created_activesession(conn, 0);
        db_set_sessionlogpoolid_activesession(conn, 0);
      }
    }
    S_free_entry(conn, e);
  }
  conn->log_own_table_count = 0;
  conn->log_enabled = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

int S_check_new_log(DB_ConnectionRecord *conn, SE_LogFile *log, SE_WCHAR *owner, SE_WCHAR *name) {
  if (!log) return SE_INVALID_PARAM_VALUE;
  if (S_parse_logfile_name(conn, log->name, conn->user_name, owner, name) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  if (!S_may_change(conn, owner)) return SE_LOGS_NOT_ENABLED;
  log->pool_table_id = 0;
  log->data_database[0] = 0;
  log->owner[0] = 0;
  if (!(log->flags & SE_LOG_NAMED_TABLE)) log->data_table[0] = 0;
  log->session_tag = (log->flags & SE_LOG_PERSISTENT) ? 0 : conn->log_session_tag;
  int rc = S_forget_feature_layer(conn, log);
  if (rc != SE_SUCCESS) return rc;

  if (!log->registration_id || !log->registration.registration_id) {
    rc = db_registration_get_by_name(conn, log->table_name, &log->registration);
    if (rc != SE_SUCCESS) return rc;
    if (log->registration.registration_id == 0) return SE_TABLE_NOEXIST;
  }
  SES_wsprintf(log->table_name, "%U.%U", log->registration.owner, log->registration.table_name);
  log->registration_id = log->registration.registration_id;
  if ((log->flags & SE_LOG_ROWID_LOG) && !log->registration.rowid_column[0])
    return SE_NO_ROWID_COLUMN;
  return S_check_layer_and_column(conn, log);
}

int S_ready_shared_tables(DB_ConnectionRecord *conn) {
  if (db_get_verified_8xlogs_activesession(conn)) return SE_SUCCESS;
  if (S_log_exist_sys_tables(conn) == SE_TABLE_NOEXIST) {
    if (db_is_user_trans(conn)) {
      SES_print_qelerr(db_conn_log(conn), 1,
                       "in DB_log_create... Cannot create log sys tables while user %U has open "
                       "transactions. error code = %d\n",
                       conn->user_name, SE_LOG_TABLES_FAILED);
      return SE_LOG_TABLES_FAILED;
    }
    int rc = S_log_create_sys_tables(conn);
    if (rc != SE_SUCCESS) return rc;
  }
  db_set_verified_8xlogs_activesession(conn, 1);
  return SE_SUCCESS;
}

extern "C" {

int DB_log_create(DB_ConnectionRecord *conn, SE_LogFile *log) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  if ((rc = S_check_new_log(conn, log, owner, name)) != SE_SUCCESS) return rc;

  // Where the log goes: a temporary log of the current user takes over a
  // deleted log's table or gets a table chosen by the connection's
  // settings; any other log goes to its owner's shared data table.
  log->flags &= ~(SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE);
  bool shared = true, taken = false, same_name = false;
  SE_WCHAR full[DB_LOG_NAME_UNITS];
  SES_wsprintf(full, "%U.%U", owner, name);
  if (!(log->flags & (SE_LOG_PERSISTENT | SE_LOG_NAMED_TABLE)) &&
      SES_wstrcmp(owner, conn->user_name) == 0) {
    taken = S_take_deleted_entry(conn, owner, full, log, &same_name);
    shared = !taken;
    if (!taken) {
      rc = S_get_new_logfile_table(conn, log, &shared);
      if (rc != SE_SUCCESS) return rc;
      if (shared) log->flags &= ~(SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE);
    }
  }
  if (!taken) S_name_data_table(conn, owner, log);

  if (shared && (rc = S_ready_shared_tables(conn)) != SE_SUCCESS) return rc;
  SES_wsprintf(log->name, "%U.%U", owner, name);
  S_mark(log);
  if (taken) {
    log->data_id = log->logfile_id;
    if (log->pool_table_id > 0 || same_name) return SE_SUCCESS;
    return S_rename_logfile(conn, owner, name, log->logfile_id);
  }
  if ((log->flags & SE_LOG_NAMED_TABLE) || log->pool_table_id > 0) {
    log->logfile_id = log->data_id = --conn->log_next_temp_id;
    if (!shared && !S_new_entry(conn, log, DB_LOG_MODE_EMPTY, 0)) return SE_OUT_OF_MEMORY;
    return SE_SUCCESS;
  }
  if (shared) {
    rc = S_remove_deleted_logfile(conn, full);
    if (rc != SE_SUCCESS) return rc;
  }
  rc = S_register_logfile(conn, owner, name, log);
  if (rc == SE_TABLE_NOEXIST && !db_is_user_trans(conn)) {
    rc = S_log_create_sys_tables(conn);
    if (rc == SE_SUCCESS) rc = S_register_logfile(conn, owner, name, log);
  }
  if (rc != SE_SUCCESS) return rc;
  SES_wsprintf(log->name, "%U.%U", owner, name);
  if (!shared && !S_new_entry(conn, log, DB_LOG_MODE_EMPTY, 0)) return SE_OUT_OF_MEMORY;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *full, SE_LogFile *out) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!full || !full[0] || !out) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  if (S_parse_logfile_name(conn, full, conn->user_name, owner, name) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  SE_WCHAR full_name[DB_LOG_NAME_UNITS];
  SES_wsprintf(full_name, "%U.%U", owner, name);
  if (DB_LogFileEntry *e = S_find_named_entry(conn, full_name)) {
    *out = e->log;
    return SE_SUCCESS;
  }
  // The current user's own logs come through the kept query by name, those
  // of a table of their own (of another session) included; another owner's
  // through a query of their own, without those.
  std::vector<SE_LogFile> list;
  size_t owner_units = SES_wstrlen(owner);
  rc = SES_wstrncmp(conn->user_name, owner, owner_units) == 0
           ? S_cached_query_logfile(conn, owner, name, &list)
           : S_query_logfile(conn, owner, name, 0, &list);
  if (rc != SE_SUCCESS && rc != SE_TABLE_NOEXIST) return rc;
  if (list.empty()) return SE_LOG_NOEXIST;
  // A log of a table of its own that this connection deleted keeps its
  // catalogue row for the next new log to take over: it is gone.
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next)
    if (e->deleted && e->log.logfile_id == list.front().logfile_id &&
        SES_wstrcmp(e->log.name, list.front().name) == 0)
      return SE_LOG_NOEXIST;
  *out = list.front();
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_log_get_by_data_id(DB_ConnectionRecord *conn, int32_t data_id, SE_LogFile *out) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (data_id <= 0 || !out) return SE_INVALID_PARAM_VALUE;
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next) {
    if (!e->deleted && e->log.data_id == data_id) {
      *out = e->log;
      return SE_SUCCESS;
    }
  }
  std::vector<SE_LogFile> list;
  rc = S_query_logfile(conn, conn->user_name, nullptr, data_id, &list);
  if (rc != SE_SUCCESS && rc != SE_TABLE_NOEXIST) return rc;
  if (list.empty()) return SE_LOG_NOEXIST;
  *out = list.front();
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_alter(DB_ConnectionRecord *conn, const SE_LogFile *log) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!log) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS], quoted[DB_LOG_QUOTED_UNITS];
  if (S_parse_logfile_name(conn, log->name, conn->user_name, owner, name) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  if (!S_may_change(conn, owner)) return SE_LOGS_NOT_ENABLED;
  SE_LogFile stored{};
  rc = DB_log_get_by_name(conn, log->name, &stored);
  if (rc != SE_SUCCESS) return rc;
  int32_t flags = log->flags;
  const int32_t own = SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE;
  bool to_persistent = !(stored.flags & SE_LOG_PERSISTENT) && (flags & SE_LOG_PERSISTENT);
  // Its standalone table goes with a DROP, which would commit the caller's
  // transaction: not inside one.
  if (to_persistent && S_is_standalone(&stored) && !(stored.flags & SE_LOG_NAMED_TABLE) &&
      db_is_user_trans(conn)) {
    SES_print_qelerr(db_conn_log(conn), 1,
                     "in DB_log_alter... Cannot drop the table of log %U while user %U has open "
                     "transactions. error code = %d\n",
                     stored.name, conn->user_name, SE_LOG_TABLES_FAILED);
    return SE_LOG_TABLES_FAILED;
  }
  if (to_persistent && (stored.flags & own) && stored.pool_table_id < 1 &&
      !(stored.flags & SE_LOG_NAMED_TABLE)) {
    rc = S_move_to_shared_table(conn, owner, &stored, log->data_id);
    if (rc != SE_SUCCESS) return rc;
  }
  if (to_persistent) flags &= ~(own | SE_LOG_NAMED_TABLE);
  rc = db_quote_identifier(owner, quoted, DB_LOG_QUOTED_UNITS);
  if (rc != SE_SUCCESS) return rc;
  int32_t session_tag = (flags & SE_LOG_PERSISTENT) ? 0 : stored.session_tag;
  std::u16string sql = db_wformat(
      "UPDATE %U.qel_logfiles SET flags = %d, session_tag = %d WHERE logfile_id = :data_id", quoted,
      flags, session_tag);
  int32_t id = log->logfile_id, rows = 0;
  rc = S_run_owner_dml(conn, sql, nullptr, &id, &rows);
  if (rc != SE_SUCCESS) return rc;
  if (rows == 0) return SE_LOG_NOEXIST;
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next) {
    if (e->log.logfile_id != log->logfile_id) continue;
    e->log = stored;
    e->log.flags = flags;
    e->log.session_tag = session_tag;
    if (to_persistent) db_wcopy(e->log.data_table, DB_LOG_NAME_UNITS, u"QEL_logfile_data");
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_delete(DB_ConnectionRecord *conn, const SE_WCHAR *full) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!full || !full[0]) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  if (S_parse_logfile_name(conn, full, conn->user_name, owner, name) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  SE_WCHAR full_name[DB_LOG_NAME_UNITS];
  SES_wsprintf(full_name, "%U.%U", owner, name);
  if (S_log_is_open(conn, full_name)) return SE_LOG_IS_OPEN;
  if (!S_may_change(conn, owner)) return SE_LOGS_NOT_ENABLED;
  return S_log_delete(conn, owner, name);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_get_by_owner(DB_ConnectionRecord *conn, const SE_WCHAR *owner, SE_LogFile **list,
                        int32_t *count) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!list || !count) return SE_INVALID_PARAM_VALUE;
  *list = nullptr;
  *count = 0;
  const SE_WCHAR *who = owner && owner[0] ? owner : conn->user_name;
  // The owner is folded as a log name's owner part would be; a name too
  // long for an owner is no owner.
  if (SES_wstrlen(who) >= DB_OWNER_NAME_UNITS) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR upper[DB_OWNER_NAME_UNITS], unused[DB_TABLE_NAME_UNITS];
  std::u16string probe = std::u16string(who) + u".X";
  if (S_parse_logfile_name(conn, probe.c_str(), conn->user_name, upper, unused) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  std::vector<SE_LogFile> found;
  rc = S_query_logfile(conn, upper, nullptr, 0, &found);
  if (rc != SE_SUCCESS && rc != SE_TABLE_NOEXIST) return rc;
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next) {
    SE_WCHAR o[DB_OWNER_NAME_UNITS], n[DB_TABLE_NAME_UNITS];
    if (e->deleted || S_parse_logfile_name(conn, e->log.name, conn->user_name, o, n) != SE_SUCCESS)
      continue;
    if (SES_wstrcmp(o, upper) == 0) found.push_back(e->log);
  }
  return S_hand_out(found, list, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_get_by_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                        SE_LogFile **list, int32_t *count) try {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (!table || !table[0] || !list || !count) return SE_INVALID_PARAM_VALUE;
  *list = nullptr;
  *count = 0;
  SE_Registration reg{};
  rc = db_registration_get_by_name(conn, table, &reg);
  if (rc != SE_SUCCESS) return rc;
  if (reg.registration_id == 0) return SE_TABLE_NOEXIST;
  const SE_WCHAR *who = owner && owner[0] ? owner : conn->user_name;
  std::vector<SE_LogFile> found;
  rc = S_query_logfile(conn, who, nullptr, 0, &found, DB_LOG_QUERY_SHORT, reg.registration_id);
  if (rc != SE_SUCCESS && rc != SE_TABLE_NOEXIST) return rc;
  for (DB_LogFileEntry *e = conn->log_entries; e; e = e->next)
    if (!e->deleted && e->log.registration_id == reg.registration_id) found.push_back(e->log);
  return S_hand_out(found, list, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases a temporary log, deleted through its slot.
int S_release_temp_log(DB_StreamRecord *s, void *state, int) {
  return DB_log_delete(s->connection, static_cast<const SE_WCHAR *>(state));
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_TEMP_LOG, S_release_temp_log);

}  // namespace

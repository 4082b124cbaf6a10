// The registration and archive caches of a server record: lookups that go
// to the database only on a miss, the stamp that empties the registration
// cache (giving spare row-id ranges back first), forgetting a registration
// with its row-id sequence, the archive lookups by archiving or history
// table, and the instance scan through the record.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db_archive.h"
#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "qel_env.h"
#include "shared_state_internal.h"

void S_registration_cache_empty(SM_ServerRecord *rec) {
  while (SM_RegistrationEntry *e = rec->registration_cache) {
    if (e->range_held)
      DBS_registration_return_rowid_range(rec->conn, e->registration.registration_id, e->first_id,
                                          e->count);
    rec->registration_cache = e->next;
    free(e);
  }
}

void S_archive_cache_empty(SM_ServerRecord *rec) { S_free_list(&rec->archive_cache); }

namespace {

// The table found is not archiving (or not a history table).
constexpr int kNotArchiveTable = -414;

// A copy at the head of a cache; a failed allocation only skips caching.
template <typename Entry, typename Value>
void S_cache_copy(Entry **head, Value Entry::*field, const Value &value) {
  auto *e = static_cast<Entry *>(calloc(1, sizeof(Entry)));
  if (!e) return;
  e->*field = value;
  e->next = *head;
  *head = e;
}

}  // namespace

extern "C" int SM_shared_registration_get(SM_ServerRecord *rec, int32_t registration_id,
                                          SE_Registration *out) try {
  if (!rec || !out) return SE_INVALID_POINTER;
  SM_registration_time_last_modified(rec, nullptr);
  for (SM_RegistrationEntry *e = rec->registration_cache; e; e = e->next)
    if (e->registration.registration_id == registration_id) {
      *out = e->registration;
      return SE_SUCCESS;
    }
  int rc = DBS_registration_get_by_id(rec->conn, registration_id, out);
  if (rc != SE_SUCCESS) return rc;
  S_cache_copy(&rec->registration_cache, &SM_RegistrationEntry::registration, *out);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_registration_find(SM_ServerRecord *rec, const SE_WCHAR *database,
                                    const SE_WCHAR *owner, const SE_WCHAR *table,
                                    SE_Registration *out) try {
  if (!rec || !owner || !table || !out) return SE_INVALID_POINTER;
  static const SE_WCHAR kNone[1] = {0};
  if (!database) database = kNone;
  SM_registration_time_last_modified(rec, nullptr);
  for (SM_RegistrationEntry *e = rec->registration_cache; e; e = e->next) {
    const SE_Registration &r = e->registration;
    if (SES_wstrcmp(r.database_name, database) == 0 && SES_wstrcmp(r.owner, owner) == 0 &&
        SES_wstrcmp(r.table_name, table) == 0) {
      *out = r;
      return SE_SUCCESS;
    }
  }
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, owner, table, name);
  int rc = DBS_registration_get_by_name(rec->conn, name, out);
  if (rc != SE_SUCCESS) return rc;
  S_cache_copy(&rec->registration_cache, &SM_RegistrationEntry::registration, *out);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_shared_registration_touch(SM_ServerRecord *rec, int32_t) try {
  if (!rec) return SE_INVALID_POINTER;
  S_registration_cache_empty(rec);
  if (SES_getenv("QELNOFLAGGING")) return SE_SUCCESS;
  time_t now = 0;
  int rc = DB_dbms_current_time(rec->conn, &now);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  SES_wsnprintf(name, DB_QUALIFIED_NAME_UNITS, "%U.TABLE_REGISTRY", rec->conn->schema_owner);
  rc = DBS_table_time_last_modified_set(rec->conn, name, now);
  if (rc == SE_SUCCESS) rec->last_tlm_check = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_shared_registration_clear(SM_ServerRecord *rec, int32_t registration_id) try {
  if (!rec) return SE_INVALID_POINTER;
  SE_Registration reg;
  int rc = DBS_registration_get_by_id(rec->conn, registration_id, &reg);
  if (rc != SE_SUCCESS) return rc;
  if ((reg.object_flags & DB_REG_ROWID_BY_SYSTEM) &&
      SES_wstrcasecmp(reg.owner, rec->conn->user_name) == 0) {
    SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
    DBS_registered_table_make_sequence_name(rec->conn, &reg, sequence);
    rc = DBS_sequence_delete(rec->conn, sequence);
    if (rc != SE_SUCCESS && rc != SE_TABLE_NOEXIST) return rc;
  }
  return SM_shared_registration_touch(rec, registration_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_archive_find(SM_ServerRecord *rec, const SE_WCHAR *archiving_table,
                               const SE_WCHAR *history_table, SE_ArchiveInfo *out) try {
  if (!rec || !out || (!archiving_table && !history_table)) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = rec->conn;
  SM_archive_time_last_modified(rec);
  const SE_WCHAR *given = archiving_table ? archiving_table : history_table;
  SE_WCHAR database[DB_OWNER_NAME_UNITS] = {0}, owner[DB_OWNER_NAME_UNITS] = {0},
           table[DB_TABLE_NAME_UNITS] = {0};
  db_parse_table_name(conn, given, conn->user_name, database, owner, table);
  // An archive record names its history table; the archiving table is known
  // by its registration, which the registration cache answers cheaply.
  for (SM_ArchiveEntry *e = rec->archive_cache; e; e = e->next)
    if (db_equal_table_names(conn, e->archive.history_table, owner, table)) {
      *out = e->archive;
      return SE_SUCCESS;
    }
  SE_Registration reg;
  int rc = SM_registration_find(rec, database, owner, table, &reg);
  if (rc != SE_SUCCESS) return rc;
  int32_t needed = archiving_table ? DB_REG_ARCHIVING : DB_REG_HISTORY_TABLE;
  if (!(reg.object_flags & needed)) return kNotArchiveTable;
  for (SM_ArchiveEntry *e = rec->archive_cache; e; e = e->next)
    if (archiving_table && e->archive.archiving_registration_id == reg.registration_id) {
      *out = e->archive;
      return SE_SUCCESS;
    }
  rc = archiving_table ? DB_archive_get_info(conn, reg.registration_id, -1, out)
                       : DB_archive_get_info(conn, -1, reg.registration_id, out);
  if (rc != SE_SUCCESS) return rc;
  S_cache_copy(&rec->archive_cache, &SM_ArchiveEntry::archive, *out);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_instance_scan(SM_ServerRecord *rec, int32_t mode, const SE_WCHAR *where,
                                SE_InstanceRecord *out) try {
  if (!rec) return SE_INVALID_POINTER;
  return DB_instance_scan(rec->conn, mode, where, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The registration and archive caches of a server record: lookups that go
// to the database only on a miss, the stamp that empties the registration
// cache (giving spare row-id ranges back first), forgetting a registration
// with its row-id sequence, the archive lookups by archiving or history
// table, and the instance scan through the record.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_raster.h"
#include "qel_bitmap.h"
#include "qel_env.h"
#include "qel_memory.h"
#include "qel_status.h"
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
  // by its registration, which the registration cache answers cheaply. A
  // name asked for as an archiving table alone is no history table's: that
  // is the registration's to refuse.
  for (SM_ArchiveEntry *e = archiving_table && !history_table ? nullptr : rec->archive_cache; e;
       e = e->next)
    if (db_equal_table_names(conn, e->archive.history_table, owner, table)) {
      *out = e->archive;
      return SE_SUCCESS;
    }
  SE_Registration reg;
  int rc = SM_registration_find(rec, database, owner, table, &reg);
  if (rc != SE_SUCCESS) return rc;
  int32_t needed = archiving_table ? DB_REG_ARCHIVING : DB_REG_HISTORY_TABLE;
  if (!(reg.object_flags & needed)) return SE_ARCHIVE_NOEXIST;
  for (SM_ArchiveEntry *e = rec->archive_cache; e; e = e->next)
    if (archiving_table && db_equal_table_names(conn, e->archive.archiving_table, owner, table)) {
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

// ---- Writing back a changed registration -------------------------------------

namespace {

constexpr uint32_t kRowidMaxValue = 2147483647u;

bool S_owned_by_user(DB_ConnectionRecord *conn, const SE_WCHAR *owner) {
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {0};
  DB_instance_get_current_user(conn, user);
  return SES_wstrcasecmp(user, owner) == 0;
}

// The row-id sequence of the registration brought in line with it: raised
// to its minimum id and switched to its increment, or made by its owner
// after the largest row id in use.
int S_repair_rowid_sequence(SM_ServerRecord *rec, const SE_Registration *reg) {
  DB_ConnectionRecord *conn = rec->conn;
  SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
  DBS_registered_table_make_sequence_name(conn, reg, sequence);
  uint32_t current = 0;
  int rc = DBS_sequence_get_currval(conn, sequence, &current);
  if (rc == SE_SUCCESS) {
    if (reg->minimum_id > current && (rc = DBS_registration_set_minimum_rowid(conn, reg)) != 0)
      return rc;
    return DBS_registration_set_increment(conn, reg);
  }
  if (rc != SE_SEQUENCE_NOEXIST) return rc;
  if (!S_owned_by_user(conn, reg->owner)) return SE_SEQUENCE_NOEXIST;
  uint32_t max = 0;
  if ((rc = DB_registered_table_get_max_rowid(conn, reg, &max)) != SE_SUCCESS) return rc;
  uint32_t start = max + 1 > reg->minimum_id ? max + 1 : reg->minimum_id;
  bool single = reg->object_flags & DB_REG_SINGLE_ROWIDS;
  rc = DBS_sequence_create(conn, sequence, start, single ? 1 : 16, kRowidMaxValue, 0,
                           single ? DBS_NOCACHE : DBS_NO_CACHE_CLAUSE);
  return rc == SE_SEQUENCE_EXISTS ? SE_SUCCESS : rc;
}

// One sequence of a raster column (kind 1 raster ids, 2 band ids): raised
// to the registration's minimum id when it exists, else made by its owner
// after the largest id in use.
int S_repair_raster_sequence(SM_ServerRecord *rec, const SE_Registration *reg,
                             const SE_RasterColumnRecord *column, int32_t kind) {
  DB_ConnectionRecord *conn = rec->conn;
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2] = {0};
  DBS_rastercolumn_make_sequence_name(conn, column, kind, sequence, nullptr, nullptr);
  uint32_t current = 0;
  int rc = DBS_sequence_get_currval(conn, sequence, &current);
  if (rc == SE_SUCCESS)
    return kind == 1 && reg->minimum_id > current ? DBS_registration_set_minimum_rowid(conn, reg)
                                                  : SE_SUCCESS;
  if (rc != SE_SEQUENCE_NOEXIST) return rc;
  if (!S_owned_by_user(conn, column->owner)) return SE_SEQUENCE_NOEXIST;
  int32_t max = 0;
  rc = kind == 1 ? DB_raster_get_max_id(conn, column->rastercolumn_id, &max)
                 : DB_rasterband_get_max_id(conn, column->rastercolumn_id, &max);
  if (rc != SE_SUCCESS) return rc;
  uint32_t start = static_cast<uint32_t>(max) + 1;
  if (kind == 1 && static_cast<uint32_t>(column->minimum_id) > start)
    start = static_cast<uint32_t>(column->minimum_id);
  rc = DBS_sequence_create(conn, sequence, start, 1, DBS_NO_MAXVALUE, 0, DBS_NO_CACHE_CLAUSE);
  return rc == SE_SEQUENCE_EXISTS ? SE_SUCCESS : rc;
}

// The raster and band id sequences of the table's raster column in its own
// raster tables; a table without one, or with GeoRaster or ST_Raster
// storage, has none.
int S_repair_raster_sequences(SM_ServerRecord *rec, const SE_Registration *reg) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_get_user_table_name(reg->owner, reg->table_name, table);
  SE_RasterColumnRecord column{};
  int rc = DB_rastercolumn_get_info_by_name(rec->conn, nullptr, table, nullptr, nullptr, &column);
  if (rc == SE_RASTER_COLUMN_NOEXIST) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  if (DB_RASTER_KIND(column.rastercolumn_mask) >= DB_RASTER_KIND_GEORASTER) return SE_SUCCESS;
  rc = S_repair_raster_sequence(rec, reg, &column, 1);
  return rc != SE_SUCCESS ? rc : S_repair_raster_sequence(rec, reg, &column, 2);
}

}  // namespace

extern "C" int SM_shared_registration_set(SM_ServerRecord *rec, int32_t registration_id,
                                          SE_Registration *registration) try {
  if (!rec || !registration) return SE_INVALID_POINTER;
  if (registration->object_flags & DB_REG_ROWID_BY_SYSTEM) {
    int rc = S_repair_rowid_sequence(rec, registration);
    if (rc != SE_SUCCESS) return rc;
  }
  if (registration->object_flags & DB_REG_HAS_RASTER) {
    int rc = S_repair_raster_sequences(rec, registration);
    if (rc != SE_SUCCESS) return rc;
  }
  return SM_shared_registration_touch(rec, registration_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_shared_registration_operate(SM_ServerRecord *rec, int32_t registration_id,
                                              SM_RegistrationCallback callback,
                                              void *user_data) try {
  if (!rec || !callback) return SE_INVALID_POINTER;
  SE_Registration reg;
  int rc = DBS_registration_get_by_id(rec->conn, registration_id, &reg);
  if (rc != SE_SUCCESS) return rc;
  int32_t next_row_id = 0;
  if (reg.object_flags & DB_REG_ROWID_BY_SYSTEM) {
    SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
    DBS_registered_table_make_sequence_name(rec->conn, &reg, sequence);
    uint32_t current = 0;
    if ((rc = DBS_sequence_get_currval(rec->conn, sequence, &current)) != SE_SUCCESS) return rc;
    next_row_id = static_cast<int32_t>(current + 1);
  }
  SE_Registration copy = reg;
  if ((rc = callback(user_data, &copy, &next_row_id)) != 0) return rc;
  if (memcmp(&copy, &reg, sizeof reg) == 0) return SE_SUCCESS;
  return SM_shared_registration_set(rec, registration_id, &copy);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Registration lists for the host -------------------------------------------

namespace {

size_t S_list_bytes(int32_t n) { return (static_cast<size_t>(n) + 1) * sizeof(SE_Registration); }

// Moves the first `kept` records of a room for `room` into an allocation
// of kept + 1 (the room released); null when that allocation fails (the
// room released too).
SE_Registration *S_shrink(SE_Registration *list, int32_t room, int32_t kept) {
  auto *fitted = static_cast<SE_Registration *>(SES_buffer_alloc(S_list_bytes(kept)));
  if (fitted) memcpy(fitted, list, static_cast<size_t>(kept) * sizeof(SE_Registration));
  SES_buffer_free(list, S_list_bytes(room));
  return fitted;
}

int32_t S_registry_rows(SM_ServerRecord *rec, int *status) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  SES_wsnprintf(table, DB_QUALIFIED_NAME_UNITS, "%U.TABLE_REGISTRY", rec->conn->schema_owner);
  int32_t n = 0;
  *status = DBS_table_get_row_count(rec->conn, table, &n);
  return *status == SE_SUCCESS ? n : 0;
}

// The rows of a scan (step: first 1 starts, 0 continues), the kept ones
// (keep answers true) into room for n; the rest of the scan drained. 0 or
// the scan's failure.
template <typename Step, typename Keep>
int S_scan_into(Step step, SE_Registration *list, int32_t n, int32_t *kept, Keep keep) {
  SE_Registration r;
  int rc = step(1, &r);
  for (; rc == SE_SUCCESS; rc = step(0, &r))
    if (*kept < n && keep(r)) list[(*kept)++] = r;
  return rc == SE_FINISHED ? SE_SUCCESS : rc;
}

// The kept rows of a scan in a list of their own (first in room for the
// registry's row count); *list and *count are left alone when none is kept.
// A count that fails is the list's failure: no room would read as no
// registration.
template <typename Step, typename Keep>
int S_list_of(SM_ServerRecord *rec, Step step, Keep keep, SE_Registration **list, int32_t *count) {
  int counted = SE_SUCCESS;
  int32_t n = S_registry_rows(rec, &counted);
  if (counted != SE_SUCCESS) return counted;
  auto *room = static_cast<SE_Registration *>(SES_buffer_alloc(S_list_bytes(n)));
  if (!room) return SE_OUT_OF_MEMORY;
  int32_t kept = 0;
  int rc = S_scan_into(step, room, n, &kept, keep);
  if (rc != SE_SUCCESS || kept == 0) {
    SES_buffer_free(room, S_list_bytes(n));
    return rc;
  }
  *list = S_shrink(room, n, kept);
  if (!*list) return SE_OUT_OF_MEMORY;
  *count = kept;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int SM_registration_get_list(SM_ServerRecord *rec, SE_BITMAP bitmap,
                                        SE_Registration **list, int32_t *count) try {
  if (!rec || !list || !count) return SE_INVALID_POINTER;
  if (!rec->conn->repository_present) {
    *count = 0;
    return SE_SUCCESS;
  }
  int32_t n = 0;
  if (bitmap) {
    for (LONG bit = SES_Bitmap_Scan(bitmap, 0, 1); bit >= 0;
         bit = SES_Bitmap_Scan(bitmap, bit + 1, 1))
      n++;
    if (n == 0) {
      *count = 0;
      return SE_SUCCESS;
    }
  } else {
    int rc = SE_SUCCESS;
    n = S_registry_rows(rec, &rc);
    if (rc != SE_SUCCESS) return rc;
  }
  *count = n;
  auto *room = static_cast<SE_Registration *>(SES_buffer_alloc(S_list_bytes(n)));
  if (!room) return SE_OUT_OF_MEMORY;
  *list = room;
  int32_t found = 0;
  int rc = S_scan_into(
      [&](int32_t first, SE_Registration *r) {
        return db_registration_scan_by_bitmap(rec->conn, first, bitmap, r);
      },
      room, n, &found, [](const SE_Registration &) { return true; });
  if (found < n) {
    *list = S_shrink(room, n, found);
    if (!*list) return SE_OUT_OF_MEMORY;
    *count = found;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_registration_get_masked_list(SM_ServerRecord *rec, uint32_t mask,
                                               int32_t all_bits, SE_Registration **list,
                                               int32_t *count) try {
  if (!rec || !list || !count) return SE_INVALID_POINTER;
  *count = 0;
  *list = nullptr;
  if (!rec->conn->repository_present) return SE_SUCCESS;
  return S_list_of(
      rec,
      [&](int32_t first, SE_Registration *r) { return DB_registration_scan(rec->conn, first, r); },
      [&](const SE_Registration &r) {
        uint32_t flags = static_cast<uint32_t>(r.object_flags) & mask;
        return all_bits ? flags == mask : flags == 0;
      },
      list, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_registration_get_modified_list(SM_ServerRecord *rec, int64_t lineage,
                                                 int64_t low_state_id, int64_t high_state_id,
                                                 SE_Registration **list, int32_t *count) try {
  if (!rec || !list || !count) return SE_INVALID_POINTER;
  *count = 0;
  *list = nullptr;
  return S_list_of(
      rec,
      [&](int32_t first, SE_Registration *r) {
        return db_registration_modified_scan(rec->conn, first, low_state_id, high_state_id, lineage,
                                             r);
      },
      [](const SE_Registration &) { return true; }, list, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

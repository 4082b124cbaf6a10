// Storage migration of a registered table's raster column as the DBTUNE
// parameter RASTER_STORAGE of a keyword asks: the library's own LONG RAW
// block and auxiliary tables become BLOB ones (storage kind 0 to 1), and a
// BLOB column becomes an ST_RASTER column (kind 1 to 3: each row's raster
// built from the band table into a conversion column, which then takes the
// old column's place, the raster and band tables going), for the table and
// then for its history table, each under the table's conversion lock with
// the registration's migration flag raised; an interrupted attempt is
// rolled back (before the swap) or forward (after it) on the next request.
// GeoRaster columns have no migration (-83).
// Not here: the column conversion itself (table_binary_migration), the
// raster column catalogue and storage objects (the raster subsystem).
//
// Invariants:
//   1. Privileges, ownership, keyword, target and storage kind are checked
//      before anything changes.
//   2. The conversion lock is released on every path out once taken; a
//      failure after the flag was raised leaves it raised, so that the next
//      request rolls the table back or forward.
//   3. Until the old raster column is dropped, a failed swap leaves the
//      definition naming it (written back when it already named the
//      conversion column); from then on the conversion column, holding the
//      only copy of the rasters, is never dropped.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kRasterStorage = 121;
constexpr int32_t kMigrated = DB_RASTER_KIND_FROM_DBTUNE;
constexpr int32_t kSupportTable = 1;
constexpr int32_t kColumnMissing = SE_ATTR_NOEXIST;  // -38
constexpr int32_t kTableMissing = SE_TABLE_NOEXIST;  // -37
constexpr int32_t kConvertedColumnFlags = 0x10000000 | 0x4;
const SE_WCHAR kConversion[] = u"QEL_CONVERSION";

// One raster column to migrate, with the names its steps use.
struct RasterTarget {
  SE_RasterColumnRecord column;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];  // "owner.table" as SQL text
  SE_WCHAR block[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR aux[DB_QUALIFIED_NAME_UNITS];
  int failed;  // an earlier attempt was left unfinished
};

// Reads the raster column of "owner.table" and names its tables.
int S_target(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
             RasterTarget *t) {
  *t = RasterTarget{};
  int rc = DB_rastercolumn_get_info_by_name(conn, nullptr, table, nullptr, nullptr, &t->column);
  if (rc != SE_SUCCESS) return rc;
  db_wcopy(t->table, DB_QUALIFIED_NAME_UNITS,
           db_table_sql(t->column.owner, t->column.table_name).c_str());
  db_make_block_table_name(conn, nullptr, t->column.rastercolumn_id, t->block);
  db_make_auxiliary_table_name(conn, nullptr, t->column.rastercolumn_id, t->aux);
  t->failed = db_registry_layers_services()->migration_failed(conn, t->table, column);
  return t->failed < 0 ? t->failed : SE_SUCCESS;
}

int S_commit(DB_ConnectionRecord *conn) {
  return db_transaction_commit(conn) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// The migration flag cleared and committed, the lock released: the first
// failure, else the release's status.
int S_finish(DB_ConnectionRecord *conn, const RasterTarget &t, int rc) {
  if (rc == SE_SUCCESS) rc = db_table_flag_migration_status(conn, t.table, 1);
  if (rc == SE_SUCCESS) rc = S_commit(conn);
  int released = DBS_release_conversion_lock(conn, t.column.table_name);
  return rc != SE_SUCCESS ? rc : released;
}

// The block data and the auxiliary objects, converted or rolled forward.
int S_convert_tables(DB_ConnectionRecord *conn, const RasterTarget &t, const SE_WCHAR *keyword,
                     bool roll_forward) {
  auto one = roll_forward ? db_table_rollforward_attr_lraw_2_blob_migration
                          : db_table_move_attr_lraw_2_blob;
  int rc = one(conn, t.block, u"BLOCK_DATA", keyword, kSupportTable);
  return rc == SE_SUCCESS ? one(conn, t.aux, u"OBJECT", keyword, kSupportTable) : rc;
}

// LONG RAW to BLOB: flag raised, the definition says BLOB, the tables
// converted, flag cleared.
int S_migrate_lraw_to_blob(DB_ConnectionRecord *conn, RasterTarget *t, const SE_WCHAR *keyword) {
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, t->table, &reg);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = DBS_add_conversion_lock(conn, t->column.table_name)) != SE_SUCCESS) return rc;
  rc = db_table_flag_migration_status(conn, t->table, 0);
  if (rc == SE_SUCCESS) rc = S_commit(conn);
  if (rc == SE_SUCCESS) {
    t->column.rastercolumn_mask = (t->column.rastercolumn_mask & ~DB_RASTER_KIND_MASK) |
                                  (DB_RASTER_KIND_BLOB << 16) | kMigrated;
    rc = db_sp_rastercolumn_def_update(conn, &t->column);
  }
  if (rc != SE_SUCCESS) {
    db_transaction_rollback(conn);
    DBS_release_conversion_lock(conn, t->column.table_name);
    return rc;
  }
  return S_finish(conn, *t, S_convert_tables(conn, *t, keyword, false));
}

// Completes an attempt the definition already shows as BLOB.
int S_rollforward_lraw_to_blob(DB_ConnectionRecord *conn, const RasterTarget &t,
                               const SE_WCHAR *keyword) {
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, t.table, &reg);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = DBS_add_conversion_lock(conn, t.column.table_name)) != SE_SUCCESS) return rc;
  return S_finish(conn, t, S_convert_tables(conn, t, keyword, true));
}

// The BLOB target for one column: migrated from LONG RAW, rolled forward
// when an earlier BLOB attempt stopped, nothing when done (-83 for kinds
// that are no library raster).
int S_to_blob(DB_ConnectionRecord *conn, RasterTarget *t, const SE_WCHAR *keyword) {
  switch (DB_RASTER_KIND(t->column.rastercolumn_mask)) {
    case DB_RASTER_KIND_LONG_RAW:
      return S_migrate_lraw_to_blob(conn, t, keyword);
    case DB_RASTER_KIND_BLOB:
      return t->failed ? S_rollforward_lraw_to_blob(conn, *t, keyword) : SE_SUCCESS;
    default:
      return SE_NOT_SUPPORTED_FOR_OBJECT;
  }
}

// ---- BLOB to ST_RASTER ------------------------------------------------------------

// The adds table of a multiversioned registration, or empty.
std::u16string S_adds(const SE_Registration &reg) {
  if (!(reg.object_flags & DB_REG_MULTIVERSION)) return u"";
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS + 8] = {0};
  db_make_adds_table_name(reg.registration_id, reg.owner, adds);
  return reinterpret_cast<const char16_t *>(adds);
}

// The registered column named from takes the name to (flags >= 0: and
// those flags); nothing committed. 0, -38 when none is named so, or the
// read's or the write's status.
int S_rename_registered(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *from,
                        const SE_WCHAR *to, int32_t flags) {
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int32_t host = 0;
  int rc = db_registered_columns_read(conn, table, &cols, &count, &host);
  if (rc != SE_SUCCESS) return rc;
  rc = kColumnMissing;
  for (int16_t i = 0; i < count; i++) {
    if (SES_wstrcasecmp(cols[i].column_name, from) != 0) continue;
    SE_RegisteredColumnRecord col = cols[i];
    db_wcopy(col.column_name, DB_COLUMN_NAME_UNITS, to);
    if (flags >= 0) col.object_flags = flags;
    rc = db_update_column_registry(conn, &col, from);
    break;
  }
  db_registered_columns_release(conn, cols, count, host);
  return rc;
}

// The flags of the registered column named name (-1 when there is none,
// or the list cannot be read).
int32_t S_registered_flags(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *name) {
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int32_t host = 0, flags = -1;
  if (db_registered_columns_read(conn, table, &cols, &count, &host) != SE_SUCCESS) return -1;
  for (int16_t i = 0; i < count && flags < 0; i++)
    if (SES_wstrcasecmp(cols[i].column_name, name) == 0) flags = cols[i].object_flags;
  db_registered_columns_release(conn, cols, count, host);
  return flags;
}

// Deletes the registered columns named name (-38 when there is none).
int S_delete_registered(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *name) {
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int32_t host = 0;
  int rc = db_registered_columns_read(conn, table, &cols, &count, &host);
  if (rc != SE_SUCCESS) return rc;
  rc = kColumnMissing;
  for (int16_t i = 0; i < count && (rc == kColumnMissing || rc == SE_SUCCESS); i++)
    if (SES_wstrcasecmp(cols[i].column_name, name) == 0)
      rc = DB_column_registry_def_delete(conn, &cols[i]);
  db_registered_columns_release(conn, cols, count, host);
  return rc;
}

// The definition naming column, with description and kind; nothing
// committed.
int S_store_definition(DB_ConnectionRecord *conn, SE_RasterColumnRecord *c, const SE_WCHAR *column,
                       const SE_WCHAR *description, int32_t kind) {
  db_wcopy(c->column_name, DB_COLUMN_NAME_UNITS, column);
  db_wcopy(c->description, DB_RASTER_DESCRIPTION_UNITS, description);
  c->rastercolumn_mask = (c->rastercolumn_mask & ~DB_RASTER_KIND_MASK) | (kind << 16) | kMigrated;
  return db_sp_rastercolumn_def_update(conn, c);
}

// Drops a column of each table (empty names passed over); a missing
// column counts as done.
int S_drop_columns(DB_ConnectionRecord *conn, const std::u16string &table,
                   const std::u16string &adds, const SE_WCHAR *column) {
  for (const std::u16string *t : {&table, &adds}) {
    if (t->empty()) continue;
    int rc = DB_table_drop_column(conn, reinterpret_cast<const SE_WCHAR *>(t->c_str()), column);
    if (rc != SE_SUCCESS && rc != kColumnMissing) return rc;
  }
  return SE_SUCCESS;
}

// Whether "owner.table" has a column of that name (false also when it
// cannot be described).
bool S_has_column(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column) {
  SE_WCHAR db[32], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, table, conn->user_name, db, owner, name);
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  if (db_oci_describe_all_columns(conn, owner, name, &cols, &count, &is_view, &object_id) !=
      SE_SUCCESS)
    return false;
  bool found = false;
  for (int32_t i = 0; i < count && !found; i++) found = SES_wstrcasecmp(cols[i].name, column) == 0;
  free(cols);
  return found;
}

// The conversion column put in the old one's place in each table (empty
// names passed over), decided by what each table holds: where the
// conversion column stands, a column of the old name (the BLOB's) goes and
// the conversion column takes the name; a table without it is done. A
// roll-forward so finishes renames that stopped after the definition was
// committed under the old name. 0 or the failing statement's status.
int S_rename_columns(DB_ConnectionRecord *conn, const std::u16string &table,
                     const std::u16string &adds, const SE_WCHAR *name) {
  for (const std::u16string *t : {&table, &adds}) {
    const SE_WCHAR *one = reinterpret_cast<const SE_WCHAR *>(t->c_str());
    if (t->empty() || !S_has_column(conn, one, kConversion)) continue;
    int rc = S_drop_columns(conn, *t, u"", name);
    if (rc == SE_SUCCESS) rc = db_table_alter_rename_column(conn, one, kConversion, name);
    if (rc != SE_SUCCESS) return rc > 0 ? SE_DB_IO_ERROR : rc;
  }
  return SE_SUCCESS;
}

// The raster triggers of the column under its current name: on the table,
// and on the adds table of a multiversioned one.
int S_triggers(DB_ConnectionRecord *conn, const SE_RasterColumnRecord &c,
               const std::u16string &adds) {
  int rc = DB_rastercolumn_create_user_trigger(conn, &c);
  if (rc == SE_SUCCESS && !adds.empty())
    rc = db_rastercolumn_create_user_trigger(conn, &c,
                                             reinterpret_cast<const SE_WCHAR *>(adds.c_str()));
  return rc;
}

// The band and raster tables; missing ones count as done when tolerated.
int S_drop_band_tables(DB_ConnectionRecord *conn, const SE_RasterColumnRecord &c, bool tolerant) {
  SE_WCHAR names[2][DB_QUALIFIED_NAME_UNITS] = {{0}};
  db_make_band_table_name(conn, nullptr, c.rastercolumn_id, names[0]);
  db_make_raster_table_name(conn, nullptr, c.rastercolumn_id, names[1]);
  for (const SE_WCHAR *t : names) {
    int rc = DB_table_drop(conn, t);
    if (rc != SE_SUCCESS && !(tolerant && rc == kTableMissing)) return rc;
  }
  return SE_SUCCESS;
}

// Steps 3 to 5 failed: the transaction undone (when asked), the definition
// and the registry naming the old column again (once committed, a
// rollback no longer takes them back: the registry row would otherwise
// name the conversion column, and the next rollback delete it), the
// conversion columns dropped, the lock released; the column stays BLOB
// with its flag raised. flags: the registered column's flags before.
int S_undo_swap(DB_ConnectionRecord *conn, const RasterTarget &t, const std::u16string &adds,
                bool rollback, bool definition_moved, const SE_WCHAR *old_name, int32_t flags,
                int rc) {
  if (rollback) db_transaction_rollback(conn);
  if (definition_moved) {
    DB_ExtendedErrorRecord kept = conn->xerr;
    SE_RasterColumnRecord c = t.column;
    int undone = S_store_definition(conn, &c, old_name, u"", DB_RASTER_KIND_BLOB);
    int renamed = S_rename_registered(conn, t.table, kConversion, old_name, flags);
    if (undone == SE_SUCCESS && (renamed == SE_SUCCESS || renamed == kColumnMissing))
      S_commit(conn);
    else
      db_transaction_rollback(conn);
    conn->xerr = kept;
  }
  S_drop_columns(conn, reinterpret_cast<const char16_t *>(t.table), adds, kConversion);
  DBS_release_conversion_lock(conn, t.column.table_name);
  return rc;
}

int S_migrate_blob_to_straster(DB_ConnectionRecord *conn, RasterTarget *t) {
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, t->table, &reg);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = DBS_add_conversion_lock(conn, t->column.table_name)) != SE_SUCCESS) return rc;
  rc = db_table_flag_migration_status(conn, t->table, 0);
  if (rc == SE_SUCCESS) rc = S_commit(conn);
  if (rc != SE_SUCCESS) {
    DBS_release_conversion_lock(conn, t->column.table_name);
    return rc;
  }
  const std::u16string table = reinterpret_cast<const char16_t *>(t->table), adds = S_adds(reg);
  SE_WCHAR old_name[DB_COLUMN_NAME_UNITS] = {0};
  db_wcopy(old_name, DB_COLUMN_NAME_UNITS, t->column.column_name);
  // 3: the conversion columns, filled.
  const int32_t flags = S_registered_flags(conn, t->table, old_name);
  for (const std::u16string *x : {&table, &adds}) {
    if (x->empty()) continue;
    const SE_WCHAR *name = reinterpret_cast<const SE_WCHAR *>(x->c_str());
    rc = db_table_add_straster_conversion_column(conn, name, kConversion);
    if (rc == SE_SUCCESS) rc = db_table_copy_blob_to_straster(conn, &t->column, name, kConversion);
    if (rc != SE_SUCCESS) return S_undo_swap(conn, *t, adds, false, false, old_name, flags, rc);
  }
  // 4 and 5: the registry (when it lists the column) and the definition
  // name the conversion column.
  rc = S_rename_registered(conn, t->table, old_name, kConversion, kConvertedColumnFlags);
  if (rc != SE_SUCCESS && rc != kColumnMissing)
    return S_undo_swap(conn, *t, adds, true, false, old_name, flags, rc);
  SE_RasterColumnRecord moved = t->column;
  rc = S_store_definition(conn, &moved, kConversion, old_name, DB_RASTER_KIND_ST_RASTER);
  if (rc == SE_SUCCESS) rc = S_commit(conn);
  if (rc != SE_SUCCESS) return S_undo_swap(conn, *t, adds, true, false, old_name, flags, rc);
  if ((rc = DB_rastercolumn_create_user_trigger(conn, &moved)) != SE_SUCCESS)
    return S_undo_swap(conn, *t, adds, true, true, old_name, flags, rc);
  // 6 to 9: the old column goes, the conversion column takes its name.
  SE_RasterColumnRecord done = moved;
  rc = S_drop_columns(conn, table, adds, old_name);
  if (rc == SE_SUCCESS) rc = S_rename_registered(conn, t->table, kConversion, old_name, -1);
  if (rc == kColumnMissing) rc = SE_SUCCESS;
  if (rc == SE_SUCCESS)
    rc = S_store_definition(conn, &done, old_name, u"", DB_RASTER_KIND_ST_RASTER);
  if (rc == SE_SUCCESS) rc = S_commit(conn);
  if (rc == SE_SUCCESS) rc = S_rename_columns(conn, table, adds, old_name);
  if (rc == SE_SUCCESS) rc = S_triggers(conn, done, adds);
  // 10 and 11: the band and raster tables go, the flag is cleared.
  if (rc == SE_SUCCESS) rc = S_drop_band_tables(conn, done, false);
  if (rc != SE_SUCCESS) {
    db_transaction_rollback(conn);
    DBS_release_conversion_lock(conn, t->column.table_name);
    return rc;
  }
  t->column = done;
  return S_finish(conn, *t, SE_SUCCESS);
}

// An attempt that stopped before the definition named the conversion
// column: the conversion columns and their registry row go, the flag is
// cleared.
int S_rollback_blob_to_straster(DB_ConnectionRecord *conn, const RasterTarget &t) {
  SE_Registration reg{};
  DBS_registration_get_by_name(conn, t.table, &reg);
  int rc = DBS_add_conversion_lock(conn, t.column.table_name);
  if (rc != SE_SUCCESS) return rc;
  rc = S_drop_columns(conn, reinterpret_cast<const char16_t *>(t.table), S_adds(reg), kConversion);
  if (rc == SE_SUCCESS) {
    rc = S_delete_registered(conn, t.table, kConversion);
    if (rc == kColumnMissing) rc = SE_SUCCESS;
  }
  if (rc == SE_SUCCESS) {
    db_registry_layers_services()->describe_forget(&conn->describe_cache, reg.registration_id);
    rc = db_table_flag_migration_status(conn, t.table, 1);
    if (rc == SE_SUCCESS) rc = S_commit(conn);
    if (rc == kColumnMissing) rc = SE_SUCCESS;
  }
  int released = DBS_release_conversion_lock(conn, t.column.table_name);
  return rc != SE_SUCCESS ? rc : released;
}

// An attempt that stopped after the definition named the conversion
// column: the swap completed, the band and raster tables dropped, the flag
// cleared.
int S_rollforward_blob_to_straster(DB_ConnectionRecord *conn, RasterTarget *t) {
  SE_Registration reg{};
  DBS_registration_get_by_name(conn, t->table, &reg);
  SE_WCHAR old_name[DB_COLUMN_NAME_UNITS] = {0};
  bool swapping = SES_wstrcasecmp(t->column.column_name, kConversion) == 0;
  db_wcopy(old_name, DB_COLUMN_NAME_UNITS,
           swapping ? t->column.description : t->column.column_name);
  int rc = DBS_add_conversion_lock(conn, t->column.table_name);
  if (rc != SE_SUCCESS) return rc;
  const std::u16string table = reinterpret_cast<const char16_t *>(t->table), adds = S_adds(reg);
  if (swapping) {
    rc = S_drop_columns(conn, table, adds, old_name);
    if (rc == SE_SUCCESS) {
      rc = S_delete_registered(conn, t->table, old_name);
      if (rc == kColumnMissing) rc = SE_SUCCESS;
    }
    if (rc == SE_SUCCESS) rc = S_rename_registered(conn, t->table, kConversion, old_name, -1);
    if (rc == kColumnMissing) rc = SE_SUCCESS;
    if (rc == SE_SUCCESS)
      rc = S_store_definition(conn, &t->column, old_name, old_name, DB_RASTER_KIND_ST_RASTER);
    if (rc == SE_SUCCESS) rc = S_commit(conn);
    if (rc != SE_SUCCESS) db_transaction_rollback(conn);
  }
  // The renames, also of an attempt that stopped after the definition was
  // committed under the old name (each table says what is left).
  if (rc == SE_SUCCESS) rc = S_rename_columns(conn, table, adds, old_name);
  if (rc == SE_SUCCESS) rc = S_triggers(conn, t->column, adds);
  if (rc == SE_SUCCESS) rc = S_drop_band_tables(conn, t->column, true);
  if (rc != SE_SUCCESS) {
    DBS_release_conversion_lock(conn, t->column.table_name);
    return rc;
  }
  return S_finish(conn, *t, SE_SUCCESS);
}

// The ST_RASTER target for one column, by its kind and an earlier failure.
int S_to_straster(DB_ConnectionRecord *conn, RasterTarget *t, const SE_WCHAR *keyword) {
  int rc = SE_SUCCESS;
  switch (DB_RASTER_KIND(t->column.rastercolumn_mask)) {
    case DB_RASTER_KIND_LONG_RAW:
      rc = S_migrate_lraw_to_blob(conn, t, keyword);
      if (rc != SE_SUCCESS) return rc;
      t->failed = 0;
      return S_migrate_blob_to_straster(conn, t);
    case DB_RASTER_KIND_BLOB:
      if (t->failed && (rc = S_rollback_blob_to_straster(conn, *t)) != SE_SUCCESS) return rc;
      return S_migrate_blob_to_straster(conn, t);
    case DB_RASTER_KIND_ST_RASTER:
      return t->failed ? S_rollforward_blob_to_straster(conn, t) : SE_SUCCESS;
    default:
      return SE_NOT_SUPPORTED_FOR_OBJECT;
  }
}

// Steps before any change: the caller's table (its buffer gets the table
// part as SQL writes it, db_migration_own_table), the keyword's target,
// the registration.
int S_prepare(DB_ConnectionRecord *conn, SE_WCHAR *table, const SE_WCHAR *keyword,
              std::u16string *target, SE_Registration *reg, SE_WCHAR *full) {
  int rc = db_migration_own_table(conn, table, full);
  if (rc != SE_SUCCESS) return rc;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if ((rc = db_migration_keyword(conn, keyword, &kw)) != SE_SUCCESS) return rc;
  *target = db_get_dbtune_str_param(kw, kRasterStorage);
  SES_wtoupper(target->data(), 0);
  if ((rc = db_registration_lookup(conn, full, reg)) != SE_SUCCESS) return rc;
  return SES_wstrcmp(reg->owner, conn->user_name) == 0 ? SE_SUCCESS : SE_NOT_TABLE_OWNER;
}

}  // namespace

namespace {

// The target of a record's column: its tables named, the earlier-failure
// test against the record's column.
int S_record_target(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                    RasterTarget *t) {
  if (!conn || !record) return SE_INVALID_POINTER;
  const std::u16string table = db_table_sql(record->owner, record->table_name);
  int rc = S_target(conn, table.c_str(), record->column_name, t);
  if (rc == SE_SUCCESS) t->column.coordref = nullptr;
  return rc;
}

template <class Step>
int S_on_record(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record, Step &&step) {
  RasterTarget t;
  int rc = S_record_target(conn, record, &t);
  return rc == SE_SUCCESS ? step(&t) : rc;
}

}  // namespace

extern "C" int db_raster_migrate_lraw_to_blob(DB_ConnectionRecord *conn,
                                              const SE_RasterColumnRecord *record,
                                              const SE_WCHAR *keyword) try {
  return S_on_record(conn, record,
                     [&](RasterTarget *t) { return S_migrate_lraw_to_blob(conn, t, keyword); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_raster_rollforward_lraw_to_blob_migration(DB_ConnectionRecord *conn,
                                                            const SE_RasterColumnRecord *record,
                                                            const SE_WCHAR *keyword) try {
  return S_on_record(
      conn, record, [&](RasterTarget *t) { return S_rollforward_lraw_to_blob(conn, *t, keyword); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_raster_migrate_blob_to_straster(DB_ConnectionRecord *conn,
                                                  const SE_RasterColumnRecord *record,
                                                  const SE_WCHAR *) try {
  return S_on_record(conn, record,
                     [&](RasterTarget *t) { return S_migrate_blob_to_straster(conn, t); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_raster_rollback_blob_to_straster_migration(
    DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record) try {
  return S_on_record(conn, record,
                     [&](RasterTarget *t) { return S_rollback_blob_to_straster(conn, *t); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_raster_rollforward_blob_to_straster_migration(DB_ConnectionRecord *conn,
                                                                const SE_RasterColumnRecord *record,
                                                                const SE_WCHAR *) try {
  return S_on_record(conn, record,
                     [&](RasterTarget *t) { return S_rollforward_blob_to_straster(conn, t); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_raster_migrate_lraw_to_straster(DB_ConnectionRecord *conn,
                                                  const SE_RasterColumnRecord *record,
                                                  const SE_WCHAR *keyword) try {
  return S_on_record(conn, record, [&](RasterTarget *t) {
    int rc = S_migrate_lraw_to_blob(conn, t, keyword);
    return rc == SE_SUCCESS ? S_migrate_blob_to_straster(conn, t) : rc;
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_rastercolumn_migrate_storage(DB_ConnectionRecord *conn, SE_WCHAR *table,
                                               const SE_WCHAR *column,
                                               const SE_WCHAR *keyword) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  std::u16string target;
  SE_Registration reg{};
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS] = {0};
  int rc = S_prepare(conn, table, keyword, &target, &reg, full);
  if (rc != SE_SUCCESS) return rc;
  RasterTarget base, history;
  if ((rc = S_target(conn, full, column, &base)) != SE_SUCCESS) return rc;
  bool archived = (reg.object_flags & DB_REG_ARCHIVING) != 0;
  if (archived) {
    SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
    if ((rc = db_make_history_table_name(conn, &reg, name)) != SE_SUCCESS ||
        (rc = S_target(conn, name, column, &history)) != SE_SUCCESS)
      return rc;
  }
  if (target.empty()) return SE_SUCCESS;
  int32_t kind = DB_RASTER_KIND(base.column.rastercolumn_mask);
  if (kind == DB_RASTER_KIND_GEORASTER) return SE_NOT_SUPPORTED_FOR_OBJECT;
  bool to_st = target == u"ST_RASTER";
  if (!to_st && target != u"BLOB") return SE_NOT_SUPPORTED_FOR_OBJECT;
  if (!to_st && kind == DB_RASTER_KIND_ST_RASTER) return SE_NOT_SUPPORTED_FOR_OBJECT;
  auto step = to_st ? S_to_straster : S_to_blob;
  if ((rc = step(conn, &base, keyword)) != SE_SUCCESS || !archived) return rc;
  return step(conn, &history, keyword);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

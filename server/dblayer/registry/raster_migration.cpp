// Storage migration of a registered table's raster column as the DBTUNE
// parameter RASTER_STORAGE of a keyword asks: the library's own LONG RAW
// block and auxiliary tables become BLOB ones (storage kind 0 to 1), for
// the table and then for its history table, each under the table's
// conversion lock with the registration's migration flag raised; an
// interrupted attempt is rolled forward on the next request. ST_RASTER and
// GeoRaster columns have no migration here: the database offers neither
// type (-114).
// Not here: the column conversion itself (table_binary_migration), the
// raster column catalogue (the raster subsystem).
//
// Invariants:
//   1. Privileges, ownership, keyword, target and storage kind are checked
//      before anything changes.
//   2. The conversion lock is released on every path out once taken; a
//      failure after the flag was raised leaves it raised, so that the next
//      request rolls the table forward.
#include <cstdint>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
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

// One raster column to migrate, with the names its steps use.
struct RasterTarget {
  SE_RasterColumnRecord column;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];  // "owner.table"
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
  DB_table_make_name(nullptr, t->column.owner, t->column.table_name, t->table);
  db_make_block_table_name(conn, nullptr, t->column.rastercolumn_id, t->block);
  db_make_auxiliary_table_name(conn, nullptr, t->column.rastercolumn_id, t->aux);
  t->failed = db_is_storage_migration_failed(conn, t->table, column);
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
    t->column.rastercolumn_mask =
        (t->column.rastercolumn_mask & ~DB_RASTER_KIND_MASK) | (DB_RASTER_KIND_BLOB << 16) |
        kMigrated;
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

// Steps before any change: the caller's table (its buffer gets the table
// part, upper-cased), the keyword's target, the registration.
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
  if (target == u"ST_RASTER") return SE_INVALID_STORAGE_TYPE;
  if (target != u"BLOB") return SE_NOT_SUPPORTED_FOR_OBJECT;
  if ((rc = S_to_blob(conn, &base, keyword)) != SE_SUCCESS || !archived) return rc;
  return S_to_blob(conn, &history, keyword);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

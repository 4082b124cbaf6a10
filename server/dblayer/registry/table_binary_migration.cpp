// Migration of a registered table's LONG RAW attribute column to BLOB as
// the DBTUNE parameter ATTRIBUTE_BINARY of a keyword asks: the business
// table, then its adds table (multiversioned) and its history table
// (archiving), each under its own conversion lock with the registration's
// migration flag raised while the work runs; an interrupted migration is
// rolled forward on the next call; the clean-up after a failed one.
// Not here: the column change itself (table_storage), the storage
// migrations of layers (the layers subsystem).
//
// Invariants:
//   1. Ownership, keyword and target are checked before anything changes.
//   2. The conversion lock is released on every path out once taken; a
//      failure leaves the flag raised so that the next call rolls forward.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr uint16_t kLongRaw = 24;
constexpr int32_t kAttributeBinary = 26;
constexpr int32_t kBStorage = 8;
constexpr int32_t kAStorage = 15;
constexpr int32_t kAuxStorage = 116;
constexpr int32_t kBlkStorage = 118;

// Whether the stored table name is prefix and a number, as the library
// names its own tables ("MY_QEL_BLK_DOCS" and "qel_blk_5" are a user's).
bool S_named(const std::u16string &t, const std::u16string &prefix) {
  if (t.size() <= prefix.size() || t.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < t.size(); i++)
    if (t[i] < u'0' || t[i] > u'9') return false;
  return true;
}

// A table without registered columns of its own: a raster block or
// auxiliary table, or the adds or deletes table (A<n>, D<n>) of another.
bool S_is_support_table(const SE_WCHAR *table) {
  return S_named(table, u"QEL_BLK_") || S_named(table, u"QEL_AUX_") || S_named(table, u"A") ||
         S_named(table, u"D");
}

int32_t S_storage_param(const SE_WCHAR *table, bool support) {
  if (S_named(table, u"QEL_BLK_")) return kBlkStorage;
  if (S_named(table, u"QEL_AUX_")) return kAuxStorage;
  return support ? kAStorage : kBStorage;
}

// The registered column's flags follow its new type: (flags ^ 8) | 0x10,
// once. The mark is committed by the ALTER that follows it (a DDL commits
// first, also when it then fails), so a roll-forward that converts the
// column again finds it marked already and leaves it: marking twice would
// set the LONG RAW bit 8 again.
int S_mark_registered_column(DB_ConnectionRecord *conn, const SE_WCHAR *full,
                             const SE_WCHAR *column) {
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int32_t host = 0;
  int rc = db_registered_columns_read(conn, full, &cols, &count, &host);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < count; i++) {
    if (SES_wstrcmp(cols[i].column_name, column) != 0) continue;
    SE_RegisteredColumnRecord col = cols[i];
    if ((col.object_flags & 0x10) && !(col.object_flags & 8)) break;  // marked already
    col.object_flags = (col.object_flags ^ 8) | 0x10;
    rc = db_update_column_registry(conn, &col, col.column_name);
    break;
  }
  db_registered_columns_release(conn, cols, count, host);
  return rc;
}

// The owner (the connecting user when none) and table of a name as the
// catalogue stores them: "Gsq" is its own table, never GSQ. False for a
// name without a table, or with a part no registry name holds.
bool S_stored(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
              std::u16string *table) {
  return db_table_stored_parts(conn, name, conn->user_name, owner, table) &&
         owner->size() < DB_OWNER_NAME_UNITS && table->size() < DB_TABLE_NAME_UNITS;
}

// The named LONG RAW columns of a table: 1 in *found when there is one.
int S_is_long_raw(DB_ConnectionRecord *conn, const std::u16string &owner,
                  const std::u16string &table, const SE_WCHAR *column, bool any, bool *found) {
  *found = false;
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  int rc = db_registry_describe_stored(conn, owner.c_str(), table.c_str(), &cols, &count, &is_view,
                                       &object_id);
  if (rc != SE_SUCCESS) return rc;
  for (int32_t i = 0; i < count && !*found; i++)
    *found = cols[i].data_type == kLongRaw && (any || SES_wstrcmp(cols[i].name, column) == 0);
  free(cols);
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_table_move_attr_lraw_2_blob(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                              const SE_WCHAR *column, const SE_WCHAR *keyword,
                                              int32_t support_flag) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  std::u16string owner, name;
  if (!S_stored(conn, table, &owner, &name)) return SE_INVALID_PARAM_VALUE;
  bool support = support_flag == 1 || S_is_support_table(name.c_str());
  bool found = false;
  int rc = S_is_long_raw(conn, owner, name, column, false, &found);
  if (rc != SE_SUCCESS || !found) return rc;
  if (!support) {
    const std::u16string full = db_table_sql(owner.c_str(), name.c_str());
    if ((rc = S_mark_registered_column(conn, full.c_str(), column)) != SE_SUCCESS) {
      db_transaction_rollback(conn);
      return rc;
    }
  }
  rc = db_table_alter_lraw_to_blob(conn, owner.c_str(), name.c_str(), column, keyword,
                                   S_storage_param(name.c_str(), support));
  if (rc != SE_SUCCESS && !support) db_transaction_rollback(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_rollforward_attr_lraw_2_blob_migration(DB_ConnectionRecord *conn,
                                                               const SE_WCHAR *table,
                                                               const SE_WCHAR *column,
                                                               const SE_WCHAR *keyword,
                                                               int32_t support_flag) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  std::u16string owner, name;
  if (!S_stored(conn, table, &owner, &name)) return SE_INVALID_PARAM_VALUE;
  bool found = false;
  int rc = S_is_long_raw(conn, owner, name, column, true, &found);
  if (rc != SE_SUCCESS) return rc;
  if (found) return db_table_move_attr_lraw_2_blob(conn, table, column, keyword, support_flag);
  return db_table_finish_blob_column(conn, owner.c_str(), name.c_str(), column);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_rollback_attr_lraw_2_blob_migration(DB_ConnectionRecord *conn,
                                                            const SE_WCHAR *table,
                                                            int32_t support_flag) try {
  if (!conn || !table) return SE_SUCCESS;
  std::u16string owner, name;
  if (!S_stored(conn, table, &owner, &name)) return SE_SUCCESS;
  const std::u16string full = db_table_sql(conn->user_name, name.c_str());
  // The table's temporary table as stored: "Gsq_GTT" for "Gsq", where the
  // plain name DOCS_gtt reads DOCS_GTT.
  std::u16string gtt = db_sql_identifier((name + u"_GTT").c_str());
  SE_Registration reg{};
  if (support_flag == 0 && !S_is_support_table(name.c_str()) &&
      DBS_registration_get_by_name(conn, full.c_str(), &reg) == SE_SUCCESS)
    gtt = db_wformat("gtt_%d", reg.registration_id);
  DB_table_drop_column(conn, full.c_str(), QEL_CONVERSION_W);
  DB_table_truncate(conn, gtt.c_str());
  DB_table_drop(conn, gtt.c_str());
  DBS_release_conversion_lock(conn, name.c_str());
  // The flag is flipped to clear it: only a raised flag is touched, a
  // clear one would be raised.
  SE_Registration now{};
  if (DBS_registration_get_by_name(conn, full.c_str(), &now) == SE_SUCCESS &&
      (now.object_flags & DB_REG_MIGRATING) &&
      db_table_flag_migration_status(conn, full.c_str(), 1) == SE_SUCCESS)
    db_transaction_commit(conn);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_SUCCESS);
}

namespace {

// One table (with its adds table) under its conversion lock: rolled
// forward after a failed attempt, else flagged and converted; the flag
// cleared at the end.
int S_migrate_one(DB_ConnectionRecord *conn, const SE_WCHAR *full, const SE_WCHAR *adds,
                  const SE_WCHAR *column, const SE_WCHAR *keyword, int failed) {
  std::u16string owner, name;
  if (!S_stored(conn, full, &owner, &name)) return SE_INVALID_PARAM_VALUE;
  int rc = DBS_add_conversion_lock(conn, name.c_str());
  if (rc != SE_SUCCESS) return rc;
  if (failed) {
    rc = db_table_rollforward_attr_lraw_2_blob_migration(conn, full, column, keyword, 0);
    if (rc == SE_SUCCESS && adds[0])
      rc = db_table_rollforward_attr_lraw_2_blob_migration(conn, adds, column, keyword, 0);
  } else {
    rc = db_table_flag_migration_status(conn, full, 0);
    if (rc == SE_SUCCESS) rc = db_transaction_commit(conn) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
    if (rc != SE_SUCCESS) db_transaction_rollback(conn);
    if (rc == SE_SUCCESS) rc = db_table_move_attr_lraw_2_blob(conn, full, column, keyword, 0);
    if (rc == SE_SUCCESS && adds[0])
      rc = db_table_move_attr_lraw_2_blob(conn, adds, column, keyword, 0);
  }
  if (rc == SE_SUCCESS) rc = db_table_flag_migration_status(conn, full, 1);
  if (rc == SE_SUCCESS) rc = db_transaction_commit(conn) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
  int released = DBS_release_conversion_lock(conn, name.c_str());
  return rc != SE_SUCCESS ? rc : released;
}

}  // namespace

int db_migration_own_table(DB_ConnectionRecord *conn, SE_WCHAR *table, SE_WCHAR *full) {
  int rc = db_check_migration_privileges(conn);
  if (rc != SE_SUCCESS) return rc;
  std::u16string owner, name;
  if (!S_stored(conn, table, &owner, &name)) return SE_INVALID_PARAM_VALUE;
  // The caller's buffer gets the table part in the form that names the
  // same table again: a plain name upper-cased, one that needs its quotes
  // ("Gsq") in them, never folded to another table's name (GSQ).
  const std::u16string part = db_sql_identifier(name.c_str());
  if (part.empty()) return SE_INVALID_PARAM_VALUE;
  db_wcopy(table, DB_TABLE_NAME_UNITS, part.c_str());
  if (owner != conn->user_name) return SE_NOT_TABLE_OWNER;
  db_wcopy(full, DB_QUALIFIED_NAME_UNITS, db_table_sql(conn->user_name, name.c_str()).c_str());
  return SE_SUCCESS;
}

int db_migration_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                         DBTUNE_KEYWORD_INFO **kw) {
  int rc = db_read_layer_config(conn, nullptr, keyword ? keyword : u"", kw);
  if (rc != SE_SUCCESS) return rc;
  return keyword && keyword[0] && !(*kw)->loaded ? SE_INVALID_DBTUNE_KEYWORD : SE_SUCCESS;
}

extern "C" int DB_table_migrate_attribute_binary_storage(DB_ConnectionRecord *conn, SE_WCHAR *table,
                                                         const SE_WCHAR *column,
                                                         const SE_WCHAR *keyword) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS] = {0};
  int rc = db_migration_own_table(conn, table, full);
  if (rc != SE_SUCCESS) return rc;
  int failed = db_registry_layers_services()->migration_failed(conn, full, column);
  if (failed < 0) return failed;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if ((rc = db_migration_keyword(conn, keyword, &kw)) != SE_SUCCESS) return rc;
  SE_Registration reg{};
  if ((rc = db_registration_lookup(conn, full, &reg)) != SE_SUCCESS) return rc;
  if (SES_wstrcmp(reg.owner, conn->user_name) != 0) return SE_NOT_TABLE_OWNER;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {0}, history[DB_QUALIFIED_NAME_UNITS] = {0};
  if (reg.object_flags & DB_REG_MULTIVERSION)
    db_make_adds_table_name(reg.registration_id, reg.owner, adds);
  std::u16string target = db_get_dbtune_str_param(kw, kAttributeBinary);
  if (target.empty()) return SE_SUCCESS;
  if (target != u"BLOB") return SE_NOT_SUPPORTED_FOR_OBJECT;
  int history_failed = 0;
  if (reg.object_flags & DB_REG_ARCHIVING) {
    if ((rc = db_make_history_table_name(conn, &reg, history)) != SE_SUCCESS) return rc;
    history_failed = db_registry_layers_services()->migration_failed(conn, history, column);
    if (history_failed < 0) return history_failed;
  }
  if ((rc = S_migrate_one(conn, full, adds, column, keyword, failed)) != SE_SUCCESS) return rc;
  if (!history[0]) return SE_SUCCESS;
  return S_migrate_one(conn, history, u"", column, keyword, history_failed);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

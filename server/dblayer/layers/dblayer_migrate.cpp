// Storage migration driver: the one entry point that moves a layer to the
// geometry storage a DBTUNE keyword names (LONG RAW to BLOB, feature table
// to ST_GEOMETRY), repairing an attempt an earlier request left half done
// and following with the history table and the multiversion view; the
// migration-in-progress flag of a registration and its test; the probes for
// annotation columns; the upgrade of outdated cascade triggers.
// Not here: the migrations themselves (dblayer_migrate_lob,
// dblayer_migrate_st), the catalogue writers they share.
//
// Invariants:
//   1. A migration runs under the table's conversion lock and sets the
//      registration's flag 0x200000 before its first irreversible step,
//      clearing it after its last. The flag set while the lock is free
//      marks a failed attempt, which the next request rolls back or
//      forward.
//   2. Every check that can refuse a request (the caller's user
//      transaction, ownership, views, dependent view layers, keyword,
//      precision, row-id column) runs before anything is changed.
//   3. Names reach SQL only as db_quote_identifier gives them.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "layers_internal.h"
#include "layers_migrate.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {
constexpr int32_t kHighPrecision = 0x80;
constexpr int32_t kMaskMixedPrecision = 0x8;
constexpr int32_t kDbtuneGeometryStorage = 25;

// The registration of "[owner.]table" (the connection's user as default
// owner) read and written whole.
int S_read_registration(DB_ConnectionRecord *conn, const SE_WCHAR *table, SE_Registration *reg) {
  *reg = SE_Registration{};
  return DBS_registration_get_by_name(conn, table, reg);
}

}  // namespace

// ---- Catalogue and flags --------------------------------------------------------------

int S_update_table_registry(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t commit) {
  int rc = DB_sp_registry_def_update(conn, reg);
  if (rc == SE_SUCCESS && commit)
    rc = db_transaction_commit(conn) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
  return rc;
}

int db_layer_registry_rename(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                             const SE_WCHAR *old_name, const SE_WCHAR *new_name, int32_t flags) {
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int32_t host = 0;
  int rc = db_registered_columns_read(conn, table, &cols, &count, &host);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < count; i++) {
    if (SES_wstrcmp(cols[i].column_name, old_name) != 0) continue;
    SE_RegisteredColumnRecord col = cols[i];
    db_wcopy(col.column_name, DB_COLUMN_NAME_UNITS, new_name);
    if (flags >= 0) col.object_flags = flags;
    rc = db_update_column_registry(conn, &col, old_name);
    break;
  }
  db_registered_columns_release(conn, cols, count, host);
  return rc;
}

int db_layer_conversion_lock(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t take) {
  SE_WCHAR database[32], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, table, conn->user_name, database, owner, name);
  if (!name[0]) return SE_INVALID_PARAM_VALUE;
  return take ? DBS_add_conversion_lock(conn, name) : DBS_release_conversion_lock(conn, name);
}

int db_layer_end_migration(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                           const SE_Registration *reg, int32_t layer_id) {
  int rc = db_table_flag_migration_status(conn, table, 1);
  if (rc == SE_SUCCESS) {
    db_describe_cache_remove_reg_id(&conn->describe_cache, reg->registration_id);
    db_remove_cached_layer(conn, layer_id);
    rc = db_transaction_commit(conn) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
  }
  int released = db_layer_conversion_lock(conn, table, 0);
  return rc != SE_SUCCESS ? rc : released;
}

extern "C" int db_table_flag_precision_migration_status(DB_ConnectionRecord *conn,
                                                        const SE_WCHAR *table, int32_t first,
                                                        int32_t second) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  SE_Registration reg;
  int rc = S_read_registration(conn, table, &reg);
  if (rc != SE_SUCCESS) return rc;
  constexpr int32_t kA = 0x800000, kB = 0x1000000;
  reg.object_flags = first ? reg.object_flags ^ kA : reg.object_flags | kA;
  reg.object_flags = second ? reg.object_flags ^ kB : reg.object_flags | kB;
  return DB_sp_registry_def_update(conn, &reg);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_is_storage_migration_failed(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                              const SE_WCHAR * /*column*/) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  SE_WCHAR database[32], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, table, conn->user_name, database, owner, name);
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, owner, name, full);
  SE_Registration reg;
  int rc = db_layer_registration(conn, full, &reg);
  if (rc != SE_SUCCESS) return rc;
  if (!(reg.object_flags & DB_REG_MIGRATING)) return 0;
  // Taking the lock at once means nobody is migrating the table.
  int failed = db_layer_conversion_lock(conn, full, 1) == SE_SUCCESS ? 1 : 0;
  db_layer_conversion_lock(conn, full, 0);
  return failed;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Annotation column probes ------------------------------------------------------------

namespace {

// 1 when "SELECT <column> FROM owner.table" describes; a failing prepare
// records its error and answers 1.
int S_has_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, const SE_WCHAR *column) {
  std::u16string table;
  if (!db_layer_quoted_name(layer->owner, layer->table_name, &table)) return 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc =
      db_sda_prepare_stmt(&sda, db_wformat("SELECT %U FROM %U", column, table.c_str()).c_str());
  if (rc != SE_SUCCESS) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return 1;
  }
  rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_DESCRIBE);
  db_sda_free(&sda);
  return rc == SE_SUCCESS ? 1 : 0;
}

}  // namespace

extern "C" int db_layer_has_annotext_col(DB_ConnectionRecord *conn,
                                         const SE_LayerRecord *layer) try {
  return conn && layer ? S_has_column(conn, layer, SDO_SE_ANNO_TEXT_COL_W) : 0;
} catch (...) {
  return db_entry_failed(__func__, 0);
}

extern "C" int db_layer_has_annocad_col(DB_ConnectionRecord *conn,
                                        const SE_LayerRecord *layer) try {
  return conn && layer ? S_has_column(conn, layer, SDO_SE_ANNO_CAD_DATA_COL_W) : 0;
} catch (...) {
  return db_entry_failed(__func__, 0);
}

extern "C" int db_layer_has_persisted_annocad(DB_ConnectionRecord *conn,
                                              const SE_LayerRecord *layer) try {
  if (!conn || !layer) return 0;
  std::u16string table;
  if (!db_layer_quoted_name(layer->owner, layer->table_name, &table)) return 0;
  int32_t one = 0;
  int rc = db_execute_select_int(conn,
                                 db_wformat("select 1 from %U where %U is not null and rownum = 1",
                                            table.c_str(), SDO_SE_ANNO_CAD_DATA_COL_W)
                                     .c_str(),
                                 &one);
  if (rc == SE_SUCCESS) return one == 1 ? 1 : 0;
  return conn->xerr.dbms_error == DB_ORA_NO_DATA ||
                 conn->xerr.dbms_error == DB_ORA_INVALID_IDENTIFIER
             ? 0
             : 1;
} catch (...) {
  return db_entry_failed(__func__, 1);
}

// ---- The driver ------------------------------------------------------------------------------

namespace {

// The one request the driver was given, with what its checks found.
struct MigrationRequest {
  SE_LayerRecord layer;
  SE_Registration reg;
  int failed;
  std::u16string target;  // GEOMETRY_STORAGE of the keyword, upper-cased
  bool history;           // the table is archived
  SE_LayerRecord history_layer;
  SE_Registration history_reg;  // the history table's own registration
  int history_failed;
  std::u16string imv_view;  // the multiversion view's name, when there is one
};

// -251 when view layers are built on the layer (message as the host reads it).
int S_check_view_layers(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) {
  SE_WCHAR layers[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_layer_table_name(conn, layers);
  int32_t count = 0;
  int rc = db_execute_select_int(
      conn,
      db_wformat("SELECT COUNT(*) FROM %U WHERE base_layer_id = %d", layers, layer->layer_id)
          .c_str(),
      &count);
  if (rc != SE_SUCCESS) return rc;
  if (count <= 0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_migrate_storage Error: layer %U.%U was not migrated, dependent view(s) "
                   "exists.\n",
                   layer->owner, layer->table_name);
  conn->xerr.status = SE_VIEW_LAYER_STORAGE;
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS,
           u"Error migrating layer with dependent views, ");
  db_wcopy(conn->xerr.detail, DB_ERROR_DETAIL_UNITS,
           db_wformat("%U.%U", layer->owner, layer->table_name).c_str());
  return SE_VIEW_LAYER_STORAGE;
}

// A copy of the cached layer (the migrations change it while the cache may
// refresh), keeping the cache's coordinate references. A migration to
// ST_GEOMETRY that stopped while the layer named its temporary column is
// found under that name, when GEOMETRY_COLUMNS keeps the column asked for
// as the layer's former one: the host knows the layer by that name only.
int S_layer_copy(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                 SE_LayerRecord *out) {
  SE_LayerRecord *cached = nullptr;
  int rc = DB_layer_get_info_by_table_name(conn, nullptr, table, column, conn->user_name, &cached);
  if (rc == SE_LAYER_NOEXIST && column && SES_wstrcasecmp(column, QEL_CONVERSION_W) != 0) {
    DB_ExtendedErrorRecord kept = conn->xerr;
    SE_LayerRecord *converting = nullptr;
    SE_WCHAR former[DB_COLUMN_NAME_UNITS] = {0};
    if (DB_layer_get_info_by_table_name(conn, nullptr, table, QEL_CONVERSION_W, conn->user_name,
                                        &converting) == SE_SUCCESS &&
        db_layer_former_column(conn, converting, former) == SE_SUCCESS &&
        SES_wstrcasecmp(former, column) == 0) {
      cached = converting;
      rc = SE_SUCCESS;
    } else {
      conn->xerr = kept;
    }
  }
  if (rc == SE_SUCCESS) *out = *cached;
  return rc;
}

// Steps 1 to 12 of a request: every check, the target, the history layer.
int S_prepare(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
              const SE_WCHAR *keyword, MigrationRequest *m) {
  int rc = db_check_migration_privileges(conn);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR database[32], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, table, conn->user_name, database, owner, name);
  if (!name[0]) return SE_INVALID_PARAM_VALUE;
  if (SES_wstrcmp(owner, conn->user_name) != 0) return SE_NOT_TABLE_OWNER;
  if ((rc = S_layer_copy(conn, name, column, &m->layer)) != SE_SUCCESS) return rc;
  if (m->layer.eflags & DB_LAYER_IS_VIEW) return SE_VIEW_LAYER_STORAGE;
  if ((rc = S_check_view_layers(conn, &m->layer)) != SE_SUCCESS) return rc;
  if (SES_wstrcmp(m->layer.owner, conn->user_name) != 0) return SE_NOT_TABLE_OWNER;
  m->failed = db_is_storage_migration_failed(conn, name, column);
  if (m->failed < 0) return m->failed;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if (!keyword || !keyword[0]) return SE_INVALID_DBTUNE_KEYWORD;
  if ((rc = db_read_layer_config(conn, nullptr, keyword, &kw)) != SE_SUCCESS) return rc;
  if (!kw->loaded) return SE_INVALID_DBTUNE_KEYWORD;
  m->target = db_get_dbtune_str_param(kw, kDbtuneGeometryStorage);
  SES_wtoupper(m->target.data(), 0);
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, owner, name, full);
  if ((rc = db_layer_registration(conn, full, &m->reg)) != SE_SUCCESS) return rc;
  if ((m->reg.object_flags & DB_REG_MULTIVERSION) && m->reg.imv_view_name[0])
    m->imv_view = m->reg.imv_view_name;
  m->history = (m->reg.object_flags & DB_REG_ARCHIVING) != 0;
  if (!m->history) return SE_SUCCESS;
  SE_WCHAR history[DB_QUALIFIED_NAME_UNITS] = {0};
  if ((rc = db_make_history_table_name(conn, &m->reg, history)) != SE_SUCCESS) return rc;
  db_parse_table_name(conn, history, conn->user_name, database, owner, name);
  if ((rc = S_layer_copy(conn, name, column, &m->history_layer)) != SE_SUCCESS) return rc;
  // The history table's checks (its row-id column) are its own registration's.
  DB_table_make_name(nullptr, owner, name, full);
  if ((rc = db_layer_registration(conn, full, &m->history_reg)) != SE_SUCCESS) return rc;
  m->history_failed = db_is_storage_migration_failed(conn, name, column);
  return m->history_failed < 0 ? m->history_failed : SE_SUCCESS;
}

// The migration to ST_GEOMETRY needs a high-precision reference and a
// registered row-id column.
int S_st_checks(const SE_LayerRecord *layer, const SE_Registration *reg) {
  if (!(layer->eflags & kHighPrecision)) return SE_NOT_HIGH_PRECISION;
  return reg->rowid_column[0] ? SE_SUCCESS : SE_NO_ROWID_COLUMN;
}

bool S_mixed_precision(const SE_LayerRecord *layer) {
  return (layer->layer_mask & kMaskMixedPrecision) && layer->secondary_coordref;
}

// What one (storage, target) pair asks for.
enum class Action { None, Refuse, Migrate, RollForward, Check };

// Runs the migration of one layer (rolled back first when failed); `ran`
// tells whether a migration (not a roll-forward or an answer) ran.
int S_dispatch(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const SE_Registration *reg,
               const std::u16string &target, int failed, const SE_WCHAR *keyword, bool *ran) {
  *ran = false;
  int32_t kind = db_layer_storage_of_flags(layer->eflags);
  bool to_st = target == u"ST_GEOMETRY";
  int rc;
  if (kind == DB_STORAGE_QELBINARY && target == u"QELBINARY")
    return failed ? SE_NOT_SUPPORTED_FOR_OBJECT : SE_SUCCESS;
  if (kind == DB_STORAGE_QELBINARY && target == u"QELLOB") {
    if (failed) db_layer_rollback_lraw_to_blob_migration(conn, layer);
    *ran = true;
    return db_layer_migrate_lraw_to_blob(conn, layer, keyword);
  }
  if (kind == DB_STORAGE_QELBINARY && to_st) {
    if ((rc = S_st_checks(layer, reg)) != SE_SUCCESS) return rc;
    if (failed) db_layer_rollback_lraw_to_stgeom_migration(conn, layer);
    *ran = true;
    return db_layer_migrate_lraw_to_stgeom(conn, layer, keyword);
  }
  if (kind == DB_STORAGE_QELLOB && target == u"QELLOB")
    return failed ? S_layer_rollforward_lraw_to_blob_migration(conn, layer, keyword) : SE_SUCCESS;
  if (kind == DB_STORAGE_QELLOB && to_st) {
    if ((rc = S_st_checks(layer, reg)) != SE_SUCCESS) return rc;
    // An attempt from QELBINARY may have stopped with the layer QELLOB and
    // its points still LONG RAW: they are finished first.
    if (failed && (rc = db_layer_finish_lob_points(conn, layer, keyword)) != SE_SUCCESS) return rc;
    if (failed) db_layer_rollback_blob_to_stgeom_migration(conn, layer);
    *ran = true;
    return db_layer_migrate_blob_to_stgeom(conn, layer, keyword);
  }
  if (kind == DB_STORAGE_ST_GEOMETRY && to_st) {
    if (failed) return S_layer_rollforward_blob_to_stgeom_migration(conn, layer, keyword);
    if (!S_mixed_precision(layer)) return SE_SUCCESS;
    if ((rc = S_st_checks(layer, reg)) != SE_SUCCESS) return rc;
    *ran = true;
    return db_layer_migrate_stgeom_precision(conn, layer, keyword);
  }
  if (kind == DB_STORAGE_SDO_GEOMETRY && target == u"SDO_GEOMETRY")
    return failed ? SE_NOT_SUPPORTED_FOR_OBJECT : SE_SUCCESS;
  if (kind == DB_STORAGE_SDO_GEOMETRY && to_st) {
    if ((rc = S_st_checks(layer, reg)) != SE_SUCCESS) return rc;
    if (failed) db_layer_rollback_sdo_to_stgeom_migration(conn, layer);
    *ran = true;
    return db_layer_migrate_sdo_to_stgeom(conn, layer, keyword);
  }
  return SE_NOT_SUPPORTED_FOR_OBJECT;
}

// The multiversion view made again over the new column; a new name is
// given back the old one. The view's making writes the registration it is
// given back whole: it is given the registration as the migration left it,
// read now, not the one read before the migration (which would undo the
// migration's changes of the flags).
int S_rebuild_imv_view(DB_ConnectionRecord *conn, const SE_Registration *reg,
                       const std::u16string &kept) {
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, reg->owner, reg->table_name, full);
  SE_Registration migrated;
  int rc = S_read_registration(conn, full, &migrated);
  if (rc != SE_SUCCESS) return rc;
  DB_registered_table_delete_imv_view(conn, &migrated);
  if ((rc = DB_registered_table_create_imv_view(conn, &migrated)) != SE_SUCCESS) return rc;
  SE_Registration now;
  if ((rc = S_read_registration(conn, full, &now)) != SE_SUCCESS) return rc;
  if (SES_wstrcmp(now.imv_view_name, kept.c_str()) == 0) return SE_SUCCESS;
  return S_rename_imv_view_name(conn, &now, kept.c_str());
}

// A migration that failed part way may have rewritten the layer's row (its
// storage, its column, load-only mode): the connection forgets its record
// of the layer and the table's description, so the next request reads them
// again even when the host's change time of the layer has not moved. rc is
// handed back.
int S_forget_layer(DB_ConnectionRecord *conn, const SE_LayerRecord &layer,
                   const SE_Registration &reg, int rc) {
  db_describe_cache_remove_reg_id(&conn->describe_cache, reg.registration_id);
  db_remove_cached_layer(conn, layer.layer_id);
  return rc;
}

}  // namespace

extern "C" int DB_layer_migrate_storage(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                        const SE_WCHAR *column, const SE_WCHAR *keyword) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  // DDL from the first check on (the privilege test makes a procedure) to
  // the multiversion view made again: each commit would take the caller's
  // open work with it.
  int rc = db_refuse_ddl_in_user_trans(conn, "DB_layer_migrate_storage");
  if (rc != SE_SUCCESS) return rc;
  MigrationRequest m{};
  rc = S_prepare(conn, table, column, keyword, &m);
  if (rc != SE_SUCCESS || m.target.empty()) return rc;
  bool ran = false;
  rc = S_dispatch(conn, &m.layer, &m.reg, m.target, m.failed, keyword, &ran);
  if (rc != SE_SUCCESS) return S_forget_layer(conn, m.layer, m.reg, rc);
  if (!ran) return rc;
  if (m.history) {
    bool history_ran = false;
    rc = S_dispatch(conn, &m.history_layer, &m.history_reg, m.target, m.history_failed, keyword,
                    &history_ran);
    if (rc != SE_SUCCESS) return S_forget_layer(conn, m.history_layer, m.history_reg, rc);
  }
  if (!m.imv_view.empty()) return S_rebuild_imv_view(conn, &m.reg, m.imv_view);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Upgrade of the cascade triggers ---------------------------------------------------------

namespace {

constexpr int kBatch = 100;

struct TriggerRows {
  SE_WCHAR owner[kBatch][DB_OWNER_NAME_UNITS];
  SE_WCHAR table[kBatch][DB_TABLE_NAME_UNITS];
  sb2 owner_ind[kBatch], table_ind[kBatch];
};

// Recreates the triggers of feature-table layers among the rows fetched.
void S_recreate_triggers(DB_ConnectionRecord *conn, const TriggerRows &rows, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    SE_LayerRecord *layer = nullptr;
    if (db_layer_get_info_by_stored_name(conn, nullptr, rows.owner[i], rows.table[i], nullptr,
                                         &layer) != SE_SUCCESS)
      continue;
    if (layer->eflags & kLayerFeatureKinds) {
      SE_LayerRecord copy = *layer;
      DB_layer_create_user_trigger(conn, &copy);
    }
  }
}

// Fetches the outdated triggers' layers 100 rows at a time and recreates
// the triggers of each batch. 0 or -51 (a define or fetch failure).
int S_upgrade_fetched(DB_ConnectionRecord *conn, DB_SDA_DEF *sda) {
  auto rows = std::make_unique<TriggerRows>();
  if (db_sda_define_array_by_pos(sda, 1, rows->owner, sizeof rows->owner[0], SQLT_STR,
                                 rows->owner_ind, nullptr, sizeof rows->owner[0], nullptr) != 0 ||
      db_sda_define_array_by_pos(sda, 2, rows->table, sizeof rows->table[0], SQLT_STR,
                                 rows->table_ind, nullptr, sizeof rows->table[0], nullptr) != 0)
    return SE_DB_IO_ERROR;
  int rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  int32_t seen = 0;
  while (rc == SE_SUCCESS) {
    rc = db_sda_fetch(sda, kBatch);
    if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) return SE_DB_IO_ERROR;
    S_recreate_triggers(conn, *rows, sda->rows_processed - seen);
    seen = sda->rows_processed;
  }
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// The layers are read through the connection's layers cache. A connection
// without one (the release upgrade makes it only for some database kinds)
// gets one sized for the instance's layers, which *made says the caller
// frees. 0 or the count's or the cache's status.
int S_give_layers_cache(DB_ConnectionRecord *conn, bool *made) {
  *made = false;
  if (conn->layer_cache && conn->layer_cache->slots) return SE_SUCCESS;
  int32_t layers = 0;
  int rc = DB_instance_get_layer_count(conn, &layers);
  if (rc == SE_SUCCESS) rc = db_layers_cache_create(conn, layers / 5 * 5 + 10);
  if (rc != SE_SUCCESS) {
    db_free_layers_cache(conn);
    return rc;
  }
  *made = true;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_layer_upgrade_user_triggers(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  std::u16string owner;
  if (!db_layer_quoted_name(nullptr, conn->schema_owner, &owner)) return SE_INVALID_PARAM_VALUE;
  bool own_cache = false;
  int rc = S_give_layers_cache(conn, &own_cache);
  if (rc != SE_SUCCESS) return rc;
  rc = db_execute_ddlsql(
      conn,
      db_wformat("CREATE OR REPLACE FUNCTION %U.GET_TRIGGER_VERSION(tname IN VARCHAR2) RETURN "
                 "NUMBER  AS   l_tmp  LONG;  BEGIN    SELECT TRIGGER_BODY INTO l_tmp FROM "
                 "ALL_TRIGGERS      WHERE TRIGGER_NAME = tname;    RETURN INSTR(l_tmp, '-- Korvex "
                 "9.2 --'); END GET_TRIGGER_VERSION; ",
                 owner.c_str())
          .c_str(),
      1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) {
    if (own_cache) db_free_layers_cache(conn);
    return rc;
  }
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 2;
  rc = db_sda_prepare_stmt(
      &sda, db_wformat(
                "SELECT B.OWNER, B.TABLE_NAME  FROM ALL_TRIGGERS A, %U.LAYERS B WHERE "
                "A.OWNER = B.OWNER AND  TO_CHAR(B.LAYER_ID) = SUBSTR(A.TRIGGER_NAME, 19) AND       "
                "A.TRIGGER_NAME LIKE 'SPCOL_DEL_CASCADE_%s' AND       "
                "%U.GET_TRIGGER_VERSION(A.TRIGGER_NAME) = 0",
                owner.c_str(), "%", owner.c_str())
                .c_str());
  if (rc == SE_SUCCESS) {
    rc = S_upgrade_fetched(conn, &sda);
    if (rc != SE_SUCCESS) dberr(conn, db_sda_oci_error(&sda));
  }
  db_sda_free(&sda);
  db_execute_ddlsql(conn, db_wformat("DROP FUNCTION %U.GET_TRIGGER_VERSION", owner.c_str()).c_str(),
                    0, DB_EXEC_PLAIN);
  if (own_cache) db_free_layers_cache(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

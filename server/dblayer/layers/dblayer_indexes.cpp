// Indexes, constraints and load mode of a layer: the feature-table
// indexes F<n>_UK1, F<n>_AREA_IX2 and F<n>_LEN_IX3, the grid index's
// S<n>_ix1 and S<n>_ix2, the business table's A<n>_IX1 (and the adds
// table's A<n>_IX1_A), the registration's R<r>_QEL_ROWID_UK; the integrity
// check that proves feature ids unique and referenced (F<n>_PK, A<n>_FK1,
// the QEL_EXCEPTIONS table); and the two switches between load-only mode
// (indexes dropped, cascade trigger off) and normal mode (all rebuilt).
// Not here: the tables themselves (dblayer_io), the trigger's text
// (dblayer_triggers), the grid rows (the geometry subsystem).
//
// Invariants:
//   1. Names reach SQL only as db_quote_identifier gives them; a refused
//      name runs nothing (-66).
//   2. A drop that finds no index is success; a make that fails leaves
//      what the same call made before it (DDL commits one by one).
//   3. The switches neither read nor write the layer's load-only bit; the
//      connection's load_only_mode flag, set by the table-level
//      spatial-index operations around their calls, keeps both switches
//      away from the row-id index.
#include <cstdint>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "layers_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {
constexpr int32_t kPointShapes = 0x2;
constexpr const SE_WCHAR *kCascadeTrigger = u"SPCOL_DEL_CASCADE";

// DBTUNE parameter ids of the index storage clauses.
enum : int32_t {
  kFIndexArea = 1,
  kFIndexLen = 2,
  kFIndexFid = 3,
  kSIndexAll = 6,
  kSIndexSpFid = 7,
  kBIndexRowid = 9,
  kBIndexShape = 10,
  kAIndexShape = 17,
};

// "<owner>.<name>" quoted, name formatted from fmt and the layer id.
bool S_owned_name(const SE_WCHAR *owner, const char *fmt, int32_t id, std::u16string *out) {
  return db_layer_quoted_name(owner, db_wformat(fmt, id).c_str(), out);
}

// The keyword record of a layer looked up by id: null when the layer has
// no keyword or DBTUNE does not hold it. 0 or the reader's status.
int S_found_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *keyword, DBTUNE_KEYWORD_INFO **kw) {
  *kw = nullptr;
  if (!keyword || !keyword[0]) return SE_SUCCESS;
  int rc = db_read_layer_config(conn, nullptr, keyword, kw);
  if (rc == SE_SUCCESS && !(*kw)->loaded) *kw = nullptr;
  return rc;
}

// A failed make of a feature or grid index: the statement's status into
// the extended error, the index named after the message, rolled back.
int S_index_failed(DB_ConnectionRecord *conn, int status, const std::u16string &index) {
  conn->xerr.status = status;
  dberr_append_msg(conn, index.c_str());
  db_rollback_ddlsql(conn);
  return SE_DB_IO_ERROR;
}

// Drops indexes by DDL: success and ORA-01418 go on; any other failure is
// logged with `who`, its Oracle error made the extended status, rolled
// back, -1.
int S_drop_listed(DB_ConnectionRecord *conn, const char *who, const std::u16string *names, int n) {
  for (int k = 0; k < n; k++) {
    int ora = db_execute_ddlsql(conn, db_wformat("DROP INDEX %U", names[k].c_str()).c_str(), 0,
                                DB_EXEC_RESET);
    if (ora == SE_SUCCESS || ora == DB_ORA_NO_INDEX) continue;
    SES_print_qelerr(db_conn_log(conn), 0, "%s ExImmed Error (%d)\n", who, ora);
    conn->xerr.status = ora;
    db_rollback_ddlsql(conn);
    return SE_FAILURE;
  }
  return SE_SUCCESS;
}

// Drops one index by name; -64 (none) is success.
int S_drop_named(DB_ConnectionRecord *conn, const std::u16string &index) {
  int rc = DB_table_drop_index(conn, nullptr, index.c_str());
  return rc == SE_INDEX_NOEXIST ? SE_SUCCESS : rc;
}

// One logged index creation of the attribute kinds: the statement's
// status, logged as "<who> Execute Error (%d) creating index %U".
int S_make_logged(DB_ConnectionRecord *conn, const char *who, const std::u16string &sql,
                  const std::u16string &index) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "%s Execute Error (%d) creating index %U\nSQL stmt <%U>\n", who,
                     conn->xerr.status, index.c_str(), sql.c_str());
  return rc;
}

// A on the business table's spatial column, unique or plain.
int S_make_attr_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, bool unique,
                      const char *who) {
  if (!conn || !layer) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_layer_read_keyword(conn, layer->table_name, layer->layer_config, nullptr, who, &kw);
  if (rc != SE_SUCCESS) return rc;
  std::u16string index, table, column;
  if (!S_owned_name(nullptr, "A%d_IX1", layer->layer_id, &index) ||
      !db_layer_quoted_name(layer->owner, layer->table_name, &table) ||
      !db_layer_quoted_name(nullptr, layer->spatial_column, &column))
    return SE_INVALID_PARAM_VALUE;
  std::u16string sql =
      db_wformat(unique ? "CREATE UNIQUE INDEX %U on %U (%U) " : "CREATE INDEX %U on %U (%U) ",
                 index.c_str(), table.c_str(), column.c_str()) +
      db_layer_keyword_clause(kw, kBIndexShape);
  return S_make_logged(conn, who, sql, index);
}

// A<n>_IX1 of a history table: plain, its rows repeat shapes.
int S_enable_binary_archive_attr_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) {
  return S_make_attr_index(conn, layer, false, "DB_layer_enable_attr_indices");
}

// R<r>_QEL_ROWID_UK on the registration's row-id column; -62 and -38
// count as success.
int S_layer_enable_rowid_index(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_layer_read_keyword(conn, reg->table_name, reg->config_keyword, nullptr,
                                 "S_layer_enable_rowid_index", &kw);
  if (rc != SE_SUCCESS) return rc;
  std::u16string index, table, column;
  if (!S_owned_name(nullptr, "R%d_QEL_ROWID_UK", reg->registration_id, &index) ||
      !db_layer_quoted_name(reg->owner, reg->table_name, &table) ||
      !db_layer_quoted_name(nullptr, reg->rowid_column, &column))
    return SE_INVALID_PARAM_VALUE;
  std::u16string sql = db_wformat("CREATE UNIQUE INDEX %U on %U (%U) ", index.c_str(),
                                  table.c_str(), column.c_str()) +
                       db_layer_keyword_clause(kw, kBIndexRowid);
  rc = S_make_logged(conn, "S_layer_enable_rowid_index", sql, index);
  return rc == SE_OBJECT_EXISTS || rc == SE_ATTR_NOEXIST ? SE_SUCCESS : rc;
}

int S_layer_disable_rowid_index(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                int32_t registration_id) {
  std::u16string index;
  if (!S_owned_name(owner, "R%d_QEL_ROWID_UK", registration_id, &index))
    return SE_INVALID_PARAM_VALUE;
  return S_drop_named(conn, index);
}

}  // namespace

// ---- Feature-table and grid indexes -------------------------------------------------

extern "C" int DB_layer_enable_feat_indices(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_LayerRecord *cached = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &cached);
  if (rc != SE_SUCCESS) return rc;
  SE_LayerRecord layer = *cached;  // the cache may refresh during the DDL
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if ((rc = S_found_keyword(conn, layer.layer_config, &kw)) != SE_SUCCESS) return rc;
  std::u16string feature;
  if (!S_owned_name(layer.owner, "F%d", layer_id, &feature)) return SE_INVALID_PARAM_VALUE;
  static const struct {
    const char *name;
    const char *text;
    int32_t clause;
  } kIndexes[] = {{"F%d_UK1", "CREATE UNIQUE INDEX %U ON %U (FID) ", kFIndexFid},
                  {"F%d_AREA_IX2", "CREATE INDEX %U ON %U (AREA) ", kFIndexArea},
                  {"F%d_LEN_IX3", "CREATE INDEX %U ON %U (LEN) ", kFIndexLen}};
  int count = (layer.eflags & kPointShapes) ? 1 : 3;
  for (int k = 0; k < count; k++) {
    std::u16string index;
    if (!S_owned_name(layer.owner, kIndexes[k].name, layer_id, &index))
      return SE_INVALID_PARAM_VALUE;
    std::u16string sql = db_wformat(kIndexes[k].text, index.c_str(), feature.c_str()) +
                         db_layer_keyword_clause(kw, kIndexes[k].clause);
    rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
    if (rc == SE_SUCCESS) continue;
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_layer_enable_feat_indices ExImmed Error (%d)\nSQL stmt <%U>\n", rc,
                     sql.c_str());
    return S_index_failed(conn, rc, index);
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_disable_feat_indices(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_feature_table_name(conn, nullptr, layer_id, table);
  if (!table[0]) return SE_INVALID_LAYER_STORAGE;
  const std::u16string names[] = {db_wformat("%U_UK1", table), db_wformat("%U_AREA_IX2", table),
                                  db_wformat("%U_LEN_IX3", table)};
  return S_drop_listed(conn, "DB_layer_disable_feat_indices", names, 3);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_enable_spix_indices(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_LayerRecord *cached = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &cached);
  if (rc != SE_SUCCESS) return rc;
  SE_LayerRecord layer = *cached;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if ((rc = S_found_keyword(conn, layer.layer_config, &kw)) != SE_SUCCESS) return rc;
  std::u16string spix;
  if (!S_owned_name(layer.owner, "S%d", layer_id, &spix)) return SE_INVALID_PARAM_VALUE;
  static const struct {
    const char *text;
    const char *label;
    int32_t clause;
  } kIndexes[] = {{"CREATE UNIQUE INDEX %U_ix1 on %U (gx,gy,emaxx,emaxy,eminx,eminy,sp_fid) ",
                   "ix1", kSIndexAll},
                  {"CREATE INDEX %U_ix2 on %U (sp_fid) ", "IX2", kSIndexSpFid}};
  for (const auto &ix : kIndexes) {
    std::u16string sql =
        db_wformat(ix.text, spix.c_str(), spix.c_str()) + db_layer_keyword_clause(kw, ix.clause);
    rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
    if (rc == SE_SUCCESS) continue;
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_layer_enable_spix_indices ExImmed Error creating %U_%s(%d)\nSQL stmt "
                     "<%U>\n",
                     spix.c_str(), ix.label, rc, sql.c_str());
    std::u16string index = db_wformat("%U_%s", spix.c_str(), ix.label);
    SES_wtoupper(index.data(), 0);
    return S_index_failed(conn, rc, index);
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_disable_spix_indices(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_spix_table_name(conn, nullptr, layer_id, table);
  if (!table[0]) return SE_INVALID_LAYER_STORAGE;
  const std::u16string names[] = {db_wformat("%U_ix1", table), db_wformat("%U_ix2", table)};
  return S_drop_listed(conn, "DB_layer_disable_spix_indices", names, 2);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Attribute, adds and row-id indexes -----------------------------------------------

extern "C" int DB_layer_enable_attr_indices(DB_ConnectionRecord *conn,
                                            const SE_LayerRecord *layer) try {
  return S_make_attr_index(conn, layer, true, "DB_layer_enable_attr_indices");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_disable_attr_indices(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  std::u16string index;
  if (!S_owned_name(nullptr, "A%d_IX1", layer_id, &index)) return SE_INVALID_PARAM_VALUE;
  return S_drop_named(conn, index);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_enable_adds_indices(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                            int32_t registration_id) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_layer_read_keyword(conn, layer->table_name, layer->layer_config, nullptr,
                                 "DB_layer_enable_adds_indices", &kw);
  if (rc != SE_SUCCESS) return rc;
  std::u16string index, adds, column;
  if (!db_layer_quoted_name(nullptr, db_layer_adds_index_name(layer->layer_id).c_str(), &index) ||
      !S_owned_name(layer->owner, "A%d", registration_id, &adds) ||
      !db_layer_quoted_name(nullptr, layer->spatial_column, &column))
    return SE_INVALID_PARAM_VALUE;
  std::u16string sql =
      db_wformat("CREATE INDEX %U on %U (%U) ", index.c_str(), adds.c_str(), column.c_str()) +
      db_layer_keyword_clause(kw, kAIndexShape);
  return S_make_logged(conn, "DB_layer_enable_adds_indices", sql, index);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_disable_adds_indices(DB_ConnectionRecord *conn, int32_t layer_id,
                                             int32_t /*registration_id*/) try {
  if (!conn) return SE_INVALID_POINTER;
  // Earlier releases made the index under the quoted name A<n>_IX1_a, a
  // different object from A<n>_IX1_A: stored databases may hold either.
  SE_WCHAR earlier[DB_TABLE_NAME_UNITS] = {0};
  db_make_adds_index_name(db_wformat("A%d_IX1", layer_id).c_str(), earlier);
  std::u16string index, earlier_index;
  if (!db_layer_quoted_name(nullptr, db_layer_adds_index_name(layer_id).c_str(), &index) ||
      !db_layer_quoted_name(nullptr, earlier, &earlier_index))
    return SE_INVALID_PARAM_VALUE;
  int rc = S_drop_named(conn, index);
  return rc == SE_SUCCESS ? S_drop_named(conn, earlier_index) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Integrity check -------------------------------------------------------------------

namespace {

// QEL_EXCEPTIONS of the owner: created, or emptied when it exists. 0 or
// the Oracle error number.
int S_create_Exceptions_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner) {
  std::u16string table;
  if (!db_layer_quoted_name(owner, u"QEL_EXCEPTIONS", &table)) return SE_INVALID_PARAM_VALUE;
  std::u16string sql = db_wformat(
      "CREATE TABLE %U (row_id rowid, owner NVARCHAR2(30),                         table_name "
      "NVARCHAR2(30), constraint_temp NVARCHAR2(30))                         STORAGE (initial "
      "10K next 10K minextents 2 maxextents 249)",
      table.c_str());
  int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_COMMIT);
  if (ora == DB_ORA_NAME_IN_USE)
    return db_execute_ddlsql(conn, db_wformat("DELETE FROM %U", table.c_str()).c_str(), 0,
                             DB_EXEC_RESET);
  if (ora != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "S_create_Exceptions_table Error(%d).\n", ora);
  return ora;
}

// A failed constraint statement: logged, Oracle error as the extended
// status, the constraint named, rolled back; -51.
int S_constraint_failed(DB_ConnectionRecord *conn, const char *message, int ora,
                        const std::u16string &name) {
  SES_print_qelerr(db_conn_log(conn), 0, message, ora);
  conn->xerr.status = ora;
  dberr_append_msg(conn, name.c_str());
  db_rollback_ddlsql(conn);
  return SE_DB_IO_ERROR;
}

struct LayerNames {
  std::u16string feature;     // owner.F<n>
  std::u16string business;    // owner.table
  std::u16string column;      // spatial column
  std::u16string exceptions;  // owner.QEL_EXCEPTIONS
  std::u16string fid_clause;  // " USING INDEX <F_INDEX_FID>" or empty
};

bool S_layer_names(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, LayerNames *n, int *rc) {
  *rc = SE_INVALID_PARAM_VALUE;
  if (!S_owned_name(layer->owner, "F%d", layer->layer_id, &n->feature) ||
      !db_layer_quoted_name(layer->owner, layer->table_name, &n->business) ||
      !db_layer_quoted_name(nullptr, layer->spatial_column, &n->column) ||
      !db_layer_quoted_name(layer->owner, u"QEL_EXCEPTIONS", &n->exceptions))
    return false;
  // S_append_ftab_storage: the primary key's index storage of the keyword.
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if ((*rc = S_found_keyword(conn, layer->layer_config, &kw)) != SE_SUCCESS) return false;
  std::u16string fid = db_layer_keyword_clause(kw, kFIndexFid);
  n->fid_clause = fid.empty() ? fid : u" USING INDEX" + fid;
  return true;
}

int S_drop_primary_constraint(DB_ConnectionRecord *conn, const LayerNames &n) {
  int ora = db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U DROP PRIMARY KEY CASCADE", n.feature.c_str()).c_str(), 0,
      DB_EXEC_RESET);
  if (ora == SE_SUCCESS || ora == DB_ORA_NO_PRIMARY_KEY_TO_DROP) return SE_SUCCESS;
  return S_constraint_failed(conn, "db_drop_primary_constraint() ExImmed Error (%d)\n", ora,
                             n.feature + u"_PK");
}

std::u16string S_add_primary_text(const SE_LayerRecord *layer, const LayerNames &n) {
  return db_wformat("ALTER TABLE %U ADD CONSTRAINT F%d_PK PRIMARY KEY (FID) ", n.feature.c_str(),
                    layer->layer_id) +
         n.fid_clause + db_wformat(" EXCEPTIONS INTO %U", n.exceptions.c_str());
}

// An existing key is enabled, else dropped and added again (logged).
int S_enable_primary_constraint(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                const LayerNames &n) {
  std::u16string sql =
      db_wformat("ALTER TABLE %U ENABLE CONSTRAINT F%d_PK ", n.feature.c_str(), layer->layer_id) +
      n.fid_clause;
  if (db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET) == SE_SUCCESS) return SE_SUCCESS;
  int rc = S_drop_primary_constraint(conn, n);
  if (rc != SE_SUCCESS) return rc;
  rc = db_execute_ddlsql(conn, S_add_primary_text(layer, n).c_str(), 1, DB_EXEC_RESET);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  return S_constraint_failed(conn, "S_enable_primary_constraint() ExImmed Error (%d)\n",
                             conn->xerr.dbms_error, db_wformat("F%d_PK", layer->layer_id));
}

int S_add_primary_constraint(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                             const LayerNames &n) {
  int ora = S_create_Exceptions_table(conn, layer->owner);
  if (ora != SE_SUCCESS) return ora;
  std::u16string sql = S_add_primary_text(layer, n);
  ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  if (ora == SE_SUCCESS) return SE_SUCCESS;
  if (ora == DB_ORA_PRIMARY_KEY_EXISTS || ora == DB_ORA_FOREIGN_KEY_EXISTS)
    return S_enable_primary_constraint(conn, layer, n);
  SES_print_qelerr(db_conn_log(conn), 0, "SQL stmt <%U>\n", sql.c_str());
  return S_constraint_failed(conn, "S_add_primary_constraint() ExImmed Error (%d)\n", ora,
                             n.feature + u"_PK");
}

int S_add_foreign_constraint(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                             const LayerNames &n) {
  std::u16string name = db_wformat("A%d_FK1", layer->layer_id);
  int ora = db_execute_ddlsql(
      conn,
      db_wformat("ALTER TABLE %U ADD CONSTRAINT %U FOREIGN KEY (%U) REFERENCES %U EXCEPTIONS "
                 "INTO %U",
                 n.business.c_str(), name.c_str(), n.column.c_str(), n.feature.c_str(),
                 n.exceptions.c_str())
          .c_str(),
      0, DB_EXEC_RESET);
  if (ora == SE_SUCCESS) return SE_SUCCESS;
  if (ora != DB_ORA_FOREIGN_KEY_EXISTS)
    return S_constraint_failed(conn, "S_add_foreign_key_constraint() ExImmed Error (%d)\n", ora,
                               name);
  // S_enable_foreign_constraint
  int rc = db_execute_ddlsql(conn,
                             db_wformat("ALTER TABLE %U ENABLE CONSTRAINT %U EXCEPTIONS INTO %U",
                                        n.business.c_str(), name.c_str(), n.exceptions.c_str())
                                 .c_str(),
                             1, DB_EXEC_RESET);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  return S_constraint_failed(conn, "S_enable_foreign_constraint() ExImmed Error (%d)\n",
                             conn->xerr.dbms_error, name);
}

// Feature ids unique, every spatial column value a feature id; afterwards
// neither constraint is enforced. The first failure is returned.
int S_checkIntegrity(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) {
  LayerNames n;
  int rc = SE_SUCCESS;
  if (!S_layer_names(conn, layer, &n, &rc)) return rc;
  if ((rc = S_add_primary_constraint(conn, layer, n)) != SE_SUCCESS) return rc;
  if ((rc = S_add_foreign_constraint(conn, layer, n)) != SE_SUCCESS) return rc;
  // S_disable_primary_constraint: the foreign key goes with it.
  rc = db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U DISABLE PRIMARY KEY CASCADE", n.feature.c_str()).c_str(), 1,
      DB_EXEC_RESET);
  if (rc != SE_SUCCESS)
    return S_constraint_failed(conn, "S_disable_primary_constraint() ExImmed Error (%d)\n",
                               conn->xerr.dbms_error, n.feature + u"_PK");
  // S_drop_primary_index: Oracle drops it with the key; the result is not used.
  db_execute_ddlsql(conn, db_wformat("DROP INDEX %U_PK", n.feature.c_str()).c_str(), 0,
                    DB_EXEC_RESET);
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_drop_primary_constraint(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_feature_table_name(conn, nullptr, layer_id, table);
  if (!table[0]) return SE_INVALID_LAYER_STORAGE;
  LayerNames n;
  n.feature = table;
  return S_drop_primary_constraint(conn, n);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

std::u16string db_layer_adds_index_name(int32_t layer_id) {
  SE_WCHAR name[DB_TABLE_NAME_UNITS] = {0};
  db_make_adds_index_name(db_wformat("A%d_IX1", layer_id).c_str(), name);
  for (SE_WCHAR *c = name; *c; c++)
    if (*c >= u'a' && *c <= u'z') *c = SE_WCHAR(*c - u'a' + u'A');
  return name;
}

// ---- Load-only and normal mode ------------------------------------------------------------

namespace {

bool S_versioned(const SE_Registration *reg) {
  return reg && (reg->object_flags & DB_REG_MULTIVERSION);
}

// Every index of a feature-table layer dropped, results not used.
void S_drop_feature_kind_indexes(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                 const SE_Registration *reg) {
  DB_layer_disable_feat_indices(conn, layer->layer_id);
  DB_layer_disable_spix_indices(conn, layer->layer_id);
  DB_layer_disable_attr_indices(conn, layer->layer_id);
  if (reg && !conn->load_only_mode)
    S_layer_disable_rowid_index(conn, reg->owner, reg->registration_id);
}

// Normal mode of a feature-table layer (its indexes dropped first).
int S_normal_feature_kinds(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                           const SE_Registration *reg, bool build) {
  S_drop_feature_kind_indexes(conn, layer, reg);
  if (S_versioned(reg)) DB_layer_disable_adds_indices(conn, layer->layer_id, reg->registration_id);
  int rc = S_checkIntegrity(conn, layer);
  if (rc != SE_SUCCESS) return rc;
  if (build) {
    SE_LayerRecord copy = *layer;
    if ((rc = DB_layer_generate_spix(conn, &copy, 1)) != SE_SUCCESS) return rc;
  }
  if ((rc = DB_layer_enable_feat_indices(conn, layer->layer_id)) != SE_SUCCESS) return rc;
  rc = reg && (reg->object_flags & DB_REG_HISTORY_TABLE)
           ? S_enable_binary_archive_attr_index(conn, layer)
           : DB_layer_enable_attr_indices(conn, layer);
  if (rc != SE_SUCCESS) return rc;
  if (reg && reg->rowid_column[0] && !conn->load_only_mode) {
    rc = S_layer_enable_rowid_index(conn, reg);
    if (rc != SE_SUCCESS && rc != SE_INDEX_EXISTS) return rc;
  }
  if (build && (rc = DB_layer_enable_spix_indices(conn, layer->layer_id)) != SE_SUCCESS) return rc;
  if (S_versioned(reg)) return DB_layer_enable_adds_indices(conn, layer, reg->registration_id);
  return SE_SUCCESS;
}

// Normal mode of an ST_GEOMETRY layer: the ST spatial index A<n>_IX1 that
// load-only mode dropped (when the grid sizes build one), the row-id
// index, and a multiversioned table's adds-table index.
int S_normal_st_geometry(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                         const SE_Registration *reg, const DBTUNE_KEYWORD_INFO *kw, bool build) {
  SE_LayerRecord copy = *layer;
  int rc = build ? db_stgeom_create_index(conn, &copy, 0, kw) : SE_SUCCESS;
  if (rc == SE_SUCCESS && reg && reg->rowid_column[0]) {
    rc = S_layer_enable_rowid_index(conn, reg);
    if (rc == SE_INDEX_EXISTS) rc = SE_SUCCESS;
  }
  if (rc != SE_SUCCESS || !build || !S_versioned(reg)) return rc;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_adds_table_name(reg->registration_id, layer->owner, adds);
  return db_stgeom_create_index_by_schema(
      conn, adds, db_layer_adds_index_name(layer->layer_id).c_str(), layer->layer_config, &copy);
}

}  // namespace

extern "C" int DB_layer_set_load_only_mode(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                           const SE_Registration *reg) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  int32_t kind = db_layer_storage_of_flags(layer->eflags);
  if (kind < 0) return kind;
  if (kind == DB_STORAGE_ST_GEOMETRY || (kind & kLayerSdoKinds)) {
    int rc = DB_layer_disable_attr_indices(conn, layer->layer_id);
    if (rc != SE_SUCCESS && rc != SE_INDEX_NOEXIST) return rc;
  } else {
    if (!S_versioned(reg)) db_disable_user_trigger(conn, kCascadeTrigger, layer->layer_id);
    S_drop_feature_kind_indexes(conn, layer, reg);
  }
  if (S_versioned(reg)) DB_layer_disable_adds_indices(conn, layer->layer_id, reg->registration_id);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_set_normal_io_mode(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                           const SE_Registration *reg) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = S_found_keyword(conn, layer->layer_config, &kw);
  if (rc != SE_SUCCESS) return rc;
  int32_t kind = db_layer_storage_of_flags(layer->eflags);
  if (kind < 0) return kind;
  int result = SE_SUCCESS;
  bool build = false;
  SE_LayerRecord probe = *layer;  // an SDO layer's grid kind is rewritten in the copy
  rc = DB_layer_verify_spatial_index_parameters(&probe);
  if (rc == SE_SUCCESS) {
    build = layer->gsize1 != -1.0 && layer->gsize1 != 0.0;
  } else if (rc == SE_SPATIAL_INDEX_PARAMS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_layer_set_normal_io_mode: \n\tCouldn't build spatial index with "
                     "parameters (%.3f, %.3f, %.3f).\n",
                     layer->gsize1, layer->gsize2, layer->gsize3);
    result = SE_SPATIAL_INDEX_PARAMS;
  } else if (layer->gsize1 != 0.0) {
    return rc;
  }
  bool spatial_type = kind == DB_STORAGE_ST_GEOMETRY || (kind & kLayerSdoKinds);
  if (!S_versioned(reg) && !spatial_type &&
      (rc = db_enable_user_trigger(conn, kCascadeTrigger, layer->layer_id)) != SE_SUCCESS)
    return rc;
  if (kind == DB_STORAGE_ST_GEOMETRY)
    rc = S_normal_st_geometry(conn, layer, reg, kw, build);
  else if (kind & kLayerSdoKinds)
    rc =
        db_enable_mdsys_spatial_type_index(conn, layer, reg, kw, build ? 1 : 0, conn->dbms_release);
  else
    rc = S_normal_feature_kinds(conn, layer, reg, build);
  if (rc == SE_SPATIAL_INDEX_PARAMS && (kind & kLayerSdoKinds)) return rc;
  return rc != SE_SUCCESS ? rc : result;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

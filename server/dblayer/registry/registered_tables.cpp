// DDL of registered tables that keeps their companions in step: the adds
// table A<id> of a multiversioned table and the history table of one that
// also archives get the same columns and matching (never unique) indexes as
// the base table; UUID columns added NOT NULL to tables with rows are
// filled first; the column streams use as the row id; whether a table is
// empty; the side tables of a registration that exist.
// Not here: the plain DDL of one table (dbtable_ddl, table_columns,
// table_indexes), COLUMN_REGISTRY rows (column_registry).
//
// Invariants:
//   1. Index creation and removal and column renaming are the owner's: a
//      connection of another user changes nothing (-25).
//   2. A failing companion step undoes what this call did to the base
//      table where the operation says so; the first failure is returned.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kUniqueAllowed = 0x10000;  // unique indexes allowed although versioned
constexpr int32_t kFlaggedColumn = 0x100;    // a registered column that may lead a unique key
constexpr char kUuidFiller[] = "{00000000-0000-0000-0000-000000000000}";

bool S_versioned(const SE_Registration *reg) {
  return (reg->object_flags & DB_REG_MULTIVERSION) != 0;
}

bool S_archives(const SE_Registration *reg) {
  return S_versioned(reg) && (reg->object_flags & DB_REG_ARCHIVING) != 0;
}

int S_owner_rule(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  SE_WCHAR user[2 * DB_OWNER_NAME_UNITS] = {0};
  DB_instance_get_current_user(conn, user);
  return SES_wstrcasecmp(user, reg->owner) == 0 ? SE_SUCCESS : SE_NO_PERMISSIONS;
}

std::u16string S_base(const SE_Registration *reg) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
  return name;
}

std::u16string S_adds(const SE_Registration *reg) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_adds_table_name(reg->registration_id, reg->owner, name);
  return name;
}

// The history table and its registration id; the lookup's status.
int S_history(DB_ConnectionRecord *conn, const SE_Registration *reg, std::u16string *table,
              int32_t *id) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  int rc = db_make_history_table_name(conn, reg, name);
  if (rc != SE_SUCCESS) return rc;
  SE_Registration history{};
  rc = db_registration_get_by_name(conn, name, &history);
  if (rc != SE_SUCCESS) return rc;
  *table = name;
  *id = history.registration_id;
  return SE_SUCCESS;
}

std::u16string S_adds_index(const SE_WCHAR *index) {
  SE_WCHAR name[DB_INDEX_NAME_UNITS] = {0};
  db_make_adds_index_name(index, name);
  return name;
}

std::u16string S_history_index(const SE_WCHAR *index, int32_t id) {
  SE_WCHAR name[DB_INDEX_NAME_UNITS] = {0};
  db_make_history_index_name(index, id, name);
  return name;
}

const SE_WCHAR *S_keyword(const SE_Registration *reg, const SE_WCHAR *keyword) {
  return db_is_string_empty(keyword) ? reg->config_keyword : keyword;
}

}  // namespace

/* ---- Indexes ------------------------------------------------------------------- */

extern "C" int DB_registered_table_create_index(DB_ConnectionRecord *conn,
                                                const SE_Registration *reg,
                                                const SE_WCHAR *columns, int32_t unique,
                                                void *reserved, const SE_WCHAR *index,
                                                const SE_WCHAR *keyword) try {
  if (!conn || !reg || !columns || !index) return SE_INVALID_POINTER;
  if (S_versioned(reg) && unique && !(reg->object_flags & kUniqueAllowed))
    return SE_UNIQUE_INDEX_REFUSED;
  int rc = S_owner_rule(conn, reg);
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *kw = S_keyword(reg, keyword);
  std::u16string base = S_base(reg);
  rc = DB_table_create_index(conn, base.c_str(), columns, unique, reserved, index, kw, 0);
  if (rc != SE_SUCCESS || !S_versioned(reg)) return rc;
  std::u16string adds = S_adds(reg), adds_index = S_adds_index(index);
  rc = DB_table_create_index(conn, adds.c_str(), columns, 0, reserved, adds_index.c_str(), kw, 1);
  if (rc != SE_SUCCESS) {
    DB_table_drop_index(conn, base.c_str(), index);
    return rc;
  }
  if (!S_archives(reg)) return SE_SUCCESS;
  std::u16string history;
  int32_t history_id = 0;
  rc = S_history(conn, reg, &history, &history_id);
  if (rc == SE_SUCCESS)
    rc = DB_table_create_index(conn, history.c_str(), columns, 0, reserved,
                               S_history_index(index, history_id).c_str(), kw, 3);
  if (rc != SE_SUCCESS) {
    DB_table_drop_index(conn, base.c_str(), index);
    DB_table_drop_index(conn, adds.c_str(), adds_index.c_str());
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_drop_index(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                              const SE_WCHAR *index) try {
  if (!conn || !reg || !index) return SE_INVALID_POINTER;
  int rc = S_owner_rule(conn, reg);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = DB_table_drop_index(conn, nullptr, index)) != SE_SUCCESS) return rc;
  if (!S_versioned(reg)) return SE_SUCCESS;
  rc = DB_table_drop_index(conn, nullptr, S_adds_index(index).c_str());
  if (rc == SE_INDEX_NOEXIST) rc = SE_SUCCESS;
  if (!S_archives(reg)) return rc;
  std::u16string history;
  int32_t history_id = 0;
  rc = S_history(conn, reg, &history, &history_id);
  if (rc != SE_SUCCESS) return rc;
  rc = DB_table_drop_index(conn, nullptr, S_history_index(index, history_id).c_str());
  return rc == SE_INDEX_NOEXIST ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Index definitions for a companion: the same columns, never unique, under
// the companion's index names (kept in names).
std::vector<DB_IndexDefinition> S_companion_defs(const DB_IndexDefinition *defs, int16_t count,
                                                 std::vector<std::u16string> *names) {
  std::vector<DB_IndexDefinition> copies(defs, defs + count);
  for (int16_t i = 0; i < count; i++) {
    copies[i].unique = 0;
    db_wcopy(copies[i].index_name, DB_INDEX_NAME_UNITS, (*names)[i].c_str());
  }
  return copies;
}

// The one unique key a versioned table may have without the allowance: a
// flagged registered column followed by the row-id column.
int S_unique_key_allowed(DB_ConnectionRecord *conn, const SE_Registration *reg,
                         const DB_IndexDefinition *defs, int16_t count, bool *allowed) {
  *allowed = false;
  if (count != 1 || defs[0].column_count != 2 || !defs[0].unique) return SE_SUCCESS;
  if (SES_wstrcasecmp(defs[0].column_names[1], reg->rowid_column) != 0) return SE_SUCCESS;
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t n = 0;
  int rc = S_fetch_registered_columns(conn, S_base(reg).c_str(), &cols, &n);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < n; i++)
    if (SES_wstrcasecmp(cols[i].column_name, defs[0].column_names[0]) == 0)
      *allowed = (cols[i].object_flags & kFlaggedColumn) != 0;
  free(cols);
  return SE_SUCCESS;
}

void S_drop_indexes(DB_ConnectionRecord *conn, const DB_IndexDefinition *defs, int16_t count) {
  for (int16_t i = 0; i < count; i++) {
    std::u16string index;
    if (db_column_quoted_name(defs[i].index_name, &index) == SE_SUCCESS)
      db_execute_ddlsql(conn, db_wformat(" DROP INDEX %U", index.c_str()).c_str(), 0,
                        DB_EXEC_RESET);
  }
}

}  // namespace

extern "C" int DB_registered_table_create_indexes(DB_ConnectionRecord *conn,
                                                  const SE_Registration *reg, int16_t count,
                                                  const DB_IndexDefinition *defs,
                                                  const SE_WCHAR *keyword) try {
  if (!conn || !reg || (count > 0 && !defs)) return SE_INVALID_POINTER;
  int rc = S_owner_rule(conn, reg);
  if (rc != SE_SUCCESS) return rc;
  std::u16string base = S_base(reg);
  if (S_versioned(reg) && !(reg->object_flags & kUniqueAllowed)) {
    bool allowed = false;
    if ((rc = S_unique_key_allowed(conn, reg, defs, count, &allowed)) != SE_SUCCESS) return rc;
    for (int16_t i = 0; i < count && !allowed; i++)
      if (defs[i].unique) return SE_UNIQUE_INDEX_REFUSED;
  }
  const SE_WCHAR *kw = S_keyword(reg, keyword);
  rc = DB_table_create_indexes(conn, base.c_str(), count, defs, kw, 0);
  if (rc != SE_SUCCESS || !S_versioned(reg)) return rc;
  std::vector<std::u16string> names;
  for (int16_t i = 0; i < count; i++) names.push_back(S_adds_index(defs[i].index_name));
  std::vector<DB_IndexDefinition> adds = S_companion_defs(defs, count, &names);
  rc = DB_table_create_indexes(conn, S_adds(reg).c_str(), count, adds.data(), kw, 1);
  if (rc == SE_SUCCESS && S_archives(reg)) {
    std::u16string history;
    int32_t history_id = 0;
    rc = S_history(conn, reg, &history, &history_id);
    names.clear();
    for (int16_t i = 0; i < count; i++)
      names.push_back(S_history_index(defs[i].index_name, history_id));
    std::vector<DB_IndexDefinition> copies = S_companion_defs(defs, count, &names);
    if (rc == SE_SUCCESS)
      rc = DB_table_create_indexes(conn, history.c_str(), count, copies.data(), kw, 3);
  }
  if (rc != SE_SUCCESS) S_drop_indexes(conn, defs, count);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Columns -------------------------------------------------------------------- */

namespace {

// Fills a UUID column added NOT NULL with the filler value and makes it
// NOT NULL; -53 for any other column.
int S_alter_uuid_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                        const SE_COLUMN_DEFW *def) {
  if (def->qel_type != DB_COLTYPE_UUID || def->nullable) return SE_INVALID_COLUMN_TYPE;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  std::u16string column;
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_column_quoted_name(def->name, &column)) != SE_SUCCESS) return rc;
  rc = db_execute_ddlsql(
      conn, db_wformat("UPDATE %U SET %U = '%s'", quoted, column.c_str(), kUuidFiller).c_str(), 0,
      DB_EXEC_PLAIN);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(conn), 1,
                     "S_alter_uuid_column: Error updating UUID column.\nresult = %d.\n\n", rc);
    return rc < 0 ? rc : SE_DB_IO_ERROR;
  }
  rc = db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U MODIFY (%U NOT NULL)", quoted, column.c_str()).c_str(), 0,
      DB_EXEC_RESET);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(conn), 1,
                     "S_alter_uuid_column: Error altering UUID column.\nresult = %d.\n\n", rc);
    return rc < 0 ? rc : SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

bool S_fills_uuid(const SE_COLUMN_DEFW *def) {
  return def->qel_type == DB_COLTYPE_UUID && !def->nullable;
}

// The column on one companion table.
int S_add_to(DB_ConnectionRecord *conn, const SE_Registration *reg, const std::u16string &table,
             const SE_COLUMN_DEFW *def) {
  int rc = DB_table_add_column(conn, table.c_str(), def, reg);
  if (rc == SE_SUCCESS && S_fills_uuid(def)) rc = S_alter_uuid_column(conn, table.c_str(), def);
  return rc;
}

}  // namespace

extern "C" int DB_registered_table_add_column(DB_ConnectionRecord *conn,
                                              const SE_Registration *reg,
                                              const SE_COLUMN_DEFW *def) try {
  if (!conn || !reg || !def) return SE_INVALID_POINTER;
  std::u16string base = S_base(reg);
  int rc = S_add_to(conn, reg, base, def);
  if (rc != SE_SUCCESS || !S_versioned(reg)) return rc;
  std::u16string adds = S_adds(reg), failed = adds;
  const char *which = "adds";
  rc = S_add_to(conn, reg, adds, def);
  if (rc == SE_SUCCESS && S_archives(reg)) {
    int32_t history_id = 0;
    which = "archive";
    rc = S_history(conn, reg, &failed, &history_id);
    if (rc == SE_SUCCESS) rc = DB_table_add_column(conn, failed.c_str(), def, reg);
  }
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 1,
                   "DB_registered_table_add_column: Adding column %U to %s table, %U, failed, rc "
                   "= %d.\n",
                   def->name, which, failed.c_str(), rc);
  // Only the tables this call gave the column lose it again: a companion
  // that had it already keeps it with its data.
  DB_ExtendedErrorRecord kept = conn->xerr;
  int undone = DB_table_drop_column(conn, base.c_str(), def->name);
  if (undone == SE_SUCCESS && failed != adds)
    undone = DB_table_drop_column(conn, adds.c_str(), def->name);
  if (undone != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 1,
                     "DB_registered_table_add_column: Dropping column %U from %U failed, rc = "
                     "%d.\n",
                     def->name, base.c_str(), undone);
  conn->xerr = kept;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_drop_column(DB_ConnectionRecord *conn,
                                               const SE_Registration *reg,
                                               const SE_COLUMN_DEFW *def) try {
  if (!conn || !reg || !def) return SE_INVALID_POINTER;
  int rc = DB_table_drop_column(conn, S_base(reg).c_str(), def->name);
  if (rc != SE_SUCCESS || !S_versioned(reg)) return rc;
  return DB_table_drop_column(conn, S_adds(reg).c_str(), def->name);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The COLUMN_REGISTRY row of old_name (exact) renamed to new_name; 0 also
// when the table has no such row.
int S_rename_registered(DB_ConnectionRecord *conn, const std::u16string &table,
                        const SE_WCHAR *old_name, const SE_WCHAR *new_name) {
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t n = 0;
  int rc = S_fetch_registered_columns(conn, table.c_str(), &cols, &n);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < n; i++) {
    if (SES_wstrcmp(cols[i].column_name, old_name) != 0) continue;
    SE_RegisteredColumnRecord renamed = cols[i];
    db_wcopy(renamed.column_name, DB_COLUMN_NAME_CAPACITY, new_name);
    UPPERCASE(conn, renamed.column_name, DB_COLUMN_NAME_CAPACITY);
    rc = DB_column_registry_def_delete(conn, &cols[i]);
    if (rc == SE_SUCCESS) rc = DB_column_registry_def_insert(conn, &renamed, 1);
    break;
  }
  free(cols);
  return rc;
}

}  // namespace

extern "C" int DB_registered_table_rename_column(DB_ConnectionRecord *conn,
                                                 const SE_Registration *reg,
                                                 const SE_WCHAR *old_name,
                                                 const SE_WCHAR *new_name) try {
  if (!conn || !reg || !old_name || !new_name) return SE_INVALID_POINTER;
  int rc = S_owner_rule(conn, reg);
  if (rc != SE_SUCCESS) return rc;
  std::u16string base = S_base(reg);
  if ((rc = S_rename_registered(conn, base, old_name, new_name)) != SE_SUCCESS) return rc;
  if ((rc = DB_table_rename_column(conn, base.c_str(), old_name, new_name)) != SE_SUCCESS)
    return rc;
  if (S_versioned(reg) &&
      (rc = DB_table_rename_column(conn, S_adds(reg).c_str(), old_name, new_name)) != SE_SUCCESS)
    return rc;
  if (S_archives(reg)) {
    std::u16string history;
    int32_t history_id = 0;
    if ((rc = S_history(conn, reg, &history, &history_id)) != SE_SUCCESS ||
        (rc = S_rename_registered(conn, history, old_name, new_name)) != SE_SUCCESS ||
        (rc = DB_table_rename_column(conn, history.c_str(), old_name, new_name)) != SE_SUCCESS)
      return rc;
  }
  db_describe_cache_remove_reg_id(&conn->describe_cache, reg->registration_id);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Row-query column, emptiness ------------------------------------------------- */

extern "C" int DB_registered_table_get_row_query_column(DB_ConnectionRecord *conn,
                                                        const SE_Registration *reg,
                                                        SE_WCHAR *column) try {
  if (!conn || !reg || !column) return SE_INVALID_POINTER;
  if (reg->object_flags & DB_REG_ROWID_BY_SYSTEM) {
    db_wcopy(column, DB_COLUMN_NAME_UNITS, reg->rowid_column);
    return SE_SUCCESS;
  }
  std::u16string base = S_base(reg);
  if (reg->object_flags & DB_REG_HAS_ROWID) {
    const SE_WCHAR *names[] = {reg->rowid_column};
    SE_COLUMN_DEFW *defs = nullptr;
    int rc = DB_table_get_column_defs(conn, nullptr, base.c_str(), reg, 1, names, &defs, nullptr);
    if (rc != SE_SUCCESS) return rc;
    bool usable = defs && (defs[0].qel_type == DB_COLTYPE_INT16 ||
                           defs[0].qel_type == DB_COLTYPE_INT32 ||
                           (defs[0].qel_type == DB_COLTYPE_FLOAT64 && defs[0].size == 38));
    free(defs);
    if (usable) {
      db_wcopy(column, DB_COLUMN_NAME_UNITS, reg->rowid_column);
      return SE_SUCCESS;
    }
  }
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    int rc = DB_layer_get_info_by_table_name(conn, nullptr, base.c_str(), nullptr, nullptr, &layer);
    if (rc != SE_SUCCESS || !layer) return rc != SE_SUCCESS ? rc : SE_LAYER_NOEXIST;
    db_wcopy(column, DB_COLUMN_NAME_UNITS, layer->spatial_column);
    return SE_SUCCESS;
  }
  return SE_NO_ROWID_COLUMN;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int S_is_registered_table_empty(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  if (db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS)
    return 0;
  int32_t count = -1;
  int rc = db_execute_select_int(conn, db_wformat("select count(*) from %U", quoted).c_str(),
                                 &count);
  return rc == SE_SUCCESS && count == 0 ? 1 : 0;
}

/* ---- Side tables of a registration ----------------------------------------------- */

namespace {

// Appends the table part of name to the list when the table exists.
int S_table_exists_add_to_list(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                               SE_WCHAR ***names, int32_t *count) {
  if (!name[0] || db_table_exists(conn, "*", name) != SE_SUCCESS) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  DB_table_parse_name(conn, name, nullptr, owner, table);
  void *grown = realloc(*names, (static_cast<size_t>(*count) + 1) * sizeof(SE_WCHAR *));
  if (!grown) return SE_OUT_OF_MEMORY;
  *names = static_cast<SE_WCHAR **>(grown);
  size_t units = db_wlen(table) + 1;
  SE_WCHAR *copy = static_cast<SE_WCHAR *>(malloc(units * sizeof(SE_WCHAR)));
  if (!copy) return SE_OUT_OF_MEMORY;
  memcpy(copy, table, units * sizeof(SE_WCHAR));
  (*names)[(*count)++] = copy;
  return SE_SUCCESS;
}

// The ids of the registration's XML columns; -51 recorded.
int S_xml_column_ids(DB_ConnectionRecord *conn, int32_t registration_id,
                     std::vector<int32_t> *ids) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_xmlcolumns_table_name(conn, table);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 1;
  int32_t id = 0, reg_id = registration_id;
  int rc = db_sda_prepare_stmt(
      &sda, db_wformat("SELECT column_id FROM %U WHERE registration_id = :id", table).c_str());
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_by_name(&sda, ":id", &reg_id, 4, SQLT_INT, nullptr, nullptr) ||
         db_sda_define_by_pos(&sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_and_fetch(&sda, 1);
  for (; rc == SE_SUCCESS; rc = db_sda_fetch(&sda, 1)) ids->push_back(id);
  if (rc > 0 && rc != 1403) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return rc == 1403 ? SE_SUCCESS : rc < 0 ? rc : SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_registration_get_dependent_tables(DB_ConnectionRecord *conn,
                                                    const SE_Registration *reg,
                                                    const SE_WCHAR *table, SE_WCHAR ***names,
                                                    int32_t *count) try {
  if (!conn || !reg || !table || !names || !count) return SE_INVALID_POINTER;
  *names = nullptr;
  *count = 0;
  std::vector<std::u16string> candidates;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    int rc = DB_layer_get_info_by_table_name(conn, nullptr, table, nullptr, reg->owner, &layer);
    if (rc != SE_SUCCESS || !layer) return rc != SE_SUCCESS ? rc : SE_LAYER_NOEXIST;
    db_make_feature_table_name(conn, nullptr, layer->layer_id, name);
    candidates.push_back(name);
    db_make_spix_table_name(conn, nullptr, layer->layer_id, name);
    candidates.push_back(name);
  }
  if (S_versioned(reg)) {
    db_make_adds_table_name(reg->registration_id, reg->owner, name);
    candidates.push_back(name);
    db_make_deletes_table_name(reg->registration_id, reg->owner, name);
    candidates.push_back(name);
  }
  if (reg->object_flags & DB_REG_HAS_XML) {
    std::vector<int32_t> ids;
    int rc = S_xml_column_ids(conn, reg->registration_id, &ids);
    if (rc != SE_SUCCESS) return rc;
    for (int32_t id : ids) {
      db_make_xmldoc_table_name(id, reg->owner, name);
      candidates.push_back(name);
      db_make_xmlidx_table_name(id, reg->owner, name);
      candidates.push_back(name);
    }
  }
  for (const std::u16string &candidate : candidates) {
    int rc = S_table_exists_add_to_list(conn, candidate.c_str(), names, count);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

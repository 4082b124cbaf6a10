// Plain table DDL of one table by its "[owner.]name": truncating, dropping
// (also with the constraints that refer to it, as the removal of repository
// metadata and ST_Geometry item tables does, and with the connection's
// keyset table, spatial metadata rows and cached statements that go with
// it), renaming, dropping one index, and dropping a view. Names reach the
// SQL text only through db_quote_identifier, part by part; a name it
// refuses is not used.
// Not here: grants (table_grants), columns (table_columns), indexes
// (table_indexes), registered-table DDL.
#include <stdlib.h>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

extern "C" int db_table_quoted_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *out,
                                    size_t capacity) try {
  if (!conn || !name || !out || capacity == 0) return SE_INVALID_POINTER;
  out[0] = 0;
  std::u16string owner, table;
  if (!db_table_stored_parts(conn, name, &owner, &table)) return SE_INVALID_PARAM_VALUE;
  std::u16string text = db_table_sql(owner.c_str(), table.c_str());
  if (text.empty() || text.size() + 1 > capacity) return SE_INVALID_PARAM_VALUE;
  SES_wstrcpy(out, text.c_str());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// "DROP TABLE <quoted name><tail>" with the statement's outcome as
// db_execute_ddlsql gives it for host_status; -66 for a refused name.
int S_drop_table(DB_ConnectionRecord *conn, const SE_WCHAR *name, const char *tail,
                 int host_status) {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, name, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  return db_execute_ddlsql(conn, db_wformat("DROP TABLE %U%s", quoted, tail).c_str(), host_status,
                           DB_EXEC_RESET);
}

}  // namespace

namespace {
constexpr int kObjectType = 108;

// Runs a statement on the table's spatial metadata with the table names
// bound; the outcome is not looked at (a table without rows, or a user
// without the view, is no failure of the caller).
void S_run_on_sdo_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *sql, const SE_WCHAR *table,
                           const SE_WCHAR *new_table) {
  SE_WCHAR old_name[DB_TABLE_NAME_UNITS], new_name[DB_TABLE_NAME_UNITS];
  db_wcopy(old_name, DB_TABLE_NAME_UNITS, table);
  db_wcopy(new_name, DB_TABLE_NAME_UNITS, new_table ? new_table : u"");
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = new_table ? 2 : 1;
  if (db_sda_prepare_stmt(&sda, sql) == SE_SUCCESS &&
      db_bind_wtext(&sda, ":old_name", old_name) == 0 &&
      (!new_table || db_bind_wtext(&sda, ":new_name", new_name) == 0))
    db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  db_sda_free(&sda);
}

// The owner (the current user when none) and table of "[owner.]table" as
// the catalogue stores them: a quoted part keeps its case, so that "Gsq"
// names its own table and never GSQ. False for a name without a table.
bool S_parts(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
             std::u16string *table) {
  return db_table_stored_parts(conn, name, conn->user_name, owner, table);
}

bool S_is_keyset_table(DB_ConnectionRecord *conn, const SE_WCHAR *name) {
  return conn->keyset_table_name && conn->keyset_table_name[0] &&
         SES_wstrcasecmp(conn->keyset_table_name, name) == 0;
}

}  // namespace

extern "C" void db_cache_spatial_free_orphans_by_name(DB_ConnectionRecord *c,
                                                      const SE_WCHAR *name) try {
  std::u16string owner, table;
  if (!c || !name || !S_parts(c, name, &owner, &table)) return;
  const std::u16string stored = db_table_sql(owner.c_str(), table.c_str());
  SE_LayerRecord *layer = nullptr;
  if (!stored.empty() &&
      db_registry_layers_services()->layer_by_table(c, nullptr, stored.c_str(), nullptr,
                                                    c->user_name, &layer) == SE_SUCCESS &&
      layer)
    db_cache_spatial_free_orphans_by_id(c, layer->layer_id);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_drop(DB_ConnectionRecord *conn, const SE_WCHAR *name) try {
  if (!conn || !name) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  if (S_is_keyset_table(conn, name)) return DB_keysettable_remove(conn, name);
  std::u16string owner, table;
  if (!S_parts(conn, name, &owner, &table)) return SE_INVALID_PARAM_VALUE;
  SE_Registration reg{};
  // Without a repository no table is registered. The registry is asked
  // for the table as stored: an unregistered "Gsq" beside a registered
  // GSQ is unregistered, and its metadata rows go with it.
  const bool registered =
      conn->repository_present && DBS_registration_get_by_name(conn, name, &reg) == SE_SUCCESS;
  // The table's auto-increment sequence would outlive it (its trigger
  // goes with the table). Both are named by the table's object id, read
  // now, and dropped only once the table is gone: a drop the server
  // refuses (a foreign key of another table refers to it) leaves the
  // column numbering new rows. A table without them has nothing to drop.
  DB_AutoIncrementer aincr;
  bool named = db_table_auto_incrementer_of(conn, name, &aincr) == SE_SUCCESS;
  DB_instance_clear_xerr(conn);
  int ora = S_drop_table(conn, name, "", 0);
  switch (ora) {
    case 0:
      if (named) db_table_auto_incrementer_drop(conn, aincr);
      // The spatial metadata rows of an unregistered table go with it,
      // once it is gone: USER_SDO_GEOM_METADATA holds the caller's own
      // tables alone, so a table of another schema has none there (a
      // table of the caller's of the same name keeps its rows). The DROP
      // committed; so does the delete.
      if (!registered && owner == conn->user_name) {
        std::u16string sql =
            db_wformat("DELETE FROM %s WHERE table_name = :old_name", "USER_SDO_GEOM_METADATA");
        S_run_on_sdo_metadata(conn, sql.c_str(), table.c_str(), nullptr);
        db_transaction_commit(conn);
      }
      if (conn->repository_present) db_cache_spatial_free_orphans_by_name(conn, name);
      return SE_SUCCESS;
    case DB_ORA_NO_TABLE:
      return SE_TABLE_NOEXIST;
    case DB_ORA_INSUFFICIENT_PRIVILEGES:
      return SE_NO_PERMISSIONS;
    case DB_ORA_NO_DATA:
      return SE_ROW_NOEXIST;
    default:
      return ora < 0 ? ora : SE_DB_IO_ERROR;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_truncate(DB_ConnectionRecord *conn, const SE_WCHAR *table) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  int ora = db_execute_ddlsql(conn, db_wformat("truncate table %U drop storage\n", quoted).c_str(),
                              0, DB_EXEC_PLAIN);
  if (ora == 0) return SE_SUCCESS;
  if (ora == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  return ora < 0 ? ora : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_drop_index(DB_ConnectionRecord *conn, const SE_WCHAR *,
                                   const SE_WCHAR *index) try {
  if (!conn || !index) return SE_INVALID_POINTER;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, index, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  int ora = db_execute_ddlsql(conn, db_wformat("drop index %U", quoted).c_str(), 0, DB_EXEC_RESET);
  if (ora == 0) return SE_SUCCESS;
  if (ora == DB_ORA_NO_INDEX) return SE_INDEX_NOEXIST;
  return ora < 0 ? ora : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The spatial metadata rows of an unregistered table follow its new name
// when its first object column is an SDO_GEOMETRY; nothing is reported.
void S_rename_sdo_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *old_table,
                           const SE_WCHAR *new_name) {
  std::u16string owner, table;
  if (!S_parts(conn, new_name, &owner, &table)) return;
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  if (db_registry_describe_stored(conn, owner.c_str(), table.c_str(), &cols, &count, &is_view,
                                  &object_id) != 0)
    return;
  // The first SDO_GEOMETRY column renames the table's rows (every column's).
  for (int32_t i = 0; i < count; i++) {
    if (cols[i].data_type != kObjectType || SES_wa_strcmp(cols[i].type_name, "SDO_GEOMETRY") != 0)
      continue;
    std::u16string sql =
        db_wformat("UPDATE %s set table_name = :new_name WHERE table_name = :old_name",
                   "USER_SDO_GEOM_METADATA");
    S_run_on_sdo_metadata(conn, sql.c_str(), old_table, table.c_str());
    db_transaction_commit(conn);
    break;
  }
  free(cols);
}

}  // namespace

extern "C" int DB_table_rename(DB_ConnectionRecord *conn, const SE_WCHAR *old_name,
                               const SE_WCHAR *new_name) try {
  if (!conn || !old_name || !new_name) return SE_INVALID_POINTER;
  std::u16string owner, table;
  if (!S_parts(conn, old_name, &owner, &table)) return SE_INVALID_PARAM_VALUE;
  // The old table as stored, in the look-up and in the RENAME: "Gsq" is
  // never GSQ.
  const std::u16string from = db_sql_identifier(table.c_str());
  SE_Registration reg{};
  bool registered =
      db_registration_get_by_name(conn, db_table_sql(owner.c_str(), table.c_str()).c_str(), &reg) ==
      SE_SUCCESS;
  std::u16string to;
  if (from.empty() || db_column_quoted_name(new_name, &to) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  int ora = db_execute_ddlsql(conn, db_wformat("RENAME %U TO %U", from.c_str(), to.c_str()).c_str(),
                              0, DB_EXEC_RESET);
  if (ora != 0) {
    if (ora == DB_ORA_NO_OBJECT || ora == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
    if (ora == DB_ORA_NAME_IN_USE) return SE_OBJECT_EXISTS;
    SES_print_qelerr(db_conn_log(conn), 0, "DB_table_rename(%U,%U) Execute DDL Error (%d)\n",
                     old_name, new_name, ora);
    return ora < 0 ? ora : SE_DB_IO_ERROR;
  }
  db_cache_spatial_free_orphans_by_name(conn, old_name);
  if (!registered) S_rename_sdo_metadata(conn, table.c_str(), new_name);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_drop_cascade_constraints(DB_ConnectionRecord *conn,
                                                 const SE_WCHAR *table) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  int rc = S_drop_table(conn, table, " CASCADE CONSTRAINTS", 0);
  switch (rc) {
    case 0:
      return SE_SUCCESS;
    case DB_ORA_NO_TABLE:
      return SE_TABLE_NOEXIST;
    case DB_ORA_INSUFFICIENT_PRIVILEGES:
      return SE_NO_PERMISSIONS;
    case DB_ORA_NO_DATA:
      return SE_ROW_NOEXIST;
    default:
      return rc < 0 ? rc : SE_DB_IO_ERROR;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_view_drop(DB_ConnectionRecord *conn, const SE_WCHAR *view) try {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, view, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  int ora = db_execute_ddlsql(conn, db_wformat("drop view %U", quoted).c_str(), 0, DB_EXEC_RESET);
  switch (ora) {
    case 0: {
      // A layer's view takes the statements cached for it along.
      if (conn->repository_present) db_cache_spatial_free_orphans_by_name(conn, view);
      return SE_SUCCESS;
    }
    case DB_ORA_NO_TABLE:
      return SE_VIEW_NOEXIST;
    case DB_ORA_INSUFFICIENT_PRIVILEGES:
      return SE_NO_PERMISSIONS;
    case DB_ORA_NO_DATA:
      return SE_ROW_NOEXIST;
    default:
      return SE_DB_IO_ERROR;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* nv_view.cpp -- the edit view of a non-versioned archiving table: a view
 * named <table>_EVW over the current rows, without the three archive
 * columns, and its INSTEAD OF triggers NVV<n>_INSERT, NVV<n>_UPDATE and
 * NVV<n>_DELETE, through which plain SQL edits the table as if it kept no
 * history: an insert adds a current version (under the registration's next
 * row id when it gives none), an update closes the current version at the
 * server's UTC moment and adds the new one from that same moment under the
 * same row id, a delete closes the current version.
 *
 * The archive columns, sequence and indexes are nv_archive.cpp's.
 */
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "archive_internal.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_lob.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

const char kOpenEnded[] = "to_timestamp('12.31.9999 23:59:59.000','mm.dd.yyyy HH24:MI:SS.FF3')";

bool S_is_archive_column(const SE_WCHAR *name) {
  return SES_wstrcasecmp(name, u"ROZ_FROM_DATE") == 0 ||
         SES_wstrcasecmp(name, u"ROZ_TO_DATE") == 0 ||
         SES_wstrcasecmp(name, u"ROZ_ARCHIVE_OID") == 0;
}

// The user's columns joined by ", ", each with prefix in front; -66 for a
// name that cannot be spliced. With types (the columns' define types) and
// long_raw, the first LONG RAW column is named (quoted) in *long_raw and
// stands in the list as the placeholder a copy of rows writes there; the
// column nulled names (quoted as db_quote_identifier quotes it; when
// given) stands as NULL. With rowid_value, the column named rowid_column
// stands as that text.
int S_column_list(const SE_COLUMN_DEFW *const *columns, int count, const char *prefix,
                  std::u16string *out, const int32_t *types = nullptr,
                  std::u16string *long_raw = nullptr, const SE_WCHAR *nulled = nullptr,
                  const SE_WCHAR *rowid_column = nullptr,
                  const std::u16string *rowid_value = nullptr) {
  out->clear();
  if (long_raw) long_raw->clear();
  for (int i = 0; i < count; i++) {
    if (S_is_archive_column(columns[i]->name)) continue;
    SE_WCHAR quoted[DB_COLUMN_NAME_CAPACITY + 2];
    int rc = db_quote_identifier(columns[i]->name, quoted, DB_COLUMN_NAME_CAPACITY + 2);
    if (rc != SE_SUCCESS) return rc;
    if (!out->empty()) *out += u", ";
    if (nulled && nulled[0] && SES_wstrcmp(quoted, nulled) == 0) {
      *out += u"NULL";
    } else if (rowid_value && SES_wstrcasecmp(columns[i]->name, rowid_column) == 0) {
      *out += *rowid_value;
    } else if (types && long_raw && types[i] == DB_ORA_LONG_RAW && long_raw->empty()) {
      *long_raw = quoted;
      *out += db_longraw_placeholder(columns[i]->nullable);
    } else {
      *out += db_wformat("%s%U", prefix, quoted);
    }
  }
  return SE_SUCCESS;
}

// Quoted owner, owner.view, owner.table and row-id column of a registration,
// the repository schema, and the owner as a string literal.
struct ViewNames {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2] = {};
  std::u16string view, table;
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2] = {};
  SE_WCHAR schema[DB_OWNER_NAME_UNITS + 2] = {};
  std::u16string owner_literal;
  int32_t registration_id = 0;
};

int S_view_names(DB_ConnectionRecord *conn, const SE_Registration *reg, ViewNames *n) {
  int rc = db_quote_identifier(reg->owner, n->owner, DB_OWNER_NAME_UNITS + 2);
  if (rc == SE_SUCCESS) rc = db_quote_table_name(reg->owner, reg->imv_view_name, &n->view);
  if (rc == SE_SUCCESS) rc = db_quote_table_name(reg->owner, reg->table_name, &n->table);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(reg->rowid_column, n->rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc == SE_SUCCESS && conn)
    rc = db_quote_identifier(conn->schema_owner, n->schema, DB_OWNER_NAME_UNITS + 2);
  n->owner_literal = db_sql_literal(reg->owner);
  n->registration_id = reg->registration_id;
  return rc;
}

// The trigger bodies by kind: 0 insert, 1 delete, 2 update. An insert
// without a row id takes the registration's next one; an update keeps the
// version's row id, whatever the statement set, so that its history goes
// on under one id. A new version's dates are written here, not left to
// the columns' defaults: an insert opens it at the server's UTC moment,
// an update at the moment it closes the current one.
std::u16string S_trigger_body(int kind, const ViewNames &n, const std::u16string &columns,
                              const std::u16string &values) {
  const std::u16string close =
      db_wformat("UPDATE %U SET ROZ_TO_DATE = curr_time WHERE %U = :OLD.%U AND ROZ_TO_DATE = %s; ",
                 n.table.c_str(), n.rowid, n.rowid, kOpenEnded);
  auto insert = [&](const char *from) {
    return db_wformat("INSERT INTO %U (%U, ROZ_FROM_DATE, ROZ_TO_DATE) VALUES (%U, %s, %s); ",
                      n.table.c_str(), columns.c_str(), values.c_str(), from, kOpenEnded);
  };
  const std::u16string declare =
      u"DECLARE curr_time TIMESTAMP := SYS_EXTRACT_UTC(SYSTIMESTAMP); BEGIN ";
  switch (kind) {
    case 0:
      return db_wformat(
                 "DECLARE next_rowid INTEGER; BEGIN IF :NEW.%U IS NOT NULL THEN next_rowid := "
                 ":NEW.%U; ELSE next_rowid := %U.version_user_ddl.next_row_id (%U,%d); END IF; ",
                 n.rowid, n.rowid, n.schema, n.owner_literal.c_str(), n.registration_id) +
             insert("sys_extract_utc(systimestamp)") + u"END;";
    case 1:
      return declare + close + u"END;";
    default:
      return declare + close + insert("curr_time") + u"END;";
  }
}

// The described columns of the table (freed by the caller with free()).
struct Described {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *types = nullptr, *sizes = nullptr;
  ~Described() {
    free(defs);
    free(types);
    free(sizes);
  }
};

// The registration's quoted owner.table and its described columns.
int S_describe(DB_ConnectionRecord *conn, const SE_Registration *reg, std::u16string *table,
               Described *d, std::vector<const SE_COLUMN_DEFW *> *columns) {
  int rc = db_quote_table_name(reg->owner, reg->table_name, table);
  if (rc != SE_SUCCESS) return rc;
  rc = db_table_describe_from_dbms(conn, table->c_str(), nullptr, &d->count, &d->defs, &d->types,
                                   &d->sizes);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < d->count; i++) columns->push_back(&d->defs[i]);
  return SE_SUCCESS;
}

const char *const kTriggerTexts[] = {
    "Unable to create NVV insert trigger for view %U for table %U",
    "Unable to create NVV delete trigger for view %U for table %U",
    "Unable to create NVV update trigger for view %U for table %U"};

// The view's SDO metadata row as a copy of the table's, for a layer that
// stores SDO_GEOMETRY; 0 or the failing step's status.
int S_view_sdo_metadata(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  if (!(reg->object_flags & DB_REG_HAS_LAYER)) return SE_SUCCESS;
  SE_LayerRecord *layer = nullptr;
  int rc =
      db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr, &layer);
  if (rc != SE_SUCCESS) return rc;
  if (!(layer->eflags & DB_STORAGE_SDO_GEOMETRY)) return SE_SUCCESS;
  DB_SdoGeomMetadataRecord md{};
  rc = db_sqltype_select_sdo_geom_metadata(conn, reg->owner, reg->table_name, layer->spatial_column,
                                           0, &md);
  if (rc != SE_SUCCESS) return rc;
  db_wcopy(md.table_name, DB_TABLE_NAME_UNITS, reg->imv_view_name);
  db_wcopy(md.dims[0].name, 64, u"_Korvex_IMV_Table_");
  db_wcopy(md.dims[1].name, 64, u"_Korvex_IMV_Table_");
  return db_sqltype_insert_sdo_geom_metadata(conn, &md, 0);
}

}  // namespace

int db_archive_user_columns(DB_ConnectionRecord *conn, const SE_Registration *reg,
                            std::u16string *list, std::u16string *copied, std::u16string *long_raw,
                            const SE_WCHAR *nulled) {
  std::u16string table;
  Described d;
  std::vector<const SE_COLUMN_DEFW *> columns;
  int rc = S_describe(conn, reg, &table, &d, &columns);
  if (rc != SE_SUCCESS) return rc;
  rc = S_column_list(columns.data(), d.count, "", list);
  if (rc == SE_SUCCESS && list->empty()) rc = SE_REGISTRATION_NOEXIST;
  if (rc == SE_SUCCESS && copied)
    rc = S_column_list(columns.data(), d.count, "", copied, d.types, long_raw, nulled);
  return rc;
}

int db_archive_make_nvv_view_create_statement(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                              const SE_COLUMN_DEFW *const *columns, int count,
                                              std::u16string *out) {
  ViewNames n;
  int rc = S_view_names(conn, reg, &n);
  std::u16string list;
  if (rc == SE_SUCCESS) rc = S_column_list(columns, count, "", &list);
  if (rc != SE_SUCCESS) return rc;
  *out = db_wformat("CREATE OR REPLACE VIEW %U AS SELECT %U FROM %U WHERE ROZ_TO_DATE = %s",
                    n.view.c_str(), list.c_str(), n.table.c_str(), kOpenEnded);
  return SE_SUCCESS;
}

int db_archive_make_nvv_trigger_create_statement(DB_ConnectionRecord *conn,
                                                 const SE_Registration *reg,
                                                 const SE_COLUMN_DEFW *const *columns, int count,
                                                 int kind, std::u16string *out) {
  static const char *const kEvents[] = {"INSERT", "DELETE", "UPDATE"};
  out->clear();
  if (kind < 0 || kind > 2) return SE_SUCCESS;  // no trigger of that kind: no text
  ViewNames n;
  int rc = S_view_names(conn, reg, &n);
  std::u16string list, values;
  if (rc == SE_SUCCESS) rc = S_column_list(columns, count, "", &list);
  const std::u16string rowid =
      kind == 0 ? std::u16string(u"next_rowid") : u":OLD." + std::u16string(n.rowid);
  if (rc == SE_SUCCESS)
    rc = S_column_list(columns, count, ":NEW.", &values, nullptr, nullptr, nullptr,
                       reg->rowid_column, &rowid);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR trigger[DB_TABLE_NAME_UNITS] = {};
  db_make_nvv_trigger_name(reg->registration_id, kind, trigger);
  *out = db_wformat("CREATE OR REPLACE TRIGGER %U.%U INSTEAD OF %s ON %U FOR EACH ROW ", n.owner,
                    trigger, kEvents[kind], n.view.c_str()) +
         S_trigger_body(kind, n, list, values);
  return SE_SUCCESS;
}

extern "C" {

int db_nv_archive_create_view(DB_ConnectionRecord *conn, const SE_Registration *registration) try {
  if (!conn || !registration) return SE_INVALID_POINTER;
  int refused = db_refuse_ddl_in_user_trans(conn, "db_nv_archive_create_view");
  if (refused != SE_SUCCESS) return refused;
  SE_Registration reg = *registration;
  db_make_mv_nva_view_name(registration->table_name, reg.imv_view_name);
  std::u16string table;
  Described d;
  std::vector<const SE_COLUMN_DEFW *> columns;
  int rc = S_describe(conn, &reg, &table, &d, &columns);
  if (rc != SE_SUCCESS) return rc;
  std::u16string sql;
  rc = db_archive_make_nvv_view_create_statement(conn, &reg, columns.data(), d.count, &sql);
  if (rc == SE_SUCCESS)
    rc = S_execute_ddlsql(conn, sql, DB_EXEC_PLAIN,
                          db_wformat("Unable to create NV archive view %U for table %U",
                                     reg.imv_view_name, table.c_str()));
  for (int kind : {0, 2, 1}) {
    if (rc == SE_SUCCESS)
      rc = db_archive_make_nvv_trigger_create_statement(conn, &reg, columns.data(), d.count, kind,
                                                        &sql);
    if (rc == SE_SUCCESS)
      rc = S_execute_ddlsql(conn, sql, DB_EXEC_PLAIN,
                            db_wformat(kTriggerTexts[kind], reg.imv_view_name, table.c_str()));
  }
  if (rc != SE_SUCCESS) return rc;
  reg.object_flags |= DB_REG_ARCHIVING;
  DB_sp_registry_def_update(conn, &reg);
  db_archive_stamp_registry(conn);
  if ((rc = S_view_sdo_metadata(conn, &reg)) != SE_SUCCESS) return rc;
  return db_table_duplicate_grants(conn, table.c_str(),
                                   db_wformat("%U.%U", reg.owner, reg.imv_view_name).c_str(), 0);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_nv_archive_delete_view(DB_ConnectionRecord *conn, const SE_Registration *registration) try {
  if (!conn || !registration) return SE_INVALID_POINTER;
  int refused = db_refuse_ddl_in_user_trans(conn, "db_nv_archive_delete_view");
  if (refused != SE_SUCCESS) return refused;
  SE_Registration reg = *registration;
  if (!reg.imv_view_name[0]) db_make_mv_nva_view_name(reg.table_name, reg.imv_view_name);
  ViewNames n;
  int rc = S_view_names(conn, &reg, &n);
  if (rc != SE_SUCCESS) return rc;
  for (int kind : {0, 2, 1}) {
    SE_WCHAR trigger[DB_TABLE_NAME_UNITS] = {};
    db_make_nvv_trigger_name(reg.registration_id, kind, trigger);
    rc = S_execute_ddlsql(conn, db_wformat("DROP TRIGGER %U.%U ", n.owner, trigger), DB_EXEC_PLAIN,
                          db_wformat("Failed to drop NVV trigger %U on %U.%U", trigger, reg.owner,
                                     reg.imv_view_name));
    if (rc != SE_SUCCESS) return rc;
  }
  rc = S_execute_ddlsql(
      conn, db_wformat("DROP VIEW %U ", n.view.c_str()), DB_EXEC_PLAIN,
      db_wformat("Failed to drop NV archive view for table %U.%U", reg.owner, reg.table_name));
  if (rc != SE_SUCCESS) return rc;
  SE_LayerRecord *layer = nullptr;
  if ((reg.object_flags & DB_REG_HAS_LAYER) &&
      db_layer_get_info_by_stored_name(conn, nullptr, reg.owner, reg.table_name, nullptr, &layer) ==
          SE_SUCCESS &&
      (layer->eflags & DB_STORAGE_SDO_GEOMETRY))
    db_sqltype_delete_sdo_geom_metadata(conn, reg.owner, reg.imv_view_name, layer->spatial_column,
                                        0);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

// The repository tables that describe columns: COLUMN_REGISTRY, filled at
// creation from the tables already registered, and the XML catalogue
// QEL_XML_INDEXES, QEL_XML_INDEX_TAGS and QEL_XML_COLUMNS with their id
// sequences. The rows are the table registry's and the XML subsystem's
// afterwards.
//
// COLUMN_REGISTRY is all or nothing: a failure once the table exists drops
// it again and leaves the failure's extended error.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "instance_internal.h"
#include "qel_status.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {
constexpr int kSequenceExists = SE_SEQUENCE_EXISTS;
constexpr int32_t kRowidColumnFlag = 1;
constexpr int32_t kServerRowidFlag = 2;
constexpr int32_t kNullableFlag = 4;
constexpr int32_t kXmlFlag = 0x100000;
constexpr int kHostBlob = 6, kHostShape = 8, kHostRaster = 9, kHostXml = 10;

struct Registration {
  std::u16string owner, table, rowid_column;
  int32_t flags, id;
};

int S_read_registrations(DB_ConnectionRecord *conn, std::vector<Registration> *out) {
  std::u16string sql = db_wformat(
      "SELECT owner, table_name, NVL(rowid_column, ' '), object_flags, registration_id FROM "
      "%U.table_registry ORDER BY registration_id",
      conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 5;
  char16_t owner[33], table[161], rowid[33];
  int32_t flags = 0, id = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0)
    rc =
        S_define_texts(&sda, {{owner, sizeof owner}, {table, sizeof table}, {rowid, sizeof rowid}});
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 4, &flags, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 5, &id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  while (rc == 0 && (rc = db_sda_fetch(&sda, 1)) == 0)
    out->push_back({owner, table, rowid, flags, id});
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : rc > 0 ? SE_DB_IO_ERROR : rc;
}

// The layer (or raster column) of a column: its id, description and the
// storage flags of the column registry.
int S_object_of(DB_ConnectionRecord *conn, const Registration &reg, SE_RegisteredColumnRecord *row,
                bool raster) {
  std::u16string sql = raster ? db_wformat(
                                    "SELECT rastercolumn_id, NVL(description, ' '), "
                                    "rastercolumn_mask FROM %U.raster_columns WHERE "
                                    "owner = :o AND table_name = :t AND raster_column = :c",
                                    conn->schema_owner)
                              : db_wformat(
                                    "SELECT layer_id, NVL(description, ' '), eflags FROM %U.layers "
                                    "WHERE owner = :o AND table_name = "
                                    ":t AND spatial_column = :c",
                                    conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  sda.ndfn_cols = 3;
  int32_t id = 0, mask = 0;
  char16_t description[66] = {};
  const std::u16string column = row->column_name;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  const std::u16string *values[3] = {&reg.owner, &reg.table, &column};
  const char *names[3] = {":o", ":t", ":c"};
  for (int i = 0; rc == 0 && i < 3; i++)
    rc = db_sda_bind_by_name(&sda, names[i], const_cast<char16_t *>(values[i]->data()),
                             static_cast<sb4>(values[i]->size() * 2), SQLT_CHR, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, description, sizeof description, SQLT_STR, nullptr, nullptr,
                              nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 3, &mask, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc == DB_ORA_NO_DATA) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;  // no layer: a column without storage flags
  }
  if (rc != 0) return rc > 0 ? SE_DB_IO_ERROR : rc;
  row->object_id = id;
  if (!(description[0] == u' ' && !description[1])) db_wcopy(row->description, 64, description);
  if (raster) {
    int kind = (mask >> 16) & 3;
    row->object_flags |= kind == 2 || kind == 3 ? 0x10000000 : 0x80000;
  } else {
    static const int32_t kStorage[][2] = {
        {0x1000000, 0x10000}, {0x4000000, 0x8000}, {0x8000000, 0x20000}, {0x10000000, 0x40000}};
    for (const auto &s : kStorage)
      if (mask & s[0]) {
        row->object_flags |= s[1];
        break;
      }
  }
  return SE_SUCCESS;
}

// The COLUMN_REGISTRY row of one column as the registry's describe gives
// it (a layer's shape column type 8, a raster column 9, an XML column 10,
// whatever their Oracle type) and the Oracle type it is defined as.
int S_column_row(DB_ConnectionRecord *conn, const Registration &reg, const SE_COLUMN_DEFW &def,
                 int32_t oracle_type, SE_RegisteredColumnRecord *row) {
  db_wcopy(row->owner, 32, reg.owner.c_str());
  db_wcopy(row->table_name, 160, reg.table.c_str());
  db_wcopy(row->column_name, DB_COLUMN_NAME_CAPACITY, def.name);
  row->qel_type = def.qel_type;
  row->column_size = def.size;
  row->decimal_digits = def.decimal_digits;
  if (SES_wstrcasecmp(def.name, reg.rowid_column.c_str()) == 0 && (reg.flags & kRowidColumnFlag)) {
    row->object_flags |= kRowidColumnFlag;
    if (reg.flags & kServerRowidFlag) row->object_flags |= kServerRowidFlag;
  }
  if (def.nullable) row->object_flags |= kNullableFlag;
  if (def.qel_type == kHostBlob)
    row->object_flags |= oracle_type == 24    ? 0x8
                         : oracle_type == 113 ? 0x10
                         : oracle_type == 112 ? 0x20
                                              : 0;
  if (def.qel_type == kHostXml) row->object_flags |= kXmlFlag;
  if (def.qel_type == kHostShape || def.qel_type == kHostRaster)
    return S_object_of(conn, reg, row, def.qel_type == kHostRaster);
  return SE_SUCCESS;
}

// The rows of one registered table's columns, described through the
// registry (so its layer, raster and XML columns are known as such).
int S_fill_registration(DB_ConnectionRecord *conn, const Registration &reg) {
  SE_Registration described{};
  db_wcopy(described.owner, DB_OWNER_NAME_UNITS, reg.owner.c_str());
  db_wcopy(described.table_name, DB_TABLE_NAME_UNITS, reg.table.c_str());
  db_wcopy(described.rowid_column, DB_COLUMN_NAME_UNITS, reg.rowid_column.c_str());
  described.object_flags = reg.flags;
  described.registration_id = reg.id;
  const std::u16string name = reg.owner + u"." + reg.table;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *types = nullptr, *sizes = nullptr;
  int rc =
      db_table_describe_from_dbms(conn, name.c_str(), &described, &count, &defs, &types, &sizes);
  if (rc != SE_SUCCESS) {
    db_free_describe_arrays(&defs, &sizes, &types);
    SES_print_qelerr(
        db_conn_log(conn), 0,
        "Table %U either does not exist or cannot be accessed by the QEL user account.\nIf the "
        "table exists, "
        "grant select privileges on the table to the QEL user.\nIf the table does not exist, "
        "either recreate "
        "it or remove the references from %U.TABLE_REGISTRY using the qeltable -o delete "
        "administration "
        "tool.\nThe upgrade process can not continue until you have resolved this problem.\n",
        name.c_str(), conn->schema_owner);
    return rc;
  }
  std::vector<SE_RegisteredColumnRecord> rows(count > 0 ? size_t(count) : 0);
  for (int16_t i = 0; i < count && rc == SE_SUCCESS; i++)
    rc = S_column_row(conn, reg, defs[i], types ? types[i] : 0, &rows[i]);
  db_free_describe_arrays(&defs, &sizes, &types);
  if (rc == SE_SUCCESS && count > 0)
    rc = DB_column_registry_def_direct_insert(conn, rows.data(), count);
  return rc;
}

// Drops COLUMN_REGISTRY after a failure, keeping the failure's error.
int S_drop_column_registry(DB_ConnectionRecord *conn, int status) {
  DB_ExtendedErrorRecord kept = conn->xerr;
  db_execute_ddlsql(conn, db_wformat("DROP TABLE %U.column_registry", conn->schema_owner).c_str(),
                    0, DB_EXEC_COMMIT);
  conn->xerr = kept;
  return status;
}

// One id generator of the XML catalogue in the schema owner's schema,
// readable by PUBLIC: the users who make XML columns and indexes draw their
// ids from it. An existing sequence is accepted.
int S_create_sequence(DB_ConnectionRecord *conn, const char *name) {
  std::u16string qualified = db_wformat("%U.%s", conn->schema_owner, name);
  int rc = DBS_sequence_create(conn, qualified.c_str(), 1, 1, 2147483647u, 0, DBS_NOCACHE);
  if (rc == kSequenceExists) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  return rc;
}

int S_grant(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  return db_execute_ddlsql(conn, db_wformat("GRANT SELECT ON %U TO PUBLIC", table).c_str(), 1,
                           DB_EXEC_COMMIT);
}

// CREATE of one XML table: 0 created, 955 exists, -51 other failure.
int S_create_xml_table(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                       const std::u16string &sql) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_COMMIT);
  if (rc == SE_SUCCESS) return rc;
  if (rc == DB_ORA_NAME_IN_USE) {
    DB_instance_clear_xerr(conn);
    return rc;
  }
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_instance_xml_tables_create() \nCreating %U table, OCI execute Error(%d).\n",
                   table, rc);
  return SE_DB_IO_ERROR;
}

int S_xml_indexes(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) {
  SE_WCHAR table[80];
  db_make_xmlindexes_table_name(conn, table);
  const SE_WCHAR *index = db_sys_tab_clause(config, SYS_TAB_B_INDEX_USER, kSysClauseI1);
  int rc = S_create_xml_table(
      conn, table,
      db_wformat("CREATE TABLE %U (index_id INTEGER NOT NULL, index_name NVARCHAR2(32) NOT NULL, "
                 "owner NVARCHAR2(32) NOT "
                 "NULL, index_type INTEGER NOT NULL, description NVARCHAR2(64), CONSTRAINT "
                 "xml_indexes_pk PRIMARY KEY "
                 "(index_id) USING INDEX %U, CONSTRAINT xml_indexes_uk UNIQUE (owner, index_name) "
                 "USING INDEX %U) %U",
                 table, index, index, db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kSysClauseT1)));
  if (rc == SE_SUCCESS) rc = S_create_sequence(conn, "XML_INDEX_ID_GENERATOR");
  if (rc != SE_SUCCESS && rc != DB_ORA_NAME_IN_USE) return rc;
  return S_grant(conn, table);
}

// The tag table's statement: its name, the description width, the key's
// index clause, the indexes table and the table clause.
const char kXmlIndexTagsTemplate[] =
    "CREATE TABLE %U (index_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, tag_name "
    "NVARCHAR2(1024) NOT NULL, data_type INTEGER NOT NULL, tag_alias INTEGER, description "
    "NVARCHAR2(%d) NULL, is_excluded INTEGER NOT NULL, CONSTRAINT xml_indextags_pk PRIMARY KEY "
    "(index_id, tag_id) USING INDEX %U, CONSTRAINT xml_indextags_fk1 FOREIGN KEY (index_id) "
    "REFERENCES %U (index_id) ON DELETE CASCADE) %U";

int S_xml_index_tags(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) {
  SE_WCHAR table[80], indexes[80];
  db_make_xmlindextags_table_name(conn, table);
  db_make_xmlindexes_table_name(conn, indexes);
  int rc = S_create_xml_table(
      conn, table,
      db_wformat(kXmlIndexTagsTemplate, table, 64,
                 db_sys_tab_clause(config, SYS_TAB_XML_INDEX_TAGS_INDEX, kSysClauseI3), indexes,
                 db_sys_tab_clause(config, SYS_TAB_XML_INDEX_TAGS_TABLE, kSysClauseT3)));
  if (rc == SE_SUCCESS) rc = S_create_sequence(conn, "XML_TAG_ID_GENERATOR");
  if (rc == DB_ORA_NAME_IN_USE) {
    rc = db_table_exists(conn, "tag_name", table);
    if (rc == SE_ATTR_NOEXIST)  // the older pair of tag tables
      rc = db_migrate_xml_tags(conn, kXmlIndexTagsTemplate,
                               db_sys_tab_clause(config, SYS_TAB_XML_INDEX_TAGS_INDEX, nullptr),
                               db_sys_tab_clause(config, SYS_TAB_XML_INDEX_TAGS_TABLE, nullptr));
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(
          db_conn_log(conn), 0,
          "DB_instance_xml_tables_create() \nCreating %U table, OCI execute Error(%d).\n", table,
          rc);
      return SE_DB_IO_ERROR;
    }
  }
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *index = db_sys_tab_clause(config, SYS_TAB_XML_INDEX_TAGS_INDEX, kSysClauseM);
  for (const char *ix : {"CREATE INDEX xml_indextags_ix1 on %U (tag_name) %U",
                         "CREATE INDEX xml_indextags_ix2 on %U (tag_alias) %U"}) {
    rc = db_execute_ddlsql(conn, db_wformat(ix, table, index).c_str(), 1, DB_EXEC_COMMIT);
    if (rc == SE_INDEX_EXISTS)
      DB_instance_clear_xerr(conn);
    else if (rc != SE_SUCCESS)
      return rc;
  }
  return S_grant(conn, table);
}

int S_xml_columns(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) {
  SE_WCHAR table[80], registry[80];
  db_make_xmlcolumns_table_name(conn, table);
  db_make_registration_table_name(conn, registry);
  const SE_WCHAR *index = db_sys_tab_clause(config, SYS_TAB_B_INDEX_USER, kSysClauseI1);
  int rc =
      S_create_xml_table(conn, table,
                         db_wformat("CREATE TABLE %U (column_id INTEGER NOT NULL, registration_id "
                                    "INTEGER NOT NULL, column_name NVARCHAR2(32) "
                                    "NOT NULL, index_id INTEGER NULL, minimum_id INTEGER NULL, "
                                    "config_keyword NVARCHAR2(32) NULL, xflags "
                                    "INTEGER DEFAULT 0, CONSTRAINT xml_columns_pk PRIMARY KEY "
                                    "(column_id) USING INDEX %U, CONSTRAINT "
                                    "xml_columns_uk UNIQUE (registration_id, column_name) USING "
                                    "INDEX %U, CONSTRAINT xml_columns_fk1 FOREIGN "
                                    "KEY (registration_id) REFERENCES %U (registration_id)) %U",
                                    table, index, index, registry,
                                    db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kSysClauseT1)));
  if (rc == SE_SUCCESS) rc = S_create_sequence(conn, "XML_COLUMN_ID_GENERATOR");
  if (rc == DB_ORA_NAME_IN_USE) {
    rc = db_table_exists(conn, "xflags", table);
    if (rc == SE_ATTR_NOEXIST)
      rc = db_execute_ddlsql(
          conn, db_wformat("ALTER TABLE %U ADD xflags INTEGER DEFAULT 0", table).c_str(), 1,
          DB_EXEC_COMMIT);
  }
  if (rc != SE_SUCCESS) return rc;
  return S_grant(conn, table);
}

}  // namespace

extern "C" int db_migrate_xml_tags(DB_ConnectionRecord *conn, const char *create_template,
                                   const SE_WCHAR *index_clause, const SE_WCHAR *table_clause) try {
  if (!conn || !create_template) return SE_INVALID_POINTER;
  SE_ERRLOG log = db_conn_log(conn);
  SE_WCHAR pairs[80], tags[80], indexes[80];
  db_make_xmlindextags_table_name(conn, pairs);
  db_make_xmltags_table_name(conn, tags);
  db_make_xmlindexes_table_name(conn, indexes);
  // The old key and foreign key give their names to the new table's.
  if (db_execute_ddlsql(conn,
                        db_wformat("ALTER TABLE %U RENAME CONSTRAINT xml_indextags_pk TO "
                                   "xml_indextags_pk2",
                                   pairs)
                            .c_str(),
                        0, DB_EXEC_PLAIN) != SE_SUCCESS)
    SES_print_qelerr(log, 1, "db_migrate_xml_tags: warning, failed to rename pk on %U.\n", pairs);
  if (db_execute_ddlsql(conn, u"ALTER INDEX xml_indextags_pk RENAME TO xml_indextags_pk2", 0,
                        DB_EXEC_PLAIN) != SE_SUCCESS)
    SES_print_qelerr(log, 1, "db_migrate_xml_tags: warning, failed to rename pk on %U.\n", pairs);
  if (db_execute_ddlsql(
          conn, db_wformat("ALTER TABLE %U DROP CONSTRAINT xml_indextags_fk1", pairs).c_str(), 0,
          DB_EXEC_PLAIN) != SE_SUCCESS)
    SES_print_qelerr(log, 1, "db_migrate_xml_tags: warning, failed to drop fk on %U.\n", pairs);
  DB_instance_clear_xerr(conn);

  std::u16string fresh = std::u16string(pairs) + u"_temp";
  std::u16string create = db_wformat(
      create_template, fresh.c_str(), 64,
      index_clause ? index_clause
                   : u" INITRANS 5 STORAGE (FREELISTS 4 INITIAL 128K NEXT 128K MINEXTENTS 1 "
                     u"MAXEXTENTS 200)",
      indexes,
      table_clause ? table_clause
                   : u" INITRANS 4 STORAGE (FREELISTS 4 INITIAL 1M NEXT 128K MINEXTENTS 1 "
                     u"MAXEXTENTS 200)");
  int rc = db_execute_ddlsql(conn, create.c_str(), 0, DB_EXEC_PLAIN);
  if (rc == DB_ORA_NAME_IN_USE) {
    rc = db_execute_ddlsql(conn, db_wformat("TRUNCATE TABLE %U", fresh.c_str()).c_str(), 0,
                           DB_EXEC_PLAIN);
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(log, 0, "db_migrate_xml_tags: failed to truncate %U.\n", fresh.c_str());
      return rc;
    }
  } else if (rc != SE_SUCCESS) {
    SES_print_qelerr(log, 0, "db_migrate_xml_tags: failed to create %U with SQL '%U'.\n",
                     fresh.c_str(), create.c_str());
    return rc;
  }
  rc = db_execute_ddlsql(
      conn,
      db_wformat(
          "INSERT INTO %U (index_id, tag_id,tag_name, data_type, tag_alias, description,    "
          "is_excluded) SELECT I.index_id,T.tag_id, T.tag_name, T.data_type, T.tag_alias,    "
          "T.description, I.is_excluded FROM %U I INNER JOIN %U T    ON I.tag_id = T.tag_id",
          fresh.c_str(), pairs, tags)
          .c_str(),
      1, DB_EXEC_COMMIT);
  if (rc != SE_SUCCESS) return rc;
  rc = db_execute_ddlsql(conn, db_wformat("DROP TABLE %U", pairs).c_str(), 1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(log, 0, "db_migrate_xml_tags: Failed to drop table %U.\n", pairs);
    return rc;
  }
  if (db_execute_ddlsql(conn, db_wformat("DROP TABLE %U", tags).c_str(), 1, DB_EXEC_PLAIN) !=
      SE_SUCCESS)
    SES_print_qelerr(log, 0, "db_migrate_xml_tags: Failed to drop table %U.\n", tags);
  // Both names without their owner: the connection's own schema.
  const SE_WCHAR *dot = SES_wstrchr(pairs, u'.');
  std::u16string bare_fresh = std::u16string(dot ? dot + 1 : pairs) + u"_temp";
  rc = db_execute_ddlsql(
      conn, db_wformat("RENAME %U TO %U", bare_fresh.c_str(), dot ? dot + 1 : pairs).c_str(), 1,
      DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(log, 0, "db_migrate_xml_tags: Failed to rename table %U.\n", fresh.c_str());
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_column_registry_table_create(DB_ConnectionRecord *conn,
                                                        const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  std::u16string sql = db_wformat(
      "CREATE TABLE column_registry (table_name NVARCHAR2(160) NOT NULL, owner NVARCHAR2(32) NOT "
      "NULL, column_name "
      "NVARCHAR2(32) NOT NULL, qel_type INTEGER NOT NULL, column_size INTEGER NULL, decimal_digits "
      "INTEGER NULL, "
      "description NVARCHAR2(65) NULL, object_flags INTEGER NOT NULL, object_id INTEGER NULL, "
      "CONSTRAINT colregistry_pk "
      "PRIMARY KEY (table_name, owner, column_name) USING INDEX %U) %U",
      db_sys_tab_clause(config, SYS_TAB_B_INDEX_USER, kSysClauseI1),
      db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kSysClauseT1));
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_COMMIT);
  if (rc != SE_SUCCESS) return rc;
  rc = db_execute_ddlsql(conn, u"GRANT SELECT ON column_registry TO PUBLIC", 1, DB_EXEC_COMMIT);
  if (rc != SE_SUCCESS) return S_drop_column_registry(conn, rc);
  std::vector<Registration> registrations;
  rc = S_read_registrations(conn, &registrations);
  for (size_t i = 0; rc == SE_SUCCESS && i < registrations.size(); i++)
    rc = S_fill_registration(conn, registrations[i]);
  if (rc == SE_SUCCESS) rc = db_commit_ddlsql(conn);
  return rc == SE_SUCCESS ? rc : S_drop_column_registry(conn, rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_column_registry_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  return db_table_exists(conn, "*", db_wformat("%U.column_registry", conn->schema_owner).c_str());
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_column_registry_table_upgrade(DB_ConnectionRecord *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_xml_tables_create(DB_ConnectionRecord *conn,
                                             const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  int rc = S_xml_indexes(conn, config);
  if (rc == SE_SUCCESS) rc = S_xml_index_tags(conn, config);
  if (rc == SE_SUCCESS) rc = S_xml_columns(conn, config);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_xmltags_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR tags[80], indexes[80], columns[80];
  db_make_xmlindextags_table_name(conn, tags);
  db_make_xmlindexes_table_name(conn, indexes);
  db_make_xmlcolumns_table_name(conn, columns);
  int rc = db_table_exists(conn, "tag_name", tags);
  if (rc == SE_ATTR_NOEXIST) return SE_TABLE_NOEXIST;
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_table_exists(conn, "index_id", indexes)) != SE_SUCCESS) return rc;
  rc = db_table_exists(conn, "xflags", columns);
  if (rc != SE_ATTR_NOEXIST) return rc;
  return db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U ADD xflags INTEGER DEFAULT 0", columns).c_str(), 1,
      DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The repository tables that describe columns: COLUMN_REGISTRY, filled at
// creation from the tables already registered (their rows are the
// registry's, written through its service slot), and the XML catalogue
// QEL_XML_INDEXES, QEL_XML_INDEX_TAGS and QEL_XML_COLUMNS with their id
// sequences. The rows are the table registry's and the XML subsystem's
// afterwards.
//
// COLUMN_REGISTRY is all or nothing: a failure once the table exists drops
// it again and leaves the failure's extended error.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_status.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {
constexpr int kSequenceExists = SE_SEQUENCE_EXISTS;
constexpr int32_t kNoCache = 1;  // the sequence creator's NOCACHE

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
  int rc = db_instance_shared_state_services()->create_sequence(conn, qualified.c_str(), 1, 1,
                                                                2147483647u, 0, kNoCache);
  // The refused CREATE leaves its error on the connection. It is cleared so that the success
  // returned here is not paired with a stale error record.
  if (rc == kSequenceExists) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  return rc;
}

// Last step for each XML table. It is also reached when the table was already there, so a repeated
// create run issues the grant again. The name must come with its owner, as the
// db_make_*_table_name helpers and their callers here pass it on unchanged.
int S_grant(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  return db_execute_ddlsql(conn, db_wformat("GRANT SELECT ON %U TO PUBLIC", table).c_str(), 1,
                           DB_EXEC_COMMIT);
}

// CREATE of one XML table: 0 created, 955 exists, -51 other failure.
int S_create_xml_table(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                       const std::u16string &sql) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_COMMIT);
  if (rc == SE_SUCCESS) return rc;
  // An existing table is a normal outcome, so its error is cleared, but the code is still passed
  // on. The callers need it to tell a fresh table, which gets its id sequence, from an old one,
  // whose layout may have to be checked.
  if (rc == DB_ORA_NAME_IN_USE) {
    DB_instance_clear_xerr(conn);
    return rc;
  }
  // Other Oracle codes survive only in the log; the callers see the single status SE_DB_IO_ERROR.
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_instance_xml_tables_create() \nCreating %U table, OCI execute Error(%d).\n",
                   table, rc);
  return SE_DB_IO_ERROR;
}

// Must run before S_xml_index_tags, whose foreign key refers to index_id of this table. One index
// clause serves both the primary key and the unique key on owner and index_name. The sequence is
// made only along with a new table; an existing table goes straight to the grant.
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

// Handles three cases. A new table gets its sequence; an existing table with the column tag_name
// is already in the current layout; an existing table without it is the older pair and is
// migrated. All three then meet at the secondary indexes and the grant. On a plain second run the
// create gives 955, the probe succeeds, both indexes report SE_INDEX_EXISTS, and the grant's
// status is returned.
int S_xml_index_tags(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) {
  SE_WCHAR table[80], indexes[80];
  db_make_xmlindextags_table_name(conn, table);
  db_make_xmlindexes_table_name(conn, indexes);
  // The template is shared with db_migrate_xml_tags, so a created and a migrated table have the
  // same columns and constraints. The 64 fills the %d and makes the description NVARCHAR2(64).
  int rc = S_create_xml_table(
      conn, table,
      db_wformat(kXmlIndexTagsTemplate, table, 64,
                 db_sys_tab_clause(config, SYS_TAB_XML_INDEX_TAGS_INDEX, kSysClauseI3), indexes,
                 db_sys_tab_clause(config, SYS_TAB_XML_INDEX_TAGS_TABLE, kSysClauseT3)));
  if (rc == SE_SUCCESS) rc = S_create_sequence(conn, "XML_TAG_ID_GENERATOR");
  if (rc == DB_ORA_NAME_IN_USE) {
    // In the older layout tag_name is kept in the separate tags table, which the migration joins
    // in. Its absence here is therefore what tells the two layouts apart.
    rc = db_table_exists(conn, "tag_name", table);
    if (rc == SE_ATTR_NOEXIST)  // the older pair of tag tables
      rc = db_migrate_xml_tags(conn, kXmlIndexTagsTemplate,
                               db_sys_tab_clause(config, SYS_TAB_XML_INDEX_TAGS_INDEX, nullptr),
                               db_sys_tab_clause(config, SYS_TAB_XML_INDEX_TAGS_TABLE, nullptr));
    // Covers a failed probe as well as a failed migration. Either way the real status goes to the
    // log and the caller gets SE_DB_IO_ERROR.
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(
          db_conn_log(conn), 0,
          "DB_instance_xml_tables_create() \nCreating %U table, OCI execute Error(%d).\n", table,
          rc);
      return SE_DB_IO_ERROR;
    }
  }
  // Still nonzero here only if creating the table or its sequence failed; the branch for an
  // existing table has either returned or ended in success.
  if (rc != SE_SUCCESS) return rc;
  // The template creates only the primary key's index, so these two are needed after a migration
  // too, not just after a fresh create.
  const SE_WCHAR *index = db_sys_tab_clause(config, SYS_TAB_XML_INDEX_TAGS_INDEX, kSysClauseM);
  for (const char *ix : {"CREATE INDEX xml_indextags_ix1 on %U (tag_name) %U",
                         "CREATE INDEX xml_indextags_ix2 on %U (tag_alias) %U"}) {
    rc = db_execute_ddlsql(conn, db_wformat(ix, table, index).c_str(), 1, DB_EXEC_COMMIT);
    // Expected when the table was already complete. Clearing the error lets the loop go on to the
    // second index; another failure ends the function before the grant.
    if (rc == SE_INDEX_EXISTS)
      DB_instance_clear_xerr(conn);
    else if (rc != SE_SUCCESS)
      return rc;
  }
  return S_grant(conn, table);
}

// The foreign key on registration_id refers to the table registry, so that table must exist before
// this one can be created.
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
    // An existing table may predate xflags. The column is then added with the same type and
    // default as in the CREATE above, so both routes end with the same definition. If the column
    // is found, rc becomes SE_SUCCESS and nothing is altered.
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

// Merges the older pair of tag tables into one. It frees the constraint names, builds a table with
// the suffix _temp, fills it from a join, drops both old tables and renames the new one into
// place. The template must take, in this order, the table name, the description width, the key's
// index clause, the indexes table and the table clause. Either clause may be null and is then
// replaced by a built-in storage clause.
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
  // Oracle keeps the name of a key's index apart from the name of the constraint, so renaming the
  // constraint does not free the index name. Both must be free before the template can create
  // xml_indextags_pk again.
  if (db_execute_ddlsql(conn, u"ALTER INDEX xml_indextags_pk RENAME TO xml_indextags_pk2", 0,
                        DB_EXEC_PLAIN) != SE_SUCCESS)
    SES_print_qelerr(log, 1, "db_migrate_xml_tags: warning, failed to rename pk on %U.\n", pairs);
  if (db_execute_ddlsql(
          conn, db_wformat("ALTER TABLE %U DROP CONSTRAINT xml_indextags_fk1", pairs).c_str(), 0,
          DB_EXEC_PLAIN) != SE_SUCCESS)
    SES_print_qelerr(log, 1, "db_migrate_xml_tags: warning, failed to drop fk on %U.\n", pairs);
  // The three steps above only warn, since an earlier run may already have done them. Their errors
  // are cleared so they do not outlive the steps. If a name is in fact still taken, the CREATE
  // below fails and reports it.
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
  // A _temp table left by an earlier run is reused, but emptied first: rows already copied would
  // collide with the new ones on the primary key (index_id, tag_id).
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
  // A tag shared by several indexes becomes one row for each index. If tag 7 is paired with
  // indexes 1 and 2, the result is (1,7) and (2,7), with the same tag_name but each with the
  // is_excluded of its own pair. The copy is committed before the drops below, and a failure here
  // returns with both old tables still in place.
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
  // This drop has to succeed because the new table takes over this name. The drop of the tags
  // table after it is only logged on failure, as the rename does not depend on it.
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
  // Oracle's RENAME accepts no schema prefix. For example, OWNER.PAIRS gives PAIRS_temp and PAIRS,
  // while a name without a dot is used whole.
  std::u16string bare_fresh = std::u16string(dot ? dot + 1 : pairs) + u"_temp";
  rc = db_execute_ddlsql(
      conn, db_wformat("RENAME %U TO %U", bare_fresh.c_str(), dot ? dot + 1 : pairs).c_str(), 1,
      DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(log, 0, "db_migrate_xml_tags: Failed to rename table %U.\n", fresh.c_str());
  return rc;
} catch (...) {
  // Building the statements allocates memory and can throw. The handler turns an exception into a
  // status so that none crosses the C interface.
  return db_entry_failed(__func__, SE_FAILURE);
}

// The CREATE and GRANT name the table without an owner, so it is made in the connected user's
// schema, while the cleanup and the existence probe use conn->schema_owner. The two must be the
// same schema.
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
  // No drop here: the CREATE may have failed because the table already exists, and dropping it
  // would destroy a filled registry. From the next step on, the table is known to be new.
  if (rc != SE_SUCCESS) return rc;
  rc = db_execute_ddlsql(conn, u"GRANT SELECT ON column_registry TO PUBLIC", 1, DB_EXEC_COMMIT);
  if (rc != SE_SUCCESS) return S_drop_column_registry(conn, rc);
  rc = db_connection_serve(DB_CONNECTION_COLUMN_REGISTRY_FILL, conn, 0);
  // The filled rows are committed only if the fill succeeded. A failed commit is treated like a
  // failed fill, and the table is dropped.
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

// The order matters because the tags table refers to the indexes table. The first failure stops
// the run, and tables made before it stay; a later call accepts them as existing and goes on from
// there.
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

// More than a probe: if only xflags is missing from the columns table, it is added here and the
// status of that ALTER is the answer.
extern "C" int DB_instance_xmltags_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR tags[80], indexes[80], columns[80];
  db_make_xmlindextags_table_name(conn, tags);
  db_make_xmlindexes_table_name(conn, indexes);
  db_make_xmlcolumns_table_name(conn, columns);
  int rc = db_table_exists(conn, "tag_name", tags);
  // The tag table is there but in the older layout. It is reported as a missing table, since
  // DB_instance_xml_tables_create is what migrates it.
  if (rc == SE_ATTR_NOEXIST) return SE_TABLE_NOEXIST;
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_table_exists(conn, "index_id", indexes)) != SE_SUCCESS) return rc;
  rc = db_table_exists(conn, "xflags", columns);
  // Success is returned here as well as other failures; only a missing xflags column continues to
  // the ALTER.
  if (rc != SE_ATTR_NOEXIST) return rc;
  return db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U ADD xflags INTEGER DEFAULT 0", columns).c_str(), 1,
      DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The connection's XMLType table cache (tables described for their XMLType
// columns; the disconnect frees it, in the floor) and the upgrade of the
// older pair of tag tables into one QEL_XML_INDEX_TAGS. XMLType values are
// xmldb_values.cpp, their indexes and triggers xmldb_indexes.cpp; the XML
// column handles xml_handle.cpp.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {}  // namespace

extern "C" {

int db_xmldb_scan_table_cache(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                              const SE_WCHAR *owner, int32_t *index) try {
  *index = -1;
  DB_XmldbTableCache *cache = conn ? conn->xmldb_table_cache : nullptr;
  for (int32_t i = 0; cache && table && owner && i < cache->count; i++) {
    const DB_XmldbTableEntry &e = cache->entries[i];
    if (SES_wstrcasecmp(e.table_name, table) == 0 && SES_wstrcasecmp(e.owner, owner) == 0) {
      *index = i;
      break;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_add_table_cache(DB_ConnectionRecord *conn, const DB_XmldbTableEntry *entry) try {
  DB_XmldbTableCache *cache = conn ? conn->xmldb_table_cache : nullptr;
  if (!cache || !entry) return SE_INVALID_POINTER;
  size_t n = entry->column_count > 0 ? static_cast<size_t>(entry->column_count) : 0;
  DB_XmldbTableEntry copy = *entry;
  copy.oracle_types = static_cast<int32_t *>(calloc(n + 1, sizeof(int32_t)));
  copy.dbms_types = static_cast<int32_t *>(calloc(n + 1, sizeof(int32_t)));
  copy.column_defs = static_cast<SE_COLUMN_DEFW *>(calloc(n + 1, sizeof(SE_COLUMN_DEFW)));
  void *grown = realloc(cache->entries, (cache->count + 1) * sizeof(DB_XmldbTableEntry));
  if (!copy.oracle_types || !copy.dbms_types || !copy.column_defs || !grown) {
    free(copy.oracle_types);
    free(copy.dbms_types);
    free(copy.column_defs);
    if (grown) cache->entries = static_cast<DB_XmldbTableEntry *>(grown);
    return SE_OUT_OF_MEMORY;
  }
  cache->entries = static_cast<DB_XmldbTableEntry *>(grown);
  if (n && entry->oracle_types) memcpy(copy.oracle_types, entry->oracle_types, n * sizeof(int32_t));
  if (n && entry->dbms_types) memcpy(copy.dbms_types, entry->dbms_types, n * sizeof(int32_t));
  if (n && entry->column_defs)
    memcpy(copy.column_defs, entry->column_defs, n * sizeof(SE_COLUMN_DEFW));
  cache->entries[cache->count++] = copy;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_migrate_xml_tags(DB_ConnectionRecord *conn, const char *create_template,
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

}  // extern "C"

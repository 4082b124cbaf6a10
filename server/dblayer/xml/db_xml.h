/* db_xml.h -- the operations of the XML column subsystem that other
 * subsystems call. Until the subsystem is built their bodies are stand-ins
 * in standins/xml.cpp, which the build drops once xml/ has its own
 * CMakeLists.txt.
 */
#ifndef DB_XML_H
#define DB_XML_H

#include "db_column.h"
#include "db_connection.h"
#include "db_host_records.h"
#include "db_xmldb_cache.h"

#ifdef __cplusplus
extern "C" {
#endif

void db_free_xmldb_handle(DB_ConnectionRecord *conn, struct DB_XmldbHandle *handle);
int db_xml_update_all_text_indexes(DB_ConnectionRecord *conn, struct DB_XmlStreamHandle *handle,
                                   int key);
void db_free_xml_handle(DB_ConnectionRecord *conn, struct DB_XmlStreamHandle *handle);
/* Marks the registration's XML columns among defs; 0 or a negative status. */
int db_find_xml_column(DB_ConnectionRecord *conn, const SE_Registration *registration,
                       int16_t count, SE_COLUMN_DEFW *defs);
/* *index: the entry of table and owner (ignoring case), -1 when absent; 0. */
int db_xmldb_scan_table_cache(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                              const SE_WCHAR *owner, int32_t *index);
/* Appends a deep copy of entry (oracle_types: define types, dbms_types:
 * define sizes); 0 or -12. */
int db_xmldb_add_table_cache(DB_ConnectionRecord *conn, const DB_XmldbTableEntry *entry);
/* Brings the older pair of tag tables (index/tag pairs and tag
 * definitions) into one QEL_XML_INDEX_TAGS made from create_template (its
 * arguments: table name, description width, index clause, indexes table,
 * table clause); null clauses take the built-in ones. 0, the failing
 * statement's Oracle error or status. */
int db_migrate_xml_tags(DB_ConnectionRecord *conn, const char *create_template,
                        const SE_WCHAR *index_clause, const SE_WCHAR *table_clause);
/* Frees every entry's arrays and the entry array; the count becomes 0 (the
 * head record itself is the connection's). */
void db_free_xmldb_table_cache(DB_XmldbTableCache *cache);

#ifdef __cplusplus
}
#endif

#endif /* DB_XML_H */

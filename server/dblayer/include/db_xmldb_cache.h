/* db_xmldb_cache.h -- the connection's XMLType table cache.
 *
 * Tables described for their XMLType columns: a count and an array of
 * entries, each owning its three per-column arrays. The head is created at
 * log-on and freed at disconnect; filling and lookup belong to the XML
 * column subsystem.
 */
#ifndef DB_XMLDB_CACHE_H
#define DB_XMLDB_CACHE_H

#include <stdint.h>

#include "qel_types.h"

struct SE_COLUMN_DEFW;

typedef struct DB_XmldbTableEntry {
  SE_WCHAR table_name[160];
  SE_WCHAR owner[32];
  int16_t column_count;
  int32_t *oracle_types;              /* per column: OCI external type, 108 for objects */
  int32_t *dbms_types;                /* per column: DBMS data type */
  struct SE_COLUMN_DEFW *column_defs; /* per column */
} DB_XmldbTableEntry;

typedef struct DB_XmldbTableCache {
  int32_t count;
  DB_XmldbTableEntry *entries;
} DB_XmldbTableCache;

#endif /* DB_XMLDB_CACHE_H */

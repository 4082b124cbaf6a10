// The connection's XMLType table cache (tables described for their XMLType
// columns; the disconnect frees it, in the floor). XMLType values are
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

// Finds and adds described tables in the connection's XMLType table cache. The scan gives a
// position in cache->entries through *index; a miss is still SE_SUCCESS with -1, so callers have
// to test the index. The add appends a copy with column arrays of its own and does not look for an
// equal entry, so scanning first is up to the caller. Both work on conn->xmldb_table_cache, which
// must exist before an add.
int db_xmldb_scan_table_cache(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                              const SE_WCHAR *owner, int32_t *index) try {
  *index = -1;
  DB_XmldbTableCache *cache = conn ? conn->xmldb_table_cache : nullptr;
  for (int32_t i = 0; cache && table && owner && i < cache->count; i++) {
    const DB_XmldbTableEntry &e = cache->entries[i];
    // Both as stored: "Gsq" is another table than GSQ.
    if (SES_wstrcmp(e.table_name, table) == 0 && SES_wstrcmp(e.owner, owner) == 0) {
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
  // The struct copy still points at the caller's arrays, so the three pointers are replaced here.
  // The extra element keeps calloc from a zero-size request, whose result may be null and would
  // look like exhausted memory.
  copy.oracle_types = static_cast<int32_t *>(calloc(n + 1, sizeof(int32_t)));
  copy.dbms_types = static_cast<int32_t *>(calloc(n + 1, sizeof(int32_t)));
  copy.column_defs = static_cast<SE_COLUMN_DEFW *>(calloc(n + 1, sizeof(SE_COLUMN_DEFW)));
  void *grown = realloc(cache->entries, (cache->count + 1) * sizeof(DB_XmldbTableEntry));
  if (!copy.oracle_types || !copy.dbms_types || !copy.column_defs || !grown) {
    free(copy.oracle_types);
    free(copy.dbms_types);
    free(copy.column_defs);
    // realloc may have moved the entries and released the old block, so the cache takes the new
    // pointer even when an array is missing; the count stays as it was.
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

}  // extern "C"

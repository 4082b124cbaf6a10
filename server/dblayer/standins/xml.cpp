// Stand-ins for the XML column operations (xml/db_xml.h) until xml/ is
// built: no XML column is registered and no XML handle is ever made, so
// releasing one does nothing; the connection's XMLType table cache works
// for real, as the column describe relies on it. The build drops this file
// as soon as xml/ has its own CMakeLists.txt.
#include <cstdlib>
#include <cstring>

#include "db_guard.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_string.h"

extern "C" {

void db_free_xmldb_handle(DB_ConnectionRecord *, struct DB_XmldbHandle *) try {
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_update_all_text_indexes(DB_ConnectionRecord *, struct DB_XmlStreamHandle *, int) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_free_xml_handle(DB_ConnectionRecord *, struct DB_XmlStreamHandle *) try {
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The column record is left as the caller filled it although the status is success, so nothing can
// be read from the status about whether the column was found.
int db_find_xml_column(DB_ConnectionRecord *, const SE_Registration *, int16_t,
                       SE_COLUMN_DEFW *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// A miss is not an error: the status is success and *index stays -1, also for a null connection,
// cache, table or owner. index itself must not be null.
int db_xmldb_scan_table_cache(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                              const SE_WCHAR *owner, int32_t *index) try {
  *index = -1;
  DB_XmldbTableCache *cache = conn ? conn->xmldb_table_cache : nullptr;
  for (int32_t i = 0; cache && table && owner && i < cache->count; i++) {
    const DB_XmldbTableEntry &e = cache->entries[i];
    if (SES_wstrcasecmp(e.table_name, table) == 0 && SES_wstrcasecmp(e.owner, owner) == 0) {
      *index = i;
      // The first match wins, so of two entries with the same owner and table the one added
      // earlier is found.
      break;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Appends a deep copy, so the caller keeps its own arrays. The connection must already have a
// cache record, as none is created here.
int db_xmldb_add_table_cache(DB_ConnectionRecord *conn, const DB_XmldbTableEntry *entry) try {
  DB_XmldbTableCache *cache = conn ? conn->xmldb_table_cache : nullptr;
  if (!cache || !entry) return SE_INVALID_POINTER;
  size_t n = entry->column_count > 0 ? static_cast<size_t>(entry->column_count) : 0;
  DB_XmldbTableEntry copy = *entry;
  // The extra element keeps the request above zero bytes: with 0 columns calloc(0) may return
  // null, which the check below would take for lack of memory.
  copy.oracle_types = static_cast<int32_t *>(calloc(n + 1, sizeof(int32_t)));
  copy.dbms_types = static_cast<int32_t *>(calloc(n + 1, sizeof(int32_t)));
  copy.column_defs = static_cast<SE_COLUMN_DEFW *>(calloc(n + 1, sizeof(SE_COLUMN_DEFW)));
  void *grown = realloc(cache->entries, (cache->count + 1) * sizeof(DB_XmldbTableEntry));
  if (!copy.oracle_types || !copy.dbms_types || !copy.column_defs || !grown) {
    free(copy.oracle_types);
    free(copy.dbms_types);
    free(copy.column_defs);
    // A successful realloc has already released the old block, so the new one must be kept even on
    // failure; count stays unchanged.
    if (grown) cache->entries = static_cast<DB_XmldbTableEntry *>(grown);
    return SE_OUT_OF_MEMORY;
  }
  cache->entries = static_cast<DB_XmldbTableEntry *>(grown);
  if (n && entry->oracle_types) memcpy(copy.oracle_types, entry->oracle_types, n * sizeof(int32_t));
  if (n && entry->dbms_types) memcpy(copy.dbms_types, entry->dbms_types, n * sizeof(int32_t));
  if (n && entry->column_defs)
    memcpy(copy.column_defs, entry->column_defs, n * sizeof(SE_COLUMN_DEFW));
  // The count goes up only once the entry is complete.
  cache->entries[cache->count++] = copy;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Frees the entries but not the cache record, which is left empty and can be filled again, since
// realloc of a null pointer allocates.
void db_free_xmldb_table_cache(DB_XmldbTableCache *cache) try {
  if (!cache) return;
  for (int i = 0; cache->entries && i < cache->count; i++) {
    free(cache->entries[i].oracle_types);
    free(cache->entries[i].dbms_types);
    free(cache->entries[i].column_defs);
  }
  free(cache->entries);
  cache->entries = nullptr;
  cache->count = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

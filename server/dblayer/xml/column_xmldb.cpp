// Native XMLType columns: whether a table's column is one
// (db_col_is_xmldb, through the connection's XMLType table cache of at most
// 25 tables), where the first XML column of a name sits
// (db_col_pos_xmldb), and the copy of a cache entry
// (S_table_describe_from_cache). The cache's own operations are
// xmldb_tables.cpp.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_registry.h"
#include "db_xml.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

constexpr int32_t kXmldbCacheTables = 25;

struct S_Described {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *types = nullptr;
  int32_t *sizes = nullptr;
  ~S_Described() { db_free_describe_arrays(&defs, &sizes, &types); }
};

// The table's columns from the cache, or described and added to it.
int S_table_columns(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                    const SE_WCHAR *full, S_Described *d) {
  DB_XmldbTableCache *cache = conn->xmldb_table_cache;
  if (cache && cache->count >= kXmldbCacheTables) db_free_xmldb_table_cache(cache);
  int32_t index = -1;
  if (cache && db_xmldb_scan_table_cache(conn, table, owner, &index) != SE_SUCCESS)
    return SE_FAILURE;
  if (index >= 0)
    return S_table_describe_from_cache(conn, index, &d->count, &d->defs, &d->types, &d->sizes);
  int rc =
      db_table_describe_from_dbms(conn, full, nullptr, &d->count, &d->defs, &d->types, &d->sizes);
  if (rc != SE_SUCCESS || !cache) return rc;
  DB_XmldbTableEntry entry{};
  db_wcopy(entry.table_name, DB_TABLE_NAME_UNITS, table);
  db_wcopy(entry.owner, DB_OWNER_NAME_UNITS, owner);
  entry.column_count = d->count;
  entry.oracle_types = d->types;
  entry.dbms_types = d->sizes;
  entry.column_defs = d->defs;
  return db_xmldb_add_table_cache(conn, &entry);
}

}  // namespace

extern "C" int db_col_is_xmldb(DB_ConnectionRecord *conn, void *, const SE_WCHAR *owner,
                               const SE_WCHAR *table, const SE_WCHAR *column) try {
  if (!conn || !table || !table[0] || !column || !column[0]) return 0;
  // The table named as SQL writes it, its parts as stored: the cache and
  // the describe take "Gsq" for itself, not for GSQ.
  std::u16string towner, ttable;
  db_table_stored_parts(conn, table, owner ? owner : conn->user_name, &towner, &ttable);
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS] = {};
  if (ttable.empty() || db_xml_table_sql(towner.c_str(), ttable.c_str(), full) != SE_SUCCESS)
    return 0;
  // The column as the caller gives it: a described name as stored, or a
  // name as SQL writes it (a reference of another owner is none of this
  // table's).
  std::u16string cowner, ctable, cname;
  db_xml_stored_column(conn, column, &cowner, &ctable, &cname);
  if (!cowner.empty() && cowner != towner) return 0;
  S_Described d;
  if (S_table_columns(conn, towner.c_str(), ttable.c_str(), full, &d) != SE_SUCCESS) return 0;
  for (int16_t i = 0; i < d.count; i++) {
    const bool named = cname == d.defs[i].name || SES_wstrcmp(column, d.defs[i].name) == 0;
    if (named && d.defs[i].qel_type == DB_COLTYPE_XML && d.types[i] == SQLT_NTY) return 1;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_col_pos_xmldb(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                const SE_WCHAR *column, int32_t *position) try {
  if (!conn || !table || !column || !position) return SE_INVALID_POINTER;
  S_Described d;
  int rc = db_table_describe_from_dbms(conn, table, nullptr, &d.count, &d.defs, &d.types, &d.sizes);
  if (rc != SE_SUCCESS) return rc;
  int16_t i = 0;
  while (i < d.count &&
         !(d.defs[i].qel_type == DB_COLTYPE_XML && SES_wstrcasecmp(d.defs[i].name, column) == 0))
    i++;
  *position = i;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int S_table_describe_from_cache(DB_ConnectionRecord *conn, int32_t index, int16_t *count,
                                           SE_COLUMN_DEFW **defs, int32_t **define_types,
                                           int32_t **define_sizes) {
  if (!conn || !count || !defs || !define_types || !define_sizes) return SE_INVALID_POINTER;
  DB_XmldbTableCache *cache = conn->xmldb_table_cache;
  if (!cache || index < 0 || index >= cache->count) return SE_INVALID_PARAM_VALUE;
  const DB_XmldbTableEntry &e = cache->entries[index];
  size_t n = e.column_count > 0 ? static_cast<size_t>(e.column_count) : 0;
  *defs = static_cast<SE_COLUMN_DEFW *>(calloc(n + 1, sizeof(SE_COLUMN_DEFW)));
  *define_types = static_cast<int32_t *>(calloc(n + 1, sizeof(int32_t)));
  *define_sizes = static_cast<int32_t *>(calloc(n + 1, sizeof(int32_t)));
  if (!*defs || !*define_types || !*define_sizes) {
    db_free_describe_arrays(defs, define_sizes, define_types);
    return SE_OUT_OF_MEMORY;
  }
  if (n && e.column_defs) memcpy(*defs, e.column_defs, n * sizeof(SE_COLUMN_DEFW));
  if (n && e.oracle_types) memcpy(*define_types, e.oracle_types, n * sizeof(int32_t));
  if (n && e.dbms_types) memcpy(*define_sizes, e.dbms_types, n * sizeof(int32_t));
  *count = static_cast<int16_t>(n);
  return SE_SUCCESS;
}

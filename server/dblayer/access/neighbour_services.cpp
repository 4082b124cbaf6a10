// Services of neighbouring subsystems that log-on, disconnect and statement
// execution call before those subsystems exist here: emptying the XMLType
// table cache (XML columns) and the SQL-trace row (session trace). Each
// moves to its own subsystem when that is built.
#include <cstdlib>

#include "access_internal.h"

extern "C" void db_free_xmldb_table_cache(DB_XmldbTableCache *cache) {
  if (!cache) return;
  for (int i = 0; cache->entries && i < cache->count; i++) {
    free(cache->entries[i].oracle_types);
    free(cache->entries[i].dbms_types);
    free(cache->entries[i].column_defs);
  }
  free(cache->entries);
  cache->entries = nullptr;
  cache->count = 0;
}

// Stand-in until the session trace is linked in; its real definition wins.
extern "C" __attribute__((weak)) int db_sql_trace_insert(DB_ConnectionRecord *) { return SE_SUCCESS; }

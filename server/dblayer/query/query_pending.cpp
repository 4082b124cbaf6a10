// Operations of the query streams not written yet: the extent-statistics
// cache holds nothing until its module fills it, so releasing is freeing
// what the stream itself holds.
#include <cstdlib>

#include "db_guard.h"
#include "db_query.h"

extern "C" {

// Nothing of a search statement is defined or bound without the search path.
int db_spatial_bind_select_columns(DB_StreamRecord *stream, int32_t) try {
  return stream ? SE_SUCCESS : SE_INVALID_POINTER;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_extent_stats_cache_free(DB_ConnectionRecord *conn) try {
  conn->extent_stats_count = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

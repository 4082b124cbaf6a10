// Stand-ins for the query-stream operations (query/db_query.h) until
// query/ is built: nothing of theirs is filled, so releasing is freeing what
// the stream record itself holds. The build drops this file as soon as
// query/ has its own CMakeLists.txt.
#include <cstdlib>

#include "db_guard.h"
#include "db_query.h"
#include "qel_string.h"

extern "C" {

const SE_WCHAR *db_check_for_aliased_feature_columns(DB_ConnectionRecord *, const SE_WCHAR *column,
                                                     const SE_WCHAR *text) try {
  if (!column || !text || !column[0]) return nullptr;
  size_t n = SES_wstrlen(column);
  for (const SE_WCHAR *p = text; *p; p++)
    if (SES_wstrncasecmp(p, column, n) == 0 && p[n] == u'.') return p;
  return nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

void db_free_attribute_buffers(DB_StreamRecord *, int) try {
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_free_feature_array(DB_StreamRecord *, int) try {
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void SES_free_feature_specs(int16_t, int32_t, void *specs) try { free(specs); } catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_query_info_free(struct SE_QueryInfo *info) try { free(info); } catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Nothing of a search statement is defined or bound without the query path.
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

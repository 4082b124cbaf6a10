// Stand-ins for the query-stream operations (query/db_query.h) until
// query/ is built: nothing of theirs is filled, so releasing is freeing what
// the stream record itself holds. The build drops this file as soon as
// query/ has its own CMakeLists.txt.
#include <cstdlib>

#include "db_query.h"

extern "C" {

void db_free_attribute_buffers(DB_StreamRecord *, int) {}

void db_free_feature_array(DB_StreamRecord *, int) {}

void SES_free_feature_specs(int16_t, int32_t, void *specs) { free(specs); }

void db_query_info_free(struct SE_QueryInfo *info) { free(info); }

void db_extent_stats_cache_free(DB_ConnectionRecord *conn) { conn->extent_stats_count = 0; }

}  // extern "C"

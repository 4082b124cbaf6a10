/* db_query.h -- the operations of the query-stream subsystem that other
 * subsystems call. Until the subsystem is built their bodies are stand-ins
 * in standins/query.cpp, which the build drops once query/ has its own
 * CMakeLists.txt.
 */
#ifndef DB_QUERY_H
#define DB_QUERY_H

#include "db_connection.h"
#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

void db_free_attribute_buffers(DB_StreamRecord *stream, int release_all);
void db_free_feature_array(DB_StreamRecord *stream, int release_all);
/* Frees the buffer of each of count specifications, then the array. */
void SES_free_feature_specs(int16_t count, int32_t unused, void *specs);
/* Frees the stream's copy of a query description with every text it owns. */
void db_query_info_free(struct SE_QueryInfo *info);
/* Defines the select columns of a reused spatial search statement and binds
 * its grid window, query shape, version and log-file values; 0 or a status. */
int db_spatial_bind_select_columns(DB_StreamRecord *stream, int32_t positions);
/* The first "<spatial column>." in text (case-insensitive): where a select
 * names feature-table attributes through its spatial column; null when
 * there is none. */
const SE_WCHAR *db_check_for_aliased_feature_columns(DB_ConnectionRecord *conn,
                                                     const SE_WCHAR *column, const SE_WCHAR *text);
/* Releases the connection's extent-statistics cache. */
void db_extent_stats_cache_free(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* DB_QUERY_H */

// The extent-statistics cache of a connection (extent_stats_cache.cpp), as
// the statistics (query_extent_stats.cpp) use it. Private to query streams.
#pragma once

#include "db_query.h"
#include "qel_extent_stats.h"

struct DB_StateSelect;

// What a cached answer is found by, beside the query's tables, where
// clause and version state.
struct DB_ExtentStatsKey {
  int32_t method;  // 0 quick .. 3 tiled
  int32_t flags;   // the request's flags; only flag 8 caches
  int32_t count;
  const SE_EXTENT_STATS_ENVP *requests;
};

// 1 with a copy of the stored results (the caller owns *results) and the
// overall envelope; 0 on a miss or without flag 8; -12; the status of a
// failed registration lookup.
int db_extent_stats_cached(DB_StreamRecord *stream, const SE_QueryInfo *query,
                           const DB_StateSelect *select, const DB_ExtentStatsKey &key,
                           double overall[4], int32_t *result_count, SE_EXTENT_STATS **results);
// Stores a copy of the answer (flag 8 only); 0, -12 (cache unchanged) or a
// registration lookup's status.
int db_extent_stats_store(DB_StreamRecord *stream, const SE_QueryInfo *query,
                          const DB_StateSelect *select, const DB_ExtentStatsKey &key,
                          const double overall[4], int32_t result_count,
                          const SE_EXTENT_STATS *results);

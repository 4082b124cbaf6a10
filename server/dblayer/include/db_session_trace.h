/* db_session_trace.h -- the per-connection session trace record.
 *
 * Allocated when tracing is switched on at open and linked from the
 * connection's `session_trace` (null: tracing off). The statement layer adds
 * to the statement counters; the describe and spatial cursor caches add to
 * theirs. The trace rows are written by the instance subsystem, which sets
 * write_sql_row when it allocates the record; the statement layer calls it
 * before each execute at level 2.
 */
#ifndef DB_SESSION_TRACE_H
#define DB_SESSION_TRACE_H

#include <stdint.h>

#include "db_sda.h"

struct DB_ConnectionRecord;

#define DB_TRACE_TAG_BYTES 33
#define DB_TRACE_SQL_BYTES 4001

/* Statement counters, named like the columns of the trace table. */
typedef struct DB_TraceStatementCounters {
  int32_t selects;
  int32_t updates;
  int32_t inserts;
  int32_t deletes;
  int32_t parse;
  int32_t execute;
  int32_t fetch;
  int32_t rows_fetched;
  int32_t commits;
} DB_TraceStatementCounters;

typedef struct DB_TraceDescribeCounters {
  int32_t describes;
  int32_t desc_hits;
  int32_t desc_misses;
} DB_TraceDescribeCounters;

typedef struct DB_TraceSpatialCounters {
  int32_t spatial_selects;
  int32_t sp_hits;
  int32_t sp_misses;
} DB_TraceSpatialCounters;

typedef struct DB_SessionTrace {
  int32_t level; /* 0 not counting, 1 session trace, 2 with SQL trace */
  int32_t session_id;
  int32_t user_id;
  int32_t sql_id;
  char user_tag[DB_TRACE_TAG_BYTES];
  char sql_text[DB_TRACE_SQL_BYTES]; /* last statement prepared at level 2 */
  int32_t sql_type;                  /* OCI statement type of the last execute */
  /* Writes the SQL row of the statement about to run: 0, or the failure,
   * which fails the execute. Null: no row is written. */
  int (*write_sql_row)(struct DB_ConnectionRecord *conn);
  int32_t session_insert_prepared;
  DB_SDA_DEF session_insert;
  int32_t sql_insert_prepared;
  DB_SDA_DEF sql_insert;
  DB_TraceStatementCounters current;
  DB_TraceStatementCounters total;
  DB_TraceDescribeCounters describe_current;
  DB_TraceDescribeCounters describe_total;
  int32_t desc_tables;
  int32_t desc_columns;
  int32_t desc_bytes;
  DB_TraceSpatialCounters spatial_current;
  DB_TraceSpatialCounters spatial_total;
  int32_t sp_layers;
  int32_t sp_cursors;
  int32_t sp_bytes;
  int32_t cursors_allocated;
  int32_t cursors_free;
  int32_t held_cursors;
  int64_t start_time; /* database time when the trace started */
  int32_t elapsed_time;
} DB_SessionTrace;

#endif /* DB_SESSION_TRACE_H */

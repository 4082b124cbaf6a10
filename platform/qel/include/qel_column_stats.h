/* qel_column_stats.h -- the host's record of one column's statistics over
 * a query's rows: minimum, average, maximum, standard deviation, row count
 * and the column's distinct values with the number of rows holding each. */
#ifndef QEL_COLUMN_STATS_H
#define QEL_COLUMN_STATS_H

#include <stdint.h>
#include <time.h>

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What is asked of the statistics (any combination). */
#define SE_STATS_MIN 1
#define SE_STATS_AVG 2
#define SE_STATS_MAX 4
#define SE_STATS_STDDEV 8
#define SE_STATS_COUNT 16
#define SE_STATS_DISTINCT 32

/* One distinct value and the rows holding it; which member is set follows
 * the list's column type (2 integer, 4 real, 5 and 14 text, 7 date). */
typedef struct SE_DISTINCT_VALUE {
  int32_t frequency;
  union {
    int32_t integer;
    double real;
    SE_WCHAR *text; /* into one of the list's text blocks */
    struct tm date;
  } value;
} SE_DISTINCT_VALUE;

/* The distinct values in ascending order. The entries grow 50 at a time;
 * texts live in blocks of 50 slots of column size + 1 characters. */
typedef struct SE_DISTINCT_LIST {
  int32_t count;
  int32_t column_type; /* DB_COLTYPE_* of the values */
  SE_DISTINCT_VALUE *entries;
  int32_t capacity;       /* entries allocated */
  int32_t text_units;     /* characters of one text slot, terminator included */
  SE_WCHAR **text_blocks; /* one per 50 entries of a text column */
} SE_DISTINCT_LIST;

/* A value left NULL by the database stays 0. */
typedef struct SE_COLUMN_STATS {
  int32_t count;
  double min, avg, max, stddev;
  SE_DISTINCT_LIST *distinct; /* the caller's once handed out */
} SE_COLUMN_STATS;

#ifdef __cplusplus
}
#endif

#endif /* QEL_COLUMN_STATS_H */

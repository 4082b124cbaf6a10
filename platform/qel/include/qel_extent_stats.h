/* qel_extent_stats.h -- the host's records of extent statistics: one
 * request (an envelope cut into nx by ny tiles) and one tile of the
 * result (its envelope, the features and points that fall in it). */
#ifndef QEL_EXTENT_STATS_H
#define QEL_EXTENT_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* minx above maxx or miny above maxy: the extent of the query's layers. */
typedef struct SE_EXTENT_STATS_ENVP {
  double minx, miny, maxx, maxy; /* layer units */
  int32_t nx, ny;                /* tile columns and rows, at least 1 */
} SE_EXTENT_STATS_ENVP;

/* Tiles of request k follow those of request k - 1; within a request row
 * by row from the lowest y, within a row from the lowest x. */
typedef struct SE_EXTENT_STATS {
  double minx, miny, maxx, maxy; /* layer units */
  int32_t features;
  int32_t points;
} SE_EXTENT_STATS;

#ifdef __cplusplus
}
#endif

#endif /* QEL_EXTENT_STATS_H */

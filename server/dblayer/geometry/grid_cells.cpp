// Grid cells of a search window as Oracle NUMBER bind values: each level's
// cell range (db_compute_grid_envps, grid_index.cpp) in VARNUM form for the
// grid filter of a search and of a reused spatial cursor. The rows of the
// spatial-index table are grid_index.cpp's.
#include "db_access.h"
#include "db_geometry.h"
#include "geometry_internal.h"

extern "C" void db_grid_envps_to_varnums(const DB_GRID_ENVP ranges[DB_GRID_LEVELS],
                                         const int64_t grid_sizes[DB_GRID_LEVELS],
                                         unsigned char *out) {
  for (int i = 0; i < DB_GRID_LEVELS && grid_sizes[i] != 0; i++) {
    const int64_t values[4] = {ranges[i].minx, ranges[i].miny, ranges[i].maxx, ranges[i].maxy};
    for (int64_t v : values) {
      db_int64_to_varnumber(v, out);
      out += DB_GRID_VARNUM_BYTES;
    }
  }
}

// Grid cells of a layer's grid spatial index: the cell range an envelope
// covers on each grid level, and those ranges as Oracle NUMBER bind values
// for the grid filter of a search. The rows of the spatial-index table and
// the cells of one feature's shape are the feature-row writers'.
#include "db_access.h"
#include "db_geometry.h"

namespace {

constexpr int32_t kLevelOffsets[DB_GRID_LEVELS] = {0, 0x1000000, 0x2000000};

}  // namespace

extern "C" void db_compute_grid_envps(const int64_t grid_sizes[DB_GRID_LEVELS],
                                      const int64_t envelope[4], int32_t offsets[DB_GRID_LEVELS],
                                      DB_GRID_ENVP ranges[DB_GRID_LEVELS]) {
  for (int i = 0; i < DB_GRID_LEVELS; i++) offsets[i] = kLevelOffsets[i];
  for (int i = 0; i < DB_GRID_LEVELS && grid_sizes[i] != 0; i++) {
    int64_t g = grid_sizes[i], o = kLevelOffsets[i];
    ranges[i] = {envelope[0] / g + o, envelope[1] / g + o, envelope[2] / g + o,
                 envelope[3] / g + o};
  }
}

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

// Grid cells of a search window: the cell range per level with its offset,
// truncation toward zero, the first absent level ending the grid, and the
// ranges as VARNUM bind values.
#include <gtest/gtest.h>

#include "db_access.h"
#include "db_geometry.h"
#include "geometry_internal.h"

namespace {

// Each case runs the two steps in order: db_compute_grid_envps divides the envelope by each
// level's cell size, then db_grid_envps_to_varnums encodes those same ranges, which are decoded
// again for comparison.
TEST(GridCells, RangesPerLevelAndTheirBindValues) {
  const struct {
    const char *name;
    int64_t sizes[3];
    // In the order minx, miny, maxx, maxy, in the same units as the sizes.
    int64_t envelope[4];
    int levels;  // levels written
    // Level offsets are included: 750 / 100 = 7 on level two becomes 7 + 0x1000000. Entries from
    // index levels on are never compared.
    DB_GRID_ENVP expected[3];
  } cases[] = {
      {"one_level", {100, 0, 0}, {250, 120, 999, 1000}, 1, {{2, 1, 9, 10}}},
      {"level_two_cell_seven",
       {10, 100, 0},
       {750, 0, 760, 5},
       2,
       {{75, 0, 76, 0}, {7 + 0x1000000, 0x1000000, 7 + 0x1000000, 0x1000000}}},
      {"negative_truncates_toward_zero",
       {100, 1000, 10000},
       {-150, -99, 99, 150},
       3,
       {{-1, 0, 0, 1},
        {0x1000000, 0x1000000, 0x1000000, 0x1000000},
        {0x2000000, 0x2000000, 0x2000000, 0x2000000}}},
      {"zero_first_size_writes_nothing", {0, 100, 100}, {1, 1, 1, 1}, 0, {}},
      {"zero_second_size_ends_the_grid", {100, 0, 1000}, {500, 500, 500, 500}, 1, {{5, 5, 5, 5}}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    int32_t offsets[3] = {-1, -1, -1};
    DB_GRID_ENVP ranges[3];
    // No expected range holds -9, so a value still at -9 shows that its level was left alone.
    for (auto &r : ranges) r = {-9, -9, -9, -9};
    db_compute_grid_envps(k.sizes, k.envelope, offsets, ranges);
    // The offsets are expected for all three levels, even where the first size is 0 and no range
    // is written.
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 0x1000000);
    EXPECT_EQ(offsets[2], 0x2000000);
    // Zeroed so that a first byte still 0 marks a level that was not bound.
    unsigned char binds[3][4][DB_GRID_VARNUM_BYTES] = {};
    db_grid_envps_to_varnums(ranges, k.sizes, &binds[0][0][0]);
    for (int level = 0; level < 3; level++) {
      const DB_GRID_ENVP &r = ranges[level];
      if (level >= k.levels) {
        EXPECT_EQ(r.minx, -9) << "level " << level << " written";
        EXPECT_EQ(binds[level][0][0], 0) << "level " << level << " bound";
        continue;
      }
      const DB_GRID_ENVP &e = k.expected[level];
      EXPECT_EQ(r.minx, e.minx);
      EXPECT_EQ(r.miny, e.miny);
      EXPECT_EQ(r.maxx, e.maxx);
      EXPECT_EQ(r.maxy, e.maxy);
      const int64_t want[4] = {e.minx, e.miny, e.maxx, e.maxy};
      for (int i = 0; i < 4; i++) {
        int64_t v = 0;
        EXPECT_EQ(db_varnumber_to_int64(binds[level][i], &v), 1);
        EXPECT_EQ(v, want[i]);
      }
    }
  }
}

}  // namespace

// Grid rows written through a stream into an S<id> made by the layers
// subsystem, against the real server: the cells of one feature per level
// rule (levels, truncation of negative values, the overflow row, the cap on
// old and new releases, an inverted envelope), arrays that fill up and
// flush, and a duplicate cell that rolls the update transaction back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "geometry_fixture.h"
#include "geometry_internal.h"
#include "log_capture.h"
#include "qel_status.h"

namespace geomtest {
namespace {

using repotest::utf8;

class GridIndex : public GeometryTest {
 protected:
  // A binary layer id whose grid rows a stream of `rows` rows writes.
  DB_StreamRecord *grid_stream(int32_t id, int32_t rows = 10) {
    create_layer(id, DB_STORAGE_QELBINARY | 0x1e, 1);
    DB_StreamRecord *s = open_stream(id, rows);
    EXPECT_EQ(db_buffer_spatial_initialize(conn(), s), 0);
    EXPECT_EQ(db_init_insert_spix(s), 0) << utf8(s->extended_error.message);
    return s;
  }
  // Every row of sp_fid fid as "gx:gy:eminx:eminy:emaxx:emaxy", in cell order.
  std::string rows_of(int32_t id, int32_t fid) {
    return repotest::query_list(
        conn(), u"SELECT gx||':'||gy||':'||eminx||':'||eminy||':'||emaxx||':'||emaxy FROM s" +
                    S16(id) + u" WHERE sp_fid = " + S16(fid) + u" ORDER BY gx, gy");
  }
  static void envelope(COMPRESSED_FEATURE *f, int32_t fid, int64_t minx, int64_t miny, int64_t maxx,
                       int64_t maxy) {
    f->fid = fid;
    f->minx = minx, f->miny = miny, f->maxx = maxx, f->maxy = maxy;
  }
};

// Grid sizes in layer units: the spatial reference has 1000 units, so a
// size of 1 is 1000 system units and 0.1 is 100.
TEST_F(GridIndex, CellsOfOneFeature) {
  const int64_t kFar = 4000000000, kLast = INT64_MAX;
  const struct {
    const char *name;
    double g1, g2;
    int64_t env[4];
    int32_t max_cells;
    int32_t major, minor;
    int status;
    const char *rows;
  } cases[] = {
      {"level_one_four_cells",
       1,
       0,
       {0, 0, 1500, 1500},
       8000,
       10,
       1,
       0,
       "0:0:0:0:1500:1500,0:1:0:0:1500:1500,1:0:0:0:1500:1500,1:1:0:0:1500:1500"},
      {"six_level_one_cells_give_way_to_level_two",
       1,
       10,
       {0, 0, 2500, 1500},
       8000,
       10,
       1,
       0,
       "16777216:16777216:0:0:2500:1500"},
      {"no_third_level_keeps_six_level_two_cells",
       0.1,
       1,
       {0, 0, 2500, 1500},
       8000,
       10,
       1,
       0,
       "16777216:16777216:0:0:2500:1500,16777216:16777217:0:0:2500:1500,"
       "16777217:16777216:0:0:2500:1500,16777217:16777217:0:0:2500:1500,"
       "16777218:16777216:0:0:2500:1500,16777218:16777217:0:0:2500:1500"},
      {"negative_values_truncate_toward_zero",
       1,
       0,
       {-1000, -999, 999, 0},
       8000,
       10,
       1,
       0,
       "-1:0:-1000:-999:999:0,0:0:-1000:-999:999:0"},
      {"over_the_cap_on_a_new_release_is_the_overflow_row",
       1,
       0,
       {0, 0, 2999, 2999},
       4,
       10,
       1,
       0,
       "-1:-1:0:0:2999:2999"},
      {"over_the_cap_on_an_old_release_fails", 1, 0, {0, 0, 2999, 2999}, 4, 10, 0, -60, ""},
      {"major_eleven_minor_zero_is_an_old_release", 1, 0, {0, 0, 2999, 2999}, 4, 11, 0, -60, ""},
      {"at_the_cap_is_kept",
       1,
       0,
       {0, 0, 2999, 2999},
       9,
       9,
       0,
       0,
       "0:0:0:0:2999:2999,0:1:0:0:2999:2999,0:2:0:0:2999:2999,1:0:0:0:2999:2999,"
       "1:1:0:0:2999:2999,1:2:0:0:2999:2999,2:0:0:0:2999:2999,2:1:0:0:2999:2999,"
       "2:2:0:0:2999:2999"},
      {"first_size_zero_in_system_units_new_release",
       0.0001,
       0,
       {5, 5, 9, 9},
       8000,
       10,
       1,
       0,
       "-1:-1:5:5:9:9"},
      {"first_size_zero_in_system_units_old_release", 0.0001, 0, {5, 5, 9, 9}, 8000, 9, 3, -60, ""},
      {"inverted_x_gives_no_rows", 1, 0, {3000, 0, 1000, 500}, 8000, 10, 1, 0, ""},
      // Four billion cells a side: more cells than 64 bits count.
      {"billions_of_cells_a_side_new_release",
       0.001,
       0,
       {0, 0, kFar, kFar},
       8000,
       10,
       1,
       0,
       "-1:-1:0:0:4000000000:4000000000"},
      {"billions_of_cells_a_side_old_release", 0.001, 0, {0, 0, kFar, kFar}, 8000, 9, 3, -60, ""},
      // Cells at the last 64-bit values (a grid of one system unit) are held
      // below the last value: the ranges end, a level's offset added.
      {"cells_at_the_last_64_bit_values",
       0.001,
       0,
       {kLast - 2, 0, kLast, 0},
       8000,
       10,
       1,
       0,
       "9223372036854775805:0:9223372036854775805:0:9223372036854775807:0,"
       "9223372036854775806:0:9223372036854775805:0:9223372036854775807:0"},
      {"a_level_offset_at_the_last_64_bit_values",
       0.001,
       0.001,
       {kLast - 9, 0, kLast - 5, 0},
       8000,
       10,
       1,
       0,
       "9223372036854775806:16777216:9223372036854775798:0:9223372036854775802:0"},
  };
  int32_t id = 20;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    DB_StreamRecord *s = grid_stream(++id);
    s->layer->gsize1 = k.g1;
    s->layer->gsize2 = k.g2;
    s->layer->gsize3 = 0;
    conn()->max_grids_per_feature = k.max_cells;
    conn()->release_major = k.major;
    conn()->release_minor = k.minor;
    COMPRESSED_FEATURE f{};
    envelope(&f, 7, k.env[0], k.env[1], k.env[2], k.env[3]);
    EXPECT_EQ(db_gen_feature_spix_records(s, &f), k.status);
    EXPECT_EQ(db_execute_insert_spix(s), 0);
    EXPECT_EQ(rows_of(id, 7), k.rows);
  }
  // Sparse mode tests cells one by one: an envelope of billions of cells a
  // side (past the cap for any connected shape) is refused untested.
  DB_StreamRecord *s = grid_stream(++id);
  s->layer->gsize1 = 0.001;
  s->layer->gsize2 = s->layer->gsize3 = 0;
  s->layer->layer_mask |= 0x20;
  conn()->max_grids_per_feature = 8000;
  COMPRESSED_FEATURE f{};
  envelope(&f, 7, 0, 0, kFar, kFar);
  EXPECT_EQ(db_gen_feature_spix_records(s, &f), SE_GRID_TOO_SMALL);
  EXPECT_EQ(db_execute_insert_spix(s), 0);
  EXPECT_EQ(rows_of(id, 7), "");
}

TEST_F(GridIndex, FullArraysInsertAtOnce) {
  DB_StreamRecord *s = grid_stream(40, 3);
  EXPECT_EQ(s->spix_capacity, 3);
  EXPECT_EQ(db_execute_insert_spix(s), 0) << "nothing buffered";
  conn()->release_major = 10, conn()->release_minor = 1;
  COMPRESSED_FEATURE f{};
  envelope(&f, 5, 0, 0, 4500, 500);  // cells (0..4, 0): five rows
  ASSERT_EQ(db_gen_feature_spix_records(s, &f), 0);
  EXPECT_EQ(s->spix_rows, 2) << "two rows stay buffered";
  EXPECT_EQ(rows_of(40, 5), "0:0:0:0:4500:500,1:0:0:0:4500:500,2:0:0:0:4500:500")
      << "the first three cells, gx outer";
  ASSERT_EQ(db_execute_insert_spix(s), 0);
  EXPECT_EQ(s->spix_rows, 0);
  EXPECT_EQ(count_of(u"FROM s40 WHERE sp_fid = 5"), 5);
}

TEST_F(GridIndex, BufferLayoutFollowsThePlan) {
  create_layer(41, DB_STORAGE_QELBINARY | 0x1e, 1);
  const struct {
    const char *name;
    int32_t array_size, plan, attributes_needed, attribute_rows, capacity;
  } cases[] = {
      {"stream_array_size", 7, 2, 1, 3, 7},
      {"search_with_attributes_takes_the_attribute_rows", 7, 4, 1, 3, 3},
      {"points_search_with_attributes", 7, 11, 1, 2, 2},
      {"search_without_attributes_keeps_the_array_size", 7, 4, 0, 3, 7},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    DB_StreamRecord *s = open_stream(41, k.array_size);
    s->query.plan = k.plan;
    s->query.attributes_needed = k.attributes_needed;
    s->attribute_rows = k.attribute_rows;
    s->spix_rows = 9;
    s->spatial_search_counters[0] = s->spatial_search_counters[2] = 4;
    ASSERT_EQ(db_stream_spix_buffer_alloc(s, 0), 0);
    EXPECT_NE(s->spatial_index_rows, nullptr);
    EXPECT_EQ(s->spix_capacity, k.capacity);
    EXPECT_EQ(s->spix_rows, 0);
    EXPECT_EQ(s->spatial_search_counters[0] + s->spatial_search_counters[2], 0);
    db_buffer_deactivate(s);
  }
  // A stream that claimed no buffer is laid out, but takes no rows.
  DB_StreamRecord *bare = open_stream(41, 5);
  ASSERT_EQ(db_stream_spix_buffer_alloc(bare, 1), 0);
  EXPECT_EQ(bare->spix_capacity, 5);
  COMPRESSED_FEATURE f{};
  EXPECT_EQ(db_gen_feature_spix_records(bare, &f), SE_INVALID_POINTER);
}

TEST_F(GridIndex, DuplicateCellRollsTheTransactionBack) {
  DB_StreamRecord *s = grid_stream(42);
  conn()->release_major = 10, conn()->release_minor = 1;
  dbtest::exec(conn(), u"INSERT INTO t42 VALUES (1, 1)", DB_EXEC_PLAIN);
  COMPRESSED_FEATURE f{};
  envelope(&f, 1, 0, 0, 500, 500);
  ASSERT_EQ(db_gen_feature_spix_records(s, &f), 0);
  ASSERT_EQ(db_gen_feature_spix_records(s, &f), 0);
  dbtest::LogCapture log;
  EXPECT_EQ(db_execute_insert_spix(s), SE_DB_IO_ERROR);
  EXPECT_TRUE(log.contains("db_execute_insert_spix Execute Error")) << "logged";
  EXPECT_NE(conn()->xerr.dbms_error, 0);
  EXPECT_EQ(count_of(u"FROM t42"), 0) << "the business row went with the rollback";
  EXPECT_EQ(count_of(u"FROM s42"), 0);
}

}  // namespace
}  // namespace geomtest

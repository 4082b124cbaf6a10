// Ids from the shared sequences against the real server: raster and band
// ids from a sequence made on first need, blocks handed to two real
// processes never overlapping, the refusals of the feature-id ranges, and
// a layer's feature-id sequence started and cleared.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <vector>

#include "db_layers.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_test_db.h"
#include "shared_fixture.h"

namespace {

using sharedtest::utf8;

std::u16string S_num(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

bool S_write_all(int fd, const std::vector<int32_t> &ids) {
  const char *at = reinterpret_cast<const char *>(ids.data());
  size_t left = ids.size() * sizeof(int32_t);
  while (left > 0) {
    ssize_t n = write(fd, at, left);
    if (n <= 0) return false;
    at += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

class IdRangesTest : public sharedtest::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    rec_.conn = conn();
    rec_.qel_id = 3;
    column_.rastercolumn_id = 5;
    std::copy(owner().begin(), owner().end(), column_.owner);
    column_.minimum_id = 1000;
  }
  void TearDown() override {
    SM_shared_registration_touch(&rec_, 0);  // empties the registration cache
    while (SM_LayerIdRange *e = rec_.layer_id_ranges) {
      rec_.layer_id_ranges = e->next;
      free(e);
    }
    SharedStateTest::TearDown();
  }
  static int32_t S_largest(void *largest, const SE_RasterColumnRecord *) {
    return *static_cast<int32_t *>(largest);
  }
  // Two child processes, each with a connection and record of its own,
  // take `each` ids with take (false: a failure); the ids must all be
  // distinct and none of those already taken.
  void expect_disjoint_ids(int each, std::set<int32_t> taken,
                           const std::function<bool(SM_ServerRecord *, int32_t *)> &take) {
    std::vector<int> pipes;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; p++) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(fds[0]);
        auto other = open_another();
        SM_ServerRecord mine{};
        mine.conn = other->get();
        std::vector<int32_t> ids(each, 0);
        for (int32_t &id : ids)
          if (!take(&mine, &id)) _exit(2);
        _exit(S_write_all(fds[1], ids) ? 0 : 2);
      }
      close(fds[1]);
      pipes.push_back(fds[0]);
      children.push_back(child);
    }
    size_t before = taken.size(), total = 0;
    for (int fd : pipes) {
      int32_t id;
      while (read(fd, &id, sizeof id) == static_cast<ssize_t>(sizeof id)) {
        taken.insert(id);
        total++;
      }
      close(fd);
    }
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(total, children.size() * static_cast<size_t>(each));
    EXPECT_EQ(taken.size(), before + total);
  }
  SM_ServerRecord rec_{};
  SE_RasterColumnRecord column_{};
};

TEST_F(IdRangesTest, RasterAndBandIdsFromTheirSequences) {
  int32_t largest = 1500, id = 0;
  // Raster ids start at the larger of the largest id + 1 and the minimum.
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, S_largest, &largest, &id), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(id, 1501);
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, S_largest, &largest, &id), 0);
  EXPECT_EQ(id, 1502);
  largest = 0;
  ASSERT_EQ(SM_rasterband_get_id(&rec_, &column_, S_largest, &largest, &id), 0);
  EXPECT_EQ(id, 1);  // band ids ignore the minimum
  EXPECT_EQ(SM_raster_clear_ids(&rec_, &column_), 0);
  EXPECT_EQ(SM_raster_clear_ids(&rec_, &column_), SE_TABLE_NOEXIST);
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, S_largest, &largest, &id), 0);
  EXPECT_EQ(id, 1000);
  // Another owner's column gets no sequence.
  SE_RasterColumnRecord foreign = column_;
  std::u16string other = u"SOMEONE_ELSE";
  std::fill(std::begin(foreign.owner), std::end(foreign.owner), 0);
  std::copy(other.begin(), other.end(), foreign.owner);
  EXPECT_EQ(SM_raster_get_id(&rec_, &foreign, S_largest, &largest, &id), -1);
  EXPECT_EQ(SM_raster_clear_ids(&rec_, &foreign), 0);
  EXPECT_EQ(SM_raster_return_id(&rec_), 0);

  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 1, 2), SE_NOT_SUPPORTED_FOR_OBJECT);
  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 1, -1), -1);
}

// A TABLE_REGISTRY row of the test schema.
void S_register(DB_ConnectionRecord *conn, const std::u16string &owner, int id,
                const std::u16string &table, int flags, int minimum_id) {
  EXPECT_EQ(repotest::exec(conn,
                           u"INSERT INTO table_registry (registration_id, table_name, owner, "
                           u"rowid_column, object_flags, registration_date, minimum_id) "
                           u"VALUES (" +
                               S_num(id) + u", '" + table + u"', '" + owner + u"', 'OBJECTID', " +
                               S_num(flags) + u", 0, " + S_num(minimum_id) + u")"),
            0);
}

// A connection that can read layers: its layers cache.
void S_layers_cache(DB_ConnectionRecord *conn) {
  db_free_layers_cache(conn);
  EXPECT_EQ(db_layers_cache_create(conn, 10), 0);
}

// Layers of the test schema: 7 binary, 8 ST_GEOMETRY.
void S_add_layers(DB_ConnectionRecord *conn, const std::u16string &owner) {
  EXPECT_EQ(repotest::exec(
                conn,
                u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
                u"falsem, munits, object_flags, srtext) VALUES (3, 0, 0, 1000, 0, 1, 0, 1, 1, "
                u"'UNKNOWN')"),
            0)
      << utf8(conn->xerr.message);
  struct Row {
    int id;
    const char16_t *table;
    int eflags;
    std::u16string owner;
  } rows[] = {{7, u"ROADS", 0x1000002, owner}, {8, u"PARCELS", 0x4000002, owner}};
  for (const Row &r : rows) {
    repotest::exec(conn, u"CREATE TABLE " + std::u16string(r.table) + u" (objectid INTEGER)");
    EXPECT_EQ(
        repotest::exec(conn,
                       u"INSERT INTO layers (layer_id, owner, table_name, spatial_column, "
                       u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, "
                       u"cdate, minimum_id, srid, base_layer_id) VALUES (" +
                           S_num(r.id) + u", '" + r.owner + u"', '" + r.table + u"', 'SHAPE', " +
                           S_num(r.eflags) + u", 0, 100, 0, 0, 0, 0, 10, 10, 1, 0, 3, 0)"),
        0)
        << utf8(conn->xerr.message);
  }
  S_layers_cache(conn);
}

int32_t S_largest_fid(void *largest, int32_t) { return *static_cast<int32_t *>(largest); }

// The feature-id sequence of a layer: started after the largest id, never
// for spatial-type storage; blocks of the sequence's
// increment served from the record; cleared with its block.
TEST_F(IdRangesTest, LayerFeatureIdSequenceStartAndClear) {
  S_add_layers(conn(), owner());
  auto sequences = [&] {
    return q(u"SELECT COUNT(*) FROM user_sequences WHERE sequence_name IN ('I7', 'I8')");
  };
  int32_t largest = 99;
  ASSERT_EQ(SM_layer_set_fid_start(&rec_, 7, S_largest_fid, &largest), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_sequences WHERE sequence_name = 'I7'"), "1");
  struct Case {
    int32_t layer;
    int32_t answer;  // of the callback
    int expected;
  } starts[] = {{7, 5, 0}, {8, 5, 0}, {12345, 5, -1}};
  for (const Case &c : starts) {
    SCOPED_TRACE(c.layer);
    largest = c.answer;
    int rc = SM_layer_set_fid_start(&rec_, c.layer, S_largest_fid, &largest);
    if (c.expected == 0)
      EXPECT_EQ(rc, 0);
    else
      EXPECT_LT(rc, 0);
  }
  EXPECT_EQ(sequences(), "1");  // 7 kept its start; 8 got none

  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 7, 1), 100);
  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 7, 1), 101);
  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 7, 0), 102);
  ASSERT_NE(rec_.layer_id_ranges, nullptr);
  EXPECT_EQ(rec_.layer_id_ranges->left, 8u);
  // A layer with a block needs no start even when its sequence is gone.
  largest = -7;
  EXPECT_EQ(SM_layer_set_fid_start(&rec_, 7, S_largest_fid, &largest), 0);

  EXPECT_EQ(SM_layer_clear_fids(&rec_, 7), 0);
  EXPECT_EQ(rec_.layer_id_ranges, nullptr);
  EXPECT_EQ(sequences(), "0");
  EXPECT_EQ(SM_layer_clear_fids(&rec_, 7), SE_TABLE_NOEXIST);
  // Without a block the callback's failure comes back and nothing is made.
  EXPECT_EQ(SM_layer_set_fid_start(&rec_, 7, S_largest_fid, &largest), -7);
  EXPECT_EQ(sequences(), "0");
  largest = 0;
  ASSERT_EQ(SM_layer_set_fid_start(&rec_, 7, S_largest_fid, &largest), 0);
  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 7, 1), 1);
}

// Feature ids near the last 32-bit one: the block ends with it, and the
// next value past it is refused (-41) rather than handed out wrapped.
TEST_F(IdRangesTest, LayerFeatureIdsEndWithTheLastThirtyTwoBitId) {
  S_add_layers(conn(), owner());
  int32_t largest = 2147483640;
  ASSERT_EQ(SM_layer_set_fid_start(&rec_, 7, S_largest_fid, &largest), 0)
      << utf8(conn()->xerr.message);
  for (int64_t id = 2147483641; id <= 2147483647; id++)
    EXPECT_EQ(SM_layer_get_fid_range(&rec_, 7, 1), id) << utf8(conn()->xerr.message);
  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 7, 1), SE_VALUE_TOO_LARGE);
}

// Row ids given back: ranges next to the held one join it; of two apart
// the entry keeps the higher one (the other goes to the pool).
TEST_F(IdRangesTest, ReturnedRowIdRangesJoinOrKeepTheHigher) {
  S_register(conn(), owner(), 61, u"ROADS", 3, 1);
  SE_Registration reg{};
  ASSERT_EQ(SM_shared_registration_get(&rec_, 61, &reg), 0) << utf8(conn()->xerr.message);
  ASSERT_NE(rec_.registration_cache, nullptr);
  const SM_RegistrationEntry &e = *rec_.registration_cache;
  struct Case {
    uint32_t first, count;
    uint32_t held_first, held_count;  // the entry's range afterwards
  } cases[] = {{100, 10, 100, 10},    // no range yet: kept
               {110, 5, 100, 15},     // just above
               {90, 10, 90, 25},      // just below
               {10, 5, 90, 25},       // apart and lower: to the pool
               {0, 0, 90, 25},        // nothing given back
               {500, 20, 500, 20}};   // apart and higher: kept, the held one to the pool
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(SM_registration_return_rowid_range(&rec_, 61, c.first, c.count), 0);
    EXPECT_EQ(e.range_held, 1);
    EXPECT_EQ(e.first_id, c.held_first);
    EXPECT_EQ(e.count, c.held_count);
  }
  // A registration the record does not cache sends its range to the pool.
  EXPECT_EQ(SM_registration_return_rowid_range(&rec_, 62, 7, 3), 0);
  EXPECT_EQ(rec_.registration_cache->next, nullptr);
}

// Closing a record gives its held row ids back to the pool once: the
// next requests get them once, then ids from the sequence.
TEST_F(IdRangesTest, AClosedRecordGivesItsHeldRowIdsBackOnce) {
  S_register(conn(), owner(), 64, u"ROADS", 3, 1);
  ASSERT_EQ(repotest::exec(conn(), u"CREATE TABLE roads (objectid INTEGER)"), 0);
  SM_ServerRecord *rec = nullptr;
  ASSERT_EQ(SM_server_open(conn(), qeltest::database_name().c_str(), 0, 1, 0, 60, 0, &rec, nullptr),
            0)
      << utf8(conn()->xerr.message);
  SE_Registration reg{};
  ASSERT_EQ(SM_shared_registration_get(rec, 64, &reg), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(SM_registration_return_rowid_range(rec, 64, 500, 20), 0);
  SM_server_close(rec);
  struct Step {
    uint32_t first, count;
  } const steps[] = {{500, 20}, {1, 32}};  // then two blocks of the new sequence
  for (const Step &step : steps) {
    SCOPED_TRACE(step.first);
    int64_t last_empty = 0;
    uint32_t first = 0, count = 0;
    ASSERT_EQ(DBS_registration_get_rowid_range(conn(), &reg, 20, 16, &last_empty, &first, &count),
              0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(first, step.first);
    EXPECT_EQ(count, step.count);
  }
}

// Two processes take 10,000 feature ids each from one layer in blocks:
// no id twice.
TEST_F(IdRangesTest, FeatureIdBlocksOfTwoProcessesNeverOverlap) {
  constexpr int kIds = 10000;
  S_add_layers(conn(), owner());
  int32_t largest = 0;
  ASSERT_EQ(SM_layer_set_fid_start(&rec_, 7, S_largest_fid, &largest), 0);
  expect_disjoint_ids(kIds, {}, [](SM_ServerRecord *mine, int32_t *id) {
    if (!mine->layer_id_ranges) S_layers_cache(mine->conn);  // a fresh connection
    return (*id = SM_layer_get_fid_range(mine, 7, 1)) > 0;
  });
}

// Two processes take 10,000 ids each from one column: no id twice.
TEST_F(IdRangesTest, IdsOfTwoProcessesNeverOverlap) {
  constexpr int kIds = 10000;
  int32_t largest = 0, first = 0;
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, S_largest, &largest, &first),
            0);  // the sequence exists
  expect_disjoint_ids(kIds, {first}, [&](SM_ServerRecord *mine, int32_t *id) {
    return SM_raster_get_id(mine, &column_, S_largest, &largest, id) == 0;
  });
}

// Row ids taken: from the entry's held range first (the rest kept), else
// from the table's sequence, which the owner's first request makes.
TEST_F(IdRangesTest, RowIdRangesFromTheHeldRangeThenTheSequence) {
  S_register(conn(), owner(), 63, u"ROADS", 3, 1);
  ASSERT_EQ(repotest::exec(conn(), u"CREATE TABLE roads (objectid INTEGER)"), 0);
  ASSERT_EQ(repotest::exec(conn(), u"INSERT INTO roads VALUES (99)"), 0);
  uint32_t first = 0, count = 0;
  SE_Registration reg{};
  ASSERT_EQ(SM_shared_registration_get(&rec_, 63, &reg), 0);
  ASSERT_EQ(SM_registration_return_rowid_range(&rec_, 63, 500, 20), 0);
  struct Case {
    uint32_t wanted, first, count;
    int held;
  } cases[] = {{5, 500, 5, 1}, {100, 505, 15, 0}};
  for (const Case &c : cases) {
    ASSERT_EQ(
        SM_registration_get_rowid_range(&rec_, 63, c.wanted, nullptr, nullptr, &first, &count), 0);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(rec_.registration_cache->range_held, c.held);
  }
  // Nothing held: the owner's first request makes R63 after the largest id.
  ASSERT_EQ(SM_registration_get_rowid_range(&rec_, 63, 16, nullptr, nullptr, &first, &count), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(first, 100u);
  EXPECT_GE(count, 1u);
  EXPECT_EQ(rec_.registration_cache->increment, 16);
}

// Resetting a table's ids: the row-id sequence starts again at the
// registration's minimum (the held range dropped), the layer's at its
// minimum feature id.
TEST_F(IdRangesTest, ResetIdsStartsRowAndFeatureIdsOver) {
  S_add_layers(conn(), owner());
  ASSERT_EQ(repotest::exec(conn(), u"UPDATE layers SET minimum_id = 50 WHERE layer_id = 7"), 0);
  S_layers_cache(conn());
  S_register(conn(), owner(), 64, u"ROADS", 2 | 4, 300);
  SE_Registration reg{};
  ASSERT_EQ(SM_shared_registration_get(&rec_, 64, &reg), 0);
  int32_t largest = 700;
  ASSERT_EQ(SM_layer_set_fid_start(&rec_, 7, S_largest_fid, &largest), 0);
  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 7, 1), 701);
  ASSERT_EQ(SM_registration_return_rowid_range(&rec_, 64, 900, 10), 0);
  ASSERT_EQ(SM_reset_ids(&rec_, u"ROADS", &reg), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rec_.registration_cache->range_held, 0);
  EXPECT_EQ(q(u"SELECT min_value || ':' || increment_by FROM user_sequences WHERE sequence_name = "
              u"'R64'"),
            "1:16");
  uint32_t value = 0;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  DBS_registered_table_make_sequence_name(conn(), &reg, name);
  ASSERT_EQ(DBS_sequence_get_nextval(conn(), name, &value), 0);
  EXPECT_EQ(value, 300u);
  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 7, 1), 50);
}

}  // namespace

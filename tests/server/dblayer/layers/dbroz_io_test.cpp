// Extent merges, change counters and the dialect against the real server:
// a stream's written extent merged into a copy of its cached layer by the
// table of rules, and ROZ_tables_last_modified read one table at a time and
// in batches of 100.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_layers.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// Drives DB_layer_update_extent and the change-counter reads over one live connection. The fixture
// stores a layer with the envelope 0..10 on both axes, replaces the connection's layer cache and
// installs a clock callback. The merge test then rewrites the stored row for each case, steps the
// clock, fetches the layer into a stream and merges the stream's extent. The counter test shares
// the fixture but works on its own table, which it creates partway through, after checking the
// reads without it.
uint32_t g_time = 1;
uint32_t S_time(void *, int32_t) { return g_time; }

class LayerServices : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // A skip in the base SetUp returns from that method alone, so this one has to stop by itself
    // before it touches the connection.
    if (IsSkipped()) return;
    conn()->host_block.layer_change_time_cb = S_time;
    db_free_layers_cache(conn());
    ASSERT_EQ(db_layers_cache_create(conn(), 5), 0);
    exec(conn(),
         u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
         u"munits, "
         u"object_flags, srtext) VALUES (1, 0, 0, 1000, 0, 1, 0, 1, 1, 'UNKNOWN')");
    exec(conn(), u"CREATE TABLE t1 (id INTEGER)");
    exec(conn(),
         u"INSERT INTO layers (layer_id, owner, table_name, spatial_column, eflags, layer_mask, "
         u"gsize1, "
         u"gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (1, '" +
             owner() + u"', 'T1', 'SHAPE', 134217728, 0, 0, 0, 0, 0, 0, 10, 10, 0, 1, 0)");
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp as well, when there may be no connection.
    if (conn()) conn()->host_block.layer_change_time_cb = nullptr;
    RepositoryTest::TearDown();
  }
};

TEST_F(LayerServices, ExtentMergeRules) {
  struct Case {
    const char *what;
    const char16_t *stored; /* SET clause of the stored layer */
    // Extents run minx, miny, maxx, maxy. In zm, elements 0 and 2 are the low and high z: {-7, 0,
    // 7, 0} ends as minz -7 and maxz 7. A low value above its high one, as in {1, 1, -1, -1}, is
    // an empty range.
    double extent[4], zm[4];
    int status;
    double minx, maxx, minz, maxz;
  } const cases[] = {
      {"empty stored envelope",
       u"minx = 9.999e35, miny = 9.999e35, maxx = -9.999e35, maxy = -9.999e35",
       {1, 2, 3, 4},
       {1, 1, -1, -1},
       0,
       1,
       3,
       0,
       0},
      {"strictly inside", u"eflags = 134217728", {1, 1, 9, 9}, {1, 1, -1, -1}, -1, 0, 10, 0, 0},
      {"touching the boundary",
       u"eflags = 134217728",
       {0, 1, 9, 9},
       {1, 1, -1, -1},
       0,
       0,
       10,
       0,
       0},
      {"beyond it", u"eflags = 134217728", {-5, 1, 9, 12}, {1, 1, -1, -1}, 0, -5, 10, 0, 0},
      {"z without the z flag", u"minz = 0, maxz = 1", {1, 1, 9, 9}, {-7, 0, 7, 0}, -1, 0, 10, 0, 1},
      {"z with the z flag",
       u"eflags = 134283264, minz = 0, maxz = 1",
       {1, 1, 9, 9},
       {-7, 0, 7, 0},
       0,
       0,
       10,
       -7,
       7},
      {"empty stream envelope",
       u"eflags = 134217728",
       {5, 5, 1, 1},
       {1, 1, -1, -1},
       -1,
       0,
       10,
       0,
       0},
  };
  DB_StreamRecord *stream = static_cast<DB_StreamRecord *>(calloc(1, sizeof(DB_StreamRecord)));
  stream->connection = conn();
  for (const Case &c : cases) {
    exec(
        conn(),
        u"UPDATE layers SET minx = 0, miny = 0, maxx = 10, maxy = 10, minz = 0, maxz = 0, eflags = "
        u"134217728 WHERE layer_id = 1");
    exec(conn(), u"UPDATE layers SET " + std::u16string(c.stored) + u" WHERE layer_id = 1");
    // The row was changed by plain SQL, behind the layer cache. A new value from the clock
    // callback lets the next fetch see the cached layer as out of date.
    g_time++;
    ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 1, &stream->layer), 0) << c.what;
    for (int i = 0; i < 4; i++) {
      stream->write_extent[i] = c.extent[i];
      stream->write_zm_range[i] = c.zm[i];
    }
    SE_LayerRecord out{};
    // The output is filled even when the status is -1: the strictly inside case expects maxx 10,
    // which the zeroed record does not hold. Touching the boundary gives 0 although no bound
    // moves.
    EXPECT_EQ(DB_layer_update_extent(stream, &out), c.status) << c.what;
    EXPECT_EQ(out.minx, c.minx) << c.what;
    EXPECT_EQ(out.maxx, c.maxx) << c.what;
    EXPECT_EQ(out.minz, c.minz) << c.what;
    EXPECT_EQ(out.maxz, c.maxz) << c.what;
  }
  // A stream without a layer has nothing to merge into and gets -1. The layer was not allocated
  // here, so it is dropped, not freed.
  stream->layer = nullptr;
  SE_LayerRecord out{};
  EXPECT_EQ(DB_layer_update_extent(stream, &out), -1);
  free(stream);
}

TEST_F(LayerServices, ChangeCounters) {
  SE_WCHAR name[DB_TABLE_NAME_UNITS] = u"t1";
  int32_t count = -5;
  EXPECT_EQ(DB_roztable_get_timestamp(conn(), name, &count), SE_TABLE_NOEXIST);
  DB_RozTimestamp *list = nullptr;
  int32_t n = 0;
  EXPECT_EQ(DB_roztable_get_timestamp_list(conn(), &list, &n), SE_TABLE_NOEXIST);

  exec(conn(),
       u"CREATE TABLE roz_tables_last_modified (table_name VARCHAR2(160), last_modified_count "
       u"INTEGER)");
  // 250 rows make the list read take three batches, of 100, 100 and 50, so a short last batch is
  // covered.
  exec(conn(),
       u"BEGIN FOR i IN 1..250 LOOP INSERT INTO roz_tables_last_modified VALUES ('T' || i, i * 2); "
       u"END LOOP; "
       u"END;");
  ASSERT_EQ(DB_roztable_get_timestamp(conn(), name, &count), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(utf8(name), "T1");  // upper-cased in place
  // Spliced into a statement as it stands, this text would close the literal and add a condition
  // true for every row. The expected status shows that it matches none.
  SE_WCHAR missing[DB_TABLE_NAME_UNITS] = u"NOSUCH' OR '1'='1";
  EXPECT_EQ(DB_roztable_get_timestamp(conn(), missing, &count), SE_TABLE_NOEXIST);

  ASSERT_EQ(DB_roztable_get_timestamp_list(conn(), &list, &n), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(n, 250);
  long sum = 0;
  for (int i = 0; i < n; i++) sum += list[i].count;
  // The counts are 2, 4, up to 500, which add up to 250 * 251 = 62750; a lost batch would lower
  // the sum.
  EXPECT_EQ(sum, 250L * 251L);
  free(list);
  EXPECT_EQ(DB_dbms_get_id(), 1);

  // Tables whose names differ in case alone: a name reads its own table's
  // row as SQL reads the name, and becomes that table as stored.
  exec(conn(), u"INSERT INTO roz_tables_last_modified VALUES ('Gsq', 7)");
  exec(conn(), u"INSERT INTO roz_tables_last_modified VALUES ('GSQ', 9)");
  const struct {
    const char16_t *name;
    int status;
    int32_t count;
    const char *stored;
  } cases[] = {{u"\"Gsq\"", 0, 7, "Gsq"},
               {u"gsq", 0, 9, "GSQ"},
               {u"\"GSQ\"", 0, 9, "GSQ"},
               {u"\"gsq\"", SE_TABLE_NOEXIST, -1, "gsq"}};
  for (const auto &c : cases) {
    SE_WCHAR table[DB_TABLE_NAME_UNITS] = {};
    SES_wstrcpy(table, c.name);
    // The starting value shows that a failed read leaves count alone, as the last case expects -1.
    count = -1;
    EXPECT_EQ(DB_roztable_get_timestamp(conn(), table, &count), c.status) << utf8(c.name);
    EXPECT_EQ(count, c.count) << utf8(c.name);
    // The buffer is rewritten on failure too: "gsq" in quotes loses them although no row matches.
    EXPECT_EQ(utf8(table), c.stored);
  }
}

}  // namespace
}  // namespace repotest

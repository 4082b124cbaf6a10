// The connection's raster column cache on its own: entries current while
// the host's change time stays, stale entries moved to the free list and
// reused, the newest entry found first, deletes, and the caller's
// coordinate reference kept as the caller's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_layers.h"
#include "kvr_coordref.h"
#include "qel_status.h"

namespace {

class RasterColumnCache : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
    conn_->host_block.raster_change_time_cb = &RasterColumnCache::S_tlm;
    tlm_ = 5;
  }
  void TearDown() override {
    db_rastercolumn_cache_free(conn_);
    EXPECT_EQ(conn_->rastercolumn_cache, nullptr);
    EXPECT_EQ(conn_->rastercolumn_free, nullptr);
    free(conn_);
  }
  static uint32_t S_tlm(void *) { return tlm_; }
  static SE_RasterColumnRecord column(int32_t id, int32_t minimum) {
    SE_RasterColumnRecord r{};
    r.rastercolumn_id = id;
    r.minimum_id = minimum;
    return r;
  }
  int check(int32_t id, SE_RasterColumnRecord *out) {
    uint32_t tlm = 0;
    int rc = db_rastercolumn_cache_check(conn_, id, nullptr, nullptr, nullptr, nullptr, out, &tlm);
    EXPECT_EQ(tlm, tlm_);
    return rc;
  }
  DB_ConnectionRecord *conn_ = nullptr;
  static uint32_t tlm_;
};

uint32_t RasterColumnCache::tlm_ = 5;

TEST_F(RasterColumnCache, CurrentStaleReusedAndDeleted) {
  SE_RasterColumnRecord a = column(1, 10), b = column(1, 20), out{};
  ASSERT_EQ(db_rastercolumn_cache_add(conn_, &a, tlm_), 0);
  ASSERT_EQ(db_rastercolumn_cache_add(conn_, &b, tlm_), 0);
  ASSERT_EQ(check(1, &out), 0);
  EXPECT_EQ(out.minimum_id, 20);  // the newer of two entries
  EXPECT_EQ(check(2, &out), -1);

  tlm_ = 6;  // one change time covers every raster column
  DB_RasterColumnCache *newest = conn_->rastercolumn_cache;
  EXPECT_EQ(check(1, &out), -1);
  EXPECT_EQ(conn_->rastercolumn_free, newest);
  SE_RasterColumnRecord c = column(3, 30);
  ASSERT_EQ(db_rastercolumn_cache_add(conn_, &c, tlm_), 0);
  EXPECT_EQ(conn_->rastercolumn_cache, newest);  // the free entry reused
  EXPECT_EQ(conn_->rastercolumn_free, nullptr);
  ASSERT_EQ(check(3, &out), 0);
  EXPECT_EQ(out.minimum_id, 30);

  db_rastercolumn_cache_delete(conn_, nullptr, 3);
  EXPECT_EQ(check(3, &out), -1);
  EXPECT_EQ(conn_->rastercolumn_free, nullptr);  // deleted entries are freed
}

// Entries are found and deleted by owner, table and column as the
// catalogue stores them: the column "Rast" of the table "Gsq" is not its
// upper-case twin RAST, whichever is newer.
TEST_F(RasterColumnCache, NamesComparedAsStored) {
  const struct {
    int32_t id;
    const char16_t *table, *column;
  } entries[] = {{1, u"Gsq", u"Rast"}, {2, u"Gsq", u"RAST"}, {3, u"GSQ", u"Rast"}};
  for (const auto &e : entries) {
    SE_RasterColumnRecord r = column(e.id, e.id);
    db_wcopy(r.owner, DB_OWNER_NAME_UNITS, u"QEL");
    db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, e.table);
    db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, e.column);
    ASSERT_EQ(db_rastercolumn_cache_add(conn_, &r, tlm_), 0);
  }
  auto found = [this](const char16_t *table, const char16_t *column) {
    SE_RasterColumnRecord out{};
    uint32_t tlm = 0;
    int rc = db_rastercolumn_cache_check(conn_, 0, u"", u"QEL", table, column, &out, &tlm);
    return rc == 0 ? out.rastercolumn_id : rc;
  };
  const struct {
    const char16_t *table, *column;
    int32_t id;
  } cases[] = {{u"Gsq", u"Rast", 1},  {u"Gsq", u"RAST", 2},  {u"GSQ", u"Rast", 3},
               {u"GSQ", u"RAST", -1}, {u"Gsq", u"rast", -1}, {u"Gsq", nullptr, 2}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
    EXPECT_EQ(found(cases[i].table, cases[i].column), cases[i].id) << "case " << i;
  SE_RasterColumnRecord gone = column(0, 0);
  db_wcopy(gone.owner, DB_OWNER_NAME_UNITS, u"QEL");
  db_wcopy(gone.table_name, DB_TABLE_NAME_UNITS, u"Gsq");
  db_wcopy(gone.column_name, DB_COLUMN_NAME_UNITS, u"Rast");
  db_rastercolumn_cache_delete(conn_, &gone, 0);
  EXPECT_EQ(found(u"Gsq", u"Rast"), -1);
  EXPECT_EQ(found(u"Gsq", u"RAST"), 2);
  EXPECT_EQ(found(u"GSQ", u"Rast"), 3);
}

// The entry keeps its own copy of the coordinate reference: the caller's
// text buffer receives the text and the caller's pointers stay.
TEST_F(RasterColumnCache, CoordinateReferenceCopies) {
  KvrCoordRefRecord cr{};
  char text[1024] = "PROJCS[\"a\"]";
  cr.description = text;
  cr.srid = 7;
  cr.xyunits = 1000;
  SE_RasterColumnRecord a = column(1, 1);
  a.coordref = &cr;
  ASSERT_EQ(db_rastercolumn_cache_add(conn_, &a, tlm_), 0);
  std::strcpy(text, "changed");  // the entry does not share the caller's text

  KvrCoordRefRecord mine{};
  char mine_text[1024] = {0};
  mine.description = mine_text;
  SE_RasterColumnRecord out{};
  out.coordref = &mine;
  ASSERT_EQ(check(1, &out), 0);
  EXPECT_EQ(out.coordref, &mine);
  EXPECT_EQ(mine.description, mine_text);
  EXPECT_STREQ(mine_text, "PROJCS[\"a\"]");
  EXPECT_EQ(mine.srid, 7);
  EXPECT_EQ(mine.xyunits, 1000);

  SE_RasterColumnRecord bare{};
  ASSERT_EQ(check(1, &bare), 0);
  EXPECT_EQ(bare.coordref, nullptr);
  SE_RasterColumnRecord none = column(2, 1);
  ASSERT_EQ(db_rastercolumn_cache_add(conn_, &none, tlm_), 0);
  ASSERT_EQ(check(2, &out), 0);
  EXPECT_EQ(out.coordref, nullptr);  // the entry has none
}

}  // namespace

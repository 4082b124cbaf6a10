// Binding a cached spatial node to the next search against the real
// server: the grid values of the search window for each grid storage, and
// the rows per fetch the node keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "cursor_cache_fixture.h"
#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_instance.h"
#include "db_query.h"
#include "kvr_coordref.h"

namespace instancetest {
namespace {

class SpatialCursorParams : public CursorCaches {};

TEST_F(SpatialCursorParams, ReusedSpatialNodeIsBoundToTheNewSearchWindow) {
  KvrCoordRef cref = nullptr;
  ASSERT_EQ(KvrCoordRefCreate(&cref), 0);
  std::unique_ptr<std::remove_pointer_t<KvrCoordRef>, void (*)(KvrCoordRef)> owned(cref,
                                                                                   KvrCoordRefFree);
  ASSERT_EQ(KvrCoordRefSetXY(cref, 0, 0, 10), 0);  // 10 system units per layer unit
  const struct {
    const char *name;
    int32_t storage;
    double gsizes[3];
    int32_t level;
    int32_t window[4];
    int64_t bound_min_gx;  // the searched level's first bind value
  } cases[] = {
      {"binary_one_level", DB_STORAGE_QELBINARY, {100, 0, 0}, 0, {2500, 100, 7100, 900}, 2},
      {"wkb_level_two", DB_STORAGE_OGCWKB, {10, 100, 0}, 1, {7500, -50, 9000, 40}, 7 + 0x1000000},
      {"lob_three_levels", DB_STORAGE_QELLOB, {1, 10, 100}, 2, {-999, 0, 0, 0}, 0x2000000},
      {"sdo_binds_no_grid", DB_STORAGE_SDO_GEOMETRY, {100, 0, 0}, 0, {2500, 0, 0, 0}, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    auto layer = [&](const Query &q) {
      q->layer->eflags = k.storage;
      q->layer->gsize1 = k.gsizes[0];
      q->layer->gsize2 = k.gsizes[1];
      q->layer->gsize3 = k.gsizes[2];
    };
    {
      Query first(conn_, 3, {u"NAME"});
      layer(first);
      ASSERT_NE(add(first), nullptr);
    }
    Query q(conn_, 3, {u"NAME"});
    layer(q);
    q->layer->coordref = cref;
    q->grid_level = k.level;
    memcpy(q->search_envelope, k.window, sizeof k.window);
    DB_SpatialCursorNode *node = nullptr;
    ASSERT_EQ(db_cache_spatial_scan_by_id(conn_, q.get(), 3, &node), 0);
    ASSERT_EQ(db_cache_spatial_set_cursor_params(q.get(), node), 0);
    int64_t bound = -1;
    db_varnumber_to_int64(q->grid_bind_values[0], &bound);
    EXPECT_EQ(bound, k.bound_min_gx);
    bool grid = k.storage != DB_STORAGE_SDO_GEOMETRY;
    EXPECT_EQ(q->grid_sizes[0], grid ? static_cast<int64_t>(k.gsizes[0] * 10) : 0);
    for (int i = 0; grid && i < 4; i++) {
      int64_t w = 0;
      db_varnumber_to_int64(q->search_envelope_varnums[i], &w);
      EXPECT_EQ(w, k.window[i]);
    }
    for (int level = 0; level < 3; level++) {  // levels without a grid size stay 0
      if (k.gsizes[level] == 0) {
        EXPECT_EQ(q->grid_envelopes[level][0], 0);
      }
    }
    q->layer->coordref = nullptr;
    db_cache_spatial_free_orphans_by_id(conn_, 3);
  }
}

TEST_F(SpatialCursorParams, SpatialNodeKeepsItsRowsPerFetch) {
  const struct {
    const char *name;
    int32_t query_kind, blob_open, blob_pending;
    int32_t rows;  // 0: left to the attribute set-up
  } cases[] = {
      {"array_size", 5, 0, 0, 10},
      {"open_blob_statements_read_row_by_row", 5, 1, 0, 1},
      {"pending_blob_fetch", 5, 1, 1, 10},
      {"kind_4_with_blob_statements", 4, 1, 1, 0},
      {"kind_11", 11, 0, 0, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    auto flags = [&](const Query &q) {
      q->layer->eflags = DB_STORAGE_SDO_GEOMETRY;  // no grid to convert
      q->blob_statements_open = k.blob_open;
      q->blob_fetch_pending = k.blob_pending;
    };
    {
      // Open BLOB statements without a statement index key the node by one
      // column fewer than the select list has.
      Query first(conn_, 3, {u"NAME", u"LANES"}, nullptr, k.query_kind);
      flags(first);
      DB_SDA_DEF *sda = add(first);
      ASSERT_NE(sda, nullptr);
      ASSERT_NE(sda, &first->spatial_sda);
      EXPECT_EQ(sda->fetch_arrays ? sda->fetch_arrays->array_rows : 0, k.rows);
    }
    // The next search through the node fetches as many rows at a time.
    Query next(conn_, 3, {u"NAME", u"LANES"}, nullptr, k.query_kind);
    flags(next);
    next->attribute_rows = 77;
    DB_SpatialCursorNode *node = nullptr;
    ASSERT_EQ(db_cache_spatial_scan_by_id(conn_, next.get(), 3, &node), 0);
    ASSERT_EQ(db_cache_spatial_set_cursor_params(next.get(), node), 0);
    EXPECT_EQ(next->attribute_rows, k.rows ? k.rows : 77);
    db_cache_spatial_free_orphans_by_id(conn_, 3);
  }
}

}  // namespace
}  // namespace instancetest

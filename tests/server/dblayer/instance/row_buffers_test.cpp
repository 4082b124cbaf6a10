// The row-buffer pools against the real server: each kind sized from the
// stream's settings, claimed by one stream at a time, reused after its
// release, and never handed to a stream it cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_instance_fixture.h"
#include "db_row_buffers.h"
#include "db_st_geometry.h"
#include "instance_internal.h"
#include "qel_status.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

using Stream = LayerStream;

// Counts busy and idle nodes alike, since it never looks at in_use, so a pool that grew shows even
// after its streams released their buffers. A null head gives 0.
template <typename Node>
int pool_size(const Node *head) {
  int n = 0;
  for (; head; head = head->next) n++;
  return n;
}

class RowBuffers : public OwnerConnectionTest {};

TEST(RowBufferSizes, FeatureAndSpatialIndexArithmetic) {
  // row_points is the shape buffer divided by the rows: 400000 / 100 is 4000. The least accepted
  // is 16 bytes a row, so 1600 bytes pass for 100 rows, while 1599 leave only 15 and are refused.
  // Zero rows get the same status instead of a division by zero.
  const struct {
    const char *name;
    int32_t rows, shape, status, row_points;
  } cases[] = {
      {"4000_points_bytes_a_row", 100, 400000, 0, 4000},
      {"16_bytes_a_row", 100, 1600, 0, 16},
      {"one_byte_short", 100, 1599, SE_SHAPE_BUFFER_TOO_SMALL, 0},
      {"no_rows", 0, 1600, SE_SHAPE_BUFFER_TOO_SMALL, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    int32_t row_points = 0;
    EXPECT_EQ(db_buffer_feature_params(k.rows, k.shape, &row_points), k.status);
    EXPECT_EQ(row_points, k.row_points);
  }
  // A row takes 148 bytes and the total is rounded up to a multiple of 8: 3 rows make 444, hence
  // 448, while 2 rows make 296, which is a multiple already.
  EXPECT_EQ(db_buffer_spatial_index_bytes(3), 448);  // 444 rounded up
  EXPECT_EQ(db_buffer_spatial_index_bytes(2), 296);
}

TEST_F(RowBuffers, EachKindIsSizedForTheStreamThatClaimsIt) {
  // The arguments after the connection are the rows per array, the attribute buffer's bytes and
  // the shape buffer's bytes; the sizes expected below all follow from these three.
  Stream s(conn_, 100, 50000, 400000);
  ASSERT_EQ(db_buffer_attr_initialize(conn_, s.get()), 0);
  ASSERT_EQ(db_buffer_spatial_initialize(conn_, s.get()), 0);
  ASSERT_EQ(db_cache_set_buffer_ptrs(s.get(), BUFFER_ATTRIBUTE | BUFFER_FEATURE_AND_INDEX), 0);

  auto *a = static_cast<DB_AttributeBuffer *>(s->attribute_buffer_node);
  ASSERT_EQ(a, conn_->attribute_buffers);  // the initialised head
  EXPECT_EQ(a->size, 50000);
  EXPECT_EQ(s->attribute_capacity, 50000);
  EXPECT_EQ(s->attribute_base, a->buffer);

  auto *f = static_cast<DB_FeatureBuffer *>(s->spatial_buffer_node);
  ASSERT_EQ(f, conn_->feature_buffers);
  // 602 bytes a row for 100 rows. The points buffer takes the whole shape size, 400000, which
  // gives each row the 4000 bytes checked below.
  EXPECT_EQ(f->row_block_size, 60200);
  EXPECT_EQ(f->points_buffer_size, 400000);
  EXPECT_EQ(s->points_row_size, 4000);
  EXPECT_EQ(s->feature_block, f->row_block);
  EXPECT_EQ(s->fid_list, f->fid_list);
  // This write and the next touch the last element of their arrays, id 99 of 100 and byte 399999
  // of 400000. Nothing is read back: an allocation that is too short can only show as a crash or
  // under a memory checker.
  s->fid_list[99] = 7;  // n ids
  static_cast<char *>(f->points_buffer)[399999] = 1;

  auto *x = static_cast<DB_SpatialIndexBuffer *>(s->spatial_index_buffer_node);
  ASSERT_EQ(x, conn_->spatial_index_buffers);
  // 148 bytes for each of 100 rows, with no rounding needed.
  EXPECT_EQ(x->size, 14800);
  EXPECT_EQ(s->spatial_index_rows, x->buffer);
  EXPECT_TRUE(a->in_use && f->in_use && x->in_use);

  // A shape buffer under 16 bytes a row is refused.
  Stream tiny(conn_, 100, 50000, 1599);
  EXPECT_EQ(db_cache_set_buffer_ptrs(tiny.get(), BUFFER_FEATURE), SE_SHAPE_BUFFER_TOO_SMALL);
}

TEST_F(RowBuffers, SdoGeometryBufferHoldsItsObjects) {
  // The storage argument is what makes the same initialize call build the SDO_GEOMETRY pool here,
  // where a stream without it gets a feature buffer.
  Stream s(conn_, 5, 1000, 1600, DB_STORAGE_SDO_GEOMETRY);
  ASSERT_EQ(db_buffer_spatial_initialize(conn_, s.get()), 0) << utf8(conn_->xerr.message);
  ASSERT_EQ(db_cache_set_buffer_ptrs(s.get(), BUFFER_SPATIAL), 0);
  auto *g = static_cast<DB_SpatialBuffer *>(s->spatial_buffer_node);
  ASSERT_EQ(g, conn_->spatial_buffers);
  EXPECT_EQ(g->ready_rows, 5);
  EXPECT_EQ(s->sdo_rows, 5);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_NE(g->geometries[i], nullptr);
    EXPECT_NE(g->geometry_indicators[i], nullptr);
    EXPECT_NE(g->points[i], nullptr);
    EXPECT_NE(g->elem_infos[i], nullptr);
    EXPECT_NE(g->ordinates[i], nullptr);
  }
  // The stream holds pointers into the node rather than copies: sdo_arrays has the array itself,
  // sdo_first its first element.
  EXPECT_EQ(s->sdo_arrays[0], g->geometries);
  EXPECT_EQ(s->sdo_first[0], g->geometries[0]);
  db_buffer_deactivate(s.get());
  // The node can still be read after its release because it stays in the connection's pool; only
  // the stream's pointer to it is cleared.
  EXPECT_EQ(g->in_use, 0);
  EXPECT_EQ(s->spatial_buffer_node, nullptr);
}

// A feature buffer claimed for an ST_GEOMETRY layer carries the type's
// arrays: objects with their points locators, piece buffers and the two
// attribute groups; one made for another storage gets them on its claim.
TEST_F(RowBuffers, StGeometryLayersGetTheTypesArrays) {
  // The type is created once per process: CREATE TYPE without OR REPLACE fails on a name that
  // already exists, as it would when the test is repeated.
  static bool made = false;
  if (!made) {
    sys_exec(std::u16string(u"GRANT CREATE TYPE TO ") + kRepoUser);
    ASSERT_EQ(db_execute_ddlsql(conn_,
                                u"CREATE TYPE ST_GEOMETRY AS OBJECT (entity NUMBER(38), numpts "
                                u"NUMBER(38), minx NUMBER, miny NUMBER, maxx NUMBER, maxy NUMBER, "
                                u"minz NUMBER, maxz NUMBER, minm NUMBER, maxm NUMBER, area NUMBER, "
                                u"len NUMBER, srid NUMBER(38), points BLOB)",
                                1, DB_EXEC_PLAIN),
              0)
        << utf8(conn_->xerr.message);
    made = true;
  }
  // The length counts the terminating zero and is doubled because each UTF-16 unit takes two
  // bytes.
  memcpy(conn_->st_geometry_owner, kRepoUser, (std::u16string(kRepoUser).size() + 1) * 2);
  {
    // The inner scope matters: the stream's end releases its node, so the ST_GEOMETRY stream
    // below, with the same rows and bytes, can claim that very node.
    Stream plain(conn_, 4, 1000, 1600);  // made without the ST arrays
    ASSERT_EQ(db_buffer_spatial_initialize(conn_, plain.get()), 0);
    ASSERT_EQ(db_cache_set_buffer_ptrs(plain.get(), BUFFER_FEATURE), 0);
    EXPECT_EQ(conn_->feature_buffers->st_work_4, nullptr);
  }
  Stream s(conn_, 4, 1000, 1600, DB_STORAGE_ST_GEOMETRY);
  ASSERT_EQ(db_cache_set_buffer_ptrs(s.get(), BUFFER_FEATURE), 0) << utf8(conn_->xerr.message);
  auto *f = static_cast<DB_FeatureBuffer *>(s->spatial_buffer_node);
  ASSERT_EQ(f, conn_->feature_buffers);  // the same buffer, grown
  EXPECT_EQ(f->st_rows, 4);
  ASSERT_NE(f->st_type, nullptr);
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    ASSERT_NE(f->st_objects[i], nullptr);
    EXPECT_NE(static_cast<DB_StgeomObject *>(f->st_objects[i])->points, nullptr);
    EXPECT_NE(f->st_object_indicators[i], nullptr);
    EXPECT_NE(f->st_points_locators[i], nullptr);
    EXPECT_EQ(f->st_piece_sizes[i], 400);  // 1600 bytes over 4 rows
    EXPECT_EQ(f->st_piece_flags[i], 1);
  }
  for (int e = 0; e < DB_ST_GROUP_ARRAYS; e++) {
    SCOPED_TRACE(e);
    // Comparing the two truth values checks both ways: entries 15 to 18 must be null in the fetch
    // group and the others set, and in the bind group only entry 14 may be null.
    EXPECT_EQ(f->st_fetch_group[e] == nullptr, e >= 15 && e <= 18);
    EXPECT_EQ(f->st_bind_group[e] == nullptr, e == 14);
  }
  EXPECT_EQ(s->st_fetch_group, f->st_fetch_group);
  EXPECT_EQ(s->st_bind_group, f->st_bind_group);
  EXPECT_EQ(s->st_work[3], f->st_work_4);
  // A stream of more rows passes the buffer over for one of its own.
  Stream wider(conn_, 8, 1000, 3200, DB_STORAGE_ST_GEOMETRY);
  // Released before the wider claim, so that the node is free and can be passed over only for its
  // size: it has arrays for 4 rows and 8 are needed.
  db_buffer_deactivate(s.get());
  ASSERT_EQ(db_cache_set_buffer_ptrs(wider.get(), BUFFER_FEATURE), 0);
  EXPECT_NE(wider->spatial_buffer_node, f);
  EXPECT_EQ(static_cast<DB_FeatureBuffer *>(wider->spatial_buffer_node)->st_rows, 8);
  conn_->st_geometry_owner[0] = 0;
}

TEST_F(RowBuffers, NeverHandedToTwoLiveStreams) {
  // Held by pointer so that this stream can end in mid-test while the second still holds its
  // buffers.
  auto first = std::make_unique<Stream>(conn_, 10, 1000, 1600);
  Stream second(conn_, 10, 1000, 1600);
  ASSERT_EQ(db_cache_set_buffer_ptrs(first->get(), BUFFER_FEATURE_AND_INDEX), 0);
  ASSERT_EQ(db_cache_set_buffer_ptrs(second.get(), BUFFER_FEATURE_AND_INDEX), 0);
  EXPECT_NE(first->get()->spatial_buffer_node, second->spatial_buffer_node);
  EXPECT_NE(first->get()->spatial_index_buffer_node, second->spatial_index_buffer_node);
  EXPECT_EQ(pool_size(conn_->feature_buffers), 2);
  // Saved before the stream goes, and used afterwards only for comparing addresses.
  void *first_node = first->get()->spatial_buffer_node;
  first.reset();  // released

  Stream third(conn_, 10, 1000, 1600);
  ASSERT_EQ(db_cache_set_buffer_ptrs(third.get(), BUFFER_FEATURE_AND_INDEX), 0);
  EXPECT_EQ(third->spatial_buffer_node, first_node);
  EXPECT_EQ(pool_size(conn_->feature_buffers), 2);

  // A refresh keeps the stream on its own buffer.
  ASSERT_EQ(db_buffer_set_array_ptrs(third.get(), BUFFER_FEATURE_AND_INDEX), 0);
  EXPECT_EQ(third->spatial_buffer_node, first_node);
  EXPECT_NE(second->spatial_buffer_node, first_node);

  // Without a layer, deactivating changes nothing.
  SE_LayerRecord *layer = second->layer;
  second->layer = nullptr;
  db_buffer_deactivate(second.get());
  EXPECT_NE(second->spatial_buffer_node, nullptr);
  // Put back because a deactivation without a layer does nothing, as just shown, and would leave
  // the buffers claimed.
  second->layer = layer;
}

TEST_F(RowBuffers, NodesTooSmallForTheStreamArePassedOver) {
  Stream small(conn_, 10, 1000, 1600);
  ASSERT_EQ(db_cache_set_buffer_ptrs(small.get(), BUFFER_ATTRIBUTE | BUFFER_FEATURE_AND_INDEX), 0);
  void *small_attr = small->attribute_buffer_node, *small_feature = small->spatial_buffer_node;
  db_buffer_deactivate(small.get());
  // Cleared by hand, so the attribute node is free for the first case whatever the deactivation
  // above does with it.
  static_cast<DB_AttributeBuffer *>(small_attr)->in_use = 0;

  // The reused column speaks of the attribute node alone, which is why more_rows expects true: its
  // attribute size is still 1000. The last two cases run with the larger node of the second case
  // free as well, and still expect the first one. A node larger than needed is accepted, as 500
  // bytes in the 1000-byte node show.
  const struct {
    const char *name;
    int32_t rows, attr, shape;
    bool reused;
  } cases[] = {
      {"same_sizes", 10, 1000, 1600, true},
      {"more_attribute_bytes", 10, 2000, 1600, false},
      {"more_rows", 20, 1000, 3200, true},
      {"fewer_rows", 5, 500, 800, true},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Stream s(conn_, k.rows, k.attr, k.shape);
    ASSERT_EQ(db_cache_set_buffer_ptrs(s.get(), BUFFER_ATTRIBUTE | BUFFER_FEATURE_AND_INDEX), 0);
    EXPECT_EQ(s->attribute_buffer_node == small_attr, k.reused);
    EXPECT_GE(s->attribute_capacity, k.attr);
    // Only more_rows gets here: 20 rows need 12040 bytes of row block, where the first node was
    // made for 10 rows, or 6020 bytes.
    if (k.rows > 10) {
      EXPECT_NE(s->spatial_buffer_node, small_feature);
    }
    auto *f = static_cast<DB_FeatureBuffer *>(s->spatial_buffer_node);
    EXPECT_GE(f->row_block_size, 602 * k.rows);
    EXPECT_GE(f->points_buffer_size, k.shape);
    // Frees the attribute node for the next case; without it the first node would stay claimed and
    // the later reuse checks would fail.
    static_cast<DB_AttributeBuffer *>(s->attribute_buffer_node)->in_use = 0;
  }
  // The smaller nodes stayed in the pools for later streams.
  EXPECT_GE(pool_size(conn_->attribute_buffers), 2);
}

// The counterpart of the refresh that keeps its buffer: here the settings of a live stream double
// after its claim, so the refresh has to release the old node and claim one that fits. The old
// node is read afterwards, which works because it stays in the pool.
TEST_F(RowBuffers, RefreshNeverKeepsABufferTooSmallForTheStream) {
  Stream s(conn_, 10, 1000, 1600);
  ASSERT_EQ(db_cache_set_buffer_ptrs(s.get(), BUFFER_FEATURE_AND_INDEX), 0);
  auto *small = static_cast<DB_FeatureBuffer *>(s->spatial_buffer_node);
  s->stream_settings.array_size = 20;
  s->stream_settings.points_buffer_size = 3200;
  ASSERT_EQ(db_buffer_set_array_ptrs(s.get(), BUFFER_FEATURE_AND_INDEX), 0);
  auto *f = static_cast<DB_FeatureBuffer *>(s->spatial_buffer_node);
  EXPECT_NE(f, small);
  EXPECT_EQ(small->in_use, 0);  // given back
  EXPECT_GE(f->row_block_size, 602 * 20);
  // At least 2960 bytes, 148 for each of the 20 rows: the index buffer has to follow the new row
  // count as well.
  EXPECT_GE(static_cast<DB_SpatialIndexBuffer *>(s->spatial_index_buffer_node)->size,
            db_buffer_spatial_index_bytes(20));
}

}  // namespace
}  // namespace instancetest

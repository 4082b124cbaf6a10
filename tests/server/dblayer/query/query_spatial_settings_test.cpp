// The spatial settings a host gives a stream: the shape column's
// coordinate reference and dimension flags (refused for another column),
// the layer record a filter shape makes for a column without layer, and
// the two fixed answers.
#include <gtest/gtest.h>

#include "db_query.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "query_fixture.h"

namespace querytest {
namespace {

class SpatialSettings : public QueryTest {
 protected:
  void TearDown() override {
    stream_->column_defs = nullptr;  // the test's
    stream_->column_count = 0;
    if (stream_->layer == &layer_) stream_->layer = nullptr;
    QueryTest::TearDown();
  }
  // Columns ID (integer) and SHAPE (the shape column).
  void describe() {
    defs_[0].qel_type = DB_COLTYPE_INT32;
    defs_[1].qel_type = DB_COLTYPE_SHAPE;
    stream_->column_defs = defs_;
    stream_->column_count = 2;
  }
  SE_COLUMN_DEFW defs_[2] = {};
  SE_LayerRecord layer_ = {};
};

KvrCoordRef S_reference(int32_t srid) {
  KvrCoordRef r = nullptr;
  EXPECT_EQ(KvrCoordRefCreate(&r), 0);
  if (r) r->srid = srid;
  return r;
}

TEST_F(SpatialSettings, TheShapeColumnAloneTakesAReferenceAndDimensions) {
  // Before the describe any column is taken; the stream owns each reference
  // it is given (the first is freed by the second, the second by the close).
  EXPECT_EQ(DB_stream_set_coordref(stream_, 7, S_reference(1)), 0);
  EXPECT_EQ(DB_stream_set_coordref(stream_, 7, S_reference(2)), 0);
  EXPECT_EQ(stream_->coordref->srid, 2);
  EXPECT_EQ(DB_stream_set_shape_dimension(stream_, 7, 0x40000), 0) << "nothing described, nothing changed";

  describe();
  stream_->layer = &layer_;
  layer_.eflags = DB_STORAGE_QELBINARY;
  KvrCoordRef third = S_reference(3);
  EXPECT_EQ(DB_stream_set_coordref(stream_, 0, third), SE_INVALID_COLUMN_TYPE);
  KvrCoordRefFree(third);  // refused: still the caller's
  EXPECT_EQ(DB_stream_set_shape_dimension(stream_, 0, 0x40000), SE_INVALID_COLUMN_TYPE);
  EXPECT_EQ(DB_stream_set_shape_dimension(stream_, 2, 0x40000), SE_INVALID_COLUMN_TYPE) << "past the columns";
  EXPECT_EQ(layer_.eflags, DB_STORAGE_QELBINARY);
  EXPECT_EQ(DB_stream_set_shape_dimension(stream_, 1, 0x40000), 0);
  EXPECT_EQ(layer_.eflags, DB_STORAGE_QELBINARY | 0x40000);
  EXPECT_EQ(DB_stream_set_coordref(stream_, 1, S_reference(4)), 0);
  EXPECT_EQ(stream_->coordref->srid, 4);
}

TEST_F(SpatialSettings, AFilterShapeGivesTheColumnALayerRecordOfItsOwn) {
  COMPRESSED_FEATURE shape{};
  shape.coordref = S_reference(9);
  shape.coordref->xyunits = 1000;
  for (int call = 0; call < 2; call++) {
    SCOPED_TRACE(call == 0 ? "made" : "made again");
    // Kind 5 is neither spatial type: the record alone.
    ASSERT_EQ(DB_stream_set_spatial_filter_shape(stream_, 5, 0, 4326 + call, 1, 0, 0, nullptr, nullptr, nullptr,
                                                 &shape),
              0);
    ASSERT_NE(stream_->layer, nullptr);
    EXPECT_EQ(stream_->layer->layer_id, -1);
    EXPECT_EQ(stream_->layer->eflags, 0);
    ASSERT_NE(stream_->layer->coordref, nullptr);
    EXPECT_EQ(stream_->layer->coordref->srid, 4326 + call) << "the given srid over the shape's";
    EXPECT_EQ(stream_->layer->coordref->xyunits, 1000);
    EXPECT_EQ(stream_->storage_kind, 0);
  }
  KvrCoordRefFree(shape.coordref);
  EXPECT_EQ(DB_stream_set_srid_filter(stream_, 4326, 1), 0);
  int64_t id = 5;
  EXPECT_EQ(DB_stream_get_last_aincr_id(stream_, u"T", &id), SE_NOT_SUPPORTED_FOR_OBJECT);
  EXPECT_EQ(SE_NOT_SUPPORTED_FOR_OBJECT, -83);
  EXPECT_EQ(id, 5);
}

}  // namespace
}  // namespace querytest

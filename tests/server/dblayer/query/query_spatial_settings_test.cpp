// The spatial settings a host gives a stream: the shape column's
// coordinate reference and dimension flags (refused for another column),
// the layer record a filter shape makes for a column without layer, and
// the two fixed answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_instance.h"
#include "db_query.h"
#include "kvr_coordref.h"
#include "kvr_shape.h"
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
  EXPECT_EQ(DB_stream_set_shape_dimension(stream_, 7, 0x40000), 0)
      << "nothing described, nothing changed";

  describe();
  stream_->layer = &layer_;
  layer_.eflags = DB_STORAGE_QELBINARY;
  KvrCoordRef third = S_reference(3);
  EXPECT_EQ(DB_stream_set_coordref(stream_, 0, third), SE_INVALID_COLUMN_TYPE);
  KvrCoordRefFree(third);  // refused: still the caller's
  EXPECT_EQ(DB_stream_set_shape_dimension(stream_, 0, 0x40000), SE_INVALID_COLUMN_TYPE);
  EXPECT_EQ(DB_stream_set_shape_dimension(stream_, 2, 0x40000), SE_INVALID_COLUMN_TYPE)
      << "past the columns";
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
    ASSERT_EQ(DB_stream_set_spatial_filter_shape(stream_, 5, 0, 4326 + call, 1, 0, 0, nullptr,
                                                 nullptr, nullptr, &shape),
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

// A filter shape of kind 4 (an SDO_GEOMETRY column without layer) gives
// the column the SDO metadata the host describes: geodetic bounds for
// coordinate-system kind 2, else the xy extent; z and m ranges for the
// dimension flags (unknown when inverted or not given); the shape is
// written into the column's bind object. Kind 3 (ST_GEOMETRY) stages the
// shape as the column's bind values.
TEST_F(SpatialSettings, FilterShapesOfTheSpatialTypesDescribeTheirColumn) {
  struct Case {
    const char *name;
    int32_t kind, srid, coordsys, dims;
    std::vector<double> extent, z, m;
    std::vector<std::u16string> names;
    std::vector<double> bounds;  // lower, upper per dimension
  };
  const Case kCases[] = {
      {"projected, extent",
       4,
       3857,
       1,
       0,
       {-10, -20, 30, 40},
       {},
       {},
       {u"X", u"Y"},
       {-10, 30, -20, 40}},
      {"geodetic", 4, 4326, 2, 0, {-10, -20, 30, 40}, {}, {}, {u"X", u"Y"}, {-180, 180, -90, 90}},
      {"with z and m",
       4,
       0,
       1,
       0x10000 | 0x80000,
       {0, 0, 100, 100},
       {5, 9},
       {7, 3},
       {u"X", u"Y", u"DEFAULT_3D", u"M"},
       {0, 100, 0, 100, 5, 9, 0, 0}},
  };
  // The connection's row buffers, which an opened instance has, hold the
  // column's SDO objects.
  DB_ConnectionRecord *c0 = conn();
  const bool opened = !c0->feature_buffers;
  if (opened) {
    ASSERT_EQ(db_cache_init(&c0), 0);
  }
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    COMPRESSED_FEATURE shape{};
    KvrCoordRef ref = S_reference(c.srid);
    ref->xyunits = 1000;
    ASSERT_EQ(KvrsShapeInit(&shape, ref), 0);
    KvrShapeEnvelope box{1, 2, 3, 4};
    ASSERT_EQ(KvrShapeGenerateRectangle(&shape, &box), 0);
    ASSERT_EQ(SES_feature_compress(&shape, 0), 0);
    ASSERT_EQ(DB_stream_set_spatial_filter_shape(
                  stream_, c.kind, 7, c.srid, c.coordsys, c.dims, 3, c.extent.data(),
                  c.z.empty() ? nullptr : c.z.data(), c.m.empty() ? nullptr : c.m.data(), &shape),
              0)
        << dbtest::utf8(stream_->extended_error.message);
    EXPECT_EQ(stream_->storage_kind, DB_STORAGE_SDO_GEOMETRY);
    EXPECT_EQ(stream_->layer->eflags & (DB_STORAGE_SDO_GEOMETRY | 0x80),
              DB_STORAGE_SDO_GEOMETRY | 0x80);
    EXPECT_EQ((stream_->layer->layer_mask & 0x2) != 0, c.coordsys == 2);
    EXPECT_EQ(stream_->filter_shape_set, 1);
    EXPECT_EQ(stream_->filter_shape_value, 7);
    const DB_SdoGeomMetadata &md = stream_->sdo_metadata;
    EXPECT_EQ(md.srid, c.srid);
    EXPECT_EQ(stream_->sqltype.metadata_srid, c.srid);
    EXPECT_EQ(stream_->sqltype.index_dims, 3) << "the metadata value";
    EXPECT_EQ(stream_->sqltype.metadata_preset, 1) << "no metadata row read over the host's";
    ASSERT_EQ(md.dimension_count, int32_t(c.names.size()));
    for (size_t d = 0; d < c.names.size(); d++) {
      EXPECT_EQ(std::u16string(md.dims[d].name), c.names[d]) << d;
      EXPECT_DOUBLE_EQ(md.dims[d].lower_bound, c.bounds[2 * d]) << d;
      EXPECT_DOUBLE_EQ(md.dims[d].upper_bound, c.bounds[2 * d + 1]) << d;
    }
    stream_->feature = nullptr;  // the caller's shape
    SES_comp_feature_free(&shape);
    KvrCoordRefFree(ref);
  }
  DB_stream_close(stream_, 0, 1);  // the stream's SDO objects go back first
  if (opened) db_cache_free(conn());
}

}  // namespace
}  // namespace querytest

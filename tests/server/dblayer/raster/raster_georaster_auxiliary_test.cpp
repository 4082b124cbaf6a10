// GeoRaster colour maps and statistics kept in the stored metadata as
// auxiliary objects, against the server: set, read, replaced and removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_instance.h"
#include "oci_fault.h"
#include "raster_georaster_fixture.h"

namespace rastertest {
namespace {

// Colour maps and statistics set, read, replaced and removed inside the
// raster's metadata; a layer without a subLayer gets one.
TEST_F(GeoRasterTest, ColourMapAndStatisticsLiveInTheMetadata) {
  make(3);
  std::vector<SE_RasterBandRecord> bands = {S_band(1, 9, 64 << 16, 0, 8, 8, 0, 0, 7, 7),
                                            S_band(2, 9, 64 << 16, 0, 8, 8, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 9;
  v.band_count = v.band_slots = 2;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;

  RasterColormap map;
  map.depth = 1;
  map.count = 3;
  map.entries = {1, 2, 3, 4, 5, 6, 700, 800, 900};
  std::vector<unsigned char> bytes = map.serialize();
  ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 3, 9, 1, 3, bytes.data(),
                                                int32_t(bytes.size()), 1),
            0)
      << xerr();
  EXPECT_EQ(value(1, u"layerInfo/subLayer/colorMap/colors/cell[3]/@green"), "800");
  void *data = nullptr;
  int32_t size = 0;
  ASSERT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, 1, 3, &data, &size), 0) << xerr();
  RasterColormap back;
  ASSERT_TRUE(back.deserialize(data, size));
  EXPECT_EQ(back.kind, RasterColormap::kRGB);
  EXPECT_EQ(back.depth, 1) << "components above 255";
  EXPECT_EQ(back.count, 3);
  EXPECT_EQ(back.entries, map.entries);
  free(data);

  SeStatistics stats;
  stats.min = 1;
  stats.max = 250;
  stats.mean = 100.5;
  stats.stddev = 12.25;
  stats.histogram = {3, 0, 7};
  bytes = stats.serialize();
  for (int32_t layer : {1, 2}) {
    SCOPED_TRACE(layer);
    ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 3, 9, layer, 2, bytes.data(),
                                                  int32_t(bytes.size()), 1),
              0)
        << xerr();
    ASSERT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, layer, 2, &data, &size), 0)
        << xerr();
    SeStatistics read;
    ASSERT_TRUE(read.deserialize(data, size));
    free(data);
    EXPECT_EQ(read.min, 1);
    EXPECT_EQ(read.max, 250);
    EXPECT_EQ(read.getMean(), 100.5);
    EXPECT_EQ(read.getStdDev(), 12.25);
    EXPECT_EQ(read.histogram, stats.histogram);
  }
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM " + table() +
                u" t, TABLE(XMLSEQUENCE(EXTRACT(t.raster.metadata, "
                u"'/georasterMetadata/layerInfo/subLayer', " +
                kNs + u"))) u"),
            "2")
      << "layer 1's statistics beside its colour map, layer 2 in a subLayer of its own";
  // The colour map replaced, then the statistics of layer 2 removed.
  map.count = 1;
  map.depth = 0;
  map.entries = {9, 8, 7};
  bytes = map.serialize();
  ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 3, 9, 1, 3, bytes.data(),
                                                int32_t(bytes.size()), 1),
            0)
      << xerr();
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM " + table() +
                u" t, TABLE(XMLSEQUENCE(EXTRACT(t.raster.metadata, "
                u"'/georasterMetadata/layerInfo/subLayer/colorMap/colors/cell', " +
                kNs + u"))) u"),
            "1");
  // Inside the caller's user transaction the removal, though asked to
  // commit, is taken back with the caller's rollback.
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 3, 9, 2, 2, bytes.data(), -1, 1), 0)
      << xerr();
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  ASSERT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, 2, 2, &data, &size), 0) << xerr();
  free(data);
  ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 3, 9, 2, 2, bytes.data(), -1, 1), 0)
      << xerr();
  ub4 live = QELOCIObjectInstances();
  EXPECT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, 2, 2, &data, &size),
            SE_INVALID_RASTER_STATISTICS);
  EXPECT_EQ(QELOCIObjectInstances(), live) << "the failing read frees the value it fetched";
  EXPECT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, 1, 2, &data, &size), 0);
  free(data);
  EXPECT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, 1, 5, &data, &size),
            SE_NO_AUXILIARY_OBJECT);
  EXPECT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 77, 1, 2, &data, &size),
            SE_RASTER_ID_NOT_FOUND);

  // A colour map of as many entries as its largest cell value plus one:
  // none without cells, at most 512 (the row's raster id becomes 1). A
  // cell without a value names no entry, a colour a cell lacks is 0 and an
  // alpha it lacks in an RGBA map opaque (the entries where a case gives
  // them, else all 0 but cell 511's).
  const struct {
    const char *name;
    std::u16string cells;
    int status;
    int32_t count;
    int32_t kind = RasterColormap::kRGB;
    std::vector<uint16_t> entries = {};
  } maps[] = {
      {"no cells", u"", 0, 1},
      {"cell 511", u"<cell value=\"511\" red=\"1\" green=\"2\" blue=\"3\"/>", 0, 512},
      {"cell 512", u"<cell value=\"512\" red=\"1\" green=\"2\" blue=\"3\"/>", SE_COLORMAP_TOO_LARGE,
       0},
      {"the last 32-bit cell", u"<cell value=\"2147483647\" red=\"1\" green=\"2\" blue=\"3\"/>",
       SE_COLORMAP_TOO_LARGE, 0},
      {"a cell without a value",
       u"<cell value=\"0\" red=\"1\" green=\"2\" blue=\"3\"/><cell red=\"7\" green=\"8\" "
       u"blue=\"9\"/>",
       0,
       1,
       RasterColormap::kRGB,
       {1, 2, 3}},
      {"a cell without blue",
       u"<cell value=\"1\" red=\"4\" green=\"5\"/>",
       0,
       2,
       RasterColormap::kRGB,
       {0, 0, 0, 4, 5, 0}},
      {"an RGBA cell without alpha",
       u"<cell value=\"0\" red=\"1\" green=\"2\" blue=\"3\" alpha=\"128\"/><cell value=\"1\" "
       u"red=\"4\" green=\"5\" blue=\"6\"/>",
       0,
       2,
       RasterColormap::kRGBA,
       {1, 2, 3, 128, 4, 5, 6, 255}},
  };
  for (const auto &m : maps) {
    SCOPED_TRACE(m.name);
    set_metadata(1,
                 u"<georasterMetadata xmlns=\"http://xmlns.oracle.com/spatial/georaster\">"
                 u"<layerInfo><subLayer><colorMap><colors>" +
                     m.cells + u"</colors></colorMap></subLayer></layerInfo></georasterMetadata>");
    data = nullptr;
    ASSERT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 1, 1, 3, &data, &size), m.status)
        << xerr();
    if (m.status != 0) continue;
    RasterColormap read;
    ASSERT_TRUE(read.deserialize(data, size));
    free(data);
    EXPECT_EQ(read.count, m.count);
    EXPECT_EQ(read.kind, m.kind);
    std::vector<uint16_t> expected(size_t(m.count) * 3, 0);
    for (size_t k = 0; m.count == 512 && k < 3; k++) expected[511 * 3 + k] = uint16_t(k + 1);
    EXPECT_EQ(read.entries, m.entries.empty() ? expected : m.entries);
  }
}

}  // namespace
}  // namespace rastertest

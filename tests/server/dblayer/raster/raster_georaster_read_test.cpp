// GeoRaster values read through a query stream, against the server:
// metadata the band query cannot read refuses the row and says why; a
// pyramid it can read gives the bands its levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster_georaster_fixture.h"

namespace rastertest {
namespace {

// A document the band query cannot read refuses the row with -446 and
// says why; a pyramid it can read gives the bands its levels.
TEST_F(GeoRasterTest, UnreadableMetadataIsRefused) {
  make(2);
  std::vector<SE_RasterBandRecord> bands = {S_band(1, 7, 64 << 16, 0, 8, 8, 0, 0, 7, 7),
                                            S_band(2, 7, 64 << 16, 0, 8, 8, 0, 0, 7, 7),
                                            S_band(3, 7, 64 << 16, 0, 8, 8, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 7;
  v.band_count = v.band_slots = 3;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;
  auto document = [](const std::u16string &raster) {
    return u"<georasterMetadata xmlns=\"http://xmlns.oracle.com/spatial/georaster\">"
           u"<rasterInfo><dimensionSize type=\"ROW\"><size>8</size></dimensionSize>"
           u"<dimensionSize type=\"COLUMN\"><size>8</size></dimensionSize>"
           u"<blocking><rowBlockSize>4</rowBlockSize><columnBlockSize>4</columnBlockSize>"
           u"</blocking>" +
           raster + u"</rasterInfo></georasterMetadata>";
  };
  const struct {
    const char *name;
    std::u16string raster;
    int status;
    const char *message;
  } cases[] = {
      {"cell depth of 2 bits", u"<cellDepth>2BIT</cellDepth>", SE_INVALID_RASTER_METADATA,
       "Invalid cell depth"},
      {"three bands interleaved by band",
       u"<dimensionSize type=\"BAND\"><size>3</size></dimensionSize>"
       u"<interleaving>BSQ</interleaving>",
       SE_INVALID_RASTER_METADATA, "Invalid bandBlockSize"},
      {"unknown pyramid", u"<pyramid><type>INCREASE</type></pyramid>", SE_INVALID_RASTER_METADATA,
       "Invalid pyramid type"},
      {"unknown resampling",
       u"<pyramid><type>DECREASE</type><resampling>SPLINE</resampling></pyramid>",
       SE_INVALID_RASTER_METADATA, "Invalid resampling type"},
      {"unknown compression", u"<compression><type>LZW</type></compression>",
       SE_INVALID_RASTER_METADATA, "Invalid compression type"},
      {"a band count below one", u"<dimensionSize type=\"BAND\"><size>-5</size></dimensionSize>",
       SE_INVALID_RASTER_METADATA, "Invalid dimensionSize"},
      {"100,000 bands", u"<dimensionSize type=\"BAND\"><size>100000</size></dimensionSize>",
       SE_INVALID_RASTER_METADATA, "Invalid dimensionSize"},
      {"a band block of no band",
       u"<dimensionSize type=\"BAND\"><size>3</size></dimensionSize>"
       u"<interleaving>BIP</interleaving><blocking><bandBlockSize>0</bandBlockSize></blocking>",
       SE_INVALID_RASTER_METADATA, "Invalid bandBlockSize"},
      {"a pyramid level past the last cell",
       u"<pyramid><type>DECREASE</type><resampling>NN</resampling><maxLevel>4</maxLevel>"
       u"</pyramid>",
       SE_INVALID_RASTER_METADATA, "Invalid maxLevel"},
      {"three bands interleaved by pixel, a pyramid of 2 levels",
       u"<cellDepth>32BIT_REAL</cellDepth>"
       u"<dimensionSize type=\"BAND\"><size>3</size></dimensionSize>"
       u"<interleaving>BIP</interleaving>"
       u"<pyramid><type>DECREASE</type><resampling>CUBIC</resampling><maxLevel>2</maxLevel>"
       u"</pyramid><compression><type>DEFLATE</type></compression>",
       0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    set_metadata(1, document(c.raster));
    SE_RasterAttrRecord read{};
    int rc = fetch(1, &read);
    EXPECT_EQ(rc, c.status);
    if (rc != 0) {
      EXPECT_EQ(utf8(streams_.back()->extended_error.message), c.message);
    } else {
      ASSERT_EQ(read.band_count, 3);
      EXPECT_EQ(read.bands[2].band_types, (258 << 16) | (4 << 10) | (1 << 8));
      EXPECT_EQ(read.bands[2].band_flags, (2 << 16) | 3);
      EXPECT_EQ(read.bands[2].eminx, 1.0) << "no spatial reference: an empty extent";
    }
    free(read.bands);
  }
}

}  // namespace
}  // namespace rastertest

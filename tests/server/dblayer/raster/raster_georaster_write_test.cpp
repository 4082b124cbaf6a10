// GeoRaster values written through a stream, against the server: the
// metadata document of each value checked element by element, every
// compression code, and the bands the band query makes of the document
// again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster_georaster_fixture.h"

namespace rastertest {
namespace {

// Builds raster records with band descriptions in memory, stores them as rows through the
// fixture's write, then looks at the result from two sides: single elements of the stored metadata
// document, and the band records that fetch makes of it. The band records given to a write are
// locals that the raster record only points to, so they must stay alive until the write returns.
// The row id passed to write is also the key for the later lookups, while the raster id is carried
// inside the record and may differ from it. Element pairs a path in the document with the text
// expected there.
struct Element {
  const char16_t *path;
  const char *text;  // "" for none
};

// Every compression code of band_types written and read back: the name
// the document holds, its quality, and the code the band query makes of
// the name (codes 1 to 3 are other spellings of DEFLATE, JPEG-F and NONE,
// and come back as those).
TEST_F(GeoRasterTest, EveryCompressionCodeReadsBack) {
  make(2);
  // The pixel type sits from bit 16 up, which leaves the compression code its place from bit 10
  // and the interleaving bit 8 below it.
  const int32_t k8u = 64 << 16;
  const struct {
    int32_t code, read_code;
    const char *name, *quality;
  } cases[] = {{0, 0, "NONE", ""},    {1, 4, "DEFLATE", ""}, {2, 6, "JPEG-F", "75"},
               {3, 0, "NONE", ""},    {4, 4, "DEFLATE", ""}, {5, 5, "JPEG-B", "40"},
               {6, 6, "JPEG-F", "40"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    int32_t id = 10 + c.code;
    SE_RasterBandRecord band = S_band(1, id, k8u | (c.code << 10), 0, 8, 8, 0, 0, 80, 80);
    SE_RasterAttrRecord v{};
    v.raster_id = id;
    v.band_count = v.band_slots = 1;
    v.bands = &band;
    // The quality is carried in the upper 16 bits, so 40 << 16 appears as "40" in the document.
    // Code 2 is JPEG too but is left at 0 here, which is why its row of the table expects 75.
    v.compression_quality = c.code >= 5 ? 40 << 16 : 0;
    write(id, &v);
    // A fatal assertion inside a helper ends only that helper, so the test has to stop itself
    // before it reads a row that was not written.
    if (HasFatalFailure()) return;
    EXPECT_EQ(value(id, u"rasterInfo/compression/type"), c.name);
    EXPECT_EQ(value(id, u"rasterInfo/compression/quality"), c.quality);
    SE_RasterAttrRecord read{};
    ASSERT_EQ(fetch(id, &read), 0) << xerr();
    ASSERT_EQ(read.band_count, 1);
    // For code 1 the band goes in as k8u | 1 << 10 and comes back as k8u | 4 << 10; the pixel type
    // must survive the change of code.
    EXPECT_EQ(read.bands[0].band_types, k8u | (c.read_code << 10));
    free(read.bands);
  }
}

// The document of each value, element by element, and the bands the band
// query makes of it again.
// A host's largest sizes are counted in blocks without a wrap: 2^31 - 1
// columns in blocks of 4 are 536,870,912 blocks.
TEST_F(GeoRasterTest, BlockCountsOfTheLargestSizes) {
  make(9);
  // Neither size is a multiple of 4: 2147483647 / 4 is 536870911.75 and 2147483646 / 4 is
  // 536870911.5, and both round up to 536870912. Rounding up by adding 3 first would overflow 32
  // bits.
  std::vector<SE_RasterBandRecord> bands = {
      S_band(1, 11, 64 << 16, 0, 2147483647, 2147483646, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 11;
  v.band_count = v.band_slots = 1;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;
  EXPECT_EQ(value(1, u"rasterInfo/blocking/totalColumnBlocks"), "536870912");
  EXPECT_EQ(value(1, u"rasterInfo/blocking/totalRowBlocks"), "536870912");
}

// Each case is written as a row of its own, then checked in the document, in the object's own
// attributes and in the bands read back.
TEST_F(GeoRasterTest, MetadataDocumentDescribesTheValue) {
  make(1);
  const int32_t k8u = 64 << 16, k16s = 129 << 16;
  RasterColormap map;
  map.count = 2;
  // Three numbers make one entry, so the sixth, 300, is the blue of cell 2. It does not fit in a
  // byte, which shows that colour values are not cut to 8 bits.
  map.entries = {10, 20, 30, 11, 21, 300};
  struct Case {
    const char *name;
    // read_types differs from types where the document cannot give the same bits back: JPEG code 2
    // returns as 6, and the four-band case loses its interleaving bit because its document says
    // BSQ.
    int32_t bands, types, read_types, flags, width, height;
    // The extent runs between pixel centres, so the resolution divides by the size less one: (100
    // - 10) / (10 - 1) = 10 in the first case. Its polynomials turn coordinates into cells: row =
    // 7 - 0.1y gives 0 at y = 70 and 5 at y = 20, column = -1 + 0.1x gives 0 at x = 10 and 9 at x
    // = 100.
    double minx, miny, maxx, maxy;
    int32_t quality;
    const RasterColormap *map;
    std::vector<Element> elements;
  } cases[] = {
      {"one band with a colour map",
       1,
       k8u,
       k8u,
       0x2000,
       10,
       6,
       10,
       20,
       100,
       70,
       0,
       &map,
       {{u"objectInfo/rasterType", "20001"},
        {u"objectInfo/isBlank", "false"},
        {u"objectInfo/defaultRed", "1"},
        {u"objectInfo/defaultBlue", "1"},
        {u"rasterInfo/cellRepresentation", "UNDEFINED"},
        {u"rasterInfo/cellDepth", "8BIT_U"},
        {u"rasterInfo/totalDimensions", "2"},
        {u"rasterInfo/dimensionSize[@type=\"ROW\"]/size", "6"},
        {u"rasterInfo/dimensionSize[@type=\"COLUMN\"]/size", "10"},
        {u"rasterInfo/dimensionSize[@type=\"BAND\"]/size", ""},
        {u"rasterInfo/ULTCoordinate/band", ""},
        {u"rasterInfo/blocking/totalRowBlocks", "2"},
        {u"rasterInfo/blocking/totalColumnBlocks", "3"},
        {u"rasterInfo/blocking/totalBandBlocks", ""},
        {u"rasterInfo/blocking/bandBlockSize", ""},
        {u"rasterInfo/interleaving", "BSQ"},
        {u"rasterInfo/pyramid/type", "NONE"},
        {u"rasterInfo/compression/type", "NONE"},
        {u"spatialReferenceInfo/modelType", "FunctionalFitting"},
        {u"spatialReferenceInfo/spatialResolution[@dimensionType=\"X\"]/resolution", "10"},
        {u"spatialReferenceInfo/spatialResolution[@dimensionType=\"Y\"]/resolution", "10"},
        {u"spatialReferenceInfo/polynomialModel/pPolynomial/polynomialCoefficients", "7 0 -0.1"},
        {u"spatialReferenceInfo/polynomialModel/rPolynomial/polynomialCoefficients", "-1 0.1 0"},
        {u"spatialReferenceInfo/polynomialModel/pPolynomial/@nCoefficients", "3"},
        {u"layerInfo/layerDimension", "BAND"},
        {u"layerInfo/subLayer/layerID", "subLayer1"},
        {u"layerInfo/subLayer/colorMap/colors/cell[2]/@blue", "300"}}},
      {"three pixel-interleaved bands, JPEG without a quality",
       3,
       k16s | (2 << 10) | (1 << 8),
       k16s | (6 << 10) | (1 << 8),
       0,
       8,
       8,
       0,
       0,
       70,
       70,
       0,
       nullptr,
       {{u"objectInfo/rasterType", "21001"},
        {u"objectInfo/defaultRed", "1"},
        {u"objectInfo/defaultGreen", "2"},
        {u"objectInfo/defaultBlue", "3"},
        {u"rasterInfo/cellDepth", "16BIT_S"},
        {u"rasterInfo/totalDimensions", "3"},
        {u"rasterInfo/dimensionSize[@type=\"BAND\"]/size", "3"},
        {u"rasterInfo/ULTCoordinate/band", "0"},
        {u"rasterInfo/blocking/totalBandBlocks", "3"},
        {u"rasterInfo/blocking/bandBlockSize", "3"},
        {u"rasterInfo/interleaving", "BIP"},
        {u"rasterInfo/compression/type", "JPEG-F"},
        {u"rasterInfo/compression/quality", "75"},
        {u"layerInfo/subLayer/layerID", ""}}},
      {"four bands with an inverted extent",
       4,
       k8u | (1 << 8),
       k8u,
       0,
       5,
       5,
       1,
       1,
       0,
       0,
       0,
       nullptr,
       {{u"objectInfo/defaultRed", "1"},
        {u"rasterInfo/blocking/bandBlockSize", "1"},
        {u"rasterInfo/interleaving", "BSQ"},
        {u"spatialReferenceInfo/modelType", ""}}},
  };
  int32_t id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    std::vector<SE_RasterBandRecord> bands;
    for (int32_t k = 1; k <= c.bands; k++)
      bands.push_back(
          S_band(k, 100 + id, c.types, c.flags, c.width, c.height, c.minx, c.miny, c.maxx, c.maxy));
    SE_RasterAttrRecord v{};
    v.raster_id = 100 + id;
    v.band_count = v.band_slots = c.bands;
    // Taken only after the last push_back, since a growing vector may move its elements and leave
    // the pointer dangling.
    v.bands = bands.data();
    v.compression_quality = c.quality;
    v.colormap = const_cast<RasterColormap *>(c.map);
    write(id, &v);
    if (HasFatalFailure()) return;
    for (const Element &e : c.elements) EXPECT_EQ(value(id, e.path), e.text) << utf8(e.path);
    // An extent whose maximum lies below its minimum leaves the whole spatial reference out of the
    // document.
    EXPECT_EQ(exists(id, u"spatialReferenceInfo"), c.maxx < c.minx ? "0" : "1");
    EXPECT_EQ(one(u"SELECT t.raster.rasterid FROM " + table() + u" t WHERE id = " + S16(id)),
              utf8(S16(100 + id)));
    EXPECT_EQ(one(u"SELECT t.raster.rasterdatatable FROM " + table() + u" t WHERE id = " + S16(id)),
              "QEL_RDT_1");

    // The band query reads the same values back.
    SE_RasterAttrRecord read{};
    ASSERT_EQ(fetch(id, &read), 0);
    // Fatal, because the loop below indexes the array by the expected count.
    ASSERT_EQ(read.band_count, c.bands);
    for (int32_t k = 0; k < c.bands; k++) {
      const SE_RasterBandRecord &b = read.bands[k];
      EXPECT_EQ(b.rasterband_id, k + 1);
      EXPECT_EQ(b.sequence_nbr, k + 1);
      EXPECT_EQ(b.raster_id, 100 + id);
      EXPECT_EQ(b.rastercolumn_id, 1);
      EXPECT_EQ(b.band_types, c.read_types) << "pixel type, compression, interleaving";
      // Only the colour map bit is compared; other flag bits may be set on reading.
      EXPECT_EQ(b.band_flags & 0x2000, c.map ? 0x2000 : 0) << "colour map";
      EXPECT_EQ(b.band_width, c.width);
      EXPECT_EQ(b.band_height, c.height);
      // With blocks of 4 by 4, the 10 by 6 raster of the first case takes 3 block columns and 2
      // block rows, the last of each only partly filled.
      EXPECT_EQ(b.block_width, 4);
      EXPECT_EQ(b.block_height, 4);
      // Without a spatial reference in the document the extent still has to read as inverted,
      // minimum 1 over maximum 0.
      if (c.maxx < c.minx) {
        EXPECT_EQ(b.eminx, 1.0);
        EXPECT_EQ(b.emaxx, 0.0);
        EXPECT_EQ(b.block_origin_x, 0.0);
      } else {
        EXPECT_DOUBLE_EQ(b.eminx, c.minx);
        EXPECT_DOUBLE_EQ(b.eminy, c.miny);
        EXPECT_DOUBLE_EQ(b.emaxx, c.maxx);
        EXPECT_DOUBLE_EQ(b.emaxy, c.maxy);
        // The block origin is the upper left corner, hence the smallest x with the largest y.
        EXPECT_DOUBLE_EQ(b.block_origin_x, c.minx);
        EXPECT_DOUBLE_EQ(b.block_origin_y, c.maxy);
      }
    }
    // The band array filled by fetch belongs to the caller and is released once for each case.
    free(read.bands);
  }
}

}  // namespace
}  // namespace rastertest

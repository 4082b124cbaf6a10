// GeoRaster values read through a query stream, against the server:
// metadata the band query cannot read refuses the row and says why; a
// pyramid it can read gives the bands its levels; the metadata statement
// serves every fetched batch of a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "oci_fault.h"
#include "raster_georaster_fixture.h"

namespace rastertest {
namespace {

// A document the band query cannot read refuses the row with -446 and
// says why; a pyramid it can read gives the bands its levels.
TEST_F(GeoRasterTest, UnreadableMetadataIsRefused) {
  make(2);
  // All three bands carry the same raster id and differ only in sequence number. The row has to
  // hold a stored raster before its metadata can be swapped out below.
  std::vector<SE_RasterBandRecord> bands = {S_band(1, 7, 64 << 16, 0, 8, 8, 0, 0, 7, 7),
                                            S_band(2, 7, 64 << 16, 0, 8, 8, 0, 0, 7, 7),
                                            S_band(3, 7, 64 << 16, 0, 8, 8, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 7;
  v.band_count = v.band_slots = 3;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;
  // Fixes an 8 x 8 raster in 4 x 4 blocks and appends the case's elements inside rasterInfo, so a
  // refusal comes from the appended part. A case may bring a second blocking element, as the band
  // block case does.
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
    // Each case replaces the whole document of row 1, so nothing carries over from the case
    // before.
    set_metadata(1, document(c.raster));
    // Zeroed for each case, so that the free at the end of the loop gets a null pointer when the
    // fetch fails before it sets bands.
    SE_RasterAttrRecord read{};
    int rc = fetch(1, &read);
    EXPECT_EQ(rc, c.status);
    if (rc != 0) {
      // The reason is kept on the stream, not returned, so it is read from the newest entry of
      // streams_ before the next case adds another.
      EXPECT_EQ(utf8(streams_.back()->extended_error.message), c.message);
    } else {
      ASSERT_EQ(read.band_count, 3);
      // Pixel type sits from bit 16 up, compression from bit 10, interleaving from bit 8:
      // 32BIT_REAL reads as 258, DEFLATE as 4, BIP as 1.
      EXPECT_EQ(read.bands[2].band_types, (258 << 16) | (4 << 10) | (1 << 8));
      // The upper half holds maxLevel, 2 here, and the low bits the resampling, 3 for CUBIC.
      EXPECT_EQ(read.bands[2].band_flags, (2 << 16) | 3);
      EXPECT_EQ(read.bands[2].eminx, 1.0) << "no spatial reference: an empty extent";
    }
    free(read.bands);
  }
}

// Five rows fetched two at a time: each batch's rows get their own
// raster's bands from the one metadata statement the stream prepared.
TEST_F(GeoRasterTest, MetadataStatementServesEveryBatch) {
  make(7);
  for (int32_t id = 1; id <= 5; id++) {
    std::vector<SE_RasterBandRecord> bands;
    // Rows 1 to 5 get 2, 3, 1, 2 and 3 bands, so neighbouring rows differ and bands taken from the
    // wrong row show in the count as well as in the raster id.
    for (int32_t b = 1; b <= id % 3 + 1; b++)
      bands.push_back(S_band(b, 30 + id, 64 << 16, 0, 8, 8, 0, 0, 7, 7));
    SE_RasterAttrRecord v{};
    v.raster_id = 30 + id;
    v.band_count = v.band_slots = int32_t(bands.size());
    v.bands = bands.data();
    write(id, &v);
    if (HasFatalFailure()) return;
  }
  // Taken after the rows are written and before the query, because the count is compared as a
  // difference and the setup's own statements must stay out of it.
  ub4 prepared = QELOCIStmtPrepares("EXISTSNODE");
  DB_StreamRecord *s = nullptr;
  // With two rows to a batch the five rows arrive as 2, 2 and 1, which makes the stream go back
  // for metadata twice after the first batch.
  ASSERT_EQ(query(u"ID > 0", 2, &s), 0) << xerr(s);
  std::vector<int32_t> seen;
  for (;;) {
    int32_t row_id = 0;
    SE_RasterAttrRecord read{};
    void *values[] = {&row_id, &read};
    int16_t indicators[2] = {0, 0};
    int rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr);
    // The end of the rows is a status of its own and has to be tested before the assertion, which
    // takes anything but 0 as a failure.
    if (rc == SE_FINISHED) break;
    ASSERT_EQ(rc, 0) << xerr(s);
    SCOPED_TRACE(row_id);
    seen.push_back(row_id);
    EXPECT_EQ(read.band_count, row_id % 3 + 1);
    for (int32_t b = 0; b < read.band_count; b++) EXPECT_EQ(read.bands[b].raster_id, 30 + row_id);
    free(read.bands);
  }
  // The condition sets no order, so the ids are sorted first. Comparing the whole list then
  // catches a missing row as well as one delivered twice.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(QELOCIStmtPrepares("EXISTSNODE"), prepared + 1) << "prepared once for the stream";
}

}  // namespace
}  // namespace rastertest

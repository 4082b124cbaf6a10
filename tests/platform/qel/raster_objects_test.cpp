// The host's raster records: colour maps and statistics through their
// serialized forms and back, forms that are short, of the other kind or
// announce more than they hold refused, and the length header read.
#include <gtest/gtest.h>

#include <vector>

#include "qel_raster.h"

namespace {

TEST(RasterObjects, ColourMapsRoundTrip) {
  const struct {
    const char *name;
    int32_t kind, depth, count;
    std::vector<uint16_t> entries, expected;
  } cases[] = {
      {"RGB, 8-bit", RasterColormap::kRGB, 0, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"RGBA, 16-bit", RasterColormap::kRGBA, 1, 1, {700, 2, 65535, 9}, {700, 2, 65535, 9}},
      {"entries missing are 0", RasterColormap::kRGB, 0, 2, {7}, {7, 0, 0, 0, 0, 0}},
      {"no entries", RasterColormap::kRGB, 0, 0, {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RasterColormap map;
    map.kind = c.kind;
    map.depth = c.depth;
    map.count = c.count;
    map.entries = c.entries;
    std::vector<unsigned char> bytes = map.serialize();
    EXPECT_EQ(Serialize::getSerializedLength(bytes.data(), int32_t(bytes.size())),
              int32_t(bytes.size()));
    RasterColormap back;
    ASSERT_TRUE(back.deserialize(bytes.data(), int32_t(bytes.size())));
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.depth, c.depth);
    EXPECT_EQ(back.count, c.count);
    EXPECT_EQ(back.entries, c.expected);
  }
}

TEST(RasterObjects, StatisticsRoundTrip) {
  SeStatistics s;
  s.min = -1.5;
  s.max = 1e300;
  s.mean = 0.125;
  s.stddev = 3;
  s.histogramAlloc(3);
  s.histogram[2] = 41;
  std::vector<unsigned char> bytes = s.serialize();
  SeStatistics back;
  ASSERT_TRUE(back.deserialize(bytes.data(), int32_t(bytes.size())));
  EXPECT_EQ(back.min, -1.5);
  EXPECT_EQ(back.max, 1e300);
  EXPECT_EQ(back.getMean(), 0.125);
  EXPECT_EQ(back.getStdDev(), 3);
  EXPECT_EQ(back.histogram, (std::vector<double>{0, 0, 41}));
}

// A form is read only whole and of its own kind; what it announces must
// be there.
TEST(RasterObjects, BrokenFormsAreRefused) {
  RasterColormap map;
  map.count = 2;
  map.entries = {1, 2, 3, 4, 5, 6};
  std::vector<unsigned char> colours = map.serialize();
  SeStatistics stats;
  stats.histogramAlloc(4);
  std::vector<unsigned char> numbers = stats.serialize();

  RasterColormap m;
  SeStatistics s;
  EXPECT_FALSE(m.deserialize(colours.data(), int32_t(colours.size()) - 1)) << "short";
  EXPECT_FALSE(m.deserialize(numbers.data(), int32_t(numbers.size()))) << "statistics";
  EXPECT_FALSE(s.deserialize(colours.data(), int32_t(colours.size()))) << "a colour map";
  EXPECT_FALSE(s.deserialize(numbers.data(), 20)) << "short";
  EXPECT_FALSE(m.deserialize(nullptr, 40));
  std::vector<unsigned char> more = colours;
  more[16] = 0xFF;  // the entry count far beyond the bytes
  EXPECT_FALSE(m.deserialize(more.data(), int32_t(more.size())));
  more = colours;
  more[8] = 3;  // no such kind of colour map
  EXPECT_FALSE(m.deserialize(more.data(), int32_t(more.size())));

  EXPECT_EQ(Serialize::getSerializedLength(colours.data(), 3), -1);
  const unsigned char tiny[] = {4, 0, 0, 0};
  EXPECT_EQ(Serialize::getSerializedLength(tiny, 4), -1);
}

TEST(RasterObjects, SerializedObjectsAndPixelBlocksCopyTheirBytes) {
  const unsigned char data[] = {1, 2, 3};
  SerializedObject o(data, 3);
  EXPECT_EQ(o.length(), 3);
  EXPECT_EQ(o.data()[2], 3);
  o.set(nullptr, 5);
  EXPECT_EQ(o.length(), 0);
  SePixelBlock a, b;
  a.serialized.set(data, 2);
  b.copy(a);
  a.serialized.set(data, 3);
  EXPECT_EQ(b.serialized.length(), 2);
}

}  // namespace

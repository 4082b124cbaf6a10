// Variable-length integer codecs: round trips at the edges, sizes, the
// documented byte limits and refusal of truncated or over-long input.
#include "qel_varint.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

struct LongCase {
  LONG value;
  size_t bytes;
};

// The values sit on both sides of the size steps. A value n is stored as 2n, or as -2n - 1 when
// negative, with seven bits to a byte: 63 becomes 126 and fits one byte, 64 becomes 128 and needs
// two, and -64 becomes 127 and still fits.
const LongCase kLongCases[] = {
    {0, 1},          {1, 1},       {-1, 1},        {63, 1},        {-64, 1},
    {64, 2},         {-65, 2},     {8191, 2},      {8192, 3},      {(1 << 27) - 1, 4},
    {-(1 << 27), 4}, {1 << 27, 5}, {INT32_MAX, 5}, {INT32_MIN, 5},
};

TEST(Varint, LongRoundTripAndSize) {
  for (const LongCase &c : kLongCases) {
    SCOPED_TRACE(c.value);
    unsigned char buf[8] = {};
    unsigned char *end = SES_encode_varLONG(buf, c.value);
    EXPECT_EQ(size_t(end - buf), c.bytes);
    EXPECT_EQ(SES_size_varLONG_array(&c.value, 1), c.bytes);

    // 12345 is not among the cases, so a decoder that leaves its output alone is noticed.
    LONG got = 12345;
    EXPECT_EQ(SES_decode_varLONG(buf, &got), end);
    EXPECT_EQ(got, c.value);
    got = 12345;
    // The checked decoder gets exactly the encoded size, so it must accept input that ends on its
    // last byte.
    EXPECT_EQ(SES_decode_varLONG_checked(buf, c.bytes, &got), end);
    EXPECT_EQ(got, c.value);
    // One byte short is refused.
    EXPECT_EQ(SES_decode_varLONG_checked(buf, c.bytes - 1, &got), nullptr);
  }
}

// Ten bytes are the most a 64-bit value takes, as nine hold only 63 bits. 1 << 34 is stored as
// 2^35, which needs 36 bits and so six bytes.
TEST(Varint, Int64RoundTripAndSize) {
  const struct {
    SE_INT64 value;
    size_t bytes;
  } cases[] = {
      {0, 1},
      {-1, 1},
      {1, 1},
      {(1 << 27) - 1, 4},
      {INT32_MAX, 5},
      {INT32_MIN, 5},
      {SE_INT64(1) << 34, 6},
      {INT64_MAX, 10},
      {INT64_MIN, 10},
      {INT64_MIN + 1, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    unsigned char buf[12] = {};
    unsigned char *end = SES_encode_varINT64(buf, c.value);
    EXPECT_EQ(size_t(end - buf), c.bytes);
    EXPECT_EQ(SES_size_varINT64_array(&c.value, 1), c.bytes);
    SE_INT64 got = 0;
    EXPECT_EQ(SES_decode_varINT64(buf, &got), end);
    EXPECT_EQ(got, c.value);
    EXPECT_EQ(SES_decode_varINT64_checked(buf, c.bytes, &got), end);
    EXPECT_EQ(got, c.value);
    EXPECT_EQ(SES_decode_varINT64_checked(buf, c.bytes - 1, &got), nullptr);
  }
}

// The byte layout is a stored format: pin a few encodings exactly.
TEST(Varint, FixedBytes) {
  const struct {
    LONG value;
    // Low groups come first and a set high bit means that more follow: 300 is stored as 600, whose
    // low seven bits 0x58 give 0xD8, and 600 >> 7 gives 0x04.
    std::vector<unsigned char> bytes;
  } cases[] = {
      {0, {0x00}},
      {-1, {0x01}},
      {1, {0x02}},
      {64, {0x80, 0x01}},
      {300, {0xD8, 0x04}},
      {INT32_MAX, {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
      {INT32_MIN, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    unsigned char buf[8] = {};
    unsigned char *end = SES_encode_varLONG(buf, c.value);
    EXPECT_EQ(std::vector<unsigned char>(buf, end), c.bytes);
  }
}

// Four bytes carry 28 bits, so the fifth may add only four more; 0x10 there would be a 33rd bit.
// Each refusal must also set the output to 0, which is why it starts at 7.
TEST(Varint, CheckedRefusesBadInput) {
  const struct {
    const char *name;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"empty", {}},
      {"continuation at end", {0x80}},
      {"six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
      {"overflows 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x10}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LONG v = 7;
    EXPECT_EQ(SES_decode_varLONG_checked(c.bytes.data(), c.bytes.size(), &v), nullptr);
    EXPECT_EQ(v, 0);
  }
  // Nine bytes of 0xFF fill 63 bits and still announce another byte, so this input is refused as
  // truncated, and with a tenth byte of 0x02 as too large.
  const std::vector<unsigned char> over64(9, 0xFF);
  std::vector<unsigned char> bad = over64;
  bad.push_back(0x02);  // 65th bit
  SE_INT64 w = 7;
  EXPECT_EQ(SES_decode_varINT64_checked(bad.data(), bad.size(), &w), nullptr);
  EXPECT_EQ(SES_decode_varINT64_checked(over64.data(), over64.size(), &w), nullptr);
  LONG v = 7;
  // Null data is refused even though the stated length is not zero.
  EXPECT_EQ(SES_decode_varLONG_checked(nullptr, 4, &v), nullptr);
}

TEST(Varint, ArraySizesAndSequentialDecode) {
  const SE_INT64 ids[] = {1, 200, SE_INT64(1) << 40, -5};
  unsigned char buf[64];
  unsigned char *p = buf;
  // The encoder returns the next free position, so calls can be chained. The four values take 1,
  // 2, 6 and 1 bytes, ten in all.
  for (SE_INT64 id : ids) p = SES_encode_varINT64(p, id);
  EXPECT_EQ(size_t(p - buf), SES_size_varINT64_array(ids, 4));
  EXPECT_EQ(SES_size_varINT64_array(ids, 0), 0u);

  const unsigned char *q = buf;
  for (SE_INT64 id : ids) {
    SE_INT64 got;
    // The room left shrinks with each value, so the last decode sees exactly its own bytes.
    q = SES_decode_varINT64_checked(q, size_t(p - q), &got);
    // This check must be fatal, because the next round would read on from q.
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(got, id);
  }
  EXPECT_EQ(q, p);
}

}  // namespace

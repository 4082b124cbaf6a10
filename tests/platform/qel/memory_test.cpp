// Blocks, string arrays and bitmaps.
#include "qel_memory.h"
#include "qel_status.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

TEST(Memory, BufferIsZeroed) {
  auto *b = static_cast<unsigned char *>(SES_buffer_alloc(7900));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 7900), std::vector<unsigned char>(7900, 0));
  SES_buffer_free(b, 7900);
  SES_buffer_free(nullptr, 0);
}

TEST(Memory, StringArrays) {
  SE_WCHAR **w = nullptr;
  ASSERT_EQ(SES_allocate_wstring_array(&w, 3, 259), 0);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(w[i][0], 0);
    std::fill(w[i], w[i] + 259, SE_WCHAR(u'a' + i));  // each buffer is its own
  }
  EXPECT_EQ(w[0][258], u'a');
  EXPECT_EQ(w[1][0], u'b');
  EXPECT_EQ(w[3], nullptr);
  SES_free_wstring_array(w);

  char **a = nullptr;
  ASSERT_EQ(SES_allocate_string_array(&a, 2, 10), 0);
  std::strcpy(a[1], ":s2");
  EXPECT_STREQ(a[1], ":s2");
  SES_free_string_array(a);

  EXPECT_EQ(SES_allocate_string_array(&a, -1, 10), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(SES_allocate_wstring_array(&w, INT_MAX, INT_MAX), SE_OUT_OF_MEMORY);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(SES_allocate_string_array(nullptr, 1, 1), SE_INVALID_POINTER);
}

TEST(Bitmap, SetTestScan) {
  SE_BITMAP bm = SES_Bitmap_Create(200, 0);
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(SES_Bitmap_Size(bm), 200);
  EXPECT_EQ(SES_Bitmap_Scan(bm, 0, 1), -1);
  for (LONG bit : {0, 63, 64, 199}) EXPECT_EQ(SES_Bitmap_Set(bm, bit), 0);
  const struct {
    LONG from;
    int value;
    LONG expected;
  } scans[] = {
      {0, 1, 0}, {1, 1, 63},  {64, 1, 64},  {65, 1, 199}, {200, 1, -1},
      {0, 0, 1}, {63, 0, 65}, {199, 0, -1}, {-5, 1, 0},
  };
  for (const auto &s : scans)
    EXPECT_EQ(SES_Bitmap_Scan(bm, s.from, s.value), s.expected) << s.from << "/" << s.value;
  EXPECT_EQ(SES_Bitmap_Test(bm, 63), 1);
  EXPECT_EQ(SES_Bitmap_Clear(bm, 63), 0);
  EXPECT_EQ(SES_Bitmap_Test(bm, 63), 0);
  // Out of range is refused, never written.
  EXPECT_EQ(SES_Bitmap_Set(bm, 200), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(SES_Bitmap_Set(bm, -1), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(SES_Bitmap_Test(bm, 200), 0);
  SES_Bitmap_Destroy(bm);

  SE_BITMAP empty = SES_Bitmap_Create(0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SES_Bitmap_Scan(empty, 0, 0), -1);
  SES_Bitmap_Destroy(empty);
  EXPECT_EQ(SES_Bitmap_Create(-1, 0), nullptr);
}

}  // namespace

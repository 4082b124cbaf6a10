// UTF-8 <-> UTF-16 conversions: round trips of non-Latin text and refusal of
// invalid input (lone surrogates, malformed UTF-8) without overrunning;
// texts from the host's network form into memory.
#include "qel_convert.h"
#include "qel_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

TEST(Convert, RoundTrips) {
  const struct {
    const char *utf8;
    const SE_WCHAR *utf16;
  } cases[] = {
      {"", u""},
      {"LAYERS", u"LAYERS"},
      {"Z\xC3\xBCrich", u"Z\u00fcrich"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65e5\u672c\u8a9e"},
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", u"\u041c\u043e\u0441\u043a\u0432\u0430"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.utf8);
    const LONG bytes = LONG(std::strlen(c.utf8));
    const LONG units = LONG(std::char_traits<char16_t>::length(c.utf16));
    SE_WCHAR w[32];
    // With -1 the source runs to its terminator, which is converted and counted, so the result is
    // units + 1. With an explicit length, only the given bytes are counted.
    EXPECT_EQ(SES_WCharsFromAChars(w, c.utf8, -1), units + 1);
    EXPECT_EQ(std::u16string(w), c.utf16);
    EXPECT_EQ(SES_WCharsFromAChars(w, c.utf8, bytes), units);

    char a[64];
    EXPECT_EQ(SES_ACharsFromWChars(a, c.utf16, -1), bytes + 1);
    EXPECT_STREQ(a, c.utf8);
    // Unlike the call without a capacity, this one leaves the terminator out of its result even
    // for -1: 9 for the three Japanese characters, where the other gives 10.
    EXPECT_EQ(SES_ACharsFromWChars_n(a, sizeof a, c.utf16, -1), bytes);
    EXPECT_STREQ(a, c.utf8);
    EXPECT_STREQ(SES_awstrcpy(a, c.utf16), c.utf8);
    // The capacity is in UTF-16 units, and the result is a status, 0 for success, not a length.
    EXPECT_EQ(SES_wstrfromUTF8(w, c.utf8, 32), 0);
    EXPECT_EQ(std::u16string(w), c.utf16);
  }
}

TEST(Convert, InvalidUtf16) {
  // The three ways a surrogate can be alone: a lead followed by an ordinary letter, a trail with
  // no lead, and a lead cut off by the terminator.
  const SE_WCHAR lone_lead[] = {u'a', 0xD800, u'b', 0};
  const SE_WCHAR lone_trail[] = {0xDC00, 0};
  const SE_WCHAR cut_pair[] = {u'x', 0xD83D, 0};
  for (const SE_WCHAR *w : {lone_lead, lone_trail, cut_pair}) {
    // The junk shows that a failed conversion empties the destination, even where a valid letter
    // came first.
    char a[16] = "junk";
    EXPECT_EQ(SES_ACharsFromWChars(a, w, -1), SE_CONVERSION_ERROR);
    EXPECT_STREQ(a, "");
    EXPECT_EQ(SES_ACharsFromWChars_n(a, sizeof a, w, -1), SE_CONVERSION_ERROR);
  }
  char a[16];
  // This copy has no error result: it puts a question mark for the lone surrogate and carries on.
  EXPECT_STREQ(SES_awstrcpy(a, lone_lead), "a?b");
  // A pair cut by the count is a lone surrogate too.
  EXPECT_EQ(SES_ACharsFromWChars(a, u"\U0001F600", 1), SE_CONVERSION_ERROR);
}

// Besides a byte that can start nothing, the cases are a sequence cut short by the terminator,
// U+002F spelled in two bytes, U+D800, and U+110000, one past the last code point.
TEST(Convert, InvalidUtf8) {
  const char *cases[] = {
      "\xFF",
      "a\xC3",
      "\xC0\xAF" /* overlong */,
      "\xED\xA0\x80" /* surrogate */,
      "\xF4\x90\x80\x80" /* past U+10FFFF */,
  };
  for (const char *s : cases) {
    SCOPED_TRACE(testing::PrintToString(s));
    SE_WCHAR w[16] = u"junk";
    EXPECT_EQ(SES_WCharsFromAChars(w, s, -1), SE_CONVERSION_ERROR);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(SES_wstrfromUTF8(w, s, 16), SE_CONVERSION_ERROR);
  }
}

TEST(Convert, DestinationLimits) {
  SE_WCHAR w[8];
  std::fill(w, w + 8, u'#');
  // Eight letters need nine units with the terminator. The refusal leaves an empty string and no
  // partial text, so w[1] keeps its fill; seven letters fit exactly.
  EXPECT_EQ(SES_wstrfromUTF8(w, "abcdefgh", 8), SE_CONVERSION_TOO_SMALL);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[1], u'#');
  EXPECT_EQ(SES_wstrfromUTF8(w, "abcdefg", 8), 0);
  // U+1F600 takes two units: one short.
  EXPECT_EQ(SES_wstrfromUTF8(w, "\xF0\x9F\x98\x80", 2), SE_CONVERSION_TOO_SMALL);

  char a[6];
  std::memset(a, '#', sizeof a);
  // Two characters of three bytes each and a terminator need 7 bytes. The limit is the 4 passed,
  // not the array's 6, so a[4] must stay as filled; one character takes exactly 4.
  EXPECT_EQ(SES_ACharsFromWChars_n(a, 4, u"\u65e5\u672c", -1), SE_CONVERSION_TOO_SMALL);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[4], '#');
  EXPECT_EQ(SES_ACharsFromWChars_n(a, 4, u"\u65e5", -1), 3);

  EXPECT_EQ(SES_WCharsFromAChars(nullptr, "a", -1), SE_INVALID_POINTER);
  EXPECT_EQ(SES_ACharsFromWChars(a, nullptr, -1), SE_INVALID_POINTER);
}

// The network form: a varLONG byte count (zig-zag, 7 bits a byte), then the
// bytes. The cases spell the count out byte by byte.
TEST(Convert, NetworkFormIntoMemory) {
  // Zig-zag doubles a count that is not negative: 6 is sent as 0x0C, and 200 becomes 400, sent as
  // 0x90 0x03 with the low seven bits first. 0x01 stands for -1. nul is built by length because a
  // "\0" literal would give an empty string.
  const std::string long_text(200, 'x'), nul(1, '\0');
  const struct {
    const char *name;
    std::string count, bytes;  // the network form is the two together
    // The capacity includes the terminator, so the six letters of pw_qel fit in 7 and not in 6.
    size_t capacity;
    LONG result;
    std::string text;
  } cases[] = {
      {"plain", "\x0C", "pw_qel", 32, 6, "pw_qel"},
      {"empty", nul, "", 32, 0, ""},
      {"utf8_bytes_kept", "\x0E", "Z\xC3\xBCrich", 32, 7, "Z\xC3\xBCrich"},
      {"two_byte_count", "\x90\x03", long_text, 256, 200, long_text},
      {"bytes_past_the_count_left", "\x04", "abXYZ", 32, 2, "ab"},
      {"exactly_fits", "\x0C", "pw_qel", 7, 6, "pw_qel"},
      {"one_short", "\x0C", "pw_qel", 6, SE_CONVERSION_TOO_SMALL, ""},
      {"negative_count", "\x01", "", 32, SE_CONVERSION_ERROR, ""},
      {"nul_inside", "\x06", "a" + nul + "b", 32, SE_CONVERSION_ERROR, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string net = c.count + c.bytes;
    char dst[256];
    // With the buffer filled, reading dst as a C string also proves that a terminator was written,
    // on refusals too.
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(SES_string_net2mem(dst, c.capacity, net.data()), c.result);
    EXPECT_EQ(std::string(dst), c.text);
  }
  char dst[4];
  EXPECT_EQ(SES_string_net2mem(nullptr, 4, nul.data()), SE_INVALID_POINTER);
  EXPECT_EQ(SES_string_net2mem(dst, 4, nullptr), SE_INVALID_POINTER);
  // A capacity of 0 has no room even for the terminator and is answered like a null pointer.
  EXPECT_EQ(SES_string_net2mem(dst, 0, nul.data()), SE_INVALID_POINTER);
}

}  // namespace

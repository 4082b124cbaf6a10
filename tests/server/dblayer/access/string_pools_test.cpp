// The string pools behind TOWSTR and TOASTR (slot growth, buffer reuse,
// the static "?" on failure) and the connection ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "access_internal.h"
#include "conn_test_util.h"
#include "db_access.h"
#include "db_ora_errors.h"
#include "db_server_config.h"
#include "log_capture.h"
#include "qel_status.h"

namespace {

using conntest::make_conn;
using conntest::w;

// A pool is created on first use with ten slots, or as many as the slot asked for: slot 3 gives
// 10, slot 20 gives 20. The wide and the narrow pool grow independently.
TEST(StringPools, FirstUseGrowsToTenSlotsOrToTheSlot) {
  auto conn = make_conn();
  EXPECT_EQ(w(TOWSTR(conn.get(), "ABC", 3)), u"ABC");
  EXPECT_EQ(conn->wstr_pool_count, 10);
  for (int i = 0; i < 10; i++) EXPECT_EQ(conn->wstr_pool_sizes[i], 1024);
  EXPECT_STREQ(TOASTR(conn.get(), u"X", 20), "X");
  EXPECT_EQ(conn->astr_pool_count, 20);
  EXPECT_EQ(conn->wstr_pool_count, 10);
}

TEST(StringPools, SlotGrowsToTheExactNeedAndKeepsIt) {
  auto conn = make_conn();
  // Creates the slot at its starting 1024 units, so the long text below has to enlarge an existing
  // buffer.
  TOWSTR(conn.get(), "short", 1);
  std::string long_text(2000, 'q');
  SE_WCHAR *out = TOWSTR(conn.get(), long_text.c_str(), 1);
  EXPECT_EQ(w(out), std::u16string(2000, u'q'));
  // 2000 units and the terminator, with no spare room added. Slot 1 is entry 0, as slots count
  // from 1.
  EXPECT_EQ(conn->wstr_pool_sizes[0], 2001);
  EXPECT_EQ(w(TOWSTR(conn.get(), "s", 1)), u"s");
  EXPECT_EQ(conn->wstr_pool_sizes[0], 2001);
}

TEST(StringPools, NarrowSlotRoomFollowsTheText) {
  // Room is first asked as 2n+1, 1201 for 600 units. U+4E2D takes three bytes in UTF-8, so 600 of
  // them need 1800 and a terminator, and 1201 would be too small.
  struct Case {
    const char *name;
    std::u16string text;
    int expected_size;
    size_t expected_bytes;
  } cases[] = {
      {"600 ASCII units ask 2n+1", std::u16string(600, u'a'), 1201, 600},
      {"600 CJK units need 3 bytes each", std::u16string(600, u'\u4E2D'), 1801, 1800},
  };
  for (const Case &c : cases) {
    // A new connection per case, because a slot keeps its size and the first case would influence
    // the second.
    auto conn = make_conn();
    TOASTR(conn.get(), u"x", 1);
    char *out = TOASTR(conn.get(), c.text.c_str(), 1);
    EXPECT_EQ(conn->astr_pool_sizes[0], c.expected_size) << c.name;
    EXPECT_EQ(strlen(out), c.expected_bytes) << c.name;
  }
}

TEST(StringPools, SlotsHoldTextsApartUntilReused) {
  auto conn = make_conn();
  SE_WCHAR *one = TOWSTR(conn.get(), "one", 1);
  SE_WCHAR *two = TOWSTR(conn.get(), "two", 2);
  EXPECT_NE(one, two);
  EXPECT_EQ(w(one), u"one");
  EXPECT_EQ(w(two), u"two");
  // Reusing a slot overwrites the text that earlier callers still point to: one now reads "three".
  // Two texts needed at the same time must use different slots.
  SE_WCHAR *again = TOWSTR(conn.get(), "three", 1);
  EXPECT_EQ(again, one);
  EXPECT_EQ(w(one), u"three");
  EXPECT_STREQ(TOASTR(conn.get(), u"caf\u00E9", 4), "caf\xC3\xA9");
}

TEST(StringPools, UnusableSlotGivesStaticQuestionMark) {
  auto conn = make_conn();
  EXPECT_EQ(w(TOWSTR(conn.get(), "abc", 0)), u"?");
  EXPECT_STREQ(TOASTR(conn.get(), u"abc", -1), "?");
  // A null text gets the same answer even with a usable slot. None of these calls creates the
  // pool, as the count of 0 below shows.
  EXPECT_EQ(w(TOWSTR(conn.get(), nullptr, 1)), u"?");
  EXPECT_EQ(S_alloc_wstr_pool(conn.get(), 0, 10), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(conn->wstr_pool_count, 0);
}

TEST(StringPools, PoolHandleIsTheSqlTextPool) {
  auto conn = make_conn();
  DB_SQLstringPoolNode *pool = nullptr;
  // Hands out the address of the pool inside the connection record, so it is valid only as long as
  // the connection and is not the caller's to free.
  db_get_string_pool_handle(conn.get(), &pool);
  EXPECT_EQ(pool, &conn->sql_string_pool);
}

TEST(ConnectionIds, CurrentIdFollowsTheActiveProxy) {
  // The proxy's id counts only when proxy_used is set and the id is above 0. Ids -1 and 0 fall
  // back to 42, and so does 7 while proxy_used is 0.
  struct Case {
    int32_t proxy_used, active_proxy_id, expected;
  } cases[] = {{1, -1, 42}, {1, 7, 7}, {0, 7, 42}, {1, 0, 42}};
  for (const Case &c : cases) {
    auto conn = make_conn();
    db_set_qel_id(conn.get(), 42);
    conn->proxy_used = c.proxy_used;
    conn->active_proxy_id = c.active_proxy_id;
    EXPECT_EQ(db_get_current_qel_id(conn.get()), c.expected)
        << c.proxy_used << "/" << c.active_proxy_id;
  }
}

}  // namespace

namespace {

// Works in both directions: the callback stores the arguments it received and returns the answer
// the test put in beforehand.
struct FidRangeCall {
  void *context = nullptr;
  int32_t layer_id = 0, count = 0, answer = 0;
};

int32_t record_fid_range(void *context, int32_t layer_id, int32_t count) {
  auto *call = static_cast<FidRangeCall *>(context);
  call->layer_id = layer_id;
  call->count = count;
  return call->answer;
}

TEST(ConnectionSettings, ArraySizeFromTheServerConfiguration) {
  auto conn = make_conn();
  EXPECT_EQ(db_conn_get_max_arr_size(conn.get()), 100);  // no configuration yet
  DB_ServerConfigRecord config{};
  config.MAXARRAYSIZE = 250;
  conn->server_config = &config;
  EXPECT_EQ(db_conn_get_max_arr_size(conn.get()), 250);
  // Unlinked by hand because config is destroyed before conn, which would otherwise end its life
  // holding a dangling pointer.
  conn->server_config = nullptr;
  EXPECT_EQ(db_conn_get_max_arr_size(nullptr), 100);
}

TEST(ConnectionSettings, FeatureIdRangesComeFromTheHost) {
  auto conn = make_conn();
  // Never passed through creation; the two links set below are enough for this call.
  DB_StreamRecord stream{};
  SE_LayerRecord layer{};
  layer.layer_id = 12;
  stream.connection = conn.get();
  stream.layer = &layer;
  EXPECT_EQ(db_layer_get_fid_range(&stream, 1), -1);  // no service
  FidRangeCall call;
  conn->host_block.host_context = &call;
  conn->host_block.host_fid_range_cb = record_fid_range;
  // The host's answer must come back unchanged, whether it is an id, an error status or -1.
  for (int32_t answer : {5001, SE_DB_IO_ERROR, -1}) {
    SCOPED_TRACE(answer);
    call.answer = answer;
    EXPECT_EQ(db_layer_get_fid_range(&stream, 3), answer);
    EXPECT_EQ(call.layer_id, 12);
    EXPECT_EQ(call.count, 3);
  }
  stream.layer = nullptr;
  EXPECT_EQ(db_layer_get_fid_range(&stream, 1), -1);
}

}  // namespace

// The stream close's release slots without a server: the close calls each
// filled slot in its fixed order with the state the slot names and the
// close's flag, goes on past a failing release, and skips an empty slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "access_internal.h"
#include "db_access.h"
#include "streams_test_util.h"

namespace {

using streamstest::ZeroConnection;

struct Call {
  int slot;
  const void *state;
  int release_all;
};
std::vector<Call> g_calls;

// One recording release per slot: the slot is its template argument.
template <int Slot>
int S_record(DB_StreamRecord *, void *state, int release_all) {
  g_calls.push_back({Slot, state, release_all});
  return Slot == DB_STREAM_RELEASE_ROW_LOCKS ? -51 : 0;  // a failing flush is logged only
}

template <int... Slots>
constexpr DB_StreamRelease kRecorders[] = {S_record<Slots>...};

template <int... Slots>
const DB_StreamRelease *S_recorders(std::integer_sequence<int, Slots...>) {
  return kRecorders<Slots...>;
}

// Fills every slot with its recorder for the test's life; the library's
// own releases come back after it.
class Slots : public ::testing::Test {
 protected:
  void SetUp() override {
    const DB_StreamRelease *rec =
        S_recorders(std::make_integer_sequence<int, DB_STREAM_RELEASE_SLOTS>());
    for (int i = 0; i < DB_STREAM_RELEASE_SLOTS; i++) {
      auto slot = static_cast<DB_StreamReleaseSlot>(i);
      kept_.push_back(db_stream_release_of(slot));
      ASSERT_EQ(db_stream_set_release(slot, rec[i]), 1);
    }
    g_calls.clear();
  }
  void TearDown() override {
    for (int i = 0; i < DB_STREAM_RELEASE_SLOTS; i++)
      db_stream_set_release(static_cast<DB_StreamReleaseSlot>(i), kept_[i]);
  }
  std::vector<DB_StreamRelease> kept_;
};

TEST_F(Slots, CloseCallsTheFilledSlotsInItsOrder) {
  ZeroConnection conn;
  conn->ptsonly_cache_bypass = 1;
  DB_StreamRecord *s = nullptr;
  ASSERT_EQ(DB_stream_init(&s, conn.get(), nullptr, nullptr), 0);
  // The states the slots name, and the flags that have the close call them.
  s->row_lock.pending_row_lock_count = 1;
  s->position_values = static_cast<void **>(calloc(1, sizeof(void *)));
  auto *info = reinterpret_cast<SE_QueryInfo *>(&g_calls);  // never read
  s->query_info = info;
  auto *xmldb = static_cast<DB_XmldbHandle *>(calloc(1, 64));
  s->xmldb_handle = xmldb;
  auto *xml = static_cast<DB_XmlStreamHandle *>(calloc(1, 16));
  s->xml_handle = xml;
  auto *w = static_cast<DB_StateUpdateWork *>(calloc(1, sizeof(DB_StateUpdateWork)));
  SE_WCHAR *log_name = static_cast<SE_WCHAR *>(calloc(8, sizeof(SE_WCHAR)));
  w->temp_log_name = log_name;
  w->log_flag = 1;
  auto *work_xml = static_cast<DB_XmlStreamHandle *>(calloc(1, 16));
  w->xml_handle = work_xml;
  s->state_update_work = w;

  DB_stream_close(s, 1, 1);
  const std::vector<Call> want = {
      {DB_STREAM_RELEASE_ROW_LOCKS, nullptr, 0},
      {DB_STREAM_RELEASE_ATTRIBUTE_BUFFERS, nullptr, 1},
      {DB_STREAM_RELEASE_FEATURE_ARRAY, nullptr, 1},
      {DB_STREAM_RELEASE_SQLTYPE, nullptr, 0},
      {DB_STREAM_RELEASE_SEARCH, nullptr, 0},
      {DB_STREAM_RELEASE_LENT_STATEMENTS, nullptr, 0},
      {DB_STREAM_RELEASE_QUERY_INFO, info, 0},
      {DB_STREAM_RELEASE_ST_GEOMETRY, nullptr, 0},
      {DB_STREAM_RELEASE_FEATURE_SPECS, nullptr, 0},
      {DB_STREAM_RELEASE_XMLDB_HANDLE, xmldb, 0},
      {DB_STREAM_RELEASE_TEMP_LOG, log_name, 0},
      {DB_STREAM_RELEASE_XML_TEXT_INDEXES, work_xml, 0},
      {DB_STREAM_RELEASE_XML_HANDLE, work_xml, 0},
      {DB_STREAM_RELEASE_INSERT, nullptr, 0},
      {DB_STREAM_RELEASE_UPDATE, nullptr, 0},
      {DB_STREAM_RELEASE_RASTER, nullptr, 1},
      {DB_STREAM_RELEASE_XML_TEXT_INDEXES, xml, 0},
      {DB_STREAM_RELEASE_XML_HANDLE, xml, 0},
      {DB_STREAM_RELEASE_SPATIAL_CACHE, nullptr, 0},
  };
  ASSERT_EQ(g_calls.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_calls[i].slot, want[i].slot);
    EXPECT_EQ(g_calls[i].state, want[i].state);
    EXPECT_EQ(g_calls[i].release_all, want[i].release_all);
  }
  EXPECT_EQ(s->xml_handle, nullptr);
  EXPECT_EQ(s->xmldb_handle, nullptr);
  EXPECT_EQ(s->state_update_work, nullptr);
  EXPECT_EQ(s->query_info, nullptr);
  EXPECT_EQ(conn->ptsonly_cache_bypass, 0);

  // Emptied slots are skipped; the stream's own part of the close still runs.
  for (int i = 0; i < DB_STREAM_RELEASE_SLOTS; i++)
    db_stream_set_release(static_cast<DB_StreamReleaseSlot>(i), nullptr);
  g_calls.clear();
  s->where_clause = static_cast<SE_WCHAR *>(calloc(4, sizeof(SE_WCHAR)));
  s->row_lock.pending_row_lock_count = 1;
  DB_stream_free(s);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(s->where_clause, nullptr);
  free(s);
}

TEST(StreamReleaseSlots, OutOfRangeSlotsAreRefused) {
  auto past = static_cast<DB_StreamReleaseSlot>(DB_STREAM_RELEASE_SLOTS);
  EXPECT_EQ(db_stream_set_release(past, nullptr), 0);
  EXPECT_EQ(db_stream_release_of(past), nullptr);
  EXPECT_EQ(db_stream_release_of(static_cast<DB_StreamReleaseSlot>(-1)), nullptr);
}

}  // namespace

// The stream record without a server: creation values, settings, mode
// setters, and a close that releases everything the paths may hang on the
// record (checked by the leak detector) and can be repeated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "stream_internal.h"
#include "streams_test_util.h"

namespace {

using streamstest::ZeroConnection;

// Owns a stream in two steps, because DB_stream_free releases what hangs on the record but leaves
// the record itself to free(). A null s, as after a failed creation, is passed over. Declare it
// after the ZeroConnection it uses: locals die in reverse order, and a close still resets buffers
// kept in the connection.
struct StreamPtr {
  DB_StreamRecord *s = nullptr;
  ~StreamPtr() {
    if (!s) return;
    DB_stream_free(s);
    free(s);
  }
};

// Creates a stream the way most tests here need it. It returns a value, so it can only use EXPECT,
// not ASSERT; callers that go on to use the record check the pointer for null themselves.
DB_StreamRecord *S_init(DB_ConnectionRecord *conn, int32_t array_size = 100,
                        const char *text = "stream") {
  // The zeroed struct also supplies the terminator for a text shorter than the field.
  DB_StreamInfo info{};
  // The field need not be terminated: a text of its full size fills it.
  memcpy(info.text, text, std::min(strlen(text), sizeof info.text));
  // Static, so the pointer put into info stays valid after this function returns, whatever the
  // stream does with it.
  static SE_WCHAR owner[] = u"OWNER";
  info.owner = owner;
  // Nearly every setting holds its own position as value, so a copy that shifts or swaps fields
  // shows up: points_buffer_size is sixth and must read 6, setting_10 must read 10.
  DB_StreamSettings settings{1, 2, 3, array_size, 5, 6, 7, 8, 9, 10};
  DB_StreamRecord *s = nullptr;
  EXPECT_EQ(DB_stream_init(&s, conn, &info, &settings), 0);
  return s;
}

// Zeroed memory, so a block hung on a pointer-array field holds null entries and one hung on a
// text field reads as an empty string.
void *S_alloc(size_t n = 16) { return calloc(1, n); }

// The soundness check a debug build asserts at creation and each close:
// a fresh record keeps the invariants; each way of breaking one is seen.
TEST(StreamRecord, SoundnessCheckSeesEachBrokenInvariant) {
  ZeroConnection conn;
  StreamPtr p{S_init(conn.get())};
  ASSERT_NE(p.s, nullptr);
  EXPECT_TRUE(db_stream_is_sound(p.s));
  struct Case {
    const char *what;
    void (*breaks)(DB_StreamRecord *);
  } cases[] = {
      {"no connection", [](DB_StreamRecord *s) { s->connection = nullptr; }},
      {"array size past the cap",
       [](DB_StreamRecord *s) { s->stream_settings.array_size = DB_STREAM_MAX_ARRAY_SIZE + 1; }},
      {"negative BLOB statement count", [](DB_StreamRecord *s) { s->blob_stmt_count = -1; }},
      {"BLOB statement room without memory", [](DB_StreamRecord *s) { s->blob_stmt_capacity = 2; }},
      {"long buffers counted, none held", [](DB_StreamRecord *s) { s->long_buffer_count = 1; }},
      {"locators counted, none held",
       [](DB_StreamRecord *s) { s->feature_fetch.locator_count = 3; }},
      {"negative LOB columns", [](DB_StreamRecord *s) { s->lob_column_count = -1; }},
      {"temporary LOB count below -1", [](DB_StreamRecord *s) { s->temp_lob_count = -2; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A shallow copy gives each case a sound record with exactly one thing broken. It is never
    // closed, since it shares its pointers with the original, which StreamPtr releases.
    DB_StreamRecord copy = *p.s;
    c.breaks(&copy);
    EXPECT_FALSE(db_stream_is_sound(&copy));
  }
  // A missing record counts as unsound; the check must not read through the pointer.
  EXPECT_FALSE(db_stream_is_sound(nullptr));
}

TEST(StreamRecord, ArraySizeIsCappedAndSettingsCopied) {
  // The cap is 250: 251 and 100000 come down to it, 250 itself passes, and 0 is kept as given, not
  // replaced by a default.
  struct Case {
    int32_t given, kept;
  } cases[] = {{251, 250}, {100000, 250}, {250, 250}, {100, 100}, {0, 0}};
  ZeroConnection conn;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    StreamPtr p{S_init(conn.get(), c.given)};
    ASSERT_NE(p.s, nullptr);
    EXPECT_EQ(p.s->stream_settings.array_size, c.kept);
    EXPECT_EQ(p.s->stream_settings.setting_1, 1);
    EXPECT_EQ(p.s->stream_settings.points_buffer_size, 6);
    EXPECT_EQ(p.s->stream_settings.setting_10, 10);
  }
}

TEST(StreamRecord, DescriptionTextKeepsFifteenCharacters) {
  ZeroConnection conn;
  StreamPtr whole{S_init(conn.get(), 10, "abcdefghijklmno")};
  EXPECT_STREQ(whole.s->info_text, "abcdefghijklmno");
  EXPECT_EQ(std::u16string(whole.s->info_owner), u"OWNER");
  // S_init copies 'a' to 'p' and leaves no room for a terminator. The record's text needs its last
  // byte for one, so 'p' is dropped and fifteen letters remain.
  StreamPtr cut{S_init(conn.get(), 10, "abcdefghijklmnopq")};  // 16 bytes, unterminated
  EXPECT_STREQ(cut.s->info_text, "abcdefghijklmno");
}

TEST(StreamRecord, NullArgumentsAndTheConnectionLink) {
  ZeroConnection conn;
  // Set before the stream is created, because creation takes the release number over from the
  // connection.
  conn->dbms_release = 15;
  // A non-null start value that is never dereferenced: finding null afterwards proves that the
  // failing call wrote its output.
  DB_StreamRecord *s = reinterpret_cast<DB_StreamRecord *>(1);
  EXPECT_EQ(DB_stream_init(&s, nullptr, nullptr, nullptr), SE_INVALID_POINTER);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(DB_stream_init(nullptr, conn.get(), nullptr, nullptr), SE_INVALID_POINTER);
  StreamPtr p{S_init(conn.get())};
  EXPECT_EQ(p.s->connection, conn.get());
  EXPECT_EQ(p.s->dbms_release, 15);
  for (const DB_SDA_DEF *sda : {&p.s->main_sda, &p.s->feature_sda, &p.s->envelope_sda,
                                &p.s->row_lock.sda, &p.s->raster_sda[4], &p.s->state_sda[1]})
    EXPECT_STREQ(sda->marker, "SdA");
  EXPECT_EQ(DB_stream_close(nullptr, 1, 1), nullptr);
}

// The values creation sets, and the ones a close puts back.
void S_expect_reset_values(const DB_StreamRecord *s) {
  EXPECT_EQ(s->shape_column_index, -1);
  EXPECT_EQ(s->filter_shape_value, -1);
  EXPECT_EQ(s->shape_position, -1);
  EXPECT_EQ(s->blob_stmt_index, -1);
  EXPECT_EQ(s->row_lock.index_1, -1);
  EXPECT_EQ(s->row_lock.index_2, -1);
  EXPECT_EQ(s->st_shape_position, -1);
  EXPECT_EQ(s->query_kind, 5);
  // Entries 0 and 2 start at 2^31 - 1 and entries 1 and 3 at -1, so the pairs must not be filled
  // with one common value.
  EXPECT_EQ(s->search_envelope[0], 0x7fffffff);
  EXPECT_EQ(s->search_envelope[1], -1);
  EXPECT_EQ(s->search_envelope[2], 0x7fffffff);
  EXPECT_EQ(s->search_envelope[3], -1);
  // One low and one high index are sampled, so a fill that stops short of entry 499 is noticed.
  EXPECT_EQ(s->position_map_1[0], -1);
  EXPECT_EQ(s->position_map_2[499], -1);
  EXPECT_EQ(s->insert_counters[1], -1);
  EXPECT_EQ(s->insert_counters[3], 1);
  EXPECT_EQ(s->temp_lob_count, -1);
  EXPECT_EQ(s->globalid_position, -1);
  EXPECT_EQ(s->write_zm_range[0], 9.999e35);
  EXPECT_EQ(s->write_zm_range[3], -9.999e35);
  // Entries 0 and 1 are left out here because creation and close give them different values; the
  // creation test checks those itself.
  EXPECT_EQ(s->write_extent[2], 0.0);
}

TEST(StreamRecord, CreationAndCloseValues) {
  ZeroConnection conn;
  StreamPtr p{S_init(conn.get())};
  S_expect_reset_values(p.s);
  // This is 2^63, which a double holds exactly, so comparing for equality is sound.
  EXPECT_EQ(p.s->write_extent[0], 9223372036854775808.0);
  EXPECT_EQ(p.s->write_extent[1], 9223372036854775808.0);
  // Each field gets a value unlike its reset value (3 against 5, 4 against -1), so the checks
  // after the close cannot pass on what creation left there.
  p.s->query_kind = 3;
  p.s->shape_column_index = 4;
  p.s->position_map_1[7] = 2;
  p.s->operation_mode = 2;
  p.s->write_extent[0] = 10.0;
  p.s->write_zm_range[0] = 1.0;
  DB_stream_close(p.s, 0, 0);
  S_expect_reset_values(p.s);
  EXPECT_EQ(p.s->operation_mode, 0);
  // A reused stream's minima restart at 2^31 - 1, not at the creation value.
  EXPECT_EQ(p.s->write_extent[0], 2147483647.0);
  EXPECT_EQ(p.s->write_extent[1], 2147483647.0);
  // The settings and the connection link survive the close; a reused stream depends on them, since
  // it does not go through creation again.
  EXPECT_EQ(p.s->stream_settings.array_size, 100);
  EXPECT_EQ(p.s->connection, conn.get());
}

TEST(StreamRecord, OperationModeAndSetters) {
  // The cases run in order on one stream, so kept carries over: mode 3 is accepted, then 4 and -1
  // are refused with -66 and must leave the 3 in place. Reordering the rows changes the expected
  // values.
  struct Case {
    int32_t mode;
    int status;
    int32_t kept;
  } cases[] = {{0, 0, 0}, {3, 0, 3}, {4, -66, 3}, {-1, -66, 3}, {1, 0, 1}};
  ZeroConnection conn;
  StreamPtr p{S_init(conn.get())};
  for (const Case &c : cases) {
    EXPECT_EQ(DB_stream_set_operation_mode(p.s, c.mode), c.status) << c.mode;
    EXPECT_EQ(p.s->operation_mode, c.kept) << c.mode;
  }
  int32_t id = 0;
  EXPECT_EQ(DB_stream_set_rastercolumn_id(p.s, 42), 0);
  EXPECT_EQ(DB_stream_get_rastercolumn_id(p.s, &id), 0);
  EXPECT_EQ(id, 42);
  EXPECT_EQ(DB_stream_get_rastercolumn_id(p.s, nullptr), SE_INVALID_POINTER);
  EXPECT_EQ(DB_stream_set_invalidshape_mode(p.s, 2), 0);
  EXPECT_EQ(p.s->invalidshape_mode, 2);
  // A null stream is accepted with status 0 by this setter, while the getter above reports a null
  // output as an error.
  EXPECT_EQ(DB_stream_set_schema_edit_mode(nullptr, 1), 0);
  EXPECT_EQ(DB_stream_set_noreg_insert_mode(p.s, 1), 0);
  EXPECT_EQ(p.s->noreg_insert_mode, 1);
}

TEST(StreamRecord, NoregDmlModeSplitsTheTableName) {
  ZeroConnection conn;
  // copy() writes no terminator; the zeroed connection record provides it. The name is needed
  // below as the owner of a table given without one.
  std::u16string(u"SESSION_U").copy(conn->user_name, 65);
  StreamPtr p{S_init(conn.get())};
  // The text is split at the dot and put into upper case, giving owner GIS and table PARCELS. The
  // third argument is kept whole, its owner prefix included.
  EXPECT_EQ(DB_stream_set_noreg_dml_mode(p.s, u"gis.parcels", u"GIS.PARCELS_V", 2), 0);
  EXPECT_EQ(p.s->noreg_dml_mode, 2);
  EXPECT_EQ(std::u16string(p.s->table_owner), u"GIS");
  EXPECT_EQ(std::u16string(p.s->table_name), u"PARCELS");
  EXPECT_EQ(std::u16string(p.s->noreg_dml_table), u"GIS.PARCELS_V");
  // There is no dot in this name, so the owner falls back to the connection's user.
  EXPECT_EQ(DB_stream_set_noreg_dml_mode(p.s, u"roads", u"", 1), 0);
  EXPECT_EQ(std::u16string(p.s->table_owner), u"SESSION_U");
  EXPECT_EQ(DB_stream_set_noreg_dml_mode(nullptr, u"roads", u"", 1), 0);
}

// A layer the stream made itself (id -1) is freed with its coordinate
// reference; a cached layer is only unlinked.
TEST(StreamRecord, CloseReleasesOnlyItsOwnLayer) {
  ZeroConnection conn;
  StreamPtr p{S_init(conn.get())};
  // This layer lives on the stack, so a close that tried to free it would hand free() an address
  // that never came from the heap.
  SE_LayerRecord cached{};
  cached.layer_id = 7;
  p.s->layer = &cached;
  DB_stream_close(p.s, 0, 0);
  EXPECT_EQ(p.s->layer, nullptr);
  EXPECT_EQ(cached.layer_id, 7);
  // This one must come from the heap, as the close frees it. The test does not free it itself, so
  // a forgotten layer or coordinate reference is left to the leak detector.
  auto *own = static_cast<SE_LayerRecord *>(calloc(1, sizeof(SE_LayerRecord)));
  own->layer_id = -1;
  ASSERT_EQ(KvrCoordRefCreate(&own->coordref), 0);
  p.s->layer = own;
  DB_stream_close(p.s, 0, 0);
  EXPECT_EQ(p.s->layer, nullptr);
}

// Everything a path may hang on the record, owned by the stream.
void S_fill_owned(DB_ConnectionRecord *conn, DB_StreamRecord *s) {
  s->where_clause = static_cast<SE_WCHAR *>(S_alloc());
  s->query_texts[0] = static_cast<SE_WCHAR *>(S_alloc());
  // Entries 2 and 3 point to the same block. The release has to notice this and free it once;
  // freeing entry by entry would free it twice.
  s->query_texts[2] = s->query_texts[3] = static_cast<SE_WCHAR *>(S_alloc());  // one block
  s->define_sizes = static_cast<int32_t *>(S_alloc());
  s->define_types = static_cast<int32_t *>(S_alloc());
  s->attribute_blob_buffers[1] = S_alloc();
  s->position_values = static_cast<void **>(S_alloc());
  // The count and the array must agree: the release relies on two entries being there.
  s->long_buffer_count = 2;
  s->long_buffers = static_cast<char **>(calloc(2, sizeof(char *)));
  s->long_buffers[0] = static_cast<char *>(S_alloc());
  s->long_buffers[1] = static_cast<char *>(S_alloc());
  // The two arrays below get one block per column, three each, so both the blocks and the arrays
  // that hold them have to be released.
  s->column_count = 3;
  s->position_indicators = static_cast<int16_t **>(calloc(3, sizeof(int16_t *)));
  s->position_lengths = static_cast<uint16_t **>(calloc(3, sizeof(uint16_t *)));
  for (int i = 0; i < 3; i++) {
    s->position_indicators[i] = static_cast<int16_t *>(S_alloc());
    s->position_lengths[i] = static_cast<uint16_t *>(S_alloc());
  }
  s->row_slots = static_cast<void **>(S_alloc());
  s->blob_stmt_count = 2;
  s->blob_stmts = static_cast<DB_BlobStatement *>(calloc(2, sizeof(DB_BlobStatement)));
  for (int i = 0; i < 2; i++) {
    s->blob_stmts[i].buffers[0] = S_alloc();
    s->blob_stmts[i].buffers[1] = S_alloc();
    s->blob_stmts[i].piece_buffer = S_alloc();
  }
  s->column_udt_kinds = static_cast<int32_t *>(S_alloc());
  // ASSERT needs a void function and leaves only this helper when it fails; the calling test still
  // goes on with a partly filled record.
  ASSERT_EQ(KvrCoordRefCreate(reinterpret_cast<KvrCoordRef *>(&s->coordref)), 0);
  s->filter_work = S_alloc();
  s->anno_shape_buffer = static_cast<char *>(S_alloc());
  s->search_buffers[0] = S_alloc();
  s->feature_insert_buffers[1] = S_alloc();
  for (void *&b : s->row_lock.buffers) b = S_alloc();
  s->misc_cursor.in_use = 1;
  s->misc_cursor.buffer = S_alloc();
  // The text comes from the connection's pool, so the connection has to outlive the stream.
  ASSERT_EQ(db_get_SQLstring(conn, &s->sql_string), 0);
  ASSERT_EQ(db_SQLstring_concat(s->sql_string, "SELECT 1 FROM DUAL"), 0);
  s->spec_buffers[0] = S_alloc();
  // One entry per row of the array size, 100 here. Only the first and the last are filled, so a
  // release that stops at the first null entry would leak row 99.
  s->spec_rows = static_cast<void **>(calloc(s->stream_settings.array_size, sizeof(void *)));
  s->spec_rows[0] = S_alloc();
  s->spec_rows[99] = S_alloc();
  s->archive_error_cache_set = 1;
  s->archive_error_cache = S_alloc();
  // Two levels to release: the feature struct itself and the buffers that SES_comp_feature_alloc
  // hangs inside it.
  auto *feature = static_cast<COMPRESSED_FEATURE *>(calloc(1, sizeof(COMPRESSED_FEATURE)));
  ASSERT_EQ(SES_comp_feature_alloc(feature, 10, 0, 1), 0);
  s->feature = feature;
  s->fetch_words[0] = 1;
  s->table_flag = 1;
}

void S_fill_update_work(DB_ConnectionRecord *conn, DB_StreamRecord *s) {
  auto *w = static_cast<DB_StateUpdateWork *>(calloc(1, sizeof(DB_StateUpdateWork)));
  w->buffers[0] = S_alloc();
  w->blob_sdo_buffers[1] = S_alloc();
  w->temp_log_name = static_cast<SE_WCHAR *>(S_alloc());
  w->log_buffer = S_alloc();
  w->log_flag = 1;
  // Nested streams own memory too, here a where clause, so freeing just their records would leak.
  // Entries 0 and 3 are set with a gap between them, so the release must look past empty entries.
  w->nested_streams[0] = S_init(conn);
  w->nested_streams[0]->where_clause = static_cast<SE_WCHAR *>(S_alloc());
  w->nested_streams[3] = S_init(conn);
  s->state_update_work = w;
}

TEST(StreamRecord, FreeReleasesEverythingAndCanBeRepeated) {
  ZeroConnection conn;
  StreamPtr p{S_init(conn.get())};
  S_fill_owned(conn.get(), p.s);
  S_fill_update_work(conn.get(), p.s);
  DB_stream_free(p.s);
  // Reading is still valid here, as DB_stream_free leaves the record allocated. The pointers must
  // be null, not merely freed, or the repeated release below would free them again.
  const DB_StreamRecord *s = p.s;
  const void *released[] = {s->where_clause, s->query_texts[2],     s->position_indicators,
                            s->blob_stmts,   s->long_buffers,       s->coordref,
                            s->sql_string,   s->state_update_work,  s->spec_rows,
                            s->feature,      s->misc_cursor.buffer, s->archive_error_cache};
  for (const void *ptr : released) EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(s->column_count, 0);
  EXPECT_EQ(s->blob_stmt_index, -1);
  DB_stream_close(p.s, 1, 1);  // a second release finds nothing to free
  DB_stream_free(p.s);
}

// Without the flags, the query specifications and the per-column arrays
// stay for the next statement sequence; the final free takes them.
TEST(StreamRecord, PlainCloseKeepsQuerySpecsAndColumnArrays) {
  ZeroConnection conn;
  StreamPtr p{S_init(conn.get())};
  p.s->spec_buffers[0] = S_alloc();
  p.s->row_slots = static_cast<void **>(S_alloc());
  DB_stream_close(p.s, 0, 0);
  EXPECT_NE(p.s->spec_buffers[0], nullptr);
  EXPECT_NE(p.s->row_slots, nullptr);
}

// A plain close clears the column count; the final free still releases
// each column's indicator and length arrays (LeakSanitizer checks).
TEST(StreamRecord, PlainCloseThenFreeReleasesEveryColumnArray) {
  ZeroConnection conn;
  StreamPtr p{S_init(conn.get())};
  S_fill_owned(conn.get(), p.s);
  // This sets column_count to 0 while the arrays still hold three blocks each, so the later free
  // cannot rely on that field to know how many to release.
  DB_stream_close(p.s, 0, 0);
  EXPECT_EQ(p.s->column_count, 0);
  ASSERT_NE(p.s->position_indicators, nullptr);
  DB_stream_close(p.s, 0, 0);  // a second plain close forgets nothing either
  DB_stream_free(p.s);
  EXPECT_EQ(p.s->position_indicators, nullptr);
  EXPECT_EQ(p.s->position_lengths, nullptr);
}

TEST(StreamRecord, StreamSqlBuffersAreResetByInitAndClose) {
  ZeroConnection conn;
  // The variable only has to be set while the stream is created, which is when the buffers take up
  // the pretty setting. It is removed right after so that later tests don't see it.
  setenv("QELPRETTYSQL", "1", 1);
  StreamPtr p{S_init(conn.get())};
  unsetenv("QELPRETTYSQL");
  for (const DB_StreamSQLBuffer &b : conn->stream_sql_buffers) {
    EXPECT_EQ(b.set_up, 1);
    EXPECT_EQ(b.string.pretty, 1);
    EXPECT_EQ(b.string.growable, 1);
  }
  DB_SQLstring *text = &conn->stream_sql_buffers[2].string;
  // Gives the buffer real memory, so the close has something to release. The buffers sit in the
  // connection record, yet closing the stream resets them, the pretty flag included.
  ASSERT_EQ(db_SQLstring_concat(text, "SELECT"), 0);
  DB_stream_close(p.s, 0, 0);
  EXPECT_EQ(text->text, nullptr);
  EXPECT_EQ(text->capacity, 0);
  EXPECT_EQ(text->pretty, 0);
}

TEST(StreamRecord, NothingPendingToDrain) {
  ZeroConnection conn;
  StreamPtr p{S_init(conn.get())};
  EXPECT_EQ(S_fetch_and_discard_blobs(p.s), 0);
  // One zeroed statement has nothing under way, so draining must return 0 without any call to a
  // server; the connection never logged on.
  p.s->blob_stmt_count = 1;
  p.s->blob_stmts = static_cast<DB_BlobStatement *>(calloc(1, sizeof(DB_BlobStatement)));
  EXPECT_EQ(S_fetch_and_discard_blobs(p.s), 0);
}

}  // namespace

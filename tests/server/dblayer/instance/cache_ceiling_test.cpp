// The statement-cache ceiling and the slot table, on a record without a
// server: which statements a use releases, what the close reports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cache_slots.h"
#include "db_instance.h"
#include "instance_internal.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// The record is zeroed, so every slot starts unprepared, with no hits and a null bind buffer. The
// destructor frees only the record itself; whatever a test hangs on it must be released before the
// test ends.
struct Record {
  DB_ConnectionRecord *c =
      static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  ~Record() { free(c); }
};

// Each case runs the same numbers through both forms of the check: one takes a slot of the table,
// the other a statement with its own hit and prepared counters. With a ceiling of 240, 240 held
// releases nothing; 241 held releases a statement with one hit, which brings the count to 240, but
// keeps one with two hits.
TEST(CacheCeiling, ReleasesOnlyOnceUsedStatementsAboveTheCeiling) {
  const struct {
    const char *name;
    int max_held, held, hits;
    bool released;
  } cases[] = {
      {"under_ceiling", 240, 240, 1, false},
      {"over_ceiling_first_use", 240, 241, 1, true},
      {"over_ceiling_reused", 240, 241, 2, false},
      {"ceiling_zero", 0, 1, 1, true},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Record r;
    r.c->max_held_cursors = k.max_held;
    r.c->held_cursors = k.held;
    DB_ConnectionCursor *slot = S_connection_cursor(r.c, 55);
    ASSERT_EQ(slot, &r.c->status_query_slot);
    slot->prepared = 1;
    slot->hits = k.hits;
    db_cache_check_max_cursors(r.c, &slot);
    EXPECT_EQ(slot->prepared, k.released ? 0 : 1);
    EXPECT_EQ(r.c->held_cursors, k.released ? k.held - 1 : k.held);
    int32_t hits = k.hits, prepared = 1;
    // The first check may have lowered the count from 241 to 240, which is no longer above the
    // ceiling, so it is put back before the second check.
    r.c->held_cursors = k.held;
    db_cache_check_max_cursors_by_sda(r.c, &r.c->tables_modified_stmt, &hits, &prepared);
    EXPECT_EQ(prepared, k.released ? 0 : 1);
  }
}

TEST(CacheCeiling, LogFileSlotsAreDroppedOnlyWhenAsked) {
  for (int disabled = 0; disabled < 2; disabled++) {
    Record r;
    r.c->log_cursor_disabled = disabled;
    r.c->held_cursors = 1;
    DB_ConnectionCursor *slot = &r.c->logfile_query_slot;
    slot->prepared = 1;
    // Five hits and a zero ceiling in the record: the outcome here follows the disabled flag, not
    // how often the statement was used.
    slot->hits = 5;
    slot->bind_buffer = calloc(1, 16);
    db_cache_disable_held_cursor(r.c, &slot);
    EXPECT_EQ(slot->prepared, disabled ? 0 : 1);
    EXPECT_EQ(slot->bind_buffer == nullptr, disabled == 1);
    EXPECT_EQ(r.c->held_cursors, disabled ? 0 : 1);
    // When the slot was kept, its buffer is still the test's to free; when it was dropped, the
    // pointer is null and this does nothing.
    free(slot->bind_buffer);
  }
}

// A statement held outside the slot table counts once while prepared: a
// second prepare keeps it, a forget gives the count back once.
TEST(CacheCeiling, StatementsOutsideTheSlotTableCountOnce) {
  Record r;
  r.c->held_cursors = 3;
  int32_t prepared = 1, hits = 4;
  DB_SDA_DEF *sda = &r.c->tables_modified_stmt;
  EXPECT_EQ(db_cache_statement_prepare(r.c, sda, &prepared, u"SELECT 1 FROM DUAL", 1, 0), 0);
  EXPECT_EQ(r.c->held_cursors, 3) << "already prepared: nothing counted again";
  db_cache_statement_forget(r.c, sda, &prepared, &hits);
  EXPECT_EQ(prepared, 0);
  EXPECT_EQ(hits, 0);
  EXPECT_EQ(r.c->held_cursors, 2);
  db_cache_statement_forget(r.c, sda, &prepared, nullptr);
  EXPECT_EQ(r.c->held_cursors, 2) << "a statement not prepared is not given back twice";
  EXPECT_EQ(db_cache_statement_prepare(r.c, sda, nullptr, u"SELECT 1 FROM DUAL", 1, 0),
            SE_INVALID_POINTER);
}

// An empty name leaves the field unset, so QEL can still be stored; after that OTHER does not
// replace it.
TEST(CacheCeiling, SchemaNameIsSetOnce) {
  Record r;
  db_cache_set_schema_name(r.c, u"");
  EXPECT_EQ(r.c->cache_schema_name[0], 0);
  db_cache_set_schema_name(r.c, u"QEL");
  db_cache_set_schema_name(r.c, u"OTHER");
  EXPECT_EQ(std::u16string(r.c->cache_schema_name), u"QEL");
}

TEST(CacheSlots, SixtyFourReportedSlotsReleasedWithTheirBindRecords) {
  Record r;
  EXPECT_EQ(S_connection_cursor_count(), 64);
  EXPECT_EQ(S_connection_cursor(r.c, 58), &r.c->svr_config_cursor);
  EXPECT_EQ(S_connection_cursor(r.c, 65), nullptr);
  // Slot 36 owns arrays at the start of its bind record; slot 3 only the record.
  void **arrays = static_cast<void **>(calloc(DB_SLOT_OWNED_ARRAYS, sizeof(void *)));
  arrays[0] = malloc(8);
  // Entries 1 and 2 stay null, so a release that stopped at the first null would leak this one.
  arrays[3] = malloc(8);
  r.c->trim_state_slot.bind_buffer = arrays;
  r.c->logfile_insert_slot.bind_buffer = calloc(1, 32);
  r.c->logfile_insert_slot.prepared = 1;
  r.c->logfile_insert_slot.hits = 3;
  // One count for the one prepared slot; the slot with the arrays is not prepared, so its memory
  // must go without lowering the count below zero.
  r.c->held_cursors = 1;
  auto *node = static_cast<DB_RowCountCursor *>(calloc(1, sizeof(DB_RowCountCursor)));
  node->table_name = SES_wstrdup(u"QEL.LAYERS");
  r.c->row_count_cursors = node;
  S_free_connection_cursors(r.c);  // LeakSanitizer checks that everything went
  EXPECT_EQ(r.c->held_cursors, 0);
  EXPECT_EQ(r.c->logfile_insert_slot.prepared, 0);
  EXPECT_EQ(r.c->trim_state_slot.bind_buffer, nullptr);
  EXPECT_EQ(r.c->row_count_cursors, nullptr);
}

}  // namespace

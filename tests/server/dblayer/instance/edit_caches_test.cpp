// The edit and archive caches against the real server: one entry and one
// record per registration, the archive row arrays grown in steps of 1000
// with their constants, the close report, and the archive difference
// arrays made once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_instance_fixture.h"
#include "instance_internal.h"
#include "log_capture.h"
#include "qel_status.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

constexpr unsigned char kMaxDate[7] = {199, 199, 12, 31, 24, 60, 60};

class EditCaches : public OwnerConnectionTest {};

void expect_constants(const DB_ArchiveEditRecord *r) {
  for (int32_t i = 0; i < r->capacity; i++) {
    SCOPED_TRACE(i);
    ASSERT_EQ(r->id_lengths[i], 4);
    ASSERT_EQ(r->row_id_lengths[i], 4);
    ASSERT_EQ(r->date_lengths[i], 7);
    ASSERT_EQ(r->text_lengths[i], 36);
    ASSERT_EQ(memcmp(r->max_dates + 7 * i, kMaxDate, 7), 0);
  }
}

TEST_F(EditCaches, OneEntryPerRegistrationWithItsStatements) {
  DB_EditCacheEntry *first = nullptr, *again = nullptr, *other = nullptr;
  ASSERT_EQ(db_cache_edit_get_by_id(conn_, 11, &first), 0);
  ASSERT_EQ(db_cache_edit_get_by_id(conn_, 12, &other), 0);
  ASSERT_EQ(db_cache_edit_get_by_id(conn_, 11, &again), 0);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(conn_->edit_cache, first);  // creation order

  // The adds insert is prepared and run by its user; the close releases it.
  first->adds_insert.sda.nbind_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&first->adds_insert.sda, u"SELECT 1 FROM DUAL WHERE 1 = :1"), 0);
  first->adds_insert.prepared = 1;
  first->adds_insert.hits = 3;

  ASSERT_EQ(db_cache_edit_alloc_binary(&first), 0);
  DB_EditFeatureStatements *features = first->feature_statements;
  ASSERT_NE(features, nullptr);
  db_sda_init(conn_, &features->feature_insert.sda);
  ASSERT_EQ(db_sda_prepare_stmt(&features->feature_insert.sda, u"SELECT 1 FROM DUAL"), 0);
  features->feature_insert.prepared = 1;
  ASSERT_EQ(db_cache_edit_alloc_binary(&first), 0);
  EXPECT_EQ(first->feature_statements, features);  // kept, with its prepared statement
}

// A registration that goes takes its entry with it: the entry's prepared
// statements are uncounted from the connection's held statements and the
// entry leaves the list, unless an insert stream still runs on it.
TEST_F(EditCaches, ARegistrationThatGoesReleasesItsEntryOnceNoStreamUsesIt) {
  for (int32_t users : {0, 1}) {
    SCOPED_TRACE(users);
    const int32_t id = 41 + users;
    DB_EditCacheEntry *e = nullptr;
    ASSERT_EQ(db_cache_edit_get_by_id(conn_, id, &e), 0);
    const int32_t held = conn_->held_cursors;
    ASSERT_EQ(db_sda_prepare_stmt(&e->adds_insert.sda, u"SELECT 1 FROM DUAL"), 0);
    e->adds_insert.prepared = 1;
    ASSERT_EQ(db_cache_edit_alloc_binary(&e), 0);
    db_sda_init(conn_, &e->feature_statements->feature_insert.sda);
    ASSERT_EQ(
        db_sda_prepare_stmt(&e->feature_statements->feature_insert.sda, u"SELECT 2 FROM DUAL"), 0);
    e->feature_statements->feature_insert.prepared = 1;
    conn_->held_cursors += 2;
    e->users = users;
    ASSERT_EQ(db_cache_edit_release_by_id(conn_, id), 0);
    bool listed = false;
    for (DB_EditCache *x = conn_->edit_cache; x; x = x->next) listed |= x->registration_id == id;
    EXPECT_EQ(listed, users > 0);
    EXPECT_EQ(conn_->held_cursors, users > 0 ? held + 2 : held);
  }
  EXPECT_EQ(db_cache_edit_release_by_id(conn_, 99), 0);  // no entry: nothing to do
}

TEST_F(EditCaches, CloseReportsEachEntryInCreationOrder) {
  DB_EditCacheEntry *e = nullptr;
  for (int32_t id : {31, 32, 33}) ASSERT_EQ(db_cache_edit_get_by_id(conn_, id, &e), 0);
  ASSERT_EQ(db_cache_edit_get_by_id(conn_, 31, &e), 0);
  ASSERT_EQ(db_sda_prepare_stmt(&e->adds_insert.sda, u"SELECT 1 FROM DUAL"), 0);
  e->adds_insert.prepared = 1;
  e->adds_insert.hits = 3;
  ASSERT_EQ(db_cache_edit_get_by_id(conn_, 33, &e), 0);
  ASSERT_EQ(db_cache_edit_alloc_binary(&e), 0);
  ASSERT_EQ(db_sda_prepare_stmt(&e->deletes_insert.sda, u"SELECT 1 FROM DUAL"), 0);
  e->deletes_insert.prepared = 1;
  e->deletes_insert.hits = 2;

  dbtest::LogCapture log;
  db_cache_edit_free(conn_);
  EXPECT_EQ(conn_->edit_cache, nullptr);
  std::vector<std::string> entries;
  for (const std::string &line : log.lines())
    if (line.rfind("Table Reg", 0) == 0) entries.push_back(line);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], "Table Reg [31]    A31: 3 ");
  EXPECT_EQ(entries[1], "Table Reg [32] ");  // nothing prepared
  EXPECT_EQ(entries[2], "Table Reg [33]    D33: 2 Inserts");
}

TEST_F(EditCaches, ArchiveRowArraysGrowInThousands) {
  DB_ArchiveEditRecord *r = nullptr, *again = nullptr;
  ASSERT_EQ(db_cache_archive_edit_get_by_id(conn_, 21, &r), 0);
  ASSERT_EQ(db_cache_archive_edit_get_by_id(conn_, 21, &again), 0);
  EXPECT_EQ(r, again);
  EXPECT_EQ(r->capacity, 1000);
  expect_constants(r);
  for (int32_t i = 0; i < 1000; i++) r->object_ids[i] = r->row_ids[i] = i + 1;

  const struct {
    int32_t rows, capacity;
  } cases[] = {{1500, 2000}, {2000, 2000}, {0, 1000}, {1001, 2000}, {3999, 4000}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.rows);
    ASSERT_EQ(db_cache_archive_edit_realloc(r, k.rows), 0);
    EXPECT_EQ(r->capacity, k.capacity);
    expect_constants(r);
    for (int32_t i = 0; i < 1000; i++) ASSERT_EQ(r->row_ids[i], i + 1) << i;
    r->row_ids[999] = 1000;
    r->object_ids[k.capacity - 1] = 0;  // the whole capacity is writable
  }
}

// A record whose row arrays could not all be made (the lookup ran out of
// memory after the first ones) stays in the list; the next lookup makes
// them again before it hands the record out, so no user finds one missing.
TEST_F(EditCaches, ARecordLeftHalfMadeIsCompletedByTheNextLookup) {
  DB_ArchiveEditRecord *r = nullptr, *again = nullptr;
  ASSERT_EQ(db_cache_archive_edit_get_by_id(conn_, 22, &r), 0);
  // what an allocation failure at the timestamps leaves behind
  free(r->timestamps);
  free(r->array_indicators);
  free(r->array_lengths);
  r->timestamps = nullptr;
  r->array_indicators = nullptr;
  r->array_lengths = nullptr;
  r->capacity = 0;
  ASSERT_EQ(db_cache_archive_edit_get_by_id(conn_, 22, &again), 0);
  ASSERT_EQ(again, r);
  ASSERT_NE(r->timestamps, nullptr);
  EXPECT_NE(r->array_indicators, nullptr);
  EXPECT_NE(r->array_lengths, nullptr);
  EXPECT_EQ(r->capacity, 1000);
  expect_constants(r);
  r->timestamps[11 * 999] = 1;  // the whole array is there
}

// The archive edit record of a registration that goes leaves the list with
// its prepared statements, uncounted from the connection's held statements;
// the records of other registrations stay.
TEST_F(EditCaches, ARegistrationThatGoesReleasesItsArchiveRecord) {
  DB_ArchiveEditRecord *r = nullptr, *other = nullptr;
  ASSERT_EQ(db_cache_archive_edit_get_by_id(conn_, 23, &other), 0);
  ASSERT_EQ(db_cache_archive_edit_get_by_id(conn_, 24, &r), 0);
  const int32_t held = conn_->held_cursors;
  ASSERT_EQ(db_cache_slot_prepare(conn_, &r->statements[0], 4, u"SELECT 1 FROM DUAL", 0, 0), 0);
  EXPECT_EQ(conn_->held_cursors, held + 1);
  db_cache_archive_edit_release_by_id(conn_, 24);
  EXPECT_EQ(conn_->held_cursors, held);
  std::vector<int32_t> listed;
  for (DB_ArchiveEditRecord *x = conn_->archive_edit_cache; x; x = x->next)
    listed.push_back(x->registration_id);
  EXPECT_EQ(listed, std::vector<int32_t>{23});
  db_cache_archive_edit_release_by_id(conn_, 99);  // no record: nothing to do
}

TEST_F(EditCaches, ArchiveDifferenceArraysAreMadeOnce) {
  // The repository's id-list type, looked up by the next open.
  ASSERT_EQ(sys_exec(u"CREATE OR REPLACE TYPE INST_R.QELNUMTAB IS TABLE OF NUMBER"), 0);
  reopen();
  ASSERT_NE(conn_->numtab_tdo, nullptr);
  ASSERT_EQ(db_cache_archive_diff_init(conn_), 0);
  EXPECT_EQ(conn_->archive_diff_ready, 1);
  DB_ArchiveDiffArrays first = conn_->archive_diff;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(first.counts[i], 0) << "no id listed yet";
    EXPECT_EQ(first.rooms[i], 1000);
    EXPECT_NE(first.collections[i], nullptr);
    first.object_ids[i][999] = 5;
  }
  EXPECT_NE(first.timestamps[1][999], nullptr);
  first.fetch_ids[999] = 5;
  ASSERT_EQ(db_cache_archive_diff_init(conn_), 0);
  EXPECT_EQ(conn_->archive_diff.object_ids[0], first.object_ids[0]);
}

}  // namespace
}  // namespace instancetest

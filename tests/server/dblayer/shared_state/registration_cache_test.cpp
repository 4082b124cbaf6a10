// Registration and archive caches of a server record against the real
// server: hits that skip the database, a stamp elsewhere that empties the
// cache, exact-case name matching, forgetting a registration with its
// row-id sequence, and the kinds of table the archive lookups accept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "db_access.h"
#include "db_instance.h"
#include "db_registry.h"
#include "oci_fault.h"
#include "qel_memory.h"
#include "qel_status.h"
#include "shared_fixture.h"

namespace {

using sharedtest::utf8;

class RegistrationCacheTest : public sharedtest::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    rec_.conn = conn();
    rec_.tlm_check_interval = 0;
  }
  void TearDown() override {
    SM_shared_registration_touch(&rec_, 0);
    SharedStateTest::TearDown();
  }
  static std::u16string n(int v) {
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
  }
  void add(int id, const std::u16string &table, int flags, int minimum_id = 1) {
    ASSERT_EQ(repotest::exec(conn(),
                             u"INSERT INTO table_registry (registration_id, table_name, "
                             u"owner, object_flags, registration_date, minimum_id) "
                             u"VALUES (" +
                                 n((id)) + u", '" + table + u"', '" + owner() + u"', " +
                                 n((flags)) + u", 0, " + n((minimum_id)) + u")"),
              0);
  }
  int set_minimum(int id, int minimum_id) {
    return repotest::exec(conn(), u"UPDATE table_registry SET minimum_id = " + n((minimum_id)) +
                                      u" WHERE registration_id = " + n((id)));
  }
  int stamp_registry(DB_ConnectionRecord *c, int64_t when) {
    return DBS_table_time_last_modified_set(c, (owner() + u".TABLE_REGISTRY").c_str(), when);
  }
  SM_ServerRecord rec_{};
};

// A second lookup is answered from the cache until another connection
// stamps the registrations; then it reads the database again.
TEST_F(RegistrationCacheTest, LookupByIdIsCachedUntilStampedElsewhere) {
  add(81, u"PARCELS", 0, 1);
  ASSERT_EQ(stamp_registry(conn(), 1600000000), 0) << utf8(conn()->xerr.message);
  SE_Registration r{};
  ASSERT_EQ(SM_shared_registration_get(&rec_, 81, &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(r.minimum_id, 1u);
  ASSERT_EQ(set_minimum(81, 5), 0);
  ASSERT_EQ(SM_shared_registration_get(&rec_, 81, &r), 0);
  EXPECT_EQ(r.minimum_id, 1u);  // the cached copy

  auto other = open_another();
  SM_ServerRecord theirs{};
  theirs.conn = other->get();
  ASSERT_EQ(SM_shared_registration_touch(&theirs, 0), 0) << utf8(theirs.conn->xerr.message);
  ASSERT_EQ(db_transaction_commit(theirs.conn), 0);  // the stamp is seen once committed
  ASSERT_EQ(SM_shared_registration_get(&rec_, 81, &r), 0);
  EXPECT_EQ(r.minimum_id, 5u);
  EXPECT_EQ(SM_shared_registration_get(&rec_, 99, &r), SE_REGISTRATION_NOEXIST);
}

// Cached names match exactly: another letter case misses the cache and
// reads the row as it now stands.
TEST_F(RegistrationCacheTest, FindMatchesCachedNamesExactly) {
  add(82, u"ROADS", 0, 1);
  SE_Registration r{};
  ASSERT_EQ(SM_registration_find(&rec_, nullptr, owner().c_str(), u"ROADS", &r), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(r.registration_id, 82);
  ASSERT_EQ(set_minimum(82, 7), 0);
  ASSERT_EQ(SM_registration_find(&rec_, nullptr, owner().c_str(), u"ROADS", &r), 0);
  EXPECT_EQ(r.minimum_id, 1u);
  ASSERT_EQ(SM_registration_find(&rec_, nullptr, owner().c_str(), u"roads", &r), 0);
  EXPECT_EQ(r.minimum_id, 7u);
  EXPECT_EQ(SM_registration_find(&rec_, nullptr, owner().c_str(), u"NOWHERE", &r),
            SE_REGISTRATION_NOEXIST);
}

// The stamp empties the cache and writes the registry's time, except with
// flagging switched off, which still empties the cache.
TEST_F(RegistrationCacheTest, TouchEmptiesTheCacheAndStamps) {
  add(83, u"PIPES", 0, 1);
  for (bool flagging : {false, true}) {
    SE_Registration r{};
    ASSERT_EQ(SM_shared_registration_get(&rec_, 83, &r), 0);
    ASSERT_NE(rec_.registration_cache, nullptr);
    repotest::exec(conn(), u"DELETE FROM qel_tables_modified WHERE table_name = 'TABLE_REGISTRY'");
    rec_.last_tlm_check = 1;
    if (!flagging) setenv("QELNOFLAGGING", "1", 1);
    EXPECT_EQ(SM_shared_registration_touch(&rec_, 0), 0) << utf8(conn()->xerr.message);
    unsetenv("QELNOFLAGGING");
    EXPECT_EQ(rec_.registration_cache, nullptr);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM qel_tables_modified WHERE table_name = 'TABLE_REGISTRY'"),
              flagging ? "1" : "0");
    EXPECT_EQ(rec_.last_tlm_check, flagging ? 0 : 1);
  }
}

// Forgetting drops the owner's row-id sequence; a sequence already gone
// still stamps; an unknown registration is refused.
TEST_F(RegistrationCacheTest, ClearDropsTheRowIdSequence) {
  add(84, u"WELLS", 2, 1);
  SE_Registration r{};
  ASSERT_EQ(SM_shared_registration_get(&rec_, 84, &r), 0);
  SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
  DBS_registered_table_make_sequence_name(conn(), &r, sequence);
  ASSERT_EQ(DBS_sequence_create(conn(), sequence, 1, 16, 2147483647u, 0, DBS_NO_CACHE_CLAUSE), 0)
      << utf8(conn()->xerr.message);
  for (int round = 0; round < 2; round++) {
    repotest::exec(conn(), u"DELETE FROM qel_tables_modified WHERE table_name = 'TABLE_REGISTRY'");
    EXPECT_EQ(SM_shared_registration_clear(&rec_, 84), 0) << round << utf8(conn()->xerr.message);
    EXPECT_NE(DBS_sequence_exists(conn(), sequence), 0) << round;
    EXPECT_EQ(rec_.registration_cache, nullptr);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM qel_tables_modified WHERE table_name = 'TABLE_REGISTRY'"),
              "1");
  }
  EXPECT_EQ(SM_shared_registration_clear(&rec_, 98), SE_REGISTRATION_NOEXIST);
}

// The archive lookups accept only the kind of table they name.
TEST_F(RegistrationCacheTest, ArchiveFindChecksTheKindOfTable) {
  add(85, u"PLAIN", 0);
  add(86, u"ARCHIVED", 0x40000);
  add(87, u"HISTORY", 0x100000);
  // An empty archives table (this fixture's registry has no keys to refer to).
  ASSERT_EQ(repotest::exec(conn(),
                           u"CREATE TABLE qel_archives (archiving_regid INTEGER, "
                           u"history_regid INTEGER, from_date NVARCHAR2(32), to_date "
                           u"NVARCHAR2(32), archive_date INTEGER, archive_flags INTEGER)"),
            0);
  struct Case {
    const char16_t *archiving, *history;
    int expected;
  } cases[] = {
      {u"PLAIN", nullptr, SE_ARCHIVE_NOEXIST},
      {nullptr, u"PLAIN", SE_ARCHIVE_NOEXIST},
      {u"HISTORY", nullptr, SE_ARCHIVE_NOEXIST},
      {nullptr, u"ARCHIVED", SE_ARCHIVE_NOEXIST},
      {u"MISSING", nullptr, SE_REGISTRATION_NOEXIST},
      {nullptr, u"MISSING", SE_REGISTRATION_NOEXIST},
      {u"ARCHIVED", nullptr, SE_ARCHIVE_NOEXIST},
      {nullptr, u"HISTORY", SE_ARCHIVE_NOEXIST},  // no archive row stored
  };
  for (const Case &c : cases) {
    SE_ArchiveInfo info{};
    EXPECT_EQ(SM_archive_find(&rec_, c.archiving, c.history, &info), c.expected)
        << utf8(c.archiving ? c.archiving : c.history);
  }
  EXPECT_EQ(rec_.archive_cache, nullptr);

  // With the pair stored, each table is found under its own kind, from the
  // database and then from the cache; the history table asked for as an
  // archiving table stays refused, cached record or not.
  ASSERT_EQ(repotest::exec(conn(),
                           u"INSERT INTO qel_archives VALUES (86, 87, 'GDB_FROM_DATE', "
                           u"'GDB_TO_DATE', 100, 0)"),
            0);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round ? "cached" : "read");
    struct Found {
      const char16_t *archiving, *history;
      int expected;
    } const found[] = {{u"ARCHIVED", nullptr, 0},
                       {nullptr, u"HISTORY", 0},
                       {u"HISTORY", nullptr, SE_ARCHIVE_NOEXIST},
                       {nullptr, u"ARCHIVED", SE_ARCHIVE_NOEXIST}};
    for (const Found &f : found) {
      SE_ArchiveInfo info{};
      EXPECT_EQ(SM_archive_find(&rec_, f.archiving, f.history, &info), f.expected)
          << utf8(f.archiving ? f.archiving : f.history);
      if (f.expected == 0) {
        EXPECT_EQ(utf8(info.history_table), utf8(owner() + u".HISTORY"));
        EXPECT_EQ(utf8(info.from_date_column), "GDB_FROM_DATE");
      }
    }
    EXPECT_NE(rec_.archive_cache, nullptr);
  }
  // The record is the test's own: its cached archives go with it.
  while (SM_ArchiveEntry *e = rec_.archive_cache) {
    rec_.archive_cache = e->next;
    std::free(e);
  }
}

// Writing a registration back: a callback that changes nothing costs no
// stamp; a change repairs the row-id sequence (made by the owner after the
// largest row id, raised to the minimum) and stamps the registrations.
TEST_F(RegistrationCacheTest, OperateWritesBackOnlyAChange) {
  add(91, u"ROADS", 3, 1);  // row ids kept by the server
  ASSERT_EQ(repotest::exec(conn(), u"UPDATE table_registry SET rowid_column = 'OBJECTID'"), 0);
  ASSERT_EQ(repotest::exec(conn(), u"CREATE TABLE roads (objectid INTEGER)"), 0);
  ASSERT_EQ(repotest::exec(conn(), u"INSERT INTO roads VALUES (41)"), 0);
  ASSERT_EQ(stamp_registry(conn(), 1600000000), 0);
  auto stamped = [&] {
    return q(
        u"SELECT TO_CHAR(time_last_modified, 'YYYY') FROM qel_tables_modified WHERE "
        u"table_name = 'TABLE_REGISTRY'");
  };
  std::string before = stamped();
  struct Seen {
    int32_t next_row_id = -1;
    uint32_t minimum = 0;  // 0: change nothing
  } seen;
  auto callback = [](void *u, SE_Registration *copy, int32_t *next) {
    auto *s = static_cast<Seen *>(u);
    s->next_row_id = *next;
    if (s->minimum) copy->minimum_id = s->minimum;
    return 0;
  };
  // No sequence yet: the next row id cannot be read.
  EXPECT_EQ(SM_shared_registration_operate(&rec_, 91, callback, &seen), SE_SEQUENCE_NOEXIST);
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_id(conn(), 91, &reg), 0);
  ASSERT_EQ(SM_shared_registration_set(&rec_, 91, &reg), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT last_number FROM user_sequences WHERE sequence_name = 'R91'"), "42");
  EXPECT_NE(stamped(), before);

  ASSERT_EQ(stamp_registry(conn(), 1600000000), 0);
  EXPECT_EQ(SM_shared_registration_operate(&rec_, 91, callback, &seen), 0);
  EXPECT_EQ(seen.next_row_id, 43);
  EXPECT_EQ(stamped(), "2020");  // unchanged: nothing written
  seen.minimum = 5000;
  EXPECT_EQ(SM_shared_registration_operate(&rec_, 91, callback, &seen), 0)
      << utf8(conn()->xerr.message);
  EXPECT_NE(stamped(), "2020");
  // A callback's failure comes back and writes nothing.
  EXPECT_EQ(SM_shared_registration_operate(
                &rec_, 91, [](void *, SE_Registration *, int32_t *) { return -7; }, nullptr),
            -7);
}

// The host's registration lists: all, by a bitmap of ids (bit = id - 1),
// by object flags and modified in a lineage, each list one record longer
// than it holds.
TEST_F(RegistrationCacheTest, ListsByBitmapFlagsAndLineage) {
  // The id lists' collection type, which a connection looks up when it opens.
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
  auto other = open_another();
  SM_ServerRecord lists{};
  lists.conn = other->get();
  add(101, u"T101", 2);
  add(102, u"T102", 4);
  add(103, u"T103", 6);
  auto ids = [](SE_Registration *list, int32_t count) {
    std::string out;
    for (int32_t i = 0; i < count; i++)
      out += (out.empty() ? "" : ",") + std::to_string(list[i].registration_id);
    SES_buffer_free(list, (static_cast<size_t>(count) + 1) * sizeof(SE_Registration));
    return out;
  };
  SE_Registration *list = nullptr;
  int32_t count = -1;
  ASSERT_EQ(SM_registration_get_list(&lists, nullptr, &list, &count), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(ids(list, count), "101,102,103");

  SE_BITMAP bits = SES_Bitmap_Create(200, 0);
  list = nullptr;
  ASSERT_EQ(SM_registration_get_list(&lists, bits, &list, &count), 0);
  EXPECT_EQ(count, 0);  // no bit set: no list
  EXPECT_EQ(list, nullptr);
  for (LONG id : {101, 103, 150}) SES_Bitmap_Set(bits, id - 1);
  ASSERT_EQ(SM_registration_get_list(&lists, bits, &list, &count), 0);
  EXPECT_EQ(ids(list, count), "101,103");  // three bits, two of them registered
  SES_Bitmap_Destroy(bits);

  struct Case {
    uint32_t mask;
    int32_t all_bits;
    const char *expected;
  } cases[] = {{0, 1, "101,102,103"}, {0, 0, "101,102,103"}, {2, 1, "101,103"},
               {6, 1, "103"},         {2, 0, "102"},         {0x40, 1, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    list = nullptr;
    ASSERT_EQ(SM_registration_get_masked_list(&lists, c.mask, c.all_bits, &list, &count), 0);
    if (!*c.expected) {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(list, nullptr);
    } else {
      EXPECT_EQ(ids(list, count), c.expected);
    }
  }
  // Modified in states 3 <= id < 10 of lineage 10: those of states 3 and 7.
  for (const char16_t *sql :
       {u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)",
        u"CREATE TABLE mvtables_modified (state_id INTEGER, registration_id INTEGER)",
        u"INSERT INTO state_lineages SELECT 10, column_value FROM TABLE(qelnumtab(0, 3, 7, 10))",
        u"INSERT INTO mvtables_modified VALUES (3, 101)",
        u"INSERT INTO mvtables_modified VALUES (7, 102)",
        u"INSERT INTO mvtables_modified VALUES (10, 103)",
        u"INSERT INTO mvtables_modified VALUES (12, 103)"})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  list = nullptr;
  ASSERT_EQ(SM_registration_get_modified_list(&lists, 10, 3, 10, &list, &count), 0)
      << utf8(other->get()->xerr.message);
  EXPECT_EQ(ids(list, count), "101,102");
  list = nullptr;
  ASSERT_EQ(SM_registration_get_modified_list(&lists, 10, 11, 20, &list, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list, nullptr);
  // A registry count the server fails is the list's failure, not a list
  // without registrations.
  for (bool modified : {false, true}) {
    SCOPED_TRACE(modified ? "modified list" : "masked list");
    list = nullptr;
    count = -1;
    QELOCIExecuteFault("COUNT(*)", 1555);
    const int rc = modified ? SM_registration_get_modified_list(&lists, 10, 3, 10, &list, &count)
                            : SM_registration_get_masked_list(&lists, 0, 1, &list, &count);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(rc, SE_DB_IO_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
  }
}

}  // namespace

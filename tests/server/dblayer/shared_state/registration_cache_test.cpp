// Registration and archive caches of a server record against the real
// server: hits that skip the database, a stamp elsewhere that empties the
// cache, exact-case name matching, forgetting a registration with its
// row-id sequence, and the kinds of table the archive lookups accept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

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
  ASSERT_EQ(SM_shared_registration_get(&rec_, 81, &r), 0);
  EXPECT_EQ(r.minimum_id, 5u);
  EXPECT_EQ(SM_shared_registration_get(&rec_, 99, &r), -220);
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
  EXPECT_EQ(SM_registration_find(&rec_, nullptr, owner().c_str(), u"NOWHERE", &r), -220);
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
  EXPECT_EQ(SM_shared_registration_clear(&rec_, 98), -220);
}

// The archive lookups accept only the kind of table they name.
TEST_F(RegistrationCacheTest, ArchiveFindChecksTheKindOfTable) {
  add(85, u"PLAIN", 0);
  add(86, u"ARCHIVED", 0x40000);
  add(87, u"HISTORY", 0x100000);
  struct Case {
    const char16_t *archiving, *history;
    int expected;
  } cases[] = {
      {u"PLAIN", nullptr, -414},    {nullptr, u"PLAIN", -414},   {u"HISTORY", nullptr, -414},
      {nullptr, u"ARCHIVED", -414}, {u"MISSING", nullptr, -220}, {nullptr, u"MISSING", -220},
      {u"ARCHIVED", nullptr, -22},  {nullptr, u"HISTORY", -22},  // no archive row stored
  };
  for (const Case &c : cases) {
    SE_ArchiveInfo info{};
    EXPECT_EQ(SM_archive_find(&rec_, c.archiving, c.history, &info), c.expected)
        << utf8(c.archiving ? c.archiving : c.history);
  }
  EXPECT_EQ(rec_.archive_cache, nullptr);
}

}  // namespace

// Row-id ranges against the real server: the owner's first request makes
// the table's sequence after its highest row id, another user gets -900
// and makes nothing, spare ranges travel between two connections through
// the table's pipe (cut to the minimum id), and the increment switch hands
// the ids already drawn to the pipe.
#include <gtest/gtest.h>

#include <ctime>

#include "db_instance.h"
#include "db_registry.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

constexpr int32_t kSystemRowids = DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM;

class RowidRanges : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    exec(conn(), u"CREATE TABLE roads (objectid INTEGER NOT NULL, name VARCHAR2(20))");
    exec(conn(), u"BEGIN FOR i IN 1..99 LOOP INSERT INTO roads VALUES (i, 'r'); END LOOP; END;");
    reg_ = registration(5, 1, kSystemRowids);
  }
  SE_Registration registration(int32_t id, uint32_t minimum, int32_t flags) const {
    SE_Registration r{};
    r.registration_id = id;
    std::copy(owner().begin(), owner().end(), r.owner);
    std::u16string t = u"ROADS", c = u"OBJECTID";
    std::copy(t.begin(), t.end(), r.table_name);
    std::copy(c.begin(), c.end(), r.rowid_column);
    r.object_flags = flags;
    r.minimum_id = minimum;
    return r;
  }
  std::string sequences() {
    return query_list(conn(), u"SELECT sequence_name FROM all_sequences WHERE sequence_owner = '" +
                                  owner() + u"' AND sequence_name LIKE 'R%' ORDER BY 1");
  }
  // Every range waiting in the pipe of registration id, in pipe order.
  std::string drain(DB_ConnectionRecord *c, int32_t id) {
    SE_Registration r = registration(id, 0, kSystemRowids);
    std::string out;
    for (;;) {
      int64_t never = 0;
      uint32_t first = 0, count = 0;
      // wanted 0: nothing is drawn once the pipe is empty.
      int rc = DBS_registration_get_rowid_range(c, &r, 0, 16, &never, &first, &count);
      EXPECT_EQ(rc, 0) << utf8(c->xerr.message);
      if (rc != 0 || count == 0) return out;
      out += (out.empty() ? "" : ",") + std::to_string(first) + "+" + std::to_string(count);
    }
  }
  SE_Registration reg_{};
};

TEST_F(RowidRanges, OwnersFirstRequestMakesTheSequence) {
  int64_t last_empty = 0;
  uint32_t first = 0, count = 0;
  ASSERT_EQ(DBS_registration_get_rowid_range(conn(), &reg_, 16, 16, &last_empty, &first, &count), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(first, 100u);
  EXPECT_EQ(count, 16u);
  EXPECT_GE(last_empty, static_cast<int64_t>(time(nullptr)) - 5);  // the pipe was empty
  EXPECT_EQ(sequences(), "R5");

  // Within 600 seconds the pipe is not looked at: a waiting range stays.
  ASSERT_EQ(DBS_registration_return_rowid_range(conn(), 5, 7000, 3), 0);
  ASSERT_EQ(DBS_registration_get_rowid_range(conn(), &reg_, 40, 16, &last_empty, &first, &count),
            0);
  EXPECT_EQ(first, 116u);
  EXPECT_EQ(count, 48u);  // three blocks of 16
  EXPECT_EQ(drain(conn(), 5), "7000+3");

  // Wanted 0 draws nothing.
  ASSERT_EQ(DBS_registration_get_rowid_range(conn(), &reg_, 0, 16, &last_empty, &first, &count), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(query(conn(), u"SELECT R5.NEXTVAL FROM dual"), "164");
}

TEST_F(RowidRanges, TheMinimumIdRaisesTheStart) {
  SE_Registration r = registration(6, 500, kSystemRowids | DB_REG_SINGLE_ROWIDS);
  int64_t now = time(nullptr);
  uint32_t first = 0, count = 0;
  ASSERT_EQ(DBS_registration_get_rowid_range(conn(), &r, 3, 1, &now, &first, &count), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(first, 500u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(query(conn(), u"SELECT increment_by FROM user_sequences WHERE sequence_name = 'R6'"),
            "1");
}

TEST_F(RowidRanges, AnotherUserMakesNoSequence) {
  exec(conn(), u"GRANT SELECT ON roads TO PUBLIC");
  dbtest::Conn other;
  ASSERT_TRUE(other.ok()) << other.why();
  std::copy(owner().begin(), owner().end(), other->schema_owner);
  int64_t last_empty = time(nullptr);
  uint32_t first = 77, count = 77;
  EXPECT_EQ(
      DBS_registration_get_rowid_range(other.get(), &reg_, 16, 16, &last_empty, &first, &count),
      -900);
  EXPECT_EQ(first, 77u);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(sequences(), "");
}

TEST_F(RowidRanges, SpareRangesPassBetweenConnections) {
  instancetest::Instance second(owner(), owner(), instancetest::password_of(owner()));
  ASSERT_EQ(second.status(), 0);
  // Sent by one connection, received by the other, in pipe order and cut
  // to the minimum id.
  struct Case {
    const char *what;
    uint32_t minimum;
    uint32_t first, count;  // expected
  } const cases[] = {
      {"above the minimum", 1, 5, 10},
      {"straddling the minimum", 12, 12, 3},
      {"ending at the minimum: dropped, the next taken", 15, 40, 2},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(DBS_registration_clear_rowids(conn(), 5), 0) << c.what;
    ASSERT_EQ(DBS_registration_return_rowid_range(conn(), 5, 5, 10), 0) << c.what;
    ASSERT_EQ(DBS_registration_return_rowid_range(conn(), 5, 40, 2), 0) << c.what;
    SE_Registration r = registration(5, c.minimum, kSystemRowids);
    int64_t last_empty = 0;
    uint32_t first = 0, count = 0;
    ASSERT_EQ(
        DBS_registration_get_rowid_range(second.get(), &r, 16, 16, &last_empty, &first, &count), 0)
        << c.what << utf8(second->xerr.message);
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(last_empty, 0) << c.what;
  }
  EXPECT_EQ(drain(second.get(), 5), "");
  EXPECT_EQ(sequences(), "");  // every range came from the pipe
}

TEST_F(RowidRanges, SwitchingToSingleIds) {
  int64_t now = time(nullptr);
  uint32_t first = 0, count = 0;
  ASSERT_EQ(DBS_registration_get_rowid_range(conn(), &reg_, 16, 16, &now, &first, &count), 0);
  ASSERT_EQ(first, 100u);
  SE_Registration single = reg_;
  single.object_flags |= DB_REG_SINGLE_ROWIDS;
  ASSERT_EQ(DBS_registration_set_increment(conn(), &single), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(drain(conn(), 5), "116+16,132+1");
  EXPECT_EQ(query(conn(), u"SELECT increment_by FROM user_sequences WHERE sequence_name = 'R5'"),
            "1");
  // And back to blocks of 16.
  ASSERT_EQ(DBS_registration_set_increment(conn(), &reg_), 0);
  EXPECT_EQ(query(conn(), u"SELECT increment_by FROM user_sequences WHERE sequence_name = 'R5'"),
            "16");

  // Raising to a minimum id: the range from the minimum to the end of the
  // block that reaches it goes to the pipe.
  SE_Registration raised = reg_;
  raised.minimum_id = 200;
  ASSERT_EQ(DBS_registration_set_minimum_rowid(conn(), &raised), 0) << utf8(conn()->xerr.message);
  std::string waiting = drain(conn(), 5);
  ASSERT_FALSE(waiting.empty());
  EXPECT_EQ(waiting.substr(0, 4), "200+");
}

}  // namespace
}  // namespace repotest

// The delta rows of whole states on the real server: removing a state's
// rows; copying the net edits of a state into a new state (surviving adds
// rows are copied, deleted rows get delete rows of the new state); a list
// that is not a list of ids (or names an id past 64 bits) is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_versioning.h"
#include "mv_fixture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"

namespace versiontest {
namespace {

class StateDeltas : public MvViewTest {
 protected:
  // The table registered with its edit state and a new state, committed:
  // copy() then copies the edit state's net edits into the new state.
  void prepare_copy() {
    r_ = make();
    list_ = db_wformat("%lld", (long long)edit());
    n_ = make_state(0);
    repotest::exec(conn(), u"COMMIT");
  }
  int copy() {
    return DB_registered_table_copy_changes(conn(), &r_, n_, nullptr, u"0", list_.c_str(), u"0");
  }
  SE_Registration r_{};
  int64_t n_ = 0;
  std::u16string list_;
};

// The decimal digits of the sum of a decimal number and a small one.
std::u16string S_sum(const std::string &digits, int64_t small) {
  std::string out = digits;
  int64_t carry = small;
  for (size_t i = out.size(); i-- > 0 && carry > 0;) {
    const int64_t d = (out[i] - '0') + carry;
    out[i] = char('0' + d % 10);
    carry = d / 10;
  }
  if (carry > 0) out = std::to_string(carry) + out;
  return std::u16string(out.begin(), out.end());
}

TEST_F(StateDeltas, CopyingGivesTheNewStateTheNetEdits) {
  SE_Registration r = make();
  const int64_t s = edit();
  const int64_t n = make_state(0);
  const std::u16string list = db_wformat("%lld", (long long)s);
  const std::u16string target = db_wformat("%lld", (long long)n);
  ASSERT_EQ(DB_registered_table_copy_changes(conn(), &r, n, nullptr, u"0", list.c_str(), u"0"), 0)
      << utf8(conn()->xerr.message);
  // Rows 2, 10 and 11 as the edit state left them, under the new state.
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT objectid || ':' || name FROM a7 WHERE "
                                 u"qel_state_id = " +
                                     target + u" ORDER BY objectid"),
            "2:b2,10:new,11:x2");
  // The base rows 2 and 3 are deleted in the new state.
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT qel_deletes_row_id || ':' || qel_state_id "
                                 u"FROM d7 WHERE deleted_at = " +
                                     target + u" ORDER BY 1"),
            "2:0,3:0");
  for (const char16_t *bad : {u"1; DROP TABLE a7", u"", u"1,,2", u"(SELECT 1 FROM dual)", u"--1",
                              u"1 2", u"- 1", u"18446744073709551617", u"-9223372036854775809"})
    EXPECT_EQ(DB_registered_table_copy_changes(conn(), &r, n, nullptr, bad, u"1", u"1"),
              SE_INVALID_PARAM_VALUE)
        << utf8(bad);
  EXPECT_EQ(DB_registered_table_copy_changes(conn(), &r, n, nullptr, u" 1 , -2", u"0", u"1"), 0)
      << utf8(conn()->xerr.message);
}

// Inside the caller's user transaction the copy commits nothing: the
// caller's rollback undoes it and the caller's own row written before it.
TEST_F(StateDeltas, CopyingInsideAUserTransactionIsTheCallers) {
  prepare_copy();
  const std::string deltas = delta_counts(), base = base_rows();
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  ASSERT_EQ(dbtest::exec(conn(), u"INSERT INTO parcels (objectid, name) VALUES (99, 'caller')"), 0);
  ASSERT_EQ(copy(), 0) << utf8(conn()->xerr.message);
  EXPECT_NE(delta_counts(), deltas) << "the copy is seen in the caller's transaction";
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(delta_counts(), deltas);
  EXPECT_EQ(base_rows(), base);
}

// A refused deletes statement undoes the adds rows the copy wrote before
// it: the next commit finds no half copy.
TEST_F(StateDeltas, ARefusedCopyOfDeletesLeavesNoCopiedAddsRows) {
  prepare_copy();
  const std::string deltas = delta_counts();
  QELOCIExecuteFault("SELECT DISTINCT QEL_DELETES_ROW_ID", 60);
  EXPECT_EQ(copy(), SE_DB_IO_ERROR);
  QELOCIExecuteFault(nullptr, 0);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(delta_counts(), deltas);
}

TEST_F(StateDeltas, RemovingAStateTakesItsDeltaRows) {
  SE_Registration r = make();
  const int64_t s = edit();
  EXPECT_EQ(DB_registered_table_remove_state_list(conn(), &r, u"1; DELETE FROM parcels"),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(delta_counts(), "3/2");
  ASSERT_EQ(DB_registered_table_remove_state(conn(), &r, s), 0) << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(delta_counts(), "0/0");
  EXPECT_EQ(view_rows(), "1:a:0,2:b:0,3:c:0");
}

// With the repository's collection type the removal binds its list: a
// state's rows go through the two statements kept in the connection's
// statement cache, a 10,000-state list later runs the very same prepared
// statements; a connection whose cache takes no new statement still
// removes the rows, on statements of its own.
TEST_F(StateDeltas, RemovingBindsTheListAndReusesItsCachedStatements) {
  SE_Registration r = make();
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0) << utf8(conn()->xerr.message);
  const std::u16string type = owner() + u".QELNUMTAB";
  ASSERT_EQ(db_oci_get_tdo(conn(), type.c_str(), &conn()->numtab_tdo), 0);
  // Three states, each inserting one row and deleting base row 1.
  std::vector<int64_t> states;
  for (int row = 20; row < 23; row++) {
    const int64_t s = make_state(0);
    repotest::exec(conn(), db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (%d, "
                                      "'n', %lld)",
                                      row, (long long)s));
    ASSERT_EQ(DB_registered_table_insert_delete_row(conn(), &r, 1, 0, s), 0);
    states.push_back(s);
  }
  repotest::exec(conn(), u"COMMIT");
  ASSERT_EQ(delta_counts(), "3/3");
  // An id past 64 bits names no state: bound, it would wrap to another.
  for (const char *pow64_plus : {"18446744073709551616", "36893488147419103232"}) {
    const std::u16string past = S_sum(pow64_plus, states[0]);
    EXPECT_EQ(DB_registered_table_remove_state_list(conn(), &r, past.c_str()),
              SE_INVALID_PARAM_VALUE)
        << utf8(past);
  }
  ASSERT_EQ(delta_counts(), "3/3");
  struct Cached {
    std::u16string text;
    OCIStmt *handle;
  };
  auto cached = [&](int32_t kind) {
    DB_GenericCursorNode *node = nullptr;
    if (db_cache_generic_scan_by_id(conn(), r.registration_id, kind, &node) != 0 || !node)
      return Cached{u"", nullptr};
    return Cached{node->sda.sql_text ? node->sda.sql_text : u"", node->sda.stmthp};
  };
  // No room for a new statement: the removal runs uncached.
  const int32_t ceiling = conn()->max_held_cursors;
  conn()->max_held_cursors = conn()->held_cursors;
  ASSERT_EQ(DB_registered_table_remove_state(conn(), &r, states[0]), 0)
      << utf8(conn()->xerr.message);
  conn()->max_held_cursors = ceiling;
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(delta_counts(), "2/2");
  EXPECT_EQ(cached(1).handle, nullptr);
  EXPECT_EQ(cached(2).handle, nullptr);
  // Cached from the first use on.
  ASSERT_EQ(DB_registered_table_remove_state(conn(), &r, states[1]), 0)
      << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(delta_counts(), "1/1");
  const Cached adds = cached(1), deletes = cached(2);
  ASSERT_NE(adds.handle, nullptr);
  ASSERT_NE(deletes.handle, nullptr);
  for (const Cached &c : {adds, deletes}) {
    EXPECT_NE(c.text.find(u":numtab"), std::u16string::npos) << utf8(c.text);
    EXPECT_EQ(c.text.find(db_wformat("%lld", (long long)states[1])), std::u16string::npos)
        << "no literal state list: " << utf8(c.text);
  }
  // The last state among 9,999 that do not exist.
  std::u16string list = db_wformat("%lld", (long long)states[2]);
  for (int i = 0; i < 9999; i++) list += db_wformat(",%d", 1000000 + i);
  ASSERT_EQ(DB_registered_table_remove_state_list(conn(), &r, list.c_str()), 0)
      << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(delta_counts(), "0/0");
  EXPECT_EQ(view_rows(), "1:a:0,2:b:0,3:c:0");
  EXPECT_EQ(utf8(cached(1).text), utf8(adds.text));
  EXPECT_EQ(cached(1).handle, adds.handle) << "prepared once";
  EXPECT_EQ(cached(2).handle, deletes.handle) << "prepared once";
}

}  // namespace
}  // namespace versiontest

// One row of a multiversioned table edited in a state, on the real server:
// base rows 1, 2, 3; in state a (on DEFAULT's lineage) row 2 is updated (a
// deletes row and an adds row), row 3 deleted and row 4 inserted. Which
// version each lineage sees, the deletes rows written through the kept
// insert, an adds row removed, and the modified mark.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_versioning.h"
#include "qel_status.h"
#include "version_repo_fixture.h"

namespace versiontest {
namespace {

class RowState : public DeltaTableTest {
 protected:
  void SetUp() override {
    DeltaTableTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    r = reg();
    ASSERT_EQ(S_create_adds_table(conn(), &r, conn()->dbms_release), 0)
        << utf8(conn()->xerr.detail);
    ASSERT_EQ(S_create_deletes_table(conn(), &r), 0) << utf8(conn()->xerr.detail);
    for (int row = 1; row <= 3; row++)
      repotest::exec(conn(), db_wformat("INSERT INTO parcels (objectid, name) VALUES (%d, 'base')",
                                        row));
    a = make_state(0, false);
    ASSERT_GT(a, 0);
    repotest::exec(conn(), db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (2, "
                                      "'moved', %lld)",
                                      (long long)a));
    repotest::exec(conn(), db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (4, "
                                      "'new', %lld)",
                                      (long long)a));
    for (int32_t row : {2, 3})
      ASSERT_EQ(DB_registered_table_insert_delete_row(conn(), &r, row, 0, a), 0)
          << utf8(conn()->xerr.detail);
  }
  void TearDown() override {
    for (DB_ListSubquery *sq : {&deletes, &adds}) std::free(sq->text);
    DeltaTableTest::TearDown();
  }
  // Both lineages of the state.
  void look_from(int64_t state) {
    SE_StateRecord rec{};
    ASSERT_EQ(DB_state_get_by_id(conn(), state, 1, &rec), 0);
    for (DB_ListSubquery *sq : {&deletes, &adds}) {
      std::free(sq->text);
      *sq = DB_ListSubquery{};
      sq->suffix = sq == &deletes ? '1' : '2';
      ASSERT_EQ(DB_state_lineage_subquery(conn(), &rec, sq), 0);
    }
    std::free(rec.lineage);
  }
  // "<status>:<state>:<feature>" of the row.
  std::string row_state(int32_t row) {
    int64_t state = -5;
    int32_t feature = -5, raster = -5;
    int32_t *xml = nullptr;
    int rc = DB_registered_table_get_row_state(conn(), nullptr, &r, nullptr, nullptr, &deletes,
                                               &adds, row, &state, &feature, &xml, &raster);
    if (rc != 0) return std::to_string(rc);
    EXPECT_EQ(raster, 0);
    return "0:" + std::to_string(state) + ":" + std::to_string(feature);
  }
  SE_Registration r{};
  int64_t a = 0;
  DB_ListSubquery deletes{}, adds{};
};

TEST_F(RowState, EachLineageSeesItsVersionOfARow) {
  const std::string in_a = "0:" + std::to_string(a) + ":-1";
  struct Case {
    const char *what;
    bool from_a;
    int32_t row;
    std::string expect;
  } const cases[] = {
      {"base row untouched", true, 1, "0:0:-1"},
      {"updated in a: its adds row", true, 2, in_a},
      {"deleted in a", true, 3, "-22"},
      {"inserted in a", true, 4, in_a},
      {"updated row from the base lineage", false, 2, "0:0:-1"},
      {"deleted row from the base lineage", false, 3, "0:0:-1"},
      {"inserted row from the base lineage", false, 4, "-22"},
      {"no such row", true, 99, "-22"},
  };
  for (bool from_a : {true, false}) {
    look_from(from_a ? a : 0);
    for (const Case &c : cases) {
      if (c.from_a != from_a) continue;
      EXPECT_EQ(row_state(c.row), c.expect) << c.what;
    }
  }
}

TEST_F(RowState, DeletesRowsAndAddsRowsAreWrittenOneByOne) {
  // The deletes-row insert is kept: the second registration's call reuses it.
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM d7"), "2");
  ASSERT_EQ(DB_registered_table_insert_delete_row(conn(), &r, 1, 0, a), 0);
  EXPECT_EQ(q(db_wformat("SELECT deleted_at || '/' || qel_state_id FROM d7 WHERE "
                         "qel_deletes_row_id = 1")),
            std::to_string(a) + "/0");
  look_from(a);
  EXPECT_EQ(row_state(1), "-22");
  // The inserted row's adds version removed: nothing of row 4 is visible.
  ASSERT_EQ(DB_registered_table_delete_adds_row(conn(), nullptr, &r, 0, 4, a, -1, nullptr, 0), 0)
      << utf8(conn()->xerr.detail);
  EXPECT_EQ(row_state(4), "-22");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a7"), "1");
  // A deletes row that exists already is refused with the Oracle error.
  EXPECT_EQ(DB_registered_table_insert_delete_row(conn(), &r, 1, 0, a), SE_DB_IO_ERROR);
}

TEST_F(RowState, MarkingModifiedKeepsItsCallUntilReleased) {
  SE_StateRecord state{};
  state.state_id = a;
  const int32_t held = conn()->held_cursors;
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(DB_registered_table_mark_modified(conn(), &r, &state), 0)
        << utf8(conn()->xerr.detail);
    ASSERT_NE(conn()->mark_modified_stmt, nullptr);
    EXPECT_EQ(conn()->mark_modified_stmt->prepared, 1) << round;
    EXPECT_EQ(conn()->held_cursors, held + 1) << round;
  }
  EXPECT_EQ(q(u"SELECT state_id || '/' || registration_id FROM mvtables_modified"),
            std::to_string(a) + "/7");
  EXPECT_EQ(DB_registered_table_mark_modified(conn(), &r, nullptr), 0);
  EXPECT_EQ(conn()->mark_modified_stmt->prepared, 0);
  EXPECT_EQ(conn()->held_cursors, held);
  // A state the package refuses: its code with the call's message.
  state.state_id = 987654;
  repotest::exec(conn(), u"ALTER TABLE mvtables_modified ADD CONSTRAINT mm_state_fk FOREIGN KEY "
                         u"(state_id) REFERENCES states (state_id)");
  EXPECT_EQ(DB_registered_table_mark_modified(conn(), &r, &state), SE_DB_IO_ERROR);
  EXPECT_NE(utf8(conn()->xerr.message).find("flag_mvtable_modified"), std::string::npos);
}

}  // namespace
}  // namespace versiontest

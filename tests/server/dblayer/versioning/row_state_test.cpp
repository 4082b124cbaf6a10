// One row of a multiversioned table edited in a state, on the real server:
// base rows 1, 2, 3; in state a (on DEFAULT's lineage) row 2 is updated (a
// deletes row and an adds row), row 3 deleted and row 4 inserted. Which
// version each lineage sees, the deletes rows written through the kept
// insert, an adds row removed, and the modified mark; on a feature-table
// layer, each version's feature id and the removal of unused features.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_raster.h"
#include "db_versioning.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "version_repo_fixture.h"
#include "versioning_internal.h"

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
      repotest::exec(conn(),
                     db_wformat("INSERT INTO parcels (objectid, name) VALUES (%d, 'base')", row));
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

// With a raster column: each version's raster id, and a removed adds
// row's raster deleted only when no other row holds it.
TEST_F(RowState, RasterOfEachVersionAndItsRemoval) {
  make_raster_column(5, r);
  for (int32_t id : {1, 2}) {
    SE_RasterRecord rr{id, 5, {0}};
    ASSERT_EQ(DB_raster_def_insert(conn(), &rr), 0);
  }
  repotest::exec(conn(), u"UPDATE parcels SET image = 1 WHERE objectid = 2");
  repotest::exec(conn(), u"UPDATE a7 SET image = objectid / 2");
  r.object_flags |= DB_REG_HAS_RASTER;
  look_from(a);
  for (int32_t row : {2, 4}) {
    int64_t state = 0;
    int32_t feature = 0, id = -5;
    int32_t *xml = nullptr;
    ASSERT_EQ(DB_registered_table_get_row_state(conn(), nullptr, &r, nullptr, nullptr, &deletes,
                                                &adds, row, &state, &feature, &xml, &id),
              0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(id, row / 2) << row;
  }
  ASSERT_EQ(DB_registered_table_delete_adds_row(conn(), nullptr, &r, 0, 4, a, -1, nullptr, 2), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_registered_table_delete_adds_row(conn(), nullptr, &r, 0, 2, a, -1, nullptr, 1), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT raster_id FROM qel_ras_5"), "1");  // the base row still holds 1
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

// A failed prepare of the kept deletes-row insert records the Oracle error
// and leaves one node for the registration, which the next call prepares
// again and keeps.
TEST_F(RowState, AFailedPrepareOfTheKeptInsertIsRecordedAndPreparedAgain) {
  db_cache_generic_release_by_id(conn(), r.registration_id);
  const int32_t held = conn()->held_cursors, nodes = conn()->generic_cache_nodes;
  QELOCIPrepareFault("INSERT INTO", 1031);
  db_clear_qel_error(conn());
  EXPECT_EQ(DB_registered_table_insert_delete_row(conn(), &r, 1, 0, a), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 1031);
  EXPECT_EQ(conn()->xerr.status, SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->held_cursors, held + 1);
  for (int32_t row : {1, 5}) {
    SCOPED_TRACE(row);
    ASSERT_EQ(DB_registered_table_insert_delete_row(conn(), &r, row, 0, a), 0)
        << utf8(conn()->xerr.detail);
    EXPECT_EQ(conn()->held_cursors, held + 1) << "the one node, prepared again";
    EXPECT_EQ(conn()->generic_cache_nodes, nodes + 1);
  }
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM d7"), "4");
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
  repotest::exec(conn(),
                 u"ALTER TABLE mvtables_modified ADD CONSTRAINT mm_state_fk FOREIGN KEY "
                 u"(state_id) REFERENCES states (state_id)");
  EXPECT_EQ(DB_registered_table_mark_modified(conn(), &r, &state), SE_DB_IO_ERROR);
  EXPECT_NE(utf8(conn()->xerr.message).find("flag_mvtable_modified"), std::string::npos);
}

// The base-row lookup through the connection's kept statement: a visible
// base row, one deleted in the lineage, one only in the adds table; the
// statement serves one registration at a time.
TEST_F(RowState, KeptBaseRowLookupAnswersForOneTableAtATime) {
  look_from(a);
  const std::u16string table = owner() + u".PARCELS", d7 = owner() + u".D7";
  struct Case {
    int32_t row;
    int status;
    int64_t state;
    int32_t feature;
  } const cases[] = {{1, 0, 0, -1},
                     {2, SE_ROW_NOEXIST, 0, -1},
                     {3, SE_ROW_NOEXIST, 0, -1},
                     {4, SE_ROW_NOEXIST, 0, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    int64_t state = -5;
    int32_t feature = -5;
    EXPECT_EQ(db_cached_get_row_state_from_base(conn(), &r, table.c_str(), d7.c_str(), nullptr,
                                                c.row, &deletes, &state, &feature),
              c.status);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(feature, c.feature);
  }
  EXPECT_EQ(conn()->row_state_base_slot.hits, 4) << "one statement for every lookup";
  SE_Registration other = r;
  other.registration_id = 8;
  int64_t state = 0;
  int32_t feature = 0;
  EXPECT_EQ(db_cached_get_row_state_from_base(conn(), &other, table.c_str(), d7.c_str(), nullptr, 1,
                                              &deletes, &state, &feature),
            SE_ROW_STATE_OTHER_TABLE);
}

// A bind or define of the freshly prepared base-row statement that fails
// lets the statement go: the next lookup prepares, binds and answers
// again rather than running a statement left without its binds.
TEST_F(RowState, AFailedBindOfTheKeptBaseRowLookupIsPreparedAgain) {
  look_from(a);
  const std::u16string table = owner() + u".PARCELS", d7 = owner() + u".D7";
  for (bool define : {false, true}) {
    SCOPED_TRACE(define ? "define" : "bind");
    db_cache_slot_forget(conn(), &conn()->row_state_base_slot);
    const int32_t held = conn()->held_cursors;
    if (define)
      QELOCIDefineTextFault("NO_PUSH_PRED", 1007);
    else
      QELOCIBindNameFault("NO_PUSH_PRED", ":row_id", 1036);
    int64_t state = -5;
    int32_t feature = -5;
    EXPECT_EQ(db_cached_get_row_state_from_base(conn(), &r, table.c_str(), d7.c_str(), nullptr, 1,
                                                &deletes, &state, &feature),
              SE_DB_IO_ERROR);
    EXPECT_EQ(conn()->row_state_base_slot.prepared, 0);
    EXPECT_EQ(conn()->held_cursors, held);
    for (int32_t row : {1, 2}) {
      SCOPED_TRACE(row);
      EXPECT_EQ(db_cached_get_row_state_from_base(conn(), &r, table.c_str(), d7.c_str(), nullptr,
                                                  row, &deletes, &state, &feature),
                row == 1 ? 0 : SE_ROW_NOEXIST)
          << utf8(conn()->xerr.message);
    }
    EXPECT_EQ(conn()->held_cursors, held + 1);
  }
}

// A feature-table layer (layer 9 on ROADS, registration 8): road 1 with
// feature 11 is given feature 12 in state a, road 2 has no shape, road 3
// is inserted in a with feature 13, and road 4 of a shares feature 11.
class LayerRowState : public RowState {
 protected:
  void SetUp() override {
    RowState::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!conn()->layer_cache) {
      ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
    }
    make_roads_layer(reg(), &roads);
    if (HasFatalFailure()) return;
    ASSERT_EQ(S_create_deletes_table(conn(), &roads), 0) << utf8(conn()->xerr.detail);
    repotest::exec(conn(), u"INSERT INTO roads VALUES (1, 11)");
    repotest::exec(conn(), u"INSERT INTO roads VALUES (2, NULL)");
    for (auto [row, fid] : {std::pair<int, int>{1, 12}, {3, 13}, {4, 11}})
      repotest::exec(conn(),
                     db_wformat("INSERT INTO a8 VALUES (%d, %d, %lld)", row, fid, (long long)a));
    ASSERT_EQ(DB_registered_table_insert_delete_row(conn(), &roads, 1, 0, a), 0);
    r = roads;
  }
  std::string features() {
    return repotest::query_list(conn(), u"SELECT fid FROM f9 ORDER BY 1") + "/" +
           repotest::query_list(conn(), u"SELECT sp_fid FROM s9 ORDER BY 1");
  }
  SE_Registration roads{};
};

TEST_F(LayerRowState, VersionsCarryTheirFeatureIds) {
  look_from(a);
  const std::string in_a = "0:" + std::to_string(a) + ":";
  EXPECT_EQ(row_state(1), in_a + "12");
  EXPECT_EQ(row_state(2), "0:0:-1");  // no shape
  EXPECT_EQ(row_state(3), in_a + "13");
  look_from(0);
  EXPECT_EQ(row_state(1), "0:0:11");
}

TEST_F(LayerRowState, RemovedAddsRowsTakeOnlyUnusedFeatures) {
  // Feature 11 is still the base row's: kept.
  ASSERT_EQ(DB_registered_table_delete_adds_row(conn(), nullptr, &roads, 9, 4, a, 11, nullptr, 0),
            0)
      << utf8(conn()->xerr.detail);
  EXPECT_EQ(features(), "11,12,13/11,12,13");
  // Feature 13 was only road 3's in a: its F and S rows go.
  ASSERT_EQ(DB_registered_table_delete_adds_row(conn(), nullptr, &roads, 9, 3, a, 13, nullptr, 0),
            0)
      << utf8(conn()->xerr.detail);
  EXPECT_EQ(features(), "11,12/11,12");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a8"), "1");
}

// Moving rows between states and the base deletes the features no row
// uses any more and keeps the others.
TEST_F(LayerRowState, StateMovesTakeOnlyUnusedFeatures) {
  ASSERT_EQ(DB_log_init(conn()), 0);
  // Road 3's feature 13 was its alone; feature 11 is still base road 1's.
  const int32_t rows[] = {3, 4};
  ASSERT_EQ(DB_registered_table_restore_rows(conn(), &roads, a, rows, 2), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  EXPECT_EQ(features(), "11,12/11,12");
  // Folding a into the base replaces base road 1: its feature 11 goes.
  conn()->trim_locking_type = 1;
  const std::u16string s = db_wformat("%lld", (long long)a);
  ASSERT_EQ(DB_registered_table_make_state_base(conn(), &roads, a, 0, s.c_str(), s.c_str()), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT objectid || ':' || shape FROM roads ORDER BY 1"),
            "1:12,2:");
  EXPECT_EQ(features(), "12/12");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a8") + "/" + q(u"SELECT COUNT(*) FROM d8"), "0/0");
  DB_log_end(conn());
}

// The delta rows' log files: the deleted-features log of state a's adds
// rows gathers their features (by a state list and by the lineage
// subquery), and a row log keeps the ids it was given.
TEST_F(LayerRowState, DeltaRowLogsHoldTheStatesFeaturesAndTheGivenRows) {
  ASSERT_EQ(DB_log_init(conn()), 0);
  auto ids_of = [&](const SE_LogFile &log) {
    SE_LogFile found{};
    EXPECT_EQ(DB_log_get_by_name(conn(), log.name, &found), 0);
    SE_WCHAR table[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS] = {};
    db_make_logfile_data_table_name(nullptr, &found, owner().c_str(), table);
    std::u16string where = (found.flags & SE_LOG_OWN_TABLE) && found.pool_table_id <= 0
                               ? u""
                               : db_wformat(" WHERE logfile_data_id = %d", found.data_id);
    return repotest::query_list(
        conn(), u"SELECT qel_row_id FROM " + std::u16string(table) + where + u" ORDER BY 1");
  };
  const std::u16string adds = owner() + u".A8";
  SE_LogFile by_list{}, by_lineage{}, rows{};
  int32_t fd = 0;
  ASSERT_EQ(db_open_delete_features_logfile(conn(), &roads, adds.c_str(), &by_list, &fd), 0);
  EXPECT_EQ(by_list.flags, 12);
  EXPECT_EQ(std::u16string(by_list.column_name), u"SHAPE");
  std::u16string list = db_wformat("%lld", (long long)a);
  ASSERT_EQ(S_add_shape_ids_to_delete_feature_logfile(conn(), &by_list, fd, adds.c_str(),
                                                      list.c_str(), nullptr, 0),
            0);
  EXPECT_EQ(S_add_shape_ids_to_delete_feature_logfile(conn(), &by_list, fd, adds.c_str(),
                                                      u"1); DROP TABLE a8 --", nullptr, 0),
            SE_INVALID_PARAM_VALUE);
  ASSERT_EQ(DB_log_close(conn(), fd), 0);
  EXPECT_EQ(ids_of(by_list), "11,12,13");
  ASSERT_EQ(db_open_delete_features_logfile(conn(), &roads, adds.c_str(), &by_lineage, &fd), 0);
  SE_StateRecord rec{};
  ASSERT_EQ(DB_state_get_by_id(conn(), a, 1, &rec), 0);
  DB_ListSubquery sq{};
  sq.suffix = '3';
  ASSERT_EQ(DB_state_lineage_subquery(conn(), &rec, &sq), 0);
  std::free(rec.lineage);
  sq.bind = 1;
  ASSERT_EQ(S_add_shape_ids_to_delete_feature_logfile(conn(), &by_lineage, fd, adds.c_str(),
                                                      nullptr, &sq, 0),
            0)
      << utf8(conn()->xerr.message);
  std::free(sq.text);
  ASSERT_EQ(DB_log_close(conn(), fd), 0);
  EXPECT_EQ(ids_of(by_lineage), "11,12,13");
  const int32_t given[] = {4, 2, 9};
  ASSERT_EQ(S_create_row_logfile(conn(), &roads, given, 3, &rows), 0);
  EXPECT_EQ(ids_of(rows), "2,4,9");
  for (const SE_LogFile *log : {&by_list, &by_lineage, &rows}) DB_log_delete(conn(), log->name);
  DB_log_end(conn());
}

// The state lists of deleted-features logs of one table go through one
// statement the connection keeps for the table: each list is bound as a
// number collection and each log's data id, so every log gets exactly the
// features of its own list (an empty one none).
TEST_F(LayerRowState, StateListsOfOneTableShareOneKeptInsert) {
  ASSERT_EQ(DB_log_init(conn()), 0);
  // The repository's number-table type, as an instance open looks it up.
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
  ASSERT_EQ(db_oci_get_tdo(conn(), (owner() + u".QELNUMTAB").c_str(), &conn()->numtab_tdo), 0);
  auto ids_of = [&](const SE_LogFile &log) {
    SE_LogFile found{};
    EXPECT_EQ(DB_log_get_by_name(conn(), log.name, &found), 0);
    EXPECT_FALSE(found.flags & SE_LOG_OWN_TABLE) << "a log of a shared data table";
    SE_WCHAR table[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS] = {};
    db_make_logfile_data_table_name(nullptr, &found, owner().c_str(), table);
    return repotest::query_list(
        conn(), u"SELECT qel_row_id FROM " + std::u16string(table) +
                    db_wformat(" WHERE logfile_data_id = %d ORDER BY 1", found.data_id));
  };
  const std::u16string adds = owner() + u".A8";
  const std::u16string of_a = db_wformat("%lld", (long long)a);
  const std::u16string of_a_and_base = db_wformat("0, %lld", (long long)a);
  const struct {
    const char *what;
    const SE_WCHAR *list;
    const char *ids;
  } cases[] = {{"state a", of_a.c_str(), "11,12,13"},
               {"the base state, which has no adds rows", u"0", ""},
               {"both", of_a_and_base.c_str(), "11,12,13"}};
  void *kept = nullptr;
  std::vector<SE_LogFile> logs(std::size(cases));
  for (size_t k = 0; k < std::size(cases); k++) {
    SCOPED_TRACE(cases[k].what);
    int32_t fd = 0;
    ASSERT_EQ(db_open_delete_features_logfile(conn(), &roads, adds.c_str(), &logs[k], &fd), 0);
    ASSERT_EQ(S_add_shape_ids_to_delete_feature_logfile(conn(), &logs[k], fd, adds.c_str(),
                                                        cases[k].list, nullptr, 0),
              0)
        << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_log_close(conn(), fd), 0);
    EXPECT_EQ(ids_of(logs[k]), cases[k].ids);
    DB_GenericCursorNode *node = nullptr;
    ASSERT_EQ(db_cache_generic_scan_by_id(conn(), roads.registration_id, 3, &node), 0);
    ASSERT_NE(node->sda.stmthp, nullptr);
    if (!kept) kept = node->sda.stmthp;
    EXPECT_EQ(node->sda.stmthp, kept) << "prepared once";
    ASSERT_NE(node->sda.sql_text, nullptr);
    EXPECT_NE(std::u16string(node->sda.sql_text).find(u":numtab"), std::u16string::npos);
  }
  for (const SE_LogFile &log : logs) DB_log_delete(conn(), log.name);
  DB_log_end(conn());
}

}  // namespace
}  // namespace versiontest

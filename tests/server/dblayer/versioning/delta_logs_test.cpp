// The clean-up logs of the state moves on a versioned table with a raster
// column: removing a state, saving a state to the base and making a state
// the base delete, with their bands, the rasters that only the rows they
// removed held, and keep every raster a surviving row still holds; and
// likewise the features of a layer that keeps its shapes in a feature
// table; and the LONG RAW values a saved state wrote, which the save copies
// into the base rows piece by piece.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_conn.h"
#include "db_edit_caches.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "oci_fault.h"
#include "qel_string.h"
#include "versioned_raster_fixture.h"
#include "versioning_internal.h"
#include "write_fixture.h"

namespace {

// State 5's lineage (lineage 1 of the fixtures) as a bound subquery.
const std::u16string kLineage5 =
    u"SELECT lineage_id FROM state_lineages WHERE lineage_name = :lineage_name1 AND lineage_id <= "
    u":state_id1";
DB_ListSubquery S_lineage5(std::u16string *text) {
  DB_ListSubquery lineage{};
  lineage.suffix = '1';
  lineage.text = text->data();
  lineage.state_id = 5;
  lineage.lineage_name = 1;
  lineage.bind = 1;
  return lineage;
}

}  // namespace

namespace rastertest {
namespace {

class RasterMoves : public VersionedRasterTest {
 protected:
  void SetUp() override {
    VersionedRasterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_log_init(conn()), 0) << xerr();
    // State 5 deletes row 1, gives row 2 raster 40 and adds row 4 with
    // raster 50 and row 5 with raster 60; its sibling state 6 gives row 3
    // raster 60 too.
    hide_row(1, 0, 5);
    hide_row(2, 0, 5);
    add_row(2, 40, 5);
    add_row(4, 50, 5);
    add_row(5, 60, 5);
    hide_row(3, 0, 6);
    add_row(3, 60, 6);
    ASSERT_EQ(view(5), "2:40,3:30,4:50,5:60");
    ASSERT_EQ(view(6), "1:10,2:20,3:60");
  }
  std::string adds() {
    return list(u"SELECT id || ':' || raster || ':' || qel_state_id FROM a1 ORDER BY 1");
  }
  std::string count_logs() { return list(u"SELECT COUNT(*) FROM qel_logfiles"); }
};

TEST_F(RasterMoves, RemovingAStateDeletesTheRastersOnlyItsAddsRowsHeld) {
  SE_Registration r = reg();
  ASSERT_EQ(DB_registered_table_remove_state(conn(), &r, 5), 0) << xerr();
  EXPECT_EQ(adds(), "3:60:6");
  EXPECT_EQ(view(6), "1:10,2:20,3:60");
  EXPECT_EQ(view(0), "1:10,2:20,3:30");
  EXPECT_EQ(rasters(), "10/2,20/2,30/2,60/2,70/2,80/2,90/2")
      << "40 and 50 went; 60 stays with state 6's row";
  EXPECT_EQ(count_logs(), "0") << "the working logs are gone";
}

// The removal's second statement (the deletes rows) fails after the first
// removed the adds rows: nothing of it is committed with the working logs'
// deletion, so the host's rollback leaves the state whole; a second
// removal then takes it with its rasters.
TEST_F(RasterMoves, ARemovalStoppedHalfwayIsNotCommitted) {
  SE_Registration r = reg();
  repotest::exec(conn(), u"COMMIT");
  const std::string before = adds(), kept = rasters();
  QELOCIExecuteFault("WHERE DELETED_AT IN", 60);
  EXPECT_EQ(DB_registered_table_remove_state(conn(), &r, 5), SE_DB_IO_ERROR);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(count_logs(), "0");
  repotest::exec(conn(), u"ROLLBACK");
  EXPECT_EQ(adds(), before);
  EXPECT_EQ(view(5), "2:40,3:30,4:50,5:60");
  EXPECT_EQ(rasters(), kept);
  ASSERT_EQ(DB_registered_table_remove_state(conn(), &r, 5), 0) << xerr();
  EXPECT_EQ(adds(), "3:60:6");
  EXPECT_EQ(rasters(), "10/2,20/2,30/2,60/2,70/2,80/2,90/2");
}

TEST_F(RasterMoves, SavingAStateToTheBaseDeletesTheRastersNoRowHoldsAfterwards) {
  // Row 2 keeps its base version here.
  repotest::exec(conn(), u"DELETE FROM a1 WHERE id = 2");
  repotest::exec(conn(), u"DELETE FROM d1 WHERE qel_deletes_row_id = 2");
  SE_Registration r = reg();
  std::u16string text = kLineage5;
  DB_ListSubquery lineage = S_lineage5(&text);
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, 5, 0, &lineage, u"0,5", nullptr), 0)
      << xerr();
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(view(0), "2:20,3:30,4:50,5:60");
  EXPECT_EQ(adds(), "3:60:6");
  EXPECT_EQ(rasters(), "20/2,30/2,40/2,50/2,60/2,70/2,80/2,90/2")
      << "10 went with row 1; the unreferenced 40 was never a row's here";
  EXPECT_EQ(count_logs(), "0");
}

// State 5 replaced row 2's raster 20 by 40: the base row takes 40 (the
// raster trigger refuses a replaced id, so the save lets 20 go first) and
// 20, which no row names any more, goes; the sibling's own version of row 1
// keeps raster 10 although the base row 1 goes (state 6 is a version's,
// which survives the save).
TEST_F(RasterMoves, SavingAStateThatReplacedABaseRasterGivesTheBaseRowTheNewRaster) {
  hide_row(1, 0, 6);
  add_row(1, 10, 6);
  repotest::exec(conn(), u"INSERT INTO versions VALUES ('SIBLING', 6)");
  repotest::exec(conn(), u"INSERT INTO mvtables_modified VALUES (6, 1)");
  SE_Registration r = reg();
  std::u16string text = kLineage5;
  DB_ListSubquery lineage = S_lineage5(&text);
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, 5, 0, &lineage, u"0,5", nullptr), 0)
      << xerr();
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(view(0), "2:40,3:30,4:50,5:60");
  EXPECT_EQ(view(6), "1:10,2:40,3:60,4:50,5:60") << "the sibling sees the saved base rows";
  EXPECT_EQ(rasters(), "10/2,30/2,40/2,50/2,60/2,70/2,80/2,90/2");
  EXPECT_EQ(count_logs(), "0");
}

TEST_F(RasterMoves, MakingAStateTheBaseDeletesTheRastersOfTheRowsItReplaced) {
  SE_Registration r = reg();
  // State 6 is not under state 5: its rows go first, as the host does.
  ASSERT_EQ(DB_registered_table_remove_state(conn(), &r, 6), 0) << xerr();
  ASSERT_EQ(DB_registered_table_make_state_base(conn(), &r, 5, 0, u"5", u"5"), 0) << xerr();
  EXPECT_EQ(view(0), "2:40,3:30,4:50,5:60");
  EXPECT_EQ(adds(), "");
  EXPECT_EQ(list(u"SELECT COUNT(*) FROM d1"), "0");
  EXPECT_EQ(rasters(), "30/2,40/2,50/2,60/2,70/2,80/2,90/2");
  EXPECT_EQ(count_logs(), "0");
}

}  // namespace
}  // namespace rastertest

namespace writetest {
namespace {

// The same clean-up for a layer that keeps its shapes in a feature table
// (T11 of the stream-write tests, binary storage): the features only the
// removed or folded rows named go, a feature a surviving row names stays.
class FeatureMoves : public VersionedWriteTest {
 protected:
  void SetUp() override {
    VersionedWriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The states, versions and the tables they edited (no version): the
    // save looks for the branches that survive it.
    repotest::exec(conn(), u"CREATE TABLE states (state_id INTEGER, lineage_name INTEGER)");
    repotest::exec(conn(), u"CREATE TABLE versions (name NVARCHAR2(64), state_id INTEGER)");
    repotest::exec(conn(),
                   u"CREATE TABLE mvtables_modified (state_id INTEGER, registration_id "
                   u"INTEGER)");
    user_name_ = conn()->user_name;
    db_wcopy(conn()->user_name, 66, owner().c_str());  // the working logs' owner
    ASSERT_EQ(DB_log_init(conn()), 0);
    // State 5 gives row 1 a feature of its own (900) and adds row 5 with
    // a feature of its own (901, a copy of row 2's shape).
    const struct {
      int32_t fid;
      const char16_t *row;
    } copies[] = {{900, u"1"}, {901, u"2"}};
    for (const auto &c : copies)
      copy_feature(conn(), u"SELECT shape FROM t11 WHERE id = " + std::u16string(c.row), c.fid);
    repotest::exec(conn(),
                   u"INSERT INTO a11 (id, shape, name, qel_state_id) VALUES (1, 900, 'a1', 5)");
    repotest::exec(
        conn(), u"INSERT INTO d11 (deleted_at, qel_deletes_row_id, qel_state_id) VALUES (5, 1, 0)");
    repotest::exec(conn(),
                   u"INSERT INTO a11 (id, shape, name, qel_state_id) VALUES (5, 901, 'n5', 5)");
    ASSERT_EQ(view(5), "1:a1,2:n2,3:n3,4:n4,5:n5");
    first_ = fid_of(0, 1);
  }
  void TearDown() override {
    if (conn() && !user_name_.empty()) db_wcopy(conn()->user_name, 66, user_name_.c_str());
    VersionedWriteTest::TearDown();
  }
  std::string features() {
    return repotest::query_list(conn(), u"SELECT fid FROM f11 ORDER BY fid");
  }
  // How many shapes rows of the table or of its states name that F11 does
  // not hold.
  std::string lost_shapes() {
    return repotest::query(conn(),
                           u"SELECT COUNT(*) FROM (SELECT shape FROM t11 UNION ALL SELECT "
                           u"shape FROM a11) u WHERE shape IS NOT NULL AND shape NOT IN "
                           u"(SELECT fid FROM f11)");
  }
  // Versioned updates in state 6 through the library: row 3 gets a new
  // square at x = 40, row 4 the name "r4" (its copy keeps its feature).
  void edit_state6() {
    SE_Registration r = reg();
    DB_StreamRecord *s = plain_stream();
    SE_COLUMN_DEFW shape[] = {column(u"SHAPE", DB_COLTYPE_SHAPE)};
    geomtest::Feature f;
    square(f, 11, 40);
    Row row(1);
    row.set_value(0, &f);
    ASSERT_EQ(DB_stream_set_row_state_init(s, &r, 1, shape, 3), 0);
    ASSERT_EQ(DB_stream_execute_update_state(s, &r, selection(6), row.indicators.data(),
                                             row.values.data(), 0),
              0)
        << repotest::utf8(s->extended_error.message);
    DB_StreamRecord *n = plain_stream();
    SE_COLUMN_DEFW name[] = {column(u"NAME", DB_COLTYPE_NSTRING, 10)};
    Row text(1);
    text.set_text(0, u"r4");
    ASSERT_EQ(DB_stream_set_row_state_init(n, &r, 1, name, 4), 0);
    ASSERT_EQ(DB_stream_execute_update_state(n, &r, selection(6), text.indicators.data(),
                                             text.values.data(), 0),
              0)
        << repotest::utf8(n->extended_error.message);
    ASSERT_EQ(view(6), "1:n1,2:n2,3:n3,4:r4");
  }
  // State 6 edited, then saved to the base or made the base.
  void fold_state6(bool save) {
    edit_state6();
    if (HasFatalFailure()) return;
    const int32_t row4 = fid_of(0, 4), row3 = fid_of(6, 3);
    ASSERT_NE(row3, fid_of(0, 3));
    SE_Registration r = reg();
    std::u16string text = kLineage5;
    DB_ListSubquery lineage = S_lineage5(&text);
    lineage.state_id = 6;
    lineage.lineage_name = 2;
    int rc = save ? DB_registered_table_save_to_base(conn(), &r, 6, 0, &lineage, u"0,6", nullptr)
                  : DB_registered_table_make_state_base(conn(), &r, 6, 0, u"6", u"6");
    ASSERT_EQ(rc, 0) << repotest::utf8(conn()->xerr.message);
    repotest::exec(conn(), u"COMMIT");
    EXPECT_EQ(view(0), "1:n1,2:n2,3:n3,4:r4");
    EXPECT_EQ(lost_shapes(), "0");
    EXPECT_EQ(fid_of(0, 4), row4) << "row 4 keeps its feature";
    EXPECT_EQ(fid_of(0, 3), row3) << "row 3 has its new shape";
  }
  // The saved states come as the host's id list, or only as the bound
  // lineage subquery: either way the features they leave unused go.
  void saved_rows_replaced_go(const SE_WCHAR *states) {
    SE_Registration r = reg();
    std::u16string text = kLineage5;
    DB_ListSubquery lineage = S_lineage5(&text);
    ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, 5, 0, &lineage, states, nullptr), 0)
        << repotest::utf8(conn()->xerr.message);
    repotest::exec(conn(), u"COMMIT");
    EXPECT_EQ(view(0), "1:a1,2:n2,3:n3,4:n4,5:n5");
    EXPECT_EQ(fid_of(0, 1), 900);
    EXPECT_EQ(counts(), "0/0/5") << "row 1's first feature went; row 5 keeps its own";
    EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM f11 WHERE fid = " + S16(first_)), "0");
    EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM qel_logfiles"), "0");
  }
  std::u16string user_name_;
  int32_t first_ = 0;
};

TEST_F(FeatureMoves, FeaturesOnlyARemovedStatesRowsNamedGo) {
  const std::string before = features();
  SE_Registration r = reg();
  ASSERT_EQ(DB_registered_table_remove_state(conn(), &r, 5), 0)
      << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(counts(), "0/0/4") << "features 900 and 901 went; the base rows' stay";
  EXPECT_EQ(view(5), "1:n1,2:n2,3:n3,4:n4");
  // The deletes ran through the two statements the registration's edit
  // cache keeps, the log's data id bound.
  const DB_EditCache *e = conn()->edit_cache;
  while (e && e->registration_id != r.registration_id) e = e->next;
  ASSERT_TRUE(e && e->feature_statements);
  EXPECT_EQ(e->feature_statements->feature_delete_by_logfile.prepared, 1);
  EXPECT_EQ(e->feature_statements->spatial_index_delete_by_logfile.prepared, 1);
  const std::string kept = before.substr(0, before.rfind(','));
  EXPECT_EQ(kept.substr(0, kept.rfind(',')), features());
}

TEST_F(FeatureMoves, FeaturesTheSavedRowsReplacedGo) { saved_rows_replaced_go(u"0,5"); }
TEST_F(FeatureMoves, ABoundLineageAloneGathersTheFeaturesTheSaveReplaced) {
  saved_rows_replaced_go(nullptr);
}

// Folding a state that changed a shape and copied a row with its feature
// into the base: the table has no cascade trigger while it is versioned,
// so the base rows the fold deletes or rewrites keep the features the
// state's rows name, and every row ends with its shape.
TEST_F(FeatureMoves, EveryShapeSurvivesSavingAStateToTheBase) { fold_state6(true); }
TEST_F(FeatureMoves, EveryShapeSurvivesMakingAStateTheBase) { fold_state6(false); }

// A state removal or lineage restore inside the caller's user transaction
// deletes the features only the removed adds rows named without committing
// them: the caller's rollback brings them back with the caller's own row.
TEST_F(FeatureMoves, MovesInTheCallersTransactionLeaveTheirFeatureDeletesToIt) {
  SE_Registration r = reg();
  const int32_t rows[] = {1, 5};
  const struct {
    const char *name;
    std::function<int()> move;
  } cases[] = {
      {"state removal", [&] { return DB_registered_table_remove_state(conn(), &r, 5); }},
      {"lineage restore",
       [&] {
         return DB_registered_table_restore_rows_from_lineage_by_rowid(conn(), &r, 5, 1, rows, 2);
       }},
  };
  // The logs' tables are made outside a transaction, which cannot make
  // them: a restore of a row no state edited makes them.
  const int32_t unedited[] = {9};
  ASSERT_EQ(DB_registered_table_restore_rows(conn(), &r, 5, unedited, 1), 0);
  repotest::exec(conn(), u"COMMIT");
  const std::string before = counts(), all = features();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DB_trans_user_start(conn()), 0);
    dbtest::exec(conn(), u"INSERT INTO versions (name, state_id) VALUES ('host', 5)");
    ASSERT_EQ(c.move(), 0) << repotest::utf8(conn()->xerr.message);
    EXPECT_EQ(view(5), "1:n1,2:n2,3:n3,4:n4");
    EXPECT_EQ(counts(), "0/0/4") << "features 900 and 901 went";
    ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM versions WHERE name = 'host'"), "0");
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(features(), all);
    EXPECT_EQ(view(5), "1:a1,2:n2,3:n3,4:n4,5:n5");
  }
}

// Turning versioning off drops the delta tables and with them what only
// rows of states used: the state-made feature goes, the one a base row
// shares stays, and the cascade trigger is back.
TEST_F(FeatureMoves, TurningVersioningOffDeletesTheStatesFeaturesAndRestoresTheTrigger) {
  static const char *const kPackages[] = {"registry_util", nullptr};
  repotest::load_packages(owner(), kPackages);
  auto triggers = [this] {
    return repotest::query(conn(),
                           u"SELECT COUNT(*) FROM user_triggers WHERE trigger_name = "
                           u"'SPCOL_DEL_CASCADE_11'");
  };
  EXPECT_EQ(triggers(), "0") << "no cascade trigger while versioned";
  SE_Registration r = reg();
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 0), 0)
      << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT COUNT(*) FROM user_tables WHERE table_name IN ('A11', 'D11')"),
            "0");
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM f11 WHERE fid = 900"), "0")
      << "the state's own feature went";
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM f11 f, t11 t WHERE f.fid = t.shape"),
            "4");
  EXPECT_EQ(count_of(u"FROM f11"), 4);
  EXPECT_EQ(triggers(), "1");
  // The trigger works again: a deleted row takes its feature with it.
  const int32_t fid = int32_t(number_of(u"shape", u"FROM t11 WHERE id = 1"));
  repotest::exec(conn(), u"DELETE FROM t11 WHERE id = 1");
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM f11 WHERE fid = " + S16(fid)), "0");
}

// A LONG RAW column (added through the library before versioning, so the
// adds table has it too) reaches the base table whole: the values of rows
// the saved state inserted, of rows it updated, and of updated rows whose
// base row another save deleted meanwhile; a null value stays null.
class LongRawSave : public FeatureMoves {
 protected:
  void SetUp() override {
    extra_columns_ = {column(u"PIC", DB_COLTYPE_BLOB)};
    attribute_binary_ = u"LONG RAW";
    FeatureMoves::SetUp();
  }
  // PIC of row id in state, through a versioned update.
  void update_pic(int64_t state, int32_t id, std::vector<unsigned char> *value) {
    SE_Registration r = reg();
    DB_StreamRecord *s = plain_stream();
    SE_COLUMN_DEFW pic[] = {column(u"PIC", DB_COLTYPE_BLOB)};
    DB_LobValue lob{int32_t(value->size()), 0, value->data()};
    Row row(1);
    row.set_value(0, &lob);
    ASSERT_EQ(DB_stream_set_row_state_init(s, &r, 1, pic, id), 0);
    ASSERT_EQ(DB_stream_execute_update_state(s, &r, selection(state), row.indicators.data(),
                                             row.values.data(), 0),
              0)
        << repotest::utf8(s->extended_error.message);
  }
  // Row id with PIC (null when value is null) inserted in state 6.
  void insert_row(int32_t id, std::vector<unsigned char> *value) {
    SE_Registration r = reg();
    DB_StreamRecord *s = plain_stream();
    const SE_WCHAR *names[] = {u"ID", u"NAME", u"PIC"};
    SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32),
                             column(u"NAME", DB_COLTYPE_NSTRING, 10),
                             column(u"PIC", DB_COLTYPE_BLOB)};
    ASSERT_EQ(DB_stream_init_insert_table(s, u"T11", &r, 6, 3, names, nullptr), 0)
        << repotest::utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs, 0), 0);
    DB_LobValue lob{value ? int32_t(value->size()) : 0, 0, value ? value->data() : nullptr};
    Row row(3);
    row.set_int(0, id);
    row.set_text(1, u"n" + S16(id));
    if (value) row.set_value(2, &lob);
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0), 0)
        << repotest::utf8(s->extended_error.message);
  }
  // State 6: row 3 updated with big, row 7 inserted with huge, row 8
  // inserted without a value.
  void write_state6(std::vector<unsigned char> *big, std::vector<unsigned char> *huge) {
    update_pic(6, 3, big);
    insert_row(7, huge);
    insert_row(8, nullptr);
  }
  // The whole PIC value of base row id ("null" when it is null).
  std::string base_pic(int32_t id) { return longraw_pic(conn(), u"T11", u"id = " + S16(id)); }
  static std::string str(const std::vector<unsigned char> &b) {
    return std::string(b.begin(), b.end());
  }
};

TEST_F(LongRawSave, TheStatesValuesReachTheBaseRowsWhole) {
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT data_type FROM user_tab_columns WHERE table_name = 'T11' AND "
                            u"column_name = 'PIC'"),
            "LONG RAW");
  // State 6: row 3 gets a value of 2.5 MB (beyond one piece and the first
  // buffer), row 4 a small one, row 7 is inserted with 3 MB, row 8 without
  // a value. State 5 deletes row 4 and is saved first, so that state 6's
  // row 4 is an updated row the base table no longer holds.
  std::vector<unsigned char> big = pattern_bytes(0x280000, 1), small = pattern_bytes(3, 7),
                             huge = pattern_bytes(0x300000, 5);
  update_pic(6, 3, &big);
  update_pic(6, 4, &small);
  insert_row(7, &huge);
  insert_row(8, nullptr);
  if (HasFatalFailure()) return;
  DB_StreamRecord *d = plain_stream();
  SE_Registration r = reg();
  const int32_t four[] = {4};
  ASSERT_EQ(DB_stream_delete_state_by_ids(d, &r, four, 1, selection(5)), 0)
      << repotest::utf8(d->extended_error.message);
  std::u16string text = kLineage5;
  DB_ListSubquery lineage = S_lineage5(&text);
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, 5, 0, &lineage, u"0,5", nullptr), 0)
      << repotest::utf8(conn()->xerr.message) << repotest::utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  ASSERT_EQ(view(0), "1:a1,2:n2,3:n3,5:n5");
  lineage.state_id = 6;
  lineage.lineage_name = 2;
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, 6, 0, &lineage, u"0,6", nullptr), 0)
      << repotest::utf8(conn()->xerr.message) << repotest::utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(view(0), "1:a1,2:n2,3:n3,4:n4,5:n5,7:n7,8:n8");
  EXPECT_TRUE(base_pic(3) == str(big)) << base_pic(3).size();
  EXPECT_TRUE(base_pic(4) == str(small)) << "the updated row the base had lost: " << base_pic(4);
  EXPECT_TRUE(base_pic(7) == str(huge)) << base_pic(7).size();
  EXPECT_EQ(base_pic(8), "null");
  EXPECT_EQ(base_pic(1), "null");
  EXPECT_EQ(counts().substr(0, 4), "0/0/") << "the delta rows went";
}

// Folding a lineage into the table (single version) carries the values of
// the rows it brings in whole, beyond one piece; a null value stays null.
TEST_F(LongRawSave, SingleVersionCarriesTheValuesWhole) {
  std::vector<unsigned char> big = pattern_bytes(0x280000, 1), huge = pattern_bytes(0x120000, 5);
  write_state6(&big, &huge);
  if (HasFatalFailure()) return;
  SE_Registration r = reg();
  ASSERT_EQ(DB_registered_table_make_single_version(conn(), &r, 6, 2), 0)
      << repotest::utf8(conn()->xerr.message) << repotest::utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(view(0), "1:n1,2:n2,3:n3,4:n4,7:n7,8:n8") << "the table as state 6 sees it";
  EXPECT_TRUE(base_pic(3) == str(big)) << base_pic(3).size();
  EXPECT_TRUE(base_pic(7) == str(huge)) << base_pic(7).size();
  EXPECT_EQ(base_pic(8), "null");
}

// A row state 6 added and a child of state 6 on another lineage deleted
// is live in state 6: folding lineage 2 up to state 6 brings it in with its
// value whole, the LONG RAW values read back from the very rows inserted
// (a delete made on another lineage hides nothing from this one).
TEST_F(LongRawSave, SingleVersionCarriesAValueAnotherLineagesChildDeleted) {
  std::vector<unsigned char> big = pattern_bytes(0x280000, 1), huge = pattern_bytes(0x120000, 5);
  write_state6(&big, &huge);
  if (HasFatalFailure()) return;
  // State 9, a child of state 6 on lineage 3, deletes row 7.
  for (int64_t id : {0, 6, 9})
    repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (3, " + S16(id) + u")");
  repotest::exec(
      conn(), u"INSERT INTO d11 (deleted_at, qel_deletes_row_id, qel_state_id) VALUES (9, 7, 6)");
  SE_Registration r = reg();
  ASSERT_EQ(DB_registered_table_make_single_version(conn(), &r, 6, 2), 0)
      << repotest::utf8(conn()->xerr.message) << repotest::utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(view(0), "1:n1,2:n2,3:n3,4:n4,7:n7,8:n8") << "the table as state 6 sees it";
  EXPECT_TRUE(base_pic(7) == str(huge)) << base_pic(7).size();
  EXPECT_TRUE(base_pic(3) == str(big)) << base_pic(3).size();
  EXPECT_EQ(base_pic(8), "null");
}

// Copying rows between states, the source's lineage a bound subquery: the
// copies in the target state carry the source state's values whole
// (beyond one piece), a null stays null, and the source keeps its own
// rows.
TEST_F(LongRawSave, CopiesBetweenStatesCarryTheValuesWhole) {
  std::vector<unsigned char> big = pattern_bytes(0x280000, 1), huge = pattern_bytes(0x120000, 5);
  write_state6(&big, &huge);
  if (HasFatalFailure()) return;
  SE_Registration r = reg();
  // The copy reopens its working logs, whose catalogue rows name the
  // registration: the registry holds it.
  static const char *const kPackages[] = {"registry_util", nullptr};
  repotest::load_packages(owner(), kPackages);
  ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0)
      << repotest::utf8(conn()->xerr.message);
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << repotest::utf8(conn()->xerr.message);
  const int32_t rows[] = {3, 7, 8};
  // The source's lineage as a subquery of bound values.
  const std::u16string lineage6 =
      u"SELECT lineage_id FROM state_lineages WHERE lineage_name = :source_lineage_name AND "
      u"lineage_id <= :source_state_id";
  ASSERT_EQ(DB_registered_table_copy_state_rows(conn(), &r, 6, lineage6.c_str(), 2, 5, u"0,5", 1,
                                                rows, 3),
            0)
      << repotest::utf8(conn()->xerr.message) << repotest::utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(view(5), "1:a1,2:n2,3:n3,4:n4,5:n5,7:n7,8:n8");
  auto pic = [this](int32_t id, int64_t state) {
    return longraw_pic(conn(), u"a11", u"id = " + S16(id) + u" AND qel_state_id = " + S16(state));
  };
  EXPECT_TRUE(pic(3, 5) == str(big)) << pic(3, 5).size();
  EXPECT_TRUE(pic(7, 5) == str(huge)) << pic(7, 5).size();
  EXPECT_EQ(pic(8, 5), "null");
  EXPECT_TRUE(pic(3, 6) == str(big)) << "the source keeps its row: " << pic(3, 6).size();
}

// A NOT NULL LONG RAW column: the save inserts the base rows with a
// placeholder value and then writes each row's own value over it.
class LongRawNotNullSave : public LongRawSave {
 protected:
  void SetUp() override {
    SE_COLUMN_DEFW pic = column(u"PIC", DB_COLTYPE_BLOB);
    pic.nullable = 0;
    extra_columns_ = {pic};
    attribute_binary_ = u"LONG RAW";
    base_rows_ = 0;  // a NOT NULL column is added to an empty table
    VersionedWriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(), u"CREATE TABLE states (state_id INTEGER, lineage_name INTEGER)");
    repotest::exec(conn(), u"CREATE TABLE versions (name NVARCHAR2(64), state_id INTEGER)");
    repotest::exec(conn(),
                   u"CREATE TABLE mvtables_modified (state_id INTEGER, registration_id "
                   u"INTEGER)");
    user_name_ = conn()->user_name;
    db_wcopy(conn()->user_name, 66, owner().c_str());
    ASSERT_EQ(DB_log_init(conn()), 0);
  }
};

TEST_F(LongRawNotNullSave, TheStatesValuesReplaceThePlaceholder) {
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT nullable FROM user_tab_columns WHERE table_name = 'T11' AND "
                            u"column_name = 'PIC'"),
            "N");
  std::vector<unsigned char> big = pattern_bytes(0x120000, 3), one = pattern_bytes(1, 200),
                             small = pattern_bytes(5, 9);
  insert_row(7, &big);
  insert_row(8, &one);
  insert_row(9, &small);
  if (HasFatalFailure()) return;
  SE_Registration r = reg();
  std::u16string text = kLineage5;
  DB_ListSubquery lineage = S_lineage5(&text);
  lineage.state_id = 6;
  lineage.lineage_name = 2;
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, 6, 0, &lineage, u"0,6", nullptr), 0)
      << repotest::utf8(conn()->xerr.message) << repotest::utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(view(0), "7:n7,8:n8,9:n9");
  EXPECT_TRUE(base_pic(7) == str(big)) << base_pic(7).size();
  EXPECT_TRUE(base_pic(8) == str(one)) << base_pic(8).size();
  EXPECT_TRUE(base_pic(9) == str(small)) << base_pic(9).size();
}

}  // namespace
}  // namespace writetest

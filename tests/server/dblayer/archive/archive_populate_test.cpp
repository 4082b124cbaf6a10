// History copies of feature-table rows against the real server: the first
// fill of a history table with a feature-table layer carries the feature
// rows of the archived shapes (a points value longer than a fetch slot
// whole) and their grid rows into the history layer's tables, and a later
// copy over the adds table skips the features and grid rows the history
// already holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "archive_internal.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_server_config.h"
#include "db_shared_state.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_string.h"

#include <algorithm>

namespace archivetest {
namespace {

const char16_t *const kTables[] = {
    u"CREATE TABLE parcels (id INTEGER NOT NULL, shape INTEGER)",
    u"INSERT INTO parcels VALUES (1, 1)",
    u"INSERT INTO parcels VALUES (2, 2)",
    u"INSERT INTO parcels VALUES (3, NULL)",
    u"CREATE TABLE a1 (id INTEGER NOT NULL, shape INTEGER, qel_state_id INTEGER NOT NULL)",
    u"CREATE TABLE d1 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
    u"qel_state_id INTEGER NOT NULL)",
    u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
    u"CREATE TABLE states (state_id INTEGER NOT NULL, owner NVARCHAR2(32), creation_time DATE, "
    u"closing_time DATE, parent_state_id INTEGER, lineage_name INTEGER)",
    u"INSERT INTO states VALUES (0, 'U', SYSDATE, SYSDATE, 0, 1)",
    u"INSERT INTO states VALUES (1, 'U', SYSDATE, NULL, 0, 1)",
    u"INSERT INTO state_lineages VALUES (1, 0)",
    u"INSERT INTO state_lineages VALUES (1, 1)",
    u"CREATE TABLE parcels_h (id INTEGER NOT NULL, shape INTEGER, h_from DATE, h_to DATE, hid "
    u"INTEGER)",
    u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
    u"munits, object_flags, srtext) VALUES (1, -400, -300, 1000, -100, 1000, -100, 1000, 1, "
    u"'UNKNOWN')",
    nullptr};

class HistoryLayers : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    run_all(kTables);
    // layers_util: the history's first fill writes its layer's row again.
    static const char *const kPackages[] = {"qel_util", "layers_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    ASSERT_EQ(DBS_tables_modified_create(conn(), nullptr), 0);
    // The layer rewrite of the first fill counts the raster columns that
    // share a layer's spatial reference.
    ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    make_layer(1, u"PARCELS", 100);
    make_layer(2, u"PARCELS_H", history_grid());
    if (!conn()->layer_cache) {
      ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
    }
    archiving_ = parcels();
    archiving_.object_flags |= DB_REG_HAS_LAYER | DB_REG_MULTIVERSION | DB_REG_ARCHIVING;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &archiving_), 0) << utf8(conn()->xerr.message);
    history_ = parcels_history();
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &history_), 0) << utf8(conn()->xerr.message);
    // Features 1 (4 bytes), 2 (70,000 bytes: longer than a fetch slot) and
    // 3 (no row refers to it), each with a grid row.
    feature(1, std::vector<unsigned char>{1, 2, 3, 4});
    std::vector<unsigned char> big(70000);
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<unsigned char>(i * 7);
    feature(2, big);
    feature(3, std::vector<unsigned char>{9});
  }
  // The first fill of PARCELS_H (columns ID and SHAPE) from state 0; its
  // status.
  int init_history() {
    SE_ArchiveInfo info = history_info(u"PARCELS_H");
    std::vector<SE_COLUMN_DEFW> columns = named_columns({u"ID", u"SHAPE"});
    return DB_archive_init_history(conn(), 2, columns.data(), &archiving_, &history_, &info, 0);
  }
  // The first grid size of the history layer (the archiving layer's: 100).
  virtual int history_grid() const { return 100; }
  // The LAYERS row of a binary feature-table layer on table, with its F and
  // S tables.
  void make_layer(int32_t id, const std::u16string &table, int grid) {
    std::u16string n = u16(std::to_string(id));
    run(u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, eflags, "
        u"layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) "
        u"VALUES (" +
        n + u", 'history', '" + owner() + u"', '" + table + u"', 'SHAPE', " +
        u16(std::to_string(DB_STORAGE_QELBINARY)) + u", 0, " + u16(std::to_string(grid)) +
        u", 0, 0, 0, 0, 1, 1, 5, 1, 0)");
    run(u"CREATE TABLE f" + n +
        u" (fid INTEGER NOT NULL, numofpts INTEGER NOT NULL, entity SMALLINT NOT NULL, eminx "
        u"FLOAT(64) NOT NULL, eminy FLOAT(64) NOT NULL, emaxx FLOAT(64) NOT NULL, emaxy FLOAT(64) "
        u"NOT NULL, area FLOAT(64) NOT NULL, len FLOAT(64) NOT NULL, points LONG RAW)");
    run(u"CREATE TABLE s" + n +
        u" (sp_fid INTEGER NOT NULL, gx INTEGER NOT NULL, gy INTEGER NOT NULL, eminx INTEGER NOT "
        u"NULL, eminy INTEGER NOT NULL, emaxx INTEGER NOT NULL, emaxy INTEGER NOT NULL)");
  }
  void feature(int32_t fid, const std::vector<unsigned char> &points) {
    std::u16string f = u16(std::to_string(fid));
    run_with_bytes(u"INSERT INTO f1 VALUES (" + f + u", 1, 1, 0, 0, 1, 1, 0, 0, :d)", points);
    run(u"INSERT INTO s1 VALUES (" + f + u", 0, 0, 0, 0, 1, 1)");
  }
  SE_Registration archiving_{}, history_{};
};

TEST_F(HistoryLayers, HistoryFillCarriesFeatureAndGridRows) {
  ASSERT_EQ(init_history(), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT id || ':' || shape FROM parcels_h ORDER BY id"), "1:1,2:2,3:");
  EXPECT_EQ(list(u"SELECT fid FROM f2 ORDER BY fid"), "1,2") << "the archived shapes' features";
  EXPECT_EQ(list(u"SELECT a.fid FROM f1 a, f2 b WHERE a.fid = b.fid AND a.points = b.points "
                 u"ORDER BY a.fid"),
            "1,2")
      << "points copied byte for byte, the long value whole";
  EXPECT_EQ(list(u"SELECT sp_fid FROM s2 ORDER BY sp_fid"), "1,2");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_indexes WHERE index_name = 'A2_IX1'"), "1");

  // A copy over the adds table's rows of state 1 takes only the features
  // the history does not hold: 3 is new, 2 is there already.
  run(u"INSERT INTO a1 VALUES (4, 3, 1)");
  run(u"INSERT INTO a1 VALUES (2, 2, 1)");
  std::u16string sub = lineage_range('1'), sub2 = lineage_range('2');
  DB_ListSubquery q[2] = {};
  q[0] = {'1', sub.data(), 0, 1, 1, 0};
  q[1] = {'2', sub2.data(), 0, 1, 1, 0};
  ArchiveSelection sel;
  sel.text = u" FROM A1 a INNER JOIN (" + sub + u") SL ON a.QEL_STATE_ID = SL.lineage_id";
  sel.subqueries = q;
  ASSERT_EQ(S_populate_history_layer(conn(), &archiving_, &history_, sel), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT fid FROM f2 ORDER BY fid"), "1,2,3");
  // Their grid rows likewise: 3's is new, 2's is there once.
  SE_LayerRecord source, target;
  ASSERT_EQ(db_archive_history_layers(conn(), &archiving_, &history_, &source, &target), 0);
  ASSERT_EQ(S_populate_history_spatial_index(conn(), &source, &target, sel), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT sp_fid FROM s2 ORDER BY sp_fid"), "1,2,3");
}

// Secondary coordinate references: the archiving layer's (srid 2) and the
// history layer's own (srid 3). When the history layer keeps one (its
// mask bit), its first fill gives it the archiving layer's values; a
// history layer without one gets none.
// The history keyword must be in the DBTUNE table (-87); its A_INDEX_SHAPE,
// B_INDEX_TO_DATE and B_INDEX_USER texts stand after the history's shape,
// to-date and row-id indexes (a text the server refuses leaves that index
// out: their failures are not acted on); a row larger than ATTRBUFSIZE is
// refused (-459) before anything is copied; a state that sees no row
// still makes the history's sequence, indexes and archives row.
TEST_F(HistoryLayers, TheHistoryKeywordAndTheRowSizeAndAnEmptyState) {
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_dbtune_insert(conn(), nullptr, 0, 0, &error), 0) << utf8(conn()->xerr.message);
  std::u16string names[3] = {u"A_INDEX_SHAPE", u"B_INDEX_TO_DATE", u"B_INDEX_USER"};
  std::u16string texts[3] = {u"NOT_A_STORAGE_WORD", u"PCTFREE 5", u"NOT_A_STORAGE_WORD"};
  SE_DBTUNE_PARAM params[3] = {};
  for (int i = 0; i < 3; i++) {
    std::copy(names[i].begin(), names[i].end(), params[i].name);
    params[i].config_string = texts[i].data();
  }
  std::u16string keyword = u"HIST_ARCHIVE";
  SE_DBTUNE_KEYWORD_INFO info{};
  std::copy(keyword.begin(), keyword.end(), info.keyword);
  info.param_count = 3;
  info.params = params;
  ASSERT_EQ(DB_dbtune_insert(conn(), &info, 1, 1, &error), 0) << utf8(conn()->xerr.message);
  SE_ArchiveInfo archive = history_info(u"PARCELS_H");
  std::vector<SE_COLUMN_DEFW> columns = named_columns({u"ID", u"SHAPE"});
  auto init = [&](const char16_t *config_keyword, int64_t state) {
    db_wcopy(history_.config_keyword, 32, config_keyword);
    return DB_archive_init_history(conn(), 2, columns.data(), &archiving_, &history_, &archive,
                                   state);
  };
  const std::u16string indexes =
      u"SELECT index_name FROM user_indexes WHERE table_name IN ('PARCELS_H', 'F2') ORDER BY 1";
  EXPECT_EQ(init(u"NOT_IN_DBTUNE", 0), SE_INVALID_DBTUNE_KEYWORD);
  DB_ServerConfigRecord small{};
  small.ATTRBUFSIZE = 32;
  small.MAXARRAYSIZE = 100;
  conn()->server_config = &small;
  EXPECT_EQ(init(u"", 0), SE_ROW_TOO_LARGE);
  conn()->server_config = nullptr;
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h"), "0");
  EXPECT_EQ(list(indexes), "") << "nothing made before the refusals";
  // State 1 deletes every base row and adds none.
  for (const char16_t *id : {u"1", u"2", u"3"})
    run(u"INSERT INTO d1 VALUES (1, " + std::u16string(id) + u", 0)");
  ASSERT_EQ(init(u"HIST", 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h"), "0");
  EXPECT_EQ(list(indexes), "R2_QEL_TODATE") << "the refused storage texts left their indexes out";
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_sequences WHERE sequence_name = 'R2'"), "1");
  SE_ArchiveInfo read{};
  EXPECT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &read), 0) << utf8(conn()->xerr.message);
}

// A history layer whose storage keeps no shapes this copy can carry is
// refused (-196) before any row is copied.
TEST_F(HistoryLayers, AHistoryLayerOfNoCopiedStorageIsRefused) {
  run(u"UPDATE layers SET eflags = 0 WHERE layer_id = 2");
  SE_ArchiveInfo archive = history_info(u"PARCELS_H");
  std::vector<SE_COLUMN_DEFW> columns = named_columns({u"ID", u"SHAPE"});
  EXPECT_EQ(DB_archive_init_history(conn(), 2, columns.data(), &archiving_, &history_, &archive, 0),
            SE_INVALID_LAYER_STORAGE);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h"), "0");
}

TEST_F(HistoryLayers, HistoryLayerTakesTheArchivingLayersSecondaryReference) {
  run(u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
      u"munits, object_flags, srtext) VALUES (2, -10, -20, 100, -100, 1000, -100, 1000, 1, "
      u"'UNKNOWN')");
  run(u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
      u"munits, object_flags, srtext) VALUES (3, -30, -40, 50, -100, 1000, -100, 1000, 1, "
      u"'UNKNOWN')");
  const std::u16string secondary =
      u"SELECT r.falsex || ':' || r.falsey || ':' || r.xyunits FROM spatial_references r, layers "
      u"l WHERE r.srid = l.secondary_srid AND l.layer_id = ";
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "history mask with the secondary bit" : "history mask without it");
    run(u"UPDATE layers SET layer_mask = 8, secondary_srid = 2 WHERE layer_id = 1");
    run(masked ? u"UPDATE layers SET layer_mask = 8, secondary_srid = 3 WHERE layer_id = 2"
               : u"UPDATE layers SET layer_mask = 0, secondary_srid = NULL WHERE layer_id = 2");
    run(u"DELETE FROM parcels_h");
    db_remove_cached_layer(conn(), 1);
    db_remove_cached_layer(conn(), 2);
    SE_ArchiveInfo info = history_info(u"PARCELS_H");
    std::vector<SE_COLUMN_DEFW> columns = named_columns({u"ID", u"SHAPE"});
    ASSERT_EQ(DB_archive_init_history(conn(), 2, columns.data(), &archiving_, &history_, &info, 0),
              0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(list(secondary + u"2"), masked ? "-10:-20:100" : "");
    EXPECT_EQ(list(secondary + u"1"), "-10:-20:100") << "the archiving layer's stays";
  }
}

// A history layer of grid 10 where the archiving layer's is 100: the
// copied shapes get grid rows of the history layer's own grid, computed
// from their envelopes (0,0 to 1,1 in layer units: cell 40,30 of the
// system-unit grid 10,000 of false origin -400,-300 and 1,000 units),
// by the first fill and by a later archive pass; a shape without points
// gets none.
class HistoryLayersOtherGrid : public HistoryLayers {
 protected:
  int history_grid() const override { return 10; }
};

TEST_F(HistoryLayersOtherGrid, ShapesAreIndexedOnTheHistoryLayersGrid) {
  run(u"UPDATE f1 SET numofpts = 0 WHERE fid = 3");
  run(u"INSERT INTO parcels VALUES (5, 3)");
  ASSERT_EQ(init_history(), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT fid FROM f2 ORDER BY fid"), "1,2,3");
  EXPECT_EQ(list(u"SELECT sp_fid || ':' || gx || ':' || gy FROM s2 ORDER BY sp_fid"),
            "1:40:30,2:40:30")
      << "cells of the history grid, none for the shape without points";

  // A pass over a new version in state 1 whose shape 4 the history lacks.
  run(u"INSERT INTO f1 VALUES (4, 1, 1, 5, 5, 6, 6, 0, 0, NULL)");
  run(u"INSERT INTO a1 VALUES (2, 4, 1)");
  ASSERT_EQ(archive_pass(archiving_, 1700000000), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT sp_fid || ':' || gx || ':' || gy FROM s2 ORDER BY sp_fid"),
            "1:40:30,2:40:30,4:40:30")
      << "shape 4 indexed anew, nothing copied from the archiving layer's grid";
  EXPECT_EQ(list(u"SELECT id || ':' || shape FROM parcels_h WHERE h_to > SYSDATE ORDER BY id"),
            "1:1,2:4,3:,5:3");
}

// An archiving layer in load-only mode keeps no grid rows: a pass copies
// the feature of a new version's shape and neither copies nor computes
// grid rows for it.
TEST_F(HistoryLayers, ALoadOnlyLayersPassCopiesFeaturesWithoutGridRows) {
  ASSERT_EQ(init_history(), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(list(u"SELECT sp_fid FROM s2 ORDER BY sp_fid"), "1,2");
  // Layer 1 in load-only mode; a new version in state 1 with shape 4,
  // which has a grid row of the archiving layer's.
  run(u"UPDATE layers SET eflags = eflags + 1048576 WHERE layer_id = 1");
  ASSERT_EQ(db_remove_cached_layer(conn(), 1), 0);
  feature(4, std::vector<unsigned char>{5, 6});
  run(u"INSERT INTO a1 VALUES (2, 4, 1)");
  ASSERT_EQ(archive_pass(archiving_, 1700000000), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT fid FROM f2 ORDER BY fid"), "1,2,4") << "the new shape's feature";
  EXPECT_EQ(list(u"SELECT sp_fid FROM s2 ORDER BY sp_fid"), "1,2") << "no grid row for it";
  EXPECT_EQ(list(u"SELECT id || ':' || shape FROM parcels_h WHERE h_to > SYSDATE ORDER BY id"),
            "1:1,2:4,3:");
}

// PARCELS (versioned, registration 1) with the XML columns DOC, whose
// documents 101 and 102 belong to rows 1 and 2, and NOTE, whose document
// 201 belongs to row 1; its history PARCELS_H (registration 2) with the
// same XML columns, registered in the other order.
const char16_t *const kXmlTables[] = {
    u"CREATE TABLE parcels (id INTEGER NOT NULL, doc INTEGER, note INTEGER)",
    u"CREATE TABLE a1 (id INTEGER NOT NULL, doc INTEGER, note INTEGER, qel_state_id INTEGER NOT "
    u"NULL)",
    u"CREATE TABLE d1 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
    u"qel_state_id INTEGER NOT NULL)",
    u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
    u"CREATE TABLE states (state_id INTEGER NOT NULL, owner NVARCHAR2(32), creation_time DATE, "
    u"closing_time DATE, parent_state_id INTEGER, lineage_name INTEGER)",
    u"INSERT INTO states VALUES (0, 'U', SYSDATE, SYSDATE, 0, 1)",
    u"INSERT INTO state_lineages VALUES (1, 0)",
    u"CREATE TABLE parcels_h (id INTEGER NOT NULL, doc INTEGER, note INTEGER, h_from DATE, h_to "
    u"DATE, hid INTEGER)",
    nullptr};

class HistoryXml : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    run_all(kXmlTables);
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_instance_xml_tables_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    static const char *const kPackages[] = {"qel_util", "xml_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    ASSERT_EQ(DBS_tables_modified_create(conn(), nullptr), 0);
    archiving_ = parcels();
    archiving_.object_flags |= DB_REG_MULTIVERSION | DB_REG_ARCHIVING | DB_REG_HAS_XML;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &archiving_), 0) << utf8(conn()->xerr.message);
    history_ = archiving_;
    history_.registration_id = 2;
    db_wcopy(history_.table_name, DB_TABLE_NAME_UNITS, u"PARCELS_H");
    db_wcopy(history_.rowid_column, DB_COLUMN_NAME_UNITS, u"HID");
    history_.object_flags = DB_REG_HAS_ROWID | DB_REG_HAS_XML | DB_REG_HISTORY_TABLE;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &history_), 0) << utf8(conn()->xerr.message);
    source_ = xml_column(archiving_, u"PARCELS", u"DOC");
    source_note_ = xml_column(archiving_, u"PARCELS", u"NOTE");
    target_note_ = xml_column(history_, u"PARCELS_H", u"NOTE");
    target_ = xml_column(history_, u"PARCELS_H", u"DOC");
    for (int32_t id : {101, 102, 103}) document(source_, id);
    document(source_note_, 201);
    run(u"INSERT INTO parcels VALUES (1, 101, 201)");
    run(u"INSERT INTO parcels VALUES (2, 102, NULL)");
    run(u"INSERT INTO parcels VALUES (3, NULL, NULL)");
  }
  int32_t xml_column(const SE_Registration &reg, const std::u16string &table,
                     const std::u16string &column, SE_XmlIndexInfo *index = nullptr) {
    SE_XmlColumnInfo info{};
    info.index_info = index;
    db_wcopy(info.table_name, 226, (owner() + u"." + table).c_str());
    db_wcopy(info.column_name, 32, column.c_str());
    EXPECT_EQ(DB_xmlcolumn_create(conn(), &info, &reg), 0) << utf8(conn()->xerr.message);
    return info.column_id;
  }
  void document(int32_t column, int32_t id) {
    run_with_bytes(u"INSERT INTO qel_xml_doc" + u16(std::to_string(column)) + u" VALUES (" +
                       u16(std::to_string(id)) + u", 0, :d, NULL)",
                   {'<', 'a', '/', '>'});
  }
  SE_Registration archiving_{}, history_{};
  int32_t source_ = 0, target_ = 0, source_note_ = 0, target_note_ = 0;
};

TEST_F(HistoryXml, HistoryFillCarriesTheArchivedRowsDocuments) {
  SE_ArchiveInfo info = history_info(u"");
  std::vector<SE_COLUMN_DEFW> columns = named_columns({u"ID", u"DOC", u"NOTE"});
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns.data(), &archiving_, &history_, &info, 0), 0)
      << utf8(conn()->xerr.message);
  std::u16string target = u"qel_xml_doc" + u16(std::to_string(target_));
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM " + target + u" ORDER BY qel_xml_id"), "101,102")
      << "the documents of the archived rows, not the orphan 103";
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + u16(std::to_string(target_note_))), "201")
      << "each column's documents go to the history column of its name";
  EXPECT_EQ(list(u"SELECT index_name FROM user_indexes WHERE table_name = 'PARCELS_H' AND "
                 u"index_name NOT LIKE 'QEL_XMLID%' ORDER BY index_name"),
            "H2_QEL_ROWID_IDX,R2_QEL_TODATE")
      << "the XML columns' id indexes are the history's own, not copies";
  // Copying again adds nothing the history holds.
  ArchiveSelection sel;
  sel.text = u"(SELECT * FROM PARCELS) p";
  const SE_WCHAR *every[1] = {u"*"};
  ASSERT_EQ(S_populate_history_xmls(conn(), &archiving_, &history_, sel, 1, every), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM " + target), "2");
}

// Tag rows travel between two indexed columns with their documents: those
// of the archived rows' documents the history lacks are copied, those of a
// document whose rows the history holds already are not copied again.
TEST_F(HistoryXml, TagRowsTravelWithTheirDocuments) {
  SE_XmlIndexTag tag{};
  db_wcopy(tag.tag_name, SE_XML_TAG_NAME_UNITS, u"/a");
  tag.data_type = 2;
  SE_XmlIndexInfo indexes[2] = {};
  const char16_t *names[2] = {u"TAGS_IDX", u"TAGS_H_IDX"};
  for (int i = 0; i < 2; i++) {
    indexes[i].index_type = 1;
    db_wcopy(indexes[i].index_name, 32, names[i]);
    indexes[i].tag_count = 1;
    indexes[i].tags = &tag;
    ASSERT_EQ(DB_xmlindex_create(conn(), &indexes[i]), 0) << utf8(conn()->xerr.message);
  }
  const int32_t from_id = xml_column(archiving_, u"PARCELS", u"TAGS", &indexes[0]);
  const int32_t to_id = xml_column(history_, u"PARCELS_H", u"TAGS", &indexes[1]);
  const std::u16string from = u16(std::to_string(from_id)), to = u16(std::to_string(to_id));
  for (int32_t id : {301, 302}) document(from_id, id);
  document(to_id, 302);
  run(u"INSERT INTO qel_xml_idx" + from +
      u" (xml_key_column, qel_xml_id, tag_id, double_tag) "
      u"SELECT 1, 301, 1, 5 FROM dual UNION ALL SELECT 2, 301, 1, 6 FROM dual UNION ALL "
      u"SELECT 3, 302, 1, 7 FROM dual");
  run(u"INSERT INTO qel_xml_idx" + to +
      u" (xml_key_column, qel_xml_id, tag_id, double_tag) "
      u"VALUES (3, 302, 1, 7)");
  run(u"UPDATE parcels SET tags = 300 + id WHERE id < 3");
  ArchiveSelection sel;
  sel.text = u"(SELECT * FROM PARCELS) p";
  const SE_WCHAR *every[1] = {u"*"};
  ASSERT_EQ(S_populate_history_xmls(conn(), &archiving_, &history_, sel, 1, every), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + to + u" ORDER BY qel_xml_id"), "301,302");
  EXPECT_EQ(list(u"SELECT xml_key_column || ':' || qel_xml_id FROM qel_xml_idx" + to +
                 u" ORDER BY xml_key_column"),
            "1:301,2:301,3:302");
}

// A history that does not keep every XML column of the archived rows is
// refused before anything is copied: its rows would name documents that
// later edits of the archiving table delete, or XMLType values it cannot
// read back.
TEST_F(HistoryXml, HistoryWithoutTheArchivedXmlColumnsIsRefused) {
  run(u"CREATE TABLE parcels_h3 (id INTEGER NOT NULL, doc INTEGER, note INTEGER, h_from DATE, "
      u"h_to DATE, hid INTEGER)");
  SE_Registration other = history_;
  other.registration_id = 3;
  db_wcopy(other.table_name, DB_TABLE_NAME_UNITS, u"PARCELS_H3");
  other.object_flags = DB_REG_HAS_ROWID | DB_REG_HISTORY_TABLE;
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &other), 0) << utf8(conn()->xerr.message);
  SE_ArchiveInfo info = history_info(u"PARCELS_H3");
  struct Case {
    const char *what;
    std::vector<std::u16string> registered;  // the history's XML columns so far
    bool xmltype;
    int want;
  };
  const Case cases[] = {
      {"no XML column registered", {}, false, SE_XML_COLUMN_NOEXIST},
      {"DOC but not NOTE", {u"DOC"}, false, SE_XML_COLUMN_NOEXIST},
      {"an XMLType table's history not registered as one", {u"NOTE"}, true, SE_XML_COLUMN_NOEXIST},
      {"both kept", {}, false, 0},
  };
  std::vector<SE_COLUMN_DEFW> columns = named_columns({u"ID", u"DOC", u"NOTE"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::u16string &column : c.registered) {
      other.object_flags |= DB_REG_HAS_XML;
      ASSERT_EQ(DB_sp_registry_def_update(conn(), &other), 0);
      xml_column(other, u"PARCELS_H3", column);
    }
    SE_Registration from = archiving_;
    if (c.xmltype) from.object_flags |= DB_REG_HAS_XMLTYPE;
    EXPECT_EQ(DB_archive_init_history(conn(), 3, columns.data(), &from, &other, &info, 0), c.want)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h3"), c.want ? "0" : "3");
    run(u"DELETE FROM parcels_h3");
  }
}

}  // namespace
}  // namespace archivetest

// History rows copied through the client against the real server: an
// archive pass over a table with a LONG RAW column inserts each added row
// with a history row id of its own, its long value whole and its shapes
// (SDO_GEOMETRY and ST_GEOMETRY objects) unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "archive_internal.h"
#include "db_registry.h"
#include "db_server_config.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "qel_string.h"

namespace archivetest {
namespace {

const char16_t *const kTables[] = {
    u"CREATE TYPE ST_GEOMETRY AS OBJECT (entity NUMBER(38), numpts NUMBER(38), minx NUMBER, miny "
    u"NUMBER, maxx NUMBER, maxy NUMBER, minz NUMBER, maxz NUMBER, minm NUMBER, maxm NUMBER, area "
    u"NUMBER, len NUMBER, srid NUMBER(38), points BLOB) NOT FINAL",
    u"CREATE TABLE docs (id INTEGER NOT NULL, doc LONG RAW, shape MDSYS.SDO_GEOMETRY, st "
    u"ST_GEOMETRY)",
    u"CREATE UNIQUE INDEX R1_QEL_ROWID_UK ON docs (id)",
    u"CREATE TABLE a1 (id INTEGER NOT NULL, doc LONG RAW, shape MDSYS.SDO_GEOMETRY, st "
    u"ST_GEOMETRY, qel_state_id INTEGER NOT NULL)",
    u"CREATE TABLE d1 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
    u"qel_state_id INTEGER NOT NULL)",
    u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
    u"INSERT INTO state_lineages VALUES (1, 0)",
    u"INSERT INTO state_lineages VALUES (1, 1)",
    u"CREATE TABLE docs_h (id INTEGER NOT NULL, doc LONG RAW, shape MDSYS.SDO_GEOMETRY, st "
    u"ST_GEOMETRY, h_from DATE, h_to DATE, hid INTEGER)",
    nullptr};

class HistoryRowCopy : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    run_all(kTables);
    static const char *const kPackages[] = {"qel_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    archiving_ = parcels();
    db_wcopy(archiving_.table_name, DB_TABLE_NAME_UNITS, u"DOCS");
    archiving_.object_flags |= DB_REG_MULTIVERSION | DB_REG_ARCHIVING;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &archiving_), 0) << utf8(conn()->xerr.message);
    SE_Registration history = archiving_;
    history.registration_id = 2;
    db_wcopy(history.table_name, DB_TABLE_NAME_UNITS, u"DOCS_H");
    db_wcopy(history.rowid_column, DB_COLUMN_NAME_UNITS, u"HID");
    history.object_flags = DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM | DB_REG_HISTORY_TABLE;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &history), 0) << utf8(conn()->xerr.message);
    SE_ArchiveInfo info = history_info(u"");
    ASSERT_EQ(DB_sp_archive_def_insert(conn(), 1, 2, 1300000000, &info), 0)
        << utf8(conn()->xerr.message);
  }
  void add(int32_t id, const std::vector<unsigned char> &doc) {
    run_with_bytes(
        u"INSERT INTO a1 (id, doc, qel_state_id) VALUES (" + u16(std::to_string(id)) + u", :d, 1)",
        doc);
  }
  void archive() {
    std::vector<std::u16string> texts;
    DB_ListSubquery subs[3] = {};
    for (int i = 0; i < 3; i++) texts.push_back(lineage_range(char('1' + i)));
    for (int i = 0; i < 3; i++) subs[i] = {char('1' + i), texts[size_t(i)].data(), 0, 1, 1, 0};
    ASSERT_EQ(DB_registered_table_archive_table(conn(), &archiving_, 1700000000, subs), 0)
        << utf8(conn()->xerr.message);
  }
  SE_Registration archiving_{};
};

TEST_F(HistoryRowCopy, LongRawRowsGoThroughTheClientWithTheirOwnRowIds) {
  std::vector<unsigned char> big(70000);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<unsigned char>(i % 251);
  add(1, big);
  add(2, {7, 7});
  archive();
  EXPECT_EQ(list(u"SELECT h.id FROM docs_h h, a1 a WHERE h.id = a.id AND h.doc = a.doc AND "
                 u"h.h_to > h.h_from ORDER BY h.id"),
            "1,2")
      << "each added row once, its long value whole, open-ended";
  EXPECT_EQ(q(u"SELECT COUNT(DISTINCT hid) FROM docs_h WHERE hid > 0"), "2");
}

TEST_F(HistoryRowCopy, ShapesOfTheSpatialTypesTravelWithTheirRows) {
  run(u"INSERT INTO a1 VALUES (1, NULL, MDSYS.SDO_GEOMETRY(2002, 4326, NULL, "
      u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(1, 2, 3.5, 4)), "
      u"ST_GEOMETRY(4, 2, 1, 2, 3.5, 4, NULL, NULL, NULL, NULL, 0, 2.9, 4326, NULL), 1)");
  run(u"INSERT INTO a1 VALUES (2, NULL, NULL, NULL, 1)");
  archive();
  EXPECT_EQ(list(u"SELECT h.id || ':' || h.shape.sdo_gtype || ':' || h.shape.sdo_srid || ':' || "
                 u"h.st.maxx || ':' || h.st.srid FROM docs_h h ORDER BY h.id"),
            "1:2002:4326:3.5:4326,2::::")
      << "each row's shapes as they were, NULLs kept";
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM docs_h h, a1 a WHERE h.id = a.id AND "
              u"h.shape.sdo_ordinates = a.shape.sdo_ordinates"),
            "1")
      << "ordinates copied unchanged";
}

// The row copy takes every column kind the archiving tables may hold:
// binary floats, a zoned timestamp, both intervals and a wide national
// string arrive unchanged. The row size it checks against ATTRBUFSIZE
// counts a text column twice its described size, as the history's first
// fill does: a row the fill accepts is copied.
TEST_F(HistoryRowCopy, EveryColumnKindTravelsAndTheRowFitsAsTheFillCounts) {
  const std::u16string columns =
      u"id INTEGER NOT NULL, doc LONG RAW, f BINARY_FLOAT, d BINARY_DOUBLE, tz TIMESTAMP(6) WITH "
      u"TIME ZONE, ds INTERVAL DAY(2) TO SECOND(6), ym INTERVAL YEAR(2) TO MONTH, name "
      u"NVARCHAR2(1000)";
  run(u"CREATE TABLE kinds (" + columns + u")");
  run(u"CREATE TABLE kinds_h (" + columns + u", h_from DATE, h_to DATE, hid INTEGER)");
  run(u"INSERT INTO kinds VALUES (1, NULL, 1.5, 2.25, TIMESTAMP '2024-05-06 07:08:09.123456 "
      u"+02:00', INTERVAL '1 02:03:04.5' DAY TO SECOND, INTERVAL '2-3' YEAR TO MONTH, 'n1')");
  run(u"INSERT INTO kinds (id, name) VALUES (2, NULL)");
  SE_Registration history = parcels();
  history.registration_id = 3;
  db_wcopy(history.table_name, DB_TABLE_NAME_UNITS, u"KINDS_H");
  db_wcopy(history.rowid_column, DB_COLUMN_NAME_UNITS, u"HID");
  history.object_flags = DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM | DB_REG_HISTORY_TABLE;
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &history), 0) << utf8(conn()->xerr.message);
  // 2,000 bytes of the name with the other columns fit; four bytes a
  // character would not.
  DB_ServerConfigRecord config{};
  config.ATTRBUFSIZE = 2400;
  config.MAXARRAYSIZE = 100;
  conn()->server_config = &config;
  ::HistoryRowCopy copy;
  copy.source_table = owner() + u".KINDS";
  copy.reread_table = copy.source_table;
  copy.from_column = u"H_FROM";
  copy.to_column = u"H_TO";
  copy.rowid_expression = u"rowid";
  copy.history = &history;
  copy.selection.text = u" FROM " + copy.source_table;
  const unsigned char from_date[7] = {120, 124, 1, 1, 1, 1, 1};
  copy.from_date = from_date;
  int rc = S_history_table_insert(conn(), copy);
  conn()->server_config = nullptr;
  ASSERT_EQ(rc, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT k.id FROM kinds k, kinds_h h WHERE k.id = h.id AND k.f = h.f AND "
                 u"k.d = h.d AND k.tz = h.tz AND k.ds = h.ds AND k.ym = h.ym AND k.name = h.name"),
            "1");
  EXPECT_EQ(list(u"SELECT id FROM kinds_h WHERE f IS NULL AND tz IS NULL AND ds IS NULL AND name "
                 u"IS NULL"),
            "2");
}

}  // namespace
}  // namespace archivetest

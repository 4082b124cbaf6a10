// History rows copied through the client against the real server: an
// archive pass over a table with a LONG RAW column inserts each added row
// with a history row id of its own, its long value whole and its shapes
// (SDO_GEOMETRY and ST_GEOMETRY objects) unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "archive_internal.h"
#include "db_registry.h"
#include "db_server_config.h"
#include "db_shared_state.h"
#include "log_capture.h"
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
    history_table(2, u"DOCS_H");
    SE_ArchiveInfo info = history_info(u"");
    ASSERT_EQ(DB_sp_archive_def_insert(conn(), 1, 2, 1300000000, &info), 0)
        << utf8(conn()->xerr.message);
  }
  // The registration of a history table of id with row-id column HID
  // kept by the system (and the extra flags), written to the registry.
  SE_Registration history_table(int32_t id, const std::u16string &table, int32_t flags = 0) {
    SE_Registration history = parcels();
    history.registration_id = id;
    db_wcopy(history.table_name, DB_TABLE_NAME_UNITS, table.c_str());
    db_wcopy(history.rowid_column, DB_COLUMN_NAME_UNITS, u"HID");
    history.object_flags = DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM | DB_REG_HISTORY_TABLE | flags;
    EXPECT_EQ(DB_sp_registry_def_insert(conn(), &history), 0) << utf8(conn()->xerr.message);
    return history;
  }
  // The row copy of source's rows (those of where, or all) into the
  // history, as the first fill would make it: the dates H_FROM and H_TO,
  // the rows read again by their row ids, the from-date of from_date.
  ::HistoryRowCopy row_copy(const std::u16string &source, const SE_Registration *history,
                            const std::u16string &where, const unsigned char *from_date) {
    ::HistoryRowCopy copy;
    copy.source_table = owner() + u"." + source;
    copy.reread_table = copy.source_table;
    copy.from_column = u"H_FROM";
    copy.to_column = u"H_TO";
    copy.rowid_expression = u"rowid";
    copy.history = history;
    copy.selection.text = u" FROM " + copy.source_table + where;
    copy.from_date = from_date;
    return copy;
  }
  void add(int32_t id, const std::vector<unsigned char> &doc) {
    run_with_bytes(
        u"INSERT INTO a1 (id, doc, qel_state_id) VALUES (" + u16(std::to_string(id)) + u", :d, 1)",
        doc);
  }
  void archive() {
    ASSERT_EQ(archive_pass(archiving_, 1700000000), 0) << utf8(conn()->xerr.message);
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
  SE_Registration history = history_table(3, u"KINDS_H");
  // 2,000 bytes of the name with the other columns fit; four bytes a
  // character would not.
  DB_ServerConfigRecord config{};
  config.ATTRBUFSIZE = 2400;
  config.MAXARRAYSIZE = 100;
  conn()->server_config = &config;
  const unsigned char from_date[7] = {120, 124, 1, 1, 1, 1, 1};
  int rc = S_history_table_insert(conn(), row_copy(u"KINDS", &history, u"", from_date));
  conn()->server_config = nullptr;
  ASSERT_EQ(rc, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT k.id FROM kinds k, kinds_h h WHERE k.id = h.id AND k.f = h.f AND "
                 u"k.d = h.d AND k.tz = h.tz AND k.ds = h.ds AND k.ym = h.ym AND k.name = h.name"),
            "1");
  EXPECT_EQ(list(u"SELECT id FROM kinds_h WHERE f IS NULL AND tz IS NULL AND ds IS NULL AND name "
                 u"IS NULL"),
            "2");
}

// The row copy's size check and its history row ids, one case each, on a
// source table of an integer and a LONG RAW column (a row of 24 + 24 for
// the integer + 40 for the row id fetched beside the long value: 88 bytes)
// and a history table of its own per case (registration 60 + the case):
// - a row one byte larger than ATTRBUFSIZE: the two messages and -459,
//   nothing copied; a row of exactly ATTRBUFSIZE is copied;
// - 150 rows of a history whose sequence is not there yet, its owner
//   connected: its ids one by one (flag 0x1000) make a sequence of
//   increment 1, two ranges of 100 ids are taken and the 50 left go back
//   to the history's id pipe; without that flag the sequence counts in
//   blocks of 16;
// - the same as another user, who may read and write both tables: -51 with
//   "Sequence <owner>.R<id> does not exist.", nothing copied.
TEST_F(HistoryRowCopy, TheRowSizeAndTheHistoryRowIdsByCase) {
  run(u"CREATE TABLE src (id INTEGER NOT NULL, doc LONG RAW)");
  for (int i = 1; i <= 150; i++)
    run(u"INSERT INTO src (id) VALUES (" + u16(std::to_string(i)) + u")");
  instancetest::create_user(u"R_RC_OTHER");
  const struct {
    const char *what;
    int32_t attrbuf, rows;
    int32_t flags;
    bool other_user;
    int status;
    const char *copied;     // COUNT(DISTINCT hid) of the history rows
    const char *increment;  // of the sequence made, "" for none
    uint32_t back;          // ids handed back to the pipe
  } cases[] = {
      {"one byte over ATTRBUFSIZE", 87, 150, DB_REG_SINGLE_ROWIDS, false, SE_ROW_TOO_LARGE, "0", "",
       0},
      {"exactly ATTRBUFSIZE", 88, 1, DB_REG_SINGLE_ROWIDS, false, 0, "1", "1", 99},
      {"150 rows, ids one by one", 100000, 150, DB_REG_SINGLE_ROWIDS, false, 0, "150", "1", 50},
      {"ids in blocks", 100000, 1, 0, false, 0, "1", "16", 111},
      {"another user", 100000, 150, DB_REG_SINGLE_ROWIDS, true, SE_DB_IO_ERROR, "0", "", 0},
  };
  int32_t id = 60;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    const std::u16string history_table_name = u"H" + u16(std::to_string(id));
    run(u"CREATE TABLE " + history_table_name +
        u" (id INTEGER NOT NULL, doc LONG RAW, h_from DATE, h_to DATE, hid INTEGER)");
    SE_Registration history = history_table(id, history_table_name, c.flags);
    ASSERT_EQ(DBS_registration_clear_rowids(conn(), id), 0);
    std::unique_ptr<instancetest::Instance> other;
    DB_ConnectionRecord *copier = conn();
    if (c.other_user) {
      run(u"GRANT SELECT ON src TO R_RC_OTHER");
      run(u"GRANT SELECT, INSERT ON " + history_table_name + u" TO R_RC_OTHER");
      other = std::make_unique<instancetest::Instance>(owner(), u"R_RC_OTHER",
                                                       instancetest::password_of(u"R_RC_OTHER"));
      ASSERT_EQ(other->status(), 0) << utf8(other->get()->xerr.message);
      copier = other->get();
    }
    DB_ServerConfigRecord config{};
    config.ATTRBUFSIZE = c.attrbuf;
    config.MAXARRAYSIZE = 100;
    copier->server_config = &config;
    const unsigned char from_date[7] = {120, 124, 1, 1, 1, 1, 1};
    dbtest::LogCapture log;
    int rc = S_history_table_insert(
        copier,
        row_copy(u"SRC", &history, u" WHERE id <= " + u16(std::to_string(c.rows)), from_date));
    copier->server_config = nullptr;
    EXPECT_EQ(rc, c.status) << utf8(copier->xerr.message);
    db_transaction_commit(copier);
    EXPECT_EQ(q(u"SELECT COUNT(DISTINCT hid) FROM " + history_table_name), c.copied);
    EXPECT_EQ(log.contains("Error(SE_ATTRBUFFER_TOO_SMALL): Requested row requires 88 bytes, "
                           "ATTRBUFSIZE is only set to 87 bytes."),
              c.status == SE_ROW_TOO_LARGE);
    EXPECT_EQ(log.contains("Error(SE_ATTRBUFFER_TOO_SMALL): Please set the ATTRBUFSIZE value in "
                           "the server_config accordingly."),
              c.status == SE_ROW_TOO_LARGE);
    if (c.other_user) {
      EXPECT_EQ(utf8(copier->xerr.message),
                "Sequence " + utf8(owner()) + ".R" + std::to_string(id) + " does not exist.");
    }
    const std::u16string sequence = u"R" + u16(std::to_string(id));
    EXPECT_EQ(q(u"SELECT NVL(MAX(TO_CHAR(increment_by)), ' ') FROM user_sequences WHERE "
                u"sequence_name = '" +
                sequence + u"'"),
              *c.increment ? c.increment : " ");
    // The ids handed back wait in the pipe, after the highest one taken.
    int64_t last_empty = 0;
    uint32_t first = 0, count = 0;
    if (c.back > 0) {
      ASSERT_EQ(
          DBS_registration_get_rowid_range(conn(), &history, 100, 1, &last_empty, &first, &count),
          0);
      EXPECT_EQ(count, c.back);
      EXPECT_EQ(q(u"SELECT MAX(hid) + 1 FROM " + history_table_name), std::to_string(first));
    }
  }
}

}  // namespace
}  // namespace archivetest

// History rows copied through the client against the real server: an
// archive pass over a table with a LONG RAW column inserts each added row
// with a history row id of its own and its long value whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "qel_string.h"

namespace archivetest {
namespace {

const char16_t *const kTables[] = {
    u"CREATE TABLE docs (id INTEGER NOT NULL, doc LONG RAW)",
    u"CREATE UNIQUE INDEX R1_QEL_ROWID_UK ON docs (id)",
    u"CREATE TABLE a1 (id INTEGER NOT NULL, doc LONG RAW, qel_state_id INTEGER NOT NULL)",
    u"CREATE TABLE d1 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
    u"qel_state_id INTEGER NOT NULL)",
    u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
    u"INSERT INTO state_lineages VALUES (1, 0)",
    u"INSERT INTO state_lineages VALUES (1, 1)",
    u"CREATE TABLE docs_h (id INTEGER NOT NULL, doc LONG RAW, h_from DATE, h_to DATE, hid "
    u"INTEGER)",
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
    run_with_bytes(u"INSERT INTO a1 VALUES (" + u16(std::to_string(id)) + u", :d, 1)", doc);
  }
  SE_Registration archiving_{};
};

TEST_F(HistoryRowCopy, LongRawRowsGoThroughTheClientWithTheirOwnRowIds) {
  std::vector<unsigned char> big(70000);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<unsigned char>(i % 251);
  add(1, big);
  add(2, {7, 7});
  std::vector<std::u16string> texts;
  DB_ListSubquery subs[3] = {};
  for (int i = 0; i < 3; i++) texts.push_back(lineage_range(char('1' + i)));
  for (int i = 0; i < 3; i++) subs[i] = {char('1' + i), texts[size_t(i)].data(), 0, 1, 1, 0};
  ASSERT_EQ(DB_registered_table_archive_table(conn(), &archiving_, 1700000000, subs), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT h.id FROM docs_h h, a1 a WHERE h.id = a.id AND h.doc = a.doc AND "
                 u"h.h_to > h.h_from ORDER BY h.id"),
            "1,2")
      << "each added row once, its long value whole, open-ended";
  EXPECT_EQ(q(u"SELECT COUNT(DISTINCT hid) FROM docs_h WHERE hid > 0"), "2");
}

}  // namespace
}  // namespace archivetest

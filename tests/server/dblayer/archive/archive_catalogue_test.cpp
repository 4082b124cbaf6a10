// The archives catalogue against the real server: a row written through
// archive_util and read back by either id with both tables' names, the
// date columns, the low 32 bits of the archive date and flags 0; a second
// row for the same table refused by the package; a missing row.
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "db_registry.h"
#include "qel_status.h"

namespace archivetest {
namespace {

// Each test starts with two registered tables, PARCELS and its history table under id 2, and no
// archives row yet; each test inserts its own.
class ArchiveCatalogue : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // A skip raised in the base SetUp returns from that function only, so without this check the
    // steps below would run for a skipped test.
    if (IsSkipped()) return;
    make_parcels(0);
    run(u"CREATE TABLE PARCELS_H (ID INTEGER NOT NULL, GDB_FROM_DATE DATE, "
        u"GDB_TO_DATE_COLUMN_WITH_30CHARS DATE)");
    // The history registration starts as a copy of PARCELS' own, so whatever is not overwritten
    // below is the same for both. HID is registry text only: the table created above has no such
    // column, so reading it back shows that the name comes from the registration.
    SE_Registration h = parcels();
    h.registration_id = 2;
    db_wcopy(h.table_name, DB_TABLE_NAME_UNITS, u"PARCELS_H");
    db_wcopy(h.rowid_column, DB_COLUMN_NAME_UNITS, u"HID");
    h.object_flags = DB_REG_HAS_ROWID | DB_REG_HISTORY_TABLE;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &h), 0) << utf8(conn()->xerr.message);
  }
  // Only the two date columns are filled, the rest stays zero; ids and archive date go to the
  // insert as separate arguments.
  SE_ArchiveInfo names() {
    SE_ArchiveInfo n{};
    db_wcopy(n.from_date_column, DB_COLUMN_NAME_UNITS, u"GDB_FROM_DATE");
    db_wcopy(n.to_date_column, DB_COLUMN_NAME_UNITS, u"GDB_TO_DATE_COLUMN_WITH_30CHARS");
    return n;
  }
};

TEST_F(ArchiveCatalogue, RowReadBackByEitherId) {
  SE_ArchiveInfo n = names();
  const int64_t date = 4294967296LL + 1234;  // beyond 32 bits: the low half is stored
  ASSERT_EQ(DB_sp_archive_def_insert(conn(), kParcelsId, 2, date, &n), 0)
      << utf8(conn()->xerr.message);
  const std::u16string o = owner();
  // An id of 0 or -1 counts as not given. In the last case 99 is an id the fixture never
  // registers, so success there shows the history id was not used.
  struct Case {
    const char *what;
    int32_t archiving, history;
  } const cases[] = {{"by archiving id", kParcelsId, -1},
                     {"archiving id 0: by history id", 0, 2},
                     {"archiving id -1: by history id", -1, 2},
                     {"both positive: archiving id wins", kParcelsId, 99}};
  for (const Case &c : cases) {
    SE_ArchiveInfo info;
    // The filler makes a field that the call leaves unwritten fail the checks for zero below.
    memset(&info, 0x5a, sizeof info);
    ASSERT_EQ(DB_archive_get_info(conn(), c.archiving, c.history, &info), 0)
        << c.what << utf8(conn()->xerr.message);
    EXPECT_EQ(info.reserved, 0) << c.what;
    EXPECT_EQ(std::u16string(info.archiving_table), o + u".PARCELS") << c.what;
    EXPECT_EQ(std::u16string(info.history_table), o + u".PARCELS_H") << c.what;
    EXPECT_EQ(std::u16string(info.from_date_column), u"GDB_FROM_DATE") << c.what;
    EXPECT_EQ(std::u16string(info.to_date_column), u"GDB_TO_DATE_COLUMN_WITH_30CHARS") << c.what;
    EXPECT_EQ(std::u16string(info.history_rowid_column), u"HID") << c.what;
    // 4294967296 is 2^32, whose low 32 bits are all zero, so 2^32 + 1234 comes back as 1234.
    EXPECT_EQ(info.archive_date, 1234) << c.what;
    EXPECT_EQ(info.archive_flags, 0) << c.what;
  }
}

// A host that looks registrations up itself names both tables and the
// history row-id column; its refusal is the answer, with the date columns
// already read.
TEST_F(ArchiveCatalogue, TablesAreNamedThroughTheHostsLookupById) {
  SE_ArchiveInfo n = names();
  ASSERT_EQ(DB_sp_archive_def_insert(conn(), kParcelsId, 2, 77, &n), 0)
      << utf8(conn()->xerr.message);
  // Static because the callback is a plain function pointer: its lambda can capture nothing and
  // reaches only variables of static storage.
  static SE_Registration held;
  held = parcels();
  static bool known;
  conn()->host_block.host_registration_by_id_cb = [](void *, int32_t id,
                                                     SE_Registration *out) -> int {
    if (!known) return SE_REGISTRATION_NOEXIST;
    *out = held;
    // These names differ from the registered PARCELS and PARCELS_H, so finding them in the result
    // proves the callback was asked. Id 2 gives the history name, any other id the table name.
    db_wcopy(out->table_name, DB_TABLE_NAME_UNITS, id == 2 ? u"HOST_HISTORY" : u"HOST_TABLE");
    db_wcopy(out->rowid_column, DB_COLUMN_NAME_UNITS, u"HOST_ID");
    return 0;
  };
  const std::u16string o = owner();
  SE_ArchiveInfo info;
  known = true;
  EXPECT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &info), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(std::u16string(info.archiving_table), o + u".HOST_TABLE");
  EXPECT_EQ(std::u16string(info.history_table), o + u".HOST_HISTORY");
  EXPECT_EQ(std::u16string(info.history_rowid_column), u"HOST_ID");
  known = false;
  EXPECT_EQ(DB_archive_get_info(conn(), -1, 2, &info), SE_REGISTRATION_NOEXIST);
  EXPECT_EQ(std::u16string(info.from_date_column), u"GDB_FROM_DATE");
  EXPECT_EQ(info.archive_date, 77);
  // The checks made since the callback was set are EXPECTs, which do not return, so a failed one
  // still reaches this reset.
  conn()->host_block.host_registration_by_id_cb = nullptr;
}

TEST_F(ArchiveCatalogue, SecondRowRefusedAndDeleteRemoves) {
  SE_ArchiveInfo n = names();
  // Asserted because the refusal below means something only if this first row went in.
  ASSERT_EQ(DB_sp_archive_def_insert(conn(), kParcelsId, 2, 100, &n), 0);
  EXPECT_EQ(DB_sp_archive_def_insert(conn(), kParcelsId, 2, 100, &n), -218);
  EXPECT_EQ(utf8(conn()->xerr.message),
            "Error executing stored procedure qel.archive_util.insert_archive");
  EXPECT_NE(utf8(conn()->xerr.detail), "");
  ASSERT_EQ(DB_archive_delete_metadata(conn(), kParcelsId), 0) << utf8(conn()->xerr.message);
  SE_ArchiveInfo info;
  // Filled with non-zero bytes so that the zeros expected below must come from the call: a missing
  // row still clears the output.
  memset(&info, 0x5a, sizeof info);
  EXPECT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &info), SE_ARCHIVE_NOEXIST);
  EXPECT_EQ(info.history_table[0], 0);
  EXPECT_EQ(info.archive_date, 0);
}

}  // namespace
}  // namespace archivetest

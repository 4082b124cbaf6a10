// History table creation against the real server: the archiving table's
// columns with 10-digit integers widened and the row-id column NOT NULL,
// followed by the two DATE columns; a registration of another database is
// refused before anything is made; no history table name enables
// non-versioned archiving instead. Ending archiving gives history rows that
// share a feature one each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "versioning_fixture.h"

namespace archivetest {
namespace {

using versiontest::make_layer;

class ArchiveHistory : public ArchiveTest {
 protected:
  // PARCELS (ID, NAME, SHAPE SDO_GEOMETRY) registered with layer 1 and its
  // metadata row; the registration.
  SE_Registration sdo_parcels() {
    static const char *const kPackages[] = {"layers_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    EXPECT_EQ(DB_instance_geocol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    if (!conn()->layer_cache) {
      EXPECT_EQ(db_layers_cache_create(conn(), 10), 0);
    }
    run(u"CREATE TABLE PARCELS (ID NUMBER(10,0), NAME NVARCHAR2(40), SHAPE MDSYS.SDO_GEOMETRY)");
    run(u"CREATE UNIQUE INDEX R1_QEL_ROWID_UK ON PARCELS (ID)");
    SE_Registration r = parcels();
    r.object_flags |= DB_REG_HAS_LAYER;
    EXPECT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
    make_layer(conn(), owner(), 1, u"PARCELS", DB_STORAGE_SDO_GEOMETRY | 0x4, 0);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_sdo_geom_metadata WHERE table_name = 'PARCELS'"), "1");
    return r;
  }
};

TEST_F(ArchiveHistory, CreatesHistoryTableOrEnablesInPlace) {
  run(u"CREATE TABLE PARCELS (ID NUMBER(10,0), NAME NVARCHAR2(40), CODE NUMBER(9,0), "
      u"CONSTRAINT PARCELS_CODE_UK UNIQUE (CODE))");
  run(u"CREATE UNIQUE INDEX R1_QEL_ROWID_UK ON PARCELS (ID)");
  SE_Registration r = parcels();
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);

  SE_Registration other = r;
  db_wcopy(other.database_name, DB_OWNER_NAME_UNITS, u"ELSEWHERE");
  EXPECT_EQ(DB_archive_create_history(conn(), &other, u"PARCELS_H", u"GDB_FROM", u"GDB_TO", 0),
            SE_DATABASE_MISMATCH);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'PARCELS_H'"), "0");

  ASSERT_EQ(DB_archive_create_history(conn(), &r, u"PARCELS_H", u"GDB_FROM", u"GDB_TO", 0), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT column_name || ' ' || data_type || NVL2(data_precision, '(' || "
                 u"data_precision || ')', '') || ' ' || nullable FROM user_tab_columns WHERE "
                 u"table_name = 'PARCELS_H' ORDER BY column_id"),
            "ID NUMBER(38) N,NAME NVARCHAR2 Y,CODE NUMBER(9) Y,GDB_FROM DATE N,GDB_TO DATE N");

  ASSERT_EQ(DB_archive_create_history(conn(), &r, u"", nullptr, nullptr, 0), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_views WHERE view_name = 'PARCELS_EVW'"), "1");
}

// A history table of a table with an SDO_GEOMETRY layer copies the layer's
// metadata row under its own name, its dimensions named as the layer's (no
// adds-table mark: it is no adds table). When that insert is refused the
// new history table is dropped again, so nothing half made stays and the
// same name can be made once the cause is gone.
TEST_F(ArchiveHistory, ARefusedMetadataInsertDropsTheNewHistoryTable) {
  SE_Registration r = sdo_parcels();
  ASSERT_FALSE(HasFailure());

  int rc = 0;
  struct Case {
    const char *what;
    bool refused;
    const char *tables, *metadata;  // PARCELS_H afterwards; its metadata rows
  } const cases[] = {
      {"the metadata insert is refused: the table goes again", true, "0", "0"},
      {"the same name made once the insert goes through", false, "1", "1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.refused) QELOCIExecuteFault("INSERT INTO USER_SDO_GEOM_METADATA", 1031);
    rc = DB_archive_create_history(conn(), &r, u"PARCELS_H", u"GDB_FROM", u"GDB_TO", 0);
    QELOCIExecuteFault(nullptr, 0);
    if (c.refused) {
      EXPECT_NE(rc, 0);
    } else {
      EXPECT_EQ(rc, 0) << utf8(conn()->xerr.message);
    }
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'PARCELS_H'"), c.tables);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_sdo_geom_metadata WHERE table_name = 'PARCELS_H'"),
              c.metadata);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_sdo_geom_metadata WHERE table_name = 'PARCELS'"), "1")
        << "the archiving table's own row stays";
  }
  auto dimensions = [&](const char16_t *table) {
    return list(
        u"SELECT d.sdo_dimname FROM user_sdo_geom_metadata m, TABLE(m.diminfo) d "
        u"WHERE m.table_name = '" +
        std::u16string(table) + u"'");
  };
  EXPECT_EQ(dimensions(u"PARCELS_H"), dimensions(u"PARCELS"));
  EXPECT_EQ(dimensions(u"PARCELS_H"), "X,Y");
}

// The archiving table's layer, looked up again after the history table's
// metadata row was recorded, cannot be read (the host's change time of the
// layer has moved, so the cache reads it again, and that read is refused):
// the new table goes, and its metadata row with it (the table's drop
// removes the rows of its name), though the clean-up has no layer.
TEST_F(ArchiveHistory, AFailedLayerLookUpRemovesTheHistoryMetadata) {
  SE_Registration r = sdo_parcels();
  ASSERT_FALSE(HasFailure());
  // The host's change time of the layer moves at its flip-th reading.
  static uint32_t readings, flip;
  readings = 0;
  flip = ~0u;
  conn()->host_block.layer_change_time_cb = [](void *, int32_t) -> uint32_t {
    return ++readings >= flip ? 2 : 1;
  };
  struct Restore {
    DB_ConnectionRecord *c;
    ~Restore() { c->host_block.layer_change_time_cb = nullptr; }
  } restore{conn()};
  auto cached = [&] {
    db_remove_cached_layer(conn(), 1);
    SE_LayerRecord *layer = nullptr;
    EXPECT_EQ(DB_layer_get_info(conn(), nullptr, 1, &layer), 0);
    readings = 0;
  };
  // A run that goes through: its last reading is the look-up after the
  // metadata insert.
  cached();
  ASSERT_EQ(DB_archive_create_history(conn(), &r, u"PARCELS_H", u"GDB_FROM", u"GDB_TO", 0), 0)
      << utf8(conn()->xerr.message);
  const uint32_t last = readings;
  run(u"DROP TABLE PARCELS_H");
  ASSERT_EQ(db_sqltype_delete_sdo_geom_metadata(conn(), owner().c_str(), u"PARCELS_H", u"SHAPE", 0),
            0);
  cached();
  flip = last;
  // The layer read again (only a cached layer's read names its column),
  // refused.
  QELOCIExecuteFault("spatial_column = :column_name", 54);
  int rc = DB_archive_create_history(conn(), &r, u"PARCELS_H", u"GDB_FROM", u"GDB_TO", 0);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(readings, last);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'PARCELS_H'"), "0");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_sdo_geom_metadata WHERE table_name = 'PARCELS_H'"), "0");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_sdo_geom_metadata WHERE table_name = 'PARCELS'"), "1");
}

// A history table PARCELS_H (registration 2, row-id column HID) of
// PARCELS with a binary feature-table layer 2 made by the layer writers,
// archived by registration 1.
class HistoryFeatures : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static const char *const kPackages[] = {"layers_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    ASSERT_EQ(DB_instance_geocol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    if (!conn()->layer_cache) {
      ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
    }
    make_parcels(0);
    run(u"CREATE TABLE PARCELS_H (ID INTEGER NOT NULL, SHAPE INTEGER, H_FROM DATE, H_TO DATE, "
        u"HID INTEGER NOT NULL)");
    history_ = parcels_history();
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &history_), 0) << utf8(conn()->xerr.message);
    make_layer(conn(), owner(), 2, u"PARCELS_H", DB_STORAGE_QELBINARY | 0x4, 100);
  }
  // The archives row of registration 1 with this history.
  void archive_row() {
    SE_ArchiveInfo names = history_info(u"PARCELS_H");
    ASSERT_EQ(DB_sp_archive_def_insert(conn(), kParcelsId, 2, 0, &names), 0)
        << utf8(conn()->xerr.message);
    db_transaction_commit(conn());
  }
  void feature(int32_t fid, const std::vector<unsigned char> &points) {
    std::u16string f = u16(std::to_string(fid));
    run_with_bytes(
        u"INSERT INTO F2 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, "
        u"len, points) VALUES (" +
            f + u", 2, 4, 0, 0, 1, 1, 0, 1, :d)",
        points);
    run(u"INSERT INTO S2 (sp_fid, gx, gy, eminx, eminy, emaxx, emaxy) VALUES (" + f +
        u", 1, 2, 0, 0, 1, 1)");
  }
  std::string shapes() { return list(u"SELECT HID || ':' || SHAPE FROM PARCELS_H ORDER BY HID"); }
  SE_Registration history_{};
};

// History rows copied from one business row share its feature; when
// archiving ends each gets its own copy (the lowest row id keeps the
// shared fid), a long points value whole, and its grid rows with it. With
// the no-split flag nothing moves. The layer keeps its points as LONG RAW:
// the split takes the history's to-date index away, the no-split end
// leaves it.
TEST_F(HistoryFeatures, EndingArchivingGivesEachHistoryRowItsOwnFeature) {
  std::vector<unsigned char> big(70000);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<unsigned char>(i * 13);
  feature(1, big);
  feature(2, {1, 2, 3});
  for (const char16_t *row :
       {u"1, 1, 10", u"1, 1, 11", u"1, 1, 12", u"2, 2, 13", u"3, NULL, 14", u"3, NULL, 15"})
    run(u"INSERT INTO PARCELS_H (ID, SHAPE, HID, H_FROM, H_TO) VALUES (" + std::u16string(row) +
        u", SYSDATE, SYSDATE)");
  const std::string shared = "10:1,11:1,12:1,13:2,14:,15:";
  run(u"CREATE UNIQUE INDEX R2_QEL_TODATE ON PARCELS_H (H_TO, HID)");
  const std::u16string to_date_index =
      u"SELECT COUNT(*) FROM user_indexes WHERE index_name = 'R2_QEL_TODATE'";

  archive_row();
  ASSERT_EQ(DB_archive_delete(conn(), kParcelsId, &history_, 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(shapes(), shared) << "the no-split flag moves nothing";
  EXPECT_EQ(q(to_date_index), "1");
  SE_ArchiveInfo info;
  EXPECT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &info), SE_ARCHIVE_NOEXIST);

  archive_row();
  ASSERT_EQ(DB_archive_delete(conn(), kParcelsId, &history_, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(shapes(), "10:1,11:4,12:3,13:2,14:,15:") << "rows without a shape share nothing";
  EXPECT_EQ(list(u"SELECT a.fid FROM F2 a, F2 b WHERE b.fid = 1 AND a.points = b.points ORDER BY "
                 u"a.fid"),
            "1,3,4")
      << "each copy has the whole points value";
  EXPECT_EQ(list(u"SELECT sp_fid || ':' || gx || '/' || gy FROM S2 ORDER BY sp_fid"),
            "1:1/2,2:1/2,3:1/2,4:1/2");
  EXPECT_EQ(q(to_date_index), "0") << "split over LONG RAW points";
  EXPECT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &info), SE_ARCHIVE_NOEXIST);
}

// No feature follows the last 32-bit fid: history rows sharing it are
// refused their own copies (-41) and keep sharing it, none wrapped.
TEST_F(HistoryFeatures, NoCopyFollowsTheLastThirtyTwoBitFid) {
  feature(2147483647, {1, 2, 3});
  for (const char16_t *row : {u"1, 2147483647, 10", u"1, 2147483647, 11"})
    run(u"INSERT INTO PARCELS_H (ID, SHAPE, HID, H_FROM, H_TO) VALUES (" + std::u16string(row) +
        u", SYSDATE, SYSDATE)");
  archive_row();
  EXPECT_EQ(DB_archive_delete(conn(), kParcelsId, &history_, 0), SE_VALUE_TOO_LARGE);
  EXPECT_EQ(shapes(), "10:2147483647,11:2147483647");
  EXPECT_EQ(list(u"SELECT fid FROM F2"), "2147483647");
}

}  // namespace
}  // namespace archivetest

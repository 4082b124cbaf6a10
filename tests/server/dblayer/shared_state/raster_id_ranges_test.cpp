// Raster and band ids of a raster column from its sequences against the
// real server: sequences made after the largest ids in use, the raster-id
// sequence restarted with the table's other ids, and both sequences made
// when a registration is written back.
#include <gtest/gtest.h>

#include "db_instance.h"
#include "db_raster.h"
#include "qel_status.h"
#include "qel_string.h"
#include "shared_fixture.h"

namespace {

using sharedtest::utf8;

class RasterIdRangesTest : public sharedtest::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rec_.conn = conn();
    repotest::exec(conn(), u"DROP TABLE raster_columns");
    ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    static const char *const kPackages[] = {"rastercolumns_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    repotest::exec(conn(),
                   u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES "
                   u"('DEFAULTS', 'RAS_STORAGE', 'PCTFREE 0')");
    repotest::exec(conn(), u"CREATE TABLE T4 (id INTEGER)");
    column_.rastercolumn_id = 6;
    db_wcopy(column_.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    db_wcopy(column_.table_name, DB_TABLE_NAME_UNITS, u"T4");
    db_wcopy(column_.column_name, DB_COLUMN_NAME_UNITS, u"RASTER");
    column_.minimum_id = 2;
    column_.base_rastercolumn_id = 6;
    column_.rastercolumn_mask = DB_RASTER_KIND_BLOB << 16;
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &column_), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &column_), 0) << utf8(conn()->xerr.message);
    for (int32_t id : {3, 7}) {
      SE_RasterRecord r{id, 6, {0}};
      ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0);
      SE_RasterBandRecord b{};
      b.rasterband_id = 10 * id;
      b.raster_id = id;
      b.rastercolumn_id = 6;
      ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0);
    }
    reg_.registration_id = 4;
    reg_.object_flags = DB_REG_HAS_RASTER;
    db_wcopy(reg_.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    db_wcopy(reg_.table_name, DB_TABLE_NAME_UNITS, u"T4");
  }
  // The host's answer of the largest id in use: the raster subsystem's.
  static int32_t S_max_raster(void *conn, const SE_RasterColumnRecord *column) {
    int32_t max = 0;
    int rc = DB_raster_get_max_id(static_cast<DB_ConnectionRecord *>(conn), column->rastercolumn_id,
                                  &max);
    return rc == 0 ? max : rc;
  }
  SM_ServerRecord rec_{};
  SE_Registration reg_{};
  SE_RasterColumnRecord column_{};
};

TEST_F(RasterIdRangesTest, SequenceMadeAfterTheLargestRasterAndResetWithTheTable) {
  int32_t id = 0;
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, &RasterIdRangesTest::S_max_raster, conn(), &id), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(id, 8);
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, &RasterIdRangesTest::S_max_raster, conn(), &id), 0);
  EXPECT_EQ(id, 9);
  ASSERT_EQ(SM_reset_ids(&rec_, u"T4", &reg_), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, &RasterIdRangesTest::S_max_raster, conn(), &id), 0);
  EXPECT_EQ(id, 2);  // the column's minimum id
}

// A sequence that is there but cannot give a value answers its own
// failure, not the missing-sequence refusal.
TEST_F(RasterIdRangesTest, AnExhaustedSequenceAnswersItsOwnFailure) {
  SE_WCHAR name[DB_TABLE_NAME_UNITS * 2] = {0};
  DBS_rastercolumn_make_sequence_name(conn(), &column_, 1, name, nullptr, nullptr);
  ASSERT_EQ(DBS_sequence_create(conn(), name, 8, 1, 8, 0, DBS_NO_CACHE_CLAUSE), 0)
      << utf8(conn()->xerr.message);
  int32_t id = 0;
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, &RasterIdRangesTest::S_max_raster, conn(), &id), 0);
  EXPECT_EQ(id, 8);
  EXPECT_EQ(SM_raster_get_id(&rec_, &column_, &RasterIdRangesTest::S_max_raster, conn(), &id),
            SE_DB_IO_ERROR);
  EXPECT_EQ(id, 8);
}

// Writing a registration back makes the missing raster and band id
// sequences of its raster column after the largest ids in use.
TEST_F(RasterIdRangesTest, RegistrationWriteMakesBothSequences) {
  ASSERT_EQ(SM_shared_registration_set(&rec_, 4, &reg_), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT QEL_RID_6.NEXTVAL FROM dual"), "8");
  EXPECT_EQ(q(u"SELECT QEL_BID_6.NEXTVAL FROM dual"), "71");
  ASSERT_EQ(SM_shared_registration_set(&rec_, 4, &reg_), 0) << utf8(conn()->xerr.message);
}

}  // namespace

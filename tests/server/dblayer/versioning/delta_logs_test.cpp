// The clean-up logs of the state moves on a versioned table with a raster
// column: removing a state, saving a state to the base and making a state
// the base delete, with their bands, the rasters that only the rows they
// removed held, and keep every raster a surviving row still holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_logfile.h"
#include "db_versioning.h"
#include "qel_string.h"
#include "versioned_raster_fixture.h"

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

TEST_F(RasterMoves, SavingAStateToTheBaseDeletesTheRastersNoRowHoldsAfterwards) {
  // A raster replaced in a base row is the raster trigger's to refuse: row
  // 2 keeps its base version here.
  repotest::exec(conn(), u"DELETE FROM a1 WHERE id = 2");
  repotest::exec(conn(), u"DELETE FROM d1 WHERE qel_deletes_row_id = 2");
  SE_Registration r = reg();
  DB_ListSubquery lineage{};
  std::u16string text = u"SELECT lineage_id FROM state_lineages WHERE lineage_name = :lineage_name1 "
                        u"AND lineage_id <= :state_id1";
  lineage.suffix = '1';
  lineage.text = text.data();
  lineage.state_id = 5;
  lineage.lineage_name = 1;
  lineage.bind = 1;
  ASSERT_EQ(DB_registered_table_save_to_base(conn(), &r, 5, 0, &lineage, u"0,5", nullptr), 0)
      << xerr();
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(view(0), "2:20,3:30,4:50,5:60");
  EXPECT_EQ(adds(), "3:60:6");
  EXPECT_EQ(rasters(), "20/2,30/2,40/2,50/2,60/2,70/2,80/2,90/2")
      << "10 went with row 1; the unreferenced 40 was never a row's here";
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

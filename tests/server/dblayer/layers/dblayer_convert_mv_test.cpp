// LONG RAW columns of a multiversioned table turned into BLOBs against the
// real server: the table's and its adds table's values keep their bytes,
// and the multiversion view is made again over the new columns, so that
// the edit state still reads and writes through it.
#include <gtest/gtest.h>

#include <string>

#include "db_layers.h"
#include "mv_fixture.h"
#include "qel_status.h"
#include "qel_string.h"

namespace versiontest {
namespace {

class ConvertVersioned : public MvViewTest {
 protected:
  void SetUp() override {
    MvViewTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(), u"ALTER TABLE parcels ADD (image LONG RAW)");
    repotest::exec(conn(), u"UPDATE parcels SET image = HEXTORAW('0102FF') WHERE objectid = 1");
    reg_ = make();
    if (HasFailure()) return;
    // The registration as the host holds it: the view's flag and name.
    reg_.object_flags |= DB_REG_IS_VIEW;
    SES_wstrcpy(reg_.imv_view_name, u"PARCELS_EVW");
    // The edit state gives row 2 an image of its own in A7.
    state_ = edit_default();
    repotest::exec(conn(), u"UPDATE parcels_evw SET image = HEXTORAW('0A0B') WHERE objectid = 2");
  }
  std::string types() {
    return repotest::query_list(
        conn(),
        u"SELECT table_name || '.' || data_type FROM user_tab_columns WHERE column_name = "
        u"'IMAGE' ORDER BY 1");
  }
  // "id:image" of the rows with an image in the base table, the adds
  // table and the view as the edit state sees it.
  std::string images() {
    const char16_t *const from[] = {u"parcels", u"a7", u"parcels_evw"};
    std::string out;
    for (const char16_t *t : from)
      out += "[" +
             repotest::query_list(conn(), u"SELECT objectid || ':' || RAWTOHEX(image) FROM " +
                                              std::u16string(t) +
                                              u" WHERE image IS NOT NULL ORDER BY 1") +
             "]";
    return out;
  }
  SE_Registration reg_{};
  std::string state_;
};

TEST_F(ConvertVersioned, TableAndAddsTableBecomeBlobsAndTheViewIsMadeAgain) {
  ASSERT_EQ(types(), "A7.LONG RAW,PARCELS.LONG RAW,PARCELS_EVW.LONG RAW");
  const std::string before = images();
  ASSERT_EQ(before, "[1:0102FF][2:0A0B][1:0102FF,2:0A0B]");
  EXPECT_EQ(DB_convert_binary_table(conn(), &reg_, 2), SE_NOT_SUPPORTED_FOR_OBJECT);
  EXPECT_EQ(types(), "A7.LONG RAW,PARCELS.LONG RAW,PARCELS_EVW.LONG RAW") << "nothing changed";
  ASSERT_EQ(DB_convert_binary_table(conn(), &reg_, 1), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  EXPECT_EQ(types(), "A7.BLOB,PARCELS.BLOB,PARCELS_EVW.BLOB");
  EXPECT_EQ(images(), before);
  // The view made again still writes into the edit state.
  repotest::exec(conn(), u"UPDATE parcels_evw SET image = HEXTORAW('0C') WHERE objectid = 3");
  EXPECT_EQ(images(), "[1:0102FF][2:0A0B,3:0C][1:0102FF,2:0A0B,3:0C]");
  EXPECT_EQ(q(u"SELECT DISTINCT qel_state_id FROM a7"), state_);
  // A second run finds nothing left to convert and changes nothing.
  ASSERT_EQ(DB_convert_binary_table(conn(), &reg_, 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(images(), "[1:0102FF][2:0A0B,3:0C][1:0102FF,2:0A0B,3:0C]");
}

}  // namespace
}  // namespace versiontest

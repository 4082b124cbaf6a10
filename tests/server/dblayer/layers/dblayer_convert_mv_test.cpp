// LONG RAW columns of a multiversioned table turned into BLOBs against the
// real server: the table's and its adds table's values keep their bytes,
// and the multiversion view is made again over the new columns, so that
// the edit state still reads and writes through it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db_access.h"
#include "db_conn.h"
#include "db_instance.h"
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

// The view's drop and making are refused inside the host's user
// transaction (their DDL would commit the host's work): so are both
// conversions of a table with a view, before any column changes, and the
// host's own row stays its to roll back; outside one each converts. Each
// case has a LONG RAW column of its own to convert.
TEST_F(ConvertVersioned, InsideAUserTransactionATableWithItsViewIsNotConverted) {
  SE_LayerRecord layer{};
  SES_wstrcpy(layer.owner, reg_.owner);
  SES_wstrcpy(layer.table_name, reg_.table_name);
  const struct {
    const char *name;
    const char16_t *column;
    std::function<int()> run;
  } cases[] = {{"table", u"IMAGE", [&] { return DB_convert_binary_table(conn(), &reg_, 1); }},
               {"layer", u"SCAN", [&] {
                  int32_t storage = 0, columns = 0, feature = 0;
                  return DB_convert_binary_layer(conn(), &layer, 1, &storage, &reg_, &columns,
                                                 &feature);
                }}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string column = c.column;
    if (column != u"IMAGE")
      for (const char16_t *t : {u"parcels", u"a7"})
        repotest::exec(conn(),
                       u"ALTER TABLE " + std::u16string(t) + u" ADD (" + column + u" LONG RAW)");
    const auto kinds = [&] {
      return repotest::query_list(conn(),
                                  u"SELECT table_name || '.' || data_type FROM user_tab_columns "
                                  u"WHERE column_name = '" +
                                      column + u"' ORDER BY 1");
    };
    const std::string before = kinds();
    ASSERT_EQ(DB_trans_user_start(conn()), 0);
    dbtest::exec(conn(), u"INSERT INTO parcels (objectid, name) VALUES (50, 'host')");
    EXPECT_EQ(c.run(), SE_LOG_TABLES_FAILED);
    EXPECT_EQ(db_is_user_trans(conn()), 1);
    EXPECT_EQ(kinds(), before);
    ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels WHERE objectid = 50"), "0");
    EXPECT_EQ(c.run(), 0) << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
    EXPECT_EQ(kinds(), "A7.BLOB,PARCELS.BLOB,PARCELS_EVW.BLOB");
  }
}

}  // namespace
}  // namespace versiontest

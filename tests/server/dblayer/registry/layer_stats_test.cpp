// Layer statistics rows on the real server: a row never written reads as
// empty, empty ranges are stored NULL and read back empty, the layer's own
// row is the one of version NULL, and a package raise maps to its status.
#include <gtest/gtest.h>

#include <string>

#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class LayerStats : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    static const char *const kPackages[] = {"layer_stats_util", nullptr};
    load_packages(owner(), kPackages);
    ASSERT_EQ(DB_instance_versions_table_create(conn(), nullptr), 0);
    ASSERT_EQ(DB_instance_layer_stats_table_create(conn(), nullptr), 0);
    // rows of layers and versions that are not in this schema's tables
    exec(conn(), u"ALTER TABLE qel_layer_stats DROP CONSTRAINT layer_stats_fk1");
    exec(conn(), u"ALTER TABLE qel_layer_stats DROP CONSTRAINT layer_stats_fk2");
  }
};

DB_LAYER_STATS_Record record(int32_t layer, int32_t version) {
  DB_LAYER_STATS_Record r{};
  r.layer_id = layer;
  r.version_id = version;
  r.minx = 1, r.miny = 2, r.maxx = 3, r.maxy = 4;
  r.minz = 9.999e35, r.maxz = -9.999e35;  // no z values
  r.minm = 0.5, r.maxm = 7.25;
  r.total_features = 10;
  r.total_points = 40;
  return r;
}

TEST_F(LayerStats, RowsAreWrittenAndReadBack) {
  DB_LAYER_STATS_Record got{};
  ASSERT_EQ(db_get_layer_stats(conn(), 3, 0, &got), 0);
  EXPECT_EQ(got.total_features, 0);
  EXPECT_EQ(got.minx, 9.999e35);
  EXPECT_EQ(got.maxm, -9.999e35);

  DB_LAYER_STATS_Record own = record(3, 0), versioned = record(3, 5);
  versioned.total_features = 11;
  ASSERT_EQ(db_sp_layer_stats_def_insert(conn(), &own), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(db_sp_layer_stats_def_insert(conn(), &versioned), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM qel_layer_stats WHERE version_id IS NULL AND minz "
                  u"IS NULL AND maxz IS NULL AND minm = 0.5"),
            "1");
  ASSERT_EQ(db_get_layer_stats(conn(), 3, 0, &got), 0);
  EXPECT_EQ(got.total_features, 10);
  EXPECT_EQ(got.maxy, 4);
  EXPECT_EQ(got.minz, 9.999e35);  // the empty z range
  EXPECT_EQ(got.maxm, 7.25);
  ASSERT_EQ(db_get_layer_stats(conn(), 3, 5, &got), 0);
  EXPECT_EQ(got.total_features, 11);

  own.total_points = 99;
  ASSERT_EQ(db_sp_layer_stats_def_update(conn(), &own), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(db_get_layer_stats(conn(), 3, 0, &got), 0);
  EXPECT_EQ(got.total_points, 99);

  DB_LAYER_STATS_Record missing = record(4, 0);
  EXPECT_EQ(db_sp_layer_stats_def_update(conn(), &missing), SE_ROW_NOEXIST);  // -20022 raised
  EXPECT_EQ(conn()->xerr.dbms_error, 0);
  EXPECT_EQ(
      utf8(conn()->xerr.message).find("layer_stats_util.update_layer"),
      utf8(conn()->xerr.message).size() - std::string("layer_stats_util.update_layer").size());

  ASSERT_EQ(db_sp_layer_stats_def_delete(conn(), 3, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM qel_layer_stats"), "1");
}

}  // namespace
}  // namespace repotest

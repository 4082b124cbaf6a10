// Dead adds rows of a table with a feature-table layer: the adds recovery of
// the version constraints and the table repair both delete them and take
// with them the features that only they used, keeping a feature the base
// table still uses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "db_layers.h"
#include "db_logfile.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"
#include "state_tree_fixture.h"

namespace setuptest {
namespace {

using repotest::utf8;

// Layer 9 on ROADS (registration 8, multiversioned): base road 1 with
// feature 11; in a live state road 1 has feature 12; in the gone state 999
// road 3 has feature 13 (its alone) and road 4 feature 11 (also the base's).
class DeadAddsOfALayer : public StateTreeTest {
 protected:
  void SetUp() override {
    StateTreeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!conn()->layer_cache) {
      ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
    }
    make_roads_layer(reg_, &roads_);
    if (HasFatalFailure()) return;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &roads_), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(S_create_deletes_table(conn(), &roads_), 0) << utf8(conn()->xerr.detail);
    repotest::exec(conn(), u"INSERT INTO roads VALUES (1, 11)");
    live_ = make_state(0);
    ASSERT_GT(live_, 0);
    const long long rows[3][3] = {{1, 12, live_}, {3, 13, 999}, {4, 11, 999}};
    for (const auto &r : rows)
      repotest::exec(conn(),
                     db_wformat("INSERT INTO a8 VALUES (%lld, %lld, %lld)", r[0], r[1], r[2]));
  }
  std::string features() {
    return list(u"SELECT fid FROM f9 ORDER BY 1") + "/" + list(u"SELECT sp_fid FROM s9 ORDER BY 1");
  }
  std::string adds() { return list(u"SELECT objectid || ':' || shape FROM a8 ORDER BY objectid"); }
  SE_Registration roads_{};
  int64_t live_ = 0;
};

TEST_F(DeadAddsOfALayer, ConstraintRecovery) {
  DB_StatementHolder holder{};
  db_sda_init(conn(), &holder.sda);
  setup::S_ConstraintContext ctx{};
  ctx.conn = conn();
  ctx.query = &holder;
  ASSERT_EQ(setup::S_states_adds_constraint_recovery(&ctx, &roads_), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  EXPECT_EQ(adds(), "1:12");
  EXPECT_EQ(features(), "11,12/11,12");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM qel_logfiles"), "0") << "the shape log is gone";
  // Nothing is left to remove.
  ASSERT_EQ(setup::S_states_adds_constraint_recovery(&ctx, &roads_), 0);
  EXPECT_EQ(features(), "11,12/11,12");
}

// PARCELS (registration 7) with the raster column IMAGE (raster column 5)
// and the XML column DOC: base row 1 holds raster 1 and document 101; in a
// live state row 1 holds raster 2 and document 102; in the gone state 999
// row 3 holds raster 3 and document 103 (its alone) and row 4 raster 1
// and document 101 (also the base row's).
class DeadAddsOfRastersAndDocuments : public StateTreeTest {
 protected:
  void SetUp() override {
    StateTreeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_raster_column(5, reg_);
    if (HasFatalFailure()) return;
    ASSERT_EQ(DB_instance_xml_tables_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    static const char *const kPackages[] = {"xml_util", nullptr};
    repotest::load_packages(conn(), kPackages);
    repotest::exec(conn(), u"ALTER TABLE parcels ADD (doc INTEGER)");
    repotest::exec(conn(), u"ALTER TABLE a7 ADD (doc INTEGER)");
    reg_.object_flags |= DB_REG_HAS_RASTER | DB_REG_HAS_XML;
    ASSERT_EQ(DB_sp_registry_def_update(conn(), &reg_), 0) << utf8(conn()->xerr.message);
    SE_XmlColumnInfo info{};
    SES_wstrcpy(info.table_name, (owner() + u".PARCELS").c_str());
    SES_wstrcpy(info.column_name, u"DOC");
    ASSERT_EQ(DB_xmlcolumn_create(conn(), &info, &reg_), 0) << utf8(conn()->xerr.message);
    docs_ = u"qel_xml_doc" + std::u16string(db_wformat("%d", info.column_id));
    for (int32_t id : {1, 2, 3}) {
      SE_RasterRecord r{id, 5, {0}};
      ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
    }
    for (int32_t id : {101, 102, 103})
      repotest::exec(conn(), db_wformat("INSERT INTO %U (qel_xml_id, doc_property, xml_doc) VALUES "
                                        "(%d, 0, HEXTORAW('3C612F3E'))",
                                        docs_.c_str(), id));
    repotest::exec(conn(), u"INSERT INTO parcels (objectid, image, doc) VALUES (1, 1, 101)");
    const int64_t live = make_state(0);
    ASSERT_GT(live, 0);
    const long long rows[3][4] = {{1, 2, 102, live}, {3, 3, 103, 999}, {4, 1, 101, 999}};
    for (const auto &r : rows)
      repotest::exec(conn(),
                     db_wformat("INSERT INTO a7 (objectid, image, doc, qel_state_id) VALUES "
                                "(%lld, %lld, %lld, %lld)",
                                r[0], r[1], r[2], r[3]));
  }
  std::string kept() {
    return list(u"SELECT objectid FROM a7 ORDER BY 1") + "/" +
           list(u"SELECT raster_id FROM qel_ras_5 ORDER BY 1") + "/" +
           list(u"SELECT qel_xml_id FROM " + docs_ + u" ORDER BY 1");
  }
  std::u16string docs_;
};

// The adds recovery deletes the rows of the gone state and with them the
// raster and the document that only they held; the raster and document
// the base row still holds stay, and so do the live row's; no log file is
// left. A second call finds nothing to remove.
TEST_F(DeadAddsOfRastersAndDocuments, ConstraintRecovery) {
  DB_StatementHolder holder{};
  db_sda_init(conn(), &holder.sda);
  setup::S_ConstraintContext ctx{};
  ctx.conn = conn();
  ctx.query = &holder;
  ASSERT_EQ(kept(), "1,3,4/1,2,3/101,102,103");
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "first call" : "second call");
    ASSERT_EQ(setup::S_states_adds_constraint_recovery(&ctx, &reg_), 0)
        << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
    EXPECT_EQ(kept(), "1/1,2/101,102");
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM qel_logfiles"), "0") << "the log files are gone";
  }
}

// The table repair removes the same rows, rasters and documents.
TEST_F(DeadAddsOfRastersAndDocuments, TableRepair) {
  std::u16string table = owner() + u".PARCELS";
  ASSERT_EQ(DB_instance_state_tree_repair_tables(conn(), table.c_str(), nullptr, out()), 0)
      << report();
  EXPECT_EQ(kept(), "1/1,2/101,102") << report();
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM qel_logfiles"), "0") << "the log files are gone";
}

TEST_F(DeadAddsOfALayer, TableRepair) {
  std::u16string table = owner() + u".ROADS";
  ASSERT_EQ(DB_instance_state_tree_repair_tables(conn(), table.c_str(), nullptr, out()), 0)
      << report();
  EXPECT_NE(
      report().find("Successfully cleaned " + utf8(owner()) + ".ROADS\n  2 adds rows removed.\n"),
      std::string::npos)
      << report();
  EXPECT_EQ(adds(), "1:12");
  EXPECT_EQ(features(), "11,12/11,12");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM qel_logfiles"), "0") << "the shape log is gone";
}

}  // namespace
}  // namespace setuptest

namespace setuptest {
namespace {

// The duplicate queries' text: one line unless QELPRETTYSQL asks for one
// line per piece; no text for an unknown kind.
TEST_F(DeadAddsOfALayer, DuplicateQueryText) {
  std::u16string sql;
  const std::u16string t = owner() + u".ROADS", a = owner() + u".A8", d = owner() + u".D8";
  unsetenv("QELPRETTYSQL");
  ASSERT_EQ(setup::S_make_duplicate_query(conn(), &roads_, t.c_str(), a.c_str(), d.c_str(),
                                          setup::S_IDS_DUPLICATE_COUNT, nullptr, &sql),
            0);
  const std::string one = utf8(sql);
  EXPECT_EQ(one.find('\n'), std::string::npos);
  EXPECT_NE(one.find("QEL_STATE_ID = 0)  UNION ALL SELECT a.OBJECTID "), std::string::npos) << one;
  EXPECT_EQ(one.rfind("SELECT V__8.OBJECTID,COUNT(V__8.OBJECTID) FROM (SELECT b.OBJECTID FROM ", 0),
            0u)
      << one;
  setenv("QELPRETTYSQL", "", 1);
  ASSERT_EQ(setup::S_make_duplicate_query(conn(), &roads_, t.c_str(), a.c_str(), d.c_str(),
                                          setup::S_IDS_DUPLICATE_COUNT_NOT_IN, nullptr, &sql),
            0);
  unsetenv("QELPRETTYSQL");
  const std::string pretty = utf8(sql);
  EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n'), 28) << pretty;
  ASSERT_EQ(setup::S_make_duplicate_query(conn(), &roads_, t.c_str(), a.c_str(), d.c_str(), 5,
                                          nullptr, &sql),
            0);
  EXPECT_TRUE(sql.empty());
}

// The NOT IN form of the duplicate count, chosen by the environment (an
// empty value counts), finds what the NOT EXISTS form finds.
TEST_F(DeadAddsOfALayer, NotInFormOfTheCount) {
  std::u16string table = owner() + u".ROADS";
  // Road 1 again in a child of the live state: seen twice from there.
  const int64_t child = make_state(live_);
  repotest::exec(conn(), db_wformat("INSERT INTO a8 VALUES (1, 14, %lld)", (long long)child));
  plant_version(u"V", 2, child);
  std::string reports[2];
  for (int not_in = 0; not_in < 2; not_in++) {
    if (not_in) setenv("QELREPAIR_USE_NOT_IN_QRY", "", 1);
    rewind(out());
    ASSERT_EQ(ftruncate(fileno(out()), 0), 0);
    ASSERT_EQ(DB_instance_state_tree_diagnose_tables(conn(), table.c_str(), u"*", out()),
              SE_PROBLEMS_FOUND);
    reports[not_in] = report();
  }
  unsetenv("QELREPAIR_USE_NOT_IN_QRY");
  EXPECT_NE(reports[0].find("1 duplicate rows found in " + utf8(table)), std::string::npos)
      << reports[0];
  EXPECT_EQ(reports[1], reports[0]);
}

}  // namespace
}  // namespace setuptest

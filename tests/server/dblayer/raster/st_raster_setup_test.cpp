// The ST_Raster installer against the server, in the master schema QEL:
// install, up to date, upgrade of an outdated unit, removal; the script
// reader's statement splitting; the environment switch. The family is
// removed after each test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "db_access.h"
#include "db_instance_fixture.h"
#include "db_raster.h"
#include "db_setup.h"
#include "qel_env.h"
#include "repo_fixture.h"

namespace rastertest {
namespace {

using repotest::utf8;

class StRasterSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!repotest::prepare(&why)) GTEST_SKIP() << why;
    repotest::make_master_schema();
    instancetest::sys_exec(
        u"GRANT CREATE TRIGGER, CREATE SEQUENCE, CREATE VIEW, CREATE TYPE, CREATE LIBRARY TO QEL");
    ASSERT_EQ(SES_putenv("QELHOME=" QEL_HOME_DIR), 0);
    qel_ =
        std::make_unique<instancetest::Instance>(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
    ASSERT_EQ(qel_->status(), 0) << utf8(conn()->xerr.message);
  }
  void TearDown() override {
    if (qel_) DB_st_raster_setup_remove(conn());
    qel_.reset();
    SES_putenv("QELHOME");
    SES_putenv("INSTALL_ST_RASTER");
  }
  DB_ConnectionRecord *conn() const { return qel_->get(); }
  std::string one(const std::u16string &sql) { return repotest::query(conn(), sql); }
  std::string version(const char *unit) {
    return one(u"SELECT QEL." + std::u16string(unit, unit + strlen(unit)) +
               u".getVersion() FROM dual");
  }
  std::string types() {
    return repotest::query_list(conn(),
                                u"SELECT type_name FROM user_types WHERE type_name IN "
                                u"('SE_COORD', 'SE_EXTENT', 'SE_RASTERPROPERTY', "
                                u"'SE_RASTERPROPERTY_LIST', 'ST_PIXELDATA', 'ST_RASTER', "
                                u"'ST_RASTERBAND', 'ST_RASTERBAND_LIST') ORDER BY type_name");
  }
  std::unique_ptr<instancetest::Instance> qel_;
};

TEST_F(StRasterSetup, InstallUpToDateUpgradeAndRemove) {
  EXPECT_EQ(DB_st_raster_is_up_to_date(conn()), 0);
  ASSERT_EQ(DB_st_raster_setup_run(conn()), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  EXPECT_EQ(types(),
            "SE_COORD,SE_EXTENT,SE_RASTERPROPERTY,SE_RASTERPROPERTY_LIST,ST_PIXELDATA,ST_RASTER,"
            "ST_RASTERBAND,ST_RASTERBAND_LIST");
  EXPECT_EQ(version("st_pixeldata"), "1000");
  EXPECT_EQ(version("st_raster"), "1100");
  EXPECT_EQ(version("st_raster_util"), "1100");
  EXPECT_EQ(one(u"SELECT file_spec FROM user_libraries WHERE library_name = 'LIBST_RASTER'"),
            std::string(QEL_HOME_DIR) + "/lib/libst_raster_ora.so");
  EXPECT_EQ(one(u"SELECT qel.st_raster_util.checkLibraryVersion() FROM dual").substr(0, 10),
            "Compatible");
  EXPECT_EQ(DB_st_raster_is_up_to_date(conn()), 1);
  // Up to date: a second run changes nothing.
  ASSERT_EQ(DB_st_raster_setup_run(conn()), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);

  // An older package body: the run brings it up to date, a column over the
  // type notwithstanding.
  repotest::exec(conn(), u"CREATE TABLE raster_holder (r QEL.ST_RASTER)");
  repotest::exec(conn(),
                 u"CREATE OR REPLACE PACKAGE BODY st_raster_util AS FUNCTION getVersion RETURN "
                 u"NUMBER IS BEGIN RETURN 1090; END; FUNCTION checkLibraryVersion RETURN VARCHAR2 "
                 u"IS BEGIN RETURN 'Old'; END; PROCEDURE triggerInsert (new_raster IN st_raster, "
                 u"rastercolumn_id IN NUMBER) IS BEGIN NULL; END; PROCEDURE triggerUpdate "
                 u"(new_raster IN st_raster, old_raster IN st_raster, rastercolumn_id IN NUMBER) "
                 u"IS BEGIN NULL; END; PROCEDURE triggerDelete (old_raster IN st_raster) IS BEGIN "
                 u"NULL; END; END st_raster_util;");
  EXPECT_EQ(version("st_raster_util"), "1090");
  EXPECT_EQ(DB_st_raster_is_up_to_date(conn()), 0);
  ASSERT_EQ(DB_st_raster_setup_run(conn()), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  EXPECT_EQ(version("st_raster_util"), "1100");
  EXPECT_EQ(DB_st_raster_is_up_to_date(conn()), 1);

  // The setup driver's check asks for the work only when enabled.
  repotest::exec(conn(), u"DROP PACKAGE st_raster_util");
  EXPECT_EQ(DB_st_raster_setup_enabled(), 0);
  ASSERT_EQ(SES_putenv("INSTALL_ST_RASTER="), 0);
  EXPECT_EQ(DB_st_raster_setup_enabled(), 1);
  EXPECT_EQ(DB_instance_st_raster_upgrade(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(version("st_raster_util"), "1100");

  // Removal: a type a column still uses stays, the rest goes.
  EXPECT_EQ(DB_instance_st_raster_remove(conn()), 0);
  EXPECT_EQ(one(u"SELECT count(*) FROM user_libraries"), "0");
  EXPECT_NE(types().find("ST_RASTER,"), std::string::npos) << types();
  repotest::exec(conn(), u"DROP TABLE raster_holder");
  EXPECT_EQ(DB_st_raster_setup_remove(conn()), 0);
  EXPECT_EQ(types(), "");
  EXPECT_EQ(DB_st_raster_is_up_to_date(conn()), 0);
}

// A script file: statements split at lines holding only "/", carriage
// returns ignored, a last statement without its "/" still run, the file's
// last byte not part of the text; a missing file fails the install (-1).
TEST_F(StRasterSetup, ScriptFiles) {
  char dir[] = "/tmp/qelstrhome_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/script.sql";
  {
    std::ofstream f(path, std::ios::binary);
    f << "CREATE TABLE script_a (x INTEGER)\r\n/\r\nINSERT INTO script_a VALUES (1)\n/\n"
         "INSERT INTO script_a VALUES (2)\n";
  }
  QelCursor cursor(conn());
  ST_RasterSetup setup(conn());
  EXPECT_NO_THROW(setup.executeSQLFile(path.c_str(), cursor));
  EXPECT_EQ(one(u"SELECT SUM(x) FROM script_a"), "3");
  repotest::exec(conn(), u"DROP TABLE script_a");
  char text[] = "a\r\nb\r";
  ST_RasterSetup::dos2unix(text);
  EXPECT_STREQ(text, "a\nb");

  std::filesystem::create_directories(std::string(dir) + "/lib");
  for (const char *f : {"st_pixeldata.wts", "st_pixeldata.wtb", "st_raster.wts"})
    std::filesystem::copy(std::string(QEL_HOME_DIR) + "/lib/" + f, std::string(dir) + "/lib/" + f);
  ASSERT_EQ(SES_putenv(("QELHOME=" + std::string(dir)).c_str()), 0);
  EXPECT_EQ(DB_st_raster_setup_run(conn()), -1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rastertest

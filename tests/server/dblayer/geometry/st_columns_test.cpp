// The ST_GEOMETRY column catalogue against the server: the type release of
// the connection, registering a column once, its srid and properties,
// renaming (also when there is nothing to rename) and removing it, and a new
// layer's column catalogued with the ST srid of its repository srid.
#include <gtest/gtest.h>

#include "kvr_coordref.h"
#include "qel_status.h"
#include "qel_string.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

class StColumns : public StTest {
 protected:
  std::string rows() {
    return repotest::query_list(conn(),
                                u"SELECT table_name || '.' || column_name || ':' || "
                                u"properties || ':' || srid FROM st_geometry_columns "
                                u"WHERE owner = 'QEL' ORDER BY table_name, column_name");
  }
  void SetUp() override {
    StTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(), u"DELETE FROM st_geometry_columns");
    st_srid_ = dbtest::query_int(conn(), u"SELECT MIN(srid) FROM st_spatial_references");
    if (st_srid_ < 0) {
      repotest::exec(conn(),
                     u"INSERT INTO st_spatial_references (sr_name, x_offset, y_offset, xyunits, "
                     u"z_offset, z_scale, m_offset, m_scale, min_x, max_x, min_y, max_y, cs_name, "
                     u"cs_type, definition) VALUES ('s', 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 'c', "
                     u"'UNSPECIFIED', 'UNKNOWN')");
      st_srid_ = dbtest::query_int(conn(), u"SELECT MIN(srid) FROM st_spatial_references");
    }
  }
  int32_t st_srid_ = 0;
};

TEST_F(StColumns, ConnectionKnowsTheInstalledTypeRelease) {
  EXPECT_EQ(dbtest::utf8(conn()->st_geometry_owner), "QEL");
  EXPECT_EQ(conn()->st_geometry_release, 1012);
  EXPECT_EQ(conn()->st_geometry_flags & 0x10, 0);
  conn()->st_geometry_owner[0] = 0;
  EXPECT_EQ(db_stgeom_get_release(conn()), 0);
  EXPECT_EQ(dbtest::utf8(conn()->st_geometry_owner), "QEL");
}

TEST_F(StColumns, RegisterOnceReadRenameAndRemove) {
  int32_t srid = 0, props = 0;
  EXPECT_EQ(db_stgeom_get_srid_from_geom_cols(conn(), u"QEL", u"ROADS", u"SHAPE", &srid, &props),
            0);
  EXPECT_EQ(srid, -999) << "not catalogued";
  EXPECT_EQ(props, 0);
  ASSERT_EQ(db_stgeom_register_column(conn(), u"qel", u"roads", u"shape", st_srid_, 6), 0)
      << dbtest::utf8(conn()->xerr.message);
  std::string srid_text = std::to_string(st_srid_);
  EXPECT_EQ(rows(), "ROADS.SHAPE:6:" + srid_text) << "names kept upper-case";
  // Registered already: nothing changes.
  ASSERT_EQ(db_stgeom_register_column(conn(), u"QEL", u"ROADS", u"SHAPE", st_srid_, 9), 0);
  EXPECT_EQ(rows(), "ROADS.SHAPE:6:" + srid_text);
  EXPECT_EQ(db_stgeom_get_srid_from_geom_cols(conn(), u"qel", u"roads", u"shape", &srid, &props),
            0);
  EXPECT_EQ(srid, st_srid_);
  EXPECT_EQ(props, 6);
  // A srid the catalogue does not know is the block's failure.
  EXPECT_EQ(db_stgeom_register_column(conn(), u"QEL", u"RIVERS", u"SHAPE", 99999999, 0),
            SE_DB_IO_ERROR);
  EXPECT_NE(conn()->xerr.dbms_error, 0);

  SE_LayerRecord layer{};
  SES_wstrcpy(layer.owner, u"QEL");
  SES_wstrcpy(layer.table_name, u"ROADS");
  SES_wstrcpy(layer.spatial_column, u"SHAPE");
  ASSERT_EQ(db_stgeom_rename_metadata(conn(), &layer, u"STREETS"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "STREETS.SHAPE:6:" + srid_text);
  EXPECT_EQ(db_stgeom_rename_metadata(conn(), &layer, u"LANES"), 0) << "nothing to rename";
  EXPECT_EQ(rows(), "STREETS.SHAPE:6:" + srid_text);
  ASSERT_EQ(db_stgeom_remove_geom_col_metadata(conn(), u"QEL", u"STREETS", u"SHAPE"), 0);
  EXPECT_EQ(rows(), "");
}

TEST_F(StColumns, NewLayerIsCataloguedWithTheStSridOfItsRepositorySrid) {
  int32_t repo = repository_srid(-1000, 1000, "UNKNOWN");
  SE_LayerRecord layer{};
  SES_wstrcpy(layer.owner, u"QEL");
  SES_wstrcpy(layer.table_name, u"PARCELS");
  SES_wstrcpy(layer.spatial_column, u"SHAPE");
  layer.coordref = coordref(repo);
  ASSERT_EQ(db_stgeom_add_metadata(conn(), &layer), 0) << dbtest::utf8(conn()->xerr.message);
  std::string repo_text = std::to_string(repo);
  int32_t linked = dbtest::query_int(
      conn(),
      u"SELECT auth_srid FROM spatial_references WHERE auth_name = 'ST_GEOMETRY' AND "
      u"srid = " +
          std::u16string(repo_text.begin(), repo_text.end()));
  ASSERT_GT(linked, 0);
  EXPECT_EQ(rows(), "PARCELS.SHAPE::" + std::to_string(linked));
  // Catalogued already: 0 at once, the row as it was.
  repotest::exec(conn(), u"UPDATE st_geometry_columns SET properties = 3");
  ASSERT_EQ(db_stgeom_add_metadata(conn(), &layer), 0);
  EXPECT_EQ(rows(), "PARCELS.SHAPE:3:" + std::to_string(linked));
}

TEST_F(StColumns, LayerOnAnExistingColumnTakesTheRepositorySridOfItsValues) {
  KvrCoordRefRecord *made = coordref(0, "UNKNOWN");
  KvrCoordRefSetXY(made, -4444, -4444, 10);
  int32_t st_srid = 0;
  ASSERT_EQ(db_stgeom_get_srid_from_coordref(conn(), made, 0, &st_srid), 0);
  std::string sr = std::to_string(st_srid), other = std::to_string(st_srid_);
  db_execute_ddlsql(conn(), u"DROP TABLE st_v", 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"CREATE TABLE st_v (k INTEGER, g QEL.ST_GEOMETRY)");
  auto add = [&](const std::string &srid) {
    std::string sql =
        "INSERT INTO st_v VALUES (1, QEL.ST_GEOMETRY(1, 1, 0, 0, 0, 0, NULL, NULL, "
        "NULL, NULL, 0, 0, " +
        srid + ", NULL))";
    repotest::exec(conn(), std::u16string(sql.begin(), sql.end()));
  };
  add(sr);
  add(sr);
  SE_LayerRecord layer{};
  layer.layer_id = 41;
  SES_wstrcpy(layer.owner, u"QEL");
  SES_wstrcpy(layer.table_name, u"ST_V");
  SES_wstrcpy(layer.spatial_column, u"G");
  layer.coordref = coordref(0, nullptr);
  ASSERT_EQ(db_stgeom_verify_st_srid(conn(), &layer), 0)
      << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
  int32_t repo = layer.coordref->srid;
  ASSERT_GT(repo, 0);
  std::string r = std::to_string(repo);
  EXPECT_EQ(dbtest::utf8(dbtest::query_text(
                conn(), std::u16string(u"SELECT auth_name || ':' || auth_srid || ':' || xyunits "
                                       u"FROM spatial_references WHERE srid = ") +
                            std::u16string(r.begin(), r.end()))),
            "ST_GEOMETRY:" + sr + ":10");
  EXPECT_EQ(rows(), "ST_V.G::" + sr);
  // Again: catalogued already, the tied srid found.
  layer.coordref->srid = 0;
  ASSERT_EQ(db_stgeom_verify_st_srid(conn(), &layer), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(layer.coordref->srid, repo);
  // Values of two srids: refused, nothing catalogued.
  repotest::exec(conn(), u"DELETE FROM st_geometry_columns");
  add(other);
  EXPECT_EQ(db_stgeom_verify_st_srid(conn(), &layer), SE_SPATIALREF_NOEXIST);
  EXPECT_EQ(dbtest::utf8(conn()->xerr.detail), "The ST_GEOMETRY.srid is invalid.");
  EXPECT_EQ(rows(), "");
  // A name that is not a plain identifier never reaches the dynamic SQL.
  SES_wstrcpy(layer.spatial_column, u"G.srid FROM dual --");
  EXPECT_EQ(db_stgeom_verify_st_srid(conn(), &layer), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, -20007);
}

}  // namespace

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
  // The ST srid made for a reference of the x/y origin and units given.
  int32_t made_st_srid(double origin, double units) {
    KvrCoordRefRecord *made = coordref(0, "UNKNOWN");
    KvrCoordRefSetXY(made, origin, origin, units);
    int32_t st_srid = 0;
    EXPECT_EQ(db_stgeom_get_srid_from_coordref(conn(), made, 0, &st_srid), 0);
    return st_srid;
  }
  // Table (k INTEGER, g ST_GEOMETRY), made afresh.
  void shape_table(const std::string &table) {
    db_execute_ddlsql(conn(), S16("DROP TABLE " + table).c_str(), 0, DB_EXEC_PLAIN);
    repotest::exec(conn(), S16("CREATE TABLE " + table + " (k INTEGER, g QEL.ST_GEOMETRY)"));
  }
  // A row (k, a point of the srid) of the table, committed or not (mode).
  void add_shape(const std::string &table, int k, const std::string &srid,
                 int mode = DB_EXEC_COMMIT) {
    std::string sql = "INSERT INTO " + table + " VALUES (" + std::to_string(k) +
                      ", QEL.ST_GEOMETRY(1, 1, 0, 0, 0, 0, NULL, NULL, NULL, NULL, 0, 0, " + srid +
                      ", NULL))";
    EXPECT_EQ(dbtest::exec(conn(), S16(sql), mode), 0);
  }
  // The layer record of QEL.<table>.G, its reference without a srid.
  SE_LayerRecord column_layer(int32_t id, const char16_t *table) {
    SE_LayerRecord layer{};
    layer.layer_id = id;
    SES_wstrcpy(layer.owner, u"QEL");
    SES_wstrcpy(layer.table_name, table);
    SES_wstrcpy(layer.spatial_column, u"G");
    layer.coordref = coordref(0, nullptr);
    return layer;
  }
  static std::u16string S16(const std::string &s) { return std::u16string(s.begin(), s.end()); }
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
  std::string sr = std::to_string(made_st_srid(-4444, 10)), other = std::to_string(st_srid_);
  shape_table("st_v");
  add_shape("st_v", 1, sr);
  add_shape("st_v", 1, sr);
  SE_LayerRecord layer = column_layer(41, u"ST_V");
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
  add_shape("st_v", 1, other);
  EXPECT_EQ(db_stgeom_verify_st_srid(conn(), &layer), SE_SPATIALREF_NOEXIST);
  EXPECT_EQ(dbtest::utf8(conn()->xerr.detail), "The ST_GEOMETRY.srid is invalid.");
  EXPECT_EQ(rows(), "");
  // A name that is not a plain identifier never reaches the dynamic SQL.
  SES_wstrcpy(layer.spatial_column, u"G.srid FROM dual --");
  EXPECT_EQ(db_stgeom_verify_st_srid(conn(), &layer), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, -20007);
}

// The repository srid a layer on an existing column needs is found or
// made in the caller's transaction, as every other step of the layer's
// making: nothing of it, nor of what the caller did before, is committed
// behind the caller's back.
TEST_F(StColumns, RepositorySridForAnExistingColumnStaysInTheCallersTransaction) {
  std::string sr = std::to_string(made_st_srid(-5555, 20));
  shape_table("st_w");
  add_shape("st_w", 1, sr);
  add_shape("st_w", 2, sr, DB_EXEC_PLAIN);  // the caller's own work, not committed
  const std::u16string tied = S16(
      "SELECT COUNT(*) FROM spatial_references WHERE auth_name = 'ST_GEOMETRY' AND auth_srid = " +
      sr);
  ASSERT_EQ(dbtest::query_int(conn(), tied), 0);
  SE_LayerRecord layer = column_layer(42, u"ST_W");
  ASSERT_EQ(db_stgeom_verify_st_srid(conn(), &layer), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_GT(layer.coordref->srid, 0);
  EXPECT_EQ(dbtest::query_int(conn(), tied), 1);
  ASSERT_EQ(db_transaction_rollback(conn()), 0);
  EXPECT_EQ(dbtest::query_int(conn(), tied), 0) << "the new repository srid was committed";
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT COUNT(*) FROM st_w"), 1)
      << "the caller's uncommitted row was committed";
  db_execute_ddlsql(conn(), u"DROP TABLE st_w", 0, DB_EXEC_PLAIN);
}

// A column registered in the caller's transaction stays in it: neither the
// catalogue row nor the caller's own work before it is committed behind
// the caller's back.
TEST_F(StColumns, RegistrationStaysInTheCallersTransaction) {
  const std::string sr = std::to_string(st_srid_);
  shape_table("st_w");
  add_shape("st_w", 1, sr, DB_EXEC_PLAIN);  // the caller's own work, not committed
  ASSERT_EQ(db_stgeom_register_column(conn(), u"QEL", u"ST_W", u"G", st_srid_, 0), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "ST_W.G:0:" + sr);
  ASSERT_EQ(db_transaction_rollback(conn()), 0);
  EXPECT_EQ(rows(), "") << "the registration was committed";
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT COUNT(*) FROM st_w"), 0)
      << "the caller's uncommitted row was committed";
  db_execute_ddlsql(conn(), u"DROP TABLE st_w", 0, DB_EXEC_PLAIN);
}

}  // namespace

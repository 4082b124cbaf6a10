// The ST_GEOMETRY paths of the layer writers against the server, on the
// QEL instance with the ST_Geometry schema: a dropped layer leaves no
// column in the ST catalogue; an ST layer's spatial reference carries the
// ST authority and its column's ST srid; the entity types of stored ST
// values must be shape kinds the layer allows; the statistics of an ST
// layer come from its values' attributes, keyed by the registered row id.
#include <gtest/gtest.h>

#include <string>

#include "db_layers.h"
#include "kvr_coordref.h"
#include "layers_internal.h"
#include "qel_status.h"
#include "qel_string.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

std::u16string S16(long long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

class StStorage : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!conn()->layer_cache) {
      ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
    }
  }
  // A table of one ST_GEOMETRY column SHAPE, made afresh.
  void st_table(const std::u16string &name) {
    db_execute_ddlsql(conn(), (u"DROP TABLE " + name).c_str(), 0, DB_EXEC_PLAIN);
    repotest::exec(conn(), u"CREATE TABLE " + name + u" (id INTEGER, shape QEL.ST_GEOMETRY)");
  }
  // A value of the entity and point count (no points) in the table.
  void st_value(const std::u16string &table, int entity, int numpts) {
    repotest::exec(conn(), u"INSERT INTO " + table + u" VALUES (1, QEL.ST_GEOMETRY(" +
                               S16(entity) + u", " + S16(numpts) +
                               u", 0, 0, 1, 1, NULL, NULL, NULL, NULL, 0, 0, 0, NULL))");
  }
  SE_LayerRecord record(int32_t id, const char16_t *table, int32_t eflags, int32_t srid) {
    SE_LayerRecord l{};
    l.layer_id = id;
    l.eflags = eflags;
    SES_wstrcpy(l.owner, u"QEL");
    SES_wstrcpy(l.table_name, table);
    SES_wstrcpy(l.spatial_column, u"SHAPE");
    l.coordref = coordref(srid);
    return l;
  }
};

TEST_F(StStorage, DroppingAnStLayerRemovesItsColumnFromTheCatalogue) {
  int32_t repo = repository_srid(-1000, 1000, "UNKNOWN");
  st_table(u"ST_D");
  repotest::exec(conn(),
                 u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
                 u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, "
                 u"srid, base_layer_id) VALUES (901, 'st', 'QEL', 'ST_D', 'SHAPE', " +
                     S16(DB_STORAGE_ST_GEOMETRY | 0x4) + u", 0, 0, 0, 0, 0, 0, 1, 1, 0, " +
                     S16(repo) + u", 0)");
  SE_LayerRecord l = record(901, u"ST_D", DB_STORAGE_ST_GEOMETRY | 0x4, repo);
  ASSERT_EQ(db_stgeom_add_metadata(conn(), &l), 0) << dbtest::utf8(conn()->xerr.message);
  const std::u16string catalogued =
      u"SELECT count(*) FROM st_geometry_columns WHERE table_name = 'ST_D'";
  ASSERT_EQ(dbtest::query_int(conn(), catalogued), 1);
  EXPECT_EQ(DB_layer_drop_tables(conn(), 901), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(dbtest::query_int(conn(), catalogued), 0);
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = "
                                      u"'ST_D'"),
            1)
      << "the business table stays";
}

TEST_F(StStorage, StLayersReferenceCarriesTheStAuthority) {
  int32_t repo = repository_srid(-1000, 1000, "UNKNOWN");
  st_table(u"ST_A");
  SE_LayerRecord catalogued = record(902, u"ST_A", DB_STORAGE_ST_GEOMETRY | 0x4, repo);
  ASSERT_EQ(db_stgeom_add_metadata(conn(), &catalogued), 0) << dbtest::utf8(conn()->xerr.message);
  int32_t column_srid = dbtest::query_int(
      conn(), u"SELECT srid FROM st_geometry_columns WHERE table_name = 'ST_A'");
  ASSERT_GT(column_srid, 0);
  struct Case {
    const char *name;
    const char16_t *table;  // a column catalogued or not
    double falsex;
  } const cases[] = {
      {"a catalogued column: its ST srid", u"ST_A", -2222},
      {"a column not catalogued: the ST srid of the reference", u"ST_NONE", -3333},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_LayerRecord l = record(903, c.table, DB_STORAGE_ST_GEOMETRY | 0x4, 0);
    KvrCoordRefSetXY(l.coordref, c.falsex, -1000, 1000);
    int32_t srid = 0;
    ASSERT_EQ(db_sp_get_srid(conn(), l.coordref, &srid, -1, &l), 0)
        << dbtest::utf8(conn()->xerr.message);
    ASSERT_GT(srid, 0);
    std::u16string row = u" FROM spatial_references WHERE srid = " + S16(srid);
    EXPECT_EQ(dbtest::utf8(dbtest::query_text(conn(), u"SELECT auth_name" + row)), "ST_GEOMETRY");
    int32_t auth = dbtest::query_int(conn(), u"SELECT auth_srid" + row);
    if (c.table == std::u16string(u"ST_A")) {
      EXPECT_EQ(auth, column_srid);
    } else {
      EXPECT_GT(auth, 0);
    }
    int32_t again = 0;
    ASSERT_EQ(db_sp_get_srid(conn(), l.coordref, &again, -1, &l), 0);
    EXPECT_EQ(again, srid) << "found, not made twice";
  }
}

TEST_F(StStorage, StoredEntityTypesMustFitTheLayersShapeKinds) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, int>> values;  // entity, point count
    int32_t eflags;
    int status;
  } const cases[] = {
      {"lines and multilines on a multipart line layer", {{2, 2}, {258, 4}}, 0x4 | 0x40000, 0},
      {"a point on a line layer", {{2, 2}, {1, 1}}, 0x4, SE_SHAPE_FLAGS_CONFLICT},
      {"an empty value counts as nil", {{4, 0}}, 0x1 | 0x10, 0},
      {"an empty value on a layer without nil shapes", {{4, 0}}, 0x10, SE_SHAPE_FLAGS_CONFLICT},
      {"an entity code of no shape kind", {{3, 2}}, 0x1f | 0x40000, SE_SHAPE_FLAGS_CONFLICT},
      {"no values", {}, 0x2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    st_table(u"ST_E");
    for (const auto &[entity, numpts] : c.values) st_value(u"ST_E", entity, numpts);
    SE_LayerRecord l = record(904, u"ST_E", DB_STORAGE_ST_GEOMETRY | c.eflags, 0);
    EXPECT_EQ(S_verify_stgeom_etype(conn(), &l), c.status) << dbtest::utf8(conn()->xerr.message);
  }
  SE_LayerRecord missing = record(904, u"ST_E", DB_STORAGE_ST_GEOMETRY | 0x2, 0);
  SES_wstrcpy(missing.spatial_column, u"NOT_THERE");
  EXPECT_EQ(S_verify_stgeom_etype(conn(), &missing), 0) << "a column not there has no shapes";
  SES_wstrcpy(missing.spatial_column, u"SHAPE\" FROM dual --");
  EXPECT_EQ(S_verify_stgeom_etype(conn(), &missing), SE_INVALID_PARAM_VALUE);
}

TEST_F(StStorage, StatisticsReadTheValuesAttributes) {
  st_table(u"ST_S");
  db_execute_ddlsql(conn(), u"DELETE FROM table_registry WHERE registration_id = 905", 0,
                    DB_EXEC_PLAIN);
  repotest::exec(conn(),
                 u"INSERT INTO table_registry (registration_id, table_name, owner, "
                 u"rowid_column, object_flags, registration_date, minimum_id) VALUES "
                 u"(905, 'ST_S', 'QEL', 'ID', 3, 0, 1)");
  // id, entity, points, envelope, area, length: a point, an area, a nil
  // value (left out: it has no shape).
  for (const char16_t *v : {u"3, QEL.ST_GEOMETRY(1, 1, 2, 2, 2, 2, NULL, NULL, NULL, NULL, 0, 0, "
                            u"0, NULL)",
                            u"5, QEL.ST_GEOMETRY(8, 5, 0, 1, 4, 6, NULL, NULL, NULL, NULL, 6, "
                            u"10, 0, NULL)",
                            u"9, QEL.ST_GEOMETRY(0, 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL, 0, 0, "
                            u"0, NULL)"})
    repotest::exec(conn(), u"INSERT INTO ST_S VALUES (" + std::u16string(v) + u")");
  repotest::exec(conn(),
                 u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
                 u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, "
                 u"srid, base_layer_id) VALUES (905, 'st', 'QEL', 'ST_S', 'SHAPE', " +
                     S16(DB_STORAGE_ST_GEOMETRY | 0x2 | 0x10) + u", 0, 0, 0, 0, 0, 0, 1, 1, 0, " +
                     S16(repository_srid(-1000, 1000, "UNKNOWN")) + u", 0)");
  SE_LayerStatsRecord s;
  ASSERT_EQ(DB_layer_get_stats(conn(), 905, &s), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(s.total_count, 2);
  EXPECT_EQ(s.point_count, 1);
  EXPECT_EQ(s.area_count, 1);
  EXPECT_EQ(s.min_fid, 3);
  EXPECT_EQ(s.max_fid, 5);
  EXPECT_EQ(s.minx, 0);
  EXPECT_EQ(s.maxy, 6);
  EXPECT_EQ(s.max_area, 6);
  EXPECT_EQ(s.max_length, 10);
  repotest::exec(conn(), u"DELETE FROM layers WHERE layer_id = 905");
  repotest::exec(conn(), u"DELETE FROM table_registry WHERE registration_id = 905");
}

TEST_F(StStorage, VerifyingATableChecksTheStColumn) {
  st_table(u"ST_V");
  st_value(u"ST_V", 1, 1);  // a point
  repotest::exec(conn(), u"CREATE TABLE ST_V_INT (id INTEGER, shape INTEGER)");
  struct Case {
    const char *name;
    const char16_t *table;
    int32_t shapes;
    int status;
  } const cases[] = {
      {"an integer column under ST_GEOMETRY storage", u"ST_V_INT", 0x2, SE_INVALID_STORAGE_TYPE},
      {"stored points on a line layer", u"ST_V", 0x4, SE_SHAPE_FLAGS_CONFLICT},
  };
  for (const Case &c : cases) {
    SE_LayerRecord l = record(906, c.table, DB_STORAGE_ST_GEOMETRY | c.shapes, 0);
    EXPECT_EQ(DB_layer_verify_table(conn(), &l, nullptr), c.status)
        << c.name << ": " << dbtest::utf8(conn()->xerr.message);
  }
}

}  // namespace

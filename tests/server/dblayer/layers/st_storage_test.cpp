// The ST_GEOMETRY paths of the layer writers against the server, on the
// QEL instance with the ST_Geometry schema: a dropped layer leaves no
// column in the ST catalogue; an ST layer's spatial reference carries the
// ST authority and its column's ST srid; the entity types of stored ST
// values must be shape kinds the layer allows; the statistics of an ST
// layer come from its values' attributes, keyed by the registered row id;
// a renamed ST layer's column catalogue follows the new name; a layer made
// on a table that holds shapes takes their extent and gets its ST index,
// which verifying a layer reads back, and its area and length indexes; an
// ST view layer takes the extent of its shapes, in LAYERS and in the record
// the layer cache holds even when the cache reads the row again meanwhile.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "geometry_internal.h"
#include "kvr_coordref.h"
#include "layer_cache_probe.h"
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
    repotest::exec(conn(), u"INSERT INTO " + table + u" VALUES (1, QEL.ST_GEOMETRY(" + S16(entity) +
                               u", " + S16(numpts) +
                               u", 0, 0, 1, 1, NULL, NULL, NULL, NULL, 0, 0, 0, NULL))");
  }
  // Layer id on the table (made afresh with an ST_GEOMETRY column SHAPE)
  // written by the LAYERS writer: its catalogue rows and its repository
  // srid (with its ST authority) in the record.
  SE_LayerRecord st_layer(int32_t id, const char16_t *table, int32_t eflags) {
    for (int rc : {DB_instance_geocol_table_create(conn(), nullptr),
                   DB_instance_registry_table_create(conn(), nullptr)})
      EXPECT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS) << rc;
    static bool loaded = false;
    if (!loaded) {
      loaded = true;
      static const char *const kPackages[] = {"qel_util", "registry_util", nullptr};
      repotest::load_packages(u"QEL", kPackages);
    }
    DB_sp_layers_def_delete(conn(), id);
    db_transaction_commit(conn());
    st_table(table);
    SE_LayerRecord l = record(id, table, DB_STORAGE_ST_GEOMETRY | eflags, 0);
    l.maxx = l.maxy = 1;
    l.minz = l.minm = DB_LAYER_EMPTY_LOW;
    l.maxz = l.maxm = DB_LAYER_EMPTY_HIGH;
    l.minimum_id = 1;
    EXPECT_EQ(DB_sp_layers_def_insert(conn(), &l), 0) << dbtest::utf8(conn()->xerr.message);
    db_transaction_commit(conn());
    return l;
  }
  struct Row {
    int id;
    double minx, miny, maxx, maxy;
  };
  // Lines of three points with the rows' ids and envelopes in the layer's
  // table, under its ST authority srid.
  void st_lines(SE_LayerRecord &l, std::initializer_list<Row> rows) {
    int32_t auth = 0;
    ASSERT_EQ(db_stgeom_get_auth_srid(conn(), &l, &auth), 0) << dbtest::utf8(conn()->xerr.message);
    for (const Row &r : rows) {
      Feature f;
      make_line(&f, l.coordref, 3, false, false);
      std::u16string points;
      for (unsigned char c : f.bytes()) {
        static const char16_t kHex[] = u"0123456789ABCDEF";
        points += kHex[c >> 4];
        points += kHex[c & 15];
      }
      repotest::exec(conn(), u"INSERT INTO " + std::u16string(l.table_name) + u" VALUES (" +
                                 S16(r.id) + u", QEL.ST_GEOMETRY(4, 3, " + S16(r.minx) + u", " +
                                 S16(r.miny) + u", " + S16(r.maxx) + u", " + S16(r.maxy) +
                                 u", NULL, NULL, NULL, NULL, 0, 1, " + S16(auth) + u", HEXTORAW('" +
                                 points + u"')))");
    }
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
  EXPECT_EQ(dbtest::query_int(conn(),
                              u"SELECT count(*) FROM user_tables WHERE table_name = "
                              u"'ST_D'"),
            1)
      << "the business table stays";
}

TEST_F(StStorage, StLayersReferenceCarriesTheStAuthority) {
  int32_t repo = repository_srid(-1000, 1000, "UNKNOWN");
  st_table(u"ST_A");
  SE_LayerRecord catalogued = record(902, u"ST_A", DB_STORAGE_ST_GEOMETRY | 0x4, repo);
  ASSERT_EQ(db_stgeom_add_metadata(conn(), &catalogued), 0) << dbtest::utf8(conn()->xerr.message);
  int32_t column_srid =
      dbtest::query_int(conn(), u"SELECT srid FROM st_geometry_columns WHERE table_name = 'ST_A'");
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
  // value (left out: it has no shape), and nil values as the writer stores
  // them in later repositories, with the empty code of a line (12) and of
  // a point (4, a simple line's entity) and neither area nor length: left
  // out as well.
  for (const char16_t *v : {u"3, QEL.ST_GEOMETRY(1, 1, 2, 2, 2, 2, NULL, NULL, NULL, NULL, 0, 0, "
                            u"0, NULL)",
                            u"5, QEL.ST_GEOMETRY(8, 5, 0, 1, 4, 6, NULL, NULL, NULL, NULL, 6, "
                            u"10, 0, NULL)",
                            u"9, QEL.ST_GEOMETRY(0, 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL, 0, 0, "
                            u"0, NULL)",
                            u"11, QEL.ST_GEOMETRY(12, 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL, "
                            u"NULL, NULL, 0, NULL)",
                            u"13, QEL.ST_GEOMETRY(4, 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL, "
                            u"NULL, NULL, 0, NULL)"})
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
  EXPECT_EQ(s.simple_line_count, 0);
  EXPECT_EQ(s.nil_count, 0);
  EXPECT_EQ(s.min_fid, 3);
  EXPECT_EQ(s.max_fid, 5);
  EXPECT_EQ(s.min_points, 1);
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

// A renamed ST_GEOMETRY layer's column is catalogued under the new table
// name: the layer's rows, its column catalogue row and the catalogue the
// layer reads all name the new table.
TEST_F(StStorage, RenamingAnStLayerMovesItsColumnCatalogue) {
  SE_LayerRecord l = st_layer(911, u"ST_RN1", 0x4);
  l.gsize1 = -1;  // no spatial index: the index type keeps its own catalogue
  ASSERT_EQ(DB_layer_alter_user_table(conn(), &l, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  const std::u16string catalogued =
      u"SELECT table_name FROM st_geometry_columns WHERE owner = 'QEL' AND table_name LIKE "
      u"'ST_RN_' ORDER BY 1";
  ASSERT_EQ(repotest::query_list(conn(), catalogued), "ST_RN1");
  db_execute_ddlsql(conn(), u"DROP TABLE ST_RN2", 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"RENAME ST_RN1 TO ST_RN2");
  ASSERT_EQ(DB_sp_layers_def_change_table_name(conn(), 911, u"ST_RN2"), 0)
      << conn()->xerr.dbms_error << " " << dbtest::utf8(conn()->xerr.message) << " / "
      << dbtest::utf8(conn()->xerr.detail);
  db_transaction_commit(conn());
  EXPECT_EQ(repotest::query_list(conn(), catalogued), "ST_RN2");
  EXPECT_EQ(repotest::query(conn(), u"SELECT table_name FROM layers WHERE layer_id = 911"),
            "ST_RN2");
  int32_t srid = 0, properties = 0;
  EXPECT_EQ(
      db_stgeom_get_srid_from_geom_cols(conn(), u"QEL", u"ST_RN2", u"SHAPE", &srid, &properties),
      0);
  EXPECT_GT(srid, 0) << "the column is catalogued under its new table";
}

// An ST_GEOMETRY layer made on a table that holds shapes takes its extent
// from them and gets an ST spatial index with grid sizes computed from
// them; verifying a layer on that column reads the index back into the
// record and the caller's three doubles.
TEST_F(StStorage, AnStLayerOnAPopulatedTableGetsItsExtentAndIndex) {
  SE_LayerRecord l = st_layer(912, u"ST_PP", 0x4);
  st_lines(l, {{1, 10, 20, 30, 40}, {2, 5, 25, 15, 50}});
  // The table is registered; the grid-size advisor asks the host for it.
  SE_Registration reg{};
  reg.registration_id = 912;
  SES_wstrcpy(reg.owner, u"QEL");
  SES_wstrcpy(reg.table_name, u"ST_PP");
  SES_wstrcpy(reg.rowid_column, u"ID");
  reg.object_flags = DB_REG_HAS_ROWID | DB_REG_HAS_LAYER;
  db_execute_ddlsql(conn(), u"DELETE FROM table_registry WHERE registration_id = 912", 0,
                    DB_EXEC_COMMIT);
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << dbtest::utf8(conn()->xerr.message);
  static DB_ConnectionRecord *lookup_conn;
  lookup_conn = conn();
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *table,
                                               SE_Registration *out) {
    return DBS_registration_get_by_name(lookup_conn, table, out);
  };
  int rc = DB_layer_alter_user_table(conn(), &l, &reg);
  conn()->host_block.host_registration_cb = nullptr;
  ASSERT_EQ(rc, 0) << dbtest::utf8(conn()->xerr.message) << " / "
                   << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT minx || '/' || miny || '/' || maxx || '/' || maxy "
                            u"FROM layers WHERE layer_id = 912"),
            "5/20/30/50");
  EXPECT_GT(l.gsize1, 0) << "grid sizes from the shapes";
  EXPECT_EQ(dbtest::query_int(conn(),
                              u"SELECT count(*) FROM user_indexes WHERE index_name = "
                              u"'A912_IX1' AND ityp_name = 'ST_SPATIAL_INDEX'"),
            1);
  EXPECT_EQ(l.minx, 5) << "the caller's record too";
  EXPECT_EQ(l.maxy, 50);

  // Load-only mode drops the index; normal mode makes it again, and a
  // window search reads it.
  const std::u16string st_index =
      u"SELECT count(*) FROM user_indexes WHERE index_name = 'A912_IX1' AND ityp_name = "
      u"'ST_SPATIAL_INDEX'";
  ASSERT_EQ(DB_layer_set_load_only_mode(conn(), &l, &reg), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(dbtest::query_int(conn(), st_index), 0);
  ASSERT_EQ(DB_layer_set_normal_io_mode(conn(), &l, &reg), 0)
      << dbtest::utf8(conn()->xerr.message) << " / " << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(dbtest::query_int(conn(), st_index), 1);
  std::string plan;
  EXPECT_TRUE(
      plan_reads_index(u"SELECT id FROM st_pp WHERE QEL.ST_EnvIntersects(shape, 0, 0, 12, 30) = 1",
                       "A912_IX1", &plan))
      << plan;

  // The host's area and length indexes of the layer: keyed on the values'
  // attributes, they answer a search by area or length.
  ASSERT_EQ(db_stgeom_create_type_indexes(conn(), &l), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT index_name || ':' || table_name FROM user_indexes WHERE "
                                 u"index_name IN ('ST_AREA_IDX912$', 'ST_LEN_IDX912$') ORDER BY 1"),
            "ST_AREA_IDX912$:ST_PP,ST_LEN_IDX912$:ST_PP");
  repotest::exec(conn(), u"UPDATE st_pp t SET t.shape.len = t.id * 10");
  EXPECT_EQ(repotest::query(conn(), u"SELECT id FROM st_pp t WHERE t.shape.len = 20"), "2");
  EXPECT_EQ(db_stgeom_create_type_indexes(conn(), &l), SE_OBJECT_EXISTS)
      << "made once: name already used";

  // Verifying a new record of that column: the index's grids and spatial
  // reference come back.
  SE_LayerRecord v = record(912, u"ST_PP", DB_STORAGE_ST_GEOMETRY | 0x4, 0);
  v.coordref->falsex = 77;
  double p[3] = {-1, -1, -1};
  ASSERT_EQ(DB_layer_verify(conn(), &v, &p[0], &p[1], &p[2]), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(v.gsize1, l.gsize1);
  EXPECT_EQ(p[0], l.gsize1);
  EXPECT_EQ(p[1], l.gsize2);
  EXPECT_EQ(p[2], l.gsize3);
  EXPECT_EQ(v.coordref->falsex, l.coordref->falsex) << "the index's spatial reference";
  EXPECT_EQ(v.coordref->xyunits, l.coordref->xyunits);

  // A column without an index leaves the record as it is.
  SE_LayerRecord none = record(912, u"ST_NO_INDEX", DB_STORAGE_ST_GEOMETRY | 0x4, 0);
  none.gsize1 = 300;
  double q[3] = {-1, -1, -1};
  EXPECT_EQ(DB_layer_verify(conn(), &none, &q[0], &q[1], &q[2]), 0);
  EXPECT_EQ(none.gsize1, 300);
  EXPECT_EQ(q[0], -1);
}

// An ST_GEOMETRY layer on a view is marked a view's layer and keeps the
// srid of its secondary reference; one on a table keeps none.
TEST_F(StStorage, AnStViewLayerKeepsItsSecondarySrid) {
  for (int rc : {DB_instance_geocol_table_create(conn(), nullptr),
                 DB_instance_registry_table_create(conn(), nullptr)})
    EXPECT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS) << rc;
  st_table(u"ST_SEC_BASE");
  db_execute_ddlsql(conn(), u"DROP VIEW ST_SEC_V", 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"CREATE VIEW ST_SEC_V AS SELECT id, shape FROM ST_SEC_BASE");
  repotest::exec(conn(),
                 u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
                 u"falsem, munits, object_flags, srtext) SELECT 7, 0, 0, 1000, 0, 1, 0, 1, 1, "
                 u"'UNKNOWN' FROM dual WHERE NOT EXISTS (SELECT 1 FROM spatial_references WHERE "
                 u"srid = 7)");
  const struct {
    int32_t id;
    const char16_t *table;
    int32_t view_flag;
    const char *secondary;
  } cases[] = {{921, u"ST_SEC_V", DB_LAYER_IS_VIEW, "7"}, {922, u"ST_SEC_BASE", 0, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.table));
    DB_sp_layers_def_delete(conn(), c.id);
    db_transaction_commit(conn());
    SE_LayerRecord l = record(c.id, c.table, DB_STORAGE_ST_GEOMETRY | 0x4, 0);
    l.maxx = l.maxy = 1;
    l.minz = l.minm = DB_LAYER_EMPTY_LOW;
    l.maxz = l.maxm = DB_LAYER_EMPTY_HIGH;
    l.minimum_id = 1;
    KvrCoordRefRecord *second = nullptr;
    ASSERT_EQ(KvrCoordRefCreate(&second), 0);
    second->srid = 7;
    l.secondary_coordref = second;
    EXPECT_EQ(DB_sp_layers_def_insert(conn(), &l), 0) << dbtest::utf8(conn()->xerr.message);
    db_transaction_commit(conn());
    KvrCoordRefFree(second);
    EXPECT_EQ(l.eflags & DB_LAYER_IS_VIEW, c.view_flag);
    EXPECT_EQ(
        repotest::query(conn(), u"SELECT secondary_srid FROM layers WHERE layer_id = " + S16(c.id)),
        c.secondary);
  }
}

// A view layer of ST_GEOMETRY storage takes the extent of the shapes it
// shows when its views are made.
TEST_F(StStorage, AnStViewLayerTakesItsShapesExtent) {
  SE_LayerRecord l = st_layer(914, u"ST_VW", 0x4);
  st_lines(l, {{1, 10, 20, 30, 40}, {2, 5, 25, 15, 50}});
  const char16_t *extent =
      u"SELECT minx || '/' || miny || '/' || maxx || '/' || maxy FROM layers WHERE layer_id = 914";
  EXPECT_EQ(repotest::query(conn(), extent), "0/0/1/1");
  ASSERT_EQ(DB_layer_create_views(conn(), 914, u"QEL.ST_VW", DB_STORAGE_ST_GEOMETRY, 912), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query(conn(), extent), "5/20/30/50");
}

// The extent an ST view layer takes reaches the record the cache holds
// even when the cache reads the layer's row again at every lookup while
// the views are made (its change time moving, as another connection's
// change moves it): the row read before the update does not put the old
// extent back.
TEST_F(StStorage, AnStViewLayersExtentStaysInTheCacheThatRefreshesMeanwhile) {
  SE_LayerRecord l = st_layer(918, u"ST_VR", 0x4);
  st_lines(l, {{1, 10, 20, 30, 40}, {2, 5, 25, 15, 50}});
  int rc = 0;
  {
    layertest::MovingLayerChangeTimes moving(conn());
    SE_LayerRecord *cached = nullptr;
    rc = DB_layer_get_info(conn(), nullptr, 918, &cached);
    if (rc == 0) rc = DB_layer_create_views(conn(), 918, u"QEL.ST_VR", DB_STORAGE_ST_GEOMETRY, 912);
  }
  ASSERT_EQ(rc, 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT minx || '/' || miny || '/' || maxx || '/' || maxy "
                            u"FROM layers WHERE layer_id = 918"),
            "5/20/30/50");
  const SE_LayerRecord *held = layertest::cached_layer(conn(), 918);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->minx, 5);
  EXPECT_EQ(held->miny, 20);
  EXPECT_EQ(held->maxx, 30);
  EXPECT_EQ(held->maxy, 50);
  EXPECT_EQ(held->minz, DB_LAYER_EMPTY_LOW) << "no z values: the range stays empty";
  EXPECT_EQ(DB_sp_layers_def_delete(conn(), 918), 0);
  db_transaction_commit(conn());
}

// An ST view layer made as the host makes one: a view over a layer's
// table (DB_table_create_view), its record checked against the view and
// verified, its LAYERS row written and its views made. Verifying takes
// no index of the view's own (it has none) and keeps the record's grid;
// making the views gives the layer the extent of the shapes it shows.
TEST_F(StStorage, AnStViewLayerIsVerifiedAndTakesItsShapesExtent) {
  // The view of an earlier run goes first: the server keeps a table a
  // view depends on.
  db_execute_ddlsql(conn(), u"DROP VIEW ST_VV", 0, DB_EXEC_PLAIN);
  SE_LayerRecord base = st_layer(916, u"ST_VB", 0x4);
  st_lines(base, {{1, 10, 20, 30, 40}, {2, 5, 25, 15, 50}, {3, 100, 100, 120, 130}});
  int rc = DB_instance_rascol_table_create(conn(), nullptr);  // the view maker reads it
  ASSERT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS) << rc;
  SE_Registration reg{};
  reg.registration_id = 916;
  SES_wstrcpy(reg.owner, u"QEL");
  SES_wstrcpy(reg.table_name, u"ST_VB");
  SES_wstrcpy(reg.rowid_column, u"ID");
  reg.object_flags = DB_REG_HAS_ROWID | DB_REG_HAS_LAYER;
  db_execute_ddlsql(conn(), u"DELETE FROM table_registry WHERE registration_id = 916", 0,
                    DB_EXEC_COMMIT);
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << dbtest::utf8(conn()->xerr.message);
  static DB_ConnectionRecord *lookup_conn;
  lookup_conn = conn();
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *table,
                                               SE_Registration *out) {
    return DBS_registration_get_by_name(lookup_conn, table, out);
  };
  std::u16string cond = u"where id < 3", from = u"ST_VB";
  SE_WCHAR *tables[] = {from.data()};
  SE_SQL_CONSTRUCTW construct{1, tables, cond.data()};
  const SE_WCHAR *select[] = {u"ID", u"SHAPE"};
  int32_t shown = 0, raster = 0;
  SE_WCHAR spatial[32] = {0}, raster_name[32] = {0};
  rc = DB_table_create_view(conn(), u"ST_VV", 0, 2, nullptr, select, &construct, &shown, spatial,
                            &raster, raster_name);
  conn()->host_block.host_registration_cb = nullptr;
  ASSERT_EQ(rc, 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(shown, 916) << "the layer the view shows";
  EXPECT_EQ(std::u16string(spatial), u"SHAPE");

  DB_sp_layers_def_delete(conn(), 917);
  SE_LayerRecord v = record(917, u"QEL.ST_VV", DB_STORAGE_ST_GEOMETRY | 0xc, 0);  // lines
  v.base_layer_id = 916;
  v.gsize1 = 250;
  v.maxx = v.maxy = 1;
  v.minz = v.minm = DB_LAYER_EMPTY_LOW;
  v.maxz = v.maxm = DB_LAYER_EMPTY_HIGH;
  v.minimum_id = 1;
  ASSERT_EQ(DB_layer_verify_table(conn(), &v, nullptr), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(std::u16string(v.table_name), u"ST_VV") << "the bare view name";
  double p[3] = {-1, -1, -1};
  ASSERT_EQ(DB_layer_verify(conn(), &v, &p[0], &p[1], &p[2]), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(v.eflags & DB_STORAGE_ST_GEOMETRY, DB_STORAGE_ST_GEOMETRY);
  EXPECT_EQ(v.gsize1, 250) << "a view has no ST index to read";
  EXPECT_EQ(p[0], -1);
  ASSERT_EQ(DB_sp_layers_def_insert(conn(), &v), 0) << dbtest::utf8(conn()->xerr.message);
  db_transaction_commit(conn());

  const char16_t *extent =
      u"SELECT minx || '/' || miny || '/' || maxx || '/' || maxy FROM layers WHERE layer_id = 917";
  EXPECT_NE(repotest::query(conn(), extent), "5/20/30/50");
  ASSERT_EQ(DB_layer_create_views(conn(), 917, u"QEL.ST_VV", DB_STORAGE_ST_GEOMETRY, 916), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query(conn(), extent), "5/20/30/50") << "the shapes the view shows";
  SE_LayerRecord *cached = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 917, &cached), 0);
  EXPECT_EQ(cached->maxy, 50) << "the cached record too";
  EXPECT_EQ(DB_sp_layers_def_delete(conn(), 917), 0);
  repotest::exec(conn(), u"DELETE FROM table_registry WHERE registration_id = 916");
  db_transaction_commit(conn());
}

}  // namespace

// Layer tables against the real server: each storage kind gets the tables,
// indexes, grants and metadata rows it needs and loses them all when the
// layer is dropped; a creation that fails half-way leaves no table behind
// and reports the first failure; names that are no identifiers create
// nothing; the highest feature id of a layer.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "layer_tables_fixture.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"

namespace repotest {
namespace {

constexpr int32_t kLinesAreas = 0x4 | 0x10;
constexpr int32_t kPoints = 0x2;
constexpr int32_t kLoadOnly = 0x100000;
constexpr int32_t kSystemMadeMetadata = 0x20000;

class LayerIo : public LayerTablesTest {
 protected:
  // The business table (quoted as written) with a spatial column of the
  // storage's type, granted to the reader.
  void business_table(const std::u16string &table, bool sdo) {
    exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER, shape " +
                     (sdo ? u"MDSYS.SDO_GEOMETRY" : u"INTEGER") + u")");
    exec(conn(), u"GRANT SELECT ON " + table + u" TO " + kReader);
  }
  std::string list(const std::u16string &sql) { return query_list(conn(), sql); }
  // Layer 1 (binary, with its tables) on ROADS and layer 2 (SDO_GEOMETRY)
  // on PARCELS; shapes: the shape flags of layer 1.
  void roads_and_parcels(int32_t shapes) {
    business_table(u"ROADS", false);
    business_table(u"PARCELS", true);
    LayerRecord roads(1, owner(), u"ROADS", u"SHAPE", DB_STORAGE_QELBINARY | shapes);
    LayerRecord parcels(2, owner(), u"PARCELS", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | kLinesAreas);
    ASSERT_EQ(insert(roads), 0);
    ASSERT_EQ(insert(parcels), 0);
    ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"ROADS", 0, 0, 0, u""), 0);
  }
  // Binary layer n on table ROADS<n> (returned) with a table OTHER<n> (x)
  // and the object in_the_way made first.
  std::u16string blocked_layer(int32_t n, const char16_t *in_the_way) {
    std::u16string table = u"ROADS" + S16(n);
    business_table(table, false);
    exec(conn(), u"CREATE TABLE OTHER" + S16(n) + u" (x INTEGER)");
    exec(conn(), in_the_way);
    LayerRecord layer(n, owner(), table, u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
    EXPECT_EQ(insert(layer), 0);
    return table;
  }
  // What the schema holds of layer n: tables, indexes, grants, metadata,
  // catalogue rows.
  struct Objects {
    std::string tables, indexes, grants, points_type;
    int metadata, layers, geometry_columns;
  };
  Objects objects(int32_t n, const std::u16string &table) {
    std::u16string f = u"'F" + S16(n) + u"'", s = u"'S" + S16(n) + u"'";
    Objects o;
    o.tables = list(u"SELECT table_name FROM user_tables WHERE table_name IN (" + f + u"," + s +
                    u") ORDER BY 1");
    o.indexes = list(u"SELECT index_name FROM user_indexes WHERE table_name IN (" + f + u"," + s +
                     u") ORDER BY 1");
    o.grants = list(
        u"SELECT table_name || ':' || privilege FROM user_tab_privs_made WHERE "
        u"grantee = '" +
        std::u16string(kReader) + u"' AND table_name IN (" + f + u"," + s + u") ORDER BY 1");
    o.points_type = query(conn(), u"SELECT data_type FROM user_tab_columns WHERE table_name = " +
                                      f + u" AND column_name = 'POINTS'");
    o.metadata = count(u"SELECT 1 FROM USER_SDO_GEOM_METADATA WHERE table_name = '" + table + u"'");
    o.layers = count(u"SELECT 1 FROM layers WHERE layer_id = " + S16(n));
    o.geometry_columns =
        count(u"SELECT 1 FROM geometry_columns WHERE f_table_name = '" + table + u"'");
    return o;
  }
  // Everything a layer is, removed in the order the host removes it.
  void drop_layer(int32_t n, SE_LayerRecord *layer) {
    if (layer->eflags & DB_STORAGE_SDO_GEOMETRY) {
      EXPECT_EQ(DB_layer_delete_sqltype_metadata(conn(), layer), 0);
    }
    EXPECT_EQ(DB_layer_drop_tables(conn(), n), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(DB_sp_layers_def_delete(conn(), n), 0) << utf8(conn()->xerr.message);
    db_transaction_commit(conn());
  }
};

// Per storage kind: the tables, indexes (none in load-only mode, UK1 alone
// for points), the reader's grants copied from the business table, the
// points column's type, the SDO metadata row; then nothing once dropped.
TEST_F(LayerIo, CreationPerStorageKindMakesItsObjectsAndDropRemovesThemAll) {
  struct Case {
    const char *name;
    const char16_t *table;   // as written in SQL
    const char16_t *stored;  // as the catalogue holds it
    int32_t eflags;
    const char *tables, *indexes, *grants, *points_type;
    int metadata;
  } cases[] = {
      {"binary", u"ROADS", u"ROADS", DB_STORAGE_QELBINARY | kLinesAreas, "F1,S1",
       "F1_AREA_IX2,F1_LEN_IX3,F1_UK1,S1_IX1,S1_IX2", "F1:SELECT,S1:SELECT", "LONG RAW", 0},
      {"lob, points only", u"WELLS", u"WELLS", DB_STORAGE_QELLOB | kPoints, "F2,S2",
       "F2_UK1,S2_IX1,S2_IX2", "F2:SELECT,S2:SELECT", "BLOB", 0},
      {"wkb, load only", u"PIPES", u"PIPES", DB_STORAGE_OGCWKB | kLinesAreas | kLoadOnly, "F3,S3",
       "", "F3:SELECT,S3:SELECT", "BLOB", 0},
      {"binary on a quoted table", u"\"low_roads\"", u"low_roads",
       DB_STORAGE_QELBINARY | kLinesAreas, "F4,S4", "F4_AREA_IX2,F4_LEN_IX3,F4_UK1,S4_IX1,S4_IX2",
       "F4:SELECT,S4:SELECT", "LONG RAW", 0},
      {"sdo geometry", u"PARCELS", u"PARCELS", DB_STORAGE_SDO_GEOMETRY | kLinesAreas, "", "", "",
       "", 1},
  };
  int32_t n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    n++;
    bool sdo = c.eflags & DB_STORAGE_SDO_GEOMETRY;
    business_table(c.table, sdo);
    register_table(n, c.stored, sdo ? kSystemMadeMetadata : 0);
    LayerRecord layer(n, owner(), c.stored, u"SHAPE", c.eflags);
    ASSERT_EQ(insert(layer), 0) << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
    ASSERT_EQ(DB_layer_create_tables(conn(), n, c.stored, 0, 0, 0, u""), 0)
        << utf8(conn()->xerr.message);
    Objects made = objects(n, c.stored);
    EXPECT_EQ(made.tables, c.tables);
    EXPECT_EQ(made.indexes, c.indexes);
    EXPECT_EQ(made.grants, c.grants);
    EXPECT_EQ(made.points_type, c.points_type);
    EXPECT_EQ(made.metadata, c.metadata);
    EXPECT_EQ(made.layers, 1);
    EXPECT_EQ(made.geometry_columns, 1);

    drop_layer(n, &layer.r);
    Objects left = objects(n, c.stored);
    EXPECT_EQ(left.tables + left.indexes + left.grants, "");
    EXPECT_EQ(left.metadata + left.layers + left.geometry_columns, 0);
  }
}

// A storage clause sized from the expected load is accepted with the
// tables; the creation flag that leaves the tables to the host makes none.
TEST_F(LayerIo, SizedCreationAndHostMadeTables) {
  business_table(u"ROADS", false);
  LayerRecord layer(7, owner(), u"ROADS", u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
  ASSERT_EQ(insert(layer), 0);
  EXPECT_EQ(DB_layer_create_tables(conn(), 7, u"ROADS", DB_LAYER_CREATE_NOTHING, 1000, 50, u""), 0);
  EXPECT_EQ(objects(7, u"ROADS").tables, "");
  EXPECT_EQ(DB_layer_create_tables(conn(), 7, u"ROADS", 0, 1000, 50, u""), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(objects(7, u"ROADS").tables, "F7,S7");
}

// The storage clauses sized from the expected load, read from the logged
// statement that an object already in the way makes fail.
TEST_F(LayerIo, StorageClausesSizedFromTheExpectedLoad) {
  struct Case {
    const char *name;
    int32_t n, features, points;
    const char16_t *in_the_way;
    const char *clause;
  } cases[] = {
      {"feature table, class 1", 1, 1000, 50, u"CREATE TABLE F1 (x INTEGER)",
       "STORAGE (INITIAL 1432500 NEXT 358125)"},
      {"feature index", 2, 1000, 50, u"CREATE INDEX F2_UK1 ON OTHER2 (x)",
       "STORAGE (INITIAL 18000 NEXT 4500)"},
      {"grid table", 3, 1000, 50, u"CREATE TABLE S3 (x INTEGER)",
       "STORAGE (INITIAL 240000 NEXT 60000)"},
      {"grid index 1", 4, 1000, 50, u"CREATE INDEX S4_IX1 ON OTHER4 (x)",
       "STORAGE (INITIAL 33600 NEXT 8400)"},
      {"grid index 2", 5, 1000, 50, u"CREATE INDEX S5_IX2 ON OTHER5 (x)",
       "STORAGE (INITIAL 28800 NEXT 7200)"},
      {"feature table, class 4", 6, 1000000, 100, u"CREATE TABLE F6 (x INTEGER)",
       "STORAGE (INITIAL 104857600 NEXT 15728640)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string table = blocked_layer(c.n, c.in_the_way);
    dbtest::LogCapture log;
    EXPECT_EQ(DB_layer_create_tables(conn(), c.n, table.c_str(), 0, c.features, c.points, u""),
              SE_DB_IO_ERROR);
    EXPECT_TRUE(log.contains(c.clause));
  }
}

// The grid index table or one of the feature table's indexes failing drops
// the feature table again; the first failure stays in the extended error
// and what stood before is left as it was.
TEST_F(LayerIo, FailureHalfWayLeavesNoOrphanTable) {
  struct Case {
    const char *name;
    int32_t n;
    const char16_t *in_the_way;
  } cases[] = {
      {"grid index table exists", 1, u"CREATE TABLE S1 (x INTEGER)"},
      {"area index name taken", 2, u"CREATE INDEX F2_AREA_IX2 ON OTHER2 (x)"},
      {"unique index name taken", 3, u"CREATE INDEX F3_UK1 ON OTHER3 (x)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string table = blocked_layer(c.n, c.in_the_way);
    EXPECT_EQ(DB_layer_create_tables(conn(), c.n, table.c_str(), 0, 0, 0, u""), SE_DB_IO_ERROR);
    EXPECT_EQ(conn()->xerr.dbms_error, DB_ORA_NAME_IN_USE) << utf8(conn()->xerr.message);
    EXPECT_EQ(count(u"SELECT 1 FROM user_tables WHERE table_name = 'F" + S16(c.n) + u"'"), 0);
    EXPECT_EQ(count(u"SELECT 1 FROM user_tab_columns WHERE table_name = 'S1'"), 1);
  }
}

// Names that are no identifiers never reach the DDL: the layer is refused
// before any row or table is written.
TEST_F(LayerIo, NamesThatAreNoIdentifiersAreRefused) {
  struct Case {
    const char *name;
    std::u16string owner, table, column;
  } cases[] = {
      {"quote in the table", owner(), u"ROADS\" --", u"SHAPE"},
      {"quote in the owner", u"X\"; DROP TABLE LAYERS; --", u"ROADS", u"SHAPE"},
      {"semicolon column", owner(), u"ROADS", u"SHAPE\"; --"},
  };
  int32_t n = 20;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LayerRecord layer(++n, c.owner, c.table, c.column, DB_STORAGE_QELBINARY | kLinesAreas);
    EXPECT_EQ(insert(layer), SE_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_layer_create_tables(conn(), n, c.table.c_str(), 0, 0, 0, u""), SE_LAYER_NOEXIST);
  }
  EXPECT_EQ(count(u"SELECT 1 FROM layers"), 0);
  EXPECT_EQ(count(u"SELECT 1 FROM user_tables WHERE table_name LIKE 'F2%'"), 0);
}

// The highest feature id: 0 for an empty feature table, the largest in
// use, -196 for a layer without a feature table, -20 for no layer.
TEST_F(LayerIo, HighestFeatureId) {
  roads_and_parcels(kLinesAreas);
  int32_t fid = -1;
  EXPECT_EQ(DB_layer_get_max_fid(conn(), 1, &fid), 0);
  EXPECT_EQ(fid, 0);
  for (int id : {5, 9, 7})
    exec(conn(),
         u"INSERT INTO F1 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) "
         u"VALUES (" +
             S16(id) + u", 1, 1, 0, 0, 1, 1, 0, 0)");
  EXPECT_EQ(DB_layer_get_max_fid(conn(), 1, &fid), 0);
  EXPECT_EQ(fid, 9);
  EXPECT_EQ(DB_layer_get_max_fid(conn(), 2, &fid), SE_INVALID_LAYER_STORAGE);
  EXPECT_EQ(DB_layer_get_max_fid(conn(), 3, &fid), SE_LAYER_NOEXIST);
}

// Shapes of the masked entity kinds lose their feature: the business row's
// spatial column is set to NULL, other rows keep theirs; an SDO layer
// compares SDO_GTYPE (3306, a measured multiline, is no line of the list).
TEST_F(LayerIo, ShapesAreNulledByEntityKind) {
  roads_and_parcels(kLinesAreas | kPoints);
  const int entities[] = {1, 8, 264, 2, 260};
  for (int i = 0; i < 5; i++) {
    exec(conn(),
         u"INSERT INTO F1 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) "
         u"VALUES (" +
             S16(i + 1) + u", 1, " + S16(entities[i]) + u", 0, 0, 1, 1, 0, 0)");
    exec(conn(), u"INSERT INTO ROADS VALUES (" + S16(i + 1) + u", " + S16(i + 1) + u")");
  }
  EXPECT_EQ(DB_layer_delete_feat_by_entity(conn(), 1, 0), 0);
  EXPECT_EQ(query_list(conn(), u"SELECT id FROM ROADS WHERE shape IS NULL"), "");
  EXPECT_EQ(DB_layer_delete_feat_by_entity(conn(), 1, 0x12), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query_list(conn(), u"SELECT id FROM ROADS WHERE shape IS NOT NULL ORDER BY id"), "4,5");
  EXPECT_EQ(DB_layer_delete_feat_by_entity(conn(), 1, 0x40000), 0);
  EXPECT_EQ(query_list(conn(), u"SELECT id FROM ROADS WHERE shape IS NOT NULL ORDER BY id"), "4");

  const int gtypes[] = {2001, 2002, 3306, 2003};
  for (int i = 0; i < 4; i++)
    exec(conn(), u"INSERT INTO PARCELS VALUES (" + S16(i + 1) + u", MDSYS.SDO_GEOMETRY(" +
                     S16(gtypes[i]) + u", NULL, NULL, NULL, NULL))");
  EXPECT_EQ(DB_layer_delete_feat_by_entity(conn(), 2, 0x4), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query_list(conn(),
                       u"SELECT p.id FROM PARCELS p WHERE p.shape.sdo_gtype IS NOT NULL "
                       u"ORDER BY p.id"),
            "1,3,4");
}

// Views standing in for the feature and grid index tables are dropped,
// the grid index view kept when the flags ask for the feature view alone;
// views that are not there are no error.
TEST_F(LayerIo, LayerViewsAreDropped) {
  business_table(u"ROADS", false);
  LayerRecord roads(5, owner(), u"ROADS", u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
  ASSERT_EQ(insert(roads), 0);
  auto views = [&] {
    return list(u"SELECT view_name FROM user_views WHERE view_name IN ('F5', 'S5') ORDER BY 1");
  };
  exec(conn(), u"CREATE VIEW F5 AS SELECT id FROM ROADS");
  exec(conn(), u"CREATE VIEW S5 AS SELECT id FROM ROADS");
  EXPECT_EQ(DB_layer_drop_views(conn(), 5, nullptr, DB_STORAGE_ST_GEOMETRY), 0);
  EXPECT_EQ(views(), "S5");
  EXPECT_EQ(DB_layer_drop_views(conn(), 5, nullptr, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(views(), "");
  EXPECT_EQ(DB_layer_drop_views(conn(), 5, nullptr, 0), 0);
  EXPECT_EQ(DB_layer_drop_views(conn(), 6, nullptr, 0), SE_LAYER_NOEXIST);
}

// A view layer over a feature-table layer: its feature and grid index
// tables are views of the base layer's, granted as the view layer's
// business table is. When the second view cannot be made the first goes
// too; an SDO_GEOMETRY view layer needs no views.
TEST_F(LayerIo, ViewLayersShowTheBaseLayersTables) {
  roads_and_parcels(kLinesAreas);
  exec(conn(),
       u"INSERT INTO S1 (sp_fid, gx, gy, eminx, eminy, emaxx, emaxy) VALUES (4, 0, 0, 0, "
       u"0, 1, 1)");
  exec(conn(), u"CREATE VIEW ROADS_V AS SELECT id, shape FROM ROADS");
  exec(conn(), u"GRANT SELECT ON ROADS_V TO " + std::u16string(kReader));
  auto views = [&](int32_t n) {
    return list(u"SELECT view_name FROM user_views WHERE view_name IN ('F" + S16(n) + u"', 'S" +
                S16(n) + u"') ORDER BY 1");
  };
  ASSERT_EQ(DB_layer_create_views(conn(), 7, u"ROADS_V", DB_STORAGE_QELBINARY, 1), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(views(7), "F7,S7");
  EXPECT_EQ(list(u"SELECT sp_fid FROM S7"), "4") << "the base layer's grid rows";
  EXPECT_EQ(list(u"SELECT table_name || ':' || privilege FROM user_tab_privs_made WHERE grantee = "
                 u"'" +
                 std::u16string(kReader) + u"' AND table_name IN ('F7', 'S7') ORDER BY 1"),
            "F7:SELECT,S7:SELECT");

  exec(conn(), u"CREATE TABLE S8 (x INTEGER)");
  EXPECT_EQ(DB_layer_create_views(conn(), 8, u"ROADS_V", DB_STORAGE_QELBINARY, 1), SE_DB_IO_ERROR);
  EXPECT_EQ(views(8), "") << "the feature view went with the failure";
  EXPECT_EQ(DB_layer_create_views(conn(), 9, u"ROADS_V", DB_STORAGE_SDO_GEOMETRY, 2), 0);
  EXPECT_EQ(views(9), "");
}

// The spatial-type index of a feature table: 1418 when there is none.
TEST_F(LayerIo, SpatialTypeIndexOfTheFeatureTable) {
  business_table(u"ROADS", false);
  LayerRecord roads(1, owner(), u"ROADS", u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
  ASSERT_EQ(insert(roads), 0);
  ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"ROADS", 0, 0, 0, u""), 0);
  EXPECT_EQ(DB_layer_disable_sqltype_index(conn(), 1), DB_ORA_NO_INDEX);
  exec(conn(), u"CREATE INDEX x1_F1 ON F1 (eminx)");
  EXPECT_EQ(DB_layer_disable_sqltype_index(conn(), 1), 0);
  EXPECT_EQ(count(u"SELECT 1 FROM user_indexes WHERE index_name = 'X1_F1'"), 0);
}

// The storage kind is the first storage bit in the order of the kinds; no
// bit at all is -196 with the call itself successful. A stream's own layer
// is used without a lookup.
TEST_F(LayerIo, StorageKindFromTheFlags) {
  struct Case {
    int32_t eflags, kind;
  } cases[] = {{DB_STORAGE_QELBINARY | DB_STORAGE_ST_GEOMETRY, DB_STORAGE_QELBINARY},
               {DB_STORAGE_OGCWKB | DB_STORAGE_SDO_GEOMETRY, DB_STORAGE_SDO_GEOMETRY},
               {DB_STORAGE_SDO_TOPO_GEOMETRY, DB_STORAGE_SDO_TOPO_GEOMETRY},
               {DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB, DB_STORAGE_QELLOB},
               {kLinesAreas, SE_INVALID_LAYER_STORAGE}};
  for (const Case &c : cases) {
    SE_LayerRecord layer{};
    layer.layer_id = 77;
    layer.eflags = c.eflags;
    DB_StreamRecord stream{};
    stream.layer = &layer;
    int32_t kind = 0;
    EXPECT_EQ(db_layer_get_storage_type(conn(), &stream, 77, &kind), 0);
    EXPECT_EQ(kind, c.kind) << std::hex << c.eflags;
  }
  int32_t kind = 0;
  EXPECT_EQ(db_layer_get_storage_type(conn(), nullptr, 77, &kind), SE_LAYER_NOEXIST);
}

// A layer's DBTUNE keyword: its SDO_SRID of a geographic system makes the
// metadata row global with that srid and marks the layer geodetic; an
// unknown keyword creates nothing.
TEST_F(LayerIo, KeywordOfTheLayer) {
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  exec(conn(),
       u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES "
       u"('GLOBE', 'SDO_SRID', '4326')");
  business_table(u"PARCELS", true);
  business_table(u"ROADS", false);
  LayerRecord parcels(1, owner(), u"PARCELS", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | kLinesAreas);
  LayerRecord roads(2, owner(), u"ROADS", u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
  ASSERT_EQ(insert(parcels), 0);
  ASSERT_EQ(insert(roads), 0);
  EXPECT_EQ(DB_layer_create_tables(conn(), 2, u"ROADS", 0, 0, 0, u"NOPE"),
            SE_INVALID_DBTUNE_KEYWORD);
  EXPECT_EQ(count(u"SELECT 1 FROM user_tables WHERE table_name = 'F2'"), 0);
  ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"PARCELS", 0, 0, 0, u"GLOBE"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT m.srid || ':' || d.sdo_lb || ':' || d.sdo_ub FROM "
                  u"USER_SDO_GEOM_METADATA m, TABLE(m.diminfo) d WHERE d.sdo_ub = 180"),
            "4326:-180:180");
  EXPECT_EQ(query(conn(), u"SELECT layer_mask FROM layers WHERE layer_id = 1"), "2");
}

// Truncation empties the feature and grid index tables and the business
// table's spatial column, keeping the tables; a spatial-type layer has
// nothing to truncate. The business rows are let go of their shapes before
// the shapes go: a refused nulling leaves every table as it was (the
// shapes once went first, and the rows kept ids of features no longer
// there).
TEST_F(LayerIo, TruncationKeepsTheTables) {
  roads_and_parcels(kLinesAreas);
  exec(conn(),
       u"INSERT INTO F1 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) "
       u"VALUES (1, 1, 1, 0, 0, 1, 1, 0, 0)");
  exec(conn(), u"INSERT INTO S1 VALUES (1, 0, 0, 0, 0, 1, 1)");
  exec(conn(), u"INSERT INTO ROADS VALUES (10, 1)");
  db_transaction_commit(conn());
  QELOCIExecuteFault("SET SHAPE = NULL", 54);
  EXPECT_EQ(DB_layer_truncate(conn(), 1, nullptr), SE_DB_IO_ERROR);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(count(u"SELECT 1 FROM F1") + count(u"SELECT 1 FROM S1"), 2) << "the shapes kept";
  EXPECT_EQ(query_list(conn(), u"SELECT id || ':' || NVL(TO_CHAR(shape), 'null') FROM ROADS"),
            "10:1");
  EXPECT_EQ(DB_layer_truncate(conn(), 1, nullptr), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(count(u"SELECT 1 FROM F1") + count(u"SELECT 1 FROM S1"), 0);
  EXPECT_EQ(query_list(conn(), u"SELECT id || ':' || NVL(TO_CHAR(shape), 'null') FROM ROADS"),
            "10:null");
  EXPECT_EQ(objects(1, u"ROADS").tables, "F1,S1");
  EXPECT_EQ(DB_layer_truncate(conn(), 2, nullptr), 0);
}

// A drop while another session holds a feature table is refused at once.
TEST_F(LayerIo, DropOfABusyLayerIsRefused) {
  business_table(u"ROADS", false);
  LayerRecord roads(1, owner(), u"ROADS", u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
  ASSERT_EQ(insert(roads), 0);
  ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"ROADS", 0, 0, 0, u""), 0);
  dbtest::Conn other(owner(), instancetest::password_of(owner()));
  ASSERT_TRUE(other.ok()) << other.why();
  ASSERT_EQ(db_execute_ddlsql(other.get(), u"LOCK TABLE F1 IN EXCLUSIVE MODE", 1, DB_EXEC_PLAIN),
            0);
  EXPECT_EQ(DB_layer_drop_tables(conn(), 1), SE_TABLE_BUSY);
  db_transaction_rollback(other.get());
  EXPECT_EQ(DB_layer_drop_tables(conn(), 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(count(u"SELECT 1 FROM user_tables WHERE table_name IN ('F1', 'S1')"), 0);
}

}  // namespace
}  // namespace repotest

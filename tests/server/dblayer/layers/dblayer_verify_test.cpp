// Verifying a table for a new layer against the real server: the storage
// comes from the keyword's GEOMETRY_STORAGE exactly as written, the table
// must be the connecting user's, the column name acceptable, the column of
// the storage's type and nullable; the record comes back completed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "layer_tables_fixture.h"
#include "layers_internal.h"
#include "qel_status.h"

namespace repotest {
namespace {

constexpr int32_t kLinesAreas = 0x4 | 0x10;

class LayerVerify : public LayerTablesTest {
 protected:
  void SetUp() override {
    LayerTablesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_master_schema();  // the registry conflict check asks the master schema
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    const char16_t *keywords[][2] = {
        {u"BIN", u"QELBINARY"}, {u"BLOB", u"QELBLOB"}, {u"SDO", u"SDO_GEOMETRY"}};
    for (auto &k : keywords)
      exec(conn(), std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, config_string) ") +
                       u"VALUES ('" + k[0] + u"', 'GEOMETRY_STORAGE', '" + k[1] + u"')");
    exec(conn(), u"CREATE TABLE ROADS (id INTEGER, shape INTEGER)");
    exec(conn(), u"CREATE TABLE FIXED (id INTEGER, shape INTEGER NOT NULL)");
    exec(conn(), u"CREATE TABLE NAMES (id INTEGER, shape VARCHAR2(10))");
    exec(conn(), u"CREATE TABLE PARCELS (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
    exec(conn(), u"CREATE TABLE LANDS (id INTEGER, shape SDO_TOPO_GEOMETRY)");
  }
};

TEST_F(LayerVerify, ChecksTheTableAndCompletesTheRecord) {
  struct Case {
    const char *name;
    std::u16string table, column, keyword;
    int32_t eflags;
    int status;
    int32_t storage_after;  // the storage bit the record carries on success
  } cases[] = {
      {"storage from the keyword", owner() + u".ROADS", u"SHAPE", u"BIN", 0, 0,
       DB_STORAGE_QELBINARY},
      {"bare table name", u"ROADS", u"SHAPE", u"BIN", 0, 0, DB_STORAGE_QELBINARY},
      {"column still to be added", u"ROADS", u"NEWSHAPE", u"", DB_STORAGE_QELLOB, 0,
       DB_STORAGE_QELLOB},
      {"SDO column under SDO storage", u"PARCELS", u"SHAPE", u"SDO", 0, 0, DB_STORAGE_SDO_GEOMETRY},
      {"topology column under SDO storage", u"LANDS", u"SHAPE", u"SDO", 0, 0,
       DB_STORAGE_SDO_TOPO_GEOMETRY},
      {"no such storage name", u"ROADS", u"SHAPE", u"BLOB", 0, SE_INVALID_DBTUNE_KEYWORD, 0},
      {"unknown keyword", u"ROADS", u"SHAPE", u"NOPE", 0, SE_INVALID_DBTUNE_KEYWORD, 0},
      {"another user's table", u"SYSTEM.ROADS", u"SHAPE", u"BIN", 0, SE_NOT_TABLE_OWNER, 0},
      {"column named like the table", u"ROADS", u"ROADS", u"", DB_STORAGE_QELBINARY,
       SE_INVALID_SPATIAL_COLUMN, 0},
      {"column beginning with #", u"ROADS", u"#SHAPE", u"", DB_STORAGE_QELBINARY,
       SE_INVALID_SPATIAL_COLUMN, 0},
      {"column holding -", u"ROADS", u"SH-APE", u"", DB_STORAGE_QELBINARY,
       SE_INVALID_SPATIAL_COLUMN, 0},
      {"column without NULL", u"FIXED", u"SHAPE", u"", DB_STORAGE_QELBINARY, SE_COLUMN_NOT_NULLABLE,
       0},
      {"text column for feature ids", u"NAMES", u"SHAPE", u"", DB_STORAGE_QELBINARY,
       SE_INVALID_STORAGE_TYPE, 0},
      {"integer column under SDO storage", u"ROADS", u"SHAPE", u"SDO", 0, SE_INVALID_STORAGE_TYPE,
       0},
      {"a column that is no name", u"ROADS", u"SHAPE\" FROM dual --", u"", DB_STORAGE_QELBINARY,
       SE_INVALID_PARAM_VALUE, 0},
      {"a table that is no name", u"ROADS\" --", u"SHAPE", u"", DB_STORAGE_QELBINARY,
       SE_INVALID_PARAM_VALUE, 0},
  };
  for (const Case &c : cases) {
    LayerRecord layer(1, owner(), c.table, c.column, c.eflags | kLinesAreas);
    c.keyword.copy(layer.r.layer_config, 31);
    EXPECT_EQ(DB_layer_verify_table(conn(), &layer.r, nullptr), c.status)
        << c.name << ": " << dbtest::utf8(conn()->xerr.message);
    if (c.status != 0) continue;
    EXPECT_EQ(layer.r.eflags & 0x1f800000, c.storage_after) << c.name;
    EXPECT_EQ(dbtest::utf8(layer.r.table_name), dbtest::utf8(c.table.substr(c.table.find('.') + 1)))
        << c.name;
  }
}

// SDO_GEOMETRY storage: a view is marked as one and must hold the
// column, the table no second object column, and a keyword that fixes
// both bounds of both axes marks the layer so.
TEST_F(LayerVerify, SdoTablesViewsAndKeywordBounds) {
  exec(conn(), u"CREATE VIEW PARCELS_V AS SELECT id, shape FROM PARCELS");
  exec(conn(), u"CREATE VIEW PARCELS_NV AS SELECT id FROM PARCELS");
  exec(conn(),
       u"CREATE TABLE TWOSHAPES (id INTEGER, shape MDSYS.SDO_GEOMETRY, other "
       u"MDSYS.SDO_GEOMETRY)");
  for (const char16_t *p : {u"SDO_LB_1", u"SDO_LB_2"})
    exec(conn(), u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('SDOB', '" +
                     std::u16string(p) + u"', '0')");
  for (const char16_t *p : {u"SDO_UB_1", u"SDO_UB_2"})
    exec(conn(), u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('SDOB', '" +
                     std::u16string(p) + u"', '1000')");
  exec(conn(),
       u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('SDOB', "
       u"'GEOMETRY_STORAGE', 'SDO_GEOMETRY')");
  constexpr int32_t kView = 0x20000000, kBoundsFixed = 0x40;
  struct Case {
    const char *name;
    const char16_t *table, *keyword;
    int status;
    int32_t flags;  // of kView and kBoundsFixed, on success
  } const cases[] = {
      {"a table", u"PARCELS", u"SDO", 0, 0},
      {"a view holding the column", u"PARCELS_V", u"SDO", 0, kView},
      {"a view without the column", u"PARCELS_NV", u"SDO", SE_ATTR_NOEXIST, 0},
      {"a second object column", u"TWOSHAPES", u"SDO", SE_OTHER_OBJECT_COLUMN, 0},
      {"bounds fixed by the keyword", u"PARCELS", u"SDOB", 0, kBoundsFixed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LayerRecord layer(1, owner(), c.table, u"SHAPE", kLinesAreas);
    std::u16string(c.keyword).copy(layer.r.layer_config, 31);
    ASSERT_EQ(DB_layer_verify_table(conn(), &layer.r, nullptr), c.status)
        << dbtest::utf8(conn()->xerr.message);
    if (c.status == 0) {
      EXPECT_EQ(layer.r.eflags & (kView | kBoundsFixed), c.flags);
    }
  }
}

// An SDO column's metadata row gives its dimensions: two fit a layer
// without z and m, three a layer with either, four one with both; a
// column without a metadata row is not compared. The row is that of the
// table the name names as SQL writes it ("Gsq" in double quotes, GSQ
// bare, two tables with rows of their own): the record keeps the table as
// stored, and the layer verified then takes its extent from that row.
TEST_F(LayerVerify, SdoMetadataDimensionsMeetTheLayersZAndM) {
  const std::u16string x = u"MDSYS.SDO_DIM_ELEMENT('X', 0, 100, 0.001)",
                       y = u", MDSYS.SDO_DIM_ELEMENT('Y', 0, 100, 0.001)",
                       z = u", MDSYS.SDO_DIM_ELEMENT('Z', 0, 100, 0.001)",
                       m = u", MDSYS.SDO_DIM_ELEMENT('M', 0, 100, 0.001)",
                       wide = u"MDSYS.SDO_DIM_ELEMENT('X', 0, 500, 0.001)";
  const std::u16string dims[][2] = {{u"D2", x + y},
                                    {u"D3", x + y + z},
                                    {u"D4", x + y + z + m},
                                    {u"Gsq", x + y},
                                    {u"GSQ", wide + y + z}};
  for (const auto &[table, diminfo] : dims) {
    exec(conn(), u"CREATE TABLE \"" + table + u"\" (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
    exec(conn(),
         u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES ('" +
             table + u"', 'SHAPE', MDSYS.SDO_DIM_ARRAY(" + diminfo + u"))");
  }
  constexpr int32_t kZ = DB_LAYER_HAS_Z, kM = DB_LAYER_HAS_M;
  struct Case {
    const char16_t *table;
    int32_t zm;
    int status;
    const char *stored = "";  // the record's table after a verification
    double maxx = 0;          // and its extent after DB_layer_verify
  } const cases[] = {
      {u"D2", 0, 0, "D2", 100},
      {u"D2", kZ, SE_SHAPE_FLAGS_CONFLICT},
      {u"D3", 0, SE_SHAPE_FLAGS_CONFLICT},
      {u"D3", kZ, 0, "D3", 100},
      {u"D3", kM, 0, "D3", 100},
      {u"D4", kZ, SE_SHAPE_FLAGS_CONFLICT},
      {u"D4", kZ | kM, 0, "D4", 100},
      {u"PARCELS", kZ | kM, 0, "PARCELS", 1000},  // no metadata row: the extent stays
      {u"\"Gsq\"", 0, 0, "Gsq", 100},
      {u"\"Gsq\"", kZ, SE_SHAPE_FLAGS_CONFLICT},
      {u"Gsq", kZ, 0, "GSQ", 500},
      {u"\"GSQ\"", 0, SE_SHAPE_FLAGS_CONFLICT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.table) + " " + std::to_string(c.zm));
    LayerRecord layer(1, owner(), c.table, u"SHAPE", kLinesAreas | c.zm);
    std::u16string(u"SDO").copy(layer.r.layer_config, 31);
    ASSERT_EQ(DB_layer_verify_table(conn(), &layer.r, nullptr), c.status)
        << dbtest::utf8(conn()->xerr.message);
    if (c.status != 0) continue;
    EXPECT_EQ(dbtest::utf8(layer.r.table_name), c.stored);
    ASSERT_EQ(DB_layer_verify(conn(), &layer.r, nullptr, nullptr, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(dbtest::utf8(layer.r.table_name), c.stored);
    EXPECT_EQ(layer.r.maxx, c.maxx);
  }
}

// A table that becomes a layer of another storage than SDO_GEOMETRY loses
// a registered SE_ANNO_CAD_DATA column left from an SDO layer, unless the
// layer is a view layer over another; an unregistered column of that name
// is the user's and stays.
TEST_F(LayerVerify, NonSdoLayerDropsARegisteredCadColumnLeftBehind) {
  // The host registers SE_ANNO_CAD_DATA of CAD1 and CAD2.
  conn()->host_block.host_column_defs_cb = [](void *, const SE_WCHAR *table, void **defs,
                                              int16_t *count) {
    static SE_RegisteredColumnRecord cad{};
    std::u16string(u"SE_ANNO_CAD_DATA").copy(cad.column_name, DB_COLUMN_NAME_CAPACITY - 1);
    cad.qel_type = DB_COLTYPE_BLOB;
    cad.object_flags = DB_REGCOL_NULLABLE;
    std::u16string name = table;
    name = name.substr(name.find(u'.') + 1);
    *defs = &cad;
    *count = name == u"CAD1" || name == u"CAD2" ? 1 : 0;
    return 0;
  };
  conn()->host_block.host_free_column_defs_cb = [](void *, int16_t, void *) {};
  struct Case {
    const char16_t *table;
    int32_t base_layer_id;
    bool kept;
  } const cases[] = {
      {u"CAD1", 0, false},
      {u"CAD2", 5, true},
      {u"CAD3", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.table));
    exec(conn(), std::u16string(u"CREATE TABLE ") + c.table +
                     u" (id INTEGER, shape INTEGER, se_anno_cad_data BLOB)");
    LayerRecord layer(1, owner(), c.table, u"SHAPE", kLinesAreas);
    layer.r.base_layer_id = c.base_layer_id;
    std::u16string(u"BIN").copy(layer.r.layer_config, 31);
    ASSERT_EQ(DB_layer_verify_table(conn(), &layer.r, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(count(std::u16string(u"SELECT 1 FROM user_tab_columns WHERE table_name = '") +
                    c.table + u"' AND column_name = 'SE_ANNO_CAD_DATA'"),
              c.kept ? 1 : 0);
  }
}

TEST_F(LayerVerify, RefusalsSayWhyInTheExtendedError) {
  struct Case {
    const char *name;
    std::u16string table, keyword;
    std::string message;
  } cases[] = {
      {"storage name", u"ROADS", u"BLOB", "Invalid Geometry Storage type: QELBLOB"},
      {"column type", u"ROADS", u"SDO",
       "Actual geometry column and geometry storage type do not match"},
  };
  for (const Case &c : cases) {
    LayerRecord layer(1, owner(), c.table, u"SHAPE", kLinesAreas);
    c.keyword.copy(layer.r.layer_config, 31);
    EXPECT_NE(DB_layer_verify_table(conn(), &layer.r, nullptr), 0) << c.name;
    EXPECT_EQ(dbtest::utf8(conn()->xerr.message), c.message) << c.name;
  }
}

// With a registration record given, a registered table's registration
// comes back in it.
TEST_F(LayerVerify, GivesTheRegistrationOfARegisteredTable) {
  register_table(7, u"ROADS", 0);
  LayerRecord layer(1, owner(), u"ROADS", u"SHAPE", kLinesAreas);
  std::u16string(u"BIN").copy(layer.r.layer_config, 31);
  SE_Registration reg{};
  ASSERT_EQ(DB_layer_verify_table(conn(), &layer.r, &reg), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(reg.registration_id, 7);
}

// A table another repository instance of the database registered is
// refused (-419), however the session reached the master schema's check:
// the check reads that instance's registry with the package owner's rights,
// not the caller's. Once the other instance lets it go, the table is free.
TEST_F(LayerVerify, ATableAnotherInstanceRegistered) {
  instancetest::Instance qel(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
  ASSERT_EQ(qel.status(), 0) << dbtest::utf8(qel.get()->xerr.message);
  BareSchema other(u"R_INST");
  const std::u16string mine = u"owner = '" + owner() + u"'";
  exec(other.get(), u"DELETE FROM table_registry WHERE " + mine);
  exec(other.get(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
       u"registration_date) SELECT NVL(MAX(registration_id), 0) + 1, 'ROADS', '" +
           owner() + u"', 0, 1 FROM table_registry");
  exec(qel.get(), u"DELETE FROM instances WHERE instance_name = 'R_INST'");
  exec(qel.get(),
       u"INSERT INTO instances (instance_id, instance_name, creation_date, status, "
       u"time_last_modified) SELECT NVL(MAX(instance_id), 0) + 1, 'R_INST', SYSDATE, 0, SYSDATE "
       u"FROM instances");
  LayerRecord layer(1, owner(), u"ROADS", u"SHAPE", kLinesAreas);
  std::u16string(u"BIN").copy(layer.r.layer_config, 31);
  EXPECT_EQ(DB_layer_verify_table(conn(), &layer.r, nullptr), SE_REGISTRY_CONFLICT)
      << dbtest::utf8(conn()->xerr.message);
  exec(other.get(), u"DELETE FROM table_registry WHERE " + mine);
  LayerRecord again(1, owner(), u"ROADS", u"SHAPE", kLinesAreas);
  std::u16string(u"BIN").copy(again.r.layer_config, 31);
  EXPECT_EQ(DB_layer_verify_table(conn(), &again.r, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  exec(qel.get(), u"DELETE FROM instances WHERE instance_name = 'R_INST'");
}

// The grid sizes decide what index a layer can have: a layer whose sizes
// can give none is marked so (0x40000000, sizes -1, 0, 0), an SDO layer's
// grid becomes -2, 0, 0, and invalid sizes are refused.
TEST_F(LayerVerify, GridSizesAreCheckedAgainstTheStorage) {
  constexpr int32_t kNoGrid = 0x40000000;
  constexpr int32_t kLoadOnly = 0x100000;
  struct Case {
    const char *name;
    int32_t storage;
    double g1, g2, g3;
    int status;
    int32_t no_grid;  // 0x40000000 expected or not
    double g1_after;
  } cases[] = {
      {"a three-level grid", DB_STORAGE_QELBINARY, 100, 400, 1600, 0, 0, 100},
      {"no grid given", DB_STORAGE_QELBINARY, 0, 0, 0, 0, 0, 0},
      {"no grid wanted", DB_STORAGE_QELLOB, -1, 0, 0, 0, kNoGrid, -1},
      {"an index only spatial types build", DB_STORAGE_QELBINARY, -2, 0, 0, 0, kNoGrid, -1},
      {"a second level finer than the first", DB_STORAGE_QELBINARY, 100, 50, 0,
       SE_INVALID_INDEX_PARAMS, 0, 100},
      {"a third level without a second", DB_STORAGE_QELBINARY, 100, 0, 300, SE_INVALID_INDEX_PARAMS,
       0, 100},
      {"a cell below one system unit", DB_STORAGE_QELBINARY, 0.0001, 0, 0, SE_INVALID_INDEX_PARAMS,
       0, 0.0001},
      {"none wanted, in the host's other form", DB_STORAGE_QELBINARY, -7, 0, 0, 0, 0, -7},
      {"an SDO layer's grid", DB_STORAGE_SDO_GEOMETRY | 0x20, 100, 0, 0, 0, 0, -2},
      {"an SDO layer's index the type builds", DB_STORAGE_SDO_GEOMETRY | 0x20, -2, 4, 1000, 0, 0,
       -2},
      {"an SDO layer's index with a negative parameter", DB_STORAGE_SDO_GEOMETRY | 0x20, -2, -4, 0,
       SE_INVALID_INDEX_PARAMS, 0, -2},
      {"an SDO layer without an index, given parameters", DB_STORAGE_SDO_GEOMETRY | 0x20, 0, 8, 0,
       SE_INVALID_INDEX_PARAMS, 0, 0},
      {"an SDO layer's unknown kind", DB_STORAGE_SDO_GEOMETRY | 0x20, -7, 0, 0,
       SE_INVALID_INDEX_PARAMS, 0, -7},
      {"an unknown kind", DB_STORAGE_QELBINARY, -5, 0, 0, SE_INVALID_INDEX_PARAMS, 0, -5},
  };
  for (const Case &c : cases) {
    LayerRecord layer(1, owner(), u"ROADS", u"SHAPE", c.storage | kLinesAreas);
    layer.r.gsize1 = c.g1, layer.r.gsize2 = c.g2, layer.r.gsize3 = c.g3;
    EXPECT_EQ(DB_layer_verify(conn(), &layer.r, nullptr, nullptr, nullptr), c.status) << c.name;
    EXPECT_EQ(layer.r.eflags & kNoGrid, c.no_grid) << c.name;
    EXPECT_EQ(layer.r.gsize1, c.g1_after) << c.name;
  }
  LayerRecord none(1, owner(), u"ROADS", u"SHAPE", kLinesAreas | kLoadOnly);
  none.r.gsize1 = 0;
  EXPECT_EQ(DB_layer_verify(conn(), &none.r, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(none.r.eflags & (DB_STORAGE_ST_GEOMETRY | kNoGrid), DB_STORAGE_ST_GEOMETRY | kNoGrid)
      << "no storage: ST_GEOMETRY; load-only: no usable grid";
}

// A coordinate reference's srid: the equal row's, or a new row numbered
// after the highest.
TEST_F(LayerVerify, FindsOrAddsTheSpatialReference) {
  LayerRecord a(1, owner(), u"ROADS", u"SHAPE", kLinesAreas);
  LayerRecord b(2, owner(), u"ROADS", u"SHAPE", kLinesAreas);
  b.r.coordref->xyunits = 250;
  int32_t first = -1, again = -1, other = -1;
  const int highest =
      std::atoi(query(conn(), u"SELECT NVL(MAX(srid), 0) FROM spatial_references").c_str());
  ASSERT_EQ(db_find_srid(conn(), a.r.coordref, &first), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(first, highest + 1);
  EXPECT_EQ(db_find_srid(conn(), a.r.coordref, &again), 0);
  EXPECT_EQ(again, first) << "the equal row is found";
  EXPECT_EQ(db_find_srid(conn(), b.r.coordref, &other), 0);
  EXPECT_EQ(other, first + 1);
  EXPECT_EQ(query(conn(), u"SELECT xyunits FROM spatial_references WHERE srid = " + S16(other)),
            "250");
  EXPECT_EQ(db_find_srid(conn(), nullptr, &other), SE_INVALID_POINTER);
}

}  // namespace
}  // namespace repotest

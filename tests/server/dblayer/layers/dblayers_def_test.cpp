// LAYERS writers against the real server: the rows a new layer gets (OGC
// geometry type, storage type, geometry table, dimension, NULL z or m
// ranges), srids shared by equal references and handed out as the highest
// plus one, a default reference made WGS 1984, the package-failure mapping,
// and the small updates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"

namespace repotest {
namespace {

constexpr int32_t kNil = 0x1, kPoints = 0x2, kLines = 0x4, kAreas = 0x10, kMulti = 0x40000;

using LayersDef = LayerTablesTest;

// The GEOMETRY_COLUMNS row follows the flags; z and m ranges with minimum
// above maximum are written NULL, each pair on its own.
TEST_F(LayersDef, InsertWritesBothRows) {
  struct Case {
    const char *name;
    int32_t eflags;
    double minz, maxz, minm, maxm;
    const char *geocol;  // g_table_name:storage_type:geometry_type:coord_dimension
    const char *zm;      // minz/maxz/minm/maxm as LAYERS holds them
  } cases[] = {
      {"binary multipart lines", DB_STORAGE_QELBINARY | kLines | kMulti, 1, 0, 1, 0, "F1:2:9:2",
       "///"},
      {"wkb points with z", DB_STORAGE_OGCWKB | kPoints | DB_LAYER_HAS_Z, 0, 5, 1, 0, "F2:1:1:3",
       "0/5//"},
      {"sdo, every kind", DB_STORAGE_SDO_GEOMETRY | kPoints | kLines | kAreas, 1, 0, 2, 3,
       "T3:2:6:2", "//2/3"},
      {"lob points and areas", DB_STORAGE_QELLOB | kPoints | kAreas, 1, 0, 1, 0, "F4:2:5:2", "///"},
      {"nil only", DB_STORAGE_QELBINARY | kNil, 1, 0, 1, 0, "F5:2:0:2", "///"},
  };
  int32_t n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string table = u"T" + S16(++n);
    LayerRecord layer(n, owner(), table, u"SHAPE", c.eflags);
    layer.r.minz = c.minz, layer.r.maxz = c.maxz, layer.r.minm = c.minm, layer.r.maxm = c.maxm;
    ASSERT_EQ(insert(layer), 0) << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
    EXPECT_EQ(query(conn(),
                    u"SELECT g_table_name || ':' || storage_type || ':' || geometry_type "
                    u"|| ':' || coord_dimension FROM geometry_columns WHERE f_table_name "
                    u"= '" +
                        table + u"'"),
              c.geocol);
    EXPECT_EQ(query(conn(),
                    u"SELECT minz || '/' || maxz || '/' || minm || '/' || maxm FROM "
                    u"layers WHERE layer_id = " +
                        S16(n)),
              c.zm);
    EXPECT_EQ(query(conn(), u"SELECT eflags FROM layers WHERE layer_id = " + S16(n)),
              std::to_string(c.eflags));
  }
}

// Equal references share one srid; a new one is the highest plus one
// (1 for the first, none after the last 32-bit one); a default reference
// is stored as WGS 1984.
TEST_F(LayersDef, SridsAreFoundOrHandedOut) {
  LayerRecord a(1, owner(), u"A", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  LayerRecord b(2, owner(), u"B", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  LayerRecord c(3, owner(), u"C", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  c.r.coordref->falsex = -5000;
  LayerRecord d(4, owner(), u"D", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  KvrCoordRefRecord *def = d.r.coordref;
  def->falsex = def->falsey = 0, def->xyunits = 1, def->xycluster_tol = 2.0;
  strcpy(def->description, "unknown");
  for (LayerRecord *l : {&a, &b, &c, &d}) ASSERT_EQ(insert(*l), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query_list(conn(), u"SELECT srid FROM layers ORDER BY layer_id"), "1,1,2,3");
  EXPECT_EQ(a.r.coordref->srid, 1);
  EXPECT_EQ(d.r.coordref->srid, 3);
  EXPECT_EQ(query(conn(),
                  u"SELECT substr(srtext, 1, 20) || ':' || xyunits FROM "
                  u"spatial_references WHERE srid = 3"),
            "GEOGCS[\"GCS_WGS_1984:1000000000");
  // After the last 32-bit srid there is none to hand out (-41), no wrap.
  exec(conn(),
       u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
       u"munits, object_flags, srtext) VALUES (2147483647, -1, -1, 1, 0, 1, 0, 1, 1, 'UNKNOWN')");
  LayerRecord e(5, owner(), u"E", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  e.r.coordref->falsex = -7000;
  EXPECT_EQ(insert(e), SE_VALUE_TOO_LARGE);
  EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM layers WHERE layer_id = 5"), "0");
}

// A package failure: -20 for a layer that is not there, Oracle error 0,
// the procedure named in the message and the package's text as detail.
// A table name of blanks only writes nothing.
TEST_F(LayersDef, FailuresAreMappedAndWriteNothing) {
  EXPECT_EQ(DB_sp_layers_def_delete(conn(), 42), SE_LAYER_NOEXIST);
  EXPECT_EQ(conn()->xerr.dbms_error, 0);
  EXPECT_EQ(utf8(conn()->xerr.message),
            "Error executing stored procedure " + utf8(owner()) + ".layers_util.delete_layer");
  EXPECT_NE(utf8(conn()->xerr.detail).find("Layer 42 does not exist"), std::string::npos)
      << utf8(conn()->xerr.detail);
  LayerRecord blank(1, owner(), u"   ", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  EXPECT_EQ(insert(blank), SE_EMPTY_TABLE_NAME);
  LayerRecord twice(2, owner(), u"T", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  ASSERT_EQ(insert(twice), 0);
  EXPECT_EQ(insert(twice), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, -1);
  db_transaction_rollback(conn());
  EXPECT_EQ(count(u"SELECT 1 FROM layers"), 1);
  LayerRecord none(3, owner(), u"U", u"SHAPE", kLines);
  EXPECT_EQ(insert(none), SE_INVALID_LAYER_STORAGE);
}

// A renamed layer's rows follow the new name, and so does an SDO layer's
// metadata row.
TEST_F(LayersDef, RenameCarriesTheMetadata) {
  exec(conn(), u"CREATE TABLE P (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  LayerRecord l(1, owner(), u"P", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | kAreas);
  ASSERT_EQ(insert(l), 0);
  ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"P", 0, 0, 0, u""), 0);
  exec(conn(), u"ALTER TABLE P RENAME TO Q");
  EXPECT_EQ(DB_sp_layers_def_change_table_name(conn(), 1, u"Q"), 0) << utf8(conn()->xerr.message);
  db_transaction_commit(conn());
  EXPECT_EQ(query(conn(),
                  u"SELECT l.table_name || ':' || g.f_table_name || ':' || g.g_table_name "
                  u"FROM layers l, geometry_columns g WHERE l.layer_id = 1"),
            "Q:Q:Q");
  EXPECT_EQ(query_list(conn(), u"SELECT table_name FROM USER_SDO_GEOM_METADATA"), "Q");
  SE_LayerRecord *cached = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 1, &cached), 0);
  EXPECT_EQ(utf8(cached->table_name), "Q");
}

// Grid sizes by name, srid and extent by id; an SDO layer's metadata row
// follows its extent.
TEST_F(LayersDef, SmallUpdates) {
  exec(conn(), u"CREATE TABLE P (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  LayerRecord l(1, owner(), u"P", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | kAreas | DB_LAYER_HAS_Z);
  ASSERT_EQ(insert(l), 0);
  ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"P", 0, 0, 0, u""), 0) << utf8(conn()->xerr.message);
  l.r.gsize1 = 250, l.r.gsize2 = 500;
  EXPECT_EQ(db_update_layer_grids(conn(), &l.r), 0)
      << conn()->xerr.dbms_error << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_EQ(query(conn(), u"SELECT gsize1 || '/' || gsize2 FROM layers"), "250/500");
  const double xy[4] = {10, 20, 30, 40}, zm[4] = {5, 1, 6, 0};
  EXPECT_EQ(DB_sp_layers_def_update_extent(conn(), 1, xy, zm), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT minx || '/' || maxy || '/' || minz || '/' || maxz || '/' || "
                  u"minm FROM layers"),
            "10/40/5/6/");
  DB_SdoGeomMetadataRecord md;
  ASSERT_EQ(db_sqltype_select_sdo_geom_metadata(conn(), owner().c_str(), u"P", u"SHAPE", 0, &md),
            0);
  ASSERT_EQ(md.dim_count, 3);
  EXPECT_EQ(md.dims[0].lower_bound, 10);
  EXPECT_EQ(md.dims[1].upper_bound, 40);
  EXPECT_EQ(md.dims[2].upper_bound, 6);
  EXPECT_EQ(utf8(md.dims[2].name), "DEFAULT_3D") << "the z dimension keeps its name";
  EXPECT_EQ(db_update_layer_srid(conn(), 1, 1), 0);
  EXPECT_EQ(query(conn(), u"SELECT srid FROM layers"), "1");
}

// An SDO layer's extent update: a keyword that fixes the layer's bounds
// (eflags 0x40) gives the extent written in place of the caller's; the
// metadata row of a multiversioned table's adds table follows the table's,
// the registration as the host's lookup gives it.
TEST_F(LayersDef, ExtentUpdatesFollowTheKeywordAndTheAddsTable) {
  constexpr int32_t kBoundsFixed = 0x40;
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  for (const char16_t *row :
       {u"'SDO_LB_1', '-100'", u"'SDO_UB_1', '100'", u"'SDO_LB_2', '-50'", u"'SDO_UB_2', '50'"})
    exec(conn(), u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('SDOFIX', " +
                     std::u16string(row) + u")");
  static DB_ConnectionRecord *lookup_conn;
  lookup_conn = conn();
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *table,
                                               SE_Registration *out) {
    return DBS_registration_get_by_name(lookup_conn, table, out);
  };
  struct Case {
    const char *name;
    int32_t eflags;
    const char16_t *keyword;
    bool multiversioned;
    const char *extent;  // minx/miny/maxx/maxy of LAYERS after
  } const cases[] = {
      {"bounds fixed by the keyword", kBoundsFixed, u"SDOFIX", false, "-100/-50/100/50"},
      {"the keyword without the flag", 0, u"SDOFIX", false, "10/20/30/40"},
      {"a multiversioned table with z", DB_LAYER_HAS_Z, u"", true, "10/20/30/40"},
  };
  const double xy[4] = {10, 20, 30, 40}, zm[4] = {1, 1, 2, 0};
  int32_t n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string table = u"P" + S16(++n), adds = u"A" + S16(n);
    exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
    LayerRecord l(n, owner(), table, u"SHAPE", DB_STORAGE_SDO_GEOMETRY | kAreas | c.eflags);
    std::copy(c.keyword, c.keyword + std::char_traits<char16_t>::length(c.keyword),
              l.r.layer_config);
    ASSERT_EQ(insert(l), 0) << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
    ASSERT_EQ(DB_layer_create_tables(conn(), n, table.c_str(), 0, 0, 0, c.keyword), 0)
        << utf8(conn()->xerr.message);
    if (c.multiversioned) {
      register_table(n, table, DB_REG_MULTIVERSION);
      exec(conn(), u"CREATE TABLE " + adds + u" (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
    }
    EXPECT_EQ(DB_sp_layers_def_update_extent(conn(), n, xy, zm), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(query(conn(),
                    u"SELECT minx || '/' || miny || '/' || maxx || '/' || maxy FROM "
                    u"layers WHERE layer_id = " +
                        S16(n)),
              c.extent);
    DB_SdoGeomMetadataRecord md;
    int rc = db_sqltype_select_sdo_geom_metadata(conn(), owner().c_str(), adds.c_str(), u"SHAPE", 0,
                                                 &md);
    if (!c.multiversioned) {
      EXPECT_EQ(rc, SE_NO_SDO_METADATA);
      continue;
    }
    ASSERT_EQ(rc, 0) << "the adds table's row";
    EXPECT_EQ(md.dims[0].lower_bound, 10);
    EXPECT_EQ(md.dims[0].upper_bound, 30);
    EXPECT_EQ(md.dims[1].lower_bound, 20);
    EXPECT_EQ(md.dims[1].upper_bound, 40);
    ASSERT_EQ(md.dim_count, 3);
    EXPECT_EQ(utf8(md.dims[2].name), "DEFAULT_3D");
    EXPECT_EQ(md.dims[2].lower_bound, 1);
    EXPECT_EQ(md.dims[2].upper_bound, 2);
  }
  conn()->host_block.host_registration_cb = nullptr;
}

// An update rewrites the row; the spatial reference changes in place when
// the layer alone uses it, and moves to a new srid when another layer
// shares it.
TEST_F(LayersDef, UpdateMovesTheReferenceOnlyWhenShared) {
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0);
  LayerRecord a(1, owner(), u"A", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  LayerRecord b(2, owner(), u"B", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  LayerRecord c(3, owner(), u"C", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  c.r.coordref->falsex = -7000;
  for (LayerRecord *l : {&a, &b, &c}) ASSERT_EQ(insert(*l), 0);
  ASSERT_EQ(query_list(conn(), u"SELECT srid FROM layers ORDER BY layer_id"), "1,1,2");

  strcpy(c.r.coordref->description, "PROJCS[\"RENAMED\"]");
  c.r.coordref->xycluster_tol = -1;  // written as 0
  std::u16string text = u"third";
  std::copy(text.begin(), text.end(), c.r.description);
  EXPECT_EQ(DB_sp_layers_def_update(conn(), &c.r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT l.srid || ':' || l.description || ':' || s.srtext || ':' || "
                  u"s.xycluster_tol FROM layers l, spatial_references s WHERE s.srid = "
                  u"l.srid AND l.layer_id = 3"),
            "2:third:PROJCS[\"RENAMED\"]:0");

  a.r.coordref->falsex = -9000;
  EXPECT_EQ(DB_sp_layers_def_update(conn(), &a.r), 0) << utf8(conn()->xerr.message);
  db_transaction_commit(conn());
  EXPECT_EQ(query_list(conn(), u"SELECT srid FROM layers ORDER BY layer_id"), "3,1,2");
  EXPECT_EQ(query(conn(), u"SELECT falsex FROM spatial_references WHERE srid = 1"), "-1000");
  LayerRecord gone(9, owner(), u"G", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  EXPECT_EQ(DB_sp_layers_def_update(conn(), &gone.r), SE_LAYER_NOEXIST);
}

// A layer with a secondary reference (layer_mask 0x8) keeps finding it:
// each update writes the same secondary srid and adds no reference row.
TEST_F(LayersDef, UpdatesFindTheSecondaryReference) {
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0);
  LayerRecord a(1, owner(), u"A", u"SHAPE", DB_STORAGE_QELBINARY | kLines);
  ASSERT_EQ(insert(a), 0) << utf8(conn()->xerr.message);
  KvrCoordRefRecord *second = a.r.secondary_coordref;
  strcpy(second->description, "PROJCS[\"OLDER_GRID\"]");
  second->falsex = -1000, second->falsey = -2000, second->xyunits = 10;
  a.r.layer_mask |= DB_LAYER_MASK_SECONDARY;
  const std::u16string row =
      u"SELECT l.secondary_srid || ':' || (SELECT COUNT(*) FROM spatial_references) FROM "
      u"layers l WHERE l.layer_id = 1";
  std::string first;
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    ASSERT_EQ(DB_sp_layers_def_update(conn(), &a.r), 0) << utf8(conn()->xerr.message);
    db_transaction_commit(conn());
    if (i == 0) first = query(conn(), row);
    EXPECT_EQ(query(conn(), row), first);
  }
  EXPECT_EQ(first, "2:2");
}

}  // namespace
}  // namespace repotest

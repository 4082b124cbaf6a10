// Discovery of native spatial columns against the real server: a column
// with geometry metadata that is no layer yet becomes a layer record with
// flags from its first value's SDO_GTYPE and the measure dimension of its
// metadata; layers, adds tables, feature tables, empty tables and NULL
// first values are not offered; the caller's count limits the columns
// examined.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_instance.h"
#include "db_layers.h"
#include "kvr_coordref.h"
#include "layer_tables_fixture.h"
#include "layers_internal.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"

namespace repotest {
namespace {

class NativeLayers : public LayerTablesTest {
 protected:
  // A table with an SDO column, its metadata row (dimension names given)
  // and, when gtype is not 0, one row of that SDO_GTYPE.
  void sdo_table(const std::u16string &table, const std::u16string &dims, int gtype,
                 const std::u16string &extra_columns = u"") {
    exec(conn(), u"CREATE TABLE " + table + u" (" + extra_columns +
                     u"id INTEGER, shape "
                     u"MDSYS.SDO_GEOMETRY)");
    exec(conn(),
         u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES "
         u"('" +
             table + u"', 'SHAPE', MDSYS.SDO_DIM_ARRAY(" + dims + u"))");
    if (gtype)
      exec(conn(), u"INSERT INTO " + table + u" (id, shape) VALUES (1, MDSYS.SDO_GEOMETRY(" +
                       S16(gtype) + u", NULL, NULL, NULL, NULL))");
  }

  struct Found {
    std::vector<SE_LayerRecord> layers;
    std::vector<KvrCoordRefRecord> crefs;
    std::vector<char> texts;
    int32_t count;
  };
  Found discover(int32_t room) {
    Found f;
    f.layers.resize(room);
    f.crefs.resize(room);
    f.texts.resize(1024 * room);
    f.count = room;
    EXPECT_EQ(DB_layer_discover_spatial_tables(conn(), f.layers.data(), f.crefs.data(),
                                               f.texts.data(), &f.count),
              0);
    return f;
  }
};

const char16_t kXY[] =
    u"MDSYS.SDO_DIM_ELEMENT('X', 0, 100, 0.001), "
    u"MDSYS.SDO_DIM_ELEMENT('Y', 0, 50, 0.001)";

TEST_F(NativeLayers, OnlyUsableColumnsThatAreNoLayerAreOffered) {
  sdo_table(u"ROADS", kXY, 2002);
  LayerRecord roads(1, owner(), u"ROADS", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | 0x4);
  ASSERT_EQ(insert(roads), 0);
  sdo_table(u"RIVERS", std::u16string(kXY) + u", MDSYS.SDO_DIM_ELEMENT('M', 0, 10, 0.001)", 3302);
  sdo_table(u"EMPTY", kXY, 0);
  sdo_table(u"A12",
            u"MDSYS.SDO_DIM_ELEMENT('_Korvex_Delta_Table_', 0, 1, 1), "
            u"MDSYS.SDO_DIM_ELEMENT('_Korvex_Delta_Table_', 0, 1, 1)",
            2001);
  sdo_table(u"F7", kXY, 2001,
            u"fid INTEGER, numofpts INTEGER, entity INTEGER, eminx NUMBER, eminy NUMBER, "
            u"emaxx NUMBER, emaxy NUMBER, eminz NUMBER, emaxz NUMBER, min_measure NUMBER, "
            u"max_measure NUMBER, area NUMBER, len NUMBER, points BLOB, ");
  db_transaction_commit(conn());

  Found f = discover(10);
  ASSERT_EQ(f.count, 1);
  const SE_LayerRecord &l = f.layers[0];
  EXPECT_EQ(utf8(l.table_name), "RIVERS");
  EXPECT_EQ(l.eflags, 0x8000000 | 0x80000 | 0x4 | 0x40000 | 0x400000 | 0x20);
  EXPECT_EQ(utf8(l.description), "Oracle Spatial 2D with Measures");
  EXPECT_EQ(utf8(l.layer_config), "DEFAULTS");
  EXPECT_EQ(l.privilege_mask, 30);
  EXPECT_EQ(l.maxx, 100.0);
  EXPECT_EQ(l.maxy, 50.0);
  ASSERT_EQ(l.coordref, &f.crefs[0]);
  EXPECT_STREQ(l.coordref->description, "UNKNOWN");
}

// A 2D point column is offered with the point flags; a caller's count of 1
// examines one candidate only.
TEST_F(NativeLayers, FlagsOfAPointColumnAndTheCallersCount) {
  sdo_table(u"WELLS", kXY, 2001);
  sdo_table(u"ZETA", kXY, 2003);
  db_transaction_commit(conn());
  Found all = discover(5);
  ASSERT_EQ(all.count, 2);
  Found one = discover(1);
  ASSERT_EQ(one.count, 1);
  for (int i = 0; i < all.count; i++) {
    const SE_LayerRecord &l = all.layers[i];
    int32_t shape = utf8(l.table_name) == "WELLS" ? 0x2 : 0x10 | 0x40000;
    EXPECT_EQ(l.eflags, 0x8000000 | shape | 0x400000 | 0x20) << utf8(l.table_name);
    EXPECT_EQ(utf8(l.description), "Oracle Spatial 2D " + utf8(l.table_name));
  }
  // A first value whose read is refused at its define is logged and its
  // column skipped, never offered with flags made of no value.
  {
    dbtest::LogCapture log;
    QELOCIDefineTextFault("SDO_GTYPE FROM", 1007);
    Found refused = discover(5);
    QELOCIDefineTextFault(nullptr, 0);
    ASSERT_EQ(refused.count, 1) << utf8(refused.layers[0].table_name) << " flags "
                                << refused.layers[0].eflags;
    EXPECT_EQ(utf8(refused.layers[0].table_name), "ZETA");
    EXPECT_TRUE(log.contains("S_get_geometry_type::OCI Exec/Fetch error (1007)"));
    EXPECT_TRUE(log.contains("S_get_geometry_type error (-51)"));
  }
}

// A second object-type column beside the spatial column is refused.
TEST_F(NativeLayers, OtherObjectColumnsAreRefused) {
  sdo_table(u"ONE", kXY, 2001);
  sdo_table(u"TWO", kXY, 2001, u"other MDSYS.SDO_GEOMETRY, ");
  LayerRecord one(1, owner(), u"ONE", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | 0x2);
  LayerRecord two(2, owner(), u"TWO", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | 0x2);
  EXPECT_EQ(db_check_for_ADT_columns(conn(), &one.r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(db_check_for_ADT_columns(conn(), &two.r), SE_OTHER_OBJECT_COLUMN);
}

// The metadata's dimension count against the layer's z and m flags.
TEST_F(NativeLayers, DimensionCountAgainstTheFlags) {
  const std::u16string m = std::u16string(kXY) + u", MDSYS.SDO_DIM_ELEMENT('M', 0, 1, 1)";
  sdo_table(u"FLAT", kXY, 2001);
  sdo_table(u"THREE", m, 3301);
  struct Case {
    const char16_t *table;
    int32_t flags;
    int status;
  } cases[] = {{u"FLAT", 0, 0},
               {u"FLAT", DB_LAYER_HAS_Z, SE_SHAPE_FLAGS_CONFLICT},
               {u"THREE", DB_LAYER_HAS_M, 0},
               {u"THREE", 0, SE_SHAPE_FLAGS_CONFLICT},
               {u"NONE", DB_LAYER_HAS_Z, 0}};
  for (const Case &c : cases) {
    LayerRecord l(1, owner(), c.table, u"SHAPE", DB_STORAGE_SDO_GEOMETRY | c.flags);
    EXPECT_EQ(S_compare_diminfo_etype(conn(), &l.r), c.status) << utf8(c.table) << c.flags;
  }
  // A read the server refuses carries the server's error.
  LayerRecord three(1, owner(), u"THREE", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | DB_LAYER_HAS_M);
  QELOCIExecuteFault("USER_SDO_GEOM_METADATA", 1031);
  DB_instance_clear_xerr(conn());
  EXPECT_EQ(S_compare_diminfo_etype(conn(), &three.r), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 1031) << utf8(conn()->xerr.message);
}

// A refused define or bind of the dimension count leaves the server's error
// on the connection, as a refused execution does.
TEST_F(NativeLayers, RefusedDefineOrBindOfTheDimensionCountIsRecorded) {
  sdo_table(u"THREE", std::u16string(kXY) + u", MDSYS.SDO_DIM_ELEMENT('M', 0, 1, 1)", 3301);
  LayerRecord three(1, owner(), u"THREE", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | DB_LAYER_HAS_M);
  const struct {
    const char *name;
    void (*arm)(sb4 code);
    sb4 code;
  } cases[] = {
      {"define", [](sb4 code) { QELOCIDefineTextFault("USER_SDO_GEOM_METADATA", code); }, 1007},
      {"first_bind", [](sb4 code) { QELOCIBindFault("USER_SDO_GEOM_METADATA", code); }, 1036},
      {"table_name",
       [](sb4 code) { QELOCIBindNameFault("USER_SDO_GEOM_METADATA", ":table_name", code); }, 1745},
      {"column_name",
       [](sb4 code) { QELOCIBindNameFault("USER_SDO_GEOM_METADATA", ":column_name", code); }, 1008},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DB_instance_clear_xerr(conn());
    c.arm(c.code);
    EXPECT_EQ(S_compare_diminfo_etype(conn(), &three.r), SE_DB_IO_ERROR);
    EXPECT_EQ(conn()->xerr.dbms_error, c.code) << utf8(conn()->xerr.message);
    // The fault is spent: the next check reads the metadata.
    EXPECT_EQ(S_compare_diminfo_etype(conn(), &three.r), 0) << utf8(conn()->xerr.message);
  }
}

// A table named as a feature table whose probe cannot even be prepared is
// skipped as a feature table is; the same table is offered once the
// probe's statement prepares (its describe fails: no feature columns).
TEST_F(NativeLayers, FeatureTableProbeThatCannotBePreparedSkipsTheTable) {
  sdo_table(u"F9", kXY, 2001);
  db_transaction_commit(conn());
  {
    dbtest::LogCapture log;
    QELOCIPrepareFault("fid,numofpts", 3114);
    Found f = discover(5);
    EXPECT_EQ(f.count, 0);
    EXPECT_TRUE(log.contains("S_check_for_f_table::OCI Parse error"));
  }
  QELOCIPrepareFault(nullptr, 0);
  Found f = discover(5);
  ASSERT_EQ(f.count, 1);
  EXPECT_EQ(utf8(f.layers[0].table_name), "F9");
}

// A discovered column registered: its LAYERS, GEOMETRY_COLUMNS and
// TABLE_REGISTRY rows in one call, the registration completed from the
// layer; the column is no longer offered; failures are mapped.
TEST_F(NativeLayers, RegistrationWritesTheThreeRows) {
  static const char *const kPackages[] = {"registry_util", "sdo_util", nullptr};
  load_packages(owner(), kPackages);
  sdo_table(u"RIVERS", kXY, 2002);
  db_transaction_commit(conn());
  Found f = discover(5);
  ASSERT_EQ(f.count, 1);
  SE_LayerRecord &l = f.layers[0];
  l.layer_id = 4;
  SE_Registration reg{};
  reg.registration_id = 9;
  ASSERT_EQ(DB_layer_register_spatial_table(conn(), &l, &reg), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  db_transaction_commit(conn());
  EXPECT_EQ(reg.object_flags, 0x4);
  EXPECT_EQ(reg.minimum_id, 1u);
  EXPECT_EQ(query(conn(),
                  u"SELECT l.layer_id || ':' || g.geometry_type || ':' || g.storage_type "
                  u"|| ':' || r.registration_id || ':' || r.object_flags FROM layers l, "
                  u"geometry_columns g, table_registry r WHERE l.table_name = 'RIVERS' "
                  u"AND g.f_table_name = 'RIVERS' AND r.table_name = 'RIVERS'"),
            "4:9:0:9:4");
  EXPECT_EQ(discover(5).count, 0);
  SE_Registration again{};
  again.registration_id = 10;
  EXPECT_EQ(DB_layer_register_spatial_table(conn(), &l, &again), SE_DB_IO_ERROR);
  EXPECT_EQ(utf8(conn()->xerr.message),
            "Error executing stored procedure " + utf8(owner()) + ".sdo_util.register_layer");
  db_transaction_rollback(conn());
  // A code the procedure raises is logged with the code itself beside the
  // host status it maps to.
  exec(conn(), u"DELETE FROM geometry_columns WHERE f_table_name = 'RIVERS'");
  exec(conn(), u"DELETE FROM layers WHERE table_name = 'RIVERS'");
  {
    dbtest::LogCapture log;
    EXPECT_EQ(DB_layer_register_spatial_table(conn(), &l, &again), -62);
    EXPECT_TRUE(log.contains("Error Auto-Registering " + utf8(owner()) + ".RIVERS (-62,-20062)"));
    EXPECT_TRUE(log.contains("Error text: "));
  }
  db_transaction_rollback(conn());
  // A table name of blanks alone: refused before any statement runs, the
  // caller's registration untouched.
  SES_wstrcpy(l.table_name, u"   ");
  SE_Registration blank{};
  const ub4 prepares = QELOCIStmtPrepares(nullptr);
  EXPECT_EQ(DB_layer_register_spatial_table(conn(), &l, &blank), SE_EMPTY_TABLE_NAME);
  EXPECT_EQ(QELOCIStmtPrepares(nullptr), prepares);
  EXPECT_EQ(blank.registration_date, 0);
  EXPECT_EQ(blank.object_flags, 0);
}

}  // namespace
}  // namespace repotest

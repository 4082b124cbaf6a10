// The catalogue tables against the real server, one table of cases: the
// probe before and after the creator, a second creation that changes
// nothing, and the columns, keys and grants as the dictionary reports
// them; then the upgrades of older layouts with their rows kept.
#include <gtest/gtest.h>

#include <cstring>

#include "db_instance.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// One catalogue table with its creator, its probe and the layout expected afterwards. A further
// table needs only a further row, as long as its functions fit the two pointer types.
struct TableCase {
  const char *name;  // as the dictionary reports it
  int (*create)(DB_ConnectionRecord *, const SYS_TAB_CONFIG *);
  int (*probe)(DB_ConnectionRecord *);
  // The answer is kept per table because the probes differ: LAYERS answers -78 where the others
  // answer -37.
  int missing;  // the probe's answer before creation
  int columns;
  const char *constraints;  // names, sorted, comma-separated
  const char16_t *row;      // an insert that the second creation must keep
};

// This probe takes a second argument, so a wrapper passing null gives it the one-argument shape
// that TableCase::probe needs.
int S_metadata_probe(DB_ConnectionRecord *c) {
  return DB_instance_metadata_table_exists(c, nullptr);
}
int S_locators_probe(DB_ConnectionRecord *c) {
  return DB_instance_qellocators_table_exists(c, nullptr);
}

// The order matters, since the cases run one after another in a single schema and leave their
// tables behind. The rows for GEOMETRY_COLUMNS and LAYERS use srid 1, which the SPATIAL_REFERENCES
// row has inserted by then. A case that refers to another table's row belongs after it.
const TableCase kCases[] = {
    {"SPATIAL_REFERENCES", DB_instance_spatial_ref_table_create,
     DB_instance_spatial_ref_table_exists, -37, 16,
     "SPATIAL_REF_CK1,SPATIAL_REF_CK2,SPATIAL_REF_CK3,SPATIAL_REF_PK",
     u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
     u"munits, object_flags, "
     u"srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 0, 'x')"},
    {"GEOMETRY_COLUMNS", DB_instance_geocol_table_create, DB_instance_geocol_table_exists, -37, 12,
     "GEOCOL_FK,GEOCOL_PK",
     u"INSERT INTO geometry_columns (f_table_schema, f_table_name, f_geometry_column, "
     u"g_table_schema, g_table_name, "
     u"srid) VALUES ('O', 'T', 'C', 'O', 'G', 1)"},
    {"LAYERS", DB_instance_layers_table_create, DB_instance_layers_table_exists, -78, 27,
     "LAYERS_FK,LAYERS_PK,LAYERS_SFK,LAYERS_UK",
     u"INSERT INTO layers (layer_id, owner, table_name, spatial_column, eflags, layer_mask, "
     u"gsize1, gsize2, gsize3, "
     u"minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (1, 'O', 'T', 'S', 0, 0, 1, 0, "
     u"0, 0, 0, 1, 1, 0, 1, 0)"},
    {"METADATA", DB_instance_metadata_table_create, S_metadata_probe, -37, 9, "METADATA_PK",
     u"INSERT INTO metadata (record_id, object_name, object_owner, object_type, creation_date) "
     u"VALUES (1, 'T', 'O', 1, "
     u"SYSDATE)"},
    {"RASTER_COLUMNS", DB_instance_rascol_table_create, DB_instance_rascol_table_exists, -37, 12,
     "RASCOL_FK,RASCOL_PK,RASCOL_UK",
     u"INSERT INTO raster_columns (rastercolumn_id, owner, table_name, raster_column, cdate, "
     u"base_rastercolumn_id, "
     u"rastercolumn_mask) VALUES (1, 'O', 'T', 'R', 0, 0, 0)"},
    {"TABLE_REGISTRY", DB_instance_registry_table_create, DB_instance_registry_table_exists, -37,
     10, "REGISTRY_PK,REGISTRY_UK2",
     u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
     u"registration_date) VALUES (1, "
     u"'T', 'O', 0, 0)"},
    {"LOCATORS", DB_instance_qellocators_table_create, S_locators_probe, -37, 6,
     "LOCATORS_PK,LOCATORS_UK",
     u"INSERT INTO locators (locator_id, name, owner, category, type) VALUES (1, 'N', 'O', 'C', "
     u"1)"},
};

// Widens byte by byte, which is right only for ASCII text such as the table names used here.
std::u16string w(const char *s) { return std::u16string(s, s + strlen(s)); }

class CatalogueTables : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The skip returns from SetUp and keeps the test body from running, so without a usable
    // database the tests are reported as skipped, not failed.
    if (!prepare(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(CatalogueTables, CreatorsProbesAndLayouts) {
  make_user(u"R_CATALOGUE");
  BareSchema schema(u"R_CATALOGUE");
  DB_ConnectionRecord *c = schema.get();
  for (const TableCase &t : kCases) {
    SCOPED_TRACE(t.name);
    // The probe must come before the creator here: the schema starts without this table, and the
    // same call answers 0 three lines further on.
    EXPECT_EQ(t.probe(c), t.missing);
    ASSERT_EQ(t.create(c, nullptr), 0) << utf8(c->xerr.message);
    EXPECT_EQ(t.probe(c), 0);
    // The row goes in between the two creations. If the second one dropped and rebuilt the table,
    // the count below would be 0 instead of 1.
    exec(c, t.row);
    EXPECT_EQ(t.create(c, nullptr), SE_OBJECT_EXISTS);  // the name is in use: nothing changes
    EXPECT_EQ(query(c, u"SELECT count(*) FROM " + w(t.name)), "1");
    EXPECT_EQ(
        query(c, u"SELECT count(*) FROM user_tab_columns WHERE table_name = '" + w(t.name) + u"'"),
        std::to_string(t.columns));
    // Oracle names unnamed constraints, such as those of NOT NULL columns, with a SYS prefix. The
    // filter drops them, leaving the named ones in sorted order to compare with the case's list.
    EXPECT_EQ(
        query_list(
            c,
            u"SELECT constraint_name FROM user_constraints WHERE table_name = '" + w(t.name) +
                u"' AND constraint_type IN ('P','U','R','C') AND constraint_name NOT LIKE 'SYS%' "
                u"ORDER BY constraint_name"),
        t.constraints);
    // The whole answer must be the one word SELECT, so a further privilege granted to PUBLIC would
    // show up as well.
    EXPECT_EQ(query(c,
                    u"SELECT privilege FROM user_tab_privs_made WHERE grantee = 'PUBLIC' AND "
                    u"table_name = '" +
                        w(t.name) + u"'"),
              "SELECT");
    EXPECT_EQ(
        query(c,
              u"SELECT count(*) FROM user_tab_privs_made WHERE grantee = 'QEL' AND table_name = '" +
                  w(t.name) + u"'"),
        "0");
  }
  EXPECT_EQ(query(c, u"SELECT count(*) FROM user_indexes WHERE index_name = 'OWNER_MVV_IX'"), "1");
  // data_length counts bytes, and a national character takes two here: 32 * 2 = 64.
  EXPECT_EQ(query(c,
                  u"SELECT data_length FROM user_tab_columns WHERE table_name = 'METADATA' AND "
                  u"column_name = "
                  u"'OBJECT_NAME'"),
            "64");  // 32 characters with the fixed clauses
}

TEST_F(CatalogueTables, ConfiguredStorageWidensMetadataAndPoolTableIsAccepted) {
  make_user(u"R_CONFIGURED");
  BareSchema schema(u"R_CONFIGURED");
  DB_ConnectionRecord *c = schema.get();
  // make_unique value-initialises the record, so each clause not filled below starts as an empty
  // text.
  auto config = std::make_unique<SYS_TAB_CONFIG>();
  config->format = 100;  // an empty B_INDEX_USER keeps the fixed index clause
  const char16_t storage[] = u"PCTFREE 10";
  // std::end of the array lies behind its terminating zero, so the copy includes the terminator.
  std::copy(std::begin(storage), std::end(storage), config->clause[SYS_TAB_B_STORAGE]);
  ASSERT_EQ(DB_instance_metadata_table_create(c, config.get()), 0) << utf8(c->xerr.message);
  // 320 bytes are 160 characters of two bytes each, against 32 characters when the creator gets no
  // configuration.
  EXPECT_EQ(query(c,
                  u"SELECT data_length FROM user_tab_columns WHERE table_name = 'METADATA' AND "
                  u"column_name = "
                  u"'OBJECT_NAME'"),
            "320");
  ASSERT_EQ(DB_instance_logfile_pool_tables_create(c, config.get(), 0), 0) << utf8(c->xerr.message);
  // Unlike the catalogue creators, which answer SE_OBJECT_EXISTS the second time, this one takes
  // an existing table as success.
  EXPECT_EQ(DB_instance_logfile_pool_tables_create(c, config.get(), 0), 0);  // already there
  EXPECT_EQ(DB_instance_logfile_pool_tables_exist(c, 0), 0);
}

// The z/m extent pass over an older LAYERS table of 501 layers, read in
// batches of 250: every binary feature-table layer takes the range of its
// features' z values and measures, in whichever batch it comes, and its
// update runs once; a layer whose feature table is gone keeps NULL extents
// (a warning in the log) and the pass goes on.
TEST_F(CatalogueTables, ZmExtentsOfEveryBinaryLayerFromItsFeatures) {
  make_user(u"R_ZMFILL");
  BareSchema schema(u"R_ZMFILL");
  DB_ConnectionRecord *c = schema.get();
  // This layout already has base_layer_id but neither the z/m extents nor secondary_srid, so the
  // probe below has to ask for an upgrade.
  exec(c,
       u"CREATE TABLE layers (layer_id INTEGER NOT NULL, owner NVARCHAR2(32) NOT NULL, "
       u"table_name NVARCHAR2(160) NOT NULL, spatial_column NVARCHAR2(32) NOT NULL, eflags "
       u"INTEGER NOT NULL, layer_mask INTEGER NOT NULL, srid INTEGER NOT NULL, base_layer_id "
       u"INTEGER DEFAULT 0 NOT NULL)");
  exec(c, u"CREATE TABLE spatial_references (srid INTEGER PRIMARY KEY)");
  // 16777216 in eflags marks a binary feature-table layer. Only layers 1, 260 and 501 get it here;
  // the others have eflags 0 and must come through without extents.
  exec(c,
       u"BEGIN FOR i IN 1 .. 501 LOOP INSERT INTO layers (layer_id, owner, table_name, "
       u"spatial_column, eflags, layer_mask, srid) VALUES (i, 'R_ZMFILL', 'T' || i, 'SHAPE', "
       u"CASE WHEN i IN (1, 260, 501) THEN 16777216 ELSE 0 END, 0, 1); END LOOP; END;");
  // Marked as binary like the three above, but no table f777 is ever created, so reading its
  // features has to fail.
  exec(c,
       u"INSERT INTO layers (layer_id, owner, table_name, spatial_column, eflags, layer_mask, "
       u"srid) VALUES (777, 'R_ZMFILL', 'GONE', 'SHAPE', 16777216, 0, 1)");
  // Layers 1, 260 and 501 (first, second and third batch) have features.
  for (int id : {1, 260, 501}) {
    // The feature table's name is f followed by the layer id, so layer 260 reads its extents from
    // f260.
    std::u16string f = db_wformat("f%d", id);
    exec(c, u"CREATE TABLE " + f +
                u" (fid INTEGER, eminz FLOAT(64), emaxz FLOAT(64), min_measure FLOAT(64), "
                u"max_measure FLOAT(64))");
    exec(c, u"INSERT INTO " + f + db_wformat(" VALUES (1, %d, %d, 5, 6)", -id, id));
    // The wider z range is in the second row and the narrower in the first, so both must be read.
    // For layer 260 the z values -260..260 and -520..520 give -520..520, and the measures 5..6 and
    // 1..9 give 1..9.
    exec(c, u"INSERT INTO " + f + db_wformat(" VALUES (2, %d, %d, 1, 9)", -2 * id, 2 * id));
  }
  EXPECT_EQ(DB_instance_layers_table_exists(c), SE_LAYERS_UPGRADE_NEEDED);
  EXPECT_EQ(c->system_table_upgrade_flags, 1 | 2);
  // The capture has to exist before the upgrade runs, or the warning about layer GONE would be
  // logged unseen.
  dbtest::LogCapture log;
  const std::string update = "UPDATE  R_ZMFILL.LAYERS set (minz";
  // The count is taken before the upgrade and subtracted afterwards, so earlier statements with
  // the same beginning do not matter.
  ub4 updates = QELOCIStmtPrepares(update.c_str());
  ASSERT_EQ(DB_instance_layers_upgrade_columns(c), 0) << utf8(c->xerr.message);
  // Four, not three: layer 777 has its update prepared too, though it has no features to take a
  // range from.
  EXPECT_EQ(QELOCIStmtPrepares(update.c_str()) - updates, 4u) << "one update per binary layer";
  // Selects each layer that got a z minimum, plus 2 and 777 as witnesses for those that must not.
  // An extent written to a wrong layer would add an entry and break the comparison. The fields are
  // id, minz, maxz, minm and maxm, with a dash for NULL.
  EXPECT_EQ(query_list(c,
                       u"SELECT layer_id || ':' || NVL(TO_CHAR(minz), '-') || ':' || "
                       u"NVL(TO_CHAR(maxz), '-') || ':' || NVL(TO_CHAR(minm), '-') || ':' || "
                       u"NVL(TO_CHAR(maxm), '-') FROM layers WHERE minz IS NOT NULL OR layer_id "
                       u"IN (2, 777) ORDER BY layer_id"),
            "1:-2:2:1:9,2:-:-:-:-,260:-520:520:1:9,501:-1002:1002:1:9,777:-:-:-:-");
  EXPECT_TRUE(log.contains("Warning: Fail to upgrade the ZM extent for layer R_ZMFILL.GONE for "))
      << "the missing feature table is named";
  EXPECT_EQ(c->system_table_upgrade_flags, 0);
}

TEST_F(CatalogueTables, OlderLayoutsAreUpgradedWithTheirRows) {
  make_user(u"R_OLDER");
  BareSchema schema(u"R_OLDER");
  DB_ConnectionRecord *c = schema.get();
  // SPATIAL_REFERENCES without description, object_flags and the cluster tolerances.
  exec(c,
       u"CREATE TABLE spatial_references (srid INTEGER NOT NULL, auth_name NVARCHAR2(256) NULL, "
       u"falsex FLOAT(64) "
       u"NOT NULL, falsey FLOAT(64) NOT NULL, xyunits FLOAT(64) NOT NULL, falsez FLOAT(64) NOT "
       u"NULL, zunits "
       u"FLOAT(64) NOT NULL, falsem FLOAT(64) NOT NULL, munits FLOAT(64) NOT NULL, srtext "
       u"VARCHAR2(1024) NOT NULL, "
       u"CONSTRAINT spatial_ref_pk PRIMARY KEY (srid))");
  // The values go in by position, so their order has to follow the column list above.
  exec(c, u"INSERT INTO spatial_references VALUES (1, NULL, 0, 0, 1, 0, 1, 0, 1, 'x')");
  EXPECT_EQ(DB_instance_spatial_ref_table_exists(c), SE_ATTR_NOEXIST);
  // The probe leaves in the connection what it found to be out of date, here 2 + 4 + 8 = 14; the
  // upgrade is called next on that same connection.
  EXPECT_EQ(c->system_table_upgrade_flags, 2 | 4 | 8);
  EXPECT_EQ(DB_instance_spatial_ref_table_upgrade(c), 0);
  EXPECT_EQ(DB_instance_spatial_ref_table_exists(c), 0);
  // The row inserted before the upgrade is still there, and the added column holds 0 for it, not
  // NULL.
  EXPECT_EQ(query(c, u"SELECT object_flags FROM spatial_references WHERE srid = 1"), "0");

  // LAYERS without base_layer_id, the z/m extents and secondary_srid.
  exec(c,
       u"CREATE TABLE layers (layer_id INTEGER NOT NULL, owner NVARCHAR2(32) NOT NULL, table_name "
       u"NVARCHAR2(160) "
       u"NOT NULL, spatial_column NVARCHAR2(32) NOT NULL, eflags INTEGER NOT NULL, layer_mask "
       u"INTEGER NOT NULL, "
       u"srid INTEGER NOT NULL)");
  // Layer 7 has eflags 0, so it is neither a binary nor an SDO_GEOMETRY layer and must end without
  // extents.
  exec(c, u"INSERT INTO layers VALUES (7, 'R_OLDER', 'ROADS', 'SHAPE', 0, 0, 1)");
  // SDO_GEOMETRY layers take their z and m extents from the spatial
  // metadata: PARCELS has z and m (X, Y, Z, M), WELLS measures only in a
  // third dimension named M, PIPES z only (X, Y, Z).
  struct SdoLayer {
    const char16_t *insert;
    const char16_t *dims;
  };
  // All three rows share 134217728 in eflags. 65536 is added where the layer has z values and
  // 524288 where it has measures, so PARCELS carries both, WELLS only the second and PIPES only
  // the first. These bits have to agree with the dimensions given beside them.
  const SdoLayer sdo_layers[] = {
      {u"(8, 'R_OLDER', 'PARCELS', 'GEOM', 134217728 + 65536 + 524288, 0, 1)",
       u"MDSYS.SDO_DIM_ELEMENT('Z', -5, 5, 0.5), MDSYS.SDO_DIM_ELEMENT('M', 0, 100, 0.5)"},
      {u"(9, 'R_OLDER', 'WELLS', 'GEOM', 134217728 + 524288, 0, 1)",
       u"MDSYS.SDO_DIM_ELEMENT('M', 0, 50, 0.5)"},
      {u"(10, 'R_OLDER', 'PIPES', 'GEOM', 134217728 + 65536, 0, 1)",
       u"MDSYS.SDO_DIM_ELEMENT('Z', -1, 1, 0.5)"}};
  for (const SdoLayer &l : sdo_layers) {
    exec(c, std::u16string(u"INSERT INTO layers VALUES ") + l.insert);
    std::u16string table = l.insert;
    // Cuts the table name out of the insert text. The first quote-comma-quote stands after the
    // owner, and skipping its four characters leaves the text starting at PARCELS; the next line
    // ends it at the following quote.
    table = table.substr(table.find(u"', '") + 4);
    table = table.substr(0, table.find(u'\''));
    // X and Y come first, so the extra dimensions start at the third place. For WELLS that place
    // holds M, where the other two have Z, so an upgrade going by position alone would store its
    // measures as z values.
    exec(c,
         u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo, srid) VALUES "
         u"('" +
             table +
             u"', 'GEOM', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', 0, 10, "
             u"0.5), MDSYS.SDO_DIM_ELEMENT('Y', 0, 10, 0.5), " +
             l.dims + u"), NULL)");
  }
  EXPECT_EQ(DB_instance_layers_table_exists(c), -341);
  // The same flags as for a table that already has base_layer_id: its absence adds no bit of its
  // own, yet the column is there after the upgrade.
  EXPECT_EQ(c->system_table_upgrade_flags, 1 | 2);
  ASSERT_EQ(DB_instance_layers_upgrade_columns(c), 0) << utf8(c->xerr.message);
  EXPECT_EQ(c->system_table_upgrade_flags, 0);
  EXPECT_EQ(DB_instance_layers_table_exists(c), 0);
  // Fields are id, base_layer_id, minz, maxz, minm and maxm. Layer 9 reads 9:0:-:-:0:50, its
  // measures in the last two places and no z range, and each base_layer_id has become 0.
  EXPECT_EQ(query_list(c,
                       u"SELECT layer_id || ':' || base_layer_id || ':' || NVL(TO_CHAR(minz), "
                       u"'-') || ':' || NVL(TO_CHAR(maxz), '-') || ':' || NVL(TO_CHAR(minm), '-') "
                       u"|| ':' || NVL(TO_CHAR(maxm), '-') FROM layers ORDER BY layer_id"),
            "7:0:-:-:-:-,8:0:-5:5:0:100,9:0:-:-:0:50,10:0:-1:1:-:-");

  // Only the older QELLOCATORS and QELMETADATA tables.
  exec(c,
       u"CREATE TABLE qellocators (locator_id INTEGER NOT NULL, name NVARCHAR2(32) NOT NULL, owner "
       u"NVARCHAR2(32) "
       u"NOT NULL, category NVARCHAR2(32) NOT NULL, type INTEGER NOT NULL, description "
       u"NVARCHAR2(64) NULL)");
  exec(c, u"INSERT INTO qellocators VALUES (3, 'N', 'O', 'C', 1, 'kept')");
  // No creator or upgrade is called: the probe itself carries the rows over to LOCATORS and
  // answers 0, so probing an older schema changes it.
  EXPECT_EQ(DB_instance_qellocators_table_exists(c, nullptr), 0);
  EXPECT_EQ(query(c, u"SELECT description FROM locators WHERE locator_id = 3"), "kept");
  EXPECT_EQ(query(c, u"SELECT count(*) FROM user_tables WHERE table_name = 'QELLOCATORS'"), "0");
  // QELMETADATA names the property's value "value"; its rows move by
  // position into METADATA, which it then leaves for good.
  exec(c,
       u"CREATE TABLE qelmetadata (record_id INTEGER NOT NULL, object_name NVARCHAR2(32) NOT "
       u"NULL, object_owner NVARCHAR2(32) NOT NULL, object_type INTEGER NOT NULL, class_name "
       u"NVARCHAR2(32), property NVARCHAR2(32), value NVARCHAR2(255), description "
       u"NVARCHAR2(65), creation_date DATE NOT NULL)");
  // The text 'kept value' is in the seventh place, the column called value here and prop_value in
  // METADATA. A copy matching columns by name would not find it a target.
  exec(c, u"INSERT INTO qelmetadata VALUES (4, 'T', 'O', 1, 'C', 'P', 'kept value', 'd', SYSDATE)");
  EXPECT_EQ(DB_instance_metadata_table_exists(c, nullptr), 0);
  EXPECT_EQ(query(c, u"SELECT property || '=' || prop_value FROM metadata WHERE record_id = 4"),
            "P=kept value");
  EXPECT_EQ(query(c, u"SELECT count(*) FROM user_tables WHERE table_name = 'QELMETADATA'"), "0");
  // Probed again because the first call changed the schema: now METADATA is the table found, with
  // nothing left to move.
  EXPECT_EQ(DB_instance_metadata_table_exists(c, nullptr), 0) << "current now";

  // RASTER_COLUMNS without srid, TABLE_REGISTRY without imv_view_name.
  exec(c,
       u"CREATE TABLE raster_columns (rastercolumn_id INTEGER NOT NULL, owner NVARCHAR2(32) NOT "
       u"NULL)");
  // Here too the probe repairs the layout: it answers 0 and the column SRID exists afterwards,
  // without an upgrade call.
  EXPECT_EQ(DB_instance_rascol_table_exists(c), 0);
  EXPECT_EQ(query(c,
                  u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'RASTER_COLUMNS' AND "
                  u"column_name = 'SRID'"),
            "1");
  exec(c, u"CREATE TABLE table_registry (registration_id INTEGER NOT NULL)");
  EXPECT_EQ(DB_instance_registry_table_exists(c), 0);
  // The second probe meets the table as the first one left it and must accept it again.
  EXPECT_EQ(DB_instance_registry_table_exists(c), 0);
}

// A fetch that fails in the z/m extent pass ends the pass, as its end of
// rows does (the layers it did not reach keep NULL extents); the column
// upgrade goes on and adds secondary_srid.
TEST_F(CatalogueTables, AFailedFetchEndsTheExtentPassAndTheUpgradeGoesOn) {
  make_user(u"R_ZM_FETCH");
  BareSchema schema(u"R_ZM_FETCH");
  DB_ConnectionRecord *c = schema.get();
  ASSERT_EQ(DB_instance_spatial_ref_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  exec(c,
       u"CREATE TABLE layers (layer_id INTEGER NOT NULL, owner NVARCHAR2(32) NOT NULL, table_name "
       u"NVARCHAR2(160) NOT NULL, spatial_column NVARCHAR2(32) NOT NULL, eflags INTEGER NOT NULL, "
       u"layer_mask INTEGER NOT NULL, srid INTEGER NOT NULL)");
  // The binary flag gives the extent pass a layer to work on; with eflags 0 the NULL extent at the
  // end would prove nothing.
  exec(c, u"INSERT INTO layers VALUES (7, 'R_ZM_FETCH', 'ROADS', 'SHAPE', 16777216, 0, 1)");
  EXPECT_EQ(DB_instance_layers_table_exists(c), -341);
  // Set after the probe, so that the failure falls into the upgrade's own read of the layers,
  // which is picked out by a piece of its statement text.
  QELOCIFetchFault("layer_id,eflags FROM", 0, 1555);
  EXPECT_EQ(DB_instance_layers_upgrade_columns(c), 0) << utf8(c->xerr.message);
  // Takes the fault away again before the checks, which have to read LAYERS undisturbed.
  QELOCIFetchFault(nullptr, 0, 0);
  EXPECT_EQ(c->system_table_upgrade_flags, 0);
  // The layers the pass did not reach do not count as unfinished work: the flags are clear and the
  // probe answers 0, so no further upgrade is asked for on their account.
  EXPECT_EQ(DB_instance_layers_table_exists(c), 0);
  // One column from each side of the failed pass: MINZ has to exist before extents can be stored,
  // and SECONDARY_SRID is added after it. Finding both shows that the upgrade did not stop in
  // between.
  EXPECT_EQ(query(c,
                  u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'LAYERS' AND "
                  u"column_name IN ('MINZ', 'SECONDARY_SRID')"),
            "2");
  EXPECT_EQ(query(c, u"SELECT NVL(TO_CHAR(minz), '-') FROM layers"), "-");
}

}  // namespace
}  // namespace repotest

// Oracle geometry metadata of SDO_GEOMETRY columns against the real
// server: rows written and read back (a NULL srid reads 0), another owner's
// row read through the ALL_ view only when its table is granted, an update
// of a missing row and the delete of one, the row built from a layer's
// dimension flags, and the view and geodetic tests. The layer tests'
// set-up gives the reader user and the layer records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"
#include "registry_internal.h"

namespace repotest {
namespace {

DB_SdoGeomMetadataRecord S_record(const std::u16string &table, int32_t srid, int32_t dims) {
  DB_SdoGeomMetadataRecord r{};
  std::copy(table.begin(), table.end(), r.table_name);
  std::u16string column = u"SHAPE";
  std::copy(column.begin(), column.end(), r.column_name);
  r.srid = srid;
  r.dim_count = dims;
  const char16_t *names[] = {u"X", u"Y", u"Z", u"M"};
  for (int i = 0; i < dims; i++) {
    std::u16string n = names[i];
    std::copy(n.begin(), n.end(), r.dims[i].name);
    r.dims[i].lower_bound = -10.0 * (i + 1);
    r.dims[i].upper_bound = 10.0 * (i + 1);
    r.dims[i].tolerance = 0.5;
  }
  return r;
}

using SdoMetadata = LayerTablesTest;

// What is written reads back, the srid 0 or less as NULL and then 0; an
// update of a row that is not there inserts it; deleting twice is no error.
TEST_F(SdoMetadata, RowsRoundTrip) {
  exec(conn(), u"CREATE TABLE ROADS (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  struct Case {
    const char *name;
    int32_t srid, dims, srid_read;
  } cases[] = {{"2D with srid", 4326, 2, 4326}, {"3D, srid 0", 0, 3, 0}, {"4D, srid -1", -1, 4, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_SdoGeomMetadataRecord w = S_record(u"ROADS", c.srid, c.dims);
    ASSERT_EQ(db_sqltype_update_sdo_geom_metadata(conn(), &w, 0), 0) << utf8(conn()->xerr.message);
    DB_SdoGeomMetadataRecord r;
    ASSERT_EQ(
        db_sqltype_select_sdo_geom_metadata(conn(), owner().c_str(), u"ROADS", u"SHAPE", 0, &r), 0);
    EXPECT_EQ(utf8(r.table_name), "ROADS");
    EXPECT_EQ(r.srid, c.srid_read);
    ASSERT_EQ(r.dim_count, c.dims);
    for (int i = 0; i < c.dims; i++) {
      EXPECT_EQ(utf8(r.dims[i].name), utf8(w.dims[i].name));
      EXPECT_EQ(r.dims[i].lower_bound, w.dims[i].lower_bound);
      EXPECT_EQ(r.dims[i].upper_bound, w.dims[i].upper_bound);
      EXPECT_EQ(r.dims[i].tolerance, 0.5);
    }
    EXPECT_EQ(count(u"SELECT 1 FROM USER_SDO_GEOM_METADATA"), 1);
  }
  DB_SdoGeomMetadataRecord one = S_record(u"ROADS", 0, 1);
  EXPECT_EQ(db_sqltype_insert_sdo_geom_metadata(conn(), &one, 0), SE_INVALID_PARAM_VALUE);
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(db_sqltype_delete_sdo_geom_metadata(conn(), owner().c_str(), u"ROADS", u"SHAPE", 0),
              0);
  DB_SdoGeomMetadataRecord r;
  EXPECT_EQ(db_sqltype_select_sdo_geom_metadata(conn(), owner().c_str(), u"ROADS", u"SHAPE", 0, &r),
            SE_NO_SDO_METADATA);
}

// Another owner's row is read through ALL_SDO_GEOM_METADATA with the owner
// bound: found once its table is granted, absent before; names that are
// no identifiers simply find nothing.
TEST_F(SdoMetadata, AnotherOwnersRowNeedsItsTableGranted) {
  dbtest::Conn reader(kReader, instancetest::password_of(kReader));
  ASSERT_TRUE(reader.ok()) << reader.why();
  dbtest::exec(reader.get(), u"CREATE TABLE RIVERS (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  DB_SdoGeomMetadataRecord w = S_record(u"RIVERS", 8307, 2);
  ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(reader.get(), &w, 0), 0)
      << utf8(reader->xerr.message);
  db_transaction_commit(reader.get());
  DB_SdoGeomMetadataRecord r;
  EXPECT_EQ(db_sqltype_select_sdo_geom_metadata(conn(), kReader, u"RIVERS", u"SHAPE", 0, &r),
            SE_NO_SDO_METADATA);
  dbtest::exec(reader.get(), u"GRANT SELECT ON RIVERS TO " + owner());
  EXPECT_EQ(db_sqltype_select_sdo_geom_metadata(conn(), kReader, u"RIVERS", u"SHAPE", 0, &r), 0);
  EXPECT_EQ(r.srid, 8307);
  EXPECT_EQ(utf8(r.owner), "R_LAYER_READER");
  for (const char16_t *table : {u"RIVERS' OR '1'='1", u"RIVERS\" --"})
    EXPECT_EQ(
        db_sqltype_select_sdo_geom_metadata(conn(), u"R_LAYER_READER", table, u"SHAPE", 0, &r),
        SE_NO_SDO_METADATA);
  dbtest::exec(reader.get(), u"DROP TABLE RIVERS");
  EXPECT_EQ(db_sqltype_delete_sdo_geom_metadata(reader.get(), kReader, u"RIVERS", u"SHAPE", 0), 0);
  db_transaction_commit(reader.get());
}

// The rows name their tables and columns as stored, and a read compares
// them as stored: of "Gsq", "GSQ" and the column "Shape" of "Gsq", each
// name finds its own row ("gsq" none), a name in double quotes counts
// without them, and another owner's row is found by its stored names too.
TEST_F(SdoMetadata, NamesAreComparedAsStored) {
  const struct {
    const char16_t *table, *column;
    int32_t srid;
  } rows[] = {{u"Gsq", u"SHAPE", 4326}, {u"GSQ", u"SHAPE", 3857}, {u"Gsq", u"Shape", 2193}};
  for (const auto &w : rows) {
    DB_SdoGeomMetadataRecord md = S_record(w.table, w.srid, 2);
    std::u16string column = w.column;
    std::copy(column.begin(), column.end() + 1, md.column_name);
    ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(conn(), &md, 0), 0) << utf8(conn()->xerr.message);
  }
  const struct {
    const char16_t *table, *column;
    int32_t srid;  // 0: no row
  } reads[] = {{u"Gsq", u"SHAPE", 4326},     {u"GSQ", u"SHAPE", 3857}, {u"Gsq", u"Shape", 2193},
               {u"\"Gsq\"", u"SHAPE", 4326}, {u"gsq", u"SHAPE", 0},    {u"GSQ", u"Shape", 0}};
  for (const auto &c : reads) {
    SCOPED_TRACE(utf8(c.table) + "." + utf8(c.column));
    DB_SdoGeomMetadataRecord r;
    int rc = db_sqltype_select_sdo_geom_metadata(conn(), owner().c_str(), c.table, c.column, 0, &r);
    EXPECT_EQ(rc, c.srid ? 0 : SE_NO_SDO_METADATA);
    EXPECT_EQ(r.srid, c.srid);
  }
  dbtest::Conn reader(kReader, instancetest::password_of(kReader));
  ASSERT_TRUE(reader.ok()) << reader.why();
  dbtest::exec(reader.get(), u"CREATE TABLE \"Rv q\" (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  dbtest::exec(reader.get(), u"GRANT SELECT ON \"Rv q\" TO " + owner());
  DB_SdoGeomMetadataRecord theirs = S_record(u"Rv q", 8307, 2);
  ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(reader.get(), &theirs, 0), 0)
      << utf8(reader->xerr.message);
  db_transaction_commit(reader.get());
  DB_SdoGeomMetadataRecord r;
  EXPECT_EQ(db_sqltype_select_sdo_geom_metadata(conn(), kReader, u"Rv q", u"SHAPE", 0, &r), 0);
  EXPECT_EQ(r.srid, 8307);
  dbtest::exec(reader.get(), u"DROP TABLE \"Rv q\"");
  EXPECT_EQ(db_sqltype_delete_sdo_geom_metadata(reader.get(), kReader, u"Rv q", u"SHAPE", 0), 0);
  db_transaction_commit(reader.get());
}

// The row built for a layer: the extent as x and y bounds, a z dimension
// "DEFAULT_3D" and an m dimension "M" from the flags, the default
// tolerance without an srid.
TEST_F(SdoMetadata, RowBuiltFromTheLayersFlags) {
  struct Case {
    const char *name;
    int32_t flags;
    const char *names;
  } cases[] = {{"2D", 0, "X,Y"},
               {"elevation", DB_LAYER_HAS_Z, "X,Y,DEFAULT_3D"},
               {"measures", DB_LAYER_HAS_M, "X,Y,M"},
               {"both", DB_LAYER_HAS_Z | DB_LAYER_HAS_M, "X,Y,DEFAULT_3D,M"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LayerRecord layer(1, owner(), u"ROADS", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | c.flags);
    DB_SdoGeomMetadataRecord r;
    ASSERT_EQ(db_sqltype_get_sdo_metadata(conn(), &layer.r, nullptr, 0, &r), 0);
    std::string names;
    for (int i = 0; i < r.dim_count; i++) names += (i ? "," : "") + utf8(r.dims[i].name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(r.dims[0].lower_bound, 0.0);
    EXPECT_EQ(r.dims[0].upper_bound, 1000.0);
    EXPECT_EQ(r.dims[1].upper_bound, 500.0);
    EXPECT_EQ(r.dims[0].tolerance, 5e-07);
    EXPECT_LE(r.srid, 0);
    EXPECT_EQ(db_layer_is_sdo_diminfo_null(&r), 0);
  }
  DB_SdoGeomMetadataRecord empty{};
  EXPECT_EQ(db_layer_is_sdo_diminfo_null(&empty), 1);
  empty.dims[1].tolerance = NAN;
  EXPECT_EQ(db_layer_is_sdo_diminfo_null(&empty), 0);
}

// Views and geographic coordinate systems.
TEST_F(SdoMetadata, ViewAndGeodeticTests) {
  exec(conn(), u"CREATE TABLE ROADS (id INTEGER)");
  exec(conn(), u"CREATE VIEW ROADS_V AS SELECT id FROM ROADS");
  EXPECT_EQ(db_is_object_view(conn(), owner().c_str(), u"ROADS_V"), 1);
  EXPECT_EQ(db_is_object_view(conn(), owner().c_str(), u"ROADS"), 0);
  EXPECT_EQ(db_is_object_view(conn(), owner().c_str(), u"ROADS_V' OR 'x'='x"), 0);
  struct Case {
    int32_t srid;
    int geodetic;
  } cases[] = {{4326, 1}, {3857, 0}, {999999, 0}};
  for (const Case &c : cases) EXPECT_EQ(db_is_srid_geodetic(conn(), c.srid), c.geodetic) << c.srid;
}

}  // namespace
}  // namespace repotest

// Coordinate references of SDO layers against the real server: Oracle's
// text of an srid and the srid of a text; units derived from DIMINFO
// (tolerance, z and measure entries, the fallback when the bounds are too
// coarse); and the validation of an srid against a layer's reference,
// which keeps, alters or replaces the layer's spatial reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db_layers.h"
#include "db_registry.h"
#include "geometry_fixture.h"
#include "kvr_coordref.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"

namespace geomtest {
namespace {

using repotest::query;
using repotest::utf8;

class SdoCoordref : public GeometryTest {
 protected:
  void SetUp() override {
    GeometryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static const char *const kPackages[] = {"layers_util", nullptr};
    repotest::load_packages(owner(), kPackages);
  }
  std::string text_of(int32_t srid) {
    char text[4096];
    EXPECT_EQ(db_sqltype_select_cs_srs_text(conn(), srid, text, sizeof text), 0) << srid;
    return text;
  }
};

TEST_F(SdoCoordref, OracleTextsAndSridsOfCoordinateSystems) {
  std::string wgs84 = text_of(4326);
  EXPECT_EQ(wgs84.rfind("GEOGCS", 0), 0u) << wgs84;
  char text[64] = "left alone";
  EXPECT_EQ(db_sqltype_select_cs_srs_text(conn(), 999999, text, sizeof text),
            SE_SPATIALREF_NOEXIST);
  EXPECT_STREQ(text, "");

  int32_t srid = 0;
  EXPECT_EQ(db_sdo_select_cs_srid_by_srtext(conn(), wgs84.c_str(), &srid), 0);
  EXPECT_EQ(srid, 4326);
  EXPECT_EQ(db_sdo_select_cs_srid_by_srtext(conn(), "GEOGCS[\"nowhere\"]", &srid),
            SE_NO_AUTHORITY_SRID);
  EXPECT_EQ(srid, -999);
  EXPECT_EQ(db_sdo_select_cs_srid_by_srtext(conn(), "x' OR '1'='1", &srid), SE_NO_AUTHORITY_SRID)
      << "the text is a bind value";

  EXPECT_EQ(db_sdo_coordef_sys_verify_srid(conn(), 3857), 0);
  EXPECT_EQ(db_sdo_coordef_sys_verify_srid(conn(), 999999), SE_SPATIALREF_NOEXIST);

  // A statement that cannot be prepared (a connection without its session)
  // answers the prepare's own status, not a database failure.
  auto sessionless = std::make_unique<DB_ConnectionRecord>();
  srid = 7;
  EXPECT_EQ(db_sdo_select_cs_srid_by_srtext(sessionless.get(), wgs84.c_str(), &srid),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(srid, -999);
  EXPECT_EQ(db_sdo_coordef_sys_verify_srid(sessionless.get(), 3857), OCI_INVALID_HANDLE);

  // A look-up the server refuses at execute answers -51 and leaves the
  // connection's error as it was: its caller goes on without the answer.
  const struct {
    const char *statement;
    std::function<int()> lookup;
    int32_t srid;  // after the look-up
  } refused[] = {
      {"CS_SRS WHERE wktext",
       [&] { return db_sdo_select_cs_srid_by_srtext(conn(), wgs84.c_str(), &srid); }, -999},
      {"SDO_COORD_REF_SYSTEM where srid",
       [&] { return db_sdo_coordef_sys_verify_srid(conn(), 3857); }, 7},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.statement);
    conn()->xerr = DB_ExtendedErrorRecord{};
    srid = 7;
    QELOCIExecuteFault(c.statement, 1031);
    EXPECT_EQ(c.lookup(), SE_DB_IO_ERROR);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(conn()->xerr.status, 0);
    EXPECT_EQ(conn()->xerr.dbms_error, 0);
    EXPECT_EQ(conn()->xerr.message[0], 0);
    EXPECT_EQ(srid, c.srid);
  }
}

TEST_F(SdoCoordref, UnitsResolveTheToleranceOverTheDiminfoRange) {
  struct Dim {
    double lower, upper, tolerance;
  };
  struct Case {
    const char *name;
    int32_t eflags;
    int32_t dims;
    Dim d[4];
    double falsex, falsey, xyunits, falsez, zunits, falsem, munits;
  } const cases[] = {
      {"0..1000 at 0.005: 2147483647 / 6000 cut to a multiple of ten",
       0,
       2,
       {{0, 1000, 0.005}, {0, 1000, 0.005}},
       0,
       0,
       357910,
       0,
       1,
       0,
       1},
      {"tolerance 0 taken as 0.0005; origins from the lower bounds",
       0,
       2,
       {{-500, 500, 0}, {100, 300, 0}},
       -500,
       100,
       357910,
       0,
       1,
       0,
       1},
      {"z from the third entry, measures from the fourth",
       0x10000 | 0x80000,
       4,
       {{0, 1000, 0.005}, {0, 1000, 0.005}, {-100, 900, 0.001}, {0, 10, 0.00001}},
       0,
       0,
       357910,
       -100,
       357910,
       0,
       35791390},
      {"measures alone from the third entry",
       0x80000,
       3,
       {{0, 1000, 0.005}, {0, 1000, 0.005}, {5, 15, 0.00001}},
       0,
       0,
       357910,
       0,
       1,
       5,
       35791390},
      {"bounds too coarse for the tolerance, an empty column: origin 0, units 1",
       DB_STORAGE_SDO_GEOMETRY | 0x1e,
       2,
       {{0, 1e10, 1e-9}, {0, 1e10, 1e-9}},
       0,
       0,
       1,
       0,
       1,
       0,
       1},
  };
  // The column whose real extent the coarse case reads: empty, with its
  // metadata row as the coarse case gives it.
  repotest::exec(conn(), u"CREATE TABLE parcels (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  DB_SdoGeomMetadataRecord row{};
  SES_wstrcpy(row.owner, owner().c_str());
  SES_wstrcpy(row.table_name, u"PARCELS");
  SES_wstrcpy(row.column_name, u"SHAPE");
  row.dim_count = 2;
  row.dims[0] = {{u'X'}, 0, 1e10, 1e-9};
  row.dims[1] = {{u'Y'}, 0, 1e10, 1e-9};
  ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(conn(), &row, conn()->dbms_release), 0)
      << repotest::utf8(conn()->xerr.message);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_SdoGeomMetadataRecord md{};
    SES_wstrcpy(md.owner, owner().c_str());
    SES_wstrcpy(md.table_name, u"PARCELS");
    SES_wstrcpy(md.column_name, u"SHAPE");
    md.dim_count = c.dims;
    for (int i = 0; i < c.dims; i++)
      md.dims[i] = {{}, c.d[i].lower, c.d[i].upper, c.d[i].tolerance};
    SE_LayerRecord layer{};
    layer.eflags = c.eflags;
    ASSERT_EQ(KvrCoordRefCreate(&layer.coordref), 0);
    layer.coordref->falsez = layer.coordref->falsem = 77;
    EXPECT_EQ(db_sqltype_set_layer_coordref(conn(), &md, &layer), 0);
    const KvrCoordRefRecord &cr = *layer.coordref;
    EXPECT_EQ(cr.falsex, c.falsex);
    EXPECT_EQ(cr.falsey, c.falsey);
    EXPECT_EQ(cr.xyunits, c.xyunits);
    EXPECT_EQ(cr.falsez, c.falsez);
    EXPECT_EQ(cr.zunits, c.zunits);
    EXPECT_EQ(cr.falsem, c.falsem);
    EXPECT_EQ(cr.munits, c.munits);
    EXPECT_EQ(layer.minx, c.d[0].lower);
    EXPECT_EQ(layer.maxy, c.d[1].upper);
    EXPECT_EQ(md.dims[0].upper_bound, c.d[0].upper) << "the record's bounds stay";
    EXPECT_EQ(md.dims[1].lower_bound, c.d[1].lower);
    ASSERT_NE(cr.description, nullptr);
    EXPECT_STREQ(cr.description, "UNKNOWN");
    KvrCoordRefFree(layer.coordref);
  }
  // With values, the column's extent replaces the coarse bounds: in the
  // layer, its false origin and the record's X and Y entries (their
  // tolerances stay).
  repotest::exec(conn(),
                 u"INSERT INTO parcels VALUES (1, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), "
                 u"MDSYS.SDO_ORDINATE_ARRAY(10, 20, 410, 220)))");
  {
    DB_SdoGeomMetadataRecord md = row;
    SE_LayerRecord layer{};
    layer.eflags = DB_STORAGE_SDO_GEOMETRY | 0x1e;
    ASSERT_EQ(KvrCoordRefCreate(&layer.coordref), 0);
    EXPECT_EQ(db_sqltype_set_layer_coordref(conn(), &md, &layer), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(std::vector<double>({md.dims[0].lower_bound, md.dims[0].upper_bound,
                                   md.dims[1].lower_bound, md.dims[1].upper_bound}),
              std::vector<double>({10, 410, 20, 220}));
    EXPECT_EQ(std::vector<double>({md.dims[0].tolerance, md.dims[1].tolerance}),
              std::vector<double>({1e-9, 1e-9}));
    EXPECT_EQ(std::vector<double>({layer.coordref->falsex, layer.coordref->falsey, layer.minx,
                                   layer.maxx, layer.miny, layer.maxy}),
              std::vector<double>({10, 20, 10, 410, 20, 220}));
    KvrCoordRefFree(layer.coordref);
  }
  // Ranges below about 4e-11 give units past what a 64-bit integer holds:
  // 2147483647 / 6e-11, kept (not 1, as a conversion of the units to a
  // 64-bit integer left them). A range no double's units hold (a denormal
  // one) answers -33.
  for (const double range : {1e-11, 1e-320}) {
    SCOPED_TRACE(range);
    DB_SdoGeomMetadataRecord md = row;
    md.dims[0] = {{u'X'}, 0, range, 1e-12};
    md.dims[1] = {{u'Y'}, 0, range, 1e-12};
    SE_LayerRecord layer{};
    ASSERT_EQ(KvrCoordRefCreate(&layer.coordref), 0);
    const int rc = db_sqltype_set_layer_coordref(conn(), &md, &layer);
    if (range > 1e-300) {
      EXPECT_EQ(rc, 0);
      // Past 2^53 a double is a whole number spaced thousands apart: the
      // cut of its last digit is within its last bits.
      const double units = 2147483647.0 / (range * 6);
      EXPECT_DOUBLE_EQ(layer.coordref->xyunits, units);
      EXPECT_EQ(std::floor(layer.coordref->xyunits), layer.coordref->xyunits);
    } else {
      EXPECT_EQ(rc, SE_INVALID_COORDREF);
    }
    KvrCoordRefFree(layer.coordref);
  }
  DB_SdoGeomMetadataRecord one{};
  one.dim_count = 1;
  SE_LayerRecord layer{};
  EXPECT_EQ(db_sqltype_set_layer_coordref(conn(), &one, &layer), SE_NO_SDO_METADATA);
}

// The layer of srid 1 ("UNKNOWN"): an srid Oracle lacks changes nothing;
// a different system is written into the layer's own spatial reference
// while it is the only user; shared with a layer of another storage, the
// layer moves to a new spatial reference; an equal system changes nothing.
TEST_F(SdoCoordref, ValidationKeepsAltersOrReplacesTheLayersReference) {
  const int32_t sdo = DB_STORAGE_SDO_GEOMETRY | 0x1e;
  make_layer(1, sdo, 0);
  auto references = [&] { return query(conn(), u"SELECT count(*) FROM spatial_references"); };
  auto row = [&](int32_t srid) {
    return query(conn(),
                 u"SELECT auth_name || ':' || auth_srid FROM spatial_references WHERE "
                 u"srid = " +
                     S16(srid));
  };
  int32_t out = -1;
  EXPECT_EQ(db_sqltype_validate_spatial_ref_text(conn(), layer(1), 999999, &out), 0);
  EXPECT_EQ(out, 0) << "the layer keeps its own projection";
  EXPECT_EQ(references(), "1");
  EXPECT_EQ(row(1), ":");

  ASSERT_EQ(db_sqltype_validate_spatial_ref_text(conn(), layer(1), 4326, &out), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(out, 4326);
  EXPECT_EQ(references(), "1") << "altered in place";
  EXPECT_EQ(row(1).substr(0, 6), "ORACLE");
  EXPECT_EQ(row(1).substr(row(1).find(':')), ":4326");
  EXPECT_EQ(query(conn(), u"SELECT substr(srtext, 1, 6) FROM spatial_references WHERE srid = 1"),
            "GEOGCS")
      << "an UNKNOWN reference takes Oracle's text";

  make_layer(2, DB_STORAGE_QELBINARY | 0x1e, 100);
  ASSERT_EQ(db_sqltype_validate_spatial_ref_text(conn(), layer(1), 3857, &out), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(out, 3857);
  EXPECT_EQ(references(), "2");
  EXPECT_EQ(query(conn(), u"SELECT srid FROM layers WHERE layer_id = 1"), "2");
  EXPECT_EQ(query(conn(), u"SELECT srid FROM layers WHERE layer_id = 2"), "1");
  EXPECT_EQ(row(2).substr(row(2).find(':')), ":3857");
  EXPECT_EQ(row(1).substr(row(1).find(':')), ":4326") << "the other layer's stays";

  // The same system as the layer's own: nothing changes.
  SE_LayerRecord same = *layer(2);
  KvrCoordRefRecord *cref = nullptr;
  ASSERT_EQ(KvrCoordRefCreate(&cref), 0);
  ASSERT_EQ(KvrCoordRefSetByDescription(cref, text_of(4326).c_str()), 0);
  cref->srid = 1;
  same.coordref = cref;
  EXPECT_EQ(db_sqltype_validate_spatial_ref_text(conn(), &same, 4326, &out), 0);
  EXPECT_EQ(out, 4326);
  EXPECT_EQ(references(), "2");
  KvrCoordRefFree(cref);
}

}  // namespace
}  // namespace geomtest

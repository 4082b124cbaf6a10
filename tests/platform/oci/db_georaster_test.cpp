// GeoRaster on the server: SDO_GEORASTER values with their metadata
// documents through object binds and defines, raster data tables of
// SDO_RASTER blocks, the DML trigger that lets a raster's blocks go with
// the last row naming it, pyramids generated and deleted, and the XPath
// functions with a namespace argument.
#include <gtest/gtest.h>

#include <string>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

const OraText *ot(const std::string &s) { return reinterpret_cast<const OraText *>(s.data()); }

// The structures a type generator writes for SDO_GEORASTER.
struct SdoPoint {
  OCINumber x, y, z;
};
struct SdoGeometry {
  OCINumber gtype, srid;
  SdoPoint point;
  OCIArray *elem_info;
  OCIArray *ordinates;
};
struct SdoGeoRaster {
  OCINumber raster_type;
  SdoGeometry extent;
  OCIString *rdt;
  OCINumber raster_id;
  xmldocnode *metadata;
};
struct SdoPointInd {
  OCIInd atomic, x, y, z;
};
struct SdoGeometryInd {
  OCIInd atomic, gtype, srid;
  SdoPointInd point;
  OCIInd elem_info, ordinates;
};
struct SdoGeoRasterInd {
  OCIInd atomic, raster_type;
  SdoGeometryInd extent;
  OCIInd rdt, raster_id, metadata;
};

const char kNs[] = "xmlns=\"http://xmlns.oracle.com/spatial/georaster\"";

// The metadata of an 8 x 8 raster of one band of 8-bit cells in 4 x 4 blocks.
std::string S_metadata(int id) {
  return "<georasterMetadata xmlns=\"http://xmlns.oracle.com/spatial/georaster\">"
         "<objectInfo><rasterType>20001</rasterType><isBlank>false</isBlank></objectInfo>"
         "<rasterInfo><cellRepresentation>UNDEFINED</cellRepresentation>"
         "<cellDepth>8BIT_U</cellDepth><totalDimensions>2</totalDimensions>"
         "<dimensionSize type=\"ROW\"><size>8</size></dimensionSize>"
         "<dimensionSize type=\"COLUMN\"><size>8</size></dimensionSize>"
         "<blocking><type>REGULAR</type><rowBlockSize>4</rowBlockSize>"
         "<columnBlockSize>4</columnBlockSize></blocking><interleaving>BSQ</interleaving>"
         "<pyramid><type>NONE</type></pyramid><compression><type>NONE</type></compression>"
         "</rasterInfo><layerInfo><layerDimension>BAND</layerDimension>"
         "<subLayer><layerNumber>1</layerNumber><colorMap><colors>"
         "<cell value=\"0\" red=\"10\" green=\"20\" blue=\"" +
         std::to_string(id) +
         "\"/><cell value=\"1\" red=\"11\" green=\"21\" blue=\"31\"/></colors></colorMap>"
         "</subLayer></layerInfo></georasterMetadata>";
}

// The hex text of level-0 block (r, c): cell (y, x) of the raster holds
// 8 y + x.
std::string S_block_hex(int r, int c) {
  std::string hex;
  const char *digits = "0123456789ABCDEF";
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      int v = 8 * (4 * r + y) + 4 * c + x;
      hex += digits[v / 16];
      hex += digits[v % 16];
    }
  return hex;
}

class OciGeoRaster : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("GEOR", "pw"); }
  void SetUp() override { ASSERT_EQ(s.logon("GEOR", "pw"), OCI_SUCCESS) << errtext(s.err); }
  OCIType *type(const std::string &schema, const std::string &name) {
    std::string sc = s.text(schema), nm = s.text(name);
    OCIType *t = nullptr;
    EXPECT_EQ(OCITypeByName(s.env, s.err, s.svc, ot(sc), ub4(sc.size()), ot(nm), ub4(nm.size()),
                            nullptr, 0, OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &t),
              OCI_SUCCESS)
        << errtext(s.err);
    return t;
  }
  // A raster's table, its raster data table and the DML trigger.
  void make(const std::string &table, const std::string &rdt) {
    s.exec("DROP TABLE " + table);
    s.exec("DROP TABLE " + rdt);
    s.must("CREATE TABLE " + table + " (id INTEGER, r SDO_GEORASTER)");
    s.must("CREATE TABLE " + rdt + " OF MDSYS.SDO_RASTER (CONSTRAINT " + rdt +
           "_pk PRIMARY KEY (rasterId, pyramidLevel, bandBlockNumber, rowBlockNumber, "
           "columnBlockNumber))");
    s.must("BEGIN MDSYS.SDO_GEOR_UTL.createDMLTrigger ('" + table + "', 'R'); END;");
  }
  // Row id of table with raster id of rdt, and its four level-0 blocks.
  void raster(const std::string &table, const std::string &rdt, int id) {
    s.must("INSERT INTO " + table + " VALUES (" + std::to_string(id) +
           ", MDSYS.SDO_GEORASTER(20001, NULL, '" + rdt + "', " + std::to_string(id) +
           ", XMLTYPE('" + S_metadata(id) + "')))");
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c)
        s.must("INSERT INTO " + rdt +
               " (rasterId, pyramidLevel, bandBlockNumber, rowBlockNumber, columnBlockNumber, "
               "rasterBlock) VALUES (" +
               std::to_string(id) + ", 0, 0, " + std::to_string(r) + ", " + std::to_string(c) +
               ", HEXTORAW('" + S_block_hex(r, c) + "'))");
  }
  std::string value(const std::string &table, int id, const std::string &path) {
    return s.scalar("SELECT EXTRACTVALUE(t.r.metadata, '" + path + "', '" + kNs + "') FROM " +
                    table + " t WHERE id = " + std::to_string(id));
  }
  Session s;
};

// The document's elements found through paths in the namespace the call
// declares: values, attribute values, presence, and its cells one by one.
TEST_F(OciGeoRaster, XPathFunctionsReadTheMetadataInItsNamespace) {
  make("gx", "gx_rdt");
  raster("gx", "GX_RDT", 3);
  EXPECT_EQ(value("gx", 3, "/georasterMetadata/rasterInfo/cellDepth"), "8BIT_U");
  EXPECT_EQ(value("gx", 3, "/georasterMetadata/rasterInfo/dimensionSize[@type=\"COLUMN\"]/size"),
            "8");
  EXPECT_EQ(value("gx", 3, "/georasterMetadata/rasterInfo/dimensionSize[@type=\"BAND\"]/size"),
            "<null>");
  EXPECT_EQ(s.scalar("SELECT EXISTSNODE(t.r.metadata, '/georasterMetadata/layerInfo/subLayer/"
                     "colorMap', '" +
                     std::string(kNs) + "') FROM gx t"),
            "1");
  EXPECT_EQ(
      s.scalar("SELECT EXISTSNODE(t.r.metadata, '/georasterMetadata/spatialReferenceInfo', '" +
               std::string(kNs) + "') FROM gx t"),
      "0");
  // Without the namespace the elements are not found.
  EXPECT_EQ(s.scalar("SELECT EXISTSNODE(t.r.metadata, '/georasterMetadata') FROM gx t"), "0");
  EXPECT_EQ(
      s.scalar("SELECT SUM(TO_NUMBER(EXTRACTVALUE(value(u), 'cell/@blue', '" + std::string(kNs) +
               "'))) FROM gx t, TABLE(XMLSEQUENCE(EXTRACT(t.r.metadata, "
               "'/georasterMetadata/layerInfo/subLayer/colorMap/colors/cell', '" +
               kNs + "'))) u WHERE t.r.rasterid = 3"),
      "34");
}

// A value bound with its metadata document goes in, comes back through an
// object define with the same document, and a NULL document stays NULL.
TEST_F(OciGeoRaster, ValuesWithTheirDocumentsRoundTrip) {
  make("gv", "gv_rdt");
  OCIType *tdo = type("MDSYS", "SDO_GEORASTER");
  ASSERT_NE(tdo, nullptr);
  xmlctx *x = OCIXmlDbInitXmlCtx(s.env, s.svc, s.err, nullptr, 0);
  ASSERT_NE(x, nullptr);
  SdoGeoRaster *g = nullptr;
  ASSERT_EQ(OCIObjectNew(s.env, s.err, s.svc, OCI_TYPECODE_OBJECT, tdo, nullptr,
                         OCI_DURATION_SESSION, FALSE, reinterpret_cast<void **>(&g)),
            OCI_SUCCESS)
      << errtext(s.err);
  SdoGeoRasterInd *gi = nullptr;
  ASSERT_EQ(OCIObjectGetInd(s.env, s.err, g, reinterpret_cast<void **>(&gi)), OCI_SUCCESS);
  for (int id = 1; id <= 2; ++id) {
    double v = 20001, rid = id;
    ASSERT_EQ(OCINumberFromReal(s.err, &v, sizeof v, &g->raster_type), OCI_SUCCESS);
    ASSERT_EQ(OCINumberFromReal(s.err, &rid, sizeof rid, &g->raster_id), OCI_SUCCESS);
    std::string rdt = s.text("GV_RDT");
    ASSERT_EQ(OCIStringAssignText(s.env, s.err, ot(rdt), ub4(rdt.size()), &g->rdt), OCI_SUCCESS);
    gi->atomic = gi->raster_type = gi->rdt = gi->raster_id = OCI_IND_NOTNULL;
    gi->extent.atomic = OCI_IND_NULL;
    if (g->metadata) XmlFreeDocument(x, g->metadata);
    g->metadata = nullptr;
    gi->metadata = OCI_IND_NULL;
    if (id == 1) {
      const std::u16string buffer = u"buffer", length = u"buffer_length";
      std::string text = S_metadata(id);
      xmlerr e = 1;
      g->metadata =
          XmlLoadDom(x, &e, buffer.c_str(), text.data(), length.c_str(), ub4(text.size()), nullptr);
      ASSERT_NE(g->metadata, nullptr);
      gi->metadata = OCI_IND_NOTNULL;
    }
    OCIStmt *ins = s.prepare("INSERT INTO gv VALUES (" + std::to_string(id) + ", :g)");
    OCIBind *b = nullptr;
    std::string ng = s.text(":g");
    ASSERT_EQ(OCIBindByName(ins, &b, s.err, ot(ng), sb4(ng.size()), nullptr, 0, SQLT_NTY, nullptr,
                            nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindObject(b, s.err, tdo, reinterpret_cast<void **>(&g), nullptr,
                            reinterpret_cast<void **>(&gi), nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
    OCIHandleFree(ins, OCI_HTYPE_STMT);
  }
  EXPECT_EQ(OCIObjectFree(s.env, s.err, g, OCI_OBJECTFREE_FORCE), OCI_SUCCESS);
  EXPECT_EQ(value("gv", 1, "/georasterMetadata/objectInfo/rasterType"), "20001");
  EXPECT_EQ(s.scalar("SELECT t.r.rasterdatatable FROM gv t WHERE id = 2"), "GV_RDT");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM gv t WHERE t.r.metadata IS NULL"), 1);

  OCIStmt *sel = s.prepare("SELECT r FROM gv ORDER BY id");
  SdoGeoRaster *r = nullptr;
  SdoGeoRasterInd *ri = nullptr;
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(sel, &d, s.err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDefineObject(d, s.err, tdo, reinterpret_cast<void **>(&r), nullptr,
                            reinterpret_cast<void **>(&ri), nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ri->metadata, OCI_IND_NOTNULL);
  ASSERT_NE(r->metadata, nullptr);
  char out[4096] = {0};
  const std::u16string buffer = u"buffer", length = u"buffer_length";
  ub4 n = XmlSaveDom(x, nullptr, reinterpret_cast<xmlnode *>(r->metadata), buffer.c_str(), out,
                     length.c_str(), ub4(sizeof out - 1), nullptr);
  EXPECT_GT(n, 0u);
  EXPECT_NE(std::string(out).find("blue=\"1\""), std::string::npos) << out;
  double rid = 0;
  EXPECT_EQ(OCINumberToReal(s.err, &r->raster_id, sizeof rid, &rid), OCI_SUCCESS);
  EXPECT_EQ(rid, 1);
  ASSERT_EQ(OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(ri->metadata, OCI_IND_NULL);
  EXPECT_EQ(r->metadata, nullptr) << "no document of the row before";
  OCIHandleFree(sel, OCI_HTYPE_STMT);
  OCIXmlDbFreeXmlCtx(x);
}

// A raster's blocks stay while any row of the schema names the raster and
// go with the last one; an update to another raster lets the old one go.
TEST_F(OciGeoRaster, BlocksGoWithTheLastRowNamingTheRaster) {
  make("gt", "gt_rdt");
  make("gt2", "gt2_rdt");
  raster("gt", "GT_RDT", 1);
  raster("gt", "GT_RDT", 2);
  s.must("INSERT INTO gt2 SELECT * FROM gt WHERE id = 1");
  auto blocks = [&](int id) {
    return s.count("SELECT COUNT(*) FROM gt_rdt WHERE rasterId = " + std::to_string(id));
  };
  s.must("DELETE FROM gt WHERE id = 1");
  EXPECT_EQ(blocks(1), 4) << "gt2 still names raster 1";
  s.must("DELETE FROM gt2");
  EXPECT_EQ(blocks(1), 0);
  s.must("UPDATE gt SET id = 5 WHERE id = 2");
  EXPECT_EQ(blocks(2), 4) << "the raster did not change";
  s.must("UPDATE gt SET r = NULL");
  EXPECT_EQ(blocks(2), 0);
}

// The trigger procedure reads a name as SQL writes it: a table named in
// double quotes keeps its case and blank, and its trigger lets the blocks
// of its raster go with the row.
TEST_F(OciGeoRaster, TheTriggerOfATableNamedInQuotes) {
  make("\"Gt q\"", "gtq_rdt");
  raster("\"Gt q\"", "GTQ_RDT", 1);
  s.must("DELETE FROM \"Gt q\"");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM gtq_rdt"), 0);
}

// generatePyramid makes the levels from level 0 by the resampling asked
// for and says so in the metadata; deletePyramid takes them away again.
TEST_F(OciGeoRaster, PyramidsGeneratedAndDeleted) {
  make("gp", "gp_rdt");
  raster("gp", "GP_RDT", 4);
  auto pyramid = [&](const std::string &op) {
    s.must(
        "DECLARE gr mdsys.sdo_georaster; BEGIN SELECT r INTO gr FROM gp t WHERE id = 4 FOR "
        "UPDATE; " +
        op + " UPDATE gp t SET r = gr WHERE id = 4; COMMIT; END;");
  };
  pyramid("sdo_geor.generatePyramid (gr, 'rLevel=2, resampling=NN');");
  EXPECT_EQ(value("gp", 4, "/georasterMetadata/rasterInfo/pyramid/type"), "DECREASE");
  EXPECT_EQ(value("gp", 4, "/georasterMetadata/rasterInfo/pyramid/maxLevel"), "2");
  EXPECT_EQ(value("gp", 4, "/georasterMetadata/rasterInfo/pyramid/resampling"), "NN");
  EXPECT_EQ(value("gp", 4, "/georasterMetadata/layerInfo/subLayer/colorMap/colors/cell[1]/@blue"),
            "4")
      << "the rest of the document kept";
  // Level 1: 4 x 4 cells in one block, cell (y, x) from level 0 at (2y, 2x).
  std::string level1;
  const char *digits = "0123456789ABCDEF";
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      int v = 8 * 2 * y + 2 * x;
      level1 += digits[v / 16];
      level1 += digits[v % 16];
    }
  EXPECT_EQ(s.scalar("SELECT RAWTOHEX(rasterBlock) FROM gp_rdt WHERE rasterId = 4 AND "
                     "pyramidLevel = 1"),
            level1);
  // Level 2: 2 x 2 cells (padded to the block) from level 1 at (2y, 2x).
  EXPECT_EQ(s.scalar("SELECT SUBSTR(RAWTOHEX(rasterBlock), 1, 4) FROM gp_rdt WHERE rasterId = 4 "
                     "AND pyramidLevel = 2"),
            "0004");
  // The mean of the four cells each cell covers.
  pyramid("sdo_geor.generatePyramid (gr, 'rLevel=1, resampling=BILINEAR');");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM gp_rdt WHERE rasterId = 4 AND pyramidLevel = 2"), 0);
  EXPECT_EQ(s.scalar("SELECT SUBSTR(RAWTOHEX(rasterBlock), 1, 4) FROM gp_rdt WHERE rasterId = 4 "
                     "AND pyramidLevel = 1"),
            "0507")
      << "(0 + 1 + 8 + 9 + 2) / 4 = 5, (2 + 3 + 10 + 11 + 2) / 4 = 7";
  pyramid("sdo_geor.deletePyramid (gr);");
  EXPECT_EQ(value("gp", 4, "/georasterMetadata/rasterInfo/pyramid/type"), "NONE");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM gp_rdt WHERE rasterId = 4 AND pyramidLevel > 0"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM gp_rdt WHERE rasterId = 4"), 4);
  // A resampling it does not know.
  EXPECT_NE(s.exec("DECLARE gr mdsys.sdo_georaster; BEGIN SELECT r INTO gr FROM gp WHERE id = 4; "
                   "sdo_geor.generatePyramid (gr, 'rLevel=1, resampling=SPLINE'); END;"),
            OCI_SUCCESS);
}

}  // namespace

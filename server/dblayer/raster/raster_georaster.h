// Private to the raster subsystem's GeoRaster modules (raster_georaster_*.cpp):
// the MDSYS.SDO_GEORASTER object image with its indicators, the metadata
// namespace and the XPath texts of the values the band query reads, and
// what the modules share: the metadata document pieces
// (raster_georaster_metadata.cpp), the fetch array and band reads
// (raster_georaster_read.cpp) and the raster id a condition selects
// (raster_georaster_lookup.cpp). Nothing here is seen outside raster/.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "db_ora_errors.h"
#include "db_raster.h"
#include "qel_raster.h"
#include "qel_status.h"
#include "raster_internal.h"
#include "raster_stream.h"

// ---- Object images ------------------------------------------------------------------

// MDSYS.SDO_GEORASTER as the object cache lays it out, with its indicators.
struct SDO_POINT_IMAGE {
  OCINumber x, y, z;
};
struct SDO_GEOMETRY_IMAGE {
  OCINumber gtype, srid;
  SDO_POINT_IMAGE point;
  OCIArray *elem_info;
  OCIArray *ordinates;
};
struct SDO_GEORASTER_TYPE {
  OCINumber rasterType;
  SDO_GEOMETRY_IMAGE spatialExtent;
  OCIString *rasterDataTable;
  OCINumber rasterID;
  xmldocnode *metadata;
};
struct SDO_POINT_IND {
  OCIInd atomic, x, y, z;
};
struct SDO_GEOMETRY_IND {
  OCIInd atomic, gtype, srid;
  SDO_POINT_IND point;
  OCIInd elem_info, ordinates;
};
struct SDO_GEORASTER_ind {
  OCIInd atomic, rasterType;
  SDO_GEOMETRY_IND spatialExtent;
  OCIInd rasterDataTable, rasterID, metadata;
};

constexpr sb2 kNull = -1, kPresent = 0;

// Oracle's GeoRaster metadata namespace, and the namespace argument of the
// SQL XPath functions that declares it the default namespace.
const char kNamespace[] = "http://xmlns.oracle.com/spatial/georaster";
const char16_t kNsArg[] = u"'xmlns=\"http://xmlns.oracle.com/spatial/georaster\"'";

// The nodes the band query tests (result positions 1-3) and the values it
// reads (positions 4-20).
const char16_t *const kXPathNode[] = {
    u"'/georasterMetadata/spatialReferenceInfo'",
    u"'/georasterMetadata/layerInfo/subLayer/colorMap'",
    u"'/georasterMetadata/layerInfo/subLayer/statisticDataset'",
};
const char16_t *const kXPathValue[] = {
    u"'/georasterMetadata/rasterInfo/cellDepth'",
    u"'/georasterMetadata/rasterInfo/dimensionSize[@type=\"COLUMN\"]/size'",
    u"'/georasterMetadata/rasterInfo/dimensionSize[@type=\"ROW\"]/size'",
    u"'/georasterMetadata/rasterInfo/dimensionSize[@type=\"BAND\"]/size'",
    u"'/georasterMetadata/rasterInfo/blocking/columnBlockSize'",
    u"'/georasterMetadata/rasterInfo/blocking/rowBlockSize'",
    u"'/georasterMetadata/rasterInfo/blocking/bandBlockSize'",
    u"'/georasterMetadata/rasterInfo/interleaving'",
    u"'/georasterMetadata/rasterInfo/pyramid/type'",
    u"'/georasterMetadata/rasterInfo/pyramid/resampling'",
    u"'/georasterMetadata/rasterInfo/pyramid/maxLevel'",
    u"'/georasterMetadata/rasterInfo/compression/type'",
    u"'/georasterMetadata/spatialReferenceInfo/modelType'",
    u"'/georasterMetadata/spatialReferenceInfo/spatialResolution[@dimensionType=\"X\"]/resolution'",
    u"'/georasterMetadata/spatialReferenceInfo/spatialResolution[@dimensionType=\"Y\"]/resolution'",
    u"'/georasterMetadata/spatialReferenceInfo/polynomialModel/pPolynomial/"
    u"polynomialCoefficients'",
    u"'/georasterMetadata/spatialReferenceInfo/polynomialModel/rPolynomial/"
    u"polynomialCoefficients'",
};
constexpr int kNodeCount = 3, kValueCount = 17;

// Pixel types by cell depth (the code: bits times 8, plus 1 signed, plus 2
// real; 64-bit real 512).
const struct {
  const char *depth;
  int32_t code;
} kCellDepths[] = {{"1BIT", 8},         {"4BIT", 32},       {"8BIT_U", 64},   {"8BIT_S", 65},
                   {"16BIT_U", 128},    {"16BIT_S", 129},   {"32BIT_U", 256}, {"32BIT_S", 257},
                   {"32BIT_REAL", 258}, {"64BIT_REAL", 512}};

inline const SE_WCHAR *db_geor_w(const std::u16string &s) {
  return reinterpret_cast<const SE_WCHAR *>(s.c_str());
}

inline std::u16string db_geor_u16(const SE_WCHAR *w) {
  return w ? std::u16string(reinterpret_cast<const char16_t *>(w)) : std::u16string();
}

// True for a stream over a GeoRaster column.
inline bool db_geor_stream_is_geor(const DB_StreamRecord *s) {
  return s && s->raster_storage_kind == DB_RASTER_KIND_GEORASTER;
}

// The stream's MDSYS.SDO_GEORASTER type, described once.
inline OCIType *db_geor_tdo(DB_StreamRecord *s, DB_RasterStreamState &) {
  return db_raster_value_tdo(s, u"MDSYS.SDO_GEORASTER");
}

// ---- Metadata document pieces (raster_georaster_metadata.cpp)

namespace dbGeorUtil {

// The cellDepth of bits 16-31 of band_types ("UNKNOWN" for another code).
const char *getBitDepth(int32_t band_types);
// The pyramid levels a side of size cells in blocks of block_size allows
// (the integer part of log2(size / block size), 0 for one block).
int getLevel(int size, int block_size);
// The levels both sides allow.
int getMaxLevel(int columns, int rows, int column_block_size, int row_block_size);
// The last level a raster can have: its larger side a single cell.
int getLevelLimit(int columns, int rows);
// The colorMap of map under parent, or under a new subLayer 1 of it
// (returned); nothing for no map.
XERCES_CPP_NAMESPACE::DOMElement *colormapToXML(QelXMLDocument &d,
                                                XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const RasterColormap *map, bool new_sublayer);
// The statisticDataset of stats under parent, or under a new subLayer of
// layer; nothing for no statistics.
void statsToXML(QelXMLDocument &d, XERCES_CPP_NAMESPACE::DOMElement *parent,
                const SeStatistics *stats, bool new_sublayer, int layer);
// The spatialReferenceInfo of an extent over columns x rows cells.
void extentToXML(QelXMLDocument &d, XERCES_CPP_NAMESPACE::DOMElement *parent, double minx,
                 double miny, double maxx, double maxy, int columns, int rows);

}  // namespace dbGeorUtil

// The text of a document of the XML context ("" for none).
std::string db_geor_doc_text(void *context, xmldocnode *doc);
// A document of the XML context holding text; null when it does not load
// (*e says why).
xmldocnode *db_geor_doc_load(void *context, const std::string &text, xmlerr *e);
// The document's text without the XML declaration.
std::string db_geor_text_without_declaration(QelXMLDocument &d);

// ---- Fetched values (raster_georaster_read.cpp)

// The stream's fetch array of values; at least two rows: the raster-id
// lookup reads two to find a second. Nothing for another storage kind.
void db_geor_init_array(DB_StreamRecord *s);
// The raster id and raster data table of the value at slot (0 for NULL).
int32_t db_geor_slot_id(DB_StreamRecord *s, size_t slot, std::u16string *table);
// Reads the metadata of the rasters ids names (at most the stream's array
// size at once) into bands, by raster id; -446 for metadata that is no
// raster's.
void db_geor_read_metadata(DB_StreamRecord *s, const std::vector<int32_t> &ids,
                           std::map<int32_t, std::vector<SE_RasterBandRecord>> *bands);
// The most bands a raster can have: the tile queries name each band by a
// placeholder of its own, and one statement holds at most 65,535.
constexpr int64_t kGeorMaxBands = 65535;
// A count or size of a metadata document's text (UTF-16, null for none
// read as ""): decimal digits (blanks around them allowed) of a value from
// low to high; anything else is no raster's and is refused with -446 and
// message (thrown, recorded on the stream).
int32_t db_geor_metadata_number(DB_StreamRecord *s, const SE_WCHAR *text, int64_t low, int64_t high,
                                const char *message);

// ---- Raster ids (raster_georaster_lookup.cpp)

// The raster id of the one GeoRaster value the stream's condition (and
// row) selects in table: -235 when none; -42 for a condition that is not
// one condition; more than one fails as a select into one value does.
int32_t db_geor_selected_raster_id(DB_StreamRecord *s, const SE_RasterColumnRecord *r,
                                   const std::u16string &table, const STREAM_ROW *row);

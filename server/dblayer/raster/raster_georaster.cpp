// GeoRaster values (MDSYS.SDO_GEORASTER objects): the metadata document
// composed for a raster written through a stream and the object bound
// with it; the fetch array of a query and the bands each fetched value's
// metadata describes, read with one statement of XPath functions per
// fetched batch; the raster-id lookup; the colour map and band statistics
// kept in the metadata as auxiliary objects; and the pyramid generated or
// deleted through the GeoRaster package. Tiles live in the raster data
// table (raster_tiles.cpp writes them, raster_tile_query.cpp reads them).
//
// Invariants:
//   1. The write value and its indicator structure stay where the statement
//      bound them for the stream's life; each row rewrites them, its
//      metadata document replacing (and freeing) the previous row's.
//   2. A stored document is read and edited as its text with a namespace-
//      aware DOM (OracleXMLDoc) and handed back to the object as a new
//      document of the XML context.
//   3. Band lists of a batch are matched to its rows by raster id, so rows
//      without a raster, and rows sharing one, get what they hold.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "qel_status.h"
#include "qel_string.h"
#include "raster_internal.h"
#include "raster_stream.h"

XERCES_CPP_NAMESPACE_USE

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

namespace {

constexpr sb2 kNull = -1, kPresent = 0;
constexpr int32_t kMaxColormapCells = 512;

// Oracle's GeoRaster metadata namespace, and the namespace argument of the
// SQL XPath functions that declares it the default namespace.
const char kNamespace[] = "http://xmlns.oracle.com/spatial/georaster";
const char16_t kNsArg[] = u"'xmlns=\"http://xmlns.oracle.com/spatial/georaster\"'";
const char16_t kColormapPath[] = u"'/georasterMetadata/layerInfo/subLayer/colorMap/colors/cell'";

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

const SE_WCHAR *S_w(const std::u16string &s) {
  return reinterpret_cast<const SE_WCHAR *>(s.c_str());
}

std::u16string S_u16(const SE_WCHAR *w) {
  return w ? std::u16string(reinterpret_cast<const char16_t *>(w)) : std::u16string();
}

// The 8-bit text of a UTF-16 value of the metadata (its characters are
// ASCII).
std::string S_narrow(const SE_WCHAR *w) {
  std::string out;
  for (; w && *w; ++w) out.push_back(*w < 128 ? char(*w) : '?');
  return out;
}

int32_t S_keys(const DB_StreamRecord *s) {
  int32_t n = s->stream_settings.array_size;
  return n < 1 ? 1 : (n > DB_STREAM_MAX_ARRAY_SIZE ? DB_STREAM_MAX_ARRAY_SIZE : n);
}

bool S_geor(const DB_StreamRecord *s) {
  return s && s->raster_storage_kind == DB_RASTER_KIND_GEORASTER;
}

OCIType *S_tdo(DB_StreamRecord *s, DB_RasterStreamState &st) {
  if (!st.value_tdo) {
    QelOCI oci(s->connection);
    st.value_tdo = oci.getTDO("MDSYS.SDO_GEORASTER");
  }
  return st.value_tdo;
}

// Logs "\nError: %s\n       %s\n" and throws status (the stream's
// extended error holds the message).
[[noreturn]] void S_throw_error(DB_StreamRecord *s, int status, const char *function,
                                const char *message) {
  if (s) {
    s->extended_error.status = status;
    db_wcopy(s->extended_error.message, DB_ERROR_MESSAGE_UNITS,
             S_w(std::u16string(message, message + std::strlen(message))));
    SES_print_qelerr(db_conn_log(s->connection), 0, "\nError: %s\n       %s\n", function, message);
  }
  throw int(status);
}

}  // namespace

// ---- dbGeorUtil: document pieces ---------------------------------------------------

namespace dbGeorUtil {

// The cellDepth of bits 16-31 of band_types.
const char *getBitDepth(int32_t band_types) {
  int32_t code = int32_t(uint32_t(band_types) >> 16);
  for (const auto &d : kCellDepths)
    if (d.code == code) return d.depth;
  return "UNKNOWN";
}

int getLevel(int size, int block_size) {
  if (block_size >= size) return 0;
  // The integer part of log2(size / block size); the logarithms of a
  // power of two may land just below it.
  double level = (std::log(double(size)) - std::log(double(block_size))) / std::log(2.0);
  if (std::isnan(level) || level > 2147483647.0) return 2147483647;
  return int(std::floor(level + 1e-9));
}

int getMaxLevel(int columns, int rows, int column_block_size, int row_block_size) {
  return std::min(getLevel(columns, column_block_size), getLevel(rows, row_block_size));
}

int getLevelLimit(int columns, int rows) { return getLevel(std::max(columns, rows), 1); }

// A subLayer of layer n (its number, ordinate and id).
DOMElement *S_sublayer(QelXMLDocument &d, DOMElement *parent, int n) {
  DOMElement *sub = d.appendChild(parent, "subLayer");
  d.appendChild(sub, "layerNumber", n);
  d.appendChild(sub, "layerDimensionOrdinate", n - 1);
  char id[32];
  std::snprintf(id, sizeof id, "subLayer%d", n);
  d.appendChild(sub, "layerID", id);
  return sub;
}

DOMElement *colormapToXML(QelXMLDocument &d, DOMElement *parent, const RasterColormap *map,
                          bool new_sublayer) {
  if (!map) return nullptr;
  DOMElement *owner = new_sublayer ? S_sublayer(d, parent, 1) : parent;
  DOMElement *colors = d.appendChild(d.appendChild(owner, "colorMap"), "colors");
  if (map->kind == RasterColormap::kRGB) {
    for (int32_t i = 0; i < map->count; i++) {
      DOMElement *cell = d.appendChild(colors, "cell");
      d.setAttribute(cell, "value", int(i));
      const char *names[] = {"red", "green", "blue"};
      for (int k = 0; k < 3; k++) {
        size_t at = size_t(i) * 3 + size_t(k);
        d.setAttribute(cell, names[k], at < map->entries.size() ? int(map->entries[at]) : 0);
      }
    }
  }
  return new_sublayer ? owner : parent;
}

void statsToXML(QelXMLDocument &d, DOMElement *parent, const SeStatistics *stats, bool new_sublayer,
                int layer) {
  if (!stats) return;
  DOMElement *owner = new_sublayer ? S_sublayer(d, parent, layer) : parent;
  DOMElement *set = d.appendChild(owner, "statisticDataset");
  d.appendChild(set, "samplingFactor", 1);
  d.appendChild(set, "MIN", stats->min);
  d.appendChild(set, "MAX", stats->max);
  d.appendChild(set, "MEAN", stats->getMean());
  d.appendChild(set, "MEDIAN", 0);
  d.appendChild(set, "MODEVALUE", 0);
  d.appendChild(set, "STD", stats->getStdDev());
  DOMElement *counts = d.appendChild(d.appendChild(set, "histogram"), "counts");
  for (size_t i = 0; i < stats->histogram.size(); i++) {
    DOMElement *cell = d.appendChild(counts, "cell");
    d.setAttribute(cell, "value", int(i));
    d.setAttribute(cell, "count", stats->histogram[i]);
  }
}

void extentToXML(QelXMLDocument &d, DOMElement *parent, double minx, double miny, double maxx,
                 double maxy, int columns, int rows) {
  double nc = columns - 1 > 0 ? columns - 1 : 1, nr = rows - 1 > 0 ? rows - 1 : 1;
  double w = maxx - minx, h = maxy - miny;
  DOMElement *sri = d.appendChild(parent, "spatialReferenceInfo");
  d.appendChild(sri, "isReferenced", true);
  d.appendChild(sri, "isRectified", true);
  d.appendChild(sri, "SRID", 0);
  DOMElement *x = d.appendChild(sri, "spatialResolution");
  d.setAttribute(x, "dimensionType", "X");
  d.appendChild(x, "resolution", w / nc);
  DOMElement *y = d.appendChild(sri, "spatialResolution");
  d.setAttribute(y, "dimensionType", "Y");
  d.appendChild(y, "resolution", h / nr);
  d.appendChild(sri, "modelCoordinateLocation", "CENTER");
  d.appendChild(sri, "modelType", "FunctionalFitting");
  DOMElement *model = d.appendChild(sri, "polynomialModel");
  for (const char *a : {"rowOff", "columnOff", "xOff", "yOff", "zOff"}) d.setAttribute(model, a, 0);
  for (const char *a : {"rowScale", "columnScale", "xScale", "yScale", "zScale"})
    d.setAttribute(model, a, 1);
  auto polynomial = [&](const char *name, int vars, int order, const double *c, int n) {
    DOMElement *p = d.appendChild(model, name);
    d.setAttribute(p, "pType", 1);
    d.setAttribute(p, "nVars", vars);
    d.setAttribute(p, "order", order);
    d.setAttribute(p, "nCoefficients", n);
    d.appendChild(p, "polynomialCoefficients", c, n);
  };
  const double p[] = {nr * maxy / h, 0, -nr / h}, one[] = {1}, r[] = {-nc * minx / w, nc / w, 0};
  polynomial("pPolynomial", 2, 1, p, 3);
  polynomial("qPolynomial", 0, 0, one, 1);
  polynomial("rPolynomial", 2, 1, r, 3);
  polynomial("sPolynomial", 0, 0, one, 1);
}

}  // namespace dbGeorUtil

namespace {

// ---- OracleXMLDoc: a stored metadata document, read and edited ------------------------

// Throws on the first parse error, so that a broken document is refused.
class S_Strict : public HandlerBase {
 public:
  void error(const SAXParseException &e) override { throw e; }
  void fatalError(const SAXParseException &e) override { throw e; }
};

// A document of the metadata namespace, parsed from its text (owned) or
// laid over another document's DOM (borrowed). Texts thrown are the
// operation's name.
class OracleXMLDoc {
 public:
  explicit OracleXMLDoc(const std::string &text) {
    m_parser.setDoNamespaces(true);
    m_parser.setValidationScheme(XercesDOMParser::Val_Never);
    m_parser.setLoadExternalDTD(false);
    m_parser.setDisableDefaultEntityResolution(true);
    m_parser.setErrorHandler(&m_errors);
    MemBufInputSource in(reinterpret_cast<const XMLByte *>(text.data()), text.size(), "metadata",
                         false);
    try {
      m_parser.parse(in);
      m_doc = m_parser.getDocument();
    } catch (...) {
      m_doc = nullptr;
    }
  }
  bool loaded() const { return m_doc && m_doc->getDocumentElement(); }
  DOMDocument *document() const { return m_doc; }
  // The elements named name (in the metadata namespace) beneath node, or
  // in the whole document.
  std::vector<DOMElement *> getNodeList(const char *name, DOMNode *node = nullptr) const {
    std::vector<DOMElement *> out;
    XMLCh *ns = XMLString::transcode(kNamespace), *n = XMLString::transcode(name);
    DOMNodeList *list = node && node->getNodeType() == DOMNode::ELEMENT_NODE
                            ? static_cast<DOMElement *>(node)->getElementsByTagNameNS(ns, n)
                            : m_doc->getElementsByTagNameNS(ns, n);
    for (XMLSize_t i = 0; list && i < list->getLength(); i++)
      out.push_back(static_cast<DOMElement *>(list->item(i)));
    XMLString::release(&ns);
    XMLString::release(&n);
    return out;
  }
  DOMElement *getNode(const char *name, DOMNode *node = nullptr, size_t index = 0) const {
    std::vector<DOMElement *> list = getNodeList(name, node);
    return index < list.size() ? list[index] : nullptr;
  }
  static std::string text(const DOMNode *node) {
    if (!node) return std::string();
    char *t = XMLString::transcode(node->getTextContent());
    std::string s = t ? t : "";
    XMLString::release(&t);
    return s;
  }
  double getNodeValueDouble(const char *name, DOMNode *node = nullptr) const {
    DOMElement *e = getNode(name, node);
    if (!e) throw "OracleXMLDoc::getNodeValueDouble()";
    return std::atof(text(e).c_str());
  }
  static double getAttrValueDouble(const DOMElement *e, const char *name) {
    XMLCh *n = XMLString::transcode(name);
    char *v = XMLString::transcode(e->getAttribute(n));
    double d = std::atof(v ? v : "");
    XMLString::release(&v);
    XMLString::release(&n);
    return d;
  }
  static int getAttrValueInteger(const DOMElement *e, const char *name) {
    return int(getAttrValueDouble(e, name));
  }
  static void removeChild(DOMNode *node) {
    if (!node || !node->getParentNode()) throw "OracleXMLDoc::removeChild()";
    node->getParentNode()->removeChild(node)->release();
  }
  static void replaceChild(DOMNode *old_node, DOMNode *new_node) {
    if (!old_node || !old_node->getParentNode() || !new_node) throw "OracleXMLDoc::replaceChild()";
    old_node->getParentNode()->replaceChild(new_node, old_node)->release();
  }
  static void appendChild(DOMNode *parent, DOMNode *child) {
    if (!parent || !child) throw "OracleXMLDoc::appendChild()";
    parent->appendChild(child);
  }
  // A deep copy, owned by this document, of other's first element name.
  DOMNode *importNode(const OracleXMLDoc &other, const char *name) {
    DOMElement *e = other.getNode(name);
    return e ? m_doc->importNode(e, true) : nullptr;
  }
  // The document as text, without XML declaration.
  std::string serialize() const {
    XMLCh ls[] = {chLatin_L, chLatin_S, chNull};
    DOMImplementation *impl = DOMImplementationRegistry::getDOMImplementation(ls);
    DOMLSSerializer *writer = static_cast<DOMImplementationLS *>(impl)->createLSSerializer();
    DOMLSOutput *out = static_cast<DOMImplementationLS *>(impl)->createLSOutput();
    MemBufFormatTarget target;
    out->setByteStream(&target);
    if (writer->getDomConfig()->canSetParameter(XMLUni::fgDOMXMLDeclaration, false))
      writer->getDomConfig()->setParameter(XMLUni::fgDOMXMLDeclaration, false);
    writer->write(m_doc, out);
    std::string s(reinterpret_cast<const char *>(target.getRawBuffer()), target.getLen());
    out->release();
    writer->release();
    return s;
  }
  static void printError(const char *where, const char *what, SE_ERRLOG log) {
    SES_print_qelerr(log, 0, "\nError: %s\n       %s failed\n", where, what);
  }

 private:
  XercesDOMParser m_parser;
  S_Strict m_errors;
  DOMDocument *m_doc = nullptr;
};

// The text of a document of the XML context ("" for none).
std::string S_doc_text(void *context, xmldocnode *doc) {
  if (!doc || !context) return std::string();
  auto *x = static_cast<xmlctx *>(context);
  xmlerr e = 0;
  ub4 size = XmlSaveDom(x, &e, doc, nullptr);
  if (e != 0 || size == 0) return std::string();
  std::string text(size_t(size), '\0');
  ub4 n = XmlSaveDom(x, &e, doc, u"buffer", text.data(), u"buffer_length", size, nullptr);
  if (e != 0) return std::string();
  text.resize(n);
  return text;
}

// A document of the XML context holding text; null when it does not load.
xmldocnode *S_doc_load(void *context, const std::string &text, xmlerr *e) {
  *e = 0;
  if (!context) {
    *e = XMLERR_NULL_PTR;
    return nullptr;
  }
  std::string copy = text;
  return XmlLoadDom(static_cast<xmlctx *>(context), e, u"buffer", copy.data(), u"buffer_length",
                    ub4(copy.size()), nullptr);
}

// ---- Auxiliary objects kept in the metadata ---------------------------------------------

// The document's text without the XML declaration.
std::string S_text_without_declaration(QelXMLDocument &d) {
  static const SE_WCHAR kDeclaration[] = {'x', 'm', 'l', '-', 'd', 'e', 'c', 'l',
                                          'a', 'r', 'a', 't', 'i', 'o', 'n', 0};
  d.setWriterFeature(kDeclaration, false);
  void *text = nullptr;
  int length = 0;
  d.getXMLText(&text, &length);
  return std::string(static_cast<const char *>(text), size_t(length > 0 ? length : 0));
}

// The new element's document: a wrapper of the metadata namespace that
// fill puts the element into, as text without declaration.
template <class Fill>
std::string S_fragment(Fill &&fill) {
  QelXMLDocument d;
  DOMElement *top = d.appendChild(nullptr, "georasterMetadata");
  d.setAttribute(top, "xmlns", kNamespace);
  fill(d, top);
  return S_text_without_declaration(d);
}

// Puts the element name of fragment in place of old, else appends it to
// sub, else (a new subLayer) to the document's layerInfo.
void S_place(OracleXMLDoc &doc, const std::string &fragment, const char *name, DOMElement *old,
             DOMElement *sub) {
  OracleXMLDoc fresh(fragment);
  if (!fresh.loaded()) throw int(SE_DB_IO_ERROR);
  DOMNode *imported = doc.importNode(fresh, name);
  if (old)
    OracleXMLDoc::replaceChild(old, imported);
  else if (sub)
    OracleXMLDoc::appendChild(sub, imported);
  else
    OracleXMLDoc::appendChild(doc.getNode("layerInfo"), imported);
}

}  // namespace

// The colour map or statistics of a raster, as the host serializes them;
// a negative length removes the object from the metadata.
class GeoRasterSerializedObject {
 public:
  GeoRasterSerializedObject(const void *data, int length) : m_data(data), m_length(length) {}
  virtual ~GeoRasterSerializedObject() = default;
  virtual void remove(OracleXMLDoc &doc) = 0;
  virtual void update(OracleXMLDoc &doc) = 0;
  virtual void create(OracleXMLDoc &, void **, int *) {}
  int length() const { return m_length; }

 protected:
  const void *m_data;
  int m_length;
};

class GeoRasterSerializedColormap : public GeoRasterSerializedObject {
 public:
  using GeoRasterSerializedObject::GeoRasterSerializedObject;
  void remove(OracleXMLDoc &doc) override {
    if (DOMElement *map = doc.getNode("colorMap")) OracleXMLDoc::removeChild(map);
  }
  void update(OracleXMLDoc &doc) override {
    RasterColormap map;
    if (!map.deserialize(m_data, m_length)) throw int(SE_INVALID_PARAM_VALUE);
    if (!XercesLib::initialize()) throw int(SE_FAILURE);
    DOMElement *sub = doc.getNode("subLayer");
    DOMElement *old = sub ? doc.getNode("colorMap", sub) : nullptr;
    std::string fragment = S_fragment([&](QelXMLDocument &d, DOMElement *top) {
      dbGeorUtil::colormapToXML(d, top, &map, sub == nullptr);
    });
    S_place(doc, fragment, sub ? "colorMap" : "subLayer", old, sub);
  }
};

class GeoRasterSerializedStats : public GeoRasterSerializedObject {
 public:
  GeoRasterSerializedStats(const void *data, int length, int layer)
      : GeoRasterSerializedObject(data, length), m_layer(layer) {}
  // The subLayer whose layerNumber is the layer's.
  DOMElement *findSubLayerNode(OracleXMLDoc &doc) const {
    for (DOMElement *sub : doc.getNodeList("subLayer")) {
      DOMElement *n = doc.getNode("layerNumber", sub);
      if (n && std::atoi(OracleXMLDoc::text(n).c_str()) == m_layer) return sub;
    }
    return nullptr;
  }
  void remove(OracleXMLDoc &doc) override {
    DOMElement *sub = findSubLayerNode(doc);
    if (DOMElement *set = sub ? doc.getNode("statisticDataset", sub) : nullptr)
      OracleXMLDoc::removeChild(set);
  }
  void update(OracleXMLDoc &doc) override {
    SeStatistics stats;
    if (!stats.deserialize(m_data, m_length)) throw int(SE_INVALID_PARAM_VALUE);
    if (!XercesLib::initialize()) throw int(SE_FAILURE);
    DOMElement *sub = findSubLayerNode(doc);
    DOMElement *old = sub ? doc.getNode("statisticDataset", sub) : nullptr;
    std::string fragment = S_fragment([&](QelXMLDocument &d, DOMElement *top) {
      dbGeorUtil::statsToXML(d, top, &stats, sub == nullptr, m_layer);
    });
    S_place(doc, fragment, sub ? "statisticDataset" : "subLayer", old, sub);
  }
  // The layer's statistics from its statisticDataset, serialized into a
  // malloc'd block.
  void create(OracleXMLDoc &doc, void **data, int *length) override {
    *data = nullptr;
    *length = 0;
    DOMElement *sub = findSubLayerNode(doc);
    DOMElement *set = sub ? doc.getNode("statisticDataset", sub) : nullptr;
    if (!set) throw int(SE_INVALID_RASTER_STATISTICS);
    SeStatistics stats;
    try {
      stats.min = doc.getNodeValueDouble("MIN", set);
      stats.max = doc.getNodeValueDouble("MAX", set);
      stats.mean = doc.getNodeValueDouble("MEAN", set);
      stats.stddev = doc.getNodeValueDouble("STD", set);
    } catch (const char *) {
      throw int(SE_INVALID_RASTER_STATISTICS);
    }
    DOMElement *counts = doc.getNode("counts", set);
    std::vector<DOMElement *> cells =
        counts ? doc.getNodeList("cell", counts) : std::vector<DOMElement *>();
    stats.histogramAlloc(int32_t(cells.size()));
    for (DOMElement *cell : cells) {
      int value = OracleXMLDoc::getAttrValueInteger(cell, "value");
      if (value < 0 || size_t(value) >= cells.size()) throw int(SE_INVALID_RASTER_STATISTICS);
      stats.histogram[size_t(value)] = OracleXMLDoc::getAttrValueDouble(cell, "count");
    }
    std::vector<unsigned char> bytes = stats.serialize();
    *data = malloc(bytes.size());
    if (!*data) throw int(SE_OUT_OF_MEMORY);
    std::memcpy(*data, bytes.data(), bytes.size());
    *length = int(bytes.size());
  }

 private:
  int m_layer;
};

namespace {

// ---- The metadata of a raster written through a stream -------------------------------

// The compression name of bits 10-15 of band_types (codes above 6: none).
const char *S_compression_name(int32_t code) {
  static const char *const kNames[] = {"NONE",    "DEFLATE", "JPEG-F", "NONE",
                                       "DEFLATE", "JPEG-B",  "JPEG-F"};
  return code >= 0 && code <= 6 ? kNames[code] : "NONE";
}

int S_ceil_div(int a, int b) { return b > 0 ? (a + b - 1) / b : 1; }

// The document of the value (n bands, the first band describing them all).
std::string S_compose(const SE_RasterAttrRecord *v) {
  const SE_RasterBandRecord &first = v->bands[0];
  int n = v->band_count, columns = first.band_width, rows = first.band_height;
  int bw = first.block_width, bh = first.block_height;
  QelXMLDocument d;
  DOMElement *root = d.appendChild(nullptr, "georasterMetadata");
  d.setAttribute(root, "xmlns", kNamespace);
  DOMElement *info = d.appendChild(root, "objectInfo");
  d.appendChild(info, "rasterType", n == 1 ? 20001 : 21001);
  d.appendChild(info, "isBlank", false);
  int red = 0, green = 0, blue = 0;
  if (n >= 3) {
    red = 1, green = 2, blue = 3;
  } else if (first.band_flags & 0x2000) {
    red = green = blue = 1;
  }
  if (red > 0 && green > 0 && blue > 0) {
    d.appendChild(info, "defaultRed", red);
    d.appendChild(info, "defaultGreen", green);
    d.appendChild(info, "defaultBlue", blue);
  }
  DOMElement *ri = d.appendChild(root, "rasterInfo");
  d.appendChild(ri, "cellRepresentation", "UNDEFINED");
  d.appendChild(ri, "cellDepth", dbGeorUtil::getBitDepth(first.band_types));
  d.appendChild(ri, "totalDimensions", n == 1 ? 2 : 3);
  const struct {
    const char *type;
    int size;
  } dims[] = {{"ROW", rows}, {"COLUMN", columns}, {"BAND", n}};
  for (int k = 0; k < (n >= 2 ? 3 : 2); k++) {
    DOMElement *dim = d.appendChild(ri, "dimensionSize");
    d.setAttribute(dim, "type", dims[k].type);
    d.appendChild(dim, "size", dims[k].size);
  }
  DOMElement *ult = d.appendChild(ri, "ULTCoordinate");
  d.appendChild(ult, "row", 0);
  d.appendChild(ult, "column", 0);
  if (n >= 2) d.appendChild(ult, "band", 0);
  bool bip = n == 3 && ((first.band_types >> 8) & 3) == 1;
  DOMElement *blocking = d.appendChild(ri, "blocking");
  d.appendChild(blocking, "type", "REGULAR");
  d.appendChild(blocking, "totalRowBlocks", S_ceil_div(rows, bh));
  d.appendChild(blocking, "totalColumnBlocks", S_ceil_div(columns, bw));
  if (n >= 2) d.appendChild(blocking, "totalBandBlocks", n);
  d.appendChild(blocking, "rowBlockSize", bh);
  d.appendChild(blocking, "columnBlockSize", bw);
  if (n >= 2) d.appendChild(blocking, "bandBlockSize", bip ? 3 : 1);
  d.appendChild(ri, "interleaving", bip ? "BIP" : "BSQ");
  d.appendChild(d.appendChild(ri, "pyramid"), "type", "NONE");
  int compression = (first.band_types >> 10) & 0x3F;
  DOMElement *c = d.appendChild(ri, "compression");
  d.appendChild(c, "type", S_compression_name(compression));
  if (compression == 2 || compression == 5 || compression == 6) {
    int quality = int(uint32_t(v->compression_quality) >> 16);
    d.appendChild(c, "quality", quality ? quality : 75);
  }
  if (!(first.emaxx < first.eminx || first.emaxy < first.eminy))
    dbGeorUtil::extentToXML(d, root, first.eminx, first.eminy, first.emaxx, first.emaxy, columns,
                            rows);
  DOMElement *layers = d.appendChild(root, "layerInfo");
  d.appendChild(layers, "layerDimension", "BAND");
  dbGeorUtil::colormapToXML(d, layers, static_cast<const RasterColormap *>(v->colormap), true);
  return S_text_without_declaration(d);
}

void S_make_write_value(DB_StreamRecord *s, DB_RasterStreamState &st) {
  if (st.write_value) return;
  QelOCI oci(s->connection);
  st.write_value = oci.objectNew(OCI_TYPECODE_OBJECT, S_tdo(s, st));
  db_raster_check(db_oci_type_get_ind(s->connection, st.write_value, &st.write_ind));
}

// Fills the stream's value for v: type, extent (0, 0, columns, rows),
// raster data table, raster id and the metadata document.
void S_prepare(DB_StreamRecord *s, const SE_RasterAttrRecord *v) {
  if (!S_geor(s)) return;
  DB_RasterStreamState &st = db_raster_state(s);
  S_make_write_value(s, st);
  auto *o = static_cast<SDO_GEORASTER_TYPE *>(st.write_value);
  auto *ind = static_cast<SDO_GEORASTER_ind *>(st.write_ind);
  // A NULL raster is written NULL, not as the row before's value.
  if (!v) {
    ind->atomic = kNull;
    return;
  }
  if (v->band_count < 1 || !v->bands) throw int(SE_INVALID_PARAM_VALUE);
  if (!XercesLib::initialize()) throw int(SE_FAILURE);
  std::string text;
  try {
    text = S_compose(v);
  } catch (const DOMException &e) {
    QelXMLError::print("db_geor_prepare_metadata()", e, db_conn_log(s->connection));
    throw int(SE_FAILURE);
  } catch (const XMLException &e) {
    QelXMLError::print("db_geor_prepare_metadata()", e, db_conn_log(s->connection));
    throw int(SE_FAILURE);
  }
  const SE_RasterBandRecord &first = v->bands[0];
  QelOCI oci(s->connection);
  oci.numberFromInt(&o->rasterType, v->band_count == 1 ? 20001 : 21001, true);
  SDO_GEOMETRY_IMAGE &g = o->spatialExtent;
  oci.numberFromInt(&g.gtype, 2003, true);
  oci.collTrim(g.elem_info);
  const int32_t elem[] = {1, 1003, 3};
  oci.collAppendIntArray(g.elem_info, elem, 3);
  oci.collTrim(g.ordinates);
  const int32_t ordinates[] = {0, 0, first.band_width, first.band_height};
  oci.collAppendIntArray(g.ordinates, ordinates, 4);
  ind->spatialExtent.atomic = ind->spatialExtent.gtype = kPresent;
  ind->spatialExtent.elem_info = ind->spatialExtent.ordinates = kPresent;
  ind->spatialExtent.srid = kNull;
  ind->spatialExtent.point.atomic = kNull;
  std::u16string rdt = db_wformat("QEL_RDT_%d", s->rastercolumn_id);
  oci.stringAssign(&o->rasterDataTable, S_w(rdt));
  oci.numberFromInt(&o->rasterID, first.raster_id ? first.raster_id : v->raster_id, true);
  if (!st.xml_context) db_oci_xml_init(s->connection, &st.xml_context);
  if (o->metadata) XmlFreeDocument(static_cast<xmlctx *>(st.xml_context), o->metadata);
  o->metadata = nullptr;
  xmlerr e = 0;
  o->metadata = S_doc_load(st.xml_context, text, &e);
  if (!o->metadata) {
    QelOCI::printError(s->connection, "db_geor_prepare_metadata ()", "XmlLoadDom", int32_t(e),
                       nullptr);
    throw int(SE_DB_IO_ERROR);
  }
  ind->atomic = ind->rasterType = ind->rasterDataTable = ind->rasterID = ind->metadata = kPresent;
}

void S_bind(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name) {
  if (!S_geor(s)) return;
  if (!sda || !name) throw int(SE_INVALID_POINTER);
  DB_RasterStreamState &st = db_raster_state(s);
  S_make_write_value(s, st);
  QelCursor c(sda);
  c.bind(name, S_tdo(s, st), &st.write_value, &st.write_ind);
}

// ---- Fetched values and their bands ----------------------------------------------------

// At least two rows: the raster-id lookup reads two to find a second.
void S_init_array(DB_StreamRecord *s) {
  if (!S_geor(s)) return;
  db_raster_init_fetch_array(s, S_tdo(s, db_raster_state(s)), 2);
}

// The raster id and raster data table of the value at slot (0 for NULL).
int32_t S_slot_id(DB_StreamRecord *s, size_t slot, std::u16string *table) {
  DB_RasterStreamState &st = db_raster_state(s);
  if (slot >= st.fetch_values.size()) return 0;
  auto *o = static_cast<SDO_GEORASTER_TYPE *>(st.fetch_values[slot]);
  auto *ind = static_cast<SDO_GEORASTER_ind *>(st.fetch_inds[slot]);
  if (!o || !ind || ind->atomic == kNull || ind->rasterID == kNull) return 0;
  QelOCI oci(s->connection);
  int32_t id = 0;
  oci.numberToInt(&o->rasterID, &id, true);
  if (table && ind->rasterDataTable != kNull && o->rasterDataTable) {
    SE_WCHAR name[DB_TABLE_NAME_UNITS + 1] = {0};
    oci.stringToText(o->rasterDataTable, name);
    *table = S_u16(name);
  }
  return id;
}

// One row of the metadata statement: the three node tests, the raster id
// and the seventeen values (empty for NULL).
struct MetaRow {
  int32_t nodes[kNodeCount];
  std::string values[kValueCount];
};

int32_t S_pixel_type(DB_StreamRecord *s, const std::string &depth) {
  if (depth.empty()) return 64;
  for (const auto &d : kCellDepths)
    if (depth == d.depth) return d.code;
  S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterBandQuery::getPixelType",
                "Invalid cell depth");
}

int32_t S_interpolation(DB_StreamRecord *s, const std::string &name) {
  if (name == "NN") return 1;
  if (name == "BILINEAR") return 2;
  if (name == "CUBIC") return 3;
  S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterQuery::getResamplingType",
                "Invalid resampling type");
}

int32_t S_compression(DB_StreamRecord *s, const std::string &name) {
  if (name.empty() || name == "NONE") return 0;
  if (name == "DEFLATE") return 4;
  if (name == "JPEG-F") return 6;
  S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterQuery::getCompression",
                "Invalid compression type");
}

// The most bands a raster can have: the tile queries name each band by a
// placeholder of its own, and one statement holds at most 65,535.
constexpr int64_t kMaxBands = 65535;

// A count or size of the document: decimal digits (blanks around them
// allowed) of a value from low to high; anything else is no raster's and
// is refused with -446 and message.
int32_t S_number(DB_StreamRecord *s, const std::string &text, int64_t low, int64_t high,
                 const char *message) {
  size_t first = text.find_first_not_of(" \t\n\r"), last = text.find_last_not_of(" \t\n\r");
  int64_t value = -1;
  bool digits = first != std::string::npos && last - first < 12;
  for (size_t i = first; digits && i <= last; i++) {
    digits = text[i] >= '0' && text[i] <= '9';
    value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
  }
  if (!digits || value < low || value > high)
    S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterBandQuery::processMetaData", message);
  return int32_t(value);
}

// The bands a raster's metadata describes. Sizes are positive, a raster
// has at most kMaxBands bands, and its pyramid no level past the one that
// leaves its larger side a single cell (dbGeorUtil::getLevelLimit).
std::vector<SE_RasterBandRecord> S_process(DB_StreamRecord *s, const MetaRow &m,
                                           int32_t raster_id) {
  const std::string *v = m.values;
  constexpr int64_t kInt = 2147483647;
  int32_t pixel = S_pixel_type(s, v[0]);
  int32_t columns = S_number(s, v[1], 1, kInt, "Invalid dimensionSize");
  int32_t rows = S_number(s, v[2], 1, kInt, "Invalid dimensionSize");
  int32_t bands = v[3].empty() ? 1 : S_number(s, v[3], 1, kMaxBands, "Invalid dimensionSize");
  int32_t bw = S_number(s, v[4], 1, kInt, "Invalid blockSize");
  int32_t bh = S_number(s, v[5], 1, kInt, "Invalid blockSize");
  int32_t band_block = v[6].empty() ? bands : S_number(s, v[6], 1, bands, "Invalid bandBlockSize");
  int32_t interleaved = 0;
  if (v[7] == "BIP" && band_block == 3)
    interleaved = 1;
  else if (band_block > 1)
    S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterBandQuery::processMetaData",
                  "Invalid bandBlockSize");
  int32_t max_level = 0, resampling = 0;
  if (v[8] == "DECREASE") {
    max_level = v[10].empty() ? 0
                              : S_number(s, v[10], 0, dbGeorUtil::getLevelLimit(columns, rows),
                                         "Invalid maxLevel");
    resampling = S_interpolation(s, v[9]);
  } else if (!v[8].empty() && v[8] != "NONE") {
    S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterBandQuery::processMetaData",
                  "Invalid pyramid type");
  }
  int32_t compression = S_compression(s, v[11]);
  double eminx = 1.0, eminy = 1.0, emaxx = 0.0, emaxy = 0.0, ox = 0, oy = 0;
  if (m.nodes[0]) {
    if (v[12] != "FunctionalFitting")
      S_throw_error(s, SE_INVALID_RASTER_METADATA, "GeoRasterBandQuery::processMetaData",
                    "Invalid modelType");
    double xres = 0, yres = 0, p[3] = {0, 0, 0}, r[3] = {0, 0, 0};
    std::sscanf(v[13].c_str(), "%lf", &xres);
    std::sscanf(v[14].c_str(), "%lf", &yres);
    std::sscanf(v[15].c_str(), "%lf %lf %lf", &p[0], &p[1], &p[2]);
    std::sscanf(v[16].c_str(), "%lf %lf %lf", &r[0], &r[1], &r[2]);
    eminx = -r[0] / r[1];
    emaxy = -p[0] / p[2];
    emaxx = eminx + (columns - 1) * xres;
    eminy = emaxy - (rows - 1) * yres;
    ox = eminx;
    oy = emaxy;
  }
  std::vector<SE_RasterBandRecord> out;
  for (int32_t b = 1; b <= bands; b++) {
    SE_RasterBandRecord r{};
    r.rasterband_id = r.sequence_nbr = b;
    r.raster_id = raster_id;
    r.rastercolumn_id = s->rastercolumn_id;
    r.band_types = (pixel << 16) + (compression << 10) + (interleaved << 8);
    r.band_flags = (max_level << 16) + (resampling & 7) + (m.nodes[2] ? 0x8000 : 0) +
                   (m.nodes[1] ? 0x2000 : 0);
    r.band_width = columns;
    r.band_height = rows;
    r.block_width = bw;
    r.block_height = bh;
    r.eminx = eminx;
    r.eminy = eminy;
    r.emaxx = emaxx;
    r.emaxy = emaxy;
    r.block_origin_x = ox;
    r.block_origin_y = oy;
    out.push_back(r);
  }
  return out;
}

constexpr int32_t kValueChars = 84;

// Reads the metadata of the rasters ids names (at most the stream's array
// size at once) into bands, by raster id.
void S_read_metadata(DB_StreamRecord *s, const std::vector<int32_t> &ids,
                     std::map<int32_t, std::vector<SE_RasterBandRecord>> *bands) {
  int32_t n = S_keys(s);
  std::u16string table;
  db_raster_check(db_quote_table_name(s->raster_owner, s->raster_table, &table));
  std::u16string col = u"t." + db_raster_name_sql(s->raster_column);
  std::u16string sql = u"SELECT /*+ NO_EXPAND */ ";
  for (const char16_t *x : kXPathNode)
    sql += u" EXISTSNODE(" + col + u".metadata, " + x + u", " + kNsArg + u"), ";
  for (const char16_t *x : kXPathValue)
    sql += u" EXTRACTVALUE(" + col + u".metadata, " + x + u", " + kNsArg + u"), ";
  sql += u" " + col + u".rasterid FROM " + table + u" t WHERE " + col + u".rasterid IN (";
  for (int32_t k = 1; k <= n; k++) sql += db_wformat("%s:rid%d", k > 1 ? "," : "", k);
  sql += u") ORDER BY " + col + u".rasterid";
  std::vector<int32_t> keys(size_t(n), 0);
  std::vector<int32_t> nodes(size_t(n) * kNodeCount), found(static_cast<size_t>(n));
  std::vector<SE_WCHAR> values(size_t(n) * kValueCount * kValueChars);
  std::vector<sb2> value_inds(size_t(n) * kValueCount);
  for (size_t first = 0; first < ids.size(); first += size_t(n)) {
    std::fill(keys.begin(), keys.end(), 0);
    size_t count = std::min(size_t(n), ids.size() - first);
    std::copy_n(ids.begin() + long(first), count, keys.begin());
    QelCursor c(s->connection, kNodeCount + kValueCount + 1, n);
    c.prepare(S_w(sql));
    for (int32_t k = 1; k <= n; k++) {
      std::string name = ":rid" + std::to_string(k);
      c.bind(name.c_str(), &keys[size_t(k - 1)], nullptr);
    }
    int pos = 1;
    for (int k = 0; k < kNodeCount; k++)
      c.define(pos++, &nodes[size_t(k) * size_t(n)], 4, SQLT_INT, nullptr, nullptr, nullptr);
    for (int k = 0; k < kValueCount; k++)
      c.define(pos++, &values[size_t(k) * size_t(n) * kValueChars], 2 * kValueChars, SQLT_STR,
               &value_inds[size_t(k) * size_t(n)], nullptr, nullptr);
    c.define(pos, found.data(), 4, SQLT_INT, nullptr, nullptr, nullptr);
    c.execute(n, DB_EXEC_NROWS);
    int32_t rows = db_sda_get_rpc(c.sda);
    for (int32_t j = 0; j < rows && j < n; j++) {
      MetaRow m;
      for (int k = 0; k < kNodeCount; k++) m.nodes[k] = nodes[size_t(k) * size_t(n) + size_t(j)];
      for (int k = 0; k < kValueCount; k++) {
        size_t at = size_t(k) * size_t(n) + size_t(j);
        if (value_inds[at] == 0) m.values[k] = S_narrow(&values[at * kValueChars]);
      }
      (*bands)[found[size_t(j)]] = S_process(s, m, found[size_t(j)]);
    }
  }
}

// The bands of the batch's rows, read with one statement per array of
// raster ids; each row's raster data table kept for the tile query.
void S_batch(DB_StreamRecord *s, int32_t rows) {
  DB_RasterStreamState &st = db_raster_state(s);
  std::vector<int32_t> ids(size_t(rows), 0);
  st.row_tables.assign(size_t(rows), std::u16string());
  for (int32_t j = 0; j < rows; j++)
    ids[size_t(j)] = S_slot_id(s, size_t(j), &st.row_tables[size_t(j)]);
  std::vector<int32_t> distinct = db_raster_distinct_ids(ids);
  std::map<int32_t, std::vector<SE_RasterBandRecord>> bands;
  if (!distinct.empty()) S_read_metadata(s, distinct, &bands);
  db_raster_assign_row_bands(st, ids, bands);
}

void S_copy(DB_RasterStreamState &st, int32_t row, int32_t raster_id, SE_RasterAttrRecord *v) {
  db_raster_set_value_bands(st, row, raster_id, v);
  if (v->band_count > 0) {
    v->max_level = int32_t(uint32_t(v->bands[0].band_flags) >> 16);
    v->resampling = v->bands[0].band_flags & 7;
  }
}

}  // namespace

void db_raster_geor_row_bands(DB_StreamRecord *s, int32_t slot, SE_RasterAttrRecord *v,
                              int16_t *indicator) {
  DB_RasterStreamState &st = db_raster_state(s);
  int32_t rows = s->fetch.blob_mode ? 1 : s->fetch_counters[0];
  int32_t stamp = s->fetch_counters[1];
  if (!st.batch_read || st.batch_stamp != stamp) {
    S_batch(s, rows);
    st.batch_read = true;
    st.batch_stamp = stamp;
  }
  int32_t raster_id = S_slot_id(s, size_t(slot), nullptr);
  *indicator = raster_id > 0 ? 2 : 1;
  if (!v) return;
  S_copy(st, raster_id > 0 ? slot : -1, raster_id, v);
}

void db_raster_geor_define(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t position) {
  S_init_array(s);
  DB_RasterStreamState &st = db_raster_state(s);
  db_raster_check(db_sda_define_object_by_pos(
      sda, ub4(position), st.value_tdo, st.fetch_values.data(), SQLT_NTY, st.fetch_inds.data()));
}

void db_raster_geor_lookup(DB_StreamRecord *s, QelCursor &c, int32_t *raster_id, int32_t *count,
                           SE_RasterBandRecord **bands) {
  S_init_array(s);
  DB_RasterStreamState &st = db_raster_state(s);
  db_raster_check(db_sda_define_object_by_pos(c.sda, 1, st.value_tdo, st.fetch_values.data(),
                                              SQLT_NTY, st.fetch_inds.data()));
  db_raster_execute_lookup(c);
  *raster_id = S_slot_id(s, 0, nullptr);
  if (*raster_id <= 0) {
    *raster_id = 0;
    return;
  }
  std::map<int32_t, std::vector<SE_RasterBandRecord>> found;
  S_read_metadata(s, {*raster_id}, &found);
  db_raster_copy_bands(found[*raster_id], count, bands);
}

const std::u16string *db_raster_geor_row_table(DB_StreamRecord *s, int32_t raster_id) {
  DB_RasterStreamState &st = db_raster_state(s);
  for (size_t j = 0; j < st.row_bands.size() && j < st.row_tables.size(); j++)
    if (!st.row_bands[j].empty() && st.row_bands[j].front().raster_id == raster_id &&
        !st.row_tables[j].empty())
      return &st.row_tables[j];
  return nullptr;
}

namespace {

// ---- Colour maps and statistics of a stored raster -----------------------------------

std::u16string S_column_table(const SE_RasterColumnRecord *r) { return db_raster_user_table(r); }

// Reads the raster's colour map cells (at most 512) into a serialized
// colour map: RGBA when the first cell has alpha, 16-bit components when
// one exceeds 255, as many entries as the largest cell value plus one.
void S_get_colormap(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, int32_t raster_id,
                    void **data, int32_t *length) {
  std::u16string col = db_raster_column_sql(r);
  std::u16string sql = u"SELECT ";
  const char16_t *attrs[] = {u"value", u"red", u"green", u"blue", u"alpha"};
  for (int k = 0; k < 5; k++)
    sql += std::u16string(k ? u", " : u"") + u"TO_NUMBER(EXTRACTVALUE(value(u),'cell/@" + attrs[k] +
           u"'," + kNsArg + u"))";
  sql += u" FROM  " + S_column_table(r) + u" t, TABLE(XMLSEQUENCE(EXTRACT(t." + col +
         u".metadata," + kColormapPath + u"," + kNsArg + u"))) u WHERE t." + col +
         u".rasterid = :raster_id";
  std::vector<int32_t> cells(size_t(kMaxColormapCells) * 5, 0);
  std::vector<sb2> inds(size_t(kMaxColormapCells) * 5, 0);
  QelCursor c(conn, 5, 1);
  c.prepare(S_w(sql));
  c.bind(":raster_id", &raster_id, nullptr);
  for (int k = 0; k < 5; k++)
    c.define(k + 1, &cells[size_t(k) * kMaxColormapCells], 4, SQLT_INT,
             &inds[size_t(k) * kMaxColormapCells], nullptr, nullptr);
  c.execute(kMaxColormapCells, DB_EXEC_NROWS);
  int32_t rows = std::min(db_sda_get_rpc(c.sda), kMaxColormapCells);
  auto at = [&](int k, int32_t j) { return cells[size_t(k) * kMaxColormapCells + size_t(j)]; };
  RasterColormap map;
  map.kind = rows > 0 && inds[size_t(4) * kMaxColormapCells] == 0 ? RasterColormap::kRGBA
                                                                  : RasterColormap::kRGB;
  int32_t largest = 0;
  for (int32_t j = 0; j < rows; j++) {
    for (int k = 1; k <= 3; k++)
      if (at(k, j) > 255) map.depth = 1;
    largest = std::max(largest, at(0, j));
  }
  map.count = rows > 0 ? largest + 1 : 1;
  if (map.count > kMaxColormapCells) throw int(SE_COLORMAP_TOO_LARGE);
  int n = map.components();
  map.entries.assign(size_t(map.count) * size_t(n), 0);
  for (int32_t j = 0; j < rows; j++) {
    int32_t value = at(0, j);
    if (value < 0) continue;
    for (int k = 0; k < n; k++)
      map.entries[size_t(value) * size_t(n) + size_t(k)] = uint16_t(at(k + 1, j));
  }
  std::vector<unsigned char> bytes = map.serialize();
  if (bytes.empty()) throw int(SE_OUT_OF_MEMORY);
  *data = malloc(bytes.size());
  if (!*data) throw int(SE_OUT_OF_MEMORY);
  std::memcpy(*data, bytes.data(), bytes.size());
  *length = int32_t(bytes.size());
}

// The raster's value (locked with for_update) on c: -235 when there is
// none or it is NULL; its metadata as text.
std::string S_fetch_value(QelCursor &c, const SE_RasterColumnRecord *r, int32_t *raster_id,
                          bool for_update, void **object, void **ind) {
  std::u16string col = db_raster_column_sql(r);
  c.prepare(S_w(u"SELECT " + col + u" FROM " + S_column_table(r) + u" t WHERE t." + col +
                u".rasterid = :raster_id" + (for_update ? u" FOR UPDATE" : u"")));
  c.bind(":raster_id", raster_id, nullptr);
  c.define(1, c.getTDO("MDSYS.SDO_GEORASTER"), object, ind);
  c.execute(1, DB_EXEC_NROWS);
  auto *o = static_cast<SDO_GEORASTER_TYPE *>(*object);
  auto *i = static_cast<SDO_GEORASTER_ind *>(*ind);
  if (db_sda_get_rpc(c.sda) < 1 || !o || !i || i->atomic == kNull)
    throw int(SE_RASTER_ID_NOT_FOUND);
  c.XMLInitialize();
  return i->metadata == kNull ? std::string() : S_doc_text(c.xml_context, o->metadata);
}

// Runs body, turning a text thrown by OracleXMLDoc and a DOM failure into
// -1 (logged under where).
template <class Body>
void S_guard_xml(DB_ConnectionRecord *conn, const char *where, Body &&body) {
  try {
    body();
  } catch (const char *what) {
    OracleXMLDoc::printError(where, what, db_conn_log(conn));
    throw int(SE_FAILURE);
  } catch (const DOMException &e) {
    QelXMLError::print(where, e, db_conn_log(conn));
    throw int(SE_FAILURE);
  }
}

void S_get_stats(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, int32_t raster_id,
                 int32_t layer, void **data, int32_t *length) {
  if (!XercesLib::initialize()) throw int(SE_FAILURE);
  QelCursor c(conn, 1, 1);
  void *object = nullptr, *ind = nullptr;
  std::string text = S_fetch_value(c, r, &raster_id, false, &object, &ind);
  S_guard_xml(conn, "dbGeorUtil::getSerializedStats", [&] {
    OracleXMLDoc doc(text);
    if (!doc.loaded()) throw int(SE_INVALID_RASTER_STATISTICS);
    GeoRasterSerializedStats stats(nullptr, 0, layer);
    int n = 0;
    stats.create(doc, data, &n);
    *length = n;
  });
  if (object) c.objectFree(object);
}

void S_set_object(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, int32_t raster_id,
                  GeoRasterSerializedObject *object, bool commit) {
  if (!object) throw int(SE_NO_AUXILIARY_OBJECT);
  if (!XercesLib::initialize()) throw int(SE_FAILURE);
  QelCursor c(conn, 1, 1);
  void *value = nullptr, *ind = nullptr;
  std::string text = S_fetch_value(c, r, &raster_id, true, &value, &ind);
  std::string edited;
  S_guard_xml(conn, "dbGeorUtil::setSerializedObject", [&] {
    OracleXMLDoc doc(text);
    if (!doc.loaded()) throw int(SE_DB_IO_ERROR);
    if (object->length() < 0)
      object->remove(doc);
    else
      object->update(doc);
    edited = doc.serialize();
  });
  auto *o = static_cast<SDO_GEORASTER_TYPE *>(value);
  auto *i = static_cast<SDO_GEORASTER_ind *>(ind);
  xmlerr e = 0;
  xmldocnode *fresh = S_doc_load(c.xml_context, edited, &e);
  if (!fresh) {
    c.printError("dbGeorUtil::setSerializedObject", "XmlLoadDom");
    throw int(SE_DB_IO_ERROR);
  }
  if (o->metadata) XmlFreeDocument(static_cast<xmlctx *>(c.xml_context), o->metadata);
  o->metadata = fresh;
  i->metadata = kPresent;
  std::u16string col = db_raster_column_sql(r);
  QelCursor u(conn, 0, 2);
  u.prepare(S_w(u"UPDATE " + S_column_table(r) + u" t SET " + col + u" = :geor WHERE t." + col +
                u".rasterid = :raster_id"));
  u.bind(":geor", c.getTDO("MDSYS.SDO_GEORASTER"), &value, &ind);
  u.bind(":raster_id", &raster_id, nullptr);
  u.execute(1, commit ? DB_EXEC_COMMIT : DB_EXEC_PLAIN);
  c.objectFree(value);
}

// ---- Pyramids ----------------------------------------------------------------------------

// The stream's where clause, "" when it has none.
std::u16string S_condition(const DB_StreamRecord *s) {
  const SE_WCHAR *w = s->where_clause && s->where_clause[0] ? s->where_clause
                      : s->update.delete_condition && s->update.delete_condition[0]
                          ? s->update.delete_condition
                          : nullptr;
  return S_u16(w);
}

bool S_alias_t(const std::u16string &condition) {
  return condition.size() >= 2 && (condition[0] == u't' || condition[0] == u'T') &&
         condition[1] == u'.';
}

// Binds the stream's parameters and, with a row, ":a<n>" to its last value.
void S_bind_stream(DB_StreamRecord *s, QelCursor &c, const STREAM_ROW *row, int32_t *value) {
  if (s->query.param_count > 0) db_raster_check(db_stream_set_parameter_values(s, c.sda));
  if (!row) return;
  if (row->column_count < 1 || !row->values) throw int(SE_INVALID_POINTER);
  const void *v = row->values[row->column_count - 1];
  if (v) std::memcpy(value, v, 4);
  std::string name = ":a" + std::to_string(row->column_count);
  c.bind(name.c_str(), value, nullptr);
}

// The stream's condition as the raster-id lookup splices it: checked as
// one condition, in parentheses (db_condition_sql); "" for none. -42 for
// text that is not one condition.
std::u16string S_checked_condition(const DB_StreamRecord *s) {
  std::u16string raw = S_condition(s), checked;
  if (raw.empty()) return raw;
  if (db_condition_sql(raw.c_str(), &checked) != SE_SUCCESS) throw int(SE_INVALID_SQL);
  return checked;
}

// The raster id of the one GeoRaster value the stream's condition (and
// row) selects: -235 when none; more than one fails as a select into one
// value does (ORA-01422). A condition that names the table "t" reads it
// under that alias; any other reads it by its own name.
int32_t S_selected_raster_id(DB_StreamRecord *s, const SE_RasterColumnRecord *r,
                             const std::u16string &table, const STREAM_ROW *row) {
  std::u16string col = db_raster_column_sql(r), condition = S_checked_condition(s);
  std::u16string where = condition.empty() ? u"" : u" WHERE " + condition;
  std::u16string sql = u"SELECT t." + col + u".rasterid ";
  if (row || !S_alias_t(S_condition(s)))
    sql += u"FROM (SELECT " + col + u" FROM " + table + where + u") t";
  else
    sql += u"FROM " + table + u" t" + where;
  QelCursor c(s->connection, 1, s->query.param_count + 1);
  c.prepare(S_w(sql));
  int32_t bound = 0, id = 0;
  S_bind_stream(s, c, row, &bound);
  c.define(1, &id, nullptr);
  c.execute(1, DB_EXEC_EXACT_FETCH, DB_ORA_NO_DATA);
  if (c.sda->ora_status == DB_ORA_NO_DATA || db_sda_get_rpc(c.sda) < 1)
    throw int(SE_RASTER_ID_NOT_FOUND);
  return id;
}

// Columns, rows and block sizes of the raster of raster_id.
void S_dimension(DB_StreamRecord *s, const SE_RasterColumnRecord *r, const std::u16string &table,
                 int32_t raster_id, int32_t out[4]) {
  std::u16string col = db_raster_column_sql(r);
  std::u16string sql = u"SELECT ";
  const int entries[] = {1, 2, 4, 5};
  for (int k = 0; k < 4; k++)
    sql += u"TO_NUMBER(EXTRACTVALUE(t." + col + u".metadata, " + kXPathValue[entries[k]] + u", " +
           kNsArg + (k < 3 ? u")), " : u")) ");
  sql += u"FROM " + table + u" t WHERE t." + col + u".rasterid = :raster_id";
  QelCursor c(s->connection, 4, 1);
  c.prepare(S_w(sql));
  c.bind(":raster_id", &raster_id, nullptr);
  for (int k = 0; k < 4; k++) c.define(k + 1, &out[k], nullptr);
  c.execute(1, DB_EXEC_NROWS);
  if (db_sda_get_rpc(c.sda) < 1) throw int(SE_RASTER_ID_NOT_FOUND);
}

// The pyramid operation a request asks for, as PL/SQL over the value gr:
// -1 as many levels as the blocks allow, else the level asked for, which
// must be one the raster can have (-66 otherwise; -446 for a raster whose
// sizes are none).
std::u16string S_pyramid_operation(DB_StreamRecord *s, const SE_RasterColumnRecord *r,
                                   const SE_RasterAttrRecord *v, const std::u16string &table,
                                   int32_t raster_id) {
  if (v->max_level == 0) return u"sdo_geor.deletePyramid (gr);";
  static const char *const kResampling[] = {"NN", "BILINEAR", "CUBIC"};
  if (v->resampling < 1 || v->resampling > 3 || v->max_level < -1)
    throw int(SE_INVALID_PARAM_VALUE);
  int32_t dim[4] = {0, 0, 0, 0};
  S_dimension(s, r, table, raster_id, dim);
  if (dim[0] < 1 || dim[1] < 1 || dim[2] < 1 || dim[3] < 1) throw int(SE_INVALID_RASTER_METADATA);
  int32_t level =
      v->max_level == -1 ? dbGeorUtil::getMaxLevel(dim[0], dim[1], dim[2], dim[3]) : v->max_level;
  if (level > dbGeorUtil::getLevelLimit(dim[0], dim[1])) throw int(SE_INVALID_PARAM_VALUE);
  return db_wformat("sdo_geor.generatePyramid (gr, 'rLevel=%d, resampling=%s');", int(level),
                    kResampling[v->resampling - 1]);
}

// The host's condition never stands in the block: it chooses the value
// through a query of its own, and the block works on that value by its
// raster id, bound.
void S_update_pyramid(DB_StreamRecord *s, const SE_Registration *reg, const STREAM_ROW *row,
                      const SE_RasterColumnRecord *r, const SE_RasterAttrRecord *v, bool by_row) {
  if (!v || !r) throw int(SE_INVALID_POINTER);
  if (reg && reg->registration_id > 0 && (reg->object_flags & DB_REG_MULTIVERSION))
    throw int(SE_MULTIVERSION_TABLE);
  std::u16string table, col = db_raster_column_sql(r);
  db_raster_check(db_quote_table_name(s->table_owner, s->table_name, &table));
  int32_t raster_id = S_selected_raster_id(s, r, table, by_row ? row : nullptr);
  std::u16string op = S_pyramid_operation(s, r, v, table, raster_id);
  std::u16string key = u"t." + col + u".rasterid = :raster_id";
  std::u16string block = u"DECLARE gr mdsys.sdo_georaster; BEGIN SELECT " + col +
                         u" INTO gr FROM " + table + u" t WHERE " + key + u" FOR UPDATE; " + op +
                         u" UPDATE " + table + u" t SET " + col + u" = gr WHERE " + key +
                         u" ; COMMIT; END;";
  QelCursor c(s->connection, 0, 1);
  c.prepare(S_w(block));
  c.bind(":raster_id", &raster_id, nullptr);
  c.execute(1, DB_EXEC_NROWS, DB_ORA_NO_DATA);
  if (c.sda->ora_status == DB_ORA_NO_DATA) throw int(SE_RASTER_ID_NOT_FOUND);
}

}  // namespace

void db_geor_get_serialized_object(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                                   int32_t raster_id, int32_t band, int32_t type, void **data,
                                   int32_t *length) {
  if (type == 3) return S_get_colormap(conn, r, raster_id, data, length);
  if (type == 2) return S_get_stats(conn, r, raster_id, band, data, length);
  throw int(SE_NO_AUXILIARY_OBJECT);
}

void db_geor_set_serialized_object(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                                   int32_t raster_id, int32_t band, int32_t type, const void *data,
                                   int32_t length, bool commit) {
  if (type == 3) {
    GeoRasterSerializedColormap map(data, length);
    return S_set_object(conn, r, raster_id, &map, commit);
  }
  if (type == 2) {
    GeoRasterSerializedStats stats(data, length, band);
    return S_set_object(conn, r, raster_id, &stats, commit);
  }
  throw int(SE_NO_AUXILIARY_OBJECT);
}

extern "C" {

int db_bind_geor_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *name) try {
  return db_raster_stream_entry(stream, __func__, [&] { S_bind(stream, sda, name); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// No object made (-999) is out of memory, not recorded.
int db_geor_prepare_value(DB_StreamRecord *stream, const SE_RasterAttrRecord *value) try {
  return db_raster_stream_entry(stream, "db_geor_prepare_metadata ", [&] {
    try {
      S_prepare(stream, value);
    } catch (const QelOCIError &e) {
      if (e.code == SE_SDO_GEOMETRY_NULL) throw int(SE_OUT_OF_MEMORY);
      throw;
    }
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_geor_prepare_metadata(DB_StreamRecord *stream, const SE_RasterAttrRecord *value) try {
  if (!value) return SE_INVALID_POINTER;
  return db_geor_prepare_value(stream, value);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_init_georaster_array(DB_StreamRecord *stream) try {
  return db_raster_stream_entry(stream, __func__, [&] { S_init_array(stream); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_geor_update_pyramid(DB_StreamRecord *stream, const SE_Registration *registration,
                           const STREAM_ROW *row, const SE_RasterColumnRecord *column,
                           const SE_RasterAttrRecord *value, int32_t by_row) try {
  return db_raster_stream_entry(stream, __func__, [&] {
    S_update_pyramid(stream, registration, row, column, value, by_row != 0);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

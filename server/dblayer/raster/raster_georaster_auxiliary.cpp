// GeoRaster colour maps and band statistics, kept as auxiliary objects in
// the stored raster's metadata document: read into the host's serialized
// form, and set, replaced or removed in place, the edited document written
// back to the raster's value. Composing a written value's document is
// raster_georaster_write.cpp.
//
// Invariants:
//   1. A stored document is read and edited as its text with a namespace-
//      aware DOM (OracleXMLDoc) and handed back to the object as a new
//      document of the XML context.
//   2. The fetched value is freed on every way out (FetchedValue).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "raster_georaster.h"

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr int32_t kMaxColormapCells = 512;
const char16_t kColormapPath[] = u"'/georasterMetadata/layerInfo/subLayer/colorMap/colors/cell'";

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

// The new element's document: a wrapper of the metadata namespace that
// fill puts the element into, as text without declaration.
template <class Fill>
std::string S_fragment(Fill &&fill) {
  QelXMLDocument d;
  DOMElement *top = d.appendChild(nullptr, "georasterMetadata");
  d.setAttribute(top, "xmlns", kNamespace);
  fill(d, top);
  return db_geor_text_without_declaration(d);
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

// ---- Colour maps and statistics of a stored raster -----------------------------------

std::u16string S_column_table(const SE_RasterColumnRecord *r) { return db_raster_user_table(r); }

// Reads the raster's colour map cells (at most 512) into a serialized
// colour map: RGBA when the first cell has alpha, 16-bit components when
// one exceeds 255, as many entries as the largest cell value plus one. A
// cell without a value names no entry; a colour it lacks stays 0, but an
// alpha it lacks in an RGBA map is opaque.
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
  c.prepare(db_geor_w(sql));
  c.bind(":raster_id", &raster_id, nullptr);
  for (int k = 0; k < 5; k++)
    c.define(k + 1, &cells[size_t(k) * kMaxColormapCells], 4, SQLT_INT,
             &inds[size_t(k) * kMaxColormapCells], nullptr, nullptr);
  c.execute(kMaxColormapCells, DB_EXEC_NROWS);
  int32_t rows = std::min(db_sda_get_rpc(c.sda), kMaxColormapCells);
  auto null = [&](int k, int32_t j) {
    return inds[size_t(k) * kMaxColormapCells + size_t(j)] != 0;
  };
  auto at = [&](int k, int32_t j) { return cells[size_t(k) * kMaxColormapCells + size_t(j)]; };
  RasterColormap map;
  map.kind = rows > 0 && !null(4, 0) ? RasterColormap::kRGBA : RasterColormap::kRGB;
  int32_t largest = 0;
  for (int32_t j = 0; j < rows; j++) {
    for (int k = 1; k <= 3; k++)
      if (!null(k, j) && at(k, j) > 255) map.depth = 1;
    if (!null(0, j)) largest = std::max(largest, at(0, j));
  }
  if (largest >= kMaxColormapCells) throw int(SE_COLORMAP_TOO_LARGE);
  map.count = rows > 0 ? largest + 1 : 1;
  int n = map.components();
  const uint16_t opaque = map.depth ? 0xffff : 0xff;
  map.entries.assign(size_t(map.count) * size_t(n), 0);
  for (int32_t j = 0; j < rows; j++) {
    int32_t value = at(0, j);
    if (null(0, j) || value < 0) continue;
    for (int k = 0; k < n; k++) {
      uint16_t component = null(k + 1, j) ? (k == 3 ? opaque : 0) : uint16_t(at(k + 1, j));
      map.entries[size_t(value) * size_t(n) + size_t(k)] = component;
    }
  }
  std::vector<unsigned char> bytes = map.serialize();
  if (bytes.empty()) throw int(SE_OUT_OF_MEMORY);
  *data = malloc(bytes.size());
  if (!*data) throw int(SE_OUT_OF_MEMORY);
  std::memcpy(*data, bytes.data(), bytes.size());
  *length = int32_t(bytes.size());
}

// A GeoRaster value fetched on a cursor, freed on every way out of the
// caller's scope (failures included).
struct FetchedValue {
  explicit FetchedValue(QelCursor &cursor) : c(cursor) {}
  ~FetchedValue() {
    if (object) db_oci_free_object(c.connection, object);
  }
  FetchedValue(const FetchedValue &) = delete;
  FetchedValue &operator=(const FetchedValue &) = delete;
  QelCursor &c;
  void *object = nullptr, *ind = nullptr;
};

// The raster's value (locked with for_update) on c: -235 when there is
// none or it is NULL; its metadata as text.
std::string S_fetch_value(QelCursor &c, const SE_RasterColumnRecord *r, int32_t *raster_id,
                          bool for_update, void **object, void **ind) {
  std::u16string col = db_raster_column_sql(r);
  c.prepare(db_geor_w(u"SELECT " + col + u" FROM " + S_column_table(r) + u" t WHERE t." + col +
                      u".rasterid = :raster_id" + (for_update ? u" FOR UPDATE" : u"")));
  c.bind(":raster_id", raster_id, nullptr);
  c.define(1, c.getTDO("MDSYS.SDO_GEORASTER"), object, ind);
  c.execute(1, DB_EXEC_NROWS);
  auto *o = static_cast<SDO_GEORASTER_TYPE *>(*object);
  auto *i = static_cast<SDO_GEORASTER_ind *>(*ind);
  if (db_sda_get_rpc(c.sda) < 1 || !o || !i || i->atomic == kNull)
    throw int(SE_RASTER_ID_NOT_FOUND);
  c.XMLInitialize();
  return i->metadata == kNull ? std::string() : db_geor_doc_text(c.xml_context, o->metadata);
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
  FetchedValue value(c);
  std::string text = S_fetch_value(c, r, &raster_id, false, &value.object, &value.ind);
  S_guard_xml(conn, "dbGeorUtil::getSerializedStats", [&] {
    OracleXMLDoc doc(text);
    if (!doc.loaded()) throw int(SE_INVALID_RASTER_STATISTICS);
    GeoRasterSerializedStats stats(nullptr, 0, layer);
    int n = 0;
    stats.create(doc, data, &n);
    *length = n;
  });
}

void S_set_object(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, int32_t raster_id,
                  GeoRasterSerializedObject *object, bool commit) {
  if (!object) throw int(SE_NO_AUXILIARY_OBJECT);
  if (!XercesLib::initialize()) throw int(SE_FAILURE);
  QelCursor c(conn, 1, 1);
  FetchedValue fetched(c);
  void *&value = fetched.object, *&ind = fetched.ind;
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
  xmldocnode *fresh = db_geor_doc_load(c.xml_context, edited, &e);
  if (!fresh) {
    c.printError("dbGeorUtil::setSerializedObject", "XmlLoadDom");
    throw int(SE_DB_IO_ERROR);
  }
  if (o->metadata) XmlFreeDocument(static_cast<xmlctx *>(c.xml_context), o->metadata);
  o->metadata = fresh;
  i->metadata = kPresent;
  std::u16string col = db_raster_column_sql(r);
  QelCursor u(conn, 0, 2);
  u.prepare(db_geor_w(u"UPDATE " + S_column_table(r) + u" t SET " + col + u" = :geor WHERE t." +
                      col + u".rasterid = :raster_id"));
  u.bind(":geor", c.getTDO("MDSYS.SDO_GEORASTER"), &value, &ind);
  u.bind(":raster_id", &raster_id, nullptr);
  // Never a commit of the caller's user transaction.
  u.execute(1, commit ? db_commit_mode(conn) : DB_EXEC_PLAIN);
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

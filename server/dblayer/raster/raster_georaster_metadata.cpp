// GeoRaster metadata documents, the pieces every GeoRaster module shares:
// the cell depth and pyramid levels of a raster's sizes, the colour map,
// statistics and spatial reference elements as the document lays them out,
// and the passage of a document between its text and the XML context the
// object holds it in. Composing a whole document for a written value is
// raster_georaster_write.cpp; editing a stored one, raster_georaster_auxiliary.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "raster_georaster.h"

XERCES_CPP_NAMESPACE_USE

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

// The text of a document of the XML context ("" for none).
std::string db_geor_doc_text(void *context, xmldocnode *doc) {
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
xmldocnode *db_geor_doc_load(void *context, const std::string &text, xmlerr *e) {
  *e = 0;
  if (!context) {
    *e = XMLERR_NULL_PTR;
    return nullptr;
  }
  std::string copy = text;
  return XmlLoadDom(static_cast<xmlctx *>(context), e, u"buffer", copy.data(), u"buffer_length",
                    ub4(copy.size()), nullptr);
}

// The document's text without the XML declaration.
std::string db_geor_text_without_declaration(QelXMLDocument &d) {
  static const SE_WCHAR kDeclaration[] = {'x', 'm', 'l', '-', 'd', 'e', 'c', 'l',
                                          'a', 'r', 'a', 't', 'i', 'o', 'n', 0};
  d.setWriterFeature(kDeclaration, false);
  void *text = nullptr;
  int length = 0;
  d.getXMLText(&text, &length);
  return std::string(static_cast<const char *>(text), size_t(length > 0 ? length : 0));
}

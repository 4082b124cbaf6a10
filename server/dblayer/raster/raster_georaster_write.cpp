// GeoRaster values written through a stream: the metadata document composed
// for a raster value and the MDSYS.SDO_GEORASTER object bound with it (type,
// extent, raster data table, raster id, document). Tiles are written by
// raster_tiles.cpp; values read back by raster_georaster_read.cpp.
//
// Invariants:
//   1. The write value and its indicator structure stay where the statement
//      bound them for the stream's life; each row rewrites them, its
//      metadata document replacing (and freeing) the previous row's.
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLException.hpp>

#include "db_guard.h"
#include "qel_string.h"
#include "raster_georaster.h"
#include "raster_internal.h"

XERCES_CPP_NAMESPACE_USE

namespace {

// ---- The metadata of a raster written through a stream -------------------------------

// The compression name of bits 10-15 of band_types (codes above 6: none).
const char *S_compression_name(int32_t code) {
  static const char *const kNames[] = {"NONE",    "DEFLATE", "JPEG-F", "NONE",
                                       "DEFLATE", "JPEG-B",  "JPEG-F"};
  return code >= 0 && code <= 6 ? kNames[code] : "NONE";
}

// Blocks of b cells over a cells (1 for no block size), in 64 bits: a
// host's size of up to 2^31 - 1 cells rounds up without a wrap.
int S_ceil_div(int a, int b) { return b > 0 ? int((int64_t(a) + b - 1) / b) : 1; }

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
  return db_geor_text_without_declaration(d);
}

void S_make_write_value(DB_StreamRecord *s, DB_RasterStreamState &st) {
  if (st.write_value) return;
  QelOCI oci(s->connection);
  st.write_value = oci.objectNew(OCI_TYPECODE_OBJECT, db_geor_tdo(s, st));
  db_raster_check(db_oci_type_get_ind(s->connection, st.write_value, &st.write_ind));
}

// Fills the stream's value for v: type, extent (0, 0, columns, rows),
// raster data table, raster id and the metadata document.
void S_prepare(DB_StreamRecord *s, const SE_RasterAttrRecord *v) {
  if (!db_geor_stream_is_geor(s)) return;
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
  oci.stringAssign(&o->rasterDataTable, db_geor_w(rdt));
  oci.numberFromInt(&o->rasterID, first.raster_id ? first.raster_id : v->raster_id, true);
  if (!st.xml_context) db_oci_xml_init(s->connection, &st.xml_context);
  if (o->metadata) XmlFreeDocument(static_cast<xmlctx *>(st.xml_context), o->metadata);
  o->metadata = nullptr;
  xmlerr e = 0;
  o->metadata = db_geor_doc_load(st.xml_context, text, &e);
  if (!o->metadata) {
    QelOCI::printError(s->connection, "db_geor_prepare_metadata ()", "XmlLoadDom", int32_t(e),
                       nullptr);
    throw int(SE_DB_IO_ERROR);
  }
  ind->atomic = ind->rasterType = ind->rasterDataTable = ind->rasterID = ind->metadata = kPresent;
}

void S_bind(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name) {
  if (!db_geor_stream_is_geor(s)) return;
  if (!sda || !name) throw int(SE_INVALID_POINTER);
  DB_RasterStreamState &st = db_raster_state(s);
  S_make_write_value(s, st);
  QelCursor c(sda);
  c.bind(name, db_geor_tdo(s, st), &st.write_value, &st.write_ind);
}

}  // namespace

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

}  // extern "C"

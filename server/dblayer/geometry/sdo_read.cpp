// Reading one fetched SDO_GEOMETRY value into the host's shape: the object
// copied into the codec's fetch record (gtype, srid, SDO_POINT, element
// triples, ordinates with etype-0 elements dropped), the codec's shape
// buffer, arcs densified, the stream's work shape built and verified, the
// undensified curves kept as CAD data, and the shape compressed into the
// stream's COMPRESSED_FEATURE. The defines are sdo_rows.cpp's.
//
// Invariants:
//   1. A NULL value is not an error: it reads as a NULL shape column.
//   2. A NULL x or y ordinate fails the row (-27); a NULL z or m reads as
//      NaN ("no value").
//   3. Every read walks the collections by their own counts; a malformed
//      record is refused by the codec (-31) and never indexes past them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_registry.h"
#include "dbsdo_shape.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "kro.h"
#include "kvr_binary.h"
#include "kvr_shape.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "ses_shape_error_map.h"

namespace {

constexpr int32_t kMaxCollection = 1 << 20;
constexpr int32_t kInclusionsAreRings = 0x20000; /* registration object flag */
constexpr int32_t kInteriorArcsRelease = 92000;

// The NULL flags of one collection as read (S_read_numbers), and the
// element addresses behind them: kept per thread, so that reading a value
// allocates nothing once the longest collection has been read.
struct NumberBuffers {
  std::vector<double> values;
  std::vector<char> nulls;
  std::vector<void *> elements, indicators;
  std::vector<const OCINumber *> numbers;
  std::vector<int32_t> skipped;
  std::vector<int32_t> ring_starts;  // of a polygon read in place (S_plain_rings)
};

NumberBuffers &S_buffers() {
  thread_local NumberBuffers b;
  return b;
}

// Every NUMBER of a collection into values[0..count): one bulk read from
// release index 13 (10.1) on, one element at a time before. A NULL
// element reads as 0, flagged in S_buffers().nulls; *any_null says
// whether there was one.
int S_read_numbers(DB_StreamRecord *s, OCIColl *coll, int32_t count, double *values,
                   bool *any_null) {
  DB_ConnectionRecord *c = s->connection;
  NumberBuffers &b = S_buffers();
  *any_null = false;
  // The buffers only grow: each holds at least count entries.
  const size_t n_count = static_cast<size_t>(count);
  if (b.nulls.size() < n_count) b.nulls.resize(n_count);
  if (count == 0) return SE_SUCCESS;
  if (b.elements.size() < n_count) {
    b.elements.resize(n_count);
    b.indicators.resize(n_count);
    b.numbers.resize(n_count);
  }
  void **elements = b.elements.data(), **indicators = b.indicators.data();
  if (s->sqltype.release_index >= 13) {
    boolean exists = FALSE;
    uword n = static_cast<uword>(count);
    int rc = db_oci_get_element_array(c, coll, 0, &exists, elements, indicators, &n);
    if (rc != 0) return rc;
    if (n != static_cast<uword>(count)) return SE_INVALID_SHAPE;
  } else {
    for (int32_t i = 0; i < count; i++) {
      boolean exists = FALSE;
      int32_t is_null = 0;
      int rc = db_oci_get_element(c, coll, i, &exists, &elements[i], &is_null);
      if (rc != 0) return rc;
      if (is_null || !exists) elements[i] = nullptr;
      indicators[i] = nullptr;
    }
  }
  // One call converts them all, a NULL element's place taken by a zero.
  static const OCINumber kZero = {{1, 0x80}};
  const OCINumber **numbers = b.numbers.data();
  char *nulls = b.nulls.data();
  bool any = false;
  for (int32_t i = 0; i < count; i++) {
    bool null = !elements[i] || (indicators[i] && *static_cast<OCIInd *>(indicators[i]) == -1);
    nulls[i] = null;
    any |= null;
    numbers[i] = null ? &kZero : static_cast<const OCINumber *>(elements[i]);
  }
  *any_null = any;
  if (db_oci_NUMBER_array_to_double(c, numbers, count, values) != 0) {
    // One of them does not convert: each alone, that one read as 0.
    for (int32_t i = 0; i < count; i++) {
      values[i] = 0.0;
      if (!nulls[i]) db_oci_NUMBER_to_double(c, numbers[i], &values[i]);
    }
  }
  return SE_SUCCESS;
}

// Whether a NUMBER read as a double converts to a 32-bit integer (its
// fraction dropped).
bool S_fits_int32(double v) { return v > -2147483649.0 && v < 2147483648.0; }

// Element info: the triples of the current object.
int S_element_info(DB_StreamRecord *s, sdoGEOMETRY *g, const DB_SdoGeometry *obj) {
  DB_SqlTypeRecord *t = &s->sqltype;
  int32_t n = t->element_count / 3;
  if (n > g->element_capacity) {
    void *p = realloc(g->elements, sizeof(sdoTRIPLET) * n);
    if (!p) return SE_OUT_OF_MEMORY;
    g->elements = static_cast<sdoTRIPLET *>(p);
    g->element_capacity = n;
  }
  g->element_count = n;
  std::vector<double> &v = S_buffers().values;
  v.resize(static_cast<size_t>(n) * 3);
  bool any_null = false;
  int rc = S_read_numbers(s, obj->sdo_elem_info, n * 3, v.data(), &any_null);
  if (rc != SE_SUCCESS) return rc;
  if (any_null) return SE_INVALID_SHAPE;
  for (int32_t i = 0; i < n * 3; i++) {
    if (!S_fits_int32(v[i])) return SE_INVALID_SHAPE;  // no offset, etype or interpretation
    int32_t *slot = &g->elements[i / 3].offset + i % 3;
    *slot = static_cast<int32_t>(v[i]);
  }
  return SE_SUCCESS;
}

// Removes the etype-0 triples; skipped[i] ordinates were dropped before
// triple i.
void S_filter_etype0(sdoGEOMETRY *g, const std::vector<int32_t> &skipped) {
  int32_t out = 0;
  for (int32_t i = 0; i < g->element_count; i++) {
    if (g->elements[i].etype == 0) continue;
    sdoTRIPLET tr = g->elements[i];
    tr.offset -= skipped[i];
    g->elements[out++] = tr;
  }
  g->element_count = out;
}

// Ordinates of the current object, point by point in element order: read
// straight into the record's ordinates, then moved down over what is left
// out (ordinates before the first element, etype-0 elements) unless
// nothing is and no ordinate is NULL.
int S_ordinates(DB_StreamRecord *s, sdoGEOMETRY *g, const DB_SdoGeometry *obj) {
  DB_SqlTypeRecord *t = &s->sqltype;
  int32_t total = t->ordinate_count;
  if (total > g->ordinate_capacity) {
    void *p = realloc(g->ordinates, sizeof(double) * total);
    if (!p) return SE_OUT_OF_MEMORY;
    g->ordinates = static_cast<double *>(p);
    g->ordinate_capacity = total;
  }
  bool newer = t->release_index >= 13;
  bool hz = newer ? S_dltt_gtype_hasZs(g->gtype) : t->has_z != 0;
  bool hm = newer ? S_dltt_gtype_hasMs(g->gtype) : t->has_m != 0;
  int32_t dims = 2 + (hz ? 1 : 0) + (hm ? 1 : 0);
  double *o = g->ordinates;
  bool any_null = false;
  int rc = S_read_numbers(s, obj->sdo_ordinates, total, o, &any_null);
  if (rc != SE_SUCCESS) return rc;
  const char *nulls = S_buffers().nulls.data();
  std::vector<int32_t> &skipped = S_buffers().skipped;
  skipped.assign(g->element_count + 1, 0);
  int32_t kept = 0, dropped = 0;
  for (int32_t e = 0; e < g->element_count; e++) {
    int32_t from = g->elements[e].offset - 1;
    int32_t to = e + 1 < g->element_count ? g->elements[e + 1].offset - 1 : total;
    skipped[e] = dropped;
    if (from < 0 || to > total || from > to) return SE_INVALID_SHAPE;
    if (g->elements[e].etype == 0) {
      dropped += to - from;
      continue;
    }
    if (!any_null && kept == from) {  // already where it stays
      kept = to;
      continue;
    }
    for (int32_t i = from; i < to; i++) {
      int32_t axis = (i - from) % dims;
      if (nulls[i] && axis < 2) {
        t->null_ordinate = 1;
        return SE_NULL_ORDINATE;
      }
      o[kept++] = nulls[i] ? kro_double_nan() : o[i];
    }
  }
  g->ordinate_count = kept;
  if (dropped > 0) S_filter_etype0(g, skipped);
  return SE_SUCCESS;
}

// The point of SDO_POINT; a NULL x or y fails the row (-27), as a NULL
// ordinate does: it would read as whatever an earlier row left there.
int S_sdo_point(DB_StreamRecord *s, sdoGEOMETRY *g, const DB_SdoGeometry *obj,
                const DB_SdoGeometryInd *ind) {
  if (ind->sdo_point.x != 0 || ind->sdo_point.y != 0) {
    s->sqltype.null_ordinate = 1;
    return SE_NULL_ORDINATE;
  }
  g->element_count = 1;
  g->ordinate_count = 0;
  DB_ConnectionRecord *c = s->connection;
  db_oci_NUMBER_to_double(c, &obj->sdo_point.x, &g->point_x);
  db_oci_NUMBER_to_double(c, &obj->sdo_point.y, &g->point_y);
  g->point_z = 0.0;
  if (s->sqltype.has_z && ind->sdo_point.z == 0)
    db_oci_NUMBER_to_double(c, &obj->sdo_point.z, &g->point_z);
  return SE_SUCCESS;
}

bool S_is_etype0_nil(sdoGEOMETRY *g, DB_StreamRecord *s, const DB_SdoGeometry *obj) {
  if (s->sqltype.element_count / 3 != 2) return false;
  if (S_element_info(s, g, obj) != SE_SUCCESS) return false;
  const sdoTRIPLET *e = g->elements;
  return e[0].offset == 1 && e[0].etype == 0 && e[0].interpretation == 998 && e[1].offset == 1 &&
         e[1].etype == 1 && e[1].interpretation == 1;
}

// The reference of an Oracle srid for a layer made up for an unregistered
// table: the projection library's system of that code (or the catalogue's
// text of it), else the repository's reference of the srid, else UNKNOWN.
int S_made_up_coordref(DB_StreamRecord *s, int32_t srid, KvrCoordRef cref) {
  int rc = db_get_coordref_from_sdo_srid(s->connection, srid, cref);
  if (rc == SE_NO_AUTHORITY_SRID) {
    rc = db_lookup_srid(s->connection, srid, cref);
    if (rc == SE_NO_AUTHORITY_SRID) rc = db_set_unknown_coordref(cref);
  }
  if (rc == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(s->connection, s);
  return rc;
}

// Coordinate reference of a layer made up for an unregistered table: the
// stream's own reference when it has one, else the first value's srid's.
int S_check_made_up_layer(DB_StreamRecord *s, int32_t srid) {
  SE_LayerRecord *l = s->layer;
  if (!(l->eflags & DB_STORAGE_SDO_GEOMETRY) || l->layer_id != -1 || s->sqltype.extent_read)
    return SE_SUCCESS;
  if (srid == 0) srid = DB_SRID_NONE;
  if (!l->coordref) return SE_INVALID_COORDREF;
  if (l->coordref->srid != -1) return l->coordref->srid == srid ? SE_SUCCESS : SE_SRID_MISMATCH;
  if (s->coordref) {
    KvrCoordRef cref = l->coordref;
    if (!cref->description && s->coordref->description && s->coordref->description[0] &&
        !(cref->description = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE))))
      return SE_OUT_OF_MEMORY;
    KvrCoordRefDuplicate(s->coordref, cref);
  } else {
    int rc = S_made_up_coordref(s, srid, l->coordref);
    if (rc != SE_SUCCESS) return rc;
  }
  l->coordref->srid = srid;
  return db_sqltype_check_feature_coordrefs(s);
}

void S_extent_copy(DB_StreamRecord *s, const sdoGEOMETRY *g) {
  const double *o = g->ordinates;
  int32_t n = g->ordinate_count;
  double *e = s->write_extent, *r = s->write_zm_range;
  bool z = s->sqltype.has_z, m = s->sqltype.has_m;
  int xy2 = (z && m) ? (n == 6 ? 3 : 4) : z ? 3 : m ? (n == 4 ? 2 : 3) : 2;
  if (n < 2 * xy2) return;
  e[0] = o[0], e[1] = o[1], e[2] = o[xy2], e[3] = o[xy2 + 1];
  if (z) r[0] = o[2], r[2] = o[xy2 + 2];
  if (m) {
    bool measured = (z && n == 8) || (!z && n == 6);
    r[1] = measured ? o[xy2 - 1] : 0.0;
    r[3] = measured ? o[2 * xy2 - 1] : 2147483647.0;
  }
}

// The polygon whose import writes its ordinates into the codec's buffer
// as they stand, each ring turned and a part of its own: two dimensions,
// no measures, every element a straight ring (etype 1003 or 2003,
// interpretation 1) and the first starting at the first ordinate, so the
// rings lie back to back. Its rings are turned here as the import turns
// them, and starts[] gets each one's first point.
bool S_plain_rings(sdoGEOMETRY *g, std::vector<int32_t> *starts) {
  if ((g->gtype != 2003 && g->gtype != 2007) || g->measures || g->element_count < 1 ||
      g->elements[0].offset != 1)
    return false;
  for (int32_t i = 0; i < g->element_count; i++) {
    const sdoTRIPLET &e = g->elements[i];
    if ((e.etype != 1003 && e.etype != 2003) || e.interpretation != 1) return false;
  }
  if (!sdoGEOMETRY_Check(g)) return false;  // the import reports it
  starts->resize(static_cast<size_t>(g->element_count));
  for (int32_t i = 0; i < g->element_count; i++) {
    int32_t from = (g->elements[i].offset - 1) / 2;
    int32_t to = (i + 1 < g->element_count ? g->elements[i + 1].offset - 1 : g->ordinate_count) / 2;
    (*starts)[static_cast<size_t>(i)] = from;
    for (int32_t a = from, b = to - 1; a < b; a++, b--) {
      std::swap(g->ordinates[2 * a], g->ordinates[2 * b]);
      std::swap(g->ordinates[2 * a + 1], g->ordinates[2 * b + 1]);
    }
  }
  return true;
}

// A table whose registration says its polygons' inclusions are rings of
// their own keeps them so; only joined rings are verified then.
int S_verify_polygon(KvrShape w, bool inclusions_are_rings) {
  if (!inclusions_are_rings) return KvrsShapeVerify(w);
  KvrShapeSetInclusionsAreRings(w, 1);
  if (KvrShapeHasJoinedRings(w)) return KvrsShapeVerify(w);
  return KvrShapeSetInclusionsAreRings(w, 0);
}

// Step 10: the work shape from the codec's buffer (densified when it has
// arcs); inclusions_are_rings as the registration of the layer's table
// says.
int S_build_shape(DB_StreamRecord *s, int32_t size, bool inclusions_are_rings) {
  DB_SqlTypeRecord *t = &s->sqltype;
  int32_t dsize = 0;
  // Only a buffer whose type word announces curves has arcs to densify
  // (DensifyVANUGeometry gives nothing for any other).
  uint32_t word = 0;
  if (size >= 4) std::memcpy(&word, t->binary, 4);
  t->densified =
      (word & SDO_SHAPE_CURVE_FLAG) ? DensifyVANUGeometry(t->binary, size, &dsize) : nullptr;
  const unsigned char *buf =
      static_cast<const unsigned char *>(t->densified ? t->densified : t->binary);
  int32_t bytes = t->densified ? dsize : size;
  int mode = s->invalidshape_mode ? KVR_BINARY_KEEP_INVALID : 0;
  uint32_t type = t->densified ? 0 : static_cast<uint32_t>(t->shape_type);
  bool polygon = type == 5 || type == 15 || type == 19 || type == 25 || type == 51;
  if (s->layer->layer_id == -1 || !polygon)
    return KvrShapeFromBinaryByteOrder(t->work_shape, buf, bytes, KVR_NATIVE_ORDER, mode);
  int rc = KvrShapePolygonFromTrustedBinary(t->work_shape, buf, bytes, KVR_NATIVE_ORDER);
  if (rc != 0) return rc;
  return S_verify_polygon(t->work_shape, inclusions_are_rings);
}

int S_add_curves_to_cad(DB_StreamRecord *s, COMPRESSED_FEATURE *f, int32_t size) {
  if (!kro_is_little_endian()) SwapShapeBuffer(s->sqltype.binary, size, 0);
  return SES_comp_feature_set_cad(f, static_cast<const unsigned char *>(s->sqltype.binary), size);
}

// Whether row `row` keeps an annotation/CAD value: its caller then reads
// the whole feature, or its annotation and CAD parts, from that value.
bool S_has_cad_value(const DB_StreamRecord *s, int32_t row) {
  int32_t p = s->anno_cad_shape_position;
  return (s->layer->eflags & (SES_EFLAG_ANNO | SES_EFLAG_CAD)) && p >= 0 &&
         p < s->position_array_count && s->position_indicators &&
         s->position_indicators[p][row] != -1;
}

// The work shape into the stream's feature, compressed unless the host
// reads its shapes uncompressed or the row keeps an annotation/CAD value
// (the caller finishes the feature from it).
int S_to_feature(DB_StreamRecord *s, bool curves, int32_t size, bool cad_value) {
  COMPRESSED_FEATURE *f = s->feature;
  if (!f) return SE_INVALID_POINTER;
  KvrShape w = s->sqltype.work_shape;
  int32_t eflags = s->layer->eflags;
  int rc = SES_comp_feature_alloc2(f, w->numofpts, w->nparts, w->dims, eflags, 1);
  if (rc == SE_OUT_OF_CLMEM) return SE_OUT_OF_MEMORY;
  if (rc != SE_SUCCESS) return rc;
  if ((rc = KvrsShapeMemcpy(f, w)) != 0) return SES_map_shape_error_to_qel(rc);
  if (curves && (rc = S_add_curves_to_cad(s, f, size)) != SE_SUCCESS) return rc;
  if (cad_value || s->uncompressed_features) return SE_SUCCESS;
  return SES_feature_compress(f, curves ? eflags : (eflags & ~0x600000));
}

// Whether the registration of a registered layer's table says its
// polygons' inclusions are rings: 0 with *rings set, or the host's status
// (an unregistered table has none). Asked of the host once per statement
// and layer (the answer kept in the stream's SDO state).
int S_inclusions_are_rings(DB_StreamRecord *s, bool *rings) {
  *rings = false;
  const int32_t layer_id = s->layer->layer_id;
  if (layer_id == -1) return SE_SUCCESS;
  DB_SqlTypeRecord *t = &s->sqltype;
  if (layer_id != 0 && t->rings_layer == layer_id) {
    *rings = t->rings != 0;
    return SE_SUCCESS;
  }
  SE_Registration reg;
  int rc = db_sqltype_host_registration(
      s->connection, db_table_sql(s->layer->owner, s->layer->table_name).c_str(), &reg);
  if (rc == SE_REGISTRATION_NOEXIST)
    rc = SE_SUCCESS;
  else
    *rings = rc == SE_SUCCESS && (reg.object_flags & kInclusionsAreRings);
  if (rc == SE_SUCCESS) t->rings_layer = layer_id, t->rings = *rings;
  return rc;
}

// Steps 5 to 10 of one value that is neither NULL nor empty; *size gets
// the codec buffer's bytes, or for a polygon read from its ordinates those
// the buffer would have held, none being written (0: no shape read; a
// caller reads the buffer only for a shape with curves, which that read
// never has). *host is set when the status is the host's, not the shape's.
int S_read_value(DB_StreamRecord *s, const DB_SdoGeometry *obj, const DB_SdoGeometryInd *ind,
                 int32_t srid, int32_t *size, bool *host) {
  DB_SqlTypeRecord *t = &s->sqltype;
  sdoGEOMETRY *g = s->sdo_shape;
  *size = 0;
  int rc = S_check_made_up_layer(s, srid);
  if (rc != SE_SUCCESS) return rc;
  double gtype = 0;
  if (ind->sdo_gtype != 0 || db_oci_NUMBER_to_double(s->connection, &obj->sdo_gtype, &gtype) != 0 ||
      !S_fits_int32(gtype))
    return SE_INVALID_SDO_GTYPE;
  g->gtype = static_cast<int32_t>(gtype);
  int base = S_get_base_gtype(g->gtype);
  if (base == SE_INVALID_SDO_GTYPE) return base;
  if (t->element_count > kMaxCollection || t->ordinate_count > kMaxCollection)
    return SE_INVALID_SHAPE;
  if (base == 1 && S_is_etype0_nil(g, s, obj)) return KvrShapeMakeNil(t->work_shape);
  if (base == 1 && ind->sdo_point._atomic == 0) {
    if ((rc = S_sdo_point(s, g, obj, ind)) != SE_SUCCESS) return rc;
  } else {
    if ((rc = S_element_info(s, g, obj)) != SE_SUCCESS) return rc;
    if ((rc = S_ordinates(s, g, obj)) != SE_SUCCESS) return rc;
  }
  // A registered layer's plain polygon goes from its ordinates to the
  // work shape as the codec's buffer would bring them (no buffer written).
  std::vector<int32_t> &starts = S_buffers().ring_starts;
  if (!t->extent_read && s->layer->layer_id != -1 && S_plain_rings(g, &starts)) {
    const int32_t n = g->ordinate_count / 2, p = g->element_count;
    *size = static_cast<int32_t>(dbsdo::kMultipartHeader + 4 * size_t(p) + 16 * size_t(n));
    t->shape_type = 5;
    bool rings = false;
    if ((rc = S_inclusions_are_rings(s, &rings)) != SE_SUCCESS) {
      *host = true;
      return rc;
    }
    KvrShape w = t->work_shape;
    if ((rc = KvrShapePolygonFromTrustedRings(w, g->ordinates, n, p, starts.data())) != 0)
      return rc;
    return S_verify_polygon(w, rings);
  }
  int32_t extra = 0;
  // Repositories before 9.2 keep arcs as centre records.
  int32_t release = s->connection->release_number;
  int interior_arcs = release >= kInteriorArcsRelease || release == -1 ? 1 : 0;
  ImportFromSDOGeometry(g, interior_arcs, &t->capacity, &t->binary, size, &t->shape_type, &extra);
  if (extra != 0) return extra;
  if (*size == 0) return SE_INVALID_SHAPE;
  if (t->extent_read) return SE_SUCCESS;
  bool rings = false;
  if ((rc = S_inclusions_are_rings(s, &rings)) != SE_SUCCESS) {
    *host = true;
    return rc;
  }
  return S_build_shape(s, *size, rings);
}

// Invalid-shape mode: the unverified shape stays, marked by an entity
// code 1000 higher and a point count taken from the ordinates when it has
// none.
void S_keep_invalid(DB_StreamRecord *s, const sdoGEOMETRY *g) {
  KvrShape w = s->sqltype.work_shape;
  int32_t dims = (g->gtype - S_get_base_gtype(g->gtype)) / 1000;
  if (w->numofpts == 0 && dims > 0) w->numofpts = g->ordinate_count / dims;
  w->entity = static_cast<int16_t>(w->entity + 1000);
}

}  // namespace

extern "C" {

int db_sqltype_get_feature(DB_StreamRecord *s, int32_t row) try {
  if (!s || !s->layer || !s->sdo_arrays[0] || row < 0 || row >= s->sdo_rows)
    return SE_INVALID_POINTER;
  DB_SqlTypeRecord *t = &s->sqltype;
  sdoGEOMETRY *g = s->sdo_shape;
  t->has_z = g->has_z = (s->layer->eflags & SES_EFLAG_HAS_Z) != 0;
  t->has_m = g->has_m = (s->layer->eflags & SES_EFLAG_HAS_M) != 0;
  t->null_geometry = 0;
  int rc = db_sqltype_check_feature_coordrefs(s);
  if (rc != SE_SUCCESS) return rc;
  auto *obj = static_cast<DB_SdoGeometry *>(s->sdo_arrays[0][row]);
  auto *ind = static_cast<DB_SdoGeometryInd *>(s->sdo_arrays[4][row]);
  DB_SdoReadContext ctx{};
  ctx.geometry = g;
  int info = db_oci_get_geom_info(s->connection, &ctx, obj, ind);
  t->current_object = obj;
  t->current_indicator = ind;
  t->element_count = ctx.element_count;
  t->ordinate_count = ctx.ordinate_count;
  t->point_only = ctx.point_only;
  if (info == SE_SDO_GEOMETRY_NULL) {
    t->null_geometry = 1;
    if (s->position_indicators && s->shape_column_index >= 0)
      s->position_indicators[s->shape_column_index][row] = -1;
    return SE_SUCCESS;
  }
  int32_t size = 0;
  if (info == SE_SDO_GEOMETRY_EMPTY) {
    rc = KvrShapeMakeNil(t->work_shape);
  } else if (info != 0) {
    return info;
  } else {
    bool host = false;
    rc = S_read_value(s, obj, ind, g->srid, &size, &host);
    if (rc == SE_SUCCESS && t->extent_read) {
      S_extent_copy(s, g);
      return SE_SUCCESS;
    }
    if (host || rc == SE_NULL_ORDINATE || rc == SE_SRID_MISMATCH || rc == SE_INVALID_SDO_GTYPE ||
        rc == SE_OUT_OF_MEMORY || rc == SE_INVALID_SHAPE) {
      free(t->densified);
      t->densified = nullptr;
      return rc;
    }
  }
  free(t->densified);
  t->densified = nullptr;
  int kept = SE_SUCCESS;
  if (rc != 0) {
    rc = SES_map_shape_error_to_qel(rc);
    s->extended_error.status = rc;
    if (!s->invalidshape_mode || size == 0) return rc;
    S_keep_invalid(s, g);
    kept = rc;
  }
  bool curves = size > 0 && (static_cast<uint32_t>(t->shape_type) & SDO_SHAPE_CURVE_FLAG);
  if (t->work_shape->entity == KVR_ENTITY_MULTIPOINT && (rc = KvrsNvelop(t->work_shape)) != 0)
    return SES_map_shape_error_to_qel(rc);
  if (curves || t->work_shape->entity == KVR_ENTITY_MULTIPOINT) kept = SE_SUCCESS;
  if (!t->build_feature) return kept;
  return S_to_feature(s, curves, size, S_has_cad_value(s, row));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

// Writing one host shape into the stream's SDO_GEOMETRY bind buffers: in
// row mode the stream's current COMPRESSED_FEATURE into the row's object
// (bound as ":sdo1" or ":a<n>"), in query-window mode a search window into
// the separate gtype, srid, element and ordinate values (a window that is
// not a rectangle is reduced to its envelope; a point on a geodetic layer
// becomes a small rectangle). Both go through the shape buffer and the
// codec's export, and every written shape widens the stream extent. The
// binds are sdo_rows.cpp's.
//
// Invariants:
//   1. A z or m that is NaN is written as a NULL ordinate, never as a
//      number.
//   2. Every failure after the export frees the write record; the feature's
//      own shape is left as the caller gave it apart from its reference.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_row_buffers.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "kro.h"
#include "kvr_binary.h"
#include "kvr_shape.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_varint.h"
#include "ses_shape_error_map.h"

namespace {

struct Target {
  OCIColl *elements;
  OCIColl *ordinates;
  const char *who; /* message prefix */
};

int S_append_fail(DB_StreamRecord *s, int ora) {
  ErrorVector ev = db_oci_get_trans_error(s->connection);
  db_stream_err(s, ev);
  if (ora == DB_ORA_NO_ELEMENT || ora == DB_ORA_INDEX_OUT_OF_RANGE) {
    s->extended_error.status = SE_SDO_COLLECTION_INDEX;
    return SE_SDO_COLLECTION_INDEX;
  }
  return SE_DB_IO_ERROR;
}

int S_append(DB_StreamRecord *s, OCIColl *coll, double v, bool as_null) {
  OCINumber n;
  memset(&n, 0, sizeof n);
  int rc = db_oci_NUMBER_from_double(s->connection, as_null ? 0.0 : v, &n);
  if (rc == 0)
    rc = as_null ? db_oci_append_null_to_type(s->connection, &n, coll)
                 : db_oci_append_column_to_type(s->connection, &n, coll);
  return rc == 0 ? SE_SUCCESS : S_append_fail(s, rc);
}

// Element triples and ordinates of the write record, point by point with
// the dimensions asked for.
int S_fill_elements(DB_StreamRecord *s, const sdoGEOMETRY *g, Target t, bool z, bool m) {
  DB_ConnectionRecord *c = s->connection;
  if (s->sqltype.collections_to_empty) {
    db_oci_trim_elements(c, t.elements);
    db_oci_trim_elements(c, t.ordinates);
    s->sqltype.collections_to_empty = 0;
  }
  for (int32_t i = 0; i < g->element_count; i++) {
    const sdoTRIPLET &e = g->elements[i];
    for (double v : {double(e.offset), double(e.etype), double(e.interpretation)}) {
      int rc = S_append(s, t.elements, v, false);
      if (rc != SE_SUCCESS) return rc;
    }
  }
  int32_t dims = g->gtype / 1000;
  if (dims < 2) return SE_SUCCESS;
  // The record's layout: a third value is z on a layer with z, else the
  // measure; a fourth is always the measure.
  bool layer_z = s->sqltype.has_z != 0;
  bool z_slot = dims == 4 || (dims == 3 && layer_z), m_slot = dims == 4 || (dims == 3 && !layer_z);
  int32_t count = g->ordinate_count;
  for (int32_t i = 0; i < count && i + dims <= g->ordinate_capacity; i += dims) {
    const double *p = g->ordinates + i;
    double values[4] = {p[0], p[1], z_slot ? p[2] : 0, m_slot ? p[dims - 1] : 0};
    for (int a = 0; a < 4; a++) {
      if ((a == 2 && !(z && z_slot)) || (a == 3 && !(m && m_slot))) continue;
      bool nan = std::isnan(values[a]);
      if (nan)
        SES_print_qelerr(db_conn_log(c), 1,
                         a == 2 ? "%s::ELEVATION IS A NaN.\n" : "%s::MEASURE IS A NaN.\n", t.who);
      int rc = S_append(s, t.ordinates, values[a], nan);
      if (rc != SE_SUCCESS) return rc;
    }
    if (count == 1) break;
  }
  return SE_SUCCESS;
}

bool S_is_nil_marker(const sdoGEOMETRY *g) {
  return g->element_count == 2 && g->elements[0].etype == 0 &&
         g->elements[0].interpretation == 998 && g->elements[1].etype == 1;
}

void S_set_number(DB_StreamRecord *s, OCINumber *n, double v) {
  db_oci_NUMBER_from_double(s->connection, v, n);
}

// Row mode: the row's object at the bind row.
int S_buffer_element2(DB_StreamRecord *s, const sdoGEOMETRY *g) {
  DB_SqlTypeRecord *t = &s->sqltype;
  int32_t row = t->bind_row;
  auto *obj = static_cast<DB_SdoGeometry *>(s->sdo_arrays[0][row]);
  auto *ind = static_cast<DB_SdoGeometryInd *>(s->sdo_arrays[4][row]);
  ind->_atomic = 0;
  S_set_number(s, &obj->sdo_gtype, g->gtype);
  int base = S_get_base_gtype(g->gtype);
  if (base <= 0) {
    ind->sdo_gtype = ind->sdo_srid = ind->sdo_elem_info = ind->sdo_ordinates = -1;
    ind->sdo_point._atomic = -1;
    return SE_SUCCESS;
  }
  bool z = t->has_z, m = t->has_m;
  if (t->point_only && base == 1 && !m && !S_is_nil_marker(g)) {
    if (t->collections_to_empty) {
      db_oci_trim_elements(s->connection, obj->sdo_elem_info);
      db_oci_trim_elements(s->connection, obj->sdo_ordinates);
      t->collections_to_empty = 0;
    }
    S_set_number(s, &obj->sdo_point.x, g->point_x);
    S_set_number(s, &obj->sdo_point.y, g->point_y);
    bool zp = z && g->has_z && !std::isnan(g->point_z);
    if (zp) S_set_number(s, &obj->sdo_point.z, g->point_z);
    ind->sdo_point = {0, 0, 0, static_cast<OCIInd>(zp ? 0 : -1)};
    ind->sdo_gtype = 0;
    ind->sdo_elem_info = ind->sdo_ordinates = -1;
  } else {
    Target target{obj->sdo_elem_info, obj->sdo_ordinates, "db_sqltype_buffer_element2"};
    int rc = S_fill_elements(s, g, target, z, m);
    if (rc != SE_SUCCESS) return rc;
    ind->sdo_gtype = ind->sdo_elem_info = ind->sdo_ordinates = 0;
    ind->sdo_point._atomic = -1;
  }
  if (t->metadata_srid != 0) S_set_number(s, &obj->sdo_srid, t->metadata_srid);
  ind->sdo_srid = t->metadata_srid != 0 ? 0 : -1;
  return SE_SUCCESS;
}

void S_set_ind(void *indicator, OCIInd v) {
  if (indicator) *static_cast<OCIInd *>(indicator) = v;
}

// Query-window mode: the row's separate window values.
int S_buffer_element(DB_StreamRecord *s, const sdoGEOMETRY *g) {
  DB_SqlTypeRecord *t = &s->sqltype;
  auto *node = static_cast<DB_SpatialBuffer *>(s->spatial_buffer_node);
  int32_t row = t->bind_row;
  t->window_gtype[row] = g->gtype;
  if (S_get_base_gtype(g->gtype) <= 0) {
    t->window_gtype_ind[row] = t->release_index < 10 ? 0 : -1;
    t->window_srid_ind[row] = -1;
    S_set_ind(node->point_indicators[row], -1);
    S_set_ind(node->elem_info_indicators[row], -1);
    S_set_ind(node->ordinate_indicators[row], -1);
    return SE_SUCCESS;
  }
  bool z = t->has_z, m = t->has_m;
  if (t->release_index >= 15 && (z || m)) {
    if (t->export_dim_code == 2 || t->export_dim_code == 3) z = m = false;
    if (t->export_dim_code == 1) m = false;
  }
  Target target{static_cast<OCIColl *>(node->elem_infos[row]),
                static_cast<OCIColl *>(node->ordinates[row]), "db_sqltype_buffer_element"};
  int rc = S_fill_elements(s, g, target, z, m);
  if (rc != SE_SUCCESS) return rc;
  S_set_ind(node->point_indicators[row], -1);
  t->window_gtype_ind[row] = 0;
  S_set_ind(node->elem_info_indicators[row], 0);
  S_set_ind(node->ordinate_indicators[row], 0);
  return SE_SUCCESS;
}

// A point window on a geodetic layer as a small rectangle.
int S_xform_srch_pt_unit_geod_win(DB_StreamRecord *s, sdoGEOMETRY *g) {
  int32_t d = g->gtype / 1000;
  if (d < 2 || d > 4 || g->ordinate_count < 1 || !g->ordinates) return SE_INVALID_SHAPE;
  double hw = s->sdo_metadata.dims[0].tolerance / 110600.0;
  double hh = s->sdo_metadata.dims[1].tolerance / 111300.0;
  double x = g->ordinates[0], y = g->ordinates[1];
  if (g->ordinate_capacity < 2 * d) {
    void *p = realloc(g->ordinates, sizeof(double) * 2 * d);
    if (!p) return SE_OUT_OF_MEMORY;
    g->ordinates = static_cast<double *>(p);
    g->ordinate_capacity = 2 * d;
  }
  g->ordinate_count = 2 * d;
  for (int32_t i = 0; i < 2 * d; i++) g->ordinates[i] = 0;
  g->ordinates[0] = x - hw, g->ordinates[1] = y - hh;
  g->ordinates[d] = x + hw, g->ordinates[d + 1] = y + hh;
  g->srid = 0;
  g->element_count = 1;
  g->elements[0] = {1, 2003, 3};
  g->gtype = d * 1000 + 3;
  return SE_SUCCESS;
}

// Query-window step 3: a window that is not a rectangle becomes a point, a
// flat line or the rectangle of its envelope, in *window.
int S_window_shape(DB_StreamRecord *s, COMPRESSED_FEATURE *f, COMPRESSED_FEATURE *window) {
  int rc = db_feature_update_extent(s, f);
  if (rc != SE_SUCCESS) return rc;
  KvrShapeEnvelope env;
  if ((rc = KvrShapeGetExtent(f, &env)) != 0) return SES_map_shape_error_to_qel(rc);
  KvrsShapeInit(window, s->layer->coordref);
  bool flat_x = f->minx == f->maxx, flat_y = f->miny == f->maxy;
  KvrShapePoint pts[2] = {{env.minx, env.miny}, {env.maxx, env.maxy}};
  if (f->entity == KVR_ENTITY_POINT)
    rc = KvrShapeGeneratePoint(window, 1, pts, nullptr, nullptr);
  else if ((f->entity == KVR_ENTITY_LINE || f->entity == KVR_ENTITY_SIMPLE_LINE) &&
           flat_x != flat_y)
    rc = KvrShapeGenerateSimpleLine(window, 2, 1, nullptr, pts, nullptr, nullptr);
  else
    rc = KvrShapeGenerateRectangle(window, &env);
  return rc == 0 ? SE_SUCCESS : SES_map_shape_error_to_qel(rc);
}

bool S_reserve_binary(DB_SqlTypeRecord *t, int32_t need) {
  if (t->capacity >= need) return true;
  void *p = realloc(t->binary, need);
  if (!p) return false;
  t->binary = p;
  t->capacity = need;
  return true;
}

// The feature's shape buffer into t->binary, *size its bytes. Written
// first into the buffer the stream already holds (the writer checks the
// room before it writes anything), the size asked for and the buffer grown
// only when that is too small: the rings are found once a feature, not
// once for the size and again for the writing.
int S_feature_binary(DB_SqlTypeRecord *t, COMPRESSED_FEATURE *f, int32_t *size) {
  int rc = KVR_BUFFER_TOO_SMALL;
  if (t->binary != nullptr)
    rc = KvrShapeToBinaryByteOrder(f, KVR_NATIVE_ORDER, static_cast<unsigned char *>(t->binary),
                                   t->capacity, size);
  if (rc == KVR_BUFFER_TOO_SMALL) {
    int32_t need = 0;
    if ((rc = KvrShapeGetBinarySize(f, &need)) != 0) return SES_map_shape_error_to_qel(rc);
    if (!S_reserve_binary(t, need)) return SE_OUT_OF_MEMORY;
    rc = KvrShapeToBinaryByteOrder(f, KVR_NATIVE_ORDER, static_cast<unsigned char *>(t->binary),
                                   t->capacity, size);
  }
  return rc != 0 ? SES_map_shape_error_to_qel(rc) : SE_SUCCESS;
}

// Step 5: circular arcs a read kept as the feature's CAD data are written
// as arcs: the CAD shape buffer becomes the export's source. 0 with *size
// its bytes, 0 with *size 0 when there is none to use (the host's own CAD
// data, curves the export cannot take), -31 or -12.
int S_cad_binary(DB_StreamRecord *s, COMPRESSED_FEATURE *f, int32_t *size) {
  *size = 0;
  if (!f->compressed || !SES_comp_feature_entity_has_cad(f)) return SE_SUCCESS;
  const unsigned char *cad = nullptr;
  int32_t cad_size = 0;
  if (SES_get_cad_buffer(f, &cad, &cad_size) != 0 || !cad) return SE_SUCCESS;
  LONG k = 0;
  const unsigned char *data = SES_decode_varLONG_checked(cad, static_cast<size_t>(cad_size), &k);
  if (!data || k < 4 || data + k > cad + cad_size) return SE_INVALID_SHAPE;
  uint32_t first = 0;
  memcpy(&first, data, 4);
  if (!kro_is_little_endian()) SwapInt(&first, 1);
  if (first == SES_CAD_MARKER) return SE_SUCCESS;
  if (!S_reserve_binary(&s->sqltype, static_cast<int32_t>(k))) return SE_OUT_OF_MEMORY;
  memcpy(s->sqltype.binary, data, static_cast<size_t>(k));
  if (!kro_is_little_endian() &&
      SwapShapeBuffer(s->sqltype.binary, static_cast<int32_t>(k), 1) != 0)
    return SE_INVALID_SHAPE;
  int cannot = 0;
  if (!CanExportToSDOGeometry(s->sqltype.binary, static_cast<int32_t>(k), &cannot))
    return SE_SUCCESS;
  *size = static_cast<int32_t>(k);
  return SE_SUCCESS;
}

// Steps 5 to 7: the shape buffer (the CAD arcs, else the feature's) and
// the codec's export.
int S_export(DB_StreamRecord *s, COMPRESSED_FEATURE *f, int *out_status) {
  DB_SqlTypeRecord *t = &s->sqltype;
  int32_t size = 0;
  int rc = t->query_window ? SE_SUCCESS : S_cad_binary(s, f, &size);
  if (rc != SE_SUCCESS) return rc;
  if (size == 0 && (rc = S_feature_binary(t, f, &size)) != SE_SUCCESS) return rc;
  int r = t->release_index;
  bool window = t->query_window != 0, geodetic = window && (s->layer->layer_mask & 0x2);
  bool cut = r >= 15 && window && (t->has_z || t->has_m);
  bool nil_marker = r >= 14 && s->layer->layer_id != -1;
  double zlow = 0, zhigh = 0;
  if (cut && t->has_z)
    zlow = s->sdo_metadata.dims[2].lower_bound, zhigh = s->sdo_metadata.dims[2].upper_bound;
  int dim_code = 0;
  double tol = s->layer->coordref ? s->layer->coordref->xycluster_tol : 0;
  t->write_record =
      ExportToSDOGeometry(tol, t->binary, size, t->has_z, t->has_m, geodetic, cut, r >= 15,
                          t->index_dims, window, zlow, zhigh, out_status, &dim_code, nil_marker);
  if (!t->write_record) {
    SES_print_qelerr(db_conn_log(s->connection), 1,
                     "db_sqltype_buffer_feature::Error generating SdoGEOMETRY,\n");
    return SE_INVALID_SDO_GTYPE;
  }
  t->export_dim_code = dim_code;
  return SE_SUCCESS;
}

// Row mode step 4: the feature takes the layer's reference (borrowed, or
// copied into a reference it owns).
int S_take_layer_coordref(COMPRESSED_FEATURE *f, const SE_LayerRecord *l) {
  if (!l->coordref || f->coordref == l->coordref) return SE_SUCCESS;
  if (!(f->flags & KVR_SHAPE_OWNS_COORDREF)) {
    f->coordref = l->coordref;
    return SE_SUCCESS;
  }
  int rc = KvrShapeSetCoordRef(f, l->coordref);
  return rc == 0 ? SE_SUCCESS : SES_map_shape_error_to_qel(rc);
}

// Row mode step 4: the feature's inclusions as rings, in place.
int S_rings_in_place(COMPRESSED_FEATURE *f) {
  if (f->entity != KVR_ENTITY_AREA && f->entity != KVR_ENTITY_MULTIAREA) return SE_SUCCESS;
  int rc = KvrShapeInclusionsToRings(f);
  return rc == 0 ? SE_SUCCESS : SES_map_shape_error_to_qel(rc);
}

}  // namespace

extern "C" {

int db_sqltype_buffer_feature(DB_StreamRecord *s) try {
  if (!s || !s->layer || !s->feature || !s->spatial_buffer_node) return SE_INVALID_POINTER;
  DB_SqlTypeRecord *t = &s->sqltype;
  t->has_z = (s->layer->eflags & SES_EFLAG_HAS_Z) != 0;
  t->has_m = (s->layer->eflags & SES_EFLAG_HAS_M) != 0;
  if (t->bind_row < 0 || t->bind_row >= s->sdo_rows) return SE_INVALID_PARAM_VALUE;
  COMPRESSED_FEATURE *f = s->feature;
  COMPRESSED_FEATURE window;
  memset(static_cast<void *>(&window), 0, sizeof window);
  int rc = SE_SUCCESS;
  if (t->query_window && !db_is_feature_rectangle(f)) {
    rc = S_window_shape(s, f, &window);
    f = &window;
  } else if (!t->query_window) {
    KvrsShapeSetActive(f);
    if (f->compressed) rc = db_feature_check_sound(f);
    if (rc == SE_SUCCESS) rc = S_take_layer_coordref(f, s->layer);
    if (rc == SE_SUCCESS) rc = S_rings_in_place(f);
  }
  int out_status = 0;
  if (rc == SE_SUCCESS) rc = S_export(s, f, &out_status);
  if (rc == SE_SUCCESS && t->query_window && (s->layer->layer_mask & 0x2) &&
      f->entity == KVR_ENTITY_POINT)
    rc = S_xform_srch_pt_unit_geod_win(s, t->write_record);
  if (rc == SE_SUCCESS) {
    t->collections_to_empty = 1;
    rc = t->query_window ? S_buffer_element(s, t->write_record)
                         : S_buffer_element2(s, t->write_record);
  }
  sdoGEOMETRY_Free(t->write_record);
  t->write_record = nullptr;
  if (rc == SE_SUCCESS) rc = db_feature_update_extent(s, f);
  if (f == &window) KvrsShapeRelease(&window);
  if (rc != SE_SUCCESS) return rc;
  if (t->query_window) {
    t->window_srid[t->bind_row] = t->metadata_srid;
    t->window_srid_ind[t->bind_row] = t->metadata_srid > 0 ? 0 : -1;
  }
  return out_status == SE_GEODETIC_OUT_OF_RANGE ? SE_GEODETIC_OUT_OF_RANGE : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

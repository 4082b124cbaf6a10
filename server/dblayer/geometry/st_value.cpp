// The stored ST_GEOMETRY value: the four conversions between system units
// and plane coordinates, the entity codes of nil shapes, the area and
// length a value stores, the classification of a fetched object (NULL,
// nil, shape), and the ST state a stream owns.
// Not here: staging and binding values (st_write.cpp), reading them back
// (st_fetch.cpp).
#include <cmath>
#include <cstring>
#include <new>

#include "db_guard.h"
#include "kvr_shape.h"
#include "qel_status.h"
#include "st_internal.h"

namespace {

// Origin and units of an axis (1 x, 2 y, 3 z, 4 m); false for another.
bool S_axis(const KvrCoordRefRecord *c, int axis, double *origin, double *units, double *round,
            double *halfsu) {
  switch (axis) {
    case 1:
    case 2:
      *origin = axis == 1 ? c->falsex : c->falsey;
      *units = c->xyunits, *round = c->xyround, *halfsu = c->xyhalfsu;
      return true;
    case 3:
      *origin = c->falsez, *units = c->zunits, *round = c->zround, *halfsu = c->zhalfsu;
      return true;
    case 4:
      *origin = c->falsem, *units = c->munits, *round = c->mround, *halfsu = c->mhalfsu;
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int S_convert_to_plane(int64_t value, double *out, const KvrCoordRefRecord *c,
                                  int axis) {
  double o, u, r, h;
  if (!c || !S_axis(c, axis, &o, &u, &r, &h)) return 0;
  return KvrsValueToPlane(o, u, r, h, value, out);
}

extern "C" int S_convert_ordinate_to_system(const KvrCoordRefRecord *c, double value, int64_t *out,
                                            int axis) {
  double o, u, r, h;
  if (!c || !S_axis(c, axis, &o, &u, &r, &h)) return 0;
  return KvrsValueToSystem(o, u, value, out);
}

extern "C" int S_convert_to_system(const KvrCoordRefRecord *c, double value, int64_t *out,
                                   int axis) {
  return S_convert_ordinate_to_system(c, value, out, axis);
}

namespace stgeom {

int16_t empty_entity(int32_t eflags) {
  int16_t base = (eflags & 0x2) ? 4 : (eflags & 0x4) ? 12 : (eflags & 0x10) ? 16 : 0;
  if (!base) return 0;
  return int16_t(base + ((eflags & SES_EFLAG_HAS_Z) ? 2 : 0) +
                 ((eflags & SES_EFLAG_HAS_M) ? 1 : 0));
}

namespace {

bool S_is_linear(int16_t entity) {
  switch (entity) {
    case 2:
    case 4:
    case 8:
    case 258:
    case 260:
    case 264:
      return true;
    default:
      return false;
  }
}

// Decodes a copy of the feature's points (the feature itself is not
// touched): a buffer that does not decode, or whose entity, point count or
// envelope differs from the feature's, is -31; else its length and area in
// plane units.
int S_decode(const SE_LayerRecord *layer, const COMPRESSED_FEATURE *f, double *area, double *len) {
  COMPRESSED_FEATURE t{};
  KvrsShapeSetActive(&t);
  int32_t size = f->compressed ? SES_get_compressed_buffer_size_checked(
                                     f->compressed, size_t(f->alloc_size > 0 ? f->alloc_size : 0))
                               : -1;
  int rc = size < 0 ? SE_INVALID_SHAPE : SES_comp_feature_alloc_by_size(&t, layer->eflags, size);
  if (rc == SE_OUT_OF_CLMEM) rc = SE_OUT_OF_MEMORY;
  if (rc == 0) {
    memcpy(t.compressed, f->compressed, size_t(size));
    SES_FEATURE_LAYER fl{layer->eflags, layer->coordref, layer->secondary_coordref};
    rc = SES_feature_uncompress(1, &t, &fl) == 0 ? 0 : SE_INVALID_SHAPE;
  }
  if (rc == 0 && (t.entity != f->entity || t.numofpts != f->numofpts || t.minx != f->minx ||
                  t.miny != f->miny || t.maxx != f->maxx || t.maxy != f->maxy))
    rc = SE_INVALID_SHAPE;
  if (rc == 0) {
    t.coordref = layer->coordref;
    int r1 = KvrShapeGetLength(&t, len), r2 = KvrShapeGetArea(&t, area);
    rc = r1 ? SES_map_shape_error_to_qel(r1) : r2 ? SES_map_shape_error_to_qel(r2) : 0;
  }
  t.coordref = nullptr;
  SES_comp_feature_free(&t);
  return rc;
}

}  // namespace

int feature_area_len(const SE_LayerRecord *layer, COMPRESSED_FEATURE *f, double *area,
                     double *len) {
  double xy = layer->coordref->xyunits, m_area = 0.0, m_len = 0.0;
  if (!std::isfinite(f->area) || !std::isfinite(f->len)) return SE_INVALID_SHAPE;
  // A nil shape has no points to measure or check: its stored values alone.
  if (f->entity <= 0) {
    *len = f->len != 0.0 ? f->len / xy : 0.0;
    *area = f->area != 0.0 ? f->area / (xy * xy) : 0.0;
    return 0;
  }
  int rc = S_decode(layer, f, &m_area, &m_len);
  if (rc != 0) return rc;
  *len = f->len != 0.0 ? f->len / xy : S_is_linear(f->entity) ? m_len : 0.0;
  *area = f->area != 0.0 ? f->area / (xy * xy) : f->entity == 8 || f->entity == 264 ? m_area : 0.0;
  return 0;
}

int objects_of(DB_StreamRecord *s, DB_StgeomStreamState *st) {
  DB_ConnectionRecord *c = s->connection;
  if (!st->tdo) {
    // A type that cannot be described is a database failure, its Oracle
    // error recorded on the connection; never the Oracle number itself.
    int rc = db_oci_get_tdo(c, db_st_type_name(c, "ST_GEOMETRY").c_str(), &st->tdo);
    if (rc != 0) return rc > 0 ? SE_DB_IO_ERROR : rc;
  }
  while (st->objects.size() < size_t(st->rows)) {
    void *obj = nullptr, *ind = nullptr;
    int rc = db_oci_new_object(c, st->tdo, OCI_TYPECODE_OBJECT, &obj);
    if (rc == 0) rc = db_oci_type_get_ind(c, obj, &ind);
    if (rc != 0) {
      if (obj) db_oci_free_object(c, obj);
      return rc;
    }
    st->objects.push_back(obj);
    st->object_inds.push_back(ind);
  }
  return 0;
}

DB_StgeomStreamState *state_of(DB_StreamRecord *s) {
  if (!s->st_state) s->st_state = new (std::nothrow) DB_StgeomStreamState;
  return s->st_state;
}

}  // namespace stgeom

extern "C" void db_stgeom_stream_release(DB_StreamRecord *s) try {
  if (!s || !s->st_state) return;
  DB_StgeomStreamState *st = s->st_state;
  if (st->null_prepared) db_sda_free(&st->null_sda);
  for (size_t i = 0; i < st->objects.size(); i++)
    if (st->objects[i] && s->connection) db_oci_free_object(s->connection, st->objects[i]);
  for (OCILobLocator *l : st->batch_locators)
    if (l) OCIDescriptorFree(l, OCI_DTYPE_LOB);
  for (OCILobLocator *l : st->returned_locators)
    if (l) OCIDescriptorFree(l, OCI_DTYPE_LOB);
  if (st->filter_locator) {
    if (s->connection) db_oci_LOB_free_temp(s->connection, st->filter_locator);
    OCIDescriptorFree(st->filter_locator, OCI_DTYPE_LOB);
  }
  delete st;
  s->st_state = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

struct IndObj {
  const DB_StgeomObjectInd *ind;
  const DB_StgeomObject *obj;
};

bool S_row(DB_StreamRecord *s, int32_t row, IndObj *out) {
  DB_StgeomStreamState *st = s ? s->st_state : nullptr;
  if (!st || row < 0 || size_t(row) >= st->objects.size()) return false;
  out->obj = static_cast<const DB_StgeomObject *>(st->objects[size_t(row)]);
  out->ind = static_cast<const DB_StgeomObjectInd *>(st->object_inds[size_t(row)]);
  return out->obj && out->ind;
}

}  // namespace

extern "C" int db_stgeom_get_udt_indicator(DB_StreamRecord *s, int32_t row) try {
  IndObj r;
  if (!S_row(s, row, &r) || r.ind->object == -1) return SE_SDO_GEOMETRY_NULL;
  if (r.ind->numpts == -1 && r.ind->entity == -1 && r.ind->minx == -1 && r.ind->miny == -1)
    return SE_SDO_GEOMETRY_EMPTY;
  return 2;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_has_srid(DB_StreamRecord *s, int32_t row) try {
  IndObj r;
  return S_row(s, row, &r) && r.ind->object != -1 && r.ind->srid != -1 ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, 0);
}

extern "C" int db_stgeom_get_udt_indicator_for_wkt_nil(DB_StreamRecord *s, void *,
                                                       int32_t row) try {
  IndObj r;
  if (!S_row(s, row, &r) || r.ind->object == -1) return SE_SDO_GEOMETRY_NULL;
  int32_t numpts = 0, entity = 0;
  if (r.ind->numpts != -1) db_oci_NUMBER_to_int(s->connection, &r.obj->numpts, 1, &numpts);
  if (r.ind->entity == -1) return numpts != 0 ? 2 : SE_SDO_GEOMETRY_EMPTY;
  db_oci_NUMBER_to_int(s->connection, &r.obj->entity, 1, &entity);
  return numpts != 0 || uint32_t(entity) > 27 ? 2 : SE_SDO_GEOMETRY_EMPTY;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The stream close releases the ST_GEOMETRY state through its slot.
int S_release_st_geometry(DB_StreamRecord *s, void *, int) {
  db_stgeom_stream_release(s);
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_ST_GEOMETRY, S_release_st_geometry);

}  // namespace

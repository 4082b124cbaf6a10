/* dbsdo_shape.cpp -- the shape buffer layout walk of the SDO codec.
 *
 * Owns the shape-type tables (which basic types carry z, measures, which are
 * points, lines, polygons) and S_shape_layout, the one bounds-checked reader
 * of a buffer's counts and section offsets. The canonical shape reader and
 * writer (shape objects from and to buffers) belong to the shape library.
 */
#include "dbsdo_shape.h"

#include "db_sdo_geometry.h"

namespace dbsdo {

namespace {

/* A cursor over the buffer: every step checks the bytes left. */
struct Cursor {
  const unsigned char *base;
  size_t size;
  size_t pos;

  bool skip(size_t n) {
    if (n > size - pos) return false;
    pos += n;
    return true;
  }
  bool count(int32_t *v) {
    if (size - pos < 4) return false;
    *v = S_get_i32(base + pos);
    pos += 4;
    return true;
  }
  /* n records of width bytes each, without overflow. */
  bool skip_n(int32_t n, size_t width) {
    if (n < 0) return false;
    if ((size_t)n > (size - pos) / width) return false;
    pos += (size_t)n * width;
    return true;
  }
};

bool S_parse_point(Cursor &c, ShapeLayout *L) {
  L->off_points = c.pos;
  if (!c.skip(16)) return false;
  L->off_z = c.pos;
  if (L->has_z && !c.skip(8)) return false;
  L->off_m = c.pos;
  if (L->has_m && !c.skip(8)) return false;
  L->off_ids = c.pos;
  if (L->has_ids && !c.skip(4)) return false;
  L->npoints = 1;
  return true;
}

/* z section, m section and ids after n points. */
bool S_parse_sections(Cursor &c, ShapeLayout *L) {
  int32_t n = L->npoints;
  L->off_z = c.pos;
  if (L->has_z && !(c.skip(16) && c.skip_n(n, 8))) return false;
  L->off_m = c.pos;
  if (L->has_m && !(c.skip(16) && c.skip_n(n, 8))) return false;
  L->off_ids = c.pos;
  if (L->has_ids && !c.skip_n(n, 4)) return false;
  return true;
}

bool S_parse_multipoint(Cursor &c, ShapeLayout *L) {
  L->off_envelope = c.pos;
  if (!c.skip(32) || !c.count(&L->npoints) || L->npoints < 0) return false;
  L->off_points = c.pos;
  if (!c.skip_n(L->npoints, 16)) return false;
  return S_parse_sections(c, L);
}

bool S_check_parts(const unsigned char *buf, const ShapeLayout *L) {
  int32_t prev = 0;
  for (int32_t i = 0; i < L->nparts; i++) {
    int32_t s = S_get_i32(buf + L->off_parts + 4 * (size_t)i);
    if ((i == 0 && s != 0) || s < prev || s > L->npoints) return false;
    prev = s;
  }
  return true;
}

/* Curves and parts are both ordered, so one pass pairs each curve with the
 * end of the part it starts in. */
bool S_check_curves(const unsigned char *buf, const ShapeLayout *L) {
  int32_t prev = -1;
  int32_t part = 0;
  for (int32_t i = 0; i < L->ncurves; i++) {
    int32_t start = S_get_i32(buf + L->off_curves + 4 + kCurveRecordSize * (size_t)i);
    if (start <= prev || start >= L->npoints - 1) return false;
    int32_t end = L->npoints;
    while (part < L->nparts) {
      end = part + 1 < L->nparts ? S_get_i32(buf + L->off_parts + 4 * (size_t)(part + 1))
                                 : L->npoints;
      if (start < end) break;
      part++;
    }
    if (part >= L->nparts || start >= end - 1) return false;
    prev = start;
  }
  return true;
}

bool S_parse_multipart(Cursor &c, ShapeLayout *L) {
  L->off_envelope = c.pos;
  if (!c.skip(32) || !c.count(&L->nparts) || !c.count(&L->npoints)) return false;
  if (L->nparts < 0 || L->npoints < 0) return false;
  L->off_parts = c.pos;
  if (!c.skip_n(L->nparts, 4)) return false;
  L->off_points = c.pos;
  if (!c.skip_n(L->npoints, 16) || !S_parse_sections(c, L)) return false;
  if (!S_check_parts(c.base, L)) return false;
  L->off_curves = c.pos;
  if (!L->has_curves) return true;
  if (!c.count(&L->ncurves)) return false;
  if (L->ncurves < 0) L->ncurves = 0;
  if (!c.skip_n(L->ncurves, kCurveRecordSize)) return false;
  return S_check_curves(c.base, L);
}

}  // namespace

ShapeKind S_type_kind(int basic) {
  switch (basic) {
    case 0:
      return ShapeKind::Nil;
    case 1:
    case 9:
    case 11:
    case 21:
    case 52:
      return ShapeKind::Point;
    case 8:
    case 18:
    case 20:
    case 28:
    case 53:
      return ShapeKind::Multipoint;
    case 3:
    case 10:
    case 13:
    case 23:
    case 50:
      return ShapeKind::Line;
    case 5:
    case 15:
    case 19:
    case 25:
    case 51:
      return ShapeKind::Polygon;
    case 31:
    case 32:
    case 54:
      return ShapeKind::Multipatch;
    default:
      return ShapeKind::Other;
  }
}

bool S_type_has_z(int basic, uint32_t type) {
  if (type & SDO_SHAPE_Z_FLAG) return true;
  switch (basic) {
    case 9:
    case 11:
    case 10:
    case 13:
    case 15:
    case 19:
    case 20:
    case 18:
      return true;
    default:
      return false;
  }
}

bool S_type_has_m(int basic, uint32_t type) {
  if (type & SDO_SHAPE_M_FLAG) return true;
  switch (basic) {
    case 11:
    case 21:
    case 13:
    case 23:
    case 15:
    case 25:
    case 18:
    case 28:
      return true;
    default:
      return false;
  }
}

bool S_shape_layout(const unsigned char *buf, size_t size, ShapeLayout *out) {
  ShapeLayout L;
  Cursor c{buf, size, 0};
  if (buf == nullptr || size < 4) return false;
  L.type = S_get_u32(buf);
  c.pos = 4;
  L.basic = (int)(L.type & 0xFF);
  L.kind = S_type_kind(L.basic);
  L.has_z = S_type_has_z(L.basic, L.type);
  L.has_m = S_type_has_m(L.basic, L.type);
  L.has_ids = (L.type & SDO_SHAPE_ID_FLAG) != 0;
  bool ok = true;
  switch (L.kind) {
    case ShapeKind::Point:
      ok = S_parse_point(c, &L);
      break;
    case ShapeKind::Multipoint:
      ok = S_parse_multipoint(c, &L);
      break;
    case ShapeKind::Line:
    case ShapeKind::Polygon:
    case ShapeKind::Multipatch:
      L.has_curves = (L.type & SDO_SHAPE_CURVE_FLAG) != 0;
      ok = S_parse_multipart(c, &L);
      break;
    default:
      L.has_z = L.has_m = L.has_ids = false;
      break;
  }
  if (!ok) return false;
  L.end = c.pos;
  *out = L;
  return true;
}

}  // namespace dbsdo

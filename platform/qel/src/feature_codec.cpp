/* feature_codec.cpp -- the compressed points buffer: compress, uncompress,
 * head and size.
 *
 * Owns the encoder and decoder of the buffer whose layout qel_feature.h
 * fixes: integer deltas in the host's varints. Allocation of the record's
 * buffers and the accessors are feature_alloc.cpp's; the annotation and CAD
 * services feature_anno_cad.cpp's.
 *
 * Rules:
 *   1. Compression first checks the shape (KvrsShapeCheck) and recomputes
 *      its envelope, so equal shapes give equal bytes.
 *   2. Decoding reads through FeatureReader; a buffer is accepted only when
 *      its body is used exactly and the decoded shape passes KvrsShapeCheck.
 *      Anything else leaves the shape nil and returns SE_INVALID_SHAPE.
 */
#include <cstdlib>
#include <cstring>

#include "feature_internal.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "ses_shape_error_map.h"

namespace qelfeature {

namespace {

constexpr int kKnownContent = SES_COMP_Z | SES_COMP_M | SES_COMP_IDS | SES_COMP_CURVES | SES_COMP_ANNO | SES_COMP_CAD;
constexpr size_t kCurveMinBytes = 19; /* V start, V type, D v1, D v2, V bits */

int64_t S_add(int64_t a, int64_t d) {
  return (int64_t)((uint64_t)a + (uint64_t)d);
}
int64_t S_sub(int64_t a, int64_t b) {
  return (int64_t)((uint64_t)a - (uint64_t)b);
}

int16_t S_dims_of(int content) {
  return (int16_t)(((content & SES_COMP_Z) ? KVR_DIM_Z : 0) | ((content & SES_COMP_M) ? KVR_DIM_M : 0) |
                   ((content & SES_COMP_IDS) ? KVR_DIM_IDS : 0));
}

/* z or m values: range, then deltas. */
void S_read_values(FeatureReader &r, int32_t n, int64_t *lo, int64_t *hi, int64_t *out) {
  *lo = r.v64();
  *hi = r.v64();
  int64_t prev = *lo;
  for (int32_t i = 0; i < n; i++) {
    prev = S_add(prev, r.v64());
    if (out) out[i] = prev;
  }
}

/* Part starts from their differences; false when they run past n. */
bool S_read_parts(FeatureReader &r, int32_t p, int32_t n, int32_t *out) {
  int64_t prev = 0;
  for (int32_t i = 0; i < p; i++) {
    int32_t d = r.v32();
    prev += d;
    if (d < 0 || prev > n) return false;
    if (out) out[i] = (int32_t)prev;
  }
  return r.ok();
}

void S_read_points(FeatureReader &r, int32_t n, int64_t x, int64_t y, KvrsIntPoint *out) {
  for (int32_t i = 0; i < n; i++) {
    x = S_add(x, r.v64());
    y = S_add(y, r.v64());
    if (out) out[i] = KvrsIntPoint{x, y};
  }
}

int S_read_curves(FeatureReader &r, KvrShapeRecord *shape, int32_t n, int32_t p, int16_t dims) {
  int32_t c = r.count(kCurveMinBytes);
  if (!r.ok() || c > KVR_MAX_CURVES) return SE_INVALID_SHAPE;
  if (shape) {
    int rc = KvrsShapeReserve(shape, n, p, c, dims);
    if (rc != KVR_SUCCESS) return rc == KVR_OUT_OF_MEMORY ? SE_OUT_OF_CLMEM : SE_INVALID_SHAPE;
  }
  int64_t start = 0;
  for (int32_t i = 0; i < c; i++) {
    start += r.v32();
    KvrsCurve cv{(int32_t)start, r.v32(), 0, 0, 0};
    cv.v1 = r.f64();
    cv.v2 = r.f64();
    cv.bits = r.v32();
    if (start < 0 || start > n) return SE_INVALID_SHAPE;
    if (shape) shape->curves[i] = cv;
  }
  if (shape) shape->ncurves = c;
  return r.ok() ? 0 : SE_INVALID_SHAPE;
}

} // namespace

/* The geometry section into shape (NULL: only walked). 0 or a status. */
int S_read_geometry(FeatureReader &r, int content, KvrShapeRecord *shape) {
  int32_t entity = r.v32();
  int32_t n = r.count(2), p = r.count(1);
  if (!r.ok() || entity < INT16_MIN || entity > INT16_MAX || n > KVR_MAX_POINTS || p > KVR_MAX_PARTS)
    return SE_INVALID_SHAPE;
  int16_t dims = S_dims_of(content);
  int64_t minx = 0, miny = 0, maxx = 0, maxy = 0;
  if (n > 0) {
    minx = r.v64();
    miny = r.v64();
    maxx = S_add(minx, r.v64());
    maxy = S_add(miny, r.v64());
  }
  if (shape) {
    int rc = KvrsShapeReserve(shape, n, p, 0, dims);
    if (rc != KVR_SUCCESS) return rc == KVR_OUT_OF_MEMORY ? SE_OUT_OF_CLMEM : SE_INVALID_SHAPE;
  }
  if (!S_read_parts(r, p, n, shape ? shape->parts : nullptr)) return SE_INVALID_SHAPE;
  S_read_points(r, n, minx, miny, shape ? shape->points : nullptr);
  int64_t zlo = 0, zhi = 0, mlo = 0, mhi = 0;
  if (content & SES_COMP_Z) S_read_values(r, n, &zlo, &zhi, shape ? shape->zvalues : nullptr);
  if (content & SES_COMP_M) S_read_values(r, n, &mlo, &mhi, shape ? shape->mvalues : nullptr);
  for (int32_t i = 0; (content & SES_COMP_IDS) && i < n; i++) {
    int32_t id = r.v32();
    if (shape) shape->point_ids[i] = id;
  }
  if (!r.ok()) return SE_INVALID_SHAPE;
  if (shape) {
    shape->entity = (int16_t)entity;
    shape->numofpts = n;
    shape->nparts = p;
    shape->ncurves = 0;
    shape->minx = minx, shape->miny = miny, shape->maxx = maxx, shape->maxy = maxy;
    shape->minz = zlo, shape->maxz = zhi, shape->minm = mlo, shape->maxm = mhi;
  }
  return (content & SES_COMP_CURVES) ? S_read_curves(r, shape, n, p, dims) : 0;
}

bool S_reserve_buffer(COMPRESSED_FEATURE *f, size_t need) {
  if (f->compressed != nullptr && (size_t)f->alloc_size >= need) return true;
  if (need > (size_t)INT32_MAX) return false;
  void *p = std::realloc(f->compressed, need);
  if (p == nullptr) return false;
  f->compressed = static_cast<unsigned char *>(p);
  f->alloc_size = (int32_t)need;
  return true;
}

void S_make_active(COMPRESSED_FEATURE *f) {
  if (KvrsShapeIsActive(f)) return;
  int32_t fid = f->fid;
  KvrsShapeInit(f, nullptr);
  f->fid = fid;
}

int S_buffer_content(const COMPRESSED_FEATURE *f) {
  FeatureHead h;
  return S_parse_head(f->compressed, (size_t)f->alloc_size, &h) ? h.content : 0;
}

bool S_parse_head(const unsigned char *buf, size_t avail, FeatureHead *head) {
  LONG body = 0;
  if (buf == nullptr || avail < SES_COMP_HEAD_SIZE) return false;
  if (SES_decode_varLONG_checked(buf, 4, &body) == nullptr) return false;
  if (body < 0 || body > SES_COMP_MAX_BODY || (size_t)body > avail - SES_COMP_HEAD_SIZE) return false;
  if ((buf[SES_COMP_CONTENT_AT] & ~kKnownContent) != 0) return false;
  *head = FeatureHead{(size_t)body, buf[SES_COMP_PRECISION_AT], buf[SES_COMP_CONTENT_AT]};
  return true;
}

bool S_locate_parts(const unsigned char *buf, size_t avail, const unsigned char **anno,
                    const unsigned char **cad, const unsigned char **body_end) {
  FeatureHead h;
  *anno = *cad = nullptr;
  if (!S_parse_head(buf, avail, &h)) return false;
  *body_end = buf + SES_COMP_HEAD_SIZE + h.body;
  if (h.body == 0) return true;
  FeatureReader r(buf + SES_COMP_HEAD_SIZE, h.body);
  if (S_read_geometry(r, h.content, nullptr) != 0) return false;
  if (h.content & SES_COMP_ANNO) {
    *anno = r.pos();
    SE_ANNO scratch;
    if (!S_read_anno(r, &scratch)) return false;
  }
  if (h.content & SES_COMP_CAD) {
    *cad = r.pos();
    int32_t k = r.count(1);
    r.bytes((size_t)k);
    r.bytes(8);
  }
  return r.ok() && r.left() == 0;
}

namespace {

/* -- Encoding ----------------------------------------------------------- */

struct Parts {
  int content = 0;
  const SE_ANNO *anno = nullptr;
  const SE_CAD *cad = nullptr;
};

Parts S_parts_for(const COMPRESSED_FEATURE *f, int32_t eflags) {
  Parts s;
  if (f->dims & KVR_DIM_Z) s.content |= SES_COMP_Z;
  if (f->dims & KVR_DIM_M) s.content |= SES_COMP_M;
  if (f->dims & KVR_DIM_IDS) s.content |= SES_COMP_IDS;
  if (f->ncurves > 0) s.content |= SES_COMP_CURVES;
  if ((eflags & SES_EFLAG_ANNO) && f->anno != nullptr) {
    s.content |= SES_COMP_ANNO;
    s.anno = f->anno;
  }
  if ((eflags & SES_EFLAG_CAD) && f->cad != nullptr && f->cad->length > 0 && f->cad->data != nullptr) {
    s.content |= SES_COMP_CAD;
    s.cad = f->cad;
  }
  return s;
}

size_t S_bound(const COMPRESSED_FEATURE *f, const Parts &s) {
  size_t n = (size_t)f->numofpts;
  size_t b = SES_COMP_HEAD_SIZE + 3 * kV32 + 4 * kV64 + (size_t)f->nparts * kV32 + 2 * n * kV64;
  if (s.content & SES_COMP_Z) b += (2 + n) * kV64;
  if (s.content & SES_COMP_M) b += (2 + n) * kV64;
  if (s.content & SES_COMP_IDS) b += n * kV32;
  if (s.content & SES_COMP_CURVES) b += kV32 + (size_t)f->ncurves * (3 * kV32 + 16);
  if (s.anno) b += S_anno_bound(s.anno);
  if (s.cad) b += kV32 + (size_t)s.cad->length + 8;
  return b;
}

void S_write_values(FeatureWriter &w, const int64_t *v, int32_t n, int64_t lo, int64_t hi) {
  w.v64(lo);
  w.v64(hi);
  int64_t prev = lo;
  for (int32_t i = 0; i < n; i++) {
    w.v64(S_sub(v[i], prev));
    prev = v[i];
  }
}

void S_write_geometry(FeatureWriter &w, const COMPRESSED_FEATURE *f, int content) {
  int32_t n = f->numofpts;
  w.v32(f->entity);
  w.v32(n);
  w.v32(f->nparts);
  if (n > 0) {
    w.v64(f->minx);
    w.v64(f->miny);
    w.v64(S_sub(f->maxx, f->minx));
    w.v64(S_sub(f->maxy, f->miny));
  }
  int32_t prev = 0;
  for (int32_t i = 0; i < f->nparts; i++) {
    w.v32(f->parts[i] - prev);
    prev = f->parts[i];
  }
  int64_t px = f->minx, py = f->miny;
  for (int32_t i = 0; i < n; i++) {
    w.v64(S_sub(f->points[i].x, px));
    w.v64(S_sub(f->points[i].y, py));
    px = f->points[i].x;
    py = f->points[i].y;
  }
  if (content & SES_COMP_Z) S_write_values(w, f->zvalues, n, f->minz, f->maxz);
  if (content & SES_COMP_M) S_write_values(w, f->mvalues, n, f->minm, f->maxm);
  for (int32_t i = 0; (content & SES_COMP_IDS) && i < n; i++) w.v32(f->point_ids[i]);
  if (!(content & SES_COMP_CURVES)) return;
  w.v32(f->ncurves);
  int32_t start = 0;
  for (int32_t i = 0; i < f->ncurves; i++) {
    const KvrsCurve &c = f->curves[i];
    w.v32(c.start - start);
    start = c.start;
    w.v32(c.type);
    w.f64(c.v1);
    w.f64(c.v2);
    w.v32(c.bits);
  }
}

int S_precision_of(const COMPRESSED_FEATURE *f) {
  return (f->coordref != nullptr && f->coordref->precision == KVR_PRECISION_BASIC) ? 0 : 1;
}

/* -- Decoding ----------------------------------------------------------- */

int S_restore_cad(FeatureReader &r, COMPRESSED_FEATURE *f) {
  int32_t k = r.count(1);
  const unsigned char *data = r.bytes((size_t)k);
  const unsigned char *pad = r.bytes(8);
  if (data == nullptr || pad == nullptr) return SE_INVALID_SHAPE;
  return SES_comp_feature_set_cad(f, data, k);
}

int S_restore_parts(FeatureReader &r, COMPRESSED_FEATURE *f, int content) {
  if (content & SES_COMP_ANNO) {
    if (f->anno == nullptr && SES_anno_create(&f->anno) != 0) return SE_OUT_OF_CLMEM;
    if (!S_read_anno(r, f->anno)) return SE_INVALID_SHAPE;
  }
  if (content & SES_COMP_CAD) {
    int rc = S_restore_cad(r, f);
    if (rc != 0) return rc;
  }
  return r.ok() && r.left() == 0 ? 0 : SE_INVALID_SHAPE;
}

bool S_secondary_usable(const KvrCoordRefRecord *c) {
  return c != nullptr && KvrsCoordRefIsActive(const_cast<KvrCoordRef>(c)) &&
         !(c->flags & KVR_COORDREF_SECONDARY_UNUSED);
}

/* One axis value from the source reference's system units to the target's. */
int S_convert_value(int64_t *v, double sfalse, double sunits, double tfalse, double tunits) {
  if (*v == KVR_SYSTEM_NAN) return 0;
  double plane;
  int rc = KvrsValueToPlane(sfalse, sunits, 0, 0, *v, &plane);
  if (rc == 0) rc = KvrsValueToSystem(tfalse, tunits, plane, v);
  return rc;
}

/* Values written for the layer's other-precision reference, moved to the
 * system units of its reference. */
int S_convert_precision(COMPRESSED_FEATURE *f, const SES_FEATURE_LAYER *layer, int precision) {
  const KvrCoordRefRecord *t = layer ? layer->coordref : nullptr;
  if (t == nullptr) return 0;
  int target = t->precision == KVR_PRECISION_BASIC ? 0 : 1;
  const KvrCoordRefRecord *s = layer->secondary_coordref;
  if ((precision ? 1 : 0) == target || !S_secondary_usable(s)) return 0;
  if ((s->precision == KVR_PRECISION_BASIC ? 0 : 1) == target) return 0;
  int rc = 0;
  for (int32_t i = 0; rc == 0 && i < f->numofpts; i++) {
    rc = S_convert_value(&f->points[i].x, s->falsex, s->xyunits, t->falsex, t->xyunits);
    if (rc == 0) rc = S_convert_value(&f->points[i].y, s->falsey, s->xyunits, t->falsey, t->xyunits);
    if (rc == 0 && (f->dims & KVR_DIM_Z))
      rc = S_convert_value(&f->zvalues[i], s->falsez, s->zunits, t->falsez, t->zunits);
    if (rc == 0 && (f->dims & KVR_DIM_M))
      rc = S_convert_value(&f->mvalues[i], s->falsem, s->munits, t->falsem, t->munits);
  }
  if (rc == 0) rc = KvrsNvelop(f);
  return rc;
}

int S_uncompress(int mode, COMPRESSED_FEATURE *f, const SES_FEATURE_LAYER *layer) {
  FeatureHead h{0, 1, 0};
  if (f->compressed != nullptr && !S_parse_head(f->compressed, (size_t)f->alloc_size, &h)) return SE_INVALID_SHAPE;
  int rc = KvrShapeMakeNil(f);
  if (rc == 0 && h.body > 0) {
    FeatureReader r(f->compressed + SES_COMP_HEAD_SIZE, h.body);
    rc = S_read_geometry(r, h.content, f);
    if (rc == 0) rc = S_restore_parts(r, f, h.content);
    if (rc == 0 && KvrsShapeCheck(f) != 0) rc = SE_INVALID_SHAPE;
    if (rc == 0) rc = SES_map_shape_error_to_qel(S_convert_precision(f, layer, h.precision));
  }
  if (rc != 0) return rc;
  if (mode == 1 && f->coordref == nullptr && layer != nullptr) f->coordref = layer->coordref;
  f->flags &= ~(KVR_SHAPE_LENGTH_VALID | KVR_SHAPE_AREA_VALID);
  return 0;
}

} // namespace

} // namespace qelfeature

using namespace qelfeature;

extern "C" {

int32_t SES_get_compressed_buffer_size(const unsigned char *buf) {
  LONG body = 0;
  SES_decode_varLONG(buf, &body);
  return body + SES_COMP_HEAD_SIZE;
}

int32_t SES_get_compressed_buffer_size_checked(const unsigned char *buf, size_t avail) {
  FeatureHead h;
  return S_parse_head(buf, avail, &h) ? (int32_t)(h.body + SES_COMP_HEAD_SIZE) : -1;
}

int SES_feature_compress(COMPRESSED_FEATURE *f, int32_t eflags) {
  if (f == nullptr) return SE_INVALID_POINTER;
  int rc = KvrsShapeCheck(f);
  if (rc == 0) rc = KvrsNvelop(f);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  Parts s = S_parts_for(f, eflags);
  bool empty = f->entity == KVR_ENTITY_NIL && f->numofpts == 0 && f->nparts == 0 && s.content == 0;
  size_t bound = empty ? SES_COMP_HEAD_SIZE : S_bound(f, s);
  if (!S_reserve_buffer(f, bound)) return SE_OUT_OF_CLMEM;
  unsigned char *buf = f->compressed;
  FeatureWriter w(buf + SES_COMP_HEAD_SIZE);
  if (!empty) {
    S_write_geometry(w, f, s.content);
    if (s.anno) S_write_anno(w, s.anno);
    if (s.cad) {
      w.v32(s.cad->length);
      w.raw(s.cad->data, (size_t)s.cad->length);
      w.zeros(8);
    }
  }
  size_t body = (size_t)(w.pos() - buf) - SES_COMP_HEAD_SIZE;
  if (body > SES_COMP_MAX_BODY) return SE_INVALID_SHAPE;
  std::memset(buf, 0, SES_COMP_HEAD_SIZE);
  SES_encode_varLONG(buf, (LONG)body);
  buf[SES_COMP_PRECISION_AT] = (unsigned char)S_precision_of(f);
  buf[SES_COMP_CONTENT_AT] = (unsigned char)s.content;
  return 0;
}

int SES_feature_uncompress(int mode, COMPRESSED_FEATURE *feature, const SES_FEATURE_LAYER *layer) {
  if (feature == nullptr) return SE_INVALID_POINTER;
  S_make_active(feature);
  int rc = S_uncompress(mode, feature, layer);
  if (rc != 0) KvrShapeMakeNil(feature);
  return rc;
}

} // extern "C"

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
 *      its envelope, so equal shapes give equal bytes (for shapes without
 *      curves while it encodes the points, see S_write_geometry_bounded).
 *   2. Decoding reads through FeatureReader; a buffer is accepted only when
 *      its head's padding is zero, every varint is well formed, its body is
 *      used exactly and the decoded shape passes KvrsShapeCheck. Anything
 *      else leaves the shape nil, without parts, and returns SE_INVALID_SHAPE.
 *   3. After a decode the record holds exactly the buffer's annotation and
 *      CAD parts: those the buffer lacks are dropped.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "feature_internal.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "ses_shape_error_map.h"

namespace qelfeature {

namespace {

constexpr int kKnownContent =
    SES_COMP_Z | SES_COMP_M | SES_COMP_IDS | SES_COMP_CURVES | SES_COMP_ANNO | SES_COMP_CAD;
constexpr size_t kCurveMinBytes = 19; /* V start, V type, D v1, D v2, V bits */

int64_t S_add(int64_t a, int64_t d) { return (int64_t)((uint64_t)a + (uint64_t)d); }
int64_t S_sub(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }

int16_t S_dims_of(int content) {
  return (int16_t)(((content & SES_COMP_Z) ? KVR_DIM_Z : 0) |
                   ((content & SES_COMP_M) ? KVR_DIM_M : 0) |
                   ((content & SES_COMP_IDS) ? KVR_DIM_IDS : 0));
}

/* Inline forms of the host's varints (qel_varint.h) for the loops that run
 * once a point: the bytes and values of SES_encode_varINT64 and of the
 * checked SES_decode_varINT64_checked (at most kV64 bytes read, which the
 * caller has checked are there; NULL for a value the checked decoder
 * refuses), one- and two-byte values (most deltas) first.
 * Their length branches predict well on most point deltas; a branch-free
 * form of every length measured slower, its lengths chaining each value to
 * the one before. Only a point's pair of one- or two-byte deltas, whose
 * lengths mix too often to predict, is written without one
 * (S_put_short_pair). */
inline uint64_t S_zig(int64_t v) { return ((uint64_t)v << 1) ^ (uint64_t)(v >> 63); }

/* The varint of zigzagged u at p. */
inline unsigned char *S_put_u64(unsigned char *p, uint64_t u) {
  if (u < 0x4000) {
    if (u < 0x80) return *p = (unsigned char)u, p + 1;
    p[0] = (unsigned char)(u | 0x80);
    p[1] = (unsigned char)(u >> 7);
    return p + 2;
  }
  while (u >= 0x80) {
    *p++ = (unsigned char)(u | 0x80);
    u >>= 7;
  }
  *p++ = (unsigned char)u;
  return p;
}

inline unsigned char *S_put_v64(unsigned char *p, int64_t v) { return S_put_u64(p, S_zig(v)); }

/* Zigzagged u and v as two two-byte varints at p when both take two bytes
 * (most point deltas, a point's x and y told by one test); false, nothing
 * written, else. A two-byte varint read as a little-endian 16-bit word is
 * u + (u & 0x3F80) + 0x80: the high seven bits moved up one, the first
 * byte's continuation bit set. */
inline bool S_put_two_byte_pair(unsigned char *p, uint64_t u, uint64_t v) {
  uint64_t far = std::max(u - 0x80, v - 0x80);  // below 0x80 wraps round to far
  if (far >= 0x4000 - 0x80) return false;
  uint32_t w = (uint32_t)(u + (u & 0x3F80) + 0x80) | (uint32_t)(v + (v & 0x3F80) + 0x80) << 16;
  p[0] = (unsigned char)w;
  p[1] = (unsigned char)(w >> 8);
  p[2] = (unsigned char)(w >> 16);
  p[3] = (unsigned char)(w >> 24);
  return true;
}

/* Zigzagged u and v as two varints of one or two bytes each at p (a point's
 * x and y deltas, their lengths mixed in about one point in twelve), two
 * 16-bit stores and no branch on the lengths; the end, or NULL, nothing
 * written, when either takes three bytes or more. The byte past the end
 * may be written over (the buffer's room is that of the longest varints).
 * A value of one byte read as a 16-bit word is u itself, of two bytes as
 * in S_put_two_byte_pair; the second value goes one byte on when the first
 * has one. */
inline unsigned char *S_put_short_pair(unsigned char *p, uint64_t u, uint64_t v) {
  if ((u | v) >= 0x4000) return nullptr;
  uint32_t lu = (uint32_t)(u + 0x3F80) >> 14, lv = (uint32_t)(v + 0x3F80) >> 14;  // two bytes: 1
  uint32_t wu = (uint32_t)(u + (u & 0x3F80)) + (lu << 7);
  uint32_t wv = (uint32_t)(v + (v & 0x3F80)) + (lv << 7);
  p[0] = (unsigned char)wu;
  p[1] = (unsigned char)(wu >> 8);
  unsigned char *q = p + 1 + lu;
  q[0] = (unsigned char)wv;
  q[1] = (unsigned char)(wv >> 8);
  return q + 1 + lv;
}

inline int64_t S_unzig(uint64_t u) { return (int64_t)(u >> 1) ^ -(int64_t)(u & 1); }

inline const unsigned char *S_get_v64(const unsigned char *p, int64_t *v) {
  uint64_t u;
  if (p[0] < 0x80) {
    u = p[0];
    p += 1;
  } else if (p[1] < 0x80) {
    u = (uint64_t)p[0] + ((uint64_t)p[1] << 7) - 0x80;  // p[0] has its high bit
    p += 2;
  } else {
    u = 0;
    size_t i = 0;
    for (; i < kV64; i++) {
      u |= (uint64_t)(p[i] & 0x7F) << (7 * i);
      if ((p[i] & 0x80) == 0) break;
    }
    // Still continued after the tenth byte, or bits past the 64th: malformed.
    if (i == kV64 || (i == kV64 - 1 && p[i] > 1)) return nullptr;
    p += i + 1;
  }
  *v = S_unzig(u);
  return p;
}

/* Whether the four bytes at p are two two-byte varints (high bits 1, 0,
 * 1, 0): most point deltas, a point's x and y told by one test. */
inline bool S_two_byte_pair(const unsigned char *p) {
  uint32_t w = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
  return (w & 0x80808080u) == 0x00800080u;
}

/* The value of the two-byte varint at p. */
inline int64_t S_two_byte(const unsigned char *p) {
  return S_unzig((uint64_t)p[0] + ((uint64_t)p[1] << 7) - 0x80);
}

/* n values of k deltas each decoded in place while k longest encodings
 * still fit in what the reader has left, the reader then stepped over
 * them; each(i, p) decodes value i at p and returns where it ends (NULL:
 * malformed). Returns how many were read; the caller reads the rest
 * through the reader's checked decoder (a malformed value has failed the
 * reader, so those reads give 0). */
template <int K, typename F>
int32_t S_read_in_place(FeatureReader &r, int32_t n, F each) {
  if (!r.ok()) return 0;
  const unsigned char *start = r.pos(), *p = start, *end = start + r.left();
  int32_t i = 0;
  while (i < n) {
    // As many as fit their longest encodings in what is left: no check
    // inside the batch.
    size_t sure = (size_t)(end - p) / (K * kV64);
    int32_t stop = sure < (size_t)(n - i) ? i + (int32_t)sure : n;
    if (stop == i) break;
    for (; i < stop; i++) {
      p = each(i, p);
      if (p == nullptr) return r.refuse(), i;
    }
  }
  r.bytes((size_t)(p - start));
  return i;
}

/* z or m deltas from prev on into out (Store), n of them, two at a time:
 * a pair of two-byte deltas or of one-byte deltas (values that change by
 * little) told by one test, other pairs a value at a time. */
template <bool Store>
void S_read_value_deltas(FeatureReader &r, int32_t n, int64_t prev, int64_t *out) {
  int32_t pairs = S_read_in_place<2>(r, n / 2, [&](int32_t k, const unsigned char *p) {
    int64_t a, b;
    if (S_two_byte_pair(p)) {
      a = S_two_byte(p);
      b = S_two_byte(p + 2);
      p += 4;
    } else if ((p[0] | p[1]) < 0x80) {
      a = S_unzig(p[0]);
      b = S_unzig(p[1]);
      p += 2;
    } else if ((p = S_get_v64(p, &a)) == nullptr || (p = S_get_v64(p, &b)) == nullptr) {
      return p;
    }
    a = S_add(prev, a);
    prev = S_add(a, b);
    if (Store) out[2 * k] = a, out[2 * k + 1] = prev;
    return p;
  });
  for (int32_t i = 2 * pairs; i < n; i++) {
    prev = S_add(prev, r.v64());
    if (Store) out[i] = prev;
  }
}

/* z or m values: range, then deltas. */
void S_read_values(FeatureReader &r, int32_t n, int64_t *lo, int64_t *hi, int64_t *out) {
  *lo = r.v64();
  *hi = r.v64();
  if (out)
    S_read_value_deltas<true>(r, n, *lo, out);
  else
    S_read_value_deltas<false>(r, n, *lo, nullptr);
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

/* Point deltas from (x, y) on into out (Store), n of them; two two-byte
 * deltas, the common point, read as a pair. */
template <bool Store>
void S_read_point_deltas(FeatureReader &r, int32_t n, int64_t x, int64_t y, KvrsIntPoint *out) {
  int32_t i = S_read_in_place<2>(r, n, [&](int32_t k, const unsigned char *p) {
    int64_t dx, dy;
    if (S_two_byte_pair(p)) {
      dx = S_two_byte(p);
      dy = S_two_byte(p + 2);
      p += 4;
    } else if ((p = S_get_v64(p, &dx)) == nullptr || (p = S_get_v64(p, &dy)) == nullptr) {
      return p;
    }
    x = S_add(x, dx);
    y = S_add(y, dy);
    if (Store) out[k] = KvrsIntPoint{x, y};
    return p;
  });
  for (; i < n; i++) {
    x = S_add(x, r.v64());
    y = S_add(y, r.v64());
    if (Store) out[i] = KvrsIntPoint{x, y};
  }
}

void S_read_points(FeatureReader &r, int32_t n, int64_t x, int64_t y, KvrsIntPoint *out) {
  if (out)
    S_read_point_deltas<true>(r, n, x, y, out);
  else
    S_read_point_deltas<false>(r, n, x, y, nullptr);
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

}  // namespace

/* The geometry section into shape (NULL: only walked). 0 or a status. */
int S_read_geometry(FeatureReader &r, int content, KvrShapeRecord *shape) {
  int32_t entity = r.v32();
  int32_t n = r.count(2), p = r.count(1);
  if (!r.ok() || entity < INT16_MIN || entity > INT16_MAX || n > KVR_MAX_POINTS ||
      p > KVR_MAX_PARTS)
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
  const unsigned char *after = SES_decode_varLONG_checked(buf, 4, &body);
  if (after == nullptr) return false;
  for (const unsigned char *z = after; z < buf + SES_COMP_PRECISION_AT; z++)
    if (*z != 0) return false;
  if (buf[6] != 0 || buf[7] != 0) return false;
  if (body < 0 || body > SES_COMP_MAX_BODY || (size_t)body > avail - SES_COMP_HEAD_SIZE)
    return false;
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
  if ((eflags & SES_EFLAG_CAD) && f->cad != nullptr && f->cad->length > 0 &&
      f->cad->data != nullptr) {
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

/* The point loops write at p directly (the buffer is sized by S_bound). */
unsigned char *S_write_values(unsigned char *p, const int64_t *v, int32_t n, int64_t lo,
                              int64_t hi) {
  p = S_put_v64(S_put_v64(p, lo), hi);
  int64_t prev = lo;
  for (int32_t i = 0; i < n; i++) {
    p = S_put_v64(p, S_sub(v[i], prev));
    prev = v[i];
  }
  return p;
}

unsigned char *S_write_points(unsigned char *p, const COMPRESSED_FEATURE *f) {
  int64_t px = f->minx, py = f->miny;
  for (int32_t i = 0; i < f->numofpts; i++) {
    p = S_put_v64(p, S_sub(f->points[i].x, px));
    p = S_put_v64(p, S_sub(f->points[i].y, py));
    px = f->points[i].x;
    py = f->points[i].y;
  }
  return p;
}

/* The geometry section at p; returns where it ends. */
unsigned char *S_write_geometry(unsigned char *p, const COMPRESSED_FEATURE *f, int content) {
  int32_t n = f->numofpts;
  FeatureWriter w(p);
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
  p = S_write_points(w.pos(), f);
  if (content & SES_COMP_Z) p = S_write_values(p, f->zvalues, n, f->minz, f->maxz);
  if (content & SES_COMP_M) p = S_write_values(p, f->mvalues, n, f->minm, f->maxm);
  FeatureWriter t(p);
  for (int32_t i = 0; (content & SES_COMP_IDS) && i < n; i++) t.v32(f->point_ids[i]);
  if (!(content & SES_COMP_CURVES)) return t.pos();
  t.v32(f->ncurves);
  int32_t start = 0;
  for (int32_t i = 0; i < f->ncurves; i++) {
    const KvrsCurve &c = f->curves[i];
    t.v32(c.start - start);
    start = c.start;
    t.v32(c.type);
    t.f64(c.v1);
    t.f64(c.v2);
    t.v32(c.bits);
  }
  return t.pos();
}

/* -- Encoding with the envelope gathered on the way -------------------- */

/* The envelope and the z and m ranges come first in the buffer but only
 * the first point's and value's deltas depend on them. So the other deltas
 * are written first, further on, gathering the bounds; then the head goes
 * in front and the deltas are moved up behind it. One pass over the points
 * in place of the envelope pass and the encoding pass. */

struct Bounds {
  int64_t minx, miny, maxx, maxy;
};

/* Deltas of points 1..n-1 at q; *b the bounds of all n points. */
unsigned char *S_point_deltas(unsigned char *q, const KvrsIntPoint *pts, int32_t n, Bounds *b) {
  int64_t minx = pts[0].x, maxx = minx, miny = pts[0].y, maxy = miny;
  for (int32_t i = 1; i < n; i++) {
    int64_t x = pts[i].x, y = pts[i].y;
    uint64_t u = S_zig(S_sub(x, pts[i - 1].x)), v = S_zig(S_sub(y, pts[i - 1].y));
    unsigned char *e = S_put_short_pair(q, u, v);
    q = e != nullptr ? e : S_put_u64(S_put_u64(q, u), v);
    minx = x < minx ? x : minx, maxx = x > maxx ? x : maxx;
    miny = y < miny ? y : miny, maxy = y > maxy ? y : maxy;
  }
  *b = Bounds{minx, miny, maxx, maxy};
  return q;
}

/* A value's rank among the values with KVR_SYSTEM_NAN (the least int64)
 * moved last: v - KVR_SYSTEM_NAN - 1, unsigned. The least rank is the
 * least value that is not KVR_SYSTEM_NAN, UINT64_MAX when there is none. */
inline uint64_t S_rank(int64_t v) { return (uint64_t)v - (uint64_t)KVR_SYSTEM_NAN - 1; }
inline int64_t S_unrank(uint64_t r) { return (int64_t)(r + 1 + (uint64_t)KVR_SYSTEM_NAN); }

/* Deltas of values 1..n-1 at q; *lo, *hi the range of the values that are
 * not KVR_SYSTEM_NAN (KVR_SYSTEM_NAN without any), as the shape library's
 * envelope computation gives it. Selects, not branches: the least by rank,
 * the greatest as it stands (KVR_SYSTEM_NAN is the least value). */
unsigned char *S_value_deltas(unsigned char *q, const int64_t *v, int32_t n, int64_t *lo,
                              int64_t *hi) {
  int64_t prev = v[0], h = prev;
  uint64_t l = S_rank(prev);
  auto range = [&](int64_t x) {
    uint64_t r = S_rank(x);
    l = r < l ? r : l;
    h = x > h ? x : h;
  };
  // Two at a time: a pair of two-byte deltas or of one-byte deltas
  // (values that change by little) told by one test, other pairs a value
  // at a time.
  int32_t i = 1;
  for (; i + 1 < n; i += 2) {
    int64_t a = v[i], b = v[i + 1];
    uint64_t u = S_zig(S_sub(a, prev)), w = S_zig(S_sub(b, a));
    if (S_put_two_byte_pair(q, u, w)) {
      q += 4;
    } else if ((u | w) < 0x80) {
      q[0] = (unsigned char)u;
      q[1] = (unsigned char)w;
      q += 2;
    } else {
      q = S_put_u64(S_put_u64(q, u), w);
    }
    range(a);
    range(b);
    prev = b;
  }
  if (i < n) {
    q = S_put_v64(q, S_sub(v[i], prev));
    range(v[i]);
  }
  *lo = S_unrank(l), *hi = h;
  return q;
}

/* The head written at p in front of the deltas at [q, qe), moved up
 * behind it; returns their new end. */
unsigned char *S_join(const FeatureWriter &head, const unsigned char *q, const unsigned char *qe) {
  unsigned char *p = head.pos();
  std::memmove(p, q, (size_t)(qe - q));
  return p + (qe - q);
}

/* A z or m section at p (room for its n + 2 values) with its range. */
unsigned char *S_write_values_ranged(unsigned char *p, const int64_t *v, int32_t n, int64_t *lo,
                                     int64_t *hi) {
  unsigned char *q = p + 3 * kV64;
  unsigned char *qe = S_value_deltas(q, v, n, lo, hi);
  FeatureWriter head(p);
  head.v64(*lo);
  head.v64(*hi);
  head.v64(S_sub(v[0], *lo));
  return S_join(head, q, qe);
}

/* S_write_geometry for a shape with points and no curves, setting the
 * record's envelope and ranges as KvrsNvelop would on the way. NULL, with
 * the record untouched, when a bound lies beyond KVR_HIGH_MAX_SYSTEM (the
 * shape library clamps those: the caller takes the long way). */
unsigned char *S_write_geometry_bounded(unsigned char *p, COMPRESSED_FEATURE *f, int content) {
  int32_t n = f->numofpts;
  FeatureWriter w(p);
  w.v32(f->entity);
  w.v32(n);
  w.v32(f->nparts);
  unsigned char *q = w.pos() + 6 * kV64 + (size_t)f->nparts * kV32;  // room for the head
  Bounds b;
  unsigned char *qe = S_point_deltas(q, f->points, n, &b);
  const int64_t lim = KVR_HIGH_MAX_SYSTEM;
  if (b.minx < -lim || b.miny < -lim || b.maxx > lim || b.maxy > lim) return nullptr;
  f->minx = b.minx, f->miny = b.miny, f->maxx = b.maxx, f->maxy = b.maxy;
  w.v64(f->minx);
  w.v64(f->miny);
  w.v64(S_sub(f->maxx, f->minx));
  w.v64(S_sub(f->maxy, f->miny));
  int32_t prev = 0;
  for (int32_t i = 0; i < f->nparts; i++) {
    w.v32(f->parts[i] - prev);
    prev = f->parts[i];
  }
  w.v64(S_sub(f->points[0].x, f->minx));
  w.v64(S_sub(f->points[0].y, f->miny));
  p = S_join(w, q, qe);
  f->minz = f->maxz = f->minm = f->maxm = 0;
  if (content & SES_COMP_Z) p = S_write_values_ranged(p, f->zvalues, n, &f->minz, &f->maxz);
  if (content & SES_COMP_M) p = S_write_values_ranged(p, f->mvalues, n, &f->minm, &f->maxm);
  FeatureWriter t(p);
  for (int32_t i = 0; (content & SES_COMP_IDS) && i < n; i++) t.v32(f->point_ids[i]);
  return t.pos();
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

/* The annotation and CAD parts the buffer does not carry are dropped, so a
 * record reused row after row never keeps the previous row's. */
void S_drop_absent_parts(COMPRESSED_FEATURE *f, int content) {
  if (!(content & SES_COMP_ANNO)) {
    SES_anno_free(f->anno);
    f->anno = nullptr;
  }
  if (!(content & SES_COMP_CAD) && f->cad != nullptr) f->cad->length = 0;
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
    if (rc == 0)
      rc = S_convert_value(&f->points[i].y, s->falsey, s->xyunits, t->falsey, t->xyunits);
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
  if (f->compressed != nullptr && !S_parse_head(f->compressed, (size_t)f->alloc_size, &h))
    return SE_INVALID_SHAPE;
  int rc = KvrShapeMakeNil(f);
  S_drop_absent_parts(f, h.body > 0 ? h.content : 0);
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

}  // namespace

}  // namespace qelfeature

using namespace qelfeature;

extern "C" {

int32_t SES_get_compressed_buffer_size(const unsigned char *buf) {
  LONG body = 0;
  if (buf == nullptr || SES_decode_varLONG_checked(buf, 4, &body) == nullptr) return -1;
  if (body < 0 || body > SES_COMP_MAX_BODY) return -1;
  return body + SES_COMP_HEAD_SIZE;
}

int32_t SES_get_compressed_buffer_size_checked(const unsigned char *buf, size_t avail) {
  FeatureHead h;
  return S_parse_head(buf, avail, &h) ? (int32_t)(h.body + SES_COMP_HEAD_SIZE) : -1;
}

/* The geometry section, its envelope and ranges recomputed first (rule
 * 1): on the way for shapes with points and no curves, else by the shape
 * library. */
int S_encode_geometry(COMPRESSED_FEATURE *f, int content, unsigned char **p) {
  if (f->numofpts > 0 && f->ncurves == 0) {
    unsigned char *end = S_write_geometry_bounded(*p, f, content);
    if (end != nullptr) return *p = end, 0;
  }
  int rc = KvrsNvelop(f);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  *p = S_write_geometry(*p, f, content);
  return 0;
}

int SES_feature_compress(COMPRESSED_FEATURE *f, int32_t eflags) {
  if (f == nullptr) return SE_INVALID_POINTER;
  int rc = KvrsShapeCheck(f);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  Parts s = S_parts_for(f, eflags);
  bool empty = f->entity == KVR_ENTITY_NIL && f->numofpts == 0 && f->nparts == 0 && s.content == 0;
  if (empty) rc = KvrsNvelop(f);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  size_t bound = empty ? SES_COMP_HEAD_SIZE : S_bound(f, s);
  if (!S_reserve_buffer(f, bound)) return SE_OUT_OF_CLMEM;
  unsigned char *buf = f->compressed, *end = buf + SES_COMP_HEAD_SIZE;
  if (!empty && (rc = S_encode_geometry(f, s.content, &end)) != 0) return rc;
  FeatureWriter w(end);
  if (!empty) {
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
  if (rc != 0) {
    KvrShapeMakeNil(feature);
    S_drop_absent_parts(feature, 0);
  }
  return rc;
}

}  // extern "C"

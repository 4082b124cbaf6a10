/* kvr_wkb.cpp -- OGC WKB in and out of shapes (dialect in kvr_wkb.h).
 *
 * Reading is a recursive descent over the geometry tree, depth-capped,
 * every count checked against the bytes left before anything is sized by
 * it; members of multis and collections add their points, paths and rings
 * to one plane form, which the loader turns into the shape.
 * Not here: the shape buffer (kvr_binary.cpp).
 */
#include "kvr_wkb.h"

#include <cmath>

#include "kvr_cursor.h"
#include "kvr_internal.h"

namespace {

using kvr::Reader;
using kvr::Writer;

// The numbering is relied on: a multi type is its member type plus 3, so members() finds what a
// multi may hold by subtraction (kMultiLine 5 - 3 = kLine 2). The values are also the codes
// S_write puts on the wire.
enum WkbBase {
  kPoint = 1,
  kLine = 2,
  kPolygon = 3,
  kMultiPoint = 4,
  kMultiLine = 5,
  kMultiPolygon = 6,
  kCollection = 7
};

// These flags sit above the 28 bits that header() keeps as the type code, so a flagged word such
// as 0x80000001 still yields code 1.
constexpr uint32_t kEwkbZ = 0x80000000u, kEwkbM = 0x40000000u, kEwkbSrid = 0x20000000u;

// The type word of one geometry with both dialects folded together. After a successful header()
// base is 1 to 7, and nothing later needs to know which dialect set z and m.
struct Header {
  uint32_t base;
  bool z, m;
};

// One cursor runs through the whole recursion, and the members append to the same KvrFlat. The
// constructor's initial byte order has no effect, because header() sets the order before the first
// multi-byte value is read.
class WkbReader {
 public:
  WkbReader(const unsigned char *p, size_t n) : r_(p, n, true) {}

  // Expects an empty form, since the body appends to it. On failure the form may be partly filled,
  // and the caller must discard it.
  int read(KvrFlat *f) {
    Header h;
    int rc = header(&h, true);
    if (rc != KVR_SUCCESS) return rc;
    f->has_z = h.z, f->has_m = h.m;
    // A collection starts as Nil and members() settles its kind at the first member that is not
    // itself a collection. A collection without such a member therefore stays Nil.
    f->kind = h.base == kPoint || h.base == kMultiPoint
                  ? (h.base == kPoint ? KvrKind::Point : KvrKind::MultiPoint)
              : h.base == kLine || h.base == kMultiLine ? KvrKind::Line
              : h.base == kCollection                   ? KvrKind::Nil
                                                        : KvrKind::Polygon;
    f->multi = h.base == kMultiLine || h.base == kMultiPolygon;
    rc = body(h, 1, f);
    // The input must be consumed exactly: bytes left after the outermost geometry make it
    // malformed.
    if (rc == KVR_SUCCESS && (r_.failed() || r_.left() != 0)) rc = KVR_MALFORMED_WKB;
    return rc;
  }

 private:
  // Splits the type word into base and dimensions. Code 3001 gives base 1 with z and m, as 3001 /
  // 1000 = 3; 0xA0000001 gives base 1 with z and an srid word to skip.
  int header(Header *h, bool top) {
    uint8_t order = r_.u8();
    if (r_.failed() || order > 1) return KVR_MALFORMED_WKB;
    // Set per geometry, because a member may use another byte order than its parent.
    r_.set_little(order == 1);
    uint32_t type = r_.u32();
    if (r_.failed()) return KVR_MALFORMED_WKB;
    uint32_t code = type & 0x0fffffffu;
    bool ewkb = (type & (kEwkbZ | kEwkbM | kEwkbSrid)) != 0;
    // The bound keeps code / 1000 within 0 to 3. A word that carries flag bits as well as a
    // thousands digit mixes the two dialects and is refused.
    if (code >= 4000 || (ewkb && code >= 1000)) return KVR_MALFORMED_WKB;
    h->base = code % 1000;
    h->z = (type & kEwkbZ) || code / 1000 == 1 || code / 1000 == 3;
    h->m = (type & kEwkbM) || code / 1000 == 2 || code / 1000 == 3;
    // An srid is accepted on the outermost geometry alone; a member that carries one is malformed.
    if (type & kEwkbSrid) {
      r_.u32();  // the srid: read and not used
      if (!top || r_.failed()) return KVR_MALFORMED_WKB;
    }
    // Codes 8 to 17 get their own answer, so a caller can tell a geometry type that is not handled
    // from damaged bytes.
    if (h->base >= 8 && h->base <= 17) return KVR_UNSUPPORTED_TYPE;
    if (h->base < 1 || h->base > 7) return KVR_MALFORMED_WKB;
    return KVR_SUCCESS;
  }

  // The values are appended before the cursor is tested, so a short input leaves a partial point
  // behind. That is acceptable because the error ends the whole read.
  int coords(const Header &h, KvrFlat *f) {
    double x = r_.f64(), y = r_.f64();
    f->pts.push_back({x, y});
    if (h.z) f->z.push_back(r_.f64());
    if (h.m) f->m.push_back(r_.f64());
    return r_.failed() ? KVR_MALFORMED_WKB : KVR_SUCCESS;
  }

  size_t point_size(const Header &h) const { return 16 + (h.z ? 8 : 0) + (h.m ? 8 : 0); }

  // A point whose x and y are both NaN is the empty point, the same form S_write emits. It is read
  // in full, to keep the cursor in step, and then taken off again.
  int point(const Header &h, KvrFlat *f) {
    size_t at = f->pts.size();
    int rc = coords(h, f);
    if (rc != KVR_SUCCESS) return rc;
    if (std::isnan(f->pts[at].x) && std::isnan(f->pts[at].y)) {  // the empty point
      f->pts.pop_back();
      if (h.z) f->z.pop_back();
      if (h.m) f->m.pop_back();
    }
    return KVR_SUCCESS;
  }

  /* A path's points, checked against the bytes left once and then read
   * as one span: the plane form grown once, no check a value. */
  int path(const Header &h, KvrFlat *f) {
    uint32_t n = r_.u32();
    const unsigned char *p = r_.take(n, point_size(h));
    if (p == nullptr) return KVR_MALFORMED_WKB;
    // An empty path adds no entry to paths. polygon() depends on this to notice an empty ring, and
    // an empty member of a multi line disappears here.
    if (n == 0) return KVR_SUCCESS;
    size_t at = f->pts.size();
    // Just the start is stored; the end is the next path's start or the point count. Paths of 3
    // and 2 points are stored as 0 and 3.
    f->paths.push_back(static_cast<int32_t>(at));
    f->pts.resize(at + n);  // n is within the bytes left
    // Using the same index for z and m works because they run parallel to pts: members() refuses a
    // member whose dimensions differ from its parent's.
    if (h.z) f->z.resize(at + n);
    if (h.m) f->m.resize(at + n);
    if (r_.swapped())
      S_span<true>(p, n, h, f, at);
    else
      S_span<false>(p, n, h, f, at);
    return KVR_SUCCESS;
  }

  // The byte order is a template argument so that the choice is made once per path and not for
  // each value. The caller has already checked that n whole points lie at p and sized the arrays.
  template <bool Swap>
  static void S_span(const unsigned char *p, size_t n, const Header &h, KvrFlat *f, size_t at) {
    KvrShapePoint *pts = f->pts.data() + at;
    double *z = h.z ? f->z.data() + at : nullptr, *m = h.m ? f->m.data() + at : nullptr;
    // m follows z where there is one, so it sits at byte 24 of a 32-byte point, or at byte 16 of a
    // 24-byte one.
    size_t step = 16 + (h.z ? 8 : 0) + (h.m ? 8 : 0), mo = h.z ? 24 : 16;
    for (size_t i = 0; i < n; i++, p += step) {
      pts[i] = {kvr::load_f64<Swap>(p), kvr::load_f64<Swap>(p + 8)};
      if (z) z[i] = kvr::load_f64<Swap>(p + 16);
      if (m) m[i] = kvr::load_f64<Swap>(p + mo);
    }
  }

  /* Rings of 0 points are dropped (a polygon of empty rings is empty); an
   * empty exterior with rings after it is refused. */
  int polygon(const Header &h, KvrFlat *f) {
    uint32_t nr = r_.u32();
    // A ring takes at least the 4 bytes of its own count, which bounds the loop by the input's
    // length.
    if (!r_.can_read(nr, 4)) return KVR_MALFORMED_WKB;
    size_t first_ring = f->paths.size();
    bool exterior_empty = false;
    for (uint32_t i = 0; i < nr; i++) {
      size_t before = f->paths.size();
      if (int rc = path(h, f)) return rc;
      bool empty = f->paths.size() == before;
      if (i == 0)
        exterior_empty = empty;
      else if (exterior_empty && !empty)
        return KVR_MALFORMED_WKB;
    }
    // polys holds the index in paths of a polygon's first ring. A polygon that added no ring gets
    // no entry, so each entry stands for at least one ring.
    if (f->paths.size() > first_ring) f->polys.push_back(static_cast<int32_t>(first_ring));
    return KVR_SUCCESS;
  }

  /* The shape kind a member adds to. */
  static KvrKind kind_of(uint32_t base) {
    // A single point counts as MultiPoint here, so points and multipoints may share one
    // collection.
    if (base == kPoint || base == kMultiPoint) return KvrKind::MultiPoint;
    if (base == kLine || base == kMultiLine) return KvrKind::Line;
    if (base == kPolygon || base == kMultiPolygon) return KvrKind::Polygon;
    return KvrKind::Nil;
  }

  // Reads the members of multis and collections. A multi takes just its own member type, while a
  // collection takes mixed types as long as they lead to one shape kind.
  int members(const Header &h, int depth, KvrFlat *f) {
    uint32_t n = r_.u32();
    // The smallest member is a byte order and a type word, 5 bytes; a count that could not fit is
    // refused before the loop.
    if (!r_.can_read(n, 5)) return KVR_MALFORMED_WKB;
    for (uint32_t i = 0; i < n; i++) {
      Header mh;
      int rc = header(&mh, false);
      if (rc != KVR_SUCCESS) return rc;
      if (mh.z != h.z || mh.m != h.m) return KVR_MALFORMED_WKB;
      // A nested collection is let in only while its depth stays below the cap, and is otherwise
      // answered as unsupported.
      bool ok = h.base == kCollection ? mh.base != kCollection || depth + 1 < KVR_WKB_MAX_DEPTH
                                      : mh.base == h.base - 3;
      if (!ok) return h.base == kCollection ? KVR_UNSUPPORTED_TYPE : KVR_MALFORMED_WKB;
      // The first plain member fixes the kind for the whole tree, nested collections included,
      // because they share f. A line after a point is unsupported; a multi line after a line is
      // accepted.
      if (h.base == kCollection && mh.base != kCollection) {
        KvrKind k = kind_of(mh.base);
        if (f->kind == KvrKind::Nil)
          f->kind = k, f->multi = true;
        else if (f->kind != k)
          return KVR_UNSUPPORTED_TYPE;
      }
      if ((rc = body(mh, depth + 1, f)) != KVR_SUCCESS) return rc;
    }
    return KVR_SUCCESS;
  }

  int body(const Header &h, int depth, KvrFlat *f) {
    // The outermost geometry is at depth 1 and each level of members adds one, so this bounds the
    // recursion on hostile or damaged nesting.
    if (depth > KVR_WKB_MAX_DEPTH) return KVR_MALFORMED_WKB;
    switch (h.base) {
      case kPoint:
        return point(h, f);
      case kLine:
        return path(h, f);
      case kPolygon:
        return polygon(h, f);
      // header() has refused every base outside 1 to 7, so what arrives here is a multi or a
      // collection.
      default:
        return members(h, depth, f);
    }
  }

  Reader r_;
};

/* ---- writing --------------------------------------------------------- */

struct WkbLayout {
  uint32_t dims_code;  // 0, 1000, 2000, 3000
  size_t point_bytes;
};

// Output uses the thousands form of the type code and no flag bits: a point with z and m is
// written as 3001 and takes 32 bytes.
WkbLayout S_layout(const KvrFlat &f) {
  uint32_t code = f.has_z && f.has_m ? 3000 : f.has_z ? 1000 : f.has_m ? 2000 : 0;
  return {code, static_cast<size_t>(16 + (f.has_z ? 8 : 0) + (f.has_m ? 8 : 0))};
}

// Paths store starts only, so the last one runs to the end of the points.
int32_t S_path_end(const KvrFlat &f, size_t r) {
  return r + 1 < f.paths.size() ? f.paths[r + 1] : static_cast<int32_t>(f.pts.size());
}

// The rings of polygon p are the paths from polys[p] up to this index; the last polygon runs to
// the end of the paths.
size_t S_ring_range_end(const KvrFlat &f, size_t p) {
  return p + 1 < f.polys.size() ? static_cast<size_t>(f.polys[p + 1]) : f.paths.size();
}

// Must agree branch by branch with S_write: the Writer is given no capacity, so this sum is what
// the buffer check rests on. The arithmetic is 64-bit so that a huge shape is seen as too large
// and does not wrap.
uint64_t S_wkb_size(const KvrFlat &f) {
  WkbLayout l = S_layout(f);
  uint64_t n = f.pts.size(), np = f.paths.size();
  switch (f.kind) {
    case KvrKind::Nil:
      return 9;
    case KvrKind::Point:
      return 5 + l.point_bytes;
    case KvrKind::MultiPoint:
      // Each member repeats the 5-byte header. Two xy points take 9 + 2 * (5 + 16) = 51 bytes.
      return 9 + n * (5 + l.point_bytes);
    case KvrKind::Line:
      if (!f.multi && np <= 1) return 9 + n * l.point_bytes;
      return 9 + np * 9 + n * l.point_bytes;
    default:
      // Each ring adds a 4-byte count. A polygon of one ring with 5 xy points takes 9 + 4 + 80 =
      // 93 bytes.
      if (!f.multi && f.polys.size() <= 1) return 9 + np * 4 + n * l.point_bytes;
      return 9 + f.polys.size() * 9 + np * 4 + n * l.point_bytes;
  }
}

void S_coords(Writer &w, const KvrFlat &f, size_t i) {
  w.f64(f.pts[i].x), w.f64(f.pts[i].y);
  if (f.has_z) w.f64(f.z[i]);
  if (f.has_m) w.f64(f.m[i]);
}

// Written for members as well as for the outer geometry, since WKB gives each one its own byte
// order and type.
void S_head(Writer &w, bool little, uint32_t type) {
  w.u8(little ? 1 : 0);
  w.u32(type);
}

/* Points [b, e) as one span of the writer. */
template <bool Swap>
void S_coords_span(unsigned char *q, const KvrFlat &f, int32_t b, int32_t e) {
  const double *z = f.has_z ? f.z.data() : nullptr, *m = f.has_m ? f.m.data() : nullptr;
  size_t step = S_layout(f).point_bytes, mo = f.has_z ? 24 : 16;
  for (int32_t i = b; i < e; i++, q += step) {
    kvr::store_f64<Swap>(q, f.pts[i].x);
    kvr::store_f64<Swap>(q + 8, f.pts[i].y);
    if (z) kvr::store_f64<Swap>(q + 16, z[i]);
    if (m) kvr::store_f64<Swap>(q + mo, m[i]);
  }
}

// The count goes first, then the points are reserved as one block and filled directly.
void S_path(Writer &w, const KvrFlat &f, size_t r) {
  int32_t b = f.paths[r], e = S_path_end(f, r);
  w.u32(static_cast<uint32_t>(e - b));
  unsigned char *q = w.take(static_cast<size_t>(e - b) * S_layout(f).point_bytes);
  if (w.swapped())
    S_coords_span<true>(q, f, b, e);
  else
    S_coords_span<false>(q, f, b, e);
}

void S_polygon(Writer &w, const KvrFlat &f, size_t p) {
  size_t r0 = f.polys[p], r1 = S_ring_range_end(f, p);
  w.u32(static_cast<uint32_t>(r1 - r0));
  for (size_t r = r0; r < r1; r++) S_path(w, f, r);
}

void S_write(Writer &w, bool little, const KvrFlat &f) {
  uint32_t d = S_layout(f).dims_code;
  switch (f.kind) {
    // Nil is written as an empty collection, which read() turns back into Nil.
    case KvrKind::Nil:
      S_head(w, little, kCollection + d), w.u32(0);
      return;
    case KvrKind::Point:
      S_head(w, little, kPoint + d);
      if (f.pts.empty()) {
        // An empty point has no count to set to zero, so it is written as NaN in every ordinate:
        // four of them when both z and m are present.
        for (int i = 0; i < 2 + f.has_z + f.has_m; i++) w.f64(std::nan(""));
      } else {
        S_coords(w, f, 0);
      }
      return;
    case KvrKind::MultiPoint:
      S_head(w, little, kMultiPoint + d), w.u32(static_cast<uint32_t>(f.pts.size()));
      for (size_t i = 0; i < f.pts.size(); i++) S_head(w, little, kPoint + d), S_coords(w, f, i);
      return;
    case KvrKind::Line:
      // A shape marked multi stays a multi line even with one path, and several paths force the
      // multi form even without the mark. S_wkb_size makes the same test.
      if (!f.multi && f.paths.size() <= 1) {
        S_head(w, little, kLine + d);
        if (f.paths.empty())
          w.u32(0);
        else
          S_path(w, f, 0);
        return;
      }
      S_head(w, little, kMultiLine + d), w.u32(static_cast<uint32_t>(f.paths.size()));
      for (size_t r = 0; r < f.paths.size(); r++) S_head(w, little, kLine + d), S_path(w, f, r);
      return;
    default:
      if (!f.multi && f.polys.size() <= 1) {
        S_head(w, little, kPolygon + d);
        if (f.polys.empty())
          w.u32(0);
        else
          S_polygon(w, f, 0);
        return;
      }
      S_head(w, little, kMultiPolygon + d), w.u32(static_cast<uint32_t>(f.polys.size()));
      for (size_t p = 0; p < f.polys.size(); p++)
        S_head(w, little, kPolygon + d), S_polygon(w, f, p);
      return;
  }
}

/* The plane form to write: curves densified on a copy. */
int S_flat_for_wkb(KvrShape shape, KvrFlat *f) {
  // Must come first: the curve count is read from the shape right after it.
  int rc = KvrsShapeCheck(shape);
  if (rc != KVR_SUCCESS) return rc;
  if (shape->ncurves == 0) return kvr_shape_to_flat(shape, f);
  KvrShape work = nullptr;
  if ((rc = KvrShapeCreate(shape->coordref, &work)) != KVR_SUCCESS) return rc;
  rc = KvrShapeDuplicate(shape, work);
  // Generating the points changes the shape, so it is done on the copy and the caller's shape
  // stays as it was. The copy is freed whether or not a step failed.
  if (rc == KVR_SUCCESS) rc = KvrsShapeGenerateParametricPts(work);
  if (rc == KVR_SUCCESS) rc = kvr_shape_to_flat(work, f);
  KvrShapeFree(work);
  return rc;
}

}  // namespace

extern "C" int KvrShapeGetWkbSize(KvrShape shape, int32_t *size) {
  if (size == nullptr) return KVR_NULL_POINTER;
  KvrFlat f;
  int rc = S_flat_for_wkb(shape, &f);
  if (rc != KVR_SUCCESS) return rc;
  uint64_t bytes = S_wkb_size(f);
  // Sizes are reported as int32_t, so a result of 2^31 bytes or more is refused.
  if (bytes > 0x7fffffffu) return KVR_TOO_MANY_POINTS;
  *size = static_cast<int32_t>(bytes);
  return KVR_SUCCESS;
}

// The size is checked before the first byte is written, so a buffer that is too small is left
// untouched. *size is set on success only.
extern "C" int KvrShapeToWkbByteOrder(KvrShape shape, int byte_order, int32_t capacity,
                                      int32_t *size, unsigned char *buf) {
  if (size == nullptr || buf == nullptr) return KVR_NULL_POINTER;
  bool little;
  if (!kvr::order_is_little(byte_order, &little)) return KVR_INVALID_ARGUMENT;
  return kvr_guard(nullptr, [&] {
    // Kept per thread between calls, so it must be cleared before use or the previous shape's
    // points would be written too.
    thread_local KvrFlat f;
    f.clear();
    int rc = S_flat_for_wkb(shape, &f);
    if (rc != KVR_SUCCESS) return rc;
    uint64_t bytes = S_wkb_size(f);
    if (bytes > 0x7fffffffu) return KVR_TOO_MANY_POINTS;
    // The sign is tested before the cast, which would otherwise turn a negative capacity into a
    // huge one.
    if (capacity < 0 || bytes > static_cast<uint64_t>(capacity)) return KVR_BUFFER_TOO_SMALL;
    Writer w(buf, little);
    S_write(w, little, f);
    *size = static_cast<int32_t>(w.pos());
    return KVR_SUCCESS;
  });
}

extern "C" int KvrShapeToWkb(KvrShape shape, int32_t capacity, int32_t *size, unsigned char *buf) {
  return KvrShapeToWkbByteOrder(shape, KVR_LITTLE_ENDIAN, capacity, size, buf);
}

namespace {

// A null pointer with a positive size is refused before the shape is touched. Once reading begins,
// malformed or unsupported input leaves the shape nil and not with its old content.
int S_from_wkb(KvrShape shape, const unsigned char *wkb, int32_t size, KvrLoadCheck check) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  if (wkb == nullptr && size > 0) return KVR_NULL_POINTER;
  return kvr_guard(shape, [&] {
    thread_local KvrFlat f;
    f.clear();
    int rc = size <= 0 ? KVR_MALFORMED_WKB : WkbReader(wkb, static_cast<size_t>(size)).read(&f);
    if (rc != KVR_SUCCESS) {
      KvrShapeMakeNil(shape);
      return rc;
    }
    return kvr_load_flat(shape, f, check, false);
  });
}

// The multipart bit is masked off first, so single and multipart lines are treated alike.
bool S_line_kind(int16_t entity) {
  const int base = entity & ~KVR_ENTITY_MULTIPART;
  return base == KVR_ENTITY_LINE || base == KVR_ENTITY_SIMPLE_LINE;
}

}  // namespace

extern "C" int KvrShapeFromWkb(KvrShape shape, const unsigned char *wkb, int32_t size) {
  return S_from_wkb(shape, wkb, size, KvrLoadCheck::Structure);
}

// The entity matters for the two line kinds alone; others go to the plain reader. For lines the
// caller's kind is stored in the shape in place of one worked out from the points.
extern "C" int KvrShapeFromWkbOfEntity(KvrShape shape, const unsigned char *wkb, int32_t size,
                                       int16_t entity) {
  if (!S_line_kind(entity)) return KvrShapeFromWkb(shape, wkb, size);
  int rc = S_from_wkb(shape, wkb, size, KvrLoadCheck::LinesKnown);
  // The input may hold something other than lines whatever entity was passed; the loaded shape
  // then keeps the entity it was given.
  if (rc != KVR_SUCCESS || !S_line_kind(shape->entity)) return rc;
  // An empty line is classified as the plain reader does (nothing to test).
  if (shape->numofpts == 0) return kvr_geos_classify_lines(shape);
  // Multipart comes from what was loaded and the line kind from the caller, so a multipart flag in
  // the argument has no effect.
  const int16_t multi = static_cast<int16_t>(shape->entity & KVR_ENTITY_MULTIPART);
  shape->entity = static_cast<int16_t>(multi | (entity & ~KVR_ENTITY_MULTIPART));
  return KVR_SUCCESS;
}

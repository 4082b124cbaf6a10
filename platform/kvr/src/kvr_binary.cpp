/* kvr_binary.cpp -- the shape buffer (kvr_binary.h): its size, writer and
 * readers, in either byte order.
 *
 * Reading, in order: type word (unknown bits refused), layout by basic
 * type, every count checked against the bytes left before use, the whole
 * buffer consumed (trailing bytes refused), then the loader, which takes
 * the points, z, m and ids where they lie in the buffer (each section's
 * extent checked here) and turns the rings from the buffer's orientation
 * (outer clockwise) to the record's.
 * Writing: multipoints, lines and areas without curves straight from the
 * record; the other forms through the plane form.
 * Not here: the in-place byte swap of a buffer (the SDO codec's).
 */
#include "kvr_binary.h"

#include <cmath>

#include "kvr_cursor.h"
#include "kvr_internal.h"

namespace {

using kvr::Reader;
using kvr::Writer;

// MultiPart serves lines and polygons alike, since both carry a part list. MultiPatch is kept
// apart from Unknown so that S_read can answer KVR_UNSUPPORTED_TYPE for a type it recognises and
// KVR_INVALID_ENTITY_TYPE for one it does not.
enum class Layout { Nil, Point, MultiPoint, MultiPart, MultiPatch, Unknown };

struct TypeInfo {
  Layout layout;
  KvrKind kind;
  bool z, m;
};

// The low byte picks the layout. A basic type with a dimension in its name forces that dimension
// on, and the flag bits supply the other one: KVR_BT_POINT_Z with KVR_BF_M set reads as z and m,
// the same as KVR_BT_POINT_ZM. Nil drops both flags, as it has no values to describe.
TypeInfo S_type_info(uint32_t type) {
  uint32_t bt = type & 0xffu;
  bool fz = (type & KVR_BF_Z) != 0, fm = (type & KVR_BF_M) != 0;
  switch (bt) {
    case KVR_BT_NIL:
      return {Layout::Nil, KvrKind::Nil, false, false};
    case KVR_BT_POINT:
    case KVR_BT_GENERAL_POINT:
      return {Layout::Point, KvrKind::Point, fz, fm};
    case KVR_BT_POINT_Z:
      return {Layout::Point, KvrKind::Point, true, fm};
    case KVR_BT_POINT_ZM:
      return {Layout::Point, KvrKind::Point, true, true};
    case KVR_BT_POINT_M:
      return {Layout::Point, KvrKind::Point, fz, true};
    case KVR_BT_MULTIPOINT:
    case KVR_BT_GENERAL_MULTIPOINT:
      return {Layout::MultiPoint, KvrKind::MultiPoint, fz, fm};
    case KVR_BT_MULTIPOINT_Z:
      return {Layout::MultiPoint, KvrKind::MultiPoint, true, fm};
    case KVR_BT_MULTIPOINT_ZM:
      return {Layout::MultiPoint, KvrKind::MultiPoint, true, true};
    case KVR_BT_MULTIPOINT_M:
      return {Layout::MultiPoint, KvrKind::MultiPoint, fz, true};
    case KVR_BT_POLYLINE:
    case KVR_BT_GENERAL_POLYLINE:
      return {Layout::MultiPart, KvrKind::Line, fz, fm};
    case KVR_BT_POLYLINE_Z:
      return {Layout::MultiPart, KvrKind::Line, true, fm};
    case KVR_BT_POLYLINE_ZM:
      return {Layout::MultiPart, KvrKind::Line, true, true};
    case KVR_BT_POLYLINE_M:
      return {Layout::MultiPart, KvrKind::Line, fz, true};
    case KVR_BT_POLYGON:
    case KVR_BT_GENERAL_POLYGON:
      return {Layout::MultiPart, KvrKind::Polygon, fz, fm};
    case KVR_BT_POLYGON_Z:
      return {Layout::MultiPart, KvrKind::Polygon, true, fm};
    case KVR_BT_POLYGON_ZM:
      return {Layout::MultiPart, KvrKind::Polygon, true, true};
    case KVR_BT_POLYGON_M:
      return {Layout::MultiPart, KvrKind::Polygon, fz, true};
    case KVR_BT_MULTIPATCH_M:
    case KVR_BT_MULTIPATCH:
    case KVR_BT_GENERAL_MULTIPATCH:
      return {Layout::MultiPatch, KvrKind::Nil, fz, fm};
    default:
      return {Layout::Unknown, KvrKind::Nil, false, false};
  }
}

/* The z, m and id sections after n points: each range pair skipped, the
 * values left in the buffer for the loader. */
void S_read_sections(Reader &r, int32_t n, KvrFlat *f) {
  // The order z, m, ids is fixed by the layout and has to match S_write_sections. The 16 bytes
  // skipped are the low and high of the range, two doubles; they are not compared with the values.
  if (f->has_z) r.skip(16), f->raw.z = r.take(static_cast<uint64_t>(n), 8);
  if (f->has_m) r.skip(16), f->raw.m = r.take(static_cast<uint64_t>(n), 8);
  if (f->has_ids) f->raw.ids = r.take(static_cast<uint64_t>(n), 4);
}

/* n points left in the buffer (KvrRawPoints), every section checked. */
void S_read_points(Reader &r, int32_t n, KvrFlat *f) {
  // The range test comes before the casts: a count of -1 would turn into 2^64 - 1 as uint64_t.
  if (n < 0 || n > KVR_MAX_POINTS) return r.fail();
  f->raw.xy = r.take(static_cast<uint64_t>(n), 16);
  f->raw.n = n;
  f->raw.swap = r.swapped();
  // Set only when the take went through, so a short buffer never leaves points marked as present.
  f->raw.present = !r.failed();
}

// A point has no envelope, count or ranges, just x, y, z, m and id in that order. With all of them
// the buffer is 4 + 16 + 8 + 8 + 4 = 40 bytes. The values are copied into the vectors here, unlike
// the other layouts, whose points stay in the buffer.
void S_read_point(Reader &r, KvrFlat *f) {
  double x = r.f64(), y = r.f64();
  double z = f->has_z ? r.f64() : 0.0, m = f->has_m ? r.f64() : 0.0;
  int32_t id = f->has_ids ? r.i32() : 0;
  // Every field has been read by now, so an empty point still consumes its whole buffer and passes
  // the trailing-byte test in S_read. It leaves the vectors empty; a point with only one NaN
  // coordinate is stored and goes on to the loader.
  if (std::isnan(x) && std::isnan(y)) return;  // the empty point
  f->pts.push_back({x, y});
  if (f->has_z) f->z.push_back(z);
  if (f->has_m) f->m.push_back(m);
  if (f->has_ids) f->ids.push_back(id);
}

// The count is held against the bytes left before the resize, so a buffer of a few bytes cannot
// ask for a large allocation. Each record is 4 + 4 + 8 + 8 + 4 = 28 bytes, which S_size_of counts
// too.
void S_read_curves(Reader &r, KvrFlat *f) {
  int32_t c = r.i32();
  if (c < 0 || c > KVR_MAX_CURVES || !r.can_read(static_cast<uint64_t>(c), KVR_CURVE_RECORD_SIZE))
    return r.fail();
  f->curves.resize(c);
  for (KvrsCurve &k : f->curves) {
    k.start = r.i32();
    k.type = r.i32();
    k.v1 = r.f64();
    k.v2 = r.f64();
    k.bits = r.i32();
  }
}

// Order in the buffer: envelope, part count, point count, part starts, points, sections, curves.
// The envelope is read only to move past it. The start values are taken as they come; nothing in
// this function compares them with n or with each other.
void S_read_multipart(Reader &r, bool curves, KvrFlat *f) {
  for (int i = 0; i < 4; i++) r.f64();
  int32_t p = r.i32(), n = r.i32();
  // Parts and points are either both zero, which is the empty shape, or both nonzero: 3 parts with
  // 0 points is refused. The upper limit of n is left to S_read_points.
  if (p < 0 || p > KVR_MAX_PARTS || (n == 0) != (p == 0) ||
      !r.can_read(static_cast<uint64_t>(p), 4))
    return r.fail();
  f->paths.resize(p);
  for (int32_t i = 0; i < p; i++) f->paths[i] = r.i32();
  S_read_points(r, n, f);
  S_read_sections(r, n, f);
  if (curves) S_read_curves(r, f);
}

// Needs a cleared f, because S_read_point appends to the vectors and absent sections are not reset
// here. On success f->raw may point into buf, so buf has to stay alive and unchanged until the
// load is done. The type is written only once the arguments have passed.
int S_read(const unsigned char *buf, int32_t size, int byte_order, KvrFlat *f, uint32_t *type) {
  bool little;
  // A null buffer is an error of its own only with a positive size; null with size 0 gets the same
  // KVR_MALFORMED_BINARY as any empty buffer.
  if (buf == nullptr && size > 0) return KVR_NULL_POINTER;
  if (!kvr::order_is_little(byte_order, &little) || size < 0) return KVR_INVALID_ARGUMENT;
  if (size == 0) return KVR_MALFORMED_BINARY;
  Reader r(buf, static_cast<size_t>(size), little);
  *type = r.u32();
  if (r.failed()) return KVR_MALFORMED_BINARY;
  // The mask covers bits 8 to 27, leaving the basic type in the low byte and the flags in the top
  // four bits.
  if (*type & 0x0fffff00u) return KVR_INVALID_ENTITY_TYPE;
  TypeInfo ti = S_type_info(*type);
  if (ti.layout == Layout::Unknown) return KVR_INVALID_ENTITY_TYPE;
  if (ti.layout == Layout::MultiPatch) return KVR_UNSUPPORTED_TYPE;
  bool curves = (*type & KVR_BF_CURVES) != 0;
  // Only the multi-part layout has a place for curve records, so the flag on a point or multipoint
  // contradicts the layout.
  if (curves && ti.layout != Layout::MultiPart) return KVR_MALFORMED_BINARY;
  f->kind = ti.kind;
  f->has_z = ti.z, f->has_m = ti.m, f->has_ids = (*type & KVR_BF_IDS) != 0;
  if (ti.layout == Layout::Point) {
    S_read_point(r, f);
  } else if (ti.layout == Layout::MultiPoint) {
    for (int i = 0; i < 4; i++) r.f64();
    // The count is passed on through raw.n, which S_read_points sets only after its range test, so
    // a refused count never sizes the sections below.
    S_read_points(r, r.i32(), f);
    S_read_sections(r, f->raw.n, f);
  } else if (ti.layout == Layout::MultiPart) {
    S_read_multipart(r, curves, f);
  }
  // The branches above do not report errors themselves; a failure stays in the reader and is
  // judged once here. A nil buffer takes no branch, so it must be exactly the 4 bytes of its type
  // word.
  if (r.failed() || r.left() != 0) return KVR_MALFORMED_BINARY;
  f->rings_clockwise = f->kind == KvrKind::Polygon;  // turned by the loader once checked
  return KVR_SUCCESS;
}

/* ---- writing --------------------------------------------------------- */

uint32_t S_type_word(KvrKind kind, bool z, bool m, bool ids, bool curves) {
  // Ids and curves have no basic type of their own, so they call for the general type with every
  // property given as a flag. A point with z alone becomes KVR_BT_POINT_Z without flags; with z
  // and ids it becomes KVR_BT_GENERAL_POINT with KVR_BF_Z and KVR_BF_IDS. S_type_info reads both
  // forms back to the same dimensions.
  bool general = ids || curves;
  uint32_t bt;
  switch (kind) {
    case KvrKind::Nil:
      return KVR_BT_NIL;
    case KvrKind::Point:
      bt = general ? KVR_BT_GENERAL_POINT
           : z     ? (m ? KVR_BT_POINT_ZM : KVR_BT_POINT_Z)
           : m     ? KVR_BT_POINT_M
                   : KVR_BT_POINT;
      break;
    case KvrKind::MultiPoint:
      bt = general ? KVR_BT_GENERAL_MULTIPOINT
           : z     ? (m ? KVR_BT_MULTIPOINT_ZM : KVR_BT_MULTIPOINT_Z)
           : m     ? KVR_BT_MULTIPOINT_M
                   : KVR_BT_MULTIPOINT;
      break;
    case KvrKind::Line:
      bt = general ? KVR_BT_GENERAL_POLYLINE
           : z     ? (m ? KVR_BT_POLYLINE_ZM : KVR_BT_POLYLINE_Z)
           : m     ? KVR_BT_POLYLINE_M
                   : KVR_BT_POLYLINE;
      break;
    default:
      bt = general ? KVR_BT_GENERAL_POLYGON
           : z     ? (m ? KVR_BT_POLYGON_ZM : KVR_BT_POLYGON_Z)
           : m     ? KVR_BT_POLYGON_M
                   : KVR_BT_POLYGON;
      break;
  }
  if (!general) return bt;
  return bt | (z ? KVR_BF_Z : 0) | (m ? KVR_BF_M : 0) | (ids ? KVR_BF_IDS : 0) |
         (curves ? KVR_BF_CURVES : 0);
}

// Has to agree byte for byte with S_write and S_write_direct, which fill buffers sized by it. The
// fixed parts are 4 for the type word, 32 for the envelope and 4 for each count. A polygon of one
// ring and 5 points takes 44 + 4 + 80 = 128 bytes, and z adds 16 + 40 = 56. The sums are 64 bits
// wide so that callers can test them before narrowing to int32_t.
uint64_t S_size_of(KvrKind kind, uint64_t n, uint64_t p, uint64_t c, bool z, bool m, bool ids) {
  uint64_t sections = (z ? 16 + 8 * n : 0) + (m ? 16 + 8 * n : 0) + (ids ? 4 * n : 0);
  switch (kind) {
    case KvrKind::Nil:
      return 4;
    case KvrKind::Point:
      // A single point writes its z and m without the 16-byte range pair, so the sections sum is
      // not used here.
      return 20 + (z ? 8 : 0) + (m ? 8 : 0) + (ids ? 4 : 0);
    case KvrKind::MultiPoint:
      return 40 + 16 * n + sections;
    default:
      // The curve count itself is present only when there are curves; without them the buffer ends
      // after the sections.
      return 44 + 4 * p + 16 * n + sections + (c > 0 ? 4 + 28 * c : 0);
  }
}

// The range comes from the record's integer bounds and is converted here, while v already holds
// plane values.
void S_write_values(Writer &w, const std::vector<double> &v, int64_t lo, int64_t hi, double origin,
                    double units) {
  w.f64(kvr_to_plane(lo, origin, units));
  w.f64(kvr_to_plane(hi, origin, units));
  for (double d : v) w.f64(d);
}

// The record supplies the ranges and f the values, so f must be the plane form of this same shape.
void S_write_sections(Writer &w, KvrShape s, const KvrFlat &f) {
  KvrCoordRef c = s->coordref;
  if (f.has_z) S_write_values(w, f.z, s->minz, s->maxz, c->falsez, c->zunits);
  if (f.has_m) S_write_values(w, f.m, s->minm, s->maxm, c->falsem, c->munits);
  if (f.has_ids)
    for (int32_t id : f.ids) w.i32(id);
}

// A shape without points writes four zeros, as its bounds describe nothing. Otherwise the integer
// bounds are converted through the coordinate reference.
void S_write_envelope(Writer &w, KvrShape s) {
  KvrShapeEnvelope e{0, 0, 0, 0};
  if (s->numofpts > 0) {
    KvrsIntEnvelope ie{s->minx, s->miny, s->maxx, s->maxy};
    KvrsEnvelopeToPlane(s->coordref, &ie, &e);
  }
  w.f64(e.minx), w.f64(e.miny), w.f64(e.maxx), w.f64(e.maxy);
}

// The buffer must already be known to hold the S_size_of bytes, and the rings must already be
// turned to the buffer's orientation; neither is looked at here.
void S_write(Writer &w, KvrShape s, const KvrFlat &f) {
  w.u32(S_type_word(f.kind, f.has_z, f.has_m, f.has_ids, !f.curves.empty()));
  if (f.kind == KvrKind::Nil) return;
  // An empty point keeps its full length with NaN for each coordinate and 0 for the id, which
  // S_read_point recognises by x and y both being NaN.
  if (f.kind == KvrKind::Point) {
    bool empty = f.pts.empty();
    w.f64(empty ? std::nan("") : f.pts[0].x), w.f64(empty ? std::nan("") : f.pts[0].y);
    if (f.has_z) w.f64(empty ? std::nan("") : f.z[0]);
    if (f.has_m) w.f64(empty ? std::nan("") : f.m[0]);
    if (f.has_ids) w.i32(empty ? 0 : f.ids[0]);
    return;
  }
  S_write_envelope(w, s);
  if (f.kind != KvrKind::MultiPoint) w.i32(static_cast<int32_t>(f.paths.size()));
  w.i32(static_cast<int32_t>(f.pts.size()));
  if (f.kind != KvrKind::MultiPoint)
    for (int32_t p : f.paths) w.i32(p);
  for (const KvrShapePoint &p : f.pts) w.f64(p.x), w.f64(p.y);
  S_write_sections(w, s, f);
  // The count is left out along with the records: without curves the type word lacks
  // KVR_BF_CURVES, and S_read would refuse a stray zero count as trailing bytes.
  if (f.curves.empty() || f.kind == KvrKind::MultiPoint) return;
  w.i32(static_cast<int32_t>(f.curves.size()));
  for (const KvrsCurve &c : f.curves)
    w.i32(c.start), w.i32(c.type), w.f64(c.v1), w.f64(c.v2), w.i32(c.bits);
}

/* ---- writing straight from the record --------------------------------- */

KvrKind S_kind_of(KvrShape s) {
  // The multipart bit is masked off first so that single and multipart shapes compare alike; it
  // matters only for telling a point from a multipoint. Every base other than nil, point and area
  // counts as a line.
  int base = s->entity & ~KVR_ENTITY_MULTIPART;
  bool multi = (s->entity & KVR_ENTITY_MULTIPART) != 0;
  return base == KVR_ENTITY_NIL     ? KvrKind::Nil
         : base == KVR_ENTITY_POINT ? (multi ? KvrKind::MultiPoint : KvrKind::Point)
         : base == KVR_ENTITY_AREA  ? KvrKind::Polygon
                                    : KvrKind::Line;
}

/* The paths the buffer lists: ring starts of an area, part starts of a
 * line, none for a multipoint. */
void S_paths_of(KvrShape s, KvrKind kind, std::vector<int32_t> *paths) {
  // The caller keeps this vector between calls, so old entries have to go first. A multipoint
  // leaves it empty, and S_write_direct relies on that to write no starts.
  paths->clear();
  if (kind == KvrKind::Polygon)
    for (int32_t p = 0; p < s->nparts; p++) kvr_part_rings(s, p, paths);
  else if (kind == KvrKind::Line)
    paths->assign(s->parts, s->parts + s->nparts);
}

/* put(i) for every record point in buffer order: each path turned round
 * when `turn` (the buffer's ring orientation), else as stored. */
template <class F>
void S_each_point(int32_t n, const std::vector<int32_t> &paths, bool turn, F put) {
  // Without a turn the paths are not consulted at all, which is what lets a multipoint pass an
  // empty list.
  if (!turn) {
    for (int32_t i = 0; i < n; i++) put(i);
    return;
  }
  // The paths keep their order and only the points inside each are reversed, so the starts written
  // earlier still hold. With starts 0 and 5 and n = 9 the order is 4 3 2 1 0, then 8 7 6 5.
  for (size_t r = 0; r < paths.size(); r++) {
    int32_t b = paths[r], e = r + 1 < paths.size() ? paths[r + 1] : n;
    for (int32_t i = e - 1; i >= b; i--) put(i);
  }
}

/* kvr_to_plane2 of a and b at q and q + 8 in the buffer's order: in the
 * host's order the pair is stored as it comes out of the divisions, the
 * rare "no value" written over it after. */
template <bool Swap>
inline void S_store_plane2(unsigned char *q, int64_t a, int64_t b, double oa, double ob,
                           double units) {
#if defined(__SSE2__)
  if constexpr (!Swap) {
    // _mm_set_pd takes the high half first, so a ends up at q and b at q + 8.
    __m128d v =
        _mm_div_pd(_mm_set_pd(static_cast<double>(b), static_cast<double>(a)), _mm_set1_pd(units));
    // The unaligned store is needed because q is a position in a byte buffer, which need not lie
    // on a 16-byte boundary.
    _mm_storeu_pd(reinterpret_cast<double *>(q), _mm_add_pd(v, _mm_set_pd(ob, oa)));
    // The arithmetic above treats KVR_SYSTEM_NAN as an ordinary number, so its result must be
    // replaced by a real NaN. The order matters: written before the store, the NaN would be lost.
    if (__builtin_expect(a == KVR_SYSTEM_NAN, 0)) kvr::store_f64<false>(q, __builtin_nan(""));
    if (__builtin_expect(b == KVR_SYSTEM_NAN, 0)) kvr::store_f64<false>(q + 8, __builtin_nan(""));
    return;
  }
#endif
  // Taken for the swapped byte order, and for both orders when SSE2 is not available.
  double x, y;
  kvr_to_plane2(a, b, oa, ob, units, &x, &y);
  kvr::store_f64<Swap>(q, x);
  kvr::store_f64<Swap>(q + 8, y);
}

// q must have 16 bytes for each point of the record. The lambda moves q along by reference, so the
// output position follows the order in which S_each_point visits the points, not the index i.
template <bool Swap>
void S_put_points(unsigned char *q, KvrShape s, const std::vector<int32_t> &paths, bool turn) {
  const KvrsIntPoint *pts = s->points;
  double fx = s->coordref->falsex, fy = s->coordref->falsey, u = s->coordref->xyunits;
  S_each_point(s->numofpts, paths, turn, [&](int32_t i) {
    S_store_plane2<Swap>(q, pts[i].x, pts[i].y, fx, fy, u);
    q += 16;
  });
}

/* z or m values in buffer order, two at a time: a path's values pair up
 * within it, a pair across two paths' ends where the first has one left. */
template <bool Swap>
void S_put_values(unsigned char *q, KvrShape s, const int64_t *v, double origin, double units,
                  const std::vector<int32_t> &paths, bool turn) {
  // Stores v[i] first and v[j] after it. Both take the same origin and units, unlike x and y,
  // which have an origin each.
  auto pair = [&](int32_t i, int32_t j) {
    S_store_plane2<Swap>(q, v[i], v[j], origin, origin, units);
    q += 16;
  };
  int32_t n = s->numofpts;
  if (!turn) {
    // With n = 5 the pairs are (0,1) and (2,3), and value 4 is stored alone. A last pair would
    // write 16 bytes where 8 are left.
    int32_t i = 0;
    for (; i + 1 < n; i += 2) pair(i, i + 1);
    if (i < n) kvr::store_f64<Swap>(q, kvr_to_plane(v[i], origin, units));
    return;
  }
  // The index of the value still waiting for a partner, or -1. With starts 0 and 5 and n = 9, the
  // first path stores (4,3) and (2,1) and holds 0; the second stores (0,8) and (7,6) and holds 5,
  // which goes out alone at the end. The result is the same order as S_each_point gives.
  int32_t held = -1;
  for (size_t r = 0; r < paths.size(); r++) {
    int32_t b = paths[r], i = (r + 1 < paths.size() ? paths[r + 1] : n) - 1;
    // A held value has to go out before anything of this path, or the order would break. The i >=
    // b test keeps it held across a path that has no points.
    if (held >= 0 && i >= b) pair(held, i--), held = -1;
    for (; i - 1 >= b; i -= 2) pair(i, i - 1);
    if (i >= b) held = i;
  }
  if (held >= 0) kvr::store_f64<Swap>(q, kvr_to_plane(v[held], origin, units));
}

// Visits the points through S_each_point with the same paths and turn as S_put_points, which keeps
// each id in step with its point.
template <bool Swap>
void S_put_ids(unsigned char *q, KvrShape s, const std::vector<int32_t> &paths, bool turn) {
  S_each_point(s->numofpts, paths, turn, [&](int32_t i) {
    kvr::store_i32<Swap>(q, s->point_ids[i]);
    q += 4;
  });
}

/* Multipoints, lines and areas without curves, the sections filled in
 * place; the same bytes as S_write of the record's plane form. */
template <bool Swap>
void S_write_direct(Writer &w, KvrShape s, KvrKind kind, const std::vector<int32_t> &paths) {
  KvrCoordRef c = s->coordref;
  bool z = s->dims & KVR_DIM_Z, m = s->dims & KVR_DIM_M, ids = s->dims & KVR_DIM_IDS;
  // Only polygon rings have an orientation to change; the parts of a line keep their direction.
  bool turn = kind == KvrKind::Polygon;
  size_t n = static_cast<size_t>(s->numofpts);
  w.u32(S_type_word(kind, z, m, ids, false));
  S_write_envelope(w, s);
  if (kind != KvrKind::MultiPoint) w.i32(static_cast<int32_t>(paths.size()));
  w.i32(s->numofpts);
  for (int32_t p : paths) w.i32(p);
  // Each take claims a whole section and moves the writer past it, so the takes have to follow the
  // buffer's order: points, z, m, ids.
  S_put_points<Swap>(w.take(16 * n), s, paths, turn);
  if (z) {
    // The range pair precedes its values, as S_read_sections expects when it skips 16 bytes.
    w.f64(kvr_to_plane(s->minz, c->falsez, c->zunits)),
        w.f64(kvr_to_plane(s->maxz, c->falsez, c->zunits));
    S_put_values<Swap>(w.take(8 * n), s, s->zvalues, c->falsez, c->zunits, paths, turn);
  }
  if (m) {
    w.f64(kvr_to_plane(s->minm, c->falsem, c->munits)),
        w.f64(kvr_to_plane(s->maxm, c->falsem, c->munits));
    S_put_values<Swap>(w.take(8 * n), s, s->mvalues, c->falsem, c->munits, paths, turn);
  }
  if (ids) S_put_ids<Swap>(w.take(4 * n), s, paths, turn);
}

/* The record straight into buf; KVR_LOAD_DECLINED for the forms the plane
 * form writes (nil, points, curves). */
int S_to_binary_direct(KvrShape s, bool little, unsigned char *buf, int32_t capacity,
                       int32_t *size) {
  // Curves need their own records after the sections, and nil and single points have neither
  // envelope nor counts, so S_write_direct has no branch for them. Nothing has been written when
  // the form is declined, and the caller can start over in the same buffer.
  KvrKind kind = S_kind_of(s);
  if (s->ncurves > 0 || kind == KvrKind::Nil || kind == KvrKind::Point) return KVR_LOAD_DECLINED;
  // Kept per thread so that repeated calls reuse its storage; S_paths_of clears it on each call.
  thread_local std::vector<int32_t> paths;
  S_paths_of(s, kind, &paths);
  uint64_t bytes = S_size_of(kind, static_cast<uint64_t>(s->numofpts), paths.size(), 0,
                             s->dims & KVR_DIM_Z, s->dims & KVR_DIM_M, s->dims & KVR_DIM_IDS);
  // Sizes are reported as int32_t. A multipoint with only x and y takes 40 + 16n bytes, which
  // passes 2147483647 from n = 134217726 on.
  if (bytes > 0x7fffffffu) return KVR_TOO_MANY_POINTS;
  if (bytes > static_cast<uint64_t>(capacity)) return KVR_BUFFER_TOO_SMALL;
  Writer w(buf, little);
  // The byte order is settled once here as a template argument, so the loops over the points do
  // not test it for each value.
  if (w.swapped())
    S_write_direct<true>(w, s, kind, paths);
  else
    S_write_direct<false>(w, s, kind, paths);
  *size = static_cast<int32_t>(w.pos());
  return KVR_SUCCESS;
}

// The counterpart of KvrShapeGetBinarySize for a shape already in plane form; both rest on
// S_size_of.
int S_binary_size(const KvrFlat &f, int32_t *size) {
  uint64_t bytes =
      S_size_of(f.kind, f.pts.size(), f.paths.size(), f.curves.size(), f.has_z, f.has_m, f.has_ids);
  if (bytes > 0x7fffffffu) return KVR_TOO_MANY_POINTS;
  *size = static_cast<int32_t>(bytes);
  return KVR_SUCCESS;
}

}  // namespace

// Works from the record's counts without converting a coordinate. The result is the length
// KvrShapeToBinaryByteOrder writes for the same shape, as both take it from S_size_of. On an error
// *size is left alone.
extern "C" int KvrShapeGetBinarySize(KvrShape shape, int32_t *size) {
  if (size == nullptr) return KVR_NULL_POINTER;
  int rc = KvrsShapeCheck(shape);
  if (rc != KVR_SUCCESS) return rc;
  int base = shape->entity & ~KVR_ENTITY_MULTIPART;
  uint64_t rings = 0;
  // The buffer lists every ring, while the record's nparts counts parts, and one part may have
  // several rings. The rings of an area therefore have to be collected and counted.
  if (base == KVR_ENTITY_AREA) {
    rc = kvr_guard(nullptr, [&] {
      thread_local std::vector<int32_t> r;
      r.clear();
      for (int32_t p = 0; p < shape->nparts; p++) kvr_part_rings(shape, p, &r);
      rings = r.size();
      return KVR_SUCCESS;
    });
    if (rc != KVR_SUCCESS) return rc;
  } else {
    // For points and multipoints this value has no effect, because S_size_of does not use p for
    // them.
    rings = shape->nparts;
  }
  bool multi = shape->entity & KVR_ENTITY_MULTIPART;
  KvrKind kind = base == KVR_ENTITY_NIL     ? KvrKind::Nil
                 : base == KVR_ENTITY_POINT ? (multi ? KvrKind::MultiPoint : KvrKind::Point)
                 : base == KVR_ENTITY_AREA  ? KvrKind::Polygon
                                            : KvrKind::Line;
  uint64_t bytes = S_size_of(kind, shape->numofpts, rings, shape->ncurves, shape->dims & KVR_DIM_Z,
                             shape->dims & KVR_DIM_M, shape->dims & KVR_DIM_IDS);
  if (bytes > 0x7fffffffu) return KVR_TOO_MANY_POINTS;
  *size = static_cast<int32_t>(bytes);
  return KVR_SUCCESS;
}

// Tries the direct writer first and falls back to the plane form only when that declines. *size is
// set on success alone.
extern "C" int KvrShapeToBinaryByteOrder(KvrShape shape, int byte_order, unsigned char *buf,
                                         int32_t capacity, int32_t *size) {
  if (buf == nullptr || size == nullptr) return KVR_NULL_POINTER;
  bool little;
  if (!kvr::order_is_little(byte_order, &little)) return KVR_INVALID_ARGUMENT;
  int rc = KvrsShapeCheck(shape);
  if (rc != KVR_SUCCESS) return rc;
  // The units are divisors in every conversion, so a zero or NaN would spoil the whole output.
  // Those of z and m are tested even when the shape has neither.
  if (!kvr_coordref_usable(shape->coordref)) return KVR_INVALID_COORDREF;
  return kvr_guard(nullptr, [&] {
    int rc = S_to_binary_direct(shape, little, buf, capacity, size);
    // KVR_LOAD_DECLINED is a signal between the two writers and is not returned from here; any
    // other code, success included, is the final answer.
    if (rc != KVR_LOAD_DECLINED) return rc;
    KvrFlat f;
    if ((rc = kvr_shape_to_flat(shape, &f)) != KVR_SUCCESS) return rc;
    int32_t need = 0;
    if ((rc = S_binary_size(f, &need)) != KVR_SUCCESS) return rc;
    // The Writer is given no capacity, so the length has to be settled before its first write.
    if (need > capacity) return KVR_BUFFER_TOO_SMALL;
    // Does for the plane form what the turn argument does in the direct writer; it has to happen
    // before S_write, which puts out the points as they stand.
    kvr_flat_reverse_rings(&f);
    Writer w(buf, little);
    S_write(w, shape, f);
    *size = static_cast<int32_t>(w.pos());
    return KVR_SUCCESS;
  });
}

namespace {

/* The plane form a buffer is read into, kept per thread with its storage
 * (a read allocates nothing once the longest part list has been read; the
 * points of the general path's copy are let go past kScratchPoints).
 * Nothing that runs between the read and the load reads a buffer again. */
constexpr size_t kScratchPoints = 1 << 16;

// The reference stays the same for the whole thread, so a second call clears what the first caller
// is still holding. Paths and curves are not part of the capacity test.
KvrFlat &S_scratch_flat() {
  thread_local KvrFlat f;
  if (f.pts.capacity() > kScratchPoints || f.z.capacity() > kScratchPoints ||
      f.m.capacity() > kScratchPoints || f.ids.capacity() > kScratchPoints)
    f = KvrFlat{};
  f.clear();
  return f;
}

}  // namespace

// An inactive shape is returned untouched, while a buffer that fails to read turns the shape into
// nil. The load runs before this returns because the plane form may still point into buf. Of mode,
// only KVR_BINARY_KEEP_INVALID is looked at.
extern "C" int KvrShapeFromBinaryByteOrder(KvrShape shape, const unsigned char *buf, int32_t size,
                                           int byte_order, int mode) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  return kvr_guard(shape, [&] {
    KvrFlat &f = S_scratch_flat();
    uint32_t type = 0;
    int rc = S_read(buf, size, byte_order, &f, &type);
    if (rc != KVR_SUCCESS) {
      KvrShapeMakeNil(shape);
      return rc;
    }
    return kvr_load_flat(shape, f, KvrLoadCheck::Full, (mode & KVR_BINARY_KEEP_INVALID) != 0);
  });
}

// Reads the buffer with all the checks of S_read and differs after that: KvrLoadCheck::Trusted
// goes to the loader in place of Full. A buffer of another kind, nil included, is refused and
// leaves the shape nil.
extern "C" int KvrShapePolygonFromTrustedBinary(KvrShape shape, const unsigned char *buf,
                                                int32_t size, int byte_order) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  return kvr_guard(shape, [&] {
    KvrFlat &f = S_scratch_flat();
    uint32_t type = 0;
    int rc = S_read(buf, size, byte_order, &f, &type);
    if (rc == KVR_SUCCESS && f.kind != KvrKind::Polygon) rc = KVR_INVALID_ENTITY_TYPE;
    if (rc != KVR_SUCCESS) {
      KvrShapeMakeNil(shape);
      return rc;
    }
    return kvr_load_flat(shape, f, KvrLoadCheck::Trusted, false);
  });
}

// The same load without a buffer: xy holds npoints pairs of doubles and is used where it lies, so
// it must stay valid until the call returns. The ring starts are copied. No z, m or ids can be
// given.
extern "C" int KvrShapePolygonFromTrustedRings(KvrShape shape, const double *xy, int32_t npoints,
                                               int32_t nrings, const int32_t *ring_starts) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  return kvr_guard(shape, [&] {
    // The counts as S_read_multipart takes them from a buffer.
    if (npoints < 0 || npoints > KVR_MAX_POINTS || nrings < 0 || nrings > KVR_MAX_PARTS ||
        (npoints == 0) != (nrings == 0) || (npoints > 0 && (!xy || !ring_starts))) {
      KvrShapeMakeNil(shape);
      return KVR_MALFORMED_BINARY;
    }
    KvrFlat &f = S_scratch_flat();
    f.kind = KvrKind::Polygon;
    f.paths.assign(ring_starts, ring_starts + nrings);
    f.raw.xy = reinterpret_cast<const unsigned char *>(xy);
    f.raw.n = npoints;
    // The doubles come from the caller's memory and are already in the host's order.
    f.raw.swap = false;
    f.raw.present = true;
    // The rings are declared to be in the buffer's orientation, outer clockwise, so the loader
    // turns them as it does those S_read delivers.
    f.rings_clockwise = true;
    return kvr_load_flat(shape, f, KvrLoadCheck::Trusted, false);
  });
}

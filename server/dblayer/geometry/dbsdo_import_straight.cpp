/* dbsdo_import_straight.cpp -- the one-pass import of straight lines and
 * polygons.
 *
 * Records whose elements are all straight need no work arrays: the point
 * count is known from the element offsets, so the shape buffer is sized
 * first and the points, z and m values go straight to their sections while
 * the envelope and ranges are gathered; the envelope is written last. The
 * bytes are those of the general writer in dbsdo_import.cpp. A polygon's
 * rings are turned to the shape buffer's orientation in the same pass
 * (S_import_straight_turning), the record left turned as the general path
 * leaves it.
 */
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "db_sdo_geometry.h"
#include "dbsdo_import.h"
#include "dbsdo_shape.h"
#include "qel_status.h"

namespace dbsdo {

namespace {

bool S_is_straight_element(int etype) {
  return etype == 2 || etype == 3 || etype == 1003 || etype == 2003;
}

/* Points of the record's straight elements; -1 when an element needs the
 * general writer. */
int64_t S_straight_points(const sdoGEOMETRY *g, int dims) {
  int64_t n = 0;
  for (int32_t i = 0; i < g->element_count; i++) {
    const sdoTRIPLET &t = g->elements[i];
    if (t.etype == 4 || t.etype == 5 || t.etype == 1005 || t.etype == 2005) return -1;
    if (!S_is_straight_element(t.etype)) continue;
    if (t.interpretation != 1) return -1;
    int32_t end = i + 1 < g->element_count ? g->elements[i + 1].offset - 1 : g->ordinate_count;
    n += (end - (t.offset - 1)) / dims;
  }
  return n;
}

/* A range that grows with values that are not NaN, while it is not NaN:
 * a comparison with NaN is false, so the selects below keep it (selects,
 * not branches: the branches mispredicted on every ring). */
struct Range {
  double lo = 0, hi = 0;
  void seed(double v) { lo = hi = v; }
  void add(double v) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
};

struct Sections {
  unsigned char *parts, *points, *z, *m;
};

}  // namespace

void S_poly_dims(const sdoGEOMETRY *g, bool *zp, bool *mp) {
  int dims = g->gtype / 1000, lrs = (g->gtype / 100) % 10;
  *zp = dims == 4 || (dims == 3 && (lrs == 0 || g->has_z));
  *mp = dims == 4 || (dims == 3 && lrs != 0 && !g->has_z);
}

namespace {

bool S_is_ring(int etype) { return etype == 1003 || etype == 2003; }

/* Rings each of whole points, and no measures array: what the turning
 * import can leave as sdoGEOMETRY_ReverseOrientation does. */
bool S_turnable(const sdoGEOMETRY *g, int dims) {
  if (g->measures != nullptr) return false;
  for (int32_t i = 0; i < g->element_count; i++) {
    const sdoTRIPLET &t = g->elements[i];
    int32_t end = i + 1 < g->element_count ? g->elements[i + 1].offset - 1 : g->ordinate_count;
    if (S_is_ring(t.etype) && (end - (t.offset - 1)) % dims != 0) return false;
  }
  return true;
}

/* The ring of count points of D values at ring turned in place, put(point)
 * called for each point in its new order on the way: point j is swapped
 * with its mirror while j is in the first half; from the middle on it
 * already holds the mirror's point. */
template <int D, class Put>
void S_turn_ring(double *ring, int32_t count, Put &put) {
  int32_t j = 0;
  for (; j < count - 1 - j; j++) {
    double *a = ring + (size_t)j * D, *b = ring + (size_t)(count - 1 - j) * D;
    double v[D];
    std::memcpy(v, b, sizeof v);
    std::memcpy(b, a, sizeof v);
    std::memcpy(a, v, sizeof v);
    put(a);
  }
  for (; j < count; j++) put(ring + (size_t)j * D);
}

/* x with y: the envelope's bounds are gathered as pairs, one select a
 * pair and side (the same selects lane by lane). */
typedef double XY __attribute__((vector_size(16)));

/* What the point pass gathers: the envelope, the z and m ranges and the
 * number of points written. */
struct Gathered {
  XY min = {0, 0}, max = {0, 0};
  Range zr, mr;
  int32_t written = 0;
};

template <bool Turn>
using Record = std::conditional_t<Turn, sdoGEOMETRY, const sdoGEOMETRY>;

/* The points of the straight elements into their sections, part starts
 * included; ZP, MP: the ordinates carry z, measures (D = 2 + ZP + MP
 * values a point, the measure last). Turn: the record's rings (1003,
 * 2003) are read last to first and turned in place on the way, the
 * buffer's points still in their order. */
template <bool Turn, bool ZP, bool MP>
Gathered S_put_straight(Record<Turn> *g, const Sections &s) {
  constexpr int D = 2 + (ZP ? 1 : 0) + (MP ? 1 : 0), mi = D - 1;
  Gathered a;
  auto put = [&](const double *q) {
    size_t k = (size_t)a.written++;
    XY xy;
    std::memcpy(&xy, q, sizeof xy);
    if (k == 0) {
      a.min = a.max = xy;
      if (ZP) a.zr.seed(q[2]);
      if (MP) a.mr.seed(q[mi]);
    }
    std::memcpy(s.points + 16 * k, &xy, sizeof xy);
    a.min = xy < a.min ? xy : a.min;
    a.max = xy > a.max ? xy : a.max;
    if (ZP) S_put_f64(s.z + 8 * k, q[2]), a.zr.add(q[2]);
    if (MP) S_put_f64(s.m + 8 * k, q[mi]), a.mr.add(q[mi]);
  };
  for (int32_t i = 0; i < g->element_count; i++) {
    const sdoTRIPLET &t = g->elements[i];
    S_put_i32(s.parts + 4 * (size_t)i, a.written);
    if (!S_is_straight_element(t.etype)) continue;
    int32_t end = i + 1 < g->element_count ? g->elements[i + 1].offset - 1 : g->ordinate_count;
    if constexpr (Turn) {
      if (S_is_ring(t.etype)) {
        S_turn_ring<D>(g->ordinates + (t.offset - 1), (end - (t.offset - 1)) / D, put);
        continue;
      }
    }
    for (int32_t o = t.offset - 1; o + D <= end; o += D) put(g->ordinates + o);
  }
  return a;
}

template <bool Turn>
bool S_import_straight_as(Record<Turn> *g, bool polygon, int32_t *capacity, void **buffer,
                          ImportResult *r) {
  int dims = g->gtype / 1000;
  bool zp, mp;
  S_poly_dims(g, &zp, &mp);
  if (g->measures != nullptr && !mp) return false;
  if (Turn && !S_turnable(g, dims)) return false;
  int64_t n = S_straight_points(g, dims);
  if (n < 0) return false;
  size_t np = (size_t)n, p = (size_t)g->element_count;
  size_t size =
      kMultipartHeader + 4 * p + 16 * np + (zp ? 16 + 8 * np : 0) + (mp ? 16 + 8 * np : 0);
  if (!S_reserve_output(capacity, buffer, size)) {
    r->status = size > (size_t)INT32_MAX ? SE_INVALID_SHAPE : SE_OUT_OF_MEMORY;
    if constexpr (Turn) sdoGEOMETRY_ReverseOrientation(g);
    return true;
  }
  unsigned char *base = static_cast<unsigned char *>(*buffer);
  Sections s{base + kMultipartHeader, base + kMultipartHeader + 4 * p, nullptr, nullptr};
  s.z = s.points + 16 * np + 16;
  s.m = s.z + (zp ? 8 * np + 16 : 0);
  // dims is 2 + zp + mp (S_poly_dims)
  Gathered a = zp && mp ? S_put_straight<Turn, true, true>(g, s)
               : zp     ? S_put_straight<Turn, true, false>(g, s)
               : mp     ? S_put_straight<Turn, false, true>(g, s)
                        : S_put_straight<Turn, false, false>(g, s);
  uint32_t type = S_poly_type(polygon, zp, mp, false);
  unsigned char *h = S_put_u32(base, type);
  for (double v : {a.min[0], a.min[1], a.max[0], a.max[1]}) h = S_put_f64(h, v);
  S_put_i32(S_put_i32(h, (int32_t)p), a.written);
  if (zp) S_put_f64(S_put_f64(s.z - 16, a.zr.lo), a.zr.hi);
  if (mp) S_put_f64(S_put_f64(s.m - 16, a.mr.lo), a.mr.hi);
  r->size = (int32_t)size;
  r->type = (int32_t)type;
  return true;
}

}  // namespace

bool S_import_straight(const sdoGEOMETRY *g, bool polygon, int32_t *capacity, void **buffer,
                       ImportResult *r) {
  return S_import_straight_as<false>(g, polygon, capacity, buffer, r);
}

bool S_import_straight_turning(sdoGEOMETRY *g, int32_t *capacity, void **buffer, ImportResult *r) {
  return S_import_straight_as<true>(g, true, capacity, buffer, r);
}

}  // namespace dbsdo

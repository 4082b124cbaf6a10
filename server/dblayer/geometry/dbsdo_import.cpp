/* dbsdo_import.cpp -- SDO_GEOMETRY record to shape buffer.
 *
 * The read path of SDO_GEOMETRY layers: one fetched value, already in an
 * sdoGEOMETRY record, becomes one shape buffer in the caller's reusable
 * buffer. Points and multipoints are written directly; lines and polygons
 * of straight elements in one pass (dbsdo_import_straight.cpp); the others
 * are collected element by element into work arrays (points, z, m, part
 * starts, arcs) and then written, circular arcs as curve records.
 * Densifying those arcs is dbsdo_densify.cpp's; building the host's shape
 * from the buffer is the shape library's.
 *
 * Rules:
 *   1. The record is checked before any walk (sdoGEOMETRY_Check); a record
 *      that fails gives size 0 and a negative *extra.
 *   2. The type word always announces exactly the sections written, and the
 *      size reported is exactly the bytes written.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <vector>

#include "db_sdo_geometry.h"
#include "dbsdo_arc.h"
#include "dbsdo_import.h"
#include "dbsdo_shape.h"
#include "qel_status.h"

using namespace dbsdo;

namespace {

// Stands for a measure that the record does not give, in a point whose ordinates end too soon.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

/* Exactly sized, so a buffer handed out has no bytes past the shape. */
bool dbsdo::S_reserve_output(int32_t *capacity, void **buffer, size_t need) {
  // Sizes and capacity are reported as int32_t, so a larger need is refused with the old buffer
  // untouched. Callers that can reach this limit compare the size again to tell it from a failed
  // malloc.
  if (need > (size_t)INT32_MAX) return false;
  // A larger buffer is kept as it is, and *capacity goes on giving its full length, not the
  // shape's.
  if (*buffer != nullptr && (size_t)*capacity >= need) return true;
  // The old contents are dropped, not copied, so a caller must reserve before it writes anything.
  // If malloc then fails, the pointer is null and the capacity 0, which leaves the pair consistent
  // for the next call.
  std::free(*buffer);
  *buffer = std::malloc(need);
  *capacity = *buffer ? (int32_t)need : 0;
  return *buffer != nullptr;
}

namespace {

/* -- Points ------------------------------------------------------------- */

void S_import_point(const sdoGEOMETRY *g, int32_t *capacity, void **buffer, ImportResult *r) {
  // A 3001 point without measures has a z section even when has_z is not set.
  bool zw = (g->gtype == 3001 && !g->has_m) || g->has_z;
  bool mw = g->has_m != 0;
  bool ids = g->has_ids != 0;
  double x = g->point_x, y = g->point_y, z = g->point_z, m = g->point_m;
  // A non-empty ordinate array takes precedence over the point_x to point_m fields. A measure or z
  // that is not written keeps its field value and is ignored.
  if (g->ordinate_count != 0) {
    if (g->ordinate_count < 2 || g->ordinates == nullptr) {
      r->status = SE_INVALID_SHAPE;
      return;
    }
    // Index of the next value to take, so the measure is at 3 after a z and at 2 without one. With
    // three ordinates and both flags set, z is ordinates[2] and the measure, at index 3, is past
    // the end and becomes NaN.
    int32_t next = 2;
    x = g->ordinates[0];
    y = g->ordinates[1];
    if (zw) {
      z = next < g->ordinate_count ? g->ordinates[next] : 0.0; /* as a NULL SDO_POINT z */
      next++;
    }
    if (mw) m = next < g->ordinate_count ? g->ordinates[next] : kNaN;
  }
  uint32_t type;
  if (ids)
    type = 52u | (zw ? SDO_SHAPE_Z_FLAG : 0) | (mw ? SDO_SHAPE_M_FLAG : 0) | SDO_SHAPE_ID_FLAG;
  else
    type = zw && mw ? 11 : zw ? 9 : mw ? 21 : 1;
  // The 20 bytes are the type word and x, y. A point with z, measure and id takes 20 + 8 + 8 + 4 =
  // 40, and the writes below must follow the same conditions.
  size_t size = 20 + (zw ? 8 : 0) + (mw ? 8 : 0) + (ids ? 4 : 0);
  if (!S_reserve_output(capacity, buffer, size)) {
    r->status = SE_OUT_OF_MEMORY;
    return;
  }
  unsigned char *p = static_cast<unsigned char *>(*buffer);
  p = S_put_u32(p, type);
  p = S_put_f64(S_put_f64(p, x), y);
  if (zw) p = S_put_f64(p, z);
  if (mw) p = S_put_f64(p, m);
  if (ids) S_put_i32(p, g->point_id);
  r->size = (int32_t)size;
  r->type = (int32_t)type;
}

/* -- Multipoints -------------------------------------------------------- */

void S_write_range_values(unsigned char *&p, const double *ord, int32_t n, int dims, int index,
                          double lo, double hi) {
  // Each value section is its range followed by one value a point, picked from the interleaved
  // ordinates with a stride of dims. p is a reference, so the caller's write position moves on
  // too.
  p = S_put_f64(S_put_f64(p, lo), hi);
  for (int32_t k = 0; k < n; k++) p = S_put_f64(p, ord[(size_t)k * dims + index]);
}

void S_import_multipoint(const sdoGEOMETRY *g, int32_t *capacity, void **buffer, ImportResult *r) {
  // The thousands digit is the number of values a point: 2005 gives 2, 3305 gives 3. S_import lets
  // through just the gtypes with 2, 3 or 4 here, so the remainder below never divides by zero.
  int dims = g->gtype / 1000;
  if (g->ordinate_count < 0 || g->ordinate_count % dims != 0 ||
      (g->ordinate_count > 0 && !g->ordinates)) {
    r->status = SE_INVALID_SHAPE;
    return;
  }
  int32_t n = g->ordinate_count / dims;
  // With three values a point there is one slot for either z or the measure, and z wins when both
  // flags are set. With four, z is at index 2 and the measure at 3.
  bool zw = g->has_z && dims >= 3;
  bool mw = g->has_m && dims >= 3 && (dims == 4 || !g->has_z);
  int zi = 2, mi = dims == 4 ? 3 : 2;
  bool ids = g->has_ids != 0;
  uint32_t type;
  if (ids)
    type = 53u | (zw ? SDO_SHAPE_Z_FLAG : 0) | (mw ? SDO_SHAPE_M_FLAG : 0) | SDO_SHAPE_ID_FLAG;
  else
    type = zw && mw ? 18 : zw ? 20 : mw ? 28 : 8;
  // The fixed 40 bytes are the type word, four envelope doubles and the point count. Three points
  // with z alone take 40 + 48 + 16 + 24 = 128 bytes.
  size_t size = 40 + 16 * (size_t)n + (zw ? 16 + 8 * (size_t)n : 0) +
                (mw ? 16 + 8 * (size_t)n : 0) + (ids ? 4 * (size_t)n : 0);
  if (!S_reserve_output(capacity, buffer, size)) {
    r->status = size > (size_t)INT32_MAX ? SE_INVALID_SHAPE : SE_OUT_OF_MEMORY;
    return;
  }
  const double *o = g->ordinates;
  Envelope4 env{};
  for (int32_t k = 0; k < n; k++) {
    const double *q = o + (size_t)k * dims;
    // Values without a section are put as 0 and not read, since with two values a point q[2] would
    // belong to the next point or lie past the array.
    double pt[4] = {q[0], q[1], zw ? q[zi] : 0, mw ? q[mi] : 0};
    if (k == 0)
      Envelope4_Seed(&env, pt);
    else
      Envelope4_AddPoint(&env, pt, zw, mw);
  }
  unsigned char *p = static_cast<unsigned char *>(*buffer);
  p = S_put_u32(p, type);
  for (double v : {env.xmin, env.ymin, env.xmax, env.ymax}) p = S_put_f64(p, v);
  p = S_put_i32(p, n);
  for (int32_t k = 0; k < n; k++)
    p = S_put_f64(S_put_f64(p, o[(size_t)k * dims]), o[(size_t)k * dims + 1]);
  if (zw) S_write_range_values(p, o, n, dims, zi, env.zmin, env.zmax);
  if (mw) S_write_range_values(p, o, n, dims, mi, env.mmin, env.mmax);
  // The id section has to hold n entries whenever the id flag is in the type word, so a missing
  // point_ids array is written as zeros.
  for (int32_t k = 0; ids && k < n; k++) p = S_put_i32(p, g->point_ids ? g->point_ids[k] : 0);
  r->size = (int32_t)size;
  r->type = (int32_t)type;
}

/* -- Lines and polygons ------------------------------------------------- */

/* Work state of one line or polygon import. */
struct PolyWork {
  const sdoGEOMETRY *g;
  int dims;
  bool zp, mp;       /* ordinates carry z / measures */
  bool m_from_array; /* measures come from g->measures */
  bool mw;           /* an m section is written */
  // Points written so far, x and y interleaved. z and m run parallel to the points when their
  // section is written and stay empty otherwise.
  std::vector<double> xy, z, m;
  // Point index at which each part starts, one entry for each top-level element.
  std::vector<int32_t> parts;
  std::vector<vanuARC> arcs;
  std::vector<int32_t> arc_starts; /* point index where each arc starts */
  Envelope4 env{};
  // Whether env holds a first point yet. Without the seeding, the envelope's initial values would
  // count as if they were a point of the shape.
  bool seeded = false;

  int32_t npoints() const { return (int32_t)(xy.size() / 2); }

  /* Point k of the ordinate array (0-based point index). */
  vanuPOINT at(int32_t k) const {
    const double *q = g->ordinates + (size_t)k * dims;
    double zv = zp ? q[2] : 0;
    // Measures come from the ordinates, at index 3 or 2, or else from the separate array, which
    // has one entry a point and so is indexed by k itself.
    double mv = mp ? q[dims == 4 ? 3 : 2] : (m_from_array ? g->measures[k] : 0);
    return vanuPOINT{q[0], q[1], zv, mv};
  }
  // Widens the envelope without storing a point. append does the reverse, so code that adds a
  // vertex has to see to both.
  void grow(const vanuPOINT &p) {
    double v[4] = {p.x, p.y, p.z, p.m};
    if (!seeded)
      Envelope4_Seed(&env, v);
    else
      Envelope4_AddPoint(&env, v, zp, mw);
    seeded = true;
  }
  void append(const vanuPOINT &p) {
    xy.push_back(p.x);
    xy.push_back(p.y);
    if (zp) z.push_back(p.z);
    if (mw) m.push_back(p.m);
  }
  // Stores the arc and its start point as a vertex. The end point is left to whatever follows,
  // either the next arc's start or a closing point, so shared points are not written twice. The
  // interior point is never a vertex.
  void add_arc(const vanuARC &arc) {
    if (!seeded) {
      grow(arc.start);
    }
    vanuArc_UpdateExtent(&arc, &env, zp, mw);
    arcs.push_back(arc);
    // Taken before the append, while npoints() is still the index that the start point is about to
    // get.
    arc_starts.push_back(npoints());
    append(arc.start);
  }
};

/* Straight points [from, to), appended in one step; the envelope kept
 * inline for x and y. */
void S_emit_line(PolyWork &w, int32_t from, int32_t to) {
  // Also keeps an empty element from reading a point at from, which may lie past the array.
  if (to <= from) return;
  // The else-if tests below need a minimum and maximum that already come from a real point.
  // Started from a seeded pair, one value cannot pass both bounds.
  if (!w.seeded) w.grow(w.at(from));
  size_t n = (size_t)(to - from), base = w.xy.size() / 2;
  // The arrays are resized before the pointer is taken, as a resize may move the storage.
  w.xy.resize(2 * (base + n));
  if (w.zp) w.z.resize(base + n);
  if (w.mw) w.m.resize(base + n);
  double *xy = w.xy.data() + 2 * base;
  Envelope4 &e = w.env;
  for (size_t k = 0; k < n; k++) {
    vanuPOINT p = w.at(from + (int32_t)k);
    xy[2 * k] = p.x;
    xy[2 * k + 1] = p.y;
    if (p.x < e.xmin)
      e.xmin = p.x;
    else if (p.x > e.xmax)
      e.xmax = p.x;
    if (p.y < e.ymin)
      e.ymin = p.y;
    else if (p.y > e.ymax)
      e.ymax = p.y;
    if (w.zp) w.z[base + k] = p.z;
    if (w.mw) w.m[base + k] = p.m;
    // Called for the z and measure ranges; x and y are already covered above.
    if (w.zp || w.mw) {
      const double v[4] = {p.x, p.y, p.z, p.m};
      Envelope4_AddPoint(&e, v, w.zp, w.mw);
    }
  }
}

/* Arcs over points [from, to); the third point of the last arc may lie
 * before limit (the shared point of the next compound sub-element). */
bool S_emit_arcs(PolyWork &w, int32_t from, int32_t to, int32_t limit) {
  // Arcs share end points, so k moves by two. Points 0 to 4 with limit 5 give arcs 0-1-2 and
  // 2-3-4, then point 4 alone is left and is added as the closing vertex.
  int32_t k = from;
  while (to - k > 1) {
    // Points that do not pair up fail the import: with four points and limit 4, the second arc
    // would start at 2 and need point 4. In a compound, limit lies beyond to, so a sub-element of
    // points 0 and 1 can end its arc on point 2, which the next sub-element then writes.
    if (k + 2 >= limit) return false;
    vanuPOINT s = w.at(k), i = w.at(k + 1), e = w.at(k + 2);
    vanuARC arc;
    vanuArc_ConstructThreePoint(&arc, &s, &i, &e);
    w.add_arc(arc);
    k += 2;
  }
  if (to - k == 1) S_emit_line(w, k, to);
  return true;
}

/* A circle through three points: a closed ring of two arcs P1-P2-P3 and
 * P3 back to P1 over the rest of the circle. */
void S_emit_circle(PolyWork &w, int32_t from) {
  vanuPOINT s = w.at(from), i = w.at(from + 1), e = w.at(from + 2);
  vanuARC first;
  vanuArc_ConstructThreePoint(&first, &s, &i, &e);
  double turn = 2 * s_Pi;
  // Adding a full turn in the arc's own direction to the sum of its angles and halving gives the
  // middle of the remaining part. A counterclockwise arc from 0 to pi/2 gives (pi/2 + 2 pi) / 2 =
  // 5 pi/4, opposite its own middle at pi/4.
  double rest = (first.flags & VANU_ARC_CCW) ? turn : -turn;
  double mid = (first.start_angle + first.end_angle + rest) / 2;
  // This point is computed, not in the record, so it borrows z and measure from the start point.
  // It shapes the second arc and is not written as a vertex.
  vanuPOINT back{first.cx + first.radius * std::cos(mid), first.cy + first.radius * std::sin(mid),
                 s.z, s.m};
  vanuARC second;
  vanuArc_ConstructThreePoint(&second, &e, &back, &s);
  w.add_arc(first);
  w.add_arc(second);
  w.grow(s);
  // Each arc added just its start, so this closes the ring: the vertices are P1, P3, P1.
  w.append(s);
}

// Expands two opposite corners to a closed ring of five points. Corners (0,0) and (4,2) give
// (0,0), (0,2), (4,2), (4,0), (0,0), which is clockwise, and swapping the two corners still gives
// a clockwise ring. Each added corner takes z and measure from the given corner with the same x.
// The two given corners already span the envelope.
bool S_emit_rectangle(PolyWork &w, int32_t from, int32_t to) {
  if (to - from < 2) return false;
  vanuPOINT a = w.at(from), b = w.at(from + 1);
  w.grow(a);
  w.grow(b);
  const vanuPOINT ring[5] = {{a.x, a.y, a.z, a.m},
                             {a.x, b.y, a.z, a.m},
                             {b.x, b.y, b.z, b.m},
                             {b.x, a.y, b.z, b.m},
                             {a.x, a.y, a.z, a.m}};
  for (const vanuPOINT &p : ring) w.append(p);
  return true;
}

bool S_is_compound(int etype) { return etype == 4 || etype == 5 || etype == 1005 || etype == 2005; }

/* First point (0-based point index) of element i, and of what follows it. */
int32_t S_first_point(const PolyWork &w, int32_t i) {
  // Offsets are 1-based positions in the ordinate array, not point numbers: offset 7 with three
  // values a point is point 2.
  return (w.g->elements[i].offset - 1) / w.dims;
}
int32_t S_end_point(const PolyWork &w, int32_t i) {
  const sdoGEOMETRY *g = w.g;
  // An element ends where the next one begins, and the last at the end of the ordinates.
  return (i + 1 < g->element_count ? g->elements[i + 1].offset - 1 : g->ordinate_count) / w.dims;
}

/* One simple element (or compound sub-element) by its interpretation. */
bool S_emit_element(PolyWork &w, int32_t i, int32_t limit, bool ring) {
  int32_t from = S_first_point(w, i), to = S_end_point(w, i);
  switch (w.g->elements[i].interpretation) {
    case 1:
      S_emit_line(w, from, to);
      return true;
    case 3:
      return S_emit_rectangle(w, from, to);
    case 4:
      // Interpretation 4 is a circle just for a ring of exactly three points; other cases are read
      // as a chain of arcs.
      if (ring && to - from == 3) {
        S_emit_circle(w, from);
        return true;
      }
      return S_emit_arcs(w, from, to, limit);
    case 2:
      return S_emit_arcs(w, from, to, limit);
    default:
      // Other interpretations add no points, but the part start already recorded for the element
      // stays.
      return true;
  }
}

/* Walks the elements; false when an element cannot be converted. */
bool S_collect_elements(PolyWork &w) {
  const sdoGEOMETRY *g = w.g;
  for (int32_t i = 0; i < g->element_count; i++) {
    int etype = g->elements[i].etype;
    // Recorded before the element adds points, and for element types that add none too, as the
    // one-pass writer does. Sub-elements of a compound get no part of their own.
    w.parts.push_back(w.npoints());
    if (S_is_compound(etype)) {
      // For a compound header the interpretation is the number of sub-elements that follow it. The
      // limit is the end of the last of them, so that an arc may borrow the first point of the
      // next sub-element but nothing beyond the compound.
      int32_t n = g->elements[i].interpretation;
      int32_t limit = S_end_point(w, i + n);
      for (int32_t k = i + 1; k <= i + n; k++) {
        int interp = g->elements[k].interpretation;
        if (interp != 1 && interp != 2)
          return false; /* no rectangles or circles inside compounds */
        if (!S_emit_element(w, k, limit, false)) return false;
      }
      // Steps over the sub-elements: a header at 0 with two of them leaves i at 2, and the loop
      // goes on at 3.
      i += n;
    } else if (etype == 2 || etype == 3 || etype == 1003 || etype == 2003) {
      if (!S_emit_element(w, i, S_end_point(w, i), etype != 2)) return false;
    }
  }
  return true;
}

}  // namespace

// Both writers take the type word from here, so their sections must match these flags. With
// curves, the word is a base type plus one flag for each section; without, each mix of z and
// measures has its own number.
uint32_t dbsdo::S_poly_type(bool polygon, bool z, bool m, bool curves) {
  if (curves)
    return (polygon ? 51u : 50u) | (z ? SDO_SHAPE_Z_FLAG : 0) | (m ? SDO_SHAPE_M_FLAG : 0) |
           SDO_SHAPE_CURVE_FLAG;
  if (polygon) return z && m ? 15 : z ? 19 : m ? 25 : 5;
  return z && m ? 13 : z ? 10 : m ? 23 : 3;
}

namespace {

void S_write_curve(unsigned char *&p, const vanuARC &arc, int32_t start, int interior_arcs) {
  uint32_t bits = 0;
  if (arc.flags & VANU_ARC_CCW) bits |= VANU_CURVE_CCW;
  if (arc.flags & VANU_ARC_MINOR) bits |= VANU_CURVE_MINOR;
  if (arc.flags & VANU_ARC_LINE) bits |= VANU_CURVE_LINE;
  p = S_put_i32(p, start);
  p = S_put_i32(p, 1);
  // The same two doubles hold either a point on the arc or its centre, and the interior bit tells
  // a reader which. The bits are therefore written last.
  if (interior_arcs) {
    p = S_put_f64(S_put_f64(p, arc.interior.x), arc.interior.y);
    bits |= VANU_CURVE_INTERIOR;
  } else {
    p = S_put_f64(S_put_f64(p, arc.cx), arc.cy);
  }
  p = S_put_u32(p, bits);
}

unsigned char *S_put_doubles(unsigned char *p, const std::vector<double> &v) {
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!v.empty()) std::memcpy(p, v.data(), 8 * v.size());
  return p + 8 * v.size();
}

// Writes without bounds checks, so the order and conditions of the sections here must stay in step
// with the size summed in S_import_poly.
void S_write_poly(const PolyWork &w, bool polygon, int interior_arcs, unsigned char *p) {
  int32_t n = w.npoints(), parts = (int32_t)w.parts.size();
  p = S_put_u32(p, S_poly_type(polygon, w.zp, w.mw, !w.arcs.empty()));
  for (double v : {w.env.xmin, w.env.ymin, w.env.xmax, w.env.ymax}) p = S_put_f64(p, v);
  p = S_put_i32(S_put_i32(p, parts), n);
  for (int32_t s : w.parts) p = S_put_i32(p, s);
  p = S_put_doubles(p, w.xy);
  if (w.zp) p = S_put_doubles(S_put_f64(S_put_f64(p, w.env.zmin), w.env.zmax), w.z);
  if (w.mw) p = S_put_doubles(S_put_f64(S_put_f64(p, w.env.mmin), w.env.mmax), w.m);
  // Without arcs the type word has no curve flag, so not even a zero count may follow.
  if (w.arcs.empty()) return;
  p = S_put_i32(p, (int32_t)w.arcs.size());
  for (size_t a = 0; a < w.arcs.size(); a++)
    S_write_curve(p, w.arcs[a], w.arc_starts[a], interior_arcs);
}

void S_import_poly(const sdoGEOMETRY *g, bool polygon, int interior_arcs, int32_t *capacity,
                   void **buffer, ImportResult *r) {
  PolyWork w{};
  w.g = g;
  w.dims = g->gtype / 1000;
  S_poly_dims(g, &w.zp, &w.mp);
  // The measures array is used just when the ordinates carry no measures themselves, so a 3002
  // record with the array gets z from the ordinates and measures from the array.
  w.m_from_array = !w.mp && g->measures != nullptr;
  w.mw = w.mp || w.m_from_array;
  // A starting capacity for the work arrays, not a limit: they still grow if an element expands to
  // more points.
  size_t cap = (size_t)S_SizeAllocByEtype(g);
  w.xy.reserve(2 * cap);
  if (w.zp) w.z.reserve(cap);
  if (w.mw) w.m.reserve(cap);
  w.parts.reserve((size_t)g->element_count);
  // Collecting comes before the reservation, as arcs, circles and rectangles change the number of
  // points. A record refused here leaves the caller's buffer as it was.
  if (!S_collect_elements(w)) {
    r->status = SE_INVALID_SHAPE;
    return;
  }
  size_t n = (size_t)w.npoints(), c = w.arcs.size();
  size_t size = kMultipartHeader + 4 * w.parts.size() + 16 * n + (w.zp ? 16 + 8 * n : 0) +
                (w.mw ? 16 + 8 * n : 0) + (c ? 4 + kCurveRecordSize * c : 0);
  if (!S_reserve_output(capacity, buffer, size)) {
    r->status = size > (size_t)INT32_MAX ? SE_INVALID_SHAPE : SE_OUT_OF_MEMORY;
    return;
  }
  S_write_poly(w, polygon, interior_arcs, static_cast<unsigned char *>(*buffer));
  r->size = (int32_t)size;
  r->type = (int32_t)S_poly_type(polygon, w.zp, w.mw, c != 0);
}

}  // namespace

void dbsdo::S_import_general(const sdoGEOMETRY *g, bool polygon, int interior_arcs,
                             int32_t *capacity, void **buffer, ImportResult *r) {
  S_import_poly(g, polygon, interior_arcs, capacity, buffer, r);
}

namespace {

/* The nil shape: the single type word 0. */
void S_import_unknown(int32_t *capacity, void **buffer, ImportResult *r) {
  if (!S_reserve_output(capacity, buffer, 4)) {
    r->status = SE_OUT_OF_MEMORY;
    return;
  }
  S_put_u32(static_cast<unsigned char *>(*buffer), 0);
  // The type is left at its initial 0, which is also the word written.
  r->size = 4;
}

enum class Kind { None, Nil, Point, Multipoint, Line, Polygon };

Kind S_gtype_kind(int gtype) {
  // Splits the gtype into its leading two digits and the geometry type: 3302 gives 33 and 2, a
  // line.
  int dl = gtype / 100, tt = gtype % 100;
  bool known = dl == 20 || dl == 30 || dl == 33 || dl == 40 || dl == 43 || dl == 44;
  if (!known) return Kind::None;
  // Type 0 is accepted as nil just where the second digit is 0, so 3000 is nil and 3300 is not
  // recognised.
  if (tt == 0) return (dl == 20 || dl == 30 || dl == 40) ? Kind::Nil : Kind::None;
  switch (tt) {
    case 1:
      return Kind::Point;
    case 5:
      return Kind::Multipoint;
    case 2:
    case 6:
      return Kind::Line;
    case 3:
    case 7:
      return Kind::Polygon;
    default:
      return Kind::None;
  }
}

void S_import(sdoGEOMETRY *g, int interior_arcs, int32_t *capacity, void **buffer,
              ImportResult *r) {
  switch (S_gtype_kind(g->gtype)) {
    case Kind::Nil:
      S_import_unknown(capacity, buffer, r);
      return;
    case Kind::Point:
      S_import_point(g, capacity, buffer, r);
      return;
    case Kind::Multipoint:
      S_import_multipoint(g, capacity, buffer, r);
      return;
    case Kind::Line:
    case Kind::Polygon: {
      // The walks below index by the record's offsets and counts, so the check has to come first.
      if (!sdoGEOMETRY_Check(g)) {
        r->status = SE_INVALID_SHAPE;
        return;
      }
      bool polygon = S_gtype_kind(g->gtype) == Kind::Polygon;
      // True means the import is finished, which includes a failed reservation with its status
      // set. False leaves the record unturned, so the reversal below is done once; after a turn it
      // would undo it. Either way, a polygon record that passed the check ends up reoriented in
      // the caller's hands.
      if (polygon && S_import_straight_turning(g, capacity, buffer, r)) return;
      if (polygon) sdoGEOMETRY_ReverseOrientation(g);
      if (!S_import_straight(g, polygon, capacity, buffer, r))
        S_import_poly(g, polygon, interior_arcs, capacity, buffer, r);
      return;
    }
    // An unrecognised gtype leaves size, type and status at 0 and the buffer untouched.
    case Kind::None:
      return;
  }
}

}  // namespace

namespace {

/* The caller's outputs of one import, from its result. */
void S_report(const ImportResult &in, int32_t *size, int32_t *type, int32_t *extra) {
  ImportResult r = in;
  // A failure reports size and type 0 whatever was set before it. Each output pointer may be null
  // and is then skipped.
  if (r.status != 0) r.size = r.type = 0;
  if (size) *size = r.size;
  if (type) *type = r.type;
  if (extra) *extra = r.status;
}

}  // namespace

extern "C" void ImportFromSDOUnknown(sdoGEOMETRY *, int32_t *capacity, void **buffer, int32_t *size,
                                     int32_t *type) {
  ImportResult r;
  if (capacity != nullptr && buffer != nullptr)
    S_import_unknown(capacity, buffer, &r);
  else
    r.status = SE_INVALID_POINTER;
  S_report(r, size, type, nullptr);
}

// Reads the record as a point without looking at its kind. There is no status output, so a failure
// shows as size 0.
extern "C" void ImportFromSDOPoint(sdoGEOMETRY *geom, int32_t *capacity, void **buffer,
                                   int32_t *size, int32_t *type) {
  ImportResult r;
  if (geom != nullptr && capacity != nullptr && buffer != nullptr)
    S_import_point(geom, capacity, buffer, &r);
  else
    r.status = SE_INVALID_POINTER;
  S_report(r, size, type, nullptr);
}

extern "C" void ImportFromSDOGeometry(sdoGEOMETRY *geom, int interior_arcs, int32_t *capacity,
                                      void **buffer, int32_t *size, int32_t *type, int32_t *extra) {
  ImportResult r;
  // The work arrays of the general writer can throw, and no exception may cross into C callers.
  // The result is replaced as a whole, so nothing half set is reported.
  try {
    if (geom != nullptr && capacity != nullptr && buffer != nullptr)
      S_import(geom, interior_arcs, capacity, buffer, &r);
    else
      r.status = SE_INVALID_POINTER;
  } catch (const std::bad_alloc &) {
    r = ImportResult{0, 0, SE_OUT_OF_MEMORY};
  } catch (...) {
    r = ImportResult{0, 0, SE_INVALID_SHAPE};
  }
  S_report(r, size, type, extra);
}

/* kvr_internal.h -- what the modules of the shape library share and no
 * caller sees: coordinate-reference helpers, the flat plane form that the
 * readers fill and the loader turns into a shape record, ring helpers and
 * the GEOS bridge.
 */
#ifndef KVR_INTERNAL_H
#define KVR_INTERNAL_H

#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kvr_coordref.h"
#include "kvr_shape.h"

/* ---- coordinate references (kvr_coordref.cpp, kvr_units.cpp) ---------- */

int kvr_coordref_precision(KvrCoordRef c);
int64_t kvr_max_system(KvrCoordRef c);
bool kvr_coordref_usable(KvrCoordRef c);
bool kvr_text_is_unknown(const char *text);

/* Plane value of a system value (NaN for KVR_SYSTEM_NAN). */
inline double kvr_to_plane(int64_t v, double origin, double units) {
  if (v == KVR_SYSTEM_NAN) return __builtin_nan("");
  return static_cast<double>(v) / units + origin;
}

/* Two system values back to coordinates, as kvr_to_plane gives them, the
 * divisions done together. */
inline void kvr_to_plane2(int64_t a, int64_t b, double oa, double ob, double units, double *ra,
                          double *rb) {
#if defined(__SSE2__)
  __m128d q =
      _mm_div_pd(_mm_set_pd(static_cast<double>(b), static_cast<double>(a)), _mm_set1_pd(units));
  q = _mm_add_pd(q, _mm_set_pd(ob, oa));
  *ra = _mm_cvtsd_f64(q), *rb = _mm_cvtsd_f64(_mm_unpackhi_pd(q, q));
#else
  *ra = static_cast<double>(a) / units + oa, *rb = static_cast<double>(b) / units + ob;
#endif
  if (a == KVR_SYSTEM_NAN) *ra = __builtin_nan("");
  if (b == KVR_SYSTEM_NAN) *rb = __builtin_nan("");
}

/* x/y into system units within the reference's precision range. */
int kvr_xy_to_system(KvrCoordRef c, double x, double y, KvrsIntPoint *out);
/* z or m (NaN allowed) into system units. */
int kvr_zm_to_system(double value, double origin, double units, int64_t *out);

/* The conversions of kvr_xy_to_system and kvr_zm_to_system for loops over
 * many points: the reference is checked once (`usable`: units valid and
 * origins finite; the single-value forms report the problem otherwise) and
 * every value gives the same result, or false where they fail. A value
 * becomes floor(t), t = (value - origin) x units + 0.5, within [-lim, lim]
 * (lim <= 2^53): exactly when lo <= t < hi, hi the first double whose floor
 * passes lim; the floor is then a truncation put right. */
struct KvrToSystem {
  double fx, fy, xyu, fz, zu, fm, mu;
  double xy_lo, xy_hi, zm_lo, zm_hi;
  bool usable;

  explicit KvrToSystem(KvrCoordRef c);
  static bool floor_in(double t, double lo, double hi, int64_t *out) {
    if (!(t >= lo && t < hi)) return false;  // NaN and infinities too
    int64_t i = static_cast<int64_t>(t);
    *out = i - (static_cast<double>(i) > t);
    return true;
  }
  bool xy(double x, double y, KvrsIntPoint *out) const {
    return floor_in((x - fx) * xyu + 0.5, xy_lo, xy_hi, &out->x) &&
           floor_in((y - fy) * xyu + 0.5, xy_lo, xy_hi, &out->y);
  }
  bool zm(double v, double origin, double units, int64_t *out) const {
    if (v != v) {
      *out = KVR_SYSTEM_NAN;
      return true;
    }
    return floor_in((v - origin) * units + 0.5, zm_lo, zm_hi, out);
  }
  bool z(double v, int64_t *out) const { return zm(v, fz, zu, out); }
  bool m(double v, int64_t *out) const { return zm(v, fm, mu, out); }
};

/* ---- the flat plane form (kvr_load.cpp) ------------------------------- */

enum class KvrKind { Nil, Point, MultiPoint, Line, Polygon };

/* Coordinates a reader left where they are in its input, every section
 * already bounds-checked: n points of two doubles at xy, n doubles at z and
 * m and n 32-bit ids at ids when the form has them, in the input's byte
 * order (swap: not the machine's). Valid while the input is. */
struct KvrRawPoints {
  const unsigned char *xy = nullptr, *z = nullptr, *m = nullptr, *ids = nullptr;
  int32_t n = 0;
  bool swap = false;
  bool present = false;
};

/* A shape as read from a buffer or WKB, in coordinates. For lines `paths`
 * holds the first point of each path; for polygons the first point of each
 * ring, and `polys` the first ring of each polygon when the source groups
 * rings (WKB) or is empty when rings must be grouped by orientation (the
 * shape buffer). The points are in pts, z, m and ids, or, when
 * raw.present, still in the reader's input (kvr_flat_materialize copies
 * them out). */
struct KvrFlat {
  KvrKind kind = KvrKind::Nil;
  bool has_z = false, has_m = false, has_ids = false;
  bool multi = false;            // the source said multi (a line or area of one part)
  bool rings_clockwise = false;  // outer rings clockwise (the shape buffer's way)
  std::vector<KvrShapePoint> pts;
  std::vector<double> z, m;
  std::vector<int32_t> ids;
  std::vector<int32_t> paths;
  std::vector<int32_t> polys;
  std::vector<KvrsCurve> curves;
  KvrRawPoints raw;

  /* Points held, wherever they are. */
  size_t npoints() const { return raw.present ? static_cast<size_t>(raw.n) : pts.size(); }

  /* Back to a nil form, keeping the storage (scratch forms are reused). */
  void clear() {
    kind = KvrKind::Nil;
    has_z = has_m = has_ids = multi = rings_clockwise = false;
    pts.clear(), z.clear(), m.clear(), ids.clear(), paths.clear(), polys.clear(), curves.clear();
    raw = KvrRawPoints{};
  }
};

/* Copy raw points into pts, z, m and ids (nothing to do without them). */
void kvr_flat_materialize(KvrFlat *f);

/* The entity of a record loaded from f with nparts parts: a line or a
 * polygon of more than one part (or read as a multi form) is the multipart
 * entity; the nil form is the nil shape, as every reader and writer of the
 * library takes KVR_ENTITY_NIL. Both loaders set the record's entity here. */
int16_t kvr_flat_entity(const KvrFlat &f, int32_t nparts);

enum class KvrLoadCheck {
  Structure,  // counts, closure, bounds, orientation normalised
  Full,       // Structure and topology (KvrsShapeVerify)
  Trusted,    // counts and bounds only; rings kept as they come
  LinesKnown  // Structure, but lines left unclassified: the caller knows their kind
};

/* Turn flat into the shape's geometry (converted with its reference).
 * On failure the shape is nil, unless keep_invalid and the failure came
 * from the topology check. */
int kvr_load_flat(KvrShape shape, KvrFlat &flat, KvrLoadCheck check, bool keep_invalid);

/* The fast load of the common forms (kvr_load_direct.cpp) into a nil
 * shape whose reference is usable, flat's structure already checked:
 * conversion, repeated ring points dropped, ring ends checked, rings
 * grouped and oriented, envelope, ranges and measures, all as the general
 * path does them. KVR_SUCCESS, or KVR_LOAD_DECLINED (shape still nil, flat
 * untouched) for curves, rings to group by nesting, empty forms and any
 * input the general path has to refuse (it finds the status). The other
 * writers of this library use KVR_LOAD_DECLINED the same way: "the general
 * form takes it". */
constexpr int KVR_LOAD_DECLINED = 1;
int kvr_load_direct(KvrShape shape, const KvrFlat &flat, KvrLoadCheck check);

/* Reverse every ring of a polygon form (curves follow). */
void kvr_flat_reverse_rings(KvrFlat *f);

/* The shape's geometry in coordinates; polygons with `polys` filled. */
int kvr_shape_to_flat(KvrShape shape, KvrFlat *flat);

/* ---- no exception out of the library ---------------------------------- */

/* body() with any exception (a work array that could not grow) turned into
 * KVR_OUT_OF_MEMORY, leaving `shape` (may be NULL) nil: for the C
 * functions whose work arrays are vectors. */
template <class F>
int kvr_guard(KvrShape shape, F body) {
  try {
    return body();
  } catch (...) {
    if (shape != nullptr) KvrShapeMakeNil(shape);
    return KVR_OUT_OF_MEMORY;
  }
}

/* ---- record helpers (kvr_shape.cpp) ----------------------------------- */

bool kvr_is_known_entity(int entity);
int kvr_check_active(KvrShape shape);
/* Points of part i: [begin, end). */
inline int32_t kvr_part_begin(KvrShape s, int32_t i) { return s->parts[i]; }
inline int32_t kvr_part_end(KvrShape s, int32_t i) {
  return i + 1 < s->nparts ? s->parts[i + 1] : s->numofpts;
}

/* ---- rings (kvr_rings.cpp) -------------------------------------------- */

/* Twice the signed area of a closed ring of system-unit points (positive
 * counter-clockwise), in doubles. */
double kvr_ring_signed_area2(const KvrsIntPoint *p, int32_t n);
double kvr_ring_signed_area2(const KvrShapePoint *p, int32_t n);
/* Length of a path of system-unit points, in doubles. */
double kvr_path_length(const KvrsIntPoint *p, int32_t n);
/* Append the first point of each ring of a polygon part (each ring ends
 * on its first point; a ring that never closes runs to the part's end). */
void kvr_part_rings(KvrShape s, int32_t part, std::vector<int32_t> *ring_starts);
/* Reverse points [b, e) of the shape with their z, m, ids and curves. */
void kvr_reverse_range(KvrShape s, int32_t b, int32_t e);
/* Recompute envelope and ranges; area and length; both flagged valid. */
void kvr_compute_envelope(KvrShape s);
/* KVR_INVALID_CURVE when an arc leaves the reference's coordinate range. */
int kvr_check_curve_bounds(KvrShape s);
/* Curve index by start point (-1: straight); empty without curves. */
std::vector<int32_t> kvr_curve_index(KvrShape s);
/* Points [b, e) with arcs densified, in system units (doubles). */
void kvr_outline(KvrShape s, const std::vector<int32_t> &ci, int32_t b, int32_t e,
                 std::vector<KvrShapePoint> *out);
void kvr_compute_measures(KvrShape s);

/* ---- curves (kvr_curve.cpp) ------------------------------------------- */

/* Append the inner points of the arc of curve c from a to b to out (a and
 * b excluded; c's values in the same units as a and b). false when the
 * curve is not a usable arc (the segment is then straight). */
bool kvr_densify_arc(const KvrsCurve &c, KvrShapePoint a, KvrShapePoint b,
                     std::vector<KvrShapePoint> *out);

/* ---- GEOS bridge (kvr_geos.cpp) --------------------------------------- */

struct GEOSContextHandle_HS;
struct GEOSGeom_t;
GEOSContextHandle_HS *kvr_geos();
/* The shape as a GEOS geometry in system units (curves densified); NULL
 * for a nil shape (*status 0) or on failure (*status set). */
GEOSGeom_t *kvr_shape_to_geos(KvrShape s, int *status);
/* Topology of an area or simple line: 0 or the status of the problem. */
int kvr_geos_check_topology(KvrShape s);
/* A polygon of one straight ring of at most 256 points whose edges plainly
 * meet nowhere but neighbours at their shared vertex, turning there: a
 * simple ring (no vertex repeated), which GEOS finds valid. False leaves the
 * judgement, and the naming of a fault, to GEOS. */
bool kvr_plainly_simple_polygon(KvrShape s);
/* A verified shape's last step (kvr_verify.cpp): every ring of each part
 * found and turned outer counter-clockwise, holes clockwise; envelope,
 * area and length computed again. */
void kvr_normalise_rings(KvrShape s);
/* Lines become simple lines when no path crosses itself, else lines. */
int kvr_geos_classify_lines(KvrShape s);

#endif /* KVR_INTERNAL_H */

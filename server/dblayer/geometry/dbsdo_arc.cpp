/* dbsdo_arc.cpp -- circular arcs, envelopes and ring areas of the SDO codec.
 *
 * Builds the arc record from a curve record or three points, normalises and
 * tests angles, computes the arc's envelope and the area between chord and
 * arc, ring areas with arcs, and strips degenerate arcs from a curve section.
 * Densified points of an arc are written by dbsdo_densify.cpp.
 *
 * Angles are radians; a start angle lies in (-pi, pi], the end angle within
 * one turn of it on the arc's side. Non-finite input yields non-finite
 * values, never a loop without end.
 */
#include "dbsdo_arc.h"

#include <cmath>

#include "db_sdo_geometry.h"
#include "dbsdo_shape.h"
#include "kro.h"

// External linkage, because a namespace-scope const would otherwise be local to this file, is not
// implied here; code below uses it with kTurn, so the two literals must stay in step.
const double s_Pi = 3.141592653589793;

namespace {

constexpr double kTurn = 2 * 3.141592653589793;
// Relative limit: the cross product is compared with the size of its own two terms, so the test
// does not depend on the coordinate scale. kDeterminant and kCoincident are absolute.
constexpr double kCollinear = 1e-10;
constexpr double kDeterminant = 1e-10;
constexpr double kCoincident = 1e-10;
constexpr double kClosed = 1e-15;

/* An angle moved into (-pi, pi]; large values are first reduced in one step
 * so that the loops below run at most a few times. */
double S_wrap_angle(double a) {
  // An infinity would stay infinite under the loops below and never leave them.
  if (!std::isfinite(a)) return a;
  // std::remainder yields a value in [-pi, pi], so the loops then only have to turn -pi into pi.
  if (std::fabs(a) > 8 * kTurn) a = std::remainder(a, kTurn);
  while (a > s_Pi) a -= kTurn;
  while (a <= -s_Pi) a += kTurn;
  return a;
}

double S_distance(double x1, double y1, double x2, double y2) {
  return std::hypot(x1 - x2, y1 - y2);
}

// Translates the stored curve bits to arc flags one by one; a stored bit without a line here is
// dropped.
uint32_t S_flags_from_bits(uint32_t bits) {
  uint32_t f = 0;
  if (bits & VANU_CURVE_CCW) f |= VANU_ARC_CCW;
  if (bits & VANU_CURVE_MINOR) f |= VANU_ARC_MINOR;
  if (bits & VANU_CURVE_LINE) f |= VANU_ARC_LINE;
  if (bits & VANU_CURVE_POINT) f |= VANU_ARC_POINT;
  if (bits & VANU_CURVE_INTERIOR) f |= VANU_ARC_BY_INTERIOR;
  return f;
}

/* The interior point's z and m interpolated by its angle along the sweep. */
void S_interpolate_interior(vanuARC *arc, bool use_z, bool use_m) {
  // Needs normalised angles. With a counterclockwise sweep from pi/2 to 2pi, an interior angle of
  // -3pi/4 lies before the start and becomes 5pi/4, so t = (3pi/4) / (3pi/2) = 0.5 and z is
  // halfway between the ends. One turn is enough, as both the start angle and atan2 stay within pi
  // of zero.
  double ai = std::atan2(arc->interior.y - arc->cy, arc->interior.x - arc->cx);
  bool ccw = (arc->flags & VANU_ARC_CCW) != 0;
  if (ccw && ai < arc->start_angle) ai += kTurn;
  if (!ccw && ai > arc->start_angle) ai -= kTurn;
  double t = std::fabs((ai - arc->start_angle) / (arc->end_angle - arc->start_angle));
  if (use_z) arc->interior.z = arc->start.z + t * (arc->end.z - arc->start.z);
  if (use_m) arc->interior.m = arc->start.m + t * (arc->end.m - arc->start.m);
}

/* Tolerance test of a constructed arc: a tiny circle is a point, an interior
 * point on the chord makes a line. */
void S_apply_tolerance(vanuARC *arc, double tolerance) {
  // A tolerance of zero, a negative one or NaN turns the test off; the area code passes 0 for this
  // reason.
  if (!(tolerance > 0) || (arc->flags & VANU_ARC_DEGENERATE)) return;
  if (arc->radius <= tolerance) {
    arc->flags |= VANU_ARC_POINT;
    return;
  }
  // A closed arc has a chord of zero length, which would be the divisor below.
  if (vanuArc_IsClosed(arc)) return;
  double dx = arc->end.x - arc->start.x, dy = arc->end.y - arc->start.y;
  // Cross product over chord length is the distance of the interior point from the chord's line.
  // For a chord from (0,0) to (10,0) and an interior point (5, 0.001) it is 0.01 / 10 = 0.001, a
  // line at tolerance 0.005.
  double cross = dx * (arc->interior.y - arc->start.y) - dy * (arc->interior.x - arc->start.x);
  if (std::fabs(cross) / std::hypot(dx, dy) <= tolerance) arc->flags |= VANU_ARC_LINE;
}

}  // namespace

// The direction flag must be set first, since it decides the side of the end angle. Start 3pi/4
// and end -3pi/4 give an end of 5pi/4 counterclockwise (a quarter turn), but stay at -3pi/4
// clockwise (three quarters). Equal angles become a full turn, so the sweep of a closed arc is not
// zero.
void vanuArc_NormalizeAngles(vanuARC *arc) {
  arc->start_angle = S_wrap_angle(arc->start_angle);
  arc->end_angle = S_wrap_angle(arc->end_angle);
  if (arc->flags & VANU_ARC_CCW) {
    if (arc->end_angle <= arc->start_angle) arc->end_angle += kTurn;
  } else if (arc->end_angle >= arc->start_angle) {
    arc->end_angle -= kTurn;
  }
}

// Reads the two end points, the centre and the direction flag, so all of them must be set before
// the call. The radius is the mean of both end distances, because a stored centre need not be
// equally far from each end.
void vanuArc_UpdateDerivedProperties(vanuARC *arc) {
  arc->radius = (S_distance(arc->start.x, arc->start.y, arc->cx, arc->cy) +
                 S_distance(arc->end.x, arc->end.y, arc->cx, arc->cy)) *
                0.5;
  arc->start_angle = std::atan2(arc->start.y - arc->cy, arc->start.x - arc->cx);
  arc->end_angle = std::atan2(arc->end.y - arc->cy, arc->end.x - arc->cx);
  vanuArc_NormalizeAngles(arc);
}

void vanuArc_ConstructThreePoint(vanuARC *arc, const vanuPOINT *start, const vanuPOINT *interior,
                                 const vanuPOINT *end) {
  /* Relative to the interior point, which keeps the bisector sums small. */
  double ax = start->x - interior->x, ay = start->y - interior->y;
  double bx = end->x - interior->x, by = end->y - interior->y;
  // The cross product is positive for a counterclockwise arc: (1,0), (0,1), (-1,0) give a =
  // (1,-1), b = (-1,-1), p1 = 0, p2 = -2 and cross = 2.
  double p1 = -ax * (by - ay), p2 = -ay * (bx - ax);
  double cross = p1 - p2;
  bool collinear = std::fabs(cross) <= kCollinear * (std::fabs(p1) + std::fabs(p2));
  double cx = 0, cy = 0;
  *arc = vanuARC{};
  arc->flags = cross > 0 ? VANU_ARC_CCW : 0;
  // Tested before the collinear case, because coincident ends also make the cross product vanish
  // and would turn a full circle into a line.
  if (std::fabs(ax - bx) <= kCoincident && std::fabs(ay - by) <= kCoincident) {
    cx = ax / 2; /* circle with start and interior as its diameter */
    cy = ay / 2;
  } else if (collinear) {
    arc->flags |= VANU_ARC_LINE;
  } else {
    // Each row is the perpendicular bisector of the chord from the interior point to one end;
    // their intersection is the centre. For the half circle above, det = 2 and the centre is
    // (0,-1) relative to (0,1), which is the origin.
    double a1 = -ax, b1 = -ay, c1 = (ax * ax + ay * ay) / 2;
    double a2 = -bx, b2 = -by, c2 = (bx * bx + by * by) / 2;
    double det = a2 * b1 - a1 * b2;
    if (std::fabs(det) < kDeterminant) {
      arc->flags |= VANU_ARC_LINE;
    } else {
      cx = (b2 * c1 - b1 * c2) / det;
      cy = (a1 * c2 - a2 * c1) / det;
    }
  }
  // The shifted ends stand in only while radius and angles are derived, as these do not change
  // under translation. The caller's points, with their z and m, and the shifted-back centre are
  // put in afterwards.
  arc->start = vanuPOINT{ax, ay, 0, 0};
  arc->end = vanuPOINT{bx, by, 0, 0};
  arc->cx = cx;
  arc->cy = cy;
  vanuArc_UpdateDerivedProperties(arc);
  if (std::fabs(arc->end_angle - arc->start_angle) < kTurn) arc->flags |= VANU_ARC_MINOR;
  arc->start = *start;
  arc->interior = *interior;
  arc->end = *end;
  arc->cx = cx + interior->x;
  arc->cy = cy + interior->y;
}

// Reads one curve record from its segment type on and moves the cursor 24 bytes past it, so a
// caller must already have skipped the point index in front. The two doubles are an interior point
// or the centre, depending on the flag bits. Null z or m pointers count as 0.
void vanuArc_Construct(vanuARC *arc, double tolerance, double sx, double sy, double ex, double ey,
                       const double *sz, const double *ez, const double *sm, const double *em,
                       const unsigned char **cursor) {
  const unsigned char *p = *cursor + 4; /* past the segment type */
  double v1 = dbsdo::S_get_f64(p), v2 = dbsdo::S_get_f64(p + 8);
  uint32_t bits = dbsdo::S_get_u32(p + 16);
  *cursor = p + 20;
  vanuPOINT start{sx, sy, sz ? *sz : 0, sm ? *sm : 0};
  vanuPOINT end{ex, ey, ez ? *ez : 0, em ? *em : 0};
  uint32_t flags = S_flags_from_bits(bits);
  if (flags & VANU_ARC_BY_INTERIOR) {
    vanuPOINT s0{sx, sy, 0, 0}, i0{v1, v2, 0, 0}, e0{ex, ey, 0, 0};
    vanuArc_ConstructThreePoint(arc, &s0, &i0, &e0);
    arc->start = start;
    arc->end = end;
    arc->interior = i0;
    // The stored flags replace those computed from the three points. As the direction may differ,
    // the angles have to be derived again.
    arc->flags = flags;
    vanuArc_UpdateDerivedProperties(arc);
    if (sz || ez || sm || em) S_interpolate_interior(arc, sz && ez, sm && em);
  } else {
    *arc = vanuARC{};
    arc->start = start;
    arc->end = end;
    arc->cx = v1;
    arc->cy = v2;
    arc->flags = flags;
    vanuArc_UpdateDerivedProperties(arc);
    // The mean is on the arc only because the angles are normalised: 3pi/4 and 5pi/4 give pi,
    // whereas the raw -3pi/4 would give 0, on the opposite side.
    double mid = (arc->start_angle + arc->end_angle) / 2;
    arc->interior =
        vanuPOINT{arc->cx + arc->radius * std::cos(mid), arc->cy + arc->radius * std::sin(mid),
                  (sz && ez) ? (*sz + *ez) / 2 : 0, (sm && em) ? (*sm + *em) / 2 : 0};
  }
  S_apply_tolerance(arc, tolerance);
}

// Expects normalised arc angles and shifts the angle by whole turns in the sweep direction until
// it is no longer before the start. For a counterclockwise arc from 3pi/4 to 5pi/4, -7pi/8 becomes
// 9pi/8 and is inside. Both ends count as inside.
int vanuArc_IsInAngle(const vanuARC *arc, double angle) {
  double a = angle;
  // A non-finite value could keep the loops below running forever.
  if (!std::isfinite(a) || !std::isfinite(arc->start_angle)) return 0;
  if (arc->flags & VANU_ARC_CCW) {
    while (a < arc->start_angle) a += kTurn;
    return arc->start_angle <= a && a <= arc->end_angle;
  }
  while (a > arc->start_angle) a -= kTurn;
  return arc->end_angle <= a && a <= arc->start_angle;
}

// A NaN in z or m is taken over as it is, and Envelope4_AddPoint then leaves that range untouched.
void Envelope4_Seed(Envelope4 *env, const double point[4]) {
  *env = Envelope4{point[0], point[1], point[0], point[1], point[2], point[2], point[3], point[3]};
}

void Envelope4_AddPoint(Envelope4 *env, const double point[4], int use_z, int use_m) {
  // The else branch relies on a seeded envelope with min <= max; starting from an inverted, empty
  // one, a single point could not set both limits. A NaN coordinate fails both comparisons and is
  // ignored.
  if (point[0] < env->xmin)
    env->xmin = point[0];
  else if (point[0] > env->xmax)
    env->xmax = point[0];
  if (point[1] < env->ymin)
    env->ymin = point[1];
  else if (point[1] > env->ymax)
    env->ymax = point[1];
  if (use_z && !kro_double_is_nan(point[2]) && !kro_double_is_nan(env->zmin) &&
      !kro_double_is_nan(env->zmax)) {
    if (point[2] < env->zmin)
      env->zmin = point[2];
    else if (point[2] > env->zmax)
      env->zmax = point[2];
  }
  if (use_m && !kro_double_is_nan(point[3]) && !kro_double_is_nan(env->mmin) &&
      !kro_double_is_nan(env->mmax)) {
    if (point[3] < env->mmin)
      env->mmin = point[3];
    else if (point[3] > env->mmax)
      env->mmax = point[3];
  }
}

// Extends a seeded envelope by both ends and by those extreme points of the circle that the arc
// passes. On a unit circle about the origin, an arc from pi/4 to 3pi/4 passes only pi/2, which
// raises ymax from about 0.707 to 1.
void vanuArc_UpdateExtent(const vanuARC *arc, Envelope4 *env, int use_z, int use_m) {
  const double s[4] = {arc->start.x, arc->start.y, arc->start.z, arc->start.m};
  const double e[4] = {arc->end.x, arc->end.y, arc->end.z, arc->end.m};
  Envelope4_AddPoint(env, s, use_z, use_m);
  Envelope4_AddPoint(env, e, use_z, use_m);
  if (arc->flags & VANU_ARC_LINE) return;
  const double angles[4] = {0, s_Pi / 2, s_Pi, -s_Pi / 2};
  const double dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
  for (int i = 0; i < 4; i++) {
    if (!vanuArc_IsInAngle(arc, angles[i])) continue;
    const double q[4] = {arc->cx + dx[i] * arc->radius, arc->cy + dy[i] * arc->radius, 0, 0};
    // z and m are switched off here, so the placeholder zeros in q do not enter those ranges.
    Envelope4_AddPoint(env, q, 0, 0);
  }
}

// Area between chord and arc, negative for counterclockwise arcs. GeneralRingArea adds it directly
// to the straight-sided area, so both must keep matching signs.
double vanuArc_Area(const vanuARC *arc) {
  if (arc->flags & VANU_ARC_LINE) return 0;
  double r2 = arc->radius * arc->radius;
  double d = std::fabs(arc->start_angle - arc->end_angle);
  double area;
  if (d > s_Pi) {
    // Past half a turn, the remaining segment is taken from the full circle. With radius 2 and a
    // sweep of 3pi/2, e is pi/2 and the area 4pi - 2 * (pi/2 - 1), about 11.42.
    double e = kTurn - d;
    area = s_Pi * r2 - r2 / 2 * (e - std::sin(e));
  } else {
    area = r2 / 2 * (d - std::sin(d));
  }
  return (arc->flags & VANU_ARC_CCW) ? -area : area;
}

// Fraction 0 gives the start angle and 1 the end angle; a clockwise arc from pi/2 to -pi/2 has
// angle 0 at 0.5. Points come from centre and radius, so even at 0 and 1 they may differ slightly
// from the stored ends.
void vanuArc_GetPointAlong(const vanuARC *arc, double fraction, double *x, double *y) {
  double s = (arc->flags & VANU_ARC_CCW) ? 1.0 : -1.0;
  double a = arc->start_angle + s * std::fabs(fraction * (arc->end_angle - arc->start_angle));
  *x = arc->cx + arc->radius * std::cos(a);
  *y = arc->cy + arc->radius * std::sin(a);
}

int vanuArc_IsClosed(const vanuARC *arc) {
  return std::fabs(arc->start.x - arc->end.x) <= kClosed &&
         std::fabs(arc->start.y - arc->end.y) <= kClosed;
}

int vanuArc_IsDegenerate(const vanuARC *arc) { return (arc->flags & VANU_ARC_DEGENERATE) != 0; }

double LinearRingArea(int32_t n, const unsigned char *points) {
  return dbsdo::S_linear_ring_area(n, points, [](int32_t, double, double) {});
}

// The ring pointer is already at the ring's first point, while record indexes count from the start
// of all points; the cursor must be at record curve_index.
double GeneralRingArea(int32_t n, const unsigned char *ring, int32_t ring_start,
                       int32_t curve_index, int32_t curve_count, const unsigned char *cursor) {
  using dbsdo::S_point_x;
  using dbsdo::S_point_y;
  double arcs = 0;
  const unsigned char *cur = cursor;
  for (int32_t i = curve_index; i < curve_count; i++, cur += dbsdo::kCurveRecordSize) {
    int32_t k = dbsdo::S_get_i32(cur) - ring_start;
    // Stopping here relies on records in ascending point order. With ring_start 10 and n 5, index
    // 12 is the segment from ring point 2 to 3, index 14 is skipped because no point follows, and
    // 15 ends the loop.
    if (k >= n) break;
    if (k < 0 || k + 1 >= n) continue;
    vanuARC arc;
    // A separate pointer, because vanuArc_Construct advances the one it is given while cur moves
    // by whole records.
    const unsigned char *rec = cur + 4;
    vanuArc_Construct(&arc, 0, S_point_x(ring, k), S_point_y(ring, k), S_point_x(ring, k + 1),
                      S_point_y(ring, k + 1), nullptr, nullptr, nullptr, nullptr, &rec);
    arcs += vanuArc_Area(&arc);
  }
  return LinearRingArea(n, ring) + arcs;
}

// Compacts the records in place behind their leading count and returns whether some remain. If the
// second of three is degenerate, the third moves into its slot and the count becomes 2. Point
// indexes are used unshifted, so points must be the start of the whole point array.
int StripDegenerateArcs(double tolerance, const unsigned char *points, unsigned char *curves) {
  using dbsdo::S_point_x;
  using dbsdo::S_point_y;
  int32_t count = dbsdo::S_get_i32(curves);
  int32_t kept = 0;
  for (int32_t r = 0; r < count; r++) {
    unsigned char *rec = curves + 4 + dbsdo::kCurveRecordSize * (size_t)r;
    int32_t s = dbsdo::S_get_i32(rec);
    const unsigned char *cur = rec + 4;
    vanuARC arc;
    vanuArc_Construct(&arc, tolerance, S_point_x(points, s), S_point_y(points, s),
                      S_point_x(points, s + 1), S_point_y(points, s + 1), nullptr, nullptr, nullptr,
                      nullptr, &cur);
    if (vanuArc_IsDegenerate(&arc)) continue;
    // kept never exceeds r, so a move overwrites only records that have already been examined.
    if (kept != r)
      std::memmove(curves + 4 + dbsdo::kCurveRecordSize * (size_t)kept, rec,
                   dbsdo::kCurveRecordSize);
    kept++;
  }
  dbsdo::S_put_i32(curves, kept);
  return kept > 0;
}

// Leaves the cursor behind the record, so calls can be chained over its data. Both outputs need
// room for two doubles; the interior point is the stored one or, for a record with a centre, the
// computed middle of the arc.
extern "C" double CircularPoly_ArcSegment(double start_x, double start_y, double end_x,
                                          double end_y, const unsigned char **cursor,
                                          double *start_out, double *interior_out) {
  vanuARC arc;
  vanuArc_Construct(&arc, 0, start_x, start_y, end_x, end_y, nullptr, nullptr, nullptr, nullptr,
                    cursor);
  start_out[0] = start_x;
  start_out[1] = start_y;
  interior_out[0] = arc.interior.x;
  interior_out[1] = arc.interior.y;
  return start_x;
}

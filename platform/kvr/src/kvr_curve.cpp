/* kvr_curve.cpp -- circular arcs of shapes: the arc through its end points
 * and an interior point or a centre, densified into points.
 * An arc is the same point set whichever way its ring or path runs: it is
 * always worked out from the lesser end point to the greater, and the
 * points handed back in the caller's order, so a shape turned round (as
 * the writers and the orientation rules do) keeps the same outline.
 * Not here: where curves live in the record (kvr_shape.h). */
#include <algorithm>
#include <cmath>

#include "kvr_internal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxStep = 2.0 * kPi / 180.0;  // 2 degrees
constexpr int kMinSteps = 3;
constexpr int kMaxSteps = 4096;

/* Centre of the circle through a, p and b, worked out from a (the terms
 * stay small next to the coordinates); false when the three points are
 * collinear or p falls on an end point, as far as the doubles tell. */
bool S_centre_of(KvrShapePoint a, KvrShapePoint p, KvrShapePoint b, KvrShapePoint *c) {
  double px = p.x - a.x, py = p.y - a.y, bx = b.x - a.x, by = b.y - a.y;
  double d = 2.0 * (px * by - py * bx);
  if (d == 0.0 || !std::isfinite(d)) return false;
  double p2 = px * px + py * py, b2 = bx * bx + by * by;
  c->x = a.x + (by * p2 - py * b2) / d;
  c->y = a.y + (px * b2 - bx * p2) / d;
  return std::isfinite(c->x) && std::isfinite(c->y);
}

bool S_less(KvrShapePoint a, KvrShapePoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

/* Angle from a0 to a1 going counter-clockwise, in (0, 2 pi]. */
double S_ccw_sweep(double a0, double a1) {
  double d = std::fmod(a1 - a0, 2.0 * kPi);
  if (d <= 0.0) d += 2.0 * kPi;
  return d;
}

}  // namespace

bool kvr_densify_arc(const KvrsCurve &c, KvrShapePoint a, KvrShapePoint b,
                     std::vector<KvrShapePoint> *out) {
  if (c.type != KVR_CURVE_CIRCULAR_ARC || (c.bits & KVR_ARC_LINE)) return false;
  if (S_less(b, a)) {
    // The same arc from b to a (a centre's turn reversed), points turned back.
    KvrsCurve back = c;
    if (!(c.bits & KVR_ARC_INTERIOR_POINT)) back.bits ^= KVR_ARC_CCW;
    size_t from = out->size();
    if (!kvr_densify_arc(back, b, a, out)) return false;
    std::reverse(out->begin() + static_cast<std::ptrdiff_t>(from), out->end());
    return true;
  }
  KvrShapePoint centre;
  bool ccw;
  if (c.bits & KVR_ARC_INTERIOR_POINT) {
    KvrShapePoint p{c.v1, c.v2};
    if (!S_centre_of(a, p, b, &centre)) return false;
    ccw = (p.x - a.x) * (b.y - p.y) - (p.y - a.y) * (b.x - p.x) > 0.0;
  } else {
    centre = {c.v1, c.v2};
    ccw = (c.bits & KVR_ARC_CCW) != 0;
  }
  double r = std::hypot(a.x - centre.x, a.y - centre.y);
  if (!(r > 0.0) || !std::isfinite(r)) return false;
  double t0 = std::atan2(a.y - centre.y, a.x - centre.x);
  double t1 = std::atan2(b.y - centre.y, b.x - centre.x);
  double sweep = ccw ? S_ccw_sweep(t0, t1) : -S_ccw_sweep(t1, t0);
  bool closed = a.x == b.x && a.y == b.y;
  if (closed && (c.bits & KVR_ARC_INTERIOR_POINT) == 0 && (c.bits & KVR_ARC_MINOR)) return false;
  int steps = static_cast<int>(std::ceil(std::fabs(sweep) / kMaxStep));
  steps = steps < kMinSteps ? kMinSteps : (steps > kMaxSteps ? kMaxSteps : steps);
  for (int i = 1; i < steps; i++) {
    double t = t0 + sweep * i / steps;
    out->push_back({centre.x + r * std::cos(t), centre.y + r * std::sin(t)});
  }
  return true;
}

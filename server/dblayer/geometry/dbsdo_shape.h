/* dbsdo_shape.h -- private: the shape buffer layout as the SDO codec reads it.
 *
 * S_shape_layout walks one shape buffer with a bounds-checked cursor and
 * records where each section starts. Every codec entry point that reads a
 * shape buffer calls it first; the walks that follow trust the layout.
 * Writing shape buffers (import, densify) uses S_put_* on exactly sized
 * buffers. The byte-order service keeps its own walk (dbsdo_swap.cpp) because
 * it reads counts in either order.
 *
 * Rules S_shape_layout enforces:
 *   1. Every count is non-negative (a negative curve count reads as 0) and
 *      every section it announces lies inside the buffer.
 *   2. Part starts begin at 0, never decrease and stay within the points.
 *   3. Curve start indexes increase strictly and each curve ends inside the
 *      part it starts in (its start and the next point belong to one part).
 */
#ifndef DBSDO_SHAPE_H
#define DBSDO_SHAPE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dbsdo {

enum class ShapeKind { Nil, Point, Multipoint, Line, Polygon, Multipatch, Other };

struct ShapeLayout {
  uint32_t type = 0; /* the whole type word */
  int basic = 0;     /* its low byte */
  ShapeKind kind = ShapeKind::Other;
  bool has_z = false;      /* simple z types or the z flag */
  bool has_m = false;      /* simple m types or the m flag */
  bool has_ids = false;    /* the id flag */
  bool has_curves = false; /* the curve flag on a multipart type */
  int32_t nparts = 0;
  int32_t npoints = 0;
  int32_t ncurves = 0;
  size_t off_envelope = 0;
  size_t off_parts = 0;  /* part starts (multipart) */
  size_t off_points = 0; /* x, y pairs (the point itself for a point) */
  size_t off_z = 0;      /* z section: range then values (point: the z) */
  size_t off_m = 0;      /* m section likewise */
  size_t off_ids = 0;
  size_t off_curves = 0; /* the curve count, records follow */
  size_t end = 0;        /* bytes the layout covers */
};

inline constexpr size_t kCurveRecordSize = 28;
inline constexpr size_t kMultipartHeader = 44; /* type, envelope, parts, points */

/* Fills *out; false when the buffer is malformed or too short. */
bool S_shape_layout(const unsigned char *buf, size_t size, ShapeLayout *out);

/* Shape-type tables of the codec. */
bool S_type_has_z(int basic, uint32_t type);
bool S_type_has_m(int basic, uint32_t type);
ShapeKind S_type_kind(int basic);

inline int32_t S_get_i32(const unsigned char *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint32_t S_get_u32(const unsigned char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline double S_get_f64(const unsigned char *p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
inline unsigned char *S_put_i32(unsigned char *p, int32_t v) {
  std::memcpy(p, &v, 4);
  return p + 4;
}
inline unsigned char *S_put_u32(unsigned char *p, uint32_t v) {
  std::memcpy(p, &v, 4);
  return p + 4;
}
inline unsigned char *S_put_f64(unsigned char *p, double v) {
  std::memcpy(p, &v, 8);
  return p + 8;
}

/* Point i of the points section (x, y). */
inline double S_point_x(const unsigned char *points, int32_t i) {
  return S_get_f64(points + 16 * (size_t)i);
}
inline double S_point_y(const unsigned char *points, int32_t i) {
  return S_get_f64(points + 16 * (size_t)i + 8);
}

/* LinearRingArea of the n points at points, visit(k, x, y) called for
 * every point on the way (a copy of the ring made in the same pass). */
template <class Visit>
inline double S_linear_ring_area(int32_t n, const unsigned char *points, Visit visit) {
  if (n < 1) return 0;
  double ylast = S_point_y(points, n - 1), xprev = S_point_x(points, n - 1), sum = 0;
  for (int32_t k = 0; k < n - 1; k++) {
    double x = S_point_x(points, k), y = S_point_y(points, k);
    visit(k, x, y);
    sum += (S_point_x(points, k + 1) - xprev) * (y - ylast);
    xprev = x;
  }
  visit(n - 1, S_point_x(points, n - 1), ylast);  // the last point adds nothing
  return sum / 2;
}

/* Whether the LinearRingArea of the n points at points is positive (an
 * outer ring as SDO turns it), visit(k, x, y) called for every point on the
 * way. The terms are S_linear_ring_area's, summed two by two into separate
 * sums, so that no chain of additions runs a point. Summed in any order,
 * n terms t come within (n - 1) u / (1 - (n - 1) u) * sum |t| of their
 * exact sum (u = 2^-53; a sum of subnormals is exact), so where the total
 * lies farther from zero than twice that, it has the sign of the exact sum
 * and of the one in the ring's order: 4 n u * sum |t| (computed) covers
 * twice the bound with the rounding of sum |t| and of the product. Nearer
 * zero (and for NaN, infinities or a tiny sum |t|) the ring's order decides,
 * so the answer is always S_linear_ring_area(...) > 0. */
template <class Visit>
inline bool S_linear_ring_area_positive(int32_t n, const unsigned char *points, Visit visit) {
  auto in_order = [&] { return S_linear_ring_area(n, points, [](int32_t, double, double) {}) > 0; };
  if (n < 8) {
    for (int32_t k = 0; k < n; k++) visit(k, S_point_x(points, k), S_point_y(points, k));
    return in_order();
  }
  double ylast = S_point_y(points, n - 1), xprev = S_point_x(points, n - 1);
  double s0 = 0, s1 = 0, a0 = 0, a1 = 0;
  int32_t k = 0;
  for (; k + 1 < n - 1; k += 2) {
    double x0 = S_point_x(points, k), y0 = S_point_y(points, k);
    double x1 = S_point_x(points, k + 1), y1 = S_point_y(points, k + 1);
    visit(k, x0, y0);
    visit(k + 1, x1, y1);
    double t0 = (x1 - xprev) * (y0 - ylast), t1 = (S_point_x(points, k + 2) - x0) * (y1 - ylast);
    s0 += t0, a0 += std::fabs(t0);
    s1 += t1, a1 += std::fabs(t1);
    xprev = x1;
  }
  if (k < n - 1) {  // one term left
    double x0 = S_point_x(points, k), y0 = S_point_y(points, k);
    visit(k, x0, y0);
    double t0 = (S_point_x(points, k + 1) - xprev) * (y0 - ylast);
    s0 += t0, a0 += std::fabs(t0);
  }
  visit(n - 1, S_point_x(points, n - 1), ylast);
  double sum = s0 + s1, abs = a0 + a1;
  if (abs >= 0x1p-900 && std::fabs(sum) > abs * ((double)n * 0x1p-51)) return sum > 0;
  return in_order();
}

}  // namespace dbsdo

#endif /* DBSDO_SHAPE_H */

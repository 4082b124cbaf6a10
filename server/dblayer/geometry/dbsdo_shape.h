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

}  // namespace dbsdo

#endif /* DBSDO_SHAPE_H */

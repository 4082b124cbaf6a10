/* dbsdo_densify.cpp -- circular arcs of a shape buffer to straight segments.
 *
 * The SDO read path keeps arcs as curve records; before the host's shape is
 * built, DensifyVANUGeometry replaces each arc by points two degrees apart
 * (the whole steps the sweep holds, at least three, the last chord two of
 * them) and returns a new buffer without curve or id section. The arc record itself is
 * dbsdo_arc.cpp's.
 *
 * Rules:
 *   1. The input is walked only after S_shape_layout accepted it.
 *   2. An arc adds at most 180 points, so the output is sized once from the
 *      point and curve counts.
 *   3. The output type word announces exactly the sections written.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "db_sdo_geometry.h"
#include "dbsdo_arc.h"
#include "dbsdo_shape.h"

using namespace dbsdo;

namespace {

constexpr double kStep = 0.0349065850398866; /* 2 degrees */
constexpr int32_t kMinSteps = 3;
constexpr int32_t kMaxSteps = 180; /* a full turn */
constexpr double kStepSlack = 1e-9;

struct DensifyOut {
  unsigned char *points;    /* next x, y */
  std::vector<double> z, m; /* values of the points written */
  int32_t count = 0;
};

uint32_t S_output_type(const ShapeLayout &L) {
  bool line = L.kind == ShapeKind::Line;
  if (L.has_z && L.has_m) return line ? 13 : 15;
  if (L.has_z) return line ? 10 : 19;
  if (L.has_m) return line ? 23 : 25;
  return L.type & ~(SDO_SHAPE_CURVE_FLAG | SDO_SHAPE_ID_FLAG); /* no such sections follow */
}

void S_copy_point(const unsigned char *buf, const ShapeLayout &L, int32_t k, DensifyOut &out) {
  std::memcpy(out.points, buf + L.off_points + 16 * (size_t)k, 16);
  out.points += 16;
  if (L.has_z) out.z.push_back(S_get_f64(buf + L.off_z + 16 + 8 * (size_t)k));
  if (L.has_m) out.m.push_back(S_get_f64(buf + L.off_m + 16 + 8 * (size_t)k));
  out.count++;
}

/* The arc starting at point j (the curve record at rec); returns the point
 * after which the walk goes on. */
int32_t S_densify_arc(const unsigned char *buf, const ShapeLayout &L, int32_t j, int32_t pe,
                      const unsigned char *rec, DensifyOut &out) {
  const unsigned char *pts = buf + L.off_points;
  double sz = 0, ez = 0, sm = 0, em = 0;
  if (L.has_z) {
    sz = S_get_f64(buf + L.off_z + 16 + 8 * (size_t)j);
    ez = S_get_f64(buf + L.off_z + 16 + 8 * (size_t)(j + 1));
  }
  if (L.has_m) {
    sm = S_get_f64(buf + L.off_m + 16 + 8 * (size_t)j);
    em = S_get_f64(buf + L.off_m + 16 + 8 * (size_t)(j + 1));
  }
  vanuARC arc;
  const unsigned char *cur = rec + 4;
  vanuArc_Construct(&arc, 0, S_point_x(pts, j), S_point_y(pts, j), S_point_x(pts, j + 1),
                    S_point_y(pts, j + 1), L.has_z ? &sz : nullptr, L.has_z ? &ez : nullptr,
                    L.has_m ? &sm : nullptr, L.has_m ? &em : nullptr, &cur);
  size_t before = out.z.size(), mbefore = out.m.size();
  out.z.resize(before + (L.has_z ? kMaxSteps : 0));
  out.m.resize(mbefore + (L.has_m ? kMaxSteps : 0));
  unsigned char *zc = reinterpret_cast<unsigned char *>(out.z.data() + before);
  unsigned char *mc = reinterpret_cast<unsigned char *>(out.m.data() + mbefore);
  int32_t n = vanuArc_EmitDensified(&arc, &out.points, L.has_z ? &zc : nullptr,
                                    L.has_m ? &mc : nullptr, nullptr);
  out.z.resize(before + (L.has_z ? n : 0));
  out.m.resize(mbefore + (L.has_m ? n : 0));
  out.count += n;
  if (j + 1 != pe - 1) return j + 1;
  out.points = S_put_f64(S_put_f64(out.points, arc.end.x), arc.end.y);
  if (L.has_z) out.z.push_back(arc.end.z);
  if (L.has_m) out.m.push_back(arc.end.m);
  out.count++;
  return pe;
}

void *S_densify(const unsigned char *buf, size_t size, int32_t *out_size) {
  ShapeLayout L;
  if (!S_shape_layout(buf, size, &L)) return nullptr;
  if ((L.kind != ShapeKind::Line && L.kind != ShapeKind::Polygon) ||
      !(L.type & SDO_SHAPE_CURVE_FLAG))
    return nullptr;
  size_t cap = (size_t)L.npoints + (size_t)kMaxSteps * (size_t)L.ncurves;
  size_t sections = (L.has_z ? 1 : 0) + (L.has_m ? 1 : 0);
  size_t bound = kMultipartHeader + 4 * (size_t)L.nparts + 16 * cap + sections * (16 + 8 * cap);
  if (bound > (size_t)INT32_MAX) return nullptr;
  std::unique_ptr<unsigned char, decltype(&std::free)> owner(
      static_cast<unsigned char *>(std::malloc(bound)), &std::free);
  unsigned char *res = owner.get();
  if (res == nullptr) return nullptr;
  DensifyOut out;
  out.points = res + kMultipartHeader + 4 * (size_t)L.nparts;
  out.z.reserve(L.has_z ? cap : 0);
  out.m.reserve(L.has_m ? cap : 0);
  S_put_u32(res, S_output_type(L));
  std::memcpy(res + 4, buf + L.off_envelope, 32);
  S_put_i32(res + 36, L.nparts);
  int32_t ci = 0;
  for (int32_t p = 0; p < L.nparts; p++) {
    int32_t ps = S_get_i32(buf + L.off_parts + 4 * (size_t)p);
    int32_t pe = p + 1 < L.nparts ? S_get_i32(buf + L.off_parts + 4 * (size_t)(p + 1)) : L.npoints;
    S_put_i32(res + kMultipartHeader + 4 * (size_t)p, out.count);
    for (int32_t j = ps; j < pe;) {
      const unsigned char *rec = buf + L.off_curves + 4 + kCurveRecordSize * (size_t)ci;
      if (ci < L.ncurves && S_get_i32(rec) == j) {
        j = S_densify_arc(buf, L, j, pe, rec, out);
        ci++;
      } else {
        S_copy_point(buf, L, j++, out);
      }
    }
  }
  S_put_i32(res + 40, out.count);
  unsigned char *p = out.points;
  if (L.has_z) {
    std::memcpy(p, buf + L.off_z, 16);
    p += 16;
    for (double v : out.z) p = S_put_f64(p, v);
  }
  if (L.has_m) {
    std::memcpy(p, buf + L.off_m, 16);
    p += 16;
    for (double v : out.m) p = S_put_f64(p, v);
  }
  *out_size = (int32_t)(p - res);
  return owner.release();
}

}  // namespace

int32_t vanuArc_EmitDensified(const vanuARC *arc, unsigned char **points, unsigned char **z,
                              unsigned char **m, unsigned char **ids) {
  auto emit = [&](double x, double y, double zv, double mv) {
    *points = S_put_f64(S_put_f64(*points, x), y);
    if (z) *z = S_put_f64(*z, zv);
    if (m) *m = S_put_f64(*m, mv);
    if (ids) *ids = S_put_i32(*ids, 0);
  };
  emit(arc->start.x, arc->start.y, arc->start.z, arc->start.m);
  if (arc->flags & VANU_ARC_LINE) return 1;
  double sweep = std::fabs(arc->end_angle - arc->start_angle);
  /* n steps: the whole number of 2-degree steps the sweep holds, at least
   * 3; the slack keeps a sweep of whole steps (90 degrees: 45) from losing
   * one to rounding. Points 0 .. n-2 are emitted, so the chord before the
   * end point spans two increments. */
  double steps = sweep / kStep + kStepSlack;
  int32_t n = kMinSteps;
  if (steps > kMinSteps) n = steps < kMaxSteps ? (int32_t)std::trunc(steps) : kMaxSteps;
  double inc = sweep / n;
  double s = (arc->flags & VANU_ARC_CCW) ? 1.0 : -1.0;
  for (int32_t i = 1; i < n - 1; i++) {
    double a = arc->start_angle + s * i * inc;
    emit(arc->cx + arc->radius * std::cos(a), arc->cy + arc->radius * std::sin(a), arc->interior.z,
         arc->interior.m);
  }
  return n - 1;
}

extern "C" void *DensifyVANUGeometry(const void *shape, int32_t size, int32_t *out_size) {
  int32_t dummy = 0;
  if (out_size == nullptr) out_size = &dummy;
  *out_size = 0;
  if (shape == nullptr || size < 4) return nullptr;
  try {
    return S_densify(static_cast<const unsigned char *>(shape), (size_t)size, out_size);
  } catch (...) {
    return nullptr; /* out of memory in a work array: no result */
  }
}

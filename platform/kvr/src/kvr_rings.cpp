/* kvr_rings.cpp -- ring and point-range helpers of the shape record:
 * signed areas, rings of a polygon part, reversal, and the envelope, area
 * and length computed from the points (curves densified).
 * Not here: verification (kvr_verify.cpp), arcs (kvr_curve.cpp). */
#include <algorithm>
#include <cmath>

#include "kvr_internal.h"

namespace {

template <typename P>
double S_area2(const P *p, int32_t n) {
  // Shoelace around the first point keeps the terms small.
  if (n < 3) return 0.0;
  double x0 = static_cast<double>(p[0].x), y0 = static_cast<double>(p[0].y), sum = 0.0;
  for (int32_t i = 1; i + 1 < n; i++) {
    double ax = static_cast<double>(p[i].x) - x0, ay = static_cast<double>(p[i].y) - y0;
    double bx = static_cast<double>(p[i + 1].x) - x0, by = static_cast<double>(p[i + 1].y) - y0;
    sum += ax * by - ay * bx;
  }
  return sum;
}

template <typename T>
void S_reverse(T *a, int32_t b, int32_t e) {
  if (a != nullptr) std::reverse(a + b, a + e);
}

KvrShapePoint S_pt(const KvrsIntPoint &p) {
  return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

/* A curve's values in system units (doubles). */
KvrsCurve S_curve_in_system(KvrShape s, const KvrsCurve &c) {
  KvrsCurve r = c;
  KvrCoordRef cr = s->coordref;
  r.v1 = (c.v1 - cr->falsex) * cr->xyunits;
  r.v2 = (c.v2 - cr->falsey) * cr->xyunits;
  return r;
}

template <typename P>
double S_path_length(const P *p, int32_t n) {
  double len = 0.0;
  for (int32_t i = 1; i < n; i++) {
    double dx = static_cast<double>(p[i].x) - static_cast<double>(p[i - 1].x);
    double dy = static_cast<double>(p[i].y) - static_cast<double>(p[i - 1].y);
    len += std::sqrt(dx * dx + dy * dy);
  }
  return len;
}

/* A system-unit double as an integer, clamped to the high-precision range
 * (arc points of a curve the loader refused may lie anywhere). */
int64_t S_to_int(double v) {
  const double lim = static_cast<double>(KVR_HIGH_MAX_SYSTEM);
  return static_cast<int64_t>(v < -lim ? -lim : v > lim ? lim : v);
}

/* Envelope of straight segments: the points' own, taken in integers (the
 * double of the smallest is the smallest double), then as S_to_int keeps
 * the curved form's. */
void S_straight_envelope(KvrShape s) {
  const KvrsIntPoint *p = s->points;
  // Two sets of bounds, even and odd points, so each chain of compares is
  // half as long; joined at the end.
  int64_t minx = p[0].x, maxx = minx, miny = p[0].y, maxy = miny;
  int64_t minx2 = minx, maxx2 = maxx, miny2 = miny, maxy2 = maxy;
  int32_t n = s->numofpts, i = 1;
  for (; i + 1 < n; i += 2) {
    minx = p[i].x < minx ? p[i].x : minx, maxx = p[i].x > maxx ? p[i].x : maxx;
    miny = p[i].y < miny ? p[i].y : miny, maxy = p[i].y > maxy ? p[i].y : maxy;
    minx2 = p[i + 1].x < minx2 ? p[i + 1].x : minx2,
    maxx2 = p[i + 1].x > maxx2 ? p[i + 1].x : maxx2;
    miny2 = p[i + 1].y < miny2 ? p[i + 1].y : miny2,
    maxy2 = p[i + 1].y > maxy2 ? p[i + 1].y : maxy2;
  }
  for (; i < n; i++) {
    minx = p[i].x < minx ? p[i].x : minx, maxx = p[i].x > maxx ? p[i].x : maxx;
    miny = p[i].y < miny ? p[i].y : miny, maxy = p[i].y > maxy ? p[i].y : maxy;
  }
  minx = minx2 < minx ? minx2 : minx, maxx = maxx2 > maxx ? maxx2 : maxx;
  miny = miny2 < miny ? miny2 : miny, maxy = maxy2 > maxy ? maxy2 : maxy;
  s->minx = S_to_int(static_cast<double>(minx)), s->maxx = S_to_int(static_cast<double>(maxx));
  s->miny = S_to_int(static_cast<double>(miny)), s->maxy = S_to_int(static_cast<double>(maxy));
}

/* Envelope with arcs densified, in doubles. */
void S_curved_envelope(KvrShape s) {
  std::vector<KvrShapePoint> extra;
  std::vector<int32_t> ci = kvr_curve_index(s);
  double minx = S_pt(s->points[0]).x, maxx = minx, miny = S_pt(s->points[0]).y, maxy = miny;
  for (int32_t i = 0; i < s->numofpts; i++) {
    minx = std::min(minx, static_cast<double>(s->points[i].x));
    maxx = std::max(maxx, static_cast<double>(s->points[i].x));
    miny = std::min(miny, static_cast<double>(s->points[i].y));
    maxy = std::max(maxy, static_cast<double>(s->points[i].y));
    if (!ci.empty() && ci[i] >= 0) {
      extra.clear();
      kvr_densify_arc(S_curve_in_system(s, s->curves[ci[i]]), S_pt(s->points[i]),
                      S_pt(s->points[i + 1]), &extra);
      for (const KvrShapePoint &p : extra) {
        minx = std::min(minx, std::floor(p.x)), maxx = std::max(maxx, std::ceil(p.x));
        miny = std::min(miny, std::floor(p.y)), maxy = std::max(maxy, std::ceil(p.y));
      }
    }
  }
  s->minx = S_to_int(minx), s->maxx = S_to_int(maxx);
  s->miny = S_to_int(miny), s->maxy = S_to_int(maxy);
}

}  // namespace

int kvr_check_curve_bounds(KvrShape s) {
  if (s->ncurves == 0) return KVR_SUCCESS;
  std::vector<int32_t> ci = kvr_curve_index(s);
  const double lim = static_cast<double>(kvr_max_system(s->coordref));
  std::vector<KvrShapePoint> arc;
  for (int32_t i = 0; i + 1 < s->numofpts; i++) {
    if (ci[i] < 0) continue;
    arc.clear();
    kvr_densify_arc(S_curve_in_system(s, s->curves[ci[i]]), S_pt(s->points[i]),
                    S_pt(s->points[i + 1]), &arc);
    for (const KvrShapePoint &p : arc)
      if (!(std::fabs(p.x) <= lim && std::fabs(p.y) <= lim)) return KVR_INVALID_CURVE;
  }
  return KVR_SUCCESS;
}

double kvr_ring_signed_area2(const KvrsIntPoint *p, int32_t n) { return S_area2(p, n); }

double kvr_path_length(const KvrsIntPoint *p, int32_t n) { return S_path_length(p, n); }

std::vector<int32_t> kvr_curve_index(KvrShape s) {
  std::vector<int32_t> idx;
  if (s->ncurves == 0) return idx;
  idx.assign(s->numofpts, -1);
  for (int32_t i = 0; i < s->ncurves; i++)
    if (s->curves[i].start >= 0 && s->curves[i].start < s->numofpts) idx[s->curves[i].start] = i;
  return idx;
}
double kvr_ring_signed_area2(const KvrShapePoint *p, int32_t n) { return S_area2(p, n); }

namespace {

/* The first point from j on (before e) equal to p[b], or e. Blocks of four
 * points none of whose x is the start's are passed over without a branch a
 * point; the block that has one is looked at point by point. */
int32_t S_ring_close(const KvrsIntPoint *p, int32_t b, int32_t j, int32_t e) {
  const int64_t x = p[b].x, y = p[b].y;
  while (j < e) {
    while (j + 4 <= e &&
           !((p[j].x == x) | (p[j + 1].x == x) | (p[j + 2].x == x) | (p[j + 3].x == x)))
      j += 4;
    for (int32_t stop = std::min(j + 4, e); j < stop; j++)
      if (p[j].x == x && p[j].y == y) return j;
  }
  return e;
}

}  // namespace

void kvr_part_rings(KvrShape s, int32_t part, std::vector<int32_t> *ring_starts) {
  int32_t b = kvr_part_begin(s, part), e = kvr_part_end(s, part);
  while (b < e) {
    ring_starts->push_back(b);
    b = S_ring_close(s->points, b, b + 3, e) + 1;
  }
}

void kvr_reverse_range(KvrShape s, int32_t b, int32_t e) {
  S_reverse(s->points, b, e);
  if (s->dims & KVR_DIM_Z) S_reverse(s->zvalues, b, e);
  if (s->dims & KVR_DIM_M) S_reverse(s->mvalues, b, e);
  if (s->dims & KVR_DIM_IDS) S_reverse(s->point_ids, b, e);
  for (int32_t i = 0; i < s->ncurves; i++) {
    KvrsCurve &c = s->curves[i];
    if (c.start < b || c.start + 1 >= e) continue;
    c.start = b + e - 2 - c.start;
    if (c.type == KVR_CURVE_CIRCULAR_ARC) c.bits ^= KVR_ARC_CCW;
  }
}

void kvr_compute_envelope(KvrShape s) {
  if (s->numofpts == 0) {
    s->minx = s->miny = s->maxx = s->maxy = 0;
    s->minz = s->maxz = s->minm = s->maxm = 0;
    return;
  }
  if (s->ncurves == 0)
    S_straight_envelope(s);
  else
    S_curved_envelope(s);
  auto range = [&](const int64_t *v, int64_t *lo, int64_t *hi) {
    int64_t l = KVR_SYSTEM_NAN, h = KVR_SYSTEM_NAN;  // in registers: *lo may alias v
    for (int32_t i = 0; i < s->numofpts; i++) {
      if (v[i] == KVR_SYSTEM_NAN) continue;
      if (l == KVR_SYSTEM_NAN || v[i] < l) l = v[i];
      if (v[i] > h) h = v[i];  // KVR_SYSTEM_NAN is the least value
    }
    *lo = l, *hi = h;
  };
  if (s->dims & KVR_DIM_Z)
    range(s->zvalues, &s->minz, &s->maxz);
  else
    s->minz = s->maxz = 0;
  if (s->dims & KVR_DIM_M)
    range(s->mvalues, &s->minm, &s->maxm);
  else
    s->minm = s->maxm = 0;
}

/* The outline of points [b, e) with arcs densified, in system units. */
void kvr_outline(KvrShape s, const std::vector<int32_t> &ci, int32_t b, int32_t e,
                 std::vector<KvrShapePoint> *out) {
  out->clear();
  for (int32_t i = b; i < e; i++) {
    out->push_back(S_pt(s->points[i]));
    if (!ci.empty() && ci[i] >= 0 && i + 1 < e)
      kvr_densify_arc(S_curve_in_system(s, s->curves[ci[i]]), S_pt(s->points[i]),
                      S_pt(s->points[i + 1]), out);
  }
}

void kvr_compute_measures(KvrShape s) {
  int base = s->entity & ~KVR_ENTITY_MULTIPART;
  double area = 0.0, len = 0.0;
  std::vector<int32_t> ci = kvr_curve_index(s);
  std::vector<int32_t> rings;
  std::vector<KvrShapePoint> line;
  for (int32_t p = 0; p < s->nparts && base != KVR_ENTITY_POINT; p++) {
    rings.clear();
    if (base == KVR_ENTITY_AREA)
      kvr_part_rings(s, p, &rings);
    else
      rings.push_back(kvr_part_begin(s, p));
    int32_t pe = kvr_part_end(s, p);
    for (size_t r = 0; r < rings.size(); r++) {
      int32_t b = rings[r], e = r + 1 < rings.size() ? rings[r + 1] : pe;
      double a;
      if (ci.empty()) {  // straight segments: straight from the points
        len += S_path_length(s->points + b, e - b);
        a = kvr_ring_signed_area2(s->points + b, e - b);
      } else {
        kvr_outline(s, ci, b, e, &line);
        len += S_path_length(line.data(), static_cast<int32_t>(line.size()));
        a = kvr_ring_signed_area2(line.data(), static_cast<int32_t>(line.size()));
      }
      if (base == KVR_ENTITY_AREA) area += r == 0 ? std::fabs(a) / 2 : -std::fabs(a) / 2;
    }
  }
  s->area = area;
  s->len = len;
  s->flags |= KVR_SHAPE_AREA_VALID | KVR_SHAPE_LENGTH_VALID;
}

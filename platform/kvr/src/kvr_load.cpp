/* kvr_load.cpp -- the bridge between the flat plane form that the readers
 * fill (kvr_internal.h) and the shape record: structure checks, conversion
 * to system units, ring grouping and orientation, and the reverse.
 *
 * Loading, in order:
 *   1. counts against the kind and the limits (paths, rings, curves);
 *   2. coordinates into system units (bounds of the reference);
 *   3. rings closed (unless trusted);
 *   4. rings grouped into polygons: as the source grouped them, else by
 *      orientation (outer counter-clockwise) and containment;
 *   5. the record filled, ring orientation normalised (unless trusted),
 *      envelope and measures computed, lines classified simple or not;
 *   6. topology checked (full check only).
 * Steps 2 to 5 run in kvr_load_direct.cpp for the common forms, two passes
 * a ring; the general path here does the rest, and finds the status of
 * anything that loader refuses.
 * Not here: the readers themselves (kvr_binary.cpp, kvr_wkb.cpp).
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "kvr_cursor.h"
#include "kvr_internal.h"
#include "kvr_shape.h"

namespace {

struct IntGeom {
  std::vector<KvrsIntPoint> pts;
  std::vector<int64_t> z, m;
};

int S_check_paths(const KvrFlat &f, int32_t min_points) {
  int32_t n = static_cast<int32_t>(f.npoints());
  if (n == 0) return f.paths.empty() ? KVR_SUCCESS : KVR_INVALID_PART;
  if (f.paths.empty() || f.paths[0] != 0) return KVR_INVALID_PART;
  for (size_t i = 0; i < f.paths.size(); i++) {
    int32_t e = i + 1 < f.paths.size() ? f.paths[i + 1] : n;
    if (e > n || e - f.paths[i] < min_points) return KVR_INVALID_NUM_POINTS;
  }
  return KVR_SUCCESS;
}

int S_check_polys(const KvrFlat &f) {
  int32_t nrings = static_cast<int32_t>(f.paths.size());
  if (f.polys.empty()) return KVR_SUCCESS;
  if (f.polys[0] != 0) return KVR_INVALID_PART;
  for (size_t i = 1; i < f.polys.size(); i++)
    if (f.polys[i] <= f.polys[i - 1] || f.polys[i] >= nrings) return KVR_INVALID_PART;
  return KVR_SUCCESS;
}

int32_t S_path_of(const KvrFlat &f, int32_t point) {
  auto it = std::upper_bound(f.paths.begin(), f.paths.end(), point);
  return static_cast<int32_t>(it - f.paths.begin()) - 1;
}

int S_check_curves(const KvrFlat &f) {
  int32_t n = static_cast<int32_t>(f.npoints());
  if (f.curves.empty()) return KVR_SUCCESS;
  if (f.kind != KvrKind::Line && f.kind != KvrKind::Polygon) return KVR_INVALID_CURVE;
  for (const KvrsCurve &c : f.curves) {
    if (c.start < 0 || c.start >= n - 1) return KVR_INVALID_CURVE;
    if (S_path_of(f, c.start) != S_path_of(f, c.start + 1)) return KVR_INVALID_CURVE;
    if (!std::isfinite(c.v1) || !std::isfinite(c.v2)) return KVR_INVALID_CURVE;
  }
  return KVR_SUCCESS;
}

int S_check_structure(const KvrFlat &f) {
  size_t n = f.npoints();
  if (n > static_cast<size_t>(KVR_MAX_POINTS)) return KVR_TOO_MANY_POINTS;
  if (f.paths.size() > static_cast<size_t>(KVR_MAX_PARTS) ||
      f.curves.size() > static_cast<size_t>(KVR_MAX_CURVES))
    return KVR_TOO_MANY_POINTS;
  bool held = !f.raw.present;  // raw sections always hold n values
  if (held && ((f.has_z && f.z.size() != n) || (f.has_m && f.m.size() != n) ||
               (f.has_ids && f.ids.size() != n)))
    return KVR_INVALID_NUM_POINTS;
  int rc = KVR_SUCCESS;
  switch (f.kind) {
    case KvrKind::Nil:
      rc = n == 0 ? KVR_SUCCESS : KVR_INVALID_NUM_POINTS;
      break;
    case KvrKind::Point:
      rc = n <= 1 ? KVR_SUCCESS : KVR_INVALID_NUM_POINTS;
      break;
    case KvrKind::MultiPoint:
      break;
    case KvrKind::Line:
      rc = S_check_paths(f, 2);
      break;
    case KvrKind::Polygon:
      rc = S_check_paths(f, 4);
      if (rc == KVR_SUCCESS) rc = S_check_polys(f);
      break;
  }
  return rc == KVR_SUCCESS ? S_check_curves(f) : rc;
}

int S_convert(KvrCoordRef c, const KvrFlat &f, IntGeom *g) {
  size_t n = f.pts.size();
  g->pts.resize(n);
  for (size_t i = 0; i < n; i++) {
    int rc = kvr_xy_to_system(c, f.pts[i].x, f.pts[i].y, &g->pts[i]);
    if (rc != KVR_SUCCESS) return rc;
  }
  if (f.has_z) {
    g->z.resize(n);
    for (size_t i = 0; i < n; i++)
      if (int rc = kvr_zm_to_system(f.z[i], c->falsez, c->zunits, &g->z[i])) return rc;
  }
  if (f.has_m) {
    g->m.resize(n);
    for (size_t i = 0; i < n; i++)
      if (int rc = kvr_zm_to_system(f.m[i], c->falsem, c->munits, &g->m[i])) return rc;
  }
  return KVR_SUCCESS;
}

int32_t S_ring_end(const KvrFlat &f, size_t r) {
  return r + 1 < f.paths.size() ? f.paths[r + 1] : static_cast<int32_t>(f.pts.size());
}

/* Drop repeated consecutive points of polygon rings (in system units):
 * they carry no shape, and the record finds ring ends by closure. Rings
 * with curves are left as they are. */
void S_drop_repeats(KvrFlat &f, IntGeom &g) {
  if (f.kind != KvrKind::Polygon || !f.curves.empty()) return;
  size_t n = g.pts.size(), out = 0;
  std::vector<int32_t> paths;
  for (size_t r = 0; r < f.paths.size(); r++) {
    size_t b = static_cast<size_t>(f.paths[r]), e = static_cast<size_t>(S_ring_end(f, r));
    paths.push_back(static_cast<int32_t>(out));
    for (size_t i = b; i < e && i < n; i++) {
      if (i > b && g.pts[i].x == g.pts[i - 1].x && g.pts[i].y == g.pts[i - 1].y) continue;
      g.pts[out] = g.pts[i];
      if (f.has_z) g.z[out] = g.z[i];
      if (f.has_m) g.m[out] = g.m[i];
      if (f.has_ids) f.ids[out] = f.ids[i];
      f.pts[out++] = f.pts[i];
    }
  }
  f.paths = paths;
  g.pts.resize(out), f.pts.resize(out);
  if (f.has_z) g.z.resize(out), f.z.resize(out);
  if (f.has_m) g.m.resize(out), f.m.resize(out);
  if (f.has_ids) f.ids.resize(out);
}

/* Rings closed (unless trusted), of >= 4 points, and none passing through
 * its first point again before its end: the record finds ring ends by
 * closure, so such a ring would not come back as it went in. */
int S_check_ring_ends(const KvrFlat &f, const IntGeom &g, bool trusted) {
  for (size_t r = 0; r < f.paths.size(); r++) {
    int32_t b = f.paths[r], e = S_ring_end(f, r);
    if (e - b < 4) return KVR_INVALID_RING;
    const KvrsIntPoint &a = g.pts[b];
    if (!trusted && (a.x != g.pts[e - 1].x || a.y != g.pts[e - 1].y)) return KVR_RING_NOT_CLOSED;
    for (int32_t i = b + 1; i < e - 1; i++)
      if (g.pts[i].x == a.x && g.pts[i].y == a.y) return KVR_INVALID_RING;
  }
  return KVR_SUCCESS;
}

/* Crossing-number test of p against a closed ring: 1 inside, 0 outside,
 * -1 on its boundary. */
int S_point_in_ring(const KvrsIntPoint &p, const KvrsIntPoint *r, int32_t n) {
  bool inside = false;
  double px = static_cast<double>(p.x), py = static_cast<double>(p.y);
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    double xi = static_cast<double>(r[i].x), yi = static_cast<double>(r[i].y);
    double xj = static_cast<double>(r[j].x), yj = static_cast<double>(r[j].y);
    double cross = (xj - xi) * (py - yi) - (yj - yi) * (px - xi);
    if (cross == 0.0 && std::min(xi, xj) <= px && px <= std::max(xi, xj) &&
        std::min(yi, yj) <= py && py <= std::max(yi, yj))
      return -1;
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside ? 1 : 0;
}

/* Whether hole ring h lies in outer ring o: decided by the first hole
 * vertex not on o's boundary (a hole touching everywhere counts as in). */
bool S_ring_in_ring(const KvrsIntPoint *h, int32_t nh, const KvrsIntPoint *o, int32_t no) {
  for (int32_t i = 0; i < nh; i++) {
    int where = S_point_in_ring(h[i], o, no);
    if (where >= 0) return where == 1;
  }
  return true;
}

struct RingBox {
  int64_t minx, miny, maxx, maxy;
};

RingBox S_ring_box(const KvrsIntPoint *p, int32_t n) {
  RingBox b{p[0].x, p[0].y, p[0].x, p[0].y};
  for (int32_t i = 1; i < n; i++) {
    b.minx = std::min(b.minx, p[i].x), b.maxx = std::max(b.maxx, p[i].x);
    b.miny = std::min(b.miny, p[i].y), b.maxy = std::max(b.maxy, p[i].y);
  }
  return b;
}

bool S_box_inside(const RingBox &in, const RingBox &out) {
  return in.minx >= out.minx && in.maxx <= out.maxx && in.miny >= out.miny && in.maxy <= out.maxy;
}

/* Parent of each ring (-1 for outer rings). Trusted input: a clockwise
 * ring (after the buffer's rings were turned) is a hole of the outer ring
 * before it. Otherwise by nesting, whatever the orientation: a ring inside
 * an odd number of rings is a hole of the smallest of them. */
std::vector<int32_t> S_ring_parents(const KvrFlat &f, const IntGeom &g, bool trusted) {
  size_t nr = f.paths.size();
  std::vector<int32_t> parent(nr, -1);
  if (trusted) {
    int32_t outer = -1;
    for (size_t r = 0; r < nr; r++) {
      double a2 = kvr_ring_signed_area2(&g.pts[f.paths[r]], S_ring_end(f, r) - f.paths[r]);
      if (a2 < 0.0 && outer >= 0)
        parent[r] = outer;
      else
        outer = static_cast<int32_t>(r);
    }
    return parent;
  }
  std::vector<RingBox> box(nr);
  std::vector<double> area(nr);
  for (size_t r = 0; r < nr; r++) {
    int32_t n = S_ring_end(f, r) - f.paths[r];
    box[r] = S_ring_box(&g.pts[f.paths[r]], n);
    area[r] = std::fabs(kvr_ring_signed_area2(&g.pts[f.paths[r]], n));
  }
  for (size_t r = 0; r < nr; r++) {
    int depth = 0;
    int32_t smallest = -1;
    for (size_t o = 0; o < nr; o++) {
      if (o == r || !S_box_inside(box[r], box[o]) || area[o] < area[r]) continue;
      if (area[o] == area[r] && o > r) continue;  // of two equal rings the first holds the second
      int32_t no = S_ring_end(f, o) - f.paths[o], nh = S_ring_end(f, r) - f.paths[r];
      if (!S_ring_in_ring(&g.pts[f.paths[r]], nh, &g.pts[f.paths[o]], no)) continue;
      depth++;
      if (smallest < 0 || area[o] < area[smallest]) smallest = static_cast<int32_t>(o);
    }
    if (depth % 2 == 1) parent[r] = smallest;
  }
  return parent;
}

/* Ring order and polygon starts for rings that the source did not group:
 * outer rings in their order, each followed by its holes. */
void S_group_rings(const KvrFlat &f, const IntGeom &g, bool trusted, std::vector<int32_t> *order,
                   std::vector<int32_t> *polys) {
  std::vector<int32_t> parent = S_ring_parents(f, g, trusted);
  for (size_t o = 0; o < parent.size(); o++) {
    if (parent[o] >= 0) continue;
    polys->push_back(static_cast<int32_t>(order->size()));
    order->push_back(static_cast<int32_t>(o));
    for (size_t h = 0; h < parent.size(); h++)
      if (parent[h] == static_cast<int32_t>(o)) order->push_back(static_cast<int32_t>(h));
  }
}

/* Point index map old -> new for a ring order. */
std::vector<int32_t> S_point_map(const KvrFlat &f, const std::vector<int32_t> &order,
                                 std::vector<int32_t> *new_ring_starts) {
  std::vector<int32_t> map(f.pts.size());
  int32_t next = 0;
  for (int32_t r : order) {
    new_ring_starts->push_back(next);
    for (int32_t i = f.paths[r]; i < S_ring_end(f, r); i++) map[i] = next++;
  }
  return map;
}

int16_t S_dims(const KvrFlat &f) {
  return static_cast<int16_t>((f.has_z ? KVR_DIM_Z : 0) | (f.has_m ? KVR_DIM_M : 0) |
                              (f.has_ids ? KVR_DIM_IDS : 0));
}

/* Fill the record: points in the given order (identity when map empty). */
int S_fill(KvrShape s, const KvrFlat &f, const IntGeom &g, const std::vector<int32_t> &map,
           const std::vector<int32_t> &parts) {
  int32_t n = static_cast<int32_t>(f.pts.size());
  int32_t nparts = static_cast<int32_t>(parts.size());
  int rc = KvrsShapeReserve(s, n, nparts, static_cast<int32_t>(f.curves.size()), S_dims(f));
  if (rc != KVR_SUCCESS) return rc;
  for (int32_t i = 0; i < n; i++) {
    int32_t k = map.empty() ? i : map[i];
    s->points[k] = g.pts[i];
    if (f.has_z) s->zvalues[k] = g.z[i];
    if (f.has_m) s->mvalues[k] = g.m[i];
    if (f.has_ids) s->point_ids[k] = f.ids[i];
  }
  if (nparts > 0) std::memcpy(s->parts, parts.data(), nparts * sizeof(int32_t));
  for (size_t i = 0; i < f.curves.size(); i++) {
    s->curves[i] = f.curves[i];
    if (!map.empty()) s->curves[i].start = map[f.curves[i].start];
  }
  s->numofpts = n;
  s->nparts = nparts;
  s->ncurves = static_cast<int32_t>(f.curves.size());
  s->entity = kvr_flat_entity(f, nparts);
  return KVR_SUCCESS;
}

/* Parts of the record and the point map for each kind. */
void S_layout(const KvrFlat &f, const IntGeom &g, KvrLoadCheck check, std::vector<int32_t> *map,
              std::vector<int32_t> *parts) {
  int32_t n = static_cast<int32_t>(f.pts.size());
  if (n == 0) return;
  if (f.kind == KvrKind::Point || f.kind == KvrKind::MultiPoint) {
    parts->resize(n);
    std::iota(parts->begin(), parts->end(), 0);
  } else if (f.kind == KvrKind::Line) {
    *parts = f.paths;
  } else if (f.kind == KvrKind::Polygon) {
    std::vector<int32_t> order, polys = f.polys;
    if (polys.empty()) {
      S_group_rings(f, g, check == KvrLoadCheck::Trusted, &order, &polys);
    } else {
      order.resize(f.paths.size());
      std::iota(order.begin(), order.end(), 0);
    }
    std::vector<int32_t> ring_starts;
    *map = S_point_map(f, order, &ring_starts);
    for (int32_t p : polys) parts->push_back(ring_starts[p]);
  }
}

/* Outer rings counter-clockwise, holes clockwise. */
void S_normalise_rings(KvrShape s) {
  std::vector<int32_t> rings;
  for (int32_t p = 0; p < s->nparts; p++) {
    rings.clear();
    kvr_part_rings(s, p, &rings);
    int32_t pe = kvr_part_end(s, p);
    for (size_t r = 0; r < rings.size(); r++) {
      int32_t b = rings[r], e = r + 1 < rings.size() ? rings[r + 1] : pe;
      double a2 = kvr_ring_signed_area2(&s->points[b], e - b);
      if ((r == 0 && a2 < 0.0) || (r > 0 && a2 > 0.0)) kvr_reverse_range(s, b, e);
    }
  }
}

/* The general path: every form, step by step (steps 2 to 5). */
int S_load_general(KvrShape shape, KvrFlat &f, KvrLoadCheck check) {
  kvr_flat_materialize(&f);
  if (f.rings_clockwise) {
    kvr_flat_reverse_rings(&f);
    f.rings_clockwise = false;
  }
  // Scratch kept per thread: nothing below re-enters the loader before the
  // record is filled.
  thread_local IntGeom g;
  g.z.clear(), g.m.clear();
  int rc = S_convert(shape->coordref, f, &g);
  if (rc != KVR_SUCCESS) return rc;
  S_drop_repeats(f, g);
  if (f.kind == KvrKind::Polygon &&
      (rc = S_check_ring_ends(f, g, check == KvrLoadCheck::Trusted)) != KVR_SUCCESS)
    return rc;
  std::vector<int32_t> map, parts;
  S_layout(f, g, check, &map, &parts);
  if ((rc = S_fill(shape, f, g, map, parts)) != KVR_SUCCESS ||
      (rc = kvr_check_curve_bounds(shape)) != KVR_SUCCESS) {
    KvrShapeMakeNil(shape);
    return rc;
  }
  if (f.kind == KvrKind::Polygon && check != KvrLoadCheck::Trusted) S_normalise_rings(shape);
  kvr_compute_envelope(shape);
  kvr_compute_measures(shape);
  return KVR_SUCCESS;
}

}  // namespace

int16_t kvr_flat_entity(const KvrFlat &f, int32_t nparts) {
  bool multi = f.multi || nparts > 1;
  switch (f.kind) {
    case KvrKind::Point:
      return KVR_ENTITY_POINT;
    case KvrKind::MultiPoint:
      return KVR_ENTITY_MULTIPOINT;
    case KvrKind::Line:
      return multi ? KVR_ENTITY_MULTISIMPLE_LINE : KVR_ENTITY_SIMPLE_LINE;
    case KvrKind::Polygon:
      return multi ? KVR_ENTITY_MULTIAREA : KVR_ENTITY_AREA;
    case KvrKind::Nil:
      break;
  }
  return KVR_ENTITY_NIL;
}

int kvr_load_flat(KvrShape shape, KvrFlat &f, KvrLoadCheck check, bool keep_invalid) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  KvrShapeMakeNil(shape);
  if (!kvr_coordref_usable(shape->coordref)) return KVR_INVALID_COORDREF;
  if ((rc = S_check_structure(f)) != KVR_SUCCESS) return rc;
  rc = kvr_load_direct(shape, f, check);
  if (rc == KVR_LOAD_DECLINED && (rc = S_load_general(shape, f, check)) != KVR_SUCCESS) return rc;
  if (check == KvrLoadCheck::Trusted) {
    if (shape->entity & KVR_ENTITY_SIMPLE_LINE)
      shape->entity =
          static_cast<int16_t>((shape->entity & KVR_ENTITY_MULTIPART) | KVR_ENTITY_LINE);
    return KVR_SUCCESS;
  }
  if (f.kind == KvrKind::Line && check != KvrLoadCheck::LinesKnown)
    rc = kvr_geos_classify_lines(shape);
  if (rc == KVR_SUCCESS && check == KvrLoadCheck::Full) rc = KvrsShapeVerify(shape);
  if (rc != KVR_SUCCESS && !keep_invalid) KvrShapeMakeNil(shape);
  return rc;
}

void kvr_flat_materialize(KvrFlat *f) {
  const KvrRawPoints &r = f->raw;
  if (!r.present) return;
  size_t n = static_cast<size_t>(r.n);
  f->pts.resize(n);
  for (size_t i = 0; i < n; i++)
    f->pts[i] = {
        r.swap ? kvr::load_f64<true>(r.xy + 16 * i) : kvr::load_f64<false>(r.xy + 16 * i),
        r.swap ? kvr::load_f64<true>(r.xy + 16 * i + 8) : kvr::load_f64<false>(r.xy + 16 * i + 8)};
  auto values = [&](const unsigned char *p, std::vector<double> *v) {
    v->resize(n);
    for (size_t i = 0; i < n; i++)
      (*v)[i] = r.swap ? kvr::load_f64<true>(p + 8 * i) : kvr::load_f64<false>(p + 8 * i);
  };
  if (f->has_z) values(r.z, &f->z);
  if (f->has_m) values(r.m, &f->m);
  if (f->has_ids) {
    f->ids.resize(n);
    for (size_t i = 0; i < n; i++)
      f->ids[i] = r.swap ? kvr::load_i32<true>(r.ids + 4 * i) : kvr::load_i32<false>(r.ids + 4 * i);
  }
  f->raw = KvrRawPoints{};
}

void kvr_flat_reverse_rings(KvrFlat *f) {
  if (f->kind != KvrKind::Polygon) return;
  int32_t n = static_cast<int32_t>(f->pts.size());
  for (size_t r = 0; r < f->paths.size(); r++) {
    int32_t b = f->paths[r], e = r + 1 < f->paths.size() ? f->paths[r + 1] : n;
    if (b < 0 || e > n || b >= e) continue;  // refused by the structure check
    std::reverse(f->pts.begin() + b, f->pts.begin() + e);
    if (f->has_z) std::reverse(f->z.begin() + b, f->z.begin() + e);
    if (f->has_m) std::reverse(f->m.begin() + b, f->m.begin() + e);
    if (f->has_ids) std::reverse(f->ids.begin() + b, f->ids.begin() + e);
    for (KvrsCurve &c : f->curves) {
      if (c.start < b || c.start + 1 >= e) continue;
      c.start = b + e - 2 - c.start;
      if (c.type == KVR_CURVE_CIRCULAR_ARC) c.bits ^= KVR_ARC_CCW;
    }
  }
}

int kvr_shape_to_flat(KvrShape s, KvrFlat *f) {
  int rc = kvr_check_active(s);
  if (rc != KVR_SUCCESS) return rc;
  KvrCoordRef c = s->coordref;
  if (!kvr_coordref_usable(c)) return KVR_INVALID_COORDREF;
  int base = s->entity & ~KVR_ENTITY_MULTIPART;
  bool multi = (s->entity & KVR_ENTITY_MULTIPART) != 0;
  f->kind = base == KVR_ENTITY_POINT  ? (multi ? KvrKind::MultiPoint : KvrKind::Point)
            : base == KVR_ENTITY_AREA ? KvrKind::Polygon
            : base == KVR_ENTITY_NIL  ? KvrKind::Nil
                                      : KvrKind::Line;
  f->multi = multi;
  f->has_z = s->dims & KVR_DIM_Z;
  f->has_m = s->dims & KVR_DIM_M;
  f->has_ids = s->dims & KVR_DIM_IDS;
  int32_t n = s->numofpts;
  f->pts.resize(n);
  for (int32_t i = 0; i < n; i++)
    kvr_to_plane2(s->points[i].x, s->points[i].y, c->falsex, c->falsey, c->xyunits, &f->pts[i].x,
                  &f->pts[i].y);
  auto values = [n](const int64_t *v, double origin, double units, std::vector<double> *out) {
    out->resize(n);
    double *o = out->data();
    int32_t i = 0;
    for (; i + 1 < n; i += 2)
      kvr_to_plane2(v[i], v[i + 1], origin, origin, units, &o[i], &o[i + 1]);
    if (i < n) o[i] = kvr_to_plane(v[i], origin, units);
  };
  if (f->has_z) values(s->zvalues, c->falsez, c->zunits, &f->z);
  if (f->has_m) values(s->mvalues, c->falsem, c->munits, &f->m);
  if (f->has_ids) f->ids.assign(s->point_ids, s->point_ids + n);
  f->curves.assign(s->curves, s->curves + s->ncurves);
  if (f->kind == KvrKind::Line) f->paths.assign(s->parts, s->parts + s->nparts);
  if (f->kind == KvrKind::Polygon) {
    for (int32_t p = 0; p < s->nparts; p++) {
      f->polys.push_back(static_cast<int32_t>(f->paths.size()));
      kvr_part_rings(s, p, &f->paths);
    }
  }
  return KVR_SUCCESS;
}

/* kvr_verify.cpp -- verification of shapes, joined rings (inclusions
 * linked to their outer ring by a corridor) and their split into rings,
 * and the densification of curves for geometric tests.
 *
 * Verification, in order (nothing is changed until every check passed):
 *   1. record invariants (KvrsShapeCheck) and a usable reference;
 *   2. counts by entity, coordinates within the precision range;
 *   3. rings closed and of >= 4 points (a plainly simple single ring,
 *      which passes 3 to 5, goes straight to 6 for its one ring);
 *   4. joined rings split (on a copy) unless inclusions are rings;
 *   5. topology through GEOS (areas valid, simple lines simple);
 *   6. orientation normalised, envelope and measures recomputed (the
 *      single ring's envelope from the bounds step 2 gathered, its length
 *      left to be computed when asked for).
 * Not here: the GEOS bridge (kvr_geos.cpp).
 */
#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "kvr_internal.h"

namespace {

/* The points' envelope as it is gathered while their bounds are checked
 * (empty: min above max). */
struct Bounds {
  int64_t minx = INT64_MAX, miny = INT64_MAX, maxx = INT64_MIN, maxy = INT64_MIN;
};

int S_check_counts(KvrShape s, Bounds *bounds) {
  int base = s->entity & ~KVR_ENTITY_MULTIPART;
  int64_t lim = kvr_max_system(s->coordref);
  Bounds b;
  for (int32_t i = 0; i < s->numofpts; i++) {
    const KvrsIntPoint &p = s->points[i];
    b.minx = p.x < b.minx ? p.x : b.minx, b.maxx = p.x > b.maxx ? p.x : b.maxx;
    b.miny = p.y < b.miny ? p.y : b.miny, b.maxy = p.y > b.maxy ? p.y : b.maxy;
  }
  // Every point within the range: its envelope is.
  if (s->numofpts > 0 && (b.maxx > lim || b.minx < -lim || b.maxy > lim || b.miny < -lim))
    return KVR_COORD_OUT_OF_BOUNDS;
  *bounds = b;
  if (base == KVR_ENTITY_POINT) {
    if (s->entity == KVR_ENTITY_POINT && s->numofpts > 1) return KVR_INVALID_NUM_POINTS;
    if (s->nparts != s->numofpts) return KVR_INVALID_PART;
    for (int32_t i = 0; i < s->nparts; i++)
      if (s->parts[i] != i) return KVR_INVALID_PART;
    return s->ncurves == 0 ? KVR_SUCCESS : KVR_INVALID_CURVE;
  }
  if (base == KVR_ENTITY_LINE || base == KVR_ENTITY_SIMPLE_LINE) {
    for (int32_t p = 0; p < s->nparts; p++)
      if (kvr_part_end(s, p) - kvr_part_begin(s, p) < 2) return KVR_INVALID_NUM_POINTS;
  }
  return KVR_SUCCESS;
}

int S_check_rings(KvrShape s) {
  if ((s->entity & ~KVR_ENTITY_MULTIPART) != KVR_ENTITY_AREA) return KVR_SUCCESS;
  std::vector<int32_t> rings;
  for (int32_t p = 0; p < s->nparts; p++) {
    rings.clear();
    kvr_part_rings(s, p, &rings);
    int32_t pe = kvr_part_end(s, p);
    for (size_t r = 0; r < rings.size(); r++) {
      int32_t b = rings[r], e = r + 1 < rings.size() ? rings[r + 1] : pe;
      if (e - b < 4) return e - b < 2 ? KVR_RING_NOT_CLOSED : KVR_INVALID_RING;
      if (s->points[b].x != s->points[e - 1].x || s->points[b].y != s->points[e - 1].y)
        return KVR_RING_NOT_CLOSED;
    }
  }
  return KVR_SUCCESS;
}

bool S_ring_repeats_vertex(const KvrsIntPoint *p, int32_t n) {
  std::vector<std::pair<int64_t, int64_t>> v;
  v.reserve(n);
  for (int32_t i = 0; i + 1 < n; i++) v.emplace_back(p[i].x, p[i].y);
  std::sort(v.begin(), v.end());
  return std::adjacent_find(v.begin(), v.end()) != v.end();
}

}  // namespace

void kvr_normalise_rings(KvrShape s) {
  std::vector<int32_t> rings;
  if ((s->entity & ~KVR_ENTITY_MULTIPART) == KVR_ENTITY_AREA) {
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
  kvr_compute_envelope(s);
  kvr_compute_measures(s);
}

namespace {

/* The one ring of a plainly simple polygon (kvr_plainly_simple_polygon:
 * one part, no curves, closed, its start not coming back before its end)
 * normalised as kvr_normalise_rings does it, without looking for its
 * rings: the same orientation, envelope and area, each sum run in the same
 * order over the same points. The envelope of x and y is the points'
 * bounds as checked (within 2^53, so as kvr_compute_envelope keeps them);
 * the length, the same sum, is computed when asked for (KvrShapeGetLength),
 * as after a load. */
void S_normalise_one_ring(KvrShape s, const Bounds &b) {
  const int32_t n = s->numofpts;
  double a2 = kvr_ring_signed_area2(s->points, n);
  if (a2 < 0.0) {
    kvr_reverse_range(s, 0, n);
    a2 = kvr_ring_signed_area2(s->points, n);  // turned: summed again from its new start
  }
  if (s->dims & (KVR_DIM_Z | KVR_DIM_M)) {
    kvr_compute_envelope(s);  // and the z and m ranges
  } else {
    s->minx = b.minx, s->miny = b.miny, s->maxx = b.maxx, s->maxy = b.maxy;
    s->minz = s->maxz = s->minm = s->maxm = 0;
  }
  s->area = std::fabs(a2) / 2;
  s->len = 0.0;
  s->flags = (s->flags | KVR_SHAPE_AREA_VALID) & ~KVR_SHAPE_LENGTH_VALID;
}

/* Plane rings of a GEOS polygon appended to flat (z, m, ids looked up by
 * their system-unit position in the original shape). */
void S_add_polygon(GEOSContextHandle_t h, const GEOSGeometry *poly, KvrShape s,
                   const std::map<std::pair<int64_t, int64_t>, int32_t> &where, const KvrFlat &orig,
                   KvrFlat *out) {
  int nholes = GEOSGetNumInteriorRings_r(h, poly);
  out->polys.push_back(static_cast<int32_t>(out->paths.size()));
  KvrCoordRef c = s->coordref;
  for (int r = -1; r < nholes; r++) {
    const GEOSGeometry *ring =
        r < 0 ? GEOSGetExteriorRing_r(h, poly) : GEOSGetInteriorRingN_r(h, poly, r);
    const GEOSCoordSequence *seq = GEOSGeom_getCoordSeq_r(h, ring);
    unsigned n = 0;
    GEOSCoordSeq_getSize_r(h, seq, &n);
    out->paths.push_back(static_cast<int32_t>(out->pts.size()));
    for (unsigned i = 0; i < n; i++) {
      double x = 0, y = 0;
      GEOSCoordSeq_getXY_r(h, seq, i, &x, &y);
      auto it = where.find({static_cast<int64_t>(x), static_cast<int64_t>(y)});
      int32_t k = it == where.end() ? 0 : it->second;
      out->pts.push_back({x / c->xyunits + c->falsex, y / c->xyunits + c->falsey});
      if (out->has_z) out->z.push_back(orig.z[k]);
      if (out->has_m) out->m.push_back(orig.m[k]);
      if (out->has_ids) out->ids.push_back(orig.ids[k]);
    }
  }
}

/* Rebuild part p from its edges without the corridors (edges run twice). */
int S_split_part(KvrShape s, int32_t p, const KvrFlat &orig, KvrFlat *out) {
  GEOSContextHandle_t h = kvr_geos();
  std::map<std::pair<std::pair<int64_t, int64_t>, std::pair<int64_t, int64_t>>, int> edges;
  std::map<std::pair<int64_t, int64_t>, int32_t> where;
  for (int32_t i = kvr_part_begin(s, p); i < kvr_part_end(s, p); i++) {
    std::pair<int64_t, int64_t> a{s->points[i].x, s->points[i].y};
    where.emplace(a, i);
    if (i + 1 >= kvr_part_end(s, p)) break;
    std::pair<int64_t, int64_t> b{s->points[i + 1].x, s->points[i + 1].y};
    if (a != b) edges[std::minmax(a, b)]++;
  }
  std::vector<GEOSGeometry *> lines;
  for (const auto &[e, count] : edges) {
    if (count % 2 == 0) continue;  // a corridor: run forth and back
    double xy[4] = {static_cast<double>(e.first.first), static_cast<double>(e.first.second),
                    static_cast<double>(e.second.first), static_cast<double>(e.second.second)};
    lines.push_back(GEOSGeom_createLineString_r(h, GEOSCoordSeq_copyFromBuffer_r(h, xy, 2, 0, 0)));
  }
  GEOSGeometry *res = GEOSPolygonize_valid_r(h, lines.data(), static_cast<unsigned>(lines.size()));
  for (GEOSGeometry *g : lines) GEOSGeom_destroy_r(h, g);
  if (res == nullptr) return KVR_GEOMETRY_ENGINE;
  int n = GEOSGetNumGeometries_r(h, res);
  for (int i = 0; i < n; i++) {
    const GEOSGeometry *poly = GEOSGetGeometryN_r(h, res, i);
    if (GEOSGeomTypeId_r(h, poly) == GEOS_POLYGON && !GEOSisEmpty_r(h, poly))
      S_add_polygon(h, poly, s, where, orig, out);
  }
  GEOSGeom_destroy_r(h, res);
  return KVR_SUCCESS;
}

/* Copy part p of the plane form as it is. */
void S_copy_part(const KvrFlat &f, int32_t p, KvrFlat *out) {
  int32_t r0 = f.polys[p];
  int32_t r1 = p + 1 < static_cast<int32_t>(f.polys.size()) ? f.polys[p + 1]
                                                            : static_cast<int32_t>(f.paths.size());
  out->polys.push_back(static_cast<int32_t>(out->paths.size()));
  for (int32_t r = r0; r < r1; r++) {
    int32_t b = f.paths[r], e = r + 1 < static_cast<int32_t>(f.paths.size())
                                    ? f.paths[r + 1]
                                    : static_cast<int32_t>(f.pts.size());
    out->paths.push_back(static_cast<int32_t>(out->pts.size()));
    for (int32_t i = b; i < e; i++) {
      out->pts.push_back(f.pts[i]);
      if (f.has_z) out->z.push_back(f.z[i]);
      if (f.has_m) out->m.push_back(f.m[i]);
      if (f.has_ids) out->ids.push_back(f.ids[i]);
    }
  }
}

bool S_part_has_joined_rings(KvrShape s, int32_t p) {
  std::vector<int32_t> rings;
  kvr_part_rings(s, p, &rings);
  int32_t pe = kvr_part_end(s, p);
  for (size_t r = 0; r < rings.size(); r++) {
    int32_t b = rings[r], e = r + 1 < rings.size() ? rings[r + 1] : pe;
    if (S_ring_repeats_vertex(&s->points[b], e - b)) return true;
  }
  return false;
}

}  // namespace

extern "C" int KvrShapeHasJoinedRings(KvrShape shape) {
  if (kvr_check_active(shape) != KVR_SUCCESS || KvrsShapeCheck(shape) != KVR_SUCCESS) return 0;
  if ((shape->entity & ~KVR_ENTITY_MULTIPART) != KVR_ENTITY_AREA) return 0;
  for (int32_t p = 0; p < shape->nparts; p++)
    if (S_part_has_joined_rings(shape, p)) return 1;
  return 0;
}

extern "C" int KvrShapeInclusionsToRings(KvrShape shape) {
  int rc = KvrsShapeCheck(shape);
  if (rc != KVR_SUCCESS) return rc;
  if (!KvrShapeHasJoinedRings(shape)) return KvrShapeSetInclusionsAreRings(shape, 1);
  if (!kvr_coordref_usable(shape->coordref)) return KVR_INVALID_COORDREF;
  if ((rc = KvrsShapeGenerateParametricPts(shape)) != KVR_SUCCESS) return rc;
  KvrFlat orig, out;
  if ((rc = kvr_shape_to_flat(shape, &orig)) != KVR_SUCCESS) return rc;
  out.kind = KvrKind::Polygon;
  out.multi = orig.multi;
  out.has_z = orig.has_z, out.has_m = orig.has_m, out.has_ids = orig.has_ids;
  for (int32_t p = 0; p < shape->nparts && rc == KVR_SUCCESS; p++) {
    if (S_part_has_joined_rings(shape, p))
      rc = S_split_part(shape, p, orig, &out);
    else
      S_copy_part(orig, p, &out);
  }
  if (rc != KVR_SUCCESS) return rc;
  if (out.pts.empty()) out.kind = KvrKind::Nil, out.paths.clear(), out.polys.clear();
  int32_t fid = shape->fid;
  rc = kvr_load_flat(shape, out, KvrLoadCheck::Structure, false);
  shape->fid = fid;
  KvrShapeSetInclusionsAreRings(shape, 1);
  return rc;
}

extern "C" int KvrsShapeVerify(KvrShape shape) {
  int rc = KvrsShapeCheck(shape);
  if (rc != KVR_SUCCESS) return rc;
  if (!kvr_coordref_usable(shape->coordref)) return KVR_INVALID_COORDREF;
  Bounds bounds;
  if ((rc = S_check_counts(shape, &bounds)) != KVR_SUCCESS) return rc;
  if (kvr_plainly_simple_polygon(shape)) {
    // One simple ring, closed and of at least four points: nothing for the
    // ring check, the split of joined rings or GEOS to find.
    S_normalise_one_ring(shape, bounds);
    shape->flags |= KVR_SHAPE_VERIFIED;
    return KVR_SUCCESS;
  }
  if ((rc = S_check_rings(shape)) != KVR_SUCCESS) return rc;
  if (!(shape->flags & KVR_SHAPE_INCLUSIONS_ARE_RINGS) && KvrShapeHasJoinedRings(shape)) {
    KvrShape work = nullptr;
    if ((rc = KvrShapeCreate(shape->coordref, &work)) != KVR_SUCCESS) return rc;
    rc = KvrShapeDuplicate(shape, work);
    if (rc == KVR_SUCCESS) rc = KvrShapeInclusionsToRings(work);
    if (rc == KVR_SUCCESS) rc = kvr_geos_check_topology(work);
    if (rc == KVR_SUCCESS) rc = KvrShapeDuplicate(work, shape);
    KvrShapeFree(work);
    if (rc != KVR_SUCCESS) return rc;
  } else if ((rc = kvr_geos_check_topology(shape)) != KVR_SUCCESS) {
    return rc;
  }
  kvr_normalise_rings(shape);
  shape->flags |= KVR_SHAPE_VERIFIED;
  return KVR_SUCCESS;
}

extern "C" int KvrsShapeGenerateParametricPts(KvrShape shape) {
  int rc = KvrsShapeCheck(shape);
  if (rc != KVR_SUCCESS || shape->ncurves == 0) return rc;
  KvrFlat f, out;
  if ((rc = kvr_shape_to_flat(shape, &f)) != KVR_SUCCESS) return rc;
  std::vector<int32_t> ci(f.pts.size(), -1);
  for (size_t i = 0; i < f.curves.size(); i++) ci[f.curves[i].start] = static_cast<int32_t>(i);
  out = f;
  out.pts.clear(), out.z.clear(), out.m.clear(), out.ids.clear(), out.curves.clear();
  out.paths.clear();
  size_t next_path = 0;
  std::vector<KvrShapePoint> arc;
  for (size_t i = 0; i < f.pts.size(); i++) {
    while (next_path < f.paths.size() && f.paths[next_path] == static_cast<int32_t>(i)) {
      out.paths.push_back(static_cast<int32_t>(out.pts.size()));
      next_path++;
    }
    out.pts.push_back(f.pts[i]);
    if (f.has_z) out.z.push_back(f.z[i]);
    if (f.has_m) out.m.push_back(f.m[i]);
    if (f.has_ids) out.ids.push_back(f.ids[i]);
    arc.clear();
    if (ci[i] < 0 || !kvr_densify_arc(f.curves[ci[i]], f.pts[i], f.pts[i + 1], &arc)) continue;
    for (size_t k = 0; k < arc.size(); k++) {
      double t = static_cast<double>(k + 1) / static_cast<double>(arc.size() + 1);
      out.pts.push_back(arc[k]);
      if (f.has_z) out.z.push_back(f.z[i] + (f.z[i + 1] - f.z[i]) * t);
      if (f.has_m) out.m.push_back(f.m[i] + (f.m[i + 1] - f.m[i]) * t);
      if (f.has_ids) out.ids.push_back(0);
    }
  }
  int32_t fid = shape->fid;
  int16_t entity = shape->entity;
  rc = kvr_load_flat(shape, out, KvrLoadCheck::Trusted, false);
  shape->fid = fid;
  if (rc == KVR_SUCCESS) shape->entity = entity;
  return rc;
}

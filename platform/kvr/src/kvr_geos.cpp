/* kvr_geos.cpp -- the bridge to GEOS: one reentrant context per thread,
 * shapes as GEOS geometries (in system units, arcs densified), and the
 * topology checks that need them.
 * Not here: relations (kvr_relation.cpp). */
#include <geos_c.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "kvr_internal.h"

namespace {

struct GeosContext {
  GEOSContextHandle_t handle = GEOS_init_r();
  ~GeosContext() { GEOS_finish_r(handle); }
};

GEOSGeometry *S_line(GEOSContextHandle_t h, const std::vector<KvrShapePoint> &pts, bool ring) {
  GEOSCoordSequence *seq = GEOSCoordSeq_copyFromBuffer_r(
      h, reinterpret_cast<const double *>(pts.data()), static_cast<unsigned>(pts.size()), 0, 0);
  if (seq == nullptr) return nullptr;
  return ring ? GEOSGeom_createLinearRing_r(h, seq) : GEOSGeom_createLineString_r(h, seq);
}

void S_destroy_all(GEOSContextHandle_t h, std::vector<GEOSGeometry *> &v) {
  for (GEOSGeometry *g : v)
    if (g) GEOSGeom_destroy_r(h, g);
  v.clear();
}

/* A collection of type t from parts (taking them), or the single part. */
GEOSGeometry *S_collect(GEOSContextHandle_t h, int type, std::vector<GEOSGeometry *> &parts,
                        bool multi) {
  for (GEOSGeometry *g : parts)
    if (g == nullptr) {
      S_destroy_all(h, parts);
      return nullptr;
    }
  if (!multi && parts.size() == 1) {
    GEOSGeometry *g = parts[0];
    parts.clear();
    return g;
  }
  GEOSGeometry *c =
      GEOSGeom_createCollection_r(h, type, parts.data(), static_cast<unsigned>(parts.size()));
  if (c == nullptr) S_destroy_all(h, parts);
  parts.clear();
  return c;
}

GEOSGeometry *S_polygon(GEOSContextHandle_t h, KvrShape s, const std::vector<int32_t> &ci,
                        int32_t p) {
  std::vector<int32_t> rings;
  kvr_part_rings(s, p, &rings);
  int32_t pe = kvr_part_end(s, p);
  std::vector<GEOSGeometry *> lr;
  std::vector<KvrShapePoint> pts;
  for (size_t r = 0; r < rings.size(); r++) {
    kvr_outline(s, ci, rings[r], r + 1 < rings.size() ? rings[r + 1] : pe, &pts);
    lr.push_back(S_line(h, pts, true));
    if (lr.back() == nullptr) {
      S_destroy_all(h, lr);
      return nullptr;
    }
  }
  GEOSGeometry *poly =
      GEOSGeom_createPolygon_r(h, lr[0], lr.data() + 1, static_cast<unsigned>(lr.size() - 1));
  if (poly == nullptr) S_destroy_all(h, lr);
  return poly;
}

/* Sign of (b - a) x (c - a), exact for system units (|v| <= 2^53). */
int S_orient(const KvrsIntPoint &a, const KvrsIntPoint &b, const KvrsIntPoint &c) {
  __int128 d = static_cast<__int128>(b.x - a.x) * (c.y - a.y) -
               static_cast<__int128>(b.y - a.y) * (c.x - a.x);
  return (d > 0) - (d < 0);
}

/* True when segments pq and uv plainly do not meet: their boxes apart, or
 * one lying wholly on one side of the other's line. */
bool S_apart(const KvrsIntPoint &p, const KvrsIntPoint &q, const KvrsIntPoint &u,
             const KvrsIntPoint &v) {
  if (std::max(p.x, q.x) < std::min(u.x, v.x) || std::max(u.x, v.x) < std::min(p.x, q.x) ||
      std::max(p.y, q.y) < std::min(u.y, v.y) || std::max(u.y, v.y) < std::min(p.y, q.y))
    return true;
  return S_orient(p, q, u) * S_orient(p, q, v) > 0 || S_orient(u, v, p) * S_orient(u, v, q) > 0;
}

constexpr int32_t kMaxPlainRing = 256;
constexpr int32_t kFewEdges = 8;

/* Whether every two edges of the closed ring pt[0..m] that are not
 * neighbours plainly do not meet (S_apart). The pairs whose x ranges
 * overlap are found by a sweep over the edges ordered by their least x;
 * the others are apart by their boxes already, as S_apart would find. */
bool S_edges_apart(const KvrsIntPoint *pt, int32_t m) {
  // A ring of few edges: every pair that is not neighbours, straight (the
  // pairs the sweep passes over are apart by their boxes, as S_apart finds).
  if (m <= kFewEdges) {
    for (int32_t i = 0; i < m; i++)
      for (int32_t j = i + 2; j < m; j++)
        if (!(i == 0 && j == m - 1) && !S_apart(pt[i], pt[i + 1], pt[j], pt[j + 1])) return false;
    return true;
  }
  struct Edge {
    int64_t xlo, xhi, ylo, yhi;
    int32_t i;
  };
  Edge e[kMaxPlainRing];
  for (int32_t i = 0; i < m; i++) {
    const KvrsIntPoint &a = pt[i], &b = pt[i + 1];
    e[i] = Edge{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), i};
  }
  std::sort(e, e + m, [](const Edge &a, const Edge &b) { return a.xlo < b.xlo; });
  for (int32_t k = 0; k < m; k++)
    for (int32_t l = k + 1; l < m && e[l].xlo <= e[k].xhi; l++) {
      if (e[l].yhi < e[k].ylo || e[k].yhi < e[l].ylo) continue;
      int32_t i = std::min(e[k].i, e[l].i), j = std::max(e[k].i, e[l].i);
      if (j == i + 1 || (i == 0 && j == m - 1)) continue;  // neighbours
      if (!S_apart(pt[i], pt[i + 1], pt[j], pt[j + 1])) return false;
    }
  return true;
}

}  // namespace

bool kvr_plainly_simple_polygon(KvrShape s) {
  if ((s->entity & ~KVR_ENTITY_MULTIPART) != KVR_ENTITY_AREA || s->nparts != 1 || s->ncurves != 0)
    return false;
  int32_t b = kvr_part_begin(s, 0), e = kvr_part_end(s, 0), n = e - b;
  if (n < 4 || n > kMaxPlainRing) return false;
  const KvrsIntPoint *pt = s->points + b;
  if (pt[0].x != pt[n - 1].x || pt[0].y != pt[n - 1].y) return false;
  for (int32_t i = 1; i < n - 1; i++)  // one ring: the start comes back only at the end
    if (pt[i].x == pt[0].x && pt[i].y == pt[0].y) return false;
  const int64_t lim = KVR_HIGH_MAX_SYSTEM;
  for (int32_t i = 0; i < n; i++)
    if (pt[i].x > lim || pt[i].x < -lim || pt[i].y > lim || pt[i].y < -lim) return false;
  int32_t m = n - 1;  // edges i: pt[i] -> pt[i + 1]
  int turns = 0;      // 1: a left turn seen, 2: a right one
  for (int32_t i = 0; i < m; i++) {
    const int o = S_orient(pt[i == 0 ? m - 1 : i - 1], pt[i], pt[i + 1]);
    if (o == 0) return false;
    turns |= o > 0 ? 1 : 2;
  }
  // A ring of four edges turning one way throughout is a convex
  // quadrilateral (its turns, each under a half turn, add up to one whole
  // turn): each edge has the edge facing it wholly on one side of its line,
  // as the pairwise test would find. (Three edges make no pair to test.)
  if (m == 4 && turns != 3) return true;
  return S_edges_apart(pt, m);
}

GEOSContextHandle_HS *kvr_geos() {
  thread_local GeosContext ctx;
  return ctx.handle;
}

GEOSGeom_t *kvr_shape_to_geos(KvrShape s, int *status) {
  GEOSContextHandle_t h = kvr_geos();
  *status = KVR_SUCCESS;
  if (s->entity == KVR_ENTITY_NIL) return nullptr;
  if (s->numofpts == 0) return GEOSGeom_createEmptyCollection_r(h, GEOS_GEOMETRYCOLLECTION);
  int base = s->entity & ~KVR_ENTITY_MULTIPART;
  bool multi = (s->entity & KVR_ENTITY_MULTIPART) != 0;
  std::vector<int32_t> ci = kvr_curve_index(s);
  std::vector<GEOSGeometry *> parts;
  std::vector<KvrShapePoint> pts;
  GEOSGeometry *g = nullptr;
  if (base == KVR_ENTITY_POINT) {
    for (int32_t i = 0; i < s->numofpts; i++)
      parts.push_back(GEOSGeom_createPointFromXY_r(h, static_cast<double>(s->points[i].x),
                                                   static_cast<double>(s->points[i].y)));
    g = S_collect(h, GEOS_MULTIPOINT, parts, multi);
  } else if (base == KVR_ENTITY_AREA) {
    for (int32_t p = 0; p < s->nparts; p++) parts.push_back(S_polygon(h, s, ci, p));
    g = S_collect(h, GEOS_MULTIPOLYGON, parts, multi);
  } else {
    for (int32_t p = 0; p < s->nparts; p++) {
      kvr_outline(s, ci, kvr_part_begin(s, p), kvr_part_end(s, p), &pts);
      parts.push_back(S_line(h, pts, false));
    }
    g = S_collect(h, GEOS_MULTILINESTRING, parts, multi);
  }
  if (g == nullptr) *status = KVR_GEOMETRY_ENGINE;
  return g;
}

int kvr_geos_check_topology(KvrShape s) {
  int base = s->entity & ~KVR_ENTITY_MULTIPART;
  if (s->numofpts == 0 || (base != KVR_ENTITY_AREA && base != KVR_ENTITY_SIMPLE_LINE))
    return KVR_SUCCESS;
  if (kvr_plainly_simple_polygon(s)) return KVR_SUCCESS;
  GEOSContextHandle_t h = kvr_geos();
  int rc = KVR_SUCCESS;
  GEOSGeometry *g = kvr_shape_to_geos(s, &rc);
  if (g == nullptr) return rc != KVR_SUCCESS ? rc : KVR_GEOMETRY_ENGINE;
  if (base == KVR_ENTITY_AREA) {
    char *reason = nullptr;
    GEOSGeometry *where = nullptr;
    char valid = GEOSisValidDetail_r(h, g, 0, &reason, &where);
    if (valid == 0)
      rc = (reason && std::strstr(reason, "elf-intersection")) ? KVR_SELF_INTERSECTING
                                                               : KVR_INVALID_RING;
    else if (valid != 1)
      rc = KVR_GEOMETRY_ENGINE;
    if (reason) GEOSFree_r(h, reason);
    if (where) GEOSGeom_destroy_r(h, where);
  } else {
    int n = GEOSGetNumGeometries_r(h, g);
    for (int i = 0; i < n && rc == KVR_SUCCESS; i++) {
      char simple = GEOSisSimple_r(h, GEOSGetGeometryN_r(h, g, i));
      rc = simple == 1 ? KVR_SUCCESS : simple == 0 ? KVR_SELF_INTERSECTING : KVR_GEOMETRY_ENGINE;
    }
  }
  GEOSGeom_destroy_r(h, g);
  return rc;
}

int kvr_geos_classify_lines(KvrShape s) {
  int base = s->entity & ~KVR_ENTITY_MULTIPART;
  if (base != KVR_ENTITY_LINE && base != KVR_ENTITY_SIMPLE_LINE) return KVR_SUCCESS;
  int16_t multi = static_cast<int16_t>(s->entity & KVR_ENTITY_MULTIPART);
  s->entity = static_cast<int16_t>(multi | KVR_ENTITY_SIMPLE_LINE);
  int rc = kvr_geos_check_topology(s);
  if (rc == KVR_SELF_INTERSECTING) {
    s->entity = static_cast<int16_t>(multi | KVR_ENTITY_LINE);
    rc = KVR_SUCCESS;
  }
  return rc;
}

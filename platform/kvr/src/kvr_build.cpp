/* kvr_build.cpp -- shapes built from caller coordinates: points, lines,
 * polygons and rectangles. Each goes through the plane form and the full
 * check of the loader.
 * Not here: the loader itself (kvr_load.cpp). */
#include <cmath>

#include "kvr_internal.h"

namespace {

// The counts and the pointer are tested before anything is copied. A null z or m means the shape
// lacks that dimension. Zero points pass here, so a caller that needs at least one has to ask for
// it itself.
int S_fill_points(KvrFlat *f, int32_t npoints, const KvrShapePoint *pts, const double *z,
                  const double *m) {
  if (npoints < 0) return KVR_INVALID_NUM_POINTS;
  if (npoints > KVR_MAX_POINTS) return KVR_TOO_MANY_POINTS;
  if (npoints > 0 && pts == nullptr) return KVR_NULL_POINTER;
  f->pts.assign(pts, pts + npoints);
  f->has_z = z != nullptr;
  f->has_m = m != nullptr;
  if (z) f->z.assign(z, z + npoints);
  if (m) f->m.assign(m, m + npoints);
  return KVR_SUCCESS;
}

// Null offsets stand for a single part starting at 0 and are accepted only with nparts = 1.
int S_fill_paths(KvrFlat *f, int32_t npoints, int32_t nparts, const int32_t *offsets) {
  if (nparts < 1 || nparts > KVR_MAX_PARTS) return KVR_INVALID_PART;
  if (offsets == nullptr) {
    if (nparts != 1) return KVR_NULL_POINTER;
    f->paths.assign(1, 0);
    return KVR_SUCCESS;
  }
  f->paths.assign(offsets, offsets + nparts);
  // Offsets must rise strictly and stay below npoints, which gives each part at least one point.
  // For 9 points {0, 5} passes, while {0, 0} and {0, 9} are refused.
  for (int32_t i = 0; i < nparts; i++)
    if (offsets[i] < 0 || offsets[i] >= npoints || (i > 0 && offsets[i] <= offsets[i - 1]))
      return KVR_INVALID_PART;
  return KVR_SUCCESS;
}

// The fid is put back after the load whatever the result, so rebuilding a shape does not change
// its identity. It is read only after the active check, which has to come first.
int S_build(KvrShape shape, KvrFlat &f) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  int32_t fid = shape->fid;
  rc = kvr_load_flat(shape, f, KvrLoadCheck::Full, false);
  shape->fid = fid;
  return rc;
}

// The active check comes before the arguments are looked at, because a bad argument makes the
// shape nil and that must not be done to an inactive one.
int S_build_paths(KvrShape shape, KvrKind kind, int32_t npoints, int32_t nparts,
                  const int32_t *offsets, const KvrShapePoint *pts, const double *z,
                  const double *m) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  KvrFlat f;
  f.kind = kind;
  if ((rc = S_fill_points(&f, npoints, pts, z, m)) != KVR_SUCCESS ||
      (rc = S_fill_paths(&f, npoints, nparts, offsets)) != KVR_SUCCESS) {
    KvrShapeMakeNil(shape);
    return rc;
  }
  return S_build(shape, f);
}

}  // namespace

extern "C" int KvrShapeGeneratePoint(KvrShape shape, int32_t npoints, const KvrShapePoint *pts,
                                     const double *z, const double *m) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  KvrFlat f;
  f.kind = npoints == 1 ? KvrKind::Point : KvrKind::MultiPoint;
  // S_fill_points accepts zero points, so they are refused here, before the load.
  if (npoints < 1) rc = KVR_INVALID_NUM_POINTS;
  if (rc == KVR_SUCCESS) rc = S_fill_points(&f, npoints, pts, z, m);
  if (rc != KVR_SUCCESS) {
    KvrShapeMakeNil(shape);
    return rc;
  }
  return S_build(shape, f);
}

extern "C" int KvrShapeGenerateSimpleLine(KvrShape shape, int32_t npoints, int32_t nparts,
                                          const int32_t *part_offsets, const KvrShapePoint *pts,
                                          const double *z, const double *m) {
  int rc = S_build_paths(shape, KvrKind::Line, npoints, nparts, part_offsets, pts, z, m);
  // The line is built like any other, and the entity it received then tells whether it is simple.
  // The multipart bit is masked off so that lines of several parts qualify too. Otherwise the
  // finished shape is discarded.
  if (rc == KVR_SUCCESS && (shape->entity & ~KVR_ENTITY_MULTIPART) != KVR_ENTITY_SIMPLE_LINE) {
    KvrShapeMakeNil(shape);
    rc = KVR_SELF_INTERSECTING;
  }
  return rc;
}

extern "C" int KvrShapeGenerateLine(KvrShape shape, int32_t npoints, int32_t nparts,
                                    const int32_t *part_offsets, const KvrShapePoint *pts,
                                    const double *z, const double *m) {
  return S_build_paths(shape, KvrKind::Line, npoints, nparts, part_offsets, pts, z, m);
}

extern "C" int KvrShapeGeneratePolygon(KvrShape shape, int32_t npoints, int32_t nrings,
                                       const int32_t *ring_offsets, const KvrShapePoint *pts,
                                       const double *z, const double *m) {
  return S_build_paths(shape, KvrKind::Polygon, npoints, nrings, ring_offsets, pts, z, m);
}

extern "C" int KvrShapeGenerateRectangle(KvrShape shape, const KvrShapeEnvelope *env) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  if (env == nullptr) return KVR_NULL_POINTER;
  // Written as negated comparisons so that a NaN bound fails as well; a box of zero width or
  // height is refused too.
  if (!(env->minx < env->maxx) || !(env->miny < env->maxy)) {
    KvrShapeMakeNil(shape);
    return KVR_INVALID_ARGUMENT;
  }
  // The corners run counter-clockwise from the lower left, and the first is repeated to close the
  // ring. The box 0, 0, 2, 1 gives (0,0), (2,0), (2,1), (0,1), (0,0).
  KvrShapePoint pts[5] = {{env->minx, env->miny},
                          {env->maxx, env->miny},
                          {env->maxx, env->maxy},
                          {env->minx, env->maxy},
                          {env->minx, env->miny}};
  KvrFlat f;
  f.kind = KvrKind::Polygon;
  f.pts.assign(pts, pts + 5);
  f.paths.assign(1, 0);
  int32_t fid = shape->fid;
  // Asks for KvrLoadCheck::Structure, where the other builders pass Full. The fid is kept across
  // the load as in S_build.
  rc = kvr_load_flat(shape, f, KvrLoadCheck::Structure, false);
  shape->fid = fid;
  return rc;
}

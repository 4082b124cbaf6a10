/* kvr_measure.cpp -- what callers read of a shape in coordinates: area,
 * length, envelope, z and m ranges and the points themselves.
 * Not here: how they are computed from the points (kvr_rings.cpp). */
#include <cmath>

#include "kvr_internal.h"

namespace {

// Turns the integer results stored on a shape into coordinates, using the origins and units of its
// coordinate reference. Area and length are computed on first demand and kept on the shape behind
// validity flags, while the extent and the z and m ranges are read as they stand, so they are only
// as fresh as the last envelope computation, such as the one KvrsNvelop runs. The getters go
// through S_ready before they touch the coordinate reference.
int S_ready(KvrShape s) {
  int rc = KvrsShapeCheck(s);
  if (rc != KVR_SUCCESS) return rc;
  return kvr_coordref_usable(s->coordref) ? KVR_SUCCESS : KVR_INVALID_COORDREF;
}

// Both results are NaN when the shape lacks the dimension or has no points, so the zeros stored in
// those cases never come out as a real range.
void S_range(KvrShape s, int dim, int64_t lo, int64_t hi, double origin, double units, double *a,
             double *b) {
  bool has = (s->dims & dim) && s->numofpts > 0;
  *a = has ? kvr_to_plane(lo, origin, units) : std::nan("");
  *b = has ? kvr_to_plane(hi, origin, units) : std::nan("");
}

}  // namespace

extern "C" int KvrShapeGetArea(KvrShape shape, double *area) {
  if (area == nullptr) return KVR_NULL_POINTER;
  int rc = S_ready(shape);
  if (rc != KVR_SUCCESS) return rc;
  // One computation fills both area and length and sets both flags, so a later length call reuses
  // it.
  if (!(shape->flags & KVR_SHAPE_AREA_VALID)) kvr_compute_measures(shape);
  // Area scales with the square of the units: at 1000 units per coordinate unit, a stored
  // 4,000,000 becomes 4.0.
  double u = shape->coordref->xyunits;
  *area = shape->area / (u * u);
  return KVR_SUCCESS;
}

extern "C" int KvrShapeGetLength(KvrShape shape, double *length) {
  if (length == nullptr) return KVR_NULL_POINTER;
  int rc = S_ready(shape);
  if (rc != KVR_SUCCESS) return rc;
  if (!(shape->flags & KVR_SHAPE_LENGTH_VALID)) kvr_compute_measures(shape);
  *length = shape->len / shape->coordref->xyunits;
  return KVR_SUCCESS;
}

extern "C" int KvrsNvelop(KvrShape shape) {
  int rc = KvrsShapeCheck(shape);
  if (rc != KVR_SUCCESS) return rc;
  // Only arcs need the reference here, to bring their values into system units; straight segments
  // take their bounds from the integer points alone.
  if (shape->ncurves > 0 && !kvr_coordref_usable(shape->coordref)) return KVR_INVALID_COORDREF;
  // This refreshes the z and m ranges too, and sets everything to zero for an empty shape.
  kvr_compute_envelope(shape);
  return KVR_SUCCESS;
}

extern "C" int KvrShapeGetExtent(KvrShape shape, KvrShapeEnvelope *env) {
  if (env == nullptr) return KVR_NULL_POINTER;
  int rc = S_ready(shape);
  if (rc != KVR_SUCCESS) return rc;
  // An empty shape gets an inverted envelope, minimum 1 above maximum 0, because its stored zeros
  // would look like a real point.
  if (shape->numofpts == 0) {
    *env = {1.0, 1.0, 0.0, 0.0};
    return KVR_SUCCESS;
  }
  KvrsIntEnvelope ie{shape->minx, shape->miny, shape->maxx, shape->maxy};
  return KvrsEnvelopeToPlane(shape->coordref, &ie, env);
}

extern "C" int KvrShapeGetZRange(KvrShape shape, double *minz, double *maxz) {
  if (minz == nullptr || maxz == nullptr) return KVR_NULL_POINTER;
  int rc = S_ready(shape);
  if (rc != KVR_SUCCESS) return rc;
  KvrCoordRef c = shape->coordref;
  S_range(shape, KVR_DIM_Z, shape->minz, shape->maxz, c->falsez, c->zunits, minz, maxz);
  return KVR_SUCCESS;
}

extern "C" int KvrShapeGetMRange(KvrShape shape, double *minm, double *maxm) {
  if (minm == nullptr || maxm == nullptr) return KVR_NULL_POINTER;
  int rc = S_ready(shape);
  if (rc != KVR_SUCCESS) return rc;
  KvrCoordRef c = shape->coordref;
  S_range(shape, KVR_DIM_M, shape->minm, shape->maxm, c->falsem, c->munits, minm, maxm);
  return KVR_SUCCESS;
}

extern "C" int KvrShapeGetAllPoints(KvrShape shape, KvrShapePoint *pts, double *z, double *m,
                                    int32_t *part_offsets) {
  int rc = S_ready(shape);
  if (rc != KVR_SUCCESS) return rc;
  // A null point array is accepted only when there is nothing to write; otherwise it needs room
  // for numofpts entries.
  if (pts == nullptr && shape->numofpts > 0) return KVR_NULL_POINTER;
  KvrCoordRef c = shape->coordref;
  for (int32_t i = 0; i < shape->numofpts; i++) {
    pts[i] = {kvr_to_plane(shape->points[i].x, c->falsex, c->xyunits),
              kvr_to_plane(shape->points[i].y, c->falsey, c->xyunits)};
    // z and m are optional outputs. The dimension test also guards the read of zvalues and
    // mvalues, and a missing dimension fills the array with NaN.
    if (z)
      z[i] = (shape->dims & KVR_DIM_Z) ? kvr_to_plane(shape->zvalues[i], c->falsez, c->zunits)
                                       : std::nan("");
    if (m)
      m[i] = (shape->dims & KVR_DIM_M) ? kvr_to_plane(shape->mvalues[i], c->falsem, c->munits)
                                       : std::nan("");
  }
  // Writes nparts entries with no closing one; a null part_offsets ends the loop at once.
  for (int32_t i = 0; part_offsets && i < shape->nparts; i++) part_offsets[i] = shape->parts[i];
  return KVR_SUCCESS;
}

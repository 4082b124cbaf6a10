/* kvr_shape.cpp -- the shape record: life cycle, storage, marker, copies,
 * coordinate reference, flags and the invariant checker.
 * Not here: building from coordinates (kvr_build.cpp), measures
 * (kvr_measure.cpp), verification (kvr_verify.cpp). */
#include <cstdlib>
#include <cstring>

#include "kvr_internal.h"
#include "kvr_shape.h"

namespace {

/* Grow *arr to hold n elements of size bytes, keeping its contents. */
template <typename T>
int S_grow(T **arr, int32_t n) {
  // Zero or fewer elements leaves *arr as it is, possibly null. This also keeps realloc from being
  // called with size 0, whose result varies between C libraries.
  if (n <= 0) return KVR_SUCCESS;
  // The result goes to a temporary so that on failure *arr still points to the old block, which
  // the shape goes on owning. Elements added at the end are uninitialised.
  void *p = std::realloc(*arr, static_cast<size_t>(n) * sizeof(T));
  if (p == nullptr) return KVR_OUT_OF_MEMORY;
  *arr = static_cast<T *>(p);
  return KVR_SUCCESS;
}

// Empties the shape without touching its arrays, capacities, marker or coordinate reference, so
// the storage can be filled again without allocating.
void S_clear_geometry(KvrShape s) {
  s->numofpts = 0;
  s->entity = KVR_ENTITY_NIL;
  s->dims = 0;
  s->nparts = 0;
  s->ncurves = 0;
  s->minx = s->miny = s->maxx = s->maxy = 0;
  s->minz = s->maxz = s->minm = s->maxm = 0;
  s->area = s->len = 0.0;
  // Ownership of the reference and the inclusions setting outlive the geometry; other bits,
  // KVR_SHAPE_VERIFIED among them, are dropped. Area and length are marked valid because the zeros
  // just stored are exact for an empty shape.
  s->flags = (s->flags & (KVR_SHAPE_OWNS_COORDREF | KVR_SHAPE_INCLUSIONS_ARE_RINGS)) |
             KVR_SHAPE_AREA_VALID | KVR_SHAPE_LENGTH_VALID;
}

// Copies the integer coordinates as they are and leaves dst's coordinate reference alone, so they
// keep their position only if both references agree.
int S_copy_geometry(KvrShape dst, KvrShape src) {
  // The only step that can fail, so it comes first: on an error dst keeps its old counts and
  // contents, though some of its arrays may have grown.
  int rc = KvrsShapeReserve(dst, src->numofpts, src->nparts, src->ncurves, src->dims);
  if (rc != KVR_SUCCESS) return rc;
  // The n > 0 tests matter because an empty shape may have null arrays, and memcpy must not be
  // given null even for zero bytes.
  size_t n = static_cast<size_t>(src->numofpts);
  if (n > 0) std::memcpy(dst->points, src->points, n * sizeof(KvrsIntPoint));
  if ((src->dims & KVR_DIM_Z) && n > 0)
    std::memcpy(dst->zvalues, src->zvalues, n * sizeof(int64_t));
  if ((src->dims & KVR_DIM_M) && n > 0)
    std::memcpy(dst->mvalues, src->mvalues, n * sizeof(int64_t));
  if ((src->dims & KVR_DIM_IDS) && n > 0)
    std::memcpy(dst->point_ids, src->point_ids, n * sizeof(int32_t));
  if (src->nparts > 0)
    std::memcpy(dst->parts, src->parts, static_cast<size_t>(src->nparts) * sizeof(int32_t));
  if (src->ncurves > 0)
    std::memcpy(dst->curves, src->curves, static_cast<size_t>(src->ncurves) * sizeof(KvrsCurve));
  dst->numofpts = src->numofpts;
  dst->entity = src->entity;
  dst->dims = src->dims;
  dst->nparts = src->nparts;
  dst->ncurves = src->ncurves;
  dst->minx = src->minx, dst->miny = src->miny, dst->maxx = src->maxx, dst->maxy = src->maxy;
  dst->minz = src->minz, dst->maxz = src->maxz, dst->minm = src->minm, dst->maxm = src->maxm;
  dst->area = src->area;
  dst->len = src->len;
  // The ownership bit describes dst's own reference pointer, so it stays with dst. Taking it from
  // src could free a borrowed reference or leak an owned one.
  dst->flags = (dst->flags & KVR_SHAPE_OWNS_COORDREF) | (src->flags & ~KVR_SHAPE_OWNS_COORDREF);
  return KVR_SUCCESS;
}

}  // namespace

// The new shape is nil and belongs to the caller, who ends it with KvrShapeFree. *out is written
// only on success.
extern "C" int KvrShapeCreate(KvrCoordRef cref, KvrShape *out) {
  if (out == nullptr) return KVR_NULL_POINTER;
  auto *s = static_cast<KvrShape>(std::calloc(1, sizeof(KvrShapeRecord)));
  if (s == nullptr) return KVR_OUT_OF_MEMORY;
  // Starts with no reference because KvrsShapeInit would merely borrow the pointer;
  // KvrShapeSetCoordRef below gives the shape a reference of its own.
  KvrsShapeInit(s, nullptr);
  if (cref != nullptr) {
    int rc = KvrShapeSetCoordRef(s, cref);
    if (rc != KVR_SUCCESS) {
      std::free(s);
      return rc;
    }
  }
  *out = s;
  return KVR_SUCCESS;
}

extern "C" void KvrShapeFree(KvrShape shape) {
  if (shape == nullptr) return;
  KvrsShapeRelease(shape);
  std::free(shape);
}

// Overwrites the whole record without freeing anything, so it is for raw memory or a released
// shape. The reference is borrowed: the ownership bit stays clear, and the caller must keep cref
// alive while the shape uses it.
extern "C" int KvrsShapeInit(KvrShape shape, KvrCoordRef cref) {
  if (shape == nullptr) return KVR_NULL_POINTER;
  std::memset(shape, 0, sizeof(*shape));
  std::memcpy(shape->marker, KVR_SHAPE_MARKER, sizeof(shape->marker));
  shape->coordref = cref;
  S_clear_geometry(shape);
  return KVR_SUCCESS;
}

extern "C" void KvrsShapeSetActive(KvrShape shape) {
  if (shape != nullptr) std::memcpy(shape->marker, KVR_SHAPE_MARKER, sizeof(shape->marker));
}

extern "C" int KvrsShapeIsActive(KvrShape shape) {
  return (shape != nullptr &&
          std::memcmp(shape->marker, KVR_SHAPE_MARKER, sizeof(shape->marker)) == 0)
             ? 1
             : 0;
}

// Makes room and sets dims, but leaves the counts to the caller. Capacities never shrink here, and
// existing contents are kept.
extern "C" int KvrsShapeReserve(KvrShape shape, int32_t npoints, int32_t nparts, int32_t ncurves,
                                int16_t dims) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  if (npoints < 0 || nparts < 0 || ncurves < 0) return KVR_INVALID_ARGUMENT;
  if (npoints > KVR_MAX_POINTS || nparts > KVR_MAX_PARTS || ncurves > KVR_MAX_CURVES)
    return KVR_TOO_MANY_POINTS;
  int32_t pcap = shape->point_capacity;
  bool grow_pts = npoints > pcap;
  // An array added later gets the full current capacity, not just npoints: with capacity 10 and a
  // request for 4 points with z, zvalues is allocated with 10 entries.
  int32_t newcap = grow_pts ? npoints : pcap;
  // Every per-point array present holds point_capacity entries.
  if (grow_pts || (shape->points == nullptr && newcap > 0))
    if ((rc = S_grow(&shape->points, newcap)) != KVR_SUCCESS) return rc;
  if ((dims & KVR_DIM_Z) && (grow_pts || shape->zvalues == nullptr))
    if ((rc = S_grow(&shape->zvalues, newcap)) != KVR_SUCCESS) return rc;
  if ((dims & KVR_DIM_M) && (grow_pts || shape->mvalues == nullptr))
    if ((rc = S_grow(&shape->mvalues, newcap)) != KVR_SUCCESS) return rc;
  if ((dims & KVR_DIM_IDS) && (grow_pts || shape->point_ids == nullptr))
    if ((rc = S_grow(&shape->point_ids, newcap)) != KVR_SUCCESS) return rc;
  if (grow_pts) {
    // Arrays not asked for now must keep up with the capacity too.
    if (shape->zvalues && !(dims & KVR_DIM_Z) && (rc = S_grow(&shape->zvalues, newcap)) != 0)
      return rc;
    if (shape->mvalues && !(dims & KVR_DIM_M) && (rc = S_grow(&shape->mvalues, newcap)) != 0)
      return rc;
    if (shape->point_ids && !(dims & KVR_DIM_IDS) && (rc = S_grow(&shape->point_ids, newcap)) != 0)
      return rc;
    // Raised only once every per-point array has grown. If one fails midway, the old capacity is
    // still true of them all, some merely being larger than it says.
    shape->point_capacity = newcap;
  }
  if (nparts > shape->part_capacity) {
    if ((rc = S_grow(&shape->parts, nparts)) != KVR_SUCCESS) return rc;
    shape->part_capacity = nparts;
  }
  if (ncurves > shape->curve_capacity) {
    if ((rc = S_grow(&shape->curves, ncurves)) != KVR_SUCCESS) return rc;
    shape->curve_capacity = ncurves;
  }
  shape->dims = dims;
  return KVR_SUCCESS;
}

// Frees what the record holds but not the record itself. The marker stays, so the shape is still
// active and can be filled again once it has a reference.
extern "C" void KvrsShapeRelease(KvrShape shape) {
  if (shape == nullptr) return;
  std::free(shape->points);
  std::free(shape->zvalues);
  std::free(shape->mvalues);
  std::free(shape->point_ids);
  std::free(shape->parts);
  std::free(shape->curves);
  shape->points = nullptr;
  shape->zvalues = shape->mvalues = nullptr;
  shape->point_ids = nullptr;
  shape->parts = nullptr;
  shape->curves = nullptr;
  shape->point_capacity = shape->part_capacity = shape->curve_capacity = 0;
  if (shape->flags & KVR_SHAPE_OWNS_COORDREF) KvrCoordRefFree(shape->coordref);
  // Cleared before S_clear_geometry, which would otherwise carry the bit over to a shape that no
  // longer has a reference.
  shape->flags &= ~KVR_SHAPE_OWNS_COORDREF;
  shape->coordref = nullptr;
  S_clear_geometry(shape);
}

// Copies the values of cref into a reference the shape owns. Stored points are not converted to
// the new reference.
extern "C" int KvrShapeSetCoordRef(KvrShape shape, KvrCoordRef cref) {
  if (shape == nullptr || cref == nullptr) return KVR_NULL_POINTER;
  if (!kvr_coordref_usable(cref)) return KVR_INVALID_COORDREF;
  if (shape->coordref == cref) return KVR_SUCCESS;
  // A borrowed reference must not be written through, since others may be using it, so the shape
  // first gets its own. One already owned is reused.
  if (!(shape->flags & KVR_SHAPE_OWNS_COORDREF)) {
    KvrCoordRef own = nullptr;
    int rc = KvrCoordRefCreate(&own);
    if (rc != KVR_SUCCESS) return rc;
    shape->coordref = own;
    shape->flags |= KVR_SHAPE_OWNS_COORDREF;
  }
  return KvrCoordRefDuplicate(cref, shape->coordref);
}

extern "C" int KvrShapeMakeNil(KvrShape shape) {
  int rc = kvr_check_active(shape);
  if (rc != KVR_SUCCESS) return rc;
  S_clear_geometry(shape);
  return KVR_SUCCESS;
}

extern "C" int KvrShapeDuplicate(KvrShape src, KvrShape dst) {
  int rc = kvr_check_active(src);
  if (rc == KVR_SUCCESS) rc = kvr_check_active(dst);
  if (rc != KVR_SUCCESS) return rc;
  // Copying onto itself would hand memcpy overlapping ranges, which is undefined.
  if (src == dst) return KVR_SUCCESS;
  return S_copy_geometry(dst, src);
}

// Takes the destination first, like memcpy, the reverse of KvrShapeDuplicate.
extern "C" int KvrsShapeMemcpy(KvrShape dst, KvrShape src) { return KvrShapeDuplicate(src, dst); }

extern "C" int KvrsShapeSetLengthFlag(KvrShape shape, int valid) {
  if (shape == nullptr) return KVR_NULL_POINTER;
  shape->flags =
      valid ? (shape->flags | KVR_SHAPE_LENGTH_VALID) : (shape->flags & ~KVR_SHAPE_LENGTH_VALID);
  return KVR_SUCCESS;
}

extern "C" int KvrsShapeSetAreaFlag(KvrShape shape, int valid) {
  if (shape == nullptr) return KVR_NULL_POINTER;
  shape->flags =
      valid ? (shape->flags | KVR_SHAPE_AREA_VALID) : (shape->flags & ~KVR_SHAPE_AREA_VALID);
  return KVR_SUCCESS;
}

// While this is on, KvrsShapeVerify does not split joined rings. The setting survives
// KvrShapeMakeNil.
extern "C" int KvrShapeSetInclusionsAreRings(KvrShape shape, int on) {
  if (shape == nullptr) return KVR_NULL_POINTER;
  shape->flags = on ? (shape->flags | KVR_SHAPE_INCLUSIONS_ARE_RINGS)
                    : (shape->flags & ~KVR_SHAPE_INCLUSIONS_ARE_RINGS);
  return KVR_SUCCESS;
}

// Checks structure only and changes nothing. Counts are tested against capacities before the
// arrays are read, so the loops below stay within their storage.
extern "C" int KvrsShapeCheck(KvrShape s) {
  int rc = kvr_check_active(s);
  if (rc != KVR_SUCCESS) return rc;
  if (!kvr_is_known_entity(s->entity)) return KVR_INVALID_ENTITY_TYPE;
  if (s->numofpts < 0 || s->numofpts > s->point_capacity || s->nparts < 0 ||
      s->nparts > s->part_capacity || s->ncurves < 0 || s->ncurves > s->curve_capacity)
    return KVR_INVALID_NUM_POINTS;
  if (s->numofpts > 0 && s->points == nullptr) return KVR_INVALID_NUM_POINTS;
  if (((s->dims & KVR_DIM_Z) && s->numofpts > 0 && !s->zvalues) ||
      ((s->dims & KVR_DIM_M) && s->numofpts > 0 && !s->mvalues) ||
      ((s->dims & KVR_DIM_IDS) && s->numofpts > 0 && !s->point_ids))
    return KVR_INVALID_NUM_POINTS;
  if (s->entity == KVR_ENTITY_NIL && (s->nparts != 0 || s->numofpts != 0)) return KVR_INVALID_PART;
  if (s->numofpts > 0 && s->nparts == 0) return KVR_INVALID_PART;
  for (int32_t i = 0; i < s->nparts; i++) {
    int32_t b = s->parts[i];
    int32_t e = kvr_part_end(s, i);
    // The end is exclusive, so b >= e rejects an empty part. The first part must start at 0,
    // leaving no points ahead of it.
    if (b < 0 || b >= e || e > s->numofpts || (i == 0 && b != 0)) return KVR_INVALID_PART;
  }
  for (int32_t i = 0; i < s->ncurves; i++)
    if (s->curves[i].start < 0 || s->curves[i].start >= s->numofpts - 1) return KVR_INVALID_CURVE;
  return KVR_SUCCESS;
}

/* ---- library-internal ------------------------------------------------ */

bool kvr_is_known_entity(int entity) {
  switch (entity) {
    case KVR_ENTITY_NIL:
    case KVR_ENTITY_POINT:
    case KVR_ENTITY_LINE:
    case KVR_ENTITY_SIMPLE_LINE:
    case KVR_ENTITY_AREA:
    case KVR_ENTITY_MULTIPOINT:
    case KVR_ENTITY_MULTILINE:
    case KVR_ENTITY_MULTISIMPLE_LINE:
    case KVR_ENTITY_MULTIAREA:
      return true;
    default:
      return false;
  }
}

int kvr_check_active(KvrShape shape) {
  if (shape == nullptr) return KVR_NULL_POINTER;
  return KvrsShapeIsActive(shape) ? KVR_SUCCESS : KVR_SHAPE_NOT_ACTIVE;
}

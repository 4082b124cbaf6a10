/* kvr_shape.h -- the shape record of the shape library and its operations:
 * creation, building from coordinates, generators, measures, envelopes,
 * verification and ring handling.
 *
 * A shape holds its x/y coordinates as 64-bit integers in system units of
 * its coordinate reference (kvr_coordref.h), z and m likewise with the z and
 * m origins and units (KVR_SYSTEM_NAN for "no value"). Functions that take
 * or give coordinates convert with the shape's coordinate reference.
 *
 * Layout by entity type (`entity`):
 *   KVR_ENTITY_NIL          no points, no parts
 *   KVR_ENTITY_POINT        1 point, 1 part
 *   multipoint (0x101)      n points, n parts (part i starts at point i)
 *   lines (2, 4, 0x102, 0x104)  one part per path of >= 2 points
 *   areas (8, 0x108)        one part per polygon; a part holds its outer
 *                           ring, then its holes, each ring closed (it ends
 *                           on its first point) and of >= 4 points; outer
 *                           rings run counter-clockwise, holes clockwise
 *                           (in a y-up plane; the shape buffer keeps them
 *                           the other way round)
 * `parts` holds the first point of each part; a part ends where the next
 * begins (the last at numofpts).
 *
 * Invariants of an active record (checked by KvrsShapeCheck in debug):
 *   1. marker is KVR_SHAPE_MARKER ("active"); the library refuses records
 *      without it (KVR_SHAPE_NOT_ACTIVE);
 *   2. points, zvalues, mvalues, point_ids, parts and curves are NULL or
 *      allocated by this library (KvrsShapeReserve); their capacities say
 *      how many entries each holds; KvrsShapeRelease frees them;
 *   3. zvalues exists when dims has KVR_DIM_Z, mvalues with KVR_DIM_M,
 *      point_ids with KVR_DIM_IDS, each with numofpts entries;
 *   4. coordref is owned (freed by KvrShapeFree/KvrsShapeRelease) when flags
 *      has KVR_SHAPE_OWNS_COORDREF, else borrowed from the caller.
 *
 * A host record handed to this library as a shape (the host's compressed
 * shape) must begin with a KvrShapeRecord; the library writes the marker of
 * the records it is given only through KvrsShapeSetActive/KvrsShapeInit.
 *
 * Not here: the shape buffer (kvr_binary.h), WKB (kvr_wkb.h), relations
 * (kvr_relation.h).
 */
#ifndef KVR_SHAPE_H
#define KVR_SHAPE_H

#include <stdint.h>

#include "kvr_coordref.h"
#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entity types. */
#define KVR_ENTITY_NIL 0
#define KVR_ENTITY_POINT 1
#define KVR_ENTITY_LINE 2        /* a path that may cross itself */
#define KVR_ENTITY_SIMPLE_LINE 4 /* a path that does not cross itself */
#define KVR_ENTITY_AREA 8
#define KVR_ENTITY_MULTIPART 0x100 /* or-ed with one of the above */
#define KVR_ENTITY_MULTIPOINT (KVR_ENTITY_MULTIPART | KVR_ENTITY_POINT)
#define KVR_ENTITY_MULTILINE (KVR_ENTITY_MULTIPART | KVR_ENTITY_LINE)
#define KVR_ENTITY_MULTISIMPLE_LINE (KVR_ENTITY_MULTIPART | KVR_ENTITY_SIMPLE_LINE)
#define KVR_ENTITY_MULTIAREA (KVR_ENTITY_MULTIPART | KVR_ENTITY_AREA)

/* dims bits. */
#define KVR_DIM_Z 0x1
#define KVR_DIM_M 0x2
#define KVR_DIM_IDS 0x4

/* flags bits. */
#define KVR_SHAPE_LENGTH_VALID 0x1         /* len holds the current length */
#define KVR_SHAPE_AREA_VALID 0x2           /* area holds the current area */
#define KVR_SHAPE_INCLUSIONS_ARE_RINGS 0x4 /* holes are rings of their own */
#define KVR_SHAPE_VERIFIED 0x8             /* passed KvrsShapeVerify */
#define KVR_SHAPE_OWNS_COORDREF 0x100

/* Limits on what a shape may hold (decoders refuse more). */
#define KVR_MAX_POINTS (1 << 26)
#define KVR_MAX_PARTS (1 << 24)
#define KVR_MAX_CURVES (1 << 24)

#define KVR_SHAPE_MARKER "Shp"

/* Curve segment of a shape: the segment from point `start` to the next is
 * not straight. Same fields as the shape buffer's 28-byte curve record. */
#define KVR_CURVE_CIRCULAR_ARC 1
#define KVR_ARC_CCW 0x08            /* runs counter-clockwise */
#define KVR_ARC_MINOR 0x10          /* sweep less than a full turn */
#define KVR_ARC_LINE 0x20           /* the three points are collinear */
#define KVR_ARC_INTERIOR_POINT 0x80 /* v1, v2 are a point on the arc, else the centre */

typedef struct KvrsCurve {
  int32_t start; /* index of the point where the curve begins */
  int32_t type;  /* KVR_CURVE_CIRCULAR_ARC or another kind kept as is */
  double v1, v2; /* coordinates (interior point or centre) */
  int32_t bits;  /* KVR_ARC_* */
} KvrsCurve;

typedef struct KvrsIntPoint {
  int64_t x, y;
} KvrsIntPoint;

typedef struct KvrShapePoint {
  double x, y;
} KvrShapePoint;

typedef struct KvrShapeRecord {
  char marker[4]; /* KVR_SHAPE_MARKER while the record is a shape */
  int32_t fid;    /* the host's feature id; not touched by copies */
  int32_t numofpts;
  int16_t entity; /* KVR_ENTITY_* */
  int16_t dims;   /* KVR_DIM_* */
  int32_t nparts;
  int32_t flags;                  /* KVR_SHAPE_* */
  int64_t minx, miny, maxx, maxy; /* envelope, system units */
  int64_t minz, maxz, minm, maxm; /* z and m ranges, system units */
  double area;                    /* system units squared (valid: KVR_SHAPE_AREA_VALID) */
  double len;                     /* system units (valid: KVR_SHAPE_LENGTH_VALID) */
  KvrsIntPoint *points;
  int64_t *zvalues;
  int64_t *mvalues;
  int32_t *point_ids;
  int32_t *parts;
  KvrsCurve *curves;
  int32_t ncurves;
  int32_t point_capacity; /* entries of points, zvalues, mvalues, point_ids */
  int32_t part_capacity;
  int32_t curve_capacity;
  KvrCoordRefRecord *coordref;
} KvrShapeRecord;

typedef KvrShapeRecord *KvrShape;

/* ---- life cycle ---------------------------------------------------- */

/* A new nil shape with its own copy of cref (KvrCoordRefDuplicate; the
 * copy has no description buffer); cref may be NULL (set one later with
 * KvrShapeSetCoordRef). The caller frees it with KvrShapeFree.
 * KVR_NULL_POINTER, KVR_OUT_OF_MEMORY, KVR_INVALID_COORDREF. */
int KvrShapeCreate(KvrCoordRef cref, KvrShape *out);

/* Release the arrays, an owned reference and the record; NULL ignored. */
void KvrShapeFree(KvrShape shape);

/* Make a caller-held record (e.g. zero-filled) an active nil shape that
 * borrows cref (may be NULL). Whatever the record held is overwritten, not
 * freed. KVR_NULL_POINTER. */
int KvrsShapeInit(KvrShape shape, KvrCoordRef cref);

/* Mark the record active / test the mark. SetActive changes nothing else. */
void KvrsShapeSetActive(KvrShape shape);
int KvrsShapeIsActive(KvrShape shape);

/* Make sure the record's arrays hold npoints points (and their z, m or id
 * entries per dims), nparts parts and ncurves curves, keeping their
 * contents; dims becomes the given dims. Storage only grows.
 * KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE, KVR_TOO_MANY_POINTS,
 * KVR_OUT_OF_MEMORY. */
int KvrsShapeReserve(KvrShape shape, int32_t npoints, int32_t nparts, int32_t ncurves,
                     int16_t dims);

/* Free the arrays and an owned reference of a caller-held record, leaving
 * it a nil shape without storage (marker kept). NULL ignored. */
void KvrsShapeRelease(KvrShape shape);

/* The record's invariants; 0 or the status of the first broken one. */
int KvrsShapeCheck(KvrShape shape);

/* Give the shape the values of cref: an owned reference gets them copied
 * in (KvrCoordRefDuplicate), a shape without one gets an owned copy, a
 * borrowing shape is switched to an owned copy. Coordinates are not
 * converted. KVR_NULL_POINTER, KVR_INVALID_COORDREF, KVR_OUT_OF_MEMORY. */
int KvrShapeSetCoordRef(KvrShape shape, KvrCoordRef cref);

/* Empty the shape: entity NIL, no points, parts or curves, envelope and
 * measures 0 (storage kept). KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE. */
int KvrShapeMakeNil(KvrShape shape);

/* Copy the geometry of src into dst (entity, dims, points, z, m, ids,
 * parts, curves, envelope, ranges, area, len and the flags except
 * ownership), growing dst's storage. Marker, fid and coordinate reference
 * of dst stay. KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE, KVR_OUT_OF_MEMORY. */
int KvrShapeDuplicate(KvrShape src, KvrShape dst);

/* The same copy with memcpy's argument order (into dst from src). */
int KvrsShapeMemcpy(KvrShape dst, KvrShape src);

/* ---- building ------------------------------------------------------ */

/* Coordinates in, converted with the shape's reference; z and m may be
 * NULL (no z, no m; NaN entries are "no value"). Each builder replaces the
 * shape's geometry, computes the envelope, ranges, length and area, and
 * verifies the result (KvrsShapeVerify): on any failure the shape is left
 * nil. Statuses: KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE,
 * KVR_INVALID_COORDREF (no reference), KVR_INVALID_NUM_POINTS,
 * KVR_INVALID_PART, KVR_COORD_OUT_OF_BOUNDS, KVR_TOO_MANY_POINTS,
 * KVR_OUT_OF_MEMORY, and the verification statuses. */

/* One point (npoints 1) or a multipoint. */
int KvrShapeGeneratePoint(KvrShape shape, int32_t npoints, const KvrShapePoint *pts,
                          const double *z, const double *m);

/* A simple line (paths that do not cross themselves; KVR_SELF_INTERSECTING
 * otherwise) of nparts paths starting at part_offsets (NULL with nparts 1
 * means one path of all points). */
int KvrShapeGenerateSimpleLine(KvrShape shape, int32_t npoints, int32_t nparts,
                               const int32_t *part_offsets, const KvrShapePoint *pts,
                               const double *z, const double *m);

/* A line whose paths may cross themselves. */
int KvrShapeGenerateLine(KvrShape shape, int32_t npoints, int32_t nparts,
                         const int32_t *part_offsets, const KvrShapePoint *pts, const double *z,
                         const double *m);

/* A polygon or multipolygon from nrings rings starting at ring_offsets (NULL
 * with nrings 1: one ring of all points). Rings are grouped by nesting,
 * whatever their orientation: a ring inside an odd number of rings is a
 * hole of the smallest of them, any other ring starts a polygon. The
 * orientation is then normalised; an unclosed ring is
 * KVR_RING_NOT_CLOSED. */
int KvrShapeGeneratePolygon(KvrShape shape, int32_t npoints, int32_t nrings,
                            const int32_t *ring_offsets, const KvrShapePoint *pts, const double *z,
                            const double *m);

/* The rectangle of an envelope: an area of 5 points (minx, miny),
 * (maxx, miny), (maxx, maxy), (minx, maxy), (minx, miny): along x first,
 * counter-clockwise. A flat or empty envelope is KVR_INVALID_ARGUMENT. */
int KvrShapeGenerateRectangle(KvrShape shape, const KvrShapeEnvelope *env);

/* Prepare a shape for geometric tests: when it carries curves, make sure
 * its points hold the curve-free outline (arcs densified in steps of at
 * most 2 degrees), dropping the curve records. No curves: nothing to do. */
int KvrsShapeGenerateParametricPts(KvrShape shape);

/* ---- reading ------------------------------------------------------- */

/* Area in coordinates squared (0 for non-areas), length in coordinates
 * (perimeter for areas). KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE,
 * KVR_INVALID_COORDREF. */
int KvrShapeGetArea(KvrShape shape, double *area);
int KvrShapeGetLength(KvrShape shape, double *length);

/* Recompute the envelope and the z and m ranges from the points (curves
 * included). A nil shape gets all zeros. */
int KvrsNvelop(KvrShape shape);

/* The envelope in coordinates (of the stored integer envelope). A nil
 * shape gives the empty envelope (minx > maxx). */
int KvrShapeGetExtent(KvrShape shape, KvrShapeEnvelope *env);

/* The z and m ranges in coordinates (NaN when the shape has none). */
int KvrShapeGetZRange(KvrShape shape, double *minz, double *maxz);
int KvrShapeGetMRange(KvrShape shape, double *minm, double *maxm);

/* Points out in coordinates: pts gets numofpts points, z and m (may be
 * NULL) their values or NaN, part_offsets (may be NULL) nparts offsets.
 * The caller sizes the arrays from numofpts and nparts. */
int KvrShapeGetAllPoints(KvrShape shape, KvrShapePoint *pts, double *z, double *m,
                         int32_t *part_offsets);

/* Length and area flags (cleared: the stored value is stale; the getters
 * recompute). */
int KvrsShapeSetLengthFlag(KvrShape shape, int valid);
int KvrsShapeSetAreaFlag(KvrShape shape, int valid);

/* ---- verification and rings ---------------------------------------- */

/* Check and normalise a shape: counts and parts consistent with the
 * entity, coordinates within the reference's precision range, rings closed
 * and of >= 4 points, holes inside their polygon, no ring or simple line
 * crossing itself or another ring of its polygon, polygons of one shape not
 * overlapping; ring orientation normalised; envelope, ranges, area and
 * length recomputed. A shape whose rings are inclusions (not
 * KVR_SHAPE_INCLUSIONS_ARE_RINGS) and that has joined rings is split first
 * (KvrShapeInclusionsToRings). Returns 0 or the first problem found:
 * KVR_INVALID_ENTITY_TYPE, KVR_INVALID_NUM_POINTS, KVR_INVALID_PART,
 * KVR_RING_NOT_CLOSED, KVR_INVALID_RING, KVR_SELF_INTERSECTING,
 * KVR_COORD_OUT_OF_BOUNDS, KVR_INVALID_CURVE; the shape is then unchanged. */
int KvrsShapeVerify(KvrShape shape);

/* Set or clear KVR_SHAPE_INCLUSIONS_ARE_RINGS. */
int KvrShapeSetInclusionsAreRings(KvrShape shape, int on);

/* 1 when a ring of the shape is joined to another through a corridor (a
 * ring that passes through one of its vertices twice, the two visits
 * linked by an edge run forth and back), else 0 (also for non-areas). */
int KvrShapeHasJoinedRings(KvrShape shape);

/* Split joined rings into separate rings (corridor edges dropped, holes
 * becoming rings of their polygon) and set
 * KVR_SHAPE_INCLUSIONS_ARE_RINGS. Shapes without joined rings, and
 * non-areas, are only flagged. */
int KvrShapeInclusionsToRings(KvrShape shape);

#ifdef __cplusplus
}
#endif

#endif /* KVR_SHAPE_H */

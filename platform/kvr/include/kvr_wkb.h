/* kvr_wkb.h -- OGC well-known binary in and out of shapes.
 *
 * Dialect written: ISO WKB. Type code = base + 1000 (Z), 2000 (M) or 3000
 * (ZM); base 1 point, 2 linestring, 3 polygon, 4 multipoint,
 * 5 multilinestring, 6 multipolygon. Shapes map as: point -> Point,
 * multipoint -> MultiPoint, a single-part line -> LineString, a multipart
 * line -> MultiLineString, a single-part area -> Polygon, a multipart area
 * -> MultiPolygon. Polygon rings are written exterior counter-clockwise,
 * holes clockwise (the OGC convention). A nil shape is written as an empty
 * GeometryCollection (type 7, 0 members); an empty shape of a known entity
 * (numofpts 0) as the empty form of its type (a point as NaN, NaN). A
 * missing z or m value is written as NaN.
 *
 * Dialect read: ISO codes (0-3999 as above), the same bases with the
 * extended flags 0x80000000 (Z), 0x40000000 (M) and 0x20000000 (an SRID
 * follows, read and ignored), in either byte order, members of a multi in
 * any byte order. Empty geometries read as an empty shape of that kind;
 * collections of one kind of member (points, lines or polygons only) read
 * as the matching multipart shape; an empty collection as nil; other
 * collections, curves, surfaces, TINs and triangles are
 * KVR_UNSUPPORTED_TYPE. Truncated or inconsistent input, counts larger
 * than the bytes left, trailing bytes, or nesting deeper than
 * KVR_WKB_MAX_DEPTH are KVR_MALFORMED_WKB.
 *
 * Not here: the shape buffer (kvr_binary.h).
 */
#ifndef KVR_WKB_H
#define KVR_WKB_H

#include <stdint.h>

#include "kvr_binary.h"
#include "kvr_shape.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVR_WKB_MAX_DEPTH 3

/* Bytes the shape's WKB takes. KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE,
 * KVR_TOO_MANY_POINTS. */
int KvrShapeGetWkbSize(KvrShape shape, int32_t *size);

/* Write the shape's WKB, little-endian, into buf of capacity bytes; *size
 * gets the bytes written. KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE,
 * KVR_INVALID_COORDREF, KVR_BUFFER_TOO_SMALL (nothing written). */
int KvrShapeToWkb(KvrShape shape, int32_t capacity, int32_t *size, unsigned char *buf);

/* The same in a chosen byte order (KVR_BIG_ENDIAN, KVR_LITTLE_ENDIAN,
 * KVR_NATIVE_ORDER). */
int KvrShapeToWkbByteOrder(KvrShape shape, int byte_order, int32_t capacity, int32_t *size,
                           unsigned char *buf);

/* Read size bytes of WKB into shape (which keeps its coordinate reference;
 * coordinates are converted with it). The shape's structure is checked
 * (counts, rings closed and of >= 4 points, coordinate bounds), rings are
 * oriented and lines classified, but the topology (self-crossing rings,
 * holes outside) is left to KvrsShapeVerify. On failure the shape is left
 * nil. KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE, KVR_INVALID_COORDREF,
 * KVR_MALFORMED_WKB, KVR_UNSUPPORTED_TYPE, KVR_COORD_OUT_OF_BOUNDS,
 * KVR_TOO_MANY_POINTS, KVR_OUT_OF_MEMORY, KVR_INVALID_NUM_POINTS,
 * KVR_RING_NOT_CLOSED. */
int KvrShapeFromWkb(KvrShape shape, const unsigned char *wkb, int32_t size);

/* The same for a value whose entity is known, as a stored row keeps it
 * beside its WKB: when entity is a line kind (KVR_ENTITY_LINE or
 * KVR_ENTITY_SIMPLE_LINE, with or without KVR_ENTITY_MULTIPART) and the
 * value reads as a line, the shape takes that kind (its multipart flag
 * from the value) instead of having its lines classified by a topology
 * test. Any other entity (0 included), or a value of another kind, reads
 * as KvrShapeFromWkb reads it. */
int KvrShapeFromWkbOfEntity(KvrShape shape, const unsigned char *wkb, int32_t size, int16_t entity);

#ifdef __cplusplus
}
#endif

#endif /* KVR_WKB_H */

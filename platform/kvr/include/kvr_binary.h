/* kvr_binary.h -- the shape buffer: the flat binary form of one shape,
 * read and written by the shape library in either byte order.
 *
 * Layout (all integers 32-bit, all floats 64-bit IEEE, packed without
 * padding, in the byte order asked for):
 *   type word: low byte the basic type (KVR_BT_*), top bits KVR_BF_* flags;
 *   point layout: type, x, y, [z], [m], [id];
 *   multipoint layout: type, xmin ymin xmax ymax, n, n x (x, y),
 *     [zmin zmax n z], [mmin mmax n m], [n ids];
 *   multipart layout (lines, polygons, multipatches): type, xmin ymin xmax
 *     ymax, part count p, point count n, p part starts, n x (x, y),
 *     [zmin zmax n z], [mmin mmax n m], [n ids], [curve count c and c curve
 *     records of 28 bytes: start, segment type, v1, v2, bits].
 * z is present for types 9, 10, 11, 13, 15, 18, 19, 20 or with KVR_BF_Z;
 * m for 11, 13, 15, 18, 21, 23, 25, 28 or with KVR_BF_M; ids only with
 * KVR_BF_IDS; curves only with KVR_BF_CURVES (multipart layouts).
 * Polygon parts are rings: outer rings clockwise, holes counter-clockwise
 * (the writer keeps this; the full reader groups rings by nesting as
 * KvrShapeGeneratePolygon does, the trusted reader by orientation).
 * A missing z or m is NaN.
 *
 * The writer uses the simple type codes (1, 9, 11, 21, 8, 20, 18, 28, 3,
 * 10, 13, 23, 5, 19, 15, 25) with no flag bits, unless the shape carries ids
 * or curves: then it writes the general codes (52, 53, 50, 51) with the
 * flags that say what is present. The readers accept every code above;
 * multipatch codes (31, 32, 54) are KVR_UNSUPPORTED_TYPE.
 *
 * Not here: the in-place byte swap of a buffer (the SDO codec's
 * SwapShapeBuffer).
 */
#ifndef KVR_BINARY_H
#define KVR_BINARY_H

#include <stdint.h>

#include "kvr_shape.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Byte orders (the first two are WKB's byte-order flag values). */
#define KVR_BIG_ENDIAN 0
#define KVR_LITTLE_ENDIAN 1
#define KVR_NATIVE_ORDER 2

/* Basic types (low byte of the type word). */
#define KVR_BT_NIL 0
#define KVR_BT_POINT 1
#define KVR_BT_POINT_Z 9
#define KVR_BT_POINT_ZM 11
#define KVR_BT_POINT_M 21
#define KVR_BT_GENERAL_POINT 52
#define KVR_BT_MULTIPOINT 8
#define KVR_BT_MULTIPOINT_Z 20
#define KVR_BT_MULTIPOINT_ZM 18
#define KVR_BT_MULTIPOINT_M 28
#define KVR_BT_GENERAL_MULTIPOINT 53
#define KVR_BT_POLYLINE 3
#define KVR_BT_POLYLINE_Z 10
#define KVR_BT_POLYLINE_ZM 13
#define KVR_BT_POLYLINE_M 23
#define KVR_BT_GENERAL_POLYLINE 50
#define KVR_BT_POLYGON 5
#define KVR_BT_POLYGON_Z 19
#define KVR_BT_POLYGON_ZM 15
#define KVR_BT_POLYGON_M 25
#define KVR_BT_GENERAL_POLYGON 51
#define KVR_BT_MULTIPATCH_M 31
#define KVR_BT_MULTIPATCH 32
#define KVR_BT_GENERAL_MULTIPATCH 54

/* Flag bits of the type word. */
#define KVR_BF_Z 0x80000000u
#define KVR_BF_M 0x40000000u
#define KVR_BF_CURVES 0x20000000u
#define KVR_BF_IDS 0x10000000u

/* Size of one curve record. */
#define KVR_CURVE_RECORD_SIZE 28

/* Bytes the shape's buffer takes. KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE,
 * KVR_TOO_MANY_POINTS (more than 2^31 - 1 bytes). */
int KvrShapeGetBinarySize(KvrShape shape, int32_t *size);

/* Write the shape's buffer in byte_order (KVR_BIG_ENDIAN,
 * KVR_LITTLE_ENDIAN or KVR_NATIVE_ORDER) into buf of capacity bytes; *size
 * gets the bytes written. KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE,
 * KVR_INVALID_ARGUMENT (byte order), a record that breaks its invariants
 * (KvrsShapeCheck's status), KVR_INVALID_COORDREF, KVR_BUFFER_TOO_SMALL
 * (nothing written), KVR_OUT_OF_MEMORY. */
int KvrShapeToBinaryByteOrder(KvrShape shape, int byte_order, unsigned char *buf, int32_t capacity,
                              int32_t *size);

/* Mode bits of KvrShapeFromBinaryByteOrder. */
#define KVR_BINARY_KEEP_INVALID 0x1 /* a shape that fails verification is kept */

/* Read a shape buffer of size bytes in byte_order into shape (which keeps
 * its coordinate reference; coordinates are converted with it) and verify
 * it (KvrsShapeVerify). A buffer that is truncated, longer than its
 * contents, or whose counts disagree is KVR_MALFORMED_BINARY and leaves the
 * shape nil; a well-formed buffer whose shape fails verification returns
 * the verification status and leaves the shape nil, or, with
 * KVR_BINARY_KEEP_INVALID, holding what was read (unverified). Other
 * statuses: KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE, KVR_INVALID_COORDREF,
 * KVR_INVALID_ENTITY_TYPE, KVR_UNSUPPORTED_TYPE, KVR_COORD_OUT_OF_BOUNDS,
 * KVR_TOO_MANY_POINTS, KVR_OUT_OF_MEMORY. */
int KvrShapeFromBinaryByteOrder(KvrShape shape, const unsigned char *buf, int32_t size,
                                int byte_order, int mode);

/* Read a polygon buffer (types 5, 15, 19, 25, 51) whose rings the caller
 * trusts: the structure is checked as above but the shape is not verified
 * (the caller calls KvrsShapeVerify when it wants to); rings are grouped
 * and oriented as they come. Another type is KVR_INVALID_ENTITY_TYPE. */
int KvrShapePolygonFromTrustedBinary(KvrShape shape, const unsigned char *buf, int32_t size,
                                     int byte_order);

/* The same from the points such a buffer of type 5 would hold, where the
 * caller has them: npoints x/y pairs of doubles at xy in the machine's
 * order, the outer rings clockwise, ring_starts the first point of each of
 * nrings rings. The shape is what KvrShapePolygonFromTrustedBinary makes of
 * the buffer holding them, and counts that buffer could not hold are
 * KVR_MALFORMED_BINARY. */
int KvrShapePolygonFromTrustedRings(KvrShape shape, const double *xy, int32_t npoints,
                                    int32_t nrings, const int32_t *ring_starts);

#ifdef __cplusplus
}
#endif

#endif /* KVR_BINARY_H */

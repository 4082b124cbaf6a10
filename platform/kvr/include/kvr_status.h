/* kvr_status.h -- status codes of the shape library.
 *
 * Every function of the library that reports a status returns 0 on success
 * or one of these negative codes. The host turns them into its own statuses
 * with SES_map_shape_error_to_qel (ses_shape_error_map.h). The numbers are
 * part of the interface: never renumber.
 */
#ifndef KVR_STATUS_H
#define KVR_STATUS_H

#define KVR_SUCCESS 0
#define KVR_NOT_RELATED -2001         /* the relation asked of a search does not hold */
#define KVR_NULL_POINTER -2002        /* a required argument is null */
#define KVR_INVALID_ARGUMENT -2003    /* an argument value is out of its range */
#define KVR_INVALID_ENTITY_TYPE -2004 /* unknown entity type or shape type word */
#define KVR_INVALID_NUM_POINTS -2005  /* too few points for the entity, or a bad count */
#define KVR_INVALID_PART -2006        /* part offsets not increasing or out of range */
#define KVR_RING_NOT_CLOSED -2007     /* a polygon ring does not end on its start */
#define KVR_SELF_INTERSECTING -2008   /* a polygon or simple line crosses itself */
#define KVR_INVALID_RING                                 \
  -2009 /* a ring of fewer than 4 points, a hole outside \
           its polygon, or rings that cross */
#define KVR_COORD_OUT_OF_BOUNDS                         \
  -2010 /* a coordinate is NaN, infinite or outside the \
           system-unit range of the coordinate reference */
#define KVR_INVALID_COORDREF                                                        \
  -2011                             /* coordinate reference missing, not created by \
                                       this library, or with units <= 0 */
#define KVR_COORDREF_MISMATCH -2012 /* two shapes of different coordinate references */
#define KVR_BUFFER_TOO_SMALL -2013  /* the caller's output buffer is too small */
#define KVR_MALFORMED_BINARY -2014  /* a shape buffer is truncated or inconsistent */
#define KVR_MALFORMED_WKB -2015     /* a WKB value is truncated or inconsistent */
#define KVR_UNSUPPORTED_TYPE                                                     \
  -2016                            /* a well-formed type the shapes do not model \
                                      (curves in WKB, collections, multipatches) */
#define KVR_INVALID_COORDSYS -2017 /* a coordinate-system text or code not understood */
#define KVR_OUT_OF_MEMORY -2018
#define KVR_TOO_MANY_POINTS -2019  /* more points or parts than KVR_MAX_POINTS/PARTS */
#define KVR_INVALID_RELATION -2020 /* a relation string or mask cannot be evaluated */
#define KVR_INVALID_METHOD -2021   /* unknown search method */
#define KVR_NIL_SHAPE -2022        /* the operation needs a shape with points */
#define KVR_GEOMETRY_ENGINE -2023  /* the geometry engine failed on valid input */
#define KVR_SHAPE_NOT_ACTIVE -2024 /* the record is not marked as a shape */
#define KVR_INVALID_CURVE -2025    /* a curve record out of range or degenerate */

#endif /* KVR_STATUS_H */

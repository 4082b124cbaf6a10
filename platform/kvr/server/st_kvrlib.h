/* st_kvrlib.h -- the shape codec the database server loads for the
 * ST_GEOMETRY type family (libst_kvrlib.so): a value's compressed points in
 * and out of OGC WKB and well-known text, and the shapes and numbers the
 * family's operators derive from them.
 *
 * Every value is read and written with one spatial reference (StkCref: the
 * false origins and units of ST_SPATIAL_REFERENCES). The routines here are
 * plain C++ behind a C interface: they never throw and never leave memory
 * behind; the server's side (st_kvrlib_pg.c) turns their statuses into
 * server errors.
 *
 * Statuses: 0, or one of STK_* below with a message in the caller's buffer.
 */
#ifndef ST_KVRLIB_H
#define ST_KVRLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STK_MESSAGE_SIZE 256

#define STK_INVALID_INPUT -1 /* the WKB, text or stored points do not read */
#define STK_WRONG_KIND -2    /* a shape of another kind than the routine takes */
#define STK_OUT_OF_MEMORY -3
#define STK_NOT_APPLICABLE -4 /* the shape has no such part or value (a NULL answer) */
#define STK_FAILED -5         /* the shape library or the geometry engine failed */

typedef struct StkCref {
  double falsex, falsey, xyunits;
  double falsez, zunits;
  double falsem, munits;
} StkCref;

/* An ST_GEOMETRY value's attributes besides its srid, in plane units. The
 * has_* flags say which optional attributes are set (NULL otherwise);
 * points is malloc'd (NULL for a value without points). */
typedef struct StkValue {
  int32_t entity, numpts;
  double minx, miny, maxx, maxy;
  double minz, maxz, minm, maxm;
  double area, len;
  int has_z, has_m, has_measures; /* has_measures: area and len */
  unsigned char *points;
  int32_t points_size;
} StkValue;

/* Kinds a constructor accepts (0 any). */
#define STK_KIND_ANY 0
#define STK_KIND_POINT 1
#define STK_KIND_LINE 2
#define STK_KIND_POLYGON 3
#define STK_KIND_MULTIPOINT 4
#define STK_KIND_MULTILINE 5
#define STK_KIND_MULTIPOLYGON 6

/* A value from WKB (size bytes) or from well-known text, of the kind asked
 * (STK_WRONG_KIND otherwise). The shape is verified as the library's writes
 * verify it. */
int stk_value_from_wkb(const StkCref *cref, const unsigned char *wkb, int32_t size, int kind,
                       StkValue *out, char *message);
int stk_value_from_wkt(const StkCref *cref, const char *wkt, int kind, StkValue *out,
                       char *message);

/* A value's points as WKB (ISO, little-endian) or well-known text, both
 * malloc'd. points may be NULL (size 0) for a value without points: entity
 * then says which empty shape it is. */
int stk_value_to_wkb(const StkCref *cref, int32_t entity, const unsigned char *points, int32_t size,
                     unsigned char **wkb, int32_t *wkb_size, char *message);
int stk_value_to_wkt(const StkCref *cref, int32_t entity, const unsigned char *points, int32_t size,
                     char **wkt, char *message);

/* Numbers of a value's shape (STK_NOT_APPLICABLE: a NULL answer). */
#define STK_NUM_X 1
#define STK_NUM_Y 2
#define STK_NUM_Z 3
#define STK_NUM_M 4
#define STK_NUM_DIMENSION 5
#define STK_NUM_IS_CLOSED 6
#define STK_NUM_IS_RING 7
#define STK_NUM_IS_SIMPLE 8
#define STK_NUM_INTERIOR_RINGS 9
#define STK_NUM_GEOMETRIES 10
int stk_value_number(const StkCref *cref, int32_t entity, const unsigned char *points, int32_t size,
                     int which, double *out, char *message);

/* Shapes made from a value's shape; arg is the n of the ...N routines or
 * the buffer distance. */
#define STK_SHAPE_BOUNDARY 1
#define STK_SHAPE_CENTROID 2
#define STK_SHAPE_CONVEX_HULL 3
#define STK_SHAPE_ENVELOPE 4
#define STK_SHAPE_START_POINT 5
#define STK_SHAPE_END_POINT 6
#define STK_SHAPE_POINT_ON_SURFACE 7
#define STK_SHAPE_POINT_N 8
#define STK_SHAPE_EXTERIOR_RING 9
#define STK_SHAPE_INTERIOR_RING_N 10
#define STK_SHAPE_GEOMETRY_N 11
#define STK_SHAPE_BUFFER 12
int stk_value_shape(const StkCref *cref, int32_t entity, const unsigned char *points, int32_t size,
                    int which, double arg, StkValue *out, char *message);

/* The routines below take a stored value's shape: its entity code and its
 * compressed points (NULL, size 0, for a value without points). */
typedef struct StkShape {
  int32_t entity;
  const unsigned char *points;
  int32_t size;
} StkShape;

/* The overlay of two shapes of one spatial reference, its points on the
 * reference's grid. The stored form has no mixed collections: a result with
 * parts of several dimensions keeps those of the highest. An empty result
 * is the empty shape of the dimension the operation gives (an intersection
 * the lower of the two, a difference the first's, a union or symmetric
 * difference the higher). */
#define STK_OVERLAY_UNION 1
#define STK_OVERLAY_INTERSECTION 2
#define STK_OVERLAY_DIFFERENCE 3
#define STK_OVERLAY_SYMMETRIC_DIFFERENCE 4
int stk_value_overlay(const StkCref *cref, const StkShape *a, const StkShape *b, int which,
                      StkValue *out, char *message);

/* Whether a relation holds between two shapes (*out 1 or 0). matrix is the
 * DE-9IM pattern of STK_REL_RELATE (nine of T F * 0 1 2), arg the distance
 * of STK_REL_BUFFER_INTERSECTS (b meets a buffered by arg). */
#define STK_REL_INTERSECTS 1
#define STK_REL_TOUCHES 2
#define STK_REL_CROSSES 3
#define STK_REL_WITHIN 4
#define STK_REL_CONTAINS 5
#define STK_REL_OVERLAPS 6
#define STK_REL_EQUALS 7
#define STK_REL_DISJOINT 8
#define STK_REL_ORDERING_EQUALS 9 /* the same points in the same order */
#define STK_REL_RELATE 10
#define STK_REL_BUFFER_INTERSECTS 11
int stk_value_relation(const StkCref *cref, const StkShape *a, const StkShape *b, int which,
                       const char *matrix, double arg, int *out, char *message);

/* The least distance between two shapes, in plane units
 * (STK_NOT_APPLICABLE when either is empty). */
int stk_value_distance(const StkCref *cref, const StkShape *a, const StkShape *b, double *out,
                       char *message);

/* The shape verified as the library's writes verify it, as the value it
 * makes; a shape that does not verify is STK_INVALID_INPUT with the
 * reason. */
int stk_value_verify(const StkCref *cref, const StkShape *a, StkValue *out, char *message);

/* The area of a value's shape in square units (a linear unit: metre,
 * foot_us, kilometer, ...): for a coordinate system whose axes are lengths
 * (the definition is the text of ST_SPATIAL_REFERENCES) the plane's area
 * scaled, for a geographic one the geodesic area on its ellipsoid; 0 for a
 * shape without area. STK_WRONG_KIND when the definition names no such
 * system, STK_INVALID_INPUT for an unknown unit. */
int stk_value_area_units(const StkCref *cref, const char *definition, const StkShape *a,
                         const char *units, double *out, char *message);

/* The shape of a value of reference `from` (coordinate system
 * from_definition) in reference `to` (to_definition), as a value of `to`:
 * x and y transformed, z kept, measures dropped. The geographic
 * transformation between the two datums is the projection library's pick
 * when `transformation` is 0, else the registry's (EPSG) transformation of
 * that code, in whichever direction joins the two. STK_WRONG_KIND when a
 * definition names no coordinate system or the two have no such
 * transformation, STK_INVALID_INPUT when a point does not transform or
 * lies outside `to`. */
int stk_value_transform(const StkCref *from, const char *from_definition, const StkCref *to,
                        const char *to_definition, int transformation, const StkShape *a,
                        StkValue *out, char *message);

/* The text of a stored XML document (the operator qelxmltotext): the
 * compressed form of the XML columns (8 header bytes, the first the text's
 * length as a host varint, then one zlib stream) restored, any other bytes
 * (a column kept uncompressed) as they are. *text (not terminated) is the
 * caller's to free. 0 or STK_OUT_OF_MEMORY. */
int stk_xml_text(const unsigned char *doc, size_t size, char **text, size_t *length);

/* Frees what a routine above handed out (points, WKB, text). */
void stk_free(void *p);

#ifdef __cplusplus
}
#endif

#endif /* ST_KVRLIB_H */

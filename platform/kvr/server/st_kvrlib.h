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

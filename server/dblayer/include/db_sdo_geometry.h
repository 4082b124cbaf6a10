/* db_sdo_geometry.h -- the SDO_GEOMETRY codec: shape buffers <-> SDO records.
 *
 * `sdoGEOMETRY` is the in-memory form of one SDO_GEOMETRY value (gtype, srid,
 * SDO_POINT, element-info triplets, ordinates); the SDO row code moves it to
 * and from Oracle objects. The codec converts it to and from the shape buffer,
 * the shape library's flat binary form of one shape (type word with z, m,
 * curve and id flags, envelope, parts, points, z, m and id sections, 28-byte
 * circular-arc curve records), always in the machine's byte order.
 *
 * Invariants every entry point keeps:
 *   1. Shape buffers come with their size in bytes and are read through a
 *      bounds-checked cursor; a malformed buffer gives no result, never a read
 *      outside it.
 *   2. Records are checked before use: gtype, counts, element offsets and
 *      compound sub-element counts; a malformed record gives no shape.
 *   3. Buffers and records handed out are allocated with malloc; the caller
 *      frees buffers with free() and records with sdoGEOMETRY_Free().
 *
 * The SDO row code (reader and writer of bound objects) and the grid index
 * live elsewhere in the geometry subsystem; this header is only the codec.
 */
#ifndef DB_SDO_GEOMETRY_H
#define DB_SDO_GEOMETRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Shape buffer type word: low byte the basic type, top bits these flags. */
#define SDO_SHAPE_Z_FLAG 0x80000000u
#define SDO_SHAPE_M_FLAG 0x40000000u
#define SDO_SHAPE_CURVE_FLAG 0x20000000u
#define SDO_SHAPE_ID_FLAG 0x10000000u
#define SDO_SHAPE_NOT_EXPORTABLE (-999999) /* type word of a shape that cannot be exported */

/* One element-info triplet. */
typedef struct sdoTRIPLET {
  int32_t offset; /* 1-based index of the element's first ordinate */
  int32_t etype;
  int32_t interpretation;
} sdoTRIPLET;

/* One SDO_GEOMETRY value. Owns its four arrays (each may be NULL). */
typedef struct sdoGEOMETRY {
  int32_t gtype; /* DLTT digits; 0 when unset */
  int32_t srid;  /* carried, never interpreted */
  int32_t has_m;
  int32_t has_z;
  int32_t has_ids;
  double point_x, point_y, point_z, point_m; /* SDO_POINT (plus a measure) */
  int32_t point_id;
  int32_t element_count;
  int32_t element_capacity;
  int32_t ordinate_count; /* 1 for a single exported point (see ExportToSDOGeometry) */
  int32_t ordinate_capacity;
  sdoTRIPLET *elements;
  double *ordinates;
  double *measures;   /* optional: one per point (ordinate_count / D values) */
  int32_t *point_ids; /* optional: one per point */
} sdoGEOMETRY;

/* -- Record (access/sdo_record.cpp) ------------------------------------- */

/* A new uninitialised triplet (free()), or NULL when memory runs out. */
sdoTRIPLET *sdoTRIPLET_Construct(void);
/* A new record, every field zero; NULL when memory runs out. */
sdoGEOMETRY *sdoGEOMETRY_Construct(void);
/* Frees the record's arrays and zeroes every field; the record stays. */
void sdoGEOMETRY_Empty(sdoGEOMETRY *geom);
/* Empties and frees a record; NULL is allowed. */
void sdoGEOMETRY_Free(sdoGEOMETRY *geom);

/* 2 for gtypes 2000-2999, 3 for 3000-3999, 4 for everything else. */
int S_get_gtype_dims(int gtype);
/* 0 when any element has etype 3, 5, 1005 or 2005; otherwise 1. */
int sdoGEOMETRY_OrientationKnown(const sdoGEOMETRY *geom);
/* Reverses every 1003/2003 ring and 1005/2005 compound ring in place, the
 * measures array (when present) with its points, and returns geom. The record must have passed
 * sdoGEOMETRY_Check (a record that fails it is returned untouched). */
sdoGEOMETRY *sdoGEOMETRY_ReverseOrientation(sdoGEOMETRY *geom);
/* Points an import must hold: ordinate_count / D plus 3 per rectangle. */
int S_SizeAllocByEtype(const sdoGEOMETRY *geom);
/* 1 when the record's counts, offsets and compound elements are consistent
 * with its gtype (so that every codec walk stays inside its arrays). */
int sdoGEOMETRY_Check(const sdoGEOMETRY *geom);

/* Unaligned doubles inside a shape buffer. */
double S_ShapeGetDouble(const void *address);
void S_ShapePutDouble(void *address, double value);

/* -- Import (dbsdo_import.cpp) ------------------------------------------ */

/* Converts the record into a shape buffer. The buffer *buffer (capacity
 * *capacity bytes, malloc'd, may be NULL) is replaced by an exactly sized one
 * when too small. *size receives the bytes written (0: no shape, for
 * collections and unknown gtypes), *type the type word. *extra receives 0, or
 * a negative status when the record is malformed or memory ran out (then
 * *size is 0 too). A polygon gtype leaves the record's rings reversed.
 * interior_arcs: 1 writes arcs as interior-point curve records, 0 as centre
 * records. */
void ImportFromSDOGeometry(sdoGEOMETRY *geom, int interior_arcs, int32_t *capacity, void **buffer,
                           int32_t *size, int32_t *type, int32_t *extra);

/* The two simplest imports on their own, with the same outputs as the
 * import above (no *extra: a failure gives size and type 0). Unknown: the
 * nil shape, the 4-byte type word 0, whatever the record. Point: one point
 * from the ordinates when the record has any, else from SDO_POINT; type 1,
 * 9, 11, 21 or 52 by the record's z, measure and id flags. */
void ImportFromSDOUnknown(sdoGEOMETRY *geom, int32_t *capacity, void **buffer, int32_t *size,
                          int32_t *type);
void ImportFromSDOPoint(sdoGEOMETRY *geom, int32_t *capacity, void **buffer, int32_t *size,
                        int32_t *type);

/* -- Densification (dbsdo_densify.cpp) ---------------------------------- */

/* A new buffer (malloc'd, caller frees) with every circular arc of the line
 * or polygon shape replaced by segments at most 2 degrees apart, without
 * curve or id section; *out_size its bytes. NULL when the shape is not a
 * line or polygon with the curve flag, is malformed, or memory ran out. */
void *DensifyVANUGeometry(const void *shape, int32_t size, int32_t *out_size);

/* -- Export (dbsdo_export.cpp) ------------------------------------------ */

/* 1 when the shape can be written as SDO_GEOMETRY; 0 with *reason 1 when it
 * cannot (not exportable, multipatch, a curve other than a circular arc, or a
 * malformed buffer). */
int CanExportToSDOGeometry(const void *shape, int32_t size, int *reason);

/* A new record for the shape (sdoGEOMETRY_Free), or NULL for types that have
 * no SDO form, malformed buffers and exhausted memory. tolerance (the layer's
 * xy cluster tolerance, 0 for none) decides which circular arcs are too small
 * or too flat to keep: they are written as straight segments. The gtype
 * follows the shape's z and measures and the layer's (layer_z, layer_m; lrs
 * writes the measure digit). For polygons the window steps follow, the first
 * that applies: change_dims with target_dims (not -1) other than the gtype's
 * dimensions, dimension change (*dim_status 1, 2 or 3); rectangle, the
 * optimised rectangle (*rect_status 0 or -369); layer_z with z_filter, the
 * z range zmin..zmax. etype0_nil writes a nil shape as the etype-0 point. */
sdoGEOMETRY *ExportToSDOGeometry(double tolerance, const void *shape, int32_t size, int layer_z,
                                 int layer_m, int rectangle, int change_dims, int lrs,
                                 int target_dims, int z_filter, double zmin, double zmax,
                                 int *rect_status, int *dim_status, int etype0_nil);

/* The nil and point exports on their own (records as above, NULL when
 * memory runs out). Nil: gtype 2000, 3000 or 4000 by the layer's z and
 * measures, nothing else. Etype-0 nil: the nil marker, gtype x001 with the
 * elements (1,0,998) and (1,1,1) and 1.0 for every ordinate. Point: NULL
 * for a buffer that is not a well-formed point. */
sdoGEOMETRY *ExportToNil(const void *shape, int32_t size, int layer_z, int layer_m);
sdoGEOMETRY *ExportToEtype0Nil(const void *shape, int32_t size, int layer_z, int layer_m);
sdoGEOMETRY *ExportToSDOPoint(const void *shape, int32_t size, int layer_z, int layer_m, int lrs);

/* -- Byte order and text (dbsdo_swap.cpp, dbsdo_text.cpp) --------------- */

/* Converts a whole shape buffer between the machine's byte order and the
 * other one, in place. to_native: 1 the buffer arrives in the other order.
 * 0, or SE_INVALID_SHAPE (buffer untouched) when its counts do not
 * fit its size. */
int SwapShapeBuffer(void *buffer, int32_t size, int to_native);
/* Reverse the bytes of each of count elements in place (any alignment). */
void SwapShort(void *array, int32_t count);
void SwapInt(void *array, int32_t count);
void SwapFloat(void *array, int32_t count);
void SwapDouble(void *array, int32_t count);

/* Readable dump of a record (malloc'd, caller frees); NULL when memory runs
 * out. */
char *sdoGEOMETRY_AsText(const sdoGEOMETRY *geom);
/* Constant name of an etype. */
const char *ETYPE_AsText(int etype);

/* -- Arcs (dbsdo_arc.cpp) ------------------------------------------------ */

/* From the 28-byte curve record at *cursor (at its segment type field; moved
 * past the record): writes the start point to start_out (x, y) and the arc's
 * interior point to interior_out (x, y); returns start x. */
double CircularPoly_ArcSegment(double start_x, double start_y, double end_x, double end_y,
                               const unsigned char **cursor, double *start_out,
                               double *interior_out);

#ifdef __cplusplus
}
#endif

#endif /* DB_SDO_GEOMETRY_H */

/* db_st_geometry.h -- the in-memory forms of an ST_GEOMETRY value.
 *
 * A value has fourteen attributes in a fixed order: entity, numpts, minx,
 * miny, maxx, maxy, minz, maxz, minm, maxm, area, len, srid and the
 * compressed points. The envelope, ranges, area and length are plane
 * (real-world) units; the host's compressed shape keeps system units.
 * DB_StgeomObject is the image of one QEL.ST_GEOMETRY object instance (its
 * points a BLOB locator), DB_StgeomObjectInd its null-indicator structure;
 * DB_StgeomAttrRecord holds the per-row arrays of an attribute-wise batch;
 * DB_StgeomValue the value of the row being converted after a fetch.
 * The operations are in geometry/db_geometry.h.
 */
#ifndef DB_ST_GEOMETRY_H
#define DB_ST_GEOMETRY_H

#include <stdint.h>

#include "oci.h"

#define DB_ST_ATTRIBUTES 14
#define DB_ST_ROWID_BYTES 36 /* a ROWID as 18 UTF-16 units */
#define DB_ST_INLINE_POINTS_MAX 50000
#define DB_ST_EMPTY_MAX 9.999e35 /* minimum of an absent range */

typedef struct DB_StgeomObject {
  OCINumber entity, numpts;
  OCINumber minx, miny, maxx, maxy;
  OCINumber minz, maxz, minm, maxm;
  OCINumber area, len;
  OCINumber srid;
  OCILobLocator *points;
} DB_StgeomObject;

typedef struct DB_StgeomObjectInd {
  OCIInd object; /* the object as a whole */
  OCIInd entity, numpts;
  OCIInd minx, miny, maxx, maxy;
  OCIInd minz, maxz, minm, maxm;
  OCIInd area, len;
  OCIInd srid, points;
} DB_StgeomObjectInd;

/* Arrays of n rows; the define side also fills ids and row ids. */
typedef struct DB_StgeomAttrRecord {
  double *minx, *miny, *maxx, *maxy;
  double *minz, *maxz, *minm, *maxm;
  int16_t *entity;
  int32_t *numpts;
  double *area, *len;
  int32_t *srid;
  int32_t *ids;
  char *row_ids; /* DB_ST_ROWID_BYTES per row */
  uint16_t *points_lengths;
  uint16_t *lengths_2, *lengths_4, *lengths_8;
  int16_t *common_ind;
  int16_t *area_ind, *len_ind;
  int16_t *minz_ind, *minm_ind, *maxz_ind, *maxm_ind;
  int16_t *srid_ind, *points_ind;
} DB_StgeomAttrRecord;

typedef struct DB_StgeomValue {
  int32_t entity;
  int32_t numpts;
  double minx, miny, maxx, maxy;
  double minz, maxz, minm, maxm;
  double area, len;
  int32_t srid;
} DB_StgeomValue;

#endif /* DB_ST_GEOMETRY_H */

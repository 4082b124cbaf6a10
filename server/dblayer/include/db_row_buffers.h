/* db_row_buffers.h -- the four row-buffer pools of a connection: attribute,
 * feature, spatial-index and spatial (SDO_GEOMETRY) buffers.
 *
 * Each pool is a singly linked list whose zero-filled head the statement
 * caches allocate when the connection opens; a zero head is not yet
 * initialised. A node is claimed by one stream or cached cursor at a time
 * (in_use) and freed with everything it owns only when the connection
 * closes. Array lengths are the claiming stream's rows per array (n).
 */
#ifndef DB_ROW_BUFFERS_H
#define DB_ROW_BUFFERS_H

#include <stdint.h>

#include "oci.h"

struct sdoGEOMETRY;

/* Buffer kinds, as the claim operations take them. */
#define BUFFER_ATTRIBUTE 0x20
#define BUFFER_FEATURE 0x40
#define BUFFER_SPATIAL_INDEX 0x80
#define BUFFER_FEATURE_AND_INDEX 0x100
#define BUFFER_SPATIAL 0x200
#define BUFFER_FEATURE_INSERT 0x400

/* row_buffer_flags of the connection: 0x1e when it opens. */
#define DB_ROW_BUFFERS_OPEN_FLAGS 0x1e

typedef struct DB_AttributeBuffer {
  int32_t size; /* bytes in buffer; 0 in a head not yet initialised */
  void *buffer;
  int32_t in_use;
  struct DB_AttributeBuffer *next;
} DB_AttributeBuffer;

#define DB_ST_GROUP_ARRAYS 28

typedef struct DB_FeatureBuffer {
  int32_t in_use;
  int32_t row_block_size; /* 602 x n */
  void *row_block;
  int32_t points_row_size;
  void *points_buffer;
  int32_t points_buffer_size;
  int16_t *points_indicators;
  int16_t *feature_indicators;
  int16_t *points_lengths;
  int16_t *points_rcodes;
  int16_t *anno_indicators;
  int32_t *fid_list;
  void *envelopes; /* 32 bytes a row */
  int32_t *ordered_fids;
  int32_t *sort_positions;
  /* ST_GEOMETRY arrays: null until a stream of an ST_GEOMETRY layer claims
   * the node. */
  OCILobLocator **st_points_locators;
  int16_t *st_work_1;
  int32_t *st_work_2;
  int16_t *st_work_3;
  int16_t *st_work_4;
  void **st_piece_buffers; /* n buffers of points_row_size bytes */
  int64_t *st_piece_sizes;
  int64_t *st_piece_offsets;
  int64_t *st_piece_flags;
  int32_t *st_piece_done;
  void **st_objects; /* n ST_GEOMETRY instances */
  int64_t *st_object_work;
  void **st_object_indicators;
  int64_t *st_object_work_2;
  OCIType *st_type;
  void *st_fetch_group[DB_ST_GROUP_ARRAYS];
  void *st_bind_group[DB_ST_GROUP_ARRAYS];
  int16_t st_rows;
  int32_t *st_work_5;
  int32_t *st_work_6;
  struct DB_FeatureBuffer *next;
} DB_FeatureBuffer;

typedef struct DB_SpatialIndexBuffer {
  int32_t size; /* 148 x n rounded up to a multiple of 8 */
  void *buffer;
  int32_t in_use;
  struct DB_SpatialIndexBuffer *next;
} DB_SpatialIndexBuffer;

typedef struct DB_SpatialBuffer {
  int32_t in_use;
  int32_t ready_rows; /* n once initialised; 0 in a head not yet initialised */
  int32_t rows;
  OCIType *geometry_type;
  void **geometries; /* n SDO_GEOMETRY instances */
  void **geometry_indicators;
  struct sdoGEOMETRY *shape_record;
  int32_t *sdo_work_1;
  int32_t *sdo_work_2;
  int32_t *sdo_work_3;
  void **elem_infos;
  OCIType *elem_info_type;
  void **ordinates;
  OCIType *ordinate_type;
  void **points;
  OCIType *point_type;
  void **point_indicators;
  void **elem_info_indicators;
  void **ordinate_indicators;
  int64_t *sdo_work_4;
  int64_t *sdo_work_5;
  int32_t *fid_list;
  void *envelopes;
  int32_t *sort_positions;
  void *sdo_work_6; /* 192 bytes a row */
  int32_t *sdo_work_7;
  struct DB_SpatialBuffer *next;
} DB_SpatialBuffer;

#endif /* DB_ROW_BUFFERS_H */

/* db_raster_records.h -- the host's records of raster values, tiles, tile
 * ranges and raster constraints that the raster subsystem reads and fills
 * and the query and write paths hand over.
 *
 * Fields are in the host's order; the host's own fields are carried along
 * and never interpreted. What fills each record is said beside it.
 */
#ifndef DB_RASTER_RECORDS_H
#define DB_RASTER_RECORDS_H

#include <stdint.h>

#include "db_host_records.h"

/* A range of tiles at one level, inclusive: first and last tile column (x)
 * and row (y); the low 32 bits of each are used. */
typedef struct ENVELOPE {
  int64_t minx, miny, maxx, maxy;
} ENVELOPE;

/* One tile. A tile query sets band id to cells and leaves the rest; the
 * data of a tile handed out by a query lies in the stream's buffer and
 * stays valid until the next tile is asked for. A tile written through a
 * stream holds 4 reserved bytes at data, followed by length bytes. */
typedef struct SE_RasterTileRecord {
  int32_t host_word;
  int32_t rasterband_id;
  int32_t band_types;
  int32_t row;    /* tile row, relative to the stream's y offset */
  int32_t column; /* tile column, relative to the stream's x offset */
  int32_t level;  /* pyramid level (0 full resolution) */
  unsigned char *data;
  int32_t length;
  int32_t cells; /* block width times block height */
  int32_t host_rest[4];
} SE_RasterTileRecord;

/* Order of a constraint's tiles. */
#define DB_TILE_ORDER_NONE (-1)
#define DB_TILE_ORDER_BY_ROW 1 /* row, column, band; any other value: band, row, column */

/* Which tiles of a fetched raster a tile query hands out. A stream that is
 * given one keeps it and releases it (bands included) with free(). */
typedef struct SE_RasterConstraintRecord {
  int32_t level;
  int32_t band_count; /* 0: every band */
  int32_t *bands;     /* band sequence numbers (malloc'd) */
  int32_t has_range;
  int32_t minx, miny, maxx, maxy; /* tile columns and rows, inclusive */
  int32_t order;
} SE_RasterConstraintRecord;

/* The host's value of a raster column in one row (304 bytes). A native
 * column stores raster_id; an update of the row copies raster_id over
 * stored_raster_id. Query streams fill the band list (realloc'd, the
 * host's). */
typedef struct SE_RasterAttrRecord {
  int32_t stored_raster_id;
  int32_t band_slots; /* records allocated at bands */
  int32_t band_count;
  int32_t raster_id;
  int32_t compression_quality; /* upper 16 bits: JPEG quality */
  int32_t max_level;           /* maximum pyramid level */
  void *colormap;
  int32_t resampling; /* 1 NN, 2 bilinear, 3 cubic */
  SE_RasterBandRecord *bands;
  void *serialized_object;
  void *pixel_block;
  int32_t host_rest[60];
} SE_RasterAttrRecord;

#endif /* DB_RASTER_RECORDS_H */

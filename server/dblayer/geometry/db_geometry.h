/* db_geometry.h -- the operations of the geometry storage subsystem that
 * other subsystems call. The SDO_GEOMETRY codec's records are declared in
 * include/db_sdo_geometry.h; the ST_GEOMETRY and spatial-type column
 * services below are not built yet, and their minimal bodies live in
 * geometry_pending.cpp until their modules land.
 */
#ifndef DB_GEOMETRY_H
#define DB_GEOMETRY_H

#include "db_connection.h"
#include "db_sdo_geometry.h"
#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The installed ST_GEOMETRY release and owner into the connection; 0, -1015
 * when the type is not installed, or a negative status. */
int db_stgeom_get_release(DB_ConnectionRecord *conn);
/* srid -999 and properties 0 when the column is not catalogued; 0, -433
 * without an ST_Geometry owner, or a recorded Oracle failure. */
int db_stgeom_get_srid_from_geom_cols(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                      const SE_WCHAR *table, const SE_WCHAR *column, int32_t *srid,
                                      int32_t *properties);
/* The ST_GEOMETRY spatial index table of a table; 0 or a non-zero status. */
int db_stgeom_get_spix_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, SE_WCHAR *out);
/* Empties the SDO_GEOMETRY and spatial-type fields of a new stream; 0. */
int db_sqltype_init(DB_StreamRecord **place);
/* Allocates the stream's spatial-index fetch buffers; 0 or a status. */
int db_stream_spix_buffer_alloc(DB_StreamRecord *stream, int32_t flag);

/* ---- Grid cells ----------------------------------------------------------
 * A layer's grid has up to three levels, each with a grid size in system
 * units (0: no such level; the first 0 ends the grid). A cell index is a
 * system-unit value divided by the grid size, truncated toward zero, plus
 * the level's offset (0, 0x1000000, 0x2000000).
 */
#define DB_GRID_LEVELS 3
#define DB_GRID_VARNUM_BYTES 24 /* one bind slot of a cell bound */

/* The cell range of one level, offsets included. */
typedef struct DB_GRID_ENVP {
  int64_t minx, miny, maxx, maxy; /* cell range, level offset included */
} DB_GRID_ENVP;

/* The offsets of the three levels, and the cell range of envelope (minx,
 * miny, maxx, maxy) on each level up to the first grid size of 0 (later
 * ranges are not written). */
void db_compute_grid_envps(const int64_t grid_sizes[DB_GRID_LEVELS], const int64_t envelope[4],
                           int32_t offsets[DB_GRID_LEVELS], DB_GRID_ENVP ranges[DB_GRID_LEVELS]);
/* Each level's range up to the first grid size of 0 as four VARNUM values
 * of DB_GRID_VARNUM_BYTES each (min gx, min gy, max gx, max gy), the levels one
 * after the other. */
void db_grid_envps_to_varnums(const DB_GRID_ENVP ranges[DB_GRID_LEVELS],
                              const int64_t grid_sizes[DB_GRID_LEVELS], unsigned char *out);

#ifdef __cplusplus
}
#endif

#endif /* DB_GEOMETRY_H */

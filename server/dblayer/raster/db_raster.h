/* db_raster.h -- the operations of the raster column subsystem that other
 * subsystems call. Until the subsystem is built their bodies are stand-ins
 * in standins/raster.cpp, which the build drops once raster/ has its own
 * CMakeLists.txt.
 */
#ifndef DB_RASTER_H
#define DB_RASTER_H

#include "db_connection.h"
#include "db_host_records.h"
#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 with the record filled, or a non-zero status. */
int DB_rastercolumn_get_info_by_id(DB_ConnectionRecord *conn, void *unused, int32_t id,
                                   SE_RasterColumnRecord *out);
/* Releases the stream's raster handle and raster statements. */
void db_free_raster_handle(DB_StreamRecord *stream, int release_all);

#ifdef __cplusplus
}
#endif

#endif /* DB_RASTER_H */

/* db_write.h -- the operations of the stream-write subsystem that other
 * subsystems call. Until the subsystem is built their bodies are stand-ins
 * in standins/write.cpp, which the build drops once write/ has its own
 * CMakeLists.txt.
 */
#ifndef DB_WRITE_H
#define DB_WRITE_H

#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the gathered row-lock ids; 0 or a negative status. */
int DB_row_lock_flush(DB_StreamRecord *stream);

/* The array flush of the buffered attribute rows: binds the stream's
 * ST_GEOMETRY values, executes the rows as one array insert and finishes
 * the ST_GEOMETRY write; on failure the user transaction is rolled back.
 * 0 or -51. */
int db_execute_attributes(DB_StreamRecord *stream);
/* Adds a row's attribute values to the stream's attribute arrays, flushing
 * them when full; 0 or a status. */
int db_buffer_attributes(DB_StreamRecord *stream, void *values, void *columns, int32_t *fid);
/* Commits the connection and resets the stream's buffered counts; 0 or -51. */
int db_commit_insert_array(DB_StreamRecord *stream);
/* Flushes the buffered features, then the attribute rows, then pending row
 * locks; 0 or a status. */
int db_execute_all_buffers(DB_StreamRecord *stream);

#ifdef __cplusplus
}
#endif

#endif /* DB_WRITE_H */

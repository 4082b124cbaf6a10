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

#ifdef __cplusplus
}
#endif

#endif /* DB_WRITE_H */

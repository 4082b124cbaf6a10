/* db_logfile.h -- the operations of the log-file subsystem that other
 * subsystems call. Until the subsystem is built their bodies are stand-ins
 * in standins/logfile.cpp, which the build drops once logfile/ has its own
 * CMakeLists.txt.
 */
#ifndef DB_LOGFILE_H
#define DB_LOGFILE_H

#include <stdint.h>

#include "db_connection.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Purges the temporary log files of a connection id and owner; 0 or a host
 * status. */
int db_release_temp_logfiles_user(DB_ConnectionRecord *conn, int32_t qel_id, const SE_WCHAR *owner);
/* Deletes a named log file and its data: -44 without a log-file service,
 * -66 for a null or empty name, else 0 or a negative status. */
int DB_log_delete(DB_ConnectionRecord *conn, const SE_WCHAR *name);

/* Sizes the instance's log-file pool to pool_size tables; 0 or a status. */
int db_update_logfile_pool(DB_ConnectionRecord *conn, int32_t pool_size);
#ifdef __cplusplus
}
#endif

#endif /* DB_LOGFILE_H */

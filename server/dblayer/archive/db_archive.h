/* db_archive.h -- the operations of the archiving subsystem that other
 * subsystems call. Until the subsystem is built their bodies are stand-ins
 * in standins/archive.cpp, which the build drops once archive/ has its own
 * CMakeLists.txt.
 */
#ifndef DB_ARCHIVE_H
#define DB_ARCHIVE_H

#include "db_connection.h"
#include "db_host_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 with the information filled (zeroed first), or a non-zero status. */
int DB_archive_get_info(DB_ConnectionRecord *conn, int32_t archiving_id, int32_t history_id,
                        SE_ArchiveInfo *out);

#ifdef __cplusplus
}
#endif

#endif /* DB_ARCHIVE_H */

/* db_shared_state.h -- the operations of the shared instance state and
 * locks subsystem that other subsystems call. Until the subsystem is built
 * their bodies are stand-ins in standins/shared_state.cpp, which the build
 * drops once shared_state/ has its own CMakeLists.txt.
 */
#ifndef DB_SHARED_STATE_H
#define DB_SHARED_STATE_H

#include <stdint.h>

#include "db_connection.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new connection id (> 0), or a negative status recorded in the
 * connection's extended error. */
int32_t DBS_qel_id_get(DB_ConnectionRecord *conn);

/* Delete the locks of one connection id; 0 or a host status. */
int DBS_layer_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);
int DBS_table_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);
int DBS_state_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);
int DBS_object_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);

/* The process-information row of a proxy session; 0 or a host status. */
int DBS_pinfo_add_for_proxy(DB_ConnectionRecord *conn, int32_t qel_id, int32_t server_id,
                            int32_t direct_connect, const SE_WCHAR *sysname,
                            const SE_WCHAR *nodename, int32_t xdr_needed, int32_t proxy_yn,
                            int32_t parent_qel_id);

/* Whether a state is marked; with state_id -1 only releases the kept query
 * and returns 0. */
int DBS_state_is_marked(DB_ConnectionRecord *conn, int64_t state_id, int32_t *marked);

/* One item of the process's shared information (item 29: the shared-state
 * mode, 2 when shared). */
int SM_shared_info(void *reserved, int32_t item);
/* Stamps an instance's change time; reloads the registry sets of the
 * instances changed since the last refresh. 0 or a status. */
int DBS_instance_time_last_modified_set(DB_ConnectionRecord *conn, const SE_WCHAR *schema, int64_t when);
int DBS_instance_time_last_modified_refresh(DB_ConnectionRecord *conn);
#ifdef __cplusplus
}
#endif

#endif /* DB_SHARED_STATE_H */

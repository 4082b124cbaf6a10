/* proxy_neighbours.h -- services of other subsystems that the proxy
 * sessions call: the shared-state lock and process-information tables, the
 * temporary log files and the session user read of the instance open.
 *
 * proxy_neighbours.cpp holds weak stand-ins until the owning subsystem
 * links its own: without a repository there are no locks, process rows or
 * temporary log files to touch, so they succeed and do nothing.
 */
#ifndef PROXY_NEIGHBOURS_H
#define PROXY_NEIGHBOURS_H

#include <stdint.h>

#include "db_connection.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Shared state: delete the locks of one connection id; 0 or a host status. */
int DBS_layer_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);
int DBS_table_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);
int DBS_state_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);
int DBS_object_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);

/* Shared state: the process-information row of a proxy session; 0 or a
 * host status. */
int DBS_pinfo_add_for_proxy(DB_ConnectionRecord *conn, int32_t qel_id, int32_t server_id,
                            int32_t direct_connect, const SE_WCHAR *sysname,
                            const SE_WCHAR *nodename, int32_t xdr_needed, int32_t proxy_yn,
                            int32_t parent_qel_id);

/* Log files: purges the temporary log files of a connection id and owner;
 * 0 or a host status. */
int db_release_temp_logfiles_user(DB_ConnectionRecord *conn, int32_t qel_id,
                                  const SE_WCHAR *owner);

/* Instance: reads the session user into the connection's user_name; 0 or a
 * host status (the failure recorded). */
int db_get_real_user_from_dual(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* PROXY_NEIGHBOURS_H */

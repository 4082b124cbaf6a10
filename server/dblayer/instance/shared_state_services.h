/* shared_state_services.h -- the shared instance state's services to the instance subsystem.
 *
 * Filled when the library is loaded by shared_state/instance_services.cpp,
 * each entry with the operation its comment names (db_shared_state.h).
 * Called by instance/proxy_connect.cpp, registry_tables.cpp,
 * connection_slots.cpp, instance_settings.cpp, transactions.cpp,
 * instance_change_times.cpp and instance_admin.cpp.
 * Reached by other subsystems through db_instance.h, which includes it. */
#ifndef SHARED_STATE_SERVICES_H
#define SHARED_STATE_SERVICES_H

#include <stdint.h>

#include "db_connection.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The shared instance state's services that operations of this subsystem
 * need: the shared-state mode, a connection id and a proxy session's
 * process row, a terminated session's lock and process rows, the change
 * times of the instances, the XML catalogue's sequences, the kept query of
 * the state marks. The shared instance state fills the record when the
 * library is loaded; until then each entry answers -1 (shared_info 0) and
 * does nothing. Each entry does what the shared instance state's
 * operation beside it does (db_shared_state.h). */
typedef struct DB_SharedStateServices {
  /* SM_shared_info without a server record */
  int32_t (*shared_info)(int32_t code);
  /* DBS_qel_id_get */
  int32_t (*connection_id)(DB_ConnectionRecord *conn);
  /* DBS_pinfo_add_for_proxy */
  int (*add_proxy_process)(DB_ConnectionRecord *conn, int32_t qel_id, int32_t server_id,
                           int32_t direct_connect, const SE_WCHAR *sysname,
                           const SE_WCHAR *nodename, int32_t xdr_needed, int32_t proxy_yn,
                           int32_t parent_qel_id);
  /* DBS_all_locks_delete_user, DBS_pinfo_delete, DBS_pinfo_delete_for_pid */
  int (*delete_locks_of)(DB_ConnectionRecord *conn, int32_t qel_id, int32_t unused_pid);
  int (*delete_process)(DB_ConnectionRecord *conn, int32_t qel_id);
  int (*delete_process_for_pid)(DB_ConnectionRecord *conn, int32_t pid);
  /* DBS_instance_time_last_modified_set, DBS_instance_time_last_modified_refresh */
  int (*stamp_instance_changed)(DB_ConnectionRecord *conn, const SE_WCHAR *schema, int64_t when);
  int (*refresh_changed_instances)(DB_ConnectionRecord *conn);
  /* DBS_sequence_create */
  int (*create_sequence)(DB_ConnectionRecord *conn, const SE_WCHAR *name, uint32_t start,
                         int32_t increment, uint32_t maxvalue, int32_t cycle, int32_t cache);
  /* DBS_state_is_marked */
  int (*state_is_marked)(DB_ConnectionRecord *conn, int64_t state_id, int32_t *marked);
} DB_SharedStateServices;
/* Puts the record in use: the shared instance state's, every entry filled,
 * living as long as the library. 1; null puts back the unfilled record and
 * gives 0. */
int db_instance_set_shared_state_services(const DB_SharedStateServices *services);
/* The record in use (never null). */
const DB_SharedStateServices *db_instance_shared_state_services(void);

#ifdef __cplusplus
}
#endif

#endif /* SHARED_STATE_SERVICES_H */

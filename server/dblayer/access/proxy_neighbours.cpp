// Weak stand-ins for the neighbouring services the proxy sessions call
// (declarations: proxy_neighbours.h). The shared-state, log-file and
// instance subsystems override them at link time; until then there is no
// repository state of a proxy to delete or register, and the session user
// is not re-read.
#include "proxy_neighbours.h"

#include "qel_status.h"

#define DB_WEAK __attribute__((weak))

extern "C" {

DB_WEAK int DBS_layer_lock_delete_user(DB_ConnectionRecord *, int32_t) { return SE_SUCCESS; }
DB_WEAK int DBS_table_lock_delete_user(DB_ConnectionRecord *, int32_t) { return SE_SUCCESS; }
DB_WEAK int DBS_state_lock_delete_user(DB_ConnectionRecord *, int32_t) { return SE_SUCCESS; }
DB_WEAK int DBS_object_lock_delete_user(DB_ConnectionRecord *, int32_t) { return SE_SUCCESS; }

DB_WEAK int DBS_pinfo_add_for_proxy(DB_ConnectionRecord *, int32_t, int32_t, int32_t,
                                    const SE_WCHAR *, const SE_WCHAR *, int32_t, int32_t,
                                    int32_t) {
  return SE_SUCCESS;
}

DB_WEAK int db_release_temp_logfiles_user(DB_ConnectionRecord *, int32_t, const SE_WCHAR *) {
  return SE_SUCCESS;
}

DB_WEAK int db_get_real_user_from_dual(DB_ConnectionRecord *conn) {
  return conn ? SE_SUCCESS : SE_INVALID_POINTER;
}

}  // extern "C"

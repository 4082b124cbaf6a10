// Stand-ins for the shared-state operations (shared_state/db_shared_state.h)
// until shared_state/ is built: there are no lock or process rows to touch,
// so they succeed and do nothing; no connection id is handed out. The build
// drops this file as soon as shared_state/ has its own CMakeLists.txt.
#include "db_guard.h"
#include "db_shared_state.h"
#include "qel_status.h"

extern "C" {

int32_t DBS_qel_id_get(DB_ConnectionRecord *) try { return SE_FAILURE; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DBS_layer_lock_delete_user(DB_ConnectionRecord *, int32_t) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
int DBS_table_lock_delete_user(DB_ConnectionRecord *, int32_t) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
int DBS_state_lock_delete_user(DB_ConnectionRecord *, int32_t) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
int DBS_object_lock_delete_user(DB_ConnectionRecord *, int32_t) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DBS_pinfo_add_for_proxy(DB_ConnectionRecord *, int32_t, int32_t, int32_t, const SE_WCHAR *,
                            const SE_WCHAR *, int32_t, int32_t, int32_t) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DBS_state_is_marked(DB_ConnectionRecord *, int64_t, int32_t *marked) try {
  if (marked) *marked = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int SM_shared_info(void *, int32_t) try {
  return 0;  // not shared
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DBS_instance_time_last_modified_set(DB_ConnectionRecord *, const SE_WCHAR *, int64_t) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DBS_instance_time_last_modified_refresh(DB_ConnectionRecord *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

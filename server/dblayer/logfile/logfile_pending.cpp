// Log-file operations not written yet: the purge of another session's
// temporary logs and the sizing of the log-file pool.
#include "db_guard.h"
#include "db_logfile.h"
#include "qel_status.h"

extern "C" {

int db_release_temp_logfiles_user(DB_ConnectionRecord *, int32_t, const SE_WCHAR *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_update_logfile_pool(DB_ConnectionRecord *, int32_t) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

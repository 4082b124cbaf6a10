// Stand-ins for the log-file operations (logfile/db_logfile.h) until
// logfile/ is built: there are no temporary log files to purge, and no
// log-file service to delete from. The build drops this file as soon as
// logfile/ has its own CMakeLists.txt.
#include "db_guard.h"
#include "db_logfile.h"
#include "qel_status.h"

extern "C" {

int db_release_temp_logfiles_user(DB_ConnectionRecord *, int32_t, const SE_WCHAR *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_delete(DB_ConnectionRecord *, const SE_WCHAR *name) try {
  return name && name[0] ? SE_LOGS_NOT_ENABLED : SE_INVALID_PARAM_VALUE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_update_logfile_pool(DB_ConnectionRecord *, int32_t) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

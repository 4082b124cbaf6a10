// Operations of the instance subsystem whose modules are not built yet
// (declared in db_instance.h and db_cache.h): the keyed and edit cursor
// caches stay empty, so closing them releases nothing. Each body leaves
// this file when its module lands.
#include "db_cache.h"
#include "db_guard.h"
#include "db_instance.h"
#include "instance_internal.h"

extern "C" {

void db_cache_spatial_reset(DB_ConnectionRecord *) try {} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
void db_cache_spatial_close(DB_ConnectionRecord *) try {} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
void db_cache_generic_close(DB_ConnectionRecord *) try {} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
void db_cache_diff_close(DB_ConnectionRecord *) try {} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
void db_cache_edit_free(DB_ConnectionRecord *) try {} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
void db_cache_archive_edit_free(DB_ConnectionRecord *) try {} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

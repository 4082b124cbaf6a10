// Operations of the instance subsystem whose modules are not built yet
// (declared in db_instance.h and db_cache.h): the keyed and edit cursor
// caches stay empty, so closing them releases nothing; the instance list
// has no rows; no DBTUNE compress segment is configured, and the DBTUNE
// records are released as their fixed layout says. Each body leaves this
// file when its module lands.
#include <cstdlib>
#include <cstring>

#include "db_cache.h"
#include "db_dbtune.h"
#include "db_guard.h"
#include "db_instance.h"
#include "instance_internal.h"

namespace {

void S_free_dbtune_record(DBTUNE_KEYWORD_INFO *rec) {
  if (rec->params) {
    for (int i = 0; i < DBTUNE_PARAM_COUNT; i++) {
      if (rec->params[i].kind != DBTUNE_KIND_STRING) continue;
      free(rec->params[i].value.text);
      free(rec->params[i].default_value.text);
    }
  }
  free(rec->params);
  free(rec->param_index);
  rec->params = nullptr;
  rec->param_index = nullptr;
}

}  // namespace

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

int DB_instance_scan(DB_ConnectionRecord *, int32_t, const SE_WCHAR *, SE_InstanceRecord *) try {
  return SE_FINISHED;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_read_compress_config(DB_ConnectionRecord *, DB_COMPRESS_CONFIG *config) try {
  if (!config) return SE_INVALID_POINTER;
  std::memset(config, 0, sizeof *config);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_dbtune_config_free(DB_ConnectionRecord *conn) try {
  S_free_dbtune_record(&conn->layer_config);
  S_free_dbtune_record(&conn->logfile_config);
  S_free_dbtune_record(&conn->raster_config);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

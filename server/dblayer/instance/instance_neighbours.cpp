// Weak stand-ins for the services of other subsystems that the instance
// open and close call (declarations and contracts: instance_neighbours.h).
// Each owning module overrides its stand-in at link time. Until then the
// caches they would fill stay empty, so releasing them is releasing what
// the open set up; the DBTUNE release is complete, as its layout is fixed.
#include <cstdlib>

#include "db_dbtune.h"
#include "instance_internal.h"
#include "instance_neighbours.h"
#include "qel_convert.h"
#include "qel_string.h"

// Link-time defaults for what the instance open and close need from other subsystems. The cache
// set-up and release work as a pair on the connection's own fields, and the type lookup and object
// release go to Oracle through the primary session's handles. The remaining entries do nothing or
// answer with a fixed status that tells the caller there is nothing to work on.
#define DB_WEAK __attribute__((weak))

namespace {

// "SCHEMA.TYPE" split at its first dot into two UTF-16 texts.
void S_split_type_name(const SE_WCHAR *name, std::u16string &schema, std::u16string &type) {
  std::u16string all(name);
  size_t dot = all.find(u'.');
  // Without a dot the schema stays empty and the whole text is the type. Only the first dot
  // splits, so "A.B.C" gives "A" and "B.C".
  schema = dot == std::u16string::npos ? std::u16string() : all.substr(0, dot);
  type = dot == std::u16string::npos ? all : all.substr(dot + 1);
}

void S_free_dbtune_record(DBTUNE_KEYWORD_INFO *rec) {
  if (rec->params) {
    for (int i = 0; i < DBTUNE_PARAM_COUNT; i++) {
      // Only string entries own heap texts, one for the value and one for the default, so the kind
      // must be tested before either pointer is freed.
      if (rec->params[i].kind != DBTUNE_KIND_STRING) continue;
      free(rec->params[i].value.text);
      free(rec->params[i].default_value.text);
    }
  }
  free(rec->params);
  free(rec->param_index);
  // Clearing both pointers makes a second release harmless: the loop is skipped and free() accepts
  // null.
  rec->params = nullptr;
  rec->param_index = nullptr;
}

}  // namespace

extern "C" {

DB_WEAK void S_version_constraints_init_utf16(void) {}

DB_WEAK int S_create_deltas_with_RI(DB_StatementHolder *, int32_t *delta_ri_enabled) {
  if (delta_ri_enabled) *delta_ri_enabled = 0;
  return SE_SUCCESS;
}

DB_WEAK int db_describe_cache_init(DB_DescribeCache *cache) {
  cache->entry_count = DB_DESCRIBE_CACHE_ENTRIES;
  cache->used_count = 0;
  cache->tables_cached = 0;
  // calloc leaves each slot null, which marks it as empty. The counters are set first, so they
  // hold defined values even when the allocation fails.
  cache->entries = static_cast<DB_DescribeListRecord **>(
      calloc(DB_DESCRIBE_CACHE_ENTRIES, sizeof(DB_DescribeListRecord *)));
  return cache->entries ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

DB_WEAK void db_describe_cache_free(DB_DescribeCache *cache, SE_ERRLOG errlog) {
  if (!cache) return;
  SES_print_qelerr(errlog, 1, "\nDescribe Cache...\n");
  SES_print_qelerr(errlog, 1, "Cache size %d, selects cached %d\n", cache->entry_count,
                   cache->used_count);
  // Frees the pointer array alone, not records its slots might point to; the set-up above stores
  // none.
  free(cache->entries);
  cache->entries = nullptr;
  cache->used_count = 0;
}

DB_WEAK void db_free_layers_cache(DB_ConnectionRecord *) {}
DB_WEAK void db_xml_cache_free(DB_ConnectionRecord *) {}
DB_WEAK void db_rastercolumn_cache_free(DB_ConnectionRecord *) {}

DB_WEAK int db_stgeom_get_release(DB_ConnectionRecord *conn) {
  // Owner and release are blanked so that no stale values accompany the status, which
  // S_read_st_geometry turns into a successful open.
  conn->st_geometry_owner[0] = 0;
  conn->st_geometry_release = 0;
  return SE_TYPE_NOT_INSTALLED;
}

DB_WEAK int DB_keysettable_remove(DB_ConnectionRecord *, const SE_WCHAR *table) {
  return table ? SE_SUCCESS : SE_FAILURE;
}

DB_WEAK void db_extent_stats_cache_free(DB_ConnectionRecord *conn) {
  conn->extent_stats_count = 0;
}

DB_WEAK int db_oci_get_tdo(DB_ConnectionRecord *conn, const SE_WCHAR *qualified_type,
                           OCIType **tdo) {
  *tdo = nullptr;
  try {
    std::u16string schema, type;
    S_split_type_name(qualified_type, schema, type);
    DB_OCI_SESSION_Record &s = conn->primary_session;
    // OCI takes name lengths in bytes, hence two per UTF-16 unit: "QELNumTab" has 9 units and is
    // passed as 18.
    sword rc = OCITypeByName(s.envhp, s.errhp, s.svchp,
                             reinterpret_cast<const oratext *>(schema.c_str()),
                             static_cast<ub4>(schema.size() * 2),
                             reinterpret_cast<const oratext *>(type.c_str()),
                             static_cast<ub4>(type.size() * 2), nullptr, 0, OCI_DURATION_SESSION,
                             OCI_TYPEGET_ALL, tdo);
    if (rc == OCI_SUCCESS) return SE_SUCCESS;
    // A zeroed temporary descriptor carries the error handle and status to db_sda_oci_error, so
    // the caller gets the Oracle error number rather than the bare OCI status.
    DB_SDA_DEF probe{};
    probe.errhp = s.errhp;
    probe.ora_status = rc;
    return db_sda_oci_error(&probe).code;
  } catch (...) {
    // No exception may leave a function with C linkage; building the two name strings can throw
    // when memory runs out.
    return SE_OUT_OF_MEMORY;
  }
}

DB_WEAK int db_oci_free_object(DB_ConnectionRecord *conn, void *object) {
  if (!object) return SE_SUCCESS;
  DB_OCI_SESSION_Record &s = conn->primary_session;
  // The force flag frees the object even if it is still pinned or modified. The raw OCI status is
  // returned, not an Oracle error number.
  return OCIObjectFree(s.envhp, s.errhp, object, OCI_OBJECTFREE_FORCE);
}


DB_WEAK int32_t db_state_select_filter_type(const struct DB_StateSelect *) { return 0; }
DB_WEAK int db_layer_id_by_table_name(DB_ConnectionRecord *, const SE_WCHAR *, int32_t *) {
  return SE_LAYER_NOEXIST;
}

DB_WEAK int DB_instance_scan(DB_ConnectionRecord *, int32_t, const SE_WCHAR *,
                             SE_InstanceRecord *) {
  // A scan ends at its first call, and the output record is left untouched.
  return SE_FINISHED;
}

DB_WEAK void db_dbtune_config_free(DB_ConnectionRecord *conn) {
  S_free_dbtune_record(&conn->layer_config);
  S_free_dbtune_record(&conn->logfile_config);
  S_free_dbtune_record(&conn->raster_config);
}

}  // extern "C"

// Weak stand-ins for the services of neighbouring subsystems that the
// stream record and the column describe call (declarations:
// stream_neighbours.h). Each does the least its callers rely on: releases
// free what this library's own records hold, lookups answer "not found",
// the XMLType table cache and the whole-table describe work for real. A
// subsystem that defines the real service overrides its stand-in at link
// time.
#include "stream_neighbours.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "columns_internal.h"
#include "db_access.h"
#include "qel_status.h"
#include "qel_string.h"

// The functions here have C linkage and are emitted as weak symbols, so a strong definition of the
// same name replaces one without a duplicate-symbol error. Most only return a fixed status or set
// neutral outputs. The describe turns a table name into a SELECT and hands it to
// db_describe_sql_stmt. The XMLType pair shares the connection's xmldb_table_cache: the scan gives
// a position in its entries and the add appends to them. The add does not look for an existing
// entry, so a caller that wants one entry per table has to scan first.
#define DB_WEAK __attribute__((weak))

extern "C" {

// ---- Query streams: nothing of theirs is filled until they exist. --------

DB_WEAK void db_free_attribute_buffers(DB_StreamRecord *, int) {}

DB_WEAK void db_free_feature_array(DB_StreamRecord *, int) {}

DB_WEAK void SES_free_feature_specs(int16_t, int32_t, void *specs) { free(specs); }

DB_WEAK void db_query_info_free(struct SE_QueryInfo *info) { free(info); }

// ---- Stream writes, geometry storage, registry. (The layer lookup's
// stand-in is in dbms_shape_attrs.cpp.) ---------------------------------

DB_WEAK int DB_row_lock_flush(DB_StreamRecord *stream) {
  // Zeroing the count makes a later test for pending locks, like the one that opens the stream's
  // close, find none. No lock ids are written here.
  if (stream) stream->row_lock.pending_row_lock_count = 0;
  return SE_SUCCESS;
}

DB_WEAK int db_sqltype_init(DB_StreamRecord **) { return SE_SUCCESS; }

DB_WEAK int db_stgeom_get_srid_from_geom_cols(DB_ConnectionRecord *conn, const SE_WCHAR *,
                                              const SE_WCHAR *, const SE_WCHAR *, int32_t *srid,
                                              int32_t *properties) {
  // On this return neither output has been touched, so the caller must not read them.
  if (!conn || !conn->st_geometry_owner[0]) return -433;
  if (srid) *srid = -999;
  if (properties) *properties = 0;
  return SE_SUCCESS;
}

DB_WEAK int DB_table_get_coordref(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *,
                                  const SE_WCHAR *, void *, struct KvrCoordRefRecord *) {
  return SE_NO_SDO_METADATA;
}

DB_WEAK int db_table_get_sdo_eflags(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *,
                                    const SE_WCHAR *, int32_t *flags) {
  if (flags) *flags = 0;
  return SE_SUCCESS;
}

DB_WEAK int db_table_describe_from_dbms(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                        const SE_Registration *, int16_t *count,
                                        SE_COLUMN_DEFW **defs, int32_t **define_types,
                                        int32_t **define_sizes) {
  std::u16string sql;
  int rc = S_sql_name(conn, name, &sql);
  if (rc != SE_SUCCESS) return rc;
  try {
    // The concatenation can throw when memory runs out; the catch turns that into a status, so the
    // exception does not leave a function with C linkage.
    sql = u"SELECT * FROM " + sql;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
  // db_describe_sql_stmt takes the sizes before the types, the reverse of this function's own
  // parameters. Both are int32_t **, so the compiler would not notice a swap.
  return db_describe_sql_stmt(conn, sql.c_str(), 0, count, defs, define_sizes, define_types);
}

// ---- Describe cache and cursor caches. --------------------------------------

DB_WEAK int db_desc_cache_add_select(DB_StreamRecord *, const SE_WCHAR *, int16_t,
                                     const SE_WCHAR *const *, SE_COLUMN_DEFW **,
                                     SE_LayerRecord ***) {
  return SE_FAILURE;  // not cached
}

DB_WEAK void db_cache_spatial_reset(DB_ConnectionRecord *) {}

// ---- Log files, XML columns, rasters. ------------------------------------------

DB_WEAK int DB_log_delete(DB_ConnectionRecord *, const SE_WCHAR *name) {
  return name && name[0] ? SE_LOGS_NOT_ENABLED : SE_INVALID_PARAM_VALUE;
}

DB_WEAK void db_free_xmldb_handle(DB_ConnectionRecord *, struct DB_XmldbHandle *) {}

DB_WEAK int db_xml_update_all_text_indexes(DB_ConnectionRecord *, struct DB_XmlStreamHandle *,
                                           int) {
  return SE_SUCCESS;
}

DB_WEAK void db_free_xml_handle(DB_ConnectionRecord *, struct DB_XmlStreamHandle *) {}

DB_WEAK int db_find_xml_column(DB_ConnectionRecord *, const SE_Registration *, int16_t,
                               SE_COLUMN_DEFW *) {
  return SE_SUCCESS;
}

DB_WEAK int db_xmldb_scan_table_cache(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                      const SE_WCHAR *owner, int32_t *index) {
  *index = -1;
  // A missing connection, cache, table or owner skips the loop and still returns SE_SUCCESS with
  // -1. Callers must therefore test *index, not the status; index itself must not be null.
  DB_XmldbTableCache *cache = conn ? conn->xmldb_table_cache : nullptr;
  for (int32_t i = 0; cache && table && owner && i < cache->count; i++) {
    const DB_XmldbTableEntry &e = cache->entries[i];
    if (SES_wstrcasecmp(e.table_name, table) == 0 && SES_wstrcasecmp(e.owner, owner) == 0) {
      *index = i;
      break;
    }
  }
  return SE_SUCCESS;
}

DB_WEAK int db_xmldb_add_table_cache(DB_ConnectionRecord *conn, const DB_XmldbTableEntry *entry) {
  DB_XmldbTableCache *cache = conn ? conn->xmldb_table_cache : nullptr;
  if (!cache || !entry) return SE_INVALID_POINTER;
  // A negative column count is taken as 0. The arrays get n + 1 elements because calloc of zero
  // elements may return null, which the check below would read as out of memory. With 3 columns, 4
  // elements are allocated and 3 copied.
  size_t n = entry->column_count > 0 ? static_cast<size_t>(entry->column_count) : 0;
  DB_XmldbTableEntry copy = *entry;
  copy.oracle_types = static_cast<int32_t *>(calloc(n + 1, sizeof(int32_t)));
  copy.dbms_types = static_cast<int32_t *>(calloc(n + 1, sizeof(int32_t)));
  copy.column_defs = static_cast<SE_COLUMN_DEFW *>(calloc(n + 1, sizeof(SE_COLUMN_DEFW)));
  // The block may move, so pointers into entries taken before an add are no longer valid
  // afterwards; an index from the scan still is.
  void *grown = realloc(cache->entries, (cache->count + 1) * sizeof(DB_XmldbTableEntry));
  if (!copy.oracle_types || !copy.dbms_types || !copy.column_defs || !grown) {
    free(copy.oracle_types);
    free(copy.dbms_types);
    free(copy.column_defs);
    // Once realloc has succeeded the old block is gone, so the new one is kept even on failure.
    // The count is unchanged, and the extra slot stays unused.
    if (grown) cache->entries = static_cast<DB_XmldbTableEntry *>(grown);
    return SE_OUT_OF_MEMORY;
  }
  cache->entries = static_cast<DB_XmldbTableEntry *>(grown);
  // A null source array leaves the zeros from calloc in the copy.
  if (n && entry->oracle_types) memcpy(copy.oracle_types, entry->oracle_types, n * sizeof(int32_t));
  if (n && entry->dbms_types) memcpy(copy.dbms_types, entry->dbms_types, n * sizeof(int32_t));
  if (n && entry->column_defs)
    memcpy(copy.column_defs, entry->column_defs, n * sizeof(SE_COLUMN_DEFW));
  cache->entries[cache->count++] = copy;
  return SE_SUCCESS;
}

DB_WEAK void db_free_raster_handle(DB_StreamRecord *stream, int) {
  if (!stream) return;
  for (DB_SDA_DEF &sda : stream->raster_sda) db_sda_free(&sda);
}

// ---- Oracle LOBs and the host's rows. --------------------------------------------

DB_WEAK int db_oci_LOB_free_temp(DB_ConnectionRecord *conn, OCILobLocator *locator) {
  if (!conn || !locator) return SE_INVALID_POINTER;
  boolean temporary = 0;
  DB_OCI_SESSION_Record &s = conn->primary_session;
  sword rc = OCILobIsTemporary(s.envhp, s.errhp, locator, &temporary);
  // A LOB that is not temporary is left alone and gives OCI_SUCCESS; if the query itself fails,
  // its status is returned and nothing is freed.
  if (rc == OCI_SUCCESS && temporary) rc = OCILobFreeTemporary(s.svchp, s.errhp, locator);
  return rc;
}

DB_WEAK int db_oci_LOB_free_descriptor(OCILobLocator **locator) {
  if (!locator || !*locator) return SE_INVALID_POINTER;
  sword rc = OCIDescriptorFree(*locator, OCI_DTYPE_LOB);
  // On failure the pointer is kept, so the caller still holds the descriptor. A temporary LOB has
  // to be freed before this call, because freeing it needs the locator.
  if (rc == OCI_SUCCESS) *locator = nullptr;
  return rc;
}

DB_WEAK void SES_free_row_pointers(struct STREAM_ROW *) {}

}  // extern "C"

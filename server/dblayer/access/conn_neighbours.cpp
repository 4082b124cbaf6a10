// Weak stand-ins for services of neighbouring subsystems (layers, geometry
// storage, rasters, archiving, shared state, proxy sessions, LOBs) that the
// name makers and value records call. A subsystem that defines the real
// service overrides its stand-in at link time; lookups answer "not found"
// until then. Declarations: conn_neighbours.h.
#include "conn_neighbours.h"

#include <cstdlib>

#include "qel_status.h"

#define DB_WEAK __attribute__((weak))

extern "C" {

DB_WEAK int DB_layer_get_info(DB_ConnectionRecord *, void *, int32_t, SE_LayerRecord **) {
  return SE_LAYER_NOEXIST;
}

// Works through DB_layer_get_info, so it gives real answers as soon as a real lookup is linked. On
// a failed lookup that status is passed on and kind is left unwritten.
DB_WEAK int db_layer_get_storage_type(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                                      int32_t *kind) {
  // The order decides when a layer carries several storage bits: flags holding both ST_GEOMETRY
  // and SDO_GEOMETRY report ST_GEOMETRY, because it is tested first.
  static const int32_t kOrder[] = {DB_STORAGE_QELBINARY,    DB_STORAGE_ST_GEOMETRY,
                                   DB_STORAGE_QELLOB,       DB_STORAGE_SDO_TOPO_GEOMETRY,
                                   DB_STORAGE_SDO_GEOMETRY, DB_STORAGE_OGCWKB};
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info(conn, context, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  for (int32_t bit : kOrder) {
    if (layer->eflags & bit) {
      *kind = bit;
      return SE_SUCCESS;
    }
  }
  // The layer exists but has none of the listed bits; kind stays unwritten here too.
  return SE_INVALID_LAYER_STORAGE;
}

DB_WEAK int db_stgeom_get_spix_table_name(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *,
                                          SE_WCHAR *) {
  return SE_LAYER_NOEXIST;
}

DB_WEAK int DB_rastercolumn_get_info_by_id(DB_ConnectionRecord *, void *, int32_t,
                                           SE_RasterColumnRecord *) {
  return SE_RASTER_COLUMN_NOEXIST;
}

DB_WEAK int DB_archive_get_info(DB_ConnectionRecord *, int32_t, int32_t, SE_ArchiveInfo *out) {
  // Zeroed even though the answer is "not found", so the caller's record never keeps old contents.
  if (out) *out = SE_ArchiveInfo{};
  return SE_ROW_NOEXIST;
}

DB_WEAK int32_t DBS_qel_id_get(DB_ConnectionRecord *) { return SE_FAILURE; }

DB_WEAK int32_t db_get_logstandaloneid_activesession(DB_ConnectionRecord *conn) {
  return conn ? conn->log_standalone_id : 0;
}

DB_WEAK int db_oci_LOB_alloc_descriptors(DB_ConnectionRecord *conn, OCILobLocator ***out,
                                         int32_t count) {
  *out = nullptr;
  // No locators wanted is a success with a null array, which db_oci_LOB_free_descriptors accepts.
  if (count < 1) return SE_SUCCESS;
  *out = static_cast<OCILobLocator **>(calloc(static_cast<size_t>(count), sizeof(OCILobLocator *)));
  if (!*out) return SE_OUT_OF_MEMORY;
  ub4 empty = 0;
  for (int32_t i = 0; i < count; i++) {
    sword rc = OCIDescriptorAlloc(conn->primary_session.envhp,
                                  reinterpret_cast<void **>(&(*out)[i]), OCI_DTYPE_LOB, 0, nullptr);
    if (rc == OCI_SUCCESS)
      rc = OCIAttrSet((*out)[i], OCI_DTYPE_LOB, &empty, 0, OCI_ATTR_LOBEMPTY,
                      conn->primary_session.errhp);
    // The array stays in the caller's hands part-filled. Slots not reached are null from calloc,
    // and the free function skips those.
    if (rc != OCI_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

DB_WEAK int db_oci_LOB_free_descriptors(OCILobLocator **locators, int32_t count) {
  if (!locators) return SE_SUCCESS;
  for (int32_t i = 0; i < count; i++) {
    if (!locators[i]) continue;
    sword rc = OCIDescriptorFree(locators[i], OCI_DTYPE_LOB);
    if (rc != OCI_SUCCESS) return rc;
  }
  // Reached only when each locator was freed; an earlier failure returns with the array still
  // allocated.
  free(locators);
  return SE_SUCCESS;
}

DB_WEAK int db_is_user_trans(DB_ConnectionRecord *conn) { return conn && conn->user_trans_open ? 1 : 0; }

}  // extern "C"

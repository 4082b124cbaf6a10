/* conn_neighbours.h -- services of neighbouring subsystems that the name
 * makers, string pools and LOB records call: layer, raster column and
 * archive lookups, the shared-state id service, the active session's log
 * counters and LOB locator arrays.
 *
 * conn_neighbours.cpp holds weak stand-ins that answer "not found" (or do
 * the least the callers need) until the owning subsystem links its own.
 */
#ifndef CONN_NEIGHBOURS_H
#define CONN_NEIGHBOURS_H

#include "db_connection.h"
#include "db_host_records.h"
#include "oci.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Layers: 0 with *out set to the cached record, or a non-zero status. */
int DB_layer_get_info(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                      SE_LayerRecord **out);
/* The first storage bit of the layer's flags; 0, -196 or the lookup's status. */
int db_layer_get_storage_type(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                              int32_t *kind);
/* Geometry storage: the ST_GEOMETRY spatial index table of a table. */
int db_stgeom_get_spix_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, SE_WCHAR *out);
/* Raster columns: 0 with the record filled, or a non-zero status. */
int DB_rastercolumn_get_info_by_id(DB_ConnectionRecord *conn, void *unused, int32_t id,
                                   SE_RasterColumnRecord *out);
/* Archiving: 0 with the information filled (zeroed first), or non-zero. */
int DB_archive_get_info(DB_ConnectionRecord *conn, int32_t archiving_id, int32_t history_id,
                        SE_ArchiveInfo *out);
/* Shared state: a new connection id (> 0) or a negative status recorded in
 * the connection's extended error. */
int32_t DBS_qel_id_get(DB_ConnectionRecord *conn);
/* Proxy sessions: the standalone log id of the active session. */
int32_t db_get_logstandaloneid_activesession(DB_ConnectionRecord *conn);
/* LOB locators: an array of count empty locators; 0, -12 or the OCI status. */
int db_oci_LOB_alloc_descriptors(DB_ConnectionRecord *conn, OCILobLocator ***out, int32_t count);
/* 0 for a null array; the first failure (the array then stays). */
int db_oci_LOB_free_descriptors(OCILobLocator **locators, int32_t count);

/* Transactions: 1 while a user transaction is open on the connection. */
int db_is_user_trans(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* CONN_NEIGHBOURS_H */

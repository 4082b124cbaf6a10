/* stream_neighbours.h -- services of neighbouring subsystems that the stream
 * record and the column describe call: query-path, write-path, raster, XML,
 * log-file, geometry-storage, layer, table-registry, describe-cache and
 * cursor-cache services, the LOB release calls of the Oracle object layer
 * and the host's row release.
 *
 * stream_neighbours.cpp holds weak stand-ins that do the least their
 * callers need (release what they can, answer "nothing there"), until the
 * owning subsystem links its own definition.
 */
#ifndef STREAM_NEIGHBOURS_H
#define STREAM_NEIGHBOURS_H

#include "db_column.h"
#include "db_connection.h"
#include "db_host_records.h"
#include "db_stream.h"
#include "db_xmldb_cache.h"
#include "oci.h"

struct STREAM_ROW;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Query streams ------------------------------------------------------------ */
void db_free_attribute_buffers(DB_StreamRecord *stream, int release_all);
void db_free_feature_array(DB_StreamRecord *stream, int release_all);
/* Frees the buffer of each of count specifications, then the array. */
void SES_free_feature_specs(int16_t count, int32_t unused, void *specs);
/* Frees the stream's copy of a query description with every text it owns. */
void db_query_info_free(struct SE_QueryInfo *info);

/* ---- Stream writes ------------------------------------------------------------ */
/* Writes the gathered row-lock ids; 0 or a negative status. */
int DB_row_lock_flush(DB_StreamRecord *stream);

/* ---- Geometry storage --------------------------------------------------------- */
/* Empties the SDO_GEOMETRY and spatial-type fields of a new stream; 0. */
int db_sqltype_init(DB_StreamRecord **place);
/* srid -999 and properties 0 when the column is not catalogued; 0, -433
 * without an ST_Geometry owner, or a recorded Oracle failure. */
int db_stgeom_get_srid_from_geom_cols(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                      const SE_WCHAR *table, const SE_WCHAR *column,
                                      int32_t *srid, int32_t *properties);

/* ---- Layers --------------------------------------------------------------------- */
/* 0 with *out the cache's record of the table's layer, or non-zero (its
 * stand-in is in dbms_shape_attrs.cpp). stream: the caller's stream or null. */
int DB_layer_get_info_by_table_name(DB_ConnectionRecord *conn, void *stream,
                                    const SE_WCHAR *table, const SE_WCHAR *column,
                                    const SE_WCHAR *default_owner, SE_LayerRecord **out);

/* ---- Table registry and tables ---------------------------------------------------- */
int DB_table_get_coordref(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                          const SE_WCHAR *column, void *unused, struct KvrCoordRefRecord *coordref);
/* 0 with *flags the dimension bits (0x10000 z, 0x80000 measures) of a value. */
int db_table_get_sdo_eflags(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                            const SE_WCHAR *table, const SE_WCHAR *column, int32_t *flags);
/* Describes "SELECT * FROM <name>": count, definitions, define types and
 * define sizes (the caller frees the three arrays); 0 or the describe
 * status (-37 for a missing table). */
int db_table_describe_from_dbms(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                const SE_Registration *registration, int16_t *count,
                                SE_COLUMN_DEFW **defs, int32_t **define_types,
                                int32_t **define_sizes);

/* ---- Describe cache ------------------------------------------------------------------ */
/* 0 with the cached definitions of named columns, or the lookup or describe
 * status (-1: not cached). */
int db_desc_cache_add_select(DB_StreamRecord *stream, const SE_WCHAR *table, int16_t count,
                             const SE_WCHAR *const *names, SE_COLUMN_DEFW **defs,
                             SE_LayerRecord ***layers);

/* ---- Keyed cursor caches --------------------------------------------------------------- */
void db_cache_spatial_reset(DB_ConnectionRecord *conn);

/* ---- Log files ------------------------------------------------------------------------- */
int DB_log_delete(DB_ConnectionRecord *conn, const SE_WCHAR *name);

/* ---- XML columns ------------------------------------------------------------------------- */
void db_free_xmldb_handle(DB_ConnectionRecord *conn, struct DB_XmldbHandle *handle);
int db_xml_update_all_text_indexes(DB_ConnectionRecord *conn, struct DB_XmlStreamHandle *handle,
                                   int key);
void db_free_xml_handle(DB_ConnectionRecord *conn, struct DB_XmlStreamHandle *handle);
int db_find_xml_column(DB_ConnectionRecord *conn, const SE_Registration *registration,
                       int16_t count, SE_COLUMN_DEFW *defs);
/* *index: the entry of table and owner (ignoring case), -1 when absent; 0. */
int db_xmldb_scan_table_cache(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                              const SE_WCHAR *owner, int32_t *index);
/* Appends a deep copy of entry (oracle_types: define types, dbms_types:
 * define sizes); 0 or -12. */
int db_xmldb_add_table_cache(DB_ConnectionRecord *conn, const DB_XmldbTableEntry *entry);

/* ---- Raster columns ---------------------------------------------------------------------- */
void db_free_raster_handle(DB_StreamRecord *stream, int release_all);

/* ---- Oracle LOBs --------------------------------------------------------------------------- */
/* Frees the LOB when it is temporary; 0 or the OCI status. */
int db_oci_LOB_free_temp(DB_ConnectionRecord *conn, OCILobLocator *locator);
/* -65 for a null argument; frees the locator and clears the pointer. */
int db_oci_LOB_free_descriptor(OCILobLocator **locator);

/* ---- Host core ------------------------------------------------------------------------------ */
void SES_free_row_pointers(struct STREAM_ROW *row);

#ifdef __cplusplus
}
#endif

#endif /* STREAM_NEIGHBOURS_H */

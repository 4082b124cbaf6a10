/* db_geometry.h -- the operations of the geometry storage subsystem that
 * other subsystems call. The SDO_GEOMETRY codec's records are declared in
 * include/db_sdo_geometry.h; the ST_GEOMETRY and spatial-type column
 * services below are not built yet, and their minimal bodies live in
 * geometry_pending.cpp until their modules land.
 */
#ifndef DB_GEOMETRY_H
#define DB_GEOMETRY_H

#include "db_connection.h"
#include "db_sdo_geometry.h"
#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The installed ST_GEOMETRY release and owner into the connection; 0, -1015
 * when the type is not installed, or a negative status. */
int db_stgeom_get_release(DB_ConnectionRecord *conn);
/* srid -999 and properties 0 when the column is not catalogued; 0, -433
 * without an ST_Geometry owner, or a recorded Oracle failure. */
int db_stgeom_get_srid_from_geom_cols(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                      const SE_WCHAR *table, const SE_WCHAR *column, int32_t *srid,
                                      int32_t *properties);
/* The ST_GEOMETRY spatial index table of a table; 0 or a non-zero status. */
int db_stgeom_get_spix_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, SE_WCHAR *out);
/* Empties the SDO_GEOMETRY and spatial-type fields of a new stream; 0. */
int db_sqltype_init(DB_StreamRecord **place);
/* The layer's extent and coordinate reference (false origins, units) from
 * an SDO metadata row (db_layers.h); 0 or a status. */
struct DB_SdoGeomMetadataRecord;
int db_sqltype_set_layer_coordref(DB_ConnectionRecord *conn,
                                  const struct DB_SdoGeomMetadataRecord *metadata,
                                  SE_LayerRecord *layer);
/* Checks an SDO srid against the layer's coordinate reference and writes
 * the srid to use into *out; 0, -255 (not a usable srid) or a status. */
int db_sqltype_validate_spatial_ref_text(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                         int32_t srid, int32_t *out);

#ifdef __cplusplus
}
#endif

#endif /* DB_GEOMETRY_H */

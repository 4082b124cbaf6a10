/* instance_layers_services.h -- the layers' services to the instance subsystem.
 *
 * Filled when the library is loaded by layers/instance_services.cpp, each
 * entry with the operation its comment names (db_layers.h). Called by
 * instance/catalogue_tables.cpp (the z and m extents of the LAYERS column
 * upgrade).
 * Reached by other subsystems through db_instance.h, which includes it. */
#ifndef INSTANCE_LAYERS_SERVICES_H
#define INSTANCE_LAYERS_SERVICES_H

#include <stdint.h>

#include "db_connection.h"
#include "db_stream.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The layers' services that operations of this subsystem need: the Oracle
 * geometry metadata row of a layer's column (the catalogue upgrade's z and
 * m extents). The layers subsystem fills the record when the library is
 * loaded; until then each entry answers -1 and does nothing. Each entry
 * does what the layers' operation beside it does (db_layers.h). */
typedef struct DB_LayersServices {
  /* db_sqltype_select_sdo_geom_metadata */
  int (*select_sdo_geom_metadata)(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, const SE_WCHAR *column, int32_t release,
                                  DB_SdoGeomMetadataRecord *out);
} DB_LayersServices;
/* Puts the record in use: the layers', every entry filled, living as long
 * as the library. 1; null puts back the unfilled record and gives 0. */
int db_instance_set_layers_services(const DB_LayersServices *services);
/* The record in use (never null). */
const DB_LayersServices *db_instance_layers_services(void);

#ifdef __cplusplus
}
#endif

#endif /* INSTANCE_LAYERS_SERVICES_H */

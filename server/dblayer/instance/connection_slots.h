/* connection_slots.h -- the connection's service slots: what higher subsystems keep in a
 * connection record, set up by the open and released by the close.
 *
 * Filled when the library is loaded, each slot by the module that owns its
 * service: layers/describe_cache.cpp (describe cache start and release),
 * geometry/st_columns.cpp (ST_Geometry owner and release),
 * setup/version_constraints.cpp (delta keys), registry/keyset_tables.cpp
 * (keyset table), layers/dblayer_cache.cpp (layers cache create and
 * release), layers/layers_pending.cpp (XML column cache),
 * layers/raster_column_cache.cpp (raster column cache),
 * versioning/lineage_text.cpp (versioning statements),
 * query/extent_stats_cache.cpp (extent statistics),
 * logfile/logfile_pool.cpp (log-file pool), registry/column_registry_fill.cpp
 * (COLUMN_REGISTRY rows).
 * Called through db_connection_serve (instance_internal.h) by
 * instance_open.cpp, instance_close.cpp, instance_settings.cpp,
 * server_config.cpp, registry_tables.cpp and catalogue_tables.cpp; the
 * table itself lives in connection_slots.cpp.
 * Reached by other subsystems through db_instance.h, which includes it. */
#ifndef CONNECTION_SLOTS_H
#define CONNECTION_SLOTS_H

#include <stdint.h>

#include "db_connection.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The connection's service slots: what higher subsystems keep in, or read
 * into, a connection record is set up by the open and released by the
 * close through a fixed table, one slot per service, called at fixed steps
 * (instance_open.cpp, instance_close.cpp); the last slots serve the one
 * operation of this subsystem named beside them. An empty slot is skipped
 * (it answers 0). A subsystem fills its slot once, in the module that owns
 * the service, when the library is loaded. */
typedef enum DB_ConnectionSlot {
  DB_CONNECTION_OPEN_DESCRIBE_CACHE,    /* the describe cache's start (layers) */
  DB_CONNECTION_OPEN_ST_GEOMETRY,       /* the ST_Geometry owner and release (geometry) */
  DB_CONNECTION_OPEN_DELTA_RI,          /* whether deltas keep keys to STATES (setup) */
  DB_CONNECTION_RELEASE_KEYSET_TABLE,   /* the session's keyset table (registry) */
  DB_CONNECTION_RELEASE_LAYERS_CACHE,   /* the layers cache (layers) */
  DB_CONNECTION_RELEASE_XML_CACHE,      /* the XML column cache (layers) */
  DB_CONNECTION_RELEASE_RASTER_CACHE,   /* the raster column cache (layers) */
  DB_CONNECTION_RELEASE_DESCRIBE_CACHE, /* the describe cache (layers) */
  DB_CONNECTION_RELEASE_VERSIONING,     /* the versioning statements (versioning) */
  DB_CONNECTION_RELEASE_EXTENT_STATS,   /* the extent statistics cache (query) */
  DB_CONNECTION_LOGFILE_POOL_UPDATE,    /* the log-file pool to value tables: the
                                         * pool tables' creation and probe, the
                                         * server configuration's writer (logfile) */
  DB_CONNECTION_COLUMN_REGISTRY_FILL,   /* the rows of the registered tables: the
                                         * COLUMN_REGISTRY creation (registry) */
  DB_CONNECTION_LAYERS_CACHE_CREATE,    /* the layers cache of the size the value
                                         * gives: the settings (layers) */
  DB_CONNECTION_SLOTS
} DB_ConnectionSlot;
/* A slot's service: the connection and the value its step names (the pool
 * size for the pool update, else 0). 0 or the service's status. */
typedef int (*DB_ConnectionService)(DB_ConnectionRecord *conn, int32_t value);
/* Fills a slot (a later fill replaces an earlier one, null empties it); 1,
 * or 0 for a slot out of range. */
int db_connection_set_service(DB_ConnectionSlot slot, DB_ConnectionService service);
/* The service in a slot; null when empty or out of range. */
DB_ConnectionService db_connection_service_of(DB_ConnectionSlot slot);

#ifdef __cplusplus
}
#endif

#endif /* CONNECTION_SLOTS_H */

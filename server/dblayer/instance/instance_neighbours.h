/* instance_neighbours.h -- services of other subsystems that the instance
 * open and close call: layers and metadata caches, geometry storage, table
 * registry, query streams, XML and raster caches, schema installation,
 * Oracle objects, the edit caches, the keyed cursor caches and the DBTUNE
 * records.
 *
 * instance_neighbours.cpp holds weak stand-ins that do what the open and
 * close need until the owning module links its own definition: empty
 * caches are set up and released, absent features answer with their
 * documented status (ST_Geometry not installed).
 */
#ifndef INSTANCE_NEIGHBOURS_H
#define INSTANCE_NEIGHBOURS_H

#include "db_connection.h"
#include "db_instance.h"
#include "qel_log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Schema installation: the versioning names; the delta-RI flag (holder:
 * zeroed statement holder; 0 or a database code, ignored by the open). */
void S_version_constraints_init_utf16(void);
int S_create_deltas_with_RI(DB_StatementHolder *holder, int32_t *delta_ri_enabled);

/* Layers and metadata caches. */
int db_describe_cache_init(DB_DescribeCache *cache);
void db_describe_cache_free(DB_DescribeCache *cache, SE_ERRLOG errlog);
void db_free_layers_cache(DB_ConnectionRecord *conn);
void db_xml_cache_free(DB_ConnectionRecord *conn);
void db_rastercolumn_cache_free(DB_ConnectionRecord *conn);

/* Geometry storage: 0, -1015 when ST_Geometry is not installed, or a
 * negative status. */
int db_stgeom_get_release(DB_ConnectionRecord *conn);

/* Table registry: drops the connection's keyset table (-1 for null). */
int DB_keysettable_remove(DB_ConnectionRecord *conn, const SE_WCHAR *table);

/* Query streams. */
void db_extent_stats_cache_free(DB_ConnectionRecord *conn);

/* Oracle objects: the type descriptor of a "SCHEMA.TYPE" name (0 or the
 * Oracle error), and the release of an object or descriptor. */
int db_oci_get_tdo(DB_ConnectionRecord *conn, const SE_WCHAR *qualified_type, OCIType **tdo);
int db_oci_free_object(DB_ConnectionRecord *conn, void *object);

/* Versioning: the filter type of a version selection (0 for none). */
int32_t db_state_select_filter_type(const struct DB_StateSelect *selection);

/* Layers: the id of the layer of a table name (owner optional, the current
 * user's when absent); 0, or a negative status when there is none. */
int db_layer_id_by_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t *layer_id);

/* Instances: 1 start, 2 next, 3 end; 0 a row, -4 no more rows. */
int DB_instance_scan(DB_ConnectionRecord *conn, int32_t operation, const SE_WCHAR *where,
                     SE_InstanceRecord *out);


/* DBTUNE: frees the arrays of the three keyword records. */
void db_dbtune_config_free(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* INSTANCE_NEIGHBOURS_H */

/* db_registry.h -- the operations of the table registry that other
 * subsystems call: registration lookups and writers of TABLE_REGISTRY and
 * COLUMN_REGISTRY rows, spatial references, the DDL, privileges and grants
 * of plain and registered tables with their companions, METADATA rows,
 * Oracle's geometry metadata rows and locators.
 *
 * Status codes are the host's (0 success, negative failure); failures are
 * recorded in the connection's extended error as each comment says.
 */
#ifndef DB_REGISTRY_H
#define DB_REGISTRY_H

#include <stddef.h>
#include <stdint.h>

#include "db_column.h"
#include "db_connection.h"
#include "db_host_records.h"
#include "db_lob.h"
#include "db_state_records.h"
#include "db_stream.h"
#include "qel_bitmap.h"
#include "qel_status.h"
#include "qel_types.h"
#include "registry_layers_services.h"
#include "registry_versioning_services.h"

struct KvrCoordRefRecord;
struct DB_StreamRecord;

#ifdef __cplusplus
extern "C" {
#endif

/* One TABLE_REGISTRY row by "[owner.]table" (the current user when no
 * owner) or by registration id, into *reg, which is cleared first. Each
 * lookup keeps its statement prepared in its own slot of the connection.
 * 0 found (marker "ReG"); -37 no TABLE_REGISTRY; -220 no such row; -12;
 * -66 for a name that does not parse; the prepare's status; -51 (or the
 * statement layer's status) with the Oracle error in the extended error.
 * A name that is no identifier is simply not found. imv_view_name is kept
 * only when that view exists. */
int DBS_registration_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                 SE_Registration *reg);
int DBS_registration_get_by_id(DB_ConnectionRecord *conn, int32_t registration_id,
                               SE_Registration *reg);
/* The host's registration lookup; its status (-1 without a callback). */
int db_registration_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                SE_Registration *reg);
/* Whether a status of the lookup above means the table has no registration
 * here: not registered (-220), no such table (-37), or a connection without
 * the host's lookup (-1). Any other failure is a failure of the lookup. */
static inline bool db_registration_absent(int status) {
  return status == SE_REGISTRATION_NOEXIST || status == SE_TABLE_NOEXIST || status == SE_FAILURE;
}
/* The table's registered columns from the host's column-list callback (its
 * status; -1 without one). The list goes back with db_free_reg_cols_list. */
int db_get_reg_cols_list(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                         SE_RegisteredColumnRecord **cols, int16_t *count);
void db_free_reg_cols_list(DB_ConnectionRecord *conn, SE_RegisteredColumnRecord *cols,
                           int16_t count);

/* ---- History table of a registration (history_table_name.cpp) ---- */
/* 0 with the history table name written (from the host's archive
 * look-up when it has one, else the archive's row), or the lookup's
 * status. */
int db_make_history_table_name(DB_ConnectionRecord *conn, const SE_Registration *registration,
                               SE_WCHAR *out);

/* ---- Table privileges (table_privileges.cpp) ----
 * Masks: SELECT 2, UPDATE 4, INSERT 8, DELETE 16; the owner holds 30. */

/* The current user's mask on "[owner.]table" with the ANY TABLE system
 * privileges added; 0, -25 for a mask of 0, -51, the prepare's status. */
int db_get_access_info_table(DB_ConnectionRecord *conn, struct DB_StreamRecord *stream,
                             const SE_WCHAR *table, int32_t *mask);
/* Frees the connection's table-privilege statement. */
void db_get_access_info_clear(DB_ConnectionRecord *conn);
/* The ANY TABLE system privileges as a mask, read once per connection;
 * 0, -51 with the error recorded, the prepare's status. */
int db_get_global_privileges(DB_ConnectionRecord *conn, int32_t *mask);

/* ---- Oracle geometry metadata (sdo_metadata.cpp) ----
 * One USER_/ALL_SDO_GEOM_METADATA row (SDO_GEOM_METADATA below release
 * index 7), DB_SdoGeomMetadataRecord (db_stream.h). Release index 0: asked
 * from the database. -300: no such row. */

/* Builds a layer's row from its keyword (may be null: no SDO settings),
 * coordinate reference and extent (extent_source 0) or the reference's
 * full range (otherwise); may set layer_mask 0x2 (geodetic). 0 or the
 * status of a called service. */
int db_sqltype_get_sdo_metadata(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                const DBTUNE_KEYWORD_INFO *keyword, int32_t extent_source,
                                DB_SdoGeomMetadataRecord *out);
/* One row into *out (cleared first; srid 0 when NULL). The current user's
 * own rows are read without an owner condition. 0; -300; -51 with the
 * error recorded; the prepare's status. */
int db_sqltype_select_sdo_geom_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                        const SE_WCHAR *table, const SE_WCHAR *column,
                                        int32_t release, DB_SdoGeomMetadataRecord *out);
/* Inserts the record's row (at least two dimensions); 0 or the
 * statement's status (-66 for fewer than two dimensions). */
int db_sqltype_insert_sdo_geom_metadata(DB_ConnectionRecord *conn,
                                        const DB_SdoGeomMetadataRecord *rec, int32_t release);
/* Deletes the row of table and column (the owner is the current user's
 * view); 0 also when there is none or no metadata table; else the Oracle
 * error number. */
int db_sqltype_delete_sdo_geom_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                        const SE_WCHAR *table, const SE_WCHAR *column,
                                        int32_t release);
/* Deletes the row of the record's table and column, then inserts it. */
int db_sqltype_update_sdo_geom_metadata(DB_ConnectionRecord *conn,
                                        const DB_SdoGeomMetadataRecord *rec, int32_t release);
/* 1 when the SDO_GTYPE or the third dimension of the column's metadata
 * ("M") says the layer carries measures, 0 when not; the metadata read's
 * failure. */
int db_is_sdo_measured_layer(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                             const SE_WCHAR *table, const SE_WCHAR *column, int32_t gtype);
/* Creates the repository's own metadata table (old releases); 0 also when
 * it exists, else the Oracle error number. */
int db_sqltype_create_sdo_geom_metadata(DB_ConnectionRecord *conn);
/* 1 when ALL_VIEWS holds owner.name, else 0 (failures logged, 0). */
int db_is_object_view(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name);

/* ---- Table locks (table_locks.cpp) ---- */
/* ROW EXCLUSIVE lock on the registration's deletes table D<id>, taken at
 * most once per transaction (nothing with trim locking NONE), so that a
 * trim of the table's states waits for the transaction. 0; -12; the
 * statement's host status (nothing remembered, the next call tries again). */
int db_table_lock_against_trim(DB_ConnectionRecord *conn, const SE_Registration *reg);
/* SHARE lock on D<id> for a trim, retried every 5 seconds while editors
 * hold the table; nothing with trim locking NONE, nor with COMPRESS while
 * the connection runs no compress. 0; -51 with the block's Oracle code
 * and message in the extended error (any error but a busy table); a
 * prepare's status. */
int db_table_lock_for_trim(DB_ConnectionRecord *conn, const SE_Registration *reg);
/* The registered table (at most 160 units) whose multiversioned view is
 * view_name ([owner.]view, owner defaulting to the current user), from
 * the connection's repository, else the first other instance's; empty
 * when none. 0; -51 with a failing prepare recorded. */
int DB_is_mv_view(DB_ConnectionRecord *conn, const SE_WCHAR *view_name, SE_WCHAR *table_name);
/* db_table_get_granted_permissions under the host's name. */
int DB_table_get_user_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *grantee,
                                  const SE_WCHAR *table, int32_t *mask);

/* ---- Keyset tables (keyset_tables.cpp) ---- */
/* The connection's keyset table "<user>.keyset_<connection id>" (columns
 * KEYSET_ID, LONG_VAL, STR_VAL, DBL_VAL, DATE_VAL; storage LD_STORAGE of
 * LOGFILE_DEFAULTS), its name written to table (228 units of the caller).
 * A connection that has one gets its name again. When the connecting user
 * cannot create it, keyset_util creates "keyset_<id>" in the schema owner's
 * schema (DB_keysettable_create_QEL), whose owner-qualified name is
 * written, and later statements on it go through that package. 0; -1 for a
 * null buffer; the configuration read's status; -12; -430 when the package
 * fails too (both failures logged). Ids start at 1 after a create. */
int DB_keysettable_create(DB_ConnectionRecord *conn, SE_WCHAR *table);
int DB_keysettable_create_QEL(DB_ConnectionRecord *conn, SE_WCHAR *table);
/* The next keyset id of the table (1, 2, ...; never reused while the table
 * exists). 0; -113 without a keyset table; -12. */
int DB_keysettable_get_keyset_id(DB_ConnectionRecord *conn, int32_t *keyset_id);
/* Deletes the rows of one keyset id and commits. 0 (also when no id was
 * handed out yet: nothing is run); -113 without a keyset table; -51 with
 * the Oracle error recorded, the id kept. */
int DB_keysettable_delete_keyset(DB_ConnectionRecord *conn, int32_t keyset_id);
/* Drops the keyset table of that name (the way the connection's table was
 * made) and forgets its ids and name; DB_table_drop of the connection's
 * keyset table lands here. 0; -1 for a null name; -66 for a name the
 * quoting path refuses; -431 when the drop fails. */
int DB_keysettable_remove(DB_ConnectionRecord *conn, const SE_WCHAR *table);
/* ---- Native spatial columns (native_columns.cpp, native_shape_type.cpp) -------
 * Native kinds: 3 ST_GEOMETRY of QEL, 4 SDO_GEOMETRY of MDSYS. Srid -999:
 * none known; -998: the column holds no shape and has no metadata. Names
 * are stored names (db_quote_identifier decides how they are written);
 * catalogue failures are recorded and give -37 for ORA-942, else -51. */

/* The coordinate reference of a native spatial column (names upper-cased
 * first; the table may be qualified, owner its default): of the srid of the
 * column's metadata, else of its data. 0, -114, -142, or a failure. */
int DB_table_get_coordref(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                          const SE_WCHAR *column, void *unused, struct KvrCoordRefRecord *coordref);
/* Shape type (SDO: 1 point, 2 line, 8 area, else 0; ST: the first shape's
 * entity), srid, coordinate kind (SDO: 0 no srid, 2 geodetic, 4 other; ST:
 * untouched), dimension flags (0x10000 z, 0x80000 measures), index
 * dimensions (SDO: -1 without index; else 2) and the extents of the SDO
 * metadata row (xy: minx, miny, maxx, maxy; zm: minz, minm, maxz, maxm;
 * empty without a row). 0, -114 or a failure. */
int DB_table_get_shape_type(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const SE_WCHAR *column, int32_t *shape, int32_t *srid,
                            int32_t *coord_kind, int32_t *flags, int32_t *index_dims,
                            double *extent, double *zm);
/* The select's columns (*defs allocated here, the caller frees it) and
 * what its one spatial column holds: shape type, native kind, srid,
 * dimension flags, the coordinate reference of the srid, and for SDO the
 * coordinate kind and index dimensions (2). 0 also when no row holds a
 * shape; -47 no spatial column, -133 more than one (the reference then
 * "UNKNOWN" with srid -998); the describe's failure. */
int DB_query_get_shape_type(DB_ConnectionRecord *conn, void *unused, const SE_WCHAR *sql,
                            int16_t *count, SE_COLUMN_DEFW **defs, int32_t *shape, int32_t *kind,
                            int32_t *srid, int32_t *flags, struct KvrCoordRefRecord *cref,
                            int32_t *coord_kind, int32_t *index_dims);
/* The extent and Z/M range of the column's shapes (empty first, untouched
 * when the column has none). 0, -114 or a failure. */
int DB_table_get_spatial_extent(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, const SE_WCHAR *column, void *unused1,
                                void *unused2, double *extent, double *zm);
/* The coordinate reference of an Oracle srid (-999: "UNKNOWN"): its
 * well-known code, else MDSYS.CS_SRS's text (-142 without one), else the
 * repository's reference of that srid. */
int db_get_coordref_from_sdo_srid(DB_ConnectionRecord *conn, int32_t srid,
                                  struct KvrCoordRefRecord *cref);
/* The coordinate reference of an ST srid: the system of its cs_id or its
 * definition ("UNKNOWN" when neither), with its offsets and units; -255
 * for a srid ST_SPATIAL_REFERENCES lacks. */
int db_get_coordref_from_st_srid(DB_ConnectionRecord *conn, int32_t srid,
                                 struct KvrCoordRefRecord *cref);
int db_table_get_coordref_from_sdo_srid(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                        const SE_WCHAR *table, const SE_WCHAR *column,
                                        struct KvrCoordRefRecord *cref);
int db_table_get_coordref_from_st_srid(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                       const SE_WCHAR *table, const SE_WCHAR *column,
                                       struct KvrCoordRefRecord *cref);
/* ---- Spatial indexes of tables (native_index.cpp) ------------------------------
 * Table and column are upper-cased; the table may be qualified, the current
 * user its default owner. Create and rebuild refuse another owner's table
 * with -96 before any statement runs. */

/* The index of a native column, named from the column's object id and
 * position. Facts the caller gives are used (xy extent: min <= max; z or
 * measure range likewise; grids: first not 0); others come from the data
 * or the coordinate reference. SDO: the USER_SDO_GEOM_METADATA row, then
 * the index. ST: a first grid size of -1 makes no index; an empty column
 * is catalogued (properties 1002 to 1005) and indexed with the grids given
 * or 0, 0, 0. 0, -96, -114, or the failing step's status (nothing undone). */
int DB_table_create_spatial_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                  const SE_WCHAR *column, int32_t flags,
                                  const struct KvrCoordRefRecord *cref, const double *extent,
                                  const double *zm, const double *grids);
/* Rebuilds the column's domain index (and a versioned table's adds-table
 * index); an ST_GEOMETRY column with rows gets it made again with newly
 * proposed grids (a layer's stored with it). A feature-table layer: 0. 0,
 * -64 without an index, -96, the connection's error status of a failed
 * rebuild, or a failure. */
int DB_table_rebuild_spatial_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                   const SE_WCHAR *column);
/* By index information: a native column's index as
 * DB_table_create_spatial_index (extent, envelope as Z/M range, grids);
 * a registered layer's index with its layer record stored after it
 * (feature-table layers: -196, their grid index follows the layer's I/O
 * mode). -96 for another owner's table. */
int DB_table_create_spatial_index_with_info(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                            const SE_WCHAR *column,
                                            const SE_SpatialIndexInfo *info);
/* The index's name and grids (SDO: -2, 0, 0); extents empty. An unindexed
 * feature-table layer: 0 with an empty name. -64 when the column's domain
 * index cannot be named or has no catalogue row. */
int DB_table_describe_spatial_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    const SE_WCHAR *column, SE_SpatialIndexInfo *info);
/* Drops the column's domain index by its owner-qualified name (a layer's
 * adds-table index too, and the layer stored without index). 0, -64 or a
 * failure; -196 for a feature-table layer. */
int DB_table_drop_spatial_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                const SE_WCHAR *column);
/* Describes "SELECT * FROM <name>": count, definitions, define types and
 * define sizes (the caller frees the three arrays); 0 or the describe
 * status (-37 for a missing table). With a registration its row-id column
 * is marked (any case), a layer's shape column gets type 8, its raster
 * column type 9 and its XML columns type 10; every other column has row-id
 * type 3. A failing marking step leaves the arrays with the caller. */
int db_table_describe_from_dbms(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                const SE_Registration *registration, int16_t *count,
                                SE_COLUMN_DEFW **defs, int32_t **define_types,
                                int32_t **define_sizes);
/* The same, the describe's own arrays released. */
int DB_table_describe_from_dbms(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                const SE_Registration *registration, int16_t *count,
                                SE_COLUMN_DEFW **defs);
/* The host's column list of the table when it gives one (shape, XML and
 * raster types become 2 without a registration; row-id types from the
 * list's flags with one), else the DBMS describe; the list always goes back
 * to the host's release callback. 0, -12 or the describe's status. */
int DB_table_describe(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                      const SE_Registration *registration, int16_t *count, SE_COLUMN_DEFW **defs);
/* The DBMS describe with the Oracle description of every column (the
 * caller frees both arrays); the row-id column compared exactly. name is
 * "[owner.]table" as SQL writes it: a part in double quotes as it stands,
 * a plain one folded to upper case. -37 for a missing table. */
int db_table_describe_dbmstypes(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                const SE_Registration *registration, int16_t *count,
                                SE_COLUMN_DEFW **defs, DB_COLUMN_PARAMS **params);

/* ---- Spatial references ------------------------------------------------------
 * Records carry an owned coordinate reference (KvrCoordRefFree). The DB_
 * operations clear the extended error first. Create, alter and delete hold
 * SPATIAL_REFERENCES locked (sref_util) until their own commit: -49 when the
 * lock is refused. A package failure gives the package's code + 20000, or
 * -51 with the code as the Oracle error; -69 when the session is lost. */

/* A new row with srid = highest + 1 (set in r); -254 with r->srid of an
 * equal row when r has no authority srid; r->srid 0 on failure. -65. */
int DB_spatial_ref_create(DB_ConnectionRecord *conn, SE_SpatialRefRecord *r);
/* Rewrites the row r->srid names; -255 when there is none. */
int DB_spatial_ref_alter(DB_ConnectionRecord *conn, SE_SpatialRefRecord *r);
/* -255 no such row; -256 a layer uses it; nothing changed then. */
int DB_spatial_ref_delete(DB_ConnectionRecord *conn, int32_t srid);
/* One row into r (a coordinate reference already in r is freed first);
 * -255 no such row. Without a repository: srid 0, empty texts, 0. */
int DB_spatial_ref_get_info(DB_ConnectionRecord *conn, int32_t srid, SE_SpatialRefRecord *r);
/* Every row; the caller frees with DB_spatial_ref_list_free. */
int DB_spatial_ref_get_info_list(DB_ConnectionRecord *conn, SE_SpatialRefRecord **list,
                                 int32_t *count);
void DB_spatial_ref_list_free(SE_SpatialRefRecord *list, int32_t count);
/* -255 when no equal row exists; with one: -254 and its srid in r when r
 * has no authority srid, else -255 when 2 or more layers use r->srid, 0. */
int DB_spatial_ref_check(DB_ConnectionRecord *conn, SE_SpatialRefRecord *r);
/* The LAYERS rows that use srid. */
int db_sref_count_active_layers(DB_ConnectionRecord *conn, int32_t srid, int32_t *count);
/* Whether the n layers using r->srid may keep sharing it once the layer's
 * SDO metadata decides its system: *allowed 1 when every one of them is an
 * SDO_GEOMETRY layer and the first other one's metadata (dimension names,
 * bounds, tolerances and srid) equals the layer's. 0 (also with *allowed
 * 0), -12, -51 when the rows cannot be read (fewer than n included), or the
 * metadata read's status. */
int db_check_shared_srid_conditions(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                    const SE_SpatialRefRecord *r, int32_t n, int32_t *allowed);
/* The srid of the row equal to cref: by text, object flags and values when
 * auth_srid < 0, else by authority srid (and auth_name when not empty);
 * tolerances compare with NULL as 0.0 and negatives as 0.0. 0 with *srid;
 * -1 no such row; -51; a failed prepare's status. */
int db_get_srid(DB_ConnectionRecord *conn, struct KvrCoordRefRecord *cref, int32_t *srid,
                int32_t auth_srid, const SE_WCHAR *auth_name);
/* The xy, z and m rounding values and half system units of cref, derived
 * from its units. */
void db_coordref_derive_rounding(struct KvrCoordRefRecord *cref);
/* A reference without a coordinate system ("UNKNOWN", high precision, the
 * default origins and units) with its own text buffer
 * (DB_LAYER_CACHE_TEXT_BYTES); 0, -12 or the shape
 * library's status mapped. */
int db_set_unknown_coordref(struct KvrCoordRefRecord *cref);
/* Writes the default spatial reference srid 0 (no lock, no commit). */
int db_spref_add_srid0(DB_ConnectionRecord *conn);
/* The projection library's text of a coordinate-system code into out
 * (units); empty for an unknown code. Always 0. */
int DB_connection_get_srtext(int32_t code, SE_WCHAR *out, size_t units);
/* cref from the one master row of that authority srid; -142 unless exactly
 * one; -12; the shape library's status mapped. */
int db_lookup_srid(DB_ConnectionRecord *conn, int32_t auth_srid, struct KvrCoordRefRecord *cref);
/* 1 when MDSYS.CS_SRS lists srid as a geographic system; 0 when not (or
 * the list cannot be read); -51 with the error recorded. */
int db_is_srid_geodetic(DB_ConnectionRecord *conn, int32_t srid);

/* "DROP TABLE <name> CASCADE CONSTRAINTS" for "[owner.]table" (each part
 * through db_quote_identifier, plain parts upper-cased; -66 when refused). 0; -37 no
 * such table; -25 no privilege; -22; -51 with the Oracle error recorded. */
int db_table_drop_cascade_constraints(DB_ConnectionRecord *conn, const SE_WCHAR *table);

/* ---- Plain table DDL ----------------------------------------------------------
 * Names are "[owner.]table"; each part is spliced only as
 * db_quote_identifier gives it, and a name it refuses gives -66. */

/* The quoted form of a table name into out (capacity units); 0 or -66. */
int db_table_quoted_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *out,
                         size_t capacity);
/* Drops the table with what hangs on it: the connection's keyset table
 * (any case) is only removed as such; an unregistered table loses its
 * USER_SDO_GEOM_METADATA rows first; cached spatial statements of the
 * table are released. 0; -37 no such table; -25 no privilege; -22; -66;
 * -51 with the Oracle error recorded. */
int DB_table_drop(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* "TRUNCATE TABLE ... DROP STORAGE"; 0, -37, -66, -51. */
int DB_table_truncate(DB_ConnectionRecord *conn, const SE_WCHAR *table);
/* Drops the index "[owner.]index" (table not read); 0, -64 no such index,
 * -66, -51. */
int DB_table_drop_index(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *index);
/* RENAME of the current user's table old_name (its owner part is not
 * used) to new_name; the USER_SDO_GEOM_METADATA rows of an unregistered
 * table with an SDO_GEOMETRY column follow the new name. 0, -37, -62, -66,
 * -51 (logged). */
int DB_table_rename(DB_ConnectionRecord *conn, const SE_WCHAR *old_name, const SE_WCHAR *new_name);
/* Drops the view; 0, -239 when there is none, -25, -66 or -51. */
int DB_view_drop(DB_ConnectionRecord *conn, const SE_WCHAR *view);

/* ---- Privileges, grants and revokes (table_grants.cpp) ------------------------
 * Masks: SELECT 2, UPDATE 4, INSERT 8, DELETE 16 (DB_PRIV_*); the owner of a
 * table holds 30. Tables are "[owner.]table", grantees user or role names;
 * each reaches the statement only through the one quoting path (-66 for a
 * name it refuses). */
#define DB_PRIV_SELECT 2
#define DB_PRIV_UPDATE 4
#define DB_PRIV_INSERT 8
#define DB_PRIV_DELETE 16
#define DB_PRIV_ALL 30

/* The mask user holds on table (user is the default owner): 30 for the
 * owner (-37 when the owner's table does not exist), else the user's
 * privileges with the ANY TABLE ones (0 when none). The grantee form is the
 * same operation. */
int DB_table_get_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *user, const SE_WCHAR *table,
                             int32_t *mask);
int DB_table_get_grantee_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *user,
                                     const SE_WCHAR *table, int32_t *mask);
/* GRANT of the mask's privileges (UPDATE, INSERT, DELETE, SELECT) on table
 * to grantee, WITH GRANT OPTION when with_grant is set. The DB_ form adds
 * SELECT to any write privilege. 0 (also for a grant to oneself when the
 * grantee is the logged-on user); -105 a grant to oneself otherwise; the
 * statement's status as db_execute_permission_stmt maps it. A mask without
 * any of the four privileges grants nothing (0). */
int DB_table_grant_access(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask,
                          int32_t with_grant, const SE_WCHAR *grantee);
int db_table_grant_access(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask,
                          int32_t with_grant, const SE_WCHAR *grantee);
/* REVOKE of the mask from grantee; SELECT is kept while the grantee keeps
 * a write privilege the mask does not take. 0 (also for a mask of 0 and
 * for what was never granted); -441 when nothing is left to revoke; the
 * granted-permissions read's failure; -105 (ORA-1749); the mapped status.
 * The db_ form revokes the mask as given (REVOKE ALL for 30). */
int DB_table_revoke_access(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask,
                           const SE_WCHAR *grantee);
int db_table_revoke_access(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask,
                           const SE_WCHAR *grantee);
/* The privileges the table's owner granted grantee directly (grantee
 * upper-cased unless in double quotes; 30 when grantee is the owner, -37
 * when the owner's table does not exist). 0, a failed prepare's status,
 * -51 recorded. */
int db_table_get_granted_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *grantee,
                                     const SE_WCHAR *table, int32_t *mask);
/* Repeats on target the grants the current user (or grantor) made on
 * source, at most two statements per grantee: one of the privileges held
 * WITH GRANT OPTION, one of the others; with widen_update an UPDATE also
 * brings INSERT and DELETE. 0 (also without grants); -66; a failed
 * prepare's status; -51 with the Oracle error recorded. */
int db_table_duplicate_grants(DB_ConnectionRecord *conn, const SE_WCHAR *source,
                              const SE_WCHAR *target, int32_t widen_update);
int db_table_duplicate_grants_by_schema(DB_ConnectionRecord *conn, const SE_WCHAR *grantor,
                                        const SE_WCHAR *source, const SE_WCHAR *target,
                                        int32_t widen_update);
/* db_table_duplicate_grants_by_schema for each target in order, without
 * widening; the first failure stops it. */
int DB_table_duplicate_privileges(DB_ConnectionRecord *conn, const SE_WCHAR *grantor,
                                  const SE_WCHAR *source, int32_t count,
                                  const SE_WCHAR *const *targets);
/* One record per grantee of the privileges owner granted on table, in
 * grantee order (*list owned by the caller, free()). Without any grant: 0
 * with an empty list when the table exists, -37 when it does not. -12;
 * -51 recorded. */
int DB_table_get_grantinfo_list(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, SE_GrantInfo **list, int32_t *count);

/* ---- Column definitions of named columns (column_defs.cpp) ---------------------- */

/* Definitions of `count` named columns of table: from the host's registered
 * columns, else the describe cache, else the database. *defs (and *layers
 * when layers is given: one layer pointer per column) go to the caller. */
int DB_table_get_column_defs(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                             const SE_WCHAR *table, const SE_Registration *registration,
                             int16_t count, const SE_WCHAR *const *names, SE_COLUMN_DEFW **defs,
                             SE_LayerRecord ***layers);

/* 1 when name is the stream's spatial (raster) column, else 0. */
int db_is_spatial_column(DB_StreamRecord *stream, const SE_WCHAR *name);
int db_is_raster_column(DB_StreamRecord *stream, const SE_WCHAR *name);
/* A registered column as a host definition: name, type, size, decimal
 * digits, nullable by flag 0x4, row-id kind 1 (server), 2 (user) or 3. */
void db_copy_registered_column_def(const SE_RegisteredColumnRecord *col, SE_COLUMN_DEFW *def);

/* ---- Columns and indexes of a table (table_columns.cpp, table_indexes.cpp) -- */

/* ALTER TABLE ... ADD of one column from its host definition; the
 * registration gives the DBTUNE keyword (UNICODE_STRING, ATTRIBUTE_BINARY).
 * 0; -56 size or digits without a type text; -53 a type that cannot be
 * added; -25; -37; -291 the column exists; -87; -66; -51 (logged). */
int DB_table_add_column(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_COLUMN_DEFW *def,
                        const SE_Registration *registration);
/* Drops one column with its SDO metadata row and domain index (object
 * columns). 0; -251 for a view; -25; -37; -38 no such column; -66; -51. */
int DB_table_drop_column(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column);
/* 0; -37; -62 the new name is taken; -66; -555 any other failure (logged). */
int DB_table_rename_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                           const SE_WCHAR *old_name, const SE_WCHAR *new_name);
/* The table of the current user's index (out: 160 units). 0; -64 none; a
 * failed prepare's status; -51 recorded. */
int DB_table_get_name_from_index_name(DB_ConnectionRecord *conn, const SE_WCHAR *index,
                                      SE_WCHAR *table);
/* Creates the indexes in order with the kind's storage clause (1 A_INDEX_USER,
 * 2 D_INDEX_STATE_ROWID, else B_INDEX_USER); a unique index of a table
 * archived in place also covers ROZ_TO_DATE. At the first failure the
 * indexes made by this call are dropped again and its status returned:
 * -37, -38, -63 (exists or columns indexed), -87, -66, -51 (logged). */
int DB_table_create_indexes(DB_ConnectionRecord *conn, const SE_WCHAR *table, int16_t count,
                            const DB_IndexDefinition *defs, const SE_WCHAR *keyword, int32_t kind);
/* The table's indexes (function-based ones and columns with a dot in their
 * name left out; for a table archived in place also its archive indexes
 * and columns), ordered by index name and column position, every column
 * ascending. *defs is the caller's (db_free_index_defs). 0; -12; -51
 * recorded. */
int DB_table_describe_indexes(DB_ConnectionRecord *conn, const SE_WCHAR *table, int16_t *count,
                              DB_IndexDefinition **defs);

/* ---- Tables from column definitions ---------------------------------------------
 * Storage clauses come from the keyword's DBTUNE parameters (empty keyword:
 * none); kind 1 an adds table (A_STORAGE, A_INDEX_USER), 2 a deletes table
 * (D_STORAGE, D_INDEX_STATE_ROWID), else a business table. Each clears the
 * extended error first. -87 for a keyword that is not loaded; -56 for a
 * size or digits without a type text; -53 for a column type without one;
 * -62 when the table exists; -51 with the Oracle error recorded and the
 * table named. */

/* CREATE TABLE from the host types of defs (host type 31: a native
 * geometry column, per GEOMETRY_STORAGE; -196 without it). */
int DB_table_create(DB_ConnectionRecord *conn, const SE_WCHAR *table, int16_t count,
                    const SE_COLUMN_DEFW *defs, const SE_WCHAR *keyword, int32_t kind);
/* The same keeping the Oracle types of params (one per column, as
 * db_table_describe_dbmstypes gives them): CHAR, LONG RAW, object types.
 * The column names are taken as the catalogue stores them (as the
 * describe gives them), never folded. */
int db_table_create_using_dbmstypes(DB_ConnectionRecord *conn, const SE_WCHAR *table, int16_t count,
                                    const SE_COLUMN_DEFW *defs, const SE_WCHAR *keyword,
                                    int32_t kind, const DB_COLUMN_PARAMS *params);
/* A B-tree index on the comma-separated column names (each a name, else
 * -66), unique when unique is 1. -37 no table, -38 no column, -63 the
 * index exists or the columns are indexed, -51. */
int DB_table_create_index(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *columns,
                          int32_t unique, void *reserved, const SE_WCHAR *index,
                          const SE_WCHAR *keyword, int32_t kind);

/* ---- What a copy of a table takes over (table_copies.cpp) ------------------------
 * Source indexes, defaults and checks are read from the current user's
 * catalogue. A failed prepare gives its status; other read failures -51
 * with the Oracle error recorded. */

/* Re-creates the source's indexes on target, never unique, under the adds
 * (kind 1) or history (kind 3, no spatial index) names. Skipped: the
 * excluded names (160-unit entries). A unique index not in the allowed
 * list gives -195 unless waiver is set. The shape index of a layer becomes
 * a plain index; an SDO spatial index an SDO index of the copy; another
 * domain index -196. A name already taken is logged and passed over.
 * Release below 6: no domain index is recognised. */
int db_table_duplicate_indexes(DB_ConnectionRecord *conn, const SE_Registration *reg,
                               const SE_WCHAR *source, const SE_WCHAR *target,
                               const SE_WCHAR *excluded, int32_t nexcluded, int32_t waiver,
                               const SE_WCHAR *allowed, int32_t nallowed, const SE_WCHAR *keyword,
                               int32_t kind, int32_t release);
/* Column DEFAULT values (not a NULL default), read whole however long. */
int db_table_duplicate_default_values(DB_ConnectionRecord *conn, const SE_WCHAR *source,
                                      const SE_WCHAR *target);
/* Enabled check constraints, but the short IS NOT NULL ones. */
int db_table_duplicate_check_constraints(DB_ConnectionRecord *conn, const SE_WCHAR *source,
                                         const SE_WCHAR *target);
/* SELECT, DELETE, UPDATE and INSERT on table to the repository owner;
 * nothing (0) when that is the current user; -37 no table; -51 logged. */
int db_grant_all_privileges_to_qel(DB_ConnectionRecord *conn, const SE_WCHAR *table);
/* The last (by name) one-column index on the registration's row-id column
 * (any case) into out (160 units); out untouched when there is none. */
int S_get_rowid_index_name(DB_ConnectionRecord *conn, const SE_Registration *reg, SE_WCHAR *out);
/* DBMS_STATS for a table (is_table non-zero) or an index, the name split
 * against default_owner, each part as SQL writes it (in double quotes as it
 * stands, else upper-cased). 0; -37; -25; -64; -51 with the Oracle error;
 * -66 for a part that is no identifier. */
int db_table_analyze_schema_object(DB_ConnectionRecord *conn, int16_t is_table,
                                   const SE_WCHAR *default_owner, const SE_WCHAR *name,
                                   void *unused);

/* The srid of native kind 3 (ST_GEOMETRY: found or made in
 * ST_SPATIAL_REFERENCES) or 4 (SDO_GEOMETRY: an Oracle coordinate system)
 * for a coordinate reference, from its well-known code under any authority
 * or else its text; *srid -999 when none. 0; -141 for an inactive
 * reference; -142 without text or without an ST srid; -196 for another
 * kind; kind 4: -255 or -51 when the code cannot be verified. */
int DB_connection_get_valid_srid(DB_ConnectionRecord *conn, int32_t kind,
                                 const struct KvrCoordRefRecord *cref, int32_t *srid);

/* ---- TABLE_REGISTRY writers ----------------------------------------------------
 * Each runs one registry_util block of the schema owner and frees it. A
 * package raise of -20998 to -20001 gives the code + 20000 (Oracle error 0),
 * any other -51 with the code as Oracle error; the message names the
 * procedure and the database's text is the second text. A failing bind or
 * execute: -51 with the Oracle error; a failing prepare: its status. */

/* Inserts reg (registration date: the database's time now; rowid_column and
 * minimum_id NULL without DB_REG_HAS_ROWID; empty texts NULL), then stamps
 * the instance changed. -62 when the table is already registered. */
int DB_sp_registry_def_insert(DB_ConnectionRecord *conn, const SE_Registration *reg);
/* Rewrites the row-id column, description, flags, keyword, minimum id (NULL
 * without DB_REG_ROWID_BY_SYSTEM) and view name; -220 for an unknown id. */
int DB_sp_registry_def_update(DB_ConnectionRecord *conn, const SE_Registration *reg);
/* Deletes the registration and releases the connection's edit statements
 * kept for it (db_cache_edit_release_by_id). -220 for an unknown id. */
int DB_sp_registry_def_delete(DB_ConnectionRecord *conn, int32_t registration_id);
int DB_sp_registry_def_change_table_name(DB_ConnectionRecord *conn, int32_t registration_id,
                                         const SE_WCHAR *table_name);
/* Sets (clear 0) or clears (otherwise) registration flag 0x200000 of
 * "[owner.]table", in the caller's transaction; 0 or the status. */
int db_table_flag_migration_status(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t clear);
/* The registration of "[owner.]table" read now and written back with the
 * flags of set added and those of clear removed, in the caller's
 * transaction: a record read earlier would undo what was written since.
 * 0 or the read's or write's status. */
int db_table_registration_flags(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t set,
                                int32_t clear);
/* 0 unless another repository instance of the database has owner.table
 * registered (SE_REGISTRY_CONFLICT_OTHER; callers that refuse the table for
 * it report -419). A QEL schema owner on a
 * database of one instance answers 0 without asking, for the rest of the
 * connection. */
int DB_sp_check_table_registry_conflicts(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                         const SE_WCHAR *table);

/* ---- Storage DDL of the storage migrations (table_storage.cpp) -------------------
 * Tables "[owner.]table"; each statement in DDL mode. With the report flag
 * (all but the rename) a failure is the statement layer's status; -66 for
 * a name the quoting path refuses. */

/* ALTER TABLE ... LOGGING (logging set) or NOLOGGING. */
int db_table_alter_logging(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t logging);
/* The temporary column of a conversion: BLOB NOCACHE; QEL.ST_GEOMETRY with
 * the keyword's ST_GEOM_LOB_STORAGE (the keyword read's failure first);
 * QEL.ST_RASTER. */
int db_table_add_blob_conversion_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                        const SE_WCHAR *column);
int db_table_add_stgeom_conversion_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                          const SE_WCHAR *column, const SE_WCHAR *keyword);
int db_table_add_straster_conversion_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                            const SE_WCHAR *column);
/* ALTER TABLE ... RENAME COLUMN: 0, the positive Oracle error number, or
 * -66. */
int db_table_alter_rename_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                 const SE_WCHAR *old_name, const SE_WCHAR *new_name);
/* LONG RAW column of owner.table to BLOB in place, stored in the
 * tablespace the keyword's LOB parameter names (else the table's own),
 * then finished: CACHE on and every index of the table rebuilt (they are
 * left unusable by the change). 0 or the first failing statement's
 * status. */
int db_table_alter_lraw_to_blob(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, const SE_WCHAR *column,
                                const SE_WCHAR *keyword, int32_t param);
int db_table_finish_blob_column(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, const SE_WCHAR *column);
/* Nothing to do in this database: 0. */
int DB_add_objectid_pkcluster_xmlindex(void);

/* ---- LONG RAW attribute columns to BLOB (table_binary_migration.cpp) --------------- */

/* Converts the named LONG RAW column of the connection user's registered
 * table (the buffer gets the table part, upper-cased) as the keyword's
 * ATTRIBUTE_BINARY asks ("BLOB"; empty: nothing; the DEFAULTS keyword for
 * an empty keyword), then the adds table of a multiversioned table and the
 * history table of an archiving one, each under its conversion lock with
 * the migration flag raised; a table whose earlier attempt failed is rolled
 * forward. 0; -96 not the user's table; -87 keyword not in DBTUNE; -83
 * another target; the privilege check's, lookup's or a step's status (the
 * flag stays raised). */
int DB_table_migrate_attribute_binary_storage(DB_ConnectionRecord *conn, SE_WCHAR *table,
                                              const SE_WCHAR *column, const SE_WCHAR *keyword);
/* Moves the raster column of the connection user's registered table (the
 * buffer gets the table part, upper-cased) to the storage the keyword's
 * RASTER_STORAGE names (the DEFAULTS keyword for an empty keyword): for
 * "BLOB" the LONG RAW block and auxiliary tables become BLOB and the
 * column's kind 1 (with 0x100000); for "ST_RASTER" a LONG RAW column first
 * does so, then each row's raster is built as a QEL.ST_RASTER from the band
 * table into the conversion column QEL_CONVERSION (table and adds table),
 * which takes the old column's name, registry row and definition (kind 3),
 * with the ST_Raster triggers, and the band and raster tables go. For the
 * table and then its history table, each under its conversion lock with
 * the migration flag raised. A column whose earlier attempt stopped before
 * the definition named the conversion column is rolled back first (the
 * conversion columns and their registry row dropped), one that stopped
 * after it is rolled forward. column only serves the earlier-failure test.
 * 0 (also for an empty RASTER_STORAGE or nothing left to do); -96 not the
 * user's table; -87 keyword not in DBTUNE; -83 another target, a GeoRaster
 * column, or an ST_RASTER column asked for BLOB; the privilege check's, a
 * lookup's or a step's status (the flag stays raised). */
int DB_rastercolumn_migrate_storage(DB_ConnectionRecord *conn, SE_WCHAR *table,
                                    const SE_WCHAR *column, const SE_WCHAR *keyword);

/* ---- COLUMN_REGISTRY rows (column_registry.cpp) ------------------------------
 * Written through the schema owner's registry_util package, one call per
 * record, then committed. Size, digits and object id are stored NULL where
 * the host type carries none. A package raise maps as for the TABLE_REGISTRY
 * writers; -55 for a record of type 99 (nothing run for it); a record
 * failing leaves the earlier ones of the call uncommitted. */
int DB_column_registry_def_insert(DB_ConnectionRecord *conn,
                                  const SE_RegisteredColumnRecord *records, int16_t count);
/* Rewrites type, size, digits, description, flags and object id of the
 * row of owner, table and column; -38 when there is none. */
int DB_column_registry_def_update(DB_ConnectionRecord *conn,
                                  const SE_RegisteredColumnRecord *record);
/* The same for the row registered as old_name, which also takes the
 * record's column name, in one package call and in the caller's
 * transaction (nothing committed); -38 (raised -20038) when old_name is
 * not registered. */
int db_update_column_registry(DB_ConnectionRecord *conn, const SE_RegisteredColumnRecord *record,
                              const SE_WCHAR *old_name);

/* The rows of the records with a plain INSERT into the schema owner's
 * COLUMN_REGISTRY (type 99 taken as it is), then commit; for the time the
 * system tables are made. 0; the prepare's status; -51 recorded (the rows
 * of the call before it stay uncommitted). */
int DB_column_registry_def_direct_insert(DB_ConnectionRecord *conn,
                                         const SE_RegisteredColumnRecord *records, int16_t count);
/* Deletes the row of owner, table and column (0 also when there is none). */
int DB_column_registry_def_delete(DB_ConnectionRecord *conn,
                                  const SE_RegisteredColumnRecord *record);
/* The object id and storage bit of a shape column from its layer (id 0 and
 * no bit when it has none), and the storage bit of a spatial-type column
 * (host type 31) from its Oracle type: -196 for any other type. Other
 * types get object id 0. 0 or the lookup's status. */
int db_registered_column_set_object_id(DB_ConnectionRecord *conn, SE_RegisteredColumnRecord *rec);

/* ---- Registered-table DDL (registered_tables.cpp) ------------------------------
 * A multiversioned registration's adds table A<id>, and the history table
 * of one that also archives, follow the base table: the same columns, and
 * each index under the adds ("<index>_a") or history ("H<id>_<index>")
 * name, never unique. Index creation and removal and column renaming are
 * the owner's: another user gets -25. Statuses of the plain table DDL pass
 * through unchanged. */

/* One index (columns as DB_table_create_index takes them; an empty keyword
 * means the registration's). A unique index of a multiversioned table
 * without the 0x10000 allowance: -195. A failing companion index drops
 * what this call made. */
int DB_registered_table_create_index(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     const SE_WCHAR *columns, int32_t unique, void *reserved,
                                     const SE_WCHAR *index, const SE_WCHAR *keyword);
/* Drops the index and its companions (a missing companion index is no
 * failure). */
int DB_registered_table_drop_index(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                   const SE_WCHAR *index);
/* Several indexes (DB_table_create_indexes), then their companions; a
 * unique one on a multiversioned table needs the allowance, but for one
 * index of a flagged (0x100) registered column and the row-id column.
 * A failing companion drops the base indexes again. */
int DB_registered_table_create_indexes(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                       int16_t count, const DB_IndexDefinition *defs,
                                       const SE_WCHAR *keyword);
/* Adds the column to the base table and its companions; a UUID column
 * asked NOT NULL is filled with the zero UUID first. A failing companion
 * removes the column again (logged) and gives its failure. */
int DB_registered_table_add_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                   const SE_COLUMN_DEFW *def);
/* Drops the column from the base table and the adds table (the history
 * table keeps it). */
int DB_registered_table_drop_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                    const SE_COLUMN_DEFW *def);
/* Renames the column and its COLUMN_REGISTRY row (exact old name; the new
 * one upper-cased) in the base table and its companions; the described
 * selects of the registration leave the describe cache. */
int DB_registered_table_rename_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                      const SE_WCHAR *old_name, const SE_WCHAR *new_name);
/* The column streams use as the row id (column: DB_COLUMN_NAME_UNITS): a
 * server-maintained row id, a user row id of integer type, else a layer's
 * spatial column; -186 when none. */
int DB_registered_table_get_row_query_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                             SE_WCHAR *column);
/* Gives the registered table its row-id column after the fact: added as
 * INTEGER when missing, numbered from 1 when it is new, holds NULLs, values
 * below 1 or duplicates, made NOT NULL and uniquely indexed as
 * "R<id>_qel_rowid_uk" (an index of another name on the column alone is
 * renamed or replaced, a one-column primary key on it dropped). 0 (also for
 * a view); -53 for a column that is no integer or serves a layer; -63;
 * -51 with the Oracle error recorded. What was done before a failure stays;
 * running it again continues. */
int DB_registered_table_add_rowid_column(DB_ConnectionRecord *conn, const SE_Registration *reg);

/* ---- Registered-table grants (registered_grants.cpp) ---- */

/* GRANT of the mask on everything the registered table's edits touch, in
 * this order: its layer, raster column and XML columns through their own
 * grants (the business table itself when it has none of them); for a
 * multiversioned table A<id> and D<id> (all four privileges when the mask
 * holds a write one) and, on releases up to index 12, the adds table's
 * spatial-index table (a failed SDO lookup is logged at level 1 and passed
 * over); the row-lock table L<id>. 0 or the first failing step's status;
 * what was granted before it stays. */
int DB_registered_table_grant_access(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     int32_t mask, int32_t with_grant, const SE_WCHAR *grantee);
/* REVOKE in the same order, decided from what grantee held on the table
 * before the call: A<id>, D<id> and the adds table's spatial-index table
 * lose the mask with UPDATE, INSERT and DELETE once the grantee keeps no
 * write privilege, nothing while it keeps one. 0, the granted-permissions
 * read's status or the first failing step's (-441 when a part has nothing
 * to revoke). */
int DB_registered_table_revoke_access(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                      int32_t mask, const SE_WCHAR *grantee);
/* For a registration (of a view, typically) whose shapes come from layer
 * layer_id of another table: when that layer stores ST_GEOMETRY or
 * SDO_GEOMETRY and its table's registration names a row-id column, the
 * record gets the layer and native row-id bits and a row-id column (the
 * base's name when its own table has such an integer column, else
 * "SE_SDO_ROWID" for SDO_GEOMETRY or the base's name), 0x1 and the base's
 * 0x2; the base's 0x400000 and 0x2000 are taken over. Nothing is written.
 * 0 also without a layer or column, or for a missing layer. */
int DB_registration_set_rowid_info(DB_ConnectionRecord *conn, SE_Registration *reg,
                                   int32_t layer_id, const SE_WCHAR *column);
/* The registry's upgrades of schema objects: TABLE_REGISTRY's OWNER_MVV_IX
 * index, the GlobalID indexes and the index tables of indexed XML columns
 * (db_update_xml_index_tables); the first failure. */
int DB_registered_tables_upgrade(DB_ConnectionRecord *conn);
/* The side tables of the registration that exist, by name without owner:
 * a layer's feature and spatial-index tables, the adds and deletes tables,
 * the XML document and index tables. *names (each name and the array) is
 * the caller's. 0; -12; the layer lookup's status; -51 recorded. */
int DB_registration_get_dependent_tables(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                         const SE_WCHAR *table, SE_WCHAR ***names, int32_t *count);

/* ---- METADATA rows (metadata_rows.cpp) -----------------------------------------
 * Written through the schema owner's metadata_util package (a raise maps
 * as for the other repository writers, with "Error executing stored
 * procedure <schema>.metadata_util.<procedure>"); empty texts are stored
 * NULL and read back empty. Host conditions must pass db_check_condition. */

/* The row of record_id into *out; -22 (*out untouched) when there is none;
 * -51. */
int DB_metadata_get_info_by_id(DB_ConnectionRecord *conn, int32_t record_id,
                               SE_MetadataRecord *out);
/* A scan in record-id order over the rows meeting where (a condition; -66
 * when it is not one piece of SQL), else over the rows of the object
 * "[owner.]table" (current user by default), else over all rows; one row
 * per call into *out. -4 after the last (the scan released), -51. The scan
 * is one for the whole process: a first call abandons any other. */
int DB_metadata_first(DB_ConnectionRecord *conn, SE_MetadataRecord *out, const SE_WCHAR *where,
                      const SE_WCHAR *table);
int DB_metadata_next(DB_ConnectionRecord *conn, SE_MetadataRecord *out);
/* Inserts each record (a record id of 0 or less takes the next free one;
 * creation date now); the first failure stops, earlier records stay. */
int DB_sp_metadata_def_insert(DB_ConnectionRecord *conn, const SE_MetadataRecord *records,
                              int32_t count);
/* Rewrites class name, property, value and description of the record's
 * id (creation date now); -22 when there is no such row. */
int DB_sp_metadata_def_update(DB_ConnectionRecord *conn, const SE_MetadataRecord *record);
/* Deletes the rows of the ids (0 for none). */
int DB_sp_metadata_def_delete(DB_ConnectionRecord *conn, int32_t count, const int32_t *ids);
/* Deletes the table-type rows of the registration's owner and table that
 * meet where (blank, or "where " alone: all of them); -42 for a condition
 * that is not SQL or does not compile. */
int DB_sp_metadata_def_delete_by_where(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                       const SE_WCHAR *where);

/* ---- Locators (locators.cpp) ----------------------------------------------------
 * LOCATORS rows with their properties (METADATA rows of object type 2),
 * written through the schema owner's locator_util package (a raise maps as
 * for the other writers, with "Error executing stored procedure
 * <schema>.locator_util"). Tables are bound to a locator by METADATA rows of
 * object type 1, class "QEL internal", property "Locator ID". */

/* Writes the locator (id 0 or less: the next free one) with its
 * r->num_properties properties (record ids: 0 or less for new ones; an
 * empty value is stored NULL). The update replaces the row of r->locator_id
 * and all its properties (-275 for an unknown id). */
int DB_sp_qellocators_def_insert(DB_ConnectionRecord *conn, const SE_LocatorRecord *r,
                                 const int32_t *record_ids, const SE_WCHAR *const *names,
                                 const SE_WCHAR *const *values);
int DB_sp_qellocators_def_update(DB_ConnectionRecord *conn, const SE_LocatorRecord *r,
                                 const int32_t *record_ids, const SE_WCHAR *const *names,
                                 const SE_WCHAR *const *values);
/* Deletes the locator with its properties and bindings; the registration
 * ids of the tables that lose their only locator are appended to
 * *registration_ids (grown with realloc; the caller frees). -275 for an
 * unknown id; -12; -51 recorded. */
int DB_sp_qellocators_def_delete(DB_ConnectionRecord *conn, int32_t locator_id,
                                 int32_t **registration_ids, int32_t *count);
/* One locator by "[owner.]name" (owner upper-cased unless quoted; the
 * current user by default; the name as given) or by id into *out, whose
 * property arrays then belong to the caller. -275 none; -12; -51. */
int DB_locator_get_info(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_LocatorRecord *out);
int DB_locator_get_info_by_id(DB_ConnectionRecord *conn, int32_t locator_id, SE_LocatorRecord *out);
/* Every locator meeting the condition (a leading "where" and blanks
 * dropped; none left: all), in id order; *list (records and their arrays)
 * is the caller's. -66 for a condition that is not one piece of SQL. */
int DB_locator_get_info_list(DB_ConnectionRecord *conn, const SE_WCHAR *where,
                             SE_LocatorRecord **list, int32_t *count);
/* The ids of the locators the registration's table is bound to (*ids the
 * caller's; none: null and 0). -12; -51 recorded. */
int DB_registered_table_get_locator(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                    int32_t **ids, int32_t *count);
/* Removes the table's binding to the locator; *no_other 1 when the table is
 * then bound to none. */
int DB_registered_table_delete_locator(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                       int32_t locator_id, int32_t *no_other);

/* ---- Registered columns kept in step (registered_columns.cpp) -------------------- */

/* One COLUMN_REGISTRY row per described column of the registration's
 * table: the registration's description, row-id bits by the
 * registration's flags, 0x4 for a nullable column, the LOB bit by Oracle
 * type, 0x100000 for XML, object id and storage bit; a requested
 * definition of the same name gives its host type (a 64-bit integer of
 * size 0 is registered with size 18). The writer's status. */
int DB_registered_column_metadata_create(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                         const SE_COLUMN_DEFW *requested, int16_t nrequested);
/* Brings the table's COLUMN_REGISTRY rows in line with its columns: rows
 * for new columns inserted, changed types, sizes, nullability, row-id and
 * LOB bits updated, rows of dropped columns deleted (the registered list
 * from the host when it keeps one); requested, when given, names the type
 * one column should be registered with. */
int DB_registered_column_metadata_update(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                         const SE_COLUMN_DEFW *requested);
/* The table's registered rows as they are (not synchronised): the host's
 * list when it keeps one (*from_host 1), else COLUMN_REGISTRY. Released
 * with db_registered_columns_release and the same flag. 0 or the read's
 * status. */
int db_registered_columns_read(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                               SE_RegisteredColumnRecord **cols, int16_t *count,
                               int32_t *from_host);
void db_registered_columns_release(DB_ConnectionRecord *conn, SE_RegisteredColumnRecord *cols,
                                   int16_t count, int32_t from_host);
/* The table's registered columns, synchronised first, in table order
 * (*out the caller's, free()). -407 when the rows are out of date and the
 * user may not change them; -1 for a column without a row; the lookup's
 * status. */
int DB_registered_columns_get_list(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                   SE_RegisteredColumnRecord **out, int16_t *count);

/* Registers the columns of a registered view. On a view whose layer stores
 * ST_GEOMETRY or SDO_GEOMETRY, records are built from the described view
 * when the caller gives fewer than it has (names lower-cased; the shape
 * column 0x8004 or 0x20004 with the layer id, SE_ANNO_CAD_DATA 0x14, any
 * other 0x3 for a server row id and 0x4 when nullable), or the caller's
 * shape records get those bits and the layer id; then the records are
 * inserted. The writer's status. */
int DB_registered_column_metadata_view(DB_ConnectionRecord *conn, const SE_WCHAR *view,
                                       SE_RegisteredColumnRecord *records, int16_t count);

/* Changes one registered column to the new record: on empty tables (with
 * the adds and history tables) a type change replaces the column; with
 * rows, sizes and digits may only grow (strings as NVARCHAR2 where national
 * strings are allowed) and nullability may change; the base and adds table
 * are altered, then the registry row written. A new record that only adds
 * 0xf00 bits writes the row alone. -38 not registered; -296 a row-id or
 * shape column, or a change not allowed; -56; -53 INT64TYPES off or another
 * object id; -51 (the statement logged). */
int DB_registered_column_metadata_alter(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                        const SE_RegisteredColumnRecord *column);

/* ---- Row-id ranges ----------------------------------------------------------
 * A system-maintained row id comes from the table's sequence <owner>.R<id>
 * (made on the owner's first request) in blocks of its increment; spare
 * ranges travel between connections through the pipe "Korvex_IdPipe<id>".
 * A pipe or package failure: the package mapping with the message "Error
 * executing PL/SQL block to access Row ID pipe". */

/* A range of about `wanted` ids into *first and *count. The pipe is tried
 * first when more than 600 seconds passed since *last_empty (set to now
 * when it is found empty); then blocks are drawn from the sequence, a block
 * that does not continue the range going to the pipe (the caller then gets
 * fewer ids). A non-owner finding no sequence: -900, nothing created.
 * Wanted 0: (0, 0). On failure the outputs are unchanged. */
int DBS_registration_get_rowid_range(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     uint32_t wanted, int32_t increment, int64_t *last_empty,
                                     uint32_t *first, uint32_t *count);
/* Sends one range to the table's pipe; 0, or -51 (pipe full for 4 s, or a
 * pipe failure with its result as the Oracle error). */
int DBS_registration_return_rowid_range(DB_ConnectionRecord *conn, int32_t registration_id,
                                        uint32_t first, uint32_t count);
/* Receives and drops every range waiting in the pipe; 0 or a failure. */
int DBS_registration_clear_rowids(DB_ConnectionRecord *conn, int32_t registration_id);
/* Draws blocks until one reaches reg->minimum_id and sends the range from
 * minimum_id to that block's end to the pipe; the send's status. */
int DBS_registration_set_minimum_rowid(DB_ConnectionRecord *conn, const SE_Registration *reg);
/* Switches the sequence to the increment the flags ask for (1 NOCACHE with
 * DB_REG_SINGLE_ROWIDS, else 16), sending the ids of a block drawn under the
 * old increment to the pipe. */
int DBS_registration_set_increment(DB_ConnectionRecord *conn, const SE_Registration *reg);

/* ---- Registration scans and checks -------------------------------------- */

/* Every registration the user may see, in id order, one per call: first 1
 * starts (a running scan is dropped), 0 continues. -4 after the last (the
 * scan closed), -14 when continued without a scan, -12, -51. */
int DB_registration_scan(DB_ConnectionRecord *conn, int32_t first, SE_Registration *reg);
/* As DB_registration_scan, over the registrations whose id - 1 is a set
 * bit of the bitmap (all of them for a null bitmap), in batches of 150 ids
 * through the by-list statement; -4 at once for an empty bitmap. The
 * bitmap must live until the scan ends. */
int db_registration_scan_by_bitmap(DB_ConnectionRecord *conn, int32_t first, SE_BITMAP bitmap,
                                   SE_Registration *reg);
/* The registrations with a MVTABLES_MODIFIED row for a state of the
 * lineage with low <= state id < high, in id order, one per call (first 1
 * starts); -4 at the end, -14 when not open, -51 (scan closed). */
int db_registration_modified_scan(DB_ConnectionRecord *conn, int32_t first, int64_t low_state_id,
                                  int64_t high_state_id, int64_t lineage_name,
                                  SE_Registration *reg);
/* For each record whose permissions are -1, the user's mask on its table;
 * -51 stops the walk, other failures leave the record as it was. */
int DB_registration_list_get_permissions(DB_ConnectionRecord *conn, SE_Registration *list,
                                         int32_t count);
/* The highest row id of the table (for a multiversioned table also of its
 * adds table, below 2136997887); 0 for an empty table. 0 or -51. */
int DB_registered_table_get_max_rowid(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                      uint32_t *max);
/* Checks a table about to be registered: the user, the table and a
 * user-maintained row-id column (32-bit integer, or NUMBER without
 * precision; else -53); sets DB_REG_IS_VIEW for a view; then the conflict
 * check. */
int DB_registration_verify_table(DB_ConnectionRecord *conn, SE_Registration *reg);
/* Empties the adds and deletes tables of a multiversioned table (0 at once
 * for any other); an archiving one then has its open history rows closed
 * (db_archive_close_history_rows, whose failure is returned). */
int DB_registered_table_truncate(DB_ConnectionRecord *conn, const SE_Registration *reg);

/* ---- Column metadata of existing tables (column_metadata.cpp) -----------------
 * Readers of the catalogue into the host's column records. A failed
 * catalogue read stores the Oracle error number as the extended error's
 * status and gives -51 (the key reader returns the number itself). */

/* ---- Table metadata records (table_metadata.cpp) ------------------------------ */

/* Fills t for "[owner.]table" (user: default owner and the user whose
 * ownership is tested; null for the current user) with the parts asked
 * (DB_TABLE_MD_*): columns, owner, table and registration state always.
 * Release with DB_table_free_dbms_metadata. 0 or the first reader's
 * failure. */
int DB_table_get_dbms_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *user,
                               const SE_WCHAR *name, int32_t parts, SE_DBMS_Table *t);
/* Frees the columns (with their default texts) and the key names of t. */
void DB_table_free_dbms_metadata(SE_DBMS_Table *t);
/* Creates the table t describes (owner when t has none): columns with
 * defaults or generating expressions, NOT NULL, UNIQUE, the primary key,
 * one spatial column catalogued with cref, one auto-increment column.
 * 0; -53 (a type or an auto-increment column that cannot be); -56; -552
 * two auto-increment columns; -62 the name is taken; -66; -51 recorded
 * with the table named. Later steps do not undo the table. */
int DB_dbms_table_create_with_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                       const SE_DBMS_Table *t,
                                       const struct KvrCoordRefRecord *cref);
/* The Oracle type text (with a leading blank) of a column record into out
 * (units); a spatial column also writes its name and marker where given.
 * 0, -56, -53 (logged with caller's name). */
int S_column_md_to_def_string(DB_ConnectionRecord *conn, const SE_DBMS_Column *c,
                              const char *caller, SE_WCHAR *out, size_t units,
                              SE_WCHAR *spatial_column, int32_t *st, int32_t *sdo);

/* ---- Columns from descriptions, auto-increment (auto_increment.cpp) ------------
 * Table names "[owner.]table" with the current user as default owner. */

/* ALTER TABLE ADD of a described column (an auto-increment one through
 * db_table_add_aincr_column). 0; -37; -53; -56; -66; -51 logged. */
int DB_table_add_column_with_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                      const SE_DBMS_Column *column);
/* Only switching auto-increment off: -296 for anything else. */
int DB_table_alter_column_with_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                        const SE_DBMS_Column *old_column,
                                        const SE_DBMS_Column *new_column);
/* On: the column (the first when none has the name) must be a NOT NULL
 * integer without default, unique or the whole key (-53); -210 for a
 * registered table; the sequence starts after the largest value. Off:
 * trigger and sequence dropped, comment blanked. */
int DB_table_set_autoincrement(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                               const SE_WCHAR *column, int32_t on);
/* The next value of the table's sequence; -571 without one. */
int DB_table_get_next_aincr_id(DB_ConnectionRecord *conn, const SE_WCHAR *table, uint32_t *value);
/* Restarts the sequence at 1 (0 and nothing done without one). */
int DB_table_reset_autoincrement(DB_ConnectionRecord *conn, const SE_WCHAR *table);

/* ---- Table lists (table_lists.cpp) ----------------------------------------- */

/* The tables and views a user may register, "OWNER.TABLE" in owner and
 * table order: owner's own always, others visible with the privileges of
 * mask (SELECT only when the user holds an ANY TABLE privilege the mask
 * names), without the database's component schemas, the repository's
 * tables, side objects and registered tables. *names (array and texts) is
 * the caller's. 0; the global privilege read's status; -12; -51. */
int DB_table_list(DB_ConnectionRecord *conn, int32_t mask, const SE_WCHAR *owner, int32_t *count,
                  SE_WCHAR ***names);
/* 1 when a listed table is a support table of the shared repository
 * (A, D, F, L, S followed by digits, the XML document and index tables) or
 * registered in it, else 0. */
int S_is_support_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table);
/* The tables of the kinds asked (0x8 unregistered with a native spatial
 * column, 0x4 unregistered without, 0x2 registered without, 0x10
 * registered with, 0x20 all four), with the spatial column (null) and its
 * type (3 ST_GEOMETRY, 4 SDO_GEOMETRY, -1) at the same position; a table
 * registered in any instance of the database counts as registered. The
 * three arrays and their texts are the caller's. 0 (an empty list for
 * registered kinds alone without a repository); the instance list's
 * status; -12; -51 recorded. */
int DB_table_list_tables(DB_ConnectionRecord *conn, int32_t kinds, int32_t *count,
                         SE_WCHAR ***names, SE_WCHAR ***columns, int32_t **types);
/* db_is_side_table for the table part of the name, without groups. */
int DB_table_is_support_table(struct DB_StreamRecord *stream, const SE_WCHAR *name);

/* ---- Table maintenance (table_stats.cpp, index_rebuild.cpp) -------------------- */

/* Optimizer statistics of "[owner.]table" (current user by default): with
 * index "ALL" of every index of the tables the mask chooses, with another
 * index name (optionally owner-qualified) of that index on the table the
 * mask selects, without one of the tables (mask 0x02 adds, 0x04 deletes,
 * 0x10 layer tables, 0x20 the table, 0x40 raster, 0x80 XML) and then
 * their indexes. Mask 246 tolerates missing companions (and refuses a
 * named index: -64). A table with a native spatial column has its own
 * statistics gathered first. 0; -37; -64; -178 companions of a table
 * that is not multiversioned; -20; -226; -343; -25; -51. Without an
 * acting mask bit the table's describe status. */
int DB_table_update_dbms_stats(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                               const SE_WCHAR *index, void *unused, int32_t mask);
/* Rebuilds the indexes the mask chooses: 0x10 every index of the table
 * from the catalogue (else only its row-id index, when it has a row-id
 * column), 0x01 raster tables, 0x02 the layer's shape index and feature
 * and spatial-index tables, 0x04 the row-id index and the adds and deletes
 * tables, 0x08 the XML id indexes and document and index tables. B-tree
 * indexes REBUILD with statistics, spatial and XML domain indexes REBUILD,
 * Oracle Text indexes are optimised, other domain indexes left alone.
 * 0; -1 for a failed rebuild (the Oracle error number as the extended
 * error's status); -51 for a failed catalogue read; the positive Oracle
 * error number of a bind or define the client refused to a catalogue
 * select (also the extended error's status); a lookup's failure. */
int DB_table_rebuild_index(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask,
                           SE_Registration reg);

/* ---- Views and view text (table_views.cpp) ----------------------------------- */

/* CREATE VIEW over the construct's tables ("[owner.]table[ alias]") with
 * the select columns (names of up to three parts, or "*" forms) and the
 * view column names when given; the layer id and upper-cased name of the
 * one spatial column and the raster column id and name are reported
 * (both ids must be 0 on entry). A view over an SDO_GEOMETRY or
 * ST_GEOMETRY layer also selects its table's row-id column (as itself, or
 * SE_SDO_ROWID) and the annotation columns the layer has, and an
 * SDO_GEOMETRY one gets a metadata row. 0; -133 two spatial columns; -247
 * two raster columns; -238 the name is used; -38; -37; -66 for a name or
 * WHERE text refused; -51 logged. */
int DB_table_create_view(DB_ConnectionRecord *conn, const SE_WCHAR *view, int16_t nview,
                         int16_t nselect, const SE_WCHAR *const *view_cols,
                         const SE_WCHAR *const *select, const struct SE_SQL_CONSTRUCTW *construct,
                         int32_t *layer_id, SE_WCHAR *spatial_column, int32_t *raster_id,
                         SE_WCHAR *raster_column);
/* The SQL text of "[owner.]view" (upper-cased; the current user by
 * default) in *text, allocated for the caller (also when a later step
 * fails). 0; -65; -239 no such view; -12; -51. */
int DB_table_get_view_definition(DB_ConnectionRecord *conn, const SE_WCHAR *view, SE_WCHAR **text);
/* Kept for the host interface; nothing to do. Always 0. */
int DB_table_get_owner(void);

/* ---- LOB columns of a select, first layer (lob_describe.cpp) ------------------ */

/* db_table_describe_spatial_blob_types over "SELECT <names> FROM  owner.table"
 * (the column part of each name); -37 for a missing table, -38 for a
 * missing column. */
int db_noreg_table_describe_by_columns(struct DB_StreamRecord *stream, BLOBTYPE *blob,
                                       const SE_WCHAR *owner, const SE_WCHAR *table, int32_t count,
                                       const SE_WCHAR *const *columns);
/* 1 when the repository has no layer yet, 0 when it has one (0 at once
 * while the connection skips layer discovery), -51. */
int DB_is_first_layer(DB_ConnectionRecord *conn);

/* ---- UUID columns (uuid_columns.cpp) ---------------------------------------- */

/* Gives every row of the registered table a new UUID in column; for a
 * multiversioned table the adds table's rows of the same row id take the
 * table's UUID and the others new ones, and with a separate history the
 * history rows likewise from the table and adds table. Row by row under the
 * auto-commit rule; nothing committed at the end. 0; -13 no generator;
 * -51 with the error recorded and the transaction rolled back. */
int DB_table_populate_uuid_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                  const SE_WCHAR *column);

/* ---- Layer statistics rows (layer_stats.cpp) --------------------------------- */

/* The aggregate query of a layer's statistics into *sql (free()): count,
 * point sum, extent, then z and m ranges as the layer has them, over its
 * feature table, its ST_GEOMETRY attributes or SDO_GEOMETRY functions; with
 * a selection whose filter type is set, over the table as its state sees
 * it (the selection's first table entry names the alias). 0; -196 for a
 * storage without aggregates; -12; the state clause's status. */
int S_make_analyze_layer_stats_sql_stmt(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                        const SE_Registration *reg, struct DB_StateSelect *select,
                                        SE_WCHAR **sql);
/* Computes the statistics of the table's layer (current user the default
 * owner), as the named version sees a multiversioned table when a version
 * name and owner are given, and inserts or updates its row (the write's
 * own status is not passed on). A layer without features keeps the empty
 * values. 0; the layer, version, state or query builder's status; -51
 * recorded. */
int S_analyze_layer_stats(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                          const SE_WCHAR *version_name, const SE_WCHAR *version_owner,
                          const SE_Registration *reg);

#ifdef __cplusplus
}
#endif

#endif /* DB_REGISTRY_H */

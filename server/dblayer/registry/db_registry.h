/* db_registry.h -- the operations of the table registry that other
 * subsystems call: registration lookups and writers of TABLE_REGISTRY and
 * COLUMN_REGISTRY rows, spatial references, the DDL, privileges and grants
 * of plain and registered tables with their companions, METADATA rows and
 * locators.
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
#include "qel_bitmap.h"
#include "qel_types.h"

struct KvrCoordRefRecord;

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
/* EXCLUSIVE lock on the registration's table of kind 0 business, 1 adds,
 * 2 deletes, 3 history, waiting while others hold it. 0; -37 no such
 * table; -25 no privilege; -51; -66 another kind; the history name's
 * lookup status. */
int db_table_lock_for_drop(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t kind);
/* The registered table (at most 160 units) whose multiversioned view is
 * view_name ([owner.]view, owner defaulting to the current user), from
 * the connection's repository, else the first other instance's; empty
 * when none. 0; -51 with a failing prepare recorded. */
int DB_is_mv_view(DB_ConnectionRecord *conn, const SE_WCHAR *view_name, SE_WCHAR *table_name);
/* db_table_get_granted_permissions under the host's name. */
int DB_table_get_user_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *grantee,
                                  const SE_WCHAR *table, int32_t *mask);

/* ---- Keyset tables (keyset_tables.cpp) ---- */
#define DB_KEYSET_NO_TABLE (-113)       /* the connection has no keyset table */
#define DB_KEYSET_CREATE_FAILED (-430)  /* keyset_util could not create it */
#define DB_KEYSET_DROP_FAILED (-431)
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
/* The coordinate reference of a spatial column; 0 or a negative status. */
int DB_table_get_coordref(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                          const SE_WCHAR *column, void *unused, struct KvrCoordRefRecord *coordref);
/* 0 with *flags the dimension bits (0x10000 z, 0x80000 measures) of a value. */
int db_table_get_sdo_eflags(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const SE_WCHAR *column, int32_t *flags);
/* Describes "SELECT * FROM <name>": count, definitions, define types and
 * define sizes (the caller frees the three arrays); 0 or the describe
 * status (-37 for a missing table). With a registration its row-id column
 * is marked (any case), a layer's shape column gets type 8 and its XML
 * columns type 10; every other column has row-id type 3. A failing
 * marking step leaves the arrays with the caller. */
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
 * caller frees both arrays); the row-id column compared exactly. */
int db_table_describe_dbmstypes(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                const SE_Registration *registration, int16_t *count,
                                SE_COLUMN_DEFW **defs, DB_COLUMN_PARAMS **params);
/* Marks a layer's shape column among defs (type 8, size and digits 0):
 * from the layers cache, else from LAYERS through sda. 0, -51. */
int db_find_spatial_column(DB_ConnectionRecord *conn, int16_t count, SE_COLUMN_DEFW *defs,
                           const SE_WCHAR *name, DB_SDA_DEF *sda);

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
/* Writes the default spatial reference srid 0 (no lock, no commit). */
int db_spref_add_srid0(DB_ConnectionRecord *conn);
/* The projection library's text of a coordinate-system code into out
 * (units); empty for an unknown code. Always 0. */
int DB_connection_get_srtext(int32_t code, SE_WCHAR *out, size_t units);
/* Rows of the master repository with that authority srid: 0 and *count;
 * -142 for -999 or without repository tables; -51. */
int db_sref_count_auth_srid_share(DB_ConnectionRecord *conn, int32_t auth_srid, int32_t *count);
/* cref from the one master row of that authority srid; -142 unless exactly
 * one; -12; the shape library's status mapped. */
int db_lookup_srid(DB_ConnectionRecord *conn, int32_t auth_srid, struct KvrCoordRefRecord *cref);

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

/* Runs a GRANT or REVOKE. 0 on success, or for any failure when ignore is
 * set; else -37 (ORA-942), -25 (1031), 1749 unchanged (grant to oneself),
 * -9 (1917), -105 (1927), -51 with the Oracle error recorded. */
int db_execute_permission_stmt(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int32_t ignore);
/* The mask user holds on table (user is the default owner): 30 for the
 * owner (-37 when the owner's table does not exist), else the user's
 * privileges with the ANY TABLE ones (0 when none). The grantee form is the
 * same operation. */
int DB_table_get_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *user,
                             const SE_WCHAR *table, int32_t *mask);
int DB_table_get_grantee_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *user,
                                     const SE_WCHAR *table, int32_t *mask);
/* ALL_CATALOG rows of owner (its double quotes removed) and table, on a
 * statement the connection keeps prepared. 0 or -51 (recorded); -12. */
int db_table_all_catalog_count(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                               const SE_WCHAR *table, int32_t *count);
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
                            const DB_IndexDefinition *defs, const SE_WCHAR *keyword,
                            int32_t kind);
/* The table's indexes (function-based ones and columns with a dot in their
 * name left out; for a table archived in place also its archive indexes
 * and columns), ordered by index name and column position, every column
 * ascending. *defs is the caller's (db_free_index_defs). 0; -12; -51
 * recorded. */
int DB_table_describe_indexes(DB_ConnectionRecord *conn, const SE_WCHAR *table, int16_t *count,
                              DB_IndexDefinition **defs);
/* Releases what DB_table_describe_indexes gave, the array included. */
void db_free_index_defs(DB_IndexDefinition *defs, int16_t count);
/* "CREATE INDEX index ON table(columns) [storage]". 0; -63; -12; -66; -51
 * (logged). */
int db_table_create_index_by_config_string(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                           const SE_WCHAR *const *columns, int32_t ncolumns,
                                           const SE_WCHAR *index, const SE_WCHAR *storage);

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
 * db_table_describe_dbmstypes gives them): CHAR, LONG RAW, object types. */
int db_table_create_using_dbmstypes(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    int16_t count, const SE_COLUMN_DEFW *defs,
                                    const SE_WCHAR *keyword, int32_t kind,
                                    const DB_COLUMN_PARAMS *params);
/* A B-tree index on the comma-separated column names (each a name, else
 * -66), unique when unique is 1. -37 no table, -38 no column, -63 the
 * index exists or the columns are indexed, -51. */
int DB_table_create_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                          const SE_WCHAR *columns, int32_t unique, void *reserved,
                          const SE_WCHAR *index, const SE_WCHAR *keyword, int32_t kind);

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
/* SELECT, DELETE, UPDATE and INSERT on table to the repository owner (0
 * also when that is the current user); -37 no table; -51 logged. */
int db_grant_all_privileges_to_qel(DB_ConnectionRecord *conn, const SE_WCHAR *table);
/* The last (by name) one-column index on the registration's row-id column
 * (any case) into out (160 units); out untouched when there is none. */
int S_get_rowid_index_name(DB_ConnectionRecord *conn, const SE_Registration *reg, SE_WCHAR *out);
/* DBMS_STATS for a table (is_table non-zero) or an index, the name split
 * against default_owner. 0; -37; -25; -64; -51 with the Oracle error. */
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
/* -220 for an unknown id. */
int DB_sp_registry_def_delete(DB_ConnectionRecord *conn, int32_t registration_id);
int DB_sp_registry_def_change_table_name(DB_ConnectionRecord *conn, int32_t registration_id,
                                         const SE_WCHAR *table_name);
/* 0 unless another repository instance of the database has owner.table
 * registered (-419). A QEL schema owner on a database of one instance
 * answers 0 without asking, for the rest of the connection. */
int DB_sp_check_table_registry_conflicts(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                         const SE_WCHAR *table);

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
int DB_column_registry_def_update(DB_ConnectionRecord *conn, const SE_RegisteredColumnRecord *record);
/* Deletes the row of owner, table and column (0 also when there is none). */
int DB_column_registry_def_delete(DB_ConnectionRecord *conn, const SE_RegisteredColumnRecord *record);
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
 * index and the GlobalID indexes; the first failure. */
int DB_registered_tables_upgrade(DB_ConnectionRecord *conn);
/* The side tables of the registration that exist, by name without owner:
 * a layer's feature and spatial-index tables, the adds and deletes tables,
 * the XML document and index tables. *names (each name and the array) is
 * the caller's. 0; -12; the layer lookup's status; -51 recorded. */
int DB_registration_get_dependent_tables(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                         const SE_WCHAR *table, SE_WCHAR ***names,
                                         int32_t *count);

/* ---- METADATA rows (metadata_rows.cpp) -----------------------------------------
 * Written through the schema owner's metadata_util package (a raise maps
 * as for the other repository writers, with "Error executing stored
 * procedure <schema>.metadata_util.<procedure>"); empty texts are stored
 * NULL and read back empty. Host conditions must pass db_check_condition. */

/* The row of record_id into *out (0 and *out untouched when none); -51. */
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
int DB_locator_get_info_by_id(DB_ConnectionRecord *conn, int32_t locator_id,
                              SE_LocatorRecord *out);
/* Every locator meeting the condition (a leading "where" and blanks
 * dropped; none left: all), in id order; *list (records and their arrays)
 * is the caller's. -66 for a condition that is not one piece of SQL. */
int DB_locator_get_info_list(DB_ConnectionRecord *conn, const SE_WCHAR *where,
                             SE_LocatorRecord **list, int32_t *count);
/* *none_other 1 when owner.table is bound to no locator but locator_id. */
int db_table_has_any_locator(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                             const SE_WCHAR *owner, int32_t locator_id, int32_t *none_other);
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

#ifdef __cplusplus
}
#endif

#endif /* DB_REGISTRY_H */

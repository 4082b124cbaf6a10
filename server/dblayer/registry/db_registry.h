/* db_registry.h -- the operations of the table registry that other
 * subsystems call: registration lookups of TABLE_REGISTRY rows and the
 * spatial references of SPATIAL_REFERENCES.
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
/* Drops the table; 0, -37 when there is none, -66, or the statement's
 * host status. */
int DB_table_drop(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* Drops the view; 0, -239 when there is none, -25, -66 or -51. */
int DB_view_drop(DB_ConnectionRecord *conn, const SE_WCHAR *view);
/* Repeats on target the SELECT, INSERT, UPDATE and DELETE grants the
 * current user made on source (USER_TAB_PRIVS_MADE); flag not read. 0, -66
 * or the first failing statement's host status. */
int db_table_duplicate_grants(DB_ConnectionRecord *conn, const SE_WCHAR *source,
                              const SE_WCHAR *target, int32_t flag);
/* GRANT of the mask's privileges (2 SELECT, 4 UPDATE, 8 INSERT, 16
 * DELETE) on "[owner.]table" to grantee, WITH GRANT OPTION when asked; a
 * grant to oneself is 0 for the connection's own user and -105 otherwise.
 * 0, -65, -66, -51 (Oracle error recorded). */
int db_table_grant_access(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t privileges,
                          int32_t grant_option, const SE_WCHAR *grantee);
/* REVOKE of the mask's privileges ("ALL" for all four); -105 for a revoke
 * from oneself. 0, -65, -66, -51. */
int db_table_revoke_access(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t privileges,
                           const SE_WCHAR *grantee);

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

/* registry_internal.h -- helpers shared by the modules of the table
 * registry and not called from outside it (C++ only). The repository
 * package calls they make run through db_package_run (db_access.h).
 */
#ifndef REGISTRY_INTERNAL_H
#define REGISTRY_INTERNAL_H

#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_column.h"
#include "db_dbtune.h"
#include "db_registry.h"

/* ---- SQL text pieces (table_text.cpp) ------------------------------------ */

/* A column or index name as Oracle stores it (upper-cased unless in double
 * quotes) in its quoted form; -66 when it cannot be one. */
int db_column_quoted_name(const SE_WCHAR *name, std::u16string *out);
/* db_oci_describe_all_columns of a table by its owner and table as stored,
 * each quoted where it needs it: the describe reads a plain name in upper
 * case, so that "Gsq" given bare would describe GSQ. */
int db_registry_describe_stored(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, DB_COLUMN_PARAMS **out, int32_t *count,
                                int32_t *is_view, int32_t *object_id);
/* A comma-separated column list, each name through db_column_quoted_name;
 * -66 for an empty list or a part that is not a name. */
int db_column_quoted_list(const SE_WCHAR *columns, std::u16string *out);
/* The keyword's DBTUNE record, or null for an empty keyword; -87 for a
 * keyword that is not loaded, else the reader's status. */
int db_registry_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                        DBTUNE_KEYWORD_INFO **out);
/* The first steps of a storage migration on a table of the caller's: the
 * migration privileges, the table part of the name written back into
 * table as SQL writes it (a plain name upper-cased, "Gsq" in its quotes)
 * and "owner.table" as SQL text (db_table_sql) in full. -66 without a
 * table part, -96 for another owner's table, else the privilege check's
 * status. */
int db_migration_own_table(DB_ConnectionRecord *conn, SE_WCHAR *table, SE_WCHAR *full);
/* The migration's DBTUNE record: the keyword's, or the defaults for an
 * empty keyword; -87 for a named keyword that is not loaded. */
int db_migration_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                         DBTUNE_KEYWORD_INFO **kw);
/* A text parameter of the record (empty for a null record). */
std::u16string db_registry_param(const DBTUNE_KEYWORD_INFO *kw, int32_t id);
/* The NUMBER type text of a numeric host type (without a leading blank);
 * a 32-bit float with digits may have a size up to float32_size. -56 for
 * a size or digits without a text, -53 for another type. */
int db_column_number_text(const SE_COLUMN_DEFW &d, int32_t float32_size, std::u16string *out);

/* The type text of the types whose text does not depend on the statement
 * (numbers, DATE, UUID, CLOB, NCLOB); 1 for any other type, else the number
 * text's status. */
int db_column_common_type_text(const SE_COLUMN_DEFW &d, int32_t float32_size, std::u16string *out);
/* A string column's type text: VARCHAR2 while the connection's string-type
 * property is off, else NVARCHAR2 or, with UNICODE_STRING "FALSE",
 * VARCHAR2, and NCLOB or CLOB beyond 2000 or 4000 characters; -56. */
int db_column_string_text(DB_ConnectionRecord *conn, const SE_COLUMN_DEFW &d,
                          const DBTUNE_KEYWORD_INFO *kw, std::u16string *out);
/* "<type>(255)" for size and digits 0, "<type>(<size>)" for a size; -56. */
int db_column_sized_text(const SE_COLUMN_DEFW &d, const char16_t *type, std::u16string *out);

/* ---- COLUMN_REGISTRY reads (column_registry.cpp) ------------------------- */

/* Every COLUMN_REGISTRY row of "[owner.]table" (the current user as default
 * owner) as records (marker "CoL"; one block the caller frees; none for a
 * table without rows). At most 1024 rows are read. 0; -12; -51 recorded. */
int S_fetch_registered_columns(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                               SE_RegisteredColumnRecord **out, int16_t *count);
/* Sets the LOB storage bit of the record from the column's Oracle type
 * (LONG RAW 0x8, BLOB 0x10), *changed 1 when it moved. */
void S_check_BLOB_column_change(int32_t oracle_type, int32_t *changed,
                                SE_RegisteredColumnRecord *rec);

/* 1 when "select count(*)" of the table ran and found no row; else 0
 * (any failure included). registered_tables.cpp */
int S_is_registered_table_empty(DB_ConnectionRecord *conn, const SE_WCHAR *table);

/* The synchronisation of DB_registered_column_metadata_update over the
 * given registered records (changed in place); *changed 1 when a row was
 * written; the described columns go to the caller (free()).
 * registered_columns.cpp */
int S_registered_column_metadata_update(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                        const SE_COLUMN_DEFW *requested, const SE_WCHAR *table,
                                        int16_t nregistered, SE_RegisteredColumnRecord *registered,
                                        int32_t *changed, int16_t *count, SE_COLUMN_DEFW **defs);

/* "CREATE UNIQUE INDEX index on <table> (<row-id column>)" with the
 * registration keyword's B_INDEX_ROWID clause; the columns already indexed
 * (ORA-1408) count as done. 0, -87, the keyword read's status, or the
 * statement's host status with the Oracle error in the extended error.
 * registered_tables.cpp */
int S_create_rowid_index(DB_ConnectionRecord *conn, const SE_Registration *reg,
                         const SE_WCHAR *index);

/* The registration of "[owner.]table": the host's lookup when the host
 * keeps one, else TABLE_REGISTRY (DBS_registration_get_by_name); its
 * status. registered_columns.cpp */
int db_registration_lookup(DB_ConnectionRecord *conn, const SE_WCHAR *table, SE_Registration *reg);

/* ---- Binds (table_text.cpp) ---------------------------------------------- */

/* Binds a terminated UTF-16 text by name at its length in bytes (no
 * terminator); the text must live until the statement ran. 0 or the
 * Oracle error number. */
int db_bind_wtext(DB_SDA_DEF *sda, const char *name, SE_WCHAR *text);

/* One UTF-16 text bind over a copy of the text (a block may write its
 * binds back): its length in bytes without terminator, NULL (indicator -1)
 * when null is asked or the text is empty. */
struct DB_TextBind {
  std::u16string text;
  sb2 indicator;
};
int db_bind_text_copy(DB_SDA_DEF *sda, const char *name, const SE_WCHAR *text, bool null,
                      DB_TextBind *slot);

/* The first column of every row of a query as integers; with an owner,
 * ":object_owner" and ":object_name" are bound to owner and name. 0 (also
 * for no rows), a failed prepare's status, -51, or the Oracle error number
 * of the failed fetch (recorded). */
int db_registry_select_ints(DB_ConnectionRecord *conn, const std::u16string &sql,
                            const SE_WCHAR *owner, const SE_WCHAR *name, std::vector<int32_t> *out);

/* The rows of one catalogue query as texts, with a per-cell flag for a
 * value cut short; refused: the Oracle error number of a bind or define
 * the client refused (the read then answered -51), else 0. */
struct DB_RegistryRows {
  std::vector<std::vector<std::u16string>> rows;
  std::vector<std::vector<bool>> cut;
  int refused = 0;
};
/* Runs sql with its text binds (name, value) and reads every row, each
 * column into a cell of the given width in characters (NULL reads as
 * empty). 0; a failed prepare's status; -51 with the Oracle error
 * recorded (a refused bind or define also in out->refused). With a dedicated slot of the connection
 * the statement is prepared there once and kept (its bind record holds the fetch cells; every call
 * defines and binds again), and a successful read ends with the ceiling test of the statement
 * cache; without one it is prepared, used and freed. table_copies.cpp */
int db_registry_read_rows(DB_ConnectionRecord *conn, const std::u16string &sql,
                          const std::vector<int> &units, DB_RegistryRows *out,
                          const std::vector<std::pair<const char *, std::u16string>> &binds = {},
                          DB_ConnectionCursor *slot = nullptr);

/* The column ids of a registration's XML columns, one row each, read
 * as db_registry_read_rows reads. index_rebuild.cpp */
int db_registry_xml_column_ids(DB_ConnectionRecord *conn, int32_t registration_id,
                               DB_RegistryRows *out);

extern "C" {

// ---- Table locks (table_locks.cpp)
/* EXCLUSIVE lock on the registration's table of kind 0 business, 1 adds,
 * 2 deletes, 3 history, waiting while others hold it. 0; -37 no such
 * table; -25 no privilege; -51; -66 another kind; the history name's
 * lookup status. */
int db_table_lock_for_drop(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t kind);

// ---- Native spatial columns (native_columns.cpp, native_shape_type.cpp)
/* 3 or 4 into *kind; -114 for any other column type (a named type of
 * another schema recorded as "Invalid Geometry Storage type"). */
int db_table_get_native_spatial_data_type(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                          const SE_WCHAR *table, const SE_WCHAR *column,
                                          int32_t *kind);
/* SDO: the first value's shape type, srid and dimension bits, else those
 * of the metadata row (no row: srid -998, result 0). */
int db_table_get_sdo_gtype_and_srid(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                    const SE_WCHAR *table, const SE_WCHAR *column,
                                    int32_t *shape_type, int32_t *srid, int32_t *flags);
/* SDO: the layer eflags of the first value (0x1, dimension and shape bits)
 * or of the metadata row (0x1 and dimension bits); neither: 0 and *eflags
 * untouched. */
int db_table_get_sdo_eflags(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const SE_WCHAR *column, int32_t *eflags);
/* ST: the first value with points (entity, srid, dimension bits), else the
 * catalogued srid (-998 when none) and properties with entity 0. */
int db_table_get_st_entity_and_srid(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                    const SE_WCHAR *table, const SE_WCHAR *column, int32_t *entity,
                                    int32_t *srid, int32_t *properties);
/* ST: the srid of the first value with points; -999 when none. */
int db_table_get_st_geometry_srid(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, const SE_WCHAR *column, int32_t *srid);
/* ST: the layer eflags of the first value with points (-29 with 0x1 for an
 * unknown entity), else of the catalogued properties. */
int db_table_get_st_geom_eflags(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, const SE_WCHAR *column, int32_t *eflags);
/* SDO: the aggregate rectangle of the column's values into extent (and the
 * z range into zm[0], zm[2] when the values carry z); untouched when the
 * column has none. */
int db_sdo_get_spatial_extent(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                              const SE_WCHAR *table, const SE_WCHAR *column, double *extent,
                              double *zm);

// ---- Spatial indexes of tables (native_index.cpp)
/* Rows of `table` (a SQL name, qualified or not) whose native column of
 * `kind` holds a shape: 0 with *count; 1403 with *count 0; -114 for
 * another kind; a failure. */
int db_table_get_rcount_for_gcolumn(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    const SE_WCHAR *column, int32_t kind, int32_t *count);
/* Marks a layer's shape column among defs (type 8, size and digits 0):
 * from the layers cache, else from LAYERS through sda. 0, -51. */
int db_find_spatial_column(DB_ConnectionRecord *conn, int16_t count, SE_COLUMN_DEFW *defs,
                           const SE_WCHAR *name, DB_SDA_DEF *sda);
/* Marks the table's raster column among defs (type 9, size and digits 0).
 * 0 or the raster column lookup's status (-226 when it has none). */
int db_find_raster_column(DB_ConnectionRecord *conn, int16_t count, SE_COLUMN_DEFW *defs,
                          const SE_WCHAR *name);

// ---- Spatial references
/* Rows of the master repository with that authority srid: 0 and *count;
 * -142 for -999 or without repository tables; -51. */
int db_sref_count_auth_srid_share(DB_ConnectionRecord *conn, int32_t auth_srid, int32_t *count);

// ---- Privileges, grants and revokes (table_grants.cpp)
/* Runs a GRANT or REVOKE. 0 on success, or for any failure when ignore is
 * set; else -37 (ORA-942), -25 (1031), 1749 unchanged (grant to oneself),
 * -9 (1917), -105 (1927), -51 with the Oracle error recorded. */
int db_execute_permission_stmt(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int32_t ignore);
/* ALL_CATALOG rows of owner (its double quotes removed) and table, on a
 * statement the connection keeps prepared. 0 or -51 (recorded); -12. */
int db_table_all_catalog_count(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                               const SE_WCHAR *table, int32_t *count);

// ---- Column definitions of named columns (column_defs.cpp)
/* The same through "SELECT <names> FROM <table>" (names and table quoted
 * as identifiers: -66 for one that is not). */
int db_table_get_column_defs_from_dbms(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                       const SE_WCHAR *table, const SE_Registration *registration,
                                       int16_t count, const SE_WCHAR *const *names,
                                       SE_COLUMN_DEFW **defs, SE_LayerRecord ***layers);

// ---- Columns and indexes of a table (table_columns.cpp, table_indexes.cpp)
/* Releases what DB_table_describe_indexes gave, the array included. */
void db_free_index_defs(DB_IndexDefinition *defs, int16_t count);
/* "CREATE INDEX index ON table(columns) [storage]". 0; -63; -12; -66; -51
 * (logged). */
int db_table_create_index_by_config_string(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                           const SE_WCHAR *const *columns, int32_t ncolumns,
                                           const SE_WCHAR *index, const SE_WCHAR *storage);

// ---- Storage DDL of the storage migrations (table_storage.cpp)
/* The tablespace the keyword's string parameter names in its "STORE AS"
 * clause, upper-cased, into out (DB_TABLE_NAME_UNITS units); out is left
 * unchanged when the clause names none or there is no keyword. 0 or the
 * keyword read's status. */
int db_get_lob_tablespace_name(DB_ConnectionRecord *conn, const SE_WCHAR *keyword, int32_t param,
                               SE_WCHAR *out);
/* ALTER TABLE ... MODIFY LOB (column) (CACHE). */
int db_table_alter_blob_column_cache(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     const SE_WCHAR *column);
/* Fills target of every row of table whose BLOB raster (the record's
 * column) has band rows with a QEL.ST_RASTER of its raster id, the
 * property rastercolumnID and its bands from the band table in band order;
 * committed. 0, -66, or -51 with the Oracle error recorded. */
int db_table_copy_blob_to_straster(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                   const SE_WCHAR *table, const SE_WCHAR *target);

// ---- LONG RAW attribute columns to BLOB (table_binary_migration.cpp)
/* One table's named LONG RAW column (a registered one's COLUMN_REGISTRY
 * flags become (flags ^ 8) | 0x10 first); support 1: a table without
 * registered columns. 0 also when the table has no such column. */
int db_table_move_attr_lraw_2_blob(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                   const SE_WCHAR *column, const SE_WCHAR *keyword,
                                   int32_t support);
/* Finishes an interrupted conversion: converts when a LONG RAW column is
 * left, else the CACHE and index rebuilds only. */
int db_table_rollforward_attr_lraw_2_blob_migration(DB_ConnectionRecord *conn,
                                                    const SE_WCHAR *table, const SE_WCHAR *column,
                                                    const SE_WCHAR *keyword, int32_t support);
/* Clears what a failed conversion left (QEL_CONVERSION, the temporary
 * table, the lock, the flag); always 0. */
int db_table_rollback_attr_lraw_2_blob_migration(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                                 int32_t support);

// ---- Locators (locators.cpp)
/* *none_other 1 when owner.table is bound to no locator but locator_id. */
int db_table_has_any_locator(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                             const SE_WCHAR *owner, int32_t locator_id, int32_t *none_other);

// ---- Column metadata of existing tables (column_metadata.cpp)
/* Every column of "[owner.]table" (current user by default) mapped to a
 * record (*columns zeroed, the caller's: free each default_text, then the
 * array); types and sizes may be null. -37 no such table, -51 recorded,
 * -12, or the last column mapping's failure (its record kept). */
int db_table_describe_column_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                      int32_t *count, SE_DBMS_Column **columns, int32_t **types,
                                      int32_t **sizes, int32_t *is_view, int32_t *object_id);
/* The primary key of owner.table (stored names): constraint name (160
 * units), count and *names (each DB_PK_COLUMN_UNITS units; the caller
 * frees each and the array). Count 0 without a key. */
int db_table_describe_primary_key(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, SE_WCHAR *constraint, int32_t *count,
                                  SE_WCHAR ***names);
/* Every column read-only but those with a column grant of INSERT, UPDATE
 * or DELETE. */
int db_table_check_column_privileges(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                     const SE_WCHAR *table, SE_DBMS_Column *cols, int32_t count);
/* Default texts (at most 255 characters) and virtual flags; a virtual
 * column is read-only. */
int db_table_check_default_values(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, SE_DBMS_Column *cols, int32_t count);
/* The unique flag of each column that alone forms a unique index. */
int db_table_check_unique_indexes(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, SE_DBMS_Column *cols, int32_t count);
/* The auto-increment flag, by the table's enabled BIFER_<object id>
 * trigger on SEQ_<object id> (owner) or by the column comment (anybody);
 * only NOT NULL unique integer columns without default, or an integer
 * single-column key, are candidates. */
int db_table_check_auto_increment_cols(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                       const SE_WCHAR *table, int32_t object_id, SE_DBMS_Table *t);
int db_table_check_auto_increment_cols_nowner(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                              const SE_WCHAR *table, SE_DBMS_Table *t);
/* Grids and flags of ST_GEOMETRY and SDO_GEOMETRY shape columns: the shape
 * kind and dimension bits of their values or catalogue, and (unless
 * flags_only) 0x100000 when the column has no spatial index, an ST column's
 * grids from its index (an SDO column's grids are 0). Other columns get
 * zero grids and flags. 0 or the first read's status. */
int db_table_check_spatial_properties(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                      const SE_WCHAR *table, SE_DBMS_Column *cols, int32_t count,
                                      int32_t flags_only);

// ---- Columns from descriptions, auto-increment (auto_increment.cpp)
/* Before the column is dropped: its auto-increment objects, when it has. */
int db_table_drop_aincr_col(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                            const SE_WCHAR *column);
/* Sequence from start, trigger, comment; the first failure (objects made
 * before it stay). -37 for a missing table. */
int db_table_create_auto_incrementer(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     const SE_WCHAR *column, uint32_t start);
/* Drops trigger and sequence; 0 also when there are none. */
int db_table_delete_auto_incrementer(DB_ConnectionRecord *conn, const SE_WCHAR *table);
/* The same in two steps, for a table about to be dropped: the objects are
 * named by the table's object id, which goes with the table, so they are
 * named first (-37 for a missing table) and dropped once the table is gone
 * (0 also when there are none). */
struct DB_AutoIncrementer {
  std::u16string qowner;  // the table's owner, quoted
  int32_t object_id = 0;
};
int db_table_auto_incrementer_of(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                 DB_AutoIncrementer *out);
int db_table_auto_incrementer_drop(DB_ConnectionRecord *conn, const DB_AutoIncrementer &objects);
/* The pieces, on quoted names. */
int db_create_auto_increment_sequence(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                      const SE_WCHAR *sequence, uint32_t start);
int db_create_auto_increment_trigger(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                     const SE_WCHAR *table, const SE_WCHAR *column,
                                     const SE_WCHAR *sequence, const SE_WCHAR *trigger);
int db_table_add_auto_increment_comment(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                        const SE_WCHAR *table, const SE_WCHAR *column, int32_t on);
/* Adds an auto-increment column, numbering the rows present 1, 2, ... */
int db_table_add_aincr_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                              const SE_DBMS_Column *column);
/* *empty 1 when the table has no row. */
int db_table_is_empty(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t *empty);

// ---- Table lists (table_lists.cpp)
/* 1 when the table is left out of a list: groups 0x4 repository tables,
 * 0x8 MDSYS objects, 0x2 repository system tables; always recycle-bin
 * objects and, with a shared repository, the support-table names. */
int db_is_side_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                     int32_t groups);

// ---- Table maintenance (table_stats.cpp, index_rebuild.cpp)
/* Statistics of the spatial-index table of an ST_GEOMETRY layer (nothing
 * for other storages); 0 also when the column has none. */
int db_analyze_sqltype_index_table(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                   void *unused, int32_t storage);

// ---- LOB columns of a select, first layer (lob_describe.cpp)
/* Describes the SELECT of count columns into blob (cleared first): each
 * column's Oracle type, the CLOB and BLOB count and, with one, a LOB record
 * per column (blob is the caller's: db_BLOBTYPE_free). 0; the prepare's or
 * describe's status; -12. */
int db_table_describe_blob_types(DB_ConnectionRecord *conn, BLOBTYPE *blob, const SE_WCHAR *sql,
                                 int32_t count);
/* The same for "SELECT <names> FROM  owner.table" of the definitions. */
int db_table_describe_by_column_defs(DB_ConnectionRecord *conn, BLOBTYPE *blob,
                                     const SE_WCHAR *owner, const SE_WCHAR *table, int32_t count,
                                     const SE_COLUMN_DEFW *defs);
/* The same over the column part of each name, on the stream's connection;
 * -37 for a missing table, -38 for a missing column. */
int db_table_describe_by_column_names(struct DB_StreamRecord *stream, BLOBTYPE *blob,
                                      const SE_WCHAR *owner, const SE_WCHAR *table, int32_t count,
                                      const SE_WCHAR *const *columns);
/* db_table_describe_blob_types for a stream writing into an unregistered
 * table: an object column of the connection's ST_GEOMETRY type becomes the
 * stream's st_shape_position (0-based; the srid the stream cached for an
 * earlier table is forgotten), an MDSYS.SDO_GEOMETRY column sets the
 * stream's SDO flag and shape_position. The same statuses. */
int db_table_describe_spatial_blob_types(struct DB_StreamRecord *stream, BLOBTYPE *blob,
                                         const SE_WCHAR *sql, int32_t count);

// ---- Layer statistics rows (layer_stats.cpp)
/* The row of the layer and version (0 or less: the layer's own) into *out;
 * 0 with zero counts and the empty values when there is none. A failed
 * prepare's status; -51 recorded. */
int db_get_layer_stats(DB_ConnectionRecord *conn, int32_t layer_id, int32_t version_id,
                       DB_LAYER_STATS_Record *out);
/* Writes the record through layer_stats_util (an empty z or m range NULL,
 * analysed now): insert a new row, update the row of its layer and
 * version, delete the row. A raise maps as for the other repository
 * writers; -51 with the Oracle error recorded. */
int db_sp_layer_stats_def_insert(DB_ConnectionRecord *conn, const DB_LAYER_STATS_Record *rec);
int db_sp_layer_stats_def_update(DB_ConnectionRecord *conn, const DB_LAYER_STATS_Record *rec);
int db_sp_layer_stats_def_delete(DB_ConnectionRecord *conn, int32_t layer_id, int32_t version_id);

}  // extern "C"

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_registry.h). */
#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the first two dimensions are empty (no names, bounds and
 * tolerances 0 or less), else 0. */
int db_layer_is_sdo_diminfo_null(const DB_SdoGeomMetadataRecord *rec);

/* Releases the cached spatial statements of the layer of the table named
 * "[owner.]table" as the host gives it, the current user its owner when it
 * names none, looked up by the table as stored (db_table_sql), so that
 * "Gsq" never reaches GSQ's layer (db_cache_spatial_free_orphans_by_id);
 * nothing when the table has no layer. */
void db_cache_spatial_free_orphans_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *name);

/* The steps of DB_rastercolumn_migrate_storage for the record's column
 * (its table "owner.table"), each under the conversion lock: LONG RAW to
 * BLOB and its roll forward; BLOB to ST_RASTER, the roll back of an attempt
 * that stopped before the definition named the conversion column and the
 * roll forward of one that stopped after it; LONG RAW to ST_RASTER (the
 * two in turn). The keyword of the ST_RASTER steps is not used. 0 or the
 * failing step's status. */
int db_raster_migrate_lraw_to_blob(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                   const SE_WCHAR *keyword);
int db_raster_rollforward_lraw_to_blob_migration(DB_ConnectionRecord *conn,
                                                 const SE_RasterColumnRecord *record,
                                                 const SE_WCHAR *keyword);
int db_raster_migrate_blob_to_straster(DB_ConnectionRecord *conn,
                                       const SE_RasterColumnRecord *record,
                                       const SE_WCHAR *keyword);
int db_raster_rollback_blob_to_straster_migration(DB_ConnectionRecord *conn,
                                                  const SE_RasterColumnRecord *record);
int db_raster_rollforward_blob_to_straster_migration(DB_ConnectionRecord *conn,
                                                     const SE_RasterColumnRecord *record,
                                                     const SE_WCHAR *keyword);
int db_raster_migrate_lraw_to_straster(DB_ConnectionRecord *conn,
                                       const SE_RasterColumnRecord *record,
                                       const SE_WCHAR *keyword);

#ifdef __cplusplus
}
#endif

#endif /* REGISTRY_INTERNAL_H */

/* db_layers.h -- the operations of the layers subsystem (layers and their
 * metadata caches) that other subsystems call: the LAYERS reader with its
 * key block, the layer cache and its lookups, and the host callbacks the
 * layer modules reach through the connection. The registry reaches the
 * few it needs through the record of the layers' services (db_registry.h).
 *
 * Status codes are the host's (0 success, negative failure).
 */
#ifndef DB_LAYERS_H
#define DB_LAYERS_H

#include <stdint.h>

#include "db_connection.h"
#include "db_dbtune.h"
#include "db_host_records.h"
#include "db_registry.h"
#include "db_stream.h"
#include "qel_log.h"
#include "qel_query.h"
#include "qel_types.h"

/* Layer eflags and layer_mask bits read across the subsystems (the z and
 * m bits and the empty range are with the record, db_host_records.h). */
#define DB_LAYER_IS_VIEW 0x20000000
#define DB_LAYER_CATALOGUE_FLAGS 0x6009f /* shape bits of a catalogue column */
#define DB_LAYER_MASK_SECONDARY 0x8

/* The key of one LAYERS read. The reader binds each given value once and
 * clears its flag. Allocated zeroed by the caller. */
typedef struct DB_LayerKey {
  int32_t table_given;
  int32_t column_given;
  int32_t owner_given;
  int32_t layer_id; /* bound when 1 or more */
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  SE_WCHAR spatial_column[DB_COLUMN_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR srtext[1024];                   /* receives the coordinate-system text */
  SE_WCHAR data_type[DB_TABLE_NAME_UNITS]; /* catalogue path: the column's type */
  SE_WCHAR data_type_owner[DB_OWNER_NAME_UNITS];
} DB_LayerKey;

/* The connection's layer cache. Slots below `entries` may be free
 * (layer_id -99); every allocated slot owns its record and both coordinate
 * references with 3,072-byte text buffers. Capacity is 5 x blocks. */
#define DB_LAYER_CACHE_FREE_ID -99
typedef struct DB_LayerCacheOwner {
  int32_t qel_id;         /* connection id that filled the slot */
  int32_t privilege_mask; /* its mask then; kept, not read */
} DB_LayerCacheOwner;
typedef struct DB_LayerCache {
  int32_t entries;
  SE_LayerRecord **slots;
  int32_t slot_length;
  int32_t blocks;
  int32_t *change_times;
  DB_LayerCacheOwner *owners;
} DB_LayerCache;

#ifdef __cplusplus
extern "C" {
#endif

/* The 47-column select list of every LAYERS read ("%s" of the callers'
 * statement texts). */
extern const char *const DB_LAYERS_SELECT_LIST;

/* ---- Layer cache --------------------------------------------------------------
 * Records handed out are the cache's: valid until the cache is freed, their
 * contents changed by a later refresh. Entries are kept per current QEL
 * connection id, so proxied users keep their own privilege masks. */

/* A cache of max(n, 5) slot pointers with five records, replacing (and
 * releasing) one the connection already has; 0, -12, or a mapped
 * shape-library status. */
int db_layers_cache_create(DB_ConnectionRecord *conn, int32_t n);
void db_free_layers_cache(DB_ConnectionRecord *conn);
/* A layer by id, or by table and spatial column (none or empty: the first
 * layer of the table; "<column>.AREA" and ".LEN" find the column's layer).
 * 0 with *out the cached record; -1 without a cache; -20 no such layer;
 * -25 without SELECT on the table (nothing cached); -12; the reader's
 * status. A stale entry (its change time differs from db_layer_get_TLM) is
 * read again.
 * By table name: the host's "[owner.]table" (an owner-less name takes
 * default_owner, none: any owner's table) read as SQL reads it, each part
 * as the catalogue stores it (db_table_stored_parts: "Gsq" in double
 * quotes is the table Gsq, a plain Gsq the table GSQ); owner and table are
 * then compared exactly.
 * By stored name: owner and table already as stored (a registration's or a
 * layer's; an empty owner: any owner's), taken as they are. */
int DB_layer_get_info(DB_ConnectionRecord *conn, void *stream, int32_t layer_id,
                      SE_LayerRecord **out);
int DB_layer_get_info_by_table_name(DB_ConnectionRecord *conn, void *stream, const SE_WCHAR *table,
                                    const SE_WCHAR *column, const SE_WCHAR *default_owner,
                                    SE_LayerRecord **out);
int db_layer_get_info_by_stored_name(DB_ConnectionRecord *conn, void *stream, const SE_WCHAR *owner,
                                     const SE_WCHAR *table, const SE_WCHAR *column,
                                     SE_LayerRecord **out);
/* A copy of the layer in the caller's record (given both coordinate
 * references with 3,072-byte text buffers when it has none): from the
 * cache when it holds the layer, else read without caching it. */
int DB_layer_view_get_info(DB_ConnectionRecord *conn, void *stream, int32_t layer_id,
                           SE_LayerRecord *out);
/* Re-reads one layer by id into its slot and recomputes its privileges. */
int db_layer_cache_refresh(DB_ConnectionRecord *conn, DB_StreamRecord *stream, int32_t layer_id,
                           int32_t cache_mode);
/* Frees the first slot of the layer, whatever its connection id; 0. */
int db_remove_cached_layer(DB_ConnectionRecord *conn, int32_t layer_id);
/* After a LAYERS write made from a working copy of a layer: the parts
 * written (DB_LAYER_PART_*, db_host_records.h) set on the record the cache
 * holds for it now, looked up again (a refresh during the write's
 * statements reads the row as it was before the write, so what was set on
 * the earlier record would be lost). A layer the lookup cannot give is
 * dropped from the cache, to be read afresh. */
void db_layer_cache_keep(DB_ConnectionRecord *conn, const SE_LayerRecord *written, int32_t parts);
/* 1 when a slot holds that layer (any connection id, no refresh), else 0;
 * owner and table as stored, compared exactly. */
int db_is_table_cached(DB_ConnectionRecord *conn, const SE_WCHAR *database, const SE_WCHAR *owner,
                       const SE_WCHAR *table, const SE_WCHAR *column);

/* ---- Layer lists ---------------------------------------------------------------
 * The first call (sql given, ending "ORDER BY layer_id") reads every layer
 * in arrays of 100 rows with the current user's privileges; each call then
 * copies the next into *out, keeping out's coordinate references (created
 * when it has none). 0; -25 for a layer the user holds no privilege on (the
 * record is filled and the list advances); -4 at the end (the list is
 * freed); -12; -51 with the error recorded. */
int DB_layer_first(DB_ConnectionRecord *conn, SE_LayerRecord *out);
int DB_layer_next(DB_ConnectionRecord *conn, SE_LayerRecord *out);
/* The ids of the view layers over a base layer into *ids (the caller frees
 * it; *count starts at 0); 0, -12, -51 with the error recorded. */
int DB_view_layer_get_ids(DB_ConnectionRecord *conn, int32_t base_layer_id, int32_t *count,
                          int32_t **ids);

/* ---- Stream preload --------------------------------------------------------------
 * Column references are "[[owner.]table.]column"; table names
 * "[owner.]table". */

/* The layer the stream's column references (or, failing them, its tables)
 * name, cached and made the stream's layer; tables without a registered
 * layer are skipped and a cache that covers every table reads nothing.
 * 0; -133 when the references name more than one layer; -12; the status of
 * a refresh or of the read. */
int db_construct_layers_cache(DB_ConnectionRecord *conn, DB_StreamRecord *stream, int32_t ncolumns,
                              const SE_WCHAR *const *columns, int32_t ntables,
                              const SE_WCHAR *const *tables);

/* The first storage bit of the layer's flags; 0, -196 or the lookup's status. */
int db_layer_get_storage_type(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                              int32_t *kind);

/* ---- Describe cache -------------------------------------------------------------- */

/* Entry flags. */
#define DB_DESC_FEATURE_TABLE_JOINED 0x1
#define DB_DESC_HAS_ROWID 0x8
#define DB_DESC_SPATIAL_TYPE_ADDED 0x40
#define DB_DESC_STAR_EXPANDED 0x400
#define DB_DESC_STATE_ID 0x800
#define DB_DESC_FEATURE_ATTRS 0x1000
#define DB_DESC_FUNCTION_ITEM 0x2000
#define DB_DESC_MANY_ROWIDS 0x4000
#define DB_DESC_DUPLICATE_NAMES 0x8000
/* Set by a stream builder: each branch of the select's versioned clause
 * carries the shape's attribute columns (or its points) behind its columns. */
#define DB_DESC_SHAPE_ATTRIBUTES 0x20000
#define DB_DESC_SYS_DUAL 0x40000
#define DB_DESC_KEYSET_JOIN 0x80000
#define DB_DESC_TILING 0x200000
/* Lookup flag: the state-id column may be selected. */
#define DB_DESC_LOOKUP_STATE_ID 8

/* The column properties of a described select (owned by its entry, made
 * zeroed on the first column recorded): the positions of its LOB, LONG RAW
 * and XML-type columns. */
typedef struct DB_DescribeColumnProperties {
  int32_t lob_count_1; /* registered flag 0x10 */
  int32_t *lob_positions_1;
  int32_t lob_count_2; /* registered flag 0x20 */
  int32_t *lob_positions_2;
  int32_t longraw_count; /* registered flag 0x8 */
  int32_t *longraw_positions;
  int32_t *longraw_tables; /* index of each one's table in the select */
  int32_t flagged_count;   /* registered flag 0x100000 */
  int32_t *flagged_positions;
} DB_DescribeColumnProperties;

/* One described select. Positions index the column definitions; -1 none. */
typedef struct DB_DescribeListRecord {
  int32_t cached; /* 1 once a lookup was answered from it */
  int32_t table_count;
  int32_t *reg_ids; /* FROM order; -1 a keyset table */
  int32_t column_count;
  int32_t define_count;
  SE_WCHAR **column_names; /* the select-list items as written */
  SE_COLUMN_DEFW *column_defs;
  int32_t def_count;
  int32_t *define_sizes;
  int32_t *define_types;
  int32_t rowid_position;
  SE_WCHAR rowid_column[260]; /* owner.table.column */
  int32_t shape_position;
  int32_t area_position;
  int32_t len_position;
  int32_t st_blob_position;
  int32_t st_text_position;
  int32_t raster_position;
  int32_t keyset_position;
  SE_WCHAR keyset_table[160];
  int32_t xml_count;
  int32_t *xml_positions;
  int32_t flags; /* DB_DESC_* */
  int32_t added_columns;
  int32_t property_size; /* 0: no property record */
  void *properties;
  struct DB_DescribeListRecord *next;
} DB_DescribeListRecord;

typedef struct DB_DescribeCacheSlot {
  int32_t reg_id; /* first table of every select chained here; 0 free */
  int32_t hits;
  int32_t selects;
  DB_DescribeListRecord *head; /* allocated with the slot, kept when freed */
} DB_DescribeCacheSlot;

/* What the cache needs of a stream's select: its tables as written, its
 * select-list items and whether it is a tiling query. The where clause and
 * the by-clause are not part of the key. */
typedef struct DB_DescribeQuery {
  int32_t table_count;
  const SE_WCHAR *const *tables;
  int32_t item_count;
  const SE_WCHAR *const *items;
  const SE_WCHAR *where_clause; /* may be null */
  int32_t tiling;
  const SE_WCHAR *by_clause; /* the host's ORDER BY or GROUP BY text; may be null */
} DB_DescribeQuery;

/* The describe cache inside the connection record: 200 free slots; 0 or -12. */
int db_describe_cache_init(DB_DescribeCache *cache);
/* Clears every slot holding a select that touches the registration id. */
void db_describe_cache_remove_reg_id(DB_DescribeCache *cache, int32_t reg_id);
/* Logs the cache's statistics at level 1, then frees every slot and entry. */
void db_describe_cache_free(DB_DescribeCache *cache, SE_ERRLOG errlog);

/* The per-connection caches of XML columns and raster columns. */
void db_xml_cache_free(DB_ConnectionRecord *conn);
void db_rastercolumn_cache_free(DB_ConnectionRecord *conn);
/* Raster column cache (raster_column_cache.cpp). The check stores the
 * current raster time-last-modified in *tlm, finds the entry by id when id
 * is above 0, else by database, owner, table and column as the catalogue
 * stores them, compared as they stand (column null: the table's
 * first entry), and copies a current entry into *out keeping out's
 * coordinate-reference pointer, text pointer and projection handle (out's
 * pointer is cleared when either side has none); 0, or -1 for a miss (a
 * stale entry goes to the free list). Add: 0, -12 (cache unchanged). */
int db_rastercolumn_cache_check(DB_ConnectionRecord *conn, int32_t id, const SE_WCHAR *database,
                                const SE_WCHAR *owner, const SE_WCHAR *table,
                                const SE_WCHAR *column, SE_RasterColumnRecord *out, uint32_t *tlm);
int db_rastercolumn_cache_add(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                              uint32_t tlm);
/* Frees the entry of the record's owner (the user's when empty), table and
 * column, each as the catalogue stores it, or without a record the entry
 * of id. */
void db_rastercolumn_cache_delete(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                  int32_t id);

/* ---- Extent, change counters, dialect ------------------------------------------ */

/* One row of ROZ_tables_last_modified. */
typedef struct DB_RozTimestamp {
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  int32_t count;
} DB_RozTimestamp;

/* A copy of the stream's cached layer in *out with the stream's written
 * extent merged in (z and m only for layers with those flags): 0 when the
 * copy grew, -1 when nothing changed or there is no layer. Its coordinate
 * reference pointers are the cache's. Nothing is written back. */
int DB_layer_update_extent(DB_StreamRecord *stream, SE_LayerRecord *out);
/* The change counter of a table, its name turned in place into the table
 * as stored (a plain name upper-cased, one in double quotes taken without
 * them): 0; -37 without the table or without a row for it; -51; -12. */
int DB_roztable_get_timestamp(DB_ConnectionRecord *conn, SE_WCHAR *table, int32_t *count);
/* Every change counter into *list (the caller frees it): 0; -37; -51; -12. */
int DB_roztable_get_timestamp_list(DB_ConnectionRecord *conn, DB_RozTimestamp **list,
                                   int32_t *count);
/* The SQL dialect of this build: 1 (Oracle). */
int DB_dbms_get_id(void);
/* Nothing to do in this dialect: 0. */
int DB_layers_table_migrate(void *unused);

/* 1 when owner, table and database (both absent, or both present and
 * equal) are exactly equal, else 0. */
int db_are_tables_equal(const SE_WCHAR *owner1, const SE_WCHAR *table1, const SE_WCHAR *database1,
                        const SE_WCHAR *owner2, const SE_WCHAR *table2, const SE_WCHAR *database2);

/* ---- Storage kinds and layer tables ----------------------------------------------
 * The storage kind is one bit of eflags (DB_STORAGE_*). The feature-table
 * kinds keep their shapes in F<layer id> with the grid index S<layer id>;
 * the spatial-type kinds in the business table. Names of tables come from
 * the catalogue and the layer id; owner, table and column names are
 * spliced only through db_quote_identifier. */

/* Creation flag of DB_layer_create_tables: the host makes the tables. */
#define DB_LAYER_CREATE_NOTHING 0x20

/* The tables the layer's storage needs (the LAYERS row must exist): F<n>
 * with its indexes and the business table's grants, then S<n>; an SDO
 * layer's metadata row. A failure leaves no table behind. keyword: the
 * DBTUNE configuration keyword, may be empty; a feature count above 0 sizes
 * the storage clauses, else the keyword's clauses apply. 0; -87 unknown
 * keyword; -196; -12; -51 with the Oracle error in the extended error; the
 * lookups' statuses. */
int DB_layer_create_tables(DB_ConnectionRecord *conn, int32_t layer_id, const SE_WCHAR *table,
                           int32_t flags, int32_t feature_count, int32_t points_per_feature,
                           const SE_WCHAR *keyword);
/* Drops F<n> and S<n> of a feature-table layer under exclusive locks and
 * forgets the cached layer; spatial-type layers have nothing to drop.
 * 0; -21 a table is busy; -196; -51; the lookup's status. */
int DB_layer_drop_tables(DB_ConnectionRecord *conn, int32_t layer_id);
/* Drops the views named like F<n> and (unless flags hold 0x4000000) S<n>
 * of a feature-table layer and forgets the cached layer; a view that is
 * not there is no error. 0; -25; -51; -196; the lookup's status. */
int DB_layer_drop_views(DB_ConnectionRecord *conn, int32_t layer_id, void *unused, int32_t flags);
/* The views F<n> and S<n> of a view layer over the tables of its base
 * layer, each given the grants of the business table; a failure leaves
 * neither. SDO_GEOMETRY in flags (without ST_GEOMETRY): nothing; an
 * ST_GEOMETRY layer is only looked up. 0; -51 (logged); the grant copy's
 * status; -196; the lookup's status. */
int DB_layer_create_views(DB_ConnectionRecord *conn, int32_t layer_id, const SE_WCHAR *business,
                          int32_t flags, int32_t base_layer_id);
/* Empties S<n> and F<n> (storage kept) and the business table's spatial
 * column of a feature-table layer, with the cascade trigger disabled while
 * the column is emptied (of a table that is not versioned; enabled again
 * unless the layer is in load-only mode), and commits; 0 for the
 * spatial-type kinds. 0; -21; -196; -51; the lookup's or the trigger
 * switch's status. */
int DB_layer_truncate(DB_ConnectionRecord *conn, int32_t layer_id, const SE_Registration *reg);
/* Statistics of a layer's shapes into *stats (cleared first): counts per
 * entity type, extent, id, point, area and length ranges and averages over
 * every row; with no rows the minima and ranges are 0 and maxx/maxy the
 * negative largest double. The request may be narrowed by a log file's ids,
 * a version selection (filter type 0: none) and a construct's tables and
 * where clause (the host's condition; one that fails db_check_condition is
 * refused). 0; -210 for an SDO layer; -66 for names that cannot be quoted;
 * -51 with the Oracle error recorded; the lookup's status. */
int DB_layer_get_stats(DB_ConnectionRecord *conn, int32_t layer_id, SE_LayerStatsRecord *stats);
int DB_layer_get_stats_by_logfile(DB_ConnectionRecord *conn, int32_t layer_id,
                                  const SE_LogFile *log, struct DB_StateSelect *select,
                                  const SE_SQL_CONSTRUCTW *construct, SE_LayerStatsRecord *stats);
/* Checks a proposed layer against its table before its LAYERS row is
 * written, and completes the record: table_name ("owner.table" or bare)
 * becomes the bare name; the storage bit comes from the layer keyword's
 * GEOMETRY_STORAGE (the DEFAULTS keyword without one) when eflags has
 * none; an SDO_TOPO_GEOMETRY column turns SDO_GEOMETRY storage into
 * DB_STORAGE_SDO_TOPO_GEOMETRY; an SDO view gets DB_LAYER_IS_VIEW, fixed
 * SDO bounds 0x40; an ST_GEOMETRY column's metadata is read into the
 * record. With reg given, it gets the table's registration when there is
 * one. 0; -96 not the connecting user's table; -87 unknown keyword or
 * storage name (extended error "Invalid Geometry Storage type: <value>");
 * -114 a column of another type than the storage's (extended error); -161
 * a column named like its table, beginning with "#" or holding "-"; -38 a
 * view without the column; -26 a column that does not allow NULL; -320,
 * -29 from the SDO and ST checks; -419 registered in another instance;
 * -66 names that cannot be quoted; -51 with the Oracle error recorded. */
int DB_layer_verify_table(DB_ConnectionRecord *conn, SE_LayerRecord *layer, SE_Registration *reg);
/* Completes a layer record after the table check: no storage bit gives
 * ST_GEOMETRY; an ST_GEOMETRY layer whose column has an ST spatial index
 * takes the index's grid sizes (also into p1, p2, p3 when given) and the
 * offsets, units and text of its spatial reference; grid sizes that can
 * give no index become -1, 0, 0 with eflags 0x40000000 (also set in
 * load-only mode or for a first size of -1); an SDO layer takes its extent
 * (or, for units of 1 or less, its coordinate reference) from its metadata
 * row unless eflags has 0x20 or layer_mask 0x40 (which is cleared). 0;
 * -318; the index or metadata read's status. */
int DB_layer_verify(DB_ConnectionRecord *conn, SE_LayerRecord *layer, double *p1, double *p2,
                    double *p3);
/* The cascade trigger SPCOL_DEL_CASCADE_<n> of a feature-table layer on
 * its business table: deleting a business row, or setting its spatial
 * column to NULL, deletes the feature row and grid-index rows of the old
 * id; changing the column from one id to another raises -20013. A history
 * table gets none (0). 0; -66 for names that cannot be quoted; the
 * statement's host status (Oracle error in the extended error). */
int DB_layer_create_user_trigger(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* Drops SPCOL_DEL_CASCADE_<layer_id> of the connecting user; 0 also when
 * there is none; -51 with the Oracle error in the extended error. */
int DB_layer_drop_user_trigger(DB_ConnectionRecord *conn, int32_t layer_id);
/* Sets the spatial column to NULL in the business-table rows whose shapes
 * are of the entity kinds of mask (0x1 nil, 0x2 point, 0x4 line, 0x8
 * simple line, 0x10 area, 0x40000 multipart) and commits; 0 for mask 0.
 * 0; -51; the lookup's status. */
int DB_layer_delete_feat_by_entity(DB_ConnectionRecord *conn, int32_t layer_id, int32_t mask);
/* The SDO metadata row of a layer whose metadata the system made
 * (registration flag 0x20000) is removed; 0 otherwise. */
int DB_layer_delete_sqltype_metadata(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* The largest feature id in use in a feature-table layer: 0 with *max
 * (0 for an empty table); -196 other kinds; -51; the lookup's status. */
int DB_layer_get_max_fid(DB_ConnectionRecord *conn, int32_t layer_id, int32_t *max);

/* ---- Layer indexes, constraints and load mode ------------------------------------
 * Index names: F<n>_UK1, F<n>_AREA_IX2, F<n>_LEN_IX3 and S<n>_ix1, S<n>_ix2
 * in the layer owner's schema; A<n>_IX1 (business table's spatial column)
 * and A<n>_IX1_A (adds table A<r>) unqualified; R<r>_QEL_ROWID_UK on the
 * registration's row-id column. Each make appends the keyword's DBTUNE
 * storage clause when the layer has a keyword that DBTUNE holds. */

/* The feature-table indexes (F<n>_UK1 only for a point layer) or the grid
 * index's two. 0; the layer lookup's status; -66; -51 with the failing
 * statement's status as the extended status and the index named in the
 * message (rolled back). */
int DB_layer_enable_feat_indices(DB_ConnectionRecord *conn, int32_t layer_id);
int DB_layer_enable_spix_indices(DB_ConnectionRecord *conn, int32_t layer_id);
/* Drops them; a missing one is no failure. 0, or -1 with the Oracle error
 * as the extended error's status (rolled back). */
int DB_layer_disable_feat_indices(DB_ConnectionRecord *conn, int32_t layer_id);
int DB_layer_disable_spix_indices(DB_ConnectionRecord *conn, int32_t layer_id);
/* A<n>_IX1 (unique) on the business table, A<n>_IX1_A on the adds table.
 * 0; -87 for a keyword DBTUNE does not hold; -66; the statement's status. */
int DB_layer_enable_attr_indices(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
int DB_layer_enable_adds_indices(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                 int32_t registration_id);
/* Drops them: 0 also when there is none; -66; the drop's status. The
 * adds-table drop also takes the index under the quoted name A<n>_IX1_a
 * that earlier releases made. */
int DB_layer_disable_attr_indices(DB_ConnectionRecord *conn, int32_t layer_id);
int DB_layer_disable_adds_indices(DB_ConnectionRecord *conn, int32_t layer_id,
                                  int32_t registration_id);
/* Load-only mode: a feature-table layer loses its feature, grid, attribute
 * and row-id indexes and (unversioned) its cascade trigger is disabled; a
 * spatial-type layer loses A<n>_IX1; a versioned table's A<n>_IX1_A goes.
 * 0, the storage kind's status, or a spatial-type drop's. reg may be null.
 * Normal mode rebuilds them: a feature-table layer's ids are checked for
 * uniqueness and reference (violations: -51, rows in QEL_EXCEPTIONS), its
 * grid rows regenerated and indexed when its grid sizes allow; -1012 when
 * they cannot give an index (nothing of the grid built, the rest done);
 * else 0 or the first failure. Neither reads nor writes eflags 0x100000;
 * with conn->load_only_mode set neither touches R<r>_QEL_ROWID_UK. */
int DB_layer_set_load_only_mode(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                const SE_Registration *reg);
int DB_layer_set_normal_io_mode(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                const SE_Registration *reg);
/* On leaving load-only mode, and for a layer's spatial index made again:
 * the SDO layer's metadata row (made when missing), A<n>_IX1 dropped and,
 * when build is set, made again as the SDO index of the keyword's settings
 * (and on a versioned adds table under its adds index name). */
int db_enable_mdsys_spatial_type_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                       const SE_Registration *reg, DBTUNE_KEYWORD_INFO *kw,
                                       int32_t build, int32_t release);
/* 0 when the layer's grid sizes fit its storage (an SDO layer's grid kind
 * becomes sizes -2, 0, 0); -1012 when they can give no index; -318 for an
 * invalid kind; a grid check's status. */
int DB_layer_verify_spatial_index_parameters(SE_LayerRecord *layer);

/* ---- Layer grants and user-table alteration ---------------------------------------- */

/* GRANT (grant 1) or REVOKE (any other) of SELECT on the layer's business
 * table to the repository schema owner, committed. 0 (also for a grant to
 * oneself, and for any failure of a layer with eflags 0x20 except a
 * missing table); -37; -66; -51 with the Oracle error recorded. */
int DB_layer_grant_qel_privileges(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                  int32_t grant);
/* Grants mask (a write privilege brings SELECT) on the business table,
 * then on the layer's tables (UPDATE brings INSERT and DELETE there): F<n>
 * and S<n> of a feature-table layer, the ST column's index table of an
 * ST_GEOMETRY layer on releases up to 12. 0 or the first grant's status. */
int DB_layer_grant_access(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t mask,
                          int32_t with_grant, const SE_WCHAR *grantee);
/* Revokes mask from grantee, who holds `held` on the business table: the
 * business table keeps SELECT while the grantee keeps a write privilege
 * (-441 when nothing is left to revoke); the layer's tables lose what the
 * grantee's remaining privileges no longer need. 0 or the first revoke's
 * status (a layer table not granted or not there is no failure). The DB_
 * form reads held first. */
int db_layer_revoke_access(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t mask,
                           const SE_WCHAR *grantee, int32_t held);
int DB_layer_revoke_access(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t mask,
                           const SE_WCHAR *grantee);
/* The annotation columns of a layer: SE_ANNO_CAD_DATA BLOB and SE_ANNO_TEXT
 * NVARCHAR2(256) on an SDO_GEOMETRY layer's business table, anno_text
 * NVARCHAR2(256) on the feature table otherwise. 0 (also when the column
 * exists); -37; -51; the lookup's status. */
int DB_layer_add_anno_column(DB_ConnectionRecord *conn, int32_t layer_id);
/* Makes the layer's spatial column in its existing business table (and a
 * versioned table's adds table A<r>): INTEGER for the feature-table kinds
 * (which must hold no value yet: -129), with the cascade trigger (not for
 * a versioned table; disabled in load-only mode) and A<n>_IX1 (A<n>_IX1_A)
 * unless gsize1 is -1; an ST_GEOMETRY or SDO_GEOMETRY column with its
 * catalogue entry or metadata row, the registration's OBJECTID row-id
 * column when it has none (reg completed), and its spatial index (outside
 * load-only mode; an ST column gets grid sizes from its values when the
 * layer has none). A populated ST_GEOMETRY column must keep the layer's
 * srid and gives the layer its extent (LAYERS updated; a failure of either
 * sets layer_mask 0x40). 0; -21 busy; -25 table not visible; -66; -51; a
 * step's status. reg may be null. */
int DB_layer_alter_user_table(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                              SE_Registration *reg);
/* Not supported: -160. */
int DB_layer_delete_anno_column(void);

/* ---- Storage migration ------------------------------------------------------------------ */

/* Moves the layer of "[owner.]table" and column (the connection user's)
 * to the GEOMETRY_STORAGE of keyword: QELBINARY to QELLOB; QELBINARY or
 * QELLOB to ST_GEOMETRY (the column keeps its name, F<n> and S<n> are
 * dropped). An attempt that failed earlier (flag 0x200000 with the
 * conversion lock free) is rolled back and made again, or rolled forward
 * when the layer already says the target. An archived table's history
 * layer follows; a multiversion view is made again under its name. 0
 * (also for a layer in the target storage or an empty target); -96 not
 * the user's table; -251 a view, or view layers built on the layer; -87
 * keyword not in DBTUNE (also an empty keyword); -83 no such migration
 * (also an SDO_GEOMETRY table with annotation text or CAD columns); -375
 * a reference
 * not of high precision; -186 no registered row-id column; -49 the table
 * is being converted; -288 inside the caller's user transaction (its DDL
 * would commit the caller's work), before anything is read or changed; a
 * failing step's status, the layer left as that migration's state says. */
int DB_layer_migrate_storage(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                             const SE_WCHAR *column, const SE_WCHAR *keyword);
/* 1 when the table's last storage migration failed (flag set, lock free),
 * 0 when not; the registration lookup's status. column is not used. */
int db_is_storage_migration_failed(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                   const SE_WCHAR *column);
/* Recreates the cascade triggers of feature-table layers whose body lacks
 * the current form's marker. The layers are read through the connection's
 * layers cache; a connection without one gets one for the run (freed
 * again before the return). 0; -51 with the error recorded; the layer
 * count's or the cache's, the helper function's or the query's status. */
int DB_layer_upgrade_user_triggers(DB_ConnectionRecord *conn);

/* LONG RAW columns to BLOB (direction 1) in place, values kept: every
 * LONG RAW column of the registered table and of its adds table (a
 * multiversioned table); a multiversion view (object flag 0x80) is dropped
 * before the columns change and made again after them, also when the
 * conversion fails. The layer form also converts a QELBINARY layer's feature table
 * and hands back the new storage flag 0x10000000 (the caller records it)
 * and whether the table's columns and the feature table were converted;
 * -308 when neither was. 0; -83 for any other direction (nothing
 * changed); a statement's status. */
int DB_convert_binary_table(DB_ConnectionRecord *conn, const SE_Registration *reg,
                            int32_t direction);
int DB_convert_binary_layer(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t direction,
                            int32_t *new_storage, const SE_Registration *reg,
                            int32_t *columns_converted, int32_t *feature_converted);

/* ---- Oracle geometry metadata of shadow tables ---------------------------------
 * The rows themselves are the registry's (db_registry.h). */

/* The layer's row copied to the adds table of a versioned table (its first
 * two dimensions named DB_SQLTYPE_ADDS_DIM_NAME_W) or to the history table
 * of an archived one; 0, -300 or a status. */
int db_sqltype_insert_adds_metadata(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                    const SE_WCHAR *adds_table, void *unused, int32_t release);
int db_sqltype_insert_history_metadata(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                       const SE_WCHAR *history_table, void *unused,
                                       int32_t release);
/* Drops the spatial-type index of the layer's feature table
 * ("<F>_sql_ix1", else "x1_<F>"): 0; 1418 when neither exists; -1 with the
 * Oracle error as the extended error's status. */
int DB_layer_disable_sqltype_index(DB_ConnectionRecord *conn, int32_t layer_id);
/* Fills up to *count layer records (the caller's arrays of records,
 * coordinate references and 1024-byte texts; each record is linked to
 * its reference and that to its text) with the SDO_GEOMETRY columns of
 * ALL_SDO_GEOM_METADATA that are no layer of any instance and no shadow
 * table of the system, and sets *count to the number filled. Columns that
 * cannot be read are skipped and logged; 0 also when the query fails. */
int DB_layer_discover_spatial_tables(DB_ConnectionRecord *conn, SE_LayerRecord *layers,
                                     struct KvrCoordRefRecord *crefs, char *texts, int32_t *count);
/* Registers a discovered column: its LAYERS, GEOMETRY_COLUMNS and
 * TABLE_REGISTRY rows in one call of sdo_util.register_layer. reg (id,
 * row-id column, multiversion view) is completed from the layer (owner,
 * table, description, keyword, flags 0x4 and, for a view, 0x80, date,
 * minimum id 1); the srid found or made is written into layer->coordref.
 * 0; -86 for a table name of blanks only; -66 for a name that is no
 * identifier; -51; the srid search's or the package's status. */
int DB_layer_register_spatial_table(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                    SE_Registration *reg);
/* Nothing to alter: 0. */
int DB_layer_alter_spix_table(void);

/* ---- LAYERS writers ------------------------------------------------------------
 * Every change to LAYERS, GEOMETRY_COLUMNS and the layers' spatial
 * references goes through the schema owner's layers_util package. A
 * package failure gives the raised code + 20000 (-20998 to -20001) or -51
 * with the code as the Oracle error; the message names the procedure. None
 * commits except db_update_layer_grids. */

/* The LAYERS and GEOMETRY_COLUMNS rows of a new layer. Finds or creates
 * the srid of layer->coordref (written into it); may set eflags 0x20000000
 * (a view) and layer_mask 0x2 (geodetic SDO srid) in *layer. 0; -86 for a
 * table name of blanks only; -196; -12; -51; the package's status. */
int DB_sp_layers_def_insert(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
/* Rewrites the LAYERS row from the record, then its spatial reference:
 * in place (text and tolerances) when the layer alone uses it, else the
 * srid of an equal or new row. 0; -20; -51; -69 when the session is gone;
 * the package's status. */
int DB_sp_layers_def_update(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
/* Forgets the cached layer, then deletes both rows; -20 no such layer. */
int DB_sp_layers_def_delete(DB_ConnectionRecord *conn, int32_t layer_id);
/* The xy extent (minx, miny, maxx, maxy) and z/m range (minz, minm, maxz,
 * maxm; a pair with min > max is written NULL); an SDO layer's metadata
 * follows, and that of its table's adds table when the host's lookup gives
 * a multiversioned registration. An SDO layer whose keyword fixes its
 * bounds (eflags 0x40) keeps the keyword's SDO_LB/SDO_UB of its first two
 * dimensions as its xy extent when all four are given. 0 or a status. */
int DB_sp_layers_def_update_extent(DB_ConnectionRecord *conn, int32_t layer_id,
                                   const double *extent, const double *zm);
/* The layer's table name; the spatial-type metadata follows. */
int DB_sp_layers_def_change_table_name(DB_ConnectionRecord *conn, int32_t layer_id,
                                       const SE_WCHAR *table);
/* The srid of the SPATIAL_REFERENCES row equal to cref, inserted (under
 * layers_util.lock_spatial_ref, in the caller's transaction) when there is
 * none; auth_srid -1: none. For an ST_GEOMETRY layer the authority is
 * "ST_GEOMETRY" with its column's ST srid (found or made for cref). 0 with
 * *srid; -51; the package's or the ST lookup's status. */
int db_sp_get_srid(DB_ConnectionRecord *conn, struct KvrCoordRefRecord *cref, int32_t *srid,
                   int32_t auth_srid, SE_LayerRecord *layer);
/* Adds layer_mask 0x2 to an SDO layer whose metadata srid is geodetic and
 * writes the mask; 0 (also when nothing applies) or the package's status. */
int db_flag_autoreg_geodetic(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
int db_update_layer_srid(DB_ConnectionRecord *conn, int32_t layer_id, int32_t srid);
/* The record's grid sizes by owner, table and column; commits. */
int db_update_layer_grids(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);

/* Deletes the features of the layer's F<n> and S<n> rows that neither the
 * layer's table nor, for a registration id > 0, its adds table A<id>
 * names in the spatial column: among the ids of log when given, else all.
 * commit: commit each delete. Layers keeping shapes in the row: 0 at once.
 * 0; -37; -25; -51 (logged); -66 for a column that is no name. */
int db_layer_delete_orphan_shapes(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                  int32_t registration_id, const SE_LogFile *log, int32_t commit);

/* ---- Describe-cache services ------------------------------------------------
 * Over the entries of this subsystem's describe cache. */

struct DB_DescribeListRecord;
struct DB_DescribeCache;
struct DB_DescribeQuery;

/* The stream's select looked up in (or added to) the connection's describe
 * cache: stream->describe_entry set and the lookup flag cleared. 0; -1 when
 * a table is not registered (a keyset table of a join excepted), so that
 * the stream is described without the cache; -12; the lookup's failure
 * (-51 copied into the stream). */
int db_describe_cache_get_select_info(DB_StreamRecord *stream,
                                      const struct DB_DescribeQuery *query);

/* Describe-cache services: 0 with the cached definitions of named columns,
 * or the lookup or describe status (-1: not cached). */
int db_desc_cache_add_select(DB_StreamRecord *stream, const SE_WCHAR *table, int16_t count,
                             const SE_WCHAR *const *names, SE_COLUMN_DEFW **defs,
                             SE_LayerRecord ***layers);
/* The Oracle types of the same cached select into types (count entries);
 * the lookup or describe status as above. */
int db_desc_cache_select_types(DB_StreamRecord *stream, const SE_WCHAR *table, int16_t count,
                               const SE_WCHAR *const *names, int32_t *types);

/* ---- Shape attribute names and a stream's layer ------------------------------ */

#define DB_SHAPE_ATTR_COUNT 14
#define DB_SHAPE_ATTR_NAME_UNITS 32 /* 64 bytes */

/* flags 0, count 14 and fourteen empty names. */
int DB_dbms_shape_attr_name(int32_t *flags, int32_t *count,
                            SE_WCHAR names[][DB_SHAPE_ATTR_NAME_UNITS]);
/* The column text of shape attribute `attribute` (0 to 13) of a layer:
 * "<spatial column>.<attribute>", or the row-id column for the feature id
 * of a spatial-type layer. 0, -66 for an attribute out of range, or the
 * layer or registration lookup's status. out holds 64 units. */
int DB_dbms_shape_attr_name_resolve(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    const SE_WCHAR *spatial_column, int32_t attribute,
                                    SE_WCHAR *out);
/* Copies the layer's spatial column into out; returns out. */
SE_WCHAR *DB_get_feature_identifier(const SE_LayerRecord *layer, SE_WCHAR *out);
/* The layers cache's layer of table (owner: default owner) becomes the
 * stream's layer and its spatial column the stream's layer_column_name; a
 * layer the stream made itself is released first. 0 or the lookup's status
 * unchanged (the stream is then untouched); -65 for a null stream. */
int DB_stream_set_layer(DB_StreamRecord *stream, const SE_WCHAR *table, const SE_WCHAR *owner);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

struct DB_DescribeCache;
struct DB_DescribeQuery;
struct DB_DescribeListRecord;
/* Joins the feature table of the next layer among the select's tables
 * after *position into the select text: ",<owner>.F<id> <spatial column>"
 * after the FROM list, or, for an ST_GEOMETRY layer, the table aliased by
 * its own name; SDO storages are passed over. Sets entry flag 1 and leaves
 * *position at the table used (the table count when none is left). The
 * caller gives the text without an earlier attempt's join. */
void db_desc_add_feature_table(struct DB_DescribeCache *cache, const struct DB_DescribeQuery *query,
                               int32_t *position, struct DB_DescribeListRecord *entry,
                               std::u16string *text);
#endif

#endif /* DB_LAYERS_H */

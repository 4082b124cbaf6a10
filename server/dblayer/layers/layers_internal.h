/* layers_internal.h -- helpers shared by the modules of the layers
 * subsystem and not called from outside it (C++ only): the storage kind of
 * a flags word, quoted layer table names, the repository package block
 * runner, and the default and WGS 84 coordinate references.
 */
#ifndef LAYERS_INTERNAL_H
#define LAYERS_INTERNAL_H

#include <string>

#include "db_access.h"
#include "db_layers.h"

struct KvrCoordRefRecord;

/* The feature-table storage kinds, the SDO pair. */
constexpr int32_t kLayerFeatureKinds = 0x13000000;
constexpr int32_t kLayerSdoKinds = 0x8800000;

/* The first storage bit of eflags in the order QELBINARY, ST_GEOMETRY,
 * QELLOB, SDO_TOPO_GEOMETRY, SDO_GEOMETRY, OGCWKB; -196 when none. */
int32_t db_layer_storage_of_flags(int32_t eflags);

/* " <text>" of the keyword record's parameter id, or empty without a
 * record, without loaded parameters or for an empty value. */
std::u16string db_layer_keyword_clause(const DBTUNE_KEYWORD_INFO *kw, int32_t id);

/* "<owner>.<name>" with both parts as db_quote_identifier splices them
 * (owner omitted when empty); false when either is refused. */
bool db_layer_quoted_name(const SE_WCHAR *owner, const SE_WCHAR *name, std::u16string *out);

/* The business table's registration into *reg (cleared first): the host's
 * lookup, or TABLE_REGISTRY when the host offers none. 0; -220; a lookup
 * status. */
int db_layer_registration(DB_ConnectionRecord *conn, const SE_WCHAR *table, SE_Registration *reg);
/* The layer keyword's record into *kw (null for an empty keyword), read
 * with the table's registration when `reg` is given and the table is
 * registered (then *reg holds it), else without. 0; -87 for a keyword
 * without rows (logged as "<who> Invalid Layer Configuration keyword");
 * the lookup's or the reader's status. */
int db_layer_read_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *keyword,
                          SE_Registration *reg, const char *who, DBTUNE_KEYWORD_INFO **kw);

/* The value binds of a repository package block, bound by name: a 32-bit
 * integer, a 64-bit float or a UTF-16 text (with its length in bytes;
 * null for none), NULL where null is set. A block's binds are in and out,
 * so each value is bound from a copy held here, never from the caller's
 * (possibly read-only) memory. */
enum class DB_BindKind { Int, Float, Text };
struct DB_BlockValues {
  struct Value {
    const char *name;
    DB_BindKind kind;
    const void *value;
    bool null;
  };
  Value values[48];
  sb2 indicators[48];
  int32_t ints[48];
  double floats[48];
  std::u16string texts[48];
  int count = 0;
  void add(const char *name, DB_BindKind kind, const void *value, bool null = false) {
    values[count++] = Value{name, kind, value, null};
  }
  void add_text(const char *name, const SE_WCHAR *text, bool null_when_empty) {
    add(name, DB_BindKind::Text, text, null_when_empty && (!text || !text[0]));
  }
};

/* Runs head (every "%U" the schema owner) closed by the repository
 * block's outcome part, with the values bound; a failure names
 * "<owner>.<package>.<procedure>". 0, -51 or the package's status; when
 * sql_code is given it receives the block's ":sql_code" (0 when the block
 * did not run to its end). */
int db_layers_run_block(DB_ConnectionRecord *conn, const char *head, const char *package,
                        const char *procedure, DB_BlockValues *values, int32_t *sql_code = nullptr);

/* The storage migrations' LAYERS write: the row as the record gives it
 * (secondary srid found or made) and the spatial column renamed to
 * new_column, in the caller's transaction; GEOMETRY_COLUMNS keeps the
 * former name while the layer names QEL_CONVERSION. 0, -51 or the
 * package's status. */
int S_update_layers_def(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                        const SE_WCHAR *new_column);

/* 1 when cref is the default reference (srid 0, origins 0, units 1, xy
 * tolerance 2, z and m tolerances 0, and with check_text its text
 * "UNKNOWN" in any case), else 0. */
int S_is_default_coord_ref(const KvrCoordRefRecord *cref, int check_text);
/* Makes cref WGS 1984 (its text buffer must hold 1024 bytes). */
void S_set_default_coord_ref_to_WGS84(KvrCoordRefRecord *cref);

/* Sets to NULL the SDO shapes of an SDO layer whose SDO_GTYPE is of the
 * shape kinds flags names (0x1 also NULL types), and commits; 0 or -51. */
int S_sqltype_delete_feat_by_entity(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                    int32_t flags);

/* -29 when the dimension count of the column's metadata (2, 3 or 4)
 * disagrees with the layer's z and m flags; else 0 or -51. */
int S_compare_diminfo_etype(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* -29 when an entity type stored in the layer's ST_GEOMETRY column (empty
 * values as nil) is no shape kind the layer's flags allow; else 0 or -51
 * (a column or table that is not there counts as no shapes). Names that
 * cannot be quoted: -66. */
int S_verify_stgeom_etype(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);

extern "C" {

/* "<list> FROM LAYERS ly LEFT OUTER JOIN SPATIAL_REFERENCES sr2 ...,
 * SPATIAL_REFERENCES sr WHERE ly.srid = sr.srid" of the schema owner, into
 * out (units), followed by tail. */
void db_layer_select_text(DB_ConnectionRecord *conn, const char *tail, SE_WCHAR *out, size_t units);
/* Reads one layer with the statement sql (ignored without a repository,
 * where the catalogue's SDO_GEOMETRY and ST_GEOMETRY columns are the
 * layers) and the key's binds (owner and table as stored). With
 * to_cache clear, *result must point at a record owning both coordinate
 * references (each with a 1024-byte text buffer or none): it receives the
 * row, keeping its pointers. With to_cache set the record goes to the
 * layer cache; until the connection has one that gives -1.
 * 0; -20 no such layer (also a layer id without a repository, with no
 * statement run); -51 with the error recorded (on the stream when given);
 * the prepare's status; -12; the secondary spatial reference's status. */
int db_layer_get_info(DB_ConnectionRecord *conn, DB_StreamRecord *stream, const SE_WCHAR *sql,
                      SE_LayerRecord **result, DB_LayerKey *key, int32_t cache_mode,
                      int32_t to_cache);

// ---- Layer cache
/* The reader's hand-over: mode 1 inserts, others update the matching slot
 * (*out none when none matches). 0, -1 without a cache, or the status. */
int db_layer_cache_copy(DB_ConnectionRecord *conn, DB_StreamRecord *stream, SE_LayerRecord *read,
                        SE_LayerRecord **out, int32_t cache_mode);

// ---- Layer lists
/* Frees a list not handed out to its end. */
void db_layer_list_free(DB_ConnectionRecord *conn);
/* 1 with *mask when a layer of the loaded list is owner.table (a name F<n>
 * is the feature table of layer n), else 0 (also with no list loaded). */
int db_layer_list_table_privileges(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                   const SE_WCHAR *table, int32_t *mask);

// ---- Stream preload
/* The read of that preload: sql over the layers of nkeys key blocks (each
 * given name bound to ":table_name<i>", ":column_name<i>" or
 * ":owner_name<i>"), fetched 8 rows at a time. */
int db_construct_layers_cache_rows(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                   DB_LayerKey *keys, int32_t ncolumns,
                                   const SE_WCHAR *const *columns, int32_t ntables,
                                   const SE_WCHAR *const *tables, const SE_WCHAR *sql,
                                   int32_t nkeys);
/* Inserts a freshly read record unless cached (counting inserts in *added)
 * and makes the cached record the stream's layer; 0 or the insert's status. */
int db_layer_cache_add(DB_ConnectionRecord *conn, DB_StreamRecord *stream, SE_LayerRecord *read,
                       int16_t *added);
/* Whether the host's table entry ("[owner.]table", the connection's user's
 * table when it names no owner) is the layer's table: owner and table as
 * stored (db_table_stored_parts), compared exactly. */
bool db_layer_on_table(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                       const SE_WCHAR *entry);
/* The stream's version selection, when it has one, searches table entry
 * `position` of the stream's table list for the stream's layer. */
void db_state_select_set_spatial_pos(DB_StreamRecord *stream, int32_t position);
/* Sets that position to the last of the tables that names the table of the
 * stream's layer; nothing without a layer or a match. */
void db_get_spatial_table_position(DB_StreamRecord *stream, int32_t ntables,
                                   const SE_WCHAR *const *tables);

// ---- Table privileges
/* The record's privilege_mask from its table (and feature table unless the
 * storage is a spatial type); a view keeps SELECT only. 0, -25, errors. */
int db_access_info_get(DB_ConnectionRecord *conn, DB_StreamRecord *stream, SE_LayerRecord *layer);

// ---- Describe cache
/* The entry describing the select (found, or described now and kept):
 * reg_ids hold one registration id per table of the query. 0; -12; the
 * describe's status. The entry stays the cache's until a purge of one of
 * its ids. */
int db_describe_cache_scan(DB_DescribeCache *cache, const int32_t *reg_ids,
                           const DB_DescribeQuery *query, int32_t flags,
                           DB_DescribeListRecord **entry);
/* A table of a join that has no registration: 0 with *reg_id -1 for a
 * keyset table (its table part begins with "KEYSET_"), else -1. */
int db_desc_cache_verify_tables(DB_DescribeCache *cache, const SE_WCHAR *table, int32_t *reg_id);

// ---- Storage kinds and layer tables
/* Disables or enables the trigger "<prefix>_<layer_id>" (callers pass
 * "SPCOL_DEL_CASCADE"); 0 also when there is none; -66 for a prefix that
 * is no name; -51 with the Oracle error in the extended error. */
int db_disable_user_trigger(DB_ConnectionRecord *conn, const SE_WCHAR *prefix, int32_t layer_id);
int db_enable_user_trigger(DB_ConnectionRecord *conn, const SE_WCHAR *prefix, int32_t layer_id);

// ---- Layer indexes, constraints and load mode
/* Drops F<n>'s primary key with what depends on it: 0 also when it has
 * none; -51 with the Oracle error as the extended status (rolled back). */
int db_drop_primary_constraint(DB_ConnectionRecord *conn, int32_t layer_id);
/* The srid of the SPATIAL_REFERENCES row equal to cref, the row added
 * (srid the highest plus 1, 1 in an empty table) when there is none. 0
 * with *srid; -49 the table is locked by another; -69 connection lost;
 * the lookup's or writer's status. */
int db_find_srid(DB_ConnectionRecord *conn, struct KvrCoordRefRecord *cref, int32_t *srid);

// ---- Storage migration
/* Sets (0) or flips (otherwise) flags 0x800000 (first) and 0x1000000
 * (second) the same way. */
int db_table_flag_precision_migration_status(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                             int32_t first, int32_t second);
/* 1 when the layer's table has the column SE_ANNO_TEXT, respectively
 * SE_ANNO_CAD_DATA (also when it cannot be asked), else 0; 1 when some row
 * holds CAD data (also when that cannot be read), else 0. */
int db_layer_has_annotext_col(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
int db_layer_has_annocad_col(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
int db_layer_has_persisted_annocad(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* A global temporary table gtt (rows kept over commits) of the LONG RAW
 * points of source as BLOB: with feature_table set FID and POINTS (and the
 * other feature columns when all_columns is set), otherwise ROWID as RID
 * and column under its name. The statement's Oracle error number or 0;
 * -66 a name that is none. */
int db_layer_copy_lrawto_blob_gtt(DB_ConnectionRecord *conn, const SE_WCHAR *source,
                                  const SE_WCHAR *gtt, int32_t all_columns, int32_t feature_table,
                                  const SE_WCHAR *column);
/* The points of gtt (fid, points) into column of target, the row of the
 * same fid, committed. 0; -66; -51 with the database error recorded and the
 * message "Error executing plsql to copy blob points from gtt to ftable"
 * (nothing changed). */
int db_layer_copy_gtt_blob_to_ftable(DB_ConnectionRecord *conn, const SE_WCHAR *target,
                                     const SE_WCHAR *gtt, const SE_WCHAR *column);

// ---- Oracle geometry metadata
/* The record written as the row of the registration's adds table. */
int db_sqltype_update_adds_metadata(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                    const DB_SdoGeomMetadataRecord *rec);

// ---- LAYERS writers
/* The OGC geometry type of the shape flags (0 nil or none, 1/7 points,
 * 3/9 lines, 5/11 areas, 6 more than one kind on an SDO layer, else the
 * last kind present). */
int32_t db_layer_geometry_type(int32_t eflags);

// ---- Describe-cache services
/* Records a column of registered flags 0x8, 0x10, 0x20 or 0x100000 at
 * position in the entry's property lists (made on first use) and raises the
 * extra-column count (8 for LONG RAW, else 4); 0 or -12. */
int db_set_dbms_column_properties(int32_t flags, int32_t position, int32_t table_index,
                                  struct DB_DescribeListRecord *entry);
/* Frees the entry's property record and its lists; 0. */
int db_describe_cache_free_properties(struct DB_DescribeListRecord *entry);
/* The extra define buffers of a select: from define types (LONG RAW 3, LOB
 * 1, object 3) or else from registered columns (by flags), plus 1 for each
 * multiversioned table of the entry (a keyset table and an unregistered one
 * count nothing). 0 or the registration lookup's failure. */
int db_get_num_cols_from_dbms_types(DB_ConnectionRecord *conn, struct DB_DescribeListRecord *entry,
                                    const SE_RegisteredColumnRecord *cols,
                                    const int32_t *define_types, int32_t count, int32_t *extra);
/* A feature-table attribute ("AREA", "LEN", "EMINX" ... "MAX_MEASURE",
 * "FID", "NUMOFPTS", "ENTITY", whole and ignoring case) described at
 * position into def and the entry's define size and type; entry flag 1.
 * 0, or -1 for any other name. */
int db_describe_pseudo_shape_columns(DB_ConnectionRecord *conn, int32_t position,
                                     const SE_WCHAR *name, SE_COLUMN_DEFW *def,
                                     struct DB_DescribeListRecord *entry);
/* Under an active proxy session, the user's access to every table of the
 * select owned by another user (db_get_access_info_table); the first
 * failure, else 0. */
int db_desc_cache_check_privs_for_proxy(struct DB_DescribeCache *cache,
                                        const struct DB_DescribeQuery *query);
/* Marks, from the registered columns of the select's tables, the LOB, LONG
 * RAW and XML columns (property lists), the row-id column (its kind by the
 * registration) and an object-type shape column of a database-described
 * entry. 0; -1 when the entry's column count is not the select's; a host
 * callback's failure or -12. */
int db_set_described_column_properties(DB_ConnectionRecord *conn,
                                       const struct DB_DescribeQuery *query,
                                       struct DB_DescribeListRecord *entry);
/* Whether a cached entry may answer the select: its feature-attribute mark
 * (0x1000) must agree with the select's where clause. 1 or 0. */
int db_check_desc_properties(struct DB_DescribeCache *cache, const struct DB_DescribeQuery *query,
                             const struct DB_DescribeListRecord *entry);

// ---- Shape attribute names and a stream's layer
/* The select-list text of an item the database cannot describe as written,
 * into *text (left empty otherwise): SE_ROW_ID of a layer's table as its
 * registered row-id column (SDO storages) or its spatial column, aliased by
 * the item's column; "0" for AREA and LEN of an SDO_GEOMETRY column; the
 * attribute of an ST_GEOMETRY column. Marks entry flag 0x40000 for a select
 * from SYS.DUAL. 0, or the layer or registration lookup's failure. */
int db_check_desc_column_name(struct DB_DescribeCache *cache, const struct DB_DescribeQuery *query,
                              const SE_WCHAR *name, std::u16string *text,
                              struct DB_DescribeListRecord *entry);

}  // extern "C"

/* The adds-table index name of layer n, unqualified, as the dictionary
 * keeps it: A<n>_IX1_A (the "_a" of the name maker read in upper case, as
 * an unquoted name is). Every maker and dropper of that index uses it. */
std::u16string db_layer_adds_index_name(int32_t layer_id);

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_layers.h). */
#ifdef __cplusplus
extern "C" {
#endif

int db_layer_next(DB_ConnectionRecord *conn, const SE_WCHAR *sql, SE_LayerRecord *out);

/* The layer's time-last-modified: the host callback's answer, else the
 * current time in seconds. */
uint32_t db_layer_get_TLM(DB_ConnectionRecord *conn, int32_t layer_id);

/* -320 when the layer's table holds an object-type column other than its
 * spatial column and SDO_GEORASTER columns; 0, -12 or a statement's
 * status. */
int db_check_for_ADT_columns(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);

#ifdef __cplusplus
}
#endif

#endif /* LAYERS_INTERNAL_H */

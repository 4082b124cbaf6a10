/* db_geometry.h -- the operations of the geometry storage subsystem that
 * other subsystems call: feature-table rows of the QELBINARY, QELLOB and
 * OGCWKB storages with their grid spatial index, SDO_GEOMETRY rows (the
 * stream's DB_SqlTypeRecord) and the Oracle spatial index of SDO layers,
 * and the ST_GEOMETRY columns. The SDO_GEOMETRY codec's records are
 * declared in include/db_sdo_geometry.h, the ST_GEOMETRY value forms in
 * include/db_st_geometry.h.
 */
#ifndef DB_GEOMETRY_H
#define DB_GEOMETRY_H

#include "db_connection.h"
#include "db_sdo_geometry.h"
#include "db_st_geometry.h"
#include "db_stream.h"

/* The srid of a column or value with none known (no catalogue row, a NULL
 * srid), and of a native column that holds no shape and has no metadata. */
#define DB_SRID_NONE (-999)
#define DB_SRID_NO_METADATA (-998)

#ifdef __cplusplus
extern "C" {
#endif

struct KvrCoordRefRecord;

/* ---- The column catalogue (st_columns.cpp) ---- */

/* Reads the ST_GEOMETRY type release ("C_Type_Release n" of the type's
 * text, low 16 bits) into the connection and makes "QEL" its ST_Geometry
 * owner; flag 0x10 for a release below 1007. 0; -1015 when the type is not
 * installed (owner emptied; a failure other than no data recorded); -51
 * for a text without the release. */
int db_stgeom_get_release(DB_ConnectionRecord *conn);
/* The release of type `type_name` owned by `owner` as its version text
 * gives it ("C_Type_Release", one character, the number) into *release.
 * 0; -1015 when no row is fetched (a failure other than no data logged as
 * "<label> OCI Execute error (%d).\n" and recorded on the connection); -51
 * when the statement cannot be prepared, bound or defined (a bind or define
 * failure logged) or the text holds no release. */
int db_stgeom_read_type_release(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *type_name, const char *label, uint32_t *release);
/* srid -999 and properties 0 when the column is not catalogued; 0 or a
 * recorded failure (-51). */
int db_stgeom_get_srid_from_geom_cols(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                      const SE_WCHAR *table, const SE_WCHAR *column, int32_t *srid,
                                      int32_t *properties);
/* Catalogues the column unless it is already (then nothing is written and
 * nothing committed). 0; -51 with the block's code as Oracle error. */
int db_stgeom_register_column(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                              const SE_WCHAR *table, const SE_WCHAR *column, int32_t srid,
                              int32_t properties);
/* Renames the layer's table in the catalogue; nothing to rename is 0. */
int db_stgeom_rename_metadata(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                              const SE_WCHAR *new_table);
/* Drops the column from the catalogue; 0 or the block's mapped status. */
int db_stgeom_remove_geom_col_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                       const SE_WCHAR *table, const SE_WCHAR *column);
/* Catalogues a new layer's column with the ST srid of the layer's
 * repository srid (found, or made and linked); 0 at once when the column is
 * catalogued already; else 0 or a status. */
int db_stgeom_add_metadata(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
/* A layer made on an existing ST_GEOMETRY column: the one ST srid its
 * values carry (-255, "The ST_GEOMETRY.srid is invalid." as the error's
 * SQL text, when there is none), the column catalogued (registered already
 * is no failure), and the repository srid tied to that ST srid (found, or
 * made with it as authority srid) written into the layer's reference and
 * LAYERS. 0 or a status. */
int db_stgeom_verify_st_srid(DB_ConnectionRecord *conn, SE_LayerRecord *layer);

/* ---- Spatial references (st_sprefs.cpp) ---- */

/* The ST srid equal to the reference (a default srid first, then the
 * highest match, preferring the default range), made with its coordinate
 * system when missing (the layer's extent, when a layer is given). 0, -12,
 * -143 for a definition of no known kind, or a failure. */
int db_stgeom_get_spref(DB_ConnectionRecord *conn, struct KvrCoordRefRecord *coordref,
                        int32_t *srid, SE_LayerRecord *layer);
/* The same for a reference without a layer; *srid 0 first. */
int db_stgeom_get_srid_from_coordref(DB_ConnectionRecord *conn, struct KvrCoordRefRecord *coordref,
                                     int32_t cs_id, int32_t *srid);
/* The layer's ST srid through SPATIAL_REFERENCES.auth_srid (one cached
 * statement per connection); a missing, NULL or -1 link is made and
 * written back. 0 or a status (-51 with the Oracle error recorded when the
 * link cannot be read). */
int db_stgeom_get_auth_srid(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t *srid);
/* cs_id of an ST srid; 0 when there is no such srid. */
int db_stgeom_get_csid_by_geom_srid(DB_ConnectionRecord *conn, int32_t srid, int32_t *cs_id);
/* cs_id, then falsex, falsey, xyunits, falsez, zunits, falsem, munits
 * (values[7]) and the definition (2048 bytes); -255 for no such srid, the
 * outputs zero and empty. */
int db_stgeom_get_cref_properties_by_srid(DB_ConnectionRecord *conn, int32_t srid, int32_t *cs_id,
                                          double *values, char *definition);

/* ---- The ST_SPATIAL_INDEX domain index (st_index.cpp) ---- */
struct DBTUNE_KEYWORD_INFO;
/* The layer's index "<owner>.A<id>_IX1" with its grids, its ST srid (made
 * when missing) and the keyword's S_STORAGE and ST_INDEX_PARTITION_LOCAL
 * settings; the layer's keyword record read first (the default keyword
 * when it names none). Nothing for a first grid size of -1. An index of
 * that name is dropped first; an index of the type already on the column
 * is no failure. 0; -60 when the type finds the grid too small; a package
 * code -20998..-20001 as code + 20000; -51 with the Oracle error (the
 * block's error text as the extended error's SQL text); -66 for a name
 * that cannot stand in SQL. */
int DB_stgeom_create_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
int db_stgeom_create_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t unused,
                           const struct DBTUNE_KEYWORD_INFO *keyword);
/* The same on the table part of `table` (owner and column the layer's),
 * under the index name given (a SQL name, qualified or not), with the
 * settings of `keyword`. */
int db_stgeom_create_index_by_schema(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     const SE_WCHAR *index, const SE_WCHAR *keyword,
                                     SE_LayerRecord *layer);
/* The index of owner.table(column) with exactly these grids and srid (no
 * storage settings, a first grid size of -1 not special). */
int db_stgeom_create_domain_index_by_schema(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                            const SE_WCHAR *table, const SE_WCHAR *column,
                                            const SE_WCHAR *index, int32_t srid, double grid1,
                                            double grid2, double grid3);
/* 1 when the type's index catalogue has a row for the layer's table, 0
 * when not, -51. */
int db_stgeom_has_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* The catalogued grids of the column's index (one cached statement per
 * connection): 0, or -64 with every output 0. */
int db_stgeom_select_grid_sizes(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, const SE_WCHAR *column, double *grid1,
                                double *grid2, double *grid3);
/* As db_stgeom_update_index_grids, then the offsets, units and definition
 * ("UNKNOWN" when empty) of the index's spatial reference into the layer's
 * coordinate reference (tolerances 0, object flags 1). 0, -12, -51. */
int db_stgeom_update_layer_info_by_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                         int32_t *srid);

/* ---- Extents and grid proposals of ST_GEOMETRY columns (st_extent.cpp) ---- */
/* The extent (minx, miny, maxx, maxy) and Z/M range (minz, minm, maxz,
 * maxm) of the column's shapes that are not nil and have points; only
 * values the column has overwrite the caller's. 0 (also for an empty
 * column), -66 for a name that cannot stand in SQL, or the failure
 * (recorded). */
int db_stgeom_get_spatial_extent(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                 const SE_WCHAR *table, const SE_WCHAR *column, double *extent,
                                 double *zm);
/* The same into the layer record, then stored in LAYERS. -42 recorded as
 * such; other failures recorded and returned; else LAYERS' status. */
int db_stgeom_update_layer_extents(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
/* Grid sizes proposed for the column's index. Point-only shape types (none
 * of 0x4, 0x8, 0x10, 0x40000): sqrt(extent area / rows) when that is at
 * least 256 system units of the reference, all 0 when the extent has no
 * area or there are no rows; otherwise the host's accumulator over the
 * shapes' envelopes (one aggregated envelope when 0x2 is set). 0; -47 when
 * the scan finds no row; -12; a mapped shape failure; -51 recorded. */
int db_stgeom_calculate_grid_sizes(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                   const SE_WCHAR *table, const SE_WCHAR *column,
                                   const double *extent, const struct KvrCoordRefRecord *cref,
                                   int32_t shape_types, int32_t rows, double *grid1, double *grid2,
                                   double *grid3);

/* ---- What a column or a select's column holds (st_properties.cpp) ---- */
/* The entity, ST srid and dimension bits (0x10000 z, 0x80000 measures) of
 * the column's first value with points, the bits as its decoded points
 * have them (a value whose points are empty: as its z and measure ranges):
 * 0, 1403 when there is none, -66 for a name that cannot stand in SQL, a
 * recorded failure, -12, or the decoding's status. */
int db_stgeom_get_shape_properties(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                   const SE_WCHAR *table, const SE_WCHAR *column, int32_t *entity,
                                   int32_t *srid, int32_t *flags);
/* The same for the first row of the select whose column `column` is not
 * NULL, with the coordinate reference of its srid (status of that not
 * looked at). 1403 when no row has a value. */
int db_stgeom_get_query_properties(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                                   const SE_WCHAR *column, int32_t *entity, int32_t *srid,
                                   int32_t *flags, struct KvrCoordRefRecord *cref);

/* ---- Query text of ST_GEOMETRY columns (st_query_sql.cpp) ---- */
/* Qualifies the stream's WHERE clause references <column>.AREA and
 * <column>.LEN (at its start or after a blank or "(", any case; the query
 * statement builder calls it on every ST_GEOMETRY layer's clause, and the
 * text it leaves has nothing left to qualify): with the layer's table
 * name, or in a versioned query with the alias of the layer's table's
 * state-select entry, as <qualifier>.<COLUMN>.AREA / LEN (a stream reading
 * marked versioned rows: <qualifier>.st_area$ / st_len$). A clause with a
 * replacement is replaced by its rewrite (the stream's copy replaced; the
 * rest of the text as it was); otherwise it stays as it was. 0 or -12. */
int db_stgeom_parse_where_clause(DB_StreamRecord *stream);
/* *whole 1 when the stream's WHERE clause names the ST_GEOMETRY column of
 * a spatial table of its version selection (table.column anywhere; with one
 * table also the column followed by a blank, at the start or after a blank
 * or a dot); the stream must then fetch whole objects. 0. */
int db_stgeom_predicate_shape_reference(DB_StreamRecord *stream, int32_t *whole);

/* ---- The stored value (st_value.cpp) ---- */

/* Classifies row i of an object fetch: -999 NULL, -998 nil, 2 a shape. */
int db_stgeom_get_udt_indicator(DB_StreamRecord *stream, int32_t row);
int db_stgeom_get_udt_indicator_for_wkt_nil(DB_StreamRecord *stream, void *unused, int32_t row);
/* 1 when row i of an object fetch is a value that carries a srid, else 0. */
int db_stgeom_has_srid(DB_StreamRecord *stream, int32_t row);
/* Frees the stream's ST_GEOMETRY state (the stream's close calls it). */
void db_stgeom_stream_release(DB_StreamRecord *stream);

/* ---- Writes of registered layers (st_write.cpp) ---- */

/* Lays out the stream's staging arrays and points buffer for its array
 * size and points-buffer setting and caches the layer's ST srid; 0, -12
 * or the srid lookup's failure. */
int db_stgeom_alloc_bind_buffers(DB_StreamRecord *stream);
/* Stages the stream's current feature as the next row. 0; -1 for a shape
 * that must be sent alone while rows are staged, or any shape while such a
 * shape is staged (nothing staged: flush, then stage it again); -31 for
 * a shape whose points buffer is missing, does not decode, or disagrees
 * with the record's entity, point count or envelope, or whose area or
 * length is not finite (nothing staged); a conversion or srid failure. */
int db_stgeom_set_attr_bind(DB_StreamRecord *stream);
/* Binds :st1 to :st14 over the staged rows (the statement of the stream's
 * statement source: main_sda, or with source 1 the adds-table insert of
 * its edit_cache_entry, -51 for another; or the given one); a failure
 * frees the statement and gives -51. A write stream then learns where the
 * registration's row-id column stands among its columns (the host's
 * registration lookup asked once per set-up, db_stgeom_init_feature). */
int db_stgeom_bind_attributes(DB_StreamRecord *stream);
int db_stgeom_bind_attributes_by_sda(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Binds :st14 over every staged row's own points (call after staging the
 * batch, before its execute). */
int db_stgeom_bind_points_batch(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Binds :st14 to the current feature's points alone (single-row path; the
 * statement as for db_stgeom_bind_attributes). */
int db_stgeom_bind_points_attribute(DB_StreamRecord *stream);
int db_stgeom_bind_points_attribute_by_sda(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Layout and binds of an insert stream; the shape column position. */
int db_stgeom_init_feature(DB_StreamRecord *stream);
/* After an executed batch: the NULL shapes counted have their column set to
 * NULL (db_stgeom_flush_null_shapes), and the written shapes widen the
 * stream extent. 0, the NULL update's failure, or the extent's. */
int db_stgeom_execute_insert_update(DB_StreamRecord *stream);
/* Records a row whose shape column must become NULL after the execute: its
 * object id and ROWID (18 units, or null). 0 or -12. */
int db_stgeom_add_null_shape(DB_StreamRecord *stream, int32_t object_id, const SE_WCHAR *rowid);
/* How the NULL update finds its rows: 1 the base table by the
 * registration's row-id column, 2 its adds table by the row-id column
 * within the stream's state, 3 the where column given, 4 by ROWID. 0 or
 * -12. */
int db_stgeom_set_update_kind(DB_StreamRecord *stream, int32_t kind, const SE_WCHAR *where_column);
/* Counts a staged row (value -1, flag set) that carries no shape: its
 * attributes go as NULLs; with object rows, sets row's object indicator to
 * value and its attribute indicators to 0, the z and m ranges' excepted
 * (those keep what the row's fill set, before or after this call). Always 0. */
int db_stgeom_set_indicator(DB_StreamRecord *stream, int16_t value, int32_t row, int32_t flag);
/* Empties the points buffer and the staged rows, and forgets the NULL
 * shapes counted for them (the batch is written, or gone). 0. */
int db_stgeom_reset_points(DB_StreamRecord *stream);
/* Forgets the ST srid the stream cached for the table it wrote before
 * (the next write looks it up again). */
void db_stgeom_forget_cached_srid(DB_StreamRecord *stream);
/* Keeps the host's feature auto-lock function; returns it. */
void *db_stgeom_set_auto_lock_func(void *callback);

/* ---- Whole-object writes of unregistered tables (st_object_writes.cpp) ---- */

/* Fills the QEL.ST_GEOMETRY instance of the next row from the current
 * feature (a nil shape with the layer's empty-shape code, whatever the
 * repository release), its points in a temporary LOB; the srid of an
 * unregistered table's layer from its reference or catalogued column. 0,
 * -31 for a missing or malformed points buffer, a conversion, srid or LOB
 * failure (-51 with the stream's error). */
int db_stgeom_set_insert_update_bind2(DB_StreamRecord *stream);
/* Binds the row objects as ":a<n>", n the placeholder number the
 * unregistered INSERT text gave the shape (insert.st_bind_number), on
 * the main statement; a failure frees it and gives -51. */
int db_stgeom_bind_noreg_insert(DB_StreamRecord *stream, void *unused);
/* Layout and the object bind of an unregistered insert stream. */
int db_stgeom_alloc_insert_feature_array(DB_StreamRecord *stream, void *unused);
/* After the single-row object insert: the temporary LOBs released; outside
 * unregistered insert mode the stream extent widened. 0 or that status. */
int db_stgeom_execute_feature(DB_StreamRecord *stream);

/* Updates by whole objects: the row objects bound as ":st1" (the
 * statement as for db_stgeom_bind_attributes, or the given one); layout
 * then bind. */
int db_stgeom_bind_insert_update(DB_StreamRecord *stream, void *unused);
int db_stgeom_bind_insert_update_cursor(DB_StreamRecord *stream, DB_SDA_DEF *sda);
int db_stgeom_alloc_update_feature(DB_StreamRecord *stream, void *unused);
/* Stages the current feature as the next update row (its object and
 * points); -1 when the rows are full; the batch envelope grows. */
int db_stgeom_set_update_row(DB_StreamRecord *stream);
/* After an executed batch of update rows: the stream extent, the
 * temporary LOBs released, the staging reset, then the auto-lock told the
 * batch envelope (0); its status, else 0 or the extent's. */
int db_stgeom_write_buffered_points(DB_StreamRecord *stream, int32_t skip);
/* After a single-row object UPDATE: its temporary LOB released. 0. */
int db_stgeom_execute_feature_update(DB_StreamRecord *stream, DB_SDA_DEF *sda);

/* ---- Reads (st_fetch.cpp) ---- */

/* Fetch arrays for the stream's array size; per-row inline points of the
 * points-buffer setting divided by the rows. 0 or -12. */
int db_stgeom_alloc_define_buffers(DB_StreamRecord *stream);
/* Defines the shape's select items from position pos: the id column, then
 * points, numpts, entity, minx, miny, maxx, maxy, with the stream's
 * st_attributes_selected also minz, maxz, minm, maxm, area, len, then the
 * ROWID unless the layer's eflags carry 0x20000000 (always for a stream
 * reading marked versioned rows, query.st_marker_form, whose id column is
 * the branch marker: 1 the layer's table, 2 its adds table; its points
 * stand at the stream's st_shape_define, not pos + 1); or the whole object
 * once db_stgeom_define_udt_column chose the object form (never for
 * marked rows). */
int db_stgeom_define_columns(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t pos);
/* Defines one ST_GEOMETRY object column at pos (object form). */
int db_stgeom_define_udt_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t pos);
/* An attribute-wise row into the current feature; a NULL points value
 * leaves it alone (0); -31 for points the inline buffer cut or a malformed
 * head; -51 for a fetch error. */
int db_stgeom_copy_feature(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t row, int32_t fid);
/* Row i's attributes into the stream's value slot. */
int db_stgeom_get_type_columns(DB_StreamRecord *stream, int32_t row);
/* The feature's entity, count, envelope and ranges (system units) from the
 * value slot; area and length 0. */
int db_stgeom_copy_shape(DB_StreamRecord *stream, COMPRESSED_FEATURE *feature, int32_t row);
/* Row i's points through its object's locator, in two reads past 60,000
 * bytes; 0, -12, -31 for a value shorter than its head says, -51. */
int db_stgeom_get_points_by_udt_locator(DB_StreamRecord *stream, int32_t row);
/* 1 when the stream fetches its ST_GEOMETRY values as objects (their points
 * read through each object's locator), else 0. */
int db_stgeom_fetched_by_object(const DB_StreamRecord *stream);
/* The row's slot of the ST_GEOMETRY points fetched in attribute form (the
 * value's head, the rest cut when longer); null when there is none. */
const unsigned char *db_stgeom_fetched_points_slot(const DB_StreamRecord *stream, int32_t row);
/* The return code of the row's ST_GEOMETRY points fetched in attribute
 * form: 0 whole, 1405 NULL (also a NULL indicator), 1406 cut, another
 * Oracle code; -1 for a row the stream has no points of. */
int db_stgeom_fetched_points_code(const DB_StreamRecord *stream, int32_t row);
/* The row's ROWID text as fetched (18 units and a zero into out, which holds
 * 19). 0 or -65. */
int db_stgeom_fetched_rowid(const DB_StreamRecord *stream, int32_t row, SE_WCHAR *out);
/* The object id of a fetched row: the ST_GEOMETRY rows' id array in
 * attribute form, else the row's value of the described row-id column.
 * 0 or -65. */
int db_sqltype_get_id(const DB_StreamRecord *stream, int32_t row, int32_t *id);

/* The stream's shape column position: the index of the last name that
 * names the layer's spatial column (each owner or table qualifier it
 * carries equal to the layer's; an absent one matches); kept without one. */
void db_stgeom_set_insert_info(DB_StreamRecord *stream, const SE_WCHAR *const *names,
                               int32_t count);
/* Rows staged since the last flush. */
int32_t db_stgeom_get_rows_buffered(DB_StreamRecord *stream);
/* Moves the stream's points cursor to row `row`'s slot of its points buffer
 * (base + row x slot size), or with restore non-zero back to the base. */
void S_set_ptsbuf_position(DB_StreamRecord *stream, int32_t row, int32_t restore);

/* ---- Buffered feature inserts (feature_buffer.cpp) ---- */

/* Keeps the host's auto-lock function, called with the host context, the
 * layer id, a copy of the batch envelope (system units) and 1 before a
 * flush, 0 after it; returns it. */
void *db_set_auto_lock_func(void *callback);
/* Sets up an insert stream's buffers for its layer's storage: the
 * ST_GEOMETRY staging and binds, or for the feature-table storages the
 * rows and the binds of the prepared single-row INSERT
 * (db_init_insert_feature first); -196 for other storages. */
int db_allocate_insert_feature_array(DB_StreamRecord *stream);
/* Buffers the stream's current feature, flushing first when an oversized
 * shape waits and after when the rows reach the array size.
 * Feature-table layers: the feature gets a new fid (also in *fid); a shape
 * over the points buffer waits alone for the next flush (what was buffered
 * is flushed first); 0 or a status (-31 for a buffer that does not decode,
 * nothing buffered). ST_GEOMETRY layers: a shape over the points buffer or
 * 50,000 bytes is flushed alone (what was buffered first): -10, its
 * attributes are buffered already. Else 0 or a status. */
int db_buffer_feature(DB_StreamRecord *stream, void *values, void *columns, int32_t *fid);
/* The attribute side has written the rows whose features were flushed
 * ahead of them: the next buffered feature no longer flushes first. */
int db_feature_attributes_written(DB_StreamRecord *stream);
/* Flushes the buffered rows between the auto-lock's lock and unlock (the
 * unlock also after a failure); the lock's refusal is returned before
 * anything is written. 0, the flush's failure or the unlock's status. */
int db_execute_features(DB_StreamRecord *stream);

/* ---- Feature and spatial-index table names (layer_table_names.cpp) ---- */

/* "<owner>.F<id>" (feature-table storages) or "<owner>.<table>" (typed
 * storages) from the layer's record; "F<id>" when there is no record. */
void db_make_feature_table_name(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                                SE_WCHAR *out);
/* The layer's spatial-index table: "<owner>.S<id>" for the feature-table
 * storages, the ST or SDO index table the database holds for the typed
 * ones (the SDO look-up's failure logged), empty for any other storage;
 * "S<id>" when there is no record. */
void db_make_spix_table_name(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                             SE_WCHAR *out);

/* ---- Fetched objects of unregistered tables (st_objects.cpp) ---- */

/* "<owner>.S<geom_id>_IDX$" of the table's catalogued column (the first
 * row when it has several); -37 when it has none (nothing written). */
int db_stgeom_get_spix_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, SE_WCHAR *out);
/* The facts of the table's ST_GEOMETRY column that is to become the
 * layer: with the column's ST spatial index, its grid sizes (when the
 * layer has none), the repository spatial reference of its ST srid (taken
 * over whole when the layer's differs) and the envelope from the index
 * (db_stgeom_index_envelope; its failure is returned); without one, the
 * empty envelope. 0 and nothing changed for a column without the type's
 * attributes; -51 for a statement that cannot be prepared or bound; the
 * reference read's failure; -66 for names that cannot stand in SQL. */
int db_stgeom_get_external_layer_info(DB_ConnectionRecord *conn, SE_LayerRecord *layer);

/* ---- SDO_GEOMETRY rows (the stream's DB_SqlTypeRecord, stream->sqltype) --- */

/* Base type of an SDO gtype (1 point ... 7 multipolygon, 0 unknown), -199
 * below 2000. */
int S_get_base_gtype(int32_t gtype);
int S_dltt_gtype_hasMs(int32_t gtype);
int S_dltt_gtype_hasZs(int32_t gtype);
/* Claim the spatial row buffer for fetching / binding SDO values; the srid
 * written is stream->sdo_metadata.srid. 0 or the failure. */
int db_sqltype_allocate_define_buffers(DB_StreamRecord *stream);
int db_sqltype_allocate_buffers(DB_StreamRecord *stream);
/* Object define of a select column; ":sdo1"; ":a<bind_number>"; the search
 * window's ":gtype1", ":srid1" and ":point" or ":elem_info1",
 * ":ordinates1". Bind failures: -51 with the statement freed. */
int db_sqltype_define_columns(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t position);
/* "SELECT <spatial column> from <owner.table>" prepared in feature_sda with
 * the column defined as objects (after db_sqltype_allocate_define_buffers);
 * nothing for a layer of id -1. 0; -66 for names that are no names; or the
 * failure (recorded on the stream). */
int db_sqltype_prepare_feature_query(DB_StreamRecord *stream);
int db_sqltype_bind_columns2(DB_StreamRecord *stream, DB_SDA_DEF *sda);
int db_sdo_bind_column(DB_StreamRecord *stream, DB_SDA_DEF *sda);
int db_sqltype_bind_columns(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* The binds of a stream's filter shape (DB_stream_set_spatial_filter_shape)
 * in SQL of the host's own, as DB_connection_get_spatial_filter_sql names
 * them. SDO_GEOMETRY: the window as :gtype1, :srid1, :elem_info1 and
 * :ordinates1. ST_GEOMETRY (staged as row 0): its envelope as :minx,
 * :miny, :maxx, :maxy, or, for a method value other than 0 and 1, the whole
 * value as :st1 to :st14 with its points in a temporary LOB written from
 * the copy kept at staging. 0; -51 when a bind or the LOB write fails (the
 * statement freed, the error on the stream); the locator's or the
 * temporary LOB's failure. */
int db_sdo_bind_ql_filter_columns(DB_StreamRecord *stream, DB_SDA_DEF *sda);
int db_stgeom_bind_ql_filter_columns(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Reads fetched row `row` into the work shape and stream->feature. A NULL
 * value reads as 0 with the null-geometry flag set; -27 a NULL x or y;
 * -138 an srid other than the made-up layer's; -199 a gtype below 2000;
 * -31 a malformed value; a mapped shape status (also in the stream's
 * extended error); -12. */
int db_sqltype_get_feature(DB_StreamRecord *stream, int32_t row);
/* Writes stream->feature into row sqltype.bind_row: the row's object, or in
 * query-window mode the window values. 0, -199 when the codec has no SDO
 * form, -369 a geodetic window out of range (written), -1016 a collection
 * index error, -51, -31 a feature whose buffer disagrees with it, -12. */
int db_sqltype_buffer_feature(DB_StreamRecord *stream);

/* ---- Feature-table rows (QELBINARY, QELLOB, OGCWKB) ----------------------
 * The stream's layer (stream->layer) chooses the storage. Oracle failures
 * are logged, recorded as the stream's error and give -51 with the failing
 * statement freed. Nothing here commits. */
struct COMPRESSED_FEATURE;
struct KvrCoordRefRecord;

/* Prepares the single-row INSERT into F<layer id> in main_sda and, when the
 * layer keeps grid rows, the S<layer id> INSERT. 0 or the failure. */
int db_init_insert_feature(DB_StreamRecord *stream);
/* The row-at-a-time form in main_sda_next[0]. */
int db_init_insert_row_feature(DB_StreamRecord *stream);
/* Keeps feature and position in the stream and binds the placeholders to
 * them (":fid" only when bind_fid is 1) and the grid rows. 0 or -51. */
int db_bind_insert_update_feature(DB_StreamRecord *stream, int16_t position,
                                  struct COMPRESSED_FEATURE *feature, int32_t bind_fid);
int db_bind_insert_update_row_feature(DB_StreamRecord *stream, int16_t position,
                                      struct COMPRESSED_FEATURE *feature, int32_t bind_fid);
/* Inserts the bound feature: *fid 0 takes a new id from the host's range
 * (written back to *fid and the feature). The feature's area and len become
 * plane units. A feature whose points buffer does not decode to its own
 * entity, count and envelope is refused with -31 before anything is
 * written; -400 CAD data for an OGCWKB CAD layer; -196 no feature-table
 * storage; -60 grid too small; -51. */
int db_execute_insert_feature(DB_StreamRecord *stream, int32_t *fid);
/* The row-at-a-time insert: a non-zero *fid is copied into the feature. */
int db_execute_insert_row_feature(DB_StreamRecord *stream, int32_t *fid);
/* Null indicators of one row: the whole object (":sdo1"), or the window
 * values. -1 marks the row's value NULL (gtype 0; the gtype indicator stays
 * 0 before release index 10); 0 present: srid present when the row's srid
 * value is not 0, the SDO_POINT or the element parts by the point-only
 * flag. 0 or -65. */
int db_sqltype_set_indicator2(DB_StreamRecord *stream, int16_t indicator, int32_t row);
int db_sqltype_set_indicator(DB_StreamRecord *stream, int16_t indicator, int32_t row);
/* At an insert stream's release: the edit cache's feature insert the stream
 * ran on is released when the connection holds more than its ceiling and it
 * served one use only (db_cache_check_max_cursors). */
void db_feature_edit_insert_done(DB_StreamRecord *stream);
/* Claims the bind buffers for an array insert and binds the object
 * (":a<n>" in unregistered insert mode, else ":sdo1") on the stream's
 * main_sda, or with feature_stmt_mode 1 on the adds-table insert of its
 * edit_cache_entry; -51 for another mode or a missing entry. */
int db_sqltype_alloc_insert_feature_array(DB_StreamRecord *stream);

/* Finds the layer's shape column among the names of an insert or update
 * (a qualified name matches by its last part, taken as the catalogue
 * stores it; shape_fetched and shape_position) and, for annotation or CAD
 * layers (not flag 0x20), the reserved columns SE_ANNO_CAD_DATA and
 * SE_ANNO_TEXT written bare; when the shape column is there and neither
 * reserved one is, they are appended in sqltype.extended_columns behind
 * the caller's names. 0, -65, -12. */
int db_sqltype_set_annocad_info(DB_StreamRecord *stream, const SE_WCHAR *const *names,
                                int32_t count);
/* The whole compressed shape an annotation or CAD layer keeps in row
 * `row`'s SE_ANNO_CAD_DATA value (the fetched BLOB locator at position
 * anno_cad_shape_position): its points buffer, then the point count
 * (32-bit) and entity (16-bit), little-endian. The value goes into
 * stream->feature with those counts, the row's fid (the search's fetched
 * id under an envelope search, else the current fetched fid) and, with an
 * SE_ANNO_TEXT position, the row's annotation text (empty for NULL).
 * 0; -65 without the LOB position or feature; -31 for a value whose head
 * is malformed or announces more than the value holds; -12; -51 with the
 * Oracle error in the stream. */
int db_sqltype_read_compressed_lob_buffer(DB_StreamRecord *stream, int32_t row);
/* The annotation (annotation layers, with the row's SE_ANNO_TEXT when
 * selected) and the CAD data (CAD layers) of the shape kept in row `row`'s
 * SE_ANNO_CAD_DATA value given to stream->feature, the shape read from the
 * row's SDO_GEOMETRY value, which is compressed again with them. The
 * statuses of db_sqltype_read_compressed_lob_buffer and of the compression. */
int db_sqltype_merge_anno_cad(DB_StreamRecord *stream, int32_t row);

/* ---- Spatial-type columns and the row id of their tables ------------------ */
struct DB_COLUMN_PARAMS;
/* 1 when the described column is of a native spatial type: the type text
 * ("owner.type", or the type alone without owner) is the connection's
 * ST_GEOMETRY (db_st_type_name), MDSYS.SDO_GEOMETRY or the bare
 * SDO_TOPO_GEOMETRY (not MDSYS.SDO_TOPO_GEOMETRY), any case. */
int db_is_dbmstype_Spatial_type(const DB_ConnectionRecord *conn,
                                const struct DB_COLUMN_PARAMS *col);
/* Gives table the integer row-id column OBJECTID (NOT NULL) unless the
 * host's registration of table or reg names a row-id column already; a
 * multiversioned table's adds table gets it too (its multiversion view is
 * the caller's to make again). Once added: reg's object_flags 0x3,
 * rowid_column OBJECTID and a unique index (its failure unchecked). A column
 * there already is kept and so is a row-id column reg names. 0; -65; the
 * lookup's or the column add's status. */
int db_sqltype_add_objectid_column(DB_ConnectionRecord *conn, void *unused, const SE_WCHAR *table,
                                   const SE_WCHAR *adds_table, SE_Registration *reg);

/* ---- Oracle spatial index of SDO_GEOMETRY layers ------------------------- */
struct DB_SDO_LAYER_CONFIG;
/* Creates the layer's index A<id>_IX1 with the keyword's SDO settings
 * (defaults: commit interval 100, maximum level 30); a first grid size of
 * -1 drops it instead; eflags 0x20: nothing. 0 (also when the column has an
 * index already), -66 for an owner, table or column that is no name, -114
 * for a column of no named type, -51 with the Oracle error and the index
 * type in the connection's error. */
int DB_sqltype_create_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
int db_sqltype_create_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                            const struct DB_SDO_LAYER_CONFIG *sdo);
/* An index on table(column) with the caller's parameter text (one piece of
 * SQL, db_check_condition), else the keyword's SDO_A_INDEX_SHAPE or
 * SDO_INDEX_SHAPE text as a literal (PARAMETERS(' ') without either). Names
 * in their quoted form (-66 when one cannot be, or the parameter text is
 * not one piece); 0, -114, or -51 with the Oracle error recorded and the
 * DDL rolled back. */
int db_sqltype_create_index_by_param(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     const SE_WCHAR *index, const SE_WCHAR *column,
                                     const SE_WCHAR *params, const SE_WCHAR *keyword);
/* The index of an unregistered table's column: 0, 1702 or 29879 as Oracle
 * answers, -66 for a name that is no identifier, else -51. */
int db_sdo_create_index_by_schema(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, const SE_WCHAR *column,
                                  const SE_WCHAR *index);
/* Dimensions the spatial index of the column covers, owner, table and
 * column named as the catalogue stores them ("Gsq" is not GSQ): 0, or -64
 * with *dims -1 when the column has none. */
int db_sqltype_get_sidx_dims(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                             const SE_WCHAR *table, const SE_WCHAR *column, int32_t *dims);

/* Most rows one list update names. */
#define DB_UPDATE_MAX_ROWS 100
/* Prepares the list update of n rows (row ids of 18 UTF-16 units each)
 * bound to the feature, and the grid deletion of their fids (first 1:
 * also the grid insert). -66 for n outside 1..100; -196 no feature-table
 * storage; -51. */
int db_init_update_features(DB_StreamRecord *stream, int32_t first,
                            struct COMPRESSED_FEATURE *feature, int32_t n, const SE_WCHAR *rowids,
                            const int32_t *fids);
/* Prepares the update of the row of *fid. */
int db_init_update_one_feature(DB_StreamRecord *stream, struct COMPRESSED_FEATURE *feature,
                               int32_t *fid);
/* Rewrites the rows of the prepared update with stream->feature, deletes
 * the grid rows of the n fids and generates the new ones (inserted by the
 * caller's db_execute_insert_spix), and merges the extent. */
int db_execute_update_features(DB_StreamRecord *stream, int32_t n, const int32_t *fids);
/* Merges one written shape into the stream extent: envelope minx, miny,
 * maxx, maxy; zm minz, minm, maxz, maxm. Always 0. */
int db_layer_update_extent(DB_StreamRecord *stream, const double *envelope, const double *zm);

/* Fills the caller's feature (emptied first) with a compressed shape of
 * the WKB for the layer. entity is the kind its row keeps beside the WKB
 * (0 when unknown): a line takes that simple or non-simple kind rather
 * than having its parts tested for self-crossings. 0, -65 or the failing
 * step's status. */
int db_comp_feature_from_wkb(const unsigned char *wkb, int32_t size, const SE_LayerRecord *layer,
                             int16_t entity, struct COMPRESSED_FEATURE *feature);

/* ---- Grid spatial index of the feature-table storages -------------------- */
typedef struct DB_GRID_ENVP {
  int64_t minx, miny, maxx, maxy; /* cell range, level offset included */
} DB_GRID_ENVP;
/* The cell range of each level whose grid size (system units) is not 0,
 * stopping at the first 0; offsets 0, 0x1000000, 0x2000000. */
void db_compute_grid_envps(const int64_t grid_sizes[3], const int64_t envelope[4],
                           int32_t offsets[3], DB_GRID_ENVP ranges[3]);
/* The level rule of one envelope; g1 must be above 0. */
void S_compute_feat_grid_envp(int64_t g1, int64_t g2, int64_t g3, int64_t minx, int64_t miny,
                              int64_t maxx, int64_t maxy, DB_GRID_ENVP *range);
#define DB_GRID_LEVELS 3
#define DB_GRID_VARNUM_BYTES 24 /* one bind slot of a cell bound */
/* Inserts the buffered rows; a failure rolls the user transaction back. */
int db_execute_insert_spix(DB_StreamRecord *stream);
/* Rebuilds the layer's grid index S<layer id> from all its features (the
 * table emptied and its two indexes dropped first; the caller recreates
 * them). Progress goes to standard output unless quiet. 0; -20 without the
 * table; -60 a feature past the cells cap on an old release (the table
 * emptied again); -83 for a sparse ST_GEOMETRY layer; -196 for a layer without grid
 * storage; -51 with the Oracle error on the connection. */
int DB_layer_generate_spix(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t quiet);
/* Gives every feature of the layer's feature table that has points and no
 * grid rows in S<layer id> its rows, by the insert path's rule on the
 * layer's own grid (shapes copied from a layer of another grid). Nothing is
 * deleted or committed. 0 (also for a load-only layer or one without a
 * grid); -196 for a layer without a feature table; -51 with the Oracle
 * error on the connection; a shape's status (sparse layers). */
int DB_layer_index_unindexed_features(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* The rows of the layer's grid index per level: features (at their base
 * row), rows, cell spans, largest rows per cell, distinct cells; with the
 * user table and spatial column names and the number of levels. 0, the
 * prepare's status, or -51 with the Oracle error on the connection. */
struct SE_SpatialIndexStats;
int DB_layer_sp_stats(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                      struct SE_SpatialIndexStats *stats);
/* The extent (system units) of an ST_GEOMETRY layer's index, what a grid
 * index of the layer's grid sizes would hold for its column's
 * ST_SPATIAL_INDEX (which keeps the values' envelopes, not cells): each
 * value's cells of its level by the grid index's level rule, to their
 * outer edges (maxima held at 2^53), a value past the cells cap its own
 * envelope. *found 0, envelope untouched, without the index or without
 * values. 0; -51 with the Oracle error on the connection. */
int db_stgeom_index_envelope(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                             int64_t envelope[4], int32_t *found);
/* Up to three grid sizes (layer units, 0 for no level) suggested for the
 * layer: for a point layer sqrt(extent area / rows) when that is at least
 * 256 system units, else through the host's grid-size advisor over every
 * shape's envelope. 0; -47 without rows or usable extent; -12; -51. */
int DB_layer_calculate_grid_sizes(DB_ConnectionRecord *conn, SE_LayerRecord *layer, double *grid1,
                                  double *grid2, double *grid3);
/* A stream of the connection that reads the layer's SDO_GEOMETRY values
 * into shape (db_sqltype_define_columns, db_sqltype_get_feature): its
 * fetch buffers allocated. 0 or a status; *out is set whenever a stream
 * was made, and the caller closes it with db_sqltype_reader_close, which
 * frees the stream and empties shape. */
struct COMPRESSED_FEATURE;
int db_sqltype_reader_open(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                           struct COMPRESSED_FEATURE *shape, DB_StreamRecord **out);
void db_sqltype_reader_close(DB_StreamRecord *stream, struct COMPRESSED_FEATURE *shape);
struct KvrShapeEnvelope;
/* The extent of an SDO_GEOMETRY layer's column in layer coordinates, with
 * its z range when the values carry z: the database's bounding rectangle
 * over the construct's tables and where clause (null: the whole column).
 * A column without values gives minx = miny = 2^63, maxx = maxy = 0 and a
 * z range of 0. 0; -66 for a layer name that cannot be spliced; the
 * prepare's, fetch's or reader's status (the Oracle error recorded). */
int db_sqltype_get_extent(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                          const struct SE_SQL_CONSTRUCTW *construct, struct KvrShapeEnvelope *env,
                          double *minz, double *maxz);
/* As db_sqltype_get_extent, with the measure range too: zm holds minz,
 * minm, maxz, maxm (0 before the aggregate's release). */
int db_sqltype_get_extent_zm(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                             const struct SE_SQL_CONSTRUCTW *construct,
                             struct KvrShapeEnvelope *env, double *zm);
/* The layer's extent and coordinate reference (false origins, units) from
 * an SDO metadata row (db_layers.h): xy units resolving the DIMINFO
 * tolerance over its range, else from the column's real extent, which then
 * also becomes the record's X and Y bounds (a column without values leaves
 * them); 0, -12, -300 for fewer than two dimensions, or the extent read's
 * status. */
struct DB_SdoGeomMetadataRecord;
int db_sqltype_set_layer_coordref(DB_ConnectionRecord *conn,
                                  struct DB_SdoGeomMetadataRecord *metadata, SE_LayerRecord *layer);
/* Checks an SDO srid against the layer's coordinate reference and writes
 * the srid to use into *out (0 when MDSYS.CS_SRS lacks it or its text does
 * not parse: the layer keeps its own projection). When the two systems
 * differ the layer's spatial reference takes the Oracle authority and srid
 * (altered in place, or a new one for the layer when other layers share it
 * and cannot follow). 0 or the failing catalogue operation's status. */
int db_sqltype_validate_spatial_ref_text(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                         int32_t srid, int32_t *out);
/* The extent a coordinate reference can address (for an empty column): x
 * and y from the false origins up to 2147483647 system units; z and
 * measures likewise when eflags ask for them, else empty. 0. */
int db_sdo_get_default_extent(const struct KvrCoordRefRecord *cref, int32_t eflags, double *extent,
                              double *zm);
/* The DIMINFO record of a column: srid -999 gives srid -1 and tolerances
 * 5e-07; a geodetic srid bounds X -180..180 and Y -90..90; z ("DEFAULT_3D")
 * and measures ("M") add dimensions. 0. */
struct DB_SdoGeomMetadataRecord;
int db_sdo_get_sdo_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const SE_WCHAR *column, int32_t eflags, const double *extent,
                            const double *zm, int32_t srid, struct DB_SdoGeomMetadataRecord *out);
/* The stream's SDO metadata for a filter shape of no layer (the stream
 * then does not look it up): srid -999 as 0; X and Y -180..180 / -90..90
 * for coordinate kind 2 (geodetic), else the extent (0..2147483647 when it
 * is inverted); z ("DEFAULT_3D") and measures ("M") from the range (0..0
 * when inverted); tolerances 0.001 with a srid, 5e-07 without. 0. */
int db_sqltype_set_sdo_metadata(DB_StreamRecord *stream, int32_t srid, int32_t coord_kind,
                                int32_t eflags, int32_t index_dims, const double *extent,
                                const double *zm);
/* What the select's SDO_GEOMETRY column `column` holds in its first row
 * with a value: shape type (1 points, 2 lines, 8 polygons, single or
 * multi; left as passed in for other base types), srid (-999 none; a value
 * of 1 or more passed in is taken when no row has a value), coordinate kind
 * (2 geodetic, 4 projected, 0 without srid), dimension bits
 * (db_sdo_gtype_dimension_flags), index dimensions (2, or 3 when the
 * values carry z or measures and the column's spatial index serves a
 * three-dimensional window) and the srid's coordinate reference. The
 * coordinate reference's status when a row was read; 0 when none was but a
 * srid was passed in; 1403 when none was and none was passed in; -51
 * (error on the connection); -66 a column name that cannot stand in SQL. */
int db_sdo_get_query_properties(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                                const SE_WCHAR *column, int32_t *shape, int32_t *srid,
                                int32_t *coord_kind, int32_t *flags, int32_t *index_dims,
                                struct KvrCoordRefRecord *cref);
/* Oracle's coordinate-system text of srid (MDSYS.CS_SRS) into text (size
 * bytes, "" when it has none); -255 when there is no such srid; -51. */
int db_sqltype_select_cs_srs_text(DB_ConnectionRecord *conn, int32_t srid, char *text, size_t size);
/* The MDSYS.CS_SRS srid whose text is srtext: 0 with *srid; -142 (*srid
 * -999) when none is; -51 for a failed bind, define or execute; the
 * prepare's status when the statement cannot be prepared. */
int db_sdo_select_cs_srid_by_srtext(DB_ConnectionRecord *conn, const char *srtext, int32_t *srid);
/* 0 when srid is an Oracle coordinate system (MDSYS.SDO_COORD_REF_SYSTEM),
 * -255 when not, -51, or the prepare's status as for the srid by text. */
int db_sdo_coordef_sys_verify_srid(DB_ConnectionRecord *conn, int32_t srid);

#ifdef __cplusplus
}

#include <string>
/* The PARAMETERS clause of an SDO index from the keyword's settings
 * (maximum level, commit interval, index text; -1 or empty: left out), or
 * an empty text when there is nothing to say. */
std::u16string db_sqltype_index_parameters(const struct DB_SDO_LAYER_CONFIG *sdo);
/* The block that inserts one ST spatial reference through the ST owner's
 * st_spref_util, binding the record's fields (:srid, :sr_name, :falsex ...
 * :description) and the outcome (:sql_code, :error_string); with
 * `srid_out`, the srid the table's trigger gave the row comes back in
 * :srid_out. */
std::u16string db_stgeom_spref_insert_block(DB_ConnectionRecord *conn, bool srid_out);
/* The column a marked version clause names a shape attribute by (area,
 * len, numpts, ... in any case): st_area$, st_len$, else st_<attribute>. */
std::u16string db_stgeom_marked_attribute(const std::u16string &attribute);
/* The stream's search window as one condition on the layer's column of a
 * table named qualifier in the statement ("AND ... "): ST_EnvIntersects on
 * ":1" .. ":4" (minx, miny, maxx, maxy in layer units) for ST_GEOMETRY,
 * sdo_filter on the SDO window geometry's binds for SDO_GEOMETRY, and for
 * the feature-table storages the envelope of the column's feature in the
 * feature table against ":1" .. ":4". 0; -196 for another storage; the
 * quoting's status. */
int db_layer_window_predicate(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                              const SE_WCHAR *qualifier, std::u16string *out);
/* Appends the shape's attributes to a select list: " 1," (mode 1) or ","
 * first; then the versioned column names bare, or " q.c.points" ... " q.c.maxy"
 * and, unless no_rowid, ", q.rowid". */
void db_stgeom_add_shape_attributes(std::u16string *list, const SE_WCHAR *qualifier,
                                    const SE_WCHAR *column, int32_t mode, int32_t versioned,
                                    int32_t no_rowid);
/* Where the columns db_stgeom_search_add_feature appended stand among
 * them, counted from 0; -1 for one it did not append. object_defined: the
 * shape object is read with the candidate (appended here or among the
 * host's items). */
struct DB_StgeomSearchColumns {
  int32_t rowid = -1;
  int32_t object = -1;
  int32_t points = -1;
  bool object_defined = false;
};
/* Appends to a spatial search's select list the ST_GEOMETRY columns by
 * which it reads each candidate's shape object (its points come whole
 * through the object's locator, whatever the fetched points slot cut),
 * after a "," when comma is set and anything is appended. With q the
 * qualifier (the version's alias in a versioned search), c the spatial
 * column, T the layer's table and R the row-id column of its registration
 * (the host's registration callback):
 *   the host's items do not name the shape: versioned, "q.c,q.c.POINTS"
 *   and, unless the stream records its row-id column, ",q.R "; plain,
 *   "T.R," unless it records one, then "T.c,T.c.POINTS ";
 *   they name it: on plan 3 "q.c,q.R "; otherwise, in a plain search
 *   that records no row-id column, "q.R "; else nothing (the host's item
 *   is the object).
 * 0, the registration callback's status, -12. */
int db_stgeom_search_add_feature(DB_StreamRecord *stream, std::u16string *sql, int32_t comma,
                                 const SE_WCHAR *qualifier, const SE_WCHAR *spatial_column,
                                 DB_StgeomSearchColumns *columns);
/* Defines a spatial search's ST_GEOMETRY object column at pos into the
 * stream's object array (one object a fetched row); the stream's own
 * fetch form stays as it was. 0, -12, or the define's status. */
int db_stgeom_define_search_object(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t pos);
/* Clauses of an ST_SPATIAL_INDEX statement from a keyword record (null: none):
 * " <S_STORAGE>" when that is not empty, its quotes doubled (it stands
 * inside the PARAMETERS string); " LOCAL " when
 * ST_INDEX_PARTITION_LOCAL is "TRUE". Always 0. */
int S_set_index_parameters(DB_ConnectionRecord *conn, std::u16string *sql, void *unused,
                           const struct DBTUNE_KEYWORD_INFO *keyword);
int S_set_partition_local(DB_ConnectionRecord *conn, std::u16string *sql, void *unused,
                          const struct DBTUNE_KEYWORD_INFO *keyword);
#endif

#endif /* DB_GEOMETRY_H */

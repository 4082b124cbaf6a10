/* db_geometry.h -- the operations of the geometry storage subsystem that
 * other subsystems call. The SDO_GEOMETRY codec's records are declared in
 * include/db_sdo_geometry.h, the ST_GEOMETRY value forms in
 * include/db_st_geometry.h; operations whose modules are not built yet
 * have minimal bodies in geometry_pending.cpp.
 */
#ifndef DB_GEOMETRY_H
#define DB_GEOMETRY_H

#include "db_connection.h"
#include "db_sdo_geometry.h"
#include "db_st_geometry.h"
#include "db_stream.h"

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

/* A srid of ST_SPATIAL_REFERENCES from 2000 to 300000 equal to the
 * reference for coordinate system cs_id; *srid -999 when none. 0 or a
 * recorded failure. */
int db_stgeom_get_default_srid_from_coordref(DB_ConnectionRecord *conn,
                                             const struct KvrCoordRefRecord *coordref,
                                             int32_t cs_id, int32_t *srid);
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
 * written back. 0 or a status. */
int db_stgeom_get_auth_srid(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t *srid);
/* cs_id of an ST srid; 0 when there is no such srid. */
int db_stgeom_get_csid_by_geom_srid(DB_ConnectionRecord *conn, int32_t srid, int32_t *cs_id);
/* The definition (buffer of 1024 bytes); -255 for no such srid, the
 * buffer untouched. */
int db_stgeom_get_srtext_by_geom_srid(DB_ConnectionRecord *conn, int32_t srid, char *definition);
/* cs_id, then falsex, falsey, xyunits, falsez, zunits, falsem, munits
 * (values[7]) and the definition (2048 bytes); -255 for no such srid, the
 * outputs zero and empty. */
int db_stgeom_get_cref_properties_by_srid(DB_ConnectionRecord *conn, int32_t srid,
                                          int32_t *cs_id, double *values, char *definition);

/* ---- The stored value (st_value.cpp) ---- */

/* Classifies row i of an object fetch: -999 NULL, -998 nil, 2 a shape. */
int db_stgeom_get_udt_indicator(DB_StreamRecord *stream, int32_t row);
int db_stgeom_get_udt_indicator_for_wkt_nil(DB_StreamRecord *stream, void *unused, int32_t row);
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
 * a shape whose points buffer is missing or malformed; a conversion or
 * srid failure. */
int db_stgeom_set_attr_bind(DB_StreamRecord *stream);
/* Binds :st1 to :st14 over the staged rows (main statement, or the given
 * one); a failure frees the statement and gives -51. */
int db_stgeom_bind_attributes(DB_StreamRecord *stream);
int db_stgeom_bind_attributes_by_sda(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Binds :st14 over every staged row's own points (call after staging the
 * batch, before its execute). */
int db_stgeom_bind_points_batch(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Binds :st14 to the current feature's points alone (single-row path). */
int db_stgeom_bind_points_attribute(DB_StreamRecord *stream);
int db_stgeom_bind_points_attribute_by_sda(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Layout and binds of an insert stream; the shape column position. */
int db_stgeom_init_feature(DB_StreamRecord *stream);
/* After an executed batch: with NULL shapes counted, their column set to
 * NULL (db_stgeom_flush_null_shapes); else the written shapes widen the
 * stream extent. */
int db_stgeom_execute_insert_update(DB_StreamRecord *stream);
/* Counts a staged row (value -1, flag set) that carries no shape: its
 * attributes go as NULLs; with object rows, sets row's object indicator to
 * value and its attribute indicators to 0. Always 0. */
int db_stgeom_set_indicator(DB_StreamRecord *stream, int16_t value, int32_t row, int32_t flag);
/* Records a row whose shape column must become NULL after the execute: its
 * object id and ROWID (18 units, or null). 0 or -12. */
int db_stgeom_add_null_shape(DB_StreamRecord *stream, int32_t object_id, const SE_WCHAR *rowid);
/* How the NULL update finds its rows: 1 the base table by the
 * registration's row-id column, 2 its adds table, 3 the where column
 * given, 4 by ROWID. 0 or -12. */
int db_stgeom_set_update_kind(DB_StreamRecord *stream, int32_t kind, const SE_WCHAR *where_column);
/* Sets the recorded rows' shape column to NULL with one statement prepared
 * once per stream (after a failed execute, prepared again next time) and
 * forgets them. 0 (a failed update is reported in the stream's error, not
 * returned); the registration lookup's failure; -37 for a missing table;
 * the prepare's failure. */
int db_stgeom_flush_null_shapes(DB_StreamRecord *stream);
/* Empties the points buffer and the staged rows. 0. */
int db_stgeom_reset_points(DB_StreamRecord *stream);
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
/* Binds the row objects as ":a<n>", n the stream's st_shape_position, on
 * the main statement; a failure frees it and gives -51. */
int db_stgeom_bind_noreg_insert(DB_StreamRecord *stream, void *unused);
/* Layout and the object bind of an unregistered insert stream. */
int db_stgeom_alloc_insert_feature_array(DB_StreamRecord *stream, void *unused);
/* After the single-row object insert: the temporary LOBs released; outside
 * unregistered insert mode the stream extent widened. 0 or that status. */
int db_stgeom_execute_feature(DB_StreamRecord *stream);

/* Updates by whole objects: the row objects bound as ":st1" (main
 * statement, or the given one); layout then bind. */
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
 * ROWID unless the layer's eflags carry 0x20000000; or the whole object
 * once db_stgeom_define_udt_column chose the object form. */
int db_stgeom_define_columns(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t pos);
/* Defines one ST_GEOMETRY object column at pos (object form). */
int db_stgeom_define_udt_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t pos);
/* Row i's attributes into the stream's value slot. */
int db_stgeom_get_type_columns(DB_StreamRecord *stream, int32_t row);
/* The feature's entity, count, envelope and ranges (system units) from the
 * value slot; area and length 0. */
int db_stgeom_copy_shape(DB_StreamRecord *stream, COMPRESSED_FEATURE *feature, int32_t row);
/* An attribute-wise row into the current feature; a NULL points value
 * leaves it alone (0); -31 for points the inline buffer cut or a malformed
 * head; -51 for a fetch error. */
int db_stgeom_copy_feature(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t row, int32_t fid);
/* Row i's points through its object's locator, in two reads past 60,000
 * bytes; 0, -12, -31 for a value shorter than its head says, -51. */
int db_stgeom_get_points_by_udt_locator(DB_StreamRecord *stream, int32_t row);
/* Row i's points of an object batch: at row 0 one LOB array read of the
 * whole fetched batch into per-row buffers (the inline points size), then
 * each row from its buffer, a longer one read once more on its own. 0, -12,
 * -31, -51. */
int db_stgeom_get_points_by_udt_locator_array(DB_StreamRecord *stream, int32_t row);
/* Clears the array read's amounts, offsets and sizes and empties its
 * locators; the status of that. */
int db_stgeom_reset_lobarrayread_params(DB_StreamRecord *stream);

/* The stream's shape column position: the index of the last name that
 * names the layer's spatial column (each owner or table qualifier it
 * carries equal to the layer's; an absent one matches); kept without one. */
void db_stgeom_set_insert_info(DB_StreamRecord *stream, const SE_WCHAR *const *names,
                               int32_t count);
/* Rows staged since the last flush. */
int32_t db_stgeom_get_rows_buffered(DB_StreamRecord *stream);

/* ---- Buffered feature inserts (feature_buffer.cpp) ---- */

/* Keeps the host's auto-lock function, called with the host context, the
 * layer id, a copy of the batch envelope (system units) and 1 before a
 * flush, 0 after it; returns it. */
void *db_set_auto_lock_func(void *callback);
/* A non-zero flag keeps the stream's flushes from calling it. */
int db_feature_set_no_auto_lock(DB_StreamRecord *stream, int32_t flag);
/* Sets up an insert stream's buffers for its layer's storage (the
 * ST_GEOMETRY staging and binds; -196 for the feature-table storages, not
 * taken here yet). */
int db_allocate_insert_feature_array(DB_StreamRecord *stream);
/* Buffers the stream's current feature, flushing first when an oversized
 * shape waits and after when the rows reach the array size. A shape over
 * the points buffer or 50,000 bytes is flushed alone (what was buffered
 * first): -10, its attributes are buffered already. Else 0 or a status. */
int db_buffer_feature(DB_StreamRecord *stream, void *values, void *columns, int32_t *fid);
/* Flushes the buffered rows between the auto-lock's lock and unlock (the
 * unlock also after a failure); the lock's refusal is returned before
 * anything is written. 0, the flush's failure or the unlock's status. */
int db_execute_features(DB_StreamRecord *stream);

/* ---- Feature-table rows ---- */

/* Widens the stream extent accumulator by an envelope (minx, miny, maxx,
 * maxy) and ranges (minz, minm, maxz, maxm), plane units. 0. */
int db_layer_update_extent(DB_StreamRecord *stream, const double *envelope, const double *zm);
/* ---- Fetched objects of unregistered tables (st_objects.cpp) ---- */

/* "<owner>.S<geom_id>_IDX$" of the table's catalogued column (the first
 * row when it has several); -37 when it has none (nothing written). */
int db_stgeom_get_spix_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, SE_WCHAR *out);
/* Row i's object into the value slot and, in system units, into the
 * feature's envelope and ranges (absent ones untouched); the stream
 * layer's reference, srid -1 until then, is fixed by the first row's ST
 * srid (from the host's reference set on the stream, else from the ST
 * spatial reference). -142 for a NULL srid, -138 for a srid other than the
 * layer's, -12, or a mapped shape-library or read failure. */
int db_stgeom_get_udt_type_columns(DB_StreamRecord *stream, COMPRESSED_FEATURE *feature,
                                   int32_t row);
/* The twelve attributes of row i into the value slot, indicators unread. */
void db_stgeom_set_type_columns(DB_StreamRecord *stream, COMPRESSED_FEATURE *feature, int32_t row);
/* Empties the SDO_GEOMETRY and spatial-type fields of a new stream; 0. */
int db_sqltype_init(DB_StreamRecord **place);
/* Allocates the stream's spatial-index fetch buffers; 0 or a status. */
int db_stream_spix_buffer_alloc(DB_StreamRecord *stream, int32_t flag);

/* ---- Grid cells ----------------------------------------------------------
 * A layer's grid has up to three levels, each with a grid size in system
 * units (0: no such level; the first 0 ends the grid). A cell index is a
 * system-unit value divided by the grid size, truncated toward zero, plus
 * the level's offset (0, 0x1000000, 0x2000000).
 */
#define DB_GRID_LEVELS 3
#define DB_GRID_VARNUM_BYTES 24 /* one bind slot of a cell bound */

/* The cell range of one level, offsets included. */
typedef struct DB_GRID_ENVP {
  int64_t minx, miny, maxx, maxy; /* cell range, level offset included */
} DB_GRID_ENVP;

/* The offsets of the three levels, and the cell range of envelope (minx,
 * miny, maxx, maxy) on each level up to the first grid size of 0 (later
 * ranges are not written). */
void db_compute_grid_envps(const int64_t grid_sizes[DB_GRID_LEVELS], const int64_t envelope[4],
                           int32_t offsets[DB_GRID_LEVELS], DB_GRID_ENVP ranges[DB_GRID_LEVELS]);
/* Each level's range up to the first grid size of 0 as four VARNUM values
 * of DB_GRID_VARNUM_BYTES each (min gx, min gy, max gx, max gy), the levels one
 * after the other. */
void db_grid_envps_to_varnums(const DB_GRID_ENVP ranges[DB_GRID_LEVELS],
                              const int64_t grid_sizes[DB_GRID_LEVELS], unsigned char *out);

#ifdef __cplusplus
}
#endif

#endif /* DB_GEOMETRY_H */

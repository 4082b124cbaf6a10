// What the modules of geometry/ share among themselves and not with other
// subsystems (what others call is db_geometry.h).
#pragma once

#include <string>

#include "db_geometry.h"

extern "C" {

// ---- Spatial references (st_sprefs.cpp)
/* A srid of ST_SPATIAL_REFERENCES from 2000 to 300000 equal to the
 * reference for coordinate system cs_id; *srid -999 when none. 0 or a
 * recorded failure. */
int db_stgeom_get_default_srid_from_coordref(DB_ConnectionRecord *conn,
                                             const struct KvrCoordRefRecord *coordref,
                                             int32_t cs_id, int32_t *srid);
/* The definition (buffer of 1024 bytes); -255 for no such srid, the
 * buffer untouched. */
int db_stgeom_get_srtext_by_geom_srid(DB_ConnectionRecord *conn, int32_t srid, char *definition);

// ---- The ST_SPATIAL_INDEX domain index (st_index.cpp)
/* The area and len indexes of a layer that allows no points; 0 or the
 * first failure's status. */
int db_stgeom_create_type_indexes(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* -63 when the layer's table has an ST_SPATIAL_INDEX index (any column),
 * -64 when not, -51 on failure. */
int db_stgeom_verify_spatial_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* The layer's ST_SPATIAL_INDEX (<owner>.A<layer id>_IX1) rebuilt from the
 * column's values; made when it is missing and the layer has a first grid
 * size. 0, -51 (logged) or the catalogue read's or the creation's status. */
int db_stgeom_rebuild_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
/* The catalogued grids into the layer and the index's srid into *srid:
 * 0, -64 without a catalogue row, -51. */
int db_stgeom_update_index_grids(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t *srid);

// ---- Writes of registered layers (st_write.cpp)
/* Stages the current feature's values as row 0 (no points; a measure range
 * of -1 is converted as it is); the arrays are laid out when missing. 0,
 * -12, -31 for a buffer that does not decode, or a conversion or srid
 * failure. */
int db_stgeom_set_insert_update_bind(DB_StreamRecord *stream);
/* Fills the object of the next row (rows buffered) from the values the
 * caller staged for it and the current feature's point count and entity
 * (no empty-shape code; a nil row's values are 0), with an empty points
 * LOB and the layer's ST srid. 0, -12 or the srid lookup's failure. */
int db_stgeom_set_migration_bind(DB_StreamRecord *stream);
/* Sets the recorded rows' shape column to NULL with one statement prepared
 * once per stream (after a failed bind or execute, prepared again next
 * time) and forgets them. 0 (a failed execute is reported in the stream's
 * error, not returned); -51 for a failed bind (error in the stream, the
 * rows kept for the next call); the registration lookup's failure; -66 for
 * a table, shape, row-id or where column that is no name; -37 for a
 * missing table; the prepare's failure. */
int db_stgeom_flush_null_shapes(DB_StreamRecord *stream);

// ---- Reads (st_fetch.cpp)
/* Row i's points of an object batch: at row 0 one LOB array read of the
 * whole fetched batch into per-row buffers (the inline points size), then
 * each row from its buffer, a longer one read once more on its own. 0, -12,
 * -31, -51. */
int db_stgeom_get_points_by_udt_locator_array(DB_StreamRecord *stream, int32_t row);
/* Clears the array read's amounts, offsets and sizes and empties its
 * locators; the status of that. */
int db_stgeom_reset_lobarrayread_params(DB_StreamRecord *stream);
/* Row i's points in full after its inline value was cut: as many bytes as
 * the head of row i's inline points announces, read through row i's
 * object's points locator (the points-only statement's object) into a
 * buffer of the stream (one per row while a search envelope is set), then
 * copied into the current feature. 0; -12; -31 for a malformed head; -51
 * for a failed read or a LOB shorter than announced (logged, the failed
 * read's error in the stream). */
int db_stgeom_get_points(DB_StreamRecord *stream, int32_t row);
/* Row i's points through the stream's copy of its points locator (made by
 * the batch's array read), read into the scratch buffer grown to what row
 * i's inline head announces; the stored head decides the size. 0, -12,
 * -31 for a malformed head or a value shorter than its head, -51. */
int db_stgeom_get_points_by_locator(DB_StreamRecord *stream, int32_t row);

// ---- Buffered feature inserts (feature_buffer.cpp)
/* A non-zero flag keeps the stream's flushes from calling it. */
int db_feature_set_no_auto_lock(DB_StreamRecord *stream, int32_t flag);

// ---- Fetched objects of unregistered tables (st_objects.cpp)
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
/* Appends "st_.<col>.entity,st_.<col>.numpts,st_.<col>.points" (the
 * layer's spatial column; the caller's alias st_) to the stream's SQL text
 * buffer, taken from the connection's pool when the stream has none. */
void db_stgeom_gen_select_cols(DB_StreamRecord *stream);

// ---- SDO_GEOMETRY rows (the stream's DB_SqlTypeRecord, stream->sqltype)
/* Releases the state's own work shape, buffers and records and empties it. */
void db_sqltype_free(DB_StreamRecord *stream);
/* The gtype a shape of the host entity type is written with on the
 * stream's layer; 0 for an unknown entity. */
int32_t db_sqltype_get_gtype(DB_StreamRecord *stream, int32_t entity);
/* The work shape takes the layer's coordinate reference. */
int db_sqltype_check_feature_coordrefs(DB_StreamRecord *stream);

// ---- Feature-table rows (QELBINARY, QELLOB, OGCWKB)
/* Appends ":sdo1" to an UPDATE; the point-only flag follows the layer's
 * shape bits (none of 0xc001c: points only). 0 or the append's status. */
int db_sqltype_add_update_stmt(DB_StreamRecord *stream, DB_SQLstring *sql);

// ---- Spatial-type columns and the row id of their tables
/* Finds a row-id column for the layer's table when its registration names
 * none: a one-column primary key with its own unique index, else the
 * first column of a one-column unique index, that is a 32-bit integer or a
 * NOT NULL NUMBER without precision; it becomes reg's rowid_column with
 * object_flags 0x1. 0 found or not; -65; -12; the lookup's status; -51. */
int db_sqltype_find_rowid_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                 void *unused, SE_Registration *reg);

// ---- Oracle spatial index of SDO_GEOMETRY layers
/* 0, or the Oracle error number (recorded, the DDL rolled back). */
int db_sqltype_drop_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
int db_sqltype_alter_index_rebuild(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* The grid rows of n fids, deleted by one execution whose ids are one
 * collection of the repository's QELNUMTAB bound to ":numtab". The DELETE
 * is prepared once per registered table (the host's registration lookup of
 * the layer's owner.table, or the given registration) in the connection's
 * generic statement cache, which grows rather than fills, so the kept
 * statement serves every list and `first` changes nothing. The init
 * prepares (once) and binds the ids; the execution binds the given ids
 * again and deletes (-1 when no statement is kept for the registration).
 * 0; -65 without the collection type; the
 * lookup's status; -12; -51 with the Oracle error in the connection and the
 * stream (an execution failure logged as well). */
int db_init_delete_spix_array(DB_StreamRecord *stream, int32_t first, int32_t n,
                              const int32_t *fids);
int db_execute_delete_spix_array(DB_StreamRecord *stream, const SE_Registration *registration,
                                 int32_t n, const int32_t *fids);
/* Merges a written feature's envelope and ranges, converted to plane units
 * of the stream layer's reference, into the stream extent; nothing for a
 * nil or empty shape or a layer without reference. 0 or -65. */
int db_feature_update_extent(DB_StreamRecord *stream, const struct COMPRESSED_FEATURE *feature);
/* The feature as OGC WKB in *buffer (grown as needed, capacity in
 * *capacity, owned by the caller); *size its bytes. 0, -65, -12 or a
 * mapped shape status (the buffer is then freed). */
int db_feature_to_wkb(struct COMPRESSED_FEATURE *feature, struct KvrCoordRefRecord *cref,
                      unsigned char **buffer, int32_t *capacity, int32_t *size);
/* 1 when the feature is an area of 5 points drawn along x first from a
 * corner (an optimised SDO rectangle), else 0. */
int db_is_feature_rectangle(const struct COMPRESSED_FEATURE *feature);

// ---- Grid spatial index of the feature-table storages
/* Claims the stream's spatial-index rows and prepares their INSERT. */
int db_init_insert_spix(DB_StreamRecord *stream);
int db_bind_insert_update_spix(DB_StreamRecord *stream);
/* Appends the feature's cells (inserting whenever the arrays fill up);
 * -60 when they exceed the connection's cap on a release before 10.1. */
int db_gen_feature_spix_records(DB_StreamRecord *stream, const struct COMPRESSED_FEATURE *feature);
/* The dimension bits of an SDO gtype: 0x10000 (z) or 0x80000 (measures)
 * for 3000 to 3999 (the measures for 3301, 3302, 3303, 3305, 3306, 3307),
 * both above 4000, none for 4000 and below 3000. */
int32_t db_sdo_gtype_dimension_flags(int32_t gtype);
/* Probes the spatial index behind the select's SDO_GEOMETRY column with a
 * three-dimensional window over the whole earth: *index_dims 3 when the
 * probe runs (rows or none), 2 when the index cannot serve it (ORA-29902).
 * A coordinate kind of 0 becomes 2 or 4 for a srid above 0. 0; -51 (error
 * on the connection); -66. */
int db_sdo_get_query_sidx_properties(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                                     const SE_WCHAR *column, int32_t srid, int32_t *coord_kind,
                                     int32_t *index_dims);
/* Appends that clause after a blank to sql, by the spatial-index kind the
 * layer's grid sizes name (SES_layerinfo_get_spatial_index): none (-1)
 * appends nothing; only none given (0) and an index the type builds (-2)
 * take the clause. 0; -318 for any other kind; -65. */
int db_sqltype_gen_index_parameters(DB_ConnectionRecord *conn, std::u16string *sql,
                                    const SE_LayerRecord *layer,
                                    const struct DB_SDO_LAYER_CONFIG *sdo);

// ---- Grid spatial index of the feature-table storages
/* The rewrite of db_stgeom_parse_where_clause on a clause: true with *out
 * when anything was replaced. With marked, a reference becomes the marked
 * version clause's attribute column (q.st_area$, q.st_len$). */
bool db_stgeom_rewrite_where_clause(const SE_WCHAR *clause, const SE_WCHAR *qualifier,
                                    const SE_WCHAR *column, std::u16string *out,
                                    bool marked = false);

}  // extern "C"

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_geometry.h). */
#ifdef __cplusplus
extern "C" {
#endif

/* The cells of a range, INT64_MAX when they are more than that (a feature
 * whose envelope spans billions of cells a side); 0 for an inverted range. */
int64_t db_grid_cell_count(const DB_GRID_ENVP *range);

/* Each level's range up to the first grid size of 0 as four VARNUM values
 * of DB_GRID_VARNUM_BYTES each (min gx, min gy, max gx, max gy), the levels
 * one after the other. */
void db_grid_envps_to_varnums(const DB_GRID_ENVP ranges[DB_GRID_LEVELS],
                              const int64_t grid_sizes[DB_GRID_LEVELS], unsigned char *out);

/* Lays the seven spatial-index row arrays (fid, gx, gy, eminx, eminy,
 * emaxx, emaxy) over the stream's spatial-index buffer, claiming one from
 * the connection's pool first unless ready is non-zero; clears the row
 * count and the search counters and sets the capacity. A stream that
 * holds no buffer (a search of a layer without grid) gets no arrays, and
 * db_gen_feature_spix_records refuses it with -65. 0 or the claim's
 * status. */
int db_stream_spix_buffer_alloc(DB_StreamRecord *stream, int32_t ready);

/* The database's bounding rectangle of the layer's SDO_GEOMETRY values
 * (SDO_AGGR_MBR) over the construct's tables and where clause, into *env
 * and zm (minz, minm, maxz, maxm). A column without usable values leaves
 * both as the caller set them. 0; -27 for a NULL ordinate (outputs as
 * they were); -66 for a layer name that cannot be spliced; the prepare's,
 * fetch's (the Oracle error recorded on the connection) or reader's
 * status. */
int db_sqltype_get_aggr_mbr(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                            const struct SE_SQL_CONSTRUCTW *construct, struct KvrShapeEnvelope *env,
                            double *zm);

#ifdef __cplusplus
}
#endif

/* db_geometry.h -- the operations of the geometry storage subsystem that
 * other subsystems call: feature-table rows of the QELBINARY, QELLOB and
 * OGCWKB storages with their grid spatial index, SDO_GEOMETRY rows (the
 * stream's DB_SqlTypeRecord) and the Oracle spatial index of SDO layers.
 * The SDO_GEOMETRY codec's records are declared in include/db_sdo_geometry.h;
 * the ST_GEOMETRY services still answer from geometry_pending.cpp until
 * their modules land.
 */
#ifndef DB_GEOMETRY_H
#define DB_GEOMETRY_H

#include "db_connection.h"
#include "db_sdo_geometry.h"
#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The installed ST_GEOMETRY release and owner into the connection; 0, -1015
 * when the type is not installed, or a negative status. */
int db_stgeom_get_release(DB_ConnectionRecord *conn);
/* srid -999 and properties 0 when the column is not catalogued; 0, -433
 * without an ST_Geometry owner, or a recorded Oracle failure. */
int db_stgeom_get_srid_from_geom_cols(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                      const SE_WCHAR *table, const SE_WCHAR *column, int32_t *srid,
                                      int32_t *properties);
/* The ST_GEOMETRY spatial index table of a table; 0 or a non-zero status. */
int db_stgeom_get_spix_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, SE_WCHAR *out);
/* ---- SDO_GEOMETRY rows (the stream's DB_SqlTypeRecord, stream->sqltype) --- */
/* Status of a gtype below 2000 or a value the codec cannot build. */
#define DB_SDO_BAD_GTYPE (-199)

/* Empties the SDO_GEOMETRY state of a new stream (build-feature 1, index
 * dimensions and export dimension code -1); 0. */
int db_sqltype_init(DB_StreamRecord **place);
/* Releases the state's own work shape, buffers and records and empties it. */
void db_sqltype_free(DB_StreamRecord *stream);
/* Base type of an SDO gtype (1 point ... 7 multipolygon, 0 unknown), -199
 * below 2000. */
int S_get_base_gtype(int32_t gtype);
int S_dltt_gtype_hasMs(int32_t gtype);
int S_dltt_gtype_hasZs(int32_t gtype);
/* The gtype a shape of the host entity type is written with on the
 * stream's layer; 0 for an unknown entity. */
int32_t db_sqltype_get_gtype(DB_StreamRecord *stream, int32_t entity);
/* The work shape takes the layer's coordinate reference. */
int db_sqltype_check_feature_coordrefs(DB_StreamRecord *stream);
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
 * nothing for a layer of id -1. 0 or the failure (recorded on the stream). */
int db_sqltype_prepare_feature_query(DB_StreamRecord *stream);
int db_sqltype_bind_columns2(DB_StreamRecord *stream, DB_SDA_DEF *sda);
int db_sdo_bind_column(DB_StreamRecord *stream, DB_SDA_DEF *sda);
int db_sqltype_bind_columns(DB_StreamRecord *stream, DB_SDA_DEF *sda);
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
/* Claims the bind buffers for an array insert through main_sda and binds
 * the object (":a<n>" in unregistered insert mode, else ":sdo1"). */
int db_sqltype_alloc_insert_feature_array(DB_StreamRecord *stream);
/* Appends ":sdo1" to an UPDATE; the point-only flag follows the layer's
 * shape bits (none of 0xc001c: points only). 0 or the append's status. */
int db_sqltype_add_update_stmt(DB_StreamRecord *stream, DB_SQLstring *sql);

/* Finds the layer's shape column among the names of an insert or update
 * (a qualified name matches by its last part; shape_fetched and
 * shape_position) and, for annotation or CAD layers (not flag 0x20), the
 * reserved columns SE_ANNO_CAD_DATA and SE_ANNO_TEXT written bare; when the
 * shape column is there and neither reserved one is, they are appended in
 * sqltype.extended_columns behind the caller's names. 0, -65, -12. */
int db_sqltype_set_annocad_info(DB_StreamRecord *stream, const SE_WCHAR *const *names,
                                int32_t count);

/* ---- Oracle spatial index of SDO_GEOMETRY layers ------------------------- */
struct DB_SDO_LAYER_CONFIG;
/* Creates the layer's index A<id>_IX1 with the keyword's SDO settings
 * (defaults: commit interval 100, maximum level 30); a first grid size of
 * -1 drops it instead; eflags 0x20: nothing. 0 (also when the column has an
 * index already), -114 for a column of no named type, -51 with the Oracle
 * error and the index type in the connection's error. */
int DB_sqltype_create_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
int db_sqltype_create_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                            const struct DB_SDO_LAYER_CONFIG *sdo);
/* 0, or the Oracle error number (recorded, the DDL rolled back). */
int db_sqltype_drop_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
int db_sqltype_alter_index_rebuild(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);
/* An index on table(column) with the caller's parameter text, else the
 * keyword's SDO_A_INDEX_SHAPE or SDO_INDEX_SHAPE text (PARAMETERS(' ')
 * without either). Names in their quoted form (-66 when one cannot be);
 * 0, -114, or -51 with the Oracle error recorded and the DDL rolled back. */
int db_sqltype_create_index_by_param(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     const SE_WCHAR *index, const SE_WCHAR *column,
                                     const SE_WCHAR *params, const SE_WCHAR *keyword);
/* The index of an unregistered table's column: 0, 1702 or 29879 as Oracle
 * answers, -66 for a name that is no identifier, else -51. */
int db_sdo_create_index_by_schema(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, const SE_WCHAR *column,
                                  const SE_WCHAR *index);
/* Dimensions the column's spatial index covers: 0, or -64 with *dims -1
 * when the column has none. */
int db_sqltype_get_sidx_dims(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                             const SE_WCHAR *table, const SE_WCHAR *column, int32_t *dims);

/* Most rows one list update names. */
#define DB_UPDATE_MAX_ROWS 100
/* Prepares the list update of n rows (row ids of 18 UTF-16 units each)
 * bound to the feature, and the grid deletion of their fids (first 1:
 * also the grid insert). -66 for n outside 1..100; -196 no feature-table
 * storage; -51. */
int db_init_update_features(DB_StreamRecord *stream, int32_t first, struct COMPRESSED_FEATURE *feature,
                            int32_t n, const SE_WCHAR *rowids, const int32_t *fids);
/* Prepares the update of the row of *fid. */
int db_init_update_one_feature(DB_StreamRecord *stream, struct COMPRESSED_FEATURE *feature,
                               int32_t *fid);
/* Rewrites the rows of the prepared update with stream->feature, deletes
 * the grid rows of the n fids and generates the new ones (inserted by the
 * caller's db_execute_insert_spix), and merges the extent. */
int db_execute_update_features(DB_StreamRecord *stream, int32_t n, const int32_t *fids);
/* The grid rows of n fids: prepared once, deleted by one array execution. */
int db_init_delete_spix_array(DB_StreamRecord *stream, int32_t first, int32_t n, const int32_t *fids);
int db_execute_delete_spix_array(DB_StreamRecord *stream, const SE_Registration *registration,
                                 int32_t n, const int32_t *fids);
/* Merges one written shape into the stream extent: envelope minx, miny,
 * maxx, maxy; zm minz, minm, maxz, maxm. Always 0. */
int db_layer_update_extent(DB_StreamRecord *stream, const double *envelope, const double *zm);

/* The feature as OGC WKB in *buffer (grown as needed, capacity in
 * *capacity, owned by the caller); *size its bytes. 0, -65, -12 or a
 * mapped shape status (the buffer is then freed). */
int db_feature_to_wkb(struct COMPRESSED_FEATURE *feature, struct KvrCoordRefRecord *cref,
                      unsigned char **buffer, int32_t *capacity, int32_t *size);
/* Fills the caller's feature (emptied first) with a compressed shape of
 * the WKB for the layer. 0, -65 or the failing step's status. */
int db_comp_feature_from_wkb(const unsigned char *wkb, int32_t size, const SE_LayerRecord *layer,
                             struct COMPRESSED_FEATURE *feature);
/* 1 when the feature is an area of 5 points drawn along x first from a
 * corner (an optimised SDO rectangle), else 0. */
int db_is_feature_rectangle(const struct COMPRESSED_FEATURE *feature);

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
/* Claims the stream's spatial-index rows and prepares their INSERT. */
int db_init_insert_spix(DB_StreamRecord *stream);
int db_bind_insert_update_spix(DB_StreamRecord *stream);
/* Appends the feature's cells (inserting whenever the arrays fill up);
 * -60 when they exceed the connection's cap on a release before 10.1. */
int db_gen_feature_spix_records(DB_StreamRecord *stream, const struct COMPRESSED_FEATURE *feature);
/* Inserts the buffered rows; a failure rolls the user transaction back. */
int db_execute_insert_spix(DB_StreamRecord *stream);

#ifdef __cplusplus
}

#include <string>
/* The PARAMETERS clause of an SDO index from the keyword's settings
 * (maximum level, commit interval, index text; -1 or empty: left out), or
 * an empty text when there is nothing to say. */
std::u16string db_sqltype_index_parameters(const struct DB_SDO_LAYER_CONFIG *sdo);
#endif

#endif /* DB_GEOMETRY_H */

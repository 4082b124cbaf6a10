/* feature_internal.h -- what the feature-table modules of the geometry
 * subsystem share among themselves (feature_rows.cpp, feature_updates.cpp,
 * feature_wkb.cpp, feature_locators.cpp, grid_index.cpp, sdo_rows.cpp);
 * other subsystems use db_geometry.h.
 */
#ifndef FEATURE_INTERNAL_H
#define FEATURE_INTERNAL_H

#include <stdint.h>

#include "db_cursor_slots.h"
#include "db_ora_errors.h"
#include "db_stream.h"

struct COMPRESSED_FEATURE;
struct KvrCoordRefRecord;

/* The three feature-table storages of a layer's eflags. */
#define DB_FEATURE_TABLE_STORAGES 0x13000000
/* Either bit: no grid spatial-index rows are written. */
#define DB_EFLAG_NO_SPIX_ROWS 0x40100000

#ifdef __cplusplus
extern "C" {
#endif

/* The host's registration of a table name (zeroed first): 0, -220 when
 * the table is not registered or the host gives no lookup, or the host's
 * status (sqltype_rowid.cpp). */
int db_sqltype_host_registration(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                 struct SE_Registration *out);

/* Statement source of the feature-table writers: 0 the stream's own
 * descriptors, 1 the cached statements of the stream's versioned-edit entry
 * (stream->edit_cache_entry). */
#define DB_FEATURE_STMT_OWN 0
#define DB_FEATURE_STMT_EDIT_CACHE 1
#define DB_EDIT_FEATURE_INSERT 0
#define DB_EDIT_SPIX_INSERT 1
/* The edit entry's cached feature insert or grid insert (which), its
 * statements allocated on first use; NULL for another statement source, a
 * stream without an entry, or memory that cannot be had. */
DB_ConnectionCursor *db_feature_edit_cursor(DB_StreamRecord *stream, int which);

/* OGCWKB rows (feature_locators.cpp). Binds ":row_id" of an INSERT ...
 * RETURNING ROWID INTO :row_id for its ROWIDs (one per execution
 * iteration; the caller sets sda->ret_capacity to the iterations of the
 * next execution) and makes the stream's LOB record hold locators for the
 * stream's array size (at most 250; 100 in update mode). 0, -12, -51. */
int S_LOB_bind_returning_rowids(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Puts the stream's LOB record in update mode for a list update of n rows
 * (locators for DB_UPDATE_MAX_ROWS rows); n 0 ends update mode. 0, -12,
 * -65 for n outside 0 to DB_UPDATE_MAX_ROWS. */
int db_LOB_set_update_rows(DB_StreamRecord *stream, int32_t n);
/* The locators of `rows` rows, locked and in fid order, into the LOB
 * record's locator array: the rows whose ROWIDs the last execution of the
 * feature INSERT or UPDATE returned. 0, DB_ORA_NO_DATA when none came back, -12,
 * -51, -66 for more rows than were returned. */
int db_LOB_get_feat_descriptors(DB_StreamRecord *stream, int32_t rows);
/* Writes values[i] (sizes[i] bytes of WKB) through the locator of the i-th
 * of the rows db_LOB_get_feat_descriptors selects, the rows in fid order. 0, DB_ORA_NO_DATA when a
 * row's locator did not come back, or as above. */
int db_feature_write_wkb_rows(DB_StreamRecord *stream, int32_t rows, const void *const *values,
                              const int32_t *sizes);

/* The statement of the single-row feature INSERT for the stream's statement
 * source; NULL for another source or when the cached one cannot be had. */
DB_SDA_DEF *db_feature_insert_sda(DB_StreamRecord *stream);
/* The statement an SDO_GEOMETRY or ST_GEOMETRY write binds on: the stream's
 * main_sda (statement source 0; the adds-table insert of its versioned-edit
 * entry when the stream inserts through it, edit mode 1) or the adds-table
 * insert of its versioned-edit entry (1); NULL for another source or a
 * stream without an entry. */
DB_SDA_DEF *db_spatial_write_sda(DB_StreamRecord *stream);
/* value in system units -> *out in plane coordinates of axis 1 (x), 2 (y),
 * 3 (z) or 4 (m) of cr (st_value.cpp); any other axis leaves *out alone
 * (0). The shape library's status. */
int S_convert_to_plane(int64_t value, double *out, const struct KvrCoordRefRecord *cr, int axis);
/* 1 when grid rows are kept for the layer flags (a feature-table storage
 * without either no-index bit), else 0. */
int db_spix_maintained(int32_t eflags);
/* 0 when the feature's points buffer decodes within its allocation and
 * agrees with the record's entity, point count and envelope; otherwise
 * SE_INVALID_SHAPE (nothing of the record changes). */
int db_feature_check_sound(const struct COMPRESSED_FEATURE *feature);
/* Refuses a feature the layer cannot store (-31, -196, -400), then reads
 * the layer again and converts the feature's envelope, z and measures into
 * the stream's conversion buffers and its area and len into plane units.
 * sound_checked 1: the caller has had db_feature_check_sound pass on this
 * very buffer, which is not decoded again. */
int db_feature_prepare_row(DB_StreamRecord *stream, struct COMPRESSED_FEATURE *feature,
                           int sound_checked);
/* The points column's value: the compressed buffer, or the feature's WKB
 * (a new buffer in *wkb, freed by the caller) for OGCWKB layers. */
int db_feature_points_value(DB_StreamRecord *stream, struct COMPRESSED_FEATURE *feature,
                            unsigned char **wkb, const void **value, int32_t *size);
/* The points of f before the single-row INSERT (or one-row UPDATE) runs:
 * bound as ":points", or for an OGCWKB layer converted into *wkb (*points,
 * *size: the bytes to write through the row's locator after the execute,
 * freed by the caller) with the statement's ROWID return bound. 0, an Oracle error number
 * of the bind, or a status. */
int db_feature_points_before(DB_StreamRecord *stream, DB_SDA_DEF *sda, struct COMPRESSED_FEATURE *f,
                             unsigned char **wkb, const void **points, int32_t *size);
/* Where the values of one feature-table row lie for its INSERT: fid (NULL:
 * not bound), point count, entity, the eight plane values (eminx, eminy,
 * emaxx, emaxy, eminz, emaxz, min_measure, max_measure) with the measures'
 * indicator, area, len and, for annotation layers, the 510-byte text.
 * row_skip 0 binds one row; otherwise the pointers are those of the first
 * of an array of row records row_skip bytes apart (one per iteration). */
typedef struct DB_FeatureRowBinds {
  int32_t *fid;
  int32_t *numofpts;
  int16_t *entity;
  double *values;
  int16_t *measure_ind;
  double *area;
  double *len;
  SE_WCHAR *anno_text;
  ub4 row_skip;
} DB_FeatureRowBinds;
/* Binds the INSERT's placeholders other than ":points" to r; 0 or the
 * Oracle error of the failing bind. */
int db_feature_bind_row_values(DB_StreamRecord *stream, DB_SDA_DEF *sda,
                               const DB_FeatureRowBinds *r);
/* Merges the conversion buffers into the stream extent; 0. */
int db_feature_merge_extent(DB_StreamRecord *stream);

/* The layer's three grid sizes in system units (0 for no level); a mapped
 * shape-library status. */
int db_layer_grid_sizes_system(const SE_LayerRecord *layer, int64_t g[3]);
/* The cells an envelope (system units) takes in the grid index: the range
 * of its level by the level rule, or the single overflow cell (-1, -1)
 * for a layer without first grid size or past the cap of cells per
 * feature; -60 past the cap on a release before 10.1. */
struct DB_GRID_ENVP;
int db_feature_grid_range(DB_ConnectionRecord *conn, const int64_t g[3], const int64_t envelope[4],
                          struct DB_GRID_ENVP *range);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <utility>
#include <vector>
/* The cells a sparse layer's grid index keeps for the feature (its shape
 * expanded, envelope in system units): the cells of the first level whose
 * squares the shape meets, a level of more than four giving way to the
 * next (grid_index.cpp). 0, -60 past the connection's cells cap, or the
 * shape library's status mapped. */
int db_sparse_feature_cells(DB_ConnectionRecord *conn, const struct COMPRESSED_FEATURE *feature,
                            const int64_t g[3], std::vector<std::pair<int64_t, int64_t>> *cells);
/* A buffered writer's grid rows of the feature, written by none until its
 * flush: into the arrays while they have room, the others appended to
 * *rest (seven values a row: fid, gx, gy, eminx, eminy, emaxx, emaxy).
 * All or none: a refused feature (-60, more cells than a feature may take)
 * leaves the arrays and *rest as they were. db_gen_feature_spix_records's
 * statuses (grid_index.cpp). */
int db_stage_feature_spix_records(DB_StreamRecord *stream, const struct COMPRESSED_FEATURE *feature,
                                  std::vector<int64_t> *rest);
/* The staged grid rows inserted: the arrays', then rest's in their order
 * (the arrays inserted whenever full). rest is emptied, and on a failure
 * the arrays too. 0 or db_execute_insert_spix's status. */
int db_insert_staged_spix_rows(DB_StreamRecord *stream, std::vector<int64_t> *rest);

#include <string>
/* Prepares sql with nbinds binds in sda, a statement of the stream's own
 * or the statement of a record of its edit cache's entry (feature or grid
 * insert): a record already prepared is left as it is; a record's parse
 * counts once among the connection's held statements, however often it is
 * set up before it runs (feature_rows.cpp). 0 or the prepare's status,
 * sda freed then. */
int db_feature_statement_prepare(DB_StreamRecord *stream, DB_SDA_DEF *sda,
                                 const std::u16string &sql, int32_t nbinds);
/* Lets a failed statement of the stream go: freed, and when it is an edit
 * cache record's, the record is no longer prepared and its parse no longer
 * counted, so the next stream handed the record parses it again. */
void db_feature_statement_release(DB_StreamRecord *stream, DB_SDA_DEF *sda);
#endif

#endif /* FEATURE_INTERNAL_H */

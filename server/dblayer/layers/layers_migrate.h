/* layers_migrate.h -- the storage migrations of a layer as the driver
 * (dblayer_migrate) calls them, and the catalogue writers they share (C++
 * only, inside the layers subsystem).
 *
 * Each migration takes the layer record (a copy it changes in place), runs
 * under the table's conversion lock, sets registration flag 0x200000 before
 * its first irreversible step and clears it after its last, and returns 0
 * or the failing step's status. Each rollback returns 0 and ignores what
 * it finds missing.
 */
#ifndef LAYERS_MIGRATE_H
#define LAYERS_MIGRATE_H

#include <string>

#include "db_layers.h"

/* TABLE_REGISTRY rewritten from the record, committed when commit is set;
 * 0 or the writer's status. */
int S_update_table_registry(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t commit);
/* RENAME of the registration's multiversion view to new_name, then the
 * registration written with it (committed); -51 when the RENAME fails. */
int S_rename_imv_view_name(DB_ConnectionRecord *conn, SE_Registration *reg,
                           const SE_WCHAR *new_name);

/* Registry rename: the first registered column of table ("owner.table")
 * named old_name gets new_name (and flags unless negative); the column
 * list is the host's, else the registry's. 0, or the list's or writer's
 * status; a table without such a column writes nothing. */
int db_layer_registry_rename(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                             const SE_WCHAR *old_name, const SE_WCHAR *new_name, int32_t flags);
/* Takes (take set) or releases the conversion lock of "[owner.]table",
 * the connection user's table; the lock's status. */
int db_layer_conversion_lock(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t take);
/* The last steps of every migration: flag 0x200000 cleared, the
 * registration's described selects and the cached layer forgotten,
 * committed, the conversion lock released. The first failure. */
int db_layer_end_migration(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                           const SE_Registration *reg, int32_t layer_id);

/* LONG RAW to BLOB (dblayer_migrate_lob). */
int db_layer_migrate_lraw_to_blob(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                  const SE_WCHAR *keyword);
int db_layer_rollback_lraw_to_blob_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
int S_layer_rollforward_lraw_to_blob_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                               const SE_WCHAR *keyword);
/* A QELLOB layer's feature table finished: POINTS changed to BLOB when it
 * is still LONG RAW (the change refused after the catalogue said QELLOB),
 * its LOB cache and indexes otherwise. 0 or the first failing statement's
 * status. */
int db_layer_finish_lob_points(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                               const SE_WCHAR *keyword);
/* The first half of both migrations of a QELBINARY layer: under the
 * conversion lock (taken here) flag 0x200000 set, the spatial column's
 * registry flags and LAYERS made QELLOB (layer_config the keyword when
 * take_keyword is set), then the points column converted. On failure the
 * transaction is rolled back and the lock released. */
int db_layer_convert_lraw_points(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                 const SE_WCHAR *keyword, const SE_WCHAR *table,
                                 SE_Registration *reg, int32_t take_keyword);
/* The feature table's points become a BLOB and its indexes are rebuilt. */
int S_layer_alter_lraw_to_blob(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                               const SE_WCHAR *keyword);

/* The ST spatial index A<layer id>_IX1 of table ("owner.table") and, when
 * adds is not empty, the adds index of the same name on adds, with the
 * keyword's settings; nothing for a load-only layer or one whose grid
 * sizes are all 0. The layer is written in load-only mode around the
 * build (an index of that name dropped first) and written out of it once
 * both are made; a failure leaves the record and LAYERS in load-only
 * mode. 0 or the first failing step's status (dblayer_migrate_precision). */
int db_layer_create_st_indexes(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                               const SE_WCHAR *keyword, const SE_WCHAR *table,
                               const SE_WCHAR *adds);

/* To ST_GEOMETRY (dblayer_migrate_st). */
int db_layer_migrate_lraw_to_stgeom(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                    const SE_WCHAR *keyword);
int db_layer_migrate_blob_to_stgeom(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                    const SE_WCHAR *keyword);
int db_layer_migrate_sdo_to_stgeom(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                   const SE_WCHAR *keyword);
int db_layer_rollback_lraw_to_stgeom_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
int db_layer_rollback_blob_to_stgeom_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
int db_layer_rollback_sdo_to_stgeom_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer);
int S_layer_rollforward_blob_to_stgeom_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                                 const SE_WCHAR *keyword);
/* The text of a copy block: for each row r of the select cursor, the
 * update given (reading r's columns), a COMMIT after every 100 rows and
 * once more after the last; the outcome in :sql_code and :error_string, as
 * db_package_run reads it (dblayer_migrate_lob). */
std::u16string db_layer_copy_block(const std::u16string &cursor, const std::u16string &update);
/* Fills column of table (either "owner.table") with the ST_GEOMETRY of
 * each row's feature in the feature table (the spatial column holds its
 * fid; rows without a feature keep NULL), srid auth_srid, the stored
 * attributes and points BLOB unchanged: one PL/SQL block, committing after
 * every 100 features and after the last. 0; -66 for a name that does not
 * quote; -51 with the Oracle error recorded when the block cannot run; a
 * code the block raised, from -20998 to -20001, as code + 20000, any other
 * as -51 with the code as the Oracle number, either with "Error executing
 * plsql to copy blob points from gtt to B/A table" and the raised text. */
int db_layer_copy_gtt_blob_to_stgeom(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     const SE_WCHAR *feature, const SE_WCHAR *column,
                                     const SE_WCHAR *spatial_column, int32_t auth_srid);
/* Fills column of table ("owner.table" or a table of the user) with the
 * ST_GEOMETRY of each row's SDO_GEOMETRY in sdo_column, through the
 * database's WKB of the value (SDO_GEOMETRY.get_wkb) and the ST
 * constructor from WKB, srid auth_srid, by row id; rows with a NULL value
 * keep NULL. One PL/SQL block, committing after every 100 rows and after
 * the last. 0; -65 for a null argument; -66 for a name that does not
 * quote; -51 with the Oracle error recorded when the block cannot run; a
 * raised code as db_layer_copy_gtt_blob_to_stgeom answers it, with "Error
 * executing plsql to copy sdo_geom to_wkb to st_geometry from_wkb to B/A
 * table" (a value the constructor refuses raises -20041: -41). For the
 * host: no migration of this library calls it. */
int db_layer_copy_sdogeomwkb_to_stgeom(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                       const SE_WCHAR *sdo_column, const SE_WCHAR *column,
                                       int32_t auth_srid);
/* The spatial column a layer named before a migration to ST_GEOMETRY
 * switched it to QEL_CONVERSION, as GEOMETRY_COLUMNS keeps it for the
 * layer's table (first row) into out (DB_COLUMN_NAME_UNITS): 0, the
 * prepare's status, or -51 with the Oracle error recorded (no row
 * included). */
int db_layer_former_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, SE_WCHAR *out);
/* The roll-forward of an SDO_GEOMETRY layer's attempt stopped while the
 * layer named QEL_CONVERSION and the former column (former) still stood
 * beside it. */
int S_layer_rollforward_sdo_to_stgeom_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                                const SE_WCHAR *former, const SE_WCHAR *keyword);
/* Fills QEL_CONVERSION of table (the layer's business or adds table,
 * "owner.table") with the ST_GEOMETRY of each row's SDO_GEOMETRY value,
 * keyed by the registered row-id column; rows with a NULL value keep NULL.
 * Commits every 100 rows and at the end. 0; -83 for a table with an
 * SE_ANNO_CAD_DATA column; -186 without a row-id column; the reader's
 * status (-31, -27 ... for a value the codec refuses); -51 with the
 * Oracle error recorded (the open transaction rolled back). keyword is
 * not used. */
int db_layer_copy_sdocad_to_stgeom(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                   const SE_WCHAR *table, const SE_WCHAR *keyword);
/* Every ST_GEOMETRY value of basic precision in the layer's column of table
 * ("owner.table": the business or adds table) rewritten at high precision
 * (values of high precision are skipped), keyed by the registered row-id
 * column; commits every 100 rows and at the end. 0; -186 without a row-id
 * column; a read or conversion status; -51 with the Oracle error recorded
 * (the open transaction rolled back). */
int S_update_mixed_precision_stgeom_to_high(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                            const SE_WCHAR *table);
/* Fills QEL_CONVERSION of table (business or adds table of a feature-table
 * layer of mixed precision) with each row's feature (the spatial column
 * holds its fid) as an ST_GEOMETRY of high precision, srid auth_srid; rows
 * without a feature keep NULL. Commits every 100 rows and at the end. 0; a
 * read or conversion status; -51 with the Oracle error recorded. */
int S_copy_mixed_precision_lob_to_stgeom(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                         const SE_WCHAR *table, int32_t auth_srid);
/* ST_GEOMETRY of mixed precision to high precision (dblayer_migrate_precision):
 * the rows, then the layer without its secondary reference and its index
 * made again; resumable through registration bits 0x800000 and 0x1000000. */
int db_layer_migrate_stgeom_precision(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                      const SE_WCHAR *keyword);

#endif /* LAYERS_MIGRATE_H */

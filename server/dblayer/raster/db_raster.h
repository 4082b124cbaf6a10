/* db_raster.h -- the operations of the raster column subsystem that the
 * host and other subsystems call (catalogue, storage objects, upkeep,
 * rasters and bands), and the XML document writer (Xerces initialisation,
 * the XML error object, DOM documents written out as text) that the XML
 * column subsystem shares.
 */
#ifndef DB_RASTER_H
#define DB_RASTER_H

#include "db_connection.h"
#include "db_host_records.h"
#include "db_raster_records.h"
#include "db_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SE_LogFile;
struct DB_RasterColumnCache;

/* Every operation returns 0 or a negative status. A failing statement
 * leaves its Oracle error as the connection's extended error (-51), logged
 * with the operation's name; a package refusal -20998..-20001 is the code
 * plus 20000 with "Error executing <owner>.rastercolumns_util.<method>". */
#define DB_RASTER_COMMIT_BYTES 0x400000 /* tile bytes between commits */

/* ---- Catalogue (raster_columns.cpp) -----------------------------------------
 * Writes go through the rastercolumns_util package in the caller's
 * transaction. The insert stamps cdate, writes database_name NULL, an empty
 * description or keyword as NULL, and the srid found or made for coordref
 * (NULL without one). The update writes description, keyword, minimum id and
 * mask, then the srid: a reference shared with another raster column or a
 * layer gets a srid of its own, else its text is updated in place. */
int DB_sp_rastercolumn_def_insert(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record);
/* Removes the cache entry first; -226 when there is no such row. */
int DB_sp_rastercolumn_def_delete(DB_ConnectionRecord *conn, int32_t rastercolumn_id);
int DB_sp_rastercolumn_def_update(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record);
/* Storage migration: description, column name and mask. */
int db_sp_rastercolumn_def_update(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record);
/* The raster column's table takes the new name. */
int DB_sp_rastercolumn_def_rename(DB_ConnectionRecord *conn, int32_t rastercolumn_id,
                                  const SE_WCHAR *name);
/* Does nothing; 0. */
int DB_rastercolumn_grant_qel_privileges(DB_ConnectionRecord *conn);

/* Reads try the connection's cache first. The caller's coordref (may be
 * null; its text buffer 1024 bytes) is filled, or the pointer cleared when
 * the raster column has no srid. NULL description, database or keyword read
 * as empty, a NULL minimum id as 1; permissions are the user's privileges
 * on the table (30 for the user's own). -65 null record; -226 no row (record
 * unchanged); -12 the cache cannot take the entry. */
int DB_rastercolumn_get_info_by_id(DB_ConnectionRecord *conn, void *unused, int32_t id,
                                   SE_RasterColumnRecord *out);
/* table: unqualified (the user's) or "owner.table"; column may be null
 * (the table's first raster column). -65 also for an empty table. */
int DB_rastercolumn_get_info_by_name(DB_ConnectionRecord *conn, void *unused, const SE_WCHAR *table,
                                     const SE_WCHAR *column, void *unused2,
                                     SE_RasterColumnRecord *out);
/* The raster columns on whose tables the user holds SELECT, by id, as one
 * block (records, then their coordinate references and texts) the caller
 * frees with free(); null and 0 when there are none or on failure. */
int DB_rastercolumn_get_info_list(DB_ConnectionRecord *conn, SE_RasterColumnRecord **list,
                                  int32_t *count);
/* Ids of the raster columns whose storage views select from base_id's
 * tables, as an array the caller frees; null and 0 when none. */
int DB_view_rastercolumn_get_ids(DB_ConnectionRecord *conn, int32_t base_id, int32_t *count,
                                 int32_t **ids);
/* The host's raster time-last-modified, or the current time in seconds. */
uint32_t db_rastercolumn_get_TLM(DB_ConnectionRecord *conn);
/* Sets up the stream's raster column from the first table of the query
 * whose registration has a raster column selected (by name or "*"). 0; -25
 * when its permissions share no bit with privileges; -247 when a second
 * table's raster column is selected; the read's status. */
int db_raster_column_init(DB_StreamRecord *stream, int32_t ncolumns, SE_WCHAR **columns,
                          int32_t ntables, SE_WCHAR **tables, int32_t privileges);

/* ---- Storage table names (raster_table_names.cpp) -------------------------
 * "<owner>.QEL_<RAS|BND|AUX|BLK|RDT>_<id>" with the raster column's owner,
 * unqualified when its catalogue row cannot be read. */
void db_make_raster_table_name(DB_ConnectionRecord *conn, void *context, int32_t id, SE_WCHAR *out);
void db_make_band_table_name(DB_ConnectionRecord *conn, void *context, int32_t id, SE_WCHAR *out);
void db_make_auxiliary_table_name(DB_ConnectionRecord *conn, void *context, int32_t id,
                                  SE_WCHAR *out);
void db_make_block_table_name(DB_ConnectionRecord *conn, void *context, int32_t id, SE_WCHAR *out);
void db_make_sdo_raster_table_name(DB_ConnectionRecord *conn, void *context, int32_t id,
                                   SE_WCHAR *out);

/* ---- Storage objects (raster_storage.cpp) -----------------------------------
 * Native kinds (0 LONG RAW, 1 BLOB): raster, band, auxiliary and block
 * tables; ST_Raster (3): auxiliary and block tables of BLOBs, a QEL.ST_RASTER
 * column and its trigger; GeoRaster (2): the raster data table of
 * MDSYS.SDO_RASTER blocks, an SDO_GEORASTER column and Oracle's GeoRaster
 * DML trigger. */
/* Checks the owner (-96), the column name (-443 when it is the table's),
 * chooses the kind from RASTER_STORAGE when the mask has none, and checks an
 * existing column (-114 wrong type, -26 NOT NULL integer). The record's
 * owner and column are upper-cased and its table left unqualified. */
int DB_rastercolumn_verify_table(DB_ConnectionRecord *conn, SE_RasterColumnRecord *record);
/* The storage tables of the record's kind (QEL_RAS_n, QEL_BND_n,
 * QEL_AUX_n, QEL_BLK_n; QEL_AUX_n, QEL_BLK_n; QEL_RDT_n) with the DBTUNE
 * clauses, each given the user table's grants. */
int DB_rastercolumn_create_tables(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record);
/* Locks all storage tables NOWAIT (-225 when another connection holds one)
 * and drops them; tables already gone are passed over. */
int DB_rastercolumn_drop_tables(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record);
/* Adds the INTEGER column, its index qel_rix_n (not unique on a history
 * table) and the trigger; on a multiversioned table also the adds table's
 * column and index qel_rix_n_a. */
int DB_rastercolumn_alter_user_table(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                     const SE_Registration *registration);
/* Trigger RASTER_LAYER_n on the user table (table is not used by native
 * storage). */
int DB_rastercolumn_create_user_trigger(DB_ConnectionRecord *conn,
                                        const SE_RasterColumnRecord *record);
int db_rastercolumn_create_user_trigger(DB_ConnectionRecord *conn,
                                        const SE_RasterColumnRecord *record, const SE_WCHAR *table);
/* Drops RASTER_LAYER_<id>; a missing trigger is no failure. */
int DB_rastercolumn_drop_user_trigger(DB_ConnectionRecord *conn, int32_t rastercolumn_id);
/* Views named for the record's id over the base raster column's tables. */
int DB_rastercolumn_create_views(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record);
int DB_rastercolumn_drop_views(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record);

/* ---- Upkeep (raster_upkeep.cpp) ----------------------------------------------
 * registration may be null (no adds table). */
/* Drops the column from the user table (and adds table); -37 when the
 * table does not exist. */
int DB_rastercolumn_set_null(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                             const SE_Registration *registration);
/* Empties the storage tables (-225 when one is locked) and sets the column
 * NULL in every row. */
int DB_rastercolumn_truncate_tables(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                    const SE_Registration *registration);
/* Privileges on the user table and the storage tables (UPDATE, INSERT or
 * DELETE add SELECT; UPDATE gives the storage tables all four). */
int DB_rastercolumn_grant_access(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                 int32_t privileges, int32_t grant_option, const SE_WCHAR *grantee);
/* privileges 0: nothing. */
int DB_rastercolumn_revoke_access(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                  int32_t privileges, const SE_WCHAR *grantee);
/* Deletes, with their bands, the rasters the trigger marked unreferenced;
 * each raster commits. Storage kinds 2 and 3: nothing. */
int db_rastercolumn_delete_orphan_rasters(DB_ConnectionRecord *conn,
                                          const SE_RasterColumnRecord *record);
/* Deletes the rasters among the log's ids that neither the table nor its
 * adds table references. */
int db_rastercolumn_delete_orphan_rasters_by_log(DB_ConnectionRecord *conn,
                                                 const SE_Registration *registration,
                                                 const SE_RasterColumnRecord *record,
                                                 const struct SE_LogFile *log, int32_t commit);
/* Deletes, with their bands, the rasters among ids that neither the table
 * nor its adds table references any more; each raster commits. For the
 * rasters rows deleted from a multiversioned table gave up (its trigger,
 * which marks them, is off while it is versioned). Storage kinds 2 and 3:
 * nothing. */
int db_rastercolumn_delete_unnamed_rasters(DB_ConnectionRecord *conn,
                                           const SE_Registration *registration,
                                           const SE_RasterColumnRecord *record, const int32_t *ids,
                                           int32_t count);

/* History copies (archiving): the rasters the source table's rows select
 * into the history table's raster column's own storage, in the caller's
 * transaction: native rasters with their bands, objects and tiles (LONG
 * RAW data as BLOBs); the objects and tiles of the bands ST_Raster values
 * name. Nothing for GeoRaster values, which keep naming the source's raster
 * data table (its trigger keeps the blocks any row of the schema names).
 * from: a table expression after FROM using :source_state_id and
 * :source_lineage_name, bound from select. */
int db_rastercolumn_create_history(DB_ConnectionRecord *conn, const SE_Registration *source,
                                   const SE_Registration *history, const SE_WCHAR *from,
                                   const struct DB_StateSelect *select);
/* The same for rasters not copied yet; subquery begins with its own FROM
 * and uses :start_id<c>, :state_id<c> and :lineage_name<c> of the two
 * subqueries list points to, each under its own suffix c. */
int db_rastercolumn_update_history(DB_ConnectionRecord *conn, const SE_Registration *source,
                                   const SE_Registration *history, const SE_WCHAR *subquery,
                                   const struct DB_ListSubquery *list);
/* After the history rows are written: their ST_Raster values of band
 * definitions name the history's raster column, so that the copies above
 * are theirs and the source's upkeep never reaches them. Other values need
 * nothing. 0 or a status. */
int db_rastercolumn_own_history(DB_ConnectionRecord *conn, const SE_Registration *source,
                                const SE_Registration *history);

/* ---- Rasters, bands and auxiliary objects (raster_rows.cpp) -------------------
 * Band writes commit when no user transaction is open; raster inserts
 * always commit. -65 for a null record or output. */
/* -234 when the raster id exists. */
int DB_raster_def_insert(DB_ConnectionRecord *conn, const SE_RasterRecord *raster);
/* Archiving in a table's own rows: each row version of the registration's
 * table whose roz_archive_oid is listed and that names a native raster
 * takes a copy of it (db_raster_copy), so that a closed version and the
 * current row copied from it hold one raster each; the raster itself stays
 * unmarked (the current row names it). Nothing for GeoRaster and
 * ST_Raster columns; nothing committed. 0; db_raster_copy's statuses; the
 * raster column lookup's. */
int db_rastercolumn_copy_row_rasters(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     const int32_t *oids, int32_t count);
/* Undoes db_rastercolumn_copy_row_rasters while the current rows copied
 * from the listed versions still stand (objects: their row ids): each
 * version takes back the raster its current row (the object's newest
 * version) names, the current row lets it go, and the copy is deleted with
 * its bands and tiles; nothing committed. 0; -51 with the Oracle error
 * recorded; the raster column lookup's or the raster delete's status. */
int db_rastercolumn_return_row_rasters(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                       const int32_t *oids, const int32_t *objects, int32_t count);
/* The native rasters the listed row versions name lose their unreferenced
 * mark (an undone archive update deletes rows that named them too);
 * nothing committed. 0; -51 with the Oracle error recorded; the raster
 * column lookup's status. */
int db_rastercolumn_keep_row_rasters(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     const int32_t *oids, int32_t count);
/* The raster's bands (tiles, auxiliary rows, band rows), then its row;
 * commit: commit the raster row's delete. */
int DB_raster_def_delete(DB_ConnectionRecord *conn, int32_t rastercolumn_id, int32_t raster_id,
                         int32_t commit);
/* -233 when there is no such raster. */
int DB_raster_get_info_by_id(DB_ConnectionRecord *conn, void *unused, int32_t rastercolumn_id,
                             int32_t raster_id, SE_RasterRecord *out);
/* The largest raster id of the column, 0 when it has none. */
int DB_raster_get_max_id(DB_ConnectionRecord *conn, int32_t rastercolumn_id, int32_t *out);
/* -232 when the band id, or the raster id and sequence number, exist. */
int DB_rasterband_def_insert(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band);
int DB_rasterband_def_update(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band);
/* The band's tiles, auxiliary rows and row. */
int DB_rasterband_def_delete(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band);
/* A band id without a row gives 0 and a cleared record (rastercolumn_id
 * set). */
int DB_rasterband_get_info_by_id(DB_ConnectionRecord *conn, void *unused, int32_t rastercolumn_id,
                                 int32_t rasterband_id, SE_RasterBandRecord *out);
/* The raster's bands by band id (raster id 0 or less: every band of the
 * column) as an array the caller frees; null and 0 on failure. */
int DB_rasterband_get_info_list(DB_ConnectionRecord *conn, int32_t rastercolumn_id,
                                int32_t raster_id, SE_RasterBandRecord **list, int32_t *count);
int DB_rasterband_get_max_id(DB_ConnectionRecord *conn, int32_t rastercolumn_id, int32_t *out);
/* The band's serialized object of type into a malloc'd buffer the caller
 * frees; a missing object gives size 0 with the buffer allocated.
 * GeoRaster storage keeps the raster's colour map (type 3) and the
 * statistics of layer rasterband_id (type 2) in its metadata: -210 for
 * another type, -235 for no raster, -311 for a layer without statistics,
 * -312 for a colour map of more than 512 entries. */
int DB_rasterband_get_serialized_object(DB_ConnectionRecord *conn, int32_t rastercolumn_id,
                                        int32_t raster_id, int32_t rasterband_id, int32_t type,
                                        void **buffer, int32_t *size);
/* Inserts or replaces the object (GeoRaster: a negative size removes it);
 * commit: commit it. */
int DB_rasterband_set_serialized_object(DB_ConnectionRecord *conn, int32_t rastercolumn_id,
                                        int32_t raster_id, int32_t rasterband_id, int32_t type,
                                        const void *data, int32_t size, int32_t commit);
/* *out 1 when more than one row of base and adds (owner-qualified tables,
 * their row-id column and raster column as SQL names) holds the raster id;
 * the statement is the caller's: prepared when prepare is set, reused
 * otherwise, freed by the caller. Failures are recorded in the stream. */
int db_is_raster_multiply_used(DB_StreamRecord *stream, const SE_WCHAR *base, const SE_WCHAR *adds,
                               const SE_WCHAR *rowid, const SE_WCHAR *column, int32_t raster,
                               int32_t prepare, DB_SDA_DEF *sda, int32_t *out);
/* From the rows of the states the SQL text states lists (ids or a
 * subquery): */
int db_raster_create_deleted_logfile_by_state(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                              const SE_WCHAR *table, const SE_WCHAR *states,
                                              struct SE_LogFile *target);
/* "DELETE FROM <table>" without commit; an empty name does nothing. */
int db_table_delete(DB_ConnectionRecord *conn, const SE_WCHAR *table);

/* ---- Tiles and pyramids (raster_tiles.cpp) -----------------------------------
 * Tiles of native (and ST_Raster) columns go to QEL_BLK_n as their 4-byte
 * little-endian length and bytes; GeoRaster blocks to QEL_RDT_n under the
 * raster id, the band id less 1 as their band number, without a length
 * (one insert each, never buffered). Stream operations record failures
 * in the stream, the others in the connection. */
/* Prepares the stream's tile inserts for its raster column. */
int db_init_insert_raster(DB_StreamRecord *stream);
/* Writes one tile: tile holds 4 reserved bytes and then length bytes
 * (length at most tile_size). Tiles whose length + 4 fits 16 bits are
 * buffered into array inserts of tiles of up to tile_size bytes; length 0
 * inserts what is buffered and commits (outside a user transaction).
 * Outside a user transaction every 4 MiB of tile bytes commit. -294 when
 * the stream's raster buffer (its last setting) cannot hold one tile; -66
 * for a length out of range. */
int DB_execute_insert_tile(DB_StreamRecord *stream, int32_t raster_id, int32_t band_id, int32_t row,
                           int32_t column, int32_t level, unsigned char *tile, int32_t length,
                           int32_t tile_size);
/* Saves the level-0 tile at the record's band, row and column (its band
 * id negated), without commit. */
int DB_stream_save_conflict_tile(DB_StreamRecord *stream, const SE_RasterTileRecord *tile);
/* Range upkeep over a band's tiles: the range is taken at the first level
 * and halved for each further one. Outside a user transaction the work is
 * committed in batches of rows. current: the band's current tiles, else
 * its saved copies. */
int DB_rasterband_delete_tiles(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                               const ENVELOPE *range, int32_t current);
/* Current level-0 tiles with a saved copy are deleted, then the copies
 * become current. */
int DB_rasterband_restore_tiles(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                                const ENVELOPE *range);
int DB_rasterband_delete_pyramid(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                                 const ENVELOPE *range, int32_t first, int32_t last,
                                 int32_t current);
/* Current tiles become saved copies. */
int DB_rasterband_save_pyramid(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                               const ENVELOPE *range, int32_t first, int32_t last);
/* Saved copies become current tiles. */
int DB_rasterband_restore_pyramid(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band,
                                  const ENVELOPE *range, int32_t first, int32_t last);

/* ---- Tile and pixel queries (raster_tile_query.cpp) -----------------------------
 * Tiles handed out point into the stream's buffer, valid until the next
 * one is asked for. ST_Raster and GeoRaster tile queries are made for each
 * fetched raster (its bands; its raster data table); GeoRaster band
 * numbers count from 0 in a constraint given to the stream and from 1 in
 * the tiles handed out. */
/* The stream takes constraint over (freed with free(), its bands too; may
 * be null: every band at level 0); tile_size is the largest tile. */
int DB_stream_set_raster_constraint(DB_StreamRecord *stream, SE_RasterConstraintRecord *constraint,
                                    int32_t x_offset, int32_t y_offset, int32_t tile_size);
/* Prepares the tile query of the constraint; -226 when the stream selects
 * no raster column; -294 when the raster buffer cannot hold a tile row. */
int DB_stream_init_raster_query(DB_StreamRecord *stream);
/* The next tile of raster_id under the constraint, its row and column
 * less the offsets; -4 after the last (the next call starts again). */
int DB_stream_fetch_tile(DB_StreamRecord *stream, int32_t raster_id, SE_RasterTileRecord *tile);
/* Positions a query of band's tiles at level inside window (shifted by the
 * offsets at level 0); pooled: on a pooled session of the connection
 * (outside a user transaction). georaster: band is the band number (from
 * 1) of raster_id in the column's raster data table. */
int DB_stream_query_pixel_data(DB_StreamRecord *stream, int32_t raster_id, int32_t band,
                               int32_t level, const ENVELOPE *window, int32_t x_offset,
                               int32_t y_offset, int32_t tile_size, int32_t georaster,
                               int32_t pooled);
/* The next tile of the pixel query (row and column written when both are
 * given, less the offsets at level 0); -4 when none is left. A GeoRaster
 * block is handed out whole with its own length. */
int DB_stream_next_pixel_data(DB_StreamRecord *stream, int32_t *row, int32_t *column,
                              unsigned char **data, int32_t *length, int32_t georaster,
                              int32_t georaster_length);

/* ---- Band lists of fetched rows (raster_band_query.cpp) ---------------------- */
/* A new execution of the stream's query: the next row reads its batch's
 * bands again. */
void db_raster_band_query_reset(DB_StreamRecord *stream);
/* For the row at slot of the stream's current array: on the first row of
 * a batch the bands of every raster the batch holds are read with one
 * statement (GeoRaster: from their metadata; ST_Raster: from the fetched
 * values, with no statement); value (the host's SE_RasterAttrRecord, may
 * be null) gets the row's raster id and bands (its list grown with
 * realloc; indicator 2: a value, else no bands). position is the raster
 * column's select-list position. -12; -51; -446 with the reason in the
 * stream for GeoRaster metadata that cannot be read. */
int db_raster_fetched_row_bands(DB_StreamRecord *stream, int32_t position, int32_t slot,
                                void *value, int16_t *indicator);

/* ---- ST_Raster values (raster_st_values.cpp) ------------------------------------
 * For a stream whose raster column is not of storage kind 3 these do
 * nothing and answer 0. Band definitions are written as one QEL.ST_RASTER
 * object bound to the column's placeholder and refilled for every row
 * (raster id, the rastercolumnID property, the bands; a NULL raster as
 * NULL); value kinds 3 and 4 bind ":stType", ":stContent" (and
 * ":stBandList") for each row. -12 when no object can be made; -51 with
 * the Oracle error in the stream. */
int db_bind_st_raster_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *name,
                             const void *value);
int db_st_raster_prepare_metadata(DB_StreamRecord *stream, const SE_RasterAttrRecord *value,
                                  DB_SDA_DEF *sda, int32_t is_null);
/* Defines the raster column (storage kind 2 or 3) at the select-list
 * position over the stream's fetch array of its object type. */
int db_raster_define_object_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t position);

/* ---- GeoRaster values (raster_georaster_write.cpp, _pyramid.cpp) ----------------
 * For a stream whose raster column is not of storage kind 2 these do
 * nothing and answer 0. A raster value is written as one SDO_GEORASTER
 * object bound to the column's placeholder and refilled for every row:
 * type, extent (0, 0, columns, rows), raster data table QEL_RDT_n, raster
 * id and the metadata document composed from its first band, its band
 * count and colour map (a NULL raster as NULL). -1 for an XML failure,
 * -12 when no object can be made, -51 with the Oracle error in the
 * stream. */
int db_bind_geor_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *name);
/* db_geor_prepare_metadata for a row's value; null: the row's raster is
 * NULL and the bound value is written NULL. */
int db_geor_prepare_value(DB_StreamRecord *stream, const SE_RasterAttrRecord *value);
/* Generates (max_level above 0, -1: as many levels as the blocks allow;
 * resampling 1 NN, 2 bilinear, 3 cubic) or deletes (max_level 0) the
 * pyramid of the raster the stream's table and where clause (by_row:
 * and ":a<n>" bound to row's last value) select, committed. -326 for a
 * multiversioned registration, -66 for another resampling type, -235 for
 * no row. */
int DB_geor_update_pyramid(DB_StreamRecord *stream, const SE_Registration *registration,
                           const STREAM_ROW *row, const SE_RasterColumnRecord *column,
                           const SE_RasterAttrRecord *value, int32_t by_row);

/* ---- Raster ids of stream rows and the stream's raster state (raster_stream.cpp) */
/* The raster id of the one row the update or delete stream's own where
 * clause (and parameters; with row_value also ":a<n>" bound to the row's
 * last value) selects; for the stream's own raster column the row's last
 * value (row_value) or the current raster id without a query. A
 * multiversioned registration's row is read as select's source state sees
 * the table (its base rows, adds and deletes). -235 no row, -83 more than
 * one ("selection not unique"). GeoRaster and ST_Raster storage return
 * the raster's bands too (a malloc'd array), none for native storage. */
int DB_stream_query_raster_id(DB_StreamRecord *stream, const SE_Registration *registration,
                              const struct DB_StateSelect *select, const SE_WCHAR *column,
                              const STREAM_ROW *row, int32_t row_value, int32_t *raster_id,
                              int32_t *band_count, SE_RasterBandRecord **bands);

/* ---- ST_Raster installer (st_raster_setup.cpp) -------------------------------
 * The ST_RASTER type family and the st_raster_util package of the
 * repository schema, from QELHOME/lib. run: installs when a unit is
 * missing, else brings outdated units up to date; 0, -1 (a script missing
 * or short, a version other than expected; logged), -492 (the library
 * check does not answer "Compatible"), -51 (an Oracle failure, recorded
 * and logged). Statements run before a failure stay. */
int DB_st_raster_setup_run(DB_ConnectionRecord *conn);
/* Drops the package, the library and the types (missing ones passed over;
 * a type still used by a column stays). 0 or -51. */
int DB_st_raster_setup_remove(DB_ConnectionRecord *conn);
/* 1 when every unit answers its expected version and the library exists,
 * else 0. */
int DB_st_raster_is_up_to_date(DB_ConnectionRecord *conn);
/* 1 when INSTALL_ST_RASTER is set (whatever its value), else 0. */
int DB_st_raster_setup_enabled(void);
/* 1 when the schema has no ST_RASTER type or one of a release the family
 * knows (from its first release to the one it ships), which the upgrade
 * brings up to date in place; 0 for a type whose release cannot be read or
 * is another: only dropping it (and the columns of the type with it) and
 * installing the family anew replaces it. -51 when the schema cannot be
 * read (recorded). */
int DB_st_raster_release_known(DB_ConnectionRecord *conn);
/* Drops the ST_RASTER type with everything of the type (its columns too)
 * and installs the family: 0 or the status of DB_st_raster_setup_run. */
int DB_st_raster_setup_reinstall(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

class QelCursor;

/* The ST_Raster installer over one connection, built for one call. */
class ST_RasterSetup {
 public:
  explicit ST_RasterSetup(DB_ConnectionRecord *conn) : m_conn(conn) {}
  virtual ~ST_RasterSetup();
  int run();
  int install();
  int upgrade();
  int remove();
  bool isUpToDate();
  bool typeReleaseKnown();
  int reinstall();
  static bool enabled();
  void createLibrary();
  bool libraryExists();
  bool verifyLibrary();
  void createPackages();
  bool packagesExist();
  bool verifyPackages(bool quiet);
  int getPackageVersion(const char *name, QelCursor &cursor);
  void grantPermissions();
  void removeAll();
  void executeSQLFile(const char *path, QelCursor &cursor);
  static void dos2unix(char *text);
  static int fileOpen(const char *path);
  static void fileClose(int fd);
  static int fileSize(int fd);
  static int fileRead(int fd, char *buffer, int size);
  void printError(const char *message);

 private:
  std::string libPath(const char *name);
  void runScripts(const struct ST_RasterUnit &p, bool declaration, QelCursor &cursor);
  template <class Step>
  int guarded(const char *where, Step &&step);
  DB_ConnectionRecord *m_conn;
};

/* ---- XML document writer (xml_writer.cpp) ----------------------------------
 * Xerces is initialised once per process by its first user and stays so;
 * XML failures travel as QelXMLError. */
#include <xercesc/util/XercesDefs.hpp>

#include "qel_log.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMError;
class DOMException;
class DOMLSOutput;
class DOMLSSerializer;
class DOMConfiguration;
class MemBufFormatTarget;
class SAXParseException;
class XMLException;
XERCES_CPP_NAMESPACE_END

class XercesLib {
 public:
  /* true when Xerces is ready (initialised now or before); a failure is
   * logged and gives false. */
  static bool initialize();
  /* Terminates Xerces when this class initialised it. */
  static void terminate();
  static bool m_isInitialized;
};

/* An XML failure: a code and a UTF-16 message of at most 4,095 units. */
class QelXMLError {
 public:
  static const int kMessageUnits = 4096;
  QelXMLError();
  QelXMLError(const char *message, int code);
  QelXMLError(const SE_WCHAR *message, int code);
  /* Code -1; the parser's message, ", line %d, char %d" when more than 96
   * units are left, then ", tag: " and tag when tag is not empty. */
  QelXMLError(const XERCES_CPP_NAMESPACE::SAXParseException &e, const SE_WCHAR *tag);
  QelXMLError(const QelXMLError &other);
  QelXMLError &operator=(const QelXMLError &other);
  ~QelXMLError() {}
  int code() const { return m_code; }
  const SE_WCHAR *message() const { return m_message; }
  static void print(const char *where, const XERCES_CPP_NAMESPACE::XMLException &e, SE_ERRLOG log);
  static void print(const char *where, const XERCES_CPP_NAMESPACE::DOMException &e, SE_ERRLOG log);

 private:
  void S_append(const SE_WCHAR *text);
  int m_code;
  SE_WCHAR m_message[kMessageUnits];
};

/* One document being composed, by one thread. Elements and attributes are
 * created from 8-bit texts; getXMLText's text belongs to the document and
 * stays valid until the next call or the document's destruction. */
class QelXMLDocument {
 public:
  QelXMLDocument();
  ~QelXMLDocument();
  QelXMLDocument(const QelXMLDocument &) = delete;
  QelXMLDocument &operator=(const QelXMLDocument &) = delete;
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name);
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name, const char *value);
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name, int value);
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name, bool value);
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name, double value);
  /* At most the first 3 values, each "%.16G" without trailing zeros. */
  XERCES_CPP_NAMESPACE::DOMElement *appendChild(XERCES_CPP_NAMESPACE::DOMElement *parent,
                                                const char *name, const double *values, int count);
  void setAttribute(XERCES_CPP_NAMESPACE::DOMElement *element, const char *name, const char *value);
  void setAttribute(XERCES_CPP_NAMESPACE::DOMElement *element, const char *name, int value);
  /* "%.14f" without trailing zeros, one digit kept after the point. */
  void setAttribute(XERCES_CPP_NAMESPACE::DOMElement *element, const char *name, double value);
  void initDOMWriter();
  void setWriterEncoding(const SE_WCHAR *encoding);
  void setWriterFeature(const SE_WCHAR *name, bool value);
  void getXMLText(void **text, int *length);

 private:
  const XMLCh *S_name(const char *text);
  const XMLCh *S_value(const char *text);
  XERCES_CPP_NAMESPACE::DOMDocument *m_doc;
  XMLCh m_name[8192];
  XMLCh m_value[8192];
  XERCES_CPP_NAMESPACE::DOMLSSerializer *m_writer;
  XERCES_CPP_NAMESPACE::DOMLSOutput *m_output;
  XERCES_CPP_NAMESPACE::DOMConfiguration *m_config;
  class QelDOMErrorHandler *m_handler;
  XERCES_CPP_NAMESPACE::MemBufFormatTarget *m_target;
};
#endif

#endif /* DB_RASTER_H */

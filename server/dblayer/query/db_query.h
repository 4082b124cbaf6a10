/* db_query.h -- the operations of the query-stream subsystem: the stream's
 * copy of the host's query description, the query plan, the statement
 * built from it, parameter markers and binds, and the releases other
 * subsystems call.
 */
#ifndef DB_QUERY_H
#define DB_QUERY_H

#include "db_connection.h"
#include "db_state_records.h"
#include "db_stream.h"
#include "qel_query.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The storages whose shapes are rows of the layer's feature table F<id>. */
#define DB_FEATURE_TABLE_STORAGE (DB_STORAGE_QELBINARY | DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB)

/* eflags bit of a layer whose features carry annotation text. */
#define DB_LAYER_ANNOTATION 0x200000

/* Query plan codes (DB_StreamQueryState.plan). */
#define DB_PLAN_ATTRIBUTES 1          /* attribute rows, no layer shape */
#define DB_PLAN_FEATURES 2            /* each attribute row with its shape */
#define DB_PLAN_SEARCH 3              /* spatial search, no attribute statement */
#define DB_PLAN_SEARCH_ATTR 4         /* spatial search with the attribute statement */
#define DB_PLAN_ATTRIBUTES_BY_FID 5   /* attribute rows; shape read by fid */
#define DB_PLAN_POINTS_SEARCH 10      /* points-only replacement of 3 */
#define DB_PLAN_POINTS_SEARCH_ATTR 11 /* points-only replacement of 4 */

/* A host parameter's type entry (8 bytes); size is filled by
 * DB_stream_set_parameter_info. */
typedef struct DB_ParameterType {
  int32_t qel_type; /* DB_ColumnType */
  int32_t size;
} DB_ParameterType;

/* A host parameter's value entry (32 bytes). A 64-bit integer's buffer must
 * hold 24 bytes and a date's 7: the bind writes the Oracle form over them. */
typedef struct DB_ParameterValue {
  void *value;
  void *reserved_1;
  int16_t *indicator; /* 1: NULL */
  void *reserved_2;
} DB_ParameterValue;

/* Copies the host's description into a new record owned by the stream
 * (stream->query_info) and keeps its construct and keyset in
 * stream->query. 0; -259 for a null description or construct; -12 (the
 * partial copy stays attached and is released with the stream); -442 for a
 * keyset when the connection has no keyset table. */
int db_set_queryinfo(DB_StreamRecord *stream, const SE_QueryInfo *query_info);

/* Turns the host's description into the stream's prepared statement:
 * copies it, finds the query's layer (the layers cache through the
 * registration callback), checks that a layer found by an earlier set-up
 * of the stream is the same (-24) and that the user may select from it
 * (-25), builds the SELECT, prepares and describes it (a column missing
 * from the tables joins the layer's feature table once), and binds the
 * version, keyset and log-file values. state_select is kept by pointer.
 * log_file (may be null) restricts the rows to its ids: -24 when its table
 * is none of the query's, -133 for a layer log of another layer; with a
 * log file, layer (may be null) becomes the stream's layer when the tables
 * name none. 0 or
 * a host status; the stream's extended error carries the details. */
int DB_stream_init_query_layer(DB_StreamRecord *stream, const SE_QueryInfo *query_info,
                               struct DB_StateSelect *state_select, const SE_LogFile *log_file,
                               SE_LayerRecord *layer);
/* Installs count spatial filters (the host's array, kept by pointer), the
 * search word and the search envelope (minx, miny, maxx, maxy in system
 * units; minx > maxx or miny > maxy switches the search envelope off).
 * -186 for spatial filters on an SDO_GEOMETRY table registered without
 * row-id column (views excepted). */
int DB_stream_set_spatial_constraints(DB_StreamRecord *stream, int16_t count, void *filters,
                                      const int64_t *envelope, int32_t search_word);

/* The state-select clause of the selection's entry `index` as a query's
 * FROM item, allocated into *clause (the caller frees it with free()):
 * with with_lineage the source (and difference) lineage texts are made
 * from the selection's states for the clause; filter type 2 becomes 3.
 * 0, -65, or the lineage's or the clause writer's status. */
int db_make_version_from_item(DB_ConnectionRecord *conn, struct DB_StateSelect *sel,
                              const SE_WCHAR *table, const SE_WCHAR *user, int32_t index,
                              int with_lineage, SE_WCHAR **clause);
/* Rewrites the table qualifiers of a host clause ("OWNER.TABLE.", then a
 * bare "TABLE.") to the aliases of the selection's versioned tables; the
 * text may be reallocated (malloc). 0, -65 or -12. */
int db_parse_user_clause(DB_ConnectionRecord *conn, SE_WCHAR **clause,
                         struct DB_StateSelect *select, const SE_WCHAR *user);

/* The select list the stream's statement builder writes for its query
 * ("SELECT ", the hints, the host's items and behind them every item its
 * fetch defines besides: row-id and shape positions, an SDO layer's
 * annotation and CAD columns, the row-lock and auto-log ids, the BLOB
 * split's keys; own-storage XML documents are read by their ids, since no
 * document table is joined), the stream's flags of the added
 * positions set as for its statement. Items name the stream's tables as
 * the builder's FROM clause does (an ST_GEOMETRY layer's table through its
 * name as alias, other tables by their qualified names). *select is
 * malloc'ed; 0, -4, -12 or the build's error. */
int db_stream_make_select_list(DB_StreamRecord *stream, SE_WCHAR **select);

/* Prepares sql on the stream's main statement, its " ?" markers rewritten
 * unless the stream's markers were already scanned. direct non-zero
 * prepares afresh and maps a failure: -37 missing table, -38 invalid
 * column, -42 a parse error (stream's extended error set, SQL logged),
 * -51 any other (the same); the descriptor is then released. direct 0
 * goes through db_stream_prepare_stmt. */
int DB_stream_prepare_sql(DB_StreamRecord *stream, const SE_WCHAR *sql, int direct);

/* The columns of the stream's prepared SELECT for the host: *columns (a new
 * array the caller frees; the stream keeps the same pointer) and *count,
 * the feature-table columns the statement joined hidden; layers (may be
 * null) receives a zeroed array with the stream's layer at the shape
 * column; spatial_kinds (may be null) the per-column spatial type kinds.
 * Row-id types come from registration (may be null). 0, -12 or the
 * describe's status. */
int DB_stream_describe_sql(DB_StreamRecord *stream, const SE_Registration *registration,
                           int16_t *count, SE_COLUMN_DEFW **columns, SE_LayerRecord ***layers,
                           int32_t **spatial_kinds);

/* Markers " ?" outside quoted literals, counted as a run from the start:
 * the first "?" not preceded by a blank ends the scan. */
int32_t db_bind_parameter_check(const SE_WCHAR *text);
/* Sets the stream's markers-scanned flag and marker count; when there are
 * markers, *rewritten receives a malloc'ed copy of text with each " ?"
 * replaced by " :i<n>" (n from 1). 0 or -12. */
int db_stream_check_input_binds(DB_StreamRecord *stream, const SE_WCHAR *text,
                                SE_WCHAR **rewritten);
/* Keeps the host's parameter count, types and values (not copied) and fills
 * each type entry's size. */
void DB_stream_set_parameter_info(DB_StreamRecord *stream, int16_t count, DB_ParameterType *types,
                                  DB_ParameterValue *values);
/* Binds the stream's parameters to ":i1".. on sda. 0; -114 for a type that
 * cannot be bound (nothing further bound); -51 when a bind fails (the
 * statement is released and must be prepared again). */
int db_stream_set_parameter_values(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Makes room for the server form (24 bytes) of each of the stream's
 * parameters in stream->query.param_slots, so a conversion never writes
 * over the host's value. 0 or -4 (out of memory). */
int db_stream_reserve_param_slots(DB_StreamRecord *stream);

/* The host's value record of a BLOB column: the bytes delivered inline
 * (at most one 60000-byte piece; -1 when the value is read by segments)
 * and the host's buffer they are copied into. */
typedef struct DB_BlobValue {
  int32_t length;
  void *data;
} DB_BlobValue;

/* Runs a prepared and described stream query: binds its parameters, lays
 * out and defines the attribute arrays on the main statement; the SELECT
 * runs at the first DB_stream_fetch_row. A statement without select list
 * runs here (ORA-1003 is not an error). A second call resets the stream
 * (columns defined again, parameters bound again) so that the next fetch
 * runs it anew without a new prepare. The first call sets up the
 * stream's row locks when its mode locks or unlocks fetched rows (their
 * failure is returned). Shapes: under plan 2 the feature arrays of a
 * feature-table layer are laid out and defined behind the select list (a
 * select of the spatial column alone prepares the feature table's own
 * statement instead), the object column of an SDO_GEOMETRY or ST_GEOMETRY
 * layer is read row by row; values[shape column] (may be null) is the
 * host's shape buffer, else the stream owns one. autolog_fd above 0: the
 * open log's record is read (its lookup's status returned) and the id
 * column it records is found among the host's columns or appended behind
 * them (the statement prepared again); with join_pruning non-zero a
 * plan-2 join to the feature table that neither spatial filters, a shape
 * column in the select list nor a feature column named through the
 * spatial column need is dropped (the statement prepared again, plan 5;
 * a layer log's ids then come from the business table's spatial column);
 * it stays when the server refuses the statement without it (ORA-904).
 * Spatial searches, archive moments and version state rebinds are refused
 * with -160; more than one shape column of an unregistered spatial column
 * -133; -459, -12, -51 (Oracle error in the stream), -114, -57 from the
 * layouts and the binds. */
int DB_stream_execute_query(DB_StreamRecord *stream, int32_t autolog_fd, int32_t join_pruning,
                            struct DB_StateSelect *state_select, void **values);
/* The stream's separate-feature-query setting (on non-zero), kept across
 * its set-ups and read by the next execution that builds its statement: a
 * feature-table layer's shapes then come from a feature query of their own,
 * by fid list per attribute array (plan 5), whenever the join to the
 * feature table is needed for nothing else; the rows and shapes handed out
 * are those of the join. 0 or -65. */
int DB_stream_set_separate_feature_query(DB_StreamRecord *stream, int32_t on);
/* One row into the host's value buffers (values[i] for column i: int16,
 * int32, int64, float, double, UTF-16 text with its zero, struct tm,
 * DB_BlobValue, and for the shape column the COMPRESSED_FEATURE that
 * receives the row's shape) and indicators (1 NULL, 2 value). 0; -4 at the
 * end; -14 before an execute; -55 for a column type the conversion does
 * not handle; a fetch or shape-copy failure (-31, -42, -51, -409), after
 * which the main statement is released. *row_id (may be null) gets the
 * registered row-id column's value, else the row's feature id, -1 when
 * there is none or it is NULL; with auto-logging the logged id, which
 * goes into the log when log_ids is non-zero. A stream whose row-lock
 * mode locks (or unlocks) fetched rows does so for each positive row id;
 * the lock's failure is returned with the row delivered. filter_results
 * is the spatial filters'. */
int DB_stream_fetch_row(DB_StreamRecord *stream, int32_t log_ids, void **values,
                        int16_t *indicators, int32_t *filter_results, int32_t *row_id);

/* ---- Attribute fetch arrays (db_attr_arrays.h) --------------------------------
 * Positions: the described columns, then what the query builders appended
 * (one or two shape positions, an annotation layer's extra columns on
 * SDO_GEOMETRY, one LONG RAW position per BLOB statement, and the auto-log,
 * feature-column and spatial-filter id columns as 32-bit integers). Text
 * sizes double (UTF-16); each position takes its size rounded up to 8 per
 * row in the attribute buffer, except LONG and LONG RAW positions (a buffer
 * of their own of DB_ATTR_LONG_BYTES a row; the stream's own are dynamic
 * defines read piece by piece, those of open BLOB statements are defined
 * at that size), CLOB and BLOB positions (one locator a row, kept with the
 * layout and lent to the stream's LOB records) and object positions (the
 * SDO_GEOMETRY or ST_GEOMETRY shape of the stream's layer, over the
 * geometry subsystem's object arrays). Raster, XMLType and XML document
 * positions are refused with -66. SDO layers also read their metadata
 * (its failure is returned). */
/* Where row `row` of position `position` (from 0) lies in the stream's
 * arrays as its attribute statement lays them out: inside the attribute
 * buffer, its LONG buffer, or its entry of the LOB locator array. Null
 * outside the layout. */
void *db_attr_array_value(const DB_StreamRecord *stream, int32_t position, int32_t row);
/* The integer of row `row` of position `position`, read with its
 * indicator at its defined width (2, 4 or 8 bytes): `none` when the
 * position lies outside the layout, its value is NULL, it is no integer of
 * those widths or no 32-bit integer holds it. */
int32_t db_attr_array_int32(const DB_StreamRecord *stream, int32_t position, int32_t row,
                            int32_t none);

/* ---- Shapes of fetched rows (query_features.cpp, query_points.cpp) --------
 * The feature-table storages fetch each row's feature columns (fid, point
 * count, entity, points, ROWID, annotation text) beside its attributes:
 * arrays carved from the connection's feature row buffer, the points in
 * slots of (points buffer size / array size) bytes. The spatial types'
 * shapes are positions of the attribute layout, read by the geometry
 * subsystem. */
struct COMPRESSED_FEATURE;

/* The feature id of the current row: the fid of its feature row (0 when
 * there is none; for a stream reading shapes by fid list the row's spatial
 * column, 0 when NULL), or for the spatial types its registered row-id
 * column, read at its defined width (1 without one, 0 when NULL). */
int32_t db_get_current_fid(DB_StreamRecord *stream);

/* ---- Auto-log of fetched rows (query_autolog.cpp) ------------------------ */
/* Makes the open log (its record and descriptor) the stream's auto-log and
 * turns auto-logging on. The id column an earlier log found among the
 * host's columns or appended behind them stays only for a log that records
 * the same column; otherwise it is forgotten (the next execute finds or
 * appends this log's), and an appended one leaves the statement, prepared
 * again without it. 0 or the prepare's status. */
int db_stream_take_auto_log(DB_StreamRecord *stream, const SE_LogFile *log, int32_t descriptor);
/* Whether the stream's rows are those of table owner.table (a layer's or a
 * log's): with a table list, one of its tables (the alias aside) is it;
 * without one, the stream names no table yet or that one (its layer's
 * when it has one). 0 or -24. */
int db_verify_layer_compatibility(const DB_StreamRecord *stream, const SE_WCHAR *owner,
                                  const SE_WCHAR *table);
/* Reads the open log's record into the stream and turns auto-logging on
 * (no compatibility test); the log lookup's status. */
int S_db_stream_reset_auto_log(DB_StreamRecord *stream, int32_t descriptor);
/* Finds the id column the stream's log records among the host's 32-bit
 * integer columns, or appends it behind them and prepares the statement
 * again (values rebound); 0, -1 without a statement to extend, or the
 * build's, prepare's or bind's status. */
int S_maybe_add_autolog_column(DB_StreamRecord *stream);

/* ---- Segment reads (query_segments.cpp) ------------------------------------
 * The current row's value of a column in pieces of the caller's buffer
 * (size bytes): *returned gets the bytes written, 0 at the end; a CLOB or
 * NCLOB piece is size / 2 characters as UTF-16. LONG RAW values continue
 * after the piece the row delivered inline; CLOB, NCLOB and BLOB columns
 * start at the value's start, and a short piece completes a read (the next
 * call starts again). 0; -51 (the Oracle error in the stream); -65; -66
 * for a column outside the row. */
int DB_stream_get_blob_segment(DB_StreamRecord *stream, int16_t column, int32_t size,
                               int32_t *returned, void *buffer);
/* Abandons the read of a CLOB, NCLOB or BLOB column: *returned -1, and the
 * next read repeats the last piece. Other columns: 0, nothing changed. */
int DB_stream_reset_previous_blob(DB_StreamRecord *stream, int16_t column, void *scratch,
                                  int32_t *returned);
/* The next read of a CLOB, NCLOB or BLOB column starts at its start. 0. */
int DB_stream_reset_reset_blob(DB_StreamRecord *stream, int16_t column);

/* ---- GlobalID to row id (query_uuid.cpp) ----------------------------------
 * The row ids of a registered table's rows by their GlobalIDs (count texts
 * of 38 characters in the table's column `column`), looked up in one array
 * INSERT into the session's temporary table and one join. The third
 * argument is not read. Both commit at the end (which empties the
 * temporary table); -51 with the Oracle error on the connection (a failed
 * query also rolls back), -12, -65, -66 for a name that cannot be quoted. */
/* Fills *log for a new temporary log (opened, filled with the found row ids
 * and closed; deleted when it cannot be closed) and sets bit j of
 * not_found (word j / 32, bit j % 32) for each GlobalID that matches no
 * row; the caller zeroes the bitmap. Also the log's statuses. */
int DB_stream_query_rowid_by_uuid(DB_StreamRecord *stream, const SE_Registration *reg, void *unused,
                                  const SE_WCHAR *column, SE_WCHAR **uuids, int32_t count,
                                  uint32_t *not_found, SE_LogFile *log);
/* row_ids[i] becomes the row id of GlobalID i, 0 when no row has it (for a
 * multiversioned table the last row read among the table and its adds
 * table). Also the release lookup's status. */
int DB_stream_query_rowid_by_uuid_array(DB_StreamRecord *stream, const SE_Registration *reg,
                                        void *unused, const SE_WCHAR *column, SE_WCHAR **uuids,
                                        int32_t count, int32_t *row_ids);

/* ---- Spatial filter tests (search_filter.cpp) ------------------------------
 * A stream's spatial filters are tested first on envelopes, then on shapes;
 * both combine the filters with AND, honour each filter's truth flag and
 * write one result mask value per filter for each passing row. */

/* One row of a search carried to the envelope test: the feature id, its grid
 * cell (0 unless the search reads cells) and envelope in system units. */
typedef struct DB_SpixCandidate {
  int32_t fid;
  int64_t gx, gy;
  int64_t minx, miny, maxx, maxy;
} DB_SpixCandidate;

/* A stream's filters with their specs and result masks. masks has rows
 * entries of count int32 each; specs (count entries) is made by
 * SES_generate_feature_specs. */
struct KvrsFilterSpec;
typedef struct DB_FilterSet {
  int16_t count;
  SE_FILTERW *filters; /* the host's */
  int32_t mask_flag;   /* 0: masks of envelope-decided filters are left */
  struct KvrsFilterSpec *specs;
  int32_t *scratch[2];
  int32_t **masks; /* one row per array row */
  int32_t rows;
} DB_FilterSet;

/* count zeroed specs, each with its filter's shape. 0; -12; -119 for a
 * filter that is not a shape filter (the array is still handed out, for
 * the caller to free). */
int SES_generate_feature_specs(int16_t count, const SE_FILTERW *filters, void **specs);
/* Frees the buffer of each of count specifications, then the array; a null
 * array is nothing. */
void SES_free_feature_specs(int16_t count, int32_t unused, void *specs);
/* Tests n records against the filters by envelope alone, as far as that
 * decides. The ids of passing records go to ids and their masks to the
 * mask rows masks[0], masks[1] ... in step with them; *passed is written in
 * every case. 0 or a mapped shape-library status. */
int SES_test_envelopes(int32_t n, const DB_SpixCandidate *records, DB_FilterSet *set,
                       int32_t **masks, int32_t *passed, int32_t *ids);
/* Tests n features against the filters by their shapes; feature k's masks
 * are masks[k] whether or not earlier ones passed. prepare non-zero
 * expands each feature (SES_feature_uncompress with the layer) and takes
 * its envelope from envelopes (four int64 per feature; null: computed).
 * 0; -30 for a relation that cannot be evaluated; a mapped shape status. */
int SES_test_features(int32_t n, struct COMPRESSED_FEATURE *features, const int64_t *envelopes,
                      int32_t prepare, const SE_LayerRecord *layer, DB_FilterSet *set,
                      int32_t **masks, int32_t *passed, int32_t *ids);
/* ---- Spatial search (search_*.cpp) ------------------------------------------
 * A stream whose query has a search window runs one search statement over
 * the layer's spatial index: the grid index S<id> of the feature-table
 * storages, ST_EnvIntersects on an ST_GEOMETRY column, mdsys.sdo_filter on
 * an SDO_GEOMETRY column. Its rows are read in batches of candidates
 * (arrays of the stream's array size) whose envelopes, then shapes, are
 * tested against the stream's filters, and handed out one by one with
 * their attribute columns, which the same statement selects. */

/* The candidate id of the search row last handed out: its feature id, or
 * for the spatial types its row id; 0 when there is none. */
int32_t db_search_current_id(DB_StreamRecord *stream);
/* Switches the stream's spatial search off for its next execution; the
 * filters and window stay. */
void DB_reset_search_query(DB_StreamRecord *stream);
/* The stream's search window bound on sda as the difference statement and
 * the change scan of an archiving table name it: ":1" to ":4" (minimum x, minimum y, maximum
 * x, maximum y in layer units) on an ST_GEOMETRY layer, the window
 * geometry ":gtype1" .. ":ordinates1" on an SDO_GEOMETRY layer. The values
 * live in the stream's search block. 0; -196 for another storage; -51 (the
 * error recorded, the statement freed) or a conversion's status. */
int db_bind_difference_window(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* The SDO_GEOMETRY column metadata the stream's envelope search read its
 * shapes with, when they were read for layer_id: 1 with its srid and
 * spatial-index dimensions in *srid and *index_dims; 0 (outputs untouched)
 * when the stream has no envelope search or its shapes are another
 * layer's. */
int db_search_sdo_metadata(DB_StreamRecord *stream, int32_t layer_id, int32_t *srid,
                           int32_t *index_dims);

/* ---- Extent statistics (query_extent_stats.cpp) -------------------------- */
struct SE_EXTENT_STATS_ENVP;
struct SE_EXTENT_STATS;
/* For each request, its envelope (or the query's layers' extent) cut into
 * nx by ny tiles with the features and points of the query's rows in each
 * (a calloc'ed array the caller frees). Flags: 1 allows the layer's stored
 * totals for a single request without envelope, 2 asks for the row count
 * with points from the stored average, otherwise the rows' own point
 * counts; a request of more than one tile spreads each row over the tiles
 * its envelope meets. 0; -65 missing arguments or tables; -66 a bad count,
 * flag (any of 0xfffff0) or tiling; -20 a table without layer; -196 an
 * SDO_GEOMETRY layer outside the quick method; a called step's status. */
int DB_stream_calculate_extent_stats(DB_StreamRecord *stream, const SE_QueryInfo *query_info,
                                     DB_StateSelect *state_select, int32_t flags, int32_t count,
                                     const struct SE_EXTENT_STATS_ENVP *requests,
                                     int32_t *result_count, struct SE_EXTENT_STATS **results);

/* Sets the layer's spatial column to NULL in the business table's rows
 * (and the adds table's of a multiversioned registration), only in those
 * the where clause selects when one is given, walking a key by ranges of
 * 10000 and committing after each: the row-id column of the spatial types,
 * the spatial column (the feature id) of the feature-table storages
 * (inside a user transaction nothing is committed). 0; -66 for a where
 * clause that is not one condition (db_condition_sql); -51 (logged) when
 * an update fails, the ranges before it committed. */
int DB_layer_null_spatial_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                 const SE_Registration *registration, const SE_WCHAR *where);

/* ---- Spatial settings of a stream (query_spatial_settings.cpp) ---------- */
struct KvrCoordRefRecord;
/* The coordinate reference of the stream's shape column; the stream owns
 * it from then on (a reference it held before is freed). 0, or -53 when
 * the described column is not the shape column. */
int DB_stream_set_coordref(DB_StreamRecord *stream, int16_t column,
                           struct KvrCoordRefRecord *coordref);
/* ORs the dimension flags into the stream's layer's eflags. 0 (also
 * before the columns are described), or -53 for another column. */
int DB_stream_set_shape_dimension(DB_StreamRecord *stream, int16_t column, int32_t flags);
/* A filter shape for a spatial-type column without layer: the stream gets
 * a layer record of its own (id -1; coordinate reference a copy of the
 * shape's with the srid); kind 4 (SDO_GEOMETRY; coordinate-system kind 2
 * geodetic) or 3 (ST_GEOMETRY) prepares the column's buffers and writes
 * the shape into its bind values; other kinds stop there. Kind 4 takes
 * the column's SDO metadata from the srid, the coordinate-system kind, the
 * metadata value (the spatial index's dimensions), the xy extent (minx,
 * miny, maxx, maxy) and the z and m ranges (min, max; null or inverted:
 * unknown). 0, -12, or the status of a called step. */
int DB_stream_set_spatial_filter_shape(DB_StreamRecord *stream, int32_t kind, int32_t value,
                                       int32_t srid, int32_t coordsys_kind, int32_t dimension_flags,
                                       int32_t metadata_value, const double *xy_extent,
                                       const double *z_range, const double *m_range,
                                       struct COMPRESSED_FEATURE *shape);
/* 0; does nothing. */
int DB_stream_set_srid_filter(DB_StreamRecord *stream, int32_t srid, int32_t flags);
/* -83: the database keeps no auto-increment ids. */
int DB_stream_get_last_aincr_id(DB_StreamRecord *stream, const SE_WCHAR *table, int64_t *id);

/* The SQL predicate of a filter on an ST_GEOMETRY (kind 3) or SDO_GEOMETRY
 * (kind 4) column, with fixed bind names the caller binds: written from
 * the start of predicate, which holds capacity units. 0 (kinds other than
 * 3 and 4: nothing written); -393 when the text and its terminator do not
 * fit (predicate then empty); -66 a method out of range; -1008 method 0 on
 * SDO_GEOMETRY; -119 a relation pattern without SDO mask (the text without
 * mask written); -65; -66 also for a name that cannot be spliced into
 * SQL. */
int DB_connection_get_spatial_filter_sql(DB_ConnectionRecord *conn, const SE_WCHAR *column,
                                         int32_t kind, int32_t method, const SE_WCHAR *relation,
                                         SE_WCHAR *predicate, int32_t capacity);

/* The first "<spatial column>." in text (case-insensitive): where a select
 * names feature-table attributes through its spatial column; null when
 * there is none. */
const SE_WCHAR *db_check_for_aliased_feature_columns(DB_ConnectionRecord *conn,
                                                     const SE_WCHAR *column, const SE_WCHAR *text);
/* ---- Layer and row envelopes (query_envelope.cpp) --------------------------
 * Envelopes are minx, miny, maxx, maxy in layer coordinates, with the z
 * range beside them. Every call starts from the empty envelope (minx = miny
 * = 2^63, maxx = maxy = 0, z range 0), which a selection without rows
 * leaves as it is. A version selection (filter type not 0, with tables)
 * reads each of its versioned tables through its state-select clause; a
 * spatial-type layer's own table must then be one of them (-66). */
struct KvrShapeEnvelope;
struct DB_StateSelect;
/* The extent of the layer, or of the rows the construct's tables and where
 * clause select: one aggregate over F<layer id> (feature-table storages)
 * or over the ST_GEOMETRY attributes; SDO_GEOMETRY through the geometry
 * subsystem. use_grid non-zero (no version selection) reads the whole
 * layer's grid index instead and ignores the construct. The outputs are
 * written also when the statement fails. 0; -196 no storage; -66; the
 * prepare's status; -42 or another fetch status (the Oracle error in the
 * connection's extended error, the SQL logged). */
int DB_layer_calculate_envelope(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                const SE_SQL_CONSTRUCTW *construct,
                                struct DB_StateSelect *selection, int32_t use_grid,
                                struct KvrShapeEnvelope *env, double *minz, double *maxz);
/* The extent of one row: the construct's where clause names it with the
 * placeholder ":a1", bound to *row_id. The statement is prepared on the
 * stream's first call and reused by later ones whatever their text. An
 * SDO_GEOMETRY layer answers the stream's current shape (or, without one,
 * the column's extent); use_grid gives the whole layer's grid extent. */
int DB_layer_calculate_row_envelope(DB_StreamRecord *stream, const SE_LayerRecord *layer,
                                    const SE_SQL_CONSTRUCTW *construct, int32_t use_grid,
                                    struct KvrShapeEnvelope *env, double *minz, double *maxz,
                                    int32_t *row_id);
/* The extent of the n listed features of a feature-table layer (n < 1:
 * the empty envelope); -196 for the spatial-type storages, which keep no
 * feature ids. */
int DB_envelope_get_by_fids(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t n,
                            const int32_t *fids, const SE_SQL_CONSTRUCTW *construct,
                            struct KvrShapeEnvelope *env, double *minz, double *maxz);
/* The extent of the rows of the log file among those the construct and
 * the selection give: the log's ids join as a FROM item of their own, or,
 * for a log of a versioned table, through that table's clause. An
 * SDO_GEOMETRY layer's shapes are read one by one and their envelopes
 * merged (z range 0). 0; -196; -66 a log name that cannot be spliced; the
 * registration lookup's status (SDO_GEOMETRY); the statement's status. */
int DB_envelope_get_by_logfile(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                               const SE_LogFile *log, const SE_SQL_CONSTRUCTW *construct,
                               struct DB_StateSelect *selection, struct KvrShapeEnvelope *env,
                               double *minz, double *maxz);
/* The whole layer's extent from its grid index: per level the smallest and
 * largest cells times the level's grid size (maxima one cell further,
 * limited to 2^53 system units), and the stored envelopes of features kept
 * as the single overflow row (-1, -1); z range 0. An empty index, or an
 * ST_GEOMETRY layer without index table, gives the empty envelope. 0; -51
 * define failure; -139 a cell beyond 64-bit integers; the shape library's
 * status mapped; a fetch status. */
int db_get_envelope_by_spix(DB_ConnectionRecord *conn, struct KvrShapeEnvelope *env, double *minz,
                            double *maxz, const SE_LayerRecord *layer);

/* ---- Envelopes of edited rows (envelope_edits.cpp) -------------------------
 * Integer envelopes (minx, miny, maxx, maxy in the layer's system units)
 * with the layer's id, for the host keeping a layer's extent current. The
 * stream's shape column is its last column of the shape type; a stream
 * without one, and a row whose new shape is absent (indicator 1) where
 * nothing stored applies, leave the outputs untouched and answer 0. */
/* The new shape's envelope of an insert. */
int DB_envelope_get_insert(DB_StreamRecord *stream, const int16_t *indicators, void *const *values,
                           int64_t *envelope, int32_t *layer_id);
/* The stored envelope (layer coordinates) of the row **row_id of the
 * stream's layer table, named by its rowid_column (a plain name, else
 * -66); an SDO_GEOMETRY layer answers the row's new shape in values. The
 * second and fourth arguments are the host's and not read. The status of
 * DB_layer_calculate_row_envelope. */
int DB_envelope_get_rows_update(DB_StreamRecord *stream, void *unused1,
                                struct KvrShapeEnvelope *env, void *unused2, int32_t *const *row_id,
                                const SE_WCHAR *rowid_column, int32_t *layer_id,
                                void *const *values);
/* env (layer coordinates; empty when minx > maxx or miny > maxy) in system
 * units, widened by the row's new shape; an empty env gives the new shape's
 * envelope. 0 or the shape library's status mapped. */
int DB_envelope_readjust(DB_StreamRecord *stream, const int16_t *indicators, void *const *values,
                         const struct KvrShapeEnvelope *env, int64_t *envelope);
/* The stored envelope of the registered table's row row_id. 0; -22 for a
 * row without stored envelope (the connection's extended error copied into
 * the stream's); the layer or row-id column lookup's status; the envelope
 * statement's status (copied likewise). */
int DB_envelope_get_delete_by_id(DB_StreamRecord *stream, const SE_Registration *registration,
                                 int32_t row_id, int64_t *envelope, int32_t *layer_id);
/* The stored envelope of every row the stream's update selects (its where
 * clause, run on the stream's envelope cursor with its parameters) merged
 * with the new shape. 0; the statement's status (the extended error copied
 * into the stream's). */
int DB_envelope_get_update(DB_StreamRecord *stream, const int16_t *indicators, void *const *values,
                           int64_t *envelope, int32_t *layer_id);

/* ---- Column statistics (table_stats.cpp) -----------------------------------
 * Statistics of one column over the rows of the construct's tables and
 * where clause (SE_STATS_* flags): the numbers from one aggregate, the
 * distinct values (at most distinct_limit when it is above 0) with their
 * frequencies into a list the caller owns (db_column_stats_free). A column
 * the tables lack is looked for in their layers' feature tables. With a
 * version selection each versioned table is read as of its state; a log
 * file restricts the rows to its ids. *column_size gets the column's
 * described size. 0; -38 no column given, or unknown; -37; -42; -66 a
 * column that is not a plain name; -103 the layer's spatial column, or a
 * column the aggregates cannot take; -104 distinct values of a column of
 * another type; -1003 more distinct values than the limit (the list keeps
 * those found); -12; -51 (the Oracle error in the connection's extended
 * error). */
struct SE_COLUMN_STATS;
int DB_table_calculate_stats(DB_ConnectionRecord *conn, const SE_WCHAR *column, int32_t flags,
                             const SE_SQL_CONSTRUCTW *construct, int32_t distinct_limit,
                             int32_t *column_size, struct SE_COLUMN_STATS *stats);
int DB_table_calculate_stats_by_logfile(DB_ConnectionRecord *conn, const SE_WCHAR *column,
                                        int32_t flags, const SE_SQL_CONSTRUCTW *construct,
                                        struct DB_StateSelect *select, const SE_LogFile *log,
                                        int32_t distinct_limit, int32_t *column_size,
                                        struct SE_COLUMN_STATS *stats);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
/* The grid-index candidate subquery of the stream's layer and search
 * window: "(SELECT ... DISTINCT sp_fid, eminx, eminy, emaxx, emaxy FROM
 * <owner>.S<id> SP_ WHERE <cells> AND <window>)", its placeholders :1 up,
 * four per grid level in use, then four for the window envelope; the
 * number of cell placeholders in *placeholders (may be null). The stream
 * must have a layer of a feature-table storage. */
std::u16string db_gen_spatial_sqlstmt(const DB_StreamRecord *stream, int32_t *placeholders);
/* The window predicate of the stream's spatial-type layer over the
 * layer's spatial column read under qualifier: ST_EnvIntersects with
 * :1 to :4 for ST_GEOMETRY (:5 to :8 in the base rows "b" of a versioned
 * search's version clause, each branch binding its own), sdo_filter on the window geometry bound as
 * :gtype1, :srid1, :elem_info1, :ordinates1 for SDO_GEOMETRY (passed
 * through MDSYS.SDO_CS.VIEWPORT_TRANSFORM to the srid :srid3 where
 * db_geodetic_window says so). */
std::u16string db_window_predicate(const DB_StreamRecord *stream, const std::u16string &qualifier);
/* Text with each " ?" marker (db_bind_parameter_check) replaced by
 * " :i<n>" (n from 1), as db_stream_check_input_binds rewrites it, the
 * stream untouched: the form in which a where text with markers is checked
 * before the stream keeps it. */
std::u16string db_input_binds_numbered(const SE_WCHAR *text);
/* The restrictions of the stream's query besides its host's where text,
 * for a statement of the caller's own over the stream's table, in the
 * plain statement's forms: the log file's ids (LF_) and the keyset's
 * values (KS) as FROM items, each followed by a comma, in *from_items; the
 * conditions joining them to the table and selecting rows by their row
 * locks (modes 0x20, 0x40, 0x80), each led by " AND ", in *conditions.
 * They name ":lf_data_id" and ":keyset_id", bound as the stream's own
 * statement binds them. 0, -4, or the build's error. */
int db_stream_make_restrictions(DB_StreamRecord *stream, std::u16string *from_items,
                                std::u16string *conditions);
#endif

#endif /* DB_QUERY_H */

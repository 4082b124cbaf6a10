// What the modules of the query streams share among themselves and not
// with other subsystems (their operations are db_query.h): the BLOB split
// statements of query_blob.cpp (set-up, statement assembly, row conversion
// and segment reads use them) and the auto-log's id column.
#pragma once

#include <string>
#include <vector>

#include "db_query.h"

// Splits the LONG RAW columns of the stream's prepared main statement off
// into BLOB statements, one per column, each reading its column of one row
// again by the row's key (its ROWID; a versioned table's row id and state
// id). Records the statements (blob_stmts) and sets blob_split; the caller
// then builds the main statement again, whose select list gains the key
// columns behind the host's columns and an ST_GEOMETRY layer's shape
// positions (see db_blob_key_columns), and prepares it. A query that is
// not split (no LONG RAW column; an SDO_GEOMETRY or topology layer; a raw
// select-list value that is no table's LONG RAW column; a versioned table
// whose selection entry names no row-id column or alias; a feature table
// named in FROM) keeps its statement: 0 with blob_split 0.
// Earlier records of the stream are released first. 0; -12; the status of
// a table describe that found the column's table.
int db_stream_split_blob_columns(DB_StreamRecord *stream);

// Forgets the split: records released, blob_split and the BLOB statement
// state cleared (the main statement is the caller's to build again).
void db_stream_unsplit_blob_columns(DB_StreamRecord *stream);

// Releases the prepared statement of every BLOB statement record; the
// records and their texts stay (the next read prepares again).
void db_free_blob_cursors(DB_StreamRecord *stream);

// The key columns the split adds to the main select list, in record order.
std::vector<std::u16string> db_blob_key_columns(const DB_StreamRecord *stream);

// The record whose LONG RAW column is host column `column` of a split
// stream, or null.
DB_BlobStatement *db_blob_statement_of(DB_StreamRecord *stream, int32_t column);

// The next piece of the current row's value of a split LONG RAW column:
// a value the main statement delivered whole comes from the fetched array,
// a longer one is read by the column's BLOB statement (once per row, or
// again when rerun is set, which starts the read over). 0 with *returned
// the bytes written (0 at the end); -51 with the Oracle error in the stream.
int db_blob_split_segment(DB_StreamRecord *stream, DB_BlobStatement *e, int32_t column,
                          int32_t size, int32_t *returned, void *buffer, bool rerun);

// Expands an asterisk select-list text over the construct's tables: a
// bare "*" into every column of each table in FROM order, qualified by the
// table's alias or owner-qualified name; "table.*" or "owner.table.*" into
// that table's columns. 0 with the names; -12; the describe's status.
// user is the default owner of unqualified table names.
int db_expand_asterisk(DB_ConnectionRecord *conn, const SE_WCHAR *user, const SE_WCHAR *text,
                       int32_t num_tables, SE_WCHAR *const *tables,
                       std::vector<std::u16string> *names);

// Builds the stream's statement again from its set-up (joined to the
// feature table when it was) and prepares it on the main statement with
// `added` more define slots than before, its version, keyset and log-file
// values bound again. For an execute that appends columns it needs (the
// auto-log id, the shape the spatial filters judge). 0, or the build,
// prepare or bind status.
int db_stream_prepare_built_again(DB_StreamRecord *stream, int32_t added);

// Whether the stream's query is the difference of two moments (query type
// 9), whose every statement is the archive's difference statement of its
// table.
bool db_stream_is_archive_difference(const DB_StreamRecord *stream);

// That difference statement of the stream's table (its registration looked
// up by the stream's owner and table), with the builder's select list and,
// when the stream has a window over its layer, the window's predicate.
// *sql is malloc'ed; 0, the look-up's or the build's status.
int db_stream_make_difference_statement(DB_StreamRecord *stream, SE_WCHAR **sql);

// The column whose values an auto-logging stream's log records: a column
// log's column, a layer log's feature ids (the spatial column of a
// feature-table layer) or the log registration's row-id column.
const SE_WCHAR *db_autolog_id_column(const DB_StreamRecord *stream);

// The layer's spatial column as SQL text, through the quoting pair (empty
// for a name it refuses, which no statement then runs with). Its tables
// are db_table_sql of its owner and the table.
std::u16string db_layer_column_sql(const SE_LayerRecord *layer);

// How row `row`'s SE_ANNO_CAD_DATA value serves the row's SDO_GEOMETRY
// shape: 0 not at all (the layer keeps no annotation or CAD data, the
// select list lacks the column, or the value is NULL); 1 its annotation and
// CAD parts go with the object's shape; 2 it is the whole shape (the
// layer's layer_mask has 0x80).
int db_sdo_kept_shape(const DB_StreamRecord *stream, int32_t row);

// Whether a plain query reads its shapes by fid list: a feature-table
// layer's statement without the feature join (plan 5) whose host selected
// the spatial column, the stream not reading the feature table alone.
bool db_stream_shapes_by_fid_list(const DB_StreamRecord *stream);

// The whole value of a BLOB locator fetched on sda into *value, read in
// steps of the stream's points buffer, then 8192 bytes. 0 or the LOB
// read's status (the caller records the statement's error).
int db_read_whole_lob(DB_StreamRecord *stream, DB_SDA_DEF *sda, OCILobLocator *locator,
                      std::string *value);

// Binds on sda the values of the stream's row restrictions that its text
// names: ":keyset_id", ":lf_data_id" and the archive moment ":max_date" of
// a query of current rows. 0 or the bind's status.
int db_stream_bind_restriction_values(DB_StreamRecord *stream, DB_SDA_DEF *sda);

// The statement that reads the points of one ST_GEOMETRY row of a marked
// versioned statement again by its ROWID (bound as ":row_id") from the
// table the row's branch marker names: 1 the layer's table, 2 its adds
// table. 0; -31 for any other marker; the registration read's status, -66
// for names that cannot stand in SQL.
int db_st_marked_points_sql(DB_StreamRecord *stream, int32_t marker, std::u16string *sql);

// The statement the stream's plain query runs on: the difference cursor it
// borrowed from the connection's cache, else its main statement.
DB_SDA_DEF *db_stream_query_sda(DB_StreamRecord *stream);

// The host's sort order of the stream's query, set between its set-up and
// its execution: count items (at most kSortItemsMax), each a kind; an
// item of kind kSortSpatial puts a search's rows in the order of their
// first grid cell. Count 0 clears it, as does the next query set-up.
// -66 for a count out of range, -65 for items missing.
constexpr int16_t kSortItemsMax = DB_SORT_ITEMS_MAX;
constexpr int32_t kSortSpatial = 1;
extern "C" int DB_stream_set_sort_order(DB_StreamRecord *stream, int16_t count,
                                        const int32_t *kinds);
// Whether the stream's sort order asks for the spatial order.
bool db_spatial_order(const DB_StreamRecord *stream);

// The bind slots a statement of the stream asks for, on the stream or in
// the generic cache: the host's parameters, the version values, the
// keyset id, the log file's data id, the archive date and the filter
// shape's values, as the stream carries them.
int32_t db_stream_statement_bind_slots(const DB_StreamRecord *stream);

// The host status of a failed fresh prepare of sql on the main statement:
// -37 and -38 for a missing table or column; parse errors (-42) and other
// failures (-51) recorded in the stream with the SQL in the log.
int db_stream_map_prepare_error(DB_StreamRecord *stream, const SE_WCHAR *sql);

// Whether sql is prepared as it stands: the stream's markers were scanned
// (its built statement's were rewritten) and sql holds none of its own; a
// text with " ?" markers of its own is rewritten whatever an earlier text
// of the stream left.
bool db_stream_markers_rewritten(const DB_StreamRecord *stream, const SE_WCHAR *sql);

extern "C" {

/* Binds the version values of the stream's selection on sda, once per
 * statement: ":source_state_id" and ":source_lineage_name", and the
 * difference pair when the selection has a difference lineage; a
 * placeholder the statement lacks is no failure. Every call encodes the
 * selection's current values into the bound slots, so a statement run
 * again reads them. 0 or the bind's status. */
int db_stream_bind_version_values(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* The version values the stream's selection binds (the bind slots a
 * statement under it takes for them): 2, 4 with a difference, and one more
 * for each side's sub-lineage; 0 without a selection. */
int32_t db_stream_version_bind_count(const DB_StreamRecord *stream);
/* Binds ":keyset_id" to the stream's keyset id (a 32-bit integer) on sda. */
int db_stream_bind_keyset_id(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* Binds ":lf_data_id" to the data id of the stream's log file (a 32-bit
 * integer) on sda. */
int db_stream_bind_log_data_id(DB_StreamRecord *stream, DB_SDA_DEF *sda);
/* The values a freshly prepared main statement of the stream needs: its
 * version values, keyset id and log-file data id, each when it has them. */
int db_stream_bind_statement_values(DB_StreamRecord *stream);
/* The statement under the key (table id, query type) in the connection's
 * generic statement cache, prepared from sql when the cache has none yet
 * (or holds another text under the key); on success the stream runs on it
 * (query.borrowed_sda). 0 ready; -1 when the cache declines; -51 when the
 * prepare fails; the cache's own status. */
int db_stream_prepare_pdq_sql(DB_StreamRecord *stream, int32_t table_id, int32_t query_type,
                              const SE_WCHAR *sql);
/* Runs a statement without select list, or lays out the define buffers of
 * a query (define types by host type, then db_init_attr_array). */
int db_execute_sql(DB_StreamRecord *stream);
/* The next row of a plain query (db_fetch_attr_row). */
int db_fetch_attr_row_by_query_plan(DB_StreamRecord *stream, void **values, int16_t *indicators,
                                    int32_t *filter_results);
/* Moves the current row of the fetched arrays into values and indicators,
 * refilling the arrays when they are used up; 0, -4, -55 or the array
 * fetch's status. */
int db_fetch_attr_row(DB_StreamRecord *stream, void **values, int16_t *indicators);

// ---- Attribute fetch arrays (db_attr_arrays.h)
/* Sets up the stream's attribute statement (attribute_sda, prepared) for
 * array fetch: claims the attribute buffer, keeps the layout on the
 * descriptor, carves the stream's arrays and defines every position.
 * 0; -459 (logged at level 0) when one row exceeds the attribute buffer;
 * -12; -51 with the Oracle error in the stream for a failed define. */
int db_cache_init_attr_array(DB_StreamRecord *stream);
/* Makes a cached search statement fetch into this stream's arrays: the
 * stream gets its own arrays in its attribute buffer for the statement's
 * layout (fewer rows when its buffer is smaller), its own SDO_GEOMETRY
 * buffers (the search shape converted into the window) or the statement's
 * ST_GEOMETRY shape positions, the LOB locators emptied, every position
 * defined again and the search's select columns and parameters bound.
 * Same results as the set-up; -65 without a layout. */
int db_cache_set_attr_handle(DB_StreamRecord *stream, DB_SpatialCursorNode *node);
/* Defines every position of the stream's attribute statement again over
 * the arrays it has (a re-executed statement); the results of the set-up's
 * defines. */
int db_cache_define_attr_columns(DB_StreamRecord *stream);
/* Lays out and defines the attribute arrays of the stream's described
 * select list on its attribute statement (the main statement unless one is
 * set): a list with LONG or LONG RAW columns fetches one row at a time and
 * reads those values in pieces. 0, -12, -51, -459. */
int db_init_attr_array(DB_StreamRecord *stream);
/* Points the stream at the arrays of a cached search statement it reuses
 * (db_cache_set_attr_handle) and readies its fetch state; -66 (the stream
 * unchanged) when the statement's layout does not serve the stream. */
int db_reuse_attr_array(DB_StreamRecord *stream, DB_SpatialCursorNode *node);
/* Defines the attribute columns of an executed stream again over the
 * arrays it has; 0 or -51 (Oracle error in the stream). */
int db_stream_set_attrs_on_executed(DB_StreamRecord *stream);
/* Fetches the next array: 0 with rows, 1403 when none are left, -42 for
 * ORA-920, -409 for a lost connection, -51 (Oracle error in the stream,
 * statement released). The first call after an execute runs the
 * statement. */
int db_array_fetch_attrs(DB_StreamRecord *stream);
/* A failed array fetch on sda: -42 for ORA-920; else the format logged
 * with the Oracle error, the error in the stream, -409 for a lost
 * connection, -51. The statement is released either way. */
int db_stream_fetch_failed(DB_StreamRecord *stream, DB_SDA_DEF *sda, int rc, const char *format);
/* The first and the following fetch calls of an array of rows: the
 * statement layer's status (0, 99, 1403 or an Oracle error). */
int db_execute_and_fetch_data(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t rows);
int db_fetch_data(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t rows);
/* Releases the fetch state of the attribute arrays; a second call does
 * nothing. */
void db_free_attribute_buffers(DB_StreamRecord *stream, int release_all);

// ---- Shapes of fetched rows (query_features.cpp, query_points.cpp)
/* -57 when the points buffer gives fewer than 16 bytes a row; else the
 * stream's slot size and points buffer size are set. */
int db_get_feature_array_params(DB_StreamRecord *stream);
/* Claims (unless layout_only) the feature row buffer and carves the
 * feature arrays; OGCWKB and QELLOB layers get a locator a row. 0, -57,
 * -12 or the claim's status. */
int db_init_feature_array(DB_StreamRecord *stream, int32_t layout_only);
/* Plan 2: defines the feature columns that follow the joined statement's
 * select list. Other plans: prepares the feature statement (feature_sda)
 * on F<layer id> (the business table joined when the version selection's
 * filter type is 1): the whole table under a full-scan hint for a stream
 * that reads features alone, else the rows whose fid is in the list of
 * array-size ":fid<n>" placeholders, in fid order, bound with
 * db_bind_FidList_array(fids); defines the feature arrays. The prepare's
 * status (Oracle error in the stream); -51 for a failed define or bind. */
int db_prepare_feature_query(DB_StreamRecord *stream, int32_t fids);
/* The next fid list: a search's own (its first search_fid_count entries),
 * else the distinct fids of the sorted list from the current attribute row
 * on; the rest of the list zeroed. Prepares the feature statement the first
 * time; later lists are sent by the next fetch. 0 or the prepare's status. */
int db_exec_feat_array_query(DB_StreamRecord *stream);
/* The fid of entry index of the sorted list. */
int32_t db_get_next_fid(DB_StreamRecord *stream, int32_t index);
/* The next array of the feature statement (run at the first call after a
 * new list): 0 with rows, 1403 when none are left, -42 for ORA-920, -51
 * (statement released, Oracle error in the stream). */
int db_array_fetch_features(DB_StreamRecord *stream);
/* The next feature of a stream that reads the feature table alone, copied
 * into the stream's shape buffer; *indicator 1 for a NULL shape, else 2.
 * 0, -4 at the end, or the fetch's or copy's status. */
int db_fetch_features_only(DB_StreamRecord *stream, int16_t *indicator);
/* The shape of the current attribute row of a stream that reads shapes by
 * fid list (db_stream_shapes_by_fid_list): at the first row of each
 * attribute array the array's distinct fids are sent in one feature query
 * and its rows fetched; each row then finds its own feature by fid. 0 with
 * the shape copied into the stream's shape buffer; 1 for a NULL spatial
 * column, a feature row that no longer exists or NULL points (nothing
 * copied); 3 when the buffer holds that feature's shape already; or the
 * feature query's or copy's status. */
int db_fetch_feature_by_fid(DB_StreamRecord *stream);
/* db_prepare_feature_query for the feature-table storages; 0 for others. */
int db_prepare_feature_query_by_storage_type(DB_StreamRecord *stream);
/* Copies row `row` (below 0: the current row) of the fetched shapes into
 * the stream's shape buffer (the host's, or one the stream owns): the
 * binary points byte for byte, a value cut by its slot read whole by row
 * id, OGCWKB converted, SDO_GEOMETRY read by the geometry subsystem. A row
 * whose fid is the one the buffer holds keeps that shape. 0; 1 for a NULL
 * shape (nothing copied); -31 for a value that disagrees with its head;
 * -51 (Oracle error in the stream); -160 for ST_GEOMETRY; -196 for a layer
 * without shape storage. */
int db_copy_feature_row(DB_StreamRecord *stream, int32_t row);
/* The row's fid, point count, entity and annotation text from the feature
 * arrays into shape; its area 0 and its length flag cleared. */
void db_copy_feature_columns(DB_StreamRecord *stream, struct COMPRESSED_FEATURE *shape,
                             int32_t row);
/* Releases the feature arrays' claim, locators, owned shape and points-only
 * state; a second call does nothing. */
void db_free_feature_array(DB_StreamRecord *stream, int release_all);
/* Reads feature row `row`'s whole points value by its ROWID into the
 * stream's shape buffer; the stream's points cursor is at the row's slot,
 * whose head gives the full size. The statement is the connection's
 * points-only cursor of the layer (prepared once, kept), or the stream's
 * own when the cache has no room. 0, -12, -31 for a value that disagrees
 * with its head, -51 (Oracle error in the stream), -160 for a layer
 * without feature table. */
int db_fetch_points_only(DB_StreamRecord *stream, int32_t row);
/* Appends the annotation part of feature row `row` (column anno) to the
 * stream's shape, whose points buffer holds the row's value up to its
 * annotation; the row's slot head gives the whole size. 0, -12, -31, -51. */
int db_fetch_anno_only(DB_StreamRecord *stream, int32_t row);
/* Frees the stream's points-only buffer and statement. */
void db_free_points_only(DB_StreamRecord *stream);

// ---- Auto-log of fetched rows (query_autolog.cpp)
/* With auto-logging on: *row_id becomes the current row's logged id (the
 * value of the log's id column, -1 when NULL; a log of no id column keeps
 * the row id given) and, when log_ids is non-zero, a positive id goes into
 * the log. 0, -38 for a column log without its column, or the log's status
 * (also in the stream's error). */
int db_stream_autolog_row(DB_StreamRecord *stream, int32_t log_ids, int32_t *row_id);

// ---- Segment reads (query_segments.cpp)
/* Ends a LOB read still in progress before the row changes; reads here
 * leave none, so 0 (-66 for a column outside the row). */
int db_stream_close_outstanding_blobs(DB_StreamRecord *stream, int16_t column);

// ---- Spatial filter tests (search_filter.cpp)
/* The stream's filter set (stream->filter_work): made once with mask rows
 * for the stream's array size and the specs, kept until the filters change
 * or the stream closes. *set receives it (null without filters). 0, -12,
 * -119. */
int db_init_filters(DB_StreamRecord *stream, DB_FilterSet **set);
/* Tests the stream's current feature (stream->feature, expanded here with
 * the layer's references) against its spatial filters, by envelope and
 * then by shape. results (one entry per filter, may be null) is cleared,
 * and filled with the filters' masks when the feature passes. 0 when it
 * passes, and under plan 2 also when it fails: its fid then becomes -1 and
 * the attribute row is still the host's; -1 when it fails under any other
 * plan or a relation cannot be decided; -12; -119; a mapped shape status. */
int db_test_feature(DB_StreamRecord *stream, int32_t *results);

// ---- Spatial search (search_*.cpp)
/* Whether the stream's next execute runs a search: a window is set, or
 * the stream's plan is one of the search's (3, 4, 10, 11). */
int db_stream_is_search(const DB_StreamRecord *stream);
/* The execute step of a search stream: the statement built, prepared on
 * the stream's spatial statement, its columns defined and the window bound;
 * the statement runs at the first fetch. 0; -196 a storage without
 * spatial index; -213; -12; -51 with the Oracle error in the stream. */
int db_execute_search_queries(DB_StreamRecord *stream);
/* The next feature of a search with its attribute columns (values and
 * indicators as DB_stream_fetch_row): the host's shape value of the shape
 * column (a COMPRESSED_FEATURE) receives the feature's shape, expanded,
 * with its feature id (row id of the spatial types), indicator 2, or 1
 * for a row without shape; when masks is given, one result mask per
 * filter. 0; -4 at the end;
 * -139 a cell value beyond 64-bit integers; -321 ORA-13226; -409; -51
 * (SQL in the stream's extended error); a filter test's status. */
int db_fetch_search_row(DB_StreamRecord *stream, void **values, int16_t *indicators,
                        int32_t *masks);

// ---- Spatial settings of a stream (query_spatial_settings.cpp)
/* Releases the filter specs of a stream's filter set (the close calls it
 * before it frees the set and the search's state block). */
void db_search_free(DB_StreamRecord *stream);
/* Checks that each filter naming a table addresses the stream's layer and
 * gives a stream without layer the layer of the first such filter. 0; -17
 * when no filter named a table and the stream has no layer; -24 a filter of
 * another layer (or of a table the query does not name); the layer
 * lookup's status. */
int db_verify_filter_compatibility(DB_StreamRecord *stream, int32_t count,
                                   const SE_FILTERW *filters);

// ---- Column statistics (table_stats.cpp)
/* Frees the distinct-value list of stats (and clears its pointer). */
void db_column_stats_free(struct SE_COLUMN_STATS *stats);

/* Chooses the stream's plan (DB_PLAN_*) from its layer, flags and copy;
 * stores and returns it. */
int32_t db_set_query_plan(DB_StreamRecord *stream);
/* Frees the stream's copy of a query description with every text it owns. */
void db_query_info_free(SE_QueryInfo *info);
/* The SELECT of the stream's query copy: select list, FROM items (plain
 * tables or ANSI joins), WHERE clause and the by clause. The WHERE clause
 * holds the host's where text (markers rewritten to " :i<n>"), the XPath
 * filters' conditions, the log file's ids, the row-lock selection, the
 * keyset's values, an archiving table's current rows (query type 6), the
 * entity mask's shape kinds and the feature table's join, with a trailing
 * ORDER BY of the where text kept last. The text is malloc'ed and the
 * caller's. 0; -259 without a copy; -12. */
int db_stream_make_statement(DB_StreamRecord *stream, SE_WCHAR **sql);
/* The same with the layer's feature table joined to its business table
 * whatever the plan (a select naming feature-table columns through the
 * spatial column); -38 for a layer whose shapes are not rows of a feature
 * table. */
int db_stream_make_joined_statement(DB_StreamRecord *stream, SE_WCHAR **sql);
/* The select positions the statement builder appended behind the host's
 * items for an ST_GEOMETRY layer's shape: its row-id column when the host
 * did not select it, then the points (or the object the spatial filters
 * judge), or for a stream reading marked versioned rows the shape's
 * DB_ST_ATTRIBUTES st_ columns. 0 for another layer. */
int32_t db_st_shape_positions_added(const DB_StreamRecord *stream);

}  // extern "C"

/* The trailing ORDER BY of a where text ("ORDER BY ..."), split off it;
 * empty, the text unchanged, when it has none that can be split off. */
std::u16string db_query_split_order_by(std::u16string &where);

/* The text with its ASCII letters upper-cased (names and SQL words are
 * compared so; other letters are left as they are). */
inline std::u16string db_query_ascii_upper(std::u16string s) {
  for (char16_t &c : s)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return s;
}

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_query.h). */
#ifdef __cplusplus
extern "C" {
#endif

/* Binds the stream's parameters as its query takes them: the moments of a
 * historical query as UTC timestamps (db_archive_set_historical_utc_binds);
 * the host's dates of a predefined query (a stream carrying a cached
 * statement's key) of an archiving, not multiversioned registration as
 * archive dates (db_archive_set_pdq_binds); any other through
 * db_stream_set_parameter_values. Their statuses. */
int db_stream_bind_parameters(DB_StreamRecord *stream, DB_SDA_DEF *sda);

/* Binds placeholder i to entry n - i of the stream's fid list for i up to
 * n, and placeholder i above n to entry N - (i - n) (N placeholders; n
 * below 1 counts as 0). -51 on a failed bind (statement released). */
int db_bind_FidList_array(DB_StreamRecord *stream, int32_t n);

/* Fills the fid list from the unread part of the sorted list; *count. */
int db_build_feature_FidList(DB_StreamRecord *stream, int32_t *count);

/* After an attribute array fetch: the sorted list of (fid of the row's
 * spatial column, 0 when NULL; the row), ascending by fid. */
void db_buildSortSpColList(DB_StreamRecord *stream);

/* The attribute row to hand out next (the rows remaining count down): the
 * next row, or under plans 5 and 3 of a stream that fetches feature-table
 * shapes the row of the next sorted entry. */
int32_t db_GetAttrRowPosition(DB_StreamRecord *stream);

/* The same for CLOB, NCLOB and BLOB columns only. */
int db_stream_get_LOB_segment(DB_StreamRecord *stream, int16_t column, int32_t size,
                              int32_t *returned, void *buffer);

/* Releases the connection's extent-statistics cache. */
void db_extent_stats_cache_free(DB_ConnectionRecord *conn);

/* Whether the SDO window of the stream's layer takes the viewport form: a
 * geodetic layer (layer_mask 0x2) on the release indexes 10 to 12. */
bool db_geodetic_window(const DB_StreamRecord *stream);

/* Whether a versioned search of the stream's ST_GEOMETRY layer keeps its
 * window inside the version clause of the layer's table: each branch takes
 * its own ST_EnvIntersects (the adds rows :1 to :4, the base rows :5 to :8)
 * with the branch's version condition, whose lineages the search binds as
 * :lineage_name1/:state_id1 to :lineage_name3/:state_id3. Not for a stream
 * limited by a keyset or an id list, whose conditions that form leaves out:
 * their search keeps the window outside the clause. */
bool db_search_window_in_version(const DB_StreamRecord *stream);

#ifdef __cplusplus
}
#endif

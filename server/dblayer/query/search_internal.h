// search_internal.h -- the spatial search's private state and the steps its
// modules share: the search statement (search_sql.cpp), its set-up and
// binds (search_setup.cpp), the candidate batches and their hand-out
// (search_fetch.cpp). Other subsystems see only db_query.h.
#pragma once

#include <string>

#include "db_ora_errors.h"
#include "db_query.h"
#include "qel_feature.h"
#include "qel_status.h"

namespace dbsearch {

using Text = std::u16string;

constexpr int32_t kRows = DB_STREAM_MAX_ARRAY_SIZE;
constexpr int32_t kVarnum = 24;
constexpr int32_t kTypeStorage = DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY;

// Fetch status of the search statement.
constexpr int32_t kMoreRows = 0;
constexpr int32_t kLastArray = DB_ORA_NO_DATA;
constexpr int32_t kExhausted = SE_FINISHED;

// The search of one stream (stream->search_buffers[0], one calloc'ed block
// that the stream close frees after db_search_free; between calls it holds
// only the whole values of its batch and their statement and the cached
// shapes of its fetched array: the work feature is emptied after each use).
// Invariants:
//   1. Rows 0 .. rows_in_array - 1 of the define arrays hold the last
//      fetched array; rows_left of them are not examined yet.
//   2. ids[0 .. count - 1] are the candidates of the current batch in the
//      order they passed the envelope test, rows[i] the fetched row of
//      candidate i; a candidate whose shape failed is marked -1.
//   3. Candidate i's filter masks are mask row i of the filter set.
//   4. whole[i], when set, is candidate i's compressed points value read
//      whole by its id (its fetch slot cut it; an OGC WKB value is kept
//      converted); the shape test and the hand-out both take it from there.
//      A value that fills its slot exactly is whole as fetched. The list is
//      emptied when a batch starts.
//      A versioned layer table whose clause marks its rows (marked) reads
//      a cut value again by the row's ROWID from the table its branch
//      marker names (whole_sda then holds that table's statement,
//      whole_branch the marker it was prepared for).
//   5. For an SDO_GEOMETRY layer whose search tests or hands out shapes,
//      shapes[r] is row r's shape of the last fetched array, converted from
//      its object when the row is read (kShapeObject; kShapeNull for a row
//      without one; a search that needs no shape keeps none) and completed with
//      the row's kept annotation or CAD data at its first use
//      (kShapeComplete); the shape test and the hand-out copy it whole.
//      A row's shape is freed when the row is read again and when the
//      search is released.
enum SearchShapeState : int8_t { kShapeNone = 0, kShapeObject, kShapeComplete, kShapeNull };

struct SearchState {
  char marker[4];         // kSearchMarker: the block is a search's
  int32_t storage;        // DB_STORAGE_* of the layer
  int32_t plan;           // DB_PLAN_SEARCH, _SEARCH_ATTR, _POINTS_SEARCH or _POINTS_SEARCH_ATTR
  int32_t first_spatial;  // define position before the search's own columns
  int32_t placeholders;   // grid placeholders of the statement (4, 8 or 12)
  int32_t shapes_needed;  // the filters test shapes
  int32_t shape_out;      // the host reads the shape column: each row's shape is handed out
  int32_t points_wanted;  // the statement selects the points (shapes tested or handed out)
  // The layer's table is read through its version clause (a versioned
  // query whose selection has an entry for it; another table of a
  // versioned query may be versioned alone).
  bool layer_versioned;
  int32_t points_size;  // bytes per row of the points define
  // ST_GEOMETRY: the items of the points and of the shape object (whose
  // locator reads cut points whole) among the candidate columns, counted
  // from 1 after first_spatial; 0 for none; object_item kHostsObject when
  // the object is the host's shape item (the attribute layout defines it
  // into the stream's objects).
  int32_t points_item, object_item;
  // ST_GEOMETRY: the layer's table is read through a version clause that
  // marks its rows: each candidate's shape comes as its st_ attributes,
  // and with its points the branch marker (1 a row of the layer's table, 2
  // one of its adds table) and the row's ROWID follow them.
  bool marked;
  int32_t started;       // the statement was executed
  int32_t fetch_status;  // kMoreRows, kLastArray, kExhausted
  int32_t rows_in_array, rows_processed, rows_left;
  int32_t array_size;
  // Define arrays.
  int32_t fid[kRows];
  int16_t fid_ind[kRows];
  unsigned char env[4][kRows][kVarnum];  // eminx, eminy, emaxx, emaxy (grid index)
  double st_env[4][kRows];               // minx, miny, maxx, maxy (ST attributes)
  int16_t env_ind[4][kRows];
  int32_t numofpts[kRows];
  int16_t entity[kRows];
  int16_t points_ind[kRows];
  uint16_t points_len[kRows];
  int32_t branch[kRows];  // marked rows: the branch marker
  int16_t branch_ind[kRows];
  char16_t rowids[kRows][DB_FEATURE_ROWID_UNITS];  // marked rows: the ROWID text
  int16_t rowid_ind[kRows];
  uint16_t rowid_len[kRows];  // bytes of each ROWID text
  // Window binds: the grid cells and the window, VARNUM; the ST window as
  // layer-unit numbers.
  unsigned char grid_values[12][kVarnum];
  unsigned char window_values[4][kVarnum];
  double st_window[4];
  // A version clause that tests the window in its branches: the window
  // again (:5 to :8) and the source state and lineage of the branches'
  // version conditions (:state_idN, :lineage_nameN) are bound.
  bool window_in_version;
  unsigned char lineage_values[2][kVarnum];
  // The batch.
  int32_t count, cursor, passed;
  int32_t ids[kRows];
  int32_t rows[kRows];
  int64_t envelopes[kRows][4];
  int32_t current_id;       // the candidate last handed out
  COMPRESSED_FEATURE work;  // the shape under test, emptied after each use
  // Points values longer than their fetch slot (invariant 4), and the
  // statement that reads one by its id, prepared on the search's first.
  unsigned char *whole[kRows];
  int32_t whole_size[kRows];
  int32_t whole_reads;  // values this search read again whole
  DB_SDA_DEF whole_sda;
  int32_t whole_id;
  int32_t whole_branch;
  // SDO_GEOMETRY: each fetched row's shape (invariant 5), and the column
  // metadata its shapes are read and its windows written with (the layer
  // they belong to, 0 for none; its srid and spatial-index dimensions),
  // kept from one execution of the search to the next.
  COMPRESSED_FEATURE shapes[kRows];
  SearchShapeState shape_state[kRows];
  int32_t shapes_layer_id;
  int32_t shapes_srid;
  int32_t shapes_index_dims;
  // The statement the search runs on: a node of the connection's spatial
  // cursor cache (held by this stream while set) or the stream's own
  // spatial statement.
  DB_SDA_DEF *sda;
  DB_SpatialCursorNode *node;
};

constexpr char kSearchMarker[4] = {'S', 'r', 'S', 0};
constexpr int32_t kHostsObject = -1;

// Plans 10 and 11: a layer of points, searched through its grid rows alone
// (sp_fid and the point as emaxx, emaxy).
inline bool points_plan(const SearchState *st) {
  return st->plan == DB_PLAN_POINTS_SEARCH || st->plan == DB_PLAN_POINTS_SEARCH_ATTR;
}
// Plans 4 and 11: the host's attribute columns come first in the select list.
inline bool attribute_plan(const SearchState *st) {
  return st->plan == DB_PLAN_SEARCH_ATTR || st->plan == DB_PLAN_POINTS_SEARCH_ATTR;
}

// The stream's search block, or null when search_buffers[0] holds none.
SearchState *search_state(DB_StreamRecord *stream);

// The statement of a search whose cached statement failed as a stale
// cursor does at its first execution: prepared and bound again on the
// stream's own statement; the connection's spatial cursor caches are
// bypassed until the next stream close. 0 or the set-up's status.
int rebuild_on_own_statement(DB_StreamRecord *stream, SearchState *st);

// Frees what the search holds between calls: the batch's whole values
// (all with statement set, also their statement).
void release_whole_values(SearchState *st, bool statement);
// Frees the cached shapes of the fetched rows (invariant 5).
void release_search_shapes(SearchState *st);

// The envelope (system units) and point count of the candidate the search
// handed out last; 0, -14 without one, -196 for a topology layer (its
// shapes are the topology's).
int current_candidate(DB_StreamRecord *stream, int64_t envelope[4], int32_t *points);

// The search statement of the stream's layer, plan and window (grid cells
// computed first for grid layers). 0, -196, -213 or a status of the
// statement parts.
int make_search_sql(DB_StreamRecord *stream, SearchState *st, Text *sql);
// The statement that reads one row's whole points value by its id (":id"):
// the feature table's, or the ST_GEOMETRY column's by the row-id column (-57
// when the layer's table is read through its version clause, where a row
// id may name rows of several states: such a search reads them through the
// candidate's shape object, or marked rows by their ROWID from their
// branch's table).
int whole_points_sql(DB_StreamRecord *stream, SearchState *st, Text *sql);
// The grid-search block of the stream from its layer and window: the
// cell range of every grid level, as integers and VARNUM bind values.
int set_grid_envps(DB_StreamRecord *stream);

}  // namespace dbsearch

extern "C" {
/* The stream's statement in parts as the query builder makes it: select
 * list (from "SELECT "), FROM text (from " FROM "), where text (from
 * " WHERE ", may be empty; a trailing ORDER BY of the host's where kept in
 * it), the host's by clause (may be empty) and, when alias is not null, the
 * alias under which a versioned query reads the layer's table (null when
 * none). 0 or the builder's status. */
int db_stream_make_statement_parts(DB_StreamRecord *stream, SE_WCHAR **select, SE_WCHAR **from,
                                   SE_WCHAR **where, SE_WCHAR **by, SE_WCHAR **alias);
/* Lays out the stream's described attribute columns for array fetch on sda
 * (positions 1 .. column count), as db_execute_sql does on the main
 * statement. */
int db_layout_attributes_on(DB_StreamRecord *stream, DB_SDA_DEF *sda);
}

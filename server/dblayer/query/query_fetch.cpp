// Executing a prepared and described stream query and reading it row by
// row: execute binds the parameters and lays out the attribute arrays but
// leaves the SELECT to the first fetch (execute and first array in one
// call); a second execute of the same stream resets it (rows fetched 0,
// columns defined again, parameters bound again) so that the next fetch
// runs the statement anew without a new prepare or describe.
//
// States of a stream here: prepared and described -> executed (statement
// armed, arrays laid out) -> fetching (arrays refilled as rows run out) ->
// end (-4); a new execute goes back to executed through the reset. A
// statement without select list runs inside execute. A fetch failure other
// than -4 releases the main statement and the cursors of its BLOB
// statements: the stream must be prepared again.
//
// Served here: plain attribute queries (plans 1 and 5), each row's shape
// under plan 2 (feature-table storages through the feature columns joined
// to the statement, SDO_GEOMETRY and ST_GEOMETRY through their object
// column; the shape column alone reads the feature table), the shapes of
// a feature-table layer under plan 5 (the join pruned) by one fid-list
// feature query per attribute array, a registered row-id column, the
// auto-log and the row locks of fetched rows, the spatial filters applied
// to each fetched shape; spatial searches are handed to the search
// modules (search_*.cpp). A second execute with a version selection takes
// it and binds its states for the next run.
#include <cstring>
#include <string>
#include <string_view>

#include "db_access.h"
#include "db_archive.h"
#include "db_attr_arrays.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_raster.h"
#include "db_write.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "query_internal.h"
#include "search_internal.h"

namespace {
constexpr int32_t kArchiveDifferenceQuery = 9;
constexpr int32_t kWindowBinds = 4;  // ":1" .. ":4", or ":gtype1" .. ":ordinates1"
constexpr int32_t kStorageBits = DB_STORAGE_SDO_TOPO_GEOMETRY | DB_STORAGE_QELBINARY |
                                 DB_STORAGE_OGCWKB | DB_STORAGE_ST_GEOMETRY |
                                 DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_QELLOB;
constexpr int32_t kSpatialTypes =
    DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY | DB_STORAGE_ST_GEOMETRY;

// Paths of a query that this module does not run.
bool S_served(const DB_StreamRecord *s) {
  if (db_stream_is_search(s)) return false;
  const SE_QueryInfo *qi = s->query_info;
  // An archive difference runs the statement its set-up built.
  return !qi || qi->query_type != kArchiveDifferenceQuery || s->archive.difference_query;
}

// An archive difference under a search window: its own statement carries
// the window (no grid or spatial-type search runs).
bool S_difference_in_window(const DB_StreamRecord *s) {
  return s->archive.difference_query && s->query.envelope_set && s->layer && s->query_info &&
         s->query_info->query_type == kArchiveDifferenceQuery;
}

// The difference statement made again with the window predicate (the
// set-up made it before the window was given), prepared on the main
// statement with room for the window's binds, and the window bound.
int S_prepare_difference_window(DB_StreamRecord *s) {
  SE_WCHAR *sql = nullptr;
  int rc = db_stream_make_difference_statement(s, &sql);
  if (rc != 0) return rc;
  DB_SDA_DEF *main = &s->main_sda;
  const int32_t binds = main->nbind_cols + kWindowBinds, defines = main->ndfn_cols;
  db_sda_free(main);
  db_sda_init(s->connection, main);
  main->nbind_cols = binds;
  main->ndfn_cols = defines;
  rc = db_stream_prepare_stmt(s, main, sql);
  free(sql);
  return rc == 0 ? db_bind_difference_window(s, main) : rc;
}

// Whether each row brings its shape: plan 2 over a feature-table layer whose
// feature columns the statement joined, or over a spatial-type column the
// host selected or the spatial filters had appended.
bool S_fetches_shapes(const DB_StreamRecord *s) {
  if (s->query.plan != DB_PLAN_FEATURES || !s->layer) return false;
  if (s->layer->eflags & DB_FEATURE_TABLE_STORAGE) return s->query.feature_joined != 0;
  if ((s->layer->eflags & kSpatialTypes) && s->query.shape_appended) return true;
  return (s->layer->eflags &
          (DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY | DB_STORAGE_ST_GEOMETRY)) &&
         s->shape_column_index >= 0;
}

// A plain query of a feature-table layer whose statement is not joined to
// the feature table (plan 5) while the host selected the spatial column:
// the shapes come by fid list, one feature query per attribute array.
bool S_selects_shapes_by_fid(const DB_StreamRecord *s) {
  return s->query.plan == DB_PLAN_ATTRIBUTES_BY_FID && s->layer &&
         (s->layer->eflags & DB_FEATURE_TABLE_STORAGE) && s->shape_column_index >= 0 &&
         s->shape_column_index < s->column_count;
}

// The shape buffer: the host's value of the shape column when it gives one.
void S_take_shape_buffer(DB_StreamRecord *s, void **values) {
  int32_t i = s->shape_column_index;
  if (values && i >= 0 && i < s->column_count && values[i])
    s->feature = static_cast<COMPRESSED_FEATURE *>(values[i]);
}

// A select of a feature-table layer's spatial column alone, without where
// clause: the stream reads the feature table itself.
bool S_features_only(const DB_StreamRecord *s) {
  return s->query.plan == DB_PLAN_ATTRIBUTES_BY_FID && s->layer &&
         (s->layer->eflags & DB_FEATURE_TABLE_STORAGE) && s->column_count == 1 &&
         s->shape_column_index == 0 && s->query.shape_only && !s->query.attributes_needed &&
         !s->autolog_on;
}

// The feature arrays of a stream that fetches shapes, laid out and defined
// on its statement (prepared, for a stream that reads features alone).
int S_init_shape_fetch(DB_StreamRecord *s) {
  if (!s->shape_fetched || !(s->layer->eflags & DB_FEATURE_TABLE_STORAGE)) return 0;
  int rc = s->feature_fetch.laid_out ? 0 : db_init_feature_array(s, 0);
  if (rc != 0) return rc;
  if (!s->feature_fetch.features_only) return db_prepare_feature_query_by_storage_type(s);
  memset(s->feature_fetch.counters, 0, sizeof s->feature_fetch.counters);
  return s->feature_sda_used ? 0 : db_prepare_feature_query(s, -1);
}

// Spatial filters of a plain query whose select list does not give the
// layer's shape: the statement is built again with the shape (a
// feature-table layer joined to its feature table, a spatial-type layer's
// shape column behind the host's with its row-id column), the shapes
// coming into the library's own buffer, and prepared in place of the first
// (plan 2). The host's columns stay.
int S_add_feature_column(DB_StreamRecord *s) {
  const SE_LayerRecord *l = s->layer;
  if (s->query.filter_count <= 0 || !l ||
      !(l->eflags & (DB_FEATURE_TABLE_STORAGE | kSpatialTypes)) || S_fetches_shapes(s) ||
      S_features_only(s))
    return 0;
  bool features = l->eflags & DB_FEATURE_TABLE_STORAGE;
  s->query.shape_appended = 1;
  int rc = db_stream_prepare_built_again(s, !features                           ? 2
                                            : (l->eflags & DB_LAYER_ANNOTATION) ? 6
                                                                                : 5);
  if (rc != 0) {
    s->query.shape_appended = 0;
    s->one_shape_position_added = 0;
    return rc;
  }
  s->query.plan = DB_PLAN_FEATURES;
  return 0;
}

// A spatial search runs here, at given moments too, but not as the
// difference of two moments: the archive's difference statement selects
// the host's columns of the changed objects' rows alone, without the
// candidate columns (envelope, feature id, shape) that a search defines,
// so it cannot take the search statement's place; it carries the window
// itself (S_prepare_difference_window).
bool S_search_served(const DB_StreamRecord *s) {
  const SE_QueryInfo *qi = s->query_info;
  return !qi || qi->query_type != 9;
}

int S_shape_column_count(const DB_StreamRecord *s) {
  int n = 0;
  for (int32_t i = 0; s->column_defs && i < s->column_count; i++)
    n += s->column_defs[i].qel_type == DB_COLTYPE_SHAPE;
  return n;
}

// The define type and size each host column type is fetched as.
void S_adjust_define_types(DB_StreamRecord *s) {
  for (int32_t i = 0; s->column_defs && i < s->column_count; i++) {
    int32_t &type = s->define_types[i], &size = s->define_sizes[i];
    switch (s->column_defs[i].qel_type) {
      case DB_COLTYPE_INT32:
        if (type == SQLT_FLT || size == 8) type = SQLT_INT, size = 4;
        break;
      case DB_COLTYPE_INT64:
        type = SQLT_VNU, size = DB_ATTR_VARNUM_ITEM_BYTES;
        break;
      case DB_COLTYPE_FLOAT64:
        if (type == SQLT_VNU || type == SQLT_INT) type = SQLT_FLT, size = 8;
        break;
      default:
        break;
    }
  }
}

int S_execute_failed(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  int32_t oracle_error = s->connection->xerr.dbms_error;
  if (oracle_error == DB_ORA_NO_STATEMENT_PARSED) return 0;
  SES_print_qelerr(db_conn_log(s->connection), 0, "db_execute_sql OCI Execute Error (%d).\n",
                   oracle_error);
  db_copy_dberrno_to_stream(s->connection, s);
  db_sda_free_stmt(sda);
  return SE_DB_IO_ERROR;
}

// The host's parameters (the moments of a historical query, as dates), and
// the moments of an archive difference query.
int S_bind_parameters(DB_StreamRecord *s) {
  DB_SDA_DEF *sda = db_stream_query_sda(s);
  int rc = 0;
  if (s->query.param_count > 0) rc = db_stream_bind_parameters(s, sda);
  if (rc == 0 && s->archive.difference_query && s->query_info &&
      s->query_info->query_type == kArchiveDifferenceQuery)
    rc = db_archive_difference_set_historical_utc_binds(s, sda);
  return rc;
}

// Row locks of fetched rows: the stream's lock record set up once, buffered,
// when its mode locks or unlocks what the stream reads.
constexpr int32_t kFetchLockModes = 0xe9;
constexpr int32_t kLockedByFetch = DB_ROWLOCK_LOCK_FETCHED | DB_ROWLOCK_UNLOCK_FETCHED;

int S_init_row_locks(DB_StreamRecord *s) {
  DB_RowLockRecord &r = s->row_lock;
  if (!(r.mode & kFetchLockModes) || r.initialised) return 0;
  return DB_row_lock_init(s, &r.registration, 1, 0, 0, 0);
}

// Locks (mode bit 1) or unlocks (bit 8) the delivered row's id.
int S_lock_fetched_row(DB_StreamRecord *s, int32_t id) {
  DB_RowLockRecord &r = s->row_lock;
  if (!r.mode || !r.initialised || id <= 0) return 0;
  int32_t conflict = -1;
  if (r.mode & DB_ROWLOCK_LOCK_FETCHED) return DB_row_lock_add(s, 1, &id, -1, nullptr, &conflict);
  if (r.mode & DB_ROWLOCK_UNLOCK_FETCHED)
    return DB_row_lock_remove_by_ids(s, 1, &id, -1, nullptr, &conflict);
  return 0;
}

// Auto-logging for this execute into the open log autolog_fd.
int S_start_auto_log(DB_StreamRecord *s, int32_t autolog_fd) {
  if (autolog_fd <= 0) return 0;
  int rc = 0;
  if (!s->autolog_on || s->insert.autolog_fd != autolog_fd)
    rc = S_db_stream_reset_auto_log(s, autolog_fd);
  if (rc == 0 && s->column_count > 0) rc = S_maybe_add_autolog_column(s);
  return rc;
}

// Whether the statement without the feature join stands on its own: it is
// described on a statement of its own, and ORA-904 (a feature column named
// without the join) answers 0. 1, 0, or the build's or describe's status.
int S_stands_without_feature_join(DB_StreamRecord *s) {
  SE_WCHAR *sql = nullptr;
  int rc = db_stream_make_statement(s, &sql);
  if (rc != 0) return rc;
  DB_SDA_DEF sda;
  db_sda_init(s->connection, &sda);
  sda.ndfn_cols = 1;
  DB_COLUMN_PARAMS column{};
  rc = db_sda_prepare_stmt(&sda, sql);
  if (rc == 0) rc = db_sda_describe_params(&sda, &column, 1);
  free(sql);
  if (rc > 0 && rc != DB_ORA_INVALID_IDENTIFIER) db_stream_err(s, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc == 0) return 1;
  if (rc == DB_ORA_INVALID_IDENTIFIER) {
    db_clear_qel_error(s->connection);
    return 0;
  }
  return rc > 0 ? SE_DB_IO_ERROR : rc;
}

// An auto-logging execute allowed to prune, or a stream set to read its
// shapes by a feature query of their own, drops a plan-2 join to the
// feature table that nothing else needs (no spatial filters, no feature
// column named through the spatial column by the select list, where or by
// texts, none the server finds named bare): the statement is prepared
// again without it and runs as plan 5. A shape the host selected then
// comes by fid list: each attribute array's features in one query.
int S_remove_feature_join(DB_StreamRecord *s, int32_t join_pruning) {
  const SE_LayerRecord *l = s->layer;
  DB_StreamQueryState &q = s->query;
  bool wanted = (join_pruning && s->autolog_on) || q.separate_feature_query;
  if (!wanted || !l || !(l->eflags & DB_FEATURE_TABLE_STORAGE) || q.filter_count > 0 ||
      q.plan != DB_PLAN_FEATURES || !q.feature_joined || q.aliased_feature_column >= 0)
    return 0;
  for (const SE_WCHAR *text : {q.where, s->query_info ? s->query_info->by_clause : nullptr})
    if (text && db_check_for_aliased_feature_columns(s->connection, l->spatial_column, text))
      return 0;
  q.feature_join_pruned = 1;
  q.feature_joined = 0;
  int rc = S_stands_without_feature_join(s);
  if (rc == 1)
    rc = db_stream_prepare_built_again(s, 0);
  else if (rc == 0)
    rc = 1;  // the join stays
  if (rc != 0) {
    // The join stays: the builder's view of the statement (plan, joined
    // columns) is made again from the joined text, which stays prepared.
    q.feature_join_pruned = 0;
    q.feature_joined = 1;
    SE_WCHAR *sql = nullptr;
    int again = db_stream_make_joined_statement(s, &sql);
    free(sql);
    if (rc < 0) return rc;
    return again;
  }
  // The feature ids a layer log records now come from the business
  // table's spatial column at the shape's position.
  if (s->autolog_column_position < 0 && !s->autolog_column_added &&
      std::u16string_view(db_autolog_id_column(s)) == std::u16string_view(l->spatial_column))
    s->autolog_column_position = s->shape_column_index;
  return 0;
}

// A version selection given to a later execute becomes the stream's.
void S_take_version(DB_StreamRecord *s, DB_StateSelect *state_select) {
  if (state_select && state_select->filter_type != 0 && state_select->source_lineage_text)
    s->state_select = state_select;
}

// A versioned statement run again reads as of the stream's selection: the
// values its binds point at are encoded again (bound first when the
// statement was prepared anew).
int S_rebind_version(DB_StreamRecord *s, DB_StateSelect *state_select) {
  S_take_version(s, state_select);
  if (!s->query.versioned || !s->state_select) return 0;
  return db_stream_bind_version_values(s, &s->main_sda);
}

// Re-arms an executed stream: the next fetch runs the statement again.
int S_stream_query_reset(DB_StreamRecord *s, int32_t autolog_fd, DB_StateSelect *state_select) {
  memset(s->fetch_counters, 0, sizeof s->fetch_counters);
  if (s->feature) s->feature->fid = -1;
  if (int rc = S_rebind_version(s, state_select); rc != 0) return rc;
  if (int rc = S_start_auto_log(s, autolog_fd); rc != 0) return rc;
  if (s->column_count <= 0) {  // a statement without select list runs again now
    int rc = S_bind_parameters(s);
    return rc == 0 ? db_execute_sql(s) : rc;
  }
  // Arrays that an earlier execute did not lay out (it failed, or the
  // statement was prepared again since) are laid out as a first execute does.
  if (s->feature_fetch.features_only) return S_init_shape_fetch(s);
  // A cursor borrowed from the connection's cache may have served another
  // stream since: its binds and its layout are made this stream's again.
  bool borrowed = s->query.borrowed_sda != nullptr;
  if (borrowed) {
    s->query.version_binds_done = 0;
    if (int rc = db_stream_bind_statement_values(s); rc != 0) return rc;
  }
  bool laid_out = !borrowed && s->attribute_sda && s->attribute_sda->fetch_arrays;
  int rc = laid_out ? db_stream_set_attrs_on_executed(s) : db_execute_sql(s);
  if (rc == 0) rc = S_init_shape_fetch(s);
  if (rc == 0) rc = S_bind_parameters(s);
  return rc;
}

// No row of this execution fetched yet: the statement runs at the next
// array fetch.
bool S_before_first_row(const DB_StreamRecord *s) {
  const int32_t *c = s->fetch_counters;
  return c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0;
}

// The failed fetch's Oracle error tells that the server lost the cursor.
bool S_cursor_lost(const DB_StreamRecord *s) {
  return db_oracle_cursor_lost(s->extended_error.dbms_error) ||
         db_oracle_cursor_lost(s->connection->xerr.dbms_error);
}

// The main statement prepared again from its kept text, keeping its
// requested bind and define counts, and the stream re-armed on it.
int S_prepare_main_again(DB_StreamRecord *s, const std::u16string &sql) {
  DB_SDA_DEF *sda = &s->main_sda;
  int32_t binds = sda->nbind_cols, defines = sda->ndfn_cols;
  if (s->attribute_sda == sda) s->attribute_sda = nullptr;
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  sda->nbind_cols = binds;
  sda->ndfn_cols = defines;
  int rc = db_stream_prepare_stmt(s, sda, sql.c_str());
  if (rc != 0) return rc;
  SES_print_qelerr(db_conn_log(s->connection), 1, "Statement prepared again after ORA-%d.\n",
                   s->extended_error.dbms_error);
  // The new statement has no binds yet: every value the set-up bound (the
  // version values, the keyset id, the log file's data id, the open
  // archive date) is bound on it again.
  s->query.version_binds_done = 0;
  if (int rc = db_stream_bind_statement_values(s); rc != 0) return rc;
  return S_stream_query_reset(s, 0, s->state_select);
}

// The registered row-id column's 32-bit value in the current row, or -1.
// A stream that locks or unlocks the rows it fetches was described through
// the database (the describe cache passes it by): its row ids are in the
// column its describe found (or its statement added) for the locks.
int32_t S_rowid_of_row(DB_StreamRecord *s) {
  const DB_DescribeListRecord *entry = s->describe_entry;
  const bool locks = s->row_lock.initialised && (s->row_lock.mode & kLockedByFetch);
  int32_t p = entry ? entry->rowid_position : locks ? s->query.rowid_column_index : -1;
  // The column may lie behind the host's (hidden from the describe), where
  // the row's delivered indicators do not reach: its own slot's indicator
  // tells a NULL.
  if (p < 0 || p >= s->fetch.positions) return -1;
  return db_attr_array_int32(s, p, s->fetch.blob_mode ? 0 : s->fetch.current_row, -1);
}

}  // namespace

extern "C" {

int db_stream_is_search(const DB_StreamRecord *s) {
  if (S_difference_in_window(s)) return 0;
  int32_t plan = s->query.plan;
  return s->query.envelope_set || plan == DB_PLAN_SEARCH || plan == DB_PLAN_SEARCH_ATTR ||
         plan == DB_PLAN_POINTS_SEARCH || plan == DB_PLAN_POINTS_SEARCH_ATTR;
}

int db_layout_attributes_on(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  if (!stream->define_types || !stream->define_sizes || !stream->column_defs)
    return SE_INVALID_POINTER;
  S_adjust_define_types(stream);
  if (stream->layer) stream->storage_kind = stream->layer->eflags & kStorageBits;
  stream->attribute_sda = sda;
  return db_init_attr_array(stream);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_sql(DB_StreamRecord *stream) try {
  DB_SDA_DEF *sda = db_stream_query_sda(stream);
  if (stream->column_count <= 0) {
    int rc = db_sda_execute_nrows(sda, 1);
    return rc == 0 ? 0 : S_execute_failed(stream, sda);
  }
  return db_layout_attributes_on(stream, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_execute_query(DB_StreamRecord *stream, int32_t autolog_fd, int32_t join_pruning,
                            DB_StateSelect *state_select, void **values) try {
  if (!stream || !stream->connection) return SE_INVALID_POINTER;
  db_clear_qel_error(stream->connection);
  DB_stream_clear_xerr(stream);
  // A spatial-type column without a registered layer: the plan follows
  // the described columns (the statement builder chose the others').
  if (stream->layer && stream->layer->layer_id == -1) {
    if (S_shape_column_count(stream) > 1) return SE_MULTIPLE_NEW_LAYERS;
    db_set_query_plan(stream);
  }
  // An SDO_GEOMETRY layer's plan follows its described shape column, which
  // the statement builder could not see yet; without a window there is
  // nothing to search, and spatial filters judge the fetched shapes.
  if (stream->layer &&
      (stream->layer->eflags & (DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY)) &&
      !stream->query.envelope_set)
    stream->query.plan = stream->shape_column_index >= 0 || stream->query.shape_appended
                             ? DB_PLAN_FEATURES
                             : DB_PLAN_ATTRIBUTES_BY_FID;
  // Each run's batches read their own rows' band lists: the cumulative
  // row count that tells one batch from the next starts again at every
  // execute, the search's too.
  db_raster_band_query_reset(stream);
  if (db_stream_is_search(stream) && S_search_served(stream)) {
    // The search statements are made and bound anew at every execute.
    if (stream->fetch.executed) S_take_version(stream, state_select);
    int rc = S_start_auto_log(stream, autolog_fd);
    if (rc == 0) rc = S_init_row_locks(stream);
    if (rc == 0) rc = db_execute_search_queries(stream);
    stream->fetch.executed = rc == 0 ? 1 : 0;
    return rc;
  }
  if (!S_served(stream)) return SE_NOT_SUPPORTED;
  S_take_shape_buffer(stream, values);
  if (stream->fetch.executed) {
    // The window of a difference query is a predicate of its statement,
    // bound when it is made: the window given for this execute makes and
    // binds it again (the reset then lays the arrays out afresh).
    int rc = S_difference_in_window(stream) ? S_prepare_difference_window(stream) : 0;
    return rc == 0 ? S_stream_query_reset(stream, autolog_fd, state_select) : rc;
  }
  int rc = S_difference_in_window(stream) ? S_prepare_difference_window(stream) : 0;
  if (rc == 0) rc = S_start_auto_log(stream, autolog_fd);
  if (rc == 0) rc = S_init_row_locks(stream);
  if (rc == 0) rc = S_add_feature_column(stream);
  if (rc == 0) rc = S_remove_feature_join(stream, join_pruning);
  if (rc == 0) rc = S_bind_parameters(stream);
  if (rc != 0) return rc;
  stream->feature_fetch.features_only = S_features_only(stream) ? 1 : 0;
  bool shapes = S_fetches_shapes(stream) || stream->feature_fetch.features_only ||
                S_selects_shapes_by_fid(stream);
  stream->shape_fetched = shapes ? 1 : 0;
  // Whatever the host's shape buffer held before is no fetched row's shape.
  if (stream->shape_fetched && stream->feature) stream->feature->fid = -1;
  // A stream that reads features alone runs the feature statement only.
  rc = stream->feature_fetch.features_only ? 0 : db_execute_sql(stream);
  if (rc == 0) rc = S_init_shape_fetch(stream);
  stream->fetch.executed = 1;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_fetch_attr_row_by_query_plan(DB_StreamRecord *stream, void **values, int16_t *indicators,
                                    int32_t *filter_results) try {
  // A cursor the server lost before the first row is prepared again and
  // run once more; after rows were handed out, running it again would hand
  // them out twice, so the failure stands.
  std::u16string kept;
  if (S_before_first_row(stream) && stream->main_sda.sql_text) kept = stream->main_sda.sql_text;
  int rc = db_fetch_attr_row(stream, values, indicators);
  if (rc != 0 && rc != SE_FINISHED && !kept.empty() && S_cursor_lost(stream)) {
    rc = S_prepare_main_again(stream, kept);
    if (rc == 0) rc = db_fetch_attr_row(stream, values, indicators);
  }
  for (;; rc = db_fetch_attr_row(stream, values, indicators)) {
    if (rc != 0 || !stream->shape_fetched) return rc;
    S_take_shape_buffer(stream, values);
    // 3: the row's feature is the one already in the host's buffer.
    rc = db_stream_shapes_by_fid_list(stream) ? db_fetch_feature_by_fid(stream)
                                              : db_copy_feature_row(stream, -1);
    if (rc != 0 && rc != 1 && rc != 3) return rc;
    int32_t i = stream->shape_column_index;
    if (i >= 0 && i < stream->column_count && indicators) indicators[i] = rc == 0 ? 2 : int16_t(rc);
    if (rc == 3) rc = 0;
    // The spatial filters judge the row's shape (a search is not needed
    // for them): a failing shape the host selected comes with feature id
    // -1; a row whose shape only the filters asked for is skipped when its
    // shape fails or is NULL.
    if (stream->query.filter_count <= 0) return 0;
    bool appended = stream->query.shape_appended != 0;
    if (rc == 1) {
      if (!appended) return 0;
      continue;
    }
    if ((rc = db_test_feature(stream, filter_results)) != 0) return rc;
    if (!appended || stream->feature->fid != -1) return 0;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_fetch_row(DB_StreamRecord *stream, int32_t log_ids, void **values,
                        int16_t *indicators, int32_t *filter_results, int32_t *row_id) try {
  if (row_id) *row_id = -1;
  if (!stream || !stream->connection) return SE_INVALID_POINTER;
  if (!stream->fetch.executed) return SE_NO_SCAN_OPEN;
  if (stream->feature_fetch.features_only) {
    S_take_shape_buffer(stream, values);
    int16_t indicator = 0;
    int rc = 0;
    // With spatial filters, shapes that fail them (and NULL ones) are skipped.
    do {
      rc = db_fetch_features_only(stream, &indicator);
      if (rc != 0 || stream->query.filter_count <= 0) break;
      rc = indicator == 2 ? db_test_feature(stream, filter_results) : SE_FAILURE;
    } while (rc == SE_FAILURE);
    if (rc == 0 && indicators) indicators[0] = indicator;
    if (rc == 0 && row_id && stream->feature) *row_id = stream->feature->fid;
    return rc;
  }
  bool search = db_stream_is_search(stream);
  int rc = search ? db_fetch_search_row(stream, values, indicators, filter_results)
                  : db_fetch_attr_row_by_query_plan(stream, values, indicators, filter_results);
  if (rc == SE_FINISHED) return rc;
  if (search) {
    if (rc != 0) return rc;
    int32_t id = S_rowid_of_row(stream);
    // A layer log holds feature ids: the one the search handed out.
    if (stream->autolog_on && (stream->insert.autolog_flags & SE_LOG_LAYER_LOG) &&
        !(stream->insert.autolog_flags & (SE_LOG_ROWID_LOG | SE_LOG_COLUMN_LOG)))
      id = db_search_current_id(stream);
    if (stream->autolog_on && (rc = db_stream_autolog_row(stream, log_ids, &id)) != 0) return rc;
    if (row_id) *row_id = id;
    return S_lock_fetched_row(stream, id);
  }
  if (rc != 0) {
    // The BLOB statements read the values of the failed statement's rows:
    // their cursors go with it.
    db_sda_free_stmt(db_stream_query_sda(stream));
    if (stream->blob_split) db_free_blob_cursors(stream);
    return rc;
  }
  int32_t id = S_rowid_of_row(stream);
  if (id < 0 && stream->shape_fetched) id = db_get_current_fid(stream);
  if (stream->autolog_on && (rc = db_stream_autolog_row(stream, log_ids, &id)) != 0) return rc;
  if (row_id) *row_id = id > 0 ? id : -1;
  return S_lock_fetched_row(stream, id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

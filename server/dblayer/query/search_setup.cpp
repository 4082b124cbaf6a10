// Set-up of a spatial search: the stream's search state, the statement
// (search_sql.cpp) prepared on the stream's spatial statement, its columns
// defined (the attribute columns first, laid out as a plain query's, then
// the columns of the candidate fetch) and its values bound: the grid cells
// and window of a grid layer, the window numbers of an ST_GEOMETRY layer,
// the window geometry of an SDO_GEOMETRY or SDO_TOPO_GEOMETRY layer, the host's " ?"
// parameters (the moments of a query of an archiving table at given
// moments, as timestamps) and the values of the stream's keyset, log file
// and archive moment that the statement takes over. Also the switch that turns a stream's search
// off, and the release of what a search holds.
//
// Not here: the fetch of candidates and their hand-out (search_fetch.cpp).
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_archive.h"
#include "db_attr_arrays.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_xml.h"
#include "kvr_coordref.h"
#include "kvr_shape.h"
#include "qel_log.h"
#include "query_internal.h"
#include "search_internal.h"
#include "ses_shape_error_map.h"

namespace dbsearch {

namespace {

constexpr int32_t kStorageBits = DB_FEATURE_TABLE_STORAGE | DB_STORAGE_ST_GEOMETRY | kTypeStorage;
constexpr int32_t kOwnColumns = 12;  // define positions the search adds at most
constexpr int32_t kMinPointsBytes = 8192;
constexpr int32_t kMaxPointsBytes = 65535;  // a fetched value's length is a 16-bit word

SE_ERRLOG S_log(const DB_StreamRecord *s) { return db_conn_log(s->connection); }

// A failed define or bind: the Oracle error into the stream, the statement
// released; ORA-904 -38, ORA-942 -20, ORA-920 -42, else -51.
int S_define_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, int oracle_error) {
  ErrorVector e = db_sda_oci_error(sda);
  int32_t code = e.code ? e.code : oracle_error;
  db_stream_err(s, e);
  db_sda_free_stmt(sda);
  if (code == DB_ORA_INVALID_IDENTIFIER) return SE_ATTR_NOEXIST;
  if (code == DB_ORA_NO_TABLE) return SE_LAYER_NOEXIST;
  if (code == DB_ORA_INVALID_RELATIONAL_OPERATOR) return s->extended_error.status = SE_INVALID_SQL;
  return SE_DB_IO_ERROR;
}

// The envelope, id, entity, point count and (when shapes are tested or
// handed out) points of the candidate fetch: the grid index's envelope as VARNUMs, or
// the ST_GEOMETRY attributes as doubles, in the order of their select list;
// for a layer of points the grid row's id and point alone.
int S_define_candidates(DB_StreamRecord *s, SearchState *st, DB_SDA_DEF *sda) {
  bool grid = (st->storage & DB_FEATURE_TABLE_STORAGE) != 0;
  ub4 p = ub4(st->first_spatial);
  int rc = 0;
  if (points_plan(st)) {
    // sp_fid, emaxx, emaxy: the point is the envelope's upper corner.
    rc = db_sda_define_by_pos(sda, ++p, st->fid, 4, SQLT_INT, st->fid_ind, nullptr, nullptr);
    for (int k = 2; rc == 0 && k < 4; k++)
      rc = db_sda_define_by_pos(sda, ++p, st->env[k], kVarnum, SQLT_VNU, st->env_ind[k], nullptr,
                                nullptr);
    return rc == 0 ? 0 : S_define_failed(s, sda, rc);
  }
  for (int k = 0; rc == 0 && k < 4; k++)
    rc = grid ? db_sda_define_by_pos(sda, ++p, st->env[k], kVarnum, SQLT_VNU, st->env_ind[k],
                                     nullptr, nullptr)
              : db_sda_define_by_pos(sda, ++p, st->st_env[k], 8, SQLT_FLT, st->env_ind[k], nullptr,
                                     nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, ++p, st->fid, 4, SQLT_INT, st->fid_ind, nullptr, nullptr);
  ub4 counts = grid ? p + 1 : p + 2, entity = grid ? p + 2 : p + 1;
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, counts, st->numofpts, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, entity, st->entity, 2, SQLT_INT, nullptr, nullptr, nullptr);
  p += 2;
  // An ST_GEOMETRY layer's points and shape object stand where its
  // candidate columns put them.
  if (st->points_item > 0) p = ub4(st->first_spatial + st->points_item - 1);
  if (rc == 0 && st->points_wanted)
    rc = db_sda_define_by_pos(sda, ++p, s->search_buffers[1], st->points_size, SQLT_LBI,
                              st->points_ind, st->points_len, nullptr);
  // Marked rows: the branch marker and the ROWID after the points.
  if (rc == 0 && st->marked && st->points_wanted) {
    rc = db_sda_define_by_pos(sda, ++p, st->branch, 4, SQLT_INT, st->branch_ind, nullptr, nullptr);
    if (rc == 0)
      rc = db_sda_define_by_pos(sda, ++p, st->rowids, int32_t(sizeof st->rowids[0]), SQLT_CHR,
                                st->rowid_ind, st->rowid_len, nullptr);
  }
  if (rc != 0) return S_define_failed(s, sda, rc);
  if (st->object_item > 0)
    rc = db_stgeom_define_search_object(s, sda, st->first_spatial + st->object_item);
  return rc > 0 ? S_define_failed(s, sda, rc) : rc;
}

int S_define_sdo(DB_StreamRecord *s, SearchState *st, DB_SDA_DEF *sda) {
  int rc = db_sqltype_allocate_define_buffers(s);
  if (rc != 0) return rc;
  st->shapes_layer_id = s->layer->layer_id;
  st->shapes_srid = s->sqltype.metadata_srid;
  st->shapes_index_dims = s->sqltype.index_dims;
  ub4 p = ub4(st->first_spatial);
  rc = db_sda_define_by_pos(sda, ++p, st->fid, 4, SQLT_INT, st->fid_ind, nullptr, nullptr);
  if (rc != 0) return S_define_failed(s, sda, rc);
  return db_sqltype_define_columns(s, sda, int32_t(++p));
}

// Grid cells of every level (min gx, max gx, min gy, max gy as ":1" ..),
// then the window as maxx, maxy, minx, miny.
int S_bind_grid(DB_StreamRecord *s, SearchState *st, DB_SDA_DEF *sda) {
  SES_print_qelerr(S_log(s), 1, "\nSpatial Select for Layer: %U.%U Id: %d\n", s->layer->owner,
                   s->layer->table_name, s->layer->layer_id);
  int n = 0, rc = 0;
  for (int l = 0; l * 4 < st->placeholders; l++) {
    const int64_t *e = s->grid_envelopes[l];
    const int64_t values[4] = {e[0], e[2], e[1], e[3]};
    for (int k = 0; k < 4; k++) db_int64_to_varnumber(values[k], st->grid_values[n + k]);
    n += 4;
  }
  const int64_t *w = s->query.envelope;
  const int64_t window[4] = {w[2], w[3], w[0], w[1]};
  for (int k = 0; k < 4; k++) db_int64_to_varnumber(window[k], st->window_values[k]);
  for (int i = 0; rc == 0 && i < n + 4; i++) {
    char name[16];
    snprintf(name, sizeof name, ":%d", i + 1);
    void *value = i < n ? st->grid_values[i] : st->window_values[i - n];
    rc = db_sda_bind_by_name(sda, name, value, kVarnum, SQLT_VNU, nullptr, nullptr);
  }
  if (rc == 0) return 0;
  dberr(s->connection, db_sda_oci_error(sda));
  db_sda_free_stmt(sda);
  return SE_DB_IO_ERROR;
}

// The ST window's four numbers bound as ":first" minx .. ":first + 3" maxy.
int S_bind_window_numbers(DB_StreamRecord *s, SearchState *st, DB_SDA_DEF *sda, int first) {
  SES_print_qelerr(S_log(s), 1, "Bind ST_GEOM   \t:%d %lf\t:%d %lf\t:%d %lf\t:%d %lf\n", first,
                   st->st_window[0], first + 1, st->st_window[1], first + 2, st->st_window[2],
                   first + 3, st->st_window[3]);
  int rc = 0;
  for (int k = 0; rc == 0 && k < 4; k++) {
    char name[8];
    snprintf(name, sizeof name, ":%d", first + k);
    rc = db_sda_bind_by_name(sda, name, &st->st_window[k], 8, SQLT_FLT, nullptr, nullptr);
  }
  return rc;
}

// The window again as ":5" .. ":8" for the base rows of a version clause
// that tests it in each branch, and the source state's lineage of the
// branches' version conditions as ":state_id1" .. ":lineage_name3".
int S_bind_version_window(DB_StreamRecord *s, SearchState *st, DB_SDA_DEF *sda) {
  if (!st->window_in_version || !s->state_select) return 0;
  int rc = S_bind_window_numbers(s, st, sda, 5);
  db_int64_to_varnumber(s->state_select->source_state_id, st->lineage_values[0]);
  db_int64_to_varnumber(s->state_select->source_lineage_name, st->lineage_values[1]);
  for (int n = 1; rc == 0 && n <= 3; n++) {
    char state[16], lineage[20];
    snprintf(state, sizeof state, ":state_id%d", n);
    snprintf(lineage, sizeof lineage, ":lineage_name%d", n);
    rc =
        db_sda_bind_by_name(sda, state, st->lineage_values[0], kVarnum, SQLT_VNU, nullptr, nullptr);
    if (rc == 0)
      rc = db_sda_bind_by_name(sda, lineage, st->lineage_values[1], kVarnum, SQLT_VNU, nullptr,
                               nullptr);
  }
  return rc;
}

// The window in layer units as ":1" minx .. ":4" maxy.
int S_bind_st_window(DB_StreamRecord *s, SearchState *st, DB_SDA_DEF *sda) {
  const KvrCoordRefRecord *c = s->layer->coordref;
  double units = c && c->xyunits > 0 ? c->xyunits : 1.0;
  double fx = c ? c->falsex : 0, fy = c ? c->falsey : 0;
  const int64_t *w = s->query.envelope;
  st->st_window[0] = double(w[0]) / units + fx;
  st->st_window[1] = double(w[1]) / units + fy;
  st->st_window[2] = double(w[2]) / units + fx;
  st->st_window[3] = double(w[3]) / units + fy;
  int rc = S_bind_window_numbers(s, st, sda, 1);
  if (rc == 0) rc = S_bind_version_window(s, st, sda);
  if (rc == 0) return 0;
  dberr(s->connection, db_sda_oci_error(sda));
  db_sda_free_stmt(sda);
  return SE_DB_IO_ERROR;
}

// The window rectangle written into the SDO window buffers and bound.
int S_bind_sdo_window(DB_StreamRecord *s, SearchState *st, DB_SDA_DEF *sda) {
  int rc = db_sqltype_allocate_buffers(s);
  if (rc != 0) return rc;
  KvrsIntEnvelope iw{s->query.envelope[0], s->query.envelope[1], s->query.envelope[2],
                     s->query.envelope[3]};
  KvrShapeEnvelope window{};
  if ((rc = KvrsEnvelopeToPlane(s->layer->coordref, &iw, &window)) == 0 &&
      (rc = KvrsShapeInit(&st->work, s->layer->coordref)) == 0)
    rc = KvrShapeGenerateRectangle(&st->work, &window);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  if ((rc = SES_feature_compress(&st->work, s->layer->eflags)) != 0) return rc;
  COMPRESSED_FEATURE *saved = s->feature;
  s->feature = &st->work;
  s->sqltype.query_window = 1;
  s->sqltype.bind_row = 0;
  rc = db_sqltype_buffer_feature(s);
  s->feature = saved;
  SES_comp_feature_free(&st->work);
  // Bound as the window it is (a geodetic layer's srid apart).
  if (rc == 0) rc = db_sqltype_bind_columns(s, sda);
  s->sqltype.query_window = 0;
  return rc;
}

int S_define_and_bind(DB_StreamRecord *s, SearchState *st, DB_SDA_DEF *sda) {
  int rc = 0;
  if (attribute_plan(st) && s->column_count > 0) {
    // A cached statement another stream laid out is pointed at this
    // stream's arrays; any other is laid out afresh.
    const DB_AttrArrays *kept = st->node ? st->node->sda.fetch_arrays : nullptr;
    rc = kept && kept->array_types ? db_reuse_attr_array(s, st->node) : SE_INVALID_PARAM_VALUE;
    if (rc == SE_INVALID_PARAM_VALUE) rc = db_layout_attributes_on(s, sda);
    if (rc != 0) return rc;
    // The attribute part may hold more positions than the host's columns
    // (an ST_GEOMETRY shape comes as its object and its points).
    const DB_AttrArrays *layout = sda->fetch_arrays;
    st->first_spatial = layout && layout->array_positions > s->column_count
                            ? layout->array_positions
                            : s->column_count;
  }
  if (st->storage & DB_FEATURE_TABLE_STORAGE) {
    if ((rc = S_define_candidates(s, st, sda)) == 0) rc = S_bind_grid(s, st, sda);
  } else if (st->storage == DB_STORAGE_ST_GEOMETRY) {
    if ((rc = S_define_candidates(s, st, sda)) == 0) rc = S_bind_st_window(s, st, sda);
  } else {
    if ((rc = S_define_sdo(s, st, sda)) == 0) rc = S_bind_sdo_window(s, st, sda);
  }
  if (rc == 0 && s->query.param_count > 0) rc = db_stream_bind_parameters(s, sda);
  if (rc == 0 && s->query.versioned) {
    // Bound on this statement whatever the main statement's binds did.
    int32_t main_bound = s->query.version_binds_done;
    s->query.version_binds_done = 0;
    rc = db_stream_bind_version_values(s, sda);
    s->query.version_binds_done = main_bound;
  }
  // A fetch brings no more rows than every define array holds.
  const DB_AttrArrays *a = sda->fetch_arrays;
  // The keyset, shared log file and archive moment of the stream's FROM and
  // WHERE texts, which the search statement takes over.
  if (rc == 0) rc = db_stream_bind_restriction_values(s, sda);
  if (a && a->array_rows > 0 && a->array_rows < st->array_size) st->array_size = a->array_rows;
  if ((st->storage & kTypeStorage) && s->sdo_rows > 0 && s->sdo_rows < st->array_size)
    st->array_size = s->sdo_rows;
  return rc;
}

// The search's plan: the stream's; the points plans only for a grid
// layer (a spatial type's search reads its own shapes).
int32_t S_plan(const DB_StreamRecord *s, int32_t storage) {
  int32_t plan = s->query.plan;
  if (storage & DB_FEATURE_TABLE_STORAGE) return plan;
  if (plan == DB_PLAN_POINTS_SEARCH) return DB_PLAN_SEARCH;
  if (plan == DB_PLAN_POINTS_SEARCH_ATTR) return DB_PLAN_SEARCH_ATTR;
  return plan;
}

// Lets the cached statement the search held go to the next search.
void S_release_statement(DB_StreamRecord *s, SearchState *st) {
  if (st->node && st->node->search_holder == s) st->node->search_holder = nullptr;
  if (s->attribute_sda && s->attribute_sda == st->sda) s->attribute_sda = nullptr;
  st->node = nullptr;
  st->sda = nullptr;
}

// A fresh state for a new execution; the points arrays sized once.
int S_reset_state(DB_StreamRecord *s, SearchState **out) {
  SearchState *st = search_state(s);
  if (st) {
    S_release_statement(s, st);
    SES_comp_feature_free(&st->work);
    release_whole_values(st, true);
    release_search_shapes(st);
    const int32_t kept[3] = {st->shapes_layer_id, st->shapes_srid, st->shapes_index_dims};
    memset(static_cast<void *>(st), 0, sizeof *st);
    st->shapes_layer_id = kept[0], st->shapes_srid = kept[1], st->shapes_index_dims = kept[2];
  } else {
    free(s->search_buffers[0]);  // not a search's block
    st = static_cast<SearchState *>(calloc(1, sizeof(SearchState)));
    if (!st) return SE_OUT_OF_MEMORY;
    s->search_buffers[0] = st;
  }
  memcpy(st->marker, kSearchMarker, sizeof kSearchMarker);
  st->array_size = s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
  // Points of a row past the cap arrive cut short and fail to expand.
  int32_t want = s->stream_settings.points_buffer_size;
  st->points_size = want < kMinPointsBytes   ? kMinPointsBytes
                    : want > kMaxPointsBytes ? kMaxPointsBytes
                                             : want;
  free(s->search_buffers[1]);
  s->search_buffers[1] = nullptr;
  *out = st;
  return 0;
}

// The search runs on the stream's own statement when its query joins other
// tables or has XML columns (whose document positions another stream's
// statement of the same text would not lay out), or the connection's
// spatial caches are being bypassed after a stale cursor.
bool S_own_statement(const DB_StreamRecord *s) {
  const SE_QueryInfo *q = s->query_info;
  int32_t tables = q && q->sql_construct ? q->sql_construct->num_tables : 1;
  return tables != 1 || db_xml_column_count(s) > 0 || s->xmldb_handle ||
         s->connection->ptsonly_cache_bypass == 1 || s->connection->spatial_cache_disabled;
}

// Slot counts of a new statement of the search.
void S_size_statement(const DB_StreamRecord *s, const SearchState *st, DB_SDA_DEF *sda) {
  sda->ndfn_cols = s->column_count + kOwnColumns;
  // The grid cells and window, the host's parameters, the restrictions'
  // three values and the six version values; a version clause with the
  // window in its branches the window again and its six lineage values.
  sda->nbind_cols = st->placeholders + 4 + s->query.param_count + 4 + 3 +
                    (s->query.versioned ? 6 : 0) + (st->window_in_version ? 10 : 0);
}

int S_prepare_own(DB_StreamRecord *s, SearchState *st, const SE_WCHAR *sql) {
  DB_SDA_DEF *sda = &s->spatial_sda;
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  S_size_statement(s, st, sda);
  st->sda = sda;
  return db_stream_prepare_stmt(s, sda, sql);
}

// The statement of sql: the layer's kept statement that the cache's lookup
// finds for this search (its keys, and its text, which is sql), else a new
// one prepared into the connection's cache; the stream's own statement
// where the cache takes no more, or the statement found is another
// stream's now. A kept statement is bound again by the search's own
// defines and binds (S_define_and_bind), the node keeping no row buffers.
int S_take_statement(DB_StreamRecord *s, SearchState *st, const SE_WCHAR *sql) {
  if (S_own_statement(s)) return S_prepare_own(s, st, sql);
  int rc = db_cache_spatial_initialize(s->connection, nullptr);
  if (rc != 0) return rc;
  DB_SpatialCursorNode *node = nullptr;
  if (db_cache_spatial_find_search(s, sql, &node) == 0) {
    st->node = node;
    st->sda = &node->sda;
    return 0;
  }
  DB_SDA_DEF sizes{};
  S_size_statement(s, st, &sizes);
  rc = db_cache_spatial_add_search(s, sql, sizes.nbind_cols, sizes.ndfn_cols, &node);
  if (rc == -1) return S_prepare_own(s, st, sql);
  if (rc != 0) return rc;
  st->node = node;
  st->sda = &node->sda;
  return 0;
}

int S_init_spatial_query(DB_StreamRecord *s) {
  SearchState *st = nullptr;
  int rc = S_reset_state(s, &st);
  if (rc != 0) return rc;
  st->storage = s->layer->eflags & kStorageBits;
  st->plan = S_plan(s, st->storage);
  if (st->plan != DB_PLAN_SEARCH && !attribute_plan(st) && !points_plan(st))
    return SE_INVALID_QUERY_PLAN;
  if (!(st->storage & kStorageBits)) return SE_INVALID_LAYER_STORAGE;
  DB_FilterSet *set = nullptr;
  if ((rc = db_init_filters(s, &set)) != 0) return rc;
  for (int i = 0; set && i < set->count; i++)
    if (set->filters[i].method > 1 || set->mask_flag != 0) st->shapes_needed = 1;
  st->shape_out = s->shape_column_index >= 0 && s->shape_column_index < s->column_count;
  st->points_wanted =
      (st->shapes_needed || st->shape_out) && !(st->storage & kTypeStorage) && !points_plan(st);
  if (st->points_wanted) {
    s->search_buffers[1] = calloc(size_t(st->array_size), size_t(st->points_size));
    if (!s->search_buffers[1]) return SE_OUT_OF_MEMORY;
  }
  Text sql;
  if ((rc = make_search_sql(s, st, &sql)) != 0) return rc;
  SES_print_qelerr(S_log(s), 1, "Search SQL: %U\n", sql.c_str());
  if ((rc = S_take_statement(s, st, sql.c_str())) != 0) return rc;
  return S_define_and_bind(s, st, st->sda);
}

}  // namespace

SearchState *search_state(DB_StreamRecord *s) {
  auto *st = static_cast<SearchState *>(s->search_buffers[0]);
  return st && memcmp(st->marker, kSearchMarker, sizeof kSearchMarker) == 0 ? st : nullptr;
}

int rebuild_on_own_statement(DB_StreamRecord *s, SearchState *st) {
  DB_SDA_DEF *failed = st->sda;
  if (!failed || !failed->sql_text) return SE_INVALID_POINTER;
  Text sql(failed->sql_text);
  // The node keeps no stale statement, and no longer counts as holding one.
  if (st->node && failed == &st->node->sda)
    db_cache_spatial_forget_statement(s->connection, st->node);
  else
    db_sda_free_stmt(failed);
  S_release_statement(s, st);
  s->connection->ptsonly_cache_bypass = 1;
  SES_print_qelerr(S_log(s), 1, "Search statement prepared again: << %U >>\n", sql.c_str());
  int rc = S_prepare_own(s, st, sql.c_str());
  return rc == 0 ? S_define_and_bind(s, st, st->sda) : rc;
}

}  // namespace dbsearch

using namespace dbsearch;

extern "C" {

int db_bind_difference_window(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  if (!stream || !stream->layer || !sda) return SE_INVALID_POINTER;
  SearchState *st = nullptr;
  int rc = S_reset_state(stream, &st);
  if (rc != 0) return rc;
  st->storage = stream->layer->eflags & kStorageBits;
  // ST_GEOMETRY and the feature tables test the window's numbers.
  if (st->storage == DB_STORAGE_ST_GEOMETRY || (st->storage & DB_FEATURE_TABLE_STORAGE))
    return S_bind_st_window(stream, st, sda);
  if (st->storage == DB_STORAGE_SDO_GEOMETRY) return S_bind_sdo_window(stream, st, sda);
  return SE_INVALID_LAYER_STORAGE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_search_queries(DB_StreamRecord *stream) try {
  if (!stream || !stream->connection || !stream->layer) return SE_INVALID_POINTER;
  db_set_query_plan(stream);
  int rc = S_init_spatial_query(stream);
  if (rc != 0 && stream->extended_error.status == 0)
    db_copy_dberrno_to_stream(stream->connection, stream);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void DB_reset_search_query(DB_StreamRecord *stream) try {
  if (!stream) return;
  stream->query.envelope_set = 0;
  db_set_query_plan(stream);  // the plan of the query without its search
  SearchState *st = search_state(stream);
  if (st && st->sda && stream->attribute_sda == st->sda) {
    // The attribute arrays were the search statement's: the next execute
    // lays them out on the main statement as a first one does.
    stream->fetch.executed = 0;
  }
  if (st) S_release_statement(stream, st);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// An envelope search is one with a window (never set on a layer whose
// eflags ask for none).
int db_search_sdo_metadata(DB_StreamRecord *stream, int32_t layer_id, int32_t *srid,
                           int32_t *index_dims) try {
  if (!stream || !stream->layer || !srid || !index_dims) return 0;
  const SearchState *st = search_state(stream);
  if (!st || !stream->query.envelope_set || st->shapes_layer_id == 0 ||
      st->shapes_layer_id != layer_id)
    return 0;
  *srid = st->shapes_srid;
  *index_dims = st->shapes_index_dims;
  return 1;
} catch (...) {
  return db_entry_failed(__func__, 0);
}

void db_search_free(DB_StreamRecord *stream) try {
  if (!stream) return;
  if (SearchState *st = search_state(stream)) {
    S_release_statement(stream, st);
    release_whole_values(st, true);
    release_search_shapes(st);
  }
  // The filter specs go with the filter set the close frees.
  SES_free_feature_specs(stream->spec_count, 0, stream->feature_specs);
  stream->feature_specs = nullptr;
  stream->spec_count = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases the search state through its slot.
int S_release_search(DB_StreamRecord *s, void *, int) {
  db_search_free(s);
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_SEARCH, S_release_search);

}  // namespace

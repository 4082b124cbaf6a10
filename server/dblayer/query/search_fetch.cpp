// The fetch side of a spatial search: the search statement read in arrays,
// each row turned into a candidate (feature or row id and envelope in
// system units), the candidates of a batch tested by envelope and, when
// the filters ask for it, by shape, and the passing ones handed out one by
// one with their attribute columns (read from the same fetched row) and
// their filter masks.
//
// States of the statement (SearchState::fetch_status): kMoreRows after an
// array that may be followed by more; kLastArray once the statement has
// reported the end of its rows (that array may still be examined);
// kExhausted when nothing is left. A batch never spans two fetched arrays.
//
// Not here: the statement and its binds (search_sql.cpp, search_setup.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "kvr_shape.h"
#include "qel_log.h"
#include "qel_string.h"
#include "query_internal.h"
#include "search_internal.h"
#include "ses_shape_error_map.h"

namespace dbsearch {

namespace {

// The spatial index's routine failing (ORA-29902): on a geodetic layer a
// point search fails so when the data's tolerance is finer than the one
// recommended for geodetic data.
constexpr int32_t kOraIndexRoutineFailed = 29902;
constexpr double kGeodeticTolerance = 0.001;

bool S_geodetic_tolerance_too_fine(const DB_StreamRecord *s) {
  if (!s->layer || !(s->layer->layer_mask & 0x2)) return false;
  const DB_SdoGeomMetadata &md = s->sdo_metadata;
  for (int32_t d = 0; d < 2 && d < md.dimension_count; d++)
    if (md.dims[d].tolerance < kGeodeticTolerance) return true;
  return false;
}

// A failed array fetch, the Oracle error in the stream: the fetch's
// message; a search without its spatial index (ORA-13226) then ends with
// -321, any other failure of the batch is logged with the statement's SQL
// (kept as the error's detail) and ends with -409 for a lost connection,
// else -51. A failing index routine of a geodetic layer whose x or y
// tolerance is finer than the geodetic one logs that advice too.
int S_fetch_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, int rc) {
  ErrorVector e = db_sda_oci_error(sda);
  int32_t code = e.code ? e.code : rc;
  SE_ERRLOG log = db_conn_log(s->connection);
  SES_print_qelerr(log, 0, "db_array_fetch_spix_recs OCI Fetch Error (%d)\n", code);
  db_stream_err(s, e);
  if (code == kOraIndexRoutineFailed && S_geodetic_tolerance_too_fine(s))
    SES_print_qelerr(log, 0,
                     "If the search shape is a Point, the sdo_tolerance specified for the data is "
                     "less than the value recommended by Oracle for geodetic data (%d)\n",
                     code);
  if (code == DB_ORA_NO_SPATIAL_INDEX) {
    s->extended_error.status = SE_SPATIAL_INDEX_MISSING;
    return SE_SPATIAL_INDEX_MISSING;
  }
  SES_print_qelerr(log, 1, "db_get_spix_fidlist Fetch Error\n\n");
  if (sda->sql_text) {
    SES_print_qelerr(log, 1, "SQL Expression:\n << %U >>\n\n", sda->sql_text);
    SES_wstrncpy(s->extended_error.detail, sda->sql_text, DB_ERROR_DETAIL_UNITS - 1);
    s->extended_error.detail[DB_ERROR_DETAIL_UNITS - 1] = 0;
  }
  int status = rc == SE_CONNECTION_LOST ? SE_CONNECTION_LOST : SE_DB_IO_ERROR;
  s->extended_error.status = status;
  return status;
}

// Oracle errors of a cached cursor that went stale under the connection.
bool S_stale_cursor(DB_SDA_DEF *sda) {
  int32_t e = db_sda_oci_error(sda).code;
  return e == DB_ORA_PROTOCOL_FAILURE || e == DB_ORA_CONVERSION_OVERFLOW ||
         e == DB_ORA_EXECUTION_PROTOCOL;
}

// The next array of the statement: 0 with new rows, kNoData when none came.
int S_fetch_array(DB_StreamRecord *s, SearchState *st) {
  DB_SDA_DEF *sda = st->sda;
  int rc = st->started ? db_fetch_data(s, sda, st->array_size)
                       : db_execute_and_fetch_data(s, sda, st->array_size);
  if (!st->started && rc != 0 && rc != OCI_NEED_DATA && rc != DB_ORA_NO_DATA && st->node &&
      S_stale_cursor(sda)) {
    // A cached statement that went stale: once more on the stream's own.
    if (int again = rebuild_on_own_statement(s, st)) return again;
    sda = st->sda;
    rc = db_execute_and_fetch_data(s, sda, st->array_size);
  }
  st->started = 1;
  if (rc == OCI_NEED_DATA) {
    st->rows_in_array = st->rows_left = 1;
    st->fetch_status = kMoreRows;
    return 0;
  }
  if (rc != 0 && rc != DB_ORA_NO_DATA) return S_fetch_failed(s, sda, rc);
  int32_t fresh = sda->rows_processed - st->rows_processed;
  st->rows_processed = sda->rows_processed;
  st->rows_in_array = st->rows_left = fresh;
  st->fetch_status = rc == DB_ORA_NO_DATA ? kLastArray : kMoreRows;
  return rc == DB_ORA_NO_DATA && fresh == 0 ? DB_ORA_NO_DATA : 0;
}

int S_varnum(const unsigned char *v, int64_t *out) {
  return db_varnumber_to_int64(v, out) ? 0 : SE_NUMBER_NOT_CONVERTED;
}

// A coordinate in system units, truncated as the grid rows are; one past
// what 64 bits hold is held at their edge, where it still meets every
// window it met (windows lie inside them). false for no number.
bool S_to_system(double value, double origin, double units, int64_t *out) {
  constexpr double kEdge = 9223372036854774784.0;  // the largest double below 2^63
  const double v = (value - origin) * units + 0.5;
  if (std::isnan(v)) return false;
  *out = v >= kEdge ? INT64_MAX : v <= -kEdge ? -INT64_MAX : int64_t(v);
  return true;
}

// Reads fetched row i into a candidate; 1 when the row has no shape.
int S_read_row(DB_StreamRecord *s, SearchState *st, int32_t i, DB_SpixCandidate *c) {
  *c = DB_SpixCandidate{st->fid[i], 0, 0, 0, 0, 0, 0};
  if (st->fid_ind[i] != 0) return 1;
  if (points_plan(st)) {
    if (int rc = S_varnum(st->env[2][i], &c->maxx)) return rc;
    if (int rc = S_varnum(st->env[3][i], &c->maxy)) return rc;
    c->minx = c->maxx, c->miny = c->maxy;
    st->numofpts[i] = 1;
    st->entity[i] = KVR_ENTITY_POINT;
    return 0;
  }
  if (st->storage & DB_FEATURE_TABLE_STORAGE) {
    int64_t *e[4] = {&c->minx, &c->miny, &c->maxx, &c->maxy};
    for (int k = 0; k < 4; k++)
      if (int rc = S_varnum(st->env[k][i], e[k])) return rc;
    return 0;
  }
  if (st->storage == DB_STORAGE_ST_GEOMETRY) {
    if (st->env_ind[0][i] != 0) return 1;
    const KvrCoordRefRecord *r = s->layer->coordref;
    double units = r && r->xyunits > 0 ? r->xyunits : 1.0, fx = r ? r->falsex : 0,
           fy = r ? r->falsey : 0;
    const bool numbers = S_to_system(st->st_env[0][i], fx, units, &c->minx) &&
                         S_to_system(st->st_env[1][i], fy, units, &c->miny) &&
                         S_to_system(st->st_env[2][i], fx, units, &c->maxx) &&
                         S_to_system(st->st_env[3][i], fy, units, &c->maxy);
    return numbers ? 0 : 1;
  }
  // SDO_GEOMETRY: the object's shape, kept for the row (invariant 5).
  COMPRESSED_FEATURE *f = &st->shapes[i];
  SES_comp_feature_free(f);
  st->shape_state[i] = kShapeNone;
  // A search that neither tests nor hands out shapes takes the envelope
  // of the verified shape the object reads into, and keeps nothing for the
  // row (the shape is not copied and compressed). An invalid shape kept
  // as such goes the whole way, as its read reports it.
  const bool envelope_only = !st->shapes_needed && !st->shape_out && !s->invalidshape_mode;
  COMPRESSED_FEATURE *saved = s->feature;
  const int32_t build = s->sqltype.build_feature;
  s->feature = f;
  if (envelope_only) s->sqltype.build_feature = 0;
  int rc = db_sqltype_get_feature(s, i);
  s->sqltype.build_feature = build;
  s->feature = saved;
  if (rc != 0) return rc;
  if (s->sqltype.null_geometry) {
    st->shape_state[i] = kShapeNull;
    return 1;
  }
  const KvrShapeRecord *w = s->sqltype.work_shape;
  if (!envelope_only) st->shape_state[i] = kShapeObject;
  // A nil shape meets no window; the value that stands for it carries a
  // marker point the server's filter finds like any other.
  if ((envelope_only ? w->entity : f->entity) == KVR_ENTITY_NIL) return 1;
  st->numofpts[i] = envelope_only ? w->numofpts : f->numofpts;
  if (envelope_only)
    c->minx = w->minx, c->miny = w->miny, c->maxx = w->maxx, c->maxy = w->maxy;
  else
    c->minx = f->minx, c->miny = f->miny, c->maxx = f->maxx, c->maxy = f->maxy;
  return 0;
}

// Adds row i to the batch when its envelope passes the filters.
int S_examine_row(DB_StreamRecord *s, SearchState *st, DB_FilterSet *set, int32_t i) {
  DB_SpixCandidate c;
  int rc = S_read_row(s, st, i, &c);
  if (rc != 0) return rc > 0 ? 0 : rc;
  int32_t passed = 0, id = 0;
  rc = SES_test_envelopes(1, &c, set, set ? &set->masks[st->count] : nullptr, &passed, &id);
  if (rc != 0 || passed != 1) return 0;
  st->ids[st->count] = id;
  st->rows[st->count] = i;
  int64_t *e = st->envelopes[st->count];
  e[0] = c.minx, e[1] = c.miny, e[2] = c.maxx, e[3] = c.maxy;
  st->count++;
  return 0;
}

// The next batch of candidates: 0 (possibly empty once the rows are used
// up), -4 when the search is exhausted, or a fetch or conversion failure.
int S_next_batch(DB_StreamRecord *s, SearchState *st, DB_FilterSet *set) {
  if (st->fetch_status == kExhausted) return SE_FINISHED;
  release_whole_values(st, false);
  st->count = st->cursor = st->passed = 0;
  if (st->started && st->rows_left == 0 && st->fetch_status == kLastArray) {
    st->fetch_status = kExhausted;
    return SE_FINISHED;
  }
  for (;;) {
    if (st->rows_left == 0) {
      if (st->fetch_status == kLastArray) return 0;
      int rc = S_fetch_array(s, st);
      if (rc == DB_ORA_NO_DATA) return 0;
      if (rc != 0) return rc;
      continue;
    }
    int32_t i = st->rows_in_array - st->rows_left;
    st->rows_left--;
    if (int rc = S_examine_row(s, st, set, i)) return rc;
    if (st->count == st->array_size) {
      if (st->fetch_status == kLastArray && st->rows_left == 0) st->fetch_status = kExhausted;
      return 0;
    }
    if (st->rows_left == 0 && st->count > 0) return 0;
  }
}

// sql prepared on sda, one column and one bind. 0 or the prepare's status
// (Oracle error in the stream, -51).
int S_prepare_whole(DB_StreamRecord *s, DB_SDA_DEF *sda, const Text &sql) {
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  sda->ndfn_cols = 1;
  sda->nbind_cols = 1;
  int rc = db_stream_prepare_stmt(s, sda, sql.c_str());
  if (rc == 0) return 0;
  if (rc > 0) db_stream_err(s, db_sda_oci_error(sda));
  db_sda_free(sda);
  return rc > 0 ? SE_DB_IO_ERROR : rc;
}

// The statement that reads a candidate's points whole by its id: the
// truncated-feature statement of the layer's entry in the connection's
// points-only cursor cache (prepared once, kept with the connection), or
// the search's own when the cache is bypassed or full. *entry the cache
// index or -1. 0 or the prepare's status (Oracle error in the stream).
int S_whole_statement(DB_StreamRecord *s, SearchState *st, DB_SDA_DEF **sda, int32_t *entry) {
  DB_ConnectionRecord *c = s->connection;
  const int32_t layer_id = s->layer->layer_id;
  *entry = -1;
  *sda = &st->whole_sda;
  if (db_cache_ptsonly_scan_by_id(s, layer_id, entry) == 0 ||
      db_cache_ptsonly_add_by_id(s, layer_id, entry) == 0)
    *sda = &c->ptsonly_cache[*entry].feature_sda;
  if ((*sda)->stmthp) return 0;
  Text sql;
  int rc = whole_points_sql(s, st, &sql);
  if (rc == 0) rc = S_prepare_whole(s, *sda, sql);
  if (rc != 0) return rc;
  if (*entry >= 0) c->ptsonly_cache[*entry].in_use = 1;
  return 0;
}

// The search's own statement that reads marked rows' points by ROWID from
// the table of branch marker (prepared again when the marker changes).
int S_marked_whole_statement(DB_StreamRecord *s, SearchState *st, int32_t marker,
                             DB_SDA_DEF **sda) {
  *sda = &st->whole_sda;
  if (st->whole_sda.stmthp && st->whole_branch == marker) return 0;
  Text sql;
  int rc = db_st_marked_points_sql(s, marker, &sql);
  if (rc == 0) rc = S_prepare_whole(s, *sda, sql);
  st->whole_branch = rc == 0 ? marker : 0;
  return rc;
}

// The key a whole value is read by: its bind name, value, size and type.
struct S_WholeKey {
  const char *name;
  void *value;
  int32_t size;
  ub2 type;
};

// Reads the value of key whole (size bytes) through sda. 0, -31 for a NULL
// or missing value, or -51 (Oracle error in the stream, the statement
// released: a cache entry's is prepared again by its next use).
int S_read_whole(DB_StreamRecord *s, DB_SDA_DEF *sda, const S_WholeKey &key, unsigned char *value,
                 int32_t size) {
  int16_t ind = 0;
  int rc = db_sda_bind_by_name(sda, key.name, key.value, key.size, key.type, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 1, value, size, SQLT_LBI, &ind, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(sda, 1);
  if (rc == 0) return ind == 0 ? 0 : SE_INVALID_SHAPE;
  if (rc == DB_ORA_NO_DATA) return SE_INVALID_SHAPE;
  if (rc > 0) {
    db_stream_err(s, db_sda_oci_error(sda));
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(sda);
  return rc;
}

// The OGC WKB value of id (a shape of the entity its row keeps) read whole
// through sda (its BLOB locator) and converted into a compressed buffer
// (malloc'ed into *value, *size bytes). 0, -31 for a NULL, missing or
// undecodable value, -12, or -51 (as above).
int S_read_whole_wkb(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t *id, int16_t entity,
                     unsigned char **value, int32_t *size) {
  OCILobLocator *locator = nullptr;
  int rc = db_oci_LOB_alloc_descriptor(s->connection, &locator);
  if (rc != 0) return SE_OUT_OF_MEMORY;
  int16_t ind = 0;
  std::string wkb;
  rc = db_sda_bind_by_name(sda, ":id", id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 1, &locator, sizeof(OCILobLocator *), SQLT_BLOB, &ind, nullptr,
                              nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(sda, 1);
  if (rc == 0 && ind == 0) rc = db_read_whole_lob(s, sda, locator, &wkb);
  db_oci_LOB_free_descriptor(&locator);
  if (rc == DB_ORA_NO_DATA || (rc == 0 && ind != 0)) return SE_INVALID_SHAPE;
  if (rc != 0) {
    if (rc > 0 || rc == SE_DB_IO_ERROR) db_stream_err(s, db_sda_oci_error(sda));
    db_sda_free(sda);
    return rc > 0 ? SE_DB_IO_ERROR : rc;
  }
  COMPRESSED_FEATURE converted{};
  rc = db_comp_feature_from_wkb(reinterpret_cast<const unsigned char *>(wkb.data()),
                                int32_t(wkb.size()), s->layer, entity, &converted);
  int32_t n =
      rc == 0 && converted.compressed ? SES_get_compressed_buffer_size(converted.compressed) : 0;
  if (rc == 0 && n > 0 && (*value = static_cast<unsigned char *>(malloc(size_t(n))))) {
    memcpy(*value, converted.compressed, size_t(n));
    *size = n;
  } else if (rc == 0) {
    rc = n > 0 ? SE_OUT_OF_MEMORY : SE_INVALID_SHAPE;
  }
  SES_comp_feature_free(&converted);
  return rc;
}

// Candidate i's ST_GEOMETRY points through its fetched shape object's
// locator (malloc'ed into *value, *size bytes). 0, -31 for a value whose
// head gives no size, -12, or the read's status.
int S_read_whole_by_object(DB_StreamRecord *s, SearchState *st, int32_t i, unsigned char **value,
                           int32_t *size) {
  COMPRESSED_FEATURE f{};
  COMPRESSED_FEATURE *saved = s->feature;
  s->feature = &f;
  int rc = db_stgeom_get_points_by_udt_locator(s, st->rows[i]);
  s->feature = saved;
  int32_t n = rc == 0 && f.compressed ? SES_get_compressed_buffer_size(f.compressed) : 0;
  if (rc == 0 && n <= 0) rc = SE_INVALID_SHAPE;
  if (rc == 0 && !(*value = static_cast<unsigned char *>(malloc(size_t(n))))) rc = SE_OUT_OF_MEMORY;
  if (rc == 0) {
    memcpy(*value, f.compressed, size_t(n));
    *size = n;
  }
  SES_comp_feature_free(&f);
  return rc;
}

// Marked row `row`'s points value whose cut head is head, read whole by
// the row's ROWID from the table its branch marker names (malloc'ed into
// *value, the size the head gives). 0, -31 for a head that gives no size
// past the slot, a row without marker or ROWID, or a missing value; -12;
// the statement's status.
int S_read_whole_marked(DB_StreamRecord *s, SearchState *st, int32_t row, const unsigned char *head,
                        unsigned char **value) {
  const int32_t size = SES_get_compressed_buffer_size(head);
  if (size <= st->points_size || st->branch_ind[row] != 0 || st->rowid_ind[row] != 0)
    return SE_INVALID_SHAPE;
  DB_SDA_DEF *sda = nullptr;
  int rc = S_marked_whole_statement(s, st, st->branch[row], &sda);
  if (rc != 0) return rc;
  if (!(*value = static_cast<unsigned char *>(malloc(size_t(size))))) return SE_OUT_OF_MEMORY;
  const int32_t bytes = std::min<int32_t>(st->rowid_len[row], int32_t(sizeof st->rowids[row]));
  rc = S_read_whole(s, sda, {":row_id", st->rowids[row], bytes, SQLT_CHR}, *value, size);
  if (rc != 0) {
    free(*value);
    *value = nullptr;
  }
  return rc;
}

// Candidate i's shape value longer than its fetch slot, read whole by its
// id into f (once per batch, invariant 4): a compressed buffer, whose cut
// head gives its size, or an OGC WKB value, read by its locator and kept
// converted. 0, -31 for a head that gives none, -12, or the statement's
// status (Oracle error in the stream).
int S_read_whole_points(DB_StreamRecord *s, SearchState *st, int32_t i, const unsigned char *head,
                        COMPRESSED_FEATURE *f) {
  if (!st->whole[i] && st->marked) {
    unsigned char *value = nullptr;
    if (int rc = S_read_whole_marked(s, st, st->rows[i], head, &value)) return rc;
    st->whole[i] = value;
    st->whole_size[i] = SES_get_compressed_buffer_size(head);
    st->whole_reads++;
  }
  if (!st->whole[i] && st->object_item != 0) {
    unsigned char *value = nullptr;
    int32_t size = 0;
    if (int rc = S_read_whole_by_object(s, st, i, &value, &size)) return rc;
    st->whole[i] = value;
    st->whole_size[i] = size;
    st->whole_reads++;
  }
  if (!st->whole[i]) {
    const bool wkb = st->storage == DB_STORAGE_OGCWKB;
    int32_t size = wkb ? 0 : SES_get_compressed_buffer_size(head);
    if (!wkb && size <= st->points_size) return SE_INVALID_SHAPE;
    DB_SDA_DEF *sda = nullptr;
    int32_t entry = -1;
    int rc = S_whole_statement(s, st, &sda, &entry);
    if (rc != 0) return rc;
    unsigned char *value = nullptr;
    st->whole_id = st->fid[st->rows[i]];
    if (wkb) {
      rc = S_read_whole_wkb(s, sda, &st->whole_id, st->entity[st->rows[i]], &value, &size);
    } else if (!(value = static_cast<unsigned char *>(malloc(size_t(size))))) {
      rc = SE_OUT_OF_MEMORY;
    } else {
      rc = S_read_whole(s, sda, {":id", &st->whole_id, 4, SQLT_INT}, value, size);
    }
    if (entry >= 0 && !sda->stmthp) s->connection->ptsonly_cache[entry].in_use = 0;
    if (rc != 0) {
      free(value);
      return rc;
    }
    st->whole[i] = value;
    st->whole_size[i] = size;
    st->whole_reads++;
  }
  int rc = SES_comp_feature_alloc_by_size(f, s->layer->eflags, st->whole_size[i]);
  if (rc != 0) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
  memcpy(f->compressed, st->whole[i], size_t(st->whole_size[i]));
  return 0;
}

// Candidate i of a layer of points: the one point of its grid row, in
// system units, expanded and compressed.
int S_point_shape(DB_StreamRecord *s, SearchState *st, int32_t i, COMPRESSED_FEATURE *f) {
  SES_comp_feature_free(f);
  const int64_t x = st->envelopes[i][2], y = st->envelopes[i][3];
  int rc = KvrsShapeInit(f, s->layer->coordref);
  if (rc == 0) rc = KvrsShapeReserve(f, 1, 1, 0, 0);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  f->points[0] = KvrsIntPoint{x, y};
  f->entity = KVR_ENTITY_POINT;
  f->numofpts = 1;
  f->nparts = 1;
  f->parts[0] = 0;
  f->minx = f->maxx = x, f->miny = f->maxy = y;
  return SES_feature_compress(f, s->layer->eflags);
}

// The whole host shape src into dst: geometry, points buffer byte for
// byte, annotation and CAD parts (dst's parts that src lacks dropped, its
// CAD record left with length 0). Marker, fid and coordinate reference of
// dst stay. 0, -12, or a mapped shape status.
int S_copy_whole_shape(const DB_StreamRecord *s, COMPRESSED_FEATURE *src, COMPRESSED_FEATURE *dst) {
  const int32_t eflags = s->layer->eflags;
  int32_t size = src->compressed ? SES_get_compressed_buffer_size(src->compressed) : 0;
  if (size < 0 || size > src->alloc_size) return SE_INVALID_SHAPE;
  int rc = SES_comp_feature_alloc2(dst, src->numofpts, src->nparts, src->dims, eflags, 1);
  if (rc == 0 && (rc = KvrsShapeMemcpy(dst, src)) != 0) rc = SES_map_shape_error_to_qel(rc);
  if (rc == 0) rc = SES_comp_feature_alloc_by_size(dst, eflags, size);
  if (rc == 0 && size > 0) memcpy(dst->compressed, src->compressed, size_t(size));
  if (rc == 0 && src->cad && src->cad->length > 0)
    rc = SES_comp_feature_set_cad(dst, src->cad->data, src->cad->length);
  else if (rc == 0 && dst->cad)
    dst->cad->length = 0;
  if (rc == 0 && src->anno) {
    rc = SES_anno_copy(src->anno, dst);
  } else if (rc == 0 && dst->anno) {
    SES_anno_free(dst->anno);
    dst->anno = nullptr;
  }
  return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
}

// Row `row`'s cached SDO_GEOMETRY shape copied whole into f; at its first
// use the cached shape takes the row's kept annotation and CAD parts, or
// becomes the kept shape itself (invariant 5). 1 for a row without shape.
int S_get_cached_search_shape(DB_StreamRecord *s, SearchState *st, int32_t row,
                              COMPRESSED_FEATURE *f) {
  if (st->shape_state[row] == kShapeNull) return 1;
  if (st->shape_state[row] == kShapeNone) return SE_INVALID_SHAPE;
  COMPRESSED_FEATURE *cached = &st->shapes[row];
  if (st->shape_state[row] == kShapeObject) {
    int kept = db_sdo_kept_shape(s, row), rc = 0;
    if (kept != 0) {
      COMPRESSED_FEATURE *saved = s->feature;
      s->feature = cached;
      rc = kept == 2 ? db_sqltype_read_compressed_lob_buffer(s, row)
                     : db_sqltype_merge_anno_cad(s, row);
      s->feature = saved;
    }
    if (rc != 0) return rc;
    st->shape_state[row] = kShapeComplete;
  }
  return S_copy_whole_shape(s, cached, f);
}

// The shape of candidate i's fetched row into f (emptied first); 1 for a
// row without one. *expanded tells whether f's points are expanded already
// (SDO_GEOMETRY, a point of a points plan) or only its compressed buffer
// is filled.
int S_load_shape(DB_StreamRecord *s, SearchState *st, int32_t i, COMPRESSED_FEATURE *f,
                 bool *expanded) {
  const int32_t row = st->rows[i];
  *expanded = (st->storage & kTypeStorage) || points_plan(st);
  if (points_plan(st)) return S_point_shape(s, st, i, f);
  if (*expanded) return S_get_cached_search_shape(s, st, row, f);
  if (st->points_ind[row] == -1) return 1;
  const unsigned char *bytes =
      static_cast<unsigned char *>(s->search_buffers[1]) + size_t(row) * size_t(st->points_size);
  // A value longer than its slot arrives cut, its indicator set; one that
  // fills the slot exactly is whole.
  if (st->points_ind[row] != 0) return S_read_whole_points(s, st, i, bytes, f);
  if (st->storage == DB_STORAGE_OGCWKB)
    return db_comp_feature_from_wkb(bytes, st->points_len[row], s->layer, st->entity[row], f);
  int32_t size = SES_get_compressed_buffer_size_checked(bytes, size_t(st->points_size));
  if (size < 0) return SE_INVALID_SHAPE;
  int rc = SES_comp_feature_alloc_by_size(f, s->layer->eflags, size);
  if (rc != 0) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
  memcpy(f->compressed, bytes, size_t(size));
  return 0;
}

// Tests the batch's shapes; a failing candidate is marked -1.
int S_test_shapes(DB_StreamRecord *s, SearchState *st, DB_FilterSet *set) {
  for (int32_t i = 0; i < st->count; i++) {
    int32_t passed = 0, id = 0;
    bool expanded = false;
    int rc = S_load_shape(s, st, i, &st->work, &expanded);
    if (rc == 0) {
      st->work.fid = st->ids[i];
      rc = SES_test_features(1, &st->work, st->envelopes[i], expanded ? 0 : 1, s->layer, set,
                             &set->masks[i], &passed, &id);
    }
    SES_comp_feature_free(&st->work);  // the state block holds no memory between calls
    if (rc == 1) {
      st->ids[i] = -1;
      continue;
    }
    if (rc != 0) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
    if (passed == 1)
      st->passed++;
    else
      st->ids[i] = -1;
  }
  return 0;
}

// Candidate i's shape into the host's shape value of the row, with its
// feature id; the shape column's indicator 2, or 1 for a row without shape.
int S_hand_out_shape(DB_StreamRecord *s, SearchState *st, int32_t i, void **values,
                     int16_t *indicators) {
  int32_t k = s->shape_column_index;
  auto *f = st->shape_out && values ? static_cast<COMPRESSED_FEATURE *>(values[k]) : nullptr;
  if (!f) return 0;
  bool expanded = false;
  int rc = S_load_shape(s, st, i, f, &expanded);
  if (rc == 0 && !expanded) {
    SES_FEATURE_LAYER fl{s->layer->eflags, s->layer->coordref, s->layer->secondary_coordref};
    rc = SES_feature_uncompress(1, f, &fl);
  }
  if (rc < 0) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
  f->fid = st->ids[i];
  if (indicators) indicators[k] = rc == 1 ? 1 : 2;
  return 0;
}

// Candidate i's attribute columns from its fetched row, and its shape.
int S_hand_out(DB_StreamRecord *s, SearchState *st, int32_t i, void **values, int16_t *indicators) {
  if (attribute_plan(st) && s->column_count > 0) {
    int32_t *c = s->fetch_counters;
    c[0] = st->rows_in_array;
    c[1] = st->sda->rows_processed;
    c[2] = st->rows_in_array - st->rows[i];
    c[3] = 0;
    if (int rc = db_fetch_attr_row(s, values, indicators)) return rc;
  } else {
    for (int32_t k = 0; indicators && s->column_defs && k < s->column_count; k++)
      indicators[k] = s->column_defs[k].qel_type == DB_COLTYPE_SHAPE ? 2 : 1;
  }
  return S_hand_out_shape(s, st, i, values, indicators);
}

}  // namespace

void release_whole_values(SearchState *st, bool statement) {
  for (int32_t i = 0; i < kRows; i++) {
    free(st->whole[i]);
    st->whole[i] = nullptr;
    st->whole_size[i] = 0;
  }
  if (statement) db_sda_free(&st->whole_sda);
}

void release_search_shapes(SearchState *st) {
  // Every row: a conversion that failed may have left memory behind.
  for (int32_t r = 0; r < kRows; r++) {
    SES_comp_feature_free(&st->shapes[r]);
    st->shape_state[r] = kShapeNone;
  }
}

int current_candidate(DB_StreamRecord *s, int64_t envelope[4], int32_t *points) {
  SearchState *st = search_state(s);
  if (!st || st->cursor < 1 || st->cursor > st->count) return SE_NO_SCAN_OPEN;
  if (st->storage == DB_STORAGE_SDO_TOPO_GEOMETRY) return SE_INVALID_LAYER_STORAGE;
  int32_t i = st->cursor - 1;
  for (int k = 0; k < 4; k++) envelope[k] = st->envelopes[i][k];
  *points = st->numofpts[st->rows[i]];
  return 0;
}

}  // namespace dbsearch

using namespace dbsearch;

extern "C" {

int db_fetch_search_row(DB_StreamRecord *stream, void **values, int16_t *indicators,
                        int32_t *masks) try {
  SearchState *st = stream ? search_state(stream) : nullptr;
  if (!st) return SE_NO_SCAN_OPEN;
  db_clear_qel_error(stream->connection);
  DB_FilterSet *set = static_cast<DB_FilterSet *>(stream->filter_work);
  for (;;) {
    while (st->cursor < st->count) {
      int32_t i = st->cursor++;
      if (st->ids[i] == -1) continue;
      int rc = S_hand_out(stream, st, i, values, indicators);
      if (rc != 0) return rc;
      st->current_id = st->ids[i];
      if (masks && set) {
        memcpy(masks, set->masks[i], sizeof(int32_t) * size_t(set->count));
        memset(set->masks[i], 0, sizeof(int32_t) * size_t(set->count));
      }
      return 0;
    }
    int rc = S_next_batch(stream, st, set);
    if (rc != 0) return rc;
    if (st->count > 0 && st->shapes_needed && (rc = S_test_shapes(stream, st, set)) != 0) return rc;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t db_search_current_id(DB_StreamRecord *stream) try {
  SearchState *st = stream ? search_state(stream) : nullptr;
  return st ? st->current_id : 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

}  // extern "C"

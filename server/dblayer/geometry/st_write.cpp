// ST_GEOMETRY writes of registered layers, attribute-wise: the stream's
// staging arrays and points buffer, one staged row per feature (nil shapes
// with their empty-shape codes, oversized shapes alone in their batch),
// the binds :st1 to :st14 of "QEL.ST_GEOMETRY(:st1,...,:st14)", and the
// completion after the execute (the stream extent, the points reset).
// Not here: the INSERT text and its execute (the stream-write layer), the
// value conversions (st_value.cpp).
#include <algorithm>
#include <cstring>

#include "db_guard.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "st_internal.h"

// Collects the features a stream writes as rows of parallel arrays, one array per ST_GEOMETRY
// attribute, and hands those arrays to Oracle as array binds. db_stgeom_init_feature sizes the
// arrays and binds them; db_stgeom_set_attr_bind then fills the next row for each feature, and the
// points are bound again before an execute because their layout depends on the batch. After the
// execute, db_stgeom_execute_insert_update nulls the shapes of rows without one and widens the
// layer extent from the staged rows, and db_stgeom_reset_points empties the batch for the next
// round. The steps share the DB_StgeomStreamState hanging off the stream, so bound addresses stay
// good only while its vectors are not reassigned.
extern "C" int S_convert_to_plane(int64_t value, double *out, const KvrCoordRefRecord *c, int axis);

namespace {

using namespace stgeom;

using AutoLock = int (*)(void *config, int32_t layer_id, int64_t *envelope, int32_t lock);
// One callback for the whole process, shared by the streams of all connections. While it is null,
// auto_lock answers 0 without locking.
AutoLock FeatureAutoLock = nullptr;

// Lowest connection release_number for which S_stage_nil writes the code from empty_entity; below
// it a nil row gets entity 0.
constexpr int32_t kRepositoryEmptyCodes = 101010;

// The attribute arrays of n rows, carved from three typed stores.
void S_carve(DB_StgeomAttrRecord *r, int32_t n, std::vector<double> &d, std::vector<int32_t> &i,
             std::vector<int16_t> &h) {
  // The record only borrows its arrays: its pointers aim into d, i and h. Calling assign again may
  // move the storage, so a new carve needs new binds before the next execute.
  size_t un = size_t(n);
  d.assign(un * 10, 0.0);
  i.assign(un * 3, 0);
  h.assign(un * 16, 0);
  double **dp[] = {&r->minx, &r->miny, &r->maxx, &r->maxy, &r->minz,
                   &r->maxz, &r->minm, &r->maxm, &r->area, &r->len};
  // Attribute k starts at element k * n. With n = 100, minx takes elements 0 to 99, miny starts at
  // 100 and len, the tenth, at 900.
  for (size_t k = 0; k < 10; k++) *dp[k] = d.data() + k * un;
  r->numpts = i.data();
  r->srid = i.data() + un;
  r->ids = i.data() + 2 * un;
  int16_t **hp[] = {&r->entity,   &r->common_ind, &r->area_ind, &r->len_ind,  &r->minz_ind,
                    &r->minm_ind, &r->maxz_ind,   &r->maxm_ind, &r->srid_ind, &r->points_ind};
  for (size_t k = 0; k < 10; k++) *hp[k] = h.data() + k * un;
  uint16_t **up[] = {&r->points_lengths, &r->lengths_2, &r->lengths_4, &r->lengths_8};
  // The length arrays follow the ten short arrays in the same store: with n = 100, points_lengths
  // starts at element 1000 and lengths_2 at 1100. Reading int16_t storage through uint16_t is
  // allowed, as the two are the signed and unsigned forms of one type.
  for (size_t k = 0; k < 4; k++) *up[k] = reinterpret_cast<uint16_t *>(h.data() + (10 + k) * un);
}

// Starts the batch envelope inside out, minimum above maximum, so that the first shape sets all
// four sides. A shape spanning 10,20 to 30,40 in system units turns it into exactly 10, 20, 30,
// 40.
void S_empty_batch(DB_StgeomStreamState *st) {
  st->batch_env[0] = st->batch_env[1] = 2147483647;
  st->batch_env[2] = st->batch_env[3] = 0;
}

// The common precondition of the entry points: a layer comes back only if the stream also has a
// coordinate reference and a connection, so that callers may use these without further checks.
SE_LayerRecord *S_layer(DB_StreamRecord *s) {
  return s && s->layer && s->layer->coordref && s->connection ? s->layer : nullptr;
}

}  // namespace

namespace stgeom {

// Answers the SRID from the stream's cache where it can, as this runs for every staged row. A
// cached 0 counts as not known and leads to a new lookup. The cache is keyed by layer id, so a
// stream moved to another layer asks again.
int layer_srid(DB_StreamRecord *s, DB_StgeomStreamState *st, bool unregistered, int32_t *srid) {
  SE_LayerRecord *layer = s->layer;
  bool noreg = unregistered && layer->layer_id == -1 && (s->noreg_insert_mode || s->noreg_dml_mode);
  // An SRID already on the coordinate reference wins without a query. It is cached under layer id
  // -1, the id of such a layer, so a later call with unregistered false finds it too:
  // cached_layer_id -1 equals layer_id -1 and the registered lookup is skipped.
  if (noreg && layer->coordref->srid != 0) {
    st->cached_srid = layer->coordref->srid;
    st->cached_layer_id = -1;
  } else if (noreg && (st->cached_srid == 0 || st->cached_layer_id != -1)) {
    int32_t found = 0, properties = 0;
    int rc = db_stgeom_get_srid_from_geom_cols(s->connection, layer->owner, layer->table_name,
                                               layer->spatial_column, &found, &properties);
    if (rc != 0) return rc;
    st->cached_srid = found;
    st->cached_layer_id = -1;
    // Writing the SRID back to the coordinate reference sends the next unregistered call down the
    // first branch, without another query, if the value is not 0.
    layer->coordref->srid = found;
  } else if (!noreg && (st->cached_srid == 0 || st->cached_layer_id != layer->layer_id)) {
    int32_t found = 0;
    int rc = db_stgeom_get_auth_srid(s->connection, layer, &found);
    if (rc != 0) return rc;
    st->cached_srid = found;
    st->cached_layer_id = layer->layer_id;
  }
  *srid = st->cached_srid;
  return 0;
}

// Works in system units, on the integers of the feature and not on the converted bind values.
// db_stgeom_set_attr_bind calls it for shapes alone, since a nil envelope would pull the box out
// of place.
void widen_batch_env(DB_StgeomStreamState *st, const COMPRESSED_FEATURE *f) {
  st->batch_env[0] = std::min(st->batch_env[0], f->minx);
  st->batch_env[1] = std::min(st->batch_env[1], f->miny);
  st->batch_env[2] = std::max(st->batch_env[2], f->maxx);
  st->batch_env[3] = std::max(st->batch_env[3], f->maxy);
}

}  // namespace stgeom

// Discards whatever was staged and sets up empty arrays for array_size rows. The arrays may land
// at new addresses, so binds made before this call no longer hold; db_stgeom_init_feature binds
// straight afterwards for that reason.
extern "C" int db_stgeom_alloc_bind_buffers(DB_StreamRecord *s) try {
  if (!S_layer(s)) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = state_of(s);
  if (!st) return SE_OUT_OF_MEMORY;
  // An array size of zero or less still gives one row, which the single-row form needs for its row
  // 0.
  int32_t n = s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
  st->rows = n;
  S_carve(&st->bind, n, st->bind_doubles, st->bind_ints, st->bind_shorts);
  st->points_size = std::max<int32_t>(s->stream_settings.points_buffer_size, 0);
  // The extra byte keeps points.data() a real address to bind even if the points buffer size is 0.
  // With size 0 no shape fits, and each one takes the oversized path.
  st->points.assign(size_t(st->points_size) + 1, 0);
  st->points_offsets.assign(size_t(n), 0);
  st->space_left = st->points_size;
  st->bytes_used = st->largest = st->rows_buffered = st->rows_staged = 0;
  st->oversized = nullptr;
  st->oversized_size = 0;
  S_empty_batch(st);
  int32_t srid = 0;
  int rc = layer_srid(s, st, true, &srid);
  if (rc != 0) return rc;
  // Every row starts with the layer's SRID; db_stgeom_set_attr_bind and the single-row form write
  // it again for the rows they stage.
  for (int32_t r = 0; r < n; r++) st->bind.srid[r] = srid;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// A nil row: its code, zeros and NULL ranges, area, length and points.
void S_stage_nil(DB_StreamRecord *s, DB_StgeomStreamState *st, int32_t r) {
  DB_StgeomAttrRecord &b = st->bind;
  // On a recent enough repository the code tells which empty shape the layer would hold. Layer
  // flags with 0x10 and z give 16 + 2 = 18; flags with 0x2, z and measures give 4 + 2 + 1 = 7.
  b.entity[r] = s->connection->release_number >= kRepositoryEmptyCodes
                    ? empty_entity(s->layer->eflags)
                    : int16_t(0);
  b.numpts[r] = 0;
  b.minx[r] = b.miny[r] = b.maxx[r] = b.maxy[r] = 0.0;
  b.minz[r] = b.maxz[r] = b.minm[r] = b.maxm[r] = b.area[r] = b.len[r] = 0.0;
  // Indicator 0 keeps entity, point count and envelope present, which is what separates a nil
  // shape from the NULL row that db_stgeom_set_indicator stages with -1 here.
  b.common_ind[r] = 0;
  b.minz_ind[r] = b.maxz_ind[r] = b.minm_ind[r] = b.maxm_ind[r] = -1;
  b.area_ind[r] = b.len_ind[r] = -1;
  b.points_lengths[r] = 0;
  b.points_ind[r] = -1;
}

// Envelope, ranges, area and length of row r from the feature.
int S_stage_values(DB_StreamRecord *s, DB_StgeomStreamState *st, int32_t r, COMPRESSED_FEATURE *f) {
  DB_StgeomAttrRecord &b = st->bind;
  const SE_LayerRecord *layer = s->layer;
  const KvrCoordRefRecord *c = layer->coordref;
  // The first failure stops the chain, since each step runs only while rc is 0. Values may then be
  // half written, but the caller returns before counting the row, so the next feature overwrites
  // the same slot.
  int rc = S_convert_to_plane(f->minx, &b.minx[r], c, 1);
  if (rc == 0) rc = S_convert_to_plane(f->miny, &b.miny[r], c, 2);
  if (rc == 0) rc = S_convert_to_plane(f->maxx, &b.maxx[r], c, 1);
  if (rc == 0) rc = S_convert_to_plane(f->maxy, &b.maxy[r], c, 2);
  // For a feature with entity above 0 this step is also the consistency check: feature_area_len
  // decodes a copy of the points and refuses the feature if entity, point count or envelope
  // disagree. Stored sizes are scaled to plane units: with xyunits 1000, a length of 5000 becomes
  // 5 and an area of 2000000 becomes 2.
  if (rc == 0) rc = feature_area_len(layer, f, &b.area[r], &b.len[r]);
  bool z = layer->eflags & SES_EFLAG_HAS_Z, m = layer->eflags & SES_EFLAG_HAS_M;
  if (rc == 0 && z) rc = S_convert_to_plane(f->minz, &b.minz[r], c, 3);
  if (rc == 0 && z) rc = S_convert_to_plane(f->maxz, &b.maxz[r], c, 3);
  // A minm of -1 is not converted, and maxm is skipped with it; both are set to 0.0 below, while
  // the indicators still say present on a layer with measures.
  if (rc == 0 && m && f->minm != -1) rc = S_convert_to_plane(f->minm, &b.minm[r], c, 4);
  if (rc == 0 && m && f->minm != -1) rc = S_convert_to_plane(f->maxm, &b.maxm[r], c, 4);
  // Positive codes come from the shape library and are mapped to the status codes callers expect;
  // negative ones are such codes already and pass unchanged.
  if (rc != 0) return rc > 0 ? SES_map_shape_error_to_qel(rc) : rc;
  if (m && f->minm == -1) b.minm[r] = b.maxm[r] = 0.0;
  b.common_ind[r] = b.area_ind[r] = b.len_ind[r] = 0;
  // Whether the ranges are NULL follows from the layer's flags and not from the feature: on a
  // layer without z, every shape staged here sends NULL for minz and maxz.
  b.minz_ind[r] = b.maxz_ind[r] = z ? 0 : -1;
  b.minm_ind[r] = b.maxm_ind[r] = m ? 0 : -1;
  return 0;
}

// A query stream's ST filter shape whose method value binds the whole
// value (not its envelope alone).
bool S_filter_binds_value(const DB_StreamRecord *s) {
  return s->filter_shape_set && s->filter_shape_kind == 3 && s->filter_shape_value != 0 &&
         s->filter_shape_value != 1;
}

// Appends one row's points and remembers where they start. The memcpy has no bounds check, so the
// caller must first make sure that size is at most space_left. In a fresh 1000-byte buffer, rows
// of 40 and 100 bytes get offsets 0 and 40, leaving bytes_used 140, space_left 860 and largest
// 100.
void S_copy_points(DB_StgeomStreamState *st, int32_t r, const unsigned char *p, int32_t size) {
  st->points_offsets[size_t(r)] = uint32_t(st->bytes_used);
  memcpy(st->points.data() + st->bytes_used, p, size_t(size));
  st->bytes_used += size;
  st->space_left -= size;
  st->largest = std::max(st->largest, size);
}

}  // namespace

// Stages the stream's current feature in the next free row. The arrays must exist already, as this
// does not allocate them. A full batch answers SE_INVALID_PARAM_VALUE; a shape that cannot join
// the rows already staged answers -1, and the batch has to be executed and reset before it is
// staged again.
extern "C" int db_stgeom_set_attr_bind(DB_StreamRecord *s) try {
  if (!S_layer(s) || !s->feature || !s->st_state) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  COMPRESSED_FEATURE *f = s->feature;
  int32_t r = st->rows_buffered;
  if (r >= st->rows) return SE_INVALID_PARAM_VALUE;
  // The size is read from the compressed buffer itself, checked against alloc_size. A missing or
  // bad buffer gives a negative size, which only a real shape is refused for; a nil feature may
  // come without points.
  int32_t size = f->compressed ? SES_get_compressed_buffer_size_checked(
                                     f->compressed, size_t(std::max(f->alloc_size, 0)))
                               : -1;
  if (f->entity > 0 && (size < 0 || f->numofpts <= 0)) return SE_INVALID_SHAPE;
  DB_StgeomAttrRecord &b = st->bind;
  // The lengths repeat the element sizes given in the bind table, since the array bind reads an
  // actual length for each row.
  b.lengths_2[r] = 2;
  b.lengths_4[r] = 4;
  b.lengths_8[r] = 8;
  if (f->entity <= 0) {
    S_stage_nil(s, st, r);
    // Points of a nil feature take up buffer space when they fit, but S_stage_nil has already set
    // length 0 and indicator -1, so the row still sends NULL.
    if (size > 0 && size <= st->space_left) S_copy_points(st, r, f->compressed, size);
  } else {
    // The filter keeps its own copy of the points, which db_stgeom_bind_ql_filter_columns later
    // writes to a temporary LOB.
    if (S_filter_binds_value(s)) st->filter_points.assign(f->compressed, f->compressed + size);
    // A shape must fit both the space left and the inline limit. With 200 bytes left, a 300-byte
    // shape is refused if rows are buffered, and as the first row it becomes the oversized shape.
    // Once one is held, no further shape joins the batch.
    bool fits = size <= st->space_left && size <= DB_ST_INLINE_POINTS_MAX;
    if ((!fits && r > 0) || st->oversized) {
      SES_print_qelerr(db_conn_log(s->connection), 0,
                       "S_copy_feature_to_buffer: Setting oversized points but there are rows "
                       "buffered. \n\n");
      return -1;
    }
    int rc = S_stage_values(s, st, r, f);
    if (rc != 0) return rc;
    b.numpts[r] = f->numofpts;
    b.entity[r] = f->entity;
    if (fits) {
      S_copy_points(st, r, f->compressed, size);
      // The cast keeps the full size only as long as DB_ST_INLINE_POINTS_MAX stays within 65535;
      // raising that limit beyond it would cut lengths short.
      b.points_lengths[r] = uint16_t(size);
    } else {
      // Only the address is kept, not a copy: the feature's buffer must stay in place and
      // unchanged until the execute has read it.
      st->oversized = f->compressed;
      st->oversized_size = size;
    }
    b.points_ind[r] = 0;
    widen_batch_env(st, f);
  }
  // rows_buffered counts the rows the execute sends, NULL rows included, while rows_staged leaves
  // out the NULL rows that db_stgeom_set_indicator adds.
  st->rows_buffered++;
  st->rows_staged++;
  int32_t srid = 0;
  int rc = layer_srid(s, st, false, &srid);
  if (rc != 0) return rc;
  b.srid[r] = srid;
  b.srid_ind[r] = 0;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The single-row form: it writes row 0 on every call, does not move the row counters and neither
// copies points nor binds. Arrays are allocated on first use only, so addresses bound earlier stay
// good from call to call.
extern "C" int db_stgeom_set_insert_update_bind(DB_StreamRecord *s) try {
  if (!S_layer(s) || !s->feature) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = state_of(s);
  if (!st) return SE_OUT_OF_MEMORY;
  int rc = st->rows > 0 ? 0 : db_stgeom_alloc_bind_buffers(s);
  if (rc != 0) return rc;
  COMPRESSED_FEATURE *f = s->feature;
  if ((rc = S_stage_values(s, st, 0, f)) != 0) return rc;
  DB_StgeomAttrRecord &b = st->bind;
  // The single-row form keeps a measure range of -1 as it converts.
  if ((s->layer->eflags & SES_EFLAG_HAS_M) && f->minm == -1) {
    // This has to follow S_stage_values, which has just put 0.0 into both measure fields for a
    // minm of -1.
    const KvrCoordRefRecord *c = s->layer->coordref;
    rc = S_convert_to_plane(f->minm, &b.minm[0], c, 4);
    if (rc == 0) rc = S_convert_to_plane(f->maxm, &b.maxm[0], c, 4);
    if (rc != 0) return SES_map_shape_error_to_qel(rc);
  }
  b.numpts[0] = f->numofpts;
  b.entity[0] = f->entity;
  b.lengths_2[0] = 2;
  b.lengths_4[0] = 4;
  b.lengths_8[0] = 8;
  int32_t srid = 0;
  if ((rc = layer_srid(s, st, false, &srid)) != 0) return rc;
  b.srid[0] = srid;
  b.srid_ind[0] = 0;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The position of the registration's row-id column among the stream's
// columns (the last of that name), asked of the host's registration
// callback once per set-up; a table the host does not know, or a column
// the stream does not write, leaves it unknown (-1).
void S_find_rowid_column(DB_StreamRecord *s, DB_StgeomStreamState *st) {
  if (st->rowid_column_index != -1 || st->rowid_column_asked || !S_layer(s) || !s->column_defs)
    return;
  // Set before the lookup, so that a table the host does not know is asked about once and not at
  // every bind. db_stgeom_init_feature clears it.
  st->rowid_column_asked = true;
  SE_LayerRecord *layer = s->layer;
  SE_Registration reg{};
  if (db_registration_get_by_name(s->connection,
                                  db_table_sql(layer->owner, layer->table_name).c_str(), &reg) != 0)
    return;
  for (int16_t i = 0; i < s->column_count; i++)
    if (reg.rowid_column[0] && SES_wstrcmp(s->column_defs[i].name, reg.rowid_column) == 0)
      st->rowid_column_index = i;
}

// Reads the Oracle error out of the statement before freeing it, then logs it and records it on
// the stream. After this the statement is gone: a caller that gets SE_DB_IO_ERROR must not bind to
// it or execute it.
int S_bind_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message) {
  ErrorVector e = db_sda_oci_error(sda);
  db_sda_free(sda);
  SES_print_qelerr(db_conn_log(s->connection), 0, message, e.code);
  db_stream_err(s, e);
  return SE_DB_IO_ERROR;
}

}  // namespace

// Binds the start of each array, so the same binds serve batch after batch while the arrays stay
// where they are. The points are the exception and go through db_stgeom_bind_points_batch. Entity,
// point count and envelope share common_ind and are therefore NULL or present together.
extern "C" int db_stgeom_bind_attributes_by_sda(DB_StreamRecord *s, DB_SDA_DEF *sda) try {
  if (!s || !sda || !s->st_state) return SE_INVALID_POINTER;
  DB_StgeomAttrRecord &b = s->st_state->bind;
  // One placeholder per entry. size is the width of one element, which is also the distance OCI
  // steps from one row's value to the next in an array bind.
  struct One {
    const char *name;
    void *value;
    sb4 size;
    ub2 type;
    int16_t *ind;
    uint16_t *len;
  } binds[] = {
      {":st1", b.entity, 2, SQLT_INT, b.common_ind, b.lengths_2},
      {":st2", b.numpts, 4, SQLT_INT, b.common_ind, b.lengths_4},
      {":st3", b.minx, 8, SQLT_FLT, b.common_ind, b.lengths_8},
      {":st4", b.miny, 8, SQLT_FLT, b.common_ind, b.lengths_8},
      {":st5", b.maxx, 8, SQLT_FLT, b.common_ind, b.lengths_8},
      {":st6", b.maxy, 8, SQLT_FLT, b.common_ind, b.lengths_8},
      {":st7", b.minz, 8, SQLT_FLT, b.minz_ind, b.lengths_8},
      {":st8", b.maxz, 8, SQLT_FLT, b.maxz_ind, b.lengths_8},
      {":st9", b.minm, 8, SQLT_FLT, b.minm_ind, b.lengths_8},
      {":st10", b.maxm, 8, SQLT_FLT, b.maxm_ind, b.lengths_8},
      {":st11", b.area, 8, SQLT_FLT, b.area_ind, b.lengths_8},
      {":st12", b.len, 8, SQLT_FLT, b.len_ind, b.lengths_8},
      {":st13", b.srid, 4, SQLT_INT, b.srid_ind, b.lengths_4},
  };
  for (const One &o : binds)
    if (db_sda_bind_by_name(sda, o.name, o.value, o.size, o.type, o.ind, o.len) != 0)
      return S_bind_failed(s, sda, "dbesql:db_stgeom_bind_attributes() Bind Error (%d)\n");
  int rc = db_stgeom_bind_points_batch(s, sda);
  if (rc == 0 && !S_filter_binds_value(s)) S_find_rowid_column(s, s->st_state);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Binds a query's filter shape in one of two forms: the envelope of row 0 as four numbers, or the
// whole value as :st1 to :st14 with the points in a temporary BLOB. The shape must have been
// staged before.
extern "C" int db_stgeom_bind_ql_filter_columns(DB_StreamRecord *s, DB_SDA_DEF *sda) try {
  if (!s || !sda || !s->st_state || !s->connection) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  DB_StgeomAttrRecord &b = st->bind;
  if (!S_filter_binds_value(s)) {
    double *envelope[] = {b.minx, b.miny, b.maxx, b.maxy};
    const char *names[] = {":minx", ":miny", ":maxx", ":maxy"};
    for (int k = 0; k < 4; k++)
      if (db_sda_bind_by_name(sda, names[k], envelope[k], 8, SQLT_FLT, b.common_ind, b.lengths_8) !=
          0)
        return S_bind_failed(s, sda, "db_stgeom_bind_ql_filter_columns Bind Error (%d)\n");
    return 0;
  }
  // This also binds :st14 to the staged points; the BLOB bind at the end replaces it, so the order
  // of the two matters.
  int rc = db_stgeom_bind_attributes_by_sda(s, sda);
  if (rc != 0) return rc;
  // The descriptor lives as long as the stream state and is used again. On a repeated call only
  // the old temporary LOB is freed, before a new one is created under the same descriptor;
  // db_stgeom_stream_release frees both.
  if (!st->filter_locator) {
    if ((rc = db_oci_LOB_alloc_descriptor(s->connection, &st->filter_locator)) != 0) return rc;
  } else {
    db_sda_LOB_free_temp(sda, st->filter_locator);
  }
  if ((rc = db_sda_LOB_create_temp(sda, st->filter_locator, 1)) != 0) return rc;
  ub4 amount = ub4(st->filter_points.size());
  if (amount > 0 && db_sda_LOB_write(sda, st->filter_locator, st->filter_points.data(), amount, 1,
                                     &amount, 6) != 0) {
    SES_print_qelerr(db_conn_log(s->connection), 1,
                     "db_stgeom_bind_ql_filter_columns::OCILobWrite error (%d)\n", sda->ora_status);
    return S_bind_failed(s, sda, "db_stgeom_bind_ql_filter_columns Bind Error (%d)\n");
  }
  // What is bound is the address of the locator pointer, hence a size of 8. The stream state
  // holding it must outlive the execute.
  if (db_sda_bind_by_name(sda, ":st14", &st->filter_locator, 8, SQLT_BLOB, b.points_ind, nullptr) !=
      0)
    return S_bind_failed(s, sda, "db_stgeom_bind_ql_filter_columns Bind Error (%d)\n");
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The same binds on the stream's own write statement; a stream for which none can be had answers
// SE_DB_IO_ERROR.
extern "C" int db_stgeom_bind_attributes(DB_StreamRecord *s) try {
  if (!s) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = db_spatial_write_sda(s);
  return sda ? db_stgeom_bind_attributes_by_sda(s, sda) : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Has to run for each batch before its execute, because the slot width, the buffer address and the
// choice between oversized and inline points change with the rows staged.
extern "C" int db_stgeom_bind_points_batch(DB_StreamRecord *s, DB_SDA_DEF *sda) try {
  if (!s || !sda || !s->st_state) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  int rc;
  // An oversized shape is the only shape in its batch, so its length can go as the bind size,
  // without the 16-bit length array.
  if (st->oversized) {
    rc = db_sda_bind_by_name(sda, ":st14", const_cast<unsigned char *>(st->oversized),
                             st->oversized_size, SQLT_LBI, st->bind.points_ind, nullptr);
  } else {
    // Each row's points in a slot of the largest row's size, so that the
    // array bind presents every row's own bytes and length.
    int32_t slot = std::max(st->largest, 1);
    // Rows of 40 and 100 bytes, packed at offsets 0 and 40, are spread to 0 and 100 with a slot of
    // 100. The floors of 1 cover a batch with no rows or no points, as when db_stgeom_init_feature
    // binds before anything is staged.
    std::vector<unsigned char> laid(size_t(slot) * size_t(std::max(st->rows_buffered, 1)) + 1);
    for (int32_t r = 0; r < st->rows_buffered; r++)
      memcpy(laid.data() + size_t(r) * size_t(slot), st->points.data() + st->points_offsets[r],
             st->bind.points_lengths[r]);
    // Oracle reads the bytes at the execute, after this function has returned, so they must live
    // in the stream state. The swap drops the previous layout, to which the statement is no longer
    // bound once the next call succeeds.
    st->scratch.swap(laid);
    rc = db_sda_bind_by_name(sda, ":st14", st->scratch.data(), slot, SQLT_LBI, st->bind.points_ind,
                             st->bind.points_lengths);
  }
  if (rc != 0)
    return S_bind_failed(s, sda, "dbesql:db_stgeom_bind_points_attribute() Bind Error (%d)\n");
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Binds the points of a single row, with the size taken from the current feature and no length
// array. A feature without a compressed buffer binds with size 0.
extern "C" int db_stgeom_bind_points_attribute_by_sda(DB_StreamRecord *s, DB_SDA_DEF *sda) try {
  if (!s || !sda || !s->st_state || !s->feature) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  int32_t size =
      s->feature->compressed ? SES_get_compressed_buffer_size(s->feature->compressed) : 0;
  void *at = st->points.data();
  if (st->oversized) {
    at = const_cast<unsigned char *>(st->oversized);
  } else {
    // Rewinds the buffer so that the next S_copy_points writes at its start, the address bound
    // here.
    st->bytes_used = 0;
  }
  if (db_sda_bind_by_name(sda, ":st14", at, std::max(size, 0), SQLT_LBI, st->bind.points_ind,
                          nullptr) != 0)
    return S_bind_failed(s, sda, "dbesql:db_stgeom_bind_points_attribute() Bind Error (%d)\n");
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The single-row points bind on the stream's own write statement.
extern "C" int db_stgeom_bind_points_attribute(DB_StreamRecord *s) try {
  if (!s) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = db_spatial_write_sda(s);
  return sda ? db_stgeom_bind_points_attribute_by_sda(s, sda) : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Set-up before the first row: allocate, bind, then find the shape column. The binds are made
// while the batch is empty, so they fix the attribute arrays for good but the points only until
// the first batch is laid out.
extern "C" int db_stgeom_init_feature(DB_StreamRecord *s) try {
  int rc = db_stgeom_alloc_bind_buffers(s);
  if (rc == 0) {
    // A new set-up finds the row-id column among its own columns.
    s->st_state->rowid_column_index = -1;
    s->st_state->rowid_column_asked = false;
    // Binding also looks for the row-id column, so the two resets above must come first, or the
    // answer of an earlier set-up would be kept.
    rc = db_stgeom_bind_attributes(s);
  }
  if (rc != 0) return rc;
  // A position set earlier, for instance by db_stgeom_set_insert_info, is kept. Otherwise the last
  // column of qel_type 8 is taken, and -1 remains if there is none.
  if (s->st_shape_position == -1)
    for (int16_t i = 0; s->column_defs && i < s->column_count; i++)
      if (s->column_defs[i].qel_type == 8) s->st_shape_position = i;
  DB_StgeomStreamState *st = s->st_state;
  st->flush_pending = st->rows_staged = st->rows_buffered = st->largest = 0;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Makes the next layer_srid call determine the SRID anew, for use when the layer's SRID may have
// changed under an open stream. Does nothing on a stream without ST state.
extern "C" void db_stgeom_forget_cached_srid(DB_StreamRecord *s) {
  if (!s || !s->st_state) return;
  s->st_state->cached_srid = 0;
  s->st_state->cached_layer_id = -1;
}

// Empties the batch but keeps the arrays, their attribute binds and the cached SRID. It must run
// between batches: until then the buffer space stays used up, and a held oversized shape blocks
// further ones. The oversized pointer is merely dropped, as the bytes belong to the feature.
extern "C" int db_stgeom_reset_points(DB_StreamRecord *s) try {
  if (!s || !s->st_state) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  st->space_left = st->points_size;
  st->bytes_used = st->rows_buffered = st->rows_staged = st->largest = 0;
  st->oversized = nullptr;
  st->oversized_size = 0;
  S_empty_batch(st);
  // NULL shapes still counted belong to rows that were never written (a
  // failed or refused execute): their ids must not reach a later batch's
  // NULL update, where a row written again under such an id would lose its
  // shape.
  st->null_count = 0;
  st->null_ids.clear();
  st->null_rowids.clear();
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Completes a batch whose rows are already in the table. A failure to null shapes does not keep
// the other rows from widening the extent, yet its code is returned in preference to one from the
// extent.
extern "C" int db_stgeom_execute_insert_update(DB_StreamRecord *s) try {
  if (!S_layer(s) || !s->st_state) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  // A batch mixes rows with shapes and rows without: the latter are set
  // NULL, the former still widen the extent.
  int nulls = st->null_count > 0 ? db_stgeom_flush_null_shapes(s) : 0;
  const DB_StgeomAttrRecord &b = st->bind;
  int rc = 0;
  for (int32_t r = 0; r < st->rows_buffered && rc == 0; r++) {
    // Nil and NULL rows hold zeros in their envelope; counting them would stretch the extent to
    // 0,0.
    if (b.entity[r] <= 0 || b.numpts[r] == 0) continue;
    double env[4] = {b.minx[r], b.miny[r], b.maxx[r], b.maxy[r]};
    // The order is minz, minm, maxz, maxm. A NULL range becomes an inverted one, with
    // DB_ST_EMPTY_MAX as minimum and its negative as maximum, so that it does not pass for a real
    // range of 0 to 0.
    double zm[4] = {
        b.minz_ind[r] ? DB_ST_EMPTY_MAX : b.minz[r], b.minm_ind[r] ? DB_ST_EMPTY_MAX : b.minm[r],
        b.maxz_ind[r] ? -DB_ST_EMPTY_MAX : b.maxz[r], b.maxm_ind[r] ? -DB_ST_EMPTY_MAX : b.maxm[r]};
    rc = db_layer_update_extent(s, env, zm);
  }
  return nulls != 0 ? nulls : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace stgeom {

// Asks the host's callback to lock the area of an edit. Without a callback, or on a stream that
// has turned automatic locks off, it answers 0 as if the lock were granted. The stream must have a
// connection and a layer, which are not checked here.
int auto_lock(DB_StreamRecord *s, const int64_t *env, int32_t lock) {
  if (!FeatureAutoLock || (s->st_state && s->st_state->no_auto_lock)) return 0;
  // The callback takes a pointer it may write through, so it gets a copy and the caller's envelope
  // stays as it was.
  int64_t copy[4] = {env[0], env[1], env[2], env[3]};
  return FeatureAutoLock(s->connection->host_block.host_context, s->layer->layer_id, copy, lock);
}

}  // namespace stgeom

// Replaces the callback for the whole process; null turns automatic locking off. The return value
// is the pointer just passed in, not the one it replaced.
extern "C" void *db_stgeom_set_auto_lock_func(void *callback) try {
  FeatureAutoLock = reinterpret_cast<AutoLock>(callback);
  return callback;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

// Does two separate jobs: it marks the fetched or inserted object at index row, and, with flag set
// and value -1, it adds a NULL row to the attribute arrays. A row outside the object list skips
// the first job only.
extern "C" int db_stgeom_set_indicator(DB_StreamRecord *s, int16_t value, int32_t row,
                                       int32_t flag) try {
  if (!s || !s->st_state) return 0;
  DB_StgeomStreamState *st = s->st_state;
  if (row >= 0 && size_t(row) < st->object_inds.size()) {
    // The z and m ranges keep the indicators the row's fill gave them: a
    // row without z values or measures leaves those NUMBERs unset, and an
    // array insert marks the object present after filling it.
    auto *i = static_cast<DB_StgeomObjectInd *>(st->object_inds[size_t(row)]);
    OCIInd zm[] = {i->minz, i->maxz, i->minm, i->maxm};
    // Walks the indicators as one array starting at entity, which relies on the struct holding
    // DB_ST_ATTRIBUTES indicators in a row from there. object lies outside that walk and is set on
    // its own.
    OCIInd *all = &i->entity;
    for (int k = 0; k < DB_ST_ATTRIBUTES; k++) all[k] = 0;
    i->minz = zm[0], i->maxz = zm[1], i->minm = zm[2], i->maxm = zm[3];
    i->object = value;
  }
  if (flag && value == -1 && st->rows_buffered < st->rows) {
    // A row without a shape: its attributes go as NULLs and the column is
    // set to NULL after the execute (db_stgeom_add_null_shape).
    DB_StgeomAttrRecord &b = st->bind;
    // The slot is the next free one of the batch, not the row argument, which counts objects.
    int32_t r = st->rows_buffered;
    b.entity[r] = 0;
    b.numpts[r] = 0;
    b.common_ind[r] = b.area_ind[r] = b.len_ind[r] = -1;
    b.minz_ind[r] = b.maxz_ind[r] = b.minm_ind[r] = b.maxm_ind[r] = -1;
    b.srid_ind[r] = b.points_ind[r] = -1;
    b.points_lengths[r] = 0;
    // The NULL row takes its place in the array execute, so later rows keep their order;
    // rows_staged stays as it is.
    st->rows_buffered++;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Queues one row for the NULL update that follows the insert. Id and row id are both recorded
// whatever the update kind, so entry k of one list belongs to entry k of the other.
extern "C" int db_stgeom_add_null_shape(DB_StreamRecord *s, int32_t object_id,
                                        const SE_WCHAR *rowid) try {
  if (!s) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = state_of(s);
  if (!st) return SE_OUT_OF_MEMORY;
  st->null_ids.push_back(object_id);
  // Each row id fills a slot of exactly DB_ST_ROWID_BYTES, padded with zeros, because the array
  // bind steps by that width: entry 3 starts at 3 * DB_ST_ROWID_BYTES. A null rowid leaves a slot
  // of zeros, and longer text is cut at the slot's end.
  char text[DB_ST_ROWID_BYTES] = {};
  for (size_t k = 0; rowid && k < DB_ST_ROWID_BYTES / 2 && rowid[k]; k++)
    memcpy(text + 2 * k, &rowid[k], 2);
  st->null_rowids.insert(st->null_rowids.end(), text, text + DB_ST_ROWID_BYTES);
  st->null_count++;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Chooses how the NULL update finds its rows, and so belongs before the flush. Kind 4 goes by
// ROWID, kind 3 by where_column, and kind 2 by the registered row-id column in the adds table;
// other kinds use that column in the layer's own table.
extern "C" int db_stgeom_set_update_kind(DB_StreamRecord *s, int32_t kind,
                                         const SE_WCHAR *where_column) try {
  if (!s) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = state_of(s);
  if (!st) return SE_OUT_OF_MEMORY;
  const std::u16string column = where_column ? where_column : u"";
  // The NULL update prepared for another kind or where column names the
  // rows otherwise: it is prepared again for this one.
  if (st->null_prepared && (st->update_kind != kind || st->where_column != column)) {
    db_sda_free(&st->null_sda);
    st->null_prepared = false;
  }
  st->update_kind = kind;
  st->where_column = column;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Whether the registered table keeps its history in its own rows
// (archiving, not versioned).
bool S_history_in_own_rows(const SE_Registration &reg) {
  // Testing both bits against one value demands archiving set and multiversion clear; a table with
  // both set gives false.
  return (reg.object_flags & (DB_REG_ARCHIVING | DB_REG_MULTIVERSION)) == DB_REG_ARCHIVING;
}

// The NULL update of the stream's update kind, prepared once per stream.
// Every name reaches the text through the one quoting path: -66 for one
// that is no name (a condition given as the "where" column included).
int S_prepare_null_update(DB_StreamRecord *s, DB_StgeomStreamState *st) {
  SE_LayerRecord *layer = s->layer;
  SE_Registration reg{};
  int rc = db_registration_get_by_name(s->connection,
                                       db_table_sql(layer->owner, layer->table_name).c_str(), &reg);
  if (rc != 0) return rc;
  std::u16string table;
  // For kind 2 the table name is built from the registration: id 57 gives A57, under the
  // registration's owner and not the layer's.
  rc = st->update_kind == 2
           ? db_quote_table_name(reg.owner, db_wformat("A%d", reg.registration_id).c_str(), &table)
           : db_quote_table_name(layer->owner, layer->table_name, &table);
  if (rc != 0) return rc;
  const SE_WCHAR *key = st->update_kind == 3 ? st->where_column.c_str() : reg.rowid_column;
  SE_WCHAR column[DB_COLUMN_NAME_UNITS + 3] = {}, shape[DB_COLUMN_NAME_UNITS + 3] = {};
  // Kind 4 compares ROWID and needs no key column, so an empty or missing one is not held against
  // it.
  if (db_quote_identifier(layer->spatial_column, shape, DB_COLUMN_NAME_UNITS + 3) != 0 ||
      (st->update_kind != 4 && db_quote_identifier(key, column, DB_COLUMN_NAME_UNITS + 3) != 0))
    return SE_INVALID_PARAM_VALUE;
  // For kind 1 on table ROADS with shape column SHAPE and row-id column OBJECTID this gives,
  // quoting aside: UPDATE ROADS SET SHAPE = NULL WHERE OBJECTID = :objid.
  std::u16string sql =
      st->update_kind == 4
          ? db_wformat("UPDATE %U SET %U = NULL WHERE ROWID = :row_id", table.c_str(), shape)
          : db_wformat("UPDATE %U SET %U = NULL WHERE %U = :objid", table.c_str(), shape, column);
  // The adds table holds a row of the object for each state that changed
  // it: only the row of the stream's state (the one just inserted) loses
  // its shape.
  st->null_by_state = st->update_kind == 2 && s->insert.state_ids;
  if (st->null_by_state) sql += u" AND QEL_STATE_ID = :state_id";
  // A table keeping its history in its own rows holds closed rows of the
  // object beside its current one: only the current row loses its shape.
  if ((st->update_kind == 1 || st->update_kind == 3) && S_history_in_own_rows(reg))
    sql += u" AND ROZ_TO_DATE = TO_DATE('9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS')";
  db_sda_init(s->connection, &st->null_sda);
  // Must match the number of placeholders in the text: the key, plus :state_id when the condition
  // on the state was added.
  st->null_sda.nbind_cols = st->null_by_state ? 2 : 1;
  rc = db_stream_prepare_stmt(s, &st->null_sda, sql.c_str());
  if (rc != 0) {
    db_sda_free(&st->null_sda);
    return rc == SE_TABLE_NOEXIST || st->null_sda.ora_status == DB_ORA_NO_TABLE ? SE_TABLE_NOEXIST
                                                                                : rc;
  }
  // Set only once the prepare has succeeded. db_stgeom_stream_release frees null_sda only under
  // this flag, so a failing path has to free it itself.
  st->null_prepared = true;
  return 0;
}

// Sets the shapes of the counted NULL rows to NULL. A failed bind answers
// -51 (the rows stay counted for the next try); a failed execute is
// reported in the stream's error alone and does not fail the write. Either
// failure frees the statement, prepared again on the next call.
int S_null_update(DB_StreamRecord *s, DB_StgeomStreamState *st) {
  // The binds are made on every call and not once at the prepare, since the id and row-id vectors
  // grow between batches and may move.
  int n = st->null_count;
  bool by_rowid = st->update_kind == 4;
  int rc = by_rowid ? db_sda_bind_by_name(&st->null_sda, ":row_id", st->null_rowids.data(),
                                          DB_ST_ROWID_BYTES, SQLT_CHR, nullptr, nullptr)
                    : db_sda_bind_by_name(&st->null_sda, ":objid", st->null_ids.data(), 4, SQLT_INT,
                                          nullptr, nullptr);
  // Every row of the stream's state ids holds the same state.
  if (rc == 0 && st->null_by_state)
    rc = db_sda_bind_by_name(&st->null_sda, ":state_id", s->insert.state_ids, 24, SQLT_VNU, nullptr,
                             nullptr);
  int status = SE_SUCCESS;
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(s->connection), 0, "db_execute_attributes - Bind NULL (%d).\n",
                     rc);
    db_stream_err(s, db_sda_oci_error(&st->null_sda));
    status = SE_DB_IO_ERROR;
  } else if ((rc = db_sda_execute_nrows(&st->null_sda, ub4(n))) != 0 && rc != SE_ATTR_NOEXIST) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "db_stgeom_execute_insert_update - update NULL (%d).\n",
                     st->null_sda.ora_status);
    db_stream_err(s, db_sda_oci_error(&st->null_sda));
  } else {
    return SE_SUCCESS;
  }
  db_sda_free(&st->null_sda);
  st->null_prepared = false;
  return status;
}

}  // namespace

// Sets the queued rows' shapes to NULL, which works only after those rows have been written. With
// nothing queued, or no usable layer, it answers 0. The statement is prepared at the first need
// and used again by later batches.
extern "C" int db_stgeom_flush_null_shapes(DB_StreamRecord *s) try {
  if (!S_layer(s) || !s->st_state || s->st_state->null_count <= 0) return 0;
  DB_StgeomStreamState *st = s->st_state;
  if (!st->null_prepared) {
    int rc = S_prepare_null_update(s, st);
    if (rc != 0) return rc;
  }
  int rc = S_null_update(s, st);
  // Returning here keeps the queue for another try after a failed prepare or bind. A failed
  // execute comes back as success, so its rows are cleared below and not tried again.
  if (rc != 0) return rc;
  st->null_count = 0;
  st->null_ids.clear();
  st->null_rowids.clear();
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Rows in the current batch, nil and NULL rows included; it is also the index of the next free
// slot. A stream without ST state has 0.
extern "C" int32_t db_stgeom_get_rows_buffered(DB_StreamRecord *s) try {
  return s && s->st_state ? s->st_state->rows_buffered : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Finds which of the statement's column names is the layer's shape column and notes its index.
// Null names and names that do not parse are skipped, the last match wins, and without a match the
// position stays as it was.
extern "C" void db_stgeom_set_insert_info(DB_StreamRecord *s, const SE_WCHAR *const *names,
                                          int32_t count) try {
  if (!S_layer(s) || !names) return;
  SE_LayerRecord *layer = s->layer;
  DB_ConnectionRecord *conn = s->connection;
  for (int32_t i = 0; i < count; i++) {
    if (!names[i]) continue;
    SE_WCHAR database[DB_OWNER_NAME_UNITS] = {}, owner[DB_OWNER_NAME_UNITS] = {},
             table[DB_TABLE_NAME_UNITS] = {}, column[DB_COLUMN_NAME_UNITS] = {};
    if (db_parse_column_name(conn, names[i], u"", database, owner, table, column) != 0) continue;
    // Only the parts a name carries are compared: SHAPE alone matches on the column, while
    // ROADS.SHAPE must also match the layer's table.
    bool match = db_compare_names(conn, column, layer->spatial_column) == 0 &&
                 (!table[0] || db_compare_names(conn, table, layer->table_name) == 0) &&
                 (!owner[0] || db_compare_names(conn, owner, layer->owner) == 0);
    if (match) s->st_shape_position = i;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

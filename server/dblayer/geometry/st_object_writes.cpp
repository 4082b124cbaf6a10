// ST_GEOMETRY values written as whole objects (rows of tables that are not
// registered layers, in unregistered insert mode): one QEL.ST_GEOMETRY
// instance per row filled from the current feature, nil shapes with their
// empty-shape code always, the object bound as the INSERT's ":a<n>", and
// the completion after the execute.
// An unregistered insert binds its objects with empty points and the
// INSERT returns each row's points locator (":points_out", through
// bind-at-execute callbacks); the points are written into it after the
// execute. Updates staged row by row carry their points inside the bound
// object, in a temporary LOB written before the execute.
// Not here: attribute-wise writes of registered layers (st_write.cpp).
#include <algorithm>
#include <cstring>

#include "db_guard.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "st_internal.h"

// Turns the stream's current feature into one bound ST_GEOMETRY object per row and finishes the
// work once the statement has run. Control goes in a fixed order: buffers are allocated, the
// object array is bound, rows are filled, the caller executes, and a completion call writes points
// or widens extents and releases temporary LOBs. The stream's st_state carries everything between
// those calls: objects, indicators, row counters, saved points and returned locators. The
// points_returned flag, set by the insert bind, decides whether a row's points travel inside the
// object or wait for a locator.
extern "C" int S_convert_to_plane(int64_t value, double *out, const KvrCoordRefRecord *c, int axis);

namespace {

using namespace stgeom;

// Marks the attribute as present before converting, so the indicator reads 0 whatever the
// conversion gives. Attributes that should be null get their -1 written separately by the callers.
int S_number(DB_ConnectionRecord *c, double v, OCINumber *n, OCIInd *ind) {
  *ind = 0;
  return db_oci_NUMBER_from_double(c, v, n);
}

// Envelope, ranges, area and length of a feature that is not nil.
int S_fill_values(DB_StreamRecord *s, COMPRESSED_FEATURE *f, DB_StgeomObject *o,
                  DB_StgeomObjectInd *i) {
  const SE_LayerRecord *layer = s->layer;
  const KvrCoordRefRecord *c = layer->coordref;
  double env[4] = {}, area = 0.0, len = 0.0;
  // Feature ordinates are integers in system units and the object stores plane units, so each
  // corner goes through the layer's reference; the last argument is the axis, 1 for x, 2 for y, 3
  // for z and 4 for m. The object is left alone until all four corners and the area have
  // succeeded.
  int rc = S_convert_to_plane(f->minx, &env[0], c, 1);
  if (rc == 0) rc = S_convert_to_plane(f->miny, &env[1], c, 2);
  if (rc == 0) rc = S_convert_to_plane(f->maxx, &env[2], c, 1);
  if (rc == 0) rc = S_convert_to_plane(f->maxy, &env[3], c, 2);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  // This result is returned unmapped, unlike the conversion codes above, which are shape errors
  // that need translating first.
  if ((rc = feature_area_len(layer, f, &area, &len)) != 0) return rc;
  DB_ConnectionRecord *conn = s->connection;
  S_number(conn, env[0], &o->minx, &i->minx);
  S_number(conn, env[1], &o->miny, &i->miny);
  S_number(conn, env[2], &o->maxx, &i->maxx);
  S_number(conn, env[3], &o->maxy, &i->maxy);
  S_number(conn, area, &o->area, &i->area);
  S_number(conn, len, &o->len, &i->len);
  double lo = 0.0, hi = 0.0;
  // Z and m start as null and turn present only in the branches below, so a layer without the flag
  // never sends values left in the slot by an earlier row.
  i->minz = i->maxz = i->minm = i->maxm = -1;
  if (layer->eflags & SES_EFLAG_HAS_Z) {
    if ((rc = S_convert_to_plane(f->minz, &lo, c, 3)) == 0)
      rc = S_convert_to_plane(f->maxz, &hi, c, 3);
    if (rc != 0) return SES_map_shape_error_to_qel(rc);
    S_number(conn, lo, &o->minz, &i->minz);
    S_number(conn, hi, &o->maxz, &i->maxz);
  }
  if (layer->eflags & SES_EFLAG_HAS_M) {
    lo = hi = 0.0;
    // A minm of -1 means the feature has no measures. The conversion is then skipped, rc is still
    // 0 from the steps before, and both m attributes go out as a present 0 rather than as null.
    if (f->minm != -1 && (rc = S_convert_to_plane(f->minm, &lo, c, 4)) == 0)
      rc = S_convert_to_plane(f->maxm, &hi, c, 4);
    if (rc != 0) return SES_map_shape_error_to_qel(rc);
    S_number(conn, lo, &o->minm, &i->minm);
    S_number(conn, hi, &o->maxm, &i->maxm);
  }
  return 0;
}

// The points of row r: a temporary LOB holding them, or an empty LOB for a
// nil row or one whose points the INSERT returns a locator for (kept for
// the write after the execute).
int S_fill_points(DB_StreamRecord *s, COMPRESSED_FEATURE *f, DB_StgeomObject *o,
                  DB_StgeomObjectInd *i, bool nil, int32_t r) {
  DB_ConnectionRecord *c = s->connection;
  DB_StgeomStreamState *st = s->st_state;
  // The points attribute is never null, even for a nil row: a row without bytes carries an empty
  // LOB instead.
  i->points = 0;
  int32_t size = nil ? 0 : SES_get_compressed_buffer_size(f->compressed);
  // In this mode the bytes are copied out of the feature, because the feature is refilled for the
  // next row long before the locators arrive. Slot r here must match slot r of the returned
  // locators. A nil row stores an empty vector, which the completion skips.
  if (st->points_returned && s->noreg_insert_mode) {
    if (st->returned_points.size() <= size_t(r)) st->returned_points.resize(size_t(r) + 1);
    st->returned_points[size_t(r)].assign(f->compressed, f->compressed + size);
    nil = true;
  }
  if (nil) return db_oci_set_empty_lob(c, o->points) == 0 ? 0 : SE_DB_IO_ERROR;
  // Reached only by rows whose points travel inside the object. The temporary LOB belongs to the
  // row object until S_release_points or db_stgeom_execute_feature frees it.
  if (db_sda_LOB_create_temp(&s->main_sda, o->points, 1) != 0) return SE_DB_IO_ERROR;
  ub4 amount = ub4(size);
  int rc = db_sda_LOB_write(&s->main_sda, o->points, f->compressed, ub4(size), 1, &amount, 6);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(c), 0, "db_stgeom_execute_feature::OCILobWrite error (%d)\n", rc);
    db_stream_err(s, db_sda_oci_session_error(&s->main_sda));
    return SE_DB_IO_ERROR;
  }
  return 0;
}

}  // namespace

// Fills one row slot of the object array from the current feature without advancing the row
// counter, so calling it twice in a row overwrites the same slot. The caller counts the row once
// this returns 0, as db_stgeom_set_update_row does.
extern "C" int db_stgeom_set_insert_update_bind2(DB_StreamRecord *s) try {
  if (!s || !s->st_state || !s->feature || !s->layer || !s->layer->coordref)
    return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  // Has to succeed before the next lines, which index the object and indicator arrays directly.
  int rc = objects_of(s, st);
  if (rc != 0) return rc;
  // A full array reuses its last slot instead of running past the end: with rows 1 and
  // rows_buffered 1 the row goes to slot 0, and with rows 10 and rows_buffered 4 it goes to slot
  // 4.
  int32_t r = std::min(st->rows_buffered, st->rows - 1);
  auto *o = static_cast<DB_StgeomObject *>(st->objects[size_t(r)]);
  auto *i = static_cast<DB_StgeomObjectInd *>(st->object_inds[size_t(r)]);
  COMPRESSED_FEATURE *f = s->feature;
  bool nil = f->entity <= 0 || f->numofpts == 0;
  // The size recorded in the compressed buffer must fit its allocation, because S_fill_points
  // later reads that many bytes from it. A nil feature skips the test, as its buffer is not read.
  if (!nil && (!f->compressed || SES_get_compressed_buffer_size_checked(
                                     f->compressed, size_t(std::max(f->alloc_size, 0))) < 0))
    return SE_INVALID_SHAPE;
  DB_ConnectionRecord *c = s->connection;
  i->object = 0;
  S_number(c, nil ? 0 : f->numofpts, &o->numpts, &i->numpts);
  // The feature's own entity is kept when it is positive, even with zero points; otherwise the
  // code for an empty shape is derived from the layer's flags.
  S_number(c, f->entity > 0 ? f->entity : empty_entity(s->layer->eflags), &o->entity, &i->entity);
  if (nil) {
    // A nil row writes all ten numbers as a present 0, z and m included, whether or not the layer
    // has those dimensions. S_fill_values instead leaves missing dimensions null.
    OCINumber *zero[] = {&o->minx, &o->miny, &o->maxx, &o->maxy, &o->minz,
                         &o->maxz, &o->minm, &o->maxm, &o->area, &o->len};
    OCIInd *ind[] = {&i->minx, &i->miny, &i->maxx, &i->maxy, &i->minz,
                     &i->maxz, &i->minm, &i->maxm, &i->area, &i->len};
    for (int k = 0; k < 10; k++) S_number(c, 0.0, zero[k], ind[k]);
  } else if ((rc = S_fill_values(s, f, o, i)) != 0) {
    return rc;
  }
  int32_t srid = 0;
  if ((rc = layer_srid(s, st, true, &srid)) != 0) return rc;
  // The srid is kept in the bind buffers as well as in the object.
  st->bind.srid[r] = srid;
  S_number(c, srid, &o->srid, &i->srid);
  // Points come last so that a row rejected by an earlier step has not created a temporary LOB.
  return S_fill_points(s, f, o, i, nil, r);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Fills the next row slot from values already staged in the bind buffers rather than from the
// feature's envelope; the feature supplies only the entity, the point count and the test for
// absent measures. The points stay an empty LOB, and the row counter is left to the caller.
extern "C" int db_stgeom_set_migration_bind(DB_StreamRecord *s) try {
  if (!s || !s->st_state || !s->feature || !s->layer || !s->layer->coordref)
    return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  int rc = objects_of(s, st);
  if (rc != 0) return rc;
  int32_t r = st->rows_buffered;
  // A full array is refused here, whereas db_stgeom_set_insert_update_bind2 falls back to the last
  // slot.
  if (r >= st->rows) return SE_INVALID_PARAM_VALUE;
  auto *o = static_cast<DB_StgeomObject *>(st->objects[size_t(r)]);
  auto *i = static_cast<DB_StgeomObjectInd *>(st->object_inds[size_t(r)]);
  const COMPRESSED_FEATURE *f = s->feature;
  DB_StgeomAttrRecord &b = st->bind;
  DB_ConnectionRecord *c = s->connection;
  b.numpts[r] = f->numofpts;
  b.entity[r] = f->entity;
  if (db_oci_set_empty_lob(c, o->points) != 0) return SE_DB_IO_ERROR;
  i->object = i->points = 0;
  S_number(c, f->numofpts, &o->numpts, &i->numpts);
  S_number(c, f->entity, &o->entity, &i->entity);
  // The caller staged the row's values in plane units.
  bool nil = f->entity < 1;
  // These decide whether z and m are sent at all. For a layer with m whose feature has minm -1,
  // the table below sends 0 in place of the staged measures.
  bool z = s->layer->eflags & SES_EFLAG_HAS_Z, m = s->layer->eflags & SES_EFLAG_HAS_M;
  const struct {
    OCINumber *number;
    OCIInd *ind;
    double value;
    bool present;
  } values[] = {
      {&o->minx, &i->minx, b.minx[r], true},
      {&o->miny, &i->miny, b.miny[r], true},
      {&o->maxx, &i->maxx, b.maxx[r], true},
      {&o->maxy, &i->maxy, b.maxy[r], true},
      {&o->area, &i->area, b.area[r], true},
      {&o->len, &i->len, b.len[r], true},
      {&o->minz, &i->minz, b.minz[r], z},
      {&o->maxz, &i->maxz, b.maxz[r], z},
      {&o->minm, &i->minm, f->minm == -1 ? 0.0 : b.minm[r], m},
      {&o->maxm, &i->maxm, f->minm == -1 ? 0.0 : b.maxm[r], m},
  };
  // A nil row sends 0 for all ten numbers regardless of the layer's dimensions. For other rows an
  // absent dimension is null: on an x, y, m layer, minz and maxz get -1 while minm and maxm carry
  // values.
  for (const auto &v : values) {
    if (nil || v.present)
      S_number(c, nil ? 0.0 : v.value, v.number, v.ind);
    else
      *v.ind = -1;
  }
  int32_t srid = 0;
  if ((rc = layer_srid(s, st, false, &srid)) != 0) return rc;
  b.srid[r] = srid;
  b.srid_ind[r] = 0;
  S_number(c, srid, &o->srid, &i->srid);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// In-bind callback of ":points_out": nothing goes in.
sb4 S_CBF_in_points_data(void *ctx, OCIBind *, ub4 iter, ub4, void **bufpp, ub4 *alenp, ub1 *piecep,
                         void **indpp) {
  DB_StgeomStreamState *st = static_cast<DB_StreamRecord *>(ctx)->st_state;
  // OCI asks for input even on a placeholder that only returns data, so this answers with a null
  // value. The static indicator covers an iteration beyond the sized slots, since the address
  // handed back must outlive this call.
  static sb2 null_ind = -1;
  sb2 *ind = &null_ind;
  if (iter < st->in_inds.size()) {
    st->in_inds[iter] = -1;
    ind = &st->in_inds[iter];
  }
  *bufpp = nullptr;
  *alenp = 0;
  *indpp = ind;
  *piecep = OCI_ONE_PIECE;
  return OCI_CONTINUE;
}

// Out-bind callback of ":points_out": the locator of returned row
// iter + index lands in that row's slot.
sb4 S_CBF_out_points_data(void *ctx, OCIBind *, ub4 iter, ub4 index, void **bufpp, ub4 **alenpp,
                          ub1 *piecep, void **indpp, ub2 **rcodepp) {
  DB_StgeomStreamState *st = static_cast<DB_StreamRecord *>(ctx)->st_state;
  // Works for either way of counting: three executions with one returned row each arrive as (0,0),
  // (1,0), (2,0), and one execution returning three rows as (0,0), (0,1), (0,2); both fill slots
  // 0, 1 and 2.
  size_t k = size_t(iter) + index;
  // Refusing the row makes OCI fail the execute instead of writing past the slots.
  if (k >= st->returned_locators.size()) return OCI_ERROR;
  // The buffer is the locator itself, so its length is the size of a pointer. OCI keeps the
  // addresses given here until it has written the row, so these vectors must not be resized during
  // the execute.
  st->returned_lens[k] = sizeof(OCILobLocator *);
  *alenpp = &st->returned_lens[k];
  *bufpp = st->returned_locators[k];
  *piecep = OCI_ONE_PIECE;
  st->returned_inds[k] = 0;
  *indpp = &st->returned_inds[k];
  st->returned_rcodes[k] = 0;
  *rcodepp = &st->returned_rcodes[k];
  // Keeps the highest slot used plus one; if slots 0 and 2 are filled the count is 3. The
  // completion uses it as its upper bound.
  st->returned_count = std::max(st->returned_count, int32_t(k) + 1);
  return OCI_CONTINUE;
}

// One locator and callback slot per row of the stream's array.
int S_returned_slots(DB_StreamRecord *s, DB_StgeomStreamState *st) {
  size_t n = size_t(std::max(st->rows, 1));
  // Locators only grow in number and are reused by later binds; new entries start as null so that
  // the loop below allocates descriptors just for them.
  if (st->returned_locators.size() < n) st->returned_locators.resize(n, nullptr);
  for (OCILobLocator *&l : st->returned_locators)
    if (!l && db_oci_LOB_alloc_descriptor(s->connection, &l) != 0) return SE_OUT_OF_MEMORY;
  // Sized ahead of the execute because the callbacks hand out addresses inside these vectors.
  st->returned_lens.resize(n);
  st->returned_inds.resize(n);
  st->in_inds.resize(n);
  st->returned_rcodes.resize(n);
  st->returned_count = 0;
  return 0;
}

}  // namespace

// Binds the object array and the returned locator on the main statement. The array addresses are
// taken here, so the buffers must already be allocated and must stay in place until the execute.
extern "C" int db_stgeom_bind_noreg_insert(DB_StreamRecord *s, void *) try {
  if (!s || !s->st_state) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  int rc = objects_of(s, st);
  if (rc == 0) rc = S_returned_slots(s, st);
  if (rc != 0) return rc;
  char name[16];
  snprintf(name, sizeof name, ":a%d", s->insert.st_bind_number);
  // The callbacks cast this context back to the stream record, so it has to be s and nothing else.
  s->main_sda.callback_context = s;
  s->main_sda.use_callback_context = 1;
  // For bind number 7 the placeholder is ":a7". It is bound first; if it fails, the locator bind
  // is not tried.
  if (db_sda_bind_object_by_name(&s->main_sda, name, st->tdo, st->objects.data(), SQLT_NTY,
                                 st->object_inds.data()) != 0 ||
      db_sda_bind_at_execute(&s->main_sda, ":points_out", nullptr, sizeof(OCILobLocator *),
                             SQLT_BLOB, 1, S_CBF_in_points_data, S_CBF_out_points_data) != 0) {
    // Without returned locators S_fill_points must put the points into the object again, so the
    // flag is dropped on failure.
    st->points_returned = false;
    // The error is read before the statement is freed, as it comes from that statement's handle.
    ErrorVector e = db_sda_oci_error(&s->main_sda);
    db_sda_free(&s->main_sda);
    SES_print_qelerr(db_conn_log(s->connection), 1, "db_stgeom_bind_noreg_insert Bind Error (%d)\n",
                     e.code);
    db_stream_err(s, e);
    return SE_DB_IO_ERROR;
  }
  st->points_returned = true;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The buffers come first because the bind passes their addresses to OCI.
extern "C" int db_stgeom_alloc_insert_feature_array(DB_StreamRecord *s, void *) try {
  int rc = db_stgeom_alloc_bind_buffers(s);
  if (rc == 0) rc = db_stgeom_bind_noreg_insert(s, nullptr);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Completes an executed insert: saved points go into the returned locators, then the per-batch
// state is cleared. The clean-up below the loop also runs after a failed write, so a later batch
// cannot pick up these points.
extern "C" int db_stgeom_execute_feature(DB_StreamRecord *s) try {
  if (!s || !s->st_state || !s->feature || !s->layer) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  int rc = 0;
  // Each returned row's points into its locator; a nil row has none.
  size_t n = size_t(std::max(st->returned_count, 0));
  // Stops at the shorter of the two lists. With three returned rows whose saved sizes are 200, 0
  // and 150, locators 0 and 2 are written and row 1 is skipped.
  for (size_t r = 0; r < n && r < st->returned_points.size(); r++) {
    std::vector<unsigned char> &points = st->returned_points[r];
    if (points.empty()) continue;
    ub4 amount = ub4(points.size());
    rc = db_sda_LOB_write(&s->main_sda, st->returned_locators[r], points.data(), ub4(points.size()),
                          1, &amount, 6);
    if (rc != 0) {
      SES_print_qelerr(db_conn_log(s->connection), 0,
                       "db_stgeom_execute_feature::OCILobWrite error (%d)\n", rc);
      db_stream_err(s, db_sda_oci_session_error(&s->main_sda));
      db_sda_free(&s->main_sda);
      if (!s->noreg_insert_mode) auto_lock(s, st->batch_env, 0);
      rc = SE_DB_IO_ERROR;
      break;
    }
  }
  // Empties each row's bytes but keeps the outer vector, so the next batch reuses the slots.
  for (std::vector<unsigned char> &points : st->returned_points) points.clear();
  if (n > 0) db_oci_LOB_set_descriptors(s->connection, st->returned_locators.data(), int32_t(n));
  st->returned_count = 0;
  // Covers the whole object array rather than just the returned rows, since points may have been
  // placed in an object's own LOB.
  for (size_t r = 0; r < st->objects.size(); r++) {
    auto *o = static_cast<DB_StgeomObject *>(st->objects[r]);
    db_sda_LOB_free_temp(&s->main_sda, o->points);
    db_oci_LOB_set_descriptors(s->connection, &o->points, 1);
  }
  // Tables in unregistered insert mode have no layer extent kept here, so only other streams widen
  // theirs, and only after a successful write.
  if (rc == 0 && !s->noreg_insert_mode) rc = db_feature_update_extent(s, s->feature);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Binds the row objects as ":st1" of an UPDATE (or INSERT) statement; a
// failure frees it and gives -51.
int S_bind_insert_update2(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  DB_StgeomStreamState *st = s->st_state;
  // A failure at this point returns with the statement still intact; only a failed bind frees it.
  int rc = objects_of(s, st);
  if (rc != 0) return rc;
  if (db_sda_bind_object_by_name(sda, ":st1", st->tdo, st->objects.data(), SQLT_NTY,
                                 st->object_inds.data()) == 0)
    return 0;
  ErrorVector e = db_sda_oci_error(sda);
  db_sda_free(sda);
  SES_print_qelerr(db_conn_log(s->connection), 0, "S_bind_insert_update2 Bind Error (%d)\n",
                   e.code);
  db_stream_err(s, e);
  return SE_DB_IO_ERROR;
}

// Releases the temporary LOBs of the first n row objects.
void S_release_points(DB_StreamRecord *s, size_t n) {
  DB_StgeomStreamState *st = s->st_state;
  // LOBs are released through the main statement even when the objects were bound to another
  // cursor, because S_fill_points creates them through it. The count is clamped to the array, so a
  // larger n is harmless.
  for (size_t r = 0; r < n && r < st->objects.size(); r++) {
    auto *o = static_cast<DB_StgeomObject *>(st->objects[r]);
    db_sda_LOB_free_temp(&s->main_sda, o->points);
    db_oci_LOB_set_descriptors(s->connection, &o->points, 1);
  }
}

// Widens the stream extent by row r's object (plane units) when it holds a
// shape.
int S_extent_of_row(DB_StreamRecord *s, size_t r) {
  DB_StgeomStreamState *st = s->st_state;
  auto *o = static_cast<DB_StgeomObject *>(st->objects[r]);
  auto *i = static_cast<DB_StgeomObjectInd *>(st->object_inds[r]);
  DB_ConnectionRecord *c = s->connection;
  int32_t entity = 0, numpts = 0;
  db_oci_NUMBER_to_int(c, &o->entity, 1, &entity);
  db_oci_NUMBER_to_int(c, &o->numpts, 1, &numpts);
  // Nil rows hold zeros in their envelope, and letting them through would stretch the extent to
  // the origin. The entity starts at 0, so a number that cannot be read also ends here.
  if (entity <= 0 || numpts == 0 || entity > 0x1ff) return 0;
  // The order in zm is minz, minm, maxz, maxm, not pairs per axis. A dimension whose indicators
  // are null keeps its inverted range, with the minimum above the maximum, which marks it as
  // empty.
  double env[4] = {},
         zm[4] = {DB_ST_EMPTY_MAX, DB_ST_EMPTY_MAX, -DB_ST_EMPTY_MAX, -DB_ST_EMPTY_MAX};
  db_oci_NUMBER_to_double(c, &o->minx, &env[0]);
  db_oci_NUMBER_to_double(c, &o->miny, &env[1]);
  db_oci_NUMBER_to_double(c, &o->maxx, &env[2]);
  db_oci_NUMBER_to_double(c, &o->maxy, &env[3]);
  if (i->minz != -1) db_oci_NUMBER_to_double(c, &o->minz, &zm[0]);
  if (i->maxz != -1) db_oci_NUMBER_to_double(c, &o->maxz, &zm[2]);
  if (i->minm != -1) db_oci_NUMBER_to_double(c, &o->minm, &zm[1]);
  if (i->maxm != -1) db_oci_NUMBER_to_double(c, &o->maxm, &zm[3]);
  return db_layer_update_extent(s, env, zm);
}

}  // namespace

// For a caller that brings its own statement; db_stgeom_bind_insert_update picks the stream's
// write statement instead.
extern "C" int db_stgeom_bind_insert_update_cursor(DB_StreamRecord *s, DB_SDA_DEF *sda) try {
  if (!s || !s->st_state || !sda) return SE_INVALID_POINTER;
  return S_bind_insert_update2(s, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_bind_insert_update(DB_StreamRecord *s, void *) try {
  if (!s || !s->st_state) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = db_spatial_write_sda(s);
  return sda ? S_bind_insert_update2(s, sda) : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_alloc_update_feature(DB_StreamRecord *s, void *) try {
  int rc = db_stgeom_alloc_bind_buffers(s);
  if (rc == 0) rc = db_stgeom_bind_insert_update(s, nullptr);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Stages one row and reports through its result whether it was taken. A failed row leaves the
// counters alone, so the next call reuses its slot.
extern "C" int db_stgeom_set_update_row(DB_StreamRecord *s) try {
  if (!s || !s->st_state || !s->feature) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  // -1 tells the caller that the array is full and nothing was staged; the batch has to be flushed
  // before this row is offered again.
  if (st->rows_buffered >= st->rows) return -1;
  int rc = db_stgeom_set_insert_update_bind2(s);
  if (rc != 0) return rc;
  const COMPRESSED_FEATURE *f = s->feature;
  // Nil shapes have no place, so they leave the batch envelope as it is.
  if (f->entity > 0 && f->numofpts > 0) widen_batch_env(st, f);
  st->rows_buffered++;
  st->rows_staged++;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Ends a batch of staged rows. Despite its name it writes no points: those went out inside the
// bound objects, and what remains is the layer extent, the LOBs and the lock.
extern "C" int db_stgeom_write_buffered_points(DB_StreamRecord *s, int32_t) try {
  if (!s || !s->st_state || !s->layer) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  size_t n = size_t(std::max(st->rows_buffered, 0));
  int rc = 0;
  // Runs before the release and the reset because it reads the row objects. It stops at the first
  // failure, yet the clean-up below still covers all buffered rows.
  for (size_t r = 0; r < n && rc == 0; r++) rc = S_extent_of_row(s, r);
  S_release_points(s, n);
  int64_t env[4];
  // A copy is taken ahead of the reset so that the lock gets this batch's envelope, whatever the
  // reset does to the stream's own.
  memcpy(env, st->batch_env, sizeof env);
  db_stgeom_reset_points(s);
  st->flush_pending = 1;
  int locked = auto_lock(s, env, 0);
  // An extent error outranks the lock's result, though the lock is attempted in both cases.
  return rc != 0 ? rc : locked;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Releases the LOB of row 0 only, which fits an update that executes one row at a time.
extern "C" int db_stgeom_execute_feature_update(DB_StreamRecord *s, DB_SDA_DEF *) try {
  if (!s || !s->st_state) return SE_INVALID_POINTER;
  S_release_points(s, 1);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

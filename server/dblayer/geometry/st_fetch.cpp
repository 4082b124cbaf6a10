// ST_GEOMETRY reads of a query stream: the fetch arrays, the defines of the
// attribute-wise select items (points, numpts, entity, envelope, optional
// ranges, area and length) or of the whole object, and the conversion of a
// fetched row into the stream's current feature, its points read inline or
// through the object's points locator (also in full after a truncated
// inline fetch, and through the batch's locator copies).
// Not here: the select list and the fetch loop (the query streams), the
// value conversions (st_value.cpp).
#include <algorithm>
#include <cstring>
#include <new>

#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "geometry_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_varint.h"
#include "st_internal.h"

// S_header passes axis 1 for x, 2 for y, 3 for z and 4 for m. It maps a positive return as a
// shape-library code and hands any other value on unchanged.
extern "C" int S_convert_to_system(const KvrCoordRefRecord *c, double value, int64_t *out,
                                   int axis);

namespace {

using namespace stgeom;
// In db_stgeom_copy_feature a truncated inline value is refused outright when its head announces
// more bytes than this. A smaller one still has to fit its slot.
constexpr int32_t kRefetchAbove = 1500;
// Size of the first locator read. A LOB that fits is done in that one read, and only a longer one
// needs a second buffer and further pieces.
constexpr size_t kScratchBytes = 60000;

// Tests what the conversions and LOB reads dereference. The stream's feature is not among it, so
// the functions that fill s->feature test that themselves.
bool S_ready(DB_StreamRecord *s) {
  return s && s->st_state && s->layer && s->layer->coordref && s->connection;
}

// The size a points buffer's head announces; -1 when malformed.
int64_t S_announced(const unsigned char *p, size_t avail) {
  // The head must lie wholly within the bytes at hand before its length is decoded. An empty or
  // very short read therefore ends as -1 and not as a size taken from stale bytes.
  if (avail < SES_COMP_HEAD_SIZE) return -1;
  LONG body = 0;
  // The encoded length counts the body alone, so the head is added below: a body of 100 gives 100
  // + SES_COMP_HEAD_SIZE. The upper bound keeps a corrupt head from asking for a huge buffer.
  if (!SES_decode_varLONG_checked(p, 4, &body) || body < 0 || body > SES_COMP_MAX_BODY) return -1;
  return int64_t(body) + SES_COMP_HEAD_SIZE;
}

// Copies the bytes into the feature's own memory, so the callers may reuse their scratch, slot or
// batch buffer for the next row. The caller must already have checked that p holds at least size
// bytes, because the copy trusts size.
int S_set_points(DB_StreamRecord *s, const unsigned char *p, int32_t size) {
  COMPRESSED_FEATURE *f = s->feature;
  int rc = SES_comp_feature_alloc_by_size(f, s->layer->eflags, size);
  if (rc == SE_OUT_OF_CLMEM) return SE_OUT_OF_MEMORY;
  if (rc != 0) return rc;
  memcpy(f->compressed, p, size_t(size));
  return 0;
}

// The message must take exactly one integer, the code. The Oracle error is taken from main_sda, so
// this suits only failures of calls made on that statement.
int S_read_failed(DB_StreamRecord *s, int level, const char *message, int code) {
  SES_print_qelerr(db_conn_log(s->connection), level, message, code);
  db_stream_err(s, db_sda_oci_error(&s->main_sda));
  return SE_DB_IO_ERROR;
}

// Reads a LOB into `whole` from byte `got` on (a first read from offset 1
// when got is 0, else its next pieces) and makes it the feature's points;
// the formats name the reader in the failure messages. -51 for a failed or
// short read.
int S_read_rest(DB_StreamRecord *s, OCILobLocator *l, std::vector<unsigned char> &whole, size_t got,
                const char *failed_fmt, const char *short_fmt) {
  // A caller that has already read the first piece passes its length in got, and the read then
  // continues at once as a next piece. Restarting it would put the beginning of the LOB in the
  // middle of the buffer.
  bool first = got == 0;
  // The buffer has the announced size, so the loop ends when that many bytes are in, even if the
  // LOB holds more. A zero rc marks the last piece, and a piece of no bytes also ends the loop,
  // which could otherwise spin on OCI_NEED_DATA.
  while (got < whole.size()) {
    oraub8 more = 0;
    int rc = db_sda_LOB_read2(&s->main_sda, l, whole.data() + got, whole.size() - got,
                              first ? 1 : 2, &more, 6);
    first = false;
    if (rc != 0 && rc != OCI_NEED_DATA) return S_read_failed(s, 1, failed_fmt, rc);
    got += size_t(more);
    if (more == 0 || rc == 0) break;
  }
  // The LOB ended before the size its head announced. The part that was read is dropped and the
  // feature keeps the points it had.
  if (got < whole.size()) {
    SES_print_qelerr(db_conn_log(s->connection), 1, short_fmt, int(whole.size()));
    return SE_DB_IO_ERROR;
  }
  // All bytes are in, so a status left by the piecewise reads must not be taken for an error of
  // the statement later.
  s->main_sda.ora_status = 0;
  return S_set_points(s, whole.data(), int32_t(whole.size()));
}

}  // namespace

// Gives each column of the attribute-wise fetch its own run of n elements inside one block per C
// type. The defines are given pointers into these vectors, so this must run before them, and
// running it again can move the memory and calls for defining the columns anew.
extern "C" int db_stgeom_alloc_define_buffers(DB_StreamRecord *s) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = state_of(s);
  if (!st) return SE_OUT_OF_MEMORY;
  int32_t n = s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
  st->rows = n;
  DB_StgeomAttrRecord &d = st->define;
  size_t un = size_t(n);
  st->define_doubles.assign(un * 10, 0.0);
  st->define_ints.assign(un * 3, 0);
  st->define_shorts.assign(un * 16, 0);
  double **dp[] = {&d.minx, &d.miny, &d.maxx, &d.maxy, &d.minz,
                   &d.maxz, &d.minm, &d.maxm, &d.area, &d.len};
  // Column k starts k * n elements into the block. With 100 rows, minx starts at 0, miny at 100
  // and len at 900 of the 1000 doubles.
  for (size_t k = 0; k < 10; k++) *dp[k] = st->define_doubles.data() + k * un;
  d.numpts = st->define_ints.data();
  d.srid = d.numpts + un;
  d.ids = d.srid + un;
  int16_t **hp[] = {&d.entity,   &d.common_ind, &d.area_ind, &d.len_ind,  &d.minz_ind,
                    &d.minm_ind, &d.maxz_ind,   &d.maxm_ind, &d.srid_ind, &d.points_ind};
  for (size_t k = 0; k < 10; k++) *hp[k] = st->define_shorts.data() + k * un;
  st->define_rowids.assign(un * DB_ST_ROWID_BYTES, 0);
  d.row_ids = st->define_rowids.data();
  // The stream's points buffer size is shared out over the rows: 400000 bytes for 100 rows give
  // slots of 4000. The floor of 16 also covers a zero setting, so the slots together can exceed
  // the configured size.
  st->points_row_size = std::max<int32_t>(s->stream_settings.points_buffer_size / n, 16);
  st->fetch_points.assign(un * size_t(st->points_row_size), 0);
  st->points_ind.assign(un, 0);
  st->points_len.assign(un, 0);
  st->points_rc.assign(un, 0);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Binds the whole object at one position and switches the stream to object form, after which
// db_stgeom_get_type_columns reads the objects and not the arrays. objects_of comes first because
// the define uses the type descriptor and the object slots held in the state.
extern "C" int db_stgeom_define_udt_column(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t pos) try {
  if (!s || !sda || !s->st_state) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  int rc = objects_of(s, st);
  if (rc != 0) return rc;
  for (void *ind : st->object_inds) static_cast<DB_StgeomObjectInd *>(ind)->object = 0;
  st->object_form = true;
  // Defined for a run of the statement: its batches count from the first.
  st->rows_seen = 0;
  st->batch_rows = 0;
  rc = db_sda_define_object_by_pos(sda, ub4(pos), st->tdo, st->objects.data(), SQLT_NTY,
                                   st->object_inds.data());
  // The prefetch is an attribute of the define at this position, so it can be set only after the
  // define succeeded. It lets up to 4000 bytes of a LOB travel with the row.
  if (rc == 0) rc = db_sda_set_define_lobprefetch_attr(s->connection, sda, ub4(pos), 4000);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Defines the object beside the attribute-wise items, which gives db_stgeom_get_points a locator
// for rows whose header still comes from the arrays.
int db_stgeom_define_search_object(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t pos) try {
  if (!s || !sda) return SE_INVALID_POINTER;
  int rc = s->st_state ? 0 : db_stgeom_alloc_define_buffers(s);
  if (rc != 0) return rc;
  // Defining the object column sets object_form. The earlier value is kept and put back, also
  // after a failed define, so that the rows go on being read in the form chosen before. It is read
  // only here because the state may just have been created above.
  const bool form = s->st_state->object_form;
  rc = db_stgeom_define_udt_column(s, sda, pos);
  s->st_state->object_form = form;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Positions must follow the select list exactly. With pos 1 and no marker form, the id is 1,
// points 2, numpts 3, entity 4 and the envelope 5 to 8. The rowid, where defined, is then 9, or 15
// when the optional attributes take 9 to 14.
extern "C" int db_stgeom_define_columns(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t pos) try {
  if (!s || !sda || !s->st_state) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  // A stream reading marked versioned rows reads them attribute-wise, its
  // st_ columns from the points position the statement builder appended.
  if (s->query.st_marker_form) st->object_form = false;
  if (st->object_form) return db_stgeom_define_udt_column(s, sda, pos);
  DB_StgeomAttrRecord &d = st->define;
  ub4 p =
      s->query.st_marker_form && s->st_shape_define > 0 ? ub4(s->st_shape_define) : ub4(pos) + 1;
  int rc = db_sda_define_by_pos(sda, ub4(pos), d.ids, 4, SQLT_INT, nullptr, nullptr, nullptr);
  // The points have indicator, length and return-code arrays of their own. The return code is what
  // later tells a truncated row from a complete one, row by row.
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, p, st->fetch_points.data(), st->points_row_size, SQLT_LBI,
                              st->points_ind.data(), st->points_len.data(), st->points_rc.data());
  // From here the always-selected attributes share common_ind. It holds one entry per row, so it
  // cannot tell which of these items was NULL.
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, p + 1, d.numpts, 4, SQLT_INT, d.common_ind, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, p + 2, d.entity, 2, SQLT_INT, d.common_ind, nullptr, nullptr);
  double *env[] = {d.minx, d.miny, d.maxx, d.maxy};
  for (ub4 i = 0; rc == 0 && i < 4; i++)
    rc = db_sda_define_by_pos(sda, p + 3 + i, env[i], 8, SQLT_FLT, d.common_ind, nullptr, nullptr);
  ub4 next = p + 7;
  // The order here is minz, maxz, minm, maxm, area, length, and the select list must match it.
  // When these items are not selected, their arrays keep the zeros from allocation and nothing
  // shifts but the rowid's position.
  if (s->st_attributes_selected) {
    double *opt[] = {d.minz, d.maxz, d.minm, d.maxm, d.area, d.len};
    int16_t *ind[] = {d.minz_ind, d.maxz_ind, d.minm_ind, d.maxm_ind, d.area_ind, d.len_ind};
    for (int i = 0; rc == 0 && i < 6; i++, next++)
      rc = db_sda_define_by_pos(sda, next, opt[i], 8, SQLT_FLT, ind[i], nullptr, nullptr);
  }
  // The branches of a marked versioned statement always name their row's
  // rowid (st_rowid): its points are read again by it.
  if (rc == 0 && (s->query.st_marker_form || !(s->layer && (s->layer->eflags & 0x20000000))))
    rc = db_sda_define_by_pos(sda, next, d.row_ids, DB_ST_ROWID_BYTES, SQLT_CHR, d.common_ind,
                              nullptr, nullptr);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Loads one row into the state's single value slot, from the arrays or from the object. S_header
// reads that slot, so this must run for a row before its header is built, and the next call
// overwrites it.
extern "C" int db_stgeom_get_type_columns(DB_StreamRecord *s, int32_t row) try {
  if (!s || !s->st_state || row < 0 || row >= s->st_state->rows) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  DB_StgeomValue &v = st->value;
  if (!st->object_form) {
    const DB_StgeomAttrRecord &d = st->define;
    v = DB_StgeomValue{d.entity[row],
                       d.numpts[row],
                       d.minx[row],
                       d.miny[row],
                       d.maxx[row],
                       d.maxy[row],
                       d.minz[row],
                       d.maxz[row],
                       d.minm[row],
                       d.maxm[row],
                       d.area[row],
                       d.len[row],
                       0};
    return 0;
  }
  // The object slots are counted separately from the define rows, so the row is checked against
  // them as well before it is used as an index.
  if (size_t(row) >= st->objects.size()) return SE_INVALID_POINTER;
  auto *o = static_cast<DB_StgeomObject *>(st->objects[size_t(row)]);
  auto *i = static_cast<DB_StgeomObjectInd *>(st->object_inds[size_t(row)]);
  DB_ConnectionRecord *c = s->connection;
  int32_t entity = 0, numpts = 0;
  // An indicator of 0 means the attribute is present. A NULL entity or numpts skips the conversion
  // and stays 0, which reads as an empty shape.
  if (i->entity == 0) db_oci_NUMBER_to_int(c, &o->entity, 1, &entity);
  if (i->numpts == 0) db_oci_NUMBER_to_int(c, &o->numpts, 1, &numpts);
  v.entity = entity;
  v.numpts = numpts;
  // The three lists below run in parallel: number, indicator and target at one index must be the
  // same attribute. An attribute added to one has to go into the others at the same place.
  const OCINumber *num[] = {&o->minx, &o->miny, &o->maxx, &o->maxy, &o->minz,
                            &o->maxz, &o->minm, &o->maxm, &o->area, &o->len};
  const OCIInd inds[] = {i->minx, i->miny, i->maxx, i->maxy, i->minz,
                         i->maxz, i->minm, i->maxm, i->area, i->len};
  double *out[] = {&v.minx, &v.miny, &v.maxx, &v.maxy, &v.minz,
                   &v.maxz, &v.minm, &v.maxm, &v.area, &v.len};
  for (int k = 0; k < 10; k++) {
    *out[k] = 0.0;
    if (inds[k] == 0) db_oci_NUMBER_to_double(c, num[k], out[k]);
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Envelope and ranges of the value slot into the feature, system units.
int S_header(DB_StreamRecord *s, COMPRESSED_FEATURE *f) {
  // Takes no row: it uses whatever row db_stgeom_get_type_columns loaded last.
  const DB_StgeomValue &v = s->st_state->value;
  const KvrCoordRefRecord *c = s->layer->coordref;
  f->numofpts = v.numpts;
  f->entity = int16_t(v.entity);
  // The conversions stop at the first failure, which leaves the feature partly updated. The caller
  // must not use its envelope unless the result is 0.
  int rc = S_convert_to_system(c, v.minx, &f->minx, 1);
  if (rc == 0) rc = S_convert_to_system(c, v.maxx, &f->maxx, 1);
  if (rc == 0) rc = S_convert_to_system(c, v.miny, &f->miny, 2);
  if (rc == 0) rc = S_convert_to_system(c, v.maxy, &f->maxy, 2);
  // Without the Z flag the feature's minz and maxz are left as they were, and the same holds for M
  // below.
  if (rc == 0 && (s->layer->eflags & SES_EFLAG_HAS_Z)) {
    rc = S_convert_to_system(c, v.minz, &f->minz, 3);
    if (rc == 0) rc = S_convert_to_system(c, v.maxz, &f->maxz, 3);
  }
  if (rc == 0 && (s->layer->eflags & SES_EFLAG_HAS_M)) {
    rc = S_convert_to_system(c, v.minm, &f->minm, 4);
    if (rc == 0) rc = S_convert_to_system(c, v.maxm, &f->maxm, 4);
  }
  return rc > 0 ? SES_map_shape_error_to_qel(rc) : rc;
}

}  // namespace

// Fills the header only, without points. The row serves just to pick the fid, and the envelope
// comes from the value slot, so db_stgeom_get_type_columns must have run for the same row. In
// object form the id array is not defined, so the fid is left alone.
extern "C" int db_stgeom_copy_shape(DB_StreamRecord *s, COMPRESSED_FEATURE *f, int32_t row) try {
  if (!S_ready(s) || !f) return SE_INVALID_POINTER;
  // The id slot of a marked versioned statement holds the branch marker.
  if (s->layer->layer_id != -1 && !s->st_state->object_form && !s->query.st_marker_form &&
      row >= 0 && row < s->st_state->rows)
    f->fid = s->st_state->define.ids[row];
  int rc = S_header(s, f);
  // The feature may be reused from row to row, so area, length and the length's valid flag are
  // cleared to keep an earlier shape's values from passing as this one's.
  f->area = 0.0;
  f->len = 0.0;
  f->flags &= ~KVR_SHAPE_LENGTH_VALID;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Builds the current feature from the inline slot in a fixed order: points, then the value slot,
// then the header made from it. A failure part way leaves the feature mixed, so a nonzero return
// means it must not be used.
extern "C" int db_stgeom_copy_feature(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t row,
                                      int32_t fid) try {
  if (!S_ready(s) || !s->feature || !sda || row < 0 || row >= s->st_state->rows)
    return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  COMPRESSED_FEATURE *f = s->feature;
  const unsigned char *slot = st->fetch_points.data() + size_t(row) * size_t(st->points_row_size);
  int code = st->points_rc[size_t(row)];
  // A NULL shape is a success that leaves the feature untouched. A caller that must tell it from a
  // real shape can ask db_stgeom_fetched_points_code.
  if (code == DB_ORA_NULL_FETCHED || st->points_ind[size_t(row)] == -1) return 0;
  // The head sits at the start of the slot, so the full size is normally known even when the value
  // was cut.
  int64_t size = S_announced(slot, size_t(st->points_row_size));
  if (code == DB_ORA_TRUNCATED && size > kRefetchAbove) {
    // Refetching the whole value belongs to the query stream's points-only
    // statement; a truncated value is refused rather than cut.
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "db_copy_feature_row Error fetching POINTS buffer (%d/%d).\n",
                     st->define.ids[row], SE_INVALID_SHAPE);
    return SE_INVALID_SHAPE;
  }
  if (code != 0 && code != DB_ORA_TRUNCATED) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "db_copy_feature_row Error fetching POINTS data (%d/%d).\n", code, f->fid);
    db_stream_err(s, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  // Applies to truncated values too. With a slot of 4000, a cut value announcing 1200 passes,
  // since the shape is complete and only bytes behind it were lost. With a slot of 1000 the same
  // value is refused.
  if (size < 0 || size > st->points_row_size) return SE_INVALID_SHAPE;
  int rc = S_set_points(s, slot, int32_t(size));
  if (rc == 0) rc = db_stgeom_get_type_columns(s, row);
  if (rc != 0) return rc;
  f->fid = fid;
  rc = S_header(s, f);
  // Area and length are taken as stored, without the conversion to system units that the envelope
  // gets.
  f->area = st->value.area;
  f->len = st->value.len;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Reads the points through the fetched object's own locator: one read into scratch, then the
// remainder into a buffer of the announced size. The inline slots play no part here.
extern "C" int db_stgeom_get_points_by_udt_locator(DB_StreamRecord *s, int32_t row) try {
  if (!S_ready(s) || !s->feature || row < 0 || size_t(row) >= s->st_state->objects.size())
    return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  // Scratch only grows and is shared with db_stgeom_get_points_by_locator, so it can be longer
  // than the amount asked for here.
  if (st->scratch.size() < kScratchBytes) st->scratch.assign(kScratchBytes, 0);
  auto *o = static_cast<DB_StgeomObject *>(st->objects[size_t(row)]);
  oraub8 amount = 0;
  int rc =
      db_sda_LOB_read2(&s->main_sda, o->points, st->scratch.data(), kScratchBytes, 1, &amount, 6);
  // OCI_NEED_DATA is no failure: it says the LOB goes on past this piece.
  if (rc != 0 && rc != OCI_NEED_DATA)
    return S_read_failed(s, 0, "db_stgeom_get_points_by_udt_locator::OCILobRead error (%d)\n", rc);
  int64_t size = S_announced(st->scratch.data(), size_t(amount));
  if (size < 0) return SE_INVALID_SHAPE;
  // The LOB ended within the first read, so the announced size must be covered by what arrived.
  // Bytes beyond it are ignored.
  if (rc == 0) {
    if (size > int64_t(amount)) return SE_INVALID_SHAPE;
    return S_set_points(s, st->scratch.data(), int32_t(size));
  }
  // More data: the rest after the bytes read, into a buffer of the whole.
  if (size <= int64_t(amount)) return SE_INVALID_SHAPE;
  // For an announced 150000 bytes with 60000 read, the first 60000 are copied here and S_read_rest
  // fetches the other 90000. The check above guarantees that the copy is shorter than the buffer.
  std::vector<unsigned char> whole(static_cast<size_t>(size));
  memcpy(whole.data(), st->scratch.data(), size_t(amount));
  return S_read_rest(s, o->points, whole, size_t(amount),
                     "db_stgeom_get_points_by_udt_locator::OCILobRead error (%d)\n",
                     "db_stgeom_get_points_by_udt_locator::OCILobRead error::Cannot read LOB of "
                     "(%d) Bytes\n");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Readies the batch arrays for another array read. The amounts come back as bytes read, so old
// values must go, and the offsets return to 1 because LOB positions count from 1. With batch_rows
// at 0, no row of the old batch can be served any more.
extern "C" int db_stgeom_reset_lobarrayread_params(DB_StreamRecord *s) try {
  if (!s || !s->st_state) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  std::fill(st->batch_amounts.begin(), st->batch_amounts.end(), 0);
  std::fill(st->batch_offsets.begin(), st->batch_offsets.end(), 1);
  std::fill(st->batch_sizes.begin(), st->batch_sizes.end(), 0);
  st->batch_rows = 0;
  if (st->batch_locators.empty()) return 0;
  return db_oci_LOB_set_descriptors(s->connection, st->batch_locators.data(),
                                    int32_t(st->batch_locators.size()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Copies of the batch's points locators and one array read of them all;
// each row's size is what its points head announces.
int S_read_batch(DB_StreamRecord *s, DB_StgeomStreamState *st) {
  size_t n = st->objects.size();
  // The arrays only grow, which keeps the locator descriptors allocated by earlier batches for
  // reuse.
  if (st->batch_locators.size() < n) {
    st->batch_locators.resize(n, nullptr);
    st->batch_buffers.resize(n);
    st->batch_amounts.resize(n);
    st->batch_offsets.resize(n);
    st->batch_lengths.resize(n);
    st->batch_sizes.resize(n);
  }
  db_stgeom_reset_lobarrayread_params(s);
  // Fewer rows processed than seen: the statement has run again since.
  if (s->main_sda.rows_processed < st->rows_seen) st->rows_seen = 0;
  // rows_processed is cumulative, so the batch is the difference: totals of 100, 200 and 230 give
  // batches of 100, 100 and 30. rows_seen must be updated once per batch or the next count is
  // wrong.
  int32_t fetched = s->main_sda.rows_processed - st->rows_seen;
  st->rows_seen = s->main_sda.rows_processed;
  st->batch_rows = std::clamp<int32_t>(fetched, 0, int32_t(n));
  std::vector<void *> buffers(n);
  for (int32_t k = 0; k < st->batch_rows; k++) {
    auto *o = static_cast<DB_StgeomObject *>(st->objects[size_t(k)]);
    // A descriptor is allocated the first time its slot is used and is then assigned a new locator
    // in each batch.
    if (!st->batch_locators[size_t(k)] &&
        db_oci_LOB_alloc_descriptor(s->connection, &st->batch_locators[size_t(k)]) != 0)
      return SE_OUT_OF_MEMORY;
    int rc = db_oci_LOB_locator_assign(s->connection, o->points, &st->batch_locators[size_t(k)]);
    if (rc != 0) return rc;
    // Every buffer has the inline slot's size. A longer shape gets only its beginning here, which
    // is enough to read its head.
    st->batch_buffers[size_t(k)].assign(size_t(st->points_row_size), 0);
    buffers[size_t(k)] = st->batch_buffers[size_t(k)].data();
    st->batch_lengths[size_t(k)] = oraub8(st->points_row_size);
  }
  ub4 iterations = ub4(st->batch_rows);
  int rc = db_sda_LOB_Array_read(&s->main_sda, &iterations, st->batch_locators.data(),
                                 st->batch_amounts.data(), nullptr, st->batch_offsets.data(),
                                 buffers.data(), st->batch_lengths.data(), 1, 6);
  // A failed array read is recorded on the stream but does not end the batch. The amounts decide
  // row by row: a row without a full head gets size -1 and is refused when asked for.
  if (rc != 0) db_stream_err(s, db_sda_oci_error(&s->main_sda));
  for (int32_t k = 0; k < st->batch_rows; k++)
    st->batch_sizes[size_t(k)] =
        S_announced(st->batch_buffers[size_t(k)].data(), size_t(st->batch_amounts[size_t(k)]));
  return 0;
}

}  // namespace

// Row 0 triggers the array read for the whole batch and the other rows are served from its
// buffers. After each fetch, row 0 must therefore be asked for first, or the rows come from the
// batch before.
extern "C" int db_stgeom_get_points_by_udt_locator_array(DB_StreamRecord *s, int32_t row) try {
  if (!S_ready(s) || !s->feature || row < 0 || size_t(row) >= s->st_state->objects.size())
    return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  if (row == 0) {
    int rc = S_read_batch(s, st);
    if (rc != 0) return rc;
  }
  if (row >= st->batch_rows) return SE_INVALID_POINTER;
  int64_t size = st->batch_sizes[size_t(row)];
  if (size < 0) return SE_INVALID_SHAPE;
  // Both tests are needed: the shape must fit the row's buffer and must also have arrived in full.
  // With buffers of 4000, a shape of 1200 fully read is served here, while one of 9000 is read
  // again below.
  if (size <= st->points_row_size && size <= int64_t(st->batch_amounts[size_t(row)]))
    return S_set_points(s, st->batch_buffers[size_t(row)].data(), int32_t(size));
  // Longer than the row's buffer: the whole LOB once more on its own.
  std::vector<unsigned char> whole(static_cast<size_t>(size));
  return S_read_rest(s, st->batch_locators[size_t(row)], whole, 0,
                     "db_stgeom_get_points_by_udt_locator_array::OCILobRead2 error (%d)\n",
                     "db_stgeom_get_points_by_udt_locator_array::OCILobRead2 error::Cannot read "
                     "LOB of (%d) Bytes\n");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The size the head of row i's inline points announces; -1 when malformed.
int64_t S_inline_announced(const DB_StgeomStreamState *st, int32_t row) {
  size_t at = size_t(row) * size_t(st->points_row_size);
  // Guards against a slot that reaches past the end of the fetch array, for instance before the
  // buffers were allocated.
  if (at + size_t(st->points_row_size) > st->fetch_points.size()) return -1;
  return S_announced(st->fetch_points.data() + at, size_t(st->points_row_size));
}

}  // namespace

// Combines both forms: the size comes from the head of the inline slot, the bytes from the
// object's locator. The row therefore needs the attribute-wise points define as well as an object
// define.
extern "C" int db_stgeom_get_points(DB_StreamRecord *s, int32_t row) try {
  if (!S_ready(s) || !s->feature || row < 0 || row >= s->st_state->rows ||
      size_t(row) >= s->st_state->objects.size())
    return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  int64_t size = S_inline_announced(st, row);
  if (size < 0) return SE_INVALID_SHAPE;
  // With a spatial search every row keeps its own shape; else one buffer
  // serves the rows in turn.
  std::vector<unsigned char> *buffer = &st->full_points;
  if (s->query.envelope_set) {
    // Growing the outer vector moves the inner ones without copying their bytes, and shapes kept
    // for other rows stay as they are.
    if (st->row_full_points.size() < size_t(st->rows)) st->row_full_points.resize(size_t(st->rows));
    buffer = &st->row_full_points[size_t(row)];
    buffer->assign(size_t(size), 0);
  } else if (buffer->size() < size_t(size)) {
    buffer->assign(size_t(size), 0);
  }
  auto *o = static_cast<DB_StgeomObject *>(st->objects[size_t(row)]);
  // In: the bytes wanted. Out: the bytes read, which the check for a short LOB relies on.
  ub4 amount = ub4(size);
  int rc = db_sda_LOB_read(&s->main_sda, o->points, buffer->data(), ub4(size), 1, &amount, 6);
  if (rc != 0 && rc != OCI_NEED_DATA)
    return S_read_failed(s, 0, "S_copy_LOB_feature::OCILobRead error (%d)\n", rc);
  // The shared buffer may still hold an earlier row's bytes behind a short read, so the amount has
  // to be compared before the points are set.
  if (int64_t(amount) < size) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "S_copy_LOB_feature::Cannot read LOB of (%d) Bytes\n", int(size));
    return SE_DB_IO_ERROR;
  }
  return S_set_points(s, buffer->data(), int32_t(size));
} catch (const std::bad_alloc &) {
  return SE_OUT_OF_MEMORY;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Reads through the locator copy made by S_read_batch, so the row must have belonged to a batch
// read earlier. The inline head only sizes the buffer; the size finally used is taken from the LOB
// itself.
extern "C" int db_stgeom_get_points_by_locator(DB_StreamRecord *s, int32_t row) try {
  if (!S_ready(s) || !s->feature || row < 0 || row >= s->st_state->rows ||
      size_t(row) >= s->st_state->batch_locators.size() ||
      !s->st_state->batch_locators[size_t(row)])
    return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  int64_t announced = S_inline_announced(st, row);
  if (announced < 0) return SE_INVALID_SHAPE;
  if (st->scratch.size() < size_t(announced)) st->scratch.resize(size_t(announced));
  // Asks for all of scratch, which may be more than the announced size, since the stored value can
  // be longer than the inline head says.
  ub4 amount = ub4(st->scratch.size());
  int rc = db_sda_LOB_read(&s->main_sda, st->batch_locators[size_t(row)], st->scratch.data(),
                           ub4(st->scratch.size()), 1, &amount, 6);
  if (rc != 0 && rc != OCI_NEED_DATA)
    return S_read_failed(s, 0, "db_stgeom_get_points_by_locator::OCILobRead error (%d)\n", rc);
  // The stored value's own head decides; a value shorter than it says is
  // refused rather than copied past what was read.
  int64_t size = S_announced(st->scratch.data(), size_t(amount));
  if (size < 0 || size > int64_t(amount)) return SE_INVALID_SHAPE;
  return S_set_points(s, st->scratch.data(), int32_t(size));
} catch (const std::bad_alloc &) {
  return SE_OUT_OF_MEMORY;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Works on the stream's own points buffer and row size, not on those of the ST_GEOMETRY state. A
// nonzero restore returns the cursor to the start and ignores row; otherwise the caller must pass
// a row that lies within the buffer.
extern "C" void S_set_ptsbuf_position(DB_StreamRecord *stream, int32_t row, int32_t restore) try {
  if (!stream || !stream->points_buffer) return;
  stream->points_cursor =
      restore ? stream->points_buffer
              : stream->points_buffer + size_t(row) * size_t(stream->points_row_size);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_fetched_by_object(const DB_StreamRecord *s) try {
  return s && s->st_state && s->st_state->object_form ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The pointer goes straight into the fetch array. The next fetch overwrites its bytes and a new
// allocation of the define buffers can invalidate it, so it must not be kept across either.
extern "C" const unsigned char *db_stgeom_fetched_points_slot(const DB_StreamRecord *s,
                                                              int32_t row) try {
  const DB_StgeomStreamState *st = s ? s->st_state : nullptr;
  if (!st || row < 0 || row >= st->rows || st->points_row_size <= 0) return nullptr;
  size_t at = size_t(row) * size_t(st->points_row_size);
  return at + size_t(st->points_row_size) <= st->fetch_points.size() ? st->fetch_points.data() + at
                                                                     : nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

// The indicator is looked at before the return code, so a NULL is reported the same way whichever
// of the two shows it. -1 means there is no such row.
extern "C" int db_stgeom_fetched_points_code(const DB_StreamRecord *s, int32_t row) try {
  const DB_StgeomStreamState *st = s ? s->st_state : nullptr;
  if (!st || row < 0 || size_t(row) >= st->points_rc.size()) return -1;
  if (st->points_ind[size_t(row)] == -1) return DB_ORA_NULL_FETCHED;
  return st->points_rc[size_t(row)];
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return -1;
}

extern "C" int db_stgeom_fetched_rowid(const DB_StreamRecord *s, int32_t row, SE_WCHAR *out) try {
  const DB_StgeomStreamState *st = s ? s->st_state : nullptr;
  if (!st || !out || row < 0 || row >= st->rows || !st->define.row_ids) return SE_INVALID_POINTER;
  // out must have room for DB_ST_ROWID_BYTES plus one SE_WCHAR. Clearing that extra character
  // terminates the rowid, which fills its slot without a terminator of its own when it has full
  // width.
  memset(out, 0, DB_ST_ROWID_BYTES + sizeof(SE_WCHAR));
  memcpy(out, st->define.row_ids + size_t(row) * DB_ST_ROWID_BYTES, DB_ST_ROWID_BYTES);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sqltype_get_id(const DB_StreamRecord *s, int32_t row, int32_t *id) try {
  if (!s || !id || row < 0) return SE_INVALID_POINTER;
  const DB_StgeomStreamState *st = s->st_state;
  // The id array is filled only by the attribute-wise define. In object form it would still hold
  // zeros or old ids, so the lookup falls through to the described column.
  if (st && !st->object_form && st->define.ids && row < st->rows) {
    *id = st->define.ids[row];
    return 0;
  }
  // Otherwise the row's value of the described row-id column.
  int32_t p = s->query.rowid_column_index;
  // The column must have been defined as SQLT_INT, because four bytes are copied from it as they
  // stand.
  if (p < 0 || p >= s->fetch.positions || !s->define_types || s->define_types[p] != SQLT_INT)
    return SE_INVALID_POINTER;
  const void *value = db_attr_array_value(s, p, row);
  if (!value) return SE_INVALID_POINTER;
  memcpy(id, value, sizeof *id);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

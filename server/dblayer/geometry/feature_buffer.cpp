// Buffered feature inserts of an insert stream: each feature the host hands
// over is appended to the stream's buffers and the buffered rows are
// written in one flush when the buffers are full, when a shape must go
// alone, or when the stream is flushed; the host's auto-lock function is
// told the batch envelope before the flush (lock) and after it (unlock).
// Feature-table rows (QELBINARY, QELLOB, OGCWKB) are kept here with their
// points and written in one array execution of the INSERT (OGCWKB: one
// execution per row, each row's WKB through its locator), the grid rows
// after them. ST_GEOMETRY rows travel in the business-table rows:
// they are staged by st_write.cpp and flushed with the attribute rows (the
// stream-write layer's array insert).
//
// Invariants:
//   1. an oversized shape is the only buffered row;
//   2. every flush leaves the buffers empty and the batch envelope reset;
//   3. the unlock follows every lock that succeeded, also after a failure;
//   4. a buffered feature-table row owns its points (copied into the points
//      buffer or the oversized copy): the host may reuse its feature;
//   5. a feature is counted buffered only with all its grid rows staged: a
//      refused feature leaves nothing of it behind.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_write.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "st_internal.h"

namespace {

using namespace stgeom;

using AutoLock = int (*)(void *config, int32_t layer_id, int64_t *envelope, int32_t lock);
AutoLock FeatureAutoLock = nullptr;

bool S_is_st(const DB_StreamRecord *s) { return s->storage_kind == DB_STORAGE_ST_GEOMETRY; }

bool S_is_table(const DB_StreamRecord *s) { return s->storage_kind & DB_FEATURE_TABLE_STORAGES; }

bool S_locks(const DB_StreamRecord *s) {
  return FeatureAutoLock && !s->noreg_insert_mode && !(s->st_state && s->st_state->no_auto_lock);
}

int S_call_lock(DB_StreamRecord *s, const int64_t *env, int32_t lock) {
  int64_t copy[4] = {env[0], env[1], env[2], env[3]};
  return FeatureAutoLock(s->connection->host_block.host_context, s->layer->layer_id, copy, lock);
}

// The ST flush: the attribute rows, then a commit when the connection's
// auto-commit count is reached.
int S_execute_ST_GEOMETRY_rows(DB_StreamRecord *s) {
  int rc = db_execute_attributes(s);
  if (rc != 0) return rc;
  if (db_auto_commit_buffers(s->connection) == 1) rc = db_commit_insert_array(s);
  if (rc == 0) s->st_state->pending_attributes = 0;
  return rc;
}

int32_t S_storage(DB_StreamRecord *s) {
  if (s->storage_kind == 0) {
    int32_t kind = 0;
    int rc = db_layer_get_storage_type(s->connection, s, s->layer->layer_id, &kind);
    if (rc != 0) return rc;
    s->storage_kind = kind;
  }
  return 0;
}

// --- Feature-table rows ---

constexpr int kOversizedWithRows = -1;
// The savepoint a batch of feature rows in a user transaction undoes its
// writes to.
constexpr const char *kFeatureFlushMark = "QEL_FEATURE_FLUSH";

// Records sda's failure on the stream, logs it (when message) and lets sda
// go: an edit cache's insert is then no longer prepared, and the next
// stream handed the record parses it anew.
int S_fail(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message) {
  ErrorVector ev = db_sda_oci_error(sda);
  if (message) SES_print_qelerr(db_conn_log(s->connection), 0, message, ev.code);
  db_stream_err(s, ev);
  db_feature_statement_release(s, sda);
  return SE_DB_IO_ERROR;
}

int S_alloc_feature_rows(DB_StreamRecord *s) {
  DB_SDA_DEF *sda = db_feature_insert_sda(s);
  if (!sda) return SE_DB_IO_ERROR;
  if (s->feature_stmt_mode == DB_FEATURE_STMT_EDIT_CACHE)
    db_feature_edit_cursor(s, DB_EDIT_FEATURE_INSERT)->prepared = 1;
  DB_StgeomStreamState *st = state_of(s);
  if (!st) return SE_OUT_OF_MEMORY;
  st->rows = s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
  st->feature_rows.assign(size_t(st->rows), DB_FeatureRowImage{});
  st->feature_image = DB_FeatureRowImage{};
  st->points_size =
      s->stream_settings.points_buffer_size > 0 ? s->stream_settings.points_buffer_size : 0;
  st->points.assign(size_t(st->points_size) + 1, 0);
  st->oversized_copy.clear();
  db_stgeom_reset_points(s);
  DB_FeatureRowImage &img = st->feature_image;
  DB_FeatureRowBinds binds{&img.fid,  &img.numofpts, &img.entity, img.values, &img.measure_ind,
                           &img.area, &img.len,      img.anno,    0};
  if (db_feature_bind_row_values(s, sda, &binds) != 0)
    return S_fail(s, sda, "db_allocate_feature_array Bind Error (%d)\n");
  if (!db_spix_maintained(s->layer->eflags)) return 0;
  int rc = db_bind_insert_update_spix(s);
  if (rc != 0) db_feature_statement_release(s, sda);
  return rc;
}

// Appends the stream's feature, whose points are value (size bytes; wkb
// owns them for OGCWKB layers), as the next buffered row under a new fid.
int S_copy_feature_to_buffer(DB_StreamRecord *s, int32_t *fid, const void *value, int32_t size) {
  DB_StgeomStreamState *st = s->st_state;
  COMPRESSED_FEATURE *f = s->feature;
  double area = f->area, len = f->len;
  int rc = db_feature_prepare_row(s, f, 1);  // S_buffer_table_feature decoded it
  DB_FeatureRowImage &row = st->feature_rows[size_t(st->rows_buffered)];
  row.area = f->area, row.len = f->len;
  f->area = area, f->len = len;
  if (rc != 0) return rc;
  if (size > st->space_left && st->rows_buffered > 0) {
    SES_print_qelerr(db_conn_log(s->connection), 1,
                     "S_copy_feature_to_buffer: Setting oversized points but there are rows "
                     "buffered. \n\n");
    return kOversizedWithRows;
  }
  int32_t id = db_layer_get_fid_range(s, 1);
  if (id < 0) {
    if (id == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(s->connection, s);
    return id;
  }
  f->fid = id;
  // Its grid rows before the row is counted: a feature whose cells are
  // refused (-60) leaves nothing of it buffered.
  if (db_spix_maintained(s->layer->eflags) && f->entity != 0 &&
      (rc = db_stage_feature_spix_records(s, f, &st->grid_rest)) != 0)
    return rc;
  *fid = id;
  row.fid = id, row.numofpts = f->numofpts, row.entity = f->entity;
  memcpy(row.values, s->feature_values, sizeof row.values);
  row.measure_ind = s->measure_indicator;
  memset(row.anno, 0, sizeof row.anno);
  if ((s->layer->eflags & SES_EFLAG_ANNO) && f->anno)
    memcpy(row.anno, f->anno->text, sizeof row.anno - sizeof(SE_WCHAR));
  row.points_size = size;
  row.points_offset = st->bytes_used;
  if (size <= st->space_left) {
    if (size > 0) memcpy(st->points.data() + st->bytes_used, value, size_t(size));
    st->bytes_used += size;
    st->space_left -= size;
  } else {
    const auto *bytes = static_cast<const unsigned char *>(value);
    st->oversized_copy.assign(bytes, bytes + size);
    st->oversized = st->oversized_copy.data();
    st->oversized_size = size;
  }
  if (f->entity != 0) {
    int64_t *env = st->batch_env;
    env[0] = std::min<int64_t>(env[0], f->minx), env[1] = std::min<int64_t>(env[1], f->miny);
    env[2] = std::max<int64_t>(env[2], f->maxx), env[3] = std::max<int64_t>(env[3], f->maxy);
  }
  st->rows_buffered++;
  st->rows_staged++;
  return st->pending_attributes == 1 ? db_execute_features(s) : 0;
}

// A written row's envelope and z/m range merged into the extent (a nil
// shape has none).
int S_merge_row_extent(DB_StreamRecord *s, const DB_FeatureRowImage &row) {
  if (row.entity == 0) return 0;
  memcpy(s->feature_values, row.values, sizeof row.values);
  s->measure_indicator = row.measure_ind;
  return db_feature_merge_extent(s);
}

// The points of buffered row iter, handed to the array INSERT's ":points"
// while it executes: from the points buffer, or the oversized copy (then
// the only row).
sb4 S_points_in(void *ctx, OCIBind *, ub4 iter, ub4, void **bufpp, ub4 *alenp, ub1 *piecep,
                void **indpp) {
  DB_StgeomStreamState *st = static_cast<DB_StreamRecord *>(ctx)->st_state;
  if (!st || iter >= ub4(st->rows_buffered)) return OCI_ERROR;
  const DB_FeatureRowImage &row = st->feature_rows[iter];
  const unsigned char *points =
      st->oversized ? st->oversized : st->points.data() + row.points_offset;
  *bufpp = const_cast<unsigned char *>(points);
  *alenp = ub4(row.points_size);
  *piecep = OCI_ONE_PIECE;
  st->image_points_ind = 0;
  *indpp = &st->image_points_ind;
  return OCI_CONTINUE;
}

// The buffered rows of a QELBINARY or QELLOB layer in one array execution
// of the INSERT: the row values bound across the row records, the points
// through S_points_in.
int S_execute_row_array(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  DB_StgeomStreamState *st = s->st_state;
  DB_FeatureRowImage &first = st->feature_rows[0];
  DB_FeatureRowBinds binds{&first.fid,   &first.numofpts,    &first.entity,
                           first.values, &first.measure_ind, &first.area,
                           &first.len,   first.anno,         ub4(sizeof first)};
  const sb4 largest = std::max(st->points_size, st->oversized_size);
  void *context = sda->callback_context;
  const int32_t use_context = sda->use_callback_context;
  sda->callback_context = s;
  sda->use_callback_context = 1;
  int rc = db_feature_bind_row_values(s, sda, &binds);
  if (rc == 0)
    rc =
        db_sda_bind_at_execute(sda, ":points", nullptr, largest, SQLT_LBI, 1, S_points_in, nullptr);
  sda->callback_context = context;
  sda->use_callback_context = use_context;
  if (rc != 0) return S_fail(s, sda, nullptr);
  if (db_sda_execute_nrows(sda, ub4(st->rows_buffered)) != 0) {
    DB_trans_updt_rollback(s->connection);
    return S_fail(s, sda, nullptr);
  }
  for (int32_t i = 0; i < st->rows_buffered && rc == 0; i++)
    rc = S_merge_row_extent(s, st->feature_rows[size_t(i)]);
  return rc;
}

// The buffered rows of an OGCWKB layer, one execution of the single-row
// INSERT each: the row's WKB goes through the new row's locator.
int S_execute_wkb_rows(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  DB_StgeomStreamState *st = s->st_state;
  int rc = 0;
  for (int32_t i = 0; i < st->rows_buffered && rc == 0; i++) {
    const DB_FeatureRowImage &row = st->feature_rows[size_t(i)];
    st->feature_image = row;
    st->image_points_ind = 0;
    const unsigned char *points =
        st->oversized ? st->oversized : st->points.data() + row.points_offset;
    sda->ret_capacity = 1;
    if (S_LOB_bind_returning_rowids(s, sda) != 0) return S_fail(s, sda, nullptr);
    if (db_sda_execute_nrows(sda, 1) != 0) {
      DB_trans_updt_rollback(s->connection);
      return S_fail(s, sda, nullptr);
    }
    const void *value = points;
    int32_t size = row.points_size;
    if ((rc = db_feature_write_wkb_rows(s, 1, &value, &size)) != 0) {
      DB_trans_updt_rollback(s->connection);
      return rc;
    }
    rc = S_merge_row_extent(s, row);
  }
  return rc;
}

// The flush of feature-table rows, then each row's envelope and z/m range
// merged into the extent. A refused row rolls back the update transaction
// outside a user transaction; inside one, nothing of the host's (the flush
// undoes its own writes, db_execute_features).
int S_execute_feature_rows(DB_StreamRecord *s) {
  DB_SDA_DEF *sda = db_feature_insert_sda(s);
  if (!sda) return SE_DB_IO_ERROR;
  // An edit cache's statement stays prepared for the stream's next rows:
  // the insert stream's release weighs it against the connection's ceiling.
  return (s->layer->eflags & DB_STORAGE_OGCWKB) ? S_execute_wkb_rows(s, sda)
                                                : S_execute_row_array(s, sda);
}

// The buffered batch written: with the buffered attribute rows when the
// caller hands over the rows' attributes (the stream-write layer), else
// the features alone.
int S_flush(DB_StreamRecord *s, bool with_rows) {
  return with_rows ? db_execute_all_buffers(s) : db_execute_features(s);
}

// A full buffer goes with the attribute row of the feature that filled it:
// the whole batch, rows with their features, in one flush. -10 (the row is
// buffered and written), or the failure.
int S_flush_with_row(DB_StreamRecord *s, int32_t *fid, void *ind, void *values) {
  int rc = db_buffer_attributes(s, ind, values, fid);
  if (rc == 0 && s->st_state->rows_buffered > 0) rc = db_execute_all_buffers(s);
  return rc != 0 ? rc : SE_ROW_BUFFERED;
}

// Buffering one feature of a feature-table layer (ind and values: its
// row's attributes, or none). Nothing of a batch is written before its
// flush: its grid rows are staged with it (db_stage_feature_spix_records),
// and a flush writes the attribute rows with the features.
int S_buffer_table_feature(DB_StreamRecord *s, int32_t *fid, void *ind, void *values) {
  DB_StgeomStreamState *st = s->st_state;
  COMPRESSED_FEATURE *f = s->feature;
  const bool with_rows = ind != nullptr;
  int rc = 0;
  if (st->pending_attributes == 1 && (rc = db_execute_all_buffers(s)) != 0) return rc;
  if ((rc = db_feature_check_sound(f)) != 0) return rc;
  // Full after a flush that did not happen (a refused lock): try it again.
  if (st->rows_buffered >= st->max_rows && (rc = S_flush(s, with_rows)) != 0) return rc;
  unsigned char *wkb = nullptr;
  const void *value = nullptr;
  int32_t size = 0;
  rc = db_feature_points_value(s, f, &wkb, &value, &size);
  std::unique_ptr<unsigned char, decltype(&free)> owned(wkb, &free);
  if (rc != 0) return rc;
  if (size <= st->space_left) {
    if (st->oversized && (rc = S_flush(s, with_rows)) != 0) return rc;
    if ((rc = S_copy_feature_to_buffer(s, fid, value, size)) != 0) return rc;
    if (st->rows_buffered < st->max_rows) return 0;
    return with_rows ? S_flush_with_row(s, fid, ind, values) : db_execute_features(s);
  }
  // Too large for the points buffer: it goes alone in a flush of its own.
  if (st->rows_buffered > 0 && (rc = S_flush(s, with_rows)) != 0) return rc;
  return S_copy_feature_to_buffer(s, fid, value, size);
}

}  // namespace

extern "C" void *db_set_auto_lock_func(void *callback) try {
  FeatureAutoLock = reinterpret_cast<AutoLock>(callback);
  return callback;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

extern "C" int db_feature_set_no_auto_lock(DB_StreamRecord *s, int32_t flag) try {
  DB_StgeomStreamState *st = s ? state_of(s) : nullptr;
  if (!st) return SE_INVALID_POINTER;
  st->no_auto_lock = flag;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_allocate_insert_feature_array(DB_StreamRecord *s) try {
  if (!s || !s->layer || !s->connection) return SE_INVALID_POINTER;
  int rc = S_storage(s);
  if (rc != 0) return rc;
  if (S_is_table(s)) {
    if ((rc = S_alloc_feature_rows(s)) != 0) return rc;
  } else if (!S_is_st(s)) {
    return SE_INVALID_LAYER_STORAGE;
  } else if ((rc = s->noreg_insert_mode ? db_stgeom_alloc_insert_feature_array(s, nullptr)
                                        : db_stgeom_init_feature(s)) != 0) {
    return rc;
  }
  DB_StgeomStreamState *st = s->st_state;
  st->max_rows = st->rows;
  st->rows_buffered = st->rows_staged = st->pending_attributes = 0;
  st->grid_rest.clear();
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_execute_features(DB_StreamRecord *s) try {
  if (!s || !s->layer || !s->connection) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  if (!st || st->rows_buffered == 0) return 0;
  int64_t env[4];
  memcpy(env, st->batch_env, sizeof env);
  bool locks = S_locks(s);
  if (locks) {
    int rc = S_call_lock(s, env, 1);
    if (rc != 0) {
      db_copy_dberrno_to_stream(s->connection, s);
      return rc;
    }
  }
  int rc = S_storage(s);
  if (rc == 0 && S_is_st(s)) {
    rc = S_execute_ST_GEOMETRY_rows(s);
  } else if (rc == 0 && S_is_table(s)) {
    auto write = [s, st] {
      int written = S_execute_feature_rows(s);
      return written == 0 ? db_insert_staged_spix_rows(s, &st->grid_rest) : written;
    };
    // In a user transaction a refused step (a feature row, the grid rows)
    // takes back the rows this batch wrote before it, and nothing of the
    // host's.
    rc = db_savepoint_or_undo(s->connection, kFeatureFlushMark, write);
    // The attribute rows of these features are written after them.
    if (rc == 0) st->pending_attributes = 1;
  } else if (rc == 0) {
    rc = SE_INVALID_LAYER_STORAGE;
  }
  // Written or rolled back: either way the batch is gone.
  s->spix_rows = 0;
  st->grid_rest.clear();
  st->oversized_copy.clear();
  db_stgeom_reset_points(s);
  if (locks) {
    int unlocked = S_call_lock(s, env, 0);
    if (rc == 0) rc = unlocked;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Appends the feature to the ST_GEOMETRY rows: attribute-wise, or, for an
// unregistered table, as the whole object of the attribute row it belongs
// to (a NULL shape stages none, so the two counts may differ).
int S_stage_st_row(DB_StreamRecord *s) {
  if (!s->noreg_insert_mode) return db_stgeom_set_attr_bind(s);
  s->st_state->rows_buffered = s->insert.rows_buffered;
  return db_stgeom_set_update_row(s);
}

}  // namespace

extern "C" int db_buffer_feature(DB_StreamRecord *s, void *values, void *columns,
                                 int32_t *fid) try {
  if (!s || !s->layer || !s->feature || !s->st_state) return SE_INVALID_POINTER;
  if (S_is_table(s))
    return fid ? S_buffer_table_feature(s, fid, values, columns) : SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  int rc = 0;
  if (st->pending_attributes == 1 && (rc = db_execute_all_buffers(s)) != 0) return rc;
  const COMPRESSED_FEATURE *f = s->feature;
  int32_t size = f->compressed ? SES_get_compressed_buffer_size(f->compressed) : 0;
  bool fits = size <= st->space_left && size <= DB_ST_INLINE_POINTS_MAX;
  if (fits) {
    if (st->oversized && (rc = db_execute_features(s)) != 0) return rc;
    if ((rc = S_stage_st_row(s)) != 0) return rc;
    return st->rows_buffered >= st->max_rows ? db_execute_features(s) : 0;
  }
  // Sent alone: what is buffered goes first, then this row by itself.
  if (st->rows_buffered > 0 && (rc = db_execute_features(s)) != 0) return rc;
  if ((rc = S_stage_st_row(s)) != 0) return rc;
  if ((rc = db_buffer_attributes(s, values, columns, fid)) != 0) return rc;
  if ((rc = db_execute_features(s)) != 0) return rc;
  return SE_ROW_BUFFERED;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_feature_attributes_written(DB_StreamRecord *s) try {
  if (!s) return SE_INVALID_POINTER;
  if (s->st_state) s->st_state->pending_attributes = 0;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

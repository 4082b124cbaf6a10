// Buffered feature inserts of an insert stream: each feature the host hands
// over is appended to the stream's buffers and the buffered rows are
// written in one flush when the buffers are full, when a shape must go
// alone, or when the stream is flushed; the host's auto-lock function is
// told the batch envelope before the flush (lock) and after it (unlock).
// ST_GEOMETRY rows travel in the business-table rows: they are staged by
// st_write.cpp and flushed with the attribute rows (the stream-write
// layer's array insert).
// Not here: the rows of the feature-table storages (feature rows module),
// which this flush does not take yet (-196).
//
// Invariants:
//   1. an oversized shape is the only buffered row;
//   2. every flush leaves the buffers empty and the batch envelope reset;
//   3. the unlock follows every lock that succeeded, also after a failure.
#include <cstring>

#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_write.h"
#include "qel_log.h"
#include "qel_status.h"
#include "st_internal.h"

namespace {

using namespace stgeom;

using AutoLock = int (*)(void *config, int32_t layer_id, int64_t *envelope, int32_t lock);
AutoLock FeatureAutoLock = nullptr;

constexpr int kAttributesBuffered = -10;

bool S_is_st(const DB_StreamRecord *s) { return s->storage_kind == DB_STORAGE_ST_GEOMETRY; }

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
  if (!S_is_st(s)) return SE_INVALID_LAYER_STORAGE;
  rc = s->noreg_insert_mode ? db_stgeom_alloc_insert_feature_array(s, nullptr)
                            : db_stgeom_init_feature(s);
  if (rc != 0) return rc;
  DB_StgeomStreamState *st = s->st_state;
  st->max_rows = st->rows;
  st->rows_buffered = st->rows_staged = st->pending_attributes = 0;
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
  if (rc == 0) rc = S_is_st(s) ? S_execute_ST_GEOMETRY_rows(s) : SE_INVALID_LAYER_STORAGE;
  db_stgeom_reset_points(s);
  if (locks) {
    int unlocked = S_call_lock(s, env, 0);
    if (rc == 0) rc = unlocked;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_buffer_feature(DB_StreamRecord *s, void *values, void *columns,
                                 int32_t *fid) try {
  if (!s || !s->layer || !s->feature || !s->st_state) return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  int rc = 0;
  if (st->pending_attributes == 1 && (rc = db_execute_all_buffers(s)) != 0) return rc;
  const COMPRESSED_FEATURE *f = s->feature;
  int32_t size = f->compressed ? SES_get_compressed_buffer_size(f->compressed) : 0;
  bool fits = size <= st->space_left && size <= DB_ST_INLINE_POINTS_MAX;
  if (fits) {
    if (st->oversized && (rc = db_execute_features(s)) != 0) return rc;
    if ((rc = db_stgeom_set_attr_bind(s)) != 0) return rc;
    return st->rows_buffered >= st->max_rows ? db_execute_features(s) : 0;
  }
  // Sent alone: what is buffered goes first, then this row by itself.
  if (st->rows_buffered > 0 && (rc = db_execute_features(s)) != 0) return rc;
  if ((rc = db_stgeom_set_attr_bind(s)) != 0) return rc;
  if ((rc = db_buffer_attributes(s, values, columns, fid)) != 0) return rc;
  if ((rc = db_execute_features(s)) != 0) return rc;
  return kAttributesBuffered;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

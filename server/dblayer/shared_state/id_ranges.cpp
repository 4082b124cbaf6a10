// Ids handed out from the shared sequences: feature ids of layers in
// blocks of the sequence's increment kept in the server record, and raster
// and band ids of raster columns one at a time. A missing sequence is made
// by the owner of its object on first need; another user is refused.
// A layer's sequence can be started after its largest feature id, or
// dropped with the record's block of it.
#include <cstdlib>

#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_raster.h"
#include "shared_state_internal.h"

namespace {

// The step of the layer sequences created or reset here, and so the number of feature ids one
// nextval stands for: a value of 21 covers 21 to 30. SM_layer_get_fid_range also assumes it for a
// sequence made during its own call.
constexpr int32_t kLayerIncrement = 10;
constexpr int32_t kNoLayerSequence = SE_DB_IO_ERROR;

// Decides whether this connection may create or drop an object's sequence. The comparison ignores
// case, so a login name and a stored owner name that differ only in case still match.
bool S_is_owner(DB_ConnectionRecord *conn, const SE_WCHAR *owner) {
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {0};
  DB_instance_get_current_user(conn, user);
  return SES_wstrcasecmp(user, owner) == 0;
}

// Null means this server record has not yet taken a block for the layer. An entry whose block is
// used up stays in the list with left at 0, so finding one does not mean an id is available.
SM_LayerIdRange *S_layer_entry(SM_ServerRecord *rec, int32_t layer_id) {
  for (SM_LayerIdRange *e = rec->layer_id_ranges; e; e = e->next)
    if (e->layer_id == layer_id) return e;
  return nullptr;
}

// The layer's sequence made after its largest feature id (at least its
// minimum id); 0 or -901 when it is there, else a status.
int S_create_layer_sequence(SM_ServerRecord *rec, const SE_LayerRecord *layer,
                            const SE_WCHAR *name) {
  int32_t max = 0;
  int rc = DB_layer_get_max_fid(rec->conn, layer->layer_id, &max);
  if (rc != SE_SUCCESS) return rc;
  // The sum is done unsigned because a largest id of 2147483647 would overflow a signed 32-bit
  // integer. With a largest id of 57 the start is 58; a minimum id of 100 then raises it to 100.
  uint32_t start = static_cast<uint32_t>(max) + 1;
  if (static_cast<uint32_t>(layer->minimum_id) > start)
    start = static_cast<uint32_t>(layer->minimum_id);
  return DBS_sequence_create(rec->conn, name, start, kLayerIncrement, DBS_NO_MAXVALUE, 0,
                             DBS_NO_CACHE_CLAUSE);
}

// The sequence's value for a layer without a block: the current value + 1
// (count 0) or the next value; the sequence made when missing.
int S_layer_value(SM_ServerRecord *rec, int32_t layer_id, int32_t count, uint32_t *value,
                  bool *created) {
  SE_LayerRecord *layer = nullptr;
  // The layer record supplies both things needed below: the sequence's name and the owner, who
  // alone may create it.
  int rc = DB_layer_get_info(rec->conn, nullptr, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR name[DB_TABLE_NAME_UNITS * 2];
  DBS_layer_make_sequence_name(rec->conn, layer, name);
  bool current = count == 0;
  // A count of 0 only looks at the sequence, while the other case draws a value from it and so
  // uses up a whole increment.
  rc = current ? DBS_sequence_get_currval(rec->conn, name, value)
               : DBS_sequence_get_nextval(rec->conn, name, value);
  if (rc == SE_SEQUENCE_NOEXIST) {
    if (!S_is_owner(rec->conn, layer->owner)) {
      SES_print_qelerr(rec->errlog, 0, "No sequence exists for layer %u.\n",
                       static_cast<unsigned>(layer_id));
      return kNoLayerSequence;
    }
    rc = S_create_layer_sequence(rec, layer, name);
    // SE_SEQUENCE_EXISTS means another session made the sequence between the failed read and the
    // create, so its sequence is used. created is set in that case too, and the caller then takes
    // kLayerIncrement without asking the sequence.
    if (rc != SE_SUCCESS && rc != SE_SEQUENCE_EXISTS) return rc;
    *created = true;
    // After a create, even a count of 0 is answered by nextval, and clearing current keeps the
    // addition below from running. A sequence started at 58 therefore answers 58 and not 59.
    current = false;
    rc = DBS_sequence_get_nextval(rec->conn, name, value);
  }
  // A look at an existing sequence turns its current value 57 into 58. Nothing was drawn, so the
  // number is not reserved for the caller.
  if (rc == SE_SUCCESS && current) {
    if (*value == UINT32_MAX) return SE_VALUE_TOO_LARGE;  // no id after the last one
    *value += 1;
  }
  return rc;
}

// Shared by raster ids (kind 1) and band ids (kind 2); kind selects the sequence name, the use of
// the minimum id and the error text. It draws a value, and when the sequence is missing it creates
// one from the callback's largest id and draws again.
int S_raster_id(SM_ServerRecord *rec, const SE_RasterColumnRecord *column,
                SM_MaxIdCallback callback, void *user_data, int32_t *id, int kind) {
  if (!rec || !column || !id) return SE_INVALID_POINTER;
  SE_WCHAR name[DB_TABLE_NAME_UNITS * 2];
  DBS_rastercolumn_make_sequence_name(rec->conn, column, kind, name, nullptr, nullptr);
  uint32_t value = 0;
  int rc = DBS_sequence_get_nextval(rec->conn, name, &value);
  // Only a missing sequence is this column's to make; any other failure of
  // the sequence stands as it is.
  if (rc != SE_SUCCESS && rc != SE_SEQUENCE_NOEXIST) return rc;
  // The callback may be null. A missing sequence is then not created, and the call ends in the
  // message below just as it does for a user who is not the owner.
  if (rc == SE_SEQUENCE_NOEXIST && S_is_owner(rec->conn, column->owner) && callback) {
    int32_t max = callback(user_data, column);
    // A negative answer from the callback means no largest id is known, so no sequence is created;
    // rc keeps SE_SEQUENCE_NOEXIST and the call is refused below.
    if (max >= 0) {
      uint32_t start = static_cast<uint32_t>(max) + 1;
      // The column's minimum id bounds raster ids but not band ids. With a largest id of 4 and a
      // minimum of 10, raster ids start at 10 and band ids at 5.
      if (kind == 1 && static_cast<uint32_t>(column->minimum_id) > start)
        start = static_cast<uint32_t>(column->minimum_id);
      // The increment is 1 because raster and band ids are not kept in blocks: each call goes to
      // the sequence, and the server record holds nothing for them.
      rc = DBS_sequence_create(rec->conn, name, start, 1, DBS_NO_MAXVALUE, 0, DBS_NO_CACHE_CLAUSE);
      if (rc == SE_SUCCESS || rc == SE_SEQUENCE_EXISTS)
        rc = DBS_sequence_get_nextval(rec->conn, name, &value);
    }
  }
  if (rc == SE_SUCCESS) return S_sequence_id(value, id);
  // Reached when the sequence is missing and was not created, and also when the create or the
  // second draw failed. These cases share one text and SE_FAILURE, so the status in rc is not
  // passed on.
  SES_print_qelerr(rec->errlog, 0,
                   kind == 1
                       ? "No raster id sequence exists for rastercolumn %U.%U.%U (%d).\n"
                       : "No raster band id sequence exists for rastercolumn %U.%U.%U (%d).\n",
                   column->owner, column->table_name, column->column_name, column->rastercolumn_id);
  return SE_FAILURE;
}

// Drops the raster (kind 1) or band (kind 2) sequence. For a column of another owner it answers
// success and leaves the sequence alone, so callers need not check ownership first.
int S_raster_clear(SM_ServerRecord *rec, const SE_RasterColumnRecord *column, int kind) {
  if (!rec || !column) return SE_INVALID_POINTER;
  if (!S_is_owner(rec->conn, column->owner)) return SE_SUCCESS;
  SE_WCHAR name[DB_TABLE_NAME_UNITS * 2];
  DBS_rastercolumn_make_sequence_name(rec->conn, column, kind, name, nullptr, nullptr);
  return DBS_sequence_delete(rec->conn, name);
}

constexpr int kRowidSequenceGone = SE_FAILURE;  // the pool's -900 as the host sees it

// Looks only at what is already cached and loads nothing. SM_registration_get_rowid_range fills
// the cache when this returns null, while SM_registration_return_rowid_range goes straight to the
// pool.
SM_RegistrationEntry *S_registration_entry(SM_ServerRecord *rec, int32_t registration_id) {
  for (SM_RegistrationEntry *e = rec->registration_cache; e; e = e->next)
    if (e->registration.registration_id == registration_id) return e;
  return nullptr;
}

int S_to_pool(SM_ServerRecord *rec, int32_t registration_id, uint32_t first, uint32_t count) {
  int rc = DBS_registration_return_rowid_range(rec->conn, registration_id, first, count);
  return rc == SE_SEQUENCE_NOEXIST ? kRowidSequenceGone : rc;
}

// The increment of the registration's row-id sequence into the entry;
// another user than the owner finding no sequence gets -51 with the text.
int S_entry_increment(SM_ServerRecord *rec, SM_RegistrationEntry *e) {
  // An increment of 0 marks an entry whose sequence has not been asked yet. Once set, the value
  // serves later calls without another query.
  if (e->increment != 0) return SE_SUCCESS;
  SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
  DBS_registered_table_make_sequence_name(rec->conn, &e->registration, sequence);
  int32_t increment = 0;
  int rc = DBS_sequence_get_increment(rec->conn, sequence, &increment);
  if (rc == SE_SEQUENCE_NOEXIST) {
    if (!S_is_owner(rec->conn, e->registration.owner)) {
      // The error is written into the connection's record by hand, because a missing sequence is
      // reported here by a status of this code and the host needs a text naming the sequence.
      rec->conn->xerr.status = SE_FAILURE;
      SES_wsnprintf(rec->conn->xerr.message, DB_ERROR_MESSAGE_UNITS, "Sequence %U does not exist.",
                    sequence);
      return SE_DB_IO_ERROR;
    }
    // For the owner a missing sequence is no error here. The entry takes the increment
    // S_reset_rowids also uses, 1 for single row ids and 16 otherwise, and no sequence is created
    // at this point.
    increment = (e->registration.object_flags & DB_REG_SINGLE_ROWIDS) ? 1 : 16;
  } else if (rc != SE_SUCCESS) {
    return rc;
  }
  // Stored only after success, so a failed query leaves 0 behind and the next call asks again.
  e->increment = increment;
  return SE_SUCCESS;
}

}  // namespace

// The id and the error status share the return value. A count of 1 hands out one id, a count of 0
// shows the next one without taking it, and larger or negative counts are logged and refused.
extern "C" int32_t SM_layer_get_fid_range(SM_ServerRecord *rec, int32_t layer_id,
                                          int32_t count) try {
  if (!rec) return SE_INVALID_POINTER;
  if (count > 1) {
    SES_print_qelerr(rec->errlog, 0, "Attempting to obtain %d ids from layer %u.\n", count,
                     static_cast<unsigned>(layer_id));
    return SE_NOT_SUPPORTED_FOR_OBJECT;
  }
  if (count < 0) {
    SES_print_qelerr(rec->errlog, 0, "Attempting to reset ids for layer %u.\n",
                     static_cast<unsigned>(layer_id));
    return SE_FAILURE;
  }
  SM_LayerIdRange *e = S_layer_entry(rec, layer_id);
  if (e && count == 0) return e->next_id;
  // Ids come from memory while the block lasts. With left at 3 and next_id at 28, three calls
  // return 28, 29 and 30; the fourth finds left at 0 and draws a new block.
  if (e && e->left > 0) {
    e->left--;
    const int32_t id = e->next_id;
    if (id < INT32_MAX) e->next_id = id + 1;  // a block ends at the last 32-bit id
    return id;
  }
  uint32_t value = 0;
  bool created = false;
  int rc = S_layer_value(rec, layer_id, count, &value, &created);
  if (rc != SE_SUCCESS) return rc;
  int32_t id = 0;
  if ((rc = S_sequence_id(value, &id)) != SE_SUCCESS) return rc;
  // A look or an id that is not positive leaves before the entry is touched, so neither starts a
  // block.
  if (id <= 0 || count == 0) return id;
  if (!e) {
    // The entry is linked into the record's list, and SM_layer_clear_fids releases it with free,
    // so it has to come from the C allocator.
    e = static_cast<SM_LayerIdRange *>(calloc(1, sizeof(SM_LayerIdRange)));
    if (!e) return id;  // the id stands; only the rest of the block is lost
    e->layer_id = layer_id;
    e->next = rec->layer_id_ranges;
    rec->layer_id_ranges = e;
    e->increment = kLayerIncrement;
    // A sequence that was already there may have been made with another increment, so it is asked
    // for its own. If the question fails or the answer is not positive, kLayerIncrement stays. The
    // answer is kept in the entry and reused for later blocks.
    if (!created) {
      SE_LayerRecord *layer = nullptr;
      int32_t inc = 0;
      SE_WCHAR name[DB_TABLE_NAME_UNITS * 2];
      if (DB_layer_get_info(rec->conn, nullptr, layer_id, &layer) == SE_SUCCESS) {
        DBS_layer_make_sequence_name(rec->conn, layer, name);
        if (DBS_sequence_get_increment(rec->conn, name, &inc) == SE_SUCCESS && inc > 0)
          e->increment = inc;
      }
    }
  }
  e->left = S_block_left(id, e->increment);  // the block ends where the 32-bit ids do
  e->next_id = id < INT32_MAX ? id + 1 : id;
  return id;
} catch (...) {
  // The entry points are called with C linkage, so exceptions are stopped here and turned into a
  // status instead of unwinding into the caller.
  return db_entry_failed(__func__, SE_FAILURE);
}

// Prepares a layer's sequence before ids are asked for, with the callback supplying the largest id
// in use. It does nothing when a block is already held, the sequence exists or the user is not the
// owner.
extern "C" int SM_layer_set_fid_start(SM_ServerRecord *rec, int32_t layer_id,
                                      SM_LayerMaxFidCallback callback, void *user_data) try {
  if (!rec || !callback) return SE_INVALID_POINTER;
  if (S_layer_entry(rec, layer_id)) return SE_SUCCESS;
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info(rec->conn, nullptr, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  // Spatial-type geometries are numbered by their own tables.
  if (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) return SE_SUCCESS;
  SE_WCHAR name[DB_TABLE_NAME_UNITS * 2];
  DBS_layer_make_sequence_name(rec->conn, layer, name);
  rc = DBS_sequence_exists(rec->conn, name);
  // Only a missing sequence goes on. An existing one returns success from here, and a failed check
  // returns its own status.
  if (rc != SE_SEQUENCE_NOEXIST) return rc;
  if (!S_is_owner(rec->conn, layer->owner)) return SE_SUCCESS;
  int32_t largest = callback(user_data, layer_id);
  // A negative answer is passed back as the status, so the callback can report its own failure. An
  // answer of 0 gives a sequence starting at 1.
  if (largest < 0) return largest;
  rc = DBS_sequence_create(rec->conn, name, static_cast<uint32_t>(largest) + 1, kLayerIncrement,
                           DBS_NO_MAXVALUE, 0, DBS_NO_CACHE_CLAUSE);
  return rc == SE_SEQUENCE_EXISTS ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_layer_clear_fids(SM_ServerRecord *rec, int32_t layer_id) try {
  if (!rec) return SE_INVALID_POINTER;
  // The walk holds the address of the link rather than of the entry, so the first entry and a
  // later one are unlinked in the same way. The block goes before the database steps; if one of
  // those fails, its ids are still no longer handed out.
  for (SM_LayerIdRange **at = &rec->layer_id_ranges; *at; at = &(*at)->next)
    if ((*at)->layer_id == layer_id) {
      SM_LayerIdRange *gone = *at;
      *at = gone->next;
      free(gone);
      break;
    }
  int rc = SM_layer_touch(rec, layer_id);
  if (rc != SE_SUCCESS) return rc;
  SE_LayerRecord *layer = nullptr;
  rc = DB_layer_get_info(rec->conn, nullptr, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  // For another user the call ends in success with only the block in memory dropped; the sequence
  // is its owner's to delete.
  if (!S_is_owner(rec->conn, layer->owner)) return SE_SUCCESS;
  SE_WCHAR name[DB_TABLE_NAME_UNITS * 2];
  DBS_layer_make_sequence_name(rec->conn, layer, name);
  return DBS_sequence_delete(rec->conn, name);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_raster_get_id(SM_ServerRecord *rec, const SE_RasterColumnRecord *column,
                                SM_MaxIdCallback callback, void *user_data, int32_t *id) try {
  return S_raster_id(rec, column, callback, user_data, id, 1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_rasterband_get_id(SM_ServerRecord *rec, const SE_RasterColumnRecord *column,
                                    SM_MaxIdCallback callback, void *user_data, int32_t *id) try {
  return S_raster_id(rec, column, callback, user_data, id, 2);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_raster_clear_ids(SM_ServerRecord *rec, const SE_RasterColumnRecord *column) try {
  return S_raster_clear(rec, column, 1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_rasterband_clear_ids(SM_ServerRecord *rec,
                                       const SE_RasterColumnRecord *column) try {
  return S_raster_clear(rec, column, 2);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// A returned raster id is accepted and forgotten. Ids come one at a time from a sequence, which
// cannot take a value back, so the number stays unused.
extern "C" int SM_raster_return_id(SM_ServerRecord *, ...) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_rasterband_return_id(SM_ServerRecord *, ...) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Hands out up to wanted row ids, first from a range returned earlier and otherwise from the
// database pool. The caller must use *count, since a held range may be shorter than what was
// wanted. The two unnamed pointers are ignored.
extern "C" int SM_registration_get_rowid_range(SM_ServerRecord *rec, int32_t registration_id,
                                               uint32_t wanted, void *, void *, uint32_t *first,
                                               uint32_t *count) try {
  if (!rec || !first || !count) return SE_INVALID_POINTER;
  SM_RegistrationEntry *e = S_registration_entry(rec, registration_id);
  if (!e) {
    // The copy in reg is not used. The call is made so that the registration enters the cache,
    // where the second lookup finds it; if it is still absent, that is reported as a lack of
    // memory.
    SE_Registration reg;
    int rc = SM_shared_registration_get(rec, registration_id, &reg);
    if (rc != SE_SUCCESS) return rc;
    if (!(e = S_registration_entry(rec, registration_id))) return SE_OUT_OF_MEMORY;
  }
  if (e->range_held) {
    *first = e->first_id;
    // With 100 to 109 held and 4 wanted, the caller gets 100 to 103 and the entry keeps first_id
    // 104 and count 6. When wanted is 10 or more, the whole range goes out and the entry holds
    // nothing.
    if (wanted < e->count) {
      *count = wanted;
      e->first_id += wanted;
      e->count -= wanted;
    } else {
      *count = e->count;
      e->range_held = 0;
      e->first_id = e->count = 0;
    }
    return SE_SUCCESS;
  }
  int rc = S_entry_increment(rec, e);
  if (rc != SE_SUCCESS) return rc;
  rc = DBS_registration_get_rowid_range(rec->conn, &e->registration, wanted, e->increment,
                                        &e->pool_time, first, count);
  return rc == SE_SEQUENCE_NOEXIST ? kRowidSequenceGone : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Keeps one returned range in the cached entry so that the next request needs no database call.
// Adjoining ranges are merged, and one that does not fit goes to the pool.
extern "C" int SM_registration_return_rowid_range(SM_ServerRecord *rec, int32_t registration_id,
                                                  uint32_t first, uint32_t count) try {
  if (!rec) return SE_INVALID_POINTER;
  if (count == 0) return SE_SUCCESS;
  SM_RegistrationEntry *e = S_registration_entry(rec, registration_id);
  if (!e) return S_to_pool(rec, registration_id, first, count);
  if (!e->range_held) {
    e->range_held = 1;
    e->first_id = first;
    e->count = count;
    return SE_SUCCESS;
  }
  // With 100 to 109 held, a return of 90 to 99 gives 90 + 10 = 100, so the entry becomes 90 to 109
  // with a count of 20.
  if (first + count == e->first_id) {  // just below the held range
    e->first_id = first;
    e->count += count;
    return SE_SUCCESS;
  }
  if (e->first_id + e->count == first) {  // just above it
    e->count += count;
    return SE_SUCCESS;
  }
  // The entry keeps the higher range; the other goes to the pool.
  if (first < e->first_id) return S_to_pool(rec, registration_id, first, count);
  // With 100 to 109 held, a return of 200 to 209 replaces it and 100 to 109 goes to the pool. The
  // old numbers are saved first because the entry is overwritten before the pool is called.
  uint32_t old_first = e->first_id, old_count = e->count;
  e->first_id = first;
  e->count = count;
  return S_to_pool(rec, registration_id, old_first, old_count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Resetting every id of a registered table ------------------------------------------

namespace {

// A cluster database keeps its row ids: the instances share the sequence.
int S_cluster_database(DB_ConnectionRecord *conn, bool *cluster) {
  int32_t value = 0;
  int rc = db_get_sga_parameter(conn, u"cluster_database", &value);
  *cluster = rc == SE_SUCCESS && value != 0;
  return rc;
}

// Restarts the row ids at the registration's minimum id. The held range is dropped before the
// cluster test, so it is lost even where the sequence is then left alone.
int S_reset_rowids(SM_ServerRecord *rec, const SE_Registration *reg) {
  if (SM_RegistrationEntry *e = S_registration_entry(rec, reg->registration_id)) {
    e->range_held = 0;  // dropped, not handed back: the ids start over
    e->first_id = e->count = 0;
  }
  bool cluster = false;
  int rc = S_cluster_database(rec->conn, &cluster);
  if (rc != SE_SUCCESS || cluster) return rc;
  // The stored row ids are cleared before the sequence restarts; ranges left over from before
  // would otherwise be handed out beside the same numbers coming from the sequence again.
  if ((rc = DBS_registration_clear_rowids(rec->conn, reg->registration_id)) != SE_SUCCESS)
    return rc;
  SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
  DBS_registered_table_make_sequence_name(rec->conn, reg, sequence);
  bool single = reg->object_flags & DB_REG_SINGLE_ROWIDS;
  // Single row ids use increment 1 with caching off, others increment 16 with no cache clause. The
  // upper limit is the largest signed 32-bit integer.
  return DBS_sequence_reset(rec->conn, sequence, reg->minimum_id, single ? 1 : 16, 2147483647u, 0,
                            single ? DBS_NOCACHE : DBS_NO_CACHE_CLAUSE);
}

// Looks the table up as one of the current user's, so the reset works on that user's layer.
int S_reset_feature_ids(SM_ServerRecord *rec, const SE_WCHAR *table) {
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {0};
  DB_instance_get_current_user(rec->conn, user);
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info_by_table_name(rec->conn, nullptr, table, nullptr, user, &layer);
  if (rc != SE_SUCCESS) return rc;
  if (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) return SE_SUCCESS;
  // The entry is kept but emptied: left at 0 sends the next request to the restarted sequence, and
  // next_id at the minimum makes a count of 0 show the first id again.
  if (SM_LayerIdRange *e = S_layer_entry(rec, layer->layer_id)) {
    e->left = 0;
    e->next_id = layer->minimum_id;
  }
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2];
  DBS_layer_make_sequence_name(rec->conn, layer, sequence);
  return DBS_sequence_reset(rec->conn, sequence, static_cast<uint32_t>(layer->minimum_id),
                            kLayerIncrement, DBS_NO_MAXVALUE, 0, DBS_NO_CACHE_CLAUSE);
}

// The raster-id sequence of the table's raster column starts over at the
// column's minimum id; band ids are kept.
int S_reset_raster_ids(SM_ServerRecord *rec, const SE_Registration *reg) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_get_user_table_name(reg->owner, reg->table_name, table);
  SE_RasterColumnRecord column{};
  int rc = DB_rastercolumn_get_info_by_name(rec->conn, nullptr, table, nullptr, nullptr, &column);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2] = {0};
  DBS_rastercolumn_make_sequence_name(rec->conn, &column, 1, sequence, nullptr, nullptr);
  return DBS_sequence_reset(rec->conn, sequence, static_cast<uint32_t>(column.minimum_id), 1,
                            DBS_NO_MAXVALUE, 0, DBS_NO_CACHE_CLAUSE);
}

}  // namespace

// Resets the kinds of ids that the registration's flags name, in the order row ids, feature ids,
// XML documents, rasters. The first failure ends the call, and the resets made before it stay in
// force.
extern "C" int SM_reset_ids(SM_ServerRecord *rec, const SE_WCHAR *table_name,
                            SE_Registration *registration) try {
  if (!rec || !table_name || !registration) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  if ((registration->object_flags & DB_REG_ROWID_BY_SYSTEM) &&
      (rc = S_reset_rowids(rec, registration)) != SE_SUCCESS)
    return rc;
  if ((registration->object_flags & DB_REG_HAS_LAYER) &&
      (rc = S_reset_feature_ids(rec, table_name)) != SE_SUCCESS)
    return rc;
  if (registration->object_flags & DB_REG_HAS_XML) {
    // The walk goes on after a match, so each XML entry of this registration loses its block
    // before the document ids are reset in the database.
    for (SM_XmlIdRange *e = rec->xml_id_ranges; e; e = e->next)
      if (e->registration_id == registration->registration_id) {
        e->next_id = 0;
        e->left = 0;
      }
    if ((rc = DBS_xml_reset_document_ids(rec, table_name)) != SE_SUCCESS) return rc;
  }
  if (registration->object_flags & DB_REG_HAS_RASTER) return S_reset_raster_ids(rec, registration);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

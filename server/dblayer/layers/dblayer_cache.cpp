// The connection's layer cache: layer records read from LAYERS kept per
// connection id, found by id or by table and spatial column, read again
// when the layer's time-last-modified moves, and removed when a layer is
// deleted. The reader is dbget_layer's, the privilege reads the registry's.
//
// Invariants:
//   1. Every allocated slot owns its record and both coordinate references,
//      each with a DB_LAYER_CACHE_TEXT_BYTES text buffer; records are reused
//      in place and freed only with the cache.
//   2. A free slot has layer_id DB_LAYER_CACHE_FREE_ID; slots below
//      `entries` may be free; capacity is 5 x blocks.
//   3. A slot is found only for the current QEL connection id, except by
//      removal and db_is_table_cached.
//   4. A failed insert leaves the cache as it was (a grown slot array
//      aside): privileges are read before anything is copied.
//   5. Owners and tables are found as stored, compared exactly: the
//      layers of the tables "Gsq" and GSQ are two, and a host's name is
//      read into its stored parts (db_table_stored_parts) once, at the
//      look-up's door.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_state_records.h"
#include "kvr_coordref.h"
#include "layers_internal.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "ses_shape_error_map.h"

namespace {

// Records, change times and owner entries are added in steps of this size. The number of allocated
// records is kBlock times `blocks`, while the slot array itself may be longer when a larger size
// was asked for at creation.
constexpr int kBlock = 5;
// These two are results of the look-ups in this file, kept apart from SE_SUCCESS and the error
// codes because a look-up can also return a failed refresh. The exported functions turn them into
// SE_SUCCESS or go on to read the layer.
constexpr int kCached = -900;
constexpr int kNotCached = -901;

DB_LayerCache *S_cache(DB_ConnectionRecord *conn) { return conn->layer_cache; }

// Creates a reference and gives it a zeroed text buffer, so the description starts as an empty
// string. If the buffer can't be allocated, the reference stays in *out, where its holder still
// owns it; for a cache slot that means db_free_layers_cache releases it.
int S_new_coordref(KvrCoordRefRecord **out) {
  int rc = KvrCoordRefCreate(out);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  (*out)->description = static_cast<char *>(calloc(1, DB_LAYER_CACHE_TEXT_BYTES));
  return (*out)->description ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

// Records of slots [from, from + 5) with their coordinate references.
int S_allocate_block(DB_LayerCache *c, int from) {
  // The caller must already have made the slot array at least from + 5 long. New records are all
  // zeroes, not marked with the free id, which does no harm because the searches stop at `entries`
  // and an insert fills the record before `entries` moves past it.
  for (int i = from; i < from + kBlock; i++) {
    c->slots[i] = static_cast<SE_LayerRecord *>(calloc(1, sizeof(SE_LayerRecord)));
    if (!c->slots[i]) return SE_OUT_OF_MEMORY;
    int rc = S_new_coordref(&c->slots[i]->coordref);
    if (rc == SE_SUCCESS) rc = S_new_coordref(&c->slots[i]->secondary_coordref);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// Growth (S_increase_layers_cache): five more records.
int S_increase_layers_cache(DB_LayerCache *c) {
  // With one block this gives 5 * 1 + 5 = 10, and the new records go into slots 5 to 9. A cache
  // created with n = 20 already has 20 slot pointers, so its first three growths skip the realloc
  // below and only allocate records.
  int capacity = kBlock * c->blocks + kBlock;
  if (c->slot_length < capacity) {
    // Only the array of pointers may move here. The records are separate allocations, so a record
    // pointer handed out earlier, such as stream->layer, stays valid across growth.
    void *grown = realloc(c->slots, sizeof(SE_LayerRecord *) * capacity);
    if (!grown) return SE_OUT_OF_MEMORY;
    c->slots = static_cast<SE_LayerRecord **>(grown);
    // realloc leaves the added tail uninitialised, and db_free_layers_cache walks the array up to
    // slot_length and takes a non-null entry for a record.
    for (int i = c->slot_length; i < capacity; i++) c->slots[i] = nullptr;
    c->slot_length = capacity;
  }
  int rc = S_allocate_block(c, capacity - kBlock);
  if (rc != SE_SUCCESS) return rc;
  // Each successful realloc is stored in the cache at once, because the old array may already be
  // gone. The two side arrays follow the number of records, not slot_length, so an index into them
  // must stay below 5 * blocks.
  void *times = realloc(c->change_times, sizeof(int32_t) * capacity);
  if (!times) return SE_OUT_OF_MEMORY;
  c->change_times = static_cast<int32_t *>(times);
  void *owners = realloc(c->owners, sizeof(DB_LayerCacheOwner) * capacity);
  if (!owners) return SE_OUT_OF_MEMORY;
  c->owners = static_cast<DB_LayerCacheOwner *>(owners);
  // Raised last, so that a failure in any step above leaves the old capacity in force and no
  // position is given out beyond the side arrays.
  c->blocks++;
  return SE_SUCCESS;
}

// Position (S_get_cache_position): the first free slot, else a new one.
int S_get_cache_position(DB_LayerCache *c, int *slot) {
  // blocks is still 0 when creation failed part way, and such a cache takes no inserts.
  if (!c || !c->slots || c->blocks == 0) return SE_FAILURE;
  // Gaps left by removed layers are filled before the end is extended. `entries` is not changed
  // here: the insert raises it once the record is in place, so an insert that fails after this
  // call leaves the slot unclaimed.
  for (int i = 0; i < c->entries; i++) {
    if (c->slots[i]->layer_id == DB_LAYER_CACHE_FREE_ID) {
      *slot = i;
      return SE_SUCCESS;
    }
  }
  *slot = c->entries;
  // With 5 entries and one block, 5 < 5 is false, so the cache grows to 10 records and the new one
  // goes into slot 5. With 4 entries, slot 4 is used without growth.
  return c->entries < kBlock * c->blocks ? SE_SUCCESS : S_increase_layers_cache(c);
}

// Units below 1.0, or not a number, get 0.0 for both values. Otherwise the half unit is computed
// from the rounding value just stored, so the order of the two calls matters.
void S_derive(double units, double *round, double *halfsu) {
  if (!std::isnan(units) && units >= 1.0) {
    *round = KvrsCalcCRound(units);
    *halfsu = KvrsCalcHalfSU(*round);
  } else {
    *round = *halfsu = 0.0;
  }
}

// The coordinate-reference fields a cached record keeps, with its rounding
// values derived from the units.
void S_copy_coordref(const KvrCoordRefRecord *from, KvrCoordRefRecord *to, bool with_text) {
  // The fields are copied one by one, not as a whole struct, so that the target keeps its own
  // description buffer. `flags` is not among them; the view read copies it separately.
  to->falsex = from->falsex;
  to->falsey = from->falsey;
  to->xyunits = from->xyunits;
  to->falsez = from->falsez;
  to->zunits = from->zunits;
  to->falsem = from->falsem;
  to->munits = from->munits;
  to->srid = from->srid;
  to->object_flags = from->object_flags;
  to->xycluster_tol = from->xycluster_tol;
  to->zcluster_tol = from->zcluster_tol;
  to->mcluster_tol = from->mcluster_tol;
  // The rounding values are computed from the units just copied into the target, so these calls
  // must follow the assignments above.
  S_derive(to->xyunits, &to->xyround, &to->xyhalfsu);
  S_derive(to->zunits, &to->zround, &to->zhalfsu);
  S_derive(to->munits, &to->mround, &to->mhalfsu);
  // The size given is that of the buffers S_new_coordref allocates, so a longer description is
  // cut. The view read passes false here because it writes the text itself.
  if (with_text && to->description && from->description)
    snprintf(to->description, DB_LAYER_CACHE_TEXT_BYTES, "%s", from->description);
}

// Insert step 4 and Update: the values of a freshly read record.
int S_copy_record(const SE_LayerRecord *from, SE_LayerRecord *to, bool insert) {
  to->layer_id = from->layer_id;
  to->minx = from->minx;
  to->miny = from->miny;
  to->maxx = from->maxx;
  to->maxy = from->maxy;
  to->gsize1 = from->gsize1;
  to->gsize2 = from->gsize2;
  to->gsize3 = from->gsize3;
  to->eflags = from->eflags;
  to->layer_mask = from->layer_mask;
  to->cdate = from->cdate;
  to->privilege_mask = from->privilege_mask;
  to->optimal_array_size = from->optimal_array_size;
  to->stats_date = from->stats_date;
  to->minimum_id = from->minimum_id;
  // Set on insert only. An update of a cached record keeps the base layer id it was inserted with.
  if (insert) to->base_layer_id = from->base_layer_id;
  to->minz = from->minz;
  to->minm = from->minm;
  to->maxz = from->maxz;
  to->maxm = from->maxm;
  S_copy_coordref(from->coordref, to->coordref, true);
  // Without the secondary bit in the mask, or without a second reference in the source, the slot's
  // second reference keeps what it held, so layer_mask has to be looked at before that reference
  // is used.
  if ((from->layer_mask & DB_LAYER_MASK_SECONDARY) && from->secondary_coordref) {
    if (!to->secondary_coordref) {
      int rc = KvrCoordRefCreate(&to->secondary_coordref);
      if (rc != 0) return SES_map_shape_error_to_qel(rc);
    }
    S_copy_coordref(from->secondary_coordref, to->secondary_coordref, true);
  }
  SES_wsnprintf(to->database_name, DB_OWNER_NAME_UNITS, "%U", from->database_name);
  SES_wsnprintf(to->description, 64, "%U", from->description);
  SES_wsnprintf(to->table_name, DB_TABLE_NAME_UNITS, "%U", from->table_name);
  SES_wsnprintf(to->owner, DB_OWNER_NAME_UNITS, "%U", from->owner);
  SES_wsnprintf(to->spatial_column, DB_COLUMN_NAME_UNITS, "%U", from->spatial_column);
  SES_wsnprintf(to->layer_config, 32, "%U", from->layer_config);
  return SE_SUCCESS;
}

// Slots filled under another QEL id stay occupied but are passed over by the look-ups, so the same
// layer can be cached once for each id.
bool S_current_owner(DB_ConnectionRecord *conn, DB_LayerCache *c, int slot) {
  return c->owners[slot].qel_id == db_get_current_qel_id(conn);
}

// Owner and table compared as stored: the layers of "Gsq" and GSQ are two.
bool S_same_names(DB_ConnectionRecord *conn, const SE_LayerRecord *a, const SE_LayerRecord *b) {
  // Database and spatial column go through the connection's name comparison, while owner and table
  // must match unit for unit. Loosening the latter would merge the layers of two tables whose
  // names differ only in case.
  return db_compare_names(conn, a->database_name, b->database_name) == 0 &&
         SES_wstrcmp(a->owner, b->owner) == 0 && SES_wstrcmp(a->table_name, b->table_name) == 0 &&
         db_compare_names(conn, a->spatial_column, b->spatial_column) == 0;
}

// The slot of a read record: same names, or same id (and cdate when asked).
int S_matching_slot(DB_ConnectionRecord *conn, DB_LayerCache *c, const SE_LayerRecord *r,
                    bool with_cdate) {
  for (int i = 0; i < c->entries; i++) {
    const SE_LayerRecord *s = c->slots[i];
    if (s->layer_id == DB_LAYER_CACHE_FREE_ID || !S_current_owner(conn, c, i)) continue;
    if (S_same_names(conn, s, r)) return i;
    if (s->layer_id == r->layer_id && (!with_cdate || s->cdate == r->cdate)) return i;
  }
  return -1;
}

int S_refresh_layer_in_cache(DB_ConnectionRecord *conn, DB_StreamRecord *stream, int slot,
                             int32_t layer_id) {
  // The time is kept as int32_t and compared as uint32_t, so large values survive the round trip:
  // 3000000000 is stored as -1294967296 and casts back to 3000000000. Compared as signed values,
  // it would look changed on every look-up.
  if (static_cast<uint32_t>(S_cache(conn)->change_times[slot]) == db_layer_get_TLM(conn, layer_id))
    return SE_SUCCESS;
  // Mode 0 updates an existing slot and never inserts. An insert calls this function through
  // S_is_layer_cached, so a refresh that inserted could come back here.
  return db_layer_cache_refresh(conn, stream, layer_id, 0);
}

// S_is_layer_cached: -900 with the slot, -901, or a failed refresh.
int S_is_layer_cached(DB_ConnectionRecord *conn, DB_StreamRecord *stream, const SE_LayerRecord *r,
                      int *slot) {
  DB_LayerCache *c = S_cache(conn);
  int i = S_matching_slot(conn, c, r, false);
  if (i < 0) return kNotCached;
  // The id passed is that of the record just read, not the slot's. When the slot matched by names
  // and holds an older id, the time is therefore checked, and the layer read again, under the new
  // id.
  int rc = S_refresh_layer_in_cache(conn, stream, i, r->layer_id);
  if (rc != SE_SUCCESS) return rc;
  *slot = i;
  return kCached;
}

// S_is_layer_cached_by_id.
int S_is_layer_cached_by_id(DB_ConnectionRecord *conn, DB_StreamRecord *stream, int32_t layer_id,
                            SE_LayerRecord **out) {
  DB_LayerCache *c = S_cache(conn);
  if (!c || !c->slots) return kNotCached;
  for (int i = 0; i < c->entries; i++) {
    // No separate test for the free id is made here, so callers have to pass the id of a real
    // layer.
    if (c->slots[i]->layer_id != layer_id || !S_current_owner(conn, c, i)) continue;
    int rc = S_refresh_layer_in_cache(conn, stream, i, layer_id);
    if (rc != SE_SUCCESS) return rc;
    *out = c->slots[i];
    return kCached;
  }
  return kNotCached;
}

// S_cache_layer_insert.
int S_cache_layer_insert(DB_ConnectionRecord *conn, DB_StreamRecord *stream, SE_LayerRecord *r,
                         int *slot, int16_t *added = nullptr) {
  DB_LayerCache *c = S_cache(conn);
  if (S_is_layer_cached(conn, stream, r, slot) == kCached) return SE_SUCCESS;
  int position = 0;
  int rc = S_get_cache_position(c, &position);
  if (rc != SE_SUCCESS) return rc;
  // The privileges are read into the caller's record while the slot is still untouched. Moving
  // this below the copy would leave a filled slot behind when the privilege read fails.
  rc = db_access_info_get(conn, stream, r);
  if (rc != SE_SUCCESS) return rc;
  rc = S_copy_record(r, c->slots[position], true);
  if (rc != SE_SUCCESS) return rc;
  // Reusing a gap leaves the count alone: with 4 entries, filling slot 1 keeps 4, and filling slot
  // 4 makes it 5.
  if (position + 1 > c->entries) c->entries = position + 1;
  c->change_times[position] = static_cast<int32_t>(db_layer_get_TLM(conn, r->layer_id));
  // Ties the slot to the current QEL id, without which S_current_owner would not let the look-ups
  // find it.
  c->owners[position] = {db_get_current_qel_id(conn), r->privilege_mask};
  *slot = position;
  if (added) (*added)++;
  return SE_SUCCESS;
}

// S_LayerCache_reset: a slot back to free.
void S_LayerCache_reset(SE_LayerRecord *r) {
  // Both references and `reserved` are saved around the memset, since a freed slot keeps its
  // allocations for the next insert. Clearing the pointers would lose the references together with
  // their text buffers.
  KvrCoordRefRecord *p = r->coordref, *s = r->secondary_coordref;
  int32_t reserved = r->reserved;
  memset(r, 0, sizeof *r);
  r->reserved = reserved;
  r->coordref = p;
  r->secondary_coordref = s;
  r->layer_id = DB_LAYER_CACHE_FREE_ID;
  r->minimum_id = 1;
}

// The text buffer was allocated in this file, so it is freed here, and the pointer is cleared
// before the library frees the rest of the reference and could see it.
void S_free_coordref(KvrCoordRefRecord *c) {
  if (!c) return;
  free(c->description);
  c->description = nullptr;
  KvrCoordRefFree(c);
}

int S_read_into_cache(DB_ConnectionRecord *conn, DB_StreamRecord *stream, const SE_WCHAR *sql,
                      DB_LayerKey *key, int32_t mode, SE_LayerRecord **out) {
  return db_layer_get_info(conn, stream, sql, out, key, mode, 1);
}

// Refresh by name of a stale slot found by table.
int S_layer_cache_refresh_by_name(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                  const SE_LayerRecord *s) {
  DB_LayerKey *key = static_cast<DB_LayerKey *>(calloc(1, sizeof(DB_LayerKey)));
  if (!key) return SE_OUT_OF_MEMORY;
  key->table_given = key->column_given = 1;
  SES_wsnprintf(key->table_name, DB_TABLE_NAME_UNITS, "%U", s->table_name);
  SES_wsnprintf(key->spatial_column, DB_COLUMN_NAME_UNITS, "%U", s->spatial_column);
  // The key's owner and the owner condition in the SQL are chosen by the same flag, so the text
  // has a placeholder exactly when the key has a value for it.
  bool owner = s->owner[0] != 0;
  if (owner) {
    key->owner_given = 1;
    SES_wsnprintf(key->owner, DB_OWNER_NAME_UNITS, "%U", s->owner);
  }
  SE_WCHAR sql[2048];
  db_layer_select_text(
      conn,
      owner ? "ly.srid = sr.srid AND ly.table_name = :table_name AND spatial_column = :column_name "
              "AND ly.owner = :owner_name"
            : "ly.srid = sr.srid AND ly.table_name = :table_name AND spatial_column = :column_name",
      sql, 2048);
  SE_LayerRecord *cached = nullptr;
  int rc = S_read_into_cache(conn, stream, sql, key, 0, &cached);
  free(key);
  if (rc != SE_SUCCESS) return rc;
  // The read succeeded but no cached slot was updated, which db_layer_cache_copy reports as
  // success with a null record.
  if (!cached) return SE_LAYER_NOEXIST;
  // An update in mode 0 reads no privileges, unlike an insert, so they are read again here,
  // straight into the cached record.
  rc = db_access_info_get(conn, stream, cached);
  db_get_access_info_clear(conn);
  return rc;
}

// The hit rule of a lookup by table (S_get_cached_layer_by_table_name).
bool S_column_hits(DB_ConnectionRecord *conn, const SE_WCHAR *column, const SE_LayerRecord *s) {
  // An empty column accepts any layer of the table; with two spatial columns on one table, the
  // look-up then returns the layer in the lower slot.
  if (!column || !column[0]) return true;
  if (db_compare_names(conn, column, s->spatial_column) == 0) return true;
  SE_WCHAR derived[DB_COLUMN_NAME_UNITS + 8];
  // For a spatial column SHAPE, the names SHAPE.LEN and SHAPE.AREA also lead to its layer. They
  // are searched for anywhere in the text, so a qualified form such as GSQ.ROADS.SHAPE.LEN hits as
  // well. The column text must already be in upper case, which the caller sees to.
  for (const char *suffix : {"%U.LEN", "%U.AREA"}) {
    SES_wsnprintf(derived, DB_COLUMN_NAME_UNITS + 8, suffix, s->spatial_column);
    if (SES_wstrstr(column, derived)) return true;
  }
  return false;
}

// A layer of this database on owner (empty: any) and table as stored,
// compared exactly: the layers of "Gsq" and GSQ are two.
bool S_stored_names_hit(const SE_LayerRecord *s, const SE_WCHAR *owner, const SE_WCHAR *table) {
  // A record that carries a database name never hits here, whatever its owner and table.
  return !s->database_name[0] && (!owner[0] || SES_wstrcmp(s->owner, owner) == 0) &&
         SES_wstrcmp(s->table_name, table) == 0;
}

int S_get_cached_layer_by_table_name(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                     SE_LayerRecord **out, const SE_WCHAR *owner,
                                     const SE_WCHAR *table, const SE_WCHAR *column) {
  DB_LayerCache *c = S_cache(conn);
  if (!c || !c->slots) return kNotCached;
  // The buffer is left empty when no column is given, which S_column_hits takes as any column.
  // Upper-casing is limited to 259 units so that the last one stays a terminator.
  SE_WCHAR upper[260] = {0};
  if (column && column[0]) {
    SES_wsnprintf(upper, 260, "%U", column);
    UPPERCASE(conn, upper, 259);
  }
  for (int i = 0; i < c->entries; i++) {
    SE_LayerRecord *s = c->slots[i];
    if (s->layer_id == DB_LAYER_CACHE_FREE_ID || !S_current_owner(conn, c, i)) continue;
    if (!S_stored_names_hit(s, owner, table) || !S_column_hits(conn, upper, s)) continue;
    // The time is asked for under the slot's own id, and only for a slot that already matched, so
    // passing over other layers costs no check.
    if (static_cast<uint32_t>(c->change_times[i]) != db_layer_get_TLM(conn, s->layer_id)) {
      int rc = S_layer_cache_refresh_by_name(conn, stream, s);
      // A failed refresh ends the look-up with its error. The caller then returns that error and
      // does not read the layer as new, because only kNotCached leads to a read.
      if (rc != SE_SUCCESS) return rc;
    }
    *out = s;
    return SE_SUCCESS;
  }
  return kNotCached;
}

}  // namespace

extern "C" int db_layers_cache_create(DB_ConnectionRecord *conn, int32_t n) try {
  if (!conn) return SE_INVALID_POINTER;
  // A cache made again (an administrative operation sizing its own) replaces
  // the one the open made: its records and arrays are released first.
  db_free_layers_cache(conn);
  conn->layer_cache = static_cast<DB_LayerCache *>(calloc(1, sizeof(DB_LayerCache)));
  DB_LayerCache *c = conn->layer_cache;
  if (!c) return SE_OUT_OF_MEMORY;
  // A size of 6 or more only lengthens the pointer array in advance. Records and side arrays start
  // at five whatever `n` is, and follow through S_increase_layers_cache.
  c->slot_length = n >= 6 ? n : kBlock;
  c->slots = static_cast<SE_LayerRecord **>(calloc(c->slot_length, sizeof(SE_LayerRecord *)));
  c->change_times = static_cast<int32_t *>(calloc(kBlock, sizeof(int32_t)));
  c->owners = static_cast<DB_LayerCacheOwner *>(calloc(kBlock, sizeof(DB_LayerCacheOwner)));
  // On a failure from here on, the partly built cache stays attached to the connection.
  // db_free_layers_cache can release it, since calloc left whatever was not reached as null.
  if (!c->slots || !c->change_times || !c->owners) return SE_OUT_OF_MEMORY;
  int rc = S_allocate_block(c, 0);
  if (rc != SE_SUCCESS) return rc;
  c->blocks = 1;
  c->entries = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_free_layers_cache(DB_ConnectionRecord *conn) try {
  // The layer list is released even when the connection has no cache, so this comes before the
  // early return.
  if (conn) db_layer_list_free(conn);
  DB_LayerCache *c = conn ? conn->layer_cache : nullptr;
  if (!c) return;
  // Runs to slot_length and not to `entries`, because records beyond the last used slot are
  // allocated too. Pointers past the last block are null and skipped.
  for (int i = 0; c->slots && i < c->slot_length; i++) {
    if (!c->slots[i]) continue;
    S_free_coordref(c->slots[i]->coordref);
    S_free_coordref(c->slots[i]->secondary_coordref);
    free(c->slots[i]);
  }
  free(c->slots);
  free(c->change_times);
  free(c->owners);
  free(c);
  conn->layer_cache = nullptr;
  db_get_access_info_clear(conn);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Puts a freshly read record into the cache. Mode 1 inserts it or finds it already there; any
// other mode only updates a slot that matches. *out points at the cache's own record, which the
// caller must not free.
extern "C" int db_layer_cache_copy(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                   SE_LayerRecord *read, SE_LayerRecord **out,
                                   int32_t cache_mode) try {
  *out = nullptr;
  DB_LayerCache *c = S_cache(conn);
  if (!c || !c->slots) return SE_FAILURE;
  if (cache_mode == 1) {
    int slot = 0;
    int rc = S_cache_layer_insert(conn, stream, read, &slot);
    if (rc == SE_SUCCESS) *out = c->slots[slot];
    return rc;
  }
  int slot = S_matching_slot(conn, c, read, true);
  // Nothing to update is not an error here. *out stays null, and the refresh functions turn that
  // into SE_LAYER_NOEXIST.
  if (slot < 0) return SE_SUCCESS;
  int rc = S_copy_record(read, c->slots[slot], false);
  if (rc != SE_SUCCESS) return rc;
  // Without the new time the slot would still look stale, and each later look-up would read the
  // layer again.
  c->change_times[slot] = static_cast<int32_t>(db_layer_get_TLM(conn, read->layer_id));
  *out = c->slots[slot];
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_layer_cache_refresh(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                      int32_t layer_id, int32_t cache_mode) try {
  DB_LayerKey *key = static_cast<DB_LayerKey *>(calloc(1, sizeof(DB_LayerKey)));
  if (!key) return SE_OUT_OF_MEMORY;
  key->layer_id = layer_id;
  SE_WCHAR sql[2048];
  db_layer_select_text(conn, "ly.layer_id = :layer_id AND ly.srid = sr.srid", sql, 2048);
  SE_LayerRecord *cached = nullptr;
  int rc = S_read_into_cache(conn, stream, sql, key, cache_mode, &cached);
  free(key);
  if (rc != SE_SUCCESS) return rc;
  if (!cached) return SE_LAYER_NOEXIST;  // re-created under other names: read as new
  rc = db_access_info_get(conn, stream, cached);
  db_get_access_info_clear(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Returns a pointer to the cache's record, not a copy. It stays valid until the cache is freed,
// but its contents change when the layer is refreshed, or removed and its slot reused. Callers
// that need a copy of their own have DB_layer_view_get_info.
extern "C" int DB_layer_get_info(DB_ConnectionRecord *conn, void *stream, int32_t layer_id,
                                 SE_LayerRecord **out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  DB_StreamRecord *s = static_cast<DB_StreamRecord *>(stream);
  if (!S_cache(conn) || !S_cache(conn)->slots) return SE_FAILURE;  // nowhere to keep a record
  // Anything but a hit goes on to the read below, a failed refresh included, so an error from the
  // refresh is not returned itself.
  if (S_is_layer_cached_by_id(conn, s, layer_id, out) == kCached) return SE_SUCCESS;
  DB_LayerKey *key = static_cast<DB_LayerKey *>(calloc(1, sizeof(DB_LayerKey)));
  if (!key) return SE_OUT_OF_MEMORY;
  key->layer_id = layer_id;
  SE_WCHAR sql[2048];
  db_layer_select_text(conn, "ly.layer_id = :layer_id AND ly.srid = sr.srid", sql, 2048);
  int rc = S_read_into_cache(conn, s, sql, key, 1, out);
  free(key);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_layer_get_info_by_stored_name(DB_ConnectionRecord *conn, void *stream,
                                                const SE_WCHAR *owner, const SE_WCHAR *table,
                                                const SE_WCHAR *column, SE_LayerRecord **out) try {
  // An empty owner is allowed and means any owner, but a null one is refused.
  if (!conn || !owner || !table || !out) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  *out = nullptr;
  if (!S_cache(conn) || !S_cache(conn)->slots) return SE_FAILURE;  // nowhere to keep a record
  // A name no LAYERS row can hold names no layer.
  if (!table[0] || db_wlen(table) >= DB_TABLE_NAME_UNITS || db_wlen(owner) >= DB_OWNER_NAME_UNITS)
    return SE_LAYER_NOEXIST;
  DB_StreamRecord *s = static_cast<DB_StreamRecord *>(stream);
  SE_WCHAR col[DB_COLUMN_NAME_UNITS] = {0};
  bool has_column = column && column[0];
  if (has_column) db_parse_column_name(conn, column, nullptr, nullptr, nullptr, nullptr, col);
  int rc =
      S_get_cached_layer_by_table_name(conn, s, out, owner, table, has_column ? column : nullptr);
  if (rc != kNotCached) return rc;
  DB_LayerKey *key = static_cast<DB_LayerKey *>(calloc(1, sizeof(DB_LayerKey)));
  if (!key) return SE_OUT_OF_MEMORY;
  key->table_given = 1;
  db_wcopy(key->table_name, DB_TABLE_NAME_UNITS, table);
  if (has_column) {
    key->column_given = 1;
    // If the parser leaves the column part empty, the name is used as given. It is then
    // upper-cased, as the cache look-up does with its copy.
    SES_wsnprintf(key->spatial_column, DB_COLUMN_NAME_UNITS, "%U", col[0] ? col : column);
    UPPERCASE(conn, key->spatial_column, DB_COLUMN_NAME_UNITS);
  }
  if (owner[0]) {
    key->owner_given = 1;
    db_wcopy(key->owner, DB_OWNER_NAME_UNITS, owner);
  }
  // With both optional parts the text is 49 + 34 + 27 = 110 characters, so it fits. Each part
  // appears under the same condition that sets its flag in the key; a new condition here needs its
  // key field set above and room in this buffer.
  char tail[160];
  snprintf(tail, sizeof tail, "ly.srid = sr.srid AND ly.table_name = :table_name%s%s",
           has_column ? " AND spatial_column = :column_name" : "",
           owner[0] ? " AND ly.owner = :owner_name" : "");
  SE_WCHAR sql[2048];
  db_layer_select_text(conn, tail, sql, 2048);
  rc = S_read_into_cache(conn, s, sql, key, 1, out);
  free(key);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_get_info_by_table_name(DB_ConnectionRecord *conn, void *stream,
                                               const SE_WCHAR *table, const SE_WCHAR *column,
                                               const SE_WCHAR *default_owner,
                                               SE_LayerRecord **out) try {
  if (!conn || !table || !out) return SE_INVALID_POINTER;
  // Owner and table as the catalogue stores them: a quoted part keeps its
  // case ("Gsq" is not the table GSQ), a plain one is upper-cased.
  std::u16string owner, stored;
  // A name that can't be split into parts names no layer. The missing cache is still reported
  // first, as SE_FAILURE, in line with what the stored-name look-up returns.
  if (!db_table_stored_parts(conn, table, default_owner, &owner, &stored)) {
    db_clear_qel_error(conn);
    *out = nullptr;
    return S_cache(conn) && S_cache(conn)->slots ? SE_LAYER_NOEXIST : SE_FAILURE;
  }
  return db_layer_get_info_by_stored_name(conn, stream, owner.c_str(), stored.c_str(), column, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Frees the first slot with this id, whichever QEL id it belongs to. The allocations stay with the
// slot, and a layer that isn't cached, or a connection without a cache, counts as success.
extern "C" int db_remove_cached_layer(DB_ConnectionRecord *conn, int32_t layer_id) try {
  DB_LayerCache *c = conn ? S_cache(conn) : nullptr;
  if (!c || !c->slots) return SE_SUCCESS;
  for (int i = 0; i < c->entries; i++) {
    SE_LayerRecord *r = c->slots[i];
    if (r->layer_id != layer_id) continue;
    KvrsCoordRefReset(r->coordref);
    if (r->secondary_coordref) KvrsCoordRefReset(r->secondary_coordref);
    S_LayerCache_reset(r);
    c->change_times[i] = 0;
    // Only the last slot shortens the count. With 4 entries, removing slot 3 leaves 3, while
    // removing slot 1 leaves 4 and a gap that S_get_cache_position hands out next.
    if (i == c->entries - 1) c->entries--;
    return SE_SUCCESS;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Brings the cached copy in line with a layer record that was just written, taking over only the
// parts named in `parts`. The look-up first refreshes the copy if its change time has moved, and
// the written values are then laid over it.
extern "C" void db_layer_cache_keep(DB_ConnectionRecord *conn, const SE_LayerRecord *written,
                                    int32_t parts) try {
  if (!conn || !written) return;
  SE_LayerRecord *cached = nullptr;
  if (DB_layer_get_info(conn, nullptr, written->layer_id, &cached) != SE_SUCCESS || !cached) {
    // When no current copy can be had, the slot is dropped, so that the next look-up reads the
    // layer and does not find outdated values.
    db_remove_cached_layer(conn, written->layer_id);
    return;
  }
  // The writer may have worked directly on the cached record, which then already holds the values.
  if (cached == written) return;
  if (parts & DB_LAYER_PART_EXTENT) {
    cached->minx = written->minx, cached->miny = written->miny;
    cached->maxx = written->maxx, cached->maxy = written->maxy;
    cached->minz = written->minz, cached->maxz = written->maxz;
    cached->minm = written->minm, cached->maxm = written->maxm;
  }
  if (parts & DB_LAYER_PART_INDEX) {
    cached->gsize1 = written->gsize1, cached->gsize2 = written->gsize2;
    cached->gsize3 = written->gsize3;
    cached->eflags = written->eflags;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_is_table_cached(DB_ConnectionRecord *conn, const SE_WCHAR *database,
                                  const SE_WCHAR *owner, const SE_WCHAR *table,
                                  const SE_WCHAR *column) try {
  DB_LayerCache *c = conn ? S_cache(conn) : nullptr;
  if (!c || !c->slots || !table || !owner) return 0;
  SE_WCHAR upper[260] = {0};
  if (column) SES_wsnprintf(upper, 260, "%U", column);
  // A null column leaves the text empty, so it matches only a record whose spatial column compares
  // equal to an empty name. This differs from the look-up by table, where no column means any
  // column.
  UPPERCASE(conn, upper, 259);
  for (int i = 0; i < c->entries; i++) {
    const SE_LayerRecord *s = c->slots[i];
    if (s->layer_id == DB_LAYER_CACHE_FREE_ID) continue;
    if (database && database[0] && db_compare_names(conn, s->database_name, database) != 0)
      continue;
    if (SES_wstrcmp(s->owner, owner) == 0 && SES_wstrcmp(s->table_name, table) == 0 &&
        db_compare_names(conn, s->spatial_column, upper) == 0)
      return 1;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_first(DB_ConnectionRecord *conn, SE_LayerRecord *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  SE_WCHAR sql[2048];
  db_layer_select_text(conn, "ly.srid = sr.srid ORDER BY layer_id", sql, 2048);
  return db_layer_next(conn, sql, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Continues the listing DB_layer_first began. The null SQL text is what sets a later step apart
// from the first, so DB_layer_first has to be called before this.
extern "C" int DB_layer_next(DB_ConnectionRecord *conn, SE_LayerRecord *out) try {
  return db_layer_next(conn, nullptr, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_are_tables_equal(const SE_WCHAR *owner1, const SE_WCHAR *table1,
                                   const SE_WCHAR *database1, const SE_WCHAR *owner2,
                                   const SE_WCHAR *table2, const SE_WCHAR *database2) try {
  // The negations compare presence only: one database given and the other null makes the tables
  // unequal, and two nulls leave the decision to owner and table. After this line, database2 is
  // non-null whenever database1 is.
  if (!database1 != !database2) return 0;
  if (database1 && SES_wstrcmp(database1, database2) != 0) return 0;
  return SES_wstrcmp(owner1, owner2) == 0 && SES_wstrcmp(table1, table2) == 0 ? 1 : 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" void db_state_select_set_spatial_pos(DB_StreamRecord *stream, int32_t position) {
  if (stream && stream->state_select) stream->state_select->spatial_table_index = position;
}

bool db_layer_on_table(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                       const SE_WCHAR *entry) {
  // A name without an owner is read as belonging to the connection's user. An entry that can't be
  // split into its parts matches no layer.
  std::u16string owner, table;
  if (!conn || !entry || !db_table_stored_parts(conn, entry, conn->user_name, &owner, &table))
    return false;
  return S_stored_names_hit(layer, owner.c_str(), table.c_str());
}

extern "C" void db_get_spatial_table_position(DB_StreamRecord *stream, int32_t ntables,
                                              const SE_WCHAR *const *tables) {
  if (!stream || !stream->layer || !tables) return;
  // The loop does not stop at a match, so when the layer's table is listed at positions 0 and 2,
  // the position kept is 2. With no match the earlier position stays.
  for (int32_t t = 0; t < ntables; t++)
    if (db_layer_on_table(stream->connection, stream->layer, tables[t]))
      db_state_select_set_spatial_pos(stream, t);
}

// Inserts a row's record and makes the cached copy the stream's layer. `added` counts new slots
// only; a layer that was already cached still becomes the stream's layer without raising it.
extern "C" int db_layer_cache_add(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                  SE_LayerRecord *read, int16_t *added) try {
  if (!conn || !stream || !read || !added) return SE_INVALID_POINTER;
  DB_LayerCache *c = S_cache(conn);
  if (!c || !c->slots) return SE_FAILURE;
  int slot = 0;
  int rc = S_cache_layer_insert(conn, stream, read, &slot, added);
  if (rc != SE_SUCCESS) return rc;
  stream->layer = c->slots[slot];
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

const char16_t *const kItemTables[] = {u"ROZ_ITEMRELATIONSHIPS", u"ROZ_ITEMRELATIONSHIPTYPES",
                                       u"ROZ_ITEMTYPES"};

// Only the table part is compared, without regard to case, so these tables are recognised under
// any owner. S_check_layers_cached treats them as found, since they would otherwise keep a
// statement's tables from ever being all cached.
bool S_is_item_table(DB_ConnectionRecord *conn, const SE_WCHAR *entry) {
  std::u16string owner, table;
  db_table_stored_parts(conn, entry, &owner, &table);
  for (const char16_t *t : kItemTables)
    if (SES_wstrcasecmp(table.c_str(), t) == 0) return true;
  return false;
}

// Step 4 of the test: 1 counted, 2 selected without a count, 0 no match.
int S_reference_kind(DB_ConnectionRecord *conn, const SE_WCHAR *reference,
                     const SE_LayerRecord *s) {
  SE_WCHAR upper[260] = {0};
  SES_wsnprintf(upper, 260, "%U", reference);
  UPPERCASE(conn, upper, 259);
  size_t n = SES_wstrlen(s->spatial_column);
  // For the spatial column SHAPE, n is 5: "shape" gives 1, "shape.len" gives 2, and "shape_id"
  // gives 0 without trying the qualified forms below. A reference that does not begin with the
  // column name, such as gsq.roads.shape, goes on to those.
  if (n && SES_wstrncmp(upper, s->spatial_column, n) == 0) {
    if (upper[n] == 0) return 1;
    return reference[n] == u'.' ? 2 : 0;
  }
  const SE_WCHAR *user = conn->user_name;
  if (db_equal_column_names(conn, upper, user, s->database_name, s->owner, s->table_name,
                            s->spatial_column))
    return 1;
  // A star counts like the spatial column itself, because it selects that column too. The row id
  // below only points to the layer's table, so it gives 2 and does not add to the count of spatial
  // columns.
  if (db_equal_column_names(conn, upper, user, s->database_name, s->owner, s->table_name, u"*"))
    return 1;
  if (db_equal_column_names(conn, upper, user, s->database_name, s->owner, s->table_name,
                            u"SE_ROW_ID"))
    return 2;
  return 0;
}

// S_check_layers_cached: -900, -901, -133 or a refresh failure.
int S_check_layers_cached(DB_ConnectionRecord *conn, DB_StreamRecord *stream, int32_t ncolumns,
                          const SE_WCHAR *const *columns, int32_t ntables,
                          const SE_WCHAR *const *tables) {
  stream->layer = nullptr;
  DB_LayerCache *c = S_cache(conn);
  // With no slot in use, a statement without tables counts as cached, and one with tables has to
  // be read.
  if (!c || !c->slots || c->entries <= 0) return ntables == 0 ? kCached : kNotCached;
  int remaining = ntables, matches = 0;
  // Marks tables already taken off `remaining`. An item table hits on every slot, and a table with
  // two spatial columns hits on two; without the marks `remaining` would fall too far and other
  // tables would pass as cached.
  std::vector<bool> counted(static_cast<size_t>(ntables), false);
  for (int i = 0; i < c->entries; i++) {
    SE_LayerRecord *s = c->slots[i];
    for (int t = 0; t < ntables; t++) {
      bool hit = S_is_item_table(conn, tables[t]);
      if (!hit && s->layer_id != DB_LAYER_CACHE_FREE_ID && S_current_owner(conn, c, i) &&
          db_layer_on_table(conn, s, tables[t])) {
        if (static_cast<uint32_t>(c->change_times[i]) != db_layer_get_TLM(conn, s->layer_id)) {
          int rc = S_layer_cache_refresh_by_name(conn, stream, s);
          if (rc != SE_SUCCESS) return rc;
        }
        for (int k = 0; k < ncolumns; k++) {
          int kind = S_reference_kind(conn, columns[k], s);
          if (kind == 0) continue;
          // Two tables that both have a column SHAPE and a bare reference "shape" show the rule:
          // the first layer raises the count to 1, the second to 2, and the reference is
          // ambiguous. Kind 2 skips the count but must still agree with the layer chosen so far.
          if (kind == 1 && ++matches > 1) return SE_MULTIPLE_NEW_LAYERS;
          if (stream->layer && stream->layer != s) {
            stream->layer = nullptr;
            return SE_MULTIPLE_NEW_LAYERS;
          }
          stream->layer = s;
          db_state_select_set_spatial_pos(stream, t);
        }
        hit = true;
      }
      if (hit && !counted[static_cast<size_t>(t)]) {
        counted[static_cast<size_t>(t)] = true;
        remaining--;
      }
    }
    // Tested after all tables have been tried against the slot, so the scan ends with the slot
    // that covers the last open table. Later slots are not looked at.
    if (remaining == 0) return kCached;
  }
  return kNotCached;
}

}  // namespace

// Makes sure the layers of a statement's tables are cached. If the check finds them all, nothing
// is read. Otherwise one query is built for the registered tables that can hold a layer, with one
// key per table, and its rows are handed on to be cached.
extern "C" int db_construct_layers_cache(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                         int32_t ncolumns, const SE_WCHAR *const *columns,
                                         int32_t ntables, const SE_WCHAR *const *tables) try {
  if (!conn || !stream || (ntables > 0 && !tables) || (ncolumns > 0 && !columns))
    return SE_INVALID_POINTER;
  int rc = S_check_layers_cached(conn, stream, ncolumns, columns, ntables, tables);
  if (rc == kCached) return SE_SUCCESS;
  if (rc != kNotCached) return rc;
  // At least one key is kept so that data() points at a real element even without tables.
  std::vector<DB_LayerKey> keys(static_cast<size_t>(ntables > 0 ? ntables : 1));
  std::u16string condition;
  int taken = 0;
  for (int t = 0; t < ntables; t++) {
    // A table not registered (-220), or any on a connection without the
    // host's look-up (-1), is no layer; a look-up that fails otherwise is
    // the answer, where the table's layer would be left out of the cache.
    SE_Registration reg{};
    int lookup_rc = db_registration_get_by_name(conn, tables[t], &reg);
    if (lookup_rc != SE_SUCCESS && !db_registration_absent(lookup_rc)) return lookup_rc;
    if (lookup_rc != SE_SUCCESS || !(reg.object_flags & 0x4)) continue;
    // Owner and table as stored: a quoted part keeps its case.
    std::u16string owner, table;
    // A name that fills its field leaves no room for the terminator and can't be bound, so the
    // table is left out of the query.
    if (!db_table_stored_parts(conn, tables[t], conn->user_name, &owner, &table) ||
        table.size() >= DB_TABLE_NAME_UNITS || owner.size() >= DB_OWNER_NAME_UNITS)
      continue;
    DB_LayerKey &k = keys[static_cast<size_t>(taken)];
    // Placeholders are numbered by the tables taken, not by their place in the list. If table 0 is
    // skipped, table 1 uses :table_name0 and keys[0], so names and keys match without gaps.
    condition += db_wformat("table_name = :table_name%d ", taken);
    k.table_given = 1;
    db_wcopy(k.table_name, DB_TABLE_NAME_UNITS, table.c_str());
    if (!owner.empty()) {
      condition += db_wformat("AND owner = :owner_name%d ", taken);
      k.owner_given = 1;
      db_wcopy(k.owner, DB_OWNER_NAME_UNITS, owner.c_str());
    }
    condition += u" OR ";
    taken++;
  }
  // With no table that could have a layer there is nothing to read, and the resize below needs at
  // least one condition to cut from.
  if (taken == 0) return SE_SUCCESS;
  condition.resize(condition.size() - 4);
  SE_WCHAR head[2048];
  // The parenthesis opened here closes after the last condition. Without it, AND would bind
  // tighter than OR and the join on srid would apply to the first table only.
  db_layer_select_text(conn, "ly.srid = sr.srid AND (", head, 2048);
  std::u16string sql = std::u16string(head) + condition + u")";
  return db_construct_layers_cache_rows(conn, stream, keys.data(), ncolumns, columns, ntables,
                                        tables, sql.c_str(), taken);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// A reference the caller already has is kept as it is. For DB_layer_view_get_info it must then
// carry a description buffer of DB_LAYER_CACHE_TEXT_BYTES, because the text is written there up to
// that size.
int S_give_coordref(KvrCoordRefRecord **c) {
  if (*c) return SE_SUCCESS;
  return S_new_coordref(c);
}

}  // namespace

// Gives the caller a copy of its own, unlike DB_layer_get_info. References created here belong to
// the caller's record and stay with it, even if the read fails later.
extern "C" int DB_layer_view_get_info(DB_ConnectionRecord *conn, void *stream, int32_t layer_id,
                                      SE_LayerRecord *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  int rc = S_give_coordref(&out->coordref);
  if (rc == SE_SUCCESS) rc = S_give_coordref(&out->secondary_coordref);
  if (rc != SE_SUCCESS) return rc;
  db_clear_qel_error(conn);
  DB_StreamRecord *s = static_cast<DB_StreamRecord *>(stream);
  SE_LayerRecord *cached = nullptr;
  if (S_cache(conn) && S_cache(conn)->slots &&
      S_is_layer_cached_by_id(conn, s, layer_id, &cached) == kCached) {
    // The struct assignment below also overwrites both reference pointers. They are saved and put
    // back, since the caller's record would otherwise share the cache's references, change with
    // them, and lose its own.
    KvrCoordRefRecord *p = out->coordref, *sec = out->secondary_coordref;
    char *ptext = p->description, *stext = sec->description;
    *out = *cached;
    out->coordref = p;
    out->secondary_coordref = sec;
    S_copy_coordref(cached->coordref, p, false);
    p->flags = cached->coordref->flags;
    snprintf(ptext, DB_LAYER_CACHE_TEXT_BYTES, "%s",
             cached->coordref->description ? cached->coordref->description : "");
    if (cached->secondary_coordref) {
      S_copy_coordref(cached->secondary_coordref, sec, false);
      sec->flags = cached->secondary_coordref->flags;
      // A second reference flagged as unused keeps whatever text the caller's buffer held, though
      // its numbers and flags have been copied.
      if (!(sec->flags & KVR_COORDREF_SECONDARY_UNUSED) && cached->secondary_coordref->description)
        snprintf(stext, DB_LAYER_CACHE_TEXT_BYTES, "%s", cached->secondary_coordref->description);
    }
    return SE_SUCCESS;
  }
  DB_LayerKey *key = static_cast<DB_LayerKey *>(calloc(1, sizeof(DB_LayerKey)));
  if (!key) return SE_OUT_OF_MEMORY;
  key->layer_id = layer_id;
  SE_WCHAR sql[2048];
  db_layer_select_text(conn, "ly.layer_id = :layer_id AND ly.srid = sr.srid", sql, 2048);
  // The final 0 stands against the 1 that S_read_into_cache passes, and the caller's own record is
  // handed in as the place for the result.
  rc = db_layer_get_info(conn, s, sql, &out, key, 1, 0);
  free(key);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The instance's settings make the layers cache, and the connection close
// releases it, through their slots.
int S_create_layers_cache(DB_ConnectionRecord *conn, int32_t size) {
  return db_layers_cache_create(conn, size);
}
// The initialiser runs when the program loads and exists for its two calls, which put the create
// and release functions into the connection's service slots. The sum is not used, hence the
// attribute.
[[maybe_unused]] const int kServiceFilled =
    db_connection_set_service(DB_CONNECTION_LAYERS_CACHE_CREATE, S_create_layers_cache) +
    db_connection_set_service(DB_CONNECTION_RELEASE_LAYERS_CACHE,
                              db_connection_release_service<db_free_layers_cache>);

}  // namespace

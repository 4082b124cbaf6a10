// The keyed cursor caches of a connection: spatial statements per layer,
// difference statements per registration, generic statements per table and
// query type, and the points-only entries per layer. Lookup, add, release,
// reset, orphan release and the close report. The dedicated slots and the
// ceiling are caches.cpp; claiming row buffers is the row-buffer pools';
// binding a found spatial node to the next search is the query subsystem's
// (spatial_cursor_params.cpp).
//
// Invariants:
//   1. Every slot of a created cache owns one node (its head) until close.
//   2. A node holding a prepared statement counts once in held_cursors and
//      in its cache's node count; releasing it uncounts it exactly once.
//   3. Keys are unique among the slots of one cache.
//   4. slots_used counts slots ever keyed since the last reset; a scan
//      never goes beyond the cache's size.
//   5. A difference or generic node lent to an open stream stays whole
//      until that stream lets it go, also when its key is released: the
//      slot then takes kReleasedKey, which no lookup or add finds, and is
//      free again once its last lent node went with its stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_row_buffers.h"
#include "db_state_records.h"
#include "instance_internal.h"
#include "qel_query.h"
#include "qel_string.h"
#include "row_buffers.h"

namespace {

constexpr int32_t kSpatialFlag = 0x2, kDiffFlag = 0x4, kGenericFlag = 0x8;
// The key of a released slot whose chain still has nodes lent to open
// streams (invariant 5); no table or registration has it.
constexpr int32_t kReleasedKey = INT32_MIN;

template <typename Node>
Node *S_head(DB_CursorCacheSlot &slot) {
  return static_cast<Node *>(slot.head);
}

// 200 zeroed slots, each with a zeroed head; -12 with nothing kept.
template <typename Node>
int S_cache_create(DB_CursorCacheSlot **cache, int32_t *size) {
  auto *slots =
      static_cast<DB_CursorCacheSlot *>(calloc(DB_CURSOR_CACHE_SLOTS, sizeof(DB_CursorCacheSlot)));
  if (!slots) return SE_OUT_OF_MEMORY;
  for (int i = 0; i < DB_CURSOR_CACHE_SLOTS; i++) {
    slots[i].head = calloc(1, sizeof(Node));
    if (slots[i].head) continue;
    for (int j = 0; j < i; j++) free(slots[j].head);
    free(slots);
    return SE_OUT_OF_MEMORY;
  }
  *cache = slots;
  *size = DB_CURSOR_CACHE_SLOTS;
  return SE_SUCCESS;
}

// Appends a zeroed node to a slot's chain; the new node or null.
template <typename Node>
Node *S_append(DB_CursorCacheSlot &slot) {
  Node *last = S_head<Node>(slot);
  while (last->next) last = last->next;
  last->next = static_cast<Node *>(calloc(1, sizeof(Node)));
  return last->next;
}

// The slot keyed by key, examined from the last used down; -1 when none.
int S_find_slot(const DB_CursorCacheSlot *cache, int32_t size, int32_t used, int32_t key) {
  if (!cache || key == 0 || key == kReleasedKey) return -1;
  for (int i = (used < size ? used : size) - 1; i >= 0; i--)
    if (cache[i].key == key) return i;
  return -1;
}

int S_free_slot(const DB_CursorCacheSlot *cache, int32_t size) {
  for (int i = 0; cache && i < size; i++)
    if (cache[i].key == 0) return i;
  return -1;
}

SE_WCHAR *S_wdup(const SE_WCHAR *s, size_t units) {
  if (!s) return nullptr;
  auto *copy = static_cast<SE_WCHAR *>(calloc(units, sizeof(SE_WCHAR)));
  if (copy) db_wcopy(copy, units, s);
  return copy;
}

// A node's copy of the stream's where clause (null for none); -12.
int S_copy_where(const DB_StreamRecord *s, SE_WCHAR **out) {
  *out = s->where_clause ? S_wdup(s->where_clause, SES_wstrlen(s->where_clause) + 1) : nullptr;
  return s->where_clause && !*out ? SE_OUT_OF_MEMORY : SE_SUCCESS;
}

bool S_same_text(const SE_WCHAR *a, const SE_WCHAR *b) {
  if (!a || !b) return !a && !b;
  return SES_wstrlen(a) == SES_wstrlen(b) && memcmp(a, b, SES_wstrlen(a) * sizeof(SE_WCHAR)) == 0;
}

bool S_same_name(const SE_WCHAR *a, const SE_WCHAR *b) {
  return a && b && SES_wstrlen(a) == SES_wstrlen(b) && SES_wstrcasecmp(a, b) == 0;
}

void S_free_names(SE_WCHAR **&names, int32_t count) {
  for (int32_t i = 0; names && i < count; i++) free(names[i]);
  free(names);
  names = nullptr;
}

// Copies of the stream's select column names, plus the BLOB statement
// index when BLOB statements are open; -12 on failure.
int32_t S_stream_column_count(const DB_StreamRecord *s);

int S_save_names(const DB_StreamRecord *s, SE_WCHAR ***out, int32_t *count) {
  int32_t n = S_stream_column_count(s);
  if (n <= 0) return SE_SUCCESS;
  auto **names = static_cast<SE_WCHAR **>(calloc(n, sizeof(SE_WCHAR *)));
  if (!names) return SE_OUT_OF_MEMORY;
  *out = names;
  *count = n;
  // Open BLOB statements without a statement index (-1) make the count
  // smaller than the select list: only that many names are kept.
  int32_t named = s->column_count < n ? s->column_count : n;
  for (int32_t i = 0; i < named && s->column_defs; i++)
    if (!(names[i] = S_wdup(s->column_defs[i].name, DB_CACHE_NAME_UNITS))) return SE_OUT_OF_MEMORY;
  return SE_SUCCESS;
}

// The select list a node is made for: the columns, plus the BLOB statement
// index while BLOB statements are open. Saving and matching use the same
// count, so a stream without BLOB statements (index -1) finds its node.
int32_t S_stream_column_count(const DB_StreamRecord *s) {
  return static_cast<int16_t>(s->column_count + (s->blob_statements_open ? s->blob_stmt_index : 0));
}

bool S_same_columns(const DB_StreamRecord *s, SE_WCHAR *const *names, int32_t count) {
  if (static_cast<int16_t>(count) != S_stream_column_count(s)) return false;
  int32_t named = s->column_count < count ? s->column_count : count;  // as S_save_names keeps them
  for (int32_t i = 0; i < named; i++)
    if (!s->column_defs || !S_same_name(s->column_defs[i].name, names[i])) return false;
  return true;
}

int32_t S_grid_levels(const DB_StreamRecord *s) {
  if (!s->layer) return 0;
  return (s->layer->gsize1 != 0) + (s->layer->gsize2 != 0) + (s->layer->gsize3 != 0);
}

int32_t S_filter_type(const DB_StreamRecord *s) {
  return s->state_select ? s->state_select->filter_type : 0;
}

int32_t S_layer_id(const DB_StreamRecord *s) { return s->layer ? s->layer->layer_id : 0; }

// The stream's query kind: the plan its query path chose, the kind the
// stream record starts with while none was chosen.
int32_t S_query_kind(const DB_StreamRecord *s) {
  return s->query.plan > 0 ? s->query.plan : s->query_kind;
}

bool S_plain_kind(int32_t kind) { return kind == 3 || kind == 10; }

void S_uncount(DB_ConnectionRecord *c, int32_t *cache_nodes, DB_CursorCacheSlot &slot) {
  c->held_cursors--;
  (*cache_nodes)--;
  slot.node_count--;
}

// Whether a statement carries binds: a stream's point into its own record.
bool S_has_binds(const DB_SDA_DEF *sda) {
  for (int32_t i = 0; sda->bind_handles && i < sda->bind_slots; i++)
    if (sda->bind_handles[i]) return true;
  return false;
}

// Lends a node's statement to a stream: a difference or generic node serves
// one stream at a time, from the lookup or add that hands it out until the
// stream lets it go (db_cache_release_stream). Binds an earlier holder made
// point into that holder's record, which may be gone by now: the statement
// is prepared again from its text so that the new holder runs on its own
// values or fails as its own statement would. 0, or the prepare's status
// (the statement then freed; the node stays counted and empty).
int S_lend(DB_StreamRecord *s, DB_SDA_DEF *sda, void **holder) {
  if (S_has_binds(sda)) {
    const std::u16string text(sda->sql_text ? sda->sql_text : u"");
    const int32_t binds = sda->nbind_cols, defines = sda->ndfn_cols;
    db_sda_free(sda);
    db_sda_init(s->connection, sda);
    sda->nbind_cols = binds;
    sda->ndfn_cols = defines;
    int rc = text.empty() ? SE_INVALID_POINTER : db_sda_prepare_stmt(sda, text.c_str());
    if (rc != SE_SUCCESS) {
      db_copy_dberrno_to_stream(s->connection, s);
      db_sda_free(sda);
      return rc;
    }
  }
  *holder = s;
  return SE_SUCCESS;
}

// Whether another stream holds the node now.
bool S_lent_to_other(const void *holder, const DB_StreamRecord *s) { return holder && holder != s; }

// Releases one node of a slot's chain: uncounted once, as it was counted
// when taken, its contents released; a node behind the head is unlinked
// and freed.
template <typename Node, typename Free>
void S_release_node(DB_ConnectionRecord *c, int32_t *cache_nodes, DB_CursorCacheSlot &slot, Node *n,
                    Free release) {
  if (slot.node_count > 0) S_uncount(c, cache_nodes, slot);
  release(n);
  Node *head = S_head<Node>(slot);
  if (n == head) return;
  Node *before = head;
  while (before->next != n) before = before->next;
  before->next = n->next;
  free(n);
}

// A released slot is free for another key once no open stream holds a
// node of its chain (all but the head are gone by then).
template <typename Node>
void S_settle_released(DB_CursorCacheSlot &slot) {
  for (Node *n = S_head<Node>(slot); n; n = n->next)
    if (n->holder) return;
  memset(S_head<Node>(slot), 0, sizeof(Node));
  slot.key = 0;
}

// Releases the chain of the slot keyed by key (a registration that goes).
// A node lent to an open stream stays whole for it: its query goes on
// fetching, and the node goes when the stream lets it go (invariant 5).
// Every other node is released now.
template <typename Node, typename Free>
void S_release_keyed(DB_ConnectionRecord *c, DB_CursorCacheSlot *cache, int32_t size, int32_t used,
                     int32_t *cache_nodes, int32_t key, const char *format, Free release) {
  int i = S_find_slot(cache, size, used, key);
  if (i < 0) return;
  DB_CursorCacheSlot &slot = cache[i];
  SES_print_qelerr(db_conn_log(c), 1, format, i, slot.key);
  slot.key = kReleasedKey;
  for (Node *n = S_head<Node>(slot), *next; n; n = next) {
    next = n->next;
    if (!n->holder) S_release_node(c, cache_nodes, slot, n, release);
  }
  S_settle_released<Node>(slot);
}

}  // namespace

/* ---- Spatial cache -------------------------------------------------------- */

namespace {

// The stream may not use a node whose spatial row buffer another stream
// still holds. Both buffer kinds keep their in_use mark first.
bool S_node_busy(const DB_SpatialCursorNode *n) {
  return n->spatial_buffer && *static_cast<const int32_t *>(n->spatial_buffer) != 0;
}

bool S_user_matches(const DB_ConnectionRecord *c, const DB_SpatialCursorNode *n) {
  return !c->proxy_used || n->user_name[0] == 0 || SES_wstrcmp(n->user_name, c->user_name) == 0;
}

bool S_raster_matches(const DB_StreamRecord *s, const DB_SpatialCursorNode *n, int32_t levels) {
  return n->raster_fetch == s->raster_fetch && s->raster_fetch == 0 && s->raster_fetch_2 == 0 &&
         n->grid_levels == levels;
}

// The text a search's lookup asks for, set only while db_cache_spatial_
// find_search runs its lookup (null for every other lookup). A search's
// text holds more than the keys compare (shape filters, spatial order,
// keyset and log-file restrictions, the version clause's form): a node
// serves it only when its statement is that text.
thread_local const SE_WCHAR *t_search_text = nullptr;

bool S_statement_matches(const DB_SpatialCursorNode *n) {
  return !t_search_text || (n->sda.sql_text && SES_wstrcmp(n->sda.sql_text, t_search_text) == 0);
}

// The search flags, version filter and fetched-shape flag are compared on
// each node, not only on the slot's first: a layer searched under two
// version filters (or with and without its shape) keeps a statement of
// each, where a test of the first node alone would miss every later search
// of the other kind and prepare it again each time.
bool S_common_match(const DB_StreamRecord *s, const DB_SpatialCursorNode *n, int32_t levels) {
  return n->search_flags == s->grid_flags && n->filter_type == S_filter_type(s) &&
         n->shape_fetched == s->shape_fetched && S_user_matches(s->connection, n) &&
         S_same_text(n->table_name, s->table_name) && S_raster_matches(s, n, levels) &&
         S_same_text(n->where_clause, s->where_clause) && S_statement_matches(n);
}

// The activity check: a node whose row buffers another stream holds, or
// whose statement another stream's search runs on, ends the lookup with -1
// and makes the stream use its own statement.
int S_activity(DB_StreamRecord *s, const DB_SpatialCursorNode *n) {
  if (!S_node_busy(n) && (!n->search_holder || n->search_holder == s)) return SE_SUCCESS;
  s->query_flags |= DB_QFLAG_NO_CACHE_NODE;
  return -1;
}

int S_spatial_hit(DB_StreamRecord *s, DB_CursorCacheSlot &slot, DB_SpatialCursorNode *n,
                  DB_SpatialCursorNode **out) {
  n->hits++;
  slot.hits++;
  s->connection->spatial_cache_hits++;
  s->query_flags = 0;
  s->shape_position = n->shape_position;
  *out = n;
  return SE_SUCCESS;
}

// Kinds 3 and 10 save no column names: the chain walk compares the
// stream's column count with the node's executed word.
int S_scan_plain_kind(DB_StreamRecord *s, DB_CursorCacheSlot &slot, DB_SpatialCursorNode **out) {
  int32_t levels = S_grid_levels(s);
  for (DB_SpatialCursorNode *n = S_head<DB_SpatialCursorNode>(slot); n; n = n->next) {
    if (!n->sda.stmthp || !S_common_match(s, n, levels)) continue;
    if (static_cast<int16_t>(n->sda.executed) != S_stream_column_count(s)) continue;
    if (n->query_kind != S_query_kind(s)) continue;
    if (S_activity(s, n) != SE_SUCCESS) return -1;
    return S_spatial_hit(s, slot, n, out);
  }
  return -1;
}

}  // namespace

extern "C" int db_cache_spatial_scan_attr_cursor(DB_StreamRecord *s,
                                                 DB_SpatialCursorNode **node) try {
  if (!s || !node) return -1;
  bool raster_object =
      s->raster_column_index >= 0 && (s->raster_storage_kind == 2 || s->raster_storage_kind == 3);
  int32_t levels = S_grid_levels(s);
  for (DB_SpatialCursorNode *n = *node; n; n = n->next) {
    if (!n->sda.stmthp || n->query_kind == 3) continue;
    if (!S_common_match(s, n, levels) || !S_same_columns(s, n->column_names, n->column_count))
      continue;
    if (raster_object) break;
    if (S_activity(s, n) != SE_SUCCESS) return -1;
    *node = n;
    return SE_SUCCESS;
  }
  *node = nullptr;
  return -1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_spatial_scan_by_id(DB_ConnectionRecord *c, DB_StreamRecord *s,
                                           int32_t layer_id, DB_SpatialCursorNode **out) try {
  if (!c || !s || !out) return -1;
  *out = nullptr;
  if (c->held_cursors >= c->max_held_cursors) s->query_flags |= DB_QFLAG_NO_CACHE_NODE;
  int i =
      S_find_slot(c->spatial_cache, c->spatial_cache_size, c->spatial_cache_slots_used, layer_id);
  if (i < 0) return -1;
  DB_CursorCacheSlot &slot = c->spatial_cache[i];
  if (S_plain_kind(S_query_kind(s))) return S_scan_plain_kind(s, slot, out);
  DB_SpatialCursorNode *n = S_head<DB_SpatialCursorNode>(slot);
  int rc = db_cache_spatial_scan_attr_cursor(s, &n);
  if (rc != SE_SUCCESS) return rc;
  return S_spatial_hit(s, slot, n, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_spatial_find_search(DB_StreamRecord *s, const SE_WCHAR *sql,
                                            DB_SpatialCursorNode **out) try {
  if (!s || !s->connection || !sql || !out) return -1;
  t_search_text = sql;
  int rc = db_cache_spatial_scan_by_id(s->connection, s, S_layer_id(s), out);
  t_search_text = nullptr;
  if (rc != SE_SUCCESS) return -1;
  (*out)->search_holder = s;
  return SE_SUCCESS;
} catch (...) {
  t_search_text = nullptr;
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_buffer_check_status(DB_StreamRecord *s, DB_SpatialCursorNode *node) try {
  if (!s || !node) return SE_INVALID_POINTER;
  bool sdo =
      s->layer && (s->layer->eflags & (DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY));
  int rc = SE_SUCCESS;
  if (s->fetches_attributes) {
    auto *a = static_cast<DB_AttributeBuffer *>(node->attribute_buffer);
    if (!a || a->in_use) {
      // Another stream still holds the node's attribute buffer: a fresh one.
      if ((rc = db_cache_set_buffer_ptrs(s, BUFFER_ATTRIBUTE)) != SE_SUCCESS) return rc;
      node->attribute_buffer = s->attribute_buffer_node;
      node->buffers_attached = 1;
    } else {
      s->attribute_buffer_node = a;
      if ((rc = db_buffer_set_array_ptrs(s, BUFFER_ATTRIBUTE)) != SE_SUCCESS) return rc;
    }
  }
  s->spatial_buffer_node = node->spatial_buffer;
  if (!sdo) s->spatial_index_buffer_node = node->spatial_index_buffer;
  if ((rc = db_buffer_set_array_ptrs(s, sdo ? BUFFER_SPATIAL : BUFFER_FEATURE_AND_INDEX)) !=
      SE_SUCCESS)
    return rc;
  node->spatial_buffer = s->spatial_buffer_node;  // a new one when the old did not fit
  node->spatial_index_buffer = sdo ? nullptr : s->spatial_index_buffer_node;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_spatial_create(DB_ConnectionRecord *c, int32_t index) try {
  if (!c || !c->spatial_cache || index < 0 || index >= c->spatial_cache_size)
    return SE_INVALID_POINTER;
  if (!S_append<DB_SpatialCursorNode>(c->spatial_cache[index])) return SE_OUT_OF_MEMORY;
  c->spatial_cache[index].node_count++;
  c->spatial_cache_nodes++;
  c->held_cursors++;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_spatial_initialize(DB_ConnectionRecord *c, DB_StreamRecord *s) try {
  if (!c) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  if (!(c->cursor_cache_flags & kSpatialFlag)) {
    rc = S_cache_create<DB_SpatialCursorNode>(&c->spatial_cache, &c->spatial_cache_size);
    if (rc != SE_SUCCESS) return rc;
    c->cursor_cache_flags |= kSpatialFlag;
  }
  if (s && (rc = db_buffer_spatial_initialize(c, s)) == SE_SUCCESS)
    rc = db_buffer_attr_initialize(c, s);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_diff_spatial_initialize(DB_ConnectionRecord *c, DB_StreamRecord *s) try {
  if (!c) return SE_INVALID_POINTER;
  int rc = db_cache_spatial_initialize(c, nullptr);
  if (rc == SE_SUCCESS) rc = db_cache_diff_initialize(c);
  if (rc == SE_SUCCESS && s && (rc = db_buffer_spatial_initialize(c, s)) == SE_SUCCESS)
    rc = db_buffer_attr_initialize(c, s);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The stream's own statement (own) prepared without a node; counted as a
// spatial miss, as the close reports both kinds.
int S_use_default(DB_StreamRecord *s, DB_SDA_DEF *own, DB_SDA_DEF **out, const SE_WCHAR *sql) {
  DB_ConnectionRecord *c = s->connection;
  c->spatial_cache_misses++;
  if (!own->marker[0]) db_sda_init(c, own);
  *out = own;
  return db_stream_prepare_stmt(s, own, sql);
}

// One keyed cache of the connection as the adds count in it.
struct S_Cache {
  DB_CursorCacheSlot *slots;
  int32_t size;
  int32_t *used, *nodes, *misses;
  int (*append)(DB_ConnectionRecord *, int32_t);
};

// The node a new statement under key goes into: a new last node of the
// key's slot while it has fewer than limit nodes, else the head of a newly
// keyed free slot. Null for the stream's own statement (*at_limit when the
// key's slot is full; *keyed when a slot was newly keyed); -12 in *rc on
// failure.
template <typename Node>
Node *S_take_node(DB_ConnectionRecord *c, const S_Cache &k, int32_t key, int32_t limit, int *rc,
                  bool *at_limit, bool *keyed) {
  int i = S_find_slot(k.slots, k.size, *k.used, key);
  if (i >= 0) {
    if (k.slots[i].node_count >= limit) {
      *at_limit = true;
      return nullptr;
    }
    if ((*rc = k.append(c, i)) != SE_SUCCESS) return nullptr;
    (*k.misses)++;
    Node *n = S_head<Node>(k.slots[i]);
    while (n->next) n = n->next;
    return n;
  }
  if (key == 0 || (i = S_free_slot(k.slots, k.size)) < 0) return nullptr;
  DB_CursorCacheSlot &slot = k.slots[i];
  slot.key = key;
  slot.node_count++;
  (*k.nodes)++;
  if (i >= *k.used) *k.used = i + 1;
  c->held_cursors++;
  (*k.misses)++;
  *keyed = true;
  return S_head<Node>(slot);
}

// The node a new spatial statement goes into, or null for the stream's
// own statement (the stream is marked when its layer has its limit).
DB_SpatialCursorNode *S_spatial_take_node(DB_StreamRecord *s, int *rc) {
  DB_ConnectionRecord *c = s->connection;
  S_Cache k{c->spatial_cache,        c->spatial_cache_size,    &c->spatial_cache_slots_used,
            &c->spatial_cache_nodes, &c->spatial_cache_misses, db_cache_spatial_create};
  bool at_limit = false, keyed = false;
  auto *n = S_take_node<DB_SpatialCursorNode>(c, k, S_layer_id(s), c->max_spatial_cursors_per_layer,
                                              rc, &at_limit, &keyed);
  if (at_limit) s->query_flags |= DB_QFLAG_NO_CACHE_NODE;
  if (keyed && c->session_trace) c->session_trace->sp_cursors++;
  return n;
}

// What a later lookup compares, taken from the stream that makes the node:
// its search flags, shape column, user, select list (none kept for kinds 3
// and 10), table name and where clause. -12.
int S_record_keys(DB_StreamRecord *s, DB_SpatialCursorNode *n) {
  n->search_flags = s->grid_flags;
  n->shape_fetched = s->shape_fetched;
  n->shape_position = s->shape_position;
  db_wcopy(n->user_name, DB_CACHE_USER_UNITS, s->connection->user_name);
  int rc = SE_SUCCESS;
  if (!S_plain_kind(S_query_kind(s)) &&
      (rc = S_save_names(s, &n->column_names, &n->column_count)) != SE_SUCCESS)
    return rc;
  n->table_name = S_wdup(s->table_name, DB_TABLE_NAME_UNITS + 1);
  if (!n->table_name) return SE_OUT_OF_MEMORY;
  return S_copy_where(s, &n->where_clause);
}

// What a lookup compares once the statement is prepared.
void S_record_statement_keys(const DB_StreamRecord *s, DB_SpatialCursorNode *n) {
  n->query_kind = S_query_kind(s);
  n->filter_type = S_filter_type(s);
  n->raster_fetch = s->raster_fetch;
  n->grid_levels = S_grid_levels(s);
}

int S_spatial_fill_node(DB_StreamRecord *s, DB_SpatialCursorNode *n) {
  DB_ConnectionRecord *c = s->connection;
  db_sda_init(c, &n->sda);
  bool autolog = db_stream_autologs_ids(s);
  n->autolog_column = autolog ? 1 : 0;
  n->autolog_position = autolog ? s->autolog_column_position : -1;
  int rc = S_set_buffer_info(s, n);
  if (rc != SE_SUCCESS) return rc;
  n->sda.nbind_cols = s->spatial_sda.nbind_cols;
  n->sda.ndfn_cols = s->spatial_sda.ndfn_cols;
  return S_record_keys(s, n);
}

// Rows one fetch of a new node's statement brings: the stream's array size,
// one while BLOB statements are open without a pending fetch (their LONG
// values come piece by piece). For query kind 4 with BLOB statements and
// kind 11 the attribute set-up decides. Kept in the statement's layout.
int S_node_array_rows(DB_StreamRecord *s, DB_SpatialCursorNode *n) {
  int32_t kind = S_query_kind(s);
  if ((kind == 4 && s->blob_statements_open) || kind == 11) return SE_SUCCESS;
  int32_t rows = s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
  if (s->blob_statements_open && !s->blob_fetch_pending) rows = 1;
  if (!n->sda.fetch_arrays &&
      !(n->sda.fetch_arrays = static_cast<DB_AttrArrays *>(calloc(1, sizeof(DB_AttrArrays)))))
    return SE_OUT_OF_MEMORY;
  n->sda.fetch_arrays->array_rows = rows;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_cache_spatial_add_cursor(DB_StreamRecord *s, DB_SDA_DEF **out,
                                           const SE_WCHAR *sql) try {
  if (!s || !s->connection || !out || !sql) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  if (c->spatial_cache_disabled || c->max_spatial_cursors_per_layer == 0 || !c->spatial_cache)
    s->query_flags |= DB_QFLAG_NO_CACHE_NODE;
  if (c->held_cursors >= c->max_held_cursors - 1 || (s->query_flags & DB_QFLAG_NO_CACHE_NODE))
    return S_use_default(s, &s->spatial_sda, out, sql);
  int rc = SE_SUCCESS;
  DB_SpatialCursorNode *n = S_spatial_take_node(s, &rc);
  if (rc != SE_SUCCESS) return rc;
  if (!n) {
    bool full = !(s->query_flags & DB_QFLAG_NO_CACHE_NODE);
    rc = S_use_default(s, &s->spatial_sda, out, sql);
    if (full && rc == SE_SUCCESS) s->query_flags |= DB_QFLAG_NO_CACHE_NODE;
    return rc;
  }
  if ((rc = S_spatial_fill_node(s, n)) != SE_SUCCESS) return rc;
  *out = &n->sda;
  if ((rc = db_stream_prepare_stmt(s, &n->sda, sql)) != SE_SUCCESS) return rc;
  S_record_statement_keys(s, n);
  return S_node_array_rows(s, n);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_spatial_add_search(DB_StreamRecord *s, const SE_WCHAR *sql, int32_t nbind,
                                           int32_t ndefine, DB_SpatialCursorNode **out) try {
  if (!s || !s->connection || !sql || !out) return SE_INVALID_POINTER;
  *out = nullptr;
  DB_ConnectionRecord *c = s->connection;
  // Where the cache takes no more the search runs on the stream's own
  // statement: a miss, and the stream marked so that it adds no node.
  auto own = [s, c]() {
    s->query_flags |= DB_QFLAG_NO_CACHE_NODE;
    c->spatial_cache_misses++;
    return -1;
  };
  if (c->spatial_cache_disabled || c->max_spatial_cursors_per_layer == 0 || !c->spatial_cache ||
      c->held_cursors >= c->max_held_cursors - 1 || (s->query_flags & DB_QFLAG_NO_CACHE_NODE))
    return own();
  int rc = SE_SUCCESS;
  DB_SpatialCursorNode *n = S_spatial_take_node(s, &rc);
  if (rc != SE_SUCCESS) return rc;
  if (!n) return own();
  // The search keeps its row buffers itself: the node holds the statement
  // and the keys a later search is found by.
  db_sda_init(c, &n->sda);
  n->autolog_position = -1;
  if ((rc = S_record_keys(s, n)) != SE_SUCCESS) return rc;
  S_record_statement_keys(s, n);
  n->sda.nbind_cols = nbind;
  n->sda.ndfn_cols = ndefine;
  n->search_holder = s;
  if ((rc = db_stream_prepare_stmt(s, &n->sda, sql)) != SE_SUCCESS) {
    n->search_holder = nullptr;
    return rc;
  }
  *out = n;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_spatial_free(DB_SpatialCursorNode *n, SE_ERRLOG log) try {
  if (!n) return;
  S_free_names(n->column_names, n->column_count);
  free(n->where_clause);
  free(n->table_name);
  n->where_clause = n->table_name = nullptr;
  SES_print_qelerr(log, 1, "Cursor Hits: %d\n", n->hits);
  db_sda_free(&n->sda);
  n->hits = n->query_kind = n->search_flags = n->filter_type = n->shape_fetched = 0;
  n->column_count = n->raster_fetch = n->grid_levels = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_spatial_forget_statement(DB_ConnectionRecord *c,
                                                  DB_SpatialCursorNode *node) try {
  if (!c || !node) return;
  for (int i = 0; c->spatial_cache && i < c->spatial_cache_size; i++) {
    DB_CursorCacheSlot &slot = c->spatial_cache[i];
    for (auto *n = S_head<DB_SpatialCursorNode>(slot); slot.key != 0 && n; n = n->next) {
      if (n != node) continue;
      if (n->sda.marker[0] && slot.node_count > 0) S_uncount(c, &c->spatial_cache_nodes, slot);
      db_sda_free_stmt(&n->sda);  // an empty node: lookups pass it by, the reset frees it
      return;
    }
  }
  db_sda_free_stmt(&node->sda);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Gives the node's attribute buffer back to its pool and forgets the
// node's buffers. The spatial, feature and spatial-index buffers go back
// when the stream using them releases them; by now another stream may hold
// them again, so the node only forgets them.
void S_release_claims(DB_SpatialCursorNode *n) {
  if (n->attribute_buffer) static_cast<DB_AttributeBuffer *>(n->attribute_buffer)->in_use = 0;
  n->attribute_buffer = n->spatial_buffer = n->spatial_index_buffer = nullptr;
  n->buffers_attached = 0;
}

// Whether a running search still uses a statement of the chain.
bool S_chain_held(DB_CursorCacheSlot &slot) {
  for (DB_SpatialCursorNode *n = S_head<DB_SpatialCursorNode>(slot); n; n = n->next)
    if (n->search_holder) return true;
  return false;
}

// Releases every node of a spatial chain, freeing all but the head, and
// gives the head's row buffers back to their pools.
void S_spatial_release_chain(DB_ConnectionRecord *c, DB_CursorCacheSlot &slot) {
  DB_SpatialCursorNode *head = S_head<DB_SpatialCursorNode>(slot);
  for (DB_SpatialCursorNode *n = head, *next; n; n = next) {
    next = n->next;
    if (n->sda.marker[0] && slot.node_count > 0) S_uncount(c, &c->spatial_cache_nodes, slot);
    db_cache_spatial_free(n, db_conn_log(c));
    S_release_claims(n);
    if (n != head) free(n);
  }
  head->next = nullptr;
  slot.key = 0;
}

// An entry counts once from its add, however many of its two statements
// its user prepared; the release uncounts it once.
void S_ptsonly_release(DB_ConnectionRecord *c, DB_PointsOnlyCursor &e) {
  db_sda_free(&e.points_sda);
  db_sda_free(&e.feature_sda);
  c->ptsonly_cache_used--;
  c->held_cursors--;
  memset(&e, 0, sizeof(e));
}

}  // namespace

extern "C" void db_cache_spatial_reset(DB_ConnectionRecord *c) try {
  if (!c) return;
  int32_t kept = 0;  // a chain a running search holds stays until a later reset
  for (int i = 0; c->spatial_cache && i < c->spatial_cache_size; i++) {
    DB_CursorCacheSlot &slot = c->spatial_cache[i];
    if (slot.key == 0) continue;
    if (S_chain_held(slot)) {
      kept = i + 1;
      continue;
    }
    SES_print_qelerr(db_conn_log(c), 1,
                     "Spatial Cursor Index [%d] for Layer_id %d\nNumber of Active Cursors (%d)\n\n",
                     i, slot.key, slot.node_count);
    S_spatial_release_chain(c, slot);
  }
  c->spatial_cache_slots_used = kept;
  c->spatial_cache_hits = 0;
  for (int i = 0; c->ptsonly_cache && i < c->ptsonly_cache_entries; i++) {
    DB_PointsOnlyCursor &e = c->ptsonly_cache[i];
    if (e.layer_id == 0) continue;
    SES_print_qelerr(
        db_conn_log(c), 1,
        "Truncated feature buffer Cursor Index [%d] for Layer_id %d\nNumber of Hits (%d)\n\n", i,
        e.layer_id, e.hits);
    S_ptsonly_release(c, e);
  }
  c->ptsonly_cache_entries = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_spatial_free_orphans_by_id(DB_ConnectionRecord *c, int32_t layer_id) try {
  // A layer searched only on the streams' own statements holds no spatial
  // node but may hold points-only statements: both caches are looked at.
  if (!c || (c->spatial_cache_nodes == 0 && c->ptsonly_cache_used == 0) || layer_id == 0) return;
  for (int i = 0; c->spatial_cache && i < c->spatial_cache_size; i++) {
    DB_CursorCacheSlot &slot = c->spatial_cache[i];
    if (slot.key != layer_id) continue;
    if (S_chain_held(slot)) break;  // released by a later reset or the close
    SES_print_qelerr(
        db_conn_log(c), 1,
        "Spatial Cursor Index [%d] for Layer_id %d\nNumber of Orphaned Cursors (%d)\n\n", i,
        slot.key, slot.node_count);
    S_spatial_release_chain(c, slot);
    break;
  }
  for (int i = 0; c->ptsonly_cache && i < c->ptsonly_cache_entries; i++) {
    DB_PointsOnlyCursor &e = c->ptsonly_cache[i];
    if (e.layer_id != layer_id) continue;
    SES_print_qelerr(
        db_conn_log(c), 1,
        "Orphaned truncated ftr Cursor Index [%d] for Layer_id %d\nNumber of Hits (%d)\n\n", i,
        e.layer_id, e.hits);
    S_ptsonly_release(c, e);  // every entry of the layer (a scan can pass one by)
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Difference cache ----------------------------------------------------- */

extern "C" int db_cache_diff_initialize(DB_ConnectionRecord *c) try {
  if (!c) return SE_INVALID_POINTER;
  if (c->cursor_cache_flags & kDiffFlag) return SE_SUCCESS;
  int rc = S_cache_create<DB_DiffCursorNode>(&c->diff_cache, &c->diff_cache_size);
  if (rc == SE_SUCCESS) c->cursor_cache_flags |= kDiffFlag;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_diff_create(DB_ConnectionRecord *c, int32_t index) try {
  if (!c || !c->diff_cache || index < 0 || index >= c->diff_cache_size) return SE_INVALID_POINTER;
  if (!S_append<DB_DiffCursorNode>(c->diff_cache[index])) return SE_OUT_OF_MEMORY;
  c->diff_cache[index].node_count++;
  c->diff_cache_nodes++;
  c->held_cursors++;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

const SE_QueryInfo *S_query(const DB_StreamRecord *s) { return s->query_info; }

// The select list a difference node is made for: the query description's
// columns, plus the BLOB statement index while BLOB statements are open.
int32_t S_query_column_count(const DB_StreamRecord *s) {
  const SE_QueryInfo *q = S_query(s);
  int32_t n = q ? q->num_columns : 0;
  return static_cast<int16_t>(n + (s->blob_statements_open ? s->blob_stmt_index : 0));
}

bool S_same_query_columns(const DB_StreamRecord *s, const DB_DiffCursorNode *n) {
  if (static_cast<int16_t>(n->column_count) != S_query_column_count(s)) return false;
  const SE_QueryInfo *q = S_query(s);
  for (int32_t i = 0; q && i < q->num_columns && i < n->column_count; i++)  // the names kept
    if (!q->columns || !n->column_names || !S_same_name(q->columns[i], n->column_names[i]))
      return false;
  return true;
}

bool S_construct_has_where(const DB_StreamRecord *s) {
  const SE_QueryInfo *q = S_query(s);
  return q && q->sql_construct && q->sql_construct->where && q->sql_construct->where[0];
}

// What a difference node records of the stream's version selection.
struct S_SelectionMarks {
  int32_t filter_type, zero_1, zero_2, zero_3, zero_4, same_table;
};

S_SelectionMarks S_selection_marks(const DB_StreamRecord *s) {
  S_SelectionMarks m{};
  const DB_StateSelect *v = s->state_select;
  if (!v) return m;
  m.filter_type = v->filter_type;
  m.zero_1 = v->source_state_id == 0;
  m.zero_2 = v->difference_state_id == 0;
  m.zero_3 = v->source_lineage_name == 0;
  m.zero_4 = v->difference_lineage_name == 0;
  m.same_table = v->tables && v->table_count > 1 &&
                 v->tables[1].registration_id == v->tables[0].registration_id;
  return m;
}

bool S_same_selection(const DB_StreamRecord *s, const DB_DiffCursorNode *n) {
  S_SelectionMarks m = S_selection_marks(s);
  return n->filter_type == m.filter_type && n->selection_zero_1 == m.zero_1 &&
         n->selection_zero_2 == m.zero_2 && n->selection_zero_3 == m.zero_3 &&
         n->selection_zero_4 == m.zero_4 && n->same_table == m.same_table &&
         n->layer_id == S_layer_id(s);
}

}  // namespace

extern "C" int db_cache_diff_scan_attr_cursor(DB_StreamRecord *s, DB_DiffCursorNode **node) try {
  if (!s || !node) return -1;
  for (DB_DiffCursorNode *n = *node; n; n = n->next) {
    if (!n->sda.stmthp || !S_same_query_columns(s, n)) continue;
    if (S_construct_has_where(s) || !S_same_text(n->where_clause, s->where_clause)) continue;
    if (!S_same_selection(s, n)) continue;
    // The activity check, as for spatial nodes: a node another open stream
    // runs on ends the lookup, and the stream uses its own statement.
    if (S_lent_to_other(n->holder, s)) {
      s->query_flags |= DB_QFLAG_NO_CACHE_NODE;
      break;
    }
    *node = n;
    return SE_SUCCESS;
  }
  *node = nullptr;
  return -1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_diff_scan_by_id(DB_ConnectionRecord *c, DB_StreamRecord *s, int32_t key,
                                        DB_DiffCursorNode **out) try {
  if (!c || !s || !out) return -1;
  *out = nullptr;
  if (c->held_cursors >= c->max_held_cursors) s->query_flags |= DB_QFLAG_NO_CACHE_NODE;
  if (c->diff_cache_slots_used == 0) return -1;
  int i = S_find_slot(c->diff_cache, c->diff_cache_size, c->diff_cache_slots_used, key);
  if (i < 0) return -1;
  DB_CursorCacheSlot &slot = c->diff_cache[i];
  DB_DiffCursorNode *n = S_head<DB_DiffCursorNode>(slot);
  if (db_cache_diff_scan_attr_cursor(s, &n) != SE_SUCCESS) return -1;
  if (S_lend(s, &n->sda, &n->holder) != SE_SUCCESS) {
    s->query_flags |= DB_QFLAG_NO_CACHE_NODE;
    return -1;
  }
  n->hits++;
  slot.hits++;
  c->diff_cache_hits++;
  s->query_flags = 0;
  *out = n;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The node a new difference statement goes into, or null for the stream's
// own statement; -12 in *rc on failure. A registration's chain has no limit.
DB_DiffCursorNode *S_diff_take_node(DB_StreamRecord *s, int32_t key, int *rc) {
  DB_ConnectionRecord *c = s->connection;
  S_Cache k{c->diff_cache,        c->diff_cache_size,    &c->diff_cache_slots_used,
            &c->diff_cache_nodes, &c->diff_cache_misses, db_cache_diff_create};
  bool at_limit = false, keyed = false;
  return S_take_node<DB_DiffCursorNode>(c, k, key, INT32_MAX, rc, &at_limit, &keyed);
}

int S_save_query_names(const DB_StreamRecord *s, DB_DiffCursorNode *n) {
  int32_t count = S_query_column_count(s);
  const SE_QueryInfo *q = S_query(s);
  if (count <= 0) return SE_SUCCESS;
  n->column_names = static_cast<SE_WCHAR **>(calloc(count, sizeof(SE_WCHAR *)));
  if (!n->column_names) return SE_OUT_OF_MEMORY;
  n->column_count = count;
  for (int32_t i = 0; q && q->columns && i < q->num_columns && i < count; i++)
    if (!(n->column_names[i] = S_wdup(q->columns[i], DB_CACHE_NAME_UNITS))) return SE_OUT_OF_MEMORY;
  return SE_SUCCESS;
}

int S_diff_fill_node(DB_StreamRecord *s, DB_DiffCursorNode *n) {
  DB_ConnectionRecord *c = s->connection;
  db_sda_init(c, &n->sda);
  int rc = SE_SUCCESS;
  if (s->layer && (rc = S_diff_set_buffer_info(s, n)) != SE_SUCCESS) return rc;
  if ((rc = S_save_query_names(s, n)) != SE_SUCCESS) return rc;
  n->sda.nbind_cols = s->main_sda.nbind_cols;
  n->sda.ndfn_cols = s->main_sda.ndfn_cols;
  return S_copy_where(s, &n->where_clause);
}

}  // namespace

extern "C" int db_cache_diff_add_cursor(DB_StreamRecord *s, DB_SDA_DEF **out,
                                        const SE_WCHAR *sql) try {
  if (!s || !s->connection || !out || !sql) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  if (!c->diff_cache || c->held_cursors >= c->max_held_cursors - 1 ||
      (s->query_flags & DB_QFLAG_NO_CACHE_NODE))
    return S_use_default(s, &s->main_sda, out, sql);
  int32_t key = s->state_select && s->state_select->tables && s->state_select->table_count > 0
                    ? s->state_select->tables[0].registration_id
                    : 0;
  int rc = SE_SUCCESS;
  DB_DiffCursorNode *n = S_diff_take_node(s, key, &rc);
  if (rc != SE_SUCCESS) return rc;
  if (!n) {
    rc = S_use_default(s, &s->main_sda, out, sql);
    if (rc == SE_SUCCESS) s->query_flags |= DB_QFLAG_NO_CACHE_NODE;
    return rc;
  }
  if ((rc = S_diff_fill_node(s, n)) != SE_SUCCESS) return rc;
  *out = &n->sda;
  if ((rc = db_stream_prepare_stmt(s, &n->sda, sql)) != SE_SUCCESS) return rc;
  n->holder = s;
  S_SelectionMarks m = S_selection_marks(s);
  n->filter_type = m.filter_type;
  n->selection_zero_1 = m.zero_1;
  n->selection_zero_2 = m.zero_2;
  n->selection_zero_3 = m.zero_3;
  n->selection_zero_4 = m.zero_4;
  n->same_table = m.same_table;
  n->layer_id = S_layer_id(s);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_diff_free(DB_DiffCursorNode *n, SE_ERRLOG log) try {
  if (!n) return;
  free(n->where_clause);
  n->where_clause = nullptr;
  S_free_names(n->column_names, n->column_count);
  SES_print_qelerr(log, 1, "Cursor Hits: %d\n", n->hits);
  db_sda_free(&n->sda);
  n->holder = nullptr;
  n->hits = n->filter_type = n->same_table = n->layer_id = n->column_count = 0;
  n->selection_zero_1 = n->selection_zero_2 = n->selection_zero_3 = n->selection_zero_4 = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_diff_release_by_id(DB_ConnectionRecord *c, int32_t registration_id) try {
  if (!c) return;
  S_release_keyed<DB_DiffCursorNode>(
      c, c->diff_cache, c->diff_cache_size, c->diff_cache_slots_used, &c->diff_cache_nodes,
      registration_id, "Difference Cursor Index [%d] for Registration_id %d\n",
      [c](DB_DiffCursorNode *n) { db_cache_diff_free(n, db_conn_log(c)); });
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Generic cache -------------------------------------------------------- */

extern "C" int db_cache_generic_initialize(DB_ConnectionRecord *c) try {
  if (!c) return SE_INVALID_POINTER;
  if (c->cursor_cache_flags & kGenericFlag) return SE_SUCCESS;
  int rc = S_cache_create<DB_GenericCursorNode>(&c->generic_cache, &c->generic_cache_size);
  if (rc == SE_SUCCESS) c->cursor_cache_flags |= kGenericFlag;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_generic_create(DB_ConnectionRecord *c, int32_t index) try {
  if (!c || !c->generic_cache || index < 0 || index >= c->generic_cache_size)
    return SE_INVALID_POINTER;
  if (!S_append<DB_GenericCursorNode>(c->generic_cache[index])) return SE_OUT_OF_MEMORY;
  c->generic_cache[index].node_count++;
  c->generic_cache[index].adds++;
  c->generic_cache_nodes++;
  c->held_cursors++;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_generic_scan_by_id(DB_ConnectionRecord *c, int32_t table_id,
                                           int32_t query_type, DB_GenericCursorNode **out) try {
  if (!c || !out) return -1;
  *out = nullptr;
  int i =
      S_find_slot(c->generic_cache, c->generic_cache_size, c->generic_cache_slots_used, table_id);
  if (i < 0) return -1;
  DB_CursorCacheSlot &slot = c->generic_cache[i];
  for (DB_GenericCursorNode *n = S_head<DB_GenericCursorNode>(slot); n; n = n->next) {
    if (n->query_type != query_type || !n->in_use || n->holder) continue;
    slot.hits++;
    n->hits++;
    c->generic_cache_hits++;
    *out = n;
    return SE_SUCCESS;
  }
  return -1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Ten more slots, each with its head; -12 leaves the cache as it was.
int S_generic_grow(DB_ConnectionRecord *c) {
  int32_t old_size = c->generic_cache_size, size = old_size + DB_GENERIC_CACHE_GROWTH;
  auto *grown = static_cast<DB_CursorCacheSlot *>(
      realloc(c->generic_cache, size * sizeof(DB_CursorCacheSlot)));
  if (!grown) return SE_OUT_OF_MEMORY;
  c->generic_cache = grown;
  memset(grown + old_size, 0, DB_GENERIC_CACHE_GROWTH * sizeof(DB_CursorCacheSlot));
  for (int32_t i = old_size; i < size; i++) {
    if ((grown[i].head = calloc(1, sizeof(DB_GenericCursorNode)))) continue;
    for (int32_t j = old_size; j < i; j++) free(grown[j].head);
    return SE_OUT_OF_MEMORY;
  }
  c->generic_cache_size = size;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_cache_generic_add_by_id(DB_ConnectionRecord *c, int32_t table_id,
                                          int32_t query_type, DB_GenericCursorNode **out) try {
  if (!c || !out || !c->generic_cache) return SE_INVALID_POINTER;
  *out = nullptr;
  DB_GenericCursorNode *n = nullptr;
  int i =
      S_find_slot(c->generic_cache, c->generic_cache_size, c->generic_cache_slots_used, table_id);
  if (i >= 0) {
    int rc = db_cache_generic_create(c, i);
    if (rc != SE_SUCCESS) return rc;
    for (n = S_head<DB_GenericCursorNode>(c->generic_cache[i]); n->next;) n = n->next;
  } else {
    if ((i = S_free_slot(c->generic_cache, c->generic_cache_size)) < 0) {
      i = c->generic_cache_size;
      int rc = S_generic_grow(c);
      if (rc != SE_SUCCESS) return rc;
    }
    DB_CursorCacheSlot &slot = c->generic_cache[i];
    slot.key = table_id;
    slot.node_count++;
    slot.adds++;
    c->generic_cache_nodes++;
    if (i >= c->generic_cache_slots_used) c->generic_cache_slots_used = i + 1;
    c->held_cursors++;
    n = S_head<DB_GenericCursorNode>(slot);
  }
  c->generic_cache_misses++;
  n->query_type = query_type;
  n->in_use = 1;
  *out = n;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_generic_free(DB_GenericCursorNode *n, SE_ERRLOG log) try {
  if (!n) return;
  SES_print_qelerr(log, 1, "Cursor Hits: %d, query_type: %d \n", n->hits, n->query_type);
  bool owns_object = n->query_type >= 1 && n->query_type <= 5;
  if (owns_object && n->bind_buffer && n->sda.connection)
    db_oci_free_object(n->sda.connection, *static_cast<void **>(n->bind_buffer));
  if (owns_object || (n->query_type >= 10 && n->query_type <= 14)) {
    free(n->bind_buffer);
    n->bind_buffer = nullptr;
  }
  db_sda_free(&n->sda);
  n->holder = nullptr;
  n->query_type = n->hits = n->in_use = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_generic_lend(DB_StreamRecord *s, DB_GenericCursorNode *n) try {
  if (!s || !s->connection || !n) return SE_INVALID_POINTER;
  if (S_lent_to_other(n->holder, s)) return SE_FAILURE;
  return S_lend(s, &n->sda, &n->holder);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Lets go of every node of a keyed cache that the stream holds; a node
// of a released slot goes with it (the stream's pointers to its statement
// with it).
template <typename Node, typename Free>
void S_release_holder(DB_ConnectionRecord *c, DB_CursorCacheSlot *cache, int32_t size, int32_t used,
                      int32_t *cache_nodes, DB_StreamRecord *s, Free release) {
  for (int32_t i = 0; cache && i < (used < size ? used : size); i++) {
    DB_CursorCacheSlot &slot = cache[i];
    for (Node *n = S_head<Node>(slot), *next; n; n = next) {
      next = n->next;
      if (n->holder != s) continue;
      n->holder = nullptr;
      if (slot.key != kReleasedKey) continue;
      if (s->attribute_sda == &n->sda) s->attribute_sda = nullptr;
      if (s->query.borrowed_sda == &n->sda) s->query.borrowed_sda = nullptr;
      S_release_node(c, cache_nodes, slot, n, release);
    }
    if (slot.key == kReleasedKey) S_settle_released<Node>(slot);
  }
}

}  // namespace

extern "C" void db_cache_release_stream(DB_StreamRecord *s) try {
  if (!s || !s->connection) return;
  DB_ConnectionRecord *c = s->connection;
  S_release_holder<DB_DiffCursorNode>(
      c, c->diff_cache, c->diff_cache_size, c->diff_cache_slots_used, &c->diff_cache_nodes, s,
      [c](DB_DiffCursorNode *n) { db_cache_diff_free(n, db_conn_log(c)); });
  S_release_holder<DB_GenericCursorNode>(
      c, c->generic_cache, c->generic_cache_size, c->generic_cache_slots_used,
      &c->generic_cache_nodes, s,
      [c](DB_GenericCursorNode *n) { db_cache_generic_free(n, db_conn_log(c)); });
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_generic_release_by_id(DB_ConnectionRecord *c, int32_t table_id) try {
  if (!c) return;
  S_release_keyed<DB_GenericCursorNode>(
      c, c->generic_cache, c->generic_cache_size, c->generic_cache_slots_used,
      &c->generic_cache_nodes, table_id, "Generic Cursor Index [%d] for Table id %d released\n",
      [c](DB_GenericCursorNode *n) { db_cache_generic_free(n, db_conn_log(c)); });
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Points-only entries -------------------------------------------------- */

extern "C" int db_cache_ptsonly_scan_by_id(DB_StreamRecord *s, int32_t layer_id,
                                           int32_t *index) try {
  if (!s || !s->connection || !index) return -1;
  DB_ConnectionRecord *c = s->connection;
  *index = -1;
  if (c->ptsonly_cache_bypass || !c->ptsonly_cache || c->ptsonly_cache_entries == 0) return -1;
  for (int i = c->ptsonly_cache_entries - 1; i >= 0; i--) {
    DB_PointsOnlyCursor &e = c->ptsonly_cache[i];
    if (e.layer_id != layer_id) continue;
    if (!e.in_use) {
      *index = -1;
      continue;
    }
    *index = i;
    e.hits++;
    c->ptsonly_cache_hits++;
  }
  return *index >= 0 ? SE_SUCCESS : -1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_ptsonly_add_by_id(DB_StreamRecord *s, int32_t layer_id,
                                          int32_t *index) try {
  if (!s || !s->connection || !index) return -1;
  DB_ConnectionRecord *c = s->connection;
  *index = -1;
  if (c->ptsonly_cache_bypass || !c->ptsonly_cache) return -1;
  for (int i = 0; i < c->ptsonly_cache_size; i++) {
    DB_PointsOnlyCursor &e = c->ptsonly_cache[i];
    if (e.layer_id != 0) continue;
    e.layer_id = layer_id;
    db_sda_init(c, &e.points_sda);
    db_sda_init(c, &e.feature_sda);
    *index = i;
    c->ptsonly_cache_used++;
    if (i >= c->ptsonly_cache_entries) c->ptsonly_cache_entries = i + 1;
    c->ptsonly_cache_misses++;
    c->held_cursors++;
    return SE_SUCCESS;
  }
  return -1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Close ---------------------------------------------------------------- */

namespace {

// Whether a node of the slot still holds what its release frees: every
// node of a keyed slot; of a released slot, those lent to open streams
// (the others went with the key).
template <typename Node>
bool S_holds(const DB_CursorCacheSlot &slot, const Node *n) {
  if constexpr (requires { n->holder; })
    if (slot.key == kReleasedKey) return n->holder != nullptr;
  return slot.key != 0;
}

template <typename Node, typename Free>
void S_cache_close(DB_ConnectionRecord *c, DB_CursorCacheSlot *&cache, int32_t &size,
                   const char *format, Free release) {
  for (int32_t i = 0; cache && i < size; i++) {
    DB_CursorCacheSlot &slot = cache[i];
    if (slot.key != 0 && slot.key != kReleasedKey)
      SES_print_qelerr(db_conn_log(c), 1, format, i, slot.key, slot.node_count);
    for (Node *n = S_head<Node>(slot), *next; n; n = next) {
      next = n->next;
      if (S_holds(slot, n)) release(n);
      free(n);
    }
  }
  free(cache);
  cache = nullptr;
  size = 0;
}

}  // namespace

extern "C" void db_cache_spatial_close(DB_ConnectionRecord *c) try {
  if (!c) return;
  S_cache_close<DB_SpatialCursorNode>(
      c, c->spatial_cache, c->spatial_cache_size,
      "Spatial Cursor Index [%d] for Layer_id %d\nNumber of Active Cursors (%d)\n\n",
      [c](DB_SpatialCursorNode *n) { db_cache_spatial_free(n, db_conn_log(c)); });
  c->cursor_cache_flags &= ~kSpatialFlag;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_generic_close(DB_ConnectionRecord *c) try {
  if (!c) return;
  S_cache_close<DB_GenericCursorNode>(
      c, c->generic_cache, c->generic_cache_size,
      "Generic Cursor Index [%d] for Table id %d\nNumber of Active Cursors (%d)\n\n",
      [c](DB_GenericCursorNode *n) { db_cache_generic_free(n, db_conn_log(c)); });
  c->cursor_cache_flags &= ~kGenericFlag;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_diff_close(DB_ConnectionRecord *c) try {
  if (!c) return;
  S_cache_close<DB_DiffCursorNode>(
      c, c->diff_cache, c->diff_cache_size,
      "Difference Cursor Index [%d] for Layer_id %d\nNumber of Active Cursors (%d)\n\n",
      [c](DB_DiffCursorNode *n) { db_cache_diff_free(n, db_conn_log(c)); });
  c->cursor_cache_flags &= ~kDiffFlag;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The stream close releases the connection's spatial cache, reset through its slot.
int S_release_spatial_cache(DB_StreamRecord *s, void *, int) {
  db_cache_spatial_reset(s->connection);
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_SPATIAL_CACHE, S_release_spatial_cache);

// The stream close lets go of the statements the caches lent the stream.
int S_release_lent_statements(DB_StreamRecord *s, void *, int) {
  db_cache_release_stream(s);
  return 0;
}
[[maybe_unused]] const int kLentReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_LENT_STATEMENTS, S_release_lent_statements);

}  // namespace

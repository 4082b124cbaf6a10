// The statement caches of a connection: opening and releasing them (the
// ceiling read from open_cursors, the row-buffer pools, the dedicated
// slots, the shared-state queries, the keyed caches and the points-only
// entries, and at close the report of each and the release of everything
// they hold), and the ceiling itself: a statement used once is released
// again after its use while the connection holds more than
// max_held_cursors (80% of open_cursors); one already reused stays. Also
// the release of log-file slots when they must not stay held, and the
// schema of the dedicated configuration read. The slot table is
// cache_slots.cpp.
#include <cstdlib>

#include "cache_slots.h"
#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "instance_internal.h"
#include "qel_memory.h"
#include "qel_string.h"
#include "row_buffers.h"

namespace {

// Opens and closes the caches of a connection and applies the limit on held statements.
// db_cache_init derives the limit from the database parameter, empties the counters and pointers
// and then allocates; db_cache_free prints the counters of a cache before releasing it. Between
// the two, callers run one of the check functions after using a statement; they share
// S_over_ceiling, which compares conn->held_cursors with conn->max_held_cursors. The functions
// here do not lock anything, so the record must not be used by two threads at once.
void S_clear_keyed_caches(DB_ConnectionRecord *c) {
  c->spatial_cache_hits = c->spatial_cache_misses = c->spatial_cache_nodes = 0;
  c->spatial_cache_slots_used = 0;
  c->spatial_cache = nullptr;
  c->diff_cache_hits = c->diff_cache_misses = c->diff_cache_nodes = 0;
  c->diff_cache_slots_used = 0;
  c->diff_cache = nullptr;
  c->generic_cache_hits = c->generic_cache_misses = c->generic_cache_nodes = 0;
  c->generic_cache_slots_used = 0;
  c->generic_cache = nullptr;
}

// Clears flags only; a statement still prepared in one of these queries would be lost, so this
// belongs to opening.
void S_reset_shared_state_queries(DB_ConnectionRecord *c) {
  c->state_lineage_query.prepared = c->state_lineage_query.hits = 0;
  for (DB_CachedQuery &q : c->states_queries) q.prepared = q.hits = 0;
}

// The zeroed allocation matters: layer_id 0 marks an entry as unused, and
// S_free_points_only_entries skips such entries.
int S_create_points_only_entries(DB_ConnectionRecord *c) {
  c->ptsonly_cache_hits = c->ptsonly_cache_misses = c->ptsonly_cache_used = 0;
  c->ptsonly_cache_entries = 0;
  c->ptsonly_cache = static_cast<DB_PointsOnlyCursor *>(
      calloc(DB_PTSONLY_CACHE_SIZE, sizeof(DB_PointsOnlyCursor)));
  if (!c->ptsonly_cache) return SE_OUT_OF_MEMORY;
  // Set after the allocation has succeeded, so the size always describes a real array.
  c->ptsonly_cache_size = DB_PTSONLY_CACHE_SIZE;
  return SE_SUCCESS;
}

void S_free_points_only_entries(DB_ConnectionRecord *c) {
  SES_print_qelerr(
      db_conn_log(c), 1,
      "db_cache_free::Points only cache \nNumber of Cursors Used            %d\n"
      "Points only Cursor Cache Hits....... %d\nPoints only Cursor Cache Misses..... %d\n",
      c->ptsonly_cache_used, c->ptsonly_cache_hits, c->ptsonly_cache_misses);
  // The test for null lets the close run even when the array was not allocated.
  for (int i = 0; c->ptsonly_cache && i < c->ptsonly_cache_size; i++) {
    DB_PointsOnlyCursor &e = c->ptsonly_cache[i];
    if (e.layer_id == 0) continue;
    SES_print_qelerr(
        db_conn_log(c), 1,
        "Truncated feature buffer Cursor Index [%d] for Layer_id %d\nNumber of Hits (%d)\n\n", i,
        e.layer_id, e.hits);
    // A used entry holds two statements, one for the points and one for the feature, and both must
    // go before the array does.
    db_sda_free(&e.points_sda);
    db_sda_free(&e.feature_sda);
  }
  free(c->ptsonly_cache);
  c->ptsonly_cache = nullptr;
  c->ptsonly_cache_entries = 0;
}

// The select description of whole-table describes (the archive row copy's):
// its column list and its table list with the table text.
void S_free_describe_construct(DB_ConnectionRecord *c) {
  DB_SelectConstruct &k = c->table_describe_construct;
  SES_free_wstring_array(k.columns);
  // The text array hangs off the tables record, so it is freed before the record.
  if (k.tables) SES_free_wstring_array(k.tables->tables);
  free(k.tables);
  // Resetting the whole description leaves no pointer to the arrays just freed.
  k = DB_SelectConstruct{};
}

// The pools are released inside the arguments of the log calls, and the number printed is what the
// release returns. Removing a log line here would also remove the release.
void S_free_row_buffers(DB_ConnectionRecord *c) {
  SES_print_qelerr(db_conn_log(c), 1, "db_cache_free::Attribute buffers        (%d)\n",
                   S_attribute_buffers_free(c));
  SES_print_qelerr(db_conn_log(c), 1, "db_cache_free::Feature buffers          (%d)\n",
                   S_feature_buffers_free(c));
  SES_print_qelerr(db_conn_log(c), 1, "db_cache_free::Spatial Index buffers    (%d)\n",
                   S_spatial_index_buffers_free(c));
  SES_print_qelerr(
      db_conn_log(c), 1,
      "db_cache_free::Spatial buffers          (%d)\nMaximum Number of Cursors         %d\n"
      "Number of Cursors Used            %d\nSpatial Cursor Cache Hits....... %d\n"
      "Spatial Cursor Cache Misses..... %d\n",
      S_spatial_buffers_free(c), c->max_held_cursors, c->held_cursors, c->spatial_cache_hits,
      c->spatial_cache_misses);
}

}  // namespace

extern "C" int db_cache_init(DB_ConnectionRecord **conn_ref) try {
  if (!conn_ref || !*conn_ref) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = *conn_ref;
  int32_t open_cursors = 0;
  // Read before any field is changed, so a failure here leaves the record as it was.
  int rc = db_get_sga_parameter(c, TOWSTR(c, "open_cursors", 1), &open_cursors);
  if (rc != SE_SUCCESS) return rc;
  SES_print_qelerr(db_conn_log(c), 1, "SGA_Param - Open_Cursors: %d\n", open_cursors);
  // The cast cuts the fraction: 300 gives 240, and 51 gives 40.8 and so 40. With a limit of 0
  // every statement used once is released after its use.
  c->max_held_cursors = static_cast<int32_t>(open_cursors * 0.8);
  c->held_cursors = 0;
  // An empty name means not set yet; db_cache_set_schema_name fills it only in that state.
  c->cache_schema_name[0] = 0;
  c->cursor_cache_flags = 0;
  S_clear_keyed_caches(c);
  if ((rc = S_row_buffers_create(c)) != SE_SUCCESS) return rc;
  S_init_connection_cursors(c);
  S_reset_shared_state_queries(c);
  if ((rc = S_create_points_only_entries(c)) != SE_SUCCESS) return rc;
  c->archive_diff_ready = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_free(DB_ConnectionRecord *c) try {
  if (!c) return;
  S_free_row_buffers(c);
  db_cache_spatial_close(c);
  // Printed before db_cache_generic_close so that the counters are still those of the live cache.
  SES_print_qelerr(db_conn_log(c), 1,
                   "db_cache_free::Generic cursor cache  \nNumber of Cursors Used            %d\n"
                   "Generic Cursor Cache Hits....... %d\nGeneric Cursor Cache Misses..... %d\n",
                   c->generic_cache_nodes, c->generic_cache_hits, c->generic_cache_misses);
  db_cache_generic_close(c);
  db_cache_diff_close(c);
  S_free_points_only_entries(c);
  S_free_describe_construct(c);
  S_free_connection_cursors(c);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Strictly more than the limit: with a limit of 240, a statement with 1 hit goes at 241 held and
// stays at 240. With 2 hits it stays in both cases.
bool S_over_ceiling(const DB_ConnectionRecord *conn, int32_t hits) {
  return hits == 1 && conn->held_cursors > conn->max_held_cursors;
}

}  // namespace

// To be called when the caller is done with the rows, since the statement may be gone afterwards.
// The slot itself and its bind record remain, and the caller's pointer is not changed.
extern "C" void db_cache_check_max_cursors(DB_ConnectionRecord *conn,
                                           DB_ConnectionCursor **slot_ref) try {
  if (!conn || !slot_ref || !*slot_ref) return;
  DB_ConnectionCursor *slot = *slot_ref;
  if (S_over_ceiling(conn, slot->hits)) db_cache_slot_forget(conn, slot);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The same check for a statement kept outside a slot; here the caller supplies the flag and the
// hit count, and both are cleared on release.
extern "C" void db_cache_check_max_cursors_by_sda(DB_ConnectionRecord *conn, DB_SDA_DEF *sda,
                                                  int32_t *hits, int32_t *prepared) try {
  if (!conn || !sda || !hits || !prepared) return;
  if (S_over_ceiling(conn, *hits)) db_cache_statement_forget(conn, sda, prepared, hits);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// For cache entries that have no prepared flag: hits going back to 0 is the only sign to the
// caller that the statement has to be prepared again.
extern "C" void db_cache_check_max_cursors_by_entry(DB_ConnectionRecord *conn, DB_SDA_DEF *sda,
                                                    int32_t *hits) try {
  if (!conn || !sda || !hits || !S_over_ceiling(conn, *hits)) return;
  db_sda_free(sda);
  *hits = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_disable_held_cursor(DB_ConnectionRecord *conn,
                                             DB_ConnectionCursor **slot_ref) try {
  if (!conn || !slot_ref || !*slot_ref) return;
  // Either condition is enough to release; with neither set the slot stays held.
  if (!conn->log_cursor_disabled && !conn->proxy_used) return;
  DB_ConnectionCursor *slot = *slot_ref;
  // Only a prepared slot is in the count, so only that one is taken off.
  if (slot->prepared) {
    db_sda_free(&slot->sda);
    conn->held_cursors--;
  }
  slot->hits = 0;
  slot->prepared = 0;
  // Unlike a forget, this drops the bind record as well, and the next prepare allocates a new one.
  // It frees the record alone, so it suits slots whose record owns nothing further.
  free(slot->bind_buffer);
  slot->bind_buffer = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The first non-empty name wins and later calls change nothing. An ignored call also answers
// success, so the result does not tell whether the name was taken.
extern "C" int db_cache_set_schema_name(DB_ConnectionRecord *conn, const SE_WCHAR *schema) try {
  if (!conn || !schema || !schema[0] || conn->cache_schema_name[0]) return SE_SUCCESS;
  db_wcopy(conn->cache_schema_name, 34, schema);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Closing a connection (DB_instance_close): every cache, statement, holder
// and list of the record is released in a fixed order, the final session
// trace row is written, the session ends and the record is freed. Each
// step tolerates what an open that stopped early left unset. What higher
// subsystems keep in the record is released through their service slots
// (connection_slots.cpp), each at its fixed step.
#include <cstdlib>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "instance_internal.h"
#include "qel_memory.h"

namespace {

void S_drop_keyset_table(DB_ConnectionRecord *conn) {
  if (!conn->keyset_table_name) return;
  if (conn->keyset_table_name[0]) db_connection_serve(DB_CONNECTION_RELEASE_KEYSET_TABLE, conn, 0);
  free(conn->keyset_table_name);
  conn->keyset_table_name = nullptr;
}

void S_free_holder(DB_StatementHolder *&holder) {
  if (!holder) return;
  if (holder->row_buffer) SES_buffer_free(holder->row_buffer, holder->row_buffer_size);
  S_free_if_prepared(&holder->prepared, &holder->sda);
  free(holder);
  holder = nullptr;
}

void S_free_pair_holder(DB_StatementPairHolder *&holder) {
  if (!holder) return;
  for (int i = 0; i < 2; i++) S_free_if_prepared(&holder->prepared[i], &holder->sda[i]);
  free(holder);
  holder = nullptr;
}

void S_free_instance_scan(DB_InstanceScanHolder *&scan) {
  if (!scan) return;
  db_sda_free(&scan->sda);
  SES_buffer_free(scan->row_buffer, DB_INSTANCE_SCAN_BUFFER_BYTES);
  free(scan);
  scan = nullptr;
}

// Step 7: holders created on first use by other subsystems.
void S_free_holders(DB_ConnectionRecord *c) {
  S_free_holder(c->registration_scan_stmt);
  S_free_holder(c->registration_modified_scan_stmt);
  S_free_holder(c->lineage_cache_stmt);
  S_free_holder(c->state_range_scan_stmt);
  S_free_holder(c->version_scan_stmt);
  S_free_pair_holder(c->old_state_scan_stmts);
  S_free_holder(c->lineage_query_stmt);
  S_free_holder(c->layers_bulk_stmt);
  S_free_instance_scan(c->instance_scan);
  S_free_holder(c->mark_modified_stmt);
  S_free_holder(c->repair_ids_stmt);
}

// Step 8: the states, state-lineage and tables-modified queries.
void S_free_shared_state_queries(DB_ConnectionRecord *c) {
  for (DB_CachedQuery &q : c->states_queries) S_free_if_prepared(&q.prepared, &q.sda);
  S_free_if_prepared(&c->state_lineage_query.prepared, &c->state_lineage_query.sda);
  for (DB_CachedQuery &q : c->tables_modified_queries) {
    S_free_if_prepared(&q.prepared, &q.sda);
    q.hits = 0;
  }
  S_free_if_prepared(&c->tables_modified_prepared, &c->tables_modified_stmt);
  S_free_if_prepared(&c->state_mark_prepared, &c->state_mark_stmt);
}

// Step 9: the cache figures of the final session row.
void S_total_trace(DB_ConnectionRecord *c) {
  DB_SessionTrace *t = c->session_trace;
  if (!t) return;
  t->desc_tables = c->describe_cache.tables_cached;
  t->describe_total.desc_misses = c->describe_cache.tables_cached;
  t->sp_cursors = c->spatial_cache_nodes;
  t->held_cursors = c->held_cursors;
  t->cursors_free += t->user_id != 0 ? 3 : 2;
}

// Step 14: registry sets (each with its entries) and change-time records.
void S_free_tlm_lists(DB_ConnectionRecord *c) {
  for (DB_RegistrySet *set = c->registry_sets, *next; set; set = next) {
    next = set->next;
    for (DB_RegistrySetEntry *e = set->entries, *en; e; e = en) {
      en = e->next;
      free(e);
    }
    free(set);
  }
  c->registry_sets = nullptr;
  for (DB_InstanceTlmRecord *r = c->instance_tlm_list, *next; r; r = next) {
    next = r->next;
    free(r);
  }
  c->instance_tlm_list = nullptr;
}

// Registrations locked against trim in an unfinished transaction.
void S_free_trim_locks(DB_ConnectionRecord *c) {
  free(c->trim_locked_tables);
  c->trim_locked_tables = nullptr;
  c->trim_locked_count = 0;
}

void S_free_caches(DB_ConnectionRecord *c) {
  S_total_trace(c);
  db_cache_free(c);
  db_connection_serve(DB_CONNECTION_RELEASE_DESCRIBE_CACHE, c, 0);
  db_cache_edit_free(c);
  db_cache_archive_edit_free(c);
  db_session_trace_close(c);
}

}  // namespace

extern "C" int DB_instance_close(DB_ConnectionRecord *c) try {
  if (!c) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(c), 1, "In DB_close_instance...\n");
  S_drop_keyset_table(c);
  db_free_layers_buf(&c->layers_buf);
  db_connection_serve(DB_CONNECTION_RELEASE_LAYERS_CACHE, c, 0);
  db_connection_serve(DB_CONNECTION_RELEASE_XML_CACHE, c, 0);
  S_free_if_prepared(&c->access_info_prepared, &c->access_info_stmt);
  db_connection_serve(DB_CONNECTION_RELEASE_RASTER_CACHE, c, 0);
  for (int i = 0; i < 3; i++)
    S_free_if_prepared(&c->instance_list_prepared[i], &c->instance_list_stmts[i]);
  S_free_holders(c);
  S_free_shared_state_queries(c);
  S_free_caches(c);
  if (c->numtab_tdo) db_oci_free_object(c, c->numtab_tdo);
  c->numtab_tdo = nullptr;
  db_free_SQLstring_pool(c);
  db_connection_serve(DB_CONNECTION_RELEASE_VERSIONING, c, 0);
  db_dbtune_config_free(c);
  S_free_tlm_lists(c);
  db_connection_serve(DB_CONNECTION_RELEASE_EXTENT_STATS, c, 0);
  db_cursor_close_pooled_sessions(c);
  db_disconnect(c);
  S_free_trim_locks(c);
  free(c);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

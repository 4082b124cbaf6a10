// The change time of an instance and the cached lists of its registered
// tables (registry sets): a touch stamps the instance changed and forgets
// its set, a refresh asks the shared instance state for the instances
// changed since the last one, at most every TLMINTERVAL seconds, and a load
// reads one instance's registered tables into a fresh set.
#include <cstdlib>
#include <ctime>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_server_config.h"
#include "instance_internal.h"
#include "qel_env.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {
// Keeps registry sets on a linked list that hangs off the connection record, which owns them.
// Loading drops the schema's old set, links an empty one and has S_fill_set read the rows into it,
// so a schema has at most one set on the list. Touching drops the set too, then stamps the change
// through the shared state services. Refreshing leaves the list alone here and works from
// last_tlm_refresh, which moves forward after a successful refresh.
constexpr int kBatchRows = 100;

void S_free_set(DB_RegistrySet *set) {
  for (DB_RegistrySetEntry *e = set->entries, *next; e; e = next) {
    next = e->next;
    free(e);
  }
  free(set);
}

// Unlinks and frees the set of schema (compared without regard to case).
void S_drop_set(DB_ConnectionRecord *conn, const SE_WCHAR *schema) {
  // Walking the links rather than the sets lets the head and a middle set be unlinked by the same
  // assignment.
  for (DB_RegistrySet **link = &conn->registry_sets; *link; link = &(*link)->next) {
    if (SES_wstrcasecmp((*link)->schema, schema) != 0) continue;
    DB_RegistrySet *gone = *link;
    *link = gone->next;
    S_free_set(gone);
    return;
  }
}

int S_fill_set(DB_ConnectionRecord *conn, DB_RegistrySet *set) {
  std::u16string sql =
      db_wformat("SELECT owner,table_name from %U.TABLE_REGISTRY order by 1,2", set->schema);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 2;
  // The defines below give these widths in bytes: 32 units of two bytes make 64, and 160 make 320.
  char16_t owners[kBatchRows][32], tables[kBatchRows][160];
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, owners, 64, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 2, tables, 320, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  while (rc == 0) {
    // rows_processed is a running total over the statement, so the size of a batch is the
    // difference. With 250 rows the totals are 100, 200 and 250, and the last pass copies 50.
    int32_t before = sda.rows_processed;
    rc = db_sda_fetch(&sda, kBatchRows);
    // The fetch that reports no more data can still deliver a partial batch, so its rows are
    // copied before the loop ends.
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    for (int i = 0; i < sda.rows_processed - before; i++) {
      auto *e = static_cast<DB_RegistrySetEntry *>(calloc(1, sizeof(DB_RegistrySetEntry)));
      if (!e) {
        db_sda_free(&sda);
        return SE_OUT_OF_MEMORY;
      }
      db_wcopy(e->owner, 32, owners[i]);
      db_wcopy(e->table_name, 160, tables[i]);
      // Pushing at the head reverses the query's order: the list runs from the last owner and
      // table to the first.
      e->next = set->entries;  // pushed at the head
      set->entries = e;
    }
    if (rc == DB_ORA_NO_DATA || sda.rows_processed == before) rc = DB_ORA_NO_DATA;
  }
  bool missing =
      rc == DB_ORA_NO_TABLE || rc == SE_TABLE_NOEXIST || sda.ora_status == DB_ORA_NO_TABLE;
  if (rc > 0 && rc != DB_ORA_NO_DATA && !missing) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (missing) return SE_TABLE_NOEXIST;
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_instance_registry_load(DB_ConnectionRecord *conn, const SE_WCHAR *schema) try {
  if (!conn || !schema) return SE_INVALID_POINTER;
  // The schema becomes part of the SQL text in S_fill_set, where it cannot be bound, so it has to
  // be a plain identifier.
  if (!S_is_identifier_part(schema)) return SE_INVALID_PARAM_VALUE;
  S_drop_set(conn, schema);
  auto *set = static_cast<DB_RegistrySet *>(calloc(1, sizeof(DB_RegistrySet)));
  if (!set) return SE_OUT_OF_MEMORY;
  db_wcopy(set->schema, 32, schema);
  // Linked before it is filled, so the connection owns the set and its entries even when the fill
  // fails.
  set->next = conn->registry_sets;
  conn->registry_sets = set;
  return S_fill_set(conn, set);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_tlm_touch(DB_ConnectionRecord *conn, const SE_WCHAR *schema) try {
  if (!conn || !schema) return SE_INVALID_POINTER;
  // Comes before the environment check, so the cached set is forgotten even when stamping is
  // switched off.
  S_drop_set(conn, schema);
  if (SES_getenv("QELNOFLAGGING")) return SE_SUCCESS;
  time_t now = 0;
  int rc = DB_dbms_current_time(conn, &now);
  if (rc != SE_SUCCESS) return rc;
  return db_instance_shared_state_services()->stamp_instance_changed(conn, schema,
                                                                     static_cast<int64_t>(now));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_time_last_modified_refresh(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  time_t now = time(nullptr);
  if (SES_getenv("QELNOFLAGGING")) return static_cast<int>(now);
  int32_t interval = conn->server_config ? conn->server_config->TLMINTERVAL : 1;
  // With an interval of 10 and a last refresh at 1000, a call at 1009 returns at once and one at
  // 1010 refreshes. Without a server configuration the interval is one second.
  if (now - conn->last_tlm_refresh < interval) return SE_SUCCESS;
  // A failed refresh leaves the old time in place, so the next call tries again instead of waiting
  // out the interval.
  if (db_instance_shared_state_services()->refresh_changed_instances(conn) == SE_SUCCESS)
    conn->last_tlm_refresh = static_cast<int32_t>(now);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

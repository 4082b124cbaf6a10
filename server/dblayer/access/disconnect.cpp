// Disconnect of a connection: the string pools and the XMLType table cache
// go first, then every proxy session and the primary session are ended, the
// server detached and the handles freed, and last the role and name copies
// and the proxy records. Pooled sessions of the cursor classes chained
// behind the primary are left to their owner.
#include <cstdlib>

#include "access_internal.h"
#include "db_guard.h"
#include "db_xmldb_cache.h"

namespace {

// Tears a connection down in an order where each step still finds what it needs. Every session is
// ended through the primary's service and error handles, so the proxy loop runs before those are
// released, and the records stay readable until the OCI work is over. A failed OCI call is logged
// and the teardown goes on. The connection record itself is not freed.
bool S_is_proxy(const DB_OCI_SESSION_Record *rec) {
  return rec->connection_info.cred_kind == DB_CRED_PROXY;
}

void S_free_wstr_pool(DB_ConnectionRecord *conn) {
  for (int i = 0; conn->wstr_pool_buffers && i < conn->wstr_pool_count; i++)
    free(conn->wstr_pool_buffers[i]);
  free(conn->wstr_pool_buffers);
  free(conn->wstr_pool_sizes);
  conn->wstr_pool_buffers = nullptr;
  conn->wstr_pool_sizes = nullptr;
  conn->wstr_pool_count = 0;
}

void S_free_astr_pool(DB_ConnectionRecord *conn) {
  for (int i = 0; conn->astr_pool_buffers && i < conn->astr_pool_count; i++)
    free(conn->astr_pool_buffers[i]);
  free(conn->astr_pool_buffers);
  free(conn->astr_pool_sizes);
  conn->astr_pool_buffers = nullptr;
  conn->astr_pool_sizes = nullptr;
  conn->astr_pool_count = 0;
}

void S_log_failure(DB_ConnectionRecord *conn, const char *fmt) {
  ErrorVector v = db_read_oci_error(conn->primary_session.errhp);
  SES_print_qelerr(db_conn_log(conn), 0, fmt, v.code, v.message);
}

void S_end_session(DB_ConnectionRecord *conn, OCISession *session) {
  DB_OCI_SESSION_Record &p = conn->primary_session;
  if (OCISessionEnd(p.svchp, p.errhp, session, OCI_DEFAULT) != OCI_SUCCESS)
    S_log_failure(conn, "db_disconnect::Error ending session: %d\n%U\n");
}

void S_end_proxy_sessions(DB_ConnectionRecord *conn) {
  for (DB_OCI_SESSION_Record *r = conn->primary_session.next; r; r = r->next) {
    if (!S_is_proxy(r) || !r->sesshp) continue;
    S_end_session(conn, r->sesshp);
    OCIHandleFree(r->sesshp, OCI_HTYPE_SESSION);
    // Null marks this session as ended; its record stays chained until S_free_session_records
    // runs.
    r->sesshp = nullptr;
  }
}

void S_end_primary(DB_ConnectionRecord *conn) {
  DB_OCI_SESSION_Record &p = conn->primary_session;
  if (!p.envhp) return;
  S_end_session(conn, p.sesshp);
  if (OCIServerDetach(p.srvhp, p.errhp, OCI_DEFAULT) != OCI_SUCCESS)
    S_log_failure(conn, "db_disconnect::Error detaching server session: %d\n%U\n");
  S_free_handles(&p);
}

void S_free_connection_info(DB_OCI_CONNECTION_INFO *info) {
  for (int i = 0; info->roles && i < info->nroles; i++) free(info->roles[i]);
  free(info->roles);
  info->roles = nullptr;
  info->nroles = 0;
  // The two name copies are freed only for this form; in any other the pointers are left alone.
  if (info->proxy_form == OCI_ATTR_DISTINGUISHED_NAME) {
    free(info->dn_w);
    free(info->dn);
    info->dn_w = nullptr;
    info->dn = nullptr;
  }
  // Volatile keeps the compiler from dropping these writes as dead stores, since a proxy record is
  // freed right afterwards.
  volatile SE_WCHAR *pw = info->password;
  for (int i = 0; i < DB_LOGON_PASSWORD_UNITS; i++) pw[i] = 0;
}

// Frees every proxy record; pooled records stay chained to the primary.
void S_free_session_records(DB_ConnectionRecord *conn) {
  DB_OCI_SESSION_Record *prim = &conn->primary_session;
  S_free_connection_info(&prim->connection_info);
  // `link` points at the pointer that leads to the current record, so unlinking needs no special
  // case for the head. With primary, proxy A, pooled B, proxy C, the chain ends as primary, B.
  DB_OCI_SESSION_Record **link = &prim->next;
  while (*link) {
    DB_OCI_SESSION_Record *r = *link;
    S_free_connection_info(&r->connection_info);
    if (S_is_proxy(r)) {
      *link = r->next;
      free(r);
    } else {
      link = &r->next;
    }
  }
}

}  // namespace

// Frees what the cache holds but not the cache record, which db_disconnect frees itself. Resetting
// the entries and the count makes a second call harmless.
extern "C" void db_free_xmldb_table_cache(DB_XmldbTableCache *cache) try {
  if (!cache) return;
  for (int i = 0; cache->entries && i < cache->count; i++) {
    free(cache->entries[i].oracle_types);
    free(cache->entries[i].dbms_types);
    free(cache->entries[i].column_defs);
  }
  free(cache->entries);
  cache->entries = nullptr;
  cache->count = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_disconnect(DB_ConnectionRecord *conn) try {
  if (!conn) return;
  S_free_wstr_pool(conn);
  S_free_astr_pool(conn);
  if (conn->xmldb_table_cache) {
    db_free_xmldb_table_cache(conn->xmldb_table_cache);
    free(conn->xmldb_table_cache);
    conn->xmldb_table_cache = nullptr;
  }
  // Without an environment handle there is no OCI state to end, yet the records below are still
  // freed.
  if (conn->primary_session.envhp) S_end_proxy_sessions(conn);
  S_end_primary(conn);
  S_free_session_records(conn);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
